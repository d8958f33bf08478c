#include "support/TestClock.h"

#include "platform/support/OneShotTimer.h"

#include <QMetaObject>
#include <QTimeZone>

namespace lumetra::test {

// A timer on the test clock's time. Its state lives in the clock, under the clock's lock, so that
// `advance` (from any thread) sees it; the firing itself is posted to the timer's thread.
class TestClockTimer final : public OneShotTimer {
public:
    explicit TestClockTimer(const TestClock &clock) : m_clock(clock)
    {
        std::lock_guard lock(m_clock.m_mutex);
        m_clock.m_timers.emplace(this, std::nullopt);
    }
    ~TestClockTimer() override
    {
        std::lock_guard lock(m_clock.m_mutex);
        m_clock.m_timers.erase(this);
    }

    void start(duration span) override
    {
        std::lock_guard lock(m_clock.m_mutex);
        span = std::max(span, duration::zero());
        m_clock.m_timerStarts.append(span);
        m_clock.m_timers[this] = m_clock.m_now + span;
        m_clock.fireDueTimers();
    }
    void stop() override
    {
        std::lock_guard lock(m_clock.m_mutex);
        m_clock.m_timers[this].reset();
    }
    bool isActive() const override
    {
        std::lock_guard lock(m_clock.m_mutex);
        return m_clock.m_timers.at(this).has_value();
    }

    // On the timer's thread: fires when the timer is still armed and its deadline has come (it may
    // have been stopped or armed anew since the firing was posted).
    void fireIfDue()
    {
        {
            std::lock_guard lock(m_clock.m_mutex);
            std::optional<TestClock::time_point> &deadline = m_clock.m_timers[this];
            if (!deadline || *deadline > m_clock.m_now)
                return;
            deadline.reset();
        }
        Q_EMIT timeout();
    }

private:
    const TestClock &m_clock;
};

TestClock::TestClock() : m_wall(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc()), m_now(std::chrono::seconds(1)) {}

QDateTime TestClock::currentDateTime() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

Clock::time_point TestClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool TestClock::sleepUntil(time_point deadline, const std::stop_token &stop) const
{
    std::unique_lock lock(m_mutex);
    m_sleeps.append(std::max(deadline - m_now, duration::zero()));
    m_changed.notify_all();
    if (stop.stop_requested())
        return false;
    if (m_advancesWhileSleeping) {
        if (deadline > m_now) {
            m_wall = m_wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - m_now).count());
            m_now = deadline;
            fireDueTimers();
        }
        return true;
    }
    ++m_sleepers;
    m_changed.notify_all();
    const bool reached = m_changed.wait(lock, stop, [&] { return m_now >= deadline; });
    --m_sleepers;
    m_changed.notify_all();
    return reached;
}

void TestClock::advance(duration span)
{
    {
        std::lock_guard lock(m_mutex);
        m_now += span;
        m_wall = m_wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
        fireDueTimers();
    }
    m_changed.notify_all();
}

std::unique_ptr<OneShotTimer> TestClock::makeOneShotTimer() const
{
    return std::make_unique<TestClockTimer>(*this);
}

void TestClock::fireDueTimers() const
{
    // Posted under the lock: a timer is destroyed only after it left the map, so every timer
    // reached here is alive, and Qt drops the posting when the timer goes before it runs.
    for (const auto &[timer, deadline] : m_timers) {
        if (deadline && *deadline <= m_now) {
            auto *const target = const_cast<TestClockTimer *>(timer);
            QMetaObject::invokeMethod(
                target, [target] { target->fireIfDue(); }, Qt::QueuedConnection);
        }
    }
}

int TestClock::armedTimers() const
{
    std::lock_guard lock(m_mutex);
    int armed = 0;
    for (const auto &[timer, deadline] : m_timers)
        armed += deadline.has_value() ? 1 : 0;
    return armed;
}

QList<Clock::duration> TestClock::timerStarts() const
{
    std::lock_guard lock(m_mutex);
    return m_timerStarts;
}

void TestClock::setCurrentDateTime(const QDateTime &dateTime)
{
    std::lock_guard lock(m_mutex);
    m_wall = dateTime.toUTC();
}

void TestClock::setAdvancesWhileSleeping(bool advances)
{
    std::lock_guard lock(m_mutex);
    m_advancesWhileSleeping = advances;
}

int TestClock::sleepers() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

bool TestClock::waitForSleepers(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_sleepers >= count; });
}

bool TestClock::waitForSleeps(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_sleeps.size() >= count; });
}

QList<Clock::duration> TestClock::sleeps() const
{
    std::lock_guard lock(m_mutex);
    return m_sleeps;
}

} // namespace lumetra::test
