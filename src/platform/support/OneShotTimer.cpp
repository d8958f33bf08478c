#include "platform/support/OneShotTimer.h"

#include "platform/support/FileDescriptor.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace lumetra {

namespace {

constexpr std::chrono::seconds kLongestSpan = std::chrono::hours(24 * 365 * 100);

// The kernel refuses deadlines near the end of its 64-bit nanosecond range; ours stop well before.
timespec deadlineSpec(ContinuousClock::time_point deadline)
{
    constexpr std::int64_t latest = 9'000'000'000; // seconds, about 285 years of uptime
    const std::int64_t nanoseconds = std::max<std::int64_t>(1, deadline.time_since_epoch().count());
    const std::int64_t seconds = std::min(nanoseconds / 1'000'000'000, latest);
    return timespec{time_t(seconds), long(nanoseconds % 1'000'000'000)};
}

class TimerFdOneShotTimer final : public OneShotTimer {
public:
    TimerFdOneShotTimer() : m_timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK))
    {
        if (!m_timer.isValid())
            throw std::system_error(errno, std::generic_category(), "one-shot timer not made");
        m_notifier = new QSocketNotifier(m_timer.get(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { expire(); });
    }

    void start(duration span) override
    {
        // An absolute deadline: the span counts from now, not from when the kernel gets to it.
        // A deadline already passed expires at once.
        setting(deadlineSpec(ContinuousClock::after(std::max(span, duration::zero()))));
        m_active = true;
    }

    void stop() override
    {
        // Disarming also drops an expiry that was not read yet, so a notification already queued
        // finds nothing to read.
        setting(timespec{0, 0});
        m_active = false;
    }

    bool isActive() const override { return m_active; }

private:
    void setting(const timespec &deadline)
    {
        const itimerspec value{{0, 0}, deadline};
        if (::timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME, &value, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "one-shot timer not set");
    }

    void expire()
    {
        std::uint64_t expirations = 0;
        const ssize_t got = retryOnInterrupt([&] { return ::read(m_timer.get(), &expirations, sizeof expirations); });
        // Nothing to read: the timer was stopped or armed anew after this expiry was seen.
        if (got != ssize_t(sizeof expirations) || expirations == 0)
            return;
        m_active = false;
        Q_EMIT timeout();
    }

    FileDescriptor m_timer;
    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};

} // namespace

ContinuousClock::duration timerSpanFromSeconds(double seconds)
{
    if (std::isnan(seconds) || seconds <= 0)
        return ContinuousClock::duration::zero();
    if (seconds >= double(kLongestSpan.count()))
        return kLongestSpan;
    return std::chrono::round<ContinuousClock::duration>(std::chrono::duration<double>(seconds));
}

std::unique_ptr<OneShotTimer> makeContinuousOneShotTimer()
{
    return std::make_unique<TimerFdOneShotTimer>();
}

} // namespace lumetra
