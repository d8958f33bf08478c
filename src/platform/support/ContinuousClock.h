#pragma once
// The continuous clock: CLOCK_BOOTTIME, monotonic and still running while the computer sleeps, so a
// deadline set before a suspend has passed after a long one. Thread-safe; every call stands alone.
// The rest of the program reads it through Clock (platform/support/Clock.h), never directly.
#include <chrono>
#include <cstdint>
#include <stop_token>

namespace lumetra {

struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;

    // `now() + span`, held at the largest time point instead of overflowing.
    static time_point after(duration span) noexcept;

    // Sleeps until `deadline` on this clock, with no slack of our own. Returns false, at once or as
    // soon as it happens, when `stop` is requested; true when the deadline was reached.
    static bool sleepUntil(time_point deadline, const std::stop_token &stop = {});
};

} // namespace lumetra
