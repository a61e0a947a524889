/*
 * Checks the conversion between HTML text and plain text with font runs, in both directions.
 * HTMLToRichText fills a text and a list of runs; a run holds a starting character, counted from
 * 1, and the index of the workbook font that applies from there to the next run. RichTextToHTML
 * goes the other way and writes tags where a run's font differs from the cell font. The fixture
 * keeps one workbook, one cell font and one pair of outputs for the conversions of a test.
 */
#include "orla/io/html_richtext.h"

#include <gtest/gtest.h>

#include <string>

#include "orla/model/workbook.h"

namespace orla {
namespace {

class HTMLRichText : public ::testing::Test {
 protected:
  void SetUp() override { cellFont = *wb.GetDefaultFont(); }  // Arial 10

  // Text and runs are replaced on each call, but fonts added to wb stay, so a font count needs its
  // baseline taken first.
  void Convert(std::string_view html) { HTMLToRichText(&wb, &cellFont, html, text, runs); }
  const TsFont& RunFont(size_t i) { return *wb.GetFont(runs.at(i).FontIndex); }

  TsWorkbook wb;
  TsFont cellFont;
  std::string text;
  TsRichTextParams runs;
};

TEST_F(HTMLRichText, StyleTagsOpenAndCloseRuns) {
  Convert("a<b>b</b>c");
  EXPECT_EQ(text, "abc");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].FirstIndex, 2);
  EXPECT_TRUE(RunFont(0).Style.Contains(fssBold));
  EXPECT_EQ(RunFont(0).FontName, "Arial");
  EXPECT_EQ(runs[1].FirstIndex, 3);
  EXPECT_EQ(runs[1].FontIndex, 0);  // back to the cell font
  EXPECT_EQ(runs[0].HyperlinkIndex, -1);

  Convert("<b>x</b>");
  EXPECT_EQ(text, "x");
  // The end tag falls at position 2, past the one-character text, so it leaves no run.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].FirstIndex, 1);
  EXPECT_TRUE(RunFont(0).Style.Contains(fssBold));

  // The end tag's run replaces the start tag's at the same position.
  Convert("<b></b>x");
  EXPECT_EQ(text, "x");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].FirstIndex, 1);
  EXPECT_EQ(runs[0].FontIndex, 0);

  // Positions count characters, not bytes.
  Convert("\xC3\xA9<i>x</i>y");
  // The first letter takes two bytes but counts once, so x is at 2 and y at 3; counting bytes
  // would give 3 and 4.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].FirstIndex, 2);
  EXPECT_EQ(runs[1].FirstIndex, 3);

  // Nested tags restore the enclosing font.
  Convert("<b>a<i>b</i>c</b>");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(RunFont(1).Style.Contains(fssItalic));
  EXPECT_TRUE(RunFont(2).Style.Contains(fssBold));
  EXPECT_FALSE(RunFont(2).Style.Contains(fssItalic));
}

TEST_F(HTMLRichText, LineBreaksEntitiesAndSpaces) {
  for (const char* html : {"a<br>b", "a<br/>b", "a<br clear=all>b", "a<BR>b"}) {
    Convert(html);
    EXPECT_EQ(text, "a\nb") << html;
    EXPECT_TRUE(runs.empty()) << html;
  }
  Convert("&lt;b&gt;");
  // Brackets that come from entities are text and must not be read as a bold tag.
  EXPECT_EQ(text, "<b>");
  EXPECT_TRUE(runs.empty());
  Convert("  two  spaces  ");
  EXPECT_EQ(text, "  two  spaces  ");
  // Surplus end tags and unknown tags change nothing.
  Convert("</b>x<span>y</span>");
  EXPECT_EQ(text, "xy");
  EXPECT_TRUE(runs.empty());
  // A tag with a space before ">" is not the bold tag.
  Convert("<b >x");
  EXPECT_TRUE(runs.empty());
}

// The sizes follow from the 10 pt cell font: +1 multiplies by 1.2 to 12, -1 divides by 1.2 to
// about 8.33, 150% gives 15 and 2em gives 20. A plain 7 is taken as 7 points. The unreadable +x
// still makes a run but keeps 10.
TEST_F(HTMLRichText, FontSizes) {
  struct Case {
    const char* html;
    float size;
  } cases[] = {
      {"<font size=\"+1\">x</font>", 12.0f},
      {"<font size=\"+x\">x</font>", 10.0f},
      {"<font size=\"-1\">x</font>", 10.0f / 1.2f},
      {"<font size=\"large\">x</font>", 12.0f},
      {"<font size=\"1\">x</font>", 6.0f},
      {"<font size=\"7\">x</font>", 7.0f},
      {"<font size=\"150%\">x</font>", 15.0f},
      {"<font size=\"2em\">x</font>", 20.0f},
      {"<font size=\"0.5rem\">x</font>", 6.0f},
      {"<font style=\"font-size: 14pt\">x</font>", 14.0f},
  };
  for (const Case& c : cases) {
    Convert(c.html);
    ASSERT_EQ(runs.size(), 1u) << c.html;
    EXPECT_NEAR(RunFont(0).Size, c.size, 0.01) << c.html;
  }
  // An unreadable size leaves the size alone instead of failing the whole text.
  Convert("<font size=\"abc\" color=\"red\">x</font>");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(RunFont(0).Size, 10.0f);
  EXPECT_EQ(RunFont(0).Color, scRed);
  // span is not read.
  Convert("<span style=\"font-size:150%\">x</span>");
  EXPECT_TRUE(runs.empty());
}

