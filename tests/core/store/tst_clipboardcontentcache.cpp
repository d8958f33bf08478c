// The content cache: the cost rule of decoded content (inline data, bookmarks, resource files on
// disk, unmeasurable content) and the cache's count, total-cost and per-value limits.
#include "core/store/ClipboardContentCache.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

// The database file goes directly into the folder, and the history resource folder "Files" is
// found next to it, which is why the tests put their blobs under root's Files. The key provider is
// null because measuring and caching content needs no key.
ClipboardDatabaseConfiguration configurationIn(const QString &folder)
{
    return {QUrl::fromLocalFile(folder + QStringLiteral("/clipboard.db")), nullptr,
            QUrl::fromLocalFile(folder + QStringLiteral("/runtime"))};
}

// Just the length of the data matters to the cost, so the fill byte is arbitrary.
ClipboardRepresentation inlineBytes(qsizetype size, const QString &type = QStringLiteral("public.data"))
{
    return ClipboardRepresentation(type, QByteArray(size, 'a'));
}

// The path is relative to the folder that the scope selects. Passing std::nullopt builds a
// resource that can't be located.
ClipboardRepresentation resource(const QString &path, std::optional<ClipboardResourceScope> scope)
{
    return ClipboardRepresentation(QStringLiteral("public.png"), ClipboardRepresentation::Resource{path}, scope);
}

// The bookmark may be absent, which is a different case from an empty one. The filename is set on
// both variants and adds nothing to the expected cost.
ClipboardRepresentation fileReference(std::optional<QByteArray> bookmark)
{
    ClipboardFileReference reference;
    reference.bookmarkData = std::move(bookmark);
    reference.filename = QStringLiteral("a.txt");
    return ClipboardRepresentation(QStringLiteral("public.file-url"), reference);
}

using Items = QList<ClipboardItem>;
using Cache = ClipboardContentCache<int>;

// The cache hands out shared pointers to const values, so even plain ints have to be wrapped.
std::shared_ptr<const int> number(int value)
{
    return std::make_shared<const int>(value);
}

} // namespace

// The temporary folder is shared by the slots and removed with the test object. Apart from
// initTestCase() nothing writes to it, so the tests that read it don't depend on their order.
class TestClipboardContentCache : public QObject {
    Q_OBJECT

    QTemporaryDir root;

private Q_SLOTS:
    void initTestCase()
    {
        // A 3000-byte history resource file, a folder where a file should be, and nothing else.
        QVERIFY(QDir(root.path()).mkpath("Files/folder.blob"));
        QVERIFY(test::writeFile(root.path() + "/Files/present.blob", QByteArray(3000, 'x')));
    }

    // Expected costs follow one formula: four times the sum, over the representations, of length
    // plus 1024. Lengths of 10, 20 and 0 give 4 * (30 + 3072) = 12,408, so even an empty
    // representation costs 4096. One representation that can't be measured gives its content the
    // fixed unmeasurable cost.
    void cost_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<qint64>("cost");

