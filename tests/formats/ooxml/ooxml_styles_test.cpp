// Cell formats, colours, rich text, sheet layout, page setup, protection, pictures and the
// macro-enabled type: what is written, what comes back, and the colour rules of the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "orla/base/conversions.h"
#include "orla/base/streams.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/io/crypto_names.h"
#include "orla/model/helpers.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"

namespace orla {
namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Everything of a cell's format and text runs, fonts spelled out.
std::string FontText(const TsWorkbook& wb, int32_t i) {
  // An index with no font behind it gives "?" instead of a crash, so it shows up as a plain text
  // difference. Size goes through %g, which prints 10.5 as 10.5 and 10 as 10; the colour is in
  // hex.
  const TsFont* f = wb.GetFont(i);
  if (!f) return "?";
  return FormatText("%s/%g/%d/%x/%d", {f->FontName, static_cast<double>(f->Size), static_cast<int>(f->Style.Bits()),
                                       static_cast<int>(f->Color), static_cast<int>(f->Position)});
}

// Turns a cell into text by value, so cells of two workbooks can be compared even where their
// format and font indexes differ. A property appears only when its flag is in
// UsedFormattingFields; a value set without its flag leaves no trace here. Rich-text runs are
// always listed, with their fonts resolved in the same workbook that owns the cell.
std::string Describe(const TsWorkbook& wb, const TCell* cell) {
  if (!cell) return "no cell";
  const TsCellFormat& f = *wb.GetPointerToCellFormat(cell->FormatIndex);
  const TsUsedFormattingFields& u = f.UsedFormattingFields;
  std::string s(cell->TextValue());
  for (const TsRichTextParam& r : cell->RichTextParams()) s += FormatText(" run%d=%s", {r.FirstIndex, FontText(wb, r.FontIndex)});
  if (u.Contains(uffFont)) s += " font=" + FontText(wb, f.FontIndex);
  if (u.Contains(uffBackground))
    s += FormatText(" fill=%d/%x/%x", {static_cast<int>(f.Background.Style), static_cast<int>(f.Background.FgColor),
                                       static_cast<int>(f.Background.BgColor)});
  if (u.Contains(uffBorder)) {
    s += FormatText(" border=%x", {static_cast<int>(f.Border.Bits())});
    // A side is printed when it is set. The second half of the condition adds the style of the
    // down diagonal when only the up diagonal is set, because the two directions share one line in
    // the file and must agree. A down diagonal alone prints only its own entry.
    for (int b = 0; b < 6; ++b)
      if (f.Border.Contains(static_cast<TsCellBorder>(b)) || (b >= cbDiagUp && f.Border.Contains(cbDiagUp)))
        s += FormatText(" %d:%d/%x", {b, static_cast<int>(f.BorderStyles[static_cast<size_t>(b)].LineStyle),
                                      static_cast<int>(f.BorderStyles[static_cast<size_t>(b)].Color)});
  }
  if (u.Contains(uffHorAlign)) s += FormatText(" h=%d", {static_cast<int>(f.HorAlignment)});
  if (u.Contains(uffVertAlign)) s += FormatText(" v=%d", {static_cast<int>(f.VertAlignment)});
  if (u.Contains(uffWordWrap)) s += " wrap";
  if (u.Contains(uffTextRotation)) s += FormatText(" rot=%d", {static_cast<int>(f.TextRotation)});
  if (u.Contains(uffBiDi)) s += FormatText(" bidi=%d", {static_cast<int>(f.BiDiMode)});
  if (u.Contains(uffProtection)) s += FormatText(" prot=%d", {static_cast<int>(f.Protection.Bits())});
  if (u.Contains(uffNumberFormat)) s += " nf=" + f.NumberFormatStr;
  return s;
}

// InitFormatRecord fills the record with the library's defaults. Tests start from here and change
// one property, so that a difference in the output can be traced to that property.
TsCellFormat Fmt() {
  TsCellFormat f;
  InitFormatRecord(f);
  return f;
}

// The workbook must already have a sheet, since the cell goes to sheet 0. The text is written
// first to create the cell; then the format is registered in the workbook and the cell is pointed
// at the index that comes back.
TCell* Put(TsWorkbook& wb, uint32_t row, uint32_t col, const TsCellFormat& f, const std::string& text = "x") {
  TCell* cell = wb.GetWorksheetByIndex(0)->WriteTextAt(row, col, text);
  cell->FormatIndex = wb.AddCellFormat(f);
  return cell;
}

// Each call saves the whole workbook again, so the text reflects the state at the moment of the
// call. A test that needs several parts of one save keeps the package and uses PartOf on it.
std::string Part(TsWorkbook& wb, const std::string& name) { return test::PartOf(test::SaveXlsx(wb), name); }

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// ---------------------------------------------------------------------------------------------
// Round trip of a table of formats

TEST(OOXMLStyles, FormatsReadBackEqual) {
  // Builds one sheet with a formatted cell per row in column A, saves it, loads it into a second
  // workbook and compares the cells as text. The counter row is advanced by every block, so a new
  // block needs only another Put with row++ to be covered by the final loop.
  TsWorkbook wb;
  wb.AddWorksheet("S");
  uint32_t row = 0;
  // The used flag must be set along with the index: Describe skips the font without it, and the
  // comparison would then pass without looking at the font.
  auto fontCell = [&](const std::string& name, float size, TsFontStyles st, TsColor color, TsFontPosition pos) {
    TsCellFormat f = Fmt();
    f.FontIndex = wb.AddFont(name, size, st, color, pos);
    f.UsedFormattingFields.Include(uffFont);
    Put(wb, row++, 0, f);
  };
  fontCell("Courier New", 10.5f, {}, scBlack, fpNormal);
  fontCell("Arial", 10, {fssBold}, scBlack, fpNormal);
  fontCell("Arial", 10, {fssItalic}, scBlack, fpNormal);
  fontCell("Arial", 10, {fssUnderline}, scBlack, fpNormal);
  fontCell("Arial", 10, {fssStrikeOut}, scBlack, fpNormal);
  // Colours are held with red in the lowest byte, so 0x0000FF is pure red, not blue. In the file
  // the same colour is written as FFFF0000.
  fontCell("Arial", 10, {}, 0x0000FF, fpNormal);
  fontCell("Arial", 10, {}, scBlack, fpSuperscript);
  fontCell("Arial", 10, {}, scBlack, fpSubscript);
  // 13 line styles on every side and on both diagonals.
  for (int ls = 0; ls <= lsSlantDashDot; ++ls) {
    // Each line style is tried on one side at a time and then on both diagonals, giving 13 x 5 =
    // 65 rows. After the 8 font rows these are rows 9 to 73 in a failure message.
    for (TsCellBorders set : {TsCellBorders{cbNorth}, TsCellBorders{cbWest}, TsCellBorders{cbEast},
                              TsCellBorders{cbSouth}, TsCellBorders{cbDiagUp, cbDiagDown}}) {
      TsCellFormat f = Fmt();
      f.Border = set;
      // The colour moves with the style, from 0x102030 for style 0 to 0x10203C for style 12, so
      // borders mixed up between records would show. All entries are filled, though only the sides
      // in the set are meant to count.
      for (auto& b : f.BorderStyles) b = {static_cast<TsLineStyle>(ls), static_cast<TsColor>(0x102030 + ls)};
      f.UsedFormattingFields.Include(uffBorder);
      Put(wb, row++, 0, f);
    }
  }
  {
    TsCellFormat f = Fmt();  // a down diagonal alone keeps its style
    f.Border = {cbDiagDown};
    // SpreadsheetML has a single diagonal element for both directions. The two entries are
    // therefore given the same style and colour here, even though only the down direction is
    // switched on.
    f.BorderStyles[cbDiagUp] = f.BorderStyles[cbDiagDown] = {lsDashDot, 0x00FF00};
    f.UsedFormattingFields.Include(uffBorder);
    Put(wb, row++, 0, f);
  }
  // The loop relies on the fill styles being consecutive enum values and starts at the solid fill,
  // leaving out the case of no fill. Adding the style number to 0x0000FF carries into the green
  // byte (0xFF + 1 is 0x100), so more than one byte of the colour is exercised.
  for (int fs = fsSolidFill; fs <= fsThinHatchHor; ++fs) {
    TsCellFormat f = Fmt();
    f.Background = {static_cast<TsFillStyle>(fs), static_cast<TsColor>(0x0000FF + fs), 0x00FF00};
    f.UsedFormattingFields.Include(uffBackground);
    Put(wb, row++, 0, f);
  }
  for (TsHorAlignment h : {haLeft, haCenter, haRight}) {
    TsCellFormat f = Fmt();
    f.HorAlignment = h;
    f.UsedFormattingFields.Include(uffHorAlign);
    Put(wb, row++, 0, f);
  }
  for (TsVertAlignment v : {vaTop, vaCenter, vaBottom}) {
    TsCellFormat f = Fmt();
    f.VertAlignment = v;
    f.UsedFormattingFields.Include(uffVertAlign);
    Put(wb, row++, 0, f);
  }
  {
    TsCellFormat f = Fmt();
    // Wrapping has no value of its own: the used flag is the whole setting, so nothing else is
    // assigned.
    f.UsedFormattingFields.Include(uffWordWrap);
    Put(wb, row++, 0, f);
  }
  for (TsTextRotation r : {rt90DegreeClockwiseRotation, rt90DegreeCounterClockwiseRotation, rtStacked}) {
    TsCellFormat f = Fmt();
    f.TextRotation = r;
    f.UsedFormattingFields.Include(uffTextRotation);
    Put(wb, row++, 0, f);
  }
  {
    TsCellFormat f = Fmt();
    f.BiDiMode = bdRTL;
    f.UsedFormattingFields.Include(uffBiDi);
    Put(wb, row++, 0, f);
  }
  // The empty set stands for a cell that is neither locked nor hidden. It is a real setting and
  // not a missing one, which is why the used flag is set for it as well.
  for (TsCellProtections p : {TsCellProtections{}, TsCellProtections{cpLockCell, cpHideFormulas}}) {
    TsCellFormat f = Fmt();
    f.Protection = p;
    f.UsedFormattingFields.Include(uffProtection);
    Put(wb, row++, 0, f);
  }
  {
    TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
    const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
    // Run positions count from 1: with FirstIndex 3 the bold font starts at "C", and "AB" keeps
    // the font of the cell. GetCell is used because the cell does not exist yet, while the checks
    // use FindCell.
    sheet->WriteText(sheet->GetCell(row++, 0), "ABCD", {{3, bold, 0}});
  }

  // The loaded workbook builds its own font and format lists, so indexes are not compared; both
  // sides go through Describe with their own workbook. The row in the message counts from 1, as in
  // the sheet.
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  for (uint32_t r = 0; r < row; ++r) {
    EXPECT_EQ(Describe(back, back.GetWorksheetByIndex(0)->FindCell(r, 0)),
              Describe(wb, wb.GetWorksheetByIndex(0)->FindCell(r, 0)))
        << "row " << r + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// What the writer produces

TEST(OOXMLStyles, WrittenStyleElements) {
  {
    // A workbook with no formatting gives the smallest style lists. The two fills are the fixed
    // entries "none" and "gray125" that take ids 0 and 1 in every styles part, so the first fill
    // of a cell gets id 2.
    TsWorkbook wb;
    wb.AddWorksheet("S")->WriteNumberAt(0, 0, 1);
    const std::string styles = Part(wb, "xl/styles.xml");
    EXPECT_TRUE(Has(styles, "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\" /></cellXfs>")) << styles;
    EXPECT_TRUE(Has(styles, "<fills count=\"2\">"));
    EXPECT_TRUE(Has(styles, "<borders count=\"1\">"));
  }
  TsWorkbook wb;
  wb.AddWorksheet("S");
  TsCellFormat unlocked = Fmt();
  // The test sets no used flag here. The expected record still carries applyProtection and
  // locked="0", so the writer has to act on the protection set itself.
  unlocked.Protection = {};
  Put(wb, 0, 0, unlocked);
  TsCellFormat red = Fmt();
  red.Background = {fsSolidFill, 0x0000FF, 0x0000FF};
  red.UsedFormattingFields.Include(uffBackground);
  Put(wb, 1, 0, red);
  // The same red fill is now combined with a font. This makes a new cell format but must not make
  // a new fill: both records are expected to name fillId 2.
  red.FontIndex = wb.AddFont("Arial", 10.5f, {fssBold}, scBlack);
  // The expected fontId is the index AddFont returned, so the check also holds the writer to
  // listing fonts under the workbook's own indexes.
  const std::string fontId = FormatText("fontId=\"%d\" applyFont=\"1\"", {red.FontIndex});
  red.UsedFormattingFields.Include(uffFont);
  Put(wb, 2, 0, red);
  TsCellFormat blue = Fmt();
  blue.Background = {fsSolidFill, 0xFF0000, 0xFF0000};
  blue.UsedFormattingFields.Include(uffBackground);
  Put(wb, 3, 0, blue);
  TsCellFormat clear = Fmt();
  // A transparent foreground has no RGB value to write and is expected as auto="1", while the
  // pattern and the other colour stay.
  clear.Background = {fsGray50, scTransparent, 0x00FF00};
  clear.UsedFormattingFields.Include(uffBackground);
  Put(wb, 4, 0, clear);
  const std::string styles = Part(wb, "xl/styles.xml");
  EXPECT_TRUE(Has(styles, "<xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\" applyProtection=\"1\" ><protection locked=\"0\" /></xf>"))
      << styles;
  EXPECT_TRUE(Has(styles, "<xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\" fillId=\"2\" applyFill=\"1\" />"));
  EXPECT_TRUE(Has(styles, fontId + " xfId=\"0\" fillId=\"2\" applyFill=\"1\" />"));
  EXPECT_TRUE(Has(styles, "xfId=\"0\" fillId=\"3\" applyFill=\"1\" />"));
  // This is the blue fill: 0xFF0000 in memory has blue in the high byte, and the file wants alpha,
  // red, green, blue, hence FF0000FF. The red fill on the next line goes the other way round.
  EXPECT_TRUE(Has(styles, "<fgColor rgb=\"FFFF0000\" />"));
  EXPECT_TRUE(Has(styles, "<fgColor rgb=\"FF0000FF\" />"));
  EXPECT_TRUE(Has(styles, "<fgColor auto=\"1\" />"));
  EXPECT_TRUE(Has(styles, "<sz val=\"10.5\" />"));
  // Two fixed fills plus red, blue and the gray pattern make five. Red is used by two cell formats
  // but counts once.
  EXPECT_TRUE(Has(styles, "<fills count=\"5\">"));
}

TEST(OOXMLStyles, RichTextItem) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
  // The run starts at character 3, so the text splits into "ab" and "cd". The first piece has no
  // rPr because it takes the cell's font; the second spells out the whole font. Each piece carries
  // xml:space="preserve", without which spaces at its ends could be lost.
  sheet->WriteText(sheet->GetCell(0, 0), "abcd", {{3, bold, 0}});
  EXPECT_TRUE(Has(Part(wb, "xl/sharedStrings.xml"),
                  "<si><r><t xml:space=\"preserve\">ab</t></r><r><rPr><sz val=\"10\" /><rFont val=\"Arial\" /><b /></rPr>"
                  "<t xml:space=\"preserve\">cd</t></r></si>"));
}

// ---------------------------------------------------------------------------------------------
// Colours and "xf" rules of the reader

const char* kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">\n"
    "  <a:themeElements>\n    <a:clrScheme name=\"C\">\n"
    "      <a:dk1>\n        <a:sysClr val=\"windowText\" lastClr=\"000000\"/>\n      </a:dk1>\n"
    "      <a:lt1>\n        <a:srgbClr val=\"FFFFFF\"/>\n      </a:lt1>\n"
    "      <a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>\n      <a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>\n"
    "      <a:accent1>\n        <a:srgbClr val=\"FF0000\"/>\n      </a:accent1>\n"
    "    </a:clrScheme>\n  </a:themeElements>\n</a:theme>";

// A package whose cell A<n> uses xf n-1 of the given styles part.
std::string Package(const std::string& styles, int cells, const std::string& sheetExtra = {},
                    bool theme = true) {
  // The package holds only the parts a test needs: no content types and no relationship parts,
  // although the sheet refers to rId1. The tests depend on the reader finding the parts at their
  // usual paths. With cells = 0 the sheet data is empty, and sheetExtra goes in front of it.
  std::string data;
  // Row and cell numbers count from 1 and the style index from 0: i = 0 gives A1 with s="0", i = 9
  // gives A10 with s="9". The value 1 makes the cell exist, so that it can be found and its format
  // looked up.
  for (int i = 0; i < cells; ++i) data += FormatText("<row r=\"%d\"><c r=\"A%d\" s=\"%d\"><v>1</v></c></row>", {i + 1, i + 1, i});
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain + "\">" + sheetExtra + "<sheetData>" + data +
                                             "</sheetData></worksheet>");
  z.AddEntry("xl/styles.xml", "<styleSheet xmlns=\"" + kMain + "\">" + styles + "</styleSheet>");
  if (theme) z.AddEntry("xl/theme/theme1.xml", kTheme);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// Fills whose foreground is each colour element, one xf per fill.
std::string ColourStyles(const std::vector<std::string>& colours, const std::string& palette = {}) {
  // The two fixed fills come first, so the colour at position i has fillId i + 2. The xf at
  // position i points at it, and Package gives that xf to the cell in row i: colour 0 is fill 2,
  // xf 0, cell A1.
  std::string fills = "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
  std::string xfs;
  for (size_t i = 0; i < colours.size(); ++i) {
    fills += "<fill><patternFill patternType=\"solid\">" + colours[i] + "</patternFill></fill>";
    xfs += FormatText("<xf fillId=\"%d\"/>", {static_cast<int>(i) + 2});
  }
  return palette + fills + "</fills><cellXfs>" + xfs + "</cellXfs>";
}

TEST(OOXMLStyles, ColoursRead) {
  // Expected colours are in memory order, with red in the low byte. Theme numbers do not follow
  // the order in the theme part: 0 is lt1 and 1 is dk1, likewise 2 is lt2. A tint works on the
  // lightness: accent1 is FF0000 with lightness 0.5; tint 0.5 gives 0.5 x 0.5 + 0.5 = 0.75, which
  // is FF8080, and tint -0.5 gives 0.5 x 0.5 = 0.25, which is 800000.
  struct Case {
    const char* element;
    TsColor fg, bg;
  } cases[] = {
      {"<fgColor rgb=\"FFFF0000\"/>", 0x0000FF, 0},
      {"<fgColor theme=\"1\"/>", 0x000000, 0},
      {"<fgColor theme=\"0\"/>", 0xFFFFFF, 0},
      {"<fgColor theme=\"4\"/>", 0x0000FF, 0},
      {"<fgColor theme=\"4\" tint=\"0.5\"/>", 0x8080FF, 0},
      {"<fgColor theme=\"4\" tint=\"-0.5\"/>", 0x000080, 0},
      {"<fgColor theme=\"2\"/>", 0xE1ECEE, 0},  // lt2
      {"<fgColor theme=\"11\"/>", 0, 0},        // no such slot in the file
      {"<fgColor indexed=\"10\"/>", 0x0000FF, 0},
      {"<fgColor indexed=\"1\"/>", 0xFFFFFF, 0},
      {"<fgColor indexed=\"65\"/>", 0xFFFFFF, 0},
      {"<fgColor auto=\"1\"/><bgColor auto=\"1\"/>", 0, scTransparent},
      {"<fgColor rgb=\"FF00FF00\"/>", 0x00FF00, 0},
  };
  std::vector<std::string> colours;
  for (const Case& c : cases) colours.push_back(c.element);
  TsWorkbook wb;
  test::LoadXlsx(wb, Package(ColourStyles(colours), static_cast<int>(colours.size())));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TsCellFormat* f = wb.GetPointerToCellFormat(wb.GetWorksheetByIndex(0)->FindCell(static_cast<uint32_t>(i), 0)->FormatIndex);
    EXPECT_EQ(f->Background.FgColor, cases[i].fg) << cases[i].element;
    // A fill without a bgColor element is expected to give 0, while an explicit automatic
    // background gives scTransparent. The two cases must stay apart.
    EXPECT_EQ(f->Background.BgColor, cases[i].bg) << cases[i].element;
  }
  // A list of three indexed colours replaces entries 0-2 and leaves 10.
  TsWorkbook wb2;
  // Index 1 now takes the second colour of the list, FF445566, which is 0x665544 in memory. Index
  // 10 lies beyond the three given entries and keeps its built-in red.
  test::LoadXlsx(wb2, Package(ColourStyles({"<fgColor indexed=\"1\"/>", "<fgColor indexed=\"10\"/>"},
                                           "<colors><indexedColors><rgbColor rgb=\"FF112233\"/><rgbColor rgb=\"FF445566\"/>"
                                           "<rgbColor rgb=\"FF778899\"/></indexedColors></colors>"),
                              2));
  auto fg = [&](uint32_t r) {
    return wb2.GetPointerToCellFormat(wb2.GetWorksheetByIndex(0)->FindCell(r, 0)->FormatIndex)->Background.FgColor;
  };
  EXPECT_EQ(fg(0), 0x665544u);
  EXPECT_EQ(fg(1), 0x0000FFu);
}

// Records repeated in the style list read as one: every cell shows the format of its own
// record, and equal records give one workbook format.
TEST(OOXMLStyles, RepeatedXfsReadAsOne) {
  // Record n is used by the cell in row n. Font 1 is the bold one, and naming it is enough to
  // apply it, since no record has applyFont. The number format is different: record 7 names it
  // too, but applyNumberFormat="0" turns it off.
  const std::string styles =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts>"
      "<fonts><font><sz val=\"10\"/><name val=\"Arial\"/></font><font><b/><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
      "<cellXfs><xf/>"
      "<xf numFmtId=\"164\" fontId=\"1\" applyNumberFormat=\"1\"/>"  // 1
      "<xf numFmtId=\"164\" fontId=\"1\" applyNumberFormat=\"1\"/>"  // 2 = 1
      "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"                 // 3 a date
      "<xf numFmtId=\"164\" fontId=\"1\" applyNumberFormat=\"1\"/>"  // 4 = 1
      "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"                 // 5 = 3
      "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"                // 6: 1 without the font
      "<xf numFmtId=\"164\" fontId=\"1\" applyNumberFormat=\"0\"/>"  // 7: 1 without the format
      "<xf/></cellXfs>";                                                // 8 = 0
  TsWorkbook wb;
  test::LoadXlsx(wb, Package(styles, 10));  // A10 names xf 9, which is missing
  const TsWorksheet* ws = wb.GetWorksheetByIndex(0);
  // One entry per row, in the order of the records, with a tenth for the record that is missing
  // and must read like the default. For the dates the text of the format is left open, and the
  // content type shows that the number 1 was taken as a date.
  struct Want {
    const char* numFormat;  // nullptr: not looked at
    bool bold;
    TCellContentType type;
  } want[] = {{"", false, ctNumber},    {"0.00", true, ctNumber}, {"0.00", true, ctNumber},
              {nullptr, false, ctDateTime}, {"0.00", true, ctNumber}, {nullptr, false, ctDateTime},
              {"0.00", false, ctNumber}, {"", true, ctNumber},  {"", false, ctNumber},
              {"", false, ctNumber}};
  for (uint32_t r = 0; r < std::size(want); ++r) {
    SCOPED_TRACE(r);
    const TCell* c = ws->FindCell(r, 0);
    const TsCellFormat* f = wb.GetPointerToCellFormat(c->FormatIndex);
    if (want[r].numFormat) {  // (a date: the type tells)
      EXPECT_EQ(f->UsedFormattingFields.Contains(uffNumberFormat) ? f->NumberFormatStr : "", want[r].numFormat);
    }
    // The font index counts only when the used flag is set, so both are asked before the font is
    // called bold.
    const bool bold = f->UsedFormattingFields.Contains(uffFont) && wb.GetFont(f->FontIndex)->Style.Contains(fssBold);
    EXPECT_EQ(bold, want[r].bold);
    EXPECT_EQ(c->ContentType, want[r].type);
  }
  auto index = [&](uint32_t r) { return ws->FindCell(r, 0)->FormatIndex; };
  // Equal records must lead to the same workbook format, even with others between them, as with 1
  // and 4. The last two checks guard the other side: records that differ only in the font or only
  // in an apply switch must not be merged.
  EXPECT_EQ(index(2), index(1));
  EXPECT_EQ(index(4), index(1));
  EXPECT_EQ(index(5), index(3));
  EXPECT_EQ(index(8), index(0));
  EXPECT_EQ(index(9), index(0));
  EXPECT_NE(index(6), index(1));
  EXPECT_NE(index(7), index(1));
}

TEST(OOXMLStyles, XfRules) {
  // Font 1 carries two values that must not be taken literally: an underline of "none" and an
  // automatic colour. Font 2 has a bare u element, which means a single underline because the
  // attribute has a default.
  const std::string fonts =
      "<fonts><font><sz val=\"10\"/><name val=\"Arial\"/></font><font><b/><u val=\"none\"/><sz val=\"12\"/><name val=\"Arial\"/>"
      "<color auto=\"1\"/></font><font><u/><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>";
  const std::string fills =
      "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
      "<fill><gradientFill><stop position=\"0\"><color rgb=\"FF0000FF\"/></stop></gradientFill></fill>"
      "<fill><patternFill patternType=\"darkGrid\"><fgColor rgb=\"FF0000FF\"/></patternFill></fill></fills>";
  const std::string borders =
      "<borders><border/><border diagonalUp=\"1\"><left style=\"none\"/><diagonal style=\"thin\"><color auto=\"1\"/></diagonal></border></borders>";
  // The switches are not treated alike. Font, fill and border ids count when the apply attribute
  // is absent, and applyFont="0" drops the font. An alignment counts only with applyAlignment="1",
  // so record 2 stays unaligned and record 3 is centred.
  const std::string xfs =
      "<cellXfs><xf fontId=\"1\"/><xf fontId=\"1\" applyFont=\"0\"/>"
      "<xf><alignment horizontal=\"center\"/></xf><xf applyAlignment=\"1\"><alignment horizontal=\"center\" textRotation=\"255\"/></xf>"
      "<xf fillId=\"2\"/><xf fillId=\"3\"/><xf borderId=\"1\"/><xf fontId=\"2\"/>"
      "<xf applyProtection=\"1\"><protection locked=\"0\" hidden=\"1\"/></xf></cellXfs>";
  TsWorkbook wb;
  test::LoadXlsx(wb, Package(fonts + fills + borders + xfs, 9));
  // The format is returned by value, so each call gives a copy that can be inspected in one
  // expression. Row r shows record r.
  auto fmt = [&](uint32_t r) { return *wb.GetPointerToCellFormat(wb.GetWorksheetByIndex(0)->FindCell(r, 0)->FormatIndex); };
  EXPECT_TRUE(fmt(0).UsedFormattingFields.Contains(uffFont));
  const TsFont* bold = wb.GetFont(fmt(0).FontIndex);
  EXPECT_TRUE(bold->Style.Contains(fssBold));
  EXPECT_FALSE(bold->Style.Contains(fssUnderline));  // "none" is no underline
  EXPECT_EQ(bold->Color, scBlack);                     // an automatic font colour is black
  EXPECT_FALSE(fmt(1).UsedFormattingFields.Contains(uffFont));
  EXPECT_FALSE(fmt(2).UsedFormattingFields.Contains(uffHorAlign));
  EXPECT_EQ(fmt(3).HorAlignment, haCenter);
  // A textRotation of 255 is not an angle but the file's mark for stacked letters.
  EXPECT_EQ(fmt(3).TextRotation, rtStacked);
  EXPECT_FALSE(fmt(4).UsedFormattingFields.Contains(uffBackground));  // gradients: no background
  EXPECT_EQ(fmt(5).Background.Style, fsThickHatchDiag);              // fillId 3 kept its place
  EXPECT_TRUE(fmt(6).Border.Contains(cbDiagUp));
  EXPECT_FALSE(fmt(6).Border.Contains(cbWest));
  // Only diagonalUp is set, but the file has one diagonal line for both directions, so both style
  // entries are expected to receive it. The set of borders alone tells which direction is drawn.
  // The automatic colour reads as black.
  EXPECT_EQ(fmt(6).BorderStyles[cbDiagUp], (TsCellBorderStyle{lsThin, scBlack}));
  EXPECT_EQ(fmt(6).BorderStyles[cbDiagDown], (TsCellBorderStyle{lsThin, scBlack}));
  EXPECT_TRUE(wb.GetFont(fmt(7).FontIndex)->Style.Contains(fssUnderline));
  // With locked="0" and hidden="1" the lock must disappear and only the hidden formula remain, so
  // the default lock may not be left in the set.
  EXPECT_EQ(fmt(8).Protection, (TsCellProtections{cpHideFormulas}));

  // An unknown element inside a fill does not stop the load: the call returns normally and the
  // problem is left as the first entry of the message list.
  TsWorkbook bad;
  test::LoadXlsx(bad, Package("<fills><fill><foo/></fill></fills><cellXfs><xf/></cellXfs>", 1));
  EXPECT_EQ(bad.ErrorMsgList.front(), "ReadFills: Unsupported pattern node foo");
}

// A rich-text shared string: runs with and without properties, and a font reused by runs.
TEST(OOXMLStyles, SharedStringRuns) {
  // In the first string only "CD" has properties, so one run is expected, starting at character 3.
  // In the second both pieces have them, giving runs at 1 and 2. The font names differ in case on
  // purpose: "ARIAL" bold must find the font already made for "Arial" bold.
  const std::string sst =
      "<sst xmlns=\"" + kMain + "\"><si><r><t>AB</t></r><r><rPr><b/><sz val=\"10\"/><rFont val=\"Arial\"/></rPr><t>CD</t></r>"
      "<r><t>E</t></r></si><si><r><rPr><i/><rFont val=\"arial\"/><sz val=\"10\"/></rPr><t>x</t></r>"
      "<r><rPr><b/><sz val=\"10\"/><rFont val=\"ARIAL\"/></rPr><t>\xC3\xA4y</t></r></si></sst>";
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain +
                                             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                             "</row></sheetData></worksheet>");
  z.AddEntry("xl/sharedStrings.xml", sst);
  TMemoryStream out;
  z.SaveToStream(out);
  TsWorkbook wb;
  test::LoadXlsx(wb, out.TakeData());
  const TCell* a1 = wb.GetWorksheetByIndex(0)->FindCell(0, 0);
  const TCell* b1 = wb.GetWorksheetByIndex(0)->FindCell(0, 1);
  ASSERT_EQ(a1->RichTextParams().size(), 1u);
  EXPECT_EQ(a1->RichTextParams()[0].FirstIndex, 3);
  ASSERT_EQ(b1->RichTextParams().size(), 2u);
  EXPECT_EQ(b1->RichTextParams()[1].FirstIndex, 2);
  // The same index in both cells shows that the font is looked up and reused across strings,
  // ignoring the case of its name.
  EXPECT_EQ(b1->RichTextParams()[1].FontIndex, a1->RichTextParams()[0].FontIndex);
  EXPECT_TRUE(wb.GetFont(b1->RichTextParams()[0].FontIndex)->Style.Contains(fssItalic));
}

