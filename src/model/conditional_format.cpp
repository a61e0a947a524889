#include "orla/model/conditional_format.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <utility>

#include <absl/container/inlined_vector.h>

#include "orla/base/text_fold.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/datetime.h"

namespace orla {

// What one format keeps between evaluations: its parsed formulas (for as long as the format
// lives) and the statistics of its range's values (until the sheet or workbook changes).
struct TsCFCache {
  // A formula of a rule, parsed once.
  struct Formula {
    std::shared_ptr<TsCompiledFormula> Parsed;
    bool Failed = true;  // the text did not parse (or is not evaluated)
    // A formula that is a plain number needs no engine: its value, NaN for the others.
    double Constant = std::nan("");
    // What of the cell its value depends on (TsFormulaEngine::PlaceUse).
    uint8_t Use = TsFormulaEngine::kFormulaUsesRow | TsFormulaEngine::kFormulaUsesCol;
    // Values of a formula that depends on the row only, the column only or neither, by that
    // row or column: kept for one evaluation pass (MemoPass), in which the cells do not change.
    uint64_t MemoPass = 0;
    std::vector<uint32_t> MemoKeys;  // key + 1; 0 for an empty slot
    std::vector<TsFormulaValue> MemoValues;
  };
  // Per rule: its operands, then the formulas of its stops.
  std::vector<std::vector<Formula>> Formulas;
  bool ParsedReady = false;

