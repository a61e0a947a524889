// The loop of the function benchmarks: one formula evaluated in a prepared book, again and again.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "formula/calc.h"
#include "formula/parser.h"

namespace orla {

// Evaluates text as the formula of the cell at row, col of the book's first sheet; the run is
// marked failed when the result is an error or not as errorExpected says.
inline void EvaluateInBook(benchmark::State& state, TsCalcSheetsBook& book, const std::string& text,
                           uint32_t row, uint32_t col, bool errorExpected = false) {
  TsFormulaEnv env;
  env.Context = &book;
  env.SheetIndex = 0;
  auto f = ParseFormula(text, env);
  TsEvalCall call;
  call.Book = &book;
  call.Row = row;
  call.Col = col;
  TsEvalScratch scratch;
  TsExpressionResult r;
  for (auto _ : state) {
    EvaluateFormula(*f, call, r, scratch);
    benchmark::DoNotOptimize(r);
  }
  if ((r.ResultType == rtError) != errorExpected) state.SkipWithError("unexpected result");
}

}  // namespace orla
