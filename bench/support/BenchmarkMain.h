#pragma once
// The end of every benchmark's main: hands the command line to Google Benchmark, refuses arguments it
// does not know, runs the benchmarks the filters pick and shuts the library down.
namespace lumetra::bench {

// 1 for an unknown argument, else 0 once the benchmarks ran.
int runBenchmarks(int &argc, char **argv);

} // namespace lumetra::bench
