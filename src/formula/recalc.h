// Incremental recalculation: a dependency index over the formulas of a book, so that a change
// of a few cells recalculates only the formulas those cells can reach, with the values a full
// recalculation would give.
//
// Why the values are the same: every built-in but RAND, NOW, TODAY, OFFSET and INDIRECT is
// pure and every other reference is fixed in the formula text, so a formula none of whose
// precedents changed keeps its value (those five are calculated every time, and the
// calculation brings the cells OFFSET and INDIRECT reach up to date first); in an acyclic graph every topological order gives the values of the on-demand
// calculation. Cycles are order-dependent (which member gets the error depends on where the
// calculation enters), so a change that reaches a cycle runs the full calculation.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "orla/formula/calc.h"
#include "orla/model/row_col_change.h"

namespace orla {

struct TsCellKey {
  int32_t Sheet = 0;
  uint32_t Row = 0, Col = 0;
  bool operator==(const TsCellKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TsCellKey& k) {
    return H::combine(std::move(h), (uint64_t{k.Row} << 32) | k.Col, k.Sheet);
  }
};

// A hash of cells for the engine's large tables: cells of one column within a band of eight
// rows land in neighbouring slots, the bands themselves spread as any hash spreads them. A
// column of formulas reads and is read row after row, and tables of a few hundred thousand
// cells outgrow the caches: each new entry then touches memory its neighbour just brought in.
struct TsCellKeyNearHash {
  size_t operator()(const TsCellKey& k) const {
    const uint64_t band = absl::HashOf(k.Sheet, k.Col, k.Row >> 3);
    const uint64_t in = k.Row & 7;
    // The low seven bits tell the keys of a slot group apart: from the band and the row.
    const uint64_t tag = ((band >> 57) ^ (in * 0x2B)) & 0x7F;
    return static_cast<size_t>((((band << 3) | in) << 7) | tag);
  }
};

class TsRecalcEngine {
 public:
  explicit TsRecalcEngine(TsCalcBook& book) : book_(book) {}

  // Records a changed cell: a value, a format, a formula written or removed. Ignored while
  // the engine itself writes results. Past a million recorded cells the index is dropped
  // instead, and the next Recalc calculates everything.
  void CellChanged(int32_t sheet, uint32_t row, uint32_t col);
  // Forgets the index: the next Recalc calculates everything.
  void Invalidate() { valid_ = false; }
  // Calculates what the recorded changes can reach (dependents, volatile formulas and their
  // dependents) in dependency order. Calls of unknown functions are evaluated (#NAME?) where
  // a changed cell reaches them, not where only a change of rows, columns or sheets does: those
  // keep the values read. Calculates everything when the index is missing, the
  // sheets or their records moved since it was built, the book's format settings changed (text
  // and date functions read them), or the changes reach a cycle.
  void Recalc();
  // Calculates every formula (the order of CalcFormulas) and builds the index afresh. With
  // evaluateUnknown the calls of unknown functions are evaluated (#NAME?) and one log line
  // names the functions; else they keep their values but where evaluate lists them.
  void FullRecalc(bool evaluateUnknown = false, const TsUnknownCallSet* evaluate = nullptr);
  // The records of a window of one sheet were reordered among themselves (a sort): the
  // formulas of the window are indexed again at their new places and every position of the
  // window that holds a cell or held a formula counts as changed. The rest of the index stays.
  void WindowMoved(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);

  // Rows or columns of a sheet were inserted or deleted, the stores moved and the formulas
  // adjusted: the index is built again at the new positions, and what the change can alter
  // counts as changed: moved or rewritten formulas whose value depends on where they or their
  // ranges stand (ROW(), implicit intersection, names), formulas that read a range across the
  // point (grown, shrunk, or a whole column whose cells shifted) or a broken reference. A
  // reference that only followed its cell reads the same value, so the rest keeps its values
  // and no full calculation follows.
  void RowsColsChanged(const TsRowColChange& change);

