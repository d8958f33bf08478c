// test-labels: x11
// The composition root over the stand-ins: what exists right after construction (no file, task,
// grab or window; the welcome flag only in the settings given; one shared handler and history), a
// callback after the model is gone, the commands in every state that decides them (stopping, the
// welcome incomplete, a Reveal, typing under way, the typing shortcut off, an interval stored as
// text), the editor's presentation order, typing's actions and typing the clipboard into the
// application that was active when asked. The capture clipboard is the test X server's.
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/capture/HistoryMaintenance.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/SettingsModel.h"
#include "app/shell/AppModel.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/shell/StatusBarClickHandler.h"
#include "app/shell/WelcomeState.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "platform/x11/X11ClipboardWriter.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeTelemetry.h"
#include "support/FakeTypingBackend.h"
#include "support/TemporaryHistory.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumetra;

namespace {

// Milliseconds. The longest typingTheClipboard waits for the X server's news of a changed
// clipboard to arrive, which depends on another process and so gets more time than the other waits
// here.
constexpr int appModelTimeout = 30000;

// A model over a store in a throwaway folder, settings files of its own, a fake hot-key grabber and
// telemetry that writes down its events. The active application is whatever the test sets.
struct Harness {
    // Declared first, so it is destroyed last: members go in reverse order, and both settings
    // files and the history's store options point into this folder.
    QTemporaryDir folder;
    WorkerPools pools;
    // The settings the model uses for everything but the welcome flag. The two files are kept
    // apart so a test can tell which one a value was read from or written to.
    UserDefaults standard{folder.filePath(QStringLiteral("standard.json"))};
    UserDefaults welcomeDefaults{folder.filePath(QStringLiteral("welcome.json"))};
    // Shared with telemetry, so a test can read and clear the recorded events while the telemetry
    // object goes on writing to them.
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry{standard, backend};
    // A plain pointer kept for looking at the grabs. The registry on the next line takes
    // ownership, so this one must be declared before it, since members are initialised in
    // declaration order, and must not be deleted here.
    test::FakeHotKeyGrabber *grabber = new test::FakeHotKeyGrabber;
    GlobalHotKeyRegistry hotKeys{standard, std::unique_ptr<HotKeyGrabber>(grabber)};
    CancellationSource root;
    std::optional<RunningApp> active;
    // Counts the calls of the activeApplication hook, so a test can prove that a refused command
    // never asked which application is active.
    int activeReads = 0;
    // Set when the makeTypingBackend hook runs and null before that. The hook gives the backend
    // itself away, so this pointer must not be used once the model has been reset.
    test::FakeTypingBackend *typing = nullptr;
    // Declared last, so it is destroyed first, while the pools, settings, registry and telemetry
    // it was built with still exist.
    std::unique_ptr<AppModel> model;

    // Defaults to a person who has seen the welcome and to a store in memory. Tests that depend on
    // the welcome or on files pass their own values.
    explicit Harness(bool welcomeSeen = true, ClipboardStorage storage = ClipboardStorage::inMemory)
    {
        // Written before the model is built. When the welcome is unseen the key is left absent,
        // not set to false, as on a first start.
        if (welcomeSeen)
            welcomeDefaults.setBool(WelcomeState::hasSeenWelcomeKey(), true);
        // Telemetry is started and its events dropped before the model is built, so whatever the
        // list holds afterwards was recorded during or after the model's construction.
        telemetry.start();
        backend->events.clear();
        AppServices services{pools, root.token(), standard, hotKeys, telemetry};
        // The storage is captured by value because it is a constructor parameter, gone once the
        // constructor returns. The clipboard passed in becomes the history's provider, which
        // typingTheClipboard later casts back to SystemClipboard.
        services.makeHistory = [this, storage](std::shared_ptr<SystemClipboard> clipboard) {
            return ClipboardHistory::create(std::move(clipboard), storage, test::temporaryHistoryOptions(folder));
        };
        // Reads the active member at the time of the call, so a test can change the application
        // between two steps and see which one was taken.
        services.activeApplication = [this] {
            ++activeReads;
            return active;
        };
        // The local backend hides the telemetry member of the same name. Its address is noted
        // before the move, since the local pointer is empty afterwards.
        services.makeTypingBackend = [this] {
            auto backend = std::make_unique<test::FakeTypingBackend>();
            typing = backend.get();
            // A run stays under way before its first key until the test lets it go.
            typing->holdBegin = true;
            return std::unique_ptr<TypingBackend>(std::move(backend));
        };
        // Last step of the constructor: the hooks must be in place before the services are moved
        // into the model.
        model = std::make_unique<AppModel>(welcomeDefaults, std::move(services));
    }

