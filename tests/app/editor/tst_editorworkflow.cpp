// The editor model at work: loading the history rows and following the store's changes, the
// reconciliation of selection and draft with the rows, navigation and the application's open, the
// selection task with unlocking in place and the row actions, the window's close, the commit gate,
// deletion and reordering. Over a store whose snippets the library reads, whose history rows can be
// scripted, and whose unlocks are scripted (each one a prompt that may wait at a gate or fail).
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/CoroutineGate.h"
#include "support/EditorModelRig.h"
#include "support/OffGuiThread.h"
#include "support/RichTextFixtures.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Draft = ClipboardEditorDraft;
using Destination = ClipboardEditorDestination;
using Phase = ClipboardEditorModel::SelectionPhase;
using Commit = ClipboardEditorModel::CommitPhase;
using test::offGuiThread;

namespace {

// The failing unlock in selection() must show some other sentence than this one, so it serves as a
// value to differ from rather than one to expect.
const QString editorWorkflowGeneric = QStringLiteral("This content couldn’t be opened. It may no longer be available.");
// These three sentences are compared word for word with the model's operationError(), so a change
// of wording in the model has to be made here as well.
const QString loadFailed = QStringLiteral("Items couldn’t be loaded. Try again.");
const QString reorderFailed = QStringLiteral("Snippets couldn’t be reordered. Try again.");
const QString deleteFailed = QStringLiteral("The selected items couldn’t be deleted. Try again.");
// The same key 9 and modifiers 256 are written out again in reconciliation() and in the "unlock
// edits" row, where HotKeyCombination::make(9, 256) must give an effective shortcut equal to this
// one. Change the numbers in all three places together.
const SnippetShortcut editorWorkflowShortcutV{9, 256, SnippetShortcut::Action::copy};
// Differs from the first shortcut in key and action alike, so a draft that adopts it cannot be
// mistaken for one that kept its old shortcut.
const SnippetShortcut shortcutB{11, 256, SnippetShortcut::Action::typeText};

// Keeps the order of the rows, so comparing the result checks the sequence as well as the names.
QStringList editorWorkflowNames(const QList<ClipboardEditorListItem> &rows)
{
    QStringList result;
    for (const ClipboardEditorListItem &row : rows)
        result.append(row.name);
    return result;
}

// Reads as "(none)" without a draft, so a comparison fails with a readable text instead of
// dereferencing null. Tests that expect no draft can compare against that word.
QString draftName(const Model &model)
{
    return model.draft() ? model.draft()->name() : QStringLiteral("(none)");
}

// The default argument is evaluated at each call, so every row gets an identifier of its own
// unless the test passes one, as overlappingLoads() does for the typed-text row.
ClipboardListItem historyItem(const QString &title, const QUuid &id = QUuid::createUuid())
{
    ClipboardRecord record;
    record.id = id;
    record.title = title;
    record.previewKind = ClipboardPreviewKind::plainText;
    return ClipboardListItem::bare(record);
}

QStringList titles(const QList<ClipboardListItem> &rows)
{
    QStringList result;
    for (const ClipboardListItem &row : rows)
        result.append(row.record().title);
    return result;
}

} // namespace

