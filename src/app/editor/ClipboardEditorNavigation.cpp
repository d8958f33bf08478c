// The editor's moves between collections, rows and destinations, the application's open, and the
// selection task that loads or unlocks the content of the selection.
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>
#include <QStringList>

namespace lumetra {

// ---- the model's tasks

QCoro::Task<> ClipboardEditorModel::selectionTaskBody(QPointer<ClipboardEditorModel> self, qint64 revision,
                                                      Operation operation, CancellationToken token)
{
    // A token cancelled before the body gets going skips the operation, but the revision check
    // below still runs, so a task that nobody replaced still returns the phase to idle.
    if (!token.isCancelled()) {
        try {
            co_await operation(token);
        } catch (...) {
            // Operations report their own failures; what is left is a cancellation.
        }
    }
    // A cancelled or superseded task leaves the phase to whoever replaced it.
    if (self && self->m_selectionRevision == revision) {
        // The weak pointer covers a model destroyed while the operation was suspended, the
        // revision a newer run. A task started at revision 5 that resumes once the counter stands
        // at 6 must not set idle over its successor's phase.
        self->setSelectionPhase(SelectionPhase::idle);
        self->m_selectionTask = {};
    }
}

// Works like selectionTaskBody but with its own counter and no phase, because an opening itself
// starts selection tasks through navigate. With one shared counter, that inner start would make
// the opening look superseded.
QCoro::Task<> ClipboardEditorModel::openTaskBody(QPointer<ClipboardEditorModel> self, qint64 revision,
                                                 Operation operation, CancellationToken token)
{
    if (!token.isCancelled()) {
        try {
            co_await operation(token);
        } catch (...) {
            // Opening reports its own failures; what is left is a cancellation.
        }
    }
    if (self && self->m_openingRevision == revision)
        self->m_openTask = {};
}

void ClipboardEditorModel::runSelectionTask(SelectionPhase phase, Operation operation)
{
    // No reselection here: the caller has already moved the selection to the row being loaded, and
    // going back to the draft's row would undo that.
    cancelSelection(false);
    // Read after cancelSelection, which has just raised the counter. An earlier value would never
    // match in selectionTaskBody, and the phase would stay busy after the operation ended.
    const qint64 revision = m_selectionRevision;
    // Set between the cancel, which ends at idle, and the start of the job, because operations
    // read the phase while they run, as resolveSecureContent does.
    setSelectionPhase(phase);
    m_selectionTask = startJob(m_lifetime.token(), &ClipboardEditorModel::selectionTaskBody, QPointer(this), revision,
                               std::move(operation));
}

// With reselect, an interrupted task also gives the selection back to the draft still on screen.
// If A is shown while B loads, the list has B selected, and cancelling selects A again. When idle,
// the selection is left alone.
void ClipboardEditorModel::cancelSelection(bool reselect)
{
    if (reselect && m_selectionPhase != SelectionPhase::idle)
        selectDraftRow();
    // The counter moves before the cancel, so a body that resumes because of it already finds a
    // foreign revision and keeps its hands off the phase and the task handle. That is also why
    // idle has to be set here.
    ++m_selectionRevision;
    m_selectionTask.cancel();
    m_selectionTask = {};
    setSelectionPhase(SelectionPhase::idle);
}

// Stops only the opening. A selection task that the opening has already started runs on, and
// callers that want it gone call cancelSelection as well.
void ClipboardEditorModel::cancelOpening()
{
    ++m_openingRevision;
    m_openTask.cancel();
    m_openTask = {};
}

void ClipboardEditorModel::open(Operation operation)
{
    cancelOpening();
    const qint64 revision = m_openingRevision;
    m_openTask = startJob(m_lifetime.token(), &ClipboardEditorModel::openTaskBody, QPointer(this), revision,
                          std::move(operation));
}

// The weak pointer and the token are tested again after each suspension, since the model can be
// destroyed or the opening replaced while the reload is pending.
QCoro::Task<> ClipboardEditorModel::openOperation(QPointer<ClipboardEditorModel> self,
                                                  ClipboardEditorDestination destination, CancellationToken token)
{
    if (!self)
        co_return;
    // The list and the snippets are current before the destination is looked up.
    co_await self->reloadItems(true, token);
    if (!self || token.isCancelled())
        co_return;
    if (self->openDestination(destination))
        Q_EMIT self->presentationRequested();
    // Nothing was awaited since the last test, but the handlers of the signal and the navigation
    // run in between and may cancel this opening or destroy the model.
    if (!self || token.isCancelled())
        co_return;
    // The items the application kept unlocked for the opening are the editor's now.
    self->m_unlockSession->endPresentation(ItemUnlockSession::Presentation::openingEditor);
}

QCoro::Task<> ClipboardEditorModel::openDraftOperation(QPointer<ClipboardEditorModel> self,
                                                       ClipboardEditorDestination destination, CancellationToken token)
{
    if (self)
        co_await self->openDraft(std::move(destination), std::move(token));
}

// ---- navigation

bool ClipboardEditorModel::navigate(const ClipboardEditorDestination &destination)
{
    // This is the one case that returns false. True means that the move was taken on, not that the
    // draft has changed: the content may still be loading, or a question about unsaved edits may
    // be waiting.
    if (m_commitPhase != CommitPhase::idle)
        return false;
    // A pending authentication is dropped even if the move then stops at the question below, and
    // the selection returns to the draft's row meanwhile.
    if (m_selectionPhase == SelectionPhase::authenticating)
        cancelSelection(true);
    if (m_draft && m_draft->hasUnsavedChanges()) {
        // The destination is only remembered here and apply is not called, so the edits stay in
        // place until the question is answered.
        setDiscardDestination(destination);
        return true;
    }
    apply(destination);
    return true;
}

// Moves at once, without asking about unsaved edits or looking at the commit phase; navigate does
// both before it calls this. Source and selection change synchronously, while stored content
// follows in a selection task. The cases that return early need no task of their own.
void ClipboardEditorModel::apply(const ClipboardEditorDestination &destination)
{
    using Kind = ClipboardEditorDestination::Kind;
    cancelSelection(true);
    setOperationError(std::nullopt);
    dropSecureDraft();

    switch (destination.kind) {
    case Kind::convertText:
        setSource(destination.row->isHistoryItem() ? ClipboardDataSource::history : ClipboardDataSource::snippets);
        setSelectedIDs({destination.row->id});
        break;
    case Kind::snippet:
        setSource(ClipboardDataSource::snippets);
        setSelectedIDs({destination.snippet});
        break;
    // These three end in a new snippet that has no row yet, so nothing is selected and the search
    // is cleared. openDraft selects the new draft once it is installed.
    case Kind::fromClipboard:
    case Kind::duplicateSnippet:
    case Kind::saveHistoryAsSnippet:
        setSource(ClipboardDataSource::snippets);
        setSelectedIDs({});
        setQuery(QString());
        break;
    case Kind::history:
        setSource(ClipboardDataSource::history);
        setSelectedIDs({destination.details->id()});
        break;
    case Kind::historyRecord:
        setSource(ClipboardDataSource::history);
        setSelectedIDs({destination.record->id});
        break;
    case Kind::collection: {
        setSource(destination.source);
        setSelectedIDs({});
        // Read after the source has changed, so that the first row comes from the new collection.
        // The nested apply then starts the load for that row, and an empty collection leaves
        // neither draft nor selection.
        const QList<ClipboardEditorListItem> rows = visibleItems();
        if (!rows.isEmpty()) {
            apply(destinationForRow(rows.first()));
        } else {
            setDraft(nullptr);
            setSelectedIDs({});
        }
        return;
    }
    case Kind::selection:
        applySelection(destination.selection);
        return;
    // When applied, this means the snippets with their first row opened. openDestination treats
    // the same kind differently and leaves the selection where it is.
    case Kind::library:
        apply(ClipboardEditorDestination::collection(ClipboardDataSource::snippets));
        return;
    // An empty draft has nothing to load, so it is installed on the spot and the loading task at
    // the end is skipped.
    case Kind::newSnippet: {
        setQuery(QString());
        clearFilters();
        QStringList names;
        for (const SnippetRecord &snippet : storedSnippets())
            names.append(snippet.title());
        setDraft(ClipboardEditorDraft::emptySnippet(names));
        selectDraftRow();
        return;
    }
    }
    // The previous draft (unless it was secure) stays on screen until the content replaces it.
    runSelectionTask(SelectionPhase::loading,
                     std::bind_front(&ClipboardEditorModel::openDraftOperation, QPointer(this), destination));
}

// The result says whether the window should be presented. A destination that the current draft
// already shows is handled by moving the focus, which avoids a reload and the question about
// unsaved edits.
bool ClipboardEditorModel::openDestination(const ClipboardEditorDestination &destination)
{
    using Kind = ClipboardEditorDestination::Kind;
    switch (destination.kind) {
    case Kind::library:
        // Only brought to the front: the reload's reconciliation has placed the selection.
        return true;
    case Kind::snippet:
        setQuery(QString());
        clearFilters();
        // The identifier alone is not enough: history drafts and new snippets are ruled out, so
        // only the draft of the stored snippet itself counts as already open.
        if (m_draft && !m_draft->isHistoryItem() && !m_draft->isNewSnippet() && m_draft->id() == destination.snippet) {
            // Locked content cannot take the focus, so asking for it starts the unlock, without a
            // conversion. unlockOperation requests the content focus when it is done.
            if (isDraftLocked() && destination.focus == ClipboardEditorField::content)
                unlock(nullptr, std::nullopt);
            else
                m_draft->requestFocus(destination.focus);
            return true;
        }
        return navigate(destination);
    case Kind::history:
        setQuery(QString());
        if (m_draft && m_draft->isHistoryItem() && m_draft->id() == destination.details->id()) {
            m_draft->requestFocus(ClipboardEditorField::content);
            return true;
        }
        return navigate(destination);
    default:
        // Refused only while a commit runs; asking about unsaved changes still shows the window.
        return navigate(destination);
    }
}

// A row without a clipboard item is opened as a snippet by its identifier, since a history
// destination needs a record. The snippet gets no focus, so choosing a protected row shows it
// locked instead of prompting for authentication.
ClipboardEditorDestination ClipboardEditorModel::destinationForRow(const ClipboardEditorListItem &row) const
{
    if (!row.clipboardItem || row.clipboardItem->isSnippet())
        return ClipboardEditorDestination::snippetOf(row.id, std::nullopt);
    return ClipboardEditorDestination::historyRecord(row.clipboardItem->record());
}

void ClipboardEditorModel::clearFilters()
{
    setShowsOnlySnippetsWithShortcuts(false);
    setShowsOnlyProtectedSnippets(false);
}

// Rows can be moved only while the whole snippet list is shown. With a filter showing 3 of 10
// snippets, a position among the 3 would not tell the place among the 10. Unsaved edits, a commit
// or a pending authentication also block it.
bool ClipboardEditorModel::canReorder() const
{
    return m_source == ClipboardDataSource::snippets && m_query.isEmpty() && !m_showsOnlySnippetsWithShortcuts &&
           !m_showsOnlyProtectedSnippets && m_commitPhase == CommitPhase::idle &&
           m_selectionPhase != SelectionPhase::authenticating && !(m_draft && m_draft->hasUnsavedChanges());
}

// ---- selection and the window

void ClipboardEditorModel::updateSelection(const QSet<QUuid> &ids)
{
    if (m_commitPhase != CommitPhase::idle)
        return;
    // Identifiers without a visible row are dropped: {A, B} with only A visible becomes {A}. The
    // comparison below uses this reduced set, so a report that changes nothing ends before it can
    // cancel an opening.
    QSet<QUuid> selection;
    for (const ClipboardEditorListItem &row : visibleItems()) {
        if (ids.contains(row.id))
            selection.insert(row.id);
    }
    if (selection == m_selectedIDs)
        return;
    // A choice in the list outranks an opening still on its way. The presentation has to be ended
    // here because a cancelled openOperation returns before it reaches its own call.
    cancelOpening();
    m_unlockSession->endPresentation(ItemUnlockSession::Presentation::openingEditor);
    setHasExplicitSelection(true);
    if (m_draft)
        m_draft->requestFocus(std::nullopt);
    // The commit phase was tested at the top, so navigate does not refuse for that reason. With
    // unsaved edits the new set only waits as the discard destination.
    navigate(ClipboardEditorDestination::selectionOf(selection));
}

void ClipboardEditorModel::selectCollection(ClipboardDataSource source)
{
    // Choosing the collection already shown does nothing; going on would replace the current draft
    // with the first row's.
    if (source == m_source)
        return;
    cancelOpening();
    m_unlockSession->endPresentation(ItemUnlockSession::Presentation::openingEditor);
    navigate(ClipboardEditorDestination::collection(source));
}

// The set is matched against the visible rows again, because it may have waited behind the
// question about unsaved edits while the list changed. Exactly one remaining row opens its
// content; none or several leave the editor without a draft.
void ClipboardEditorModel::applySelection(const QSet<QUuid> &ids)
{
    QSet<QUuid> selection;
    for (const ClipboardEditorListItem &row : visibleItems()) {
        if (ids.contains(row.id))
            selection.insert(row.id);
    }
    setSelectedIDs(selection);
    if (selection.size() == 1) {
        const QUuid id = *selection.cbegin();
        for (const ClipboardEditorListItem &row : listItems()) {
            if (row.id == id) {
                apply(destinationForRow(row));
                return;
            }
        }
    }
    setDraft(nullptr);
}

// Secure content must not stay on screen while the next item loads, so apply drops it before it
// starts any task. A draft that is not secure is kept, which avoids an empty editor in the
// meantime.
void ClipboardEditorModel::dropSecureDraft()
{
    if (m_draft && m_draft->secureEntryID())
        setDraft(nullptr);
}

void ClipboardEditorModel::windowWillClose()
{
    cancelOpening();
    // Reselecting brings the list back to the draft that is kept, in case a load had already moved
    // the selection to another row.
    cancelSelection(true);
    if (m_draft) {
        selectDraftRow();
        // Edits of content that is not secure stay for the next time the window opens.
        if (m_draft->secureEntryID() || (m_draft->isNewSnippet() && !m_draft->hasUnsavedChanges())) {
            // Two kinds of draft do not outlive the window: a secure one, even with edits, and a
            // new snippet without unsaved changes.
            setDraft(nullptr);
            setSelectedIDs({});
        }
    }
    setConfirmation(Confirmation::none());
}

void ClipboardEditorModel::discard()
{
    if (m_commitPhase != CommitPhase::idle || !m_draft)
        return;
    // Holds on to the draft, because setDraft releases the model's reference while its kind,
    // identifier and entry are still needed to choose what opens next.
    const std::shared_ptr<ClipboardEditorDraft> dropped = m_draft;
    setDraft(nullptr);
    // Applied directly: the stored item is reloaded without asking again.
    if (dropped->isNewSnippet()) {
        // A new snippet has no stored version to return to, so the first visible row takes its
        // place, or nothing if the list is empty.
        setSelectedIDs({});
        const QList<ClipboardEditorListItem> rows = visibleItems();
        if (!rows.isEmpty())
            apply(destinationForRow(rows.first()));
    } else if (dropped->isHistoryItem()) {
        apply(ClipboardEditorDestination::history(*dropped->entry()));
    } else {
        apply(ClipboardEditorDestination::snippetOf(dropped->id(), std::nullopt));
    }
}

// ---- row actions

void ClipboardEditorModel::performItemAction(ClipboardItemAction action, const ClipboardEditorListItem &row)
{
    if (m_commitPhase != CommitPhase::idle || !row.clipboardItem)
        return;
    switch (action) {
    case ClipboardItemAction::convertToPlainText:
    case ClipboardItemAction::revertToRichText: {
        const bool asPlainText = action == ClipboardItemAction::convertToPlainText;
        // True only when the draft on screen really is this row: same identifier and collection,
        // the sole selection, and no load about to replace it. If A is on screen while B loads,
        // converting A goes through navigate, and makeDraft does the conversion.
        const bool draftRow = m_draft && m_draft->id() == row.id && m_draft->isHistoryItem() == row.isHistoryItem() &&
                              m_selectedIDs == QSet<QUuid>{row.id} && m_selectionPhase != SelectionPhase::loading;
        if (!draftRow) {
            navigate(ClipboardEditorDestination::convertText(row, asPlainText));
        } else if (isDraftLocked()) {
            // unlock returns at once while an authentication is pending, so the running task is
            // cancelled first. The wanted conversion travels along and is applied after the
            // content has opened.
            cancelSelection(true);
            unlock(nullptr, asPlainText);
        } else if (m_draft->contentState() == ClipboardEditorDraft::ContentState::editable && m_draft->textModel()) {
            // Converts the open text in place, so edits survive and no question comes up. Content
            // that is neither locked nor editable is left as it is.
            m_draft->textModel()->convertText(asPlainText, nullptr);
        }
        return;
    }
    case ClipboardItemAction::saveAsSnippet:
        if (row.isHistoryItem())
            navigate(ClipboardEditorDestination::saveHistoryAsSnippet(row.clipboardItem->record()));
        return;
    case ClipboardItemAction::duplicateSnippet:
        duplicateSnippet(row.id);
        return;
    default:
        return;
    }
}

void ClipboardEditorModel::duplicateSnippet(const std::optional<QUuid> &id)
{
    QUuid source;
    if (id) {
        source = *id;
    } else {
        // Without an identifier the current draft is meant, and it must be a stored snippet; a new
        // one has nothing stored to copy.
        if (!m_draft || m_draft->isNewSnippet() || m_draft->isHistoryItem())
            return;
        source = m_draft->id();
    }
    // The source must be in the library's current snapshot. Before a snapshot exists, or once the
    // snippet is gone from it, the request ends without a message.
    const std::optional<QList<ClipboardListItem>> &snapshot = m_library->snapshot();
    if (!snapshot)
        return;
    for (const ClipboardListItem &row : *snapshot) {
        if (row.id() == source) {
            navigate(ClipboardEditorDestination::duplicateSnippet(source));
            return;
        }
    }
}

void ClipboardEditorModel::saveAsSnippet()
{
    // Uses the details the draft already holds, so nothing is read from the history again, unlike
    // the row action, which starts from a record.
    if (m_draft && m_draft->isHistoryItem())
        navigate(ClipboardEditorDestination::fromClipboard(*m_draft->entry()));
}

// ---- unlocking in place

void ClipboardEditorModel::unlock(std::shared_ptr<ItemAuthenticationRequest> authentication,
                                  std::optional<bool> conversion)
{
    // A second request during an authentication is ignored, which prevents two prompts for one
    // draft.
    if (m_selectionPhase == SelectionPhase::authenticating || m_commitPhase == CommitPhase::protecting || !m_draft)
        return;
    const std::optional<QUuid> secureID = m_draft->secureEntryID();
    if (!secureID)
        return;
    // The unlock lives while the editor is shown.
    m_unlockSession->beginPresentation(ItemUnlockSession::Presentation::editor);
    setOperationError(std::nullopt);
    // The task shares ownership of the draft, so it stays valid even if the model replaces it
    // while the user authenticates.
    runSelectionTask(SelectionPhase::authenticating,
                     std::bind_front(&ClipboardEditorModel::unlockOperation, QPointer(this), *secureID, m_draft,
                                     std::move(authentication), conversion));
}

QCoro::Task<> ClipboardEditorModel::unlockOperation(QPointer<ClipboardEditorModel> self, QUuid secureID,
                                                    std::shared_ptr<ClipboardEditorDraft> draft,
                                                    std::shared_ptr<ItemAuthenticationRequest> authentication,
                                                    std::optional<bool> conversion, CancellationToken token)
{
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        ItemActionHandler *itemActions = self->m_itemActions;
        // The load runs on a pool and may outlast the model, so it captures the shared history and
        // plain values, never the model.
        const std::shared_ptr<ClipboardHistory> history = self->m_history;
        const ClipboardDataSource source =
            draft->entryIsSnippet() ? ClipboardDataSource::snippets : ClipboardDataSource::history;
        const auto load = [history, secureID, source] { return history->details(secureID, source); };
        const std::optional<ClipboardEntryDetails> details = co_await runBlocking(self->m_pools.data, token, load);
        ensureAlive(self);
        if (!details)
            throw FileError(FileErrorCode::fileNoSuchFile);
        // The session prompts unless the entry is unlocked already, and keeps the unlock.
        co_await itemActions->authorize(*details, ClipboardItemAction::unlock, authentication, token);
        if (!self || token.isCancelled())
            co_return;
        // Locked content needs a new draft built from the unlocked entry. If the draft is editable
        // already, a reload would gain nothing and only the focus moves.
        if (draft->contentState() != ClipboardEditorDraft::ContentState::editable) {
            co_await self->reopenDraftContent(draft, ClipboardEditorField::content, token);
            if (!self || token.isCancelled())
                co_return;
        } else {
            draft->requestFocus(ClipboardEditorField::content);
            if (token.isCancelled())
                co_return;
        }
        // Taken from the model again, because reopening installs a new draft object and the one
        // passed in is the old, locked one.
        ClipboardEditorDraft *current = self->m_draft.get();
        if (conversion && current && current->contentState() == ClipboardEditorDraft::ContentState::editable &&
            current->textModel())
            current->textModel()->convertText(*conversion, nullptr);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is not an error to show; this includes the exception ensureAlive throws, which
    // is why the pointer is tested first.
    if (!self || token.isCancelled() || isCancellation(failure))
        co_return;
    self->setOperationError(errorSentence(failure));
}

QCoro::Task<> ClipboardEditorModel::reopenDraftContent(std::shared_ptr<ClipboardEditorDraft> draft,
                                                       std::optional<ClipboardEditorField> focus,
                                                       CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    std::optional<QUuid> keepID;
    ClipboardEditorDestination destination;
    if (draft->isNewSnippet() && draft->entry()) {
        // A new snippet is not stored: it opens again from its seed, under its own identifier.
        const ClipboardEntryDetails &seed = *draft->entry();
        destination = seed.snippetRecord() ? ClipboardEditorDestination::duplicateSnippet(seed.id())
                                           : ClipboardEditorDestination::fromClipboard(seed);
        // Passing the old identifier on makes the rebuilt draft match the test at the end, without
        // which its edits would not be carried over.
        keepID = draft->id();
    } else if (draft->isNewSnippet() || draft->entryIsSnippet()) {
        destination = ClipboardEditorDestination::snippetOf(draft->id(), focus);
    } else {
        destination = ClipboardEditorDestination::history(*draft->entry());
    }
    co_await openDraft(destination, token, keepID);
    if (!self || token.isCancelled())
        co_return;
    // openDraft reports failures itself and returns normally, so success is read from the model: a
    // different draft object with the same identifier. If the old draft is still there, there is
    // nothing to carry over.
    if (m_draft && m_draft != draft && m_draft->id() == draft->id())
        m_draft->carryOverEdits(*draft);
}

QCoro::Task<> ClipboardEditorModel::reopenOperation(QPointer<ClipboardEditorModel> self,
                                                    std::shared_ptr<ClipboardEditorDraft> draft,
                                                    CancellationToken token)
{
    if (self)
        co_await self->reopenDraftContent(std::move(draft), std::nullopt, std::move(token));
}

QCoro::Task<> ClipboardEditorModel::refreshUnlockedDraft(CancellationToken /*token*/)
{
    if (m_selectionPhase == SelectionPhase::authenticating || m_commitPhase == CommitPhase::protecting || !m_draft)
        co_return;
    const std::optional<QUuid> secureID = m_draft->secureEntryID();
    // Acts only on a draft that is still locked although the session already has its entry
    // unlocked, for example after an unlock outside this draft.
    if (!secureID || m_draft->contentState() != ClipboardEditorDraft::ContentState::locked ||
        !m_unlockSession->isUnlocked(*secureID, m_draft->entryIsSnippet() ? ClipboardDataSource::snippets
                                                                          : ClipboardDataSource::history))
        co_return;
    runSelectionTask(SelectionPhase::loading,
                     std::bind_front(&ClipboardEditorModel::reopenOperation, QPointer(this), m_draft));
    // Awaits a copy of the handle, because selectionTaskBody clears the member when it finishes
    // and a newer selection replaces it.
    const Job<void> task = m_selectionTask;
    try {
        co_await task;
    } catch (...) {
        // Cancelled by a newer selection: that one owns the draft now.
    }
}

} // namespace lumetra
