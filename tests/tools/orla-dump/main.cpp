// orla-dump: prints a workbook as text, for comparing reader output with expected dumps.
//   orla-dump FILE               one line per stored cell: sheet, A1 address, kind, value
//                                [, "=" formula [, "array" range]], tab-separated, sheets
//                                in order; then a "log Not loaded: <kind>." line per kind of
//                                content the reader left out
//   orla-dump --shown FILE       the shown text (number format applied) in place of the value
//   orla-dump --convert IN OUT   reads IN and writes OUT in the format of OUT's extension
//                                or of --to;
//                                the logs of the read and of the write go to stderr
//   orla-dump --styles FILE      one block per sheet with its view, page layout, protection
//                                and images where they differ from a new sheet's, then each
//                                cell's format fields and rich-text runs; then the error log
//   orla-dump --meta FILE        one block per sheet with its structure: hidden and active
//                                state, print ranges and titles, comments, column and row
//                                records, merged ranges, hyperlinks with tooltips; then the
//                                defined names (print areas and titles are shown above)
//   orla-dump --filters FILE     per sheet its autofilter (range, each column's criteria) and
//                                its outline groups: the summary position where it is not
//                                below/right, each row and column with an outline level or
//                                the collapsed flag, with its hidden state
//   orla-dump --tables FILE      each table: name, sheet, range, header/totals rows, id; its
//                                style and flags; per column its name, id, totals row
//                                function, formula or label and calculated formula; its
//                                filter and sort keys; then the error log
//   orla-dump --recalc FILE      the default lines after recalculating every formula
//   orla-dump --properties FILE  the document's properties (title, author, dates, the user's
//                                own named ones) and each sheet's tab colour, one per line
//   orla-dump --conditional FILE per sheet its conditional formats: each format's ranges, then
//                                its rules in stored order with priority, kind, operands and
//                                the differential format they set
//   orla-dump --validations FILE each sheet's data validations, one per line: ranges, kind,
//                                operator and operands or list items, flags and messages;
//                                then the error log
//   orla-dump --records FILE     the BIFF records of the file (the "Workbook" or "Book" stream of a
//                                compound file, else the file itself): one line each with its
//                                offset, id, data size and substream depth
//   orla-dump --cfb FILE         the directory of a compound file: one line per entry reached
//                                from the root, in entry order: path, type, size, start sector
//   orla-dump --help             the modes and the options
// The options (--to, the CSV options, --repeat-budget, --partial; see tools/tool_options.h)
// come before the mode; with --partial what a read left out is printed to stderr as
// "incomplete: <what>". Unknown options are usage errors (status 2).
// Formulas of the file are always read. A field is printed by one mode only.
// The format of a file read is chosen by its content and extension.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orla/formats/biff/common/biff_records.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/base/streams.h"
#include "orla/io/csv.h"
#include "orla/model/addresses.h"
#include "orla/model/conditional_format.h"
#include "orla/base/conversions.h"
#include "orla/model/workbook.h"
#include "orla/model/helpers.h"
#include "orla/model/document_properties.h"
#include "orla/model/images.h"
#include "orla/model/page_layout.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"
#include "orla/tools/tool_options.h"

namespace {

using namespace orla;

// Keeps a text inside one field of a tab-separated line: a real tab or newline would start a new
// field or record. The backslash is doubled so that the result can be read back without doubt: a
// tab becomes \t, while the two characters backslash and t become \\t.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      default: out += ch;
    }
  }
}

// The shortest text that reads back to the same double.
void AppendShortest(std::string& out, double v) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer cannot run out and the error code in r needs no check. The text is not
  // null-terminated; r.ptr marks its end.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The name of a cell's content for the third field of the default output. Kinds not listed come
// out as "empty", the same word as a cell without content.
const char* KindName(TCellContentType t) {
  switch (t) {
    case ctNumber: return "number";
    case ctText: return "text";
    case ctBoolean: return "bool";
    case ctError: return "error";
    case ctDateTime: return "datetime";
    default: return "empty";
  }
}

// Appends the stored value without its number format, which is what sets the default mode apart
// from --shown. Dates go out as their bare number so that comparisons do not depend on how a date
// is formatted. An empty cell adds nothing, leaving an empty field between the tabs.
void AppendValue(std::string& out, const TCell& cell) {
  switch (cell.ContentType) {
    case ctNumber: AppendShortest(out, cell.NumberValue); break;
    case ctDateTime: AppendShortest(out, cell.DateTimeValue); break;
    case ctText: AppendEscaped(out, cell.TextValue()); break;
    case ctBoolean: out += cell.BoolValue ? "TRUE" : "FALSE"; break;
    case ctError: out += GetErrorValueStr(cell.ErrorValue); break;
    default: break;
  }
}

