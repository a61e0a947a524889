// Whole streams in and out of compound files: the layout a new file gets, what reading finds,
// and files that are not compound files at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "cfb_test_util.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/types.h"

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

TEST(CfbRead, GeometryThatCannotBeReadRaises) {
  struct Case {
    uint16_t shift, miniShift;
    uint32_t cutoff;
  };
  const Case cases[] = {{0, 6, 4096}, {31, 6, 4096}, {10, 6, 4096}, {9, 7, 4096}, {9, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    std::string f = WriteWorkbook(Pattern(100));
    Put16(f, 30, c.shift);
    Put16(f, 32, c.miniShift);
    Put32(f, 56, c.cutoff);
    TMemoryStream host(f);
    TOLEDocument doc;
    try {
      TOLEStorage().ReadOLEStream(host, doc, "Workbook");
      ADD_FAILURE();
    } catch (const EReVuriradedozReader& e) {
      EXPECT_STREQ(e.what(), "Damaged compound file: unsupported sector size.");
    }
  }
}

// The version number only names the sector size: a file whose number says otherwise is read
// as its sector size says, with a note.
TEST(CfbRead, VersionThatDoesNotMatchTheSectorSizeIsNoted) {
  const std::string data = Pattern(5000);
  const std::string dir = Entry(u"Root Entry", 5, NOSTREAM, NOSTREAM, 1, ENDOFCHAIN, 0) +
                          Entry(u"Workbook", 2, NOSTREAM, NOSTREAM, NOSTREAM, 2, 5000);
  const std::string large = MakeFile(4, {FATSECT, ENDOFCHAIN, 3, ENDOFCHAIN},
                                     {"", dir, data.substr(0, 4096), data.substr(4096)});
  struct Case {
    std::string file;
    uint16_t version;
    const char* note;
  };
  const Case cases[] = {
      {WriteWorkbook(data), 4, "Compound file of version 4 with sectors of 512 bytes: read as version 3."},
      {WriteWorkbook(data), 5, "Compound file of version 5 with sectors of 512 bytes: read as version 3."},
      {WriteWorkbook(data), 2, "Compound file of version 2 with sectors of 512 bytes: read as version 3."},
      {large, 3, "Compound file of version 3 with sectors of 4096 bytes: read as version 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::string f = c.file;
    Put16(f, 26, c.version);
    TMemoryStream host(f);
    TOLEDocument doc;
    TOLEStorage().ReadOLEStream(host, doc, "Workbook");
    ASSERT_NE(doc.Stream, nullptr);
    EXPECT_TRUE(doc.Stream->ReadRest() == data);
    EXPECT_EQ(doc.Notes, std::vector<std::string>{c.note});
  }
}

// Streams below the file's own cutoff live in the mini stream: a file that moved the cutoff
// has its 3000-byte stream in regular sectors, and reading it with 4096 would take garbage.
TEST(CfbRead, OwnMiniStreamCutoffIsFollowed) {
  const std::string data = Pattern(3000);
  std::vector<uint32_t> fat = {FATSECT, ENDOFCHAIN};
  for (uint32_t n = 2; n < 7; ++n) fat.push_back(n + 1);
  fat.push_back(ENDOFCHAIN);
  const std::string dir = Entry(u"Root Entry", 5, NOSTREAM, NOSTREAM, 1, ENDOFCHAIN, 0) +
                          Entry(u"Workbook", 2, NOSTREAM, NOSTREAM, NOSTREAM, 2, 3000);
  std::vector<std::string> sectors = {"", dir};
  for (size_t i = 0; i < 6; ++i) sectors.push_back(data.substr(i * 512, 512));
  std::string f = MakeFile(3, fat, sectors);
  Put32(f, 56, 2048);
  TMemoryStream host(f);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(host, doc, "Workbook");
  ASSERT_NE(doc.Stream, nullptr);
  EXPECT_TRUE(doc.Stream->ReadRest() == data);
  EXPECT_EQ(doc.Notes, std::vector<std::string>{
                           "Compound file with a mini-stream cutoff of 2048 bytes instead of "
                           "4096: read as the file says."});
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

TEST(CfbRead, NamesCompareWithoutCase) {
  const struct {
    const char* written;
    const char* read;
    bool found;
  } cases[] = {
      {"Book", "Book", true},         {"BOOK", "Book", true},     {"WORKBOOK", "Workbook", true},
      {"workbook", "Workbook", true}, {"Book", "Workbook", false}, {"Ärger", "äRGER", true},
      {"Книга", "КНИГА", true},       {"Book", "Books", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.written) + " / " + c.read);
    const std::string f = WriteWorkbook(Pattern(100), c.written);
    EXPECT_EQ(ReadWorkbook(f, c.read), c.found ? Pattern(100) : "<none>");
    TMemoryStream host(f);
    EXPECT_EQ(OLEFileExists(host, std::string("/") + c.read), c.found);
  }
}

// The property sets written beside the workbook stream, with the directory entry of the side
// stream (entry 2) altered.
std::string WithSideStream(const std::string& workbook, const std::string& side) {
  const TOLEDocumentPiece piece{{reinterpret_cast<const uint8_t*>(workbook.data()), workbook.size()}};
  const TOLESideStream sides[] = {{"\x05SummaryInformation", side}};
  TMemoryStream target;
  TOLEStorage().WriteOLEStream(target, std::span<const TOLEDocumentPiece>(&piece, 1), "Workbook",
                               sides);
  return target.DataString();
}

TOLEDocument ReadWithSide(const std::string& file) {
  TMemoryStream host(file);
  TOLEDocument doc;
  doc.SideNames = {"\x05SummaryInformation"};
  TOLEStorage().ReadOLEStream(host, doc, "Workbook");
  return doc;
}

// A damaged property stream never costs the workbook: what it holds up to the damage is read,
// and the notes say what was left out.
TEST(CfbRead, DamagedSideStreamIsReadAsFarAsItGoes) {
  const std::string workbook = Pattern(5000), side = Pattern(200);
  {
    // Longer than its four mini sectors hold.
    std::string f = WithSideStream(workbook, side);
    Put32(f, EntryOffset(2) + 120, 1000);
    const TOLEDocument doc = ReadWithSide(f);
    ASSERT_NE(doc.Stream, nullptr);
    EXPECT_TRUE(doc.Stream->ReadRest() == workbook);
    EXPECT_EQ(doc.SideData[0], Pattern(256).replace(200, 56, 56, '\0'));
    EXPECT_EQ(doc.Notes, std::vector<std::string>{
                             "Damaged compound file: stream \"SummaryInformation\" is shorter "
                             "than its size (256 of 1000 bytes): the rest is left out."});
  }
  {
    // As large as a regular stream, whose first sector lies past the file's end.
    std::string f = WithSideStream(workbook, side);
    Put32(f, EntryOffset(2) + 120, 9000);
    Put32(f, EntryOffset(2) + 116, 500);
    const TOLEDocument doc = ReadWithSide(f);
    ASSERT_NE(doc.Stream, nullptr);
    EXPECT_TRUE(doc.Stream->ReadRest() == workbook);
    EXPECT_EQ(doc.SideData[0], "");
    ASSERT_EQ(doc.Notes.size(), 1u);
    EXPECT_EQ(doc.Notes[0],
              "Damaged compound file: stream \"SummaryInformation\" is shorter than its size "
              "(0 of 9000 bytes): the rest is left out.");
  }
  {
    // Its mini chain loops: the loop ends it.
    std::string f = WithSideStream(workbook, side);
    const uint32_t miniFat = U32(f, 60);
    const uint32_t first = U32(f, EntryOffset(2) + 116);
    Put32(f, SectorOffset(miniFat) + 4 * (first + 1), first);
    const TOLEDocument doc = ReadWithSide(f);
    ASSERT_NE(doc.Stream, nullptr);
    EXPECT_TRUE(doc.Stream->ReadRest() == workbook);
    EXPECT_EQ(doc.SideData[0], side.substr(0, 128));
    ASSERT_EQ(doc.Notes.size(), 1u);
  }
  // The workbook stream itself stays strict: the same damage there ends the read.
  std::string f = WithSideStream(workbook, side);
  Put32(f, EntryOffset(1) + 120, 9000);
  EXPECT_THROW(ReadWithSide(f), EReVuriradedozReader);
}

// The root entry's size (the mini stream's) beyond its sectors: the small streams that its
// sectors hold are read; one that reaches past them is short.
TEST(CfbRead, RootEntryShorterThanItsSizeKeepsWhatItHolds) {
  const std::string data = Pattern(3000);
  std::string f = WriteWorkbook(data);
  const uint32_t miniSize = U32(f, EntryOffset(0) + 120);
  ASSERT_EQ(miniSize, 3008u);
  Put32(f, EntryOffset(0) + 120, miniSize + 4000);
  TMemoryStream host(f);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(host, doc, "Workbook");
  ASSERT_NE(doc.Stream, nullptr);
  EXPECT_TRUE(doc.Stream->ReadRest() == data);
  EXPECT_EQ(doc.Notes, std::vector<std::string>{
                           "Damaged compound file: stream \"Root Entry\" is shorter than its "
                           "size (3072 of 7008 bytes): the rest is left out."});
  // When the root's sectors end before the workbook stream's mini sectors do, the workbook
  // stream is damaged: the chain of the mini stream (sectors 3 to 8) ends at sector 7.
  ASSERT_EQ(Chain(f, U32(f, EntryOffset(0) + 116)), Range(3, 8));
  Put32(f, SectorOffset(0) + 4 * 7, ENDOFCHAIN);
  EXPECT_THROW(ReadWorkbook(f), EReVuriradedozReader);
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
