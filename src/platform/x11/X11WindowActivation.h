#pragma once
// Asks the window manager to activate (raise and focus) a top-level window through a
// _NET_ACTIVE_WINDOW request with a timestamp, so that its focus-stealing prevention lets the
// window through. With the X time of the person's own input event (a hot-key press) the request is
// an application's (source 1), judged against the window manager's record of user activity. Without
// one (a tray click or a second launch: the person acted through another program, and Qt gives
// tray clicks no time) it carries the current server time as a pager's request (source 2), which
// window managers take as the person's own action. Without a window manager nobody answers such a
// request: `focus` then sets the input focus directly.
//
// Threading: either owns an xcb connection of its own (one thread at a time, the GUI thread), or
// works on a connection that belongs to the calling thread. It keeps a helper window of its own.
// Each call costs at most one round trip to the X server, waiting at most a second.
#include "platform/x11/X11Connection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class X11WindowActivator {
public:
    // _NET_ACTIVE_WINDOW source indications.
    static constexpr uint32_t sourceApplication = 1;
    static constexpr uint32_t sourcePager = 2;

    // Events that a wait for the server's time reads and that are not its own; the receiver owns
    // the event.
    using OtherEvent = std::function<void(xcb_generic_event_t *event)>;

    // Opens a connection of its own.
    X11WindowActivator();
    // Works on `connection`, which must outlive the activator; events read while waiting for the
    // server's time that are not the activator's go to `otherEvent`.
    X11WindowActivator(X11Connection &connection, OtherEvent otherEvent);
    ~X11WindowActivator();
    X11WindowActivator(const X11WindowActivator &) = delete;
    X11WindowActivator &operator=(const X11WindowActivator &) = delete;

    // False without an X display.
    bool isValid() const { return m_x.isValid(); }

    // The server's current time: a zero-length append to a property of our helper window, read
    // back from the PropertyNotify it causes. 0 when the server did not answer in time.
    xcb_timestamp_t serverTime();

    // Sends the activation request for `window` (a top-level window id, mapped by its owner) to
    // the root window. `userTime` is the X time of the input event that asked for it; without it
    // the current server time is sent. False when there is no display or no time could be had.
    bool activate(xcb_window_t window, std::optional<xcb_timestamp_t> userTime = std::nullopt);

    // Without a window manager: gives the (viewable) window the input focus, with the time of the
    // input event or the current server time; should the window go, the focus follows the pointer
    // again. False when there is no display or no time could be had.
    bool focus(xcb_window_t window, std::optional<xcb_timestamp_t> userTime = std::nullopt);

    // Whether an EWMH window manager runs: the root window's _NET_SUPPORTING_WM_CHECK names a
    // window that names itself the same way.
    bool windowManagerRuns();

private:
    void setUp();

    std::unique_ptr<X11Connection> m_ownConnection;
    X11Connection &m_x;
    OtherEvent m_otherEvent;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_timeProperty = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_supportingCheck = XCB_ATOM_NONE;
};

} // namespace lumetra
