// xlsx throughput: a workbook of 100,000 x 10 cells, half numbers of 1 to 15 significant
// digits, half short texts (5,000 distinct). Written by ORLA, read back as ORLA writes it, and
// read in other writers' shape (s="0" t="n" on every number, spans on every row). Each read
// and write also runs once in a child process that reports its peak resident size
// (peak_rss_mb), so earlier runs do not hide it.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orla/base/streams.h"
#include "common/cf_rules.h"
#include "common/peak_rss.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kRows = 100000;
constexpr uint32_t kCols = 10;

uint32_t Next(uint32_t& x) {
  x ^= x << 13, x ^= x >> 17, x ^= x << 5;
  return x;
}

double NumberAt(uint32_t& x) {
  const int digits = 1 + static_cast<int>(Next(x) % 15);
  double v = static_cast<double>(Next(x) % 1000000000u) * 1000000.0 + Next(x) % 1000000u;
  double scale = 1;
  for (int i = 0; i < 15 - digits; ++i) scale *= 10;
  return static_cast<double>(static_cast<int64_t>(v / scale)) / 100.0;
}

void Fill(TsWorkbook& wb) {
  TsWorksheet* s = wb.AddWorksheet("Data");
  uint32_t x = 2463534242u;
  for (uint32_t r = 0; r < kRows; ++r)
    for (uint32_t c = 0; c < kCols; ++c) {
      if (c % 2 == 0)
        s->WriteNumberAt(r, c, NumberAt(x));
      else
        s->WriteTextAt(r, c, "text" + std::to_string(Next(x) % 5000));
    }
}

const std::string& OrlaFile() {
  static const std::string data = [] {
    TsWorkbook wb;
    Fill(wb);
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    return m.TakeData();
  }();
  return data;
}

