// Parsing, printing and RPN conversion of many small formulas and of one very long one.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "orla/formula/parser.h"

namespace orla {
namespace {

constexpr int kFormulas = 100000;

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> v;
    v.reserve(kFormulas);
    for (int i = 1; i <= kFormulas; ++i) {
      std::string r = std::to_string(i % 60000 + 1);
      v.push_back("SUM(A" + r + ":B" + std::to_string(i % 60000 + 10) + ")*2+IF(C" + r +
                  ">0,D" + r + ",E" + r + ")");
    }
    return v;
  }();
  return texts;
}

const std::vector<std::shared_ptr<TsCompiledFormula>>& Parsed() {
  static const std::vector<std::shared_ptr<TsCompiledFormula>> parsed = [] {
    std::vector<std::shared_ptr<TsCompiledFormula>> v;
    for (const std::string& t : Texts()) v.push_back(ParseFormula(t, TsFormulaEnv{}));
    return v;
  }();
  return parsed;
}

void BM_Parse100k(benchmark::State& state) {
  const auto& texts = Texts();
  TsFormulaEnv env;
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(ParseFormula(t, env));
  }
}
BENCHMARK(BM_Parse100k)->Unit(benchmark::kMillisecond);

void BM_Print100k(benchmark::State& state) {
  const auto& parsed = Parsed();
  TsFormulaEnv env;
  for (auto _ : state) {
    for (const auto& f : parsed) benchmark::DoNotOptimize(FormulaToString(*f, env));
  }
}
BENCHMARK(BM_Print100k)->Unit(benchmark::kMillisecond);

void BM_RPNRoundTrip100k(benchmark::State& state) {
  const auto& parsed = Parsed();
  TsFormulaEnv env;
  for (auto _ : state) {
    for (const auto& f : parsed)
      benchmark::DoNotOptimize(FormulaFromRPN(FormulaToRPN(*f, env), env));
  }
}
BENCHMARK(BM_RPNRoundTrip100k)->Unit(benchmark::kMillisecond);

void BM_LongSum(benchmark::State& state) {
  std::string text = "1";
  for (int i = 1; i < 100000; ++i) text += "+1";
  TsFormulaEnv env;
  // One untimed run first: the first touch of the arrays' fresh pages costs the kernel more
  // than the work itself, and would make a single timed iteration measure only that.
  FormulaFromRPN(FormulaToRPN(*ParseFormula(text, env), env), env);
  for (auto _ : state) {
    auto f = ParseFormula(text, env);
    std::string printed = FormulaToString(*f, env);
    auto back = FormulaFromRPN(FormulaToRPN(*f, env), env);
    benchmark::DoNotOptimize(back);
    benchmark::DoNotOptimize(printed);
  }
}
BENCHMARK(BM_LongSum)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
