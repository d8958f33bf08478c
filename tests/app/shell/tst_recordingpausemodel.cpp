// The recording pause: its state table (pause with and without a duration, resume by hand and by
// the timer, stop), driven by a test clock whose timers fire when it is moved; a timer whose pause
// was replaced never ends the newer one, even when its time came before the event loop ran; a
// released model leaves no timer; and one pause ended by a real continuous-clock timer.
#include "app/shell/RecordingPauseModel.h"
#include "platform/support/OneShotTimer.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace lumetra;
using test::TestClock;

namespace {

// A model on a test clock that writes down its `pauseApplied` signals ("true false …").
struct PauseModelFixture {
    // Shared with the model, so a test can still move the clock and count its timers after the
    // model is gone. It has to come before `start` and `model`, because members are initialised in
    // declaration order and both use it.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Taken before any step moves the clock, so the "+N" of describe() has a fixed origin: a pause
    // of 120 begun after advancing 60 reads as "+180".
    const QDateTime start = clock->currentDateTime();
    QStringList callbacks;
    // Declared after `callbacks`, so it is destroyed first and cannot signal into a list that no
    // longer exists. A pointer lets a test release the model early.
    std::unique_ptr<RecordingPauseModel> model = std::make_unique<RecordingPauseModel>(clock);

    PauseModelFixture()
    {
        // The lambda holds `this`, so the fixture must stay where it was built as long as the
        // model lives.
        QObject::connect(model.get(), &RecordingPauseModel::pauseApplied, [this](bool paused) {
            callbacks.append(paused ? QStringLiteral("true") : QStringLiteral("false"));
        });
    }

    // "pause 300", "pause", "resume", "stop" or "advance 300" (seconds on the clock, then the
    // timers' firings are delivered).
    void apply(const QString &step)
    {
        const QStringList words = step.split(QLatin1Char(' '));
        // The timed form is tested first; the plain branch below compares only the first word and
        // would turn "pause 300" into a pause without an end.
        if (words[0] == QLatin1String("pause") && words.size() == 2) {
            model->pause(words[1].toDouble());
        } else if (words[0] == QLatin1String("pause")) {
            model->pause();
        } else if (words[0] == QLatin1String("resume")) {
            model->resume();
        } else if (words[0] == QLatin1String("stop")) {
            model->stop();
        } else if (words[0] == QLatin1String("advance")) {
            clock->advance(std::chrono::seconds(words[1].toInt()));
            // No event loop runs between the steps of a test, so firings that the clock has posted
            // are delivered here, before the caller checks the state.
            QCoreApplication::sendPostedEvents();
        } else {
            // QFAIL records the failure and returns from apply() only; the calling test carries on
            // with its next statement.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    // "running", "paused", or "paused until +N" (seconds after the clock's start).
    QString describe(const RecordingPauseState &state) const
    {
        if (!state.isPaused())
            return QStringLiteral("running");
        if (!state.until)
            return QStringLiteral("paused");
        return QStringLiteral("paused until +%1").arg(start.secsTo(*state.until));
    }
    QString timerStarts() const
    {
        QStringList spans;
        // Lists the span of each timer started, including those cancelled since, so "300 600" can
        // go with a single armed timer.
        for (const Clock::duration span : clock->timerStarts())
            spans.append(QString::number(std::chrono::duration_cast<std::chrono::seconds>(span).count()));
        return spans.join(QLatin1Char(' '));
    }
};

} // namespace

// The table covers single events after a short preparation. The replaced timer has its own test
// because "advance" delivers firings at once, while that case needs one still waiting when the
// next pause begins.
class TestRecordingPauseModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateTable_data();
    void stateTable();
    void replacedTimerNeverEndsTheNewerPause_data();
    void replacedTimerNeverEndsTheNewerPause();
    void releasedModelLeavesNoTimer();
    void realTimerEndsThePause();
};

// `notifications` counts only what `event` causes, whereas `callbacks` and `timerStarts` also
// include the `before` steps. Rows that prepare with "pause 300" therefore start their lists with
// "true" and "300".
void TestRecordingPauseModel::stateTable_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("callbacks");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<int>("armedTimers");
    QTest::addColumn<QString>("timerStarts");

