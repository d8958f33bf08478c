#include "core/history/AsyncStream.h"

namespace lumetra {

bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Only a stop request ends the wait early; the predicate itself never becomes true.
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

} // namespace lumetra
