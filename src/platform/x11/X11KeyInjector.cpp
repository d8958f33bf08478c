#include "platform/x11/X11KeyInjector.h"

#include "platform/support/Clock.h"
#include "platform/support/SignalWait.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyNames.h"
#include "platform/x11/X11Xkb.h"
#include "platform/x11/XcbXkb.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <xcb/xtest.h>

namespace lumetra {

namespace {
using Error = KeyInjectionError;
using namespace std::chrono_literals;

// How often the first key looks again whether keys are still held.
constexpr auto keysHeldPoll = 10ms;
// How often a wait for a ping's answer looks.
constexpr auto pingPoll = 2ms;
// How far ahead a batch of remaps looks for further characters the layout lacks.
constexpr qsizetype batchLookahead = 4096;
// Keycodes below 9 are not keys clients expect.
constexpr xcb_keycode_t lowestSpareKeycode = 9;

// A key with the modifier keys held for it.
struct Press {
    xkb_keycode_t key = XKB_KEYCODE_INVALID;
    bool shift = false;
    bool level3 = false;
};

// A spare keycode mapped to a character's keysym.
struct Remap {
    char32_t codePoint = 0;
    xcb_keysym_t keysym = 0;
    Clock::time_point lastUse;
};

xcb_keysym_t keysymOf(char32_t codePoint)
{
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(codePoint);
    return keysym != XKB_KEY_NoSymbol ? keysym : 0x1000000 + codePoint;
}
} // namespace

class X11KeyInjector::Impl {
public:
    explicit Impl(Options options) : options(options)
    {
        xcb_connection_t *c = x.get();
        if (!x.isValid())
            return;
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(c, &xcb_test_id);
        if (!xtest || !xtest->present || !xkb::setUpExtension(c, &xkbEventBase))
            return;
        context = xkb::newContext();
        // Keymap changes (a new layout, our own remaps) and changes of the locked modifiers and group.
        const uint16_t events =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                  XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_KEY_ACTIONS;
        xcb_xkb_select_events_details_t details{};
        details.affectState = details.stateDetails =
            XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_LOCK | XCB_XKB_STATE_PART_GROUP_STATE;
        xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY,
                                  mapParts, mapParts, &details);
        // The answers to our pings come to the root window, sent with a mask of the client's choice
        // beside SubstructureRedirect (which only the window manager may select): most toolkits
        // use SubstructureNotify, Qt uses StructureNotify. Listening for one of them alone misses
        // the others' answers, and every wait for one would then run to its bound.
        x.selectEvents(x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        const QList<xcb_atom_t> atoms = x.atoms({QByteArrayLiteral("WM_PROTOCOLS"), QByteArrayLiteral("_NET_WM_PING")});
        protocolsAtom = atoms.value(0);
        pingAtom = atoms.value(1);
        const xcb_setup_t *setup = xcb_get_setup(c);
        minKeycode = std::max(setup->min_keycode, lowestSpareKeycode);
        maxKeycode = setup->max_keycode;
        available = context && refresh(true);
    }

    ~Impl() { restoreAll(); }

    // Reads the keymap again when it changed (or when `force`), and the locked modifiers and group
    // when they changed; then renews what depends on them. False when nothing could be read.
    bool refresh(bool force = false)
    {
        if (!force && !keymapChanged && !stateChanged)
            return true;
        if (force || keymapChanged) {
            xkb::Keymap fresh = xkb::readKeymap(context.get(), x.get());
            if (!fresh)
                return false;
            keymap = std::move(fresh);
            readCoreWidth();
        }
        const xkb::State state = xkb::readState(keymap.get(), x.get());
        if (!state)
            return false;
        lockedModifiers = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED);
        group = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
        if (force || keymapChanged)
            renewPool();
        keymapChanged = stateChanged = false;
        buildTable();
        return true;
    }

