// Reading packages built in the test: part resolution, cell types, shared formulas, names and
// the errors of bad packages.
#include <gtest/gtest.h>

#include <tuple>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/model/addresses.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"

namespace orla {
namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace bound to the r: prefix, and as the stem of the relationship types
// that Rel builds, where "worksheet" becomes this string plus "/worksheet".
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The extra markup lands before the sheets element, so names and book views passed here are met
// before any sheet is known. A test that needs them after the sheets has to write its workbook
// part by hand. Nothing is escaped: callers pass finished XML.
std::string Workbook(const std::string& sheets, const std::string& extra = {}) {
  return "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\">" + extra + "<sheets>" +
         sheets + "</sheets></workbook>";
}
// Puts the rows inside sheetData and the second argument behind it, as siblings, which is where
// merged ranges, hyperlinks and extension lists go. An empty first argument gives a sheet without
// rows.
std::string Sheet(const std::string& data, const std::string& after = {}) {
  return "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheetData>" + data +
         "</sheetData>" + after + "</worksheet>";
}
std::string Rels(const std::string& items) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         items + "</Relationships>";
}
// Target is written as given: relative to the folder of the part that owns the relationships, or
// from the package root when it starts with a slash. With external set it is an outside address
// and no part name. Types outside the kRel namespace cannot be made here and are spelled out where
// needed.
std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + "/" + type + "\" Target=\"" + target +
         "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}
// Its r:id is rId1, so a package that has workbook relationships must give the worksheet that id.
// Plain writes none and relies on the fixed part name instead.
const std::string kOneSheet = "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>";

// A cell's s attribute is the zero-based position in the xf list given here, so s="1" picks the
// second xf. Number formats come before that list because the xf entries refer to them by id.
std::string Styles(const std::string& xfs, const std::string& numFmts = {}) {
  return "<styleSheet xmlns=\"" + kMain + "\">" + numFmts + "<cellXfs>" + xfs +
         "</cellXfs></styleSheet>";
}

// A one-sheet package without relationships (fixed part names).
std::string Plain(const std::string& sheet, const std::string& styles = {},
                  const std::string& workbookExtra = {}, const std::string& sst = {}) {
  std::initializer_list<std::pair<std::string, std::string>> none{};
  (void)none;
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", Workbook(kOneSheet, workbookExtra));
  z.AddEntry("xl/worksheets/sheet1.xml", sheet);
  // An empty string leaves the part out of the package altogether, which is a different input from
  // a part with no entries: a cell's s attribute then has no style table at all to refer to.
  if (!styles.empty()) z.AddEntry("xl/styles.xml", styles);
  if (!sst.empty()) z.AddEntry("xl/sharedStrings.xml", sst);
  TMemoryStream out;
  // The entries reach the stream only here, so the bytes may be taken only after this call.
  z.SaveToStream(out);
  return out.TakeData();
}

// Owns the workbook that the returned sheet and cell pointers belong to, so they must not outlive
// it. Rows, columns and sheets count from zero: Cell(1, 1) is B2 of the first sheet. The sheet
// index counts loaded worksheets, not the sheet entries of the file.
struct Loaded {
  TsWorkbook wb;
  TsWorksheet* Sheet(int i = 0) { return wb.GetWorksheetByIndex(i); }
  const TCell* Cell(uint32_t r, uint32_t c, int s = 0) { return Sheet(s)->FindCell(r, c); }
};

void Load(Loaded& l, const std::string& pkg) {
  // Must be set before the load, since it is an option of reading. The tests that compare formulas
  // depend on it, and those that load into a bare TsWorkbook set it themselves when they need
  // formulas.
  l.wb.Options.Include(boReadFormulas);
  test::LoadXlsx(l.wb, pkg);
}

TEST(OOXMLReader, SharedFormulasAreKeyedBySi) {
  // The group id is only a key: the same sheet has to read alike with the first possible id and
  // with 7, where no lower ids exist.
  for (const char* si : {"0", "7"}) {
    std::string s = si;
    Loaded l;
    // B1 is the master and holds the only formula text. B2 and B3 carry just the id, so their
    // formulas come from shifting the master's by their distance from it: one row down turns A1*2
    // into A2*2, two rows down into A3*2.
    Load(l, Plain(Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"" + s +
                        "\">A1*2</f><v>2</v></c></row>"
                        "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"" + s +
                        "\"/><v>4</v></c></row>"
                        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"" + s + "\"/><v>0</v></c></row>")));
    EXPECT_EQ(l.Sheet()->ReadFormula(l.Cell(1, 1)), "A2*2") << si;
    EXPECT_EQ(l.Sheet()->ReadFormula(l.Cell(2, 1)), "A3*2") << si;
    EXPECT_EQ(l.Cell(1, 1)->NumberValue, 4) << si;  // the cached value stays
    EXPECT_TRUE(l.wb.ErrorMsgList.empty()) << si;
  }
}

TEST(OOXMLReader, SharedFormulaWithoutMasterKeepsItsValue) {
  Loaded l;
  // No cell defines this group, so there is no text to shift. The id is also far too large to
  // serve as an index into a table. The cell keeps its cached 5, gets no formula, and the loss
  // costs one log line.
  Load(l, Plain(Sheet("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"2000000000\"/><v>5</v></c></row>")));
  EXPECT_EQ(l.Cell(0, 1)->NumberValue, 5);
  EXPECT_FALSE(HasFormula(l.Cell(0, 1)));
  ASSERT_EQ(l.wb.ErrorMsgList.size(), 1u);
}