  uint64_t Stamp = 0;
  bool StatsReady = false, SortedReady = false;
  // Numeric values of the stored cells, ascending once SortedReady (the mean and deviation
  // then too); their least and greatest once StatsReady. Most scales want only those two.
  std::vector<double> Sorted;
  double Min = 0.0, Max = 0.0;
  double Mean = 0.0, StdDev = 0.0;
  bool CountsReady = false;
  std::unordered_map<std::string, uint32_t> Counts;  // value key -> occurrences
  // Per rule: stop thresholds of colour scales, data bars and icon sets.
  std::vector<std::vector<double>> StopValues;
  std::vector<uint8_t> StopsReady;
};

namespace {

struct NameOf {
  const char* Name;
  int Value;
};

constexpr NameOf kOperators[] = {{"between", cfoBetween},
                                 {"notBetween", cfoNotBetween},
                                 {"equal", cfoEqual},
                                 {"notEqual", cfoNotEqual},
                                 {"greaterThan", cfoGreater},
                                 {"lessThan", cfoLess},
                                 {"greaterThanOrEqual", cfoGreaterOrEqual},
                                 {"lessThanOrEqual", cfoLessOrEqual}};
constexpr NameOf kPeriods[] = {{"today", cfpToday},         {"yesterday", cfpYesterday},
                               {"tomorrow", cfpTomorrow},   {"last7Days", cfpLast7Days},
                               {"thisWeek", cfpThisWeek},   {"lastWeek", cfpLastWeek},
                               {"nextWeek", cfpNextWeek},   {"thisMonth", cfpThisMonth},
                               {"lastMonth", cfpLastMonth}, {"nextMonth", cfpNextMonth}};
constexpr NameOf kValueKinds[] = {{"min", cfvMin},         {"max", cfvMax},
                                  {"num", cfvNumber},      {"percent", cfvPercent},
                                  {"percentile", cfvPercentile}, {"formula", cfvFormula}};

template <size_t N>
const char* NameFor(const NameOf (&table)[N], int value) {
  for (const NameOf& n : table)
    if (n.Value == value) return n.Name;
  return table[0].Name;
}

template <size_t N, class E>
bool ValueFor(const NameOf (&table)[N], std::string_view name, E& out) {
  for (const NameOf& n : table)
    if (name == n.Name) {
      out = static_cast<E>(n.Value);
      return true;
    }
  return false;
}

// A cell's value as rules compare it.
struct CellValue {
  TCellContentType Type = ctEmpty;  // ctNumber (dates too), ctText, ctBoolean, ctError, ctEmpty
  double Number = 0.0;
  bool Bool = false;
  std::string_view Text;
};

// A date cell is its serial in the workbook's date base, as the rule's numbers and formulas
// count.
CellValue ValueOf(const TsWorksheet& sheet, const TCell* cell) {
  CellValue v;
  if (!cell) return v;
  switch (cell->ContentType) {
    case ctNumber: v.Type = ctNumber; v.Number = cell->NumberValue; break;
    case ctDateTime: v.Type = ctNumber; sheet.ReadSerialValue(cell, v.Number); break;
    case ctBoolean: v.Type = ctBoolean; v.Bool = cell->BoolValue; break;
    case ctError: v.Type = ctError; break;
    case ctText:
      v.Type = ctText;
      v.Text = cell->TextValue();
      if (v.Text.empty()) v.Type = ctEmpty;
      break;
    default: break;
  }
  return v;
}

bool Blank(const CellValue& v) {
  if (v.Type == ctEmpty) return true;
  if (v.Type != ctText) return false;
  return v.Text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string DupKey(const CellValue& v) {
  switch (v.Type) {
    case ctNumber: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "n%.17g", v.Number);
      return buf;
    }
    case ctBoolean: return v.Bool ? "bT" : "bF";
    case ctText: {
      // Built in place: g++ 12 warns (falsely) about the overlap in "t" + text.
      std::string key = FoldCase(v.Text);
      key.insert(key.begin(), 't');
      return key;
    }
    default: return {};
  }
}

// Compares the cell with an operand: numbers before texts before booleans, texts without
// case. -2 when they cannot be compared (an error on either side).
int Compare(const CellValue& a, const TsFormulaValue& b) {
  if (a.Type == ctError || b.Type == ctError) return -2;
  auto rank = [](TCellContentType t) { return t == ctText ? 1 : t == ctBoolean ? 2 : 0; };
  // An empty cell reads as the operand's kind of nothing: 0, "" or FALSE.
  TCellContentType ta = a.Type == ctEmpty ? (b.Type == ctEmpty ? ctNumber : b.Type) : a.Type;
  TCellContentType tb = b.Type == ctEmpty ? (a.Type == ctEmpty ? ctNumber : a.Type) : b.Type;
  if (rank(ta) != rank(tb)) return rank(ta) < rank(tb) ? -1 : 1;
  if (ta == ctText) {
    std::string x = a.Type == ctEmpty ? std::string() : FoldCase(a.Text);
    std::string y = b.Type == ctEmpty ? std::string() : FoldCase(b.Text);
    return x < y ? -1 : x == y ? 0 : 1;
  }
  double x = ta == ctBoolean ? (a.Type == ctEmpty ? 0 : a.Bool) : (a.Type == ctEmpty ? 0 : a.Number);
  double y = tb == ctBoolean ? (b.Type == ctEmpty ? 0 : b.Bool) : (b.Type == ctEmpty ? 0 : b.Number);
  return x < y ? -1 : x == y ? 0 : 1;
}

int CompareNumbers(double x, double y) { return x < y ? -1 : x == y ? 0 : 1; }

// A comparison rule's verdict from the cell compared with its operands (ca, and cb with the
// second one of between and not between); lowA: the first operand is the lower bound.
bool OperatorHolds(TsCFOperator op, int ca, int cb, bool lowA) {
  switch (op) {
    case cfoEqual: return ca == 0;
    case cfoNotEqual: return ca != 0;
    case cfoGreater: return ca > 0;
    case cfoLess: return ca < 0;
    case cfoGreaterOrEqual: return ca >= 0;
    case cfoLessOrEqual: return ca <= 0;
    case cfoBetween:
    case cfoNotBetween: {
      // The bounds may come in either order.
      const bool in = lowA ? (ca >= 0 && cb <= 0) : (cb >= 0 && ca <= 0);
      return op == cfoBetween ? in : !in;
    }
  }
  return false;
}

bool Truthy(const TsFormulaValue& v) {
  switch (v.Type) {
    case ctNumber: return v.Number != 0.0;
    case ctBoolean: return v.Bool;
    default: return false;
  }
}

int64_t LocalToday() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateToSerialDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

bool InPeriod(double value, TsCFTimePeriod p) {
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return false;
  const int64_t d = static_cast<int64_t>(std::floor(value));
  const int64_t today = LocalToday();
  const int64_t weekStart = today - ((today % 7 + 6) % 7);  // serial 1 is a Sunday
  auto monthIndex = [](int64_t serial) {
    int y, m, day;
    SerialDayToDate(serial, y, m, day);
    return int64_t{y} * 12 + m;
  };
  switch (p) {
    case cfpToday: return d == today;
    case cfpYesterday: return d == today - 1;
    case cfpTomorrow: return d == today + 1;
    case cfpLast7Days: return d > today - 7 && d <= today;
    case cfpThisWeek: return d >= weekStart && d < weekStart + 7;
    case cfpLastWeek: return d >= weekStart - 7 && d < weekStart;
    case cfpNextWeek: return d >= weekStart + 7 && d < weekStart + 14;
    case cfpThisMonth: return monthIndex(d) == monthIndex(today);
    case cfpLastMonth: return monthIndex(d) == monthIndex(today) - 1;
    case cfpNextMonth: return monthIndex(d) == monthIndex(today) + 1;
  }
  return false;
}

TsColor Mix(TsColor a, TsColor b, double t) {
  auto ch = [&](int shift) {
    const double mixed = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    const double x = std::isnan(mixed) ? 0.0 : std::clamp(mixed, 0.0, 255.0);
    // Rounded half away from zero (x - whole is exact here); NaN gives 0.
    const auto whole = static_cast<TsColor>(x);
    return (whole + (x - whole >= 0.5)) << shift;
  };
  return ch(0) | ch(8) | ch(16);
}

bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

// Everything one evaluation needs of the sheet.
class Evaluator {
 public:
  // remember: formulas depending on the row or the column only are evaluated once per row or
  // column (for an evaluator kept over many cells of one state of the sheet).
  explicit Evaluator(TsWorksheet& sheet, bool remember = false) : sheet_(sheet) {
    if (remember) pass_ = NextPass();
    engine_ = FormulaEngineOrNull();
    if (sheet.Workbook) sheetIndex_ = sheet.Workbook->GetWorksheetIndex(&sheet);
    stamp_ = sheet.ConditionalFormats.ChangeStamp() * 1000003u +
             (sheet.Workbook ? sheet.Workbook->FormulasCalculated() : 0);
  }

  const TsWorksheet& Sheet() const { return sheet_; }

  TsCFCache& CacheOf(const TsConditionalFormat& f) {
    if (!f.Cache) f.Cache = std::make_unique<TsCFCache>();
    TsCFCache& c = *f.Cache;
    if (!c.ParsedReady) Parse(f, c);
    if (c.Stamp != stamp_) {
      c.Stamp = stamp_;
      c.StatsReady = false;
      c.SortedReady = false;
      c.CountsReady = false;
      c.StopsReady.assign(f.Rules.size(), 0);
      c.StopValues.assign(f.Rules.size(), {});
    }
    return c;
  }

