/*
 * Decides whether a typed value is allowed in a cell by the validations kept as a list of items
 * with cell ranges, lists the values such an item offers, and converts the enumerations to and
 * from their text names. A check finds the item through a tree over the ranges, then tests the
 * value against constant operands directly or formula operands through the formula engine. The
 * tree and the parsed formulas are caches filled by const calls when first needed. An edit of the
 * items must keep both in step: indexed_ marks the tree as current, and parsed formulas sit by
 * item index, two slots per item.
 */
#include "orla/model/data_validation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "orla/base/text.h"
#include "orla/base/text_fold.h"
#include "orla/model/formula_engine.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The three tables are indexed by enumerator value in both directions, so their order has to match
// the enumerations; a new enumerator needs its name at the same position.
constexpr const char* kKindNames[] = {"any",     "list", "whole",      "decimal",
                                      "date",    "time", "textLength", "custom"};
constexpr const char* kOperatorNames[] = {"between",  "notBetween",         "equal",
                                          "notEqual", "greaterThan",        "lessThan",
                                          "greaterThanOrEqual", "lessThanOrEqual"};
constexpr const char* kStyleNames[] = {"stop", "warning", "information"};

// The match is exact, including case. On false, out keeps the value the caller put there.
template <class E, size_t N>
bool FromName(const char* const (&names)[N], std::string_view name, E& out) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) {
      out = static_cast<E>(i);
      return true;
    }
  return false;
}

// A plain decimal number written in full, so that constant operands need no engine.
bool PlainNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  const char* b = text.c_str();
  char* e = nullptr;
  v = std::strtod(b, &e);
  // The whole text has to be consumed: "12.5" passes, while "5%" stops at the percent sign and is
  // left to the engine. An overflowing text such as "1e999" gives infinity and is refused too. v
  // may have been written even when the answer is false.
  return e == b + text.size() && std::isfinite(v);
}

bool Compare(TsValidationOperator op, double v, double a, double b) {
  switch (op) {
    // The bounds may come in either order: with operands 10 and 1, a value of 5 is tested against
    // 1 to 10 and holds. Both ends count as inside, so NotBetween excludes them.
    case TsValidationOperator::Between: return v >= std::min(a, b) && v <= std::max(a, b);
    case TsValidationOperator::NotBetween: return v < std::min(a, b) || v > std::max(a, b);
    case TsValidationOperator::Equal: return v == a;
    case TsValidationOperator::NotEqual: return v != a;
    case TsValidationOperator::Greater: return v > a;
    case TsValidationOperator::Less: return v < a;
    case TsValidationOperator::GreaterOrEqual: return v >= a;
    case TsValidationOperator::LessOrEqual: return v <= a;
  }
  return false;
}

// The text a number is typed as, for matching against list items and counting its length.
std::string NumberText(double v) {
  char buf[32];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3" and not a tail of
  // seventeen digits. The longest result, with sign, point and exponent, fits the buffer.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// foldedValue is the case-folded text of value, made once by the caller so that a long list does
// not fold it again for each item. It is only read when value is text.
bool SameItem(const TsValidationInput& value, const std::string& foldedValue,
              const TsFormulaCheckValue& item) {
  switch (item.Type) {
    case TsFormulaCheckValue::cvNumber:
    case TsFormulaCheckValue::cvBoolean:
      if (value.Type == TsValidationInput::viNumber || value.Type == TsValidationInput::viBoolean)
        return value.Number == item.Number;
      return false;
    case TsFormulaCheckValue::cvText:
      if (value.Type == TsValidationInput::viText) return FoldCase(item.Text) == foldedValue;
      // A typed number also matches a list item that spells it as text, by value and not by
      // spelling: 5 matches "5" and "5.0". The reverse does not hold, as text input is never
      // compared with a number item.
      if (value.Type == TsValidationInput::viNumber) {
        double d;
        return PlainNumber(item.Text, d) && d == value.Number;
      }
      return false;
    default: return false;
  }
}

}  // namespace

const char* ValidationKindName(TsValidationKind k) { return kKindNames[static_cast<size_t>(k)]; }
const char* ValidationOperatorName(TsValidationOperator op) {
  return kOperatorNames[static_cast<size_t>(op)];
}
const char* ValidationErrorStyleName(TsValidationErrorStyle s) {
  return kStyleNames[static_cast<size_t>(s)];
}
bool ValidationKindFromName(std::string_view name, TsValidationKind& k) {
  return FromName(kKindNames, name, k);
}
bool ValidationOperatorFromName(std::string_view name, TsValidationOperator& op) {
  return FromName(kOperatorNames, name, op);
}
bool ValidationErrorStyleFromName(std::string_view name, TsValidationErrorStyle& s) {
  return FromName(kStyleNames, name, s);
}

