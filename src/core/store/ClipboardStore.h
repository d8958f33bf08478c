#pragma once
// The one owner of the clipboard database: its connection (opened within a deadline while another
// process holds the database), the reset of a storage that cannot be opened, the change token of
// each collection and the cache of decoded history content. Every SQL statement and resource-file
// operation of the system runs inside one of its operations.
//
// Threading: one operation at a time, through one recursive mutex that every blocking public
// operation holds for its whole run (recursive, so an operation may call another one: the history
// reads call openConnection). Those operations block on the database, the key and the files, so a
// call on the GUI thread is a programming error and throws std::logic_error; callers run them on a
// worker. `open` holds the mutex only during each attempt, never while it waits, so other operations
// run meanwhile. The change token (`changes`, `revision`, `notifyChanged`) and the accessors do not
// take the mutex and may be used from any thread, the GUI thread included. A thread of the store's
// own gives memory back once no operation ran for a while (`releaseMemory`), taking the mutex like
// an operation.
//
// Reads never hold writes up: on disk, list metadata and the text scan of a search run on the
// reader connections (WAL: each read sees the last committed state) under a mutex of the readers
// alone, not the operation mutex, so a save runs while they read; the list itself reads the rows
// of the mirror under the operation mutex, handing each to its sink (HistoryRowSink.h) as it goes,
// and orders them after releasing it. The readers' mutex is only ever taken after the operation
// mutex, never before. In memory there are no readers, and those reads are operations like any
// other.
//
// Later operation families live in files of their own (ClipboardStoreHistoryReads.cpp, …): each
// public operation begins with `const auto lock = beginOperation();`, reaches the database through
// `openConnection()`, runs writes through `SqlConnection::transaction`, and only after the commit
// calls `notifyChanged`, updates `m_contentCache` and removes unused resource files.
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardChanges.h"
#include "core/store/ClipboardContentCache.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardHistoryList.h"
#include "core/store/ClipboardListMetadata.h"
#include "core/store/ClipboardResourceStore.h"
#include "core/store/ClipboardStorage.h"
#include "core/store/EncryptedClipboardDatabase.h"
#include "core/store/HeldDatabaseKey.h"
#include "core/store/HistoryRowSink.h"
#include "core/store/IdleRelease.h"
#include "platform/sqlite/SqlConnection.h"
#include "platform/support/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace lumetra {

class ClipboardStore {
public:
    using ContentCache = ClipboardContentCache<ClipboardCachedContent>;

    // Touches no file. For disk storage the configuration's key source is wrapped so that, while the
    // store is open, the key that opened the database answers every key request (`configuration()`
    // and both resource stores carry the wrapped source). `clock` dates what the store dates itself
    // and times the waits of `open`; the system clock when absent.
    ClipboardStore(ClipboardStorage storage, ClipboardDatabaseConfiguration configuration,
                   std::shared_ptr<const Clock> clock = {});
    // Ends every change stream, then closes the connection and releases the lease and the key.
    ~ClipboardStore();
    ClipboardStore(const ClipboardStore &) = delete;
    ClipboardStore &operator=(const ClipboardStore &) = delete;

