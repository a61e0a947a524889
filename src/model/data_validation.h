// Data validation: what a cell accepts. A sheet keeps a list of validations, each over one or
// more ranges; typing into a cell is checked against the validation that covers it. Formula
// operands are kept as A1 text without "=", written as if they stood in the top-left cell of
// the first range; they are parsed and evaluated through the formula engine interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/row_col_change.h"
#include "orla/model/types.h"

namespace orla {

class TsCompiledFormula;
class TsWorksheet;

enum class TsValidationKind : uint8_t {
  Any,
  List,
  WholeNumber,
  Decimal,
  Date,
  Time,
  TextLength,
  Custom
};

enum class TsValidationOperator : uint8_t {
  Between,
  NotBetween,
  Equal,
  NotEqual,
  Greater,
  Less,
  GreaterOrEqual,
  LessOrEqual
};

enum class TsValidationErrorStyle : uint8_t { Stop, Warning, Information };

// More items than this in an inline list are dropped with a log line by the readers, and a
// source range gives at most this many values to compare with.
inline constexpr size_t kMaxValidationListItems = 32767;
// Validations beyond this count on one sheet are dropped by the readers with a log line.
inline constexpr size_t kMaxValidationsPerSheet = 1000000;

struct TsDataValidation {
  TsCellRangeArray Ranges;
  TsValidationKind Kind = TsValidationKind::Any;
  TsValidationOperator Operator = TsValidationOperator::Between;
  // List: the items typed into the validation itself; when empty, Formula1 is the source (a
  // range, a name or a formula giving one).
  std::vector<std::string> ListItems;
  std::string Formula1, Formula2;
  bool AllowBlank = true;
  bool ShowDropdown = true;
  bool ShowInputMessage = false;
  bool ShowErrorMessage = true;
  std::string InputTitle, InputMessage;
  std::string ErrorTitle, ErrorMessage;
  TsValidationErrorStyle ErrorStyle = TsValidationErrorStyle::Stop;

  // The operator uses the second operand.
  bool TwoOperands() const {
    return Operator == TsValidationOperator::Between ||
           Operator == TsValidationOperator::NotBetween;
  }
  bool UsesOperator() const {
    return Kind == TsValidationKind::WholeNumber || Kind == TsValidationKind::Decimal ||
           Kind == TsValidationKind::Date || Kind == TsValidationKind::Time ||
           Kind == TsValidationKind::TextLength;
  }
  // The top-left cell of the first range, which the formulas are written from.
  uint32_t BaseRow() const { return Ranges.empty() ? 0 : Ranges.front().Row1; }
  uint32_t BaseCol() const { return Ranges.empty() ? 0 : Ranges.front().Col1; }
  bool SameRules(const TsDataValidation& o) const;
  bool operator==(const TsDataValidation&) const = default;
};

// A value to check, as recognised from what the user typed.
struct TsValidationInput {
  enum Kind : uint8_t { viEmpty, viNumber, viText, viBoolean } Type = viEmpty;
  double Number = 0;  // Number (a date or time as its serial); Boolean as 0 or 1
  std::string Text;   // Text; for the other kinds the text as typed (for text length)
};

const char* ValidationKindName(TsValidationKind k);
const char* ValidationOperatorName(TsValidationOperator op);
const char* ValidationErrorStyleName(TsValidationErrorStyle s);
// The names above back to values; false for an unknown name.
bool ValidationKindFromName(std::string_view name, TsValidationKind& k);
bool ValidationOperatorFromName(std::string_view name, TsValidationOperator& op);
bool ValidationErrorStyleFromName(std::string_view name, TsValidationErrorStyle& s);

// The validations of one sheet, with an index that finds the one covering a cell in about
// logarithmic time. Where ranges overlap the validation added first wins.
class TsDataValidations {
 public:
  // Follows an insertion or deletion of rows or columns of its sheet: ranges move, grow,
  // shrink or go; rule formulas are rewritten through adjust.
  void ApplyRowColChange(const TsRowColChange& change, const TsFormulaTextAdjuster& adjust);
  // Another sheet's rows or columns changed: the ranges stay, operands (which may refer to
  // that sheet) are rewritten through adjust with their anchor unmoved.
  void AdjustFormulas(const TsFormulaTextAdjuster& adjust);

  TsDataValidations();
  ~TsDataValidations();
  TsDataValidations(const TsDataValidations&) = delete;
  TsDataValidations& operator=(const TsDataValidations&) = delete;

  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const TsDataValidation& At(size_t i) const { return items_[i]; }
  const std::deque<TsDataValidation>& Items() const { return items_; }
  // A validation without ranges is not added; returns its index (or -1).
  int32_t Add(TsDataValidation v);
  void Replace(size_t i, TsDataValidation v);
  void Remove(size_t i);
  void Clear();

  // The index of the validation covering the cell, -1 when none does.
  int32_t IndexAt(uint32_t row, uint32_t col) const;
  const TsDataValidation* At(uint32_t row, uint32_t col) const {
    const int32_t i = IndexAt(row, col);
    return i < 0 ? nullptr : &items_[static_cast<size_t>(i)];
  }

  // Whether the value passes the validation of the cell of the sheet (true without one).
  // Operands, list sources and custom formulas are evaluated at the cell through the formula
  // engine; a custom formula reads the sheet as it stands, so a caller writes the value
  // before it checks one.
  bool Check(const TsWorksheet& sheet, uint32_t row, uint32_t col,
             const TsValidationInput& value) const;
  // The values a list offers at the cell: its inline items or the source range's values
  // (at most kMaxValidationListItems).
  std::vector<std::string> ListValues(const TsWorksheet& sheet, size_t index, uint32_t row,
                                      uint32_t col) const;

 private:
  struct Entry {
    TsCellRange Range;
    int32_t Item;
  };
  struct Node {
    TsCellRange Box;
    uint32_t Begin, End;  // entries_[Begin, End)
    int32_t Left = -1, Right = -1;
  };
  void BuildIndex() const;
  int32_t BuildNode(uint32_t begin, uint32_t end) const;
  std::shared_ptr<TsCompiledFormula> Parsed(const TsWorksheet& sheet, size_t index,
                                            int which) const;
  bool CheckItem(const TsWorksheet& sheet, size_t index, uint32_t row, uint32_t col,
                 const TsValidationInput& value) const;

  // A deque, so that adding one never moves the others: sheets can hold many thousands.
  std::deque<TsDataValidation> items_;
  mutable std::vector<Entry> entries_;
  mutable std::vector<Node> nodes_;
  mutable bool indexed_ = false;
  // Parsed operands per validation (1 and 2), made on first use.
  mutable std::vector<std::shared_ptr<TsCompiledFormula>> parsed_;
  mutable std::vector<uint8_t> parseTried_;
};

}  // namespace orla
