// Whether polkit lets this process have an action without asking: its
// implicit authorisation for active sessions when the process has a seat,
// else the one for any session.
#pragma once

#include <string>

namespace Utils::Network {

// A host without pkaction allows everything: NetworkManager checks the
// caller's rights itself, this only decides what the panel offers. Never
// throws; any other failure is "not allowed".
bool isPolkitActionAllowed(const std::string& actionId) noexcept;

} // namespace Utils::Network
