#include "orla/formula/recalc.h"
#include "orla/formula/table_ref.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>

#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/formula/read_review.h"
#include "orla/formula/what_if.h"
#include "orla/formula/registry.h"

namespace orla {

namespace {

constexpr uint32_t kRowBlockBits = 6;   // 64 rows a row block
constexpr uint32_t kColBlockBits = 4;   // 16 columns a column block
constexpr uint64_t kShortRange = 256;   // rows of a range kept by row block
constexpr uint64_t kNarrowRange = 64;   // columns of a tall range kept by column block
constexpr uint64_t kFewColumns = 4;     // columns of a tall range kept by each column
constexpr size_t kMaxRecordedChanges = size_t{1} << 20;

struct FlagGuard {
  explicit FlagGuard(bool& f) : flag(f) { flag = true; }
  ~FlagGuard() { flag = false; }
  bool& flag;
};

// Functions whose value can change with nothing else changing, and anything the registry
// does not know the purity of (user functions and variables).
bool IsVolatileNode(const TsFormulaNode& n) {
  // The range operator spans cells neither operand names (A1:INDEX(B1:B9,3) holds A2).
  if (n.Kind == nkVariable || n.Kind == nkRangeOp) return true;
  if (n.Kind != nkFunction || !n.Func.Def) return false;
  const TsExprIdentifierDef& d = *n.Func.Def;
  if (d.Category() == bcUser) return true;
  const std::string& name = d.Name();
  // OFFSET and INDIRECT reach cells the text does not name: calculated every time, they bring
  // those cells up to date themselves (calc.cpp).
  return name == "RAND" || name == "NOW" || name == "TODAY" || name == "RANDBETWEEN" ||
         name == "RANDARRAY" || name == "OFFSET" || name == "INDIRECT";
}

// SHEET and SHEETS give sheet numbers and counts, which change with no cell changing.
bool IsSheetNumberNode(const TsFormulaNode& n) {
  if (n.Kind != nkFunction || !n.Func.Def) return false;
  const std::string& name = n.Func.Def->Name();
  return name == "SHEET" || name == "SHEETS";
}

// Where sheet index i lands when the sheet at from moves to to.
int32_t MovedSheetIndex(int32_t i, int32_t from, int32_t to) {
  if (i == from) return to;
  if (from < to && i > from && i <= to) return i - 1;
  if (to < from && i >= to && i < from) return i + 1;
  return i;
}

// Re-keys the entries of a map or set keyed by cell whose sheet lies in lo..hi: renumber gives
// the new sheet, or -1 for an entry that goes. When most entries change the container is made
// afresh; otherwise the changing ones are taken out first, as a new key may still be held by an
// entry not yet renumbered.
template <typename C, typename Renumber, typename Get>
void RekeySheets(C& c, int32_t lo, int32_t hi, Renumber renumber, Get key) {
  auto changes = [&](const typename C::value_type& v) {
    const int32_t s = key(v).Sheet;
    return s >= lo && s <= hi;
  };
  auto put = [&](C& into, auto& v) {
    TsCellKey k = key(v);
    if (k.Sheet >= lo && k.Sheet <= hi) k.Sheet = renumber(k.Sheet);
    if (k.Sheet < 0) return;
    if constexpr (std::is_same_v<typename C::value_type, TsCellKey>)
      into.insert(k);
    else
      into.emplace(k, std::move(v.second));
  };
  const size_t changing = static_cast<size_t>(std::count_if(c.begin(), c.end(), changes));
  if (changing == 0) return;
  if (changing > c.size() / 2) {
    C fresh;
    fresh.reserve(c.size());
    for (auto& v : c) put(fresh, v);
    c.swap(fresh);
    return;
  }
  std::vector<typename C::value_type> taken;
  taken.reserve(changing);
  for (auto it = c.begin(); it != c.end();) {
    if (changes(*it)) {
      taken.push_back(*it);
      c.erase(it++);
    } else {
      ++it;
    }
  }
  for (auto& v : taken) put(c, v);
}

}  // namespace

void TsRecalcEngine::CellChanged(int32_t sheet, uint32_t row, uint32_t col) {
  if (calculating_) return;
  book_.CalcLookupCellChanged(sheet, row, col);
  if (changed_.size() >= kMaxRecordedChanges) {
    changed_.clear();
    edits_.clear();
    valid_ = false;
  }
  changed_.push_back({sheet, row, col});
  edits_.push_back({sheet, row, col});
}

std::vector<TsRecalcEngine::SheetStamp> TsRecalcEngine::TakeStamps() const {
  std::vector<SheetStamp> out;
  int32_t n = book_.CalcSheetCount();
  out.reserve(static_cast<size_t>(n));
  for (int32_t s = 0; s < n; ++s) {
    const TsCells* cells = book_.CalcSheetCells(s);
    const TsFormulas* formulas = book_.CalcSheetFormulas(s);
    out.push_back({cells, formulas, cells ? cells->MoveCount() : 0,
                   formulas ? formulas->MoveCount() : 0});
  }
  return out;
}

bool TsRecalcEngine::StructureUnchanged() const {
  if (!(book_.CalcFormatSettings() == settings_)) return false;
  std::vector<SheetStamp> now = TakeStamps();
  if (now.size() != stamps_.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    const SheetStamp &a = now[i], &b = stamps_[i];
    if (a.Cells != b.Cells || a.Formulas != b.Formulas || a.CellMoves != b.CellMoves ||
        a.FormulaMoves != b.FormulaMoves)
      return false;
  }
  return true;
}

void TsRecalcEngine::Clear() {
  formulas_.clear();
  cellDeps_.clear();
  depNodes_.clear();
  ranges_.clear();
  groups_.clear();
  rangeDeps_.clear();
  lastSheet_ = -1;
  volatile_.clear();
  unknownCalls_.clear();
  sheetSpans_.clear();
  sheetNumbers_.clear();
  staleEntries_ = liveEntries_ = 0;
  valid_ = false;
}

TsFormula* TsRecalcEngine::FormulaAt(const TsCellKey& k) const {
  TsFormulas* formulas = book_.CalcSheetFormulas(k.Sheet);
  return formulas ? formulas->FindFormula(k.Row, k.Col) : nullptr;
}

void TsRecalcEngine::Rebuild() {
  Clear();
  int32_t n = book_.CalcSheetCount();
  ranges_.resize(static_cast<size_t>(n));
  size_t total = 0;
  for (int32_t s = 0; s < n; ++s)
    if (TsFormulas* formulas = book_.CalcSheetFormulas(s)) total += formulas->Count();
  formulas_.reserve(total);
  cellDeps_.reserve(total);
  depNodes_.reserve(total);
  for (int32_t s = 0; s < n; ++s) {
    TsFormulas* formulas = book_.CalcSheetFormulas(s);
    if (!formulas) continue;
    formulas->ForEach([&](TsFormula* f) { Index({s, f->Row, f->Col}, *f); });
  }
  stamps_ = TakeStamps();
  settings_ = book_.CalcFormatSettings();
  valid_ = true;
}

void TsRecalcEngine::Index(const TsCellKey& k, TsFormula& f) {
  // A formula kept as read has nothing to parse: no references, and it keeps its value.
  if (!f.Parser && !f.Text.empty() && !f.IsKept()) {
    TsFormulaEnv env;
    env.Context = &book_;
    env.SheetIndex = k.Sheet;
    try {
      f.Parser = ParseFormula(f.Text, env);
    } catch (const std::exception&) {
      // Text that does not parse fails on every calculation; keep it calculated every time.
    }
  }
  FormulaInfo info;
  info.Parser = f.Parser.get();
  info.Version = ++nextVersion_;
  const Dependent dep{k, info.Version};
  int32_t sheetCount = book_.CalcSheetCount();
  if (!f.Parser && !f.IsKept()) info.Volatile = true;
  // A formula using names depends on what the names refer to from its cell (a change of the
  // names themselves recalculates the whole book); names that nest too deep, or whose formulas
  // are volatile, make it volatile.
  std::vector<TsFormulaNode> nameRefs;
  std::vector<const TsCompiledFormula*> nameFormulas;
  bool sheetNumbers = false, sheetSpan = false;
  auto addNameRefs = [&](const TsFormulaNode& n) {
    nameFormulas.clear();
    AppendNameReferences(book_, f.Parser->Text(n), n.Is3D ? n.Name.Sheet : k.Sheet, k.Row,
                         k.Col, nameRefs, &nameFormulas);
    if (nameFormulas.size() >= kMaxNameDepth) info.Volatile = true;
    for (const TsCompiledFormula* g : nameFormulas)
      for (const TsFormulaNode& m : g->Nodes()) {
        if (IsVolatileNode(m)) info.Volatile = true;
        if (IsSheetNumberNode(m)) sheetNumbers = true;
      }
  };
  // Entries made before an exception belong to no formula: counted stale, so that Valid
  // looks them up.
  struct Partial {
    uint64_t& stale;
    const uint32_t& made;
    bool done = false;
    ~Partial() {
      if (!done) stale += made;
    }
  } partial{staleEntries_, info.RefCount};
  bool across = false;  // reads a range that holds the point of a row or column change
  auto notePoint = [&](int32_t s1, int32_t s2, uint32_t r1, uint32_t r2, uint32_t c1,
                       uint32_t c2) {
    if (!change_ || across || change_->Sheet < s1 || change_->Sheet > s2) return;
    const uint32_t lo = change_->Rows ? r1 : c1, hi = change_->Rows ? r2 : c2;
    // A range over several sheets stays where it was while the cells of one of them moved
    // under it.
    if (s1 != s2) {
      across = hi >= change_->Index;
      return;
    }
    // A range that grew holds the point; one cut at its end ends right before it.
    const uint32_t from = change_->Insert || change_->Index == 0 ? change_->Index
                                                                 : change_->Index - 1;
    across = lo <= change_->Index && from <= hi;
  };
  if (f.Parser) {
    const std::vector<TsFormulaNode>& own = f.Parser->Nodes();
    for (const TsFormulaNode& n : own)
      if (n.Kind == nkName && n.Error == errOK) addNameRefs(n);
    TsFormulaNode area;
    for (size_t i = 0; i < own.size() + nameRefs.size(); ++i) {
      const TsFormulaNode* np = i < own.size() ? &own[i] : &nameRefs[i - own.size()];
      // A structured reference reads the cells it stands for now; when the table changes,
      // the index is built again.
      if (np->Kind == nkTableRef) {
        if (ResolveTableRef(book_.FormulaTables(), *f.Parser, *np, k.Sheet, k.Row, k.Col,
                            area) != errOK)
          continue;
        np = &area;
      }
      const TsFormulaNode& n = *np;
      if (IsVolatileNode(n)) info.Volatile = true;
      // A what-if table's cell reads cells its call does not name.
      if (i < own.size() && IsDataTableCall(*f.Parser, n)) info.Volatile = true;
      if (IsSheetNumberNode(n)) sheetNumbers = true;
      if (change_ && (n.Kind == nkCell || n.Kind == nkRange) && n.Error == errIllegalRef)
        across = true;  // broken now, perhaps by the change
      if (n.Error != errOK) continue;
      // A name relative to the formula's cell may now reach other cells from a cell that
      // stayed.
      if (change_ && i >= own.size() && n.Kind == nkCell &&
          (n.Is3D ? n.Cell.Sheet : k.Sheet) == change_->Sheet &&
          (change_->Rows ? n.Cell.Row : n.Cell.Col) >= change_->Index)
        across = true;
      if (n.Kind == nkCell) {
        int32_t s = n.Is3D ? n.Cell.Sheet : k.Sheet;
        if (s < 0 || s >= sheetCount) continue;
        auto [it, added] = cellDeps_.try_emplace(TsCellKey{s, n.Cell.Row, n.Cell.Col}, kNoNode);
        depNodes_.push_back({dep, it->second});
        it->second = static_cast<uint32_t>(depNodes_.size() - 1);
        ++info.RefCount;
      } else if (n.Kind == nkRange) {
        int32_t s1 = n.Is3D ? n.Range.Sheet1 : k.Sheet;
        int32_t s2 = n.Is3D ? n.Range.Sheet2 : k.Sheet;
        if (s1 > s2) std::swap(s1, s2);
        s1 = std::max(s1, 0);
        s2 = std::min(s2, sheetCount - 1);
        RangeEntry e;
        e.Row1 = std::min(n.Range.Row1, n.Range.Row2);
        e.Row2 = std::min(std::max(n.Range.Row1, n.Range.Row2), ROWCOL_OPEN_END);
        e.Col1 = std::min(n.Range.Col1, n.Range.Col2);
        e.Col2 = std::min(std::max(n.Range.Col1, n.Range.Col2), ROWCOL_OPEN_END);
        e.Dep = dep;
        if (e.Row1 > e.Row2 || e.Col1 > e.Col2) continue;
        notePoint(s1, s2, e.Row1, e.Row2, e.Col1, e.Col2);
        if (s1 < s2) {
          sheetSpan = true;
          if (sheetMove_ && !across) across = !SameSheetsAfterMove(s1, s2);
        }
        for (int32_t s = s1; s <= s2; ++s) {
          AddRange(s, e);
          ++info.RefCount;
        }
      }
    }
  }
  if (info.Volatile) volatile_.insert(k);
  if (f.Parser && !f.Parser->Computable()) unknownCalls_.insert(k);
  if (sheetSpan) sheetSpans_.insert(k);
  if (sheetNumbers) sheetNumbers_.insert(k);
  if (across && across_) across_->push_back(k);
  liveEntries_ += info.RefCount;
  formulas_[k] = info;
  partial.done = true;
}

void TsRecalcEngine::AddRange(int32_t sheet, const RangeEntry& e) {
  if (static_cast<size_t>(sheet) >= ranges_.size()) ranges_.resize(static_cast<size_t>(sheet) + 1);
  if (sheet == lastSheet_ && e.Row1 == last_.Row1 && e.Row2 == last_.Row2 &&
      e.Col1 == last_.Col1 && e.Col2 == last_.Col2) {
    RangeGroup& g = groups_.back();
    if (g.First + g.Count == rangeDeps_.size()) {
      rangeDeps_.push_back(e.Dep);
      ++g.Count;
      return;
    }
  }
  lastSheet_ = sheet;
  last_ = e;
  groups_.push_back({static_cast<uint32_t>(rangeDeps_.size()), 1});
  rangeDeps_.push_back(e.Dep);
  const BlockEntry b{e.Row1, e.Row2, e.Col1, e.Col2, static_cast<uint32_t>(groups_.size() - 1)};
  SheetRanges& r = ranges_[static_cast<size_t>(sheet)];
  uint64_t height = uint64_t{e.Row2} - e.Row1 + 1, width = uint64_t{e.Col2} - e.Col1 + 1;
  if (height <= kShortRange) {
    for (uint32_t k = e.Row1 >> kRowBlockBits; k <= e.Row2 >> kRowBlockBits; ++k)
      r.ByRow[k].push_back(b);
  } else if (width <= kFewColumns) {
    for (uint32_t k = e.Col1; k <= e.Col2; ++k) r.ByOneCol[k].Add(b);
  } else if (width <= kNarrowRange) {
    for (uint32_t k = e.Col1 >> kColBlockBits; k <= e.Col2 >> kColBlockBits; ++k)
      r.ByCol[k].Add(b);
  } else {
    r.Big.Add(b);
  }
}

void TsRecalcEngine::TallBlocks::Make() {
  Sorted.insert(Sorted.end(), Recent.begin(), Recent.end());
  Recent.clear();
  std::stable_sort(Sorted.begin(), Sorted.end(),
                   [](const BlockEntry& a, const BlockEntry& b) { return a.Row1 < b.Row1; });
  size_t leaves = 1;
  while (leaves < Sorted.size()) leaves *= 2;
  MaxRow2.assign(2 * leaves, 0);
  for (size_t i = 0; i < Sorted.size(); ++i) MaxRow2[leaves + i] = Sorted[i].Row2;
  for (size_t i = leaves - 1; i > 0; --i) MaxRow2[i] = std::max(MaxRow2[2 * i], MaxRow2[2 * i + 1]);
}

template <class F>
void TsRecalcEngine::TallBlocks::Stab(uint32_t row, uint32_t col, F&& fn) {
  auto holds = [row, col](const BlockEntry& b) {
    return row >= b.Row1 && row <= b.Row2 && col >= b.Col1 && col <= b.Col2;
  };
  // A few blocks added since the tree was made are looked at one by one.
  if (Recent.size() > 64 && Recent.size() * Recent.size() > Sorted.size()) Make();
  for (const BlockEntry& b : Recent)
    if (holds(b)) fn(b);
  if (Sorted.empty()) return;
  // The blocks starting at or above the row, of which those ending at or below it.
  const size_t end = static_cast<size_t>(
      std::upper_bound(Sorted.begin(), Sorted.end(), row,
                       [](uint32_t r, const BlockEntry& b) { return r < b.Row1; }) -
      Sorted.begin());
  if (end == 0) return;
  const size_t leaves = MaxRow2.size() / 2;
  struct Node {
    size_t I, Lo, Hi;  // node I covers Sorted[Lo, Hi)
  };
  Node stack[64];
  size_t depth = 0;
  stack[depth++] = {1, 0, leaves};
  while (depth > 0) {
    const Node n = stack[--depth];
    if (n.Lo >= end || MaxRow2[n.I] < row) continue;
    if (n.I >= leaves) {
      if (holds(Sorted[n.Lo])) fn(Sorted[n.Lo]);
      continue;
    }
    const size_t mid = n.Lo + (n.Hi - n.Lo) / 2;
    stack[depth++] = {2 * n.I + 1, mid, n.Hi};
    stack[depth++] = {2 * n.I, n.Lo, mid};
  }
}

void TsRecalcEngine::Unindex(const TsCellKey& k) {
  auto it = formulas_.find(k);
  if (it == formulas_.end()) return;
  staleEntries_ += it->second.RefCount;
  liveEntries_ -= it->second.RefCount;
  volatile_.erase(k);
  unknownCalls_.erase(k);
  sheetSpans_.erase(k);
  sheetNumbers_.erase(k);
  formulas_.erase(it);
}

void TsRecalcEngine::Sync(const TsCellKey& k) {
  TsFormula* f = FormulaAt(k);
  auto it = formulas_.find(k);
  if (!f) {
    if (it != formulas_.end()) Unindex(k);
    return;
  }
  if (it != formulas_.end()) {
    if (f->Parser && it->second.Parser == f->Parser.get()) return;
    Unindex(k);
  }
  Index(k, *f);
}

bool TsRecalcEngine::Valid(const Dependent& d) const {
  // Entries go stale only when their formula leaves the index: with none gone every entry
  // is live, and the lookup (a miss in a large table for each dependent) is saved.
  if (staleEntries_ == 0) return true;
  auto it = formulas_.find(d.Formula);
  return it != formulas_.end() && it->second.Version == d.Version;
}

void TsRecalcEngine::Dependents(const TsCellKey& cell, std::vector<TsCellKey>& out) {
  if (auto it = cellDeps_.find(cell); it != cellDeps_.end())
    for (uint32_t i = it->second; i != kNoNode; i = depNodes_[i].Next)
      if (Valid(depNodes_[i].Dep)) out.push_back(depNodes_[i].Dep.Formula);
  if (cell.Sheet < 0 || static_cast<size_t>(cell.Sheet) >= ranges_.size()) return;
  SheetRanges& r = ranges_[static_cast<size_t>(cell.Sheet)];
  auto found = [&](const BlockEntry& e) {
    const RangeGroup& g = groups_[e.Group];
    for (uint32_t i = g.First; i < g.First + g.Count; ++i)
      if (Valid(rangeDeps_[i])) out.push_back(rangeDeps_[i].Formula);
  };
  if (auto it = r.ByRow.find(cell.Row >> kRowBlockBits); it != r.ByRow.end())
    for (const BlockEntry& e : it->second)
      if (cell.Row >= e.Row1 && cell.Row <= e.Row2 && cell.Col >= e.Col1 && cell.Col <= e.Col2)
        found(e);
  if (auto it = r.ByOneCol.find(cell.Col); it != r.ByOneCol.end())
    it->second.Stab(cell.Row, cell.Col, found);
  if (auto it = r.ByCol.find(cell.Col >> kColBlockBits); it != r.ByCol.end())
    it->second.Stab(cell.Row, cell.Col, found);
  r.Big.Stab(cell.Row, cell.Col, found);
}

bool TsRecalcEngine::Collect(const std::vector<TsCellKey>& starts,
                             std::vector<TsSheetFormula>& order) {
  enum : uint8_t { kOpen = 1, kDone = 2 };
  struct Frame {
    TsCellKey Node;
    size_t Begin, Pos;
    TsFormula* F;  // the formula stored there, looked up once
  };
  absl::flat_hash_map<TsCellKey, uint8_t, TsCellKeyNearHash> color;
  std::vector<TsCellKey> pending;  // the dependents of every open frame, one slice each
  std::vector<Frame> stack;
  std::vector<TsSheetFormula> post;
  // Opens k, marked open by the caller.
  auto open = [&](const TsCellKey& k) {
    size_t begin = pending.size();
    Dependents(k, pending);
    // An array formula changes every cell of its range, a spilling one every cell it spills.
    TsFormula* const f = FormulaAt(k);
    if (f && f->IsArray()) {
      for (uint32_t r = 0; r < f->ArrayRows; ++r)
        for (uint32_t c = 0; c < f->ArrayCols; ++c)
          if (r || c) Dependents({k.Sheet, k.Row + r, k.Col + c}, pending);
    } else if (f && f->Dynamic) {
      const TsFormulas* formulas = book_.CalcSheetFormulas(k.Sheet);
      if (const TsCellRange* g = formulas ? formulas->Spilled.Find(k.Row, k.Col) : nullptr) {
        const TsCellRange range = *g;
        for (uint32_t r = range.Row1; r <= range.Row2; ++r)
          for (uint32_t c = range.Col1; c <= range.Col2; ++c)
            if (r != k.Row || c != k.Col) Dependents({k.Sheet, r, c}, pending);
      }
    }
    stack.push_back({k, begin, begin, f});
  };
  for (const TsCellKey& s : starts) {
    if (!color.try_emplace(s, kOpen).second) continue;
    open(s);
    while (!stack.empty()) {
      Frame& fr = stack.back();
      if (fr.Pos < pending.size()) {
        // A cell with many dependents (the top of a column of running totals) hands them on
        // one after another: the tables' slots of those a few steps ahead are fetched early.
        if (constexpr size_t kAhead = 8; fr.Pos + kAhead < pending.size()) {
          const TsCellKey& ahead = pending[fr.Pos + kAhead];
          color.prefetch(ahead);
          cellDeps_.prefetch(ahead);
        }
        TsCellKey next = pending[fr.Pos++];
        auto [c, added] = color.try_emplace(next, kOpen);
        if (added) {
          open(next);
        } else if (c->second == kOpen) {
          return false;  // a cycle
        }
        continue;
      }
      color[fr.Node] = kDone;
      if (fr.F) post.push_back({fr.Node.Sheet, fr.F});
      pending.resize(fr.Begin);
      stack.pop_back();
    }
  }
  order.assign(post.rbegin(), post.rend());
  return true;
}

void TsRecalcEngine::WindowMoved(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                                 uint32_t col2) {
  // Without an index the next calculation is a full one anyway. A sheet whose stamp was
  // already stale before the move (another structural change) is left to that full one.
  if (!valid_ || sheet < 0 || static_cast<size_t>(sheet) >= stamps_.size()) return;
  SheetStamp& st = stamps_[static_cast<size_t>(sheet)];
  const TsCells* cells = book_.CalcSheetCells(sheet);
  const TsFormulas* formulas = book_.CalcSheetFormulas(sheet);
  // The move is one window move of each store since the index was made.
  if (!cells || !formulas || cells != st.Cells || formulas != st.Formulas ||
      cells->MoveCount() != st.CellMoves + 1 || formulas->MoveCount() != st.FormulaMoves + 1)
    return;
  auto inWindow = [&](const TsCellKey& k) {
    return k.Sheet == sheet && k.Row >= row1 && k.Row <= row2 && k.Col >= col1 && k.Col <= col2;
  };
  std::vector<TsCellKey> old;
  for (const auto& [k, info] : formulas_)
    if (inWindow(k)) old.push_back(k);
  for (const TsCellKey& k : old) {
    Unindex(k);
    CellChanged(k.Sheet, k.Row, k.Col);
  }
  for (TsFormula* f : formulas->Enumerate(row1, col1, row2, col2))
    Index({sheet, f->Row, f->Col}, *f);
  for (TCell* c : cells->Enumerate(row1, col1, row2, col2)) CellChanged(sheet, c->Row, c->Col);
  st.CellMoves = cells->MoveCount();
  st.FormulaMoves = formulas->MoveCount();
}

namespace {

// A formula whose value can change when it moves though its text does not: it asks for its
// own position (ROW(), COLUMN(), CELL), reads a range by implicit intersection with its row or
// column, or uses names (which may be relative to its cell).
bool DependsOnOwnPlace(const TsCompiledFormula& f) {
  for (const TsFormulaNode& n : f.Nodes()) {
    switch (n.Kind) {
      case nkRange:
      case nkRangeOp:
      case nkIntersect:
      case nkUnion:
      case nkName:
      case nkTableRef:
      case nkUnknownFunction:
        return true;
      case nkFunction: {
        if (!n.Func.Def) return true;
        const std::string& name = n.Func.Def->Name();
        if (name == "ROW" || name == "COLUMN" || name == "CELL" || name == "FORMULATEXT")
          return true;
        break;
      }
      default: break;
    }
  }
  return false;
}

}  // namespace

template <class Run>
void TsRecalcEngine::IndexWith(const TsRowColChange* change, const SheetMove* move, std::vector<TsCellKey>* across,
                               Run&& run) {
  change_ = change;
  sheetMove_ = move;
  across_ = across;
  struct Clear {
    TsRecalcEngine& e;
    ~Clear() {
      e.change_ = nullptr;
      e.sheetMove_ = nullptr;
      e.across_ = nullptr;
    }
  } clear{*this};
  try {
    run();
  } catch (...) {
    valid_ = false;
    throw;
  }
}

void TsRecalcEngine::RowsColsChanged(const TsRowColChange& change) {
  book_.CalcDropLookupCaches();
  // Without an index, or with cycles whose outcome depends on the order, the next Recalc is
  // a full one anyway.
  // Cells shifted within a band move some cells of a line and not others, which the index
  // below does not follow: the next Recalc is a full one.
  if (!valid_ || hasCycles_ || change.HasBand() || !(book_.CalcFormatSettings() == settings_)) {
    valid_ = false;
    return;
  }
  // Pending changes go with their cells; those of deleted cells left #REF! behind, which the
  // rewritten formulas below bring in.
  std::vector<TsCellKey> starts;
  starts.reserve(changed_.size());
  for (TsCellKey k : changed_) {
    if (k.Sheet == change.Sheet && !change.MoveIndex(change.Rows ? k.Row : k.Col)) continue;
    starts.push_back(k);
  }
  changed_.clear();
  size_t kept = 0;
  for (TsCellKey k : edits_)
    if (k.Sheet != change.Sheet || change.MoveIndex(change.Rows ? k.Row : k.Col))
      edits_[kept++] = k;
  edits_.resize(kept);
  // Each formula at its new place against the entry of its old place: a different parsed
  // form means its references were rewritten.
  const int32_t sheets = book_.CalcSheetCount();
  for (int32_t s = 0; s < sheets; ++s) {
    TsFormulas* formulas = book_.CalcSheetFormulas(s);
    if (!formulas) continue;
    formulas->ForEach([&](TsFormula* f) {
      TsCellKey k{s, f->Row, f->Col};
      TsCellKey old = k;
      bool moved = false;
      if (s == change.Sheet) {
        uint32_t& line = change.Rows ? old.Row : old.Col;
        if (line >= change.Index) {
          moved = true;
          line = change.Insert ? line - change.Count : line + change.Count;
        }
      }
      // References that only followed their cells read the same values; what else can
      // differ is found here and, for ranges across the point and broken references, by
      // Index below.
      auto it = formulas_.find(old);
      const bool rewritten = it != formulas_.end() && it->second.Parser != f->Parser.get();
      if (it == formulas_.end() || !f->Parser ||
          ((moved || rewritten) && DependsOnOwnPlace(*f->Parser)))
        starts.push_back(k);
    });
  }
  IndexWith(&change, nullptr, &starts, [this] { Rebuild(); });
  changed_ = std::move(starts);
}

bool TsRecalcEngine::SameSheetsAfterMove(int32_t s1, int32_t s2) const {
  // The ends were renumbered with their sheets: back to the numbers before the move.
  int32_t o1 = MovedSheetIndex(s1, sheetMove_->To, sheetMove_->From);
  int32_t o2 = MovedSheetIndex(s2, sheetMove_->To, sheetMove_->From);
  if (o1 > o2) std::swap(o1, o2);
  if (o2 - o1 != s2 - s1) return false;
  for (int32_t i = 0; i <= o2 - o1; ++i)
    if (MovedSheetIndex(o1 + i, sheetMove_->From, sheetMove_->To) != s1 + i) return false;
  return true;
}

void TsRecalcEngine::SheetMoved(int32_t from, int32_t to) {
  book_.CalcDropLookupCaches();
  if (from == to) return;
  const int32_t sheets = book_.CalcSheetCount();
  // Without an index the next Recalc is a full one anyway; with cycles its outcome depends on
  // the order, which the move may change.
  if (!valid_ || hasCycles_ || from < 0 || to < 0 || from >= sheets || to >= sheets ||
      stamps_.size() != static_cast<size_t>(sheets)) {
    valid_ = false;
    return;
  }
  RenumberSheets(std::min(from, to), std::max(from, to),
                 [from, to](int32_t s) { return MovedSheetIndex(s, from, to); });
  // The per-sheet lists go with their sheets.
  if (ranges_.size() < static_cast<size_t>(sheets)) ranges_.resize(static_cast<size_t>(sheets));
  auto rotate = [from, to](auto& v) {
    if (from < to)
      std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
    else
      std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
  };
  rotate(ranges_);
  rotate(stamps_);
  lastSheet_ = -1;
  // What the move can alter. The formulas over several sheets are indexed again with their
  // renumbered ranges; those covering other sheets now join the changes.
  changed_.insert(changed_.end(), sheetNumbers_.begin(), sheetNumbers_.end());
  const std::vector<TsCellKey> spans(sheetSpans_.begin(), sheetSpans_.end());
  const SheetMove move{from, to};
  IndexWith(nullptr, &move, &changed_, [&] {
    for (const TsCellKey& k : spans) {
      Unindex(k);
      if (TsFormula* f = FormulaAt(k)) Index(k, *f);
    }
  });
}

void TsRecalcEngine::RenumberSheets(int32_t lo, int32_t hi,
                                    const std::function<int32_t(int32_t)>& renumber) {
  auto self = [](const TsCellKey& k) -> const TsCellKey& { return k; };
  auto first = [](const auto& kv) -> const TsCellKey& { return kv.first; };
  RekeySheets(formulas_, lo, hi, renumber, first);
  RekeySheets(cellDeps_, lo, hi, renumber, first);
  RekeySheets(volatile_, lo, hi, renumber, self);
  RekeySheets(unknownCalls_, lo, hi, renumber, self);
  RekeySheets(sheetSpans_, lo, hi, renumber, self);
  RekeySheets(sheetNumbers_, lo, hi, renumber, self);
  auto one = [&](int32_t& s) {
    if (s >= lo && s <= hi) s = renumber(s);
  };
  // Entries of formulas that went keep sheet -1, which no formula has: they stay stale.
  for (DepNode& n : depNodes_) one(n.Dep.Formula.Sheet);
  for (Dependent& d : rangeDeps_) one(d.Formula.Sheet);
  for (TsCellKey& k : changed_) one(k.Sheet);
  std::erase_if(changed_, [](const TsCellKey& k) { return k.Sheet < 0; });
  for (TsCellKey& k : edits_) one(k.Sheet);
  std::erase_if(edits_, [](const TsCellKey& k) { return k.Sheet < 0; });
  for (int32_t& s : addedSheets_) one(s);
  std::erase_if(addedSheets_, [](int32_t s) { return s < 0; });
  lastSheet_ = -1;
}

void TsRecalcEngine::SheetRemoved(int32_t index) {
  book_.CalcDropLookupCaches();
  const int32_t sheets = book_.CalcSheetCount();
  if (!valid_ || hasCycles_ || index < 0 || index > sheets ||
      stamps_.size() != static_cast<size_t>(sheets) + 1) {
    valid_ = false;
    return;
  }
  // What read the sheet: its references broke or its ranges over sheets shrank.
  std::vector<TsCellKey> readers;
  for (const auto& [cell, head] : cellDeps_)
    if (cell.Sheet == index)
      for (uint32_t i = head; i != kNoNode; i = depNodes_[i].Next)
        if (Valid(depNodes_[i].Dep)) readers.push_back(depNodes_[i].Dep.Formula);
  if (static_cast<size_t>(index) < ranges_.size()) {
    const SheetRanges& r = ranges_[static_cast<size_t>(index)];
    auto scan = [&](const BlockEntry& e) {
      const RangeGroup& g = groups_[e.Group];
      for (uint32_t i = g.First; i < g.First + g.Count; ++i)
        if (Valid(rangeDeps_[i])) readers.push_back(rangeDeps_[i].Formula);
    };
    for (const auto& [block, list] : r.ByRow)
      for (const BlockEntry& e : list) scan(e);
    for (const auto& [col, blocks] : r.ByOneCol) blocks.ForAll(scan);
    for (const auto& [block, blocks] : r.ByCol) blocks.ForAll(scan);
    r.Big.ForAll(scan);
    ranges_.erase(ranges_.begin() + index);
  }
  stamps_.erase(stamps_.begin() + index);
  std::vector<TsCellKey> gone;
  for (const auto& [k, info] : formulas_)
    if (k.Sheet == index) gone.push_back(k);
  for (const TsCellKey& k : gone) Unindex(k);
  RenumberSheets(index, std::numeric_limits<int32_t>::max(),
                 [index](int32_t s) { return s == index ? -1 : s - 1; });
  // The readers are indexed again with their rewritten references.
  absl::flat_hash_set<TsCellKey> seen;
  for (TsCellKey k : readers) {
    if (k.Sheet == index) continue;
    if (k.Sheet > index) --k.Sheet;
    if (!seen.insert(k).second) continue;
    Unindex(k);
    if (TsFormula* f = FormulaAt(k)) Index(k, *f);
    changed_.push_back(k);
  }
  changed_.insert(changed_.end(), sheetNumbers_.begin(), sheetNumbers_.end());
}

void TsRecalcEngine::SheetAdded(int32_t index) {
  book_.CalcDropLookupCaches();
  if (!valid_ || index != book_.CalcSheetCount() - 1 ||
      stamps_.size() != static_cast<size_t>(index)) {
    valid_ = false;
    return;
  }
  const TsCells* cells = book_.CalcSheetCells(index);
  const TsFormulas* formulas = book_.CalcSheetFormulas(index);
  stamps_.push_back({cells, formulas, cells ? cells->MoveCount() : 0,
                     formulas ? formulas->MoveCount() : 0});
  if (ranges_.size() < stamps_.size()) ranges_.resize(stamps_.size());
  changed_.insert(changed_.end(), sheetNumbers_.begin(), sheetNumbers_.end());
  addedSheets_.push_back(index);
}

void TsRecalcEngine::FullRecalc(bool evaluateUnknown, const TsUnknownCallSet* evaluate) {
  changed_.clear();
  edits_.clear();
  addedSheets_.clear();
  if (book_.CalcIgnoreFormulas()) return;
  valid_ = false;
  {
    FlagGuard guard(calculating_);
    ++fullCount_;
    uint64_t failuresBefore = book_.CalcFailures;
    if (evaluateUnknown) {
      CalcFormulas(book_, true);
      LogUnknownCalls(book_);
    } else {
      CalcFormulas(book_, false, evaluate);
    }
    hasCycles_ = book_.CalcFailures != failuresBefore;
  }
  Rebuild();
}

bool TsRecalcEngine::HasUnknownCalls() const {
  const int32_t n = book_.CalcSheetCount();
  bool found = false;
  for (int32_t s = 0; s < n && !found; ++s)
    if (TsFormulas* formulas = book_.CalcSheetFormulas(s))
      formulas->ForEach([&found](TsFormula* f) {
        found = found || (f->Parser && !f->Parser->Computable());
      });
  return found;
}

bool TsRecalcEngine::ReachedUnknownCalls(const std::vector<TsCellKey>& edits,
                                         TsUnknownCallSet& out) {
  out.clear();
  if (edits.empty() || unknownCalls_.empty()) return false;
  std::vector<TsSheetFormula> reached;
  // A walk into a cycle gives none: the full calculation that follows keeps the values.
  Collect(edits, reached);
  for (const TsSheetFormula& f : reached)
    if (f.Formula->Parser && !f.Formula->Parser->Computable()) out.insert(f.Formula);
  return !out.empty();
}

void TsRecalcEngine::Recalc() {
  if (book_.CalcIgnoreFormulas()) {
    DropChanges();
    return;
  }
  std::vector<TsCellKey> edits;
  edits.swap(edits_);
  TsUnknownCallSet unknown;
  // Sheets added or removed change what SHEETS() and 3D ranges give, with no cell changed.
  if (!valid_ || !StructureUnchanged()) {
    // The edits still reach the calls they reach: the index of the book as it stands says.
    if (!edits.empty() && HasUnknownCalls()) {
      Rebuild();
      ReachedUnknownCalls(edits, unknown);
    }
    FullRecalc(false, &unknown);
    return;
  }
  for (int32_t s : addedSheets_)
    if (TsFormulas* formulas = book_.CalcSheetFormulas(s))
      formulas->ForEach([&](TsFormula* f) { changed_.push_back({s, f->Row, f->Col}); });
  addedSheets_.clear();
  if (changed_.empty()) return;
  std::vector<TsCellKey> starts;
  starts.swap(changed_);
  bool formulaEdited = false;
  for (const TsCellKey& k : starts) {
    if (formulas_.contains(k) || FormulaAt(k)) formulaEdited = true;
    Sync(k);
  }
  // With a cycle in the book, which member of it gets the error depends on where the
  // calculation enters it, and an edited formula can move that entry. Cycles through the
  // references of volatile formulas (INDIRECT) are not in the index: any change may reach them.
  const bool reached = ReachedUnknownCalls(edits, unknown);
  if (hasCycles_ && (formulaEdited || !volatile_.empty())) {
    FullRecalc(false, &unknown);
    return;
  }
  starts.insert(starts.end(), volatile_.begin(), volatile_.end());
  std::vector<TsSheetFormula> order;
  if (!Collect(starts, order)) {
    FullRecalc(false, &unknown);
    return;
  }
  for (const TsSheetFormula& f : order) f.Formula->CalcState = 0;
  // The spills before the calculation: where one grows or shrinks, the formulas reading the
  // cells it came to cover or left read them again, in another round.
  struct Spill {
    TsSheetFormula F;
    TsCellRange Range;
    bool Spilled;
  };
  std::vector<Spill> spills;
  for (const TsSheetFormula& f : order) {
    if (!f.Formula->Dynamic) continue;
    const TsFormulas* formulas = book_.CalcSheetFormulas(f.Sheet);
    const TsCellRange* g = formulas ? formulas->Spilled.Find(f.Formula->Row, f.Formula->Col) : nullptr;
    spills.push_back({f, g ? *g : TsCellRange{}, g != nullptr});
  }
  try {
    FlagGuard guard(calculating_);
    uint64_t failuresBefore = book_.CalcFailures;
    CalcPendingFormulas(book_, order, reached ? &unknown : nullptr);
    if (book_.CalcFailures != failuresBefore) hasCycles_ = true;
  } catch (...) {
    valid_ = false;
    throw;
  }
  if (staleEntries_ > liveEntries_ + 4096) Rebuild();
  if (!spills.empty()) SpillsMoved(spills.size(), [&](size_t i, TsCellKey& anchor, TsCellRange& range, bool& spilled) {
    anchor = {spills[i].F.Sheet, spills[i].F.Formula->Row, spills[i].F.Formula->Col};
    range = spills[i].Range;
    spilled = spills[i].Spilled;
  });
}

void TsRecalcEngine::SpillsMoved(size_t count,
                                 const std::function<void(size_t, TsCellKey&, TsCellRange&, bool&)>& before) {
  std::vector<TsCellKey> moved;
  bool tooMany = false;
  auto inside = [](const TsCellRange& g, bool on, uint32_t r, uint32_t c) {
    return on && r >= g.Row1 && r <= g.Row2 && c >= g.Col1 && c <= g.Col2;
  };
  for (size_t i = 0; i < count && !tooMany; ++i) {
    TsCellKey k;
    TsCellRange old;
    bool had = false;
    before(i, k, old, had);
    const TsFormulas* formulas = book_.CalcSheetFormulas(k.Sheet);
    const TsCellRange* g = formulas ? formulas->Spilled.Find(k.Row, k.Col) : nullptr;
    const TsCellRange now = g ? *g : TsCellRange{};
    if (had == (g != nullptr) && (!had || old == now)) continue;
    // The cells in one of the two ranges only.
    for (const auto& [a, aOn, b, bOn] : {std::tuple{old, had, now, g != nullptr},
                                         std::tuple{now, g != nullptr, old, had}}) {
      if (!aOn) continue;
      for (uint32_t r = a.Row1; r <= a.Row2 && !tooMany; ++r)
        for (uint32_t c = a.Col1; c <= a.Col2; ++c)
          if (!inside(b, bOn, r, c)) {
            moved.push_back({k.Sheet, r, c});
            if (moved.size() >= kMaxRecordedChanges) {
              tooMany = true;
              break;
            }
          }
    }
  }
  if (moved.empty()) return;
  // Each round follows the spills that moved in the last; spills that keep moving each other
  // end in a full calculation.
  if (tooMany || spillRounds_ >= kMaxSpillRounds) {
    FullRecalc();
    return;
  }
  ++spillRounds_;
  struct Round {
    uint32_t& n;
    ~Round() { --n; }
  } round{spillRounds_};
  changed_.insert(changed_.end(), moved.begin(), moved.end());
  Recalc();
}

}  // namespace orla
