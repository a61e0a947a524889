// content.xml: the document skeleton, column, row and table styles, and per sheet the table
// with its columns and rows. Loops visit what exists: a row steps from cell to cell, and runs
// of empty rows become one repeated row element (split where the style ranges change).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "orla/base/conversions.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_settings.h"
#include "orla/formats/ods/ods_autofilter.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_outline.h"
#include "orla/formats/ods/ods_validation.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

namespace {

// The root start tag stays open: the text ends without its closing bracket so that
// DeclareFormulaNamespaces can add attributes before WriteContent closes it. That method also
// searches this text literally, so each binding must keep the form of one space, xmlns, colon,
// prefix, equals sign and double quote.
constexpr const char* kContentRoot =
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\""
    " xmlns:dr3d=\"urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0\""
    " xmlns:math=\"http://www.w3.org/1998/Math/MathML\""
    " xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\""
    " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\""
    " xmlns:ooo=\"http://openoffice.org/2004/office\""
    " xmlns:ooow=\"http://openoffice.org/2004/writer\""
    " xmlns:oooc=\"http://openoffice.org/2004/calc\""
    " xmlns:dom=\"http://www.w3.org/2001/xml-events\""
    " xmlns:xforms=\"http://www.w3.org/2002/xforms\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:rpt=\"http://openoffice.org/2005/report\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " xmlns:xhtml=\"http://www.w3.org/1999/xhtml\""
    " xmlns:grddl=\"http://www.w3.org/2003/g/data-view#\""
    " xmlns:tableooo=\"http://openoffice.org/2009/table\""
    " xmlns:drawooo=\"http://openoffice.org/2010/draw\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
    " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\""
    " xmlns:field=\"urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0\""
    " xmlns:formx=\"urn:openoffice:names:experimental:ooxml-odf-interop:xmlns:form:1.0\""
    " xmlns:css3t=\"http://www.w3.org/TR/css3-text/\""
    " xmlns:rdfa=\"http://docs.oasis-open.org/ns/office/1.2/meta/rdfa#\"";

// Lengths are written with three decimals and the unit attached: 4.5 gives "4.500mm".
std::string Mm(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3fmm", v);
  return buf;
}

// The tolerance applies to widths in workbook units. It absorbs the rounding between stored widths
// and the doubles compared here, so a width finds the style that was collected for it.
bool Near(double a, double b) { return std::fabs(a - b) < 0.001; }

// The two low bits hold the height type, so its enum values must stay below 4. Height 15 gives
// 15000, shifted to 60000, plus the type; an automatic and a custom row of the same height
// therefore get different keys and different styles.
uint64_t HeightKey(double height, TsRowHeightType type) {
  // Heights equal within 0.001 share a style: the key is the height in thousandths.
  return (static_cast<uint64_t>(std::llround(height * 1000.0)) << 2) | type;
}

}  // namespace

// Gathers the distinct column widths of all sheets into one list, which WriteColumnStyles prints
// and ColumnStyleName searches. It must run before both. The first entry is added unconditionally,
// so the list is not empty even for a workbook without sheets, and ColumnStyleName can fall back
// on it.
void TsSpreadOpenDocWriter::CollectColumnStyles() {
  FColumnStyles.clear();
  // "co1" is the default width (of the first sheet), so that default columns read back as such.
  const TsWorksheet* first = FWorkbook->GetWorksheetCount() > 0 ? FWorkbook->GetWorksheetByIndex(0) : nullptr;
  // Without a sheet to ask, the width of 12 characters, converted to workbook units, takes the
  // first place.
  FColumnStyles.push_back({"co1", first ? static_cast<double>(first->DefaultColWidth)
                                        : FWorkbook->ConvertUnits(12, suChars, FWorkbook->Units)});
  // Adds a width unless a near one is already listed. The number in the name is the size before
  // the insertion plus one, so it matches the one-based position: the second distinct width
  // becomes "co2".
  auto add = [this](double width) {
    for (const TOdsColumnStyleData& s : FColumnStyles)
      if (Near(s.ColWidth, width)) return;
    FColumnStyles.push_back({FormatText("co%d", {static_cast<int>(FColumnStyles.size() + 1)}), width});
  };
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    // Each sheet may have its own default width. It is needed for columns without a custom width
    // and for the filler column element at the end of WriteColumns.
    add(sheet->DefaultColWidth);
    for (const auto& [c, col] : sheet->ColRecords())
      if (col.ColWidthType == cwtCustom) add(col.Width);
  }
}

// The first near match wins, in the order of collection. A width that was not collected gets
// "co1". The reference points into FColumnStyles, so it does not survive a new call of
// CollectColumnStyles.
const std::string& TsSpreadOpenDocWriter::ColumnStyleName(double width) const {
  for (const TOdsColumnStyleData& s : FColumnStyles)
    if (Near(s.ColWidth, width)) return s.Name;
  return FColumnStyles.front().Name;
}

