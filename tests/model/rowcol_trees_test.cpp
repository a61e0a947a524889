#include "model/rowcol_trees.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

namespace orla {
namespace {

using Pos = std::pair<uint32_t, uint32_t>;

template <class Enum>
std::vector<Pos> Collect(Enum&& e) {
  std::vector<Pos> out;
  for (auto* r : e) out.emplace_back(r->Row, r->Col);
  return out;
}

TsCells MakeCells(std::initializer_list<Pos> positions) {
  TsCells cells;
  for (auto [r, c] : positions) cells.AddCell(r, c);
  return cells;
}

TEST(TsCells, AddFindDeleteKeepAddresses) {
  TsWorksheet* sheet = reinterpret_cast<TsWorksheet*>(0x1000);
  TsCells cells(sheet);
  TCell* a = cells.AddCell(3, 4);
  a->NumberValue = 1.5;
  a->ContentType = ctNumber;
  EXPECT_EQ(a->Worksheet(), sheet);
  EXPECT_EQ(a->Row, 3u);
  EXPECT_EQ(a->Col, 4u);
  // Many inserts around it must not move it.
  for (uint32_t r = 0; r < 200; ++r)
    for (uint32_t c = 0; c < 20; ++c)
      if (!(r == 3 && c == 4)) cells.AddCell(r, c);
  EXPECT_EQ(cells.FindCell(3, 4), a);
  EXPECT_EQ(a->NumberValue, 1.5);
  EXPECT_EQ(cells.Count(), 4000u);
  cells.DeleteCell(3, 4);
  EXPECT_EQ(cells.FindCell(3, 4), nullptr);
  cells.DeleteCell(3, 4);  // absent: nothing
  EXPECT_EQ(cells.Count(), 3999u);
  // A freed slot is reused and comes back clean.
  TCell* b = cells.AddCell(1000, 0);
  EXPECT_EQ(b->ContentType, ctEmpty);
  EXPECT_EQ(b->NumberValue, 0.0);
  EXPECT_EQ(cells.FindCell(1000, 0), b);
}

TEST(TsCells, AddingAnExistingKeyResetsThatRecord) {
  TsCells cells;
  TCell* a = cells.AddCell(1, 1);
  a->SetTextValue("hello");
  a->ContentType = ctText;
  TCell* b = cells.AddCell(1, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cells.Count(), 1u);
  EXPECT_EQ(b->ContentType, ctEmpty);
  EXPECT_EQ(b->TextValue(), "");
}

TEST(TsCells, KeysOrderAsUnsigned64Bit) {
  // Rows 2^31 apart: a 32-bit difference compare would put them the wrong way round.
  TsCells cells = MakeCells({{0x90000000u, 0}, {1, 0}, {0, 0xF0000000u}, {0, 5}});
  EXPECT_EQ(cells.GetFirstCell()->Col, 5u);
  EXPECT_EQ(cells.GetLastCell()->Row, 0x90000000u);
  EXPECT_NE(cells.FindCell(0x90000000u, 0), nullptr);
  EXPECT_NE(cells.FindCell(0, 0xF0000000u), nullptr);
  std::vector<Pos> all;
  cells.ForEach([&](TCell* c) { all.emplace_back(c->Row, c->Col); });
  EXPECT_EQ(all, (std::vector<Pos>{{0, 5}, {0, 0xF0000000u}, {1, 0}, {0x90000000u, 0}}));
}

TEST(TsCells, FirstAndLastOfRow) {
  TsCells cells = MakeCells({{2, 7}, {5, 3}, {5, 1}, {5, 9}, {8, 0}});
  EXPECT_EQ(cells.GetFirstCellOfRow(5)->Col, 1u);
  EXPECT_EQ(cells.GetLastCellOfRow(5)->Col, 9u);
  EXPECT_EQ(cells.GetFirstCellOfRow(4), nullptr);
  EXPECT_EQ(cells.GetLastCellOfRow(0), nullptr);
  EXPECT_EQ(cells.GetLastCellOfRow(8)->Col, 0u);
  TsCells empty;
  EXPECT_EQ(empty.GetFirstCell(), nullptr);
  EXPECT_EQ(empty.GetLastCell(), nullptr);
  EXPECT_EQ(empty.GetFirstCellOfRow(0), nullptr);
}

TEST(TsCellEnumerator, Windows) {
  TsCells cells = MakeCells({{5, 1}, {5, 3}, {5, 9}, {6, 3}});
  EXPECT_EQ(Collect(cells.GetRowEnumerator(5, 2, 4)), (std::vector<Pos>{{5, 3}}));
  EXPECT_EQ(Collect(cells.GetReverseRowEnumerator(5)), (std::vector<Pos>{{5, 9}, {5, 3}, {5, 1}}));
  EXPECT_EQ(Collect(cells.GetReverseRowEnumerator(5, 2, 4)), (std::vector<Pos>{{5, 3}}));
  EXPECT_EQ(Collect(cells.GetRangeEnumerator(6, 4, 5, 2)),  // corners in any order
            (std::vector<Pos>{{5, 3}, {6, 3}}));
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{5, 1}, {5, 3}, {5, 9}, {6, 3}}));
  TsCells empty;
  auto e = empty.GetEnumerator();
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(e.GetCurrent(), nullptr);
  EXPECT_FALSE(e.MoveNext());  // stays ended
}

