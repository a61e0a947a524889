// IRR of 1,000 cash flows, and a database sum over a large table with two alternatives.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "bench_eval.h"

namespace orla {
namespace {

constexpr uint32_t kFlows = 1000;
constexpr uint32_t kRecords = 100000;

TsCalcSheetsBook& FinanceBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook();
    TsCells& cells = b->GetSheet(b->AddSheet("Sheet1")).Cells;
    // One outlay, then receipts that vary around a level: a rate near 8 %.
    TCell* first = cells.AddCell(0, 0);
    first->ContentType = ctNumber;
    first->NumberValue = -10000.0;
    for (uint32_t r = 1; r < kFlows; ++r) {
      TCell* c = cells.AddCell(r, 0);
      c->ContentType = ctNumber;
      c->NumberValue = 800.0 + static_cast<double>((r * 37) % 200);
    }
    // A table: name, region, amount; criteria asking for two regions above an amount.
    static const char* const kRegions[] = {"north", "south", "east", "west"};
    const char* const heads[] = {"Name", "Region", "Amount"};
    for (uint32_t c = 0; c < 3; ++c) {
      TCell* h = cells.AddCell(0, 2 + c);
      h->ContentType = ctText;
      h->SetTextValue(heads[c]);
    }
    for (uint32_t r = 1; r <= kRecords; ++r) {
      TCell* n = cells.AddCell(r, 2);
      n->ContentType = ctText;
      n->SetTextValue("item");
      TCell* g = cells.AddCell(r, 3);
      g->ContentType = ctText;
      g->SetTextValue(kRegions[r % 4]);
      TCell* v = cells.AddCell(r, 4);
      v->ContentType = ctNumber;
      v->NumberValue = static_cast<double>((r * 13) % 977);
    }
    const char* const crit[3][2] = {{"Region", "Amount"}, {"north", ">500"}, {"east", ">500"}};
    for (uint32_t r = 0; r < 3; ++r)
      for (uint32_t c = 0; c < 2; ++c) {
        TCell* x = cells.AddCell(r, 6 + c);
        x->ContentType = ctText;
        x->SetTextValue(crit[r][c]);
      }
    return b;
  }();
  return *book;
}

void BM_Irr1000(benchmark::State& state) {
  EvaluateInBook(state, FinanceBook(), "IRR(A1:A1000)", 0, 10);
}
BENCHMARK(BM_Irr1000)->Unit(benchmark::kMicrosecond);

void BM_DSum100k(benchmark::State& state) {
  EvaluateInBook(state, FinanceBook(), "DSUM(C1:E100001,\"Amount\",G1:H3)", 0, 10);
}
BENCHMARK(BM_DSum100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
