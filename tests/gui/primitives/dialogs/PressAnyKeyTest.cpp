// The key wait on a real X server, keys pressed through XTEST as a keyboard
// would, and SIGTERM sent to the process while it waits.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <gtest/gtest.h>

#include "KeyWaitWatcher.h"
#include "Shell.h"
#include "primitives/dialogs/PressAnyKeyDialog.h"

namespace {

std::atomic<int> terminations{0};

extern "C" void countTermination(int) { terminations.fetch_add(1); }

// Installed before the waits, as a program's own handler would be.
class CountingHandler {
public:
    CountingHandler()
    {
        struct sigaction counting = {};
        counting.sa_handler = countTermination;
        sigemptyset(&counting.sa_mask);
        sigaction(SIGTERM, &counting, &previous_);
    }
    CountingHandler(const CountingHandler&) = delete;
    CountingHandler& operator=(const CountingHandler&) = delete;
    ~CountingHandler() { sigaction(SIGTERM, &previous_, nullptr); }

    static bool inPlace()
    {
        struct sigaction now = {};
        sigaction(SIGTERM, nullptr, &now);
        return now.sa_handler == countTermination;
    }

private:
    struct sigaction previous_ = {};
};

struct WaitCase {
    const char* key; // an X keysym name
    int sigterms;    // sent while the pop-up is open
    int raisedAfter; // SIGTERMs that reach the handler once the wait is over
};

// In this order: a held-back SIGTERM stays pending for the rest of the
// process, so the waits without one come first, and the last one, without
// a SIGTERM of its own, still raises the pending one.
const WaitCase kWaits[] = {
    {"Escape", 0, 0}, {"Return", 0, 0}, {"Shift_L", 0, 0}, {"Escape", 1, 1}, {"Shift_L", 3, 1}, {"Return", 0, 1},
};

TEST(PressAnyKey, AKeyEndsTheWaitAndAHeldBackSigtermIsRaisedOnceAfterIt)
{
    const CountingHandler handler;
    // The page with the final message, which has the keyboard; the
    // pop-up is too small to be mapped and takes the keys from it.
    QWidget page;
    page.resize(410, 480);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    for (const WaitCase& wait : kWaits) {
        SCOPED_TRACE(std::string(wait.key) + " after " + std::to_string(wait.sigterms) + " SIGTERM");
        terminations = 0;
        bool openAfterSigterms = false;
        int countedDuringWait = -1;
        int keyStatus = -1;
        KestrixTest::KeyWaitWatcher watcher([&](QWidget& popup) {
            for (int i = 0; i < wait.sigterms; ++i) {
                ::kill(::getpid(), SIGTERM);
            }
            // Time for a SIGTERM to do harm, and for the pop-up to hold the
            // keyboard, before the key.
            QTimer::singleShot(200, &popup, [&] {
                openAfterSigterms = popup.isVisible();
                countedDuringWait = terminations;
                keyStatus = KestrixTest::run({"xdotool", "key", wait.key}).status;
            });
        });
        PressAnyKeyDialog::waitForAnyKey();

        EXPECT_EQ(watcher.waitsSeen(), 1);
        EXPECT_EQ(watcher.waitsClosedAtTheLimit(), 0) << "no key ended the wait";
        EXPECT_EQ(keyStatus, 0);
        EXPECT_TRUE(openAfterSigterms);
        EXPECT_EQ(countedDuringWait, 0);
        EXPECT_EQ(terminations, wait.raisedAfter);
        EXPECT_TRUE(CountingHandler::inPlace());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

} // namespace
