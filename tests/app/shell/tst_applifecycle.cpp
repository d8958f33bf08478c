// test-labels: x11 session-services
// The application model's life over the stand-ins: launch (at login, after a relaunch, on the
// first run, repeated), completing the welcome (nothing copied while it was open is recorded; a
// second completion starts nothing), the global toggle shortcut, the session loop under a fake
// logind and screen savers on the private bus, the stop (what it ends, once only, also while the
// history task waits for a store another history holds), the panel's Retry once the store is
// free, and a full database told in the panel until a copy is recorded again. The capture clipboard is the test X
// server's; other owners are xclip.
#include "app/capture/HistoryMaintenance.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/ui/GlobalShortcutNames.h"
#include "core/store/ClipboardStore.h"
#include "platform/session/WorkspaceEvents.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/AppModelHarness.h"
#include "support/ClipboardOwner.h"
#include "support/EntryFixtures.h"
#include "support/FakeClipboardProvider.h"
#include "support/OffGuiThread.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <future>
#include <utility>

using namespace lumetra;
using lumetra::test::AppModelHarness;

namespace {

constexpr int lifecycleTimeout = 30000;
using Storage = ClipboardModel::StorageLifecycle::Kind;

SystemClipboard &captureClipboard(AppModel &model)
{
    return *std::dynamic_pointer_cast<SystemClipboard>(model.history()->provider());
}

// Another program copies `text`; returns once our watcher has counted the change.
std::unique_ptr<QProcess> copyElsewhere(AppModel &model, const QByteArray &text)
{
    const quint64 before = captureClipboard(model).watcher()->changeCount();
    std::unique_ptr<QProcess> owner = test::startXclip(QByteArrayLiteral("UTF8_STRING"), text);
    if (!QTest::qWaitFor([&] { return captureClipboard(model).watcher()->changeCount() > before; }, lifecycleTimeout))
        return nullptr;
    return owner;
}

QStringList recordedTitles(AppModel &model)
{
    const std::shared_ptr<ClipboardHistory> history = model.history();
    const QList<ClipboardRecord> records = test::offGuiThread([history] { return history->historyRecords(QString()); });
    QStringList titles;
    for (const ClipboardRecord &record : records)
        titles << record.title;
    return titles;
}

void stop(AppModel &model)
{
    QCoro::waitFor(model.stop());
}

void press(AppModelHarness &harness, const HotKeyName &name, quint32 time)
{
    const std::optional<HotKeyCombination> combination = harness.hotKeys.combination(name);
    QVERIFY(combination);
    QTRY_VERIFY_WITH_TIMEOUT(harness.grabber->grabs.contains(*combination), lifecycleTimeout);
    harness.grabber->press(*combination, time);
    harness.grabber->release(*combination, time + 1);
}

} // namespace

class TestAppLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!test::sessionBusAddress().isEmpty(), "needs a session bus (scripts/test)"); }

    void launch_data()
    {
        QTest::addColumn<bool>("welcomeSeen");
        QTest::addColumn<bool>("atLogin");
        QTest::addColumn<bool>("isRestart");
        QTest::addColumn<bool>("tasks");
        QTest::addColumn<bool>("panelShown");
        QTest::addColumn<int>("welcomeRequests");
        QTest::newRow("plain start") << true << false << false << true << true << 0;
        QTest::newRow("at login") << true << true << false << true << false << 0;
        QTest::newRow("after a relaunch") << true << false << true << true << true << 0;
        QTest::newRow("first run") << false << false << false << false << false << 1;
        QTest::newRow("first run at login") << false << true << false << false << false << 0;
    }

    void launch()
    {
        QFETCH(bool, welcomeSeen);
        QFETCH(bool, atLogin);
        QFETCH(bool, isRestart);
        QFETCH(bool, tasks);
        QFETCH(bool, panelShown);
        QFETCH(int, welcomeRequests);
        AppModelHarness harness(welcomeSeen);
        AppModel &model = *harness.model;
        model.launch(atLogin, isRestart);
        QCOMPARE(model.lifecycle(), AppModel::Lifecycle::running);
        QCOMPARE(model.hasLifetimeTask(), tasks);
        QCOMPARE(model.hasHistoryTask(), tasks);
        QCOMPARE(model.clipboardPanel()->isWindowVisible(), panelShown);
        QCOMPARE(model.welcomeRequest(), welcomeRequests);
        if (tasks) {
            QTRY_COMPARE_WITH_TIMEOUT(model.clipboardModel()->storageLifecycle().kind, Storage::ready,
                                      lifecycleTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(model.history()->isRecording(), lifecycleTimeout);
        }
        // A second launch, or a replay, does nothing.
        model.clipboardPanel()->hide(false);
        model.launch(false, false);
        QCOMPARE(model.clipboardPanel()->isWindowVisible(), false);
        QCOMPARE(model.welcomeRequest(), welcomeRequests);
        stop(model);
    }

    void firstRunRecordsOnlyAfterTheWelcome()
    {
        AppModelHarness harness(false);
        AppModel &model = *harness.model;
        model.launch(false, false);
        QCOMPARE(model.welcomeRequest(), 1);
        QVERIFY(!model.hasLifetimeTask());

        // Copied while the welcome is open: never recorded.
        std::unique_ptr<QProcess> before = copyElsewhere(model, QByteArrayLiteral("copied during the welcome"));
        QVERIFY(before);
        model.completeWelcome();
        QVERIFY(harness.recorded(QStringLiteral("onboarding_completed")));
        QVERIFY(model.welcome().hasSeenWelcome());
        QVERIFY(model.hasLifetimeTask());
        QVERIFY(model.clipboardPanel()->isWindowVisible());
        QTRY_VERIFY_WITH_TIMEOUT(model.history()->isRecording(), lifecycleTimeout);

        std::unique_ptr<QProcess> after = copyElsewhere(model, QByteArrayLiteral("copied afterwards"));
        QVERIFY(after);
        QTRY_COMPARE_WITH_TIMEOUT(recordedTitles(model).contains(QStringLiteral("copied afterwards")), true,
                                  lifecycleTimeout);
        QVERIFY(!recordedTitles(model).contains(QStringLiteral("copied during the welcome")));

        // A second completion (the window reopened from Help) records nothing and starts nothing new.
        harness.backend->events.clear();
        const std::optional<Job<void>> lifetime = model.lifetimeTask();
        model.clipboardPanel()->hide(false);
        model.completeWelcome();
        QVERIFY(!harness.recorded(QStringLiteral("onboarding_completed")));
        QVERIFY(model.clipboardPanel()->isWindowVisible());
        QVERIFY(model.lifetimeTask() && lifetime && !model.lifetimeTask()->isFinished());
        stop(model);
        test::stopProcess(before);
        test::stopProcess(after);
    }

    void toggleShortcutShowsAndHidesThePanel()
    {
        AppModelHarness harness;
        AppModel &model = *harness.model;
        model.launch(true, false);
        QVERIFY(!model.clipboardPanel()->isWindowVisible());
        press(harness, GlobalShortcutNames::toggleClipboard(), 1000);
        QTRY_VERIFY(model.clipboardPanel()->isWindowVisible());
        // The panel is activated with the key press's X time.
        QCOMPARE(harness.panelWindows->activations.size(), 1);
        QCOMPARE(harness.panelWindows->activations.last().userTime, std::optional<std::uint32_t>(1000));
        press(harness, GlobalShortcutNames::toggleClipboard(), 2000);
        QTRY_VERIFY(!model.clipboardPanel()->isWindowVisible());
        QCOMPARE(harness.panelWindows->restoreFocusCalls, 1);
        // A show without a key press (the tray, a second launch) uses the server time.
        model.toggleClipboard();
        QCOMPARE(harness.panelWindows->activations.last().userTime, std::nullopt);
        // The stop lets both shortcuts go.
        stop(model);
        QTRY_VERIFY(harness.grabber->grabs.isEmpty());
    }

    void sessionEndCancelsTyping_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("session locked") << "lock";
        QTest::newRow("session switched away") << "inactive";
        QTest::newRow("computer going to sleep") << "sleep";
        QTest::newRow("freedesktop screen saver") << "freedesktop";
        QTest::newRow("GNOME screen saver") << "gnome";
    }

    void sessionEndCancelsTyping()
    {
        QFETCH(QString, event);
        test::FakeLogind logind;
        QVERIFY(logind.start());
        test::FakeScreenSaver freedesktop(test::FakeScreenSaver::Kind::freedesktop);
        test::FakeScreenSaver gnome(test::FakeScreenSaver::Kind::gnome);
        QVERIFY(freedesktop.start());
        QVERIFY(gnome.start());

        AppModelHarness harness;
        AppModel &model = *harness.model;
        model.launch(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(model.workspaceEvents() && model.workspaceEvents()->isReady(), lifecycleTimeout);
        harness.startTyping(QStringLiteral("typed into another application"));
        QVERIFY(model.synthesizedTyping().isTyping());

        if (event == QLatin1String("lock"))
            logind.lock();
        else if (event == QLatin1String("inactive"))
            logind.setActive(false);
        else if (event == QLatin1String("sleep"))
            logind.prepareForSleep(true);
        else if (event == QLatin1String("freedesktop"))
            freedesktop.setActive(true);
        else
            gnome.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(!model.synthesizedTyping().isTyping(), lifecycleTimeout);
        stop(model);
    }

    // A copy that the store refuses because the database may not grow (SQLITE_FULL, as on a full
    // disk) is told in the panel's status line until a copy is recorded again.
    void aFullDiskIsToldUntilACopyIsRecorded()
    {
        AppModelHarness harness(true, ClipboardStorage::disk);
        AppModel &model = *harness.model;
        model.launch(false, false);
        QTRY_VERIFY_WITH_TIMEOUT(model.history()->isRecording(), lifecycleTimeout);
        model.showClipboardOrWelcome();
        QTRY_VERIFY_WITH_TIMEOUT(model.clipboardPanel()->isWindowVisible(), lifecycleTimeout);
        QLabel *status = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((status = model.clipboardPanel()->window()->findChild<QLabel *>(
                                      QStringLiteral("recordingStatus"))) != nullptr,
                                 lifecycleTimeout);
        QVERIFY(!model.clipboardModel()->isDiskFull());
        QVERIFY(status->isHidden());

        const std::shared_ptr<ClipboardHistory> history = model.history();
        const auto limitPages = [history](const QString &pages) {
            test::offGuiThread([&] {
                history->store()->database().withConnection([&](SqlConnection &connection) {
                    connection.execute(QStringLiteral("PRAGMA max_page_count = ") + pages);
                });
            });
        };
        // No page more than the database has now. The free room of its pages takes a few entries
        // of nearly a page each; then one fails.
        limitPages(QStringLiteral("1"));
        std::unique_ptr<QProcess> owner;
        for (int copy = 0; copy < 20 && !model.clipboardModel()->isDiskFull(); ++copy) {
            const qsizetype stored = recordedTitles(model).size();
            owner = copyElsewhere(model, QByteArray(3900, char('a' + copy)));
            QVERIFY(owner);
            QTRY_VERIFY_WITH_TIMEOUT(model.clipboardModel()->isDiskFull() || recordedTitles(model).size() > stored,
                                     lifecycleTimeout);
        }
        QVERIFY(model.clipboardModel()->isDiskFull());
        QVERIFY(!status->isHidden());
        QCOMPARE(status->text(), QStringLiteral("Lumetra can’t record copies: the disk is full."));
        QCOMPARE(status->textFormat(), Qt::PlainText);

        limitPages(QStringLiteral("1073741823"));
        owner = copyElsewhere(model, QByteArrayLiteral("room again"));
        QVERIFY(owner);
        QTRY_VERIFY_WITH_TIMEOUT(recordedTitles(model).contains(QStringLiteral("room again")), lifecycleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!model.clipboardModel()->isDiskFull(), lifecycleTimeout);
        QVERIFY(status->isHidden());
        stop(model);
    }

    void stopEndsEverything()
    {
        AppModelHarness harness;
        AppModel &model = *harness.model;
        model.launch(false, false);
        QTRY_VERIFY_WITH_TIMEOUT(model.history()->isRecording(), lifecycleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(model.snippetShortcuts()->isStarted(), lifecycleTimeout);
        harness.startTyping(QStringLiteral("under way"));
        QVERIFY(model.synthesizedTyping().isTyping());
        model.recordingPause()->pause(300);

        stop(model);
        QCOMPARE(model.lifecycle(), AppModel::Lifecycle::stopping);
        QVERIFY(!model.synthesizedTyping().isTyping());
        QVERIFY(!model.snippetShortcuts()->isStarted());
        QVERIFY(!model.clipboardPanel()->isWindowVisible());
        QVERIFY(!model.hasLifetimeTask());
        QVERIFY(!model.hasHistoryTask());
        QVERIFY(model.maintenance()->isStopped());
        QVERIFY(!model.history()->isRecording());
        // The pause model is stopped: a resume is ignored.
        model.recordingPause()->resume();
        QVERIFY(model.recordingPause()->state().isPaused());

        // A second stop returns at once; nothing starts again.
        QCoro::Task<> again = model.stop();
        QVERIFY(again.isReady());
        model.completeWelcome();
        model.startLifetimeTask(std::chrono::nanoseconds::zero());
        model.retryStorage();
        QVERIFY(!model.hasLifetimeTask());
        QVERIFY(!model.hasHistoryTask());
    }

    void storeHeldElsewhere()
    {
        // Another history holds the disk store's lease.
        AppModelHarness harness(true, ClipboardStorage::disk);
        std::shared_ptr<ClipboardHistory> holder =
            harness.makeHistory(std::make_shared<test::FakeClipboardProvider>(), ClipboardStorage::disk);
        test::offGuiThread([holder] { holder->prepare(std::chrono::nanoseconds::zero()); });
        AppModel &model = *harness.model;

        // A plain start reports the store unavailable at once and records nothing.
        model.launch(false, false);
        QTRY_COMPARE_WITH_TIMEOUT(model.clipboardModel()->storageLifecycle().kind, Storage::unavailable,
                                  lifecycleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!model.hasHistoryTask(), lifecycleTimeout);
        QVERIFY(model.hasLifetimeTask());
        QVERIFY(!model.history()->isRecording());

        // Retry while it is still held: unavailable again.
        model.retryStorage();
        QVERIFY(model.hasHistoryTask());
        QTRY_VERIFY_WITH_TIMEOUT(!model.hasHistoryTask(), lifecycleTimeout);
        QCOMPARE(model.clipboardModel()->storageLifecycle().kind, Storage::unavailable);

        // Once the other history let go, Retry recovers.
        test::offGuiThread([&holder] { holder.reset(); });
        model.clipboardModel()->retryStorage();
        QTRY_COMPARE_WITH_TIMEOUT(model.clipboardModel()->storageLifecycle().kind, Storage::ready, lifecycleTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(model.history()->isRecording(), lifecycleTimeout);
        stop(model);
    }

    // Recording starts as soon as the store is open: a copy made while the first lists still load
    // (the fill of the history's mirror held at its first row) is stored at once, and the history's
    // list shows it first once the storage is ready.
    void aCopyMadeWhileTheListsLoadIsStoredAndShown()
    {
        AppModelHarness harness(true, ClipboardStorage::disk);
        {
            // An entry from before, so that the fill has a row to stop at.
            std::shared_ptr<ClipboardHistory> earlier =
                harness.makeHistory(std::make_shared<test::FakeClipboardProvider>(), ClipboardStorage::disk);
            test::offGuiThread([&earlier] {
                earlier->prepare(std::chrono::nanoseconds::zero());
                earlier->store()->history().saveHistoryEntry(
                    test::newEntry({ClipboardItem::fromText(QStringLiteral("from before"))}, false));
                earlier.reset();
            });
        }
        AppModel &model = *harness.model;
        const std::shared_ptr<ClipboardStore> store = model.history()->store();
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        bool isReleased = false;
        const auto releaseOnce = [&] {
            if (!std::exchange(isReleased, true))
                release.set_value();
        };
        const auto releaseAtEnd = qScopeGuard(releaseOnce);
        store->database().setReadProbe([released] { released.wait(); });

        model.launch(false, false);
        QTRY_VERIFY_WITH_TIMEOUT(model.history()->isRecording(), lifecycleTimeout);
        const std::int64_t before = store->publisher().revision().history;
        std::unique_ptr<QProcess> owner = copyElsewhere(model, QByteArrayLiteral("copied while the lists load"));
        QVERIFY(owner);
        QTRY_VERIFY_WITH_TIMEOUT(store->publisher().revision().history > before, lifecycleTimeout);
        QCOMPARE(model.clipboardModel()->storageLifecycle().kind, Storage::preparing);

        releaseOnce();
        QTRY_COMPARE_WITH_TIMEOUT(model.clipboardModel()->storageLifecycle().kind, Storage::ready, lifecycleTimeout);
        // The copy first, then the entry from before.
        const auto firstOf = [&model]() -> std::pair<qsizetype, QString> {
            const ClipboardListRows &rows = model.clipboardModel()->historySearch()->items();
            return {rows.size(), rows.isEmpty() ? QString() : rows.first().record().title};
        };
        QTRY_COMPARE_WITH_TIMEOUT(firstOf(),
                                  (std::pair<qsizetype, QString>(2, QStringLiteral("copied while the lists load"))),
                                  lifecycleTimeout);
        stop(model);
    }

    void stopWhileWaitingForTheStore()
    {
        AppModelHarness harness(true, ClipboardStorage::disk);
        std::shared_ptr<ClipboardHistory> holder =
            harness.makeHistory(std::make_shared<test::FakeClipboardProvider>(), ClipboardStorage::disk);
        test::offGuiThread([holder] { holder->prepare(std::chrono::nanoseconds::zero()); });
        AppModel &model = *harness.model;

        // After a relaunch the store gets five seconds; the stop comes while the history task waits.
        model.launch(true, true);
        QVERIFY(model.hasHistoryTask());
        QCOMPARE(model.clipboardModel()->storageLifecycle().kind, Storage::preparing);
        stop(model);
        QVERIFY(!model.hasHistoryTask());
        QVERIFY(!model.history()->isRecording());
        QCOMPARE(model.clipboardModel()->storageLifecycle().kind, Storage::preparing);
        test::offGuiThread([&holder] { holder.reset(); });
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "tst_applifecycle.moc"
