#include "core/store/ClipboardHistoryList.h"

#include "core/store/ParallelReads.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sqlcipher/sqlite3.h>

namespace lumetra::historylist {

namespace {

// The copied columns of "entries", in the mirror's column order after entryRowid. The declared
// types are those of "entries", so values, comparisons and order are the same in both tables.
const char *const kColumns =
    "uuid, title, contentType, accessedCount, sourceAppBundleID, timestamp, requiresAuthentication, capturedAt";
constexpr int kColumnCount = 9; // entryRowid and the eight above

QString newValues(const QString &row)
{
    return QStringLiteral("%1.rowid, %1.uuid, %1.title, %1.contentType, %1.accessedCount, %1.sourceAppBundleID, "
                          "%1.timestamp, %1.requiresAuthentication, %1.capturedAt")
        .arg(row);
}

void createTable(SqlConnection &connection)
{
    connection.execute(QStringLiteral("CREATE TEMP TABLE history_list (entryRowid INTEGER PRIMARY KEY, uuid TEXT, "
                                      "title TEXT, contentType TEXT, accessedCount INTEGER, sourceAppBundleID TEXT, "
                                      "timestamp REAL, requiresAuthentication INTEGER, capturedAt REAL)"));
}

void createTriggers(SqlConnection &connection)
{
    const QString columns = QStringLiteral("entryRowid, ") + QLatin1String(kColumns);
    connection.execute(QStringLiteral("CREATE TEMP TRIGGER history_list_insert AFTER INSERT ON main.entries "
                                      "WHEN new.collection = 'history' BEGIN "
                                      "INSERT INTO history_list (%1) VALUES (%2); END")
                           .arg(columns, newValues(QStringLiteral("new"))));
    // Delete and insert again: an update may move a row into or out of the history, or change its rowid.
    connection.execute(QStringLiteral("CREATE TEMP TRIGGER history_list_update AFTER UPDATE ON main.entries "
                                      "WHEN old.collection = 'history' OR new.collection = 'history' BEGIN "
                                      "DELETE FROM history_list WHERE entryRowid = old.rowid; "
                                      "INSERT INTO history_list (%1) SELECT %2 WHERE new.collection = 'history'; END")
                           .arg(columns, newValues(QStringLiteral("new"))));
    connection.execute(QStringLiteral("CREATE TEMP TRIGGER history_list_delete AFTER DELETE ON main.entries "
                                      "WHEN old.collection = 'history' BEGIN "
                                      "DELETE FROM history_list WHERE entryRowid = old.rowid; END"));
}

// Rows copied from a reader: each value as its type byte, then 8 bytes (INTEGER, REAL) or a
// length and the bytes (TEXT, BLOB); nothing more for NULL. One buffer per span keeps the copy
// compact and exact (every type and byte as stored).
void appendValue(QByteArray &buffer, sqlite3_stmt *statement, int column)
{
    const int type = sqlite3_column_type(statement, column);
    buffer.append(char(type));
    switch (type) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 value = sqlite3_column_int64(statement, column);
        buffer.append(reinterpret_cast<const char *>(&value), sizeof value);
        break;
    }
    case SQLITE_FLOAT: {
        const double value = sqlite3_column_double(statement, column);
        buffer.append(reinterpret_cast<const char *>(&value), sizeof value);
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const void *bytes = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(statement, column))
                                                : sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        buffer.append(reinterpret_cast<const char *>(&size), sizeof size);
        buffer.append(static_cast<const char *>(bytes), size);
        break;
    }
    default:
        break;
    }
}

// Binds the value at `at` to parameter `index` (the bytes stay in the buffer) and returns the
// position after it.
const char *bindValue(sqlite3_stmt *statement, int index, const char *at)
{
    const int type = *at++;
    int result = SQLITE_OK;
    switch (type) {
    case SQLITE_INTEGER: {
        sqlite3_int64 value;
        std::memcpy(&value, at, sizeof value);
        result = sqlite3_bind_int64(statement, index, value);
        at += sizeof value;
        break;
    }
    case SQLITE_FLOAT: {
        double value;
        std::memcpy(&value, at, sizeof value);
        result = sqlite3_bind_double(statement, index, value);
        at += sizeof value;
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        int size;
        std::memcpy(&size, at, sizeof size);
        at += sizeof size;
        result = type == SQLITE_TEXT ? sqlite3_bind_text(statement, index, at, size, SQLITE_STATIC)
                                     : sqlite3_bind_blob(statement, index, at, size, SQLITE_STATIC);
        at += size;
        break;
    }
    default:
        result = sqlite3_bind_null(statement, index);
        break;
    }
    if (result != SQLITE_OK)
        throw SqlError(result, QString::fromUtf8(sqlite3_errstr(result)));
    return at;
}

// The position after the value at `at`.
const char *skipCopiedValue(const char *at)
{
    const int type = *at++;
    switch (type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return at + sizeof(std::int64_t);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        int size;
        std::memcpy(&size, at, sizeof size);
        return at + sizeof size + size;
    }
    default:
        return at;
    }
}

void check(sqlite3 *db, int result)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
        throw SqlError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// A statement prepared on the engine's handle: the copy needs each value's own type and bytes.
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Statement prepareStatement(SqlConnection &connection, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int result = sqlite3_prepare_v2(connection.handle(), utf8.constData(), int(utf8.size()), &statement, nullptr);
    Statement owned(statement, &sqlite3_finalize);
    check(connection.handle(), result);
    return owned;
}

// Appends the history rows of one span, read through `reader`, in rowid order to `buffer`; stops
// early (the span then is incomplete) when `stop` is set.
void readSpan(SqlConnection &reader, parallelreads::Span span, QByteArray &buffer, int &rows,
              const std::function<void()> &firstRow, const std::atomic<bool> &stop)
{
    const Statement select =
        prepareStatement(reader, QStringLiteral("SELECT rowid, %1 FROM main.entries WHERE rowid BETWEEN "
                                                "?1 AND ?2 AND +collection = 'history' ORDER BY rowid")
                                     .arg(QLatin1String(kColumns)));
    check(reader.handle(), sqlite3_bind_int64(select.get(), 1, span.first));
    check(reader.handle(), sqlite3_bind_int64(select.get(), 2, span.last));
    rows = 0;
    int result;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        for (int column = 0; column < kColumnCount; ++column)
            appendValue(buffer, select.get(), column);
        if (++rows == 1 && firstRow)
            firstRow();
        if (rows % 256 == 0 && stop.load(std::memory_order_relaxed))
            return;
    }
    check(reader.handle(), result);
}

const char *const kWrittenTriggers[] = {"history_list_written_insert", "history_list_written_update",
                                        "history_list_written_delete"};

// The entries rowids written since `prepare`, ascending and each once.
std::vector<std::int64_t> writtenRows(SqlConnection &connection)
{
    std::vector<std::int64_t> rows;
    SqlStatement statement =
        connection.prepare(QStringLiteral("SELECT DISTINCT entryRowid FROM temp.history_list_written ORDER BY 1"));
    while (statement.step())
        rows.push_back(statement.int64(0));
    return rows;
}

void endRecordOfWrites(SqlConnection &connection)
{
    for (const char *trigger : kWrittenTriggers)
        connection.execute(QStringLiteral("DROP TRIGGER temp.%1").arg(QLatin1String(trigger)));
    connection.execute(QStringLiteral("DROP TABLE temp.history_list_written"));
}

} // namespace

const QString &recordColumns()
{
    static const QString columns =
        QStringLiteral("uuid, 'history', title, contentType, accessedCount, sourceAppBundleID, timestamp, "
                       "requiresAuthentication, capturedAt");
    return columns;
}

