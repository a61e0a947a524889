// The formula engine as the model uses it (model/formula_engine.h), installed at start-up.
#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include "orla/formula/args.h"
#include "orla/formula/calc.h"
#include "orla/formula/date_base.h"
#include "orla/formula/eval.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/formula/place_use.h"
#include "orla/formula/read_review.h"
#include "orla/formula/ref_shift.h"
#include "orla/formula/table_ref.h"
#include "orla/formula/workbook_context.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The expression settings evaluation needs, made from a workbook's settings. Rule formulas and
// validations are evaluated a cell at a time (thousands per paint): the settings are built again
// only when the three texts they take from the workbook change. Shared, so that a nested
// evaluation with other texts cannot change settings still in use.
std::shared_ptr<const TFormatSettings> ExprSettingsOf(const TFormatSettings& book) {
  struct Kept {
    std::string ShortDate, ShortTime, LongTime;
    std::shared_ptr<const TFormatSettings> Settings;
  };
  thread_local Kept kept;
  if (!kept.Settings || kept.ShortDate != book.ShortDateFormat ||
      kept.ShortTime != book.ShortTimeFormat || kept.LongTime != book.LongTimeFormat) {
    kept.Settings = std::make_shared<const TFormatSettings>(ExprFormatSettingsFor(book));
    kept.ShortDate = book.ShortDateFormat;
    kept.ShortTime = book.ShortTimeFormat;
    kept.LongTime = book.LongTimeFormat;
  }
  return kept.Settings;
}

// The references of a formula after sheet d is removed: later sheets move down by one,
// references to d itself break, ranges across d shrink. Only references that name a sheet
// are concerned; the others follow their own sheet.
bool FixDeletedSheetReferences(TsCompiledFormula& formula, int32_t d) {
  bool changed = false;
  for (TsFormulaNode& n : formula.MutableNodes()) {
    if (!n.Is3D || n.Error != errOK) continue;
    if (n.Kind == nkCell || n.Kind == nkName) {
      // A qualified name keeps its sheet in the same place as a cell does.
      int32_t& s = n.Kind == nkCell ? n.Cell.Sheet : n.Name.Sheet;
      if (d < s) {
        --s;
        changed = true;
      } else if (d == s) {
        n.Error = errIllegalRef;
        changed = true;
      }
    } else if (n.Kind == nkRange) {
      int32_t& s1 = n.Range.Sheet1;
      int32_t& s2 = n.Range.Sheet2;
      if (d < s1) {
        --s1;
        --s2;
        changed = true;
      } else if (d == s1 && d == s2) {
        n.Error = errIllegalRef;
        changed = true;
      } else if (d <= s2 && d >= s1) {
        --s2;
        changed = true;
      }
    }
  }
  return changed;
}

// After the sheet at from moved to to: every sheet a reference names follows that sheet. A
// sheet range keeps its end sheets and covers whatever lies between them now; ends that changed
// order are put back in order.
bool FixMovedSheetReferences(TsCompiledFormula& formula, int32_t from, int32_t to) {
  auto moved = [from, to](int32_t i) {
    if (i == from) return to;
    if (from < to && i > from && i <= to) return i - 1;
    if (to < from && i >= to && i < from) return i + 1;
    return i;
  };
  bool changed = false;
  auto follow = [&](int32_t& s) {
    if (s < 0) return;
    const int32_t m = moved(s);
    if (m != s) changed = true;
    s = m;
  };
  for (TsFormulaNode& n : formula.MutableNodes()) {
    if (!n.Is3D || n.Error != errOK) continue;
    if (n.Kind == nkCell) {
      follow(n.Cell.Sheet);
    } else if (n.Kind == nkName) {
      follow(n.Name.Sheet);
    } else if (n.Kind == nkRange) {
      follow(n.Range.Sheet1);
      follow(n.Range.Sheet2);
      if (n.Range.Sheet1 > n.Range.Sheet2) std::swap(n.Range.Sheet1, n.Range.Sheet2);
    }
  }
  return changed;
}

