/*
 * Carries sheet autofilters between the workbook and the table:database-range elements of a
 * document. When reading, ReadDatabaseRanges sorts the ranges, ReadRange finds the sheet and sets
 * the filter's range, and ReadFilterConditions groups the conditions by column for BuildColumn to
 * turn into criteria. The sheets must exist by then, because they are looked up by name. When
 * writing, DatabaseRangesXML wraps the output of FilterXML for each sheet with an active filter
 * and appends the tables' ranges.
 */
#include "orla/formats/ods/ods_autofilter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "orla/base/text.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_tables.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ods {

namespace {

// "Sheet1" / "'My Sheet'" / "$Sheet1" of a range address part, unquoted.
std::string SheetOf(std::string_view text) {
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::string(text);
  std::string out;
  // Copies the inside of the quotes and turns a doubled quote into one: 'It''s' becomes It's. The
  // bound i + 2 keeps the closing quote from being taken for the second of a pair.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'' && i + 2 < text.size() && text[i + 1] == '\'') ++i;
  }
  return out;
}

// One "Sheet.A1" part: the last "." outside quotes separates sheet and cell.
bool ParsePart(std::string_view text, std::string& sheet, uint32_t& row, uint32_t& col) {
  // A doubled quote flips the flag twice and so leaves it unchanged. In 'Q1.2024'.B3 only the dot
  // before B3 counts.
  bool quoted = false;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    else if (text[i] == '.' && !quoted) dot = i;
  }
  if (dot == std::string_view::npos) return false;
  sheet = SheetOf(text.substr(0, dot));
  return ParseCellString(text.substr(dot + 1), row, col);
}

}  // namespace

// Splits at the first colon outside quotes and parses each side as a sheet and a cell. Without a
// colon the single cell is both corners. On failure sheet may already have been overwritten, so
// callers must look at the result first.
bool ParseDatabaseTarget(std::string_view text, std::string& sheet, TsCellRange& range) {
  bool quoted = false;
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    else if (text[i] == ':' && !quoted && colon == std::string_view::npos) colon = i;
  }
  uint32_t r1, c1, r2, c2;
  if (!ParsePart(text.substr(0, colon), sheet, r1, c1)) return false;
  if (colon == std::string_view::npos) {
    r2 = r1, c2 = c1;
  } else {
    std::string sheet2;
    if (!ParsePart(text.substr(colon + 1), sheet2, r2, c2)) return false;
    // The second part may leave its sheet empty, as in "Data.A1:.C9", but a range across two
    // different sheets is refused.
    if (!sheet2.empty() && sheet2 != sheet) return false;
  }
  NormalizeCellRange(range, r1, c1, r2, c2);
  return true;
}

