#include "orla/formula/calc.h"

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <optional>

#include "orla/formula/args.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/formula/range_sums.h"
#include "orla/formula/what_if.h"
#include "orla/formula/read_review.h"
#include "orla/model/addresses.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

const char kNoFormula[] = "CalcFormula: no formula specified.";

std::string CircularMessage(uint32_t row, uint32_t col) {
  return "Circular reference found when calculating worksheet formula in cell " +
         GetCellString(row, col, {rfRow, rfCol});
}

// One formula under way: its dependencies are looked for from node Node on; within a range
// node the walk resumes at sheet RangeSheet, position (ResumeRow, ResumeCol).
struct Frame {
  TsFormula* F = nullptr;
  int32_t Sheet = 0;
  uint32_t Node = 0;
  int32_t RangeSheet = -1;  // -1: not inside a range node
  uint32_t ResumeRow = 0, ResumeCol = 0;
  // The references of the names the formula uses, walked after its own nodes: an index into
  // the calculator's lists (kNoNameRefs: none), kept out of the frame so that deep chains of
  // plain formulas stay small.
  uint32_t NameRefs = kNoNameRefs;
  static constexpr uint32_t kNoNameRefs = 0xFFFFFFFF;
  // The range walk under way passed over the formula's own cell: the block is not settled.
  bool PassedOwnCell = false;
};

struct Dependency {
  TsFormula* F = nullptr;
  int32_t Sheet = 0;
};

class Calculator {
 public:
  explicit Calculator(TsCalcBook& book, bool evaluateAll = false,
                      const TsUnknownCallSet* evaluate = nullptr)
      : book_(book), settings_(ExprFormatSettingsFor(book.CalcFormatSettings())),
        evaluateAll_(evaluateAll), evaluate_(evaluate), sums_(book) {}

  void Run(int32_t sheet, TsFormula* top) {
    if (top->Text.empty() && !top->Parser && !top->IsKept()) throw ECalcEngine(kNoFormula);
    try {
      Push(sheet, top);
      while (!stack_.empty()) Step();
    } catch (...) {
      // Whatever was under way is not calculated: a later calculation starts it afresh.
      for (Frame& fr : stack_) fr.F->CalcState = 0;
      stack_.clear();
      nameRefs_.clear();
      throw;
    }
  }

 private:
  void Push(int32_t sheet, TsFormula* f) {
    f->CalcState = 1;
    Frame fr;
    fr.F = f;
    fr.Sheet = sheet;
    stack_.push_back(std::move(fr));
    if (!f->Parser && !f->IsKept()) {
      TsFormulaEnv env;
      env.Context = &book_;
      env.SheetIndex = sheet;
      f->Parser = ParseFormula(f->Text, env);
    }
  }

  void Step() {
    Frame& fr = stack_.back();
    if (!fr.F->Parser || !fr.F->Parser->Computable()) [[unlikely]] {
      if (Keeps(fr)) {
        KeepValue(fr);
        return;
      }
    }
    Dependency dep;
    if (NextDependency(fr, dep)) {
      if (dep.F->CalcState == 1) {
        if (dep.F == fr.F && PassOwnCell(fr)) return;
        Fail(CircularMessage(dep.F->Row, dep.F->Col));
      } else if (dep.F->Text.empty() && !dep.F->Parser && !dep.F->IsKept()) {
        Fail(kNoFormula);
      } else {
        Push(dep.Sheet, dep.F);
      }
      return;
    }
    ++book_.CalcEvaluations;
    TsEvalCall call;
    call.Book = &book_;
    call.Sheet = fr.Sheet;
    call.Row = fr.F->Row;
    call.Col = fr.F->Col;
    call.Settings = &settings_;
    call.ArrayContext = fr.F->IsArray() || fr.F->Dynamic;
    dynamicRefs_.clear();
    call.DynamicRefs = &dynamicRefs_;
    call.RangeSums = &sums_;
    EvaluateFormula(*fr.F->Parser, call, result_, scratch_);
    if (!dynamicRefs_.empty() && AwaitDynamicRefs(fr)) [[unlikely]]
      return;
    Finish(result_);
  }

  // The references the evaluation made (OFFSET, INDIRECT) that hold formulas not calculated
  // yet join the frame's references: those formulas are calculated first (or make a circle),
  // and the formula is evaluated again. Each round calculates one formula at least, so it
  // ends; blocks found settled are not looked at again, as calculated formulas stay so.
  [[gnu::noinline]] bool AwaitDynamicRefs(Frame& fr) {
    const int32_t sheetCount = book_.CalcSheetCount();
    bool pending = false;
    for (const TsCellRange3d& g : dynamicRefs_) {
      // One cell (the answer of a lookup): settled by the cell alone when it holds no formula.
      if (g.Row1 == g.Row2 && g.Col1 == g.Col2 && g.Sheet1 == g.Sheet2) {
        const TCell* cell = book_.FindCell(g.Sheet1, g.Row1, g.Col1);
        if (!cell || !(cell->Flags.Contains(cfHasFormula) || cell->Flags.Contains(cfArray) ||
                       cell->Flags.Contains(cfSpill)))
          continue;
      }
      if (Settled(g)) continue;
      TsFormulaNode n;
      n.Kind = nkRange;
      n.Is3D = true;
      n.Range = {g.Row1, g.Col1, g.Row2, g.Col2, g.Sheet1, g.Sheet2};
      if (!HasPending(fr, n, sheetCount)) {
        Settle(g);
        continue;
      }
      if (fr.NameRefs == Frame::kNoNameRefs) {
        fr.NameRefs = static_cast<uint32_t>(nameRefs_.size());
        nameRefs_.emplace_back();
      }
      nameRefs_[fr.NameRefs].push_back(n);
      pending = true;
    }
    return pending;
  }

  bool HasPending(const Frame& fr, const TsFormulaNode& n, int32_t sheetCount) {
    Dependency dep;
    if (ArrayOverRange(fr, n, sheetCount, dep)) return true;
    const TsFormulaRangeRef& g = n.Range;
    for (int32_t s = std::max(g.Sheet1, 0); s <= g.Sheet2 && s < sheetCount; ++s)
      if (TsFormulas* formulas = book_.CalcSheetFormulas(s))
        if (PendingIn(s, *formulas, g.Row1, g.Col1, g.Row2, g.Col2, g.Row1, g.Col1)) return true;
    return false;
  }

