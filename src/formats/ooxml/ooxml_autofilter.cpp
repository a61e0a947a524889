/*
 * Converts autofilters between their XML form and the model's TsAutoFilter, and handles the
 * outline attributes that sheets carry. Reading goes from the element's range to its columns: the
 * range is checked first, then each column is parsed on its own and handed to the filter, so one
 * bad column costs only itself. Writing walks the same structure back and leaves out columns that
 * do not fit the range given. Input that is rejected is mostly logged to the workbook and skipped,
 * so reading goes on. The outline functions share nothing with the filter code except the
 * workbook's log.
 */
#include "orla/formats/ooxml/ooxml_autofilter.h"

#include <charconv>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/base/text.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla::ooxml {

namespace {

// Accepts the text only when the parse consumes all of it: "10" passes, while "10%", "" and "inf"
// fail. v is meaningful only after a true result.
bool Number(std::string_view text, double& v) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty() &&
         std::isfinite(v);
}

// One filterColumn; false (logged) when it holds nothing the model keeps.
bool ReadColumn(const pugi::xml_node& node, TsWorkbook& book, const std::string& owner,
                TsFilterColumn& col) {
  uint64_t id;
  // The bound is tested on the 64-bit value, so the narrowing to 32 bits below cannot wrap a huge
  // id into a valid column.
  if (!StrictUInt(node.attribute("colId").value(), id) || id >= kMaxCols) {
    book.AddErrorMsgFmt("Invalid autofilter column \"%s\" of %s: dropped.",
                        {node.attribute("colId").value(), owner});
    return false;
  }
  col.Col = static_cast<uint32_t>(id);
  // The first element child decides the column: every branch below ends in a return, so later
  // siblings are not looked at. A column without element children falls through to the final false
  // and is not logged.
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = LocalName(c.name());
    if (n == "filters") {
      col.Kind = fkValues;
      col.Blank = XmlTrue(c.attribute("blank").value());
      bool logged = false;
      for (pugi::xml_node f : c.children()) {
        if (f.type() != pugi::node_element || LocalName(f.name()) != "filter") continue;
        // Tested before the append, so the column keeps exactly kMaxFilterValues entries and is
        // still returned as usable.
        if (col.Values.size() >= kMaxFilterValues) {
          if (!logged)
            book.AddErrorMsgFmt("The autofilter of %s lists more than %d values in a "
                                "column: the rest are dropped.",
                                {owner, static_cast<int64_t>(kMaxFilterValues)});
          logged = true;
          break;
        }
        col.Values.emplace_back(f.attribute("val").value());
      }
      return true;
    }
    if (n == "customFilters") {
      col.Kind = fkCustom;
      col.And = XmlTrue(c.attribute("and").value());
      for (pugi::xml_node f : c.children()) {
        if (f.type() != pugi::node_element || LocalName(f.name()) != "customFilter") continue;
        // Only accepted conditions count here: one skipped for an unknown operator leaves its
        // place to the next.
        if (col.Custom.size() == 2) break;  // the format allows two
        TsCustomFilter cf;
        const char* op = f.attribute("operator").value();
        // A missing operator is no error and leaves cf.Op at its default; only a name that cannot
        // be resolved drops the condition.
        if (*op && !FilterOperatorFromName(op, cf.Op)) {
          book.AddErrorMsgFmt("Unknown autofilter operator \"%s\" of %s: dropped.",
                              {op, owner});
          continue;
        }
        cf.Value = f.attribute("val").value();
        col.Custom.push_back(std::move(cf));
      }
      // When every condition was dropped, the column would filter by nothing, so it is refused.
      return !col.Custom.empty();
    }
    if (n == "top10") {
      col.Kind = fkTop10;
      const pugi::xml_attribute top = c.attribute("top");
      // An absent attribute means the top items; only an explicit false value such as top="0"
      // selects the bottom ones. AppendFilterElement relies on this when it omits the attribute.
      col.Top = !top || XmlTrue(top.value());
      col.Percent = XmlTrue(c.attribute("percent").value());
      double v;
      // Number comes first in the condition because v is uninitialised until it succeeds.
      if (!Number(c.attribute("val").value(), v) || v < 0 || v > 1e9) {
        book.AddErrorMsgFmt("Invalid top 10 count \"%s\" in the autofilter of %s: "
                            "dropped.", {c.attribute("val").value(), owner});
        return false;
      }
      col.Top10Value = v;
      return true;
    }
    book.AddErrorMsgFmt("The autofilter criteria \"%s\" of %s are not read.",
                        {std::string(n), owner});
    return false;
  }
  return false;
}

}  // namespace

void ReadAutoFilter(const pugi::xml_node& node, TsWorkbook& book, TsWorksheet& sheet) {
  ReadFilterElement(node, book, "sheet \"" + sheet.GetName() + "\"", sheet.AutoFilter);
}

