#pragma once
// The resource files of the store's entries: the two folders ("Files" for the history, "SnippetFiles"
// for the snippets, ClipboardResourceStore.h), the "entry_resources" rows that name their files, the
// payload rows decoded into items, and the clean-ups: files that a write left unused, and at the
// open of a database that existed before, files that no row names (left by saves that never
// committed).
//
// Threading: every method runs inside an operation of the store (ClipboardStoreConnection.h), with
// the connection it is given; none takes the operation mutex itself. Every resource file is written
// inside such an operation with the connection open: the orphan sweep of a concurrent open relies
// on it.
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardResourceStore.h"
#include "core/store/ClipboardStoreConnection.h"
#include "core/store/EntryRows.h"

#include <QSet>
#include <optional>

namespace lumetra {

class ClipboardResourceFiles final : public ClipboardConnectionListener {
public:
    // Tells `connection` to call it at every open of an existing database.
    explicit ClipboardResourceFiles(ClipboardStoreConnection &connection);

    const ClipboardResourceStore &historyResources() const { return m_historyResources; }
    const ClipboardResourceStore &snippetResources() const { return m_snippetResources; }
    const ClipboardResourceStore &resources(ClipboardResourceScope scope) const
    {
        return scope == ClipboardResourceScope::snippets ? m_snippetResources : m_historyResources;
    }

    // The resource rows of an entry: the old ones deleted, one row per resource file of `storedItems`.
    void replaceResourceRows(const QString &uuidText, const QList<ClipboardItem> &storedItems,
                             SqlConnection &connection, ClipboardDataSource source) const;
    // The resource paths the entry's rows name now.
    static QSet<QString> storedResourcePaths(const QString &uuidText, SqlConnection &connection,
                                             ClipboardDataSource source);
    // Removes the resource files of `candidates` that no entry of the scope references; never throws
    // (a failure is logged). Nothing in memory.
    void removeUnusedResources(const QSet<QString> &candidates, SqlConnection &connection,
                               ClipboardResourceScope scope) const noexcept;

    // The items of an entry's payload row; nothing when it has none.
    std::optional<QList<ClipboardItem>> loadItems(const QString &uuidText, ClipboardDataSource source,
                                                  SqlConnection &connection) const;
    // The items of a payload row (format version 1, else coderReadCorrupt); on disk their resources
    // must belong to the row's collection.
    QList<ClipboardItem> decodeItems(const entryrows::PayloadRow &row) const;
    // Reads every stored file the items point at (resources and stored file copies) and drops the
    // bytes: the first one that cannot be read ends with its error.
    void verifyStoredResources(const QList<ClipboardItem> &items) const;

    // Right after the disk store opened an existing database, under its lease and before any save:
    // removes the resource files and writers' temporary files of both scopes that no entry_resources
    // row names. Never throws (a failure is logged).
    void existingDatabaseOpened(SqlConnection &connection) noexcept override;
    void connectionOpening(SqlConnection &) override {}
    void connectionClosed() override {}
    void memoryReleased() override {}

private:
    const ClipboardStorage m_storage;
    const ClipboardDatabaseConfiguration &m_configuration;
    const ClipboardResourceStore m_historyResources;
    const ClipboardResourceStore m_snippetResources;
};

} // namespace lumetra