namespace {

// A condition element and how its nearest enclosing group joins it: true for "and", false for
// "or".
struct TCondition {
  pugi::xml_node Node;
  bool And;
};

// Walks the nested groups and files each condition under its column. The nesting is flattened: a
// condition keeps only the kind of its innermost group. The depth limit bounds the recursion on
// deeply nested input.
void Collect(const pugi::xml_node& node, bool isAnd, std::map<uint32_t, std::vector<TCondition>>& fields,
             int depth) {
  if (depth > kMaxDomDepth) return;
  for (pugi::xml_node c : node.children()) {
    const std::string_view n = c.name();
    if (n == "table:filter-and") Collect(c, true, fields, depth + 1);
    else if (n == "table:filter-or") Collect(c, false, fields, depth + 1);
    else if (n == "table:filter-condition") {
      uint64_t f;
      const char* text = c.attribute("table:field-number").value();
      auto r = std::from_chars(text, text + std::strlen(text), f);
      // The number must fill the whole attribute and be a valid column. A missing attribute reads
      // as an empty string and is skipped as well.
      if (r.ec != std::errc() || *r.ptr || !*text || f >= kMaxCols) continue;
      std::vector<TCondition>& list = fields[static_cast<uint32_t>(f)];
      // A column keeps its first two conditions in document order; later ones are dropped without
      // a message.
      if (list.size() < 2) list.push_back({c, isAnd});
    }
  }
}

// Maps an operator name of the format to a model operator. The text operators become equality
// tests on a pattern: "begins" with the value ab turns into foEqual with ab*.
struct TOpName {
  const char* Name;
  TsFilterOperator Op;
  const char* Before;  // wildcards around the value
  const char* After;
};
// The names are in lower case because BuildColumn lowers the operator before it compares.
constexpr TOpName kOps[] = {
    {"=", foEqual, "", ""},           {"!=", foNotEqual, "", ""},
    {">", foGreater, "", ""},         {">=", foGreaterEqual, "", ""},
    {"<", foLess, "", ""},            {"<=", foLessEqual, "", ""},
    {"contains", foEqual, "*", "*"},  {"!contains", foNotEqual, "*", "*"},
    {"begins", foEqual, "", "*"},     {"!begins", foNotEqual, "", "*"},
    {"ends", foEqual, "*", ""},       {"!ends", foNotEqual, "*", ""},
};
// AppendCustom indexes this with the operator's value, so the entries must stay in the order of
// TsFilterOperator.
constexpr const char* kOdsOps[] = {"=", "!=", ">", ">=", "<", "<="};

// One column's conditions as the model's criteria; false when there are none it keeps.
bool BuildColumn(uint32_t field, const std::vector<TCondition>& conds, TsWorkbook& book,
                 const TsWorksheet& sheet, TsFilterColumn& col) {
  col.Col = field;
  // A list of values, "or" empty cells as a second condition.
  for (const TCondition& c : conds) {
    // The first condition that holds set items decides the column as a value list. This pass runs
    // before the comparisons, since such a condition also has an operator, "=", that would match
    // below.
    if (!c.Node.child("table:filter-set-item")) continue;
    col.Kind = fkValues;
    for (pugi::xml_node item : c.Node.children("table:filter-set-item")) {
      const std::string v = item.attribute("table:value").value();
      // An item without a value stands for empty cells and sets Blank; it takes no place in the
      // list, which stops growing at kMaxFilterValues.
      if (v.empty()) col.Blank = true;
      else if (col.Values.size() < kMaxFilterValues) col.Values.push_back(v);
    }
    // The other condition of the column may be the "empty" operator, which adds empty cells to the
    // list.
    for (const TCondition& e : conds)
      if (SameText(e.Node.attribute("table:operator").value(), "empty")) col.Blank = true;
    return true;
  }
  col.Kind = fkCustom;
  // The second condition's group decides how the pair is joined; a single condition leaves And
  // false.
  col.And = conds.size() > 1 && conds[1].And;
  for (const TCondition& c : conds) {
    const std::string op = AsciiLower(c.Node.attribute("table:operator").value());
    const std::string value = c.Node.attribute("table:value").value();
    // With no value list found, "empty" becomes a list of no values with Blank set. AppendColumn
    // writes that form back as the same operator.
    if (op == "empty") {
      col.Kind = fkValues;
      col.Blank = true;
      return true;
    }
    if (op == "top values" || op == "bottom values" || op == "top percent" ||
        op == "bottom percent") {
      double v;
      auto r = std::from_chars(value.data(), value.data() + value.size(), v);
      // An unusable count ends the loop with Kind still fkCustom, so the column is kept only if a
      // comparison was collected before it.
      if (r.ec != std::errc() || !std::isfinite(v) || v < 0 || v > 1e9) break;
      col.Kind = fkTop10;
      // The two words of the operator give the two flags: "bottom percent" sets Top to false and
      // Percent to true.
      col.Top = op.starts_with("top");
      col.Percent = op.ends_with("percent");
      col.Top10Value = v;
      return true;
    }
    const TOpName* found = nullptr;
    for (const TOpName& o : kOps)
      if (op == o.Name) found = &o;
    if (!found) {
      // An unknown operator is reported and skipped, and the column's other condition can still be
      // kept.
      book.AddErrorMsgFmt("The filter condition \"%s\" of table \"%s\" is not read.",
                          {op, sheet.GetName()});
      continue;
    }
    col.Custom.push_back({found->Op, found->Before + value + found->After});
  }
  // With no comparison collected the result is false, and the caller leaves the column unfiltered.
  return col.Kind == fkCustom && !col.Custom.empty();
}

// Makes a database range the filter of its sheet. Each check reports its reason and returns before
// the sheet is touched, so a refused range leaves an existing filter as it was.
void ReadRange(const pugi::xml_node& range, TsWorkbook& book) {
  const std::string address = range.attribute("table:target-range-address").value();
  std::string sheetName;
  TsCellRange r;
  if (!ParseDatabaseTarget(address, sheetName, r)) {
    book.AddErrorMsgFmt("Invalid database range address \"%s\": its filter is dropped.", {address});
    return;
  }
  TsWorksheet* sheet = book.GetWorksheetByName(sheetName);
  if (!sheet) {
    book.AddErrorMsgFmt("The database range \"%s\" names no table: its filter is dropped.",
                        {address});
    return;
  }
  if (r.Row2 >= kMaxRows || r.Col2 >= kMaxCols) {
    book.AddErrorMsgFmt("The database range \"%s\" lies outside the table: its filter is dropped.",
                        {address});
    return;
  }
  // A sheet holds one filter, so the first usable range in the order of the calls wins.
  if (sheet->AutoFilter.Active()) {
    book.AddErrorMsgFmt("Table \"%s\" has a second filtered database range: dropped.",
                        {sheet->GetName()});
    return;
  }
  // The range has to be set before the conditions are read, because SetColumn can refuse a column
  // that lies outside it.
  sheet->AutoFilter.SetRange(r);
  ReadFilterConditions(range, book, *sheet, sheet->AutoFilter);
}

}  // namespace

