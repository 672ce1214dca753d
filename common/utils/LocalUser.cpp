#include "utils/LocalUser.h"

#include <shadow.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <boost/algorithm/string/case_conv.hpp>

#include "utils/Process.h"
#include "utils/ScopeGuard.h"

namespace Utils {

namespace {

constexpr long kSecondsPerDay = 86400;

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
    // sudo itself decides; the login name never reaches the command line.
    Process sudo("sh", {"-c", "LANG=C sudo -vn"}, entry->pw_uid, entry->pw_gid, true);
    const std::string errors = boost::algorithm::to_lower_copy(sudo.readAllErrors());
    if (sudo.wait() == 0) {
        return true;
    }
    return errors.find("a password is required") != std::string::npos;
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
