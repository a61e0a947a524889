/*
 * Exercises the list that gives each distinct cell format an index, along with the font search and
 * a small integer stack. Adding a format returns the index of an equal one if there is one, and
 * appends otherwise. Equality looks at the fields in force, not at name or ID, so the tests vary
 * one field at a time and watch the returned index.
 */
#include "orla/model/cell_format_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orla {
namespace {

// The font index counts in comparisons only because uffFont is in force, so formats with different
// arguments are distinct entries.
TsCellFormat Bold(int32_t font = 1) {
  TsCellFormat f;
  f.UsedFormattingFields = {uffFont};
  f.FontIndex = font;
  return f;
}

TEST(TsCellFormatList, EqualByContent) {
  TsCellFormatList list;
  TsCellFormat a = Bold();
  a.Name = "a";
  a.ID = 7;
  TsCellFormat b = Bold();
  b.Name = "b";
  b.ID = 8;
  EXPECT_EQ(list.Add(a), 0);
  EXPECT_EQ(list.Add(b), 0);  // only Name and ID differ
  EXPECT_EQ(list.GetItem(0)->Name, "a");

  // Fields out of force do not count ...
  TsCellFormat c = Bold();
  // These fields are set, but their flags are missing from UsedFormattingFields, so the format
  // still equals entry 0.
  c.HorAlignment = haRight;
  c.NumberFormatStr = "0.00";
  c.Background.Style = fsSolidFill;
  EXPECT_EQ(list.Add(c), 0);
  // ... but border styles and protection always do.
  TsCellFormat d = Bold();
  d.BorderStyles[cbSouth].LineStyle = lsThick;
  EXPECT_EQ(list.Add(d), 1);
  TsCellFormat e = Bold();
  e.Protection = {};
  EXPECT_EQ(list.Add(e), 2);
  // In force, each field separates.
  TsCellFormat g = Bold(2);
  EXPECT_EQ(list.Add(g), 3);
  TsCellFormat h = Bold();
  h.UsedFormattingFields.Include(uffNumberFormat);
  h.NumberFormatStr = "0.00";
  TsCellFormat h2 = h;
  h2.NumberFormatStr = "0.000";
  EXPECT_EQ(list.Add(h), 4);
  EXPECT_EQ(list.Add(h2), 5);
  EXPECT_EQ(list.Add(h), 4);
  EXPECT_EQ(list.FindIndexOfContent(h2), 5);
  TsCellFormat unknown = Bold(99);
  // Searching does not add, so the count stays at 6.
  EXPECT_EQ(list.FindIndexOfContent(unknown), -1);
  EXPECT_EQ(list.Count(), 6);
}

TEST(TsCellFormatList, AllowDuplicates) {
  TsCellFormatList list(true);
  EXPECT_EQ(list.Add(Bold()), 0);
  EXPECT_EQ(list.Add(Bold()), 1);
  EXPECT_EQ(list.FindIndexOfContent(Bold()), 0);  // the first equal one
}

TEST(TsCellFormatList, DeleteMovesLaterIndexesDown) {
  TsCellFormatList list;
  for (int32_t i = 0; i < 4; ++i) list.Add(Bold(i));
  list.Delete(1);
  EXPECT_EQ(list.Count(), 3);
  // Fonts 0, 2 and 3 remain at indexes 0, 1 and 2, so a lookup must not return positions from
  // before the deletion. Font 1 is new again and goes to the end.
  EXPECT_EQ(list.FindIndexOfContent(Bold(2)), 1);
  EXPECT_EQ(list.FindIndexOfContent(Bold(1)), -1);
  EXPECT_EQ(list.Add(Bold(3)), 2);
  EXPECT_EQ(list.Add(Bold(1)), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetItem(0), nullptr);
  EXPECT_EQ(list.Add(Bold(3)), 0);
}

TEST(TsCellFormatList, FindByIdAndName) {
  // The two formats differ only in name and ID. Without duplicates allowed the second would merge
  // into the first and its name would not be found.
  TsCellFormatList list(true);
  TsCellFormat f;
  f.Name = "Bold";
  f.ID = 12;
  list.Add(TsCellFormat{});
  list.Add(f);
  EXPECT_EQ(list.FindIndexOfName("Bold"), 1);
  EXPECT_EQ(list.FindIndexOfName("bold"), -1);  // case matters
  EXPECT_EQ(list.FindIndexOfID(12), 1);
  EXPECT_EQ(list.FindIndexOfID(13), -1);
}

TEST(TsCellFormatList, ManyDistinctFormatsStayDistinct) {
  TsCellFormatList list;
  for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(list.Add(Bold(i)), i);
  // The second pass must find each format at its first index and append nothing.
  for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(list.Add(Bold(i)), i);
}

TEST(FindFontInList, NamesCompareWithoutCase) {
  std::vector<std::unique_ptr<TsFont>> fonts;
  fonts.push_back(std::make_unique<TsFont>("Arial", 10.0f, TsFontStyles{}, scBlack));
  fonts.push_back(std::make_unique<TsFont>("Bold", 10.0f, TsFontStyles{fssBold}, scBlack));
  EXPECT_EQ(FindFontInList(fonts, "bold", 10.0f, {fssBold}, scBlack, fpNormal), 1);
  // Sizes match within a small tolerance: a difference of 0.0005 is accepted, one of 1 is not.
  EXPECT_EQ(FindFontInList(fonts, "bold", 10.0005f, {fssBold}, scBlack, fpNormal), 1);
  EXPECT_EQ(FindFontInList(fonts, "bold", 11.0f, {fssBold}, scBlack, fpNormal), -1);
  EXPECT_EQ(FindFontInList(fonts, "bold", 10.0f, {}, scBlack, fpNormal), -1);
  EXPECT_EQ(FindFontInList(fonts, "arial", 10.0f, {}, scBlack, fpSubscript), -1);
  std::vector<TsFont> values{TsFont("Arial", 10.0f, {}, scRed)};
  EXPECT_EQ(FindFontInList(values, "ARIAL", 10.0f, {}, scRed, fpNormal), 0);
}

TEST(TsIntegerStack, PushPop) {
  TsIntegerStack s;
  // An empty stack returns -1 and stays usable.
  EXPECT_EQ(s.Pop(), -1);
  s.Push(7);
  s.Push(9);
  EXPECT_EQ(s.Pop(), 9);
  EXPECT_EQ(s.Pop(), 7);
  EXPECT_EQ(s.Pop(), -1);
}

}  // namespace
}  // namespace orla
