// The document frame, the styles and the worksheet options of an XML Spreadsheet 2003 file.
#include <charconv>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/io/codepage.h"
#include "orla/io/xml_utils.h"
#include "orla/formula/formula.h"
#include "orla/model/formula_engine.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using ooxml::AppendDouble;

namespace {

// The output is handed to the stream in pieces of about 64 KB. This is a threshold, not a limit:
// FOut may grow past it between two checks.
constexpr size_t kFlushSize = 1 << 16;
constexpr const char* kNsHTML = "http://www.w3.org/TR/REC-html40";

// Border sides in the order they are written, with their position names.
constexpr std::pair<TsCellBorder, const char*> kBorderSides[] = {
    {cbNorth, "Top"},     {cbWest, "Left"},           {cbEast, "Right"},
    {cbSouth, "Bottom"},  {cbDiagUp, "DiagonalRight"}, {cbDiagDown, "DiagonalLeft"}};

// One border line as the format names it: a style name plus a weight. Several line styles share a
// name and differ only in weight.
struct TLineStyleName {
  const char* Name;
  int Weight;  // 0: not written
};
// Indexed by the numeric value of a border's LineStyle, so the entries must keep the order of that
// enumeration. The seventh entry has weight 0 and is written without a Weight attribute.
constexpr TLineStyleName kLineStyles[] = {
    {"Continuous", 1}, {"Continuous", 2}, {"Dash", 1},       {"Dot", 1},
    {"Continuous", 3}, {"Double", 3},     {"Continuous", 0}, {"Dash", 2},
    {"DashDot", 1},    {"DashDot", 2},    {"DashDotDot", 1}, {"DashDotDot", 2},
    {"SlantDashDot", 2}};

// Indexed by the numeric value of the fill style, in the order of that enumeration. WriteStyle
// checks the bound and leaves the pattern name empty for a value past the end.
constexpr const char* kPatterns[] = {
    "",           "Solid",          "Gray75",         "Gray50",
    "Gray25",     "Gray12",         "Gray0625",       "HorzStripe",
    "VertStripe", "DiagStripe",     "ReverseDiagStripe", "ThinHorzStripe",
    "ThinVertStripe", "ThinDiagStripe", "ThinReverseDiagStripe", "DiagCross",
    "ThinDiagCross",  "ThickDiagCross", "ThinHorzCross"};

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The shortest text of a float (a font size of 11.3 stays "11.3").
void AppendFloat(std::string& out, float v) {
  // NaN and infinity would come out as words, which are no valid size, so they are written as 0.
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

TsSpreadExcelXMLWriter::TsSpreadExcelXMLWriter(TsWorkbook* workbook)
    : TsCustomSpreadWriter(workbook) {
  // These are counts, so the last usable 0-based row is 65535 and the last column 255.
  FLimitations.MaxRowCount = 65536;
  FLimitations.MaxColCount = 256;
}

// Hands the buffer to the stream and empties it. FStream is set only while WriteToStream runs, so
// text must not be flushed outside of it; an empty buffer returns before the stream is touched.
void TsSpreadExcelXMLWriter::Flush() {
  if (FOut.empty()) return;
  FStream->WriteBuffer(FOut.data(), static_cast<int64_t>(FOut.size()));
  FOut.clear();
}

// Called between finished pieces such as a style, a cell or a row, so that memory use stays
// bounded by the largest piece rather than by the document.
void TsSpreadExcelXMLWriter::FlushIfFull() {
  if (FOut.size() >= kFlushSize) Flush();
}

// Fills out in either case and returns false if the text had invalid UTF-8 or characters XML does
// not allow. The second check runs on the sanitized text, so a text can fail the first one and
// pass the second.
bool TsSpreadExcelXMLWriter::RepairText(std::string_view text, std::string& out) {
  bool valid = IsValidUTF8(text);
  out = valid ? std::string(text) : SanitizeUTF8(text);
  if (!ValidXMLText(out, false)) valid = false;
  return valid;
}

bool TsSpreadExcelXMLWriter::AppendText(std::string& out, std::string_view text, bool lineEnds) {
  // Most texts are plain ASCII and can skip the copy and both checks. Control characters other
  // than tab and line ends, and any byte from 0x80 up, take the slower way through RepairText.
  bool plain = true;
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x80) {
      plain = false;
      break;
    }
  if (plain) {
    AppendXMLText(out, text, lineEnds);
    return true;
  }
  std::string s;
  const bool valid = RepairText(text, s);
  // The repaired copy is escaped, not the original. The return value only tells the caller that
  // something was changed; the text is written regardless.
  AppendXMLText(out, s, lineEnds);
  return valid;
}

// The callback WriteLabel gives to RichTextToHTML for each piece of text. The result of AppendText
// can be dropped because WriteLabel has already learned from RepairText whether the text was
// valid.
void TsSpreadExcelXMLWriter::EscapeRun(std::string& out, std::string_view text) {
  AppendText(out, text, true);
}

void TsSpreadExcelXMLWriter::WriteDocumentProperties() {
  const TsDocumentProperties& p = FWorkbook->Properties;
  if (p.Empty()) return;
  FOut += "  <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\n";
  // An empty property gets no element at all. The text is escaped here, so callers pass it raw.
  auto field = [&](const char* name, const std::string& text) {
    if (text.empty()) return;
    FOut += "   <";
    FOut += name;
    FOut += '>';
    AppendText(FOut, text, true);
    FOut += "</";
    FOut += name;
    FOut += ">\n";
  };
  field("Title", p.Title);
  field("Subject", p.Subject);
  field("Author", p.Author);
  field("Keywords", p.Keywords);
  field("Description", p.Description);
  field("LastAuthor", p.LastModifiedBy);
  if (p.Created) field("Created", FormatIsoTimeStamp(*p.Created));
  if (p.Modified) field("LastSaved", FormatIsoTimeStamp(*p.Modified));
  FOut += "  </DocumentProperties>\n";
}

// Drives the whole export in the order of the document: properties, workbook options, styles,
// workbook-wide names, then the sheets. The parts append to FOut, which is passed on in pieces
// along the way.
void TsSpreadExcelXMLWriter::WriteToStream(TStream& stream, TsStreamParams) {
  // Must be set before anything is appended, since the writers below may flush at any time.
  FStream = &stream;
  // Drops what an earlier run may have left in the buffer, so it cannot end up at the head of this
  // file.
  FOut.clear();
  // The margin above the threshold leaves room for the piece that crosses it, so the buffer seldom
  // has to grow.
  FOut.reserve(kFlushSize + 4096);
  FOut += "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n";
  FOut += "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n";
  FOut += "          xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n";
  FOut += "          xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n";
  FOut += "          xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n";
  FOut += "          xmlns:html=\"";
  FOut += kNsHTML;
  FOut += "\">\n";
  WriteDocumentProperties();
  FOut += "  <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">\n";
  // The index is 0-based and written only when it is above 0; with the first sheet active, or
  // none, the element is left out.
  if (const TsWorksheet* active = FWorkbook->ActiveWorksheet();
      active && FWorkbook->GetWorksheetIndex(active) > 0) {
    FOut += "    <ActiveSheet>";
    AppendInt(FOut, FWorkbook->GetWorksheetIndex(active));
    FOut += "</ActiveSheet>\n";
  }
  FOut += "    <ProtectStructure>";
  FOut += FWorkbook->Protection.Contains(bpLockStructure) ? "True" : "False";
  FOut += "</ProtectStructure>\n    <ProtectWindows>";
  FOut += FWorkbook->Protection.Contains(bpLockWindows) ? "True" : "False";
  FOut += "</ProtectWindows>\n  </ExcelWorkbook>\n";
  WriteStyles();
  // Scope -1 selects the names that belong to the workbook; each sheet writes its own in
  // WriteWorksheet.
  WriteNames(-1, "  ");
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    WriteWorksheet(FWorkbook->GetWorksheetByIndex(i));
  FOut += "</Workbook>";
  // Writes the remainder that stayed below the threshold. Without it the end of the file, or all
  // of a small one, would be lost.
  Flush();
  FStream = nullptr;
}

void TsSpreadExcelXMLWriter::WriteStyles() {
  FOut += "  <Styles>\n";
  for (int32_t i = 0; i < FWorkbook->GetNumCellFormats(); ++i) {
    WriteStyle(i);
    FlushIfFull();
  }
  FOut += "  </Styles>\n";
}

// Format 0 becomes the style "Default" with every part spelled out. The other formats write mainly
// the parts marked as used, and for the font only what differs from the default font.
void TsSpreadExcelXMLWriter::WriteStyle(int32_t index) {
  const TsFont* defFont = FWorkbook->GetDefaultFont();
  // Stands in when the workbook has no default font, so that defFont can be used below without
  // further checks.
  const TsFont fallback("Arial", 10.0f, {}, scBlack);
  if (!defFont) defFont = &fallback;
  if (index == 0) {
    FOut += "    <Style ss:ID=\"Default\" ss:Name=\"Normal\">\n";
    FOut += "      <Alignment ss:Vertical=\"Bottom\" />\n";
    FOut += "      <Borders />\n";
    FOut += "      <Font ss:FontName=\"";
    AppendText(FOut, defFont->FontName);
    FOut += "\" x:Family=\"Swiss\" ss:Size=\"";
    // Whole points, halves to even.
    const float size = defFont->Size;
    // The size is checked before rounding because lrint has no defined result for NaN or a value
    // out of range; such a size becomes 10. Halves go to the even number, 10.5 to 10 and 11.5 to
    // 12, in the default rounding mode.
    AppendInt(FOut, std::isfinite(size) && std::fabs(size) < 1e9f ? std::lrint(size) : 10);
    FOut += "\" ss:Color=\"";
    FOut += ColorToHTMLColorStr(defFont->Color);
    FOut += "\" />\n";
    FOut += "      <Interior />\n";
    FOut += "      <NumberFormat />\n";
    FOut += "      <Protection />\n";
    FOut += "    </Style>\n";
    return;
  }
  const TsCellFormat& fmt = *FWorkbook->GetPointerToCellFormat(index);
  const TsUsedFormattingFields& used = fmt.UsedFormattingFields;
  FOut += "    <Style ss:ID=\"s";
  // The offset must match AppendStyleID in xml2003_table.cpp, which writes the references to these
  // IDs: format 1 is "s62" on both sides.
  AppendInt(FOut, int64_t{index} + 61);
  FOut += "\">\n";

  FOut += "      <Alignment ";
  if (used.Contains(uffHorAlign)) {
    switch (fmt.HorAlignment) {
      case haDefault: break;
      case haLeft: FOut += "ss:Horizontal=\"Left\" "; break;
      case haCenter: FOut += "ss:Horizontal=\"Center\" "; break;
      case haRight: FOut += "ss:Horizontal=\"Right\" "; break;
      default:
        // An alignment without a case above ends the whole export with an exception; the vertical
        // alignment below is treated the same way.
        throw EReVuriradedozWriter(
            "This horizontal alignment cannot be written to an XML Spreadsheet 2003 file.");
    }
  }
  // The vertical alignment is written for every style, also when the format does not set one, and
  // Bottom covers both the default and the explicit case.
  const char* vert = "ss:Vertical=\"Bottom\" ";
  if (used.Contains(uffVertAlign)) {
    switch (fmt.VertAlignment) {
      case vaDefault:
      case vaBottom: break;
      case vaTop: vert = "ss:Vertical=\"Top\" "; break;
      case vaCenter: vert = "ss:Vertical=\"Center\" "; break;
      default:
        throw EReVuriradedozWriter(
            "This vertical alignment cannot be written to an XML Spreadsheet 2003 file.");
    }
  }
  FOut += vert;
  if (used.Contains(uffWordWrap)) FOut += "ss:WrapText=\"1\" ";
  if (used.Contains(uffTextRotation)) {
    switch (fmt.TextRotation) {
      case rt90DegreeClockwiseRotation: FOut += "ss:Rotate=\"-90\" "; break;
      case rt90DegreeCounterClockwiseRotation: FOut += "ss:Rotate=\"90\" "; break;
      case rtStacked: FOut += "ss:VerticalText=\"1\" "; break;
      default: break;
    }
  }
  FOut += " />\n";

  if (used.Contains(uffFont)) {
    const TsFont* font = FWorkbook->GetFont(fmt.FontIndex);
    // A font index that leads nowhere falls back to the default font, so no difference is found
    // and no Font element is written.
    if (!font) font = defFont;
    std::string f;
    if (font->FontName != defFont->FontName) {
      f += "ss:FontName=\"";
      AppendText(f, font->FontName);
      f += "\" ";
    }
    // Sizes within 0.001 count as equal, so 10 and 10.0005 give no attribute. The negated form
    // matters for NaN, which fails every comparison: it counts as different and AppendFloat writes
    // it as 0.
    if (!(std::fabs(font->Size - defFont->Size) <= 0.001f)) {
      f += "ss:Size=\"";
      AppendFloat(f, font->Size);
      f += "\" ";
    }
    if (font->Color != defFont->Color) f += "ss:Color=\"" + ColorToHTMLColorStr(font->Color) + "\" ";
    if (font->Style.Contains(fssBold)) f += "ss:Bold=\"1\" ";
    if (font->Style.Contains(fssItalic)) f += "ss:Italic=\"1\" ";
    if (font->Style.Contains(fssUnderline)) f += "ss:Underline=\"Single\" ";
    if (font->Style.Contains(fssStrikeOut)) f += "ss:StrikeThrough=\"1\" ";
    // Attributes are collected first, so a font equal to the default leaves no empty element.
    if (!f.empty()) FOut += "      <Font " + f + "/>\n";
  }

  if (used.Contains(uffNumberFormat)) {
    if (const TsNumFormatParams* p = FWorkbook->GetNumberFormat(fmt.NumberFormatIndex)) {
      FOut += "      <NumberFormat ss:Format=\"";
      AppendText(FOut, p->GetNumFormatStr());
      FOut += "\"/>\n";
    }
  }

  if (used.Contains(uffBackground)) {
    // ss:Color is the colour the cell shows: a solid fill's own (pattern) colour, else the
    // background behind the pattern.
    const TsFillStyle style = fmt.Background.Style;
    const TsColor shown = style == fsSolidFill ? fmt.Background.FgColor : fmt.Background.BgColor;
    FOut += "      <Interior ss:Color=\"" + ColorToHTMLColorStr(shown) + "\" ";
    // Only a real pattern has two colours: the background went into ss:Color above and the
    // foreground follows here. A solid fill has already used its foreground as ss:Color.
    if (style != fsNoFill && style != fsSolidFill)
      FOut += "ss:PatternColor=\"" + ColorToHTMLColorStr(fmt.Background.FgColor) + "\" ";
    FOut += "ss:Pattern=\"";
    if (static_cast<size_t>(style) < std::size(kPatterns)) FOut += kPatterns[style];
    FOut += "\"/>\n";
  }

  if (used.Contains(uffBorder)) {
    std::string sides;
    // Sides the format does not draw are skipped. The text is gathered separately so that a format
    // with no side at all writes no Borders element.
    for (auto [side, position] : kBorderSides) {
      if (!fmt.Border.Contains(side)) continue;
      const TsCellBorderStyle& bs = fmt.BorderStyles[side];
      // A style outside the list is drawn as a thin line.
      const TLineStyleName& ls = static_cast<size_t>(bs.LineStyle) < std::size(kLineStyles)
                                     ? kLineStyles[bs.LineStyle]
                                     : kLineStyles[lsThin];
      sides += "        <Border ss:Position=\"";
      sides += position;
      sides += "\" ss:LineStyle=\"";
      sides += ls.Name;
      sides += '"';
      // A weight of 0 in the table means that the line style is written by its name alone.
      if (ls.Weight > 0) {
        sides += " ss:Weight=\"";
        AppendInt(sides, ls.Weight);
        sides += '"';
      }
      // Black is left out, so only a differing line colour costs an attribute.
      if (bs.Color != scBlack) sides += " ss:Color=\"" + ColorToHTMLColorStr(bs.Color) + "\"";
      sides += "/>\n";
    }
    if (!sides.empty()) FOut += "      <Borders>\n" + sides + "      </Borders>\n";
  }

  // Cell protection is written only for a protected workbook. Locked with visible formulas counts
  // as the normal state, and just the departures from it are listed.
  if (FWorkbook->IsProtected()) {
    std::string p;
    if (!fmt.Protection.Contains(cpLockCell)) p += "ss:Protected=\"0\" ";
    if (fmt.Protection.Contains(cpHideFormulas)) p += "x:HideFormula=\"1\" ";
    if (!p.empty()) FOut += "      <Protection " + p + "/>\n";
  }
  FOut += "    </Style>\n";
}

void TsSpreadExcelXMLWriter::WriteWorksheet(TsWorksheet* sheet) {
  // CellStart and WriteLabel look up formulas, hyperlinks, comments and fonts through FWorksheet,
  // so it has to be set before the table is written.
  FWorksheet = sheet;
  FOut += "  <Worksheet ss:Name=\"";
  AppendText(FOut, sheet->GetName());
  FOut += '"';
  if (sheet->Options.Contains(soProtected)) FOut += " ss:Protected=\"1\"";
  FOut += ">\n";
  WriteNames(FWorkbook->GetWorksheetIndex(sheet), "    ");
  WriteTable(sheet);
  WriteWorksheetOptions(sheet);
  FOut += "  </Worksheet>\n";
  FlushIfFull();
}

// Writes the names of one scope: -1 for the workbook, otherwise a sheet index. The lines are
// collected first, so a scope without names leaves no empty Names element.
void TsSpreadExcelXMLWriter::WriteNames(int32_t scope, const char* indent) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Turning a formula into text needs a sheet as context, and workbook-wide names use the first
  // one. If there is no such sheet, the loop skips every name.
  const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(scope < 0 ? 0 : scope);
  std::string names;
  for (const TsDefinedName& n : FWorkbook->DefinedNames().Items()) {
    if (n.Scope != scope || !sheet) continue;
    // The format's formulas are in R1C1 notation; text that did not parse goes as it is.
    // Relative references print as the offsets they stand for ("C[-1]", not "C[16383]").
    std::string text = n.Formula;
    if (n.Parsed && engine) {
      uint32_t baseRow, baseCol;
      NameReferencesBase(*n.Parsed, baseRow, baseCol);
      // A copy is shifted, so the compiled formula stored in the workbook stays as it is. The base
      // that goes into the shift also goes into ToDialectText, and the two must agree for the
      // offsets to come out right.
      TsCompiledFormula moved = *n.Parsed;
      ShiftNameReferences(moved, baseRow, baseCol);
      text = engine->ToDialectText(*sheet, moved, fdExcelR1C1, baseRow, baseCol);
    }
    names += indent;
    names += "  <NamedRange ss:Name=\"";
    AppendText(names, n.Name);
    // The equals sign is added here, in front of both converted and unparsed text.
    names += "\" ss:RefersTo=\"=";
    AppendText(names, text);
    names += '"';
    if (n.Hidden) names += " ss:Hidden=\"1\"";
    names += "/>\n";
  }
  if (names.empty()) return;
  FOut += indent;
  FOut += "<Names>\n" + names + indent + "</Names>\n";
}

