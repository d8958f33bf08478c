#pragma once
// The thread of an X11 listener: it waits on the listener's own connection and on a command queue
// that any thread posts to, until a posted stop. The listener starts it once its set-up is done and
// stops it first thing in its destructor, before anything the thread uses goes away; what was posted
// before the stop still runs.
#include "platform/x11/X11CommandQueue.h"

#include <functional>
#include <thread>

namespace lumetra {

class X11ListenerThread {
public:
    X11ListenerThread() = default;
    ~X11ListenerThread() { stop(); }
    X11ListenerThread(const X11ListenerThread &) = delete;
    X11ListenerThread &operator=(const X11ListenerThread &) = delete;

    // Whether the command queue could be made; without it the thread must not start.
    bool isValid() const { return m_commands.isValid(); }
    // Runs `body` on the thread; it loops until `stopRequested()` or its connection breaks.
    void start(std::function<void()> body) { m_thread = std::thread(std::move(body)); }
    // Thread-safe. Once the thread has ended nothing runs the command.
    void post(std::function<void()> command) { m_commands.post(std::move(command)); }
    // Posts the stop and waits for the thread to end; nothing when it was never started or has
    // already been stopped. Not on the thread itself.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        post([this] { m_stop = true; });
        m_thread.join();
    }

    // On the thread: whether the stop has run.
    bool stopRequested() const { return m_stop; }
    // On the thread: the descriptor to wait on beside the connection, and the commands to run once
    // it was readable.
    int wakeFd() const { return m_commands.wakeFd(); }
    void runPosted() { m_commands.runPosted(); }

private:
    X11CommandQueue m_commands;
    std::thread m_thread;
    bool m_stop = false; // set and read on the thread only
};

} // namespace lumetra
