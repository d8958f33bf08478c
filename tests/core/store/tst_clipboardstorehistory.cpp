// The history side of the clipboard store: the payload fingerprint against hand-made literals, the
// search rules (wildcards, ASCII-only case folding, protected entries, large sets of sources), rows
// and order, saving and refreshing entries, damaged rows, protection, and resources on disk.
#include "core/store/ClipboardStore.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"
#include "support/OffGuiThread.h"
#include "support/TestClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>

using namespace lumetra;
using test::offGuiThread;

namespace {

// Builds the configuration from one folder: the database file, a new in-memory key provider for
// each call, and the place for temporary copies. The last path ends in ".db" but is used as a
// folder: fileReferencesOnDisk puts a handed-out file below it. Tests with a store on disk pass
// the path of a QTemporaryDir of their own.
ClipboardDatabaseConfiguration storeHistoryConfigurationIn(const QString &folder)
{
    return {QUrl::fromLocalFile(folder + QStringLiteral("/com.lumetra.mac/clipboard.db")),
            std::make_shared<InMemoryDatabaseKeyProvider>(),
            QUrl::fromLocalFile(folder + QStringLiteral("/runtime/Lumetra Files-clipboard.db"))};
}

// Turns seconds into whole milliseconds, so 1'700'000'052.75 becomes 1'700'000'052'750 ms. UTC
// keeps the dates independent of the time zone of the machine that runs the tests.
QDateTime storeHistoryAt(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

// Makes an entry with one text item. Every call draws a new id, so two calls with the same text
// give two records of equal content, which the duplicate tests need. A test that wants to replace
// an entry must therefore reuse the entry it saved or go through merging().
ClipboardEntry storeHistoryTextEntry(const QString &text, std::optional<QString> source = std::nullopt,
                                     bool secure = false, double seconds = 1'700'000'000)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = text.left(20);
    record.context.sourceAppBundleID = std::move(source);
    record.date = storeHistoryAt(seconds);
    // Starts out equal to the date, but saving treats the two differently: the date loses its
    // fraction of a second and capturedAt keeps it, as timestampsAndSecureTitles checks.
    record.capturedAt = storeHistoryAt(seconds);
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return {record, {ClipboardItem::fromText(text)}};
}

// The same two representations in either order, so that fingerprintRules can show that their order
// inside one item makes no difference.
ClipboardItem twoTypes(bool reversed)
{
    ClipboardRepresentation plain(kPlainTextType, QByteArray("same"));
    ClipboardRepresentation html(QStringLiteral("public.html"), QByteArray("<b>same</b>"));
    return ClipboardItem(reversed ? QList{html, plain} : QList{plain, html}, false);
}

// Reads each record's first representation back as text, in the order of the records, so a search
// result can be compared with a plain list of strings. It expects at least one item with inline
// data per entry; an entry that is not found gives a null string in its place.
QStringList texts(ClipboardStore &store, const QList<ClipboardRecord> &records)
{
    QStringList result;
    for (const ClipboardRecord &record : records) {
        const auto items = offGuiThread([&] { return store.history().items(record.id); });
        result.append(items ? QString::fromUtf8(*items->first().representations().first().data()) : QString());
    }
    return result;
}

// A list's rows dropped as they come.
class NoRows final : public HistoryRowSink {
public:
    // The search that gets this sink is stopped part way, and its test looks at the exception and
    // at the count of scanned texts, so the rows themselves are not needed.
    void append(const ListedHistoryRow &) override {}
    void arrange(std::span<const std::uint32_t>) override {}
    void clear() override {}
};

} // namespace

// Each test function builds its own store, so none depends on what another one saved. Qt Test
// calls a slot ending in "_data" first and then runs the slot of the same name once per row. Calls
// that read or save entries go through offGuiThread or std::async; fingerprints are computed
// directly on the test's thread.
class TestClipboardStoreHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fingerprintLiterals_data();
    void fingerprintLiterals();
    void fingerprintRules();
    void search_data();
    void search();
    void searchWithManySources();
    void orderAndRows();
    void timestampsAndSecureTitles();
    void duplicateRefreshAndCopies();
    void damagedDuplicateIsSkipped();
    void updateAndTypedText();
    void detailsFollowSaves();
    void resourcesOnDisk();
    void fileReferencesOnDisk();
    void readsNeverHoldSavesUp_data();
    void readsNeverHoldSavesUp();
    void stoppedScanLeavesItsRestToTheNext();
};