// ---------------------------------------------------------------------------------------------
// Sheet layout and page setup

TEST(OOXMLStyles, SheetViewAndRowsWritten) {
  TsWorkbook wb;
  wb.Options.Include(boWriteZoomFactor);
  TsWorksheet* sheet = wb.AddWorksheet("S");
  sheet->Options.Include(soHasFrozenPanes);
  sheet->LeftPaneWidth = 2;
  sheet->TopPaneHeight = 1;
  sheet->SetZoomFactor(1.5);
  sheet->WriteNumberAt(0, 0, 1);
  // With no active cell the selections have no position of their own, and each pane is expected to
  // select its own top left cell.
  sheet->ActiveRow = sheet->ActiveCol = ROWCOL_NONE;
  TsCellFormat f = Fmt();
  f.HorAlignment = haRight;
  f.UsedFormattingFields.Include(uffHorAlign);
  // Formats are registered before the last one to push its index beyond 0 and 1, so that the s
  // attribute of the row is clearly not a default. The exact index does not matter: the expected
  // text is built from the one returned.
  wb.AddCellFormat(f);
  wb.AddCellFormat(Fmt());
  f.HorAlignment = haLeft;
  const int32_t three = wb.AddCellFormat(f);
  ASSERT_GE(three, 2);
  // The row index counts from 0, so row 4 is written as r="5". The height is given as 20 points
  // converted to the workbook's unit and must come out as 20.00 points again. The row has no cells
  // and still has to be written for its height and format.
  sheet->WriteRowInfo(4, TRow{4, static_cast<float>(wb.ConvertUnits(20, suPoints, wb.Units)), rhtCustom, three, false});
  const std::string xml = Part(wb, "xl/worksheets/sheet1.xml");
  // Two frozen columns and one frozen row put the first free cell at C2. The top right pane then
  // starts at C1 and the bottom left one at A2.
  EXPECT_TRUE(Has(xml, "<pane xSplit=\"2\" ySplit=\"1\" topLeftCell=\"C2\" activePane=\"bottomRight\" state=\"frozen\" />"
                       "<selection pane=\"topRight\" activeCell=\"C1\" sqref=\"C1\" /><selection pane=\"bottomLeft\" activeCell=\"A2\" "
                       "sqref=\"A2\" /><selection pane=\"bottomRight\" activeCell=\"C2\" sqref=\"C2\" />"))
      << xml;
  EXPECT_TRUE(Has(xml, "zoomScale=\"150\""));
  EXPECT_TRUE(Has(xml, FormatText("<row r=\"5\" ht=\"20.00\" customHeight=\"1\" s=\"%d\" customFormat=\"1\" />", {three})))
      << xml;
  // A factor this close to 1 counts as the normal zoom, so the attribute must be left out although
  // the option to write it is still on.
  sheet->SetZoomFactor(1.0005);
  EXPECT_FALSE(Has(Part(wb, "xl/worksheets/sheet1.xml"), "zoomScale"));
}

