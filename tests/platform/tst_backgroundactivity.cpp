// One-shot timers on the continuous clock and the background-activity scheduler over them. The
// system clock's timerfd timer fires once, and a firing withdrawn by stop or by arming anew never
// comes, even when its time had passed before the event loop ran. The scheduler, on a test clock,
// performs its block once at the end of its window, again one interval after a deferral, never
// after a withdrawal, and ignores reports of withdrawn performances.
#include "platform/support/BackgroundActivityScheduler.h"
#include "platform/support/Clock.h"
#include "platform/support/OneShotTimer.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <limits>
#include <memory>

using namespace lumetra;
using namespace std::chrono_literals;
using Result = BackgroundActivityScheduler::Result;
using test::TestClock;

namespace {

// Delivers what the test clock posted to its timers (it posts while advancing), and whatever
// those deliveries posted in turn.
void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// What a scheduled block saw: how often it was performed, and the completion handler of the last
// performance (kept to report later).
struct Performances {
    int count = 0;
    BackgroundActivityScheduler::CompletionHandler last;
};

BackgroundActivityScheduler::Block recordingBlock(const std::shared_ptr<Performances> &performances)
{
    return [performances](BackgroundActivityScheduler::CompletionHandler done) {
        ++performances->count;
        performances->last = std::move(done);
    };
}

} // namespace

class BackgroundActivityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void systemTimerFiresOnce();
    void withdrawnSystemTimerNeverFires_data();
    void withdrawnSystemTimerNeverFires();
    void timerSpansFromSeconds_data();
    void timerSpansFromSeconds();
    void schedulerPerformsAtTheEndOfItsWindow();
    void schedulerAfterAReport_data();
    void schedulerAfterAReport();
    void withdrawnActivityIsNotPerformed_data();
    void withdrawnActivityIsNotPerformed();
    void reportsOfWithdrawnPerformancesAreIgnored();
};

void BackgroundActivityTest::systemTimerFiresOnce()
{
    const std::unique_ptr<OneShotTimer> timer = Clock::system()->makeOneShotTimer();
    QSignalSpy fired(timer.get(), &OneShotTimer::timeout);
    QVERIFY(!timer->isActive());
    timer->start(20ms);
    QVERIFY(timer->isActive());
    QVERIFY(fired.wait(60000));
    QVERIFY(!timer->isActive());

    // A later timer's firing shows that the first one had its chance to fire again.
    const std::unique_ptr<OneShotTimer> later = Clock::system()->makeOneShotTimer();
    QSignalSpy laterFired(later.get(), &OneShotTimer::timeout);
    later->start(1ms);
    QVERIFY(laterFired.wait(60000));
    QCOMPARE(fired.count(), 1);
}

void BackgroundActivityTest::withdrawnSystemTimerNeverFires_data()
{
    QTest::addColumn<bool>("armedAnew");
    QTest::newRow("stopped") << false;
    QTest::newRow("armed anew for later") << true;
}

void BackgroundActivityTest::withdrawnSystemTimerNeverFires()
{
    QFETCH(bool, armedAnew);
    const std::unique_ptr<OneShotTimer> timer = Clock::system()->makeOneShotTimer();
    QSignalSpy fired(timer.get(), &OneShotTimer::timeout);
    // Due at once: the kernel has expired it before the event loop runs again.
    timer->start(0ns);
    if (armedAnew)
        timer->start(1h);
    else
        timer->stop();

    const std::unique_ptr<OneShotTimer> witness = Clock::system()->makeOneShotTimer();
    QSignalSpy witnessFired(witness.get(), &OneShotTimer::timeout);
    witness->start(1ms);
    QVERIFY(witnessFired.wait(60000));
    QCoreApplication::processEvents();
    QCOMPARE(fired.count(), 0);
    QCOMPARE(timer->isActive(), armedAnew);
}

void BackgroundActivityTest::timerSpansFromSeconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::newRow("interval") << 7800.0 << qint64(7'800'000'000'000);
    QTest::newRow("fraction") << 0.001 << qint64(1'000'000);
    QTest::newRow("zero") << 0.0 << qint64(0);
    QTest::newRow("negative") << -5.0 << qint64(0);
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
    QTest::newRow("infinite: a hundred years")
        << std::numeric_limits<double>::infinity() << qint64(3'153'600'000) * 1'000'000'000;
}

void BackgroundActivityTest::timerSpansFromSeconds()
{
    QFETCH(double, seconds);
    QFETCH(qint64, nanoseconds);
    QCOMPARE(qint64(timerSpanFromSeconds(seconds).count()), nanoseconds);
}

