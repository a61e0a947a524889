/*
 * Exercises the base classes that readers and writers derive from, together with the line, stream
 * and file helpers beside them. Small subclasses override single steps and record what reaches
 * them or supply fixed output, so each test sees what the base class does around that step. The
 * save tests work in a directory of their own and count its entries, which shows whether a save
 * leaves anything extra behind.
 */
#include "orla/io/reader_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orla {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// CR LF, a lone CR and a lone LF each end one line, but LF followed by CR counts as two breaks, so
// the second case yields an additional empty line. A break at the very end closes the last line
// without opening another, and an empty text has no lines at all. JoinLines puts a LF after each
// line, the last one included.
TEST(SplitLines, AnyLineBreak) {
  EXPECT_THAT(SplitLines("a\r\nb\rc\nd"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(SplitLines("a\n\r"), ElementsAre("a", ""));
  EXPECT_THAT(SplitLines("a\n"), ElementsAre("a"));
  EXPECT_THAT(SplitLines("\n\nx"), ElementsAre("", "", "x"));
  EXPECT_TRUE(SplitLines("").empty());
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\n\nb\n");
}

// The base check refuses data that starts with the four bytes PK 3 4 and accepts a stream too
// short to hold them, be it empty or three bytes long.
TEST(CheckFileFormat, ZipSignatureOnly) {
  TMemoryStream empty;
  EXPECT_TRUE(TsCustomSpreadReader::CheckFileFormat(empty));
  TMemoryStream zip(std::string("xxPK\3\4rest", 10));
  // The check looks at the current position, here just past "xx", and puts the position back
  // whether its answer is yes or no.
  zip.SetPosition(2);
  EXPECT_FALSE(TsCustomSpreadReader::CheckFileFormat(zip));
  EXPECT_EQ(zip.GetPosition(), 2);
  TMemoryStream shortPK(std::string("PK\3", 3));
  EXPECT_TRUE(TsCustomSpreadReader::CheckFileFormat(shortPK));
  EXPECT_EQ(shortPK.GetPosition(), 0);
}

// A text reader that records the lines it was given.
class LinesReader : public TsCustomSpreadReader {
 public:
  using TsCustomSpreadReader::TsCustomSpreadReader;
  void ReadFromStrings(const TsStringList& lines, TsStreamParams) override { got = lines; }
  TsStringList got;
};

// Content checks read the stream in blocks of 64 KB: a text that spans two blocks is found,
// with and without letters to fold.
TEST(CheckFileFormat, TextFoundAcrossBlocks) {
  // put is copied into 200000 bytes of 'x' at offset at, and asked is the text searched for. With
  // blocks of 65536 bytes, the six characters placed at 65534 fall two in the first block and four
  // in the second. The shorter text at the same offset must not pass for the longer one asked for.
  struct Case {
    size_t at;
    const char* put;
    const char* asked;
    bool found;
  } cases[] = {
      {65534, "<TABLE", "<table", true}, {65535, "|", "|", true},     {65535, "<|>", "<|>", true},
      {10, "<|>", "<|>", true},          {65534, "<TA", "<table", false}, {0, "", "|", false},
  };
  for (const Case& c : cases) {
    std::string data(200000, 'x');
    data.replace(c.at, std::string(c.put).size(), c.put);
    TMemoryStream stream(data);
    // A starting position other than 0 makes it visible that the search restores it.
    stream.SetPosition(7);
    EXPECT_EQ(StreamContainsNoCase(stream, c.asked), c.found) << c.at << " " << c.asked;
    EXPECT_EQ(stream.GetPosition(), 7);
  }
}

TEST(ReaderBase, StreamBecomesLines) {
  LinesReader r(nullptr);
  TMemoryStream m("one\r\ntwo\nthree");
  // The base class splits the stream into lines and hands them to the overridden ReadFromStrings.
  // A last line without a break still counts.
  r.ReadFromStream(m, "", {});
  EXPECT_THAT(r.got, ElementsAre("one", "two", "three"));
  TsCustomSpreadReader plain(nullptr);
  TMemoryStream m2("x");
  try {
    plain.ReadFromStream(m2, "", {});
    // Reached only when nothing was thrown, so a missing exception fails the test as well as a
    // wrong message.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Tried to read a spreadsheet using an unsupported format");
  }
}

class LinesWriter : public TsCustomSpreadWriter {
 public:
  using TsCustomSpreadWriter::TsCustomSpreadWriter;
  void WriteToStrings(TsStringList& lines, TsStreamParams) override {
    lines = {"alpha", "beta"};
    // The lines are filled before the throw, so the failure strikes when output has already been
    // prepared.
    if (fail) throw EReVuriradedozWriter("disk full (simulated)");
  }
  bool fail = false;
};

class AtomicSave : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orla-save-XXXXXX";
    // mkdtemp replaces the X's in the buffer it is given, which is why that is a writable array
    // and not a pointer to a literal. The name is copied into dir_ before the buffer goes out of
    // scope.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& n) const { return dir_ + "/" + n; }
  static std::string Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void Put(const std::string& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
  }
  // Counts hidden entries too but not "." and "..", so a leftover temporary file raises the number
  // whatever its name.
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  std::string dir_;
};

TEST_F(AtomicSave, WritesAndReplaces) {
  LinesWriter w(nullptr);
  w.WriteToFile(Path("a.txt"), true, {});
  EXPECT_EQ(Slurp(Path("a.txt")), "alpha\nbeta\n");
  Put(Path("b.txt"), "old");
  // A new file gets 0644 under the usual umask of 022, so finding 0640 after the save shows that
  // the mode was carried over.
  chmod(Path("b.txt").c_str(), 0640);
  w.WriteToFile(Path("b.txt"), true, {});
  EXPECT_EQ(Slurp(Path("b.txt")), "alpha\nbeta\n");
  struct stat st;
  ASSERT_EQ(stat(Path("b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
  EXPECT_EQ(Entries(), 2u);             // no temporary file left
}

TEST_F(AtomicSave, FailingWriterLeavesTheOldFile) {
  for (TsWorkbookOptions opts :
       {TsWorkbookOptions{}, TsWorkbookOptions{boBufStream}, TsWorkbookOptions{boFileStream}}) {
    // The previous round ended with a successful save, so the old content has to be put back
    // first.
    Put(Path("keep.txt"), "precious");
    LinesWriter w(nullptr);
    w.fail = true;
    // The writer's own exception has to come through with its type intact, while the target keeps
    // its old bytes and stays the only entry in the directory.
    EXPECT_THROW(SaveFileAtomically(Path("keep.txt"), true, opts,
                                    [&](TStream& s) { w.WriteToStream(s, {}); }),
                 EReVuriradedozWriter);
    EXPECT_EQ(Slurp(Path("keep.txt")), "precious");
    EXPECT_EQ(Entries(), 1u);
    // The same options succeed when the writer does.
    w.fail = false;
    SaveFileAtomically(Path("keep.txt"), true, opts, [&](TStream& s) { w.WriteToStream(s, {}); });
    EXPECT_EQ(Slurp(Path("keep.txt")), "alpha\nbeta\n");
    EXPECT_EQ(Entries(), 1u);
  }
}

TEST_F(AtomicSave, RefusesExistingFileWithoutOverwrite) {
  Put(Path("x.txt"), "x");
  LinesWriter w(nullptr);
  try {
    w.WriteToFile(Path("x.txt"), false, {});
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.what(), "File \"" + Path("x.txt") + "\" already exists.");
  }
  EXPECT_EQ(Slurp(Path("x.txt")), "x");
  // Permission to overwrite does not help where the path cannot become a file: the first names a
  // directory, and the second lies in a directory that does not exist and is not created.
  EXPECT_THROW(w.WriteToFile(dir_, true, {}), EFCreateError);
  EXPECT_THROW(w.WriteToFile(Path("no/dir/y.txt"), true, {}), EFCreateError);
}

// A save by root (an administrator's script) leaves the user's file the user's.
TEST_F(AtomicSave, ReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  Put(Path("theirs.txt"), "old");
  // The two ids differ from root's and from each other, so a lost owner or a swapped user and
  // group would both show.
  ASSERT_EQ(chown(Path("theirs.txt").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(Path("theirs.txt").c_str(), 0604), 0);
  LinesWriter w(nullptr);
  w.WriteToFile(Path("theirs.txt"), true, {});
  struct stat st;
  ASSERT_EQ(stat(Path("theirs.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  // The mask also covers the set-user, set-group and sticky bits, so none of them may appear on
  // the new file.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(Slurp(Path("theirs.txt")), "alpha\nbeta\n");
}

TEST_F(AtomicSave, SymlinkTargetIsReplacedNotTheLink) {
  Put(Path("real.txt"), "old");
  fs::create_symlink(Path("real.txt"), Path("link.txt"));
  LinesWriter w(nullptr);
  w.WriteToFile(Path("link.txt"), true, {});
  // Renaming a finished file onto link.txt itself would turn the link into a plain file and leave
  // "old" in real.txt, so the save has to follow the link first.
  EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
  EXPECT_EQ(Slurp(Path("real.txt")), "alpha\nbeta\n");
}

// Records which write operation each cell reached.
class DispatchWriter : public TsCustomSpreadWriter {
 public:
  using TsCustomSpreadWriter::TsCustomSpreadWriter;
  std::string log;

 protected:
  void WriteBlank(TStream&, uint32_t, uint32_t, TCell*) override { log += "blank;"; }
  void WriteBool(TStream&, uint32_t, uint32_t, bool v, TCell*) override {
    log += v ? "true;" : "false;";
  }
  void WriteDateTime(TStream&, uint32_t, uint32_t, double, TCell*) override { log += "date;"; }
  void WriteError(TStream&, uint32_t, uint32_t, TsErrorValue, TCell*) override { log += "error;"; }
  void WriteFormula(TStream&, uint32_t, uint32_t, TCell*) override { log += "formula;"; }
  void WriteLabel(TStream&, uint32_t, uint32_t, const std::string& s, TCell*) override {
    log += "label:" + s + ";";
  }
  void WriteNumber(TStream&, uint32_t, uint32_t, double, TCell*) override { log += "number;"; }
};

TEST(WriterBase, CellDispatch) {
  DispatchWriter w(nullptr);
  TMemoryStream s;
  TsScratchCell scratch;
  TCell& c = *scratch;
  // The scratch cell is written as it was created, with no content type set, and counts as blank.
  w.WriteCellToStream(s, &c);
  c.ContentType = ctNumber;
  c.SetNumberValue(1);
  w.WriteCellToStream(s, &c);
  c.Flags.Include(cfHasFormula);  // a formula cell writes only the formula
  w.WriteCellToStream(s, &c);
  // With the flag still set, the cell would go on being written as a formula whatever its content
  // type.
  c.Flags = {};
  c.ContentType = ctText;
  c.SetTextValue("hi");
  w.WriteCellToStream(s, &c);
  c.ContentType = ctBoolean;
  c.SetBoolValue(true);
  w.WriteCellToStream(s, &c);
  c.ContentType = ctFormula;  // no formula flag: nothing
  w.WriteCellToStream(s, &c);
  // Six writes leave five entries, because the last cell adds none.
  EXPECT_EQ(w.log, "blank;number;formula;label:hi;true;");
  TsStringList lines;
  EXPECT_THROW(w.WriteToStrings(lines, {}), std::runtime_error);
}

// Temporary part streams land in a private directory, used as TMPDIR.
class TempStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orla-streams-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // TMPDIR belongs to the whole process, so its old value is kept here and put back in TearDown.
    // hadTmp_ tells a variable that was unset from one that was empty, since they are restored in
    // different ways.
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old, hadTmp_ = true;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                             std::filesystem::directory_iterator()));
  }

 private:
  std::string dir_, oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(TempStreamTest, TempStreamsByOptions) {
  for (TsWorkbookOptions opts :
       {TsWorkbookOptions{}, TsWorkbookOptions{boBufStream}, TsWorkbookOptions{boFileStream}}) {
    auto s = CreateTempStream(opts, "part");
    s->WriteString(std::string(5000, 'z'));
    s->SetPosition(0);
    EXPECT_EQ(s->ReadRest().size(), 5000u);
    DestroyTempStream(s);
    // DestroyTempStream clears the caller's pointer and leaves no file behind in the directory
    // TMPDIR names, whichever options the stream was made with.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(FileCount(), 0u);
  }
}

}  // namespace
}  // namespace orla
