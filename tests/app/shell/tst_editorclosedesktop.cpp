// test-labels: desktop
// The editor's close and the application's quit on the test desktop, over the real shell (scenes,
// delegate, application model with a store in memory): Alt+F4 on the editor with unsaved changes
// shows the close dialog; the tray's Quit with unsaved changes asks the same question, Cancel keeps
// Lumetra running, Save quits once the store holds the change; SIGTERM quits without asking;
// closing the editor keeps the panel's unlocks and ends its own; closing the settings window
// leaves the editor alone.
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorCloseConfirmation.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorWindow.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/LoginItemService.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LumetraScenes.h"
#include "app/shell/StatusBarScene.h"
#include "core/history/ClipboardHistory.h"
#include "platform/session/UnixSignalWatcher.h"
#include "support/AppModelHarness.h"
#include "support/OffGuiThread.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <csignal>

using namespace lumetra;
using lumetra::test::AppModelHarness;
using Presentation = ItemUnlockSession::Presentation;

namespace {

// In milliseconds, so 30 seconds. It bounds the waits that depend on the store, the window manager
// or a whole quit; a wait ends as soon as its condition holds.
constexpr int closeTimeout = 30000;

// Sends the keys through the X server, so the window manager sees them as it would see a person's;
// QTest::keyClick would hand them straight to the widget. With --sync, xdotool waits for the
// window to become active before it presses the keys. The result is false if xdotool cannot be
// started, crashes or exits with an error.
bool xdotoolKey(QWidget &window, const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                              QString::number(window.winId()), QStringLiteral("key"), keys}) == 0;
}

// The application's shell over a harness, with a delegate whose end of the event loop sets a flag.
struct ShellUnderTest {
    // The order of the members matters. The delegate and the login item are built from what stands
    // above them, and destruction runs the other way, so the harness with its model and pools
    // outlives everything that uses it.
    AppModelHarness harness;
    bool terminated = false;
    AppDelegate delegate;
    LoginItemModel loginItem;
    std::unique_ptr<LumetraScenes> scenes;
    QStringList storedWhenQuitting;

    ShellUnderTest()
        : delegate(options(this)), loginItem(std::make_shared<LoginItemService>(LoginItemService::mainApp()),
                                             harness.pools.data, harness.root.token())
    {
        // The launch is finished before the scenes are built over the same delegate.
        delegate.finishLaunching({QStringLiteral("lumetra"), QStringLiteral("--login-item")});
        scenes = std::make_unique<LumetraScenes>(
            *harness.model, delegate,
            SceneServices{harness.standard, harness.hotKeys, harness.telemetry, loginItem, harness.root.token()});
        // The stop writes down what the store holds when it begins.
        AppModel *model = harness.model.get();
        // The titles are read before stop() is called, so the list shows what had been saved by
        // the time the quit reached the model, and a save that came later would be missing from
        // it.
        delegate.setOnQuit([this, model] {
            storedWhenQuitting = storedSnippets();
            return model->stop();
        });
    }

    // Static because it runs in the constructor's initialiser list, while the object is still
    // being built. The lambda keeps the pointer and uses it when the delegate ends the event loop.
    static AppDelegateOptions options(ShellUnderTest *self)
    {
        AppDelegateOptions options;
        options.terminate = [self] { self->terminated = true; };
        return options;
    }

    ~ShellUnderTest()
    {
        // A test that quit has already begun the stop through the delegate's quit handler; the
        // others, such as the Cancel row, still need it here. The scenes go after the stop, while
        // the model and the delegate they refer to still exist.
        if (harness.model->lifecycle() != AppModel::Lifecycle::stopping)
            QCoro::waitFor(harness.model->stop());
        scenes.reset();
    }

    ClipboardEditorModel &editor() { return *harness.model->editor(); }
    QStringList storedSnippets()
    {
        // The local shared pointer keeps the history alive while the records are read away from
        // the GUI thread.
        const std::shared_ptr<ClipboardHistory> history = harness.model->history();
        QStringList titles;
        for (const SnippetRecord &snippet : test::offGuiThread([&] { return history->snippetRecords(QString()); }))
            titles.append(snippet.title());
        return titles;
    }

    // The editor window shown with a new snippet that is not saved yet.
    QWidget *openEditorWithChanges()
    {
        // The editor is opened once the library has its first snapshot. A wait that runs out
        // returns nullptr, which the QVERIFY(window) in the tests turns into a failure.
        if (!QTest::qWaitFor([this] { return harness.model->snippetLibrary()->snapshot().has_value(); }, closeTimeout))
            return nullptr;
        scenes->openEditor();
        QWidget *window = scenes->editorWindow();
        // The confirmation is looked up among the window's children, so one the scenes have
        // already attached is reused; a second one would ask the question twice.
        if (!window->findChild<ClipboardEditorCloseConfirmation *>())
            new ClipboardEditorCloseConfirmation(window, &editor(), nullptr);
        // The draft does not have to exist when perform() returns, so the wait goes on until there
        // is one and it is marked as new.
        editor().perform(ClipboardEditorAction::newSnippet());
        if (!QTest::qWaitFor([this] { return editor().draft() && editor().draft()->isNewSnippet(); }, closeTimeout))
            return nullptr;
        // This name is what the tests later look for among the stored titles: present after Save,
        // absent after SIGTERM.
        editor().draft()->setName(QStringLiteral("Unsaved"));
        QTextCursor(editor().draft()->textModel()->buffers().front()->document())
            .insertText(QStringLiteral("kept until asked"));
        if (!QTest::qWaitForWindowExposed(window, closeTimeout))
            return nullptr;
        return window;
    }
    ClipboardEditorCloseConfirmation *confirmation(QWidget *window)
    {
        return window->findChild<ClipboardEditorCloseConfirmation *>();
    }
    void quitFromTheTray()
    {
        // The entry is found by its visible text. If that text changes, nothing is triggered, and
        // the test fails later while it waits for the dialog.
        for (QAction *action : scenes->statusBar()->menu()->actions()) {
            if (action->text() == QStringLiteral("Quit Lumetra"))
                action->trigger();
        }
    }
};

} // namespace

class TestEditorCloseDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void altF4AsksAboutUnsavedChanges()
    {
        ShellUnderTest shell;
        QWidget *window = shell.openEditorWithChanges();
        QVERIFY(window);
        QVERIFY(xdotoolKey(*window, QStringLiteral("alt+F4")));
        QTRY_VERIFY_WITH_TIMEOUT(shell.confirmation(window)->dialog(), closeTimeout);
        QVERIFY(window->isVisible());
        // Escape goes directly to the dialog and answers Cancel, so the editor must still be
        // visible after the question has ended.
        QTest::keyClick(shell.confirmation(window)->dialog(), Qt::Key_Escape);
        QTRY_VERIFY(!shell.confirmation(window)->isAsking());
        QVERIFY(window->isVisible());
    }

    void theTraysQuitAsks_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Cancel keeps Lumetra running") << false;
        QTest::newRow("Save quits once the store holds the change") << true;
    }
    void theTraysQuitAsks()
    {
        QFETCH(bool, save);
        ShellUnderTest shell;
        QWidget *window = shell.openEditorWithChanges();
        QVERIFY(window);
        shell.quitFromTheTray();
        QTRY_VERIFY_WITH_TIMEOUT(shell.confirmation(window)->dialog(), closeTimeout);
        // Nothing quits, and no watchdog runs, while the question is open.
        QVERIFY(!shell.delegate.isQuitting());
        // A second Quit joins the question.
        shell.quitFromTheTray();
        // A second question would be a second message box under the editor window.
        QCOMPARE(window->findChildren<QMessageBox *>().size(), 1);
        // Return picks Save and Escape picks Cancel. In the Cancel row the test ends with the
        // model still running; in the Save row it goes on to wait for the end of the event loop.
        QTest::keyClick(shell.confirmation(window)->dialog(), save ? Qt::Key_Return : Qt::Key_Escape);
        if (!save) {
            QTRY_VERIFY(!shell.confirmation(window)->isAsking());
            QVERIFY(!shell.delegate.isQuitting());
            QVERIFY(window->isVisible());
            QCOMPARE(shell.harness.model->lifecycle(), AppModel::Lifecycle::running);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(shell.terminated, closeTimeout);
        // The list was filled when the stop began, so finding the title proves that the save came
        // before the stop.
        QVERIFY(shell.storedWhenQuitting.contains(QStringLiteral("Unsaved")));
        QVERIFY(!window->isVisible());
    }

    void sigtermQuitsWithoutAsking()
    {
        ShellUnderTest shell;
        UnixSignalWatcher watcher;
        // The watcher has to be connected before the signal is raised, because the default action
        // of SIGTERM would end the test process itself.
        shell.delegate.watchQuitRequests(watcher);
        QWidget *window = shell.openEditorWithChanges();
        QVERIFY(window);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(shell.terminated, closeTimeout);
        QVERIFY(!shell.confirmation(window)->dialog());
        // Quitting on the signal leaves the draft behind: it is neither asked about nor stored.
        QVERIFY(!shell.storedWhenQuitting.contains(QStringLiteral("Unsaved")));
    }

    void closingEndsTheEditorsPresentationsOnly_data()
    {
        QTest::addColumn<bool>("panelShown");
        QTest::newRow("with the panel shown") << true;
        QTest::newRow("without the panel") << false;
    }
    void closingEndsTheEditorsPresentationsOnly()
    {
        QFETCH(bool, panelShown);
        ShellUnderTest shell;
        QWidget *window = shell.openEditorWithChanges();
        QVERIFY(window);
        ItemUnlockSession *session = shell.harness.model->unlockSession();
        // The editor's presentation is begun by hand, with the panel's beside it in one row. The
        // session then holds editor and clipboard, or editor alone, and closing the editor has to
        // leave clipboard or nothing.
        session->beginPresentation(Presentation::editor);
        if (panelShown)
            session->beginPresentation(Presentation::clipboard);
        // Closing the settings window leaves the editor alone.
        shell.scenes->openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(shell.scenes->settingsWindow(), closeTimeout));
        shell.scenes->settingsWindow()->close();
        QVERIFY(session->presentations().contains(Presentation::editor));
        // The draft is still there as well, so closing the settings window has discarded nothing.
        QVERIFY(shell.editor().draft() && shell.editor().draft()->isNewSnippet());

        // The editor closes after Discard: only the panel's presentation stays.
        window->close();
        QTRY_VERIFY(shell.confirmation(window)->dialog());
        QVERIFY(xdotoolKey(*shell.confirmation(window)->dialog(), QStringLiteral("ctrl+d")));
        QTRY_VERIFY(!window->isVisible());
        // Comparing the whole set catches both mistakes: an editor presentation left open and a
        // panel presentation ended too early.
        QCOMPARE(session->presentations(),
                 panelShown ? QSet<Presentation>{Presentation::clipboard} : QSet<Presentation>{});
    }
};

QTEST_MAIN(TestEditorCloseDesktop)
#include "tst_editorclosedesktop.moc"
