/*
 * Converts between the XML of a table part and the TsTable model. Reading builds a complete table
 * in a local variable, turns the column positions of filter and sort keys into offsets from the
 * table's first column, and hands the table to the workbook as the last step. Writing goes the
 * other way, adding the first column back to the sort keys to get sheet references. Both
 * directions share the conventions of the small helpers: a one-cell range may be a plain cell
 * reference, and control characters in names travel as "_xHHHH_" escapes.
 */
#include "orla/formats/ooxml/ooxml_tables.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>

#include "orla/base/conversions.h"
#include "orla/base/text.h"
#include "orla/formats/ooxml/ooxml_autofilter.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ooxml {

namespace {

// A ref attribute: a range or a single cell.
bool ParseRef(std::string_view ref, TsCellRange& r) {
  if (ParseCellRangeString(ref, r.Row1, r.Col1, r.Row2, r.Col2)) return true;
  if (!ParseCellString(ref, r.Row1, r.Col1)) return false;
  // A lone cell becomes a range of one cell: "B3" gives rows 2 to 2 and columns 1 to 1, counted
  // from zero.
  r.Row2 = r.Row1;
  r.Col2 = r.Col1;
  return true;
}

// Undoes the escapes that AppendColumnName writes. The text must not be null; pugixml returns an
// empty string for a missing attribute, so attribute values can be passed directly.
std::string Decoded(const char* text) {
  std::string s = text;
  DecodeXEscapes(s);
  return s;
}

// The text of a formula child, without a leading "=".
std::string FormulaText(const pugi::xml_node& node) {
  std::string f = node.text().get();
  if (!f.empty() && f[0] == '=') f.erase(0, 1);
  return f;
}

// Collapses a one-cell range to a single reference, which ParseRef accepts as well.
std::string Ref(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  if (row1 == row2 && col1 == col2) return GetCellString(row1, col1, rfAllRel);
  return GetCellRangeString(row1, col1, row2, col2, rfAllRel, true);
}

}  // namespace