  // One rule's verdict for the cell; colour scales, data bars and icon sets add to effect.
  bool Holds(const TsConditionalFormat& f, size_t ruleIndex, uint32_t row, uint32_t col,
             const TCell* cell, const CellValue& v, TsCFEffect& effect) {
    const TsCFRule& r = f.Rules[ruleIndex];
    TsCFCache& c = CacheOf(f);
    switch (r.Kind) {
      case cfrCellValue: {
        if (r.Formulas.empty()) return false;
        const bool two = r.Operator == cfoBetween || r.Operator == cfoNotBetween;
        if (two && r.Formulas.size() < 2) return false;
        // A number against operands that are numbers, the common rule, compares at once.
        if (v.Type == ctNumber) {
          const double* a = ConstantOperand(c, ruleIndex, 0);
          const double* b = two ? ConstantOperand(c, ruleIndex, 1) : nullptr;
          if (a && (b || !two))
            return OperatorHolds(r.Operator, CompareNumbers(v.Number, *a),
                                 b ? CompareNumbers(v.Number, *b) : 0,
                                 b && CompareNumbers(*a, *b) <= 0);
        }
        const TsFormulaValue& a = Eval(f, c, ruleIndex, 0, row, col);
        const int ca = Compare(v, a);
        if (ca == -2) return false;
        if (!two) return OperatorHolds(r.Operator, ca, 0, false);
        const TsFormulaValue& b = Eval(f, c, ruleIndex, 1, row, col);
        const int cb = Compare(v, b);
        if (cb == -2) return false;
        return OperatorHolds(r.Operator, ca, cb, Compare(CellValueOf(a), b) <= 0);
      }
      case cfrExpression:
        return !r.Formulas.empty() && Truthy(Eval(f, c, ruleIndex, 0, row, col));
      case cfrText: {
        if (v.Type == ctError) return false;
        const std::string hay = FoldCase(cell ? sheet_.ReadAsText(cell) : std::string());
        const std::string needle = FoldCase(r.Text);
        switch (r.TextOperator) {
          case cftContains: return hay.find(needle) != std::string::npos;
          case cftNotContains: return hay.find(needle) == std::string::npos;
          case cftBeginsWith: return hay.compare(0, needle.size(), needle) == 0;
          case cftEndsWith:
            return hay.size() >= needle.size() &&
                   hay.compare(hay.size() - needle.size(), needle.size(), needle) == 0;
        }
        return false;
      }
      case cfrTop: {
        if (v.Type != ctNumber) return false;
        Sort(f, c);
        const size_t n = c.Sorted.size();
        if (n == 0) return false;
        size_t k = r.Percent ? static_cast<size_t>(std::floor(n * (r.Rank / 100.0))) : r.Rank;
        k = std::clamp<size_t>(k, 1, n);
        return r.Bottom ? v.Number <= c.Sorted[k - 1] : v.Number >= c.Sorted[n - k];
      }
      case cfrAverage: {
        if (v.Type != ctNumber) return false;
        Sort(f, c);
        if (c.Sorted.empty()) return false;
        const double d = r.StdDev * c.StdDev;
        if (r.Below) {
          const double t = c.Mean - d;
          return r.EqualAverage ? v.Number <= t : v.Number < t;
        }
        const double t = c.Mean + d;
        return r.EqualAverage ? v.Number >= t : v.Number > t;
      }
      case cfrDuplicate:
      case cfrUnique: {
        if (Blank(v) || v.Type == ctError) return false;
        Counts(f, c);
        auto it = c.Counts.find(DupKey(v));
        const uint32_t n = it == c.Counts.end() ? 0 : it->second;
        return r.Kind == cfrDuplicate ? n > 1 : n <= 1;
      }
      case cfrBlanks: return Blank(v);
      case cfrNoBlanks: return !Blank(v);
      case cfrErrors: return v.Type == ctError;
      case cfrNoErrors: return v.Type != ctError;
      case cfrTimePeriod: {
        // Periods are days of the calendar, counted from 1899-12-30 as today is.
        if (v.Type != ctNumber) return false;
        const double offset = sheet_.Workbook ? NullDateOffset(sheet_.Workbook->NullDate) : 0.0;
        return InPeriod(SerialToDateValue(v.Number, offset), r.Period);
      }
      case cfrColorScale: {
        if (v.Type != ctNumber || r.Stops.size() < 2 || effect.HasScaleColor) return false;
        const std::vector<double>& s = Stops(f, c, ruleIndex);
        effect.HasScaleColor = true;
        effect.ScaleColor = r.Stops.back().Color;
        if (v.Number <= s[0]) {
          effect.ScaleColor = r.Stops[0].Color;
        } else {
          for (size_t i = 1; i < s.size(); ++i)
            if (v.Number <= s[i]) {
              const double span = s[i] - s[i - 1];
              const double t = span > 0 ? (v.Number - s[i - 1]) / span : 1.0;
              effect.ScaleColor = Mix(r.Stops[i - 1].Color, r.Stops[i].Color, t);
              break;
            }
        }
        return true;
      }
      case cfrDataBar: {
        if (v.Type != ctNumber || r.Stops.size() < 2 || effect.HasBar) return false;
        const std::vector<double>& s = Stops(f, c, ruleIndex);
        const double span = s[1] - s[0];
        effect.HasBar = true;
        effect.BarColor = r.Stops[0].Color;
        effect.BarFraction =
            span > 0 ? std::clamp((v.Number - s[0]) / span, 0.0, 1.0) : (v.Number >= s[1] ? 1 : 0);
        effect.ShowValue = effect.ShowValue && r.ShowValue;
        return true;
      }
      case cfrIconSet: {
        if (v.Type != ctNumber || r.Stops.empty() || effect.HasIcon) return false;
        const std::vector<double>& s = Stops(f, c, ruleIndex);
        int32_t icon = 0;
        for (size_t i = 1; i < s.size(); ++i)
          if (r.Stops[i].Value.GreaterOrEqual ? v.Number >= s[i] : v.Number > s[i])
            icon = static_cast<int32_t>(i);
        const int32_t n = static_cast<int32_t>(r.Stops.size());
        effect.HasIcon = true;
        effect.IconCount = n;
        effect.Icon = r.Reverse ? n - 1 - icon : icon;
        effect.IconSet = r.IconSet;
        effect.ShowValue = effect.ShowValue && r.ShowValue;
        return true;
      }
    }
    return false;
  }

