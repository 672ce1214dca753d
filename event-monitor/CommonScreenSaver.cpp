#include "CommonScreenSaver.h"

#include "RunQuietly.h"
#include "utils/Command.h"

namespace Kestrix {

ScreenSaverState screenSaverStateFromQuery(const std::string& output)
{
    if (output.find("The screensaver is active") != std::string::npos) {
        return ScreenSaverState::Active;
    }
    if (output.find("The screensaver is inactive") != std::string::npos) {
        return ScreenSaverState::Inactive;
    }
    return ScreenSaverState::Unknown;
}

ScreenSaverState CommonScreenSaver::state() const
{
    Utils::CommandOptions options;
    // LC_ALL outranks LANG: a translated answer would never read as active.
    options.environment = {{"LANG", "C"}, {"LC_ALL", "C"}};
    options.errors = Utils::CommandErrors::Discard;
    // Asked on every check: a hanging screen saver is an unknown state.
    options.timeLimit = std::chrono::seconds(5);
    try {
        return screenSaverStateFromQuery(Utils::runCommand(command_, {"--query"}, options).output);
    } catch (...) {
        return ScreenSaverState::Unknown;
    }
}

void CommonScreenSaver::lock() const
{
    runQuietly(command_, {"--lock"});
}

void CommonScreenSaver::unlock() const
{
    runQuietly(command_, {"--unlock"});
}

} // namespace Kestrix
