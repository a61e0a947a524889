// Evaluation of a compiled formula: a stack machine over the node array (which is in RPN
// order), reading cells through a book of sheets. Evaluation itself never calculates other
// formulas: the calculation driver (calc.h) brings every referenced formula up to date first.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formula/formula.h"
#include "orla/formula/result.h"
#include "orla/base/format_settings.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/types.h"

namespace orla {

class TsLookupCache;
class TsRangeSums;
struct TsCriteriaSettings;  // model/workbook.h

// What evaluation and calculation read and write of a workbook: its sheets by index with their
// cell and formula stores, the locale settings and the error log. The workbook provides one
// (calc.h); tests and tools may use a book of plain stores.
class TsCalcBook : public TsFormulaContext {
 public:
  virtual int32_t CalcSheetCount() const = 0;
  // nullptr when there is no sheet at the index.
  virtual TsCells* CalcSheetCells(int32_t sheet) const = 0;
  virtual TsFormulas* CalcSheetFormulas(int32_t sheet) const = 0;
  // The worksheet object of the index, when the book has them (nullptr otherwise).
  virtual TsWorksheet* CalcWorksheet(int32_t /*sheet*/) const { return nullptr; }
  virtual const TFormatSettings& CalcFormatSettings() const = 0;
  // How criteria match texts; nullptr for the defaults.
  virtual const TsCriteriaSettings* CalcCriteriaSettings() const { return nullptr; }
  virtual void CalcErrorMsg(std::string msg) = 0;
  virtual bool CalcIgnoreFormulas() const { return false; }
  // The parsed formula of a defined name as the formulas of the sheet see it (the sheet's
  // own name before the global one); nullptr for an unknown name or one whose text does not
  // parse.
  virtual const TsCompiledFormula* CalcNameFormula(std::string_view /*name*/,
                                                   int32_t /*sheet*/) const {
    return nullptr;
  }

  // The cell a result is written into: the stored one, else a new one.
  virtual TCell* CalcGetCell(int32_t sheet, uint32_t row, uint32_t col);
  // Called after a result was written into a cell.
  virtual void CalcCellChanged(int32_t /*sheet*/, uint32_t /*row*/, uint32_t /*col*/) {}
  // Gives the cell a hyperlink (the result of HYPERLINK).
  virtual void CalcWriteHyperlink(int32_t sheet, TCell& cell, const std::string& target);
  // Held while results are written, so that writing does not drop the formula.
  virtual void CalcLockFormulas(bool /*lock*/) {}

  const TCell* FindCell(int32_t sheet, uint32_t row, uint32_t col) const {
    const TsCells* cells = CalcSheetCells(sheet);
    return cells ? cells->FindCell(row, col) : nullptr;
  }

  // Lookups keep an index of the long lines they search (lookup_cache.h) until a cell of the
  // line changes: every change of a cell value is told here (cheap while there is none).
  void CalcLookupCellChanged(int32_t sheet, uint32_t row, uint32_t col);
  void CalcDropLookupCaches();
  std::shared_ptr<TsLookupCache> LookupCache;

