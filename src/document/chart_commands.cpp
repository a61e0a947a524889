/*
 * Deletes a chart from a worksheet, or a whole chart sheet from the workbook, and records the
 * deletion in the edit history. The deleted object is moved into a shared holder that the undo and
 * redo closures both capture, so it passes back and forth between model and history without being
 * copied. The closures find their place by index and fetch the workbook from the document when
 * they run. Each step also reports an estimate of the memory it holds.
 */
#include "orla/document/chart_commands.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "orla/model/charts.h"
#include "orla/model/edit_history.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Counts capacity rather than size, since the reserved memory is what the step keeps allocated.
size_t DataBytes(const TsChartData& d) {
  size_t n = d.Ref.capacity() + d.FormatCode.capacity() + d.Numbers.capacity() * sizeof(double);
  for (const std::string& t : d.Texts) n += sizeof t + t.capacity();
  return n;
}

// sizeof covers the members stored inline, the axes among them; only their heap buffers are added.
// The loop then adds what each series holds outside its own struct.
size_t ChartBytes(const TsChart& c) {
  size_t n = sizeof c + c.Name.capacity() + c.Title.capacity() + c.XAxis.Title.capacity() +
             c.YAxis.Title.capacity() + c.Series.capacity() * sizeof(TsChartSeries);
  for (const TsChartSeries& s : c.Series)
    n += DataBytes(s.Name) + DataBytes(s.Values) + DataBytes(s.Categories) + DataBytes(s.BubbleSizes);
  return n;
}

}  // namespace

bool DeleteChart(TsDocument& ADoc, TsWorksheet* ASheet, int32_t AIndex) {
  TsWorkbook* book = ADoc.Workbook();
  // A null sheet or a missing workbook gives -1, so the one test below refuses these along with a
  // bad chart index.
  const int32_t sheetIndex = ASheet && book ? book->GetWorksheetIndex(ASheet) : -1;
  if (sheetIndex < 0 || AIndex < 0 || size_t(AIndex) >= ASheet->Charts.Count()) return false;
  // The step holds the one copy; undo moves it back into the sheet, redo out again.
  auto kept = std::make_shared<TsChart>(std::move(ASheet->Charts.At(size_t(AIndex))));
  // The chart was moved from, but its emptied slot is still in the list and has to be removed
  // separately.
  ASheet->Charts.Remove(size_t(AIndex));
  ADoc.SetModified(true);
  // By index: the steps between keep the sheets and the other charts where they were.
  if (ADoc.History())
    ADoc.History()->RecordCustom(
        "Delete Chart",
        [&ADoc, sheetIndex, AIndex, kept] {
          TsWorksheet* s = ADoc.Workbook()->GetWorksheetByIndex(sheetIndex);
          if (!s) return;
          // Back at its place: moved down past the charts that came after it.
          const size_t at = std::min(size_t(AIndex), s->Charts.Count());
          s->Charts.Add(std::move(*kept));
          // With A, C, D left and B deleted from index 1, Add gives A, C, D, B; swaps at j = 3 and
          // j = 2 give A, B, C, D.
          for (size_t j = s->Charts.Count() - 1; j > at; --j) std::swap(s->Charts.At(j), s->Charts.At(j - 1));
          ADoc.SetModified(true);
        },
        [&ADoc, sheetIndex, AIndex, kept] {
          TsWorksheet* s = ADoc.Workbook()->GetWorksheetByIndex(sheetIndex);
          // Redo fills the holder again, because undo left it moved from; the next undo depends on
          // that.
          if (!s || size_t(AIndex) >= s->Charts.Count()) return;
          *kept = std::move(s->Charts.At(size_t(AIndex)));
          s->Charts.Remove(size_t(AIndex));
          ADoc.SetModified(true);
        },
        ChartBytes(*kept));
  return true;
}

bool DeleteChartSheet(TsDocument& ADoc, int32_t AIndex) {
  TsWorkbook* book = ADoc.Workbook();
  if (!book || AIndex < 0 || size_t(AIndex) >= book->ChartSheets.size()) return false;
  const size_t at = size_t(AIndex);
  auto kept = std::make_shared<TsChartSheet>(std::move(book->ChartSheets[at]));
  book->ChartSheets.erase(book->ChartSheets.begin() + std::ptrdiff_t(at));
  // The shown chart sheet keeps being shown: a later one moved down a place, the deleted one
  // gives way to the first worksheet.
  const int32_t shown = ADoc.ChartSheetIndex();
  // Runs after the erase, as ShowChartSheet checks its index against the shortened list. With 3
  // shown and 1 deleted, the same chart sheet is now at 2.
  if (shown == AIndex) ADoc.ShowSheet(-1);
  else if (shown > AIndex) ADoc.ShowChartSheet(shown - 1);
  ADoc.SetModified(true);
  if (ADoc.History())
    ADoc.History()->RecordCustom(
        "Delete Chart Sheet",
        [&ADoc, at, kept] {
          std::vector<TsChartSheet>& list = ADoc.Workbook()->ChartSheets;
          const size_t to = std::min(at, list.size());
          // Read before anything is shown, since ShowChartSheet overwrites it; the insert itself
          // does not change the document's index.
          const int32_t shown = ADoc.ChartSheetIndex();
          list.insert(list.begin() + std::ptrdiff_t(to), std::move(*kept));
          // A shown sheet at or past the insertion place moved up by one: shown 1, inserted at 1,
          // now 2. One before that place keeps its index and needs no call.
          if (shown >= int32_t(to)) ADoc.ShowChartSheet(shown + 1);
          else if (shown < 0) ADoc.ShowChartSheet(int32_t(to));
          ADoc.SetModified(true);
        },
        [&ADoc, at, kept] {
          std::vector<TsChartSheet>& list = ADoc.Workbook()->ChartSheets;
          if (at >= list.size()) return;
          *kept = std::move(list[at]);
          list.erase(list.begin() + std::ptrdiff_t(at));
          const int32_t shown = ADoc.ChartSheetIndex();
          if (shown == int32_t(at)) ADoc.ShowSheet(-1);
          else if (shown > int32_t(at)) ADoc.ShowChartSheet(shown - 1);
          ADoc.SetModified(true);
        },
        sizeof(TsChartSheet) + kept->Name.capacity() + ChartBytes(kept->Chart));
  return true;
}

}  // namespace orla
