// Loading a search's results: the failure table of both sources over core calls that fail where a
// row says, the typed-text row and the order of the rows over a real store, the list metadata of the
// first rows and of the rows shown, the snippet library's first load before any search, and the stop
// token that reaches the core calls of an overtaken fetch.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/TemporaryHistory.h"
#include "support/TestClock.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace lumetra;

namespace {

// Upper bound in milliseconds for the polling checks below, whose work runs on the worker pool.
// QTest stops polling as soon as the condition holds, so a large value costs time only when a test
// is about to fail.
constexpr int resultLoadingTimeout = 30000;

// The identifier is random, so two rows built with the same title are still different rows. The
// tests here therefore compare titles, and look a row up by the identifier taken from the row
// itself.
ClipboardListItem resultLoadingHistoryRow(const QString &title)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    return ClipboardListItem::bare(record);
}

// The title goes into the record nested inside the snippet, which is where record() finds it for a
// row of either kind. Both optional parts of the row stay empty.
ClipboardListItem resultLoadingSnippetRow(const QString &title)
{
    SnippetRecord snippet;
    snippet.record.id = QUuid::createUuid();
    snippet.record.title = title;
    return {ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt};
}

// Core calls over fixed rows that fail where the test says, writing down what was asked.
struct ResultLoadingScriptedCalls {
    // The three flags are read when a call runs, not when calls() builds it, so a test may set
    // them at any moment before the loader is started.
    bool snippetsFail = false;
    bool historyFails = false;
    bool detailsFail = false;
    // The rows are built once per object, so their random identifiers stay the same however often
    // loadItems returns the lists.
    QList<ClipboardListItem> snippets{resultLoadingSnippetRow(QStringLiteral("s1")),
                                      resultLoadingSnippetRow(QStringLiteral("s2"))};
    QList<ClipboardListItem> history{resultLoadingHistoryRow(QStringLiteral("h1")),
                                     resultLoadingHistoryRow(QStringLiteral("h2"))};
    // Holds one word per core call in the order the calls came, for example "snippets", "history",
    // "details h1". Comparing the whole list shows both the order of the calls and that no further
    // call was made.
    QStringList asked;

    // The closures keep a pointer to this object, so it has to stay where it is for as long as the
    // returned calls are used. They append to `asked` without a lock, which suits a loader that
    // makes its calls one after another; the last test, whose calls run on a pool, guards its list
    // with a mutex.
    ClipboardResultCalls calls()
    {
        ClipboardResultCalls calls;
        calls.loadItems = [this](const QString &, ClipboardDataSource source, std::stop_token) {
            const bool forSnippets = source == ClipboardDataSource::snippets;
            // Written down before the throw below, so a call that fails still appears in `asked`.
            asked.append(forSnippets ? QStringLiteral("snippets") : QStringLiteral("history"));
            if (forSnippets ? snippetsFail : historyFails)
                throw std::runtime_error("unreadable");
            return forSnippets ? snippets : history;
        };
        calls.loadDetails = [this](const ClipboardListItem &row, const QString &, std::stop_token) {
            asked.append(QStringLiteral("details ") + row.record().title);
            if (detailsFail)
                throw std::runtime_error("unreadable");
            // Without record or application: the loader puts the row's in.
            return std::optional(ClipboardEntryDetails(ClipboardItemRecord::history(ClipboardRecord()), std::nullopt));
        };
        return calls;
    }
};

QStringList resultLoadingTitles(const ClipboardListRows &rows)
{
    QStringList all;
    for (const ClipboardListItem &row : rows)
        all.append(row.record().title);
    return all;
}

// The sentence is spelled out, with its typographic apostrophe, so a change of the wording shown
// to the user makes the rows that expect it fail.
QString snippetsError()
{
    return QStringLiteral("Snippets couldn’t be loaded. Try again.");
}

QString itemsError()
{
    return QStringLiteral("Items couldn’t be loaded. Try again.");
}

