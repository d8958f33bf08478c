// The history's mirror in memory, the parallel scan of the texts and giving memory back when idle:
// the mirror stays equal to "entries" through every write of the store, raw SQL, REPLACE and
// rollbacks, on both storages, and a reopened store builds it from whatever the file holds (and so
// do the sources and a search that follow each write); a search answers exactly what the engine's
// LIKE over the table answers; the readers' spans cover
// the table; an idle store gives its caches back and keeps the mirror.
#include "core/store/ClipboardStore.h"
#include "core/store/IdleRelease.h"
#include "core/store/ParallelReads.h"
#include "platform/support/Errors.h"
#include "support/OffGuiThread.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <limits>
#include <sqlcipher/sqlite3.h>

using namespace lumetra;
using test::offGuiThread;

namespace {

// Builds a UTC time from seconds since the epoch, cut to whole milliseconds: at(1000.25) is
// 1,000,250 ms. Both sides of a comparison thus hold the same value, whatever time zone the
// machine runs in.
QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

// Every call draws a new identifier, so two entries with the same text are two records unless a
// test sets the identifier itself. capturedAt lies a quarter of a second after the date (1000
// gives 1000.25), which keeps the two columns apart: a mirror that mixed them up would differ from
// the table.
ClipboardEntry textEntry(const QString &text, double seconds, std::optional<QString> source = std::nullopt,
                         bool secure = false)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = text.left(30);
    record.context.sourceAppBundleID = std::move(source);
    record.date = at(seconds);
    record.capturedAt = at(seconds + 0.25);
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return {record, {ClipboardItem::fromText(text)}};
}

// The form in which the raw SQL below names a row: 36 characters, upper case, no braces. SQLite
// compares text byte by byte by default, so another spelling of the same identifier could miss its
// row.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A store on either storage, opened; on disk in a folder of its own.
struct TestStore {
    // Makes a new folder and hands it to the constructor below, so a store built this way shares
    // its file with no other.
    explicit TestStore(ClipboardStorage storage) : TestStore(storage, std::make_shared<QTemporaryDir>()) {}
    // The parameter is moved from before the paths are built, hence this->folder in the
    // initializers. Members are initialised in the order of their declaration: configuration reads
    // folder and keys, and store reads configuration, so the four declarations must keep their
    // order.
    TestStore(ClipboardStorage storage, std::shared_ptr<QTemporaryDir> folder)
        : folder(std::move(folder)),
          configuration{QUrl::fromLocalFile(this->folder->path() + QStringLiteral("/store/clipboard.db")), keys,
                        QUrl::fromLocalFile(this->folder->path() + QStringLiteral("/runtime/Lumetra Files-db"))},
          store(storage, configuration)
    {
        offGuiThread([&] { store.database().open(std::chrono::seconds(0)); });
    }

    // Shared, so that a test can keep the file after this fixture is gone and open it with another
    // store. The directory is deleted with its last owner; being declared first, this member is
    // destroyed after the store that works in it.
    std::shared_ptr<QTemporaryDir> folder;
    // A test that opens the same file again passes this very provider on, as the second store
    // needs the key the first one used.
    std::shared_ptr<InMemoryDatabaseKeyProvider> keys = std::make_shared<InMemoryDatabaseKeyProvider>();
    ClipboardDatabaseConfiguration configuration;
    ClipboardStore store;
};

using Rows = QList<QList<SqlValue>>;

// Reads a whole result into memory, each value in the variant alternative its column gave. Two
// results are equal only with the same rows in the same order, so queries that are compared this
// way need an ORDER BY.
Rows rows(SqlConnection &connection, const QString &sql)
{
    SqlStatement statement = connection.prepare(sql);
    Rows result;
    while (statement.step()) {
        QList<SqlValue> row;
        for (int column = 0; column < statement.columnCount(); ++column)
            row.append(statement.value(column));
        result.append(row);
    }
    return result;
}

