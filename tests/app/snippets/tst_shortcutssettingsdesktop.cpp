// test-labels: desktop x11
// The Shortcuts settings page on the test desktop, over the application model: the real hot-key
// registry with the X server's grabs and a second X client. The typing switch holds and lets go of
// "typeClipboard"; the toggle recorder refuses the other shortcut's and a snippet's combinations,
// and an accepted one is held at once with the old one let go; a combination another client holds
// shows the marker; Edit opens the editor on the snippet.
#include "app/editor/ClipboardEditorModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/snippets/ShortcutsSettingsView.h"
#include "app/snippets/SnippetShortcutSettingsRow.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/SettingsSection.h"
#include "app/ui/ShortcutRecorder.h"
#include "core/history/ClipboardHistory.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "support/AppModelHarness.h"
#include "support/AwaitTask.h"
#include "support/OffGuiThread.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;
using Action = SnippetShortcut::Action;

namespace {

constexpr int timeout = 20000;
constexpr qint64 ctrlAlt = 4096 | 2048;
constexpr qint64 keyK = 40, keyL = 37, keyJ = 38;

} // namespace

class TestShortcutsSettingsDesktop : public QObject {
    Q_OBJECT

    X11Keyboard m_keyboard;
    std::unique_ptr<AppModelHarness> m_harness;
    std::unique_ptr<SettingsWindow> m_window;
    xcb_keycode_t m_control = 0, m_alt = 0, m_super = 0, m_shift = 0, m_v = 0;
    // The latest state the X server's grabber reported for each combination.
    QHash<HotKeyCombination, HotKeyGrabber::GrabState> m_grabStates;