        // QTest checks at run time that a streamed value has its column's type, and the typed
        // local guarantees qint64.
        const qint64 unmeasurable = unmeasurableContentCost;
        QTest::newRow("no items") << Items{} << qint64(0);
        QTest::newRow("item without representations") << Items{ClipboardItem({}, false)} << qint64(0);
        // (1,047,552 + 1024) * 4 = 4,194,304, the largest single inline payload that still meets
        // the limit.
        QTest::newRow("1,047,552 inline bytes: exactly 4 MiB")
            << Items{ClipboardItem({inlineBytes(1'047'552)}, false)} << qint64(4'194'304);
        // One full MiB of data plus its 1024 overhead gives 1,049,600 * 4 = 4,198,400, which is
        // 4096 over the limit.
        QTest::newRow("1,048,576 inline bytes")
            << Items{ClipboardItem({inlineBytes(1'048'576)}, false)} << qint64(4'198'400);
        QTest::newRow("every representation of every item, plain text or not")
            << Items{ClipboardItem({inlineBytes(10, kPlainTextType), inlineBytes(20)}, true),
                     ClipboardItem({inlineBytes(0)}, false)}
            << qint64(4 * (10 + 20 + 0 + 3 * 1024));
        QTest::newRow("file reference: its bookmark's length")
            << Items{ClipboardItem({fileReference(QByteArray(100, 'b'))}, false)} << qint64(4 * (100 + 1024));
        QTest::newRow("file reference without bookmark")
            << Items{ClipboardItem({fileReference(std::nullopt)}, false)} << qint64(4 * 1024);
        // The resource counts with the 3000 bytes found on disk, and the inline neighbour is added
        // as usual: 5053 * 4 = 20,212.
        QTest::newRow("resource: its file's size on disk")
            << Items{ClipboardItem({resource("present.blob", ClipboardResourceScope::history), inlineBytes(5)}, false)}
            << qint64(4 * (3000 + 1024 + 5 + 1024));
        QTest::newRow("resource file missing")
            << Items{ClipboardItem({resource("missing.blob", ClipboardResourceScope::history)}, false)} << unmeasurable;
        // present.blob exists under Files, but this scope looks in the snippets folder.
        QTest::newRow("resource of the other scope's folder")
            << Items{ClipboardItem({resource("present.blob", ClipboardResourceScope::snippets)}, false)}
            << unmeasurable;
        QTest::newRow("resource without scope")
            << Items{ClipboardItem({resource("present.blob", std::nullopt)}, false)} << unmeasurable;
        // The path would lead back to a file that exists, so this row fails on the path rule and
        // not on a missing file.
        QTest::newRow("resource path leaving its folder")
            << Items{ClipboardItem({resource("../Files/present.blob", ClipboardResourceScope::history)}, false)}
            << unmeasurable;
        // The entry exists, so checking existence alone would wrongly give it a size.
        QTest::newRow("resource that is a folder")
            << Items{ClipboardItem({resource("folder.blob", ClipboardResourceScope::history)}, false)} << unmeasurable;
    }

    void cost()
    {
        QFETCH(Items, items);
        QFETCH(qint64, cost);
        const ClipboardCachedContent content{items, {}, configurationIn(root.path())};
        QCOMPARE(content.cost(), cost);
    }

    // The rule of the store: content is kept up to 4 MiB, equal included.
    void costDecidesWhatIsCached()
    {
        const ClipboardDatabaseConfiguration configuration = configurationIn(root.path());
        ClipboardContentCache<ClipboardCachedContent> cache;
        // The defaults are 32 values and 32 MiB, which is room for eight values of the largest
        // permitted cost.
        QCOMPARE(cache.countLimit(), 32);
        QCOMPARE(cache.totalCostLimit(), 33'554'432);

        const QUuid fits = QUuid::createUuid(), tooDear = QUuid::createUuid(), missing = QUuid::createUuid();
        // The cost comes from the same object that is inserted, so the limit is tested against
        // what cost() really returns.
        auto cacheItems = [&](const QUuid &key, const Items &items) {
            auto content =
                std::make_shared<const ClipboardCachedContent>(ClipboardCachedContent{items, {}, configuration});
            return cache.insert(key, content, content->cost());
        };
        QVERIFY(cacheItems(fits, {ClipboardItem({inlineBytes(1'047'552)}, false)}));
        QVERIFY(!cacheItems(tooDear, {ClipboardItem({inlineBytes(1'048'576)}, false)}));
        // A missing file raises no error here: its unmeasurable cost lies above the per-value
        // limit, so the insert is refused like any other expensive value.
        QVERIFY(
            !cacheItems(missing, {ClipboardItem({resource("missing.blob", ClipboardResourceScope::history)}, false)}));
        QVERIFY(cache.contains(fits));
        QVERIFY(!cache.value(tooDear));
        QVERIFY(!cache.value(missing));
        QCOMPARE(cache.value(fits)->items.first().representations().first().data()->size(), 1'047'552);
        // The two refused inserts must leave no trace in the total, which is exactly the cost of
        // the one kept value.
        QCOMPARE(cache.totalCost(), 4'194'304);
    }

    void countLimitEvictsTheLeastRecentlyUsed()
    {
        Cache cache;
        QList<QUuid> keys;
        // At cost 1 each, the 32 values stay far below the cost limit, so the later eviction can
        // come just from the count.
        for (int i = 0; i < 32; ++i) {
            keys.append(QUuid::createUuid());
            QVERIFY(cache.insert(keys.last(), number(i), 1));
        }
        QCOMPARE(*cache.value(keys[0]), 0); // now the most recently used
        const QUuid extra = QUuid::createUuid();
        QVERIFY(cache.insert(extra, number(32), 1));
        QCOMPARE(cache.count(), 32);
        QVERIFY(cache.contains(keys[0]));
        QVERIFY(!cache.contains(keys[1]));
        QVERIFY(cache.contains(extra));
    }

    void totalCostLimitEvicts()
    {
        Cache cache;
        QList<QUuid> keys;
        // Each cost equals the per-value limit and is still accepted. Nine of them would make 36
        // MiB.
        for (int i = 0; i < 9; ++i) {
            keys.append(QUuid::createUuid());
            QVERIFY(cache.insert(keys.last(), number(i), Cache::objectCostLimit));
        }
        // Eight values of 4 MiB fill the 32 MiB; the ninth pushed out the oldest.
        QCOMPARE(cache.count(), 8);
        QCOMPARE(cache.totalCost(), 8 * Cache::objectCostLimit);
        QVERIFY(!cache.contains(keys[0]));

        // Replacing a key's value replaces its cost.
        QVERIFY(cache.insert(keys[8], number(80), 10));
        QCOMPARE(cache.count(), 8);
        // The old 4 MiB are subtracted before the new 10 are added: 29,360,128 + 10 = 29,360,138.
        // Adding without subtracting would push out other values.
        QCOMPARE(cache.totalCost(), 7 * Cache::objectCostLimit + 10);
        QCOMPARE(*cache.value(keys[8]), 80);

        // A refused value leaves what the key held.
        QVERIFY(!cache.insert(keys[8], number(81), Cache::objectCostLimit + 1));
        QCOMPARE(*cache.value(keys[8]), 80);

        cache.remove(keys[8]);
        QVERIFY(!cache.contains(keys[8]));
        QCOMPARE(cache.totalCost(), 7 * Cache::objectCostLimit);
        cache.removeAll();
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.totalCost(), 0);
    }

    // With limits smaller than one value, a value that can never fit is not kept.
    void valueLargerThanTheWholeCache()
    {
        // Four values and a total cost of 100, so the total is far below the per-value limit and
        // becomes the bound that decides.
        Cache cache(4, 100);
        const QUuid small = QUuid::createUuid(), large = QUuid::createUuid();
        QVERIFY(cache.insert(small, number(1), 60));
        // 101 passes the per-value limit but exceeds the whole cache. The insert fails and the
        // small value is gone as well, unlike a refusal by the per-value limit, which leaves the
        // cache as it was.
        QVERIFY(!cache.insert(large, number(2), 101));
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.totalCost(), 0);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestClipboardContentCache)
#include "tst_clipboardcontentcache.moc"
