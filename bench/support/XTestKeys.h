#pragma once
// Key presses through XTest and window activation, for the benchmarks that drive the real executable
// as a user would.
#include "platform/x11/X11Connection.h"

#include <vector>
#include <xcb/xproto.h>

namespace lumetra::bench {

// The first keycode that types `keysym`; 0 when the keymap has none.
xcb_keycode_t keycodeOf(X11Connection &x, xcb_keysym_t keysym);

// A chord: every key goes down in order, then up in the reverse order (Super+Shift+V, say).
void pressKeys(X11Connection &x, const std::vector<xcb_keycode_t> &keys);

// The window the window manager names active; none when it names none.
xcb_window_t activeWindow(X11Connection &x);

// Asks the window manager to activate `window` as a pager would.
void activate(X11Connection &x, xcb_window_t window);

} // namespace lumetra::bench
