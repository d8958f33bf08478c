// test-labels: x11
// The shortcut recorder on a real X server, typed through XTest into its window: a chord recorded
// by key position, the application's own chord recorded while its grab is let go (and not fired),
// with the grab back afterwards, and a chord another X client holds refused with the previous
// combination kept.
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "support/X11Keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace lumetra;
using GrabState = HotKeyGrabber::GrabState;

namespace {
constexpr qint64 x11RecorderKeyX = 7, x11RecorderKeyK = 40;

QString x11RecorderText(std::optional<HotKeyCombination> combination)
{
    return combination ? QStringLiteral("%1/%2").arg(combination->keyCode).arg(combination->modifiers)
                       : QStringLiteral("none");
}
} // namespace

class TestX11ShortcutRecorder : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    test::X11Keyboard m_keyboard;
    xcb_keycode_t m_x = 0, m_v = 0, m_k = 0, m_super = 0, m_shift = 0, m_control = 0, m_alt = 0;

    X11HotKeyGrabber *m_grabber = nullptr;
    std::unique_ptr<GlobalHotKeyRegistry> m_registry;
    QList<GrabState> m_reports; // the grabber's reports, in order
    std::unique_ptr<QWidget> m_window;
    QStringList m_changes;

    // A registry over a grabber of its own whose keymap has been read.
    void makeRegistry()
    {
        auto grabber = std::make_unique<X11HotKeyGrabber>();
        m_grabber = grabber.get();
        QVERIFY(m_grabber->isValid());
        connect(m_grabber, &HotKeyGrabber::grabStateChanged, this,
                [this](HotKeyCombination, GrabState state) { m_reports << state; });
        m_registry = std::make_unique<GlobalHotKeyRegistry>(*m_defaults, std::move(grabber));
        QTRY_VERIFY(m_registry->combinationOfKey(m_x, 0).has_value());
    }

    // The recorder in an active window (the X input focus) beside another field.
    template <typename Binding> ShortcutRecorder *showRecorder(const Binding &binding)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *other = new QLineEdit(m_window.get());
        layout->addWidget(other);
        auto *recorder = new ShortcutRecorder(*m_registry, binding, m_window.get());
        layout->addWidget(recorder);
        connect(recorder, &ShortcutRecorder::changedByUser, this,
                [this](std::optional<HotKeyCombination> value) { m_changes << x11RecorderText(value); });
        other->setFocus();
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()) || !giveInputFocus(m_window.get()))
            qFatal("the recorder's window did not become active");
        return recorder;
    }

    // Gives a top-level widget the X input focus at the server's current time. No window manager
    // runs here, and Qt's own activation carries the time of the last event it read, which the
    // server refuses when a later focus change (a closed alert's) happened in between.
    bool giveInputFocus(QWidget *window)
    {
        xcb_connection_t *c = m_keyboard.connection().get();
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()), XCB_CURRENT_TIME);
        m_keyboard.connection().roundTrip();
        return QTest::qWaitForWindowActive(window);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keyboard.isValid());
        m_x = m_keyboard.keycode("AB02");
        m_v = m_keyboard.keycode("AB04");
        m_k = m_keyboard.keycode("AC08");
        m_super = m_keyboard.keycodeOf(XKB_KEY_Super_L);
        m_shift = m_keyboard.keycodeOf(XKB_KEY_Shift_L);
        m_control = m_keyboard.keycodeOf(XKB_KEY_Control_L);
        m_alt = m_keyboard.keycodeOf(XKB_KEY_Alt_L);
        QVERIFY(m_x && m_v && m_k && m_super && m_shift && m_control && m_alt);
    }
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_reports.clear();
        m_changes.clear();
        makeRegistry();
    }
    void cleanup()
    {
        m_window.reset();
        m_registry.reset();
        m_defaults.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
    }

    void recordsSuperShiftX()
    {
        ShortcutRecorder *recorder = showRecorder(std::optional<HotKeyCombination>());
        recorder->setFocus(Qt::TabFocusReason);
        QVERIFY(recorder->isRecording());
        m_keyboard.tap({m_super, m_shift}, m_x);
        QTRY_VERIFY(!recorder->isRecording());
        const HotKeyCombination recorded =
            HotKeyCombination::make(x11RecorderKeyX, HotKeyCombination::command | HotKeyCombination::shift);
        QTRY_COMPARE(x11RecorderText(recorder->combination()), x11RecorderText(recorded));
        QCOMPARE(recorder->text(), QStringLiteral("Shift+Super+X"));
        QCOMPARE(m_changes, QStringList{x11RecorderText(recorded)});
        QVERIFY(!recorder->alert());
    }

    // The toggle chord, held by the application, reaches the recorder while it records and fires
    // nothing; afterwards the grab is back and the chord fires again.
    void heldChordRecordedNotFired()
    {
        const HotKeyName &toggle = GlobalShortcutNames::toggleClipboard();
        auto stream = m_registry->events(toggle);
        int fired = 0;
        connect(stream.get(), &HotKeyStream::keyEvent, this, [&] { ++fired; });
        QTRY_COMPARE(m_reports, QList<GrabState>{GrabState::held});
        // Held: the chord goes to the stream, not to the window.
        m_keyboard.tap({m_super, m_shift}, m_v);
        QTRY_COMPARE(fired, 2);

        ShortcutRecorder *recorder = showRecorder(toggle);
        QCOMPARE(recorder->text(), QStringLiteral("Shift+Super+V"));
        recorder->setFocus(Qt::MouseFocusReason);
        QVERIFY(recorder->isRecording());
        QTRY_COMPARE(m_reports.last(), GrabState::released);

        m_keyboard.tap({m_super, m_shift}, m_v);
        QTRY_COMPARE(m_changes.size(), 1);
        QCOMPARE(m_changes.first(), x11RecorderText(*toggle.defaultCombination));
        QVERIFY(!recorder->isRecording());
        QVERIFY(!recorder->alert());
        // Recorded into the registry's storage (no longer merely the default).
        QCOMPARE(m_defaults->value(GlobalHotKeyRegistry::settingsKey(toggle.name)).typeId(), QMetaType::QVariantMap);

        QTRY_COMPARE(m_reports.last(), GrabState::held);
        QCOMPARE(fired, 2);
        m_keyboard.tap({m_super, m_shift}, m_v);
        QTRY_COMPARE(fired, 4);
        QCOMPARE(m_changes.size(), 1);
    }

    // Another client grabs Ctrl+Alt+K with NumLock on: typed without NumLock the chord still
    // reaches the recorder (a chord grabbed in every lock state never would, as with a desktop's
    // own shortcuts), and the test grab of its variants finds it taken.
    void chordOfAnotherClientRefused()
    {
        xcb_connection_t *c = m_keyboard.connection().get();
        const uint16_t altBit = m_keyboard.modifierBit(XKB_KEY_Alt_L);
        const uint16_t numLockBit = m_keyboard.modifierBit(XKB_KEY_Num_Lock);
        QVERIFY(altBit && numLockBit);
        QCOMPARE(m_keyboard.lockedModifiers() & numLockBit, 0);
        const uint16_t held = XCB_MOD_MASK_CONTROL | altBit | numLockBit;
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_grab_key_checked(c, 0, m_keyboard.connection().root(), held, m_k,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!error);

        const HotKeyCombination before =
            HotKeyCombination::make(x11RecorderKeyX, HotKeyCombination::command | HotKeyCombination::shift);
        ShortcutRecorder *recorder = showRecorder(std::optional(before));
        recorder->setFocus(Qt::TabFocusReason);
        m_keyboard.tap({m_control, m_alt}, m_k);
        QTRY_VERIFY(recorder->alert());
        const QPointer<QMessageBox> alert = recorder->alert();
        QCOMPARE(alert->text(), QStringLiteral("“Ctrl+Alt+K” is already used by another program or the system."));
        QCOMPARE(x11RecorderText(recorder->combination()), x11RecorderText(before));
        QVERIFY(m_changes.isEmpty());
        alert->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!alert);
        QCOMPARE(x11RecorderText(recorder->combination()), x11RecorderText(before));

        // Once the other client lets go, the same chord is recorded. The alert may have had the
        // input focus: the window takes it back, and a click records again.
        xcb_ungrab_key(c, m_k, m_keyboard.connection().root(), held);
        m_keyboard.connection().roundTrip();
        QVERIFY(giveInputFocus(m_window.get()));
        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(recorder->isRecording());
        m_keyboard.tap({m_control, m_alt}, m_k);
        QTRY_COMPARE(m_changes.size(), 1);
        QCOMPARE(x11RecorderText(recorder->combination()),
                 x11RecorderText(
                     HotKeyCombination::make(x11RecorderKeyK, HotKeyCombination::control | HotKeyCombination::option)));
    }
};

QTEST_MAIN(TestX11ShortcutRecorder)
#include "tst_x11shortcutrecorder.moc"
