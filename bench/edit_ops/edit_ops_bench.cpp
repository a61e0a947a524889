// Many-cell edits in a workbook with automatic calculation: 100,000 numbers in column A and
// 10,000 SUM formulas over them in column C. A paste of a 10,000-cell block and a replace-all
// over the 100,000 numbers each recalculate once, so they should cost the cells they touch plus
// about one full recalculation (measured alone for comparison).
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "common/block_csv.h"
#include "orla/base/streams.h"
#include "orla/model/search.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kNumbers = 100000;
constexpr uint32_t kFormulas = 10000;

std::unique_ptr<TsWorkbook> MakeBook() {
  auto wb = std::make_unique<TsWorkbook>();
  TsWorksheet* ws = wb->AddWorksheet("Sheet1");
  {
    TsCellWriteBatch batch(ws);
    for (uint32_t r = 0; r < kNumbers; ++r) ws->WriteNumberAt(r, 0, 1000000.0 + r);
    const uint32_t span = kNumbers / kFormulas;
    for (uint32_t i = 0; i < kFormulas; ++i)
      ws->WriteFormulaAt(i, 2,
                         "=SUM(A" + std::to_string(i * span + 1) + ":A" +
                             std::to_string(i * span + span) + ")");
  }
  wb->Options.Include(boAutoCalc);
  wb->CalcFormulas();
  return wb;
}

TsWorkbook& Book() {
  static std::unique_ptr<TsWorkbook> wb = MakeBook();
  return *wb;
}

void BM_FullRecalc(benchmark::State& state) {
  TsWorkbook& wb = Book();
  for (auto _ : state) wb.CalcFormulas();
}

// 100 x 100 numbers as clipboard CSV text.
const std::string& BlockCSV() {
  static const std::string csv = bench::BlockCSV(100, 100, "") + '\0';
  return csv;
}

void BM_Paste10kCells(benchmark::State& state) {
  TsWorkbook& wb = Book();
  TsWorksheet* ws = wb.GetWorksheetByIndex(0);
  for (auto _ : state) {
    ws->SetSelection({{0, 5, 0, 5}});
    ws->SelectCell(0, 5);
    TMemoryStream stream(BlockCSV());
    wb.PasteFromClipboardStream(&stream, sfidCSV, coCopyCell);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_ReplaceAll100kCells(benchmark::State& state) {
  TsWorkbook& wb = Book();
  TsSearchEngine engine(&wb);
  TsSearchParams find;
  find.Flags = {sfFromStart};
  find.Scope = ssWorksheet;
  TsReplaceParams replace;
  replace.Flags = {rpReplaceAll};
  bool forth = true;
  int64_t replaced = 0;
  for (auto _ : state) {
    // 1000123 -> 2000123 and back: the first occurrence is always the leading digit.
    find.FindText = forth ? '1' : '2';
    replace.ReplaceWith = forth ? '2' : '1';
    forth = !forth;
    TsWorksheet* sheet = nullptr;
    uint32_t row = 0, col = 0;
    if (engine.ReplaceFirst(find, replace, sheet, row, col)) replaced += kNumbers;
  }
  state.SetItemsProcessed(replaced);
}

BENCHMARK(BM_FullRecalc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paste10kCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll100kCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
