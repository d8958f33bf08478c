/*
 * Runs the registered benchmarks; Initialize comes first because it removes the flags it knows,
 * leaving the unknown ones to be reported.
 */
#include "support/BenchmarkMain.h"

#include <benchmark/benchmark.h>

namespace lumetra::bench {

int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lumetra::bench
