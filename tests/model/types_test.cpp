/*
 * Checks the defaults and value behaviour of the small model types that cells, formats, links and
 * protection are built from. Each test makes its own objects and shares nothing with the others,
 * so they run in any order. They pin down fresh field values, how colours are coded, when a text
 * takes up storage, how links copy and move, and how error values turn into texts and back.
 */
#include "orla/model/types.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orla {
namespace {

TEST(CellFormat, FreshRecordHasDocumentedDefaults) {
  TsCellFormat f;
  EXPECT_EQ(f.NumberFormatIndex, -1);
  EXPECT_EQ(f.Protection, TsCellProtections{cpLockCell});
  for (const auto& b : f.BorderStyles) {
    EXPECT_EQ(b.LineStyle, lsThin);
    EXPECT_EQ(b.Color, scBlack);
  }
  EXPECT_EQ(f.Background.Style, fsNoFill);
  EXPECT_EQ(f.Background.FgColor, scTransparent);
  EXPECT_EQ(f.Background.BgColor, scTransparent);
  EXPECT_TRUE(f.UsedFormattingFields.Empty());
}

// A palette colour is its index with the top bit set: 5 becomes 0x80000005. scTransparent is a
// reserved value and must not be taken for such an index.
TEST(Colors, PaletteIndexAndReservedForms) {
  EXPECT_TRUE(IsPaletteIndexColor(0x80000005));
  EXPECT_EQ(PaletteIndexColor(5), 0x80000005u);
  EXPECT_FALSE(IsPaletteIndexColor(scTransparent));
}

TEST(Cell, TextLivesOutOfLineOnlyWhenSet) {
  TsScratchCell scratch;
  TCell& c = *scratch;
  EXPECT_EQ(c.TextValue(), "");
  EXPECT_FALSE(c.HasText());
  c.SetTextValue("abc");
  EXPECT_EQ(c.TextValue(), "abc");
  EXPECT_EQ(c.Texts().Count(), 1u);
  // Setting an empty text must drop the stored entry, not keep an empty one, so the count falls
  // from 1 back to 0.
  c.SetTextValue("");
  EXPECT_FALSE(c.HasText());
  EXPECT_EQ(c.Texts().Count(), 0u);
}

// A link's texts and spans are single pointers with value semantics: copies stand alone, a
// text set from its own bytes keeps them, and an emptied one holds nothing.
TEST(Hyperlink, TextsAndSpansAreValues) {
  TsHyperlink a;
  EXPECT_TRUE(a.Target.empty());
  EXPECT_EQ(a.Target.view(), "");
  a.Target = std::string("#Data!B10:C12, a target longer than a short string");
  a.Tooltip = "Open";
  a.Spans = {{0, 2, "#Data!B10", ""}, {3, 2, "https://example.com/", "tip"}};
  TsHyperlink b = a;
  // The view points into the very text being replaced, so the nine bytes after "#" must be copied
  // before the old ones are released.
  b.Target = b.Target.view().substr(1, 9);
  b.Tooltip.clear();
  b.Spans = std::vector<TsHyperlinkSpan>{};
  EXPECT_EQ(b.Target, "Data!B10:");
  EXPECT_TRUE(b.Tooltip.empty());
  EXPECT_TRUE(b.Spans.empty());
  EXPECT_EQ(a.Target, "#Data!B10:C12, a target longer than a short string");
  EXPECT_EQ(a.Tooltip, "Open");
  ASSERT_EQ(a.Spans.size(), 2u);
  EXPECT_EQ(a.Spans[1].Tooltip, "tip");
  const std::string asString = a.Target;  // callers that take a std::string
  EXPECT_EQ(asString, a.Target.view());
  TsHyperlink c = std::move(a);
  EXPECT_EQ(c.Spans[0].Target, "#Data!B10");
  a = c;  // a moved-from record takes a value again
  EXPECT_TRUE(a.Spans == c.Spans);
  EXPECT_EQ(a.Target, c.Target);
  a = a;
  EXPECT_EQ(a.Tooltip, "Open");
  a.Target = "";
  EXPECT_TRUE(a.Target.empty());
}

TEST(Sets, DefaultSheetProtectionLocksThroughObjects) {
  EXPECT_TRUE(DEFAULT_SHEET_PROTECTION.Contains(spObjects));
  EXPECT_TRUE(DEFAULT_SHEET_PROTECTION.Contains(spFormatCells));
  EXPECT_FALSE(DEFAULT_SHEET_PROTECTION.Contains(spSelectLockedCells));
}

TEST(ErrorValues, Texts) {
  const struct {
    TsErrorValue e;
    const char* text;
  } cases[] = {{errOK, ""},
               {errEmptyIntersection, "#NULL!"},
               {errDivideByZero, "#DIV/0!"},
               {errWrongType, "#VALUE!"},
               {errIllegalRef, "#REF!"},
               {errWrongName, "#NAME?"},
               {errOverflow, "#NUM!"},
               {errArgError, "#N/A"},
               {errFormulaNotSupported, "<FMLA?>"}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetErrorValueStr(c.e), c.text);
    // Starts as a valid but different value, so a reader that returns true without writing is
    // caught in every row but errOverflow's own.
    TsErrorValue e = errOverflow;
    ASSERT_TRUE(TryStrToErrorValue(c.text, e)) << c.text;
    EXPECT_EQ(e, c.e);
  }
  EXPECT_EQ(GetErrorValueStr(static_cast<TsErrorValue>(200)), "#UNKNWON!");
  // Matching is exact: lower case, a trailing blank or a missing "!" each make the read fail.
  for (const char* bad : {"#n/a", "#N/A ", "#DIV/0", "x"}) {
    TsErrorValue e = errWrongName;
    EXPECT_FALSE(TryStrToErrorValue(bad, e)) << bad;
    EXPECT_EQ(e, errWrongName) << bad;  // left unwritten
  }
}

}  // namespace
}  // namespace orla