// The other workbooks the formulas refer to, when there are any: a line per document
// ("external", position, target), per sheet (position, sheet name) and per cached value
// (position, sheet name, cell, kind, value), tab-separated; per defined name ("name", the
// name, its definition when the file gave one).
void DumpExternalLinks(const TsWorkbook& book) {
  const TsExternalLinks& links = book.ExternalLinks();
  std::string line;
  for (int32_t d = 0; d < links.Count(); ++d) {
    const TsExternalDocument& doc = *links.Document(d);
    // The common start of the lines of this document. Positions are printed from 1, so the
    // document at index 0 appears as "external", 1.
    const std::string head = "external\t" + std::to_string(d + 1) + '\t';
    line = head;
    AppendEscaped(line, doc.Target);
    line += '\n';
    for (const TsExternalSheet& sh : doc.Sheets) {
      line += head;
      AppendEscaped(line, sh.Name);
      line += '\n';
      for (const TsExternalCell& c : sh.Cells) {
        line += head;
        AppendEscaped(line, sh.Name);
        line += '\t' + GetCellString(c.Row, c.Col) + '\t';
        switch (c.Kind) {
          case evNumber: {
            char buf[32];
            // The same shortest form as AppendShortest gives; 32 characters are enough for a
            // double. The braces around this case keep buf and r out of the cases that follow.
            auto r = std::to_chars(buf, buf + sizeof buf, c.Number);
            line += "number\t" + std::string(buf, r.ptr);
            break;
          }
          case evString: line += "text\t"; AppendEscaped(line, c.Text); break;
          // A cached boolean has no field of its own: it is held in Number, where anything other
          // than 0 means TRUE.
          case evBoolean: line += c.Number != 0 ? "boolean\tTRUE" : "boolean\tFALSE"; break;
          case evError: line += "error\t" + GetErrorValueStr(c.Error); break;
          case evEmpty: line += "empty\t"; break;
        }
        line += '\n';
      }
    }
    for (const TsExternalName& n : doc.Names) {
      line += head + "name\t";
      AppendEscaped(line, n.Name);
      // A name without a definition gets no further tab, so a missing definition shows as a
      // missing field and not as an empty one.
      if (!n.RefersTo.empty()) {
        line += '\t';
        AppendEscaped(line, n.RefersTo);
      }
      line += '\n';
    }
    // The lines of one document are gathered and written together. Writing by length rather than
    // as a C string lets a null character inside a text through instead of cutting the output
    // there.
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

// Prints the cells sheet by sheet in the order the cell store hands them out, then the external
// links. It serves the default mode, --shown and --recalc; shown swaps the value field alone, so
// the other fields can be compared between modes.
void Dump(TsWorkbook& book, bool shown) {
  std::string line;
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      line.clear();
      AppendEscaped(line, sheet->GetName());
      line += '\t';
      line += GetCellString(cell->Row, cell->Col);
      line += '\t';
      line += KindName(cell->ContentType);
      line += '\t';
      if (shown)
        AppendEscaped(line, sheet->ReadAsText(cell));
      else
        AppendValue(line, *cell);
      const std::string formula = sheet->ReadFormula(cell);
      if (!formula.empty()) {
        line += "\t=";
        // The equals sign has just been written, so one at the start of the formula is skipped:
        // both "=A1+1" and "A1+1" end up as =A1+1. The test above has made sure the formula is not
        // empty, so reading its first character is allowed.
        AppendEscaped(line, formula[0] == '=' ? std::string_view(formula).substr(1) : formula);
        const TsFormula* f = sheet->Formulas.FindFormula(cell);
        if (f && f->IsArray()) {
          line += "\tarray ";
          // The formula stores its first cell and a size, while the range needs the last cell,
          // hence the - 1: with Row 2 and ArrayRows 3 the last row is 4, counted from 0.
          line += GetCellRangeString(f->Row, f->Col, f->Row + f->ArrayRows - 1,
                                     f->Col + f->ArrayCols - 1, rfAllRel, true);
        }
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
  DumpExternalLinks(book);
}

// Puts a text in double quotes for the dumps whose fields are separated by spaces, so that blanks
// and empty texts stay visible. Quotes and backslashes get a backslash in front, and line breaks
// and tabs become two characters: a"b is printed as "a\"b".
std::string Quoted(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else if (c == '\t') r += "\\t";
    else if (c == '"' || c == '\\') r += std::string("\\") + c;
    else r.push_back(c);
  }
  return r + "\"";
}

// Describes a font by name and size, followed by what departs from plain black text. An index
// without a font gives "?" so that the dump goes on and the bad index shows in the output. A
// regular black font ends after its size.
std::string FontText(const TsWorkbook& wb, int32_t index) {
  const TsFont* f = wb.GetFont(index);
  if (!f) return "?";
  std::string s = FormatText("%s %.2f", {f->FontName, static_cast<double>(f->Size)});
  if (f->Style.Contains(fssBold)) s += " bold";
  if (f->Style.Contains(fssItalic)) s += " italic";
  if (f->Style.Contains(fssUnderline)) s += " underline";
  if (f->Style.Contains(fssStrikeOut)) s += " strike";
  if (f->Position == fpSuperscript) s += " sup";
  if (f->Position == fpSubscript) s += " sub";
  if (f->Color != scBlack) {
    s += ' ';
    s += ColorToHTMLColorStr(f->Color);
  }
  return s;
}

// Lists the fields that the format itself marks as used; values held in unmarked fields are not
// printed, since they have no effect. Each part starts with a space, so the result can be appended
// straight to a line, and a format with nothing marked yields an empty string.
std::string FormatFields(const TsWorkbook& wb, const TsCellFormat& f) {
  const TsUsedFormattingFields& u = f.UsedFormattingFields;
  std::string s;
  if (u.Contains(uffFont)) s += " font=[" + FontText(wb, f.FontIndex) + "]";
  if (u.Contains(uffBackground))
    s += " fill=" + ColorToHTMLColorStr(f.Background.FgColor);
  if (u.Contains(uffHorAlign)) s += FormatText(" halign=%d", {static_cast<int>(f.HorAlignment)});
  if (u.Contains(uffVertAlign)) s += FormatText(" valign=%d", {static_cast<int>(f.VertAlignment)});
  if (u.Contains(uffWordWrap)) s += " wrap";
  if (u.Contains(uffBorder)) {
    s += " border=";
    // The letters are picked by the number of the border in TsCellBorder, so their order has to
    // follow that enumeration. The loop bound of 6 has to grow with it if a border is added.
    const char* names[] = {"N", "W", "E", "S", "U", "D"};
    for (int b = 0; b < 6; ++b) {
      if (!f.Border.Contains(static_cast<TsCellBorder>(b))) continue;
      s += FormatText("%s%d%s", {names[b], static_cast<int>(f.BorderStyles[static_cast<size_t>(b)].LineStyle),
                                  ColorToHTMLColorStr(f.BorderStyles[static_cast<size_t>(b)].Color)});
    }
  }
  if (u.Contains(uffNumberFormat)) {
    // The index into the workbook's list of formats comes first; the format's own string is used
    // when the list has nothing at that index.
    const TsNumFormatParams* params = wb.GetNumberFormat(f.NumberFormatIndex);
    s += " numfmt=" + Quoted(params ? params->GetNumFormatStr() : f.NumberFormatStr);
  }
  // The foreground colour was printed above as fill=. Here come the details that a plain solid
  // fill does not need: a pattern style, and a background colour when it is neither transparent
  // nor equal to the foreground.
  if (u.Contains(uffBackground)) {
    if (f.Background.Style != fsSolidFill) s += FormatText(" fillstyle=%d", {static_cast<int>(f.Background.Style)});
    if (f.Background.BgColor != scTransparent && f.Background.BgColor != f.Background.FgColor)
      s += " bg=" + ColorToHTMLColorStr(f.Background.BgColor);
  }
  if (u.Contains(uffTextRotation)) s += FormatText(" rotation=%d", {static_cast<int>(f.TextRotation)});
  if (u.Contains(uffBiDi)) s += FormatText(" bidi=%d", {static_cast<int>(f.BiDiMode)});
  if (u.Contains(uffProtection)) {
    // The lock is reported when it is missing and the hiding of formulas when it is present. A
    // cell that is locked and shows its formula therefore prints nothing here, although its
    // protection field is marked as used.
    if (!f.Protection.Contains(cpLockCell)) s += " unlocked";
    if (f.Protection.Contains(cpHideFormulas)) s += " hideformula";
  }
  return s;
}

// A number in its shortest form as a string of its own, for building lines with +. It serves the
// zoom factor as well as the paper size, so 1.25 gives "zoom=1.25".
std::string Mm(double v) {
  std::string s;
  AppendShortest(s, v);
  return s;
}

// Sheet settings that differ from a new sheet's: view, page layout, protection, images.
void DumpSheetSettings(TsWorkbook& wb, TsWorksheet& sheet) {
  // The differences are collected first and the line is printed if there are any, so a sheet with
  // ordinary settings leaves no trace. The same is done for the page line further down. Frozen
  // panes are given as columns by rows.
  std::string view;
  if (sheet.Options.Contains(soHasFrozenPanes))
    view += FormatText(" frozen=%dx%d", {sheet.LeftPaneWidth, sheet.TopPaneHeight});
  if (sheet.ZoomFactor != 1.0) view += " zoom=" + Mm(sheet.ZoomFactor);
  // Grid lines and headers are on in a new sheet, so it is their absence that gets a word.
  if (!sheet.Options.Contains(soShowGridLines)) view += " nogrid";
  if (!sheet.Options.Contains(soShowHeaders)) view += " noheaders";
  if (sheet.BiDiMode == bdRTL) view += " rtl";
  if (!view.empty()) std::printf("  view%s\n", view.c_str());
  const TsPageLayout& pl = sheet.PageLayout;
  // A freshly made layout supplies the values to compare with, so that no defaults are repeated
  // here: if those of TsPageLayout change, the dump follows.
  const TsPageLayout def;
  std::string page;
  if (pl.PageWidth != def.PageWidth || pl.PageHeight != def.PageHeight)
    page += " paper=" + Mm(pl.PageWidth) + "x" + Mm(pl.PageHeight);
  if (pl.Orientation == spoLandscape) page += " landscape";
  const double m[] = {pl.LeftMargin, pl.RightMargin, pl.TopMargin, pl.BottomMargin, pl.HeaderMargin, pl.FooterMargin};
  const double dm[] = {def.LeftMargin, def.RightMargin, def.TopMargin, def.BottomMargin, def.HeaderMargin, def.FooterMargin};
  // Margins are compared with a small tolerance because converting between units can leave tiny
  // rounding differences. As soon as one margin differs, the six are printed together, since a
  // single number would not tell which margin it belongs to: left, right, top, bottom, header,
  // footer.
  if (!std::equal(std::begin(m), std::end(m), std::begin(dm), [](double a, double b) { return std::fabs(a - b) < 1e-9; })) {
    page += " margins=";
    for (int i = 0; i < 6; ++i) page += FormatText(i ? ",%.4f" : "%.4f", {m[i]});
  }
  // Fitting to a number of pages and scaling by a percentage exclude each other here: the scaling
  // factor is not printed when the fit option is set, even if it is not 100.
  if (pl.Options.Contains(poFitToPages))
    page += FormatText(" fit=%dx%d", {pl.FitWidthToPages, pl.FitHeightToPages});
  else if (pl.ScalingFactor != 100)
    page += FormatText(" scale=%d", {pl.ScalingFactor});
  if (pl.Options.Contains(poStartPageSet)) page += FormatText(" firstpage=%d", {pl.StartPageNumber});
  // The order of this table is the order of the words in the output. Adding an option in the
  // middle would shift the words after it in expected dumps.
  static constexpr std::pair<TsPrintOption, const char*> kOptions[] = {
      {poGridLines, "gridlines"},  {poHeadings, "headings"},    {poPagesByRows, "overthendown"},
      {poBlackAndWhite, "bw"},     {poDraft, "draft"},          {poOddEvenHeaders, "oddeven"},
      {poFirstPageHeaders, "firstpageheaders"}, {poPrintComments, "comments"},
      {poCenterHorizontally, "hcenter"}, {poCenterVertically, "vcenter"}};
  for (const auto& [o, name] : kOptions)
    if (pl.Options.Contains(o)) page += std::string(" ") + name;
  if (!page.empty()) std::printf("  page%s\n", page.c_str());
  for (int i = 0; i < 3; ++i) {
    if (!pl.Headers[static_cast<size_t>(i)].empty()) std::printf("  header%d %s\n", i, Quoted(pl.Headers[static_cast<size_t>(i)]).c_str());
    if (!pl.Footers[static_cast<size_t>(i)].empty()) std::printf("  footer%d %s\n", i, Quoted(pl.Footers[static_cast<size_t>(i)]).c_str());
  }
  for (int i = 0; i < 3; ++i) {
    // A negative index means that no picture is set, so object 0 counts as a real picture and has
    // to be printed.
    if (pl.HeaderImages[static_cast<size_t>(i)].Index >= 0)
      std::printf("  header image %d = object %d\n", i, pl.HeaderImages[static_cast<size_t>(i)].Index);
    if (pl.FooterImages[static_cast<size_t>(i)].Index >= 0)
      std::printf("  footer image %d = object %d\n", i, pl.FooterImages[static_cast<size_t>(i)].Index);
  }
  // The cursor is left out when either coordinate is unset and when it stands on A1, where a new
  // sheet has it. A cursor on B1 has row 0 and column 1 and is printed.
  if (sheet.ActiveRow != ROWCOL_NONE && sheet.ActiveCol != ROWCOL_NONE &&
      (sheet.ActiveRow != 0 || sheet.ActiveCol != 0))
    std::printf("  cursor %s\n", GetCellString(sheet.ActiveRow, sheet.ActiveCol).c_str());
  // A password hash can be present while protection is switched off. The line then starts with
  // "protected no", so that the hash still shows up in a comparison.
  if (sheet.IsProtected() || !sheet.CryptoInfo.PasswordHash.empty()) {
    std::string line = FormatText("  protected %s elements=%x", {sheet.IsProtected() ? "yes" : "no",
                                                                static_cast<int>(sheet.Protection.Bits())});
    if (!sheet.CryptoInfo.PasswordHash.empty())
      line += FormatText(" hash=%s algorithm=%d", {sheet.CryptoInfo.PasswordHash, static_cast<int>(sheet.CryptoInfo.Algorithm)});
    std::printf("%s\n", line.c_str());
  }
  for (int32_t i = 0; i < sheet.GetImageCount(); ++i) {
    const TsImage img = sheet.GetImage(i);
    // The image refers to its embedded object by index. If there is none, "?" takes the place of
    // the file name and the position is still printed.
    const TsEmbeddedObj* obj = wb.GetEmbeddedObj(img.Index);
    std::string line = "  image " + GetCellString(img.Row, img.Col) + " " +
                       Quoted(obj ? obj->FileName : std::string("?"));
    if (!img.HyperlinkTarget.empty()) line += " link " + Quoted(img.HyperlinkTarget);
    std::printf("%s\n", line.c_str());
  }
}

// Prints a sheet's settings, then per cell its content, its rich-text runs and its format fields,
// and last the styles set on ranges of columns. Where Dump gives the exact value and the formula,
// the value here mainly identifies the cell that the format belongs to.
void DumpSheet(TsWorkbook& wb, TsWorksheet& sheet) {
  std::printf("sheet %s\n", Quoted(sheet.GetName()).c_str());
  DumpSheetSettings(wb, sheet);
  for (TCell* cell : sheet.Cells.GetEnumerator()) {
    std::string line = "  " + GetCellString(cell->Row, cell->Col) + " ";
    switch (cell->ContentType) {
      case ctEmpty: line += "empty"; break;
      case ctNumber: line += FormatText("number %g", {cell->NumberValue}); break;
      case ctDateTime: line += FormatText("datetime %g", {cell->DateTimeValue}); break;
      case ctBoolean: line += cell->BoolValue ? "bool TRUE" : "bool FALSE"; break;
      case ctError: line += "error " + GetErrorValueStr(cell->ErrorValue); break;
      case ctText: line += "text " + Quoted(std::string(cell->TextValue())); break;
      default: line += "formula"; break;
    }
    for (const TsRichTextParam& r : cell->RichTextParams())
      line += FormatText(" run@%d=[%s]", {r.FirstIndex, FontText(wb, r.FontIndex)});
    line += FormatFields(wb, *wb.GetPointerToCellFormat(cell->FormatIndex));
    std::printf("%s\n", line.c_str());
  }
  // Style ranges, neighbouring columns with the same runs as one block.
  const auto& cols = sheet.StyleRanges.Columns();
  for (auto it = cols.begin(); it != cols.end();) {
    // Moves end on for as long as the next column is the direct neighbour of the one before and
    // has equal runs. If columns 2, 3, 4 and 6 share the same runs, the blocks are 2 to 4 and 6
    // alone, because the gap at 5 breaks the row. The runs of the first column then stand for the
    // whole block, and the outer loop goes on at end.
    auto end = std::next(it);
    while (end != cols.end() && end->first == std::prev(end)->first + 1 && end->second == it->second) ++end;
    const uint32_t lastCol = std::prev(end)->first;
    for (const TsStyleRanges::TRun& r : it->second)
      std::printf("  styles %s%s\n", GetCellRangeString(r.First, it->first, r.Last, lastCol).c_str(),
                  FormatFields(wb, *wb.GetPointerToCellFormat(r.FormatIndex)).c_str());
    it = end;
  }
}

void DumpMeta(TsWorkbook& wb) {
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
    TsWorksheet& sheet = *wb.GetWorksheetByIndex(s);
    std::string head = "sheet " + Quoted(sheet.GetName());
    // Hidden and very hidden are separate options and are tested separately, so a sheet with both
    // prints both words. The active sheet is recognised by its address, not by its name.
    if (sheet.Options.Contains(soHidden)) head += " hidden";
    if (sheet.Options.Contains(soVeryHidden)) head += " veryhidden";
    if (wb.ActiveWorksheet() == &sheet) head += " active";
    std::printf("%s\n", head.c_str());
    const TsPageLayout& pl = sheet.PageLayout;
    for (int32_t i = 0; i < pl.NumPrintRanges(); ++i) {
      const TsCellRange& r = pl.GetPrintRange(i);
      std::printf("  print range %s\n", GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2).c_str());
    }
    // Rows are stored counting from 0 and printed counting from 1, as users see them: FirstIndex 0
    // and LastIndex 2 give "1-3". Columns get the same shift through their letters.
    if (pl.HasRepeatedRows())
      std::printf("  print rows %u-%u\n", pl.RepeatedRows.FirstIndex + 1, pl.RepeatedRows.LastIndex + 1);
    if (pl.HasRepeatedCols())
      std::printf("  print cols %s-%s\n", GetColString(pl.RepeatedCols.FirstIndex).c_str(),
                  GetColString(pl.RepeatedCols.LastIndex).c_str());
    // Walks the stored column records, so columns without one are not listed. The width is asked
    // of the sheet and not read from the record, and the type name after it tells what kind of
    // width it is.
    for (const auto& [c, col] : sheet.ColRecords()) {
      std::string line = "  col " + GetColString(c) +
                         FormatText(" width %.2f %s", {static_cast<double>(sheet.GetColWidth(c, suChars)),
                                                       ColWidthTypeNames[col.ColWidthType]});
      if (col.Hidden) line += " hidden";
      std::printf("%s\n", line.c_str());
    }
    for (const auto& [r, row] : sheet.RowRecords()) {
      std::string line = FormatText("  row %u height %.2f %s", {r + 1,
                                    static_cast<double>(sheet.GetRowHeight(r, suPoints)),
                                    RowHeightTypeNames[row.RowHeightType]});
      if (row.Hidden) line += " hidden";
      std::printf("%s\n", line.c_str());
    }
    sheet.Comments.ForEach([](TsComment* c) {
      std::string line = "  comment " + GetCellString(c->Row, c->Col) + " " + Quoted(c->Text);
      if (!c->Author.empty()) line += " author " + Quoted(c->Author);
      // A date of 0 means that the comment has none, so it is left out instead of being printed as
      // the day the calendar starts.
      if (c->Date != 0) line += " date " + FormatIsoTimeStamp(c->Date);
      std::printf("%s\n", line.c_str());
    });
    sheet.MergedCells.ForEach([](TsCellRange* r) {
      std::printf("  merge %s:%s\n", GetCellString(r->Row1, r->Col1).c_str(),
                  GetCellString(r->Row2, r->Col2).c_str());
    });
    sheet.Hyperlinks.ForEach([](TsHyperlink* h) {
      std::string line = "  link " + GetCellString(h->Row, h->Col) + " " + Quoted(h->Target);
      if (!h->Tooltip.empty()) line += " tooltip " + Quoted(h->Tooltip);
      std::printf("%s\n", line.c_str());
      // Links on parts of the text: characters from Start, Length of them.
      for (const TsHyperlinkSpan& sp : h->Spans) {
        line = "    span " + std::to_string(sp.Start) + "+" + std::to_string(sp.Length) + " " + Quoted(sp.Target);
        if (!sp.Tooltip.empty()) line += " tooltip " + Quoted(sp.Tooltip);
        std::printf("%s\n", line.c_str());
      }
    });
  }
  for (const TsDefinedName& n : wb.DefinedNames().Items()) {
    std::string line = "name " + Quoted(n.Name);
    // A negative scope marks a name valid in the whole workbook; otherwise the scope is the index
    // of the sheet the name belongs to. If that sheet cannot be found, an empty pair of quotes
    // stands in its place, which keeps the name apart from a global one.
    if (n.Scope >= 0) {
      const TsWorksheet* sheet = wb.GetWorksheetByIndex(n.Scope);
      line += " local " + Quoted(sheet ? sheet->GetName() : std::string());
    }
    line += " = " + Quoted(n.Formula);
    if (n.Hidden) line += " hidden";
    if (!n.Comment.empty()) line += " comment " + Quoted(n.Comment);
    std::printf("%s\n", line.c_str());
  }
}