 private:
  static CellValue CellValueOf(const TsFormulaValue& a) {
    CellValue v;
    v.Type = a.Type;
    v.Number = a.Number;
    v.Bool = a.Bool;
    v.Text = a.Text;
    return v;
  }

  void Parse(const TsConditionalFormat& f, TsCFCache& c) {
    c.ParsedReady = true;
    c.Formulas.assign(f.Rules.size(), {});
    for (size_t i = 0; i < f.Rules.size(); ++i) {
      const TsCFRule& r = f.Rules[i];
      // Stops given as formulas are parsed after the operands, in the same list.
      // Only comparisons and expressions evaluate the formulas a rule carries.
      const bool own = r.Kind == cfrCellValue || r.Kind == cfrExpression;
      std::vector<const std::string*> texts;
      for (const std::string& t : r.Formulas) texts.push_back(own ? &t : nullptr);
      for (const TsCFColorStop& s : r.Stops)
        if (s.Value.Kind == cfvFormula) texts.push_back(&s.Value.Value);
      c.Formulas[i].resize(texts.size());
      for (size_t k = 0; k < texts.size(); ++k) {
        if (!texts[k]) continue;
        TsCFCache::Formula& fm = c.Formulas[i][k];
        double number;
        if (ParseNumber(*texts[k], number)) {
          fm.Constant = number;
          fm.Failed = false;
          continue;
        }
        if (!engine_) continue;
        try {
          fm.Parsed = engine_->Parse(sheet_, *texts[k], false);
          fm.Failed = !fm.Parsed;
          if (fm.Parsed) fm.Use = engine_->PlaceUse(*fm.Parsed);
        } catch (const std::exception& e) {
          if (sheet_.Workbook)
            sheet_.Workbook->AddErrorMsg("Conditional format formula \"" + *texts[k] +
                                         "\" not understood: " + e.what());
        }
      }
    }
  }

  // Operand k of a comparison rule when it is a plain number.
  static const double* ConstantOperand(const TsCFCache& c, size_t rule, size_t k) {
    if (rule >= c.Formulas.size() || k >= c.Formulas[rule].size()) return nullptr;
    const TsCFCache::Formula& fm = c.Formulas[rule][k];
    return fm.Failed || std::isnan(fm.Constant) ? nullptr : &fm.Constant;
  }

  // The value of formula k of the rule at the cell; it lasts until the next call for the same
  // k (a comparison holds its two operands at once).
  const TsFormulaValue& Eval(const TsConditionalFormat& f, TsCFCache& c, size_t rule, size_t k,
                             uint32_t row, uint32_t col) {
    // Found again along the row (or column) it depends on.
    if (pass_ && rule < c.Formulas.size() && k < c.Formulas[rule].size()) {
      const TsCFCache::Formula& fm = c.Formulas[rule][k];
      if (fm.MemoPass == pass_) {
        const uint32_t key = MemoKey(fm.Use, row, col);
        const size_t slot = key & (fm.MemoKeys.size() - 1);
        if (fm.MemoKeys[slot] == key + 1) return fm.MemoValues[slot];
      }
    }
    TsFormulaValue& v = values_[k & 1];
    v.Type = ctError;
    v.Error = errFormulaNotSupported;
    v.Number = 0.0;
    v.Bool = false;
    v.Text.clear();
    if (rule >= c.Formulas.size() || k >= c.Formulas[rule].size()) return v;
    TsCFCache::Formula& fm = c.Formulas[rule][k];
    if (fm.Failed) return v;
    if (!std::isnan(fm.Constant)) {
      v.Type = ctNumber;
      v.Error = errOK;
      v.Number = fm.Constant;
      return v;
    }
    if (!engine_ || !sheet_.Workbook || sheetIndex_ < 0 || !fm.Parsed) return v;
    // Made at the first formula: many sheets' rules never need one.
    if (!calls_) calls_ = engine_->CellEvaluator(*sheet_.Workbook, sheetIndex_);
    const int64_t dRow = static_cast<int64_t>(row) - f.BaseRow();
    const int64_t dCol = static_cast<int64_t>(col) - f.BaseCol();
    if (!pass_ || fm.Use == (TsFormulaEngine::kFormulaUsesRow | TsFormulaEngine::kFormulaUsesCol)) {
      v = calls_->At(*fm.Parsed, row, col, dRow, dCol);
      return v;
    }
    if (fm.MemoPass != pass_) {
      fm.MemoPass = pass_;
      // No more slots than the format has rows (or columns): a sheet may have many small formats.
      uint32_t lo = UINT32_MAX, hi = 0;
      for (const TsCellRange& r : f.Ranges) {
        lo = std::min(lo, MemoKey(fm.Use, r.Row1, r.Col1));
        hi = std::max(hi, MemoKey(fm.Use, r.Row2, r.Col2));
      }
      size_t slots = 1;
      while (slots < kMemoSlots && lo < hi && slots <= hi - lo) slots <<= 1;
      fm.MemoKeys.assign(slots, 0);
      fm.MemoValues.resize(slots);
    }
    const uint32_t key = MemoKey(fm.Use, row, col);
    const size_t slot = key & (fm.MemoKeys.size() - 1);
    if (fm.MemoKeys[slot] != key + 1) {
      fm.MemoValues[slot] = calls_->At(*fm.Parsed, row, col, dRow, dCol);
      fm.MemoKeys[slot] = key + 1;
    }
    return fm.MemoValues[slot];
  }

