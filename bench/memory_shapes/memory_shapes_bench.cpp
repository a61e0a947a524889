// Memory on the shapes real files have: hyperlinks (1,000 distinct targets, or each its own),
// a million cell styles of which 50 differ (.xlsx records, .ods automatic styles each of its own
// name), a million distinct 100-character texts; and the time of merging many ranges. Each file is read by a fresh child process (this program again,
// --mem-task FILE) that reports what the loaded workbook holds (resident size after the load
// less before it) and the peak during the load; the same cells without the feature give the
// baseline, so held_mb - base_mb is the feature's own cost and peak_mb - base_peak_mb its cost
// while loading. A file the reader refuses reports -1.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "common/peak_rss.h"
#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kN = 1000000;

std::string SaveXlsx(TsWorkbook& wb) {
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  return m.TakeData();
}

// A package with one sheet and the given styles and sheet body.
std::string Package(const std::string& styles, const std::string& sheetData) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml",
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/styles.xml", styles);
  z.AddEntry("xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<sheetData>" + sheetData + "</sheetData></worksheet>");
  TMemoryStream m;
  z.SaveToStream(m);
  return m.TakeData();
}

// A number per row, with a hyperlink on it (links) or without; 1,000 distinct targets or
// (distinct) one per link.
std::string Links(bool links, uint32_t n, TsSpreadFormatID format, bool distinct = false) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Data");
  for (uint32_t r = 0; r < n; ++r) {
    TCell* c = s->WriteNumberAt(r, 0, r);
    if (links)
      s->WriteHyperlink(c, "https://example.com/catalogue/item/" + std::to_string(distinct ? r : r % 1000),
                        r % 2 ? "Open the item" : "", false, false);
  }
  TMemoryStream m;
  wb.WriteToStream(m, format);
  return m.TakeData();
}
// .xlsx: a relationship per link, so 300,000 keep the relationships part below the size
// the reader takes.
std::string LinksXlsx(bool links) { return Links(links, 300000, sfidOOXML); }
std::string LinksOds(bool links) { return Links(links, kN, sfidOpenDocument); }
std::string DistinctLinksXlsx(bool links) { return Links(links, 300000, sfidOOXML, true); }
std::string DistinctLinksOds(bool links) { return Links(links, kN, sfidOpenDocument, true); }

// n rows of a number each, every cell with an automatic style of its own name (styled) or
// none; 50 distinct style contents.
std::string OdsStyles(bool styled, uint32_t n) {
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "office:version=\"1.2\"><office:automatic-styles>";
  for (uint32_t i = 0; styled && i < n; ++i)
    content += "<style:style style:name=\"ce" + std::to_string(i) +
               "\" style:family=\"table-cell\"><style:text-properties fo:font-size=\"" +
               std::to_string(8 + i % 50) + "pt\"/></style:style>";
  content += "</office:automatic-styles><office:body><office:spreadsheet><table:table "
             "table:name=\"Data\">";
  for (uint32_t r = 0; r < n; ++r) {
    content += "<table:table-row><table:table-cell";
    if (styled) content += " table:style-name=\"ce" + std::to_string(r) + "\"";
    content += " office:value-type=\"float\" office:value=\"1\"/></table:table-row>";
  }
  content += "</table:table></office:spreadsheet></office:body></office:document-content>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  z.AddEntry("content.xml", content);
  TMemoryStream m;
  z.SaveToStream(m);
  return m.TakeData();
}
std::string OdsStylesMillion(bool styled) { return OdsStyles(styled, kN); }
std::string OdsStyles100k(bool styled) { return OdsStyles(styled, 100000); }

// 1M cells, the cell of row r using style r (styled) or none; 50 distinct style records.
std::string Styles(bool styled) {
  std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts "
      "count=\"50\">";
  for (int i = 0; i < 50; ++i)
    styles += "<font><sz val=\"" + std::to_string(8 + i) + "\"/><name val=\"Arial\"/></font>";
  styles += "</fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
            "<borders count=\"1\"><border/></borders>";
  const uint32_t xfs = styled ? kN : 1;
  styles += "<cellXfs count=\"" + std::to_string(xfs) + "\">";
  for (uint32_t i = 0; i < xfs; ++i)
    styles += "<xf fontId=\"" + std::to_string(i % 50) + "\" applyFont=\"1\"/>";
  styles += "</cellXfs></styleSheet>";
  std::string rows;
  for (uint32_t r = 0; r < kN; ++r) {
    const std::string ref = std::to_string(r + 1);
    rows += "<row r=\"" + ref + "\"><c r=\"A" + ref + "\"";
    if (styled) rows += " s=\"" + std::to_string(r) + "\"";
    rows += "><v>1</v></c></row>";
  }
  return Package(styles, rows);
}

// 1M distinct texts of 100 characters, or numbers in the same cells.
std::string Texts(bool texts) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Data");
  std::string t(100, 'x');
  for (uint32_t r = 0; r < kN; ++r) {
    if (!texts) {
      s->WriteNumberAt(r, 0, r);
      continue;
    }
    const std::string n = std::to_string(r);
    std::memcpy(t.data(), n.data(), n.size());
    s->WriteTextAt(r, 0, t);
  }
  return SaveXlsx(wb);
}