// Pins the exact serialized form behind the fingerprint. fingerprintRules compares computed values
// with each other and would not notice a change that shifts both sides alike; these fixed digests
// do.
void TestClipboardStoreHistory::fingerprintLiterals_data()
{
    QTest::addColumn<QList<ClipboardItem>>("items");
    QTest::addColumn<QString>("expected");
    // SHA-256 of "[]".
    QTest::newRow("no items") << QList<ClipboardItem>{}
                              << "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945";
    // SHA-256 of [[{"digest":"<SHA-256 of hi>","typeIdentifier":"public.utf8-plain-text"}]].
    QTest::newRow("hi") << QList{ClipboardItem::fromText(QStringLiteral("hi"))}
                        << "025f837cdb93fb041096e9a9988c612770688af725163147b7062409254264cd";
    // The same digests followed by [true].
    QTest::newRow("hi as plain text") << QList{ClipboardItem(
                                             ClipboardItem::fromText(QStringLiteral("hi")).representations(), true)}
                                      << "5e21c36542fd78a9bf06dc97e0a20916e3af4952a3d566a769107dcaae6ea09f";
    // The "/" of the identifier is written as "\/".
    QTest::newRow("slash") << QList{ClipboardItem({ClipboardRepresentation(QStringLiteral("text/plain"), "x")}, false)}
                           << "f97e72d43a932f2532b794e1b5769f75489e96b5129f3dbb1620845f2ca72399";
}

// Nothing is saved here: the fingerprint follows from the items alone, so an empty store is
// enough.
void TestClipboardStoreHistory::fingerprintLiterals()
{
    QFETCH(QList<ClipboardItem>, items);
    QFETCH(QString, expected);
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    QCOMPARE(store.history().payloadFingerprint(items), expected);
}

// Checks what goes into the fingerprint: the order of representations inside an item does not,
// while the type identifier and the order of the items do.
void TestClipboardStoreHistory::fingerprintRules()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    QCOMPARE(store.history().payloadFingerprint({twoTypes(false)}),
             store.history().payloadFingerprint({twoTypes(true)}));
    // The same bytes as the text item "hi" under another type identifier, so a fingerprint of the
    // bytes alone would make the two equal.
    const QList<ClipboardItem> html = {
        ClipboardItem({ClipboardRepresentation(QStringLiteral("public.html"), "hi")}, false)};
    QVERIFY(store.history().payloadFingerprint(html) !=
            store.history().payloadFingerprint({ClipboardItem::fromText("hi")}));
    // Item order counts.
    const auto a = ClipboardItem::fromText("a");
    const auto b = ClipboardItem::fromText("b");
    QVERIFY(store.history().payloadFingerprint({a, b}) != store.history().payloadFingerprint({b, a}));
}

// An entry is found when its text matches or when its source is in the set; the two conditions
// widen the result and do not narrow each other. A protected entry can come in by its source
// alone. The expected lists are newest first.
void TestClipboardStoreHistory::search_data()
{
    // The query is matched anywhere in the text. "50%" read literally would find just "50% off";
    // as a wildcard it asks for "50" followed by anything and so finds "Model 5000" as well.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("expected");
    // Entries, newest first: "50% off" (org.a), "Model 5000" (org.b), "abc" (no source),
    // "äpfel" (org.c), "abc secret" (protected, org.secure).
    QTest::newRow("percent is a wildcard") << "50%" << QStringList{} << QStringList{"50% off", "Model 5000"};
    QTest::newRow("underscore is a wildcard") << "a_c" << QStringList{} << QStringList{"abc"};
    // "abc secret" holds the same letters but is protected, so it stays out of this result and of
    // the one for "a_c".
    QTest::newRow("ASCII folds case") << "ABC" << QStringList{} << QStringList{"abc"};
    QTest::newRow("other letters do not fold") << QString::fromUtf8("Ä") << QStringList{} << QStringList{};
    QTest::newRow("same case matches") << QString::fromUtf8("ä") << QStringList{} << QStringList{"äpfel"};
    QTest::newRow("protected not by text") << "secret" << QStringList{} << QStringList{};
    // The text still does not count for the protected entry; it is the source that lets it in.
    QTest::newRow("protected by source") << "secret" << QStringList{"org.secure"} << QStringList{"abc secret"};
    // No text holds "zzz", so the one hit comes from org.b. A source that no entry has adds
    // nothing and does no harm.
    QTest::newRow("source alone") << "zzz" << QStringList{"org.b", "org.none"} << QStringList{"Model 5000"};
    QTest::newRow("empty source is no source") << "zzz" << QStringList{""} << QStringList{"abc"};
    // Both values contain a quote and must reach the database as data. Taken that way they equal
    // no stored text or source, and the result is empty.
    QTest::newRow("quote is text") << "'" << QStringList{"' OR 1=1 --"} << QStringList{};
}

// Saves the five entries with rising dates, 100 to 500, so the expected order, newest first, is
// the reverse of the order of saving.
void TestClipboardStoreHistory::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, expected);
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    offGuiThread([&] {
        store.history().saveHistoryEntry(
            storeHistoryTextEntry(QString::fromUtf8("abc secret"), "org.secure", true, 100));
        store.history().saveHistoryEntry(storeHistoryTextEntry(QString::fromUtf8("äpfel"), "org.c", false, 200));
        store.history().saveHistoryEntry(storeHistoryTextEntry("abc", std::nullopt, false, 300));
        store.history().saveHistoryEntry(storeHistoryTextEntry("Model 5000", "org.b", false, 400));
        store.history().saveHistoryEntry(storeHistoryTextEntry("50% off", "org.a", false, 500));
    });
    const QSet<QString> sourceSet(sources.cbegin(), sources.cend());
    const auto found = offGuiThread([&] { return store.history().searchHistory(query, sourceSet); });
    // A protected entry's items are still readable to check which one it is.
    QCOMPARE(texts(store, found), expected);
}