// Gathers the distinct pairs of row height and height type over all sheets. The list gives the
// order and the names; the map leads from a HeightKey to a position in the list. Both are emptied
// together because the map's indexes are valid only for this list.
void TsSpreadOpenDocWriter::CollectRowStyles() {
  FRowStyles.clear();
  FRowStyleByHeight.clear();
  // "ro1" is the style of rows without a record or with the default height type. It is not entered
  // in the map, so a row record with this same height and type still gets a style of its own.
  FRowStyles.push_back({"ro1", FWorkbook->ConvertUnits(15, suPoints, FWorkbook->Units), rhtAuto});
  // A map by height: one look-up per row record.
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (const auto& [r, row] : sheet->RowRecords()) {
      // Rows of the default type need no entry, since RowStyleOf sends them to the first style.
      if (row.RowHeightType == rhtDefault) continue;
      const uint64_t key = HeightKey(row.Height, row.RowHeightType);
      if (FRowStyleByHeight.contains(key)) continue;
      // The index is taken before the style is appended, so it is the position the new element
      // will get. Index 1 belongs to "ro2".
      FRowStyleByHeight.emplace(key, static_cast<uint32_t>(FRowStyles.size()));
      FRowStyles.push_back({FormatText("ro%d", {static_cast<int>(FRowStyles.size() + 1)}),
                            static_cast<double>(row.Height), row.RowHeightType});
    }
  }
}

// Looks the row up in FWorksheet, the sheet WriteTable has made current, not in a sheet passed in.
// It relies on CollectRowStyles having filled the list, as the fallback reads element 0 unchecked.
const TOdsRowStyleData& TsSpreadOpenDocWriter::RowStyleOf(uint32_t row) {
  const TRow* rec = FWorksheet->FindRow(row);
  if (rec && rec->RowHeightType != rhtDefault) {
    auto it = FRowStyleByHeight.find(HeightKey(rec->Height, rec->RowHeightType));
    if (it != FRowStyleByHeight.end()) return FRowStyles[it->second];
  }
  return FRowStyles[0];
}

void TsSpreadOpenDocWriter::WriteColumnStyles() {
  for (const TOdsColumnStyleData& s : FColumnStyles) {
    FOut += "<style:style style:name=\"" + s.Name + "\" style:family=\"table-column\">";
    // Widths are collected in the workbook's units and turned into millimeters only here, so
    // comparisons and look-ups elsewhere stay in workbook units.
    FOut += "<style:table-column-properties style:column-width=\"" +
            Mm(FWorkbook->ConvertUnits(s.ColWidth, FWorkbook->Units, suMillimeters)) +
            "\" fo:break-before=\"auto\"/></style:style>";
  }
}

void TsSpreadOpenDocWriter::WriteRowStyles() {
  for (const TOdsRowStyleData& s : FRowStyles) {
    FOut += "<style:style style:name=\"" + s.Name + "\" style:family=\"table-row\">";
    FOut += "<style:table-row-properties style:row-height=\"" +
            Mm(FWorkbook->ConvertUnits(s.RowHeight, FWorkbook->Units, suMillimeters)) + "\" ";
    // Only a custom height is marked as fixed. With the value "true" a reader may work out the
    // height from the row's content, so the written height is then no more than a starting value.
    FOut += s.RowHeightType == rhtCustom ? "style:use-optimal-row-height=\"false\" "
                                         : "style:use-optimal-row-height=\"true\" ";
    FOut += "fo:break-before=\"auto\"/></style:style>";
  }
}

// Unlike columns and rows, sheets do not share styles: there is one per sheet, numbered by index
// plus one. WriteTable builds its reference with the same formula, so the two must be changed
// together.
void TsSpreadOpenDocWriter::WriteTableStyles() {
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    FOut += FormatText("<style:style style:name=\"ta%d\" style:family=\"table\" style:master-page-name=\"",
                       {i + 1});
    AppendXMLText(FOut, CleanText(MasterPageName(sheet), nullptr, false));
    FOut += FormatText("\"><style:table-properties table:display=\"%s\" ",
                       {sheet->Options.Contains(soHidden) ? "false" : "true"});
    // For any other mode the attribute is left out, which leaves the direction to the reader.
    if (sheet->BiDiMode == bdLTR) FOut += "style:writing-mode=\"lr-tb\" ";
    else if (sheet->BiDiMode == bdRTL) FOut += "style:writing-mode=\"rl-tb\" ";
    // Values above 0xFFFFFF are not RGB colors, so such a sheet gets no tab color attribute.
    if (sheet->TabColor <= 0xFFFFFF) FOut += "table:tab-color=\"" + ColorToHTMLColorStr(sheet->TabColor) + "\" ";
    FOut += "/></style:style>";
  }
}

// The formula namespaces the workbook was read with, each under its prefix unless the root
// binds that prefix to another namespace (then under one of the writer's own).
void TsSpreadOpenDocWriter::DeclareFormulaNamespaces() {
  // FFormulaPrefixes ends up parallel to the workbook's formula namespaces: each turn of the loop
  // appends exactly one prefix, whichever way it goes, so entry i belongs to namespace i. The
  // method writes attributes and must run while the root start tag is still open.
  FFormulaPrefixes.clear();
  const std::string_view root(kContentRoot);
  uint32_t own = 0;
  for (const auto& ns : FWorkbook->FormulaNamespaces()) {
    // The leading space and the equals sign with its quote delimit the prefix, so a short prefix
    // cannot match inside a longer one.
    const std::string bound = " xmlns:" + ns.Prefix + "=\"";
    const size_t at = root.find(bound);
    if (at != std::string_view::npos &&
        root.substr(at + bound.size(), ns.Uri.size() + 1) == ns.Uri + "\"") {
      // The root already binds this prefix to the same address, so it is reused without a second
      // declaration; a repeated attribute would make the XML malformed. The comparison included
      // the closing quote, so an address that is merely the beginning of the bound one does not
      // count as equal.
      FFormulaPrefixes.push_back(ns.Prefix);
      continue;
    }
    // (The prefix was an attribute name of the file read; "xml…" prefixes are reserved.)
    const bool reserved = ns.Prefix.size() >= 3 && (ns.Prefix[0] | 0x20) == 'x' &&
                          (ns.Prefix[1] | 0x20) == 'm' && (ns.Prefix[2] | 0x20) == 'l';
    // The prefix from the workbook is kept only if the root does not use it, it is not empty and
    // it does not begin with "xml" in any case of letters. Otherwise the writer's own "orlaf1",
    // "orlaf2" and so on are used; the counter moves only when such a name is taken.
    std::string prefix = at == std::string_view::npos && !reserved && !ns.Prefix.empty()
                             ? ns.Prefix
                             : "orlaf" + std::to_string(++own);
    FOut += " xmlns:" + prefix + "=\"";
    AppendXMLText(FOut, ns.Uri);
    FOut += '"';
    FFormulaPrefixes.push_back(std::move(prefix));
  }
}