// One line per column with criteria: its index in the filter's range, kind and operands.
void DumpFilterColumns(const TsAutoFilter& af) {
  for (const TsFilterColumn& c : af.Columns()) {
    std::string line = FormatText("  filter column %u", {c.Col});
    // The operands depend on the kind of the criteria. Blank cells are chosen through a flag of
    // their own and printed as the bare word blank, so they cannot be mistaken for an empty string
    // in the list, which appears as "".
    switch (c.Kind) {
      case fkValues:
        line += " values";
        for (const std::string& v : c.Values) line += " " + Quoted(v);
        if (c.Blank) line += " blank";
        break;
      case fkCustom:
        line += c.And ? " custom and" : " custom or";
        for (const TsCustomFilter& f : c.Custom)
          line += std::string(" ") + FilterOperatorNames[f.Op] + " " + Quoted(f.Value);
        break;
      case fkTop10:
        line += c.Top ? " top" : " bottom";
        line += " ";
        // The number means entries or, with the flag tested next, a percentage: 10 with both Top
        // and Percent set gives "top 10 percent".
        AppendShortest(line, c.Top10Value);
        if (c.Percent) line += " percent";
        break;
    }
    std::printf("%s\n", line.c_str());
  }
}

// Per table: name, sheet, range and which rows it shows, then its style, one line per column
// (name, file id, totals row content, calculated formula), its filter and sort keys; then the
// error log.
void DumpTables(TsWorkbook& wb) {
  for (const TsTable& t : wb.Tables().Items()) {
    // The table knows its sheet by index. The question mark lets a table with an index that leads
    // nowhere be listed along with the others.
    const TsWorksheet* sheet = wb.GetWorksheetByIndex(t.Sheet);
    std::string line = "table " + Quoted(t.Name) + " sheet " +
                       Quoted(sheet ? sheet->GetName() : std::string("?")) + " " +
                       GetCellRangeString(t.Range.Row1, t.Range.Col1, t.Range.Row2, t.Range.Col2);
    line += t.HeaderRow ? " header" : " noheader";
    if (t.TotalsRow) line += " totals";
    // An id of 0 means that none is set, here as well as for the columns below, so it is left out.
    if (t.Id) line += " id " + std::to_string(t.Id);
    std::printf("%s\n", line.c_str());
    if (!t.Comment.empty()) std::printf("  comment %s\n", Quoted(t.Comment).c_str());
    const TsTableStyle& st = t.Style;
    line = "  style " + Quoted(st.Name);
    if (st.RowStripes) line += " rowstripes";
    if (st.ColumnStripes) line += " columnstripes";
    if (st.FirstColumn) line += " firstcolumn";
    if (st.LastColumn) line += " lastcolumn";
    std::printf("%s\n", line.c_str());
    for (const TsTableColumn& c : t.Columns) {
      line = "  column " + Quoted(c.Name);
      if (c.Id) line += " id " + std::to_string(c.Id);
      // A column may have a function, a formula and a label for the totals row as well as a
      // calculated formula for its cells. These are tested one by one, so whatever combination was
      // read is printed, in this fixed order.
      if (c.TotalsFunction != ttfNone) line += std::string(" totals ") + TotalsFunctionNames[c.TotalsFunction];
      if (!c.TotalsFormula.empty()) line += " =" + Quoted(c.TotalsFormula);
      if (!c.TotalsLabel.empty()) line += " label " + Quoted(c.TotalsLabel);
      if (!c.CalculatedFormula.empty()) line += " calculated =" + Quoted(c.CalculatedFormula);
      std::printf("%s\n", line.c_str());
    }
    // The table's own filter, apart from that of its sheet, which --filters prints. Range and
    // criteria share their format with that mode through DumpFilterColumns.
    if (t.Filter.Active()) {
      const TsCellRange& r = t.Filter.Range();
      std::printf("  autofilter %s\n", GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2).c_str());
      DumpFilterColumns(t.Filter);
    }
    for (const TsTableSortKey& k : t.Sort)
      std::printf("  sort column %u%s\n", k.Col, k.Descending ? " descending" : "");
  }
  for (const std::string& msg : wb.ErrorMsgList) std::printf("log %s\n", msg.c_str());
}