  // Whether a formula the engine cannot calculate keeps its cell's value: kept as read,
  // always; standing for what is not computed here, while the cell has a value (typed in, or
  // saved without one, it is evaluated: GETPIVOTDATA gives #REF!, WEBSERVICE #VALUE!); a call
  // of an unknown function unless it is to be evaluated now.
  [[gnu::noinline]] bool Keeps(const Frame& fr) const {
    const TsFormula& f = *fr.F;
    if (!f.Parser) return true;
    if (KeepsFileValue(*f.Parser)) {
      if (IsDataTableCell(book_, fr.Sheet, f.Row, f.Col, *f.Parser)) return false;
      const TCell* cell = book_.FindCell(fr.Sheet, f.Row, f.Col);
      return cell && cell->ContentType != ctFormula && cell->ContentType != ctEmpty;
    }
    return !evaluateAll_ && !(evaluate_ && evaluate_->contains(&f));
  }

  // The engine cannot calculate the formula on top: the cell keeps the value it has (read
  // from the file), and the formulas that refer to it calculate from that value. One that has
  // none yet (typed in) shows #NAME?. Out of line: the step of plain formulas stays small.
  [[gnu::noinline]] void KeepValue(const Frame& fr) {
    const TCell* cell = book_.FindCell(fr.Sheet, fr.F->Row, fr.F->Col);
    if (!cell || cell->ContentType == ctFormula) {
      Finish(ErrorResult(errWrongName));
      return;
    }
    fr.F->CalcState = 2;
    PopFrame();
  }

  // The formula reached its own cell. Functions that take only the address of a reference
  // (ROW(A1) in A1, OFFSET(A1,1,0)) make no circle: the walk passes over the cell. Only met
  // on the way to a circle, so the search for the reference's caller costs nothing otherwise.
  [[gnu::noinline]] bool PassOwnCell(Frame& fr) {
    const std::vector<TsFormulaNode>& nodes = fr.F->Parser->Nodes();
    const bool inRange = fr.RangeSheet >= 0;
    // A cell reference was stepped past already; a range walk rests on the cell.
    const uint32_t at = inRange ? fr.Node : fr.Node - 1;
    if (at >= nodes.size() || !TakesAddressOnly(nodes, at)) return false;
    if (inRange) {
      ++fr.ResumeCol;
      fr.PassedOwnCell = true;
    }
    return true;
  }

  // Whether node i is an argument its caller reads only the address of (decided when the
  // formula was made). Lookups and INDEX name the parts of the table they read as they read
  // them: a formula in the table that the lookup does not reach is no precedent, and no circle
  // runs through it.
  [[gnu::always_inline]] static bool TakesAddressOnly(const std::vector<TsFormulaNode>& nodes,
                                                      uint32_t i) {
    return nodes[i].Flags & kAddressArgument;
  }

  // The references of name node n join the frame's name references.
  [[gnu::noinline]] void AddNameReferences(Frame& fr, const TsFormulaNode& n) {
    if (fr.NameRefs == Frame::kNoNameRefs) {
      fr.NameRefs = static_cast<uint32_t>(nameRefs_.size());
      nameRefs_.emplace_back();
    }
    AppendNameReferences(book_, fr.F->Parser->Text(n), n.Is3D ? n.Name.Sheet : fr.Sheet, fr.F->Row, fr.F->Col,
                         nameRefs_[fr.NameRefs]);
  }

  // Whether name node n stands for a reference and nothing else (a function that takes only
  // the address of it reads its cells itself); a name that calculates is walked whole.
  bool NamesPlainReference(const Frame& fr, const TsFormulaNode& n) const {
    const TsCompiledFormula* f =
        book_.CalcNameFormula(fr.F->Parser->Text(n), n.Is3D ? n.Name.Sheet : fr.Sheet);
    if (!f || f->Nodes().size() != 1) return false;
    const TsFormulaNode& ref = f->Nodes()[0];
    return ref.Error == errOK && (ref.Kind == nkCell || ref.Kind == nkRange);
  }

  // Frames end last in, first out: a frame's name references are the last list.
  void PopFrame() {
    if (stack_.back().NameRefs != Frame::kNoNameRefs) nameRefs_.pop_back();
    stack_.pop_back();
  }

  // The formula on top cannot be calculated: #REF! and a line in the log.
  void Fail(std::string message) {
    ++book_.CalcEvaluations;
    ++book_.CalcFailures;
    book_.CalcErrorMsg(std::move(message));
    Finish(ErrorResult(errIllegalRef));
  }

  void Finish(const TsExpressionResult& r) {
    const Frame fr = stack_.back();
    PopFrame();
    TsCellRange before{fr.F->Row, fr.F->Col, fr.F->Row, fr.F->Col};
    if (fr.F->Dynamic) SpillExtent(fr.Sheet, *fr.F, before);
    WriteFormulaResult(book_, fr.Sheet, *fr.F, r);
    fr.F->CalcState = 2;
    if (fr.F->Dynamic) [[unlikely]] {
      TsCellRange after = before;
      SpillExtent(fr.Sheet, *fr.F, after);
      sums_.CellsWritten(fr.Sheet, before.Row1, before.Col1, std::max(before.Row2, after.Row2),
                         std::max(before.Col2, after.Col2));
      return;
    }
    const uint32_t rows = std::max<uint32_t>(fr.F->ArrayRows, 1), cols = std::max<uint32_t>(fr.F->ArrayCols, 1);
    sums_.CellsWritten(fr.Sheet, fr.F->Row, fr.F->Col, fr.F->Row + rows - 1, fr.F->Col + cols - 1);
  }

  // The spill range of the anchor, if it spills.
  void SpillExtent(int32_t sheet, const TsFormula& f, TsCellRange& out) const {
    if (const TsFormulas* formulas = book_.CalcSheetFormulas(sheet))
      if (const TsCellRange* g = formulas->Spilled.Find(f.Row, f.Col)) out = *g;
  }

  static TsFormula* SpillAnchor(const TsFormulas& formulas, uint32_t row, uint32_t col) {
    const TsCellRange* g = formulas.Spilled.FindRangeWithCell(row, col);
    return g ? formulas.FindFormula(g->Row1, g->Col1) : nullptr;
  }

