// The editor window's events over the real editor model and unlock session: the unlock session's
// calls for every event, in order, as a table; the events the window itself sends when minimized,
// restored and shown; events of other windows and of a closed editor; a session lock during an
// authentication; an opening stopped; a storm of exposure changes while a confirmation is open.
#include "app/editor/ClipboardEditorAlerts.h"
#include "app/editor/ClipboardEditorWindowEvents.h"
#include "app/tasks/WorkerPool.h"
#include "platform/session/WorkspaceEvents.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorSurfaceRig.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Destination = ClipboardEditorDestination;
using Presentation = ItemUnlockSession::Presentation;
using Events = ClipboardEditorWindowEvents;
using test::EditorSurfaceRig;

namespace {

// Turns the set into text that can be compared. A QSet has no defined order, so the names are
// taken in the order of the fixed list: {openingEditor, editor} gives "editor,openingEditor", and
// an empty set gives "none".
QString presentationNames(const QSet<Presentation> &presentations)
{
    static const QList<std::pair<Presentation, QString>> names{
        {Presentation::clipboard, QStringLiteral("clipboard")},
        {Presentation::editor, QStringLiteral("editor")},
        {Presentation::openingEditor, QStringLiteral("openingEditor")},
        {Presentation::shortcut, QStringLiteral("shortcut")}};
    QStringList open;
    for (const auto &[presentation, name] : names) {
        if (presentations.contains(presentation))
            open.append(name);
    }
    return open.isEmpty() ? QStringLiteral("none") : open.join(QLatin1Char(','));
}

// What the unlock session was told, in order: the open presentations after each begin or end,
// and "lock" for each lock.
class SessionLog {
public:
    // Writes down the whole set as it is at the moment of each signal, not the difference. A
    // signal that comes with an unchanged set therefore adds an entry too, which the expected
    // lists rely on.
    explicit SessionLog(ItemUnlockSession &session)
    {
        // m_context is the receiver, so the connections end with the log. The lambdas hold this
        // and the session by reference and must not run after that.
        QObject::connect(&session, &ItemUnlockSession::presentationsChanged, &m_context,
                         [this, &session] { calls.append(presentationNames(session.presentations())); });
        QObject::connect(&session, &ItemUnlockSession::lockGenerationChanged, &m_context,
                         [this] { calls.append(QStringLiteral("lock")); });
    }
    // Public so that a test can clear it between steps and compare only what the next step caused.
    QStringList calls;

private:
    // Declared after calls and so destroyed before it: the connections are gone by the time the
    // list is.
    QObject m_context;
};

} // namespace

