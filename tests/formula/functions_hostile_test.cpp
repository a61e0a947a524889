// Every math, statistics and text function called with hostile arguments: too few and too many,
// every type tag, huge and tiny numbers, raw NaN and infinities, a 1 MB text, references to
// missing sheets and a whole sheet. Each call must end quickly in a value or an error value: no
// exception, no NaN or infinity stored as a number (the sanitizers watch for the rest).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orla/formula/args.h"
#include "orla/formula/calc.h"
#include "orla/formula/registry.h"

namespace orla {
namespace {

using R = TsExpressionResult;

class HostileArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    book_.AddSheet("Sheet1");
    book_.AddSheet("Sheet2");
    TsCells& cells = book_.GetSheet(0).Cells;
    TCell* t = cells.AddCell(0, 0);
    t->ContentType = ctText;
    t->SetTextValue("abc");
    TCell* e = cells.AddCell(1, 0);
    e->ContentType = ctError;
    e->ErrorValue = errArgError;
    TCell* big = cells.AddCell(2, 0);
    big->ContentType = ctNumber;
    big->NumberValue = std::numeric_limits<double>::max();
    TCell* longText = cells.AddCell(3, 0);
    longText->ContentType = ctText;
    longText->SetTextValue(std::string(1 << 20, '7'));
    cells.AddCell(4, 0);  // an existing empty cell

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto raw = [](TsResultType t, double v) {
      R r;
      r.ResultType = t;
      r.ResFloat = v;
      r.ResDateTime = v;
      return r;
    };
    auto ref = [this](int32_t sheet, uint32_t row, uint32_t col) {
      R r;
      r.ResultType = rtCell;
      r.Book = &book_;
      r.ResSheetIndex = sheet;
      r.ResRow = row;
      r.ResCol = col;
      return r;
    };
    auto range = [this](int32_t s1, int32_t s2, uint32_t r1, uint32_t c1, uint32_t r2,
                        uint32_t c2) {
      R r;
      r.ResultType = rtCellRange;
      r.Book = &book_;
      r.ResCellRange = {r1, c1, r2, c2, s1, s2};
      return r;
    };
    R missing;
    missing.ResultType = rtMissingArg;
    R any;
    any.ResultType = rtAny;
    R link;
    link.ResultType = rtHyperlink;
    link.ResString = "http://x|#@#|12";
    pool_ = {
        IntegerResult(std::numeric_limits<int64_t>::min()),
        IntegerResult(-1),
        IntegerResult(std::numeric_limits<int64_t>::max()),
        IntegerResult(0),
        FloatResult(1e308),
        FloatResult(-1e308),
        FloatResult(5e-324),
        FloatResult(2147483648.5),
        raw(rtFloat, nan),
        raw(rtFloat, inf),
        raw(rtFloat, -inf),
        raw(rtDateTime, 1e300),
        BooleanResult(true),
        StringResult(std::string(1 << 20, '9')),
        StringResult(""),
        StringResult("<="),
        StringResult(">1E400"),
        ErrorResult(errArgError),
        R(),
        missing,
        any,
        link,
        ref(0, 0, 0),
        ref(0, 1, 0),
        ref(0, 2, 0),
        ref(0, 3, 0),
        ref(0, 4, 0),
        ref(7, 0, 0),
        ref(0, 0xFFFFFFFF, 0xFFFFFFFF),
        range(0, 0, 0, 0, 4, 0),
        range(0, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF),
        range(5, 9, 0, 0, 3, 3),
        range(0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
    };
  }

  void Call(const TsExprIdentifierDef& def, TsExprArgs args) {
    TsFunctionHandler h = FindFunctionHandler(&def);
    ASSERT_NE(h, nullptr) << def.Name();
    R result;
    result.ResultType = def.ResultType();
    TsEvalCall call;
    call.Book = &book_;
    try {
      h(result, args, call);
    } catch (const std::exception& e) {
      ADD_FAILURE() << def.Name() << " with " << args.size() << " arguments raised " << e.what();
      return;
    }
    if (result.ResultType == rtFloat) {
      EXPECT_TRUE(std::isfinite(result.ResFloat)) << def.Name() << " stored " << result.ResFloat;
    }
  }

  TsCalcSheetsBook book_;
  std::vector<R> pool_;
};

TEST_F(HostileArguments, MathAndStatisticsFunctions) {
  const TsBuiltInExpressionManager& mgr = GetBuiltInExpressionManager();
  std::mt19937 rng(2024);
  for (int i = 0; i < mgr.IdentifierCount(); ++i) {
    const TsExprIdentifierDef& def = mgr.GetIdentifier(i);
    if (def.Category() != bcMath && def.Category() != bcStatistics) continue;
    // Every run of up to four neighbours of the pool, then random picks.
    for (size_t n = 0; n <= 4; ++n)
      for (size_t at = 0; at + n <= pool_.size(); ++at) Call(def, TsExprArgs(&pool_[at], n));
    for (int k = 0; k < 100; ++k) {
      std::vector<R> args(rng() % 5);
      for (R& a : args) a = pool_[rng() % pool_.size()];
      Call(def, args);
    }
  }
}

TEST_F(HostileArguments, TextFunctions) {
  const TsBuiltInExpressionManager& mgr = GetBuiltInExpressionManager();
  std::mt19937 rng(2025);
  for (int i = 0; i < mgr.IdentifierCount(); ++i) {
    const TsExprIdentifierDef& def = mgr.GetIdentifier(i);
    // TEXT spends its time parsing the megabyte format code; the format parser's tests cover it.
    if (def.Category() != bcStrings || def.Name() == "TEXT") continue;
    for (size_t n = 0; n <= 4; ++n)
      for (size_t at = 0; at + n <= pool_.size(); ++at) Call(def, TsExprArgs(&pool_[at], n));
    for (int k = 0; k < 100; ++k) {
      std::vector<R> args(rng() % 5);
      for (R& a : args) a = pool_[rng() % pool_.size()];
      Call(def, args);
    }
  }
}

// Finance and database functions: the iterative ones must give up within their bounds, the
// database ones must not size anything by the width or height of a whole-sheet range.
TEST_F(HostileArguments, FinanceAndDatabaseFunctions) {
  const TsBuiltInExpressionManager& mgr = GetBuiltInExpressionManager();
  std::mt19937 rng(2026);
  for (int i = 0; i < mgr.IdentifierCount(); ++i) {
    const TsExprIdentifierDef& def = mgr.GetIdentifier(i);
    if (def.Category() != bcFinance && def.Category() != bcDatabase) continue;
    for (size_t n = 0; n <= 7; ++n)
      for (size_t at = 0; at + n <= pool_.size(); ++at) Call(def, TsExprArgs(&pool_[at], n));
    for (int k = 0; k < 100; ++k) {
      std::vector<R> args(rng() % 8);
      for (R& a : args) a = pool_[rng() % pool_.size()];
      Call(def, args);
    }
  }
}

}  // namespace
}  // namespace orla
