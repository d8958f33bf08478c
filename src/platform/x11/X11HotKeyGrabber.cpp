#include "platform/x11/X11HotKeyGrabber.h"

#include "platform/support/LogCategories.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyNames.h"
#include "platform/x11/X11ListenerThread.h"
#include "platform/x11/XcbXkb.h"

#include <QHash>
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace lumetra {

namespace {
using GrabState = HotKeyGrabber::GrabState;
using x11keys::keyNames;

// One grab on the X server: a keycode and real modifiers, grabbed also with CapsLock and with the
// NumLock modifier it was made with.
struct XGrab {
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0;
    uint16_t numLock = 0;

    bool operator==(const XGrab &) const = default;

    QList<uint16_t> variants() const
    {
        QList<uint16_t> list{modifiers, uint16_t(modifiers | XCB_MOD_MASK_LOCK)};
        if (numLock)
            list << uint16_t(modifiers | numLock) << uint16_t(modifiers | numLock | XCB_MOD_MASK_LOCK);
        return list;
    }
};
} // namespace

// The listening thread: its connection, the keymap it translates with, the grabs it holds and its
// command queue. Everything below `m_thread` belongs to the thread.
class X11HotKeyGrabber::Listener {
public:
    explicit Listener(X11HotKeyGrabber &owner) : m_owner(owner)
    {
        if (!m_connection.isValid() || !m_thread.isValid())
            return;
        m_valid = true;
        m_thread.start([this] {
            setUp();
            run();
        });
    }

    ~Listener()
    {
        m_thread.stop();
        if (m_keymap)
            xkb_keymap_unref(m_keymap);
        if (m_context)
            xkb_context_unref(m_context);
    }

    bool valid() const { return m_valid; }

    void post(std::function<void()> command) { m_thread.post(std::move(command)); }

    // Grabs the combination's keys and lets them go again, unless a held combination already has
    // them; reports whether it could be held.
    void test(HotKeyCombination combination)
    {
        const std::optional<XGrab> translated = translate(combination);
        GrabState state = GrabState::unavailable;
        if (translated) {
            const bool holding = std::any_of(m_grabs.cbegin(), m_grabs.cend(), [&](const Held &held) {
                return held.state == GrabState::held && held.grab == translated;
            });
            state = holding ? GrabState::held : grab(*translated);
            if (!holding && state == GrabState::held)
                ungrab(*translated);
        }
        xcb_flush(m_connection.get());
        X11HotKeyGrabber *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, combination, state] { Q_EMIT owner->grabTested(combination, state); }, Qt::QueuedConnection);
    }

    // What the GUI thread translates key events with: a copy made whenever the keymap is read.
    struct KeyTable {
        QHash<xcb_keycode_t, qint64> keyCodes;
        uint16_t superMask = 0;
        uint16_t altMask = 0;
    };
    std::optional<HotKeyCombination> combinationOfKey(quint32 keycode, quint32 state) const
    {
        std::lock_guard lock(m_keyTableMutex);
        const auto keyCode = m_keyTable.keyCodes.constFind(xcb_keycode_t(keycode));
        if (keycode > 255 || keyCode == m_keyTable.keyCodes.constEnd())
            return std::nullopt;
        qint64 modifiers = 0;
        const std::pair<uint16_t, qint64> bits[] = {
            {m_keyTable.superMask, HotKeyCombination::command},
            {XCB_MOD_MASK_SHIFT, HotKeyCombination::shift},
            {m_keyTable.altMask, HotKeyCombination::option},
            {XCB_MOD_MASK_CONTROL, HotKeyCombination::control},
        };
        for (const auto &[bit, flag] : bits) {
            if (bit && (state & bit))
                modifiers |= flag;
        }
        return HotKeyCombination::make(*keyCode, modifiers);
    }

    // Holds exactly the wanted combinations.
    void apply(const QSet<HotKeyCombination> &wanted)
    {
        const QList<HotKeyCombination> held = m_grabs.keys();
        for (const HotKeyCombination &combination : held) {
            if (!wanted.contains(combination)) {
                release(combination);
                report(combination, GrabState::released);
            }
        }
        for (const HotKeyCombination &combination : wanted) {
            if (!m_grabs.contains(combination))
                report(combination, acquire(combination));
        }
        xcb_flush(m_connection.get());
    }

