// Removing entries from the clipboard store: deletion by identifier in chunks inside one transaction
// with one change, resource files that survive while another entry uses them, the snippets' folder
// after the last snippet, files no row names removed at open, the resource folders of a missing
// database set aside, strict pruning, clearing the history, and the one-time welcome content.
#include "core/store/ClipboardStore.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"
#include "support/LogCapture.h"
#include "support/OffGuiThread.h"
#include "support/SqlStatementLog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using test::offGuiThread;

namespace {

QDateTime deletionAt(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

// Each call draws a new identifier, so two entries built from the same text are equal in content
// but separate in the store. The title is the first 20 characters of the text, which lets a test
// with short texts recognise its entries by title alone.
ClipboardEntry deletionTextEntry(const QString &text, double seconds = 1'700'000'000)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = text.left(20);
    record.date = deletionAt(seconds);
    record.capturedAt = deletionAt(seconds);
    record.previewKind = ClipboardPreviewKind::plainText;
    return {record, {ClipboardItem::fromText(text)}};
}

// The query must yield one integer: the result is dereferenced and read as a 64-bit value without
// a check. It uses the store's connection, so it has to be called inside offGuiThread like the
// other store operations.
std::int64_t countOf(ClipboardStore &store, const QString &sql)
{
    return store.database().withConnection(
        [&](SqlConnection &connection) { return std::get<std::int64_t>(*connection.queryValue(sql)); });
}

// Gives bare names, without subfolders, sorted by name. A folder that does not exist also gives an
// empty list, so a test that cares about the folder itself has to ask QFileInfo::exists.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files);
}

// The order of the members matters. The folder comes first because the configuration takes its
// paths from it, and the store comes last because it is built from the configuration. Destruction
// runs the other way round, so the store is gone before QTemporaryDir removes the files below it.
struct DiskStore {
    DiskStore()
        : configuration{QUrl::fromLocalFile(folder.path() + QStringLiteral("/store/clipboard.db")),
                        std::make_shared<InMemoryDatabaseKeyProvider>(),
                        QUrl::fromLocalFile(folder.path() + QStringLiteral("/runtime/Lumetra Files-clipboard.db"))},
          store(ClipboardStorage::disk, configuration)
    {
        // A zero timeout allows a single attempt, which is enough because no other store knows
        // this new temporary folder.
        offGuiThread([&] { store.database().open(std::chrono::seconds(0)); });
    }
    // The folder in which the given scope keeps its resource files. The path is only computed, so
    // it can be asked for when the folder is absent, as the tests do after a deletion.
    QString files(ClipboardResourceScope scope) const { return configuration.resourceDirectory(scope).toLocalFile(); }

    QTemporaryDir folder;
    ClipboardDatabaseConfiguration configuration;
    ClipboardStore store;
};

// For stores in memory only. The configuration still needs paths, but this storage writes no file,
// so several tests can name the same ones without meeting each other.
ClipboardDatabaseConfiguration memoryConfiguration()
{
    return {QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/unused/clipboard.db")),
            std::make_shared<InMemoryDatabaseKeyProvider>(), QUrl::fromLocalFile(QDir::tempPath())};
}

} // namespace