void ReadFilterConditions(const pugi::xml_node& range, TsWorkbook& book, const TsWorksheet& sheet,
                          TsAutoFilter& filter) {
  // The ordered map hands the columns over by ascending field number, whatever their order in the
  // file.
  std::map<uint32_t, std::vector<TCondition>> fields;
  // Conditions directly under table:filter, outside any group, count as joined by "and".
  if (pugi::xml_node f = range.child("table:filter")) Collect(f, true, fields, 0);
  for (const auto& [field, conds] : fields) {
    TsFilterColumn col;
    if (!BuildColumn(field, conds, book, sheet, col)) continue;
    if (!filter.SetColumn(col))
      book.AddErrorMsgFmt("A filter condition of table \"%s\" lies outside its range: dropped.",
                          {sheet.GetName()});
  }
}

std::string OdsQuotedSheetName(const std::string& name) {
  const std::string r = GetSheetCellRangeString_ODS(name, "", 0, 0, 0, 0);
  // Cuts the name out of a reference of the form [name.A1]: one character in front and the four of
  // ".A1]" behind. For ['My Sheet'.A1], 15 characters, that leaves the 10 of 'My Sheet' with its
  // quotes. If the helper's result took another form, these offsets would have to follow.
  return r.substr(1, r.size() - 1 - std::string_view(".A1]").size());
}

