// Which of 100,000 rows an autofilter hides: a values list on a text column, a comparison on a
// number column, top 10 percent, and the three together.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "orla/model/autofilter.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Each benchmark hands its column filters to Run, which builds a fresh workbook, sets them on the
// sheet's autofilter, then times FilterHiddenRows together with the counting of its flags. The
// cell data come from a fixed seed, so the hidden counter is comparable between runs.
constexpr uint32_t kRows = 100000;

std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* ws = wb->AddWorksheet("Sheet1");
  ws->WriteTextAt(0, 0, "Item");
  ws->WriteTextAt(0, 1, "Amount");
  uint32_t x = 2463534242u;
  for (uint32_t r = 1; r <= kRows; ++r) {
    // The xorshift state must start nonzero, since zero would stay zero.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ws->WriteTextAt(r, 0, "Item " + std::to_string(x % 500));
    // 100000 is a multiple of 500, so a row's two cells are tied: a remainder of 7001 gives "Item
    // 1" and 1000.14.
    ws->WriteNumberAt(r, 1, double(x % 100000) / 7.0);
  }
  ws->AutoFilter.SetRange({0, 0, kRows, 1});
  return wb;
}

TsFilterColumn Values() {
  TsFilterColumn c;
  c.Col = 0;
  // The cells start with a capital "Item", so rows match this list only if case is ignored.
  for (int i = 0; i < 250; ++i) c.Values.push_back("item " + std::to_string(i * 2));
  return c;
}

TsFilterColumn Comparison() {
  TsFilterColumn c;
  c.Col = 1;
  c.Kind = fkCustom;
  // Amounts reach 99999 / 7 = 14285.57; remainders 7001 to 63003 meet both bounds, about 56
  // percent.
  c.Custom = {{foGreater, "1000"}, {foLessEqual, "9000.5"}};
  c.And = true;
  return c;
}

TsFilterColumn TopPercent() {
  TsFilterColumn c;
  c.Col = 1;
  c.Kind = fkTop10;
  c.Percent = true;
  c.Top10Value = 10;
  return c;
}

void Run(benchmark::State& state, const std::vector<TsFilterColumn>& columns) {
  auto wb = MakeBook();
  TsWorksheet* ws = wb->GetWorksheetByIndex(0);
  for (const TsFilterColumn& c : columns) ws->AutoFilter.SetColumn(c);
  size_t hidden = 0;
  for (auto _ : state) {
    const std::vector<bool> rows = FilterHiddenRows(*ws, ws->AutoFilter);
    // Restarted so that the counter reports one pass, not a sum over iterations.
    hidden = 0;
    for (bool h : rows) hidden += h ? 1 : 0;
    benchmark::DoNotOptimize(hidden);
  }
  state.counters["hidden"] = double(hidden);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_FilterValues(benchmark::State& s) { Run(s, {Values()}); }
void BM_FilterComparison(benchmark::State& s) { Run(s, {Comparison()}); }
void BM_FilterTopPercent(benchmark::State& s) { Run(s, {TopPercent()}); }
void BM_FilterValuesAndComparison(benchmark::State& s) { Run(s, {Values(), Comparison()}); }

BENCHMARK(BM_FilterValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterComparison)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterTopPercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterValuesAndComparison)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