TEST(OOXMLStyles, SheetLayoutReadsBack) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  wb.AddWorksheet("T");
  sheet->WriteNumberAt(0, 0, 1);
  sheet->Options.Exclude(soShowGridLines);
  sheet->Options.Exclude(soShowHeaders);
  sheet->Options.Include(soHasFrozenPanes);
  sheet->TopPaneHeight = 3;
  sheet->SetBiDiMode(bdRTL);
  sheet->WriteColWidth(3, 20, suChars);
  sheet->HideCol(5);
  sheet->HideRow(7);
  // A reference to the layout of the sheet itself, so the change of scale near the end of the test
  // reaches the next save without being assigned back.
  TsPageLayout& pl = sheet->PageLayout;
  // The size is given as it lies, 297 x 210, and written as paper 9 (A4) with landscape
  // orientation. The reader returns the upright sheet, 210 x 297, so after loading the turn is
  // told by Orientation alone.
  pl.PageWidth = 297;
  pl.PageHeight = 210;
  pl.Orientation = spoLandscape;
  // The file stores margins in inches. Values with many digits, here and in the footer margin,
  // make sure that converting there and back does not round them to a few places; the check allows
  // 1e-9.
  pl.LeftMargin = 12.3456789;
  pl.TopMargin = 20;
  pl.FooterMargin = 1.0 / 3.0;
  pl.SetFitWidthToPages(1);
  pl.SetFitHeightToPages(2);
  pl.Options.Include(poFirstPageHeaders);
  pl.Options.Include(poOddEvenHeaders);
  pl.Options.Include(poGridLines);
  // Index 0 is the first page, 1 the odd pages and 2 the even pages, as the element names in the
  // expected text show. The codes &L, &C and &R split a text into sections and must survive XML
  // escaping.
  pl.SetHeaders(1, "&LLeft&CPage &P of &N&RRight");
  pl.SetHeaders(0, "first & <1>");
  pl.SetFooters(2, "even");
  const std::string package = test::SaveXlsx(wb);
  const std::string xml = test::PartOf(package, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(xml, "<sheetPr><pageSetUpPr fitToPage=\"1\" /></sheetPr>"));
  EXPECT_TRUE(Has(xml, "paperSize=\"9\" fitToWidth=\"1\" fitToHeight=\"2\" orientation=\"landscape\""));
  EXPECT_TRUE(Has(xml, "<headerFooter differentFirst=\"1\" differentOddEven=\"1\"><oddHeader>&amp;LLeft&amp;CPage &amp;P of "
                       "&amp;N&amp;RRight</oddHeader><evenHeader></evenHeader><evenFooter>even</evenFooter><firstHeader>"
                       "first &amp; &lt;1&gt;</firstHeader></headerFooter>"))
      << xml;
  TsWorkbook back;
  test::LoadXlsx(back, package);
  TsWorksheet* s = back.GetWorksheetByIndex(0);
  EXPECT_FALSE(s->Options.Contains(soShowGridLines));
  EXPECT_FALSE(s->Options.Contains(soShowHeaders));
  EXPECT_TRUE(s->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(s->TopPaneHeight, 3);
  EXPECT_EQ(s->LeftPaneWidth, 0);
  EXPECT_EQ(s->BiDiMode, bdRTL);
  EXPECT_NEAR(s->GetColWidth(3, suChars), 20, 0.01);
  EXPECT_TRUE(s->ColHidden(5));
  // Fatal on failure, because the next line reads through the pointer.
  ASSERT_NE(s->FindRow(7), nullptr);
  EXPECT_TRUE(s->FindRow(7)->Hidden);
  const TsPageLayout& p = s->PageLayout;
  EXPECT_EQ(p.Orientation, spoLandscape);
  EXPECT_DOUBLE_EQ(p.PageWidth, 210);
  EXPECT_DOUBLE_EQ(p.PageHeight, 297);
  for (auto [got, want] : {std::pair{p.LeftMargin, pl.LeftMargin}, {p.TopMargin, pl.TopMargin},
                           {p.FooterMargin, pl.FooterMargin}, {p.RightMargin, pl.RightMargin}})
    EXPECT_NEAR(got, want, 1e-9);
  EXPECT_TRUE(p.Options.Contains(poFitToPages));
  EXPECT_EQ(p.FitWidthToPages, 1);
  EXPECT_EQ(p.FitHeightToPages, 2);
  EXPECT_TRUE(p.Options.Contains(poGridLines));
  EXPECT_EQ(p.GetHeaders(1), "&LLeft&CPage &P of &N&RRight");
  EXPECT_EQ(p.GetHeaders(0), "first & <1>");
  EXPECT_EQ(p.GetFooters(2), "even");
  // The second sheet: no fit, no view settings.
  EXPECT_FALSE(back.GetWorksheetByIndex(1)->PageLayout.Options.Contains(poFitToPages));

  // Fit to one page, then a scale: no sheetPr, the scale written and read.
  pl.SetScalingFactor(80);
  // Setting a scale has to switch off fitting to pages; otherwise the sheetPr element would be
  // written again and the reader would bring the fit back.
  const std::string scaled = test::SaveXlsx(wb);
  EXPECT_FALSE(Has(test::PartOf(scaled, "xl/worksheets/sheet1.xml"), "<sheetPr>"));
  EXPECT_TRUE(Has(test::PartOf(scaled, "xl/worksheets/sheet1.xml"), "scale=\"80\""));
  TsWorkbook back2;
  test::LoadXlsx(back2, scaled);
  EXPECT_FALSE(back2.GetWorksheetByIndex(0)->PageLayout.Options.Contains(poFitToPages));
  EXPECT_EQ(back2.GetWorksheetByIndex(0)->PageLayout.ScalingFactor, 80);
}

