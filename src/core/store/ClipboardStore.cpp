#include "core/store/ClipboardStore.h"

namespace lumetra {

ClipboardStore::ClipboardStore(ClipboardStorage storage, ClipboardDatabaseConfiguration configuration,
                               std::shared_ptr<const Clock> clock)
    : m_database(storage, std::move(configuration), std::move(clock)), m_resources(m_database), m_metadata(m_database),
      m_publisher(m_database, m_metadata), m_history(m_database, m_resources, m_publisher),
      m_snippets(m_database, m_resources, m_publisher, m_history), m_deletion(m_database, m_resources, m_publisher),
      m_welcomeContent(m_database, m_resources, m_publisher, m_history, m_snippets)
{}

ClipboardStore::~ClipboardStore()
{
    // While every part still lives: the idle release, the mirror's fill and the close may call them.
    m_database.shutDown();
}

} // namespace lumetra
