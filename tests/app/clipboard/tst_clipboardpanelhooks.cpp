// The clipboard model's side facing the panel, over a real model whose searches load through
// scripted loaders: switching between the history and the snippet list (loading, failing, busy,
// overtaken), what blocks the panel, the Ctrl-digit hints and copies over the rows on screen,
// selecting, showing and hiding the panel, "Try Again", the Quick Look URL, and the presentation
// bindings with the Reveal's Return and its end.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/PanelModel.h"
#include "support/ScriptedSearchLoads.h"
#include "support/TemporaryHistory.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace lumetra;
using namespace lumetra::test;
using namespace std::chrono_literals;
using Phase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;

namespace {

// Milliseconds, the upper limit of the QTRY waits below. Such a wait returns as soon as its
// condition holds, so the 30 seconds are spent only when a test is failing.
constexpr int timeout = 30000;

// A read-ahead before typing that only counts itself.
QCoro::Task<void> countPreparation(std::shared_ptr<int> count)
{
    // The body has no suspension point, so the count is final as soon as the coroutine has been
    // started. Taking the pointer by value puts it in the coroutine's frame, which keeps the
    // counter alive for as long as the task exists.
    ++*count;
    co_return;
}

// Wraps the model's coroutine so that a test can start it and go on answering loads while it is
// still pending. The flag is set after the await has returned, and it is shared so that it stays
// valid even if the coroutine outlives the test's own reference. The model is a plain pointer and
// must outlive the job.
QCoro::Task<> openStorage(ClipboardModel *model, std::shared_ptr<bool> done, CancellationToken token)
{
    co_await model->openStorage(0s, token);
    *done = true;
}

// Turns the words in the data tables into presentations. A name without a branch here falls
// through to none, so a new kind needs its own branch before a table row can use it.
Presentation presentationNamed(const QString &name)
{
    if (name == QLatin1String("info"))
        return Presentation::info(detailsOf(rowOf(QStringLiteral("r0"))));
    if (name == QLatin1String("sharing"))
        return Presentation::sharing(ClipboardSharing{{ClipboardShareItem::text(QStringLiteral("shared"))}, false});
    if (name == QLatin1String("exporting"))
        return Presentation::exporting(ClipboardExport{ClipboardFileDocument(), {}, {}});
    if (name == QLatin1String("reveal"))
        return Presentation::reveal(QStringLiteral("Large"), targetOf(QStringLiteral("r0")));
    // The prepared file is null here: rows that use this name test how Quick Look is replaced or
    // closed. The file's lifetime is covered by quickLookURL().
    if (name == QLatin1String("quickLook"))
        return Presentation::quickLook(QUrl::fromLocalFile(QStringLiteral("/tmp/preview.png")), nullptr);
    if (name == QLatin1String("deleteSnippet"))
        return Presentation::deleteSnippet(SnippetRecord{});
    // Matching the prefix lets a table write either "error" or the full form that describe()
    // gives, "error Shown". The word "Shown" marks this alert as the one set up beforehand, as
    // against the "New" that bindings() writes.
    if (name.startsWith(QLatin1String("error")))
        return Presentation::error(QStringLiteral("Shown"));
    return Presentation::none();
}

// The counterpart of presentationNamed() for the coordinator's phase; a name without a branch
// means idle. The performing phase carries its action, and the two actions have separate names
// because a running copy and a running reveal block the panel differently.
Phase phaseNamed(const QString &name)
{
    if (name == QLatin1String("loading"))
        return Phase::of(Phase::Kind::loading);
    if (name == QLatin1String("authenticating"))
        return Phase::of(Phase::Kind::authenticating);
    if (name == QLatin1String("authenticatingInline"))
        return Phase::of(Phase::Kind::authenticatingInline);
    if (name == QLatin1String("performing copy"))
        return Phase::performing(ClipboardItemAction::copy);
    if (name == QLatin1String("performing reveal"))
        return Phase::performing(ClipboardItemAction::reveal);
    return Phase::of(Phase::Kind::idle);
}

} // namespace

