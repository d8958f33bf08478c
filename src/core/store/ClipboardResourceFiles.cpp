// The resource files of the store's entries (see ClipboardResourceFiles.h).
#include "core/store/ClipboardResourceFiles.h"

#include "core/model/Log.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

namespace lumetra {

using entryrows::kHistory;
using entryrows::kSnippets;

ClipboardResourceFiles::ClipboardResourceFiles(ClipboardStoreConnection &connection)
    : m_storage(connection.storage()), m_configuration(connection.configuration()),
      m_historyResources(ClipboardResourceScope::history, m_storage, m_configuration),
      m_snippetResources(ClipboardResourceScope::snippets, m_storage, m_configuration)
{
    connection.addListener(*this);
}

void ClipboardResourceFiles::replaceResourceRows(const QString &uuid, const QList<ClipboardItem> &storedItems,
                                                 SqlConnection &connection, ClipboardDataSource source) const
{
    const bool snippets = source == ClipboardDataSource::snippets;
    const QString collection = snippets ? kSnippets : kHistory;
    connection.execute(QStringLiteral("DELETE FROM entry_resources WHERE entryID = ?1 AND collection = ?2"), uuid,
                       collection);
    const ClipboardResourceStore &resources = snippets ? m_snippetResources : m_historyResources;
    SqlStatement insert = connection.prepare(
        QStringLiteral("INSERT INTO entry_resources (entryID, collection, resourcePath) VALUES (?1, ?2, ?3)"));
    for (const QString &path : resources.resourcePaths(storedItems)) {
        insert.bindAll(uuid, collection, path);
        insert.run();
        insert.reset();
    }
}

QSet<QString> ClipboardResourceFiles::storedResourcePaths(const QString &uuid, SqlConnection &connection,
                                                          ClipboardDataSource source)
{
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT DISTINCT resourcePath FROM entry_resources WHERE entryID = ?1 AND collection = ?2"));
    statement.bindAll(uuid, source == ClipboardDataSource::snippets ? kSnippets : kHistory);
    QSet<QString> paths;
    while (statement.step())
        paths.insert(statement.text(0));
    return paths;
}

void ClipboardResourceFiles::removeUnusedResources(const QSet<QString> &candidates, SqlConnection &connection,
                                                   ClipboardResourceScope scope) const noexcept
{
    if (m_storage == ClipboardStorage::inMemory || candidates.isEmpty())
        return;
    try {
        QSet<QString> referenced;
        SqlStatement exists = connection.prepare(QStringLiteral(
            "SELECT EXISTS (SELECT * FROM entry_resources WHERE collection = ?1 AND resourcePath = ?2)"));
        for (const QString &candidate : candidates) {
            exists.bindAll(toRaw(scope), candidate);
            if (exists.step() && exists.int64(0) != 0)
                referenced.insert(candidate);
            exists.reset();
        }
        const ClipboardResourceStore &resources =
            scope == ClipboardResourceScope::snippets ? m_snippetResources : m_historyResources;
        resources.removeUnused(candidates, referenced);
    } catch (const std::exception &error) {
        logUnusedResourcesNotRemoved(LogLevel::warn, error);
    }
}

std::optional<QList<ClipboardItem>>
ClipboardResourceFiles::loadItems(const QString &uuidText, ClipboardDataSource source, SqlConnection &connection) const
{
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT entryID, collection, formatVersion, payload, fingerprint FROM entry_payloads "
                       "WHERE entryID = ?1 AND collection = ?2 LIMIT 1"));
    statement.bindAll(uuidText, source == ClipboardDataSource::snippets ? kSnippets : kHistory);
    if (!statement.step())
        return std::nullopt;
    return decodeItems(entryrows::readPayloadRow(statement));
}

QList<ClipboardItem> ClipboardResourceFiles::decodeItems(const entryrows::PayloadRow &row) const
{
    if (row.formatVersion != 1)
        throw FileError(FileErrorCode::coderReadCorrupt);
    QList<ClipboardItem> items = decodeClipboardItems(row.payload);
    if (m_storage == ClipboardStorage::inMemory)
        return items;
    const auto scope = clipboardResourceScopeFromRaw(row.collection);
    if (!scope)
        throw FileError(FileErrorCode::coderReadCorrupt);
    m_historyResources.validateResourceScopes(items, *scope);
    return items;
}

void ClipboardResourceFiles::verifyStoredResources(const QList<ClipboardItem> &items) const
{
    for (const ClipboardItem &item : items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            const ClipboardFileReference *reference = representation.file();
            if (representation.isResource() || (reference && reference->resourcePath))
                resolvedData(representation, m_configuration);
        }
    }
}

// The clean-up at open: resource files that no row names. A save writes its resource files before
// the transaction that names them; a process killed between the two leaves files behind (and a
// kill inside a writer leaves its temporary file). Nothing else writes into the resource folders
// while this store holds the lease and its operation mutex, so at the open of a database that
// existed before every such file is an orphan. A database made by the open has written nothing yet:
// it is never swept (the folders of a database that went missing were set aside before it was made).
void ClipboardResourceFiles::existingDatabaseOpened(SqlConnection &connection) noexcept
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
