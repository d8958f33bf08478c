// test-labels: x11
// Global hot keys on a real X server, typed through XTest: the key table against the server's
// keymap, one key-down and one key-up per press (with the lock keys on, and while held), the chord
// left to the focused window until a stream consumes it and again after, a chord another client
// holds, and grabs renewed when the modifier mapping changes.
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/KeyboardShortcut.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "support/X11Keyboard.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace lumetra;
using GrabState = HotKeyGrabber::GrabState;
using Kind = HotKeyEvent::Kind;

namespace {
// Everything one stream received, and the grabber's own reports.
struct Received {
    explicit Received(HotKeyStream &stream)
    {
        // The lambda keeps the address of this object, so a Received has to stay where it was
        // built. The stream is the context object, so the connection ends with the stream.
        QObject::connect(&stream, &HotKeyStream::keyEvent, &stream, [this](const HotKeyEvent &e) { events << e; });
    }
    int count(Kind kind) const
    {
        return int(std::count_if(events.cbegin(), events.cend(), [&](const HotKeyEvent &e) { return e.kind == kind; }));
    }
    QList<HotKeyEvent> events;
};

struct Reports {
    explicit Reports(HotKeyGrabber &grabber)
    {
        // Each report is appended, also one that repeats the state before it, so the size of the
        // list can show that a grab was renewed.
        QObject::connect(&grabber, &HotKeyGrabber::grabStateChanged, &grabber,
                         [this](HotKeyCombination, GrabState state) { states << state; });
        // Counts the repeats the grabber itself reports, as proof that the server did repeat the
        // key while the stream stayed silent.
        QObject::connect(&grabber, &HotKeyGrabber::keyEvent, &grabber,
                         [this](const HotKeyEvent &, bool repeat) { repeats += repeat ? 1 : 0; });
    }
    // Without a report yet this is "released" too, so waiting for that state proves something only
    // once "held" has been recorded.
    GrabState last() const { return states.isEmpty() ? GrabState::released : states.last(); }
    QList<GrabState> states;
    int repeats = 0;
};
} // namespace

