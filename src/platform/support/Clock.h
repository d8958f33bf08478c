#pragma once
// The one way the program reads time: the wall clock (the dates that are stored and shown, in UTC)
// and the continuous clock (deadlines, intervals, sleeps and timers: CLOCK_BOOTTIME, which keeps running
// while the computer sleeps). Production code reads `Clock::system()`; code whose timing a test
// has to drive takes a clock as a parameter, and the tests hand in one they move by hand.
// Implementations are thread-safe.
#include "platform/support/ContinuousClock.h"

#include <QDateTime>
#include <memory>
#include <stop_token>

namespace lumetra {

class OneShotTimer;

class Clock {
public:
    using time_point = ContinuousClock::time_point;
    using duration = ContinuousClock::duration;

    virtual ~Clock() = default;

    // Now on the wall clock, in UTC.
    virtual QDateTime currentDateTime() const = 0;
    // Now on the continuous clock.
    virtual time_point now() const = 0;
    // Sleeps until `deadline` on the continuous clock, with no slack of its own. Returns false, at
    // once or as soon as it happens, when `stop` is requested; true when the deadline was reached.
    virtual bool sleepUntil(time_point deadline, const std::stop_token &stop = {}) const = 0;
    // A new, stopped timer that fires on this clock's continuous time (platform/support/OneShotTimer.h).
    // It belongs to the calling thread, whose event loop delivers its signal; the clock must outlive it.
    virtual std::unique_ptr<OneShotTimer> makeOneShotTimer() const = 0;

    // `now() + span`, held at the largest time point instead of overflowing.
    time_point after(duration span) const;
    // Sleeps for `span` from now (see sleepUntil).
    bool sleepFor(duration span, const std::stop_token &stop = {}) const { return sleepUntil(after(span), stop); }

    // The real clocks. It lives as long as the process.
    static const std::shared_ptr<const Clock> &system();
};

} // namespace lumetra
