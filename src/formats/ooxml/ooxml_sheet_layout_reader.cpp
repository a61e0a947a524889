// Worksheet children other than cells: view (panes, zoom, grid, direction), default sizes,
// column records, protection, print options, margins, page setup, headers and footers.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_autofilter.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/ooxml_validation.h"
#include "orla/io/crypto_names.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

// Works as a pair with IsFalse: a missing attribute arrives as an empty text and matches neither.
// A caller therefore picks the default by the test it uses, IsTrue for "off unless stated" and
// !IsFalse for "on unless stated".
bool IsTrue(std::string_view s) { return s == "1" || SameText(s, "true"); }
bool IsFalse(std::string_view s) { return s == "0" || SameText(s, "false"); }

// pugixml returns an empty string for a missing attribute, so absent and empty look alike here.
// Code that must tell them apart tests node.attribute(name) itself.
std::string Attr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// A strict number; raises naming the attribute when it is none.
double Number(const pugi::xml_node& node, const char* name) {
  // from_chars must consume the whole text, so "12pt" or "3 " raises just as an empty text does,
  // and the isfinite test turns away "inf" and "nan". It also ignores the locale: the decimal
  // separator is a point on every system.
  const std::string text = Attr(node, name);
  double v;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty() || !std::isfinite(v))
    throw EReVuriradedozReader(FormatText("Invalid %s \"%s\".", {name, text}));
  return v;
}

// A lenient number: false when the text is none.
bool Lenient(std::string_view text, double& v) {
  // Use v only after a true result. For "12pt" from_chars has already stored 12 when the
  // end-of-text test fails, while for "abc" v keeps its old value.
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty() && std::isfinite(v);
}

// Rounds and clamps while still a double, so the cast cannot overflow whatever the file says. With
// limits 1 and 10000, "2.5" gives 3 and "0" gives 1. A text that is no number still raises,
// through Number.
int32_t Int(const pugi::xml_node& node, const char* name, double lo, double hi) {
  return static_cast<int32_t>(std::clamp(std::round(Number(node, name)), lo, hi));
}

}  // namespace