bool ReadFilterElement(const pugi::xml_node& node, TsWorkbook& book, const std::string& owner,
                       TsAutoFilter& af) {
  const std::string ref = node.attribute("ref").value();
  uint32_t r1, c1, r2, c2;
  // A range is tried first, then a single cell, which becomes a range of one by copying its row
  // and column to the far corner.
  if (ParseCellRangeString(ref, r1, c1, r2, c2)) {
  } else if (ParseCellString(ref, r1, c1)) {
    r2 = r1, c2 = c1;
  } else {
    book.AddErrorMsgFmt("Invalid autofilter range \"%s\" of %s: dropped.", {ref, owner});
    return false;
  }
  if (r1 >= kMaxRows || r2 >= kMaxRows || c1 >= kMaxCols || c2 >= kMaxCols) {
    book.AddErrorMsgFmt("The autofilter range \"%s\" of %s lies outside the sheet: dropped.",
                        {ref, owner});
    return false;
  }
  // Clearing waits until the range has passed both checks, so a false result leaves af as it was.
  // The range must be set before the columns, since SetColumn refuses a column that lies outside
  // it.
  af.Clear();
  af.SetRange({r1, c1, r2, c2});
  bool outside = false;
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != "filterColumn") continue;
    TsFilterColumn col;
    if (!ReadColumn(c, book, owner, col)) continue;
    // SetColumn stands first in the condition so that it runs for every column; the flag silences
    // repeated messages and does not stop later columns from being added. Refused columns do not
    // change the true result.
    if (!af.SetColumn(col) && !outside) {
      book.AddErrorMsgFmt("An autofilter column of %s lies outside its range: dropped.", {owner});
      outside = true;
    }
  }
  return true;
}

void AppendAutoFilter(std::string& out, const TsWorksheet& sheet) {
  if (sheet.AutoFilter.Active()) AppendFilterElement(out, sheet.AutoFilter, sheet.AutoFilter.Range());
}

// The range is a parameter of its own, so it may differ from the one af holds; the column criteria
// are then cut to the width of r.
void AppendFilterElement(std::string& out, const TsAutoFilter& af, const TsCellRange& r) {
  out += "<autoFilter ref=\"" + GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2, rfAllRel, true) + '"';
  // Column ids are offsets from the left edge of the range. A range over D to F has width 3, so
  // ids 0 to 2 are written and id 3 is skipped.
  const uint32_t width = r.Col2 - r.Col1 + 1;
  bool any = false;
  // Looks ahead for a column that fits, because the element is closed at once when it will have no
  // children.
  for (const TsFilterColumn& c : af.Columns()) any = any || c.Col < width;
  if (!any) {
    out += "/>";
    return;
  }
  out += '>';
  for (const TsFilterColumn& c : af.Columns()) {
    if (c.Col >= width) continue;
    out += FormatText("<filterColumn colId=\"%u\">", {c.Col});
    switch (c.Kind) {
      case fkValues:
        out += c.Blank ? "<filters blank=\"1\">" : "<filters>";
        for (const std::string& v : c.Values) {
          out += "<filter val=\"";
          AppendXMLText(out, v);
          out += "\"/>";
        }
        out += "</filters>";
        break;
      case fkCustom:
        out += c.And ? "<customFilters and=\"1\">" : "<customFilters>";
        for (const TsCustomFilter& f : c.Custom) {
          out += "<customFilter";
          // Equality is the operator left unwritten. For the others, Op is the index into the name
          // table.
          if (f.Op != foEqual) out += std::string(" operator=\"") + FilterOperatorNames[f.Op] + '"';
          out += " val=\"";
          AppendXMLText(out, f.Value);
          out += "\"/>";
        }
        out += "</customFilters>";
        break;
      case fkTop10:
        out += "<top10";
        if (!c.Top) out += " top=\"0\"";
        if (c.Percent) out += " percent=\"1\"";
        out += " val=\"";
        AppendDouble(out, c.Top10Value);
        out += "\"/>";
        break;
    }
    out += "</filterColumn>";
  }
  out += "</autoFilter>";
}

void AppendFilterDatabaseName(std::string& out, const TsWorksheet& sheet, int32_t index) {
  const TsAutoFilter& af = sheet.AutoFilter;
  if (!af.Active()) return;
  const TsCellRange& r = af.Range();
  out += FormatText("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"%d\" hidden=\"1\">",
                    {index});
  // The sheet name is part of this reference and may hold characters that XML reserves, so the
  // whole string is escaped.
  AppendXMLText(out, GetSheetCellRangeString(sheet.GetName(), {}, r.Row1, r.Col1, r.Row2, r.Col2,
                                             TsRelativeFlags{}));
  out += "</definedName>";
}

// The two kinds of bad input end differently: a number that is too large gives kMaxOutlineLevel,
// while text that does not parse gives 0. The caller must pass the same logged variable for all
// rows and columns of a sheet to get a single message.
uint8_t ReadOutlineLevel(const char* text, TsWorkbook& book, const TsWorksheet& sheet,
                         bool& logged) {
  uint64_t v;
  const bool ok = StrictUInt(text, v);
  if (ok && v <= kMaxOutlineLevel) return static_cast<uint8_t>(v);
  if (!logged)
    book.AddErrorMsgFmt("Invalid outline level \"%s\" in sheet \"%s\": read as %d.",
                        {text, sheet.GetName(), ok ? kMaxOutlineLevel : 0});
  logged = true;
  return ok ? kMaxOutlineLevel : 0;
}

std::string OutlineLevelAttrs(const TsWorksheet& sheet) {
  std::string out;
  // A level of 0 means there are no groups, and the attribute is then left out.
  if (uint8_t l = sheet.MaxRowOutlineLevel()) out += FormatText(" outlineLevelRow=\"%d\"", {l});
  if (uint8_t l = sheet.MaxColOutlineLevel()) out += FormatText(" outlineLevelCol=\"%d\"", {l});
  return out;
}

std::string OutlinePrElement(const TsWorksheet& sheet) {
  // Below and right are the defaults of the format, so the element is needed only when at least
  // one of them is off; both values are then written.
  if (sheet.OutlineSummaryBelow && sheet.OutlineSummaryRight) return {};
  return FormatText("<outlinePr summaryBelow=\"%d\" summaryRight=\"%d\"/>",
                    {sheet.OutlineSummaryBelow ? 1 : 0, sheet.OutlineSummaryRight ? 1 : 0});
}

}  // namespace orla::ooxml
