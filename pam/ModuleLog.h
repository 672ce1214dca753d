// The flows' log lines: formatted with positional placeholders and written
// as info or error lines of the installed logger. A line that cannot be made or
// written is lost; the flow goes on.
#pragma once

#include <string>

#include "core/Format.h"
#include "core/Logger.h"

namespace Pam {

// A pattern without arguments is the line itself.
template <typename... Args>
std::string logLine(const std::string& pattern, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return pattern;
    } else {
        return Kestrix::format(pattern, args...);
    }
}

template <typename... Args>
void logInfo(const std::string& pattern, const Args&... args) noexcept
{
    try {
        Kestrix::logger().logInfo(logLine(pattern, args...));
    } catch (...) {
    }
}

template <typename... Args>
void logError(const std::string& pattern, const Args&... args) noexcept
{
    try {
        Kestrix::logger().logError(logLine(pattern, args...));
    } catch (...) {
    }
}

} // namespace Pam