TEST(OOXMLReader, NumbersDatesAndTexts) {
  // The cells below use these by position: A1 has s="1" and so format 14, a date; B1 has format
  // 46, a time interval; C1 has format 49, text; D1 names no style.
  const std::string styles = Styles("<xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
                                    "<xf numFmtId=\"46\" applyNumberFormat=\"1\"/><xf numFmtId=\"49\"/>");
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\" s=\"2\"><v>45000</v></c>"
      "<c r=\"C1\" s=\"3\"><v>12</v></c><c r=\"D1\"><v>61</v></c></row>";
  struct Case {
    const char* extra;
    // The serial expected in A1 after the load. The 1904 date system starts 1,462 days later, so
    // 45000 in such a file becomes 45000 + 1462 = 46462. The flag counts whether it is written as
    // 1 or as TRUE.
    double date;
  } cases[] = {{"", 45000}, {"<workbookPr date1904=\"1\"/>", 46462}, {"<workbookPr date1904=\"TRUE\"/>", 46462}};
  for (const Case& c : cases) {
    Loaded l;
    Load(l, Plain(Sheet(data), styles, c.extra));
    ASSERT_EQ(l.Cell(0, 0)->ContentType, ctDateTime) << c.extra;
    EXPECT_EQ(l.Cell(0, 0)->DateTimeValue, c.date) << c.extra;
    // B1 holds the same 45000 as A1 but is a duration, which has no starting day, so the 1904
    // shift must not touch it in any of the three cases.
    EXPECT_EQ(l.Cell(0, 1)->ContentType, ctDateTime);  // a time interval keeps its serial
    EXPECT_EQ(l.Cell(0, 1)->DateTimeValue, 45000);
    // The text format (49) changes how the number is shown, not what it is.
    ASSERT_EQ(l.Cell(0, 2)->ContentType, ctNumber);
    EXPECT_EQ(l.Cell(0, 2)->NumberValue, 12);
    EXPECT_EQ(l.Sheet()->ReadAsTextAt(0, 2), "12");
    EXPECT_EQ(l.Cell(0, 3)->NumberValue, 61);
  }
}

TEST(OOXMLReader, CellTypes) {
  Loaded l;
  // One cell for each type. The boolean has no reference and follows E1, so it becomes F1; the
  // second row has no number and follows row 1, so its cell becomes A2. H1 then leaves a gap at
  // G1. In C1 the rPh element is a phonetic hint, whose "x" must not join the text of the runs.
  Load(l, Plain(Sheet("<row r=\"1\">"
                      "<c r=\"A1\" t=\"e\"><v>#FIELD!</v></c>"
                      "<c r=\"B1\" t=\"d\"><v>2024-05-17T12:00:00</v></c>"
                      "<c r=\"C1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r><rPh><t>x</t></rPh></is></c>"
                      "<c r=\"D1\" t=\"n\"/>"
                      "<c r=\"E1\" t=\"str\"><v>_x0041_b</v></c>"
                      "<c t=\"b\"><v>1</v></c>"
                      "<c r=\"H1\" t=\"s\"><v>0</v></c>"
                      "</row><row><c><v>3</v></c></row>"),
                {}, {},
                "<sst xmlns=\"" + kMain + "\"><si><r><t>one</t></r><r><t xml:space=\"preserve\"> two</t></r></si></sst>"));
  EXPECT_EQ(l.Cell(0, 0)->TextValue(), "#FIELD!");
  // 17 May 2024 is serial 45429, and noon adds half a day.
  EXPECT_EQ(l.Cell(0, 1)->DateTimeValue, 45429.5);
  EXPECT_EQ(l.Cell(0, 2)->TextValue(), "abcd");
  EXPECT_EQ(l.Cell(0, 3)->ContentType, ctEmpty);
  // The escape _x0041_ stands for the character with hexadecimal code 41, a capital A, so
  // "_x0041_b" reads as "Ab".
  EXPECT_EQ(l.Cell(0, 4)->TextValue(), "Ab");
  ASSERT_NE(l.Cell(0, 5), nullptr);  // numbered by position
  EXPECT_TRUE(l.Cell(0, 5)->BoolValue);
  // The runs are joined with the leading space of the second one kept, as its xml:space attribute
  // asks.
  EXPECT_EQ(l.Cell(0, 7)->TextValue(), "one two");
  EXPECT_EQ(l.Cell(1, 0)->NumberValue, 3);
  // Only the unknown error value is worth a line: the empty cell, the missing references and the
  // escape are all ordinary input.
  ASSERT_EQ(l.wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(l.wb.ErrorMsgList[0], "Unknown error value \"#FIELD!\" in cell A1 of sheet \"S\" read as text.");
}

// Cells of one shared string share the workbook's entry; a string with runs is a cell's own,
// and the reader holds no reference once the load is over: a string no cell uses is gone.
TEST(OOXMLReader, SharedStringsBecomeSharedTexts) {
  Loaded l;
  // A1 and B1 show string 0, C1 and D1 string 1, which has runs, and E1 string 2, which is empty.
  // No cell uses string 3.
  Load(l, Plain(Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"E1\" t=\"s\"><v>2</v></c></row>"),
                {}, {},
                "<sst xmlns=\"" + kMain + "\"><si><t>same</t></si>"
                "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></si><si><t/></si>"
                "<si><t>no cell shows this</t></si></sst>"));
  const TsSharedStrings& texts = l.wb.SharedStrings();
  EXPECT_EQ(l.Cell(0, 0)->TextValue(), "same");
  EXPECT_EQ(l.Cell(0, 0)->TextId, l.Cell(0, 1)->TextId);
  EXPECT_EQ(texts.RefCount(l.Cell(0, 0)->TextId), 2u);
  EXPECT_EQ(l.Cell(0, 2)->TextValue(), "rich");
  EXPECT_FALSE(l.Cell(0, 2)->RichTextParams().empty());
  EXPECT_NE(l.Cell(0, 2)->TextId, l.Cell(0, 3)->TextId);
  EXPECT_EQ(l.Cell(0, 4)->ContentType, ctEmpty);
  // One entry for "same", which two cells share, and two for "rich", since C1 and D1 each have
  // their own. The empty string makes an empty cell and the unused one is released, so neither
  // adds to the count.
  EXPECT_EQ(texts.Count(), 3u);
  // Writing to one cell must give that cell another text and leave the shared entry as it is, or
  // B1 would change along with A1.
  l.Sheet()->WriteText(l.Sheet()->FindCell(0, 0), "changed");
  EXPECT_EQ(l.Cell(0, 1)->TextValue(), "same");
}

