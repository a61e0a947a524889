// Rule formulas kept as text (conditional formats, validations) name sheets by their names;
// cell formulas hold sheet indexes. When sheets are renamed or removed the texts are parsed
// while the sheets stand as before, changed, and written again once the sheets stand as after.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace orla {

class TsCompiledFormula;
class TsWorkbook;
class TsWorksheet;

class TsRuleTextFollower {
 public:
  // Parses every rule text of the workbook's sheets (but skip) that names a sheet and applies
  // change to it; change returns false when it left the formula as it was.
  TsRuleTextFollower(TsWorkbook& book, const TsWorksheet* skip,
                     const std::function<bool(TsCompiledFormula&)>& change);
  // Writes the changed formulas' texts where they read differently now than before the
  // change; the others keep their texts as they were.
  void Write();

 private:
  struct TParsed {
    std::shared_ptr<TsCompiledFormula> Formula;
    std::string Before;  // as the engine wrote it before the change
  };
  TsWorkbook& book_;
  std::map<std::pair<const TsWorksheet*, std::string>, TParsed> parsed_;
};

}  // namespace orla
