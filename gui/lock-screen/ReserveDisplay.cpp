#include "lock-screen/ReserveDisplay.h"

#include "utils/Command.h"

namespace LockScreen {

bool isReserveAnswer(const std::string& output) noexcept
{
    return output == "ok";
}

std::optional<std::string> runReserveCommand(std::chrono::milliseconds limit)
{
    // The suite's child start: descriptors 0-2 only, every signal at its
    // default, no shell; a command that hangs is ended with whatever it
    // started at the limit.
    Utils::CommandOptions options;
    options.environment = {{"LANG", "C"}};
    options.timeLimit = limit;
    options.ownProcessGroup = true;
    try {
        return Utils::runCommand("fly-dmctl", {"reserve"}, options).output;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isReserveOk() noexcept
{
    try {
        const std::optional<std::string> answer = runReserveCommand(kReserveTimeLimit);
        return answer && isReserveAnswer(*answer);
    } catch (...) {
        return false;
    }
}

} // namespace LockScreen
