// The rule for labels the suite shows and matches: token and certificate
// labels.
#pragma once

#include <string>

namespace Kestrix::details {

// True when the label, trimmed of white space at both ends, is empty or
// contains the text.
bool isBadLabel(const std::string& label, const std::string& text);

} // namespace Kestrix::details
