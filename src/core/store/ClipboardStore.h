#pragma once
// The owner of one clipboard storage: it makes the parts of the store over one connection and its
// operation lock, and hands them out. Callers take the part they use:
// - `database()` (ClipboardStoreConnection.h): open, reset, close, the lease, the readers, raw
//   operations on the connection, giving memory back;
// - `history()` (ClipboardHistoryTable.h): the history's list, search, reads and writes;
// - `snippets()` (ClipboardSnippetTable.h): the snippets' search, order, reads and writes;
// - `deletion()` (ClipboardEntryDeletion.h): deleting, pruning and clearing entries;
// - `welcomeContent()` (ClipboardWelcomeContent.h): the one-time welcome content;
// - `resources()` (ClipboardResourceFiles.h): the resource files beside the database;
// - `metadata()` (ClipboardListMetadataReader.h): the list metadata of stored entries;
// - `publisher()` (ClipboardChangePublisher.h): the change revision and the rows each committed
//   change touched.
// Every SQL statement and resource-file operation of the system runs inside an operation of one of
// these parts. Threading: see each part; the accessors are safe from any thread.
#include "core/store/ClipboardChangePublisher.h"
#include "core/store/ClipboardEntryDeletion.h"
#include "core/store/ClipboardHistoryTable.h"
#include "core/store/ClipboardListMetadataReader.h"
#include "core/store/ClipboardResourceFiles.h"
#include "core/store/ClipboardSnippetTable.h"
#include "core/store/ClipboardStoreConnection.h"
#include "core/store/ClipboardWelcomeContent.h"

#include <memory>

namespace lumetra {

class ClipboardStore {
public:
    // Touches no file (see ClipboardStoreConnection's constructor).
    ClipboardStore(ClipboardStorage storage, ClipboardDatabaseConfiguration configuration,
                   std::shared_ptr<const Clock> clock = {});
    // Ends every change stream, then closes the connection and releases the lease and the key.
    ~ClipboardStore();
    ClipboardStore(const ClipboardStore &) = delete;
    ClipboardStore &operator=(const ClipboardStore &) = delete;

    ClipboardStoreConnection &database() { return m_database; }
    const ClipboardStoreConnection &database() const { return m_database; }
    ClipboardHistoryTable &history() { return m_history; }
    ClipboardSnippetTable &snippets() { return m_snippets; }
    ClipboardEntryDeletion &deletion() { return m_deletion; }
    ClipboardWelcomeContent &welcomeContent() { return m_welcomeContent; }
    ClipboardResourceFiles &resources() { return m_resources; }
    const ClipboardResourceFiles &resources() const { return m_resources; }
    ClipboardListMetadataReader &metadata() { return m_metadata; }
    ClipboardChangePublisher &publisher() { return m_publisher; }
    const ClipboardChangePublisher &publisher() const { return m_publisher; }

private:
    // In construction order; the database first, so that it goes last, after `shutDown`.
    ClipboardStoreConnection m_database;
    ClipboardResourceFiles m_resources;
    ClipboardListMetadataReader m_metadata;
    ClipboardChangePublisher m_publisher;
    ClipboardHistoryTable m_history;
    ClipboardSnippetTable m_snippets;
    ClipboardEntryDeletion m_deletion;
    ClipboardWelcomeContent m_welcomeContent;
};

} // namespace lumetra
