/*
 * Reads a row's full details on the data pool, then has the action handler authorize the
 * conversion in the requested direction and returns the details that come back from it.
 */
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

QCoro::Task<ClipboardEntryDetails>
ClipboardEditorModel::loadConversionDetails(ClipboardEditorListItem row, bool asPlainText, CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const std::shared_ptr<ClipboardHistory> history = m_history;
    const ClipboardDataSource source =
        row.isHistoryItem() ? ClipboardDataSource::history : ClipboardDataSource::snippets;
    const QUuid id = row.id;
    // Captures the shared history and plain values rather than the model, so the read doesn't
    // depend on the model's lifetime.
    const auto load = [history, id, source] { return history->details(id, source); };
    std::optional<ClipboardEntryDetails> details = co_await runBlocking(m_pools.data, token, load);
    // The model may have been destroyed during the wait, so this precedes the member accesses
    // below.
    ensureAlive(self);
    if (!details)
        throw FileError(FileErrorCode::fileNoSuchFile);
    if (details->isSecure() && !token.isCancelled() && m_selectionPhase != SelectionPhase::authenticating)
        setSelectionPhase(SelectionPhase::authenticating);
    ItemActionHandler::AuthorizedItem authorized = co_await m_itemActions->authorize(
        *details, asPlainText ? ClipboardItemAction::convertToPlainText : ClipboardItemAction::revertToRichText,
        nullptr, token);
    co_return std::move(authorized.detail);
}

} // namespace lumetra
