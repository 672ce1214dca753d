// Running system tools and collecting what they print: through the shell
// for fixed command lines, or program and arguments one by one (no shell
// reads them) for anything that carries outside text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Utils {

struct CommandResult {
    // Raw wait status: 0 for success, 256 for exit code 1, and so on.
    int exitStatus = 0;
    std::string output;
    // Standard error, when CommandErrors::Capture asked for it.
    std::string errors;
};

// The shell runs the command line; its standard output is collected, its
// standard error goes to ours. Throws "popen() failed!".
CommandResult runCommand(const std::string& commandLine);

// Feeds the text (up to its first null character) to the command's
// standard input and returns the wait status. Throws "popen() failed!".
int runCommandWithInput(const std::string& commandLine, std::string_view input);

enum class CommandOutput {
    Capture, // collected into the result
    Discard, // sent to /dev/null
    Inherit, // our own standard output
};

enum class CommandErrors {
    Inherit,         // our own standard error
    MergeIntoOutput, // wherever standard output goes
    Discard,         // /dev/null
    Capture,         // collected apart from the output, into the result's errors
};

struct CommandOptions {
    // Added to the inherited environment, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
    // The child starts from a fixed environment (a fixed PATH and LC_ALL=C)
    // instead of the inherited one: nothing of the caller's steers it, and
    // what it prints is read in one language.
    bool fixedEnvironment = false;
    // A child still running after this long is killed, and the call throws
    // "'<program>' timed out".
    std::optional<std::chrono::milliseconds> timeLimit;
    CommandOutput output = CommandOutput::Capture;
    CommandErrors errors = CommandErrors::Inherit;
};

// Starts the program (looked up in PATH when the name has no slash) with
// the arguments, without a shell, and waits for it. Standard input is
// inherited. A program that cannot be executed ends with exit code 127 and
// says why on its standard error. Output and errors that are both collected
// are read as they come, so a child filling one pipe while we wait on the
// other never stalls. Throws "popen() failed!" only when the child cannot be
// created.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const CommandOptions& options = {});

} // namespace Utils
