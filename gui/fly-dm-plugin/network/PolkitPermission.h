// Whether polkit lets this process have an action without asking: its
// implicit authorisation for active sessions when the process has a seat,
// else the one for any session.
#pragma once

#include <string>

namespace Utils::Network {

// Without pkaction the answer cannot be had and is "not allowed", like any
// other failure: NetworkManager does not check a greeter running as root, so
// offering the switches would hand them to anyone at the login screen.
// Never throws.
bool isPolkitActionAllowed(const std::string& actionId) noexcept;

} // namespace Utils::Network
