// Sheets with many data validations: adding them one by one (1,000 to 100,000), saving and
// loading .xlsx, and finding the validation of every validated cell (2,500 to 40,000); each
// validation is over two cells of its own, some lists, some number ranges, some custom
// formulas. Times grow linearly (n log n for lookups). A sheet with as many conditional-format
// ranges as validations (1,000 to 40,000 of each) is saved and loaded the same way.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/base/streams.h"
#include "common/cf_rules.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

void Fill(TsWorkbook& wb, int64_t n) {
  TsWorksheet* s = wb.AddWorksheet("Data");
  for (int64_t i = 0; i < n; ++i) {
    TsDataValidation v;
    const uint32_t row = static_cast<uint32_t>(i / 50) * 2, col = static_cast<uint32_t>(i % 50);
    v.Ranges = {{row, col, row + 1, col}};
    switch (i % 3) {
      case 0:
        v.Kind = TsValidationKind::List;
        v.ListItems = {"yes", "no", "maybe"};
        break;
      case 1:
        v.Kind = TsValidationKind::WholeNumber;
        v.Formula1 = "1";
        v.Formula2 = std::to_string(i + 1);
        break;
      default:
        v.Kind = TsValidationKind::Custom;
        v.Formula1 = "LEN(A1)<10";
    }
    v.ErrorMessage = "Validation " + std::to_string(i);
    s->DataValidations.Add(std::move(v));
  }
}

// Conditional formats beside the validations, each over one cell of its own in another part
// of the sheet: a comparison with its own font colour.
void FillMixed(TsWorkbook& wb, int64_t n) {
  Fill(wb, n);
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  const uint32_t top = static_cast<uint32_t>(n / 50) * 2 + 4;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t row = top + static_cast<uint32_t>(i / 50), col = static_cast<uint32_t>(i % 50);
    TsConditionalFormat f;
    f.Ranges.push_back({row, col, row, col});
    f.Rules = {GreaterThanRule(i)};
    s->ConditionalFormats.Add(*s, std::move(f));
  }
}

std::string Saved(int64_t n) {
  TsWorkbook wb;
  Fill(wb, n);
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  return m.TakeData();
}

// Saves a sheet filled by fill, as .xlsx.
void TimeWrite(benchmark::State& state, void (*fill)(TsWorkbook&, int64_t)) {
  TsWorkbook wb;
  fill(wb, state.range(0));
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    benchmark::DoNotOptimize(m.GetSize());
  }
  state.SetComplexityN(state.range(0));
}

void BM_WriteXlsx(benchmark::State& state) { TimeWrite(state, Fill); }

void BM_ReadXlsx(benchmark::State& state) {
  const std::string data = Saved(state.range(0));
  for (auto _ : state) {
    TsWorkbook wb;
    TMemoryStream m(data);
    wb.ReadFromStream(m, sfidOOXML);
    benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->DataValidations.Count());
  }
  state.SetComplexityN(state.range(0));
}

// The index is built on the first lookup after a change, then every validated cell is found.
void BM_LookupAll(benchmark::State& state) {
  TsWorkbook wb;
  Fill(wb, state.range(0));
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  for (auto _ : state) {
    s->DataValidations.Replace(0, s->DataValidations.At(size_t{0}));  // drops the index
    int64_t found = 0;
    for (const TsDataValidation& v : s->DataValidations.Items())
      for (uint32_t r = v.Ranges[0].Row1; r <= v.Ranges[0].Row2; ++r)
        found += s->DataValidations.IndexAt(r, v.Ranges[0].Col1) >= 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetComplexityN(state.range(0));
}

void BM_WriteMixedXlsx(benchmark::State& state) {
  TimeWrite(state, FillMixed);
  state.counters["per_pair"] = benchmark::Counter(
      double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadMixedXlsx(benchmark::State& state) {
  TsWorkbook wb;
  FillMixed(wb, state.range(0));
  TMemoryStream saved;
  wb.WriteToStream(saved, sfidOOXML);
  const std::string data = saved.TakeData();
  for (auto _ : state) {
    TsWorkbook back;
    TMemoryStream m(data);
    back.ReadFromStream(m, sfidOOXML);
    const TsWorksheet* s = back.GetWorksheetByIndex(0);
    if (s->DataValidations.Count() != size_t(state.range(0)) ||
        s->ConditionalFormats.Count() != size_t(state.range(0))) {
      state.SkipWithError("formats or validations lost on the way");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_pair"] = benchmark::Counter(
      double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Adding validations one by one, as the readers do: each costs the same at any count.
void BM_Add(benchmark::State& state) {
  for (auto _ : state) {
    TsWorkbook wb;
    Fill(wb, state.range(0));
    benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->DataValidations.Count());
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_validation"] = benchmark::Counter(
      double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Add)->Arg(1000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteXlsx)->RangeMultiplier(2)->Range(2500, 40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ReadXlsx)->RangeMultiplier(2)->Range(2500, 40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_WriteMixedXlsx)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ReadMixedXlsx)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LookupAll)->RangeMultiplier(2)->Range(2500, 40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
