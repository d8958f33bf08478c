// The editor's Save: the commit frame every save passes through, the update of a stored history
// item, and the snippet save with its checks and its smallest write.
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/RunBlocking.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QPointer>

namespace lumetra {

namespace {

// Whether the save changes the draft's secure flag: against the stored flag, or, for a new
// snippet, whether it is on.
bool saveChangesProtection(const ClipboardEditorDraft &draft)
{
    // Without a stored entry there is no earlier flag to compare with, so a new snippet counts as
    // changed exactly when its flag is on.
    if (draft.isNewSnippet() || !draft.entry())
        return draft.requiresAuthentication();
    return draft.requiresAuthentication() != draft.entry()->isSecure();
}

TelemetryEvent snippetSaveOutcomeEvent(TelemetryEvent::Outcome outcome)
{
    return TelemetryEvent::operation(TelemetryEvent::Operation::snippetSave, outcome);
}

} // namespace

// Runs one save from start to end and returns true once the changes are stored. The model can be
// destroyed during any wait, so `self` is tested after each one before a member is touched. Every
// path on which the model survives after beginCommit() succeeded ends by setting the phase back to
// idle; a new early return has to do the same, or the commit phase stays set.
QCoro::Task<bool> ClipboardEditorModel::save(CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    if (isBusy() || !m_draft || !canSave())
        co_return false;
    // Shared ownership keeps this draft alive to the end, even if the model opens another one in
    // m_draft during a wait.
    const std::shared_ptr<ClipboardEditorDraft> draft = m_draft;
    const bool historyItem = draft->isHistoryItem();
    // The phase also matters on failure: an error while protecting is shown with its own sentence
    // further down.
    if (!beginCommit(saveChangesProtection(*draft) ? CommitPhase::protecting : CommitPhase::saving, token))
        co_return false;
    setOperationError(std::nullopt);

    std::exception_ptr failure;
    try {
        // History items take their own path, without the shortcut checks and without the telemetry
        // events of a snippet save.
        if (historyItem) {
            co_await saveHistoryItem(draft, token);
            if (!self)
                co_return false;
            setCommitPhase(CommitPhase::idle);
            qCDebug(appLog(), "Editor changes saved");
            co_return true;
        }
        const bool valid = co_await validateSnippetSave(draft, token);
        if (!self)
            co_return false;
        // The checks have already set the sentence to show, so just the phase is left to reset.
        if (!valid) {
            setCommitPhase(CommitPhase::idle);
            co_return false;
        }
        // Recorded after the checks, so a save refused for its shortcut does not count as started.
        m_telemetry.record(snippetSaveOutcomeEvent(TelemetryEvent::Outcome::started));
        const SnippetRecord record = co_await saveSnippet(draft, token);
        if (!self)
            co_return false;
        // The snippet is stored at this point, so the success is recorded before the list and the
        // draft are loaded again.
        recordSnippetSaved(record, *draft);
        // The query is emptied before the reload, so that the list is not read with a search the
        // saved snippet may not match.
        setQuery(QString());
        co_await reloadItems(true, token);
        if (!self)
            co_return false;
        // A failed reopening shows its own sentence; the snippet is stored all the same.
        co_await openDraft(ClipboardEditorDestination::snippetOf(record.id(), std::nullopt), token);
        if (!self)
            co_return false;
        setCommitPhase(CommitPhase::idle);
        qCDebug(appLog(), "Editor changes saved");
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // A cancelled save shows no error and records no failure; it just returns to idle.
    if (!isCancellation(failure)) {
        bool conflict = false;
        try {
            // An exception_ptr reveals its type only by being rethrown. The second handler
            // swallows every other type, which leaves `conflict` false.
            std::rethrow_exception(failure);
        } catch (const SnippetSaveError &) {
            conflict = true;
        } catch (...) {
        }
        // The order decides the wording: conflicts and errors raised while authenticating or
        // protecting keep their own sentence, so a full disk during a change of protection does
        // not reach the disk-full text below.
        if (conflict || m_selectionPhase == SelectionPhase::authenticating || m_commitPhase == CommitPhase::protecting)
            setOperationError(errorSentence(failure));
        else if (isOutOfSpace(failure))
            setOperationError(strings::text(
                "Your changes couldn’t be saved because the disk is full. Your draft is still here. Free up some "
                "space and try again."));
        else
            setOperationError(strings::text("Your changes couldn’t be saved. Your draft is still here. Try again."));
        // A conflict is not counted as a failed save, and history items have no such event.
        if (!conflict && !historyItem)
            m_telemetry.record(snippetSaveOutcomeEvent(TelemetryEvent::Outcome::failed));
    }
    // The draft stays with every edit.
    setCommitPhase(CommitPhase::idle);
    co_return false;
}

// Writes in one of two ways: edited text is stored together with the secure flag in one update,
// while a draft without text changes goes through setProtection() alone. Afterwards the entry is
// read again, the draft reopened from it and the list reloaded. Errors are thrown to save(), which
// words them.
QCoro::Task<> ClipboardEditorModel::saveHistoryItem(std::shared_ptr<ClipboardEditorDraft> draft,
                                                    CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    if (draft->isNewSnippet() || !draft->entry())
        throw FileError(FileErrorCode::fileNoSuchFile);
    // Local copies for the worker lambdas, which then do not reach into the model from another
    // thread.
    const ClipboardRecord stored = draft->entry()->record();
    const std::shared_ptr<ClipboardHistory> history = m_history;
    ItemUnlockSession *session = m_unlockSession;
    ClipboardRecord record;
    if (draft->contentState() == ClipboardEditorDraft::ContentState::editable && draft->hasTextChanges()) {
        const QList<ClipboardItem> items = co_await draft->contentItems(m_pools.data, token);
        ensureAlive(self);
        // Asked for after the wait for the content, so the write uses the access as it stands now.
        const std::optional<ItemAccess> access = session->unlockedAccess(stored.id, ClipboardDataSource::history);
        const bool secure = draft->requiresAuthentication();
        const std::stop_token stop = token.stopToken();
        const auto update = [history, stored, items, secure, access, stop] {
            return history->updateHistoryEntry(stored, items, secure, access, stop);
        };
        // The wait gets a fresh token, and the caller's cancellation reaches the update only
        // through `stop`. The coroutine therefore waits for what the update itself returns or
        // throws.
        record = co_await runBlocking(m_pools.waits, CancellationToken(), update);
        ensureAlive(self);
        // Locked just when the flag was switched; a plain text edit does not lock the item here.
        // From here on the id comes from the returned record.
        if (secure != stored.isSecure)
            session->lock(record.id, ClipboardDataSource::history);
    } else {
        const ClipboardItemRecord changed = co_await m_itemActions->setProtection(
            draft->requiresAuthentication(), stored.id, ClipboardDataSource::history, token);
        ensureAlive(self);
        record = changed.record();
    }
    co_await session->reloadDetails(record.id, ClipboardDataSource::history, token);
    ensureAlive(self);
    const auto read = [history, record] { return history->recordDetails(record, QString()); };
    const std::optional<ClipboardEntryDetails> details = co_await runBlocking(m_pools.data, token, read);
    ensureAlive(self);
    // No details means there is no entry to reopen; the throw makes save() report the failure
    // instead of opening an empty draft.
    if (!details)
        throw FileError(FileErrorCode::fileNoSuchFile);
    // Read just now: the draft opens from these details without reading the entry again.
    co_await openDraft(ClipboardEditorDestination::history(*details), token, std::nullopt, HistoryDetails::current);
    ensureAlive(self);
    co_await reloadItems(true, token);
}

// Checks a snippet's shortcut against a freshly read list before anything is written. A failed
// check sets the sentence to show and returns false; false without a sentence means that the model
// is gone.
QCoro::Task<bool> ClipboardEditorModel::validateSnippetSave(std::shared_ptr<ClipboardEditorDraft> draft,
                                                            CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const std::optional<QList<SnippetRecord>> withShortcuts = co_await m_shortcuts->reload(token);
    if (!self)
        co_return false;
    if (!withShortcuts) {
        setOperationError(strings::text("Snippet shortcuts couldn’t be loaded. Try again."));
        co_return false;
    }
    if (!draft->isNewSnippet()) {
        // A shortcut changed or removed elsewhere becomes the draft's, unless the user edited it.
        std::optional<SnippetShortcut> stored;
        // If the list does not have this snippet, `stored` stays empty, and that is how a shortcut
        // removed elsewhere reaches the draft.
        for (const SnippetRecord &snippet : *withShortcuts) {
            if (snippet.id() == draft->id()) {
                stored = snippet.shortcut;
                break;
            }
        }
        draft->adoptStoredShortcut(stored);
    }
    // Read after the adoption above, so a shortcut taken over from the store is checked as well.
    if (const std::optional<HotKeyCombination> &combination = draft->shortcut()) {
        // The snippet's own id is left out of the comparison, or keeping its shortcut would count
        // as a conflict with itself. A new snippet has no stored one to leave out.
        const std::optional<QUuid> excluded = draft->isNewSnippet() ? std::nullopt : std::optional(draft->id());
        const std::optional<QString> conflict = m_shortcuts->conflictMessage(
            combination->keyCode, combination->modifiers, excluded, std::nullopt, withShortcuts);
        if (conflict) {
            setOperationError(conflict);
            co_return false;
        }
        if (draft->shortcutAction() == SnippetShortcut::Action::typeText && !draft->canTypeContent()) {
            setOperationError(
                strings::text("This content can’t be typed. Choose Copy to Clipboard or remove the shortcut."));
            co_return false;
        }
    }
    co_return true;
}

// Chooses the smallest write that covers the changes: the whole content for a new snippet or
// edited text, a rename for a new name or shortcut, the protection alone, or nothing. The branches
// are ordered from the widest write to the narrowest, and each of the wider ones also carries the
// secure flag.
QCoro::Task<SnippetRecord> ClipboardEditorModel::saveSnippet(std::shared_ptr<ClipboardEditorDraft> draft,
                                                             CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const QString name = draft->name().trimmed();
    const SnippetShortcutUpdate shortcut = draft->shortcutUpdate()
                                               ? SnippetShortcutUpdate::set(*draft->shortcutUpdate())
                                               : SnippetShortcutUpdate::unchanged();
    const bool secure = draft->requiresAuthentication();
    WorkerPool &pool = m_pools.data;
    if (draft->isNewSnippet()) {
        const QList<ClipboardItem> items = co_await draft->contentItems(pool, token);
        ensureAlive(self);
        const std::optional<ClipboardEntryDetails> &seed = draft->entry();
        // A new snippet made from an existing entry keeps that entry's context; one started empty
        // gets a default context.
        const ClipboardContext context = seed ? seed->record().context : ClipboardContext();
        SnippetRecord record =
            co_await m_itemActions->saveSnippet(std::nullopt, name, items, context, secure, shortcut, seed, token);
        co_return record;
    }
    // A reference into the draft that is used after a wait. It stays valid because the coroutine
    // holds `draft` by value as a shared pointer.
    const ClipboardEntryDetails &stored = *draft->entry();
    if (draft->contentState() == ClipboardEditorDraft::ContentState::editable && draft->hasTextChanges()) {
        const QList<ClipboardItem> items = co_await draft->contentItems(pool, token);
        ensureAlive(self);
        SnippetRecord record = co_await m_itemActions->saveSnippet(draft->id(), name, items, stored.record().context,
                                                                   secure, shortcut, std::nullopt, token);
        co_return record;
    }
    // The name is compared trimmed: "Note " against a stored "Note" is no rename. This comes
    // before the protection test because renameSnippet() takes the flag too, so changing both
    // needs one call.
    if (name != stored.title() || draft->effectiveShortcut() != draft->originalShortcut()) {
        SnippetRecord record = co_await m_itemActions->renameSnippet(draft->id(), name, secure, shortcut, token);
        co_return record;
    }
    // Reached when the flag is the sole difference.
    if (secure != stored.isSecure()) {
        const ClipboardItemRecord changed =
            co_await m_itemActions->setProtection(secure, draft->id(), ClipboardDataSource::snippets, token);
        const std::optional<SnippetRecord> snippet = changed.snippetRecord();
        if (!snippet)
            throw FileError(FileErrorCode::fileNoSuchFile);
        co_return *snippet;
    }
    // Nothing changed but white space around the name: nothing is written.
    co_return *stored.snippetRecord();
}

void ClipboardEditorModel::recordSnippetSaved(const SnippetRecord &record, const ClipboardEditorDraft &draft)
{
    AppTelemetry &telemetry = m_telemetry;
    telemetry.record(snippetSaveOutcomeEvent(TelemetryEvent::Outcome::succeeded));
    // Counts a shortcut that was added or changed; one that was kept or removed does not count.
    if (record.shortcut && draft.effectiveShortcut() != draft.originalShortcut())
        telemetry.record(TelemetryEvent::featureUsed(TelemetryEvent::Feature::snippetShortcuts));
}

} // namespace lumetra
