// The older form of OpenDocument conditional formats: a cell style's style:map children
// ("cell-content()>5", "cell-content-is-between(1,2)", "is-true-formula(...)") hold for every
// cell that uses the style. The cells of a table that use styles with the same maps are gathered
// into ranges and make one format with a rule per map. A table whose calcext rules apply the
// same styles already has these rules (LibreOffice writes both forms): its maps are left out.
#include <algorithm>
#include <functional>
#include <tuple>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_conditional_formats.h"
#include "orla/model/addresses.h"
#include "orla/model/conditional_format.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

namespace ods {

// Collects style:map rules while tables are read and turns them into conditional formats
// afterwards. ReadMaps gives styles with equal maps one group, NoteCells gathers the ranges of
// each group, and FinishSheet moves a table's ranges to the pending list or drops them as
// duplicates of calcext rules. ApplyStyleMaps then makes one format from each pending entry.
// Styles must be read before the cells that use them, and FinishSheet must follow the table's
// cells and its calcext styles. A group number indexes both groups_ and ranges_, which grow
// together.
void TOdsStyleMapReader::ReadMaps(const pugi::xml_node& style, int32_t styleIndex) {
  if (styleIndex < 0) return;
  std::vector<TMap> maps;
  std::string key;
  for (pugi::xml_node m = style.child("style:map"); m; m = m.next_sibling("style:map")) {
    TMap map{m.attribute("style:condition").value(), m.attribute("style:apply-style-name").value(),
             m.attribute("style:base-cell-address").value()};
    // Each field ends in a separator so that text cannot slide from one to the next: "ab", "c" and
    // "a", "bc" give different keys. The order of the maps counts too.
    for (const std::string* s : {&map.Condition, &map.ApplyStyle, &map.Base}) {
      key += *s;
      key += '\x01';
    }
    maps.push_back(std::move(map));
  }
  if (maps.empty()) return;
  // The next free group number is offered, but a key already known keeps its old one. Only a new
  // key adds to groups_ and ranges_.
  auto [it, added] = byKey_.try_emplace(std::move(key), static_cast<int32_t>(groups_.size()));
  if (added) {
    groups_.push_back(std::move(maps));
    ranges_.emplace_back();
  }
  // The gap is filled with -1, so styles without maps belong to no group.
  if (groupOfStyle_.size() <= static_cast<size_t>(styleIndex))
    groupOfStyle_.resize(static_cast<size_t>(styleIndex) + 1, -1);
  groupOfStyle_[static_cast<size_t>(styleIndex)] = it->second;
}

// Takes a block of repeated cells as a start and a count in each direction. A block that is empty
// or starts outside the sheet is ignored, and a longer one is cut: 10 rows from kMaxRows - 2 end
// at kMaxRows - 1. The 64-bit sums keep large repeat counts from wrapping before the cut.
void TOdsStyleMapReader::NoteCells(int32_t group, uint64_t row, uint64_t rows, uint64_t col,
                                   uint64_t cols) {
  if (group < 0 || static_cast<size_t>(group) >= ranges_.size()) return;
  if (row >= kMaxRows || col >= kMaxCols || rows == 0 || cols == 0) return;
  const TsCellRange r{static_cast<uint32_t>(row), static_cast<uint32_t>(col),
                      static_cast<uint32_t>(std::min<uint64_t>(row + rows, kMaxRows) - 1),
                      static_cast<uint32_t>(std::min<uint64_t>(col + cols, kMaxCols) - 1)};
  TsCellRangeArray& list = ranges_[static_cast<size_t>(group)];
  // An empty list means that the group is not yet noted for this table, so this test has to come
  // before the run is added. It keeps used_ free of repeats.
  if (list.empty()) used_.push_back(group);
  // The cells of a row join the run to their left; runs join vertically when the table ends.
  AddCellRun(list, r);
}

// Groups are taken in ascending number, so the pending formats of a table follow the order in
// which their maps were first read, not the order of the cells.
void TOdsStyleMapReader::FinishSheet(TsWorksheet& sheet,
                                     const std::function<bool(const std::vector<TMap>&)>& duplicate) {
  std::sort(used_.begin(), used_.end());
  for (int32_t g : used_) {
    TsCellRangeArray& list = ranges_[static_cast<size_t>(g)];
    if (duplicate(groups_[static_cast<size_t>(g)])) {
      // Emptied even though the ranges are dropped, because NoteCells would otherwise not list the
      // group for the next table.
      list.clear();
      continue;
    }
    // Runs of the same columns in consecutive rows become one range, the top-left one first.
    JoinRunsDown(list);
    pending_.push_back({&sheet, g, std::move(list)});
    // A moved-from list need not be empty, and the next table relies on it being so.
    list.clear();
  }
  used_.clear();
  calcextStyles_.clear();
}

}  // namespace ods