// Handles one child of the worksheet element and stores the result in FWorksheet, which must
// already be the sheet being read. Children are matched by local name. Several branches depend on
// results of earlier ones, so call this in document order: ReadCols, for instance, compares
// against the default width taken from sheetFormatPr.
void TsSpreadOOXMLReader::ReadSheetChild(const pugi::xml_node& node) {
  const std::string_view n = LocalName(node.name());
  TsWorksheet* sheet = FWorksheet;
  TsPageLayout& pl = sheet->PageLayout;
  if (n == "sheetPr") {
    sheet->CodeName = CodeNameText(Attr(node, "codeName"));
    // FFitToPage changes only when the attribute is there. Any text other than a true value then
    // counts as 0.
    if (pugi::xml_node p = Child(node, "pageSetUpPr"); p && p.attribute("fitToPage"))
      FFitToPage = IsTrue(Attr(p, "fitToPage")) ? 1 : 0;
    if (pugi::xml_node t = Child(node, "tabColor")) sheet->TabColor = ReadColor(t);
    if (pugi::xml_node o = Child(node, "outlinePr")) {
      // Both summary flags are on unless the file says false, so an outlinePr without them
      // switches them on. Without an outlinePr the sheet keeps what it had.
      sheet->OutlineSummaryBelow = !IsFalse(Attr(o, "summaryBelow"));
      sheet->OutlineSummaryRight = !IsFalse(Attr(o, "summaryRight"));
    }
  } else if (n == "sheetViews") {
    ReadSheetViews(node);
  } else if (n == "sheetFormatPr") {
    double v;
    const std::string w = Attr(node, "defaultColWidth"), h = Attr(node, "defaultRowHeight");
    const std::string base = Attr(node, "baseColWidth");
    // An explicit default width wins; the base width counts only when that one is missing or out
    // of range. The two differ in unit: the first is already in characters, the second is
    // converted to the workbook's unit. A base of 0 is accepted, a default width of 0 is not.
    if (!w.empty() && Lenient(w, v) && v > 0 && v < 1000)
      sheet->WriteDefaultColWidth(static_cast<float>(v), suChars);
    else if (!base.empty() && Lenient(base, v) && v >= 0 && v < 1000)
      sheet->WriteDefaultColWidth(static_cast<float>(FWorkbook->BaseColWidthToUnits(v)), FWorkbook->Units);
    if (!h.empty() && Lenient(h, v) && v > 0 && v < 10000)
      sheet->WriteDefaultRowHeight(static_cast<float>(v), suPoints);
  } else if (n == "cols") {
    ReadCols(node);
  } else if (n == "autoFilter") {
    ReadAutoFilter(node, *FWorkbook, *sheet);
  } else if (n == "sheetProtection") {
    ReadSheetProtection(node);
  } else if (n == "printOptions") {
    if (IsTrue(AsciiLower(Attr(node, "headings")))) pl.Options.Include(poHeadings);
    if (IsTrue(Attr(node, "gridLines"))) pl.Options.Include(poGridLines);
  } else if (n == "pageMargins") {
    // targets and names run in parallel: entry i of one belongs to entry i of the other, so
    // reorder or extend both together.
    double* targets[] = {&pl.LeftMargin, &pl.RightMargin, &pl.TopMargin,
                         &pl.BottomMargin, &pl.HeaderMargin, &pl.FooterMargin};
    const char* names[] = {"left", "right", "top", "bottom", "header", "footer"};
    for (size_t i = 0; i < 6; ++i) {
      const std::string text = Attr(node, names[i]);
      if (text.empty()) continue;
      // Inches unless the text names its unit; plain numbers directly, for exact millimetres.
      double mm;
      // Both ways end in millimetres. A plain "0.75" becomes 0.75 * 25.4 = 19.05. A text with a
      // unit comes back in points, of which 72 make an inch, so a result of 36 points becomes
      // 12.7.
      if (!Lenient(text, mm)) mm = HTMLLengthStrToPts(text, "in") * 25.4 / 72.0;
      else mm *= 25.4;
      // A negative, non-finite or absurdly large margin is dropped and the layout keeps the value
      // it had.
      if (std::isfinite(mm) && mm >= 0 && mm < 1e6) *targets[i] = mm;
    }
  } else if (n == "pageSetup") {
    ReadPageSetup(node);
  } else if (n == "headerFooter") {
    if (IsTrue(Attr(node, "differentOddEven"))) pl.Options.Include(poOddEvenHeaders);
    if (IsTrue(AsciiLower(Attr(node, "differentFirst")))) pl.Options.Include(poFirstPageHeaders);
    for (pugi::xml_node c : node.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view name = LocalName(c.name());
      // The position in these arrays is the index the page layout uses: 0 first page, 1 odd pages,
      // 2 even pages. WritePageSettings reads the texts back by the same numbers.
      static constexpr const char* kHeaders[] = {"firstHeader", "oddHeader", "evenHeader"};
      static constexpr const char* kFooters[] = {"firstFooter", "oddFooter", "evenFooter"};
      for (int i = 0; i < 3; ++i) {
        if (name == kHeaders[i]) pl.SetHeaders(i, c.text().get());
        if (name == kFooters[i]) pl.SetFooters(i, c.text().get());
      }
    }
  } else if (n == "conditionalFormatting") {
    ReadConditionalFormatting(node, false);
  } else if (n == "dataValidations") {
    ooxml::ReadDataValidations(node, *sheet);
  } else {
    // The extension list is searched for the two kinds of content that are understood, and is then
    // still reported to NoteDroppedChild, like any unrecognised child.
    if (n == "extLst") {
      ReadConditionalFormattingExt(node);
      ooxml::ReadExtDataValidations(node, *sheet);
    }
    NoteDroppedChild(node);
  }
}