  // The next formula the frame's formula refers to that is not calculated yet.
  bool NextDependency(Frame& fr, Dependency& dep) {
    const std::vector<TsFormulaNode>& nodes = fr.F->Parser->Nodes();
    int32_t sheetCount = book_.CalcSheetCount();
    auto nameRefCount = [&fr, this]() -> size_t {
      return fr.NameRefs == Frame::kNoNameRefs ? 0 : nameRefs_[fr.NameRefs].size();
    };
    TsFormulaNode area;
    while (fr.Node < nodes.size() + nameRefCount()) {
      const TsFormulaNode* np = fr.Node < nodes.size()
                                    ? &nodes[fr.Node]
                                    : &nameRefs_[fr.NameRefs][fr.Node - nodes.size()];
      // A structured reference is the cell or range it stands for here (found again each
      // time the frame comes back to it: the cached table makes that cheap).
      if (np->Kind == nkTableRef) [[unlikely]] {
        if (ResolveTableRef(book_.FormulaTables(), *fr.F->Parser, *np, fr.Sheet, fr.F->Row,
                            fr.F->Col, area) != errOK) {
          ++fr.Node;
          continue;
        }
        np = &area;
      }
      const TsFormulaNode& n = *np;
      if (n.Kind == nkName && n.Error == errOK && fr.Node < nodes.size()) [[unlikely]] {
        if (!TakesAddressOnly(nodes, fr.Node) || !NamesPlainReference(fr, n))
          AddNameReferences(fr, n);
        ++fr.Node;
        continue;
      }
      if (n.Error != errOK || (n.Kind != nkCell && n.Kind != nkRange)) {
        ++fr.Node;
        continue;
      }
      if (n.Kind == nkCell) {
        ++fr.Node;
        int32_t s = n.Is3D ? n.Cell.Sheet : fr.Sheet;
        if (s < 0 || s >= sheetCount) continue;
        // The cell first: most references name plain values, and the lookup brings the cell
        // into the cache for the evaluation that follows.
        const TCell* cell = book_.FindCell(s, n.Cell.Row, n.Cell.Col);
        if (!cell || !(cell->Flags.Contains(cfHasFormula) || cell->Flags.Contains(cfArray) ||
                       cell->Flags.Contains(cfSpill)))
          continue;
        TsFormulas* formulas = book_.CalcSheetFormulas(s);
        TsFormula* g = formulas ? formulas->FindFormula(n.Cell.Row, n.Cell.Col) : nullptr;
        // A cell of an array holds what the array's formula gives it.
        if (!g && formulas && cell->Flags.Contains(cfArray))
          g = formulas->FindArray(n.Cell.Row, n.Cell.Col);
        // A spilled cell, what its anchor gives it.
        if (!g && formulas && cell->Flags.Contains(cfSpill)) g = SpillAnchor(*formulas, n.Cell.Row, n.Cell.Col);
        if (!g || g->CalcState == 2) continue;
        // Only the address of the cell is wanted (OFFSET(J10,-3,0)): what the function reads
        // through it comes as a dynamic reference, so the cell is no precedent of its own.
        if (fr.Node <= nodes.size() && TakesAddressOnly(nodes, fr.Node - 1)) [[unlikely]]
          continue;
        dep = {g, s};
        return true;
      }
      if (fr.RangeSheet < 0 && fr.Node < nodes.size() && TakesAddressOnly(nodes, fr.Node)) [[unlikely]] {
        ++fr.Node;
        continue;
      }
      TsCellRange3d block;
      const bool tall = TallBlock(n, fr.Sheet, block);
      if (tall && fr.RangeSheet < 0 && Settled(block)) {
        ++fr.Node;
        continue;
      }
      if (NextInRange(fr, n, sheetCount, dep)) return true;
      if (ArrayOverRange(fr, n, sheetCount, dep)) return true;
      if (tall && !fr.PassedOwnCell) Settle(block);
      fr.PassedOwnCell = false;
      ++fr.Node;
    }
    return false;
  }

  // A range node's block when it is tall enough that walking its formulas again costs more
  // than remembering that it holds none pending: formulas calculated stay calculated for the
  // rest of this calculation, so such a block is walked once however many formulas read it.
  static bool TallBlock(const TsFormulaNode& n, int32_t sheet, TsCellRange3d& g) {
    const uint32_t r1 = std::min(n.Range.Row1, n.Range.Row2);
    const uint32_t r2 = std::min(std::max(n.Range.Row1, n.Range.Row2), ROWCOL_OPEN_END);
    if (r2 < r1 || r2 - r1 < kTallBlockRows) return false;
    g = {r1, std::min(n.Range.Col1, n.Range.Col2), r2,
         std::min(std::max(n.Range.Col1, n.Range.Col2), ROWCOL_OPEN_END),
         n.Is3D ? n.Range.Sheet1 : sheet, n.Is3D ? n.Range.Sheet2 : sheet};
    return true;
  }

  void Settle(const TsCellRange3d& g) {
    if (settled_.size() >= kMaxSettled) settled_.clear();
    settled_.insert(g);
    lastSettled_ = g;
  }

  // Formulas after formulas read one table: the last block settled answers without a hash.
  bool Settled(const TsCellRange3d& g) const {
    return (lastSettled_ && *lastSettled_ == g) || settled_.contains(g);
  }

  // Formulas inside a range, in store order, sheet by sheet; only the stored formulas of the
  // block are visited.
  bool NextInRange(Frame& fr, const TsFormulaNode& n, int32_t sheetCount, Dependency& dep) {
    int32_t s1 = n.Is3D ? n.Range.Sheet1 : fr.Sheet;
    int32_t s2 = n.Is3D ? n.Range.Sheet2 : fr.Sheet;
    if (s1 > s2) std::swap(s1, s2);
    uint32_t r1 = std::min(n.Range.Row1, n.Range.Row2), r2 = std::max(n.Range.Row1, n.Range.Row2);
    uint32_t c1 = std::min(n.Range.Col1, n.Range.Col2), c2 = std::max(n.Range.Col1, n.Range.Col2);
    r2 = std::min(r2, ROWCOL_OPEN_END);
    c2 = std::min(c2, ROWCOL_OPEN_END);
    if (s1 < 0 || s2 >= sheetCount || r1 > r2 || c1 > c2) {
      fr.RangeSheet = -1;
      return false;
    }
    if (fr.RangeSheet < 0) {
      fr.RangeSheet = s1;
      fr.ResumeRow = r1;
      fr.ResumeCol = c1;
    }
    for (; fr.RangeSheet <= s2; ++fr.RangeSheet) {
      if (TsFormulas* formulas = book_.CalcSheetFormulas(fr.RangeSheet)) {
        TsFormula* g = PendingIn(fr.RangeSheet, *formulas, r1, c1, r2, c2, fr.ResumeRow, fr.ResumeCol);
        if (g) {
          fr.ResumeRow = g->Row;
          fr.ResumeCol = g->Col;
          dep = {g, fr.RangeSheet};
          return true;
        }
      }
      fr.ResumeRow = r1;
      fr.ResumeCol = c1;
    }
    fr.RangeSheet = -1;
    return false;
  }

