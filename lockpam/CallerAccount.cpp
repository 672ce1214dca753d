/*
 * Looks up the uid of the account PAM now names and throws unless it equals the real uid; a name
 * that cannot be resolved is refused too.
 */
#include "CallerAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace LockPam {

void requireCallerAccount(pam_handle_t* handle)
{
    const void* item = nullptr;
    if (pam_get_item(handle, PAM_USER, &item) != PAM_SUCCESS || item == nullptr) {
        throw std::runtime_error("The authenticated account is unknown");
    }
    const auto* name = static_cast<const char*>(item);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // ERANGE means the entry did not fit, so the buffer doubles, 16384 to 32768, and the lookup
    // repeats.
    while ((rc = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        throw std::runtime_error("The authenticated account is unknown");
    }
    if (found->pw_uid != ::getuid()) {
        throw std::runtime_error("The authenticated account is not the caller's");
    }
}

} // namespace LockPam
