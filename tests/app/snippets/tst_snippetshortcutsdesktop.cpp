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
#include "support/ClipboardOwner.h"
#include "support/OffGuiThread.h"
#include "support/ShortcutsDesktopRig.h"
#include "support/X11HelperWindow.h"

#include "../../../tools/typingtarget/TypingTargetClient.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;
using GrabState = HotKeyGrabber::GrabState;
using Action = SnippetShortcut::Action;

namespace {

constexpr int shortcutsDesktopTimeout = 20000;
// Ctrl+Alt with K, L and J: free on the test desktop.
constexpr qint64 shortcutsDesktopCtrlAlt = 4096 | 2048;
constexpr qint64 shortcutsDesktopKeyK = 40, shortcutsDesktopKeyL = 37, shortcutsDesktopKeyJ = 38;

} // namespace

class TestSnippetShortcutsDesktop : public QObject {
    Q_OBJECT

    ShortcutsDesktopRig m_desktop;

    AppModel &model() { return m_desktop.model(); }
    SnippetShortcuts &shortcuts() { return *model().snippetShortcuts(); }
    GrabState state(qint64 keyCode) const
    {
        return m_desktop.state(HotKeyCombination{keyCode, shortcutsDesktopCtrlAlt});
    }
    xcb_keycode_t key(qint64 keyCode)
    {
        return m_desktop.keyboard.keycode(keyCode == shortcutsDesktopKeyK   ? "AC08"
                                          : keyCode == shortcutsDesktopKeyL ? "AC09"
                                                                            : "AC07");
    }
    void tap(qint64 keyCode) { m_desktop.keyboard.tap({m_desktop.control, m_desktop.alt}, key(keyCode)); }

