#include "PamAuthUpdateConfigurator.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <vector>

#include <boost/regex.hpp>

#include "SavedOriginal.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "utils/Command.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix::details {

namespace {

const char* const kPwqualityProfile = "/usr/share/pam-configs/pwquality";
const char* const kSuiteProfile = "/usr/share/pam-configs/kestrix";

// The stacks pam-auth-update writes, and the copies of the old ones that
// its forced runs leave beside them.
const std::array<const char*, 5> kStacks = {"common-auth", "common-account", "common-password", "common-session",
                                            "common-session-noninteractive"};

fs::path stackPath(const std::string& stack, const char* suffix = "")
{
    return fs::path("/etc/pam.d") / (stack + suffix);
}

bool loadsSuiteModule(const std::string& stackText)
{
    static const boost::regex moduleLine(R"(^[ \t]*[^#\s][^\n]*\bpam_kestrix\.so\b)");
    return boost::regex_search(stackText, moduleLine);
}

// The stack types the suite's profile names ("Auth:", "Session:" ...), in
// the file names of their stacks.
std::vector<std::string> stacksOfTheProfile(const std::string& profile)
{
    std::vector<std::string> stacks;
    for (const char* type : {"Auth", "Account", "Password", "Session"}) {
        if (boost::regex_search(profile, boost::regex(std::string("^") + type + ":"))) {
            std::string lower = type;
            lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
            stacks.push_back("common-" + lower);
        }
    }
    return stacks;
}

void saveStacks()
{
    if (fs::is_regular_file(kPwqualityProfile)) {
        saveOriginal(kPwqualityProfile);
    }
    for (const char* stack : kStacks) {
        saveOriginal(stackPath(stack));
        saveOriginal(stackPath(stack, ".pam-old"));
    }
}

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
    // pam-auth-update takes an unknown profile name without a word and
    // exits 0: the stacks would not load the module at all.
    if (!fs::is_regular_file(kSuiteProfile)) {
        throw ConfigurationError(format(
            "Couldn't enable the kestrix profile in pam-auth-update: the profile %1% is missing", kSuiteProfile));
    }
    // Its forced run rewrites the stacks whole: the host's own bytes are
    // kept for unconfigure.
    saveStacks();
    if (std::filesystem::exists(kPwqualityProfile)) {
        // The profile belongs to another package: keep its owner and mode,
        // and never leave it missing when the write fails.
        Utils::replaceFileKeepingOwner(kPwqualityProfile, withoutUseAuthtok(Utils::readFile(kPwqualityProfile)), 0644);
    }
    if (runProgram("--enable") != 0) {
        throw ConfigurationError("Couldn't enable the kestrix profile in pam-auth-update");
    }
    for (const std::string& stack : stacksOfTheProfile(Utils::readFile(kSuiteProfile))) {
        if (!loadsSuiteModule(Utils::readFile(stackPath(stack)))) {
            throw ConfigurationError(format(
                "Couldn't enable the kestrix profile in pam-auth-update: %1% does not load pam_kestrix.so",
                stackPath(stack).string()));
        }
    }
}

void PamAuthUpdateConfigurator::runUnconfigure()
{
    // The forced removal rebuilds the stacks whole, pam-auth-update's
    // managed block too, and leaves copies of them beside them, also on a
    // host never configured (the rollback run starts with it): the host's
    // own files are kept before it runs, and come back at the end.
    saveStacks();
    // The pwquality profile first, so that the stacks are built with its
    // use_authtok again; a profile its package changed since stays.
    if (const auto pwquality = originalText(kPwqualityProfile)) {
        if (fs::is_regular_file(kPwqualityProfile)
            && Utils::readFile(kPwqualityProfile) == withoutUseAuthtok(*pwquality)) {
            restoreOriginal(kPwqualityProfile);
        } else {
            forgetOriginal(kPwqualityProfile);
        }
    }
    if (runProgram("--remove") != 0) {
        reportUndoFailure("Couldn't remove the kestrix profile from pam-auth-update");
        return;
    }
    // The removal builds the stacks from the profiles, which loses the
    // administrator's own edits, owners, modes and links: the kept file
    // comes back, unless the kept stack loads the module itself.
    for (const char* stack : kStacks) {
        const fs::path path = stackPath(stack);
        const auto original = originalText(path);
        const std::string now = fs::is_regular_file(path) ? Utils::readFile(path) : std::string();
        if (original && !loadsSuiteModule(*original)) {
            restoreOriginal(path);
        } else if (loadsSuiteModule(now)) {
            reportUndoFailure(format("%1% still loads pam_kestrix.so", path.string()));
            continue;
        }
        forgetOriginal(path);
        restoreOriginal(stackPath(stack, ".pam-old"));
    }
}

} // namespace Kestrix::details
