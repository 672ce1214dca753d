// The watchdog's own look at the logon token while no worker watches it: a
// child of the watchdog, with the libraries of its own, that reports every
// 100 ms whether the token the session logged on with is in a slot.
#pragma once

#include <optional>
#include <string>

#include "logininfo/LastLoginInfo.h"

namespace Kestrix {

// What one look found.
inline constexpr char kTokenPresent = 'p';
inline constexpr char kTokenAbsent = 'a';
// No token to answer for: none logged on, or its action only logs.
inline constexpr char kNoTokenToWatch = 'n';

// The token the session logged on with, as the files say, without taking
// them: the PAM module's record when there is one, else the worker's kept
// copy; nothing when neither is there. A record or copy that cannot be used
// gives the unknown token (no identifier, action Lock).
std::optional<LastLoginInfo> sessionLogonToken(const std::string& sessionId);

// The watcher's body: a look every 100 ms, each reported as one byte on the
// socket, until the watchdog is gone. Returns the exit status.
int runPresenceWatch(int reportDescriptor) noexcept;

} // namespace Kestrix
