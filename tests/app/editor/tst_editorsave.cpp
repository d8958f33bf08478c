// The editor's Save: its refusals, the snippet checks in their order, the smallest write for each
// kind of snippet draft, the history item's content and protection, secure seeds written through
// their unlock, and the failure table with its sentences and telemetry. Over a store whose unlocks
// are scripted and whose own prompt is counted.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/SnippetName.h"
#include "core/store/ClipboardStore.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EditorModelRig.h"
#include "support/OffGuiThread.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Draft = ClipboardEditorDraft;
using Destination = ClipboardEditorDestination;
using Commit = ClipboardEditorModel::CommitPhase;
using test::offGuiThread;

namespace {

// Expected where a failure has no sentence of its own: a history item or snippet deleted under its
// draft, or a closed database. A full disk, a refused authentication and a taken shortcut are each
// expected with different words.
const QString editorSaveGeneric =
    QStringLiteral("Your changes couldn’t be saved. Your draft is still here. Try again.");
// Expected for Type Text on an image. The same image with the action left alone saves, as the
// "copy image" row of checks() shows.
const QString untypeable =
    QStringLiteral("This content can’t be typed. Choose Copy to Clipboard or remove the shortcut.");
// Compared whole and in order with saveEvents(). Three endings occur for a snippet save that got
// under way: started then succeeded, started then failed, and started alone when the save was
// cancelled by a lock or met a conflict in the store.
const QString started = QStringLiteral("operation_result operation=snippet_save outcome=started");
const QString succeeded = QStringLiteral("operation_result operation=snippet_save outcome=succeeded");
const QString failed = QStringLiteral("operation_result operation=snippet_save outcome=failed");
const QString shortcutFeature = QStringLiteral("feature_used feature=snippet_shortcuts");
// Key code 9 with modifiers 256, held by "Holder" in checks() and by "Hidden" in storeConflict().
// The "taken" row asks for the same key and modifiers but with Type Text, so the clash rests on
// the combination and not on the action.
const SnippetShortcut editorSaveShortcutV{9, 256, SnippetShortcut::Action::copy};

// The editor rig with telemetry on.
class EditorSaveRig : public test::EditorModelRig {
public:
    // Telemetry starts here, before a test loads or saves anything, so the tests that expect no
    // events really show that none were sent. Storage is in memory unless the test asks for disk,
    // as checks() does.
    explicit EditorSaveRig(WorkerPools &pools, ClipboardStorage storage = ClipboardStorage::inMemory)
        : EditorModelRig(pools, storage)
    {
        telemetry.start();
    }

    // The telemetry events of snippet saves and of features used, in order.
    QStringList saveEvents() const
    {
        // The first prefix stops before the outcome, so an unexpected outcome is kept too and
        // breaks the exact comparisons. The second lets every feature event through, not just the
        // shortcut one, so a stray feature event also fails a test.
        QStringList events;
        for (const QString &event : backend->events) {
            if (event.startsWith(QLatin1String("operation_result operation=snippet_save")) ||
                event.startsWith(QLatin1String("feature_used")))
                events.append(event);
        }
        return events;
    }
};

} // namespace

