// Files that are no workbook to read, said as such through the library: files of no bytes,
// encrypted workbooks, and compound files that other programs read although they bend the
// format (stream names in other case, damaged property streams).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "biff/biff8_records_util.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/io/reader_writer.h"
#include "orla/io/registry.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::TBiffBytes;
using test::TBiffStream;

const fs::path kCfbData = fs::path(ORLA_TEST_DIR) / "formats" / "cfb" / "data" / "xls";

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class UnreadableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("unreadable-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The message of a load that fails, "" when it succeeds.
  static std::string LoadError(const std::string& path, TsWorkbook& wb) {
    try {
      wb.ReadFromFile(path);
    } catch (const EReVuriradedozReader& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir_;
};

TEST_F(UnreadableFiles, EveryReaderSaysAFileOfNoBytesIsEmpty) {
  const std::string empty = Write("empty", "");
  for (TsSpreadFormatID id : GetSpreadFormats(sfmRead)) {
    SCOPED_TRACE(id);
    TsWorkbook wb;
    try {
      wb.ReadFromFile(empty, id);
      ADD_FAILURE() << "read";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(std::string(e.what()), kEmptyFileMessage);
    }
    TMemoryStream stream;
    try {
      wb.ReadFromStream(stream, id);
      ADD_FAILURE() << "read";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(std::string(e.what()), kEmptyFileMessage);
    }
    EXPECT_EQ(wb.GetWorksheetCount(), 0);
  }
  // Told by content or by extension alike.
  for (const char* name : {"empty.csv", "empty.xlsx", "empty.xls", "empty.ods", "empty.txt"}) {
    SCOPED_TRACE(name);
    TsWorkbook wb;
    EXPECT_THAT(LoadError(Write(name, ""), wb), HasSubstr(std::string(kEmptyFileMessage)));
    EXPECT_EQ(wb.GetWorksheetCount(), 0);
  }
  // An empty clipboard text pastes nothing, without an error.
  TsWorkbook target;
  target.AddWorksheet("S");
  TMemoryStream clip;
  EXPECT_NO_THROW(target.PasteFromClipboardStream(&clip, sfidCSV, coCopyCell, TsStreamParams()));
}

// A password-protected .xlsx is a compound file of an encryption header and the encrypted
// package; the streams' names are what tells it.
std::string EncryptedPackage() {
  const std::string package = TBiffBytes().U32(3000).U32(0).str() + std::string(3008, '\x5A');
  const std::string info =
      TBiffBytes().U16(4).U16(4).U32(0x40).str() +
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<encryption "
      "xmlns=\"http://schemas.microsoft.com/office/2006/encryption\"/>";
  const TOLEDocumentPiece piece{{reinterpret_cast<const uint8_t*>(package.data()), package.size()}};
  const TOLESideStream sides[] = {{"EncryptionInfo", info}};
  TMemoryStream out;
  TOLEStorage().WriteOLEStream(out, std::span<const TOLEDocumentPiece>(&piece, 1),
                               "EncryptedPackage", sides);
  return out.TakeData();
}

// An .xls whose globals begin with the password record: the records after it are encrypted.
std::string EncryptedXls() {
  TBiffStream s;
  s.Rec(0x0809, TBiffBytes().U16(0x0600).U16(0x0005).U16(0).U16(0).U32(0).U32(0));
  s.Rec(0x002F, TBiffBytes().U16(1).U16(1).U16(1).Str(std::string(48, '\x11')));
  s.Rec(0x00E1, std::string(2, '\x7F'));
  s.Rec(0x000A, TBiffBytes());
  return test::Compound(s.str(), "Workbook");
}

TEST_F(UnreadableFiles, EncryptedWorkbooksAreSaidToNeedAPassword) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"secret.xlsx", EncryptedPackage()}, {"secret.xlsm", EncryptedPackage()},
      {"secret.xls", EncryptedPackage()},  {"secret", EncryptedPackage()},
      {"secret.xls", EncryptedXls()},      {"xls-named.xlsx", EncryptedXls()},
      // Saved by LibreOffice with the password "secret".
      {"libreoffice.xls", ReadBytes(kCfbData / "libreoffice_encrypted.xls")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TsWorkbook wb;
    const std::string error = LoadError(Write(c.name, c.bytes), wb);
    EXPECT_THAT(error, HasSubstr(std::string(kEncryptedFileMessage)));
    EXPECT_THAT(error, Not(HasSubstr("ZIP")));
    EXPECT_EQ(wb.GetWorksheetCount(), 0);
  }
}

// The bytes of a name as a directory entry holds it (UTF-16LE), to find the entry in a file.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// An .xls with its directory entries changed in place.
std::string Altered(const std::string& file, const std::string& name,
                    const std::string& newName, uint32_t newSize = 0) {
  std::string f = file;
  const size_t at = f.find(Utf16(name) + std::string(2, '\0'));
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return f;
  f.replace(at, newName.size() * 2, Utf16(newName));
  if (newSize != 0)
    for (int k = 0; k < 4; ++k) f[at + 120 + static_cast<size_t>(k)] = static_cast<char>(newSize >> (8 * k));
  return f;
}

std::string FirstSheetText(TsWorkbook& wb) {
  std::string text;
  TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  if (!sheet) return "<no sheet>";
  for (uint32_t r = 0; r <= sheet->GetLastOccupiedRowIndex(); ++r)
    for (uint32_t c = 0; c <= sheet->GetLastOccupiedColIndex(); ++c)
      if (sheet->FindCell(r, c)) text += sheet->ReadAsTextAt(r, c) + ";";
  return text;
}

// Stream names compare without case in compound files, and a damaged property stream costs the
// document's properties, never its cells.
TEST_F(UnreadableFiles, CompoundFilesOtherProgramsReadAreRead) {
  const std::string original = ReadBytes(kCfbData / "gnumeric_one.xls");
  ASSERT_FALSE(original.empty());
  TsWorkbook plain;
  ASSERT_EQ(LoadError(Write("plain.xls", original), plain), "");
  const std::string cells = FirstSheetText(plain);
  ASSERT_NE(cells, "");
  ASSERT_FALSE(plain.Properties.Empty());
  const struct {
    const char* name;
    std::string bytes;
    const char* log;  // a line of the log that says what was left out
  } cases[] = {
      {"upper.xls", Altered(original, "Workbook", "WORKBOOK"), nullptr},
      {"lower.xls", Altered(original, "Workbook", "workbook"), nullptr},
      {"short-property-set.xls",
       Altered(original, "\x05SummaryInformation", "\x05SummaryInformation", 4000),
       "stream \"SummaryInformation\" is shorter than its size"},
      {"short-property-set-upper.xls",
       Altered(Altered(original, "\x05" "DocumentSummaryInformation",
                       "\x05" "DocumentSummaryInformation", 4095),
               "Workbook", "WORKBOOK"),
       "stream \"DocumentSummaryInformation\" is shorter than its size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TsWorkbook wb;
    EXPECT_EQ(LoadError(Write(c.name, c.bytes), wb), "");
    EXPECT_EQ(FirstSheetText(wb), cells);
    bool logged = c.log == nullptr;
    for (const std::string& line : wb.ErrorMsgList)
      logged |= c.log && line.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged) << (c.log ? c.log : "");
  }
}

}  // namespace
}  // namespace orla