TEST(TsCellEnumerator, WholeStoreWindowEndsAtTheLastRow) {
  TsCells cells = MakeCells({{0, 0}, {9, 4}});
  auto e = cells.GetEnumerator();
  EXPECT_EQ(e.StartRow, 0u);
  EXPECT_EQ(e.EndRow, 9u);
  EXPECT_EQ(e.EndCol, ROWCOL_OPEN_END);
  EXPECT_EQ(e.GetCurrent(), nullptr);  // nothing before the first MoveNext
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.GetCurrent()->Row, 0u);
}

TEST(TsCellEnumerator, ReverseWalkStopsAtRowZero) {
  // Cells left of the window in row 0 used to send the walk to row 4294967295.
  TsCells cells = MakeCells({{0, 0}, {0, 5}, {1, 0}, {1, 5}, {2, 5}});
  auto e = cells.Enumerate(0, 3, 2, 7, /*reverse=*/true);
  EXPECT_EQ(Collect(e), (std::vector<Pos>{{2, 5}, {1, 5}, {0, 5}}));
  TsCells onlyLeft = MakeCells({{0, 0}, {0, 1}});
  EXPECT_EQ(Collect(onlyLeft.GetReverseRowEnumerator(0, 3, 7)), std::vector<Pos>{});
}

// Every window, forwards and backwards, against a brute-force filter of a random sparse store.
TEST(TsCellEnumerator, MatchesBruteForce) {
  std::mt19937 rng(42);
  TsCells cells;
  std::map<uint64_t, Pos> model;
  for (int i = 0; i < 400; ++i) {
    uint32_t r = rng() % 30, c = rng() % 30;
    cells.AddCell(r, c);
    model[RowColKey(r, c)] = {r, c};
  }
  for (int t = 0; t < 300; ++t) {
    uint32_t r1 = rng() % 32, r2 = rng() % 32, c1 = rng() % 32, c2 = rng() % 32;
    std::vector<Pos> want;
    for (auto& [k, p] : model)
      if (p.first >= std::min(r1, r2) && p.first <= std::max(r1, r2) &&
          p.second >= std::min(c1, c2) && p.second <= std::max(c1, c2))
        want.push_back(p);
    EXPECT_EQ(Collect(cells.Enumerate(r1, c1, r2, c2)), want);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(Collect(cells.Enumerate(r1, c1, r2, c2, true)), want);
  }
}

TEST(TsCellEnumerator, SurvivesDeletingTheCurrentCell) {
  TsCells cells = MakeCells({{0, 0}, {0, 1}, {1, 0}, {2, 2}});
  std::vector<Pos> seen;
  for (TCell* c : cells.GetEnumerator()) {
    seen.emplace_back(c->Row, c->Col);
    cells.DeleteCell(c->Row, c->Col);
  }
  EXPECT_EQ(seen, (std::vector<Pos>{{0, 0}, {0, 1}, {1, 0}, {2, 2}}));
  EXPECT_EQ(cells.Count(), 0u);
}

TEST(TsCells, DeleteRowOrCol) {
  TsCells cells = MakeCells({{2, 0}, {3, 0}, {3, 1}, {4, 0}, {4, 2}});
  TCell* old4 = cells.FindCell(4, 2);
  cells.DeleteRowOrCol(3, true);
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{2, 0}, {3, 0}, {3, 2}}));
  EXPECT_EQ(cells.FindCell(3, 2), old4);
  EXPECT_EQ(old4->Row, 3u);
  cells.DeleteRowOrCol(0, false);
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{3, 1}}));
  EXPECT_EQ(old4->Col, 1u);
  cells.DeleteRowOrCol(100, true);  // nothing there
  EXPECT_EQ(cells.Count(), 1u);
}