// Each test builds its own rig over the shared worker pools, so the store, the model and the
// scripted answers start anew for every data row. Most tests load, let the model settle, and then
// either drive the public actions or use the probe to put the model straight into a state that
// would be hard to reach or hold.
class TestEditorWorkflow : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // ---- loading

    // Overlapping loads while a search text is typed: only the newest publishes, a stale failure
    // is silent, the newest failure shows its sentence and keeps the rows; the typed-text row is
    // left out.
    void overlappingLoads()
    {
        test::EditorModelRig rig(m_pools);
        // With scripted history each request for rows waits until the test answers it by its
        // index. loadScripted() uses up call 0, which is why the first reload below is call 1.
        rig.scriptHistory = true;
        rig.loadScripted();
        Probe::setSource(rig.model, ClipboardDataSource::history);

        rig.model.setQuery(QStringLiteral("a"));
        // The task runs up to its history request before it returns and is then left waiting, so a
        // second load can start while this one is open.
        QCoro::Task<> first = rig.model.reloadItems(false, {});
        rig.model.setQuery(QStringLiteral("ab"));
        QCoro::Task<> second = rig.model.reloadItems(false, {});
        // Call 0 came from loadScripted(), call 1 searches for "a" and call 2 for "ab".
        QCOMPARE(rig.historyCalls.count(), 3);
        QVERIFY(rig.model.isLoading());
        // The newest call is answered first. That alone must end the loading state, although call
        // 1 is still open.
        rig.historyCalls.succeed(2, {historyItem(QStringLiteral("ab entry")),
                                     historyItem(QStringLiteral("ab"), ClipboardRecord::typedTextID())});
        QCOMPARE(titles(rig.model.historyItems()), QStringList{QStringLiteral("ab entry")});
        QVERIFY(!rig.model.isLoading());
        // The older load ends later: its rows are dropped.
        rig.historyCalls.succeed(1, {historyItem(QStringLiteral("a entry"))});
        QCOMPARE(titles(rig.model.historyItems()), QStringList{QStringLiteral("ab entry")});

        // A stale failure says nothing; the newest one shows its sentence, the rows stay.
        QCoro::Task<> stale = rig.model.reloadItems(false, {});
        // These two loads are calls 3 and 4. The failure of call 3 comes while call 4 is open, so
        // it is stale and must leave operationError() empty.
        QCoro::Task<> newest = rig.model.reloadItems(false, {});
        rig.historyCalls.fail(3, std::make_exception_ptr(std::runtime_error("gone")));
        QVERIFY(!rig.model.operationError());
        rig.historyCalls.fail(4, std::make_exception_ptr(std::runtime_error("gone")));
        QCOMPARE(rig.model.operationError(), std::optional(loadFailed));
        QCOMPARE(titles(rig.model.historyItems()), QStringList{QStringLiteral("ab entry")});
        QVERIFY(!rig.model.isLoading());
        // A successful load keeps the sentence.
        QCoro::Task<> again = rig.model.reloadItems(false, {});
        // Call 5 succeeds with no rows. The sentence from the earlier failure stays, so a
        // background reload cannot wipe a message before the user has read it.
        rig.historyCalls.succeed(5, {});
        QCOMPARE(rig.model.operationError(), std::optional(loadFailed));
    }

    void loadingState_data()
    {
        // Loading is reported just when the user has nothing to look at: an open draft or rows of
        // the shown collection suppress it, while rows of the other collection do not count.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("loading");
        QTest::newRow("nothing shown") << "nothing" << true;
        QTest::newRow("a draft") << "draft" << false;
        QTest::newRow("rows of the collection") << "rows" << false;
        QTest::newRow("rows of the other collection only") << "other rows" << true;
    }
    void loadingState()
    {
        QFETCH(QString, shown);
        QFETCH(bool, loading);
        test::EditorModelRig rig(m_pools);
        rig.scriptHistory = true;
        rig.loadScripted();
        if (shown == QLatin1String("draft"))
            Probe::setDraft(rig.model, Draft::emptySnippet({}));
        // Both "rows" and "other rows" end this way and get the same history row. Only "rows" then
        // switches the model to the history, which decides whether that row belongs to the shown
        // collection.
        if (shown.endsWith(QLatin1String("rows")))
            Probe::setHistoryItems(rig.model, {historyItem(QStringLiteral("shown"))});
        if (shown == QLatin1String("rows"))
            Probe::setSource(rig.model, ClipboardDataSource::history);
        // The spy starts after the set-up, so it counts the reload's own changes: two when loading
        // goes on and off again, none when something is already shown.
        QSignalSpy changes(&rig.model, &Model::isLoadingChanged);
        QCoro::Task<> reload = rig.model.reloadItems(false, {});
        QCOMPARE(rig.model.isLoading(), loading);
        rig.historyCalls.succeed(1, {});
        QVERIFY(!rig.model.isLoading());
        QCOMPARE(changes.count(), loading ? 2 : 0);
    }

    // The observation follows the store: a change of the snippets alone reloads no history rows, a
    // burst of revisions during a load gives one more load, and the identifier belongs to the newest
    // observation.
    void observation()
    {
        test::EditorModelRig rig(m_pools);
        rig.scriptHistory = true;
        CancellationSource first;
        // The observation takes its identifier before its first suspension, so the identifier can
        // be read as soon as the call returns.
        QCoro::Task<> observing = rig.model.observeChanges(first.token());
        const std::optional<QUuid> id = rig.model.observationID();
        QVERIFY(id);
        // The library had not loaded: it loads first.
        QTRY_COMPARE(rig.historyCalls.count(), 1);
        // The order matters as well as the content: the snippets come first, then the history
        // rows. The entries are compared verbatim, including the trailing space.
        QCOMPARE(rig.loads, (QStringList{"snippets", "history "}));
        rig.historyCalls.succeed(0, {});

        // A change that should have no effect gives no signal to wait for. The posted events are
        // delivered by hand instead, so an unwanted reload has its chance to raise the count above
        // 1.
        rig.saveSnippet(QStringLiteral("Only a snippet"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.historyCalls.count(), 1);

        rig.saveText(QStringLiteral("one"));
        QTRY_COMPARE(rig.historyCalls.count(), 2);
        // Call 1 is still unanswered while these hundred saves arrive. They must merge into a
        // single further load, call 2, which starts once call 1 has ended.
        for (int index = 0; index < 100; ++index)
            rig.saveText(QStringLiteral("burst %1").arg(index));
        rig.historyCalls.succeed(1, {});
        QTRY_COMPARE(rig.historyCalls.count(), 3);
        rig.historyCalls.succeed(2, {historyItem(QStringLiteral("after the burst"))});
        // The same wait as above: no fourth call may follow, which shows that call 2 covered the
        // whole burst.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.historyCalls.count(), 3);
        // The snippet saved above did not make the observation load the snippets a second time.
        QCOMPARE(rig.loads.count(QStringLiteral("snippets")), 1);

        // A newer observation takes over; the older one ending leaves the newer identifier.
        CancellationSource second;
        // The newer observation starts while the older one still runs and replaces its identifier
        // at once. It also asks for history rows, which is call 3, answered below.
        QCoro::Task<> newer = rig.model.observeChanges(second.token());
        const std::optional<QUuid> newerID = rig.model.observationID();
        QVERIFY(newerID && newerID != id);
        rig.historyCalls.succeed(3, {});
        first.cancel();
        // Waiting for the older observation lets its ending run completely. On its way out it may
        // clear the identifier only if that is still its own; clearing it in any case would fail
        // the next check.
        test::await(std::move(observing));
        QCOMPARE(rig.model.observationID(), newerID);
        second.cancel();
        test::await(std::move(newer));
        QVERIFY(!rig.model.observationID());
    }

    void reconciliation_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("a stored shortcut reaches the draft") << "adopt";
        QTest::newRow("a shortcut edit stays") << "edited shortcut";
        QTest::newRow("a multiple selection loses hidden rows") << "prune";
        QTest::newRow("a multiple selection of visible rows stays") << "keep";
        QTest::newRow("the single selected snippet opens again") << "reopen";
        QTest::newRow("the first row until the user chose") << "first row";
        QTest::newRow("nothing once the user chose") << "explicit";
    }
    void reconciliation()
    {
        QFETCH(QString, scenario);
        test::EditorModelRig rig(m_pools);
        // A and B have a shortcut and C has none, so the shortcut filter used further down hides
        // exactly C.
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"), false, editorWorkflowShortcutV);
        const SnippetRecord b = rig.saveSnippet(QStringLiteral("B"), false, shortcutB);
        const SnippetRecord c = rig.saveSnippet(QStringLiteral("C"));
        // Set before the load, because a load reconciles too and would otherwise open the first
        // row. This way each scenario starts without a draft or a selection.
        Probe::setHasExplicitSelection(rig.model, true);
        rig.load();
        if (scenario == QLatin1String("adopt") || scenario == QLatin1String("edited shortcut")) {
            rig.apply(Destination::snippetOf(a.id(), std::nullopt));
            if (scenario == QLatin1String("edited shortcut"))
                rig.model.draft()->setShortcutAction(SnippetShortcut::Action::typeText);
            const SnippetShortcut changed{12, 512, SnippetShortcut::Action::copy};
            offGuiThread([&] {
                rig.history()->renameSnippet(a.id(), QStringLiteral("A"), std::nullopt,
                                             SnippetShortcutUpdate::set(changed));
            });
            // The change was written to the store behind the model's back. The library has to read
            // it before reconcile() can carry it into the draft.
            test::await(rig.actions.library.reload({}));
            rig.model.reconcile();
            if (scenario == QLatin1String("adopt")) {
                // The stored shortcut becomes the draft's baseline as well as its value. If only
                // the value moved, the draft would count as edited although the user changed
                // nothing.
                QCOMPARE(rig.model.draft()->effectiveShortcut(), std::optional(changed));
                QVERIFY(!rig.model.draft()->hasUnsavedChanges());
            } else {
                // The user's edit wins over the store: key 9 and modifiers 256 stay with the
                // edited action, and nothing of the stored 12 and 512 shows. The original shortcut
                // also remains the one the draft was opened with.
                QCOMPARE(rig.model.draft()->effectiveShortcut(),
                         std::optional(SnippetShortcut{9, 256, SnippetShortcut::Action::typeText}));
                QCOMPARE(rig.model.draft()->originalShortcut(), std::optional(editorWorkflowShortcutV));
            }
        } else if (scenario == QLatin1String("prune") || scenario == QLatin1String("keep")) {
            Probe::setSelectedIDs(rig.model, {a.id(), b.id(), c.id()});
            if (scenario == QLatin1String("keep"))
                Probe::setSelectedIDs(rig.model, {a.id(), b.id()});
            rig.model.setShowsOnlySnippetsWithShortcuts(true);
            // Created after the selection and the filter are set, so it counts only what
            // reconcile() emits: one change when C is dropped from {A, B, C}, and none when {A, B}
            // is already entirely visible.
            QSignalSpy selections(&rig.model, &Model::selectedIDsChanged);
            rig.model.reconcile();
            QCOMPARE(rig.model.selectedIDs(), (QSet<QUuid>{a.id(), b.id()}));
            QCOMPARE(selections.count(), scenario == QLatin1String("prune") ? 1 : 0);
            QVERIFY(!rig.model.draft());
        } else if (scenario == QLatin1String("reopen")) {
            // The probe sets the selection without opening anything. With one selected row and no
            // draft, reconcile() starts a selection task at once, and settle() lets it finish.
            Probe::setSelectedIDs(rig.model, {b.id()});
            rig.model.reconcile();
            QCOMPARE(rig.model.selectionPhase(), Phase::loading);
            rig.settle();
            QCOMPARE(draftName(rig.model), QStringLiteral("B"));
        } else {
            // The two scenarios differ only in this flag. Without an explicit choice the first row
            // opens and is selected; after one, an empty selection is respected.
            Probe::setHasExplicitSelection(rig.model, scenario == QLatin1String("explicit"));
            rig.model.reconcile();
            rig.settle();
            QCOMPARE(draftName(rig.model), scenario == QLatin1String("explicit") ? "(none)" : "A");
            QCOMPARE(rig.model.selectedIDs().size(), scenario == QLatin1String("explicit") ? 0 : 1);
        }
    }

    // A load reconciles: a fresh model opens the first snippet once its rows are there.
    void aLoadReconciles()
    {
        test::EditorModelRig rig(m_pools);
        rig.saveSnippets(QStringLiteral("AB"));
        rig.load();
        rig.settle();
        QCOMPARE(draftName(rig.model), QStringLiteral("A"));
        QVERIFY(rig.model.hasVisibleSelection());
        // Typing hides A at once, without a reload. What is checked is whether the selected row
        // can be seen, which is separate from whether it is selected.
        rig.model.setQuery(QStringLiteral("B"));
        QVERIFY(!rig.model.hasVisibleSelection());
    }

    void requestDelete()
    {
        test::EditorModelRig rig(m_pools);
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("AB"));
        rig.load();
        rig.settle();
        rig.model.setQuery(QStringLiteral("A"));
        // Deletion is offered only for rows the user can see. With the search text "A" the request
        // for {A, B} shrinks to {A}, so B cannot be deleted unseen.
        rig.model.perform(ClipboardEditorAction::remove({saved[0].id(), saved[1].id()}));
        QCOMPARE(editorWorkflowNames(rig.model.pendingDeletion()), QStringList{QStringLiteral("A")});
        // Hidden rows only: the pending confirmation is withdrawn.
        rig.model.perform(ClipboardEditorAction::remove({saved[1].id()}));
        QVERIFY(rig.model.pendingDeletion().isEmpty());
        QCOMPARE(rig.model.confirmation().kind, Model::Confirmation::Kind::none);
        // Nothing while a commit runs.
        QVERIFY(Probe::beginCommit(rig.model, Commit::saving));
        // A is visible and was accepted above, so the refusal can only come from the running
        // commit.
        rig.model.perform(ClipboardEditorAction::remove({saved[0].id()}));
        QVERIFY(rig.model.pendingDeletion().isEmpty());
    }

    // ---- navigation

    void navigation_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("another row with unsaved changes asks; discard goes") << "ask discard";
        QTest::newRow("another row with unsaved changes asks; keep stays") << "ask keep";
        QTest::newRow("refused while a commit runs") << "commit";
        QTest::newRow("an authentication is cancelled first") << "authenticating";
        QTest::newRow("open the locked snippet being edited for its content") << "open locked content";
        QTest::newRow("open the snippet being edited for another field") << "open focus";
        QTest::newRow("open the library") << "open library";
        QTest::newRow("open a snippet clears search and filters") << "open snippet";
        QTest::newRow("open a history item clears the search only") << "open history";
        QTest::newRow("a collection without rows") << "empty collection";
        QTest::newRow("a collection with rows") << "collection";
        QTest::newRow("a new snippet") << "new snippet";
        QTest::newRow("a secure draft goes at once") << "secure draft";
    }
    void navigation()
    {
        QFETCH(QString, scenario);
        test::EditorModelRig rig(m_pools);
        Model &model = rig.model;
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("AB"));
        const SnippetRecord secret = rig.saveSnippet(QStringLiteral("Secret"), true);
        // These two take the names "Untitled" and "Untitled 2", so that the new snippet scenario
        // has to arrive at "Untitled 3".
        rig.saveSnippet(QStringLiteral("Untitled"));
        rig.saveSnippet(QStringLiteral("Untitled 2"));
        const ClipboardRecord entry = rig.saveText(QStringLiteral("history words"));
        rig.load();
        rig.settle();
        // Every scenario starts from A, which the load opened as the first row.
        QCOMPARE(draftName(model), QStringLiteral("A"));

        if (scenario.startsWith(QLatin1String("ask"))) {
            model.draft()->setName(QStringLiteral("A edited"));
            // The unsaved name holds the model back: the wanted selection is stored as the discard
            // destination, while the selection and the draft stay as they were until the question
            // is answered.
            model.updateSelection({saved[1].id()});
            QCOMPARE(model.discardDestination(), std::optional(Destination::selectionOf({saved[1].id()})));
            QCOMPARE(model.selectedIDs(), QSet<QUuid>{saved[0].id()});
            QCOMPARE(draftName(model), QStringLiteral("A edited"));
            // Copied out first, because the next statement empties the optional that holds it.
            const Destination destination = *model.discardDestination();
            model.setDiscardDestination(std::nullopt);
            if (scenario == QLatin1String("ask discard")) {
                // What the window does when the user discards.
                Probe::setDraft(model, nullptr);
                rig.apply(destination);
                QCOMPARE(draftName(model), QStringLiteral("B"));
                QCOMPARE(model.selectedIDs(), QSet<QUuid>{saved[1].id()});
            } else {
                QCOMPARE(draftName(model), QStringLiteral("A edited"));
                QCOMPARE(model.selectedIDs(), QSet<QUuid>{saved[0].id()});
            }
            QVERIFY(!model.isConfirmingDiscard());
        } else if (scenario == QLatin1String("commit")) {
            // The refusal is silent. navigate() returns false, the selection stays on A and no
            // sentence appears, since the commit will end by itself.
            QVERIFY(Probe::beginCommit(model, Commit::deleting));
            QVERIFY(!Probe::navigate(model, Destination::snippetOf(saved[1].id(), std::nullopt)));
            model.updateSelection({saved[1].id()});
            QCOMPARE(model.selectedIDs(), QSet<QUuid>{saved[0].id()});
            QCOMPARE(draftName(model), QStringLiteral("A"));
            QVERIFY(!model.operationError());
        } else if (scenario == QLatin1String("authenticating")) {
            // The gate keeps the unlock waiting at its prompt, so the model can be caught while it
            // authenticates.
            test::CoroutineGate gate;
            rig.gate = &gate;
            // Naming the content field for a locked snippet is what asks for the unlock. The same
            // destination without a field opens the snippet locked and prompts nobody.
            model.apply(Destination::snippetOf(secret.id(), ClipboardEditorField::content));
            QTRY_COMPARE(model.selectionPhase(), Phase::authenticating);
            QVERIFY(Probe::navigate(model, Destination::snippetOf(saved[1].id(), std::nullopt)));
            rig.settle();
            QCOMPARE(draftName(model), QStringLiteral("B"));
            // Only now does the abandoned unlock get its answer. Its late result must neither
            // replace B with the secret nor show an error.
            gate.open();
            QCoreApplication::sendPostedEvents();
            QCOMPARE(draftName(model), QStringLiteral("B"));
            QVERIFY(!model.operationError());
        } else if (scenario == QLatin1String("open locked content") || scenario == QLatin1String("open focus")) {
            rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
            QVERIFY(model.isDraftLocked());
            Draft *locked = model.draft();
            // The draft counts its focus requests, so asking for a field again can be noticed even
            // if the same field was requested before. The test compares with this starting value.
            const qint64 focusRequests = locked->focusRequest();
            const bool content = scenario == QLatin1String("open locked content");
            // The destination is the snippet already open in both cases. The content needs the
            // unlock, while the shortcut can be edited on a locked draft and needs only the focus.
            const auto focus = content ? ClipboardEditorField::content : ClipboardEditorField::shortcut;
            QVERIFY(Probe::openDestination(model, Destination::snippetOf(secret.id(), focus)));
            if (content) {
                QCOMPARE(model.selectionPhase(), Phase::authenticating);
                rig.settle();
                QCOMPARE(rig.prompts, 1);
                QVERIFY(!model.isDraftLocked());
                QCOMPARE(model.draft()->contentState(), Draft::ContentState::editable);
            } else {
                // Compares addresses: the open draft is kept rather than built again, so edits in
                // it would survive the request.
                QCOMPARE(model.draft(), locked);
                QCOMPARE(locked->focusRequest(), focusRequests + 1);
                QCOMPARE(locked->requestedFocus(), std::optional(ClipboardEditorField::shortcut));
                QCOMPARE(model.selectionPhase(), Phase::idle);
                QCOMPARE(rig.prompts, 0);
            }
        } else if (scenario.startsWith(QLatin1String("open "))) {
            // Only the library, snippet and history rows get here. The other two scenarios that
            // begin with "open " are caught by the branch above, so that branch must stay first.
            int presentations = 0;
            QObject presentationWatch;
            // The watch object is the connection's context and ends it when this block is left.
            // The lambda refers to a counter that lives in this block, while the model lives on
            // until the end of the test.
            QObject::connect(&model, &ClipboardEditorModel::presentationRequested, &presentationWatch,
                             [&] { ++presentations; });
            // The search text and the filter are set so that the checks can see whether the
            // destination clears them. Opening B must clear both, since either would hide it.
            model.setQuery(QStringLiteral("A"));
            model.setShowsOnlyProtectedSnippets(true);
            // The open action has to end this presentation itself. It is begun here so that the
            // check below finds it gone because of the action.
            rig.session().beginPresentation(ItemUnlockSession::Presentation::openingEditor);
            Destination destination = Destination::library();
            if (scenario == QLatin1String("open snippet"))
                destination = Destination::snippetOf(saved[1].id(), std::nullopt);
            else if (scenario == QLatin1String("open history"))
                destination = Destination::historyRecord(entry);
            // Entries from this index on belong to the open action. The first one must be the
            // snippets, so the destination is opened over fresh rows.
            const int loadsBefore = rig.loads.size();
            model.perform(ClipboardEditorAction::open(destination));
            QTRY_COMPARE(presentations, 1);
            rig.settle();
            QCOMPARE(rig.loads.mid(loadsBefore).first(), QStringLiteral("snippets"));
            QVERIFY(!rig.session().presentations().contains(ItemUnlockSession::Presentation::openingEditor));
            if (scenario == QLatin1String("open library")) {
                // The library is no particular row, so the user returns to the same search, filter
                // and draft as before.
                QCOMPARE(model.query(), QStringLiteral("A"));
                QVERIFY(model.showsOnlyProtectedSnippets());
                QCOMPARE(draftName(model), QStringLiteral("A"));
            } else if (scenario == QLatin1String("open snippet")) {
                QVERIFY(model.query().isEmpty() && !model.showsOnlyProtectedSnippets());
                QCOMPARE(draftName(model), QStringLiteral("B"));
            }
        } else if (scenario == QLatin1String("empty collection") || scenario == QLatin1String("collection")) {
            if (scenario == QLatin1String("empty collection"))
                offGuiThread([&] { rig.history()->deleteHistoryEntries({entry.id}); });
            // Loads again so that the model's rows match the store before the switch. Without
            // this, the deleted entry would still be listed in the empty scenario.
            rig.load();
            model.selectCollection(ClipboardDataSource::history);
            rig.settle();
            QCOMPARE(model.source(), ClipboardDataSource::history);
            if (scenario == QLatin1String("empty collection")) {
                QVERIFY(!model.draft());
                QVERIFY(model.selectedIDs().isEmpty());
            } else {
                QCOMPARE(model.draft()->id(), entry.id);
                QCOMPARE(model.selectedIDs(), QSet<QUuid>{entry.id});
            }
        } else if (scenario == QLatin1String("new snippet")) {
            // The new snippet has no shortcut and its name does not match "A", so the text and the
            // filter would each hide its row. Creating it must clear both.
            model.setQuery(QStringLiteral("A"));
            model.setShowsOnlySnippetsWithShortcuts(true);
            model.perform(ClipboardEditorAction::newSnippet());
            // The name takes the next free number: "Untitled" and "Untitled 2" are stored, so this
            // is "Untitled 3".
            QCOMPARE(draftName(model), QStringLiteral("Untitled 3"));
            QVERIFY(model.query().isEmpty() && !model.showsOnlySnippetsWithShortcuts());
            QCOMPARE(model.selectedIDs(), QSet<QUuid>{model.draft()->id()});
            QCOMPARE(model.visibleItems().last().id, model.draft()->id());
        } else if (scenario == QLatin1String("secure draft")) {
            rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
            QVERIFY(model.draft()->secureEntryID());
            model.apply(Destination::snippetOf(saved[1].id(), std::nullopt));
            // The secure draft is gone before the next one has loaded. A plain draft behaves
            // differently and stays on screen meanwhile, as beginCommitStopsTheSelectionTask()
            // shows with A.
            QVERIFY(!model.draft());
            rig.settle();
            QCOMPARE(draftName(model), QStringLiteral("B"));
        }
    }

    void canReorder_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("an untouched draft") << "" << true;
        // The text is taken as typed, not trimmed: a single space already counts as a search and
        // blocks the reordering.
        QTest::newRow("a search text of one space") << "query" << false;
        QTest::newRow("a filter") << "filter" << false;
        QTest::newRow("the history") << "history" << false;
        QTest::newRow("unsaved changes") << "edited" << false;
        QTest::newRow("a commit") << "commit" << false;
        QTest::newRow("an authentication") << "authenticating" << false;
    }
    // Each state changes one thing about a model that could otherwise reorder, so a refusal can be
    // traced to that one condition.
    void canReorder()
    {
        QFETCH(QString, state);
        QFETCH(bool, allowed);
        test::EditorModelRig rig(m_pools);
        rig.saveSnippets(QStringLiteral("AB"));
        rig.load();
        rig.settle();
        if (state == QLatin1String("query"))
            rig.model.setQuery(QStringLiteral(" "));
        else if (state == QLatin1String("filter"))
            rig.model.setShowsOnlyProtectedSnippets(true);
        else if (state == QLatin1String("history"))
            Probe::setSource(rig.model, ClipboardDataSource::history);
        else if (state == QLatin1String("edited"))
            rig.model.draft()->setName(QStringLiteral("edited"));
        else if (state == QLatin1String("commit"))
            Probe::setCommitPhase(rig.model, Commit::saving);
        else if (state == QLatin1String("authenticating"))
            Probe::setSelectionPhase(rig.model, Phase::authenticating);
        QCOMPARE(rig.model.canReorder(), allowed);
    }

    // ---- selection, unlock and row actions

    void selection_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("hidden rows beside the selection") << "hidden";
        QTest::newRow("two rows drop the draft") << "two rows";
        QTest::newRow("a vanished single row drops the draft") << "vanished";
        QTest::newRow("unlock without a secure entry") << "unlock plain";
        QTest::newRow("unlock while protection changes") << "unlock protecting";
        QTest::newRow("unlock carries the edits") << "unlock edits";
        QTest::newRow("unlock that fails") << "unlock fails";
        QTest::newRow("convert the locked draft's row") << "convert locked";
        QTest::newRow("convert another row") << "convert other";
        QTest::newRow("duplicate a history row") << "duplicate history";
        QTest::newRow("duplicate the open snippet") << "duplicate";
        QTest::newRow("save a snippet draft as snippet") << "saveAsSnippet snippet";
        QTest::newRow("save a history draft as snippet") << "saveAsSnippet history";
        QTest::newRow("discard a new snippet in an empty list") << "discard new";
        QTest::newRow("discard a stored snippet's edits") << "discard stored";
        QTest::newRow("a superseded selection task leaves its successor's phase") << "superseded";
        QTest::newRow("a draft unlocked elsewhere opens") << "refresh";
    }
    void selection()
    {
        QFETCH(QString, scenario);
        test::EditorModelRig rig(m_pools);
        Model &model = rig.model;
        // This scenario needs a list without snippets, so that after the discard there is no other
        // row to open. The secret then stays a default record and must not be used.
        const bool emptyList = scenario == QLatin1String("discard new");
        QList<SnippetRecord> saved;
        if (!emptyList)
            saved = rig.saveSnippets(QStringLiteral("AB"));
        // Rich text in secure content serves two purposes: the unlock has something to reveal, and
        // converting to plain text has something to change.
        const SnippetRecord secret =
            emptyList ? SnippetRecord()
                      : rig.saveSnippet(QStringLiteral("Secret"), {test::richTextItem(QStringLiteral("Bold"))}, true);
        const ClipboardRecord entry = rig.saveText(QStringLiteral("history words"));
        rig.load();
        rig.settle();

        if (scenario == QLatin1String("hidden")) {
            model.setQuery(QStringLiteral("A"));
            QSignalSpy spy(&model, &Model::selectedIDsChanged);
            // B is hidden by the search text, so only A remains of the request, and A is selected
            // already. That is no change, so there is no signal and it does not count as the
            // user's choice.
            model.updateSelection({saved[0].id(), saved[1].id()});
            QCOMPARE(spy.count(), 0);
            QVERIFY(!model.hasExplicitSelection());
        } else if (scenario == QLatin1String("two rows")) {
            model.updateSelection({saved[0].id(), saved[1].id()});
            QVERIFY(model.hasExplicitSelection());
            QVERIFY(!model.draft());
            QCOMPARE(model.selectedIDs().size(), 2);
        } else if (scenario == QLatin1String("vanished")) {
            // The identifier is freshly made and matches no row, like that of a row deleted before
            // its destination was applied. The selection ends up empty instead of keeping it.
            model.apply(Destination::selectionOf({QUuid::createUuid()}));
            QVERIFY(!model.draft());
            QVERIFY(model.selectedIDs().isEmpty());
        } else if (scenario == QLatin1String("unlock plain") || scenario == QLatin1String("unlock protecting")) {
            if (scenario == QLatin1String("unlock protecting")) {
                rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
                Probe::setCommitPhase(model, Commit::protecting);
            }
            // The open draft has no secure entry in one case, and its protection is being changed
            // in the other. Either way the request is dropped before any phase change.
            model.perform(ClipboardEditorAction::unlock());
            QCOMPARE(model.selectionPhase(), Phase::idle);
            // Gives a wrongly started unlock the chance to reach its prompt before the prompts are
            // counted.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(rig.prompts, 0);
        } else if (scenario == QLatin1String("unlock edits") || scenario == QLatin1String("unlock fails")) {
            rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
            QCOMPARE(model.draft()->contentState(), Draft::ContentState::locked);
            // The name and the shortcut can be edited while the content is locked. The unlock has
            // to carry both into the draft that shows the content.
            model.draft()->setName(QStringLiteral("Renamed"));
            // Sets only the key combination. The effective shortcut is later compared with one
            // whose action is copy, so that is the action it must have here.
            model.draft()->setShortcut(HotKeyCombination::make(9, 256));
            if (scenario == QLatin1String("unlock fails"))
                rig.unlockFailure = std::make_exception_ptr(FileError(FileErrorCode::fileNoSuchFile));
            model.perform(ClipboardEditorAction::unlock());
            QCOMPARE(model.selectionPhase(), Phase::authenticating);
            rig.settle();
            QCOMPARE(rig.prompts, 1);
            // Checked for both outcomes: neither a successful nor a failed unlock may lose the
            // edited name.
            QCOMPARE(draftName(model), QStringLiteral("Renamed"));
            if (scenario == QLatin1String("unlock fails")) {
                QCOMPARE(model.draft()->contentState(), Draft::ContentState::locked);
                // The missing file must give a sentence of its own. The generic one would hide the
                // cause.
                QVERIFY(model.operationError() && *model.operationError() != editorWorkflowGeneric);
            } else {
                QCOMPARE(model.draft()->contentState(), Draft::ContentState::editable);
                QCOMPARE(model.draft()->contentText(), QStringLiteral("Bold"));
                // The unlocked draft keeps the shortcut edit as an unsaved change, and the focus
                // goes to the content, which is what the user unlocked it for.
                QCOMPARE(model.draft()->effectiveShortcut(), std::optional(editorWorkflowShortcutV));
                QVERIFY(model.draft()->hasUnsavedChanges());
                QCOMPARE(model.draft()->requestedFocus(), std::optional(ClipboardEditorField::content));
            }
        } else if (scenario == QLatin1String("convert locked")) {
            rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
            // Converting needs the content, so the action unlocks the draft first, with a single
            // prompt. The result stays in the draft as an unsaved change.
            model.perform(ClipboardEditorAction::item(ClipboardItemAction::convertToPlainText, rig.row(secret.id())));
            rig.settle();
            QCOMPARE(rig.prompts, 1);
            QCOMPARE(model.draft()->id(), secret.id());
            QVERIFY(!model.draft()->textModel()->buffers().front()->isRichText());
            QVERIFY(model.draft()->hasUnsavedChanges());
        } else if (scenario == QLatin1String("convert other")) {
            // A is open and unedited here. The action opens the secret's row as the draft and
            // converts it there, which is why the draft's identifier changes.
            model.perform(ClipboardEditorAction::item(ClipboardItemAction::convertToPlainText, rig.row(secret.id())));
            rig.settle();
            QCOMPARE(model.draft()->id(), secret.id());
            QVERIFY(!model.draft()->textModel()->buffers().front()->isRichText());
        } else if (scenario == QLatin1String("duplicate history")) {
            // The action is meant for snippets. Given the identifier of a history entry it does
            // nothing: A stays open and no selection task starts.
            model.perform(ClipboardEditorAction::duplicateSnippet(entry.id));
            QCOMPARE(draftName(model), QStringLiteral("A"));
            QCOMPARE(model.selectionPhase(), Phase::idle);
        } else if (scenario == QLatin1String("duplicate")) {
            // Without an identifier the action takes the open snippet, here A. The copy is an
            // unsaved new snippet with a name of its own.
            model.perform(ClipboardEditorAction::duplicateSnippet());
            rig.settle();
            QVERIFY(model.draft()->isNewSnippet());
            QCOMPARE(draftName(model), QStringLiteral("A copy"));
        } else if (scenario == QLatin1String("saveAsSnippet snippet")) {
            model.perform(ClipboardEditorAction::saveAsSnippet());
            QCOMPARE(draftName(model), QStringLiteral("A"));
            QCOMPARE(model.selectionPhase(), Phase::idle);
        } else if (scenario == QLatin1String("saveAsSnippet history")) {
            rig.apply(Destination::historyRecord(entry));
            model.perform(ClipboardEditorAction::saveAsSnippet());
            rig.settle();
            QVERIFY(model.draft()->isNewSnippet());
            // The new draft still refers to the history entry it came from, while the model has
            // moved on to the snippets, where the draft will be saved.
            QCOMPARE(model.draft()->entry()->id(), entry.id);
            QCOMPARE(model.source(), ClipboardDataSource::snippets);
        } else if (scenario == QLatin1String("discard new")) {
            QVERIFY(!model.draft());
            model.perform(ClipboardEditorAction::newSnippet());
            QVERIFY(model.draft());
            // With no stored snippet to fall back on, discarding leaves neither a draft nor a
            // selection.
            model.perform(ClipboardEditorAction::discard());
            QVERIFY(!model.draft());
            QVERIFY(model.selectedIDs().isEmpty());
        } else if (scenario == QLatin1String("discard stored")) {
            model.draft()->setName(QStringLiteral("A edited"));
            // The discard action is itself the decision, so no question follows. The stored
            // snippet is opened again, which brings back the name A.
            model.perform(ClipboardEditorAction::discard());
            QVERIFY(!model.isConfirmingDiscard());
            rig.settle();
            QCOMPARE(draftName(model), QStringLiteral("A"));
            QVERIFY(!model.draft()->hasUnsavedChanges());
        } else if (scenario == QLatin1String("superseded")) {
            test::CoroutineGate gate;
            rig.gate = &gate;
            model.apply(Destination::snippetOf(secret.id(), ClipboardEditorField::content));
            QTRY_COMPARE(model.selectionPhase(), Phase::authenticating);
            // A newer selection task runs while the older one still waits at the prompt.
            model.apply(Destination::snippetOf(saved[1].id(), std::nullopt));
            // The phase now belongs to the newer task. When the older one ends after the gate
            // opens, it must not set the phase to idle or show its own result or error.
            QCOMPARE(model.selectionPhase(), Phase::loading);
            gate.open();
            rig.settle();
            QCOMPARE(draftName(model), QStringLiteral("B"));
            QVERIFY(!model.operationError());
        } else if (scenario == QLatin1String("refresh")) {
            rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
            // While the session is locked, the refresh leaves the draft locked and does not prompt
            // by itself.
            test::await(model.refreshUnlockedDraft({}));
            QCOMPARE(model.draft()->contentState(), Draft::ContentState::locked);
            // The unlock goes through the session and not through the model, as when another part
            // of the application asks for it. The model learns of it only from the refresh that
            // follows.
            QVERIFY(test::await(rig.session().authenticate(secret.id(), ClipboardDataSource::snippets, nullptr, {})));
            test::await(model.refreshUnlockedDraft({}));
            QCOMPARE(model.draft()->contentState(), Draft::ContentState::editable);
            QCOMPARE(model.selectionPhase(), Phase::idle);
        }
    }

    // A new snippet seeded from secure content that is not text opens again from its seed once its
    // unlock lapsed: same identifier, the edits carried over, the content shown unlocked.
    void aSeededSnippetUnlocksFromItsSeed_data()
    {
        QTest::addColumn<bool>("fromSnippet");
        QTest::newRow("saved from a history item") << false;
        QTest::newRow("duplicated from a snippet") << true;
    }
    void aSeededSnippetUnlocksFromItsSeed()
    {
        QFETCH(bool, fromSnippet);
        test::EditorModelRig rig(m_pools);
        Model &model = rig.model;
        // An image has no text to edit, so its draft is in the preserved state. The unlock cannot
        // simply fill in a text and has to go back to the seed.
        const ClipboardItem image({ClipboardRepresentation(QStringLiteral("public.png"), test::pngBytes())}, false);
        const ClipboardRecord entry = rig.saveEntry({image}, true);
        const SnippetRecord snippet = rig.saveSnippet(QStringLiteral("Picture"), {image}, true);
        rig.load();
        rig.settle();
        rig.apply(fromSnippet ? Destination::duplicateSnippet(snippet.id()) : Destination::saveHistoryAsSnippet(entry));
        Draft *seeded = model.draft();
        QVERIFY(seeded->isNewSnippet());
        QCOMPARE(seeded->contentState(), Draft::ContentState::preserved);
        // Kept by value, because the draft object may be replaced by the unlock while its
        // identifier has to stay the same.
        const QUuid id = seeded->id();
        seeded->setName(QStringLiteral("My picture"));
        // The unlock lapses.
        rig.session().lock();
        QVERIFY(model.isDraftLocked());
        // Making the draft from secure content may have prompted already, so the unlock below is
        // counted from here and must add exactly one.
        const int prompts = rig.prompts;

        model.perform(ClipboardEditorAction::unlock());
        rig.settle();
        QVERIFY(!model.operationError());
        QCOMPARE(rig.prompts, prompts + 1);
        // The unlock may put a new object in place of the draft or keep the old one. From here on
        // the old pointer is only compared, and the draft is always read through the model.
        QVERIFY(model.draft() != seeded || model.draft()->id() == id);
        QCOMPARE(model.draft()->id(), id);
        QVERIFY(model.draft()->isNewSnippet());
        QCOMPARE(draftName(model), QStringLiteral("My picture"));
        QVERIFY(!model.isDraftLocked());
        QCOMPARE(model.selectedIDs(), QSet<QUuid>{id});
        // Saving is possible again because the content is unlocked, although the draft has never
        // been stored.
        QVERIFY(model.canSave());
    }

    void windowClose_data()
    {
        // Kept means that the draft survives the closing. In this table that holds for the two
        // edited drafts, while the untouched new snippet and the secure draft are dropped.
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("kept");
        QTest::newRow("an edited snippet") << "edited" << true;
        QTest::newRow("a secure draft") << "secure" << false;
        QTest::newRow("an untouched new snippet") << "new" << false;
        QTest::newRow("an edited new snippet") << "new edited" << true;
    }
    void windowClose()
    {
        QFETCH(QString, draft);
        QFETCH(bool, kept);
        test::EditorModelRig rig(m_pools);
        Model &model = rig.model;
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("AB"));
        const SnippetRecord secret = rig.saveSnippet(QStringLiteral("Secret"), true);
        rig.load();
        rig.settle();
        if (draft == QLatin1String("secure"))
            rig.apply(Destination::snippetOf(secret.id(), std::nullopt));
        else if (draft.startsWith(QLatin1String("new")))
            model.perform(ClipboardEditorAction::newSnippet());
        // The row names are built from parts: the beginning chooses the draft and the ending
        // "edited" adds a change. "new edited" therefore meets both conditions.
        if (draft.endsWith(QLatin1String("edited")))
            model.draft()->setName(QStringLiteral("Edited"));
        // Puts up a question before the window closes, because closing has to withdraw it whether
        // or not the draft is kept.
        model.perform(ClipboardEditorAction::remove({saved[1].id()}));
        QVERIFY(model.isConfirmingDelete());
        model.windowWillClose();
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);
        QCOMPARE(bool(model.draft()), kept);
        // The selection goes with the draft, so no row stays selected with nothing open.
        QCOMPARE(model.selectedIDs().isEmpty(), !kept);
        if (kept)
            QCOMPARE(draftName(model), QStringLiteral("Edited"));
    }

    // ---- commits

    void beginCommitRefusals_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("a cancelled task") << "cancelled";
        QTest::newRow("a save runs") << "saving";
        QTest::newRow("an authentication runs") << "authenticating";
    }
    void beginCommitRefusals()
    {
        QFETCH(QString, state);
        test::EditorModelRig rig(m_pools);
        CancellationSource source;
        if (state == QLatin1String("cancelled"))
            source.cancel();
        else if (state == QLatin1String("saving"))
            Probe::setCommitPhase(rig.model, Commit::saving);
        else
            Probe::setSelectionPhase(rig.model, Phase::authenticating);
        // Both phases are noted before the attempt. A refused commit must leave them untouched, or
        // it would disturb the work that caused the refusal.
        const Commit commit = rig.model.commitPhase();
        const Phase selection = rig.model.selectionPhase();
        QVERIFY(!Probe::beginCommit(rig.model, Commit::deleting, source.token()));
        QCOMPARE(rig.model.commitPhase(), commit);
        QCOMPARE(rig.model.selectionPhase(), selection);
    }

    // A commit abandons a running load of the selection.
    void beginCommitStopsTheSelectionTask()
    {
        test::EditorModelRig rig(m_pools);
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("AB"));
        rig.load();
        rig.settle();
        // Starts loading B and does not wait for it. A remains the draft until B is ready.
        rig.model.apply(Destination::snippetOf(saved[1].id(), std::nullopt));
        QCOMPARE(rig.model.selectionPhase(), Phase::loading);
        QVERIFY(Probe::beginCommit(rig.model, Commit::saving));
        QCOMPARE(rig.model.commitPhase(), Commit::saving);
        QCOMPARE(rig.model.selectionPhase(), Phase::idle);
        // Lets the abandoned load run on if it still can. A must stay the draft and the selected
        // row, since B never arrived.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(draftName(rig.model), QStringLiteral("A"));
        QCOMPARE(rig.model.selectedIDs(), QSet<QUuid>{saved[0].id()});
    }

    // Over five stored snippets A to E, read back from the store.
    void reorder_data()
    {
        // The moved offsets and the destination both count the rows as they stand before the move.
        // The destination is a gap between rows, from 0 before the first to 5 behind the last. An
        // empty order marks a move that has to be refused.
        QTest::addColumn<QList<int>>("moved");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("order");
        const QString same = QStringLiteral("ABCDE");
        QTest::newRow("the last to the top") << QList<int>{4} << 0 << ""
                                             << "EABCD";
        QTest::newRow("the first to the end") << QList<int>{0} << 5 << ""
                                              << "BCDEA";
        // A and C are taken out and put into gap 4, which lies before E. B and D close up in front
        // of them, giving B, D, A, C, E.
        QTest::newRow("two of five before the last") << QList<int>{0, 2} << 4 << ""
                                                     << "BDACE";
        // Gaps 1 and 2 are the two sides of B, so neither move changes the order. Both still count
        // as carried out and reload, since their expected order is not empty.
        QTest::newRow("onto its own place") << QList<int>{1} << 1 << "" << same;
        QTest::newRow("right behind itself") << QList<int>{1} << 2 << "" << same;
        QTest::newRow("refused: one past the end") << QList<int>{0} << 6 << ""
                                                   << "";
        QTest::newRow("refused: an offset past the rows") << QList<int>{5} << 0 << ""
                                                          << "";
        QTest::newRow("refused: a negative offset") << QList<int>{-1} << 0 << ""
                                                    << "";
        QTest::newRow("refused: nothing moved") << QList<int>{} << 0 << ""
                                                << "";
        // The unsaved snippet is row 5, behind the five stored ones. E at row 4 could be moved
        // alone, but one row the store does not know refuses the whole move.
        QTest::newRow("refused: the new snippet's row") << QList<int>{4, 5} << 0 << "new snippet"
                                                        << "";
        QTest::newRow("refused: a search text") << QList<int>{4} << 0 << "query"
                                                << "";
        QTest::newRow("refused: a filter") << QList<int>{4} << 0 << "filter"
                                           << "";
        QTest::newRow("refused: an authentication") << QList<int>{4} << 0 << "authenticating"
                                                    << "";
    }
    void reorder()
    {
        QFETCH(QList<int>, moved);
        QFETCH(int, destination);
        QFETCH(QString, state);
        QFETCH(QString, order);
        test::EditorModelRig rig(m_pools);
        rig.saveSnippets(QStringLiteral("ABCDE"));
        rig.load();
        rig.settle();
        if (state == QLatin1String("new snippet"))
            rig.model.perform(ClipboardEditorAction::newSnippet());
        else if (state == QLatin1String("query"))
            rig.model.setQuery(QStringLiteral("A"));
        else if (state == QLatin1String("filter"))
            rig.model.setShowsOnlyProtectedSnippets(true);
        else if (state == QLatin1String("authenticating"))
            Probe::setSelectionPhase(rig.model, Phase::authenticating);
        // The set sorts the offsets and drops duplicates, so rows that move together keep their
        // order. The element type is signed, which lets the -1 of the refused case through
        // unchanged.
        std::set<qsizetype> offsets(moved.begin(), moved.end());
        const qsizetype loads = rig.loads.size();
        const bool stored =
            test::await(rig.model.commit(ClipboardEditorCommitAction::moveSnippets(offsets, destination)));
        QCOMPARE(stored, !order.isEmpty());
        // Read back from the store, not from the model's rows, so a reorder that only changed the
        // list on screen would fail. After a refusal the stored order is still A to E.
        QCOMPARE(rig.storedOrder().join(QString()), order.isEmpty() ? QStringLiteral("ABCDE") : order);
        // Holds for the refusals too: a move that is not allowed is ignored without a sentence. A
        // sentence is kept for a store that fails.
        QVERIFY(!rig.model.operationError());
        if (stored) {
            // The snippets reload before the history rows, and the list shows the new order.
            QCOMPARE(rig.loads.mid(loads, 2), (QStringList{"snippets", "history "}));
            QCOMPARE(editorWorkflowNames(rig.model.visibleItems()).join(QString()), order);
        } else {
            QCOMPARE(rig.loads.size(), loads);
        }
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
    }

    // After a reorder the one selected snippet opens again; several or none open nothing; a store
    // failure shows its sentence, reloads nothing and keeps the draft.
    void reorderAftermath()
    {
        test::EditorModelRig rig(m_pools);
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("ABC"));
        rig.load();
        rig.settle();
        const Draft *before = rig.model.draft();
        QList<Commit> phases;
        connect(&rig.model, &Model::commitPhaseChanged, this, [&] { phases.append(rig.model.commitPhase()); });
        // The order becomes C, A, B. A stays selected, and the changed address of its draft shows
        // that it was opened again rather than kept.
        QVERIFY(test::await(rig.model.moveSnippets({2}, 0, {})));
        QCOMPARE(phases, (QList<Commit>{Commit::saving, Commit::idle}));
        QVERIFY(rig.model.draft() != before);
        QCOMPARE(draftName(rig.model), QStringLiteral("A"));

        rig.model.updateSelection({saved[0].id(), saved[1].id()});
        QVERIFY(!rig.model.draft());
        // C goes from the top to the end, which restores A, B, C. With two rows selected there is
        // no single snippet to open afterwards.
        QVERIFY(test::await(rig.model.moveSnippets({0}, 3, {})));
        QVERIFY(!rig.model.draft());

        // The store no longer has B: the move fails.
        rig.model.updateSelection({saved[2].id()});
        rig.settle();
        const Draft *shown = rig.model.draft();
        // The model's rows are not loaded again after this, so they still list B although the
        // store no longer has it.
        offGuiThread([&] { rig.history()->deleteSnippets({saved[1].id()}); });
        const qsizetype loads = rig.loads.size();
        // The move names A and B by their offsets, and it passes the model's own checks because
        // both rows are still listed. The failure comes from the store, which cannot place B.
        QVERIFY(!test::await(rig.model.moveSnippets({0, 1}, 3, {})));
        QCOMPARE(rig.model.operationError(), std::optional(reorderFailed));
        QCOMPARE(rig.loads.size(), loads);
        QCOMPARE(rig.model.draft(), shown);
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("the draft's row with others selected") << "draft and selection";
        QTest::newRow("the draft's row alone") << "draft";
        QTest::newRow("the last rows") << "all";
        QTest::newRow("rows beside the draft") << "others";
        QTest::newRow("the unsaved new snippet") << "new snippet";
        QTest::newRow("history and snippets together") << "mixed";
    }
    void deletion()
    {
        QFETCH(QString, scenario);
        test::EditorModelRig rig(m_pools);
        Model &model = rig.model;
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("ABC"));
        const ClipboardRecord entry = rig.saveText(QStringLiteral("history words"));
        rig.load();
        rig.settle();
        QList<ClipboardEditorListItem> rows;
        QStringList remaining{"A", "B", "C"};
        QString draftAfter;
        QSet<QUuid> selectedAfter;
        if (scenario == QLatin1String("draft and selection")) {
            // A is open; B and A are chosen for deletion while C stays selected beside them.
            Probe::setSelectedIDs(model, {saved[0].id(), saved[2].id()});
            // With A and B gone, C is what remains of the selection, so C opens. The draft follows
            // the surviving selection before any neighbouring row is considered.
            rows = {rig.row(saved[0].id()), rig.row(saved[1].id())};
            remaining = QStringList{"C"};
            draftAfter = QStringLiteral("C");
            selectedAfter = {saved[2].id()};
        } else if (scenario == QLatin1String("draft")) {
            // Nothing else is selected here, so B, the row that takes A's place, is opened.
            rows = {rig.row(saved[0].id())};
            remaining = QStringList{"B", "C"};
            draftAfter = QStringLiteral("B");
            selectedAfter = {saved[1].id()};
        } else if (scenario == QLatin1String("all")) {
            rows = {rig.row(saved[0].id()), rig.row(saved[1].id()), rig.row(saved[2].id())};
            remaining = {};
            draftAfter = QStringLiteral("(none)");
        } else if (scenario == QLatin1String("others")) {
            // A is the draft and B is only selected beside it. Deleting B shrinks the selection to
            // A and leaves the draft open.
            Probe::setSelectedIDs(model, {saved[0].id(), saved[1].id()});
            rows = {rig.row(saved[1].id())};
            remaining = QStringList{"A", "C"};
            draftAfter = QStringLiteral("A");
            selectedAfter = {saved[0].id()};
        } else if (scenario == QLatin1String("new snippet")) {
            // The new snippet exists only in the model, so its deletion removes nothing from the
            // store. A, the first row, opens in its place.
            model.perform(ClipboardEditorAction::newSnippet());
            rows = {model.visibleItems().last()};
            draftAfter = QStringLiteral("A");
            selectedAfter = {saved[0].id()};
        } else {
            Probe::setSource(model, ClipboardDataSource::history);
            // The row is fetched while the history is the shown collection, and the source is
            // switched back afterwards. One deletion can then hold rows of both collections.
            ClipboardEditorListItem historyRow = rig.row(entry.id);
            Probe::setSource(model, ClipboardDataSource::snippets);
            rows = {historyRow, rig.row(saved[2].id())};
            remaining = QStringList{"A", "B"};
            draftAfter = QStringLiteral("A");
            selectedAfter = {saved[0].id()};
        }
        model.setPendingDeletion(rows);
        QList<Commit> phases;
        // Connected after the set-up, so the list records the phases of the deletion alone:
        // deleting and then idle, each once.
        connect(&model, &Model::commitPhaseChanged, this, [&] { phases.append(model.commitPhase()); });
        const qsizetype loads = rig.loads.size();
        QVERIFY(test::await(model.commit(ClipboardEditorCommitAction::confirmDelete(rows))));
        // What opens after a deletion is loaded by a selection task that may still run when the
        // commit returns. The draft can be compared only once that has finished.
        rig.settle();
        QCOMPARE(phases, (QList<Commit>{Commit::deleting, Commit::idle}));
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);
        QCOMPARE(rig.loads.mid(loads, 2), (QStringList{"snippets", "history "}));
        QCOMPARE(editorWorkflowNames(model.visibleItems()), remaining);
        QCOMPARE(draftName(model), draftAfter);
        QCOMPARE(model.selectedIDs(), selectedAfter);
        if (scenario == QLatin1String("mixed"))
            QVERIFY(rig.model.historyItems().isEmpty());
    }

    void deletionRefusalsAndFailure()
    {
        test::EditorModelRig rig(m_pools, ClipboardStorage::disk);
        Model &model = rig.model;
        const QList<SnippetRecord> saved = rig.saveSnippets(QStringLiteral("AB"));
        rig.load();
        rig.settle();
        const QList<ClipboardEditorListItem> rows{rig.row(saved[0].id())};
        model.setPendingDeletion(rows);
        // Refused while another commit runs, or without rows: the confirmation stays.
        Probe::setCommitPhase(model, Commit::saving);
        // The three refusals are tried one at a time, and each phase is set back to idle before
        // the next. The confirmation must still be there after all of them, so the user can
        // confirm again.
        QVERIFY(!test::await(model.confirmDelete(rows, {})));
        Probe::setCommitPhase(model, Commit::idle);
        QVERIFY(!test::await(model.confirmDelete({}, {})));
        Probe::setSelectionPhase(model, Phase::authenticating);
        QVERIFY(!test::await(model.confirmDelete(rows, {})));
        Probe::setSelectionPhase(model, Phase::idle);
        QVERIFY(model.isConfirmingDelete());

        // The store fails: the sentence, and nothing else changes.
        rig.breakStore();
        const Draft *shown = model.draft();
        const qsizetype loads = rig.loads.size();
        // Unlike the refusals, this attempt really ran. It takes the confirmation down and shows
        // the sentence, while the draft, the selection and the rows stay as they were.
        QVERIFY(!test::await(model.confirmDelete(rows, {})));
        QCOMPARE(model.operationError(), std::optional(deleteFailed));
        QCOMPARE(model.draft(), shown);
        QCOMPARE(model.selectedIDs(), QSet<QUuid>{saved[0].id()});
        QCOMPARE(rig.loads.size(), loads);
        QCOMPARE(model.commitPhase(), Commit::idle);
        QVERIFY(!model.isConfirmingDelete());
    }

    // ---- over the store, as the window and the application run the model

    // While the model observes, a snippet added through the history appears, and a shortcut changed
    // in the store reaches the open draft of that snippet (the application reconciles the editor
    // after every change of the library while the editor observes).
    void followsTheStore()
    {
        test::EditorModelRig rig(m_pools);
        Model &model = rig.model;
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"), false, editorWorkflowShortcutV);
        SnippetLibrary *library = &rig.actions.library;
        // Plays the part of the application, which joins the library to the editor. It reconciles
        // only with a snapshot present and while the model observes, so a change after the window
        // has closed leaves the editor alone.
        connect(library, &SnippetLibrary::snapshotChanged, this, [&] {
            if (library->snapshot() && model.observationID())
                model.reconcile();
        });
        // One source serves both observations, so a single cancel ends them together, as the
        // closing of a window would.
        CancellationSource window;
        QCoro::Task<> libraryChanges = library->observeChanges(window.token());
        QCoro::Task<> observing = model.observeChanges(window.token());
        QTRY_COMPARE(draftName(model), QStringLiteral("A"));
        rig.settle();

        rig.saveSnippet(QStringLiteral("Added"));
        QTRY_COMPARE(editorWorkflowNames(model.visibleItems()), (QStringList{"A", "Added"}));
        offGuiThread([&] {
            rig.history()->renameSnippet(a.id(), QStringLiteral("A"), std::nullopt,
                                         SnippetShortcutUpdate::set(shortcutB));
        });
        // The change takes the whole path: the store reports it, the library publishes a new
        // snapshot, and the connection above reconciles the draft. The draft then counts as
        // unedited, because it adopted the shortcut as its baseline.
        QTRY_COMPARE(model.draft()->effectiveShortcut(), std::optional(shortcutB));
        QVERIFY(!model.draft()->hasUnsavedChanges());

        // A history entry appears in the history rows.
        rig.saveText(QStringLiteral("copied"));
        QTRY_COMPARE(model.historyItems().size(), 1);
        window.cancel();
        // Both tasks are waited for, so that neither is still running when the rig they work on is
        // destroyed at the end of the test.
        test::await(std::move(observing));
        test::await(std::move(libraryChanges));
        QVERIFY(!model.observationID());
    }
};

// Creates the application whose event loop the waiting checks depend on, then runs the private
// slots as tests, once for each row of a matching _data function. The generated moc file is
// included below because the class is declared in this source file and not in a header.
QTEST_MAIN(TestEditorWorkflow)
#include "tst_editorworkflow.moc"
