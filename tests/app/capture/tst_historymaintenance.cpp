// Pruning expired history in the background, over a real encrypted store in a throwaway folder and
// a scheduler on a test clock: the delays handed to the scheduler, what a performed activity
// deletes (strictly older than the cut-off, never snippets, never an entry copied again), that a
// deferral deletes nothing, and that a stop or a cancellation while the delay is read schedules
// nothing.
#include "app/capture/HistoryMaintenance.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/OneShotTimer.h"
#include "support/FakeBackgroundActivityScheduler.h"
#include "support/FakeClipboardProvider.h"
#include "support/OffGuiThread.h"
#include "support/StandardMetatypes.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

using namespace lumetra;
using namespace std::chrono_literals;
using test::FakeBackgroundActivityScheduler;
using test::offGuiThread;
using test::TestClock;
using Result = BackgroundActivityScheduler::Result;
using Scheduling = FakeBackgroundActivityScheduler::Scheduling;

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;

// Holds the pool's one thread until opened, so that a call queued behind it waits; opens itself
// when the test ends, so that the pool can finish.
class PoolGate {
public:
    // QCoro tasks start at once, so the blocking call is already handed to the pool when the
    // constructor returns. Whatever is queued next on a pool of one thread therefore waits until
    // open().
    explicit PoolGate(WorkerPool &pool) : m_task(occupy(pool, m_open.get_future().share())) {}
    // A gate declared after a Fixture is destroyed before it, so the thread is released before the
    // Fixture waits for its pool. Without this, a check that fails while the gate is shut would
    // leave that wait hanging.
    ~PoolGate() { open(); }
    void open()
    {
        // Setting a promise twice throws. The flag lets a test open the gate itself and the
        // destructor call open() again.
        if (!m_opened) {
            m_opened = true;
            m_open.set_value();
        }
    }

private:
    static QCoro::Task<> occupy(WorkerPool &pool, std::shared_future<void> opened)
    {
        // A named work object: GCC 12 destroys a lambda temporary of a co_await expression twice.
        const auto wait = [opened] { opened.wait(); };
        co_await runBlocking(pool, CancellationToken(), wait);
    }

    // Must stay declared before m_task: members are built in declaration order, and the
    // initialiser of m_task takes its future from this promise.
    std::promise<void> m_open;
    bool m_opened = false;
    QCoro::Task<> m_task;
};

