// Opening stored content into drafts: the loaders, every destination that names content, the
// names of duplicates, locked and unlocked secure content with the placeholder shown during the
// prompt, failures and cancellations; over a store whose unlocks are scripted, and over the
// application's own unlock and prompt.
#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/CoroutineGate.h"
#include "support/EditorMetaTypes.h"
#include "support/EntryFixtures.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/RichTextFixtures.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace lumetra;
using Model = ClipboardEditorModel;
using Probe = ClipboardEditorModelProbe;
using Draft = ClipboardEditorDraft;
using Destination = ClipboardEditorDestination;
using test::offGuiThread;

namespace {

// The curly apostrophe is part of the expected value: the failure rows compare the model's error
// with this text character by character, so a straight one would not match.
const QString generic = QStringLiteral("This content couldn’t be opened. It may no longer be available.");

// An editor over a store whose unlocks are scripted: each unlock counts as one prompt, notes the
// selection phase at that moment, may wait at a gate and may fail; details of unlocked items are
// loaded from the store as the application loads them.
class EditorOpeningRig {
    // Declared ahead of m_defaults, whose settings path is built inside this folder. Members are
    // destroyed in reverse order, so the folder is removed after the settings object that uses it
    // is gone.
    QTemporaryDir m_folder;
    // Has to come before m_temporary, whose prompt callback captures this rig and increments the
    // counter. It is separate from prompts, which counts the scripted unlocks.
    std::atomic<int> m_ownPrompts{0};
    test::TemporaryHistory m_temporary;
    UserDefaults m_defaults;
    AppTelemetry m_telemetry;

public:
    // The members build on one another in declaration order: the history, then the items around
    // it, then the model, which takes the handler, library and session from those items. The bound
    // unlock reads model, which is constructed after handlerItems, so no unlock may start before
    // the constructor body is reached.
    explicit EditorOpeningRig(WorkerPools &pools)
        : m_temporary(ClipboardStorage::inMemory, [this](std::stop_token) { ++m_ownPrompts; }),
          m_defaults(m_folder.filePath(QStringLiteral("settings.json"))),
          m_telemetry(m_defaults, std::make_shared<test::FakeTelemetryBackend>()),
          handlerItems(m_temporary.history(), SnippetLibrary::loadSnippetItems(m_temporary.history(), pools.data),
                       std::bind_front(&EditorOpeningRig::unlock, this),
                       ItemUnlockSession::loadAccessDetails(pools.data), pools, m_telemetry),
          model(handler, m_temporary.history(), handlerItems.library, handlerItems.session, pools, m_telemetry)
    {
        // Begins the editor presentation once, before a test can open anything, so that every
        // unlock happens within it. realStore does the same for its own session.
        handlerItems.session.beginPresentation(ItemUnlockSession::Presentation::editor);
    }

    // Goes up at the start of unlock, so attempts that later fail or are cancelled count too.
    int prompts = 0;
    // Overwritten by each unlock and empty until the first one, so it always describes the latest
    // prompt.
    std::optional<Model::SelectionPhase> phaseAtPrompt;
    // Borrowed, not owned: a test points it at a gate on its own stack and has to open that gate
    // before waiting for the draft to finish. Left null, an unlock runs through without waiting.
    test::CoroutineGate *gate = nullptr;
    // Rethrown after the gate and before the token is looked at, so a scripted failure wins over a
    // cancellation.
    std::exception_ptr unlockFailure;
    test::ItemActions handlerItems;
    // Refers into handlerItems, so it must stay declared after it and before model, whose
    // constructor receives it.
    ItemActionHandler &handler = handlerItems.handler;
    Model model;

    const std::shared_ptr<ClipboardHistory> &history() const { return m_temporary.history(); }

