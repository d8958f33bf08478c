// The read side of the clipboard store for the history: the list in history order, the search, the
// oldest date, rows into records, payload rows into items, and details through the content cache.
#include "core/model/ClipboardPreviewProcessing.h"
#include "core/model/Log.h"
#include "core/store/ClipboardHistoryList.h"
#include "core/store/ClipboardStore.h"
#include "core/store/ParallelReads.h"
#include "platform/support/Errors.h"

#include <algorithm>
#include <cmath>
#include <sqlcipher/sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumetra {

namespace {

const QString kHistory = QStringLiteral("history");
const QString kSnippets = QStringLiteral("snippets");

// Bundle identifiers up to this many are bound as parameters of the statement itself; a larger set
// goes through a temporary table, so no search comes near the engine's limit of 999 parameters.
constexpr qsizetype kMaxBoundSourceIDs = 200;

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

std::optional<QString> optionalText(const SqlStatement &statement, int column)
{
    if (statement.isNull(column))
        return std::nullopt;
    return statement.text(column);
}

// The statement that selects one history entry by its uuid text: the entries row is found through
// its key alone, the columns come from the mirror.
QString historyEntrySql()
{
    return QStringLiteral("SELECT %1 FROM temp.history_list WHERE entryRowid = (SELECT rowid FROM main.entries WHERE "
                          "collection = 'history' AND uuid = ?1 LIMIT 1)");
}

// A text column's bytes as the engine holds them (empty for NULL).
QByteArrayView columnBytes(sqlite3_stmt *row, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return {bytes, sqlite3_column_bytes(row, column)};
}

// The preview kind a stored contentType names, as clipboardPreviewKindFromRaw reads its text
// (the raw names are ASCII, so equal bytes and equal texts are the same thing); unknown otherwise.
ClipboardPreviewKind previewKind(QByteArrayView raw)
{
    static const QList<std::pair<QByteArray, ClipboardPreviewKind>> kinds = [] {
        QList<std::pair<QByteArray, ClipboardPreviewKind>> list;
        for (const ClipboardPreviewKind kind : allClipboardPreviewKinds())
            list.append({toRaw(kind).toUtf8(), kind});
        return list;
    }();
    for (const auto &[name, kind] : kinds) {
        if (raw == name)
            return kind;
    }
    return ClipboardPreviewKind::unknown;
}

// Texts that repeat from row to row (a history holds few source applications) made once and shared.
class SharedTexts {
public:
    QString text(QByteArrayView utf8)
    {
        const std::string_view key(utf8.data(), std::size_t(utf8.size()));
        if (const auto found = m_texts.find(key); found != m_texts.end())
            return found->second;
        QString text = QString::fromUtf8(utf8);
        if (m_texts.size() < kLimit)
            m_texts.emplace(std::string(key), text);
        return text;
    }

private:
    static constexpr std::size_t kLimit = 1024;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

// The record of one row of the mirror's record columns, read straight from the engine's values:
// the same checks and values as ClipboardStore::record(readEntryRow(row)), without the
// intermediate texts.
std::optional<ClipboardRecord> listRecord(sqlite3_stmt *row, SharedTexts &texts)
{
    if (columnBytes(row, 1) != QByteArrayView("history") || sqlite3_column_type(row, 2) == SQLITE_NULL)
        return std::nullopt;
    // Stored identifiers are the bare 36-character form (fromString would also accept braces). A
    // text of 36 bytes that is not ASCII is no UUID either way.
    const QByteArrayView uuid = columnBytes(row, 0);
    if (uuid.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QLatin1StringView(uuid.data(), uuid.size()));
    if (id.isNull())
        return std::nullopt;
    ClipboardRecord record;
    record.id = id;
    record.title = QString::fromUtf8(columnBytes(row, 2));
    if (sqlite3_column_type(row, 5) != SQLITE_NULL)
        record.context.sourceAppBundleID = texts.text(columnBytes(row, 5));
    record.date = dateFromSeconds(sqlite3_column_double(row, 6));
    record.capturedAt = dateFromSeconds(sqlite3_column_double(row, 8));
    record.accessedCount = sqlite3_column_int64(row, 4);
    record.previewKind = previewKind(columnBytes(row, 3));
    record.isSecure = sqlite3_column_int64(row, 7) != 0;
    return record;
}

} // namespace

const QString &ClipboardStore::entryColumns()
{
    static const QString columns = QStringLiteral(
        "entries.uuid, entries.collection, entries.title, entries.contentType, entries.accessedCount, "
        "entries.sourceAppBundleID, entries.timestamp, entries.requiresAuthentication, entries.capturedAt");
    return columns;
}

ClipboardStore::EntryRow ClipboardStore::readEntryRow(const SqlStatement &statement)
{
    EntryRow row;
    row.uuid = statement.text(0);
    row.collection = statement.text(1);
    row.title = optionalText(statement, 2);
    row.contentType = statement.text(3);
    row.accessedCount = statement.int64(4);
    row.sourceAppBundleID = optionalText(statement, 5);
    row.timestamp = statement.real(6);
    row.requiresAuthentication = statement.int64(7) != 0;
    row.capturedAt = statement.real(8);
    return row;
}

ClipboardStore::PayloadRow ClipboardStore::readPayloadRow(const SqlStatement &statement)
{
    PayloadRow row;
    row.entryID = statement.text(0);
    row.collection = statement.text(1);
    row.formatVersion = statement.int64(2);
    row.payload = statement.blob(3);
    row.fingerprint = optionalText(statement, 4);
    return row;
}

std::optional<ClipboardRecord> ClipboardStore::record(const EntryRow &row)
{
    if (row.collection != kHistory || !row.title)
        return std::nullopt;
    const QUuid id = QUuid::fromString(row.uuid);
    // fromString also accepts braces; stored identifiers are the bare 36-character form.
    if (id.isNull() || row.uuid.size() != 36)
        return std::nullopt;
    ClipboardRecord record;
    record.id = id;
    record.title = *row.title;
    record.context.sourceAppBundleID = row.sourceAppBundleID;
    record.date = dateFromSeconds(row.timestamp);
    record.capturedAt = dateFromSeconds(row.capturedAt);
    record.accessedCount = row.accessedCount;
    record.previewKind = clipboardPreviewKindFromRaw(row.contentType).value_or(ClipboardPreviewKind::unknown);
    record.isSecure = row.requiresAuthentication;
    return record;
}

QList<ClipboardRecord> ClipboardStore::records(const QString &sql, const std::function<void(SqlStatement &)> &bind,
                                               qsizetype expectedCount)
{
    const auto lock = beginOperation();
    try {
        SqlStatement statement = openConnection().prepare(sql.arg(historylist::recordColumns()));
        if (bind)
            bind(statement);
        QList<ClipboardRecord> result;
        result.reserve(expectedCount);
        SharedTexts texts;
        while (statement.step()) {
            if (auto converted = listRecord(statement.handle(), texts))
                result.append(std::move(*converted));
        }
        return result;
    } catch (const std::exception &error) {
        logRecordsNotRead(LogLevel::error, error);
        return {};
    }
}

QList<ClipboardRecord> ClipboardStore::historyRecords()
{
    const auto lock = beginOperation();
    qsizetype count = 0;
    try {
        const std::optional<SqlValue> rows =
            openConnection().queryValue(QStringLiteral("SELECT count(*) FROM temp.history_list"));
        if (const auto *number = rows ? std::get_if<std::int64_t>(&*rows) : nullptr)
            count = qsizetype(*number);
    } catch (const std::exception &error) {
        logRecordsNotRead(LogLevel::error, error);
        return {};
    }
    return records(QStringLiteral("SELECT %1 FROM temp.history_list ORDER BY timestamp DESC, uuid DESC"), nullptr,
                   count);
}

std::vector<std::int64_t> ClipboardStore::textMatches(const QString &pattern)
{
    SqlConnection &connection = openConnection();
    std::vector<SqlConnection *> connections = readers();
    sizeReaderCaches(connection, connections);
    if (connections.empty())
        connections.push_back(&connection);
    const QList<parallelreads::Span> spans = parallelreads::spans(connection, int(connections.size()));
    std::vector<std::vector<std::int64_t>> found(std::size_t(spans.size()));
    parallelreads::run(int(spans.size()), [&](int part) {
        // The text first: reading it walks the row's overflow pages once and remembers them, so the
        // column after it is read from the last page alone, which a small cache still holds.
        SqlStatement statement = connections[std::size_t(part)]->prepare(QStringLiteral(
            "SELECT rowid FROM main.entries WHERE rowid BETWEEN ?2 AND ?3 AND +collection = 'history' AND "
            "text_like(?1, contentText) AND requiresAuthentication = 0 ORDER BY rowid"));
        statement.bindAll(pattern, spans[part].first, spans[part].last);
        while (statement.step())
            found[std::size_t(part)].push_back(statement.int64(0));
    });
    // Spans in ascending order, each read in rowid order: the whole list is sorted.
    std::vector<std::int64_t> matches;
    for (const std::vector<std::int64_t> &part : found)
        matches.insert(matches.end(), part.begin(), part.end());
    Q_ASSERT(std::is_sorted(matches.begin(), matches.end()));
    return matches;
}

QList<ClipboardRecord> ClipboardStore::searchHistory(const QString &query, const QSet<QString> &sourceBundleIDs)
{
    const auto lock = beginOperation();
    // The user's text goes between the two "%" unchanged and is bound, never spliced: "%" and "_"
    // act as wildcards, as they always have in this search. The texts are scanned first; the query
    // over the mirror then only asks for the rows found.
    const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
    try {
        m_textMatches = textMatches(pattern);
    } catch (const std::exception &error) {
        logRecordsNotRead(LogLevel::error, error);
        return {};
    }
    const struct Forget {
        std::vector<std::int64_t> &matches;
        ~Forget() { std::vector<std::int64_t>().swap(matches); }
    } forget{m_textMatches};
    const QString head = QStringLiteral("SELECT %1 FROM temp.history_list WHERE "
                                        "((requiresAuthentication = 0 AND history_text_matched(entryRowid)) OR ");
    const QString order = QStringLiteral(") ORDER BY timestamp DESC, uuid DESC");
    const QStringList ids(sourceBundleIDs.cbegin(), sourceBundleIDs.cend());

    if (ids.size() <= kMaxBoundSourceIDs) {
        // Each identifier is bound once, to its own numbered parameter.
        QString sourceMatch = QStringLiteral("0");
        if (!ids.isEmpty()) {
            QStringList parameters;
            for (qsizetype i = 0; i < ids.size(); ++i)
                parameters.append(QStringLiteral("?%1").arg(i + 1));
            sourceMatch = QStringLiteral("ifnull(sourceAppBundleID, '') IN (") + parameters.join(u", ") + u')';
        }
        return records(
            head + sourceMatch + order,
            [&](SqlStatement &statement) {
                for (qsizetype i = 0; i < ids.size(); ++i)
                    statement.bind(int(i + 1), ids[i]);
            },
            qsizetype(m_textMatches.size()));
    }

    // A large set: the identifiers go into a temporary table of this connection, filled in one
    // transaction of its own (the temporary database only) and emptied again afterwards.
    try {
        SqlConnection &connection = openConnection();
        connection.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS search_source_ids "
                                          "(bundleID TEXT PRIMARY KEY) WITHOUT ROWID"));
        connection.transaction(SqlTransactionMode::deferred, [&] {
            connection.execute(QStringLiteral("DELETE FROM temp.search_source_ids"));
            SqlStatement insert = connection.prepare(
                QStringLiteral("INSERT OR IGNORE INTO temp.search_source_ids (bundleID) VALUES (?1)"));
            for (const QString &id : ids) {
                insert.bind(1, id);
                insert.run();
                insert.reset();
            }
        });
    } catch (const std::exception &error) {
        logRecordsNotRead(LogLevel::error, error);
        return {};
    }
    QList<ClipboardRecord> result = records(
        head + QStringLiteral("ifnull(sourceAppBundleID, '') IN (SELECT bundleID FROM temp.search_source_ids)") + order,
        nullptr, qsizetype(m_textMatches.size()));
    try {
        openConnection().execute(QStringLiteral("DELETE FROM temp.search_source_ids"));
    } catch (const std::exception &error) {
        // The next large search empties the table before it fills it.
        logRecordsNotRead(LogLevel::error, error);
    }
    return result;
}

