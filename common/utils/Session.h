// The logind session and seat of the calling process.
#pragma once

#include <string>

namespace Utils {

// XDG_SESSION_ID, else the number of the session's scope unit that
// loginctl reports; empty when neither gives one. Never throws.
std::string getSessionId();

// XDG_SEAT, else the SEAT= line of logind's state file of the session;
// empty when there is none. Never throws.
std::string getSeat();

} // namespace Utils
