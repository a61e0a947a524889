// Loading and saving through the registry, with small test formats registered as user formats.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orla/io/reader_writer.h"
#include "orla/io/registry.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Test files begin with this line; the test readers recognise nothing else, so they never
// compete with the real formats for other files.
constexpr char kMagic[] = "ORLATEST";

// Compares the next eight bytes with kMagic, which is eight characters long, and puts the position
// back either way so that the following check or read starts at the same place. A stream with
// fewer than eight bytes left does not match.
bool HasMagic(TStream& s) {
  int64_t pos = s.GetPosition();
  char buf[8] = {};
  int64_t n = s.Read(buf, 8);
  s.SetPosition(pos);
  return n == 8 && std::string(buf, 8) == kMagic;
}

// Lines after the magic: "sheet<TAB>row<TAB>col<TAB>text"; "BAD" anywhere fails the read.
class GoodReader : public TsCustomSpreadReader {
 public:
  using TsCustomSpreadReader::TsCustomSpreadReader;
  // Being static, this hides the base class's function of the same name instead of overriding it,
  // so the check runs through the class and needs no reader object.
  static bool CheckFileFormat(TStream& s) { return HasMagic(s); }
  void ReadFromStrings(const TsStringList& lines, TsStreamParams) override {
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i] == "BAD") throw EReVuriradedozReader("good reader: line " + std::to_string(i) + " is bad");
      // Each search starts behind the previous tab, so the three positions cut the line into
      // sheet, row, column and text. In a line with sheet "Data", row 0, column 0 and text "v"
      // they are 4, 6 and 8. The text runs to the end of the line and may hold further tabs.
      auto t1 = lines[i].find('\t'), t2 = lines[i].find('\t', t1 + 1), t3 = lines[i].find('\t', t2 + 1);
      std::string sheetName = lines[i].substr(0, t1);
      // Lines of one sheet need not stand together, because a sheet that exists already is used
      // again.
      TsWorksheet* sheet = FWorkbook->GetWorksheetByName(sheetName);
      if (!sheet) sheet = FWorkbook->AddWorksheet(sheetName);
      TCell* c = sheet->GetCell(static_cast<uint32_t>(std::stoul(lines[i].substr(t1 + 1, t2 - t1 - 1))),
                                static_cast<uint32_t>(std::stoul(lines[i].substr(t2 + 1, t3 - t2 - 1))));
      c->ContentType = ctText;
      c->SetTextValue(lines[i].substr(t3 + 1));
    }
  }
};

// Stores a partial sheet, then always fails.
class FailReader : public TsCustomSpreadReader {
 public:
  using TsCustomSpreadReader::TsCustomSpreadReader;
  static bool CheckFileFormat(TStream& s) { return HasMagic(s); }
  void ReadFromStrings(const TsStringList&, TsStreamParams) override {
    // The sheet is added before the throw, so a load that moves on to another reader has something
    // to clear away.
    FWorkbook->AddWorksheet("Partial");
    throw EReVuriradedozReader("fail reader: cannot read this");
  }
};

class GoodWriter : public TsCustomSpreadWriter {
 public:
  using TsCustomSpreadWriter::TsCustomSpreadWriter;
  // Writes the form that GoodReader takes back, with rows and columns counted from 0. A sheet
  // without cells produces no line, so it does not survive a round trip.
  void WriteToStrings(TsStringList& lines, TsStreamParams) override {
    lines.push_back(kMagic);
    for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
      TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
      for (TCell* c : sheet->Cells.GetEnumerator())
        lines.push_back(sheet->Name() + "\t" + std::to_string(c->Row) + "\t" + std::to_string(c->Col) +
                        "\t" + std::string(c->TextValue()));
    }
    // Thrown when the lines are complete, the latest moment at which this method can fail.
    if (failAfterWriting) throw EReVuriradedozWriter("good writer: simulated failure");
  }
  // Static because the workbook creates the writer itself and leaves a test no object to set this
  // on. The value would outlast a test, so SetUp clears it.
  static inline bool failAfterWriting = false;
};