  // An array formula anchored outside the range (above or left of it) whose cells reach into
  // it, not calculated yet.
  bool ArrayOverRange(const Frame& fr, const TsFormulaNode& n, int32_t sheetCount,
                      Dependency& dep) {
    int32_t s1 = n.Is3D ? n.Range.Sheet1 : fr.Sheet;
    int32_t s2 = n.Is3D ? n.Range.Sheet2 : fr.Sheet;
    if (s1 > s2) std::swap(s1, s2);
    if (s1 < 0 || s2 >= sheetCount) return false;
    uint32_t r1 = std::min(n.Range.Row1, n.Range.Row2), r2 = std::max(n.Range.Row1, n.Range.Row2);
    uint32_t c1 = std::min(n.Range.Col1, n.Range.Col2), c2 = std::max(n.Range.Col1, n.Range.Col2);
    r2 = std::min(r2, ROWCOL_OPEN_END);
    c2 = std::min(c2, ROWCOL_OPEN_END);
    for (int32_t s = s1; s <= s2; ++s) {
      TsFormulas* formulas = book_.CalcSheetFormulas(s);
      // A spill reaching into the range from an anchor outside it.
      if (formulas && !formulas->Spilled.IsEmpty()) {
        for (const TsCellRange* g : formulas->Spilled.FindOverlapping(r1, c1, r2, c2)) {
          if (g->Row1 >= r1 && g->Row1 <= r2 && g->Col1 >= c1 && g->Col1 <= c2) continue;
          TsFormula* f = formulas->FindFormula(g->Row1, g->Col1);
          if (!f || f->CalcState == 2) continue;
          dep = {f, s};
          return true;
        }
      }
      if (!formulas || !formulas->HasArrays()) continue;
      uint32_t top = r1 - std::min(r1, formulas->ArrayMaxRows - 1);
      uint32_t left = c1 - std::min(c1, formulas->ArrayMaxCols - 1);
      auto reaches = [&](const TsFormula* g) {
        if (!g->IsArray() || g->CalcState == 2 || (g->Row >= r1 && g->Col >= c1)) return false;
        return g->Row + g->ArrayRows - 1 >= r1 && g->Col + g->ArrayCols - 1 >= c1;
      };
      // A sheet of few array formulas looks at each rather than at every formula of the block.
      const ColumnIndex* ci = static_cast<size_t>(s) < columns_.size() ? &columns_[static_cast<size_t>(s)] : nullptr;
      if (ci && ci->Built && ci->Version == formulas->Version() &&
          ci->Arrays.size() <= static_cast<size_t>(kIndexedColumns)) {
        for (TsFormula* g : ci->Arrays) {
          if (g->Row < top || g->Row > r2 || g->Col < left || g->Col > c2 || !reaches(g)) continue;
          dep = {g, s};
          return true;
        }
        continue;
      }
      for (TsFormula* g : formulas->Enumerate(top, left, r2, c2)) {
        if (!reaches(g)) continue;
        dep = {g, s};
        return true;
      }
    }
    return false;
  }

  // The first formula not calculated yet of the window r1..r2 x c1..c2 in row-major order from
  // (row, col) on. A tall range of a few columns is answered by the sheet's column index once
  // the walks of the store have cost as much as making it.
  TsFormula* PendingIn(int32_t sheet, const TsFormulas& formulas, uint32_t r1, uint32_t c1,
                       uint32_t r2, uint32_t c2, uint32_t row, uint32_t col) {
    if (r2 >= r1 && r2 - r1 >= kTallBlockRows && !formulas.IsEmpty()) {
      if (static_cast<size_t>(sheet) >= columns_.size()) columns_.resize(static_cast<size_t>(sheet) + 1);
      ColumnIndex& ci = columns_[static_cast<size_t>(sheet)];
      if (ci.Built && ci.Version != formulas.Version()) ci = ColumnIndex{};
      if (!ci.Built) {
        ci.Walked += uint64_t{r2} - r1 + 1;
        if (ci.Walked >= formulas.Count()) ci.Build(formulas);
      }
      TsFormula* g = nullptr;
      if (ci.Built && ci.Pending(r1, c1, r2, c2, row, col, g)) return g;
    }
    // The rest of the row where the walk stopped, then the rows below it.
    TsFormula* g = FirstPending(formulas, row, col, row, c2);
    if (!g && row < r2) g = FirstPending(formulas, row + 1, c1, r2, c2);
    return g;
  }

  // The formulas of a sheet by column, each column in row order, and over them the way from
  // each one to the next not calculated yet (calculated formulas stay so for the rest of the
  // calculation, so the ways only grow, and each is shortened as it is followed).
  struct ColumnIndex {
    bool Built = false;
    uint64_t Version = 0;
    uint64_t Walked = 0;  // rows of tall ranges walked in the store before the index was made
    std::vector<uint32_t> Cols, Start, Rows, Next;
    std::vector<TsFormula*> Items;
    std::vector<TsFormula*> Arrays;  // the array formulas, in store order

