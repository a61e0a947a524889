/*
 * Checks the buffered, file and memory streams and the making of temporary files. TBufStream keeps
 * bytes in a memory window and opens its file only when a write no longer fits there, so the tests
 * watch FileOpened and the directory as well as the data. Where a test looks at the disk after
 * writing, an inner block often ends the stream first, because bytes may wait in the window until
 * then.
 */
#include "orla/base/streams.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace orla {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, also used as TMPDIR so scratch files land there.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/orla-streams-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (old) oldTmp_ = old, hadTmp_ = true;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  size_t FileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string dir_;
  std::string oldTmp_;
  // Tells an unset TMPDIR from an empty one, so TearDown can restore either.
  bool hadTmp_ = false;
};

TEST_F(StreamsTest, BufferedScratchStreamThatFitsLeavesNoFile) {
  {
    auto s = TBufStream::CreateBuffered();
    s->WriteString("0123456789");
    EXPECT_EQ(s->GetSize(), 10);
    s->SetPosition(0);
    char buf[10];
    s->ReadBuffer(buf, 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // Going back and reading did not need the file either: all ten bytes came from the window.
    EXPECT_FALSE(s->FileOpened());
  }
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(StreamsTest, BufferedScratchStreamThatSpillsRemovesItsFile) {
  {
    // 100 bytes cannot fit a window of 16, so the scratch file must appear, and go again with the
    // stream.
    auto s = TBufStream::CreateBuffered(16);
    std::string data(100, 'x');
    s->WriteString(data);
    EXPECT_TRUE(s->FileOpened());
    EXPECT_EQ(FileCount(), 1u);
    s->SetPosition(0);
    EXPECT_EQ(s->ReadRest(), data);
  }
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(StreamsTest, ForFileWritesCompleteFileInSeveralCalls) {
  std::string expect;
  {
    auto s = TBufStream::CreateForFile(Path("out.bin"), fmCreate);
    for (int part : {30, 30, 40}) {
      std::string chunk(static_cast<size_t>(part), static_cast<char>('a' + part % 7));
      s->WriteString(chunk);
      expect += chunk;
    }
  }
  EXPECT_EQ(Slurp(Path("out.bin")), expect);
}

TEST_F(StreamsTest, SizeCountsBytesBehindThePosition) {
  auto s = TBufStream::CreateForFile(Path("size.bin"), fmCreate);
  s->WriteString(std::string(500, 'q'));
  s->SetPosition(0);
  // The size must include bytes still in the window and must not move the position.
  EXPECT_EQ(s->GetSize(), 500);
  EXPECT_EQ(s->GetPosition(), 0);
}

TEST_F(StreamsTest, WriteFillingTheWindowGoesToTheFile) {
  auto s = TBufStream::CreateForFile(Path("w.bin"), fmCreate, 64);
  s->WriteString(std::string(63, 'a'));  // strictly less than the window: buffered
  EXPECT_FALSE(s->FileOpened());
  auto t = TBufStream::CreateForFile(Path("w2.bin"), fmCreate, 64);
  t->WriteString(std::string(64, 'a'));  // exactly the window: straight to the file
  EXPECT_TRUE(t->FileOpened());
  EXPECT_EQ(fs::file_size(Path("w2.bin")), 64u);
}

TEST_F(StreamsTest, ReadingWindowFollowsSeeks) {
  std::string data(3 * 1048576, '\0');
  // Without i / 251 the bytes would repeat every 256, and a read from a window one megabyte off
  // would look right.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  {
    std::ofstream f(Path("big.bin"), std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  auto s = TBufStream::CreateForFile(Path("big.bin"), fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(s->GetSize(), static_cast<int64_t>(data.size()));
  const int64_t at = 2 * 1048576 + 10;
  s->Seek(at, soBeginning);
  char buf[4];
  s->ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), data.substr(static_cast<size_t>(at), 4));
  // Back before the window, then a read across a window boundary.
  s->Seek(1048570, soBeginning);
  // Six bytes lie before 1048576 and fourteen from there on, so one call must join two windows.
  char cross[20];
  s->ReadBuffer(cross, 20);
  EXPECT_EQ(std::string(cross, 20), data.substr(1048570, 20));
  s->SetPosition(0);
  EXPECT_EQ(s->ReadRest(), data);
  s.reset();
  EXPECT_EQ(fs::file_size(Path("big.bin")), data.size());  // reading never truncates
}

TEST_F(StreamsTest, BufferedRewriteInsideAndOutsideTheWindow) {
  {
    // The 16 bytes exceed the window of 8, so "XY" at offset 2 changes bytes already spilled.
    // Overwriting adds no length: 16 + 3 = 19.
    auto s = TBufStream::CreateForFile(Path("rw.bin"), fmCreate, 8);
    s->WriteString("abcdefghijklmnop");  // spills
    s->Seek(2, soBeginning);
    s->WriteString("XY");
    s->Seek(0, soEnd);
    s->WriteString("123");
    EXPECT_EQ(s->GetSize(), 19);
  }
  EXPECT_EQ(Slurp(Path("rw.bin")), "abXYefghijklmnop123");
}

// The mode decides the type of the exception: opening fails with EFOpenError, creating with
// EFCreateError.
TEST_F(StreamsTest, FileStreamErrors) {
  EXPECT_THROW(TFileStream(Path("missing"), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir_, fmOpenRead), EFOpenError);  // a directory is not a file
  EXPECT_THROW(TFileStream(Path("no/such/dir/x"), fmCreate), EFCreateError);
}

TEST_F(StreamsTest, MemoryStreamBasics) {
  TMemoryStream m;
  m.WriteString("hello");
  m.Seek(1, soBeginning);
  m.WriteString("EL");
  EXPECT_EQ(m.DataString(), "hELlo");
  m.Seek(-2, soEnd);
  EXPECT_EQ(m.ReadRest(), "lo");
  char c;
  // At the end Read reports 0 bytes, while ReadBuffer must deliver the full count and so throws.
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, although m stands at its end here.
  EXPECT_EQ(copy.CopyFrom(m, 0), 5);
  EXPECT_EQ(copy.DataString(), "hELlo");
}

TEST_F(StreamsTest, TempFileNamesAreUnique) {
  std::string a, b;
  // The call returns an open descriptor that the caller must close. Both stay open while the names
  // are compared.
  int fa = CreateUniqueTempFile("TMP", a);
  int fb = CreateUniqueTempFile("TMP", b);
  EXPECT_NE(a, b);
  close(fa);
  close(fb);
}

}  // namespace
}  // namespace orla
