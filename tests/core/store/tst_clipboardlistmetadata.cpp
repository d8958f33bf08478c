// List metadata from stored payload JSON: the rules of typing content and conversion applied to
// type identifiers alone, unreadable rows left out, and the identifiers queried in chunks of 400 or,
// for a large share of a collection, in one pass over it.
#include "core/store/ClipboardStore.h"
#include "support/OffGuiThread.h"
#include "support/SqlStatementLog.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using test::offGuiThread;
using OptionalTyping = std::optional<ClipboardTypingContent>;

namespace {

// One stored item: its representations' type identifiers, and "usesPlainText" as JSON text (empty:
// the key is absent).
QByteArray item(const QStringList &types, const char *usesPlainText = "")
{
    // Each type goes into the JSON as it stands, without escaping, so it must hold no quote or
    // backslash; rows that need escapes write their JSON by hand.
    QStringList representations;
    for (const QString &type : types)
        representations.append(QStringLiteral("{\"payload\":{\"data\":\"\"},\"typeIdentifier\":\"%1\"}").arg(type));
    QByteArray json = "{\"representations\":[" + representations.join(QLatin1Char(',')).toUtf8() + "]";
    // This looks at the first character: the default "" leaves the key out, and a null pointer
    // must not be passed. Other text is put in unquoted, so "null" and "1" give a JSON null and a
    // JSON number, which the rows below use to try values that are not booleans.
    if (*usesPlainText)
        json += ",\"usesPlainText\":" + QByteArray(usesPlainText);
    return json + "}";
}

// Joins finished item texts into a JSON array. An empty list gives "[]", which is a valid payload
// with no items.
QByteArray payload(const QList<QByteArray> &items)
{
    return "[" + items.toList().join(",") + "]";
}

// These identifiers decide the results below: the reader is expected to tell text, rich text and
// files by type alone, since the payload data that item() writes is empty.
const QString plain = QStringLiteral("public.utf8-plain-text");
const QString rtf = QStringLiteral("public.rtf");
const QString fileURL = QStringLiteral("public.file-url");
const QString png = QStringLiteral("public.png");

QString idText(const QUuid &id)
{
    // QUuid gives lower-case text, so it is raised to upper case. The rows must carry the same
    // spelling the store looks up, or no inserted row would be found; chunksOf400 also compares
    // this text with the store's own identifier strings.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A store with in-memory storage, plus ways to write rows by SQL past the store's own saving code.
// That is how the tests get payloads the store would not write itself and rows its cache has not
// seen.
class Fixture {
public:
    // The paths are taken from `folder`, so it has to be constructed before `store`. Members are
    // initialised in the order they are declared, not in the order written here.
    Fixture()
        : store(ClipboardStorage::inMemory,
                {QUrl::fromLocalFile(folder.filePath(QStringLiteral("clipboard.db"))),
                 std::make_shared<InMemoryDatabaseKeyProvider>(), QUrl::fromLocalFile(folder.filePath("tmp"))})
    {}

    // Database work runs through offGuiThread, and the connection is used only inside
    // withConnection's callback. The work itself is in the static overload, which insertHistory
    // shares.
    void insert(const QUuid &id, const QString &collection, const QByteArray &json, int formatVersion = 1)
    {
        offGuiThread([&] {
            store.database().withConnection(
                [&](SqlConnection &connection) { insert(connection, id, collection, json, formatVersion); });
        });
    }

    // `count` history rows of new identifiers, in one transaction.
    void insertHistory(int count, const QByteArray &json)
    {
        // One thread hop and one transaction serve all the rows, which matters because a test may
        // ask for several thousand. The static overload is used since the connection is already at
        // hand here. A count of zero or less inserts nothing.
        offGuiThread([&] {
            store.database().withConnection([&](SqlConnection &connection) {
                connection.execute(QStringLiteral("BEGIN"));
                for (int index = 0; index < count; ++index)
                    insert(connection, QUuid::createUuid(), QStringLiteral("history"), json, 1);
                connection.execute(QStringLiteral("COMMIT"));
            });
        });
    }

    static void insert(SqlConnection &connection, const QUuid &id, const QString &collection, const QByteArray &json,
                       int formatVersion)
    {
        // The collection decides two nullable columns: a history row gets a title and a
        // fingerprint, while a row of another collection gets NULL in both.
        const bool history = collection == QStringLiteral("history");
        connection.execute(QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                          "contentType, accessedCount, timestamp) VALUES (?, ?, ?, '', "
                                          "'plainText', 0, 1.0)"),
                           idText(id), collection, history ? std::optional(QStringLiteral("Title")) : std::nullopt);
        // Lets a payload row be stored even if it breaks a CHECK constraint of the table. The
        // setting belongs to the connection, which the store goes on using, so it is taken back
        // right after the insert.
        connection.execute(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
        connection.execute(QStringLiteral("INSERT INTO entry_payloads (entryID, collection, formatVersion, "
                                          "payload, fingerprint) VALUES (?, ?, ?, ?, ?)"),
                           idText(id), collection, formatVersion, json,
                           history ? std::optional(QStringLiteral("fp")) : std::nullopt);
        connection.execute(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    }

    // Returns the result by value from the worker thread. Identifiers without readable metadata
    // are missing from the hash, so a test that calls value() on one gets a default-constructed
    // result, not an error.
    QHash<QUuid, ClipboardListMetadata> metadata(const QSet<QUuid> &ids, ClipboardDataSource source)
    {
        return offGuiThread([&] { return store.metadata().listMetadata(ids, source); });
    }

    // Keep this above `store`. The store is then built after the folder exists and destroyed
    // before the folder is removed.
    QTemporaryDir folder;
    ClipboardStore store;
};

} // namespace

// Qt Test runs each private slot as a test and runs a slot once per row when a slot of the same
// name ending in _data exists. Each test builds its own Fixture, so no rows or cached metadata
// pass from one to another.
class TestClipboardListMetadata : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void payloadRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        // When this is false the remaining columns are placeholders, because the test returns
        // before it compares them.
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("itemCount");
        QTest::addColumn<OptionalTyping>("typing");
        QTest::addColumn<bool>("convert");
        QTest::addColumn<bool>("revert");
        const OptionalTyping text = ClipboardTypingContent::text;
        const OptionalTyping files = ClipboardTypingContent::filePaths;
        const OptionalTyping none;
        // An empty array is readable and gives zero items, which differs from the unreadable rows
        // below, where there is no result at all.
        QTest::newRow("no items") << payload({}) << true << qint64(0) << none << false << false;
        QTest::newRow("plain text") << payload({item({plain})}) << true << qint64(1) << text << false << false;
        // Plain text beside rich text can be converted. With the flag set to true, as in the next
        // row, the same types give revert instead, so the two results exclude each other here.
        QTest::newRow("rich text") << payload({item({plain, rtf})}) << true << qint64(1) << text << true << false;
        QTest::newRow("rich text used as plain")
            << payload({item({plain, rtf}, "true")}) << true << qint64(1) << text << false << true;
        QTest::newRow("usesPlainText false")
            << payload({item({plain, rtf}, "false")}) << true << qint64(1) << text << true << false;
        // A null counts like an absent key or false; the number 1 further down makes the whole
        // payload unreadable.
        QTest::newRow("usesPlainText null")
            << payload({item({plain, rtf}, "null")}) << true << qint64(1) << text << true << false;
        // The flag alone is not enough for revert. Without a plain-text representation the item
        // has no typing content either, so all three results stay empty.
        QTest::newRow("plain use without plain text")
            << payload({item({rtf}, "true")}) << true << qint64(1) << none << false << false;
        // Items of different kinds have no common typing content, although each would have one
        // alone. The count still covers both.
        QTest::newRow("text and file") << payload({item({plain}), item({fileURL})}) << true << qint64(2) << none
                                       << false << false;
        // The second item carries a file URL and plain text and still counts as a file; otherwise
        // this row would be mixed like the one above.
        QTest::newRow("two files") << payload({item({fileURL}), item({fileURL, plain})}) << true << qint64(2) << files
                                   << false << false;
        QTest::newRow("image") << payload({item({png})}) << true << qint64(1) << none << false << false;
        QTest::newRow("no type identifier")
            << QByteArray("[{\"representations\":[{\"payload\":{}}]}]") << false << qint64(0) << none << false << false;
        QTest::newRow("no representations")
            << QByteArray("[{\"usesPlainText\":true}]") << false << qint64(0) << none << false << false;
        // The value is valid JSON but not a boolean, and one such item is enough to refuse the
        // payload.
        QTest::newRow("usesPlainText not a flag")
            << payload({item({plain}, "1")}) << false << qint64(0) << none << false << false;
        QTest::newRow("not an array") << QByteArray("{}") << false << qint64(0) << none << false << false;
        QTest::newRow("not JSON") << QByteArray("[{") << false << qint64(0) << none << false << false;
        // The reader passes over every other value, whatever its kind, and reads escaped texts.
        QTest::newRow("escaped type and other members")
            << QByteArray("[ {\"extra\": [1, -2.5e3, {\"a\": null}, \"x\\\"y\"], \"representations\": [ "
                          "{\"payload\": {\"data\": \"QUJD\\/\"}, \"typeIdentifier\": "
                          "\"public.utf8\\u002dplain-text\"}, {\"typeIdentifier\": \"public\\u002ertf\", "
                          "\"z\": true}], \"usesPlainText\": false} ]")
            << true << qint64(1) << text << true << false;
        QTest::newRow("escaped rich type used as plain")
            << QByteArray("[{\"representations\":[{\"typeIdentifier\":\"public.utf8-plain-text\"},"
                          "{\"typeIdentifier\":\"public.\\u0072tf\"}],\"usesPlainText\":true}]")
            << true << qint64(1) << text << false << true;
        // The array itself is complete and valid here; the single character after it makes the
        // payload unreadable.
        QTest::newRow("text after the array")
            << payload({item({plain})}) + "x" << false << qint64(0) << none << false << false;
        // The trailing comma sits in a member the reader has no use for. Passing over a value
        // still includes checking its syntax.
        QTest::newRow("broken value passed over")
            << QByteArray("[{\"other\":[1,],\"representations\":[]}]") << false << qint64(0) << none << false << false;
        QTest::newRow("bad escape") << QByteArray("[{\"representations\":[{\"typeIdentifier\":\"a\\q\"}]}]") << false
                                    << qint64(0) << none << false << false;
        QTest::newRow("unterminated data") << QByteArray("[{\"representations\":[{\"payload\":{\"data\":\"QUJD")
                                           << false << qint64(0) << none << false << false;
        QTest::newRow("type not a text") << QByteArray("[{\"representations\":[{\"typeIdentifier\":1}]}]") << false
                                         << qint64(0) << none << false << false;
        QTest::newRow("item not an object") << QByteArray("[1]") << false << qint64(0) << none << false << false;
    }
    void payloadRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(qint64, itemCount);
        QFETCH(OptionalTyping, typing);
        QFETCH(bool, convert);
        QFETCH(bool, revert);
        // The function works on the bytes alone, so these rows need neither a store nor a worker
        // thread.
        const std::optional<ClipboardListMetadata> metadata = listMetadataOfPayload(json);
        QCOMPARE(metadata.has_value(), readable);
        if (!readable)
            return;
        // The parentheses around the braced value are needed: the preprocessor would otherwise
        // take its commas as separators between macro arguments.
        QCOMPARE(*metadata, (ClipboardListMetadata{itemCount, typing, convert, revert}));
    }

    void rowsOfTheCollectionOnly()
    {
        Fixture fixture;
        const QUuid history = QUuid::createUuid();
        const QUuid snippet = QUuid::createUuid();
        // This row's payload is well formed, so its format version 2 is what keeps it out of the
        // result.
        const QUuid version2 = QUuid::createUuid();
        const QUuid broken = QUuid::createUuid();
        fixture.insert(history, QStringLiteral("history"), payload({item({plain, rtf})}));
        fixture.insert(snippet, QStringLiteral("snippets"), payload({item({fileURL})}));
        fixture.insert(version2, QStringLiteral("history"), payload({item({plain})}), 2);
        fixture.insert(broken, QStringLiteral("history"), QByteArray("[{\"representations\":[{}]}]"));
        // The last identifier is never stored. Asking for all five in both collections shows that
        // rows of the other collection, unreadable rows and unknown identifiers are left out
        // without an error.
        const QSet<QUuid> all{history, snippet, version2, broken, QUuid::createUuid()};

        const auto historyMetadata = fixture.metadata(all, ClipboardDataSource::history);
        // Comparing keys() with a list works because one key is expected; a QHash has no fixed
        // order for more.
        QCOMPARE(historyMetadata.keys(), QList<QUuid>{history});
        QCOMPARE(historyMetadata.value(history), (ClipboardListMetadata{1, ClipboardTypingContent::text, true, false}));
        const auto snippetMetadata = fixture.metadata(all, ClipboardDataSource::snippets);
        QCOMPARE(snippetMetadata.keys(), QList<QUuid>{snippet});
        QCOMPARE(snippetMetadata.value(snippet).typingContent, OptionalTyping(ClipboardTypingContent::filePaths));
    }

    // The history's metadata of saved entries comes from what the save stored, without reading the
    // payload again; a new save of the entry replaces it, a deletion takes it out, and a row read
    // once is answered from the cache the next time.
    void cacheFollowsWrites()
    {
        // The log is attached before the first save, so the counts below cover every statement
        // from there on. They are running totals: 0 after the saves, 1 after the deletion, 2 at
        // the end.
        Fixture fixture;
        std::unique_ptr<test::SqlStatementLog> log;
        offGuiThread([&] {
            fixture.store.database().withConnection(
                [&](SqlConnection &connection) { log = std::make_unique<test::SqlStatementLog>(connection); });
        });
        // Counts the logged queries that fetch payload rows, recognised by their first two
        // columns. A change to the reader's column list has to be repeated here, or the count
        // would stay at 0.
        const auto reads = [&] {
            return log->matching(QStringLiteral("SELECT \"entryID\", \"formatVersion\"")).size();
        };
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("one");
        record.date = record.capturedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        record.previewKind = ClipboardPreviewKind::plainText;
        // Captures `record` by reference and keeps its identifier, so the second call saves the
        // same entry again instead of adding one.
        const auto save = [&](const QList<ClipboardItem> &items) {
            offGuiThread([&] { fixture.store.history().saveHistoryEntry(ClipboardEntry{record, items}); });
        };

        save({ClipboardItem::fromText(QStringLiteral("one"))});
        QCOMPARE(fixture.metadata({record.id}, ClipboardDataSource::history).value(record.id),
                 (ClipboardListMetadata{1, ClipboardTypingContent::text, false, false}));
        const ClipboardItem rich({ClipboardRepresentation(plain, QByteArray("two")),
                                  ClipboardRepresentation(rtf, QByteArray("{\\rtf1 two}"))},
                                 false);
        // Two rich items change both the count, from 1 to 2, and convert, from false to true.
        // Metadata left over from the first save would fail the comparison.
        save({rich, rich});
        QCOMPARE(fixture.metadata({record.id}, ClipboardDataSource::history).value(record.id),
                 (ClipboardListMetadata{2, ClipboardTypingContent::text, true, false}));
        QCOMPARE(reads(), 0);

        offGuiThread([&] { fixture.store.deletion().deleteEntries({record.id}, ClipboardDataSource::history); });
        // The entry is no longer answered from the cache, so the store has to ask the database,
        // which finds nothing. That is the first read counted.
        QVERIFY(fixture.metadata({record.id}, ClipboardDataSource::history).isEmpty());
        QCOMPARE(reads(), 1);

        const QUuid written = QUuid::createUuid();
        // Written by SQL, past the store's saving code, so nothing is cached for it. The first
        // lookup reads the row and raises the total from 1 to 2; the second must leave it there.
        fixture.insert(written, QStringLiteral("history"), payload({item({fileURL})}));
        const ClipboardListMetadata files{1, ClipboardTypingContent::filePaths, false, false};
        QCOMPARE(fixture.metadata({written}, ClipboardDataSource::history).value(written), files);
        QCOMPARE(fixture.metadata({written}, ClipboardDataSource::history).value(written), files);
        QCOMPARE(reads(), 2);
    }

    void emptySetOpensNothing()
    {
        Fixture fixture;
        QVERIFY(fixture.metadata({}, ClipboardDataSource::history).isEmpty());
        // An empty set is answered before a connection is opened, so even this first call on a new
        // store leaves the database closed.
        QVERIFY(!fixture.store.database().isConnected());
    }

    void chunksOf400()
    {
        Fixture fixture;
        QSet<QUuid> ids;
        for (int index = 0; index < 401; ++index)
            ids.insert(QUuid::createUuid());
        // The order of a QSet is unspecified, so this identifier may fall into either chunk. The
        // checks below allow for both.
        const QUuid stored = *ids.begin();
        fixture.insert(stored, QStringLiteral("history"), payload({item({plain})}));

        std::unique_ptr<test::SqlStatementLog> log;
        offGuiThread([&] {
            fixture.store.database().withConnection(
                [&](SqlConnection &connection) { log = std::make_unique<test::SqlStatementLog>(connection); });
        });
        QCOMPARE(fixture.metadata(ids, ClipboardDataSource::history).keys(), QList<QUuid>{stored});
        const QStringList queries = log->matching(QStringLiteral("FROM \"entry_payloads\""));
        QCOMPARE(queries.size(), 2);
        // Each query is expected to bind one value besides its identifiers. The 401 identifiers
        // split into 400 and 1, which gives 401 and 2 placeholders.
        QCOMPARE(queries.at(0).count(QLatin1Char('?')), 1 + 400);
        QCOMPARE(queries.at(1).count(QLatin1Char('?')), 1 + 1);

        const QList<QStringList> chunks = entryrows::idStringChunks(ids);
        QCOMPARE(chunks.size(), 2);
        QCOMPARE(chunks.at(0).size() + chunks.at(1).size(), 401);
        QVERIFY(chunks.at(0).contains(idText(stored)) || chunks.at(1).contains(idText(stored)));
        QVERIFY(entryrows::idStringChunks({}).isEmpty());
    }

    // Asked for a large share of a collection, the store reads the collection in one pass and keeps
    // only the rows asked for; a small share is still looked up in chunks.
    void largeShareReadInOnePass_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("scans");
        QTest::addColumn<int>("lookups");
        QTest::newRow("a quarter or more") << 3 << 1 << 0;
        // The test asks for exactly the minimum number of identifiers. Four times that plus one
        // stored row puts the share just below a quarter: with a minimum of 10, it would be 10 of
        // 41. The expected number of lookups is a whole division, so it holds as long as the
        // minimum is a multiple of the chunk size.
        QTest::newRow("less than a quarter")
            << int(ClipboardListMetadataReader::wholeCollectionReadMinimum * 4 + 1) << 0
            << int(ClipboardListMetadataReader::wholeCollectionReadMinimum / entryrows::idChunkSize);
    }
    void largeShareReadInOnePass()
    {
        QFETCH(int, stored);
        QFETCH(int, scans);
        QFETCH(int, lookups);
        Fixture fixture;
        QSet<QUuid> ids;
        // Loops on the size of the set, not on a counter, so the number of distinct identifiers is
        // exactly the minimum at which a whole read is considered.
        while (ids.size() < ClipboardListMetadataReader::wholeCollectionReadMinimum)
            ids.insert(QUuid::createUuid());
        // Two of the rows asked for are stored, beside rows not asked for and a snippet.
        const QUuid first = *ids.begin();
        const QUuid second = *std::next(ids.begin());
        fixture.insert(first, QStringLiteral("history"), payload({item({plain})}));
        fixture.insert(second, QStringLiteral("history"), payload({item({fileURL})}));
        // The two rows above count towards `stored`, so history holds exactly that many: for 3,
        // one more row is added here.
        fixture.insertHistory(stored - 2, payload({item({png})}));
        // This identifier is among those asked for but is stored as a snippet. A pass over the
        // history must not return it.
        const QUuid snippet = *std::next(ids.begin(), 2);
        fixture.insert(snippet, QStringLiteral("snippets"), payload({item({plain})}));

        std::unique_ptr<test::SqlStatementLog> log;
        offGuiThread([&] {
            fixture.store.database().withConnection(
                [&](SqlConnection &connection) { log = std::make_unique<test::SqlStatementLog>(connection); });
        });
        const auto metadata = fixture.metadata(ids, ClipboardDataSource::history);
        QCOMPARE(QSet<QUuid>(metadata.keyBegin(), metadata.keyEnd()), (QSet<QUuid>{first, second}));
        QCOMPARE(metadata.value(first).typingContent, OptionalTyping(ClipboardTypingContent::text));
        QCOMPARE(metadata.value(second).typingContent, OptionalTyping(ClipboardTypingContent::filePaths));
        const QStringList queries = log->matching(QStringLiteral("FROM \"entry_payloads\""));
        // A query with an IN list is a lookup; the remaining queries that select "entryID" are
        // passes over the collection. The log was attached after the inserts, so it holds just the
        // work of this one metadata call.
        QCOMPARE(queries.filter(QStringLiteral("SELECT \"entryID\"")).filter(QStringLiteral(" IN (")).size(), lookups);
        QCOMPARE(queries.filter(QStringLiteral("SELECT \"entryID\"")).size() - lookups, scans);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClipboardListMetadata)
#include "tst_clipboardlistmetadata.moc"
