// The read side of the clipboard store for the history: the list in history order, the search, the
// oldest date, rows into records, payload rows into items, and details through the content cache.
#include "core/model/Log.h"
#include "core/store/ClipboardStore.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"

#include <cmath>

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

// The statement that selects one history entry by its uuid text.
QString historyEntrySql()
{
    return QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND uuid = ?1 LIMIT 1");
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

QList<ClipboardRecord> ClipboardStore::records(const QString &sql, const std::function<void(SqlStatement &)> &bind)
{
    const auto lock = beginOperation();
    try {
        SqlStatement statement = openConnection().prepare(sql.arg(entryColumns()));
        if (bind)
            bind(statement);
        QList<ClipboardRecord> result;
        while (statement.step()) {
            if (auto converted = record(readEntryRow(statement)))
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
    return records(QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' "
                                  "ORDER BY timestamp DESC, uuid DESC"),
                   nullptr);
}

QList<ClipboardRecord> ClipboardStore::searchHistory(const QString &query, const QSet<QString> &sourceBundleIDs)
{
    const auto lock = beginOperation();
    // The user's text goes between the two "%" unchanged and is bound, never spliced: "%" and "_"
    // act as wildcards, as they always have in this search.
    const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
    const QString head = QStringLiteral("SELECT %1 FROM entries WHERE entries.collection = 'history' AND "
                                        "((requiresAuthentication = 0 AND contentText LIKE ?1) OR ");
    const QString order = QStringLiteral(") ORDER BY timestamp DESC, uuid DESC");
    const QStringList ids(sourceBundleIDs.cbegin(), sourceBundleIDs.cend());

    if (ids.size() <= kMaxBoundSourceIDs) {
        // Each identifier is bound once, to its own numbered parameter.
        QString sourceMatch = QStringLiteral("0");
        if (!ids.isEmpty()) {
            QStringList parameters;
            for (qsizetype i = 0; i < ids.size(); ++i)
                parameters.append(QStringLiteral("?%1").arg(i + 2));
            sourceMatch = QStringLiteral("ifnull(sourceAppBundleID, '') IN (") + parameters.join(u", ") + u')';
        }
        return records(head + sourceMatch + order, [&](SqlStatement &statement) {
            statement.bind(1, pattern);
            for (qsizetype i = 0; i < ids.size(); ++i)
                statement.bind(int(i + 2), ids[i]);
        });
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
        [&](SqlStatement &statement) { statement.bind(1, pattern); });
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
    SqlStatement statement = openConnection().prepare(historyEntrySql().arg(entryColumns()));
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
    content->preview = storedPreview(content->items, m_configuration);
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
    SqlStatement statement = openConnection().prepare(
        QStringLiteral("SELECT DISTINCT sourceAppBundleID FROM entries WHERE collection = ?1"));
    statement.bind(1, snippets ? kSnippets : kHistory);
    QSet<QString> result;
    while (statement.step()) {
        if (!statement.isNull(0))
            result.insert(statement.text(0));
    }
    return result;
}

} // namespace lumetra
