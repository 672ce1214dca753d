#include "DomainTool.h"

#include <sys/wait.h>

#include <chrono>

#include "utils/Command.h"

namespace Kestrix::details {

namespace {

// A directory server or KDC that does not answer must not hold the
// command for ever; the tools' own network waits are shorter.
constexpr std::chrono::minutes kToolTimeLimit{2};

} // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<const Utils::SecureString*>& inputLines, ToolOutput output, ToolErrors errors)
{
    Utils::SecureString input;
    for (const auto* line : inputLines) {
        input += *line;
        input += '\n';
    }
    Utils::CommandOptions options;
    // Always a pipe, even an empty one: a tool must not prompt on our terminal.
    options.input = std::string_view(input.data(), input.size());
    options.output = output == ToolOutput::Capture ? Utils::CommandOutput::Capture : Utils::CommandOutput::Discard;
    options.errors = errors == ToolErrors::PassOn ? Utils::CommandErrors::Inherit : Utils::CommandErrors::Discard;
    options.timeLimit = kToolTimeLimit;
    Utils::CommandResult result = Utils::runCommand(program, arguments, options);

    ToolRun run;
    run.output = std::move(result.output);
    run.exitCode = WIFEXITED(result.exitStatus) ? WEXITSTATUS(result.exitStatus) : 1;
    return run;
}

} // namespace Kestrix::details