// Searches with 1200 sources at once, far more than the other tests pass, and does so twice on the
// same store.
void TestClipboardStoreHistory::searchWithManySources()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    QSet<QString> sources;
    offGuiThread([&] {
        // Entry i is dated 1000 + i and every seventh one, from 0 on, is protected, so both kinds
        // occur inside and outside the set of sources.
        for (int i = 0; i < 1300; ++i) {
            const QString source = QStringLiteral("org.app%1").arg(i);
            store.history().saveHistoryEntry(
                storeHistoryTextEntry(QStringLiteral("entry %1").arg(i), source, i % 7 == 0, 1000 + i));
            // Sources 1200 to 1299 stay out of the set: their entries may be found by their text,
            // but not by their source.
            if (i < 1200)
                sources.insert(source);
        }
    });
    for (int round = 0; round < 2; ++round) { // the second search reuses the temporary table
        // No text contains "nothing", so all 1200 hits come from the sources. The protected
        // entries among them, 172 of the 1200, must be there too.
        const auto found =
            offGuiThread([&] { return store.history().searchHistory(QStringLiteral("nothing"), sources); });
        QCOMPARE(found.size(), 1200);
        // Newest first: entry 1199, dated 2199, leads and entry 0, dated 1000, closes the list.
        QCOMPARE(found.first().date, storeHistoryAt(1000 + 1199));
        QCOMPARE(found.last().date, storeHistoryAt(1000));
    }
    // The text still matches beside the sources (protected entries only through their source).
    const auto withText =
        offGuiThread([&] { return store.history().searchHistory(QStringLiteral("entry 125"), sources); });
    // "entry 125" is in by its source; of 1250 to 1259, only 1253 is protected.
    QCOMPARE(withText.size(), 1200 + 9);
}

// Five rows are put in and four are listed: b and a at second 100, "old" at 50.5, and the
// hand-written row at 10.
void TestClipboardStoreHistory::orderAndRows()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    offGuiThread([&] {
        // An empty history has no oldest date, which is an empty optional and not some default
        // date.
        QVERIFY(!store.history().oldestHistoryDate());
        store.history().saveHistoryEntry(storeHistoryTextEntry("old", std::nullopt, false, 50.5));
        // 100.2 and 100.9 are both cut to second 100 on saving, so these two entries tie on the
        // date and the uuid has to settle their order.
        auto a = storeHistoryTextEntry("a", std::nullopt, false, 100.2);
        auto b = storeHistoryTextEntry("b", std::nullopt, false, 100.9);
        a.record.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000A"));
        b.record.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000B"));
        store.history().saveHistoryEntry(a);
        store.history().saveHistoryEntry(b);
        // Written with plain SQL, because these rows could not come from a normal save: the first
        // has no valid uuid, the second a valid uuid but an unknown content type.
        store.database().withConnection([](SqlConnection &connection) {
            connection.execute("INSERT INTO entries (uuid, collection, title, contentText, contentType, "
                               "accessedCount, timestamp) VALUES ('not-a-uuid', 'history', 't', 'x', 'nope', 0, 999)");
            connection.execute("INSERT INTO entries (uuid, collection, title, contentText, contentType, "
                               "accessedCount, timestamp) VALUES ('00000000-0000-4000-8000-0000000000CC', "
                               "'history', 't', 'x', 'nope', 0, 10)");
        });
        const auto records = store.history().historyRecords();
        // The row without a valid uuid is left out of the list instead of making the whole read
        // fail. With its timestamp of 999 it would otherwise stand first.
        QCOMPARE(records.size(), 4);
        // Same second: the greater uuid text first.
        QCOMPARE(records[0].id, b.record.id);
        QCOMPARE(records[1].id, a.record.id);
        // An unknown content type costs the row its kind, not its place in the list. It comes last
        // because 10 is the oldest timestamp.
        QCOMPARE(records[3].previewKind, ClipboardPreviewKind::unknown);
        QCOMPARE(*store.history().oldestHistoryDate(), storeHistoryAt(10));
        // None of the rows has a source, and that must give an empty set, not a set holding an
        // empty name.
        QCOMPARE(store.history().sourceAppBundleIDs(ClipboardDataSource::history), QSet<QString>{});
    });
}