// A history over an encrypted store on disk, its settings and maintenance, on one test clock.
struct Fixture {
    // With a configuration passed in, the new history shares the other fixture's database
    // location, key provider and temporary files, but has its own folder, settings and clock. The
    // fixture that lent the configuration must outlive this one, since its folder holds the
    // database.
    explicit Fixture(std::optional<ClipboardDatabaseConfiguration> shared = std::nullopt)
    {
        if (shared) {
            configuration = *shared;
        } else {
            configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/data/clipboard.db"));
            configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
            configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files"));
        }
        ClipboardHistory::Options options;
        options.configuration = configuration;
        options.settings = settings;
        options.clock = clock;
        history = ClipboardHistory::create(provider, ClipboardStorage::disk, options);
        auto scheduler =
            std::make_unique<FakeBackgroundActivityScheduler>(HistoryMaintenance::activityIdentifier(), clock);
        // Fetched before the scheduler is moved into the maintenance. The shared log is then the
        // test's only handle on it: it lists schedulings, reports and invalidations, and its
        // shouldDefer flag steers the next performance.
        log = scheduler->log();
        maintenance = std::make_unique<HistoryMaintenance>(history, std::move(scheduler), pool, lifetime.token());
    }
    // The order matters. The maintenance goes first, then the lifetime token is cancelled, then
    // the pool runs dry, so no worker is still busy when the history goes. Events posted to this
    // thread are delivered last, while the members they may refer to still exist.
    ~Fixture()
    {
        maintenance.reset();
        lifetime.cancel();
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    void prepare()
    {
        offGuiThread([&] { history->prepare(0s); });
    }
    // An empty value removes the key instead of storing an empty string, so that a data row can
    // stand for a setting that was never made.
    void setPeriod(const QString &raw)
    {
        if (raw.isEmpty())
            settings->remove(ClipboardPreferences::Key::historyPeriod);
        else
            settings->setString(ClipboardPreferences::Key::historyPeriod, raw);
    }
    // A history entry last captured at `date`.
    ClipboardEntry addEntry(const QString &text, const QDateTime &date)
    {
        // The title repeats the text, since historyTitles() is how the tests tell which entries
        // survived. Both dates are set alike, so the entry looks captured once and not used since.
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = text;
        record.date = date;
        record.capturedAt = date;
        record.previewKind = ClipboardPreviewKind::plainText;
        return offGuiThread([&] {
            return history->store()->history().saveHistoryEntry({record, {ClipboardItem::fromText(text)}});
        });
    }
    // Ages count back from the test clock, which moves only when a test moves it, so an age stays
    // exact to the second however slowly the test runs.
    ClipboardEntry addEntry(const QString &text, qint64 ageSeconds)
    {
        return addEntry(text, clock->currentDateTime().addSecs(-ageSeconds));
    }
    // A snippet saved `ageSeconds` ago.
    void addSnippet(const QString &name, qint64 ageSeconds)
    {
        // saveSnippet() is given no date here, so the clock is turned back for the save and
        // restored afterwards.
        const QDateTime now = clock->currentDateTime();
        clock->setCurrentDateTime(now.addSecs(-ageSeconds));
        offGuiThread([&] {
            history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name)}, std::nullopt, false,
                                 SnippetShortcutUpdate::unchanged());
        });
        clock->setCurrentDateTime(now);
    }
    // Sorted, so expected lists must be in alphabetical order, whatever order the store returns.
    QStringList historyTitles()
    {
        QStringList titles;
        for (const ClipboardRecord &record : offGuiThread([&] { return history->store()->history().historyRecords(); }))
            titles.append(record.title);
        titles.sort();
        return titles;
    }
    QStringList snippetNames()
    {
        QStringList names;
        for (const SnippetRecord &snippet : offGuiThread([&] { return history->snippetRecords(QString()); }))
            names.append(snippet.title());
        return names;
    }
    // Keeps an event loop running on this thread until the coroutine has finished, so the
    // scheduling is complete when this returns.
    void run(const CancellationToken &token = {}) { QCoro::waitFor(maintenance->run(token)); }
    // Moves the clock to the end of the last scheduled window.
    void advanceToTheWindowsEnd() { clock->advance(timerSpanFromSeconds(log->schedulings.last().interval)); }

    // Declared first because the initialiser of settings needs its path. It is also destroyed
    // last, so the folder is removed only after the history over it is gone.
    QTemporaryDir folder;
    ClipboardDatabaseConfiguration configuration;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<UserDefaults> settings =
        std::make_shared<UserDefaults>(folder.path() + QStringLiteral("/settings.json"));
    std::shared_ptr<test::FakeClipboardProvider> provider = std::make_shared<test::FakeClipboardProvider>();
    std::shared_ptr<ClipboardHistory> history;
    // One thread only: a single PoolGate then blocks the whole pool.
    WorkerPool pool{QStringLiteral("test-data"), 1};
    CancellationSource lifetime;
    std::shared_ptr<FakeBackgroundActivityScheduler::Log> log;
    std::unique_ptr<HistoryMaintenance> maintenance;
};

} // namespace

// Each test builds its own Fixture, so nothing carries over between tests or data rows and there
// is no init or cleanup slot.
class TestHistoryMaintenance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delaysHandedToTheScheduler_data();
    void delaysHandedToTheScheduler();
    void unreadableHistoryWaitsAnHour();
    void performedActivityPrunesAndSchedulesAgain();
    void unlimitedRetentionQueuesNothing();
    void deferralDeletesNothing();
    void stopOrCancellationDuringTheWaitSchedulesNothing_data();
    void stopOrCancellationDuringTheWaitSchedulesNothing();
    void stopWithdrawsThePendingActivity();
};

