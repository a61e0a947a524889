// What the two forms of OpenDocument conditional formats share: calcext rules
// (ods_conditional_formats.cpp) and the older style:map of cell styles (ods_style_maps.cpp,
// ods_style_map_writer.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <pugixml.hpp>

#include "orla/model/conditional_format.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;
class TsWorkbookFormulaContext;
class TsWorksheet;

namespace ods {

// The differential format of a named cell style: what it sets beside the default style.
TsDiffFormat OdsDiffFormatOf(const TsWorkbook& book, const TsCellFormat& fmt);
// The comma of "a,b" outside strings, brackets and parentheses; npos when none.
size_t OdsTopLevelComma(std::string_view s);
// OpenFormula text written at (baseRow, baseCol) as the model's text at (row, col); text that
// does not parse is kept as it is, logged.
std::string OdsConditionFormula(TsWorksheet& sheet, std::string_view text, uint32_t baseRow,
                                uint32_t baseCol, uint32_t row, uint32_t col);
// The model's text of a rule formula at its anchor as OpenFormula text at the same cell, for
// writing; text that does not parse (or no formula engine) is written as it is.
std::string OdsRuleFormulaText(const TsWorksheet& sheet, const TsWorkbookFormulaContext& context,
                               const std::string& text);

// Cell styles with style:map children and the cells of each table that use them. Styles with
// the same maps share a group, so that their cells make one format.
class TOdsStyleMapReader {
 public:
  struct TMap {
    std::string Condition, ApplyStyle, Base;
  };
  // The style:map children of a cell style (its reader index).
  void ReadMaps(const pugi::xml_node& style, int32_t styleIndex);
  // The group of a style's maps; -1 when the style has none.
  int32_t GroupOf(int32_t styleIndex) const {
    return styleIndex >= 0 && static_cast<size_t>(styleIndex) < groupOfStyle_.size()
               ? groupOfStyle_[static_cast<size_t>(styleIndex)]
               : -1;
  }
  // Cells of the current table in a style of the group; positions past the sheet are left out.
  void NoteCells(int32_t group, uint64_t row, uint64_t rows, uint64_t col, uint64_t cols);
  // A calcext rule of the current table applies this style: maps to it are the same rules.
  void NoteCalcextStyle(int32_t styleIndex) { calcextStyles_.insert(styleIndex); }
  bool CalcextApplies(int32_t styleIndex) const { return styleIndex >= 0 && calcextStyles_.contains(styleIndex); }
  // The table ended: each group's cells as ranges, kept for TakePending unless duplicate says
  // calcext has the group's rules.
  void FinishSheet(TsWorksheet& sheet, const std::function<bool(const std::vector<TMap>&)>& duplicate);

  struct TPending {
    TsWorksheet* Sheet = nullptr;
    int32_t Group = 0;
    TsCellRangeArray Ranges;
  };
  std::vector<TPending> TakePending() { return std::move(pending_); }
  const std::vector<TMap>& Maps(int32_t group) const { return groups_[static_cast<size_t>(group)]; }

 private:
  std::vector<std::vector<TMap>> groups_;
  absl::flat_hash_map<std::string, int32_t> byKey_;  // the maps' texts -> group
  std::vector<int32_t> groupOfStyle_;
  std::vector<TsCellRangeArray> ranges_;  // per group, in the current table
  std::vector<int32_t> used_;             // groups with cells in the current table
  absl::flat_hash_set<int32_t> calcextStyles_;
  std::vector<TPending> pending_;
};

}  // namespace ods
}  // namespace orla
