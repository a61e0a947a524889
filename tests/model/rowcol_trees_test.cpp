#include "orla/model/rowcol_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "orla/model/workbook.h"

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

namespace orla {
namespace {

// A cell store under random edits against a reference map of key -> (record address, id).
// Bursts of row-major writes make long runs; single writes, deletes, exchanges, window moves
// and line inserts/deletes split and join them. After every step every record must still be
// where the reference says, with its own id, and every walk must agree.
class RandomStore {
 public:
  static constexpr uint32_t kRowLimit = 40, kColLimit = 30;

  explicit RandomStore(uint32_t seed) : rng_(seed) {}

  void Step() {
    const uint32_t op = rng_() % 100;
    if (op < 25) {
      Add(Rand(kRowLimit), Rand(kColLimit));
    } else if (op < 35) {
      // A reader's burst: whole rows in row-major order, after the last key or in between.
      const uint32_t r = Rand(kRowLimit), rows = 1 + Rand(3), cols = 1 + Rand(kColLimit);
      for (uint32_t i = r; i < std::min(r + rows, kRowLimit); ++i) {
        if (rng_() % 2) {
          AppendRow(i, cols);
          continue;
        }
        for (uint32_t c = 0; c < cols; ++c) Add(i, c);
      }
    } else if (op < 50) {
      const uint32_t r = Rand(kRowLimit), c = Rand(kColLimit);
      cells_.DeleteCell(r, c);
      ref_.erase(RowColKey(r, c));
    } else if (op < 60) {
      const uint32_t r1 = Rand(kRowLimit), c1 = Rand(kColLimit);
      const uint32_t r2 = Rand(kRowLimit), c2 = Rand(kColLimit);
      cells_.Exchange(r1, c1, r2, c2);
      auto a = ref_.extract(RowColKey(r1, c1)), b = ref_.extract(RowColKey(r2, c2));
      if (a) a.key() = RowColKey(r2, c2), ref_.insert(std::move(a));
      if (b) b.key() = RowColKey(r1, c1), ref_.insert(std::move(b));
    } else if (op < 70) {
      MoveWindow();
    } else if (op < 85) {
      DeleteLines();
    } else {
      InsertLines();
    }
  }

  void Check() {
    ASSERT_EQ(cells_.Count(), ref_.size());
    ASSERT_LE(cells_.RunCount(), cells_.Count());
    std::vector<TCell*> want;
    for (const auto& [key, rec] : ref_) {
      const uint32_t r = static_cast<uint32_t>(key >> 32), c = static_cast<uint32_t>(key);
      ASSERT_EQ(cells_.FindCell(r, c), rec.first) << r << "," << c;
      ASSERT_EQ(rec.first->Row, r);
      ASSERT_EQ(rec.first->Col, c);
      ASSERT_EQ(rec.first->NumberValue, rec.second);
      want.push_back(rec.first);
    }
    std::vector<TCell*> got;
    for (TCell* c : cells_.GetEnumerator()) got.push_back(c);
    ASSERT_EQ(got, want);
    got.clear();
    for (TCell* c : cells_.Enumerate(0, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END, true)) got.push_back(c);
    std::reverse(want.begin(), want.end());
    ASSERT_EQ(got, want);
    ASSERT_EQ(cells_.GetFirstCell(), ref_.empty() ? nullptr : ref_.begin()->second.first);
    ASSERT_EQ(cells_.GetLastCell(), ref_.empty() ? nullptr : ref_.rbegin()->second.first);
    for (int t = 0; t < 4; ++t) {
      const uint32_t r1 = Rand(kRowLimit + 2), r2 = Rand(kRowLimit + 2);
      const uint32_t c1 = Rand(kColLimit + 2), c2 = Rand(kColLimit + 2);
      std::vector<TCell*> inWindow;
      for (const auto& [key, rec] : ref_)
        if (rec.first->Row >= std::min(r1, r2) && rec.first->Row <= std::max(r1, r2) &&
            rec.first->Col >= std::min(c1, c2) && rec.first->Col <= std::max(c1, c2))
          inWindow.push_back(rec.first);
      got.clear();
      for (TCell* c : cells_.Enumerate(r1, c1, r2, c2)) got.push_back(c);
      ASSERT_EQ(got, inWindow);
      got.clear();
      for (TCell* c : cells_.Enumerate(r1, c1, r2, c2, true)) got.push_back(c);
      std::reverse(inWindow.begin(), inWindow.end());
      ASSERT_EQ(got, inWindow);
    }
  }