// Compares what the validation demands and shows but leaves out Ranges, so two validations that
// differ only in the cells they cover count as the same.
bool TsDataValidation::SameRules(const TsDataValidation& o) const {
  return Kind == o.Kind && Operator == o.Operator && ListItems == o.ListItems &&
         Formula1 == o.Formula1 && Formula2 == o.Formula2 && AllowBlank == o.AllowBlank &&
         ShowDropdown == o.ShowDropdown && ShowInputMessage == o.ShowInputMessage &&
         ShowErrorMessage == o.ShowErrorMessage && InputTitle == o.InputTitle &&
         InputMessage == o.InputMessage && ErrorTitle == o.ErrorTitle &&
         ErrorMessage == o.ErrorMessage && ErrorStyle == o.ErrorStyle;
}

TsDataValidations::TsDataValidations() = default;
TsDataValidations::~TsDataValidations() = default;

// Returns the new item's index, or -1 for a validation without ranges, which is not stored. The
// parse slots need no change here because Parsed grows them when it next runs.
int32_t TsDataValidations::Add(TsDataValidation v) {
  if (v.Ranges.empty()) return -1;
  for (TsCellRange& r : v.Ranges) {
    // The tree and the lookup test Row1 <= row <= Row2, and the same for columns, so a range with
    // swapped corners would never be found.
    if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
    if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
  }
  items_.push_back(std::move(v));
  indexed_ = false;
  return static_cast<int32_t>(items_.size() - 1);
}

void TsDataValidations::Replace(size_t i, TsDataValidation v) {
  if (i >= items_.size()) return;
  items_[i] = std::move(v);
  // Item i owns slots 2i and 2i+1, item 3 for example 6 and 7. They exist only if Parsed has run
  // since the item was added; if they do, they still hold the old operands and must be reset.
  if (2 * i + 1 < parsed_.size()) {
    parsed_[2 * i] = parsed_[2 * i + 1] = nullptr;
    parseTried_[2 * i] = parseTried_[2 * i + 1] = 0;
  }
  indexed_ = false;
}

