// Running system tools and collecting what they print: through the shell
// for fixed command lines, or program and arguments one by one (no shell
// reads them) for anything that carries outside text. Every child gets
// descriptors 0-2 only, every signal at its default and none blocked, and
// is reaped on every path; none runs longer than its time limit.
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

// What a command may take unless its caller says otherwise.
inline constexpr std::chrono::milliseconds kDefaultCommandTimeLimit{std::chrono::seconds(60)};

// The shell runs the command line with our environment; its standard output
// is collected, its standard error goes to ours. Throws "popen() failed!"
// when it cannot be started, "'<command line>' timed out" after the default
// time limit.
CommandResult runCommand(const std::string& commandLine);

// Feeds the text (up to its first null character) to the command's
// standard input and returns the wait status. Throws as runCommand.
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
    // The child starts from a fixed environment (a fixed PATH, in which the
    // program is looked up too, and LC_ALL=C) instead of the inherited one:
    // nothing of the caller's steers it, and what it prints is read in one
    // language. For every child of a privileged host such as the PAM module.
    bool fixedEnvironment = false;
    // A child still running after this long is killed and reaped, and the
    // call throws "'<program>' timed out".
    std::chrono::milliseconds timeLimit = kDefaultCommandTimeLimit;
    CommandOutput output = CommandOutput::Capture;
    CommandErrors errors = CommandErrors::Inherit;
    // The child leads a process group of its own, and a child given up on
    // (the time limit, a failure) is ended with its whole group: what it
    // started does not outlive it.
    bool ownProcessGroup = false;
    // Written to the child's standard input, which then ends; the text is
    // read in place, not copied (it may be a secret). Without it the child
    // reads our standard input.
    std::optional<std::string_view> input;
};

// Starts the program (looked up in PATH when the name has no slash) with
// the arguments, without a shell, and waits for it. Standard input is
// inherited unless the options give an input. A program that cannot be
// executed ends with exit code 127 and says why on its standard error.
// Input, output and errors are served as the child takes and gives them,
// so a child filling one pipe while we wait on another never stalls. Throws "popen() failed!" when the child cannot be
// created, "'<program>' timed out" past the time limit and "Can't read the
// output of '<program>'" when its pipes fail (the child is killed then).
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const CommandOptions& options = {});

} // namespace Utils