    // The width of the core keyboard mapping, which remaps are written in.
    void readCoreWidth()
    {
        xcb_connection_t *c = x.get();
        const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, minKeycode, uint8_t(maxKeycode - minKeycode + 1)), nullptr));
        coreWidth = mapping ? std::max<uint8_t>(mapping->keysyms_per_keycode, 1) : 1;
    }

    // The spare keycodes: those without symbols, and those we remapped. A remap someone else's new
    // keymap replaced is no longer ours to undo.
    void renewPool()
    {
        for (auto it = remaps.begin(); it != remaps.end();) {
            if (!keyHolds(it.key(), it->keysym))
                it = remaps.erase(it);
            else
                ++it;
        }
        pool.clear();
        for (xcb_keycode_t key = minKeycode; key >= minKeycode && key <= maxKeycode; ++key) {
            if (remaps.contains(key) || xkb_keymap_num_layouts_for_key(keymap.get(), key) == 0)
                pool.append(key);
            if (key == 255)
                break;
        }
    }

    bool keyHolds(xcb_keycode_t key, xcb_keysym_t keysym) const
    {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap.get(), key);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap.get(), key, layout);
                 ++level) {
                const xkb_keysym_t *syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key, layout, level, &syms);
                if (std::find(syms, syms + count, keysym) != syms + count)
                    return true;
            }
        }
        return false;
    }

    // Every character a key gives with no modifier, Shift, the third-level shift or both held, under
    // the locked modifiers and group: the first producer wins.
    void buildTable()
    {
        table.clear();
        modifiers = xkb::modifierKeys(keymap.get(), group);
        returnKey = keyNamed(x11keys::returnKeyCode);
        tabKey = keyNamed(x11keys::tabKeyCode);
        for (const auto &[shift, level3] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            if ((shift && modifiers.shift == XKB_KEYCODE_INVALID) ||
                (level3 && modifiers.level3 == XKB_KEYCODE_INVALID))
                continue;
            const xkb::State state = xkb::lockedState(keymap.get(), lockedModifiers, group);
            if (!state)
                continue;
            if (shift)
                xkb_state_update_key(state.get(), modifiers.shift, XKB_KEY_DOWN);
            if (level3)
                xkb_state_update_key(state.get(), modifiers.level3, XKB_KEY_DOWN);
            for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= xkb_keymap_max_keycode(keymap.get());
                 ++key) {
                if (key > 255)
                    break;
                const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state.get(), key);
                if (keysym == XKB_KEY_NoSymbol || xkb::isDeadKeysym(keysym))
                    continue;
                const char32_t codePoint = xkb_state_key_get_utf32(state.get(), key);
                if (codePoint == 0 || xkb::isControl(codePoint) || table.contains(codePoint))
                    continue;
                table.insert(codePoint, Press{key, shift, level3});
            }
        }
    }

    xkb_keycode_t keyNamed(qint64 keyCode) const
    {
        const std::optional<QByteArray> name = x11keys::keyName(keyCode);
        return name ? xkb_keymap_key_by_name(keymap.get(), name->constData()) : XKB_KEYCODE_INVALID;
    }

    // The events the server sent: a failed request fails the run; keymap and state changes are
    // noted for the next key.
    void drainEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x.get())) {
            const XcbReply<xcb_generic_event_t> owned(event);
            const uint8_t type = event->response_type & 0x7f;
            if (event->response_type == 0)
                throw Error(Error::Case::eventCannotBeMade);
            if (type == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (message->format == 32 && message->type == protocolsAtom && message->data.data32[0] == pingAtom &&
                    message->data.data32[1] <= pingToken)
                    answeredPing = std::max(answeredPing, message->data.data32[1]);
            } else if (type == XCB_MAPPING_NOTIFY) {
                keymapChanged = true;
            } else if (type == xkbEventBase) {
                const auto *any = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t *>(event);
                if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) {
                    keymapChanged = true;
                } else if (any->xkbType == XCB_XKB_STATE_NOTIFY) {
                    const auto *state = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
                    if (state->lockedMods != (lockedModifiers & 0xff) || state->group != group)
                        stateChanged = true;
                }
            }
        }
        if (xcb_connection_has_error(x.get()))
            throw Error(Error::Case::eventCannotBeMade);
    }

    // One round trip: every request before it has been carried out (or has failed).
    void sync()
    {
        xcb_connection_t *c = x.get();
        const XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!reply)
            throw Error(Error::Case::eventCannotBeMade);
        drainEvents();
    }

    void fake(uint8_t type, xkb_keycode_t key)
    {
        xcb_test_fake_input(x.get(), type, uint8_t(key), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }

    // Whether the input focus rests on the run's window or a window inside it. Called under the
    // server grab, so that the window tree and the focus stay as read.
    bool focusInsideTarget()
    {
        xcb_connection_t *c = x.get();
        const XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!focus)
            throw Error(Error::Case::eventCannotBeMade);
        xcb_window_t window = focus->focus;
        for (int depth = 0; depth < 64; ++depth) {
            if (window == focusWindow)
                return true;
            if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == x.root())
                return false;
            // An error is taken here, not left among the events, where it would fail the run.
            xcb_generic_error_t *error = nullptr;
            const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), &error));
            free(error);
            if (!tree)
                return false;
            window = tree->parent;
        }
        return false;
    }

    // Posts key events in order, then makes one round trip. In a run bound to a window they are
    // posted under a grab of the server, only after the focus was found inside the window: no other
    // client's request (a window manager's or an application's focus change, a new window) can
    // come between the check and the keys; the server carries out XTest's events as it reads them.
    void post(const QList<std::pair<uint8_t, xkb_keycode_t>> &fakes)
    {
        if (focusWindow != XCB_WINDOW_NONE) {
            xcb_grab_server(x.get());
            const auto ungrab = qScopeGuard([this] {
                xcb_ungrab_server(x.get());
                xcb_flush(x.get());
            });
            if (!focusInsideTarget())
                throw Error(Error::Case::focusLost);
            for (const auto &[type, key] : fakes)
                fake(type, key);
        } else {
            for (const auto &[type, key] : fakes)
                fake(type, key);
        }
        sync();
    }

    void tap(const Press &press)
    {
        if (press.key == XKB_KEYCODE_INVALID || press.key > 255)
            throw Error(Error::Case::eventCannotBeMade);
        QList<std::pair<uint8_t, xkb_keycode_t>> fakes;
        if (press.shift)
            fakes.append({XCB_KEY_PRESS, modifiers.shift});
        if (press.level3)
            fakes.append({XCB_KEY_PRESS, modifiers.level3});
        fakes.append({XCB_KEY_PRESS, press.key});
        fakes.append({XCB_KEY_RELEASE, press.key});
        if (press.level3)
            fakes.append({XCB_KEY_RELEASE, modifiers.level3});
        if (press.shift)
            fakes.append({XCB_KEY_RELEASE, modifiers.shift});
        post(fakes);
        const auto remap = remaps.find(xcb_keycode_t(press.key));
        if (remap != remaps.end())
            remap->lastUse = Clock::system()->now();
    }

    bool anyKeyDown()
    {
        xcb_connection_t *c = x.get();
        const XcbReply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        if (!keys)
            throw Error(Error::Case::eventCannotBeMade);
        return std::any_of(std::begin(keys->keys), std::end(keys->keys), [](uint8_t bits) { return bits != 0; });
    }

    // Writes keysyms on keycodes, one request per run of neighbouring keycodes; a zero keysym
    // leaves the keycode without symbols.
    void writeKeysyms(const QMap<xcb_keycode_t, xcb_keysym_t> &keysyms)
    {
        auto it = keysyms.constBegin();
        while (it != keysyms.constEnd()) {
            const xcb_keycode_t first = it.key();
            QList<xcb_keysym_t> row;
            xcb_keycode_t next = first;
            while (it != keysyms.constEnd() && it.key() == next) {
                row.append(*it);
                row.append(QList<xcb_keysym_t>(coreWidth - 1, XCB_NO_SYMBOL));
                ++it;
                ++next;
            }
            xcb_change_keyboard_mapping(x.get(), uint8_t(next - first), first, coreWidth, row.constData());
        }
    }

    // The characters from unit `index` on that the layout lacks, distinct, in text order, at most
    // `limit` of them.
    QList<char32_t> missingFrom(qsizetype index, qsizetype limit) const
    {
        QList<char32_t> missing;
        const qsizetype end = std::min(units.size(), index + batchLookahead);
        for (qsizetype i = index; i < end && missing.size() < limit; ++i) {
            const char32_t codePoint = units[i];
            if (xkb::isControl(codePoint) || table.contains(codePoint) || missing.contains(codePoint))
                continue;
            missing.append(codePoint);
        }
        return missing;
    }

    // The window that gets the keys: the focus window, or the first window above it that takes
    // pings (below a window manager's frame); none when the focus follows the pointer.
    xcb_window_t pingableFocusWindow()
    {
        xcb_connection_t *c = x.get();
        const XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return XCB_WINDOW_NONE;
        xcb_window_t window = focus->focus;
        for (int depth = 0; depth < 16 && window != x.root() && window != XCB_WINDOW_NONE; ++depth) {
            const std::optional<X11Property> protocols = x.readProperty(window, protocolsAtom, false, 4096);
            if (protocols && protocols->format == 32) {
                const auto *atoms = reinterpret_cast<const xcb_atom_t *>(protocols->data.constData());
                const qsizetype count = protocols->data.size() / qsizetype(sizeof(xcb_atom_t));
                if (std::find(atoms, atoms + count, pingAtom) != atoms + count)
                    return window;
            }
            const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree)
                return XCB_WINDOW_NONE;
            window = tree->parent;
        }
        return XCB_WINDOW_NONE;
    }

    // Pings the window that gets the keys (_NET_WM_PING). A client answers once it has handled
    // every event sent to it before, our keys and the keymap changes among them, so that a keycode
    // can take another keysym then without the client reading a key with it. The token to wait for;
    // 0 when the window takes no pings (then only the restore delay tells).
    uint32_t ping()
    {
        const xcb_window_t window = pingableFocusWindow();
        if (window == XCB_WINDOW_NONE || pingAtom == XCB_ATOM_NONE)
            return 0;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocolsAtom;
        message.data.data32[0] = pingAtom;
        message.data.data32[1] = ++pingToken;
        message.data.data32[2] = window;
        xcb_send_event(x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(x.get());
        return pingToken;
    }

    bool answered(uint32_t token)
    {
        try {
            drainEvents();
        } catch (const KeyInjectionError &) {
            return true; // nothing to wait for on a broken connection
        }
        return answeredPing >= token;
    }

    void restoreAll()
    {
        if (remaps.isEmpty() || !x.isValid() || xcb_connection_has_error(x.get()))
            return;
        QMap<xcb_keycode_t, xcb_keysym_t> nothing;
        for (auto it = remaps.constBegin(); it != remaps.constEnd(); ++it)
            nothing.insert(it.key(), XCB_NO_SYMBOL);
        remaps.clear();
        writeKeysyms(nothing);
        x.roundTrip();
        keymapChanged = true;
    }

    Clock::time_point restoreDue() const
    {
        Clock::time_point last{};
        for (const Remap &remap : remaps)
            last = std::max(last, remap.lastUse);
        return last + options.restoreDelay;
    }

    Options options;
    X11Connection x;
    bool available = false;
    uint8_t xkbEventBase = 0;
    xcb_keycode_t minKeycode = 0;
    xcb_keycode_t maxKeycode = 0;
    uint8_t coreWidth = 1;
    xkb::Context context;
    xkb::Keymap keymap;
    xkb_mod_mask_t lockedModifiers = 0;
    xkb_layout_index_t group = 0;
    bool keymapChanged = false;
    bool stateChanged = false;
    xkb::ModifierKeys modifiers;
    xkb_keycode_t returnKey = XKB_KEYCODE_INVALID;
    xkb_keycode_t tabKey = XKB_KEYCODE_INVALID;
    QHash<char32_t, Press> table;
    QList<xcb_keycode_t> pool;
    QMap<xcb_keycode_t, Remap> remaps;

    QList<char32_t> units;
    bool running = false;
    // The latest begin, and the run in effect (0: none).
    quint64 beginTicket = 0;
    quint64 runTicket = 0;
    // The window the run's keys go to; none: wherever the focus is.
    xcb_window_t focusWindow = XCB_WINDOW_NONE;
    QTimer restoreTimer;
    xcb_atom_t protocolsAtom = XCB_ATOM_NONE;
    xcb_atom_t pingAtom = XCB_ATOM_NONE;
    uint32_t pingToken = 0;
    uint32_t answeredPing = 0;
    // The ping the restore after a run waits for, and how long it waits at most.
    uint32_t restorePing = 0;
    Clock::time_point restorePingDeadline;
};