    // Saves on a thread other than the GUI thread and waits for the result, which is why the
    // lambda can capture by reference. Only the record is handed back; a test that needs the
    // content loads it through shown.
    ClipboardRecord saveEntry(const QList<ClipboardItem> &items, bool secure)
    {
        const ClipboardEntry saved =
            offGuiThread([&] { return history()->store()->history().saveHistoryEntry(test::newEntry(items, secure)); });
        return saved.record;
    }
    ClipboardRecord saveText(const QString &text, bool secure = false)
    {
        return saveEntry({ClipboardItem::fromText(text)}, secure);
    }
    // An empty shortcut is still passed as an explicit set, which stores the snippet without one.
    // The snippet library is a separate list, so tests call reloadLibrary after saving when the
    // model has to find the snippet there.
    SnippetRecord saveSnippet(const QString &name, const QString &text, bool secure = false,
                              std::optional<SnippetShortcut> shortcut = std::nullopt)
    {
        return offGuiThread([&] {
            return history()->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(text)}, std::nullopt, secure,
                                          SnippetShortcutUpdate::set(shortcut));
        });
    }
    void reloadLibrary() { test::await(handlerItems.library.reload({})); }
    // Dereferences the result without a check, so the id has to exist in the given source.
    ClipboardEntryDetails shown(const QUuid &id, ClipboardDataSource source)
    {
        return *offGuiThread([&] { return history()->details(id, source); });
    }
    // Returns once the whole open has ended, prompt included. A test that wants to look at the
    // model during the prompt uses openThenMark instead, because this call would wait at a closed
    // gate.
    void open(const Destination &destination, CancellationToken token = {})
    {
        test::await(Probe::openDraft(model, destination, std::move(token)));
    }

private:
    // Stands in for the prompt. The count and phase are taken before the first suspension, so they
    // show what the model had set up before asking. After the gate come the scripted failure, then
    // cancellation, then access to the item. The arguments are taken by value because they have to
    // survive the suspension.
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest>, CancellationToken token)
    {
        ++prompts;
        phaseAtPrompt = model.selectionPhase();
        co_await test::passGate(gate);
        if (unlockFailure)
            std::rethrow_exception(unlockFailure);
        if (token.isCancelled())
            throw OperationCancelled();
        co_return ItemAccess(history()->store(), id, source);
    }
};

// Opens `target`, then notes that it is done.
QCoro::Task<> openThenMark(Model *model, Destination target, CancellationToken token, bool *done)
{
    // The flag is set when openDraft returns normally. An exception would leave it false and the
    // caller's wait would time out, so the failure tests also prove that openDraft handles its
    // errors itself. The caller keeps model and done alive until then.
    co_await Probe::openDraft(*model, std::move(target), std::move(token));
    *done = true;
}

// Locked and preserved drafts may have no text model, so they read as an empty string. That is why
// the locked and image rows expect "" as their text.
QString textOf(const Draft &draft)
{
    return draft.textModel() ? draft.contentText() : QString();
}

} // namespace