// Prints a heading for each sheet, even one without a filter or outline, and below it whatever
// there is to report. Defined names come after the sheets because they belong to the workbook.
void DumpFilters(TsWorkbook& wb) {
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
    const TsWorksheet& sheet = *wb.GetWorksheetByIndex(s);
    std::printf("sheet %s\n", Quoted(sheet.GetName()).c_str());
    const TsAutoFilter& af = sheet.AutoFilter;
    if (af.Active()) {
      const TsCellRange& r = af.Range();
      std::printf("  autofilter %s\n", GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2).c_str());
    }
    // Stands outside the test for an active filter, so criteria are printed even when the range is
    // not; without columns it prints nothing.
    DumpFilterColumns(af);
    if (!sheet.OutlineSummaryBelow) std::printf("  outline summary above\n");
    if (!sheet.OutlineSummaryRight) std::printf("  outline summary left\n");
    // Shared by columns and rows so that both describe their outline state alike. The hidden state
    // is added for records that are listed anyway; being hidden does not bring a row or column
    // into this dump, which --meta covers.
    auto flags = [](uint8_t level, bool collapsed, bool hidden) {
      std::string line = FormatText(" level %d", {level});
      if (collapsed) line += " collapsed";
      if (hidden) line += " hidden";
      return line;
    };
    // A record counts if it has a level or the collapsed flag. The flag can stand on a column of
    // level 0, which is then printed as "level 0 collapsed".
    for (const auto& [c, col] : sheet.ColRecords())
      if (col.OutlineLevel || col.Collapsed)
        std::printf("  col %s%s\n", GetColString(c).c_str(),
                    flags(col.OutlineLevel, col.Collapsed, col.Hidden).c_str());
    for (const auto& [r, row] : sheet.RowRecords())
      if (row.OutlineLevel || row.Collapsed)
        std::printf("  row %u%s\n", r + 1, flags(row.OutlineLevel, row.Collapsed, row.Hidden).c_str());
  }
  for (const TsDefinedName& n : wb.DefinedNames().Items())
    if (SameText(n.Name, kFilterDatabaseName))
      std::printf("name %s kept\n", Quoted(n.Name).c_str());
}