// What other programs write: a page setup with both scale and fit counts but the switch off,
// columns wider than the dimension, hostile pane and zoom values.
TEST(OOXMLStyles, SheetChildrenOfOtherWriters) {
  TsWorkbook wb;
  // The styles are empty and there are no cells, so only the sheet's own elements are at work. The
  // fit counts are present, but fitToPage="false" decides. The column numbered 3 in the file is
  // index 2.
  test::LoadXlsx(wb, Package("", 0,
                             "<sheetPr><pageSetUpPr fitToPage=\"false\"/></sheetPr><dimension ref=\"A1\"/>"
                             "<sheetViews><sheetView zoomScale=\"0\" workbookViewId=\"0\"><pane xSplit=\"2000000000\" "
                             "ySplit=\"3\" state=\"frozen\"/></sheetView></sheetViews>"
                             "<cols><col min=\"3\" max=\"3\" width=\"30\" customWidth=\"1\" hidden=\"1\"/></cols>"
                             "<sheetProtection sheet=\"1\"/><pageSetup scale=\"100\" fitToWidth=\"1\" fitToHeight=\"1\"/>",
                             false));
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  EXPECT_FALSE(s->PageLayout.Options.Contains(poFitToPages));
  // A zoom of 0 is raised to the lowest factor, 0.1, instead of being kept.
  EXPECT_DOUBLE_EQ(s->ZoomFactor, 0.1);
  // The split of two billion columns is cut to 16383, one less than the 16384 columns a sheet can
  // have.
  EXPECT_EQ(s->LeftPaneWidth, 16383);
  EXPECT_TRUE(s->ColHidden(2));
  EXPECT_NEAR(s->GetColWidth(2, suChars), 30, 0.01);
  EXPECT_TRUE(s->IsProtected());
  // "sheet" is element 8: elements 0-9 set, 10-12 clear.
  EXPECT_EQ(s->Protection, TsWorksheetProtections::FromBits((1u << 10) - 1));

  TsWorkbook off;
  // The sheet attribute is the master switch: with "0" the sheet is unprotected even though
  // another element is marked.
  test::LoadXlsx(off, Package("", 0, "<sheetProtection sheet=\"0\" objects=\"1\"/>", false));
  EXPECT_FALSE(off.GetWorksheetByIndex(0)->IsProtected());
}

