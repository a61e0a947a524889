// Hyperlinks in OpenDocument cells: every link of a text with the characters it covers, links
// on value cells, and what the one-link-per-cell formats keep.
#include <gtest/gtest.h>

#include <expat.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"
#include "ods_package.h"

namespace orla {
namespace {

using test::kNs;

std::string Package(const std::string& rows) {
  const std::string content = std::string("<office:document-content") + kNs +
                              "><office:body><office:spreadsheet><table:table table:name=\"S\">" +
                              rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", content);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string Save(TsWorkbook& wb, TsSpreadFormatID format = sfidOpenDocument) {
  TMemoryStream out;
  wb.WriteToStream(out, format);
  return out.TakeData();
}

void Load(TsWorkbook& wb, const std::string& data, TsSpreadFormatID format = sfidOpenDocument) {
  TMemoryStream in(data);
  wb.ReadFromStream(in, format);
}

using test::Part;
using test::WellFormed;

// The cell's text and its links as one line: text|target[|start+length target ...].
std::string Links(const TsWorksheet* s, uint32_t row, uint32_t col) {
  const TCell* cell = s->FindCell(row, col);
  if (!cell) return "<no cell>";
  std::string out = cell->ContentType == ctText ? std::string(cell->TextValue()) : s->ReadAsText(cell);
  const TsHyperlink* h = s->FindHyperlink(cell);
  if (!h) return out + "|-";
  out += "|" + h->Target.str();
  if (!h->Tooltip.empty()) out += " (" + h->Tooltip.str() + ")";
  for (const TsHyperlinkSpan& sp : h->Spans) {
    out += "|" + std::to_string(sp.Start) + "+" + std::to_string(sp.Length) + " " + sp.Target;
    if (!sp.Tooltip.empty()) out += " (" + sp.Tooltip + ")";
  }
  return out;
}

std::string A(const std::string& href, const std::string& text, const std::string& title = {}) {
  std::string out = "<text:a xlink:href=\"" + href + "\" xlink:type=\"simple\"";
  if (!title.empty()) out += " office:title=\"" + title + "\"";
  return out + ">" + text + "</text:a>";
}

std::string StringCell(const std::string& body) {
  return "<table:table-cell office:value-type=\"string\">" + body + "</table:table-cell>";
}

TEST(OdsHyperlinks, ReadsEveryLinkOfACell) {
  struct Case {
    std::string cell, want;
  } cases[] = {
      // A link over the whole text is the cell's link alone.
      {StringCell("<text:p>" + A("https://x.org", "x") + "</text:p>"), "x|https://x.org"},
      {StringCell("<text:p>" + A("https://a.org", "First", "tip") + " and " + A("https://b.org", "Second") + "</text:p>"),
       "First and Second|https://a.org (tip)|0+5 https://a.org (tip)|10+6 https://b.org"},
      // Characters, not bytes: "é" and "→" are one each.
      {StringCell("<text:p>Café → " + A("#S.A1", "ici") + "</text:p>"), "Café → ici|#S.A1|7+3 #S.A1"},
      // The second paragraph starts after the line end; spans inside a link stay in it.
      {StringCell("<text:p>" + A("https://1.org", "One") + "</text:p><text:p>two " +
                  A("https://2.org", "T<text:span text:style-name=\"T1\">w</text:span>o") + "</text:p>"),
       "One\ntwo Two|https://1.org|0+3 https://1.org|8+3 https://2.org"},
      // A link split at a line end (as the writer splits one) is one link again.
      {StringCell("<text:p>" + A("https://x.org", "ab") + "</text:p><text:p>" + A("https://x.org", "cd") + " e</text:p>"),
       "ab\ncd e|https://x.org|0+5 https://x.org"},
      // An empty link covers nothing; a link inside a link is the outer one's text.
      {StringCell("<text:p>" + A("https://empty.org", "") + "a " + A("https://o.org", "b" + A("https://i.org", "c")) + "</text:p>"),
       "a bc|https://o.org|2+2 https://o.org"},
      // A file next to the document: the package's own folder is one level up.
      {StringCell("<text:p>see " + A("../b.ods#Sheet1.A1", "b") + "</text:p>"), "see b|b.ods#Sheet1.A1|4+1 b.ods#Sheet1.A1"},
      // Value cells: the link around the shown text is the cell's.
      {"<table:table-cell office:value-type=\"float\" office:value=\"42\"><text:p>" + A("https://n.org", "42") +
           "</text:p></table:table-cell>",
       "42|https://n.org"},
      {"<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>" +
           A("https://b.org", "TRUE") + "</text:p></table:table-cell>",
       "TRUE|https://b.org"},
      // A formula's text is its result: no spans over it.
      {"<table:table-cell table:formula=\"of:=&quot;ab&quot;&amp;&quot;cd&quot;\" office:value-type=\"string\" "
       "office:string-value=\"abcd\"><text:p>ab" + A("https://f.org", "cd") + "</text:p></table:table-cell>",
       "abcd|https://f.org"},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    Load(wb, Package("<table:table-row>" + c.cell + "</table:table-row>"));
    EXPECT_EQ(Links(wb.GetWorksheetByIndex(0), 0, 0), c.want) << c.cell;
  }
}

// Each copy of a repeated row and cell gets the links of the element.
TEST(OdsHyperlinks, RepeatedElementsKeepTheirLinks) {
  TsWorkbook wb;
  Load(wb, Package("<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
                   "office:value-type=\"string\" table:number-columns-repeated=\"2\"><text:p>" +
                   A("https://a.org", "a") + " " + A("https://b.org", "b") +
                   "</text:p></table:table-cell></table:table-row>"));
  const TsWorksheet* s = wb.GetWorksheetByIndex(0);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c)
      EXPECT_EQ(Links(s, r, c), "a b|https://a.org|0+1 https://a.org|2+1 https://b.org")
          << GetCellString(r, c);
}

TsHyperlink* Link(TsWorksheet* s, uint32_t row, uint32_t col, const std::string& target,
                  std::vector<TsHyperlinkSpan> spans = {}, const std::string& tooltip = {}) {
  TCell* cell = s->GetCell(row, col);
  s->WriteHyperlink(cell, target, tooltip);
  TsHyperlink* h = s->FindHyperlink(cell);
  h->Spans = std::move(spans);
  return h;
}

TEST(OdsHyperlinks, RoundTrip) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteTextAt(0, 0, "First and Second");
  Link(s, 0, 0, "https://a.org", {{0, 5, "https://a.org", "tip"}, {10, 6, "https://b.org", ""}}, "tip");
  s->WriteTextAt(1, 0, "Café → ici");
  Link(s, 1, 0, "#S.A1", {{7, 3, "#S.A1", ""}});
  // A link across a line end; blanks at the piece edges stay.
  s->WriteTextAt(2, 0, "ab\ncd  e");
  Link(s, 2, 0, "https://x.org", {{0, 5, "https://x.org", ""}, {6, 2, "https://y.org", ""}});
  // Runs in another font and links cut each other.
  const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
  s->WriteTextAt(3, 0, "plain bold link", {{7, bold}, {11, 0}});
  Link(s, 3, 0, "https://r.org", {{9, 6, "https://r.org", ""}});
  s->WriteNumberAt(0, 1, 42);
  Link(s, 0, 1, "https://n.org");
  s->WriteBooleanAt(1, 1, true);
  Link(s, 1, 1, "https://t.org", {}, "yes");
  s->WriteDateTimeWithFormat(s->GetCell(2, 1), 45356, nfShortDate);
  Link(s, 2, 1, "https://d.org");
  s->WriteFormulaAt(3, 1, "=1+1");
  Link(s, 3, 1, "https://f.org");
  s->WriteErrorValue(s->GetCell(4, 1), errDivideByZero);
  Link(s, 4, 1, "https://e.org");
  wb.CalcFormulas();

  const std::string pkg = Save(wb);
  const std::string content = Part(pkg, "content.xml");
  EXPECT_TRUE(WellFormed(content));
  EXPECT_NE(content.find("<text:p><text:a xlink:href=\"https://n.org\" xlink:type=\"simple\">42</text:a></text:p>"),
            std::string::npos);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  Load(back, pkg);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  const std::pair<TsCellCoord, std::string> want[] = {
      {{0, 0}, "First and Second|https://a.org (tip)|0+5 https://a.org (tip)|10+6 https://b.org"},
      {{1, 0}, "Café → ici|#S.A1|7+3 #S.A1"},
      {{2, 0}, "ab\ncd  e|https://x.org|0+5 https://x.org|6+2 https://y.org"},
      {{3, 0}, "plain bold link|https://r.org|9+6 https://r.org"},
      {{0, 1}, "42|https://n.org"},
      {{1, 1}, "TRUE|https://t.org (yes)"},
      {{2, 1}, s->ReadAsText(s->FindCell(2, 1)) + "|https://d.org"},
      {{3, 1}, "2|https://f.org"},
      {{4, 1}, "#DIV/0!|https://e.org"},
  };
  for (const auto& [at, line] : want) EXPECT_EQ(Links(b, at.Row, at.Col), line) << GetCellString(at.Row, at.Col);
  EXPECT_EQ(b->FindCell(3, 1)->ContentType, ctNumber);
  EXPECT_NE(b->Formulas.FindFormula(b->FindCell(3, 1)), nullptr);
  // The runs survive beside the links.
  const TCell* rich = b->FindCell(3, 0);
  ASSERT_EQ(rich->RichTextParams().size(), 2u);
  EXPECT_EQ(rich->RichTextParams()[0].FirstIndex, 7);
  EXPECT_TRUE(back.GetFont(rich->RichTextParams()[0].FontIndex)->Style.Contains(fssBold));
  EXPECT_EQ(rich->RichTextParams()[1].FirstIndex, 11);
}