X11KeyInjector::X11KeyInjector(QObject *parent) : X11KeyInjector(Options{}, parent) {}

X11KeyInjector::X11KeyInjector(Options options, QObject *parent)
    : QObject(parent), m_impl(std::make_unique<Impl>(options))
{
    m_impl->restoreTimer.setSingleShot(true);
    connect(&m_impl->restoreTimer, &QTimer::timeout, this, [this] {
        if (m_impl->running || m_impl->remaps.isEmpty())
            return;
        const auto now = Clock::system()->now();
        if (m_impl->restorePing) {
            if (!m_impl->answered(m_impl->restorePing) && now < m_impl->restorePingDeadline) {
                m_impl->restoreTimer.start(pingPoll);
                return;
            }
            m_impl->restorePing = 0;
            m_impl->restoreAll();
            Q_EMIT remapsRestored();
            return;
        }
        const auto left = m_impl->restoreDue() - now;
        if (left > Clock::duration::zero()) {
            m_impl->restoreTimer.start(std::chrono::ceil<std::chrono::milliseconds>(left));
            return;
        }
        m_impl->restoreAll();
        Q_EMIT remapsRestored();
    });
}

X11KeyInjector::~X11KeyInjector() = default;

bool X11KeyInjector::isAvailable() const
{
    return m_impl->available;
}

