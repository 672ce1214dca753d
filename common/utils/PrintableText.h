// Outside text made safe to show: a log record from any local user, a
// certificate's or token's name in a report. It must never start a line of
// its own nor drive the terminal that shows it.
#pragma once

#include <string>
#include <string_view>

namespace Utils {

// The text with every control character written as visible \xHH
// escapes: the C0 bytes (line feeds, carriage returns, escapes; a tab is
// kept), DEL, and the C1 characters U+0080..U+009F in their UTF-8 form
// (C2 80..C2 9F, both bytes escaped). Other text, Cyrillic included,
// passes unchanged.
std::string printableText(std::string_view text);
// The same text appended to `printable`.
void appendPrintable(std::string& printable, std::string_view text);
// The same, with line feeds kept: for a message of several lines.
std::string printableLines(std::string_view text);

} // namespace Utils