class ShortNameWriter : public GoodWriter {
 public:
  // The output is GoodWriter's; only the limit on sheet names is set here, for the workbook to
  // check before it saves.
  explicit ShortNameWriter(TsWorkbook* wb) : GoodWriter(wb) { FLimitations.MaxSheetNameLength = 31; }
};

struct TestFormats {
  TsSpreadFormatID fail, good, shortName;
};

// Registers the formats on the first call and returns the same ids from then on. The static local
// matters because each registration with sfidUser adds another entry to the registry, which all
// tests in the process share.
const TestFormats& Formats() {
  static const TestFormats f = [] {
    TestFormats t;
    // An empty class means that the direction is not supported: this format can only be read, and
    // the short-name format below can only be written.
    t.fail = RegisterSpreadFormat(sfidUser, SpreadReaderClass<FailReader>(), {}, "Test fail",
                                  "TFAIL", {".tfail"});
    t.good = RegisterSpreadFormat(sfidUser, SpreadReaderClass<GoodReader>(),
                                  SpreadWriterClass<GoodWriter>(), "Test good", "TGOOD",
                                  {".tgood", ".talt"});
    t.shortName = RegisterSpreadFormat(sfidUser, {}, SpreadWriterClass<ShortNameWriter>(),
                                       "Test short names", "TSHORT", {".tshort"});
    return t;
  }();
  return f;
}

class WorkbookIO : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called for its side effect, since the formats have to be registered before a test loads or
    // saves by extension.
    Formats();
    char tmpl[] = "/tmp/orla-wbio-XXXXXX";
    dir_ = mkdtemp(tmpl);
    GoodWriter::failAfterWriting = false;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& n) const { return dir_ + "/" + n; }
  void Put(const std::string& name, const std::string& data) const {
    std::ofstream f(Path(name), std::ios::binary);
    f << data;
  }
  static std::string Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void SetText(TsWorksheet* s, uint32_t r, uint32_t c, const std::string& t) {
    TCell* cell = s->GetCell(r, c);
    cell->ContentType = ctText;
    cell->SetTextValue(t);
  }
  static std::vector<std::string> SheetNames(const TsWorkbook& wb) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) names.push_back(wb.GetWorksheetByIndex(i)->Name());
    return names;
  }
  std::string dir_;
};

TEST_F(WorkbookIO, MissingFileLeavesTheWorkbookAlone) {
  TsWorkbook wb;
  wb.AddWorksheet("Keep");
  // Detection and a given format have to end in the same message.
  for (TsSpreadFormatID id : {sfidUnknown, Formats().good}) {
    try {
      wb.ReadFromFile(Path("x"), id);
      ADD_FAILURE();
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(e.what(), "File \"" + Path("x") + "\" not found.");
    }
  }
  EXPECT_THROW(wb.ReadFromFile(dir_), EReVuriradedozReader);  // a directory is not a file
  // The file is looked for before the workbook is cleared, otherwise this sheet would be gone.
  EXPECT_THAT(SheetNames(wb), ElementsAre("Keep"));
  EXPECT_EQ(wb.FileName, "");
}

TEST_F(WorkbookIO, SaveAndLoadRoundTrip) {
  TsWorkbook wb;
  SetText(wb.AddWorksheet("S1"), 1, 2, "hello");
  // The extension was registered in small letters and is found all the same, while FileName keeps
  // the capitals.
  wb.WriteToFileByExtension(Path("book.TGOOD"), true);
  EXPECT_EQ(wb.FileName, Path("book.TGOOD"));
  EXPECT_EQ(wb.FormatID, Formats().good);
  EXPECT_EQ(Slurp(Path("book.TGOOD")), std::string(kMagic) + "\nS1\t1\t2\thello\n");

  TsWorkbook back;
  int opened = 0;
  // A count instead of a flag, so that a second call for the same load would be noticed.
  back.OnOpenWorkbook = [&](TsWorkbook*) { ++opened; };
  back.ReadFromFile(Path("book.TGOOD"));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(back.FormatID, Formats().good);
  // After the load the workbook is back at rest, with no notification lock still held.
  EXPECT_EQ(back.ReadWriteFlag, rwfNormal);
  EXPECT_EQ(back.NotificationLock, 0);
  ASSERT_EQ(back.GetWorksheetCount(), 1);
  EXPECT_EQ(back.GetWorksheetByIndex(0)->FindCell(1, 2)->TextValue(), "hello");

  TMemoryStream m;
  wb.WriteToStream(m, Formats().good);
  TsWorkbook fromStream;
  m.Seek(0, soEnd);  // the workbook rewinds the stream itself
  fromStream.ReadFromStream(m, Formats().good);
  EXPECT_EQ(fromStream.GetWorksheetByIndex(0)->FindCell(1, 2)->TextValue(), "hello");
}

