// Item details without protected content, unlocking into an ItemAccess.
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardHistoryItemReads.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/support/WorkerThread.h"

namespace lumetra {

std::optional<ClipboardEntryDetails> ClipboardHistory::details(const QUuid &id, ClipboardDataSource source)
{
    return historystore::itemDetails(*m_store, id, source, false);
}

std::optional<ItemAccess> ClipboardHistory::unlock(const QUuid &id, ClipboardDataSource source,
                                                   const std::shared_ptr<ItemAuthenticationRequest> &request,
                                                   std::stop_token stop)
{
    // Nobody is asked to authenticate for an item that is not there.
    if (!details(id, source))
        return std::nullopt;
    // Outside any store operation: other store work goes on while the user answers.
    if (request)
        m_authenticateRequest(*request, stop);
    else
        m_authenticateItem(stop);
    checkCancellation(stop);
    return ItemAccess(m_store, id, source);
}

} // namespace lumetra