void BackgroundActivityTest::schedulerPerformsAtTheEndOfItsWindow()
{
    const auto clock = std::make_shared<TestClock>();
    BackgroundActivityScheduler activity(QStringLiteral("com.lumetra.mac.test"), clock);
    QCOMPARE(activity.identifier(), QStringLiteral("com.lumetra.mac.test"));
    QVERIFY(!activity.shouldDefer());
    activity.setTolerance(40);
    activity.setInterval(100);
    const auto performances = std::make_shared<Performances>();
    activity.scheduleWithBlock(recordingBlock(performances));
    QCOMPARE(clock->timerStarts(), QList<Clock::duration>{100s});

    // The window opens after 60 s; the work comes at its end.
    clock->advance(100s - 1ns);
    deliverPosted();
    QCOMPARE(performances->count, 0);
    clock->advance(1ns);
    QTRY_COMPARE(performances->count, 1);
    QCOMPARE(clock->armedTimers(), 0);
}

void BackgroundActivityTest::schedulerAfterAReport_data()
{
    QTest::addColumn<bool>("deferred");
    QTest::addColumn<int>("performancesAfterAnotherInterval");
    QTest::newRow("finished: once only") << false << 1;
    QTest::newRow("deferred: again one interval later") << true << 2;
}

void BackgroundActivityTest::schedulerAfterAReport()
{
    QFETCH(bool, deferred);
    QFETCH(int, performancesAfterAnotherInterval);
    const auto clock = std::make_shared<TestClock>();
    BackgroundActivityScheduler activity(QStringLiteral("com.lumetra.mac.test"), clock);
    activity.setInterval(100);
    const auto performances = std::make_shared<Performances>();
    activity.scheduleWithBlock(recordingBlock(performances));
    clock->advance(100s);
    QTRY_COMPARE(performances->count, 1);

    performances->last(deferred ? Result::deferred : Result::finished);
    clock->advance(100s - 1ns);
    deliverPosted();
    QCOMPARE(performances->count, 1);
    clock->advance(1ns);
    deliverPosted();
    QTRY_COMPARE(performances->count, performancesAfterAnotherInterval);
    QCOMPARE(clock->timerStarts().size(), performancesAfterAnotherInterval);
}

void BackgroundActivityTest::withdrawnActivityIsNotPerformed_data()
{
    QTest::addColumn<bool>("scheduledAnew");
    QTest::newRow("invalidated") << false;
    QTest::newRow("scheduled anew with a longer interval") << true;
}

void BackgroundActivityTest::withdrawnActivityIsNotPerformed()
{
    QFETCH(bool, scheduledAnew);
    const auto clock = std::make_shared<TestClock>();
    BackgroundActivityScheduler activity(QStringLiteral("com.lumetra.mac.test"), clock);
    activity.setInterval(100);
    const auto first = std::make_shared<Performances>();
    activity.scheduleWithBlock(recordingBlock(first));
    // Its time comes, but the firing still waits for the event loop when the activity is withdrawn.
    clock->advance(100s);
    const auto second = std::make_shared<Performances>();
    if (scheduledAnew) {
        activity.setInterval(300);
        activity.scheduleWithBlock(recordingBlock(second));
    } else {
        activity.invalidate();
    }
    deliverPosted();
    QCOMPARE(first->count, 0);
    QCOMPARE(clock->armedTimers(), scheduledAnew ? 1 : 0);

    clock->advance(300s);
    deliverPosted();
    QTRY_COMPARE(second->count, scheduledAnew ? 1 : 0);
    QCOMPARE(first->count, 0);
}

void BackgroundActivityTest::reportsOfWithdrawnPerformancesAreIgnored()
{
    const auto clock = std::make_shared<TestClock>();
    auto activity = std::make_unique<BackgroundActivityScheduler>(QStringLiteral("com.lumetra.mac.test"), clock);
    activity->setInterval(100);
    const auto performances = std::make_shared<Performances>();
    activity->scheduleWithBlock(recordingBlock(performances));
    clock->advance(100s);
    QTRY_COMPARE(performances->count, 1);

    // Withdrawn while its block ran: a deferral no longer brings it back.
    activity->invalidate();
    performances->last(Result::deferred);
    QCOMPARE(clock->armedTimers(), 0);

    // Reported after the scheduler went: nothing happens.
    activity->scheduleWithBlock(recordingBlock(performances));
    clock->advance(100s);
    QTRY_COMPARE(performances->count, 2);
    activity.reset();
    performances->last(Result::deferred);
    QCOMPARE(clock->armedTimers(), 0);
}

QTEST_GUILESS_MAIN(BackgroundActivityTest)
#include "tst_backgroundactivity.moc"
