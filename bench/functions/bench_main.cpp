// The one main of the function benchmarks; each other file here only registers its cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
