/*
 * Keeps the display covered and its input grabbed over X connections of its own, while runs at the
 * other end of a socket link come and go. Each side has one black cover window and tries for the
 * keyboard and pointer, so a side that is lost leaves the other's cover standing. serve() drives
 * it: it reconnects broken sides, takes free grabs, restacks covers, then waits and reads the link
 * and the X events. Many events only set a side's restack flag, which the next pass acts on.
 * linkNextRun() makes the link that readLink() and handOver() work on.
 */
#include "lock-screen/LockHold.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lock-screen/RunLink.h"

namespace LockScreen {

namespace {

using Clock = std::chrono::steady_clock;

// How often the hold looks at its connection when nothing else wakes it.
constexpr std::chrono::milliseconds kTick{20};

// xcb allocates replies and events with malloc(), so they go back through free(), not delete.
struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// A moment already past gives 0, so poll() returns at once; a negative number would make it wait
// without end.
int millisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

LockHold::LockHold()
{
    for (Side& side : sides_) {
        connect(side);
    }
}

LockHold::~LockHold()
{
    for (Side& side : sides_) {
        disconnect(side);
    }
}

void LockHold::connect(Side& side)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even when it fails, and that too must be given back with
    // xcb_disconnect(). The side stays empty and serve() tries it again on its next pass.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Screen numbers count from 0, so screen 1 is one step along. Running past the last screen
    // leaves rem at 0.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    side.connection = connection;
    side.root = screens.data->root;
    side.width = screens.data->width_in_pixels;
    side.height = screens.data->height_in_pixels;
    // The mask holds the id bits a client chooses itself; the rest is the base the server gave its
    // connection. With a mask of 0x1fffff, window 0x3400007 has the base 0x3400000, which is how
    // isRuns() knows the run's windows.
    idMask_ = setup->resource_id_mask;
    // Every top-level window's map and restack, and the root's own size.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Selected before the cover is made, so that a window mapped in the meantime is already
    // reported.
    xcb_change_window_attributes(connection, side.root, XCB_CW_EVENT_MASK, &rootEvents);
    makeCover(side);
    takeGrabs(side);
}

// Closing the connection makes the server destroy the cover and drop the side's grabs. The cover
// id is cleared with it, or isCover() would go on matching a window that is gone.
void LockHold::disconnect(Side& side) noexcept
{
    if (side.connection != nullptr) {
        xcb_disconnect(side.connection);
        side.connection = nullptr;
    }
    side.cover = 0;
}

void LockHold::forgetInChild() noexcept
{
    for (Side& side : sides_) {
        if (side.connection != nullptr) {
            // The parent's connection stays the parent's: no shutdown, only
            // our copy of the descriptor goes. Its memory goes with the child.
            ::close(xcb_get_file_descriptor(side.connection));
            side.connection = nullptr;
        }
    }
    // A copy of the supervisor's end left open in the child would keep the run from seeing the
    // link close when the supervisor ends.
    link_.reset();
}

// Used for a new connection and again when the cover was destroyed. The size comes from the side,
// which follows the root's changes; the setup data keeps the size from the time of connecting.
void LockHold::makeCover(Side& side)
{
    side.cover = xcb_generate_id(side.connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(side.connection)).data;
    // Pointer and key events that reach it stop here, never reaching a
    // window under it through the root.
    const std::uint32_t inputEvents = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION;
    // In the order of the mask bits, lowest first: background, override-redirect, event mask,
    // do-not-propagate mask. Override-redirect keeps a window manager from placing or framing the
    // cover.
    const std::uint32_t values[] = {screen->black_pixel, 1, inputEvents, inputEvents};
    // X refuses a window with a width or height of 0, hence at least 1 for each.
    xcb_create_window(side.connection, XCB_COPY_FROM_PARENT, side.cover, side.root, 0, 0,
                      std::max<std::uint16_t>(side.width, 1), std::max<std::uint16_t>(side.height, 1), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_DONT_PROPAGATE,
                      values);
    const std::uint32_t top = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(side.connection, side.cover, XCB_CONFIG_WINDOW_STACK_MODE, &top);
    xcb_map_window(side.connection, side.cover);
    xcb_flush(side.connection);
    side.restack = true;
}

void LockHold::fitCover(Side& side)
{
    const std::uint32_t size[] = {0, 0, side.width, side.height};
    xcb_configure_window(side.connection, side.cover,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         size);
    xcb_flush(side.connection);
}

// True when at least one of the two active grabs was granted. The passive grabs have no reply; a
// refusal arrives as an error among the events, where readEvents() drops it.
bool LockHold::takeGrabs(Side& side)
{
    if (side.connection == nullptr) {
        return false;
    }
    xcb_connection_t* connection = side.connection;
    // Refused while the other side, or a client that grabbed a key or
    // button of the root window first, has them; the active grabs hold
    // all the same.
    xcb_grab_key(connection, 0, side.root, XCB_MOD_MASK_ANY, XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_button(connection, 0, side.root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY,
                    XCB_MOD_MASK_ANY);
    // Both requests are made before the first reply is waited for, so the two grabs share one
    // round trip.
    const xcb_grab_keyboard_cookie_t keyboard =
        xcb_grab_keyboard(connection, 0, side.root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const xcb_grab_pointer_cookie_t pointer =
        xcb_grab_pointer(connection, 0, side.root,
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    const ReplyPtr<xcb_grab_keyboard_reply_t> keyboardReply(xcb_grab_keyboard_reply(connection, keyboard, nullptr));
    const ReplyPtr<xcb_grab_pointer_reply_t> pointerReply(xcb_grab_pointer_reply(connection, pointer, nullptr));
    // A refused grab also brings a reply, so the status decides; a null reply, as from a lost
    // connection, counts as not taken.
    return (keyboardReply && keyboardReply->status == XCB_GRAB_STATUS_SUCCESS) ||
           (pointerReply && pointerReply->status == XCB_GRAB_STATUS_SUCCESS);
}

void LockHold::takeGrabs()
{
    bool taken = false;
    for (Side& side : sides_) {
        // The call stands before the "or" so that each side tries; the other way round, the first
        // success would skip the rest.
        taken = takeGrabs(side) || taken;
    }
    if (taken) {
        // Ours again: the run that had them has none.
        handedOverAt_.reset();
    }
}

// Lets the run have the input it asked for. The release is complete on the server before the
// message goes out, so the run's grabs cannot be refused because of ours. handedOverAt_ then holds
// serve() back from taking them again during the grace.
void LockHold::handOver()
{
    for (Side& side : sides_) {
        if (side.connection == nullptr) {
            continue;
        }
        // The focus first: a key between our release and the run's grab
        // goes to the run's window, if not to our passive grab.
        if (runMainWindow_ != 0) {
            xcb_set_input_focus(side.connection, XCB_INPUT_FOCUS_PARENT, runMainWindow_, XCB_CURRENT_TIME);
        }
        xcb_ungrab_keyboard(side.connection, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(side.connection, XCB_CURRENT_TIME);
        // Done on the server before the run hears of it.
        std::free(xcb_get_input_focus_reply(side.connection, xcb_get_input_focus(side.connection), nullptr));
    }
    handedOverAt_ = Clock::now();
    // MSG_NOSIGNAL makes a closed link an error instead of a SIGPIPE. Only an interrupted send is
    // repeated; after another failure the grace simply runs out.
    while (::send(link_.get(), &kLinkReleased, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

// The run's base is forgotten before keepOnTop(), so windows it left behind count as foreign and
// the covers go over them at once.
void LockHold::runEnded()
{
    takeGrabs();
    runBase_.reset();
    runMainWindow_ = 0;
    for (Side& side : sides_) {
        side.restack = true;
        keepOnTop(side);
    }
}

// Also forgets the last run's windows and grace, so that nothing of it is taken for the new run's.
// The caller gets the end meant for the run.
Utils::FileDescriptor LockHold::linkNextRun()
{
    LinkEnds ends = makeLink();
    link_ = std::move(ends.supervisor);
    runBase_.reset();
    runMainWindow_ = 0;
    handedOverAt_.reset();
    return std::move(ends.run);
}

// Limits the wait for a run that asked but does not grab: once kHandOverGrace has passed, serve()
// may take the grabs back. False when nothing was handed over.
bool LockHold::handingOver() const noexcept
{
    return handedOverAt_ && Clock::now() - *handedOverAt_ < kHandOverGrace;
}

// Matches each window of the run's connection, not just the main one. Until the run has named a
// window there is no base, and its windows count as foreign.
bool LockHold::isRuns(std::uint32_t window) const noexcept
{
    return runBase_ && (window & ~idMask_) == *runBase_;
}

bool LockHold::isCover(std::uint32_t window) const noexcept
{
    return std::any_of(sides_.begin(), sides_.end(),
                       [window](const Side& side) { return side.cover != 0 && side.cover == window; });
}

// Raises the cover just over the highest foreign window instead of to the very top, where it would
// hide the run's windows as well.
void LockHold::keepOnTop(Side& side)
{
    // Cleared before the early returns, so a side that cannot be restacked is not tried on each
    // pass; a later event sets it again.
    side.restack = false;
    if (side.connection == nullptr || side.cover == 0) {
        return;
    }
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(side.connection, xcb_query_tree(side.connection, side.root), nullptr));
    if (!tree) {
        return;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Bottom to top: the highest window above the cover that is neither
    // ours nor the run's is the one to go over; the run's stay above.
    int coverAt = -1;
    xcb_window_t over = XCB_NONE;
    // With the cover, a run's window, a foreign one and another of the run's from bottom to top,
    // the foreign one ends up in over. The cover then moves right above it, below the run's upper
    // window.
    for (int index = 0; index < count; ++index) {
        if (children[index] == side.cover) {
            coverAt = index;
        } else if (coverAt >= 0 && !isRuns(children[index]) && !isCover(children[index])) {
            over = children[index];
        }
    }
    if (coverAt < 0 || over == XCB_NONE) {
        return;
    }
    const std::uint32_t values[] = {over, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(side.connection, side.cover, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(side.connection);
}

// Takes whatever is waiting on the link without blocking, until there is no more or the other end
// has closed.
void LockHold::readLink()
{
    char packet[8];
    for (;;) {
        const ssize_t got = ::recv(link_.get(), packet, sizeof packet, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Dropped before runEnded(), so that serve() stops watching the closed link, which
            // would otherwise wake poll() each time.
            link_.reset();
            runEnded();
            return;
        }
        if (got < 0) {
            return;
        }
        // The tag and a four-byte id, 5 bytes in all; a window message of another length is
        // ignored. The id is copied out because it does not start on an aligned address.
        if (packet[0] == kLinkWindow && got == 1 + static_cast<ssize_t>(sizeof(std::uint32_t))) {
            std::uint32_t window = 0;
            std::memcpy(&window, packet + 1, sizeof window);
            runMainWindow_ = window;
            runBase_ = window & ~idMask_;
            // Windows that counted as foreign may now be the run's, so the stacking is judged
            // anew.
            for (Side& side : sides_) {
                side.restack = true;
            }
        } else if (packet[0] == kLinkGrabAsked) {
            handOver();
        }
    }
}

void LockHold::readEvents(Side& side)
{
    while (xcb_generic_event_t* raw = xcb_poll_for_event(side.connection)) {
        const std::unique_ptr<xcb_generic_event_t, FreeReply> event(raw);
        // The top bit marks an event sent by a client through SendEvent; without it both kinds
        // reach the same case.
        switch (event->response_type & ~0x80) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(raw);
            if (configure->window == side.root) {
                // The screen area changed: the cover takes all of it.
                side.width = configure->width;
                side.height = configure->height;
                fitCover(side);
            } else if (configure->window == side.cover) {
                // Only a place or size that differs is put right. The event caused by fitCover()
                // itself matches, so it does not lead to another request.
                if (configure->x != 0 || configure->y != 0 || configure->width != side.width ||
                    configure->height != side.height) {
                    fitCover(side);
                }
            } else if (!isRuns(configure->window)) {
                side.restack = true;
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(raw);
            // An earlier reason to restack is kept, even when this window gives none.
            side.restack = side.restack || (map->window != side.cover && !isRuns(map->window));
            break;
        }
        case XCB_CIRCULATE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            side.restack = true;
            break;
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(raw);
            if (unmap->window == side.cover) {
                // The window still exists, so mapping it again is enough; a destroyed one has to
                // be made anew.
                xcb_map_window(side.connection, side.cover);
                xcb_flush(side.connection);
                side.restack = true;
            } else if (isCover(unmap->window) || (unmap->window == runMainWindow_ && !handingOver())) {
                // Its grabs may have gone with it; free grabs are ours.
                takeGrabs();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(raw);
            if (destroyed->window == side.cover) {
                makeCover(side);
            } else if (destroyed->window == runMainWindow_) {
                // Killed (its link closes next), or remade (the run names the
                // new one when it asks for the grabs): free grabs are ours.
                runMainWindow_ = 0;
                // With the main window at 0, handOver() leaves the focus alone until the run names
                // another. Unlike the cases below, this one does not wait for the grace to end.
                takeGrabs();
            } else if (isCover(destroyed->window) || (isRuns(destroyed->window) && !handingOver())) {
                // The other side's connection closed, or one of the run's
                // windows went (a run starting makes and drops some: not
                // while it takes the grabs over).
                takeGrabs();
            }
            break;
        }
        default:
            break;
        }
    }
}

// Returns once the limit has passed or done() is true; done may be empty. The deadline is looked
// at after the upkeep, so a limit of 0 still reconnects, grabs and restacks once, but reads
// neither the link nor the events.
void LockHold::serve(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (done && done()) {
            return;
        }
        const auto now = Clock::now();
        for (Side& side : sides_) {
            // disconnect() comes first: it frees a broken connection and clears the old cover id.
            // A successful connect() makes the cover and tries the grabs again.
            if (side.connection == nullptr || xcb_connection_has_error(side.connection) != 0) {
                disconnect(side);
                connect(side);
            }
        }
        // During the grace nextGrabCheck_ is not moved on, so a check that fell due meanwhile is
        // made on the first pass after it.
        if (now >= nextGrabCheck_ && !handingOver()) {
            // Whatever nobody holds is ours; a run that holds its own keeps them.
            takeGrabs();
            nextGrabCheck_ = now + kGrabCheck;
        }
        // Follows the reconnecting, so a cover made in this pass is also put in its place before
        // the wait.
        for (Side& side : sides_) {
            if (side.restack) {
                keepOnTop(side);
            }
        }
        if (now >= deadline) {
            return;
        }
        // poll() skips entries with a negative descriptor, so the places stay fixed: 0 for the
        // link, index + 1 for a side, connected or not.
        std::array<pollfd, 3> watched{};
        watched[0] = {link_ ? link_.get() : -1, POLLIN, 0};
        for (std::size_t index = 0; index < sides_.size(); ++index) {
            const Side& side = sides_[index];
            watched[index + 1] = {side.connection != nullptr ? xcb_get_file_descriptor(side.connection) : -1, POLLIN,
                                  0};
        }
        // With 500 ms left it waits 20, with 5 ms left it waits 5, so done() and the connections
        // are looked at regularly even when nothing arrives.
        const int wait = std::min(millisecondsUntil(deadline), static_cast<int>(kTick.count()));
        // A poll() that fails outright returns at once; the pause keeps the loop from spinning. An
        // interrupted one needs none.
        if (::poll(watched.data(), watched.size(), wait) < 0 && errno != EINTR) {
            ::usleep(static_cast<useconds_t>(kTick.count()) * 1000);
        }
        // The link first: a run names its window before it maps any.
        if (link_ && watched[0].revents != 0) {
            readLink();
        }
        // Read whatever poll() reported: waiting for a reply in takeGrabs() or keepOnTop() can
        // move events into xcb's own queue, where poll() does not see them.
        for (Side& side : sides_) {
            if (side.connection != nullptr) {
                readEvents(side);
            }
        }
    }
}

} // namespace LockScreen