    void Build(const TsFormulas& formulas) {
      absl::flat_hash_map<uint32_t, uint32_t> count;
      formulas.ForEach([&](const TsFormula* f) { ++count[f->Col]; });
      for (const auto& [c, n] : count) Cols.push_back(c);
      std::sort(Cols.begin(), Cols.end());
      Start.assign(Cols.size() + 1, 0);
      absl::flat_hash_map<uint32_t, uint32_t> at;
      for (size_t i = 0; i < Cols.size(); ++i) {
        at[Cols[i]] = Start[i];
        Start[i + 1] = Start[i] + count[Cols[i]];
      }
      const size_t n = Start.back();
      Rows.resize(n);
      Items.resize(n);
      Next.resize(n + 1);
      for (uint32_t i = 0; i <= n; ++i) Next[i] = i;
      // The store walks rows in order: each column's slice fills in row order.
      formulas.ForEach([&](TsFormula* f) {
        const uint32_t i = at[f->Col]++;
        Rows[i] = f->Row;
        Items[i] = f;
        if (f->IsArray()) Arrays.push_back(f);
      });
      Version = formulas.Version();
      Built = true;
    }
    // The first formula from slot i on not calculated yet (Items.size() when none).
    uint32_t FirstOpen(uint32_t i) {
      const uint32_t n = static_cast<uint32_t>(Items.size());
      uint32_t j = i;
      while (j < n) {
        if (Next[j] != j) {
          j = Next[j];
        } else if (Items[j]->CalcState == 2) {
          Next[j] = j + 1;
          ++j;
        } else {
          break;
        }
      }
      while (i < j && i < n) {
        const uint32_t k = Next[i];
        Next[i] = j;
        i = k;
      }
      return j;
    }
    // False when the window has too many columns of formulas to look at each.
    bool Pending(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, uint32_t row, uint32_t col,
                 TsFormula*& out) {
      const auto lo = std::lower_bound(Cols.begin(), Cols.end(), c1);
      const auto hi = std::upper_bound(lo, Cols.end(), c2);
      if (hi - lo > kIndexedColumns) return false;
      out = nullptr;
      uint32_t best = 0;
      for (auto it = lo; it != hi; ++it) {
        // Columns left of the resume point go on at the next row.
        uint32_t from = row;
        if (*it < col) {
          if (row == UINT32_MAX) continue;
          from = row + 1;
        }
        from = std::max(from, r1);
        if (from > r2 || (out && from > best)) continue;
        const size_t c = static_cast<size_t>(it - Cols.begin());
        const uint32_t end = Start[c + 1];
        uint32_t i = static_cast<uint32_t>(
            std::lower_bound(Rows.begin() + Start[c], Rows.begin() + end, from) - Rows.begin());
        i = FirstOpen(i);
        if (i >= end || Rows[i] > r2) continue;
        // Columns come in order: on a tie the left one stays.
        if (!out || Rows[i] < best) {
          out = Items[i];
          best = Rows[i];
        }
      }
      return true;
    }
  };
  static constexpr ptrdiff_t kIndexedColumns = 64;

  static TsFormula* FirstPending(const TsFormulas& formulas, uint32_t r1, uint32_t c1,
                                 uint32_t r2, uint32_t c2) {
    if (c1 > c2 || formulas.IsEmpty()) return nullptr;
    for (TsFormula* g : formulas.Enumerate(r1, c1, r2, c2))
      if (g->CalcState != 2) return g;
    return nullptr;
  }

  TsCalcBook& book_;
  TFormatSettings settings_;
  bool evaluateAll_ = false;
  const TsUnknownCallSet* evaluate_ = nullptr;
  std::vector<Frame> stack_;
  std::vector<std::vector<TsFormulaNode>> nameRefs_;  // of the frames that have some, in order
  struct BlockHash {
    size_t operator()(const TsCellRange3d& g) const {
      return absl::HashOf(g.Row1, g.Col1, g.Row2, g.Col2, g.Sheet1, g.Sheet2);
    }
  };
  static constexpr size_t kMaxSettled = size_t{1} << 16;
  static constexpr uint32_t kTallBlockRows = 256;
  std::vector<TsCellRange3d> dynamicRefs_;
  absl::flat_hash_set<TsCellRange3d, BlockHash> settled_;  // blocks without pending formulas
  std::optional<TsCellRange3d> lastSettled_;
  TsEvalScratch scratch_;
  TsExpressionResult result_;
  TsRangeSums sums_;
  std::vector<ColumnIndex> columns_;  // by sheet, made as tall ranges need them
};

struct FormulaLockGuard {
  explicit FormulaLockGuard(TsCalcBook& b) : book(b) { book.CalcLockFormulas(true); }
  ~FormulaLockGuard() { book.CalcLockFormulas(false); }
  TsCalcBook& book;
};

void SetText(TCell& c, std::string_view s) {
  c.ContentType = ctText;
  c.SetRichTextParams({});
  c.SetTextValue(s);
}

void ClearText(TCell& c) { c.ClearText(); }

// A range as a cell's result shows the one cell it shares with the formula's row (a one-column
// range) or column (a one-row range), as the other programs do; any other range is #VALUE!.
TsExpressionResult IntersectWithFormulaCell(const TsExpressionResult& r, const TsFormula& formula) {
  const TsCellRange3d& rng = r.ResCellRange;
  TsExpressionResult cell;
  cell.ResultType = rtCell;
  cell.Book = r.Book;
  cell.Worksheet = r.Worksheet;
  cell.ResSheetIndex = rng.Sheet1;
  if (rng.Sheet1 == rng.Sheet2 && rng.Col1 == rng.Col2 && formula.Row >= rng.Row1 &&
      formula.Row <= rng.Row2) {
    cell.ResRow = rng.Row1 == rng.Row2 ? rng.Row1 : formula.Row;
    cell.ResCol = rng.Col1;
    return cell;
  }
  if (rng.Sheet1 == rng.Sheet2 && rng.Row1 == rng.Row2 &&
      (rng.Col1 == rng.Col2 || (formula.Col >= rng.Col1 && formula.Col <= rng.Col2))) {
    cell.ResRow = rng.Row1;
    cell.ResCol = rng.Col1 == rng.Col2 ? rng.Col1 : formula.Col;
    return cell;
  }
  TsExpressionResult err;
  err.ResultType = rtError;
  err.ResError = errWrongType;
  return err;
}

}  // namespace

