#pragma once
// Runs an action once its owner has gone idle: each `noteActivity()` starts the wait again, and
// after `delay` without activity the action runs once, on a thread of this object's own; it runs
// again only after further activity. The action receives the activity count it waited for, so it
// can tell whether activity came in meanwhile. The thread starts with the first activity and is
// stopped and joined by `stop()` or the destructor. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace lumetra {

class IdleRelease {
public:
    using Action = std::function<void(std::uint64_t activity)>;

    IdleRelease(std::chrono::milliseconds delay, Action action);
    ~IdleRelease();
    IdleRelease(const IdleRelease &) = delete;
    IdleRelease &operator=(const IdleRelease &) = delete;

    void noteActivity();
    // How often activity was noted so far.
    std::uint64_t activity() const;
    // Starts a running wait again with the new delay.
    void setDelay(std::chrono::milliseconds delay);
    // Ends the thread (an action that runs is finished first); later activity starts no thread.
    void stop();

private:
    void loop(const std::stop_token &stop);

    const Action m_action;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::chrono::milliseconds m_delay;
    std::uint64_t m_activity = 0;
    std::uint64_t m_delaySettings = 0;
    bool m_stopped = false;
    std::jthread m_thread;
};

} // namespace lumetra