  template <class F>
  void ForEachCell(const TsConditionalFormat& f, F&& fn) {
    // Only stored cells are visited: a range over the whole sheet costs what the sheet holds.
    // Overlapping ranges of one format are rare; a cell in two of them counts once.
    for (size_t i = 0; i < f.Ranges.size(); ++i) {
      const TsCellRange& r = f.Ranges[i];
      for (TCell* cell : sheet_.Cells.GetRangeEnumerator(r.Row1, r.Col1, r.Row2, r.Col2)) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen && j < 8; ++j) {
          const TsCellRange& q = f.Ranges[j];
          seen = cell->Row >= q.Row1 && cell->Row <= q.Row2 && cell->Col >= q.Col1 &&
                 cell->Col <= q.Col2;
        }
        if (!seen) fn(cell);
      }
    }
  }

  void Stats(const TsConditionalFormat& f, TsCFCache& c) {
    if (c.StatsReady) return;
    c.StatsReady = true;
    c.Sorted.clear();
    ForEachCell(f, [&](const TCell* cell) {
      const CellValue v = ValueOf(sheet_, cell);
      if (v.Type == ctNumber && std::isfinite(v.Number)) c.Sorted.push_back(v.Number);
    });
    c.Min = c.Sorted.empty() ? 0.0 : *std::min_element(c.Sorted.begin(), c.Sorted.end());
    c.Max = c.Sorted.empty() ? 0.0 : *std::max_element(c.Sorted.begin(), c.Sorted.end());
  }

  void Sort(const TsConditionalFormat& f, TsCFCache& c) {
    Stats(f, c);
    if (c.SortedReady) return;
    c.SortedReady = true;
    std::sort(c.Sorted.begin(), c.Sorted.end());
    // Summed in ascending order, the same sums whatever order the cells are stored in.
    double sum = 0;
    for (double x : c.Sorted) sum += x;
    const size_t n = c.Sorted.size();
    c.Mean = n ? sum / n : 0.0;
    double sq = 0;
    for (double x : c.Sorted) sq += (x - c.Mean) * (x - c.Mean);
    c.StdDev = n > 1 ? std::sqrt(sq / (n - 1)) : 0.0;
  }

  void Counts(const TsConditionalFormat& f, TsCFCache& c) {
    if (c.CountsReady) return;
    c.CountsReady = true;
    c.Counts.clear();
    ForEachCell(f, [&](const TCell* cell) {
      const CellValue v = ValueOf(sheet_, cell);
      if (!Blank(v) && v.Type != ctError) ++c.Counts[DupKey(v)];
    });
  }

  const std::vector<double>& Stops(const TsConditionalFormat& f, TsCFCache& c, size_t rule) {
    if (c.StopsReady[rule]) return c.StopValues[rule];
    c.StopsReady[rule] = 1;
    Stats(f, c);
    const TsCFRule& r = f.Rules[rule];
    const double lo = c.Min, hi = c.Max;
    std::vector<double>& out = c.StopValues[rule];
    size_t formula = r.Formulas.size();
    for (const TsCFColorStop& s : r.Stops) {
      double x = 0.0, p = 0.0;
      const bool num = ParseNumber(s.Value.Value, p);
      switch (s.Value.Kind) {
        case cfvMin: x = lo; break;
        case cfvMax: x = hi; break;
        case cfvNumber: x = num ? p : 0.0; break;
        case cfvPercent: x = lo + (hi - lo) * std::clamp(p, 0.0, 100.0) / 100.0; break;
        case cfvPercentile: {
          Sort(f, c);
          if (c.Sorted.empty()) break;
          const double pos = std::clamp(p, 0.0, 100.0) / 100.0 * (c.Sorted.size() - 1);
          const size_t i = static_cast<size_t>(pos);
          const double t = pos - i;
          x = i + 1 < c.Sorted.size() ? c.Sorted[i] * (1 - t) + c.Sorted[i + 1] * t : c.Sorted[i];
          break;
        }
        case cfvFormula: {
          const TsFormulaValue v = Eval(f, c, rule, formula++, f.BaseRow(), f.BaseCol());
          x = v.Type == ctNumber ? v.Number : v.Type == ctBoolean ? v.Bool : 0.0;
          break;
        }
      }
      out.push_back(x);
    }
    // Stops out of order would make the interpolation step backwards.
    for (size_t i = 1; i < out.size(); ++i) out[i] = std::max(out[i], out[i - 1]);
    return out;
  }

  // The most slots of a memo: the rows (or columns) a view shows.
  static constexpr size_t kMemoSlots = 256;
  static uint32_t MemoKey(uint8_t use, uint32_t row, uint32_t col) {
    return use == TsFormulaEngine::kFormulaUsesRow ? row : use == TsFormulaEngine::kFormulaUsesCol ? col : 0;
  }
  static uint64_t NextPass() {
    static std::atomic<uint64_t> passes{0};
    return ++passes;
  }

  TsWorksheet& sheet_;
  TsFormulaValue values_[2];
  uint64_t pass_ = 0;  // 0: nothing remembered
  const TsFormulaEngine* engine_ = nullptr;
  std::unique_ptr<TsFormulaCellEvaluator> calls_;
  int32_t sheetIndex_ = -1;
  uint64_t stamp_ = 0;
};

}  // namespace