// Follows one protected entry through saving, listing, reading with and without its content, and
// the end of its protection.
void TestClipboardStoreHistory::timestampsAndSecureTitles()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    offGuiThread([&] {
        auto entry = storeHistoryTextEntry("secret text", "org.a", true, 1'700'000'052.75);
        const ClipboardEntry saved = store.history().saveHistoryEntry(entry);
        // The entry handed back by the save already carries the substitute title, so callers that
        // go on with it do not show the text.
        QCOMPARE(saved.record.title, QStringLiteral("Secure Item"));
        const auto listed = store.history().historyRecords().first();
        // The date is cut, not rounded: 052.75 becomes 052, where rounding would give 053.
        // capturedAt keeps its 0.75.
        QCOMPARE(listed.date, storeHistoryAt(1'700'000'052));
        QCOMPARE(listed.capturedAt, storeHistoryAt(1'700'000'052.75));
        QCOMPARE(listed.title, QStringLiteral("Secure Item"));

        // Locked details read nothing; with secure content the items come back.
        QVERIFY(store.history().details(listed)->items.isEmpty());
        QCOMPARE(store.history().historyDetails(listed.id, true)->items, entry.items);

        // Only the id is passed in, and the listed record knows no more than "Secure Item", so the
        // store itself has to bring back the title from what it holds.
        const ClipboardRecord unprotected = store.history().setHistoryProtection(listed.id, false);
        QCOMPARE(unprotected.title, QStringLiteral("secret text"));
        QVERIFY(!store.history().historyRecords().first().isSecure);
        // Two changes are counted, the save and the end of protection. The reads in between leave
        // the revision alone.
        QCOMPARE(store.publisher().revision().history, 2);
    });
}

// Plays through content copied a second time: look up the stored entry by its items, merge the new
// capture into it, and save the result under the old id.
void TestClipboardStoreHistory::duplicateRefreshAndCopies()
{
    // The store takes its time from this clock, so the date that markCopied writes can be
    // foretold.
    const auto clock = std::make_shared<test::TestClock>();
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()), clock);
    offGuiThread([&] {
        auto first = storeHistoryTextEntry("copied twice", "org.a", false, 1000);
        // A count other than zero shows whether the refresh below keeps it or starts again.
        first.record.accessedCount = 7;
        store.history().saveHistoryEntry(first);
        QVERIFY(!store.history().duplicateHistoryEntry({ClipboardItem::fromText("other")}));

        // Same text, but with a new id, another source and a later date, as a second capture would
        // have.
        const auto again = storeHistoryTextEntry("copied twice", "org.b", false, 2000.5);
        const auto stored = store.history().duplicateHistoryEntry(again.items);
        QVERIFY(stored);
        QCOMPARE(stored->record.id, first.record.id);
        // merging() keeps the id and the access count of the stored entry and takes the date and
        // the source from the new one. With the old id the save replaces the entry; saving "again"
        // itself would not.
        store.history().saveHistoryEntry(stored->merging(again));

        auto records = store.history().historyRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].id, first.record.id);
        QCOMPARE(records[0].accessedCount, 7);
        QCOMPARE(records[0].date, storeHistoryAt(2000));
        QCOMPARE(records[0].context.sourceAppBundleID, std::optional<QString>("org.b"));
        // The first save and the refresh count as changes; the two lookups for duplicates do not.
        QCOMPARE(store.publisher().revision().history, 2);

        // A use dates the entry now, in whole seconds.
        clock->setCurrentDateTime(storeHistoryAt(5000.75));
        store.history().markCopied(first.record.id);
        store.history().markCopied(QUuid::createUuid()); // no such entry: nothing, no change counted
        // Of the two calls only the one with a known id has an effect: the count goes from 7 to 8,
        // the date from 2000 to 5000, and the revision from 2 to 3.
        records = store.history().historyRecords();
        QCOMPARE(records[0].accessedCount, 8);
        QCOMPARE(records[0].date, storeHistoryAt(5000));
        QCOMPARE(store.publisher().revision().history, 3);
    });
}

// An entry whose content can no longer be decoded must not be offered as the duplicate of new
// content, since merging with it would build on something unreadable.
void TestClipboardStoreHistory::damagedDuplicateIsSkipped()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    offGuiThread([&] {
        const auto damaged = storeHistoryTextEntry("recorded again", std::nullopt, false, 1000);
        store.history().saveHistoryEntry(damaged);
        store.database().withConnection([&](SqlConnection &connection) {
            // Needs no WHERE because the table holds just this entry's payload. The cast keeps the
            // value a blob, so it is the JSON that is broken and not the column type.
            connection.execute("UPDATE entry_payloads SET payload = CAST('{not json' AS BLOB)");
        });
        // The lookup answers with nothing and does not throw, so the caller can go on to save the
        // content as new.
        QVERIFY(!store.history().duplicateHistoryEntry(damaged.items));

        // The content is recorded again as a new entry, which is then the one found.
        const auto fresh = storeHistoryTextEntry("recorded again", std::nullopt, false, 2000);
        store.history().saveHistoryEntry(fresh);
        // The damaged entry is still stored with the same original content; it must not hide the
        // intact one from the lookup.
        const auto found = store.history().duplicateHistoryEntry(fresh.items);
        QVERIFY(found);
        QCOMPARE(found->record.id, fresh.record.id);
        QCOMPARE(found->items, fresh.items);
    });
}

