#pragma once
// Small helpers over xkbcommon for the X11 typing layer: owning handles, the X server's keymap and
// keyboard state read through the keyboard extension, and what a key produces in a given state.
// Used on the thread that owns the connection.
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace lumetra::xkb {

struct ContextUnref {
    void operator()(xkb_context *context) const noexcept { xkb_context_unref(context); }
};
struct KeymapUnref {
    void operator()(xkb_keymap *keymap) const noexcept { xkb_keymap_unref(keymap); }
};
struct StateUnref {
    void operator()(xkb_state *state) const noexcept { xkb_state_unref(state); }
};
using Context = std::unique_ptr<xkb_context, ContextUnref>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapUnref>;
using State = std::unique_ptr<xkb_state, StateUnref>;

Context newContext();
// Sets up the keyboard extension on the connection; false when the server has none. The first event
// code of the extension goes to `eventBase` when given.
bool setUpExtension(xcb_connection_t *connection, uint8_t *eventBase = nullptr);
// The keymap of the core keyboard as the server holds it now; null when it cannot be read.
Keymap readKeymap(xkb_context *context, xcb_connection_t *connection);
// The core keyboard's state now (modifiers and group); null when it cannot be read.
State readState(xkb_keymap *keymap, xcb_connection_t *connection);

// A state of `keymap` with the given locked modifiers and group and no key down.
State lockedState(xkb_keymap *keymap, xkb_mod_mask_t lockedModifiers, xkb_layout_index_t group);
// The key whose first level in `group` gives `keysym`; XKB_KEYCODE_INVALID when none does.
xkb_keycode_t keyOf(xkb_keymap *keymap, xkb_layout_index_t group, xkb_keysym_t keysym);
// The keys that act as Shift and as the third-level shift (AltGr) in `group`; invalid when missing.
struct ModifierKeys {
    xkb_keycode_t shift = XKB_KEYCODE_INVALID;
    xkb_keycode_t level3 = XKB_KEYCODE_INVALID;
};
ModifierKeys modifierKeys(xkb_keymap *keymap, xkb_layout_index_t group);

// Whether a keysym starts a dead-key sequence (dead_acute and its kin).
bool isDeadKeysym(xkb_keysym_t keysym);
// Control (Cc) and format (Cf) characters.
bool isControl(char32_t codePoint);
bool isFormat(char32_t codePoint);

} // namespace lumetra::xkb
