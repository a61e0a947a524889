// Evaluating an autofilter's criteria: which of its data rows they hide.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "orla/base/text.h"
#include "orla/model/autofilter.h"
#include "orla/model/worksheet.h"

namespace orla {

// Matches the whole text against the pattern, ignoring ASCII case: '*' takes any run of
// characters, '?' takes exactly one, and '~' makes the character after it literal, so "a~*"
// matches "A*" but not "ab".
bool FilterWildcardMatch(std::string_view text, std::string_view pattern) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // Greedy match with one backtrack point for the last '*': linear for most patterns, at most
  // text x pattern for pathological ones (both bounded by a cell's text).
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out taking nothing; its place and the text position are kept so that a
      // later mismatch can come back here. A newer star replaces an older one.
      starP = p++;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      char pc = pattern[p];
      size_t step = 1;
      // A '~' at the very end of the pattern has nothing to escape and is compared as itself.
      if (pc == '~' && p + 1 < pattern.size()) {
        pc = pattern[p + 1];
        step = 2;
      } else if (pc == '?') {
        ++t;
        p += step;
        continue;
      }
      if (lower(pc) == lower(text[t])) {
        ++t;
        p += step;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    // Lets the last star take one more character and retries what follows it. For "abcbd" against
    // "a*bd" the star takes "", then "b", then "bc", after which "bd" fits.
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool ParseNumber(const std::string& s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  if (b == e) return false;
  // from_chars accepts no leading plus sign, so it is stepped over.
  if (*b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  // The whole trimmed text has to be a number: "12%" stops at the percent sign and fails, and
  // "inf" parses but is not finite.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// One column's criteria as a test of one cell (nullptr: a blank cell).
class ColumnTest {
 public:
  // Does the work that is the same for every cell once, so that Passes only has to look up a text,
  // run the parsed conditions or compare with a threshold.
  ColumnTest(const TsWorksheet& sheet, const TsFilterColumn& c, uint32_t col, uint32_t row1, uint32_t row2)
      : sheet_(sheet), c_(c) {
    switch (c.Kind) {
      case fkValues:
        for (const std::string& v : c.Values) values_.insert(AsciiLower(v));
        break;
      case fkCustom:
        for (const TsCustomFilter& f : c.Custom) {
          Cond k{f.Op, AsciiLower(f.Value), 0, false};
          k.IsNumber = ParseNumber(f.Value, k.Number);
          custom_.push_back(std::move(k));
        }
        break;
      case fkTop10: {
        std::vector<double> nums;
        for (TCell* cell : sheet.Cells.Enumerate(row1, col, row2, col)) {
          double v;
          if (Numeric(cell, v)) nums.push_back(v);
        }
        // Without a number in the column hasThreshold_ stays false, and Passes then refuses every
        // cell.
        if (nums.empty()) break;
        const double want = std::max(0.0, c.Top10Value);
        // With 10 percent, 25 numbers give floor(2.5) = 2, while 5 numbers give 0, which is raised
        // to 1 below. The caps keep count within nums, so nth always points at an element.
        size_t count = c.Percent ? size_t(std::floor(double(nums.size()) * std::min(want, 100.0) / 100.0))
                                 : size_t(std::min<double>(want, double(nums.size())));
        count = std::max<size_t>(count, 1);
        auto nth = nums.begin() + std::ptrdiff_t(count - 1);
        // Only the element at nth needs its sorted place. Ties with it pass too: for the top 2 of
        // 9, 8, 8, 7 the threshold is 8 and three cells pass.
        if (c.Top) std::nth_element(nums.begin(), nth, nums.end(), std::greater<double>());
        else std::nth_element(nums.begin(), nth, nums.end());
        threshold_ = *nth;
        hasThreshold_ = true;
        break;
      }
    }
  }

  bool Passes(const TCell* cell) const {
    const bool blank = !cell || cell->ContentType == ctEmpty;
    switch (c_.Kind) {
      case fkValues: {
        if (blank) return c_.Blank;
        const std::string text = sheet_.ReadAsText(cell);
        // A cell that exists but reads as empty text follows the same choice as a blank one.
        if (text.empty()) return c_.Blank;
        return values_.count(AsciiLower(text)) != 0;
      }
      case fkCustom: {
        if (custom_.empty()) return true;
        bool any = false, all = true;
        for (const Cond& k : custom_) {
          // Blank cells go in as nullptr, so Compare has a single case for a missing cell and an
          // empty one.
          const bool ok = Compare(k, blank ? nullptr : cell);
          any = any || ok;
          all = all && ok;
        }
        return c_.And ? all : any;
      }
      case fkTop10: {
        double v;
        if (!hasThreshold_ || blank || !Numeric(cell, v)) return false;
        return c_.Top ? v >= threshold_ : v <= threshold_;
      }
    }
    return true;
  }

 private:
  struct Cond {
    TsFilterOperator Op;
    std::string Text;  // lower case
    double Number;
    bool IsNumber;
  };

  bool Numeric(const TCell* cell, double& v) const {
    // Booleans do not count as numbers: they stay out of the top-ten ranking and are compared by
    // their text in Compare.
    if (!cell || cell->ContentType == ctBoolean) return false;
    return sheet_.ReadSerialValue(cell, v);  // a criterion's number is a serial
  }

  static bool Ordered(TsFilterOperator op, int cmp) {
    switch (op) {
      case foEqual: return cmp == 0;
      case foNotEqual: return cmp != 0;
      case foGreater: return cmp > 0;
      case foGreaterEqual: return cmp >= 0;
      case foLess: return cmp < 0;
      case foLessEqual: return cmp <= 0;
    }
    return false;
  }

  bool Compare(const Cond& k, const TCell* cell) const {
    if (!cell) {
      // A blank equals only the empty value.
      if (k.Op == foEqual) return k.Text.empty();
      if (k.Op == foNotEqual) return !k.Text.empty();
      return false;
    }
    double v;
    // Numbers are compared by value, so the criterion "5.0" equals a cell holding 5 whatever its
    // displayed text. If either side is not numeric, the text comparison below takes over.
    if (k.IsNumber && Numeric(cell, v)) return Ordered(k.Op, v < k.Number ? -1 : v > k.Number ? 1 : 0);
    const std::string text = AsciiLower(sheet_.ReadAsText(cell));
    if ((k.Op == foEqual || k.Op == foNotEqual) && HasWildcard(k.Text)) {
      const bool m = FilterWildcardMatch(text, k.Text);
      return k.Op == foEqual ? m : !m;
    }
    // Only the ordering operators stop here; equality still goes on to compare texts, so the
    // criterion "5" can equal a text cell reading "5".
    if (k.Op != foEqual && k.Op != foNotEqual && (k.IsNumber || Numeric(cell, v)))
      return false;  // a number and a text do not order against each other
    return Ordered(k.Op, text.compare(k.Text));
  }

  // Both are references, so the sheet and the column criteria must outlive the test.
  const TsWorksheet& sheet_;
  const TsFilterColumn& c_;
  std::unordered_set<std::string> values_;
  std::vector<Cond> custom_;
  double threshold_ = 0;
  bool hasThreshold_ = false;
};

}  // namespace

// Element i of the result stands for row range.Row1 + 1 + i. Columns combine by AND: a row is
// hidden as soon as one column's test fails. An empty result means there was nothing to evaluate.
std::vector<bool> FilterHiddenRows(const TsWorksheet& sheet, const TsAutoFilter& filter, int64_t skipCol) {
  const TsCellRange& range = filter.Range();
  // Rows past the sheet's last cell are left alone: a range over whole columns does not turn
  // a million empty rows into hidden row records.
  const uint32_t last = sheet.GetLastOccupiedRowIndex();
  if (!filter.Active() || range.Row2 <= range.Row1 || last <= range.Row1) return {};
  // The range's first row is its header and is not tested. With rows 0 to 9 and a last occupied
  // row of 6, rows 1 to 6 are tested and n is 6.
  const uint32_t row1 = range.Row1 + 1, row2 = std::min(range.Row2, last);
  const size_t n = size_t(row2 - row1) + 1;
  std::vector<bool> hidden(n, false);
  std::vector<bool> fails;
  for (const TsFilterColumn& c : filter.Columns()) {
    // skipCol counts from the range's first column, as c.Col does, not from the sheet's.
    if (int64_t(c.Col) == skipCol) continue;
    const uint32_t col = range.Col1 + c.Col;
    const ColumnTest test(sheet, c, col, row1, row2);
    // Rows without a cell in the column are blanks; the cells there are tested one by one.
    fails.assign(n, !test.Passes(nullptr));
    for (TCell* cell : sheet.Cells.Enumerate(row1, col, row2, col)) fails[cell->Row - row1] = !test.Passes(cell);
    for (size_t i = 0; i < n; ++i)
      if (fails[i]) hidden[i] = true;
  }
  return hidden;
}

}  // namespace orla
