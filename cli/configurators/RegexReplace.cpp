/*
 * Replaces all matches in a text and can insist that something changed.
 */
#include "RegexReplace.h"

#include <stdexcept>

#include <boost/regex.hpp>

namespace Kestrix::details {

void regexReplace(std::string& text, const std::string& pattern, const std::string& format, bool mustChange,
                  bool dotMatchesNewline)
{
    const boost::regex expression(pattern, boost::regex::perl);
    // Boost's dot matches a newline by default, so the line-bound case needs the flag.
    const auto flags = dotMatchesNewline ? boost::match_default : boost::match_not_dot_newline;
    std::string result = boost::regex_replace(text, expression, format, flags);
    if (mustChange && result == text) {
        throw std::runtime_error("regex_replace no found");
    }
    // Assigned last, so a throw leaves the caller's text untouched.
    text = std::move(result);
}

} // namespace Kestrix::details