// An update needs an entry that exists and content with text in it; the id for typed text is the
// one exception, as it asks for a new entry.
void TestClipboardStoreHistory::updateAndTypedText()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    offGuiThread([&] {
        auto entry = storeHistoryTextEntry("before", "org.a", false, 1000);
        store.history().saveHistoryEntry(entry);
        // The last argument turns protection on together with the new content, which is why the
        // returned title is the substitute and not "after edit". The id stays the same.
        const auto updated =
            store.history().updateHistoryEntry(entry.record, {ClipboardItem::fromText("after edit")}, true);
        QCOMPARE(updated.id, entry.record.id);
        QCOMPARE(updated.title, QStringLiteral("Secure Item"));
        QCOMPARE(store.history().items(entry.record.id)->first(), ClipboardItem::fromText("after edit"));

        const ClipboardItem image({ClipboardRepresentation(QStringLiteral("public.png"), "png")}, false);
        // An item with only image data has no text to put into the entry, so the update is refused
        // with an exception.
        QVERIFY_THROWS_EXCEPTION(FileError, store.history().updateHistoryEntry(entry.record, {image}));
        // An unknown id is an error and does not quietly create an entry, unlike the typed-text id
        // below.
        auto missing = entry.record;
        missing.id = QUuid::createUuid();
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 store.history().updateHistoryEntry(missing, {ClipboardItem::fromText("x")}));

        auto typed = entry.record;
        typed.id = ClipboardRecord::typedTextID();
        const auto created = store.history().updateHistoryEntry(typed, {ClipboardItem::fromText("typed")});
        // The typed-text id is only a marker and must not be stored: if it were, a second typed
        // text would land on the first one's entry.
        QVERIFY(created.id != ClipboardRecord::typedTextID() && created.id != entry.record.id);
        // The edited entry and the typed one. The two refused updates have left no rows behind.
        QCOMPARE(store.history().historyRecords().size(), 2);
    });
}

// Uses one record, listed before the content changes, for all the reads: what details() gives must
// follow the stored entry and not the age of the record it is asked with.
void TestClipboardStoreHistory::detailsFollowSaves()
{
    ClipboardStore store(ClipboardStorage::inMemory, storeHistoryConfigurationIn(QDir::tempPath()));
    offGuiThread([&] {
        auto entry = storeHistoryTextEntry("first text", std::nullopt, false, 1000);
        store.history().saveHistoryEntry(entry);
        const auto record = store.history().historyRecords().first();
        QCOMPARE(store.history().details(record)->preview.textRepresentation, QStringLiteral("first text"));
        // Served from the cache now; a save of the entry drops it there.
        QCOMPARE(store.history().details(record)->items, entry.items);
        entry.items = {ClipboardItem::fromText("second text")};
        store.history().saveHistoryEntry(entry);
        QCOMPARE(store.history().details(record)->preview.textRepresentation, QStringLiteral("second text"));
        // An entry that was never saved has no details, which is an empty optional and not an
        // exception.
        QVERIFY(!store.history().details(storeHistoryTextEntry("none").record));
    });
}

