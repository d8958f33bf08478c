// test-labels: desktop x11
// Type Text through the application model on the test desktop (openbox, the X server's key grabs,
// XTest), into a small Qt program of its own (lumetra_typingtarget): the panel's Type Text types
// into the window that was active before the panel opened, and names its application, so that an
// application listed for keycode mode gets keycode typing from the panel too (a character without a
// key on the layout refuses the whole text with its sentence); the clipboard-typing shortcut, sent
// through XTest, types the clipboard only once Ctrl and Super are let go; while the switch is on a
// second client cannot grab the combination, and can once it is off.
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "platform/x11/KeycodeTyping.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "platform/x11/X11ClipboardWriter.h"
#include "support/AppModelHarness.h"
#include "support/LumetraProcess.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../../tools/typingtarget/TypingTargetClient.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace lumetra;
using lumetra::test::AppModelHarness;

namespace {
constexpr int timeout = 20000;
// The typing target's desktop entry, installed in the test's own data folder: the target is named
// by its executable.
const QString targetId = QStringLiteral("org.example.TypingTarget");

} // namespace

class TestTypingAppDesktop : public QObject {
    Q_OBJECT

    test::X11Keyboard m_keyboard;
    typingtarget::Client m_target;
    std::unique_ptr<AppModelHarness> m_harness;
    // What the X server's grabber last reported of each combination.
    QHash<HotKeyCombination, HotKeyGrabber::GrabState> m_grabStates;

    RunningApp target() const { return RunningApp{m_target.window(), m_target.pid(), QString()}; }