// Applies each sheetView to the same sheet in turn, so for settings that are assigned, such as
// zoom and direction, the last view wins. Grid lines and headers are only switched off here; a
// view that omits them leaves the sheet's options alone.
void TsSpreadOOXMLReader::ReadSheetViews(const pugi::xml_node& node) {
  TsWorksheet* sheet = FWorksheet;
  for (pugi::xml_node v : node.children()) {
    if (v.type() != pugi::node_element || LocalName(v.name()) != "sheetView") continue;
    if (IsFalse(Attr(v, "showGridLines"))) sheet->Options.Exclude(soShowGridLines);
    if (IsFalse(Attr(v, "showRowColHeaders"))) sheet->Options.Exclude(soShowHeaders);
    if (IsTrue(Attr(v, "tabSelected"))) FWorkbook->SelectSheet(sheet);
    if (v.attribute("zoomScale")) SetZoomFromFile(*sheet, Number(v, "zoomScale"));
    const std::string rtl = AsciiLower(Attr(v, "rightToLeft"));
    // A missing attribute sets left to right explicitly. A text that is neither true nor false
    // leaves the direction as it was.
    if (rtl.empty() || IsFalse(rtl)) sheet->SetBiDiMode(bdLTR);
    else if (IsTrue(rtl)) sheet->SetBiDiMode(bdRTL);
    // The cursor and selected ranges are those of the active pane (top left without panes),
    // else of the last selection given.
    std::string activePane = "topLeft";
    // A selection without a pane attribute belongs to the top left pane, the format's default.
    auto paneOf = [](const pugi::xml_node& s) {
      return s.attribute("pane") ? Attr(s, "pane") : std::string("topLeft");
    };
    pugi::xml_node chosen;
    for (pugi::xml_node c : v.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view n = LocalName(c.name());
      if (n == "pane") {
        // The active pane is noted whatever the state, because it decides which selection counts.
        // It has to be known before the selections are compared, which holds as the schema puts
        // pane first.
        if (c.attribute("activePane")) activePane = Attr(c, "activePane");
        if (Attr(c, "state") != "frozen") continue;
        sheet->Options.Include(soHasFrozenPanes);
        // For frozen panes the split values count columns and rows, not distances. The upper limit
        // leaves at least one column or row outside the frozen part.
        if (c.attribute("xSplit")) sheet->LeftPaneWidth = Int(c, "xSplit", 0, kMaxCols - 1);
        if (c.attribute("ySplit")) sheet->TopPaneHeight = Int(c, "ySplit", 0, kMaxRows - 1);
      } else if (n == "selection") {
        // A selection of the active pane replaces whatever was chosen; any other one replaces only
        // a choice that is not of the active pane. With bottomRight active and selections
        // topRight, bottomLeft, bottomRight, the choice moves through all three and ends at the
        // last. Were bottomRight listed first, it would stay.
        if (!chosen || paneOf(c) == activePane || paneOf(chosen) != activePane) chosen = c;
      }
    }
    if (chosen && !FIsVirtualMode) {
      TsCellRangeArray ranges;
      const std::string sqref = Attr(chosen, "sqref");
      std::string_view rest = sqref;
      // Takes at most 1024 ranges; further pieces of the list are ignored.
      while (!rest.empty() && ranges.size() < 1024) {
        const size_t space = rest.find(' ');
        const std::string_view piece = rest.substr(0, space);
        // rest moves on before the piece is parsed, so the continue statements below cannot loop
        // forever on a bad piece.
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        uint32_t r1, c1, r2, c2;
        // The empty branch is intended: the range parser has filled all four values. A lone cell
        // such as "B2" goes through the second branch and becomes a range of one cell.
        if (ParseCellRangeString(piece, r1, c1, r2, c2)) {
        } else if (ParseCellString(piece, r1, c1)) {
          r2 = r1;
          c2 = c1;
        } else {
          continue;
        }
        // Tests the larger of each pair because the corners may come in either order. A range
        // reaching past the sheet is dropped whole, not cut to fit.
        if (std::max(r1, r2) >= kMaxRows || std::max(c1, c2) >= kMaxCols) continue;
        TsCellRange range;
        NormalizeCellRange(range, r1, c1, r2, c2);
        ranges.push_back(range);
      }
      // A single cell selected is the cursor alone.
      if (ranges.size() > 1 || (ranges.size() == 1 && (ranges[0].Row1 != ranges[0].Row2 ||
                                                        ranges[0].Col1 != ranges[0].Col2)))
        sheet->SetSelection(ranges);
      // The cursor is read independently of the ranges, so a selection whose sqref yields nothing
      // can still place it.
      uint32_t row, col;
      if (ParseCellString(Attr(chosen, "activeCell"), row, col) && row < kMaxRows && col < kMaxCols)
        sheet->SelectCell(row, col);
    }
  }
}

