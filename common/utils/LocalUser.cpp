#include "utils/LocalUser.h"

#include <shadow.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>

#include "utils/ChildProcess.h"
#include "utils/Command.h"
#include "utils/ScopeGuard.h"

namespace Utils {

namespace {

constexpr long kSecondsPerDay = 86400;
// sudo may ask a directory service for the rules.
constexpr std::chrono::seconds kSudoTimeLimit{10};

} // namespace

bool LocalUser::exists() const
{
    return ::getpwnam(login.c_str()) != nullptr;
}

bool LocalUser::isExpired() const
{
    if (::lckpwdf() != 0) {
        throw std::runtime_error("Couldn't lock the shadow file");
    }
    const ScopeGuard unlock([] { ::ulckpwdf(); });
    const spwd* entry = ::getspnam(login.c_str());
    const ScopeGuard endEnumeration([] { ::endspent(); });
    if (entry == nullptr) {
        throw std::runtime_error("Couldn't find the user in the shadow file");
    }
    const long today = static_cast<long>(std::time(nullptr)) / kSecondsPerDay;
    return entry->sp_expire != -1 && today >= entry->sp_expire;
}

std::optional<AccountStanding> LocalUser::standing() const
{
    errno = 0;
    const spwd* entry = ::getspnam(login.c_str());
    const ScopeGuard endEnumeration([] { ::endspent(); });
    if (entry == nullptr) {
        if (errno == EACCES || errno == EPERM) {
            return std::nullopt;
        }
        return AccountStanding{};
    }
    const long today = static_cast<long>(std::time(nullptr)) / kSecondsPerDay;
    AccountStanding standing;
    standing.expired = entry->sp_expire != -1 && today >= entry->sp_expire;
    // The password's end plus the days of inactivity allowed after it.
    if (entry->sp_lstchg > 0 && entry->sp_max != -1 && entry->sp_inact != -1 &&
        today > entry->sp_lstchg + entry->sp_max + entry->sp_inact) {
        standing.expired = true;
    }
    const std::string password = entry->sp_pwdp != nullptr ? entry->sp_pwdp : "";
    standing.locked = password.size() > 1 && password.front() == '!';
    return standing;
}

bool LocalUser::isAdministrator() const
{
    const char* sudoUser = std::getenv("SUDO_USER");
    if (sudoUser != nullptr && *sudoUser != '\0' && login == sudoUser) {
        return true;
    }
    const passwd* entry = ::getpwnam(login.c_str());
    if (entry == nullptr) {
        return false;
    }
    if (entry->pw_uid == 0 || entry->pw_gid == 0 || login == "root") {
        return true;
    }
    // sudo itself decides, listing the user's rights as root. Its answer is
    // read in the C locale whatever the caller's language settings, and
    // anything but one of its two known answers decides nothing.
    // A host without sudo is a clear answer: nobody may use it. A sudo that
    // is there but cannot be run answers nothing.
    if (!details::presentInFixedPath("sudo")) {
        return false;
    }
    const std::string failure = "Couldn't find out whether " + login + " may use sudo: ";
    CommandOptions options;
    options.fixedEnvironment = true;
    options.errors = CommandErrors::Capture;
    options.timeLimit = kSudoTimeLimit;
    CommandResult listing;
    try {
        listing = runCommand("sudo", {"-n", "-l", "-U", login}, options);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(failure + error.what());
    }
    if (listing.exitStatus == 0) {
        if (listing.output.find("User " + login + " may run the following commands") != std::string::npos) {
            return true;
        }
        if (listing.output.find("User " + login + " is not allowed to run sudo") != std::string::npos) {
            return false;
        }
    }
    std::string reason = boost::algorithm::trim_copy(listing.errors);
    if (reason.empty()) {
        reason = "unexpected answer of sudo (exit status " + std::to_string(listing.exitStatus) + ")";
    }
    throw std::runtime_error(failure + reason);
}

const passwd& getPasswdEntry(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    if (entry == nullptr) {
        throw std::runtime_error("Couldn't get passwd info");
    }
    return *entry;
}

} // namespace Utils
