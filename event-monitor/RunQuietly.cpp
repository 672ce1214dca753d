#include "RunQuietly.h"

#include <sys/wait.h>

#include <chrono>

#include "utils/Command.h"

namespace Kestrix {

int runQuietly(const std::string& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeLimit) noexcept
{
    try {
        Utils::CommandOptions options;
        options.output = Utils::CommandOutput::Discard;
        options.errors = Utils::CommandErrors::Inherit;
        // The monitor waits on it: a tool that hangs must not stop the
        // watch over the token, and a lock it did not report is a failure.
        options.timeLimit = timeLimit;
        const int status = Utils::runCommand(program, arguments, options).exitStatus;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace Kestrix