// Runs of a text of several lines: each paragraph holds its own spans (a span left open over a
// line end made the part unreadable).
TEST(OdsHyperlinks, RunsOverLineEndsStayWellFormed) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  const int32_t bold = wb.AddFont("Arial", 10, {fssBold}, scBlack);
  s->WriteTextAt(0, 0, "ab\ncd", {{2, bold}});
  const std::string pkg = Save(wb);
  EXPECT_TRUE(WellFormed(Part(pkg, "content.xml")));
  TsWorkbook back;
  Load(back, pkg);
  const TCell* c = back.GetWorksheetByIndex(0)->FindCell(0, 0);
  EXPECT_EQ(c->TextValue(), "ab\ncd");
  ASSERT_EQ(c->RichTextParams().size(), 1u);
  EXPECT_EQ(c->RichTextParams()[0].FirstIndex, 2);
}

// Spans that no longer fit the text (set behind the model's back) are left out, never read
// past the text; a new text or target drops them.
TEST(OdsHyperlinks, StaleSpans) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteTextAt(0, 0, "abc");
  Link(s, 0, 0, "https://a.org", {{1, 1, "https://a.org", ""}, {1, 2, "https://overlap.org", ""},
                                  {2, 9, "https://long.org", ""}, {40, 2, "https://past.org", ""}});
  TsWorkbook back;
  Load(back, Save(wb));
  EXPECT_EQ(Links(back.GetWorksheetByIndex(0), 0, 0),
            "abc|https://a.org|1+1 https://a.org|2+1 https://long.org");

  s->WriteTextAt(1, 0, "xy");
  Link(s, 1, 0, "https://a.org", {{1, 1, "https://a.org", ""}});
  s->WriteTextAt(1, 0, "other");
  EXPECT_EQ(Links(s, 1, 0), "other|https://a.org");
  s->WriteTextAt(2, 0, "xy");
  Link(s, 2, 0, "https://a.org", {{1, 1, "https://a.org", ""}});
  s->WriteHyperlink(s->FindCell(2, 0), "https://b.org");
  EXPECT_EQ(Links(s, 2, 0), "xy|https://b.org");
  // A copy takes the spans along.
  s->WriteTextAt(3, 0, "xy");
  Link(s, 3, 0, "https://a.org", {{1, 1, "https://a.org", ""}});
  s->CopyCell(s->FindCell(3, 0), s->GetCell(4, 0));
  EXPECT_EQ(Links(s, 4, 0), "xy|https://a.org|1+1 https://a.org");
}

// The formats of one link per cell keep the first link of a text.
TEST(OdsHyperlinks, OneLinkFormatsKeepTheFirst) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteTextAt(0, 0, "a b");
  Link(s, 0, 0, "https://a.org", {{0, 1, "https://a.org", ""}, {2, 1, "https://b.org", ""}});
  for (TsSpreadFormatID f : {sfidOOXML, sfidBIFF8}) {
    TsWorkbook back;
    Load(back, Save(wb, f), f);
    EXPECT_EQ(Links(back.GetWorksheetByIndex(0), 0, 0), "a b|https://a.org") << f;
  }
}

// A file LibreOffice 7.4 saved from hyperlinks.fods (it drops the link of the number cell and
// the span inside a link).
TEST(OdsHyperlinks, LibreOfficeFixture) {
  const std::string dir = std::string(ORLA_TEST_DIR) + "/formats/ods/data/";
  int status = 0;
  EXPECT_EQ(test::RunOrlaDump("--meta " + dir + "hyperlinks-libreoffice.ods", status),
            test::ReadExpectedDump(dir + "hyperlinks-libreoffice.dump"));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace orla