    const QStringList none;
    const QStringList timed{QStringLiteral("pause 300")};
    const QString pausedTimed = QStringLiteral("paused until +300");
    QTest::newRow("running, pause for 5 minutes") << none << "pause 300" << pausedTimed << "true" << 1 << 1 << "300";
    QTest::newRow("running, pause until restart") << none << "pause"
                                                  << "paused"
                                                  << "true" << 1 << 0 << "";
    // The clock has not moved, so the new end is 0 + 600. Two timers were started but one is
    // armed: replacing a pause cancels its timer.
    QTest::newRow("paused, pause for 10 minutes") << timed << "pause 600"
                                                  << "paused until +600"
                                                  << "true true" << 1 << 1 << "300 600";
    QTest::newRow("paused, pause until restart") << timed << "pause"
                                                 << "paused"
                                                 << "true true" << 1 << 0 << "300";
    // The state stays equal, so there is no change notification, yet pauseApplied is emitted
    // again.
    QTest::newRow("paused until restart, pause again") << QStringList{QStringLiteral("pause")} << "pause"
                                                       << "paused"
                                                       << "true true" << 0 << 0 << "";
    QTest::newRow("paused, resume") << timed << "resume"
                                    << "running"
                                    << "true false" << 1 << 0 << "300";
    QTest::newRow("paused until restart, resume") << QStringList{QStringLiteral("pause")} << "resume"
                                                  << "running"
                                                  << "true false" << 1 << 0 << "";
    // One second short of the end: 299 of 300, so the timer is still armed.
    QTest::newRow("paused, the time has not come")
        << timed << "advance 299" << pausedTimed << "true" << 0 << 1 << "300";
    QTest::newRow("paused, the timer ends it") << timed << "advance 300"
                                               << "running"
                                               << "true false" << 1 << 0 << "300";
    // The clock jumps from 0 to 3600, far beyond the end at 300, and the pause still ends exactly
    // once.
    QTest::newRow("paused, an hour asleep counts") << timed << "advance 3600"
                                                   << "running"
                                                   << "true false" << 1 << 0 << "300";
    QTest::newRow("running, resume") << none << "resume"
                                     << "running"
                                     << "" << 0 << 0 << "";
    // Stopping disarms the timer but leaves the state paused and emits no "false".
    QTest::newRow("paused, stop") << timed << "stop" << pausedTimed << "true" << 0 << 0 << "300";
    QTest::newRow("stopped, the timer no longer fires")
        << QStringList{QStringLiteral("pause 300"), QStringLiteral("stop")} << "advance 300" << pausedTimed << "true"
        << 0 << 0 << "300";
    QTest::newRow("stopped, pause is ignored") << QStringList{QStringLiteral("stop")} << "pause 60"
                                               << "running"
                                               << "" << 0 << 0 << "";
    QTest::newRow("stopped, resume is ignored")
        << QStringList{QStringLiteral("pause"), QStringLiteral("stop")} << "resume"
        << "paused"
        << "true" << 0 << 0 << "";
}

