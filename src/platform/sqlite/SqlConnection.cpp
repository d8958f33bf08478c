/*
 * Wraps SQLCipher's C interface in movable owners and throws SqlError when opening, keying,
 * preparing, binding or stepping fails. A connection is opened, keyed if its database is
 * encrypted, and then prepares statements; a statement binds its parameters, steps through its
 * rows and converts columns to Qt and C++ types. Statements borrow the connection's handle to
 * fetch error details, while each wrapper owns its own engine object and gives it up when moved
 * from. The key has to be set before the database is first read or written.
 */
#include "platform/sqlite/SqlConnection.h"

#include "platform/support/SecureWipe.h"

#include <sqlcipher/sqlite3.h>

#include <cerrno>

namespace lumetra {

SqlError::SqlError(int code, QString message, int systemError)
    : m_code(code), m_systemError(systemError), m_message(std::move(message))
{
    // Built here because what() is noexcept and returns a pointer that must live as long as the
    // error. The message is substituted last, so a "%1" inside it stays as it is.
    m_what = QStringLiteral("SQL error %1: %2").arg(m_code).arg(m_message).toStdString();
}

bool SqlError::isOutOfSpace() const noexcept
{
    // The engine reports a failed write from ENOSPC as SQLITE_FULL, but one from EDQUOT as an I/O
    // error whose errno tells.
    if (primaryCode() == SQLITE_FULL)
        return true;
    // The mask in primaryCode() matters here: a failed write arrives as SQLITE_IOERR_WRITE, 778,
    // and 778 & 0xff is 10, SQLITE_IOERR.
    return primaryCode() == SQLITE_IOERR && (m_systemError == ENOSPC || m_systemError == EDQUOT);
}

namespace {
[[noreturn]] void throwFor(sqlite3 *db, int result)
{
    // The engine reuses its message buffer on later calls, so the text is copied into a QString
    // now. Without a handle only the generic text for the result code is available.
    if (db)
        throw SqlError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_system_errno(db));
    throw SqlError(result, QString::fromUtf8(sqlite3_errstr(result)));
}
} // namespace

// ---- SqlStatement ----

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_statement(std::exchange(other.m_statement, nullptr))
{}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    // Without this test a self-move would finalize the statement and then keep the dangling
    // pointer.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_statement);
}

void SqlStatement::check(int result) const
{
    if (result != SQLITE_OK)
        throwFor(m_db, result);
}

SqlStatement &SqlStatement::bind(int index, std::nullptr_t)
{
    check(sqlite3_bind_null(m_statement, index));
    return *this;
}

SqlStatement &SqlStatement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement, index, sqlite3_int64(value)));
    return *this;
}

SqlStatement &SqlStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value));
    return *this;
}

