// Aggregates under criteria (SUMIFS and the like, SUMIF, COUNTIF, AVERAGEIF) over long ranges
// go through the indexes the book keeps of the ranges (made on a range's second reading):
// every answer is the one the walk over the cells gives, under each criteria setting, and
// after edits, never that of a stale index.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orla/formula/calc.h"
#include "orla/formula/lookup_cache.h"
#include "orla/formula/parser.h"
#include "orla/formula/recalc.h"
#include "orla/model/workbook.h"

namespace orla {
namespace {

// A book under given criteria settings (TsCalcSheetsBook has the defaults).
struct SettingsBook : TsCalcSheetsBook {
  TsCriteriaSettings Criteria;
  const TsCriteriaSettings* CalcCriteriaSettings() const override { return &Criteria; }
};

constexpr uint32_t kRows = 600;

TCell* Put(TsCalcSheetsBook& b, uint32_t r, uint32_t c) {
  TsCells& cells = b.GetSheet(0).Cells;
  TCell* cell = cells.FindCell(r, c);
  if (!cell) cell = cells.AddCell(r, c);
  cell->ClearContent();
  return cell;
}
void Number(TsCalcSheetsBook& b, uint32_t r, uint32_t c, double v) {
  TCell* cell = Put(b, r, c);
  cell->ContentType = ctNumber;
  cell->NumberValue = v;
}
void Text(TsCalcSheetsBook& b, uint32_t r, uint32_t c, const std::string& t) {
  TCell* cell = Put(b, r, c);
  cell->ContentType = ctText;
  cell->SetTextValue(t);
}

// One cell of a mixed column: numbers that equal others only approximately, texts that equal
// only ignoring case (in full or simple folding), wildcard characters, a number as text,
// dates, Booleans, errors, empty cells and gaps.
void Mixed(TsCalcSheetsBook& b, uint32_t r, uint32_t c, uint32_t k) {
  static const char* const kTexts[] = {
      "north", "North", "NORTH", "south", "s*x", "a~b", "10", "0.3", "\xC3\x9F" /* ß */,
      "SS", "\xE1\xBA\x9E" /* capital ß */, "\xE2\x84\xAA" /* Kelvin sign */, "k",
      "stra\xC3\x9F" "e", "STRASSE", "", "nor", "x?", "=north"};
  constexpr uint32_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
  static const double kNumbers[] = {0, -0.0, 1, 2, 3, 10, 0.3, 0.1 + 0.2, 1e15 + 0.3,
                                    1e15 + 0.5, 2.5, -4, 1e-300, 4503599627370496.0,
                                    // neighbours across an approximate-key bucket edge
                                    std::bit_cast<double>(std::bit_cast<uint64_t>(7.0) + 2047),
                                    std::bit_cast<double>(std::bit_cast<uint64_t>(7.0) + 2049),
                                    std::bit_cast<double>(std::bit_cast<uint64_t>(7.0) + 2050)};
  constexpr uint32_t kNumberCount = sizeof(kNumbers) / sizeof(kNumbers[0]);
  const uint32_t kind = k % 11;
  if (kind <= 3) return Number(b, r, c, kNumbers[(k / 11) % kNumberCount]);
  if (kind <= 6) return Text(b, r, c, kTexts[(k / 11 + kind) % kTextCount]);
  TCell* cell;
  switch (kind) {
    case 7:
      cell = Put(b, r, c);
      cell->ContentType = ctBoolean;
      cell->BoolValue = k % 2 == 0;
      break;
    case 8:
      cell = Put(b, r, c);
      cell->ContentType = ctDateTime;
      cell->DateTimeValue = 43832 + (k / 11) % 3;  // 2020-01-02 ..
      break;
    case 9:
      cell = Put(b, r, c);
      if (k % 3 == 0) {
        cell->ContentType = ctError;
        cell->ErrorValue = errArgError;
      }  // else a cell that holds nothing
      break;
    default: break;  // no cell
  }
}

void Fill(TsCalcSheetsBook& b) {
  b.AddSheet("S1");
  for (uint32_t r = 0; r < kRows; ++r) {
    Mixed(b, r, 0, r * 7 + r / 5);
    Mixed(b, r, 1, r * 3 + 1);
    if (r % 4 != 3) Number(b, r, 2, r % 9);
    // Values: numbers, and some texts, Booleans and dates; one error late in the column.
    if (r % 13 == 5) Text(b, r, 3, "v");
    else if (r % 17 == 2) Mixed(b, r, 3, 7);
    else if (r % 19 == 4) Mixed(b, r, 3, 8);
    else if (r != 590) Number(b, r, 3, r * 1.25 - 100);
    if (r % 2 == 0) Number(b, r, 4, r);
  }
  TCell* e = Put(b, 590, 3);
  e->ContentType = ctError;
  e->ErrorValue = errDivideByZero;
  // Criteria held in cells: H1 3, H2 "north", H3 empty cell, H4 a date, H5 "<5", H6 TRUE,
  // H7 "=", H8 "n*", H9 a number.
  Number(b, 0, 7, 3);
  Text(b, 1, 7, "north");
  Put(b, 2, 7);
  TCell* d = Put(b, 3, 7);
  d->ContentType = ctDateTime;
  d->DateTimeValue = 43833;
  Text(b, 4, 7, "<5");
  TCell* t = Put(b, 5, 7);
  t->ContentType = ctBoolean;
  t->BoolValue = true;
  Text(b, 6, 7, "=");
  Text(b, 7, 7, "n*");
  // A number near the edge of its key's bucket, equal to numbers of the next one.
  Number(b, 8, 7, std::bit_cast<double>(std::bit_cast<uint64_t>(7.0) + 2040));
}

const char* const kFirst[] = {
    "\"north\"", "\"=north\"", "\"<>north\"", "\"n*\"", "\"*TH\"", "\"?outh\"", "\"s~*x\"",
    "\"a~~b\"", "\"10\"", "10", "\"=10\"", "\"<>10\"", "\">2\"", "\"<=0.3\"", "0.3",
    "0.1+0.2", "1E+15+0.3", "7", "\"=\"", "\"<>\"", "\"\"", "TRUE", "FALSE", "\"\xC3\x9F\"",
    "\"ss\"", "\"k\"", "\"strasse\"", "\">m\"", "\"<n\"", "DATE(2020,1,3)", "\"1/2/2020\"",
    "\"nor*\"", "\"x?\"", "\"x~?\"", "\"==north\"", "H1", "H2", "H3", "H4", "H5", "H6",
    "H7", "H8", "H9", "\"#N/A\"", "-0"};
const char* const kSecond[] = {"\">=0\"", "\"<>3\"", "\"=\"", "\"<>\"", "\"north\"", "C1"};

std::vector<std::string> Formulas() {
  std::vector<std::string> out;
  for (const char* a : kFirst) {
    const std::string c = a;
    out.push_back("COUNTIFS(A1:A600," + c + ")");
    out.push_back("SUMIFS(D1:D600,A1:A600," + c + ")");
    out.push_back("SUMIFS(D1:D600,A1:A600," + c + ",C1:C600,\">3\")");
    out.push_back("AVERAGEIFS(D:D,A:A," + c + ",C:C,\"<>4\")");
    out.push_back("SUMIFS(D1:E300,A1:B300," + c + ")");
    out.push_back("MAXIFS(D1:D600,C1:C600,\"<7\",A1:A600," + c + ")");
    out.push_back("COUNTIF(A1:A600," + c + ")");
    out.push_back("SUMIF(A1:A600," + c + ",D1:D600)");
    out.push_back("SUMIF(A1:A600," + c + ",D5:D5)");
    out.push_back("AVERAGEIF(A1:A600," + c + ")");
    out.push_back("AVERAGEIF(A:B," + c + ",D:E)");
    for (const char* b : kSecond) {
      out.push_back("COUNTIFS(A1:A600," + c + ",B1:B600," + b + ")");
      out.push_back("MINIFS(D1:D600,B1:B600," + std::string(b) + ",A1:A600," + c + ")");
    }
  }
  return out;
}

struct Result {
  TsResultType Type;
  uint64_t Bits;
  bool operator==(const Result&) const = default;
};

Result Evaluate(TsCalcBook& b, const TsCompiledFormula& f) {
  TsEvalCall call;
  call.Book = &b;
  call.Row = 900;
  call.Col = 10;
  TsEvalScratch scratch;
  TsExpressionResult r;
  EvaluateFormula(f, call, r, scratch);
  switch (r.ResultType) {
    case rtFloat: return {r.ResultType, std::bit_cast<uint64_t>(r.ResFloat)};
    case rtInteger: return {r.ResultType, static_cast<uint64_t>(r.ResInteger)};
    case rtError: return {r.ResultType, r.ResError};
    default: return {r.ResultType, 0};
  }
}

uint64_t WindowBuilds(const TsCalcBook& b) {
  return b.LookupCache ? b.LookupCache->WindowBuilds() : 0;
}

// Each formula is evaluated on a cleared cache (its ranges read cell by cell), then twice
// more (the second reading makes the indexes, the third finds them).
TEST(CriteriaIndex, AnswersAsTheWalkOverTheCells) {
  enum Mode { Wild, Plain, Part, OdsWild, Regex };
  for (Mode mode : {Wild, Plain, Part, OdsWild, Regex}) {
    SettingsBook b;
    b.Criteria.Wildcards = mode != Plain && mode != Regex;
    b.Criteria.WholeCell = mode != Part;
    b.Criteria.PatternsMatchNumbers = mode == OdsWild || mode == Regex;
    b.Criteria.RegularExpressions = mode == Regex;
    Fill(b);
    TsFormulaEnv env;
    env.Context = &b;
    size_t indexed = 0;
    for (const std::string& text : Formulas()) {
      auto f = ParseFormula(text, env);
      b.CalcDropLookupCaches();
      const Result walked = Evaluate(b, *f);
      const uint64_t builds = WindowBuilds(b);
      const Result made = Evaluate(b, *f);
      const Result found = Evaluate(b, *f);
      EXPECT_EQ(made, walked) << text << " mode " << mode;
      EXPECT_EQ(found, walked) << text << " mode " << mode;
      indexed += WindowBuilds(b) > builds;
    }
    // The indexes were used (not for regular expressions: their limits fail on the cells the
    // walk tries).
    EXPECT_GT(indexed, Formulas().size() / 3) << mode;
  }
}

// A book whose edits reach an engine, and a twin told nothing, whose every answer is read on
// a cleared cache.
struct Twins {
  SettingsBook Kept, Fresh;
  TsRecalcEngine Engine{Kept};
  std::vector<std::string> Texts;