    ClipboardStorage storage() const { return m_storage; }
    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }
    const std::shared_ptr<const Clock> &clock() const { return m_clock; }
    const ClipboardResourceStore &historyResources() const { return m_historyResources; }
    const ClipboardResourceStore &snippetResources() const { return m_snippetResources; }

    // Opens the connection unless it is open. While another process holds the database (inUse), it
    // tries again every 0.1 s on the continuous clock until `timeout` has passed, then throws inUse;
    // a zero timeout makes exactly one attempt. Any other open or schema error is thrown at once.
    // Throws OperationCancelled when `stop` is requested before an attempt or during a wait.
    void open(std::chrono::nanoseconds timeout, const std::stop_token &stop = {});

    // Saves a copy of the storage into `copyFolder`, removes it and opens a fresh, empty database.
    // Allowed only for disk storage without an open connection: otherwise ClipboardStorageError
    // inUse and nothing changes. Empties the content cache; the change counters stay as they are.
    void resetStorage(const QUrl &copyFolder, const std::stop_token &stop = {});

    // Ends every change stream made so far, closes the connection, releases the lease, wipes the held
    // key and empties the content cache. The store can be opened again; later subscriptions work.
    // Not from inside an operation (it first ends the background fill of the history's mirror).
    void close();

    bool isConnected() const { return m_connected.load(); }

    // Gives memory back: the unused pages of every connection's page cache and the free memory of
    // the process's heap (malloc_trim). The store does this by itself once no operation has run for
    // `idleMemoryReleaseDelay()`. The history's mirror (see ClipboardHistoryList.h) stays.
    void releaseMemory();
    static constexpr std::chrono::milliseconds defaultIdleMemoryReleaseDelay{10'000};
    std::chrono::milliseconds idleMemoryReleaseDelay() const { return m_idleReleaseDelay.load(); }
    void setIdleMemoryReleaseDelay(std::chrono::milliseconds delay);
    // How often memory was given back after the store went idle (for tests and benchmarks).
    std::uint64_t idleMemoryReleases() const { return m_idleReleases.load(); }

    // Runs on the reading thread whenever a read on a reader connection has its first row, while the
    // read holds its snapshot (list metadata, a search's text scan, the fill of the history's mirror
    // after the open); for tests that hold a read open. Set it before the open or while no read runs.
    void setReadProbe(std::function<void()> probe);

    // The connections that read the whole history in parallel (searches, building the mirror): up
    // to four readers on disk, opened with the connection; none in memory, where the connection
    // reads alone.
    static int readerCount();
    // The readers keep the pages they read only while the whole database fits this many KiB (split
    // between them): repeated searches of a small history then decrypt nothing, while a larger one
    // streams through their small caches, which it would only cycle through.
    static constexpr int readerCacheBudgetKiB = 48 * 1024;

    // Runs `work` with the encrypted database's configuration as one operation of the store while
    // this process holds the database's lease, keeping the lease until `work` returns. Without a
    // lease (not opened yet, in-memory storage, or the database is another process's) nothing runs
    // and the answer is false. `work` must not throw.
    bool whileHoldingLease(const std::function<void(const ClipboardDatabaseConfiguration &)> &work);

    // A new subscription: the current revision and the stream of later ones.
    ClipboardChanges changes() { return m_changeObservers->subscribe(); }
    ClipboardRevision revision() const { return m_changeObservers->revision(); }
    // Counts one change of `scope` (both collections when absent) and publishes the new revision.
    // Operations call it after every committed change of a collection.
    // A change of one collection names the entries it saved, changed or deleted in `ids` when it
    // knows them (see historyChangesSince, snippetChangesSince).
    // What publishes a row's source application with it (see ClipboardRowChange); set by the owner
    // that knows the applications, cleared (nothing) before it goes. Called on the writing thread
    // inside the store's operations: it must not call the store. Any thread; a clear waits for a
    // call under way.
    using SourceAppLookup = std::function<std::optional<SourceApp>(const ClipboardRecord &record)>;
    void setSourceAppLookup(SourceAppLookup lookup);
    // Subscriptions are told of it with its rows unknown (see notifyRowsChanged for a change whose
    // rows go with it).
    void notifyChanged(std::optional<ClipboardResourceScope> scope = std::nullopt,
                       std::optional<QList<QUuid>> ids = std::nullopt)
    {
        m_changeObservers->notifyChanged(scope, std::move(ids));
    }
    // The history entries saved, changed or deleted after history revision `since`, with the
    // revision that brings a reader up to date; nothing when they are unknown or more than `limit`
    // (see ClipboardChangeObservers::historyChangesSince). Any thread.
    std::optional<ClipboardHistoryChanges> historyChangesSince(std::int64_t since, qsizetype limit) const
    {
        return m_changeObservers->historyChangesSince(since, limit);
    }
    // A deletion of more history entries than this names none of them (a large pruning, say).
    static constexpr qsizetype namedHistoryChangeLimit = 512;
    // The snippets saved, changed or deleted after snippets revision `since`, as
    // historyChangesSince; a change of the snippets' order alone names none. Any thread.
    std::optional<ClipboardEntryChanges> snippetChangesSince(std::int64_t since, qsizetype limit) const
    {
        return m_changeObservers->snippetChangesSince(since, limit);
    }
    // A deletion of more snippets than this names none of them.
    static constexpr qsizetype namedSnippetChangeLimit = 512;

    // Runs `work` with the connection (opened now, one attempt, when it is not open yet) as one
    // operation of the store, with the history's mirror complete. What `work` writes is beyond the
    // store's caches of list metadata, so that cache starts again.
    template <typename Work> auto withConnection(Work &&work) -> decltype(work(std::declval<SqlConnection &>()))
    {
        awaitHistoryList();
        const auto lock = beginOperation();
        m_listMetadataCache.removeAll();
        return std::forward<Work>(work)(openHistoryList());
    }

    // ---- History reads, writes and duplicates (ClipboardStoreHistoryReads.cpp,
    // ClipboardStoreHistoryWrites.cpp, ClipboardStoreFingerprint.cpp) ----

    // Every history record, newest first (timestamp, then uuid text, both descending), read from the
    // history's mirror. Failures are logged and give the empty list.
    QList<ClipboardRecord> historyRecords();
    // History records whose text contains `query` (LIKE: "%" and "_" typed by the user are wildcards,
    // only ASCII letters fold case; protected entries never match by text) or whose source is one
    // of `sourceBundleIDs` (the empty text stands for entries without source). History order. The
    // texts are read by the readers in parallel and tested as LIKE tests them (LikePattern.h), the
    // records come from the mirror. Failures are logged and give the empty list.
    QList<ClipboardRecord> searchHistory(const QString &query, const QSet<QString> &sourceBundleIDs);
    // The rows of historyRecords and of searchHistory handed to `sink` instead (history order once
    // the call returns). The sink is called under the operation mutex: it must not call the store.
    // A failure is logged and leaves the sink empty. The search ends its text scan early once `stop`
    // is requested and throws OperationCancelled (the sink then empty as well).
    void historyRows(HistoryRowSink &sink);
    void searchHistoryRows(const QString &query, const QSet<QString> &sourceBundleIDs, HistoryRowSink &sink,
                           std::stop_token stop = {});
    // Reads every text a search scans (the unprotected history rows') once on the readers, so that
    // the searches after it find those pages decrypted in the readers' caches. Only on disk and while
    // the whole database fits `readerCacheBudgetKiB` (a larger history streams through small caches
    // that would keep nothing): true when the texts were read. Like a search's scan it runs beside
    // saves; it ends with OperationCancelled once `stop` is requested, and throws the store's errors.
    bool prepareTextScan(const std::stop_token &stop = {});
    // The bytes the readers' page caches hold now (for tests and benchmarks).
    std::int64_t readerCacheBytes();
    // How many texts the searches' scans have tested since the store was made (for tests and
    // benchmarks: a search that narrows the previous one tests only what that one left).
    std::uint64_t textsScanned() const { return m_textsScanned; }
    // The records among the history entries `ids` that historyRecords (no `query`) or
    // searchHistory(query, sourceBundleIDs) would list, in history order; entries no longer stored
    // are left out. Meant for a few entries (the ones a change named): it reads them in one
    // operation. Failures are thrown, never taken for an empty answer.
    QList<ClipboardRecord> historyRecordsAmong(const QSet<QUuid> &ids, const std::optional<QString> &query,
                                               const QSet<QString> &sourceBundleIDs);
    // The timestamp of the oldest history entry; nothing for an empty history or a failure (logged).
    std::optional<QDateTime> oldestHistoryDate();
    // The stored items of a history entry: from the content cache, else decoded from its payload row
    // (without filling the cache). Nothing when it has no payload row.
    std::optional<QList<ClipboardItem>> items(const QUuid &id);
    // The details of the stored history entry `id` (its stored record); nothing when there is none.
    std::optional<ClipboardEntryDetails> historyDetails(const QUuid &id, bool includingSecureContent);
    // The details of a list row: from the content cache for an unprotected record, else read as
    // historyDetails without secure content.
    std::optional<ClipboardEntryDetails> details(const ClipboardRecord &record);
    // The stored record of the history entry or snippet `id`, without reading its content (for a
    // check of its protection, say); nothing when there is none.
    std::optional<ClipboardItemRecord> storedRecord(const QUuid &id, ClipboardDataSource source);
    // The details of a history or snippet record. A protected record without secure content gives
    // the locked form (no items) without reading anything; unprotected history content read from
    // the database is put into the content cache when it costs at most 4 MiB.
    std::optional<ClipboardEntryDetails> itemDetails(const ClipboardItemRecord &itemRecord,
                                                     bool includingSecureContent);
    // The distinct source bundle identifiers of one collection (entries without source left out).
    QSet<QString> sourceAppBundleIDs(ClipboardDataSource source);

    // The fingerprint under which the history finds a copy again: SHA-256 over the JSON of every
    // representation's type and content digest (representations sorted by type), followed by the
    // plain-text flags when any item uses plain text; 64 lower-case hexadecimal digits. Payloads are
    // resolved first, so inline, resource and file forms of the same content agree.
    QString payloadFingerprint(const QList<ClipboardItem> &items) const;
    // The stored history entry whose payload has the same fingerprint, with its stored record and
    // items; nothing when none. A stored row that cannot be read is logged and passed over.
    std::optional<ClipboardEntry> duplicateHistoryEntry(const QList<ClipboardItem> &items);
    // Stores (or replaces in place) a history entry with its payload and resource rows in one
    // transaction; afterwards drops it from the content cache, removes resource files nothing uses
    // any more and counts one history change. Returns the record as stored ("Secure Item" as the
    // title of a protected entry) with the stored items. The entry's text comes from the preview of
    // its items, made before the store is locked.
    ClipboardEntry saveHistoryEntry(const ClipboardEntry &entry);
    // The same with `preview`, the preview of entry.items that the caller already made, so that the
    // content is read once.
    ClipboardEntry saveHistoryEntry(const ClipboardEntry &entry, const ClipboardPreview &preview);
    // Counts one use of a history entry and moves it to the top (its timestamp becomes now).
    void markCopied(const QUuid &id);
    // Replaces the items of a history entry (text only; the typed-text record becomes a new entry),
    // with a new title and kind and, when given, a new protection flag. Returns the saved record.
    ClipboardRecord updateHistoryEntry(const ClipboardRecord &record, const QList<ClipboardItem> &items,
                                       std::optional<bool> isSecure = std::nullopt);
    // Protects or unprotects a history entry; an unprotected entry gets its content's title back.
    ClipboardRecord setHistoryProtection(const QUuid &id, bool isSecure);

    // The title a protected history entry is stored and listed under.
    static QString secureItemTitle();
    // ---- end of history operations ----
    // ---- Snippets: reads, search and order (ClipboardStoreSnippetReads.cpp, ClipboardStoreSnippetOrder.cpp)

    // The snippet normalisation that the stored search texts and the search query both go through:
    // full case folding, diacritics removed, composed to form C; nothing trimmed.
    static QString normalizedSnippetText(const QString &text);

    // Every snippet whose normalised name equals the query (rank 0), begins with it (1) or contains
    // it (2), whose normalised text contains it when unprotected (3), or whose source application is
    // in `bundleIDs` (4, absent application = the empty text), by rank, then the user's order, then
    // identifier text. An empty normalised query lists every snippet in the user's order. The query
    // is only ever bound, so "%" and "_" are ordinary characters. Throws coderReadCorrupt when a
    // row is unreadable.
    QList<SnippetRecord> searchSnippets(const QString &query, const QSet<QString> &bundleIDs);

    // The user's order of every snippet, and the records of the snippets among `ids` that are still
    // stored, in that order, read in one operation: what a reader that holds the other snippets'
    // rows needs after `ids` changed. Throws coderReadCorrupt when a row is unreadable.
    struct SnippetsAmong {
        QList<QUuid> order;
        QList<SnippetRecord> records;
    };
    SnippetsAmong snippetsAmong(const QSet<QUuid> &ids);

    // The details of the snippet `id` (a protected one without its items unless
    // `includingSecureContent`); nothing when there is no such snippet. Snippets never go through
    // the content cache.
    std::optional<ClipboardEntryDetails> snippetDetails(const QUuid &id, bool includingSecureContent);

    // Moves the snippets `ids` (kept in their current relative order) in front of `before`, or to
    // the end when it is absent, in one immediate transaction. Throws fileNoSuchFile when `ids` is
    // empty, holds an identifier twice or names no stored snippet, or when `before` names none.
    // Notifies the snippet change only when the order changed.
    void moveSnippets(const QList<QUuid> &ids, const std::optional<QUuid> &before);

    // Connection-level pieces of the snippet operations; call them only inside an operation of the
    // store (withConnection, or another operation's transaction).
    using SnippetOrderEntry = std::pair<QUuid, std::int64_t>;
    static constexpr std::int64_t snippetSortOrderStep = 1024;
    // The snippet query: the 13 columns of a snippet row, without order (callers append conditions).
    static QString snippetQuery();
    static std::optional<SnippetRecord> snippetRecord(const SqlStatement &row);
    static std::optional<SnippetRecord> snippetRecord(const QUuid &id, SqlConnection &connection);
    // Every snippet with its sortOrder, in the user's order (sortOrder, then identifier text).
    static QList<SnippetOrderEntry> snippetOrder(SqlConnection &connection);
    // `count` values strictly between the bounds, or 1024 apart after `lower` / before `upper`;
    // nothing when they do not fit (or would leave the 64-bit range).
    static std::optional<QList<std::int64_t>> sortOrderValues(std::int64_t count, std::optional<std::int64_t> lower,
                                                              std::optional<std::int64_t> upper);
    static void assignSortOrders(const QList<QUuid> &ids, const QList<std::int64_t> &values, SqlConnection &connection);
    // Gives the snippets 1024, 2048, … in the given order; returns the last value (0 for none).
    static std::int64_t renumberSnippets(const QList<QUuid> &ids, SqlConnection &connection);
    // The sortOrder of a new snippet: the largest one + 1024, renumbering everything first when
    // that would overflow.
    static std::int64_t nextSortOrder(SqlConnection &connection);

    // ---- Snippet writes (ClipboardStoreSnippetWrites.cpp)

    // Saves a snippet with its content: a new one when `id` is absent (placed at the end of the
    // user's order, used 0 times, dated now), else the stored one replaced in place (its dates, use
    // count and place kept). The name is trimmed at both ends; protection is kept when
    // `requiresAuthentication` is absent (a new snippet is unprotected). Content that points at
    // stored files is read first, resource files are written before one transaction writes every
    // row, files only the old content used are removed after it. Counts one snippet change and
    // returns the snippet as stored. Throws validationMissingMandatoryProperty (empty name, no
    // items, an item without representations, a bad shortcut), fileNoSuchFile (no snippet `id`),
    // SnippetSaveError shortcutConflict naming the snippet that holds the shortcut,
    // fileReadCorruptFile (a stored snippet without payload, or one not readable after the save)
    // and the errors of reading and writing resources.
    SnippetRecord saveSnippet(const std::optional<QUuid> &id, const QString &name, const QList<ClipboardItem> &items,
                              const ClipboardContext &context, std::optional<bool> requiresAuthentication,
                              const SnippetShortcutUpdate &shortcut);

    // Changes a stored snippet's name (trimmed at both ends), protection (kept when absent) and
    // shortcut, in one transaction; content, dates and order stay. Throws
    // validationMissingMandatoryProperty for an empty name, fileNoSuchFile for no such snippet, and
    // SnippetSaveError shortcutConflict naming the snippet that holds the shortcut.
    SnippetRecord renameSnippet(const QUuid &id, const QString &name, std::optional<bool> requiresAuthentication,
                                const SnippetShortcutUpdate &shortcut);
    // Removes the snippet's shortcut and sets its update time; no such snippet is no error.
    void removeSnippetShortcut(const QUuid &id);
    // Counts one use of the snippet and sets its date to now; no such snippet is no error.
    void markSnippetCopied(const QUuid &id);
    // Refuses a shortcut outside key codes 0-127 or with negative modifiers
    // (validationMissingMandatoryProperty), and one whose key and modifiers another snippet holds
    // (SnippetSaveError shortcutConflict, whatever either action is).
    static void checkSnippetShortcut(const std::optional<SnippetShortcut> &shortcut, const QUuid &excluding,
                                     SqlConnection &connection);
    // Writes every row of one snippet (entries, snippet_details, entry_payloads, entry_resources),
    // each updated in place when it exists, else inserted; a new snippet goes to the end of the
    // order. `storedItems` are in stored form; on disk their resources must be the snippets'.
    // Call inside a transaction of an operation.
    void writeSnippet(const SnippetRecord &snippet, const QList<ClipboardItem> &storedItems, SqlConnection &connection);
    // Reads every stored file the items point at (resources and stored file copies) and drops the
    // bytes: the first one that cannot be read ends with its error.
    void verifyStoredResources(const QList<ClipboardItem> &items) const;
    // A snippet name as stored: one line, bounded, without control characters (snippetNameAsKept).
    static QString trimmedSnippetName(const QString &name);

    // ---- Deletion, pruning and the welcome content (ClipboardStoreDeletion.cpp)

    // A condition on rows of "entries" with the values of its "?" parameters, in order.
    struct RowCondition {
        QString sql;
        QList<SqlValue> values;
    };
    // Deletes the entries of one collection, with their dependent rows, in chunks of at most 400
    // identifiers inside one transaction. Nothing at all (no connection, no change counted) for an
    // empty set.
    void deleteEntries(const QSet<QUuid> &ids, ClipboardDataSource source);
    // Deletes the entries of one collection that match any of the conditions, in one transaction.
    // When something was deleted: the history's content cache is emptied, resource files that no
    // entry of the collection uses any more are removed (failures logged), and one change is
    // counted. Deleting the last snippet removes the snippets' whole resource folder; an error of
    // that (or of counting what remains) is thrown after the change was counted.
    void deleteMatchingEntries(const QList<RowCondition> &conditions, ClipboardDataSource source);
    // Deletes the history entries captured strictly before `cutOff`.
    void pruneHistory(const QDateTime &cutOff);
    // Deletes every history entry and the history's resource folder; counts a history change even
    // when the history was empty. An error removing the folder is thrown after that.
    void clearHistory();
    // Whether the welcome content was never stored in this database.
    bool needsWelcomeContent();
    // Once per database: stores the welcome history entries when the history is empty and a sample
    // snippet (`snippetName`, `snippetItems`) when there are no snippets, and records that this was
    // done, in one transaction; then counts a change of both collections. Does nothing when it was
    // done before. Throws validationMissingMandatoryProperty for no entries, OperationCancelled
    // when `stop` is requested before anything is written.
    void insertWelcomeContent(const QList<ClipboardEntry> &entries, const QString &snippetName,
                              const QList<ClipboardItem> &snippetItems, const std::stop_token &stop = {});

    // ---- Deletion by identifier and list metadata (ClipboardStoreListMetadata.cpp)

    // Statements bind at most this many identifiers each, well below the engine's 999 parameters.
    static constexpr qsizetype idChunkSize = 400;
    // From this many identifiers on, list metadata may read the collection in one pass (when they
    // are at least a quarter of it) instead of looking them up in chunks.
    static constexpr qsizetype wholeCollectionReadMinimum = 2000;
    // The identifier texts of `ids`, in the set's order, cut into consecutive chunks of 400.
    static QList<QStringList> idStringChunks(const QSet<QUuid> &ids);

    // For each entry of the collection whose stored payload can be read, its item count, typing
    // content and conversion options, read from the payload JSON alone (no payload decoded, no
    // resource file opened). Rows of another format version, or whose JSON does not read, are left
    // out. An empty set answers at once without opening the connection. On disk, once connected,
    // it reads through a reader connection without taking the operation mutex. The history's
    // metadata comes from the cache of recent entries where it can (see ClipboardListMetadataCache):
    // a saved entry's metadata is put there from the payload it stored.
    QHash<QUuid, ClipboardListMetadata> listMetadata(const QSet<QUuid> &ids, ClipboardDataSource source);

    // ---- End of snippets

private:
    // The operation mutex, held for one operation; counts the operation as activity when it ends.
    class OperationLock {
    public:
        OperationLock(std::recursive_mutex &mutex, IdleRelease &idle) : m_lock(mutex), m_idle(&idle) {}
        OperationLock(OperationLock &&other) noexcept
            : m_lock(std::move(other.m_lock)), m_idle(std::exchange(other.m_idle, nullptr))
        {}
        OperationLock(const OperationLock &) = delete;
        OperationLock &operator=(const OperationLock &) = delete;
        OperationLock &operator=(OperationLock &&) = delete;
        ~OperationLock()
        {
            if (m_idle)
                m_idle->noteActivity(); // before the mutex is released, so an idle release sees it
        }

    private:
        std::unique_lock<std::recursive_mutex> m_lock;
        IdleRelease *m_idle;
    };

    // ---- History helpers, shared with the other operation families ----
    // One entries row as the store reads it (every column but contentText).
    struct EntryRow {
        QString uuid;
        QString collection;
        std::optional<QString> title;
        QString contentType;
        std::int64_t accessedCount = 0;
        std::optional<QString> sourceAppBundleID;
        double timestamp = 0;
        bool requiresAuthentication = false;
        double capturedAt = 0;
    };
    // One entry_payloads row.
    struct PayloadRow {
        QString entryID;
        QString collection;
        std::int64_t formatVersion = 0;
        QByteArray payload;
        std::optional<QString> fingerprint;
    };
    // The columns of EntryRow, in its order, qualified with the table name.
    static const QString &entryColumns();
    static EntryRow readEntryRow(const SqlStatement &statement);
    static PayloadRow readPayloadRow(const SqlStatement &statement);
    // The record of a history row; nothing for another collection, a uuid that is no UUID or no title.
    static std::optional<ClipboardRecord> record(const EntryRow &row);
    // Runs a query over the mirror's record columns (%1; ClipboardHistoryList.h) and hands its rows,
    // skipping unusable ones, to `sink` in history order (as "ORDER BY timestamp DESC, uuid DESC").
    // Any failure is logged and leaves the sink empty (never a partial list). `matches` are what
    // `history_text_matched` finds while the query runs. Only the reading of the rows holds the
    // operation mutex; the sink is called under it. The sink is told beforehand how many rows to
    // expect: the matches, or the mirror's rows when the query lists them all (`wholeHistory`) or
    // also finds rows by their source (`bySource`).
    void listRows(const QString &sql, const std::function<void(SqlStatement &)> &bind,
                  std::vector<std::int64_t> matches, HistoryRowSink &sink, bool wholeHistory = false,
                  bool bySource = false);
    std::optional<QList<ClipboardItem>> loadItems(const QString &uuidText, ClipboardDataSource source,
                                                  SqlConnection &connection);
    // The items of a payload row; on disk their resources must belong to the row's collection.
    QList<ClipboardItem> decodeItems(const PayloadRow &row) const;
    // The entries row of a record: inserted, or updated in place when (uuid, collection) exists.
    // True when it was inserted.
    bool writeEntryRow(const ClipboardRecord &record, const QString &contentText, ClipboardDataSource source,
                       SqlConnection &connection);
    // The payload row (update in place, else insert) and the resource rows of a history entry;
    // returns the stored payload JSON.
    QByteArray writeHistoryPayload(const QString &uuidText, const QList<ClipboardItem> &storedItems,
                                   const QString &fingerprint, SqlConnection &connection);
    void replaceResourceRows(const QString &uuidText, const QList<ClipboardItem> &storedItems,
                             SqlConnection &connection, ClipboardDataSource source);
    QSet<QString> storedResourcePaths(const QString &uuidText, SqlConnection &connection, ClipboardDataSource source);
    // Removes the resource files of `candidates` that no entry of the scope references; never throws
    // (a failure is logged).
    void removeUnusedResources(const QSet<QString> &candidates, SqlConnection &connection,
                               ClipboardResourceScope scope) noexcept;
    // ---- end of history helpers ----

    // Counts one change of `scope` that touched the entries `ids` and publishes their rows as now
    // stored (ClipboardListChange): each one found as `kind`, each one gone as removed. Inside the
    // operation, after the commit. A row that cannot be read makes the rows unknown; the change is
    // counted all the same.
    void notifyRowsChanged(ClipboardResourceScope scope, const QList<QUuid> &ids, ClipboardRowChange::Kind kind,
                           SqlConnection &connection, std::optional<QList<QUuid>> snippetOrder = std::nullopt);
    // Counts one change of `scope` that deleted the entries `ids` (nothing: more than a list follows
    // row by row) and publishes their removal.
    void notifyRowsRemoved(ClipboardResourceScope scope, const std::optional<QList<QUuid>> &ids);

    // Throws std::logic_error on the GUI thread.
    static void refuseGuiThread();
    // Refuses the GUI thread, then takes the operation mutex.
    OperationLock beginOperation() const;
    // The open connection, or one new attempt to open it; never waits. Errors of the attempt pass
    // on and leave the store unconnected. Only inside an operation.
    SqlConnection &openConnection();
    void attemptOpen();
    // Registers the store's SQL functions on a new connection, opens the readers (disk) and
    // installs the history's mirror (on disk: prepares it and starts its fill); keeps the
    // connection. Closes everything on failure.
    void keepConnection(SqlConnection connection);
    void closeConnection();
    // The history's mirror on disk is filled after the open, by a thread of its own: it reads the
    // rows through the readers (under their mutex only), then completes the mirror as an operation.
    // Saves go on meanwhile (the mirror's triggers take them in); every read of the mirror first
    // waits for the fill with awaitHistoryList, which completes the mirror itself when the rows are
    // read but not yet in place. A failed fill leaves it to the next read of the mirror, which then
    // fills it from the table through the store's connection.
    enum class HistoryListFill { complete, reading, read };
    void startHistoryListFill();
    void fillHistoryList();
    // openConnection, then awaitHistoryListFill: for the reads of the mirror, before they take the
    // operation mutex. A read that comes before the open thus opens the store first and waits for
    // the fill that the open started without holding the mutex, so that the wait holds no save up.
    void awaitHistoryList();
    // Waits until the history's mirror is complete (completing it when its rows are read). Inside an
    // operation or before one: called before the operation mutex, the wait holds no save up.
    void awaitHistoryListFill();
    // openConnection, then awaitHistoryListFill: for the reads of the mirror, inside an operation.
    SqlConnection &openHistoryList();
    // Ends a running fill and waits for its thread; never with the operation mutex held.
    void stopHistoryListFill();
    // Right after the disk store opened, under its lease and before any save: removes the resource
    // files and writers' temporary files of both scopes that no entry_resources row names (left by
    // saves that never committed). Never throws (a failure is logged).
    void removeOrphanedResourceFiles(SqlConnection &connection) noexcept;
    // The readers, or none (in memory); under the readers' mutex.
    std::vector<SqlConnection *> readers();
    // The rowids of unprotected history rows of the mirror (ascending), with the pattern checked
    // against LIKE's limit (a too long one throws as LIKE would). Inside an operation.
    const std::vector<std::int64_t> &textScanRows(const QString &pattern);
    // Of `rows`, those whose text is LIKE `pattern`, in ascending order, read through `connections`
    // in parallel. A row that is gone meanwhile is passed over. Once `stop` is requested the scan
    // ends with OperationCancelled; `untested`, when given, then holds the matches found so far
    // together with the rows not yet tested (ascending): every row of `rows` that matches (left
    // empty when a part failed as well).
    // `masks`, when given, gets LikePattern::asciiMask of the bytes read of each row (0 for a row
    // not read), in the order of `rows`.
    std::vector<std::int64_t> textMatches(const QString &pattern, const std::vector<std::int64_t> &rows,
                                          const std::vector<SqlConnection *> &connections,
                                          const std::stop_token &stop = {},
                                          std::optional<std::vector<std::int64_t>> *untested = nullptr,
                                          std::vector<std::uint64_t> *masks = nullptr);
    // The text scan of searchHistory: the matching rowids; OperationCancelled once `stop` is requested.
    // A pattern that narrows the one of the scan before (LikePattern::narrows) tests only the rows
    // that scan left, when the mirror is unchanged since that scan listed its rows.
    std::vector<std::int64_t> scanTexts(const QString &pattern, const std::stop_token &stop);
    // Keeps `rows` (ascending) as what a scan for `pattern` left: every unprotected row whose text
    // matches it is among them. Only when the mirror is still the one of `generation`, unchanged.
    void keepTextScan(const QByteArray &pattern, std::uint64_t generation, std::vector<std::int64_t> rows);
    // Drops the masks of the rows the connection wrote since the last call. Inside an operation.
    void forgetWrittenTextMasks();
    // Adds the masks a scan read (`masks[i]` of `rows[i]`, 0 for nothing) when the connection wrote
    // no row of "entries" since `writes` (m_entryWrites when the scan listed its rows).
    void keepTextMasks(const std::vector<std::int64_t> &rows, const std::vector<std::uint64_t> &masks,
                       std::uint64_t writes);
    // The page cache size of each reader for the database's current size (readerCacheBudgetKiB).
    int readerCacheKiBFor(SqlConnection &connection, std::size_t readerCount);
    // Sets the readers' page caches to `kib` each; under the readers' mutex.
    void applyReaderCacheKiB(int kib);
    // listMetadata without the cache: through a reader when there is one, else in an operation.
    QHash<QUuid, ClipboardListMetadata> readListMetadata(const QSet<QUuid> &ids, ClipboardDataSource source);
    // The reading part of listMetadata, through a reader (`onReader`) or the store's connection.
    QHash<QUuid, ClipboardListMetadata> listMetadata(const QSet<QUuid> &ids, ClipboardDataSource source,
                                                     SqlConnection &connection, bool onReader);
    void probeRead() const;
    // Whether the running search's text scan found the row (`history_text_matched(rowid)`).
    bool isTextMatch(std::int64_t rowid) const;
    // Releases memory when no operation ran since the idle wait saw `activity` operations.
    void releaseMemoryWhenIdle(std::uint64_t activity);
    void releaseMemoryLocked();

    const ClipboardStorage m_storage;
    const std::shared_ptr<const Clock> m_clock;
    const std::shared_ptr<HeldDatabaseKey> m_heldKey; // disk storage only
    const ClipboardDatabaseConfiguration m_configuration;
    EncryptedClipboardDatabase m_encryptedDatabase;
    const ClipboardResourceStore m_historyResources;
    const ClipboardResourceStore m_snippetResources;

    mutable std::recursive_mutex m_mutex;
    std::optional<SqlConnection> m_connection;
    // The readers and their cache size are changed under both mutexes and used under the readers'.
    mutable std::mutex m_readerMutex;
    std::vector<SqlConnection> m_readers;
    int m_readerCacheKiB = EncryptedClipboardDatabase::readerCacheKiB;
    // Set before reads start.
    std::function<void()> m_readProbe;
    std::vector<std::int64_t> m_textMatches; // sorted; only while a search runs
    // What every search reads from the mirror before its scan (the history's sources, the rowids of
    // its unprotected rows) and what the last text scan left, kept while the store's connection
    // changes no row: every change of the mirror is a change of that connection
    // (sqlite3_total_changes counts its triggers' rows too). Each fill has a generation of its own.
    // Dropped when the connection closes or memory is released; under the operation mutex.
    struct TextScan {
        QByteArray pattern;             // UTF-8
        std::vector<std::int64_t> rows; // ascending: every unprotected row whose text matches
    };
    struct MirrorReads {
        int changes = -1;
        std::uint64_t generation = 0;
        std::optional<QSet<QString>> sources;
        std::optional<std::vector<std::int64_t>> unprotectedRows;
        std::optional<TextScan> lastScan;
    };
    MirrorReads m_mirrorReads;
    std::uint64_t m_mirrorGenerations = 0;
    // What the scans learnt of the texts (LikePattern::asciiMask of the bytes they read) by rowid,
    // ascending; kept across writes and memory releases, a row's mask dropped once the connection
    // writes that row of "entries" (its update hook collects their rowids in m_writtenEntries).
    // Emptied when the connection closes. Under the operation mutex, as the writes are.
    struct TextMasks {
        std::vector<std::int64_t> rows;
        std::vector<std::uint64_t> masks;
    };
    TextMasks m_textMasks;
    std::vector<std::int64_t> m_writtenEntries;
    std::uint64_t m_entryWrites = 0;
    std::atomic<std::uint64_t> m_textsScanned{0};
    // m_mirrorReads, emptied when the connection changed a row since it was filled.
    MirrorReads &mirrorReads(SqlConnection &connection);
    // The fill of the history's mirror (see startHistoryListFill); its state and rows under its mutex.
    std::mutex m_historyListMutex;
    std::condition_variable m_historyListChanged;
    HistoryListFill m_historyListFill = HistoryListFill::complete;
    std::optional<historylist::Snapshot> m_historyListRows;
    std::atomic<bool> m_historyListStop{false};
    std::thread m_historyListThread;
    std::atomic<bool> m_connected{false};
    const std::shared_ptr<ClipboardChangeObservers> m_changeObservers;
    // Held while the lookup is called or replaced.
    std::mutex m_sourceAppLookupMutex;
    SourceAppLookup m_sourceAppLookup;
    // Decoded content of recently shown unprotected history entries: 32 values, 32 MiB in all.
    ContentCache m_contentCache;
    ClipboardListMetadataCache m_listMetadataCache; // of history entries
    std::atomic<std::chrono::milliseconds> m_idleReleaseDelay{defaultIdleMemoryReleaseDelay};
    std::atomic<std::uint64_t> m_idleReleases{0};
    // Last member: destroyed (its thread joined) first.
    mutable IdleRelease m_idleRelease;
};

} // namespace lumetra