TEST_F(WorkbookIO, ExtensionMessageNamesItAsWritten) {
  TsWorkbook wb;
  wb.AddWorksheet("S");
  try {
    wb.WriteToFileByExtension(Path("book.XYZ"), true);
    ADD_FAILURE();
  } catch (const EReVuriradedozWriter& e) {
    EXPECT_STREQ(e.what(), "Attempting to save a spreadsheet by extension, but the extension .XYZ is not valid.");
  }
  // The save is refused before anything is created on disk.
  EXPECT_FALSE(fs::exists(Path("book.XYZ")));
}

TEST_F(WorkbookIO, DetectionPrefersAnyMatchingExtensionAndFallsThrough) {
  const std::string good = std::string(kMagic) + "\nData\t0\t0\tv\n";
  // ".talt" is the good format's second extension: it goes first.
  Put("a.talt", good);
  TsWorkbook wb;
  wb.ReadFromFile(Path("a.talt"));
  EXPECT_EQ(wb.FormatID, Formats().good);
  // ".tfail" picks the failing reader first; a later candidate (any reader that accepts the
  // text) succeeds and no partial data of the failed attempt remains.
  Put("b.tfail", good);
  // The workbook is used again without being emptied, since a load replaces its content. The
  // failing reader recognises the magic, adds its sheet and throws before the next candidate gets
  // its turn.
  wb.ReadFromFile(Path("b.tfail"));
  // Which other reader takes the text is left open; only the failing format and -1, the value for
  // no format, are ruled out.
  EXPECT_NE(wb.FormatID, Formats().fail);
  EXPECT_NE(wb.FormatID, -1);
  for (const std::string& name : SheetNames(wb)) EXPECT_NE(name, "Partial");
}

TEST_F(WorkbookIO, AllCandidatesFailing) {
  // ZIP-like data: no text format claims it; the zipped workbook format does, whatever the
  // extension, and its failure is the one reported.
  const std::string zipLike = std::string("PK\3\4", 4) + "\nBAD\n";
  // Neither file starts with kMagic, so both test readers decline although the extensions are
  // theirs.
  Put("c.tfail", zipLike);
  Put("d.tgood", zipLike);
  TsWorkbook wb;
  wb.AddWorksheet("Old");
  struct Case {
    std::string file, reason;
  } cases[] = {{"c.tfail", "Damaged or not a ZIP archive: Not a zip archive"},
               {"d.tgood", "Damaged or not a ZIP archive: Not a zip archive"}};
  for (const auto& c : cases) {
    try {
      wb.ReadFromFile(Path(c.file));
      ADD_FAILURE();
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(e.what(), "\"" + Path(c.file) + "\" is not a valid spreadsheet file: " + c.reason);
    }
    // The sheet "Old" is gone too: once candidates are tried, the previous content is not brought
    // back, unlike after a missing file.
    EXPECT_EQ(wb.GetWorksheetCount(), 0);  // nothing of the failed attempts is left
    EXPECT_EQ(wb.ReadWriteFlag, rwfNormal);
    EXPECT_EQ(wb.NotificationLock, 0);
  }
}