private:
    struct Held {
        std::optional<XGrab> grab; // none when the keymap has no such key or modifier
        GrabState state = GrabState::unavailable;
    };

    // Runs first on the thread: the keyboard extension, its keymap events, detectable auto-repeat
    // and the keymap. Without the extension no key can be translated: everything is unavailable.
    void setUp()
    {
        xcb_connection_t *c = m_connection.get();
        if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &m_xkbEventBase,
                                         nullptr)) {
            qCWarning(appLog(), "Global shortcuts are off: the X server has no keyboard extension.");
            return;
        }
        m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!m_context)
            return;
        // Keymap changes: a new keyboard, or a changed map (keys, modifiers).
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                  XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                  XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                                  XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        const xcb_xkb_select_events_details_t details{};
        xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY,
                                  mapParts, mapParts, &details);
        // A held key then repeats as presses without releases: one key-down, one key-up at the end.
        const uint32_t repeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, repeat, repeat, 0, 0, 0), nullptr));
        if (!flags || !(flags->value & repeat))
            qCWarning(appLog(), "The X server does not mark repeated keys: a held global shortcut repeats.");
        m_hasXkb = true;
        loadKeymap();
    }

    void run()
    {
        xcb_connection_t *c = m_connection.get();
        while (!m_thread.stopRequested()) {
            bool woken = false;
            xcb_generic_event_t *event =
                m_connection.waitForEvent(X11Clock::now() + std::chrono::seconds(60), m_thread.wakeFd(), &woken);
            if (event) {
                handle(event);
                free(event);
                while ((event = xcb_poll_for_queued_event(c))) {
                    handle(event);
                    free(event);
                }
            }
            if (m_keymapChanged && m_hasXkb) {
                // One change sends several notifications: take them all in, then renew once.
                m_connection.roundTrip();
                while ((event = xcb_poll_for_queued_event(c))) {
                    handle(event);
                    free(event);
                }
                m_keymapChanged = false;
                renewGrabs();
            }
            if (woken)
                m_thread.runPosted();
            if (xcb_connection_has_error(c))
                break;
        }
    }

    void handle(xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            keyPressed(reinterpret_cast<const xcb_key_press_event_t *>(event));
        } else if (type == XCB_KEY_RELEASE) {
            keyReleased(reinterpret_cast<const xcb_key_release_event_t *>(event));
        } else if (type == XCB_MAPPING_NOTIFY) {
            m_keymapChanged = true;
        } else if (m_hasXkb && type == m_xkbEventBase) {
            const auto *notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t *>(event);
            if (notify->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || notify->xkbType == XCB_XKB_MAP_NOTIFY)
                m_keymapChanged = true;
        }
        // Errors of unchecked requests (an ungrab of a key no longer there) need nothing.
    }

    void keyPressed(const xcb_key_press_event_t *event)
    {
        const auto down = m_down.constFind(event->detail);
        if (down != m_down.constEnd()) {
            for (const HotKeyCombination &combination : *down)
                emitKey(HotKeyEvent{HotKeyEvent::Kind::keyDown, combination, event->time}, true);
            return;
        }
        // The real modifiers, without the locks every grab has variants for.
        const uint16_t modifiers = event->state & 0xff & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
        QList<HotKeyCombination> pressed;
        for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
            if (it->state == GrabState::held && it->grab->keycode == event->detail && it->grab->modifiers == modifiers)
                pressed.append(it.key());
        }
        if (pressed.isEmpty())
            return;
        m_down.insert(event->detail, pressed);
        for (const HotKeyCombination &combination : std::as_const(pressed))
            emitKey(HotKeyEvent{HotKeyEvent::Kind::keyDown, combination, event->time}, false);
    }

    void keyReleased(const xcb_key_release_event_t *event)
    {
        // The key's release ends the press, whatever modifiers were let go before it.
        const QList<HotKeyCombination> released = m_down.take(event->detail);
        for (const HotKeyCombination &combination : released)
            emitKey(HotKeyEvent{HotKeyEvent::Kind::keyUp, combination, event->time}, false);
    }

    void emitKey(const HotKeyEvent &event, bool repeat)
    {
        X11HotKeyGrabber *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, event, repeat] { Q_EMIT owner->keyEvent(event, repeat); }, Qt::QueuedConnection);
    }

    void report(HotKeyCombination combination, GrabState state)
    {
        X11HotKeyGrabber *owner = &m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, combination, state] { Q_EMIT owner->grabStateChanged(combination, state); },
            Qt::QueuedConnection);
    }

    // Reads the keymap and the real modifier bits of Super, Alt and NumLock from the server.
    void loadKeymap()
    {
        xcb_connection_t *c = m_connection.get();
        if (m_keymap)
            xkb_keymap_unref(m_keymap);
        m_superMask = m_altMask = m_numLockMask = 0;
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        m_keymap =
            device < 0 ? nullptr : xkb_x11_keymap_new_from_device(m_context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
            m_keymap ? xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr) : nullptr);
        if (!mapping) {
            publishKeyTable();
            return;
        }
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        // Mod1 … Mod5 (Shift, Lock and Control have fixed bits); the first one holding a key wins.
        for (int modifier = 3; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
                if (keycode == 0)
                    continue;
                for (xkb_level_index_t level = 0; level < 2; ++level) {
                    const xkb_keysym_t *syms = nullptr;
                    const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, 0, level, &syms);
                    for (int s = 0; s < count; ++s) {
                        const uint16_t bit = uint16_t(1u << modifier);
                        if ((syms[s] == XKB_KEY_Super_L || syms[s] == XKB_KEY_Super_R) && !m_superMask)
                            m_superMask = bit;
                        else if ((syms[s] == XKB_KEY_Alt_L || syms[s] == XKB_KEY_Alt_R) && !m_altMask)
                            m_altMask = bit;
                        else if (syms[s] == XKB_KEY_Num_Lock && !m_numLockMask)
                            m_numLockMask = bit;
                    }
                }
            }
        }
        publishKeyTable();
    }

    // The keymap reversed: the key code of every key of the table this keymap has.
    void publishKeyTable()
    {
        KeyTable table{{}, m_superMask, m_altMask};
        for (auto it = keyNames().constBegin(); m_keymap && it != keyNames().constEnd(); ++it) {
            const xkb_keycode_t keycode = xkb_keymap_key_by_name(m_keymap, it->constData());
            if (keycode == XKB_KEYCODE_INVALID || keycode > 255)
                continue;
            // Two key codes on one key (never in the usual keymaps): the lower one names it.
            const auto existing = table.keyCodes.constFind(xcb_keycode_t(keycode));
            if (existing == table.keyCodes.constEnd() || *existing > it.key())
                table.keyCodes.insert(xcb_keycode_t(keycode), it.key());
        }
        std::lock_guard lock(m_keyTableMutex);
        m_keyTable = std::move(table);
    }

    std::optional<XGrab> translate(HotKeyCombination combination) const
    {
        const auto name = keyNames().constFind(combination.keyCode);
        if (!m_keymap || name == keyNames().constEnd())
            return std::nullopt;
        const xkb_keycode_t keycode = xkb_keymap_key_by_name(m_keymap, name->constData());
        if (keycode == XKB_KEYCODE_INVALID || keycode > 255)
            return std::nullopt;
        XGrab grab{xcb_keycode_t(keycode), 0, m_numLockMask};
        // The function flag has no X modifier: function keys and arrows are grabbed without it.
        const std::pair<qint64, uint16_t> modifiers[] = {
            {HotKeyCombination::command, m_superMask},
            {HotKeyCombination::shift, XCB_MOD_MASK_SHIFT},
            {HotKeyCombination::option, m_altMask},
            {HotKeyCombination::control, XCB_MOD_MASK_CONTROL},
        };
        for (const auto &[flag, bit] : modifiers) {
            if (!(combination.modifiers & flag))
                continue;
            if (!bit)
                return std::nullopt;
            grab.modifiers |= bit;
        }
        return grab;
    }

    // Whether a held combination other than `except` uses the same grab.
    bool sharedGrab(const XGrab &grab, HotKeyCombination except) const
    {
        for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
            if (it.key() != except && it->state == GrabState::held && it->grab == grab)
                return true;
        }
        return false;
    }

    GrabState acquire(HotKeyCombination combination)
    {
        Held held{translate(combination), GrabState::unavailable};
        if (held.grab)
            held.state = sharedGrab(*held.grab, combination) ? GrabState::held : grab(*held.grab);
        m_grabs.insert(combination, held);
        return held.state;
    }

    void release(HotKeyCombination combination)
    {
        const Held held = m_grabs.take(combination);
        if (held.state == GrabState::held && !sharedGrab(*held.grab, combination))
            ungrab(*held.grab);
    }

    // Grabs every variant, waiting for the server's answers on this thread. BadAccess on any of
    // them means another client holds the combination; what was grabbed is then let go again.
    GrabState grab(const XGrab &grab)
    {
        xcb_connection_t *c = m_connection.get();
        QList<xcb_void_cookie_t> cookies;
        for (const uint16_t modifiers : grab.variants())
            cookies.append(xcb_grab_key_checked(c, 0, m_connection.root(), modifiers, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
        GrabState state = GrabState::held;
        for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
            XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
            if (error && state == GrabState::held)
                state = error->error_code == XCB_ACCESS ? GrabState::taken : GrabState::unavailable;
        }
        if (state != GrabState::held)
            ungrab(grab);
        return state;
    }

    void ungrab(const XGrab &grab)
    {
        for (const uint16_t modifiers : grab.variants())
            xcb_ungrab_key(m_connection.get(), grab.keycode, m_connection.root(), modifiers);
    }

    // After a keymap change the wanted combinations are translated again; a grab whose key or
    // modifiers moved is let go with the keys it was made with and made anew, the others stay.
    // Every combination reports its state again.
    void renewGrabs()
    {
        const QHash<HotKeyCombination, Held> before = std::exchange(m_grabs, {});
        loadKeymap();
        QList<HotKeyCombination> changed;
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if (it->state == GrabState::held && translate(it.key()) == it->grab)
                m_grabs.insert(it.key(), *it);
            else
                changed.append(it.key());
        }
        for (const HotKeyCombination &combination : std::as_const(changed)) {
            const Held &old = before[combination];
            if (old.state == GrabState::held && !sharedGrab(*old.grab, combination))
                ungrab(*old.grab);
        }
        for (const HotKeyCombination &combination : std::as_const(changed))
            acquire(combination);
        for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it)
            report(it.key(), it->state);
        xcb_flush(m_connection.get());
    }

    X11HotKeyGrabber &m_owner;
    X11Connection m_connection;
    bool m_valid = false;
    X11ListenerThread m_thread;

    bool m_hasXkb = false;
    uint8_t m_xkbEventBase = 0;
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    uint16_t m_superMask = 0;
    uint16_t m_altMask = 0;
    uint16_t m_numLockMask = 0;
    bool m_keymapChanged = false;
    QHash<HotKeyCombination, Held> m_grabs;
    QHash<xcb_keycode_t, QList<HotKeyCombination>> m_down; // keys down and what their press fired

    mutable std::mutex m_keyTableMutex; // guards m_keyTable, written here, read on the GUI thread
    KeyTable m_keyTable;
};

