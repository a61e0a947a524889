/*
 * Converts a sheet's print ranges to and from their ODF text. Two output forms start from the
 * ranges in the sheet's page layout: a space-separated table attribute, and a semicolon-separated
 * expression that is wrapped as a named expression. Reading goes the other way: the attribute
 * value is split into ranges, each range into corners, and each corner into sheet and cell, before
 * the range is added to the layout. Splitting has to respect single quotes, since a quoted sheet
 * name may itself contain spaces or colons.
 */
#include "orla/formats/ods/ods_printranges.h"

#include <vector>

#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The sheet name as ODF range text writes it: quoted when it must be.
std::string QuotedSheetName(const TsWorksheet& sheet) {
  // Cell 0,0 is formatted only to borrow the quoting rules: "[Sheet1.A1]" has 11 characters, so 11
  // - 1 - 4 = 6 are kept from index 1, giving "Sheet1".
  const std::string r = GetSheetCellRangeString_ODS(sheet.GetName(), "", 0, 0, 0, 0);
  // "[<name>.A1]"
  return r.substr(1, r.size() - 1 - std::string_view(".A1]").size());
}

// Splits at c outside single quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view s, char c, bool once) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') quoted = !quoted;  // a doubled quote toggles twice
    else if (s[i] == c && !quoted) {
      // The parts are views into s, so the text behind s must outlive them.
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
      if (once) break;
    }
  }
  // The tail is added even when empty, so the result has at least one part. With once set, it
  // keeps any later separators: "A1:B2:C3" gives "A1" and "B2:C3".
  parts.push_back(s.substr(start));
  return parts;
}

// "$'My Sheet'.$A$1", "Sheet1.A1", ".B2", "B2": the sheet (unquoted; '' when not given) and
// the cell.
bool ParseRef(std::string_view ref, std::string& sheet, bool& hasSheet, uint32_t& row,
              uint32_t& col) {
  sheet.clear();
  hasSheet = false;
  if (!ref.empty() && ref.front() == '$') ref.remove_prefix(1);
  std::string_view cell = ref;
  if (!ref.empty() && ref.front() == '\'') {
    size_t i = 1;
    for (; i < ref.size(); ++i) {
      if (ref[i] == '\'') {
        if (i + 1 < ref.size() && ref[i + 1] == '\'') {
          sheet += '\'';
          ++i;
        } else {
          break;
        }
      } else {
        sheet += ref[i];
      }
    }
    // An unclosed quote leaves i at the end of ref; a closed one must be followed directly by the
    // dot before the cell.
    if (i >= ref.size() || i + 1 >= ref.size() || ref[i + 1] != '.') return false;
    hasSheet = true;
    cell = ref.substr(i + 2);
  } else {
    // The last dot separates the cell, so an unquoted name may contain dots: "a.b.C3" gives sheet
    // "a.b" and cell "C3".
    const size_t dot = ref.rfind('.');
    if (dot != std::string_view::npos) {
      sheet = std::string(ref.substr(0, dot));
      // ".B2" counts as having no sheet, which lets the caller take it as the current one.
      hasSheet = !sheet.empty();
      cell = ref.substr(dot + 1);
    }
  }
  return ParseCellString(cell, row, col);
}

}  // namespace

std::string OdsPrintRangesAttr(const TsWorksheet& sheet) {
  const TsPageLayout& pl = sheet.PageLayout;
  if (pl.NumPrintRanges() == 0) return {};
  const std::string name = QuotedSheetName(sheet);
  std::string list;
  for (int32_t i = 0; i < pl.NumPrintRanges(); ++i) {
    const TsCellRange& r = pl.GetPrintRange(i);
    if (!list.empty()) list += ' ';
    list += name + "." + GetCellString(r.Row1, r.Col1) + ":" + name + "." +
            GetCellString(r.Row2, r.Col2);
  }
  // Escaping comes last, over the whole list, because sheet names may hold characters that XML
  // reserves.
  return " table:print-ranges=\"" + UTF8TextToXMLText(list) + "\"";
}

std::string OdsPrintAreaExpression(const TsWorksheet& sheet) {
  const TsPageLayout& pl = sheet.PageLayout;
  std::string out;
  for (int32_t i = 0; i < pl.NumPrintRanges(); ++i) {
    const TsCellRange& r = pl.GetPrintRange(i);
    const std::string range =
        GetSheetCellRangeString_ODS(sheet.GetName(), "", r.Row1, r.Col1, r.Row2, r.Col2, {});
    if (!out.empty()) out += ';';
    out += "[$";
    // Drops the range's own "[", already written above together with the "$" that makes the sheet
    // absolute.
    out += range.substr(1);
  }
  return out;
}

std::string OdsPrintAreaNamedExpressionsXML(const TsWorksheet& sheet) {
  const std::string expr = OdsPrintAreaExpression(sheet);
  if (expr.empty()) return {};
  return "<table:named-expressions><table:named-expression table:name=\"_xlnm.Print_Area\" "
         "table:base-cell-address=\"" +
         UTF8TextToXMLText(std::string("$").append(QuotedSheetName(sheet)).append(".$A$1")) + "\" table:expression=\"" +
         UTF8TextToXMLText(expr) + "\"/></table:named-expressions>";
}

void ReadOdsPrintRanges(std::string_view value, TsWorksheet& sheet) {
  for (std::string_view piece : SplitOutsideQuotes(value, ' ', false)) {
    // Repeated, leading or trailing spaces produce empty pieces.
    if (piece.empty()) continue;
    const std::vector<std::string_view> corners = SplitOutsideQuotes(piece, ':', true);
    std::string s1, s2;
    bool has1 = false, has2 = false;
    uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    // A corner that can't be parsed drops only its own range, without a message; later ranges are
    // still read.
    if (!ParseRef(corners[0], s1, has1, r1, c1)) continue;
    if (corners.size() > 1) {
      if (!ParseRef(corners[1], s2, has2, r2, c2)) continue;
    } else {
      // A lone cell becomes a range of one cell.
      r2 = r1;
      c2 = c1;
    }
    if ((has1 && s1 != sheet.GetName()) || (has2 && s2 != sheet.GetName())) {
      if (sheet.Workbook)
        sheet.Workbook->AddErrorMsgFmt("Print range \"%s\" requires a different worksheet.",
                                       {piece});
      continue;
    }
    // Corners may come in any order: "C5:A2" is stored as A2:C5.
    sheet.PageLayout.AddPrintRange(std::min(r1, r2), std::min(c1, c2), std::max(r1, r2),
                                   std::max(c1, c2));
  }
}

}  // namespace orla