TEST(OOXMLReader, CommentsInEitherShape) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", Workbook(kOneSheet));
  z.AddEntry("xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml")));
  z.AddEntry("xl/worksheets/sheet1.xml", Sheet(""));
  // This target starts at the package root, while other tests reach their comments part by a
  // relative path; the reader has to resolve both.
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "comments", "/xl/comments/comment1.xml")));
  // The text of a comment may sit directly in a t element or be split over runs, which are joined
  // without a separator: "ru" and "ns" give "runs".
  z.AddEntry("xl/comments/comment1.xml",
             "<comments xmlns=\"" + kMain + "\"><commentList>"
             "<comment ref=\"A1\"><text><t>plain</t></text></comment>"
             "<comment ref=\"B2\"><text><r><t>ru</t></r><r><t>ns</t></r></text></comment>"
             "</commentList></comments>");
  TMemoryStream out;
  z.SaveToStream(out);
  Loaded l;
  Load(l, out.TakeData());
  EXPECT_EQ(l.Sheet()->ReadComment(l.Cell(0, 0)), "plain");
  EXPECT_EQ(l.Sheet()->ReadComment(l.Cell(1, 1)), "runs");
}

TEST(OOXMLReader, PartsFollowTheRelationships) {
  // "B" before "A", a chart sheet first, targets relative and absolute.
  TStreamZipper z;
  z.AddEntry("_rels/.rels", Rels(Rel("rId1", "officeDocument", "xl/workbook.xml")));
  // The order of these entries decides the order of the worksheets, not the sheetId, the
  // relationship id or the part's file name.
  z.AddEntry("xl/workbook.xml",
             Workbook("<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"B\" sheetId=\"1\" r:id=\"rId1\"/>"
                      "<sheet name=\"A\" sheetId=\"2\" r:id=\"rId2\"/>"));
  // The file numbers run against the sheet order: B is in sheet2.xml and holds 2, A is in
  // sheet1.xml and holds 1. A reader that paired sheets with parts by number would swap the two
  // values.
  z.AddEntry("xl/_rels/workbook.xml.rels",
             Rels(Rel("rId1", "worksheet", "worksheets/sheet2.xml") +
                  Rel("rId2", "worksheet", "/xl/worksheets/sheet1.xml") +
                  Rel("rId3", "chartsheet", "chartsheets/sheet1.xml")));
  z.AddEntry("xl/chartsheets/sheet1.xml", "<chartsheet/>");
  z.AddEntry("xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  z.AddEntry("xl/worksheets/sheet2.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"));
  TMemoryStream out;
  z.SaveToStream(out);
  Loaded l;
  Load(l, out.TakeData());
  ASSERT_EQ(l.wb.GetWorksheetCount(), 2);  // the chart sheet is left out
  EXPECT_EQ(l.Sheet(0)->GetName(), "B");
  EXPECT_EQ(l.Cell(0, 0, 0)->NumberValue, 2);
  EXPECT_EQ(l.Cell(0, 0, 1)->NumberValue, 1);
}

TEST(OOXMLReader, PrintNamesAndTheirErrors) {
  Loaded l;
  // The print area names no sheet number, so it is logged and not applied, although its text
  // begins with a sheet name. The print titles have one, and give columns and rows in a single
  // list, with the sheet name once quoted and once bare.
  Load(l, Plain(Sheet(""), {},
                "<definedNames><definedName name=\"_xlnm.Print_Area\">S!$A$1:$B$2</definedName>"
                "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">'S'!$A:$B,S!$1:$2</definedName>"
                "</definedNames>"));
  // Defined names come after the sheets in a real file; the reader accepts them anywhere.
  ASSERT_EQ(l.wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(l.wb.ErrorMsgList[0], "No localSheetID found for defined name \"_xlnm.Print_Area\"");
  const TsPageLayout& pl = l.Sheet()->PageLayout;
  // $1:$2 becomes the rows 0 to 1 and $A:$B ends at column 1: the layout counts from zero and
  // includes both ends.
  EXPECT_EQ(pl.RepeatedRows.FirstIndex, 0u);
  EXPECT_EQ(pl.RepeatedRows.LastIndex, 1u);
  EXPECT_EQ(pl.RepeatedCols.LastIndex, 1u);
}

TEST(OOXMLReader, HostileRangesAreBounded) {
  Loaded l;
  std::string merges = "<mergeCells>";
  // Each block is 10 columns by 100 rows and the next starts 200 rows further down (A1:J100,
  // A201:J300 and so on), so none of them overlap and together they cover 10,000 cells.
  for (int i = 0; i < 10; ++i)
    merges += "<mergeCell ref=\"A" + std::to_string(i * 200 + 1) + ":J" + std::to_string(i * 200 + 100) + "\"/>";
  // The whole-sheet range comes last so that it meets ranges already merged and has to replace
  // them.
  merges += "<mergeCell ref=\"A1:XFD1048576\"/></mergeCells>";
  // XFE is the column after XFD, the last one, and 1048577 is the row after the last. Both cells
  // are dropped but share one log line. The link covers the whole sheet too, and must not create a
  // cell for each address in its range.
  Load(l, Plain(Sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row><row r=\"1048577\"><c><v>1</v></c></row>",
                      merges + "<hyperlinks><hyperlink ref=\"A1:XFD1048576\" location=\"S!A1\"/></hyperlinks>")));
  // Ten ranges of 1,000 cells each; the whole-sheet range creates no cell of its own and
  // replaces the ranges it overlaps.
  EXPECT_EQ(l.Sheet()->GetCellCount(), 10000u);
  EXPECT_EQ(l.Sheet()->MergedCells.Count(), 1u);
  std::vector<std::string> expected = {
      "Cells outside the sheet limits were skipped in sheet \"S\".",
      "Hyperlink range A1:XFD1048576 exceeds 65536 cells: only existing cells and the first were linked."};
  EXPECT_EQ(l.wb.ErrorMsgList, expected);
}

// Declared sizes and ids that would ask for huge tables, and deep nesting, read with bounded
// work.
TEST(OOXMLReader, AbsurdCountsAndDepthsStayBounded) {
  // 20,000 unknown elements inside one another, placed behind the sheet data. A reader that called
  // itself once per level would need that many stack frames.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<x>";
  for (int i = 0; i < 20000; ++i) deep += "</x>";
  Loaded l;
  // A1 uses a number format whose id is 2,000,000,000, and the string table declares as many
  // entries but holds one. Tables must grow with what is really there, not with the declared
  // figures; the single format and the single string still have to be found.
  Load(l, Plain(Sheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>7</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>",
                      deep),
                Styles("<xf numFmtId=\"0\"/><xf numFmtId=\"2000000000\" applyNumberFormat=\"1\"/>",
                       "<numFmts><numFmt numFmtId=\"2000000000\" formatCode=\"0.0\"/></numFmts>"),
                {},
                "<sst xmlns=\"" + kMain + "\" count=\"2000000000\" uniqueCount=\"2000000000\"><si><t>s</t></si></sst>"));
  EXPECT_EQ(l.Sheet()->ReadAsTextAt(0, 0), "7.0");
  EXPECT_EQ(l.Cell(0, 1)->TextValue(), "s");
}

