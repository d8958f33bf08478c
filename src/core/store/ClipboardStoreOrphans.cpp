// The clean-up at open: resource files that no row names. A save writes its resource files before
// the transaction that names them; a process killed between the two leaves files behind (and a
// kill inside a writer leaves its temporary file). Nothing else writes into the resource folders
// while this store holds the lease and its operation mutex, so at the open of a database that
// existed before every such file is an orphan. A database made by the open has written nothing yet:
// it is never swept (the folders of a database that went missing were set aside before it was made).
#include "core/model/Log.h"
#include "core/store/ClipboardStore.h"

namespace lumetra {

void ClipboardStore::removeOrphanedResourceFiles(SqlConnection &connection) noexcept
{
    if (m_storage != ClipboardStorage::disk)
        return;
    for (const ClipboardResourceStore *resources : {&m_historyResources, &m_snippetResources}) {
        try {
            SqlStatement statement = connection.prepare(
                QStringLiteral("SELECT DISTINCT resourcePath FROM entry_resources WHERE collection = ?1"));
            statement.bind(1, toRaw(resources->scope()));
            QSet<QString> referenced;
            while (statement.step())
                referenced.insert(statement.text(0));
            resources->removeUnreferencedFiles(referenced);
        } catch (const std::exception &error) {
            logUnusedResourcesNotRemoved(LogLevel::warn, error);
        }
    }
}

} // namespace lumetra