QCoro::Task<X11KeyInjector::Run> X11KeyInjector::begin(QString text, std::uint32_t focusWindow, std::stop_token stop)
{
    const QPointer<X11KeyInjector> self(this);
    if (!m_impl->available)
        throw Error(Error::Case::eventCannotBeMade);
    // This begin replaces every earlier one: the run under way ends, and a begin still waiting
    // below gives way at its next look.
    const quint64 ticket = ++m_impl->beginTicket;
    endRun(m_impl->runTicket);
    // A shortcut's Ctrl or Super still held would mix into the first keys.
    const auto deadline = Clock::system()->now() + m_impl->options.keysHeldBound;
    while (m_impl->anyKeyDown()) {
        if (Clock::system()->now() >= deadline)
            throw Error(Error::Case::keysHeld);
        co_await QCoro::sleepFor(keysHeldPoll);
        if (!self)
            throw Error(Error::Case::eventCannotBeMade);
        if (m_impl->beginTicket != ticket || stop.stop_requested())
            throw Error(Error::Case::cancelled);
    }
    if (stop.stop_requested())
        throw Error(Error::Case::cancelled);
    m_impl->restoreTimer.stop();
    m_impl->restorePing = 0;
    m_impl->running = true;
    m_impl->runTicket = ticket;
    m_impl->focusWindow = focusWindow;
    // QString::toUcs4 types a lone surrogate as U+FFFD.
    const QList<uint> codePoints = text.toUcs4();
    m_impl->units = QList<char32_t>(codePoints.cbegin(), codePoints.cend());
    // The run exists from here on, so that a failure below ends it like any other.
    Run run(this, ticket);
    m_impl->drainEvents();
    if (!m_impl->refresh())
        throw Error(Error::Case::eventCannotBeMade);
    co_return run;
}