// Counts its runs through a shared counter, which the test can still read after the loader has
// been moved into the library. The count goes up before the throw, so a failed load is counted
// too.
QCoro::Task<QList<ClipboardListItem>> failingLibraryLoad(std::shared_ptr<int> loads, CancellationToken)
{
    ++*loads;
    throw std::runtime_error("unreadable");
    // Never reached, but a co_ keyword in the body is what makes this function a coroutine.
    // Without it the exception would leave the call itself instead of being kept in the task and
    // thrown again where the task is awaited.
    co_return {};
}

// Yields a list without snippets. The library counts that as loaded: theSnippetLibraryFirst finds
// a snapshot afterwards and sees no second load.
QCoro::Task<QList<ClipboardListItem>> emptyLibraryLoad(std::shared_ptr<int> loads, CancellationToken)
{
    ++*loads;
    co_return {};
}

// This and noDetails fill the places for unlocking and for details that test::ItemActions takes as
// arguments. Both end at once with nothing.
QCoro::Task<std::optional<ItemAccess>> noUnlock(QUuid, ClipboardDataSource, std::shared_ptr<ItemAuthenticationRequest>,
                                                CancellationToken)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<ClipboardEntryDetails>> noDetails(ItemAccess, CancellationToken)
{
    co_return std::nullopt;
}

// The history's metadata loader, writing down the identifiers of each call.
QCoro::Task<QHash<QUuid, ClipboardListMetadata>> recordedMetadataLoad(ClipboardMetadataLoader inner,
                                                                      std::shared_ptr<QList<QSet<QUuid>>> calls,
                                                                      QSet<QUuid> ids, CancellationToken token)
{
    // Recorded before the next statement moves the set into the inner loader; the other way round
    // the list could receive an emptied set.
    calls->append(ids);
    QCoro::Task<QHash<QUuid, ClipboardListMetadata>> load = inner(std::move(ids), std::move(token));
    QHash<QUuid, ClipboardListMetadata> metadata = co_await load;
    co_return metadata;
}

// Stands for the search behind the snippet library. Its counter shows whether the outer loader got
// as far as calling it, and its single row "h1" shows that the answer was passed on.
QCoro::Task<ClipboardSearchResults> countedInner(std::shared_ptr<int> calls, QString query, CancellationToken)
{
    ++*calls;
    co_return ClipboardSearchResults::make(query, {resultLoadingHistoryRow(QStringLiteral("h1"))});
}

} // namespace

