// The editor's commits that change stored items besides saving: deleting confirmed rows and
// reordering snippets, each entered through the one commit gate.
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/tasks/RunBlocking.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"

#include <QPointer>

namespace lumetra {

// Returns true only after it has taken the commit phase, so a caller that gets true must set the
// phase back to idle on each path where the model still exists. On false nothing has changed, and
// the caller can leave at once.
bool ClipboardEditorModel::beginCommit(CommitPhase phase, const CancellationToken &token)
{
    if (token.isCancelled() || m_commitPhase != CommitPhase::idle || m_selectionPhase == SelectionPhase::authenticating)
        return false;
    setCommitPhase(phase);
    // A running load of the selection is abandoned; the list shows the draft's row again.
    cancelSelection(true);
    return true;
}

// The action is a by-value parameter, so its rows and offsets can be moved out; the token travels
// along to the chosen commit. Whatever is neither a deletion nor a move is a save.
QCoro::Task<bool> ClipboardEditorModel::commit(ClipboardEditorCommitAction action, CancellationToken token)
{
    if (auto *remove = std::get_if<ClipboardEditorCommitAction::ConfirmDelete>(&action.value))
        co_return co_await confirmDelete(std::move(remove->rows), std::move(token));
    if (auto *move = std::get_if<ClipboardEditorCommitAction::MoveSnippets>(&action.value))
        co_return co_await moveSnippets(std::move(move->offsets), move->destination, std::move(token));
    co_return co_await save(std::move(token));
}

QCoro::Task<bool> ClipboardEditorModel::moveSnippets(std::set<qsizetype> offsets, qsizetype destination,
                                                     CancellationToken token)
{
    // The model can be destroyed during a co_await, so each resumption checks this pointer before
    // touching a member.
    const QPointer<ClipboardEditorModel> self(this);
    if (!canReorder())
        co_return false;
    const QList<ClipboardEditorListItem> rows = visibleItems();
    const qsizetype count = rows.size();
    // The set is ordered, so checking its first and last offsets bounds them all. A destination
    // equal to the row count means past the last row.
    if (offsets.empty() || *offsets.begin() < 0 || *offsets.rbegin() >= count || destination < 0 || destination > count)
        co_return false;
    // In ascending offsets, which is the stored order: the list shows every snippet here.
    QList<QUuid> moved;
    for (const qsizetype offset : offsets) {
        if (const std::optional<ClipboardListItem> &item = rows.at(offset).clipboardItem)
            moved.append(item->id());
    }
    // A never-saved new snippet cannot move.
    if (moved.isEmpty() || moved.size() < qsizetype(offsets.size()))
        co_return false;
    // The anchor is the first stored row at or after the destination that is not itself moving.
    // With rows A B C D, offsets {0, 2} and destination 2, C is skipped and D becomes the anchor.
    // With destination 4 the loop never runs and the anchor stays empty.
    std::optional<QUuid> anchor;
    for (qsizetype offset = destination; offset < count; ++offset) {
        const std::optional<ClipboardListItem> &item = rows.at(offset).clipboardItem;
        if (offsets.contains(offset) || !item)
            continue;
        anchor = item->id();
        break;
    }
    // Entered only after the checks above, so a drag that cannot be carried out does not abandon a
    // running selection load.
    if (!beginCommit(CommitPhase::saving, token))
        co_return false;

    std::exception_ptr failure;
    try {
        const std::shared_ptr<ClipboardHistory> history = m_history;
        // The closure owns the history pointer, the ids and the anchor, so the move can finish
        // even if the model is gone.
        const auto move = [history, moved, anchor] { history->moveSnippets(moved, anchor); };
        // Once sent, the move runs to its end: its outcome decides what the editor shows.
        co_await runBlocking(m_pools.data, CancellationToken(), move);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // A cancellation ends the commit without an error message; either way the phase returns to
    // idle, or later commits would be refused.
    if (failure) {
        if (!isCancellation(failure))
            setOperationError(strings::text("Snippets couldn’t be reordered. Try again."));
        setCommitPhase(CommitPhase::idle);
        co_return false;
    }

    // The phase stays at saving during the reload, which keeps other commits out until list and
    // draft match the new order.
    co_await reloadItems(true, token);
    if (!self)
        co_return false;
    if (m_selectedIDs.size() == 1) {
        const QUuid selected = *m_selectedIDs.cbegin();
        for (const SnippetRecord &snippet : storedSnippets()) {
            if (snippet.id() == selected) {
                co_await openDraft(ClipboardEditorDestination::snippetOf(selected, std::nullopt), token);
                break;
            }
        }
        if (!self)
            co_return false;
    }
    setCommitPhase(CommitPhase::idle);
    co_return true;
}

QCoro::Task<bool> ClipboardEditorModel::confirmDelete(QList<ClipboardEditorListItem> rows, CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    if (m_commitPhase != CommitPhase::idle || rows.isEmpty())
        co_return false;
    QSet<QUuid> deleted;
    // Storage is addressed by the stored items' own ids, split by kind, while `deleted` holds row
    // ids for comparing with the draft and the selection.
    QSet<QUuid> historyIDs;
    QSet<QUuid> snippetIDs;
    for (const ClipboardEditorListItem &row : std::as_const(rows)) {
        // Recorded before the skip below, so deleting an unsaved snippet's row still drops its
        // draft.
        deleted.insert(row.id);
        // The unsaved new snippet's row has no stored item to delete.
        if (!row.clipboardItem)
            continue;
        if (row.clipboardItem->isSnippet())
            snippetIDs.insert(row.clipboardItem->id());
        else
            historyIDs.insert(row.clipboardItem->record().id);
    }
    // A refusal leaves the confirmation pending.
    if (!beginCommit(CommitPhase::deleting, token))
        co_return false;
    setPendingDeletion({});

    std::exception_ptr failure;
    try {
        co_await m_itemActions->deleteItems(historyIDs, snippetIDs, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        // The draft, the selection and the list stay as they were.
        if (!isCancellation(failure))
            setOperationError(strings::text("The selected items couldn’t be deleted. Try again."));
        setCommitPhase(CommitPhase::idle);
        co_return false;
    }

    if (m_draft && deleted.contains(m_draft->id()))
        setDraft(nullptr);
    setSelectedIDs(m_selectedIDs - deleted);
    co_await reloadItems(true, token);
    if (!self)
        co_return false;
    // A draft that survived the deletion keeps its place. Otherwise what remains selected is
    // opened: {A, B} without A gives {B}. If nothing remains, the first visible row is taken, and
    // an empty list leaves the selection empty.
    if (!m_draft) {
        QSet<QUuid> selection = m_selectedIDs;
        if (selection.isEmpty()) {
            const QList<ClipboardEditorListItem> visible = visibleItems();
            if (!visible.isEmpty())
                selection.insert(visible.first().id);
        }
        apply(ClipboardEditorDestination::selectionOf(selection));
    }
    setCommitPhase(CommitPhase::idle);
    co_return true;
}

} // namespace lumetra
