// Sorting a block of a sheet, and the sheet's selection.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/text_fold.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The last row index of the largest sheet a file format holds.
constexpr uint32_t kMaxSortLine = 1048575;

bool IsEmptyCell(const TCell* cell) { return cell == nullptr || cell->ContentType == ctEmpty; }

// The built-in comparison. folded1/folded2 are the folded texts of text cells when the caller
// keeps them, else nullptr. Not a strict weak order: a NaN (an error cell, a formula without
// result) compares +1 both ways, which the quicksort below tolerates.
int32_t CompareForSort(TsWorksheet& sheet, const TCell* cell1, const TCell* cell2,
                       TsSortOptions options, TsSortPriority priority,
                       const std::string* folded1, const std::string* folded2) {
  const bool descending = options.Contains(ssoDescending);
  if (sheet.OnCompareCells) {
    int32_t result = 0;
    sheet.OnCompareCells(&sheet, cell1, cell2, result);
    return descending ? -result : result;
  }
  const bool empty1 = IsEmptyCell(cell1), empty2 = IsEmptyCell(cell2);
  if (empty1 && empty2) return 0;
  // Empty cells end up behind the others in both directions.
  if (empty1) return 1;
  if (empty2) return -1;

  int32_t result;
  const bool text1 = cell1->ContentType == ctText, text2 = cell2->ContentType == ctText;
  if (text1 && text2) {
    if (options.Contains(ssoCaseInsensitive)) {
      const std::string f1 = folded1 ? std::string() : FoldCase(cell1->TextValue());
      const std::string f2 = folded2 ? std::string() : FoldCase(cell2->TextValue());
      result = CompareBytes(folded1 ? *folded1 : f1, folded2 ? *folded2 : f2);
    } else {
      result = CompareBytes(cell1->TextValue(), cell2->TextValue());
    }
  } else if (text1 || text2) {
    const int32_t textLast = priority == spNumAlpha ? 1 : -1;
    result = text1 ? textLast : -textLast;
  } else {
    // Date cells order among numbers by their serials, as in the other programs.
    double v1, v2;
    sheet.ReadSerialValue(cell1, v1);
    sheet.ReadSerialValue(cell2, v2);
    if (std::fabs(v1 - v2) == 0)
      result = 0;
    else if (v1 < v2)
      result = -1;
    else
      result = 1;
  }
  return descending ? -result : result;
}

// One sort of a block. The quicksort runs over a permutation of the block's lines with the key
// cells looked up once; exchanging two lines of the permutation is what exchanging them in the
// sheet would do to later comparisons, so the sheet is reordered once at the end by the same
// permutation.
class TsBlockSort {
 public:
  TsBlockSort(TsWorksheet& sheet, const TsSortParams& params, uint32_t lo, uint32_t hi,
              uint32_t from, uint32_t to)
      : sheet_(sheet), params_(params), lo_(lo), n_(static_cast<size_t>(hi) - lo + 1) {
    perm_.resize(n_);
    for (size_t i = 0; i < n_; ++i) perm_[i] = static_cast<uint32_t>(i);
    for (const TsSortKey& k : params.Keys) {
      Key key;
      key.Line = static_cast<uint32_t>(k.ColRowIndex);
      key.Options = k.Options;
      // A key line outside the block stays where it is while the block's lines move.
      key.Moves = key.Line >= from && key.Line <= to;
      key.Cells.assign(n_, nullptr);
      auto e = params.SortByCols ? sheet.Cells.Enumerate(lo, key.Line, hi, key.Line)
                                 : sheet.Cells.Enumerate(key.Line, lo, key.Line, hi);
      while (e.MoveNext()) {
        const TCell* c = e.GetCurrent();
        key.Cells[(params.SortByCols ? c->Row : c->Col) - lo] = c;
      }
      if (key.Options.Contains(ssoCaseInsensitive)) key.Folded.resize(n_);
      keys_.push_back(std::move(key));
    }
  }

  // The two-pointer quicksort with a pivot that follows the exchanges. The pointer scans stop
  // at the ends of the range: with a pivot that compares +1 against itself an unbounded scan
  // would run out of the block (and, above row 0, without end). Wherever the unbounded scan
  // ends, the bounded one gives the same exchanges. The two parts of a partition are
  // independent, so they are kept on a stack instead of recursing.
  void Run() {
    std::vector<std::pair<int64_t, int64_t>> todo{{0, static_cast<int64_t>(n_) - 1}};
    while (!todo.empty()) {
      auto [l, r] = todo.back();
      todo.pop_back();
      int64_t i = l, j = r, p = (l + r) / 2;
      do {
        while (i < r && Compare(p, i) > 0) ++i;
        while (j > l && Compare(p, j) < 0) --j;
        if (i <= j) {
          if (i != j && Compare(i, j) != 0) std::swap(perm_[i], perm_[j]);
          if (p == i)
            p = j;
          else if (p == j)
            p = i;
          ++i;
          --j;
        }
      } while (i <= j);
      if (l < j) todo.emplace_back(l, j);
      if (i < r) todo.emplace_back(i, r);
    }
  }

