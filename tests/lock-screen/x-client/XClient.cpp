// Another X client beside the lock screen, for its tests.
//
//   kestrix-lock-x-client keyboard SECONDS   holds the keyboard grab
//   kestrix-lock-x-client pointer SECONDS    holds the pointer grab
//   kestrix-lock-x-client raise              maps a window, raises it, and
//       after half a second prints "mine=ID top=ID": its own window and the
//       topmost child of the root window then
//
// A grab prints "grabbed" once it holds; any failure exits with 1.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int holdGrab(Display* display, bool keyboard, int seconds)
{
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
    } else if (argc == 2 && std::strcmp(argv[1], "raise") == 0) {
        result = raiseWindow(display);
    } else {
        std::fprintf(stderr, "usage: kestrix-lock-x-client keyboard|pointer SECONDS | raise\n");
    }
    XCloseDisplay(display);
    return result;
}
