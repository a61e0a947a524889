/*
 * Keeps the table of identifiers, functions and variables, that formulas can name, and fills one
 * such table with the built-in functions. Definitions live in items_, while byName_ (upper-cased
 * names) and byCode_ hold positions in it, so code that removes or reorders items must rebuild
 * both maps. Adding a definition checks its name and type letters, stores it and then calls
 * Changed; setters on a definition reach the same call through owner_, when there is one. Bad
 * input is reported by throwing EExprParser, and lookups that may fail return -1 or a null pointer
 * instead.
 */
#include "orla/formula/registry.h"

#include <charconv>

#include "orla/formula/exceptions.h"

namespace orla {

void RaiseParserError(const std::string& message) { throw EExprParser(message); }

namespace {

// Independent of the locale: bytes outside a to z pass through unchanged, so non-ASCII letters in
// a name are matched exactly, case included.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperKey(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

}  // namespace

const char* ResultTypeName(TsResultType t) {
  // Indexed by the enum value, so the order here must follow TsResultType; a type added to the
  // enum before rtRefList needs its name at the same position.
  static const char* const names[] = {"rtEmpty",  "rtBoolean",   "rtInteger", "rtFloat",
                                      "rtDateTime", "rtString",  "rtCell",    "rtCellRange",
                                      "rtHyperlink", "rtError",  "rtMissingArg", "rtAny",
                                      "rtArray", "rtRefList"};
  return t <= rtRefList ? names[t] : "";
}

TsResultType CharToResultType(char letter) {
  // Case is ignored because a lower-case parameter letter means the same type but marks the
  // argument optional: f and F both give rtFloat.
  switch (AsciiUpper(letter)) {
    case '?': return rtAny;
    case 'B': return rtBoolean;
    case 'C': return rtCell;
    case 'D': return rtDateTime;
    case 'F': return rtFloat;
    case 'I': return rtInteger;
    case 'R': return rtCellRange;
    case 'S': return rtString;
    default: {
      std::string msg(1, '"');
      msg += letter;
      msg += "\" is not a valid return type indicator";
      RaiseParserError(msg);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TsExprIdentifierDef

int TsExprIdentifierDef::ArgumentCount() const {
  // The sign carries the variable-count flag: two declared parameters give 2 when the count is
  // fixed and -2 when the last may repeat.
  int n = static_cast<int>(parameterTypes_.size());
  return variableArgumentCount_ ? -n : n;
}

bool TsExprIdentifierDef::HasFixedArgumentCount() const {
  if (variableArgumentCount_) return false;
  for (int i = 1; i <= static_cast<int>(parameterTypes_.size()); ++i)
    if (IsOptionalArgument(i)) return false;
  return true;
}

bool TsExprIdentifierDef::IsOptionalArgument(int index) const {
  // Arguments are counted from 1, and an index outside the declared ones is reported as not
  // optional. The test is whether upper-casing changes the letter, so ? can never mark an optional
  // argument.
  if (index < 1 || index > static_cast<int>(parameterTypes_.size())) return false;
  char c = parameterTypes_[index - 1];
  return AsciiUpper(c) != c;
}

int TsExprIdentifierDef::RequiredArgumentCount() const {
  int n = static_cast<int>(parameterTypes_.size());
  // A lone repeating parameter may be left out altogether: F+ needs no arguments, whereas FF+
  // needs two.
  if (variableArgumentCount_ && n == 1) return 0;
  int required = 0;
  for (int i = 1; i <= n; ++i)
    if (!IsOptionalArgument(i)) required = i;
  // This is the position of the last required argument, not a tally: Fff gives 1, but FfF gives 3,
  // since the third can't be passed without a place for the second.
  return required;
}

std::string TsExprIdentifierDef::ValueText() const {
  switch (value_.ResultType) {
    case rtBoolean: return value_.ResBoolean ? "TRUE" : "FALSE";
    case rtInteger: return std::to_string(value_.ResInteger);
    case rtFloat:
    case rtDateTime: {
      // The shortest text that reads back as the same double takes far fewer than 64 characters,
      // so the conversion can't run out of room.
      char buf[64];
      double v = value_.ResultType == rtFloat ? value_.ResFloat : value_.ResDateTime;
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    case rtString: return value_.ResString;
    default: return std::string();
  }
}

void TsExprIdentifierDef::SetValue(const std::string& text) {
  // The text is kept as given, whatever the type, so that SetResultType can parse it again later.
  valueText_ = text;
  const char* b = text.data();
  const char* e = b + text.size();
  switch (value_.ResultType) {
    case rtBoolean: value_.ResBoolean = text == "True"; break;
    case rtInteger: {
      int32_t v = 0;
      // The parse must reach the end of the text: 12x stops at the x and raises, as does a leading
      // space or plus sign. Empty text skips the check and gives 0.
      if (!text.empty() && (std::from_chars(b, e, v).ptr != e))
        RaiseParserError("\"" + text + "\" is not a valid integer value");
      value_.ResInteger = v;
      break;
    }
    case rtFloat:
    case rtDateTime: {
      double v = 0.0;
      if (!text.empty() && (std::from_chars(b, e, v).ptr != e))
        RaiseParserError("\"" + text + "\" is not a valid floating-point value");
      (value_.ResultType == rtFloat ? value_.ResFloat : value_.ResDateTime) = v;
      break;
    }
    case rtString: value_.ResString = text; break;
    default: break;
  }
  if (owner_) owner_->Changed();
}

void TsExprIdentifierDef::SetResultType(TsResultType t) {
  if (t == value_.ResultType) return;
  // The type has to be in place first, because SetValue chooses its parser by it. The text 12,
  // held as the integer 12, becomes 12.0 on a change to rtFloat.
  value_.ResultType = t;
  SetValue(valueText_);
}

void TsExprIdentifierDef::SetParameterTypes(const std::string& letters) {
  if (letters == parameterTypes_) return;
  // Run for its exception alone: a bad letter raises before anything is stored. A trailing + is
  // rejected here too, as Add is what strips it and sets the variable-count flag.
  for (char c : letters) CharToResultType(c);
  parameterTypes_ = letters;
  if (owner_) owner_->Changed();
}

void TsExprIdentifierDef::SetName(const std::string& name) {
  if (name == name_) return;
  // An owned definition is renamed through its owner, which must move the key in byName_ along
  // with the name; without an owner there is no map to keep in step.
  if (owner_) {
    owner_->Rename(*this, name);
  } else {
    name_ = name;
  }
}

void TsExprIdentifierDef::SetOnGetFunctionValue(TsExprFunctionEvent e) {
  onGetFunctionValue_ = std::move(e);
  if (owner_) owner_->Changed();
}

void TsExprIdentifierDef::SetFunctionCallBack(TsExprFunctionCallBack cb) {
  callback_ = cb;
  if (owner_) owner_->Changed();
}

// ---------------------------------------------------------------------------------------------
// TsExprIdentifierDefs

int TsExprIdentifierDefs::IndexOfIdentifier(std::string_view name) const {
  auto it = byName_.find(UpperKey(name));
  return it == byName_.end() ? -1 : it->second;
}

int TsExprIdentifierDefs::IndexOfIdentifierByExcelCode(int32_t code) const {
  auto it = byCode_.find(code);
  return it == byCode_.end() ? -1 : it->second;
}

const TsExprIdentifierDef* TsExprIdentifierDefs::FindIdentifier(std::string_view name) const {
  // The definitions are held by pointer, so a result stays valid while further identifiers are
  // added and items_ grows.
  int i = IndexOfIdentifier(name);
  return i < 0 ? nullptr : items_[i].get();
}

const TsExprIdentifierDef* TsExprIdentifierDefs::FindIdentifierByExcelCode(int32_t code) const {
  int i = IndexOfIdentifierByExcelCode(code);
  return i < 0 ? nullptr : items_[i].get();
}

const TsExprIdentifierDef& TsExprIdentifierDefs::IdentifierByName(std::string_view name) const {
  const TsExprIdentifierDef* d = FindIdentifier(name);
  // Relies on RaiseParserError throwing: the dereference below is never reached with a null
  // pointer.
  if (!d) RaiseParserError("Unknown identifier: " + std::string(name));
  return *d;
}

void TsExprIdentifierDefs::Rename(TsExprIdentifierDef& def, const std::string& name) {
  if (name.empty()) RaiseParserError("An identifier needs a name.");
  std::string key = UpperKey(name);
  // Checked before the old key is erased, so a refused name leaves the map and the definition as
  // they were.
  if (byName_.contains(key))
    RaiseParserError("An identifier with name \"" + name + "\" already exists.");
  int index = -1;
  if (!def.name_.empty()) {
    auto it = byName_.find(UpperKey(def.name_));
    if (it != byName_.end()) {
      // The position is carried over to the new key, as the definition itself doesn't move within
      // items_.
      index = it->second;
      byName_.erase(it);
    }
  }
  // A definition that had no entry under its old name is found by its address instead.
  if (index < 0) {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == &def) index = static_cast<int>(i);
  }
  def.name_ = name;
  byName_[key] = index;
  Changed();
}

TsExprIdentifierDef& TsExprIdentifierDefs::Add(const std::string& name, char resultLetter,
                                               const std::string& parameterLetters,
                                               int32_t excelCode, TsExprIdentifierType type) {
  // Validate everything first, so that a failure leaves no half-made entry behind.
  if (name.empty()) RaiseParserError("An identifier needs a name.");
  std::string key = UpperKey(name);
  if (byName_.contains(key))
    RaiseParserError("An identifier with name \"" + name + "\" already exists.");
  TsResultType rt = CharToResultType(resultLetter);
  std::string params = parameterLetters;
  // A trailing + is a flag, not a type: FS+ is stored as the letters FS with a variable count, the
  // last parameter being the one that repeats.
  bool variable = !params.empty() && params.back() == '+';
  if (variable) params.pop_back();
  for (char c : params) CharToResultType(c);

  auto def = std::unique_ptr<TsExprIdentifierDef>(new TsExprIdentifierDef(this));
  def->name_ = name;
  def->identifierType_ = type;
  def->value_.ResultType = rt;
  def->excelCode_ = excelCode;
  def->parameterTypes_ = std::move(params);
  def->variableArgumentCount_ = variable;
  // Taken before the push, when the size equals the position the new definition will get.
  int index = static_cast<int>(items_.size());
  items_.push_back(std::move(def));
  byName_.emplace(std::move(key), index);
  // Variables and negative codes stay out of the code map. When several functions share a code,
  // the first one added keeps it, while the later ones can still be found by name.
  if (type != itVariable && excelCode >= 0) byCode_.try_emplace(excelCode, index);
  Changed();
  return *items_.back();
}

TsExprIdentifierDef& TsExprIdentifierDefs::AddFunction(const std::string& name, char resultLetter,
                                                       const std::string& parameterLetters,
                                                       int32_t excelCode,
                                                       TsExprFunctionCallBack callback) {
  TsExprIdentifierDef& d = Add(name, resultLetter, parameterLetters, excelCode, itFunctionCallBack);
  d.callback_ = callback;
  return d;
}

TsExprIdentifierDef& TsExprIdentifierDefs::AddFunction(const std::string& name, char resultLetter,
                                                       const std::string& parameterLetters,
                                                       int32_t excelCode,
                                                       TsExprFunctionEvent handler) {
  TsExprIdentifierDef& d = Add(name, resultLetter, parameterLetters, excelCode, itFunctionHandler);
  d.onGetFunctionValue_ = std::move(handler);
  return d;
}

TsExprIdentifierDef& TsExprIdentifierDefs::AddVariable(const std::string& name, TsResultType type,
                                                       const std::string& value) {
  // The ? is a placeholder that passes the letter check; the real type is set directly afterwards,
  // since some types, rtError for one, have no letter. It must be set before SetValue, which
  // parses the text by it.
  TsExprIdentifierDef& d = Add(name, '?', "", -1, itVariable);
  d.value_.ResultType = type;
  d.SetValue(value);
  return d;
}

// ---------------------------------------------------------------------------------------------
// TsBuiltInExpressionManager

TsBuiltInExpressionManager::TsBuiltInExpressionManager() { RegisterBuiltinFunctions(*this); }

TsExprIdentifierDef& TsBuiltInExpressionManager::AddFunction(TsBuiltInExprCategory category,
                                                             const std::string& name,
                                                             char resultLetter,
                                                             const std::string& parameterLetters,
                                                             int32_t excelCode,
                                                             TsExprFunctionCallBack callback) {
  TsExprIdentifierDef& d = defs_.AddFunction(name, resultLetter, parameterLetters, excelCode,
                                             callback);
  d.SetCategory(category);
  return d;
}

const TsBuiltInExpressionManager& GetBuiltInExpressionManager() {
  // Built on the first call, with concurrent first callers waiting for it, and shared as const
  // from then on, so the built-in table can't be extended through this reference.
  static const TsBuiltInExpressionManager manager;
  return manager;
}

void RegisterBuiltinFunctions(TsBuiltInExpressionManager& manager) {
  // The order of the rows matters where two share an Excel code, as the earlier one wins. A
  // repeated name or an invalid type letter in a row raises and so stops the manager from being
  // constructed.
  for (const TsBuiltInFunctionRow& row : BuiltInFunctionRows())
    manager.AddFunction(row.Category, row.Name, row.ResultLetter, row.ParameterLetters,
                        row.ExcelCode, row.Handler);
}

}  // namespace orla