  // Position -> original line, relative to the first line of the block.
  const std::vector<uint32_t>& Permutation() const { return perm_; }

 private:
  struct Key {
    uint32_t Line = 0;
    TsSortOptions Options;
    bool Moves = false;
    std::vector<const TCell*> Cells;                    // by original position
    std::vector<std::unique_ptr<std::string>> Folded;  // folded texts, made when first needed
  };

  int32_t Compare(int64_t pos1, int64_t pos2) {
    for (Key& k : keys_) {
      const size_t s1 = k.Moves ? perm_[pos1] : static_cast<size_t>(pos1);
      const size_t s2 = k.Moves ? perm_[pos2] : static_cast<size_t>(pos2);
      const TCell* c1 = k.Cells[s1];
      const TCell* c2 = k.Cells[s2];
      if (!c1 && !c2 && !sheet_.OnCompareCells) continue;  // two missing cells tie
      const std::string* f1 = nullptr;
      const std::string* f2 = nullptr;
      if (!k.Folded.empty() && c1 && c2 && c1->ContentType == ctText &&
          c2->ContentType == ctText) {
        f1 = FoldedText(k, s1, c1);
        f2 = FoldedText(k, s2, c2);
      }
      const int32_t r =
          CompareForSort(sheet_, c1, c2, k.Options, params_.Priority, f1, f2);
      if (r != 0) return r;
    }
    return 0;
  }

  static const std::string* FoldedText(Key& k, size_t slot, const TCell* cell) {
    if (!k.Folded[slot]) k.Folded[slot] = std::make_unique<std::string>(FoldCase(cell->TextValue()));
    return k.Folded[slot].get();
  }

  TsWorksheet& sheet_;
  const TsSortParams& params_;
  uint32_t lo_;
  size_t n_;
  std::vector<uint32_t> perm_;
  std::vector<Key> keys_;
};

// Exchanges the records of two lines of a store over from..to of the other extent.
template <class Store>
void ExchangeLines(Store& store, bool swapColumns, uint32_t index1, uint32_t index2,
                   uint32_t from, uint32_t to, std::vector<uint32_t>& others) {
  if (store.IsEmpty()) return;
  others.clear();
  for (uint32_t line : {index1, index2}) {
    auto e = swapColumns ? store.Enumerate(from, line, to, line) : store.Enumerate(line, from, line, to);
    while (e.MoveNext()) others.push_back(swapColumns ? e.GetCurrent()->Row : e.GetCurrent()->Col);
  }
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  for (uint32_t x : others) {
    if (swapColumns)
      store.Exchange(x, index1, x, index2);
    else
      store.Exchange(index1, x, index2, x);
  }
}

// A formula moves with its line: its relative references follow it, as a copy's would.
// target maps each line of the block (from lo) to its place after the sort.
void MoveFormulasWithLines(TsWorksheet& sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                           uint32_t col2, bool rowsMove, uint32_t lo,
                           const std::vector<uint32_t>& target) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine || sheet.Formulas.IsEmpty() ||
      (sheet.Workbook && sheet.Workbook->Options.Contains(boIgnoreFormulas)))
    return;
  for (TsFormula* f : sheet.Formulas.Enumerate(row1, col1, row2, col2)) {
    const uint32_t line = rowsMove ? f->Row : f->Col;
    const int64_t d = int64_t{target[line - lo]} - line;
    if (d == 0 || f->IsKept()) continue;
    std::shared_ptr<TsCompiledFormula> moved;
    try {
      std::shared_ptr<TsCompiledFormula> parsed = f->Parser;
      if (!parsed) parsed = engine->Parse(sheet, f->Text, false);
      // A new parsed form: the old one may be shared with other records.
      if (parsed) moved = engine->MovedWithCell(*parsed, rowsMove ? d : 0, rowsMove ? 0 : d);
    } catch (const std::exception&) {
      continue;  // text that does not parse has no references to follow
    }
    if (!moved) continue;
    f->Text = engine->ToText(sheet, *moved);
    f->Parser = std::move(moved);
  }
}

}  // namespace

int32_t TsWorksheet::DoInternalCompareCells(const TCell* cell1, const TCell* cell2,
                                            TsSortOptions options) {
  return CompareForSort(*this, cell1, cell2, options, SortParams.Priority, nullptr, nullptr);
}

