#pragma once
// A timer that fires once on the continuous clock, which keeps counting while the computer sleeps:
// a five-minute timer set before an hour of suspend fires at wake. Timers are made by a Clock
// (`Clock::makeOneShotTimer`), so code that takes a clock gets timers that run on that clock's
// time; the system clock's timers are timerfds on CLOCK_BOOTTIME under a QSocketNotifier.
//
// Threading: a timer belongs to the thread that made it and is used there only; that thread's
// event loop delivers `timeout`.
#include "platform/support/ContinuousClock.h"

#include <QObject>
#include <chrono>
#include <memory>

namespace lumetra {

class OneShotTimer : public QObject {
    Q_OBJECT

public:
    using duration = ContinuousClock::duration;

    ~OneShotTimer() override = default;

    // Arms the timer to fire once, `span` from now (at the next turn of the event loop for a span
    // of zero or less). Arming an armed timer withdraws its earlier firing.
    virtual void start(duration span) = 0;
    // Withdraws the firing. Nothing is signalled afterwards, even when the time had already come
    // and the signal was still waiting for the event loop.
    virtual void stop() = 0;
    // Armed and not fired yet.
    virtual bool isActive() const = 0;

Q_SIGNALS:
    // Once per start, when its time has come; the timer is then inactive.
    void timeout();

protected:
    OneShotTimer() = default;
};

// A span given in seconds, as settings and schedules state intervals: none for a negative or NaN value, held
// at 100 years for anything longer (so that no deadline overflows).
ContinuousClock::duration timerSpanFromSeconds(double seconds);

// The system clock's timer: a timerfd on CLOCK_BOOTTIME. Throws std::system_error when the system
// refuses one (out of descriptors).
std::unique_ptr<OneShotTimer> makeContinuousOneShotTimer();

} // namespace lumetra