// ---------------------------------------------------------------------------------------------
// Protection

TEST(OOXMLStyles, Protection) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  wb.Protection = {bpLockStructure};
  wb.CryptoInfo.PasswordHash = "CC1A";
  wb.CryptoInfo.Algorithm = caExcel;
  sheet->Protect(true);
  // Hash, algorithm, salt and spin count are opaque to this test. They are carried as given and
  // only have to come back unchanged.
  sheet->CryptoInfo = {"aGFzaA==", StrToAlgorithm("SHA-512"), "c2FsdA==", 100000};
  const std::string package = test::SaveXlsx(wb);
  EXPECT_TRUE(Has(test::PartOf(package, "xl/workbook.xml"), "<workbookProtection workbookPassword=\"CC1A\" lockStructure=\"1\" />"));
  TsWorkbook back;
  test::LoadXlsx(back, package);
  EXPECT_EQ(back.CryptoInfo.Algorithm, caExcel);
  EXPECT_EQ(back.Protection, (TsWorkbookProtections{bpLockStructure}));
  // The loaded workbook is saved once more, which shows that the reader keeps all the writer needs
  // to produce the same element again.
  EXPECT_TRUE(Has(test::PartOf(test::SaveXlsx(back), "xl/workbook.xml"), "<workbookProtection workbookPassword=\"CC1A\" lockStructure=\"1\" />"));
  const TsCryptoInfo& ci = back.GetWorksheetByIndex(0)->CryptoInfo;
  EXPECT_EQ(ci.PasswordHash, "aGFzaA==");
  EXPECT_EQ(ci.Algorithm, sheet->CryptoInfo.Algorithm);
  EXPECT_EQ(ci.SaltValue, "c2FsdA==");
  EXPECT_EQ(ci.SpinCount, 100000);
  EXPECT_EQ(back.GetWorksheetByIndex(0)->Protection, sheet->Protection);

  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><workbookProtection workbookHashVal=\"x\" workbookAlgorithmName=\"FOO\"/><sheets>"
                                    "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  TMemoryStream out;
  z.SaveToStream(out);
  TsWorkbook foo;
  test::LoadXlsx(foo, out.TakeData());
  // The algorithm name is unknown, yet the load finishes and leaves a message. It is looked for at
  // the front of the list, so it must come before any other message the load leaves.
  EXPECT_EQ(foo.ErrorMsgList.front(), "Found unknown encryption algorithm \"FOO\" for workbook protection");
}


