// Runs a program as a child process and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace TestToken {

struct CommandResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string output;   // standard output and error, interleaved
};

CommandResult runCommand(const std::vector<std::string>& arguments);

} // namespace TestToken
