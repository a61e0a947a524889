// Recursive-descent parser of formula text (three dialects) into the compact node array, and
// back to text and RPN arrays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "orla/formula/formula.h"
#include "orla/formula/registry.h"
#include "orla/model/rpn.h"
#include "orla/formula/scanner.h"
#include "orla/base/format_settings.h"
#include "orla/model/types.h"

namespace orla {

// Parentheses and function calls may nest this deep; deeper text is refused.
inline constexpr int kMaxFormulaNesting = 256;

class TsExpressionParser {
 public:
  // The context resolves sheet names (may be null: every sheet reference is then #REF!);
  // sheetIndex is the formula's own sheet.
  explicit TsExpressionParser(const TsFormulaContext* context = nullptr, int32_t sheetIndex = -1);
  virtual ~TsExpressionParser() = default;
  TsExpressionParser(const TsExpressionParser&) = delete;
  TsExpressionParser& operator=(const TsExpressionParser&) = delete;

  // Text of the formula (without "="), built from the tree; empty without a tree.
  std::string Expression() const;
  // Parses with the parser's own format settings.
  void SetExpression(const std::string& text);
  virtual std::string GetLocalizedExpression(const TFormatSettings& settings);
  virtual void SetLocalizedExpression(const TFormatSettings& settings, const std::string& text);

  TsRPNFormula GetRPNFormula() const;
  // Replaces text and tree by the formula of the array. Elements below the root's operands
  // that nothing consumes are ignored; an array whose operators lack operands raises
  // "Malformed RPN formula".
  void SetRPNFormula(const TsRPNFormula& rpn);

  void SetDialect(TsFormulaDialect d);
  TsFormulaDialect Dialect() const { return dialect_; }
  char ListSeparator() const { return listSep_; }
  void SetBuiltIns(TsBuiltInExprCategories categories) { builtIns_ = categories; }
  TsBuiltInExprCategories BuiltIns() const { return builtIns_; }
  // Calls of functions nobody defines are kept by name (worksheet formulas) instead of refused.
  void SetKeepUnknownFunctions(bool keep) { keepUnknown_ = keep; }
  bool KeepUnknownFunctions() const { return keepUnknown_; }
  // The parser's own definitions (variables, functions); they take precedence over built-ins.
  TsExprIdentifierDefs& Identifiers() { return own_; }
  virtual const TsExprIdentifierDef* IdentifierByName(std::string_view name) const;

  const TFormatSettings& FormatSettings() const { return settings_; }
  const TsFormulaContext* Context() const { return context_; }
  int32_t SheetIndex() const { return sheetIndex_; }
  void SetSheetIndex(int32_t index) { sheetIndex_ = index; }

  // R1C1 text is relative to this cell.
  void SetBaseCell(uint32_t row, uint32_t col) {
    baseRow_ = row;
    baseCol_ = col;
  }
  // While both cells are set, relative references read shifted by destination minus source;
  // (nullptr, nullptr) ends it. The source cell also becomes the R1C1 base.
  void SetCopyCells(const TCell* source, const TCell* destination);
  bool InCopyMode() const { return copyMode_; }

  bool HasFormula() const { return formula_ != nullptr; }
  const std::shared_ptr<TsCompiledFormula>& Formula() const { return formula_; }
  // Adopts a formula parsed elsewhere (the text is then built from it).
  void SetFormula(std::shared_ptr<TsCompiledFormula> f);
  bool Has3DLinks() const { return formula_ && formula_->Has3DLinks(); }
  // Calls the visitor for every cell and range reference; returns true when a visitor set
  // its flag (the formula text must be rebuilt).
  bool IterateNodes(const std::function<void(TsFormulaNode& node, bool& mustRebuild)>& visitor);

  TsFormulaEnv Env() const;

 private:
  const TsFormulaContext* context_;
  int32_t sheetIndex_;
  TsBuiltInExprCategories builtIns_;
  bool keepUnknown_ = false;
  TsExprIdentifierDefs own_;
  TsFormulaDialect dialect_ = fdExcelA1;
  char listSep_ = ',';
  TFormatSettings settings_;
  std::string text_;
  char parsedListSep_ = ',';
  char parsedDecimalSep_ = '.';
  std::shared_ptr<TsCompiledFormula> formula_;
  uint32_t baseRow_ = 0, baseCol_ = 0;
  bool copyMode_ = false;
  uint32_t rowShift_ = 0, colShift_ = 0;
};

// The parser of worksheet formulas: every built-in function is known.
class TsSpreadsheetParser : public TsExpressionParser {
 public:
  explicit TsSpreadsheetParser(const TsFormulaContext* context = nullptr, int32_t sheetIndex = -1)
      : TsExpressionParser(context, sheetIndex) {
    SetBuiltIns(AllBuiltInCategories);
    SetKeepUnknownFunctions(true);
  }
};

// Parses formula text (a leading "=" is skipped) with every built-in function known, using
// the context, sheet and separators of env. Raises EExprScanner / EExprParser.
std::shared_ptr<TsCompiledFormula> ParseFormula(std::string_view text, const TsFormulaEnv& env);
// Builds a formula from an RPN array with every built-in function known.
std::shared_ptr<TsCompiledFormula> FormulaFromRPN(const TsRPNFormula& rpn,
                                                  const TsFormulaEnv& env);

}  // namespace orla