void TsSpreadOOXMLReader::ReadCols(const pugi::xml_node& node) {
  TsWorksheet* sheet = FWorksheet;
  // Taken once before the loop, so the sheet's default width must already be set when the columns
  // are read.
  const float defChars = sheet->GetDefaultColWidth(suChars);
  bool outlineLogged = false;
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != "col") continue;
    // The file counts columns from 1 and includes both ends; the sheet counts from 0. min="2"
    // max="4" gives first 1 and last 3, hence three columns. Without max the entry covers one
    // column, and with max below min the loop at the end writes nothing.
    const int32_t first = c.attribute("min") ? Int(c, "min", 1, kMaxCols) - 1 : 0;
    const int32_t last = c.attribute("max") ? Int(c, "max", 1, kMaxCols) - 1 : first;
    TCol info;
    double w;
    const std::string width = Attr(c, "width");
    // The width counts without "customWidth" too: some writers never set the flag.
    if (!IsFalse(Attr(c, "customWidth")) && Lenient(width, w) && w >= 0 && w < 10000) {
      // A width within 0.001 character of the default counts as the default, which absorbs the
      // rounding of widths kept as floats. With a default of 8.43, 8.4304 is default and 8.44 is
      // custom.
      info.ColWidthType = std::fabs(w - defChars) < 0.001 ? cwtDefault : cwtCustom;
      info.Width = static_cast<float>(FWorkbook->ConvertUnits(w, suChars, FWorkbook->Units));
    } else {
      info.ColWidthType = cwtDefault;
      info.Width = sheet->GetDefaultColWidth(FWorkbook->Units);
    }
    if (const std::string s = Attr(c, "style"); !s.empty()) info.FormatIndex = XfWorkbookIndex(s);
    info.Hidden = IsTrue(Attr(c, "hidden"));
    if (pugi::xml_attribute level = c.attribute("outlineLevel"))
      info.OutlineLevel = ReadOutlineLevel(level.value(), *FWorkbook, *sheet, outlineLogged);
    info.Collapsed = IsTrue(Attr(c, "collapsed"));
    // An entry that adds nothing to the sheet's defaults gets no record. WriteCols writes an entry
    // for each column up to the last, and this keeps the plain ones from turning into records on
    // reading.
    if (info.ColWidthType != cwtCustom && info.FormatIndex < 1 && !info.Hidden &&
        info.OutlineLevel == 0 && !info.Collapsed)
      continue;
    // Tested after parsing, so an invalid min or max raises in virtual mode as well.
    if (FIsVirtualMode) continue;
    // Up to the format's last column: the dimension may name fewer columns than have widths.
    for (int32_t i = first; i <= last; ++i) sheet->WriteColInfo(static_cast<uint32_t>(i), info);
  }
}