// Indexed by the type of a custom property, so the order has to be that of cptText, cptNumber,
// cptBoolean and cptDate. A new type needs its name at the matching place.
const char* const kCustomTypeNames[] = {"text", "number", "boolean", "date"};

// Indexed by the kind of a rule: the fifteen names have to stand in the order of that enumeration,
// and a new kind needs its name here before DumpConditionalFormats can print it.
constexpr const char* kCFKindNames[] = {
    "cellValue", "expression", "text",    "top",     "average", "duplicate", "unique",  "blanks",
    "noBlanks",  "errors",     "noErrors", "timePeriod", "colorScale", "dataBar", "iconSet"};
constexpr const char* kCFTextOperatorNames[] = {"contains", "notContains", "beginsWith",
                                                "endsWith"};

// Describes what a conditional format changes in a cell. Fields says which settings it touches,
// and the rest of d is meaningless where a field is not marked. The result starts with a space, or
// is empty for a rule that sets no format.
std::string DiffFormatText(const TsDiffFormat& d) {
  std::string s;
  if (d.Fields.Contains(dffFontColor)) s += " font=" + ColorToHTMLColorStr(d.FontColor);
  const std::pair<TsDiffFormatField, std::pair<TsFontStyle, const char*>> styles[] = {
      {dffBold, {fssBold, "bold"}},
      {dffItalic, {fssItalic, "italic"}},
      {dffUnderline, {fssUnderline, "underline"}},
      {dffStrike, {fssStrikeOut, "strike"}}};
  // Two sets decide about a font style: Fields says whether the rule touches it, FontStyle whether
  // it turns it on. With dffBold marked and fssBold missing the output is "nobold", which differs
  // from saying nothing about bold at all.
  for (const auto& [field, st] : styles)
    if (d.Fields.Contains(field)) s += std::string(" ") + (d.FontStyle.Contains(st.first) ? "" : "no") + st.second;
  if (d.Fields.Contains(dffFill)) {
    // An explicit "none" means that the rule removes a fill, as opposed to leaving it alone. A
    // solid fill needs one colour; a pattern is given with its number, foreground and background.
    if (d.Fill.Style == fsNoFill) s += " fill=none";
    else if (d.Fill.Style == fsSolidFill) s += " fill=" + ColorToHTMLColorStr(d.Fill.FgColor);
    else
      s += FormatText(" fill=pattern%d:%s:%s", {static_cast<int>(d.Fill.Style),
                                                ColorToHTMLColorStr(d.Fill.FgColor),
                                                ColorToHTMLColorStr(d.Fill.BgColor)});
  }
  // Indexed with the border's number, counting from cbNorth, so the names follow the same order as
  // the letters N, W, E, S, U, D in FormatFields.
  const char* sides[] = {"top", "left", "right", "bottom", "diagup", "diagdown"};
  for (int b = cbNorth; b <= cbDiagDown; ++b)
    if (d.Borders.Contains(static_cast<TsCellBorder>(b)))
      s += FormatText(" border-%s=%d:%s", {sides[b], static_cast<int>(d.BorderStyles[b].LineStyle),
                                           ColorToHTMLColorStr(d.BorderStyles[b].Color)});
  if (d.Fields.Contains(dffNumberFormat)) s += " numfmt=" + Quoted(d.NumberFormat);
  return s;
}

