/*
 * Feeds small HTML pages, mostly built in memory, to the reader registered for sfidHTML and checks
 * the workbook it fills: sheets, cell positions, merged ranges, formats, fonts, hyperlinks and log
 * lines. A page goes into a memory stream, the reader parses it into the workbook it was created
 * with, and the test then looks cells up by zero-based row and column. Reader settings live in the
 * shared HTMLParams() object, so a test changes them before the read they are meant for, and the
 * fixture puts them back afterwards. The limit tests pin both the bound and the exact log text.
 * One further test compares stored fixture files with the output of the dump tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "orla/io/html.h"
#include "orla/io/registry.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla_dump_run.h"

namespace orla {
namespace {

// Holds one workbook for the main page of a test. HTMLParams() hands out a shared object by
// reference, so a changed TableIndex or DetectContentType would leak into later tests if TearDown
// did not write the saved copy back, which also happens when an ASSERT ends a test early.
class HTMLReader : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = HTMLParams(); }
  void TearDown() override { HTMLParams() = saved_; }

  // Reads the page into wb and returns its first sheet.
  TsWorksheet* Read(const std::string& page) {
    // The reader is tied to wb when it is created. Tests call this at most once and make a
    // separate workbook for further pages, so sheet counts and log lines come from a single read.
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&wb);
    TMemoryStream stream(page);
    reader->ReadFromStream(stream, "", {});
    return wb.GetFirstWorksheet();
  }
  // The sheet of a one-table page whose only row holds these cells.
  TsWorksheet* ReadRow(const std::string& cells) {
    return Read("<html><body><table><tr>" + cells + "</tr></table></body></html>");
  }
  std::string Text(TsWorksheet* sh, uint32_t r, uint32_t c) {
    TCell* cell = sh->FindCell(r, c);
    return cell ? std::string(cell->TextValue()) : "<none>";
  }
  const TsFont& Font(int32_t index) { return *wb.GetFont(index); }
  // Unlike Text, this has no branch for an absent cell, so call it only for positions the page
  // really fills.
  const TsFont& CellFont(TsWorksheet* sh, uint32_t r, uint32_t c) {
    return *sh->ReadCellFont(sh->FindCell(r, c));
  }

  TsWorkbook wb;
  TsHTMLParams saved_;
};

TEST_F(HTMLReader, EveryTableOrTheOneAskedFor) {
  const std::string page =
      "<table><tr><td>one</td></tr></table><p>between</p><table><tr><td>two</td></tr></table>";
  // Runs with the parameters as SetUp found them, under which each table of the page becomes a
  // sheet of its own.
  Read(page);
  ASSERT_EQ(wb.GetWorksheetCount(), 2);
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetName(), "Table #1");
  EXPECT_EQ(wb.GetWorksheetByIndex(1)->GetName(), "Table #2");
  EXPECT_EQ(Text(wb.GetWorksheetByIndex(1), 0, 0), "two");

  TsWorkbook only;
  // TableIndex counts from zero, so 1 selects the second table. The sheet is still called "Table
  // #2": the name follows the table's place in the page, not the sheet's place in the workbook,
  // which here is 0.
  HTMLParams().TableIndex = 1;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&only);
  TMemoryStream stream(page);
  reader->ReadFromStream(stream, "", {});
  ASSERT_EQ(only.GetWorksheetCount(), 1);
  EXPECT_EQ(only.GetFirstWorksheet()->GetName(), "Table #2");
  EXPECT_EQ(only.GetFirstWorksheet()->FindCell(0, 0)->TextValue(), "two");
}

TEST_F(HTMLReader, NoTableGivesDummySheetAndLogLine) {
  // Two ways to find nothing: -1 goes with a page that has no table, while 5 goes with a page
  // whose single table has index 0. Both must still leave one sheet, so that callers of
  // GetFirstWorksheet have something to work on.
  for (int32_t index : {-1, 5}) {
    TsWorkbook w;
    HTMLParams().TableIndex = index;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
    TMemoryStream stream(index < 0 ? "<html><body><p>no table</p></body></html>"
                                   : "<table><tr><td>x</td></tr></table>");
    reader->ReadFromStream(stream, "", {});
    ASSERT_EQ(w.GetWorksheetCount(), 1) << index;
    EXPECT_EQ(w.GetFirstWorksheet()->GetName(), "Dummy");
    ASSERT_EQ(w.ErrorMsgList.size(), 1u);
    EXPECT_EQ(w.ErrorMsgList[0], "Requested table not found, or no tables in html file");
  }
}

TEST_F(HTMLReader, SpansShiftLaterCells) {
  struct Case {
    const char* rows;
    // Only positions are listed. The expected text follows from the order, since the check loop
    // counts up from 'a' as it walks the pairs.
    std::vector<std::pair<uint32_t, uint32_t>> filled;  // (row, col) of a, b, c, ... in order
    size_t merges;
  };
  // In the fourth case b covers rows 0 to 2 and columns 1 to 2. So c moves to column 3, and in
  // rows 1 and 2 the first cell takes column 0 while the second jumps over the span to column 3.
  // Row 3 is below the span, so h simply sits in column 0.
  const Case cases[] = {
      {"<tr><td colspan=2>a</td><td>b</td></tr>", {{0, 0}, {0, 2}}, 1},
      // An empty spanning cell is not stored and spans nothing.
      {"<tr><td colspan=2></td><td>a</td></tr>", {{0, 1}}, 0},
      {"<tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr>",
       {{0, 0}, {0, 1}, {1, 1}, {1, 2}}, 1},
      {"<tr><td>a</td><td rowspan=\"3\" colspan=\"2\">b</td><td>c</td></tr>"
       "<tr><td>d</td><td>e</td></tr><tr><td>f</td><td>g</td></tr><tr><td>h</td></tr>",
       {{0, 0}, {0, 1}, {0, 3}, {1, 0}, {1, 3}, {2, 0}, {2, 3}, {3, 0}}, 1},
      // Spans that do not parse count as 1; a cell before the first row goes to row 0.
      {"<td colspan=abc>a</td><td rowspan=1.5>b</td><tr><td colspan=-3>c</td></tr>",
       {{0, 0}, {0, 1}, {1, 0}}, 0},
  };
  for (const Case& c : cases) {
    TsWorkbook w;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
    TMemoryStream stream(std::string("<table>") + c.rows + "</table>");
    reader->ReadFromStream(stream, "", {});
    TsWorksheet* sh = w.GetFirstWorksheet();
    // Comparing the total as well catches extra cells that the position checks would miss, such as
    // covered positions stored as blanks.
    EXPECT_EQ(sh->GetCellCount(), c.filled.size()) << c.rows;
    char letter = 'a';
    for (auto [r, col] : c.filled) {
      TCell* cell = sh->FindCell(r, col);
      EXPECT_TRUE(cell && cell->TextValue() == std::string(1, letter))
          << c.rows << ": " << letter << " expected at " << r << "," << col;
      ++letter;
    }
    EXPECT_EQ(sh->MergedCells.Count(), c.merges) << c.rows;
  }
  // The loop only counts merged ranges; this checks the corners of one. With colspan=2 in the
  // first cell, the range runs from row 0, column 0 to row 0, column 1.
  ReadRow("<td colspan=2>a</td><td>b</td>");
  const TsCellRange* m = wb.GetFirstWorksheet()->MergedCells.GetFirst();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(*m, (TsCellRange{0, 0, 0, 1}));
}

TEST_F(HTMLReader, HugeSpansAreClamped) {
  // The colspan does not even fit in 32 bits, so it has to be limited rather than wrapped round or
  // treated as unparsable, which would make it 1.
  TsWorksheet* sh = ReadRow("<td rowspan=2000000000 colspan=99999999999>a</td><td>b</td>");
  const TsCellRange* m = sh->MergedCells.GetFirst();
  ASSERT_NE(m, nullptr);
  // The cell starts at row 0 and column 0, so the last covered row is the span limit less one, and
  // the last covered column is the last one a sheet may have.
  EXPECT_EQ(m->Row2, uint32_t(TsHTMLReader::kMaxRowSpan - 1));
  EXPECT_EQ(m->Col2, kReadMaxCols - 1);
  EXPECT_EQ(sh->GetCellCount(), 1u);  // covered positions are not made into cells
  // "b" lies beyond the last column: skipped, with one line for the sheet.
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(wb.ErrorMsgList[0], "Cells outside the sheet limits were skipped in sheet \"Table #1\".");
}

// Spans of many rows push later cells beyond the column limit: the cells up to it stay, the
// rest is skipped with one log line, and the CSV of the sheet stays small.
TEST_F(HTMLReader, SpansStopAtTheSheetLimits) {
  std::string page = "<table>";
  // Each x spans 1000 rows, so it still covers the rows after it and pushes their cells further
  // right. Without a limit the fifth x would start at column 4 * 65534 = 262136.
  for (int r = 0; r < 5; ++r) page += "<tr><td colspan=65534 rowspan=1000>x</td>";
  page += "</table>";
  TsWorksheet* sh = Read(page);
  EXPECT_LE(sh->GetLastOccupiedColIndex(), kReadMaxCols - 1);
  EXPECT_EQ(Text(sh, 0, 0), "x");
  EXPECT_EQ(wb.ErrorMsgList.size(), 1u);
  auto writer = GetSpreadWriterClass(sfidCSV).Create(&wb);
  TMemoryStream out;
  writer->WriteToStream(out, {});
  // Allows each of the five rows one byte per column and two more. Rows that are merely covered by
  // the 1000-row spans must therefore not be written out. The int64_t operand keeps the product in
  // 64 bits.
  EXPECT_LT(out.GetSize(), 5 * (int64_t{kReadMaxCols} + 2));
}

// Hostile pages stay bounded: a cell's text and runs are cut at the cell limit, a tag's
// attributes likewise, each with one log line; tables nested inside unread ones are only
// counted, and the tables around them go on.
TEST_F(HTMLReader, HostileNestingAndLengthsAreBounded) {
  // Each step adds one character and opens one more bold tag, so text length and formatting runs
  // both have the chance to pass the limit of 32767.
  std::string bolds;
  for (int i = 0; i < 40000; ++i) bolds += "<b>y";
  std::string attrs = "<td";
  // The names are numbered so that the attributes are all different and cannot be counted as
  // repeats of one.
  for (int i = 0; i < 40000; ++i) attrs += " a" + std::to_string(i) + "=1";
  attrs += ">z</td>";
  std::string nested;
  for (int i = 0; i < 3000; ++i) nested += "<table><tr><td>n";
  struct Case {
    std::string page;
    std::string log;
  } cases[] = {
      {"<table><tr><td>" + bolds + "</td></tr></table>",
       "Cell texts and formatting runs were cut at 32767 characters."},
      {"<table><tr>" + attrs + "</tr></table>", "Only the first 32767 attributes of a tag were read."},
      {nested, "Tables nested deeper than 64 levels are not read."},
  };
  for (const Case& c : cases) {
    TsWorkbook book;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&book);
    TMemoryStream stream(c.page);
    reader->ReadFromStream(stream, "", {});
    // Exactly one line is expected, although the limit is passed thousands of times in each page.
    ASSERT_EQ(book.ErrorMsgList.size(), 1u) << c.log;
    EXPECT_EQ(book.ErrorMsgList[0], c.log);
    TsWorksheet* sh = book.GetFirstWorksheet();
    const TCell* cell = sh->FindCell(0, 0);
    ASSERT_NE(cell, nullptr);
    // The texts are plain ASCII, so the size in bytes equals the number of characters.
    EXPECT_LE(cell->TextValue().size(), kMaxCellTextChars);
  }
}

// A cell left open at the end of the page is kept, in every table still open there.
TEST_F(HTMLReader, CellsOpenAtTheEndAreKept) {
  TsWorksheet* sh = Read("<table><tr><td>a</td><td>b");
  EXPECT_EQ(Text(sh, 0, 0), "a");
  EXPECT_EQ(Text(sh, 0, 1), "b");
  TsWorkbook book;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&book);
  TMemoryStream stream("<table><tr><td>outer<table><tr><td>inner");
  reader->ReadFromStream(stream, "", {});
  // Sheets follow the order in which tables open: the outer one comes first although the inner one
  // starts while it is still unfinished.
  ASSERT_EQ(book.GetWorksheetCount(), 2);
  EXPECT_EQ(Text(book.GetWorksheetByIndex(0), 0, 0), "outer");
  EXPECT_EQ(Text(book.GetWorksheetByIndex(1), 0, 0), "inner");
}

TEST_F(HTMLReader, CellKindsFormats) {
  // The header, percentage and boolean cells each take a different path; the plain x shows the
  // defaults of an ordinary td, which are word wrap, vertical centring and no bold.
  TsWorksheet* sh = ReadRow("<th>head</th><td>12.5%</td><td>true</td><td>x</td>");
  const TsCellFormat* th = wb.GetPointerToCellFormat(sh->FindCell(0, 0)->FormatIndex);
  EXPECT_TRUE(CellFont(sh, 0, 0).Style.Contains(fssBold));
  EXPECT_EQ(th->HorAlignment, haCenter);
  EXPECT_TRUE(th->UsedFormattingFields.Contains(uffHorAlign));

  const TsCellFormat* td = wb.GetPointerToCellFormat(sh->FindCell(0, 3)->FormatIndex);
  EXPECT_TRUE(td->UsedFormattingFields.Contains(uffWordWrap));
  EXPECT_EQ(td->VertAlignment, vaCenter);
  EXPECT_FALSE(CellFont(sh, 0, 3).Style.Contains(fssBold));

  TCell* pct = sh->FindCell(0, 1);
  ASSERT_EQ(pct->ContentType, ctNumber);
  // The percent sign divides the value by 100, so 12.5% is stored as 0.125, and the percentage
  // number format keeps the way it is shown.
  EXPECT_DOUBLE_EQ(pct->NumberValue, 0.125);
  EXPECT_EQ(wb.GetPointerToCellFormat(pct->FormatIndex)->NumberFormat, nfPercentage);
  EXPECT_EQ(sh->FindCell(0, 2)->ContentType, ctBoolean);
  EXPECT_TRUE(sh->FindCell(0, 2)->BoolValue);

  // With detection off, even a text that is purely digits stays text. The change applies to the
  // second reader only, as the first page has already been read.
  HTMLParams().DetectContentType = false;
  TsWorkbook w;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
  TMemoryStream stream("<table><tr><td>12</td></tr></table>");
  reader->ReadFromStream(stream, "", {});
  EXPECT_EQ(w.GetFirstWorksheet()->FindCell(0, 0)->ContentType, ctText);
}

TEST_F(HTMLReader, CellAttributesAndStyles) {
  // Four cells, four sources of formatting: plain attributes, the border shorthand, borders for
  // single sides, and values that are empty or give no size of their own.
  TsWorksheet* sh = ReadRow(
      "<td bgcolor=\"#FF0000\" align=right valign=top>a</td>"
      "<td style=\"border:1px solid #0000FF; white-space:nowrap\">b</td>"
      "<td style=\"border-left:double red;border-bottom: medium dashed\" align=LEFT>c</td>"
      "<td style=\"border:; font-family:; font-size:inherit\">d</td>");
  const TsCellFormat* a = wb.GetPointerToCellFormat(sh->FindCell(0, 0)->FormatIndex);
  EXPECT_EQ(a->Background.Style, fsSolidFill);
  EXPECT_EQ(a->Background.FgColor, scRed);
  EXPECT_EQ(a->HorAlignment, haRight);
  EXPECT_EQ(a->VertAlignment, vaTop);

  const TsCellFormat* b = wb.GetPointerToCellFormat(sh->FindCell(0, 1)->FormatIndex);
  // The shorthand sets all four sides at once; 1px solid becomes a thin line, and the colour goes
  // with each side.
  EXPECT_EQ(b->Border, (TsCellBorders{cbNorth, cbWest, cbEast, cbSouth}));
  EXPECT_EQ(b->BorderStyles[cbSouth].LineStyle, lsThin);
  EXPECT_EQ(b->BorderStyles[cbEast].Color, scBlue);
  // Word wrap is on for a td by default, so this shows that white-space:nowrap takes the flag away
  // again.
  EXPECT_FALSE(b->UsedFormattingFields.Contains(uffWordWrap));

  const TsCellFormat* c = wb.GetPointerToCellFormat(sh->FindCell(0, 2)->FormatIndex);
  // Only the two sides named in the style get a border. The parts of a value may be incomplete:
  // the bottom border gives a width and a line style but no colour.
  EXPECT_EQ(c->Border, (TsCellBorders{cbWest, cbSouth}));
  EXPECT_EQ(c->BorderStyles[cbWest].LineStyle, lsDouble);
  EXPECT_EQ(c->BorderStyles[cbWest].Color, scRed);
  EXPECT_EQ(c->BorderStyles[cbSouth].LineStyle, lsMediumDash);
  EXPECT_FALSE(c->UsedFormattingFields.Contains(uffHorAlign));  // values compare exactly

  // Empty and keyword values are passed over instead of ending the read.
  EXPECT_EQ(Text(sh, 0, 3), "d");
  // 10 point Arial is the font a cell has when nothing sets another, so d keeps it in spite of the
  // two font properties.
  EXPECT_EQ(CellFont(sh, 0, 3).Size, 10.0f);
  EXPECT_EQ(CellFont(sh, 0, 3).FontName, "Arial");
}

TEST_F(HTMLReader, InlineMarkupGivesRichText) {
  TsWorksheet* sh = ReadRow(
      "<td><b>bold</b> rest</td><td><p>a</p><p>b</p></td><td><a href=\"x\">link</a></td>"
      "<td>a<br>b</td><td><b>abc</b></td><td><a href=\"lost\"></td><td>next</td>");
  TCell* c = sh->FindCell(0, 0);
  EXPECT_EQ(c->TextValue(), "bold rest");
  // Run positions count from 1. In "bold rest" the bold run starts at 1, and the normal font
  // returns at 5, just after the four letters of "bold".
  ASSERT_EQ(c->RichTextParams().size(), 2u);
  EXPECT_EQ(c->RichTextParams()[0].FirstIndex, 1);
  EXPECT_TRUE(Font(c->RichTextParams()[0].FontIndex).Style.Contains(fssBold));
  EXPECT_EQ(c->RichTextParams()[1].FirstIndex, 5);
  EXPECT_FALSE(Font(c->RichTextParams()[1].FontIndex).Style.Contains(fssBold));

  // Between two paragraphs there are two line breaks, after the last one a single break, and
  // before the first one none.
  EXPECT_EQ(Text(sh, 0, 1), "a\n\nb\n");

  TCell* link = sh->FindCell(0, 2);
  // The reader adds a space after the text of a link, so the stored text is one character longer
  // than the text in the page.
  EXPECT_EQ(link->TextValue(), "link ");
  // Links are kept by the sheet under row and column, not in the cell, so they are looked up
  // separately from the text.
  ASSERT_NE(sh->Hyperlinks.FindHyperlink(0, 2), nullptr);
  EXPECT_EQ(sh->Hyperlinks.FindHyperlink(0, 2)->Target, "x");
  ASSERT_FALSE(link->RichTextParams().empty());
  const TsFont& lf = Font(link->RichTextParams()[0].FontIndex);
  EXPECT_EQ(lf.FontName, "Arial");
  EXPECT_EQ(lf.Color, scBlue);
  // Comparing the whole set shows that the link font is underlined and nothing else.
  EXPECT_EQ(lf.Style, TsFontStyles{fssUnderline});

  EXPECT_EQ(Text(sh, 0, 3), "a\nb");
  // A bold run over the whole text and a normal one past its end: the cell keeps both.
  EXPECT_EQ(sh->FindCell(0, 4)->RichTextParams().size(), 2u);
  // The link of an empty cell does not move on to the next stored cell.
  EXPECT_EQ(Text(sh, 0, 6), "next");
  EXPECT_EQ(sh->Hyperlinks.Count(), 1u);
}

TEST_F(HTMLReader, InvalidUTF8AndUTF16) {
  TsWorksheet* sh = ReadRow("<td>a\xFF<a href=\"x\xFEy\">b</a></td>");
  // Each invalid byte becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split because a
  // hex escape takes in as many hex digits as follow, and would swallow the b.
  EXPECT_EQ(Text(sh, 0, 0), "a\xEF\xBF\xBD" "b ");
  EXPECT_EQ(sh->Hyperlinks.FindHyperlink(0, 0)->Target, "x\xEF\xBF\xBDy");

  // A UTF-16 page with its byte order mark; its meta label does not convert the pieces again.
  std::string utf8 = "<meta charset=\"utf-16\"><table><tr><td>\xC3\xA9t\xC3\xA9</td></tr></table>";
  // FF FE is the little-endian byte order mark, so the loop below writes the low byte of each unit
  // first and then the zero high byte. The zero is added as a char, since a "\0" literal would
  // append nothing.
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(utf8[i]);
    if (ch == 0xC3) {  // the two-byte sequences here are all U+00E9
      utf16 += "\xE9";
      utf16 += '\0';
      // Skips the second byte of the UTF-8 pair: C3 A9 has already been written as the single unit
      // E9 00.
      ++i;
    } else {
      utf16 += static_cast<char>(ch);
      utf16 += '\0';
    }
  }
  TsWorkbook w;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
  TMemoryStream stream(utf16);
  reader->ReadFromStream(stream, "", {});
  EXPECT_EQ(w.GetFirstWorksheet()->FindCell(0, 0)->TextValue(), "\xC3\xA9t\xC3\xA9");
}

TEST_F(HTMLReader, OmittedEndTagsCloseCells) {
  // Each cell is ended by something different: a by the next td, b by the next tr, and c by the
  // end of the table.
  TsWorksheet* sh = Read("<table><tr><td>a<td>b<tr><td>c</table>");
  EXPECT_EQ(Text(sh, 0, 0), "a");
  EXPECT_EQ(Text(sh, 0, 1), "b");
  EXPECT_EQ(Text(sh, 1, 0), "c");
}

TEST_F(HTMLReader, UnclosedInlineTagStaysInItsCell) {
  TsWorksheet* sh = ReadRow("<td><b>x</td><td>y</td>");
  EXPECT_FALSE(CellFont(sh, 0, 1).Style.Contains(fssBold));
}

TEST_F(HTMLReader, CharsetOfMetaTags) {
  struct Case {
    const char* meta;
    const char* bytes;
    const char* text;
  };
  // The same letter takes one byte in ISO-8859-1 (E9) and two in UTF-8 (C3 A9), so a charset that
  // is ignored or applied twice changes the result. A label that is not known leaves the bytes to
  // be read as UTF-8.
  const Case cases[] = {
      {"<meta charset=\"ISO-8859-1\">", "caf\xE9", "caf\xC3\xA9"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
       "\xC4\xE0", "\xD0\x94\xD0\xB0"},
      {"<meta charset=\"utf-8\">", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"<meta charset=\"no-such-label\">", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    TsWorkbook w;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
    TMemoryStream stream(std::string("<html><head>") + c.meta +
                         "</head><body><table><tr><td>" + c.bytes + "</td></tr></table>");
    reader->ReadFromStream(stream, "", {});
    EXPECT_EQ(w.GetFirstWorksheet()->FindCell(0, 0)->TextValue(), c.text) << c.meta;
  }
}

TEST_F(HTMLReader, FontSizes) {
  struct Case {
    const char* size;
    float points;
  };
  // Relative sizes start from the default of 10 points: 150% gives 15 and 2em gives 20. Absolute
  // units are converted to points, so 1in is 72. Values without a usable size, such as "+x", leave
  // the 10 points alone.
  const Case cases[] = {{"x-small", 6.94f}, {"xx-small", 6}, {"+1", 12}, {"150%", 15},
                        {"2em", 20},        {"large", 12},   {"14pt", 14}, {"1in", 72},
                        {"inherit", 10},    {"+x", 10}};
  for (const Case& c : cases) {
    TsWorkbook w;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
    TMemoryStream stream(std::string("<table><tr><td style=\"font-size:") + c.size +
                         "\">t</td></tr></table>");
    reader->ReadFromStream(stream, "", {});
    TsWorksheet* sh = w.GetFirstWorksheet();
    // The tolerance of 0.005 allows for expected values written to two decimals, such as 6.94.
    EXPECT_NEAR(sh->ReadCellFont(sh->FindCell(0, 0))->Size, c.points, 0.005) << c.size;
  }
}

TEST_F(HTMLReader, TableFontBecomesTheDefaultFont) {
  // The font is set on the table, not on a cell, and is expected to change the default font of the
  // whole workbook.
  Read("<table style=\"font-family:Verdana; font-size:12pt\"><tr><td>a</td></tr></table>");
  EXPECT_EQ(wb.GetDefaultFont()->FontName, "Verdana");
  EXPECT_EQ(wb.GetDefaultFont()->Size, 12.0f);
}

TEST_F(HTMLReader, PagesWithCommentsScriptsStylesAndNestedTables) {
  // Places table markup and ">" characters where they must not count: in a style sheet, in scripts
  // and in comments. The last script holds a closing table tag inside a string, and its tag is in
  // capitals, so tag names have to match in either case.
  TsWorksheet* sh = Read(
      "<html><head><style>td { color: red } /* <td>no</td> */</style>"
      "<script type=\"text/javascript\">document.write('<table><tr><td>no</td></tr></table>');"
      "</script></head><body>"
      "<!-- a > <td>x</td> --><table><tr><td>a<!-- x>y --></td>"
      "<td>before<table><tr><td>inner</td></tr></table>after</td><td>c</td></tr>"
      "<tr><td>d</td></tr></table><SCRIPT>var s = '</table>';</SCRIPT></body></html>");
  // One sheet for the outer table and one for the nested one; the table written inside the script
  // must not add a third.
  ASSERT_EQ(wb.GetWorksheetCount(), 2);
  EXPECT_EQ(sh->GetName(), "Table #1");
  EXPECT_EQ(Text(sh, 0, 0), "a");
  // The outer cell goes on collecting text after the nested table ends, and the inner text does
  // not end up in it.
  EXPECT_EQ(Text(sh, 0, 1), "beforeafter");
  EXPECT_EQ(Text(sh, 0, 2), "c");
  EXPECT_EQ(Text(sh, 1, 0), "d");
  // The four are a, beforeafter, c and d; a fifth would mean that markup from a comment, a script
  // or the inner table had leaked in.
  EXPECT_EQ(sh->GetCellCount(), 4u);
  TsWorksheet* inner = wb.GetWorksheetByIndex(1);
  EXPECT_EQ(inner->GetName(), "Table #2");
  EXPECT_EQ(Text(inner, 0, 0), "inner");
  EXPECT_EQ(inner->GetCellCount(), 1u);
}

