// Data validations in content.xml: the table:content-validations list before the tables and
// the table:content-validation-name of each cell it applies to.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "orla/formats/ods/ods_range_sweep.h"
#include "orla/model/data_validation.h"

namespace orla {

class TsWorkbook;
class TsWorksheet;

namespace ods {

// Collects the named validations, then per table the cells that name them, and gives each
// sheet its validations with the cells gathered into ranges.
class TOdsValidationReader {
 public:
  explicit TOdsValidationReader(TsWorkbook& workbook) : wb_(workbook) {}
  // A table:content-validations element.
  void ReadDefinitions(const pugi::xml_node& node);
  // Cells (row, col) .. (row + rows - 1, col + cols - 1) of the current table name the
  // validation; positions beyond the sheet are left out.
  void NoteCells(std::string_view name, uint64_t row, uint64_t rows, uint64_t col, uint64_t cols);
  // The table ended: its validations wait for FinishAll.
  void FinishSheet(TsWorksheet& sheet);
  // Every table is read: the sheets get their validations.
  void FinishAll();

 private:
  struct TDef {
    TsDataValidation V;
    std::string Op1, Op2;  // operands in the file's notation
    uint32_t BaseRow = 0, BaseCol = 0;
  };
  struct TPending {
    TsWorksheet* Sheet = nullptr;
    size_t Def = 0;
    TsDataValidation V;
  };
  TsWorkbook& wb_;
  std::vector<TDef> defs_;
  std::vector<TPending> pending_;
  absl::flat_hash_map<std::string, size_t> byName_;
  std::vector<TsCellRangeArray> ranges_;  // per definition, in the current table
  std::vector<size_t> used_;              // definitions with ranges in the current table
  std::string lastName_;
  size_t last_ = SIZE_MAX;
  bool unknownLogged_ = false;
};

// The validations of one sheet along its rows for the table writer; items are validation
// indexes, so where ranges overlap the validation added first wins, as in the model.
class TOdsValidationSweep : public TOdsRangeSweep {
 public:
  void Start(const TsWorksheet& sheet, int32_t sheetIndex);
  const std::string& Name(uint32_t item) const { return names_[item]; }

 private:
  std::vector<std::string> names_;
};

// The content-validations element for the sheets' validations ("" when none has any); each
// validation is named "val<sheet>_<index>", starting at 1.
std::string ContentValidationsXML(const TsWorkbook& workbook);
// The name of validation index of sheet for ContentValidationsXML.
std::string ValidationName(int32_t sheet, size_t index);

}  // namespace ods
}  // namespace orla