// Numbers written with spaces or line breaks around them read as numbers.
TEST(OOXMLReader, NumbersWithSpacesAround) {
  Loaded l;
  // D2 is the plain number beside the three checked ones, which have a space before, line break
  // and tab around, or a space after. White space within a number is another matter: BadPackages
  // expects "4 1" to be refused.
  Load(l, Plain(Sheet("<row r=\"2\"><c r=\"D2\"><v>7</v></c><c r=\"E2\"><v> 41</v></c>"
                      "<c r=\"F2\" t=\"n\"><v>\n  -2.5e1\t</v></c><c r=\"G2\"><v>41 </v></c></row>")));
  const double expected[] = {41, -25, 41};
  for (uint32_t c = 4; c <= 6; ++c) {
    // Columns 4 to 6 are E2, F2 and G2, hence the offset of 4 into the expected values; -2.5e1 is
    // -25.
    ASSERT_EQ(l.Cell(1, c)->ContentType, ctNumber) << c;
    EXPECT_EQ(l.Cell(1, c)->NumberValue, expected[c - 4]) << c;
  }
  EXPECT_TRUE(l.wb.ErrorMsgList.empty());
}

// Each cell starts from nothing: a formula without a cached value, of any type, is empty until
// recalculated, whatever the cell before it held.
TEST(OOXMLReader, NoValueCarriedIntoTheNextCell) {
  // Each kind of value the first cell can leave behind is followed by each type the next two cells
  // can declare, 24 loads in all.
  const char* before[] = {"<c r=\"A1\"><v>17</v></c>", "<c r=\"A1\" t=\"str\"><v>seventeen</v></c>",
                          "<c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c>", "<c r=\"A1\" t=\"b\"><v>1</v></c>"};
  const char* types[] = {"str", "n", "b", "e", "s", "inlineStr"};
  for (const char* b : before) {
    for (const char* t : types) {
      Loaded l;
      // B1 has a formula but no cached value, C1 has neither. The string table has an entry 0, so
      // a missing index that was taken for 0 would show up as the text "s" instead of an empty
      // cell.
      Load(l, Plain(Sheet(std::string("<row r=\"1\">") + b + "<c r=\"B1\" t=\"" + t +
                          "\"><f>A2 + B2</f></c><c r=\"C1\" t=\"" + t + "\"/></row>"),
                    {}, {}, "<sst xmlns=\"" + kMain + "\"><si><t>s</t></si></sst>"));
      const TCell* f = l.Cell(0, 1);
      ASSERT_NE(f, nullptr) << b << t;
      EXPECT_EQ(f->ContentType, ctEmpty) << b << " " << t;
      EXPECT_EQ(l.Sheet()->ReadFormula(f), "A2 + B2") << b << " " << t;
      ASSERT_NE(l.Cell(0, 2), nullptr);
      EXPECT_EQ(l.Cell(0, 2)->ContentType, ctEmpty) << b << " " << t;
    }
  }
}

