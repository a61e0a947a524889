// Whole streams in and out of compound files: the layout a new file gets, what reading finds,
// and files that are not compound files at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "cfb_test_util.h"
#include "formats/cfb/ole_layer.h"
#include "formats/cfb/ole_storage.h"
#include "model/types.h"

namespace orla::cfbtest {
namespace {

TEST(CfbLayout, RegularStreamsOwnExactlyTheSectorsTheirDataNeeds) {
  struct Case {
    size_t size;
    std::vector<uint32_t> chain;
    size_t fileSize;
  };
  const Case cases[] = {
      {4096, Range(2, 9), 512 + 10 * 512},
      {8192, Range(2, 17), 512 + 18 * 512},
      // The stream runs on past sector 127; FAT sector 1 comes after it, in sector 139.
      {70000, Range(2, 138), 72192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string f = WriteWorkbook(Pattern(c.size));
    EXPECT_EQ(f.size(), c.fileSize);
    EXPECT_EQ(U32(f, EntryOffset(1) + 116), 2u);
    EXPECT_EQ(U32(f, EntryOffset(1) + 120), c.size);
    EXPECT_EQ(Chain(f, 2), c.chain);
    EXPECT_EQ(FATEntry(f, 0), FATSECT);
    EXPECT_EQ(Chain(f, U32(f, 48)), std::vector<uint32_t>{1});  // the directory
    EXPECT_EQ(U32(f, 44), c.size == 70000 ? 2u : 1u);           // FAT sectors
    if (c.size == 70000) {
      EXPECT_EQ(FATSectorLocation(f, 1), 139u);
      EXPECT_EQ(FATEntry(f, 139), FATSECT);
    }
    EXPECT_EQ(ReadWorkbook(f), Pattern(c.size));
  }
}

TEST(CfbLayout, SmallStreamGoesToTheMiniStream) {
  const std::string f = WriteWorkbook(Pattern(3000));
  EXPECT_EQ(f.size(), 5120u);
  // "Workbook": size 3000 from mini sector 0.
  EXPECT_EQ(U32(f, EntryOffset(1) + 120), 3000u);
  EXPECT_EQ(U32(f, EntryOffset(1) + 116), 0u);
  // MiniFAT in sector 2 alone, counted once in the header.
  EXPECT_EQ(U32(f, 60), 2u);
  EXPECT_EQ(U32(f, 64), 1u);
  EXPECT_EQ(Chain(f, 2), std::vector<uint32_t>{2});
  // Root: the mini stream, 47 mini sectors in sectors 3-8.
  EXPECT_EQ(U32(f, EntryOffset(0) + 116), 3u);
  EXPECT_EQ(U32(f, EntryOffset(0) + 120), 3008u);
  EXPECT_EQ(Chain(f, 3), Range(3, 8));
  // The MiniFAT links mini sectors 0..46 and leaves the rest free.
  for (uint32_t m = 0; m < 46; ++m) ASSERT_EQ(U32(f, SectorOffset(2) + 4 * m), m + 1);
  EXPECT_EQ(U32(f, SectorOffset(2) + 4 * 46), ENDOFCHAIN);
  EXPECT_EQ(U32(f, SectorOffset(2) + 4 * 47), FREESECT);
  EXPECT_EQ(f.compare(SectorOffset(3), 3000, Pattern(3000)), 0);
  EXPECT_EQ(ReadWorkbook(f), Pattern(3000));
}

TEST(CfbLayout, LargeStreamRunsWholeWithItsTablesBehindIt) {
  // 15,625 stream sectors from sector 2; then FAT sectors 1-123 and the one DIFAT sector the
  // 124 FAT sectors need (the header holds 109), which describe themselves too.
  const std::string f = WriteWorkbook(Pattern(8000000));
  EXPECT_EQ(Chain(f, 2), Range(2, 15626));
  EXPECT_EQ(U32(f, 44), 124u);
  EXPECT_EQ(U32(f, 68), 15750u);  // first DIFAT sector
  EXPECT_EQ(U32(f, 72), 1u);
  EXPECT_EQ(FATEntry(f, 15750), DIFSECT);
  for (uint32_t k = 1; k < 124; ++k) {
    ASSERT_EQ(FATSectorLocation(f, k), 15626 + k) << k;
    ASSERT_EQ(FATEntry(f, 15626 + k), FATSECT) << k;
  }
  // The DIFAT sector lists FAT sectors 109-123, then nothing.
  EXPECT_EQ(U32(f, SectorOffset(15750) + 14 * 4), 15749u);
  EXPECT_EQ(U32(f, SectorOffset(15750) + 15 * 4), FREESECT);
  EXPECT_EQ(U32(f, SectorOffset(15750) + 127 * 4), ENDOFCHAIN);
  EXPECT_EQ(f.size(), 512 + 15751 * 512u);
  EXPECT_EQ(ReadWorkbook(f), Pattern(8000000));
}

TEST(CfbLayout, FilesThatReceivedNothingArePaddedWithFF) {
  // The skeleton of a new file: header, FAT sector, directory sector.
  TMemoryStream host;
  {
    TVirtualLayer_OLE layer(&host);
    ASSERT_TRUE(layer.Format());
    EXPECT_EQ(layer.Directory().size(), 1u);
    EXPECT_FALSE(layer.FileExists("/Workbook"));
    layer.Close();
  }
  const std::string& f = host.DataString();
  ASSERT_EQ(f.size(), 1536u);
  EXPECT_EQ(f.substr(1280), std::string(256, '\xFF'));
  EXPECT_EQ(U16(f, 64 + EntryOffset(0)), 22);
  EXPECT_EQ(FATEntry(f, 1), ENDOFCHAIN);

  // An empty document: root, "Workbook" of size 0 without sectors, then empty entries to the
  // end of the sector: zeros but for sibling and child ids that link nowhere.
  const std::string e = WriteWorkbook("");
  ASSERT_EQ(e.size(), 1536u);
  EXPECT_EQ(U32(e, EntryOffset(1) + 116), ENDOFCHAIN);
  EXPECT_EQ(U32(e, EntryOffset(1) + 120), 0u);
  const std::string emptyEntry =
      std::string(68, '\0') + std::string(12, '\xFF') + std::string(48, '\0');
  EXPECT_EQ(e.substr(EntryOffset(2), 128), emptyEntry);
  EXPECT_EQ(e.substr(EntryOffset(3), 128), emptyEntry);
  EXPECT_EQ(ReadWorkbook(e), "");
}

TEST(CfbLayout, PiecesAreJoinedInOrder) {
  const std::string all = Pattern(20000);
  TMemoryStream sheet(all.substr(100, 15000));
  sheet.SetPosition(777);  // read from its start whatever its position
  const auto* bytes = reinterpret_cast<const uint8_t*>(all.data());
  const TOLEDocumentPiece pieces[] = {
      {std::span<const uint8_t>(bytes, 100), nullptr},
      {{}, &sheet},
      {std::span<const uint8_t>(bytes + 15100, 4900), nullptr},
  };
  TMemoryStream target;
  TOLEStorage().WriteOLEStream(target, pieces, "Workbook");
  EXPECT_EQ(target.DataString(), WriteWorkbook(all));
}

TEST(CfbRead, NotACompoundFileReadsNothingAndRaisesNothing) {
  std::string good = WriteWorkbook(Pattern(100));
  std::string wrongSignature = good;
  wrongSignature[7] = 'X';
  const std::string cases[] = {good.substr(0, 511), wrongSignature, "", std::string(4096, '\0')};
  for (const std::string& data : cases) {
    TMemoryStream host(data);
    TOLEDocument doc;
    EXPECT_NO_THROW(TOLEStorage().ReadOLEStream(host, doc, "Workbook"));
    EXPECT_EQ(doc.Stream, nullptr);
    EXPECT_FALSE(OLEFileExists(host, "/Workbook"));
    TVirtualLayer_OLE layer(&host);
    EXPECT_FALSE(layer.Mount());
    EXPECT_FALSE(layer.FileExists("/Workbook"));
    EXPECT_EQ(layer.OpenFile("/Workbook", fmOpenRead), 0u);
    EXPECT_EQ(host.DataString(), data);  // nothing written back
  }
}

TEST(CfbRead, UnsupportedVersionAndGeometryRaise) {
  struct Case {
    uint16_t version, shift, miniShift;
    uint32_t cutoff;
    const char* message;
  };
  const Case cases[] = {
      {5, 9, 6, 4096, "OLE file version 5 not supported."},
      {2, 9, 6, 4096, "OLE file version 2 not supported."},
      {3, 12, 6, 4096, "Damaged compound file: unsupported sector size."},
      {4, 9, 6, 4096, "Damaged compound file: unsupported sector size."},
      {3, 0, 6, 4096, "Damaged compound file: unsupported sector size."},
      {3, 31, 6, 4096, "Damaged compound file: unsupported sector size."},
      {3, 9, 7, 4096, "Damaged compound file: unsupported sector size."},
      {3, 9, 6, 0, "Damaged compound file: unsupported sector size."},
  };
  for (const Case& c : cases) {
    std::string f = WriteWorkbook(Pattern(100));
    Put16(f, 26, c.version);
    Put16(f, 30, c.shift);
    Put16(f, 32, c.miniShift);
    Put32(f, 56, c.cutoff);
    TMemoryStream host(f);
    TOLEDocument doc;
    try {
      TOLEStorage().ReadOLEStream(host, doc, "Workbook");
      ADD_FAILURE() << c.message;
    } catch (const EReVuriradedozReader& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CfbRead, VersionFourFileHasItsSectorsAfterA4096ByteHeaderArea) {
  const std::string data = Pattern(5000);
  std::vector<uint32_t> fat = {FATSECT, ENDOFCHAIN, 3, ENDOFCHAIN};
  std::string dir = Entry(u"Root Entry", 5, NOSTREAM, NOSTREAM, 1, ENDOFCHAIN, 0) +
                    Entry(u"Workbook", 2, NOSTREAM, NOSTREAM, NOSTREAM, 2, 5000);
  const std::string f = MakeFile(4, fat, {"", dir, data.substr(0, 4096), data.substr(4096)});
  ASSERT_EQ(f.size(), 4096u * 5);
  EXPECT_EQ(f.compare(4096 * 3, 4096, data.substr(0, 4096)), 0);  // sector 2 at 3 × 4096
  EXPECT_EQ(ReadWorkbook(f), data);
}

TEST(CfbRead, ByteSwappedFileIsReadWithItsNumbersReversed) {
  // The same file with every multi-byte number of header, FAT and directory stored big-endian.
  const std::string data = Pattern(5000);
  std::vector<uint32_t> fat = {FATSECT, ENDOFCHAIN};
  for (uint32_t n = 2; n < 11; ++n) fat.push_back(n + 1);
  fat.push_back(ENDOFCHAIN);
  std::string dir = Entry(u"Root Entry", 5, NOSTREAM, NOSTREAM, 1, ENDOFCHAIN, 0) +
                    Entry(u"Workbook", 2, NOSTREAM, NOSTREAM, NOSTREAM, 2, 5000);
  std::vector<std::string> sectors = {"", dir};
  for (size_t i = 0; i < 10; ++i) sectors.push_back(data.substr(i * 512, 512));
  std::string f = MakeFile(3, fat, sectors);
  auto swap = [&](size_t off, int width) {
    for (int i = 0; i < width / 2; ++i) std::swap(f[off + static_cast<size_t>(i)], f[off + static_cast<size_t>(width - 1 - i)]);
  };
  for (size_t off = 24; off < 40; off += 2) swap(off, 2);
  for (size_t off = 40; off < 512; off += 4) swap(off, 4);
  for (size_t off = 0; off < 512; off += 4) swap(SectorOffset(0) + off, 4);
  for (uint32_t e = 0; e < 2; ++e) {
    for (size_t off = 0; off < 66; off += 2) swap(EntryOffset(e) + off, 2);
    for (size_t off : {68, 72, 76, 96, 116, 120, 124}) swap(EntryOffset(e) + off, 4);
  }
  EXPECT_EQ(ReadWorkbook(f), data);
}

TEST(CfbRead, FreedEntryBeforeTheStreamDoesNotHideIt) {
  const std::string data = Pattern(5000);
  std::vector<uint32_t> fat = {FATSECT, ENDOFCHAIN};
  for (uint32_t n = 2; n < 11; ++n) fat.push_back(n + 1);
  fat.push_back(ENDOFCHAIN);
  const std::string dir = Entry(u"Root Entry", 5, NOSTREAM, NOSTREAM, 2, ENDOFCHAIN, 0) +
                          std::string(128, '\0') +
                          Entry(u"Workbook", 2, NOSTREAM, NOSTREAM, NOSTREAM, 2, 5000);
  std::vector<std::string> sectors = {"", dir};
  for (size_t i = 0; i < 10; ++i) sectors.push_back(data.substr(i * 512, 512));
  const std::string f = MakeFile(3, fat, sectors);
  EXPECT_EQ(ReadWorkbook(f), data);
  TMemoryStream host(f);
  EXPECT_TRUE(OLEFileExists(host, "/Workbook"));
  EXPECT_FALSE(OLEFileExists(host, "/Book"));
}

TEST(CfbRead, StreamCutShortOfItsSizeRaises) {
  // The last sector of the stream is missing from the file: its chain still names it.
  std::string f = WriteWorkbook(Pattern(5000));
  f.resize(f.size() - 200);
  TMemoryStream host(f);
  TOLEDocument doc;
  try {
    TOLEStorage().ReadOLEStream(host, doc, "Workbook");
    ADD_FAILURE();
  } catch (const EReVuriradedozReader& e) {
    EXPECT_STREQ(e.what(), "Damaged compound file: stream \"Workbook\" is shorter than its size.");
  }
  EXPECT_EQ(doc.Stream, nullptr);
}

TEST(CfbRead, OtherStreamNameFindsNothing) {
  const std::string f = WriteWorkbook(Pattern(100), "Book");
  EXPECT_EQ(ReadWorkbook(f, "Book"), Pattern(100));
  EXPECT_EQ(ReadWorkbook(f, "Workbook"), "<none>");
  EXPECT_EQ(ReadWorkbook(f, "book"), "<none>");  // names compare exactly
}

}  // namespace
}  // namespace orla::cfbtest

namespace orla::cfbtest {
namespace {

// A document stream that fails half-way.
class TFailingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    if (GetPosition() >= 6000) throw EReadError("disk gone");
    return TMemoryStream::Read(buffer, std::min<int64_t>(count, 6000 - GetPosition()));
  }
};

TEST(CfbFile, WriteOLEFileReplacesOnlyByACompleteFile) {
  const std::string dir = testing::TempDir() + "cfb_file_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string name = dir + "/book.xls";
  TOLEStorage storage;
  TOLEDocument doc;
  doc.Stream = std::make_unique<TMemoryStream>(Pattern(70000));
  storage.WriteOLEFile(name, doc, false, "Workbook");
  const std::string first = ReadFile(name);
  EXPECT_EQ(first, WriteWorkbook(Pattern(70000)));  // the same bytes on a file host
  {
    TFileStream in(name, fmOpenRead);
    TOLEDocument back;
    storage.ReadOLEStream(in, back, "Workbook");
    ASSERT_NE(back.Stream, nullptr);
    EXPECT_EQ(back.Stream->ReadRest(), Pattern(70000));
  }
  try {
    storage.WriteOLEFile(name, doc, false, "Workbook");
    ADD_FAILURE();
  } catch (const EStreamError& e) {
    EXPECT_EQ(std::string(e.what()), "File \"" + name + "\" already exists.");
  }
  TOLEDocument failing;
  failing.Stream = std::make_unique<TFailingStream>(Pattern(9000));
  EXPECT_THROW(storage.WriteOLEFile(name, failing, true, "Workbook"), EReadError);
  EXPECT_EQ(ReadFile(name), first);
  doc.Stream = std::make_unique<TMemoryStream>(Pattern(300));
  storage.WriteOLEFile(name, doc, true, "Book");
  EXPECT_EQ(ReadFile(name), WriteWorkbook(Pattern(300), "Book"));
  // A file host is written through other calls (FAT and DIFAT sectors joined to the data):
  // the bytes are those of a memory host.
  doc.Stream = std::make_unique<TMemoryStream>(Pattern(8000000));
  storage.WriteOLEFile(name, doc, true, "Workbook");
  EXPECT_TRUE(ReadFile(name) == WriteWorkbook(Pattern(8000000)));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orla::cfbtest