void DumpConditionalFormats(TsWorkbook& wb) {
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
    const TsWorksheet& sheet = *wb.GetWorksheetByIndex(s);
    // Sheets without conditional formats are passed over entirely, heading included, unlike in
    // DumpFilters and DumpStyles.
    if (sheet.ConditionalFormats.Empty()) continue;
    std::printf("sheet %s\n", Quoted(sheet.GetName()).c_str());
    for (const TsConditionalFormat& f : sheet.ConditionalFormats.Items) {
      std::string ranges;
      for (const TsCellRange& r : f.Ranges)
        ranges += " " + GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2, rfAllRel, true);
      std::printf("  format%s\n", ranges.c_str());
      for (const TsCFRule& r : f.Rules) {
        // The rule's line grows in a fixed order: priority and kind, operands special to the kind,
        // formulas, stops, flags and last the format it sets. Rules are printed as stored, so
        // their order need not be that of their priorities.
        std::string line = FormatText("    rule %d %s", {r.Priority, kCFKindNames[r.Kind]});
        switch (r.Kind) {
          case cfrCellValue: line += std::string(" ") + CFOperatorName(r.Operator); break;
          case cfrText:
            line += std::string(" ") + kCFTextOperatorNames[r.TextOperator] + " " + Quoted(r.Text);
            break;
          case cfrTop:
            line += FormatText(" %s %u%s", {r.Bottom ? "bottom" : "top", r.Rank, r.Percent ? "%" : ""});
            break;
          case cfrAverage:
            line += r.Below ? " below" : " above";
            if (r.EqualAverage) line += " orEqual";
            if (r.StdDev) line += FormatText(" stdDev %d", {r.StdDev});
            break;
          case cfrTimePeriod: line += std::string(" ") + CFTimePeriodName(r.Period); break;
          case cfrIconSet:
            line += " " + r.IconSet;
            if (r.Reverse) line += " reverse";
            break;
          default: break;
        }
        // Formulas are printed for these two kinds because there they are what the user entered.
        // For other kinds the operands above already describe the rule.
        if (r.Kind == cfrCellValue || r.Kind == cfrExpression)
          for (const std::string& t : r.Formulas) line += " " + Quoted(t);
        // Stops are the thresholds of a rule that grades values. For icon sets a colour would mean
        // nothing, so it is replaced by "gt" where a value has to exceed the threshold and not
        // just reach it; other kinds print the colour.
        for (const TsCFColorStop& stop : r.Stops) {
          line += std::string(" [") + CFValueKindName(stop.Value.Kind);
          if (!stop.Value.Value.empty()) line += " " + Quoted(stop.Value.Value);
          if (r.Kind == cfrIconSet) line += stop.Value.GreaterOrEqual ? "" : " gt";
          else line += " " + ColorToHTMLColorStr(stop.Color);
          line += "]";
        }
        // ShowValue matters for bars and icons, which can take the place of the number in the
        // cell. Other kinds have the field too, but it is not reported for them.
        if ((r.Kind == cfrDataBar || r.Kind == cfrIconSet) && !r.ShowValue) line += " novalue";
        if (r.StopIfTrue) line += " stop";
        line += DiffFormatText(r.Format);
        std::printf("%s\n", line.c_str());
      }
    }
  }
}

void DumpProperties(TsWorkbook& wb) {
  const TsDocumentProperties& p = wb.Properties;
  // Pairs of a label and a pointer to the text, so that the properties are not copied. Their order
  // here is the order of the output, and empty ones are skipped.
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &p.Title},       {"subject", &p.Subject},
      {"author", &p.Author},     {"keywords", &p.Keywords},
      {"description", &p.Description}, {"last modified by", &p.LastModifiedBy}};
  for (const auto& [label, text] : texts)
    if (!text->empty()) std::printf("%s %s\n", label, Quoted(*text).c_str());
  // The dates are optional, so what is tested is whether there is one, not its value.
  if (p.Created) std::printf("created %s\n", FormatIsoTimeStamp(*p.Created).c_str());
  if (p.Modified) std::printf("modified %s\n", FormatIsoTimeStamp(*p.Modified).c_str());
  for (const TsCustomProperty& c : p.Custom) {
    std::string value;
    switch (c.Type) {
      case cptText: value = Quoted(c.Text); break;
      case cptNumber: AppendShortest(value, c.Number); break;
      // A boolean property is kept in Number like a numeric one, with 0 for FALSE; the type
      // decides how it is read.
      case cptBoolean: value = c.Number != 0 ? "TRUE" : "FALSE"; break;
      case cptDate: value = FormatIsoTimeStamp(c.Date); break;
    }
    std::printf("custom %s %s %s\n", Quoted(c.Name).c_str(), kCustomTypeNames[c.Type],
                value.c_str());
  }
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
    const TsWorksheet& sheet = *wb.GetWorksheetByIndex(s);
    // scTransparent marks a tab without a colour of its own. Such sheets are not mentioned.
    if (sheet.TabColor != scTransparent)
      std::printf("sheet %s tab colour %s\n", Quoted(sheet.GetName()).c_str(),
                  ColorToHTMLColorStr(sheet.TabColor).c_str());
  }
}

