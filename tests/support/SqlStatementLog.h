#pragma once
// Records the SQL text of every statement a connection runs (placeholders unexpanded), so tests can
// see how work was split into statements. Install it inside an operation of the store; it stays on
// the connection until it is destroyed.
#include "platform/sqlite/SqlConnection.h"

#include <QStringList>
#include <mutex>
#include <sqlcipher/sqlite3.h>

namespace lumetra::test {

class SqlStatementLog {
public:
    explicit SqlStatementLog(SqlConnection &connection) : m_db(connection.handle())
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &SqlStatementLog::record, this);
    }
    ~SqlStatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    SqlStatementLog(const SqlStatementLog &) = delete;
    SqlStatementLog &operator=(const SqlStatementLog &) = delete;

    // The statements whose text contains `fragment`, in the order they ran.
    QStringList matching(const QString &fragment) const
    {
        const std::lock_guard lock(m_mutex);
        QStringList found;
        for (const QString &statement : m_statements)
            if (statement.contains(fragment))
                found.append(statement);
        return found;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_statements.clear();
    }

private:
    static int record(unsigned, void *context, void *, void *sql)
    {
        auto *log = static_cast<SqlStatementLog *>(context);
        const std::lock_guard lock(log->m_mutex);
        log->m_statements.append(QString::fromUtf8(static_cast<const char *>(sql)));
        return 0;
    }

    sqlite3 *m_db;
    mutable std::mutex m_mutex;
    QStringList m_statements;
};

} // namespace lumetra::test
