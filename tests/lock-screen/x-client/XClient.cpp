// Another X client beside the lock screen, for its tests.
//
//   kestrix-lock-x-client keyboard SECONDS   holds the keyboard grab (until
//   kestrix-lock-x-client pointer SECONDS    or pointer grab, until SIGTERM
//       or the time is up
//   kestrix-lock-x-client hand-over SECONDS  holds the keyboard grab, lets
//       go and prints "released", and two seconds later tries the grab
//       once more: "probe=already-grabbed" when another client has taken
//       it meanwhile, "probe=free" when nobody had
//   kestrix-lock-x-client probe              tries both grabs once and lets
//       go of what it got: "keyboard=ANSWER pointer=ANSWER", each
//       "already-grabbed" when another client holds it, "free" otherwise
//   kestrix-lock-x-client shown              prints "shown" when anything
//       but black is on the screen (the lock's view is drawn), "black"
//       otherwise
//   kestrix-lock-x-client raise              maps a window, raises it, and
//       after half a second prints "mine=ID top=ID": its own window and the
//       topmost child of the root window then
//   kestrix-lock-x-client close              sends WM_DELETE_WINDOW to every
//       window that lists it in WM_PROTOCOLS; prints "sent=COUNT"
//   kestrix-lock-x-client unmap PID          unmaps, or destroys, every
//   kestrix-lock-x-client destroy PID            mapped top-level window
//       whose _NET_WM_PID is PID; prints "done=COUNT"
//   kestrix-lock-x-client desktop SECONDS [WxH]   a desktop window over the
//       whole root window (or of that size, larger than the root, for a
//       screen that grows) that takes the focus every 10 ms, until
//       SIGTERM or the time is up; prints "mapped", and at the end
//       "keys=N uncovered-ms=T shown=S end=covered|shown": the key presses
//       it got, how long any of it showed after the lock first covered it
//       all, how often it came out, and how it ended
//   kestrix-lock-x-client kill-loop ROUNDS PAUSE_MS [any]   XKillClient
//       of the topmost window that names its pid, or of any topmost
//       window, each round; prints "killed=COUNT"
//
// A grab prints "grabbed" once it holds; any failure exits with 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* answerName(int answer)
{
    return answer == AlreadyGrabbed ? "already-grabbed" : answer == GrabSuccess ? "free" : "other";
}

volatile std::sig_atomic_t stopAsked = 0;

void askStop(int)
{
    stopAsked = 1;
}

int holdGrab(Display* display, bool keyboard, int seconds)
{
    // SIGTERM ends the hold early, and well.
    std::signal(SIGTERM, askStop);
    const Window root = DefaultRootWindow(display);
    const int answer = keyboard ? XGrabKeyboard(display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime)
                                : XGrabPointer(display, root, True, 0, GrabModeAsync, GrabModeAsync, None, None,
                                               CurrentTime);
    if (answer != GrabSuccess) {
        std::fprintf(stderr, "grab answered %d\n", answer);
        return 1;
    }
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    ::sleep(static_cast<unsigned>(seconds));
    return 0;
}

int handOver(Display* display, int seconds)
{
    const Window root = DefaultRootWindow(display);
    if (XGrabKeyboard(display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
        std::fprintf(stderr, "the first grab failed\n");
        return 1;
    }
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    ::sleep(static_cast<unsigned>(seconds));
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    std::printf("released\n");
    std::fflush(stdout);
    ::sleep(2);
    const int answer = XGrabKeyboard(display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
    }
    XSync(display, False);
    std::printf("probe=%s\n", answerName(answer));
    return 0;
}

int probeGrabs(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const int keyboard = XGrabKeyboard(display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
    }
    const int pointer = XGrabPointer(display, root, True, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) {
        XUngrabPointer(display, CurrentTime);
    }
    XSync(display, False);
    std::printf("keyboard=%s pointer=%s\n", answerName(keyboard), answerName(pointer));
    return 0;
}

// Every eighth pixel of every eighth row is enough for a drawn view.
int reportShown(Display* display)
{
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "cannot read the screen\n");
        return 1;
    }
    bool shown = false;
    for (int y = 0; y < height && !shown; y += 8) {
        for (int x = 0; x < width && !shown; x += 8) {
            shown = (XGetPixel(image, x, y) & 0xffffffUL) != 0;
        }
    }
    XDestroyImage(image);
    std::printf("%s\n", shown ? "shown" : "black");
    return 0;
}

std::vector<Window> childrenOf(Display* display, Window parent)
{
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) != 0) {
        found.assign(children, children + count);
    }
    XFree(children);
    return found;
}

bool listsDeleteWindow(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool listed = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        for (int index = 0; index < count; ++index) {
            listed = listed || protocols[index] == deleteWindow;
        }
        XFree(protocols);
    }
    return listed;
}

void closeAll(Display* display, Window parent, Atom protocols, Atom deleteWindow, int& sent)
{
    for (const Window window : childrenOf(display, parent)) {
        if (listsDeleteWindow(display, window, deleteWindow)) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
            ++sent;
        }
        closeAll(display, window, protocols, deleteWindow, sent);
    }
}

int sendClose(Display* display)
{
    int sent = 0;
    closeAll(display, DefaultRootWindow(display), XInternAtom(display, "WM_PROTOCOLS", False),
             XInternAtom(display, "WM_DELETE_WINDOW", False), sent);
    XSync(display, False);
    std::printf("sent=%d\n", sent);
    return sent > 0 ? 0 : 1;
}