void DumpValidations(TsWorkbook& wb) {
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) {
    const TsWorksheet& sheet = *wb.GetWorksheetByIndex(s);
    for (const TsDataValidation& v : sheet.DataValidations.Items()) {
      // One line per validation, in fields parted by tabs: sheet, ranges, kind with its operands,
      // flags, input message, error message. The sheet name is repeated on each line because this
      // mode prints no headings.
      std::string line = Quoted(sheet.GetName()) + '\t';
      for (size_t i = 0; i < v.Ranges.size(); ++i) {
        const TsCellRange& r = v.Ranges[i];
        if (i) line += ' ';
        line += GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2, rfAllRel, true);
      }
      line += '\t';
      line += ValidationKindName(v.Kind);
      if (v.UsesOperator()) {
        line += ' ';
        line += ValidationOperatorName(v.Operator);
      }
      // A list given item by item takes precedence over a formula. Otherwise the first operand is
      // printed, and the second one just for operators that need two, so a leftover Formula2 stays
      // out of the dump: operands 1 and 10 give " =1 =10".
      if (!v.ListItems.empty()) {
        line += " items";
        for (const std::string& item : v.ListItems) line += ' ' + Quoted(item);
      } else if (!v.Formula1.empty()) {
        line += " =" + v.Formula1;
        if (v.UsesOperator() && v.TwoOperands()) line += " =" + v.Formula2;
      }
      // Both states of a flag have a word, so the fields keep their places from line to line, and
      // a flag that the reader lost shows up as a changed word.
      line += v.AllowBlank ? "\tblank" : "\tno-blank";
      line += v.ShowDropdown ? " dropdown" : " no-dropdown";
      line += std::string("\tinput ") + (v.ShowInputMessage ? "shown " : "hidden ") +
              Quoted(v.InputTitle) + ' ' + Quoted(v.InputMessage);
      line += std::string("\terror ") + ValidationErrorStyleName(v.ErrorStyle) +
              (v.ShowErrorMessage ? " shown " : " hidden ") + Quoted(v.ErrorTitle) + ' ' +
              Quoted(v.ErrorMessage);
      std::printf("%s\n", line.c_str());
    }
  }
  for (const std::string& msg : wb.ErrorMsgList) std::printf("log %s\n", msg.c_str());
}

void DumpStyles(TsWorkbook& wb) {
  // The font at index 0 is printed once up front, since FormatFields mentions a font just for
  // formats that mark theirs as used.
  std::printf("default font [%s]\n", FontText(wb, 0).c_str());
  // As for the sheets, a stored password hash is reported even when the protection is off. The
  // bits tell which parts of the workbook are covered.
  if (wb.IsProtected() || !wb.CryptoInfo.PasswordHash.empty())
    std::printf("workbook protection %x hash=%s algorithm=%d salt=%s spin=%d\n",
                static_cast<int>(wb.Protection.Bits()), wb.CryptoInfo.PasswordHash.c_str(),
                static_cast<int>(wb.CryptoInfo.Algorithm), wb.CryptoInfo.SaltValue.c_str(),
                wb.CryptoInfo.SpinCount);
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) DumpSheet(wb, *wb.GetWorksheetByIndex(s));
  for (const std::string& msg : wb.ErrorMsgList) std::printf("log %s\n", msg.c_str());
}

// Paths of the entries reached from the root through child and sibling links.
int DumpCompoundFile(const char* fileName) {
  // Opened without denying others access, so that a file can be dumped while another program has
  // it open.
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  TVirtualLayer_OLE layer(&file);
  if (!layer.Mount()) {
    std::fprintf(stderr, "orla-dump: not a compound file\n");
    return 1;
  }
  const auto& dir = layer.Directory();
  // Both vectors run parallel to the directory and are indexed by entry number. The walk below
  // fills them in the order of the links; the printing afterwards goes by entry number.
  std::vector<std::string> paths(dir.size());
  std::vector<bool> seen(dir.size(), false);
  // (entry, path of its storage)
  std::vector<std::pair<uint32_t, std::string>> stack{{0, ""}};
  while (!stack.empty()) {
    // Taken by value on purpose: pop_back destroys the element, and a reference to the folder
    // would dangle from then on.
    auto [i, folder] = stack.back();
    stack.pop_back();
    // Links come from the file and may point outside the directory or back to an entry already
    // handled. Skipping both makes the walk end, since an entry is expanded at most once.
    if (i >= dir.size() || seen[i]) continue;
    seen[i] = true;
    const auto& e = dir[i];
    if (!e.IsLive()) continue;
    // Siblings lie in the same folder as the entry itself, whereas its child starts the next level
    // down. The root's path is already "/", so its children get no second slash: a storage A
    // becomes "/A" and a stream B in it "/A/B".
    paths[i] = i == 0 ? "/" : folder + Utf16ToUtf8(e.GetName());
    for (uint32_t sib : {e.LeftSibling, e.RightSibling})
      if (sib != NOSTREAM) stack.emplace_back(sib, folder);
    if (e.Child != NOSTREAM) stack.emplace_back(e.Child, i == 0 ? "/" : paths[i] + "/");
  }
  for (size_t i = 0; i < dir.size(); ++i) {
    // An entry that was reached but is not in use has been marked as seen without getting a path,
    // so both conditions are needed.
    if (!seen[i] || paths[i].empty()) continue;
    const auto& e = dir[i];
    const char* type = e.ObjectType == kEntryRoot      ? "root"
                       : e.ObjectType == kEntryStorage ? "storage"
                                                       : "stream";
    std::string path;  // control characters (as in "\x05SummaryInformation") escaped
    for (char c : paths[i]) {
      // The cast is needed because char may be signed: bytes of a UTF-8 name from 0x80 up would be
      // negative and be taken for control characters. The backslash is escaped as \x5C so that a
      // real one cannot be confused with the start of an escape.
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\') {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        path += hex;
      } else {
        path += c;
      }
    }
    // A start sector equal to ENDOFCHAIN means that the entry has no data, which "end" says more
    // clearly than the bare number would.
    std::printf("%s\t%s\t%u\t%s\n", path.c_str(), type, e.SizeLow,
                e.StartSector == ENDOFCHAIN ? "end" : std::to_string(e.StartSector).c_str());
  }
  return 0;
}

// One line per record: offset, id, size and the BOF/EOF depth it stands at.
int DumpRecords(const char* fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  std::string data;
  // The first of the two names that exists is used and the break ends the search, so in a file
  // with both streams "Book" is not read.
  for (const char* name : {"Workbook", "Book"}) {
    if (!OLEFileExists(file, std::string("/") + name)) continue;
    TOLEDocument doc;
    TOLEStorage().ReadOLEStream(file, doc, name);
    if (doc.Stream) {
      doc.Stream->SetPosition(0);
      data = doc.Stream->ReadRest();
    }
    break;
  }
  // Without a stream, or with an empty one, the file itself is taken as a sequence of records. The
  // search above may have moved the position in the file, so it has to go back to the start before
  // reading.
  if (data.empty()) {
    file.SetPosition(0);
    data = file.ReadRest();
  }
  TBIFFRecordStream records(data);
  TBIFFRecord rec;
  int depth = 0;
  while (records.Next(rec)) {
    // The depth goes up before the line is printed and down after it, so that a BOF and its EOF
    // show the same depth as the records between them: BOF 1, inner BOF 2, inner EOF 2, EOF 1. The
    // test for depth > 0 keeps a stray EOF from making it negative.
    if (IsBOFRecordId(rec.Id)) ++depth;
    std::printf("%08X %04X %5zu %d\n", rec.Offset, rec.Id, rec.Size(), depth);
    if (rec.Id == INT_EXCEL_ID_EOF && depth > 0) --depth;
  }
  // The loop ends both at a proper end and at a cut record; this tells the two apart. It prints
  // rec once more and so relies on Next having left the offset and id of the cut record there.
  if (records.Truncated())
    std::printf("%08X %04X truncated: the record runs past the end of the stream\n", rec.Offset,
                rec.Id);
  return 0;
}