void TsDataValidations::Remove(size_t i) {
  if (i >= items_.size()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  // Without slots for this item there are none for later items either, so only the tree is out of
  // date.
  if (2 * i + 1 >= parsed_.size()) {
    indexed_ = false;
    return;
  }
  // Both slots go with the item so that later ones stay aligned: after item 1 is removed, item 2
  // becomes item 1 and its slots 4 and 5 become 2 and 3.
  parsed_.erase(parsed_.begin() + static_cast<std::ptrdiff_t>(2 * i),
                parsed_.begin() + static_cast<std::ptrdiff_t>(2 * i + 2));
  parseTried_.erase(parseTried_.begin() + static_cast<std::ptrdiff_t>(2 * i),
                    parseTried_.begin() + static_cast<std::ptrdiff_t>(2 * i + 2));
  indexed_ = false;
}

void TsDataValidations::Clear() {
  items_.clear();
  parsed_.clear();
  parseTried_.clear();
  entries_.clear();
  nodes_.clear();
  indexed_ = false;
}

namespace {

// oldRow and oldCol are the anchor the texts were written against; the new anchor is read from v,
// so its ranges must already be in their final place.
void RewriteOperands(TsDataValidation& v, uint32_t oldRow, uint32_t oldCol,
                     const TsFormulaTextAdjuster& adjust) {
  for (std::string* text : {&v.Formula1, &v.Formula2}) {
    double number;
    if (text->empty() || PlainNumber(*text, number)) continue;  // a constant needs nothing
    *text = adjust(*text, oldRow, oldCol, v.BaseRow(), v.BaseCol());
  }
}

}  // namespace

void TsDataValidations::ApplyRowColChange(const TsRowColChange& change,
                                          const TsFormulaTextAdjuster& adjust) {
  if (items_.empty()) return;
  for (TsDataValidation& v : items_) {
    // The anchor has to be read before the ranges move. If rows inserted above take it from row 5
    // to row 7, adjust needs both to rewrite relative references.
    const uint32_t oldRow = v.BaseRow(), oldCol = v.BaseCol();
    // MoveRange changes the range in place, and a false answer drops it from the list.
    std::erase_if(v.Ranges, [&change](TsCellRange& r) { return !change.MoveRange(r); });
    if (!v.Ranges.empty() && adjust) RewriteOperands(v, oldRow, oldCol, adjust);
  }
  // Removing items shifts the indexes of those behind them, so parse slots and tree entries, which
  // both refer to items by index, cannot be kept.
  std::erase_if(items_, [](const TsDataValidation& v) { return v.Ranges.empty(); });
  // Operands are parsed again from their new texts; the tree is built again on the next lookup.
  parsed_.clear();
  parseTried_.clear();
  entries_.clear();
  nodes_.clear();
  indexed_ = false;
}

// The ranges do not move here, so old and new anchor are the same and the tree stays valid; only
// the parsed operands are dropped.
void TsDataValidations::AdjustFormulas(const TsFormulaTextAdjuster& adjust) {
  if (items_.empty() || !adjust) return;
  for (TsDataValidation& v : items_) RewriteOperands(v, v.BaseRow(), v.BaseCol(), adjust);
  parsed_.clear();
  parseTried_.clear();
}

// A bounding-box tree over all ranges: split at the median of the wider spread of range
// centres, so that ranges that do not overlap (the usual case) are found in about log n steps.
void TsDataValidations::BuildIndex() const {
  entries_.clear();
  nodes_.clear();
  for (size_t i = 0; i < items_.size(); ++i)
    for (const TsCellRange& r : items_[i].Ranges)
      entries_.push_back({r, static_cast<int32_t>(i)});
  if (!entries_.empty()) {
    nodes_.reserve(2 * entries_.size() / 4 + 2);
    BuildNode(0, static_cast<uint32_t>(entries_.size()));
  }
  indexed_ = true;
}

// Builds the node for entries begin to end, end excluded, and returns its index; the span must not
// be empty. A node is appended before its children, which puts the root at index 0, where IndexAt
// starts.
int32_t TsDataValidations::BuildNode(uint32_t begin, uint32_t end) const {
  constexpr uint32_t kLeaf = 4;
  TsCellRange box = entries_[begin].Range;
  uint64_t minR = UINT64_MAX, maxR = 0, minC = UINT64_MAX, maxC = 0;
  for (uint32_t i = begin; i < end; ++i) {
    const TsCellRange& r = entries_[i].Range;
    box.Row1 = std::min(box.Row1, r.Row1);
    box.Col1 = std::min(box.Col1, r.Col1);
    box.Row2 = std::max(box.Row2, r.Row2);
    box.Col2 = std::max(box.Col2, r.Col2);
    // First plus last is twice the centre, which orders ranges the same way without a division; 64
    // bits keep the sum from overflowing.
    const uint64_t cr = uint64_t{r.Row1} + r.Row2, cc = uint64_t{r.Col1} + r.Col2;
    minR = std::min(minR, cr);
    maxR = std::max(maxR, cr);
    minC = std::min(minC, cc);
    maxC = std::max(maxC, cc);
  }
  const int32_t id = static_cast<int32_t>(nodes_.size());
  nodes_.push_back({box, begin, end});
  if (end - begin <= kLeaf) return id;
  const bool byRow = maxR - minR >= maxC - minC;
  // The split goes by count, not by position, so even ranges with equal centres are halved and the
  // recursion ends. Five entries become two and three, both leaves.
  const uint32_t mid = begin + (end - begin) / 2;
  // Reorders entries only within this node's span, so the spans of nodes already built elsewhere
  // keep their contents.
  std::nth_element(entries_.begin() + begin, entries_.begin() + mid, entries_.begin() + end,
                   [byRow](const Entry& a, const Entry& b) {
                     return byRow ? uint64_t{a.Range.Row1} + a.Range.Row2 <
                                        uint64_t{b.Range.Row1} + b.Range.Row2
                                  : uint64_t{a.Range.Col1} + a.Range.Col2 <
                                        uint64_t{b.Range.Col1} + b.Range.Col2;
                   });
  const int32_t left = BuildNode(begin, mid);
  const int32_t right = BuildNode(mid, end);
  // The node is reached by index again because the recursive calls append to nodes_ and may move
  // its storage; a reference taken earlier could dangle.
  nodes_[static_cast<size_t>(id)].Left = left;
  nodes_[static_cast<size_t>(id)].Right = right;
  return id;
}

// Returns the item holding the cell, or -1. Where ranges of several items overlap, the one with
// the lowest index wins, so the search cannot stop at the first hit: boxes of sibling nodes may
// overlap and entries are not in item order.
int32_t TsDataValidations::IndexAt(uint32_t row, uint32_t col) const {
  if (items_.empty()) return -1;
  if (!indexed_) BuildIndex();
  int32_t best = -1;
  int32_t stack[128];
  int top = 0;
  stack[top++] = 0;
  auto inside = [row, col](const TsCellRange& r) {
    return row >= r.Row1 && row <= r.Row2 && col >= r.Col1 && col <= r.Col2;
  };
  while (top > 0) {
    const Node& n = nodes_[static_cast<size_t>(stack[--top])];
    if (!inside(n.Box)) continue;
    if (n.Left < 0) {
      for (uint32_t i = n.Begin; i < n.End; ++i)
        if (inside(entries_[i].Range) && (best < 0 || entries_[i].Item < best))
          best = entries_[i].Item;
      continue;
    }
    // The tree is balanced, so its depth stays far below the stack's size.
    if (top + 2 <= 128) {
      stack[top++] = n.Left;
      stack[top++] = n.Right;
    }
  }
  return best;
}

// which is 1 or 2 and picks the operand. The result is null when there is no engine, no text or no
// valid parse, and callers have to test for it.
std::shared_ptr<TsCompiledFormula> TsDataValidations::Parsed(const TsWorksheet& sheet,
                                                            size_t index, int which) const {
  const size_t slot = 2 * index + static_cast<size_t>(which - 1);
  if (parsed_.size() < 2 * items_.size()) {
    parsed_.resize(2 * items_.size());
    parseTried_.resize(2 * items_.size());
  }
  if (parseTried_[slot]) return parsed_[slot];
  // Marked before the attempt, so a text that fails to parse is not parsed again for every check;
  // the mark lasts until an edit resets the slot.
  parseTried_[slot] = 1;
  const std::string& text = which == 1 ? items_[index].Formula1 : items_[index].Formula2;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine || text.empty()) return nullptr;
  try {
    parsed_[slot] = engine->Parse(sheet, text, false);
  } catch (const std::exception&) {
    parsed_[slot] = nullptr;  // an operand that does not parse fails every check
  }
  return parsed_[slot];
}

