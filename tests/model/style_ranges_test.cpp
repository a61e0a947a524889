#include "orla/model/style_ranges.h"

#include <gtest/gtest.h>

#include <string>

namespace orla {
namespace {

// "col:first-last=format ..." of all runs, to compare whole states at once.
std::string Runs(const TsStyleRanges& s) {
  std::string out;
  for (const auto& [col, runs] : s.Columns())
    for (const auto& r : runs)
      out += std::to_string(col) + ":" + std::to_string(r.First) + "-" + std::to_string(r.Last) +
             "=" + std::to_string(r.FormatIndex) + " ";
  return out;
}

TEST(StyleRanges, SetSplitsJoinsAndClears) {
  struct Step {
    uint32_t R1, C1, R2, C2;
    int32_t F;
    const char* After;
  } steps[] = {
      {10, 0, 19, 1, 5, "0:10-19=5 1:10-19=5 "},
      {20, 0, 29, 0, 5, "0:10-29=5 1:10-19=5 "},       // appended and joined
      {15, 0, 16, 0, 7, "0:10-14=5 0:15-16=7 0:17-29=5 1:10-19=5 "},  // split
      {15, 0, 16, 0, 5, "0:10-29=5 1:10-19=5 "},       // joined again on both sides
      {0, 1, 12, 1, 6, "0:10-29=5 1:0-12=6 1:13-19=5 "},  // overlaps the start
      {12, 0, 100, 1, 0, "0:10-11=5 1:0-11=6 "},       // cleared across runs
      {0, 0, 11, 1, 0, ""},                             // empty columns go
  };
  TsStyleRanges s;
  for (const Step& st : steps) {
    s.Set(st.R1, st.C1, st.R2, st.C2, st.F);
    EXPECT_EQ(Runs(s), st.After) << st.R1 << "-" << st.R2 << " " << st.F;
  }
  EXPECT_TRUE(s.Empty());
}

TEST(StyleRanges, GetAndEdit) {
  TsStyleRanges s;
  s.Set(2, 3, 1000000, 4, 9);
  s.Set(500, 3, 600, 3, 8);
  const struct {
    uint32_t Row, Col;
    int32_t Want;
  } cases[] = {{1, 3, 0}, {2, 3, 9}, {499, 3, 9}, {500, 3, 8}, {600, 3, 8}, {601, 3, 9},
               {1000000, 4, 9}, {1000001, 4, 0}, {10, 5, 0}, {10, 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(s.Get(c.Row, c.Col), c.Want) << c.Row << "," << c.Col;
  // An edit of rows 550..700 changes only those parts; equal neighbours join.
  s.Edit(550, 0, 700, 10, [](int32_t f) { return f == 8 ? 9 : f + 1; });
  EXPECT_EQ(Runs(s), "3:2-499=9 3:500-549=8 3:550-600=9 3:601-700=10 3:701-1000000=9 "
                     "4:2-549=9 4:550-700=10 4:701-1000000=9 ");
}

}  // namespace
}  // namespace orla