// Adds nothing to its base. The reader's pointer to it stays null until ReadStyleMaps first runs,
// and the methods below then answer -1 or do nothing.
struct TsSpreadOpenDocReader::TStyleMaps : TOdsStyleMapReader {};

void TsSpreadOpenDocReader::TStyleMapsDeleter::operator()(TStyleMaps* p) const { delete p; }

void TsSpreadOpenDocReader::ReadStyleMaps(const pugi::xml_node& style, int32_t styleIndex) {
  if (!FStyleMaps) FStyleMaps.reset(new TStyleMaps);
  FStyleMaps->ReadMaps(style, styleIndex);
}

int32_t TsSpreadOpenDocReader::StyleMapGroup(int32_t styleIndex) const {
  return FStyleMaps ? FStyleMaps->GroupOf(styleIndex) : -1;
}

void TsSpreadOpenDocReader::NoteMappedCells(int32_t group, uint64_t row, uint64_t rows, uint64_t col,
                                            uint64_t cols) {
  if (FStyleMaps) FStyleMaps->NoteCells(group, row, rows, col, cols);
}

void TsSpreadOpenDocReader::NoteCalcextStyle(int32_t styleIndex) {
  if (FStyleMaps) FStyleMaps->NoteCalcextStyle(styleIndex);
}

void TsSpreadOpenDocReader::FinishStyleMaps(TsWorksheet& sheet) {
  if (!FStyleMaps) return;
  // A group is a duplicate only if calcext rules of this table apply the style of each of its
  // maps. A single map whose style they do not apply keeps the whole group. The conditions
  // themselves are not compared.
  FStyleMaps->FinishSheet(sheet, [&](const std::vector<TOdsStyleMapReader::TMap>& maps) {
    for (const TOdsStyleMapReader::TMap& m : maps)
      if (!FStyleMaps->CalcextApplies(FindCellStyle(m.ApplyStyle))) return false;
    return true;
  });
}

namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The argument of "name(arg)" when text has that form.
bool CallArg(std::string_view text, std::string_view name, std::string_view& arg) {
  if (text.size() < name.size() + 2 || text.substr(0, name.size()) != name) return false;
  // Spaces may stand before the parenthesis. A longer name with the same beginning fails here, as
  // its rest does not start with one. An empty argument still counts as a match, so callers test
  // for it.
  std::string_view rest = TrimSpaces(text.substr(name.size()));
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return false;
  arg = TrimSpaces(rest.substr(1, rest.size() - 2));
  return true;
}

// A formula operand without the namespace prefix some producers give it.
std::string_view Operand(std::string_view s) {
  s = TrimSpaces(s);
  for (std::string_view prefix : {"of:", "oooc:"})
    if (s.substr(0, prefix.size()) == prefix) return s.substr(prefix.size());
  return s;
}

}  // namespace

