#include "fly-dm-plugin/network/PolkitPermission.h"

#include <optional>

#include "fly-dm-plugin/network/PolkitReport.h"
#include "utils/Command.h"
#include "utils/Files.h"
#include "utils/Session.h"

namespace Utils::Network {

bool isPolkitActionAllowed(const std::string& actionId) noexcept
{
    try {
        const std::optional<std::string> program = Utils::findExecutable("pkaction");
        if (!program) {
            return false;
        }
        Utils::CommandOptions options;
        // The labels of the report are looked for in English.
        options.environment = {{"LANG", "C"}};
        options.errors = Utils::CommandErrors::MergeIntoOutput;
        // The greeter waits on the answer; one that does not come denies.
        options.timeLimit = std::chrono::seconds(10);
        const Utils::CommandResult result =
            Utils::runCommand(*program, {"--action-id", actionId, "--verbose"}, options);
        return reportAllows(result.output, !Utils::getSeat().empty());
    } catch (...) {
        return false;
    }
}

} // namespace Utils::Network
