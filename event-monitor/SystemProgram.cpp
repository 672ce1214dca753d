/*
 * Resolves a tool name to a full path by testing two fixed directories in order.
 */
#include "SystemProgram.h"

#include <unistd.h>

#include <system_error>

namespace Kestrix {

std::optional<std::string> findSystemProgram(const std::string& name, const std::filesystem::path& root)
{
    for (const char* directory : {"usr/bin", "bin"}) {
        const std::filesystem::path candidate = root / directory / name;
        std::error_code error;
        // The error_code overload turns a missing path into false instead of an exception;
        // access() checks against the real user ID.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

} // namespace Kestrix
