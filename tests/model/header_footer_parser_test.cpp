/*
 * Checks that a header or footer string is split into left, centre and right sections of elements,
 * and that the sections can be turned back into a string. Without a font list the elements carry
 * font index -1 and font codes are dropped. With one, the parser adds fonts to the caller's list
 * and elements refer to them by index, so a parser must not be used with its indexes once that
 * list is cleared.
 */
#include "orla/model/header_footer_parser.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orla/model/page_layout.h"

namespace orla {
namespace {

// "kind[:text]" per element, elements joined by spaces.
std::string Describe(const TsHeaderFooterSection& s) {
  // Kinds are printed as numbers, so the expected strings depend on the enumerator values: 0 is
  // text, 1 a line break, 7 comes from &P and 8 from &N.
  std::string out;
  for (const auto& e : s) {
    if (!out.empty()) out += ' ';
    out += std::to_string(e.Kind);
    if (e.Kind == hfekText) out += ":" + e.Text;
  }
  return out;
}

TEST(HeaderFooterParse, ParseOnlyCases) {
  // Text before any section code belongs to the centre. CR LF counts as one line break, but LF CR
  // as two, which gives the "1 1" before "four".
  struct Case {
    std::string text, left, center, right;
  } cases[] = {
      {"Page &P of &N", "", "0:Page  7 0: of  8", ""},
      {"&LLeft&CCentre&RRight", "0:Left", "0:Centre", "0:Right"},
      {"a&&b", "", "0:a&b", ""},
      {"one\r\ntwo\nthree\n\rfour", "", "0:one 1 0:two 1 0:three 1 1 0:four", ""},
      {"x&12", "", "0:x", ""},                    // a trailing size adds nothing
      {"&12", "", "", ""},
      {"&\"Arial,Bold\"x", "", "0:x", ""},        // font name with a style part
      {"&\"Unterminated", "", "", ""},
      {"a&qb&", "", "0:a 0:b", ""},               // unknown code and a trailing "&" dropped
      {"&A&Z&F&D&T&G", "", "2 3 4 5 6 9", ""},
      {"&Kff0000z", "", "0:ff0000z", ""},         // lower-case hex is not a colour
      {"&KFF0000z", "", "0:z", ""},
      {"&KFF00z", "", "0:FF00z", ""},             // fewer than six digits: none read
      {"&1.2.3x", "", "0:x", ""},                 // a bad size is ignored, not fatal
      {"&.x", "", "0:x", ""},
  };
  for (const auto& c : cases) {
    TsHeaderFooterParser p(c.text);
    EXPECT_EQ(Describe(p.Sections()[hfsLeft]), c.left) << c.text;
    EXPECT_EQ(Describe(p.Sections()[hfsCenter]), c.center) << c.text;
    EXPECT_EQ(Describe(p.Sections()[hfsRight]), c.right) << c.text;
    for (const auto& sec : p.Sections())
      for (const auto& e : sec) EXPECT_EQ(e.FontIndex, -1);
  }
}

TEST(HeaderFooterParse, RebuildWithoutFonts) {
  struct Case {
    std::string text, rebuilt;
  } cases[] = {
      {"&LLeft&CCentre&RRight", "&LLeft&CCentre&RRight"},
      {"a&&b", "&Ca&&b"},
      {"one\r\ntwo", "&Cone\ntwo"},
      {"&B&12bold", "&Cbold"},  // no font codes without fonts
      {"", ""},
  };
  for (const auto& c : cases) {
    TsHeaderFooterParser p(c.text);
    EXPECT_EQ(p.BuildHeaderFooter(), c.rebuilt) << c.text;
  }
}

class HeaderFooterFonts : public ::testing::Test {
 protected:
  TsHeaderFooterFont def{"Arial", 10, {}, 0};
  TsHeaderFooterFontList fonts;
};

TEST_F(HeaderFooterFonts, StylesToggleAndRebuild) {
  TsHeaderFooterParser p("&Bbold&Bplain", &fonts, &def);
  const auto& c = p.Sections()[hfsCenter];
  ASSERT_EQ(c.size(), 2u);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_TRUE(fonts[static_cast<size_t>(c[0].FontIndex)]->Style.Contains(hfsBold));
  EXPECT_FALSE(fonts[static_cast<size_t>(c[1].FontIndex)]->Style.Contains(hfsBold));
  EXPECT_EQ(p.BuildHeaderFooter(), "&C&Bbold&Bplain");
}

TEST_F(HeaderFooterFonts, RoundTrips) {
  // Digits or a dot right after a size code would be read as part of the size. The pair &B&B
  // switches bold on and off again, so it separates 12 from 2024 without changing the font.
  for (std::string text : {"&LLeft&CCentre&RRight", "&C&\"Courier\"&14&I&KFF0000red&Bx",
                           "&C&12&B&B2024", "&C&12&B&B.5", "&Ca&&b&P of &N"}) {
    fonts.clear();
    TsHeaderFooterParser p(text, &fonts, &def);
    EXPECT_EQ(p.BuildHeaderFooter(), text);
  }
}

TEST_F(HeaderFooterFonts, SizeBeforeDigitReadsBackTheSame) {
  TsHeaderFooterParser p("&122024", &fonts, &def);  // as written by older versions: size 122024
  TsHeaderFooterParser q("&12&B&B2024", &fonts, &def);
  const auto& el = q.Sections()[hfsCenter];
  ASSERT_EQ(el.size(), 1u);
  EXPECT_EQ(el[0].Text, "2024");
  EXPECT_DOUBLE_EQ(fonts[static_cast<size_t>(el[0].FontIndex)]->Size, 12.0);
  EXPECT_EQ(q.BuildHeaderFooter(), "&C&12&B&B2024");
  // A parser built with fonts: size 12, then text "2024".
  fonts.clear();
  TsHeaderFooterParser r("&C&12x", &fonts, &def);
  // Replacing the text after parsing puts a digit behind the size, so the rebuild has to insert
  // the separating pair itself.
  r.Sections()[hfsCenter][0].Text = "2024";
  std::string rebuilt = r.BuildHeaderFooter();
  fonts.clear();
  TsHeaderFooterParser back(rebuilt, &fonts, &def);
  ASSERT_EQ(back.Sections()[hfsCenter].size(), 1u);
  EXPECT_EQ(back.Sections()[hfsCenter][0].Text, "2024");
  EXPECT_DOUBLE_EQ(fonts[static_cast<size_t>(back.Sections()[hfsCenter][0].FontIndex)]->Size, 12);
}

TEST_F(HeaderFooterFonts, FontAttributes) {
  // The colour code is written red first, while the stored value has red in its lowest byte, so
  // FF0000 becomes 0x000000FF. The list ends with two fonts, so intermediate states such as Times
  // at 10 points are not left in it.
  TsHeaderFooterParser p("&\"Times,Bold\"&10.5&KFF0000x&LL", &fonts, &def);
  const auto& x = *fonts[static_cast<size_t>(p.Sections()[hfsCenter][0].FontIndex)];
  EXPECT_EQ(x.FontName, "Times");
  EXPECT_DOUBLE_EQ(x.Size, 10.5);
  EXPECT_EQ(x.Color, 0x000000FFu);
  EXPECT_TRUE(x.Style.Empty());  // the style part of a font code is not applied
  // A section code goes back to the default font.
  const auto& l = *fonts[static_cast<size_t>(p.Sections()[hfsLeft][0].FontIndex)];
  EXPECT_EQ(l.FontName, "Arial");
  EXPECT_EQ(fonts.size(), 2u);
}

TEST_F(HeaderFooterFonts, ConstructorChecks) {
  // The exception is caught by hand so that its message can be compared. An explicit null list is
  // an error, unlike the constructor call with the text alone.
  try {
    TsHeaderFooterParser p("x", nullptr, nullptr);
    ADD_FAILURE();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "A header or footer is read with a list of fonts.");
  }
  try {
    TsHeaderFooterParser p("x", &fonts, nullptr);
    ADD_FAILURE();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "A header or footer is read with a default font.");
  }
}

TEST(HeaderFooterFont, FromModelFont) {
  // Name, size, bold and strikeout carry over, but the colour does not: a red font gives 0.
  TsFont f("Verdana", 12.5f, {fssBold, fssStrikeOut}, scRed, fpSuperscript);
  TsHeaderFooterFont h(f);
  EXPECT_EQ(h.FontName, "Verdana");
  EXPECT_DOUBLE_EQ(h.Size, 12.5);
  EXPECT_EQ(h.Style, (TsHeaderFooterFontStyles{hfsBold, hfsStrikeout}));
  EXPECT_EQ(h.Color, 0u);
}

TEST(HeaderFooterImages, Sections) {
  TsHeaderFooterParser p("&L&G&Cx&R&&G");
  EXPECT_TRUE(p.IsImageInSection(hfsLeft));
  EXPECT_FALSE(p.IsImageInSection(hfsCenter));
  EXPECT_FALSE(p.IsImageInSection(hfsRight));  // "&&G" is text
  EXPECT_EQ(HeaderFooterImageSections("&R&G"), (std::array<bool, 3>{false, false, true}));
}

}  // namespace
}  // namespace orla