long ownerOf(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == 1) {
        pid = *reinterpret_cast<long*>(data);
    }
    XFree(data);
    return pid;
}

int hideWindowsOf(Display* display, long pid, bool destroy)
{
    int done = 0;
    for (const Window window : childrenOf(display, DefaultRootWindow(display))) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
            ownerOf(display, window) != pid) {
            continue;
        }
        if (destroy) {
            XDestroyWindow(display, window);
        } else {
            XUnmapWindow(display, window);
        }
        ++done;
    }
    XSync(display, False);
    std::printf("done=%d\n", done);
    return done > 0 ? 0 : 1;
}

Window topmostChild(Display* display)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count);
    // Bottom to top.
    const Window top = count > 0 ? children[count - 1] : 0;
    XFree(children);
    return top;
}

int raiseWindow(Display* display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0xffffff);
    XMapRaised(display, window);
    XSync(display, False);
    XRaiseWindow(display, window);
    XSync(display, False);
    ::usleep(500000);
    std::printf("mine=%lu top=%lu\n", window, topmostChild(display));
    return 0;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

int desktop(Display* display, int seconds, const char* size)
{
    using Clock = std::chrono::steady_clock;
    std::signal(SIGTERM, askStop);
    const Window root = DefaultRootWindow(display);
    unsigned width = static_cast<unsigned>(DisplayWidth(display, 0));
    unsigned height = static_cast<unsigned>(DisplayHeight(display, 0));
    if (size != nullptr && std::sscanf(size, "%ux%u", &width, &height) != 2) {
        return 2;
    }
    const Window window = XCreateSimpleWindow(display, root, 0, 0, width, height, 0, 0, 0x20a040);
    XSelectInput(display, window, KeyPressMask | VisibilityChangeMask | ExposureMask | StructureNotifyMask);
    XMapRaised(display, window);
    XSync(display, False);
    std::printf("mapped\n");
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int keys = 0;
    int shown = 0;
    bool coveredOnce = false;
    bool visible = true;
    Clock::time_point visibleSince = Clock::now();
    Clock::duration uncovered{};
    while (Clock::now() < end && stopAsked == 0) {
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XFlush(display);
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        ::poll(&watched, 1, 10);
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == KeyPress && coveredOnce) {
                ++keys;
            } else if (event.type == VisibilityNotify) {
                const bool nowVisible = event.xvisibility.state != VisibilityFullyObscured;
                if (!nowVisible && !coveredOnce) {
                    coveredOnce = true;
                } else if (coveredOnce && nowVisible && !visible) {
                    ++shown;
                    visibleSince = Clock::now();
                } else if (coveredOnce && !nowVisible && visible) {
                    uncovered += Clock::now() - visibleSince;
                }
                visible = nowVisible;
            }
        }
    }
    if (coveredOnce && visible) {
        uncovered += Clock::now() - visibleSince;
    }
    std::printf("keys=%d uncovered-ms=%ld shown=%d end=%s\n", keys,
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(uncovered).count()), shown,
                visible ? "shown" : "covered");
    return coveredOnce ? 0 : 1;
}

Window topmostViewable(Display* display, bool anyWindow)
{
    const std::vector<Window> children = childrenOf(display, DefaultRootWindow(display));
    for (auto window = children.rbegin(); window != children.rend(); ++window) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, *window, &attributes) != 0 && attributes.map_state == IsViewable &&
            (anyWindow || ownerOf(display, *window) > 0)) {
            return *window;
        }
    }
    return 0;
}

int killLoop(Display* display, int rounds, int pauseMs, bool anyWindow)
{
    XSetErrorHandler(ignoreErrors);
    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
        if (const Window window = topmostViewable(display, anyWindow)) {
            XKillClient(display, window);
            XSync(display, False);
            ++killed;
        }
        ::usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
    std::printf("killed=%d\n", killed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int result = 2;
    if (argc == 3 && (std::strcmp(argv[1], "keyboard") == 0 || std::strcmp(argv[1], "pointer") == 0)) {
        result = holdGrab(display, std::strcmp(argv[1], "keyboard") == 0, std::atoi(argv[2]));
    } else if (argc == 3 && std::strcmp(argv[1], "hand-over") == 0) {
        result = handOver(display, std::atoi(argv[2]));
    } else if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "desktop") == 0) {
        result = desktop(display, std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
    } else if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "kill-loop") == 0) {
        result = killLoop(display, std::atoi(argv[2]), std::atoi(argv[3]), argc == 5);
    } else if (argc == 2 && std::strcmp(argv[1], "raise") == 0) {
        result = raiseWindow(display);
    } else if (argc == 2 && std::strcmp(argv[1], "shown") == 0) {
        result = reportShown(display);
    } else if (argc == 2 && std::strcmp(argv[1], "probe") == 0) {
        result = probeGrabs(display);
    } else if (argc == 2 && std::strcmp(argv[1], "close") == 0) {
        result = sendClose(display);
    } else if (argc == 3 && (std::strcmp(argv[1], "unmap") == 0 || std::strcmp(argv[1], "destroy") == 0)) {
        result = hideWindowsOf(display, std::atol(argv[2]), std::strcmp(argv[1], "destroy") == 0);
    } else {
        std::fprintf(stderr, "usage: kestrix-lock-x-client keyboard|pointer|hand-over SECONDS | probe | shown | raise | "
                             "close | "
                             "unmap|destroy PID | desktop SECONDS [WxH] | kill-loop ROUNDS PAUSE_MS [any]\n");
    }
    XCloseDisplay(display);
    return result;
}
