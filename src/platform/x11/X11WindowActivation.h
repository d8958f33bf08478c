#pragma once
// Asks the window manager to activate (raise and focus) a top-level window of ours through a
// _NET_ACTIVE_WINDOW request with a timestamp, so that its focus-stealing prevention lets the
// window through. With the X time of the person's own input event (a hot-key press) the request is
// an application's (source 1), judged against the window manager's record of user activity. Without
// one (a tray click or a second launch: the person acted through another program, and Qt gives
// tray clicks no time) it carries the current server time as a pager's request (source 2), which
// window managers take as the person's own action.
//
// Threading: owns an xcb connection and a helper window of its own; one thread at a time (the GUI
// thread). Each call costs one round trip to the X server, waiting at most a second.
#include "platform/x11/X11Connection.h"

#include <cstdint>
#include <optional>

namespace lumetra {

class X11WindowActivator {
public:
    // _NET_ACTIVE_WINDOW source indications.
    static constexpr uint32_t sourceApplication = 1;
    static constexpr uint32_t sourcePager = 2;

    X11WindowActivator();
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

private:
    X11Connection m_x;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_timeProperty = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
};

} // namespace lumetra
