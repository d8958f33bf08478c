// test-labels: desktop x11 session-services
// The editor window's events on the test desktop, through the application model with a real unlock
// session (the password asked through a prompt that answers at once) and the desktop's
// announcements from a fake logind on the private bus: a secure snippet unlocked in the editor is
// locked when the window manager minimizes the window; restored, the editor is presented again and
// the snippet stays locked; another of our windows minimized changes nothing; logind's Lock locks.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorWindowEvents.h"
#include "core/history/ClipboardHistory.h"
#include "support/AppModelHarness.h"
#include "support/AwaitTask.h"
#include "support/FakePasswordPrompt.h"
#include "support/FakeSessionServices.h"
#include "support/OffGuiThread.h"
#include "support/PamServices.h"

#include <QMainWindow>
#include <QProcess>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;
using Presentation = ItemUnlockSession::Presentation;

namespace {

constexpr int windowEventsDesktopTimeout = 20000;

// Runs xdotool and blocks until it exits. A program that cannot start or crashes gives a negative
// result and so false. The event loop does not run meanwhile, so callers wait for the effect on
// the window afterwards.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class TestEditorWindowEventsDesktop : public QObject {
    Q_OBJECT

    PamServices m_pam;
    // Shared with the authentication settings made in initTestCase.
    std::shared_ptr<FakePasswordPrompt> m_prompt =
        std::make_shared<FakePasswordPrompt>(FakePasswordPrompt::Behaviour::answer);
    FakeLogind m_logind;
    // Harness, window and events are declared in the order they depend on each other, so they are
    // destroyed the other way round.
    std::unique_ptr<AppModelHarness> m_harness;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<ClipboardEditorWindowEvents> m_events;
    SnippetRecord m_secret;

    ClipboardEditorModel &editor() { return *m_harness->model->editor(); }
    ItemUnlockSession &session() { return *m_harness->model->unlockSession(); }
    // The session's view of the secret. The editor's isDraftLocked() is a separate state, which
    // the tests check as well.
    bool unlocked() { return session().isUnlocked(m_secret.id(), ClipboardDataSource::snippets); }

    // Waits for the session first and then for the draft, because the editor can show the unlocked
    // contents later than the session grants access.
    void unlockInTheEditor()
    {
        editor().perform(ClipboardEditorAction::unlock());
        QTRY_VERIFY_WITH_TIMEOUT(unlocked(), windowEventsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!editor().isDraftLocked(), windowEventsDesktopTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_pam.isValid());
        AuthenticationSettings settings = m_pam.settings(QStringLiteral("test-permit"), m_prompt);
        settings.fingerprintBus = QDBusConnection::SessionBus;
        // The authentication defaults and the fake logind are both in place before the harness
        // builds and launches the model.
        AuthenticationContext::setDefaultSettings(settings);
        QVERIFY(m_logind.start());
        m_harness = std::make_unique<AppModelHarness>(true, ClipboardStorage::inMemory, AppModelHarness::Desktop::x11);
        m_harness->model->launch(true, false);
        // Two waits: first for the object to exist, then for it to be ready, so that the tests do
        // not send an announcement before it can be received.
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->model->workspaceEvents(), windowEventsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->model->workspaceEvents()->isReady(), windowEventsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->model->snippetLibrary()->snapshot().has_value(),
                                 windowEventsDesktopTimeout);

        const std::shared_ptr<ClipboardHistory> history = m_harness->model->history();
        // Saved as a secure snippet, straight into the store and off the GUI thread. The returned
        // record supplies the id that the later checks use.
        m_secret = offGuiThread([&] {
            return history->saveSnippet(std::nullopt, QStringLiteral("Secret"),
                                        {ClipboardItem::fromText(QStringLiteral("the hidden words"))}, std::nullopt,
                                        true, SnippetShortcutUpdate::set(std::nullopt));
        });
        // The snippet was written past the editor, so the editor has to reload before it can
        // select it.
        test::await(editor().reloadItems(true, {}));
        editor().apply(ClipboardEditorDestination::snippetOf(m_secret.id(), std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(editor().selectionPhase(), ClipboardEditorModel::SelectionPhase::idle,
                                  windowEventsDesktopTimeout);
        QVERIFY(editor().isDraftLocked());

        // A plain main window is enough: the event object needs a window to watch, not the
        // editor's own widgets.
        m_window = std::make_unique<QMainWindow>();
        m_window->setWindowTitle(QStringLiteral("Clipboard Editor"));
        m_window->resize(600, 400);
        // Created before the window is shown, so that the first exposure begins the editor's
        // presentation, which the last wait checks.
        m_events = std::make_unique<ClipboardEditorWindowEvents>(&editor(), &session(),
                                                                 m_harness->model->workspaceEvents(), m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(session().presentations().contains(Presentation::editor), windowEventsDesktopTimeout);
    }

    void cleanupTestCase()
    {
        // The event object was given the window, the editor and the session, so it is released
        // before them. The model's stop is awaited before the harness goes.
        m_events.reset();
        m_window.reset();
        if (m_harness)
            test::await(m_harness->model->stop());
        m_harness.reset();
    }

    void minimizedAndRestored()
    {
        unlockInTheEditor();
        const QString window = QString::number(m_window->winId());
        // The window manager does the minimizing, so the application learns of it only through
        // window events, as it would from a user.
        QVERIFY(xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isMinimized(), windowEventsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!unlocked(), windowEventsDesktopTimeout);
        // Checked without waiting, because the lock comes only after the editor's presentations
        // have ended.
        QVERIFY(!session().presentations().contains(Presentation::editor));
        QVERIFY(editor().isDraftLocked());

        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMinimized(), windowEventsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(session().presentations().contains(Presentation::editor), windowEventsDesktopTimeout);
        // Restoring brings the presentation back but not the access: the earlier unlock does not
        // survive the minimizing.
        QVERIFY(!unlocked());
        QVERIFY(editor().isDraftLocked());
    }

    void anotherWindowMinimized()
    {
        unlockInTheEditor();
        QWidget other;
        other.setWindowTitle(QStringLiteral("Settings"));
        other.resize(300, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(other.winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(other.isMinimized(), windowEventsDesktopTimeout);
        // Delivers what is still pending, so that a wrong lock would have happened before the next
        // two checks.
        QCoreApplication::processEvents();
        QVERIFY(unlocked());
        QVERIFY(session().presentations().contains(Presentation::editor));
    }

    void logindLocks()
    {
        // The previous test leaves the secret unlocked. Unlocking here covers a run of this test
        // alone.
        if (!unlocked())
            unlockInTheEditor();
        m_logind.lock();
        // The announcement travels over the bus, so its effect is waited for, first in the session
        // and then in the editor's draft.
        QTRY_VERIFY_WITH_TIMEOUT(!unlocked(), windowEventsDesktopTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(editor().isDraftLocked(), windowEventsDesktopTimeout);
        // The editor is still on screen: its presentation stays.
        QVERIFY(session().presentations().contains(Presentation::editor));
    }
};

QTEST_MAIN(TestEditorWindowEventsDesktop)
#include "tst_editorwindoweventsdesktop.moc"