std::vector<std::string> TsDataValidations::ListValues(const TsWorksheet& sheet, size_t index,
                                                       uint32_t row, uint32_t col) const {
  std::vector<std::string> out;
  if (index >= items_.size()) return out;
  const TsDataValidation& v = items_[index];
  // Fixed items take precedence over a formula. With neither, the result is an empty list.
  if (!v.ListItems.empty() || v.Formula1.empty()) return v.ListItems;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  std::shared_ptr<TsCompiledFormula> f = Parsed(sheet, index, 1);
  if (!engine || !f) return out;
  // Anchor and asked cell are both passed, so one formula can give different lists across the
  // range. Results that are not text, number or boolean, such as empty cells, are left out.
  for (const TsFormulaCheckValue& x : engine->EvaluateAt(sheet, *f, v.BaseRow(), v.BaseCol(),
                                                         row, col, kMaxValidationListItems)) {
    if (x.Type == TsFormulaCheckValue::cvText) out.push_back(x.Text);
    else if (x.Type == TsFormulaCheckValue::cvNumber) out.push_back(NumberText(x.Number));
    else if (x.Type == TsFormulaCheckValue::cvBoolean) out.push_back(x.Number ? "TRUE" : "FALSE");
  }
  return out;
}

bool TsDataValidations::Check(const TsWorksheet& sheet, uint32_t row, uint32_t col,
                              const TsValidationInput& value) const {
  const int32_t i = IndexAt(row, col);
  // A cell that no validation covers accepts everything.
  return i < 0 || CheckItem(sheet, static_cast<size_t>(i), row, col, value);
}