// Empty when the mirror holds exactly the history rows of "entries" (values and their types), and
// the list gives their records in the table's history order; else what differs.
QString mirrorDifference(ClipboardStore &store)
{
    return offGuiThread([&] {
        // The checks go from the mirror itself to what is derived from it: rows, list order,
        // sources, search. The first difference ends the comparison, so a message about the search
        // means that the three checks before it passed.
        const QString columns = QStringLiteral("uuid, title, contentType, accessedCount, sourceAppBundleID, "
                                               "timestamp, requiresAuthentication, capturedAt");
        // The storage classes are compared beside the values, so a number kept as text shows even
        // where the values would read alike. accessedCount and requiresAuthentication are compared
        // by value alone.
        const QString types = QStringLiteral("typeof(uuid), typeof(title), typeof(contentType), "
                                             "typeof(sourceAppBundleID), typeof(timestamp), typeof(capturedAt)");
        // The mirror lies in SQLite's temp schema, which only the connection that made it can see,
        // so it must be read through the store's own connection. Ordering both sides by rowid lets
        // them be compared position by position. In the third query the uuid decides between equal
        // timestamps, and rows without a title are left out because they make no record.
        const auto [mirror, table, ordered] = store.database().withConnection([&](SqlConnection &connection) {
            return std::make_tuple(
                rows(connection, QStringLiteral("SELECT entryRowid, %1, %2 FROM temp.history_list ORDER BY entryRowid")
                                     .arg(columns, types)),
                rows(connection, QStringLiteral("SELECT rowid, %1, %2 FROM main.entries WHERE collection = "
                                                "'history' ORDER BY rowid")
                                     .arg(columns, types)),
                rows(connection, QStringLiteral("SELECT uuid FROM main.entries WHERE collection = 'history' AND "
                                                "title IS NOT NULL ORDER BY timestamp DESC, uuid DESC")));
        });
        if (mirror != table)
            return QStringLiteral("the mirror holds %1 rows, the table %2, or their values differ")
                .arg(mirror.size())
                .arg(table.size());
        // The identifiers of rows that read one uuid each, skipping texts that are none.
        const auto idsOf = [](const Rows &uuidRows) {
            // The length test comes first because QUuid::fromString also takes the form with
            // braces, which has 38 characters. A text that cannot be parsed gives the null
            // identifier and is dropped, and so is a uuid that is no text at all.
            QList<QUuid> ids;
            for (const QList<SqlValue> &row : uuidRows) {
                const auto *text = std::get_if<QString>(&row.first());
                if (text && text->size() == 36 && !QUuid::fromString(*text).isNull())
                    ids.append(QUuid::fromString(*text));
            }
            return ids;
        };
        const QList<QUuid> expected = idsOf(ordered);
        // Kept as a list, not a set: the order of the records is part of what is compared.
        QList<QUuid> listed;
        for (const ClipboardRecord &record : store.history().historyRecords())
            listed.append(record.id);
        if (listed != expected)
            return QStringLiteral("the list has %1 records, the table %2 rows, or their order differs")
                .arg(listed.size())
                .arg(expected.size());
        // What a search reads from the mirror before its scan is kept between searches: it follows
        // the same writes. The history's sources, and a search, against the table.
        const auto [tableSources, like] = store.database().withConnection([&](SqlConnection &connection) {
            // A source may be a blob, and std::get<QString> below would throw on one, so the query
            // casts it to text. An empty source is not NULL and counts as a source. The second
            // query leaves out protected rows, which a search never answers with, and sorts as the
            // list does.
            return std::make_pair(
                rows(connection, QStringLiteral("SELECT DISTINCT CAST(sourceAppBundleID AS TEXT) FROM main.entries "
                                                "WHERE collection = 'history' AND sourceAppBundleID IS NOT NULL")),
                rows(connection, QStringLiteral("SELECT uuid FROM main.entries WHERE collection = 'history' AND "
                                                "requiresAuthentication = 0 AND title IS NOT NULL AND contentText "
                                                "LIKE '%e%' ORDER BY timestamp DESC, uuid DESC")));
        });
        QSet<QString> sources;
        for (const QList<SqlValue> &row : tableSources)
            sources.insert(std::get<QString>(row.first()));
        if (store.history().sourceAppBundleIDs(ClipboardDataSource::history) != sources)
            return QStringLiteral("the history's sources differ from the table's %1").arg(sources.size());
        const QList<QUuid> likeIDs = idsOf(like);
        QList<QUuid> found;
        // This check runs after every write of a test, so each write but the first meets a store
        // that has already answered a search. State kept from that search and not brought up to
        // date would show here as a wrong count or order.
        for (const ClipboardRecord &record : store.history().searchHistory(QStringLiteral("e"), {}))
            found.append(record.id);
        if (found != likeIDs)
            return QStringLiteral("a search finds %1 records, LIKE %2").arg(found.size()).arg(likeIDs.size());
        return QString();
    });
}

// Texts for the search: case, wildcards, characters outside ASCII, large texts whose match lies far
// into their overflow pages. Bytes that are no UTF-8 are added by SQL.
QStringList searchTexts()
{
    // U+FFFD stands here as a properly encoded character, so that a search for it can be told from
    // one that meets bytes that do not decode. The long texts put their match at the end, at the
    // start and in the middle, so a scan that reads just a part of a text misses at least one of
    // them.
    return {
        QStringLiteral("abc"),
        QStringLiteral("ABC def"),
        QStringLiteral("50% off"),
        QStringLiteral("a_c and a%c"),
        QStringLiteral("back\\slash"),
        QString::fromUtf8("café"),
        QString::fromUtf8("CAFÉ"),
        QString::fromUtf8("straße"),
        QString::fromUtf8("日本語のテキスト"),
        QString::fromUtf8("replacement \xef\xbf\xbd char"),
        QString(QChar(0x80)) + QStringLiteral(" control"),
        QString(30'000, QLatin1Char('x')) + QStringLiteral(" needle at the end"),
        QStringLiteral("needle at the start ") + QString(30'000, QLatin1Char('y')),
        QString(9'000, QLatin1Char('z')) + QString::fromUtf8(" café deep inside ") + QString(9'000, QLatin1Char('z')),
        QStringLiteral("hello lemon"),
    };
}

} // namespace

// Each test builds what it needs, with any store in a temporary folder of its own, so the tests
// depend neither on their order nor on each other. Inside a test the order matters: later steps
// work on what earlier ones left.
class TestClipboardHistoryList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the data of a test by its name with "_data" added, so the two must be renamed
    // together.
    void mirrorFollowsWrites_data();
    void mirrorFollowsWrites();
    void mirrorBuiltOnOpen();
    void writesDuringTheFill_data();
    void writesDuringTheFill();
    void searchAnswersAsLike_data();
    void searchAnswersAsLike();
    void spans_data();
    void spans();
    void parallelRunRethrowsAfterJoining();
    void idleReleaseAfterQuiet();
    void idleStoreGivesMemoryBack();
    void readingAheadFillsTheReadersCaches();
};

void TestClipboardHistoryList::mirrorFollowsWrites_data()
{
    QTest::addColumn<ClipboardStorage>("storage");
    QTest::newRow("in memory") << ClipboardStorage::inMemory;
    QTest::newRow("on disk") << ClipboardStorage::disk;
}