TEST_F(HTMLReader, HostileInputEndsCleanly) {
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<table><tr><td>x";
  // 10 << 20 is 10485760, so a single attribute value is 10 MiB long.
  std::string wide = "<table><tr><td title=\"" + std::string(10 << 20, 'a') + "\">v</td></tr></table>";
  // Besides the two large pages, these stop or go wrong at different points: inside a quoted
  // value, inside a tag, inside a UTF-8 sequence and inside a comment. The last one has end tags
  // with nothing open and a row outside a table.
  const std::string pages[] = {
      deep,
      wide,
      "<table><tr><td>a</td><td class=\"unclosed>b</td></tr></table>",
      "<table><tr><td>a</td><td",
      "<table><tr><td>\xFF\xFE\xC3</td></tr></table>",
      "<table><tr><td><!-- never closed",
      "</td></tr></table></table><tr><td>x</td>",
  };
  for (const std::string& page : pages) {
    TsWorkbook w;
    auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
    TMemoryStream stream(page);
    EXPECT_NO_THROW(reader->ReadFromStream(stream, "", {})) << page.substr(0, 60);
    // Whatever the page, the workbook must not be left without a sheet.
    EXPECT_GE(w.GetWorksheetCount(), 1);
  }
  // Reads the deep page again to pin the exact count: of 10000 nested tables, only those down to
  // the depth limit get a sheet.
  TsWorkbook w;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&w);
  TMemoryStream stream(deep);
  reader->ReadFromStream(stream, "", {});
  EXPECT_EQ(w.GetWorksheetCount(), TsHTMLReader::kMaxTableDepth);

  std::string many;
  // These tables stand side by side, so the nesting never gets deeper than one and it is the limit
  // on the number of tables that takes effect.
  for (int i = 0; i < 3000; ++i) many += "<table><tr><td>x</td></tr></table>";
  TsWorkbook w2;
  auto reader2 = GetSpreadReaderClass(sfidHTML).Create(&w2);
  TMemoryStream stream2(many);
  reader2->ReadFromStream(stream2, "", {});
  EXPECT_EQ(w2.GetWorksheetCount(), TsHTMLReader::kMaxTables);
  ASSERT_EQ(w2.ErrorMsgList.size(), 1u);
  EXPECT_EQ(w2.ErrorMsgList[0], "Only the first 1000 tables are read.");
}

