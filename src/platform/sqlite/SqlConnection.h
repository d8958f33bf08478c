#pragma once
// A thin layer over one SQLCipher connection: prepared statements with bound values (outside text
// never becomes SQL), typed column reads, and transactions that roll back when their work throws.
// A connection and its statements belong to one thread at a time (the store's serial executor), so
// a connection takes no lock of its own on each call (SQLITE_OPEN_NOMUTEX).
#include "platform/crypto/Crypto.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace lumetra {

// An engine failure: its extended result code and message (never bound values).
class SqlError : public std::exception {
public:
    // `systemError` is the errno of the file operation that failed, 0 when none did.
    SqlError(int code, QString message, int systemError = 0);
    int code() const noexcept { return m_code; }
    // The primary result code (SQLITE_CONSTRAINT for every constraint failure, …).
    int primaryCode() const noexcept { return m_code & 0xff; }
    // The disk (or the user's quota) is full: SQLITE_FULL, or an I/O error from ENOSPC or EDQUOT.
    bool isOutOfSpace() const noexcept;
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    int m_systemError;
    QString m_message;
    std::string m_what;
};

// One column value as the engine stores it: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

class SqlStatement {
public:
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;
    ~SqlStatement();

    // Parameters count from 1, as in the engine.
    SqlStatement &bind(int index, std::nullptr_t);
    SqlStatement &bind(int index, std::int64_t value);
    SqlStatement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    SqlStatement &bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    SqlStatement &bind(int index, double value);
    SqlStatement &bind(int index, const QString &value);
    SqlStatement &bind(int index, const char *value) { return bind(index, QString::fromUtf8(value)); }
    SqlStatement &bind(int index, const QByteArray &value);
    SqlStatement &bind(int index, const SqlValue &value);
    template <typename T> SqlStatement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds the values to parameters 1, 2, … in order.
    template <typename... Values> SqlStatement &bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true when a row is available, false when the statement is done.
    bool step();
    // Steps until done; for statements that return no rows.
    void run();
    // Makes the statement ready to run again, with its bindings cleared.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    SqlValue value(int column) const;
    // The engine's statement, for reads this class does not offer (each value's own bytes).
    sqlite3_stmt *handle() const { return m_statement; }

private:
    friend class SqlConnection;
    SqlStatement(sqlite3 *db, sqlite3_stmt *statement) : m_db(db), m_statement(statement) {}
    void check(int result) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

enum class SqlTransactionMode { deferred, immediate };

class SqlConnection {
public:
    // Opens (and with `create`, creates) the database file. Throws SqlError.
    static SqlConnection open(const QString &path, bool create = true);
    // A private database in memory, without key or file.
    static SqlConnection openInMemory();

    SqlConnection(SqlConnection &&other) noexcept;
    SqlConnection &operator=(SqlConnection &&other) noexcept;
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    ~SqlConnection();

    // Keys the connection with SQLCipher's raw-key form (x'…', the bytes used as the cipher key
    // itself, no passphrase derivation). The hexadecimal copy is wiped at once. Throws SqlError.
    void key(const crypto::SecureBytes &rawKey);

    // Prepares one statement; `sql` is the program's own text, never spliced from input.
    SqlStatement prepare(const QString &sql);

    // Runs one statement with the given values bound in order; returns the number of rows changed.
    template <typename... Values> int execute(const QString &sql, const Values &...values)
    {
        SqlStatement statement = prepare(sql);
        statement.bindAll(values...);
        statement.run();
        return changes();
    }

    // The first column of the first row, or nothing when the statement answers no row.
    template <typename... Values> std::optional<SqlValue> queryValue(const QString &sql, const Values &...values)
    {
        SqlStatement statement = prepare(sql);
        statement.bindAll(values...);
        if (!statement.step())
            return std::nullopt;
        return statement.value(0);
    }

    // Runs `work` inside one transaction: "BEGIN DEFERRED|IMMEDIATE TRANSACTION", then
    // "COMMIT TRANSACTION"; if `work` or the commit throws, "ROLLBACK TRANSACTION" and the error
    // goes on unchanged. Returns what `work` returns.
    template <typename Work> auto transaction(SqlTransactionMode mode, Work &&work) -> decltype(work())
    {
        begin(mode);
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                std::forward<Work>(work)();
                commit();
            } else {
                auto result = std::forward<Work>(work)();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    int changes() const;
    std::int64_t lastInsertRowId() const;
    bool isInTransaction() const;
    sqlite3 *handle() const { return m_db; }

private:
    explicit SqlConnection(sqlite3 *db) : m_db(db) {}
    void begin(SqlTransactionMode mode);
    void commit();
    void rollback() noexcept;

    sqlite3 *m_db = nullptr;
};

} // namespace lumetra