// Each refusal goes through skip, which logs the reason and returns false. Since AddTable comes
// last, a refused table has not been added in part.
bool ReadTablePart(const pugi::xml_node& root, TsWorkbook& book, int32_t sheet,
                   const std::string& part) {
  TsTable t;
  t.Sheet = sheet;
  const TsWorksheet* ws = book.GetWorksheetByIndex(sheet);
  const std::string sheetName = ws ? ws->GetName() : std::string();
  // Captures t by reference, so the message shows the name as far as it has been read; it is still
  // empty when the root element is wrong.
  auto skip = [&](const std::string& why) {
    book.AddErrorMsgFmt("Table \"%s\" of sheet \"%s\" (%s) was not read: %s",
                        {t.Name, sheetName, part, why});
    return false;
  };
  if (LocalName(root.name()) != "table") return skip("the part holds no table.");
  // Formulas name a table by its display name.
  t.Name = root.attribute("displayName").value();
  if (t.Name.empty()) t.Name = root.attribute("name").value();
  const std::string ref = root.attribute("ref").value();
  if (!ParseRef(ref, t.Range)) return skip("its range \"" + ref + "\" is no range.");
  // Rows and columns count from zero, so an index equal to the limit is already one too far.
  if (t.Range.Row2 >= kMaxRows || t.Range.Col2 >= kMaxCols)
    return skip("its range \"" + ref + "\" reaches past the sheet.");
  // Scratch for all the numbers below; it is used only after StrictUInt has succeeded. An absent
  // or malformed attribute leaves the table's default in place.
  uint64_t v;
  if (pugi::xml_attribute a = root.attribute("headerRowCount"); a && StrictUInt(a.value(), v))
    t.HeaderRow = v != 0;
  if (pugi::xml_attribute a = root.attribute("totalsRowCount"); a && StrictUInt(a.value(), v))
    t.TotalsRow = v != 0;
  if (StrictUInt(root.attribute("id").value(), v) && v <= UINT32_MAX)
    t.Id = static_cast<uint32_t>(v);
  t.Comment = Decoded(root.attribute("comment").value());
  // Without a style element the table shows no style.
  t.Style.RowStripes = false;
  bool haveFilter = false;
  // Stays an empty node when the part has no sortState, and the loop over its children then does
  // nothing.
  pugi::xml_node sortState;
  for (pugi::xml_node c : root.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = LocalName(c.name());
    if (n == "tableColumns") {
      for (pugi::xml_node col : c.children()) {
        if (col.type() != pugi::node_element || LocalName(col.name()) != "tableColumn") continue;
        // Checked before the push, so a malformed part cannot grow the list beyond the width of a
        // sheet.
        if (t.Columns.size() >= kMaxCols) return skip("it has more columns than the sheet.");
        TsTableColumn tc;
        tc.Name = Decoded(col.attribute("name").value());
        if (StrictUInt(col.attribute("id").value(), v) && v <= UINT32_MAX)
          tc.Id = static_cast<uint32_t>(v);
        // An unknown function costs a log line but not the column.
        if (const char* fn = col.attribute("totalsRowFunction").value(); *fn) {
          if (!TotalsFunctionFromName(fn, tc.TotalsFunction))
            book.AddErrorMsgFmt("Table \"%s\": unknown totals function \"%s\" read as none.",
                                {t.Name, std::string(fn)});
        }
        tc.TotalsLabel = Decoded(col.attribute("totalsRowLabel").value());
        if (pugi::xml_node f = Child(col, "calculatedColumnFormula"))
          tc.CalculatedFormula = FormulaText(f);
        if (pugi::xml_node f = Child(col, "totalsRowFormula")) tc.TotalsFormula = FormulaText(f);
        t.Columns.push_back(std::move(tc));
      }
    } else if (n == "tableStyleInfo") {
      t.Style.Name = c.attribute("name").value();
      t.Style.FirstColumn = XmlTrue(c.attribute("showFirstColumn").value());
      t.Style.LastColumn = XmlTrue(c.attribute("showLastColumn").value());
      t.Style.RowStripes = XmlTrue(c.attribute("showRowStripes").value());
      t.Style.ColumnStripes = XmlTrue(c.attribute("showColumnStripes").value());
    } else if (n == "autoFilter") {
      haveFilter = ReadFilterElement(c, book, "table \"" + t.Name + "\"", t.Filter);
    } else if (n == "sortState") {
      sortState = c;
    }
  }
  // The filter spans the header and data rows; it moves with the table, so only its
  // columns are taken (relative to the table's first column).
  if (haveFilter) {
    // A copy, because t.Filter is cleared and rebuilt from it. Without a header row it stays
    // cleared and the filter is dropped.
    const TsAutoFilter read = t.Filter;
    t.Filter.Clear();
    if (t.HeaderRow) {
      t.Filter.SetRange({t.Range.Row1, t.Range.Col1, t.DataRow2(), t.Range.Col2});
      // Column numbers in the filter count from the filter's own first column. If it starts at
      // sheet column 2 and the table at 1, the shift is 1 and filter column 0 becomes table column
      // 1. The signed 64-bit type lets the shift go below zero, and a column that lands left of
      // the table is skipped.
      const int64_t shift = int64_t{read.Range().Col1} - t.Range.Col1;
      for (TsFilterColumn col : read.Columns()) {
        const int64_t at = int64_t{col.Col} + shift;
        if (at < 0) continue;
        col.Col = static_cast<uint32_t>(at);
        t.Filter.SetColumn(col);
      }
    }
  }
  bool sortDropped = false;
  for (pugi::xml_node c : sortState.children()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != "sortCondition") continue;
    TsCellRange r;
    const std::string_view by = c.attribute("sortBy").value();
    // A key is kept only if it sorts by value and its first column lies within the table. Other
    // keys are dropped one by one, and a single log line covers them all.
    if (!ParseRef(c.attribute("ref").value(), r) || r.Col1 < t.Range.Col1 ||
        r.Col1 > t.Range.Col2 || (!by.empty() && by != "value") ||
        c.attribute("customList")) {
      sortDropped = true;
      continue;
    }
    // Stored relative to the table: for a table starting at column B, a key on column D is 3 - 1 =
    // 2.
    t.Sort.push_back({r.Col1 - t.Range.Col1, XmlTrue(c.attribute("descending").value())});
  }
  if (sortDropped)
    book.AddErrorMsgFmt("Table \"%s\": sort keys by colour, icon or custom list are not read.",
                        {t.Name});
  // The workbook refuses a table by throwing. The exception ends here and its text becomes the
  // logged reason, so the caller sees only false.
  try {
    book.AddTable(t);
  } catch (const std::exception& e) {
    return skip(e.what());
  }
  return true;
}

// Works in two passes: control characters and look-alike escapes are handled in s, then
// AppendXMLText deals with the XML markup.
void AppendColumnName(std::string& out, const std::string& name) {
  std::string s;
  s.reserve(name.size());
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned, so that the bytes of UTF-8 sequences, 0x80 and above, do not compare as negative
    // and pass for control characters.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20) {
      // The character is below 0x20, so the first two digits are 00. A line feed, 0x0A, becomes
      // "_x000a_".
      const char escape[] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
      s.append(escape, sizeof escape);
      continue;
    }
    // A literal "_xHHHH_" is itself escaped, so that it reads back as written.
    if (c == '_' && i + 6 < name.size() && name[i + 1] == 'x' && name[i + 6] == '_' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 4])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 5])))
      s += "_x005F";
    s += static_cast<char>(c);
  }
  AppendXMLText(out, s);
}

