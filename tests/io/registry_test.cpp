/*
 * Checks the table of spreadsheet formats: its order, which directions an entry supports, the
 * lookup by file extension and the registration of further formats. The fixture fills a fresh
 * registry for each of its tests, so entries moved or added in one do not reach the next. The last
 * test instead creates readers and writers from a workbook and an id alone.
 */
#include "orla/io/registry.h"

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orla/model/workbook.h"

namespace orla {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<TsSpreadFormatID> ListOrder(const TsSpreadFormatRegistry& r) {
  std::vector<TsSpreadFormatID> ids;
  for (size_t i = 0; i < r.Count(); ++i) ids.push_back(r.Item(i).FormatID);
  return ids;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBuiltinSpreadFormats(reg); }
  TsSpreadFormatRegistry reg;
};

TEST_F(RegistryTest, BuiltinTableAndDirections) {
  EXPECT_THAT(ListOrder(reg), ElementsAre(0, 1, 2, 4, 3, 5, 11, 6, 7, 8, 9));
  EXPECT_TRUE(reg.GetReaderClass(sfidExcelXML));
  EXPECT_TRUE(reg.GetReaderClass(11));  // .tcd files: read only
  EXPECT_FALSE(reg.GetWriterClass(11));
  EXPECT_FALSE(reg.GetReaderClass(sfidWikiTableWikiMedia));
  EXPECT_FALSE(reg.GetWriterClass(sfidWikiTablePipes));
  EXPECT_TRUE(reg.GetReaderClass(sfidCSV));
  EXPECT_TRUE(reg.GetWriterClass(sfidCSV));
  EXPECT_EQ(reg.GetDefaultExtension(sfidOOXML), ".xlsx");
  // An id that is not in the table gives an empty extension, an empty class or a null entry here,
  // not an exception. GetFormats is stricter and throws for an unknown priority id.
  EXPECT_EQ(reg.GetDefaultExtension(42), "");
  EXPECT_FALSE(reg.GetReaderClass(42));
  EXPECT_EQ(reg.FindFormat(-1), nullptr);
}

TEST_F(RegistryTest, PriorityMovesToTheFrontForGood) {
  // The priority id moves within the table itself, so 0, 1, 2, 4 becomes 2, 0, 1, 4 and later
  // calls without a priority see that order too. Id 9 is absent because it has no reader.
  EXPECT_THAT(reg.GetFormats(sfmRead, {2}), ElementsAre(2, 0, 1, 4, 3, 5, 11, 6, 7, 8));
  EXPECT_THAT(ListOrder(reg), ElementsAre(2, 0, 1, 4, 3, 5, 11, 6, 7, 8, 9));
  // Ids 11 and 8 have no writer, which leaves nine of the eleven formats.
  EXPECT_THAT(reg.GetFormats(sfmWrite, {}), ElementsAre(2, 0, 1, 4, 3, 5, 6, 7, 9));
  EXPECT_EQ(reg.GetFormats(sfmAny, {}).size(), 11u);
  EXPECT_THROW(reg.GetFormats(sfmRead, {77}), std::out_of_range);
}

TEST_F(RegistryTest, FormatsFromFileName) {
  // The case of the extension does not matter, and -1 asks for no priority.
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "Book.XLS", -1), ElementsAre(0, 1, 2));
  // The priority entry is exchanged with the first, not moved.
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmWrite, "Book.XLS", 2), ElementsAre(2, 1, 0));
  // The exchange turned 0, 1, 2 into 2, 1, 0 in the returned list only; the table keeps its order.
  EXPECT_THAT(ListOrder(reg), ElementsAre(0, 1, 2, 4, 3, 5, 11, 6, 7, 8, 9));
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "t.wikitable_wikimedia", -1), IsEmpty());
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmWrite, "t.wikitable_wikimedia", -1), ElementsAre(9));
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "page.HTM", -1), ElementsAre(7));
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "a.xlsm", -1), ElementsAre(4));
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "a.TCD", -1), ElementsAre(11));
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmWrite, "a.tcd", -1), IsEmpty());
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "noext", -1), IsEmpty());
  // A dot in a directory name does not start an extension.
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "dir.csv/noext", -1), IsEmpty());
  // Called for its side effect on the table: 2 now comes first, so the exchange below has nothing
  // left to change.
  reg.GetFormats(sfmRead, {2});
  EXPECT_THAT(reg.GetFormatsFromFileName(sfmRead, "Book.xls", 2), ElementsAre(2, 0, 1));
}

TEST_F(RegistryTest, RegistrationErrors) {
  // The second case lacks both names and extensions and gets the message about extensions, so
  // these are checked before the names. One empty name out of the two is enough for a refusal.
  struct Case {
    TsSpreadFormatID id;
    std::string name, tech;
    std::vector<std::string> exts;
    std::string message;
  } cases[] = {
      {5, "X", "X", {".x"}, "[RegisterSpreadFormat] Spreadsheet format is already registered."},
      {10, "", "", {}, "[RegisterSpreadFormat] File extensions needed for registering a file format."},
      {10, "", "T", {".t"}, "[RegisterSpreadFormat] File format name is not specified."},
      {10, "N", "", {".t"}, "[RegisterSpreadFormat] File format name is not specified."},
  };
  for (const auto& c : cases) {
    try {
      reg.Register(c.id, {}, {}, c.name, c.tech, c.exts);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // A refused registration adds nothing to the table.
    EXPECT_EQ(reg.Count(), 11u);
  }
}

TEST_F(RegistryTest, UserFormatsGetDistinctNegativeIds) {
  // sfidUser asks the registry to make up an id, and the same names and extension may be
  // registered repeatedly.
  EXPECT_EQ(reg.Register(sfidUser, {}, {}, "U", "U", {".u"}), -11);
  EXPECT_EQ(reg.Register(sfidUser, {}, {}, "U", "U", {".u"}), -12);
  std::set<TsSpreadFormatID> ids{-11, -12};
  for (int i = 0; i < 30; ++i) {
    TsSpreadFormatID id = reg.Register(sfidUser, {}, {}, "U", "U", {".u"});
    EXPECT_LT(id, 0);
    EXPECT_TRUE(ids.insert(id).second) << "repeated id " << id;
  }
  for (TsSpreadFormatID id : ids) EXPECT_EQ(reg.FindFormat(id)->FormatID, id);
}

// Returns a fixed text when nothing is thrown, so that a comparison with the expected message
// fails readably.
std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(Workbook, ReaderAndWriterFromTheRegistry) {
  TsWorkbook wb;
  EXPECT_NE(CreateSpreadReader(&wb, sfidCSV), nullptr);
  EXPECT_NE(CreateSpreadWriter(&wb, sfidCSV), nullptr);
  EXPECT_EQ(ErrorText([&] { CreateSpreadReader(&wb, 42); }),
            "Tried to read a spreadsheet using an unsupported format");
  // ErrorText keeps the message but loses the exception's type, so the call is repeated to check
  // that.
  EXPECT_THROW(CreateSpreadReader(&wb, 42), EReVuriradedozReader);
  EXPECT_THROW(CreateSpreadWriter(&wb, 42), EReVuriradedozWriter);
}

}  // namespace
}  // namespace orla
