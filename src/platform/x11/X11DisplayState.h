#pragma once
// Two facts about the X display that windows of ours follow: whether a compositing manager runs on
// the default screen (someone owns the selection _NET_WM_CM_S<screen>), and whether the pointer's
// first button is held down (read from the server, so it is true also while another client, such
// as the window manager resizing one of our windows, holds the pointer).
//
// Threading: owns an xcb connection of its own; one thread at a time (the GUI thread). Each query is
// one round trip.
#include "platform/x11/X11Connection.h"

#include <optional>

namespace lumetra {

class X11DisplayState {
public:
    X11DisplayState();
    X11DisplayState(const X11DisplayState &) = delete;
    X11DisplayState &operator=(const X11DisplayState &) = delete;

    // False without an X display.
    bool isValid() const { return m_x.isValid(); }

    // False without a display or when nobody owns the compositing manager's selection.
    bool compositingManagerRuns();
    // None without a display or an answer.
    std::optional<bool> primaryButtonDown();

private:
    X11Connection m_x;
    xcb_atom_t m_compositingSelection = XCB_ATOM_NONE;
};

} // namespace lumetra
