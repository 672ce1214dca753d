#include "RunQuietly.h"

#include <sys/wait.h>

#include "utils/Command.h"

namespace Kestrix {

int runQuietly(const std::string& program, const std::vector<std::string>& arguments) noexcept
{
    try {
        Utils::CommandOptions options;
        options.output = Utils::CommandOutput::Discard;
        options.errors = Utils::CommandErrors::Inherit;
        const int status = Utils::runCommand(program, arguments, options).exitStatus;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace Kestrix