// Each test builds its own PanelModel on the stack, so the tests share no model state and can run
// in any order or alone. The worker pools are a member because the models borrow them and have to
// be gone before the pools are. A slot ending in _data fills the table that the slot of the same
// name reads with QFETCH.
class TestClipboardPanelHooks : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;

    // A fresh UUID for each call gives each model its own settings file, so nothing one test or
    // table row saves can reach the next. The files go with the temporary folder.
    QString settingsPath() const { return m_folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

private Q_SLOTS:
    // ---- Mode

    void switchingLists()
    {
        PanelModel f(m_pools, settingsPath());
        f.showHistory({QStringLiteral("h0"), QStringLiteral("h1")});
        QSignalSpy searchChanges(&f.model, &ClipboardModel::searchChanged);
        f.model.setVisibleItemIDs({idOf(QStringLiteral("h0"))});

        // The list already shown: the coordinator is not even reset.
        const qint64 revision = f.coordinator->revision();
        f.model.setMode(ClipboardDataSource::history);
        QCOMPARE(f.coordinator->revision(), revision);

        // The snippet list loads first, as the coordinator's job, and shows only once loaded.
        f.model.setMode(ClipboardDataSource::snippets);
        // The phase is already loading when setMode() returns, before any load has been answered.
        QCOMPARE(f.coordinator->phase(), Phase::of(Phase::Kind::loading));
        startJobs();
        QTRY_COMPARE_WITH_TIMEOUT(f.snippetLoads.pendingResults(), 1, timeout);
        // Until the load is answered the switch must not show: the history is still the current
        // search, snippetSearch() is still null although one has been made, and the row reported
        // as on screen is still counted.
        QCOMPARE(f.model.search(), f.model.historySearch());
        QVERIFY(!f.model.snippetSearch());
        QCOMPARE(f.model.visibleItemIDs().size(), 1);
        f.snippetLoads.answerResults(0, resultsOf(QString(), {QStringLiteral("s0")}, true));
        QTRY_COMPARE_WITH_TIMEOUT(f.model.search(), f.model.snippetSearch(), timeout);
        // The test's record of the searches made holds guarded pointers, so this compares
        // identity: the search now shown is the very one whose load was answered.
        QCOMPARE(f.model.snippetSearch(), f.snippetSearchesMade.at(0).data());
        QCOMPARE(searchChanges.size(), 1);
        // The ids on screen belonged to the history's rows. The switch has to drop them, or hints
        // and Ctrl-digit copies would be worked out from rows of the other list.
        QVERIFY(f.model.visibleItemIDs().isEmpty());
        QCOMPARE(f.model.snippetSearch()->items().size(), 1);
        // The search is swapped in while the job is still finishing, so the idle phase needs its
        // own wait.
        QTRY_COMPARE_WITH_TIMEOUT(f.coordinator->phase(), Phase::of(Phase::Kind::idle), timeout);

        // Back to the history at once, its field focused.
        const qint64 focus = f.model.historySearch()->focusRequest();
        // Puts an id back on screen first; otherwise the check that the switch clears the set
        // would pass on a set that was already empty.
        f.model.setVisibleItemIDs({idOf(QStringLiteral("s0"))});
        f.model.setMode(ClipboardDataSource::history);
        QCOMPARE(f.model.search(), f.model.historySearch());
        QVERIFY(f.model.visibleItemIDs().isEmpty());
        // The focus request is a counter that the view watches, so one switch has to raise it by
        // exactly one. A flag could not tell a second request from the first.
        QCOMPARE(f.model.historySearch()->focusRequest(), focus + 1);
        QCOMPARE(searchChanges.size(), 2);

        // The kept snippet search reloads; no new one is made.
        f.showSnippets({QStringLiteral("s0"), QStringLiteral("s1")});
        QCOMPARE(f.snippetSearchesMade.size(), 1);
        // Two loads for one search: the first one answered above and the reload that came with the
        // second switch. The two rows checked next come from that reload.
        QCOMPARE(f.snippetLoads.resultsCount(), 2);
        QCOMPARE(f.model.snippetSearch()->items().size(), 2);
    }

    // A failing load shows its sentence in the alert and leaves the history list on screen; a
    // search that never loaded is let go, one that loaded once is kept.
    void aFailingSnippetLoad()
    {
        PanelModel f(m_pools, settingsPath());
        f.showHistory({QStringLiteral("h0")});
        const QString failure = QStringLiteral("Snippets couldn’t be loaded.");
        f.model.setMode(ClipboardDataSource::snippets);
        startJobs();
        QTRY_COMPARE_WITH_TIMEOUT(f.snippetLoads.pendingResults(), 1, timeout);
        f.snippetLoads.answerResults(0, resultsOf(QString(), {}, true, failure));
        QTRY_COMPARE_WITH_TIMEOUT(f.model.errorMessage(), std::optional(failure), timeout);
        QCOMPARE(f.model.search(), f.model.historySearch());
        QVERIFY(!f.model.snippetSearch());
        // The guarded pointer becomes null once the search is destroyed. That may come a little
        // after the alert appears, hence a wait and not a plain check.
        QTRY_VERIFY_WITH_TIMEOUT(f.snippetSearchesMade.at(0).isNull(), timeout);

        // The alert blocks switching; closing it presents nothing.
        f.model.setMode(ClipboardDataSource::snippets);
        // Still one search made: with the alert up, setMode() returned before making another.
        QCOMPARE(f.snippetSearchesMade.size(), 1);
        f.model.setErrorMessage(std::nullopt);
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));

        // No load ever succeeded: the next switch makes a new search.
        f.showSnippets({QStringLiteral("s0")});
        // One for the load that failed and one for this switch. The failed search was not kept, so
        // there was nothing to reload.
        QCOMPARE(f.snippetSearchesMade.size(), 2);
        ClipboardSearchModel *kept = f.model.snippetSearch();

        // Once loaded, a failing reload keeps the search but not the list.
        f.model.setMode(ClipboardDataSource::history);
        // Going back to the history takes effect at once, so this second call is a real switch
        // again and reloads the kept search.
        f.model.setMode(ClipboardDataSource::snippets);
        startJobs();
        QTRY_COMPARE_WITH_TIMEOUT(f.snippetLoads.pendingResults(), 1, timeout);
        // The loads are numbered in the order they were asked for, so the count minus one is the
        // latest, here the reload.
        f.snippetLoads.answerResults(f.snippetLoads.resultsCount() - 1, resultsOf(QString(), {}, true, failure));
        QTRY_COMPARE_WITH_TIMEOUT(f.model.errorMessage(), std::optional(failure), timeout);
        QCOMPARE(f.model.search(), f.model.historySearch());
        // The pointer has to be the same object as before the failure, and no third search may
        // have been made: a failed reload costs the switch, not the search.
        QCOMPARE(f.model.snippetSearch(), kept);
        QCOMPARE(f.snippetSearchesMade.size(), 2);
    }

    // A second switch while the first still loads cancels it: the first load, answered late with
    // an error, neither switches nor shows an alert.
    void aSecondSwitchOvertakesTheFirst()
    {
        PanelModel f(m_pools, settingsPath());
        f.showHistory({QStringLiteral("h0")});
        f.model.setMode(ClipboardDataSource::snippets);
        startJobs();
        QTRY_COMPARE_WITH_TIMEOUT(f.snippetLoads.pendingResults(), 1, timeout);
        // Asking for snippets again is not the case of the list already being shown: until a load
        // succeeds the history is the current list, so this starts a second switch.
        f.model.setMode(ClipboardDataSource::snippets);
        startJobs();
        QTRY_COMPARE_WITH_TIMEOUT(f.snippetLoads.pendingResults(), 2, timeout);
        // The first search has not loaded yet and so is not kept; the second switch cannot reuse
        // it and makes its own.
        QCOMPARE(f.snippetSearchesMade.size(), 2);

        f.snippetLoads.answerResults(0, resultsOf(QString(), {}, true, QStringLiteral("Late failure")));
        // Waiting for the first search to be destroyed shows that its late answer has been dealt
        // with. Without this wait the checks below, which say that nothing happened, could pass
        // merely because they ran too early.
        QTRY_VERIFY_WITH_TIMEOUT(f.snippetSearchesMade.at(0).isNull(), timeout);
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
        QCOMPARE(f.model.search(), f.model.historySearch());
        // This loading phase belongs to the second switch. The first job, when it ends, must not
        // set the phase to idle under its successor.
        QCOMPARE(f.coordinator->phase(), Phase::of(Phase::Kind::loading));

        f.snippetLoads.answerResults(1, resultsOf(QString(), {QStringLiteral("s0")}, true));
        QTRY_COMPARE_WITH_TIMEOUT(f.model.search(), f.snippetSearchesMade.at(1).data(), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(f.coordinator->phase(), Phase::of(Phase::Kind::idle), timeout);
    }

    // ---- Blocking

    void blocking_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("presented");
        // "preparing" leaves the storage unopened, "unavailable" opens it and lets that fail, and
        // "confirming" does the same and then asks for the reset's confirmation.
        QTest::addColumn<QString>("storage");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("idle") << "idle"
                              << "none"
                              << "preparing" << false;
        QTest::newRow("loading") << "loading"
                                 << "none"
                                 << "preparing" << false;
        QTest::newRow("inline authentication") << "authenticatingInline"
                                               << "none"
                                               << "preparing" << false;
        // Compare with the next row: both are performing phases, and it is the action that
        // decides. A copy leaves the panel usable, a reveal blocks it.
        QTest::newRow("copying") << "performing copy"
                                 << "none"
                                 << "preparing" << false;
        QTest::newRow("revealing") << "performing reveal"
                                   << "none"
                                   << "preparing" << true;
        QTest::newRow("authenticating") << "authenticating"
                                        << "none"
                                        << "preparing" << true;
        QTest::newRow("an alert") << "idle"
                                  << "error"
                                  << "preparing" << true;
        QTest::newRow("the info popover") << "idle"
                                          << "info"
                                          << "preparing" << true;
        // Failed storage by itself does not block; the next row shows that the question about the
        // reset does.
        QTest::newRow("storage unavailable") << "idle"
                                             << "none"
                                             << "unavailable" << false;
        QTest::newRow("reset being confirmed") << "idle"
                                               << "none"
                                               << "confirming" << true;
    }

    // Blocked: no hints, the digits copy nothing and the list does not switch.
    void blocking()
    {
        QFETCH(QString, phase);
        QFETCH(QString, presented);
        QFETCH(QString, storage);
        QFETCH(bool, blocked);
        // The failing prepare step matters only in the rows that open the storage. In the
        // "preparing" rows openStorage() is never called.
        PanelModel f(m_pools, settingsPath(), &failingPrepare);
        if (storage != QLatin1String("preparing")) {
            // waitFor() runs an event loop until the coroutine has finished and hands back its
            // result, false for a storage that could not be opened.
            QVERIFY(!QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
            QCOMPARE(f.model.storageLifecycle().kind, ClipboardModel::StorageLifecycle::Kind::unavailable);
        }
        if (storage == QLatin1String("confirming"))
            f.model.setResetConfirmation(true);
        f.showHistory(numberedRows(3));
        // r0 is the topmost row on screen and gets digit 1, so row 1 carries "Ctrl+2" and offset 1
        // copies r1. The checks below all use that second row.
        f.model.setVisibleItemIDs({idOf(QStringLiteral("r0")), idOf(QStringLiteral("r1"))});
        f.model.setCommandOnlyPressed(true);
        test::CoroutineGate gate;
        // Opens the gate on every way out, including the early return of a failed QVERIFY or
        // QCOMPARE. It has to be declared after the gate: locals are destroyed in reverse order,
        // so the gate opens first, is destroyed next, and the model goes last.
        const auto release = qScopeGuard([&gate] { gate.open(); });
        if (phase != QLatin1String("idle"))
            f.runJob(phaseNamed(phase), &gate);
        f.coordinator->setPresentation(presentationNamed(presented));

        QCOMPARE(f.model.isBlocked(), blocked);
        QCOMPARE(f.model.shortcutHint(1), blocked ? std::nullopt : std::optional(QStringLiteral("Ctrl+2")));
        // A copy that starts runs as the panel's job, which is one more run of the coordinator.
        const qint64 revision = f.coordinator->revision();
        f.model.copyVisibleItem(1);
        // The revision is read right after the call because the run starts synchronously: plus one
        // when a copy started, unchanged when the panel is blocked.
        QCOMPARE(f.coordinator->revision(), revision + (blocked ? 0 : 1));
        f.model.setMode(ClipboardDataSource::snippets);
        // Counting the searches made tells whether the switch began, without waiting for a load.
        // In the rows that are not blocked the copy just started leaves the phase at loading,
        // which does not block, so the switch still goes through.
        QCOMPARE(f.snippetSearchesMade.size(), blocked ? 0 : 1);
    }

    // ---- Rows on screen and Ctrl-digit

    void shortcuts_data()
    {
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<bool>("ctrl");
        // The position of the topmost row on screen, or -1 when no row may carry a hint. The
        // offset in the next column counts from zero, so Ctrl+3 is offset 2, and an empty "copied"
        // means that nothing may be copied.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("copied");
        // Both ends are included: rows(4, 13) gives ten names, r4 to r13, one more than there are
        // digits.
        const auto rows = [](int from, int to) {
            QStringList names;
            for (int index = from; index <= to; ++index)
                names.append(QStringLiteral("r%1").arg(index));
            return names;
        };
        // Fifteen rows r0 to r14.
        QTest::newRow("rows from 4: Ctrl+3 copies row 6") << rows(4, 13) << true << 4 << 2 << "r6";
        // The last digit: 4 + 8 = 12. Row 13 is also on screen but has no digit left.
        QTest::newRow("rows from 4: Ctrl+9 copies row 12") << rows(4, 13) << true << 4 << 8 << "r12";
        // The positions are 7, 3 and 5, and the smallest counts as first, whatever order the ids
        // come in. Offset 0 is therefore r3.
        QTest::newRow("unordered: the smallest position") << QStringList{"r7", "r3", "r5"} << true << 3 << 0 << "r3";
        // 10 + 5 = 15, one past r14, the last of the fifteen rows.
        QTest::newRow("past the last row") << rows(10, 14) << true << 10 << 5 << "";
        // Row 9 exists and is on screen, so only the limit of nine digits can stop this copy.
        QTest::newRow("a tenth digit") << rows(0, 14) << true << 0 << 9 << "";
        QTest::newRow("a negative offset") << rows(0, 14) << true << 0 << -1 << "";
        // Rows 4 to 13 are on screen, yet -1 stands here because without Ctrl no row is hinted.
        // The position itself is not compared in this row.
        QTest::newRow("Ctrl not held") << rows(4, 13) << false << -1 << 0 << "";
        QTest::newRow("no rows on screen") << QStringList() << true << -1 << 0 << "";
        // The id is well formed but belongs to none of the fifteen results, so it has no position
        // and counts like an empty screen.
        QTest::newRow("rows on screen not among the results") << QStringList{"gone"} << true << -1 << 0 << "";
    }

    void shortcuts()
    {
        QFETCH(QStringList, visible);
        QFETCH(bool, ctrl);
        QFETCH(int, first);
        QFETCH(int, offset);
        QFETCH(QString, copied);
        PanelModel f(m_pools, settingsPath());
        f.showHistory(numberedRows(15));
        // A set keeps no order, so the model cannot take the first id it was given; it has to find
        // the topmost row by position in the results.
        QSet<QUuid> ids;
        for (const QString &name : visible)
            ids.insert(idOf(name));
        f.model.setVisibleItemIDs(ids);
        f.model.setCommandOnlyPressed(ctrl);

        if (ctrl)
            QCOMPARE(f.model.firstVisibleIndex(), first < 0 ? std::nullopt : std::optional(first));
        for (int row = 0; row < 15; ++row) {
            // The hints cover nine rows from the first one on. With first = 4, rows 4 to 12 get
            // Ctrl+1 to Ctrl+9 and row 13 gets none. They count by position in the list: with r3,
            // r5 and r7 on screen, r4 still has Ctrl+2.
            const bool hinted = first >= 0 && row >= first && row < first + 9;
            QCOMPARE(f.model.shortcutHint(row),
                     hinted ? std::optional(QStringLiteral("Ctrl+%1").arg(row - first + 1)) : std::nullopt);
        }
        // Loading the list has already asked for details, so the count taken here separates those
        // requests from the one the copy makes.
        const int asked = f.historyLoads.detailsCount();
        const qint64 revision = f.coordinator->revision();
        f.model.copyVisibleItem(offset);
        if (copied.isEmpty()) {
            // Nothing was started: no job, no load.
            QCOMPARE(f.coordinator->revision(), revision);
            // Gives anything that was queued a chance to run, so that the empty list below means
            // no load was asked for and not merely that none has been asked for yet.
            QCoreApplication::processEvents();
            QCOMPARE(PanelModel::detailsAsked(f.historyLoads, asked), QStringList());
            return;
        }
        // The copy runs as the panel's job, which first loads the row's entry.
        QCOMPARE(f.coordinator->phase(), Phase::of(Phase::Kind::loading));
        // For "rows from 4: Ctrl+3" this list has to be exactly r6 (4 + 2). A second request, or
        // one for another row, fails the comparison.
        QTRY_COMPARE_WITH_TIMEOUT(PanelModel::detailsAsked(f.historyLoads, asked), QStringList{copied}, timeout);
    }

    // A snippet row is copied by the snippet's record.
    void aSnippetRowIsCopiedByItsRecord()
    {
        PanelModel f(m_pools, settingsPath());
        f.showHistory(numberedRows(1));
        f.showSnippets({QStringLiteral("s0"), QStringLiteral("s1")});
        f.model.setVisibleItemIDs({idOf(QStringLiteral("s0")), idOf(QStringLiteral("s1"))});
        f.model.setCommandOnlyPressed(true);
        QCOMPARE(f.model.shortcutHint(1), std::optional(QStringLiteral("Ctrl+2")));
        // Counted on the snippet loads, since the copy has to go through the list now shown and
        // not through the history.
        const int asked = f.snippetLoads.detailsCount();
        f.model.copyVisibleItem(1);
        QTRY_COMPARE_WITH_TIMEOUT(PanelModel::detailsAsked(f.snippetLoads, asked), QStringList{"s1"}, timeout);
        // The snapshot doubles as an index: the request numbered "asked" is the first one made
        // after it, the copy's own. Its row has to carry the snippet.
        QVERIFY(f.snippetLoads.details(asked).row->isSnippet());
    }

    // ---- Selection and the panel's hooks

    void selecting()
    {
        PanelModel f(m_pools, settingsPath());
        f.showHistory(numberedRows(3));
        // Showing the list selects the first row and loads its details, so the test starts with a
        // selection that is ready.
        QCOMPARE(f.model.selectedItemID(), std::optional(idOf(QStringLiteral("r0"))));
        QVERIFY(f.model.hasReadySelection());

        // The selected row again keeps the popover; another row closes it and loads.
        f.coordinator->setPresentation(presentationNamed(QStringLiteral("info")));
        f.model.select(recordOf(QStringLiteral("r0")));
        QVERIFY(f.model.isInfoPresented());
        f.model.select(recordOf(QStringLiteral("r1")));
        QVERIFY(!f.model.isInfoPresented());
        startJobs();
        QCOMPARE(f.model.selectedItemID(), std::optional(idOf(QStringLiteral("r1"))));
        QTRY_COMPARE_WITH_TIMEOUT(f.historyLoads.pendingDetails(), 1, timeout);
        // The id changes as soon as the row is selected, while its details are still on the way.
        // Loading and ready therefore have to be asked for separately from the selected id.
        QVERIFY(f.model.isLoadingSelection());
        QVERIFY(!f.model.hasReadySelection());
        f.historyLoads.answerDetails(f.historyLoads.detailsCount() - 1, detailsOf(rowOf(QStringLiteral("r1"))));
        QTRY_VERIFY_WITH_TIMEOUT(f.model.hasReadySelection(), timeout);

        // A query in flight: the selection is not ready.
        f.model.historySearch()->reload(true);
        // Checked before the job has had a chance to start: asking for a reload is by itself
        // enough to make the selection not ready.
        QVERIFY(!f.model.hasReadySelection());
        startJobs();
        f.historyLoads.answerResults(f.historyLoads.resultsCount() - 1, resultsOf(QString(), numberedRows(3)));
        // The kept row's details load again.
        QTRY_COMPARE_WITH_TIMEOUT(f.historyLoads.pendingDetails(), 1, timeout);
        // New results alone are not enough. The selection r1 survives the reload, but its details
        // have to arrive again before it counts as ready.
        QVERIFY(!f.model.hasReadySelection());
        f.historyLoads.answerDetails(f.historyLoads.detailsCount() - 1, detailsOf(rowOf(QStringLiteral("r1"))));
        QTRY_VERIFY_WITH_TIMEOUT(f.model.hasReadySelection(), timeout);

        // During a Reveal nothing is selected.
        f.coordinator->setPresentation(presentationNamed(QStringLiteral("reveal")));
        // Ignored because of the Reveal, so r1 stays selected. Once the Reveal is gone the next
        // call to select() takes effect again.
        f.model.select(recordOf(QStringLiteral("r2")));
        QCOMPARE(f.model.selectedItemID(), std::optional(idOf(QStringLiteral("r1"))));
        f.coordinator->setPresentation(Presentation::none());
        f.model.select(std::nullopt);
        QCOMPARE(f.model.selectedItemID(), std::nullopt);
        QVERIFY(!f.model.hasReadySelection());
    }

    void showingThePanel()
    {
        PanelModel f(m_pools, settingsPath());
        f.showHistory(numberedRows(2));
        f.model.select(recordOf(QStringLiteral("r1")));
        startJobs();
        // Taken after selecting r1, so the increase checked below comes from panelDidShow() alone.
        const qint64 focus = f.model.historySearch()->focusRequest();
        f.model.panelDidShow();
        QCOMPARE(f.model.historySearch()->focusRequest(), focus + 1);
        // Showing the panel starts over at the top: r1 was selected before, r0 is now.
        QCOMPARE(f.model.selectedItemID(), std::optional(idOf(QStringLiteral("r0"))));

        f.showHistory({});
        f.model.panelDidShow();
        // With an empty list there is no first row to fall back on, and the selection has to be
        // empty rather than keep the old id.
        QCOMPARE(f.model.selectedItemID(), std::nullopt);
    }

    void hidingThePanel_data()
    {
        QTest::addColumn<bool>("snippets");
        QTest::addColumn<bool>("clearQuery");
        QTest::addColumn<QString>("historyQuery");
        QTest::addColumn<QString>("historyQueryAfter");
        QTest::addColumn<QString>("snippetQueryAfter");
        // Expected both as the number of new loads and as the number of query changes: clearing a
        // query that has text does each once, and otherwise neither happens.
        QTest::addColumn<int>("reloads");
        // Only the list on screen loses its query: "sq" is cleared, while the history keeps "hq"
        // even though it is the list shown after hiding.
        QTest::newRow("snippets with a query, cleared") << true << true << "hq"
                                                        << "hq"
                                                        << "" << 1;
        QTest::newRow("snippets with a query, kept") << true << false << "hq"
                                                     << "hq"
                                                     << "sq" << 0;
        QTest::newRow("history with a query, cleared") << false << true << "hq"
                                                       << ""
                                                       << "" << 1;
        QTest::newRow("history with a query, kept") << false << false << "hq"
                                                    << "hq"
                                                    << "" << 0;
        // Clearing is asked for, but there is no text to clear, so no reload may follow.
        QTest::newRow("history without a query, cleared") << false << true << ""
                                                          << ""
                                                          << "" << 0;
    }

    void hidingThePanel()
    {
        QFETCH(bool, snippets);
        QFETCH(bool, clearQuery);
        QFETCH(QString, historyQuery);
        QFETCH(QString, historyQueryAfter);
        QFETCH(QString, snippetQueryAfter);
        QFETCH(int, reloads);
        PanelModel f(m_pools, settingsPath());
        f.showHistory(numberedRows(2), historyQuery);
        // Points to the loads of the list on screen at the moment of hiding, because that is where
        // a cleared query reloads.
        test::ScriptedSearchLoads *activeLoads = &f.historyLoads;
        if (snippets) {
            f.showSnippets({QStringLiteral("s0")});
            f.model.snippetSearch()->setQueryText(QStringLiteral("sq"));
            startJobs();
            f.snippetLoads.answerResults(f.snippetLoads.resultsCount() - 1,
                                         resultsOf(QStringLiteral("sq"), {QStringLiteral("s0")}, true));
            activeLoads = &f.snippetLoads;
        }
        // Hiding from the snippets switches back to the history and so drops this id; hiding from
        // the history switches nothing and keeps it. That is why the check after hiding compares
        // emptiness with "snippets".
        f.model.setVisibleItemIDs({idOf(QStringLiteral("s0"))});
        f.model.setCommandOnlyPressed(true);
        f.actions.session.beginPresentation(ItemUnlockSession::Presentation::clipboard);
        test::CoroutineGate gate;
        const auto release = qScopeGuard([&gate] { gate.open(); });
        // The job waits at the gate, which stays closed until the test returns. When the
        // coordinator has no task after hiding, the job was therefore cancelled and did not simply
        // finish.
        f.runJob(Phase::performing(ClipboardItemAction::copy), &gate);
        f.coordinator->setPresentation(presentationNamed(QStringLiteral("error")));
        const int fetches = activeLoads->resultsCount();
        QSignalSpy presentationChanges(f.coordinator, &ClipboardStateCoordinator::presentationChanged);
        // search() has to be read before hiding. Afterwards it gives the history, and a query
        // cleared in the snippet search would go unnoticed.
        QSignalSpy queryChanges(f.model.search(), &ClipboardSearchModel::queryTextChanged);

        f.model.panelDidHide(clearQuery);
        // Lets a reload set off by the cleared query get as far as its loader, so that it is
        // counted below.
        startJobs();
        QVERIFY(!f.model.arePreviewsActive());
        QVERIFY(!f.actions.session.presentations().contains(ItemUnlockSession::Presentation::clipboard));
        QCOMPARE(f.coordinator->phase(), Phase::of(Phase::Kind::idle));
        QVERIFY(!f.coordinator->hasTask());
        QCOMPARE(presentationChanges.size(), 1);
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
        QCOMPARE(f.model.search(), f.model.historySearch());
        QCOMPARE(f.model.historySearch()->queryText(), historyQueryAfter);
        if (snippets)
            QCOMPARE(f.model.snippetSearch()->queryText(), snippetQueryAfter);
        QCOMPARE(activeLoads->resultsCount() - fetches, reloads);
        QCOMPARE(queryChanges.size(), reloads);
        QCOMPARE(f.model.visibleItemIDs().isEmpty(), snippets);
        QVERIFY(!f.model.isCommandOnlyPressed());

        // Hiding again still notifies the presentation's observers.
        f.model.panelDidHide(false);
        // The presentation was none already, so the second signal shows that hiding notifies even
        // when the value stays the same.
        QCOMPARE(presentationChanges.size(), 2);
    }

    // A large history's rows may go while the panel is hidden (see ClipboardSearchModel).
    void theHistoryKeepsItsRowsWhileThePanelShows()
    {
        PanelModel f(m_pools, settingsPath());
        auto preparations = std::make_shared<int>(0);
        // Replaces the search's own preparation with one that only counts. The lambda holds its
        // own share of the counter and can be called after this scope has ended.
        f.model.historySearch()->setPrepareSearch(
            [preparations](CancellationToken) { return countPreparation(preparations); });
        QVERIFY(!f.model.historySearch()->keepsRows());
        f.model.setPreviewsActive(true);
        QVERIFY(f.model.historySearch()->keepsRows());
        // Shown, the panel has the search read ahead what a first search scans.
        startJobs();
        QCOMPARE(*preparations, 1);
        f.model.panelDidHide(false);
        QVERIFY(!f.model.historySearch()->keepsRows());
        startJobs();
        // Still one: hiding must not set off another read-ahead.
        QCOMPARE(*preparations, 1);

        // A Reveal stands in for the panel, which keeps its rows and selection; its end hides them.
        f.model.setPreviewsActive(true);
        f.coordinator->setPresentation(presentationNamed(QStringLiteral("reveal")));
        // The same call without a Reveal is covered by the hiding above. Here the previews stop
        // while the Reveal is up, and the rows have to stay; it takes panelDidHide() to release
        // them.
        f.model.setPreviewsActive(false);
        QVERIFY(f.model.historySearch()->keepsRows());
        f.model.panelDidHide(false);
        QVERIFY(!f.model.historySearch()->keepsRows());
    }

    void retryingTheList()
    {
        PanelModel f(m_pools, settingsPath());
        // Not ready: nothing loads.
        f.model.retryLoadingItems();
        QCOMPARE(f.historyLoads.resultsCount(), 0);

        auto opened = std::make_shared<bool>(false);
        // Started as a job and not waited for in place, because opening sets off a history load
        // that the lines below have to answer.
        startJob(CancellationToken(), &openStorage, &f.model, opened);
        QTRY_COMPARE_WITH_TIMEOUT(f.historyLoads.pendingResults(), 1, timeout);
        f.historyLoads.answerResults(0, resultsOf(QString(), numberedRows(3)));
        QTRY_VERIFY_WITH_TIMEOUT(*opened, timeout);
        // Moves the selection off the first row, so that finding r0 selected at the end can only
        // come from the fresh load.
        f.model.select(recordOf(QStringLiteral("r2")));
        startJobs();
        f.historyLoads.answerDetails(f.historyLoads.detailsCount() - 1, detailsOf(rowOf(QStringLiteral("r2"))));

        f.coordinator->setPresentation(presentationNamed(QStringLiteral("info")));
        f.model.retryLoadingItems();
        QVERIFY(!f.model.isInfoPresented());
        startJobs();
        QCOMPARE(f.historyLoads.pendingResults(), 1);
        // Load 0 was the one made while opening; the retry's is number 1, and it is the only one
        // pending.
        f.historyLoads.answerResults(1, resultsOf(QString(), numberedRows(3)));
        // Loaded afresh: the selection was not kept.
        QTRY_COMPARE_WITH_TIMEOUT(f.model.selectedItemID(), std::optional(idOf(QStringLiteral("r0"))), timeout);
    }

    // ---- Quick Look

    void quickLookURL()
    {
        PanelModel f(m_pools, settingsPath());
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/first.png"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/second.png"));
        // Only the prepared file's lifetime matters here: an owner without an object.
        auto owner = std::make_shared<int>(0);
        // Watches the owner without keeping it alive. As the strong pointer is moved on below,
        // this expires exactly when the presentation lets go of the file.
        const std::weak_ptr<int> held = owner;
        // The aliasing constructor: the pointer shares ownership of the int but itself points to
        // null. The test can thus follow the lifetime of a prepared file without making one;
        // nothing may dereference it.
        std::shared_ptr<ClipboardPreparedFile> file(std::move(owner), nullptr);

        // Without Quick Look the URL is dropped.
        f.coordinator->setPresentation(Presentation::error(QStringLiteral("Shown")));
        f.model.setQuickLookURL(first);
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("error Shown"));
        QCOMPARE(f.model.quickLookURL(), std::nullopt);

        f.coordinator->setPresentation(Presentation::quickLook(first, std::move(file)));
        QCOMPARE(f.model.quickLookURL(), std::optional(first));
        f.model.setQuickLookURL(second);
        QCOMPARE(f.model.quickLookURL(), std::optional(second));
        // Another URL replaces just the URL. The prepared file has to stay held, since Quick Look
        // is still open.
        QVERIFY(!held.expired());
        // No sandbox: no access is held for a previewed file.
        QCOMPARE(f.model.previewAccess(), std::nullopt);

        CancellationSource cancelled;
        cancelled.cancel();
        f.model.setQuickLookURL(std::nullopt, cancelled.token());
        // A write with a cancelled token is dropped, so a job that has been overtaken cannot close
        // the preview its successor shows.
        QCOMPARE(f.model.quickLookURL(), std::optional(second));

        // Closing keeps Quick Look presented, without URL and without the file.
        f.model.setQuickLookURL(std::nullopt);
        QCOMPARE(f.coordinator->presentation().kind, Presentation::Kind::quickLook);
        QCOMPARE(f.model.quickLookURL(), std::nullopt);
        // The presentation held the last reference, so the file goes as soon as the URL is
        // cleared, before Quick Look itself is dismissed.
        QVERIFY(held.expired());
        // Without a URL the panel still counts as revealing, because the presentation's kind
        // decides that. It takes dismissPresentation() to get back to none.
        QVERIFY(f.model.isRevealing());
        f.model.dismissPresentation();
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
    }

    // ---- Presentation bindings

    void bindings_data()
    {
        QTest::addColumn<QString>("presented");
        // Names the setter and value that bindings() calls, while "after" is the text describe()
        // gives for the presentation that has to result.
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("after");
        QTest::newRow("closing the popover") << "info"
                                             << "closeInfo" << false << "none";
        QTest::newRow("a stale popover under an alert") << "error"
                                                        << "closeInfo" << false << "error Shown";
        // The view can close the popover but not open it: a true coming from the binding is
        // ignored. The share items, the export and the deletion below follow the same rule.
        QTest::newRow("opening the popover is the pipeline's") << "none"
                                                               << "openInfo" << false << "none";
        QTest::newRow("closing the share menu") << "sharing"
                                                << "closeSharing" << false << "none";
        QTest::newRow("a stale share menu under an alert") << "error"
                                                           << "closeSharing" << false << "error Shown";
        QTest::newRow("share items are ignored") << "none"
                                                 << "shareItems" << false << "none";
        QTest::newRow("ending the export") << "exporting"
                                           << "endExport" << false << "none";
        QTest::newRow("a stale save dialog under the popover") << "info"
                                                               << "endExport" << false << "info";
        QTest::newRow("starting an export is ignored") << "none"
                                                       << "startExport" << false << "none";
        QTest::newRow("closing the deletion") << "deleteSnippet"
                                              << "closeDeletion" << false << "none";
        QTest::newRow("a stale deletion under an alert") << "error"
                                                         << "closeDeletion" << false << "error Shown";
        QTest::newRow("asking for a deletion is ignored") << "none"
                                                          << "askDeletion" << false << "none";
        QTest::newRow("closing the alert") << "error"
                                           << "closeAlert" << false << "none";
        QTest::newRow("a stale alert under the popover") << "info"
                                                         << "closeAlert" << false << "info";
        // The alert is the exception among the bindings: writing a text is accepted and replaces
        // whatever is presented.
        QTest::newRow("an alert replaces the popover") << "info"
                                                       << "alert" << false << "error New";
        QTest::newRow("an alert replaces Quick Look") << "quickLook"
                                                      << "alert" << false << "error New";
        QTest::newRow("an alert replaces an alert") << "error"
                                                    << "alert" << false << "error New";
        // The token is checked before the write, for opening and closing alike, so a cancelled job
        // changes nothing in this row or the two after it.
        QTest::newRow("an alert from a cancelled job") << "none"
                                                       << "alert" << true << "none";
        QTest::newRow("closing from a cancelled job") << "error"
                                                      << "closeAlert" << true << "error Shown";
        QTest::newRow("closing the menu from a cancelled job") << "sharing"
                                                               << "closeSharing" << true << "sharing";
    }

    // A write for another kind than the one presented changes nothing.
    void bindings()
    {
        QFETCH(QString, presented);
        QFETCH(QString, write);
        QFETCH(bool, cancelled);
        QFETCH(QString, after);
        PanelModel f(m_pools, settingsPath());
        f.coordinator->setPresentation(presentationNamed(presented));
        CancellationSource job;
        if (cancelled)
            job.cancel();
        const CancellationToken token = job.token();
        // Exactly one setter is called per row. The popover's takes no token, so "cancelled" has
        // no meaning for its two writes and their rows leave it false.
        if (write == QLatin1String("closeInfo"))
            f.model.setInfoPresented(false);
        else if (write == QLatin1String("openInfo"))
            f.model.setInfoPresented(true);
        else if (write == QLatin1String("closeSharing"))
            f.model.setSharingItems(std::nullopt, token);
        else if (write == QLatin1String("shareItems"))
            f.model.setSharingItems(ClipboardSharing{{ClipboardShareItem::text(QStringLiteral("x"))}, false}, token);
        else if (write == QLatin1String("endExport"))
            f.model.setExporting(false, token);
        else if (write == QLatin1String("startExport"))
            f.model.setExporting(true, token);
        else if (write == QLatin1String("closeDeletion"))
            f.model.setPendingSnippetDeletion(std::nullopt, token);
        else if (write == QLatin1String("askDeletion"))
            f.model.setPendingSnippetDeletion(SnippetRecord{}, token);
        else if (write == QLatin1String("closeAlert"))
            f.model.setErrorMessage(std::nullopt, token);
        else if (write == QLatin1String("alert"))
            f.model.setErrorMessage(QStringLiteral("New"), token);
        else
            QFAIL("unknown write");
        QCOMPARE(describe(f.coordinator->presentation()), after);
        // The reading side of the bindings has to follow from the same presentation. After "an
        // alert replaces the popover", for example, the error message is set and the other two are
        // empty.
        QCOMPARE(f.model.isExporting(), after == QLatin1String("exporting"));
        QCOMPARE(f.model.sharingItems().has_value(), after == QLatin1String("sharing"));
        QCOMPARE(f.model.errorMessage().has_value(), after.startsWith(QLatin1String("error")));
    }

    // Return copies the Reveal's entry once; the Reveal stays with its text. The copy runs as the
    // panel's job; these entries are not in the store, so it fails and ends the Reveal.
    void returnInAReveal()
    {
        PanelModel f(m_pools, settingsPath());
        const qint64 revision = f.coordinator->revision();
        // There is no Reveal to attach the target to, so it is dropped. The copy that follows
        // finds nothing to copy and starts no run.
        f.model.setRevealTarget(targetOf(QStringLiteral("r1")));
        QCOMPARE(describe(f.coordinator->presentation()), QStringLiteral("none"));
        f.model.copyRevealedItem();
        QCOMPARE(f.coordinator->revision(), revision);

        f.coordinator->setPresentation(Presentation::reveal(QStringLiteral("Large"), targetOf(QStringLiteral("r0"))));
        f.model.copyRevealedItem();
        // The first call took the target out of the Reveal, so this one finds none. That is what
        // keeps a repeated Return from copying twice.
        f.model.copyRevealedItem();
        // One job, copying.
        QCOMPARE(f.coordinator->revision(), revision + 1);
        QCOMPARE(f.coordinator->phase(), Phase::performing(ClipboardItemAction::copy));
        const auto *reveal = f.coordinator->presentation().get<Presentation::Reveal>();
        QVERIFY(reveal);
        QCOMPARE(reveal->text, QStringLiteral("Large"));
        QVERIFY(!reveal->target);

        // A new target makes Return copy again.
        f.model.setRevealTarget(targetOf(QStringLiteral("r1")));
        QCOMPARE(f.coordinator->presentation().get<Presentation::Reveal>()->text, QStringLiteral("Large"));
        f.model.copyRevealedItem();
        QCOMPARE(f.coordinator->revision(), revision + 2);

        QTRY_VERIFY_WITH_TIMEOUT(!f.coordinator->hasTask(), timeout);
        // Two copies were started, but one entry is expected: the second run replaced the first,
        // and only the run that got to its end reports the finished Reveal.
        QCOMPARE(f.finishedReveals, QList<bool>{true});
        QCOMPARE(describe(f.coordinator->presentation()),
                 QStringLiteral("error This clip couldn’t be copied. Its source data may no longer be available."));
    }

    void endingAReveal_data()
    {
        QTest::addColumn<bool>("revealJob");
        QTest::addColumn<QString>("presented");
        QTest::addColumn<QString>("call");
        // -1: the panel controller is not asked; else the flag it is given.
        QTest::addColumn<int>("finished");
        QTest::addColumn<QString>("after");
        // In the rows for closing Quick Look the panel comes back whether or not a reveal job is
        // running: the presentation is enough.
        QTest::newRow("Quick Look of a Reveal closed") << true << "quickLook"
                                                       << "finishQuickLook" << 1 << "none";
        QTest::newRow("Quick Look closed") << false << "quickLook"
                                           << "finishQuickLook" << 1 << "none";
        // finishQuickLook() acts on Quick Look alone. An inline Reveal is left as it is, even with
        // its job running.
        QTest::newRow("no Quick Look to finish") << true << "reveal"
                                                 << "finishQuickLook" << -1 << "reveal";
        QTest::newRow("a Reveal ends, the panel stays hidden") << true << "reveal"
                                                               << "finishReveal" << 0 << "none";
        // The reverse of the Quick Look rows: nothing is presented, and the running reveal job is
        // enough to have something to end.
        QTest::newRow("a Reveal's job ends, the panel shows") << true << "none"
                                                              << "reshowAfterReveal" << 1 << "none";
        // With neither a reveal job nor a Reveal or Quick Look there is nothing to end, and the
        // alert must not be closed by mistake.
        QTest::newRow("nothing revealed") << false << "error"
                                          << "reshowAfterReveal" << -1 << "error Shown";
    }

    void endingAReveal()
    {
        QFETCH(bool, revealJob);
        QFETCH(QString, presented);
        QFETCH(QString, call);
        QFETCH(int, finished);
        QFETCH(QString, after);
        PanelModel f(m_pools, settingsPath());
        test::CoroutineGate gate;
        const auto release = qScopeGuard([&gate] { gate.open(); });
        if (revealJob)
            f.runJob(Phase::performing(ClipboardItemAction::reveal), &gate);
        f.coordinator->setPresentation(presentationNamed(presented));
        const qint64 revision = f.coordinator->revision();
        if (call == QLatin1String("finishQuickLook"))
            f.model.finishQuickLook();
        else
            f.model.finishReveal(call == QLatin1String("reshowAfterReveal"));
        // Decodes the column: -1 expects an empty list, 0 a single false and 1 a single true. The
        // comparison also catches a controller that is asked twice.
        QCOMPARE(f.finishedReveals, finished < 0 ? QList<bool>() : QList<bool>{finished == 1});
        QCOMPARE(describe(f.coordinator->presentation()), after);
        // Ending a Reveal resets the coordinator, which raises the revision. Where nothing was
        // ended the revision has to be unchanged.
        QCOMPARE(f.coordinator->revision() > revision, finished >= 0);
        if (finished >= 0)
            QCOMPARE(f.coordinator->phase(), Phase::of(Phase::Kind::idle));
    }
};

// Supplies main(), which creates the application object and runs the private slots. The class is
// declared in a .cpp file, so its generated moc code has to be included below for Q_OBJECT to
// link.
QTEST_MAIN(TestClipboardPanelHooks)
#include "tst_clipboardpanelhooks.moc"