TEST_F(HTMLRichText, FontAttributes) {
  Convert("<font face=\"Courier New, mono\" color=\"#00FF00\">x</font>");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(RunFont(0).FontName, "Courier New");
  EXPECT_EQ(RunFont(0).Color, scGreen);
  Convert(
      "<font style=\"font-weight: 700; font-style: italic; text-decoration: underline "
      "line-through\">x</font>");
  TsFontStyles s = RunFont(0).Style;
  EXPECT_TRUE(s.Contains(fssBold) && s.Contains(fssItalic) && s.Contains(fssUnderline) &&
              s.Contains(fssStrikeOut));
  Convert("<font style=\"font-weight: bold\">x</font>");
  EXPECT_FALSE(RunFont(0).Style.Contains(fssBold));
  Convert("x<sup>2</sup>");
  EXPECT_EQ(RunFont(0).Position, fpSuperscript);
}

TEST_F(HTMLRichText, AddsMissingFontsOnce) {
  int32_t before = wb.GetFontCount();
  Convert("<font color=\"#123456\">a</font><font color=\"#123456\">b</font>");
  // The first tag adds a font with the new colour and the second has to find it again, so two tags
  // raise the count by one.
  EXPECT_EQ(wb.GetFontCount(), before + 1);
}

TEST_F(HTMLRichText, MissingWorkbookOrFontRaises) {
  EXPECT_THROW(HTMLToRichText(nullptr, &cellFont, "x", text, runs), EReVuriradedoz);
  try {
    HTMLToRichText(&wb, nullptr, "x", text, runs);
    FAIL();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "HTML text is read with a font.");
  }
}

TEST_F(HTMLRichText, ComposerWritesEachRunStandingAlone) {
  int32_t redBold = wb.AddFont("Arial", 10, {fssBold}, scRed);
  std::string html;
  // The last two arguments are the attribute prefix and the letter case: 2 capitalises names, 1
  // further down makes them upper case, and the default is lower case. Face and size match the
  // cell font, so just the colour is written.
  RichTextToHTML(&wb, &cellFont, "text", {{1, redBold, -1}}, html, "html:", 2);
  EXPECT_EQ(html, "<Font html:Color=\"#FF0000\"><B>text</B></Font>");

  // No runs: the text itself, nothing escaped.
  RichTextToHTML(&wb, &cellFont, "a<b&c", {}, html);
  EXPECT_EQ(html, "a<b&c");

  int32_t courier = wb.AddFont("Courier", 12, {fssItalic}, scBlack);
  // Neighbouring runs of the same font are not merged: each opens and closes its own tags. The run
  // at 6 returns to font 0, so f stands bare.
  RichTextToHTML(&wb, &cellFont, "abcdef", {{2, courier, -1}, {4, courier, -1}, {6, 0, -1}}, html,
                 "", 1);
  EXPECT_EQ(html,
            "a<FONT FACE=\"Courier\" SIZE=\"12pt\"><I>bc</I></FONT>"
            "<FONT FACE=\"Courier\" SIZE=\"12pt\"><I>de</I></FONT>f");

  int32_t sub = wb.AddFont("Arial", 10, {}, scBlack, fpSubscript);
  RichTextToHTML(&wb, &cellFont, "H2O", {{2, sub, -1}, {3, 0, -1}}, html);
  EXPECT_EQ(html, "H<sub>2</sub>O");
}

TEST_F(HTMLRichText, EscaperTakesTextsAndAttributeValuesButNotTags) {
  int32_t odd = wb.AddFont("A&B", 10, {fssBold}, scBlack);
  // Marking each call with brackets shows what reaches the escaper: stretches of text and the
  // attribute value, each on its own.
  auto brackets = [](std::string& out, std::string_view text) {
    out += '[';
    out.append(text);
    out += ']';
  };
  std::string html;
  RichTextToHTML(&wb, &cellFont, "a<b", {{2, odd, -1}}, html, "", 0, brackets);
  EXPECT_EQ(html, "[a]<font face=\"[A&B]\"><b>[<b]</b></font>");
  RichTextToHTML(&wb, &cellFont, "x&y", {}, html, "", 0, brackets);
  EXPECT_EQ(html, "[x&y]");
}

TEST_F(HTMLRichText, RoundTrip) {
  std::string html = "plain <b>bold</b> and <font color=\"#FF0000\">red</font> text";
  Convert(html);
  std::string back;
  // The match is exact because the source already has the lower-case, unnested form the composer
  // writes.
  RichTextToHTML(&wb, &cellFont, text, runs, back);
  EXPECT_EQ(back, html);
}

}  // namespace
}  // namespace orla
