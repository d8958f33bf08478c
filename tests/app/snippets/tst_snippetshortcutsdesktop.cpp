// test-labels: desktop x11
// Snippet shortcuts on the test desktop, through the application model: the X server's grabs,
// keys typed through XTest, a second client that holds combinations, and the CLIPBOARD read back
// with xclip. A held combination fires once, on release; "copy" puts the snippet on CLIPBOARD and
// hides the panel; "typeText" types the snippet's text into the active application; a shortcut changed in the store
// moves the grab; a key code that names no key harms nothing; a combination another client holds is
// reported and works once it is let go and the shortcuts are brought in step again.
#include "app/panel/ClipboardPanelController.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/typing/SynthesizedTyping.h"
#include "core/history/ClipboardHistory.h"
#include "support/AppModelHarness.h"
#include "support/AwaitTask.h"
#include "support/ClipboardOwner.h"
#include "support/OffGuiThread.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../../tools/typingtarget/TypingTargetClient.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace lumetra;
using namespace lumetra::test;
using GrabState = HotKeyGrabber::GrabState;
using Action = SnippetShortcut::Action;

namespace {

constexpr int timeout = 20000;
// Ctrl+Alt with K, L and J: free on the test desktop.
constexpr qint64 ctrlAlt = 4096 | 2048;
constexpr qint64 keyK = 40, keyL = 37, keyJ = 38;

} // namespace

class TestSnippetShortcutsDesktop : public QObject {
    Q_OBJECT

    X11Keyboard m_keyboard;
    std::unique_ptr<AppModelHarness> m_harness;
    QHash<HotKeyCombination, GrabState> m_states;
    xcb_keycode_t m_control = 0, m_alt = 0;

    AppModel &model() { return *m_harness->model; }
    SnippetShortcuts &shortcuts() { return *model().snippetShortcuts(); }
    GrabState state(qint64 keyCode) const
    {
        return m_states.value(HotKeyCombination{keyCode, ctrlAlt}, GrabState::released);
    }
    xcb_keycode_t key(qint64 keyCode)
    {
        return m_keyboard.keycode(keyCode == keyK ? "AC08" : keyCode == keyL ? "AC09" : "AC07");
    }
    void tap(qint64 keyCode) { m_keyboard.tap({m_control, m_alt}, key(keyCode)); }

