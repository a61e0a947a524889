// What the file requester makes of the paths and types the user chose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/platform/toolkit.h"

namespace orla::tk {
namespace {

// The drawer is the folder of the first path after it has been tidied: "/tmp/x/../y/b" gives
// "/tmp/y" and "b".
TEST(FileRequesterAnswer, TheFolderComesFromThePathNotFromTheDialog) {
  const struct {
    std::vector<std::string> paths;
    std::string drawer;
    std::vector<std::string> files;
  } cases[] = {
      {{"/tmp/x/a.xlsx"}, "/tmp/x", {"a.xlsx"}},
      {{"/tmp/x/../y/b"}, "/tmp/y", {"b"}},
      {{"/a.ods"}, "/", {"a.ods"}},
      {{"/d/one.csv", "/d/two.csv"}, "/d", {"one.csv", "two.csv"}},
      // A file of another folder keeps its full path.
      {{"/d/one.csv", "/e/two.csv"}, "/d", {"one.csv", "/e/two.csv"}},
  };
  for (const auto& c : cases) {
    const FileRequestAnswer a = AnswerForPaths(c.paths);
    EXPECT_TRUE(a.ok) << c.paths[0];
    EXPECT_EQ(a.drawer, c.drawer) << c.paths[0];
    EXPECT_EQ(a.files, c.files) << c.paths[0];
  }
  // Without a path the answer is not ok. The case stands outside the table because the loop prints
  // paths[0].
  EXPECT_FALSE(AnswerForPaths({}).ok);
}

// A suffix needs "#?." and then one literal extension. Alternatives, a further wildcard, an empty
// extension or a fixed name such as "a.ods" give an empty string.
TEST(FileRequesterAnswer, OnlyAPlainExtensionIsGivenToABareName) {
  const struct {
    const char *pattern, *suffix;
  } cases[] = {
      {"#?.xlsx", "xlsx"}, {"#?.wikitable_wikimedia", "wikitable_wikimedia"},
      {"#?.(ods|xls)", ""}, {"#?", ""}, {"#?.", ""}, {"a.ods", ""}, {"#?.o?s", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterSuffix(c.pattern), c.suffix) << c.pattern;
}

}  // namespace
}  // namespace orla::tk