 private:
  uint32_t Rand(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  // The burst through the bulk path, some columns left out: positions before the last key,
  // present or not, go its slow way.
  void AppendRow(uint32_t r, uint32_t cols) {
    std::vector<uint32_t> at;
    for (uint32_t c = Rand(2); c < cols; c += 1 + Rand(2)) at.push_back(c);
    cells_.AppendRow(r, at.data(), at.size(), [&](TCell* cell, size_t i) {
      const uint64_t key = RowColKey(r, at[i]);
      auto it = ref_.find(key);
      if (it != ref_.end()) {
        EXPECT_EQ(cell, it->second.first);
        cell->NumberValue = it->second.second;
        return;
      }
      cell->NumberValue = ++lastId_;
      ref_[key] = {cell, lastId_};
    });
  }

  void Add(uint32_t r, uint32_t c) {
    bool added = false;
    TCell* cell = rng_() % 2 ? cells_.FindOrAddCell(r, c, added) : cells_.AddCell(r, c);
    auto it = ref_.find(RowColKey(r, c));
    if (it != ref_.end()) {
      ASSERT_EQ(cell, it->second.first);  // an existing record keeps its address
      cell->NumberValue = it->second.second;
      return;
    }
    cell->NumberValue = ++lastId_;
    ref_[RowColKey(r, c)] = {cell, lastId_};
  }

  // Rows r1..r2 of the column window reordered among themselves, as a sort does.
  void MoveWindow() {
    uint32_t r1 = Rand(kRowLimit), r2 = Rand(kRowLimit), c1 = Rand(kColLimit),
             c2 = Rand(kColLimit);
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    std::vector<uint32_t> target(r2 - r1 + 1);
    for (uint32_t i = 0; i < target.size(); ++i) target[i] = r1 + i;
    std::shuffle(target.begin(), target.end(), rng_);
    cells_.MoveWindow(r1, c1, r2, c2, [&](uint32_t& row, uint32_t&) { row = target[row - r1]; });
    Ref moved;
    for (auto it = ref_.begin(); it != ref_.end();) {
      const uint32_t r = static_cast<uint32_t>(it->first >> 32), c = static_cast<uint32_t>(it->first);
      if (r >= r1 && r <= r2 && c >= c1 && c <= c2) {
        moved[RowColKey(target[r - r1], c)] = it->second;
        it = ref_.erase(it);
      } else {
        ++it;
      }
    }
    ref_.merge(moved);
  }

  void DeleteLines() {
    const bool isRow = rng_() % 2;
    const uint32_t index = Rand(isRow ? kRowLimit : kColLimit), count = 1 + Rand(4);
    if (count == 1 && rng_() % 2)
      cells_.DeleteRowOrCol(index, isRow);
    else
      cells_.DeleteRowsOrCols(index, count, isRow);
    Ref next;
    for (auto& [key, rec] : ref_) {
      uint32_t r = static_cast<uint32_t>(key >> 32), c = static_cast<uint32_t>(key);
      uint32_t& line = isRow ? r : c;
      if (line >= index && line < index + count) continue;
      if (line >= index + count) line -= count;
      next[RowColKey(r, c)] = rec;
    }
    ref_ = std::move(next);
  }

  void InsertLines() {
    const bool isRow = rng_() % 2;
    const uint32_t limit = isRow ? kRowLimit - 1 : kColLimit - 1;
    const uint32_t index = Rand(limit + 1), count = 1 + Rand(6);
    uint32_t maxLine = 0;
    bool any = false;
    for (auto& [key, rec] : ref_) {
      const uint32_t line = isRow ? static_cast<uint32_t>(key >> 32) : static_cast<uint32_t>(key);
      if (line >= index) any = true, maxLine = std::max(maxLine, line);
    }
    const bool fits = !any || maxLine + count <= limit;
    ASSERT_EQ(cells_.InsertRowsOrCols(index, count, isRow, limit), fits);
    if (!fits) return;  // refused: nothing may have changed (Check sees it)
    Ref next;
    for (auto& [key, rec] : ref_) {
      uint32_t r = static_cast<uint32_t>(key >> 32), c = static_cast<uint32_t>(key);
      uint32_t& line = isRow ? r : c;
      if (line >= index) line += count;
      next[RowColKey(r, c)] = rec;
    }
    ref_ = std::move(next);
  }

  using Ref = std::map<uint64_t, std::pair<TCell*, double>>;
  std::mt19937 rng_;
  TsCells cells_;
  Ref ref_;
  double lastId_ = 0;
};

TEST(TsCells, RandomEditsMatchAReferenceMap) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    RandomStore store(seed);
    for (int step = 0; step < 800; ++step) {
      store.Step();
      ASSERT_NO_FATAL_FAILURE(store.Check()) << "step " << step;
    }
  }
}

TEST(TsCells, RowMajorAppendMakesFewIndexEntries) {
  TsCells cells;
  for (uint32_t r = 0; r < 10000; ++r)
    for (uint32_t c = 0; c < 10; ++c) cells.AddCell(r, c);
  EXPECT_EQ(cells.Count(), 100000u);
  EXPECT_LT(cells.RunCount() * 100, cells.Count());
  // Finds land inside the runs; a column walk jumps within them.
  EXPECT_EQ(cells.FindCell(6789, 4)->Row, 6789u);
  EXPECT_EQ(cells.FindCell(6789, 10), nullptr);
  uint32_t n = 0;
  for (TCell* c : cells.GetRangeEnumerator(0, 7, ROWCOL_OPEN_END, 7)) n += c->Col == 7;
  EXPECT_EQ(n, 10000u);
  // Rows inserted near the top re-key in place: no new entries.
  const size_t runs = cells.RunCount();
  ASSERT_TRUE(cells.InsertRowsOrCols(3, 5, true, 1048575));
  EXPECT_EQ(cells.RunCount(), runs);
  EXPECT_EQ(cells.FindCell(9999 + 5, 9)->Row, 10004u);
  EXPECT_EQ(cells.FindCell(3, 0), nullptr);
}

TEST(TsCells, BackwardLoadMakesFewIndexEntries) {
  // A file written from its last cell to its first: each record lands before all others.
  TsCells cells;
  for (uint32_t r = 10000; r-- > 0;)
    for (uint32_t c = 10; c-- > 0;) cells.AddCell(r, c)->NumberValue = r * 10 + c;
  EXPECT_EQ(cells.Count(), 100000u);
  EXPECT_LT(cells.RunCount() * 100, cells.Count());
  double want = 0;
  for (TCell* c : cells.GetEnumerator()) {
    ASSERT_EQ(c->NumberValue, want);
    ++want;
  }
  EXPECT_EQ(want, 100000);
  EXPECT_EQ(cells.FindCell(4321, 7)->NumberValue, 43217);
  // Freed slots are taken again before fresh ones, in either direction.
  for (uint32_t c = 0; c < 10; ++c) cells.DeleteCell(0, c);
  for (uint32_t c = 0; c < 10; ++c) cells.AddCell(0, c);
  EXPECT_EQ(cells.Count(), 100000u);
  EXPECT_EQ(cells.FindCell(0, 9)->Col, 9u);
}

// Memory given back after a load must be only what no record has reached: a release that cut
// into the block being filled, or into blocks already handed out, would zero live records.
// Each load crosses into the large slabs (more than 76,454 cells), is released part-way, goes
// on in the same direction and is released again; every value is then read back, and every
// cell still finds its sheet through the header of its block.
TEST(TsCells, ReleasingUnusedMemoryKeepsEveryRecord) {
  struct Case {
    const char* name;
    uint32_t rows;        // of 10 cells each
    uint32_t releaseAt;   // rows written before the first release
    bool backward;        // from the last cell to the first (slots taken from blocks' ends)
  };
  const Case cases[] = {
      {"empty store", 0, 0, false},
      {"small store, no large slab", 100, 50, false},
      {"forward, released inside a block", 12000, 9001, false},
      {"forward, released on a block boundary", 12000, 10922, false},  // 109,220 = 10 blocks
      {"backward", 12000, 9001, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TsWorkbook wb;
    TsWorksheet* const sheet = wb.AddWorksheet("Data");
    TsCells cells(sheet);
    auto put = [&](uint32_t i) {
      const uint32_t r = k.backward ? k.rows - 1 - i : i;
      for (uint32_t c = 0; c < 10; ++c) {
        const uint32_t col = k.backward ? 9 - c : c;
        TCell* cell = cells.AddCell(r, col);
        cell->ContentType = ctNumber;
        cell->NumberValue = r * 10.0 + col + 1;
      }
    };
    for (uint32_t i = 0; i < k.releaseAt; ++i) put(i);
    cells.ReleaseUnused();
    for (uint32_t i = k.releaseAt; i < k.rows; ++i) put(i);
    cells.ReleaseUnused();
    ASSERT_EQ(cells.Count(), size_t{k.rows} * 10);
    double want = 1;
    for (TCell* c : cells.GetEnumerator()) {
      ASSERT_EQ(c->NumberValue, want) << "row " << c->Row << " col " << c->Col;
      ASSERT_EQ(c->Worksheet(), sheet) << "row " << c->Row << " col " << c->Col;
      ++want;
    }
    // Added after the last release: lands in released memory.
    TCell* late = cells.AddCell(k.rows, 0);
    EXPECT_EQ(late->NumberValue, 0.0);
    EXPECT_EQ(late->ContentType, ctEmpty);
  }
}

TEST(TsCells, AppendRowTakesTheSlowPathOutOfOrder) {
  struct Case {
    const char* what;
    std::vector<Pos> before;
    uint32_t row;
    std::vector<uint32_t> cols;
  };
  const Case cases[] = {
      {"into an empty store", {}, 3, {0, 2, 5}},
      {"behind the last cell", {{1, 4}, {3, 1}}, 3, {2, 3, 9}},
      {"onto a present cell, then behind", {{3, 1}, {3, 4}}, 3, {1, 4, 6}},
      {"before the last cell", {{5, 0}}, 3, {0, 1}},
      {"columns out of order", {}, 2, {4, 1, 7, 7}},
  };
  for (const Case& t : cases) {
    TsCells cells;
    std::map<uint64_t, TCell*> want;
    for (auto [r, c] : t.before) want[RowColKey(r, c)] = cells.AddCell(r, c);
    std::vector<TCell*> got;
    cells.AppendRow(t.row, t.cols.data(), t.cols.size(), [&](TCell* cell, size_t i) {
      EXPECT_EQ(cell->Row, t.row) << t.what;
      EXPECT_EQ(cell->Col, t.cols[i]) << t.what;
      got.push_back(cell);
    });
    for (size_t i = 0; i < t.cols.size(); ++i) {
      auto [it, fresh] = want.emplace(RowColKey(t.row, t.cols[i]), got[i]);
      if (!fresh) {
        EXPECT_EQ(it->second, got[i]) << t.what << ": a present record keeps its place";
      }
      it->second = got[i];
    }
    std::vector<TCell*> order;
    for (const auto& [key, cell] : want) order.push_back(cell);
    std::vector<TCell*> walked;
    for (TCell* c : cells.GetEnumerator()) walked.push_back(c);
    EXPECT_EQ(walked, order) << t.what;
    EXPECT_EQ(cells.Count(), want.size()) << t.what;
    for (const auto& [key, cell] : want) {
      EXPECT_EQ(cells.FindCell(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)), cell) << t.what;
    }
  }
}

TEST(TsCells, InsertLinesRefusesToPushRecordsOffTheSheet) {
  TsCells cells = MakeCells({{0, 0}, {5, 3}, {9, 2}});
  TCell* last = cells.FindCell(9, 2);
  const uint64_t version = cells.Version();
  // Row 9 would move to 12 past the last row 11; column 3 to 6 past 5.
  EXPECT_FALSE(cells.InsertRowsOrCols(2, 3, true, 11));
  EXPECT_FALSE(cells.InsertRowsOrCols(1, 3, false, 5));
  EXPECT_FALSE(cells.InsertRowsOrCols(0, 0xFFFFFFFFu, true, 0xFFFFFFF0u));
  EXPECT_EQ(cells.Version(), version);
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{0, 0}, {5, 3}, {9, 2}}));
  // Records before the point do not count; behind it they fit exactly.
  EXPECT_TRUE(cells.InsertRowsOrCols(10, 1000, true, 11));
  EXPECT_TRUE(cells.InsertRowsOrCols(3, 2, false, 5));
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{0, 0}, {5, 5}, {9, 2}}));
  EXPECT_TRUE(cells.InsertRowsOrCols(1, 2, true, 11));
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{0, 0}, {7, 5}, {11, 2}}));
  EXPECT_EQ(cells.FindCell(11, 2), last);
  // A block reaching past the last row deletes to the end.
  cells.DeleteRowsOrCols(5, 0xFFFFFFFFu, true);
  EXPECT_EQ(Collect(cells.GetEnumerator()), (std::vector<Pos>{{0, 0}}));
}

