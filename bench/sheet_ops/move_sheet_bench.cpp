// Dragging a sheet tab in a big book: 1,000,000 cells on three sheets, 100,000 of them
// formulas (most read their own row, every tenth reads the sheet before it, a few sum the 3D
// range Sheet1:Sheet3!A1:A10). Timed: the move and the calculation it brings, as the window
// runs them with automatic calculation on; and the same for removing a sheet.
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kSheets = 3;
constexpr uint32_t kRows = 33334;  // x 10 columns x 3 sheets: 1,000,020 cells
constexpr uint32_t kCols = 10;

std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  for (uint32_t s = 0; s < kSheets; ++s) {
    TsWorksheet* ws = wb->AddWorksheet("Sheet" + std::to_string(s + 1));
    for (uint32_t r = 0; r < kRows; ++r) {
      for (uint32_t c = 0; c + 1 < kCols; ++c) {
        TCell* cell = ws->GetCell(r, c);
        cell->ContentType = ctNumber;
        cell->NumberValue = r * 10.0 + c + s;
      }
      const std::string row = std::to_string(r + 1);
      std::string text;
      if (r % 1000 == 0)
        text = "SUM(Sheet1:Sheet3!A1:A10)+A" + row;
      else if (r % 10 == 0 && s > 0)
        text = "Sheet" + std::to_string(s) + "!J" + row + "+A" + row;
      else
        text = "A" + row + "+B" + row;
      ws->WriteFormulaAt(r, kCols - 1, text);
    }
  }
  wb->Options.Include(boAutoCalc);
  wb->CalcFormulas();
  return wb;
}

// Arguments: the sheet moved and where it goes.
void BM_MoveSheetInBigBook(benchmark::State& state) {
  const auto from = static_cast<int32_t>(state.range(0));
  const auto to = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = MakeBook();
    state.ResumeTiming();
    wb->MoveWorksheet(from, to);
    wb->RecalcChangedCells();
    benchmark::DoNotOptimize(wb->GetWorksheetByIndex(0));
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
}
// The last sheet to the front (the 3D range loses Sheet2), and the middle one to the end (it
// leaves the range).
BENCHMARK(BM_MoveSheetInBigBook)
    ->Args({2, 0})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Argument: the sheet removed (the middle one is read by the last one and lies in the range).
void BM_RemoveSheetInBigBook(benchmark::State& state) {
  const auto index = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto wb = MakeBook();
    state.ResumeTiming();
    wb->RemoveWorksheet(wb->GetWorksheetByIndex(index));
    wb->RecalcChangedCells();
    benchmark::DoNotOptimize(wb->GetWorksheetByIndex(0));
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveSheetInBigBook)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orla
