#pragma once
// The percentiles every benchmark reports over its measured calls, the one way they are computed:
// the sample at index floor(q × n) of the sorted samples (the largest one for q × n ≥ n).
#include <benchmark/benchmark.h>
#include <vector>

namespace lumetra::bench {

// The q-quantile (0 ≤ q ≤ 1) of `samples`; 0 for no samples.
double percentile(std::vector<double> samples, double q);

// Sets the counters "p50_ms" and "p95_ms" of `state` from samples in milliseconds; none for no samples.
void reportPercentiles(benchmark::State &state, const std::vector<double> &samplesMs);

} // namespace lumetra::bench
