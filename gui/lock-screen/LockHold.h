// What the supervisor itself holds from the first cover to the unlock: a
// black override-redirect window over the root window's whole area (so
// every CRTC, also one added or grown later) and the keyboard and pointer
// grabs, on an X connection of its own. Runs come and go above it; when one
// dies, its grabs go with its connection and this cover, kept above every
// other client's window, is already there.
//
// Only one client can hold a grab, so the hold hands its grabs to a run
// that asks (over the run's link, see RunLink.h): it first gives the focus
// to the run's main window, so that a key in between goes to the run, then
// lets go. It takes them back at once when the run's windows go, when the
// run's link closes, and in any case every quarter second while nobody
// holds them. It does so twice over, on two connections, each with its
// own cover: a client that closes one (XKillClient of the topmost window,
// say) finds the other still covering, and taking the grabs, while the
// first is made anew. Between a run's grab and the hold's, a key or button that
// comes activates the hold's passive grab on the root window (any key or
// button, any modifiers), which the X server looks at before any window
// under it: it never reaches another client's window. A connection that
// breaks (XKillClient, say) is made anew at
// once, with a new cover.
//
// Plain xcb: no toolkit, and a broken connection is an answer, not an exit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "utils/FileDescriptor.h"

struct xcb_connection_t;

namespace LockScreen {

class LockHold {
public:
    static constexpr std::chrono::milliseconds kGrabCheck{250};
    // How long a run gets to take the grabs it asked for before the hold
    // takes them back.
    static constexpr std::chrono::milliseconds kHandOverGrace{2000};

    // Connects, covers and grabs; a display that cannot be reached now is
    // tried again while the hold serves.
    LockHold();
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
    // The connection closes: the X server removes the cover and the grabs.
    ~LockHold();

    // A link for the next run: the run's end, to be kept by the child only.
    Utils::FileDescriptor linkNextRun();

    // In a forked child: lets go of this process's connection and link
    // without a word to the X server, which would take them from the parent.
    void forgetInChild() noexcept;

    // Serves the X connection and the run's link until done() holds or the
    // time is up; done() is asked at least every 20 ms.
    void serve(std::chrono::milliseconds limit, const std::function<bool()>& done = {});

    // The run ended: its grabs are free now, and the cover is on top.
    void runEnded();

private:
    // One connection with its cover.
    struct Side {
        xcb_connection_t* connection = nullptr;
        std::uint32_t root = 0;
        std::uint32_t cover = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        bool restack = false;
    };

    void connect(Side& side);
    static void disconnect(Side& side) noexcept;
    static void makeCover(Side& side);
    static void fitCover(Side& side);
    void takeGrabs();
    static bool takeGrabs(Side& side);
    void handOver();
    void keepOnTop(Side& side);
    void readLink();
    void readEvents(Side& side);
    bool isRuns(std::uint32_t window) const noexcept;
    bool isCover(std::uint32_t window) const noexcept;
    bool handingOver() const noexcept;

    std::array<Side, 2> sides_;
    std::uint32_t idMask_ = 0;

    Utils::FileDescriptor link_;
    // The X client of the run, as the resource base of the ids it named.
    std::optional<std::uint32_t> runBase_;
    std::uint32_t runMainWindow_ = 0;
    std::optional<std::chrono::steady_clock::time_point> handedOverAt_;
    std::chrono::steady_clock::time_point nextGrabCheck_{};
};

} // namespace LockScreen