  explicit Twins(std::vector<std::string> formulas) : Texts(std::move(formulas)) {
    Fill(Kept);
    Fill(Fresh);
    for (uint32_t i = 0; i < Texts.size(); ++i) Kept.WriteFormula(0, i, 10, Texts[i]);
  }
  template <class Edit>
  void Apply(uint32_t r, uint32_t c, Edit edit) {
    edit(Kept);
    edit(Fresh);
    Engine.CellChanged(0, r, c);
  }
  void Check(const std::string& step) {
    Engine.Recalc();
    TsFormulaEnv env;
    env.Context = &Fresh;
    for (uint32_t i = 0; i < Texts.size(); ++i) {
      auto f = ParseFormula(Texts[i], env);
      Fresh.CalcDropLookupCaches();
      const Result want = Evaluate(Fresh, *f);
      const TCell* c = Kept.FindCell(0, i, 10);
      ASSERT_NE(c, nullptr) << Texts[i];
      Result got{rtEmpty, 0};
      if (c->ContentType == ctNumber) {
        got = {rtFloat, std::bit_cast<uint64_t>(c->NumberValue)};
        if (want.Type == rtInteger) got = {rtInteger, static_cast<uint64_t>(c->NumberValue)};
      } else if (c->ContentType == ctError) {
        got = {rtError, c->ErrorValue};
      }
      EXPECT_EQ(got, want) << Texts[i] << " after " << step;
    }
  }
};

// Edits between calculations: values, texts and formulas in the criteria and value columns,
// a cell emptied, a criterion cell changed, rows moved; each answer is what a fresh walk
// gives. Several formulas share each range, so that its index is made and then kept.
TEST(CriteriaIndex, FollowsEditsBetweenCalculations) {
  Twins t({"SUMIFS(D1:D600,A1:A600,\"north\",C1:C600,\">2\")",
           "COUNTIFS(A1:A600,\"north\",C1:C600,\">2\")",
           "AVERAGEIFS(D1:D600,A1:A600,H2,C1:C600,\"<>0\")", "COUNTIFS(A1:A600,H1)",
           "SUMIFS(D1:D600,A1:A600,3)", "MAXIFS(D1:D600,A1:A600,\"s*\")",
           "COUNTIFS(A:A,\"10\",C:C,\">=0\")", "SUMIFS(D:D,A:A,\"10\")",
           "SUMIF(A1:A600,\"north\",D1:D600)", "COUNTIF(A1:A600,H2)"});
  t.Check("the first calculation");
  EXPECT_GT(WindowBuilds(t.Kept), 0u);
  t.Apply(10, 0, [](TsCalcSheetsBook& b) { Text(b, 10, 0, "NORTH"); });
  t.Apply(11, 3, [](TsCalcSheetsBook& b) { Number(b, 11, 3, 1e6); });
  t.Check("a text and a value");
  t.Apply(12, 0, [](TsCalcSheetsBook& b) { Number(b, 12, 0, 3 + 1e-15); });
  t.Apply(13, 2, [](TsCalcSheetsBook& b) { Number(b, 13, 2, 100); });
  t.Check("numbers");
  // A cell past the last stored one of every column, and one emptied.
  t.Apply(599, 0, [](TsCalcSheetsBook& b) { Text(b, 599, 0, "north"); });
  t.Apply(599, 2, [](TsCalcSheetsBook& b) { Number(b, 599, 2, 5); });
  t.Apply(599, 3, [](TsCalcSheetsBook& b) { Number(b, 599, 3, 0.5); });
  t.Apply(14, 0, [](TsCalcSheetsBook& b) { b.GetSheet(0).Cells.DeleteCell(14, 0); });
  t.Check("the ends of the ranges");
  // The criterion cells.
  t.Apply(1, 7, [](TsCalcSheetsBook& b) { Text(b, 1, 7, "south"); });
  t.Apply(0, 7, [](TsCalcSheetsBook& b) { Text(b, 0, 7, "10"); });
  t.Check("the criteria");
  // A formula in the criteria column whose result changes with an input elsewhere.
  t.Kept.WriteFormula(0, 20, 0, "IF(M1>0,\"north\",\"x\")");
  t.Engine.CellChanged(0, 20, 0);
  t.Fresh.WriteFormula(0, 20, 0, "IF(M1>0,\"north\",\"x\")");
  CalcFormulas(t.Fresh);
  t.Check("a formula in the range");
  t.Apply(0, 12, [](TsCalcSheetsBook& b) { Number(b, 0, 12, 1); });
  CalcFormulas(t.Fresh);
  t.Check("its input");
  // Rows swapped inside the ranges.
  for (SettingsBook* b : {&t.Kept, &t.Fresh})
    for (uint32_t c = 0; c < 5; ++c) b->GetSheet(0).Cells.Exchange(30, c, 400, c);
  for (uint32_t c = 0; c < 5; ++c) {
    t.Engine.CellChanged(0, 30, c);
    t.Engine.CellChanged(0, 400, c);
  }
  t.Check("rows swapped");
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// The same columns laid out three ways, each read on its first reading (no index): next to
// each other in a sheet of nothing else (read as the store lies), next to each other among
// many other columns (read through an enumerator), and far apart (a cursor per range). Every
// answer is the same, to the bit.
TEST(CriteriaIndex, WalksOverABandAnswerAsCursors) {
  enum Layout { Alone, Among, Apart };
  const uint32_t kCols[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 20, 40, 60}};
  const char* const kLetters[3][4] = {
      {"A", "B", "C", "D"}, {"A", "B", "C", "D"}, {"A", "U", "AO", "BI"}};
  const char* const kShapes[] = {
      "COUNTIFS(A1:A600,#,B1:B600,$)",
      "SUMIFS(D1:D600,A1:A600,#,C1:C600,\">3\")",
      "AVERAGEIFS(D:D,A:A,#,C:C,\"<>4\")",
      "MAXIFS(D1:D600,C1:C600,\"<7\",A1:A600,#)",
      "MINIFS(D1:D600,B1:B600,$,A1:A600,#)",
      "SUMIFS(D2:D590,A2:A590,#,B2:B590,$)",
  };
  // The shape with its columns in a layout and its criteria in place of # and $.
  auto text = [&](Layout l, std::string s, const std::string& first, const std::string& second) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      const char ch = s[i];
      // A column letter: no letter before it, a row number or ":" after it.
      const bool column = ch >= 'A' && ch <= 'D' && (i == 0 || !std::isalpha(s[i - 1])) &&
                          i + 1 < s.size() && (std::isdigit(s[i + 1]) || s[i + 1] == ':' ||
                                               s[i + 1] == ',' || s[i + 1] == ')');
      if (column)
        out += kLetters[l][ch - 'A'];
      else if (ch == '#')
        out += first;
      else if (ch == '$')
        out += second;
      else
        out += ch;
    }
    return out;
  };
  for (bool regex : {false, true}) {
    SettingsBook books[3];
    for (int l = Alone; l <= Apart; ++l) {
      SettingsBook& b = books[l];
      b.Criteria.RegularExpressions = regex;
      b.Criteria.Wildcards = !regex;
      b.AddSheet("S1");
      const uint32_t* c = kCols[l];
      for (uint32_t r = 0; r < kRows; ++r) {
        Mixed(b, r, c[0], r * 7 + r / 5);
        Mixed(b, r, c[1], r * 3 + 1);
        if (r % 4 != 3) Number(b, r, c[2], r % 9);
        if (r % 13 == 5) Text(b, r, c[3], "v");
        else if (r % 17 == 2) Mixed(b, r, c[3], 7);
        else if (r != 590) Number(b, r, c[3], r * 1.25 - 100);
        if (l == Among)
          for (uint32_t k = 4; k < 30; ++k) Number(b, r, k, k);
      }
      TCell* e = Put(b, 590, c[3]);
      e->ContentType = ctError;
      e->ErrorValue = errDivideByZero;
    }
    for (const char* first : kFirst) {
      if (first[0] == 'H') continue;  // criteria cells of the other fixture
      for (const char* second : kSecond) {
        if (second[0] == 'C') continue;
        for (const char* shape : kShapes) {
          Result answers[3];
          for (int l = Alone; l <= Apart; ++l) {
            TsFormulaEnv env;
            env.Context = &books[l];
            auto f = ParseFormula(text(static_cast<Layout>(l), shape, first, second), env);
            books[l].CalcDropLookupCaches();
            answers[l] = Evaluate(books[l], *f);
          }
          const std::string s = text(Alone, shape, first, second);
          EXPECT_EQ(answers[Alone], answers[Apart]) << s << (regex ? " (regex)" : "");
          EXPECT_EQ(answers[Among], answers[Apart]) << s << (regex ? " (regex)" : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace orla
