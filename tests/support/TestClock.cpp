#include "support/TestClock.h"

#include <QTimeZone>

namespace lumetra::test {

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
    }
    m_changed.notify_all();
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