// Files (HTML pages saved by another spreadsheet program, a pipe table), each beside the dump of
// what ORLA reads from it.
TEST(HTMLFixtures, DumpsMatch) {
  const std::string dir = std::string(ORLA_TEST_DIR) + "/io/data/";
  for (const char* name : {"html/libreoffice_csv.html", "html/libreoffice_merged.html",
                           "wikitable/sample.wikitable_pipes"}) {
    std::string file = dir + name;
    // The dump has the name of the fixture with its last extension replaced, so
    // html/libreoffice_csv.html goes with html/libreoffice_csv.dump.
    std::ifstream expectedFile(file.substr(0, file.rfind('.')) + ".dump");
    std::stringstream expected;
    expected << expectedFile.rdbuf();
    // A dump that is missing or cannot be opened also reads as empty, so this stops the test here
    // with the fixture's name.
    ASSERT_FALSE(expected.str().empty()) << name;
    int status;
    std::string out = test::RunOrlaDump("--styles " + file, status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(out, expected.str()) << name;
    // Sheet structure (merged ranges), where the fixture has any.
    std::ifstream metaFile(file.substr(0, file.rfind('.')) + ".meta");
    // The .meta file is optional: when it cannot be opened, the fixture is checked by its cell
    // dump alone.
    if (!metaFile) continue;
    std::stringstream meta;
    meta << metaFile.rdbuf();
    EXPECT_EQ(test::RunOrlaDump("--meta " + file, status), meta.str()) << name;
  }
}

TEST_F(HTMLReader, LibreOfficePageWithISODates) {
  // The pattern gives the order of year, month and day, and the separator the character between
  // them. Both must be set before Read, because dates are recognised while the page is parsed.
  HTMLParams().FormatSettings.ShortDateFormat = "yyyy/mm/dd";
  HTMLParams().FormatSettings.DateSeparator = '-';
  std::ifstream f(std::string(ORLA_TEST_DIR) + "/io/data/html/libreoffice_csv.html");
  std::stringstream page;
  page << f.rdbuf();
  TsWorksheet* sh = Read(page.str());
  TCell* date = sh->FindCell(1, 4);
  ASSERT_EQ(date->ContentType, ctDateTime);
  EXPECT_EQ(date->DateTimeValue, 45352);  // 2024-03-01
  // Dates are stored as day numbers, so this is 305 days after 2024-03-01, which is 2024-12-31.
  EXPECT_EQ(sh->FindCell(2, 4)->DateTimeValue, 45657);
  EXPECT_EQ(sh->FindCell(3, 4), nullptr);  // "<br>" only: empty
  EXPECT_EQ(sh->FindCell(2, 0)->TextValue(), "Banana & Co");
  EXPECT_DOUBLE_EQ(sh->FindCell(2, 2)->NumberValue, 0.075);
}

}  // namespace
}  // namespace orla
