// The collector's log file: opening it and appending time-stamped lines.
#pragma once

#include <cstddef>
#include <fstream>

inline constexpr const char* kLogFile = "/var/log/kestrix.log";

// Opens the file for appending and sets its mode to 0660.
void openLogFile(std::ofstream& file);

// "%F %T", a blank, the bytes and a line feed; flushed.
void writeLogLine(std::ofstream& file, const char* data, std::size_t size);
