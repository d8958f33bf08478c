/*
 * Fetches a history entry on the data pool and passes it through the secure content step before
 * returning it.
 */
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

QCoro::Task<ClipboardEntryDetails> ClipboardEditorModel::loadHistoryDetails(QUuid id, CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const std::shared_ptr<ClipboardHistory> history = m_history;
    // Holds its own reference to the history, so the read stays valid if the model goes away
    // meanwhile.
    const auto load = [history, id] { return history->details(id, ClipboardDataSource::history); };
    std::optional<ClipboardEntryDetails> details = co_await runBlocking(m_pools.data, token, load);
    ensureAlive(self);
    // An entry with no details is reported as a missing file.
    if (!details)
        throw FileError(FileErrorCode::fileNoSuchFile);
    ClipboardEntryDetails resolved = co_await resolveSecureContent(std::move(*details), std::nullopt, token);
    co_return resolved;
}

} // namespace lumetra