// Writes the whole part from front to back. The style lists must have been collected by the time
// the automatic styles are written, because the tables further down refer to those styles by name
// only.
void TsSpreadOpenDocWriter::WriteContent() {
  uint64_t cells = 0;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* s = FWorkbook->GetWorksheetByIndex(i);
    // In virtual mode the number of cells is rows times columns, whether or not they will have
    // values. The first factor is widened to 64 bits before the multiplication: 1,048,576 rows by
    // 16,384 columns are 2^34 cells, which would wrap to 0 in 32 bits.
    cells += FVirtual ? uint64_t{s->VirtualRowCount} * s->VirtualColCount : s->GetCellCount();
  }
  // Beyond about 2^23 cells the part may pass 4 GiB: the entry then needs ZIP64.
  BeginPart("content.xml", true, cells > (uint64_t{1} << 23));
  FOut += kDecl;
  FOut += kContentRoot;
  DeclareFormulaNamespaces();
  // This closes the root start tag, so no namespace can be declared after this point.
  FOut += " office:version=\"1.2\">";
  FOut += "<office:scripts />";
  FOut += "<office:font-face-decls>";
  WriteFontFaces();
  FOut += "</office:font-face-decls>";
  FOut += "<office:automatic-styles>";
  WriteNumberStyles();
  WriteColumnStyles();
  WriteRowStyles();
  WriteTableStyles();
  WriteCellStyles();
  WriteMapStyles();
  WriteRichTextStyles();
  FOut += "</office:automatic-styles>";
  FOut += "<office:body><office:spreadsheet" + OdsDocumentProtectionAttrs(*FWorkbook) + ">";
  // The order of the elements is fixed by the format: calculation settings and content validations
  // stand before the tables, named expressions and database ranges after them.
  FOut += OdsCriteriaSettingsXML(FWorkbook->CriteriaSettings, FWorkbook->NullDate);
  FOut += ContentValidationsXML(*FWorkbook);
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    WriteTable(FWorkbook->GetWorksheetByIndex(i), i);
  // The wrapper element is written only if there is something to put in it.
  if (const std::string names = NamedExpressionsXML(-1); !names.empty())
    FOut += "<table:named-expressions>" + names + "</table:named-expressions>";
  FOut += DatabaseRangesXML(*FWorkbook);
  FOut += "</office:spreadsheet></office:body></office:document-content>";
  EndPart();
}

// Writes one sheet and sets up the state that the row and cell methods read from members: the
// current sheet, whether it has column or row formats, the validation sweep and the conditional
// format maps. All of this must be in place before the first row is written.
void TsSpreadOpenDocWriter::WriteTable(TsWorksheet* sheet, int index) {
  FWorksheet = sheet;
  FHasColFormats = sheet->HasColFormats();
  FHasRowFormats = sheet->HasRowFormats();
  FOut += "<table:table table:name=\"";
  AppendXMLText(FOut, CleanText(sheet->GetName(), nullptr, false));
  FOut += FormatText("\" table:style-name=\"ta%d\"", {index + 1});
  WriteTableAttributes(sheet);
  FOut += ">";
  WriteTableShapes(sheet);
  WriteColumns(sheet);
  FValidationSweep.Start(*sheet, index);
  // The pointer may still refer to a row of the previous sheet. It is cleared here because
  // WriteVirtualRows does not call StartRowValidations, which would otherwise renew it.
  FRowValidations = nullptr;
  StartTableMaps(index);
  // The callback path needs virtual mode, a handler and both counts above zero. A sheet that lacks
  // one of these is written from its stored cells, even in virtual mode.
  const bool virt = FVirtual && sheet->OnWriteCellData && sheet->VirtualRowCount > 0 &&
                    sheet->VirtualColCount > 0;
  if (virt)
    WriteVirtualRows(sheet);
  else
    WriteRows(sheet);
  WriteTableEnd(sheet);
  WriteConditionalFormats(sheet);
  FOut += "</table:table>";
  FlushIfFull();
}

