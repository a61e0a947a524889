// Identifier definitions (functions and variables that may appear in a formula) and the one
// process-wide registry of built-in functions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "orla/formula/result.h"
#include "orla/model/types.h"

namespace orla {

enum TsExprIdentifierType : uint8_t { itVariable, itFunctionCallBack, itFunctionHandler };

enum TsBuiltInExprCategory : uint8_t {
  bcMath,
  bcStatistics,
  bcStrings,
  bcLogical,
  bcDateTime,
  bcLookup,
  bcInfo,
  bcFinance,
  bcEngineering,
  bcDatabase,
  bcUser
};
using TsBuiltInExprCategories = TSet<TsBuiltInExprCategory>;
inline constexpr TsBuiltInExprCategories AllBuiltInCategories = {
    bcMath,   bcStatistics, bcStrings,     bcLogical,  bcDateTime,
    bcLookup, bcInfo,       bcFinance, bcEngineering, bcDatabase, bcUser};

// Handler of a built-in function: fills the result (already tagged with the registered result
// type) from the evaluated arguments.
using TsExprFunctionCallBack = void (*)(TsExpressionResult& result,
                                        const TsExprParameterArray& args);
using TsExprFunctionEvent =
    std::function<void(TsExpressionResult& result, const TsExprParameterArray& args)>;

// The result type of a type letter ("?BCDFIRS", any case); other letters raise EExprParser.
TsResultType CharToResultType(char letter);

class TsExprIdentifierDefs;

class TsExprIdentifierDef {
 public:
  const std::string& Name() const { return name_; }
  TsExprIdentifierType IdentifierType() const { return identifierType_; }
  const std::string& ParameterTypes() const { return parameterTypes_; }
  TsResultType ResultType() const { return value_.ResultType; }
  int32_t ExcelCode() const { return excelCode_; }
  bool VariableArgumentCount() const { return variableArgumentCount_; }
  TsBuiltInExprCategory Category() const { return category_; }
  TsExprFunctionCallBack FunctionCallBack() const { return callback_; }
  const TsExprFunctionEvent& OnGetFunctionValue() const { return onGetFunctionValue_; }

  // Number of parameter letters, negated for a variable argument count.
  int ArgumentCount() const;
  // False with a variable count or any optional parameter.
  bool HasFixedArgumentCount() const;
  // index is 1-based; a lower-case letter marks an optional parameter.
  bool IsOptionalArgument(int index) const;
  // The fewest arguments a call must have: up to the last required letter. A variadic
  // function of one letter may also be called with none (AND() is TRUE, OR() is FALSE).
  int RequiredArgumentCount() const;

  // Value of a variable; the text is converted by the result type.
  const TsExpressionResult& Value() const { return value_; }
  std::string ValueText() const;
  void SetValue(const std::string& text);
  void SetResultType(TsResultType t);
  void SetParameterTypes(const std::string& letters);
  void SetName(const std::string& name);
  void SetExcelCode(int32_t code) { excelCode_ = code; }
  void SetCategory(TsBuiltInExprCategory c) { category_ = c; }
  void SetOnGetFunctionValue(TsExprFunctionEvent e);
  void SetFunctionCallBack(TsExprFunctionCallBack cb);

 private:
  friend class TsExprIdentifierDefs;
  explicit TsExprIdentifierDef(TsExprIdentifierDefs* owner) : owner_(owner) {}

  TsExprIdentifierDefs* owner_;
  std::string valueText_;
  TsExpressionResult value_;
  std::string parameterTypes_;
  TsExprIdentifierType identifierType_ = itVariable;
  std::string name_;
  int32_t excelCode_ = -1;
  bool variableArgumentCount_ = false;
  TsBuiltInExprCategory category_ = bcUser;
  TsExprFunctionEvent onGetFunctionValue_;
  TsExprFunctionCallBack callback_ = nullptr;
};
using TsBuiltInExprIdentifierDef = TsExprIdentifierDef;

// A collection of definitions with lookup by name (ASCII case-insensitive) and by Excel
// function number. Definitions keep their address while the collection lives.
class TsExprIdentifierDefs {
 public:
  TsExprIdentifierDefs() = default;
  TsExprIdentifierDefs(const TsExprIdentifierDefs&) = delete;
  TsExprIdentifierDefs& operator=(const TsExprIdentifierDefs&) = delete;

