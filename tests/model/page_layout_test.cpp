/*
 * Checks the page settings of a sheet: defaults, options that setters switch as a side effect,
 * print ranges, and header and footer texts. Such a text holds up to three sections introduced by
 * &L, &C and &R, and &G marks an image within one. The tests split and join these texts, then
 * follow how adding an image edits the text and stores the image's index together. Numbers 0 to 2
 * select one of three headers or footers; others throw.
 */
#include "orla/model/page_layout.h"

#include <gtest/gtest.h>

namespace orla {
namespace {

TEST(PageLayout, Defaults) {
  TsPageLayout p;
  EXPECT_EQ(p.PageWidth, 210);
  EXPECT_EQ(p.PageHeight, 297);
  // Lengths are in millimetres: 17.78 is 0.7 inch and 7.62 is 0.3 inch, on an A4 page.
  EXPECT_NEAR(p.LeftMargin, 17.78, 1e-9);
  EXPECT_NEAR(p.RightMargin, 17.78, 1e-9);
  EXPECT_NEAR(p.TopMargin, 20, 1e-6);
  EXPECT_NEAR(p.BottomMargin, 20, 1e-6);
  EXPECT_NEAR(p.HeaderMargin, 7.62, 1e-9);
  EXPECT_NEAR(p.FooterMargin, 7.62, 1e-9);
  EXPECT_EQ(p.StartPageNumber, 1);
  EXPECT_EQ(p.ScalingFactor, 100);
  EXPECT_EQ(p.Copies, 1);
  EXPECT_TRUE(p.Options.Empty());
  EXPECT_FALSE(p.HasHeaderFooterImages());
  EXPECT_FALSE(p.HasRepeatedRows());
  EXPECT_FALSE(p.HasRepeatedCols());
  EXPECT_EQ(p.NumPrintRanges(), 0);
}

TEST(PageLayout, ScalingFitAndRanges) {
  TsPageLayout p;
  p.SetFitWidthToPages(1);
  EXPECT_TRUE(p.Options.Contains(poFitToPages));
  // Setting a scale turns fitting off but keeps the page count, so FitWidthToPages is still 1.
  p.SetScalingFactor(80);
  EXPECT_FALSE(p.Options.Contains(poFitToPages));
  EXPECT_EQ(p.FitWidthToPages, 1);
  p.SetStartPageNumber(3);
  EXPECT_TRUE(p.Options.Contains(poStartPageSet));

  p.SetRepeatedRows(5, 2);
  EXPECT_EQ(p.RepeatedRows, (TsRowColRange{2, 5}));
  EXPECT_TRUE(p.HasRepeatedRows());

  // Returns the index of the new range. Corners may come in either order: rows 10 and 2 are stored
  // as 2..10, columns 3 and 1 as 1..3.
  EXPECT_EQ(p.AddPrintRange(10, 3, 2, 1), 0);
  EXPECT_EQ(p.GetPrintRange(0), (TsCellRange{2, 1, 10, 3}));
  EXPECT_EQ(p.AddPrintRange(0, 0, 0xFFFFFFFF, 1), 1);  // unsigned comparison
  EXPECT_EQ(p.GetPrintRange(1).Row2, 0xFFFFFFFFu);
  EXPECT_THROW(p.GetPrintRange(2), EReVuriradedoz);

  // The address of p serves only as a recognisable pointer value, not as a worksheet, so neither
  // the constructor nor Assign may dereference it. Assign copies the settings but leaves q
  // attached to its own Worksheet.
  TsPageLayout q(reinterpret_cast<TsWorksheet*>(&p));
  q.Assign(p);
  EXPECT_EQ(q.Worksheet, reinterpret_cast<TsWorksheet*>(&p));
  EXPECT_EQ(q.NumPrintRanges(), 2);
  EXPECT_EQ(q.FitWidthToPages, 1);
}

TEST(PageLayout, SplitAndJoin) {
  struct Case {
    const char* text;
    const char *left, *center, *right;
  } cases[] = {
      {"&LA&CB&RC", "A", "B", "C"},
      {"&Rright", "", "", "right"},
      {"plain", "", "plain", ""},
      {"&RX&LY", "Y", "", "X"},       // codes out of order are cut where they stand
      {"&rx&cy&lz", "z", "y", "x"},   // either letter case
      {"pre&Cmid", "", "mid", ""},    // text before the first code belongs to no section
      {"&L&&R&CB", "&&R", "B", ""},   // "&&" is no section code
      {"&Lend&", "end&", "", ""},
  };
  for (const Case& c : cases) {
    std::string l, m, r;
    TsPageLayout::SplitHeaderFooterText(c.text, l, m, r);
    EXPECT_EQ(l, c.left) << c.text;
    EXPECT_EQ(m, c.center) << c.text;
    EXPECT_EQ(r, c.right) << c.text;
  }
  // Centre text alone needs no code. The second call replaces what t held, and empty sections
  // leave no code behind.
  std::string t;
  TsPageLayout::JoinHeaderFooterText(t, "", "abc", "");
  EXPECT_EQ(t, "abc");
  TsPageLayout::JoinHeaderFooterText(t, "a", "", "b");
  EXPECT_EQ(t, "&La&Rb");
}

TEST(PageLayout, HeaderImagesAndIndexChecks) {
  TsPageLayout p;
  p.SetHeaders(1, "&CTitle");
  p.AddHeaderImage(1, hfsCenter, 0);
  EXPECT_EQ(p.GetHeaders(1), "&CTitle&G");
  // A second image for the same section must not add another &G.
  p.AddHeaderImage(1, hfsCenter, 0);
  EXPECT_EQ(p.GetHeaders(1), "&CTitle&G");
  EXPECT_EQ(p.GetHeaderImage(hfsCenter).Index, 0);
  EXPECT_TRUE(p.HasHeaderFooterImages());
  EXPECT_TRUE(p.HasHeader());
  EXPECT_FALSE(p.HasFooter());

  p.AddFooterImage(0, hfsRight, 2);
  EXPECT_EQ(p.GetFooters(0), "&R&G");

  EXPECT_THROW(p.GetHeaders(3), EReVuriradedoz);
  EXPECT_THROW(p.GetFooters(-1), EReVuriradedoz);
  EXPECT_THROW(p.SetHeaders(3, "x"), EReVuriradedoz);
  EXPECT_THROW(p.SetFooters(-1, "x"), EReVuriradedoz);
  EXPECT_THROW(p.AddHeaderImage(5, hfsLeft, 0), EReVuriradedoz);
  EXPECT_THROW(p.AddFooterImage(0, TsHeaderFooterSectionIndex(7), 0), EReVuriradedoz);
  EXPECT_THROW(p.GetHeaderImage(TsHeaderFooterSectionIndex(3)), EReVuriradedoz);
  // The throw itself is already required above; this compares the message, which names the valid
  // numbers.
  try {
    p.GetHeaders(3);
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "There is no header number 3 (0 to 2 are).");
  }
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// The code is inserted before the next section code, keeping the existing order, and a missing
// section is created. Text without codes is centre text, so putting a left section in front of
// "plain" requires an explicit &C.
TEST(PageLayout, ImageCodeGoesToTheEndOfItsSection) {
  struct Case {
    const char* before;
    TsHeaderFooterSectionIndex section;
    const char* after;
  } cases[] = {
      {"&LA&CB&RC", hfsLeft, "&LA&G&CB&RC"},
      {"&RX&LY", hfsRight, "&RX&G&LY"},
      {"&LA", hfsRight, "&LA&R&G"},
      {"plain", hfsCenter, "plain&G"},
      {"plain", hfsLeft, "&L&G&Cplain"},
      {"", hfsCenter, "&G"},
      {"&Cx&g", hfsCenter, "&Cx&g"},  // already has an image code (either case)
  };
  for (const Case& c : cases) {
    TsPageLayout p;
    p.SetFooters(2, c.before);
    p.AddFooterImage(2, c.section, 4);
    EXPECT_EQ(p.GetFooters(2), c.after) << c.before;
    // The index is stored even where the text already had its image code and stays unchanged.
    EXPECT_EQ(p.GetFooterImage(c.section).Index, 4);
  }
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

TEST(PageLayout, ImageSectionTags) {
  TsPageLayout p;
  p.SetHeaders(0, "&L&G&CTitle");
  p.SetHeaders(1, "&L&G");
  p.SetHeaders(2, "&R&G");
  p.SetFooters(1, "&C&G");
  std::string h, f;
  p.GetImageSections(h, f);
  // One character per section, in the order left, centre, right. Left images occur in headers 0
  // and 1, which gives "x"; the right one occurs once and gets its letter. The centre has text but
  // no image, hence a space.
  EXPECT_EQ(h, "x R");
  EXPECT_EQ(f, " C ");
}

}  // namespace
}  // namespace orla
