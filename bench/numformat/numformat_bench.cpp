// Number-format throughput: parsing, the list's AddFormat, and rendering of one million values
// per format with a count of heap allocations inside the rendering loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "orla/numformat/nf_list.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace {
// Constant-initialised, so it is ready before any static initialiser allocates, and atomic because
// operator new may run on any thread.
std::atomic<long long> g_news{0};
}

// Counting replacement of the global allocator (malloc/free underneath by design).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // Relaxed order is enough: just the total matters, and no other data is published through it.
  g_news.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
  // becomes one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced too, so that memory from malloc goes back through free whichever
// form the compiler calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace orla;

std::vector<std::string> DistinctCodes(int count) {
  static const char* kBases[] = {"0.00",       "#,##0.00",     "0.00E+00",        "# ?/?",
                                 "yyyy-mm-dd", "hh:mm:ss",     "[h]:mm",          "0%",
                                 "[red]0.0",   "#,##0 [$€]",   "d mmm yyyy h:mm", "0.000;(0.000)"};
  std::vector<std::string> codes;
  codes.reserve(count);
  // The quoted running number keeps codes with the same base distinct: i = 0 gives 0.00 "0" and i
  // = 12 gives 0.00 "12".
  for (int i = 0; codes.size() < static_cast<size_t>(count); ++i)
    codes.push_back(std::string(kBases[i % 12]) + " \"" + std::to_string(i) + "\"");
  return codes;
}

void BM_Parse10000DistinctCodes(benchmark::State& state) {
  const auto codes = DistinctCodes(10000);
  const TFormatSettings& fs = DefaultFormatSettings();
  for (auto _ : state) {
    for (const auto& c : codes) {
      TsNumFormatParser p(c, fs);
      benchmark::DoNotOptimize(p.Status());
    }
  }
}
BENCHMARK(BM_Parse10000DistinctCodes)->Unit(benchmark::kMillisecond);

void BM_AddFormat1MCallsOver300Codes(benchmark::State& state) {
  const auto codes = DistinctCodes(300);
  for (auto _ : state) {
    // A new list per iteration: the first 300 calls bring new codes, the other 999,700 repeat
    // them, so the time is mostly that of finding a known code.
    TsNumFormatList list(DefaultFormatSettings(), true);
    int sum = 0;
    for (int i = 0; i < 1000000; ++i) sum += list.AddFormat(codes[i % 300]);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_AddFormat1MCallsOver300Codes)->Unit(benchmark::kMillisecond);

void BM_Render1M(benchmark::State& state, const char* code) {
  const TFormatSettings& fs = DefaultFormatSettings();
  TsNumFormatParser parser(code, fs);
  // Parsing ends here, before the loop, so the loop measures rendering alone.
  const TsNumFormatParams params(parser.TakeSections());
  std::vector<double> values(1000000);
  uint64_t x = 88172645463325252ull;
  for (double& v : values) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Mixed magnitudes and signs; for dates, serials of the 20th and 21st centuries.
    v = static_cast<double>(x % 20000000) / 97.0 - 50000.0;
    // The values run from -50000 to about 156185. Odd draws below zero are flipped: a remainder of
    // 97 gives -49999 and becomes 49999, so about one value in eight stays negative.
    if (v < 0 && (x & 1)) v = -v;
  }
  std::string buf;
  // Reserved once and merely cleared per value, so growth of the buffer does not show up as
  // allocations of the renderer for results up to 256 characters.
  buf.reserve(256);
  long long news = 0;
  size_t total = 0;
  for (auto _ : state) {
    // Read just around the value loop, which leaves allocations made by the benchmark library out
    // of the count.
    const long long before = g_news.load();
    for (double v : values) {
      buf.clear();
      AppendFormattedValue(buf, v, &params, fs);
      total += buf.size();
    }
    news += g_news.load() - before;
  }
  benchmark::DoNotOptimize(total);
  // The sum over all iterations, not a figure per value; zero means that rendering did not go
  // through the counted operator new.
  state.counters["allocs_in_loop"] = static_cast<double>(news);
}
BENCHMARK_CAPTURE(BM_Render1M, FixedTh, "#,##0.00")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render1M, Exp, "0.00E+00")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render1M, Fraction, "# ?/?")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render1M, DateTime, "yyyy-mm-dd hh:mm:ss")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render1M, General, "General")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