// Structured references of table (and names that are the table alone) after the table, or
// its column (non-empty), was renamed to newName. A reference without the table's name
// ("[@Qty]") does not say which table it means: with nameless, only those are renamed (the
// caller knows the formula's cell is in the table), else they stay as they are.
bool RenameTableNames(TsCompiledFormula& formula, std::string_view table, std::string_view column,
                      std::string_view newName, bool nameless = false) {
  if (newName.empty() || newName.size() > kMaxTableNameLength) return false;
  bool changed = false;
  std::vector<TsFormulaNode>& nodes = formula.MutableNodes();
  for (TsFormulaNode& n : nodes) {
    if (n.Kind == nkName && column.empty() && !nameless && !n.Is3D && n.Error == errOK &&
        SameTablePartName(formula.Text(n), table)) {
      n.Name.Length = static_cast<uint32_t>(newName.size());
      n.Name.Offset = formula.AppendToPool(newName);
      changed = true;
      continue;
    }
    if (n.Kind != nkTableRef ||
        (nameless ? n.Table.NameLength != 0 || column.empty()
                  : n.Table.NameLength == 0 || !SameTablePartName(formula.TableName(n), table)))
      continue;
    std::string name(formula.TableName(n)), c1(formula.TableColumn1(n)),
        c2(formula.TableColumn2(n));
    bool hit = false;
    if (column.empty()) {
      name = newName;
      hit = true;
    } else {
      for (std::string* c : {&c1, &c2})
        if (!c->empty() && SameTablePartName(*c, column)) {
          *c = newName;
          hit = true;
        }
    }
    if (!hit) continue;
    n.Table.Offset = formula.AppendToPool(name);
    formula.AppendToPool(c1);
    formula.AppendToPool(c2);
    n.Table.NameLength = static_cast<uint8_t>(name.size());
    n.Table.Col1Length = static_cast<uint8_t>(c1.size());
    n.Table.Col2Length = static_cast<uint8_t>(c2.size());
    n.Table.CacheTable = 0;
    n.Table.CacheCol1 = n.Table.CacheCol2 = 0;
    n.Table.CacheStamp = 0;
    changed = true;
  }
  return changed;
}

// The sheet's names as formulas see them, for as long as one call needs them.
struct TsSheetFormulaScope {
  explicit TsSheetFormulaScope(const TsWorksheet& sheet) {
    if (sheet.Workbook) context = std::make_unique<TsWorkbookFormulaContext>(*sheet.Workbook);
    env = SheetFormulaEnv(sheet, context.get());
  }
  std::unique_ptr<TsWorkbookFormulaContext> context;
  TsFormulaEnv env;
};

TsFormulaCheckValue CheckValueOfCell(const TCell* c) {
  TsFormulaCheckValue v;
  if (!c) return v;
  switch (c->ContentType) {
    case ctNumber: v.Type = TsFormulaCheckValue::cvNumber; v.Number = c->NumberValue; break;
    case ctDateTime: v.Type = TsFormulaCheckValue::cvNumber; v.Number = DateCellSerial(*c); break;
    case ctText: v.Type = TsFormulaCheckValue::cvText; v.Text = c->TextValue(); break;
    case ctBoolean: v.Type = TsFormulaCheckValue::cvBoolean; v.Number = c->BoolValue ? 1 : 0; break;
    case ctError: v.Type = TsFormulaCheckValue::cvError; break;
    default: break;
  }
  return v;
}

TsFormulaCheckValue CheckValueOfResult(const TsExpressionResult& r) {
  TsFormulaCheckValue v;
  switch (r.ResultType) {
    case rtBoolean: v.Type = TsFormulaCheckValue::cvBoolean; v.Number = r.ResBoolean ? 1 : 0; break;
    case rtInteger: v.Type = TsFormulaCheckValue::cvNumber; v.Number = static_cast<double>(r.ResInteger); break;
    case rtFloat: v.Type = TsFormulaCheckValue::cvNumber; v.Number = r.ResFloat; break;
    // Rules compare serials of the workbook's date base, date cells too.
    case rtDateTime: v.Type = TsFormulaCheckValue::cvNumber; v.Number = r.ResDateTime; break;
    case rtString:
    case rtHyperlink: v.Type = TsFormulaCheckValue::cvText; v.Text = ArgToString(r); break;
    case rtCell: return CheckValueOfCell(ArgToCell(r));
    case rtError: v.Type = TsFormulaCheckValue::cvError; break;
    default: break;
  }
  return v;
}

class TsInstalledFormulaEngine final : public TsFormulaEngine {
 public:
  std::shared_ptr<TsCompiledFormula> Parse(const TsWorksheet& sheet, const std::string& text,
                                           bool localized) const override {
    TsSheetFormulaScope scope(sheet);
    if (localized && sheet.Workbook) {
      TsSpreadsheetParser parser(scope.context.get(), scope.env.SheetIndex);
      parser.SetLocalizedExpression(sheet.Workbook->FormatSettings, text);
      return parser.Formula();
    }
    return ParseFormula(text, scope.env);
  }