void TsDiffFormat::MergeFrom(const TsDiffFormat& o) {
  if (o.Fields.Contains(dffFontColor)) FontColor = o.FontColor;
  for (auto [field, style] : {std::pair{dffBold, fssBold}, std::pair{dffItalic, fssItalic},
                              std::pair{dffUnderline, fssUnderline},
                              std::pair{dffStrike, fssStrikeOut}})
    if (o.Fields.Contains(field)) FontStyle.Set(style, o.FontStyle.Contains(style));
  if (o.Fields.Contains(dffFill)) Fill = o.Fill;
  if (o.Fields.Contains(dffNumberFormat)) NumberFormat = o.NumberFormat;
  for (int b = cbNorth; b <= cbDiagDown; ++b)
    if (o.Borders.Contains(static_cast<TsCellBorder>(b))) {
      Borders.Include(static_cast<TsCellBorder>(b));
      BorderStyles[b] = o.BorderStyles[b];
    }
  Fields |= o.Fields;
}

TsConditionalFormat::TsConditionalFormat() = default;
TsConditionalFormat::~TsConditionalFormat() = default;
TsConditionalFormat::TsConditionalFormat(const TsConditionalFormat& o)
    : Ranges(o.Ranges), Rules(o.Rules) {}
TsConditionalFormat& TsConditionalFormat::operator=(const TsConditionalFormat& o) {
  Ranges = o.Ranges;
  Rules = o.Rules;
  Cache.reset();
  return *this;
}
TsConditionalFormat::TsConditionalFormat(TsConditionalFormat&&) noexcept = default;
TsConditionalFormat& TsConditionalFormat::operator=(TsConditionalFormat&&) noexcept = default;

bool TsConditionalFormat::Contains(uint32_t row, uint32_t col) const {
  for (const TsCellRange& r : Ranges)
    if (row >= r.Row1 && row <= r.Row2 && col >= r.Col1 && col <= r.Col2) return true;
  return false;
}

bool TsConditionalFormats::Add(TsWorksheet& sheet, TsConditionalFormat format) {
  for (TsCellRange& r : format.Ranges) {
    NormalizeCellRange(r, r.Row1, r.Col1, r.Row2, r.Col2);
    r.Row2 = std::min(r.Row2, kMaxArrayRow);
    r.Col2 = std::min(r.Col2, kMaxArrayCol);
  }
  std::erase_if(format.Ranges, [](const TsCellRange& r) {
    return r.Row1 > kMaxArrayRow || r.Col1 > kMaxArrayCol;
  });
  if (format.Ranges.empty() || format.Rules.empty()) return false;
  if (Items.size() >= kMaxConditionalFormats ||
      rules_ + format.Rules.size() > kMaxConditionalRules ||
      ranges_ + format.Ranges.size() > kMaxConditionalRanges) {
    if (!limit_logged_ && sheet.Workbook)
      sheet.Workbook->AddErrorMsg("Sheet \"" + sheet.GetName() +
                                  "\": too many conditional formats; the rest are dropped.");
    limit_logged_ = true;
    return false;
  }
  rules_ += format.Rules.size();
  ranges_ += format.Ranges.size();
  format.Cache.reset();
  Items.push_back(std::move(format));
  index_count_ = SIZE_MAX;
  NoteChange();
  return true;
}

namespace {

// Rewrites every formula of the format's rules (a constant needs nothing) from the old anchor to
// the format's present one.
void RewriteFormulas(TsConditionalFormat& f, uint32_t oldRow, uint32_t oldCol,
                     const TsFormulaTextAdjuster& adjust) {
  auto rewrite = [&](std::string& text) {
    double number;
    if (text.empty() || ParseNumber(text, number)) return;
    text = adjust(text, oldRow, oldCol, f.BaseRow(), f.BaseCol());
  };
  for (TsCFRule& r : f.Rules) {
    for (std::string& text : r.Formulas) rewrite(text);
    for (TsCFColorStop& s : r.Stops)
      if (s.Value.Kind == cfvFormula) rewrite(s.Value.Value);
  }
}

}  // namespace

void TsConditionalFormats::ApplyRowColChange(const TsRowColChange& change,
                                             const TsFormulaTextAdjuster& adjust) {
  if (Items.empty()) return;
  for (TsConditionalFormat& f : Items) {
    const uint32_t oldRow = f.BaseRow(), oldCol = f.BaseCol();
    std::erase_if(f.Ranges, [&change](TsCellRange& r) { return !change.MoveRange(r); });
    // Parsed formulas and range statistics belong to the old texts and cells.
    f.Cache.reset();
    if (!f.Ranges.empty() && adjust) RewriteFormulas(f, oldRow, oldCol, adjust);
  }
  std::erase_if(Items, [](const TsConditionalFormat& f) { return f.Ranges.empty(); });
  rules_ = ranges_ = 0;
  for (const TsConditionalFormat& f : Items) {
    rules_ += f.Rules.size();
    ranges_ += f.Ranges.size();
  }
  index_count_ = SIZE_MAX;
  NoteChange();
}

void TsConditionalFormats::AdjustFormulas(const TsFormulaTextAdjuster& adjust) {
  if (Items.empty() || !adjust) return;
  for (TsConditionalFormat& f : Items) {
    f.Cache.reset();
    RewriteFormulas(f, f.BaseRow(), f.BaseCol(), adjust);
  }
  NoteChange();
}

std::vector<const TsConditionalFormat*> TsConditionalFormats::InWindow(uint32_t row1,
                                                                       uint32_t col1,
                                                                       uint32_t row2,
                                                                       uint32_t col2) const {
  std::vector<const TsConditionalFormat*> out;
  for (const TsConditionalFormat& f : Items)
    for (const TsCellRange& r : f.Ranges)
      if (r.Row1 <= row2 && r.Row2 >= row1 && r.Col1 <= col2 && r.Col2 >= col1) {
        out.push_back(&f);
        break;
      }
  return out;
}

