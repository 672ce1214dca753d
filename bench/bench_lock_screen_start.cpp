// The time from starting kestrix-lock-screen to every screen covered and
// both grabs held, over 20 runs, beside a plain Qt window's time to map
// over the whole screen, on the same private Xvfb and started the same way
// (as the account, through the same shell and setpriv). Runs in the test
// sandbox; the two kinds of run alternate. Prints the figures, judges
// nothing.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "../tests/lock-screen/LockScreenRig.h"

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 20;

// A viewable child of the root window as large as the screen.
bool screenCovered(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool covered = false;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0) {
        for (unsigned int index = 0; index < count && !covered; ++index) {
            XWindowAttributes attributes{};
            covered = XGetWindowAttributes(display, children[index], &attributes) != 0 &&
                      attributes.map_state == IsViewable && attributes.x <= 0 && attributes.y <= 0 &&
                      attributes.width >= width && attributes.height >= height;
        }
    }
    XFree(children);
    return covered;
}

// Both grabs are another client's: a probe that gets one lets it go at once.
bool grabsHeldElsewhere(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
    }
    const int pointer = XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) {
        XUngrabPointer(display, CurrentTime);
    }
    XSync(display, False);
    return keyboard == AlreadyGrabbed && pointer == AlreadyGrabbed;
}

// A window that goes between the query and the look at it is no error here.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median;
    double low;
    double high;
    double p90;
};

Figures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front(), times.back(), times[std::min(n - 1, n * 9 / 10)]};
}

void print(const char* name, const Figures& figures)
{
    std::printf("%-34s median %6.1f ms  min %6.1f  p90 %6.1f  max %6.1f\n", name, figures.median, figures.low,
                figures.p90, figures.high);
}

class LockScreenStart : public LockScreenTest::LockScreenRig {
protected:
    // The plain window as the account, through the same shell as the lock.
    std::unique_ptr<KestrixTest::Program> startPlainWindow()
    {
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        return std::make_unique<KestrixTest::Program>(std::vector<std::string>{
            "env", "XDG_RUNTIME_DIR=" + userRuntime_.path().string(), "sh", "-c",
            "exec setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
                " --init-groups -- \"$0\" > /dev/null",
            KESTRIX_PLAIN_WINDOW});
    }

    static void waitUntilUncovered(Display* display)
    {
        KestrixTest::eventually([&] { return !screenCovered(display); });
    }
};

TEST_F(LockScreenStart, TimeToCoverAndGrabBesideAPlainWindow)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignoreErrors);
    std::vector<double> plainTimes;
    std::vector<double> lockTimes;
    // One warm-up of each first, not counted.
    for (int run = -1; run < kRuns; ++run) {
        {
            const auto started = Clock::now();
            const auto plain = startPlainWindow();
            while (!screenCovered(display) && millisecondsSince(started) < 10000) {
                ::usleep(500);
            }
            if (run >= 0) {
                plainTimes.push_back(millisecondsSince(started));
            }
            plain->signal(SIGKILL);
            plain->wait();
            waitUntilUncovered(display);
        }
        {
            ::unlink(output().c_str());
            const auto started = Clock::now();
            start();
            while (!(screenCovered(display) && windowLines() == 1 && grabsHeldElsewhere(display)) &&
                   millisecondsSince(started) < 10000) {
                ::usleep(500);
            }
            if (run >= 0) {
                lockTimes.push_back(millisecondsSince(started));
            }
            stop();
            waitUntilUncovered(display);
        }
    }
    XCloseDisplay(display);
    const Figures plain = figuresOf(plainTimes);
    const Figures lock = figuresOf(lockTimes);
    std::printf("Over %d runs on a private Xvfb:\n", kRuns);
    print("plain Qt window mapped", plain);
    print("lock screen covered, grabs held", lock);
    std::printf("ratio of medians: %.2f\n", lock.median / plain.median);
    RecordProperty("plain_window_median_ms", std::to_string(plain.median));
    RecordProperty("lock_screen_median_ms", std::to_string(lock.median));
}

} // namespace