// Follows one entry from large content kept in a file to small content kept inline, and then gives
// it a payload that points to the wrong place.
void TestClipboardStoreHistory::resourcesOnDisk()
{
    // Declared before the store so that it is destroyed after it: the store is gone before its
    // folder is removed.
    QTemporaryDir folder;
    const auto configuration = storeHistoryConfigurationIn(folder.path());
    ClipboardStore store(ClipboardStorage::disk, configuration);
    const QString files = configuration.resourceDirectory(ClipboardResourceScope::history).toLocalFile();
    offGuiThread([&] {
        store.database().open(std::chrono::seconds(0));
        // 5000 bytes are enough for the store to move the content into a file, while the later
        // "small now" stays inline.
        const QByteArray large(5000, 'x');
        auto entry = storeHistoryTextEntry(QString::fromLatin1(large), std::nullopt, false, 1000);
        // The returned entry refers to the file, while "entry" still holds the bytes. The checks
        // below use both forms of the same content.
        const auto saved = store.history().saveHistoryEntry(entry);
        QVERIFY(saved.items.first().representations().first().isResource());
        QCOMPARE(QDir(files).entryList(QDir::Files).size(), 1);
        // Found again by its content, whether inline or stored as a resource.
        QCOMPARE(store.history().payloadFingerprint(saved.items), store.history().payloadFingerprint(entry.items));
        QCOMPARE(store.history().duplicateHistoryEntry(entry.items)->record.id, entry.record.id);
        // Details give the items in their stored form, as a reference to the resource, and so
        // equal saved.items.
        QCOMPARE(store.history().historyDetails(entry.record.id, false)->items, saved.items);
        // Its text was taken from the content as captured, before it moved into the file.
        QCOMPARE(store.history().searchHistory(QStringLiteral("xxxx"), {}).size(), 1);

        // Replaced content: the blob nothing uses any more is removed after the commit.
        entry.items = {ClipboardItem::fromText("small now")};
        store.history().saveHistoryEntry(entry);
        QCOMPARE(QDir(files).entryList(QDir::Files).size(), 0);

        // A stored resource of the other collection's scope is refused on reading.
        store.database().withConnection([&](SqlConnection &connection) {
            const QList<ClipboardItem> foreign = {
                ClipboardItem({ClipboardRepresentation(kPlainTextType, ClipboardRepresentation::Resource{"a.blob"},
                                                       ClipboardResourceScope::snippets)},
                              false)};
            // Bypasses the checks of a normal save. The entry is the only one in the store, so the
            // statement needs no WHERE.
            connection.execute("UPDATE entry_payloads SET payload = ?1", encodeClipboardItems(foreign));
        });
        // Written out as try and catch because the error code matters here, not just the type of
        // the exception.
        try {
            store.history().items(entry.record.id);
            QFAIL("a resource of another scope was accepted");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::coderInvalidValue);
        }
        // The stored record alone is read without the content: it comes back all the same, and
        // only from its own collection.
        const std::optional<ClipboardItemRecord> stored =
            store.history().storedRecord(entry.record.id, ClipboardDataSource::history);
        QVERIFY(stored && stored->isHistory());
        QCOMPARE(stored->id(), entry.record.id);
        QVERIFY(!stored->isSecure());
        // The right id in the wrong collection finds nothing, just like the unknown id after it.
        QVERIFY(!store.history().storedRecord(entry.record.id, ClipboardDataSource::snippets));
        QVERIFY(!store.history().storedRecord(QUuid::createUuid(), ClipboardDataSource::history));
    });
}

// Saving treats a copied file by where it lies: a file of the user's is remembered by a bookmark,
// while one from the folder of temporary copies is copied into the store.
void TestClipboardStoreHistory::fileReferencesOnDisk()
{
    QTemporaryDir folder;
    const auto configuration = storeHistoryConfigurationIn(folder.path());
    ClipboardStore store(ClipboardStorage::disk, configuration);
    const QString files = configuration.resourceDirectory(ClipboardResourceScope::history).toLocalFile();
    const QString temporaryFolder = configuration.temporaryFiles.toLocalFile();
    // Creates the parent folders first, since opening a file for writing does not. The bytes are
    // flushed when the file object goes out of scope at the end of the call.
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Lies in the test's folder, but outside both the store's resources and the temporary copies,
    // so it counts as a file of the user's own.
    const QString outside = folder.path() + QStringLiteral("/Documents/report.txt");
    const QString handedOut = temporaryFolder + QStringLiteral("/A1/B2/notes.txt");
    writeFile(outside, "the user's own file");
    writeFile(handedOut, "a decrypted copy handed out earlier");
    // Takes a text entry for its record and replaces the items with a single file URL. Each call
    // has a new id, as with storeHistoryTextEntry.
    const auto fileEntry = [](const QString &path, double seconds) {
        auto entry = storeHistoryTextEntry(QStringLiteral("file"), std::nullopt, false, seconds);
        entry.items = {ClipboardItem(
            {ClipboardRepresentation(QStringLiteral("public.file-url"), urlBytes(QUrl::fromLocalFile(path)))}, false)};
        return entry;
    };
    const auto fileOf = [](const ClipboardEntry &entry) {
        return *entry.items.first().representations().first().file();
    };

    offGuiThread([&] {
        store.database().open(std::chrono::seconds(0));

        // The user's own file is kept as a bookmark: nothing is copied into the store.
        const auto bookmarked = fileEntry(outside, 1000);
        const ClipboardEntry savedBookmark = store.history().saveHistoryEntry(bookmarked);
        const ClipboardFileReference bookmark = fileOf(savedBookmark);
        QCOMPARE(bookmark.originalURL, std::optional(QUrl::fromLocalFile(outside)));
        QVERIFY(bookmark.bookmarkData);
        QCOMPARE(bookmark.resourcePath, std::nullopt);
        QVERIFY(QDir(files).entryList(QDir::Files).isEmpty());
        QCOMPARE(store.history().items(bookmarked.record.id), std::optional(savedBookmark.items));
        // Asked with the plain URL as it was copied, although the stored form by now carries a
        // bookmark.
        QCOMPARE(store.history().duplicateHistoryEntry(bookmarked.items)->record.id, bookmarked.record.id);

        // A copy from the temporary-copies folder does not outlive the next start: it is copied in.
        auto copied = fileEntry(handedOut, 2000);
        const ClipboardEntry savedCopy = store.history().saveHistoryEntry(copied);
        const ClipboardFileReference copy = fileOf(savedCopy);
        QCOMPARE(copy.originalURL, std::optional(QUrl::fromLocalFile(handedOut)));
        QCOMPARE(copy.resourceScope, std::optional(ClipboardResourceScope::history));
        // The original name is kept beside the resource path, because the stored file has a name
        // of its own that ends in ".file".
        QCOMPARE(copy.filename, std::optional(QStringLiteral("notes.txt")));
        QVERIFY(copy.resourcePath && copy.resourcePath->endsWith(QStringLiteral(".file")));
        QCOMPARE(QDir(files).entryList(QDir::Files), QStringList{*copy.resourcePath});
        QCOMPARE(store.history().items(copied.record.id), std::optional(savedCopy.items));
        // The link between entry and file is also kept as a row of its own. Ids are stored in
        // upper case without braces, so the id has to be written that way to be found.
        const auto recorded = store.database().withConnection([&](SqlConnection &connection) {
            return connection.queryValue(QStringLiteral("SELECT resourcePath FROM entry_resources WHERE entryID = ?"),
                                         copied.record.id.toString(QUuid::WithoutBraces).toUpper());
        });
        QCOMPARE(recorded, std::optional<SqlValue>(*copy.resourcePath));
        // Found again by the file's URL, whatever form it is stored in.
        QCOMPARE(store.history().duplicateHistoryEntry(copied.items)->record.id, copied.record.id);

        // Copied again: the refresh makes a new copy and the old one, used by nothing, goes.
        const auto again = store.history().duplicateHistoryEntry(copied.items);
        // The merged entry keeps the first id, so this save replaces the stored items and with
        // them the last reference to the old copy.
        const ClipboardEntry refreshed = store.history().saveHistoryEntry(again->merging(fileEntry(handedOut, 3000)));
        const QString newPath = *fileOf(refreshed).resourcePath;
        // The new copy has another name and does not overwrite the old file. The folder must then
        // hold the new one alone.
        QVERIFY(newPath != *copy.resourcePath);
        QCOMPARE(QDir(files).entryList(QDir::Files), QStringList{newPath});

        // Replaced by text: the copy goes too.
        copied.items = {ClipboardItem::fromText("text now")};
        store.history().saveHistoryEntry(copied);
        QVERIFY(QDir(files).entryList(QDir::Files).isEmpty());
        // Cleaning up concerns the store's own copies; both files they came from must still be
        // there.
        QVERIFY(QFile::exists(outside) && QFile::exists(handedOut));
    });
}