// Writes the column elements from left to right, joining equal neighbors into one repeated
// element. A run is cut wherever another element has to begin or end: at the borders of the header
// columns and where the outline level changes.
void TsSpreadOpenDocWriter::WriteColumns(TsWorksheet* sheet) {
  const TsPageLayout& pl = sheet->PageLayout;
  uint32_t h1 = ROWCOL_NONE, h2 = ROWCOL_NONE;
  if (pl.HasRepeatedCols()) {
    h1 = pl.RepeatedCols.FirstIndex;
    // A missing last index means a single header column. The ends may come in reverse order, so
    // they are sorted before they are limited to the sheet; a range that begins beyond the last
    // column is dropped altogether.
    h2 = pl.RepeatedCols.LastIndex == ROWCOL_NONE ? h1 : pl.RepeatedCols.LastIndex;
    if (h2 < h1) std::swap(h1, h2);
    if (h2 >= kMaxCols) h2 = kMaxCols - 1;
    if (h1 >= kMaxCols) h1 = h2 = ROWCOL_NONE;
  }
  // The last column that needs an element: records, cells and header columns.
  uint64_t end = 0;
  // The end is exclusive. It is computed in 64 bits so that adding one to a column index cannot
  // wrap around.
  if (!sheet->ColRecords().empty()) end = uint64_t{sheet->ColRecords().rbegin()->first} + 1;
  if (sheet->GetCellCount() > 0) end = std::max<uint64_t>(end, uint64_t{sheet->GetLastColIndex()} + 1);
  if (h2 != ROWCOL_NONE) end = std::max<uint64_t>(end, uint64_t{h2} + 1);
  // At least one column is described here, even for a sheet without records and cells, and none
  // beyond the column limit.
  end = std::min<uint64_t>(std::max<uint64_t>(end, 1), kMaxCols);

  const double defWidth = sheet->DefaultColWidth;
  // A column counts with its own width only if that width is custom; otherwise the sheet's default
  // applies. A width of zero is treated as hidden, even if the record's hidden flag is not set.
  auto describe = [&](uint32_t c, double& w, bool& hidden, int32_t& fmt) {
    const TCol* col = sheet->FindCol(c);
    w = col && col->ColWidthType == cwtCustom ? col->Width : defWidth;
    hidden = (col && col->Hidden) || w == 0;
    fmt = col ? col->FormatIndex : 0;
  };
  const auto& recs = sheet->ColRecords();
  auto levelOf = [&](uint32_t col) {
    const TCol* rec = sheet->FindCol(col);
    return rec ? rec->OutlineLevel : 0;
  };
  int groups = 0;  // open column groups
  // The number of open groups is kept in the captured variable and updated by MoveToOutlineLevel.
  // The inner callback tells, for a level k, whether that group is collapsed as seen from the
  // given column.
  auto moveToLevel = [&](int level, uint32_t col) {
    MoveToOutlineLevel(FOut, groups, level, false, [&](int k) {
      return OutlineGroupCollapsed(recs, col, k, sheet->OutlineSummaryRight);
    });
  };
  uint32_t c = 0;
  while (c < end) {
    // Groups do not cross the header columns' element.
    if (c == h1) {
      // Groups opened before the header must be closed first, or the elements would overlap
      // instead of nesting. The next move to the column's level opens them again inside the header
      // element.
      moveToLevel(0, c);
      FOut += "<table:table-header-columns>";
    }
    moveToLevel(levelOf(c), c);
    double w;
    bool hidden;
    int32_t fmt;
    describe(c, w, hidden, fmt);
    // The run ends at the next record, at a header boundary or at a column that differs.
    uint64_t stop = end;
    // Without records, header columns 2 to 3 and an end of 10 give three runs: the first stops at
    // 2, the second at 4 and the third at 10.
    if (h1 != ROWCOL_NONE) {
      if (c < h1) stop = std::min<uint64_t>(stop, h1);
      else if (c <= h2) stop = std::min<uint64_t>(stop, uint64_t{h2} + 1);
    }
    uint32_t n = 1;
    if (!sheet->FindCol(c)) {
      // Columns without a record are all alike: default width, visible unless that width is zero,
      // no format, level 0. The run can therefore jump straight to the next record instead of
      // testing column by column.
      auto next = recs.upper_bound(c);
      uint64_t nextRec = next == recs.end() ? end : next->first;
      n = static_cast<uint32_t>(std::min<uint64_t>(stop, nextRec) - c);
    } else {
      while (c + n < stop) {
        double w2;
        bool hidden2;
        int32_t fmt2;
        describe(c + n, w2, hidden2, fmt2);
        // A column without a record ends the run even if it looks the same, so that the fast path
        // above takes over from there. A different outline level also ends it, since a group
        // element has to come in between.
        if (!sheet->FindCol(c + n) || !Near(w, w2) || hidden != hidden2 || fmt != fmt2 ||
            levelOf(c + n) != levelOf(c))
          break;
        ++n;
      }
    }
    FOut += "<table:table-column table:style-name=\"";
    FOut += ColumnStyleName(w);
    FOut += '"';
    if (n >= 2) {
      FOut += " table:number-columns-repeated=\"";
      AppendUInt(FOut, n);
      FOut += '"';
    }
    if (fmt > 0)
      FOut += FormatText(" table:default-cell-style-name=\"ce%d\"", {fmt});
    else
      FOut += " table:default-cell-style-name=\"Default\"";
    if (hidden) FOut += " table:visibility=\"collapse\"";
    FOut += " />";
    const uint32_t start = c;
    c += n;
    // Runs are cut behind the last header column, so one of them ends exactly on it. Groups opened
    // inside the header are closed before the header element is.
    if (h1 != ROWCOL_NONE && start >= h1 && start <= h2 && c - 1 == h2) {
      moveToLevel(0, c);
      FOut += "</table:table-header-columns>";
    }
  }
  moveToLevel(0, 0);
  // The rest of the sheet's columns, so that readers give them the sheet's default width
  // rather than their own.
  if (c < kMaxCols) {
    FOut += "<table:table-column table:style-name=\"";
    FOut += ColumnStyleName(defWidth);
    FOut += "\" table:number-columns-repeated=\"";
    AppendUInt(FOut, kMaxCols - c);
    FOut += "\" table:default-cell-style-name=\"Default\" />";
  }
}