X11HotKeyGrabber::X11HotKeyGrabber(QObject *parent) : HotKeyGrabber(parent), m_listener(new Listener(*this)) {}

X11HotKeyGrabber::~X11HotKeyGrabber() = default;

bool X11HotKeyGrabber::isValid() const
{
    return m_listener->valid();
}

void X11HotKeyGrabber::setGrabs(const QSet<HotKeyCombination> &combinations)
{
    if (m_listener->valid()) {
        m_listener->post([listener = m_listener.get(), combinations] { listener->apply(combinations); });
        return;
    }
    // Without a server nothing can be held.
    for (const HotKeyCombination &combination : combinations) {
        QMetaObject::invokeMethod(
            this, [this, combination] { Q_EMIT grabStateChanged(combination, GrabState::unavailable); },
            Qt::QueuedConnection);
    }
}

void X11HotKeyGrabber::testGrab(HotKeyCombination combination)
{
    if (m_listener->valid()) {
        m_listener->post([listener = m_listener.get(), combination] { listener->test(combination); });
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, combination] { Q_EMIT grabTested(combination, GrabState::unavailable); }, Qt::QueuedConnection);
}

std::optional<HotKeyCombination> X11HotKeyGrabber::combinationOfKey(quint32 nativeKey, quint32 nativeModifiers) const
{
    return m_listener->combinationOfKey(nativeKey, nativeModifiers);
}

std::optional<QByteArray> X11HotKeyGrabber::keyName(qint64 keyCode)
{
    return x11keys::keyName(keyCode);
}

} // namespace lumetra
