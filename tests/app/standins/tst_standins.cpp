// The stand-in for the snippet-shortcut registry: its reload and error line over the snippet
// library, and its conflict check.
#include "app/access/SnippetLibrary.h"
#include "app/standins/SnippetShortcuts.h"
#include "platform/support/Errors.h"
#include "support/ScriptedSnippetLoads.h"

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

using Failure = test::LoadFailure;
using ScriptedLoads = test::ScriptedSnippetLoads;

// Each call draws a fresh random id, so two records with the same name still differ. A test that
// excludes a snippet by id must therefore read the id from the very record it handed to the
// loader.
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

// Keeps the order of the list, so comparing the result checks the order of the snippets as well as
// which ones are there.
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

// The shared outcome lives in the coroutine's frame as well as in the test, so it can be written
// whenever the load ends. On success the ending holds the row count, such as "rows:4" for four
// rows.
QCoro::Task<> reloadInto(SnippetLibrary *library, CancellationToken token, std::shared_ptr<Outcome> outcome)
{
    QString ending;
    try {
        const QList<ClipboardListItem> rows = co_await library->reload(token);
        ending = QStringLiteral("rows:") + QString::number(rows.size());
    } catch (const OperationCancelled &) {
        ending = QStringLiteral("cancelled");
    } catch (const Failure &) {
        ending = QStringLiteral("failed");
    }
    outcome->ending = ending;
    outcome->done = true;
}

// Catches nothing: a failed load is expected to come back from the registry as nullopt, not as an
// exception. In that case *result stays as it was, and only *done shows that the reload ended.
QCoro::Task<> registryReloadInto(SnippetShortcuts *shortcuts, std::shared_ptr<std::optional<QStringList>> result,
                                 std::shared_ptr<bool> done)
{
    const std::optional<QList<SnippetRecord>> rows = co_await shortcuts->reload({});
    if (rows)
        *result = names(*rows);
    *done = true;
}

} // namespace