// The cursor (0-based) and the selected ranges (R1C1) in the active pane.
void TsSpreadExcelXMLWriter::WritePanes(const TsWorksheet* sheet, int activePane) {
  // The cursor counts only if row and column are both set and within the limits. Without a cursor
  // and without a selection no Panes element is written.
  const bool cursor = sheet->ActiveRow != ROWCOL_NONE && sheet->ActiveCol != ROWCOL_NONE &&
                      sheet->ActiveRow < ooxml::kMaxRows && sheet->ActiveCol < ooxml::kMaxCols;
  if (!cursor && sheet->Selection.empty()) return;
  FOut += "      <Panes>\n       <Pane>\n        <Number>";
  // This number has to equal the ActivePane element, which is why WriteWorksheetOptions works it
  // out once and passes it in.
  AppendInt(FOut, activePane);
  FOut += "</Number>\n";
  if (cursor) {
    FOut += "        <ActiveRow>";
    AppendInt(FOut, static_cast<int64_t>(sheet->ActiveRow));
    FOut += "</ActiveRow>\n        <ActiveCol>";
    AppendInt(FOut, static_cast<int64_t>(sheet->ActiveCol));
    FOut += "</ActiveCol>\n";
  }
  std::string ranges;
  for (const TsCellRange& r : sheet->Selection) {
    // Ranges that are reversed or reach past the limits are left out one by one; the others are
    // still written.
    if (r.Row2 >= ooxml::kMaxRows || r.Col2 >= ooxml::kMaxCols || r.Row1 > r.Row2 || r.Col1 > r.Col2) continue;
    if (!ranges.empty()) ranges += ',';
    // No relative flags are set, so the references are absolute and the base of 0, 0 has no
    // influence.
    ranges += GetCellRangeString_R1C1(r.Row1, r.Col1, r.Row2, r.Col2, TsRelativeFlags(), 0, 0);
    // Checked after a whole range was added: the list may end slightly above 2000 characters but
    // is not cut inside a range. Further ranges are dropped.
    if (ranges.size() > 2000) break;
  }
  if (!ranges.empty()) FOut += "        <RangeSelection>" + ranges + "</RangeSelection>\n";
  FOut += "       </Pane>\n      </Panes>\n";
}

