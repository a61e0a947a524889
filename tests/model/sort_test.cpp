#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orla/base/text_fold.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// A cell value in a compact notation: "" no cell, "_" a cell without content, "#" an error,
// "=x" a number cell that carries the formula x, a leading digit or "-" a number, else text.
void Put(TsWorksheet* ws, uint32_t row, uint32_t col, const std::string& v) {
  if (v.empty()) {
    ws->RemoveCell(row, col);
    return;
  }
  TCell* c = ws->GetCell(row, col);
  if (v == "_") {
    c->ContentType = ctEmpty;
  } else if (v == "#") {
    c->ContentType = ctError;
    c->ErrorValue = errDivideByZero;
  } else if (v[0] == '=') {
    c->ContentType = ctNumber;
    c->NumberValue = 0;
    c->Flags.Include(cfHasFormula);
    ws->Formulas.AddFormula(row, col, v.substr(1));
  } else if (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-') {
    c->ContentType = ctNumber;
    c->NumberValue = std::stod(v);
  } else {
    c->ContentType = ctText;
    c->SetTextValue(v);
  }
}

std::string Get(const TsWorksheet* ws, uint32_t row, uint32_t col) {
  const TCell* c = ws->FindCell(row, col);
  if (!c) return "";
  switch (c->ContentType) {
    case ctEmpty: return "_";
    case ctError: return "#";
    case ctText: return std::string(c->TextValue());
    case ctNumber: {
      if (const TsFormula* f = ws->Formulas.FindFormula(row, col)) return "=" + f->Text;
      char buf[32];
      snprintf(buf, sizeof buf, "%g", c->NumberValue);
      return buf;
    }
    default: return "?";
  }
}

void PutColumn(TsWorksheet* ws, uint32_t col, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) Put(ws, static_cast<uint32_t>(i), col, values[i]);
}

std::vector<std::string> Column(const TsWorksheet* ws, uint32_t col, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(Get(ws, static_cast<uint32_t>(i), col));
  return out;
}

TsSortParams ByColumn(int32_t col, TsSortOptions options = {}, TsSortPriority p = spNumAlpha) {
  TsSortParams params;
  params.SortByCols = true;
  params.Priority = p;
  params.Keys.push_back({col, options});
  return params;
}

class SortTest : public ::testing::Test {
 protected:
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
};

TEST_F(SortTest, OrdersOfOneKey) {
  struct Case {
    std::vector<std::string> in;
    TsSortOptions options;
    TsSortPriority priority;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      // Empty cells (missing or without content) end up last in both directions.
      {{"3", "", "1", "2"}, {}, spNumAlpha, {"1", "2", "3", ""}},
      {{"3", "", "1", "2"}, {ssoDescending}, spNumAlpha, {"3", "2", "1", ""}},
      {{"3", "_", "1", "_", "2"}, {ssoDescending}, spNumAlpha, {"3", "2", "1", "_", "_"}},
      {{"b", "2", "a", "1"}, {}, spNumAlpha, {"1", "2", "a", "b"}},
      {{"b", "2", "a", "1"}, {}, spAlphaNum, {"a", "b", "1", "2"}},
      {{"b", "2", "a", "1"}, {ssoDescending}, spNumAlpha, {"b", "a", "2", "1"}},
      // Byte order unless case-insensitive; the shorter of two equal beginnings first.
      {{"a", "B", "ab"}, {}, spNumAlpha, {"B", "a", "ab"}},
      {{"a", "B", "ab"}, {ssoCaseInsensitive}, spNumAlpha, {"a", "ab", "B"}},
      {{"\xC3\xA4" "b", "\xC3\x84" "a"}, {ssoCaseInsensitive}, spNumAlpha,
       {"\xC3\x84" "a", "\xC3\xA4" "b"}},
      {{"\xC3\xA4" "b", "\xC3\x84" "a"}, {}, spNumAlpha, {"\xC3\x84" "a", "\xC3\xA4" "b"}},
      {{"-1.5", "-2", "10", "0"}, {}, spNumAlpha, {"-2", "-1.5", "0", "10"}},
  };
  for (const Case& c : cases) {
    TsWorkbook book;
    TsWorksheet* sheet = book.AddWorksheet("S");
    PutColumn(sheet, 0, c.in);
    sheet->Sort(ByColumn(0, c.options, c.priority), 0, 0,
                static_cast<uint32_t>(c.in.size() - 1), 0);
    EXPECT_EQ(Column(sheet, 0, c.in.size()), c.out) << c.in[0] << " " << c.options.Bits();
  }
}