// Uses the id passed in and not t.Id, so the numbering of tables is the caller's business. The
// child elements keep the order of the schema: autoFilter, sortState, tableColumns,
// tableStyleInfo.
std::string TablePartXML(const TsTable& t, uint32_t id) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += "<table xmlns=\"";
  out += kNsMain;
  out += '"';
  out += " id=\"" + std::to_string(id) + '"';
  AppendAttr(out, "name", t.Name);
  AppendAttr(out, "displayName", t.Name);
  out += " ref=\"" + Ref(t.Range.Row1, t.Range.Col1, t.Range.Row2, t.Range.Col2) + '"';
  // A table has one header row by default, so only its absence is stated.
  if (!t.HeaderRow) out += " headerRowCount=\"0\"";
  out += t.TotalsRow ? " totalsRowCount=\"1\"" : " totalsRowShown=\"0\"";
  if (!t.Comment.empty()) AppendAttr(out, "comment", t.Comment);
  out += '>';
  // The filter reference ends at dataRow2 so that it covers header and data rows only.
  const uint32_t dataRow1 = t.DataRow1(), dataRow2 = t.DataRow2();
  if (t.HeaderRow && t.Filter.Active())
    AppendFilterElement(out, t.Filter, {t.Range.Row1, t.Range.Col1, dataRow2, t.Range.Col2});
  // Sorting needs data rows. The second test covers a table of a single row that is its totals
  // row.
  const bool dataRows = dataRow1 <= dataRow2 && !(t.TotalsRow && t.Range.Row2 == t.Range.Row1);
  if (!t.Sort.empty() && dataRows) {
    std::string keys;
    for (const TsTableSortKey& k : t.Sort) {
      // Keys are offsets: a table three columns wide takes 0 to 2, and a larger one would point
      // outside it. If no key remains, no sortState is written.
      if (k.Col > t.Range.Col2 - t.Range.Col1) continue;
      const uint32_t col = t.Range.Col1 + k.Col;
      keys += k.Descending ? "<sortCondition descending=\"1\" ref=\"" : "<sortCondition ref=\"";
      keys += Ref(dataRow1, col, dataRow2, col) + "\"/>";
    }
    if (!keys.empty())
      out += "<sortState ref=\"" + Ref(dataRow1, t.Range.Col1, dataRow2, t.Range.Col2) + "\">" +
             keys + "</sortState>";
  }
  out += "<tableColumns count=\"" + std::to_string(t.Columns.size()) + "\">";
  // The file's column ids where they are usable, else new ones above them.
  uint32_t nextId = 1;
  absl::flat_hash_set<uint32_t> used;
  // Finds the starting point for new ids before any column is written. Ids 3, 0, 3 give nextId 4
  // and are written as 3, 4, 5, because zero and a repeated id both count as unusable.
  for (const TsTableColumn& c : t.Columns) nextId = std::max(nextId, c.Id + 1);
  for (const TsTableColumn& c : t.Columns) {
    const uint32_t cid = c.Id != 0 && used.insert(c.Id).second ? c.Id : nextId++;
    out += "<tableColumn id=\"" + std::to_string(cid) + "\" name=\"";
    AppendColumnName(out, c.Name);
    out += '"';
    const bool custom = c.TotalsFunction == ttfCustom;
    // The function takes precedence over the label. A custom function without a formula counts as
    // no function, so the label is used if there is one.
    if (c.TotalsFunction != ttfNone && (!custom || !c.TotalsFormula.empty())) {
      out += " totalsRowFunction=\"";
      out += TotalsFunctionNames[c.TotalsFunction];
      out += '"';
    } else if (!c.TotalsLabel.empty()) {
      out += " totalsRowLabel=\"";
      AppendColumnName(out, c.TotalsLabel);
      out += '"';
    }
    std::string children;
    if (!c.CalculatedFormula.empty()) {
      children += "<calculatedColumnFormula>";
      AppendXMLText(children, c.CalculatedFormula, true);
      children += "</calculatedColumnFormula>";
    }
    if (custom && !c.TotalsFormula.empty()) {
      children += "<totalsRowFormula>";
      AppendXMLText(children, c.TotalsFormula, true);
      children += "</totalsRowFormula>";
    }
    // The children were collected first, so a column without formulas can close its own tag.
    out += children.empty() ? "/>" : ">" + children + "</tableColumn>";
  }
  out += "</tableColumns>";
  const TsTableStyle& s = t.Style;
  // Left out when nothing is set; ReadTablePart takes a missing element as a table without row
  // stripes, so the state survives the round trip.
  if (!s.Name.empty() || s.RowStripes || s.ColumnStripes || s.FirstColumn || s.LastColumn) {
    out += "<tableStyleInfo";
    if (!s.Name.empty()) AppendAttr(out, "name", s.Name);
    out += s.FirstColumn ? " showFirstColumn=\"1\"" : " showFirstColumn=\"0\"";
    out += s.LastColumn ? " showLastColumn=\"1\"" : " showLastColumn=\"0\"";
    out += s.RowStripes ? " showRowStripes=\"1\"" : " showRowStripes=\"0\"";
    out += s.ColumnStripes ? " showColumnStripes=\"1\"" : " showColumnStripes=\"0\"";
    out += "/>";
  }
  out += "</table>";
  return out;
}

}  // namespace orla::ooxml
