#pragma once
// The bounded wait of opening the store while another process holds the database: one attempt, then
// another every 0.1 s on the continuous clock until the deadline, the last wait being whatever time
// remains. Runs on its caller's thread; the clock is a parameter so that tests can drive it.
#include "platform/support/Clock.h"

#include <chrono>
#include <functional>
#include <stop_token>

namespace lumetra {

inline constexpr std::chrono::milliseconds clipboardOpenRetryInterval{100};

// Calls `attempt` until it returns. A ClipboardStorageError inUse is retried while time remains and
// thrown once the deadline (now + `timeout`) has passed; any other error passes on at once. A zero
// or negative timeout makes exactly one attempt. Throws OperationCancelled when `stop` is requested
// before an attempt or during a wait. Time is read, and waited, on `clock`'s continuous clock.
void retryWhileInUse(std::chrono::nanoseconds timeout, const std::stop_token &stop,
                     const std::function<void()> &attempt, const Clock &clock = *Clock::system());

} // namespace lumetra
