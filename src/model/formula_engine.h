// What the model needs of the formula engine, which sits in the layer above it: parsing,
// printing and converting the formulas the sheets store, and calculating them. The engine
// installs its implementation once at start-up (InstallFormulaEngine); the model never names
// the engine's classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orla/model/rpn.h"
#include "orla/model/types.h"

namespace orla {

class TsCompiledFormula;
class TsWorkbook;
class TsWorksheet;
struct TsRowColChange;
struct TsFormula;
enum TsFormulaDialect : uint8_t;

// Where a formula is converted: the cell R1C1 references are relative to and, for a copy, the
// shift from source to destination (added modulo 2^32).
struct TsFormulaPlace {
  uint32_t BaseRow = 0, BaseCol = 0;
  bool CopyMode = false;
  uint32_t RowShift = 0, ColShift = 0;
};

// The calculation state of one workbook: which cells changed since the last calculation.
// One value of a formula evaluated for a check (a validation), not stored anywhere.
struct TsFormulaCheckValue {
  enum Kind : uint8_t { cvEmpty, cvNumber, cvText, cvBoolean, cvError } Type = cvEmpty;
  double Number = 0;  // Number; Boolean as 0 or 1
  std::string Text;   // Text
};

class TsWorkbookCalculator {
 public:
  virtual ~TsWorkbookCalculator() = default;
  // Every formula calculated; with evaluateUnknown the calls of unknown functions too (they
  // give #NAME?), else those keep the values read.
  virtual void FullRecalc(bool evaluateUnknown) = 0;
  virtual void Recalc() = 0;
  virtual void DropChanges() = 0;
  virtual void CellChanged(int32_t sheet, uint32_t row, uint32_t col) = 0;
  // Formulas evaluated so far.
  virtual uint64_t Evaluations() const = 0;
  // Changes are recorded that Recalc has not calculated yet.
  virtual bool HasPendingChanges() const = 0;
  // The records of a window of a sheet were reordered among themselves (a sort).
  virtual void WindowMoved(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                           uint32_t col2) = 0;
  // Every formula of the sheet calculated afresh (what it reads elsewhere as it is).
  virtual void CalcSheet(int32_t sheet) = 0;
  // Defined names were added, changed or removed: the next Recalc calculates everything.
  virtual void NamesChanged() = 0;
  // Rows or columns of a sheet were inserted or deleted, the stores moved and every formula
  // adjusted: the next Recalc calculates what the change can have altered (by default,
  // everything).
  virtual void RowsColsChanged(const TsRowColChange& /*change*/) { NamesChanged(); }
  // The sheet at from moved to to and every reference was renumbered: the next Recalc
  // calculates what the move can have altered (by default, everything).
  virtual void SheetMoved(int32_t /*from*/, int32_t /*to*/) { NamesChanged(); }
  // A sheet was added at index, after the others: the same.
  virtual void SheetAdded(int32_t /*index*/) { NamesChanged(); }
  // The sheet at index was removed and the references into it broken: the same.
  virtual void SheetRemoved(int32_t /*index*/) { NamesChanged(); }
};

// A formula's value where it is not written into a cell (conditional formats): Type is
// ctNumber, ctText, ctBoolean, ctError or ctEmpty.
struct TsFormulaValue {
  TCellContentType Type = ctEmpty;
  double Number = 0.0;
  bool Bool = false;
  TsErrorValue Error = errOK;
  std::string Text;
};

// Evaluates formulas of one sheet at many cells in turn, as EvaluateAt does (the rules of the
// conditional formats over a view): what every such call sets up is set up once. Kept only for
// one pass over cells, while the workbook's sheets and settings stay as they are.
class TsFormulaCellEvaluator {
 public:
  virtual ~TsFormulaCellEvaluator() = default;
  virtual TsFormulaValue At(const TsCompiledFormula& formula, uint32_t row, uint32_t col,
                            int64_t dRow, int64_t dCol) = 0;
};

class TsFormulaEngine {
 public:
  virtual ~TsFormulaEngine() = default;
  // Formula text (without "=") of a cell of the sheet; localized text uses the workbook's
  // separators. Raises the parser's exception for text that does not parse.
  virtual std::shared_ptr<TsCompiledFormula> Parse(const TsWorksheet& sheet,
                                                   const std::string& text,
                                                   bool localized) const = 0;
  // The formula's text in the sheet's own notation, without "=".
  virtual std::string ToText(const TsWorksheet& sheet, const TsCompiledFormula& formula) const = 0;
  // The formula of the cell at row, col in a file format's notation.
  virtual std::string ToDialectText(const TsWorksheet& sheet, const TsCompiledFormula& formula,
                                    TsFormulaDialect dialect, uint32_t row,
                                    uint32_t col) const = 0;
  virtual TsRPNFormula ToRPN(const TsWorksheet& sheet, const TsCompiledFormula& formula,
                             const TsFormulaPlace& place) const = 0;
  virtual std::shared_ptr<TsCompiledFormula> FromRPN(const TsWorksheet& sheet,
                                                     const TsRPNFormula& rpn) const = 0;
  // True when some reference names a sheet.
  virtual bool Has3DLinks(const TsCompiledFormula& formula) const = 0;
  // Corrects the references after sheet index is removed; true when something changed.
  virtual bool RemoveSheetReferences(TsCompiledFormula& formula, int32_t sheet) const = 0;
  // Corrects the references after the sheet at index from moved to index to (the sheets
  // between moved up or down by one); true when something changed.
  virtual bool MoveSheetReferences(TsCompiledFormula& /*formula*/, int32_t /*from*/,
                                   int32_t /*to*/) const {
    return false;
  }
  // True when the formula holds a structured reference (a table's name or "[@Col]"): formats
  // without tables write them as the ranges they stand for (ToRPN) and say so in the log.
  virtual bool HasTableReferences(const TsCompiledFormula& /*formula*/) const { return false; }
  // Structured references follow a renamed table (column empty) or a renamed column of table
  // (its current name): the names in the formula change; true when something changed.
  virtual bool RenameTableReferences(TsCompiledFormula& /*formula*/, std::string_view /*table*/,
                                     std::string_view /*column*/,
                                     std::string_view /*newName*/) const {
    return false;
  }
  // The formula with its structured references without a table's name ("[@Qty]", "[Qty]")
  // to column renamed to newName: for a formula whose cell is in the table whose column was
  // renamed. nullptr when it holds none.
  virtual std::shared_ptr<TsCompiledFormula> WithNamelessColumnRenamed(
      const TsCompiledFormula& /*formula*/, std::string_view /*column*/,
      std::string_view /*newName*/) const {
    return nullptr;
  }
  // Raises the parser's exception for a formula that cannot be typed into the cell at row,
  // col of the sheet: one with a structured reference without a table's name ("[@Qty]")
  // outside every table. Files keep such formulas (the reference is #REF!).
  virtual void CheckTypedAt(const TsWorksheet& /*sheet*/, const TsCompiledFormula& /*formula*/,
                            uint32_t /*row*/, uint32_t /*col*/) const {}
  // The formula of a cell moved by (dRow, dCol): relative references follow it, absolute ones
  // stay, references that leave the sheet become #REF!. nullptr when nothing changes.
  virtual std::shared_ptr<TsCompiledFormula> MovedWithCell(const TsCompiledFormula& formula,
                                                           int64_t dRow, int64_t dCol) const = 0;
  // The formula of a cell of sheet formulaSheet after rows or columns of change.Sheet were
  // inserted or deleted: every reference into that sheet, absolute or relative, follows what it
  // points at; a range the point falls inside grows or shrinks; a reference to a deleted cell
  // becomes #REF!. nullptr when nothing changes.
  virtual std::shared_ptr<TsCompiledFormula> AdjustedForRowColChange(
      const TsCompiledFormula& /*formula*/, int32_t /*formulaSheet*/,
      const TsRowColChange& /*change*/) const {
    return nullptr;
  }
  // The same for the formula of a defined name of sheet nameSheet (-1: the workbook's, whose
  // references all name their sheet): its relative parts are offsets from the cell that uses
  // the name, and stay.
  virtual std::shared_ptr<TsCompiledFormula> AdjustedNameForRowColChange(
      const TsCompiledFormula& /*formula*/, int32_t /*nameSheet*/,
      const TsRowColChange& /*change*/) const {
    return nullptr;
  }
  // Calculates one formula record of a sheet (and what it refers to) into its cell.
  virtual void CalcFormula(TsWorkbook& workbook, int32_t sheet, TsFormula* formula) const = 0;
  // Evaluates a formula of the sheet for the cell at row, col, its relative references moved
  // by (dRow, dCol) from where they were parsed; reads the cells' current values and writes
  // nothing. A single-cell reference gives that cell's value, a range its first cell's.
  virtual TsFormulaValue EvaluateAt(TsWorkbook& /*workbook*/, int32_t /*sheet*/,
                                    const TsCompiledFormula& /*formula*/, uint32_t /*row*/,
                                    uint32_t /*col*/, int64_t /*dRow*/, int64_t /*dCol*/) const {
    TsFormulaValue v;
    v.Type = ctError;
    v.Error = errFormulaNotSupported;
    return v;
  }
  // What of the cell EvaluateAt's value of the formula can depend on (relative references,
  // ROW(), implicit intersection): kFormulaUsesRow, kFormulaUsesCol, both, or neither (then it
  // is one value at every cell while the cells stay as they are). By default both.
  static constexpr uint8_t kFormulaUsesRow = 1, kFormulaUsesCol = 2;
  virtual uint8_t PlaceUse(const TsCompiledFormula& /*formula*/) const {
    return kFormulaUsesRow | kFormulaUsesCol;
  }
  // An evaluator for EvaluateAt's calls on one sheet of the workbook; by default it makes them.
  virtual std::unique_ptr<TsFormulaCellEvaluator> CellEvaluator(TsWorkbook& workbook,
                                                                int32_t sheet) const {
    struct Calls final : TsFormulaCellEvaluator {
      const TsFormulaEngine& Engine;
      TsWorkbook& Book;
      int32_t Sheet;
      Calls(const TsFormulaEngine& e, TsWorkbook& b, int32_t s) : Engine(e), Book(b), Sheet(s) {}
      TsFormulaValue At(const TsCompiledFormula& f, uint32_t row, uint32_t col, int64_t dRow,
                        int64_t dCol) override {
        return Engine.EvaluateAt(Book, Sheet, f, row, col, dRow, dCol);
      }
    };
    return std::make_unique<Calls>(*this, workbook, sheet);
  }
  virtual std::unique_ptr<TsWorkbookCalculator> CreateCalculator(TsWorkbook& workbook) const = 0;
  // Called once a file is read: cached values take the type of their formula's result (a
  // boolean formula's 0 or 1 is a boolean), and one log line names what the engine cannot
  // calculate.
  virtual void ReviewReadFormulas(TsWorkbook& /*workbook*/) const {}
  // The formula, written for cell (baseRow, baseCol) of the sheet, evaluated as if it stood in
  // (row, col) (relative references follow) without writing anything: one value, or the
  // values of a reference's cells row by row (at most limit; a run of empty positions gives
  // one Empty).
  // Empty when the sheet has no workbook.
  virtual std::vector<TsFormulaCheckValue> EvaluateAt(const TsWorksheet& /*sheet*/,
                                                      const TsCompiledFormula& /*formula*/,
                                                      uint32_t /*baseRow*/, uint32_t /*baseCol*/,
                                                      uint32_t /*row*/, uint32_t /*col*/,
                                                      size_t /*limit*/) const {
    return {};
  }
};

// Installs the engine (kept for the life of the process; nullptr removes it).
void InstallFormulaEngine(const TsFormulaEngine* engine);
// The installed engine, nullptr when none is: then nothing is calculated.
const TsFormulaEngine* FormulaEngineOrNull();
// The installed engine; raises EReVuriradedoz "No formula engine is installed." when none is.
const TsFormulaEngine& FormulaEngine();

}  // namespace orla