// Makes one format per pending entry, with a rule for each map that can be read. Style names are
// resolved only here, so the cell styles must have been read by then. TakePending hands the list
// over, and problems are counted and reported once at the end.
void TsSpreadOpenDocReader::ApplyStyleMaps() {
  if (!FStyleMaps) return;
  std::vector<TOdsStyleMapReader::TPending> pending = FStyleMaps->TakePending();
  // Rules follow those of calcext in each sheet.
  absl::flat_hash_map<const TsWorksheet*, int32_t> priorities;
  size_t unknown = 0, badBase = 0;
  std::string firstUnknown;
  for (TOdsStyleMapReader::TPending& p : pending) {
    TsWorksheet& sheet = *p.Sheet;
    auto [pri, added] = priorities.try_emplace(&sheet, 0);
    // The highest priority on a sheet is looked up once, at its first entry, and then counted on
    // across its groups. If calcext left priorities 1 and 2, the first map rule gets 3.
    if (added)
      for (const TsConditionalFormat& f : sheet.ConditionalFormats.Items)
        for (const TsCFRule& r : f.Rules) pri->second = std::max(pri->second, r.Priority);
    TsConditionalFormat f;
    f.Ranges = std::move(p.Ranges);
    // The first range exists, since a group becomes pending only after a run was added to it. Its
    // top-left cell is the one the formulas are made for.
    const uint32_t row = f.Ranges[0].Row1, col = f.Ranges[0].Col1;
    for (const TOdsStyleMapReader::TMap& m : FStyleMaps->Maps(p.Group)) {
      uint32_t baseRow = row, baseCol = col;
      if (!m.Base.empty()) {
        std::string base = m.Base;
        // Reduces "Sheet1.$B$3" to "B3". The last dot is taken, so a dot within the sheet name
        // goes away with the name.
        if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(0, dot + 1);
        base.erase(std::remove(base.begin(), base.end(), '$'), base.end());
        if (!ParseCellString(base, baseRow, baseCol) || baseRow >= kMaxRows || baseCol >= kMaxCols) {
          // Formulas are then taken as written for the first cell.
          baseRow = row, baseCol = col;
          ++badBase;
        }
      }
      // The text is written for the base cell but needed for the first cell of the ranges, so both
      // positions are passed on.
      auto formula = [&](std::string_view t) {
        return OdsConditionFormula(sheet, Operand(t), baseRow, baseCol, row, col);
      };
      TsCFRule rule;
      const std::string_view c = TrimSpaces(m.Condition);
      std::string_view arg;
      bool known = true;
      if (CallArg(c, "cell-content-is-between", arg) || CallArg(c, "cell-content-is-not-between", arg)) {
        // Only a comma outside nested parentheses parts the two operands. If there is none, or
        // either side is blank, the condition counts as unknown.
        const size_t comma = OdsTopLevelComma(arg);
        known = comma != std::string_view::npos && !TrimSpaces(arg.substr(0, comma)).empty() &&
                !TrimSpaces(arg.substr(comma + 1)).empty();
        if (known) {
          rule.Kind = cfrCellValue;
          rule.Operator = c.find("-not-") == std::string_view::npos ? cfoBetween : cfoNotBetween;
          rule.Formulas = {formula(arg.substr(0, comma)), formula(arg.substr(comma + 1))};
        }
      } else if (CallArg(c, "is-true-formula", arg) && !arg.empty()) {
        rule.Kind = cfrExpression;
        rule.Formulas = {formula(arg)};
      } else if (c.substr(0, 14) == "cell-content()") {
        // Two-character operators stand first because the first match ends the search: "<" would
        // otherwise match "<=5" and leave "=5" as the operand.
        static constexpr std::pair<std::string_view, TsCFOperator> kOps[] = {
            {"<=", cfoLessOrEqual}, {">=", cfoGreaterOrEqual}, {"!=", cfoNotEqual}, {"<>", cfoNotEqual},
            {"<", cfoLess},         {">", cfoGreater},         {"=", cfoEqual}};
        const std::string_view rest = TrimSpaces(c.substr(14));
        // Stays false when no operator matches or no value follows it, so "cell-content()>" alone
        // is reported as unknown.
        known = false;
        for (const auto& [text, op] : kOps)
          if (rest.substr(0, text.size()) == text) {
            const std::string_view v = TrimSpaces(rest.substr(text.size()));
            if (!v.empty()) {
              rule.Kind = cfrCellValue;
              rule.Operator = op;
              rule.Formulas = {formula(v)};
              known = true;
            }
            break;
          }
      } else {
        known = false;
      }
      // Only this rule is dropped. The others keep their order, and no priority is used up. The
      // first such condition, cut to 200 characters, serves as the example in the message.
      if (!known) {
        if (unknown++ == 0) firstUnknown = m.Condition.substr(0, 200);
        continue;
      }
      rule.Priority = ++pri->second;
      const int32_t style = FindCellStyle(m.ApplyStyle);
      // A rule with an unknown style is reported but still added, without a format of its own, so
      // it keeps its place among the priorities.
      if (style < 0)
        FWorkbook->AddErrorMsgFmt("Conditional format of sheet \"%s\": unknown style \"%s\".",
                                  {sheet.GetName(), m.ApplyStyle.substr(0, 200)});
      else
        rule.Format = OdsDiffFormatOf(*FWorkbook, FCellStyles[static_cast<size_t>(style)]);
      f.Rules.push_back(std::move(rule));
    }
    sheet.ConditionalFormats.Add(sheet, std::move(f));
  }
  if (unknown > 0)
    FWorkbook->AddErrorMsgFmt("%d style condition(s) not read, such as \"%s\": their rules are dropped.",
                              {static_cast<int64_t>(unknown), firstUnknown});
  if (badBase > 0)
    FWorkbook->AddErrorMsgFmt("%d style condition(s) with a base cell outside the sheet: their formulas "
                              "are taken at the first cell they apply to.",
                              {static_cast<int64_t>(badBase)});
}

}  // namespace orla
