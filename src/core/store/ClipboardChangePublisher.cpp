// The publication of a committed change with the rows it touched (ClipboardListChange). Runs inside
// the store's operations, after their commit (see ClipboardChangePublisher.h).
#include "core/store/ClipboardChangePublisher.h"

#include "core/model/Log.h"
#include "core/store/ClipboardListMetadataReader.h"
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/EntryRows.h"

namespace lumetra {

ClipboardChangePublisher::ClipboardChangePublisher(ClipboardStoreConnection &connection,
                                                   ClipboardListMetadataReader &metadata)
    : m_database(connection), m_metadata(metadata), m_observers(std::make_shared<ClipboardChangeObservers>())
{
    // Registering here is what brings connectionClosed to this object, and with it the end of the
    // streams when the connection closes.
    connection.addListener(*this);
}

ClipboardChangePublisher::~ClipboardChangePublisher()
{
    // Consumers share ownership of their streams and may keep them longer than the publisher.
    // Without this call, a worker blocked in next() would not be woken when the observers go.
    m_observers->finishAll();
}

void ClipboardChangePublisher::setSourceAppLookup(SourceAppLookup lookup)
{
    // The lock is the one held around each call of the lookup, so once this returns the old
    // function is neither running nor called again.
    const std::lock_guard lock(m_sourceAppLookupMutex);
    m_sourceAppLookup = std::move(lookup);
}

// Works in three steps: read each row, add the list metadata to the rows found, then publish once.
// An id whose row is missing turns into a removal whatever `kind` says: for A and B as refreshed
// with B gone, A goes out as refreshed and B as removed.
void ClipboardChangePublisher::notifyRowsChanged(ClipboardResourceScope scope, const QList<QUuid> &ids,
                                                 ClipboardRowChange::Kind kind, SqlConnection &connection,
                                                 std::optional<QList<QUuid>> snippetOrder)
{
    QList<ClipboardRowChange> rows;
    rows.reserve(ids.size());
    try {
        SqlStatement history = connection.prepare(
            QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND uuid = ?1 "
                           "LIMIT 1")
                .arg(entryrows::entryColumns()));
        // Rows are appended in the order of `ids`, and an id given twice gives two rows.
        for (const QUuid &id : ids) {
            std::optional<ClipboardItemRecord> row;
            if (scope == ClipboardResourceScope::snippets) {
                if (std::optional<SnippetRecord> stored = ClipboardSnippetTable::snippetRecord(id, connection))
                    row = ClipboardItemRecord::snippet(std::move(*stored));
            } else {
                // One prepared statement serves every id, so it is reset before the next one is
                // bound.
                history.reset();
                history.bind(1, entryrows::idText(id));
                if (history.step()) {
                    // A stored row that yields no record leaves `row` empty, so it too is
                    // published as removed.
                    if (std::optional<ClipboardRecord> stored =
                            entryrows::historyRecord(entryrows::readEntryRow(history)))
                        row = ClipboardItemRecord::history(std::move(*stored));
                }
            }
            std::optional<SourceApp> sourceApp;
            if (row) {
                // Locked for each row rather than for the whole loop, so a replacement of the
                // lookup waits for one call at most. The mutex is not recursive: the lookup must
                // not call setSourceAppLookup.
                const std::lock_guard lookup(m_sourceAppLookupMutex);
                if (m_sourceAppLookup)
                    sourceApp = m_sourceAppLookup(row->record());
            }
            // The braces evaluate their members from left to right, so the kind is chosen from
            // `row` before `row` is moved away.
            rows.append({row ? kind : ClipboardRowChange::Kind::removed, id, std::move(row), std::move(sourceApp),
                         std::nullopt});
        }
        // Read after the commit through the store's own connection (a save never waits for the
        // readers): the history's from the cache a save fills where it can, the rest from the
        // payloads.
        QSet<QUuid> stored;
        for (const ClipboardRowChange &row : std::as_const(rows)) {
            if (row.row)
                stored.insert(row.id);
        }
        const ClipboardDataSource source =
            scope == ClipboardResourceScope::snippets ? ClipboardDataSource::snippets : ClipboardDataSource::history;
        QHash<QUuid, ClipboardListMetadata> metadata;
        if (source == ClipboardDataSource::history) {
            ClipboardListMetadataCache::Lookup cached = m_database.listMetadataCache().lookup(stored);
            metadata = std::move(cached.found);
            // From here `stored` holds only the ids the cache lacked. For snippets it still holds
            // every row found, as the cache is not asked.
            stored = std::move(cached.missing);
        }
        if (!stored.isEmpty())
            metadata.insert(m_metadata.listMetadata(stored, source, connection, false));
        for (ClipboardRowChange &row : rows) {
            if (const auto found = metadata.constFind(row.id); found != metadata.constEnd())
                row.metadata = *found;
        }
    } catch (const std::exception &error) {
        // Committed all the same: the lists read the collection again.
        logRecordsNotRead(LogLevel::warn, error);
        // `rows` may be half filled here, so only the ids go on: the journal can still name them,
        // while the lists get no rows and no snippet order.
        m_observers->notifyChanged(scope, ids);
        return;
    }
    // Outside the try block, so an exception thrown while publishing cannot lead to the handler
    // above and count the change twice.
    m_observers->notifyChanged(scope, std::move(rows), std::move(snippetOrder));
}

void ClipboardChangePublisher::notifyRowsRemoved(ClipboardResourceScope scope, const std::optional<QList<QUuid>> &ids)
{
    // No list and an empty list differ: without a list the rows are unknown and the journal entry
    // names nothing, while an empty list publishes a known change with no rows.
    if (!ids) {
        m_observers->notifyChanged(scope);
        return;
    }
    QList<ClipboardRowChange> rows;
    rows.reserve(ids->size());
    for (const QUuid &id : *ids)
        rows.append({ClipboardRowChange::Kind::removed, id, std::nullopt, std::nullopt, std::nullopt});
    m_observers->notifyChanged(scope, std::move(rows));
}

} // namespace lumetra
