// logind's locked hint of the session the lock screen runs in.
#pragma once

#include <string>

namespace LockScreen {

// logind's object path of the session: the id as one path label, escaped
// the way logind escapes it (every byte but ASCII letters and digits, and a
// leading digit, as "_" and two lower-case hex digits; an empty id is "_").
// Plain concatenation would miss numeric ids such as "1" (".../_31").
std::string sessionObjectPath(const std::string& sessionId);

// Sets the hint of the session in XDG_SESSION_ID through dbus-send; does
// nothing when that is unset or empty. dbus-send's outcome is not looked
// at: a lock screen that cannot tell logind still locks.
void setLockedHint(bool locked);

} // namespace LockScreen