// ---------------------------------------------------------------------------------------------
// Pictures and the parts around them

const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// Registers the picture in the workbook and returns the index by which images refer to it. kPng is
// built with an explicit length of 69 because its bytes include zeros, which would end a plain C
// string early.
int32_t AddPng(TsWorkbook& wb, const std::string& name) {
  TMemoryStream png(kPng);
  return wb.AddEmbeddedObj(png, name);
}

TEST(OOXMLStyles, DrawingsAndTheirRelationships) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  sheet->WriteCommentAt(0, 0, "note");
  sheet->WriteHyperlinkAt(1, 0, "https://a.example/", "");
  sheet->WriteHyperlinkAt(2, 0, "https://b.example/", "");
  const int32_t png = AddPng(wb, "pics/a&b.png");
  ASSERT_GE(png, 0);
  // The anchor in the drawing counts from 0, so row 2 and column 2 appear there unchanged.
  sheet->WriteImage(2, 2, png);
  TsWorksheet* second = wb.AddWorksheet("T");
  second->WriteImage(0, 0, png);
  // A link on a picture belongs to the drawing, not to the sheet, and is written to the
  // relationships of drawing2. The relative target gains "../" there, and the quotes in the tip
  // must be escaped since it becomes an attribute.
  second->GetPointerToImage(0)->HyperlinkTarget = "pics/x.png#y";
  second->GetPointerToImage(0)->HyperlinkToolTip = "a \"tip\"";
  const std::string package = test::SaveXlsx(wb);
  const std::string rels = test::PartOf(package, "xl/worksheets/_rels/sheet1.xml.rels");
  // The ids follow a fixed order: comment shapes, comments, drawing, then the links in order of
  // their cells. The sheet XML refers to these numbers, so a change of order on one side only
  // would make it point at the wrong parts.
  for (const char* piece : {"Id=\"rId1\" Target=\"../drawings/vmlDrawing1.vml\"", "Id=\"rId2\" Target=\"../comments1.xml\"",
                            "Id=\"rId3\" Target=\"../drawings/drawing1.xml\"", "Id=\"rId4\" Target=\"https://a.example/\"",
                            "Id=\"rId5\" Target=\"https://b.example/\""})
    EXPECT_TRUE(Has(rels, piece)) << piece << "\n" << rels;
  const std::string sheetXml = test::PartOf(package, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheetXml, "<drawing r:id=\"rId3\" /><legacyDrawing r:id=\"rId1\" />"));
  const std::string drawing = test::PartOf(package, "xl/drawings/drawing1.xml");
  EXPECT_TRUE(Has(drawing, "<xdr:from><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>")) << drawing;
  // The name given was "pics/a&b.png": the folder is dropped and the ampersand escaped.
  EXPECT_TRUE(Has(drawing, "descr=\"a&amp;b.png\""));
  const std::string linked = test::PartOf(package, "xl/drawings/drawing2.xml");
  EXPECT_TRUE(Has(linked, "r:id=\"rId1\" tooltip=\"a &quot;tip&quot;\" />")) << linked;
  EXPECT_TRUE(Has(linked, "r:embed=\"rId2\""));
  const std::string linkedRels = test::PartOf(package, "xl/drawings/_rels/drawing2.xml.rels");
  // The link takes rId1 and the image rId2 in this drawing, so the link must also come first in
  // the list. If the link were absent, find would return npos, the largest value, and the check
  // would fail too.
  EXPECT_LT(linkedRels.find("Target=\"../pics/x.png#y\" TargetMode=\"External\""), linkedRels.find("../media/image1.png"))
      << linkedRels;
  EXPECT_NE(test::PartOf(package, "xl/media/image1.png"), "<missing>");
  const std::string types = test::PartOf(package, "[Content_Types].xml");
  EXPECT_TRUE(Has(types, "<Default Extension=\"png\" ContentType=\"image/png\" />"));
  EXPECT_TRUE(Has(types, "<Override PartName=\"/xl/drawings/drawing2.xml\""));
}

