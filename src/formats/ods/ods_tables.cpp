/*
 * Turns named database ranges of an .ods file into workbook tables and writes the tables back as
 * such ranges. ReadTableRange fills a local table from the address, the header cells and the
 * attributes, hands it to the workbook, then adds filter conditions and sort keys to the stored
 * one. The cells must be filled before that, since the column names come from their texts. A
 * refusal comes back as a reason in text, and TOdsTableReadLog keeps a long series of lines short.
 * Sort keys number columns from the table's left edge, both in the file and in the model.
 */
#include "orla/formats/ods/ods_tables.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/ods/ods_autofilter.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ods {

namespace {

// Lines logged one by one before the rest are only counted.
constexpr size_t kLoggedRanges = 20;
// Sort keys of one table kept (the common programs' limit).
constexpr size_t kMaxSortKeys = 64;

bool IsTrue(const pugi::xml_node& node, const char* attr) {
  return std::strcmp(node.attribute(attr).value(), "true") == 0;
}

// The format has no word for a totals row; LibreOffice's extension namespace carries it, and a
// later revision of the format may name it in its own.
bool HasTotalsRow(const pugi::xml_node& range) {
  return IsTrue(range, "loext:contains-footer") || IsTrue(range, "table:contains-footer");
}

// Accepts text that is one unsigned decimal number and nothing else. The test of *text refuses an
// empty attribute, and *r.ptr must be the terminator, so "3x" fails. "-1" fails too, because
// from_chars takes no minus sign for an unsigned type.
bool ParseField(const char* text, uint64_t& v) {
  const auto r = std::from_chars(text, text + std::strlen(text), v);
  return *text && r.ec == std::errc() && !*r.ptr;
}

void ReadSort(const pugi::xml_node& range, TsWorkbook& book, TsTable& table) {
  const pugi::xml_node sort = range.child("table:sort");
  if (!sort) return;
  if (SameText(range.attribute("table:orientation").value(), "column")) {
    book.AddErrorMsgFmt("Table \"%s\" is sorted by rows, not columns: its sort keys are dropped.",
                        {table.Name});
    return;
  }
  // Both columns are inclusive: a table over columns 2 to 5 has width 4 and takes field numbers 0
  // to 3.
  const uint64_t width = uint64_t{table.Range.Col2} - table.Range.Col1 + 1;
  for (pugi::xml_node key : sort.children("table:sort-by")) {
    uint64_t field;
    if (!ParseField(key.attribute("table:field-number").value(), field) || field >= width) {
      book.AddErrorMsgFmt("A sort key of table \"%s\" lies outside it: dropped.", {table.Name});
      continue;
    }
    // Tested after the range check, so keys dropped for lying outside the table do not use up the
    // limit.
    if (table.Sort.size() >= kMaxSortKeys) {
      book.AddErrorMsgFmt("Table \"%s\" has more than %d sort keys: the rest are dropped.",
                          {table.Name, static_cast<int>(kMaxSortKeys)});
      break;
    }
    // The field is below width here, so the cast to 32 bits loses nothing. A missing order
    // attribute sorts ascending.
    table.Sort.push_back({static_cast<uint32_t>(field),
                          SameText(key.attribute("table:order").value(), "descending")});
  }
}

}  // namespace

void TOdsTableReadLog::Add(std::string line) {
  // The count runs on past the limit so that Finish can report the remainder: after 25 calls, 20
  // lines are logged and Finish reports 5 more.
  if (++count_ <= kLoggedRanges) book_.AddErrorMsg(std::move(line));
}

void TOdsTableReadLog::Finish() {
  if (count_ > kLoggedRanges)
    book_.AddErrorMsgFmt("%d more database ranges are no tables.",
                         {static_cast<long long>(count_ - kLoggedRanges)});
  // A second Finish with no new lines between logs nothing.
  count_ = 0;
}

// Two passes: the first collects every header text, the second gives the names. For "Qty", "Qty",
// "Qty2", "" the second header tries "Qty2", finds it among the texts and becomes "Qty3"; the
// third keeps "Qty2"; the empty fourth becomes "Column4".
std::vector<std::string> TableColumnNames(const std::vector<std::string>& headers) {
  std::vector<std::string> out;
  out.reserve(headers.size());
  absl::flat_hash_set<std::string> taken;
  for (const std::string& h : headers) taken.insert(TsTables::Fold(h));
  absl::flat_hash_set<std::string> used;
  // The next number to try after a base ("column", "qty"): repeats stay linear.
  absl::flat_hash_map<std::string, size_t> next;
  for (size_t i = 0; i < headers.size(); ++i) {
    std::string name = headers[i];
    std::string folded = TsTables::Fold(name);
    if (name.empty() || used.contains(folded)) {
      const std::string base = name.empty() ? std::string("Column") : name;
      const std::string foldedBase = TsTables::Fold(base);
      // A reference into the map, valid because nothing is inserted into next while n is in use.
      // Advancing n stores the next number for a later repeat of the same base.
      size_t& n = next[foldedBase];
      // An empty header starts at its own place and a repeat at 2, but neither goes back below a
      // number already reached for that base.
      n = std::max(n, name.empty() ? i + 1 : size_t{2});
      // A header text further right keeps its own name: the made-up ones avoid it.
      for (;; ++n) {
        std::string candidate = base + std::to_string(n);
        std::string key = TsTables::Fold(candidate);
        if (used.contains(key) || taken.contains(key)) continue;
        name = std::move(candidate);
        folded = std::move(key);
        ++n;
        break;
      }
    }
    used.insert(folded);
    out.push_back(std::move(name));
  }
  return out;
}