void TsSpreadOOXMLReader::ReadSheetProtection(const pugi::xml_node& node) {
  TsWorksheet* sheet = FWorksheet;
  TsCryptoInfo info;
  // The short password hash takes precedence; hashValue and its companions are looked at only when
  // it is absent. With neither, the default info is stored, which clears any hash the sheet had.
  if (std::string pw = Attr(node, "password"); !pw.empty()) {
    info.PasswordHash = pw;
    info.Algorithm = caExcel;
  } else if (std::string hash = Attr(node, "hashValue"); !hash.empty()) {
    info.PasswordHash = hash;
    std::string name = Attr(node, "algorithmName");
    if (name.size() > 255) name.resize(255);
    info.Algorithm = StrToAlgorithm(name);
    // An unknown algorithm is reported but does not stop the reading: hash, salt and spin count
    // are kept.
    if (info.Algorithm == caUnknown)
      FWorkbook->AddErrorMsgFmt("Found unknown encryption algorithm \"%s\" for worksheet protection", {name});
    info.SaltValue = Attr(node, "saltValue");
    double spin;
    const std::string s = Attr(node, "spinCount");
    // The range test comes before the cast, as converting a double outside int32_t is undefined.
    // Missing, malformed or out of range counts become 0, which HashAttributes leaves out again.
    info.SpinCount = Lenient(s, spin) && spin >= 0 && spin <= INT32_MAX ? static_cast<int32_t>(spin) : 0;
  }
  sheet->CryptoInfo = info;
  // byDefault is what a missing attribute means, and it differs by item: the editing actions are
  // locked unless the file says "0", objects and cell selection are free unless it says "1".
  // WriteSheetProtection writes only departures from these defaults, so the two must be changed
  // together.
  static constexpr struct {
    const char* name;
    TsWorksheetProtection element;
    bool byDefault;
  } kItems[] = {{"formatCells", spFormatCells, true},       {"formatColumns", spFormatColumns, true},
                {"formatRows", spFormatRows, true},         {"deleteColumns", spDeleteColumns, true},
                {"deleteRows", spDeleteRows, true},         {"insertColumns", spInsertColumns, true},
                {"insertRows", spInsertRows, true},         {"insertHyperlinks", spInsertHyperlinks, true},
                {"sheet", spElement8, false},               {"sort", spSort, true},
                {"objects", spObjects, false},              {"selectLockedCells", spSelectLockedCells, false},
                {"selectUnlockedCells", spSelectUnlockedCells, false}};
  TsWorksheetProtections p;
  for (const auto& item : kItems) {
    const std::string v = Attr(node, item.name);
    if (v.empty()) p.Set(item.element, item.byDefault);
    else if (IsTrue(v)) p.Include(item.element);
    else if (IsFalse(v)) p.Exclude(item.element);
  }
  sheet->Protection = p;
  // The element alone does not protect: its "sheet" switch does.
  sheet->Protect(IsTrue(Attr(node, "sheet")));
}

void TsSpreadOOXMLReader::ReadPageSetup(const pugi::xml_node& node) {
  TsPageLayout& pl = FWorksheet->PageLayout;
  if (node.attribute("paperSize")) {
    TPaperSize size;
    const double code = Number(node, "paperSize");
    // The code has to be a whole number from 0 to 90 before it is cast for the lookup, so "9.5" is
    // passed over. An unknown code or one without a width leaves the page size alone. Width and
    // height are stored as the table gives them, with the orientation kept apart.
    if (code >= 0 && code <= 90 && code == std::floor(code) && GetPaperSize(static_cast<int>(code), size) &&
        size.Width > 0) {
      pl.PageWidth = size.Width;
      pl.PageHeight = size.Height;
    }
  }
  const std::string orient = Attr(node, "orientation");
  if (orient == "portrait") pl.Orientation = spoPortrait;
  else if (orient == "landscape") pl.Orientation = spoLandscape;
  if (node.attribute("scale")) pl.SetScalingFactor(Int(node, "scale", 1, 10000));
  // Either count marks FHaveFitCounts, whatever its value, 0 included. The switch that turns
  // fitting on is a separate matter, read from sheetPr into FFitToPage.
  if (node.attribute("fitToHeight")) {
    pl.SetFitHeightToPages(Int(node, "fitToHeight", 0, 32767));
    FHaveFitCounts = true;
  }
  if (node.attribute("fitToWidth")) {
    pl.SetFitWidthToPages(Int(node, "fitToWidth", 0, 32767));
    FHaveFitCounts = true;
  }
  if (node.attribute("firstPageNumber"))
    pl.SetStartPageNumber(Int(node, "firstPageNumber", INT32_MIN, INT32_MAX));
  const std::string use = AsciiLower(Attr(node, "useFirstPageNumber"));
  // Set in both directions and after the number: firstPageNumber="5" without the switch leaves the
  // option off. WritePageSettings writes the number each time, so its presence alone must not turn
  // the option on.
  pl.Options.Set(poStartPageSet, use == "1" || use == "true");
  if (Attr(node, "pageOrder") == "overThenDown") pl.Options.Include(poPagesByRows);
  if (IsTrue(Attr(node, "blackAndWhite"))) pl.Options.Include(poBlackAndWhite);
  if (IsTrue(Attr(node, "draft"))) pl.Options.Include(poDraft);
}

}  // namespace orla