// Each test builds its own store, so no test depends on what another one left. Store calls run
// inside offGuiThread because the store throws std::logic_error on the GUI thread. A failing
// QCOMPARE or QVERIFY returns from the lambda it stands in, so checks that later steps rely on
// belong in the same lambda as those steps.
class TestClipboardStoreDeletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Deletes 1'000 of 1'050 history entries in one call and reads the statement log to see how
    // the work was split. The publisher's revision then shows that the split stays invisible to
    // observers.
    void deletionInChunksNotifiesOnce()
    {
        ClipboardStore store(ClipboardStorage::inMemory, memoryConfiguration());
        QSet<QUuid> ids;
        offGuiThread([&] {
            store.database().withConnection([&](SqlConnection &connection) {
                // The rows are written with plain SQL instead of through the history, so the
                // publisher counts nothing and the revision is still at its start when the
                // deletions begin.
                connection.transaction(SqlTransactionMode::deferred, [&] {
                    for (int index = 0; index < 1'050; ++index) {
                        const QUuid id = QUuid::createUuid();
                        // The last 50 rows are left out of the set, to show that the deletion
                        // spares entries it was not given.
                        if (index < 1'000)
                            ids.insert(id);
                        // The identifier is written in upper case without braces. The deletion
                        // below looks rows up by that text, so another spelling here would leave
                        // them unfound.
                        connection.execute(
                            QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, contentType, "
                                           "accessedCount, timestamp, requiresAuthentication, capturedAt) "
                                           "VALUES (?, 'history', 't', 't', 'plainText', 0, ?, 0, 0)"),
                            id.toString(QUuid::WithoutBraces).toUpper(), double(index));
                    }
                });
            });
            // Declared outside the connection's callback so that it outlives it and records the
            // statements of the later deletions. It is made after the inserts, whose own
            // transaction therefore stays out of the counts.
            std::unique_ptr<test::SqlStatementLog> log;
            store.database().withConnection(
                [&](SqlConnection &connection) { log = std::make_unique<test::SqlStatementLog>(connection); });

            // Nothing to delete: no statement, no change counted.
            store.deletion().deleteEntries({}, ClipboardDataSource::history);
            // An identifier that no row has must not move the revision either.
            store.deletion().deleteEntries({QUuid::createUuid()}, ClipboardDataSource::history);
            // These identifiers do exist, but in the other collection. If the deletion ignored its
            // source, the rows would be gone before the real call.
            store.deletion().deleteEntries(ids, ClipboardDataSource::snippets); // these are no snippets
            QCOMPARE(store.publisher().revision(), ClipboardRevision{});
            // Drops whatever the calls without effect logged, so the counts below belong to the
            // next deletion alone.
            log->clear();

            store.deletion().deleteEntries(ids, ClipboardDataSource::history);
            QList<qsizetype> chunkSizes;
            // Every placeholder stands for one identifier, so counting them gives the size of a
            // chunk: 1'000 identifiers make 400 + 400 + 200. Binding another value in the same
            // DELETE would change these numbers.
            for (const QString &statement : log->matching(QStringLiteral("DELETE FROM entries")))
                chunkSizes.append(statement.count(QLatin1Char('?')));
            QCOMPARE(chunkSizes, (QList<qsizetype>{400, 400, 200}));
            // One BEGIN and one COMMIT around three DELETE statements: either all chunks are
            // removed or none.
            QCOMPARE(log->matching(QStringLiteral("BEGIN")).size(), 1);
            QCOMPARE(log->matching(QStringLiteral("COMMIT")).size(), 1);
            // The first number counts history changes and the second snippet changes. Three chunks
            // still make one step.
            QCOMPARE(store.publisher().revision(), (ClipboardRevision{1, 0}));
            QCOMPARE(store.history().historyRecords().size(), 50);
        });
    }

    // Two entries with the same long text share one resource file, and a third entry owns a copied
    // file. Deleting the entries step by step shows that a file goes only with its last user.
    void sharedHistoryFilesSurvive()
    {
        DiskStore disk;
        ClipboardStore &store = disk.store;
        const QString files = disk.files(ClipboardResourceScope::history);
        // The file lies below the configuration's folder for temporary files, and the saved entry
        // gets a copy of its own in the history's folder.
        const QString handedOut = disk.configuration.temporaryFiles.toLocalFile() + QStringLiteral("/A/B/notes.txt");
        // QFile creates the file but not the folders above it.
        QDir().mkpath(QFileInfo(handedOut).path());
        QFile file(handedOut);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
        // Closing writes out the buffered bytes, so the save further down finds the whole content
        // on disk.
        file.close();
        offGuiThread([&] {
            // Long enough for the store to put the text into a resource file instead of keeping it
            // with the row.
            const QString large(6000, QLatin1Char('s'));
            const auto first = deletionTextEntry(large, 1000);
            const auto second = deletionTextEntry(large, 2000);
            // Only the record of this entry is kept: its text item is replaced by a file URL in
            // the next statement.
            auto copy = deletionTextEntry(QStringLiteral("file"), 3000);
            copy.items = {ClipboardItem(
                {ClipboardRepresentation(QStringLiteral("public.file-url"), urlBytes(QUrl::fromLocalFile(handedOut)))},
                false)};
            store.history().saveHistoryEntry(first);
            store.history().saveHistoryEntry(second);
            store.history().saveHistoryEntry(copy);
            QCOMPARE(filesIn(files).size(), 2); // one shared ".blob", one ".file"
            // The cache is emptied with the deletion.
            QVERIFY(store.history().details(store.history().historyRecords().last()));

            store.deletion().deleteEntries({first.record.id}, ClipboardDataSource::history);
            QCOMPARE(filesIn(files).size(), 2); // the second entry still uses the blob
            // Reads the whole text back, which shows that the shared file is not only present but
            // still linked to the second entry.
            QCOMPARE(store.history().historyDetails(second.record.id, false)->preview.textRepresentation, large);
            QVERIFY(!store.history().historyDetails(first.record.id, false));

            // The blob loses its last user and the copied file its only one, so both must go in
            // the same call, together with their rows in the two tables checked below.
            store.deletion().deleteEntries({second.record.id, copy.record.id}, ClipboardDataSource::history);
            QVERIFY(filesIn(files).isEmpty());
            QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM entry_resources")), 0);
            QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM entry_payloads")), 0);
            // Three saves and two deletions make 5. The second deletion removed two entries but
            // counts once.
            QCOMPARE(store.publisher().revision().history, 3 + 2);
        });
    }

    // Two snippets with the same content share one file. The first deletion must leave it for the
    // other snippet, and the second takes the file and the folder around it.
    void lastSnippetTakesTheFolder()
    {
        DiskStore disk;
        ClipboardStore &store = disk.store;
        const QString files = disk.files(ClipboardResourceScope::snippets);
        offGuiThread([&] {
            const QList<ClipboardItem> large{ClipboardItem::fromText(QString(6000, QLatin1Char('n')))};
            // Saving without an identifier makes a new snippet each time, so the two calls give
            // two snippets although their content is equal.
            const auto save = [&](const QString &name) {
                return store.snippets()
                    .saveSnippet(std::nullopt, name, large, {}, std::nullopt, SnippetShortcutUpdate::unchanged())
                    .id();
            };
            const QUuid a = save(QStringLiteral("A"));
            const QUuid b = save(QStringLiteral("B"));
            QCOMPARE(filesIn(files).size(), 1);
            // The later checks are relative to this value, so they do not depend on how many
            // changes the two saves counted.
            const auto before = store.publisher().revision().snippets;

            store.deletion().deleteEntries({a}, ClipboardDataSource::snippets);
            QCOMPARE(filesIn(files).size(), 1); // B shares it
            QCOMPARE(store.publisher().revision().snippets, before + 1);
            QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM snippet_details")), 1);

            store.deletion().deleteEntries({b}, ClipboardDataSource::snippets);
            QVERIFY(!QFileInfo::exists(files));
            QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM snippet_details")), 0);
            QCOMPARE(store.publisher().revision().snippets, before + 2);
            QCOMPARE(store.publisher().revision().history, 0);
            // Each deletion named the snippet it deleted, and only in the snippets' changes.
            QCOMPARE(store.publisher().snippetChangesSince(before, 10)->ids, (QSet<QUuid>{a, b}));
            // The given revision itself is excluded. The deletion of A is change before + 1 and
            // that of B is before + 2, so asking from before + 1 names B alone.
            QCOMPARE(store.publisher().snippetChangesSince(before + 1, 10)->ids, (QSet<QUuid>{b}));
        });
    }

    // What saves that never committed left (a resource written before its rows, a writer's
    // temporary file) goes at the next open; every file a row names stays, in both scopes, and so
    // do names the store never writes.
    void orphanedFilesGoAtOpen()
    {
        DiskStore disk;
        ClipboardStore &store = disk.store;
        const QString historyFiles = disk.files(ClipboardResourceScope::history);
        const QString snippetFiles = disk.files(ClipboardResourceScope::snippets);
        const QString historyText(6000, QLatin1Char('h'));
        const QString snippetText(6000, QLatin1Char('s'));
        const auto kept = deletionTextEntry(historyText, 1000);
        // Set in one lambda and read in another after the reopening, so it has to live outside
        // both.
        QUuid keptSnippet;
        offGuiThread([&] {
            store.history().saveHistoryEntry(kept);
            keptSnippet = store.snippets()
                              .saveSnippet(std::nullopt, QStringLiteral("kept"), {ClipboardItem::fromText(snippetText)},
                                           {}, std::nullopt, SnippetShortcutUpdate::unchanged())
                              .id();
        });
        // The exact names are remembered, not just their number, so a sweep that kept the wrong
        // file would be noticed.
        const QStringList historyKept = filesIn(historyFiles);
        const QStringList snippetsKept = filesIn(snippetFiles);
        QCOMPARE(historyKept.size(), 1);
        QCOMPARE(snippetsKept.size(), 1);

        offGuiThread([&] {
            // Entries whose rows are gone while their files stay, as after a kill between the two.
            const auto orphan = deletionTextEntry(QString(6000, QLatin1Char('o')), 2000);
            // The orphans start as ordinary saves, so their files carry the names the store really
            // gives.
            store.history().saveHistoryEntry(orphan);
            const QUuid orphanSnippet =
                store.snippets()
                    .saveSnippet(std::nullopt, QStringLiteral("orphan"), {ClipboardItem::fromText(QString(6000, 'q'))},
                                 {}, std::nullopt, SnippetShortcutUpdate::unchanged())
                    .id();
            // The rows are deleted with plain SQL because the store's own deletion would remove
            // the files as well, and nothing would be left for the sweep to find.
            store.database().withConnection([&](SqlConnection &connection) {
                for (const QUuid &id : {orphan.record.id, orphanSnippet})
                    connection.execute(QStringLiteral("DELETE FROM entries WHERE uuid = ?1"),
                                       id.toString(QUuid::WithoutBraces).toUpper());
            });
            // The sweep belongs to opening, so the store has to be closed first: open on a
            // connected store returns at once.
            store.database().close();
        });
        // One file of the kept entry and one orphan in each folder. The orphans are still there
        // after the close, so it is the next open that removes them.
        QCOMPARE(filesIn(historyFiles).size(), 2);
        QCOMPARE(filesIn(snippetFiles).size(), 2);
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        for (const QString &folder : {historyFiles, snippetFiles}) {
            // The first two names have forms the store uses itself, a bare identifier and one
            // ending in ".file", and no row mentions them, so they must go. The third has no such
            // form and must stay.
            for (const QString &name : {uuid, uuid + QStringLiteral(".file"), QStringLiteral("notes.txt")}) {
                QFile file(folder + QLatin1Char('/') + name);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("left") == 4);
            }
            // A folder whose name is an identifier: the sweep removes files only and must leave
            // it.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        }

        offGuiThread([&] { store.database().open(std::chrono::seconds(0)); });
        // filesIn sorts by name, so this comparison also expects notes.txt after the kept file.
        // Anything else that survived, or a kept file that vanished, makes the lists differ.
        QCOMPARE(filesIn(historyFiles), historyKept + QStringList{QStringLiteral("notes.txt")});
        QCOMPARE(filesIn(snippetFiles), snippetsKept + QStringList{QStringLiteral("notes.txt")});
        QCOMPARE(QDir(historyFiles).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        // A file with the right name could still hold the wrong bytes, so both contents are read
        // through their entries.
        offGuiThread([&] {
            QCOMPARE(store.history().historyDetails(kept.record.id, false)->preview.textRepresentation, historyText);
            QCOMPARE(store.snippets().snippetDetails(keptSnippet, false)->preview.textRepresentation, snippetText);
        });
    }

    // The database file went missing (deleted, or about to be restored from a backup) while the
    // resource folders stayed: the new, empty database sets each folder aside whole under a dated
    // name and says so; no file is deleted, then or at the next open.
    void missingDatabaseKeepsItsResources()
    {
        DiskStore disk;
        ClipboardStore &store = disk.store;
        offGuiThread([&] {
            store.history().saveHistoryEntry(deletionTextEntry(QString(6000, QLatin1Char('h')), 1000));
            store.snippets().saveSnippet(std::nullopt, QStringLiteral("kept"),
                                         {ClipboardItem::fromText(QString(6000, 's'))}, {}, std::nullopt,
                                         SnippetShortcutUpdate::unchanged());
            store.database().close();
        });
        const QString storeFolder = QFileInfo(disk.configuration.databasePath()).path();
        // Maps a folder's name to its files and their bytes. The outer keys must equal the names
        // that setAside uses, "Files" and "SnippetFiles", or the two maps could not match.
        QMap<QString, QMap<QString, QByteArray>> before;
        for (const ClipboardResourceScope scope : {ClipboardResourceScope::history, ClipboardResourceScope::snippets}) {
            const QString folder = disk.files(scope);
            for (const QString &name : filesIn(folder))
                before[QFileInfo(folder).fileName()].insert(name, test::readFile(folder + QLatin1Char('/') + name));
            QCOMPARE(before[QFileInfo(folder).fileName()].size(), 1);
        }
        // The write-ahead log and the shared-memory index are part of an SQLite database, so they
        // go with the main file. Closing may have removed them already, which is why the result of
        // remove is not checked.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(disk.configuration.databasePath() + suffix);

        // Collects what lies in the set-aside folders in the same shape as the map taken before,
        // so one comparison covers folder names, file names and bytes.
        const auto setAside = [&] {
            QMap<QString, QMap<QString, QByteArray>> found;
            for (const QString &name : {QStringLiteral("Files"), QStringLiteral("SnippetFiles")}) {
                const QStringList folders =
                    QDir(storeFolder).entryList({name + QStringLiteral(".set-aside-*")}, QDir::Dirs);
                // With no such folder, or with more than one, the name is left out of the result
                // and the comparison fails. That also catches a second set-aside folder made by a
                // later open.
                if (folders.size() != 1)
                    continue;
                const QString folder = storeFolder + QLatin1Char('/') + folders.first();
                for (const QString &file : filesIn(folder))
                    found[name].insert(file, test::readFile(folder + QLatin1Char('/') + file));
            }
            return found;
        };
        {
            // The capture covers this one open, so messages from other steps cannot add to the two
            // lines expected, one for each folder.
            const test::LogCapture::Scope logs;
            offGuiThread([&] { store.database().open(std::chrono::seconds(0)); });
            const QStringList lines = test::LogCapture::take();
            QCOMPARE(lines.filter(QStringLiteral("they were kept in")).size(), 2);
        }
        QCOMPARE(offGuiThread([&] { return countOf(store, QStringLiteral("SELECT count(*) FROM entries")); }), 0);
        // The folders were moved and not copied: nothing remains under the old names that a later
        // sweep could take for orphans of the empty database.
        QVERIFY(!QFileInfo::exists(disk.files(ClipboardResourceScope::history)));
        QVERIFY(!QFileInfo::exists(disk.files(ClipboardResourceScope::snippets)));
        QCOMPARE(setAside(), before);

        // The new database, opened again, sweeps its own folders only.
        offGuiThread([&] {
            store.database().close();
            store.database().open(std::chrono::seconds(0));
        });
        // The same map again: the second open neither deleted from the set-aside folders nor set
        // anything aside anew.
        QCOMPARE(setAside(), before);
    }

    // Each row gives a cut-off and the titles that must remain, newest first, because that is the
    // order in which the history lists them.
    void pruningIsStrict_data()
    {
        QTest::addColumn<double>("cutOff");
        QTest::addColumn<QStringList>("kept");
        // Entries stamped 999, 1000 and 1001 (whole seconds).
        QTest::newRow("at an entry") << 1000.0 << QStringList{"1001", "1000"};
        // 1000 lies before 1000.5 and goes, 1001 stays. A cut-off rounded down to whole seconds
        // would wrongly keep the entry at 1000.
        QTest::newRow("between seconds") << 1000.5 << QStringList{"1001"};
        // The cut-off equals the oldest entry's time. Only entries strictly older are pruned, so
        // all three stay.
        QTest::newRow("before all") << 999.0 << QStringList{"1001", "1000", "999"};
        QTest::newRow("after all") << 1002.0 << QStringList{};
    }
    // Saves three entries, prunes once and compares both the remaining titles and the number of
    // changes announced.
    void pruningIsStrict()
    {
        QFETCH(double, cutOff);
        QFETCH(QStringList, kept);
        ClipboardStore store(ClipboardStorage::inMemory, memoryConfiguration());
        offGuiThread([&] {
            for (const double seconds : {999.0, 1000.0, 1001.0})
                store.history().saveHistoryEntry(deletionTextEntry(QString::number(seconds), seconds));
            store.deletion().pruneHistory(deletionAt(cutOff));
            QStringList titles;
            for (const ClipboardRecord &record : store.history().historyRecords())
                titles.append(record.title);
            QCOMPARE(titles, kept);
            // The three saves make 3, and the pruning adds one only when it removed something: a
            // cut-off of 999 leaves 3, one of 1000 gives 4.
            QCOMPARE(store.publisher().revision().history, 3 + (kept.size() < 3 ? 1 : 0));
        });
    }

    // Clearing takes the history's rows and its whole resource folder, while the snippets, which
    // live in the same database, keep their row, payload and file.
    void clearHistoryTakesItsFiles()
    {
        DiskStore disk;
        ClipboardStore &store = disk.store;
        offGuiThread([&] {
            // An empty history still announces the change.
            store.deletion().clearHistory();
            // This differs from deleteEntries and pruneHistory, which count no change when they
            // remove nothing.
            QCOMPARE(store.publisher().revision(), (ClipboardRevision{1, 0}));

            // One entry long enough for a resource file and one kept without a file, so that
            // clearing has to deal with both kinds.
            store.history().saveHistoryEntry(deletionTextEntry(QString(5000, QLatin1Char('h'))));
            store.history().saveHistoryEntry(deletionTextEntry(QStringLiteral("small")));
            store.snippets().saveSnippet(std::nullopt, QStringLiteral("kept"),
                                         {ClipboardItem::fromText(QString(5000, 'k'))}, {}, std::nullopt,
                                         SnippetShortcutUpdate::unchanged());
            QVERIFY(store.history().details(store.history().historyRecords().first()));
            store.deletion().clearHistory();
            QVERIFY(store.history().historyRecords().isEmpty());
            QVERIFY(!QFileInfo::exists(disk.files(ClipboardResourceScope::history)));
            QCOMPARE(filesIn(disk.files(ClipboardResourceScope::snippets)).size(), 1);
            QCOMPARE(store.snippets().searchSnippets(QString(), {}).size(), 1);
            // The one payload left belongs to the snippet.
            QCOMPARE(countOf(store, QStringLiteral("SELECT count(*) FROM entry_payloads")), 1);
            // The history counts the clearing of the empty store, two saves and the second
            // clearing, which makes 4. The snippets count their single save.
            QCOMPARE(store.publisher().revision(), (ClipboardRevision{4, 1}));
        });
    }

    // Follows the welcome content through its states: refused and cancelled calls leave it still
    // needed, one success fills both collections, and from then on further calls change nothing,
    // whatever the user deletes.
    void welcomeContentIsSeededOnce()
    {
        ClipboardStore store(ClipboardStorage::inMemory, memoryConfiguration());
        const QList<ClipboardItem> sample{ClipboardItem::fromText(QStringLiteral("Sample text"))};
        offGuiThread([&] {
            QVERIFY(store.welcomeContent().needsWelcomeContent());
            try {
                store.welcomeContent().insertWelcomeContent({}, QStringLiteral("Sample"), sample);
                QFAIL("no entries were accepted");
            } catch (const FileError &error) {
                QCOMPARE(error.code(), FileErrorCode::validationMissingMandatoryProperty);
            }
            // The stop is requested before the call, so the outcome does not depend on timing.
            std::stop_source cancelled;
            cancelled.request_stop();
            QVERIFY_THROWS_EXCEPTION(OperationCancelled, store.welcomeContent().insertWelcomeContent(
                                                             {deletionTextEntry(QStringLiteral("x"))},
                                                             QStringLiteral("S"), sample, cancelled.get_token()));
            // Neither failed call may use up the one chance or announce a change.
            QVERIFY(store.welcomeContent().needsWelcomeContent());
            QCOMPARE(store.publisher().revision(), ClipboardRevision{});

            auto first = deletionTextEntry(QStringLiteral("Welcome first"), 2000);
            // Only the first entry gets a source application. The seeded snippet is expected to
            // carry the same one.
            first.record.context.sourceAppBundleID = QStringLiteral("org.lumetra");
            const auto second = deletionTextEntry(QStringLiteral("Welcome second"), 1000);
            store.welcomeContent().insertWelcomeContent({first, second}, QStringLiteral("Sample"), sample);
            QVERIFY(!store.welcomeContent().needsWelcomeContent());
            // Two entries and one snippet were added, yet each collection counts a single change.
            QCOMPARE(store.publisher().revision(), (ClipboardRevision{1, 1}));
            const auto records = store.history().historyRecords();
            QCOMPARE(records.size(), 2);
            // The first entry is dated 2000 and the second 1000, so the newer one leads the list.
            QCOMPARE(records[0].id, first.record.id);
            QCOMPARE(store.history().items(second.record.id), std::optional(second.items));
            // Copying the same content later must find the seeded entry, so seeding has to store
            // whatever the search for duplicates compares.
            QCOMPARE(store.history().duplicateHistoryEntry(first.items)->record.id, first.record.id);
            const auto snippets = store.snippets().searchSnippets(QString(), {});
            QCOMPARE(snippets.size(), 1);
            QCOMPARE(snippets[0].title(), QStringLiteral("Sample"));
            QCOMPARE(snippets[0].contentText, QStringLiteral("Sample text"));
            QCOMPARE(snippets[0].record.context.sourceAppBundleID, std::optional<QString>("org.lumetra"));
            QCOMPARE(snippets[0].record.accessedCount, 0);
            QCOMPARE(snippets[0].updatedAt, snippets[0].record.date);
            QCOMPARE(store.snippets().snippetDetails(snippets[0].id(), false)->items, sample);

            // Once only: a second call, even after the user deleted everything, does nothing.
            store.deletion().deleteEntries({first.record.id, second.record.id}, ClipboardDataSource::history);
            store.deletion().deleteEntries({snippets[0].id()}, ClipboardDataSource::snippets);
            // Taken after the deletions, which count changes of their own, so that only the
            // repeated calls are measured.
            const auto revision = store.publisher().revision();
            store.welcomeContent().insertWelcomeContent({deletionTextEntry(QStringLiteral("again"))},
                                                        QStringLiteral("Sample"), sample);
            // Before the first success an empty list was refused with an error. Now it passes
            // silently, because having been seeded is decided before the entries are checked.
            store.welcomeContent().insertWelcomeContent({}, QStringLiteral("Sample"), sample);
            QVERIFY(store.history().historyRecords().isEmpty());
            QVERIFY(store.snippets().searchSnippets(QString(), {}).isEmpty());
            QCOMPARE(store.publisher().revision(), revision);
        });
    }

    // The welcome fills only a collection that is empty: the user's own entries stay alone.
    void welcomeKeepsExistingEntries_data()
    {
        // The two columns say which collections already hold something of the user's. The case
        // where both are empty is covered by welcomeContentIsSeededOnce.
        QTest::addColumn<bool>("ownHistory");
        QTest::addColumn<bool>("ownSnippet");
        QTest::newRow("a history entry") << true << false;
        QTest::newRow("a snippet") << false << true;
        QTest::newRow("both") << true << true;
    }

    // Each collection is judged on its own: with only a history entry present, the history keeps
    // that entry alone and the snippets still receive "Sample".
    void welcomeKeepsExistingEntries()
    {
        QFETCH(bool, ownHistory);
        QFETCH(bool, ownSnippet);
        ClipboardStore store(ClipboardStorage::inMemory, memoryConfiguration());
        offGuiThread([&] {
            const auto own = deletionTextEntry(QStringLiteral("the user's own copy"));
            if (ownHistory)
                store.history().saveHistoryEntry(own);
            if (ownSnippet)
                store.snippets().saveSnippet(std::nullopt, QStringLiteral("Mine"),
                                             {ClipboardItem::fromText(QStringLiteral("mine"))}, {}, std::nullopt,
                                             SnippetShortcutUpdate::unchanged());
            const auto welcome = deletionTextEntry(QStringLiteral("Welcome"));
            store.welcomeContent().insertWelcomeContent({welcome}, QStringLiteral("Sample"),
                                                        {ClipboardItem::fromText(QStringLiteral("Sample text"))});
            const QList<ClipboardRecord> history = store.history().historyRecords();
            QCOMPARE(history.size(), 1);
            // Exactly one entry is left in every case, so its identifier tells whether it is the
            // user's or the welcome entry.
            QCOMPARE(history.first().id, ownHistory ? own.record.id : welcome.record.id);
            const auto snippets = store.snippets().searchSnippets(QString(), {});
            QCOMPARE(snippets.size(), 1);
            QCOMPARE(snippets.first().title(), ownSnippet ? QStringLiteral("Mine") : QStringLiteral("Sample"));
            // Even when both collections were occupied and nothing was added, the welcome counts
            // as done and is not offered again.
            QVERIFY(!store.welcomeContent().needsWelcomeContent());
        });
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The test functions still run on
// the application's main thread, which the store treats as the GUI thread.
QTEST_GUILESS_MAIN(TestClipboardStoreDeletion)
#include "tst_clipboardstoredeletion.moc"
