/*
 * Repeats an attempt while the database is reported in use, until it succeeds, fails for another
 * reason, is stopped or runs out of time.
 */
#include "core/store/ClipboardOpenRetry.h"

#include "core/store/ClipboardStorageError.h"
#include "platform/support/Errors.h"

#include <algorithm>
#include <limits>

namespace lumetra {

void retryWhileInUse(std::chrono::nanoseconds timeout, const std::stop_token &stop,
                     const std::function<void()> &attempt, const Clock &clock)
{
    const Clock::time_point start = clock.now();
    // Comparing with the headroom keeps start + timeout from overflowing when the timeout is huge.
    const auto headroom = Clock::time_point::max() - start;
    const Clock::time_point deadline =
        timeout >= headroom ? Clock::time_point::max() : start + std::max(timeout, std::chrono::nanoseconds(0));
    for (;;) {
        if (stop.stop_requested())
            throw OperationCancelled();
        try {
            attempt();
            return;
        } catch (const ClipboardStorageError &error) {
            if (error.kind() != ClipboardStorageError::Case::inUse)
                throw;
        }
        // With 250 ms and instant attempts the waits are 100, 100 and 50 ms, so a fourth attempt
        // runs at the deadline before inUse is thrown.
        const Clock::time_point now = clock.now();
        const auto remaining = deadline - now;
        if (remaining <= Clock::duration::zero())
            throw ClipboardStorageError::inUse();
        const auto wait = std::min<Clock::duration>(remaining, clipboardOpenRetryInterval);
        if (!clock.sleepUntil(now + wait, stop))
            throw OperationCancelled();
    }
}

} // namespace lumetra