// The expected delay is the time until the oldest entry expires, not below zero, plus an hour, and
// a day at most. One day with an entry 23 hours old leaves 3600 seconds, so 7200; one week with an
// entry a day old leaves six days, so the cap of 86400 applies. Unlimited retention and an empty
// history give the bare hour.
void TestHistoryMaintenance::delaysHandedToTheScheduler_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<std::optional<qint64>>("oldestAge");
    QTest::addColumn<double>("delay");
    // A row's values must have exactly the type of their column, so a plain number has to be
    // wrapped.
    const auto age = [](qint64 seconds) { return std::optional<qint64>(seconds); };
    QTest::newRow("unlimited") << QStringLiteral("unlimited") << age(3000 * kDay) << 3600.0;
    QTest::newRow("empty history") << QStringLiteral("oneDay") << std::optional<qint64>() << 3600.0;
    QTest::newRow("oldest already expired") << QStringLiteral("oneDay") << age(25 * kHour) << 3600.0;
    QTest::newRow("oldest expires now") << QStringLiteral("oneDay") << age(kDay) << 3600.0;
    QTest::newRow("one day, oldest 23 hours old") << QStringLiteral("oneDay") << age(23 * kHour) << 7200.0;
    QTest::newRow("one week, oldest a day old: a day at most") << QStringLiteral("oneWeek") << age(kDay) << 86400.0;
    // 20 hours are 72000 seconds; with the hour added that makes 75600, still under the cap.
    QTest::newRow("one month, expires in 20 hours")
        << QStringLiteral("oneMonth") << age(30 * kDay - 20 * kHour) << 75600.0;
    QTest::newRow("three months, expires in a second") << QStringLiteral("threeMonths") << age(90 * kDay - 1) << 3601.0;
    QTest::newRow("two years, expires in 2 hours")
        << QStringLiteral("twoYears") << age(730 * kDay - 2 * kHour) << 10800.0;
    // For this row and the next, an entry one hour short of 365 days gives 3600 + 3600, which
    // shows that both fall back to a year.
    QTest::newRow("unset means one year") << QString() << age(365 * kDay - kHour) << 7200.0;
    QTest::newRow("unknown means one year") << QStringLiteral("forever") << age(365 * kDay - kHour) << 7200.0;
}

void TestHistoryMaintenance::delaysHandedToTheScheduler()
{
    QFETCH(QString, period);
    QFETCH(std::optional<qint64>, oldestAge);
    QFETCH(double, delay);
    Fixture fixture;
    fixture.prepare();
    fixture.setPeriod(period);
    if (oldestAge) {
        fixture.addEntry(QStringLiteral("oldest"), *oldestAge);
        // Half as old, to show that the oldest entry decides. In the 23-hour row this one has 12.5
        // hours left and would give 48600 instead of 7200.
        fixture.addEntry(QStringLiteral("newer"), *oldestAge / 2);
    }

    fixture.run();
    QCOMPARE(fixture.maintenance->activity().identifier(), QStringLiteral("com.lumetra.mac.cleanup"));
    // The first value is the delay plus 600 seconds, the second the delay itself: 3600 gives 4200
    // and 3600. The inner parentheses keep the macro from splitting its arguments at the comma
    // between the braces.
    QCOMPARE(fixture.log->schedulings, QList<Scheduling>{(Scheduling{delay + 600, delay})});
    // A run withdraws the earlier activity before it schedules, and this is counted even on the
    // first run, when nothing was pending.
    QCOMPARE(fixture.log->invalidations, 1);
    // Scheduling never prunes.
    QCOMPARE(fixture.historyTitles().size(), oldestAge ? 2 : 0);
}

void TestHistoryMaintenance::unreadableHistoryWaitsAnHour()
{
    Fixture holder;
    holder.prepare();
    holder.setPeriod(QStringLiteral("oneDay"));
    // Had the second history been able to read this entry, its delay would be 7200. The 3600
    // expected below can therefore only be the fallback.
    holder.addEntry(QStringLiteral("oldest"), 23 * kHour);
    // A second history over the same database cannot open it while the first holds it.
    Fixture blocked(holder.configuration);
    // The settings are not shared, so the period is set here too. It must be a limited one,
    // because unlimited gives an hour even when the store is readable.
    blocked.setPeriod(QStringLiteral("oneDay"));
    // Registered before the run that logs it; the test fails if the message never comes. The
    // pattern leaves the reason after the colon open.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Could not read oldest clipboard date: ")));
    blocked.run();
    QCOMPARE(blocked.log->schedulings, QList<Scheduling>{(Scheduling{4200, 3600})});
}

