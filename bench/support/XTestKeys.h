#pragma once
// Key presses through XTest, for the benchmarks that drive the real executable as a user would.
#include "platform/x11/X11Connection.h"

#include <vector>
#include <xcb/xproto.h>

namespace lumetra::bench {

// The first keycode that types `keysym`; 0 when the keymap has none.
xcb_keycode_t keycodeOf(X11Connection &x, xcb_keysym_t keysym);

// A chord: every key goes down in order, then up in the reverse order (Super+Shift+V, say).
void pressKeys(X11Connection &x, const std::vector<xcb_keycode_t> &keys);

} // namespace lumetra::bench