namespace {

// A one-cell result written into the formula's cell; that cell (nullptr: none).
TCell* WriteCellResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                       const TsExpressionResult& r) {
  if (r.ResultType == rtCellRange)
    return WriteCellResult(book, sheet, formula, IntersectWithFormulaCell(r, formula));
  TCell* c = book.CalcGetCell(sheet, formula.Row, formula.Col);
  if (!c) return nullptr;
  FormulaLockGuard lock(book);
  switch (r.ResultType) {
    case rtEmpty:
      c->ContentType = ctEmpty;
      ClearText(*c);
      break;
    case rtBoolean:
      ClearText(*c);
      c->ContentType = ctBoolean;
      c->BoolValue = r.ResBoolean;
      break;
    case rtInteger:
      ClearText(*c);
      c->ContentType = ctNumber;
      c->NumberValue = static_cast<double>(r.ResInteger);
      break;
    case rtFloat:
      ClearText(*c);
      c->ContentType = ctNumber;
      c->NumberValue = r.ResFloat;
      break;
    case rtDateTime:
      ClearText(*c);
      c->ContentType = ctDateTime;
      c->DateTimeValue = DateCellValueOfSerial(DateBaseOf(book, sheet), *c, r.ResDateTime);
      break;
    case rtString: SetText(*c, r.ResString); break;
    case rtError:
      ClearText(*c);
      c->ContentType = ctError;
      c->ErrorValue = r.ResError;
      break;
    case rtCell: {
      const TCell* src = ArgToCell(r);
      if (src == c) break;
      if (!src || src->ContentType == ctEmpty) {
        ClearText(*c);
        c->ContentType = ctEmpty;
        break;
      }
      switch (src->ContentType) {
        case ctNumber:
          ClearText(*c);
          c->ContentType = ctNumber;
          c->NumberValue = src->NumberValue;
          break;
        case ctDateTime:
          ClearText(*c);
          c->ContentType = ctDateTime;
          c->DateTimeValue = src->DateTimeValue;
          break;
        case ctBoolean:
          ClearText(*c);
          c->ContentType = ctBoolean;
          c->BoolValue = src->BoolValue;
          break;
        case ctError:
          ClearText(*c);
          c->ContentType = ctError;
          c->ErrorValue = src->ErrorValue;
          break;
        case ctText: SetText(*c, std::string(src->TextValue())); break;
        default: return c;  // a formula cell that holds no result yet: nothing is written
      }
      break;
    }
    case rtHyperlink: {
      size_t p = r.ResString.find("|#@#|");
      std::string target = p == std::string::npos ? r.ResString : r.ResString.substr(0, p);
      std::string label = p == std::string::npos ? r.ResString : r.ResString.substr(p + 5);
      book.CalcWriteHyperlink(sheet, *c, target);
      SetText(*c, label);
      break;
    }
    default: return c;
  }
  book.CalcLookupCellChanged(sheet, formula.Row, formula.Col);
  book.CalcCellChanged(sheet, formula.Row, formula.Col);
  return c;
}

}  // namespace

void WriteFormulaResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                        const TsExpressionResult& r) {
  if (formula.IsArray())
    WriteArrayFormulaResult(book, sheet, formula, r);
  else if (formula.Dynamic) [[unlikely]]
    SpillFormulaResult(book, sheet, formula, r);
  else
    WriteCellResult(book, sheet, formula, r);
}

void WriteArrayFormulaResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                             const TsExpressionResult& r) {
  TsExpressionResult value = r;
  if (r.ResultType == rtCellRange) {
    TsErrorValue error = errOK;
    TsExpressionResult arr;
    TsArrayValue& a = NewArrayResult(0, 0, arr);
    value = OperandToArray(r, a, error) ? arr : ErrorResult(error);
  }
  // Each cell of the range is written as a one-cell formula at its place would be.
  TsFormula cell;
  for (uint32_t i = 0; i < formula.ArrayRows; ++i) {
    for (uint32_t j = 0; j < formula.ArrayCols; ++j) {
      cell.Row = formula.Row + i;
      cell.Col = formula.Col + j;
      WriteFormulaResult(book, sheet, cell, ArrayResultAt(value, i, j));
    }
  }
}

namespace {

// Cells a spill adds from which the store's unused reserve is given back.
constexpr size_t kSpillReleaseCells = size_t{1} << 16;

// An element of a spilled array written into its cell, as WriteCellResult writes the element's
// value (ArrayItemResult) without making a result of it.
void WriteArrayItem(TCell& c, const TsArrayValue& a, const TsArrayItem& it) {
  switch (it.Type) {
    case rtFloat:
      ClearText(c);
      c.ContentType = ctNumber;
      c.NumberValue = it.Num;
      break;
    case rtBoolean:
      ClearText(c);
      c.ContentType = ctBoolean;
      c.BoolValue = it.Num != 0.0;
      break;
    case rtString: SetText(c, a.Strings[it.Str]); break;
    case rtError:
      ClearText(c);
      c.ContentType = ctError;
      c.ErrorValue = it.Err;
      break;
    default:
      c.ContentType = ctEmpty;
      ClearText(c);
      break;
  }
}

// Whether the cell keeps a spill out: a value, a formula, a part of an array or of another
// spill, a merged cell. Formats alone do not.
bool BlocksSpill(const TCell& c) {
  return c.ContentType != ctEmpty || c.Flags.Contains(cfHasFormula) ||
         c.Flags.Contains(cfArray) || c.Flags.Contains(cfSpill) || c.Flags.Contains(cfMerged);
}

// Empties the spilled cells of the range outside keep (the anchor stays); cells that hold
// nothing else go from the store.
void ClearSpilledCells(TsCalcBook& book, int32_t sheet, const TsCellRange& g,
                       const TsCellRange* keep) {
  TsCells* cells = book.CalcSheetCells(sheet);
  if (!cells) return;
  std::vector<TCell*> gone;
  for (TCell* c : cells->GetRangeEnumerator(g.Row1, g.Col1, g.Row2, g.Col2)) {
    if (!c->Flags.Contains(cfSpill)) continue;
    if (keep && c->Row >= keep->Row1 && c->Row <= keep->Row2 && c->Col >= keep->Col1 &&
        c->Col <= keep->Col2)
      continue;
    gone.push_back(c);
  }
  for (TCell* c : gone) {
    const uint32_t row = c->Row, col = c->Col;
    c->Flags.Exclude(cfSpill);
    c->ClearText();
    c->ContentType = ctEmpty;
    if (c->FormatIndex == 0 && c->Flags.Bits() == 0) cells->DeleteCell(row, col);
    book.CalcLookupCellChanged(sheet, row, col);
    book.CalcCellChanged(sheet, row, col);
  }
}

// The anchor's spill ends: its cells are emptied and its records go.
void DropSpill(TsCalcBook& book, int32_t sheet, TsFormulas& formulas, const TsFormula& f) {
  if (formulas.Blocked.Find(f.Row, f.Col)) formulas.Blocked.Delete(f.Row, f.Col);
  const TsCellRange* g = formulas.Spilled.Find(f.Row, f.Col);
  if (!g) return;
  const TsCellRange old = *g;
  formulas.Spilled.Delete(f.Row, f.Col);
  ++formulas.SpillMoves;
  ClearSpilledCells(book, sheet, old, nullptr);
}

void WriteSpillError(TsCalcBook& book, int32_t sheet, const TsFormula& formula) {
  TsFormula one;
  one.Row = formula.Row;
  one.Col = formula.Col;
  WriteFormulaResult(book, sheet, one, ErrorResult(errSpill));
}

}  // namespace