class TestX11HotKeys : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    test::X11Keyboard m_keyboard;
    // 0 stands for "no such key"; initTestCase() stops the run if one of them is missing.
    xcb_keycode_t m_v = 0, m_super = 0, m_shift = 0, m_numLock = 0, m_capsLock = 0;
    QList<xcb_keycode_t> m_chord; // Super+Shift, the default of "toggleClipboard"

    const HotKeyName &name() const { return GlobalShortcutNames::toggleClipboard(); }

    // A registry over an X11 grabber of its own, which `grabber` is set to.
    std::unique_ptr<GlobalHotKeyRegistry> makeRegistry(X11HotKeyGrabber *&grabber)
    {
        auto owned = std::make_unique<X11HotKeyGrabber>();
        // The pointer is read before the grabber moves into the registry, and is valid only as
        // long as that registry lives.
        grabber = owned.get();
        return std::make_unique<GlobalHotKeyRegistry>(*m_defaults, std::move(owned));
    }

    // A tap flips the lock, whatever its state. `on` is therefore the state expected afterwards,
    // not a request, and the caller has to know that the lock was in the other one.
    void toggleLock(xcb_keycode_t key, uint16_t bit, bool on)
    {
        m_keyboard.tap({}, key);
        QTRY_COMPARE(bool(m_keyboard.lockedModifiers() & bit), on);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyboard.isValid());
        // The letter key is looked up by its XKB position name, the modifier and lock keys by the
        // keysym they produce.
        m_v = m_keyboard.keycode("AB04");
        m_super = m_keyboard.keycodeOf(XKB_KEY_Super_L);
        m_shift = m_keyboard.keycodeOf(XKB_KEY_Shift_L);
        m_numLock = m_keyboard.keycodeOf(XKB_KEY_Num_Lock);
        m_capsLock = m_keyboard.keycodeOf(XKB_KEY_Caps_Lock);
        QVERIFY(m_v && m_super && m_shift && m_numLock && m_capsLock);
        m_chord = {m_super, m_shift};
        m_keyboard.createFocusWindow();
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
    }

    // Every key code that has a display text is a key of the server's keymap; the only keys beyond
    // them are the three extra keys of Japanese keyboards, which typing uses.
    void keyTableMatchesDisplayedKeys()
    {
        for (qint64 code = 0; code < 128; ++code) {
            const auto keyName = X11HotKeyGrabber::keyName(code);
            const bool japanese = code >= 93 && code <= 95;
            // Compared in both directions: a displayed key without a name fails, and so does a
            // named key without display text, unless its code is 93 to 95.
            QCOMPARE(keyName.has_value(), japanese || KeyboardShortcut::fromKeyCode(code, 0).has_value());
            if (keyName)
                QVERIFY2(m_keyboard.keycode(keyName->constData()) != 0, keyName->constData());
        }
    }

    void chordReachesStreamOnlyWhileConsumed()
    {
        X11HotKeyGrabber *grabber = nullptr;
        auto registry = makeRegistry(grabber);
        QVERIFY(grabber->isValid());
        // Connected before the name is first consumed, so that the first "held" is not missed.
        Reports reports(*grabber);

        // Nothing consumes the name yet: the chord goes to the focused window.
        m_keyboard.forgetPresses();
        m_keyboard.tap(m_chord, m_v);
        QTRY_VERIFY(m_keyboard.focusWindowGotPress(m_v));

        auto stream = registry->events(name());
        Received received(*stream);
        // A chord typed before the grab is in place would still go to the focused window, so the
        // tap has to wait for this report.
        QTRY_COMPARE(reports.last(), GrabState::held);
        // Drops the press of the first tap, which the window did get and which would fail the
        // checks below.
        m_keyboard.forgetPresses();
        m_keyboard.tap(m_chord, m_v);
        QTRY_COMPARE(received.events.size(), 2);
        QCOMPARE(received.events[0].kind, Kind::keyDown);
        QCOMPARE(received.events[1].kind, Kind::keyUp);
        QCOMPARE(received.events[0].combination, *name().defaultCombination);
        QVERIFY(received.events[0].timestamp != 0);
        // A quick tap may give both events the same time, so equal stamps are accepted.
        QVERIFY(received.events[1].timestamp >= received.events[0].timestamp);
        QVERIFY(!m_keyboard.focusWindowGotPress(m_v));

        // With NumLock, CapsLock and both locked.
        const uint16_t numLockBit = m_keyboard.modifierBit(XKB_KEY_Num_Lock);
        QVERIFY(numLockBit);
        const struct {
            bool numLock, capsLock;
        } locks[] = {{true, false}, {false, true}, {true, true}};
        // X matches a key grab against the exact modifier state, locks included, so a grab of
        // Super+Shift alone would miss the chord in each of these passes.
        for (const auto &lock : locks) {
            if (lock.numLock)
                toggleLock(m_numLock, numLockBit, true);
            if (lock.capsLock)
                toggleLock(m_capsLock, XCB_MOD_MASK_LOCK, true);
            // The events are not cleared between passes, so each one counts from where the last
            // ended: 2 to 4, 4 to 6, 6 to 8.
            const qsizetype before = received.events.size();
            m_keyboard.tap(m_chord, m_v);
            QTRY_COMPARE(received.events.size(), before + 2);
            // The locks go off again because the next pass expects to switch them on with one tap.
            if (lock.numLock)
                toggleLock(m_numLock, numLockBit, false);
            if (lock.capsLock)
                toggleLock(m_capsLock, XCB_MOD_MASK_LOCK, false);
        }
        // Presses were last forgotten before the first consumed tap, so this covers that tap and
        // the three with locks.
        QVERIFY(!m_keyboard.focusWindowGotPress(m_v));

        // Held until the server repeats the key: still one key-down, then one key-up.
        received.events.clear();
        m_keyboard.pressChord(m_chord, m_v);
        // Waiting for a repeat at the grabber gives the next check its meaning: the repeat has
        // arrived, and the stream still has one event.
        QTRY_VERIFY(reports.repeats > 0);
        QCOMPARE(received.events.size(), 1);
        m_keyboard.releaseChord(m_chord, m_v);
        QTRY_COMPARE(received.events.size(), 2);
        QCOMPARE(received.count(Kind::keyDown), 1);
        QCOMPARE(received.count(Kind::keyUp), 1);

        // Disabled, the chord is the focused window's again; enabled, it is the stream's.
        registry->disable(name());
        QTRY_COMPARE(reports.last(), GrabState::released);
        m_keyboard.forgetPresses();
        m_keyboard.tap(m_chord, m_v);
        QTRY_VERIFY(m_keyboard.focusWindowGotPress(m_v));
        // The stream was kept while the name was disabled, so enabling is enough to grab again,
        // without another call of events().
        registry->enable(name());
        QTRY_COMPARE(reports.last(), GrabState::held);
        m_keyboard.tap(m_chord, m_v);
        // Two events from the held chord and two from this tap; the tap made while disabled added
        // none.
        QTRY_COMPARE(received.events.size(), 4);

        // The last consumer ends: released.
        stream.reset();
        QTRY_COMPARE(reports.last(), GrabState::released);
        m_keyboard.forgetPresses();
        m_keyboard.tap(m_chord, m_v);
        QTRY_VERIFY(m_keyboard.focusWindowGotPress(m_v));
    }

    void chordHeldByAnotherClientIsTaken()
    {
        xcb_connection_t *c = m_keyboard.connection().get();
        const uint16_t superBit = m_keyboard.modifierBit(XKB_KEY_Super_L);
        // A null result of the check means that the grab succeeded. The server then refuses the
        // same key and modifiers on the root window to any other client.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_grab_key_checked(c, 0, m_keyboard.connection().root(), superBit | XCB_MOD_MASK_SHIFT, m_v,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!error);

        X11HotKeyGrabber *grabber = nullptr;
        auto registry = makeRegistry(grabber);
        QSignalSpy taken(registry.get(), &GlobalHotKeyRegistry::takenChanged);
        // Has to be set before events() triggers the warning; the test also fails if the warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        auto stream = registry->events(name());
        QTRY_VERIFY(registry->isTaken(name()));
        QCOMPARE(taken.count(), 1);
        QCOMPARE(taken.at(0), (QVariantList{name().name, true}));
        QVERIFY(!registry->isTaken(GlobalShortcutNames::typeClipboard()));

        // The keyboard's connection outlives this test, so the grab has to be given back by hand,
        // with the same modifiers. The round trip makes sure the server has done it before the
        // next test wants the chord.
        xcb_ungrab_key(c, m_v, m_keyboard.connection().root(), superBit | XCB_MOD_MASK_SHIFT);
        m_keyboard.connection().roundTrip();
    }

    // Super moves from one real modifier to another: the grab follows.
    void grabsRenewedWhenModifiersMove()
    {
        xcb_connection_t *c = m_keyboard.connection().get();
        XcbReply<xcb_get_modifier_mapping_reply_t> original(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        QVERIFY(original);
        const int perModifier = original->keycodes_per_modifier;
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(original.get());
        // Eight rows of equal width: Shift, Lock, Control, Mod1 to Mod5, with 0 for an empty slot.
        // The copy is what the end of the test restores.
        const QList<xcb_keycode_t> originalMap(keycodes, keycodes + 8 * perModifier);
        QVERIFY(m_keyboard.modifierBit(XKB_KEY_Super_L));
        // The first of Mod1 … Mod5 without keys takes Super.
        int superIndex = 3;
        while (superIndex < 8 && std::any_of(originalMap.cbegin() + superIndex * perModifier,
                                             originalMap.cbegin() + (superIndex + 1) * perModifier,
                                             [](xcb_keycode_t keycode) { return keycode != 0; }))
            ++superIndex;
        if (superIndex == 8)
            QSKIP("Every modifier has keys on this server.");

        // One more column, so that the new row has room.
        const int columns = perModifier + 1;
        QList<xcb_keycode_t> moved(8 * columns, 0);
        for (int modifier = 0; modifier < 8; ++modifier) {
            int column = 0;
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t keycode = originalMap[modifier * perModifier + i];
                // Super is left out of its old row and the other keys close up to the left. With 4
                // keycodes per modifier and Mod3 free (index 5), the rows become 5 wide and Super
                // lands in slot 5 * 5 + 0 = 25.
                if (keycode && keycode != m_super)
                    moved[modifier * columns + column++] = keycode;
            }
            if (modifier == superIndex)
                moved[modifier * columns + column] = m_super;
        }
        // Replaces the whole table, `width` keycodes per modifier. The server answers "busy"
        // instead of success while affected keys are down, so no chord may be held here.
        const auto setMapping = [&](const QList<xcb_keycode_t> &map, int width) {
            XcbReply<xcb_set_modifier_mapping_reply_t> reply(xcb_set_modifier_mapping_reply(
                c, xcb_set_modifier_mapping(c, uint8_t(width), map.constData()), nullptr));
            return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
        };

        X11HotKeyGrabber *grabber = nullptr;
        auto registry = makeRegistry(grabber);
        Reports reports(*grabber);
        auto stream = registry->events(name());
        Received received(*stream);
        // Exactly one report before the mapping changes, so that a second one can only come from
        // the renewal.
        QTRY_COMPARE(reports.states.size(), 1);
        QCOMPARE(reports.last(), GrabState::held);

        QVERIFY(setMapping(moved, columns));
        // The row index is also the bit number: index 5 gives 1 << 5 = 32, the Mod3 mask.
        QCOMPARE(m_keyboard.modifierBit(XKB_KEY_Super_L), uint16_t(1u << superIndex));
        // A renewal may report more than one state, so only the minimum is awaited; what counts is
        // that the last is "held".
        QTRY_VERIFY(reports.states.size() >= 2);
        QCOMPARE(reports.last(), GrabState::held);
        m_keyboard.forgetPresses();
        m_keyboard.tap(m_chord, m_v);
        QTRY_COMPARE(received.events.size(), 2);
        QVERIFY(!m_keyboard.focusWindowGotPress(m_v));

        const qsizetype renewals = reports.states.size();
        // Puts the server back for whatever runs next, and makes the grab follow a second move,
        // back to the old modifier.
        QVERIFY(setMapping(originalMap, perModifier));
        QTRY_VERIFY(reports.states.size() > renewals);
        m_keyboard.tap(m_chord, m_v);
        QTRY_COMPARE(received.events.size(), 4);
    }
};

QTEST_MAIN(TestX11HotKeys)
#include "tst_x11hotkeys.moc"
