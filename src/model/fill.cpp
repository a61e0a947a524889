// Fill down / right and series fill.
#include "orla/model/fill.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/datetime.h"

namespace orla {

namespace {

// The last row and column a sheet offers.
constexpr uint32_t kLastRow = 1048575;
constexpr uint32_t kLastCol = 16383;

// Refuses, before anything changes, a target block that holds a cell of an array formula of
// more than one cell.
void CheckNoArray(TsWorksheet& sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                  uint32_t col2) {
  // One pass over the formulas that start above and left of the block's far corner.
  for (const TsFormula* f : sheet.Formulas.Enumerate(0, 0, row2, col2)) {
    if (f->ArrayRows * uint64_t{f->ArrayCols} <= 1) continue;
    const uint64_t lastRow = uint64_t{f->Row} + f->ArrayRows - 1;
    const uint64_t lastCol = uint64_t{f->Col} + f->ArrayCols - 1;
    if (lastRow >= row1 && lastCol >= col1) throw EReVuriradedoz("Cannot change part of an array.");
  }
}

// The formula of from as it reads moved by (dRow, dCol), bound to to.
void CopyFormulaMoved(TsWorksheet& sheet, const TCell* from, TCell* to, int64_t dRow,
                      int64_t dCol) {
  sheet.DeleteFormula(to);
  const TsFormula* f = HasFormula(from) ? sheet.Formulas.FindFormula(from) : nullptr;
  if (!f) return;
  if (f->IsKept()) {
    // Text the engine cannot read does not move: the copy names the same cells.
    sheet.KeepFormula(to, static_cast<TsKeptFormulaKind>(f->Kept), f->Text, f->Namespace);
    return;
  }
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const bool raw = !engine || (sheet.Workbook && sheet.Workbook->Options.Contains(boIgnoreFormulas));
  if (raw) {
    TsFormula* record = sheet.Formulas.AddFormula(to->Row, to->Col, f->Text, f->Parser);
    sheet.UseFormulaInCell(to, record);
    return;
  }
  std::shared_ptr<TsCompiledFormula> parsed = f->Parser;
  if (!parsed) parsed = engine->Parse(sheet, f->Text, false);
  std::shared_ptr<TsCompiledFormula> moved = engine->MovedWithCell(*parsed, dRow, dCol);
  if (!moved) moved = parsed;
  std::string text = engine->ToText(sheet, *moved);
  TsFormula* record = sheet.Formulas.AddFormula(to->Row, to->Col, std::move(text), std::move(moved));
  sheet.UseFormulaInCell(to, record);
}

// Value, format and formula of (fromRow, fromCol) into (toRow, toCol); no source cell leaves
// no cell at the target.
void CopyInto(TsWorksheet& sheet, uint32_t fromRow, uint32_t fromCol, uint32_t toRow,
              uint32_t toCol) {
  const TCell* from = sheet.FindCell(fromRow, fromCol);
  if (!from) {
    if (TCell* old = sheet.FindCell(toRow, toCol)) sheet.DeleteCell(old);
    sheet.ChangedCell(toRow, toCol);
    return;
  }
  TCell* to = sheet.GetCell(toRow, toCol);
  to->CopyValueFrom(*from);
  if (from->ContentType == ctText && !from->RichTextParams().empty())
    to->SetRichTextParams(from->RichTextParams());
  to->FormatIndex = from->FormatIndex;
  CopyFormulaMoved(sheet, from, to, int64_t{toRow} - fromRow, int64_t{toCol} - fromCol);
  sheet.ChangedCell(toRow, toCol);
  sheet.ChangedFont(toRow, toCol);
}

// ---- Series -----------------------------------------------------------------------------------

enum class Kind { Copy, Number, Days, Months, Name, NumberedText };

// How a name was written: all capitals, all small letters, or as listed.
enum class Case { Listed, Upper, Lower };

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// One of the locale's lists of names: days or months, long or short.
struct NameList {
  const std::string* Names;
  int32_t Size;
};

struct Series {
  Kind kind = Kind::Copy;
  // Number, Days, NumberedText: value of seed k is Start + Step * k. Months: Start is the
  // first seed's month count (year * 12 + month - 1), Step months per seed.
  double Start = 0, Step = 0;
  // Months: the time of day and the day of the month of the first seed.
  double TimeOfDay = 0;
  int32_t Day = 1;
  // Name: the list, the first seed's index in it and its case.
  std::vector<std::string> Names;
  int32_t Index = 0;
  Case NameCase = Case::Listed;
  // NumberedText: what comes before the number, and its digit count (leading zeros kept).
  std::string Prefix;
  size_t Digits = 0;
};

bool IsEmpty(const TCell* c) { return c == nullptr || c->ContentType == ctEmpty; }

// Least squares line through (k, values[k]); a single value has step 0.
void Trend(const std::vector<double>& values, double& start, double& step) {
  const size_t n = values.size();
  if (n == 1) {
    start = values[0];
    step = 0;
    return;
  }
  double sk = 0, sv = 0, skk = 0, skv = 0;
  for (size_t k = 0; k < n; ++k) {
    sk += double(k);
    sv += values[k];
    skk += double(k) * double(k);
    skv += double(k) * values[k];
  }
  const double dn = double(n);
  step = (dn * skv - sk * sv) / (dn * skk - sk * sk);
  start = (sv - step * sk) / dn;
}

// Equal steps between consecutive values; the step in *step.
bool EvenSteps(const std::vector<double>& values, double* step) {
  *step = values.size() > 1 ? values[1] - values[0] : 1.0;
  for (size_t k = 2; k < values.size(); ++k)
    if (values[k] - values[k - 1] != *step) return false;
  return true;
}

bool MatchName(const std::string& text, const TFormatSettings& fs, NameList& list, int32_t& index,
               Case& textCase) {
  const std::array<NameList, 4> lists{NameList{fs.LongDayNames.data(), 7},
                                      NameList{fs.ShortDayNames.data(), 7},
                                      NameList{fs.LongMonthNames.data(), 12},
                                      NameList{fs.ShortMonthNames.data(), 12}};
  const std::string low = Lower(text);
  for (const NameList& l : lists)
    for (int32_t i = 0; i < l.Size; ++i)
      if (!l.Names[i].empty() && Lower(l.Names[i]) == low) {
        list = l;
        index = i;
        textCase = text == l.Names[i] ? Case::Listed
                   : text == Upper(text) ? Case::Upper
                   : text == low         ? Case::Lower
                                         : Case::Listed;
        return true;
      }
  return false;
}

// Text that ends in digits, split into what comes before them and their number; false
// without them.
bool SplitNumbered(const std::string& text, std::string& prefix, double& number, size_t& digits) {
  size_t i = text.size();
  while (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) --i;
  digits = text.size() - i;
  if (digits == 0 || digits > 15) return false;
  prefix = text.substr(0, i);
  number = std::stod(text.substr(i));
  return true;
}

Series SeriesOf(const TsWorksheet& sheet, const std::vector<const TCell*>& seeds) {
  Series s;
  const size_t n = seeds.size();
  for (const TCell* c : seeds)
    if (IsEmpty(c) || HasFormula(c)) return s;
  const TCellContentType type = seeds[0]->ContentType;
  for (const TCell* c : seeds)
    if (c->ContentType != type) return s;

  if (type == ctNumber) {
    if (n < 2) return s;
    std::vector<double> v;
    for (const TCell* c : seeds) v.push_back(c->NumberValue);
    s.kind = Kind::Number;
    Trend(v, s.Start, s.Step);
    return s;
  }
  if (type == ctDateTime) {
    std::vector<double> v;
    for (const TCell* c : seeds) v.push_back(c->DateTimeValue);
    // Same day of consecutive months (or years): steps of months.
    if (n >= 2) {
      std::vector<double> months;
      int32_t day = -1;
      bool same = true;
      double time = 0;
      for (size_t k = 0; k < n && same; ++k) {
        const double d = std::floor(v[k]);
        if (std::fabs(d) > 3e6) {
          same = false;
          break;
        }
        int y, m, dd;
        SerialDayToDate(int64_t(d), y, m, dd);
        if (k == 0) {
          day = dd;
          time = v[k] - d;
        }
        same = dd == day;
        months.push_back(double(y) * 12 + (m - 1));
      }
      double step = 0;
      if (same && EvenSteps(months, &step) && step != 0) {
        s.kind = Kind::Months;
        s.Start = months[0];
        s.Step = step;
        s.Day = day;
        s.TimeOfDay = time;
        return s;
      }
    }
    s.kind = Kind::Days;
    if (n == 1) {
      s.Start = v[0];
      s.Step = 1;
    } else {
      Trend(v, s.Start, s.Step);
    }
    return s;
  }
  if (type != ctText) return s;

  const TFormatSettings fs = sheet.GetFormatSettings();
  // Day and month names of one list with an even step.
  {
    NameList list{nullptr, 0};
    std::vector<double> idx;
    Case textCase = Case::Listed;
    bool all = true;
    for (size_t k = 0; k < n && all; ++k) {
      NameList l{nullptr, 0};
      int32_t i = 0;
      Case cs = Case::Listed;
      all = MatchName(std::string(seeds[k]->TextValue()), fs, l, i, cs) && (k == 0 || l.Names == list.Names);
      if (k == 0) {
        list = l;
        textCase = cs;
      }
      // Indexes unwrapped: Sat, Sun, Mon is 6, 7, 8.
      double v = i;
      if (k > 0)
        while (v < idx.back()) v += l.Size;
      idx.push_back(v);
    }
    double step = 0;
    if (all && EvenSteps(idx, &step)) {
      s.kind = Kind::Name;
      s.Names.assign(list.Names, list.Names + list.Size);
      s.Index = int32_t(idx[0]);
      s.Step = step;
      s.NameCase = textCase;
      return s;
    }
  }
  // Text ending in a number, one prefix.
  std::vector<double> nums;
  std::string prefix;
  size_t digits = 0;
  for (size_t k = 0; k < n; ++k) {
    std::string p;
    double v = 0;
    size_t d = 0;
    if (!SplitNumbered(std::string(seeds[k]->TextValue()), p, v, d) || (k > 0 && p != prefix)) return s;
    if (k == 0) {
      prefix = p;
      digits = d;
    }
    nums.push_back(v);
  }
  double step = 1;
  if (n > 1 && !EvenSteps(nums, &step)) return s;
  s.kind = Kind::NumberedText;
  s.Prefix = prefix;
  s.Digits = digits;
  s.Start = nums[0];
  s.Step = step;
  return s;
}

std::string NameAt(const Series& s, int64_t k) {
  const auto size = int64_t(s.Names.size());
  int64_t i = (int64_t(s.Index) + int64_t(s.Step) * k) % size;
  if (i < 0) i += size;
  const std::string& name = s.Names[size_t(i)];
  return s.NameCase == Case::Upper ? Upper(name) : s.NameCase == Case::Lower ? Lower(name) : name;
}

std::string NumberedAt(const Series& s, int64_t k) {
  const double v = s.Start + s.Step * double(k);
  std::string digits = std::to_string(static_cast<int64_t>(std::fabs(v)));
  if (digits.size() < s.Digits) digits.insert(0, s.Digits - digits.size(), '0');
  // A step below zero past 0 goes on with a minus sign, as "Item -1".
  return s.Prefix + (v < 0 ? "-" : "") + digits;
}

// Writes the k-th member of the series into the cell, which holds the copied seed already.
void WriteMember(TsWorksheet& sheet, const Series& s, int64_t k, TCell* cell) {
  switch (s.kind) {
    case Kind::Copy: return;
    case Kind::Number: cell->SetNumberValue(s.Start + s.Step * double(k)); break;
    case Kind::Days: cell->SetDateTimeValue(s.Start + s.Step * double(k)); break;
    case Kind::Months: {
      const int64_t months = int64_t(s.Start + s.Step * double(k));
      const int year = int(months >= 0 ? months / 12 : -((-months + 11) / 12));
      const int month = int(months - int64_t(year) * 12) + 1;
      const int day = std::min(s.Day, DaysInMonth(year, month));
      cell->SetDateTimeValue(double(DateToSerialDay(year, month, day)) + s.TimeOfDay);
      break;
    }
    case Kind::Name: cell->SetTextValue(NameAt(s, k)); break;
    case Kind::NumberedText: cell->SetTextValue(NumberedAt(s, k)); break;
  }
  sheet.ChangedCell(cell->Row, cell->Col);
}

void FillFromFirst(TsWorksheet& sheet, const TsCellRange& b, bool down) {
  const uint32_t r1 = std::min(b.Row1, b.Row2), r2 = std::max(b.Row1, b.Row2);
  const uint32_t c1 = std::min(b.Col1, b.Col2), c2 = std::max(b.Col1, b.Col2);
  if (down ? r1 == r2 : c1 == c2) return;
  CheckNoArray(sheet, down ? r1 + 1 : r1, down ? c1 : c1 + 1, r2, c2);
  TsCellWriteBatch batch(&sheet);
  for (uint32_t r = down ? r1 + 1 : r1; r <= r2; ++r)
    for (uint32_t c = down ? c1 : c1 + 1; c <= c2; ++c)
      CopyInto(sheet, down ? r1 : r, down ? c : c1, r, c);
  batch.Finish(r2, c2, true);
}

}  // namespace

void FillDown(TsWorksheet& sheet, const TsCellRange& block) { FillFromFirst(sheet, block, true); }
void FillRight(TsWorksheet& sheet, const TsCellRange& block) { FillFromFirst(sheet, block, false); }

void FillSeries(TsWorksheet& sheet, const TsCellRange& block, TsFillDirection direction,
                uint32_t count) {
  const uint32_t r1 = std::min(block.Row1, block.Row2), r2 = std::max(block.Row1, block.Row2);
  const uint32_t c1 = std::min(block.Col1, block.Col2), c2 = std::max(block.Col1, block.Col2);
  if (count == 0) return;
  const bool vertical = direction == fdDown || direction == fdUp;
  const bool backward = direction == fdUp || direction == fdLeft;
  const char* line = vertical ? "row" : "column";
  if (backward) {
    if ((vertical ? r1 : c1) < count)
      throw EReVuriradedoz("The fill would go past the first " + std::string(line) + " of the sheet.");
  } else if (uint64_t{vertical ? r2 : c2} + count > (vertical ? kLastRow : kLastCol)) {
    throw EReVuriradedoz("The fill would go past the last " + std::string(line) + " of the sheet.");
  }
  // The cells filled, checked for arrays before anything changes.
  const uint32_t t1 = backward ? (vertical ? r1 : c1) - count : (vertical ? r2 : c2) + 1;
  const uint32_t t2 = t1 + count - 1;
  if (vertical) CheckNoArray(sheet, t1, c1, t2, c2);
  else CheckNoArray(sheet, r1, t1, r2, t2);

  TsCellWriteBatch batch(&sheet);
  // Each line across the direction (a column when filling down) is a series of its own.
  const uint32_t lineFrom = vertical ? c1 : r1, lineTo = vertical ? c2 : r2;
  const uint32_t seedFrom = vertical ? r1 : c1;
  const uint32_t n = (vertical ? r2 : c2) - seedFrom + 1;
  for (uint32_t l = lineFrom; l <= lineTo; ++l) {
    std::vector<const TCell*> seeds;
    for (uint32_t i = 0; i < n; ++i)
      seeds.push_back(vertical ? sheet.FindCell(seedFrom + i, l) : sheet.FindCell(l, seedFrom + i));
    const Series s = SeriesOf(sheet, seeds);
    for (uint32_t j = 1; j <= count; ++j) {
      // Member k of the series sits k lines after the first seed; backwards k is below zero,
      // and the seeds repeat backwards from the first one.
      const int64_t k = backward ? -int64_t{j} : int64_t{n} - 1 + j;
      const auto seed = seedFrom + uint32_t(((k % n) + n) % n);
      const auto at = uint32_t(int64_t{seedFrom} + k);
      if (vertical) CopyInto(sheet, seed, l, at, l);
      else CopyInto(sheet, l, seed, l, at);
      if (s.kind != Kind::Copy)
        WriteMember(sheet, s, k, vertical ? sheet.FindCell(at, l) : sheet.FindCell(l, at));
    }
  }
  batch.Finish(vertical ? t2 : r2, vertical ? c2 : t2, true);
}

}  // namespace orla
