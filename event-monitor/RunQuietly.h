// Running a system tool whose output nobody reads.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace Kestrix {

// Runs the program without a shell, its standard output discarded and its
// standard error ours, and waits for it, the time limit at most. The exit
// status, or -1 when it ended by a signal, took too long or could not be
// started at all.
int runQuietly(const std::string& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeLimit = std::chrono::seconds(15)) noexcept;

} // namespace Kestrix