// Each test builds its own rig, with its own model, session and window, and shares only the worker
// pools, so the tests do not depend on one another's order.
class TestEditorWindowEvents : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // Each row names an event, the presentations open before it, and the exact log it must
    // produce. Repeated entries count: they are announcements with the set unchanged.
    void calls_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("calls");

        const QStringList editing{QStringLiteral("editor"), QStringLiteral("openingEditor")};
        const QStringList withPanel{QStringLiteral("clipboard"), QStringLiteral("editor"),
                                    QStringLiteral("openingEditor")};
        // Hiding the application empties the set in one step, since the first entry is already
        // "none", then locks. The last two entries are announcements made while the set is empty.
        // With the panel open as well, the log is the same.
        QTest::newRow("application hidden") << "hidden" << editing << QStringList{"none", "lock", "none", "none"};
        QTest::newRow("application hidden, the panel shown")
            << "hidden" << withPanel << QStringList{"none", "lock", "none", "none"};
        // The opening ends first, leaving "editor", then the editor ends, leaving "none", and the
        // lock comes last because nothing is open any more.
        QTest::newRow("minimized") << "minimized" << editing << QStringList{"editor", "none", "lock"};
        // The clipboard panel is still open after the editor's two presentations end, so no lock
        // follows.
        QTest::newRow("minimized, the panel shown")
            << "minimized" << withPanel << QStringList{"clipboard,editor", "clipboard"};
        // Both ends are announced on a set that was empty already, and there is no lock.
        QTest::newRow("minimized, nothing open") << "minimized" << QStringList{} << QStringList{"none", "none"};
        QTest::newRow("exposure changed") << "exposed" << QStringList{} << QStringList{"editor"};
        // Beginning the editor's presentation a second time leaves the set as it is but is
        // announced once more.
        QTest::newRow("exposure changed, the editor open")
            << "exposed" << editing << QStringList{"editor,openingEditor"};
        // The opposite order to minimizing: the lock comes first, then the opening ends. The
        // editor's own presentation stays, because its window is still shown.
        QTest::newRow("session resigned") << "resigned" << editing << QStringList{"lock", "editor"};
        QTest::newRow("screens slept") << "slept" << editing << QStringList{"lock", "editor"};
        QTest::newRow("screens slept, the panel shown")
            << "slept" << withPanel << QStringList{"lock", "clipboard,editor"};
    }

    void calls()
    {
        QFETCH(QString, event);
        QFETCH(QStringList, before);
        QFETCH(QStringList, calls);

        EditorSurfaceRig rig(m_pools);
        ItemUnlockSession &session = rig.session();
        // Drops whatever the rig has begun, so that the row's list alone decides the starting
        // state.
        session.endAllPresentations();
        for (const QString &name : before) {
            // Any name other than "clipboard" and "editor" is taken as openingEditor, so a new
            // presentation in the table needs its own branch here.
            session.beginPresentation(name == QLatin1String("clipboard") ? Presentation::clipboard
                                      : name == QLatin1String("editor")  ? Presentation::editor
                                                                         : Presentation::openingEditor);
        }
        // The window is on screen before the event object exists, so showing it is not among the
        // events observed.
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        WorkspaceEvents workspace;
        Events events(&rig.model, &session, &workspace, &rig.window);
        // Created last, after the presentations are begun, so that the setup leaves no entries.
        SessionLog log(session);

        if (event == QLatin1String("hidden"))
            events.applicationDidHide();
        else if (event == QLatin1String("minimized"))
            events.windowDidMinimize();
        else if (event == QLatin1String("exposed"))
            events.windowExposureDidChange();
        else if (event == QLatin1String("resigned"))
            Q_EMIT workspace.sessionDidResignActive();
        else
            Q_EMIT workspace.screensDidSleep();
        // Compared at once, without waiting: the session must have been told everything by the
        // time the event call returns.
        QCOMPARE(log.calls, calls);
    }

    void theWindowsOwnEvents()
    {
        EditorSurfaceRig rig(m_pools);
        ItemUnlockSession &session = rig.session();
        session.endAllPresentations();
        WorkspaceEvents workspace;
        // Unlike in calls(), the event object is here before the window is first shown, so it is
        // the window's own events that drive the session.
        Events events(&rig.model, &session, &workspace, &rig.window);
        SessionLog log(session);

        // Closed, the editor ignores the desktop.
        Q_EMIT workspace.sessionDidResignActive();
        QCOMPARE(log.calls, QStringList());

        // Shown: exposed, the editor is presented.
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // Events from the window system arrive through the event loop, hence the wait. Exactly one
        // entry is expected for the first showing.
        QTRY_COMPARE(log.calls, QStringList{QStringLiteral("editor")});

        // Another window minimized: nothing.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.setWindowState(Qt::WindowMinimized);
        // Gives a wrong reaction to the other window's state change the chance to reach the log
        // before it is compared.
        QCoreApplication::processEvents();
        QCOMPARE(log.calls, QStringList{QStringLiteral("editor")});

        // Minimized: the editor's presentations end and, with none left, everything is locked.
        log.calls.clear();
        rig.window.setWindowState(Qt::WindowMinimized);
        // No opening was under way, so ending it leaves the set at "editor"; ending the editor
        // leaves "none", and the lock follows.
        QTRY_COMPARE(log.calls,
                     (QStringList{QStringLiteral("editor"), QStringLiteral("none"), QStringLiteral("lock")}));
        // An exposure change while minimized begins nothing.
        log.calls.clear();
        events.windowExposureDidChange();
        QCOMPARE(log.calls, QStringList());

        // Restored: the editor is presented again.
        rig.window.setWindowState(Qt::WindowNoState);
        QTRY_COMPARE(log.calls, QStringList{QStringLiteral("editor")});

        // Hidden (closed): an exposure change begins nothing.
        rig.window.hide();
        // Cleared after hiding, so whatever the hiding itself logged is left out and only the
        // exposure change is checked.
        log.calls.clear();
        events.windowExposureDidChange();
        QCOMPARE(log.calls, QStringList());
    }

    void sessionLockDuringAuthentication()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        ItemUnlockSession &session = rig.session();
        const SnippetRecord secure = rig.saveSnippet(QStringLiteral("Secret"), true);
        const SnippetRecord other = rig.saveSnippet(QStringLiteral("Other"));
        rig.load();
        rig.apply(Destination::snippetOf(secure.id(), std::nullopt));
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        WorkspaceEvents workspace;
        Events events(&model, &session, &workspace, &rig.window);

        test::CoroutineGate gate;
        // Set before the unlock is asked for: the gate holds back the user's answer, which keeps
        // the authentication pending until gate.open().
        rig.gate = &gate;
        model.perform(ClipboardEditorAction::unlock());
        // The prompt comes after the access details are read on a worker, which a loaded machine
        // can hold up for seconds.
        QTRY_COMPARE_WITH_TIMEOUT(rig.prompts, 1, 20000);
        // One prompt is up and the gate is shut, so the model has to stay in this phase while the
        // test changes the selection and locks the session.
        QCOMPARE(model.selectionPhase(), Model::SelectionPhase::authenticating);
        // The list shows another row meanwhile.
        ClipboardEditorModelProbe::setSelectedIDs(model, {other.id()});
        Q_EMIT workspace.sessionDidResignActive();

        // The authentication is stopped, the draft's row selected again, the editor still presented.
        QCOMPARE(model.selectionPhase(), Model::SelectionPhase::idle);
        // The selection was just set to the other snippet, so finding the secure one here shows
        // that it was put back to match the draft.
        QCOMPARE(model.selectedIDs(), QSet<QUuid>{secure.id()});
        QCOMPARE(model.draft()->id(), secure.id());
        QVERIFY(session.presentations().contains(Presentation::editor));
        // The user answering late unlocks nothing.
        gate.open();
        // The late answer needs the event loop to run and the model to settle. Without both, the
        // checks below could pass simply because nothing had happened yet.
        QCoreApplication::processEvents();
        rig.settle();
        QVERIFY(model.isDraftLocked());
        QVERIFY(!session.isUnlocked(secure.id(), ClipboardDataSource::snippets));
        // Still the single prompt from before: stopping the authentication did not ask again.
        QCOMPARE(rig.prompts, 1);
    }

    void minimizingStopsAnOpening()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Notes"));
        rig.load();
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // No workspace events are given, so only the window's events and direct calls can reach
        // the session.
        Events events(&model, &rig.session(), nullptr, &rig.window);
        int requests = 0;
        // Declared after the counter and so destroyed before it, which ends the connection while
        // the counter still exists.
        QObject presentationWatch;
        QObject::connect(&model, &ClipboardEditorModel::presentationRequested, &presentationWatch,
                         [&requests] { ++requests; });

        // The opening is started and the window minimized without a wait in between, so the
        // minimizing arrives before the opening is done.
        model.perform(ClipboardEditorAction::open(Destination::snippetOf(snippet.id(), std::nullopt)));
        // Begun by the test itself, so that the check below has an opening presentation that must
        // have ended.
        rig.session().beginPresentation(Presentation::openingEditor);
        rig.window.setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        // Lets remaining work run to its end, so that a request made late would still be counted.
        rig.settle();
        // The open never finished: the window was not asked for, the opening presentation ended.
        QCOMPARE(requests, 0);
        QVERIFY(!rig.session().presentations().contains(Presentation::openingEditor));

        // Without the event it does.
        rig.window.setWindowState(Qt::WindowNoState);
        // The same opening with the window restored. It shows that the zero above came from the
        // minimizing and not from an opening that never asks for the window.
        model.perform(ClipboardEditorAction::open(Destination::snippetOf(snippet.id(), std::nullopt)));
        QTRY_COMPARE(requests, 1);
    }

    void exposureStormWithAConfirmation()
    {
        EditorSurfaceRig rig(m_pools);
        Model &model = rig.model;
        ItemUnlockSession &session = rig.session();
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        rig.saveSnippet(QStringLiteral("B"));
        rig.load();
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // Has to exist before the removal is asked for, since it puts up the confirmation box
        // checked right after.
        ClipboardEditorAlerts alerts(&model, &rig.window);
        Events events(&model, &session, nullptr, &rig.window);
        int deletions = 0;
        // Counts how often the model enters the deleting phase, so a deletion started by the
        // exposure changes or started twice would be seen.
        connect(&model, &Model::commitPhaseChanged, this, [&] {
            if (model.commitPhase() == Model::CommitPhase::deleting)
                ++deletions;
        });
        model.perform(ClipboardEditorAction::remove({a.id()}));
        QVERIFY(alerts.box());
        // Starts after the box is open, so the log holds the entries of the storm alone.
        SessionLog log(session);

        for (int i = 0; i < 100; ++i)
            events.windowExposureDidChange();
        // One entry for each of the 100 calls, each with the same set: repeated begins do not pile
        // up in it.
        QCOMPARE(log.calls, QStringList(100, QStringLiteral("editor")));
        int boxes = 0;
        // Only visible boxes count, because findChildren() also returns hidden ones that are still
        // children of the window.
        for (const QMessageBox *box : rig.window.findChildren<QMessageBox *>())
            boxes += box->isVisible() ? 1 : 0;
        QCOMPARE(boxes, 1);
        QCOMPARE(deletions, 0);

        QTest::mouseClick(alerts.destructiveButton(), Qt::LeftButton);
        QTRY_COMPARE(deletions, 1);
        // The deletion is over only when the phase is back at idle; after that, one of the two
        // snippets is left.
        QTRY_COMPARE(model.commitPhase(), Model::CommitPhase::idle);
        QCOMPARE(rig.snippets().size(), 1);
    }
};

QTEST_MAIN(TestEditorWindowEvents)
#include "tst_editorwindowevents.moc"
