// The text, information and date add-in functions LibreOffice has of its own, as columns of
// 100,000 formulas would call them: REGEX and FILTERXML compile their pattern once for the
// column, CELL reads one cell's format, the date add-in works on a column of dates.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kCalls = 100000;

// The book is filled on the first call, then shared by the benchmarks here and never freed, so a
// change made to it by one would be seen by the next.
TsCalcSheetsBook& Book() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    int32_t s = b->AddSheet("Sheet1");
    TsCells& cells = b->GetSheet(s).Cells;
    for (uint32_t r = 0; r < kCalls; ++r) {
      TCell* n = cells.AddCell(r, 0);
      n->ContentType = ctNumber;
      // The values run from 40000 to 59999 and then start again, so they can serve as date serials
      // as well as plain numbers.
      n->NumberValue = 40000 + r % 20000;
      TCell* t = cells.AddCell(r, 1);
      t->ContentType = ctText;
      t->SetTextValue("order-" + std::to_string(r) + " from Größe, item " + std::to_string(r % 97));
      TCell* x = cells.AddCell(r, 2);
      x->ContentType = ctText;
      x->SetTextValue("<r><i n='" + std::to_string(r) + "'>" + std::to_string(r % 13) +
                      "</i><i>b</i></r>");
    }
    return b;
  }();
  return *book;
}

void Column(benchmark::State& state, const std::string& text, bool textExpected) {
  // Book() is evaluated before the call is entered, so filling the cells is not part of the loop
  // that is timed.
  EvaluateDownColumn(state, Book(), text, kCalls, 4, textExpected);
}

void BM_RegexExtract100k(benchmark::State& state) {
  Column(state, "REGEX(B1,\"[0-9]+\")", true);
}
BENCHMARK(BM_RegexExtract100k)->Unit(benchmark::kMillisecond);

void BM_RegexReplaceAll100k(benchmark::State& state) {
  // Each text has one hyphen, so "g" finds one match: "order-5 from Größe, item 5" becomes
  // "5:order from Größe, item 5".
  Column(state, "REGEX(B1,\"(\\w+)-(\\d+)\",\"$2:$1\",\"g\")", true);
}
BENCHMARK(BM_RegexReplaceAll100k)->Unit(benchmark::kMillisecond);

// The path takes the first i element and passes over the second, which holds b: for r = 14 the
// result is 1.
void BM_FilterXml100k(benchmark::State& state) { Column(state, "FILTERXML(C1,\"//i[1]\")", true); }
BENCHMARK(BM_FilterXml100k)->Unit(benchmark::kMillisecond);

void BM_EncodeUrl100k(benchmark::State& state) { Column(state, "ENCODEURL(B1)", true); }
BENCHMARK(BM_EncodeUrl100k)->Unit(benchmark::kMillisecond);

void BM_BahtText100k(benchmark::State& state) { Column(state, "BAHTTEXT(A1*3.25)", true); }
BENCHMARK(BM_BahtText100k)->Unit(benchmark::kMillisecond);

void BM_CellFormat100k(benchmark::State& state) { Column(state, "CELL(\"format\",A1)", true); }
BENCHMARK(BM_CellFormat100k)->Unit(benchmark::kMillisecond);

void BM_ErrorTypeRoundSig100k(benchmark::State& state) {
  // ERRORTYPE turns the error into a number, so the sum stays numeric and no text is expected.
  Column(state, "ERRORTYPE(1/0)+ROUNDSIG(A1/7,3)", false);
}
BENCHMARK(BM_ErrorTypeRoundSig100k)->Unit(benchmark::kMillisecond);

void BM_DateAddIn100k(benchmark::State& state) {
  // 400 days span 13 whole months from any start date, so MONTHS adds the same amount on each row.
  Column(state, "DAYSINMONTH(A1)+WEEKNUM_OOO(A1,1)+MONTHS(A1,A1+400,0)+ISLEAPYEAR(A1)", false);
}
BENCHMARK(BM_DateAddIn100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
