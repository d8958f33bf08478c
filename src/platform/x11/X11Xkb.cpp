/*
 * Wraps xkbcommon so that each new context, keymap and state sits in an owning handle, null when
 * it could not be made. The path runs from a context to the core keyboard's keymap and from there
 * to a state, either read from the server or built with chosen locks. The key lookups work on the
 * keymap alone.
 */
#include "platform/x11/X11Xkb.h"

#include <QChar>
#include <cstring>

namespace lumetra::xkb {

Context newContext()
{
    return Context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

bool setUpExtension(xcb_connection_t *connection, uint8_t *eventBase)
{
    return xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                       XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, eventBase, nullptr) == 1;
}

Keymap readKeymap(xkb_context *context, xcb_connection_t *connection)
{
    // The device id is -1 when the lookup fails, so a failed lookup and a null context both end in
    // a null keymap.
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (!context || device < 0)
        return nullptr;
    return Keymap(xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

State readState(xkb_keymap *keymap, xcb_connection_t *connection)
{
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (!keymap || device < 0)
        return nullptr;
    return State(xkb_x11_state_new_from_device(keymap, connection, device));
}

State lockedState(xkb_keymap *keymap, xkb_mod_mask_t lockedModifiers, xkb_layout_index_t group)
{
    State state(xkb_state_new(keymap));
    // The mask arguments are depressed, latched and locked modifiers, then the groups in the same
    // order, so nothing counts as held.
    if (state)
        xkb_state_update_mask(state.get(), 0, 0, lockedModifiers, 0, 0, group);
    return state;
}

xkb_keycode_t keyOf(xkb_keymap *keymap, xkb_layout_index_t group, xkb_keysym_t keysym)
{
    // Goes upwards, so the lowest key code wins when several keys give the keysym.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        // Without this check the remainder below would divide by zero. With 2 layouts, group 3
        // reads layout 1.
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        if (layouts == 0)
            continue;
        // A key with fewer groups wraps the group around, as the server does.
        const xkb_layout_index_t layout = group % layouts;
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == keysym)
                return key;
        }
    }
    return XKB_KEYCODE_INVALID;
}

ModifierKeys modifierKeys(xkb_keymap *keymap, xkb_layout_index_t group)
{
    ModifierKeys keys;
    keys.shift = keyOf(keymap, group, XKB_KEY_Shift_L);
    if (keys.shift == XKB_KEYCODE_INVALID)
        keys.shift = keyOf(keymap, group, XKB_KEY_Shift_R);
    keys.level3 = keyOf(keymap, group, XKB_KEY_ISO_Level3_Shift);
    return keys;
}

bool isDeadKeysym(xkb_keysym_t keysym)
{
    char name[64];
    return xkb_keysym_get_name(keysym, name, sizeof name) > 0 && std::strncmp(name, "dead_", 5) == 0;
}

bool isControl(char32_t codePoint)
{
    return QChar::category(codePoint) == QChar::Other_Control;
}

bool isFormat(char32_t codePoint)
{
    return QChar::category(codePoint) == QChar::Other_Format;
}

} // namespace lumetra::xkb
