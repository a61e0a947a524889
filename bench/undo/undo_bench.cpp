// Undo of large steps. A row inserted at the top of a sheet of 1,000,000 cells of which
// 100,000 are formulas, taken back (target: at most 150 ms), and a paste of 100,000 cells over
// a filled block, taken back (the step swaps the block's cells with the kept ones). Each
// iteration times the undo only; the redo that restores the state runs with the clock paused.
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "common/block_csv.h"
#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/model/edit_history.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 10000;
constexpr uint32_t kCols = 100;  // the last 10 columns hold the formulas

std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* ws = wb->AddWorksheet("Sheet1");
  {
    TsCellWriteBatch batch(ws);
    for (uint32_t r = 0; r < kRows; ++r) {
      for (uint32_t c = 0; c < kCols - 10; ++c) ws->WriteNumberAt(r, c, r * 0.5 + c);
      const std::string row = std::to_string(r + 1);
      for (uint32_t c = kCols - 10; c < kCols; ++c)
        ws->WriteFormulaAt(r, c, "=A" + row + "+B" + row + "*2");
    }
  }
  wb->Options.Include(boAutoCalc);
  wb->CalcFormulas();
  return wb;
}

// Times the undo of the newest step; the redo that puts the state back runs off the clock.
void TimeUndo(benchmark::State& state, TsEditHistory& history) {
  for (auto _ : state) {
    history.Undo();
    state.PauseTiming();
    history.Redo();
    state.ResumeTiming();
  }
  state.counters["step_bytes"] = double(history.NewestStepBytes());
}

void BM_UndoInsertRowAtTop(benchmark::State& state) {
  auto wb = MakeBook();
  TsWorksheet* ws = wb->GetWorksheetByIndex(0);
  TsEditHistory history(wb.get());
  try {
    history.BeginRowColStep("Insert Rows", ws, true, true, 0, 1);
    ws->InsertRows(0, 1);
    history.EndStep();
  } catch (const EReVuriradedoz& e) {
    history.CancelStep();
    state.SkipWithError(e.what());
    return;
  }
  TimeUndo(state, history);
}
BENCHMARK(BM_UndoInsertRowAtTop)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 rows x 100 columns of text pasted over the numbers and formulas.
const std::string& BlockCSV() {
  static const std::string csv = bench::BlockCSV(1000, 100, "t");
  return csv;
}

void BM_UndoPaste100k(benchmark::State& state) {
  auto wb = MakeBook();
  TsWorksheet* ws = wb->GetWorksheetByIndex(0);
  wb->SelectSheet(ws);
  ws->SetSelection({{100, 0, 100, 0}});
  ws->SelectCell(100, 0);
  TsEditHistory history(wb.get());
  {
    TsEditStepGuard step(&history, "Paste", ws, {{100, 0, 1099, 99}});
    TMemoryStream csv(BlockCSV());
    wb->PasteFromClipboardStream(&csv, sfidCSV, coCopyCell);
  }
  TimeUndo(state, history);
}
BENCHMARK(BM_UndoPaste100k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