TEST(OOXMLStyles, HeaderFooterPictures) {
  TsWorkbook wb;
  // The comment on the first sheet takes vmlDrawing1. The picture in the second sheet's header
  // must therefore get number 2, as these parts are numbered across the workbook and not per
  // sheet.
  wb.AddWorksheet("S")->WriteCommentAt(0, 0, "note");
  TsWorksheet* second = wb.AddWorksheet("T");
  const int32_t png = AddPng(wb, "logo.png");
  second->PageLayout.SetHeaders(1, "&L&G&CTitle");
  second->PageLayout.AddHeaderImage(1, hfsLeft, png);
  const std::string package = test::SaveXlsx(wb);
  EXPECT_NE(test::PartOf(package, "xl/drawings/vmlDrawing1.vml"), "<missing>");
  const std::string vml = test::PartOf(package, "xl/drawings/vmlDrawing2.vml");
  EXPECT_TRUE(Has(vml, "<v:shape id=\"LH\" o:spid=\"_x0000_s2049\"")) << vml;
  // The title is the file name without its extension: "logo.png" becomes "logo".
  EXPECT_TRUE(Has(vml, "o:title=\"logo\""));
  EXPECT_TRUE(Has(test::PartOf(package, "xl/drawings/_rels/vmlDrawing2.vml.rels"), "Target=\"../media/image1.png\""));
  EXPECT_TRUE(Has(test::PartOf(package, "xl/worksheets/sheet2.xml"), "<legacyDrawingHF r:id=\"rId1\" />"));
  EXPECT_TRUE(Has(test::PartOf(package, "xl/worksheets/_rels/sheet2.xml.rels"), "Target=\"../drawings/vmlDrawing2.vml\""));

  // Two picture codes in the left section are one too many. The save does not throw; the complaint
  // is expected as the latest entry of the message list.
  second->PageLayout.SetHeaders(1, "&L&G&G");
  test::SaveXlsx(wb);
  EXPECT_EQ(wb.ErrorMsgList.back(), "Only one image per Header section allowed.");
}

// ---------------------------------------------------------------------------------------------
// Macro-enabled workbooks

TEST(OOXMLStyles, MacroEnabledWorkbook) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const std::string dir = std::filesystem::temp_directory_path() / ("orla-xlsm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TsWorkbook wb;
  wb.AddWorksheet("S")->WriteNumberAt(0, 0, 7);
  // Both files are written from the same workbook with the same format id, so only the extension
  // of the name can decide which content type is used.
  wb.WriteToFile(dir + "/book.xlsm", sfidOOXML, true);
  wb.WriteToFile(dir + "/book.xlsx", sfidOOXML, true);
  auto types = [&](const std::string& name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return test::PartOf(data, "[Content_Types].xml");
  };
  EXPECT_TRUE(Has(types("book.xlsm"), "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\""));
  EXPECT_TRUE(Has(types("book.xlsx"), "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\""));
  // The checks above do not end the test when they fail, so the folder is removed in that case as
  // well.
  std::filesystem::remove_all(dir);

  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain +
                                             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData></worksheet>");
  // The content is not a real macro project. The empty message list below shows that the reader
  // takes the part as it is, without trying to understand it.
  z.AddEntry("xl/vbaProject.bin", "macros");
  TMemoryStream out;
  z.SaveToStream(out);
  TsWorkbook macros;
  test::LoadXlsx(macros, out.TakeData());
  EXPECT_EQ(macros.GetWorksheetByIndex(0)->FindCell(0, 0)->NumberValue, 5);
  // The project is kept for a save as .xlsm, not lost.
  EXPECT_TRUE(macros.ErrorMsgList.empty());
  EXPECT_EQ(macros.Macros.Kind, mkOOXML);
}

// ---------------------------------------------------------------------------------------------
// Hostile styles

