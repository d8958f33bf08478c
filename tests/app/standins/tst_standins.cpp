// The stand-ins for the snippet library and the snippet-shortcut registry: which load publishes
// (generations), what a failure or a cancellation leaves, the loop that follows the store's
// snippet changes, the registry's reload and error line, and its conflict check.
#include "app/standins/SnippetLibrary.h"
#include "app/standins/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "platform/support/Errors.h"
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

SnippetRecord snippet(const QString &name, std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    SnippetRecord record;
    record.record.id = QUuid::createUuid();
    record.record.title = name;
    record.shortcut = shortcut;
    return record;
}

SnippetShortcut keys(qint64 keyCode, qint64 modifiers, SnippetShortcut::Action action = SnippetShortcut::Action::copy)
{
    return {keyCode, modifiers, action};
}

QStringList names(const QList<SnippetRecord> &snippets)
{
    QStringList result;
    for (const SnippetRecord &s : snippets)
        result.append(s.title());
    return result;
}

// How one reload ended for its caller: "rows:<names>", "cancelled" or "failed".
struct Outcome {
    bool done = false;
    QString ending;
};

QCoro::Task<> reloadInto(SnippetLibrary *library, CancellationToken token, std::shared_ptr<Outcome> outcome)
{
    QString ending;
    try {
        const QList<SnippetRecord> rows = co_await library->reload(token);
        ending = QStringLiteral("rows:") + names(rows).join(QLatin1Char(','));
    } catch (const OperationCancelled &) {
        ending = QStringLiteral("cancelled");
    } catch (const Failure &) {
        ending = QStringLiteral("failed");
    }
    outcome->ending = ending;
    outcome->done = true;
}

QCoro::Task<> registryReloadInto(SnippetShortcuts *shortcuts, std::shared_ptr<std::optional<QStringList>> result,
                                 std::shared_ptr<bool> done)
{
    const std::optional<QList<SnippetRecord>> rows = co_await shortcuts->reload({});
    if (rows)
        *result = names(*rows);
    *done = true;
}

QCoro::Task<> observe(SnippetLibrary *library, CancellationToken token, std::shared_ptr<bool> ended)
{
    co_await library->observeChanges(token);
    *ended = true;
}

} // namespace

