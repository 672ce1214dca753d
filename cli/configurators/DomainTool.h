// The directory's and Kerberos' command-line tools, started without a
// shell: every value is an argument of its own and secrets reach the tool
// on its standard input only.
#pragma once

#include <string>
#include <vector>

#include "utils/SecureString.h"

namespace Kestrix::details {

enum class ToolOutput { Capture, Discard };
enum class ToolErrors { PassOn, Discard };

struct ToolRun {
    int exitCode = 0;
    std::string output;
};

// Writes the input lines, each with a line feed, closes the input and waits
// for the tool, two minutes at most. The tool's errors reach our standard
// error unless discarded. Throws when the tool cannot be started or takes
// too long ("'<program>' timed out").
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<const Utils::SecureString*>& inputLines, ToolOutput output, ToolErrors errors);

} // namespace Kestrix::details