// The same cells as other programs write them.
const std::string& OtherFile() {
  static const std::string data = [] {
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    uint32_t x = 2463534242u;
    char buf[64];
    for (uint32_t r = 0; r < kRows; ++r) {
      sheet += "<row r=\"" + std::to_string(r + 1) + "\" spans=\"1:10\" x14ac:dyDescent=\"0.25\">";
      for (uint32_t c = 0; c < kCols; ++c) {
        sheet += "<c r=\"";
        sheet += static_cast<char>('A' + c);
        sheet += std::to_string(r + 1);
        if (c % 2 == 0) {
          std::snprintf(buf, sizeof buf, "%.15g", NumberAt(x));
          sheet += "\" s=\"0\" t=\"n\"><v>";
          sheet += buf;
        } else {
          sheet += "\" s=\"0\" t=\"s\"><v>" + std::to_string(Next(x) % 5000);
        }
        sheet += "</v></c>";
      }
      sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "count=\"500000\" uniqueCount=\"5000\">";
    for (int i = 0; i < 5000; ++i) sst += "<si><t>text" + std::to_string(i) + "</t></si>";
    sst += "</sst>";
    TStreamZipper z;
    z.AddEntry("xl/workbook.xml",
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    z.AddEntry("xl/styles.xml",
               "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>");
    z.AddEntry("xl/sharedStrings.xml", sst);
    z.AddEntry("xl/worksheets/sheet1.xml", sheet);
    TMemoryStream m;
    z.SaveToStream(m);
    return m.TakeData();
  }();
  return data;
}

// Peak resident size in MB of one task (see main) run by this program in a fresh process:
// reading the package file, or building the workbook and writing it (the workbook's own
// memory included).
double ChildPeakMB(const char* task, const std::string& file = {}) {
  return bench::ChildPeakMB({"bench_ooxml", "--peak-task", task, file});
}

void Read(const std::string& data) {
  TMemoryStream m(data);
  TsWorkbook wb;
  wb.ReadFromStream(m, sfidOOXML);
  benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->GetCellCount());
}

// Times reads of data alone and reports the time per item of n under counter.
void TimeReads(benchmark::State& state, const std::string& data, int64_t n, const char* counter) {
  double ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Read(data);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters[counter] = ns / static_cast<double>(state.iterations()) / static_cast<double>(n);
}

void ReadBench(benchmark::State& state, const std::string& data) {
  // The package file is read from memory; its size is the bytes processed.
  const std::string file = "/tmp/orla-bench-ooxml-" + std::to_string(getpid()) + ".xlsx";
  {
    TMemoryStream m(data);
    m.SaveToFile(file);
  }
  const double peak = ChildPeakMB("read", file);
  std::remove(file.c_str());
  for (auto _ : state) Read(data);
  state.counters["peak_rss_mb"] = peak;
  state.counters["package_mb"] = static_cast<double>(data.size()) / 1e6;
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
}

void BM_ReadOrlaShape(benchmark::State& state) { ReadBench(state, OrlaFile()); }
void BM_ReadOtherShape(benchmark::State& state) { ReadBench(state, OtherFile()); }
// The same read with the cells parsed by expat instead of the scanner.
void BM_ReadOrlaShapeExpat(benchmark::State& state) {
  ooxml::SetSheetScannerEnabled(false);
  ReadBench(state, OrlaFile());
  ooxml::SetSheetScannerEnabled(true);
}

void BM_Write(benchmark::State& state) {
  TsWorkbook wb;
  Fill(wb);
  const double peak = ChildPeakMB("write");
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    bytes += m.GetSize();
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(kRows) * kCols, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(bytes);
}

// Distinct shared strings of 20 to 60 characters, each used by one cell: the time per string
// should not grow with their number.
void BM_SharedStrings(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string data;
  {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    uint32_t x = 88172645u;
    for (int64_t i = 0; i < n; ++i) {
      std::string t = std::to_string(i) + ":";
      const size_t len = 20 + Next(x) % 41;
      while (t.size() < len) t += static_cast<char>('a' + Next(x) % 26);
      s->WriteTextAt(static_cast<uint32_t>(i / 10), static_cast<uint32_t>(i % 10), t);
    }
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    data = m.TakeData();
  }
  TimeReads(state, data, n, "ns_per_string");
}

// A sheet with n conditional-format ranges (one cell each, a comparison with its own
// differential format and a colour scale), loaded and saved: the time per range should not
// grow with their number.
void BM_ConditionalFormats(benchmark::State& state) {
  const int64_t n = state.range(0);
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t row = static_cast<uint32_t>(i / 10), col = static_cast<uint32_t>(i % 10);
    s->WriteNumberAt(row, col, static_cast<double>(i));
    TsConditionalFormat f;
    f.Ranges.push_back({row, col, row, col});
    TsCFRule r = GreaterThanRule(i);
    TsCFRule scale;
    scale.Kind = cfrColorScale;
    scale.Stops.resize(2);
    scale.Stops[1].Value.Kind = cfvMax;
    f.Rules = {r, scale};
    s->ConditionalFormats.Add(*s, f);
  }
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  const std::string data = m.TakeData();
  double ns = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TsWorkbook back;
    TMemoryStream in(data);
    back.ReadFromStream(in, sfidOOXML);
    TMemoryStream out;
    back.WriteToStream(out, sfidOOXML);
    benchmark::DoNotOptimize(out.GetSize());
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["ns_per_range"] = ns / static_cast<double>(state.iterations()) / static_cast<double>(n);
}

// A table of 100,000 rows: columns A and B of numbers and five calculated columns, their
// formulas in structured references ("Table1[[#This Row],[A]]*Table1[[#This Row],[B]]") or in
// A1 references ("A2*B2"), each cell with its formula and value as other programs write them.
constexpr uint32_t kTableRows = 100000;

