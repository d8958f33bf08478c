/*
 * Ties one shared history to a snippet library and an unlock session, both children of the handler
 * and deleted with it. The second constructor builds the loaders from the worker pools and
 * delegates to the first.
 */
#include "app/standins/ItemActionHandler.h"

#include "app/tasks/WorkerPool.h"

namespace lumetra {

ItemActionHandler::ItemActionHandler(std::shared_ptr<ClipboardHistory> history, SnippetLibrary::LoadItems loadItems,
                                     ItemUnlockSession::Unlock unlock, ItemUnlockSession::LoadDetails loadDetails,
                                     QObject *parent)
    : QObject(parent), m_history(std::move(history)),
      m_library(new SnippetLibrary(m_history, std::move(loadItems), this)),
      m_unlockSession(new ItemUnlockSession(m_history, std::move(unlock), std::move(loadDetails), this))
{}

// The history is copied into each argument, not moved: their evaluation order is unspecified, so a
// move could leave another one a null pointer.
ItemActionHandler::ItemActionHandler(std::shared_ptr<ClipboardHistory> history, WorkerPools &pools, QObject *parent)
    : ItemActionHandler(history, SnippetLibrary::loadSnippetItems(history, pools.data),
                        ItemUnlockSession::unlockThroughHistory(history, pools.waits),
                        ItemUnlockSession::loadAccessDetails(pools.data), parent)
{}

} // namespace lumetra
