// Texts with positional placeholders ("%1%", "%2%").
#pragma once

#include <string>

#include <boost/format.hpp>

#include "token/Translation.h"

namespace Kestrix {

// boost::format's own exception reaches the caller when the pattern and the
// arguments do not agree.
template <typename... Args>
std::string format(const std::string& pattern, const Args&... args)
{
    boost::format formatter(pattern);
    (formatter % ... % args);
    return formatter.str();
}

// The pattern translated in the suite's domain, then filled in.
inline std::string trFormat(const char* pattern, const std::string& argument)
{
    if (pattern == nullptr || *pattern == '\0') {
        return {};
    }
    return format(tr(pattern), argument);
}

} // namespace Kestrix
