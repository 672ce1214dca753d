// What a client's record may put into the log: the log socket is writable
// by every local user, so a record must never start a line of its own nor
// drive the terminal that shows the log.
#pragma once

#include <string>
#include <string_view>

// The record with every control character written as visible \xHH
// escapes: the C0 bytes (line feeds, carriage returns, escapes; a tab is
// kept), DEL, and the C1 characters U+0080..U+009F in their UTF-8 form
// (C2 80..C2 9F, both bytes escaped). Other text, Cyrillic included,
// passes unchanged.
std::string printableRecord(std::string_view record);
// The same text appended to `text`.
void appendPrintable(std::string& text, std::string_view record);