// The common way to write empty cells. A zero count is allowed and writes nothing, so callers need
// not test for gaps. If the row has validations or conditional formats, the split version is used,
// which takes its position from FNextCol and not from the caller.
void TsSpreadOpenDocWriter::AppendRepeatedEmptyCells(uint64_t count, int32_t format) {
  if (count == 0) return;
  if (FRowValidations || FRowMaps) AppendValidatedEmptyCells(count, format);
  else AppendEmptyCellElement(count, format, nullptr);
}

// A style name passed in takes precedence over the cell format. A format of 0 or less writes no
// style attribute, which leaves the cell to its column's default style.
void TsSpreadOpenDocWriter::AppendEmptyCellElement(uint64_t count, int32_t format,
                                                   const std::string* validation,
                                                   const std::string* style) {
  FOut += "<table:table-cell";
  if (style) FOut += " table:style-name=\"" + *style + '"';
  else if (format > 0) FOut += FormatText(" table:style-name=\"ce%d\"", {format});
  if (validation) {
    FOut += " table:content-validation-name=\"";
    FOut += *validation;
    FOut += '"';
  }
  if (count >= 2) {
    FOut += " table:number-columns-repeated=\"";
    AppendUInt(FOut, count);
    FOut += '"';
  }
  FOut += " />";
}

// Prepares validations and conditional formats for a row and must run before the first cell of
// that row is written, as it also sets the column position back to 0. The position is reset ahead
// of the early return because conditional formats need it even if the sheet has no validations.
void TsSpreadOpenDocWriter::StartRowValidations(uint32_t row) {
  FRowValidations = nullptr;
  StartRowMaps(row);
  FNextCol = 0;
  if (FValidationSweep.Empty()) return;
  const auto& stretches = FValidationSweep.MoveTo(row);
  // The pointer refers to the sweep's own list and stays null for a row without validations, which
  // is what the other methods test for.
  if (!stretches.empty()) FRowValidations = &stretches;
  FNextCol = 0;
  FValidationCursor = 0;
}

// Empty cells from FNextCol on, split where the validations and conditional formats of the
// row begin and end.
void TsSpreadOpenDocWriter::AppendValidatedEmptyCells(uint64_t count, int32_t format) {
  using TStretch = TOdsRangeSweep::TStretch;
  static const std::vector<TStretch> kNone;
  const auto& vs = FRowValidations ? *FRowValidations : kNone;
  const auto& ms = FRowMaps ? *FRowMaps : kNone;
  auto from = [](const std::vector<TStretch>& st, uint32_t x) {
    // Finds the first stretch that ends at or behind the column. This needs stretches that are
    // sorted by column and do not overlap.
    return std::lower_bound(st.begin(), st.end(), x, [](const TStretch& s, uint32_t c) { return s.Last < c; });
  };
  auto vi = from(vs, FNextCol), mi = from(ms, FNextCol);
  uint64_t c = FNextCol;
  const uint64_t to = c + count;
  // Each pass writes one element up to the nearest edge. Take ten cells from column 0, a
  // validation on 2 to 4 and a conditional format on 4 to 6: the elements cover 2 plain cells, 2
  // with the validation, 1 with both, 2 with the format and 3 plain ones.
  while (c < to) {
    uint64_t e = to;
    const std::string* validation = nullptr;
    const std::string* style = nullptr;
    if (vi != vs.end()) {
      if (vi->First <= c) {
        validation = &FValidationSweep.Name(vi->Item);
        e = std::min<uint64_t>(e, uint64_t{vi->Last} + 1);
      } else {
        e = std::min<uint64_t>(e, vi->First);
      }
    }
    if (mi != ms.end()) {
      if (mi->First <= c) {
        style = MapStyleName(format > 0 ? format : 0, mi->Item);
        e = std::min<uint64_t>(e, uint64_t{mi->Last} + 1);
      } else {
        e = std::min<uint64_t>(e, mi->First);
      }
    }
    AppendEmptyCellElement(e - c, format, validation, style);
    c = e;
    // One step is enough, because an element never reaches beyond the end of the current stretch
    // of either list.
    if (vi != vs.end() && uint64_t{vi->Last} < c) ++vi;
    if (mi != ms.end() && uint64_t{mi->Last} < c) ++mi;
  }
  // The next call for this row goes on from here. The cap keeps the 64-bit sum within the range of
  // a column index.
  FNextCol = static_cast<uint32_t>(std::min<uint64_t>(to, kMaxCols));
}

// The cursor only moves forward, so the columns of a row must be asked for in ascending order;
// StartRowValidations sets it back. Over a whole row the list is walked just once. Null means that
// no validation covers the cell.
const std::string* TsSpreadOpenDocWriter::ValidationOfCell(uint32_t col) {
  if (!FRowValidations) return nullptr;
  const auto& st = *FRowValidations;
  while (FValidationCursor < st.size() && st[FValidationCursor].Last < col) ++FValidationCursor;
  if (FValidationCursor < st.size() && st[FValidationCursor].First <= col)
    return &FValidationSweep.Name(st[FValidationCursor].Item);
  return nullptr;
}

namespace {

bool RowHidden(const TsWorksheet* sheet, uint32_t row) {
  const TRow* r = sheet->FindRow(row);
  // A row with a height of its own also counts as hidden if that height rounds to zero: 0.4 is
  // hidden, 0.5 is not. Rows of the default type are exempt, whatever height their record holds.
  return r && (r->Hidden || (r->RowHeightType != rhtDefault && std::lround(r->Height) == 0 &&
                             r->Height < 0.5f));
}

// The visibility attribute of a hidden row: a hidden row among an autofilter's data rows was
// hidden by the filter, and readers keep "collapse" for rows hidden by hand.
const char* HiddenRowAttr(const TsWorksheet* sheet, uint32_t row) {
  const TsAutoFilter& f = sheet->AutoFilter;
  // The first row of the filter range is its heading and not subject to the filter. With a range
  // from row 0 to row 10, a hidden row 0 is written as "collapse" and a hidden row 5 as "filter".
  return f.Active() && row > f.Range().Row1 && row <= f.Range().Row2 ? " table:visibility=\"filter\""
                                                                     : " table:visibility=\"collapse\"";
}

}  // namespace

