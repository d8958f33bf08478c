#include "core/store/IdleRelease.h"

namespace lumetra {

IdleRelease::IdleRelease(std::chrono::milliseconds delay, Action action) : m_action(std::move(action)), m_delay(delay)
{}

IdleRelease::~IdleRelease()
{
    stop();
}

void IdleRelease::noteActivity()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_activity;
        if (!m_thread.joinable() && !m_stopped)
            m_thread = std::jthread([this](const std::stop_token &stop) { loop(stop); });
    }
    m_changed.notify_all();
}

std::uint64_t IdleRelease::activity() const
{
    const std::lock_guard lock(m_mutex);
    return m_activity;
}

void IdleRelease::setDelay(std::chrono::milliseconds delay)
{
    {
        const std::lock_guard lock(m_mutex);
        m_delay = delay;
        ++m_delaySettings;
    }
    m_changed.notify_all();
}

void IdleRelease::stop()
{
    std::jthread thread;
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        thread = std::move(m_thread);
    }
    // The destructor of `thread` requests the stop and joins, outside the mutex.
}

void IdleRelease::loop(const std::stop_token &stop)
{
    std::unique_lock lock(m_mutex);
    std::uint64_t released = 0;
    while (!stop.stop_requested()) {
        // Asleep until there is activity after the last run.
        if (!m_changed.wait(lock, stop, [&] { return m_activity != released; }))
            return;
        // Then until `delay` passes without activity (a new delay starts the wait again).
        std::uint64_t seen = m_activity;
        for (;;) {
            seen = m_activity;
            const std::uint64_t setting = m_delaySettings;
            if (!m_changed.wait_for(lock, stop, m_delay,
                                    [&] { return m_activity != seen || m_delaySettings != setting; }))
                break;
        }
        if (stop.stop_requested())
            return;
        lock.unlock();
        m_action(seen);
        lock.lock();
        released = seen;
    }
}

} // namespace lumetra
