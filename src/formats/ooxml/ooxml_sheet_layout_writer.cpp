// Worksheet elements around the cells: fit-to-page switch, view, default sizes, columns, row
// attributes, protection, print options, margins, page setup, headers and footers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_autofilter.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/io/crypto_names.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

// Writes nothing at all when the sheet has no code name, tab colour, outline settings or
// fit-to-page option. Otherwise the element is opened and closed even if the code name attribute
// is its sole content.
void TsSpreadOOXMLWriter::WriteSheetPr(TsWorksheet* sheet) {
  const bool fit = sheet->PageLayout.Options.Contains(poFitToPages);
  // Plain RGB values end at 0xFFFFFF; anything above is taken as "no tab colour".
  const bool tab = sheet->TabColor <= 0xFFFFFF;
  const std::string outline = OutlinePrElement(*sheet);
  if (!fit && !tab && outline.empty() && sheet->CodeName.empty()) return;
  FOut += "<sheetPr";
  if (!sheet->CodeName.empty()) AppendAttr(FOut, "codeName", CleanText(sheet->CodeName, nullptr, false));
  FOut += ">";
  // The schema orders tabColor, outlinePr, pageSetUpPr.
  if (tab) FOut += "<tabColor rgb=\"" + ARGB(sheet->TabColor) + "\" />";
  FOut += outline;
  if (fit) FOut += "<pageSetUpPr fitToPage=\"1\" />";
  FOut += "</sheetPr>";
}

namespace {

// The selected ranges of the sheet as a space-separated list; the cursor cell alone when none
// is selected or the cursor lies outside them.
std::string SelectionRef(const TsWorksheet& sheet, const std::string& cursor) {
  if (sheet.Selection.empty() || sheet.GetSelectionRangeIndexOfActiveCell() < 0) return cursor;
  std::string out;
  for (const TsCellRange& r : sheet.Selection) {
    // Reversed ranges and ranges beyond the sheet's limits are skipped. If that leaves none, the
    // cursor is returned below, so the attribute is not left empty on their account.
    if (r.Row1 > r.Row2 || r.Col1 > r.Col2 || r.Row2 >= kMaxRows || r.Col2 >= kMaxCols) continue;
    if (!out.empty()) out += ' ';
    out += r.Row1 == r.Row2 && r.Col1 == r.Col2 ? GetCellString(r.Row1, r.Col1)
                                                : GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2);
    // Keeps the attribute to a moderate length. The test follows the append, so the text may pass
    // 8000 by one reference but is not cut in the middle of one.
    if (out.size() > 8000) break;
  }
  return out.empty() ? cursor : out;
}

