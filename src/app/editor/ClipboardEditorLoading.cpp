// The editor's list loading: the history rows for the search text, kept current while the window
// observes the store's changes, and the selection and the draft brought back in line with the rows
// after every load and every change of the snippets.
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/tasks/RevisionWait.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardChanges.h"

#include <QPointer>

namespace lumetra {

QCoro::Task<> ClipboardEditorModel::observeChanges(CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const QUuid observation = QUuid::createUuid();
    m_observationID = observation;
    // Subscribed before the first load, so that no revision published meanwhile goes unnoticed.
    const ClipboardChanges changes = m_history->changes();
    std::int64_t lastHistory = changes.revision.history;
    co_await reloadItems(!m_library->snapshot().has_value(), token);
    while (self && !token.isCancelled()) {
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!self || !revision || token.isCancelled())
            break;
        // A change of the snippets alone reloads no history rows: the library follows it and the
        // application model reconciles the editor then.
        if (revision->history == lastHistory)
            continue;
        co_await reloadItems(false, token);
        lastHistory = revision->history;
    }
    // A newer observation keeps its own identifier.
    if (self && m_observationID == observation)
        m_observationID.reset();
}

QCoro::Task<> ClipboardEditorModel::reloadItems(bool reloadingSnippets, CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const qint64 generation = ++m_loadGeneration;
    // A list that shows rows, or a draft, is never replaced by the loading state.
    setLoading(listItems().isEmpty() && !m_draft);
    const QString query = m_query;

    std::optional<QList<ClipboardListItem>> loaded;
    std::exception_ptr failure;
    try {
        SnippetLibrary *library = m_library;
        if (reloadingSnippets || !library->snapshot())
            co_await library->reload(token);
        if (!self)
            co_return;
        QList<ClipboardListItem> rows = co_await m_loadHistoryItems(query, token);
        loaded = std::move(rows);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const bool newest = m_loadGeneration == generation;
    if (failure) {
        // Cancelled or stale loads fail silently; the library has its own error for its failure.
        if (newest && !token.isCancelled() && !isCancellation(failure))
            setOperationError(strings::text("Items couldn’t be loaded. Try again."));
        if (newest)
            setLoading(false);
        co_return;
    }
    if (token.isCancelled() || m_query != query || !newest) {
        if (newest)
            setLoading(false);
        co_return;
    }
    // The history search adds the typed search text as an entry of its own; the editor lists
    // stored entries only.
    loaded->removeIf([](const ClipboardListItem &row) { return row.id() == ClipboardRecord::typedTextID(); });
    setHistoryItems(*loaded);
    reconcile();
    if (m_loadGeneration == generation)
        setLoading(false);
}

void ClipboardEditorModel::reconcile()
{
    const std::optional<QList<ClipboardListItem>> &snapshot = m_library->snapshot();
    const auto storedSnippet = [&](const QUuid &id) -> const ClipboardListItem * {
        if (!snapshot)
            return nullptr;
        for (const ClipboardListItem &row : *snapshot) {
            if (row.id() == id)
                return &row;
        }
        return nullptr;
    };

    // 1. A shortcut changed elsewhere reaches the open snippet, unless the user edited it here.
    if (m_draft && !m_draft->isNewSnippet() && !m_draft->isHistoryItem()) {
        if (const ClipboardListItem *row = storedSnippet(m_draft->id())) {
            if (const std::optional<SnippetRecord> snippet = row->itemRecord.snippetRecord())
                m_draft->adoptStoredShortcut(snippet->shortcut);
        }
    }

    // 2. A multiple selection keeps its visible rows only.
    if (m_selectedIDs.size() > 1) {
        QSet<QUuid> kept;
        for (const ClipboardEditorListItem &row : visibleItems()) {
            if (m_selectedIDs.contains(row.id))
                kept.insert(row.id);
        }
        if (kept != m_selectedIDs)
            apply(ClipboardEditorDestination::selectionOf(kept));
    }

    // 3. The single selected snippet opens again when its draft was dropped (saved, closed).
    const bool settled = !m_draft && m_selectionPhase != SelectionPhase::loading && m_commitPhase == CommitPhase::idle;
    if (settled && m_source == ClipboardDataSource::snippets && m_selectedIDs.size() == 1) {
        const QUuid id = *m_selectedIDs.cbegin();
        if (storedSnippet(id))
            apply(ClipboardEditorDestination::snippetOf(id, std::nullopt));
    }

    // 4. The first row, until the user has chosen a selection once.
    if (!m_draft && m_selectedIDs.isEmpty() && m_selectionPhase != SelectionPhase::loading &&
        m_commitPhase == CommitPhase::idle && !m_hasExplicitSelection) {
        const QList<ClipboardEditorListItem> rows = visibleItems();
        if (!rows.isEmpty())
            apply(destinationForRow(rows.first()));
    }
}

bool ClipboardEditorModel::hasVisibleSelection() const
{
    if (m_selectedIDs.isEmpty())
        return false;
    for (const ClipboardEditorListItem &row : visibleItems()) {
        if (m_selectedIDs.contains(row.id))
            return true;
    }
    return false;
}

void ClipboardEditorModel::requestDelete(const QSet<QUuid> &ids)
{
    if (isBusy())
        return;
    // Rows the filters hide are never deleted unseen.
    QList<ClipboardEditorListItem> rows = visibleItems();
    rows.removeIf([&](const ClipboardEditorListItem &row) { return !ids.contains(row.id); });
    setPendingDeletion(rows);
}

} // namespace lumetra
