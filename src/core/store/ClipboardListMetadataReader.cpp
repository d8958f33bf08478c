// List metadata of entries, straight from their stored payload JSON, in chunks of identifiers
// (see ClipboardListMetadataReader.h).
#include "core/store/ClipboardListMetadataReader.h"
#include "core/store/EntryRows.h"

namespace lumetra {

namespace {

// Reads the metadata of one result row (entryID, formatVersion, payload) into `metadata` when the
// row is one of `ids` (all rows when `ids` is null) and readable.
void readMetadataRow(SqlStatement &statement, const QSet<QUuid> *ids, QHash<QUuid, ClipboardListMetadata> &metadata)
{
    // Rows of another format version are left out of the result, not reported as an error.
    const SqlValue formatVersion = statement.value(1);
    if (formatVersion != SqlValue(std::int64_t(1)))
        return;
    const SqlValue entryID = statement.value(0);
    const auto *idText = std::get_if<QString>(&entryID);
    const std::optional<QUuid> id = idText ? entryrows::parseID(*idText) : std::nullopt;
    // The identifier is checked before the payload is fetched, so a row that nobody asked for
    // costs no copy or scan of its content.
    if (!id || (ids && !ids->contains(*id)))
        return;
    const SqlValue payload = statement.value(2);
    QByteArray bytes;
    // The column may come back as a blob or as text, and both are brought to UTF-8 bytes for the
    // scanner. A null or numeric payload is passed over.
    if (const auto *blob = std::get_if<QByteArray>(&payload))
        bytes = *blob;
    else if (const auto *text = std::get_if<QString>(&payload))
        bytes = text->toUtf8();
    else
        return;
    if (std::optional<ClipboardListMetadata> entry = listMetadataOfPayload(bytes))
        metadata.insert(*id, *entry);
}

} // namespace

// Identifiers with no readable row are absent from the result, so callers must expect fewer
// entries than they asked for.
QHash<QUuid, ClipboardListMetadata> ClipboardListMetadataReader::listMetadata(const QSet<QUuid> &ids,
                                                                              ClipboardDataSource source)
{
    QHash<QUuid, ClipboardListMetadata> metadata;
    if (ids.isEmpty())
        return metadata;

    ClipboardStoreConnection::refuseGuiThread();
    // The cache is keyed by identifier alone, while a row's key also includes its collection. Only
    // history goes through it, so a snippet with the same identifier cannot be mixed up with a
    // history entry.
    if (source == ClipboardDataSource::snippets)
        return readListMetadata(ids, ClipboardDataSource::snippets);
    ClipboardListMetadataCache::Lookup cached = m_database.listMetadataCache().lookup(ids);
    if (cached.missing.isEmpty())
        return cached.found;
    const QHash<QUuid, ClipboardListMetadata> read = readListMetadata(cached.missing, ClipboardDataSource::history);
    // The generation comes from the lookup made before the read, which lets the cache refuse
    // results that a write has overtaken. The values are still returned to this caller. Unreadable
    // identifiers are not cached and are read again next time.
    m_database.listMetadataCache().insertRead(read, cached.missing, cached.generation);
    cached.found.insert(read);
    return cached.found;
}

QHash<QUuid, ClipboardListMetadata> ClipboardListMetadataReader::readListMetadata(const QSet<QUuid> &ids,
                                                                                  ClipboardDataSource source)
{
    {
        // Held for the whole read, so two callers do not use the same reader connection at once.
        // The inner block releases it before the fallback begins an operation, so this function
        // does not hold both locks.
        const std::lock_guard readersLock(m_database.readerMutex());
        if (const std::vector<SqlConnection *> readers = m_database.readers(); !readers.empty())
            return listMetadata(ids, source, *readers.front(), true);
    }
    const auto lock = m_database.beginOperation();
    return listMetadata(ids, source, m_database.openConnection(), false);
}

QHash<QUuid, ClipboardListMetadata> ClipboardListMetadataReader::listMetadata(const QSet<QUuid> &ids,
                                                                              ClipboardDataSource source,
                                                                              SqlConnection &connection, bool onReader)
{
    QHash<QUuid, ClipboardListMetadata> metadata;
    // The probe runs at most once, after the first row from a reader connection. It does not run
    // for the main connection or when no row is returned.
    bool probed = !onReader;
    const auto probe = [&] {
        if (!probed) {
            probed = true;
            m_database.probeRead();
        }
    };
    const QString collection =
        source == ClipboardDataSource::snippets ? QStringLiteral("snippets") : QStringLiteral("history");

    // Asked for a large share of the collection (the whole history when the panel opens), one pass
    // over its rows in stored order reads and decrypts each page once; looking the rows up one by
    // one in identifier order would read most pages many times over.
    if (ids.size() >= wholeCollectionReadMinimum) {
        SqlStatement count =
            connection.prepare(QStringLiteral("SELECT count(*) FROM \"entry_payloads\" WHERE \"collection\" = ?"));
        count.bind(1, collection);
        const SqlValue counted = count.step() ? count.value(0) : SqlValue();
        const std::int64_t *stored = std::get_if<std::int64_t>(&counted);
        // One pass is chosen when at least a quarter of the stored rows are wanted. With 2,000
        // rows, 600 identifiers give 2,400 and take the pass; 400 give 1,600 and go on to the
        // chunks, as does a count that could not be read.
        if (stored && ids.size() * 4 >= *stored) {
            SqlStatement statement = connection.prepare(
                QStringLiteral("SELECT \"entryID\", \"formatVersion\", \"payload\" FROM \"entry_payloads\" "
                               "WHERE \"collection\" = ?"));
            statement.bind(1, collection);
            while (statement.step()) {
                // The pass returns the whole collection, so the rows are filtered by the requested
                // identifiers here.
                readMetadataRow(statement, &ids, metadata);
                probe();
            }
            return metadata;
        }
    }

    // Splitting keeps the number of bound parameters in one statement limited, which SQLite
    // requires. A chunk of three produces "?, ?, ?" in the IN list.
    for (const QStringList &chunk : entryrows::idStringChunks(ids)) {
        QStringList placeholders;
        placeholders.fill(QStringLiteral("?"), chunk.size());
        SqlStatement statement = connection.prepare(
            QStringLiteral("SELECT \"entryID\", \"formatVersion\", \"payload\" FROM \"entry_payloads\" "
                           "WHERE \"collection\" = ? AND \"entryID\" IN (") +
            placeholders.join(QStringLiteral(", ")) + QStringLiteral(")"));
        statement.bind(1, collection);
        // Parameter 1 is the collection, so the identifier at index 0 is bound to parameter 2.
        for (qsizetype index = 0; index < chunk.size(); ++index)
            statement.bind(int(index) + 2, chunk.at(index));
        while (statement.step()) {
            readMetadataRow(statement, nullptr, metadata);
            probe();
        }
    }
    return metadata;
}

} // namespace lumetra
