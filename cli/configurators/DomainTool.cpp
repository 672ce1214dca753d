#include "DomainTool.h"

#include <unistd.h>

#include <iostream>

#include "utils/Process.h"

namespace Kestrix::details {

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<const Utils::SecureString*>& inputLines, ToolOutput output, ToolErrors errors)
{
    Utils::ProcessOptions options;
    options.program = program;
    options.arguments = arguments;
    options.uid = ::getuid();
    options.gid = ::getgid();
    Utils::Process process(options);
    {
        Utils::SecureString input;
        for (const auto* line : inputLines) {
            input += *line;
            input += '\n';
        }
        process.writeInput(input);
    }
    process.closeInput();

    ToolRun run;
    for (std::string piece = process.readOutput(); !piece.empty(); piece = process.readOutput()) {
        if (output == ToolOutput::Capture) {
            run.output += piece;
        }
    }
    const std::string errorText = process.readAllErrors();
    if (errors == ToolErrors::PassOn && !errorText.empty()) {
        std::cerr << errorText << std::flush;
    }
    run.exitCode = process.wait();
    return run;
}

} // namespace Kestrix::details