  // The sheet at from moved to to (the sheets between one step towards from) and the
  // formulas' references follow their sheets: the index is renumbered in place, and what the
  // move can alter counts as changed: formulas reading a range over several sheets that now
  // covers other sheets (a sheet moved into or out of it, or its ends changed order), and
  // formulas asking for sheet numbers (SHEET, SHEETS). The rest keeps its values. With cycles
  // in the book the next Recalc is a full one.
  void SheetMoved(int32_t from, int32_t to);
  // A sheet was added after the last one: nothing is renumbered and no range over several
  // sheets reaches it; the formulas asking for sheet numbers count as changed, and so does
  // every formula the sheet holds at the next Recalc (its stores may be filled directly).
  void SheetAdded(int32_t index);
  // The sheet at index was removed and the references renumbered (those into it broken, ranges
  // over sheets through it shrunk): its formulas leave the index, later sheets move down one,
  // and the formulas that read it count as changed, with the sheet numbers.
  void SheetRemoved(int32_t index);

  bool HasPendingChanges() const { return !changed_.empty() || !addedSheets_.empty(); }
  // Forgets the recorded changes (formulas are not calculated).
  void DropChanges() {
    changed_.clear();
    edits_.clear();
    addedSheets_.clear();
  }
  bool Calculating() const { return calculating_; }
  // Full calculations run so far (tests and benchmarks read it).
  uint64_t FullRecalcCount() const { return fullCount_; }

 private:
  struct FormulaInfo {
    const void* Parser = nullptr;  // the compiled formula the entry was made from
    uint32_t Version = 0;
    uint32_t RefCount = 0;  // index entries made for it
    bool Volatile = false;
  };
  struct Dependent {
    TsCellKey Formula;
    uint32_t Version;
  };
  struct RangeEntry {
    uint32_t Row1, Row2, Col1, Col2;
    Dependent Dep;
  };
  // A block of a sheet and the formulas that refer to it: formulas indexed one after another
  // with the same block (a column of copied lookups) share one entry, so that a query does
  // not look at the block once per formula.
  struct BlockEntry {
    uint32_t Row1, Row2, Col1, Col2;
    uint32_t Group;  // its dependents: rangeDeps_[First, First + Count) of groups_[Group]
  };
  struct RangeGroup {
    uint32_t First, Count;
  };
  // Tall blocks keyed by one column or a column block, found by the row they hold: sorted
  // by first row, with the largest last row of each part of that order kept in a tree, so
  // that a query costs a logarithm plus the blocks it finds, however many blocks cover other
  // rows (a column of growing ranges). Blocks added after the tree was made wait in a short
  // list until there are enough to make it again.
  struct TallBlocks {
    std::vector<BlockEntry> Sorted;
    std::vector<uint32_t> MaxRow2;  // the tree over Sorted: node i covers its children 2i, 2i+1
    std::vector<BlockEntry> Recent;
    void Add(const BlockEntry& b) { Recent.push_back(b); }
    // Calls fn(block) for each block holding the cell.
    template <class F>
    void Stab(uint32_t row, uint32_t col, F&& fn);
    template <class F>
    void ForAll(F&& fn) const {
      for (const BlockEntry& b : Sorted) fn(b);
      for (const BlockEntry& b : Recent) fn(b);
    }

   private:
    void Make();
  };
  // Ranges of one sheet: short ones by row block; tall ones of a few columns by each column,
  // tall and narrow ones by column block, the rest by rows alone. A query looks at one bucket
  // of each kind.
  struct SheetRanges {
    absl::flat_hash_map<uint32_t, std::vector<BlockEntry>> ByRow;
    absl::flat_hash_map<uint32_t, TallBlocks> ByOneCol, ByCol;
    TallBlocks Big;
  };
  struct SheetStamp {
    const void* Cells;
    const void* Formulas;
    uint64_t CellMoves, FormulaMoves;
  };

