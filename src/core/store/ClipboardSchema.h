#pragma once
// The one definition of the database schema (five tables, their indexes, version 1) and the
// preparation every new connection gets before the store uses it: foreign keys on, version checked,
// schema installed into an empty database. Runs on the connection's own thread.
#include <QStringList>

namespace lumetra {

class SqlConnection;

struct ClipboardSchema {
    static constexpr int version = 1;

    // Throws ClipboardStorageError: unavailable when the engine does not enforce foreign keys,
    // unsupportedSchema for a database of another version or a non-empty one without version.
    // An SQL failure while installing rolls back and is thrown unchanged.
    static void prepare(SqlConnection &connection);
    // Creates the tables and sets the version; runs inside the transaction of `prepare`.
    static void install(SqlConnection &connection);
    static void createTables(SqlConnection &connection);
    // The statements of `createTables`, in order.
    static QStringList creationStatements();
};

} // namespace lumetra