namespace {

// Values are written as text, numbers too: readers compare them as the cells' shown values.
void AppendCondition(std::string& out, uint32_t field, std::string_view op, std::string_view value) {
  out += FormatText("<table:filter-condition table:field-number=\"%u\" table:operator=\"", {field});
  // The operator needs escaping as much as the value does, since "<" and "<=" may not stand bare
  // in an attribute.
  AppendXMLText(out, op);
  out += "\" table:value=\"";
  AppendXMLText(out, value);
  out += "\"/>";
}

// A comparison with wildcards around plain text is the format's contains/begins/ends.
void AppendCustom(std::string& out, uint32_t field, const TsCustomFilter& f) {
  const std::string& v = f.Value;
  const bool eq = f.Op == foEqual, ne = f.Op == foNotEqual;
  // At least two characters are required so that a lone "*" is not counted as both the leading and
  // the trailing wildcard.
  if ((eq || ne) && v.size() >= 2) {
    const bool lead = v.front() == '*', trail = v.back() == '*';
    const std::string inner = v.substr(lead ? 1 : 0, v.size() - (lead ? 1 : 0) - (trail ? 1 : 0));
    // Only outer wildcards translate: *ab* becomes "contains" with ab, and ab* becomes "begins". A
    // further "*", "?" or "~" inside keeps the plain comparison with the value unchanged; that
    // covers an escaped end such as ab~* too.
    if ((lead || trail) && inner.find_first_of("*?~") == std::string::npos) {
      const char* op = lead && trail ? "contains" : lead ? "ends" : "begins";
      AppendCondition(out, field, std::string(ne ? "!" : "") + op, inner);
      return;
    }
  }
  AppendCondition(out, field, kOdsOps[f.Op], v);
}

// Writes one column's criteria. When single is true the column is the filter's only one, and
// FilterXML has already opened the group that joins its conditions, so no group is opened here.
void AppendColumn(std::string& out, const TsFilterColumn& c, bool single) {
  switch (c.Kind) {
    case fkValues: {
      if (c.Values.empty()) {
        AppendCondition(out, c.Col, "empty", "");
        break;
      }
      // Empty cells are a condition of their own, joined by "or".
      const bool group = c.Blank && !single;
      if (group) out += "<table:filter-or>";
      // The first value appears twice, as the condition's own value and again as the first set
      // item, because BuildColumn takes its list from the items alone.
      out += FormatText("<table:filter-condition table:field-number=\"%u\" table:operator=\"=\" "
                        "table:value=\"", {c.Col});
      AppendXMLText(out, c.Values.front());
      out += "\">";
      for (const std::string& v : c.Values) {
        out += "<table:filter-set-item table:value=\"";
        AppendXMLText(out, v);
        out += "\"/>";
      }
      out += "</table:filter-condition>";
      if (c.Blank) AppendCondition(out, c.Col, "empty", "");
      if (group) out += "</table:filter-or>";
      break;
    }
    case fkCustom: {
      // Comparisons joined by "and" need no group of their own, since with several columns the
      // enclosing group is already "and".
      const bool group = c.Custom.size() > 1 && !c.And && !single;
      if (group) out += "<table:filter-or>";
      for (const TsCustomFilter& f : c.Custom) AppendCustom(out, c.Col, f);
      if (group) out += "</table:filter-or>";
      break;
    }
    case fkTop10: {
      std::string op = c.Top ? "top " : "bottom ";
      op += c.Percent ? "percent" : "values";
      char buf[32];
      // Gives the shortest text that reads back as the same number, with a point whatever the
      // locale; 32 characters are enough for a double.
      const auto res = std::to_chars(buf, buf + sizeof buf, c.Top10Value);
      AppendCondition(out, c.Col, op, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
      break;
    }
  }
}

}  // namespace

// Builds the table:filter element, adding shift to each column number. A filter that is active but
// has no column criteria gives an empty string, so a range can be written with its buttons alone.
std::string FilterXML(const TsAutoFilter& filter, uint32_t shift) {
  if (!filter.Active() || filter.Columns().empty()) return {};
  std::string out;
  const bool single = filter.Columns().size() == 1;
  const TsFilterColumn& first = filter.Columns().front();
  // One column of "or" comparisons is the filter's own "or"; anything else is "and".
  const bool orOnly = single && ((first.Kind == fkCustom && !first.And && first.Custom.size() > 1) ||
                                 (first.Kind == fkValues && first.Blank && !first.Values.empty()));
  out += orOnly ? "<table:filter><table:filter-or>" : "<table:filter><table:filter-and>";
  for (const TsFilterColumn& c : filter.Columns()) {
    if (shift == 0) {
      AppendColumn(out, c, single);
      continue;
    }
    // The shift is applied to a copy, because the filter itself must not change while it is
    // written.
    TsFilterColumn moved = c;
    moved.Col += shift;
    AppendColumn(out, moved, single);
  }
  // The closing tags depend on the same flag as the opening ones and must change together with
  // them.
  out += orOnly ? "</table:filter-or></table:filter>" : "</table:filter-and></table:filter>";
  return out;
}

void ReadDatabaseRanges(const pugi::xml_node& ranges, TsWorkbook& book) {
  // The sheets' own filters first: a named range that is no table falls back to being its
  // sheet's filter only where the sheet has none.
  std::vector<pugi::xml_node> named;
  for (pugi::xml_node r : ranges.children("table:database-range")) {
    const std::string_view name = r.attribute("table:name").value();
    const bool buttons = std::strcmp(r.attribute("table:display-filter-buttons").value(), "true") == 0;
    // Named ranges are put aside until every anonymous one has been seen; they may turn out to be
    // tables, which ReadTableRange decides below.
    if (!name.starts_with(kAnonymousPrefix)) {
      named.push_back(r);
    } else if (buttons) {
      ReadRange(r, book);
    } else if (r.child("table:filter") || r.child("table:sort")) {
      // A sort or standard filter once applied to the sheet: the rows stay as it left them.
      book.AddErrorMsgFmt("The sort or filter settings of database range \"%s\" are not kept.",
                          {r.attribute("table:target-range-address").value()});
    }
  }
  TOdsTableReadLog log(book);
  // A single counter passed to ReadTableRange for all the named ranges, so it must not be reset
  // inside the loop.
  size_t columns = 0;
  for (const pugi::xml_node& r : named) {
    std::string why;
    if (ReadTableRange(r, book, columns, why)) continue;
    const std::string name = r.attribute("table:name").value();
    if (std::strcmp(r.attribute("table:display-filter-buttons").value(), "true") == 0) {
      log.Add(FormatText("Database range \"%s\" is no table (%s): read as its sheet's filter.",
                         {name, why}));
      // ReadRange still refuses the range if the sheet has an active filter by now, from an
      // anonymous range or an earlier named one.
      ReadRange(r, book);
    } else {
      log.Add(FormatText("Database range \"%s\" is no table (%s): not kept.", {name, why}));
    }
  }
  log.Finish();
}

std::string DatabaseRangesXML(TsWorkbook& book) {
  std::string out;
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    const TsWorksheet& sheet = *book.GetWorksheetByIndex(i);
    const TsAutoFilter& af = sheet.AutoFilter;
    if (!af.Active()) continue;
    const TsCellRange& r = af.Range();
    const std::string q = OdsQuotedSheetName(sheet.GetName());
    // The sheet's index makes the name unique within the document, and the prefix marks the range
    // as the sheet's own filter rather than a named range.
    out += FormatText("<table:database-range table:name=\"%s%d\" table:target-range-address=\"",
                      {kAnonymousDatabasePrefix, i});
    // Both corners carry the sheet name, as in Data.A1:Data.C10. The address is escaped because a
    // sheet name may hold characters such as "&".
    AppendXMLText(out, q + "." + GetCellString(r.Row1, r.Col1) + ":" + q +
                           "." + GetCellString(r.Row2, r.Col2));
    out += "\" table:display-filter-buttons=\"true\">";
    out += FilterXML(af, 0);
    out += "</table:database-range>";
  }
  out += TablesDatabaseRangesXML(book);
  // The enclosing element is left out altogether when neither filters nor tables gave a range.
  return out.empty() ? out : "<table:database-ranges>" + out + "</table:database-ranges>";
}

}  // namespace orla::ods