TEST(TsCells, Exchange) {
  TsCells cells = MakeCells({{1, 1}});
  TCell* a = cells.FindCell(1, 1);
  cells.Exchange(1, 1, 4, 4);
  EXPECT_EQ(cells.FindCell(1, 1), nullptr);
  EXPECT_EQ(cells.FindCell(4, 4), a);
  EXPECT_EQ(a->Row, 4u);
  TCell* b = cells.AddCell(0, 0);
  cells.Exchange(4, 4, 0, 0);
  EXPECT_EQ(cells.FindCell(0, 0), a);
  EXPECT_EQ(cells.FindCell(4, 4), b);
  EXPECT_EQ(b->Row, 4u);
  EXPECT_EQ(a->Col, 0u);
  cells.Exchange(7, 7, 8, 8);  // neither present
  EXPECT_EQ(cells.Count(), 2u);
}

TEST(TsMergedCells, DeleteRow) {
  TsMergedCells m;
  m.AddRange(2, 0, 5, 1);
  m.AddRange(3, 4, 3, 6);
  m.AddRange(6, 2, 8, 3);
  m.DeleteRowOrCol(3, true);
  std::vector<TsCellRange> got;
  for (TsCellRange* r : m.GetEnumerator()) got.push_back(*r);
  EXPECT_EQ(got, (std::vector<TsCellRange>{{2, 0, 4, 1}, {5, 2, 7, 3}}));
}

TEST(TsMergedCells, MovedRangeSortsBeforeAStayingOne) {
  TsMergedCells m;
  m.AddRange(3, 5, 6, 6);  // spans row 3: stays keyed (3,5)
  m.AddRange(4, 1, 4, 2);  // moves to (3,1): now the first
  m.DeleteRowOrCol(3, true);
  std::vector<TsCellRange> got;
  for (TsCellRange* r : m.GetEnumerator()) got.push_back(*r);
  EXPECT_EQ(got, (std::vector<TsCellRange>{{3, 1, 3, 2}, {3, 5, 5, 6}}));
  EXPECT_NE(m.Find(3, 1), nullptr);
}

TEST(TsMergedCells, FindAndExchange) {
  TsMergedCells m;
  EXPECT_EQ(m.FindRangeWithCell(0, 0), nullptr);
  m.AddRange(1, 1, 2, 3);
  EXPECT_EQ(m.FindRangeWithCell(2, 3), m.Find(1, 1));
  EXPECT_EQ(m.FindRangeWithCell(3, 3), nullptr);
  m.Exchange(1, 1, 10, 20);
  ASSERT_NE(m.Find(10, 20), nullptr);
  EXPECT_EQ(*m.Find(10, 20), (TsCellRange{10, 20, 11, 22}));
  EXPECT_EQ(m.Find(1, 1), nullptr);
  m.AddRange(10, 20, 12, 25);  // same key: bounds updated, one record
  EXPECT_EQ(m.Count(), 1u);
  EXPECT_EQ(m.Find(10, 20)->Row2, 12u);
}

TEST(TsOtherStores, FindOrAdd) {
  TsComments comments;
  TsComment* c = comments.AddComment(1, 2, "first");
  EXPECT_EQ(comments.AddComment(1, 2, "second"), c);
  EXPECT_EQ(c->Text, "second");
  comments.DeleteComment(1, 2);
  EXPECT_EQ(comments.FindComment(1, 2), nullptr);

  TsHyperlinks links;
  links.AddHyperlink(0, 0, "http://a", "tip");
  links.AddHyperlink(3, 3, "#Sheet2!A1");
  EXPECT_EQ(Collect(links.GetRangeEnumerator(1, 1, 5, 5)), (std::vector<Pos>{{3, 3}}));
  EXPECT_EQ(links.FindHyperlink(0, 0)->Tooltip, "tip");

  TsFormulas formulas;
  TsFormula* f = formulas.AddFormula(4, 5, "A1+1");
  f->CalcState = 2;
  EXPECT_EQ(formulas.AddFormula(4, 5, "A1+2"), f);
  EXPECT_EQ(f->CalcState, 0);
  EXPECT_EQ(f->Text, "A1+2");
  TsScratchCell scratch;
  TCell& cell = *scratch;
  cell.Row = 4;
  cell.Col = 5;
  EXPECT_EQ(formulas.FindFormula(&cell), f);
  EXPECT_EQ(formulas.FindFormula(nullptr), nullptr);
  formulas.DeleteFormula(nullptr);
  formulas.DeleteFormula(&cell);
  EXPECT_TRUE(formulas.IsEmpty());
}

}  // namespace
}  // namespace orla
