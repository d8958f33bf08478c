/*
 * Searches the server's keyboard mapping, fakes key events and exchanges _NET_ACTIVE_WINDOW with
 * the window manager. The keycodes that keycodeOf finds are what pressKeys takes. The sending
 * functions flush but wait for no reply, so their effects may come after they return.
 */
#include "support/XTestKeys.h"

#include <cstdlib>
#include <xcb/xtest.h>

namespace lumetra::bench {

xcb_keycode_t keycodeOf(X11Connection &x, xcb_keysym_t keysym)
{
    xcb_connection_t *c = x.get();
    const xcb_setup_t *setup = xcb_get_setup(c);
    // Both ends count: keycodes 8 to 255 make 248, which still fits the uint8_t of the request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping)
        return 0;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t found = 0;
    // The inner break leaves only one keycode's row, so `found` must end this loop too; 0 can mean
    // a miss because X keycodes start at 8.
    for (int code = 0; code < count && !found; ++code) {
        for (int column = 0; column < mapping->keysyms_per_keycode; ++column) {
            if (keysyms[code * mapping->keysyms_per_keycode + column] == keysym) {
                found = xcb_keycode_t(setup->min_keycode + code);
                break;
            }
        }
    }
    // The keysyms lie inside the reply, so it is freed only after the search.
    std::free(mapping);
    return found;
}

void pressKeys(X11Connection &x, const std::vector<xcb_keycode_t> &keys)
{
    for (const xcb_keycode_t key : keys)
        xcb_test_fake_input(x.get(), XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        xcb_test_fake_input(x.get(), XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x.get());
}

xcb_window_t activeWindow(X11Connection &x)
{
    const std::optional<X11Property> active = x.readProperty(x.root(), x.atom("_NET_ACTIVE_WINDOW"), false, 4);
    // The read below needs exactly one 32-bit window id.
    if (!active || active->data.size() != 4)
        return XCB_WINDOW_NONE;
    return *reinterpret_cast<const xcb_window_t *>(active->data.constData());
}

void activate(X11Connection &x, xcb_window_t window)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // A window manager selects substructure redirection on the root window, so this mask brings
    // the message to it.
    xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(x.get());
}

} // namespace lumetra::bench
