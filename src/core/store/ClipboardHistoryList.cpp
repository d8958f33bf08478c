#include "core/store/ClipboardHistoryList.h"

#include "core/store/ParallelReads.h"

#include <QByteArray>
#include <QList>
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

void check(sqlite3 *db, int result)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
        throw SqlError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// A statement prepared on the engine's handle: the copy needs each value's own type and bytes.
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Statement prepare(SqlConnection &connection, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int result = sqlite3_prepare_v2(connection.handle(), utf8.constData(), int(utf8.size()), &statement, nullptr);
    Statement owned(statement, &sqlite3_finalize);
    check(connection.handle(), result);
    return owned;
}

// Appends the history rows of one span, read through `reader`, in rowid order to `buffer`.
void readSpan(SqlConnection &reader, parallelreads::Span span, QByteArray &buffer, int &rows)
{
    const Statement select = prepare(reader, QStringLiteral("SELECT rowid, %1 FROM main.entries WHERE rowid BETWEEN "
                                                            "?1 AND ?2 AND +collection = 'history' ORDER BY rowid")
                                                 .arg(QLatin1String(kColumns)));
    check(reader.handle(), sqlite3_bind_int64(select.get(), 1, span.first));
    check(reader.handle(), sqlite3_bind_int64(select.get(), 2, span.last));
    rows = 0;
    int result;
    while ((result = sqlite3_step(select.get())) == SQLITE_ROW) {
        for (int column = 0; column < kColumnCount; ++column)
            appendValue(buffer, select.get(), column);
        ++rows;
    }
    check(reader.handle(), result);
}

} // namespace

const QString &recordColumns()
{
    static const QString columns =
        QStringLiteral("uuid, 'history', title, contentType, accessedCount, sourceAppBundleID, timestamp, "
                       "requiresAuthentication, capturedAt");
    return columns;
}

void install(SqlConnection &connection, const std::vector<SqlConnection *> &readers)
{
    connection.transaction(SqlTransactionMode::deferred, [&] {
        createTable(connection);
        if (readers.empty()) {
            connection.execute(QStringLiteral("INSERT INTO history_list (entryRowid, %1) SELECT rowid, %1 FROM "
                                              "main.entries WHERE +collection = 'history' ORDER BY rowid")
                                   .arg(QLatin1String(kColumns)));
        } else {
            const QList<parallelreads::Span> spans = parallelreads::spans(connection, int(readers.size()));
            // Each buffer is first allocated on this thread and grows by realloc, which stays in the
            // allocator's arena of this thread: nothing large is left behind in the arenas of the
            // short-lived reading threads, whose free memory malloc_trim cannot give back.
            QList<QByteArray> buffers(spans.size());
            for (QByteArray &buffer : buffers)
                buffer.reserve(64 * 1024);
            QList<int> rowCounts(spans.size());
            parallelreads::run(int(spans.size()), [&](int part) {
                readSpan(*readers[std::size_t(part)], spans[part], buffers[part], rowCounts[part]);
            });
            const Statement insert = prepare(
                connection,
                QStringLiteral("INSERT INTO history_list (entryRowid, %1) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                    .arg(QLatin1String(kColumns)));
            sqlite3_stmt *statement = insert.get();
            for (qsizetype part = 0; part < spans.size(); ++part) {
                const char *at = buffers[part].constData();
                for (int row = 0; row < rowCounts[part]; ++row) {
                    for (int column = 0; column < kColumnCount; ++column)
                        at = bindValue(statement, column + 1, at);
                    check(connection.handle(), sqlite3_step(statement));
                    sqlite3_reset(statement);
                }
                buffers[part] = QByteArray(); // given back as soon as it is copied
            }
        }
        createTriggers(connection);
    });
}

} // namespace lumetra::historylist
