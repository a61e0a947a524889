// Evaluation and calculation: many small numeric formulas, one sum over a whole column that
// holds few cells, and a long chain of formulas each reading the next.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/args.h"
#include "formula/calc.h"
#include "formula/parser.h"
#include "formula/registry.h"

namespace orla {
namespace {

constexpr uint32_t kFormulas = 100000;

void PutNumber(TsCalcSheetsBook& book, uint32_t row, uint32_t col, double v) {
  TCell* c = book.GetSheet(0).Cells.AddCell(row, col);
  c->ContentType = ctNumber;
  c->NumberValue = v;
}

// C{i} = A{i}*2+B{i} for 100,000 rows.
TsCalcSheetsBook& RowFormulasBook() {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook;
    b->AddSheet("Sheet1");
    for (uint32_t r = 0; r < kFormulas; ++r) {
      PutNumber(*b, r, 0, r);
      PutNumber(*b, r, 1, 0.5);
      std::string n = std::to_string(r + 1);
      b->WriteFormula(0, r, 2, "=A" + n + "*2+B" + n);
    }
    return b;
  }();
  return *book;
}

// The evaluation alone: every formula once, results not written.
void BM_Evaluate100k(benchmark::State& state) {
  TsCalcSheetsBook& book = RowFormulasBook();
  TsEvalScratch scratch;
  TsExpressionResult r;
  TsEvalCall call;
  call.Book = &book;
  for (auto _ : state) {
    double sum = 0;
    book.GetSheet(0).Formulas.ForEach([&](TsFormula* f) {
      call.Row = f->Row;
      call.Col = f->Col;
      EvaluateFormula(*f->Parser, call, r, scratch);
      sum += r.ResFloat;
    });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Evaluate100k)->Unit(benchmark::kMillisecond);

// The whole recalculation: states reset, dependencies looked for, results written into cells.
void BM_CalcFormulas100k(benchmark::State& state) {
  TsCalcSheetsBook& book = RowFormulasBook();
  for (auto _ : state) CalcFormulas(book);
}
BENCHMARK(BM_CalcFormulas100k)->Unit(benchmark::kMillisecond);

// SUM(A1:A1048576) over 1,000 stored cells spread down the column. Until the function library
// provides SUM, the same walk is measured as the range value read through ArgsToFloatArray.
void BM_SumWholeColumn(benchmark::State& state) {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook;
    b->AddSheet("Sheet1");
    for (uint32_t i = 0; i < 1000; ++i) PutNumber(*b, i * 1000, 0, i);
    return b;
  }();
  const TsExprIdentifierDef* sum = GetBuiltInExpressionManager().FindIdentifier("SUM");
  bool haveSum = FindFunctionHandler(sum) != nullptr;
  TsFormulaEnv env;
  env.Context = book;
  env.SheetIndex = 0;
  auto f = ParseFormula(haveSum ? "SUM(A1:A1048576)" : "A1:A1048576", env);
  TsEvalCall call;
  call.Book = book;
  call.Col = 5;
  TsEvalScratch scratch;
  TsExpressionResult r;
  TsExprFloatArray values;
  double total = 0;
  for (auto _ : state) {
    EvaluateFormula(*f, call, r, scratch);
    if (haveSum) {
      total = ArgToFloat(r);
    } else {
      TsErrorValue err;
      ArgsToFloatArray(TsExprArgs(&r, 1), values, err);
      total = 0;
      for (double v : values) total += v;
    }
    benchmark::DoNotOptimize(total);
  }
  if (total != 499500.0) state.SkipWithError("wrong sum");
  state.SetLabel(haveSum ? "SUM" : "range walk (no SUM handler yet)");
}
BENCHMARK(BM_SumWholeColumn)->Unit(benchmark::kMicrosecond);

// A1 = A2+1, A2 = A3+1, ..., the last a number: calculated in store order, so every formula
// first needs all the formulas below it.
void BM_Chain100k(benchmark::State& state) {
  static TsCalcSheetsBook* book = [] {
    auto* b = new TsCalcSheetsBook;
    b->AddSheet("Sheet1");
    for (uint32_t r = 0; r < kFormulas; ++r)
      b->WriteFormula(0, r, 0, "=A" + std::to_string(r + 2) + "+1");
    PutNumber(*b, kFormulas, 0, 0);
    return b;
  }();
  for (auto _ : state) CalcFormulas(*book);
  if (book->FindCell(0, 0, 0)->NumberValue != kFormulas) state.SkipWithError("wrong chain");
}
BENCHMARK(BM_Chain100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