    ClipboardPanelController *panel() const { return model->clipboardPanel(); }
    // Looked up through the model at each call and not stored, so these helpers need a living
    // model and fail after a reset.
    ClipboardStateCoordinator *coordinator() const { return model->clipboardModel()->coordinator(); }
    ClipboardSearchModel *search() const { return model->clipboardModel()->search(); }

    // Starts a typing directly on the synthesizer, past AppModel::typeText. That is why the
    // "typing" step still works after "stopping", where typeText would do nothing. The request
    // leaves the interval at its default, which describe() reports as 0 ms, and the backend is
    // told that the target is the active application.
    void typeSomething(const QString &text)
    {
        const RunningApp target{0x400063, 99, QStringLiteral("org.example.Typed")};
        typing->active = target;
        SynthesizedTyping::Request request;
        request.text = text;
        request.target = target;
        model->synthesizedTyping().type(std::move(request));
    }

    // Puts the model in a state: "stopping", "panel shown", "reveal", "typing", "run", "query <text>",
    // "typing shortcut on", "interval 25", "interval as text", "authenticating",
    // "authenticating inline", "editor authenticating", "editor protecting", "permission window".
    void apply(const QString &step)
    {
        using Phase = ClipboardStateCoordinator::Phase;
        using Presentation = ClipboardStateCoordinator::Presentation;
        // Steps match by their whole text, except "query ", which is a prefix: mid(6) cuts its six
        // characters, so "query abc" sets the query "abc". Steps run in the order a row lists
        // them, which matters around "stopping". An unknown step fails the test, so a misspelt one
        // cannot pass as an empty setup.
        if (step == QLatin1String("stopping"))
            model->advanceLifecycle(AppModel::Lifecycle::stopping);
        else if (step == QLatin1String("panel shown"))
            panel()->show(false);
        else if (step == QLatin1String("reveal"))
            coordinator()->setPresentation(Presentation::reveal(QString(), std::nullopt));
        else if (step == QLatin1String("typing"))
            typeSomething(QStringLiteral("under way"));
        else if (step == QLatin1String("run"))
            model->snippetShortcutRunner()->run(QUuid::createUuid(), SnippetShortcut{9, 256}, std::nullopt);
        else if (step.startsWith(QLatin1String("query ")))
            search()->setQueryText(step.mid(6));
        else if (step == QLatin1String("typing shortcut on"))
            model->clipboardTypingShortcut()->setEnabled(true);
        else if (step == QLatin1String("interval 25"))
            standard.setInteger(QStringLiteral("typingIntervalMilliseconds"), 25);
        else if (step == QLatin1String("interval as text"))
            standard.setString(QStringLiteral("typingIntervalMilliseconds"), QStringLiteral("25"));
        else if (step == QLatin1String("interval as fraction"))
            standard.setDouble(QStringLiteral("typingIntervalMilliseconds"), 25.5);
        else if (step == QLatin1String("authenticating"))
            coordinator()->setPhase(Phase::of(Phase::Kind::authenticating));
        else if (step == QLatin1String("authenticating inline"))
            coordinator()->setPhase(Phase::of(Phase::Kind::authenticatingInline));
        else if (step == QLatin1String("editor authenticating"))
            ClipboardEditorModelProbe::setSelectionPhase(*model->editor(),
                                                         ClipboardEditorModel::SelectionPhase::authenticating);
        else if (step == QLatin1String("editor protecting"))
            ClipboardEditorModelProbe::setCommitPhase(*model->editor(), ClipboardEditorModel::CommitPhase::protecting);
        else if (step == QLatin1String("permission window"))
            model->accessibility()->present();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }

    // What a person would notice: the panel, a Reveal, the query, an error, the requests, typing
    // and a snippet run.
    QStringList describe() const
    {
        // The panel entry is always present and comes first; the others are added only when they
        // apply. The lists are compared in order, so an expected list must follow the order of the
        // checks below.
        QStringList state;
        state << (panel()->isWindowVisible() ? QStringLiteral("panel visible") : QStringLiteral("panel hidden"));
        // Asked of the clipboard model and apart from the panel, because a Reveal can exist while
        // the panel is hidden.
        if (model->clipboardModel()->isRevealing())
            state << QStringLiteral("reveal");
        if (!search()->queryText().isEmpty())
            state << QStringLiteral("query ") + search()->queryText();
        // The sentence is part of the entry, so a row checks the wording that is shown and not
        // merely that some error is.
        if (coordinator()->presentation().kind == ClipboardStateCoordinator::Presentation::Kind::error)
            state << QStringLiteral("error ") + coordinator()->presentation().message();
        // The requests are counters, not flags. Zero is left out, and a second request would read
        // "welcome 2", so a command that asks twice by mistake fails its row.
        if (model->welcomeRequest() > 0)
            state << QStringLiteral("welcome %1").arg(model->welcomeRequest());
        if (model->editorRequest() > 0)
            state << QStringLiteral("editor %1").arg(model->editorRequest());
        // Binds the optional request and tests it in one step, so its fields are read only while a
        // typing exists. The text "hello" with an interval of 25 gives: typing "hello" every 25
        // ms. The suffix for a snippet appears only when the request carries that mark.
        if (const auto &request = model->synthesizedTyping().request()) {
            state << QStringLiteral("typing \"%1\" every %2 ms%3")
                         .arg(request->text)
                         .arg(request->intervalMilliseconds)
                         .arg(request->fromSnippetShortcut ? QStringLiteral(" for a snippet") : QString());
        }
        if (model->snippetShortcutRunner()->active())
            state << QStringLiteral("snippet run");
        return state;
    }
};

// The first field is derived from the pid, so applications with different pids differ in both:
// app(11, …) gives 0x40000b and app(12, …) gives 0x40000c. The target in typeSomething follows the
// same pattern, 99 being 0x63.
RunningApp app(qint64 pid, const QString &desktopId)
{
    return RunningApp{quint32(0x400000 + pid), pid, desktopId};
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the rows
// of its namesake. Each test, and each row, builds its own Harness, so no settings, events or
// windows carry over from one to the next.
class TestAppModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void afterConstruction()
    {
        // Uses disk storage, unlike the other tests: with a store in memory, the missing folders
        // checked below would prove nothing about when the store is opened.
        Harness harness(true, ClipboardStorage::disk);
        AppModel *model = harness.model.get();
        // No file: the store is not opened, no temporary folder made.
        QVERIFY(!QDir(harness.folder.filePath(QStringLiteral("data"))).exists());
        QVERIFY(!QDir(harness.folder.filePath(QStringLiteral("Lumetra Files"))).exists());
        // No task, no grab, no window, nothing started.
        QCOMPARE(model->lifecycle(), AppModel::Lifecycle::created);
        // The tasks are checked before anything returns to the event loop, so this is the state
        // the constructor itself leaves behind.
        QVERIFY(!model->hasLifetimeTask());
        QVERIFY(!model->hasHistoryTask());
        QVERIFY(!model->history()->isRecording());
        // No key is grabbed although the registry already reports the toggle shortcut as enabled
        // below: being enabled and being grabbed are separate states.
        QVERIFY(harness.grabber->grabs.isEmpty());
        // Qt lists hidden top-level widgets here too, so this proves that no window was created,
        // not just that none is visible.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        // The panel's controller exists from the start, but its window does not, so code that uses
        // window() must allow for null.
        QVERIFY(!model->clipboardPanel()->window());
        QVERIFY(!model->snippetShortcuts()->isStarted());
        QVERIFY(!model->maintenance()->isStopped());
        QVERIFY(!model->maintenance()->activity().interval());
        QVERIFY(!model->recordingPause()->state().isPaused());
        QVERIFY(!model->synthesizedTyping().isTyping());
        QVERIFY(!model->snippetShortcutRunner()->active());
        // The storage is already described as preparing although no history task exists yet.
        QCOMPARE(model->clipboardModel()->storageLifecycle().kind, ClipboardModel::StorageLifecycle::Kind::preparing);
        QCOMPARE(model->editorRequest(), 0);
        QCOMPARE(model->welcomeRequest(), 0);
        // Clipboard typing is off until set, so its shortcut is off in the registry.
        QVERIFY(!model->clipboardTypingShortcut()->isEnabled());
        QVERIFY(!harness.hotKeys.isEnabled(GlobalShortcutNames::typeClipboard()));
        QVERIFY(harness.hotKeys.isEnabled(GlobalShortcutNames::toggleClipboard()));
        // Switches the shortcut on and off again with no turn of the event loop in between, so the
        // registry and the settings must follow within the call itself.
        model->clipboardTypingShortcut()->setEnabled(true);
        QVERIFY(harness.hotKeys.isEnabled(GlobalShortcutNames::typeClipboard()));
        // Compared as an optional, so a key that was never written would fail here and not pass
        // for a false value.
        QCOMPARE(harness.standard.boolValue(QStringLiteral("clipboardTypingEnabled")), std::optional(true));
        model->clipboardTypingShortcut()->setEnabled(false);
        QVERIFY(!harness.hotKeys.isEnabled(GlobalShortcutNames::typeClipboard()));
        // Nothing was recorded and nothing stored.
        QVERIFY(harness.backend->events.isEmpty());
        // The single key is the one the Harness wrote itself; the model has added none. The next
        // check makes sure the flag was not copied into the standard settings either.
        QCOMPARE(harness.welcomeDefaults.keys(), QStringList{WelcomeState::hasSeenWelcomeKey()});
        QVERIFY(!harness.standard.contains(WelcomeState::hasSeenWelcomeKey()));
    }

    // The two rows are mirror images: the flag is in exactly one of the two files, so reading the
    // wrong file fails both of them.
    void theWelcomeFlagComesFromTheSettingsGiven_data()
    {
        QTest::addColumn<bool>("givenSeen");
        QTest::addColumn<bool>("standardSeen");
        QTest::newRow("seen in the settings given") << true << false;
        QTest::newRow("seen only in the standard settings") << false << true;
    }

    void theWelcomeFlagComesFromTheSettingsGiven()
    {
        QFETCH(bool, givenSeen);
        QFETCH(bool, standardSeen);
        Harness harness(givenSeen);
        // Written after the model is built but before it is asked, so a model that looked in the
        // standard settings when asked would be caught as well.
        if (standardSeen)
            harness.standard.setBool(WelcomeState::hasSeenWelcomeKey(), true);
        QCOMPARE(harness.model->welcome().hasSeenWelcome(), givenSeen);
        // Checks the effect as well as the value. With the flag, the toggle shows the panel and
        // requests no welcome; without it, the panel stays hidden and the request count goes from
        // 0 to 1.
        harness.model->toggleClipboard();
        QCOMPARE(harness.panel()->isWindowVisible(), givenSeen);
        QCOMPARE(harness.model->welcomeRequest(), givenSeen ? 0 : 1);
    }

    void oneSharedHandlerAndHistory()
    {
        Harness harness;
        AppModel *model = harness.model.get();
        // These checks compare addresses, not contents. Two equal but separate objects would pass
        // a comparison of values and then drift apart, for instance with one unlock session open
        // and the other locked.
        QCOMPARE(&model->editor()->itemActions(), model->itemActions());
        QCOMPARE(&model->editor()->library(), model->snippetLibrary());
        QCOMPARE(&model->editor()->unlockSession(), model->unlockSession());
        QCOMPARE(model->snippetShortcuts()->library(), model->snippetLibrary());
        QCOMPARE(model->settingsModel()->shortcuts(), model->snippetShortcuts());
        QCOMPARE(model->editor()->shortcuts(), model->snippetShortcuts());
        // The search starts out as the one over the history; the current search and the history
        // search are separate accessors.
        QCOMPARE(model->clipboardModel()->search(), model->clipboardModel()->historySearch());
        // The list holds shared pointers, which stay alive for the whole loop. The raw pointers
        // are compared, so every part must hold the very same history object as the model.
        for (const std::shared_ptr<ClipboardHistory> &history :
             {model->editor()->history(), model->snippetLibrary()->history(), model->unlockSession()->history(),
              model->snippetShortcuts()->history(), model->settingsModel()->history()})
            QCOMPARE(history.get(), model->history().get());
        // The capture clipboard is the history's provider and the recording rules' too.
        QCOMPARE(
            std::static_pointer_cast<ClipboardProviding>(model->settingsModel()->appRecordingRulesModel()->provider()),
            model->history()->provider());
    }

    void aCallbackAfterTheModelIsGoneDoesNothing()
    {
        Harness harness;
        AppModel *model = harness.model.get();
        // The fake backend holds the run before its first key, so the typing is still unfinished
        // when the model is destroyed.
        model->typeText(QStringLiteral("text"), app(3, QStringLiteral("org.example.Editor")));
        // An editor opening whose presentation request is still queued.
        model->openEditor();
        // From here on harness.typing and the local model pointer must not be used; the rest of
        // the test relies only on Qt.
        harness.model.reset();
        // Delivers what was queued before the reset. A queued call that still reached the model
        // would touch freed memory, and one that opened a window would be seen by the next check.
        QCoreApplication::sendPostedEvents();
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // A row gives the welcome flag, the setup steps in order, one command, the state describe()
    // must return and the events the command alone may record.
    void commands_data()
    {
        QTest::addColumn<bool>("welcomeSeen");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("events");
        const QString shown = QStringLiteral("panel visible");
        const QString hidden = QStringLiteral("panel hidden");
        // Expected when a command brings a hidden panel into view. Hiding it, or bringing a shown
        // panel forward, records nothing.
        const QString clipboardView = QStringLiteral("screen_view screen_name=clipboard");
        const QStringList none;

        QTest::newRow("toggle shows the hidden panel")
            << true << none << "toggle" << QStringList{shown} << QStringList{clipboardView};
        // Toggling keeps the query for the next time the panel is shown. The dismiss rows below
        // start from the same state and lose it.
        QTest::newRow("toggle hides the panel, keeping the query")
            << true << QStringList{"panel shown", "query abc"} << "toggle" << QStringList{hidden, "query abc"} << none;
        // The toggle is used up by ending the Reveal: the panel does not appear, and so no screen
        // view is recorded.
        QTest::newRow("toggle ends a Reveal with the panel hidden")
            << true << QStringList{"reveal"} << "toggle" << QStringList{hidden} << none;
        // Both a plain typing and a snippet run are under way, and the one toggle must end both
        // before the panel appears.
        QTest::newRow("toggle stops typing, then shows")
            << true << QStringList{"typing", "run"} << "toggle" << QStringList{shown} << QStringList{clipboardView};
        // The typing step comes after "stopping" so that a typing exists for the toggle to leave
        // alone. The command must return before it cancels anything.
        QTest::newRow("toggle while stopping") << true << QStringList{"stopping", "typing"} << "toggle"
                                               << QStringList{hidden, "typing \"under way\" every 0 ms"} << none;
        // The typing is cancelled even though the panel is not shown, so the cancelling does not
        // depend on the welcome having been seen.
        QTest::newRow("toggle before the welcome")
            << false << QStringList{"typing"} << "toggle" << QStringList{hidden, "welcome 1"} << none;

        QTest::newRow("reopen shows the panel") << true << QStringList{"typing"} << "showClipboardOrWelcome"
                                                << QStringList{shown} << QStringList{clipboardView};
        // Unlike a toggle, reopening never hides a shown panel, and a panel already in view is not
        // recorded as a new screen view.
        QTest::newRow("reopen brings a shown panel forward")
            << true << QStringList{"panel shown"} << "showClipboardOrWelcome" << QStringList{shown} << none;
        QTest::newRow("reopen while stopping")
            << true << QStringList{"stopping"} << "showClipboardOrWelcome" << QStringList{hidden} << none;
        QTest::newRow("reopen before the welcome")
            << false << none << "showClipboardOrWelcome" << QStringList{hidden, "welcome 1"} << none;

        // The panel is hidden in the way a toggle does it, so the query stays, and not in the way
        // of a dismissal.
        QTest::newRow("the welcome hides the panel and stops typing")
            << true << QStringList{"typing", "panel shown", "query abc"} << "showWelcome"
            << QStringList{hidden, "query abc", "welcome 1"} << none;
        // The panel is shown before the stop begins and must still be there afterwards: the
        // refused command neither hides it nor raises the welcome request.
        QTest::newRow("the welcome while stopping")
            << true << QStringList{"panel shown", "stopping"} << "showWelcome" << QStringList{shown} << none;

        QTest::newRow("the editor opens") << true << none << "openEditor" << QStringList{hidden, "editor 1"}
                                          << QStringList{"screen_view screen_name=editor"};
        // Before the welcome is complete, the request is turned into one for the welcome, and no
        // screen view is recorded for the editor.
        QTest::newRow("the editor before the welcome")
            << false << none << "openEditor" << QStringList{hidden, "welcome 1"} << none;
        QTest::newRow("the editor while stopping")
            << true << QStringList{"stopping"} << "openEditor" << QStringList{hidden} << none;

        QTest::newRow("dismiss clears the query")
            << true << QStringList{"panel shown", "query abc"} << "dismiss" << QStringList{hidden} << none;
        // Dismissing still hides the panel and clears the query once the stop has begun, unlike
        // the commands that open or start something.
        QTest::newRow("dismiss while stopping")
            << true << QStringList{"panel shown", "query abc", "stopping"} << "dismiss" << QStringList{hidden} << none;

        const QStringList started{QStringLiteral("operation_result operation=typing outcome=started")};
        QTest::newRow("type text") << true << none << "typeText" << QStringList{hidden, "typing \"hello\" every 0 ms"}
                                   << started;
        QTest::newRow("type text with an interval") << true << QStringList{"interval 25"} << "typeText"
                                                    << QStringList{hidden, "typing \"hello\" every 25 ms"} << started;
        // The stored text "25" is not converted to a number, so the interval falls back to 0 and
        // the typing still starts.
        QTest::newRow("an interval stored as text is none")
            << true << QStringList{"interval as text"} << "typeText"
            << QStringList{hidden, "typing \"hello\" every 0 ms"} << started;
        // The fraction 25.5 is neither rounded nor cut to 25; a value that is not a whole number
        // counts as absent.
        QTest::newRow("an interval stored as a fraction is none")
            << true << QStringList{"interval as fraction"} << "typeText"
            << QStringList{hidden, "typing \"hello\" every 0 ms"} << started;
        // The typing already under way is stopped, but no new one takes its place, so neither a
        // typing entry nor a started event is expected.
        QTest::newRow("an empty text types nothing")
            << true << QStringList{"typing"} << "typeEmptyText" << QStringList{hidden} << none;
        QTest::newRow("type text while stopping")
            << true << QStringList{"stopping"} << "typeText" << QStringList{hidden} << none;

        // The panel is brought up to carry the sentence, so the failure also records a screen view
        // of the clipboard.
        QTest::newRow("a typing failure shows its sentence")
            << true << none << "typeTextFailure" << QStringList{shown, "error Focus a text field."}
            << QStringList{clipboardView};
        QTest::newRow("a typing failure while stopping")
            << true << QStringList{"stopping"} << "typeTextFailure" << QStringList{hidden} << none;

        // The query is gone as well, so a copied snippet ends like a dismissal and not like a
        // toggle.
        QTest::newRow("a snippet copied")
            << true << QStringList{"panel shown", "query abc"} << "snippetCopied" << QStringList{hidden} << none;
        QTest::newRow("a snippet run's failure shows its sentence")
            << true << none << "snippetRunFailure" << QStringList{shown, "error Focus a text field."}
            << QStringList{clipboardView};
        QTest::newRow("cancel typing, also while stopping")
            << true << QStringList{"typing", "run", "stopping"} << "cancelTyping" << QStringList{hidden} << none;

        // The runner is blocked while any of these is up (a shortcut after the stop began is the
        // registry's: it holds nothing any more).
        QTest::newRow("a snippet shortcut runs")
            << true << none << "runSnippetShortcut" << QStringList{hidden, "snippet run"} << none;
        // The welcome does not hold back a snippet shortcut and no welcome is requested, in
        // contrast to the toggle, reopen and editor commands.
        QTest::newRow("a snippet shortcut before the welcome")
            << false << none << "runSnippetShortcut" << QStringList{hidden, "snippet run"} << none;
        // Makes one row per blocker. The text is both the setup step and part of the row's name,
        // so a new entry here also needs a step of that name in Harness::apply.
        for (const char *blocker : {"authenticating", "authenticating inline", "editor authenticating",
                                    "editor protecting", "permission window"}) {
            QTest::addRow("a snippet shortcut while %s", blocker)
                << true << QStringList{QString::fromLatin1(blocker)} << "runSnippetShortcut" << QStringList{hidden}
                << none;
        }
    }

    void commands()
    {
        QFETCH(bool, welcomeSeen);
        QFETCH(QStringList, setup);
        QFETCH(QString, command);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, events);
        Harness harness(welcomeSeen);
        for (const QString &step : setup)
            harness.apply(step);
        // Drops what the setup steps recorded, so the events column covers the command alone.
        harness.backend->events.clear();

        AppModel *model = harness.model.get();
        // The snippetCopied and snippetRunFailure commands emit the runner's signals by hand,
        // which tests the model's reaction without a snippet that really runs. An unknown command
        // fails the row.
        if (command == QLatin1String("toggle"))
            model->toggleClipboard();
        else if (command == QLatin1String("showClipboardOrWelcome"))
            model->showClipboardOrWelcome();
        else if (command == QLatin1String("showWelcome"))
            model->showWelcome();
        else if (command == QLatin1String("openEditor"))
            model->openEditor();
        else if (command == QLatin1String("dismiss"))
            model->dismissClipboard();
        else if (command == QLatin1String("typeText"))
            model->typeText(QStringLiteral("hello"), app(5, QStringLiteral("org.example.Editor")));
        else if (command == QLatin1String("typeEmptyText"))
            model->typeText(QString(), app(5, QStringLiteral("org.example.Editor")));
        else if (command == QLatin1String("typeTextFailure"))
            model->typeTextFailure(QStringLiteral("Focus a text field."));
        else if (command == QLatin1String("snippetCopied"))
            Q_EMIT model->snippetShortcutRunner()->copied();
        else if (command == QLatin1String("snippetRunFailure"))
            Q_EMIT model->snippetShortcutRunner()->failed(QStringLiteral("Focus a text field."), CancellationToken());
        else if (command == QLatin1String("cancelTyping"))
            model->cancelTyping();
        else if (command == QLatin1String("runSnippetShortcut"))
            model->snippetShortcutRunner()->run(QUuid::createUuid(), SnippetShortcut{9, 256}, std::nullopt);
        else
            QFAIL(qPrintable(QStringLiteral("unknown command ") + command));
        // The editor asks for its window once it has loaded its rows. A snippet run begins on a later
        // turn: what it does then is the runner's own (its snippet does not exist here).
        if (command == QLatin1String("openEditor"))
            QTRY_COMPARE(harness.describe(), expected);
        else if (command != QLatin1String("runSnippetShortcut"))
            QCoreApplication::sendPostedEvents();
        QCOMPARE(harness.describe(), expected);
        // The whole list is compared in order, so an extra or repeated event fails the row just as
        // a missing one does.
        QCOMPARE(harness.backend->events, events);
    }

    void theEditorKeepsItemsUnlockedWhileItOpens()
    {
        Harness harness;
        ItemUnlockSession *session = harness.model->unlockSession();
        // Holds a snapshot of the whole set at each signal. Looking at the set only at the end
        // would miss a moment in which it was empty.
        QList<QSet<ItemUnlockSession::Presentation>> seen;
        connect(session, &ItemUnlockSession::presentationsChanged, this,
                [&] { seen.append(session->presentations()); });
        const QUuid snippet = QUuid::createUuid();
        // Enters through the settings window's model, which also covers the way from there to the
        // editor. The id is new, so no snippet can match it.
        harness.model->settingsModel()->openSnippet(snippet);
        QTRY_COMPARE(harness.model->editorRequest(), 1);
        // The editor went to the snippet, which does not exist here.
        ClipboardEditorModel *editor = harness.model->editor();
        QCOMPARE(editor->source(), ClipboardDataSource::snippets);
        // The loading finishes on a later turn, so the error is waited for and not read at once.
        QTRY_COMPARE(editor->operationError(),
                     std::optional(QStringLiteral("This content couldn’t be opened. It may no longer be available.")));
        using P = ItemUnlockSession::Presentation;
        // The set of presentations never becomes empty, which would lock every item; the editor's
        // own end of the opening comes last and changes nothing.
        const QList<QSet<P>> expected = {{P::openingEditor}, {P::openingEditor, P::editor}, {P::editor}, {P::editor}};
        // The signal also comes when the set is unchanged, which is why {editor} stands twice and
        // four snapshots are expected, not three.
        QTRY_COMPARE(seen, expected);

        // Every request of the editor counts, so an open editor comes forward again.
        harness.model->clipboardModel()->requestEditor(ClipboardEditorDestination::library());
        // The count goes from 1 to 2 although the editor was already requested; whoever shows the
        // window can react to the change in the number.
        QTRY_COMPARE(harness.model->editorRequest(), 2);
    }

    void typingHidesThePanelAndReportsFailures()
    {
        Harness harness;
        harness.apply(QStringLiteral("panel shown"));
        harness.apply(QStringLiteral("query abc"));
        const RunningApp target = app(42, QStringLiteral("org.example.Editor"));
        // Emits the signal by hand in place of the panel. The request is read on the next line
        // without a turn of the event loop, so the model must have started the typing by the time
        // the emit returns.
        Q_EMIT harness.model->clipboardModel()->typeTextRequested(QStringLiteral("hello"), target);
        // A copy, not a reference: cancelTyping() clears the request further down, and its task is
        // still needed after that.
        const SynthesizedTyping::Request request = *harness.model->synthesizedTyping().request();
        QCOMPARE(request.target, std::optional(target));
        QVERIFY(!request.fromSnippetShortcut);

        // Typing started: the panel went, its query with it.
        QCOMPARE(harness.describe(),
                 (QStringList{QStringLiteral("panel hidden"), QStringLiteral("typing \"hello\" every 0 ms")}));

        // A failure of a typing that was cancelled meanwhile brings the panel back without the sentence.
        harness.model->cancelTyping();
        // The task passed along belongs to the cancelled typing. The model tells by it that the
        // sentence is out of date, but shows the panel all the same.
        Q_EMIT harness.model->synthesizedTyping().failed(
            QStringLiteral("Focus a text field in another app, then try Type Text again."), request.task);
        QCOMPARE(harness.describe(), QStringList{QStringLiteral("panel visible")});

        // The failure of the typing under way shows its sentence.
        harness.model->typeText(QStringLiteral("again"), target);
        const SynthesizedTyping::Request again = *harness.model->synthesizedTyping().request();
        // Hides the panel that the previous failure brought up, so that its being visible below
        // can only come from the next failure. The dismissal leaves the typing running.
        harness.model->dismissClipboard();
        Q_EMIT harness.model->synthesizedTyping().failed(
            QStringLiteral("Focus a text field in another app, then try Type Text again."), again.task);
        // The typing entry is still there because the signal was emitted by hand: the synthesizer
        // itself has not failed, so its request remains.
        QCOMPARE(harness.describe(),
                 (QStringList{QStringLiteral("panel visible"),
                              QStringLiteral("error Focus a text field in another app, then try Type Text again."),
                              QStringLiteral("typing \"again\" every 0 ms")}));
    }

    // In a native Wayland session typing is not possible: Type Text presents the permission window
    // and changes nothing else (the panel stays, nothing is recorded).
    void typingInAWaylandSessionPresentsThePermissionWindow()
    {
        Harness harness;
        harness.apply(QStringLiteral("panel shown"));
        // Showing the panel belongs to the setup; clearing here lets the last checks require an
        // empty list.
        harness.backend->events.clear();
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        // Makes the model look at the environment again, since it was built before the variable
        // was set.
        harness.model->accessibility()->refresh();
        // Kept in a variable and checked later: a failing QVERIFY returns from the function at
        // once, and the variable would then stay set for the tests that follow.
        const bool enabled = harness.model->accessibility()->isEnabled();
        harness.model->typeText(QStringLiteral("hello"), app(42, QStringLiteral("org.example.Editor")));
        qunsetenv("WAYLAND_DISPLAY");
        QVERIFY(!enabled);
        QVERIFY(harness.model->accessibility()->isPresented());
        QCOMPARE(harness.describe(), QStringList{QStringLiteral("panel visible")});
        QVERIFY(harness.backend->events.isEmpty());
        // The log belongs to the typing backend, so this shows that the request was refused before
        // it reached the backend at all.
        QVERIFY(harness.typing->log.isEmpty());
    }

    // The last column tells how far a command gets. It is false where the command is refused
    // before it asks for the active application, and true where it asks, even if nothing is typed
    // in the end.
    void typingTheClipboard_data()
    {
        QTest::addColumn<bool>("welcomeSeen");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QByteArray>("clipboard");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("readsActiveApplication");
        const QStringList on = {QStringLiteral("typing shortcut on")};
        QTest::newRow("typing shortcut off")
            << true << QStringList() << QByteArray("hello") << QStringList{"panel hidden"} << false;
        QTest::newRow("text") << true << on << QByteArray("hello")
                              << QStringList{"panel hidden", "typing \"hello\" every 0 ms"} << true;
        // The application is asked for before the text is known, so it counts as read although the
        // empty text starts no typing.
        QTest::newRow("empty text") << true << on << QByteArray() << QStringList{"panel hidden"} << true;
        // The shortcut is switched on first, so it is the stop that refuses the command and not
        // the shortcut being off.
        QTest::newRow("while stopping") << true << (on + QStringList{"stopping"}) << QByteArray("hello")
                                        << QStringList{"panel hidden"} << false;
        // The welcome is requested in place of the typing, without asking for the active
        // application.
        QTest::newRow("before the welcome")
            << false << on << QByteArray("hello") << QStringList{"panel hidden", "welcome 1"} << false;
    }

    void typingTheClipboard()
    {
        QFETCH(bool, welcomeSeen);
        QFETCH(QStringList, setup);
        QFETCH(QByteArray, clipboard);
        QFETCH(QStringList, expected);
        QFETCH(bool, readsActiveApplication);
        Harness harness(welcomeSeen);
        for (const QString &step : setup)
            harness.apply(step);
        // Another program's text is on the clipboard, as the model's own clipboard sees it.
        const auto system = std::static_pointer_cast<SystemClipboard>(harness.model->history()->provider());
        // Taken before the write, so that the wait below reacts to this change and not to an
        // earlier one.
        const quint64 before = system->watcher()->changeCount();
        // On X11 the program that owns the clipboard hands out its content on request, so the
        // owner must live until the text has been read.
        X11ClipboardWriter owner;
        owner.write({X11Item{{{QStringLiteral("public.utf8-plain-text"), clipboard}}}}).waitForFinished();
        QVERIFY(owner.ownsClipboard());
        // The news of the new owner comes through the event loop. Asking for the text sooner could
        // find the clipboard as it was before the write.
        QTRY_VERIFY_WITH_TIMEOUT(system->watcher()->changeCount() != before, appModelTimeout);

        const RunningApp first = app(11, QStringLiteral("org.example.Editor"));
        harness.active = first;
        // A QCoro task runs at once up to its first suspension, so what is read before that point
        // sees the first application.
        QCoro::Task<> typing = harness.model->typeCurrentClipboard();
        // The application is taken when asked: what becomes active while the text is read does not count.
        harness.active = app(12, QStringLiteral("org.example.Other"));
        // Runs the event loop until the task has finished, which lets the clipboard's answer
        // arrive.
        QCoro::waitFor(typing);
        // Exactly one read is expected where the command asks at all; a second one after the text
        // arrived could return the other application.
        QCOMPARE(harness.activeReads, readsActiveApplication ? 1 : 0);
        QCOMPARE(harness.describe(), expected);
        // Rows that type nothing have no request to look into. Where one exists, its target must
        // be app(11, …) and not app(12, …), which was active by the time the text arrived.
        if (harness.model->synthesizedTyping().isTyping())
            QCOMPARE(harness.model->synthesizedTyping().request()->target, std::optional(first));
    }
};

QTEST_MAIN(TestAppModel)
#include "tst_appmodel.moc"