void TsConditionalFormats::BuildIndex() const {
  index_blocks_.clear();
  index_wide_.clear();
  index_count_ = Items.size();
  index_data_ = Items.data();
  for (uint32_t i = 0; i < Items.size(); ++i) {
    const TsConditionalFormat& f = Items[i];
    uint64_t blocks = 0;
    for (const TsCellRange& r : f.Ranges)
      blocks += (r.Row2 >> kIndexBlockShift) - (r.Row1 >> kIndexBlockShift) + 1;
    if (blocks > kIndexMaxBlocks) {
      index_wide_.push_back(i);
      continue;
    }
    for (const TsCellRange& r : f.Ranges)
      for (uint32_t b = r.Row1 >> kIndexBlockShift; b <= (r.Row2 >> kIndexBlockShift); ++b) {
        if (b >= index_blocks_.size()) index_blocks_.resize(b + 1);
        std::vector<uint32_t>& list = index_blocks_[b];
        if (list.empty() || list.back() != i) list.push_back(i);
      }
  }
}

namespace {

// The formats holding one cell and their rules: a handful, kept off the heap.
using FormatList = absl::InlinedVector<const TsConditionalFormat*, 8>;

struct Pick {
  int32_t Priority;
  const TsConditionalFormat* F;
  size_t Rule;
};

// What a rule of lower priority adds to the format merged so far: the fields it sets that no
// rule before it set.
void MergeUnset(TsDiffFormat& merged, const TsDiffFormat& lower) {
  // Colour scales, data bars and icon sets mostly set nothing of the format.
  if (lower.Fields.Empty() && lower.Borders.Empty()) return;
  const TsDiffFormatFields fresh = lower.Fields - merged.Fields;
  if (fresh.Contains(dffFontColor)) merged.FontColor = lower.FontColor;
  for (auto [field, style] : {std::pair{dffBold, fssBold}, std::pair{dffItalic, fssItalic},
                              std::pair{dffUnderline, fssUnderline},
                              std::pair{dffStrike, fssStrikeOut}})
    if (fresh.Contains(field)) merged.FontStyle.Set(style, lower.FontStyle.Contains(style));
  if (fresh.Contains(dffFill)) merged.Fill = lower.Fill;
  if (fresh.Contains(dffNumberFormat)) merged.NumberFormat = lower.NumberFormat;
  for (int b = cbNorth; b <= cbDiagDown && !lower.Borders.Empty(); ++b) {
    const auto side = static_cast<TsCellBorder>(b);
    if (lower.Borders.Contains(side) && !merged.Borders.Contains(side)) {
      merged.Borders.Include(side);
      merged.BorderStyles[b] = lower.BorderStyles[b];
    }
  }
  merged.Fields |= lower.Fields;
}

using PickList = absl::InlinedVector<Pick, 16>;

// The rules of the formats holding the cell, by priority.
void CollectPicks(const TsConditionalFormat* const* formats, size_t count, uint32_t row, uint32_t col,
                  PickList& picks) {
  picks.clear();
  for (size_t k = 0; k < count; ++k) {
    const TsConditionalFormat* f = formats[k];
    if (f->Contains(row, col))
      for (size_t i = 0; i < f->Rules.size(); ++i) {
        // In by priority, after the equal ones already in (a stable insertion: few rules).
        const Pick p{f->Rules[i].Priority, f, i};
        auto at = picks.end();
        while (at != picks.begin() && (at - 1)->Priority > p.Priority) --at;
        picks.insert(at, p);
      }
  }
}

bool RunPicks(Evaluator& ev, const TCell* cell, const PickList& picks, uint32_t row, uint32_t col,
              TsCFEffect& effect) {
  const CellValue v = ValueOf(ev.Sheet(), cell);
  // Rules run from the highest priority down: a field set already stays.
  TsDiffFormat& merged = effect.Format;
  for (const Pick& p : picks) {
    const TsCFRule& r = p.F->Rules[p.Rule];
    if (!ev.Holds(*p.F, p.Rule, row, col, cell, v, effect)) continue;
    MergeUnset(merged, r.Format);
    if (r.StopIfTrue) break;
  }
  return effect.Any();
}

bool EvaluateFormats(TsWorksheet& sheet, const TsConditionalFormat* const* formats, size_t count,
                     uint32_t row, uint32_t col, TsCFEffect& effect) {
  effect = TsCFEffect();
  PickList picks;
  CollectPicks(formats, count, row, col, picks);
  if (picks.empty()) return false;
  Evaluator ev(sheet);
  return RunPicks(ev, sheet.FindCell(row, col), picks, row, col, effect);
}

}  // namespace

bool TsConditionalFormats::Evaluate(TsWorksheet& sheet, uint32_t row, uint32_t col,
                                    TsCFEffect& effect) const {
  effect = TsCFEffect();
  if (Items.empty()) return false;
  if (index_count_ != Items.size() || index_data_ != Items.data()) BuildIndex();
  FormatList formats;
  auto take = [&](const std::vector<uint32_t>& list) {
    for (uint32_t i : list)
      if (Items[i].Contains(row, col)) formats.push_back(&Items[i]);
  };
  take(index_wide_);
  const uint32_t b = row >> kIndexBlockShift;
  if (b < index_blocks_.size()) take(index_blocks_[b]);
  if (formats.empty()) return false;
  // In stored order: rules of equal priority run as they are stored.
  std::sort(formats.begin(), formats.end());
  return EvaluateFormats(sheet, formats.data(), formats.size(), row, col, effect);
}