// A width in characters as the file gave it: the sheet keeps widths as floats in its own unit,
// so a read width comes back a few millionths off. The common programs write multiples of
// 1/256 character, which come back exact; other widths keep five decimals (what a float holds).
std::string ColWidthText(double chars) {
  char buf[48];
  // Example: 8.71094 * 256 is 2230.00064, within 0.005 of 2230, so 2230 / 256 = 8.7109375 is
  // written. 8.43 * 256 is 2158.08, too far from a whole number, and goes on to the five-decimal
  // form.
  const double k = std::round(chars * 256.0);
  if (std::fabs(chars * 256.0 - k) < 0.005) {
    std::snprintf(buf, sizeof buf, "%.10g", k / 256.0);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.5f", chars);
  std::string s = buf;
  // Trims "8.43000" to "8.43". The decimal point stops the erasing, so zeros of the whole part are
  // not touched.
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

// Writes the view and, right after it, the default sizes, which is the order the schema wants;
// WriteCols belongs after both. Grid lines, headers and zoom are written only where they depart
// from the format's defaults of shown, shown and 100.
void TsSpreadOOXMLWriter::WriteSheetViews(TsWorksheet* sheet) {
  std::string a;
  if (!sheet->Options.Contains(soShowGridLines)) a += " showGridLines=\"0\"";
  if (!sheet->Options.Contains(soShowHeaders)) a += " showRowColHeaders=\"0\"";
  if (FWorkbook->ActiveWorksheet() == sheet) a += " tabSelected=\"1\"";
  if (const int32_t zoom = ZoomPercentToWrite(*sheet); zoom != 100)
    a += FormatText(" zoomScale=\"%d\"", {zoom});
  // A sheet in neither mode gets no attribute, which ReadSheetViews takes as left to right.
  if (sheet->BiDiMode == bdLTR) a += " rightToLeft=\"0\"";
  else if (sheet->BiDiMode == bdRTL) a += " rightToLeft=\"1\"";
  // Stays empty when the sheet has no cursor. Each branch below then fills in the top left cell of
  // its active pane, so the address is set before SelectionRef uses it as its fallback.
  std::string c;
  if (sheet->ActiveRow != ROWCOL_NONE && sheet->ActiveCol != ROWCOL_NONE)
    c = GetCellString(sheet->ActiveRow, sheet->ActiveCol);
  const int32_t cols = std::clamp<int32_t>(sheet->LeftPaneWidth, 0, kMaxCols - 1);
  const int32_t rows = std::clamp<int32_t>(sheet->TopPaneHeight, 0, kMaxRows - 1);
  FOut += "<sheetViews><sheetView workbookViewId=\"0\"" + a + ">";
  // The option alone is not enough: with both counts 0 there is nothing to freeze, and the sheet
  // is written as one without panes.
  if (sheet->Options.Contains(soHasFrozenPanes) && (cols > 0 || rows > 0)) {
    // With 2 columns and 3 rows frozen, tr is C1, bl is A4 and br is C4: the first cell of each
    // pane other than the top left one.
    const std::string tr = GetCellString(0, static_cast<uint32_t>(cols));
    const std::string bl = GetCellString(static_cast<uint32_t>(rows), 0);
    const std::string br = GetCellString(static_cast<uint32_t>(rows), static_cast<uint32_t>(cols));
    // The active pane is the scrolling one, and it alone carries the real cursor and ranges; the
    // other two get their own first cell as a filler. ReadSheetViews relies on this, since it
    // picks the selection of the active pane.
    if (cols > 0 && rows > 0) {
      if (c.empty()) c = br;
      FOut += FormatText("<pane xSplit=\"%d\" ySplit=\"%d\" topLeftCell=\"%s\" activePane=\"bottomRight\" state=\"frozen\" />", {cols, rows, br});
      FOut += FormatText("<selection pane=\"topRight\" activeCell=\"%s\" sqref=\"%s\" />", {tr, tr});
      FOut += FormatText("<selection pane=\"bottomLeft\" activeCell=\"%s\" sqref=\"%s\" />", {bl, bl});
      FOut += FormatText("<selection pane=\"bottomRight\" activeCell=\"%s\" sqref=\"%s\" />", {c, SelectionRef(*sheet, c)});
    } else if (cols > 0) {
      if (c.empty()) c = tr;
      FOut += FormatText("<pane xSplit=\"%d\" topLeftCell=\"%s\" activePane=\"topRight\" state=\"frozen\" />", {cols, tr});
      FOut += FormatText("<selection pane=\"topRight\" activeCell=\"%s\" sqref=\"%s\" />", {c, SelectionRef(*sheet, c)});
    } else {
      if (c.empty()) c = bl;
      FOut += FormatText("<pane ySplit=\"%d\" topLeftCell=\"%s\" activePane=\"bottomLeft\" state=\"frozen\" />", {rows, bl});
      FOut += FormatText("<selection pane=\"bottomLeft\" activeCell=\"%s\" sqref=\"%s\" />", {c, SelectionRef(*sheet, c)});
    }
  } else {
    if (c.empty()) c = "A1";
    FOut += FormatText("<selection activeCell=\"%s\" sqref=\"%s\" />", {c, SelectionRef(*sheet, c)});
  }
  FOut += "</sheetView></sheetViews>";
  // Readers that size default columns from the base width alone see about the same width.
  const double base = std::clamp(std::round(FWorkbook->UnitsToBaseColWidth(sheet->DefaultColWidth)), 0.0, 255.0);
  // Both widths are given; ReadSheetChild uses defaultColWidth and turns to the base width only if
  // that fails.
  FOut += FormatText("<sheetFormatPr baseColWidth=\"%d\" defaultColWidth=\"%s\" defaultRowHeight=\"%.2f\" customHeight=\"true\"%s />",
                     {static_cast<int>(base), ColWidthText(sheet->GetDefaultColWidth(suChars)),
                      static_cast<double>(sheet->GetDefaultRowHeight(suPoints)), OutlineLevelAttrs(*sheet)});
}

void TsSpreadOOXMLWriter::WriteCols(TsWorksheet* sheet) {
  const double def = sheet->GetDefaultColWidth(suChars);
  // The limit keeps the loop inside the format's columns whatever index the sheet reports. As last
  // is at least 0, one col is written in any case, and the schema does not allow an empty cols
  // element.
  const uint32_t last = std::min<uint32_t>(sheet->GetLastColIndex(), kMaxCols - 1);
  FOut += "<cols>";
  for (uint32_t c = 0; c <= last; ++c) {
    // Columns without a record, or with a record of default width, carry the sheet's default and
    // no customWidth flag.
    double w = def;
    std::string custom, style, hidden;
    if (const TCol* col = sheet->FindCol(c)) {
      if (col->ColWidthType == cwtCustom) {
        w = FWorkbook->ConvertUnits(col->Width, FWorkbook->Units, suChars);
        custom = "customWidth=\"1\" ";
      }
      if (col->FormatIndex > 0) style = FormatText("style=\"%d\" ", {col->FormatIndex});
      if (col->Hidden) hidden = " hidden=\"1\"";
      // hidden collects the outline attributes too. Its parts begin with a space while custom and
      // style end with one, so the pieces can be joined in the fixed order of the format string
      // below.
      if (col->OutlineLevel) hidden += FormatText(" outlineLevel=\"%d\"", {col->OutlineLevel});
      if (col->Collapsed) hidden += " collapsed=\"1\"";
    }
    // Each column gets an entry of its own, with neighbours of equal width not merged. min and max
    // count from 1, so index 0 is written as 1.
    FOut += FormatText("<col min=\"%u\" max=\"%u\" width=\"%s\" %s%s%s />",
                       {c + 1, c + 1, ColWidthText(w), custom, style, hidden});
    // Hands the text on once 64 KiB have gathered, so wide sheets do not pile up in memory.
    if (FOut.size() >= (1u << 16)) Flush();
  }
  FOut += "</cols>";
}

// Appends to a row tag that the caller has opened and not yet closed; each attribute brings its
// own leading space. A row without a record adds nothing.
void TsSpreadOOXMLWriter::AppendRowAttributes(TsWorksheet* sheet, uint32_t row) {
  const TRow* r = sheet->FindRow(row);
  if (!r) return;
  // A record with only a format or the hidden flag has no height of its own: the sheet's.
  FOut += FormatText(" ht=\"%.2f\"", {static_cast<double>(sheet->GetRowHeight(row, suPoints))});
  if (r->RowHeightType == rhtCustom) FOut += " customHeight=\"1\"";
  // The format applies to the row as a whole only with customFormat set, so the two attributes go
  // together.
  if (r->FormatIndex > 0) FOut += FormatText(" s=\"%d\" customFormat=\"1\"", {r->FormatIndex});
  if (r->Hidden) FOut += " hidden=\"1\"";
  if (r->OutlineLevel) FOut += FormatText(" outlineLevel=\"%d\"", {r->OutlineLevel});
  if (r->Collapsed) FOut += " collapsed=\"1\"";
}

namespace {

// The hash attributes of a protection element; prefix "" for a sheet, "workbook" otherwise.
std::string HashAttributes(const TsCryptoInfo& ci, bool workbook) {
  std::string s;
  // No hash means no attributes: the protection then works without a password.
  if (ci.PasswordHash.empty()) return s;
  // The short hash stands in a single attribute and has no algorithm name, salt or spin count,
  // hence the early return.
  if (ci.Algorithm == caExcel) {
    s += workbook ? " workbookPassword=\"" : " password=\"";
    s += UTF8TextToXMLText(ci.PasswordHash) + "\"";
    return s;
  }
  s += (workbook ? " workbookHashVal=\"" : " hashValue=\"") + UTF8TextToXMLText(ci.PasswordHash) + "\"";
  // For an unknown algorithm the hash is still written, but without a name.
  if (ci.Algorithm != caUnknown)
    s += (workbook ? " workbookAlgorithmName=\"" : " algorithmName=\"") +
         UTF8TextToXMLText(AlgorithmToStr(ci.Algorithm, 0)) + "\"";
  if (!ci.SaltValue.empty())
    s += (workbook ? " workbookSaltValue=\"" : " saltValue=\"") + UTF8TextToXMLText(ci.SaltValue) + "\"";
  // 0 stands for "no count given", as ReadSheetProtection stores it for a missing attribute.
  if (ci.SpinCount != 0) s += FormatText(workbook ? " workbookSpinCount=\"%d\"" : " spinCount=\"%d\"", {ci.SpinCount});
  return s;
}

}  // namespace

void TsSpreadOOXMLWriter::WriteSheetProtection(TsWorksheet* sheet) {
  // The sheet's option decides, not the stored flags or hash: an unprotected sheet loses both in
  // the file.
  if (!sheet->Options.Contains(soProtected)) return;
  std::string a = " sheet=\"1\" scenarios=\"1\"" + HashAttributes(sheet->CryptoInfo, false);
  const TsWorksheetProtections& p = sheet->Protection;
  // Items that are free by default are written as "1" when locked; those further down are locked
  // by default and written as "0" when free. A protected sheet with all defaults thus gets none of
  // these. The split matches byDefault in ReadSheetProtection's table.
  if (p.Contains(spObjects)) a += " objects=\"1\"";
  if (p.Contains(spSelectLockedCells)) a += " selectLockedCells=\"1\"";
  if (p.Contains(spSelectUnlockedCells)) a += " selectUnlockedCells=\"1\"";
  if (!p.Contains(spDeleteColumns)) a += " deleteColumns=\"0\"";
  if (!p.Contains(spDeleteRows)) a += " deleteRows=\"0\"";
  if (!p.Contains(spFormatCells)) a += " formatCells=\"0\"";
  if (!p.Contains(spFormatColumns)) a += " formatColumns=\"0\"";
  if (!p.Contains(spFormatRows)) a += " formatRows=\"0\"";
  if (!p.Contains(spInsertColumns)) a += " insertColumns=\"0\"";
  if (!p.Contains(spInsertHyperlinks)) a += " insertHyperlinks=\"0\"";
  if (!p.Contains(spInsertRows)) a += " insertRows=\"0\"";
  if (!p.Contains(spSort)) a += " sort=\"0\"";
  FOut += "<sheetProtection" + a + " />";
}

// Writes up to four elements in the order the schema fixes: printOptions, pageMargins, pageSetup,
// headerFooter. The function returns early when there are no header or footer texts, so anything
// added for other settings must come before that point.
void TsSpreadOOXMLWriter::WritePageSettings(TsWorksheet* sheet) {
  const TsPageLayout& pl = sheet->PageLayout;
  std::string a;
  if (pl.Options.Contains(poGridLines)) a += " gridLines=\"1\"";
  if (pl.Options.Contains(poHeadings)) a += " headings=\"1\"";
  if (!a.empty()) FOut += "<printOptions" + a + " />";

  FOut += "<pageMargins";
  const std::pair<const char*, double> margins[] = {
      {"left", pl.LeftMargin},     {"right", pl.RightMargin},   {"top", pl.TopMargin},
      {"bottom", pl.BottomMargin}, {"header", pl.HeaderMargin}, {"footer", pl.FooterMargin}};
  for (const auto& [name, mm] : margins) {
    // Fifteen digits: millimetres that were inches read back the same, others within 1e-12.
    char buf[40];
    // Millimetres to inches: 19.05 becomes 0.75. A non-finite margin is written as 0, as "nan" or
    // "inf" would not be a valid number there. The longest text, a bottom margin with sign and
    // three-digit exponent, takes 33 characters with its terminator and so fits the buffer.
    std::snprintf(buf, sizeof buf, " %s=\"%.15g\"", name, std::isfinite(mm) ? mm / 25.4 : 0.0);
    FOut += buf;
  }
  FOut += " />";

  a.clear();
  // A page size that matches no known paper is left out rather than replaced by a near one.
  if (int code = FindPaperSize(pl.PageWidth, pl.PageHeight); code >= 0) a += FormatText(" paperSize=\"%d\"", {code});
  // Page counts and scale exclude each other here. The counts go with the fitToPage switch that
  // WriteSheetPr writes for the same option.
  if (pl.Options.Contains(poFitToPages))
    a += FormatText(" fitToWidth=\"%d\" fitToHeight=\"%d\"", {pl.FitWidthToPages, pl.FitHeightToPages});
  else
    a += FormatText(" scale=\"%d\"", {pl.ScalingFactor});
  a += pl.Orientation == spoLandscape ? " orientation=\"landscape\"" : " orientation=\"portrait\"";
  if (pl.Options.Contains(poStartPageSet)) a += " useFirstPageNumber=\"1\"";
  // Written even when the option is off, so the number survives; useFirstPageNumber tells whether
  // it applies.
  a += FormatText(" firstPageNumber=\"%d\"", {pl.StartPageNumber});
  if (pl.Options.Contains(poPagesByRows)) a += " pageOrder=\"overThenDown\"";
  if (pl.Options.Contains(poBlackAndWhite)) a += " blackAndWhite=\"1\"";
  if (pl.Options.Contains(poDraft)) a += " draft=\"1\"";
  FOut += "<pageSetup" + a + " />";

  if (!pl.HasHeader() && !pl.HasFooter()) return;
  const bool first = pl.Options.Contains(poFirstPageHeaders), oddEven = pl.Options.Contains(poOddEvenHeaders);
  FOut += "<headerFooter";
  if (first) FOut += " differentFirst=\"1\"";
  if (oddEven) FOut += " differentOddEven=\"1\"";
  FOut += ">";
  // With always set, an empty text still produces its element. The even pair uses this, so that
  // the file states outright that even pages are blank.
  auto item = [&](const char* tag, const std::string& text, bool always) {
    if (text.empty() && !always) return;
    FOut += FormatText("<%s>", {tag});
    AppendXMLText(FOut, CleanText(text, nullptr, false));
    FOut += FormatText("</%s>", {tag});
  };
  // The schema's order: odd, even, first.
  item("oddHeader", pl.GetHeaders(1), false);
  item("oddFooter", pl.GetFooters(1), false);
  if (oddEven) {
    item("evenHeader", pl.GetHeaders(2), true);
    item("evenFooter", pl.GetFooters(2), true);
  }
  // Empty first-page texts are left out, but differentFirst above still marks the first page as
  // having its own, blank, header and footer.
  if (first) {
    item("firstHeader", pl.GetHeaders(0), false);
    item("firstFooter", pl.GetFooters(0), false);
  }
  FOut += "</headerFooter>";
}

}  // namespace orla