// Formulas the engine does not parse (structured references, other workbooks in the quoted
// form) keep their text and cached value, also as shared formulas and arrays, and go back
// into the file as they were.
TEST(OOXMLReader, UnparsedFormulasKeepTextAndValueThroughASave) {
  // G2 shifts right to H2, down to G3 and both ways to H3. C$1 moves only by column and $D2 only
  // by row, so H3 has D$1 and $D3. The quoted "B2" and the column in T1[x] must stay, as must
  // LOG10, which looks like a cell address, while the B2 inside its brackets moves to C3. In I3
  // the whole column A:A has no row to shift.
  const std::string data =
      "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\"><v>3</v></c>"
      "<c r=\"D2\"><f t=\"shared\" ref=\"D2:D4\" si=\"0\">[@Qty]+A2</f><v>4</v></c>"
      "<c r=\"E2\"><f t=\"array\" ref=\"E2:E3\">Table1[Qty]*2</f><v>6</v></c>"
      "<c r=\"F2\"><f>['file:///C:/x/book.xlsx']Sheet1!A1</f><v>7</v></c>"
      "<c r=\"G2\"><f t=\"shared\" ref=\"G2:H3\" si=\"1\">Table1[[#This Row],[Field 2]]+"
      "SUM('A1'!$A$1:B2,\"B2\")+C$1+$D2+LOG10(B2)+T1[x]</f><v>8</v></c>"
      "<c r=\"H2\"><f t=\"shared\" si=\"1\"/><v>9</v></c>"
      "<c r=\"I2\"><f t=\"shared\" ref=\"I2:I3\" si=\"2\">[@Qty]+SUM(A:A)</f><v>10</v></c></row>"
      "<row r=\"3\"><c r=\"D3\"><f t=\"shared\" si=\"0\"/><v>5</v></c><c r=\"E3\"><v>12</v></c>"
      "<c r=\"F3\" t=\"str\"><f>['file:///tmp/o''k.xlsx']Sheet1!A1&amp;\"x\"</f><v>ax</v></c>"
      "<c r=\"G3\"><f t=\"shared\" si=\"1\"/><v>11</v></c><c r=\"H3\"><f t=\"shared\" si=\"1\"/><v>12</v></c>"
      "<c r=\"I3\"><f t=\"shared\" si=\"2\"/><v>13</v></c></row>"
      "<row r=\"4\"><c r=\"D4\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>";
  struct Case {
    const char* cell;
    const char* formula;  // "" none: only the value stays
    double value;
  } cases[] = {
      {"D2", "[@Qty]+A2", 4},
      {"D3", "[@Qty]+A3", 5},
      {"D4", "[@Qty]+A4", 6},
      {"E2", "Table1[Qty]*2", 6},
      // A workbook named by its target in quotes is one of the external links.
      {"F2", "[1]Sheet1!A1", 7},
      // Structured references parse; a sheet the workbook lacks is #REF! as everywhere.
      {"G2", "Table1[[#This Row],[Field 2]]+SUM(#REF!,\"B2\")+C$1+$D2+LOG10(B2)+T1[x]", 8},
      {"H2", "Table1[[#This Row],[Field 2]]+SUM(#REF!,\"B2\")+D$1+$D2+LOG10(C2)+T1[x]", 9},
      {"G3", "Table1[[#This Row],[Field 2]]+SUM(#REF!,\"B2\")+C$1+$D3+LOG10(B3)+T1[x]", 11},
      {"H3", "Table1[[#This Row],[Field 2]]+SUM(#REF!,\"B2\")+D$1+$D3+LOG10(C3)+T1[x]", 12},
      {"I2", "[@Qty]+SUM(A:A)", 10},
      {"I3", "[@Qty]+SUM(A:A)", 13},
  };
  Loaded l;
  Load(l, Plain(Sheet(data)));
  TsWorkbook back;
  // A bare workbook, so the option that Load sets has to be given here, before the read.
  back.Options.Include(boReadFormulas);
  const std::string saved = test::SaveXlsx(l.wb);
  test::LoadXlsx(back, saved);
  // The saved file has to give the same answers as the first load, so both workbooks go through
  // the same checks.
  for (TsWorkbook* wb : {&l.wb, &back}) {
    TsWorksheet* sheet = wb->GetWorksheetByIndex(0);
    for (const Case& c : cases) {
      uint32_t row, col;
      ASSERT_TRUE(ParseCellString(c.cell, row, col));
      const TCell* cell = sheet->FindCell(row, col);
      ASSERT_NE(cell, nullptr) << c.cell;
      EXPECT_EQ(sheet->ReadFormula(cell), c.formula) << c.cell;
      EXPECT_EQ(cell->NumberValue, c.value) << c.cell;
    }
    // F3 is checked apart from the table because its cached value is a text. It names the second
    // outside workbook, hence the number 2.
    const TCell* f3 = sheet->FindCell(2, 5);
    EXPECT_EQ(sheet->ReadFormula(f3), "[2]Sheet1!A1&\"x\"");
    EXPECT_EQ(f3->TextValue(), "ax");
    // The bracketed number in a formula is one more than the position here: [1] is document 0 and
    // [2] is document 1. The doubled apostrophe in the quoted name stands for a single one in the
    // target.
    ASSERT_EQ(wb->ExternalLinks().Count(), 2);
    EXPECT_EQ(wb->ExternalLinks().Document(0)->Target, "file:///C:/x/book.xlsx");
    EXPECT_EQ(wb->ExternalLinks().Document(1)->Target, "file:///tmp/o'k.xlsx");
    // The array keeps its range: its second cell belongs to it.
    const TsFormula* array = sheet->Formulas.FindArray(2, 4);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Row, 1u);
    EXPECT_EQ(array->ArrayRows, 2u);
    EXPECT_EQ(sheet->FindCell(2, 4)->NumberValue, 12);
  }
  EXPECT_NE(test::PartOf(saved, "xl/worksheets/sheet1.xml").find("<f t=\"array\" ref=\"E2:E3\">Table1[Qty]*2</f>"),
            std::string::npos);
}

// An empty cell that carries a link stays empty; a cell with text keeps it. So through a save.
TEST(OOXMLReader, LinkedEmptyCellsStayEmpty) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", Workbook(kOneSheet));
  z.AddEntry("xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml")));
  // A1 and B1 share one outside link. C1:D2 links to a place in the workbook and covers cells that
  // have no entry in the rows.
  z.AddEntry("xl/worksheets/sheet1.xml",
             Sheet("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\" t=\"inlineStr\"><is><t>shown</t></is></c></row>",
                   "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"B1\" r:id=\"rId1\"/>"
                   "<hyperlink ref=\"C1:D2\" location=\"S!A1\"/></hyperlinks>"));
  // Relationship ids belong to the part that owns them: this rId1 is the web address, while rId1
  // of the workbook is the sheet.
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "hyperlink", "https://example.org/", true)));
  TMemoryStream out;
  z.SaveToStream(out);
  Loaded l;
  Load(l, out.TakeData());
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(l.wb));
  for (TsWorkbook* wb : {&l.wb, &back}) {
    TsWorksheet* s = wb->GetWorksheetByIndex(0);
    // A1, then two opposite corners of C1:D2. A location inside the workbook is stored with a
    // number sign in front, so "S!A1" becomes "#S!A1".
    for (auto [row, col, target] : {std::tuple{0u, 0u, "https://example.org/"}, {0u, 2u, "#S!A1"}, {1u, 3u, "#S!A1"}}) {
      const TCell* cell = s->FindCell(row, col);
      ASSERT_NE(s->FindHyperlink(cell), nullptr) << row << col;
      EXPECT_EQ(s->FindHyperlink(cell)->Target, target);
      EXPECT_EQ(cell->ContentType, ctEmpty) << row << col;
    }
    EXPECT_EQ(s->ReadAsTextAt(0, 1), "shown");
  }
}

