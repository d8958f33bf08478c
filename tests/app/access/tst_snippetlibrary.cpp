// The snippet library: which load publishes (generations), what a failure, a cancellation or a reset
// leaves, who is told of a change, and the loop that follows the store's snippet changes.
#include "app/access/SnippetLibrary.h"
#include "app/tasks/WorkerPool.h"
#include "platform/support/Errors.h"
#include "support/CoroutineGate.h"
#include "support/OffGuiThread.h"
#include "support/ScriptedSnippetLoads.h"
#include "support/TemporaryHistory.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using namespace lumetra;

namespace {

constexpr int loadTimeout = 30000;

using Failure = test::LoadFailure;
using ScriptedLoads = test::ScriptedSnippetLoads;

SnippetRecord snippetLibrarySnippet(const QString &name, std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    SnippetRecord record;
    record.record.id = QUuid::createUuid();
    record.record.title = name;
    record.shortcut = shortcut;
    return record;
}

QStringList names(const QList<SnippetRecord> &snippets)
{
    QStringList result;
    for (const SnippetRecord &s : snippets)
        result.append(s.title());
    return result;
}

QStringList names(const QList<ClipboardListItem> &rows)
{
    QStringList result;
    for (const ClipboardListItem &row : rows)
        result.append(row.record().title);
    return result;
}

QStringList names(const std::optional<QList<ClipboardListItem>> &rows)
{
    return rows ? names(*rows) : QStringList{QStringLiteral("-")};
}

// How one reload ended for its caller: "rows:<names>", "cancelled" or "failed".
struct ReloadOutcome {
    bool done = false;
    QString ending;
};

QCoro::Task<> reloadInto(SnippetLibrary *library, CancellationToken token, std::shared_ptr<ReloadOutcome> outcome)
{
    QString ending;
    try {
        const QList<ClipboardListItem> rows = co_await library->reload(token);
        ending = QStringLiteral("rows:") + names(rows).join(QLatin1Char(','));
    } catch (const OperationCancelled &) {
        ending = QStringLiteral("cancelled");
    } catch (const Failure &) {
        ending = QStringLiteral("failed");
    }
    outcome->ending = ending;
    outcome->done = true;
}

QCoro::Task<> observe(SnippetLibrary *library, CancellationToken token, std::shared_ptr<bool> ended)
{
    co_await library->observeChanges(token);
    *ended = true;
}

// A library over a real store that counts its loads and remembers which snippets each update
// asked for. A gate, while set and closed, holds the full loads after reading (their rows are of
// the moment before the gate) or the updates before reading.
struct CountedLibraryFixture {
    test::TemporaryHistory temporary;
    WorkerPool pool{QStringLiteral("lumetra-test"), 2};
    int fullLoads = 0;
    int readLoads = 0;
    QList<QSet<QUuid>> updates;
    test::CoroutineGate *heldLoads = nullptr;
    test::CoroutineGate *heldUpdates = nullptr;
    const SnippetLibrary::LoadItems loadAll = SnippetLibrary::loadSnippetItems(temporary.history(), pool);
    const SnippetLibrary::LoadChanges loadSome = SnippetLibrary::loadSnippetChanges(temporary.history(), pool);
    SnippetLibrary library{
        temporary.history(),
        [this](CancellationToken token) -> QCoro::Task<QList<ClipboardListItem>> {
            ++fullLoads;
            test::CoroutineGate *gate = heldLoads;
            QCoro::Task<QList<ClipboardListItem>> loading = loadAll(std::move(token));
            QList<ClipboardListItem> rows = co_await loading;
            ++readLoads;
            co_await test::passGate(gate);
            co_return rows;
        },
        [this](QSet<QUuid> ids, CancellationToken token) -> QCoro::Task<ClipboardListItem::SnippetChanges> {
            updates.append(ids);
            co_await test::passGate(heldUpdates);
            QCoro::Task<ClipboardListItem::SnippetChanges> loading = loadSome(std::move(ids), std::move(token));
            ClipboardListItem::SnippetChanges changes = co_await loading;
            co_return changes;
        }};

    // What a reload now would publish.
    QList<ClipboardListItem> storedRows()
    {
        return test::offGuiThread([&] {
            return ClipboardListItem::loadItems(QString(), *temporary.history(), ClipboardDataSource::snippets);
        });
    }
};

} // namespace

class TestSnippetLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two loads overlap and end in either order: only a load started after the published one may
    // publish, while every caller gets its own load's outcome.
    void generations_data()
    {
        QTest::addColumn<QString>("first");  // what the first load does: "A", "B" (rows) or "fail"
        QTest::addColumn<QString>("second"); // the same for the second load
        QTest::addColumn<bool>("secondEndsFirst");
        QTest::addColumn<QStringList>("snapshot"); // "-" alone: none
        QTest::addColumn<bool>("error");
        QTest::newRow("in order") << "A"
                                  << "B" << false << QStringList{"B"} << false;
        QTest::newRow("older ends last, not published") << "A"
                                                        << "B" << true << QStringList{"B"} << false;
        QTest::newRow("older failure after newer rows") << "fail"
                                                        << "B" << true << QStringList{"B"} << false;
        QTest::newRow("newer failure keeps older rows") << "A"
                                                        << "fail" << false << QStringList{"A"} << true;
        QTest::newRow("older rows after newer failure") << "A"
                                                        << "fail" << true << QStringList{"-"} << true;
    }
    void generations()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, secondEndsFirst);
        QFETCH(QStringList, snapshot);
        QFETCH(bool, error);
        ScriptedLoads loads;
        SnippetLibrary library(nullptr, loads.loader());
        const auto firstOutcome = std::make_shared<ReloadOutcome>();
        const auto secondOutcome = std::make_shared<ReloadOutcome>();
        reloadInto(&library, {}, firstOutcome);
        reloadInto(&library, {}, secondOutcome);
        QCOMPARE(loads.count(), 2);
        QCOMPARE(library.generation(), 2);
        const auto finish = [&](int index, const QString &what) {
            if (what == QLatin1String("fail"))
                loads.fail(index);
            else
                loads.succeed(index, {snippetLibrarySnippet(what)});
        };
        if (secondEndsFirst) {
            finish(1, second);
            finish(0, first);
        } else {
            finish(0, first);
            finish(1, second);
        }
        QVERIFY(firstOutcome->done && secondOutcome->done);
        QCOMPARE(firstOutcome->ending, first == "fail" ? QString("failed") : "rows:" + first);
        QCOMPARE(secondOutcome->ending, second == "fail" ? QString("failed") : "rows:" + second);
        QCOMPARE(names(library.snapshot()), snapshot);
        QCOMPARE(library.error().has_value(), error);
        if (error)
            QCOMPARE(*library.error(), QStringLiteral("Snippets couldn’t be loaded. Try again."));
        QCOMPARE(library.publishedGeneration(), 2);
    }

    // Observers hear of real changes only; a later success clears the error; cancellation never
    // sets it.
    void publishingAndCancellation()
    {
        ScriptedLoads loads;
        SnippetLibrary library(nullptr, loads.loader());
        QSignalSpy snapshots(&library, &SnippetLibrary::snapshotChanged);
        QSignalSpy errors(&library, &SnippetLibrary::errorChanged);
        const SnippetRecord a = snippetLibrarySnippet("A");

        auto outcome = std::make_shared<ReloadOutcome>();
        reloadInto(&library, {}, outcome);
        loads.succeed(0, {a});
        reloadInto(&library, {}, outcome);
        loads.succeed(1, {a});
        QCOMPARE(snapshots.count(), 1); // the same rows again notify nobody

        reloadInto(&library, {}, outcome);
        loads.fail(2);
        reloadInto(&library, {}, outcome);
        loads.fail(3);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(names(library.snapshot()), QStringList{"A"});

        // Cancelled while loading: the rows are not published and the error stays as it was.
        CancellationSource cancel;
        outcome = std::make_shared<ReloadOutcome>();
        reloadInto(&library, cancel.token(), outcome);
        cancel.cancel();
        loads.succeed(4, {snippetLibrarySnippet("B")});
        QCOMPARE(outcome->ending, QStringLiteral("cancelled"));
        QCOMPARE(names(library.snapshot()), QStringList{"A"});
        // A loader failing with the cancellation sets no error either.
        reloadInto(&library, {}, outcome);
        loads.succeed(5, {a});
        QVERIFY(!library.error());
        QCOMPARE(errors.count(), 2);
        outcome = std::make_shared<ReloadOutcome>();
        reloadInto(&library, {}, outcome);
        loads.fail(6, std::make_exception_ptr(OperationCancelled()));
        QCOMPARE(outcome->ending, QStringLiteral("cancelled"));
        QVERIFY(!library.error());
        QCOMPARE(snapshots.count(), 1);
    }

    // Over a real store: the loop loads at once, reloads after a change of the snippets, not after
    // one of the history alone, and ends when cancelled.
    void observeChanges()
    {
        test::TemporaryHistory temporary;
        WorkerPool pool(QStringLiteral("lumetra-test"), 2);
        temporary.saveSnippet(QStringLiteral("First"));
        int loadCount = 0;
        const SnippetLibrary::LoadItems load = SnippetLibrary::loadSnippetItems(temporary.history(), pool);
        SnippetLibrary library(temporary.history(), [&loadCount, load](CancellationToken token) {
            ++loadCount;
            return load(token);
        });
        CancellationSource loop;
        const auto ended = std::make_shared<bool>(false);
        observe(&library, loop.token(), ended);
        QTRY_VERIFY_WITH_TIMEOUT(library.snapshot(), loadTimeout);
        QCOMPARE(names(library.snapshot()), QStringList{"First"});
        QCOMPARE(loadCount, 1);

        // The change's revision reaches the loop through the event loop: delivered here at once.
        temporary.addHistoryEntry(QStringLiteral("copied text"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(loadCount, 1);

        temporary.saveSnippet(QStringLiteral("Second"));
        QTRY_COMPARE_WITH_TIMEOUT(names(library.snapshot()), (QStringList{"First", "Second"}), loadTimeout);
        // Rows of the real loader carry the list metadata.
        QVERIFY(library.snapshot()->first().metadata);
        QCOMPARE(names(library.snippets()), (QStringList{"First", "Second"}));
        QCOMPARE(loadCount, 2);
        QVERIFY(!*ended);

        loop.cancel();
        QTRY_VERIFY(*ended);
        temporary.saveSnippet(QStringLiteral("Third"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(loadCount, 2);
    }

    // A reset forgets rows and error at once; a load already running still answers its caller but
    // publishes nothing. The snippets of no snapshot are none.
    void resetDuringALoad()
    {
        ScriptedLoads loads;
        SnippetLibrary library(nullptr, loads.loader());
        QCOMPARE(library.snippets(), QList<SnippetRecord>());
        auto outcome = std::make_shared<ReloadOutcome>();
        reloadInto(&library, {}, outcome);
        loads.fail(0);
        reloadInto(&library, {}, outcome);
        loads.succeed(1, {snippetLibrarySnippet("A")});
        reloadInto(&library, {}, outcome);
        loads.fail(2);
        QVERIFY(library.snapshot() && library.error());
        QSignalSpy snapshots(&library, &SnippetLibrary::snapshotChanged);
        QSignalSpy errors(&library, &SnippetLibrary::errorChanged);

        outcome = std::make_shared<ReloadOutcome>();
        reloadInto(&library, {}, outcome);
        library.reset();
        QCOMPARE(library.snapshot(), std::nullopt);
        QCOMPARE(library.error(), std::nullopt);
        QCOMPARE(snapshots.count(), 1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(library.publishedGeneration(), library.generation());
        loads.succeed(3, {snippetLibrarySnippet("B")});
        QCOMPARE(outcome->ending, QStringLiteral("rows:B"));
        QCOMPARE(library.snapshot(), std::nullopt);
        QCOMPARE(snapshots.count(), 1);
        library.reset(); // nothing to forget: nobody is told
        QCOMPARE(snapshots.count() + errors.count(), 2);

        reloadInto(&library, {}, outcome);
        loads.succeed(4, {snippetLibrarySnippet("C")});
        QCOMPARE(names(library.snippets()), QStringList{"C"});
    }

    // A change the store names updates the published rows in place: only the changed snippets and
    // the order are read, and the rows equal what a reload would give.
    void updatesChangedSnippets_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("namedSnippets");
        QTest::newRow("rename") << "rename" << QStringList{"A", "B renamed", "C"} << 1;
        QTest::newRow("shortcut") << "shortcut" << QStringList{"A", "B", "C"} << 1;
        QTest::newRow("add") << "add" << QStringList{"A", "B", "C", "D"} << 1;
        QTest::newRow("delete") << "delete" << QStringList{"A", "C"} << 1;
        QTest::newRow("delete two") << "delete two" << QStringList{"B"} << 2;
        QTest::newRow("reorder") << "reorder" << QStringList{"C", "A", "B"} << 0;
    }
    void updatesChangedSnippets()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, rows);
        QFETCH(int, namedSnippets);
        CountedLibraryFixture fixture;
        const QUuid a = fixture.temporary.saveSnippet(QStringLiteral("A")).id();
        const QUuid b = fixture.temporary.saveSnippet(QStringLiteral("B")).id();
        const QUuid c = fixture.temporary.saveSnippet(QStringLiteral("C")).id();
        CancellationSource loop;
        const auto ended = std::make_shared<bool>(false);
        observe(&fixture.library, loop.token(), ended);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.library.snapshot(), loadTimeout);
        QSignalSpy snapshots(&fixture.library, &SnippetLibrary::snapshotChanged);
        const qint64 generation = fixture.library.generation();

        const std::shared_ptr<ClipboardHistory> &history = fixture.temporary.history();
        test::offGuiThread([&] {
            if (change == "rename")
                history->renameSnippet(b, QStringLiteral("B renamed"), std::nullopt,
                                       SnippetShortcutUpdate::unchanged());
            else if (change == "shortcut")
                history->renameSnippet(b, QStringLiteral("B"), false,
                                       SnippetShortcutUpdate::set(SnippetShortcut{9, 256}));
            else if (change == "add")
                history->saveSnippet(std::nullopt, QStringLiteral("D"), {ClipboardItem::fromText(QStringLiteral("d"))},
                                     std::nullopt, std::nullopt, SnippetShortcutUpdate::unchanged());
            else if (change == "delete")
                history->deleteSnippet(b);
            else if (change == "delete two")
                history->deleteSnippets({a, c});
            else if (change == "reorder")
                history->moveSnippets({c}, a);
        });
        QTRY_COMPARE_WITH_TIMEOUT(fixture.updates.size(), 1, loadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(snapshots.count(), 1, loadTimeout);
        QCOMPARE(names(fixture.library.snapshot()), rows);
        QCOMPARE(*fixture.library.snapshot(), fixture.storedRows());
        QCOMPARE(fixture.updates.first().size(), namedSnippets);
        QCOMPARE(fixture.fullLoads, 1);
        QCOMPARE(fixture.library.publishedGeneration(), generation + 1);
        QVERIFY(!fixture.library.error());
        loop.cancel();
        QTRY_VERIFY(*ended);
    }

    // A change written while the loop's first load was reading, or while an update was waiting to
    // read, is taken in by the next update; the rows end as a reload would give them.
    void changesArrivingDuringALoad()
    {
        CountedLibraryFixture fixture;
        const QUuid a = fixture.temporary.saveSnippet(QStringLiteral("A")).id();
        const QUuid b = fixture.temporary.saveSnippet(QStringLiteral("B")).id();
        const std::shared_ptr<ClipboardHistory> &history = fixture.temporary.history();
        const auto rename = [&](const QUuid &id, const QString &name) {
            test::offGuiThread(
                [&] { history->renameSnippet(id, name, std::nullopt, SnippetShortcutUpdate::unchanged()); });
        };

        // The first load has read A and B; A is renamed before it publishes.
        test::CoroutineGate loadRead;
        fixture.heldLoads = &loadRead;
        CancellationSource loop;
        const auto ended = std::make_shared<bool>(false);
        observe(&fixture.library, loop.token(), ended);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.readLoads, 1, loadTimeout);
        rename(a, QStringLiteral("A2"));
        fixture.heldLoads = nullptr;
        loadRead.open();
        QTRY_COMPARE_WITH_TIMEOUT(names(fixture.library.snapshot()), (QStringList{"A2", "B"}), loadTimeout);
        QCOMPARE(fixture.updates, (QList<QSet<QUuid>>{{a}}));

        // An update waits to read B's rename; meanwhile A is renamed again.
        test::CoroutineGate updateHeld;
        fixture.heldUpdates = &updateHeld;
        rename(b, QStringLiteral("B2"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.updates.size(), 2, loadTimeout);
        rename(a, QStringLiteral("A3"));
        fixture.heldUpdates = nullptr;
        updateHeld.open();
        QTRY_COMPARE_WITH_TIMEOUT(names(fixture.library.snapshot()), (QStringList{"A3", "B2"}), loadTimeout);
        QCOMPARE(*fixture.library.snapshot(), fixture.storedRows());
        QCOMPARE(fixture.updates.at(1), (QSet<QUuid>{b}));
        QCOMPARE(fixture.updates.at(2), (QSet<QUuid>{a}));
        QCOMPARE(fixture.fullLoads, 1);
        loop.cancel();
        QTRY_VERIFY(*ended);
    }

    // Without a changes loader, after a failed load, or when the store cannot name the change,
    // the loop reloads everything.
    void reloadsWhenChangesAreUnknown()
    {
        test::TemporaryHistory temporary;
        WorkerPool pool(QStringLiteral("lumetra-test"), 2);
        const QUuid a = temporary.saveSnippet(QStringLiteral("A")).id();
        int fullLoads = 0;
        int readLoads = 0;
        bool failNext = false;
        bool failUpdate = false;
        int updates = 0;
        const SnippetLibrary::LoadItems load = SnippetLibrary::loadSnippetItems(temporary.history(), pool);
        const SnippetLibrary::LoadChanges loadChanges = SnippetLibrary::loadSnippetChanges(temporary.history(), pool);
        SnippetLibrary library(
            temporary.history(),
            [&](CancellationToken token) -> QCoro::Task<QList<ClipboardListItem>> {
                ++fullLoads;
                if (std::exchange(failNext, false))
                    throw Failure();
                QCoro::Task<QList<ClipboardListItem>> loading = load(std::move(token));
                QList<ClipboardListItem> rows = co_await loading;
                ++readLoads;
                co_return rows;
            },
            [&](QSet<QUuid> ids, CancellationToken token) -> QCoro::Task<ClipboardListItem::SnippetChanges> {
                ++updates;
                if (std::exchange(failUpdate, false))
                    throw Failure();
                return loadChanges(std::move(ids), std::move(token));
            });
        CancellationSource loop;
        const auto ended = std::make_shared<bool>(false);
        observe(&library, loop.token(), ended);
        QTRY_VERIFY_WITH_TIMEOUT(library.snapshot(), loadTimeout);

        // A change of both collections names no snippet.
        test::offGuiThread([&] { temporary.history()->store()->publisher().notifyChanged(); });
        QTRY_COMPARE_WITH_TIMEOUT(fullLoads, 2, loadTimeout);
        // That reload has read its rows before the next snippet is saved, so they hold only "A".
        QTRY_COMPARE_WITH_TIMEOUT(readLoads, 2, loadTimeout);
        QCOMPARE(updates, 0);

        // A failed update falls back to a reload; that one fails too, so the next change reloads
        // again, and updates follow once a load succeeded.
        failUpdate = true;
        failNext = true;
        temporary.saveSnippet(QStringLiteral("B"));
        QTRY_VERIFY_WITH_TIMEOUT(library.error(), loadTimeout);
        QCOMPARE(updates, 1);
        QCOMPARE(fullLoads, 3);
        QCOMPARE(names(library.snapshot()), QStringList{"A"});
        test::offGuiThread([&] {
            temporary.history()->renameSnippet(a, QStringLiteral("A2"), std::nullopt,
                                               SnippetShortcutUpdate::unchanged());
        });
        QTRY_COMPARE_WITH_TIMEOUT(names(library.snapshot()), (QStringList{"A2", "B"}), loadTimeout);
        QVERIFY(!library.error());
        QCOMPARE(fullLoads, 4);
        temporary.saveSnippet(QStringLiteral("C"));
        QTRY_COMPARE_WITH_TIMEOUT(names(library.snapshot()), (QStringList{"A2", "B", "C"}), loadTimeout);
        QCOMPARE(fullLoads, 4);
        QCOMPARE(updates, 2);
        loop.cancel();
        QTRY_VERIFY(*ended);
    }

    // The loop also ends when the store ends its change streams.
    void observeChangesEndsWithTheStream()
    {
        test::TemporaryHistory temporary;
        WorkerPool pool(QStringLiteral("lumetra-test"), 2);
        SnippetLibrary library(temporary.history(), SnippetLibrary::loadSnippetItems(temporary.history(), pool));
        const auto ended = std::make_shared<bool>(false);
        observe(&library, {}, ended);
        QTRY_VERIFY_WITH_TIMEOUT(library.snapshot(), loadTimeout);
        test::offGuiThread([&] { temporary.history()->store()->database().close(); });
        QTRY_VERIFY(*ended);
    }
};

QTEST_MAIN(TestSnippetLibrary)
#include "tst_snippetlibrary.moc"