TEST(OOXMLStyles, HostileStyles) {
  // An "xf" naming a font far beyond the list: an error before anything is allocated for it.
  std::string xfs = "<fonts><font/></fonts><cellXfs>";
  // There is one font, so the only valid id is 0. All thousand records name one near the top of
  // the int range, and the load has to end in an exception.
  for (int i = 0; i < 1000; ++i) xfs += "<xf fontId=\"2000000000\"/>";
  xfs += "</cellXfs>";
  TsWorkbook wb;
  EXPECT_THROW(test::LoadXlsx(wb, Package(xfs, 1)), EReVuriradedoz);

  // Ten thousand indexed colours: the first 64 count.
  std::string palette = "<colors><indexedColors>";
  // Index 63 is the last of the 64 entries. It must hold the colour from the list, FF0000FF, which
  // is 0xFF0000 in memory.
  for (int i = 0; i < 10000; ++i) palette += "<rgbColor rgb=\"FF0000FF\"/>";
  palette += "</indexedColors></colors>";
  TsWorkbook colours;
  test::LoadXlsx(colours, Package(ColourStyles({"<fgColor indexed=\"63\"/>"}, palette), 1));
  EXPECT_EQ(colours.GetPointerToCellFormat(colours.GetWorksheetByIndex(0)->FindCell(0, 0)->FormatIndex)->Background.FgColor,
            0xFF0000u);

  // Many formats over many fonts resolve only what the cells use.
  std::string many = "<fonts>";
  // Sizes run from 8 to 57 and then repeat. The three cells use records 0 to 2, with sizes 8, 9
  // and 10, so three formats must result and not one for each of the 20000 records.
  for (int i = 0; i < 2000; ++i) many += FormatText("<font><sz val=\"%d\"/><name val=\"F\"/></font>", {8 + i % 50});
  many += "</fonts><cellXfs>";
  for (int i = 0; i < 20000; ++i) many += FormatText("<xf fontId=\"%d\"/>", {i % 2000});
  many += "</cellXfs>";
  TsWorkbook big;
  test::LoadXlsx(big, Package(many, 3));
  EXPECT_EQ(big.GetNumCellFormats(), 3);

  // A styles part that inflates beyond the cap of parts read whole.
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // 64 << 20 is 67108864 bytes, and 16 more, besides the tags, put the part just over 64 MiB.
  // Spaces compress very well, so the package stays small while the part inside is too large.
  z.AddEntry("xl/styles.xml", "<styleSheet xmlns=\"" + kMain + "\">" + std::string((64u << 20) + 16, ' ') + "</styleSheet>");
  TMemoryStream out;
  z.SaveToStream(out);
  TsWorkbook inflated;
  EXPECT_THROW(test::LoadXlsx(inflated, out.TakeData()), EReVuriradedoz);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// ---------------------------------------------------------------------------------------------
// Many cell formats (the reader takes their element a slice at a time)

// A package with the whole styles part given; cell A<n+1> uses xf n for each n of xfs.
std::string PackageWithStylesPart(const std::string& part, const std::vector<int>& xfs) {
  // Unlike in Package, the caller picks the record for each cell, so a few cells can sample a long
  // list. The styles part is taken as is, including the XML declaration and prefixes.
  std::string data;
  for (size_t i = 0; i < xfs.size(); ++i)
    data += FormatText("<row r=\"%d\"><c r=\"A%d\" s=\"%d\"><v>1</v></c></row>",
                       {static_cast<int>(i) + 1, static_cast<int>(i) + 1, xfs[i]});
  return test::MakePackage(
      {{"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + data + "</sheetData></worksheet>"},
       {"xl/styles.xml", part}});
}

// Ten thousand records, each on a line of its own: record i has font i % 3 (sizes 10, 11,
// 12) and every seventh is centred. Comments, a quoted '>' and "/>" and prefixes around them
// must not move a record.
std::string ManyXfs(const std::string& prolog, const std::string& p, const std::string& eol) {
  // The prefix is passed with its colon. "x:" loses its last character to give xmlns:x, while an
  // empty prefix declares a default namespace.
  std::string s = prolog + "<" + p + "styleSheet xmlns" + (p.empty() ? "" : ":" + p.substr(0, p.size() - 1)) +
                  "=\"" + kMain + "\">" + eol + "<" + p + "fonts>";
  for (int f = 0; f < 3; ++f) s += FormatText("<%sfont><%ssz val=\"%d\"/></%sfont>", {p, p, 10 + f, p});
  s += "</" + p + "fonts>" + eol + "<" + p + "cellXfs count=\"10000\">" + eol;
  for (int i = 0; i < 10000; ++i) {
    // Ten comments in all, before records 5, 1005 up to 9005. Each holds something that looks like
    // a record and a loose ">". If it were counted, every later record would move by one and its
    // font would no longer be i % 3.
    if (i % 1000 == 5) s += "<!-- <xf fontId=\"2\"/> > -->" + eol;
    // Multiples of 7 have a child element and an end tag, and their note holds ">" and "/>" inside
    // quotes. A search for the end of a tag that ignored quotes would cut the record there.
    if (i % 7 == 0)
      s += FormatText("<%sxf fontId=\"%d\" applyFont=\"1\" applyAlignment=\"1\" note=\"a>b/>\"><%salignment "
                      "horizontal=\"center\"/></%sxf>",
                      {p, i % 3, p, p});
    else
      s += FormatText("<%sxf fontId=\"%d\" applyFont=\"1\"/>", {p, i % 3});
    s += eol;
  }
  // Another element follows the long list, so the reader has to pick up again properly after its
  // end.
  return s + "</" + p + "cellXfs>" + eol + "<" + p + "dxfs count=\"0\"/></" + p + "styleSheet>" + eol;
}

TEST(OOXMLStyles, ManyCellFormatsReadAsTheyStand) {
  // The sample takes the first and last record and the neighbours of 4096 and 8192, where an error
  // of one at the edge of a block would show.
  const std::vector<int> xfs = {0, 1, 2, 7, 4094, 4095, 4096, 4097, 8191, 8192, 8193, 9996, 9999};
  struct Case {
    const char* what;
    std::string part;
  } cases[] = {
      {"plain", ManyXfs("", "", "\n")},
      {"declared UTF-8, CR LF", ManyXfs("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n", "", "\r\n")},
      {"prefixed", ManyXfs("<?xml version=\"1.0\"?>", "x:", "")},
      {"another encoding (read whole)", ManyXfs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "", "\n")},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    ASSERT_NO_THROW(test::LoadXlsx(wb, PackageWithStylesPart(c.part, xfs))) << c.what;
    const TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
    for (size_t i = 0; i < xfs.size(); ++i) {
      const TCell* cell = sheet->FindCell(static_cast<uint32_t>(i), 0);
      ASSERT_NE(cell, nullptr);
      const TsCellFormat& f = *wb.GetPointerToCellFormat(cell->FormatIndex);
      const int n = xfs[i];
      // The expected values follow from the record number alone. Record 7 has font 1, so size 11,
      // and is centred; record 8193 has font 0, so size 10, and is not.
      EXPECT_EQ(wb.GetFont(f.FontIndex)->Size, static_cast<float>(10 + n % 3)) << c.what << " xf " << n;
      EXPECT_EQ(f.HorAlignment, n % 7 == 0 ? haCenter : haDefault) << c.what << " xf " << n;
    }
    // Equal records are one format: three fonts, centred or not.
    EXPECT_LE(wb.GetNumCellFormats(), 7) << c.what;
  }
}

TEST(OOXMLStyles, BadRecordFarDownIsReportedAtItsLine) {
  std::string part = ManyXfs("<?xml version=\"1.0\"?>\n", "", "\n");
  // Line 5 holds the first record, and a comment line stands before records 5, 1005 ...:
  // record 6000 (line 6011) loses its quotes.
  const std::string good = "<xf fontId=\"0\" applyFont=\"1\"/>\n";
  size_t at = 0;
  for (int line = 1; line < 6011; ++line) at = part.find('\n', at) + 1;
  const size_t end = part.find('\n', at);
  // Makes sure the right line was found before it is changed. Record 6000 has font 0 and is not a
  // multiple of 7, so it has the short form; a change to ManyXfs would be noticed here.
  ASSERT_EQ(part.substr(at, end - at + 1), good);
  part.replace(at, good.size(), "<xf fontId=0 applyFont=\"1\"/>\n");
  TsWorkbook wb;
  try {
    // The only cell uses record 0, so the damaged record is needed by nothing and must be reported
    // all the same.
    test::LoadXlsx(wb, PackageWithStylesPart(part, {0}));
    ADD_FAILURE() << "no error";
  } catch (const EReVuriradedoz& e) {
    // The number must count from the start of the whole part, not from the piece being read when
    // the error is met. The exception is caught by hand because its text has to be examined.
    EXPECT_NE(std::string(e.what()).find("xl/styles.xml at line 6011"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orla