// Writes page setup, zoom, protection, panes and view flags of one sheet. Many settings appear
// only when they differ from the usual state, such as a zoom other than 100.
void TsSpreadExcelXMLWriter::WriteWorksheetOptions(TsWorksheet* sheet) {
  const TsPageLayout& pl = sheet->PageLayout;
  FOut += "    <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\n";
  FOut += "      <PageSetup>\n";
  FOut += "        <Layout";
  if (pl.Orientation == spoLandscape) FOut += " x:Orientation=\"Landscape\"";
  if (pl.Options.Contains(poCenterHorizontally)) FOut += " x:CenterHorizontal=\"1\"";
  if (pl.Options.Contains(poCenterVertically)) FOut += " x:CenterVertical=\"1\"";
  if (pl.Options.Contains(poStartPageSet)) {
    FOut += " x:StartPageNumber=\"";
    AppendInt(FOut, pl.StartPageNumber);
    FOut += '"';
  }
  FOut += "/>\n";
  // Margins are kept in millimetres and written in inches, so 12.7 becomes 0.5. A non-finite
  // margin is written as 0.
  auto inches = [&](double mm) {
    double v = mm / 25.4;
    AppendDouble(FOut, std::isfinite(v) ? v : 0.0);
  };
  // The element is written even without text because it also carries the margin; only the Data
  // attribute depends on the text.
  auto headerFooter = [&](const char* name, double margin, const std::string& text) {
    FOut += "        <";
    FOut += name;
    FOut += " x:Margin=\"";
    inches(margin);
    FOut += '"';
    if (!text.empty()) {
      FOut += " x:Data=\"";
      AppendText(FOut, text, true);
      FOut += '"';
    }
    FOut += "/>\n";
  };
  headerFooter("Header", pl.HeaderMargin, pl.GetHeaders(1));
  headerFooter("Footer", pl.FooterMargin, pl.GetFooters(1));
  FOut += "        <PageMargins x:Bottom=\"";
  inches(pl.BottomMargin);
  FOut += "\" x:Left=\"";
  inches(pl.LeftMargin);
  FOut += "\" x:Right=\"";
  inches(pl.RightMargin);
  FOut += "\" x:Top=\"";
  inches(pl.TopMargin);
  FOut += "\"/>\n";
  FOut += "      </PageSetup>\n";
  if (const int32_t zoom = ZoomPercentToWrite(*sheet); zoom != 100) {
    FOut += "      <Zoom>";
    AppendInt(FOut, zoom);
    FOut += "</Zoom>\n";
  }
  if (sheet == FWorkbook->ActiveWorksheet()) FOut += "      <Selected/>\n";
  const bool prot = sheet->Options.Contains(soProtected);
  FOut += "      <ProtectObjects>";
  // Objects count as protected only if the sheet itself is protected too, while the scenarios
  // simply follow the sheet.
  FOut += prot && sheet->Protection.Contains(spObjects) ? "1" : "0";
  FOut += "</ProtectObjects>\n      <ProtectScenarios>";
  FOut += prot ? "1" : "0";
  FOut += "</ProtectScenarios>\n";
  // The pane number if nothing is frozen; WritePanes uses it even when no ActivePane element is
  // written.
  int activePane = 3;
  if (sheet->Options.Contains(soHasFrozenPanes)) {
    FOut += "      <FreezePanes/>\n      <FrozenNoSplit/>\n";
    const bool cols = sheet->LeftPaneWidth > 0, rows = sheet->TopPaneHeight > 0;
    // Both directions frozen give pane 0, columns alone 1, rows alone 2. The frozen option with
    // both sizes at 0 keeps 3.
    activePane = cols && rows ? 0 : cols ? 1 : rows ? 2 : 3;
    if (cols) {
      FOut += "      <SplitVertical>1</SplitVertical>\n      <LeftColumnRightPane>";
      // The number of frozen columns is also the 0-based index of the first column right of them:
      // with 2 frozen, columns 0 and 1 stay and the right pane starts at 2. The rows below work
      // the same way.
      AppendInt(FOut, sheet->LeftPaneWidth);
      FOut += "</LeftColumnRightPane>\n";
    }
    if (rows) {
      FOut += "      <SplitHorizontal>1</SplitHorizontal>\n      <TopRowBottomPane>";
      AppendInt(FOut, sheet->TopPaneHeight);
      FOut += "</TopRowBottomPane>\n";
    }
    FOut += "      <ActivePane>";
    AppendInt(FOut, activePane);
    FOut += "</ActivePane>\n";
  }
  // The format marks the absence of grid lines and headings, so these elements appear when the
  // option is not set.
  if (!sheet->Options.Contains(soShowGridLines)) FOut += "      <DoNotDisplayGridlines/>\n";
  if (!sheet->Options.Contains(soShowHeaders)) FOut += "      <DoNotDisplayHeadings/>\n";
  WritePanes(sheet, activePane);
  FOut += "    </WorksheetOptions>\n";
}

}  // namespace orla