// Cuts the style ranges, which are stored per column, along one row. Neighboring columns with the
// same format are joined: formats 5, 5 and 7 in columns 1 to 3 become the stretches 1 to 2 and 3
// to 3. The result is sorted and free of overlaps, which AppendEmptyStretch relies on.
void TsSpreadOpenDocWriter::CollectRowStretches(const TsWorksheet* sheet, uint32_t row) {
  FRowStretches.clear();
  for (const auto& [col, runs] : sheet->StyleRanges.Columns()) {
    if (col >= kMaxCols) break;
    auto it = std::lower_bound(runs.begin(), runs.end(), row,
                               [](const TsStyleRanges::TRun& r, uint32_t x) { return r.Last < x; });
    // The search looks only at where runs end, so the run it finds may begin below the row; then
    // this column has no style range here.
    if (it == runs.end() || it->First > row) continue;
    if (!FRowStretches.empty() && FRowStretches.back().Last + 1 == col &&
        FRowStretches.back().Format == it->FormatIndex)
      FRowStretches.back().Last = col;
    else
      FRowStretches.push_back({col, col, it->FormatIndex});
  }
}

// Writes the empty cells from the first column up to, but not including, the second, where no
// style range applies. A row format wins over column formats, so the columns are looked at only if
// the row has none.
void TsSpreadOpenDocWriter::AppendPlainEmptyCells(const TsWorksheet* sheet, uint32_t from,
                                                  uint32_t to, int32_t rowFormat) {
  if (to <= from) return;
  if (rowFormat > 0 || !FHasColFormats) {
    AppendRepeatedEmptyCells(to - from, rowFormat);
    return;
  }
  uint32_t c = from;
  const auto& recs = sheet->ColRecords();
  for (auto it = recs.lower_bound(c); it != recs.end() && it->first < to; ++it) {
    // Records without a format do not end the stretch; their cells are counted with the next
    // unformatted gap.
    if (it->second.FormatIndex <= 0) continue;
    // For columns 0 to 5 with format 3 on column 2 this gives two plain cells, one with "ce3" and,
    // after the loop, three plain ones. Between adjacent formatted columns the gap is zero and
    // writes nothing.
    AppendRepeatedEmptyCells(it->first - c, 0);
    AppendRepeatedEmptyCells(1, it->second.FormatIndex);
    c = it->first + 1;
  }
  AppendRepeatedEmptyCells(to - c, 0);
}

// Fills a gap between cells, the end column being exclusive. Style ranges take precedence; what
// lies between them goes to AppendPlainEmptyCells, which applies the row or column formats.
void TsSpreadOpenDocWriter::AppendEmptyStretch(const TsWorksheet* sheet, uint32_t from,
                                               uint32_t to, int32_t rowFormat) {
  auto it = std::lower_bound(FRowStretches.begin(), FRowStretches.end(), from,
                             [](const TStretch& s, uint32_t x) { return s.Last < x; });
  uint32_t c = from;
  while (c < to) {
    if (it != FRowStretches.end() && it->First <= c) {
      // The gap may begin inside a stretch, just behind a cell. With a stretch from 2 to 6 and a
      // gap from 4 up to 9, three cells take the stretch's format and the remaining two are plain.
      const uint32_t e = std::min(it->Last + 1, to);
      AppendRepeatedEmptyCells(e - c, it->Format);
      c = e;
      ++it;
      continue;
    }
    const uint32_t next = it != FRowStretches.end() ? std::min(it->First, to) : to;
    AppendPlainEmptyCells(sheet, c, next, rowFormat);
    c = next;
  }
}

// Writes one row element that stands for several equal rows. Formats, validations and the
// visibility are determined for the first row only, so the caller must pass a count over which
// none of them changes.
void TsSpreadOpenDocWriter::WriteEmptyRows(TsWorksheet* sheet, uint32_t row, uint32_t count,
                                           bool hidden, const std::string& style,
                                           int32_t rowFormat) {
  FOut += "<table:table-row table:style-name=\"" + style + "\"";
  if (count >= 2) {
    FOut += " table:number-rows-repeated=\"";
    AppendUInt(FOut, count);
    FOut += '"';
  }
  if (hidden) FOut += HiddenRowAttr(sheet, row);
  FOut += ">";
  // Style ranges, formatted columns and a formatted row carry their formats into the empty
  // rows; a formatted row fills the row.
  if (sheet->StyleRanges.Empty()) FRowStretches.clear();
  else CollectRowStretches(sheet, row);
  StartRowValidations(row);
  // This is the exclusive end of the cells that must be written. A row format needs the full
  // width; otherwise the last formatted column, style stretch, validation or conditional format
  // decides.
  uint32_t to = rowFormat > 0 ? kMaxCols : 0;
  if (to == 0 && FHasColFormats)
    for (auto it = sheet->ColRecords().rbegin(); it != sheet->ColRecords().rend(); ++it)
      if (it->second.FormatIndex > 0 && it->first < kMaxCols) {
        to = it->first + 1;
        break;
      }
  if (!FRowStretches.empty()) to = std::max(to, FRowStretches.back().Last + 1);
  if (FRowValidations) to = std::max(to, FRowValidations->back().Last + 1);
  if (FRowMaps) to = std::max(to, FRowMaps->back().Last + 1);
  // A row element must contain at least one cell, so a row with nothing to carry gets a single
  // plain one.
  if (to == 0) AppendRepeatedEmptyCells(1, 0);
  else AppendEmptyStretch(sheet, 0, to, rowFormat);
  FOut += "</table:table-row>";
}

