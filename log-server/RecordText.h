// What a client's record may put into the log: the log socket is writable
// by every local user, so a record must never start a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest record written whole; a longer one is cut and marked.
inline constexpr std::size_t kMaxRecordSize = 64 * 1024;
inline constexpr std::string_view kCutMark = " [cut]";

// The record with every control byte (line feeds, carriage returns,
// escapes, DEL; a tab is kept) written as a visible \xHH escape.
std::string printableRecord(std::string_view record);
