#include "PamAuthUpdateConfigurator.h"

#include <filesystem>
#include <iostream>
#include <boost/regex.hpp>

#include "core/KestrixException.h"
#include "utils/Command.h"
#include "utils/ConsoleColor.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace Kestrix::details {

namespace {

const char* const kPwqualityProfile = "/usr/share/pam-configs/pwquality";

} // namespace

std::string withoutUseAuthtok(const std::string& pwqualityProfile)
{
    static const boost::regex useAuthtok(R"(\suse_authtok)");
    return boost::regex_replace(pwqualityProfile, useAuthtok, "");
}

int PamAuthUpdateConfigurator::runProgram(const char* action) const
{
    Utils::CommandOptions options;
    options.environment = {{"DEBIAN_FRONTEND", "noninteractive"}};
    return Utils::runCommand(program_, {action, "kestrix", "--force"}, options).exitStatus;
}

void PamAuthUpdateConfigurator::runConfigure()
{
    if (std::filesystem::exists(kPwqualityProfile)) {
        // The profile belongs to another package: keep its owner and mode,
        // and never leave it missing when the write fails.
        Utils::replaceFileKeepingOwner(kPwqualityProfile, withoutUseAuthtok(Utils::readFile(kPwqualityProfile)), 0644);
    }
    if (runProgram("--enable") != 0) {
        throw ConfigurationError("Couldn't enable the kestrix profile in pam-auth-update");
    }
}

void PamAuthUpdateConfigurator::runUnconfigure()
{
    if (runProgram("--remove") != 0) {
        std::cerr << Utils::red() << "Couldn't remove the kestrix profile from pam-auth-update" << Utils::resetColor()
                  << "\n";
    }
}

} // namespace Kestrix::details
