// Runs the built kestrix-cli as an administrator would: its streams on
// pipes (collected apart), both on one file, or on a pseudo-terminal.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "Terminal.h"
#include "TempDir.h"
#include "utils/Command.h"
#include "utils/Files.h"

namespace KestrixTest {

// The program's real path, which its usage and help print.
inline std::string cliPath()
{
    return std::filesystem::canonical(KESTRIX_CLI).string();
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Standard input from the text (empty: at its end at once).
inline CliRun runCli(const std::vector<std::string>& arguments, const std::string& input = "")
{
    const TempDir directory;
    const std::filesystem::path inputFile = directory.path() / "input";
    Utils::writeFile(inputFile, input);
    std::vector<std::string> shellArguments{"-c", "exec \"$0\" \"$@\" < \"$KESTRIX_TEST_INPUT\"", cliPath()};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    Utils::CommandOptions options;
    options.environment = {{"KESTRIX_TEST_INPUT", inputFile.string()}};
    options.errors = Utils::CommandErrors::Capture;
    const Utils::CommandResult result = Utils::runCommand("sh", shellArguments, options);
    return {WIFEXITED(result.exitStatus) ? WEXITSTATUS(result.exitStatus) : -1, result.output, result.errors};
}

// Standard input from a pipe that a reader after the program shares, as in
// `printf ... | { kestrix-cli ...; cat; }`; `rest` gets what the program
// left of the input for that reader.
inline CliRun runCliSharingInput(const std::vector<std::string>& arguments, const std::string& input,
                                 std::string& rest)
{
    const TempDir directory;
    const std::filesystem::path restFile = directory.path() / "rest";
    std::vector<std::string> shellArguments{
        "-c",
        "printf '%s' \"$KESTRIX_TEST_INPUT\" | { \"$0\" \"$@\"; status=$?; cat > \"$KESTRIX_TEST_REST\"; exit $status; }",
        cliPath()};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    Utils::CommandOptions options;
    options.environment = {{"KESTRIX_TEST_INPUT", input}, {"KESTRIX_TEST_REST", restFile.string()}};
    options.errors = Utils::CommandErrors::Capture;
    const Utils::CommandResult result = Utils::runCommand("sh", shellArguments, options);
    rest = Utils::readFile(restFile);
    return {WIFEXITED(result.exitStatus) ? WEXITSTATUS(result.exitStatus) : -1, result.output, result.errors};
}

// Both streams into one file; what the file holds.
inline CliRun runCliIntoFile(const std::vector<std::string>& arguments)
{
    const TempDir directory;
    const std::filesystem::path file = directory.path() / "output";
    std::vector<std::string> shellArguments{"-c", "exec \"$0\" \"$@\" > \"$KESTRIX_TEST_OUTPUT\" 2>&1 </dev/null",
                                            cliPath()};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    Utils::CommandOptions options;
    options.environment = {{"KESTRIX_TEST_OUTPUT", file.string()}};
    const Utils::CommandResult result = Utils::runCommand("sh", shellArguments, options);
    return {WIFEXITED(result.exitStatus) ? WEXITSTATUS(result.exitStatus) : -1, Utils::readFile(file), ""};
}

inline TerminalRun runCliOnTerminal(const std::vector<std::string>& arguments,
                                    const std::vector<TerminalStep>& steps = {})
{
    std::vector<std::string> argv{cliPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgramOnTerminal(argv, steps);
}

inline std::string withoutColours(const std::string& text)
{
    static const boost::regex sequence("\x1b\\[[0-9;]*m");
    return boost::regex_replace(text, sequence, "");
}

} // namespace KestrixTest