  std::string ToText(const TsWorksheet& sheet, const TsCompiledFormula& formula) const override {
    TsSheetFormulaScope scope(sheet);
    return FormulaToString(formula, scope.env);
  }

  std::string ToDialectText(const TsWorksheet& sheet, const TsCompiledFormula& formula,
                            TsFormulaDialect dialect, uint32_t row, uint32_t col) const override {
    TsSheetFormulaScope scope(sheet);
    scope.env.Dialect = dialect;
    scope.env.FileNames = true;
    scope.env.ListSeparator = dialect == fdOpenDocument ? ';' : ',';
    scope.env.BaseRow = row;
    scope.env.BaseCol = col;
    return FormulaToString(formula, scope.env);
  }

  TsRPNFormula ToRPN(const TsWorksheet& sheet, const TsCompiledFormula& formula,
                     const TsFormulaPlace& place) const override {
    TsSheetFormulaScope scope(sheet);
    scope.env.BaseRow = place.BaseRow;
    scope.env.BaseCol = place.BaseCol;
    scope.env.CopyMode = place.CopyMode;
    scope.env.RowShift = place.RowShift;
    scope.env.ColShift = place.ColShift;
    return FormulaToRPN(formula, scope.env);
  }

  std::shared_ptr<TsCompiledFormula> FromRPN(const TsWorksheet& sheet,
                                             const TsRPNFormula& rpn) const override {
    TsSheetFormulaScope scope(sheet);
    return FormulaFromRPN(rpn, scope.env);
  }

  bool Has3DLinks(const TsCompiledFormula& formula) const override {
    return formula.Has3DLinks();
  }

  bool RemoveSheetReferences(TsCompiledFormula& formula, int32_t sheet) const override {
    return FixDeletedSheetReferences(formula, sheet);
  }

  bool MoveSheetReferences(TsCompiledFormula& formula, int32_t from, int32_t to) const override {
    return FixMovedSheetReferences(formula, from, to);
  }

  bool HasTableReferences(const TsCompiledFormula& formula) const override {
    return std::any_of(formula.Nodes().begin(), formula.Nodes().end(),
                       [](const TsFormulaNode& n) { return n.Kind == nkTableRef; });
  }

  bool RenameTableReferences(TsCompiledFormula& formula, std::string_view table,
                             std::string_view column, std::string_view newName) const override {
    return RenameTableNames(formula, table, column, newName);
  }

  std::shared_ptr<TsCompiledFormula> WithNamelessColumnRenamed(
      const TsCompiledFormula& formula, std::string_view column,
      std::string_view newName) const override {
    const bool any = std::any_of(
        formula.Nodes().begin(), formula.Nodes().end(), [&](const TsFormulaNode& n) {
          return n.Kind == nkTableRef && n.Table.NameLength == 0 &&
                 ((n.Table.Col1Length != 0 && SameTablePartName(formula.TableColumn1(n), column)) ||
                  (n.Table.Col2Length != 0 && SameTablePartName(formula.TableColumn2(n), column)));
        });
    if (!any) return nullptr;
    auto renamed = std::make_shared<TsCompiledFormula>(formula);
    return RenameTableNames(*renamed, {}, column, newName, true) ? renamed : nullptr;
  }

  void CheckTypedAt(const TsWorksheet& sheet, const TsCompiledFormula& formula, uint32_t row,
                    uint32_t col) const override {
    if (std::none_of(formula.Nodes().begin(), formula.Nodes().end(), [](const TsFormulaNode& n) {
          return n.Kind == nkTableRef && n.Table.NameLength == 0;
        }))
      return;
    const TsWorkbook* book = sheet.Workbook;
    const int32_t index = book ? book->GetWorksheetIndex(&sheet) : -1;
    if (index >= 0 && book->Tables().AtCell(index, row, col) >= 0) return;
    RaiseParserError(
        "A structured reference without the table's name stands only in the cells of a table");
  }

  std::shared_ptr<TsCompiledFormula> MovedWithCell(const TsCompiledFormula& formula,
                                                   int64_t dRow, int64_t dCol) const override {
    auto moved = std::make_shared<TsCompiledFormula>(formula);
    return ShiftFormulaReferences(*moved, dRow, dCol) ? moved : nullptr;
  }

  std::shared_ptr<TsCompiledFormula> AdjustedForRowColChange(
      const TsCompiledFormula& formula, int32_t formulaSheet,
      const TsRowColChange& change) const override {
    return Adjusted(formula, formulaSheet, change, false);
  }