qsizetype X11KeyInjector::unitCount() const
{
    return m_impl->units.size();
}

QCoro::Task<void> X11KeyInjector::postUnit(qsizetype index)
{
    const QPointer<X11KeyInjector> self(this);
    Impl &d = *m_impl;
    if (!d.running || index < 0 || index >= d.units.size())
        co_return;
    const quint64 ticket = d.runTicket;
    // After a wait: the run may have ended, or a later one begun, meanwhile.
    const auto goOn = [&self, &d, ticket] {
        if (!self)
            throw Error(Error::Case::eventCannotBeMade);
        if (!d.running || d.runTicket != ticket)
            throw Error(Error::Case::cancelled);
    };
    const char32_t codePoint = d.units[index];
    const bool lineBreak = codePoint == U'\r' || codePoint == U'\n';
    if (codePoint == U'\n' && index > 0 && d.units[index - 1] == U'\r')
        co_return;
    if (!lineBreak && codePoint != U'\t' && xkb::isControl(codePoint))
        co_return;
    // A layout or group changed since the last key is in the events before this round trip.
    d.sync();
    if (!d.refresh())
        throw Error(Error::Case::eventCannotBeMade);
    if (lineBreak) {
        d.tap(Press{d.returnKey});
        co_return;
    }
    if (codePoint == U'\t') {
        d.tap(Press{d.tabKey});
        co_return;
    }
    if (!d.table.contains(codePoint)) {
        // The characters the layout lacks go on spare keycodes, as many at once as are free.
        QList<xcb_keycode_t> free;
        for (const xcb_keycode_t key : std::as_const(d.pool)) {
            if (!d.remaps.contains(key))
                free.append(key);
        }
        if (free.isEmpty() && !d.remaps.isEmpty()) {
            // Every spare keycode is taken: the least recently used ones are given new keysyms once
            // their delay has passed.
            QList<std::pair<Clock::time_point, xcb_keycode_t>> byUse;
            for (auto it = d.remaps.constBegin(); it != d.remaps.constEnd(); ++it)
                byUse.append({it->lastUse, it.key()});
            std::sort(byUse.begin(), byUse.end());
            bool settled = false;
            if (const uint32_t token = d.ping()) {
                // Once the client answers, it has read every key typed so far.
                const auto deadline = Clock::system()->now() + d.options.pingBound;
                while (!(settled = d.answered(token)) && Clock::system()->now() < deadline) {
                    co_await QCoro::sleepFor(pingPoll);
                    goOn();
                }
            }
            if (!settled) {
                const auto left = byUse.first().first + d.options.restoreDelay - Clock::system()->now();
                if (left > Clock::duration::zero()) {
                    co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(left));
                    goOn();
                }
            }
            const qsizetype wanted = d.missingFrom(index, byUse.size()).size();
            const auto now = Clock::system()->now();
            for (const auto &[lastUse, key] : std::as_const(byUse)) {
                if (free.size() >= wanted || (!settled && lastUse + d.options.restoreDelay > now))
                    break;
                free.append(key);
            }
        }
        const QList<char32_t> missing = d.missingFrom(index, free.size());
        if (missing.isEmpty())
            co_return; // no spare keycode at all
        std::sort(free.begin(), free.end());
        QMap<xcb_keycode_t, xcb_keysym_t> keysyms;
        const auto now = Clock::system()->now();
        for (qsizetype i = 0; i < missing.size(); ++i) {
            const xcb_keysym_t keysym = keysymOf(missing[i]);
            keysyms.insert(free[i], keysym);
            d.remaps.insert(free[i], Remap{missing[i], keysym, now});
        }
        d.writeKeysyms(keysyms);
        d.sync();
        if (!d.refresh(true))
            throw Error(Error::Case::eventCannotBeMade);
    }
    const auto press = d.table.constFind(codePoint);
    // A character that no level of its remapped key gives (never seen) is left out.
    if (press != d.table.constEnd())
        d.tap(*press);
}