struct TsCFEvaluation::State {
  explicit State(TsWorksheet& s) : Sheet(s), Formats(s.ConditionalFormats), Ev(s, true) {}
  TsWorksheet& Sheet;
  const TsConditionalFormats& Formats;
  Evaluator Ev;
  // The formats of the cell before, and their rules: neighbours mostly share them. Every cell of
  // the block Row1..Row2 x Col1..Col2 lies in the same ranges of the formats as that cell, so
  // has the same rules.
  FormatList Last;
  PickList Picks;
  bool LastValid = false;
  uint32_t Row1 = 1, Col1 = 1, Row2 = 0, Col2 = 0;

  // Narrows the block around row, col to the side of r the cell is on, or to r when it holds
  // the cell: the side that keeps more of the block.
  void Narrow(const TsCellRange& r, uint32_t row, uint32_t col) {
    if (row >= r.Row1 && row <= r.Row2 && col >= r.Col1 && col <= r.Col2) {
      Row1 = std::max(Row1, r.Row1);
      Row2 = std::min(Row2, r.Row2);
      Col1 = std::max(Col1, r.Col1);
      Col2 = std::min(Col2, r.Col2);
      return;
    }
    uint32_t r1 = Row1, r2 = Row2, c1 = Col1, c2 = Col2;
    if (row < r.Row1) r2 = std::min(r2, r.Row1 - 1);
    else if (row > r.Row2) r1 = std::max(r1, r.Row2 + 1);
    if (col < r.Col1) c2 = std::min(c2, r.Col1 - 1);
    else if (col > r.Col2) c1 = std::max(c1, r.Col2 + 1);
    // Only one of the two cuts is needed: the cell is outside r along either.
    const bool byRow = r1 != Row1 || r2 != Row2, byCol = c1 != Col1 || c2 != Col2;
    const uint64_t keepRows = uint64_t{r2 - r1 + 1} * (Col2 - Col1 + 1);
    const uint64_t keepCols = uint64_t{Row2 - Row1 + 1} * (c2 - c1 + 1);
    if (byRow && (!byCol || keepRows >= keepCols)) {
      Row1 = r1;
      Row2 = r2;
    } else if (byCol) {
      Col1 = c1;
      Col2 = c2;
    }
  }
};

TsCFEvaluation::TsCFEvaluation(TsWorksheet& sheet) : state_(std::make_unique<State>(sheet)) {}
TsCFEvaluation::~TsCFEvaluation() = default;

bool TsCFEvaluation::Evaluate(uint32_t row, uint32_t col, TsCFEffect& effect) {
  return Evaluate(row, col, state_->Sheet.FindCell(row, col), effect);
}

bool TsCFEvaluation::Evaluate(uint32_t row, uint32_t col, const TCell* cell, TsCFEffect& effect) {
  State& s = *state_;
  const TsConditionalFormats& cf = s.Formats;
  effect = TsCFEffect();
  if (cf.Items.empty()) return false;
  if (cf.index_count_ != cf.Items.size() || cf.index_data_ != cf.Items.data()) {
    cf.BuildIndex();
    s.LastValid = false;
  }
  if (!s.LastValid || row < s.Row1 || row > s.Row2 || col < s.Col1 || col > s.Col2) {
    // The formats that may hold the cell are those of its block of rows and the wide ones.
    const uint32_t b = row >> TsConditionalFormats::kIndexBlockShift;
    s.Row1 = b << TsConditionalFormats::kIndexBlockShift;
    s.Row2 = s.Row1 + ((1u << TsConditionalFormats::kIndexBlockShift) - 1);
    s.Col1 = 0;
    s.Col2 = UINT32_MAX;
    FormatList formats;
    auto take = [&](const std::vector<uint32_t>& list) {
      for (uint32_t i : list) {
        const TsConditionalFormat& f = cf.Items[i];
        bool holds = false;
        for (const TsCellRange& r : f.Ranges) {
          s.Narrow(r, row, col);
          holds = holds || (row >= r.Row1 && row <= r.Row2 && col >= r.Col1 && col <= r.Col2);
        }
        if (holds) formats.push_back(&f);
      }
    };
    take(cf.index_wide_);
    if (b < cf.index_blocks_.size()) take(cf.index_blocks_[b]);
    // In stored order: rules of equal priority run as they are stored.
    std::sort(formats.begin(), formats.end());
    if (!s.LastValid || formats != s.Last) {
      s.Last = formats;
      CollectPicks(formats.data(), formats.size(), row, col, s.Picks);
    }
    s.LastValid = true;
  }
  if (s.Picks.empty()) return false;
  return RunPicks(s.Ev, cell, s.Picks, row, col, effect);
}

bool TsConditionalFormats::EvaluateIn(TsWorksheet& sheet,
                                      const std::vector<const TsConditionalFormat*>& formats,
                                      uint32_t row, uint32_t col, TsCFEffect& effect) const {
  return EvaluateFormats(sheet, formats.data(), formats.size(), row, col, effect);
}

const char* CFOperatorName(TsCFOperator op) { return NameFor(kOperators, op); }
bool CFOperatorFromName(std::string_view name, TsCFOperator& op) {
  return ValueFor(kOperators, name, op);
}
const char* CFTimePeriodName(TsCFTimePeriod p) { return NameFor(kPeriods, p); }
bool CFTimePeriodFromName(std::string_view name, TsCFTimePeriod& p) {
  return ValueFor(kPeriods, name, p);
}
const char* CFValueKindName(TsCFValueKind k) { return NameFor(kValueKinds, k); }
bool CFValueKindFromName(std::string_view name, TsCFValueKind& k) {
  return ValueFor(kValueKinds, name, k);
}

int32_t CFIconCount(std::string_view iconSet) {
  if (!iconSet.empty() && iconSet[0] >= '3' && iconSet[0] <= '5') return iconSet[0] - '0';
  return 3;
}

}  // namespace orla