TEST_F(SortTest, TiesKeepTheOrderOfTheTwoPointerPartition) {
  // Worked by hand through the partition: equal keys are not exchanged, so the order of
  // ties is not that of a stable sort (b, d, a, c).
  PutColumn(ws, 0, {"2", "1", "2", "1"});
  PutColumn(ws, 1, {"a", "b", "c", "d"});
  ws->Sort(ByColumn(0), 0, 0, 3, 1);
  EXPECT_EQ(Column(ws, 0, 4), (std::vector<std::string>{"1", "1", "2", "2"}));
  EXPECT_EQ(Column(ws, 1, 4), (std::vector<std::string>{"d", "b", "c", "a"}));
}

TEST_F(SortTest, SecondKeyBreaksTiesAndRowsMoveWhole) {
  PutColumn(ws, 0, {"1", "2", "1", "2"});
  PutColumn(ws, 1, {"z", "y", "x", "w"});
  PutColumn(ws, 2, {"r0", "r1", "r2", "r3"});
  PutColumn(ws, 3, {"out0", "out1", "out2", "out3"});  // outside the block: stays
  TsSortParams p = ByColumn(0);
  p.Keys.push_back({1, {ssoDescending}});
  ws->Sort(p, 0, 0, 3, 2);
  EXPECT_EQ(Column(ws, 0, 4), (std::vector<std::string>{"1", "1", "2", "2"}));
  EXPECT_EQ(Column(ws, 1, 4), (std::vector<std::string>{"z", "x", "y", "w"}));
  EXPECT_EQ(Column(ws, 2, 4), (std::vector<std::string>{"r0", "r2", "r1", "r3"}));
  EXPECT_EQ(Column(ws, 3, 4), (std::vector<std::string>{"out0", "out1", "out2", "out3"}));
}

TEST_F(SortTest, SortsColumnsByKeyRow) {
  const std::vector<std::string> keys = {"3", "1", "2"}, below = {"c", "a", "b"};
  for (uint32_t c = 0; c < 3; ++c) {
    Put(ws, 0, c, keys[c]);
    Put(ws, 1, c, below[c]);
  }
  TsSortParams p;
  p.SortByCols = false;
  p.Keys.push_back({0, {}});
  ws->Sort(p, 0, 0, 1, 2);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(Get(ws, 0, c), std::to_string(c + 1));
    EXPECT_EQ(Get(ws, 1, c), std::string(1, static_cast<char>('a' + c)));
  }
}

