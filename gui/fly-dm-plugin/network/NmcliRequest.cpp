#include "fly-dm-plugin/network/NmcliRequest.h"

#include <optional>
#include <thread>
#include <utility>

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "utils/Command.h"
#include "utils/Files.h"

namespace Utils::Network {

namespace {

void runNmcli(const std::vector<std::string>& arguments) noexcept
{
    try {
        const std::optional<std::string> program = Utils::findExecutable("nmcli");
        if (!program) {
            return;
        }
        Utils::CommandOptions options;
        options.output = Utils::CommandOutput::Discard;
        options.errors = Utils::CommandErrors::Discard;
        // nmcli itself waits up to 90 seconds for a connection to come up.
        options.timeLimit = std::chrono::minutes(2);
        Utils::runCommand(*program, arguments, options);
    } catch (...) {
        // The polling shows whatever NetworkManager made of the request.
    }
}

} // namespace

void runNmcliDetached(std::vector<std::string> arguments) noexcept
{
    try {
        std::thread([arguments = std::move(arguments)] { runNmcli(arguments); }).detach();
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Can't start a thread for nmcli", ": "));
    }
}

} // namespace Utils::Network
