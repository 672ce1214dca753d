/*
 * Switches control's system-auth to two generated stacks and back. runConfigure turns the reported
 * state into a stack form, writes both stacks in that form and then switches; runUnconfigure
 * recognises the form from the written text, so no separate record is kept.
 */
#include "PamControlConfigurator.h"

#include <filesystem>

#include <boost/algorithm/string/trim.hpp>

#include "PamServiceTexts.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "utils/Command.h"
#include "utils/Files.h"

namespace fs = std::filesystem;

namespace Kestrix::details {

namespace {

const char* const kSystemAuthStack = "/etc/pam.d/system-auth-kestrix";
const char* const kUseFirstPassStack = "/etc/pam.d/system-auth-use_first_pass-kestrix";

// Any other state throws, "kestrix" included, so a second configure stops before it overwrites the
// stacks that tell which state to go back to.
ControlStackForm formOfState(const std::string& state)
{
    if (state == "local" || state == "system-auth") {
        return ControlStackForm::Local;
    }
    if (state == "sss") {
        return ControlStackForm::Sssd;
    }
    throw ConfigurationError(format("Unknown control system-auth profile: %1%", state));
}

} // namespace

void PamControlConfigurator::runConfigure()
{
    const Utils::CommandResult status = Utils::runCommand(program_, {"system-auth", "status"});
    if (status.exitStatus != 0) {
        throw ConfigurationError("Couldn't get the current control system-auth profile");
    }
    const ControlStackForm form = formOfState(boost::algorithm::trim_copy(status.output));
    // Both stacks are in place before the switch, so control is not pointed at missing files.
    Utils::writeFile(kSystemAuthStack, systemAuthStack(form), true);
    Utils::writeFile(kUseFirstPassStack, systemAuthUseFirstPassStack(form), true);
    if (Utils::runCommand(program_, {"system-auth", "kestrix"}).exitStatus != 0) {
        throw ConfigurationError("Couldn't setup the control system-auth profile");
    }
}

void PamControlConfigurator::runUnconfigure()
{
    if (!fs::exists(kSystemAuthStack)) {
        return;
    }
    // The state before the switch is read back from the stack written for it.
    const bool sssd = Utils::readFile(kSystemAuthStack).find("system-auth-sss-only") != std::string::npos;
    // The sssd form contains "system-auth-sss-only" and the local form does not. The
    // use_first_pass stack would not do for this test, since its names carry another prefix.
    if (Utils::runCommand(program_, {"system-auth", sssd ? "sss" : "local"}).exitStatus != 0) {
        // The stacks stay: control still points at them, and a later
        // unconfigure reads the state to go back to from them.
        reportUndoFailure("Couldn't restore the old control system-auth profile");
        return;
    }
    // Removed only after the switch, when system-auth no longer relies on them.
    fs::remove(kSystemAuthStack);
    fs::remove(kUseFirstPassStack);
}

} // namespace Kestrix::details