// A comment without text is kept (and saved); a style the file does not define gives the
// default style and one log line per style.
TEST(OOXMLReader, EmptyCommentsAndUndefinedStyles) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", Workbook(kOneSheet));
  z.AddEntry("xl/_rels/workbook.xml.rels",
             Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "styles", "styles.xml")));
  // The style table has two entries, 0 and 1, so 25, 26 and 30 are undefined. A1 and B1 both use
  // 25, and row 2 has a style of its own, 30, beside the 26 of its cell.
  z.AddEntry("xl/worksheets/sheet1.xml",
             Sheet("<row r=\"1\"><c r=\"A1\" s=\"25\"><v>45000</v></c><c r=\"B1\" s=\"25\"><v>2</v></c>"
                   "<c r=\"C1\" s=\"1\"><v>45000</v></c></row>"
                   "<row r=\"2\" s=\"30\" customFormat=\"1\"><c r=\"A2\" s=\"26\" t=\"inlineStr\"><is><t>x</t></is></c></row>"));
  z.AddEntry("xl/styles.xml", Styles("<xf numFmtId=\"2\" applyNumberFormat=\"1\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"));
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "comments", "../comments1.xml")));
  // Three shapes of comment: an empty t element, a text element with nothing in it, and runs. D5
  // has a comment but no entry in the rows.
  z.AddEntry("xl/comments1.xml",
             "<comments xmlns=\"" + kMain + "\"><authors><author>me</author></authors><commentList>"
             "<comment ref=\"A1\" authorId=\"0\"><text><t></t></text></comment>"
             "<comment ref=\"D5\" authorId=\"0\"><text/></comment>"
             "<comment ref=\"B1\" authorId=\"0\"><text><r><t>said</t></r></text></comment>"
             "</commentList></comments>");
  TMemoryStream out;
  z.SaveToStream(out);
  Loaded l;
  Load(l, out.TakeData());
  TsWorksheet* s = l.Sheet();
  // Under style 1 the same 45000 is a date, as C1 shows. An undefined style falls back to the
  // first entry, format 2 with two decimals, so here it stays a number and shows as "45000.00".
  ASSERT_EQ(l.Cell(0, 0)->ContentType, ctNumber);
  EXPECT_EQ(s->ReadAsTextAt(0, 0), "45000.00");
  EXPECT_EQ(s->ReadAsTextAt(0, 1), "2.00");
  EXPECT_EQ(l.Cell(0, 2)->ContentType, ctDateTime);
  EXPECT_EQ(s->ReadAsTextAt(1, 0), "x");
  // In the order of first use: 25 once although two cells have it, then the row's 30, which is met
  // before the 26 of the cell within that row.
  const std::vector<std::string> log = {"Cell style 25 is not defined; the default style is used.",
                                        "Cell style 30 is not defined; the default style is used.",
                                        "Cell style 26 is not defined; the default style is used."};
  EXPECT_EQ(l.wb.ErrorMsgList, log);
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(l.wb));
  for (TsWorkbook* wb : {&l.wb, &back}) {
    TsWorksheet* t = wb->GetWorksheetByIndex(0);
    // Cell A1 and cell D5, whose comments are empty, then B1. An empty text must not make the
    // comment or its author disappear, in the load or in the save.
    for (auto [row, col, text] : {std::tuple{0u, 0u, ""}, {4u, 3u, ""}, {0u, 1u, "said"}}) {
      const TsComment* c = t->FindComment(t->FindCell(row, col));
      ASSERT_NE(c, nullptr) << row << col;
      EXPECT_EQ(c->Text, text);
      EXPECT_EQ(c->Author, "me");
    }
  }
  // Without a styles part every style is the default.
  Loaded plain;
  Load(plain, Plain(Sheet("<row r=\"1\"><c r=\"A1\" s=\"3\"><v>1.5</v></c></row>")));
  EXPECT_EQ(plain.Cell(0, 0)->NumberValue, 1.5);
  // Even style 0 is not described by such a file, so the cell takes the workbook's own format 0
  // and the number is read as usual.
  EXPECT_EQ(plain.Cell(0, 0)->FormatIndex, 0);
  EXPECT_EQ(plain.wb.ErrorMsgList, std::vector<std::string>{"Cell style 3 is not defined; the default style is used."});
}

