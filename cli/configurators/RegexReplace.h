// Replacing every match of a pattern (Perl syntax) in a text.
#pragma once

#include <string>

namespace Kestrix::details {

// The format takes "$0" for the whole match and "\1" for a group. With
// mustChange, a text the replacement leaves equal throws
// std::runtime_error and stays as it was.
void regexReplace(std::string& text, const std::string& pattern, const std::string& format, bool mustChange,
                  bool dotMatchesNewline);

} // namespace Kestrix::details