TEST_F(WorkbookIO, RowLimitIsLoggedAndTheFileStillWritten) {
  TsWorkbook wb;
  // Row 65536 counted from 0 is the 65537th row, one more than the limit.
  SetText(wb.AddWorksheet("S"), 65536, 0, "far");
  wb.ErrorMsgList.push_back("stale");
  wb.WriteToFile(Path("big.tgood"), Formats().good, true);
  // The list is compared as a whole, so the stale entry must have been removed when the save
  // began.
  EXPECT_THAT(wb.ErrorMsgList,
              ElementsAre("This workbook contains 65537 rows, but the selected file format does not "
                          "support more than 65536 rows."));
  EXPECT_TRUE(fs::exists(Path("big.tgood")));
  // Column 300 counted from 0 makes 301 columns against a limit of 256. The second save reports
  // rows and then columns, and two entries in all show that the message of the first save was
  // dropped.
  SetText(wb.GetWorksheetByIndex(0), 0, 300, "wide");
  wb.WriteToFile(Path("big.tgood"), Formats().good, true);
  EXPECT_EQ(wb.ErrorMsgList.size(), 2u);
  EXPECT_EQ(wb.ErrorMsgList[1],
            "This workbook contains 301 columns, but the selected file format does not support "
            "more than 256 columns.");
}

TEST_F(WorkbookIO, SheetNameLimit) {
  TsWorkbook wb;
  // One character over the limit of 31.
  const std::string longName(32, 'n');
  wb.AddWorksheet(longName);
  try {
    wb.WriteToFile(Path("n.tshort"), Formats().shortName, true);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "File cannot be written because the name of worksheet \"" + longName +
                            "\" is too long (max 31 characters).");
  }
  // The name is checked before the file is created, whereas too many rows or columns are logged
  // and the file is still written.
  EXPECT_FALSE(fs::exists(Path("n.tshort")));
  TsWorkbook ok;
  std::string wide;
  for (int i = 0; i < 31; ++i) wide += "\xC3\xA9";  // 31 characters, 62 bytes
  ok.AddWorksheet(wide);
  // The limit counts characters; counting the 62 bytes would refuse this name.
  ok.WriteToFile(Path("n.tshort"), Formats().shortName, true);
  EXPECT_TRUE(fs::exists(Path("n.tshort")));
}

TEST_F(WorkbookIO, FailedSaveKeepsTheOldFileAndTheWorkbookName) {
  Put("keep.tgood", "original bytes");
  TsWorkbook wb;
  SetText(wb.AddWorksheet("S"), 0, 0, "new");
  GoodWriter::failAfterWriting = true;
  EXPECT_THROW(wb.WriteToFile(Path("keep.tgood"), Formats().good, true), EReVuriradedozWriter);
  EXPECT_EQ(Slurp(Path("keep.tgood")), "original bytes");
  // The workbook takes over the name and format only from a save that succeeded, so one that was
  // never saved still has an empty name and -1.
  EXPECT_EQ(wb.FileName, "");
  EXPECT_EQ(wb.FormatID, -1);
  EXPECT_EQ(wb.ReadWriteFlag, rwfNormal);
  // The one entry is keep.tgood itself, so the failed save left no other file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // The writer has to work again here, so that the simulated failure cannot be what stops the next
  // save.
  GoodWriter::failAfterWriting = false;
  try {
    wb.WriteToFile(Path("keep.tgood"), Formats().good, false);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_THAT(e.what(), HasSubstr("already exists."));
  }
  EXPECT_EQ(Slurp(Path("keep.tgood")), "original bytes");
}

TEST_F(WorkbookIO, StreamOperationsRefuseUserFormatAndUnknownIds) {
  TsWorkbook wb;
  wb.AddWorksheet("S");
  TMemoryStream m;
  try {
    // sfidUser is the value passed when registering and not the id of a format. Formats registered
    // with it are addressed by the id that RegisterSpreadFormat returned.
    wb.ReadFromStream(m, sfidUser);
    ADD_FAILURE();
  } catch (const EReVuriradedozReader& e) {
    EXPECT_STREQ(e.what(), "A file format of the program's own is read by its reader, not from a file name.");
  }
  try {
    wb.WriteToStream(m, sfidUser);
    // This handler has to come before the one for EReVuriradedoz, which would otherwise take a
    // writer exception as well and hide the wrong type.
    ADD_FAILURE();
  } catch (const EReVuriradedozWriter&) {
    ADD_FAILURE() << "not the writer class";
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "A file format of the program's own is written by its writer, not to a file name.");
  }
  EXPECT_THROW(wb.ReadFromStream(m, 77), EReVuriradedozReader);
  EXPECT_THROW(wb.WriteToStream(m, 77), EReVuriradedozWriter);
  EXPECT_THROW(wb.WriteToStream(m, sfidWikiTablePipes), EReVuriradedozWriter);  // no writer
}

