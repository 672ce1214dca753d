/*
 * Reads environment variables as strings and works out the runtime directory, with the passwd
 * database as fallback.
 */
#include "utils/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "utils/LocalUser.h"

namespace Utils {

std::string getEnv(const char* name)
{
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer.
    return value != nullptr ? value : std::string();
}

std::string getRuntimeDir()
{
    std::string directory = getEnv("XDG_RUNTIME_DIR");
    if (!directory.empty()) {
        return directory;
    }
    return "/run/user/" + std::to_string(getPasswdEntry(::getuid()).pw_uid);
}

} // namespace Utils