std::optional<QDateTime> ClipboardStore::oldestHistoryDate()
{
    const auto lock = beginOperation();
    try {
        const std::optional<SqlValue> value = openConnection().queryValue(
            QStringLiteral("SELECT min(timestamp) FROM entries WHERE entries.collection = 'history'"));
        if (!value || std::holds_alternative<std::monostate>(*value))
            return std::nullopt;
        if (const auto *real = std::get_if<double>(&*value))
            return dateFromSeconds(*real);
        if (const auto *integer = std::get_if<std::int64_t>(&*value))
            return dateFromSeconds(double(*integer));
        return std::nullopt;
    } catch (const std::exception &error) {
        logOldestDateNotRead(LogLevel::error, error);
        return std::nullopt;
    }
}

std::optional<QList<ClipboardItem>> ClipboardStore::items(const QUuid &id)
{
    const auto lock = beginOperation();
    if (const auto cached = m_contentCache.value(id))
        return cached->items;
    return loadItems(id.toString(QUuid::WithoutBraces).toUpper(), false, openConnection());
}

std::optional<QList<ClipboardItem>> ClipboardStore::loadItems(const QString &uuidText, bool snippets,
                                                              SqlConnection &connection)
{
    SqlStatement statement = connection.prepare(
        QStringLiteral("SELECT entryID, collection, formatVersion, payload, fingerprint FROM entry_payloads "
                       "WHERE entryID = ?1 AND collection = ?2 LIMIT 1"));
    statement.bindAll(uuidText, snippets ? kSnippets : kHistory);
    if (!statement.step())
        return std::nullopt;
    return decodeItems(readPayloadRow(statement));
}