  // After a calculation: the spills of the count formulas before it (before fills in the
  // anchor, the range and whether it spilled) against their spills now; the cells that one
  // came to cover or left are calculated from in another round.
  void SpillsMoved(size_t count,
                   const std::function<void(size_t, TsCellKey&, TsCellRange&, bool&)>& before);
  static constexpr uint32_t kMaxSpillRounds = 16;
  uint32_t spillRounds_ = 0;
  bool StructureUnchanged() const;
  std::vector<SheetStamp> TakeStamps() const;
  void Rebuild();
  void Clear();
  TsFormula* FormulaAt(const TsCellKey& k) const;
  // Makes the index entry of the cell match the formula stored there (or its absence).
  void Sync(const TsCellKey& k);
  void Index(const TsCellKey& k, TsFormula& f);
  void Unindex(const TsCellKey& k);
  bool Valid(const Dependent& d) const;
  void AddRange(int32_t sheet, const RangeEntry& e);
  // During SheetMoved: the sheets s1..s2 (after the move) are those the range covered before
  // it, in the same order.
  bool SameSheetsAfterMove(int32_t s1, int32_t s2) const;
  // Gives every entry keyed by a sheet in lo..hi the sheet renumber returns (-1: the entry goes;
  // the per-sheet lists are left to the caller).
  void RenumberSheets(int32_t lo, int32_t hi, const std::function<int32_t(int32_t)>& renumber);
  // Appends the live formulas that refer to the cell.
  void Dependents(const TsCellKey& cell, std::vector<TsCellKey>& out);
  // The formulas reachable from the starts in dependency order (precedents first); false
  // when they reach a cycle.
  bool Collect(const std::vector<TsCellKey>& starts, std::vector<TsSheetFormula>& order);
  // The formulas calling unknown functions that the edits reach (for Collect's order, or
  // the index as it stands); false when there are none.
  bool ReachedUnknownCalls(const std::vector<TsCellKey>& edits, TsUnknownCallSet& out);
  // Some formula of the book calls an unknown function (a walk over the stores).
  bool HasUnknownCalls() const;

  TsCalcBook& book_;
  bool valid_ = false;
  bool calculating_ = false;
  bool hasCycles_ = false;  // the last calculation met a circular reference
  uint64_t fullCount_ = 0;
  uint32_t nextVersion_ = 0;
  uint64_t staleEntries_ = 0, liveEntries_ = 0;
  std::vector<SheetStamp> stamps_;
  TFormatSettings settings_;  // the book's settings when the index was built
  std::vector<TsCellKey> changed_;
  // The cells of changed_ recorded by CellChanged (values and formulas written), as against
  // what changes of rows, columns and sheets added.
  std::vector<TsCellKey> edits_;
  absl::flat_hash_map<TsCellKey, FormulaInfo, TsCellKeyNearHash> formulas_;
  // The formulas that refer to a cell, as a list threaded through depNodes_ (no allocation per
  // referenced cell).
  struct DepNode {
    Dependent Dep;
    uint32_t Next;
  };
  static constexpr uint32_t kNoNode = 0xFFFFFFFF;
  absl::flat_hash_map<TsCellKey, uint32_t, TsCellKeyNearHash> cellDeps_;
  std::vector<DepNode> depNodes_;
  std::vector<SheetRanges> ranges_;
  std::vector<RangeGroup> groups_;
  std::vector<Dependent> rangeDeps_;
  int32_t lastSheet_ = -1;  // the sheet and block of the last group, which may still grow
  RangeEntry last_{};
  absl::flat_hash_set<TsCellKey> volatile_;
  absl::flat_hash_set<TsCellKey> unknownCalls_;  // formulas the engine cannot calculate
  // Formulas reading a range over several sheets, and formulas using SHEET or SHEETS (their
  // own or through names).
  absl::flat_hash_set<TsCellKey> sheetSpans_, sheetNumbers_;
  // While RowsColsChanged indexes: the change, and where formulas reading across it go.
  const TsRowColChange* change_ = nullptr;
  std::vector<TsCellKey>* across_ = nullptr;
  // While SheetMoved indexes again: the move (from, to), whose ranges over sheets cover
  // other sheets than before go to across_.
  struct SheetMove {
    int32_t From, To;
  };
  const SheetMove* sheetMove_ = nullptr;
  // Runs an indexing pass with those set; they are cleared after it, and an exception leaves
  // the index to be built afresh.
  template <class Run>
  void IndexWith(const TsRowColChange* change, const SheetMove* move, std::vector<TsCellKey>* across, Run&& run);
  // Sheets added since the last calculation.
  std::vector<int32_t> addedSheets_;
};

}  // namespace orla