void TestRecordingPauseModel::stateTable()
{
    QFETCH(QStringList, before);
    QFETCH(QString, event);
    QFETCH(QString, state);
    QFETCH(QString, callbacks);
    QFETCH(int, notifications);
    QFETCH(int, armedTimers);
    QFETCH(QString, timerStarts);

    PauseModelFixture fixture;
    QCOMPARE(fixture.describe(fixture.model->state()), QStringLiteral("running"));
    for (const QString &step : before)
        fixture.apply(step);
    // Attached after the preparation, so that its signals are not counted.
    QSignalSpy changes(fixture.model.get(), &RecordingPauseModel::stateChanged);
    fixture.apply(event);

    QCOMPARE(fixture.describe(fixture.model->state()), state);
    QCOMPARE(fixture.model->property("state").value<RecordingPauseState>(), fixture.model->state());
    QCOMPARE(fixture.callbacks.join(QLatin1Char(' ')), callbacks);
    QCOMPARE(changes.count(), notifications);
    // last() must not be called on an empty list, which is what rows expecting no notification
    // have.
    if (notifications > 0)
        QCOMPARE(changes.last().at(0).value<RecordingPauseState>(), fixture.model->state());
    QCOMPARE(fixture.clock->armedTimers(), armedTimers);
    QCOMPARE(fixture.timerStarts(), timerStarts);
}

// The newer pause begins with the clock at 60, so 120 seconds more end at 60 + 120 = 180.
void TestRecordingPauseModel::replacedTimerNeverEndsTheNewerPause_data()
{
    QTest::addColumn<QString>("newer");
    QTest::addColumn<QString>("state");
    QTest::newRow("by a longer pause") << "pause 120"
                                       << "paused until +180";
    QTest::newRow("by a pause until restart") << "pause"
                                              << "paused";
}

void TestRecordingPauseModel::replacedTimerNeverEndsTheNewerPause()
{
    QFETCH(QString, newer);
    QFETCH(QString, state);
    PauseModelFixture fixture;
    fixture.model->pause(60);
    // The first timer's time comes, and its firing waits for the event loop while the newer pause
    // replaces it.
    fixture.clock->advance(std::chrono::seconds(60));
    fixture.apply(newer);
    // Delivers the outdated firing now; had it any effect, the state below would read "running".
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.describe(fixture.model->state()), state);

    // Brings the clock to 60 + 119 = 179, the last second before the newer timer is due.
    fixture.apply(QStringLiteral("advance 119"));
    QCOMPARE(fixture.describe(fixture.model->state()), state);
    QCOMPARE(fixture.callbacks, (QStringList{QStringLiteral("true"), QStringLiteral("true")}));

    // Only the newer timer, if any, ends the pause: two minutes after it began.
    fixture.apply(QStringLiteral("advance 1"));
    const bool timed = newer != QLatin1String("pause");
    QCOMPARE(fixture.describe(fixture.model->state()), timed ? QStringLiteral("running") : state);
}

void TestRecordingPauseModel::releasedModelLeavesNoTimer()
{
    PauseModelFixture fixture;
    fixture.model->pause(60);
    // Shows that a timer was armed, without which the zero after the release would prove nothing.
    QCOMPARE(fixture.clock->armedTimers(), 1);
    fixture.model.reset();
    QCOMPARE(fixture.clock->armedTimers(), 0);
    // Works without a model, since this step touches only the clock.
    fixture.apply(QStringLiteral("advance 60"));
    // Neither the release nor the time running out reports an end of the pause.
    QCOMPARE(fixture.callbacks, QStringList{QStringLiteral("true")});
}

void TestRecordingPauseModel::realTimerEndsThePause()
{
    QStringList callbacks;
    RecordingPauseModel model;
    QObject::connect(&model, &RecordingPauseModel::pauseApplied,
                     [&](bool paused) { callbacks.append(paused ? QStringLiteral("true") : QStringLiteral("false")); });
    // Seconds, so 20 milliseconds.
    model.pause(0.02);
    QVERIFY(model.state().isPaused());
    QVERIFY(model.state().until.has_value());
    // Runs the event loop while it waits and returns as soon as the pause ends; the minute is only
    // an upper bound for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(!model.state().isPaused(), 60000);
    QCOMPARE(callbacks, (QStringList{QStringLiteral("true"), QStringLiteral("false")}));
}

// Needs no display, but still creates the QCoreApplication on which posted events and timers
// depend.
QTEST_GUILESS_MAIN(TestRecordingPauseModel)
#include "tst_recordingpausemodel.moc"