TEST_F(SortTest, CommentsHyperlinksAndFormulasMoveWithTheirCells) {
  PutColumn(ws, 0, {"3", "1", "2"});
  PutColumn(ws, 1, {"=A1*3", "", "=A3*2"});
  ws->Comments.AddComment(0, 0, "three");
  ws->GetCell(0, 0)->Flags.Include(cfHasComment);
  ws->Hyperlinks.AddHyperlink(1, 0, "https://one.example");
  ws->GetCell(1, 0)->Flags.Include(cfHyperlink);
  ws->Sort(ByColumn(0), 0, 0, 2, 1);
  EXPECT_EQ(Column(ws, 0, 3), (std::vector<std::string>{"1", "2", "3"}));
  // Each formula's relative references follow it to its new row.
  EXPECT_EQ(Column(ws, 1, 3), (std::vector<std::string>{"", "=A2*2", "=A3*3"}));
  ASSERT_NE(ws->Comments.FindComment(2, 0), nullptr);
  EXPECT_EQ(ws->Comments.FindComment(2, 0)->Text, "three");
  EXPECT_EQ(ws->Comments.Count(), 1u);
  ASSERT_NE(ws->Hyperlinks.FindHyperlink(0, 0), nullptr);
  EXPECT_EQ(ws->Hyperlinks.FindHyperlink(0, 0)->Target, "https://one.example");
  EXPECT_EQ(ws->Hyperlinks.Count(), 1u);
  // Every formula record sits at a cell that has the formula flag, and its key is its cell's.
  ws->Formulas.ForEach([&](TsFormula* f) {
    const TCell* c = ws->FindCell(f->Row, f->Col);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Flags.Contains(cfHasFormula));
  });
  EXPECT_TRUE(ws->FindCell(0, 0)->Flags.Contains(cfHyperlink));
  EXPECT_TRUE(ws->FindCell(2, 0)->Flags.Contains(cfHasComment));
}

TEST_F(SortTest, MovedFormulasKeepCalculatingInTheirNewCells) {
  wb.Options.Include(boAutoCalc);
  const double keys[] = {3, 1, 2}, far[] = {30, 10, 20};
  for (uint32_t r = 0; r < 3; ++r) {
    ws->WriteNumberAt(r, 0, keys[r]);
    ws->WriteNumberAt(r, 3, far[r]);
    ws->WriteFormulaAt(r, 1, "=D" + std::to_string(r + 1) + "+A" + std::to_string(r + 1));
  }
  ws->Sort(ByColumn(0), 0, 0, 2, 1);
  // Row 2 came first; its formula reads its own row again, D outside the block included.
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 1)), "D1+A1");
  EXPECT_EQ(ws->ReadAsNumberAt(0, 1), 30 + 1);
  ws->WriteNumberAt(0, 3, 11);  // D1
  EXPECT_EQ(ws->ReadAsNumberAt(0, 1), 11 + 1);
}

// A formula moves with its row (its column when columns are sorted) as a copy of it would:
// relative references follow, absolute ones stay, and a shared parsed form is left alone for
// the records that did not move.
TEST_F(SortTest, FormulasFollowTheirLineAndTheirRelativeReferencesWithThem) {
  wb.Options.Include(boAutoCalc);
  // A1:C10: A the row's number, B descending values, C =Bn*2 and an absolute reference.
  for (uint32_t r = 0; r < 10; ++r) {
    ws->WriteNumberAt(r, 0, r + 1);
    ws->WriteNumberAt(r, 1, 100.0 - 10 * r);
    ws->WriteFormulaAt(r, 2, "B" + std::to_string(r + 1) + "*2+$A$1");
  }
  ws->Sort(ByColumn(1), 0, 0, 9, 2);
  for (uint32_t r = 0; r < 10; ++r) {
    const double b = 10.0 + 10 * r;
    EXPECT_EQ(ws->ReadAsNumberAt(r, 1), b);
    EXPECT_EQ(ws->ReadFormula(ws->FindCell(r, 2)), "B" + std::to_string(r + 1) + "*2+$A$1") << r;
    EXPECT_EQ(ws->ReadAsNumberAt(r, 2), b * 2 + ws->ReadAsNumberAt(0, 0)) << r;
  }

  // Sorting columns by a key row: the formula of a moved column reads its new column.
  TsWorkbook book;
  book.Options.Include(boAutoCalc);
  TsWorksheet* sheet = book.AddWorksheet("S");
  const double keys[] = {3, 1, 2};
  for (uint32_t c = 0; c < 3; ++c) {
    sheet->WriteNumberAt(0, c, keys[c]);
    sheet->WriteFormulaAt(1, c, std::string(1, char('A' + c)) + "1*10");
  }
  TsSortParams byRow;
  byRow.SortByCols = false;
  byRow.Keys.push_back({0, {}});
  sheet->Sort(byRow, 0, 0, 1, 2);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(sheet->ReadFormula(sheet->FindCell(1, c)), std::string(1, char('A' + c)) + "1*10");
    EXPECT_EQ(sheet->ReadAsNumberAt(1, c), 10.0 * (c + 1));
  }

  // A reference the move would take above row 1 becomes #REF!.
  TsWorksheet* edge = book.AddWorksheet("Edge");
  edge->WriteNumberAt(0, 0, 2);
  edge->WriteNumberAt(1, 0, 1);
  edge->WriteFormulaAt(1, 1, "A1");  // the row above
  edge->Sort(ByColumn(0), 0, 0, 1, 1);
  EXPECT_EQ(edge->ReadFormula(edge->FindCell(0, 1)), "#REF!");
}