// Writes a row with cells from left to right: the gap before each cell, the cell itself, then the
// formatted rest of the row. The variable c is the first column not yet written.
void TsSpreadOpenDocWriter::WriteCellRow(TsWorksheet* sheet, uint32_t row) {
  const TRow* rec = sheet->FindRow(row);
  const int32_t rowFormat = rec ? rec->FormatIndex : 0;
  FOut += "<table:table-row table:style-name=\"" + RowStyleOf(row).Name + "\"";
  if (RowHidden(sheet, row)) FOut += HiddenRowAttr(sheet, row);
  FOut += ">";
  if (sheet->StyleRanges.Empty()) FRowStretches.clear();
  else CollectRowStretches(sheet, row);
  StartRowValidations(row);
  // WriteCellToStream requires a stream argument; nothing is read back from it here.
  TMemoryStream dummy;
  uint32_t c = 0;
  for (TCell* cell : sheet->Cells.GetRowEnumerator(row)) {
    if (cell->Col >= kMaxCols) break;  // logged by CheckLimitations
    AppendEmptyStretch(sheet, c, cell->Col, rowFormat);
    // The cell's validation and conditional style are handed over in members instead of arguments.
    // They are cleared after the cell so that they cannot stick to a later one.
    FCellValidation = ValidationOfCell(cell->Col);
    FCellMapStyle = FRowMaps ? MapStyleOfCell(cell) : nullptr;
    // A merged cell that is not the base is written as a covered cell. It keeps its validation,
    // but its own content is not written.
    if (sheet->IsMerged(cell) && !sheet->IsMergeBase(cell)) {
      FOut += "<table:covered-table-cell";
      if (FCellValidation) FOut += " table:content-validation-name=\"" + *FCellValidation + '"';
      FOut += " />";
    } else {
      WriteCellToStream(dummy, cell);
    }
    FCellValidation = nullptr;
    FCellMapStyle = nullptr;
    c = cell->Col + 1;
    // Only the split version of the empty cells moves this position by itself, so it has to be set
    // past the cell by hand. Otherwise the next gap would be matched against validations too far
    // to the left.
    FNextCol = c;
    FlushIfFull();
  }
  if (rowFormat > 0) {
    AppendEmptyStretch(sheet, c, kMaxCols, rowFormat);
    c = kMaxCols;
  } else {
    uint32_t to = c;
    if (!FRowStretches.empty()) to = std::max(to, FRowStretches.back().Last + 1);
    if (FRowValidations) to = std::max(to, FRowValidations->back().Last + 1);
    if (FRowMaps) to = std::max(to, FRowMaps->back().Last + 1);
    if (to > c) {
      AppendEmptyStretch(sheet, c, to, rowFormat);
      c = to;
    }
  }
  // No column has been written if all cells of the row lie beyond the column limit and nothing
  // else applies; the row element still needs a cell.
  if (c == 0) AppendRepeatedEmptyCells(1, 0);
  FOut += "</table:table-row>";
}