    QString targetEntryPath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/applications/") + targetId + QStringLiteral(".desktop");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(QFileInfo(targetEntryPath()).path()));
        QFile entry(targetEntryPath());
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write("[Desktop Entry]\nType=Application\nName=Typing Target\nExec=lumetra_typingtarget\n");
        entry.close();
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_target.start());
        m_harness = std::make_unique<AppModelHarness>(true, ClipboardStorage::inMemory, AppModelHarness::Desktop::x11);
        QVERIFY(m_harness->desktopGrabber);
        connect(m_harness->desktopGrabber, &HotKeyGrabber::grabStateChanged, this,
                [this](HotKeyCombination combination, HotKeyGrabber::GrabState state) {
                    m_grabStates.insert(combination, state);
                });
        for (const HotKeyName *name : {&GlobalShortcutNames::toggleClipboard(), &GlobalShortcutNames::typeClipboard()})
            m_harness->hotKeys.setCombination(*name, name->defaultCombination);
        m_harness->model->launch(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->model->hasLifetimeTask(), timeout);
    }

    void init()
    {
        QVERIFY(test::activateWindow(target().window));
        QVERIFY(m_target.clear());
        m_harness->active = target();
    }

    void cleanup()
    {
        ClipboardPanelController *panel = m_harness->model->clipboardPanel();
        if (panel->isWindowVisible())
            panel->hide(false);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isWindowVisible(), timeout);
    }

    void cleanupTestCase()
    {
        QFile::remove(targetEntryPath());
        if (m_harness)
            m_harness->model->advanceLifecycle(AppModel::Lifecycle::stopping);
        m_harness.reset();
    }

    void thePanelsTypeTextTypesIntoTheWindowBefore()
    {
        ClipboardPanelController *panel = m_harness->model->clipboardPanel();
        m_harness->model->toggleClipboard();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isWindowVisible(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(panel->typingTarget(), timeout);
        const std::optional<RunningApp> before = panel->typingTarget();
        QCOMPARE(before->window, m_target.window());
        QSignalSpy ended(&m_harness->model->synthesizedTyping(), &SynthesizedTyping::runEnded);
        Q_EMIT m_harness->model->clipboardModel()->typeTextRequested(QStringLiteral("typed from the panel"), before);
        QVERIFY(!panel->isWindowVisible());
        // The run goes on in this thread's event loop.
        QVERIFY(ended.wait(timeout));
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
        QVERIFY2(m_target.waitFor(QStringLiteral("typed from the panel")),
                 qPrintable(m_target.text().value_or(QString())));
    }

    // The panel's target carries its application's id, so keycode mode applies: a character that
    // no key of the layout gives refuses the whole text with its sentence; a text of keys arrives
    // exactly.
    void thePanelsTypeTextUsesKeycodeModeForListedApps()
    {
        m_harness->standard.setValue(QStringLiteral("keycodeTypingApps"), QVariantList{targetId});
        ClipboardPanelController *panel = m_harness->model->clipboardPanel();
        ClipboardModel *clipboard = m_harness->model->clipboardModel();
        m_harness->model->toggleClipboard();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isWindowVisible(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->typingTarget(), timeout);
        const std::optional<RunningApp> before = clipboard->typingTarget();
        QCOMPARE(before->window, m_target.window());
        QCOMPARE(before->desktopId, targetId);

        // Refused whole: nothing typed, the sentence on the panel.
        const QString refused = QStringLiteral("keys \U0001F600");
        Q_EMIT clipboard->typeTextRequested(refused, before);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->coordinator()->presentation().kind ==
                                     ClipboardStateCoordinator::Presentation::Kind::error,
                                 timeout);
        QCOMPARE(clipboard->coordinator()->presentation().message(),
                 KeycodeTypingFailure(KeycodeTypingFailure::Case::unsupportedText).description());
        QVERIFY(!m_harness->model->synthesizedTyping().isTyping());
        QCOMPARE(m_target.text(), QString());

        // Typed as keys, exactly.
        clipboard->coordinator()->setPresentation(ClipboardStateCoordinator::Presentation::none());
        panel->hide(false);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isWindowVisible(), timeout);
        QVERIFY(test::activateWindow(target().window));
        m_harness->model->toggleClipboard();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isWindowVisible(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->typingTarget(), timeout);
        QSignalSpy ended(&m_harness->model->synthesizedTyping(), &SynthesizedTyping::runEnded);
        Q_EMIT clipboard->typeTextRequested(QStringLiteral("Keycode typed, 42!"), clipboard->typingTarget());
        QVERIFY(ended.wait(timeout));
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
        QVERIFY2(m_target.waitFor(QStringLiteral("Keycode typed, 42!")),
                 qPrintable(m_target.text().value_or(QString())));
        m_harness->standard.remove(QStringLiteral("keycodeTypingApps"));
    }

    void theClipboardShortcutTypesOnceTheKeysAreLetGo()
    {
        const xcb_keycode_t v = m_keyboard.keycode("AB04");
        const xcb_keycode_t control = m_keyboard.keycodeOf(XKB_KEY_Control_L);
        const xcb_keycode_t super = m_keyboard.keycodeOf(XKB_KEY_Super_L);
        const uint16_t mask = m_keyboard.modifierBit(XKB_KEY_Control_L) | m_keyboard.modifierBit(XKB_KEY_Super_L);
        QVERIFY(v && control && super);

        // Off: the combination is free for others. The grabs go through the grabber's own thread:
        // a probe sent before the app's grab reached the server would take the combination from
        // it, so each probe waits for the grabber's report.
        using GrabState = HotKeyGrabber::GrabState;
        const HotKeyCombination combination = *m_harness->hotKeys.combination(GlobalShortcutNames::typeClipboard());
        ClipboardTypingShortcut *shortcut = m_harness->model->clipboardTypingShortcut();
        shortcut->setEnabled(false);
        QVERIFY(m_grabStates.value(combination, GrabState::released) == GrabState::released);
        QVERIFY(test::anotherClientCanGrab(v, mask));
        shortcut->setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_grabStates.value(combination) == GrabState::held, timeout);
        QVERIFY(!test::anotherClientCanGrab(v, mask));
        QVERIFY(!m_harness->hotKeys.isTaken(GlobalShortcutNames::typeClipboard()));

        // Another program's text on the clipboard, as the model's clipboard sees it.
        const auto system = std::static_pointer_cast<SystemClipboard>(m_harness->model->history()->provider());
        const quint64 before = system->watcher()->changeCount();
        X11ClipboardWriter owner;
        owner.write({X11Item{{{QStringLiteral("public.utf8-plain-text"), QByteArray("from the clipboard")}}}})
            .waitForFinished();
        QTRY_VERIFY_WITH_TIMEOUT(system->watcher()->changeCount() != before, timeout);

        QSignalSpy ended(&m_harness->model->synthesizedTyping(), &SynthesizedTyping::runEnded);
        // Ctrl and Super stay down after V: the run waits for them (within its bound).
        m_keyboard.pressChord({control, super}, v);
        m_keyboard.release(v);
        m_keyboard.connection().roundTrip();
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->model->synthesizedTyping().isTyping(), timeout);
        // Keys typed with Ctrl held would be the text field's shortcuts: the exact text at the end
        // shows that none was posted before the release.
        QCoreApplication::processEvents();
        QVERIFY(ended.isEmpty());
        QCOMPARE(m_target.text(), QString());
        m_keyboard.release(super);
        m_keyboard.release(control);
        m_keyboard.connection().roundTrip();
        QVERIFY(ended.wait(timeout));
        QCOMPARE(ended.first().first().value<SynthesizedTyping::Ending>(), SynthesizedTyping::Ending::succeeded);
        QVERIFY2(m_target.waitFor(QStringLiteral("from the clipboard")),
                 qPrintable(m_target.text().value_or(QString())));

        shortcut->setEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_grabStates.value(combination) == GrabState::released, timeout);
        QVERIFY(test::anotherClientCanGrab(v, mask));
    }
};

QTEST_MAIN(TestTypingAppDesktop)
#include "tst_typingappdesktop.moc"
