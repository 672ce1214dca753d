#include "utils/Dns.h"

#include <sstream>

#include "utils/Command.h"

namespace Utils {

namespace {

// "priority weight port target" -> "target"; a line with fewer fields
// loses them, one without blanks stays.
std::string afterThirdBlank(const std::string& line)
{
    std::size_t at = 0;
    for (int blank = 0; blank < 3; ++blank) {
        const auto next = line.find(' ', at);
        if (next == std::string::npos) {
            return blank == 0 ? line : std::string();
        }
        at = next + 1;
    }
    return line.substr(at);
}

} // namespace

std::string resolveSrvTarget(const std::string& serviceName)
{
    const CommandResult result = runCommand("dig", {"-t", "SRV", "+short", serviceName});
    if (result.exitStatus != 0 || result.output.empty()) {
        return {};
    }
    return srvTargetsFromDigOutput(result.output);
}

std::string srvTargetsFromDigOutput(const std::string& output)
{
    std::string targets;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        targets += afterThirdBlank(line);
        if (!lines.eof()) {
            targets += '\n';
        }
    }
    // The last target's line end and the dot that closes its name.
    if (!targets.empty() && targets.back() == '\n') {
        targets.pop_back();
    }
    if (!targets.empty() && targets.back() == '.') {
        targets.pop_back();
    }
    return targets;
}

} // namespace Utils