void SpillFormulaResult(TsCalcBook& book, int32_t sheet, const TsFormula& formula,
                        const TsExpressionResult& r) {
  TsFormulas* formulas = book.CalcSheetFormulas(sheet);
  TsFormula one;  // each cell is written as a one-cell formula at its place would be
  one.Row = formula.Row;
  one.Col = formula.Col;
  uint64_t rows = 1, cols = 1;
  if (r.ResultType == rtCellRange) {
    const TsCellRange3d& g = r.ResCellRange;
    if (g.Sheet1 == g.Sheet2) {
      rows = uint64_t{std::max(g.Row1, g.Row2)} - std::min(g.Row1, g.Row2) + 1;
      cols = uint64_t{std::max(g.Col1, g.Col2)} - std::min(g.Col1, g.Col2) + 1;
    }
  } else if (const TsArrayValue* a = ArrayOf(r)) {
    rows = a->Rows;
    cols = a->Cols;
  }
  if (!formulas || rows * cols <= 1) {
    if (formulas) DropSpill(book, sheet, *formulas, formula);
    if (rows * cols == 1 && r.ResultType == rtCellRange) {
      TsExpressionResult cell = r;
      cell.ResultType = rtCell;
      cell.ResSheetIndex = r.ResCellRange.Sheet1;
      cell.ResRow = std::min(r.ResCellRange.Row1, r.ResCellRange.Row2);
      cell.ResCol = std::min(r.ResCellRange.Col1, r.ResCellRange.Col2);
      WriteFormulaResult(book, sheet, one, cell);
    } else if (ArrayOf(r)) {
      WriteFormulaResult(book, sheet, one, rows * cols == 1 ? ArrayResultAt(r, 0, 0) : ErrorResult(errWrongType));
    } else {
      WriteFormulaResult(book, sheet, one, r);
    }
    return;
  }
  // Past the last row or column, or more cells than any array may have (a range as large as
  // the sheet): #SPILL! and nothing written, checked before a value is read. The other
  // programs answer a spill that does not fit the sheet with #SPILL! too.
  if (uint64_t{formula.Row} + rows - 1 > kMaxArrayRow ||
      uint64_t{formula.Col} + cols - 1 > kMaxArrayCol || rows * cols > kMaxArrayCells) {
    DropSpill(book, sheet, *formulas, formula);
    WriteSpillError(book, sheet, formula);
    return;
  }
  const TsCellRange target{formula.Row, formula.Col, formula.Row + static_cast<uint32_t>(rows) - 1,
                           formula.Col + static_cast<uint32_t>(cols) - 1};
  const TsCellRange* cur = formulas->Spilled.Find(formula.Row, formula.Col);
  const std::optional<TsCellRange> old = cur ? std::optional<TsCellRange>(*cur) : std::nullopt;
  // A spilled cell blocks only while another anchor's spill holds it (an undo may bring back
  // a cell that was spilled once). Spill ranges do not overlap, so a cell of the anchor's own
  // range needs no search.
  auto ours = [&](const TCell& c) {
    if (!c.Flags.Contains(cfSpill) || c.ContentType == ctFormula || c.Flags.Contains(cfHasFormula))
      return false;
    if (old && c.Row >= old->Row1 && c.Row <= old->Row2 && c.Col >= old->Col1 && c.Col <= old->Col2)
      return true;
    const TsCellRange* g = formulas->Spilled.FindRangeWithCell(c.Row, c.Col);
    return !g || (g->Row1 == formula.Row && g->Col1 == formula.Col);
  };
  // The cells already in the range, in row-major order: the spill writes them without a
  // search per cell (kept while the store's keys do not change).
  std::vector<TCell*> present;
  uint64_t presentVersion = 0;
  bool blocked = false;
  if (TsCells* cells = book.CalcSheetCells(sheet)) {
    presentVersion = cells->Version();
    present.reserve(static_cast<size_t>(std::min<uint64_t>(rows * cols, cells->Count())));
    for (TCell* c : cells->GetRangeEnumerator(target.Row1, target.Col1, target.Row2, target.Col2)) {
      present.push_back(c);
      if ((c->Row == formula.Row && c->Col == formula.Col) || !BlocksSpill(*c) || ours(*c)) continue;
      blocked = true;
      break;
    }
  }
  if (blocked) {
    DropSpill(book, sheet, *formulas, formula);
    // Kept so that clearing a cell of it tells the anchor to try again.
    formulas->Blocked.AddRange(target.Row1, target.Col1, target.Row2, target.Col2);
    WriteSpillError(book, sheet, formula);
    return;
  }
  if (formulas->Blocked.Find(formula.Row, formula.Col)) formulas->Blocked.Delete(formula.Row, formula.Col);
  TsExpressionResult value = r;
  if (r.ResultType == rtCellRange) {
    TsErrorValue error = errOK;
    TsExpressionResult arr;
    TsArrayValue& a = NewArrayResult(0, 0, arr);
    if (!OperandToArray(r, a, error)) {
      DropSpill(book, sheet, *formulas, formula);
      WriteFormulaResult(book, sheet, one, ErrorResult(error));
      return;
    }
    value = arr;
  }
  if (old && !(*old == target)) {
    formulas->Spilled.Delete(formula.Row, formula.Col);
    ClearSpilledCells(book, sheet, *old, &target);
  }
  if (!old || !(*old == target)) {
    formulas->Spilled.AddRange(target.Row1, target.Col1, target.Row2, target.Col2);
    ++formulas->SpillMoves;
  }
  const TsArrayValue& a = *ArrayOf(value);  // rows x cols elements
  TsCells* cells = book.CalcSheetCells(sheet);
  if (cells && cells->Version() != presentVersion) {
    present.clear();
    present.reserve(static_cast<size_t>(std::min<uint64_t>(rows * cols, cells->Count())));
    for (TCell* c : cells->GetRangeEnumerator(target.Row1, target.Col1, target.Row2, target.Col2))
      present.push_back(c);
  }
  const size_t before = cells ? cells->Count() : 0;
  {
    FormulaLockGuard lock(book);
    size_t next = 0;
    for (uint32_t i = 0; i < rows; ++i) {
      for (uint32_t j = 0; j < cols; ++j) {
        const uint32_t row = formula.Row + i, col = formula.Col + j;
        TCell* c;
        if (next < present.size() && present[next]->Row == row && present[next]->Col == col)
          c = present[next++];
        else if (!(c = book.CalcGetCell(sheet, row, col)))
          continue;
        WriteArrayItem(*c, a, a.Items[size_t{i} * cols + j]);
        book.CalcLookupCellChanged(sheet, row, col);
        book.CalcCellChanged(sheet, row, col);
        if (i || j) c->Flags.Include(cfSpill);
      }
    }
  }
  // A large spill written into fresh cells: the memory the store reserved past them goes back
  // (a large page is resident whole once touched), as after loading a sheet.
  if (cells && cells == book.CalcSheetCells(sheet) && cells->Count() >= before + kSpillReleaseCells)
    cells->ReleaseUnused();
}

