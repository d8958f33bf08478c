// The editor model's state and its one entry point: notifications only on change (the draft and
// the confirmation on every assignment), whether the draft may be saved and whether it is locked
// over the unlock session, the two confirmations, text conversion and its refusals, the end of a
// pending open by any other action; the list rows of each kind with the draft laid over them, the
// filters and the search (with its cache of folded texts), row type labels; equality of actions, commit actions and
// rows.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorCommitAction.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorRowLabel.h"
#include "app/editor/FoldedTextCache.h"
#include "app/editor/TextContainment.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorFixtures.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/TemporaryHistory.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUndoStack>
#include <stdexcept>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Draft = ClipboardEditorDraft;
using test::EditorEntry;

namespace {

// Shared by the row tests, the filter test and the equality test. The equality test changes only
// its action to typeText, so that comparison differs in that one field.
const SnippetShortcut shortcutV{9, HotKeyCombination::command, SnippetShortcut::Action::copy};

// An editor model over a handler whose library loads the rows the test gives it and whose unlock
// session unlocks any item without asking.
class Rig {
    // The folder comes before the defaults, whose settings path is built from it. Members are
    // destroyed in reverse order, so the folder is also removed only after the defaults are gone.
    QTemporaryDir m_folder;
    test::TemporaryHistory m_temporary;
    UserDefaults m_defaults;
    AppTelemetry m_telemetry;

public:
    // The three callbacks are bound to this object's address, so a rig has to stay where it was
    // built for as long as a load or an unlock can run. The rows and the failure switch are
    // declared before the handler's items and are therefore already initialised when the callbacks
    // are handed over.
    explicit Rig(WorkerPools &pools)
        : m_defaults(m_folder.filePath(QStringLiteral("settings.json"))),
          m_telemetry(m_defaults, std::make_shared<test::FakeTelemetryBackend>()),
          handlerItems(m_temporary.history(), std::bind_front(&Rig::loadSnippets, this),
                       std::bind_front(&Rig::unlock, this), std::bind_front(&Rig::loadDetails, this), pools,
                       m_telemetry),
          model(handler, m_temporary.history(), handlerItems.library, handlerItems.session, pools, m_telemetry)
    {}

    // What the next library load returns. Changing the list alone publishes nothing; the library
    // sees it only through a reload, which setSnippets does.
    QList<ClipboardListItem> snippetRows;
    // Once set it stays set, so each later load in the same rig throws as well.
    bool libraryFails = false;
    // Has to precede the reference to its handler and the model, which are both initialised from
    // it. The model, declared last, is destroyed first, while the library and the session it was
    // given still exist.
    test::ItemActions handlerItems;
    ItemActionHandler &handler = handlerItems.handler;
    Model model;

    ItemUnlockSession &session() { return handlerItems.session; }
    AppTelemetry &telemetry() { return m_telemetry; }
    // Publishes `rows` as the library's snapshot.
    void setSnippets(const QList<ClipboardListItem> &rows)
    {
        // Stored before the reload because the loader reads this member when it runs; in the other
        // order the library would publish the previous rows.
        snippetRows = rows;
        // Waits for the load to end, so the caller can read the model's rows right after this
        // returns.
        test::await(handlerItems.library.reload({}));
    }
    void failLibrary()
    {
        // Set before the reload, since the loader looks at it only when it runs.
        libraryFails = true;
        try {
            // The failure is the wanted outcome, so an exception that leaves the awaited reload is
            // dropped here. Without the catch it would end the test before displayedError could be
            // read.
            test::await(handlerItems.library.reload({}));
        } catch (const std::exception &) {
        }
    }
    void unlockItem(const QUuid &id, ClipboardDataSource source)
    {
        // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
        // runs on, with the item still locked.
        QVERIFY(test::await(session().authenticate(id, source, nullptr, {})).has_value());
    }

private:
    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken)
    {
        // Thrown inside the coroutine, so it does not leave the call itself but reaches whoever
        // awaits the task.
        if (libraryFails)
            throw std::runtime_error("the library cannot be read");
        co_return snippetRows;
    }
    // The id and source are taken by value, so they live in the coroutine's own frame and do not
    // depend on the caller's variables. The request and the cancellation token are ignored, and
    // the result always holds an access.
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken)
    {
        // The access carries the source as well as the id. The draft lock test relies on this: a
        // snippet unlocked under the history source still counts as locked.
        co_return ItemAccess(m_temporary.history()->store(), id, source);
    }
    // The details describe a fresh fixture entry rather than the one asked for: the access decides
    // only whether it is a snippet, and its id is not used.
    QCoro::Task<std::optional<ClipboardEntryDetails>> loadDetails(ItemAccess access, CancellationToken)
    {
        EditorEntry entry;
        entry.secure = true;
        entry.snippet = access.source() == ClipboardDataSource::snippets;
        ClipboardEntryDetails details = test::editorDetails(entry);
        co_return details.replacing(details.itemRecord, std::nullopt);
    }
};

// Makes one stored entry for the tests. Passing false for withItems stands for content that is not
// available, as with a locked entry. The titles Snippet and Entry are the names the row tests
// expect when no draft changes them.
ClipboardEntryDetails details(bool snippet, bool secure = false, bool withItems = true,
                              std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    EditorEntry entry;
    entry.snippet = snippet;
    entry.secure = secure;
    entry.withItems = withItems;
    entry.shortcut = shortcut;
    entry.title = snippet ? QStringLiteral("Snippet") : QStringLiteral("Entry");
    return test::editorDetails(entry);
}

// Makes a draft over an existing entry. An editable one holds the plain text that the row tests
// extend; otherwise the text model is null, which the tests use for both locked and preserved
// content. No expected row is called Given, so a row that took its name from this argument would
// fail its test.
std::unique_ptr<Draft> draftOf(const ClipboardEntryDetails &entry, bool editable)
{
    return std::make_unique<Draft>(QStringLiteral("Given"), Draft::Origin::existing(entry),
                                   editable ? test::plainTextModel({QStringLiteral("Some text")}) : nullptr,
                                   entry.isSecure(), std::nullopt);
}

// Makes a draft of a new snippet that starts from another entry. It has no text model, so typeInto
// cannot be used on it, and it takes over whether the seed is secure.
std::unique_ptr<Draft> seededDraft(const ClipboardEntryDetails &seed, const QString &name = QStringLiteral("New"))
{
    return std::make_unique<Draft>(name, Draft::Origin::newSnippet(seed), nullptr, seed.isSecure(), std::nullopt);
}

