#pragma once
// The bounded wait of opening the store while another process holds the database: one attempt, then
// another every 0.1 s on the continuous clock until the deadline, the last wait being whatever time
// remains. Runs on its caller's thread; the clock is a parameter so that tests can drive it.
#include "platform/support/ContinuousClock.h"

#include <chrono>
#include <functional>
#include <stop_token>

namespace lumetra {

inline constexpr std::chrono::milliseconds clipboardOpenRetryInterval{100};

struct ClipboardOpenClock {
    std::function<ContinuousClock::time_point()> now;
    // Sleeps until the time point; false when the stop token was requested first.
    std::function<bool(ContinuousClock::time_point, const std::stop_token &)> sleepUntil;

    // The real clock: CLOCK_BOOTTIME, which keeps running while the computer sleeps.
    static ClipboardOpenClock continuous();
};

// Calls `attempt` until it returns. A ClipboardStorageError inUse is retried while time remains and
// thrown once the deadline (now + `timeout`) has passed; any other error passes on at once. A zero
// or negative timeout makes exactly one attempt. Throws OperationCancelled when `stop` is requested
// before an attempt or during a wait.
void retryWhileInUse(std::chrono::nanoseconds timeout, const std::stop_token &stop,
                     const std::function<void()> &attempt,
                     const ClipboardOpenClock &clock = ClipboardOpenClock::continuous());

} // namespace lumetra
