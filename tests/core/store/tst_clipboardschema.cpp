// The schema on a fresh connection: what is created, the version checks, and the constraint table
// (titles, fingerprints, names, shortcut shapes, duplicate shortcuts, cascades) as one table of cases.
#include "core/store/ClipboardSchema.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/sqlite/SqlConnection.h"

#include <QTest>

using namespace lumetra;

namespace {
// A complete, valid history row. The constraint cases make broken variants by replacing one
// fragment of this text, such as 'Title' or the ", 0, 1.0" pair, so a change here has to keep
// those fragments. A replacement that finds nothing leaves the statement valid, and the case
// expecting a refusal then fails.
const char *historyEntry = "INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, "
                           "timestamp) VALUES ('H', 'history', 'Title', 'text', 'text', 0, 1.0)";
// NULL occurs exactly once here, so replacing it in the "snippet entry with title" case changes
// the title and nothing else.
const char *snippetEntry = "INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, "
                           "timestamp) VALUES ('S', 'snippets', NULL, 'text', 'text', 0, 1.0)";
// Same as the snippet above under another uuid, for cases that need two entries competing for one
// shortcut.
const char *secondSnippetEntry =
    "INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, timestamp) "
    "VALUES ('T', 'snippets', NULL, 'text', 'text', 0, 1.0)";
// Needs the entry 'H' inserted first. The blob is a single zero byte, since the cases only look at
// the columns around it.
const char *historyPayload = "INSERT INTO entry_payloads (entryID, collection, formatVersion, payload, fingerprint) "
                             "VALUES ('H', 'history', 1, x'00', 'f')";
// Needs both the entry and its payload in place; with the entry alone the insert is refused.
const char *historyResource =
    "INSERT INTO entry_resources (entryID, collection, resourcePath) VALUES ('H', 'history', 'a.blob')";

// Builds the insert for one snippet's details. The three shortcut columns come in as one SQL
// fragment, so snippet("S", "9, 256, 'copy'") ends in "1.0, 9, 256, 'copy')", and "NULL, NULL,
// NULL" means no shortcut. The collection column is left out and takes its default.
QString snippet(const char *id, const QString &shortcut)
{
    return QStringLiteral("INSERT INTO snippet_details (entryID, name, normalizedName, normalizedText, updatedAt, "
                          "shortcutKeyCode, shortcutModifiers, shortcutAction) VALUES ('%1', 'Name', 'name', 'text', "
                          "1.0, %2)")
        .arg(QLatin1String(id), shortcut);
}

std::int64_t count(SqlConnection &connection, const QString &sql)
{
    return std::get<std::int64_t>(*connection.queryValue(sql));
}

// Turns the expected exception into its kind so that a test can compare it. Exceptions of
// unrelated types pass through and fail the test by themselves.
ClipboardStorageError::Case failureOf(SqlConnection &connection)
{
    try {
        ClipboardSchema::prepare(connection);
    } catch (const ClipboardStorageError &error) {
        return error.kind();
    }
    QTest::qFail("prepare did not fail", __FILE__, __LINE__);
    // Reached only after the failure is recorded; the value merely completes the function and
    // differs from the unsupportedSchema its caller expects.
    return ClipboardStorageError::Case::unavailable;
}
} // namespace

class TestClipboardSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newDatabaseGetsEverything()
    {
        SqlConnection connection = SqlConnection::openInMemory();
        ClipboardSchema::prepare(connection);
        QCOMPARE(count(connection, "PRAGMA user_version"), 1);
        // SQLite keeps this setting per connection, not in the file, and the cascades and parent
        // checks depend on it.
        QCOMPARE(count(connection, "PRAGMA foreign_keys"), 1);
        // The five are entries, entry_payloads, entry_resources, snippet_details and app_metadata.
        // Tables that SQLite adds for itself would count too, so an AUTOINCREMENT column would
        // raise the number.
        QCOMPARE(count(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 5);
        // The name filter drops the automatic indexes SQLite creates for primary keys and unique
        // constraints, and the sorting gives the list a fixed order to compare with.
        SqlStatement indexes = connection.prepare(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        QStringList names;
        while (indexes.step())
            names << indexes.text(0);
        QCOMPARE(names, QStringList({"index_entries_on_collection_timestamp_desc_uuid_desc",
                                     "index_entry_payloads_on_collection_fingerprint_entryid",
                                     "index_entry_resources_on_collection_resourcepath_entryid",
                                     "index_snippet_details_on_normalizedname_entryid",
                                     "index_snippet_details_on_sortorder_entryid", "snippet_shortcut"}));
        // SQLite keeps the text of the CREATE statement, so this comparison also covers the line
        // break and indentation. Reformatting that statement in the schema breaks the test even if
        // the index behaves the same.
        QCOMPARE(connection.queryValue("SELECT sql FROM sqlite_master WHERE name = 'snippet_shortcut'"),
                 std::optional<SqlValue>(QStringLiteral(
                     "CREATE UNIQUE INDEX snippet_shortcut ON snippet_details(shortcutKeyCode, shortcutModifiers)\n"
                     "  WHERE shortcutKeyCode IS NOT NULL")));
        // One query covers both facts: the row with id 1 exists and its flag starts at 0.
        QCOMPARE(count(connection, "SELECT count(*) FROM app_metadata WHERE id = 1 AND welcomeSeeded = 0"), 1);
        // Each row of table_info describes one column in declaration order, with the name at
        // position 1, so the test fixes the order of the columns as well as their names.
        SqlStatement columns = connection.prepare("PRAGMA table_info('snippet_details')");
        QStringList columnNames;
        while (columns.step())
            columnNames << columns.text(1);
        QCOMPARE(columnNames,
                 QStringList({"entryID", "collection", "name", "normalizedName", "normalizedText", "updatedAt",
                              "sortOrder", "shortcutKeyCode", "shortcutModifiers", "shortcutAction"}));

        // A second preparation only checks.
        connection.execute("UPDATE app_metadata SET welcomeSeeded = 1");
        // The flag was set to 1 beforehand because a repeated installation that wrote the row anew
        // would put it back to 0.
        ClipboardSchema::prepare(connection);
        QCOMPARE(count(connection, "SELECT welcomeSeeded FROM app_metadata"), 1);
    }

    void refusedDatabases_data()
    {
        QTest::addColumn<QString>("setup");
        // A database starts at version 0, so the number alone cannot tell an empty one from one
        // that already holds someone else's tables.
        QTest::newRow("user table at version 0") << "CREATE TABLE notes (x)";
        QTest::newRow("version 2") << "PRAGMA user_version = 2";
        // SQLite stores user_version as a signed number, so a value below zero can really be read
        // back.
        QTest::newRow("negative version") << "PRAGMA user_version = -1";
    }

    void refusedDatabases()
    {
        QFETCH(QString, setup);
        SqlConnection connection = SqlConnection::openInMemory();
        connection.execute(setup);
        QCOMPARE(failureOf(connection), ClipboardStorageError::Case::unsupportedSchema);
        // A refusal must come before anything is created, so the database keeps its earlier
        // content without an entries table.
        QCOMPARE(count(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'entries'"), 0);
    }

    void engineObjectsAloneAreInstalledOver()
    {
        SqlConnection connection = SqlConnection::openInMemory();
        connection.execute("CREATE TABLE t (x)");
        connection.execute("INSERT INTO t VALUES (1)");
        // ANALYZE creates sqlite_stat1, which outlives the table it was gathered from. After the
        // drop, the database has version 0 and an sqlite_master that is not empty, yet holds no
        // user table.
        connection.execute("ANALYZE");
        connection.execute("DROP TABLE t");
        // Makes sure the leftover is really there; without it the test would only repeat the
        // installation on an empty database.
        QCOMPARE(count(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"), 1);
        ClipboardSchema::prepare(connection);
        QCOMPARE(count(connection, "PRAGMA user_version"), 1);
    }

    void failedInstallLeavesTheDatabaseEmpty()
    {
        SqlConnection connection = SqlConnection::openInMemory();
        // Room for a few tables only: the installation fails half-way with a full database.
        connection.execute("PRAGMA max_page_count = 4");
        QVERIFY_THROWS_EXCEPTION(SqlError, ClipboardSchema::prepare(connection));
        QVERIFY(!connection.isInTransaction());
        QCOMPARE(count(connection, "SELECT count(*) FROM main.sqlite_master"), 0);
        // The version is stored in the database header and rolls back with the tables. Staying at
        // 0 with no objects left, the database still counts as new for a later attempt.
        QCOMPARE(count(connection, "PRAGMA user_version"), 0);
    }

    void constraints_data()
    {
        // Each row reads: the setup statements must succeed, then the statement under test is
        // accepted or refused. If check is not empty, its count must equal expected; otherwise
        // expected is ignored.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("check");
        QTest::addColumn<int>("expected");

        const QStringList none;
        QTest::newRow("history entry with title") << none << historyEntry << true << "" << 0;
        QTest::newRow("history entry without title")
            << none << QString(historyEntry).replace("'Title'", "NULL") << false << "" << 0;
        QTest::newRow("snippet entry without title") << none << snippetEntry << true << "" << 0;
        QTest::newRow("snippet entry with title")
            << none << QString(snippetEntry).replace("NULL", "'Title'") << false << "" << 0;
        QTest::newRow("unknown collection")
            << none << QString(historyEntry).replace("'history'", "'other'") << false << "" << 0;
        // The fragment includes the timestamp so that it matches only the use count, turning "0,
        // 1.0" into "-1, 1.0".
        QTest::newRow("negative use count")
            << none << QString(historyEntry).replace(", 0, 1.0", ", -1, 1.0") << false << "" << 0;
        QTest::newRow("history payload with fingerprint")
            << QStringList{historyEntry} << historyPayload << true << "" << 0;
        QTest::newRow("history payload without fingerprint")
            << QStringList{historyEntry} << QString(historyPayload).replace("'f'", "NULL") << false << "" << 0;
        // Leaving the column out stores NULL. Snippets may do that, while the same gap in a
        // history payload is refused by the case above.
        QTest::newRow("snippet payload without fingerprint")
            << QStringList{snippetEntry}
            << "INSERT INTO entry_payloads (entryID, collection, formatVersion, payload) VALUES ('S', 'snippets', 1, "
               "x'00')"
            << true << "" << 0;
        QTest::newRow("payload format 2")
            << QStringList{historyEntry} << QString(historyPayload).replace(", 1, x'00'", ", 2, x'00'") << false << ""
            << 0;
        QTest::newRow("payload without entry") << none << historyPayload << false << "" << 0;
        QTest::newRow("resource") << QStringList{historyEntry, historyPayload} << historyResource << true << "" << 0;
        QTest::newRow("resource with empty path")
            << QStringList{historyEntry, historyPayload} << QString(historyResource).replace("'a.blob'", "''") << false
            << "" << 0;
        // The entry exists here, so the refusal shows that a resource hangs on the payload and not
        // merely on the entry.
        QTest::newRow("resource without payload") << QStringList{historyEntry} << historyResource << false << "" << 0;
        QTest::newRow("snippet without shortcut")
            << QStringList{snippetEntry} << snippet("S", "NULL, NULL, NULL") << true << "" << 0;
        // 127 is the highest key code accepted; 128, tried below, is the first one refused.
        QTest::newRow("snippet with shortcut")
            << QStringList{snippetEntry} << snippet("S", "127, 768, 'typeText'") << true << "" << 0;
        // Three spaces are not an empty string, so a plain length check would let this through;
        // the name has to be judged without its blanks.
        QTest::newRow("snippet name of spaces")
            << QStringList{snippetEntry} << snippet("S", "NULL, NULL, NULL").replace("'Name'", "'   '") << false << ""
            << 0;
        QTest::newRow("snippet empty name")
            << QStringList{snippetEntry} << snippet("S", "NULL, NULL, NULL").replace("'Name'", "''") << false << ""
            << 0;
        QTest::newRow("key code 128") << QStringList{snippetEntry} << snippet("S", "128, 256, 'copy'") << false << ""
                                      << 0;
        QTest::newRow("negative key code")
            << QStringList{snippetEntry} << snippet("S", "-1, 256, 'copy'") << false << "" << 0;
        QTest::newRow("negative modifiers")
            << QStringList{snippetEntry} << snippet("S", "9, -1, 'copy'") << false << "" << 0;
        QTest::newRow("action paste") << QStringList{snippetEntry} << snippet("S", "9, 256, 'paste'") << false << ""
                                      << 0;
        // The shortcut columns go together: all three NULL or all three set. This case and the
        // next leave out two and then one of them.
        QTest::newRow("only key code") << QStringList{snippetEntry} << snippet("S", "9, NULL, NULL") << false << ""
                                       << 0;
        QTest::newRow("key code and modifiers only")
            << QStringList{snippetEntry} << snippet("S", "9, 256, NULL") << false << "" << 0;
        // Entry 'H' exists in exactly this collection, so a missing parent cannot explain the
        // refusal; the details table itself has to reject a collection other than snippets.
        QTest::newRow("snippet details for history entry")
            << QStringList{historyEntry}
            << "INSERT INTO snippet_details (entryID, collection, name, normalizedName, normalizedText, updatedAt) "
               "VALUES ('H', 'history', 'Name', 'name', 'text', 1.0)"
            << false << "" << 0;
        // The actions differ, yet the insert is refused: uniqueness covers key code and modifiers
        // only. With modifiers 768 in place of 256, the next case is accepted.
        QTest::newRow("duplicate shortcut")
            << QStringList{snippetEntry, secondSnippetEntry, snippet("S", "9, 256, 'copy'")}
            << snippet("T", "9, 256, 'typeText'") << false << "" << 0;
        QTest::newRow("same key other modifiers")
            << QStringList{snippetEntry, secondSnippetEntry, snippet("S", "9, 256, 'copy'")}
            << snippet("T", "9, 768, 'copy'") << true << "" << 0;
        // The unique index covers only rows with a key code, so any number of snippets may go
        // without one. The count of 2 confirms that both rows were stored.
        QTest::newRow("many snippets without shortcut")
            << QStringList{snippetEntry, secondSnippetEntry, snippet("S", "NULL, NULL, NULL")}
            << snippet("T", "NULL, NULL, NULL") << true << "SELECT count(*) FROM snippet_details" << 2;
        // Counts cannot be negative, so a sum of 0 means both tables were emptied. The resource
        // sits below the payload and has to vanish along with it.
        QTest::newRow("deleting a history entry cascades")
            << QStringList{historyEntry, historyPayload, historyResource} << "DELETE FROM entries WHERE uuid = 'H'"
            << true << "SELECT (SELECT count(*) FROM entry_payloads) + (SELECT count(*) FROM entry_resources)" << 0;
        QTest::newRow("deleting a snippet cascades")
            << QStringList{snippetEntry, snippet("S", "9, 256, 'copy'"),
                           "INSERT INTO entry_payloads (entryID, collection, formatVersion, payload) VALUES ('S', "
                           "'snippets', 1, x'00')"}
            << "DELETE FROM entries WHERE uuid = 'S'" << true
            << "SELECT (SELECT count(*) FROM entry_payloads) + (SELECT count(*) FROM snippet_details)" << 0;
        // Preparation has already written the row with id 1. Using id 2 avoids a primary key
        // clash, so it is the limit to a single row that refuses the insert.
        QTest::newRow("a second metadata row")
            << none << "INSERT INTO app_metadata (id, welcomeSeeded) VALUES (2, 0)" << false << "" << 0;
        QTest::newRow("welcomeSeeded 2") << none << "UPDATE app_metadata SET welcomeSeeded = 2" << false << "" << 0;
        // The statement is a placeholder that succeeds without changing anything. The check does
        // the work: the setup row names neither column, so both values come from the defaults.
        QTest::newRow("entry defaults")
            << QStringList{historyEntry} << "SELECT 1" << true
            << "SELECT count(*) FROM entries WHERE requiresAuthentication = 0 AND capturedAt = 0.0" << 1;
    }

    void constraints()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, statement);
        QFETCH(bool, accepted);
        QFETCH(QString, check);
        QFETCH(int, expected);

        SqlConnection connection = SqlConnection::openInMemory();
        ClipboardSchema::prepare(connection);
        // Runs outside the try block, so an error in the setup fails the test and cannot pass for
        // the expected refusal.
        for (const QString &sql : setup)
            connection.execute(sql);
        try {
            connection.execute(statement);
            QVERIFY2(accepted, "the statement was accepted");
        } catch (const SqlError &error) {
            QVERIFY2(!accepted, qPrintable(error.message()));
            // Comparing the code keeps a mistyped statement from counting as a refusal, since a
            // syntax error carries a different one.
            QCOMPARE(error.primaryCode(), 19); // SQLITE_CONSTRAINT
        }
        if (!check.isEmpty())
            QCOMPARE(count(connection, check), expected);
    }

    void transactionRollsBackOnError()
    {
        SqlConnection connection = SqlConnection::openInMemory();
        ClipboardSchema::prepare(connection);
        // The first insert is valid and the second breaks the title rule. It also gets its own
        // uuid 'I', so the missing title is its only fault. The exception leaves the callback, and
        // the first row has to disappear with the rollback.
        QVERIFY_THROWS_EXCEPTION(SqlError, connection.transaction(SqlTransactionMode::immediate, [&] {
            connection.execute(historyEntry);
            connection.execute(QString(historyEntry).replace("'H'", "'I'").replace("'Title'", "NULL"));
        }));
        QVERIFY(!connection.isInTransaction());
        QCOMPARE(count(connection, "SELECT count(*) FROM entries"), 0);
        // The callback's result comes back through transaction, here the number of rows inserted,
        // and the row is still there after the commit.
        const int written =
            connection.transaction(SqlTransactionMode::deferred, [&] { return connection.execute(historyEntry); });
        QCOMPARE(written, 1);
        QCOMPARE(count(connection, "SELECT count(*) FROM entries"), 1);
    }

    void boundValuesStayValues()
    {
        SqlConnection connection = SqlConnection::openInMemory();
        connection.execute("CREATE TABLE t (a, b, c, d)");
        // The quote and the DROP would end the literal and remove the table if the text were
        // pasted into the SQL. Bound as a parameter, it has to come back unchanged.
        const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
        // Two values are easily confused: the empty byte array has to be stored as a blob, while
        // the empty optional becomes NULL. The last number, 1099511627776, does not fit into 32
        // bits and would show a narrowing on the way in or out.
        connection.execute("INSERT INTO t VALUES (?, ?, ?, ?)", hostile, QByteArray(), std::optional<double>(),
                           std::int64_t(1) << 40);
        SqlStatement row = connection.prepare("SELECT a, b, c, d, typeof(b) FROM t");
        QVERIFY(row.step());
        QCOMPARE(row.text(0), hostile);
        QCOMPARE(row.text(4), QStringLiteral("blob"));
        QVERIFY(row.isNull(2));
        QCOMPARE(row.int64(3), std::int64_t(1) << 40);
        QVERIFY(!row.step());
    }
};

QTEST_GUILESS_MAIN(TestClipboardSchema)
#include "tst_clipboardschema.moc"