// A read on the readers is held open at its first row (the store's read probe waits for a gate)
// while a save runs: the save finishes with the read still open, and the read, once let go, gives
// what was stored when it began; the next read sees the save.
void TestClipboardStoreHistory::readsNeverHoldSavesUp_data()
{
    QTest::addColumn<bool>("search");
    QTest::newRow("list metadata") << false;
    QTest::newRow("search") << true;
}

void TestClipboardStoreHistory::readsNeverHoldSavesUp()
{
    QFETCH(bool, search);
    QTemporaryDir folder;
    ClipboardStore store(ClipboardStorage::disk, storeHistoryConfigurationIn(folder.path()));
    QSet<QUuid> stored;
    offGuiThread([&] {
        store.database().open(std::chrono::seconds(0));
        for (int index = 0; index < 20; ++index)
            stored.insert(store.history()
                              .saveHistoryEntry(storeHistoryTextEntry(QStringLiteral("word %1").arg(index),
                                                                      std::nullopt, false, 1000 + index))
                              .record.id);
    });
    // Returns the ids found by the chosen kind of read, so both can be held against the same sets.
    // listMetadata is asked for given ids and answers with those that are stored; the search finds
    // them by the "word" in each text.
    const auto read = [&](const QSet<QUuid> &ids) {
        QSet<QUuid> found;
        if (search) {
            for (const ClipboardRecord &record : store.history().searchHistory(QStringLiteral("word"), {}))
                found.insert(record.id);
        } else {
            const auto metadata = store.metadata().listMetadata(ids, ClipboardDataSource::history);
            found = QSet<QUuid>(metadata.keyBegin(), metadata.keyEnd());
        }
        return found;
    };

    // Empties the cache of list metadata that the saves filled, so that the read goes to the database.
    offGuiThread([&] { store.database().withConnection([](SqlConnection &) {}); });

    // Tells the test that the read has reached its first row; "gate" below works the other way and
    // lets the read go on.
    std::promise<void> reading;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> held{false};
    store.database().setReadProbe([&] {
        // Only the first call stops at the gate. Later calls, for more rows or from the second
        // read, pass straight through, and a second set_value() on the promise would throw.
        if (!held.exchange(true)) {
            reading.set_value();
            opened.wait();
        }
    });
    // Its text contains "word" too, so the search would show it if the open read saw the save.
    const auto entry = storeHistoryTextEntry(QStringLiteral("word saved meanwhile"), std::nullopt, false, 5000);
    // The first read already asks for the id of the entry that is still to be saved, so its
    // absence from the result says something for the metadata read as well.
    QSet<QUuid> asked = stored;
    asked.insert(entry.record.id);
    std::future<QSet<QUuid>> reader = std::async(std::launch::async, [&] { return read(asked); });
    // Declared empty here, ahead of the guard. Locals are destroyed in reverse order, so on an
    // early return the guard opens the gate first and then the futures from std::async wait for
    // their threads; the other way round they would wait for good.
    std::future<ClipboardEntry> saver;
    // On a failure the gate opens before the futures wait for their threads.
    bool gateOpen = false;
    const auto openGate = qScopeGuard([&] {
        if (!gateOpen)
            gate.set_value();
    });
    // The waits are bounded only so that a save that does wait fails the test instead of hanging it.
    QCOMPARE(reading.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    // Started only after the read is known to be held, otherwise the save could be over before the
    // read begins.
    saver = std::async(std::launch::async, [&] { return store.history().saveHistoryEntry(entry); });
    QCOMPARE(saver.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    QCOMPARE(saver.get().record.id, entry.record.id);
    QVERIFY(held);
    // The save is done and the read is still waiting at the gate, which shows that neither had to
    // wait for the other to finish.
    QCOMPARE(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Set before the gate opens so that the guard does not call set_value() a second time, which
    // would throw.
    gateOpen = true;
    gate.set_value();
    // The 20 entries from before the save, without the new one. The second read, begun after it,
    // finds all 21.
    QCOMPARE(reader.get(), stored);
    QCOMPARE(offGuiThread([&] { return read(asked); }), asked);
}

// A search stopped during its text scan leaves what it found and what it did not reach; the next
// search whose text extends it tests only those rows and finds what a search of every text finds
// (after the store was closed, which forgets what the scans learnt).
void TestClipboardStoreHistory::stoppedScanLeavesItsRestToTheNext()
{
    QTemporaryDir folder;
    ClipboardStore store(ClipboardStorage::disk, storeHistoryConfigurationIn(folder.path()));
    // Each reader's run is longer than the 256 rows between two looks at the stop request.
    const int count = 300 * ClipboardStoreConnection::readerCount();
    offGuiThread([&] {
        store.database().open(std::chrono::seconds(0));
        // Texts run "item 0 even", "item 1 odd" and so on, so neighbouring rows alternate and any
        // even number of rows in sequence splits into halves.
        for (int index = 0; index < count; ++index)
            store.history().saveHistoryEntry(storeHistoryTextEntry(
                QStringLiteral("item %1 %2").arg(index).arg(index % 2 ? QStringLiteral("odd") : QStringLiteral("even")),
                std::nullopt, false, 1000 + index));
        // The mirror is filled before the probe is set; the list reads no text.
        store.history().historyRecords();
    });
    std::stop_source stop;
    // The first reader asks for the stop after its first text: it tests 256 rows, half of them even.
    store.database().setReadProbe([&] { stop.request_stop(); });
    NoRows rows;
    // A stopped search reports itself by an exception, which offGuiThread passes on to the test's
    // thread, so a partial result cannot be taken for a whole one.
    QVERIFY_THROWS_EXCEPTION(OperationCancelled, offGuiThread([&] {
                                 store.history().searchHistoryRows(QStringLiteral("odd"), {}, rows, stop.get_token());
                             }));
    store.database().setReadProbe({});
    // The counter runs on over all searches, so each one is measured by its difference from this
    // value.
    const std::uint64_t before = store.history().textsScanned();
    // "1 odd" contains "odd", so a text already found to lack "odd" cannot match and need not be
    // read again. The hits are the numbers ending in 1: 30 in every 300 entries.
    const QList<ClipboardRecord> narrowed =
        offGuiThread([&] { return store.history().searchHistory(QStringLiteral("1 odd"), {}); });
    const auto tested = int(store.history().textsScanned() - before);
    // The stopped scan ruled out at least 128 even rows. With two readers there are 600 entries,
    // so at most 472 are left to test. More than zero shows that the rows it did not reach were
    // still looked at.
    QVERIFY2(tested > 0 && tested <= count - 128, qPrintable(QString::number(tested)));
    const QList<ClipboardRecord> full = offGuiThread([&] {
        store.database().close();
        return store.history().searchHistory(QStringLiteral("1 odd"), {});
    });
    // With nothing remembered after close(), the same search has to read every text, which adds
    // the full count to the first difference.
    QCOMPARE(int(store.history().textsScanned() - before), tested + count);
    // Without this, two empty results would compare as equal and prove nothing.
    QVERIFY(!full.isEmpty());
    QCOMPARE(narrowed.size(), full.size());
    for (qsizetype i = 0; i < full.size(); ++i)
        QCOMPARE(narrowed.at(i).id, full.at(i).id);
}

// Supplies main(), which creates the application object and runs the private slots. The include
// after it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestClipboardStoreHistory)
#include "tst_clipboardstorehistory.moc"