    AppModel &model() { return *m_harness->model; }
    ShortcutsSettingsView *page() { return qobject_cast<ShortcutsSettingsView *>(m_window->pageView()); }
    xcb_keycode_t key(qint64 keyCode)
    {
        return m_keyboard.keycode(keyCode == keyK ? "AC08" : keyCode == keyL ? "AC09" : "AC07");
    }
    SnippetRecord save(const QString &name, SnippetShortcut shortcut)
    {
        const std::shared_ptr<ClipboardHistory> history = model().history();
        return offGuiThread([&] {
            return history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name)}, std::nullopt, std::nullopt,
                                        SnippetShortcutUpdate::set(shortcut));
        });
    }
    // The X modifier mask of a stored one (command = Super, option = Alt).
    uint16_t xModifiers(qint64 modifiers)
    {
        uint16_t mask = 0;
        if (modifiers & HotKeyCombination::control)
            mask |= XCB_MOD_MASK_CONTROL;
        if (modifiers & HotKeyCombination::shift)
            mask |= XCB_MOD_MASK_SHIFT;
        if (modifiers & HotKeyCombination::option)
            mask |= m_keyboard.modifierBit(XKB_KEY_Alt_L);
        if (modifiers & HotKeyCombination::command)
            mask |= m_keyboard.modifierBit(XKB_KEY_Super_L);
        return mask;
    }
    // Whether another client may grab the key with the stored modifiers now (let go again at once).
    bool otherClientCanGrab(xcb_keycode_t keycode, qint64 modifiers)
    {
        X11Connection other;
        xcb_connection_t *c = other.get();
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_grab_key_checked(c, 0, other.root(), xModifiers(modifiers), keycode,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        if (error)
            return false;
        xcb_ungrab_key(c, keycode, other.root(), xModifiers(modifiers));
        other.roundTrip();
        return true;
    }
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyboard.isValid());
        m_control = m_keyboard.keycodeOf(XKB_KEY_Control_L);
        m_alt = m_keyboard.keycodeOf(XKB_KEY_Alt_L);
        m_super = m_keyboard.keycodeOf(XKB_KEY_Super_L);
        m_shift = m_keyboard.keycodeOf(XKB_KEY_Shift_L);
        m_v = m_keyboard.keycode("AB04");
        QVERIFY(m_control && m_alt && m_super && m_shift && m_v && key(keyK) && key(keyL) && key(keyJ));
        m_harness = std::make_unique<AppModelHarness>(true, ClipboardStorage::inMemory, AppModelHarness::Desktop::x11);
        QVERIFY(m_harness->desktopGrabber);
        connect(m_harness->desktopGrabber, &HotKeyGrabber::grabStateChanged, this,
                [this](HotKeyCombination combination, HotKeyGrabber::GrabState state) {
                    m_grabStates.insert(combination, state);
                });
        model().launch(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(model().snippetShortcuts()->isStarted(), timeout);
        SettingsPageServices services;
        services.hotKeys = &m_harness->hotKeys;
        services.clipboardTyping = model().clipboardTypingShortcut();
        services.accessibility = model().accessibility();
        m_window = std::make_unique<SettingsWindow>(model().settingsModel(), m_harness->standard,
                                                    m_harness->root.token(), services);
        model().settingsModel()->navigate(SettingsPage::shortcuts);
        m_window->show();
        QVERIFY(page());
        QTRY_VERIFY_WITH_TIMEOUT(page()->appShortcutsSection()->isEnabled(), timeout);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        if (m_harness)
            test::await(model().stop());
        m_harness.reset();
    }

    void theSwitchHoldsTypeClipboard()
    {
        const HotKeyCombination type = *GlobalShortcutNames::typeClipboard().defaultCombination;
        QCheckBox *typing = page()->typingSwitch();
        QVERIFY(!typing->isChecked());
        QVERIFY(otherClientCanGrab(m_v, type.modifiers));
        typing->click();
        QVERIFY(model().clipboardTypingShortcut()->isEnabled());
        // A probe sent before the grabber's own grab reached the server would take the combination
        // from it: each probe waits for the grabber's report.
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(type), HotKeyGrabber::GrabState::held, timeout);
        QVERIFY(!otherClientCanGrab(m_v, type.modifiers));
        // Typing is possible here: no permission window.
        QVERIFY(!model().accessibility()->isPresented());
        typing->click();
        QVERIFY(!model().clipboardTypingShortcut()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(type), HotKeyGrabber::GrabState::released, timeout);
        QVERIFY(otherClientCanGrab(m_v, type.modifiers));
    }

    void aCombinationAnotherClientHoldsShowsTheMarker()
    {
        X11Connection other;
        xcb_connection_t *c = other.get();
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_grab_key_checked(c, 0, other.root(), xModifiers(ctrlAlt), key(keyJ),
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!error);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("another program holds")));
        const SnippetRecord held = save(QStringLiteral("Held"), {keyJ, ctrlAlt, Action::copy});
        QTRY_VERIFY_WITH_TIMEOUT(page()->row(held.id()) && page()->row(held.id())->isTaken(), timeout);
        QVERIFY(!page()->row(held.id())->takenRect().isEmpty());
        offGuiThread([&] { model().history()->deleteSnippet(held.id()); });
        QTRY_VERIFY_WITH_TIMEOUT(!page()->row(held.id()), timeout);
    }

    // The toggle recorder on the real registry, given the chords as the X server reports them (the
    // keycode and modifier state): the other application shortcut's and a snippet's are refused
    // naming their holders, its own is taken again; an accepted one is held at once and the one it
    // replaces let go, as a second client finds.
    void theToggleRecorderOnTheServer()
    {
        const HotKeyName &toggle = GlobalShortcutNames::toggleClipboard();
        const HotKeyCombination before = *m_harness->hotKeys.combination(toggle);
        const HotKeyCombination type = *m_harness->hotKeys.combination(GlobalShortcutNames::typeClipboard());
        const HotKeyCombination next = HotKeyCombination::make(keyL, ctrlAlt);
        const SnippetRecord sign = save(QStringLiteral("Sign"), {keyK, ctrlAlt, Action::copy});
        QTRY_VERIFY_WITH_TIMEOUT(page()->row(sign.id()), timeout);
        ShortcutRecorder *recorder = page()->toggleClipboardRecorder();
        const auto record = [&](xcb_keycode_t keycode, int qtKey, qint64 modifiers) {
            recorder->startRecording();
            QVERIFY(recorder->isRecording());
            Qt::KeyboardModifiers qtModifiers;
            qtModifiers.setFlag(Qt::MetaModifier, modifiers & HotKeyCombination::command);
            qtModifiers.setFlag(Qt::ShiftModifier, modifiers & HotKeyCombination::shift);
            qtModifiers.setFlag(Qt::AltModifier, modifiers & HotKeyCombination::option);
            qtModifiers.setFlag(Qt::ControlModifier, modifiers & HotKeyCombination::control);
            QKeyEvent press(QEvent::KeyPress, qtKey, qtModifiers, keycode, 0, xModifiers(modifiers));
            QApplication::sendEvent(recorder, &press);
            QVERIFY(!recorder->isRecording());
        };
        const auto refusedFor = [&](const QString &holder) {
            QTRY_VERIFY_WITH_TIMEOUT(recorder->alert(), timeout);
            QCOMPARE(recorder->alert()->text(),
                     QStringLiteral("This shortcut is assigned to “%1”. Choose another combination.").arg(holder));
            recorder->alert()->close();
            QTRY_VERIFY_WITH_TIMEOUT(!recorder->alert(), timeout);
            QCOMPARE(m_harness->hotKeys.combination(toggle), before);
        };
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(before), HotKeyGrabber::GrabState::held, timeout);

        record(m_v, Qt::Key_V, type.modifiers);
        refusedFor(QStringLiteral("Type current clipboard"));
        record(key(keyK), Qt::Key_K, ctrlAlt);
        refusedFor(QStringLiteral("Sign"));
        // Its own: stored again, nothing refused.
        QSignalSpy writes(&m_harness->standard, &UserDefaults::changed);
        const auto stored = [&] {
            return std::any_of(writes.cbegin(), writes.cend(), [&](const QList<QVariant> &write) {
                return write.first().toString() == GlobalHotKeyRegistry::settingsKey(toggle.name);
            });
        };
        record(m_v, Qt::Key_V, before.modifiers);
        QTRY_VERIFY_WITH_TIMEOUT(stored(), timeout);
        QVERIFY(!recorder->alert());
        QCOMPARE(m_harness->hotKeys.combination(toggle), before);
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(before), HotKeyGrabber::GrabState::held, timeout);

        // A free one: held as soon as the grabber says so (its grab waited for the server's answer,
        // after the release of the old one on the same connection).
        m_grabStates.remove(next);
        record(key(keyL), Qt::Key_L, ctrlAlt);
        QTRY_COMPARE_WITH_TIMEOUT(m_harness->hotKeys.combination(toggle), std::optional<HotKeyCombination>(next),
                                  timeout);
        QVERIFY(!recorder->alert());
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(next), HotKeyGrabber::GrabState::held, timeout);
        QCOMPARE(m_grabStates.value(before), HotKeyGrabber::GrabState::released);
        QVERIFY(!otherClientCanGrab(key(keyL), ctrlAlt));
        QVERIFY(otherClientCanGrab(m_v, before.modifiers));

        // Back to the default for the other cases.
        m_harness->hotKeys.reset(toggle);
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(before), HotKeyGrabber::GrabState::held, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_grabStates.value(next), HotKeyGrabber::GrabState::released, timeout);
        offGuiThread([&] { model().history()->deleteSnippet(sign.id()); });
        QTRY_VERIFY_WITH_TIMEOUT(!page()->row(sign.id()), timeout);
    }

    void editOpensTheEditorOnTheSnippet()
    {
        const SnippetRecord sign = save(QStringLiteral("Sign"), {keyK, ctrlAlt, Action::copy});
        QTRY_VERIFY_WITH_TIMEOUT(page()->row(sign.id()), timeout);
        const qint64 requests = model().editorRequest();
        page()->row(sign.id())->editButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(model().editorRequest(), requests + 1, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(model().editor()->selectedIDs(), QSet<QUuid>{sign.id()}, timeout);
        offGuiThread([&] { model().history()->deleteSnippet(sign.id()); });
    }
};

QTEST_MAIN(TestShortcutsSettingsDesktop)
#include "tst_shortcutssettingsdesktop.moc"
