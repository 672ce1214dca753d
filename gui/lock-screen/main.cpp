// kestrix-lock-screen: fly-wm's screen saver. A supervisor runs the lock
// screen in a child and locks again whenever a run ends without an unlock,
// unless the display manager takes the display over.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lock-screen/InheritedState.h"
#include "lock-screen/ReserveDisplay.h"
#include "lock-screen/RunLockScreen.h"
#include "lock-screen/Supervisor.h"

int main(int argc, char** argv)
{
    LockScreen::resetInheritedState();
    std::setlocale(LC_ALL, "");
    if (std::getenv("SUDO_USER") != nullptr) {
        std::fputs("You can't run lock screen using sudo\n", stderr);
        return 1;
    }
    LockScreen::ChildRun child;
    return LockScreen::supervise({
        [&child, argc, argv] { child.start([argc, argv] { return LockScreen::runLockScreen(argc, argv); }); },
        [&child] { return child.wait(); },
        [&child] { child.stop(); },
        [] { return LockScreen::isReserveOk(); },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        [] { return std::chrono::steady_clock::now(); },
    });
}
