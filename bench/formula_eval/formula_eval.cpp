// Evaluation and calculation: many small numeric formulas, one sum over a whole column that
// holds few cells, and a long chain of formulas each reading the next.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "orla/formula/recalc.h"
#include "orla/formula/registry.h"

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

// A table of 100,000 data rows under a header row: columns A and B hold numbers, five
// calculated columns C..G each multiply them, written as structured references ("[@A]*[@B]")
// or (a second book) as the same A1 references ("A2*B2"). The two must calculate alike.
constexpr uint32_t kCalculatedColumns = 5;

TsCalcSheetsBook* CalculatedColumnsBook(bool structured) {
  auto* b = new TsCalcSheetsBook;
  b->AddSheet("Sheet1");
  TsTable t;
  t.Name = "Data";
  t.Range = {0, 0, kFormulas, 1 + kCalculatedColumns};
  for (uint32_t c = 0; c < 2 + kCalculatedColumns; ++c) {
    TsTableColumn col;
    col.Name = c < 2 ? std::string(1, static_cast<char>('A' + c)) : "Calc" + std::to_string(c - 1);
    t.Columns.push_back(col);
  }
  b->Tables.Add(std::move(t));
  for (uint32_t r = 1; r <= kFormulas; ++r) {
    PutNumber(*b, r, 0, r);
    PutNumber(*b, r, 1, 0.5);
    const std::string n = std::to_string(r + 1);
    for (uint32_t c = 2; c < 2 + kCalculatedColumns; ++c)
      b->WriteFormula(0, r, c, structured ? "=[@A]*[@B]" : "=A" + n + "*B" + n);
  }
  return b;
}

void CheckCalculatedColumns(benchmark::State& state, TsCalcSheetsBook& book) {
  const TCell* last = book.FindCell(0, kFormulas, 1 + kCalculatedColumns);
  if (!last || last->NumberValue != kFormulas * 0.5) state.SkipWithError("wrong product");
}

void BM_TableCalcColumns100k(benchmark::State& state) {
  static TsCalcSheetsBook* book = CalculatedColumnsBook(true);
  for (auto _ : state) CalcFormulas(*book);
  CheckCalculatedColumns(state, *book);
}
BENCHMARK(BM_TableCalcColumns100k)->Unit(benchmark::kMillisecond);

void BM_A1CalcColumns100k(benchmark::State& state) {
  static TsCalcSheetsBook* book = CalculatedColumnsBook(false);
  for (auto _ : state) CalcFormulas(*book);
  CheckCalculatedColumns(state, *book);
}
BENCHMARK(BM_A1CalcColumns100k)->Unit(benchmark::kMillisecond);

// The incremental calculation's index built over the whole book, then everything calculated.
void BM_TableRecalcColumns100k(benchmark::State& state) {
  static TsCalcSheetsBook* book = CalculatedColumnsBook(true);
  for (auto _ : state) {
    TsRecalcEngine engine(*book);
    engine.FullRecalc();
  }
  CheckCalculatedColumns(state, *book);
}
BENCHMARK(BM_TableRecalcColumns100k)->Unit(benchmark::kMillisecond);

void BM_A1RecalcColumns100k(benchmark::State& state) {
  static TsCalcSheetsBook* book = CalculatedColumnsBook(false);
  for (auto _ : state) {
    TsRecalcEngine engine(*book);
    engine.FullRecalc();
  }
  CheckCalculatedColumns(state, *book);
}
BENCHMARK(BM_A1RecalcColumns100k)->Unit(benchmark::kMillisecond);

// Parsing the texts a file holds for such a column (the table's name written out).
void BM_ParseTableRefs100k(benchmark::State& state) {
  TsCalcSheetsBook book;
  book.AddSheet("Sheet1");
  TsFormulaEnv env;
  env.Context = &book;
  env.SheetIndex = 0;
  for (auto _ : state)
    for (uint32_t r = 0; r < kFormulas; ++r)
      benchmark::DoNotOptimize(ParseFormula("Data[[#This Row],[A]]*Data[[#This Row],[B]]", env));
}
BENCHMARK(BM_ParseTableRefs100k)->Unit(benchmark::kMillisecond);

void BM_ParseA1Refs100k(benchmark::State& state) {
  TsCalcSheetsBook book;
  book.AddSheet("Sheet1");
  TsFormulaEnv env;
  env.Context = &book;
  env.SheetIndex = 0;
  std::vector<std::string> texts;
  for (uint32_t r = 0; r < kFormulas; ++r)
    texts.push_back("A" + std::to_string(r + 2) + "*B" + std::to_string(r + 2));
  for (auto _ : state)
    for (const std::string& t : texts) benchmark::DoNotOptimize(ParseFormula(t, env));
}
BENCHMARK(BM_ParseA1Refs100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