SqlStatement &SqlStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes before returning, as utf8 dies with this
    // call. A null QString is bound as empty text, not as NULL.
    check(sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

SqlStatement &SqlStatement::bind(int index, const QByteArray &value)
{
    // A null pointer would bind NULL; an empty blob stays an empty blob.
    static const char empty = 0;
    check(sqlite3_bind_blob64(m_statement, index, value.isEmpty() ? &empty : value.constData(),
                              sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
    return *this;
}

SqlStatement &SqlStatement::bind(int index, const SqlValue &value)
{
    std::visit(
        [&](const auto &held) {
            // NULL needs its own branch: a monostate passed on to bind would convert back to
            // SqlValue and call this overload without end.
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                bind(index, nullptr);
            else
                bind(index, held);
        },
        value);
    return *this;
}

bool SqlStatement::step()
{
    // Any result other than a row or the end throws, including SQLITE_BUSY when another connection
    // holds the lock.
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throwFor(m_db, result);
}

void SqlStatement::run()
{
    while (step()) {
    }
}

void SqlStatement::reset()
{
    // The result is ignored because sqlite3_reset only repeats the error of the last step, which
    // step() has already thrown. Bindings survive a reset, hence the separate call to clear them.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool SqlStatement::isNull(int column) const
{
    // Ask this before a typed read: those turn NULL into 0 or an empty value, and the column type
    // is undefined once a read has converted the value.
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqlStatement::int64(int column) const
{
    return std::int64_t(sqlite3_column_int64(m_statement, column));
}

double SqlStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqlStatement::text(int column) const
{
    // The text is fetched before its length, since the fetch may convert the value to UTF-8 and so
    // change the byte count.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

QByteArray SqlStatement::blob(int column) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(m_statement, column));
}

SqlValue SqlStatement::value(int column) const
{
    // Choosing by the stored type means that no read converts the value; NULL takes the default
    // branch.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return int64(column);
    case SQLITE_FLOAT:
        return real(column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB:
        return blob(column);
    default:
        return std::monostate{};
    }
}

// ---- SqlConnection ----

SqlConnection SqlConnection::open(const QString &path, bool create)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and must be closed. The
        // error is therefore built before the close; db is null only when the engine could not
        // allocate a handle.
        SqlError error(db ? sqlite3_extended_errcode(db) : result,
                       QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(result)));
        sqlite3_close_v2(db);
        throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    return SqlConnection(db);
}

SqlConnection SqlConnection::openInMemory()
{
    return open(QStringLiteral(":memory:"));
}

SqlConnection::SqlConnection(SqlConnection &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

SqlConnection &SqlConnection::operator=(SqlConnection &&other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

SqlConnection::~SqlConnection()
{
    // close_v2 waits for statements still alive instead of failing with SQLITE_BUSY.
    sqlite3_close_v2(m_db);
}

// Builds the raw-key literal, two digits per byte: 0xa7 becomes "a7", and 32 bytes give 67
// characters with x and the quotes. SQLCipher does not test the key here; a wrong one shows at the
// first access to the database.
void SqlConnection::key(const crypto::SecureBytes &rawKey)
{
    static const char digits[] = "0123456789abcdef";
    QByteArray text;
    // Reserving the full length keeps append from reallocating, which would leave parts of the key
    // in freed memory that wipe() cannot reach.
    text.reserve(rawKey.size() * 2 + 3);
    text.append("x'");
    for (qsizetype i = 0; i < rawKey.size(); ++i) {
        const unsigned char byte = rawKey.data()[i];
        text.append(digits[byte >> 4]);
        text.append(digits[byte & 0x0f]);
    }
    text.append('\'');
    const int result = sqlite3_key_v2(m_db, "main", text.constData(), int(text.size()));
    // Wiped before the result is checked, so the throw cannot skip it.
    wipe(text);
    if (result != SQLITE_OK)
        throwFor(m_db, result);
}

SqlStatement SqlConnection::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // With no tail pointer, anything after the first statement in the text is silently ignored.
    const int result = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        throwFor(m_db, result);
    }
    return SqlStatement(m_db, statement);
}

int SqlConnection::changes() const
{
    // Counts rows of the latest INSERT, UPDATE or DELETE; other statements leave the number
    // unchanged, so execute() of a BEGIN returns an older count.
    return sqlite3_changes(m_db);
}

std::int64_t SqlConnection::lastInsertRowId() const
{
    return std::int64_t(sqlite3_last_insert_rowid(m_db));
}

bool SqlConnection::isInTransaction() const
{
    // BEGIN turns autocommit off, and a commit or rollback turns it on again.
    return sqlite3_get_autocommit(m_db) == 0;
}

void SqlConnection::begin(SqlTransactionMode mode)
{
    // Immediate takes the write lock now, so a competing writer is met here and not halfway
    // through the work; deferred waits until the first read or write.
    execute(mode == SqlTransactionMode::immediate ? QStringLiteral("BEGIN IMMEDIATE TRANSACTION")
                                                  : QStringLiteral("BEGIN DEFERRED TRANSACTION"));
}

void SqlConnection::commit()
{
    // A commit that fails with SQLITE_BUSY leaves the transaction open; transaction() then rolls
    // it back.
    execute(QStringLiteral("COMMIT TRANSACTION"));
}

void SqlConnection::rollback() noexcept
{
    // The engine may already have rolled back (a failed COMMIT, an I/O error); then there is nothing
    // left to undo and a second ROLLBACK would only fail.
    if (!isInTransaction())
        return;
    try {
        // A failure is swallowed because transaction() is about to rethrow the original error, and
        // an exception leaving a noexcept function would end the process.
        execute(QStringLiteral("ROLLBACK TRANSACTION"));
    } catch (const SqlError &) {
    }
}

} // namespace lumetra
