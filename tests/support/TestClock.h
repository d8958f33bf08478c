#pragma once
// A clock that tests move by hand. Both of its clocks stand still until `advance` moves them
// together (or `setCurrentDateTime` moves the wall clock alone). A sleeper wakes once the clock
// has been moved to its deadline, or on its stop request; `waitForSleepers` and `waitForSleeps`
// let a test move the clock only once the code under test is asleep. With
// `setAdvancesWhileSleeping(true)` a sleep instead moves the clock to its deadline at once and
// returns, so that code which waits in steps runs through them without waiting. Every sleep is
// logged. Thread-safe.
#include "platform/support/Clock.h"

#include <QList>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumetra::test {

class TestClock final : public Clock {
public:
    // Starts at 2024-03-01 12:00:00 UTC and one second on the continuous clock.
    TestClock();

    QDateTime currentDateTime() const override;
    time_point now() const override;
    bool sleepUntil(time_point deadline, const std::stop_token &stop = {}) const override;

    // Moves both clocks forward and wakes every sleeper whose deadline has come.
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

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    // Moved by sleeps too while the clock advances while sleeping.
    mutable QDateTime m_wall;
    mutable time_point m_now;
    bool m_advancesWhileSleeping = false;
    mutable int m_sleepers = 0;
    mutable QList<duration> m_sleeps;
};

} // namespace lumetra::test