bool TsDataValidations::CheckItem(const TsWorksheet& sheet, size_t index, uint32_t row,
                                  uint32_t col, const TsValidationInput& value) const {
  const TsDataValidation& v = items_[index];
  if (v.Kind == TsValidationKind::Any) return true;
  // Blank input is settled by AllowBlank alone, before any operand is looked at, for every kind
  // except Any.
  if (value.Type == TsValidationInput::viEmpty ||
      (value.Type == TsValidationInput::viText && value.Text.empty()))
    return v.AllowBlank;
  const TsFormulaEngine* engine = FormulaEngineOrNull();

  // The operand as a value at the cell: a constant directly, else through the engine.
  auto operand = [&](int which, TsFormulaCheckValue& out) {
    const std::string& text = which == 1 ? v.Formula1 : v.Formula2;
    double d;
    if (PlainNumber(text, d)) {
      out.Type = TsFormulaCheckValue::cvNumber;
      out.Number = d;
      return true;
    }
    // An operand with empty text ends here as well, since it has no parsed formula, and so the
    // check fails.
    std::shared_ptr<TsCompiledFormula> f = Parsed(sheet, index, which);
    if (!engine || !f) return false;
    std::vector<TsFormulaCheckValue> r =
        engine->EvaluateAt(sheet, *f, v.BaseRow(), v.BaseCol(), row, col, 1);
    // Only the first value counts; the limit of 1 tells the engine that no more are wanted.
    if (r.empty()) return false;
    out = std::move(r.front());
    return true;
  };
  auto number = [&](int which, double& out) {
    TsFormulaCheckValue x;
    if (!operand(which, x)) return false;
    if (x.Type == TsFormulaCheckValue::cvNumber || x.Type == TsFormulaCheckValue::cvBoolean) {
      out = x.Number;
      return true;
    }
    // An operand that refers to an empty cell counts as 0, and text that spells a plain number
    // counts as that number.
    if (x.Type == TsFormulaCheckValue::cvEmpty) {
      out = 0;
      return true;
    }
    return x.Type == TsFormulaCheckValue::cvText && PlainNumber(x.Text, out);
  };
  auto compare = [&](double x) {
    double a = 0, b = 0;
    if (!number(1, a)) return false;
    // The second operand is read only when the operator needs it, so a leftover or broken Formula2
    // does not fail a check such as Equal.
    if (v.TwoOperands() && !number(2, b)) return false;
    return Compare(v.Operator, x, a, b);
  };

  switch (v.Kind) {
    case TsValidationKind::Any: return true;
    case TsValidationKind::List: {
      const std::string folded =
          value.Type == TsValidationInput::viText ? FoldCase(value.Text) : std::string();
      // The same choice as in ListValues, so that what is offered and what is accepted come from
      // one source. With neither items nor formula, all input that is not blank is refused.
      if (!v.ListItems.empty() || v.Formula1.empty()) {
        for (const std::string& item : v.ListItems) {
          TsFormulaCheckValue x;
          x.Type = TsFormulaCheckValue::cvText;
          x.Text = item;
          if (SameItem(value, folded, x)) return true;
        }
        return false;
      }
      std::shared_ptr<TsCompiledFormula> f = Parsed(sheet, index, 1);
      if (!engine || !f) return false;
      for (const TsFormulaCheckValue& x : engine->EvaluateAt(
               sheet, *f, v.BaseRow(), v.BaseCol(), row, col, kMaxValidationListItems))
        if (SameItem(value, folded, x)) return true;
      return false;
    }
    case TsValidationKind::WholeNumber:
      // 3.0 passes because it equals its floor, 3.5 does not. Booleans and text are refused even
      // if they look like whole numbers.
      if (value.Type != TsValidationInput::viNumber || value.Number != std::floor(value.Number))
        return false;
      return compare(value.Number);
    case TsValidationKind::Decimal:
    case TsValidationKind::Date:
    case TsValidationKind::Time:
      if (value.Type != TsValidationInput::viNumber) return false;
      return compare(value.Number);
    case TsValidationKind::TextLength: {
      // Text the input carries is counted first; a number without it is counted as NumberText
      // writes it, so 1234.5 has length 6.
      const std::string text = !value.Text.empty() || value.Type == TsValidationInput::viText
                                   ? value.Text
                                   : NumberText(value.Number);
      return compare(static_cast<double>(Utf8Length(text)));
    }
    case TsValidationKind::Custom: {
      TsFormulaCheckValue x;
      if (!operand(1, x)) return false;
      // TRUE or any number other than 0 accepts the input; text, an empty result or an error
      // refuses it.
      if (x.Type == TsFormulaCheckValue::cvBoolean || x.Type == TsFormulaCheckValue::cvNumber)
        return x.Number != 0;
      return false;
    }
  }
  return false;
}

}  // namespace orla
