#pragma once
// The history's entries: the list in history order and the search over the history's mirror
// (ClipboardHistoryList.h), single records and their details through the content cache, the
// fingerprint under which a copy is found again, and the writes (saving an entry with its payload and
// resource rows, a use, new content, protection). Deleting and pruning entries is
// ClipboardEntryDeletion's.
//
// Threading: every blocking method is an operation of the store (ClipboardStoreConnection.h): it
// refuses the GUI thread and holds the operation mutex, except the text scan of a search and the
// read-ahead (`prepareTextScan`), which read on the readers under their mutex alone, beside saves.
// A list copies the mirror's rows under the operation mutex and orders them after releasing it.
// Every write publishes its rows after the commit (ClipboardChangePublisher). `textsScanned` takes no
// mutex.
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardEntry.h"
#include "core/store/ClipboardStoreConnection.h"
#include "core/store/HistoryRowSink.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace lumetra {

class ClipboardChangePublisher;
class ClipboardResourceFiles;

class ClipboardHistoryTable final : public ClipboardConnectionListener {
public:
    ClipboardHistoryTable(ClipboardStoreConnection &connection, ClipboardResourceFiles &resources,
                          ClipboardChangePublisher &publisher);
    ClipboardHistoryTable(const ClipboardHistoryTable &) = delete;
    ClipboardHistoryTable &operator=(const ClipboardHistoryTable &) = delete;

    // ---- Lists and searches (over the history's mirror)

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
    // The distinct source bundle identifiers of one collection (entries without source left out).
    QSet<QString> sourceAppBundleIDs(ClipboardDataSource source);

    // ---- Single entries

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

    // ---- Duplicates and writes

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

    // Row writers that the snippets and the welcome content share; inside a transaction of an
    // operation. The entries row of a record: inserted, or updated in place when (uuid, collection)
    // exists. True when it was inserted.
    static bool writeEntryRow(const ClipboardRecord &record, const QString &contentText, ClipboardDataSource source,
                              SqlConnection &connection);
    // The payload row (update in place, else insert) and the resource rows of a history entry;
    // returns the stored payload JSON.
    QByteArray writeHistoryPayload(const QString &uuidText, const QList<ClipboardItem> &storedItems,
                                   const QString &fingerprint, SqlConnection &connection);

    // The search's state lives as long as the connection: the SQL function `history_text_matched`
    // and the update hook that tells which texts were written are registered on it.
    void connectionOpening(SqlConnection &connection) override;
    void existingDatabaseOpened(SqlConnection &) noexcept override {}
    void connectionClosed() override;
    void memoryReleased() override { m_mirrorReads = {}; }

private:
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
    // Whether the running search's text scan found the row (`history_text_matched(rowid)`).
    bool isTextMatch(std::int64_t rowid) const;

    ClipboardStoreConnection &m_database;
    ClipboardResourceFiles &m_resources;
    ClipboardChangePublisher &m_publisher;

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
};

} // namespace lumetra
