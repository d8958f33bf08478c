/*
 * Supplies the real clock, which takes dates from Qt in UTC and forwards continuous time, sleeps
 * and timers to the CLOCK_BOOTTIME code. The overflow-checked after() builds on the virtual now(),
 * so it follows whichever clock it is called on.
 */
#include "platform/support/Clock.h"

#include "platform/support/OneShotTimer.h"

#include <limits>

namespace lumetra {

namespace {

class SystemClock final : public Clock {
public:
    QDateTime currentDateTime() const override { return QDateTime::currentDateTimeUtc(); }
    time_point now() const override { return ContinuousClock::now(); }
    bool sleepUntil(time_point deadline, const std::stop_token &stop) const override
    {
        return ContinuousClock::sleepUntil(deadline, stop);
    }
    std::unique_ptr<OneShotTimer> makeOneShotTimer() const override { return makeContinuousOneShotTimer(); }
};

} // namespace

Clock::time_point Clock::after(duration span) const
{
    const time_point start = now();
    // Compares without adding, as the sum itself could overflow: for start 100 and span max − 50
    // the limit is 50, so the result is max().
    if (span.count() > 0 && start.time_since_epoch().count() > std::numeric_limits<duration::rep>::max() - span.count())
        return time_point::max();
    return start + span;
}

const std::shared_ptr<const Clock> &Clock::system()
{
    // Never destroyed: threads that outlive static destruction may still read it.
    static const auto *const clock = new std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
    return *clock;
}

} // namespace lumetra