// Every test builds its own rig, so store, model, prompt count and telemetry start afresh for each
// data row; the worker pools are what the rows share. That is why some tests can compare event
// lists and prompt counts with absolute values.
class TestEditorSave : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // The state string picks the setup in refusals(). Two rows concern the draft's edits, one the
    // missing draft, and the last three start from a valid edit and block the save from outside.
    void refusals_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("no draft") << "none";
        QTest::newRow("nothing to save") << "untouched";
        QTest::newRow("a name of spaces") << "spaces";
        QTest::newRow("a commit runs") << "commit";
        QTest::newRow("an authentication runs") << "authenticating";
        QTest::newRow("a cancelled task") << "cancelled";
    }
    // A refused save must leave no trace: it returns false, keeps the message already shown,
    // writes nothing and sends no event. Each row sets up one reason to refuse, so a failure
    // points at one guard.
    void refusals()
    {
        QFETCH(QString, state);
        EditorSaveRig rig(m_pools);
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        rig.load();
        rig.apply(Destination::snippetOf(a.id(), std::nullopt));
        // A save that gets past the refusals clears the earlier message first, as failures()
        // shows. Finding this text still in place afterwards proves that the refusal came before
        // that clearing.
        Probe::setOperationError(rig.model, QStringLiteral("earlier"));
        CancellationSource source;
        // The commit, authenticating and cancelled rows fall through to the last branch and get
        // the name "B". Without that edit they would be refused for having nothing to save, and
        // their own guard would go untested.
        if (state == QLatin1String("none"))
            Probe::setDraft(rig.model, nullptr);
        else if (state == QLatin1String("spaces"))
            rig.model.draft()->setName(QStringLiteral("   "));
        else if (state != QLatin1String("untouched"))
            rig.model.draft()->setName(QStringLiteral("B"));
        // The phases are set through the probe, so no deletion or authentication really runs. The
        // token is cancelled before save() is called, so that row tests the check at the start and
        // not a cancellation midway.
        if (state == QLatin1String("commit"))
            Probe::setCommitPhase(rig.model, Commit::deleting);
        else if (state == QLatin1String("authenticating"))
            Probe::setSelectionPhase(rig.model, Model::SelectionPhase::authenticating);
        else if (state == QLatin1String("cancelled"))
            source.cancel();
        // Read after the whole setup, so a later difference can come only from the save.
        const std::int64_t revision = rig.snippetRevision();
        // Calls the model directly, because this test has to hand the save its own token.
        QVERIFY(!test::await(rig.model.save(source.token())));
        QCOMPARE(rig.model.operationError(), std::optional(QStringLiteral("earlier")));
        QCOMPARE(rig.snippetRevision(), revision);
        QVERIFY(rig.saveEvents().isEmpty());
    }

    // An empty sentence means that the save must succeed; any other text is the exact message of a
    // refusal. The first row's draft breaks two rules at once, so its sentence also fixes which
    // check comes first.
    void checks_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a taken combination before untypeable content")
            << "taken"
            << "This shortcut is assigned to “Holder”. Choose another combination.";
        // The quoted name has to be that of the first entry in SnippetShortcuts::appShortcuts(),
        // since checks() takes its combination from there.
        QTest::newRow("the application's shortcut")
            << "application"
            << "This shortcut is assigned to “Show or hide clipboard”. Choose another combination.";
        QTest::newRow("Type Text on an image") << "untypeable" << untypeable;
        QTest::newRow("Copy on an image") << "copy image"
                                          << "";
        QTest::newRow("its own combination") << "own"
                                             << "";
        QTest::newRow("removed elsewhere: neither checked nor written back") << "removed elsewhere"
                                                                             << "";
        QTest::newRow("the library fails") << "library"
                                           << "Snippet shortcuts couldn’t be loaded. Try again.";
    }
    // Three snippets are stored: Holder with 9/256, Picture with an image and no shortcut, and Own
    // with 12/256. Each row changes one draft, saves it, and expects either success or one
    // sentence with the draft kept and no telemetry.
    void checks()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, sentence);
        EditorSaveRig rig(m_pools, ClipboardStorage::disk);
        // The item's one representation is a PNG, so there is no text that Type Text could type.
        const ClipboardItem image({ClipboardRepresentation(QStringLiteral("public.png"), test::pngBytes())}, false);
        rig.saveSnippet(QStringLiteral("Holder"), false, editorSaveShortcutV);
        const SnippetRecord picture = rig.saveSnippet(QStringLiteral("Picture"), {image});
        const SnippetRecord own = rig.saveSnippet(QStringLiteral("Own"), false, SnippetShortcut{12, 256});
        rig.load();
        // These two rows need a draft that already has a shortcut, so they open Own. The others
        // open Picture, whose image makes the choice of action matter.
        const bool ownDraft = scenario == QLatin1String("own") || scenario == QLatin1String("removed elsewhere");
        rig.apply(Destination::snippetOf(ownDraft ? own.id() : picture.id(), std::nullopt));
        Draft *draft = rig.model.draft();
        // Gives every row an unsaved change. The "own" row never touches its shortcut, so without
        // the new name it would be refused for having nothing to save.
        draft->setName(draft->name() + QStringLiteral(" renamed"));
        // Both rows ask for Type Text on the image and differ in the key. With 9 the combination
        // is Holder's as well, and the conflict must be reported first; with 14 it is free, so the
        // content check is the one that answers.
        if (scenario == QLatin1String("taken") || scenario == QLatin1String("untypeable")) {
            draft->setShortcut(HotKeyCombination::make(scenario == QLatin1String("taken") ? 9 : 14, 256));
            draft->setShortcutAction(SnippetShortcut::Action::typeText);
        } else if (scenario == QLatin1String("application")) {
            // The model's own registry holds no hot keys: the application's shortcuts count with their
            // defaults.
            const std::optional<HotKeyCombination> app =
                SnippetShortcuts::appShortcuts().first().name.defaultCombination;
            // Ends the row here if the first application shortcut has no default combination;
            // without one the draft would carry no shortcut and there would be nothing to clash
            // with.
            QVERIFY(app);
            draft->setShortcut(app);
        } else if (scenario == QLatin1String("copy image")) {
            // The same free combination as in the "untypeable" row, but the action is not changed
            // to Type Text, so the image is no obstacle and the save succeeds.
            draft->setShortcut(HotKeyCombination::make(14, 256));
        } else if (scenario == QLatin1String("removed elsewhere")) {
            // Another snippet takes the combination after this one lost it elsewhere.
            offGuiThread([&] { rig.history()->removeSnippetShortcut(own.id()); });
            // The open draft still carries 12/256, which now belongs to Newcomer. Checking it
            // would report a conflict, and writing it back would restore what was removed. The
            // save must do neither, since the user changed only the name.
            rig.saveSnippet(QStringLiteral("Newcomer"), false, SnippetShortcut{12, 256});
        } else if (scenario == QLatin1String("library")) {
            // Registered before the store breaks, because Qt Test matches only messages that come
            // later. It also fails the test if the message never arrives, so the row proves that
            // the opening was really tried.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("did not open")));
            draft->setShortcut(HotKeyCombination::make(14, 256));
            rig.breakStore();
        }
        // The library row has no usable store to read from at this point. Its 0 is never compared,
        // as the revision check below skips that row.
        const std::int64_t revision = scenario == QLatin1String("library") ? 0 : rig.snippetRevision();
        const bool saved = rig.save();
        // Success and an empty sentence go together. On the next line value_or turns "no error"
        // into an empty string, so one comparison covers both kinds of row.
        QCOMPARE(saved, sentence.isEmpty());
        QCOMPARE(rig.model.operationError().value_or(QString()), sentence);
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
        if (!saved) {
            QCOMPARE(draftName(rig.model), draft->name());
            QVERIFY(rig.model.draft()->hasUnsavedChanges());
            if (scenario != QLatin1String("library"))
                QCOMPARE(rig.snippetRevision(), revision);
            // These checks run before the save is announced, so not even "started" is sent. A
            // conflict that the store itself finds comes later and does leave "started"; see
            // storeConflict().
            QVERIFY(rig.saveEvents().isEmpty());
        } else if (scenario == QLatin1String("removed elsewhere")) {
            // Reads the stored record and not the draft: the rename went through and the shortcut
            // stayed removed.
            QVERIFY(!rig.stored(own.id(), ClipboardDataSource::snippets)->snippetRecord()->shortcut);
        }
    }

    // Which write each kind of snippet draft makes, read back from the store.
    void writes_data()
    {
        // The written column says whether the snippet revision must move. In the "spaces" row it
        // must not, although the save still counts as a success.
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("written");
        QTest::newRow("a new empty snippet") << "new" << true;
        QTest::newRow("a new secure snippet") << "new secure" << true;
        QTest::newRow("a 10,000-character name, kept to the bound") << "long name" << true;
        QTest::newRow("a stored snippet's text") << "text" << true;
        QTest::newRow("a stored snippet's name and protection") << "rename secure" << true;
        QTest::newRow("a stored snippet's protection") << "secure" << true;
        QTest::newRow("a name changed by surrounding spaces only") << "spaces" << false;
    }
    // The row's string is read by its parts: a leading "new" or "rename" and a trailing "secure"
    // each switch on one edit. "rename secure", for example, sets the name to "Renamed" and turns
    // protection on in the same save.
    void writes()
    {
        QFETCH(QString, draft);
        QFETCH(bool, written);
        EditorSaveRig rig(m_pools);
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        rig.load();
        // Set so that its clearing can be seen: a saved snippet empties the search, while a saved
        // history item leaves it alone, as historyItem() checks.
        rig.model.setQuery(QStringLiteral("A"));
        const QString longName(10000, QLatin1Char('n'));
        if (draft.startsWith(QLatin1String("new"))) {
            rig.model.perform(ClipboardEditorAction::newSnippet());
            rig.type(QStringLiteral("fresh"));
            if (draft.endsWith(QLatin1String("secure")))
                rig.model.draft()->setRequiresAuthentication(true);
        } else if (draft == QLatin1String("long name")) {
            rig.apply(Destination::snippetOf(a.id(), std::nullopt));
            rig.model.draft()->setName(longName);
        } else {
            // Opens the snippet at its content, so that typed text goes to the end of what is
            // stored: "A text" becomes "A text more".
            rig.apply(Destination::snippetOf(a.id(), ClipboardEditorField::content));
            if (draft == QLatin1String("text"))
                rig.type(QStringLiteral(" more"));
            if (draft.startsWith(QLatin1String("rename")))
                rig.model.draft()->setName(QStringLiteral("Renamed"));
            if (draft.endsWith(QLatin1String("secure")))
                rig.model.draft()->setRequiresAuthentication(true);
            // Differs from the stored "A" by spaces at both ends alone, so the trimmed name is the
            // old one and there is nothing to write.
            if (draft == QLatin1String("spaces"))
                rig.model.draft()->setName(QStringLiteral("  A "));
        }
        const bool protecting = draft.endsWith(QLatin1String("secure"));
        // Connected after the edits, so the list holds the phases of the save alone. It must be
        // exactly two long: a save that turns protection on goes from protecting straight to idle,
        // without a saving phase in between.
        QList<Commit> phases;
        connect(&rig.model, &Model::commitPhaseChanged, this, [&] { phases.append(rig.model.commitPhase()); });
        const std::int64_t revision = rig.snippetRevision();
        const int prompts = rig.ownPrompts();
        QVERIFY(rig.save());
        QCOMPARE(phases, (QList<Commit>{protecting ? Commit::protecting : Commit::saving, Commit::idle}));
        QCOMPARE(rig.snippetRevision() != revision, written);
        // Turning protection on asks the user.
        QCOMPARE(rig.ownPrompts() - prompts, protecting ? 1 : 0);
        QVERIFY(rig.model.query().isEmpty());
        // The draft must count as saved in every row, including the one that wrote nothing;
        // otherwise the editor would go on offering a save with no effect.
        QVERIFY(!rig.model.draft()->hasUnsavedChanges());
        QVERIFY(!rig.model.draft()->isNewSnippet());
        // Looked up by the id the draft has after the save, which also works for the new snippets,
        // whose id the test has no other source for.
        const ClipboardEntryDetails stored = *rig.stored(rig.model.draft()->id(), ClipboardDataSource::snippets);
        if (draft == QLatin1String("new"))
            QCOMPARE(stored.items, QList{ClipboardItem::fromText(QStringLiteral("fresh"))});
        else if (draft == QLatin1String("text"))
            QCOMPARE(stored.items, QList{ClipboardItem::fromText(QStringLiteral("A text more"))});
        // Neither new row sets a name, so both are stored as "Untitled". The long name is cut to
        // its first maximumSnippetNameLength characters, and the remaining rows, "spaces"
        // included, keep "A".
        const QString title = draft.startsWith(QLatin1String("rename")) ? QStringLiteral("Renamed")
                              : draft.startsWith(QLatin1String("new"))  ? QStringLiteral("Untitled")
                              : draft == QLatin1String("long name")     ? longName.left(maximumSnippetNameLength)
                                                                        : QStringLiteral("A");
        QCOMPARE(stored.title(), title);
        QCOMPARE(stored.isSecure(), protecting);
        // Also holds for the "spaces" row, so the events follow the save's result and not whether
        // the store changed. No row adds a shortcut, hence no feature event.
        QCOMPARE(rig.saveEvents(), (QStringList{started, succeeded}));
    }

    // The feature event comes after "succeeded", so it reports a shortcut that was really stored.
    // Afterwards the draft's original shortcut is the new one, which makes it the base for later
    // edits.
    void shortcutTelemetry()
    {
        EditorSaveRig rig(m_pools);
        rig.load();
        rig.model.perform(ClipboardEditorAction::newSnippet());
        rig.type(QStringLiteral("with a shortcut"));
        rig.model.draft()->setShortcut(HotKeyCombination::make(14, 256));
        QVERIFY(rig.save());
        QCOMPARE(rig.saveEvents(), (QStringList{started, succeeded, shortcutFeature}));
        QCOMPARE(rig.model.draft()->originalShortcut(), std::optional(SnippetShortcut{14, 256}));
    }

    // A history item: its text, or its protection alone; the search text stays.
    void historyItem_data()
    {
        // There is no row with both columns false, because the draft would then have no change to
        // save.
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("secure");
        QTest::newRow("text") << true << false;
        QTest::newRow("protection") << false << true;
        QTest::newRow("text and protection") << true << true;
    }
    // Saving a history item keeps the query, the item's id and the draft, and sends no snippet
    // telemetry. Text and protection are set independently, so the last row covers both going
    // through one save.
    void historyItem()
    {
        QFETCH(bool, text);
        QFETCH(bool, secure);
        EditorSaveRig rig(m_pools);
        const ClipboardRecord entry = rig.saveEntry({ClipboardItem::fromText(QStringLiteral("history text"))});
        rig.load();
        rig.model.setQuery(QStringLiteral("history"));
        rig.apply(Destination::historyRecord(entry));
        if (text)
            rig.type(QStringLiteral(" edited"));
        if (secure)
            rig.model.draft()->setRequiresAuthentication(true);
        QVERIFY(rig.save());
        QCOMPARE(rig.model.query(), QStringLiteral("history"));
        const ClipboardEntryDetails stored = *rig.stored(entry.id, ClipboardDataSource::history);
        QCOMPARE(stored.isSecure(), secure);
        QCOMPARE(rig.model.draft()->id(), entry.id);
        QVERIFY(!rig.model.draft()->hasUnsavedChanges());
        // Making an item secure does not unlock it for the session, unlike a snippet made from an
        // unlocked secure item in secureSeed().
        QVERIFY(!rig.actions.session.isUnlocked(entry.id, ClipboardDataSource::history));
        // The text is compared in the unprotected row alone; for the rows with protection the test
        // checks the secure flag and the draft's state.
        if (text && !secure)
            QCOMPARE(stored.items, QList{ClipboardItem::fromText(QStringLiteral("history text edited"))});
        QVERIFY(rig.saveEvents().isEmpty());
    }

    // Failures keep the draft with every edit and show one sentence; a second save clears it first.
    void failures()
    {
        // One rig serves all the steps, so their order counts. The history save must leave the
        // event list empty, or the later comparison with exactly started and failed would not
        // hold.
        EditorSaveRig rig(m_pools);
        const ClipboardRecord entry = rig.saveEntry({ClipboardItem::fromText(QStringLiteral("history text"))});
        const SnippetRecord a = rig.saveSnippet(QStringLiteral("A"));
        rig.load();
        // A history item deleted while its edited draft was open: the generic sentence, no telemetry.
        rig.apply(Destination::historyRecord(entry));
        rig.type(QStringLiteral(" edited"));
        // Deleted after the typing, so the draft already holds an edit that must survive the
        // failed save.
        offGuiThread([&] { rig.history()->deleteHistoryEntries({entry.id}); });
        QVERIFY(!rig.save());
        QCOMPARE(rig.model.operationError(), std::optional(editorSaveGeneric));
        QVERIFY(rig.model.draft()->contentText().endsWith(QLatin1String(" edited")));
        QVERIFY(rig.saveEvents().isEmpty());

        // The snippet is deleted elsewhere during its save: started, then failed.
        rig.apply(Destination::snippetOf(a.id(), std::nullopt));
        // The rename goes in before the snippet disappears, giving the save something to write and
        // the test something to find again afterwards.
        rig.model.draft()->setName(QStringLiteral("Renamed"));
        offGuiThread([&] { rig.history()->deleteSnippets({a.id()}); });
        QVERIFY(!rig.save());
        QCOMPARE(rig.model.operationError(), std::optional(editorSaveGeneric));
        QCOMPARE(draftName(rig.model), QStringLiteral("Renamed"));
        QCOMPARE(rig.saveEvents(), (QStringList{started, failed}));
        // A second save clears the sentence first.
        QSignalSpy errors(&rig.model, &Model::operationErrorChanged);
        QVERIFY(!rig.save());
        // The message is the same before and after, so its text alone can't show the clearing. Two
        // signals do: one when the old sentence goes, one when the new failure sets it again.
        QCOMPARE(errors.count(), 2);
        QCOMPARE(rig.model.operationError(), std::optional(editorSaveGeneric));
    }

    // The store fails under a history item's save, the edits kept: gone, the generic sentence; a
    // database that may not grow (the engine answers SQLITE_FULL, as on a full disk), the sentence
    // that says the disk is full.
    void storeFailure_data()
    {
        // Both rows end in a failed write and differ only in its cause, so the sentence shows that
        // the full disk is told apart from other store errors.
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("store gone") << false << editorSaveGeneric;
        QTest::newRow("disk full") << true
                                   << QStringLiteral("Your changes couldn’t be saved because the disk is full. Your "
                                                     "draft is still here. Free up some space and try again.");
    }
    // The draft is opened and edited while the store still works, and the store is broken just
    // before the save. The failure therefore belongs to the write and not to loading.
    void storeFailure()
    {
        QFETCH(bool, full);
        QFETCH(QString, sentence);
        EditorSaveRig rig(m_pools);
        const ClipboardRecord entry = rig.saveEntry({ClipboardItem::fromText(QStringLiteral("history text"))});
        rig.load();
        rig.apply(Destination::historyRecord(entry));
        // Longer than a page, kept inline: the save needs pages the database may not add.
        const QString edit = full ? QStringLiteral(" ") + QString(3900, QLatin1Char('e')) : QStringLiteral(" edited");
        rig.type(edit);
        // SQLite does not lower max_page_count below the current size, so asking for 1 freezes the
        // database at the pages it has: existing data stays readable, but a write that needs
        // another page fails. The limit is kept by the connection, not in the file.
        offGuiThread([&] {
            if (full)
                rig.history()->store()->database().withConnection(
                    [](SqlConnection &connection) { connection.execute(QStringLiteral("PRAGMA max_page_count = 1")); });
            else
                rig.history()->store()->database().close();
        });
        QVERIFY(!rig.save());
        QCOMPARE(rig.model.operationError(), std::optional(sentence));
        // Compares the whole text, so an edit that was lost or cut short by the failed save would
        // show.
        QCOMPARE(rig.model.draft()->contentText(), QStringLiteral("history text") + edit);
        QVERIFY(rig.model.draft()->hasUnsavedChanges());
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
    }

    // A new snippet from an unlocked secure history item is written through that unlock and stays
    // unlocked; once the item was locked meanwhile, nothing is written and nothing is shown.
    void secureSeed_data()
    {
        // In both rows the item is unlocked when the draft is made; they differ in whether that
        // unlock still exists when the save comes to write.
        QTest::addColumn<bool>("lockedMeanwhile");
        QTest::newRow("unlocked") << false;
        QTest::newRow("locked meanwhile") << true;
    }
    // The order matters: the secure item is authenticated first, then turned into a new snippet
    // draft, which takes over its protection. The save must rely on that unlock, checked again
    // after it has begun.
    void secureSeed()
    {
        QFETCH(bool, lockedMeanwhile);
        EditorSaveRig rig(m_pools);
        const ClipboardRecord entry = rig.saveEntry({ClipboardItem::fromText(QStringLiteral("secret"))}, true);
        rig.load();
        QVERIFY(test::await(rig.actions.session.authenticate(entry.id, ClipboardDataSource::history, nullptr, {})));
        rig.apply(Destination::saveHistoryAsSnippet(entry));
        QVERIFY(rig.model.draft()->isNewSnippet());
        QVERIFY(rig.model.draft()->requiresAuthentication());
        // Locked once the save has begun (before it, the draft could not be saved at all).
        if (lockedMeanwhile) {
            // The signal arrives while save() is running, and the first phase other than idle
            // locks the item, so the lock falls between the start of the save and its write. The
            // return to idle is ignored.
            connect(&rig.model, &Model::commitPhaseChanged, this, [&] {
                if (rig.model.commitPhase() != Commit::idle)
                    rig.actions.session.lock(entry.id, ClipboardDataSource::history);
            });
        }
        const std::int64_t revision = rig.snippetRevision();
        // Counted from here so that the authentication above can't affect the result. Neither row
        // may ask again, although a secure snippet typed from nothing does ask once in writes().
        const int prompts = rig.ownPrompts();
        QCOMPARE(rig.save(), !lockedMeanwhile);
        QCOMPARE(rig.ownPrompts(), prompts);
        if (lockedMeanwhile) {
            QCOMPARE(rig.snippetRevision(), revision);
            QVERIFY(!rig.model.operationError());
            // The cancellation is silent: "started" and nothing after it.
            QCOMPARE(rig.saveEvents(), QStringList{started});
            QVERIFY(rig.model.draft()->isNewSnippet());
        } else {
            const QUuid id = rig.model.draft()->id();
            // The unlock is checked under the new snippet's own id, so the user can go on editing
            // without another prompt.
            QVERIFY(rig.actions.session.isUnlocked(id, ClipboardDataSource::snippets));
            QCOMPARE(rig.stored(id, ClipboardDataSource::snippets)->isSecure(), true);
        }
    }

    // Turning protection off asks only without the item's live unlock.
    void protectionOff_data()
    {
        // Covers both sources with and without an unlock, since a prompt must depend on the unlock
        // and not on the kind of item.
        QTest::addColumn<bool>("snippet");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("an unlocked history item") << false << true;
        QTest::newRow("a locked history item") << false << false;
        QTest::newRow("an unlocked snippet") << true << true;
        QTest::newRow("a locked snippet") << true << false;
    }
    // With a live unlock the save asks nothing; without one it asks exactly once, and the prompt
    // is accepted here. Either way the stored item and the draft both end up unprotected, with
    // nothing left to save.
    void protectionOff()
    {
        QFETCH(bool, snippet);
        QFETCH(bool, unlocked);
        EditorSaveRig rig(m_pools);
        const QUuid id = snippet ? rig.saveSnippet(QStringLiteral("S"), true).id()
                                 : rig.saveEntry({ClipboardItem::fromText(QStringLiteral("secret"))}, true).id;
        const ClipboardDataSource source = snippet ? ClipboardDataSource::snippets : ClipboardDataSource::history;
        rig.load();
        if (unlocked)
            QVERIFY(test::await(rig.actions.session.authenticate(id, source, nullptr, {})));
        // Taken after the optional authentication, so the difference below counts the prompts of
        // opening the draft and saving it.
        const int prompts = rig.ownPrompts();
        if (snippet)
            rig.apply(Destination::snippetOf(id, std::nullopt));
        else
            rig.apply(Destination::historyRecord(rig.stored(id, ClipboardDataSource::history)->record()));
        rig.model.draft()->setRequiresAuthentication(false);
        QVERIFY(rig.save());
        QCOMPARE(rig.ownPrompts() - prompts, unlocked ? 0 : 1);
        QVERIFY(!rig.stored(id, source)->isSecure());
        QVERIFY(!rig.model.draft()->requiresAuthentication());
        QVERIFY(!rig.model.draft()->hasUnsavedChanges());
    }

    // A refused authentication shows its own sentence and stores nothing: asked before anything
    // is written.
    void refusedAuthentication_data()
    {
        QTest::addColumn<bool>("snippet");
        QTest::newRow("a new secure snippet") << true;
        QTest::newRow("a history item made secure") << false;
    }
    // Both rows turn protection on for plain content, which makes the save ask before it writes.
    // The refusal must leave the store as it was and keep the draft with its protection switched
    // on, so that the user can simply try again.
    void refusedAuthentication()
    {
        QFETCH(bool, snippet);
        EditorSaveRig rig(m_pools);
        const ClipboardRecord entry = rig.saveEntry({ClipboardItem::fromText(QStringLiteral("plain"))});
        rig.load();
        if (snippet) {
            rig.model.perform(ClipboardEditorAction::newSnippet());
            rig.type(QStringLiteral("fresh"));
        } else {
            rig.apply(Destination::historyRecord(entry));
        }
        rig.model.draft()->setRequiresAuthentication(true);
        rig.refusePrompt(true);
        const std::int64_t revision = rig.snippetRevision();
        QList<Commit> phases;
        connect(&rig.model, &Model::commitPhaseChanged, this, [&] { phases.append(rig.model.commitPhase()); });
        QVERIFY(!rig.save());
        // An absolute count works because nothing in this rig has asked before. It also shows that
        // a refusal is not followed by a second prompt.
        QCOMPARE(rig.ownPrompts(), 1);
        QCOMPARE(phases, (QList<Commit>{Commit::protecting, Commit::idle}));
        QCOMPARE(rig.model.operationError(),
                 std::optional(ItemAuthenticationError(ItemAuthenticationError::Case::failed).description()));
        QVERIFY(rig.model.draft()->requiresAuthentication());
        QCOMPARE(rig.snippetRevision(), revision);
        if (snippet) {
            QVERIFY(rig.model.draft()->isNewSnippet());
            QCOMPARE(rig.model.draft()->contentText(), QStringLiteral("fresh"));
            // A refusal counts as a failed save here, unlike the lock in secureSeed(), which
            // leaves "started" alone.
            QCOMPARE(rig.saveEvents(), (QStringList{started, failed}));
        } else {
            QVERIFY(!rig.stored(entry.id, ClipboardDataSource::history)->isSecure());
            QVERIFY(rig.saveEvents().isEmpty());
        }
    }

    // The store finds the combination taken by a snippet the registry had not loaded: the conflict
    // sentence, "started" and nothing after it.
    void storeConflict()
    {
        // The conflict is found at the second of two places. The model's check passes because its
        // registry doesn't know "Hidden", so the save is announced and reaches the store, which
        // refuses it. The user sees the same kind of sentence as from the first check.
        EditorSaveRig rig(m_pools);
        const SnippetRecord hidden = rig.saveSnippet(QStringLiteral("Hidden"), false, editorSaveShortcutV);
        // Must come before load(), or the library would already have read the snippet and the
        // model's own check would catch the conflict.
        rig.hiddenFromLibrary.insert(hidden.id());
        rig.load();
        rig.model.perform(ClipboardEditorAction::newSnippet());
        rig.type(QStringLiteral("fresh"));
        rig.model.draft()->setShortcut(
            HotKeyCombination::make(editorSaveShortcutV.keyCode, editorSaveShortcutV.modifiers));
        const std::int64_t revision = rig.snippetRevision();
        QVERIFY(!rig.save());
        QCOMPARE(rig.model.operationError(),
                 std::optional(QStringLiteral("This shortcut is assigned to “Hidden”. Choose another combination.")));
        QCOMPARE(rig.saveEvents(), QStringList{started});
        // The refused write must leave nothing behind, not even a snippet without its shortcut;
        // the draft stays new and can be saved once another combination is chosen.
        QCOMPARE(rig.snippetRevision(), revision);
        QVERIFY(rig.model.draft()->isNewSnippet());
        QCOMPARE(rig.model.commitPhase(), Commit::idle);
    }

private:
    // Gives an empty string when the model has no draft, so a lost draft fails the name comparison
    // instead of crashing the test.
    static QString draftName(const Model &model) { return model.draft() ? model.draft()->name() : QString(); }
};

QTEST_MAIN(TestEditorSave)
#include "tst_editorsave.moc"