  std::shared_ptr<TsCompiledFormula> AdjustedNameForRowColChange(
      const TsCompiledFormula& formula, int32_t nameSheet,
      const TsRowColChange& change) const override {
    return Adjusted(formula, nameSheet, change, true);
  }

  static std::shared_ptr<TsCompiledFormula> Adjusted(const TsCompiledFormula& formula,
                                                     int32_t formulaSheet,
                                                     const TsRowColChange& change, bool ofName) {
    // Most formulas of a book refer to nothing at or behind the point: no copy for them.
    const bool touched = std::any_of(
        formula.Nodes().begin(), formula.Nodes().end(), [&](const TsFormulaNode& n) {
          if (n.Error != errOK) return false;
          if (n.Kind == nkCell)
            return (n.Is3D ? n.Cell.Sheet : formulaSheet) == change.Sheet &&
                   (change.Rows ? n.Cell.Row : n.Cell.Col) >= change.Index;
          if (n.Kind != nkRange) return false;
          const int32_t s1 = n.Is3D ? n.Range.Sheet1 : formulaSheet;
          const int32_t s2 = n.Is3D ? n.Range.Sheet2 : formulaSheet;
          return s1 == s2 && change.Sheet == s1 &&
                 (change.Rows ? n.Range.Row2 : n.Range.Col2) >= change.Index;
        });
    if (!touched) return nullptr;
    auto adjusted = std::make_shared<TsCompiledFormula>(formula);
    return AdjustFormulaForRowColChange(*adjusted, formulaSheet, change, ofName) ? adjusted
                                                                                 : nullptr;
  }

  void CalcFormula(TsWorkbook& workbook, int32_t sheet, TsFormula* formula) const override {
    TsWorkbookCalcBook book(workbook);
    orla::CalcFormula(book, sheet, formula);
  }

  TsFormulaValue EvaluateAt(TsWorkbook& workbook, int32_t sheet, const TsCompiledFormula& formula,
                            uint32_t row, uint32_t col, int64_t dRow,
                            int64_t dCol) const override {
    CellCalls calls(workbook, sheet);
    return calls.At(formula, row, col, dRow, dCol);
  }

  uint8_t PlaceUse(const TsCompiledFormula& formula) const override {
    static_assert(kPlaceRow == kFormulaUsesRow && kPlaceCol == kFormulaUsesCol);
    return FormulaPlaceUse(formula);
  }

  std::unique_ptr<TsFormulaCellEvaluator> CellEvaluator(TsWorkbook& workbook,
                                                        int32_t sheet) const override {
    return std::make_unique<CellCalls>(workbook, sheet);
  }

  // The book's view, the expression settings and the evaluation stack, made once for the
  // cells evaluated in turn.
  class CellCalls final : public TsFormulaCellEvaluator {
   public:
    CellCalls(TsWorkbook& workbook, int32_t sheet)
        : book_(workbook), settings_(ExprSettingsOf(book_.CalcFormatSettings())), sheet_(sheet) {}

    TsFormulaValue At(const TsCompiledFormula& formula, uint32_t row, uint32_t col, int64_t dRow,
                      int64_t dCol) override {
      TsEvalCall call;
      call.Book = &book_;
      call.Sheet = sheet_;
      call.Row = row;
      call.Col = col;
      call.Settings = settings_.get();
      call.CopyMode = dRow != 0 || dCol != 0;
      call.RowShift = static_cast<uint32_t>(dRow);
      call.ColShift = static_cast<uint32_t>(dCol);
      const TsDateBaseScope dateBase(&book_, sheet_);
      EvaluateFormula(formula, call, result_, scratch_);
      return ValueOf(result_);
    }

   private:
    TsWorkbookCalcBook book_;
    std::shared_ptr<const TFormatSettings> settings_;
    int32_t sheet_;
    TsEvalScratch scratch_;
    TsExpressionResult result_;
  };

