// The process environment as the suite reads it.
#pragma once

#include <string>

namespace Utils {

// The variable's value; empty when it is unset or set to nothing.
std::string getEnv(const char* name);

// XDG_RUNTIME_DIR when set, else "/run/user/" and the calling user's uid.
// Throws "Couldn't get passwd info" when that user has no account.
std::string getRuntimeDir();

} // namespace Utils