QCoro::Task<void> X11KeyInjector::postKeystroke(KeycodeTyping::Keystroke keystroke)
{
    co_await postKeyEvents(KeycodeTyping::events(keystroke));
}

QCoro::Task<void> X11KeyInjector::postKeyEvents(QList<KeycodeTyping::KeyEvent> events)
{
    using Kind = KeycodeTyping::KeyEvent::Kind;
    Impl &d = *m_impl;
    d.sync();
    if (!d.refresh())
        throw Error(Error::Case::eventCannotBeMade);
    // Every key is looked up before the first is posted.
    QList<std::pair<uint8_t, xkb_keycode_t>> fakes;
    for (const KeycodeTyping::KeyEvent &event : std::as_const(events)) {
        xkb_keycode_t key = XKB_KEYCODE_INVALID;
        uint8_t type = event.kind == Kind::keyUp ? XCB_KEY_RELEASE : XCB_KEY_PRESS;
        if (event.kind == Kind::flagsChanged) {
            const std::uint64_t flag =
                event.keyCode == KeycodeTyping::shiftKeyCode ? KeycodeTyping::shiftFlag : KeycodeTyping::optionFlag;
            key = flag == KeycodeTyping::shiftFlag ? d.modifiers.shift : d.modifiers.level3;
            type = (event.flags & flag) ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        } else {
            key = d.keyNamed(event.keyCode);
        }
        if (key == XKB_KEYCODE_INVALID || key > 255)
            throw Error(Error::Case::eventCannotBeMade);
        fakes.append({type, key});
    }
    d.post(fakes);
    co_return;
}

