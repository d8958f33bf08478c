/*
 * Defines the SQLite tables for clipboard entries and decides whether an opened database may be
 * used. prepare switches on foreign keys and reads user_version: the current version is accepted
 * as it is, an empty database is filled through install, and everything else is refused. Rows
 * belong together by entry ID and collection, and cascading deletes run along that pair, so they
 * depend on the foreign key setting made for the connection.
 */
#include "core/store/ClipboardSchema.h"

#include "core/store/ClipboardStorageError.h"
#include "platform/sqlite/SqlConnection.h"

namespace lumetra {

namespace {

// Gives nothing for a missing value and for one of another type, so callers can treat an
// unreadable answer as a failure and not as zero.
std::optional<std::int64_t> integerValue(const std::optional<SqlValue> &value)
{
    if (!value)
        return std::nullopt;
    if (const auto *number = std::get_if<std::int64_t>(&*value))
        return *number;
    return std::nullopt;
}

} // namespace

// The statements run one by one in this order; an index or the INSERT needs its table to exist
// already. The key pairs uuid with collection, so one uuid can occur in both history and snippets.
// Deleting an entry removes its payload and snippet details, and the payload's removal takes its
// resource rows along.
QStringList ClipboardSchema::creationStatements()
{
    // The checks hold rules that writers must meet. app_metadata has a single row, with id 1. A
    // history entry needs a title and a fingerprint; a snippet has a NULL title and keeps its name
    // in snippet_details. The three shortcut columns are all NULL or all set, with a key code from
    // 0 to 127. The last index covers only rows with a key code, so many snippets can go without a
    // shortcut while no two share one.
    return {
        QStringLiteral("CREATE TABLE \"app_metadata\" ("
                       "\"id\" INTEGER PRIMARY KEY NOT NULL CHECK (\"id\" = 1), "
                       "\"welcomeSeeded\" INTEGER NOT NULL CHECK (\"welcomeSeeded\" IN (0, 1)))"),
        QStringLiteral("INSERT INTO \"app_metadata\" (\"id\", \"welcomeSeeded\") VALUES (1, 0)"),

        QStringLiteral("CREATE TABLE \"entries\" ("
                       "\"uuid\" TEXT NOT NULL, "
                       "\"collection\" TEXT NOT NULL CHECK (\"collection\" IN ('history', 'snippets')), "
                       "\"title\" TEXT, "
                       "\"contentText\" TEXT NOT NULL, "
                       "\"contentType\" TEXT NOT NULL, "
                       "\"accessedCount\" INTEGER NOT NULL CHECK (\"accessedCount\" >= 0), "
                       "\"sourceAppBundleID\" TEXT, "
                       "\"timestamp\" REAL NOT NULL, "
                       "\"requiresAuthentication\" INTEGER NOT NULL CHECK (\"requiresAuthentication\" IN (0, 1)) "
                       "DEFAULT 0, "
                       "\"capturedAt\" REAL NOT NULL DEFAULT 0.0, "
                       "PRIMARY KEY (\"uuid\", \"collection\"), "
                       "CHECK (((\"collection\" = 'history') AND (\"title\" IS NOT NULL)) OR "
                       "((\"collection\" = 'snippets') AND (\"title\" IS NULL))))"),
        QStringLiteral("CREATE INDEX \"index_entries_on_collection_timestamp_desc_uuid_desc\" ON \"entries\"("
                       "\"collection\", \"timestamp\" DESC, \"uuid\" DESC)"),

        QStringLiteral("CREATE TABLE \"entry_payloads\" ("
                       "\"entryID\" TEXT NOT NULL, "
                       "\"collection\" TEXT NOT NULL, "
                       "\"formatVersion\" INTEGER NOT NULL CHECK (\"formatVersion\" = 1), "
                       "\"payload\" BLOB NOT NULL, "
                       "\"fingerprint\" TEXT, "
                       "PRIMARY KEY (\"entryID\", \"collection\"), "
                       "FOREIGN KEY (\"entryID\", \"collection\") REFERENCES \"entries\"(\"uuid\", \"collection\") "
                       "ON DELETE CASCADE, "
                       "CHECK ((\"collection\" != 'history') OR (\"fingerprint\" IS NOT NULL)))"),
        QStringLiteral("CREATE INDEX \"index_entry_payloads_on_collection_fingerprint_entryid\" ON \"entry_payloads\"("
                       "\"collection\", \"fingerprint\", \"entryID\")"),

        QStringLiteral("CREATE TABLE \"entry_resources\" ("
                       "\"entryID\" TEXT NOT NULL, "
                       "\"collection\" TEXT NOT NULL, "
                       "\"resourcePath\" TEXT NOT NULL CHECK (length(\"resourcePath\") > 0), "
                       "PRIMARY KEY (\"entryID\", \"collection\", \"resourcePath\"), "
                       "FOREIGN KEY (\"entryID\", \"collection\") REFERENCES \"entry_payloads\"(\"entryID\", "
                       "\"collection\") ON DELETE CASCADE) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX \"index_entry_resources_on_collection_resourcepath_entryid\" ON "
                       "\"entry_resources\"(\"collection\", \"resourcePath\", \"entryID\")"),

        QStringLiteral(
            "CREATE TABLE \"snippet_details\" ("
            "\"entryID\" TEXT NOT NULL, "
            "\"collection\" TEXT NOT NULL CHECK (\"collection\" = 'snippets') DEFAULT 'snippets', "
            "\"name\" TEXT NOT NULL CHECK (length(trim(\"name\")) > 0), "
            "\"normalizedName\" TEXT NOT NULL, "
            "\"normalizedText\" TEXT NOT NULL, "
            "\"updatedAt\" REAL NOT NULL, "
            "\"sortOrder\" INTEGER NOT NULL DEFAULT 0, "
            "\"shortcutKeyCode\" INTEGER, "
            "\"shortcutModifiers\" INTEGER, "
            "\"shortcutAction\" TEXT, "
            "CHECK ((((\"shortcutKeyCode\" IS NULL) AND (\"shortcutModifiers\" IS NULL)) AND "
            "(\"shortcutAction\" IS NULL)) OR "
            "((((\"shortcutKeyCode\" IS NOT NULL) AND (\"shortcutModifiers\" IS NOT NULL)) AND "
            "(\"shortcutAction\" IS NOT NULL)) AND "
            "((((\"shortcutKeyCode\" >= 0) AND (\"shortcutKeyCode\" <= 127)) AND (\"shortcutModifiers\" >= 0)) AND "
            "(\"shortcutAction\" IN ('copy', 'typeText'))))), "
            "PRIMARY KEY (\"entryID\", \"collection\"), "
            "FOREIGN KEY (\"entryID\", \"collection\") REFERENCES \"entries\"(\"uuid\", \"collection\") "
            "ON DELETE CASCADE)"),
        QStringLiteral("CREATE INDEX \"index_snippet_details_on_normalizedname_entryid\" ON \"snippet_details\"("
                       "\"normalizedName\", \"entryID\")"),
        QStringLiteral("CREATE INDEX \"index_snippet_details_on_sortorder_entryid\" ON \"snippet_details\"("
                       "\"sortOrder\", \"entryID\")"),
        QStringLiteral("CREATE UNIQUE INDEX snippet_shortcut ON snippet_details(shortcutKeyCode, shortcutModifiers)\n"
                       "  WHERE shortcutKeyCode IS NOT NULL"),
    };
}

// Opens no transaction and leaves user_version alone, so a database built by this alone still
// reads as version 0.
void ClipboardSchema::createTables(SqlConnection &connection)
{
    for (const QString &statement : creationStatements())
        connection.execute(statement);
}

// Has to run inside a transaction, as prepare does it. Stopping halfway without one could leave
// tables at version 0, which prepare then refuses.
void ClipboardSchema::install(SqlConnection &connection)
{
    createTables(connection);
    connection.execute(QStringLiteral("PRAGMA user_version = ") + QString::number(version));
}

// Must be called outside a transaction, where SQLite would ignore the change of foreign_keys.
void ClipboardSchema::prepare(SqlConnection &connection)
{
    // The setting belongs to the connection and is not saved in the file, so it is made before the
    // early return for a database that is already current.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    // SQLite reports no error when it cannot enforce foreign keys, so the setting is read back. No
    // answer at all counts as a failure too.
    if (integerValue(connection.queryValue(QStringLiteral("PRAGMA foreign_keys"))) != 1)
        throw ClipboardStorageError::unavailable();

    const std::optional<std::int64_t> storedVersion =
        integerValue(connection.queryValue(QStringLiteral("PRAGMA user_version")));
    if (!storedVersion)
        throw ClipboardStorageError::unsupportedSchema();
    if (*storedVersion == version)
        return;
    // There is no migration: an older or newer version is refused alike. Only 0, the value of a
    // fresh file, goes on.
    if (*storedVersion != 0)
        throw ClipboardStorageError::unsupportedSchema();

    // A database with objects of its own but no version is someone else's: never adopt it.
    const std::optional<std::int64_t> hasObjects = integerValue(connection.queryValue(
        QStringLiteral("SELECT EXISTS (SELECT * FROM \"sqlite_master\" WHERE NOT (\"name\" LIKE 'sqlite_%'))")));
    // An empty optional also differs from 0, so a query without a usable answer leads to refusal.
    // SQLite's own sqlite_ objects are not counted.
    if (hasObjects != 0)
        throw ClipboardStorageError::unsupportedSchema();
    // Tables, metadata row and version number are committed together, so other connections do not
    // see a half-built schema.
    connection.transaction(SqlTransactionMode::deferred, [&] { install(connection); });
}

} // namespace lumetra