// Saves 40 entries, then makes one kind of write after another and compares the mirror with the
// table after each. The steps build on each other: an entry named by its index in "saved" must
// still be in the table when a later step needs it.
void TestClipboardHistoryList::mirrorFollowsWrites()
{
    QFETCH(ClipboardStorage, storage);
    TestStore fixture(storage);
    ClipboardStore &store = fixture.store;
    // An empty store is compared first: the mirror must exist with no rows before anything is
    // written.
    QCOMPARE(mirrorDifference(store), QString());

    QList<ClipboardEntry> saved;
    offGuiThread([&] {
        // Entries 0, 9, 18, 27 and 36 get long texts, and adding i to the length keeps them
        // distinct. The integer division gives two entries to each second (8 and 9 are both dated
        // 1004), so the uuid has to settle their order. Multiples of 3 have no source, multiples
        // of 7 are protected.
        for (int i = 0; i < 40; ++i) {
            const QString text =
                i % 9 == 0 ? QString(20'000 + i, QLatin1Char('a' + i % 26)) : QStringLiteral("entry %1").arg(i);
            // The saved form is kept, since the steps below take their identifiers and records
            // from it.
            saved.append(store.history().saveHistoryEntry(
                textEntry(text, 1000 + i / 2,
                          i % 3 ? std::optional(QStringLiteral("org.app%1").arg(i % 4)) : std::nullopt, i % 7 == 0)));
        }
    });
    QCOMPARE(mirrorDifference(store), QString());

    // Does one write off the GUI thread and compares at once, so a difference is reported under
    // the name of the write that made it. QVERIFY2 returns from this lambda alone: after a failure
    // the remaining steps still run.
    const auto step = [&](const char *name, const std::function<void()> &work) {
        offGuiThread(work);
        const QString difference = mirrorDifference(store);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("after %1: %2").arg(name, difference)));
    };
    step("a duplicate refreshed", [&] {
        // The text must be that of a stored entry, because the result of the lookup is used
        // without a check. Entry 5 has it, saved with the source org.app1; the new copy brings a
        // later date and another source to merge.
        const ClipboardEntry again = textEntry(QStringLiteral("entry 5"), 5000, QStringLiteral("org.other"));
        store.history().saveHistoryEntry(store.history().duplicateHistoryEntry(again.items)->merging(again));
    });
    step("a copy marked", [&] { store.history().markCopied(saved[3].record.id); });
    step("an entry updated", [&] {
        store.history().updateHistoryEntry(saved[4].record, {ClipboardItem::fromText(QStringLiteral("changed text"))});
    });
    step("the typed text stored", [&] {
        // Takes entry 4's record and changes just its identifier, so the update is addressed to
        // the fixed identifier of the typed text and not to entry 4.
        ClipboardRecord typed = saved[4].record;
        typed.id = ClipboardRecord::typedTextID();
        store.history().updateHistoryEntry(typed, {ClipboardItem::fromText(QStringLiteral("typed"))});
    });
    // Both calls change a value: entry 8 was saved unprotected, and entry 7 protected, being a
    // multiple of 7.
    step("protected", [&] { store.history().setHistoryProtection(saved[8].record.id, true); });
    step("unprotected", [&] { store.history().setHistoryProtection(saved[7].record.id, false); });
    step("deleted", [&] {
        // One short text and one long one (entry 9 has 20,009 characters) go in a single call.
        store.deletion().deleteEntries({saved[1].record.id, saved[9].record.id}, ClipboardDataSource::history);
    });
    // The limit cuts through the history: entries 0 and 2 were saved with the dates 1000 and 1001,
    // entries from 8 on with 1004 or later. Entries 20 and 30, which later steps need, are dated
    // 1010 and 1015 and stay.
    step("pruned", [&] { store.deletion().pruneHistory(at(1003)); });
    // Snippets live in the same table under another collection, so this write to "entries" must
    // leave the mirror as it was.
    step("a snippet saved", [&] {
        store.snippets().saveSnippet(std::nullopt, QStringLiteral("snippet"),
                                     {ClipboardItem::fromText(QStringLiteral("s"))}, {}, std::nullopt,
                                     SnippetShortcutUpdate::unchanged());
    });
    const QString moved = uuidText(saved[20].record.id);
    step("a row moved out of the history", [&] {
        store.database().withConnection([&](SqlConnection &connection) {
            // Its payload row keeps the old key: foreign keys are off while it is away.
            connection.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            // The row leaves the history by an update, with no deletion to follow: the mirror has
            // to drop it because its collection changed.
            connection.execute(
                QStringLiteral("UPDATE entries SET collection = 'snippets', title = NULL WHERE uuid = ?"), moved);
        });
    });
    step("and back", [&] {
        store.database().withConnection([&](SqlConnection &connection) {
            // The title is set again along with the collection, as a history row without one would
            // be in the mirror but not in the list.
            connection.execute(
                QStringLiteral("UPDATE entries SET collection = 'history', title = 'back' WHERE uuid = ?"), moved);
            // The setting belongs to the connection and outlives the step that changed it. Without
            // this line the steps below would run with foreign keys off.
            connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        });
    });
    step("a row replaced", [&] {
        store.database().withConnection([&](SqlConnection &connection) {
            // REPLACE removes the row that holds this uuid and inserts a new one. SQLite runs
            // delete triggers for such a removal only when recursive_triggers is on, so an old row
            // could stay behind in a mirror that relied on them. The columns not named here take
            // their defaults.
            connection.execute(QStringLiteral("INSERT OR REPLACE INTO entries (uuid, collection, title, contentText, "
                                              "contentType, accessedCount, timestamp) VALUES (?, 'history', "
                                              "'replaced', 'r', 'plainText', 2, 9000)"),
                               uuidText(saved[30].record.id));
        });
    });
    step("a write rolled back", [&] {
        // The update touches every history row and the deletion about half of them before the
        // exception ends the transaction. It is caught here so that the step can go on to compare:
        // the mirror must have gone back together with the table.
        store.database().withConnection([&](SqlConnection &connection) {
            try {
                connection.transaction(SqlTransactionMode::deferred, [&] {
                    connection.execute(QStringLiteral(
                        "UPDATE entries SET title = 'gone', timestamp = 1 WHERE collection = 'history'"));
                    connection.execute(QStringLiteral("DELETE FROM entries WHERE rowid % 2 = 0"));
                    throw std::runtime_error("undone");
                });
            } catch (const std::runtime_error &) {
            }
        });
    });
    // Giving memory back may drop what can be read again, but not the mirror, which has to hold
    // the same rows afterwards.
    step("memory given back", [&] { store.database().releaseMemory(); });
    step("cleared", [&] { store.deletion().clearHistory(); });
    // Comes right after the clearing, so the mirror starts again from no rows, and one call brings
    // both a history entry and a snippet.
    step("welcome content", [&] {
        store.welcomeContent().insertWelcomeContent({textEntry(QStringLiteral("welcome"), 10)},
                                                    QStringLiteral("Sample"),
                                                    {ClipboardItem::fromText(QStringLiteral("sample"))});
    });
}

