#include "app/standins/ItemActionHandler.h"

namespace lumetra {

ItemActionHandler::ItemActionHandler(std::shared_ptr<ClipboardHistory> history, SnippetLibrary::LoadItems loadItems,
                                     QObject *parent)
    : QObject(parent), m_history(std::move(history)),
      m_library(new SnippetLibrary(m_history, std::move(loadItems), this)),
      m_unlockSession(new ItemUnlockSession(m_history, this))
{}

} // namespace lumetra