TEST(TsCellEnumerator, WalksOnWhileTheStoreChanges) {
  // Cells added behind the walk's place and deleted ahead of it: the walk sees each record
  // once, in order, and never one that was deleted.
  std::mt19937 rng(7);
  TsCells cells;
  for (uint32_t r = 0; r < 50; ++r)
    for (uint32_t c = 0; c < 8; ++c) cells.AddCell(r, c);
  std::vector<uint64_t> seen;
  for (TCell* c : cells.GetEnumerator()) {
    seen.push_back(RowColKey(c->Row, c->Col));
    ASSERT_EQ(cells.FindCell(c->Row, c->Col), c);
    const uint32_t r = rng() % 60, col = rng() % 10;
    if (rng() % 2)
      cells.AddCell(r, col);
    else if (RowColKey(r, col) != seen.back())
      cells.DeleteCell(r, col);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_GT(seen.size(), 100u);
}

// Merged ranges across an inserted or deleted block grow or shrink with it.
TEST(TsMergedCells, InsertAndDeleteBlocks) {
  struct Case {
    bool insert, isRow;
    uint32_t index, count;
    std::vector<TsCellRange> want;
  };
  const std::vector<Case> cases = {
      // across grows, behind moves, before stays
      {true, true, 3, 2, {{0, 0, 1, 1}, {2, 4, 6, 5}, {7, 0, 8, 0}}},
      {true, false, 4, 3, {{0, 0, 1, 1}, {2, 7, 4, 8}, {5, 0, 6, 0}}},
      // rows 2..4 go: the range inside them disappears, the one behind moves up
      {false, true, 2, 3, {{0, 0, 1, 1}, {2, 0, 3, 0}}},
      // rows 1..5: the first loses its row 1, the second lies inside, the third starts at
      // the block's first row and keeps its row 6 as row 1
      {false, true, 1, 5, {{0, 0, 0, 1}, {1, 0, 1, 0}}},
      // columns 0..3: the ones inside disappear, the other moves left
      {false, false, 0, 4, {{2, 0, 4, 1}}},
  };
  for (const Case& t : cases) {
    TsMergedCells m;
    m.AddRange(0, 0, 1, 1);
    m.AddRange(2, 4, 4, 5);
    m.AddRange(5, 0, 6, 0);
    if (t.insert)
      ASSERT_TRUE(m.InsertRowsOrCols(t.index, t.count, t.isRow, 100));
    else
      m.DeleteRowsOrCols(t.index, t.count, t.isRow);
    std::vector<TsCellRange> got;
    for (TsCellRange* r : m.GetEnumerator()) got.push_back(*r);
    EXPECT_EQ(got, t.want) << t.insert << t.isRow << t.index << "+" << t.count;
    for (const TsCellRange& r : t.want) EXPECT_NE(m.Find(r.Row1, r.Col1), nullptr);
  }
  TsMergedCells m;
  m.AddRange(0, 0, 9, 0);  // ends on the last row: a row inserted inside would push it off
  EXPECT_FALSE(m.InsertRowsOrCols(5, 1, true, 9));
  EXPECT_EQ(m.Find(0, 0)->Row2, 9u);
}

TEST(TsFormulas, ArraysFollowInsertedAndDeletedLines) {
  TsFormulas f;
  TsFormula* a = f.AddFormula(2, 2, "{1}");
  f.MarkArray(a, 4, 3);  // rows 2..5, columns 2..4
  TsFormula* b = f.AddFormula(8, 0, "B1");
  ASSERT_TRUE(f.InsertRowsOrCols(4, 2, true, 100));
  EXPECT_EQ(a->ArrayRows, 6u);
  EXPECT_EQ(b->Row, 10u);
  EXPECT_EQ(f.FindArray(7, 4), a);
  ASSERT_TRUE(f.InsertRowsOrCols(2, 1, false, 100));  // at the anchor: the array moves
  EXPECT_EQ(a->Col, 3u);
  EXPECT_EQ(a->ArrayCols, 3u);
  f.DeleteRowsOrCols(5, 10, true);  // rows 5..14: the array keeps rows 2..4, b goes
  EXPECT_EQ(a->ArrayRows, 3u);
  EXPECT_EQ(f.Count(), 1u);
  f.DeleteRowsOrCols(4, 1, false);
  EXPECT_EQ(a->ArrayCols, 2u);
  EXPECT_EQ(f.FindArray(4, 4), a);
  EXPECT_EQ(f.FindArray(4, 5), nullptr);
}


// The index of merged ranges against a scan of every range, through adds, deletes, bulk moves
// and exchanges. The ranges never overlap (as editing keeps them); their heights cover many
// height classes, and some sit at the first row and near the last so that bands start at 0
// and end at the top of the key space.
TEST(TsMergedCells, IndexAgreesWithAScanThroughChanges) {
  std::mt19937 rng(12345);
  TsMergedCells m;
  std::vector<TsCellRange> all;  // the reference
  auto overlaps = [](const TsCellRange& a, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    return a.Row1 <= r2 && r1 <= a.Row2 && a.Col1 <= c2 && c1 <= a.Col2;
  };
  auto add = [&](uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    for (const TsCellRange& a : all)
      if (overlaps(a, r1, c1, r2, c2)) return;
    m.AddRange(r1, c1, r2, c2);
    all.push_back({r1, c1, r2, c2});
  };
  auto reload = [&] {
    all.clear();
    for (TsCellRange* r : m.GetEnumerator()) all.push_back(*r);
  };
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(m.Count(), all.size());
    for (int probe = 0; probe < 300; ++probe) {
      uint32_t row = rng() % 2200, col = rng() % 60;
      if (probe % 10 == 0 && !all.empty()) {  // a corner or edge of a range
        const TsCellRange& a = all[rng() % all.size()];
        row = probe % 20 ? a.Row2 : a.Row1;
        col = probe % 30 ? a.Col2 : a.Col1;
      }
      const TsCellRange* want = nullptr;
      for (const TsCellRange& a : all)
        if (overlaps(a, row, col, row, col)) want = &a;
      const TsCellRange* got = m.FindRangeWithCell(row, col);
      ASSERT_EQ(got != nullptr, want != nullptr) << row << "," << col;
      if (got) {
        EXPECT_EQ(*got, *want);
      }
      const uint32_t row2 = row + rng() % 300, col2 = col + rng() % 8;
      size_t n = 0;
      for (const TsCellRange& a : all) n += overlaps(a, row, col, row2, col2);
      std::vector<TsCellRange*> hits = m.FindOverlapping(row2, col2, row, col);
      EXPECT_EQ(hits.size(), n);
      for (const TsCellRange* h : hits) EXPECT_TRUE(overlaps(*h, row, col, row2, col2));
    }
  };

  add(0, 0, 0, 1);
  add(0, 50, 1999, 50);  // one tall range beside everything
  add(0xFFFFFF00u, 3, 0xFFFFFF0Eu, 4);  // near the end, with room for the insertion below
  for (int i = 0; i < 600; ++i) {
    const uint32_t h = 1u << (rng() % 9), w = 1 + rng() % 4;
    const uint32_t r1 = rng() % 2000, c1 = rng() % 48;
    add(r1, c1, r1 + rng() % h, c1 + w - 1);
  }
  check("added");
  for (int i = 0; i < 100; ++i) {
    const TsCellRange a = all[rng() % all.size()];
    m.DeleteRange(a.Row1, a.Col1);
    all.erase(std::find(all.begin(), all.end(), a));
  }
  check("deleted");
  // A range re-added at its key with other bounds replaces the old one in the index.
  const TsCellRange grown = all[0];
  m.DeleteRange(grown.Row1, grown.Col1);
  all.erase(all.begin());
  add(grown.Row1, grown.Col1, grown.Row1, grown.Col1);
  m.AddRange(grown.Row1, grown.Col1, grown.Row2, grown.Col2);
  all.back() = grown;
  check("re-added");
  ASSERT_TRUE(m.InsertRowsOrCols(700, 37, true, 0xFFFFFFFFu));
  reload();
  check("rows inserted");
  m.DeleteRowsOrCols(10, 3, false);
  reload();
  check("columns deleted");
  const TsCellRange a = all[5];
  m.Exchange(a.Row1, a.Col1, 2500, 70);
  reload();
  check("exchanged");
  for (int i = 0; i < 200; ++i) {
    const uint32_t r1 = rng() % 2200, r2 = rng() % 2200, c = 60 + rng() % 4;
    add(std::min(r1, r2), c, std::max(r1, r2), c + rng() % 2);
  }
  check("added after the changes");
  TsMergedCells moved(std::move(m));
  m = std::move(moved);
  check("moved");
  m.Clear();
  all.clear();
  check("cleared");
}

}  // namespace
}  // namespace orla