std::string TableFile(bool structured) {
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c><c r=\"B1\" "
      "t=\"inlineStr\"><is><t>B</t></is></c>";
  for (int k = 1; k <= 5; ++k)
    sheet += "<c r=\"" + std::string(1, static_cast<char>('B' + k)) + "1\" t=\"inlineStr\"><is><t>P" +
             std::to_string(k) + "</t></is></c>";
  sheet += "</row>";
  const std::string tableFormula = "Table1[[#This Row],[A]]*Table1[[#This Row],[B]]";
  for (uint32_t r = 2; r <= kTableRows + 1; ++r) {
    const std::string row = std::to_string(r);
    const double a = r % 97, b = r % 89 + 0.5;
    sheet += "<row r=\"" + row + "\"><c r=\"A" + row + "\"><v>" + std::to_string(static_cast<int>(a)) +
             "</v></c><c r=\"B" + row + "\"><v>" + std::to_string(b) + "</v></c>";
    for (int k = 1; k <= 5; ++k) {
      sheet += "<c r=\"";
      sheet += static_cast<char>('B' + k);
      sheet += row + "\"><f>";
      sheet += structured ? tableFormula : "A" + row + "*B" + row;
      sheet += "</f><v>" + std::to_string(a * b) + "</v></c>";
    }
    sheet += "</row>";
  }
  sheet += "</sheetData><tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts></worksheet>";
  std::string table =
      "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" "
      "name=\"Table1\" displayName=\"Table1\" ref=\"A1:G" + std::to_string(kTableRows + 1) +
      "\"><autoFilter ref=\"A1:G" + std::to_string(kTableRows + 1) +
      "\"/><tableColumns count=\"7\"><tableColumn id=\"1\" name=\"A\"/><tableColumn id=\"2\" "
      "name=\"B\"/>";
  for (int k = 1; k <= 5; ++k)
    table += "<tableColumn id=\"" + std::to_string(k + 2) + "\" name=\"P" + std::to_string(k) +
             "\"><calculatedColumnFormula>" +
             (structured ? tableFormula : std::string("A2*B2")) +
             "</calculatedColumnFormula></tableColumn>";
  table += "</tableColumns><tableStyleInfo name=\"TableStyleMedium2\" showRowStripes=\"1\"/></table>";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml",
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/_rels/workbook.xml.rels",
             rels + "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                    "</Relationships>");
  z.AddEntry("xl/worksheets/sheet1.xml", sheet);
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels",
             rels + "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/table\" Target=\"../tables/table1.xml\"/>"
                    "</Relationships>");
  z.AddEntry("xl/tables/table1.xml", table);
  TMemoryStream m;
  z.SaveToStream(m);
  return m.TakeData();
}

// Loads the table's workbook with its formulas, then recalculates it: structured references
// should cost no more than the A1 ones. kept_formulas counts the formulas the engine did not
// parse (kept as their text).
void TableBench(benchmark::State& state, bool structured) {
  static const std::string files[2] = {TableFile(false), TableFile(true)};
  const std::string& data = files[structured ? 1 : 0];
  const bool recalc = state.range(0) != 0;
  uint64_t kept = 0;
  for (auto _ : state) {
    TMemoryStream m(data);
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.ReadFromStream(m, sfidOOXML);
    if (recalc) wb.CalcFormulas();
    state.PauseTiming();
    kept = 0;
    wb.GetWorksheetByIndex(0)->Formulas.ForEach([&](TsFormula* f) { kept += f->IsKept() ? 1 : 0; });
    benchmark::DoNotOptimize(wb.Tables().Count());
    state.ResumeTiming();
  }
  state.counters["kept_formulas"] = static_cast<double>(kept);
  state.counters["formulas_per_s"] = benchmark::Counter(
      static_cast<double>(kTableRows) * 5, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_TableA1Formulas(benchmark::State& state) { TableBench(state, false); }
void BM_TableStructuredFormulas(benchmark::State& state) { TableBench(state, true); }

// A sheet of n small tables (two columns, three rows each), loaded: the time per table should
// not grow with their number.
void BM_ManyTables(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string data;
  {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    for (int64_t i = 0; i < n; ++i) {
      TsTable t;
      t.Name = "T_" + std::to_string(i);
      const uint32_t row = static_cast<uint32_t>(i / 100) * 4, col = static_cast<uint32_t>(i % 100) * 3;
      t.Range = {row, col, row + 2, col + 1};
      t.Columns.resize(2);
      t.Columns[0].Name = "A";
      t.Columns[1].Name = "B";
      s->WriteTextAt(row, col, "A");
      s->WriteTextAt(row, col + 1, "B");
      wb.AddTable(t);
    }
    TMemoryStream m;
    wb.WriteToStream(m, sfidOOXML);
    data = m.TakeData();
  }
  TimeReads(state, data, n, "ns_per_table");
}

BENCHMARK(BM_ManyTables)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableA1Formulas)->ArgName("recalc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableStructuredFormulas)->ArgName("recalc")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStrings)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOrlaShape)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadOtherShape)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadOrlaShapeExpat)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ConditionalFormats)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

int main(int argc, char** argv) {
  using namespace orla;
  if (argc == 4 && std::string(argv[1]) == "--peak-task") {
    const std::string task = argv[2];
    if (task == "write") {
      TsWorkbook wb;
      Fill(wb);
      TMemoryStream m;
      wb.WriteToStream(m, sfidOOXML);
    } else {
      TsWorkbook wb;
      wb.ReadFromFile(argv[3], sfidOOXML);
    }
    bench::PrintPeakMB();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