// Walks down the sheet with forward-only cursors over the rows with cells, the row records and the
// boundaries where formats or validations change. Rows with cells or a record are written singly;
// the stretches between them become repeated elements.
void TsSpreadOpenDocWriter::WriteRows(TsWorksheet* sheet) {
  const TsPageLayout& pl = sheet->PageLayout;
  uint32_t h1 = ROWCOL_NONE, h2 = ROWCOL_NONE;
  if (pl.HasRepeatedRows()) {
    h1 = pl.RepeatedRows.FirstIndex;
    h2 = pl.RepeatedRows.LastIndex == ROWCOL_NONE ? h1 : pl.RepeatedRows.LastIndex;
    if (h2 < h1) std::swap(h1, h2);
    if (h2 >= kMaxRows) h2 = kMaxRows - 1;
    if (h1 >= kMaxRows) h1 = h2 = ROWCOL_NONE;
  }
  // Rows that need their own element, in order: rows with cells and row records.
  std::vector<uint32_t> cellRows;
  {
    uint32_t last = ROWCOL_NONE;
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      // The cells arrive row by row, so comparing with the previous row is enough to list each row
      // once and in ascending order.
      if (cell->Row == last) continue;
      last = cell->Row;
      if (last < kMaxRows) cellRows.push_back(last);
    }
  }
  // Rows where the style ranges change: between two of them empty rows are all alike.
  std::vector<uint32_t> bounds;
  for (const auto& [col, runs] : sheet->StyleRanges.Columns())
    for (const TsStyleRanges::TRun& run : runs) {
      // A run contributes its first row and the first row behind it. A run over rows 5 to 8 gives
      // the boundaries 5 and 9.
      bounds.push_back(run.First);
      bounds.push_back(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{run.Last} + 1, kMaxRows)));
    }
  // Rows where the validations change.
  FValidationSweep.AddRowBounds(bounds);
  AddMapRowBounds(bounds);
  // Columns are visited one after another, so the boundaries come unsorted and with repeats, while
  // the loop below needs them in ascending order.
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  size_t bi = 0;
  const auto& recs = sheet->RowRecords();
  auto recIt = recs.begin();
  size_t ci = 0;
  uint64_t end = 0;
  if (!bounds.empty()) end = bounds.back();
  if (!cellRows.empty()) end = std::max<uint64_t>(end, uint64_t{cellRows.back()} + 1);
  if (!recs.empty()) end = std::max<uint64_t>(end, uint64_t{recs.rbegin()->first} + 1);
  if (h2 != ROWCOL_NONE) end = std::max<uint64_t>(end, uint64_t{h2} + 1);
  end = std::min<uint64_t>(end, kMaxRows);

  uint64_t r = 0;
  int groups = 0;  // open row groups
  auto moveToLevel = [&](int level, uint32_t row) {
    MoveToOutlineLevel(FOut, groups, level, true, [&](int k) {
      return OutlineGroupCollapsed(recs, row, k, sheet->OutlineSummaryBelow);
    });
  };
  while (r < end) {
    while (recIt != recs.end() && recIt->first < r) ++recIt;
    while (ci < cellRows.size() && cellRows[ci] < r) ++ci;
    const uint32_t row = static_cast<uint32_t>(r);
    const bool hasCells = ci < cellRows.size() && cellRows[ci] == row;
    const bool hasRec = recIt != recs.end() && recIt->first == row;
    // Groups do not cross the header rows' element.
    if (r == h1) {
      moveToLevel(0, row);
      FOut += "<table:table-header-rows>";
    }
    // Rows without a record have level 0, so any gap in the records closes the open groups.
    moveToLevel(hasRec ? recIt->second.OutlineLevel : 0, row);
    uint64_t n = 1;
    if (hasCells) {
      WriteCellRow(sheet, row);
    } else if (hasRec) {
      WriteEmptyRows(sheet, row, 1, RowHidden(sheet, row), RowStyleOf(row).Name,
                     recIt->second.FormatIndex);
    } else {
      // Default rows up to the next row with an element or a header boundary.
      uint64_t stop = end;
      // Suppose r is 3, the next row with cells 12, the next record 15 and the boundaries 5 and 9,
      // with no header rows. The empty rows are then written as runs of 2, 4 and 3 rows, up to row
      // 12.
      if (ci < cellRows.size()) stop = std::min<uint64_t>(stop, cellRows[ci]);
      if (recIt != recs.end()) stop = std::min<uint64_t>(stop, recIt->first);
      while (bi < bounds.size() && bounds[bi] <= r) ++bi;
      if (bi < bounds.size()) stop = std::min<uint64_t>(stop, bounds[bi]);
      if (h1 != ROWCOL_NONE) {
        if (r < h1) stop = std::min<uint64_t>(stop, h1);
        else if (r <= h2) stop = std::min<uint64_t>(stop, uint64_t{h2} + 1);
      }
      // A count of at least one guarantees that the loop moves on.
      n = std::max<uint64_t>(stop - r, 1);
      WriteEmptyRows(sheet, row, static_cast<uint32_t>(n), false, FRowStyles[0].Name, 0);
    }
    r += n;
    // Empty runs are cut behind the last header row, so r hits this value exactly once. Groups
    // opened inside the header are closed before the header element ends.
    if (h2 != ROWCOL_NONE && r == uint64_t{h2} + 1) {
      moveToLevel(0, row);
      FOut += "</table:table-header-rows>";
    }
    FlushIfFull();
  }
  moveToLevel(0, 0);
  if (end == 0) WriteEmptyRows(sheet, 0, 1, false, FRowStyles[0].Name, 0);
  // Formatted columns reach to the end of the sheet.
  if (FHasColFormats && end < kMaxRows)
    WriteEmptyRows(sheet, static_cast<uint32_t>(end), static_cast<uint32_t>(kMaxRows - end), false,
                   FRowStyles[0].Name, 0);
}

// Writes rows whose values come from the sheet's handler, asked cell by cell, row after row. A
// single scratch cell is reused throughout, so no cells are stored in the sheet for this.
void TsSpreadOpenDocWriter::WriteVirtualRows(TsWorksheet* sheet) {
  TMemoryStream dummy;
  TsScratchCell scratch(sheet);
  // Rows and columns beyond the limits of the format are not requested from the handler.
  const uint32_t rows = std::min<uint32_t>(sheet->VirtualRowCount, kMaxRows);
  const uint32_t cols = std::min<uint32_t>(sheet->VirtualColCount, kMaxCols);
  for (uint32_t r = 0; r < rows; ++r) {
    // A row without a matching style (a hidden row of default height) takes the first one.
    FOut += "<table:table-row table:style-name=\"" + RowStyleOf(r).Name + "\"";
    if (RowHidden(sheet, r)) FOut += HiddenRowAttr(sheet, r);
    FOut += ">";
    uint32_t empty = 0;
    for (uint32_t c = 0; c < cols; ++c) {
      InitCell(sheet, r, c, scratch);
      TsVirtualCellValue value;
      TCell* tmpl = nullptr;
      sheet->OnWriteCellData(sheet, r, c, value, tmpl);
      // A cell without a value is only counted. The count is written as one repeated element
      // before the next value or at the end of the row: with five columns and a value only in
      // column 2, that is two empty cells, the value and two more empty cells.
      if (std::holds_alternative<std::monostate>(value)) {
        ++empty;
        continue;
      }
      AppendRepeatedEmptyCells(empty, 0);
      empty = 0;
      SetVirtualCellValue(*scratch, value);
      WriteCellToStream(dummy, scratch.get());
      FlushIfFull();
    }
    AppendRepeatedEmptyCells(empty, 0);
    FOut += "</table:table-row>";
  }
}

}  // namespace orla
