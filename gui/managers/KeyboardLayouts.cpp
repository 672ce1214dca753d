#include "managers/KeyboardLayouts.h"

#include <utility>

#include "utils/Command.h"

namespace Managers {
namespace {

// By their own paths: the session's PATH must not choose what reads or
// sets the keyboard of the lock screen.
constexpr const char* kLocaleCtl = "/usr/bin/localectl";
constexpr const char* kSetXkbMap = "/usr/bin/setxkbmap";

Utils::CommandOptions quietErrors()
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Discard;
    return options;
}

// Empty unless it succeeds.
std::string localeCtlText()
{
    try {
        Utils::CommandResult result = Utils::runCommand(kLocaleCtl, {"status"}, quietErrors());
        return result.exitStatus == 0 ? std::move(result.output) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// What it printed, also when it failed; empty when it could not start.
std::string xkbText()
{
    try {
        return Utils::runCommand(kSetXkbMap, {"-query"}, quietErrors()).output;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

KeyboardInfo readKeyboardInfo()
{
    const std::string fromLocaleCtl = localeCtlText();
    const std::string fromXkb = xkbText();
    return parseKeyboardInfo(fromLocaleCtl, fromXkb);
}

std::string queryCurrentLayout() { return parseCurrentLayout(xkbText()); }

void activateLayout(const std::string& layouts) noexcept
{
    try {
        Utils::CommandOptions options = quietErrors();
        options.output = Utils::CommandOutput::Discard;
        Utils::runCommand(kSetXkbMap, {"-layout", layouts}, options);
    } catch (...) {
        // A layout that could not be set leaves the previous one; the lock
        // screen goes on.
    }
}

} // namespace Managers