bool ReadTableRange(const pugi::xml_node& range, TsWorkbook& book, size_t& columns,
                    std::string& why) {
  const std::string address = range.attribute("table:target-range-address").value();
  TsTable table;
  table.Name = range.attribute("table:name").value();
  std::string sheetName;
  if (!ParseDatabaseTarget(address, sheetName, table.Range)) {
    why = "invalid address \"" + address + "\"";
    return false;
  }
  table.Sheet = book.GetWorksheetIndexByName(sheetName);
  const TsWorksheet* sheet = book.GetWorksheetByIndex(table.Sheet);
  if (table.Sheet < 0 || !sheet) {
    why = "no sheet \"" + sheetName + "\"";
    return false;
  }
  const TsCellRange& r = table.Range;
  // Indexes count from 0, so an index equal to the limit is already outside. This comes before the
  // loop below, which reads one cell for each column of the range.
  if (r.Row2 >= kMaxRows || r.Col2 >= kMaxCols) {
    why = "it lies outside the sheet";
    return false;
  }
  // A missing attribute counts as having a header row; the range is refused when the file says
  // "false".
  if (SameText(range.attribute("table:contains-header").value(), "false")) {
    why = "it has no header row";
    return false;
  }
  const size_t width = size_t{r.Col2} - r.Col1 + 1;
  // The limit is shared by all tables of one read, and a range that reaches it exactly still
  // passes.
  if (columns + width > kMaxOdsTableColumns) {
    why = "the file's tables have more than " + std::to_string(kMaxOdsTableColumns) + " columns";
    return false;
  }
  // Set before DataRow2 is asked below, because the filter range has to leave out a totals row.
  table.TotalsRow = HasTotalsRow(range);
  std::vector<std::string> headers;
  headers.reserve(width);
  for (uint32_t c = r.Col1; c <= r.Col2; ++c) headers.push_back(sheet->ReadAsTextAt(r.Row1, c));
  for (std::string& name : TableColumnNames(headers)) {
    TsTableColumn& c = table.Columns.emplace_back();
    c.Name = std::move(name);
  }
  // The max below keeps the filter range from ending above the header row when the table has no
  // data rows.
  const bool buttons = IsTrue(range, "table:display-filter-buttons");
  // Over the header and data rows, not the totals row.
  if (buttons)
    table.Filter.SetRange({r.Row1, r.Col1, std::max(table.DataRow2(), r.Row1), r.Col2});
  size_t index;
  try {
    // Nothing before this call changes the workbook, so a refusal leaves it as it was. The local
    // table is moved from here on; later steps work on the stored one through added.
    index = book.AddTable(std::move(table));
  } catch (const EReVuriradedoz& e) {
    why = e.what();
    // The reasons set above end without a period, so the one of the exception text is removed to
    // match.
    if (!why.empty() && why.back() == '.') why.pop_back();
    return false;
  }
  // Raised after the table was accepted, so a refused range takes nothing from the shared limit.
  columns += width;
  TsTable& added = book.Tables().MutableAt(index);
  if (buttons)
    ReadFilterConditions(range, book, *sheet, added.Filter);
  else if (range.child("table:filter"))
    book.AddErrorMsgFmt("Table \"%s\" has a filter without filter buttons: it is dropped.",
                        {added.Name});
  ReadSort(range, book, added);
  return true;
}

std::string TablesDatabaseRangesXML(TsWorkbook& book) {
  std::string out;
  for (const TsTable& t : book.Tables().Items()) {
    const TsWorksheet* sheet = book.GetWorksheetByIndex(t.Sheet);
    if (!sheet) continue;
    if (std::string_view(t.Name).starts_with(kAnonymousPrefix)) {
      book.AddErrorMsgFmt("Table \"%s\" has the name of an unnamed database range: not saved.",
                          {t.Name});
      continue;
    }
    if (!t.HeaderRow)
      book.AddErrorMsgFmt("Table \"%s\" has no header row: saved as a database range, which is "
                          "read back as no table.",
                          {t.Name});
    const std::string q = OdsQuotedSheetName(sheet->GetName());
    const TsCellRange& r = t.Range;
    // Each piece leaves its attribute value open and the next one begins with the closing quote,
    // so the pieces have to stay in this order.
    out += "<table:database-range table:name=\"";
    AppendXMLText(out, t.Name);
    out += "\" table:target-range-address=\"";
    AppendXMLText(out, q + "." + GetCellString(r.Row1, r.Col1) + ":" + q + "." +
                           GetCellString(r.Row2, r.Col2));
    out += t.HeaderRow ? "\" table:contains-header=\"true\"" : "\" table:contains-header=\"false\"";
    if (t.TotalsRow) out += " loext:contains-footer=\"true\"";
    // One flag governs both the attribute and the conditions, because ReadTableRange drops a
    // filter that comes without buttons.
    const bool buttons = t.HeaderRow && t.Filter.Active();
    if (buttons) out += " table:display-filter-buttons=\"true\"";
    out += ">";
    // The columns are unsigned: a filter starting left of the table would make the difference
    // wrap. A filter from column 4 in a table from column 2 passes 2.
    if (buttons && t.Filter.Range().Col1 >= r.Col1)
      out += FilterXML(t.Filter, t.Filter.Range().Col1 - r.Col1);
    if (!t.Sort.empty()) {
      out += "<table:sort>";
      for (const TsTableSortKey& k : t.Sort) {
        // The stored column already counts from the table's left edge, as ReadSort keeps it, so no
        // offset is applied.
        out += FormatText("<table:sort-by table:field-number=\"%u\" table:data-type=\"automatic\"",
                          {k.Col});
        if (k.Descending) out += " table:order=\"descending\"";
        out += "/>";
      }
      out += "</table:sort>";
    }
    out += "</table:database-range>";
  }
  return out;
}

}  // namespace orla::ods
