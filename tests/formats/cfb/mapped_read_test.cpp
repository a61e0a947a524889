// A large stream of a file is read in place: mapped from the file where it lies, its other
// pieces copied around the mappings. What comes back must be the stream, whatever the order of
// its sectors, and a file cut short must raise, never fault on a page past its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cfb_test_util.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/types.h"

namespace orla::cfbtest {
namespace {

constexpr size_t kStreamSize = 1300000;  // large enough to be mapped

class CfbMappedRead : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "cfb_mapped_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Save(const std::string& bytes) {
    const std::string name = dir_ + "/f" + std::to_string(count_++) + ".xls";
    TFileStream out(name, fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return name;
  }

  // The stream read from the file at name through both ways of reading; bytes.FromFile() says
  // which way it took.
  std::string ReadBoth(const std::string& name, TOLEBytes& bytes) {
    TFileStream in(name, fmOpenRead);
    TOLEDocument doc;
    TOLEStorage().ReadOLEStream(in, doc, "Workbook", bytes);
    EXPECT_EQ(doc.Stream, nullptr);
    EXPECT_EQ(std::string(bytes.View()), ReadWorkbook(ReadFile(name)));
    return std::string(bytes.View());
  }

  std::string dir_;
  int count_ = 0;
};

// The Workbook entry of a file written by WriteWorkbook.
size_t WorkbookEntry(const std::string& f) {
  for (uint32_t n = U32(f, 48); n < MAXREGSECT; n = FATEntry(f, n))
    for (size_t e = SectorOffset(n); e < SectorOffset(n) + 512; e += 128)
      if (U16(f, e) == 'W' && U16(f, e + 2) == 'o') return e;
  return 0;
}

// The same file with the stream's sectors moved: stream sector i is stored where sector
// places[i] of its chain was (places is a permutation of 0 .. chain length - 1).
std::string Rearranged(const std::string& f, const std::vector<size_t>& places) {
  std::string g = f;
  const size_t entry = WorkbookEntry(f);
  const std::vector<uint32_t> chain = Chain(f, U32(f, entry + 116));
  auto setFAT = [&](uint32_t n, uint32_t v) {
    Put32(g, SectorOffset(FATSectorLocation(g, n / 128)) + 4 * size_t{n % 128}, v);
  };
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t at = chain[places[i]];
    g.replace(SectorOffset(at), 512, f, SectorOffset(chain[i]), 512);
    setFAT(at, i + 1 < chain.size() ? chain[places[i + 1]] : ENDOFCHAIN);
  }
  Put32(g, entry + 116, chain[places[0]]);
  return g;
}

TEST_F(CfbMappedRead, StreamComesBackWhateverTheOrderOfItsSectors) {
  // Stream sector i goes to chain place places(i, n) of a stream of n sectors. Pieces of 1 MB
  // or more are mapped when they keep the longest piece's place within a page: after a
  // rotation by k sectors both halves do exactly when n is a multiple of 8 (8 sectors a page).
  struct Case {
    const char* what;
    size_t size;
    std::function<size_t(size_t, size_t)> places;
    size_t mappedAtLeast, mappedAtMost;  // bytes
  };
  constexpr size_t kPage = 4096;
  const auto rotate = [](size_t k) { return [k](size_t i, size_t n) { return (i + n - k) % n; }; };
  const Case cases[] = {
      {"as written: one piece", kStreamSize, nullptr, kStreamSize - 2 * kPage, kStreamSize},
      // The head of the stream after its body: the long run is not the first piece.
      {"head moved behind", kStreamSize, rotate(7), kStreamSize - 4 * kPage, kStreamSize},
      // Short pieces on both sides of the long one, in reverse order.
      {"short pieces reversed around the body", kStreamSize,
       [](size_t i, size_t n) { return i < 5 || i >= n - 5 ? n - 1 - i : i; },
       kStreamSize - 4 * kPage, kStreamSize},
      // Every sector on its own: no piece is worth mapping; still the same bytes.
      {"every sector reversed", kStreamSize, [](size_t i, size_t n) { return n - 1 - i; }, 0, 0},
      {"two halves that share their place in a page", 8192 * 512, rotate(4000),
       8192 * 512 - 4 * kPage, 8192 * 512},
      {"two halves that do not: the longer one is mapped", 8188 * 512, rotate(4000),
       4188 * 512 - 2 * kPage, 4188 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string written = WriteWorkbook(Pattern(c.size));
    const size_t n = Chain(written, U32(written, WorkbookEntry(written) + 116)).size();
    ASSERT_EQ(n, (c.size + 511) / 512);
    std::vector<size_t> places;
    for (size_t i = 0; c.places && i < n; ++i) places.push_back(c.places(i, n));
    TOLEBytes bytes;
    EXPECT_EQ(ReadBoth(Save(places.empty() ? written : Rearranged(written, places)), bytes),
              Pattern(c.size));
    EXPECT_EQ(bytes.FromFile(), c.mappedAtMost > 0);
    EXPECT_GE(bytes.MappedBytes(), c.mappedAtLeast);
    EXPECT_LE(bytes.MappedBytes(), c.mappedAtMost);
  }
}

TEST_F(CfbMappedRead, FileCutShortRaisesInsteadOfMapping) {
  const std::string written = WriteWorkbook(Pattern(kStreamSize));
  const std::vector<uint32_t> chain = Chain(written, U32(written, WorkbookEntry(written) + 116));
  // The file ends inside the stream's last sector, a page before it, and in the middle of
  // the stream's longest piece (its chain then names sectors past the end).
  const size_t tail = kStreamSize % 512;
  for (size_t end : {SectorOffset(chain.back()) + tail - 10, SectorOffset(chain.back()) - 4096,
                     SectorOffset(chain[chain.size() / 2]) + 100}) {
    SCOPED_TRACE(end);
    ASSERT_LT(end, written.size());
    const std::string f = written.substr(0, end);
    const std::string name = Save(f);
    TFileStream in(name, fmOpenRead);
    TOLEDocument doc;
    TOLEBytes bytes;
    try {
      TOLEStorage().ReadOLEStream(in, doc, "Workbook", bytes);
      ADD_FAILURE();
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Damaged compound file: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(bytes.Size(), 0u);
  }
}

TEST(CfbBytes, SmallAndMemoryHostedStreamsAreCopied) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{5000}, kStreamSize}) {
    SCOPED_TRACE(size);
    TMemoryStream host(WriteWorkbook(Pattern(size)));
    TOLEDocument doc;
    TOLEBytes bytes;
    TOLEStorage().ReadOLEStream(host, doc, "Workbook", bytes);
    EXPECT_EQ(std::string(bytes.View()), Pattern(size));
    EXPECT_FALSE(bytes.FromFile());
  }
}

}  // namespace
}  // namespace orla::cfbtest