QList<ClipboardItem> ClipboardStore::decodeItems(const PayloadRow &row) const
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

std::optional<ClipboardEntryDetails> ClipboardStore::historyDetails(const QUuid &id, bool includingSecureContent)
{
    const auto lock = beginOperation();
    SqlStatement statement = openConnection().prepare(historyEntrySql().arg(historylist::recordColumns()));
    statement.bind(1, id.toString(QUuid::WithoutBraces).toUpper());
    if (!statement.step())
        return std::nullopt;
    const std::optional<ClipboardRecord> stored = record(readEntryRow(statement));
    if (!stored)
        return std::nullopt;
    return itemDetails(ClipboardItemRecord::history(*stored), includingSecureContent);
}

std::optional<ClipboardEntryDetails> ClipboardStore::details(const ClipboardRecord &record)
{
    const auto lock = beginOperation();
    if (!record.isSecure) {
        if (const auto cached = m_contentCache.value(record.id))
            return ClipboardEntryDetails(ClipboardItemRecord::history(record), cached->items, cached->preview,
                                         std::nullopt);
    }
    return historyDetails(record.id, false);
}

std::optional<ClipboardEntryDetails> ClipboardStore::itemDetails(const ClipboardItemRecord &itemRecord,
                                                                 bool includingSecureContent)
{
    const auto lock = beginOperation();
    const ClipboardRecord &record = itemRecord.record();
    const bool snippet = !itemRecord.isHistory();
    if (record.isSecure && !includingSecureContent)
        return ClipboardEntryDetails(itemRecord, std::nullopt);
    const bool cacheable = !record.isSecure && !snippet;
    if (cacheable) {
        if (const auto cached = m_contentCache.value(record.id))
            return ClipboardEntryDetails(itemRecord, cached->items, cached->preview, std::nullopt);
    }
    std::optional<QList<ClipboardItem>> loaded =
        loadItems(record.id.toString(QUuid::WithoutBraces).toUpper(), snippet, openConnection());
    if (!loaded)
        return std::nullopt;
    auto content = std::make_shared<ClipboardCachedContent>();
    content->items = std::move(*loaded);
    content->preview = ClipboardPreviewProcessing::preview(content->items, m_configuration);
    content->configuration = m_configuration;
    if (cacheable) {
        const std::int64_t cost = content->cost();
        if (cost <= ContentCache::objectCostLimit)
            m_contentCache.insert(record.id, content, cost);
    }
    return ClipboardEntryDetails(itemRecord, content->items, content->preview, std::nullopt);
}

QSet<QString> ClipboardStore::sourceAppBundleIDs(bool snippets)
{
    const auto lock = beginOperation();
    // The history's from its mirror: in "entries" the column lies behind every text.
    SqlStatement statement = openConnection().prepare(
        snippets ? QStringLiteral("SELECT DISTINCT sourceAppBundleID FROM entries WHERE collection = 'snippets'")
                 : QStringLiteral("SELECT DISTINCT sourceAppBundleID FROM temp.history_list"));
    QSet<QString> result;
    while (statement.step()) {
        if (!statement.isNull(0))
            result.insert(statement.text(0));
    }
    return result;
}

} // namespace lumetra