class TestStandins : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The registry's reload answers the snippets with shortcuts; its error line follows the
    // library's load error.
    void registryReloadAndErrorLine()
    {
        ScriptedLoads loads;
        // The registry is given a pointer to this library, so the library is declared first and
        // destroyed after it.
        SnippetLibrary library(nullptr, loads.loader());
        SnippetShortcuts shortcuts(&library, nullptr);
        QSignalSpy errorLine(&shortcuts, &SnippetShortcuts::errorMessageChanged);
        QCOMPARE(shortcuts.errorMessage(), std::nullopt);

        auto result = std::make_shared<std::optional<QStringList>>();
        auto done = std::make_shared<bool>(false);
        registryReloadInto(&shortcuts, result, done);
        // Ends the load that the reload above began. No event loop turn follows before done is
        // checked, so the waiting coroutine has to resume within this call.
        loads.fail(0);
        QVERIFY(*done);
        QCOMPARE(*result, std::nullopt);
        QCOMPARE(shortcuts.errorMessage(), QStringLiteral("Snippet shortcuts couldn’t be loaded. Try again."));
        QCOMPARE(errorLine.count(), 1);

        *done = false;
        registryReloadInto(&shortcuts, result, done);
        // Index 1 is the second load, started by the second reload. "Plain" has no shortcut and
        // must be dropped, while the other two keep their order.
        loads.succeed(1, {snippet("Plain"), snippet("Sign", keys(1, 256)), snippet("Greet", keys(5, 4096))});
        QVERIFY(*done);
        QCOMPARE(*result, (QStringList{"Sign", "Greet"}));
        QCOMPARE(names(shortcuts.snippetsWithShortcuts()), (QStringList{"Sign", "Greet"}));
        QCOMPARE(shortcuts.errorMessage(), std::nullopt);
        // One signal came when the message was set and one when the successful reload cleared it.
        QCOMPARE(errorLine.count(), 2);

        // Nothing is registered yet; the flag is all that sync and stop keep.
        QVERIFY(!shortcuts.isStarted());
        // sync() runs with the flag on and must leave it on; after that, stop() has to clear it.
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
        // The bits are distinct, so the sums are superShift 768, superCtrl 4352 and ctrlAlt 6144.
        const qint64 superShift = 256 | 512, superCtrl = 256 | 4096, ctrlAlt = 4096 | 2048;
        // Shares key 40 with "Sign", but its modifiers are 6144 + 512 = 6656, so a check on the
        // key alone would wrongly report a conflict.
        QTest::newRow("free") << qint64(40) << ctrlAlt + 512 << ""
                              << "" << false << false << "";
        QTest::newRow("toggle's default") << qint64(9) << superShift << ""
                                          << "" << false << false << "Show or hide clipboard";
        QTest::newRow("toggle's own, left out") << qint64(9) << superShift << ""
                                                << "toggleClipboard" << false << false << "";
        QTest::newRow("typing shortcut") << qint64(9) << superCtrl << ""
                                         << "toggleClipboard" << false << false << "Type current clipboard";
        // With the toggle moved to key 7, its default on key 9 must count as free: the check has
        // to ask for the current combination, not the default one.
        QTest::newRow("default free once moved") << qint64(9) << superShift << ""
                                                 << "" << false << true << "";
        // Key 7 with 768 is held by the moved toggle and by the snippet "Typer" at once; the
        // application shortcut must be the one named.
        QTest::newRow("moved combination taken") << qint64(7) << superShift << ""
                                                 << "typeClipboard" << false << true << "Show or hide clipboard";
        QTest::newRow("snippet") << qint64(40) << ctrlAlt << ""
                                 << "toggleClipboard" << false << false << "Sign";
        QTest::newRow("snippet left out") << qint64(40) << ctrlAlt << "Sign"
                                          << "" << false << false << "";
        // "Caps" is stored with 256 | 1024 = 1280 and is asked for with 256. The two match only if
        // the stored extra bit is masked off before comparing.
        QTest::newRow("stored extra bits ignored") << qint64(11) << qint64(256) << ""
                                                   << "" << false << false << "Caps";
        QTest::newRow("type-text action counts") << qint64(7) << superShift << ""
                                                 << "" << false << false << "Typer";
        // "Sign" holds this combination in the library, but the given list is used in its place
        // and has no such entry.
        QTest::newRow("given list replaces the registry's") << qint64(40) << ctrlAlt << ""
                                                            << "" << true << false << "";
        QTest::newRow("given list") << qint64(3) << qint64(256) << ""
                                    << "" << true << false << "Given";
        // The snippet "Holds the typing keys" has the same key 9 and modifiers 4352, so the answer
        // depends on application shortcuts being checked before snippets.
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
        // Lets a row move the toggle without any stored settings; other names, and the toggle in
        // the remaining rows, fall back to their defaults.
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
        // Loads the library directly and never calls the registry's own reload, so the conflict
        // check has to find these records through the library.
        reloadInto(&library, {}, outcome);
        loads.succeed(0, stored);
        // Stays nullopt for an empty name, since no stored snippet has an empty title; nothing is
        // then left out of the check.
        std::optional<QUuid> excluded;
        for (const SnippetRecord &s : stored) {
            if (s.title() == excludedSnippet)
                excluded = s.id();
        }
        // nullopt means that no list is given and the registry's snippets count, which is not the
        // same as giving an empty list.
        const std::optional<QList<SnippetRecord>> list =
            givenList ? std::optional(QList<SnippetRecord>{snippet("Given", keys(3, 256))}) : std::nullopt;
        const std::optional<QString> message = shortcuts.conflictMessage(
            keyCode, modifiers, excluded, excludedApp.isEmpty() ? std::nullopt : std::optional(excludedApp), list);
        // A free combination must answer nullopt, not an empty message.
        if (holder.isEmpty())
            QCOMPARE(message, std::nullopt);
        else
            QCOMPARE(message, "This shortcut is assigned to “" + holder + "”. Choose another combination.");
    }
};

QTEST_MAIN(TestStandins)
#include "tst_standins.moc"