    SnippetRecord save(const QString &name, SnippetShortcut shortcut)
    {
        const std::shared_ptr<ClipboardHistory> history = model().history();
        return offGuiThread([&] {
            return history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" body"))},
                                        std::nullopt, std::nullopt, SnippetShortcutUpdate::set(shortcut));
        });
    }
    int usedCount() const { return m_desktop.usedCount(); }
    bool idle() { return !model().snippetShortcutRunner()->task(); }

    // Whether another client may grab the combination now (it is let go again at once).
    bool otherClientCanGrab(qint64 keyCode)
    {
        X11Connection other;
        xcb_connection_t *c = other.get();
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | m_desktop.keyboard.modifierBit(XKB_KEY_Alt_L);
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
        m_desktop.start(ClipboardStorage::inMemory, shortcutsDesktopTimeout);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(key(shortcutsDesktopKeyK) && key(shortcutsDesktopKeyL) && key(shortcutsDesktopKeyJ));
    }

    void cleanupTestCase() { m_desktop.stop(); }

    void heldThenReleasedCopiesOnce()
    {
        const SnippetRecord sign =
            save(QStringLiteral("Sign"), {shortcutsDesktopKeyK, shortcutsDesktopCtrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyK), GrabState::held, shortcutsDesktopTimeout);
        model().showClipboardOrWelcome();
        QTRY_VERIFY_WITH_TIMEOUT(model().clipboardPanel()->isWindowVisible(), shortcutsDesktopTimeout);

        // Held until the server repeats the key: nothing happens before the release.
        int repeats = 0;
        const QMetaObject::Connection counting =
            connect(m_desktop.harness->desktopGrabber, &HotKeyGrabber::keyEvent, this,
                    [&repeats](const HotKeyEvent &, bool repeat) { repeats += repeat ? 1 : 0; });
        m_desktop.keyboard.pressChord({m_desktop.control, m_desktop.alt}, key(shortcutsDesktopKeyK));
        QTRY_VERIFY_WITH_TIMEOUT(repeats > 0, shortcutsDesktopTimeout);
        disconnect(counting);
        QVERIFY(idle());
        QCOMPARE(usedCount(), 0);
        m_desktop.keyboard.releaseChord({m_desktop.control, m_desktop.alt}, key(shortcutsDesktopKeyK));
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), 1, shortcutsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), shortcutsDesktopTimeout);
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("Sign body"));
        QTRY_VERIFY_WITH_TIMEOUT(!model().clipboardPanel()->isWindowVisible(), shortcutsDesktopTimeout);
        QCOMPARE(usedCount(), 1);
        offGuiThread([&] { model().history()->deleteSnippet(sign.id()); });
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyK), GrabState::released, shortcutsDesktopTimeout);
    }

    // The snippet's text is typed into the application that was active (a small text field of the
    // test's own) once the shortcut's keys are let go.
    void typeTextTypesIntoTheActiveApplication()
    {
        typingtarget::Client target;
        QVERIFY(target.start());
        const RunningApp app{target.window(), target.pid(), QString()};
        QVERIFY(test::activateWindow(app.window));
        m_desktop.harness->active = app;
        const SnippetRecord typer =
            save(QStringLiteral("Typer"), {shortcutsDesktopKeyL, shortcutsDesktopCtrlAlt, Action::typeText});
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyL), GrabState::held, shortcutsDesktopTimeout);
        QSignalSpy ended(&model().synthesizedTyping(), &SynthesizedTyping::runEnded);
        tap(shortcutsDesktopKeyL);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), shortcutsDesktopTimeout);
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
        QVERIFY2(target.waitFor(QStringLiteral("Typer body")), qPrintable(target.text().value_or(QString())));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), shortcutsDesktopTimeout);
        m_desktop.harness->active.reset();
        offGuiThread([&] { model().history()->deleteSnippet(typer.id()); });
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyL), GrabState::released, shortcutsDesktopTimeout);
    }

    void aChangedShortcutMovesTheGrab()
    {
        const SnippetRecord sign =
            save(QStringLiteral("Mover"), {shortcutsDesktopKeyK, shortcutsDesktopCtrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyK), GrabState::held, shortcutsDesktopTimeout);
        QVERIFY(!otherClientCanGrab(shortcutsDesktopKeyK));
        offGuiThread([&] {
            model().history()->renameSnippet(sign.id(), sign.title(), std::nullopt,
                                             SnippetShortcutUpdate::set(SnippetShortcut{
                                                 shortcutsDesktopKeyJ, shortcutsDesktopCtrlAlt, Action::copy}));
        });
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyJ), GrabState::held, shortcutsDesktopTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyK), GrabState::released, shortcutsDesktopTimeout);
        QVERIFY(otherClientCanGrab(shortcutsDesktopKeyK));
        QVERIFY(!otherClientCanGrab(shortcutsDesktopKeyJ));
        offGuiThread([&] { model().history()->deleteSnippet(sign.id()); });
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyJ), GrabState::released, shortcutsDesktopTimeout);
    }

    // A stored key code that names no key (52) is registered as far as the server allows: reported
    // unavailable, logged once, and the other snippets go on working.
    void aKeyThatDoesNotExist()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no such key")));
        const SnippetRecord nowhere = save(QStringLiteral("Nowhere"), {52, shortcutsDesktopCtrlAlt, Action::copy});
        const SnippetRecord sign =
            save(QStringLiteral("Here"), {shortcutsDesktopKeyK, shortcutsDesktopCtrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(state(52), GrabState::unavailable, shortcutsDesktopTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyK), GrabState::held, shortcutsDesktopTimeout);
        QVERIFY(shortcuts().registrations().contains(nowhere.id()));
        const int used = usedCount();
        tap(shortcutsDesktopKeyK);
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), used + 1, shortcutsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), shortcutsDesktopTimeout);
        offGuiThread([&] { model().history()->deleteSnippets({nowhere.id(), sign.id()}); });
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyK), GrabState::released, shortcutsDesktopTimeout);
    }

    void aCombinationAnotherClientHeld()
    {
        auto other = std::make_unique<X11Connection>();
        xcb_connection_t *c = other->get();
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | m_desktop.keyboard.modifierBit(XKB_KEY_Alt_L);
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_grab_key_checked(c, 0, other->root(), modifiers, key(shortcutsDesktopKeyJ),
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!error);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        const SnippetRecord held =
            save(QStringLiteral("Held"), {shortcutsDesktopKeyJ, shortcutsDesktopCtrlAlt, Action::copy});
        QTRY_COMPARE_WITH_TIMEOUT(shortcuts().takenSnippets(), QSet<QUuid>{held.id()}, shortcutsDesktopTimeout);

        // The other program exits; the next change of the snippets brings the shortcuts in step.
        other.reset();
        const SnippetRecord plain =
            save(QStringLiteral("Plain"), {shortcutsDesktopKeyK, shortcutsDesktopCtrlAlt, Action::copy});
        QTRY_VERIFY_WITH_TIMEOUT(shortcuts().takenSnippets().isEmpty(), shortcutsDesktopTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(state(shortcutsDesktopKeyJ), GrabState::held, shortcutsDesktopTimeout);
        const int used = usedCount();
        tap(shortcutsDesktopKeyJ);
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), used + 1, shortcutsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), shortcutsDesktopTimeout);
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("Held body"));
        offGuiThread([&] { model().history()->deleteSnippets({held.id(), plain.id()}); });
    }
};

QTEST_MAIN(TestSnippetShortcutsDesktop)
#include "tst_snippetshortcutsdesktop.moc"
