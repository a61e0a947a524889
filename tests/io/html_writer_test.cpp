/*
 * Checks the HTML writer by building small workbooks in memory, writing them through the
 * registered writer and searching the resulting string; one test asks the writer for the CSS of a
 * format directly. Settings come from the shared HTMLParams() object, which the fixture saves
 * before a test and puts back afterwards. Cell formats become classes in the style block of the
 * head, while rich text, links and merged blocks show up in the table itself. The last two tests
 * also feed the output to the HTML reader and compare the cells of a second workbook.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "orla/io/html.h"
#include "orla/io/registry.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

class HTMLWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // HTMLParams() outlives the fixture, so a changed TrueText or SheetIndex would leak into later
    // tests if TearDown did not restore it.
    saved_ = HTMLParams();
    sheet = wb.AddWorksheet("Sheet1");
  }
  void TearDown() override { HTMLParams() = saved_; }

  TCell* Text(TsWorksheet* sh, uint32_t r, uint32_t c, const std::string& s) {
    TCell* cell = sh->GetCell(r, c);
    cell->SetTextValue(s);
    cell->ContentType = ctText;
    return cell;
  }
  TCell* Number(TsWorksheet* sh, uint32_t r, uint32_t c, double v) {
    TCell* cell = sh->GetCell(r, c);
    cell->NumberValue = v;
    cell->ContentType = ctNumber;
    return cell;
  }
  void Link(TsWorksheet* sh, uint32_t r, uint32_t c, const std::string& target) {
    sh->Hyperlinks.AddHyperlink(r, c, target, "");
    sh->GetCell(r, c)->Flags.Include(cfHyperlink);
  }
  std::string Write(TsStreamParams params = {}) {
    auto writer = GetSpreadWriterClass(sfidHTML).Create(&wb);
    TMemoryStream stream;
    writer->WriteToStream(stream, params);
    return stream.DataString();
  }
  static size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count too. Looking for an
    // opening td skips end tags, whose slash comes before the name.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }

  TsWorkbook wb;
  TsWorksheet* sheet;
  TsHTMLParams saved_;
};

TEST_F(HTMLWriter, OneTextCell) {
  Text(sheet, 0, 0, "x");
  std::string html = Write();
  EXPECT_EQ(html.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>\n", 0), 0u) << html;
  EXPECT_EQ(Count(html, "td.style"), 1u) << html;
  EXPECT_NE(html.find("  td.style1 {"), std::string::npos);
  EXPECT_NE(html.find("white-space:nowrap;}\n"), std::string::npos);
  EXPECT_EQ(Count(html, "<td"), 1u);
  EXPECT_NE(html.find(" class=\"style1\""), std::string::npos);
  EXPECT_NE(html.find("><div>x</div></td>\n"), std::string::npos) << html;
  EXPECT_NE(html.find("table-layout:auto; width:100%; "), std::string::npos);
  // 29 is the length of the expected ending: 8 + 1 + 6 + 7 + 7 bytes.
  EXPECT_EQ(html.substr(html.size() - 29), "</table>\n</div></body></html>");
}

TEST_F(HTMLWriter, EmptySheetGivesEmptyTable) {
  std::string html = Write();
  EXPECT_EQ(Count(html, "<tr>"), 0u) << html;
  EXPECT_NE(html.find("<table"), std::string::npos);
}

TEST_F(HTMLWriter, MergedBlockWritesOneCell) {
  Text(sheet, 0, 0, "m");
  // Each cell of the block carries the merged flag, and the range added below covers rows 0 to 1
  // and columns 0 to 2, which gives the spans of 3 and 2.
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 3; ++c) sheet->GetCell(r, c)->Flags.Include(cfMerged);
  sheet->MergedCells.AddRange(0, 0, 1, 2);
  // This cell lies outside the block and stretches the written area to row 2 and column 3.
  Text(sheet, 2, 3, "z");
  std::string html = Write();
  EXPECT_NE(html.find(" colspan=\"3\" rowspan=\"2\"><div>m</div>"), std::string::npos) << html;
  // 3 rows x 4 columns, less the 5 covered positions.
  EXPECT_EQ(Count(html, "<td"), 7u) << html;
}

TEST_F(HTMLWriter, TextIsEscapedAndLineBreaksBecomeBR) {
  Text(sheet, 0, 0, "a\nb");
  Text(sheet, 0, 1, "<i>&");
  HTMLParams().TrueText = "<yes>";
  TCell* b = sheet->GetCell(0, 2);
  b->ContentType = ctBoolean;
  b->BoolValue = true;
  std::string html = Write();
  EXPECT_NE(html.find("<div>a<br />b</div>"), std::string::npos) << html;
  EXPECT_NE(html.find("<div>&lt;i&gt;&amp;</div>"), std::string::npos) << html;
  EXPECT_NE(html.find("<div>&lt;yes&gt;</div>"), std::string::npos) << html;
}

TEST_F(HTMLWriter, RichTextRunsBecomeSpans) {
  TCell* cell = Text(sheet, 0, 0, "a<c\nd\xC3\xA9");
  const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
  const int32_t sup = wb.AddFont("Arial", 10, {}, scBlack, fpSuperscript);
  // Counted from 1, character 2 is the bracket and character 6 the accented letter. So the a stays
  // outside the spans, the bold span ends before the accent, and the superscript gets its own tag
  // inside the second span.
  cell->SetRichTextParams({{2, bold, -1}, {6, sup, -1}});
  std::string html = Write();
  EXPECT_NE(html.find("<div>a<span style=\"font-family:'Arial';font-size:10.0pt;color:#000000;"
                      "font-weight:700;\">&lt;c\nd</span><span style=\"font-family:'Arial';"
                      "font-size:10.0pt;color:#000000;\"><sup>\xC3\xA9</sup></span></div>"),
            std::string::npos)
      << html;
}

TEST_F(HTMLWriter, HyperlinksAndTheirTargets) {
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  Text(sheet, 0, 0, "ext");
  // A relative file target gets forward slashes and a step up one folder; the link inside the
  // workbook keeps its form, and the web address changes only by escaping.
  Link(sheet, 0, 0, "docs\\file.html#Sheet2!B3");
  Text(sheet, 1, 0, "int");
  Link(sheet, 1, 0, "#Sheet2!B3");
  Text(sheet, 2, 0, "web");
  Link(sheet, 2, 0, "https://example.org/?a=1&b=\"2\"");
  // Row 2, column 1 counted from 0 is B3, the cell the links name, so its div must carry that name
  // as its id. Both sheets have to be written for the target to be in the output.
  Text(s2, 2, 1, "target");
  HTMLParams().SheetIndex = HTML_ALL_SHEETS;
  std::string html = Write();
  EXPECT_NE(html.find("<a href=\"../docs/file.html#Sheet2!B3\">ext</a>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"#Sheet2!B3\">int</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">web</a>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<div id=\"Sheet2!B3\">target</div>"), std::string::npos) << html;
  EXPECT_EQ(Count(html, "<table"), 2u);
}

TEST_F(HTMLWriter, SheetIndexChoosesTheSheets) {
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  Text(sheet, 0, 0, "first");
  Text(s2, 0, 0, "second");
  struct Case {
    int32_t index;
    bool first, second;
  };
  // With two sheets, 1 picks the second, while 7 and -1 match none and fall back to the first.
  for (Case c : {Case{HTML_ALL_SHEETS, true, true}, Case{1, false, true}, Case{7, true, false},
                 Case{-1, true, false}}) {
    HTMLParams().SheetIndex = c.index;
    std::string html = Write();
    EXPECT_EQ(html.find(">first<") != std::string::npos, c.first) << c.index;
    EXPECT_EQ(html.find(">second<") != std::string::npos, c.second) << c.index;
  }
}

TEST_F(HTMLWriter, BordersFontsAndAlignment) {
  TsCellFormat all;
  all.UsedFormattingFields.Include(uffBorder);
  // Four equal edges shrink to one border property. With only two edges, each is written on its
  // own after border-collapse, with its own line style.
  all.Border = {cbNorth, cbWest, cbEast, cbSouth};
  TsCellFormat some = all;
  some.Border = {cbNorth, cbSouth};
  some.BorderStyles[cbSouth].LineStyle = lsDouble;
  TsCellFormat font;
  font.UsedFormattingFields.Include(uffFont);
  font.UsedFormattingFields.Include(uffHorAlign);
  font.HorAlignment = haRight;
  // The CSS goes into a style element, which a closing style tag inside the font name would end
  // early.
  font.FontIndex = wb.AddFont("Bad'Name</style>", 11, {fssBold, fssUnderline, fssStrikeOut}, scRed);
  auto writer = std::make_unique<TsHTMLWriter>(&wb);
  EXPECT_EQ(writer->CellFormatAsCSS(all), "border:thin solid #000000;white-space:nowrap;");
  EXPECT_EQ(writer->CellFormatAsCSS(some),
            "border-collapse:collapse;border-top:thin solid #000000;"
            "border-bottom:double #000000;white-space:nowrap;");
  std::string css = writer->CellFormatAsCSS(font);
  EXPECT_EQ(css.find("</style>"), std::string::npos) << css;
  EXPECT_NE(css.find("font-size:11.0pt;color:#ff0000;font-weight:700;"
                     "text-decoration:underline line-through;text-align:right;"),
            std::string::npos)
      << css;
}

TEST_F(HTMLWriter, ClipboardHeaderOffsets) {
  Text(sheet, 0, 0, "x");
  std::string html = Write({spHTMLClipboardHeader});
  ASSERT_EQ(html.rfind("Version:0.9\r\nStartHTML:", 0), 0u);
  auto field = [&](const std::string& name) {
    size_t p = html.find(name + ":");
    // Offsets are written with ten digits, so the ten characters after the colon hold the whole
    // number.
    return std::stoll(html.substr(p + name.size() + 1, 10));
  };
  // The version line and the four offset lines take 13 + 22 + 20 + 26 + 24 = 105 bytes, and the
  // doctype takes 15. Offsets count from the start of the stream, header included.
  EXPECT_EQ(field("StartHTML"), 105 + 15);
  EXPECT_EQ(field("EndHTML"), static_cast<long long>(html.size()));
  const long long startFragment = field("StartFragment"), endFragment = field("EndFragment");
  // The fragment starts right after its marker, which is 20 bytes long.
  EXPECT_EQ(html.substr(static_cast<size_t>(startFragment) - 20, 20), "<!--StartFragment-->");
  EXPECT_EQ(html.substr(static_cast<size_t>(endFragment) - 18, 18), "<!--EndFragment-->");
  EXPECT_NE(html.substr(static_cast<size_t>(startFragment),
                        static_cast<size_t>(endFragment - startFragment)).find("<div>x</div>"),
            std::string::npos);
}

TEST_F(HTMLWriter, HeadersAndColumnWidths) {
  Number(sheet, 0, 0, 1.5);
  Text(sheet, 1, 1, "t");
  sheet->WriteColWidth(1, 30, suMillimeters);
  HTMLParams().ShowRowColHeaders = true;
  std::string html = Write();
  EXPECT_NE(html.find(">A</th>"), std::string::npos) << html;
  EXPECT_NE(html.find(">B</th>"), std::string::npos);
  EXPECT_NE(html.find(">2</th>"), std::string::npos);
  EXPECT_NE(html.find("table-layout:fixed; "), std::string::npos);
  // The leading space and the quote keep the table's CSS width out of the count.
  EXPECT_EQ(Count(html, " width=\""), 3u) << html;
  EXPECT_NE(html.find("text-align:right;"), std::string::npos);
  EXPECT_NE(html.find("<div>1.5</div>"), std::string::npos);
}

// Error values show as their text, whether stored or the result of a formula; empty cells are
// closed elements (HTML has no "<td />": browsers read an open cell).
TEST_F(HTMLWriter, ErrorValuesAndEmptyCells) {
  sheet->WriteErrorValue(sheet->GetCell(0, 0), errDivideByZero);
  sheet->WriteFormulaAt(0, 2, "1/0");
  sheet->WriteFormulaAt(0, 3, "SQRT(-1)");
  Text(sheet, 1, 4, "x");
  sheet->WriteFormulaAt(1, 0, "A1");  // an error that travels through a reference
  // The output shows results, not formulas, so the calculation has to come before the writing.
  wb.CalcFormulas();
  const std::string html = Write();
  // A1, C1 and A2, which refers to A1, show the division error; D1 shows the other one.
  EXPECT_EQ(Count(html, "<div>#DIV/0!</div>"), 3u) << html;
  EXPECT_EQ(Count(html, "<div>#NUM!</div>"), 1u) << html;
  EXPECT_EQ(Count(html, "/>"), 0u) << html;
  // Rows 0 to 1 and columns 0 to 4 make 10 positions, empty ones included.
  EXPECT_EQ(Count(html, "<td"), 10u) << html;
  EXPECT_EQ(Count(html, "</td>"), 10u) << html;

  TsWorkbook back;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&back);
  TMemoryStream stream(html);
  reader->ReadFromStream(stream, "", {});
  TsWorksheet* sh = back.GetFirstWorksheet();
  for (auto [r, c, text] : {std::tuple{0u, 0u, "#DIV/0!"}, {0u, 2u, "#DIV/0!"}, {0u, 3u, "#NUM!"},
                            {1u, 0u, "#DIV/0!"}, {1u, 4u, "x"}})
    EXPECT_EQ(sh->ReadAsText(sh->FindCell(r, c)), text) << r << "," << c;
  // An empty element must not create a cell when read back.
  EXPECT_EQ(sh->FindCell(0, 1), nullptr);
}

TEST_F(HTMLWriter, ReadsBackWhatItWrote) {
  Text(sheet, 0, 0, "a & b");
  Number(sheet, 0, 1, 42);
  Text(sheet, 1, 0, "line\nbreak");
  sheet->MergedCells.AddRange(1, 0, 1, 1);
  std::string html = Write();
  TsWorkbook back;
  auto reader = GetSpreadReaderClass(sfidHTML).Create(&back);
  TMemoryStream stream(html);
  reader->ReadFromStream(stream, "", {});
  TsWorksheet* sh = back.GetFirstWorksheet();
  EXPECT_EQ(sh->FindCell(0, 0)->TextValue(), "a & b");
  // The written text 42 has to be recognised as a number again, just as the line break below has
  // to turn from a tag back into a newline.
  EXPECT_EQ(sh->FindCell(0, 1)->NumberValue, 42);
  EXPECT_EQ(sh->FindCell(1, 0)->TextValue(), "line\nbreak");
  EXPECT_EQ(sh->MergedCells.Count(), 1u);
}

}  // namespace
}  // namespace orla
