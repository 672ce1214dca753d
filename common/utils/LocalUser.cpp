#include "utils/LocalUser.h"

#include <shadow.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <variant>
#include <vector>

#include <boost/algorithm/string/trim.hpp>

#include "utils/ChildProcess.h"
#include "utils/Command.h"
#include "utils/ScopeGuard.h"

namespace Utils {

namespace {

constexpr long kSecondsPerDay = 86400;
constexpr std::size_t kLargestShadowBuffer = 1 << 20;

// The C library's entry in storage of the caller's.
struct ShadowEntry {
    spwd entry{};
    std::vector<char> storage;
};

// The entry, or none for "no such entry"; any other failure of the lookup
// (a descriptor or memory limit, an I/O error, an NSS module's error) is
// returned as its error number, never read as no entry.
std::variant<std::optional<ShadowEntry>, int> lookUpShadow(const std::string& login)
{
    ShadowEntry found;
    found.storage.resize(1024);
    while (true) {
        spwd* result = nullptr;
        const int rc = ::getspnam_r(login.c_str(), &found.entry, found.storage.data(), found.storage.size(), &result);
        if (rc == ERANGE && found.storage.size() < kLargestShadowBuffer) {
            found.storage.resize(found.storage.size() * 2);
            continue;
        }
        if (rc != 0) {
            return rc;
        }
        if (result == nullptr) {
            return std::optional<ShadowEntry>();
        }
        return std::optional<ShadowEntry>(std::move(found));
    }
}

std::runtime_error shadowError(const std::string& login, const std::string& reason)
{
    return std::runtime_error("Couldn't read the shadow entry of " + login + ": " + reason);
}

std::runtime_error shadowError(const std::string& login, int error)
{
    return shadowError(login, std::strerror(error));
}

// Whether the passwd entry keeps the password in the shadow database ("x"):
// then "no such entry" there is a failure that a later NSS module's answer
// hid (the files module out of descriptors, say), not an account without one.
bool keptInShadow(const std::string& login)
{
    passwd entry{};
    std::vector<char> storage(1024);
    while (true) {
        passwd* result = nullptr;
        const int rc = ::getpwnam_r(login.c_str(), &entry, storage.data(), storage.size(), &result);
        if (rc == ERANGE && storage.size() < kLargestShadowBuffer) {
            storage.resize(storage.size() * 2);
            continue;
        }
        if (rc != 0) {
            throw shadowError(login, rc);
        }
        if (result == nullptr) {
            throw shadowError(login, "the account's passwd entry can't be found");
        }
        return entry.pw_passwd != nullptr && std::string(entry.pw_passwd) == "x";
    }
}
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
    const ScopeGuard endEnumeration([] { ::endspent(); });
    auto lookup = lookUpShadow(login);
    if (const int* error = std::get_if<int>(&lookup)) {
        throw shadowError(login, *error);
    }
    const std::optional<ShadowEntry>& found = std::get<std::optional<ShadowEntry>>(lookup);
    if (!found) {
        throw std::runtime_error("Couldn't find the user in the shadow file");
    }
    const long today = static_cast<long>(std::time(nullptr)) / kSecondsPerDay;
    return found->entry.sp_expire != -1 && today >= found->entry.sp_expire;
}

std::optional<AccountStanding> LocalUser::standing() const
{
    // Only root's answers count: to anyone else the shadow file is closed,
    // and a later NSS module's "no such entry" would hide that.
    const bool root = ::geteuid() == 0;
    auto lookup = lookUpShadow(login);
    if (const int* error = std::get_if<int>(&lookup)) {
        if (!root && (*error == EACCES || *error == EPERM)) {
            return std::nullopt;
        }
        throw shadowError(login, *error);
    }
    const std::optional<ShadowEntry>& found = std::get<std::optional<ShadowEntry>>(lookup);
    if (!found) {
        if (!root) {
            return std::nullopt;
        }
        if (keptInShadow(login)) {
            throw shadowError(login, "no entry, though the account's password is kept there");
        }
        return AccountStanding{};
    }
    const spwd* entry = &found->entry;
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
