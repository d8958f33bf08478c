#pragma once
// A clock that tests move by hand. Both of its clocks stand still until `advance` moves them
// together (or `setCurrentDateTime` moves the wall clock alone). A sleeper wakes once the clock
// has been moved to its deadline, or on its stop request; `waitForSleepers` and `waitForSleeps`
// let a test move the clock only once the code under test is asleep. With
// `setAdvancesWhileSleeping(true)` a sleep instead moves the clock to its deadline at once and
// returns, so that code which waits in steps runs through them without waiting. Every sleep is
// logged. Its one-shot timers fire once `advance` has moved the clock to their deadline (through
// the event loop of their thread, as real timers do); every timer start is logged. Thread-safe.
#include "platform/support/Clock.h"

#include <QList>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra::test {

class TestClockTimer;

class TestClock final : public Clock {
public:
    // Starts at 2024-03-01 12:00:00 UTC and one second on the continuous clock.
    TestClock();

    QDateTime currentDateTime() const override;
    time_point now() const override;
    bool sleepUntil(time_point deadline, const std::stop_token &stop = {}) const override;
    std::unique_ptr<OneShotTimer> makeOneShotTimer() const override;

    // Moves both clocks forward, wakes every sleeper and fires every timer whose deadline has come.
    void advance(duration span);
    void setCurrentDateTime(const QDateTime &dateTime);
    void setAdvancesWhileSleeping(bool advances);

    // How many threads sleep on the clock now.
    int sleepers() const;
    // Waits (in real time, at most `timeout`, which only ends a hung test) until at least `count`
    // threads sleep on the clock.
    bool waitForSleepers(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits likewise until at least `count` sleeps have been asked for since the clock was made.
    bool waitForSleeps(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // The length of every sleep asked for so far, in order.
    QList<duration> sleeps() const;

    // How many of the clock's timers are armed now.
    int armedTimers() const;
    // The span of every timer start so far, in order.
    QList<duration> timerStarts() const;

private:
    friend class TestClockTimer;
    // Posts a firing to every armed timer whose deadline has come. Under the lock.
    void fireDueTimers() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    // Moved by sleeps too while the clock advances while sleeping.
    mutable QDateTime m_wall;
    mutable time_point m_now;
    bool m_advancesWhileSleeping = false;
    mutable int m_sleepers = 0;
    mutable QList<duration> m_sleeps;
    // The deadline of every live timer; none while it is not armed.
    mutable std::map<const TestClockTimer *, std::optional<time_point>> m_timers;
    mutable QList<duration> m_timerStarts;
};

} // namespace lumetra::test