void TestClipboardHistoryList::mirrorBuiltOnOpen()
{
    auto folder = std::make_shared<QTemporaryDir>();
    std::shared_ptr<InMemoryDatabaseKeyProvider> keys;
    {
        // The inner block ends this store before the next one opens the file. The folder and the
        // key provider are held outside it and survive.
        TestStore first(ClipboardStorage::disk, folder);
        keys = first.keys;
        offGuiThread([&] {
            // Every 25th row has the same 12,000 characters, yet each stays a row of its own,
            // because a save goes by the identifier and does not merge equal texts; the count at
            // the end relies on it. With i % 50 six rows share each date, so the uuid orders them.
            for (int i = 0; i < 300; ++i) {
                const QString text = i % 25 == 0 ? QString(12'000, QLatin1Char('l')) : QStringLiteral("row %1").arg(i);
                first.store.history().saveHistoryEntry(
                    textEntry(text, 100 + i % 50, QStringLiteral("org.a%1").arg(i % 3)));
            }
            // Rows no save writes, each value kept with its own type: no title, an integer title
            // (stored as text), a blob source, a timestamp that is text, a lower-case identifier.
            first.store.database().withConnection([](SqlConnection &connection) {
                // Lets the inserts below pass the table's CHECK constraints, which would otherwise
                // turn such values away. It is switched off again after the last of them.
                connection.execute(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
                const QString insert = QStringLiteral(
                    "INSERT INTO entries (uuid, collection, title, contentText, contentType, accessedCount, "
                    "sourceAppBundleID, timestamp, requiresAuthentication, capturedAt) VALUES (%1)");
                connection.execute(insert.arg(QStringLiteral("'00000000-0000-4000-8000-000000000001', 'history', "
                                                             "NULL, 'no title', 'plainText', 0, NULL, 5, 0, 5.5")));
                connection.execute(insert.arg(QStringLiteral("'00000000-0000-4000-8000-000000000002', 'history', "
                                                             "42, 'integer title', 'html', 3, x'00ff', 6, 1, 0")));
                // SQLite sorts text above any number, so in descending order this row comes before
                // all those with a numeric timestamp, and the list must place it there too.
                connection.execute(insert.arg(QStringLiteral("'00000000-0000-4000-8000-000000000003', 'history', "
                                                             "'t', 'text time', 'png', 0, 'org.b', 'soon', 0, 0")));
                connection.execute(insert.arg(QStringLiteral("'00000000-0000-4000-8000-00000000000a', 'history', "
                                                             "'lower', 'x', 'nope', 0, '', 7, 0, 0")));
                connection.execute(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
            });
        });
        // The same rows are compared twice: here in the mirror that followed the writes, and below
        // in one read from the file. A difference in the second check alone points to the building
        // of the mirror.
        QCOMPARE(mirrorDifference(first.store), QString());
    }
    // A new store on the same file builds its mirror through its readers.
    auto reopened = std::make_unique<ClipboardStore>(
        ClipboardStorage::disk, ClipboardDatabaseConfiguration{
                                    QUrl::fromLocalFile(folder->path() + QStringLiteral("/store/clipboard.db")), keys,
                                    QUrl::fromLocalFile(folder->path() + QStringLiteral("/runtime/Lumetra Files-db"))});
    offGuiThread([&] { reopened->database().open(std::chrono::seconds(0)); });
    QCOMPARE(mirrorDifference(*reopened), QString());
    const qsizetype listed = offGuiThread([&] { return reopened->history().historyRecords().size(); });
    QCOMPARE(listed, 300 + 3); // the row without title is no record
}

void TestClipboardHistoryList::writesDuringTheFill_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("listOpens");
    // The test picks its write by comparing this text, and a name that matches no branch writes
    // nothing, just as "nothing" does. A name changed here must be changed there as well.
    for (const char *write :
         {"nothing", "a new entry saved", "a large entry saved", "an entry marked copied", "an entry's text changed",
          "entries deleted", "deleted and saved again", "the history pruned", "the history cleared", "a snippet saved"})
        QTest::newRow(write) << QString::fromLatin1(write) << false;
    // A list asked before the open opens the store itself, and waits for the fill as any list does.
    for (const char *write : {"a new entry saved", "entries deleted"})
        QTest::addRow("%s, the list opening the store", write) << QString::fromLatin1(write) << true;
}

// On disk the mirror is filled after the open, through the readers. Saves made while that read is
// held complete at once, also when a list opened the store; a list asked meanwhile waits for the
// fill and then equals the list of a fresh open of the same file, and the mirror equals the table.
void TestClipboardHistoryList::writesDuringTheFill()
{
    // The order is what counts here: hold the fill in the middle of its read, write, see that the
    // write is done and the list still waits, then let the fill go on and compare. The file is
    // seeded by a store of its own first, so that the tested one has rows to read when it opens.
    QFETCH(QString, write);
    QFETCH(bool, listOpens);
    auto folder = std::make_shared<QTemporaryDir>();
    std::shared_ptr<InMemoryDatabaseKeyProvider> keys;
    QList<ClipboardEntry> seeded;
    {
        TestStore first(ClipboardStorage::disk, folder);
        keys = first.keys;
        offGuiThread([&] {
            // The dates run from 1000 to 1199, one for each row, so the writes below can be aimed
            // by index or by date.
            for (int i = 0; i < 200; ++i) {
                // Every 20th text runs over overflow pages; the rows spread over every reader's span.
                const QString text =
                    i % 20 == 0 ? QString(12'000, QLatin1Char('a' + i % 26)) : QStringLiteral("seeded %1").arg(i);
                seeded.append(first.store.history().saveHistoryEntry(
                    textEntry(text, 1000 + i, QStringLiteral("org.a%1").arg(i % 3))));
            }
        });
    }
    const ClipboardDatabaseConfiguration configuration{
        QUrl::fromLocalFile(folder->path() + QStringLiteral("/store/clipboard.db")), keys,
        QUrl::fromLocalFile(folder->path() + QStringLiteral("/runtime/Lumetra Files-db"))};
    // Built but not opened yet: the probe has to be in place before the open starts the fill, or
    // the read could be over before anything holds it.
    ClipboardStore store(ClipboardStorage::disk, configuration);

    // The fill's first reader stops after its first row until the gate opens.
    std::promise<void> reading;
    std::promise<void> gate;
    // Shared, so that waiting does not use the future up, and a wait after the gate has opened
    // returns at once.
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> held{false};
    store.database().setReadProbe([&] {
        // Several readers may come here at the same time. exchange lets exactly one of them see
        // false: that one reports and waits, the others read on. A second set_value on the same
        // promise would throw.
        if (!held.exchange(true)) {
            reading.set_value();
            opened.wait();
        }
    });
    // On a failure the gate opens before the futures wait for their threads.
    std::future<QList<ClipboardRecord>> listed;
    std::future<void> written;
    // Tells the guard below whether the gate was opened in the normal course, as setting the
    // promise twice would throw.
    bool gateOpen = false;
    const auto openGate = qScopeGuard([&] {
        if (!gateOpen)
            gate.set_value();
    });
    // Runs on a thread of its own, because the call blocks until the fill is done and the test
    // must meanwhile go on to open the gate.
    const auto list = [&] { return std::async(std::launch::async, [&] { return store.history().historyRecords(); }); };
    if (listOpens)
        listed = list();
    else
        offGuiThread([&] { store.database().open(std::chrono::seconds(0)); });
    // The waits are bounded only so that a fault fails the test instead of hanging it.
    QCOMPARE(reading.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    // By now the fill is known to be held. A list that opened the store has been running since
    // before that; otherwise it is asked here, in the middle of the fill.
    if (!listOpens)
        listed = list();

    // On its own thread too, so that a write which waited for the fill shows up as a timeout below
    // and not as a test that never ends.
    written = std::async(std::launch::async, [&] {
        if (write == QLatin1String("a new entry saved")) {
            store.history().saveHistoryEntry(textEntry(QStringLiteral("new"), 5000, QStringLiteral("org.new")));
        } else if (write == QLatin1String("a large entry saved")) {
            store.history().saveHistoryEntry(textEntry(QString(30'000, QLatin1Char('z')), 5001));
        } else if (write == QLatin1String("an entry marked copied")) {
            // Rows from different parts of the table: the held reader may have taken one of them
            // already, while another is still to be read. The mirror must end with the written
            // values in either case.
            store.history().markCopied(seeded[0].record.id);
            store.history().markCopied(seeded[120].record.id);
        } else if (write == QLatin1String("an entry's text changed")) {
            // The first update replaces a short text, the second one of 12,000 characters, as 160
            // is a multiple of 20.
            store.history().updateHistoryEntry(seeded[1].record, {ClipboardItem::fromText(QStringLiteral("changed"))});
            store.history().updateHistoryEntry(seeded[160].record,
                                               {ClipboardItem::fromText(QString(9'000, QLatin1Char('c')))});
        } else if (write == QLatin1String("entries deleted")) {
            // The first row, one in the middle and the last. A row that was read before its
            // deletion must not come back when the fill is finished.
            store.deletion().deleteEntries({seeded[0].record.id, seeded[100].record.id, seeded[199].record.id},
                                           ClipboardDataSource::history);
        } else if (write == QLatin1String("deleted and saved again")) {
            store.deletion().deleteEntries({seeded[0].record.id, seeded[150].record.id}, ClipboardDataSource::history);
            // The same identifiers return with new texts and dates (index 150 becomes "again 150",
            // dated 7650 - 1500 = 6150), so neither the old row nor its deletion may win over the
            // new one.
            for (const int index : {0, 150}) {
                ClipboardEntry again = textEntry(QStringLiteral("again %1").arg(index), 6000 + index);
                again.record.id = seeded[index].record.id;
                store.history().saveHistoryEntry(again);
            }
        } else if (write == QLatin1String("the history pruned")) {
            // Row i is dated 1000 + i, so row 109 lies before the limit and row 111 after it: the
            // pruning removes rows across a little more than half of the table.
            store.deletion().pruneHistory(at(1110));
        } else if (write == QLatin1String("the history cleared")) {
            store.deletion().clearHistory();
        } else if (write == QLatin1String("a snippet saved")) {
            store.snippets().saveSnippet(std::nullopt, QStringLiteral("snippet"),
                                         {ClipboardItem::fromText(QStringLiteral("s"))}, {}, std::nullopt,
                                         SnippetShortcutUpdate::unchanged());
        }
    });
    QCOMPARE(written.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    // Brings an exception from the writing thread into the test; without it a write that failed
    // would pass as done.
    written.get();
    // Confirms that the probe did stop a reader, so that the write really fell into the fill.
    QVERIFY(held);
    // The list waits for the fill.
    QCOMPARE(listed.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Set before the gate opens, so that the guard leaves the promise alone when the test ends.
    gateOpen = true;
    gate.set_value();
    const QList<ClipboardRecord> duringTheFill = listed.get();
    QCOMPARE(mirrorDifference(store), QString());
    // Closed before another store opens the same file, so the list below comes from what was
    // written to disk and from nothing this store holds.
    offGuiThread([&] { store.database().close(); });

    ClipboardStore fresh(ClipboardStorage::disk, configuration);
    const QList<ClipboardRecord> freshList = offGuiThread([&] {
        fresh.database().open(std::chrono::seconds(0));
        return fresh.history().historyRecords();
    });
    // Whole records are compared, not just identifiers, so a stale date, title or source fails as
    // well.
    QCOMPARE(duringTheFill, freshList);
    // Only clearing may leave the list empty. Otherwise two empty lists would be equal and prove
    // nothing.
    QCOMPARE(freshList.isEmpty(), write == QLatin1String("the history cleared"));
}

void TestClipboardHistoryList::searchAnswersAsLike_data()
{
    QTest::addColumn<ClipboardStorage>("storage");
    QTest::newRow("in memory") << ClipboardStorage::inMemory;
    QTest::newRow("on disk") << ClipboardStorage::disk;
}

void TestClipboardHistoryList::searchAnswersAsLike()
{
    QFETCH(ClipboardStorage, storage);
    TestStore fixture(storage);
    ClipboardStore &store = fixture.store;
    offGuiThread([&] {
        double seconds = 1000;
        // Each text is saved twice, the second time protected, so every query that matches it also
        // has a row it must not answer with. The rising seconds give each row its own date and the
        // results one fixed order.
        for (const QString &text : searchTexts()) {
            store.history().saveHistoryEntry(textEntry(text, seconds++));
            store.history().saveHistoryEntry(textEntry(text, seconds++, QStringLiteral("org.secure"), true));
        }
        // Texts whose bytes are no UTF-8, as another writer could have left them.
        store.database().withConnection([](SqlConnection &connection) {
            // The literal is split after \xc3 because a, b and c are hexadecimal digits and would
            // be read as part of the escape. The text with a NUL inside needs its length given (3
            // + 1 + 3 = 7), or it would end at the NUL.
            const QList<QByteArray> malformed = {"caf\xc3\xa9\xa9",
                                                 "\xc3"
                                                 "abc",
                                                 "\x80\xa9",
                                                 "\xef\xbf\xbf",
                                                 QByteArray("nul\0abc", 7),
                                                 "caf\xc3\xa9\xa9 " + QByteArray(2000, 'x')};
            int n = 0;
            for (const QByteArray &bytes : malformed) {
                // The bytes are bound as a byte array and cast in SQL, which keeps them as they
                // are; a QString would have been encoded anew as valid UTF-8. The dates from 500
                // on place these rows after the saved ones in the results.
                connection.execute(QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                                  "contentType, accessedCount, timestamp) VALUES (?, 'history', "
                                                  "'malformed', CAST(? AS TEXT), 'plainText', 0, ?)"),
                                   uuidText(QUuid::createUuid()), bytes, double(500 + n++));
            }
        });
    });
    // Wildcards in a query keep their meaning, as they do in LIKE: "a_c" also finds "abc". A
    // backslash is an ordinary character, since no ESCAPE is given. SQLite's built-in LIKE folds
    // case for ASCII letters alone, so "É" is not expected to find "café", and the empty query
    // becomes "%%", which matches every text.
    const QStringList queries = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("ABC"),
        QStringLiteral("abc"),
        QStringLiteral("%"),
        QStringLiteral("_"),
        QStringLiteral("a_c"),
        QStringLiteral("50%"),
        QStringLiteral("\\"),
        QStringLiteral(" "),
        QString::fromUtf8("é"),
        QString::fromUtf8("É"),
        QString::fromUtf8("café"),
        QString::fromUtf8("ß"),
        QStringLiteral("SS"),
        QString::fromUtf8("日本"),
        QString::fromUtf8("\xef\xbf\xbd"),
        QString(QChar(0x80)),
        QStringLiteral("needle"),
        QStringLiteral("needle at the end"),
        QStringLiteral("deep inside"),
        QStringLiteral("hello lemo"),
        QStringLiteral("zzz"),
        QStringLiteral("no such text"),
        QString(50'000, QLatin1Char('a')), // over LIKE's pattern limit: LIKE fails, so does the search
    };
    for (const QString &query : queries) {
        const auto [found, expected] = offGuiThread([&] {
            QList<QUuid> found;
            for (const ClipboardRecord &record : store.history().searchHistory(query, {}))
                found.append(record.id);
            const Rows like = store.database().withConnection([&](SqlConnection &connection) {
                SqlStatement statement = connection.prepare(QStringLiteral(
                    "SELECT uuid FROM entries WHERE collection = 'history' AND requiresAuthentication = 0 AND "
                    "contentText LIKE ?1 ORDER BY timestamp DESC, uuid DESC"));
                // The query goes into the pattern unescaped, which makes LIKE itself the measure
                // for wildcards. The longest query gives a pattern of 50,002 bytes, over SQLite's
                // default limit of 50,000.
                statement.bind(1, QLatin1Char('%') + query + QLatin1Char('%'));
                Rows result;
                // The failure comes while stepping, not while preparing, so the loop is inside the
                // try. Rows collected before it are dropped together with the result.
                try {
                    while (statement.step())
                        result.append({statement.value(0)});
                } catch (const SqlError &) {
                    return Rows(); // the search logs the failure and answers nothing
                }
                return result;
            });
            QList<QUuid> expected;
            for (const QList<SqlValue> &row : like)
                expected.append(QUuid::fromString(std::get<QString>(row.first())));
            return std::make_pair(found, expected);
        });
        // Identifiers are compared in order, so a right set in a wrong order fails too. The query
        // is cut to 20 characters to keep the message readable for the longest one.
        QVERIFY2(found == expected,
                 qPrintable(QStringLiteral("'%1': %2 found, LIKE finds %3")
                                .arg(query.left(20), QString::number(found.size()), QString::number(expected.size()))));
    }
}

void TestClipboardHistoryList::spans_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("parts");
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    QTest::newRow("one rowid") << qint64(1) << qint64(1) << 4;
    // Three rowids for four parts: no part may be empty, so three spans of one rowid each are
    // expected.
    QTest::newRow("fewer rowids than parts") << qint64(7) << qint64(9) << 4;
    QTest::newRow("even") << qint64(1) << qint64(100) << 4;
    // Ten rowids in four parts cannot be equal: two spans of three and two of two.
    QTest::newRow("uneven") << qint64(1) << qint64(10) << 4;
    QTest::newRow("one part") << qint64(3) << qint64(1000) << 1;
    QTest::newRow("negative rowids") << qint64(-5) << qint64(5) << 3;
    // 2^64 rowids do not fit a 64-bit count, which becomes 0 here; each of the four spans still
    // holds 2^62 of them.
    QTest::newRow("every rowid") << lowest << highest << 4;
    // The range ends at the largest value, so a split that steps one past its last rowid would
    // overflow.
    QTest::newRow("up to the largest") << highest - 2 << highest << 8;
}

void TestClipboardHistoryList::spans()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, parts);
    // The checks together say that the spans cover the range exactly once: they start at its first
    // rowid, end at its last and follow each other without gap or overlap, and none is empty.
    const QList<parallelreads::Span> spans = parallelreads::split({first, last}, parts);
    const auto count = [](const parallelreads::Span &span) {
        return std::uint64_t(span.last) - std::uint64_t(span.first) + 1; // wraps to 0 for all 2^64 rowids
    };
    const std::uint64_t rowids = count({first, last});
    // As many spans as parts, or as rowids when there are fewer of those. A count of 0 means all
    // 2^64 rowids and must not be taken for a small one.
    QCOMPARE(std::uint64_t(spans.size()), rowids != 0 && rowids < std::uint64_t(parts) ? rowids : std::uint64_t(parts));
    QCOMPARE(spans.first().first, first);
    QCOMPARE(spans.last().last, last);
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t largest = 0;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        QVERIFY(spans[i].first <= spans[i].last);
        if (i > 0)
            QCOMPARE(spans[i].first, spans[i - 1].last + 1);
        smallest = std::min(smallest, count(spans[i]));
        largest = std::max(largest, count(spans[i]));
    }
    // Sizes differ by one rowid at most, so no reader gets a noticeably larger range than another:
    // 1 to 10 in four parts gives 3 - 2 = 1.
    QVERIFY(largest - smallest <= 1);
}

void TestClipboardHistoryList::parallelRunRethrowsAfterJoining()
{
    std::atomic<int> finished = 0;
    try {
        // Parts 2 and 3 both fail, in whatever order their threads get there, and the failure of
        // the lower part must be the one that comes back. Counting before the throw lets the
        // failed parts count as well.
        parallelreads::run(4, [&](int part) {
            ++finished;
            if (part >= 2)
                throw std::runtime_error(part == 2 ? "two" : "three");
        });
        QFAIL("no failure came back");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("two"));
    }
    // All four have been counted by the time the exception arrives, so the run waited for every
    // part first. With no parts, the call below runs nothing and returns.
    QCOMPARE(finished.load(), 4);
    parallelreads::run(0, [&](int) { ++finished; });
    QCOMPARE(finished.load(), 4);
}

void TestClipboardHistoryList::idleReleaseAfterQuiet()
{
    std::atomic<int> runs = 0;
    std::atomic<std::uint64_t> seen = 0;
    IdleRelease idle(std::chrono::milliseconds(10), [&](std::uint64_t activity) {
        // Stored before the run is counted: once the test sees the new count, the number belonging
        // to that run is already there.
        seen = activity;
        ++runs;
    });
    idle.noteActivity();
    QTRY_COMPARE(runs.load(), 1);
    QCOMPARE(seen.load(), std::uint64_t(1));
    idle.noteActivity();
    idle.noteActivity();
    // Two notes in quick succession lead to one run, not two, and it is given the count of all
    // notes so far: 1 + 2 = 3.
    QTRY_COMPARE(runs.load(), 2);
    QCOMPARE(seen.load(), std::uint64_t(3));
    // A new delay starts a running wait again.
    idle.setDelay(std::chrono::hours(1));
    idle.noteActivity();
    // The wait for an hour has begun with the note above. Were the new delay used only from the
    // next note on, the third run would not come before the test gives up.
    idle.setDelay(std::chrono::milliseconds(10));
    QTRY_COMPARE(runs.load(), 3);
    idle.stop();
    // The count can still be read after stopping and holds every note made: 1 + 2 + 1.
    QCOMPARE(idle.activity(), std::uint64_t(4));
}

void TestClipboardHistoryList::idleStoreGivesMemoryBack()
{
    TestStore fixture(ClipboardStorage::disk);
    ClipboardStore &store = fixture.store;
    // Asks SQLite for the bytes of page cache this connection holds. The last argument 0 leaves
    // the counters as they are, so measuring changes nothing.
    const auto cacheUsed = [&] {
        return offGuiThread([&] {
            return store.database().withConnection([](SqlConnection &connection) {
                int used = 0;
                int highest = 0;
                sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
                return used;
            });
        });
    };
    offGuiThread([&] {
        // About 600,000 bytes of text, followed by a search and a read of the payloads, so that
        // the caches hold enough for a release to show as a clear drop.
        for (int i = 0; i < 200; ++i)
            store.history().saveHistoryEntry(textEntry(QString(3000, QLatin1Char('a' + i % 26)), 1000 + i));
        store.history().searchHistory(QStringLiteral("b"), {});
        store.database().withConnection([](SqlConnection &connection) {
            connection.queryValue(QStringLiteral("SELECT count(*) FROM entry_payloads WHERE length(payload) > 0"));
        });
    });
    const int before = cacheUsed();
    // Nothing may have been released yet, or the first measurement would already be the low one.
    QCOMPARE(store.database().idleMemoryReleases(), std::uint64_t(0));
    store.database().setIdleMemoryReleaseDelay(std::chrono::milliseconds(10));
    // The short delay is set only after measuring, and no further call is needed to start the
    // wait: the activity above is enough.
    QTRY_VERIFY(store.database().idleMemoryReleases() > 0);
    QVERIFY2(cacheUsed() < before,
             qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(before).arg(cacheUsed())));
    // The cache became smaller, and the mirror still has to equal the table.
    QCOMPARE(mirrorDifference(store), QString());
}

void TestClipboardHistoryList::readingAheadFillsTheReadersCaches()
{
    // In memory there are no readers to fill.
    TestStore memory(ClipboardStorage::inMemory);
    // The call answers whether it read ahead, so false is expected here even though there is a
    // text to scan.
    QVERIFY(!offGuiThread([&] {
        memory.store.history().saveHistoryEntry(textEntry(QStringLiteral("alone"), 1000));
        return memory.store.history().prepareTextScan();
    }));

    TestStore fixture(ClipboardStorage::disk);
    ClipboardStore &store = fixture.store;
    // 300 texts of 9,000 bytes are 2,700,000 bytes, and the check below allows up to a quarter
    // more, 3,375,000. The protected text alone has 900,000, so reading it as well would give at
    // least 3,600,000 and break that limit.
    constexpr int entries = 300;
    constexpr int textBytes = 9000;
    offGuiThread([&] {
        for (int i = 0; i < entries; ++i)
            store.history().saveHistoryEntry(textEntry(QString(textBytes, QLatin1Char('a' + i % 26)), 1000 + i));
        // A protected text is never scanned, so never read ahead.
        store.history().saveHistoryEntry(
            textEntry(QString(textBytes * 100, QLatin1Char('s')), 5000, std::nullopt, true));
    });
    // Measured as a starting point, since the readers may hold some pages from earlier work; only
    // the growth is judged.
    const std::int64_t before = store.history().readerCacheBytes();
    QVERIFY(offGuiThread([&] { return store.history().prepareTextScan(); }));
    const std::int64_t prepared = store.history().readerCacheBytes();
    // The pages, with the caches' own bookkeeping, and not the protected text.
    QVERIFY2(prepared - before >= std::int64_t(entries) * textBytes &&
                 prepared - before < std::int64_t(entries) * textBytes * 5 / 4,
             qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(before).arg(prepared)));
    // A search that reads every text whole then finds every page in the caches.
    QVERIFY(offGuiThread([&] { return store.history().searchHistory(QStringLiteral("never there"), {}); }).isEmpty());
    // An unchanged size shows that the search had no page to load: everything it read was brought
    // in ahead.
    QCOMPARE(store.history().readerCacheBytes(), prepared);

    std::stop_source stop;
    // Requested before the call, so the outcome does not depend on timing: the reading must notice
    // the stop and throw, and offGuiThread passes the exception on to the test.
    stop.request_stop();
    QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                             offGuiThread([&] { store.history().prepareTextScan(stop.get_token()); }));
    // A cancelled read ahead must leave the mirror whole and the store able to answer a search.
    QCOMPARE(mirrorDifference(store), QString());
}

// Runs the tests with a core application and no GUI, so no display is needed. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestClipboardHistoryList)
#include "tst_clipboardhistorylist.moc"
