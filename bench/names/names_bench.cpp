// Workbooks with many defined names: loading an xlsx whose formulas use them (names read,
// parsed and every formula calculated through its name), and looking every name up. Both
// grow linearly with the number of names.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

std::string NameOf(int64_t i) { return "Name_" + std::to_string(i); }

// A saved xlsx: n names, each for one cell of column A, and n formulas in column B, each
// using its own name.
std::string NamedBook(int64_t n) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Sheet1");
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t row = static_cast<uint32_t>(i);
    s->WriteNumberAt(row, 0, static_cast<double>(i));
    wb.AddDefinedName(NameOf(i), "Sheet1!$A$" + std::to_string(i + 1));
  }
  for (int64_t i = 0; i < n; ++i)
    s->WriteFormulaAt(static_cast<uint32_t>(i), 1, NameOf(i) + "*2");
  TMemoryStream out;
  wb.WriteToStream(out, sfidOOXML);
  return out.TakeData();
}

void BM_LoadAndCalculate(benchmark::State& state) {
  const std::string data = NamedBook(state.range(0));
  for (auto _ : state) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TMemoryStream in;
    in.WriteBuffer(data.data(), data.size());
    in.SetPosition(0);
    wb.ReadFromStream(in, sfidOOXML);
    wb.CalcFormulas();
    if (wb.DefinedNames().Count() != static_cast<size_t>(state.range(0)))
      state.SkipWithError("names lost");
    benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->FindCell(0, 1));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadAndCalculate)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ResolveAll(benchmark::State& state) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  for (int64_t i = 0; i < state.range(0); ++i) wb.AddDefinedName(NameOf(i), "1");
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i)
      benchmark::DoNotOptimize(wb.FindDefinedName(NameOf(i), 0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ResolveAll)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
