#pragma once
// Typing on the X server through XTest, as a user would: keys found by XKB name or keysym in the
// server's keymap, held modifiers, the lock keys, and a focused window of our own that records the
// key presses it gets. One connection of its own; GUI thread of the test only.
#include "platform/x11/X11Connection.h"

#include <QList>
#include <QSet>
#include <xkbcommon/xkbcommon.h>

namespace lumetra::test {

class X11Keyboard {
public:
    X11Keyboard();
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard &) = delete;
    X11Keyboard &operator=(const X11Keyboard &) = delete;

    bool isValid() const { return m_keymap != nullptr; }
    X11Connection &connection() { return m_connection; }

    // The keycode of an XKB key name ("AB04") or of the first key that types a keysym; 0 if none.
    xcb_keycode_t keycode(const char *keyName) const;
    xcb_keycode_t keycodeOf(xkb_keysym_t keysym) const;
    // The real modifier bit the modifier mapping gives a keysym's key (Super_L → Mod4); 0 if none.
    uint16_t modifierBit(xkb_keysym_t keysym);

    void press(xcb_keycode_t keycode);
    void release(xcb_keycode_t keycode);
    // Presses the modifier keys in order, then the key, and lets go in reverse order.
    void tap(const QList<xcb_keycode_t> &modifiers, xcb_keycode_t key);
    void pressChord(const QList<xcb_keycode_t> &modifiers, xcb_keycode_t key);
    void releaseChord(const QList<xcb_keycode_t> &modifiers, xcb_keycode_t key);

    // Types printable ASCII key by key (Shift where the keymap needs it); false when a character has
    // no key.
    bool type(const QByteArray &ascii);

    // The locked modifiers now (Lock, and the NumLock bit).
    uint16_t lockedModifiers();

    // A mapped window that has the input focus and records the key presses it receives.
    void createFocusWindow();
    // Whether the focus window got a press of the key since `forgetPresses` (one round trip first,
    // so that every event the server sent before is in).
    bool focusWindowGotPress(xcb_keycode_t keycode);
    void forgetPresses();

private:
    X11Connection m_connection;
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    QSet<xcb_keycode_t> m_pressed;
};

} // namespace lumetra::test