class TestClipboardResultLoading : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // `failing` holds the words of the core calls that throw, found by a substring search, so
    // "snippets history" fails both lists. An empty `error` or `selected` means that the result
    // has none. `asked` is the exact sequence of core calls.
    void failures_data()
    {
        QTest::addColumn<ClipboardDataSource>("source");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("asked");
        const auto history = ClipboardDataSource::history;
        const auto snippets = ClipboardDataSource::snippets;
        const QString x = QStringLiteral("x");
        // A non-empty query over the history source puts the snippet rows in front of the entries,
        // so s1 and not h1 becomes the selected row whenever the snippets could be read.
        const QStringList all{"s1", "s2", "h1", "h2"};
        // With an empty query the history source never asks for snippets: the sequence begins with
        // "history", and h1 is the row whose details are loaded.
        QTest::newRow("history, empty query") << history << QString() << QString() << QStringList{"h1", "h2"}
                                              << QString() << "h1" << QStringList{"history", "details h1"};
        QTest::newRow("history, empty query, history fails") << history << QString() << "history" << QStringList()
                                                             << itemsError() << QString() << QStringList{"history"};
        QTest::newRow("history, query") << history << x << QString() << all << QString() << "s1"
                                        << QStringList{"snippets", "history", "details s1"};
        // Half a result is kept: the entries still appear and h1 moves up to be selected, while
        // the error tells that the snippets are missing.
        QTest::newRow("history, query, snippets fail")
            << history << x << "snippets" << QStringList{"h1", "h2"} << snippetsError() << "h1"
            << QStringList{"snippets", "history", "details h1"};
        QTest::newRow("history, query, history fails")
            << history << x << "history" << QStringList{"s1", "s2"} << itemsError() << "s1"
            << QStringList{"snippets", "history", "details s1"};
        // When both lists fail the result carries a single error, the one for items, although the
        // snippets failed first. With no rows left, no details are asked for.
        QTest::newRow("history, query, both fail") << history << x << "snippets history" << QStringList()
                                                   << itemsError() << QString() << QStringList{"snippets", "history"};
        // In the history source a failure of the first row's details costs only the selection: the
        // four rows stay and no error is set. The snippets source behaves differently, as the last
        // row of this table shows.
        QTest::newRow("history, query, first details fail")
            << history << x << "details" << all << QString() << QString()
            << QStringList{"snippets", "history", "details s1"};
        // The query is tested for being empty and is not trimmed first, so one space takes the
        // same path as "x".
        QTest::newRow("history, a single space is a query") << history << " " << QString() << all << QString() << "s1"
                                                            << QStringList{"snippets", "history", "details s1"};
        QTest::newRow("snippets") << snippets << QString() << QString() << QStringList{"s1", "s2"} << QString() << "s1"
                                  << QStringList{"snippets", "details s1"};
        QTest::newRow("snippets fail") << snippets << x << "snippets" << QStringList() << snippetsError() << QString()
                                       << QStringList{"snippets"};
        // Here the failed details turn the whole answer into an error without rows, although the
        // list itself had been read.
        QTest::newRow("snippets, first details fail take the rows")
            << snippets << QString() << "details" << QStringList() << snippetsError() << QString()
            << QStringList{"snippets", "details s1"};
    }

    void failures()
    {
        QFETCH(ClipboardDataSource, source);
        QFETCH(QString, query);
        QFETCH(QString, failing);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        QFETCH(QString, selected);
        QFETCH(QStringList, asked);
        ResultLoadingScriptedCalls scripted;
        scripted.snippetsFail = failing.contains(QLatin1String("snippets"));
        scripted.historyFails = failing.contains(QLatin1String("history"));
        // Set before calls() is used below; "details" makes the load of the first row's details
        // throw after the lists were read.
        scripted.detailsFail = failing.contains(QLatin1String("details"));

        const ClipboardSearchResults results = loadClipboardResults(source, query, scripted.calls());
        QCOMPARE(results.query, query);
        QCOMPARE(resultLoadingTitles(results.items), rows);
        QCOMPARE(results.error.value_or(QString()), error);
        QCOMPARE(results.selectedItem ? results.selectedItem->title() : QString(), selected);
        if (results.selectedItem) {
            // The first row's record is put into its details.
            QCOMPARE(results.selectedItem->itemRecord, results.items.first().itemRecord);
        }
        // The rows can also be looked up by identifier. Each position found that way has to agree
        // with the order of the list, also when one source failed and the list is shorter.
        for (qsizetype i = 0; i < results.items.size(); ++i)
            QCOMPARE(results.items.indexOf(results.items.at(i).id()), std::optional(i));
        QCOMPARE(scripted.asked, asked);
    }

    // The rows of a real store: snippets, entries newest first, the typed-text row last.
    void overARealStore_data()
    {
        // The store holds "alpha one", "alpha two" and "beta", captured in this order, and the
        // snippets "alpha sign" and "gamma". The expected titles follow from these five items and
        // the query.
        QTest::addColumn<ClipboardDataSource>("source");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("selected");
        const auto history = ClipboardDataSource::history;
        QTest::newRow("empty query: every entry, newest first")
            << history << QString() << QStringList{"beta", "alpha two", "alpha one"} << "beta";
        // "alpha" matches one snippet and two entries. The newer "alpha two" comes before "alpha
        // one", and the fourth row is the typed text itself, so the list is never empty for a
        // non-empty history query.
        QTest::newRow("snippets, entries, then the typed text")
            << history << "alpha" << QStringList{"alpha sign", "alpha two", "alpha one", "alpha"} << "alpha sign";
        QTest::newRow("nothing matches: the typed text alone") << history << "zzz" << QStringList{"zzz"} << "zzz";
        // A blank text is titled as content without words.
        QTest::newRow("a single space") << history << " "
                                        << QStringList{"alpha sign", "gamma", "alpha two", "alpha one",
                                                       "Clipboard Content"}
                                        << "alpha sign";
        QTest::newRow("snippets in their stored order")
            << ClipboardDataSource::snippets << QString() << QStringList{"alpha sign", "gamma"} << "alpha sign";
    }

    void overARealStore()
    {
        QFETCH(ClipboardDataSource, source);
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        QFETCH(QString, selected);
        auto clock = std::make_shared<test::TestClock>();
        test::TemporaryHistory store(ClipboardStorage::inMemory, {}, clock);
        for (const char *text : {"alpha one", "alpha two", "beta"}) {
            store.addHistoryEntry(QLatin1String(text));
            // One second between the captures gives the entries distinct times, so "newest first"
            // has exactly one right order: beta, alpha two, alpha one.
            clock->advance(std::chrono::seconds(1));
        }
        store.saveSnippet(QStringLiteral("alpha sign"));
        store.saveSnippet(QStringLiteral("gamma"));

        const ClipboardResultsLoader load = loadResultsClosure(source, store.history(), &m_pools.data);
        // The load runs on the data pool; waitFor keeps the event loop of this thread turning
        // until the task has ended and then hands over its value.
        const ClipboardSearchResults results = QCoro::waitFor(load(query, CancellationToken()));
        // The typed-text row carries the query itself.
        QCOMPARE(resultLoadingTitles(results.items), rows);
        QVERIFY(!results.error);
        QVERIFY(results.selectedItem);
        QCOMPARE(results.selectedItem->title(), selected);
        // A typed-text row is expected for the history source with a non-empty query and nowhere
        // else. For "alpha" it has to be at index 3 of 4 rows; for an empty query or the snippets
        // source the lookup has to find nothing.
        const bool typed = source == ClipboardDataSource::history && !query.isEmpty();
        QCOMPARE(results.items.indexOf(ClipboardRecord::typedTextID()),
                 typed ? std::optional(results.items.size() - 1) : std::nullopt);

        // The details loader makes the typed-text row's details from the query.
        const ClipboardDetailsLoader details = loadDetailsClosure(store.history(), &m_pools.data);
        // For "zzz" the last row is the typed text, and its details are titled "zzz". For the
        // empty query the last row is the ordinary entry "alpha one", so the same check covers
        // details read from the store.
        const std::optional<ClipboardEntryDetails> last =
            QCoro::waitFor(details(results.items.last(), query, CancellationToken()));
        QVERIFY(last);
        QCOMPARE(last->title(), rows.last());
    }

    // A history list carries the metadata of its first rows only; the rows shown get theirs, with a
    // margin around them, in one store call, and draw anew; rows shown again load nothing.
    void metadataOfTheRowsShown()
    {
        auto clock = std::make_shared<test::TestClock>();
        test::TemporaryHistory store(ClipboardStorage::inMemory, {}, clock);
        // Three margins beyond the described rows leave room for the window that showRows fills,
        // which ends two margins and three rows after them, and for rows behind it that must stay
        // without metadata.
        const qsizetype count = ClipboardResultCalls::firstMetadataRows + 3 * ClipboardSearchModel::metadataMargin;
        for (qsizetype n = 0; n < count; ++n) {
            store.addHistoryEntry(QStringLiteral("entry %1").arg(n));
            clock->advance(std::chrono::seconds(1));
        }
        UserDefaults defaults(m_folder.filePath(QStringLiteral("metadata.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        ClipboardSearchModel search(ClipboardDataSource::history,
                                    loadResultsClosure(ClipboardDataSource::history, store.history(), &m_pools.data),
                                    loadDetailsClosure(store.history(), &m_pools.data), telemetry);
        auto calls = std::make_shared<QList<QSet<QUuid>>>();
        // Puts the recorder in front of the store's own loader. The two bound arguments come
        // first, which leaves a callable that takes the identifiers and the token, as the model
        // expects.
        search.setLoadMetadata(
            std::bind_front(&recordedMetadataLoad, loadMetadataClosure(store.history(), &m_pools.data), calls));
        search.reload(false);
        QVERIFY(QCoro::waitFor(search.waitForResults()));
        const auto described = [&search] {
            QList<qsizetype> rows;
            for (qsizetype index = 0; index < search.items().size(); ++index) {
                if (search.items().at(index).metadata)
                    rows.append(index);
            }
            return rows;
        };
        const auto range = [](qsizetype first, qsizetype end) {
            QList<qsizetype> rows;
            for (qsizetype index = first; index < end; ++index)
                rows.append(index);
            return rows;
        };
        QCOMPARE(search.items().size(), count);
        QCOMPARE(described(), range(0, ClipboardResultCalls::firstMetadataRows));
        // The last row lies beyond the described ones, yet its typing content is already known as
        // text: that answer does not depend on the metadata.
        QCOMPARE(search.items().last().metadata, std::nullopt);
        QCOMPARE(search.items().last().typingContent(), ClipboardTypingContent::text);

        // Two rows shown: from the margin before the first to the margin after the last.
        const qsizetype shown = ClipboardResultCalls::firstMetadataRows + ClipboardSearchModel::metadataMargin;
        // With F first rows and a margin of M, `shown` is F + M. The rows at F + M and F + M + 2
        // are shown, so the window runs from F to F + 2M + 2, which is 2M + 3 rows. It begins
        // exactly where the described rows ended, so afterwards they form one unbroken range from
        // 0.
        QSignalSpy updated(&search, &ClipboardSearchModel::rowsUpdated);
        search.showRows({search.items().at(shown).id(), search.items().at(shown + 2).id()});
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, resultLoadingTimeout);
        QCOMPARE(described(), range(0, shown + 3 + ClipboardSearchModel::metadataMargin));
        QCOMPARE(calls->size(), 1);
        QCOMPARE(calls->first().size(), qsizetype(2 * ClipboardSearchModel::metadataMargin + 3));
        const ClipboardListItem &filled = search.items().at(shown);
        QCOMPARE(filled.metadata->itemCount, 1);
        QCOMPARE(filled.metadata->typingContent, ClipboardTypingContent::text);

        // Shown again: every row around has its metadata, nothing is loaded.
        search.showRows({search.items().at(shown + 1).id()});
        // The row at `shown` + 1 needs the rows from F + 1 to F + 2M + 1, which lie inside the
        // window filled before. Delivering the posted events gives a load, had one been queued,
        // the chance to begin before the calls are counted.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(calls->size(), 1);
    }

    // While the shared snippet list was never loaded, every search loads it first; its failure is
    // the whole result, for either source and any query. Once it holds a list, no search loads it.
    void theSnippetLibraryFirst_data()
    {
        QTest::addColumn<bool>("libraryFails");
        QTest::addColumn<QString>("query");
        QTest::newRow("fails, empty query") << true << QString();
        QTest::newRow("fails, a query") << true << "x";
        QTest::newRow("loads") << false << QString();
    }

    void theSnippetLibraryFirst()
    {
        QFETCH(bool, libraryFails);
        QFETCH(QString, query);
        test::TemporaryHistory store;
        auto libraryLoads = std::make_shared<int>(0);
        SnippetLibrary::LoadItems load =
            libraryFails ? SnippetLibrary::LoadItems(std::bind_front(&failingLibraryLoad, libraryLoads))
                         : SnippetLibrary::LoadItems(std::bind_front(&emptyLibraryLoad, libraryLoads));
        UserDefaults defaults(m_folder.filePath(QStringLiteral("telemetry.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        test::ItemActions handlerItems(store.history(), load, &noUnlock, &noDetails, m_pools, telemetry);
        auto innerCalls = std::make_shared<int>(0);
        // The closure keeps a pointer to the library inside handlerItems, which therefore has to
        // outlive it.
        const ClipboardResultsLoader outer =
            loadResultsAfterLibraryClosure(&handlerItems.library, std::bind_front(&countedInner, innerCalls));

        ClipboardSearchResults results = QCoro::waitFor(outer(query, CancellationToken()));
        QCOMPARE(*libraryLoads, 1);
        QCOMPARE(results.query, query);
        if (libraryFails) {
            // The inner search never ran, so the error below can only come from the library's own
            // failed load.
            QCOMPARE(*innerCalls, 0);
            QVERIFY(results.items.isEmpty());
            QCOMPARE(results.error, std::optional(snippetsError()));
            return;
        }
        QCOMPARE(*innerCalls, 1);
        QCOMPARE(resultLoadingTitles(results.items), QStringList{"h1"});
        QVERIFY(handlerItems.library.snapshot());
        // The library now holds a list, if an empty one, so the second query goes straight to the
        // inner search: its counter reaches 2 while the library's stays at 1.
        results = QCoro::waitFor(outer(QStringLiteral("again"), CancellationToken()));
        QCOMPARE(*libraryLoads, 1);
        QCOMPARE(*innerCalls, 2);
    }

    // Typing "a" and then "ab": the core call that loads "a" is asked to stop and nothing after it
    // runs for "a"; only "ab" reaches the display.
    void anOvertakenFetchStopsItsCoreCalls()
    {
        struct Shared {
            std::mutex mutex;
            // The _any variant is needed because its wait accepts a stop token and wakes up when a
            // stop is requested; std::condition_variable has no such wait.
            std::condition_variable_any wake;
            std::atomic<bool> entered{false};
            std::atomic<bool> sawStop{false};
            QStringList asked;
        };
        auto shared = std::make_shared<Shared>();
        ClipboardResultCalls calls;
        // Runs on a thread of the data pool while the test reads the same state from its own
        // thread, so the flags are atomic and the list is used under the mutex.
        calls.loadItems = [shared](const QString &query, ClipboardDataSource source, std::stop_token stop) {
            const bool forSnippets = source == ClipboardDataSource::snippets;
            {
                std::lock_guard lock(shared->mutex);
                shared->asked.append(query + (forSnippets ? QStringLiteral(" snippets") : QStringLiteral(" history")));
            }
            if (query == QLatin1String("a")) {
                shared->entered = true;
                std::unique_lock lock(shared->mutex);
                // The predicate is always false, so neither a notification nor a spurious wake-up
                // ends this wait; only a stop request does. A token that never reached the call
                // would leave "a" hanging here.
                shared->wake.wait(lock, stop, [] { return false; });
                shared->sawStop = stop.stop_requested();
                throw OperationCancelled();
            }
            return QList<ClipboardListItem>{
                resultLoadingHistoryRow(query + (forSnippets ? QStringLiteral("-s") : QStringLiteral("-h")))};
        };
        calls.loadDetails = [](const ClipboardListItem &row, const QString &, std::stop_token) {
            return std::optional(ClipboardEntryDetails(row.itemRecord, std::nullopt));
        };
        UserDefaults defaults(m_folder.filePath(QStringLiteral("settings.json")));
        AppTelemetry telemetry(defaults, std::make_shared<test::FakeTelemetryBackend>());
        ClipboardSearchModel search(ClipboardDataSource::history,
                                    loadResultsClosure(ClipboardDataSource::history, calls, &m_pools.data),
                                    loadDetailsClosure(calls, &m_pools.data), telemetry);
        search.setQueryText(QStringLiteral("a"));
        // The text may change only after the core call for "a" has begun. Changed earlier, the
        // first fetch could be dropped before it reached the core call, and nothing would be left
        // to stop.
        QTRY_VERIFY_WITH_TIMEOUT(shared->entered.load(), resultLoadingTimeout);
        search.setQueryText(QStringLiteral("ab"));
        QTRY_VERIFY_WITH_TIMEOUT(search.snapshot().query == QLatin1String("ab"), resultLoadingTimeout);
        QVERIFY(shared->sawStop.load());
        QCOMPARE(resultLoadingTitles(search.items()), (QStringList{"ab-s", "ab-h"}));
        std::lock_guard lock(shared->mutex);
        // "a history" is not in the list: the cancellation thrown while the snippets of "a" were
        // being read ended that fetch before its second call. "ab" made both of its calls.
        QCOMPARE(shared->asked, (QStringList{"a snippets", "ab snippets", "ab history"}));
    }

private:
    // Keeps the settings files that UserDefaults needs away from the user's own. The directory is
    // deleted together with the test object.
    QTemporaryDir m_folder;
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below it; without it the program would not link.
QTEST_MAIN(TestClipboardResultLoading)
#include "tst_clipboardresultloading.moc"