void prepare(SqlConnection &connection)
{
    connection.transaction(SqlTransactionMode::deferred, [&] {
        createTable(connection);
        createTriggers(connection);
        // No constraint, so no conflict clause of the writing statement reaches these inserts.
        connection.execute(QStringLiteral("CREATE TEMP TABLE history_list_written (entryRowid INTEGER)"));
        connection.execute(QStringLiteral("CREATE TEMP TRIGGER %1 AFTER INSERT ON main.entries BEGIN "
                                          "INSERT INTO history_list_written VALUES (new.rowid); END")
                               .arg(QLatin1String(kWrittenTriggers[0])));
        connection.execute(QStringLiteral("CREATE TEMP TRIGGER %1 AFTER UPDATE ON main.entries BEGIN "
                                          "INSERT INTO history_list_written VALUES (old.rowid), (new.rowid); END")
                               .arg(QLatin1String(kWrittenTriggers[1])));
        connection.execute(QStringLiteral("CREATE TEMP TRIGGER %1 AFTER DELETE ON main.entries BEGIN "
                                          "INSERT INTO history_list_written VALUES (old.rowid); END")
                               .arg(QLatin1String(kWrittenTriggers[2])));
    });
}

std::optional<Snapshot> read(const std::vector<SqlConnection *> &readers, const std::function<void()> &firstRow,
                             const std::atomic<bool> &stop)
{
    if (readers.empty())
        return std::nullopt;
    const QList<parallelreads::Span> spans = parallelreads::spans(*readers.front(), int(readers.size()));
    Snapshot snapshot;
    // Each buffer is first allocated on this thread and grows by realloc, which stays in the
    // allocator's arena of this thread: nothing large is left behind in the arenas of the
    // short-lived reading threads, whose free memory malloc_trim cannot give back.
    snapshot.buffers.resize(spans.size());
    for (QByteArray &buffer : snapshot.buffers)
        buffer.reserve(64 * 1024);
    snapshot.rowCounts.resize(spans.size());
    parallelreads::run(int(spans.size()), [&](int part) {
        readSpan(*readers[std::size_t(part)], spans[part], snapshot.buffers[part], snapshot.rowCounts[part],
                 part == 0 ? firstRow : std::function<void()>(), stop);
    });
    if (stop)
        return std::nullopt;
    return snapshot;
}

void complete(SqlConnection &connection, std::optional<Snapshot> snapshot)
{
    connection.transaction(SqlTransactionMode::deferred, [&] {
        if (!snapshot) {
            connection.execute(QStringLiteral("DELETE FROM temp.history_list"));
            connection.execute(QStringLiteral("INSERT INTO history_list (entryRowid, %1) SELECT rowid, %1 FROM "
                                              "main.entries WHERE +collection = 'history' ORDER BY rowid")
                                   .arg(QLatin1String(kColumns)));
        } else {
            const std::vector<std::int64_t> written = writtenRows(connection);
            const Statement insert = prepareStatement(
                connection,
                QStringLiteral("INSERT INTO history_list (entryRowid, %1) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                    .arg(QLatin1String(kColumns)));
            sqlite3_stmt *statement = insert.get();
            for (qsizetype part = 0; part < snapshot->buffers.size(); ++part) {
                const char *at = snapshot->buffers[part].constData();
                for (int row = 0; row < snapshot->rowCounts[part]; ++row) {
                    // The first value is the rowid: a row written meanwhile is in the mirror as it is now.
                    std::int64_t rowid = 0;
                    std::memcpy(&rowid, at + 1, sizeof rowid);
                    const bool isWritten = std::binary_search(written.begin(), written.end(), rowid);
                    for (int column = 0; column < kColumnCount; ++column)
                        at = isWritten ? skipCopiedValue(at) : bindValue(statement, column + 1, at);
                    if (isWritten)
                        continue;
                    check(connection.handle(), sqlite3_step(statement));
                    sqlite3_reset(statement);
                }
                snapshot->buffers[part] = QByteArray(); // given back as soon as it is copied
            }
        }
        endRecordOfWrites(connection);
    });
}

void install(SqlConnection &connection)
{
    prepare(connection);
    complete(connection, std::nullopt);
}

} // namespace lumetra::historylist