// Appends to the first buffer through a text cursor, as an edit of the document. The draft must
// have a text model with at least one buffer, since neither is checked. With draftOf's text,
// adding " more" gives "Some text more", the value the row tests look for.
void typeInto(Draft &draft, const QString &text)
{
    QTextCursor cursor(draft.textModel()->buffers().front()->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

// Keeps the order of the rows, so comparing the result with a list checks both which rows are
// shown and how they are sorted.
QStringList names(const QList<ClipboardEditorListItem> &rows)
{
    QStringList result;
    for (const ClipboardEditorListItem &row : rows)
        result.append(row.name);
    return result;
}

} // namespace

// Each test that needs a model builds its own Rig, so no model state passes from one data row to
// the next; only the worker pools are shared. The probe puts the model straight into a state that
// would otherwise take a load, a selection or a commit to reach, and the checks then read it
// through the model's public methods. Tests of the cache, the containment function, the type label
// and equality work on plain values without a rig.
class TestEditorModel : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // Fixes the starting values. The notifications test depends on them, because its first step
    // has to differ from the initial value and its last step has to return to it.
    void initialState()
    {
        Rig rig(m_pools);
        Model &model = rig.model;
        QCOMPARE(model.source(), ClipboardDataSource::snippets);
        QVERIFY(model.historyItems().isEmpty() && model.selectedIDs().isEmpty() && !model.draft());
        QVERIFY(model.query().isEmpty() && !model.showsOnlySnippetsWithShortcuts() &&
                !model.showsOnlyProtectedSnippets());
        QVERIFY(!model.operationError() && !model.isLoading() && !model.hasExplicitSelection());
        QCOMPARE(model.selectionPhase(), Model::SelectionPhase::idle);
        QCOMPARE(model.commitPhase(), Model::CommitPhase::idle);
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);
        QVERIFY(!model.observationID() && !model.isBusy() && !model.canSave() && !model.isDraftLocked());
        // Without a registry of its own the model makes one, never started.
        QVERIFY(model.shortcuts());
        QVERIFY(!model.shortcuts()->isStarted());
        QCOMPARE(model.shortcuts()->library(), &rig.handlerItems.library);
        // A registry passed in is used as it is: the comparison is between addresses, so a copy
        // would fail. It is declared before the temporary model that points to it and so outlives
        // that model, which ends with the comparison.
        SnippetShortcuts given(&rig.handlerItems.library, model.history());
        QCOMPARE(Model(rig.handler, model.history(), rig.handlerItems.library, rig.handlerItems.session, model.pools(),
                       rig.telemetry(), &given)
                     .shortcuts(),
                 &given);
    }

    void notifications_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("everyAssignment");
        // These properties notify only when the value changes, which the false in the second
        // column says. Each name must also have its own branch in the test, because a name without
        // one falls through to the confirmation branch.
        for (const char *name : {"historyItems", "source", "selectedIDs", "query", "showsOnlySnippetsWithShortcuts",
                                 "showsOnlyProtectedSnippets", "operationError", "isLoading", "selectionPhase",
                                 "commitPhase", "hasExplicitSelection"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        // The draft and the confirmation notify on each assignment, even when the value stays the
        // same.
        QTest::newRow("draft") << "draft" << true;
        QTest::newRow("confirmation") << "confirmation" << true;
    }
    // Runs three assignments and counts the signals after each. A property that notifies on change
    // gives 1, 1, 2: the new value counts, the equal one does not, and going back counts again.
    // One that notifies on each assignment gives 1, 2, 3.
    void notifications()
    {
        QFETCH(QString, property);
        QFETCH(bool, everyAssignment);
        Rig rig(m_pools);
        Model &model = rig.model;
        // Built once, outside the lambda, so the first two steps assign equal lists. The same
        // holds for the id set below: an id created inside the lambda would differ on each step
        // and the second assignment would be a real change.
        const QList<ClipboardListItem> rows{test::editorListItem(details(false))};
        const QSet<QUuid> ids{QUuid::createUuid()};
        // Assigns a value that differs from the initial one, then an equal one, then the initial one.
        std::function<void(int)> assign;
        // Held as a SIGNAL string so that one variable can name any of the signals. Such a name is
        // looked up at run time, so a misspelt one compiles, and the test then fails at the first
        // count.
        const char *signal = nullptr;
        if (property == QLatin1String("historyItems")) {
            signal = SIGNAL(historyItemsChanged());
            assign = [&](int step) { Probe::setHistoryItems(model, step < 2 ? rows : QList<ClipboardListItem>()); };
        } else if (property == QLatin1String("source")) {
            signal = SIGNAL(sourceChanged());
            assign = [&](int step) {
                Probe::setSource(model, step < 2 ? ClipboardDataSource::history : ClipboardDataSource::snippets);
            };
        } else if (property == QLatin1String("selectedIDs")) {
            signal = SIGNAL(selectedIDsChanged());
            assign = [&](int step) { Probe::setSelectedIDs(model, step < 2 ? ids : QSet<QUuid>()); };
        } else if (property == QLatin1String("query")) {
            signal = SIGNAL(queryChanged());
            // The same text in another string object counts as the same.
            assign = [&](int step) { model.setQuery(step < 2 ? QString(QStringLiteral("ab")) : QString()); };
        } else if (property == QLatin1String("showsOnlySnippetsWithShortcuts")) {
            signal = SIGNAL(showsOnlySnippetsWithShortcutsChanged());
            assign = [&](int step) { model.setShowsOnlySnippetsWithShortcuts(step < 2); };
        } else if (property == QLatin1String("showsOnlyProtectedSnippets")) {
            signal = SIGNAL(showsOnlyProtectedSnippetsChanged());
            assign = [&](int step) { model.setShowsOnlyProtectedSnippets(step < 2); };
        } else if (property == QLatin1String("operationError")) {
            signal = SIGNAL(operationErrorChanged());
            assign = [&](int step) {
                Probe::setOperationError(model, step < 2 ? std::optional(QStringLiteral("failed")) : std::nullopt);
            };
        } else if (property == QLatin1String("isLoading")) {
            signal = SIGNAL(isLoadingChanged());
            assign = [&](int step) { Probe::setLoading(model, step < 2); };
        } else if (property == QLatin1String("selectionPhase")) {
            signal = SIGNAL(selectionPhaseChanged());
            assign = [&](int step) {
                Probe::setSelectionPhase(model,
                                         step < 2 ? Model::SelectionPhase::loading : Model::SelectionPhase::idle);
            };
        } else if (property == QLatin1String("commitPhase")) {
            signal = SIGNAL(commitPhaseChanged());
            assign = [&](int step) {
                Probe::setCommitPhase(model, step < 2 ? Model::CommitPhase::saving : Model::CommitPhase::idle);
            };
        } else if (property == QLatin1String("hasExplicitSelection")) {
            signal = SIGNAL(hasExplicitSelectionChanged());
            assign = [&](int step) { Probe::setHasExplicitSelection(model, step < 2); };
        } else if (property == QLatin1String("draft")) {
            signal = SIGNAL(draftChanged());
            // Assigns null over null in all three steps, so each of the three signals comes from
            // an assignment that changes nothing.
            assign = [&](int) { Probe::setDraft(model, nullptr); };
        } else {
            // Takes the remaining name, confirmation. As with the draft, the value assigned is the
            // initial one each time.
            signal = SIGNAL(confirmationChanged());
            assign = [&](int) { Probe::setConfirmation(model, Model::Confirmation::none()); };
        }
        QSignalSpy spy(&model, signal);
        // Watches the draft's signal beside the tested one, so a setter that also announces a
        // draft change is caught. The draft's own row leaves this check out, since there the count
        // reaches 3.
        QSignalSpy anyDraft(&model, &Model::draftChanged);
        assign(0);
        QCOMPARE(spy.count(), 1);
        assign(1);
        QCOMPARE(spy.count(), everyAssignment ? 2 : 1);
        assign(2);
        QCOMPARE(spy.count(), everyAssignment ? 3 : 2);
        if (property != QLatin1String("draft"))
            QCOMPARE(anyDraft.count(), 0);
    }

    // The two results are independent. Locked content may still be saved when only the name
    // changed, because the name does not need the content, while an unlocked draft without changes
    // has nothing to save.
    void draftLockAndSave_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("no draft") << "none" << false << false;
        QTest::newRow("plain snippet, renamed") << "plain renamed" << false << true;
        QTest::newRow("plain snippet, untouched") << "plain" << false << false;
        QTest::newRow("locked content, renamed") << "locked renamed" << true << true;
        QTest::newRow("locked content, untouched") << "locked" << true << false;
        QTest::newRow("unlocked secure text, edited") << "unlocked edited" << false << true;
        // This row and the next differ only in what was edited before the unlock ended. Edited
        // text can no longer be saved, but a new name can.
        QTest::newRow("unlock ended, text edited") << "lapsed edited" << true << false;
        QTest::newRow("unlock ended, only renamed") << "lapsed renamed" << true << true;
        // The session knows items by id and source together. Unlocking the right id under the
        // history source leaves the snippet locked, so both parts have to match.
        QTest::newRow("secure snippet unlocked only as a history item") << "other key" << true << false;
        QTest::newRow("unlocked secure preserved content") << "preserved" << false << true;
        // A draft of a new snippet is not stored yet, so its lock depends on the entry it was made
        // from. Unlike the untouched existing drafts, it can be saved without an edit once that
        // entry is unlocked.
        QTest::newRow("new snippet from a locked secure entry") << "seeded locked" << true << false;
        QTest::newRow("new snippet from an unlocked secure entry") << "seeded unlocked" << false << true;
    }
    // The scenario's text steers the setup through its beginning and its end. The branch for
    // locked tests the beginning, so the names that start with unlocked pass it by and reach the
    // last branch together with lapsed, other key and preserved.
    void draftLockAndSave()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, locked);
        QFETCH(bool, canSave);
        Rig rig(m_pools);
        Model &model = rig.model;
        if (scenario == QLatin1String("none")) {
        } else if (scenario.startsWith(QLatin1String("plain"))) {
            Probe::setDraft(model, draftOf(details(true), true));
            if (scenario.endsWith(QLatin1String("renamed")))
                model.draft()->setName(QStringLiteral("Renamed"));
        } else if (scenario.startsWith(QLatin1String("locked"))) {
            // Neither the entry nor the draft has content here, so only the name can be edited.
            Probe::setDraft(model, draftOf(details(true, true, false), false));
            if (scenario.endsWith(QLatin1String("renamed")))
                model.draft()->setName(QStringLiteral("Renamed"));
        } else if (scenario.startsWith(QLatin1String("seeded"))) {
            // An unlocked seed comes with its content.
            const ClipboardEntryDetails seed = details(false, true, scenario.endsWith(QLatin1String("unlocked")));
            // The longer word is tested because "seeded unlocked" also ends with "locked". The
            // unlock uses the history source, since the seed is a history entry although the draft
            // is a snippet.
            if (scenario.endsWith(QLatin1String("unlocked")))
                rig.unlockItem(seed.id(), ClipboardDataSource::history);
            Probe::setDraft(model, seededDraft(seed));
        } else {
            const ClipboardEntryDetails entry = details(true, true, true);
            // The item is unlocked before the draft is set, and the entry is a snippet in each of
            // these scenarios. Using the history source for the other key case therefore gives an
            // unlock that does not fit the draft.
            rig.unlockItem(entry.id(), scenario == QLatin1String("other key") ? ClipboardDataSource::history
                                                                              : ClipboardDataSource::snippets);
            // The preserved case has its items but no text model: the content is available yet
            // cannot be edited as text.
            Probe::setDraft(model, draftOf(entry, scenario != QLatin1String("preserved")));
            if (scenario.endsWith(QLatin1String("edited")))
                typeInto(*model.draft(), QStringLiteral(" more"));
            if (scenario.endsWith(QLatin1String("renamed")) || scenario == QLatin1String("preserved"))
                model.draft()->setName(QStringLiteral("Renamed"));
            // The lock is lifted first and confirmed as lifted, so the later result comes from the
            // end of the unlock and not from a draft that was locked all along. The edits are made
            // before this point, while the content is still open.
            if (scenario.startsWith(QLatin1String("lapsed"))) {
                QVERIFY(!model.isDraftLocked());
                // Only the session is told. The model's draft is not touched again, so
                // isDraftLocked and canSave have to follow the session's present state.
                rig.session().lock(entry.id());
            }
        }
        QCOMPARE(model.isDraftLocked(), locked);
        QCOMPARE(model.canSave(), canSave);
    }

    // Walks through the two questions the model can ask. At most one is pending: setting one
    // replaces the other, whereas emptying one has an effect only if that one is pending. The
    // signal count tells a real change from an ignored call.
    void confirmations()
    {
        Rig rig(m_pools);
        Model &model = rig.model;
        const ClipboardEditorDestination destination = ClipboardEditorDestination::newSnippet();
        ClipboardEditorListItem row;
        row.id = QUuid::createUuid();
        QSignalSpy spy(&model, &Model::confirmationChanged);

        // First of the three changes counted below.
        model.setDiscardDestination(destination);
        QVERIFY(model.isConfirmingDiscard());
        QCOMPARE(model.discardDestination(), std::optional(destination));
        // Emptying the other confirmation leaves this one.
        model.setPendingDeletion({});
        QVERIFY(model.isConfirmingDiscard());
        QCOMPARE(spy.count(), 1);
        // Rows replace whatever was pending.
        model.setPendingDeletion({row});
        // Both accessors are checked because the delete question has to push out the discard
        // question, destination included, and not merely stand beside it.
        QVERIFY(model.isConfirmingDelete() && !model.isConfirmingDiscard());
        QCOMPARE(model.pendingDeletion(), QList{row});
        QCOMPARE(model.discardDestination(), std::nullopt);
        // Clears the discard question while the delete question is pending, the mirror image of
        // the earlier case, and so must leave the rows alone.
        model.setDiscardDestination(std::nullopt);
        QVERIFY(model.isConfirmingDelete());
        model.setPendingDeletion({});
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);
        // The three signals are the discard set, the rows set and the rows cleared. The two calls
        // that emptied a question that was not pending added none.
        QCOMPARE(spy.count(), 3);
        model.setDiscardDestination(destination);
        model.setDiscardDestination(std::nullopt);
        QCOMPARE(model.confirmation().kind, Model::Confirmation::Kind::none);

        // A delete confirmation without rows asks nothing.
        Probe::setConfirmation(model, Model::Confirmation::remove({}));
        QVERIFY(!model.isConfirmingDelete());
    }

    // The model's own error goes before the library's. The library is still in its failed state
    // when the second error is set, so the last check shows precedence and not a replacement of
    // the first failure.
    void displayedError()
    {
        Rig rig(m_pools);
        QCOMPARE(rig.model.displayedError(), std::nullopt);
        rig.failLibrary();
        QCOMPARE(rig.model.displayedError(), std::optional(QStringLiteral("Snippets couldn’t be loaded. Try again.")));
        Probe::setOperationError(rig.model, QStringLiteral("Own"));
        QCOMPARE(rig.model.displayedError(), std::optional(QStringLiteral("Own")));
    }

    void convertText_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("converted");
        QTest::newRow("editable rich text") << "editable" << true;
        QTest::newRow("while saving") << "saving" << false;
        QTest::newRow("while authenticating") << "authenticating" << false;
        // Loading a selection does not block the conversion, although saving and authenticating
        // do, so a general busy check would be too strict here.
        QTest::newRow("while loading a selection") << "loading" << true;
        QTest::newRow("without a draft") << "none" << false;
        QTest::newRow("locked content") << "locked" << false;
        QTest::newRow("preserved content") << "preserved" << false;
    }
    // Success is read from two places, the buffer's format and the undo stack. A refused
    // conversion must leave the stack empty, whatever the reason for the refusal.
    void convertText()
    {
        QFETCH(QString, state);
        QFETCH(bool, converted);
        Rig rig(m_pools);
        Model &model = rig.model;
        // A rich buffer of the test's own, converted only through a draft that holds it.
        auto rich = test::richTextModel(QStringLiteral("bold"));
        // Taken before the text model may move into the draft. The move passes on ownership of the
        // model without relocating the buffer, so this pointer stays usable for as long as the
        // draft, or the test, keeps the model.
        ClipboardTextBuffer *buffer = rich->buffers().front().get();
        const ClipboardEntryDetails entry =
            details(false, state == QLatin1String("locked"), state != QLatin1String("locked"));
        if (state != QLatin1String("none")) {
            // Only the locked and preserved states get a draft without a text model. The saving
            // and authenticating states get an editable one, so their refusal can come only from
            // the phase set further down.
            const bool editable = state != QLatin1String("locked") && state != QLatin1String("preserved");
            Probe::setDraft(model, std::make_unique<Draft>(QString(), Draft::Origin::existing(entry),
                                                           editable ? std::move(rich) : nullptr, false, std::nullopt));
        }
        if (state == QLatin1String("saving"))
            Probe::setCommitPhase(model, Model::CommitPhase::saving);
        else if (state == QLatin1String("authenticating"))
            Probe::setSelectionPhase(model, Model::SelectionPhase::authenticating);
        else if (state == QLatin1String("loading"))
            Probe::setSelectionPhase(model, Model::SelectionPhase::loading);
        // Declared after the rig, so the stack and the commands on it are destroyed first, while
        // the buffer they were made for still exists.
        QUndoStack stack;
        model.perform(ClipboardEditorAction::convertText(true, &stack));
        if (converted) {
            QVERIFY(!buffer->isRichText());
            // One conversion makes exactly one undo step.
            QCOMPARE(stack.count(), 1);
            // Nothing is stored: the conversion is a pending edit.
            QVERIFY(model.draft()->hasUnsavedChanges());
            // The reverse conversion runs through the same action with false, and the rich
            // formatting has to come back.
            model.perform(ClipboardEditorAction::convertText(false, &stack));
            QVERIFY(buffer->isRichText());
        } else {
            QCOMPARE(stack.count(), 0);
            // A model that was moved into a draft leaves this pointer null. The buffer is
            // therefore looked at only where the test kept it, that is without a draft or with
            // locked or preserved content; the two busy phases are judged by the stack alone.
            if (rich)
                QVERIFY(buffer->isRichText());
        }
    }

    void actionsEndAPendingOpen_data()
    {
        QTest::addColumn<int>("action");
        // The position of each name is the index into the test's array of actions, so both lists
        // need the same order and length. A name added only here would read past the end of that
        // array.
        const QStringList cases{"delete",     "item",   "duplicateSnippet", "convertText",
                                "newSnippet", "unlock", "discard",          "saveAsSnippet"};
        for (int index = 0; index < cases.size(); ++index)
            QTest::newRow(qPrintable(cases[index])) << index;
    }
    // An open does not present the window at once. Performing another action in between must
    // cancel it, which shows in two ways: the opening's presentation ends, and no request to
    // present the window follows.
    void actionsEndAPendingOpen()
    {
        QFETCH(int, action);
        Rig rig(m_pools);
        Model &model = rig.model;
        int presentations = 0;
        // The context object of the connection. It is declared after the counter and so destroyed
        // before it, which breaks the connection while the counter that the lambda writes to still
        // exists.
        QObject presentationWatch;
        QObject::connect(&model, &ClipboardEditorModel::presentationRequested, &presentationWatch,
                         [&] { ++presentations; });
        // Two presentations are begun so the test can tell ending the right one from ending them
        // all: only the opening one may go.
        rig.session().beginPresentation(ItemUnlockSession::Presentation::editor);
        rig.session().beginPresentation(ItemUnlockSession::Presentation::openingEditor);
        model.perform(ClipboardEditorAction::open(ClipboardEditorDestination::library()));
        // All the actions are built for each data row but only one is performed. Their arguments
        // are the simplest that each takes, such as a random id or an empty row, since only the
        // effect on the pending open matters.
        const ClipboardEditorAction actions[] = {
            ClipboardEditorAction::remove({QUuid::createUuid()}),
            ClipboardEditorAction::item(ClipboardItemAction::saveAsSnippet, ClipboardEditorListItem{}),
            ClipboardEditorAction::duplicateSnippet(),
            ClipboardEditorAction::convertText(true),
            ClipboardEditorAction::newSnippet(),
            ClipboardEditorAction::unlock(),
            ClipboardEditorAction::discard(),
            ClipboardEditorAction::saveAsSnippet(),
        };
        model.perform(actions[action]);
        QVERIFY(!rig.session().presentations().contains(ItemUnlockSession::Presentation::openingEditor));
        QVERIFY(rig.session().presentations().contains(ItemUnlockSession::Presentation::editor));
        // Delivers events that are already queued, giving a cancelled open the chance to present
        // the window after all. Without this the count would be zero simply because nothing had
        // run yet.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(presentations, 0);
    }

    // Shows that an open is replaced by a later one and not queued behind it. The two have
    // different destinations, so the error at the end tells which of them was carried out.
    void aSecondOpenReplacesTheFirst()
    {
        Rig rig(m_pools);
        Model &model = rig.model;
        int presentations = 0;
        QObject presentationWatch;
        QObject::connect(&model, &ClipboardEditorModel::presentationRequested, &presentationWatch,
                         [&] { ++presentations; });
        rig.session().beginPresentation(ItemUnlockSession::Presentation::openingEditor);
        // A random id that no stored snippet has, which makes the second destination fail in a
        // recognisable way.
        const QUuid snippet = QUuid::createUuid();
        model.perform(ClipboardEditorAction::open(ClipboardEditorDestination::library()));
        model.perform(ClipboardEditorAction::open(ClipboardEditorDestination::duplicateSnippet(snippet)));
        // The first open is given up, yet the opening's presentation stays, because the second
        // open is still under way and needs it.
        QVERIFY(rig.session().presentations().contains(ItemUnlockSession::Presentation::openingEditor));
        QCOMPARE(presentations, 0);
        // Only the second open presents the window and ends the opening's presentation.
        QTRY_COMPARE(presentations, 1);
        QVERIFY(!rig.session().presentations().contains(ItemUnlockSession::Presentation::openingEditor));
        // It went to the duplicate, whose source does not exist.
        QTRY_COMPARE(model.operationError(),
                     std::optional(QStringLiteral("This content couldn’t be opened. It may no longer be available.")));
        // Handles what is still queued, so that a late request from the first open would be
        // counted before the final comparison.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(presentations, 1);
    }

    // ---- rows ----

    void historyRows_data()
    {
        // The overlay says which draft lies over the single history item. An empty content type
        // stands for no value, not for an empty label, and is turned into an empty optional when
        // compared.
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("requiresAuthentication");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("toPlain");
        QTest::addColumn<bool>("toRich");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("no draft") << "none" << false << "Entry" << false << false << false << false << "";
        QTest::newRow("draft untouched") << "editable" << false << "Entry" << false << false << false << false << "";
        // Only edited text changes the name: "Some text" with " more" added becomes the new title.
        // An untouched draft keeps the stored title Entry, even though its text is different.
        QTest::newRow("draft with edited text: the title of the text")
            << "edited" << false << "Some text more" << false << true << false << false << "Text";
        QTest::newRow("rich draft") << "rich" << false << "Entry" << false << false << true << false << "";
        QTest::newRow("rich draft made plain")
            << "plain" << false << "bold" << false << true << false << true << "Text";
        QTest::newRow("secure item with edited text keeps its date title")
            << "edited" << true << "secure" << true << true << false << false << "Text";
        // Changing only the protection makes the row dirty and marks it as requiring
        // authentication, but sets no content type, since the content itself was not edited.
        QTest::newRow("secure flag edited") << "secure on" << false << "Entry" << true << true << false << false << "";
        QTest::newRow("preserved") << "preserved" << false << "Entry" << false << false << false << false << "";
        QTest::newRow("another history item's draft")
            << "other" << false << "Entry" << false << false << false << false << "";
    }
    void historyRows()
    {
        QFETCH(QString, overlay);
        QFETCH(bool, secure);
        QFETCH(QString, name);
        QFETCH(bool, requiresAuthentication);
        QFETCH(bool, dirty);
        QFETCH(bool, toPlain);
        QFETCH(bool, toRich);
        QFETCH(QString, contentType);
        Rig rig(m_pools);
        Model &model = rig.model;
        const ClipboardEntryDetails entry = details(false, secure, true);
        const ClipboardListItem item = test::editorListItem(entry);
        // The item and the draft come from the same entry and so share its id, by which the draft
        // is matched to its row.
        Probe::setHistoryItems(model, {item});
        Probe::setSource(model, ClipboardDataSource::history);
        if (overlay == QLatin1String("editable") || overlay == QLatin1String("edited") ||
            overlay == QLatin1String("secure on")) {
            Probe::setDraft(model, draftOf(entry, true));
            if (overlay == QLatin1String("edited"))
                typeInto(*model.draft(), QStringLiteral(" more"));
            if (overlay == QLatin1String("secure on"))
                model.draft()->setRequiresAuthentication(true);
        } else if (overlay == QLatin1String("rich") || overlay == QLatin1String("plain")) {
            Probe::setDraft(model,
                            std::make_unique<Draft>(QString(), Draft::Origin::existing(entry),
                                                    test::richTextModel(QStringLiteral("bold")), false, std::nullopt));
            // Converts the draft's text model directly and not through the model's action, so
            // neither the phase checks nor an undo stack take part. The row has to notice the
            // change from the draft's content alone.
            if (overlay == QLatin1String("plain"))
                model.draft()->textModel()->convertText(true);
        } else if (overlay == QLatin1String("preserved")) {
            Probe::setDraft(model, draftOf(entry, false));
        } else if (overlay == QLatin1String("other")) {
            // A draft of a different history entry, renamed so that it has a change to show. If it
            // were laid over this row without comparing ids, the row would turn dirty.
            Probe::setDraft(model, draftOf(details(false), true));
            model.draft()->setName(QStringLiteral("Elsewhere"));
        }
        const QList<ClipboardEditorListItem> rows = model.visibleItems();
        QCOMPARE(rows.size(), 1);
        const ClipboardEditorListItem &row = rows.front();
        QCOMPARE(row.id, entry.id());
        // For a secure item the expected name is the title of the stored item, even when its text
        // was edited, so the edited words do not reach the list.
        QCOMPARE(row.name, secure ? item.title() : name);
        QVERIFY(row.contentText.isEmpty());
        QCOMPARE(row.requiresAuthentication, requiresAuthentication);
        QCOMPARE(row.isDirty, dirty);
        QCOMPARE(row.canConvertToPlainText, toPlain);
        QCOMPARE(row.canRevertToRichText, toRich);
        // The row keeps the stored item unchanged; what the draft adds goes into the row's other
        // fields.
        QCOMPARE(row.clipboardItem, std::optional(item));
        QCOMPARE(row.draftSourceApp, std::nullopt);
        QCOMPARE(row.draftContentType, contentType.isEmpty() ? std::nullopt : std::optional(contentType));
        QCOMPARE(row.shortcut, std::nullopt);
        QVERIFY(row.isHistoryItem());
        QCOMPARE(row.capturedAt(), std::optional(entry.record().capturedAt));
    }

    void snippetRows_data()
    {
        // The stored item says it can be made plain, so the last column shows where that value
        // comes from. With a text model the draft decides: false for plain text, true for rich
        // text. Locked content keeps the stored true, and preserved content gives false.
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contentText");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("hasShortcut");
        QTest::addColumn<bool>("toPlain");
        QTest::newRow("no draft: the stored list values") << "none" << false << "Snippet"
                                                          << "Some text" << false << true << true;
        QTest::newRow("editable, renamed") << "renamed" << false << "Renamed"
                                           << "Some text" << true << true << false;
        QTest::newRow("editable, text edited") << "edited" << false << "Snippet"
                                               << "Some text more" << true << true << false;
        QTest::newRow("editable, shortcut removed") << "no shortcut" << false << "Snippet"
                                                    << "Some text" << true << false << false;
        QTest::newRow("rich editable") << "rich" << false << "Snippet"
                                       << "Some text" << false << true << true;
        QTest::newRow("locked: the stored list values") << "locked" << true << "Snippet"
                                                        << "" << false << true << true;
        QTest::newRow("preserved: no conversion") << "preserved" << false << "Snippet"
                                                  << "Some text" << false << true << false;
        // The edit makes the row dirty, but its content text stays empty, since a secure snippet's
        // text must not appear in the list even while it is unlocked for editing.
        QTest::newRow("secure, text edited: never shown") << "edited" << true << "Snippet"
                                                          << "" << true << true << false;
        QTest::newRow("a history item's draft of the same id") << "history" << false << "Snippet"
                                                               << "Some text" << false << true << true;
    }
    void snippetRows()
    {
        QFETCH(QString, overlay);
        QFETCH(bool, secure);
        QFETCH(QString, name);
        QFETCH(QString, contentText);
        QFETCH(bool, dirty);
        QFETCH(bool, hasShortcut);
        QFETCH(bool, toPlain);
        Rig rig(m_pools);
        Model &model = rig.model;
        // Only the locked case lacks its items. It and the preserved case both get a draft without
        // a text model below, so the missing content and the protection are what set them apart.
        const ClipboardEntryDetails entry = details(true, secure, overlay != QLatin1String("locked"), shortcutV);
        ClipboardListItem item = test::editorListItem(entry);
        // The stored list values say the stored item can be converted.
        item.metadata->canConvertToPlainText = true;
        // Published before the draft is set, so the row is built from a loaded library with the
        // draft laid over it.
        rig.setSnippets({item});
        if (overlay == QLatin1String("rich")) {
            Probe::setDraft(model,
                            std::make_unique<Draft>(QString(), Draft::Origin::existing(entry),
                                                    test::richTextModel(QStringLiteral("bold")), false, std::nullopt));
        } else if (overlay == QLatin1String("locked") || overlay == QLatin1String("preserved")) {
            Probe::setDraft(model, draftOf(entry, false));
        } else if (overlay == QLatin1String("history")) {
            // Builds a history draft that carries the snippet's id, by copying the record and
            // replacing its id. It is then renamed, so a match by id alone would show up as the
            // name Elsewhere; the kind of item has to match too.
            const ClipboardEntryDetails history = details(false);
            Probe::setDraft(model, draftOf(history.replacing(ClipboardItemRecord::history([&] {
                                                                 ClipboardRecord record = history.record();
                                                                 record.id = entry.id();
                                                                 return record;
                                                             }()),
                                                             std::nullopt),
                                           true));
            model.draft()->setName(QStringLiteral("Elsewhere"));
        } else if (overlay != QLatin1String("none")) {
            Probe::setDraft(model, draftOf(entry, true));
            if (overlay == QLatin1String("renamed"))
                model.draft()->setName(QStringLiteral("Renamed"));
            else if (overlay == QLatin1String("edited"))
                typeInto(*model.draft(), QStringLiteral(" more"));
            else
                model.draft()->setShortcut(std::nullopt);
        }
        const QList<ClipboardEditorListItem> rows = model.listItems();
        QCOMPARE(rows.size(), 1);
        const ClipboardEditorListItem &row = rows.front();
        QCOMPARE(row.id, entry.id());
        QCOMPARE(row.name, name);
        QCOMPARE(row.contentText, contentText);
        QCOMPARE(row.isDirty, dirty);
        QCOMPARE(row.requiresAuthentication, secure);
        QCOMPARE(row.shortcut, hasShortcut ? std::optional(shortcutV) : std::nullopt);
        QCOMPARE(row.canConvertToPlainText, toPlain);
        QVERIFY(!row.canRevertToRichText);
        // Compared with the item as it was stored, which shows that a draft's name, text and
        // shortcut are laid over the row without altering the item beneath.
        QCOMPARE(row.clipboardItem, std::optional(item));
        // Of these drafts only the one with edited text names a content type. Renaming or removing
        // the shortcut leaves it empty, and so does a rich draft that was not edited.
        QCOMPARE(row.draftContentType,
                 overlay == QLatin1String("edited") ? std::optional(QStringLiteral("Text")) : std::nullopt);
        QVERIFY(!row.isHistoryItem());
        // A history row given to snippetRow makes none.
        QCOMPARE(model.snippetRow(test::editorListItem(details(false))), std::nullopt);
    }

    void newSnippetRow_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("contentText");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("sourceApp");
        // An empty new snippet is not dirty, as it holds nothing that could be lost. One made from
        // an entry is dirty from the start, before any edit.
        QTest::newRow("empty") << "none"
                               << ""
                               << "Text" << false << false;
        QTest::newRow("from a history item") << "history"
                                             << "Some text"
                                             << "Text" << true << true;
        QTest::newRow("from a secure entry: no text") << "secure"
                                                      << ""
                                                      << "Text" << true << true;
    }
    // Follows the row of a snippet that is not stored yet. With no stored item behind it, the row
    // takes its id, name, text, type and source application from the draft.
    void newSnippetRow()
    {
        QFETCH(QString, seed);
        QFETCH(QString, contentText);
        QFETCH(QString, type);
        QFETCH(bool, dirty);
        QFETCH(bool, sourceApp);
        Rig rig(m_pools);
        Model &model = rig.model;
        const SourceApp app{QStringLiteral("org.example.Notes"), QStringLiteral("Notes")};
        EditorEntry entry;
        entry.secure = seed == QLatin1String("secure");
        entry.sourceApp = app;
        // The empty draft has no seed, so the application prepared above is not used and the row
        // is expected to have none.
        if (seed == QLatin1String("none"))
            Probe::setDraft(model, Draft::emptySnippet({}));
        else
            Probe::setDraft(model, seededDraft(test::editorDetails(entry)));
        // Before the library has loaded, the new snippet's row is the only one.
        QList<ClipboardEditorListItem> rows = model.visibleItems();
        QCOMPARE(rows.size(), 1);
        // With a stored snippet loaded there are two rows, and the new one comes last.
        rig.setSnippets({test::editorListItem(details(true))});
        rows = model.visibleItems();
        QCOMPARE(rows.size(), 2);
        // Taken only after the rows were read again. A reference into the earlier list would be
        // left dangling by the assignment.
        const ClipboardEditorListItem &row = rows.back();
        QCOMPARE(row.id, model.draft()->id());
        QCOMPARE(row.name, model.draft()->name());
        QCOMPARE(row.contentText, contentText);
        QCOMPARE(row.isDirty, dirty);
        QCOMPARE(row.requiresAuthentication, seed == QLatin1String("secure"));
        QVERIFY(!row.canConvertToPlainText && !row.canRevertToRichText);
        QCOMPARE(row.clipboardItem, std::nullopt);
        QCOMPARE(row.draftSourceApp, sourceApp ? std::optional(app) : std::nullopt);
        QCOMPARE(row.draftContentType, std::optional(type));
        QCOMPARE(row.shortcut, std::nullopt);
        QVERIFY(!row.isHistoryItem());
        QCOMPARE(row.capturedAt(), std::nullopt);
        // The history never has such a row.
        Probe::setSource(model, ClipboardDataSource::history);
        // The draft is still set and no history items were given, so the empty list shows that the
        // new snippet's row belongs to the snippets alone.
        QVERIFY(model.listItems().isEmpty());
    }

    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("withShortcuts");
        QTest::addColumn<bool>("protectedOnly");
        QTest::addColumn<QStringList>("shown");
        // The order is that of the library's rows, with the new snippet at the end. The comparison
        // includes the order, so a filter must not rearrange what it keeps.
        const QStringList all{"Résumé", "Secure", "Plain", "Mail", "Bundle", "New"};
        QTest::newRow("no filter, no text") << "" << false << false << all;
        QTest::newRow("with shortcuts") << "" << true << false << QStringList{"Résumé", "Secure"};
        QTest::newRow("protected") << "" << false << true << QStringList{"Secure"};
        // Both filters have to hold: Résumé has a shortcut but is not protected and drops out,
        // which leaves Secure.
        QTest::newRow("both") << "" << true << true << QStringList{"Secure"};
        QTest::newRow("name, accents and case") << "RESUME" << false << false << QStringList{"Résumé"};
        QTest::newRow("decomposed accent")
            << QStringLiteral("re\u0301sume\u0301") << false << false << QStringList{"Résumé"};
        QTest::newRow("content") << "lorem" << false << false << QStringList{"Plain"};
        QTest::newRow("a secure snippet's text is never searched") << "hidden" << false << false << QStringList{};
        QTest::newRow("application name") << "mail app" << false << false << QStringList{"Mail"};
        QTest::newRow("application bundle identifier") << "org.example.mail" << false << false << QStringList{"Mail"};
        // Mail also has a bundle identifier that starts this way, but it has an application too
        // and is not found. The record's identifier is searched only when there is no application.
        QTest::newRow("record bundle identifier without application")
            << "com.bundle" << false << false << QStringList{"Bundle"};
        QTest::newRow("the new snippet's seed application") << "notes" << false << false << QStringList{"New"};
        // The text of Plain begins with two blanks, so a query with one blank in front is found in
        // it as it stands.
        QTest::newRow("untrimmed text") << " lorem" << false << false << QStringList{"Plain"};
        // A query that consists of an accent mark alone shows nothing. This differs from an empty
        // query, which shows everything.
        QTest::newRow("combining mark alone") << QStringLiteral("\u0301") << false << false << QStringList{};
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('a')) << false << false << QStringList{};
    }
    void filters()
    {
        QFETCH(QString, query);
        QFETCH(bool, withShortcuts);
        QFETCH(bool, protectedOnly);
        QFETCH(QStringList, shown);
        Rig rig(m_pools);
        Model &model = rig.model;
        QList<ClipboardListItem> rows;
        // Takes the entry by value, so marking it as a snippet does not change the caller's
        // variable.
        const auto add = [&](EditorEntry entry) {
            entry.snippet = true;
            rows.append(test::editorListItem(test::editorDetails(entry)));
        };
        EditorEntry resume;
        resume.title = QStringLiteral("Résumé");
        resume.shortcut = shortcutV;
        add(resume);
        EditorEntry secure;
        secure.title = QStringLiteral("Secure");
        // Contains the word that one of the queries looks for, so a search that read secure text
        // would show this row.
        secure.text = QStringLiteral("hidden words");
        secure.secure = true;
        secure.shortcut = SnippetShortcut{1, HotKeyCombination::command, SnippetShortcut::Action::copy};
        add(secure);
        EditorEntry plain;
        plain.title = QStringLiteral("Plain");
        plain.text = QStringLiteral("  lorem ipsum");
        add(plain);
        EditorEntry mail;
        mail.title = QStringLiteral("Mail");
        mail.sourceApp = SourceApp{QStringLiteral("org.example.Mail"), QStringLiteral("Mail App")};
        // Deliberately starts like the identifier of Bundle, so the query for that beginning tells
        // whether the application takes precedence.
        mail.bundleID = QStringLiteral("com.bundle.elsewhere");
        add(mail);
        EditorEntry bundle;
        bundle.title = QStringLiteral("Bundle");
        bundle.bundleID = QStringLiteral("com.bundle.only");
        add(bundle);
        rig.setSnippets(rows);
        EditorEntry seed;
        seed.text = QStringLiteral("seed");
        seed.sourceApp = SourceApp{QStringLiteral("org.example.Notes"), QStringLiteral("Notes")};
        // This draft adds the row New, which is filtered and searched like the stored ones. It has
        // no shortcut and is not secure, so either of the two filters removes it.
        Probe::setDraft(model, seededDraft(test::editorDetails(seed), QStringLiteral("New")));

        model.setQuery(query);
        model.setShowsOnlySnippetsWithShortcuts(withShortcuts);
        model.setShowsOnlyProtectedSnippets(protectedOnly);
        QCOMPARE(names(model.visibleItems()), shown);
        // Goes through the unfiltered rows and asks for each one separately, so the single check
        // and the filtered list must agree. Looking rows up by name works because each name occurs
        // once here.
        for (const ClipboardEditorListItem &row : model.listItems())
            QCOMPARE(model.matchesFilters(row), shown.contains(row.name));

        // The history is never filtered.
        Probe::setHistoryItems(model, {test::editorListItem(details(false))});
        // The query and both filters are still set at this point, so the one history row has to
        // appear in spite of them.
        Probe::setSource(model, ClipboardDataSource::history);
        QCOMPARE(names(model.visibleItems()), QStringList{"Entry"});
    }

    // The search's containment test, around the eight positions it compares at a time.
    void textContainment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("found");
        const QString digits = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("empty pattern") << QStringLiteral("abc") << QString() << true;
        QTest::newRow("pattern longer than the text") << QStringLiteral("abc") << QStringLiteral("abcd") << false;
        QTest::newRow("the whole text") << QStringLiteral("deadline") << QStringLiteral("deadline") << true;
        QTest::newRow("one character, last") << digits << QStringLiteral("z") << true;
        QTest::newRow("one character, absent") << digits << QStringLiteral("Z") << false;
        QTest::newRow("at the start") << digits << QStringLiteral("012") << true;
        // The match starts at position 6 and ends at 11, so it crosses the border between the
        // first eight characters and the next.
        QTest::newRow("across a step of eight") << digits << QStringLiteral("6789ab") << true;
        // The text has 36 characters and the pattern three, which leaves 34 possible starts. Four
        // steps of eight cover 32 of them, and the match starts at position 33, among the two that
        // remain.
        QTest::newRow("in the last positions") << digits << QStringLiteral("xyz") << true;
        // Each of the four groups begins with d and ends with e, so comparing only the outer
        // characters would report a match. The inner part has to be compared as well.
        QTest::newRow("first and last in place, inner not")
            << QStringLiteral("d-x-e d-y-e d-z-e d-w-e") << QStringLiteral("d-q-e") << false;
        // At position 0 the first and last characters fit but the inner ones do not; the real
        // match starts at position 5. Giving up after the first failed candidate of a step would
        // miss it.
        QTest::newRow("two candidates in one step, the second")
            << QStringLiteral("abab abcb") << QStringLiteral("abcb") << true;
        QTest::newRow("beyond the basic plane")
            << QStringLiteral("tea 🍵 and ☕ coffee") << QStringLiteral("☕ c") << true;
        QTest::newRow("a character sharing only its first half")
            << QStringLiteral("tea 🍵 time") << QStringLiteral("🍶") << false;
    }

    // Each case is checked against the expected value and against Qt's own search, and then the
    // text serves as the end of a longer one, so that matches fall at many different offsets.
    void textContainment()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, found);
        QCOMPARE(containsText(text, pattern), found);
        QCOMPARE(containsText(text, pattern), text.contains(pattern));
        // Every piece of a longer text is found where it stands, and changing its middle or its
        // ends answers as Qt's own search does.
        const QString longer = QStringLiteral("the quick brown fox jumps over the lazy dog, twice: ") + text;
        for (qsizetype start = 0; start < longer.size(); ++start) {
            // Lengths from 1 to 12 give patterns both shorter and longer than a step of eight. The
            // pieces are cut by UTF-16 unit, so some hold only half of a character outside the
            // basic plane and must still be found.
            for (qsizetype length = 1; start + length <= longer.size() && length <= 12; ++length) {
                QString piece = longer.mid(start, length);
                QVERIFY(containsText(longer, piece));
                // For length 1 this replaces the whole piece, for length 2 its last unit, and for
                // longer ones a unit inside.
                piece[length / 2] = QChar(u'#');
                QCOMPARE(containsText(longer, piece), longer.contains(piece));
            }
        }
    }

    void foldedTexts()
    {
        FoldedTextCache cache;
        // Repeating builds the string at run time. The kind of string matters here: the bare
        // literal folded at the end of the test is expected to leave no entry behind.
        QString text = QStringLiteral("Éclair").repeated(2);
        QCOMPARE(cache.folded(text), QStringLiteral("eclaireclair"));
        QCOMPARE(cache.size(), 1);
        // A text changed after it was folded is folded again, never answered from the cache.
        text[0] = QLatin1Char('B');
        QCOMPARE(cache.folded(text), QStringLiteral("bclaireclair"));
        // Takes the twelve characters down to six, so a change of length must be noticed just like
        // the changed letter before it.
        text.chop(6);
        QCOMPARE(cache.folded(text), QStringLiteral("bclair"));
        // A pass forgets what it did not ask for or keep.
        cache.sweep();
        QCOMPARE(cache.folded(text), QStringLiteral("bclair"));
        cache.sweep();
        // Three versions of the text have been folded by now, but in this last pass only the
        // six-letter one was asked for, so one entry remains.
        QCOMPARE(cache.size(), 1);
        const QString other = QStringLiteral("Kept").repeated(2);
        QCOMPARE(cache.folded(other), QStringLiteral("keptkept"));
        QCOMPARE(cache.folded(text), QStringLiteral("bclair"));
        cache.sweep();
        QCOMPARE(cache.size(), 2);
        // A text kept without being asked for stays for the next pass.
        QCOMPARE(cache.folded(text), QStringLiteral("bclair"));
        // Keeping marks the entry as still needed without returning its folded text. In the
        // following pass it is neither kept nor asked for, and the count drops from 2 to 1.
        cache.keep(other);
        cache.sweep();
        QCOMPARE(cache.size(), 2);
        QCOMPARE(cache.folded(text), QStringLiteral("bclair"));
        cache.sweep();
        QCOMPARE(cache.size(), 1);
        // A pass that asked for nothing (no search text) forgets nothing; the next one that asks does.
        cache.sweep();
        QCOMPARE(cache.size(), 1);
        QCOMPARE(cache.folded(QStringLiteral("Other")), QStringLiteral("other"));
        cache.sweep();
        // Zero and not one: the older text was not asked for in this pass, and the literal that
        // was asked for leaves no entry either.
        QCOMPARE(cache.size(), 0);
    }

    // Adds information step by step to show which source wins. A row with nothing is Text, then
    // the stored item's kind decides, then the number of items overrides the kind, and last the
    // draft's content type overrides them all.
    void rowTypeLabels()
    {
        ClipboardEditorListItem row;
        QCOMPARE(typeLabel(row), QStringLiteral("Text"));
        EditorEntry link;
        ClipboardListItem item = test::editorListItem(test::editorDetails(link), true);
        ClipboardRecord record = item.record();
        record.previewKind = ClipboardPreviewKind::url;
        item.itemRecord = ClipboardItemRecord::history(record);
        // The row holds its own copy of the item, so later changes to the item have to be assigned
        // again before they count.
        row.clipboardItem = item;
        // Without list metadata the kind counts as one item.
        QCOMPARE(typeLabel(row), QStringLiteral("Link"));
        // The record still has the link kind, yet with three items the label no longer names it.
        item.metadata = ClipboardListMetadata{3, std::nullopt, false, false};
        row.clipboardItem = item;
        QCOMPARE(typeLabel(row), QStringLiteral("Multiple Items"));
        row.draftContentType = QStringLiteral("Rich Text");
        QCOMPARE(typeLabel(row), QStringLiteral("Rich Text"));
    }

    // ---- values ----

    void equality_data()
    {
        QTest::addColumn<QString>("kind");
        // The two numbers are positions in the list that the test builds for the given kind, so
        // reordering such a list changes what these rows compare.
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("equal");
        QTest::newRow("rows: the same") << "row" << 0 << 0 << true;
        QTest::newRow("rows: only isDirty differs") << "row" << 0 << 1 << false;
        QTest::newRow("rows: only the shortcut's action differs") << "row" << 0 << 2 << false;
        // An é written as one character and as e followed by a combining accent count as the same
        // name, although the two strings differ in their units.
        QTest::newRow("rows: the name in another normalisation") << "row" << 0 << 3 << true;
        QTest::newRow("actions: the same open") << "action" << 0 << 0 << true;
        QTest::newRow("actions: open, another focus") << "action" << 0 << 1 << false;
        QTest::newRow("actions: another case") << "action" << 0 << 2 << false;
        QTest::newRow("actions: convert, another undo stack") << "action" << 3 << 4 << false;
        QTest::newRow("actions: duplicate open draft and given") << "action" << 5 << 6 << false;
        QTest::newRow("destinations: convert rows differ only in isDirty") << "destination" << 0 << 1 << false;
        // The same two ids are given in opposite order and still compare equal.
        QTest::newRow("destinations: selections by membership") << "destination" << 2 << 3 << true;
        QTest::newRow("destinations: collections") << "destination" << 4 << 5 << false;
        QTest::newRow("commits: the same move") << "commit" << 0 << 0 << true;
        QTest::newRow("commits: another destination") << "commit" << 0 << 1 << false;
        QTest::newRow("commits: save and delete") << "commit" << 2 << 3 << false;
    }
    void equality()
    {
        QFETCH(QString, kind);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(bool, equal);
        ClipboardEditorListItem row;
        row.id = QUuid::createUuid();
        row.name = QStringLiteral("Résumé");
        row.shortcut = shortcutV;
        // Four copies of one row. The last three are then each changed in a single respect, so a
        // comparison with the first one tests exactly that field.
        QList<ClipboardEditorListItem> rows{row, row, row, row};
        rows[1].isDirty = true;
        rows[2].shortcut->action = SnippetShortcut::Action::typeText;
        rows[3].name = QStringLiteral("Re\u0301sume\u0301");
        const QUuid id = QUuid::createUuid();
        // Two empty stacks with nothing to tell them apart but their addresses, so the two convert
        // actions differ only in which stack they point to.
        QUndoStack one;
        QUndoStack two;
        const QList<ClipboardEditorAction> actions{
            ClipboardEditorAction::open(ClipboardEditorDestination::snippetOf(id, std::nullopt)),
            ClipboardEditorAction::open(ClipboardEditorDestination::snippetOf(id, ClipboardEditorField::content)),
            ClipboardEditorAction::discard(),
            ClipboardEditorAction::convertText(true, &one),
            ClipboardEditorAction::convertText(true, &two),
            ClipboardEditorAction::duplicateSnippet(),
            ClipboardEditorAction::duplicateSnippet(id),
        };
        const QUuid other = QUuid::createUuid();
        const QList<ClipboardEditorDestination> destinations{
            ClipboardEditorDestination::convertText(rows[0], true),
            ClipboardEditorDestination::convertText(rows[1], true),
            ClipboardEditorDestination::selectionOf({id, other}),
            ClipboardEditorDestination::selectionOf({other, id}),
            ClipboardEditorDestination::collection(ClipboardDataSource::history),
            ClipboardEditorDestination::collection(ClipboardDataSource::snippets),
        };
        const QList<ClipboardEditorCommitAction> commits{
            ClipboardEditorCommitAction::moveSnippets({0, 2}, 4),
            ClipboardEditorCommitAction::moveSnippets({0, 2}, 3),
            ClipboardEditorCommitAction::save(),
            ClipboardEditorCommitAction::confirmDelete({row}),
        };
        if (kind == QLatin1String("row"))
            QCOMPARE(rows[left] == rows[right], equal);
        else if (kind == QLatin1String("action"))
            QCOMPARE(actions[left] == actions[right], equal);
        else if (kind == QLatin1String("destination"))
            QCOMPARE(destinations[left] == destinations[right], equal);
        else
            QCOMPARE(commits[left] == commits[right], equal);
    }
};

// Supplies the main function and an application object, which the event loop and the text
// documents in these tests need. The moc file is included after it because the test class is
// declared in this source file and not in a header.
QTEST_MAIN(TestEditorModel)
#include "tst_editormodel.moc"