bool X11KeyInjector::isSupported()
{
    X11Connection connection;
    if (!connection.isValid())
        return false;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
    return xtest && xtest->present;
}

KeycodeTyping X11KeyInjector::keycodeTyping()
{
    return KeycodeTyping::currentLayout(m_impl->x);
}

void X11KeyInjector::endRun(quint64 ticket)
{
    if (!m_impl->running || ticket != m_impl->runTicket)
        return;
    m_impl->running = false;
    m_impl->runTicket = 0;
    m_impl->focusWindow = XCB_WINDOW_NONE;
    m_impl->units.clear();
    if (m_impl->remaps.isEmpty())
        return;
    m_impl->restorePing = m_impl->ping();
    if (m_impl->restorePing) {
        m_impl->restorePingDeadline = Clock::system()->now() + m_impl->options.pingBound;
        m_impl->restoreTimer.start(0);
        return;
    }
    const auto left = m_impl->restoreDue() - Clock::system()->now();
    m_impl->restoreTimer.start(
        std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left)));
}

QCoro::Task<void> X11KeyInjector::restoreRemaps()
{
    const QPointer<X11KeyInjector> self(this);
    while (self && !m_impl->remaps.isEmpty()) {
        if (m_impl->running || m_impl->restorePing) {
            co_await waitForSignal(this, &X11KeyInjector::remapsRestored);
            continue;
        }
        const auto left = m_impl->restoreDue() - Clock::system()->now();
        if (left > Clock::duration::zero()) {
            co_await QCoro::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(left));
            continue;
        }
        m_impl->restoreTimer.stop();
        m_impl->restoreAll();
        Q_EMIT remapsRestored();
    }
}

int X11KeyInjector::remappedCount() const
{
    return int(m_impl->remaps.size());
}

int X11KeyInjector::sparePoolSize() const
{
    return int(m_impl->pool.size());
}

} // namespace lumetra
