/*
 * Selects a sample by rank with a partial sort on the by-value copy, so the caller's samples keep
 * their order.
 */
#include "support/Percentiles.h"

#include <algorithm>

namespace lumetra::bench {

double percentile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    // Four samples and q = 0.5 give index 2; q = 1 gives 4, which is capped to 3.
    const auto index = std::min(samples.size() - 1, std::size_t(q * double(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(index), samples.end());
    return samples[index];
}

void reportPercentiles(benchmark::State &state, const std::vector<double> &samplesMs)
{
    if (samplesMs.empty())
        return;
    state.counters["p50_ms"] = percentile(samplesMs, 0.50);
    state.counters["p95_ms"] = percentile(samplesMs, 0.95);
}

} // namespace lumetra::bench
