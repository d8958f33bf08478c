#pragma once
// A one-way cancellation switch for one running evaluation: cancel() from any thread runs the
// handler that the evaluation installed (closing a prompt, stopping a fingerprint scan).
// Thread-safe; the handler runs on the cancelling thread, outside the lock.
#include <functional>
#include <mutex>

namespace lumetra {

class EvaluationCancel {
public:
    // Sets the flag and runs the handler once (when one is installed). Further calls do nothing.
    void cancel();
    bool isCancelled() const;
    // Installs the handler, or clears it with an empty function. Returns false (and installs
    // nothing) when cancel() already ran. Clearing waits for a handler running on another thread,
    // so that what it refers to can be destroyed afterwards.
    bool setHandler(std::function<void()> handler);

private:
    mutable std::mutex m_mutex;
    std::mutex m_handlerMutex; // held while a handler runs
    bool m_cancelled = false;
    std::function<void()> m_handler;
};

} // namespace lumetra
