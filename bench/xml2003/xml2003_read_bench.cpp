// XML Spreadsheet 2003 reads: 1,000,000 cells (100,000 rows x 10, half numbers, half short
// texts) as ORLA writes them, read with the row scanner and with expat alone; and the same
// cells with a formula in every tenth cell, whose formulas are parsed once every sheet exists.

#include <benchmark/benchmark.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kReadRows = 100000;
constexpr uint32_t kReadCols = 10;

std::string Document(bool formulas) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Data");
  uint32_t x = 2463534242u;
  for (uint32_t r = 0; r < kReadRows; ++r)
    for (uint32_t c = 0; c < kReadCols; ++c) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      if (formulas && c == kReadCols - 1)
        s->WriteFormulaAt(r, c, "A" + std::to_string(r + 1) + "*2");
      else if (c % 2 == 0)
        s->WriteNumberAt(r, c, static_cast<double>(x % 10000000) / 100.0);
      else
        s->WriteTextAt(r, c, "text" + std::to_string(x % 5000));
    }
  if (formulas) wb.CalcFormulas();
  TMemoryStream m;
  wb.WriteToStream(m, sfidExcelXML);
  return m.TakeData();
}

void Read(benchmark::State& state, bool formulas, bool scan) {
  static const std::string plain = Document(false), withFormulas = Document(true);
  const std::string& doc = formulas ? withFormulas : plain;
  TsSpreadExcelXMLReader::UseRowScanner(scan);
  for (auto _ : state) {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TMemoryStream in(doc);
    wb.ReadFromStream(in, sfidExcelXML);
    benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0));
  }
  TsSpreadExcelXMLReader::UseRowScanner(true);
  state.counters["cells"] = kReadRows * kReadCols;
  state.counters["input_mb"] = static_cast<double>(doc.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
}

void BM_Read1MCells(benchmark::State& state) { Read(state, false, true); }
void BM_Read1MCellsExpatOnly(benchmark::State& state) { Read(state, false, false); }
void BM_Read1MCellsFormulas(benchmark::State& state) { Read(state, true, true); }

BENCHMARK(BM_Read1MCells)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Read1MCellsExpatOnly)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Read1MCellsFormulas)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace orla