  // Formulas evaluated (or given the circular-reference error) so far.
  uint64_t CalcEvaluations = 0;
  // Formulas given an error because they could not be calculated (circular references).
  uint64_t CalcFailures = 0;
};

// The settings expressions use for text they read: the book's short date, short time and long
// time formats with "." as decimal and "," as thousand and list separator.
TFormatSettings ExprFormatSettingsFor(const TFormatSettings& bookSettings);

// Where and with what a formula is evaluated.
struct TsEvalCall {
  TsCalcBook* Book = nullptr;
  int32_t Sheet = 0;              // the formula's own sheet
  uint32_t Row = 0, Col = 0;      // the formula's cell
  const TFormatSettings* Settings = &DefaultFormatSettings();  // expression settings
  // Copy mode: relative references read shifted by these (added modulo 2^32).
  bool CopyMode = false;
  uint32_t RowShift = 0, ColShift = 0;
  // Within a defined name: the shifted references wrap around the sheet (names keep their
  // relative references relative to A1).
  bool WrapShift = false;
  // Defined names being evaluated around this call, and what is left of the one formula's
  // allowance of name evaluations (nullptr: none under way yet).
  uint32_t NameDepth = 0;
  uint32_t* NameBudget = nullptr;
  // An array formula: ranges in operators and scalar functions go element by element, and
  // the result may be an array.
  bool ArrayContext = false;
  // References that functions made while evaluating (OFFSET, INDIRECT), which the text of the
  // formula does not show: the calculation brings the formulas there up to date and evaluates
  // again. nullptr: not recorded.
  std::vector<TsCellRange3d>* DynamicRefs = nullptr;
  // Under MULTIPLE.OPERATIONS: what its input cells are assumed to hold; the references read
  // go through ApplyWhatIf. nullptr: none.
  struct TsWhatIf* WhatIf = nullptr;
  // Sums of growing ranges kept by the calculation under way (range_sums.h); nullptr: none.
  TsRangeSums* RangeSums = nullptr;
};

// A reference just read under call.WhatIf: an input cell becomes its assumed value, a formula
// cell its value under the assumption, a range whose values the assumption changes #VALUE!.
void ApplyWhatIf(TsExpressionResult& ref, const TsEvalCall& call);

// Names within names deeper than this (a cycle among names among them) give #REF!.
inline constexpr uint32_t kMaxNameDepth = 64;
// Name evaluations one name of a formula may cause, nested ones included: names that use
// other names several times cannot make an evaluation grow without bound.
inline constexpr uint32_t kMaxNameEvaluations = 10000;

// The references a defined name stands for, with the names it uses followed (each once, at
// most kMaxNameDepth deep): cell and range nodes, each naming its sheet (a reference of the
// name without a sheet names the given one) and with its relative parts moved to where the
// name is used, the cell at row, col. For the calculation order of formulas that use names.
// The formulas of the names followed go to formulas when given.
void AppendNameReferences(const TsCalcBook& book, std::string_view name, int32_t sheet,
                          uint32_t row, uint32_t col, std::vector<TsFormulaNode>& out,
                          std::vector<const TsCompiledFormula*>* formulas = nullptr);

using TsExprArgs = std::span<const TsExpressionResult>;

// A built-in function: fills result (already tagged with the registered result type) from the
// evaluated arguments. It may raise: the function node turns that into an error value.
using TsFunctionHandler = void (*)(TsExpressionResult& result, TsExprArgs args,
                                   const TsEvalCall& call);
struct TsFunctionHandlerEntry {
  const char* Name;
  TsFunctionHandler Handler;
};

// The handler tables of the function library, one per source file. A new handler is one entry
// in its file's table; a new table is one line in AllFunctionHandlerTables (eval.cpp).
std::span<const TsFunctionHandlerEntry> LogicalFunctionHandlers();
std::span<const TsFunctionHandlerEntry> InfoFunctionHandlers();
std::span<const TsFunctionHandlerEntry> MathFunctionHandlers();
std::span<const TsFunctionHandlerEntry> StatisticsFunctionHandlers();
std::span<const TsFunctionHandlerEntry> StringFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DateTimeFunctionHandlers();
std::span<const TsFunctionHandlerEntry> LookupFunctionHandlers();
std::span<const TsFunctionHandlerEntry> LookupRefFunctionHandlers();
std::span<const TsFunctionHandlerEntry> ConditionalFunctionHandlers();
std::span<const TsFunctionHandlerEntry> SubtotalFunctionHandlers();
std::span<const TsFunctionHandlerEntry> MatrixFunctionHandlers();
std::span<const TsFunctionHandlerEntry> MathMoreFunctionHandlers();
std::span<const TsFunctionHandlerEntry> TextMoreFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DateMoreFunctionHandlers();
std::span<const TsFunctionHandlerEntry> InfoMoreFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DistributionFunctionHandlers();
std::span<const TsFunctionHandlerEntry> EngineeringFunctionHandlers();
std::span<const TsFunctionHandlerEntry> StatisticsMoreFunctionHandlers();
std::span<const TsFunctionHandlerEntry> FinanceFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DatabaseFunctionHandlers();
std::span<const TsFunctionHandlerEntry> ComplexFunctionHandlers();
std::span<const TsFunctionHandlerEntry> SpillFunctionHandlers();
std::span<const TsFunctionHandlerEntry> BesselFunctionHandlers();
std::span<const TsFunctionHandlerEntry> MathTrigFunctionHandlers();
std::span<const TsFunctionHandlerEntry> InfoCellFunctionHandlers();
std::span<const TsFunctionHandlerEntry> InfoOtherFunctionHandlers();
std::span<const TsFunctionHandlerEntry> TextWebFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DateAddInFunctionHandlers();
std::span<const TsFunctionHandlerEntry> FourierFunctionHandlers();
std::span<const TsFunctionHandlerEntry> WhatIfFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DynamicLookupFunctionHandlers();
std::span<const TsFunctionHandlerEntry> DynamicArrayFunctionHandlers();

// The handler of a built-in function, nullptr when the library has none.
TsFunctionHandler FindFunctionHandler(const TsExprIdentifierDef* def);
// The handler with what evaluation needs to know of its arguments, nullptr when the library
// has none; a formula's calls keep it (TsFormulaFuncRef::Info).
struct TsCallInfo;
const TsCallInfo* FindCallInfo(const TsExprIdentifierDef* def);

// Reusable stack of an evaluator: with one kept across calls, numeric formulas evaluate
// without allocating.
struct TsEvalScratch {
  std::vector<TsExpressionResult> Stack;
  std::vector<uint8_t> Which;  // arguments taken element by element
  std::vector<int32_t> Depth;  // of array-taking arguments, by node
};

// Evaluates the formula. A handler failure becomes an error value and one line in the book's
// error log naming the cell.
void EvaluateFormula(const TsCompiledFormula& f, const TsEvalCall& call,
                     TsExpressionResult& result, TsEvalScratch& scratch);
TsExpressionResult EvaluateFormula(const TsCompiledFormula& f, const TsEvalCall& call);

// "Sheet1!B3": the cell's name in log lines.
std::string CalcCellName(const TsCalcBook* book, int32_t sheet, uint32_t row, uint32_t col);

}  // namespace orla