    SnippetRecord save(const QString &name, SnippetShortcut shortcut)
    {
        const std::shared_ptr<ClipboardHistory> history = model().history();
        return offGuiThread([&] {
            return history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" body"))},
                                        std::nullopt, std::nullopt, SnippetShortcutUpdate::set(shortcut));
        });
    }
    int usedCount() const
    {
        const QStringList &events = m_harness->backend->events;
        return int(std::count_if(events.cbegin(), events.cend(), [](const QString &event) {
            return event.section(QLatin1Char(' '), 0, 0) == QLatin1String("snippet_shortcut_used");
        }));
    }
    bool idle() { return !model().snippetShortcutRunner()->task(); }

    // Whether another client may grab the combination now (it is let go again at once).
    bool otherClientCanGrab(qint64 keyCode)
    {
        X11Connection other;
        xcb_connection_t *c = other.get();
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | m_keyboard.modifierBit(XKB_KEY_Alt_L);
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_grab_key_checked(c, 0, other.root(), modifiers, key(keyCode), XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC)));
        if (error)
            return false;
        xcb_ungrab_key(c, key(keyCode), other.root(), modifiers);
        other.roundTrip();
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyboard.isValid());
        m_control = m_keyboard.keycodeOf(XKB_KEY_Control_L);
        m_alt = m_keyboard.keycodeOf(XKB_KEY_Alt_L);
        QVERIFY(m_control && m_alt && key(keyK) && key(keyL) && key(keyJ));
        m_harness = std::make_unique<AppModelHarness>(true, ClipboardStorage::inMemory, AppModelHarness::Desktop::x11);
        connect(m_harness->desktopGrabber, &HotKeyGrabber::grabStateChanged, this,
                [this](HotKeyCombination combination, GrabState state) { m_states.insert(combination, state); });
        model().launch(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(shortcuts().isStarted(), timeout);
    }

    void cleanupTestCase()
    {
        if (m_harness)
            test::await(model().stop());
        m_harness.reset();
    }

    void heldThenReleasedCopiesOnce()
    {
        const SnippetRecord sign = save(QStringLiteral("Sign"), {keyK, ctrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(state(keyK), GrabState::held, timeout);
        model().showClipboardOrWelcome();
        QTRY_VERIFY_WITH_TIMEOUT(model().clipboardPanel()->isWindowVisible(), timeout);

        // Held until the server repeats the key: nothing happens before the release.
        int repeats = 0;
        const QMetaObject::Connection counting =
            connect(m_harness->desktopGrabber, &HotKeyGrabber::keyEvent, this,
                    [&repeats](const HotKeyEvent &, bool repeat) { repeats += repeat ? 1 : 0; });
        m_keyboard.pressChord({m_control, m_alt}, key(keyK));
        QTRY_VERIFY_WITH_TIMEOUT(repeats > 0, timeout);
        disconnect(counting);
        QVERIFY(idle());
        QCOMPARE(usedCount(), 0);
        m_keyboard.releaseChord({m_control, m_alt}, key(keyK));
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), 1, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), timeout);
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("Sign body"));
        QTRY_VERIFY_WITH_TIMEOUT(!model().clipboardPanel()->isWindowVisible(), timeout);
        QCOMPARE(usedCount(), 1);
        offGuiThread([&] { model().history()->deleteSnippet(sign.id()); });
        QTRY_COMPARE_WITH_TIMEOUT(state(keyK), GrabState::released, timeout);
    }

    // The snippet's text is typed into the application that was active (a small text field of the
    // test's own) once the shortcut's keys are let go.
    void typeTextTypesIntoTheActiveApplication()
    {
        typingtarget::Client target;
        QVERIFY(target.start());
        const RunningApp app{target.window(), target.pid(), QString()};
        QVERIFY(test::activateWindow(app.window));
        m_harness->active = app;
        const SnippetRecord typer = save(QStringLiteral("Typer"), {keyL, ctrlAlt, Action::typeText});
        QTRY_COMPARE_WITH_TIMEOUT(state(keyL), GrabState::held, timeout);
        QSignalSpy ended(&model().synthesizedTyping(), &SynthesizedTyping::runEnded);
        tap(keyL);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), timeout);
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
        QVERIFY2(target.waitFor(QStringLiteral("Typer body")), qPrintable(target.text().value_or(QString())));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), timeout);
        m_harness->active.reset();
        offGuiThread([&] { model().history()->deleteSnippet(typer.id()); });
        QTRY_COMPARE_WITH_TIMEOUT(state(keyL), GrabState::released, timeout);
    }

    void aChangedShortcutMovesTheGrab()
    {
        const SnippetRecord sign = save(QStringLiteral("Mover"), {keyK, ctrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(state(keyK), GrabState::held, timeout);
        QVERIFY(!otherClientCanGrab(keyK));
        offGuiThread([&] {
            model().history()->renameSnippet(sign.id(), sign.title(), std::nullopt,
                                             SnippetShortcutUpdate::set(SnippetShortcut{keyJ, ctrlAlt, Action::copy}));
        });
        QTRY_COMPARE_WITH_TIMEOUT(state(keyJ), GrabState::held, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(state(keyK), GrabState::released, timeout);
        QVERIFY(otherClientCanGrab(keyK));
        QVERIFY(!otherClientCanGrab(keyJ));
        offGuiThread([&] { model().history()->deleteSnippet(sign.id()); });
        QTRY_COMPARE_WITH_TIMEOUT(state(keyJ), GrabState::released, timeout);
    }

    // A stored key code that names no key (52) is registered as far as the server allows: reported
    // unavailable, logged once, and the other snippets go on working.
    void aKeyThatDoesNotExist()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no such key")));
        const SnippetRecord nowhere = save(QStringLiteral("Nowhere"), {52, ctrlAlt, Action::copy});
        const SnippetRecord sign = save(QStringLiteral("Here"), {keyK, ctrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(state(52), GrabState::unavailable, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(state(keyK), GrabState::held, timeout);
        QVERIFY(shortcuts().registrations().contains(nowhere.id()));
        const int used = usedCount();
        tap(keyK);
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), used + 1, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), timeout);
        offGuiThread([&] { model().history()->deleteSnippets({nowhere.id(), sign.id()}); });
        QTRY_COMPARE_WITH_TIMEOUT(state(keyK), GrabState::released, timeout);
    }

    void aCombinationAnotherClientHeld()
    {
        auto other = std::make_unique<X11Connection>();
        xcb_connection_t *c = other->get();
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | m_keyboard.modifierBit(XKB_KEY_Alt_L);
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_grab_key_checked(c, 0, other->root(), modifiers, key(keyJ), XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!error);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        const SnippetRecord held = save(QStringLiteral("Held"), {keyJ, ctrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(shortcuts().takenSnippets(), QSet<QUuid>{held.id()}, timeout);

        // The other program exits; the next change of the snippets brings the shortcuts in step.
        other.reset();
        const SnippetRecord plain = save(QStringLiteral("Plain"), {keyK, ctrlAlt, Action::copy});
        QTRY_VERIFY_WITH_TIMEOUT(shortcuts().takenSnippets().isEmpty(), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(state(keyJ), GrabState::held, timeout);
        const int used = usedCount();
        tap(keyJ);
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), used + 1, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), timeout);
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("Held body"));
        offGuiThread([&] { model().history()->deleteSnippets({held.id(), plain.id()}); });
    }
};

QTEST_MAIN(TestSnippetShortcutsDesktop)
#include "tst_snippetshortcutsdesktop.moc"
