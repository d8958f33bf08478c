#include "core/store/ClipboardOpenRetry.h"

#include "core/store/ClipboardStorageError.h"
#include "platform/support/Errors.h"

#include <algorithm>
#include <limits>

namespace lumetra {

ClipboardOpenClock ClipboardOpenClock::continuous()
{
    return {[] { return ContinuousClock::now(); },
            [](ContinuousClock::time_point until, const std::stop_token &stop) {
                return ContinuousClock::sleepUntil(until, stop);
            }};
}

void retryWhileInUse(std::chrono::nanoseconds timeout, const std::stop_token &stop,
                     const std::function<void()> &attempt, const ClipboardOpenClock &clock)
{
    const ContinuousClock::time_point start = clock.now();
    const auto headroom = ContinuousClock::time_point::max() - start;
    const ContinuousClock::time_point deadline = timeout >= headroom
                                                     ? ContinuousClock::time_point::max()
                                                     : start + std::max(timeout, std::chrono::nanoseconds(0));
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
        const ContinuousClock::time_point now = clock.now();
        const auto remaining = deadline - now;
        if (remaining <= ContinuousClock::duration::zero())
            throw ClipboardStorageError::inUse();
        const auto wait = std::min<ContinuousClock::duration>(remaining, clipboardOpenRetryInterval);
        if (!clock.sleepUntil(now + wait, stop))
            throw OperationCancelled();
    }
}

} // namespace lumetra
