// A switch carried out by nmcli on a detached thread of its own, so that
// the GUI never waits for NetworkManager. The outcome is seen only through
// the monitor's polling.
#pragma once

#include <string>
#include <vector>

namespace Utils::Network {

// Runs nmcli with the arguments, each one argument of its own (no shell
// reads them), and ignores its status and output. A thread that cannot be
// started is logged.
void runNmcliDetached(std::vector<std::string> arguments) noexcept;

} // namespace Utils::Network
