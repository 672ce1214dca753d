// One lock-screen run, from the locked hint to the unlock: the child
// process of the supervisor.
#pragma once

#include <string>

namespace LockScreen {

// 0 after an unlock (the PAM helper's exit 0 for the session's user, shown
// to the user); 1 after SIGINT, SIGQUIT or SIGTERM, when the last screen
// went away, when there was no screen at all, and on any error. Nothing
// else ends the run: not a close request, not a quit of the event loop.
// The link (owned; -1 for none) is the supervisor's, from which the run
// takes the grabs over (see RunLink.h); logind's locked hint is the
// supervisor's too.
int runLockScreen(int argc, char** argv, int supervisorLink = -1);

// The line that tells the screen-saver host which root window is locked:
// "Window=0x" and the id in eight lower-case hex digits at least.
std::string windowLine(unsigned long rootWindow);

} // namespace LockScreen
