// The HTML writer: a style sheet with one class per cell format, then one table per written
// sheet. Output is gathered in a buffer and handed to the stream in slices, so a large sheet
// never needs its whole document in memory.
#include <algorithm>
#include <cstdlib>

#include "orla/io/html.h"
#include "orla/io/merged_walk.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// 1048576 bytes. This is a threshold and not a cap: the size is looked at after each row and
// within runs of empty cells, so FOut can grow past it by what was added since the last look.
constexpr size_t kFlushSize = 1u << 20;

// Text made safe as element content or attribute value.
std::string Escaped(std::string_view text) {
  std::string s(text);
  ValidXMLText(s, true, false);
  return s;
}

// A font name as a CSS string body: quotes, backslashes and markup characters become CSS
// escapes, which mean nothing to HTML, so the result is safe in a style element and in a
// style attribute alike.
std::string CSSStringBody(std::string_view text) {
  // O'Neil becomes O\27 Neil. The space after the number belongs to the escape and ends it;
  // without it, a following letter from A to F or a digit would be read as part of the number.
  std::string out;
  for (char ch : text) {
    // The cast matters: where char is signed, bytes from 0x80 up would be negative, fall under the
    // test for control characters and be dropped, which would destroy UTF-8 names.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      out += FormatText("\\%x ", {static_cast<unsigned>(c)});
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// CSS has no dash-dot lines, so these styles share the dashed or dotted keywords and cannot be
// told apart in the output. A value outside the list falls through to a thin solid line.
const char* LineStyleCSS(TsLineStyle ls) {
  switch (ls) {
    case lsThin: return "thin solid";
    case lsMedium: return "medium solid";
    case lsDashed: return "thin dashed";
    case lsDotted: return "thin dotted";
    case lsThick: return "thick solid";
    case lsDouble: return "double";
    case lsHair: return "1px solid";
    case lsMediumDash: return "medium dashed";
    case lsDashDot: return "thin dashed";
    case lsMediumDashDot: return "medium dashed";
    case lsDashDotDot: return "thin dotted";
    case lsMediumDashDotDot: return "medium dashed";
    case lsSlantDashDot: return "medium dashed";
  }
  return "thin solid";
}

// True when the text begins with a URI scheme ("http:", "mailto:"); a single letter before the
// colon is a drive, not a scheme.
bool HasURIScheme(std::string_view s) {
  size_t colon = s.find(':');
  // In "C:\a.txt" the colon is at 1, so this is no scheme; in "mailto:x" it is at 6. A colon at 0
  // is refused too.
  if (colon == std::string_view::npos || colon < 2) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  // A character that no scheme may contain ends the test, so a path such as "a/b:c" is not
  // mistaken for a URI.
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Each number is padded with zeros to 10 digits, 105 as 0000000105. The header therefore has the
// same length with zeros as with the final positions, which WriteToStream needs to overwrite it in
// place.
std::string ClipboardHeader(int64_t startHTML, int64_t endHTML, int64_t startFragment,
                            int64_t endFragment) {
  return FormatText(
      "Version:0.9\r\nStartHTML:%.10d\r\nEndHTML:%.10d\r\nStartFragment:%.10d\r\n"
      "EndFragment:%.10d\r\n",
      {startHTML, endHTML, startFragment, endFragment});
}

}  // namespace

TsHTMLWriter::TsHTMLWriter(TsWorkbook* workbook) : TsCustomSpreadWriter(workbook) {
  FPointSettings = DefaultFormatSettings();
  FPointSettings.DecimalSeparator = '.';
  FLimitations.MaxRowCount = 2147483647;
  FLimitations.MaxColCount = 2147483647;
}

// The buffer and the four positions are reset first, so one writer can be used for several calls.
// FStream refers to the caller's stream and means something only while this call runs, since
// OutputPosition reads it.
void TsHTMLWriter::WriteToStream(TStream& stream, TsStreamParams params) {
  FClipboardMode = params.Contains(spHTMLClipboardHeader);
  FStream = &stream;
  FOut.clear();
  FStartHTML = FEndHTML = FStartFragment = FEndFragment = 0;
  if (!FClipboardMode) {
    WriteDocument(stream);
    Flush(stream);
    return;
  }
  const int64_t origin = stream.GetPosition();
  // The positions are known only after the document is written, so a header of zeros holds their
  // place. The buffer has to be flushed before the stream is set back to origin, or the rest of
  // the document would land behind the rewritten header. The stream must therefore support
  // seeking.
  FOut = ClipboardHeader(0, 0, 0, 0);
  WriteDocument(stream);
  Flush(stream);
  stream.SetPosition(origin);
  stream.WriteString(ClipboardHeader(FStartHTML, FEndHTML, FStartFragment, FEndFragment));
}

// The whole document is held in memory here, first as a stream and then as lines, unlike writing
// to a file stream in slices.
void TsHTMLWriter::WriteToStrings(TsStringList& strings, TsStreamParams params) {
  TMemoryStream stream;
  WriteToStream(stream, params);
  strings = SplitLines(stream.DataString());
}

void TsHTMLWriter::Flush(TStream& stream) {
  if (FOut.empty()) return;
  stream.WriteString(FOut);
  FOut.clear();
}

// Counts bytes already in the stream plus those still in FOut. A flush only moves bytes from one
// to the other, so the result does not depend on when flushes happen: 1048600 written and 40
// waiting give 1048640.
int64_t TsHTMLWriter::OutputPosition() const {
  return FStream->GetPosition() + static_cast<int64_t>(FOut.size());
}

void TsHTMLWriter::WriteDocument(TStream& stream) {
  FWorkbook->UpdateCaches();
  // Must run before any cell is written, because a link on a later sheet can point to a cell of an
  // earlier one, and that cell needs its id when it is written.
  CollectLinkTargets();
  FOut += "<!DOCTYPE html>";
  FStartHTML = OutputPosition();
  FOut += "<html><head><meta charset=\"utf-8\">";
  WriteStyles();
  FOut += "</head>";
  WriteBody(stream);
  FOut += "</html>";
  FEndHTML = OutputPosition();
}

void TsHTMLWriter::WriteStyles() {
  FOut += "<style>\n";
  const int32_t n = FWorkbook->GetNumCellFormats();
  for (int32_t i = 0; i < n; ++i) {
    std::string css = CellFormatAsCSS(*FWorkbook->GetPointerToCellFormat(i));
    // The class number is the format index plus 1. WriteWorksheet builds its class attributes by
    // the same rule, so the two must change together.
    if (!css.empty()) FOut += FormatText("  td.style%d {%s}\n", {i + 1, css});
  }
  FOut += "th {background-color:#EFEFEF;text-align:center;}";
  FOut += "</style>\n";
}

// A property is written only when its field is marked as used. What is left out is open to the
// table's style or to the inline style that WriteWorksheet adds to the cell.
std::string TsHTMLWriter::CellFormatAsCSS(const TsCellFormat& fmt) const {
  const TsUsedFormattingFields& used = fmt.UsedFormattingFields;
  std::string css;
  // Only a solid fill has a plain CSS counterpart here; other fill patterns leave the background
  // unset.
  if (used.Contains(uffBackground) && fmt.Background.Style == fsSolidFill)
    css += "background-color:" + ColorToHTMLColorStr(fmt.Background.FgColor) + ";";
  if (used.Contains(uffFont)) css += FontAsStyle(fmt.FontIndex);
  if (used.Contains(uffHorAlign)) {
    switch (fmt.HorAlignment) {
      case haLeft: css += "text-align:left;"; break;
      case haCenter: css += "text-align:center;"; break;
      case haRight: css += "text-align:right;"; break;
      default: break;
    }
  }
  if (used.Contains(uffVertAlign)) {
    switch (fmt.VertAlignment) {
      case vaTop: css += "vertical-align:top;"; break;
      case vaCenter: css += "vertical-align:middle;"; break;
      case vaBottom: css += "vertical-align:bottom;"; break;
      default: break;
    }
  }
  if (used.Contains(uffBorder)) css += BorderAsStyle(fmt);
  // One of the two is written for each format, so cells without word wrap stay on one line where
  // HTML would otherwise break the text.
  css += used.Contains(uffWordWrap) ? "word-wrap:break-word;" : "white-space:nowrap;";
  return css;
}

// Serves the style sheet, the table element and the spans of rich text. An unknown font index
// falls back to the default font, and without that the result is empty. The name stands in single
// quotes because the attributes around it use double ones.
std::string TsHTMLWriter::FontAsStyle(int32_t fontIndex) const {
  const TsFont* f = FWorkbook->GetFont(fontIndex);
  if (!f) f = FWorkbook->GetDefaultFont();
  if (!f) return {};
  std::string s = FormatText("font-family:'%s';font-size:%.1fpt;color:%s;",
                             {CSSStringBody(f->FontName), static_cast<double>(f->Size),
                              ColorToHTMLColorStr(f->Color)});
  if (f->Style.Contains(fssBold)) s += "font-weight:700;";
  if (f->Style.Contains(fssItalic)) s += "font-style:italic;";
  bool u = f->Style.Contains(fssUnderline), st = f->Style.Contains(fssStrikeOut);
  // Both decorations have to go into one declaration, since a second text-decoration would replace
  // the first.
  if (u && st)
    s += "text-decoration:underline line-through;";
  else if (u)
    s += "text-decoration:underline;";
  else if (st)
    s += "text-decoration:line-through;";
  return s;
}

std::string TsHTMLWriter::BorderAsStyle(const TsCellFormat& fmt) const {
  const TsCellBorders& b = fmt.Border;
  const TsCellBorderStyles& st = fmt.BorderStyles;
  auto side = [&](TsCellBorder c) {
    return std::string(LineStyleCSS(st[c].LineStyle)) + " " + ColorToHTMLColorStr(st[c].Color);
  };
  bool allSides = b.Contains(cbNorth) && b.Contains(cbWest) && b.Contains(cbEast) &&
                  b.Contains(cbSouth);
  bool allEqual = true;
  // Every entry of BorderStyles is compared with the first. The short form needs all four sides
  // present and all entries equal; a single different entry leads to one declaration per side.
  for (size_t i = 1; i < st.size(); ++i) allEqual = allEqual && st[i] == st[0];
  if (allSides && allEqual) return "border:" + side(cbNorth) + ";";
  std::string s = "border-collapse:collapse;";
  const std::pair<TsCellBorder, const char*> names[] = {{cbNorth, "border-top"},
                                                         {cbWest, "border-left"},
                                                         {cbEast, "border-right"},
                                                         {cbSouth, "border-bottom"}};
  for (auto [c, name] : names)
    if (b.Contains(c)) s += std::string(name) + ":" + side(c) + ";";
  return s;
}

void TsHTMLWriter::WriteBody(TStream& stream) {
  FOut += "<body>";
  const int32_t count = FWorkbook->GetWorksheetCount();
  const int32_t index = HTMLParams().SheetIndex;
  if (count > 0) {
    // Clipboard output holds the active sheet whatever SheetIndex says. A negative index means the
    // active sheet too, and is tested before HTML_ALL_SHEETS. A workbook without sheets gets an
    // empty body.
    if (FClipboardMode || index < 0) {
      // With no active sheet the first one is selected, and this selection is not undone
      // afterwards.
      if (!FWorkbook->ActiveWorksheet()) FWorkbook->SelectSheet(FWorkbook->GetFirstWorksheet());
      WriteWorksheet(stream, FWorkbook->ActiveWorksheet());
    } else if (index == HTML_ALL_SHEETS) {
      for (int32_t i = 0; i < count; ++i) WriteWorksheet(stream, FWorkbook->GetWorksheetByIndex(i));
    } else {
      // An index that names no sheet writes the first one.
      WriteWorksheet(stream, FWorkbook->GetWorksheetByIndex(index < count ? index : 0));
    }
  }
  FOut += "</body>";
}

// Builds one map per sheet from cell position to bookmark text, which WriteLabel turns into id
// attributes. A link counts only if it has no target and so points into this workbook. "Sheet2!B3"
// is entered for Sheet2 at row 2, column 1; a plain "B3" is entered for the sheet that holds the
// link. A sheet name that is not found leaves no entry.
void TsHTMLWriter::CollectLinkTargets() {
  const int32_t count = FWorkbook->GetWorksheetCount();
  FLinkTargets.assign(static_cast<size_t>(count), {});
  std::unordered_map<std::string, int32_t> byName;
  for (int32_t i = 0; i < count; ++i)
    byName.emplace(FWorkbook->GetWorksheetByIndex(i)->GetName(), i);
  for (int32_t i = 0; i < count; ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    sheet->Hyperlinks.ForEach([&](TsHyperlink* h) {
      std::string target, bookmark;
      SplitHyperlink(h->Target, target, bookmark);
      if (!target.empty() || bookmark.empty()) return;
      std::string sheetName;
      uint32_t row, col;
      if (ParseSheetCellString(bookmark, sheetName, row, col, '!') && !sheetName.empty()) {
        auto it = byName.find(sheetName);
        if (it != byName.end())
          FLinkTargets[static_cast<size_t>(it->second)].emplace(RowColKey(row, col), bookmark);
      } else if (ParseCellString(bookmark, row, col)) {
        // emplace keeps the first bookmark stored for a position, as an element can carry only one
        // id.
        FLinkTargets[static_cast<size_t>(i)].emplace(RowColKey(row, col), bookmark);
      }
    });
  }
}

// Null means that no link points to the cell. The pointer leads into FLinkTargets and is valid
// until CollectLinkTargets runs again.
const std::string* TsHTMLWriter::LinkTargetBookmark(const TCell* cell) const {
  int32_t i = FWorkbook->GetWorksheetIndex(FWorksheet);
  if (i < 0 || static_cast<size_t>(i) >= FLinkTargets.size()) return nullptr;
  const auto& m = FLinkTargets[static_cast<size_t>(i)];
  auto it = m.find(RowColKey(cell->Row, cell->Col));
  return it == m.end() ? nullptr : &it->second;
}

std::string TsHTMLWriter::ColWidthAsAttr(int64_t col) const {
  double pts;
  // A negative col stands for the column of row numbers. Its width is the digits of the last row
  // index plus 2: an index of 99 gives 4 characters, which leaves room for the number 100 shown
  // there.
  if (col < 0) {
    uint32_t last = FWorksheet->GetLastRowIndex();
    double chars = static_cast<double>(std::to_string(last).size() + 2);
    pts = FWorkbook->ConvertUnits(chars, suChars, suPoints);
  } else {
    const TCol* c = FWorksheet->FindCol(static_cast<uint32_t>(col));
    pts = c && c->Width > 0 ? FWorksheet->GetColWidth(static_cast<uint32_t>(col), suPoints)
                            : FWorksheet->GetDefaultColWidth(suPoints);
  }
  return FormatText(" width=\"%.1fpt\"", {pts});
}

std::string TsHTMLWriter::RowHeightAsAttr(uint32_t row) const {
  const TRow* r = FWorksheet->FindRow(row);
  // Only a height of custom type is taken from the row record; other rows get the sheet's default
  // height even when they have a record.
  double pts = r && r->RowHeightType == rhtCustom
                   ? std::abs(FWorkbook->ConvertUnits(r->Height, FWorkbook->Units, suPoints))
                   : FWorksheet->GetDefaultRowHeight(suPoints);
  return FormatText(" height=\"%.1fpt\"", {pts});
}

// Writes one sheet as a table, walking the occupied range position by position. Sizes and formats
// of columns are worked out once before the rows, and the cells are read in a single pass beside
// the walk. A sheet without cells still gives a table, just without rows.
void TsHTMLWriter::WriteWorksheet(TStream& stream, TsWorksheet* sheet) {
  FWorksheet = sheet;
  const bool grid = sheet->Options.Contains(soShowGridLines);
  const std::string gridCSS = grid ? "border:1px solid lightgrey;" : "";
  const bool headers = HTMLParams().ShowRowColHeaders;
  const bool empty = sheet->GetCellCount() == 0;
  const uint32_t r1 = empty ? 1 : sheet->GetFirstRowIndex(), r2 = sheet->GetLastOccupiedRowIndex();
  const uint32_t c1 = empty ? 1 : sheet->GetFirstColIndex(), c2 = sheet->GetLastOccupiedColIndex();
  const bool hasRows = !empty && r1 <= r2 && c1 <= c2;

  FHasColRecords = false;
  if (hasRows) {
    // Looks for the first column record at or after c1 and accepts it only up to c2. With columns
    // 2 to 4 and records at 0 and 7, it finds 7 and the answer is false. The flag decides the
    // table layout, the width attributes and the shortcut for empty runs.
    auto col = sheet->ColRecords().lower_bound(c1);
    FHasColRecords = col != sheet->ColRecords().end() && col->first <= c2;
  }

  std::string tableStyle = FontAsStyle(0) + "border-collapse:collapse; " + gridCSS +
                           (FHasColRecords ? "table-layout:fixed; " : "table-layout:auto; width:100%; ");
  FOut += "<div>\n<table style=\"" + tableStyle + "\">\n";
  if (FClipboardMode) {
    FOut += "<!--StartFragment-->";
    FStartFragment = OutputPosition();
  }
  const std::string gridAttr = grid ? " style=\"" + gridCSS + "\"" : "";

  if (hasRows) {
    // Per column of the range: the width attribute and the column's default format.
    const size_t width = size_t{c2} - c1 + 1;
    std::vector<std::string> colWidth(FHasColRecords ? width : 0);
    std::vector<int32_t> colFormat(width, 0);
    for (const auto& [index, rec] : sheet->ColRecords()) {
      if (index < c1 || index > c2) continue;
      colFormat[index - c1] = rec.FormatIndex;
    }
    for (size_t i = 0; i < colWidth.size(); ++i) colWidth[i] = ColWidthAsAttr(c1 + i);
    std::vector<uint32_t> formattedCols;  // ascending
    for (size_t i = 0; i < width; ++i)
      if (colFormat[i] > 0) formattedCols.push_back(static_cast<uint32_t>(c1 + i));

    if (headers) {
      FOut += "  <th" + gridAttr + ColWidthAsAttr(-1) + "/>\n";
      // The loop ends by comparing with c2 before the increment. A condition c <= c2 would never
      // fail if c2 were the largest 32-bit value.
      for (uint32_t c = c1;; ++c) {
        FOut += "  <th" + gridAttr;
        if (FHasColRecords) FOut += colWidth[c - c1];
        if (colFormat[c - c1] > 0) FOut += FormatText(" class=\"style%d\"", {colFormat[c - c1] + 1});
        FOut += '>';
        FOut += GetColString(c);
        FOut += "</th>\n";
        if (c == c2) break;
      }
    }

    TsMergedRangeWalker merges(*sheet);
    auto cells = sheet->Cells.GetRangeEnumerator(r1, c1, r2, c2);
    // This iterator is shared by all rows and only moves forward. It needs cells in row order and
    // by column within a row; each position first passes the cells that lie before it and then
    // takes the cell only on an exact match.
    auto it = cells.begin();
    std::string attrs;
    for (uint32_t r = r1;; ++r) {
      FOut += "<tr>\n";
      if (headers)
        FOut += "  <th" + gridAttr + RowHeightAsAttr(r) + ">" + std::to_string(uint64_t{r} + 1) +
                "</th>\n";
      merges.StartRow(r);
      const TRow* rowRec = sheet->FindRow(r);
      const std::string height = RowHeightAsAttr(r);
      for (uint32_t c = c1;; ++c) {
        TCell* cell = nullptr;
        while (it != cells.end() && RowColKey((*it)->Row, (*it)->Col) < RowColKey(r, c)) ++it;
        if (it != cells.end() && (*it)->Row == r && (*it)->Col == c) cell = *it;

        // Merged ranges: the base writes the spans, the covered positions nothing.
        const TsCellRange* merge = merges.Find(c);
        bool skip = merge && !(merge->Row1 == r && merge->Col1 == c);

        if (!skip) {
          attrs.clear();
          // With headers on, the th elements carry the heights and widths, so the cells leave them
          // out.
          if (!headers) {
            attrs += height;
            if (FHasColRecords) attrs += colWidth[c - c1];
          }
          const TsCellFormat* fmt = nullptr;
          int32_t fmtIndex = -1;
          // The cell's own format wins over the row's, and the row's over the column's. An
          // existing cell wins even with format 0, while 0 on a row or column counts as no format.
          // If none applies, fmtIndex stays -1 and no class is written.
          if (cell) fmtIndex = cell->FormatIndex;
          else if (rowRec && rowRec->FormatIndex > 0) fmtIndex = rowRec->FormatIndex;
          else if (colFormat[c - c1] > 0) fmtIndex = colFormat[c - c1];
          if (fmtIndex >= 0) {
            fmt = FWorkbook->GetPointerToCellFormat(fmtIndex);
            attrs += FormatText(" class=\"style%d\"", {fmtIndex + 1});
          }
          // An inline style beats the class, so it may only state what the format leaves open.
          // Grid lines are dropped when the format has borders, and alignment by content applies
          // only where the format sets none. Vertical alignment is spelled out because HTML would
          // centre the content.
          std::string css;
          if (!fmt) {
            css = gridCSS;
          } else {
            const TsUsedFormattingFields& used = fmt->UsedFormattingFields;
            if (!(used.Contains(uffBorder) && !fmt->Border.Empty())) css += gridCSS;
            if (!(used.Contains(uffHorAlign) && fmt->HorAlignment != haDefault) && cell) {
              if (cell->ContentType == ctNumber || cell->ContentType == ctDateTime)
                css += "text-align:right;";
              else if (cell->ContentType == ctBoolean)
                css += "text-align:center;";
            }
            if (!(used.Contains(uffVertAlign) && fmt->VertAlignment != vaDefault))
              css += "vertical-align:bottom;";
          }
          if (!css.empty()) attrs += " style=\"" + css + "\"";
          if (merge) {
            // For a range from row 1, column 1 to row 2, column 2, the base gets colspan 2 and
            // rowspan 2, and the three other positions were skipped above. A span of 1 is not
            // written.
            if (merge->Col2 > merge->Col1)
              attrs += FormatText(" colspan=\"%d\"", {uint64_t{merge->Col2} - merge->Col1 + 1});
            if (merge->Row2 > merge->Row1)
              attrs += FormatText(" rowspan=\"%d\"", {uint64_t{merge->Row2} - merge->Row1 + 1});
          }
          if (!cell || (cell->ContentType == ctEmpty && !HasFormula(cell))) {
            // Never "<td />": HTML has no empty-element form, browsers read an open cell.
            const std::string empty = "  <td" + attrs + "></td>\n";
            FOut += empty;
            // The shortcut needs a position without cell or merge, and no column records, because
            // widths would make the elements differ from column to column.
            if (!cell && !merge && !FHasColRecords) {
              // The empty positions up to the next cell, span or column format all read the
              // same: one element repeated, instead of working out each position again.
              uint64_t end = uint64_t{c2} + 1;
              // The iterator already stands at the first cell behind c, so its column, if it is in
              // this row, bounds the run.
              if (it != cells.end() && (*it)->Row == r) end = (*it)->Col;
              end = std::min<uint64_t>(end, merges.NextCovered());
              auto f = std::upper_bound(formattedCols.begin(), formattedCols.end(), c);
              if (f != formattedCols.end()) end = std::min<uint64_t>(end, *f);
              if (end > uint64_t{c} + 1) {
                // With c = 3, c2 = 9 and the next cell in column 7, end is 7 and 3 more elements
                // cover columns 4 to 6. c is then set to 6 and the loop steps to 7. If nothing
                // follows, end is 10 and c becomes 9, which ends the row.
                const uint64_t more = end - c - 1;
                for (uint64_t k = 0; k < more; ++k) {
                  FOut += empty;
                  // Flushed inside the run as well, since a single very wide row could otherwise
                  // fill the buffer far beyond the threshold.
                  if (FOut.size() >= kFlushSize) Flush(stream);
                }
                c = static_cast<uint32_t>(end - 1);
              }
            }
          } else {
            FOut += "  <td" + attrs + ">";
            WriteCellToStream(stream, cell);
            FOut += "</td>\n";
          }
        }
        if (c == c2) break;
      }
      FOut += "</tr>\n";
      if (FOut.size() >= kFlushSize) Flush(stream);
      if (r == r2) break;
    }
  }
  if (FClipboardMode) {
    FOut += "<!--EndFragment-->";
    FEndFragment = OutputPosition();
  }
  FOut += "</table>\n</div>";
}

// ---------------------------------------------------------------------------------------------
// Cell content

void TsHTMLWriter::WriteDiv(const std::string& text) { FOut += "<div>" + text + "</div>"; }

// Adds nothing, as the td around it comes from WriteWorksheet. Like the other cell writers it
// leaves the stream alone: they append to FOut, and a direct write would land ahead of text that
// is still buffered.
void TsHTMLWriter::WriteBlank(TStream&, uint32_t, uint32_t, TCell*) {}

// The words for true and false come from the parameters and may hold markup characters, so they
// are escaped like cell text.
void TsHTMLWriter::WriteBool(TStream&, uint32_t, uint32_t, bool value, TCell*) {
  WriteDiv(Escaped(value ? HTMLParams().TrueText : HTMLParams().FalseText));
}

void TsHTMLWriter::WriteDateTime(TStream&, uint32_t, uint32_t, double, TCell* cell) {
  WriteDiv(Escaped(FWorksheet->ReadAsText(cell)));
}

void TsHTMLWriter::WriteError(TStream&, uint32_t, uint32_t, TsErrorValue, TCell* cell) {
  WriteDiv(Escaped(FWorksheet->ReadAsText(cell)));
}

// The number passed in is not used; the text is read from the cell so that it appears as
// formatted, with the workbook's own format settings.
void TsHTMLWriter::WriteNumber(TStream&, uint32_t, uint32_t, double, TCell* cell) {
  WriteDiv(Escaped(FWorksheet->ReadAsTextWithSettings(cell, FWorkbook->FormatSettings)));
}

// Writes the result of the formula and not its text, by handing the cell to the writer for its
// content type. A result of another type, such as empty, leaves the td without content.
void TsHTMLWriter::WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) {
  switch (cell->ContentType) {
    case ctNumber: WriteNumber(stream, row, col, cell->NumberValue, cell); break;
    case ctText: WriteLabel(stream, row, col, std::string(cell->TextValue()), cell); break;
    case ctDateTime: WriteDateTime(stream, row, col, cell->DateTimeValue, cell); break;
    case ctBoolean: WriteBool(stream, row, col, cell->BoolValue, cell); break;
    case ctError: WriteError(stream, row, col, cell->ErrorValue, cell); break;
    default: break;
  }
}

void TsHTMLWriter::WriteLabel(TStream&, uint32_t, uint32_t, const std::string& value,
                              TCell* cell) {
  // Empty text leaves the td without even a div, so a link or an id on such a cell is not written
  // either.
  if (value.empty()) return;
  std::string link;
  if (const TsHyperlink* h = FWorksheet->Hyperlinks.FindHyperlink(cell->Row, cell->Col)) {
    std::string target, bookmark;
    SplitHyperlink(h->Target, target, bookmark);
    // A target without a scheme is taken as relative and gets "../" in front: "docs/a.html"
    // becomes "../docs/a.html", while "mailto:x" stays. An empty target is left empty, so that a
    // link within the workbook becomes just "#" and the bookmark, the same text CollectLinkTargets
    // stored for the id.
    if (!target.empty() && target.find("file:") == std::string::npos && !HasURIScheme(target))
      target = "../" + target;
    FixHyperlinkPathDelims(target);
    link = target;
    if (!bookmark.empty()) link += "#" + bookmark;
  }
  std::string id;
  if (const std::string* bookmark = LinkTargetBookmark(cell))
    id = " id=\"" + Escaped(*bookmark) + "\"";

  const TsFont* cellFont = FWorksheet->ReadCellFont(cell);
  auto positionWrap = [](const TsFont* f, std::string s) {
    if (f && f->Position == fpSuperscript) return "<sup>" + s + "</sup>";
    if (f && f->Position == fpSubscript) return "<sub>" + s + "</sub>";
    return s;
  };
  const TsRichTextParams& runs = cell->RichTextParams();
  if (runs.empty()) {
    // Escaping has to come first; the other way round, the line break tags would be escaped and
    // shown as text.
    std::string text = LineEndingToBR(Escaped(value));
    if (!link.empty()) text = "<a href=\"" + Escaped(link) + "\">" + text + "</a>";
    FOut += "<div" + id + ">" + positionWrap(cellFont, text) + "</div>";
    return;
  }
  // Byte offset of each code point, plus the end.
  std::vector<size_t> offsets;
  // Continuation bytes of UTF-8 have the form 10xxxxxx and are passed over, so each code point
  // gives one offset. For "né!" the offsets are 0, 1 and 3, and the end at 4 is added below.
  for (size_t i = 0; i < value.size(); ++i)
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) offsets.push_back(i);
  offsets.push_back(value.size());
  const size_t chars = offsets.size() - 1;
  // Run positions count code points from 1, so FirstIndex 3 in "né!" gives byte 3. Values below 1
  // mean the start and values past the text mean its end, which keeps the substr calls below in
  // range.
  auto offsetOf = [&](int32_t firstIndex) {
    size_t cp = firstIndex < 1 ? 0 : static_cast<size_t>(firstIndex - 1);
    return offsets[std::min(cp, chars)];
  };
  std::string s = "<div" + id + ">";
  if (!link.empty()) s += "<a href=\"" + Escaped(link) + "\">";
  size_t first = offsetOf(runs[0].FirstIndex);
  // Text ahead of the first run belongs to no run and takes the cell's font from its class; only
  // its raised or lowered position has to be written here.
  if (first > 0) s += positionWrap(cellFont, Escaped(std::string_view(value).substr(0, first)));
  for (size_t r = 0; r < runs.size(); ++r) {
    size_t b = offsetOf(runs[r].FirstIndex);
    // A run ends where the next one begins, and the last one at the end of the text. If two runs
    // start at the same place or out of order, e > b fails and the span stays empty, where e - b
    // would wrap to a huge length.
    size_t e = r + 1 < runs.size() ? offsetOf(runs[r + 1].FirstIndex) : value.size();
    std::string part = e > b ? Escaped(std::string_view(value).substr(b, e - b)) : std::string();
    s += "<span style=\"" + FontAsStyle(runs[r].FontIndex) + "\">" +
         positionWrap(FWorkbook->GetFont(runs[r].FontIndex), part) + "</span>";
  }
  // The link was opened inside the div, so it is closed before it.
  s += link.empty() ? "</div>" : "</a></div>";
  FOut += s;
}

}  // namespace orla