TEST_F(WorkbookIO, VirtualModeNeedsHandlers) {
  TsWorkbook wb;
  wb.AddWorksheet("S");
  // With this option set and no handlers assigned for the cell data, both directions have to
  // refuse.
  wb.Options.Include(boVirtualMode);
  TMemoryStream m;
  EXPECT_THROW(wb.WriteToStream(m, Formats().good), EReVuriradedoz);
  // The stream carries a valid magic, so unrecognised content cannot be the cause of the
  // exception.
  TMemoryStream in(std::string(kMagic) + "\n");
  EXPECT_THROW(wb.ReadFromStream(in, Formats().good), EReVuriradedoz);
}

// Exposes the protected helpers of the writer base.
class ProbeWriter : public GoodWriter {
 public:
  using GoodWriter::GoodWriter;
  std::string comments;
  // Records the row of each cell the base class passes here, which shows afterwards which cells
  // were treated as having a comment.
  void WriteComment(TStream&, TCell* cell) override { comments += std::to_string(cell->Row) + ";"; }
  void WriteLabel(TStream&, uint32_t, uint32_t, const std::string&, TCell*) override {}
};

TEST_F(WorkbookIO, SheetDimensionsAndCellWalk) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  ProbeWriter w(&wb);
  uint32_t r1, r2, c1, c2;
  // An empty sheet sets all four results to 0, so the caller's uninitialised variables do receive
  // values.
  w.GetSheetDimensions(s, r1, r2, c1, c2);
  EXPECT_EQ(std::vector<uint32_t>({r1, r2, c1, c2}), std::vector<uint32_t>({0, 0, 0, 0}));
  SetText(s, 3, 300, "x");
  SetText(s, 70000, 2, "y");
  w.GetSheetDimensions(s, r1, r2, c1, c2);
  // The first row comes from one cell and the first column from the other. The last ones are cut
  // to what the format can hold: row 70000 becomes 65535 and column 300 becomes 255.
  EXPECT_EQ(std::vector<uint32_t>({r1, r2, c1, c2}), std::vector<uint32_t>({3, 65535, 2, 255}));

  s->Comments.AddComment(3, 300, "note");
  TMemoryStream m;
  w.WriteCellsToStream(m, s->Cells);
  // Both cells were walked, but only the one in row 3 has a comment and reached WriteComment.
  EXPECT_EQ(w.comments, "3;");
}

// The using declarations make FixCols and FixRows public here, so a test can call them without
// reading a file.
class ProbeReader : public TsCustomSpreadReader {
 public:
  using TsCustomSpreadReader::TsCustomSpreadReader;
  using TsCustomSpreadReader::FixCols;
  using TsCustomSpreadReader::FixRows;
};

TEST_F(WorkbookIO, FixRowsDropsRecordsThatRepeatTheDefault) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // The default is taken from the sheet and not written as a number, so that the records below
  // match it exactly.
  const float def = s->GetDefaultRowHeight(suPoints);
  s->WriteRowHeight(1, def, suPoints);
  s->WriteRowHeight(5, def, suPoints);
  ProbeReader r(&wb);
  r.FixRows(s);
  EXPECT_TRUE(s->RowRecords().empty());
  s->WriteRowHeight(1, def, suPoints);
  s->WriteRowHeight(5, def * 2, suPoints);  // different heights stay
  r.FixRows(s);
  // One record that differs is enough to keep them all, even that of row 1, which still repeats
  // the default.
  EXPECT_EQ(s->RowRecords().size(), 2u);
  s->WriteColWidth(0, 30, suMillimeters);
  s->WriteColWidth(4, 30, suMillimeters);
  r.FixCols(s);  // same width everywhere: it becomes the default
  EXPECT_TRUE(s->ColRecords().empty());
  EXPECT_NEAR(s->GetDefaultColWidth(suMillimeters), 30, 0.01);
}

}  // namespace
}  // namespace orla
