// kestrix-lock-screen: fly-wm's screen saver. A supervisor runs the lock
// screen in a child and locks again whenever a run ends without an unlock,
// unless the display manager takes the display over. From its start to
// the unlock the supervisor's own hold covers the screens and keeps the
// grabs whenever no run does, and it alone tells logind that the session
// is locked.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "lock-screen/InheritedState.h"
#include "lock-screen/LockHold.h"
#include "lock-screen/LockedHint.h"
#include "lock-screen/ReserveDisplay.h"
#include "lock-screen/RunLockScreen.h"
#include "lock-screen/SingleLock.h"
#include "lock-screen/Supervisor.h"
#include "managers/KeyboardLayouts.h"

namespace {

// Blocking work of the supervisor (a tool it runs, a question it asks) on
// a thread of its own, while the hold goes on serving; no thread is left
// when it returns, so that the next fork copies none.
template <typename Work>
auto whileHolding(LockScreen::LockHold& hold, Work work)
{
    auto done = std::async(std::launch::async, std::move(work));
    hold.serve(std::chrono::hours(1),
               [&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return done.get();
}

} // namespace

int main(int argc, char** argv)
{
    LockScreen::resetInheritedState();
    std::setlocale(LC_ALL, "");
    if (std::getenv("SUDO_USER") != nullptr) {
        std::fputs("You can't run lock screen using sudo\n", stderr);
        return 1;
    }
    LockScreen::SingleLock single = LockScreen::SingleLock::take();
    if (single.state() == LockScreen::SingleLock::State::HeldElsewhere) {
        // The session is locked already; a second lock would only fight it.
        return 0;
    }
    std::optional<LockScreen::LockHold> held(std::in_place);
    LockScreen::LockHold& hold = *held;
    LockScreen::ChildRun child([&hold](std::chrono::milliseconds time) { hold.serve(time); });
    bool hintGiven = false;
    const int result = LockScreen::supervise({
        [&] {
            // A run that ended gave the session's keymap back.
            whileHolding(hold, [] { Managers::withholdGrabBreakingKeys(); });
            Utils::FileDescriptor link = hold.linkNextRun();
            child.start([&] {
                hold.forgetInChild();
                single.forgetInChild();
                return LockScreen::runLockScreen(argc, argv, link.release());
            });
            if (!hintGiven) {
                // Covered already, by the hold; the first run starts meanwhile.
                whileHolding(hold, [] { LockScreen::setLockedHint(true); });
                hintGiven = true;
            }
        },
        [&child, &hold] {
            const int ended = child.wait();
            hold.runEnded();
            return ended;
        },
        [&child] { child.stop(); },
        // Asked while the hold goes on serving the run that covers.
        [&hold] { return whileHolding(hold, [] { return LockScreen::isReserveOk(); }); },
        [&hold](std::chrono::milliseconds pause) { hold.serve(pause); },
        [] { return std::chrono::steady_clock::now(); },
    });
    // What a killed run could not give back.
    Managers::restoreSavedKeyboardState();
    // The session is the user's again once the hold is gone.
    held.reset();
    LockScreen::setLockedHint(false);
    return result;
}