// The worker pools are shared by all the tests, while each test function, and each data row,
// builds its own store and model. Prompt counts and unlocks therefore start from zero in every
// row.
class TestEditorOpening : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // Calls the loaders directly, without openDraft around them. Errors therefore reach the test
    // as exceptions instead of becoming the model's error sentence.
    void loaders()
    {
        EditorOpeningRig rig(m_pools);
        // A missing entry.
        try {
            test::await(Probe::loadHistoryDetails(rig.model, QUuid::createUuid()));
            QFAIL("a missing entry loaded");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileNoSuchFile);
        }
        // Secure content raises the phase before the prompt.
        const SnippetRecord secure = rig.saveSnippet(QStringLiteral("Secret"), QStringLiteral("hidden"), true);
        // The snippet was written straight to the store; the reload makes the library list it
        // before the duplicate is loaded.
        rig.reloadLibrary();
        const ClipboardEntryDetails duplicate = test::await(Probe::loadDuplicateSource(rig.model, secure.id()));
        QCOMPARE(rig.phaseAtPrompt, std::optional(Model::SelectionPhase::authenticating));
        QCOMPARE(duplicate.items, QList{ClipboardItem::fromText("hidden")});
        // Unlocked now: no prompt, no phase change.
        Probe::setSelectionPhase(rig.model, Model::SelectionPhase::loading);
        // The phase was set to loading beforehand so that a needless switch to authenticating
        // would be visible. The count stays at 1 because the first load already unlocked this
        // snippet.
        test::await(Probe::loadDuplicateSource(rig.model, secure.id()));
        QCOMPARE(rig.prompts, 1);
        QCOMPARE(rig.model.selectionPhase(), Model::SelectionPhase::loading);

        // A second secure item needs its own unlock, so the count goes from 1 to 2. The phase
        // stood at loading before this call, and unlock overwrites phaseAtPrompt, so the value
        // checked below comes from this prompt and not from the snippet's.
        const ClipboardRecord entry = rig.saveText(QStringLiteral("secure text"), true);
        ClipboardEditorListItem row;
        row.id = entry.id;
        row.clipboardItem = ClipboardListItem::bare(entry);
        const ClipboardEntryDetails converted = test::await(Probe::loadConversionDetails(rig.model, row, true));
        QCOMPARE(rig.prompts, 2);
        QCOMPARE(rig.phaseAtPrompt, std::optional(Model::SelectionPhase::authenticating));
        QCOMPARE(converted.items, QList{ClipboardItem::fromText("secure text")});

        // A cancelled task leaves the phase alone.
        EditorOpeningRig cancelled(m_pools);
        // A fresh rig is needed because the first one has live unlocks and a phase other than
        // idle. The token is cancelled before the call, so the exception must come ahead of both
        // the phase change and the prompt.
        const SnippetRecord other = cancelled.saveSnippet(QStringLiteral("Other"), QStringLiteral("x"), true);
        CancellationSource source;
        source.cancel();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 test::await(Probe::loadDuplicateSource(cancelled.model, other.id(), source.token())));
        QCOMPARE(cancelled.model.selectionPhase(), Model::SelectionPhase::idle);
        QCOMPARE(cancelled.prompts, 0);
    }

    void destinations_data()
    {
        // The key that destinations() compares to build its target; a suffix such as "secure" or
        // "rich" picks the stored record. A new key needs its own branch there.
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("newSnippet");
        QTest::addColumn<std::optional<ClipboardEditorField>>("focus");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Draft::ContentState>("state");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("prompts");
        using F = ClipboardEditorField;
        using S = Draft::ContentState;
        const std::optional<F> none;
        QTest::newRow("history") << "history" << false << std::optional(F::content) << "Entry" << S::editable << false
                                 << "Plain words" << 0;
        // The title is trimmed but the content is not: "  Typed  " gives the name "Typed" and
        // keeps all its spaces as text.
        QTest::newRow("typed text, surrounding spaces")
            << "typed" << false << std::optional(F::content) << "Typed" << S::editable << false << "  Typed  " << 0;
        // A title of spaces and a line break has nothing left after trimming, so the name falls
        // back to "Untitled" while the text stays as typed.
        QTest::newRow("typed text, blank title")
            << "typed blank" << false << std::optional(F::content) << "Untitled" << S::editable << false << " \n " << 0;
        QTest::newRow("history record") << "historyRecord" << false << none << "Entry" << S::editable << false
                                        << "Plain words" << 0;
        // Opening a secure record from history stops at a locked draft with a neutral name:
        // neither the stored words nor a prompt appears.
        QTest::newRow("locked history record: no prompt")
            << "historyRecord secure" << false << none << "Secure Item" << S::locked << true << "" << 0;
        QTest::newRow("image") << "historyRecord image" << false << none << "Entry" << S::preserved << false << "" << 0;
        QTest::newRow("snippet") << "snippet" << false << std::optional(F::shortcut) << "Greeting" << S::editable
                                 << false << "Hello there" << 0;
        // Together with the next row this shows that the requested focus decides about the prompt.
        // Asking for the name leaves the same snippet locked with 0 prompts; asking for the
        // content unlocks it with 1.
        QTest::newRow("locked snippet, name focused")
            << "snippet secure" << false << std::optional(F::name) << "Secret" << S::locked << true << "" << 0;
        QTest::newRow("locked snippet, content asked for")
            << "snippet secure content" << false << std::optional(F::content) << "Secret" << S::editable << true
            << "hidden" << 1;
        QTest::newRow("from the clipboard") << "fromClipboard" << true << std::optional(F::name) << "Entry"
                                            << S::editable << false << "Plain words" << 0;
        QTest::newRow("history saved as snippet") << "saveHistoryAsSnippet" << true << std::optional(F::name) << "Entry"
                                                  << S::editable << false << "Plain words" << 0;
        QTest::newRow("duplicate") << "duplicateSnippet" << true << std::optional(F::name) << "Greeting copy"
                                   << S::editable << false << "Hello there" << 0;
        // The focus is on the name, yet this prompts once, because a copy needs the content itself
        // and cannot be made from a locked draft.
        QTest::newRow("duplicate of a secure snippet") << "duplicateSnippet secure" << true << std::optional(F::name)
                                                       << "Secret copy" << S::editable << true << "hidden" << 1;
        QTest::newRow("convert rich text") << "convertText rich" << false << std::optional(F::content) << "Entry"
                                           << S::editable << false << "Bold" << 0;
        // An image has no text to convert, so the content is preserved and the focus goes to the
        // name, where the rich text row puts it on the content.
        QTest::newRow("convert an image")
            << "convertText image" << false << std::optional(F::name) << "Entry" << S::preserved << false << "" << 0;
    }
    void destinations()
    {
        QFETCH(QString, destination);
        QFETCH(bool, newSnippet);
        QFETCH(std::optional<ClipboardEditorField>, focus);
        QFETCH(QString, name);
        QFETCH(Draft::ContentState, state);
        QFETCH(bool, secure);
        QFETCH(QString, text);
        QFETCH(int, prompts);
        // Every row stores the full set of records and snippets, so a destination has to pick the
        // right one among several similar items.
        EditorOpeningRig rig(m_pools);
        const ClipboardRecord plain = rig.saveText(QStringLiteral("Plain words"));
        const ClipboardRecord locked = rig.saveText(QStringLiteral("locked words"), true);
        const ClipboardRecord image = rig.saveEntry(
            {ClipboardItem({ClipboardRepresentation(QStringLiteral("public.png"), test::pngBytes())}, false)}, false);
        const ClipboardRecord rich = rig.saveEntry({test::richTextItem(QStringLiteral("Bold"))}, false);
        // Given to the greeting snippet alone. Opening that snippet must keep the shortcut and
        // duplicating it must drop it, so both checks have a real value to work on.
        const SnippetShortcut shortcut{9, 256, SnippetShortcut::Action::typeText};
        const SnippetRecord greeting =
            rig.saveSnippet(QStringLiteral("Greeting"), QStringLiteral("Hello there"), false, shortcut);
        const SnippetRecord hidden = rig.saveSnippet(QStringLiteral("Secret"), QStringLiteral("hidden"), true);
        rig.reloadLibrary();

        std::optional<QUuid> entryID;
        Destination target;
        if (destination == QLatin1String("history")) {
            target = Destination::history(rig.shown(plain.id, ClipboardDataSource::history));
        } else if (destination.startsWith(QLatin1String("typed"))) {
            // Typed text has no stored entry. The record's title is replaced by the raw, untrimmed
            // text, so the expected names show the draft's own trimming and fallback.
            ClipboardEntryDetails typed = rig.history()->typedTextDetails(text);
            ClipboardRecord record = typed.record();
            record.title = text;
            target = Destination::history(typed.replacing(ClipboardItemRecord::history(record), std::nullopt));
            // Set for the typed rows alone; the check on the fixed identifier further down is
            // skipped where this stays empty.
            entryID = ClipboardRecord::typedTextID();
        } else if (destination == QLatin1String("historyRecord")) {
            target = Destination::historyRecord(plain);
        } else if (destination == QLatin1String("historyRecord secure")) {
            target = Destination::historyRecord(locked);
        } else if (destination == QLatin1String("historyRecord image")) {
            target = Destination::historyRecord(image);
        } else if (destination == QLatin1String("snippet")) {
            target = Destination::snippetOf(greeting.id(), ClipboardEditorField::shortcut);
        } else if (destination == QLatin1String("snippet secure")) {
            target = Destination::snippetOf(hidden.id(), ClipboardEditorField::name);
        } else if (destination == QLatin1String("snippet secure content")) {
            target = Destination::snippetOf(hidden.id(), ClipboardEditorField::content);
        } else if (destination == QLatin1String("fromClipboard")) {
            target = Destination::fromClipboard(rig.shown(plain.id, ClipboardDataSource::history));
        } else if (destination == QLatin1String("saveHistoryAsSnippet")) {
            target = Destination::saveHistoryAsSnippet(plain);
        } else if (destination == QLatin1String("duplicateSnippet")) {
            target = Destination::duplicateSnippet(greeting.id());
        } else if (destination == QLatin1String("duplicateSnippet secure")) {
            target = Destination::duplicateSnippet(hidden.id());
        } else {
            // Reached by both convertText keys. A misspelt key would also end up here and be
            // treated as the image, so keep the strings in step with the data rows.
            const ClipboardRecord &record = destination.endsWith(QLatin1String("rich")) ? rich : image;
            ClipboardEditorListItem row;
            row.id = record.id;
            row.clipboardItem = ClipboardListItem::bare(record);
            target = Destination::convertText(row, true);
        }
        rig.open(target);

        const Draft *draft = rig.model.draft();
        QVERIFY(draft);
        QVERIFY(!rig.model.operationError());
        QCOMPARE(draft->isNewSnippet(), newSnippet);
        QCOMPARE(draft->requestedFocus(), focus);
        QCOMPARE(draft->name(), name);
        QCOMPARE(draft->contentState(), state);
        QCOMPARE(draft->requiresAuthentication(), secure);
        QCOMPARE(textOf(*draft), text);
        QCOMPARE(rig.prompts, prompts);
        QVERIFY(draft->entry());
        if (newSnippet) {
            // A new snippet never takes the seed's identifier or shortcut, and counts as changed.
            QVERIFY(draft->id() != draft->entry()->id());
            QCOMPARE(draft->effectiveShortcut(), std::nullopt);
            QVERIFY(draft->hasUnsavedChanges());
        } else if (entryID) {
            QCOMPARE(draft->id(), *entryID);
        }
        if (destination == QLatin1String("snippet"))
            QCOMPARE(draft->effectiveShortcut(), std::optional(shortcut));
        // While locked, a snippet still reports that it holds text, whereas the locked history
        // record below reports nothing about its content.
        if (destination == QLatin1String("snippet secure"))
            QCOMPARE(draft->lockedTyping(), std::optional(ClipboardTypingContent::text));
        if (destination == QLatin1String("historyRecord secure"))
            QCOMPARE(draft->lockedTyping(), std::nullopt);
        // Converting drops the formatting, so the first buffer is plain. That already differs from
        // what is stored, and the draft counts as changed before the user types.
        if (destination == QLatin1String("convertText rich")) {
            QVERIFY(!draft->textModel()->buffers().front()->isRichText());
            QVERIFY(draft->hasUnsavedChanges());
        }
        // The draft's row is selected in its own collection.
        QCOMPARE(rig.model.selectedIDs(), QSet{draft->id()});
        QCOMPARE(rig.model.source(),
                 draft->isHistoryItem() ? ClipboardDataSource::history : ClipboardDataSource::snippets);
    }

    void destinationsWithoutContent()
    {
        EditorOpeningRig rig(m_pools);
        // A draft is put in place first, so that leaving it alone can be told apart from having
        // had none.
        Probe::setDraft(rig.model, Draft::emptySnippet({}));
        const Draft *draft = rig.model.draft();
        // None of these four names stored content. openDraft must return without an error and
        // leave the very same draft object, which the pointer comparison checks. newSnippet
        // belongs here too: openDraft does not create the empty draft for it.
        for (const Destination &target :
             {Destination::collection(ClipboardDataSource::history), Destination::selectionOf({QUuid::createUuid()}),
              Destination::library(), Destination::newSnippet()}) {
            rig.open(target);
            QCOMPARE(rig.model.draft(), draft);
            QVERIFY(!rig.model.operationError());
        }
    }

    void duplicateNames_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << QStringList{"Notes"} << "Notes copy";
        // Both "copy" and "copy 2" are taken, so the count goes on to 3.
        QTest::newRow("copy and copy 2") << QStringList{"Notes", "Notes copy", "Notes copy 2"} << "Notes copy 3";
        // The first free name wins, not the highest number plus one: "Notes copy" is free although
        // "Notes copy 2" exists.
        QTest::newRow("only copy 2") << QStringList{"Notes", "Notes copy 2"} << "Notes copy";
        // Names are compared with case, so "notes copy" does not occupy "Notes copy".
        QTest::newRow("other case") << QStringList{"Notes", "notes copy"} << "Notes copy";
        // A title that itself looks like a numbered copy is treated as a plain name: the suffix is
        // appended and 99 is not raised to 100.
        QTest::newRow("copy 99") << QStringList{"copy 99"} << "copy 99 copy";
    }
    void duplicateNames()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, name);
        EditorOpeningRig rig(m_pools);
        for (const QString &title : stored)
            rig.saveSnippet(title, QStringLiteral("text"));
        rig.reloadLibrary();
        // The first title in each row is the one being duplicated; the others just occupy names.
        QCOMPARE(rig.model.duplicateName(stored.front()), name);
    }

    void lockedSnippetOpensOnItsContent_data()
    {
        QTest::addColumn<bool>("dirtyDraft");
        QTest::newRow("placeholder while the prompt is up") << false;
        QTest::newRow("the snippet's dirty draft stays") << true;
    }
    void lockedSnippetOpensOnItsContent()
    {
        QFETCH(bool, dirtyDraft);
        EditorOpeningRig rig(m_pools);
        const SnippetRecord hidden = rig.saveSnippet(QStringLiteral("Secret"), QStringLiteral("hidden"), true);
        rig.reloadLibrary();
        if (dirtyDraft) {
            // Asking for the name opens the snippet locked and without a prompt, so the count is
            // still 0 when the content is requested below. The rename then makes the draft dirty.
            rig.open(Destination::snippetOf(hidden.id(), ClipboardEditorField::name));
            rig.model.draft()->setName(QStringLiteral("Renamed"));
        }
        const Draft *before = rig.model.draft();
        test::CoroutineGate gate;
        // Set before the task starts, so the unlock stops at the closed gate and the checks below
        // see the model in the middle of the prompt.
        rig.gate = &gate;
        bool done = false;
        QCoro::Task<> task =
            openThenMark(&rig.model, Destination::snippetOf(hidden.id(), ClipboardEditorField::content), {}, &done);
        QTRY_COMPARE(rig.prompts, 1);
        QCOMPARE(rig.model.selectionPhase(), Model::SelectionPhase::authenticating);
        if (dirtyDraft) {
            // The dirty draft belongs to the snippet being unlocked, so it stays as the same
            // object with its new name; a placeholder would throw the edit away.
            QCOMPARE(rig.model.draft(), before);
            QCOMPARE(rig.model.draft()->name(), QStringLiteral("Renamed"));
        } else {
            // The placeholder: a stored snippet's draft takes the snippet's name.
            QVERIFY(rig.model.draft() && rig.model.draft() != before);
            QCOMPARE(rig.model.draft()->name(), QStringLiteral("Secret"));
            QCOMPARE(rig.model.draft()->contentState(), Draft::ContentState::locked);
            QCOMPARE(rig.model.selectedIDs(), QSet{hidden.id()});
            QCOMPARE(rig.model.source(), ClipboardDataSource::snippets);
        }
        // Lets the unlock finish. Both rows end with an editable draft, which is fetched from the
        // model again because the one seen during the prompt may have been replaced.
        gate.open();
        QTRY_VERIFY(done);
        QCOMPARE(rig.model.draft()->contentState(), Draft::ContentState::editable);
        QCOMPARE(rig.model.draft()->contentText(), QStringLiteral("hidden"));
        QCOMPARE(rig.model.draft()->requestedFocus(), std::optional(ClipboardEditorField::content));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        // An empty sentence stands for no error at all; the test turns it into an empty optional
        // before comparing.
        QTest::addColumn<QString>("sentence");
        QTest::newRow("in neither library nor store") << "unknown" << generic;
        QTest::newRow("deleted between list and open") << "deleted" << generic;
        QTest::newRow("unlock fails while authenticating: its own sentence")
            << "unlock fails" << fileErrorSentence(FileErrorCode::fileReadNoPermission);
        QTest::newRow("unlock cancelled: nothing shown") << "unlock cancelled" << QString();
        QTest::newRow("task cancelled while the prompt waits") << "task cancelled" << QString();
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, sentence);
        EditorOpeningRig rig(m_pools);
        // The three snippets have separate roles: one is open and edited before the attempt, one
        // is secure and gets unlocked, and one is deleted.
        const SnippetRecord shown = rig.saveSnippet(QStringLiteral("Shown"), QStringLiteral("kept"));
        const SnippetRecord hidden = rig.saveSnippet(QStringLiteral("Secret"), QStringLiteral("hidden"), true);
        const SnippetRecord doomed = rig.saveSnippet(QStringLiteral("Doomed"), QStringLiteral("soon gone"));
        rig.reloadLibrary();
        rig.open(Destination::snippetOf(shown.id(), std::nullopt));
        rig.model.draft()->setName(QStringLiteral("Edited"));
        const Draft *before = rig.model.draft();
        // Clears the selection while the draft stays, so that finding the row selected at the end
        // proves the failed open put it back.
        Probe::setSelectedIDs(rig.model, {});

        CancellationSource source;
        test::CoroutineGate gate;
        // The default for the three rows that reach the prompt; the first two branches replace it
        // with a target that fails before any unlock.
        Destination target = Destination::snippetOf(hidden.id(), ClipboardEditorField::content);
        if (failure == QLatin1String("unknown")) {
            target = Destination::snippetOf(QUuid::createUuid(), std::nullopt);
        } else if (failure == QLatin1String("deleted")) {
            // Deleted from the store with no library reload afterwards, so the library still lists
            // a snippet whose content is gone.
            offGuiThread([&] { rig.history()->deleteSnippet(doomed.id()); });
            target = Destination::snippetOf(doomed.id(), std::nullopt);
        } else if (failure == QLatin1String("unlock fails")) {
            rig.unlockFailure = std::make_exception_ptr(FileError(FileErrorCode::fileReadNoPermission));
        } else if (failure == QLatin1String("unlock cancelled")) {
            rig.unlockFailure = std::make_exception_ptr(OperationCancelled());
        } else {
            rig.gate = &gate;
        }
        bool done = false;
        QCoro::Task<> task = openThenMark(&rig.model, target, source.token(), &done);
        if (failure == QLatin1String("task cancelled")) {
            // The order matters: wait until the unlock is at the gate, cancel, then open. unlock
            // checks the token after the gate, so opening first could let it hand out access
            // before the cancellation arrives.
            QTRY_COMPARE(rig.prompts, 1);
            source.cancel();
            gate.open();
        }
        QTRY_VERIFY(done);
        QCOMPARE(rig.model.operationError(), sentence.isEmpty() ? std::nullopt : std::optional(sentence));
        // The prefix covers both unlock rows; "unknown" does not match it. In these cases the
        // placeholder has already replaced the edited draft, which belonged to another snippet,
        // unlike the dirty draft of the same snippet in lockedSnippetOpensOnItsContent.
        const bool placeholder =
            failure.startsWith(QLatin1String("unlock")) || failure == QLatin1String("task cancelled");
        if (placeholder) {
            // The placeholder stays until something else replaces it.
            QCOMPARE(rig.model.draft()->id(), hidden.id());
            QCOMPARE(rig.model.draft()->contentState(), Draft::ContentState::locked);
        } else {
            // The draft shown before stays, its row selected again.
            QCOMPARE(rig.model.draft(), before);
            QCOMPARE(rig.model.draft()->name(), QStringLiteral("Edited"));
            QCOMPARE(rig.model.selectedIDs(), QSet{shown.id()});
        }
        // Nothing was written.
        QCOMPARE(offGuiThread([&] { return rig.history()->snippetRecords(QString()).size(); }),
                 failure == QLatin1String("deleted") ? 2 : 3);
    }

    // The application's unlock through the history's own prompt.
    void realStore()
    {
        // Declared before the history whose prompt callback refers to it, so it outlives that
        // history.
        std::atomic<int> prompts{0};
        // Uses storage on disk and the prompt that belongs to the history, so no part of the
        // unlock is scripted here.
        test::TemporaryHistory temporary(ClipboardStorage::disk, [&](std::stop_token) { ++prompts; });
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        test::ItemActions handlerItems(temporary.history(), m_pools, telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        handlerItems.session.beginPresentation(ItemUnlockSession::Presentation::editor);
        Model model(handler, temporary.history(), handlerItems.library, handlerItems.session, m_pools, telemetry);
        const SnippetRecord secret = offGuiThread([&] {
            return temporary.history()->saveSnippet(
                std::nullopt, QStringLiteral("Secret"), {ClipboardItem::fromText(QStringLiteral("stored secret"))},
                std::nullopt, true, SnippetShortcutUpdate::set(SnippetShortcut{9, 256}));
        });
        // Saving a secure snippet may itself ask for authentication; resetting the count here
        // leaves just the prompts caused by opening.
        prompts = 0;
        test::await(handlerItems.library.reload({}));

        const Destination content = Destination::snippetOf(secret.id(), ClipboardEditorField::content);
        test::await(Probe::openDraft(model, content));
        QCOMPARE(prompts.load(), 1);
        QCOMPARE(model.draft()->contentText(), QStringLiteral("stored secret"));
        // openDraft leaves the phase raised when it returns, so the test resets it by hand before
        // the next open.
        QCOMPARE(model.selectionPhase(), Model::SelectionPhase::authenticating);
        Probe::setSelectionPhase(model, Model::SelectionPhase::idle);
        // The unlock is reused.
        test::await(Probe::openDraft(model, content));
        QCOMPARE(prompts.load(), 1);
        QCOMPARE(model.draft()->contentText(), QStringLiteral("stored secret"));

        // The duplicate needs the secure content too but reuses the unlock from the first open, so
        // the count stays at 1.
        test::await(Probe::openDraft(model, Destination::duplicateSnippet(secret.id())));
        QCOMPARE(prompts.load(), 1);
        const Draft *duplicate = model.draft();
        QVERIFY(duplicate->isNewSnippet() && duplicate->requiresAuthentication());
        QVERIFY(duplicate->id() != secret.id());
        // The stored snippet does have a shortcut, so its absence here shows that the copy dropped
        // it.
        QCOMPARE(duplicate->effectiveShortcut(), std::nullopt);
        QCOMPARE(duplicate->name(), QStringLiteral("Secret copy"));
        QCOMPARE(duplicate->contentText(), QStringLiteral("stored secret"));
    }
};

// The test class is declared in this source file, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(TestEditorOpening)
#include "tst_editoropening.moc"