  static TsFormulaValue ValueOf(TsExpressionResult& r) {
    TsFormulaValue v;
    if (r.ResultType == rtCellRange) {
      // The range's first cell stands for it, as a rule reads "A1:A3>0" at its own cell.
      r.ResultType = rtCell;
      r.ResSheetIndex = r.ResCellRange.Sheet1;
      r.ResRow = r.ResCellRange.Row1;
      r.ResCol = r.ResCellRange.Col1;
      r.KnownCell = nullptr;
    }
    const TCell* src = nullptr;
    switch (r.ResultType) {
      case rtBoolean: v.Type = ctBoolean; v.Bool = r.ResBoolean; break;
      case rtInteger: v.Type = ctNumber; v.Number = static_cast<double>(r.ResInteger); break;
      case rtFloat: v.Type = ctNumber; v.Number = r.ResFloat; break;
      // Rules compare serials of the workbook's date base, date cells too.
      case rtDateTime: v.Type = ctNumber; v.Number = r.ResDateTime; break;
      case rtString:
      case rtHyperlink: v.Type = ctText; v.Text = r.ResString; break;
      case rtError: v.Type = ctError; v.Error = r.ResError; break;
      case rtCell:
        src = ArgToCell(r);
        if (!src) break;
        switch (src->ContentType) {
          case ctNumber: v.Type = ctNumber; v.Number = src->NumberValue; break;
          case ctDateTime: v.Type = ctNumber; v.Number = DateCellSerial(*src); break;
          case ctBoolean: v.Type = ctBoolean; v.Bool = src->BoolValue; break;
          case ctError: v.Type = ctError; v.Error = src->ErrorValue; break;
          case ctText: v.Type = ctText; v.Text = src->TextValue(); break;
          default: break;
        }
        break;
      case rtEmpty: break;
      default: v.Type = ctError; v.Error = errWrongType; break;
    }
    return v;
  }

  std::unique_ptr<TsWorkbookCalculator> CreateCalculator(TsWorkbook& workbook) const override {
    return std::make_unique<TsWorkbookRecalc>(workbook);
  }

  void ReviewReadFormulas(TsWorkbook& workbook) const override {
    orla::ReviewReadFormulas(workbook);
  }

  std::vector<TsFormulaCheckValue> EvaluateAt(const TsWorksheet& sheet,
                                              const TsCompiledFormula& formula, uint32_t baseRow,
                                              uint32_t baseCol, uint32_t row, uint32_t col,
                                              size_t limit) const override {
    std::vector<TsFormulaCheckValue> out;
    if (!sheet.Workbook || limit == 0) return out;
    TsWorkbookCalcBook book(*sheet.Workbook);
    const std::shared_ptr<const TFormatSettings> settings = ExprSettingsOf(book.CalcFormatSettings());
    TsEvalCall call;
    call.Book = &book;
    call.Sheet = sheet.Workbook->GetWorksheetIndex(&sheet);
    call.Row = row;
    call.Col = col;
    call.Settings = settings.get();
    call.CopyMode = true;
    call.RowShift = row - baseRow;
    call.ColShift = col - baseCol;
    const TsDateBaseScope dateBase(&book, call.Sheet);
    const TsExpressionResult r = EvaluateFormula(formula, call);
    if (r.ResultType != rtCellRange || !r.Book) {
      out.push_back(CheckValueOfResult(r));
      return out;
    }
    // Every position of the range in order, bounded by limit: empty ones count as values.
    const TsCellRange3d& g = r.ResCellRange;
    const TsCells* cells = r.Book->CalcSheetCells(g.Sheet1);
    if (!cells) return out;
    const uint32_t row2 = std::min<uint32_t>(g.Row2, ROWCOL_OPEN_END);
    const uint32_t col2 = std::min<uint32_t>(g.Col2, ROWCOL_OPEN_END);
    if (g.Row1 > row2 || g.Col1 > col2) return out;
    // Walks the stored cells and fills the gaps, so a whole column costs its cells only
    // (the empty tail is one Empty value).
    uint64_t next = 0;  // position index within the range the walk has reached
    const uint64_t width = uint64_t{col2} - g.Col1 + 1;
    for (TCell* c : cells->GetRangeEnumerator(g.Row1, g.Col1, row2, col2)) {
      const uint64_t at = (uint64_t{c->Row} - g.Row1) * width + (c->Col - g.Col1);
      if (at > next && out.size() < limit) out.emplace_back();
      if (out.size() >= limit) break;
      out.push_back(CheckValueOfCell(c));
      next = at + 1;
    }
    if (out.size() < limit && next < (uint64_t{row2} - g.Row1 + 1) * width) out.emplace_back();
    return out;
  }
};

const TsInstalledFormulaEngine kEngine;

}  // namespace

// Linking the formula layer installs it: the build names this symbol as undefined so the
// linker always takes this file from the static library.
extern "C" int orla_formula_startup;
int orla_formula_startup = (InstallFormulaEngine(&kEngine), 1);

}  // namespace orla
