// xlsx charts: reading a workbook of 1,000 rows x 200 columns with 200 column charts, each of
// one series of 1,000 points with its cache, against the same cells without the charts. The
// difference is what the charts cost a load.

#include <benchmark/benchmark.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/model/addresses.h"
#include "orla/model/charts.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

constexpr uint32_t kPoints = 1000;
constexpr uint32_t kCharts = 200;

std::string ChartFile(bool charts) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Data");
  for (uint32_t r = 0; r < kPoints; ++r)
    for (uint32_t c = 0; c < kCharts; ++c) s->WriteNumberAt(r, c, r * 0.5 + c);
  if (charts)
    for (uint32_t c = 0; c < kCharts; ++c) {
      TsChart chart;
      chart.Anchor = {c * 20, kCharts + 1, c * 20 + 15, kCharts + 8, 0, 0, 0, 0};
      TsChartSeries series;
      const std::string col = GetColString(c);
      series.Values.Ref = "Data!$" + col + "$1:$" + col + "$" + std::to_string(kPoints);
      for (uint32_t r = 0; r < kPoints; ++r) series.Values.Numbers.push_back(r * 0.5 + c);
      chart.Series.push_back(std::move(series));
      s->Charts.Add(std::move(chart));
    }
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  return m.TakeData();
}

void BM_ReadCharts(benchmark::State& state) {
  static const std::string with = ChartFile(true), without = ChartFile(false);
  const std::string& data = state.range(0) ? with : without;
  for (auto _ : state) {
    TsWorkbook wb;
    TMemoryStream in(data);
    wb.ReadFromStream(in, sfidOOXML);
    benchmark::DoNotOptimize(wb.GetWorksheetByIndex(0)->Charts.Count());
  }
}

}  // namespace

BENCHMARK(BM_ReadCharts)->ArgName("charts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace orla
