// The lock-screen helper's world inside the test sandbox: an unprivileged
// account made with useradd and its password, the program at its fixed
// path, and the PAM service "fly-qdm" the helper runs.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "SandboxSystem.h"
#include "SanitizerRuntimes.h"
#include "Shell.h"
#include "core/Constants.h"
#include "utils/Process.h"

namespace KestrixTest {

inline constexpr const char* kLockUserName = "kxlock";

struct LockUser {
    std::string name;
    std::string password;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Made once per test program; the sandbox throws it away.
inline const LockUser& lockUser()
{
    static const LockUser user = [] {
        LockUser made{"kxlock", "Lock-Pass-42"};
        setUpShell(hostProgramPrefix() + "sh -c 'id kxlock >/dev/null 2>&1 || useradd -M kxlock'");
        setUpShell("echo 'kxlock:" + made.password + "' | " + hostProgramPrefix() + "chpasswd");
        const passwd* entry = ::getpwnam(made.name.c_str());
        if (entry == nullptr) {
            throw std::runtime_error("no account kxlock after useradd");
        }
        made.uid = entry->pw_uid;
        made.gid = entry->pw_gid;
        return made;
    }();
    return user;
}

// The program that the driver starts: the real helper or a fixture.
inline void installAsLockPam(const std::string& program)
{
    installFile(program, Kestrix::kLockPamPath, 0755);
}

inline void writeFlyQdmService(const std::string& stack)
{
    writeText("/etc/pam.d/fly-qdm", stack);
}

inline std::string systemPamModule(const std::string& name)
{
    return std::string(KESTRIX_PAM_MODULES) + "/" + name;
}

// The helper's leaks checker must not mistake libpam's own for ours.
inline void suppressPamLeaksInChildren()
{
    ::setenv("LSAN_OPTIONS", "suppressions=" KESTRIX_SOURCE_DIR "/tests/support/pam-leaks.supp", 1);
}

// The installed program under the account's ids, the way the lock screen
// starts it.
inline Utils::Process startLockPam(const std::vector<std::string>& arguments,
                                   std::optional<int> outputDescriptor = std::nullopt)
{
    const LockUser& user = lockUser();
    return Utils::Process(
        Utils::ProcessOptions{Kestrix::kLockPamPath, arguments, user.uid, user.gid, false, outputDescriptor, {}});
}

} // namespace KestrixTest
