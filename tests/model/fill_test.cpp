// Fill down / right and the series a fill handle extends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/model/fill.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/datetime.h"

namespace orla {
namespace {

// Cell values in a compact notation: "" no cell, "=x" the formula x, "d:yyyy-mm-dd" a date,
// a leading digit or "-" a number, else text.
void Put(TsWorksheet* ws, uint32_t row, uint32_t col, const std::string& v) {
  if (v.empty()) {
    ws->RemoveCell(row, col);
  } else if (v[0] == '=') {
    ws->WriteFormulaAt(row, col, v);
  } else if (v.rfind("d:", 0) == 0) {
    int y = 0, m = 0, d = 0;
    std::sscanf(v.c_str() + 2, "%d-%d-%d", &y, &m, &d);
    ws->WriteDateTimeAt(row, col, double(DateToSerialDay(y, m, d)));
  } else if (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-') {
    ws->WriteNumberAt(row, col, std::stod(v));
  } else {
    ws->WriteTextAt(row, col, v);
  }
}

std::string Get(const TsWorksheet* ws, uint32_t row, uint32_t col) {
  const TCell* c = ws->FindCell(row, col);
  if (!c) return "";
  if (const TsFormula* f = ws->Formulas.FindFormula(row, col)) return "=" + f->Text;
  char buf[48];
  switch (c->ContentType) {
    case ctEmpty: return "_";
    case ctText: return std::string(c->TextValue());
    case ctNumber: std::snprintf(buf, sizeof buf, "%g", c->NumberValue); return buf;
    case ctDateTime: {
      int y = 0, m = 0, d = 0;
      SerialDayToDate(int64_t(std::floor(c->DateTimeValue)), y, m, d);
      std::snprintf(buf, sizeof buf, "d:%04d-%02d-%02d", y, m, d);
      return buf;
    }
    default: return "?";
  }
}

class FillTest : public ::testing::Test {
 protected:
  TsWorkbook book;
  TsWorksheet* ws = book.AddWorksheet("Sheet1");
};

// ---- Fill down / right ------------------------------------------------------------------------

TEST_F(FillTest, FormulasMoveWithTheCopies) {
  struct Case {
    const char* formula;  // in B2 (FillDown B2:B4) or B2 (FillRight B2:D2)
    bool down;
    const char* second;  // what the next cell holds
    const char* third;
  };
  const Case cases[] = {
      {"=A1+1", true, "=A2+1", "=A3+1"},
      {"=$A$1*2", true, "=$A$1*2", "=$A$1*2"},
      {"=A$1+$A1", true, "=A$1+$A2", "=A$1+$A3"},
      {"=SUM(A1:A2)", true, "=SUM(A2:A3)", "=SUM(A3:A4)"},
      {"=Sheet2!C3", true, "=Sheet2!C4", "=Sheet2!C5"},
      {"=A1+1", false, "=B1+1", "=C1+1"},
      {"=$A1+A$1", false, "=$A1+B$1", "=$A1+C$1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formula) + (c.down ? " down" : " right"));
    TsWorkbook b;
    TsWorksheet* ws = b.AddWorksheet("Sheet1");
    b.AddWorksheet("Sheet2");
    ws->WriteTextAt(2, 1, "old");  // overwritten
    ws->WriteFormulaAt(1, 1, c.formula);
    if (c.down) {
      FillDown(*ws, {1, 1, 3, 1});
      EXPECT_EQ(Get(ws, 2, 1), c.second);
      EXPECT_EQ(Get(ws, 3, 1), c.third);
    } else {
      FillRight(*ws, {1, 1, 1, 3});
      EXPECT_EQ(Get(ws, 1, 2), c.second);
      EXPECT_EQ(Get(ws, 1, 3), c.third);
    }
  }
}

TEST_F(FillTest, ReferencesMovedOffTheSheetBecomeRefErrors) {
  // Row 1048575 (the one before last) refers to the row below; one row further down that row
  // is past the sheet.
  ws->WriteFormulaAt(1048574, 0, "=B1048576+1");
  FillDown(*ws, {1048574, 0, 1048575, 0});
  const std::string moved = Get(ws, 1048575, 0);
  EXPECT_NE(moved.find("#REF!"), std::string::npos) << moved;
}

TEST_F(FillTest, ValuesFormatsAndGapsAreCopiedAndTheResultsCalculated) {
  book.Options.Include(boAutoCalc);
  Put(ws, 0, 0, "1");
  Put(ws, 1, 0, "2");
  Put(ws, 2, 0, "3");
  Put(ws, 0, 1, "=A1*10");
  ws->WriteFontStyle(ws->FindCell(0, 1), TsFontStyles{fssBold});
  Put(ws, 0, 2, "");  // an empty first cell empties the column below
  Put(ws, 1, 2, "x");
  Put(ws, 2, 2, "y");
  FillDown(*ws, {0, 1, 2, 2});
  EXPECT_EQ(Get(ws, 2, 1), "=A3*10");
  EXPECT_EQ(ws->ReadAsNumberAt(2, 1), 30);
  EXPECT_EQ(ws->FindCell(2, 1)->FormatIndex, ws->FindCell(0, 1)->FormatIndex);
  EXPECT_EQ(Get(ws, 1, 2), "");
  EXPECT_EQ(Get(ws, 2, 2), "");
  // A one-line block has nothing to fill.
  FillDown(*ws, {0, 0, 0, 2});
  EXPECT_EQ(Get(ws, 1, 0), "2");
}

TEST_F(FillTest, ArrayFormulasInTheWayRefuseTheFill) {
  Put(ws, 0, 0, "7");
  ws->WriteArrayFormula(2, 0, 3, 1, "=C1:D2");
  EXPECT_THROW(FillDown(*ws, {0, 0, 3, 0}), EReVuriradedoz);
  EXPECT_EQ(Get(ws, 1, 0), "");  // nothing changed
  EXPECT_THROW(FillSeries(*ws, {0, 0, 0, 0}, fdDown, 3), EReVuriradedoz);
  EXPECT_EQ(Get(ws, 1, 0), "");
}

// ---- Series -------------------------------------------------------------------------------------

TEST_F(FillTest, SeriesContinueBySeedKind) {
  struct Case {
    std::vector<std::string> seeds;  // down column B from row 1
    std::vector<std::string> next;   // the cells the handle adds below
  };
  const Case cases[] = {
      {{"1", "2"}, {"3", "4", "5"}},
      {{"1", "3"}, {"5", "7"}},
      {{"10", "7"}, {"4", "1", "-2"}},
      {{"5"}, {"5", "5"}},                      // a single number copies
      {{"1", "2", "4"}, {"5.33333", "6.83333"}},  // the linear trend
      {{"d:2024-02-28"}, {"d:2024-02-29", "d:2024-03-01"}},
      {{"d:2024-01-01", "d:2024-01-08"}, {"d:2024-01-15", "d:2024-01-22"}},
      {{"d:2024-01-15", "d:2024-02-15"}, {"d:2024-03-15", "d:2024-04-15"}},
      {{"d:2023-12-31", "d:2024-01-31"}, {"d:2024-02-29", "d:2024-03-31"}},
      {{"d:2020-06-01", "d:2021-06-01"}, {"d:2022-06-01"}},
      {{"Mon"}, {"Tue", "Wed"}},
      {{"Sat"}, {"Sun", "Mon"}},
      {{"Monday"}, {"Tuesday"}},
      {{"MON"}, {"TUE"}},
      {{"friday"}, {"saturday"}},
      {{"Mon", "Wed"}, {"Fri", "Sun", "Tue"}},
      {{"Jan"}, {"Feb", "Mar"}},
      {{"Nov"}, {"Dec", "Jan"}},
      {{"January"}, {"February"}},
      {{"Item 1"}, {"Item 2", "Item 3"}},
      {{"Item 1", "Item 3"}, {"Item 5", "Item 7"}},
      {{"A09"}, {"A10", "A11"}},
      {{"Q1", "R2"}, {"Q1", "R2"}},  // two prefixes: copied in turn
      {{"x"}, {"x", "x"}},
      {{"a", "b"}, {"a", "b", "a"}},
      {{"1", "x"}, {"1", "x"}},
      {{"=A1*2"}, {"=A2*2", "=A3*2"}},
      {{"=A1", "=$A$1"}, {"=A3", "=$A$1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seeds.front() + (c.seeds.size() > 1 ? ", " + c.seeds[1] : std::string()));
    TsWorkbook b;
    TsWorksheet* s = b.AddWorksheet("S");
    for (size_t i = 0; i < c.seeds.size(); ++i) Put(s, uint32_t(i), 1, c.seeds[i]);
    const uint32_t last = uint32_t(c.seeds.size() - 1);
    FillSeries(*s, {0, 1, last, 1}, fdDown, uint32_t(c.next.size()));
    for (size_t i = 0; i < c.next.size(); ++i) EXPECT_EQ(Get(s, last + 1 + uint32_t(i), 1), c.next[i]) << i;
    EXPECT_EQ(Get(s, last + 1 + uint32_t(c.next.size()), 1), "");
    // The seeds stay as they were.
    for (size_t i = 0; i < c.seeds.size(); ++i)
      if (c.seeds[i][0] != '=') {
        EXPECT_EQ(Get(s, uint32_t(i), 1), c.seeds[i]);
      }
  }
}

// Up and left the series runs backwards from the block's first cell.
TEST_F(FillTest, SeriesBackwardsUpAndLeft) {
  struct Case {
    std::vector<std::string> seeds;   // the block, first cell first
    std::vector<std::string> before;  // the cells the handle adds, nearest first
  };
  const Case cases[] = {
      {{"1", "2"}, {"0", "-1", "-2"}},
      {{"10", "7"}, {"13", "16"}},
      {{"5"}, {"5", "5"}},
      {{"d:2024-03-01"}, {"d:2024-02-29", "d:2024-02-28"}},
      {{"d:2024-03-31", "d:2024-05-31"}, {"d:2024-01-31", "d:2023-11-30", "d:2023-09-30"}},
      {{"Tue", "Wed"}, {"Mon", "Sun", "Sat"}},
      {{"Jan"}, {"Dec", "Nov"}},
      {{"Item 3"}, {"Item 2", "Item 1"}},
      {{"a", "b", "c"}, {"c", "b", "a", "c"}},  // copies repeat backwards
      {{"1", "x"}, {"x", "1"}},
      {{"=A11*2"}, {"=A10*2", "=A9*2"}},
      {{"=A11", "=$A$1"}, {"=$A$1", "=A9"}},
  };
  for (const bool up : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.seeds.front() + (up ? " up" : " left"));
      // Formulas read as written in column D; left they have a test of their own.
      if (!up && c.seeds[0][0] == '=') continue;
      TsWorkbook b;
      TsWorksheet* s = b.AddWorksheet("S");
      // Up: column D from row 11; left: row 3 from column K.
      const uint32_t first = 10, n = uint32_t(c.seeds.size());
      for (uint32_t i = 0; i < n; ++i) {
        if (up) Put(s, first + i, 3, c.seeds[i]);
        else Put(s, 2, first + i, c.seeds[i]);
      }
      const uint32_t count = uint32_t(c.before.size());
      if (up) FillSeries(*s, {first, 3, first + n - 1, 3}, fdUp, count);
      else FillSeries(*s, {2, first, 2, first + n - 1}, fdLeft, count);
      for (uint32_t j = 0; j < count; ++j)
        EXPECT_EQ(up ? Get(s, first - 1 - j, 3) : Get(s, 2, first - 1 - j), c.before[j]) << j;
      EXPECT_EQ(up ? Get(s, first - 1 - count, 3) : Get(s, 2, first - 1 - count), "");
      for (uint32_t i = 0; i < n; ++i) {
        if (c.seeds[i][0] == '=') continue;
        EXPECT_EQ(up ? Get(s, first + i, 3) : Get(s, 2, first + i), c.seeds[i]);
      }
    }
  }
}

TEST_F(FillTest, SeriesBackwardsLeftMovesFormulasAcross) {
  Put(ws, 0, 3, "=D2+$A$1");
  FillSeries(*ws, {0, 3, 0, 3}, fdLeft, 3);
  EXPECT_EQ(Get(ws, 0, 2), "=C2+$A$1");
  EXPECT_EQ(Get(ws, 0, 0), "=A2+$A$1");
  // One column further the relative reference would leave the sheet.
  Put(ws, 5, 1, "=A1");
  FillSeries(*ws, {5, 1, 5, 1}, fdLeft, 1);
  EXPECT_NE(Get(ws, 5, 0).find("#REF!"), std::string::npos) << Get(ws, 5, 0);
}

TEST_F(FillTest, SeriesRightKeepEachRowsOwnKindAndFormat) {
  Put(ws, 0, 0, "Jan");
  Put(ws, 1, 0, "1");
  Put(ws, 1, 1, "4");
  Put(ws, 2, 0, "=A1&\"!\"");
  ws->WriteFontStyle(ws->FindCell(1, 1), TsFontStyles{fssItalic});
  FillSeries(*ws, {0, 0, 2, 1}, fdRight, 2);
  // Row 1: "Jan" and an empty cell repeat in turn.
  EXPECT_EQ(Get(ws, 0, 2), "Jan");
  EXPECT_EQ(Get(ws, 0, 3), "");
  EXPECT_EQ(Get(ws, 1, 2), "7");
  EXPECT_EQ(Get(ws, 1, 3), "10");
  // Members take the format of the seed they follow in turn.
  EXPECT_EQ(ws->FindCell(1, 3)->FormatIndex, ws->FindCell(1, 1)->FormatIndex);
  EXPECT_NE(ws->FindCell(1, 2)->FormatIndex, ws->FindCell(1, 1)->FormatIndex);
  EXPECT_EQ(Get(ws, 2, 2), "=C1&\"!\"");
}

TEST_F(FillTest, SeriesPastTheSheetAreRefused) {
  Put(ws, 1048570, 0, "1");
  Put(ws, 1048571, 0, "2");
  EXPECT_THROW(FillSeries(*ws, {1048570, 0, 1048571, 0}, fdDown, 5), EReVuriradedoz);
  EXPECT_EQ(Get(ws, 1048572, 0), "");
  FillSeries(*ws, {1048570, 0, 1048571, 0}, fdDown, 4);
  EXPECT_EQ(Get(ws, 1048575, 0), "6");
  Put(ws, 0, 16380, "Mon");
  EXPECT_THROW(FillSeries(*ws, {0, 16380, 0, 16380}, fdRight, 4), EReVuriradedoz);
  FillSeries(*ws, {0, 16380, 0, 16380}, fdRight, 3);
  EXPECT_EQ(Get(ws, 0, 16383), "Thu");
  // Backwards the first row and column bound the fill.
  Put(ws, 2, 5, "7");
  EXPECT_THROW(FillSeries(*ws, {2, 5, 2, 5}, fdUp, 3), EReVuriradedoz);
  EXPECT_EQ(Get(ws, 1, 5), "");
  FillSeries(*ws, {2, 5, 2, 5}, fdUp, 2);
  EXPECT_EQ(Get(ws, 0, 5), "7");
  EXPECT_THROW(FillSeries(*ws, {2, 5, 2, 5}, fdLeft, 6), EReVuriradedoz);
  EXPECT_EQ(Get(ws, 2, 4), "");
  // An array formula above the block refuses a fill up before anything changes.
  ws->WriteArrayFormula(10, 0, 11, 1, "=C1:D2");
  Put(ws, 14, 1, "1");
  EXPECT_THROW(FillSeries(*ws, {14, 1, 14, 1}, fdUp, 4), EReVuriradedoz);
  EXPECT_EQ(Get(ws, 13, 1), "");
}

}  // namespace
}  // namespace orla
