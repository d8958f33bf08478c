#pragma once
// The list metadata of stored entries (ClipboardListMetadata.h: item count, typing content and
// conversion options), read from their payload JSON alone: no payload decoded, no resource file
// opened. The history's come from the cache of recent entries where they can
// (ClipboardListMetadataCache, kept by ClipboardStoreConnection; a save puts in the metadata of the
// payload it stored).
//
// Threading: `listMetadata(ids, source)` refuses the GUI thread. On disk, once connected, it reads
// through the first reader connection under the readers' mutex alone, beside the store's operations
// (a save commits meanwhile and is seen by the next read); otherwise it is an operation of the store.
#include "core/model/ClipboardDataSource.h"
#include "core/store/ClipboardListMetadata.h"
#include "core/store/ClipboardStoreConnection.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace lumetra {

class ClipboardListMetadataReader {
public:
    explicit ClipboardListMetadataReader(ClipboardStoreConnection &connection) : m_database(connection) {}

    // From this many identifiers on, list metadata may read the collection in one pass (when they
    // are at least a quarter of it) instead of looking them up in chunks.
    static constexpr qsizetype wholeCollectionReadMinimum = 2000;

    // For each entry of the collection whose stored payload can be read, its metadata. Rows of
    // another format version, or whose JSON does not read, are left out. An empty set answers at
    // once without opening the connection.
    QHash<QUuid, ClipboardListMetadata> listMetadata(const QSet<QUuid> &ids, ClipboardDataSource source);
    // The reading part of listMetadata, without the cache, through `connection`: a reader
    // (`onReader`, under the readers' mutex) or the store's connection inside an operation.
    QHash<QUuid, ClipboardListMetadata> listMetadata(const QSet<QUuid> &ids, ClipboardDataSource source,
                                                     SqlConnection &connection, bool onReader);

private:
    // listMetadata without the cache: through a reader when there is one, else in an operation.
    QHash<QUuid, ClipboardListMetadata> readListMetadata(const QSet<QUuid> &ids, ClipboardDataSource source);

    ClipboardStoreConnection &m_database;
};

} // namespace lumetra