TEST_F(SortTest, ASharedParsedFormulaChangesOnlyForTheRecordsThatMove) {
  PutColumn(ws, 0, {"2", "1", "3"});
  for (uint32_t r = 0; r < 3; ++r) ws->WriteFormulaAt(r, 1, "C5");
  // One parsed form for all three records, as readers of shared formulas leave it.
  TsFormula* last = ws->Formulas.FindFormula(2, 1);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(last->Parser, nullptr);
  const auto shared = last->Parser;
  for (uint32_t r = 0; r < 2; ++r) ws->Formulas.FindFormula(r, 1)->Parser = shared;
  ws->Sort(ByColumn(0), 0, 0, 2, 1);
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 1)), "C4");  // came from row 2
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(1, 1)), "C6");  // came from row 1
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(2, 1)), "C5");  // did not move
  EXPECT_EQ(ws->Formulas.FindFormula(2, 1)->Parser, shared);
}

TEST_F(SortTest, MergedCellRefusesAndChangesNothing) {
  PutColumn(ws, 0, {"3", "1", "2"});
  PutColumn(ws, 1, {"x", "y", "z"});
  ws->MergedCells.AddRange(1, 1, 2, 1);
  ws->FindCell(1, 1)->Flags.Include(cfMerged);
  ws->FindCell(2, 1)->Flags.Include(cfMerged);
  try {
    ws->Sort(ByColumn(0), 0, 0, 2, 1);
    FAIL() << "no exception";
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "The cell range cannot be sorted because it contains merged cells.");
  }
  EXPECT_EQ(Column(ws, 0, 3), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(Column(ws, 1, 3), (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(SortTest, ErrorCellsNeverRunTheScansOutOfTheBlock) {
  // An error compares +1 against everything, itself included; as a pivot it would send the
  // scans past the ends of the block (descending from row 0: without end).
  const std::vector<std::vector<std::string>> columns = {
      {"#", "#"}, {"#", "#", "#", "1"}, {"#", "3", "#", "1", "_", "2"}, {"#", "", "#"}};
  for (const auto& col : columns) {
    for (TsSortOptions opt : {TsSortOptions{}, TsSortOptions{ssoDescending}}) {
      TsWorkbook book;
      TsWorksheet* sheet = book.AddWorksheet("S");
      PutColumn(sheet, 0, col);
      Put(sheet, static_cast<uint32_t>(col.size()), 0, "after");
      sheet->Sort(ByColumn(0, opt), 0, 0, static_cast<uint32_t>(col.size() - 1), 0);
      std::vector<std::string> got = Column(sheet, 0, col.size()), want = col;
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(Get(sheet, static_cast<uint32_t>(col.size()), 0), "after");
    }
  }
}

TEST_F(SortTest, BlockFarBeyondTheUsedArea) {
  PutColumn(ws, 0, {"3", "", "1", "2"});
  PutColumn(ws, 1, {"c", "x", "a", "b"});
  ws->Sort(ByColumn(0), 0, 0, 0xFFFFFFF0, 1);
  EXPECT_EQ(Column(ws, 0, 4), (std::vector<std::string>{"1", "2", "3", ""}));
  EXPECT_EQ(Column(ws, 1, 4), (std::vector<std::string>{"a", "b", "c", "x"}));
  EXPECT_EQ(ws->GetCellCount(), 7u);
}

// A date cell holds its day counted from 1899-12-30 whatever the workbook's date system; among
// numbers it orders by its serial in that system, as formulas see it (LibreOffice sorts a 1904
// .xlsx of these cells so). A duration is no day: no system moves it.
TEST_F(SortTest, DateCellsOrderAmongNumbersByTheirSerialsInTheDateSystem) {
  struct Case {
    TsNullDate System;
    TsSortOptions Options;
    std::string Order;  // the labels of column B after sorting by column A
  };
  const Case cases[] = {
      {nd18991230, {}, "fbcdea"},
      {nd19040101, {}, "fcbade"},
      {nd19040101, {ssoDescending}, "edabcf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Order);
    TsWorkbook book;
    TsWorksheet* sheet = book.AddWorksheet("S");
    book.NullDate = c.System;
    sheet->WriteDateTime(sheet->GetCell(0, 0), 43831);  // a: 2020-01-01, serial 42369 in 1904
    sheet->WriteNumberAt(1, 0, 42000);                   // b
    sheet->WriteDateTime(sheet->GetCell(2, 0), 42156);  // c: 2015-06-01, serial 40694 in 1904
    sheet->WriteNumberAt(3, 0, 42500.5);                 // d
    sheet->WriteNumberAt(4, 0, 43000);                   // e
    sheet->WriteDateTimeWithFormat(sheet->GetCell(5, 0), 1.5, nfTimeInterval, "");  // f: 36 h
    const char* labels[] = {"a", "b", "c", "d", "e", "f"};
    for (uint32_t r = 0; r < 6; ++r) sheet->WriteTextAt(r, 1, labels[r]);
    sheet->Sort(ByColumn(0, c.Options), 0, 0, 5, 1);
    std::string order;
    for (uint32_t r = 0; r < 6; ++r) order += sheet->ReadAsTextAt(r, 1);
    EXPECT_EQ(order, c.Order);
  }
}

TEST_F(SortTest, CompareHandlerReplacesTheComparison) {
  PutColumn(ws, 0, {"b", "c", "a"});
  int calls = 0;
  ws->OnCompareCells = [&](TsWorksheet*, const TCell* c1, const TCell* c2, int32_t& r) {
    ++calls;
    r = -CompareBytes(c1->TextValue(), c2->TextValue());  // reversed
  };
  ws->Sort(ByColumn(0), 0, 0, 2, 0);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Column(ws, 0, 3), (std::vector<std::string>{"c", "b", "a"}));
  ws->Sort(ByColumn(0, {ssoDescending}), 0, 0, 2, 0);  // the handler's result negated
  EXPECT_EQ(Column(ws, 0, 3), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SortTest, RecalculatesOnceAndReportsTheBlock) {
  wb.Options.Include(boAutoCalc);
  int calcs = 0, changes = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t row, uint32_t col) {
    ++changes;
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(col, 0u);
  };
  for (uint32_t r = 2; r < 50; ++r) Put(ws, r, 0, std::to_string(100 - r));
  ws->Sort(ByColumn(0), 2, 0, 49, 0);
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Get(ws, 2, 0), "51");
}

// The sort against the algorithm run directly on the sheet: compare through DoCompareCells,
// exchange through ExchangeRowsOrCols, recursion as written.
void ReferenceQuickSort(TsWorksheet* ws, int64_t l, int64_t r, bool byCols, uint32_t from,
                        uint32_t to) {
  do {
    int64_t i = l, j = r, p = (l + r) / 2;
    auto cmp = [&](int64_t a, int64_t b) {
      return ws->DoCompareCells(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    };
    do {
      while (i < r && cmp(p, i) > 0) ++i;
      while (j > l && cmp(p, j) < 0) --j;
      if (i <= j) {
        if (i != j && cmp(i, j) != 0)
          ws->ExchangeRowsOrCols(!byCols, static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                                 from, to);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) ReferenceQuickSort(ws, l, j, byCols, from, to);
    l = i;
  } while (l < r);
}

TEST_F(SortTest, SameResultAsTheAlgorithmRunOnTheSheet) {
  std::mt19937 rng(7);
  const std::vector<std::string> pool = {"", "_", "#", "1", "2", "3", "1.5", "-4", "a",
                                         "B", "b", "ab", "A", "\xC3\xA9", "\xC3\x89", "=x"};
  for (int round = 0; round < 300; ++round) {
    const bool byCols = rng() % 3 != 0;
    const uint32_t n = 2 + rng() % 14, width = 1 + rng() % 4;
    TsSortParams p;
    p.SortByCols = byCols;
    p.Priority = rng() % 2 ? spNumAlpha : spAlphaNum;
    const int nkeys = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < nkeys; ++k) {
      TsSortOptions o = TsSortOptions::FromBits(rng() % 4);
      // Now and then a key line outside the block, whose cells stay put.
      p.Keys.push_back({static_cast<int32_t>(rng() % (width + 1)), o});
    }
    TsWorkbook a, b;
    TsWorksheet* sa = a.AddWorksheet("S");
    TsWorksheet* sb = b.AddWorksheet("S");
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t w = 0; w <= width; ++w) {
        std::string v = pool[rng() % pool.size()];
        if (v == "=x") v = "=R" + std::to_string(i) + "C" + std::to_string(w);
        const uint32_t row = byCols ? i : w, col = byCols ? w : i;
        Put(sa, row, col, v);
        Put(sb, row, col, v);
      }
    // Block: lines 0..n-1, other extent 0..width-1 (line `width` is outside).
    if (byCols)
      sa->Sort(p, 0, 0, n - 1, width - 1);
    else
      sa->Sort(p, 0, 0, width - 1, n - 1);
    sb->SortParams = p;
    ReferenceQuickSort(sb, 0, n - 1, byCols, 0, width - 1);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t w = 0; w <= width; ++w) {
        const uint32_t row = byCols ? i : w, col = byCols ? w : i;
        ASSERT_EQ(Get(sa, row, col), Get(sb, row, col)) << "round " << round;
      }
  }
}

TEST_F(SortTest, Selection) {
  EXPECT_EQ(ws->GetSelectionRangeIndexOfActiveCell(), -1);
  ws->MergedCells.AddRange(1, 1, 2, 2);
  for (uint32_t r = 1; r <= 2; ++r)
    for (uint32_t c = 1; c <= 2; ++c) ws->GetCell(r, c)->Flags.Include(cfMerged);
  std::vector<std::pair<uint32_t, uint32_t>> events;
  ws->OnSelectCell = [&](TsWorksheet*, uint32_t r, uint32_t c) { events.emplace_back(r, c); };
  ws->SelectCell(2, 2);
  EXPECT_EQ(ws->ActiveRow, 1u);
  EXPECT_EQ(ws->ActiveCol, 1u);
  ws->SelectCell(3, 2);
  EXPECT_EQ(ws->ActiveRow, 3u);
  EXPECT_EQ(ws->ActiveCol, 2u);
  EXPECT_EQ(events, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {3, 2}}));
  wb.DisableNotifications();
  ws->SelectCell(0, 0);
  wb.EnableNotifications();
  EXPECT_EQ(events.size(), 2u);

  ws->SetSelection({{5, 5, 6, 6}, {0, 0, 3, 3}, {0, 0, 9, 9}});
  EXPECT_EQ(ws->GetSelectionCount(), 3);
  ws->SelectCell(3, 3);
  EXPECT_EQ(ws->GetSelectionRangeIndexOfActiveCell(), 1);
  ws->SelectCell(7, 7);
  EXPECT_EQ(ws->GetSelectionRangeIndexOfActiveCell(), 2);
  ws->SelectCell(10, 0);
  EXPECT_EQ(ws->GetSelectionRangeIndexOfActiveCell(), -1);
}

}  // namespace
}  // namespace orla