void TestHistoryMaintenance::performedActivityPrunesAndSchedulesAgain()
{
    Fixture fixture;
    fixture.prepare();
    fixture.setPeriod(QStringLiteral("oneDay"));
    fixture.addEntry(QStringLiteral("expired"), 3 * kDay);
    fixture.addEntry(QStringLiteral("fresh"), kHour);
    fixture.addSnippet(QStringLiteral("old snippet"), 3000 * kDay);
    // Captured long ago, copied again now: its period starts anew.
    const ClipboardEntry copied = fixture.addEntry(QStringLiteral("copied again"), 10 * kDay);
    // Done before the run, so that this entry no longer counts as ten days old when the activity
    // prunes.
    offGuiThread([&] { fixture.history->prepareOutput(copied); });

    fixture.run();
    QCOMPARE(fixture.log->schedulings, QList<Scheduling>{(Scheduling{4200, 3600})});
    // Recorded while the activity waits: one stamped exactly at the cut-off the pruning will use,
    // one a second older.
    const QDateTime cutOff = fixture.clock->currentDateTime().addSecs(4200 - kDay);
    // The clock will move 4200 seconds, so an entry that is now 86400 - 4200 = 82200 seconds old
    // will be exactly one day old at the pruning and must stay. The next one will be 86401 seconds
    // old and must go.
    fixture.addEntry(QStringLiteral("at the cut-off"), cutOff);
    fixture.addEntry(QStringLiteral("a second older"), cutOff.addSecs(-1));
    // The two entries just added, plus "expired", "fresh" and "copied again"; the snippet is not
    // among the history records.
    QCOMPARE(fixture.historyTitles().size(), 5);

    fixture.advanceToTheWindowsEnd();
    // Retried while events are processed, because the activity does not complete within the
    // clock's advance.
    QTRY_COMPARE(fixture.log->reports, QList<Result>{Result::finished});
    QCOMPARE(fixture.historyTitles(),
             (QStringList{QStringLiteral("at the cut-off"), QStringLiteral("copied again"), QStringLiteral("fresh")}));
    QCOMPARE(fixture.snippetNames(), QStringList{QStringLiteral("old snippet")});

    // The next activity is fitted to the new oldest entry, which has just expired.
    QTRY_COMPARE(fixture.log->schedulings.size(), 2);
    // "at the cut-off" is now exactly 86400 seconds old, so no time remains and the delay is the
    // bare hour.
    QCOMPARE(fixture.log->schedulings.last(), (Scheduling{4200, 3600}));
    QCOMPARE(fixture.log->invalidations, 2);
    // The new activity replaced the old one; a second armed timer would mean that both are
    // pending.
    QCOMPARE(fixture.clock->armedTimers(), 1);
}

void TestHistoryMaintenance::unlimitedRetentionQueuesNothing()
{
    Fixture fixture;
    fixture.prepare();
    fixture.setPeriod(QStringLiteral("unlimited"));
    fixture.addEntry(QStringLiteral("ancient"), 3000 * kDay);
    // Read after the entry was saved, so that only the pruning could still raise it.
    const qint64 submitted = fixture.history->submittedChanges();
    offGuiThread([&] { fixture.history->pruneExpired(); });
    // The unchanged count shows that no deletion was even submitted. The titles alone could not
    // tell that from a deletion that matched nothing.
    QCOMPARE(fixture.history->submittedChanges(), submitted);
    QCOMPARE(fixture.historyTitles(), QStringList{QStringLiteral("ancient")});
}

