// Lookups over a table of 100,000 rows: 10,000 VLOOKUP formulas calculated in full (the index
// of the key column made once, then one probe each), the same after edits of their lookup
// values only (the index kept), sorted lookups (binary searches), and text keys.
#include <benchmark/benchmark.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/recalc.h"

namespace orla {
namespace {

constexpr uint32_t kTableRows = 100000;
constexpr uint32_t kLookups = 10000;

// Column A the keys (numbers or texts), B the values, C the lookup values, D the formulas.
struct LookupBook {
  TsCalcSheetsBook Book;
  TsRecalcEngine Engine{Book};

  LookupBook(bool texts, const char* formula) {
    int32_t s = Book.AddSheet("Sheet1");
    TsCells& cells = Book.GetSheet(s).Cells;
    for (uint32_t r = 0; r < kTableRows; ++r) {
      TCell* key = cells.AddCell(r, 0);
      if (texts) {
        key->ContentType = ctText;
        key->SetTextValue("Key" + std::to_string(r));
      } else {
        key->ContentType = ctNumber;
        key->NumberValue = r;
      }
      TCell* value = cells.AddCell(r, 1);
      value->ContentType = ctNumber;
      value->NumberValue = r * 3.0;
    }
    for (uint32_t i = 0; i < kLookups; ++i) SetLookupValue(i, texts, (i * 7919u) % kTableRows);
    for (uint32_t i = 0; i < kLookups; ++i)
      Book.WriteFormula(s, i, 3, std::string(formula).replace(std::string(formula).find('#'), 1,
                                                              "C" + std::to_string(i + 1)));
  }

  void SetLookupValue(uint32_t i, bool texts, uint32_t key) {
    TsCells& cells = Book.GetSheet(0).Cells;
    TCell* c = cells.FindCell(i, 2);
    if (!c) c = cells.AddCell(i, 2);
    if (texts) {
      c->ContentType = ctText;
      c->SetTextValue("key" + std::to_string(key));
    } else {
      c->ContentType = ctNumber;
      c->NumberValue = key + 0.0;
    }
  }

  bool Check() const {
    const TCell* c = Book.FindCell(0, kLookups - 1, 3);
    return c && c->ContentType == ctNumber;
  }
};

void Full(benchmark::State& state, bool texts, const char* formula) {
  LookupBook b(texts, formula);
  for (auto _ : state) CalcFormulas(b.Book);
  if (!b.Check()) state.SkipWithError("the lookups failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

void BM_Vlookup10kExactFull(benchmark::State& state) {
  Full(state, false, "VLOOKUP(#,A1:B100000,2,FALSE)");
}
void BM_Vlookup10kExactTextFull(benchmark::State& state) {
  Full(state, true, "VLOOKUP(#,A1:B100000,2,FALSE)");
}
void BM_Vlookup10kSortedFull(benchmark::State& state) {
  Full(state, false, "VLOOKUP(#,A1:B100000,2)");
}
void BM_Match10kExactFull(benchmark::State& state) { Full(state, false, "MATCH(#,A1:A100000,0)"); }

// Every lookup value changes, the table does not: the index made on the first calculation
// serves every later one.
void BM_Vlookup10kExactIncremental(benchmark::State& state) {
  LookupBook b(false, "VLOOKUP(#,A1:B100000,2,FALSE)");
  b.Engine.FullRecalc();
  uint32_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (uint32_t i = 0; i < kLookups; ++i) {
      b.SetLookupValue(i, false, (i * 7919u + round) % kTableRows);
      b.Engine.CellChanged(0, i, 2);
    }
    state.ResumeTiming();
    b.Engine.Recalc();
  }
  if (!b.Check()) state.SkipWithError("the lookups failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

BENCHMARK(BM_Vlookup10kExactFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vlookup10kExactTextFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vlookup10kSortedFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Match10kExactFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vlookup10kExactIncremental)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla
