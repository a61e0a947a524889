// The loop of the function benchmarks: one formula evaluated in a prepared book, again and again.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"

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

// Evaluates text as a column of calls formulas would: row by row, shifted down one row per
// call, in column col of the book's first sheet. The run is marked failed at the first error,
// or with textExpected at the first result that is not a text.
inline void EvaluateDownColumn(benchmark::State& state, TsCalcSheetsBook& book,
                               const std::string& text, uint32_t calls, uint32_t col = 3,
                               bool textExpected = false) {
  TsFormulaEnv env;
  env.Context = &book;
  env.SheetIndex = 0;
  auto f = ParseFormula(text, env);
  TFormatSettings settings = ExprFormatSettingsFor(book.Settings);
  TsEvalCall call;
  call.Book = &book;
  call.Col = col;
  call.Settings = &settings;
  call.CopyMode = true;
  TsEvalScratch scratch;
  TsExpressionResult r;
  for (auto _ : state) {
    for (uint32_t i = 0; i < calls; ++i) {
      call.RowShift = i;
      EvaluateFormula(*f, call, r, scratch);
      benchmark::DoNotOptimize(r);
      if (textExpected ? r.ResultType != rtString : r.ResultType == rtError) {
        state.SkipWithError(textExpected ? "the formula gave no text" : "the formula gave an error");
        return;
      }
    }
  }
}

}  // namespace orla