constexpr const char* kUsage =
    "usage: orla-dump [OPTIONS] FILE\n"
    "       orla-dump [OPTIONS] --shown|--styles|--meta|--properties|--conditional|--validations|--filters|--tables|--recalc FILE\n"
    "       orla-dump [OPTIONS] --convert IN OUT\n"
    "       orla-dump --cfb|--records FILE\n";

// Prints the reason, if one is given, and the usage to stderr. It returns the exit status 2, so
// that callers can write return Usage(...), and status 1 remains for files that could not be read
// or written.
int Usage(const std::string& why = {}) {
  if (!why.empty()) std::fprintf(stderr, "orla-dump: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Writes to stdout, unlike Usage, because here the text is the requested result and not an error
// message.
void PrintHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Prints a workbook as text, one line per stored cell: sheet, address, kind, value and\n"
      "formula, tab-separated; then a \"log Not loaded: <kind>.\" line per kind of content\n"
      "the reader left out.\n"
      "\n"
      "  --shown              the shown text (number format applied) in place of the value\n"
      "  --styles             per sheet its settings and each cell's format; then the log\n"
      "  --meta               per sheet its structure (comments, merges, links, ...) and the\n"
      "                       defined names\n"
      "  --properties         the document's properties and the sheets' tab colours\n"
      "  --conditional        per sheet its conditional formats and their rules\n"
      "  --validations        each sheet's data validations; then the log\n"
      "  --filters            per sheet its autofilter and outline groups\n"
      "  --tables             each table with its columns, totals, style, filter and sort;\n"
      "                       then the log\n"
      "  --recalc             the cells after recalculating every formula\n"
      "  --convert IN OUT     reads IN and writes OUT in the format of OUT's extension (or\n"
      "                       --to); the logs of the read and of the write go to stderr\n"
      "  --cfb                the directory of a compound file\n"
      "  --records            the BIFF records of the file\n"
      "  --help               print this help\n"
      "Options (before the mode):\n",
      stdout);
  // The text is put into a std::string because fputs needs a terminated string.
  std::fputs(std::string(SharedOptionsHelp()).c_str(), stdout);
}

}  // namespace

// Works in stages: the options are read, argv is shifted so that the mode or file comes right
// after the program name, the number of arguments is checked, and one dump is run. The status is 0
// on success, 1 when the work fails and 2 when the command line is wrong.
int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    PrintHelp();
    return 0;
  }
  // The options come first, in any order; each applies to the reads and writes below.
  TsToolOptions options;
  static constexpr std::string_view kModes[] = {"--shown",   "--styles", "--meta",
                                                "--properties", "--conditional", "--validations",
                                                "--filters", "--tables", "--recalc", "--convert", "--cfb",
                                                "--records"};
  const std::vector<std::string> args(argv, argv + argc);
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // The modes have to be looked for before the options, because they start with dashes as well
    // and would otherwise be reported as unknown options.
    if (std::find(std::begin(kModes), std::end(kModes), a) != std::end(kModes)) break;
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    }
    // The first argument that does not look like an option ends the options and is taken for the
    // file. A lone "-" counts as such an argument too.
    if (a.size() < 2 || a[0] != '-') break;
    std::string error;
    switch (ParseSharedOption(args, i, options, error)) {
      case TsOptionParse::Taken: break;
      case TsOptionParse::Bad: return Usage(error);
      case TsOptionParse::NotShared: return Usage("unknown option " + std::string(a));
    }
  }
  const int next = static_cast<int>(i);
  // Hides the options from the code below, which can then count on fixed places. With i = 3 and
  // argc = 5 the program name is written to argv[2], argv moves on by two and argc becomes 3.
  // Without options next is 1 and nothing moves.
  argv[next - 1] = argv[0];
  argv += next - 1;
  argc -= next - 1;
  // A file name never looks like an option.
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] == '-') return Usage("unknown option " + std::string(argv[i]));
  // Without arguments first is empty, no mode matches, and the check of argc further down leads to
  // the usage message.
  const std::string_view first = argc > 1 ? argv[1] : "";
  const bool convert = first == "--convert", shown = first == "--shown",
             styles = first == "--styles", meta = first == "--meta", recalc = first == "--recalc",
             properties = first == "--properties", conditional = first == "--conditional",
             validations = first == "--validations", filters = first == "--filters",
             tables = first == "--tables";
  // This mode and --cfb work on the bytes of the file and are done before a workbook is made, so
  // they also serve for files that the workbook reader refuses.
  if (first == "--records") {
    if (argc != 3) return Usage();
    try {
      return DumpRecords(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orla-dump: %s\n", e.what());
      return 1;
    }
  }
  if (first == "--cfb") {
    if (argc != 3) return Usage();
    try {
      return DumpCompoundFile(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orla-dump: %s\n", e.what());
      return 1;
    }
  }
  const bool oneFile =
      shown || styles || meta || recalc || properties || conditional || validations || filters ||
      tables;
  // The counts include the program name: --convert needs two files and so 4, the other modes need
  // one file and so 3, and the default output takes just the file, so 2.
  if (convert ? argc != 4 : oneFile ? argc != 3 : argc != 2) return Usage();
  try {
    TsWorkbook book;
    // The options influence how the file is read, so they have to be set before ReadFromFile.
    ApplyReadOptions(options, book);
    book.ReadFromFile(argv[convert || oneFile ? 2 : 1]);
    // Goes to stderr so that the dump on stdout stays the same for comparisons.
    if (!book.LoadIncomplete.empty()) std::fprintf(stderr, "incomplete: %s\n", book.LoadIncomplete.c_str());
    if (recalc) {
      book.CalcFormulas();
      Dump(book, false);
    } else if (meta) {
      DumpMeta(book);
    } else if (properties) {
      DumpProperties(book);
    } else if (conditional) {
      DumpConditionalFormats(book);
    } else if (validations) {
      DumpValidations(book);
    } else if (filters) {
      DumpFilters(book);
    } else if (tables) {
      DumpTables(book);
    } else if (convert) {
      // Saving starts a new log: the reader's lines are kept aside and printed first.
      const std::vector<std::string> readLog = book.ErrorMsgList;
      // A format given with --to wins over the extension of the output file.
      if (options.To)
        book.WriteToFile(argv[3], options.To->ID, true);
      else
        book.WriteToFileByExtension(argv[3], true);
      for (const auto& msg : readLog) std::fprintf(stderr, "%s\n", msg.c_str());
      for (const auto& msg : book.ErrorMsgList) std::fprintf(stderr, "%s\n", msg.c_str());
    } else if (styles) {
      DumpStyles(book);
    } else {
      // Both the default output and --shown end up here. The list of what was left out follows in
      // the default mode alone; --shown prints cells and external links and nothing else.
      Dump(book, shown);
      // What the reader left out, named by kind.
      if (!shown)
        for (const std::string& kind : book.DroppedKinds) std::printf("log Not loaded: %s.\n", kind.c_str());
    }
  } catch (const std::exception& e) {
    // Lines printed before the failure remain in the output, so a caller has to go by the status
    // and not by whether there was any output.
    std::fprintf(stderr, "orla-dump: %s\n", e.what());
    return 1;
  }
  return 0;
}