class TestStandins : public QObject {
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
        const auto firstOutcome = std::make_shared<Outcome>();
        const auto secondOutcome = std::make_shared<Outcome>();
        reloadInto(&library, {}, firstOutcome);
        reloadInto(&library, {}, secondOutcome);
        QCOMPARE(loads.count(), 2);
        QCOMPARE(library.generation(), 2);
        const auto finish = [&](int index, const QString &what) {
            if (what == QLatin1String("fail"))
                loads.fail(index);
            else
                loads.succeed(index, {snippet(what)});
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
        if (snapshot == QStringList{"-"})
            QVERIFY(!library.snapshot());
        else
            QCOMPARE(names(library.snapshot().value_or(QList<SnippetRecord>())), snapshot);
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
        const SnippetRecord a = snippet("A");

        auto outcome = std::make_shared<Outcome>();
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
        QCOMPARE(names(*library.snapshot()), QStringList{"A"});

        // Cancelled while loading: the rows are not published and the error stays as it was.
        CancellationSource cancel;
        outcome = std::make_shared<Outcome>();
        reloadInto(&library, cancel.token(), outcome);
        cancel.cancel();
        loads.succeed(4, {snippet("B")});
        QCOMPARE(outcome->ending, QStringLiteral("cancelled"));
        QCOMPARE(names(*library.snapshot()), QStringList{"A"});
        // A loader failing with the cancellation sets no error either.
        reloadInto(&library, {}, outcome);
        loads.succeed(5, {a});
        QVERIFY(!library.error());
        QCOMPARE(errors.count(), 2);
        outcome = std::make_shared<Outcome>();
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
        QCOMPARE(names(*library.snapshot()), QStringList{"First"});
        QCOMPARE(loadCount, 1);

        // The change's revision reaches the loop through the event loop: delivered here at once.
        temporary.addHistoryEntry(QStringLiteral("copied text"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(loadCount, 1);

        temporary.saveSnippet(QStringLiteral("Second"));
        QTRY_COMPARE_WITH_TIMEOUT(names(library.snapshot().value_or(QList<SnippetRecord>())),
                                  (QStringList{"First", "Second"}), loadTimeout);
        QCOMPARE(loadCount, 2);
        QVERIFY(!*ended);

        loop.cancel();
        QTRY_VERIFY(*ended);
        temporary.saveSnippet(QStringLiteral("Third"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(loadCount, 2);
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
        test::offGuiThread([&] { temporary.history()->store()->close(); });
        QTRY_VERIFY(*ended);
    }

    // The registry's reload answers the snippets with shortcuts; its error line follows the
    // library's load error.
    void registryReloadAndErrorLine()
    {
        ScriptedLoads loads;
        SnippetLibrary library(nullptr, loads.loader());
        SnippetShortcuts shortcuts(&library, nullptr);
        QSignalSpy errorLine(&shortcuts, &SnippetShortcuts::errorMessageChanged);
        QCOMPARE(shortcuts.errorMessage(), std::nullopt);

        auto result = std::make_shared<std::optional<QStringList>>();
        auto done = std::make_shared<bool>(false);
        registryReloadInto(&shortcuts, result, done);
        loads.fail(0);
        QVERIFY(*done);
        QCOMPARE(*result, std::nullopt);
        QCOMPARE(shortcuts.errorMessage(), QStringLiteral("Snippet shortcuts couldn’t be loaded. Try again."));
        QCOMPARE(errorLine.count(), 1);

        *done = false;
        registryReloadInto(&shortcuts, result, done);
        loads.succeed(1, {snippet("Plain"), snippet("Sign", keys(1, 256)), snippet("Greet", keys(5, 4096))});
        QVERIFY(*done);
        QCOMPARE(*result, (QStringList{"Sign", "Greet"}));
        QCOMPARE(names(shortcuts.snippetsWithShortcuts()), (QStringList{"Sign", "Greet"}));
        QCOMPARE(shortcuts.errorMessage(), std::nullopt);
        QCOMPARE(errorLine.count(), 2);

        // Nothing is registered yet; the flag is all that sync and stop keep.
        QVERIFY(!shortcuts.isStarted());
        shortcuts.setStarted(true);
        shortcuts.sync();
        QVERIFY(shortcuts.isStarted());
        shortcuts.stop();
        QVERIFY(!shortcuts.isStarted());
    }

    void conflicts_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<QString>("excludedSnippet"); // a snippet's name, or empty
        QTest::addColumn<QString>("excludedApp");     // a shortcut's name, or empty
        QTest::addColumn<bool>("givenList");          // compare with the list {Given} instead
        QTest::addColumn<bool>("toggleMoved");        // "toggleClipboard" moved to Super+Shift+X
        QTest::addColumn<QString>("holder");          // empty: free
        const qint64 superShift = 256 | 512, superCtrl = 256 | 4096, ctrlAlt = 4096 | 2048;
        QTest::newRow("free") << qint64(40) << ctrlAlt + 512 << ""
                              << "" << false << false << "";
        QTest::newRow("toggle's default") << qint64(9) << superShift << ""
                                          << "" << false << false << "Show or hide clipboard";
        QTest::newRow("toggle's own, left out") << qint64(9) << superShift << ""
                                                << "toggleClipboard" << false << false << "";
        QTest::newRow("typing shortcut") << qint64(9) << superCtrl << ""
                                         << "toggleClipboard" << false << false << "Type current clipboard";
        QTest::newRow("default free once moved") << qint64(9) << superShift << ""
                                                 << "" << false << true << "";
        QTest::newRow("moved combination taken") << qint64(7) << superShift << ""
                                                 << "typeClipboard" << false << true << "Show or hide clipboard";
        QTest::newRow("snippet") << qint64(40) << ctrlAlt << ""
                                 << "toggleClipboard" << false << false << "Sign";
        QTest::newRow("snippet left out") << qint64(40) << ctrlAlt << "Sign"
                                          << "" << false << false << "";
        QTest::newRow("stored extra bits ignored") << qint64(11) << qint64(256) << ""
                                                   << "" << false << false << "Caps";
        QTest::newRow("type-text action counts") << qint64(7) << superShift << ""
                                                 << "" << false << false << "Typer";
        QTest::newRow("given list replaces the registry's") << qint64(40) << ctrlAlt << ""
                                                            << "" << true << false << "";
        QTest::newRow("given list") << qint64(3) << qint64(256) << ""
                                    << "" << true << false << "Given";
        QTest::newRow("application shortcut named first") << qint64(9) << superCtrl << ""
                                                          << "" << false << false << "Type current clipboard";
    }
    void conflicts()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(QString, excludedSnippet);
        QFETCH(QString, excludedApp);
        QFETCH(bool, givenList);
        QFETCH(bool, toggleMoved);
        QFETCH(QString, holder);
        ScriptedLoads loads;
        SnippetLibrary library(nullptr, loads.loader());
        SnippetShortcuts::CurrentCombination current = [toggleMoved](const QString &name) {
            if (toggleMoved && name == QLatin1String("toggleClipboard"))
                return std::optional(SnippetShortcuts::Combination{7, 256 | 512});
            return SnippetShortcuts::defaultCombination(name);
        };
        SnippetShortcuts shortcuts(&library, nullptr, current);
        const QList<SnippetRecord> stored{
            snippet("Sign", keys(40, 4096 | 2048)),
            snippet("Caps", keys(11, 256 | 1024)), // caps lock is no part of a combination
            snippet("Typer", keys(7, 256 | 512, SnippetShortcut::Action::typeText)),
            snippet("Holds the typing keys", keys(9, 256 | 4096)),
        };
        auto outcome = std::make_shared<Outcome>();
        reloadInto(&library, {}, outcome);
        loads.succeed(0, stored);
        std::optional<QUuid> excluded;
        for (const SnippetRecord &s : stored) {
            if (s.title() == excludedSnippet)
                excluded = s.id();
        }
        const std::optional<QList<SnippetRecord>> list =
            givenList ? std::optional(QList<SnippetRecord>{snippet("Given", keys(3, 256))}) : std::nullopt;
        const std::optional<QString> message = shortcuts.conflictMessage(
            keyCode, modifiers, excluded, excludedApp.isEmpty() ? std::nullopt : std::optional(excludedApp), list);
        if (holder.isEmpty())
            QCOMPARE(message, std::nullopt);
        else
            QCOMPARE(message, "This shortcut is assigned to “" + holder + "”. Choose another combination.");
    }
};

QTEST_MAIN(TestStandins)
#include "tst_standins.moc"