// The child: loads the file and prints "held peak" in MB over what it had before.
int MemTask(const char* file, const char* format) {
  const long before = bench::StatusKB("VmRSS:");
  TsWorkbook wb;
  try {
    wb.ReadFromFile(file, std::atoi(format));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::printf("-1 -1\n");
    return 0;
  }
  const long after = bench::StatusKB("VmRSS:"), peak = bench::StatusKB("VmHWM:");
  std::printf("%.1f %.1f\n", (after - before) / 1024.0, (peak - before) / 1024.0);
  return 0;
}

// Runs the child on the file; held and peak in MB.
void ChildMem(const std::string& data, TsSpreadFormatID format, double& held, double& peak) {
  const std::string file = "/tmp/orla-bench-mem-" + std::to_string(getpid()) + ".xlsx";
  {
    TMemoryStream m(data);
    m.SaveToFile(file);
  }
  int fds[2];
  held = peak = -1;
  if (pipe(fds) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    execl("/proc/self/exe", "bench_memory_shapes", "--mem-task", file.c_str(),
          std::to_string(format).c_str(), nullptr);
    _exit(1);
  }
  close(fds[1]);
  char buf[128] = {};
  (void)!read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::remove(file.c_str());
  std::sscanf(buf, "%lf %lf", &held, &peak);
}

void MemBench(benchmark::State& state, std::string (*make)(bool), uint32_t n = kN,
              TsSpreadFormatID format = sfidOOXML) {
  double held = 0, peak = 0, baseHeld = 0, basePeak = 0;
  ChildMem(make(false), format, baseHeld, basePeak);
  ChildMem(make(true), format, held, peak);
  for (auto _ : state) benchmark::DoNotOptimize(held);
  state.counters["held_mb"] = held;
  state.counters["peak_mb"] = peak;
  state.counters["base_mb"] = baseHeld;
  state.counters["base_peak_mb"] = basePeak;
  state.counters["own_mb"] = held - baseHeld;
  state.counters["own_peak_mb"] = peak - basePeak;
  state.counters["own_B_per_item"] = (held - baseHeld) * 1048576.0 / n;
}

void BM_HyperlinksXlsx300k(benchmark::State& state) { MemBench(state, LinksXlsx, 300000); }
BENCHMARK(BM_HyperlinksXlsx300k)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_MillionHyperlinksOds(benchmark::State& state) {
  MemBench(state, LinksOds, kN, sfidOpenDocument);
}
BENCHMARK(BM_MillionHyperlinksOds)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_DistinctHyperlinksXlsx300k(benchmark::State& state) {
  MemBench(state, DistinctLinksXlsx, 300000);
}
BENCHMARK(BM_DistinctHyperlinksXlsx300k)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_MillionDistinctHyperlinksOds(benchmark::State& state) {
  MemBench(state, DistinctLinksOds, kN, sfidOpenDocument);
}
BENCHMARK(BM_MillionDistinctHyperlinksOds)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_OdsAutomaticStyles100k(benchmark::State& state) {
  MemBench(state, OdsStyles100k, 100000, sfidOpenDocument);
}
BENCHMARK(BM_OdsAutomaticStyles100k)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_MillionOdsAutomaticStyles(benchmark::State& state) {
  MemBench(state, OdsStylesMillion, kN, sfidOpenDocument);
}
BENCHMARK(BM_MillionOdsAutomaticStyles)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_MillionStyleRecords(benchmark::State& state) { MemBench(state, Styles); }
BENCHMARK(BM_MillionStyleRecords)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_MillionDistinctTexts(benchmark::State& state) { MemBench(state, Texts); }
BENCHMARK(BM_MillionDistinctTexts)->Iterations(1)->Unit(benchmark::kMillisecond);

// n ranges of 1 x 2 cells side by side (4 per row), merged one by one as a reader merges them
// (no recalculation after each), then every cell looked up once.
void BM_MergeRanges(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  double mergeS = 0, lookS = 0;
  for (auto _ : state) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    wb.Options.Exclude(boAutoCalc);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < n; ++i) s->MergeCells(i / 4, i % 4 * 2, i / 4, i % 4 * 2 + 1);
    const auto t1 = std::chrono::steady_clock::now();
    size_t found = 0;
    for (uint32_t i = 0; i < n; ++i) found += s->IsMergeBase(s->FindCell(i / 4, i % 4 * 2 + 1)) ? 0 : 1;
    benchmark::DoNotOptimize(found);
    const auto t2 = std::chrono::steady_clock::now();
    mergeS += std::chrono::duration<double>(t1 - t0).count();
    lookS += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["merge_s"] = mergeS / static_cast<double>(state.iterations());
  state.counters["lookup_s"] = lookS / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MergeRanges)->Arg(12500)->Arg(50000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same with one merged column range beside them (every lookup window reaches far up).
void BM_MergeRangesBesideTallRange(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  double lookS = 0;
  for (auto _ : state) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    wb.Options.Exclude(boAutoCalc);
    s->MergeCells(0, 9, n / 4 + 1, 9);
    for (uint32_t i = 0; i < n; ++i) s->MergeCells(i / 4, i % 4 * 2, i / 4, i % 4 * 2 + 1);
    const auto t1 = std::chrono::steady_clock::now();
    size_t found = 0;
    for (uint32_t i = 0; i < n; ++i) found += s->IsMergeBase(s->FindCell(i / 4, i % 4 * 2 + 1)) ? 0 : 1;
    benchmark::DoNotOptimize(found);
    lookS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  }
  state.counters["lookup_s"] = lookS / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MergeRangesBesideTallRange)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--mem-task") == 0) return orla::MemTask(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
