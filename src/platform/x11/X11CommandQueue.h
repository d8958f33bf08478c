#pragma once
// Commands for a thread that waits on an X connection: any thread posts, and an eventfd wakes the
// waiting thread, which then runs what was posted, oldest first. Thread-safe.
#include "platform/support/FileDescriptor.h"

#include <deque>
#include <functional>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumetra {

class X11CommandQueue {
public:
    X11CommandQueue() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    bool isValid() const { return m_wake.isValid(); }
    // The descriptor to wait on beside the X connection; readable once something was posted.
    int wakeFd() const { return m_wake.get(); }

    void post(std::function<void()> command)
    {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(std::move(command));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    }

    // On the waiting thread, once woken: clears the wake-up and runs every posted command.
    void runPosted()
    {
        uint64_t value;
        [[maybe_unused]] const auto read = ::read(m_wake.get(), &value, sizeof value);
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(m_mutex);
            commands.swap(m_commands);
        }
        for (auto &command : commands)
            command();
    }

private:
    FileDescriptor m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_commands;
};

} // namespace lumetra