int32_t TsWorksheet::DoCompareCells(uint32_t index1, uint32_t index2) {
  for (const TsSortKey& k : SortParams.Keys) {
    const uint32_t line = static_cast<uint32_t>(k.ColRowIndex);
    const TCell* c1 = SortParams.SortByCols ? FindCell(index1, line) : FindCell(line, index1);
    const TCell* c2 = SortParams.SortByCols ? FindCell(index2, line) : FindCell(line, index2);
    const int32_t r = DoInternalCompareCells(c1, c2, k.Options);
    if (r != 0) return r;
  }
  return 0;
}

void TsWorksheet::ExchangeRowsOrCols(bool swapColumns, uint32_t index1, uint32_t index2,
                                     uint32_t from, uint32_t to) {
  if (index1 == index2) return;
  std::vector<uint32_t> others;
  ExchangeLines(Cells, swapColumns, index1, index2, from, to, others);
  ExchangeLines(Comments, swapColumns, index1, index2, from, to, others);
  ExchangeLines(Hyperlinks, swapColumns, index1, index2, from, to, others);
  // Formulas go with their cells, so that no result lands in a foreign cell.
  ExchangeLines(Formulas, swapColumns, index1, index2, from, to, others);
}

void TsWorksheet::Sort(const TsSortParams& params, uint32_t row1, uint32_t col1, uint32_t row2,
                       uint32_t col2) {
  for (TCell* cell : Cells.GetRangeEnumerator(row1, col1, row2, col2)) {
    if (cell->Flags.Contains(cfMerged))
      throw EReVuriradedoz("The cell range cannot be sorted because it contains merged cells.");
    if (cell->Flags.Contains(cfArray))
      throw EReVuriradedoz("The cell range cannot be sorted because it contains an array.");
  }
  SortParams = params;
  const bool byCols = params.SortByCols;
  const uint32_t lo = byCols ? row1 : col1, hi = byCols ? row2 : col2;
  const uint32_t from = byCols ? col1 : row1, to = byCols ? col2 : row2;
  // Lines beyond both the used area and the largest sheet of any file format hold no cell;
  // they are left out, so that an absurd block cannot ask for gigabytes.
  uint32_t end = hi;
  if (lo <= hi) {
    const uint32_t lastUsed = byCols ? GetLastRowIndex() : GetLastColIndex();
    end = std::min(hi, std::max({lastUsed, kMaxSortLine, lo}));
  }
  if (lo < end) {
    TsBlockSort sort(*this, SortParams, lo, end, from, to);
    sort.Run();
    // Bring the sheet into the found order, every store in one pass: position p receives the
    // original line perm[p].
    const std::vector<uint32_t>& perm = sort.Permutation();
    std::vector<uint32_t> target(perm.size());
    for (size_t p = 0; p < perm.size(); ++p) target[perm[p]] = lo + static_cast<uint32_t>(p);
    auto move = [&](uint32_t& row, uint32_t& col) {
      uint32_t& line = byCols ? row : col;
      line = target[line - lo];
    };
    const uint32_t r1 = byCols ? lo : from, r2 = byCols ? end : to;
    const uint32_t c1 = byCols ? from : lo, c2 = byCols ? to : end;
    MoveFormulasWithLines(*this, r1, c1, r2, c2, byCols, lo, target);
    Cells.MoveWindow(r1, c1, r2, c2, move);
    Comments.MoveWindow(r1, c1, r2, c2, move);
    Hyperlinks.MoveWindow(r1, c1, r2, c2, move);
    // Formulas go with their cells, so that no result lands in a foreign cell.
    Formulas.MoveWindow(r1, c1, r2, c2, move);
    // Only the window changed: the calculation follows it there.
    if (Workbook && !Reading()) Workbook->NoteMovedWindow(this, r1, c1, r2, c2);
  }
  ChangedCell(row1, col1);
}

// ---------------------------------------------------------------------------------------------
// Selection

void TsWorksheet::SelectCell(uint32_t row, uint32_t col) {
  ActiveRow = row;
  ActiveCol = col;
  if (const TCell* cell = FindCell(row, col); cell && cell->Flags.Contains(cfMerged)) {
    if (const TsCellRange* r = MergedRangeAt(row, col)) {
      ActiveRow = r->Row1;
      ActiveCol = r->Col1;
    }
  }
  if (NotificationsOn() && OnSelectCell) OnSelectCell(this, ActiveRow, ActiveCol);
}

int32_t TsWorksheet::GetSelectionRangeIndexOfActiveCell() const {
  for (size_t i = 0; i < Selection.size(); ++i) {
    const TsCellRange& r = Selection[i];
    if (r.Row1 <= ActiveRow && ActiveRow <= r.Row2 && r.Col1 <= ActiveCol && ActiveCol <= r.Col2)
      return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace orla