void CalcFormula(TsCalcBook& book, int32_t sheet, TsFormula* formula) {
  if (book.CalcIgnoreFormulas() || !formula) return;
  // Cells may have changed without notice since the last calculation.
  book.CalcDropLookupCaches();
  Calculator(book).Run(sheet, formula);
}

void CalcFormulas(TsCalcBook& book, bool evaluateUnknown, const TsUnknownCallSet* evaluate) {
  if (book.CalcIgnoreFormulas()) return;
  book.CalcDropLookupCaches();
  int32_t n = book.CalcSheetCount();
  auto spillMoves = [&]() {
    uint64_t moves = 0;
    for (int32_t s = 0; s < n; ++s)
      if (const TsFormulas* f = book.CalcSheetFormulas(s)) moves += f->SpillMoves;
    return moves;
  };
  // A spill that grows or shrinks moves the values under formulas calculated before it: the
  // pass is run again (a few times at most, for spills that keep moving each other).
  for (int pass = 0; pass < 3; ++pass) {
    const uint64_t moves = spillMoves();
    for (int32_t s = 0; s < n; ++s)
      if (TsFormulas* f = book.CalcSheetFormulas(s)) f->ForEach([](TsFormula* g) { g->CalcState = 0; });
    Calculator calc(book, evaluateUnknown, evaluate);
    for (int32_t s = 0; s < n; ++s) {
      TsFormulas* formulas = book.CalcSheetFormulas(s);
      if (!formulas) continue;
      // A formula calculated already as another's dependency is not calculated again.
      formulas->ForEach([&](TsFormula* g) {
        if (g->CalcState != 2) calc.Run(s, g);
      });
    }
    if (spillMoves() == moves) break;
    book.CalcDropLookupCaches();
  }
}

void CalcPendingFormulas(TsCalcBook& book, std::span<const TsSheetFormula> formulas,
                         const TsUnknownCallSet* evaluateUnknown) {
  if (book.CalcIgnoreFormulas()) return;
  Calculator calc(book, false, evaluateUnknown);
  for (const TsSheetFormula& f : formulas)
    if (f.Formula->CalcState != 2) calc.Run(f.Sheet, f.Formula);
}

// ---------------------------------------------------------------------------------------------
// TsCalcSheetsBook

int32_t TsCalcSheetsBook::AddSheet(std::string name) {
  auto s = std::make_unique<Sheet>();
  s->Name = std::move(name);
  Sheets.push_back(std::move(s));
  return static_cast<int32_t>(Sheets.size()) - 1;
}

TsFormula* TsCalcSheetsBook::WriteFormula(int32_t sheet, uint32_t row, uint32_t col,
                                          std::string_view text) {
  TsFormulaEnv env;
  env.Context = this;
  env.SheetIndex = sheet;
  std::shared_ptr<TsCompiledFormula> parsed = ParseFormula(text, env);
  Sheet& s = GetSheet(sheet);
  TCell* c = s.Cells.FindCell(row, col);
  if (!c) c = s.Cells.AddCell(row, col);
  c->ContentType = ctFormula;
  c->Flags.Include(cfHasFormula);
  // Empty text parses to nothing: the record is stored without a parser.
  if (parsed && parsed->Has3DLinks()) c->Flags.Include(cf3dFormula);
  std::string t(text);
  if (!t.empty() && t.front() == '=') t.erase(0, 1);
  return s.Formulas.AddFormula(row, col, std::move(t), std::move(parsed));
}

TsFormula* TsCalcSheetsBook::WriteArrayFormula(int32_t sheet, uint32_t row1, uint32_t col1,
                                               uint32_t row2, uint32_t col2,
                                               std::string_view text) {
  TsFormula* f = WriteFormula(sheet, row1, col1, text);
  Sheet& s = GetSheet(sheet);
  for (uint32_t r = row1; r <= row2; ++r) {
    for (uint32_t c = col1; c <= col2; ++c) {
      TCell* cell = s.Cells.FindCell(r, c);
      if (!cell) cell = s.Cells.AddCell(r, c);
      cell->Flags.Include(cfArray);
    }
  }
  s.Formulas.MarkArray(f, row2 - row1 + 1, col2 - col1 + 1);
  return f;
}

int32_t TsCalcSheetsBook::FormulaSheetIndex(std::string_view name) const {
  for (size_t i = 0; i < Sheets.size(); ++i)
    if (SameSheetName(Sheets[i]->Name, name)) return static_cast<int32_t>(i);
  return -1;
}

const std::string* TsCalcSheetsBook::FormulaSheetName(int32_t index) const {
  if (index < 0 || index >= CalcSheetCount()) return nullptr;
  return &Sheets[static_cast<size_t>(index)]->Name;
}

TsCells* TsCalcSheetsBook::CalcSheetCells(int32_t sheet) const {
  if (sheet < 0 || sheet >= CalcSheetCount()) return nullptr;
  return &Sheets[static_cast<size_t>(sheet)]->Cells;
}

TsFormulas* TsCalcSheetsBook::CalcSheetFormulas(int32_t sheet) const {
  if (sheet < 0 || sheet >= CalcSheetCount()) return nullptr;
  return &Sheets[static_cast<size_t>(sheet)]->Formulas;
}

}  // namespace orla