void TestHistoryMaintenance::deferralDeletesNothing()
{
    Fixture fixture;
    fixture.prepare();
    fixture.setPeriod(QStringLiteral("oneWeek"));
    fixture.addEntry(QStringLiteral("expired"), 8 * kDay);
    fixture.run();
    fixture.log->shouldDefer = true;
    fixture.advanceToTheWindowsEnd();
    QTRY_COMPARE(fixture.log->reports, QList<Result>{Result::deferred});
    QCOMPARE(fixture.historyTitles(), QStringList{QStringLiteral("expired")});
    // A deferral does not schedule anew: the same scheduling stays in force and is performed
    // again, which is why the next advance can use its interval once more.
    QCOMPARE(fixture.log->schedulings.size(), 1);

    // Performed again one interval later, when the system no longer asks to defer.
    fixture.log->shouldDefer = false;
    fixture.advanceToTheWindowsEnd();
    QTRY_COMPARE(fixture.log->reports, (QList<Result>{Result::deferred, Result::finished}));
    QCOMPARE(fixture.historyTitles(), QStringList());
}

void TestHistoryMaintenance::stopOrCancellationDuringTheWaitSchedulesNothing_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stopped") << true;
    QTest::newRow("cancelled") << false;
}

void TestHistoryMaintenance::stopOrCancellationDuringTheWaitSchedulesNothing()
{
    QFETCH(bool, stop);
    Fixture fixture;
    fixture.prepare();
    fixture.setPeriod(QStringLiteral("oneDay"));
    fixture.addEntry(QStringLiteral("expired"), 2 * kDay);
    fixture.run();
    // The first run's activity is pending, so the second run has something to withdraw.
    QCOMPARE(fixture.clock->armedTimers(), 1);

    // The second run's read of the delay waits behind the gate.
    PoolGate gate(fixture.pool);
    CancellationSource caller;
    // The task runs on this thread up to its first real wait, so the checks below see the
    // withdrawal without any event being processed.
    QCoro::Task<> run = fixture.maintenance->run(caller.token());
    // The earlier activity is withdrawn before the wait.
    QCOMPARE(fixture.log->invalidations, 2);
    QCOMPARE(fixture.clock->armedTimers(), 0);
    if (stop)
        fixture.maintenance->stop();
    else
        caller.cancel();
    // Opened only after the stop or the cancellation; otherwise the read could finish first and
    // the run would schedule as usual.
    gate.open();
    QCoro::waitFor(run);

    QCOMPARE(fixture.log->schedulings.size(), 1);
    QCOMPARE(fixture.clock->armedTimers(), 0);
    // Two days are 172800 seconds, beyond the longest possible interval of 86400 + 600. Posted
    // events are then delivered, so that an activity that fired wrongly would be counted.
    fixture.clock->advance(std::chrono::seconds(2 * kDay));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.log->performances, 0);
    QCOMPARE(fixture.historyTitles(), QStringList{QStringLiteral("expired")});

    // Only a new run schedules again; a stopped maintenance never does.
    fixture.run();
    // The cancelled token belonged to one run only, so the next run adds a second scheduling.
    // After stop() the count stays at the one from the first run.
    QCOMPARE(fixture.log->schedulings.size(), stop ? 1 : 2);
}

void TestHistoryMaintenance::stopWithdrawsThePendingActivity()
{
    Fixture fixture;
    fixture.prepare();
    fixture.setPeriod(QStringLiteral("oneDay"));
    // Already expired, so an activity that still ran after the stop would delete it and show in
    // the titles.
    fixture.addEntry(QStringLiteral("expired"), 2 * kDay);
    fixture.run();
    fixture.maintenance->stop();
    QVERIFY(fixture.maintenance->isStopped());
    QCOMPARE(fixture.clock->armedTimers(), 0);
    // A day is well past the 4200-second interval of the withdrawn activity.
    fixture.clock->advance(std::chrono::seconds(kDay));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.log->performances, 0);
    QCOMPARE(fixture.historyTitles(), QStringList{QStringLiteral("expired")});
}

// Creates a QCoreApplication without a GUI, which is enough for the event loop that run() and the
// retried checks rely on.
QTEST_GUILESS_MAIN(TestHistoryMaintenance)
#include "tst_historymaintenance.moc"
