/*
 * Sends XTest key events to the X server and reads back what they did. The constructor fetches the
 * server's keymap over the object's own connection; the lookups turn key names, keysyms and
 * characters into keycodes through it, and `press` and `release` send those, with the chord
 * methods and `type` built on the two. Presses come back through a focus window and gather in
 * `m_pressed`. Check `isValid` before a lookup, because lookups use the keymap without testing it,
 * and call `createFocusWindow` before asking which presses arrived.
 */
#include "support/X11Keyboard.h"

#include "platform/x11/XcbXkb.h"
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QTest>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace lumetra::test {

X11Keyboard::X11Keyboard()
{
    xcb_connection_t *c = m_connection.get();
    // Returning here leaves the keymap null, which is how `isValid` tells that there is no usable
    // connection or no XKB.
    if (!m_connection.isValid() ||
        !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return;
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    m_keymap = xkb_x11_keymap_new_from_device(m_context, c, xkb_x11_get_core_keyboard_device_id(c),
                                              XKB_KEYMAP_COMPILE_NO_FLAGS);
}

X11Keyboard::~X11Keyboard()
{
    // Members are destroyed after this body, so the connection is still open when the window goes.
    if (m_window != XCB_WINDOW_NONE)
        m_connection.destroyWindow(m_window);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

xcb_keycode_t X11Keyboard::keycode(const char *keyName) const
{
    const xkb_keycode_t keycode = xkb_keymap_key_by_name(m_keymap, keyName);
    // XKB_KEYCODE_INVALID is 0xffffffff and would shrink to 255 in the 8-bit X type, a number a
    // real key can have. X keycodes start at 8, which leaves 0 free to mean "none".
    return keycode == XKB_KEYCODE_INVALID ? 0 : xcb_keycode_t(keycode);
}

// Searches the first layout's unshifted level only, from the lowest keycode up: on a US layout
// XKB_KEY_a is found, while XKB_KEY_A gives 0.
xcb_keycode_t X11Keyboard::keycodeOf(xkb_keysym_t keysym) const
{
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= xkb_keymap_max_keycode(m_keymap);
         ++keycode) {
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == keysym)
                return xcb_keycode_t(keycode);
        }
    }
    return 0;
}

bool X11Keyboard::type(const QByteArray &ascii)
{
    const xcb_keycode_t shift = keycodeOf(XKB_KEY_Shift_L);
    for (const char character : ascii) {
        // Printable ASCII characters have keysyms equal to their codes ('a' is 0x61). The cast
        // through unsigned char keeps a byte above 0x7f from being sign-extended.
        const auto keysym = xkb_keysym_t(static_cast<unsigned char>(character));
        xcb_keycode_t found = 0;
        bool shifted = false;
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap);
             !found && keycode <= xkb_keymap_max_keycode(m_keymap); ++keycode) {
            // Level 0 is the plain key, level 1 the one with Shift. For 'A' on a US layout, level
            // 0 of the key holds 0x61 and level 1 holds 0x41, so the key is found with `shifted`
            // set.
            for (xkb_level_index_t level = 0; !found && level < 2; ++level) {
                const xkb_keysym_t *syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, 0, level, &syms);
                for (int i = 0; i < count; ++i) {
                    if (syms[i] == keysym) {
                        found = xcb_keycode_t(keycode);
                        shifted = level == 1;
                    }
                }
            }
        }
        // A keymap without Shift_L fails only at the first character that needs it. Characters
        // before the failing one have already been typed.
        if (!found || (shifted && !shift))
            return false;
        tap(shifted ? QList<xcb_keycode_t>{shift} : QList<xcb_keycode_t>{}, found);
    }
    // Once the reply is here, the server has handled the key events sent above.
    m_connection.roundTrip();
    return true;
}

uint16_t X11Keyboard::modifierBit(xkb_keysym_t keysym)
{
    xcb_connection_t *c = m_connection.get();
    const xcb_keycode_t wanted = keycodeOf(keysym);
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    // Unused slots of the mapping hold keycode 0, so a keysym without a key would match one of
    // them and yield a false bit.
    if (!mapping || !wanted)
        return 0;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    for (int i = 0; i < 8 * mapping->keycodes_per_modifier; ++i) {
        // The mapping is eight rows of equal length, Shift first. With 4 keycodes per row, index
        // 25 is in row 6, which is Mod4: 1 << 6 = 0x40.
        if (keycodes[i] == wanted)
            return uint16_t(1u << (i / mapping->keycodes_per_modifier));
    }
    return 0;
}

void X11Keyboard::press(xcb_keycode_t keycode)
{
    xcb_test_fake_input(m_connection.get(), XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // xcb buffers requests; without the flush the key event could wait until some later call.
    xcb_flush(m_connection.get());
}

void X11Keyboard::release(xcb_keycode_t keycode)
{
    xcb_test_fake_input(m_connection.get(), XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(m_connection.get());
}

void X11Keyboard::pressChord(const QList<xcb_keycode_t> &modifiers, xcb_keycode_t key)
{
    for (const xcb_keycode_t modifier : modifiers)
        press(modifier);
    press(key);
}

void X11Keyboard::releaseChord(const QList<xcb_keycode_t> &modifiers, xcb_keycode_t key)
{
    // The key goes up before its modifiers, so that its release still carries them in its state.
    release(key);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        release(*it);
}

void X11Keyboard::tap(const QList<xcb_keycode_t> &modifiers, xcb_keycode_t key)
{
    pressChord(modifiers, key);
    releaseChord(modifiers, key);
}

uint16_t X11Keyboard::lockedModifiers()
{
    xcb_connection_t *c = m_connection.get();
    XcbReply<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    // A failed request also gives 0, the same as no lock being on.
    return state ? state->lockedMods : 0;
}

void X11Keyboard::createFocusWindow()
{
    xcb_connection_t *c = m_connection.get();
    m_window = xcb_generate_id(c);
    const uint32_t values[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), 0, 0, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, m_window);
    m_connection.roundTrip();
    // A window manager may map the window later than asked, and setting the focus to a window that
    // is not viewable is an X error. On a timeout the macro fails the test and leaves this method
    // before the focus is set.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr));
            return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        }(),
        5000);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    m_connection.roundTrip();
    forgetPresses();
}

bool X11Keyboard::focusWindowGotPress(xcb_keycode_t keycode)
{
    m_connection.roundTrip();
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection.get())) {
        // The top bit marks events sent by another client; masking it off leaves the event type.
        // Events of other types, such as the window's structure notifications, are dropped.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            m_pressed.insert(reinterpret_cast<xcb_key_press_event_t *>(event)->detail);
        free(event);
    }
    // Presses of other keys read on the way stay in the set, so several keys can be asked about in
    // any order.
    return m_pressed.contains(keycode);
}

void X11Keyboard::forgetPresses()
{
    // Called for its draining of the queue, not its answer: a press still queued would otherwise
    // turn up after the set is cleared.
    focusWindowGotPress(0);
    m_pressed.clear();
}

} // namespace lumetra::test
