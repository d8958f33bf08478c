/*
 * Reads the entry's details through the access's own store; cancellation is checked once, before
 * the read, which is not given `stop`.
 */
#include "core/history/ItemAccess.h"

#include "core/history/ClipboardHistoryItemReads.h"
#include "core/store/ClipboardStore.h"
#include "platform/support/WorkerThread.h"

namespace lumetra {

std::optional<ClipboardEntryDetails> ItemAccess::details(std::stop_token stop) const
{
    checkCancellation(stop);
    return historystore::itemDetails(*m_store, m_id, m_source, true);
}

} // namespace lumetra
