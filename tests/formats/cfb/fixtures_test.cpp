// Files checked against other programs: compound files this library writes (verified once
// with independent readers, see data/check_peers.py) must come out byte for byte the same,
// and the Workbook streams of .xls files written by spreadsheet programs must read back as
// those readers extracted them. Damaged files must end with the reader's exception naming the
// damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../io/orla_dump_run.h"
#include "cfb_test_util.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/model/types.h"

namespace orla::cfbtest {
namespace {

namespace fs = std::filesystem;
// Holds the library against files kept under the test tree. Written workbooks are compared as
// whole files, spreadsheet workbooks by their stream and by the text the dump tool prints, and
// damaged files by the message that ends the read. Fixtures are loaded whole into strings, and
// failures are labelled with the size or name at hand. Setting ORLA_CFB_WRITE_PEERS makes the
// first test also write its files out before it compares.
const fs::path kData = fs::path(ORLA_TEST_DIR) / "formats" / "cfb" / "data";

// A file that cannot be opened gives an empty string, so callers must check for that before they
// compare.
std::string ReadGzip(const fs::path& p) {
  std::string out;
  gzFile f = gzopen(p.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  // gzread returns 0 at the end and -1 on an error, and both end the loop. Only n bytes are
  // appended because the last block is usually shorter than the buffer.
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// 4095 is the last size kept in the mini stream and 4096 the first in regular sectors. 70000 needs
// a second FAT sector, and 8000000 a DIFAT sector.
const size_t kPeerSizes[] = {100, 3000, 4095, 4096, 8192, 70000, 8000000};

TEST(CfbPeers, WrittenFilesMatchTheCheckedOnes) {
  // ORLA_CFB_WRITE_PEERS=DIR writes every file (the largest too) for data/check_peers.py.
  if (const char* dir = std::getenv("ORLA_CFB_WRITE_PEERS")) {
    // DIR must already exist: ofstream creates files, not directories.
    for (size_t size : kPeerSizes)
      std::ofstream(fs::path(dir) / ("workbook_" + std::to_string(size) + ".cfb"),
                    std::ios::binary)
          << WriteWorkbook(Pattern(size));
  }
  for (size_t size : kPeerSizes) {
    SCOPED_TRACE(size);
    if (size > 70000) continue;  // too large to keep: checked by hand
    const std::string written = WriteWorkbook(Pattern(size));
    const std::string name = "workbook_" + std::to_string(size) + ".cfb";
    const fs::path plain = kData / "peers" / name;
    const std::string expected =
        fs::exists(plain) ? ReadFile(plain) : ReadGzip(kData / "peers" / (name + ".gz"));
    // With neither the plain nor the gzipped copy present, expected is empty, and the test stops
    // here.
    ASSERT_FALSE(expected.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary contents.
    EXPECT_TRUE(written == expected);
    // Reads the kept bytes, not the ones just written, so the reader is checked even when the
    // writer's output differs.
    EXPECT_EQ(ReadWorkbook(expected), Pattern(size));
  }
}

TEST(CfbPeers, WorkbookStreamsOfSpreadsheetProgramsReadAsExtracted) {
  for (const char* name : {"libreoffice_one", "libreoffice_many", "gnumeric_one", "gnumeric_many"}) {
    SCOPED_TRACE(name);
    const std::string file = ReadFile(kData / "xls" / (std::string(name) + ".xls"));
    const std::string stream = ReadFile(kData / "xls" / (std::string(name) + ".Workbook"));
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(ReadWorkbook(file) == stream);
    TMemoryStream host(file);
    EXPECT_TRUE(OLEFileExists(host, "/Workbook"));
    // "Book" is the tail of "Workbook", so a lookup that matched part of a name would fail here.
    EXPECT_FALSE(OLEFileExists(host, "/Book"));
  }
}

TEST(CfbPeers, DirectoryDumps) {
  for (const char* name : {"libreoffice_one", "gnumeric_many"}) {
    SCOPED_TRACE(name);
    // Starts at a failing value, so a run that never sets it cannot pass as success.
    int status = -1;
    const std::string out = test::RunOrlaDump(
        "--cfb " + (kData / "xls" / (std::string(name) + ".xls")).string(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, ReadFile(kData / "xls" / (std::string(name) + ".cfbdump")));
  }
  int status = -1;
  test::RunOrlaDump("--cfb " + (kData / "damaged" / "child_out_of_range.cfb").string() + " 2>/dev/null",
                    status);
  EXPECT_NE(status, 0);
}

// Mounts, lists the root and reads every stream listed.
std::string Outcome(const std::string& file) {
  try {
    TMemoryStream host(file);
    TVirtualLayer_OLE layer(&host);
    if (!layer.Mount()) return "not mounted";
    for (const TVirtualLayer_Item& item : layer.FindFiles("/", "*").Items) {
      // Each stream is read through a fresh host and document, apart from the layer still mounted
      // on the first host.
      TMemoryStream again(file);
      TOLEDocument doc;
      TOLEStorage().ReadOLEStream(again, doc, item.Name);
      // Catches a stream that comes back missing or short without an exception; no case expects
      // this text, so the test fails.
      if (!doc.Stream || doc.Stream->GetSize() != item.Size) return "short read of " + item.Name;
    }
    return "ok";
  } catch (const EReVuriradedozReader& e) {
    return e.what();
  }
}

TEST(CfbDamaged, EachDamageEndsWithItsMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"valid", "ok"},
      {"fat_cycle", "Damaged compound file: sector chain loops."},
      {"difat_cycle", "Damaged compound file: sector chain loops."},
      {"minifat_chain_cycle", "Damaged compound file: sector chain loops."},
      {"minifat_link_cycle", "Damaged compound file: sector chain loops."},
      {"fat_id_past_end", "Damaged compound file: sector 5000 is out of range."},
      {"difat_id_past_end", "Damaged compound file: sector 77777 is out of range."},
      {"difat_freesect", "Damaged compound file: stream \"Workbook\" is shorter than its size."},
      {"minifat_id_past_end", "Damaged compound file: sector 900 is out of range."},
      {"sibling_cycle", "Damaged compound file: directory tree is invalid."},
      {"child_out_of_range", "Damaged compound file: directory tree is invalid."},
      {"sector_shift_0", "Damaged compound file: unsupported sector size."},
      {"sector_shift_31", "Damaged compound file: unsupported sector size."},
      {"size_ffffffff", "Damaged compound file: stream \"Workbook\" is shorter than its size."},
      {"cut_in_half", "Damaged compound file: sector 7 is out of range."},
  };
  for (auto [name, message] : cases) {
    const std::string file = ReadFile(kData / "damaged" / (std::string(name) + ".cfb"));
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_EQ(Outcome(file), message) << name;
  }
}

}  // namespace
}  // namespace orla::cfbtest