  // Everything is validated before the definition is added: a duplicate name, an empty name
  // or a bad type letter raises and leaves the collection unchanged.
  TsExprIdentifierDef& AddFunction(const std::string& name, char resultLetter,
                                   const std::string& parameterLetters, int32_t excelCode,
                                   TsExprFunctionCallBack callback);
  TsExprIdentifierDef& AddFunction(const std::string& name, char resultLetter,
                                   const std::string& parameterLetters, int32_t excelCode,
                                   TsExprFunctionEvent handler);
  TsExprIdentifierDef& AddVariable(const std::string& name, TsResultType type,
                                   const std::string& value);

  int Count() const { return static_cast<int>(items_.size()); }
  const TsExprIdentifierDef& GetIdentifier(int index) const { return *items_[index]; }
  TsExprIdentifierDef& GetIdentifier(int index) { return *items_[index]; }
  int IndexOfIdentifier(std::string_view name) const;
  int IndexOfIdentifierByExcelCode(int32_t code) const;
  const TsExprIdentifierDef* FindIdentifier(std::string_view name) const;
  const TsExprIdentifierDef* FindIdentifierByExcelCode(int32_t code) const;
  // Raises EExprParser "Unknown identifier: %s" when not found.
  const TsExprIdentifierDef& IdentifierByName(std::string_view name) const;

  // Called on every change, so that a parser knows to look again.
  std::function<void()> OnChange;

 private:
  friend class TsExprIdentifierDef;
  TsExprIdentifierDef& Add(const std::string& name, char resultLetter,
                           const std::string& parameterLetters, int32_t excelCode,
                           TsExprIdentifierType type);
  void Rename(TsExprIdentifierDef& def, const std::string& name);
  void Changed() const {
    if (OnChange) OnChange();
  }

  std::deque<std::unique_ptr<TsExprIdentifierDef>> items_;
  absl::flat_hash_map<std::string, int> byName_;  // upper-cased name
  absl::flat_hash_map<int32_t, int> byCode_;
};

// The registry of the 99 built-in functions, filled once on first use and never changed.
class TsBuiltInExpressionManager {
 public:
  TsBuiltInExpressionManager();
  int IdentifierCount() const { return defs_.Count(); }
  const TsExprIdentifierDef& GetIdentifier(int index) const { return defs_.GetIdentifier(index); }
  const TsExprIdentifierDef* FindIdentifier(std::string_view name) const {
    return defs_.FindIdentifier(name);
  }
  const TsExprIdentifierDef& IdentifierByName(std::string_view name) const {
    return defs_.IdentifierByName(name);
  }
  const TsExprIdentifierDef* IdentifierByExcelCode(int32_t code) const {
    return defs_.FindIdentifierByExcelCode(code);
  }
  TsExprIdentifierDef& AddFunction(TsBuiltInExprCategory category, const std::string& name,
                                   char resultLetter, const std::string& parameterLetters,
                                   int32_t excelCode, TsExprFunctionCallBack callback);

 private:
  TsExprIdentifierDefs defs_;
};

const TsBuiltInExpressionManager& GetBuiltInExpressionManager();

// One row of the built-in function table; the handler stays null until the function library
// supplies it.
struct TsBuiltInFunctionRow {
  TsBuiltInExprCategory Category;
  const char* Name;
  char ResultLetter;
  const char* ParameterLetters;
  int32_t ExcelCode;
  TsExprFunctionCallBack Handler;
};
// The built-in functions, in registration order.
std::span<const TsBuiltInFunctionRow> BuiltInFunctionRows();

// Adds the rows of the table, in table order, to a registry.
void RegisterBuiltinFunctions(TsBuiltInExpressionManager& manager);

}  // namespace orla