// Chart and macro sheets make no worksheets; the sheet numbers of the file (active tab,
// local names) still count them. Very hidden sheets stay very hidden, hidden ones hidden.
TEST(OOXMLReader, SheetKindsAndStates) {
  TStreamZipper z;
  // The positions in the file are Ch 0, W1 1, M 2, H 3, V 4, D 5 and W2 6. Four of the seven
  // become worksheets, so W2, the active tab 6, ends up as worksheet 3.
  z.AddEntry("xl/workbook.xml",
             Workbook("<sheet name=\"Ch\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"W1\" sheetId=\"2\" r:id=\"rId2\"/>"
                      "<sheet name=\"M\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"H\" sheetId=\"4\" r:id=\"rId4\" state=\"hidden\"/>"
                      "<sheet name=\"V\" sheetId=\"5\" r:id=\"rId5\" state=\"veryHidden\"/>"
                      "<sheet name=\"D\" sheetId=\"6\" r:id=\"rId6\"/><sheet name=\"W2\" sheetId=\"7\" r:id=\"rId7\"/>",
                      "<bookViews><workbookView activeTab=\"6\"/></bookViews>"));
  // The macro sheet's type lies outside kRel and is therefore written in full.
  z.AddEntry("xl/_rels/workbook.xml.rels",
             Rels(Rel("rId1", "chartsheet", "chartsheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet1.xml") +
                  "<Relationship Id=\"rId3\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" "
                  "Target=\"macrosheets/sheet1.xml\"/>" +
                  Rel("rId4", "worksheet", "worksheets/sheet2.xml") + Rel("rId5", "worksheet", "worksheets/sheet3.xml") +
                  Rel("rId6", "dialogsheet", "dialogsheets/sheet1.xml") + Rel("rId7", "worksheet", "worksheets/sheet4.xml")));
  z.AddEntry("xl/chartsheets/sheet1.xml", "<chartsheet/>");
  // The 9 must not turn up in any loaded sheet; the worksheets hold 1 to 4 in the order of their
  // names.
  z.AddEntry("xl/macrosheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>9</v></c></row>"));
  z.AddEntry("xl/dialogsheets/sheet1.xml", Sheet(""));
  for (int i = 1; i <= 4; ++i)
    z.AddEntry("xl/worksheets/sheet" + std::to_string(i) + ".xml",
               Sheet("<row r=\"1\"><c r=\"A1\"><v>" + std::to_string(i) + "</v></c>" +
                     (i == 4 ? "<c r=\"B1\"><f>W1!A1+V!A1</f><v>4</v></c>" : "") + "</row>"));
  TMemoryStream out;
  z.SaveToStream(out);
  Loaded l;
  Load(l, out.TakeData());
  const char* names[] = {"W1", "H", "V", "W2"};
  ASSERT_EQ(l.wb.GetWorksheetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.Sheet(i)->GetName(), names[i]);
    EXPECT_EQ(l.Cell(0, 0, i)->NumberValue, i + 1) << names[i];
  }
  EXPECT_EQ(l.wb.ActiveWorksheet(), l.Sheet(3));
  EXPECT_EQ(l.Sheet(3)->ReadFormula(l.Cell(0, 1, 3)), "'W1'!A1+V!A1");  // W1 looks like a cell: quoted
  // A chart sheet without a chart is named once its drawing has been looked at, after the sheets.
  const std::vector<std::string> log = {"Not loaded: macro sheets (\"M\", \"D\").",
                                        "Not loaded: chart sheets (\"Ch\")."};
  EXPECT_EQ(l.wb.ErrorMsgList, log);
  EXPECT_EQ(l.wb.DroppedKinds, (std::vector<std::string>{"macro sheets", "chart sheets"}));
  // One character for each sheet: V very hidden, H hidden, - visible. A "!" is added if a sheet is
  // very hidden without being hidden as well, so the expected "-HV-" also states that a very
  // hidden sheet carries both options.
  auto states = [](TsWorkbook& wb) {
    std::string s;
    for (int i = 0; i < wb.GetWorksheetCount(); ++i) {
      const TsSheetOptions& o = wb.GetWorksheetByIndex(i)->Options;
      s += o.Contains(soVeryHidden) ? 'V' : o.Contains(soHidden) ? 'H' : '-';
      if (o.Contains(soVeryHidden) && !o.Contains(soHidden)) s += '!';
    }
    return s;
  };
  EXPECT_EQ(states(l.wb), "-HV-");
  // Written back as they were read.
  const std::string saved = test::SaveXlsx(l.wb);
  const std::string book = test::PartOf(saved, "xl/workbook.xml");
  // The saved book numbers its sheets afresh. With Ch and M gone, H moves from sheetId 4 to 2 and
  // V from 5 to 3.
  EXPECT_NE(book.find("name=\"H\" sheetId=\"2\" r:id=\"rId2\" state=\"hidden\""), std::string::npos) << book;
  EXPECT_NE(book.find("name=\"V\" sheetId=\"3\" r:id=\"rId3\" state=\"veryHidden\""), std::string::npos) << book;
  Loaded back;
  Load(back, saved);
  EXPECT_EQ(states(back.wb), "-HV-");
  // The sheets that were left out are not in the saved file, so reading it has nothing to report.
  EXPECT_TRUE(back.wb.ErrorMsgList.empty());
}

