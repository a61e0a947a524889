// ods styling throughput: 100,000 number cells over 10,000 distinct cell formats, each with its
// own number format, plus 100,000 rich-text cells of 3 runs over 50 fonts, written and read
// back. The argument multiplies every count (1 and 2): the time should no more than double.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Numbers go in columns 0 to 9 and rich text in columns 10 to 19 of the same rows, so scale 1
// gives 10,000 rows of 20 cells.
void FillStyled(TsWorkbook& wb, int scale) {
  TsWorksheet* s = wb.AddWorksheet("Styled");
  const int32_t formats = 10000 * scale, cells = 100000 * scale, fonts = 50 * scale;
  std::vector<int32_t> fmtIndex(static_cast<size_t>(formats));
  for (int32_t i = 0; i < formats; ++i) {
    TsCellFormat f;
    // The quoted suffix keeps the codes distinct: i = 7 gives #,##0.00" u7".
    const std::string code = "#,##0.00\" u" + std::to_string(i) + "\"";
    f.NumberFormatIndex = wb.AddNumberFormat(code);
    f.NumberFormat = nfCustom;
    f.NumberFormatStr = code;
    f.UsedFormattingFields.Include(uffNumberFormat);
    fmtIndex[static_cast<size_t>(i)] = wb.AddCellFormat(f);
  }
  std::vector<int32_t> fontIndex(static_cast<size_t>(fonts));
  for (int32_t i = 0; i < fonts; ++i)
    fontIndex[static_cast<size_t>(i)] = wb.AddFont("Font " + std::to_string(i), 10.0f + static_cast<float>(i % 7),
                                                   i % 2 ? TsFontStyles{fssBold} : TsFontStyles{}, static_cast<TsColor>(i * 4999));
  const uint32_t rows = static_cast<uint32_t>(cells / 10);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < 10; ++c) {
      TCell* cell = s->WriteNumberAt(r, c, r * 1.25 + c);
      // Formats are dealt out in turn, so neighbouring cells never share one. At scale 1, row 1000
      // column 0 is cell 10,000 and starts again at format 0; each format serves ten cells.
      cell->FormatIndex = fmtIndex[(r * 10 + c) % static_cast<uint32_t>(formats)];
      const size_t k = (r * 10 + c) % static_cast<size_t>(fonts);
      // Three consecutive fonts, wrapping at the end of the list: k = 49 of 50 takes fonts 49, 0
      // and 1.
      TsRichTextParams runs = {{1, fontIndex[k], 0},
                               {4, fontIndex[(k + 1) % fontIndex.size()], 0},
                               {7, fontIndex[(k + 2) % fontIndex.size()], 0}};
      s->WriteTextAt(r, c + 10, "abcdefghi", runs);
    }
}

void BM_StyledWrite(benchmark::State& state) {
  TsWorkbook wb;
  // Filled once before the loop, so only the writing is timed.
  FillStyled(wb, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, sfidOpenDocument);
    benchmark::DoNotOptimize(m.GetSize());
  }
}

void BM_StyledRead(benchmark::State& state) {
  std::string data;
  {
    // This scope frees the source workbook before the timed loop; only the package bytes in data
    // remain.
    TsWorkbook wb;
    FillStyled(wb, static_cast<int>(state.range(0)));
    TMemoryStream m;
    wb.WriteToStream(m, sfidOpenDocument);
    data = m.TakeData();
  }
  for (auto _ : state) {
    TMemoryStream m(data);
    // A new workbook for each pass keeps loads from piling up; its destruction falls within the
    // measured time.
    TsWorkbook wb;
    wb.ReadFromStream(m, sfidOpenDocument);
    benchmark::DoNotOptimize(wb.GetNumCellFormats());
  }
  state.counters["package_mb"] = static_cast<double>(data.size()) / 1e6;
}

// At Arg 2 the sheet has 20,000 rows, 20,000 formats and 100 fonts.
BENCHMARK(BM_StyledWrite)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