// Sheet numbers of names count the skipped sheets too.
TEST(OOXMLReader, LocalNamesCountSkippedSheets) {
  // definedNames after the sheets, as files have them; the chart sheet's own name goes.
  const std::string names = "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Ch!$A$1</definedName>"
                            "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">W!$A$1:$C$3</definedName></definedNames>";
  TStreamZipper z3;
  // Written by hand because Workbook would put the names before the sheets.
  z3.AddEntry("xl/workbook.xml",
              "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><bookViews><workbookView activeTab=\"1\"/></bookViews>"
              "<sheets><sheet name=\"Ch\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"W\" sheetId=\"2\" r:id=\"rId2\"/></sheets>" +
                  names + "</workbook>");
  z3.AddEntry("xl/_rels/workbook.xml.rels",
              Rels(Rel("rId1", "chartsheet", "chartsheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet1.xml")));
  z3.AddEntry("xl/chartsheets/sheet1.xml", "<chartsheet/>");
  z3.AddEntry("xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  TMemoryStream out3;
  z3.SaveToStream(out3);
  Loaded l;
  Load(l, out3.TakeData());
  ASSERT_EQ(l.wb.GetWorksheetCount(), 1);
  EXPECT_EQ(l.wb.ActiveWorksheet(), l.Sheet(0));
  // A single range shows that the chart sheet's area was not added to W. Its last column is C,
  // index 2, whereas the dropped name would have ended at column A.
  ASSERT_EQ(l.Sheet()->PageLayout.NumPrintRanges(), 1);
  EXPECT_EQ(l.Sheet()->PageLayout.GetPrintRange(0).Col2, 2u);
  EXPECT_EQ(l.wb.ErrorMsgList, std::vector<std::string>{"Not loaded: chart sheets (\"Ch\")."});
}

// Content the reader skips is logged once per kind per read, whether a sheet child, an
// extension or a part named by a relationship says so.
TEST(OOXMLReader, SkippedContentIsLoggedByKind) {
  // The uri values are mere placeholders, so the kind has to follow from the element inside each
  // extension.
  const std::string ext = "<extLst><ext uri=\"{1}\"><x14:sparklineGroups xmlns:x14=\"urn:x14\"/></ext>"
                          "<ext uri=\"{2}\"><x14:slicerList xmlns:x14=\"urn:x14\"/></ext></extLst>";
  struct Case {
    // The first string goes behind the sheet data, the other two into the relationships of the
    // sheet and of the workbook.
    std::string sheetAfter, sheetRels, bookRels;
    // The kinds expected, in the order they are met. The first case has its controls element twice
    // but lists the kind once, and the last case expects nothing at all.
    std::vector<std::string> kinds;
  } cases[] = {
      {"<controls/><scenarios/><controls/>", "", "", {"form controls", "scenarios"}},
      {ext, "", "", {"sparklines", "slicers"}},
      {"", Rel("rId1", "pivotTable", "../pivotTables/p1.xml") + Rel("rId2", "drawing", "../drawings/d1.xml"), "",
       {"pivot tables", "drawings"}},  // pictures are read; the drawing's shape is not
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    TStreamZipper z;
    z.AddEntry("xl/workbook.xml", Workbook(kOneSheet));
    z.AddEntry("xl/_rels/workbook.xml.rels", Rels(Rel("rId1", "worksheet", "worksheets/sheet1.xml") + c.bookRels));
    z.AddEntry("xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", c.sheetAfter));
    if (!c.sheetRels.empty()) z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels", Rels(c.sheetRels));
    // The drawing is in each package, but only the third case has a relationship that leads to it,
    // so the others must not report it. The image it names has no part; as no picture uses it,
    // that costs no log line either.
    z.AddEntry("xl/drawings/_rels/d1.xml.rels", Rels(Rel("rId1", "image", "../media/i.png")));
    // The anchor holds a shape, xdr:sp, and no picture, which is why the drawing counts as skipped
    // content.
    z.AddEntry("xl/drawings/d1.xml",
               "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">"
               "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
               "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"9525\" cy=\"9525\"/><xdr:sp/><xdr:clientData/>"
               "</xdr:oneCellAnchor></xdr:wsDr>");
    TMemoryStream out;
    z.SaveToStream(out);
    Loaded l;
    Load(l, out.TakeData());
    EXPECT_EQ(l.wb.DroppedKinds, c.kinds) << c.sheetAfter << c.sheetRels << c.bookRels;
    // One line for each kind and no others, so the pivot table part, which is named but not in the
    // package, brings no second complaint.
    EXPECT_EQ(l.wb.ErrorMsgList.size(), c.kinds.size());
    EXPECT_EQ(l.Cell(0, 0)->NumberValue, 1);
  }
}

// A package whose sheet part is there twice, with different cells.
std::string TwoOfOneName() {
  // The second member is packed under a name of the same length that differs in its last letter,
  // and renamed afterwards in the finished bytes.
  std::string pkg = test::MakePackage({{"xl/workbook.xml", Workbook(kOneSheet)},
                                       {"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
                                       {"xl/worksheets/sheet1.xmX", Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}});
  // A ZIP archive holds each name twice, at the member and in the central directory, so each hit
  // is changed. Offset 9 is the X of "sheet1.xmX". The length stays the same, so the sizes and
  // offsets in the archive still fit, and checksums cover the contents, not the names.
  for (size_t at = pkg.find("sheet1.xmX"); at != std::string::npos; at = pkg.find("sheet1.xmX", at)) pkg[at + 9] = 'l';
  return pkg;
}

TEST(OOXMLReader, BadPackages) {
  struct Case {
    std::string package, message;
  } cases[] = {
      {test::MakePackage({{"xl/other.xml", "<a/>"}}), "Defective internal structure of xlsx file."},
      {Plain(Sheet("<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>")), "Unknown data type \"x\" in cell A1 of sheet \"S\"."},
      {Plain("<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY a \"b\">]><worksheet/>"),
       "Error in xl/worksheets/sheet1.xml at line 2: DOCTYPE is not allowed"},
      {Plain(Sheet("<row r=\"1\"><c r=\"A1\"><v>1x</v></c></row>")), "Invalid number \"1x\" in cell A1 of sheet \"S\"."},
      {Plain(Sheet("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\"><v>4 1</v></c></row>")),
       "Invalid number \"4 1\" in cell B1 of sheet \"S\"."},
      {Plain(Sheet("<row r=\"2\"><c r=\"C2\" t=\"s\"><v>9</v></c></row>")),
       "Invalid shared string index \"9\" in cell C2 of sheet \"S\"."},
      {Plain(Sheet("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>soon</v></c></row>")),
       "Invalid date \"soon\" in cell A1 of sheet \"S\"."},
      {test::MakePackage({{"xl/workbook.xml", "<!DOCTYPE w><workbook/>"}}),
       "Error in xl/workbook.xml at line 1: DOCTYPE is not allowed"},
      {TwoOfOneName(), "Damaged ZIP archive: it holds two members named \"xl/worksheets/sheet1.xml\""},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TMemoryStream in(c.package);
    TsSpreadOOXMLReader reader(&wb);
    reader.AfterConstruction();
    try {
      reader.ReadFromStream(in, {}, {});
      // Reached only if the read came to its end without an exception, which is a failure for each
      // of these packages.
      ADD_FAILURE() << c.message;
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Plain comma-separated text is no package; the format check has to answer false for it rather
  // than throw.
  TMemoryStream text(std::string("a,b\n1,2\n"));
  EXPECT_FALSE(TsSpreadOOXMLReader::CheckFileFormat(text));
}

}  // namespace
}  // namespace orla
