// The OLE layer and the engine under it: handles, transfers, seeking, small streams moving in
// and out of the mini stream, re-created entries and the directory tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cfb_test_util.h"
#include "orla/formats/cfb/cfb_engine.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/model/types.h"

namespace orla::cfbtest {
namespace {

TEST(CfbEngine, SmallStreamStaysInMemoryUntilTheCutoff) {
  TMemoryStream host;
  TFATIndirect engine(&host);
  ASSERT_TRUE(engine.OpenFile(true));
  const std::string data = Pattern(4096);

  TWCBFStreamState s;
  engine.OpenStream(s, ENDOFCHAIN, 0, fmCreate);
  EXPECT_EQ(engine.WriteStream(s, data.data(), 4095), 4095);
  EXPECT_NE(s.Memory, nullptr);
  EXPECT_EQ(s.FirstSector, ENDOFCHAIN);
  EXPECT_EQ(engine.WriteStream(s, data.data() + 4095, 1), 1);
  EXPECT_EQ(s.Memory, nullptr);
  EXPECT_EQ(s.Size, 4096);
  EXPECT_EQ(s.ChainLength, 8u);  // 4096 bytes, no sector beyond them
  EXPECT_EQ(s.FirstSector, 2u);
  engine.SeekStream(s, 0, 0);
  std::string back(4096, '\0');
  EXPECT_EQ(engine.ReadStream(s, back.data(), 4096), 4096);
  EXPECT_EQ(back, data);
}

TEST(CfbEngine, ClosingASmallStreamStoresItInMiniSectors) {
  TMemoryStream host;
  TFATIndirect engine(&host);
  ASSERT_TRUE(engine.OpenFile(true));
  const std::string data = Pattern(4095);
  TWCBFStreamState s;
  engine.OpenStream(s, ENDOFCHAIN, 0, fmCreate);
  engine.WriteStream(s, data.data(), 4095);
  engine.CloseStream(s);
  EXPECT_EQ(s.FirstSector, 0u);
  for (uint32_t m = 0; m < 63; ++m) ASSERT_EQ(engine.MiniFATEntry(m), m + 1);
  EXPECT_EQ(engine.MiniFATEntry(63), ENDOFCHAIN);
  EXPECT_EQ(engine.MiniFATEntry(64), FREESECT);
  EXPECT_EQ(engine.MiniStreamState().Size, 64 * 64);

  // A second stream of three mini sectors takes the next ones; releasing it frees all three.
  TWCBFStreamState t;
  engine.OpenStream(t, ENDOFCHAIN, 0, fmCreate);
  engine.WriteStream(t, data.data(), 150);
  engine.CloseStream(t);
  ASSERT_EQ(t.FirstSector, 64u);
  EXPECT_EQ(engine.MiniFATEntry(64), 65u);
  EXPECT_EQ(engine.MiniFATEntry(65), 66u);
  EXPECT_EQ(engine.MiniFATEntry(66), ENDOFCHAIN);
  engine.FreeMiniChain(64, FREESECT);
  for (uint32_t m : {64u, 65u, 66u}) EXPECT_EQ(engine.MiniFATEntry(m), FREESECT);
  EXPECT_EQ(engine.MiniFATEntry(63), ENDOFCHAIN);

  // Reopened, the first stream reads back from the mini stream.
  TWCBFStreamState r;
  engine.OpenStream(r, 0, 4095, fmOpenRead);
  std::string back(4095, '\0');
  EXPECT_EQ(engine.ReadStream(r, back.data(), 4095), 4095);
  EXPECT_EQ(back, data);
}

TEST(CfbEngine, StreamModesGuardTheirTransfers) {
  TMemoryStream host;
  TFATIndirect engine(&host);
  ASSERT_TRUE(engine.OpenFile(true));
  TWCBFStreamState s;
  char buf[8] = {};
  engine.OpenStream(s, ENDOFCHAIN, 0, fmOpenRead);
  EXPECT_THROW(engine.WriteStream(s, buf, 8), EStreamError);
  engine.OpenStream(s, ENDOFCHAIN, 0, fmOpenWrite);
  EXPECT_EQ(engine.WriteStream(s, buf, 8), 8);
  EXPECT_THROW(engine.ReadStream(s, buf, 8), EStreamError);
  EXPECT_THROW(engine.SeekStream(s, 0, 3), EReVuriradedoz);
}

class CfbLayer : public ::testing::Test {
 protected:
  // A file with "Workbook" of 5,000 bytes and "Small" of 60 bytes.
  void SetUp() override {
    TVirtualLayer_OLE layer(&host);
    ASSERT_TRUE(layer.Format());
    for (auto [name, size] : {std::pair{"/Workbook", 5000}, std::pair{"/Small", 60}}) {
      const TVirtualHandle h = layer.OpenFile(name, fmCreate);
      ASSERT_NE(h, 0u);
      const std::string data = Pattern(static_cast<size_t>(size));
      ASSERT_EQ(layer.Write(h, data.data(), size), size);
      ASSERT_TRUE(layer.CloseFile(h));
    }
    layer.Close();
  }
  TMemoryStream host;
};

TEST_F(CfbLayer, ReadsStopAtTheStreamEnd) {
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Mount());
  std::string buf(10000, '\0');
  const TVirtualHandle big = layer.OpenFile("/Workbook", fmOpenRead);
  EXPECT_EQ(layer.GetFileSize(big), 5000);
  EXPECT_EQ(layer.Read(big, buf.data(), 10000), 5000);
  EXPECT_EQ(buf.substr(0, 5000), Pattern(5000));
  EXPECT_EQ(layer.Read(big, buf.data(), 10), 0);
  // A read across sector boundaries from the middle.
  EXPECT_EQ(layer.Seek(big, 1000, 0), 1000);
  EXPECT_EQ(layer.Read(big, buf.data(), 2000), 2000);
  EXPECT_EQ(buf.substr(0, 2000), Pattern(5000).substr(1000, 2000));

  const TVirtualHandle small = layer.OpenFile("/Small", fmOpenRead);
  EXPECT_EQ(layer.Read(small, buf.data(), 100), 60);
  EXPECT_EQ(buf.substr(0, 60), Pattern(60));
  EXPECT_TRUE(layer.CloseFile(big));
  EXPECT_TRUE(layer.CloseFile(small));
}

TEST_F(CfbLayer, SeekingBeforeTheStartRaisesAndPastTheEndReadsNothing) {
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Mount());
  for (const char* name : {"/Workbook", "/Small"}) {
    SCOPED_TRACE(name);
    const TVirtualHandle h = layer.OpenFile(name, fmOpenRead);
    const int64_t size = layer.GetFileSize(h);
    try {
      layer.Seek(h, -(size + 1), 2);
      ADD_FAILURE();
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), "Trying to move to before beginning of stream.");
    }
    EXPECT_THROW(layer.Seek(h, -1, 0), EStreamError);
    EXPECT_EQ(layer.Seek(h, 10, 2), size + 10);
    char buf[16];
    EXPECT_EQ(layer.Read(h, buf, 16), 0);
    EXPECT_EQ(layer.Seek(h, -size, 2), 0);
    layer.CloseFile(h);
  }
}

TEST_F(CfbLayer, HandlesAreCheckedAndReused) {
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Mount());
  char buf[4];
  EXPECT_FALSE(layer.CloseFile(0));
  EXPECT_FALSE(layer.CloseFile(7));
  EXPECT_EQ(layer.Seek(7, 0, 0), -1);
  EXPECT_EQ(layer.Read(7, buf, 4), 0);
  EXPECT_EQ(layer.GetFileSize(7), 0);
  const TVirtualHandle a = layer.OpenFile("/Workbook", fmOpenRead);
  const TVirtualHandle b = layer.OpenFile("/Small", fmOpenRead);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, a);
  EXPECT_TRUE(layer.CloseFile(a));
  EXPECT_FALSE(layer.CloseFile(a));
  EXPECT_EQ(layer.Read(a, buf, 4), 0);
  EXPECT_EQ(layer.OpenFile("/Small", fmOpenRead), a);  // the freed slot
  EXPECT_EQ(layer.OpenFile("/Missing", fmOpenRead), 0u);
  EXPECT_EQ(layer.OpenFile("/", fmOpenRead), 0u);  // the root is no file
  EXPECT_EQ(layer.OpenFile("/", fmCreate), 0u);
}

TEST_F(CfbLayer, RecreatingAStreamReusesItsEntryAndFreesItsChain) {
  std::string first;
  for (int round = 0; round < 2; ++round) {
    TVirtualLayer_OLE layer(&host);
    ASSERT_TRUE(layer.Mount());
    const TVirtualHandle h = layer.OpenFile("/Workbook", fmCreate);
    const std::string data = Pattern(6000 + round);
    layer.Write(h, data.data(), static_cast<int64_t>(data.size()));
    layer.CloseFile(h);
    layer.Close();
    EXPECT_EQ(layer.Directory().size(), 3u);
    if (round == 0) first = host.DataString();
  }
  // The second file is the first one with the new bytes: no sector was leaked.
  const std::string& f = host.DataString();
  EXPECT_EQ(f.size(), first.size());
  EXPECT_EQ(ReadWorkbook(f), Pattern(6001));
  EXPECT_EQ(ReadWorkbook(f, "Small"), Pattern(60));
  uint32_t used = 0;
  for (uint32_t n = 0; n < (f.size() - 512) / 512; ++n) used += FATEntry(f, n) != FREESECT;
  EXPECT_EQ(used, (f.size() - 512) / 512);

  // Twice on one layer: the entry is reused as well.
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Mount());
  for (int i = 0; i < 2; ++i) {
    const TVirtualHandle h = layer.OpenFile("/Small", fmCreate);
    layer.Write(h, "abc", 3);
    layer.CloseFile(h);
  }
  EXPECT_EQ(layer.Directory().size(), 3u);
  layer.Close();
  EXPECT_EQ(ReadWorkbook(host.DataString(), "Small"), "abc");
  // The mini sectors of the old copies were given back: "abc" took mini sector 0 again.
  EXPECT_EQ(U32(host.DataString(), EntryOffset(2) + 116), 0u);
}

// Members are ordered by length, then without case: smaller names to the left.
TEST(CfbTree, ShorterOrSmallerNamesGoLeft) {
  TMemoryStream host;
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Format());
  for (const char* name : {"/M", "/Z", "/A", "/MM", "/b"}) layer.CloseFile(layer.OpenFile(name, fmCreate));
  const auto& d = layer.Directory();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[0].Child, 1u);         // M
  EXPECT_EQ(d[1].RightSibling, 2u);  // Z > M
  EXPECT_EQ(d[1].LeftSibling, 3u);   // A < M
  EXPECT_EQ(d[2].RightSibling, 4u);  // MM: longer than M and Z
  EXPECT_EQ(d[3].RightSibling, 5u);  // b: < M, then > A without case
  for (const char* name : {"/M", "/Z", "/A", "/MM", "/B"}) EXPECT_TRUE(layer.FileExists(name)) << name;
  EXPECT_FALSE(layer.FileExists("/C"));
  const TVirtualLayer_FolderList all = layer.FindFiles("/", "*");
  std::vector<std::string> names;
  for (const auto& item : all.Items) names.push_back(item.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"M", "A", "b", "Z", "MM"}));
  EXPECT_EQ(layer.FindFiles("/", "M*").Items.size(), 2u);
}

// A written directory holds each storage's members as a red-black tree in name order, so a
// reader that searches by the order (and not the whole tree) finds every stream. Storages of
// 1 to 20 members, perfect and not, named in an order unlike the tree's.
TEST(CfbTree, WrittenTreesAreOrderedRedBlackTrees) {
  const auto compare = [](const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
      const auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
      if (up(a[i]) != up(b[i])) return up(a[i]) < up(b[i]) ? -1 : 1;
    }
    return 0;
  };
  for (int count : {1, 2, 3, 7, 8, 20}) {
    TMemoryStream host;
    std::vector<std::string> names;
    {
      TVirtualLayer_OLE layer(&host);
      ASSERT_TRUE(layer.Format());
      ASSERT_TRUE(layer.MakeFolder("/_VBA_PROJECT_CUR/"));
      for (int i = 0; i < count; ++i) {
        // Names of mixed lengths and case: "zz9", "Y8", "x7", ...
        std::string name(1 + (i * 7) % 3, static_cast<char>((i % 2 ? 'a' : 'A') + 25 - i));
        name += std::to_string(i);
        names.push_back(name);
        layer.CloseFile(layer.OpenFile("/_VBA_PROJECT_CUR/" + name, fmCreate));
      }
      for (const char* top : {"/Workbook", "/\x05SummaryInformation"})
        layer.CloseFile(layer.OpenFile(top, fmCreate));
      layer.Close();
    }
    TVirtualLayer_OLE reread(&host);
    ASSERT_TRUE(reread.Mount());
    const auto& d = reread.Directory();
    // Checks the subtree at `link`: its names lie strictly between lo and hi, no red entry has a
    // red child, and every path down holds the same number of black entries (returned).
    std::function<int(uint32_t, const std::u16string*, const std::u16string*, bool)> check =
        [&](uint32_t link, const std::u16string* lo, const std::u16string* hi, bool parentRed) {
          if (link == NOSTREAM) return 0;
          const auto& e = d.at(link);
          const std::u16string name = e.GetName();
          EXPECT_TRUE(!lo || compare(*lo, name) < 0);
          EXPECT_TRUE(!hi || compare(name, *hi) < 0);
          const bool red = e.Colour == 0;
          EXPECT_FALSE(red && parentRed);
          const int left = check(e.LeftSibling, lo, &name, red);
          const int right = check(e.RightSibling, &name, hi, red);
          EXPECT_EQ(left, right);
          return left + (red ? 0 : 1);
        };
    for (const auto& e : d)
      if (e.ObjectType == kEntryStorage || e.ObjectType == kEntryRoot) {
        EXPECT_TRUE(e.Child == NOSTREAM || d.at(e.Child).Colour == 1);
        check(e.Child, nullptr, nullptr, false);
      }
    // Found by a search that follows the order.
    uint32_t storage = d[0].Child;
    while (storage != NOSTREAM && compare(d[storage].GetName(), u"_VBA_PROJECT_CUR") != 0)
      storage = compare(u"_VBA_PROJECT_CUR", d[storage].GetName()) < 0 ? d[storage].LeftSibling
                                                                     : d[storage].RightSibling;
    ASSERT_NE(storage, NOSTREAM) << count;
    for (const std::string& name : names) {
      const std::u16string want = Utf8ToUtf16(name);
      uint32_t at = d[storage].Child;
      while (at != NOSTREAM && compare(d[at].GetName(), want) != 0)
        at = compare(want, d[at].GetName()) < 0 ? d[at].LeftSibling : d[at].RightSibling;
      EXPECT_NE(at, NOSTREAM) << name << " of " << count;
    }
  }
}

// Every slot of the directory's sectors that holds no entry links nowhere (NOSTREAM), so that
// a reader walking all slots never follows an id of 0 back to the root. Directories of one
// stream, of a whole sector and of more than one sector.
TEST(CfbTree, EmptyDirectorySlotsLinkNowhere) {
  for (int streams : {1, 3, 6}) {
    TMemoryStream host;
    {
      TVirtualLayer_OLE layer(&host);
      ASSERT_TRUE(layer.Format());
      for (int i = 0; i < streams; ++i)
        layer.CloseFile(layer.OpenFile("/S" + std::to_string(i), fmCreate));
      layer.Close();
    }
    const std::string f = host.DataString();
    const std::vector<uint32_t> sectors = Chain(f, U32(f, 48));
    ASSERT_FALSE(sectors.empty());
    int live = 0, empty = 0;
    for (uint32_t sector : sectors) {
      for (size_t slot = 0; slot < 4; ++slot) {
        const size_t at = SectorOffset(sector) + 128 * slot;
        if (f[at + 66] != 0) {
          ++live;
          continue;
        }
        ++empty;
        for (size_t off : {68, 72, 76})
          EXPECT_EQ(U32(f, at + off), NOSTREAM) << streams << " " << sector << " " << slot;
        EXPECT_EQ(f.substr(at, 66), std::string(66, '\0'));
      }
    }
    EXPECT_EQ(live, streams + 1);
    EXPECT_GE(empty, 1) << streams;
    EXPECT_EQ(ReadWorkbook(f, "S0"), "");
  }
}

TEST(CfbTree, NamesOfThirtyTwoUnitsAreRefused) {
  TMemoryStream host;
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Format());
  const std::string name31(31, 'n'), name32(32, 'n');
  EXPECT_NE(layer.OpenFile("/" + name31, fmCreate), 0u);
  EXPECT_EQ(layer.OpenFile("/" + name32, fmCreate), 0u);
  EXPECT_EQ(layer.OpenFile("/", fmCreate), 0u);
  EXPECT_EQ(layer.OpenFile("/nofolder/x", fmCreate), 0u);
  EXPECT_EQ(layer.OpenStream("/" + name32, fmCreate), nullptr);
  try {
    TVirtualLayer_Stream s(&layer, "/" + name32, fmCreate);
    ADD_FAILURE();
  } catch (const EStreamError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open /" + name32);
  }
}

TEST(CfbTree, NonAsciiNamesRoundTrip) {
  TMemoryStream host;
  {
    TVirtualLayer_OLE layer(&host);
    ASSERT_TRUE(layer.Format());
    layer.CloseFile(layer.OpenFile("/Bl\xC3\xA4tter \xF0\x9F\x93\x88", fmCreate));
    layer.Close();
  }
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Mount());
  EXPECT_EQ(layer.Directory()[1].GetName(), u"Bl\u00E4tter \U0001F4C8");
  EXPECT_TRUE(layer.FileExists("/Bl\xC3\xA4tter \xF0\x9F\x93\x88"));
}

TEST(CfbEngine, WritingPastTheEndZeroFillsTheGap) {
  for (int64_t gap : {100, 5000}) {
    SCOPED_TRACE(gap);
    TMemoryStream host;
    {
      TVirtualLayer_OLE layer(&host);
      ASSERT_TRUE(layer.Format());
      const TVirtualHandle h = layer.OpenFile("/Workbook", fmCreate);
      layer.Seek(h, gap, 0);
      layer.Write(h, "xyz", 3);
      layer.CloseFile(h);
      layer.Close();
    }
    EXPECT_EQ(ReadWorkbook(host.DataString()), std::string(static_cast<size_t>(gap), '\0') + "xyz");
  }
}

}  // namespace
}  // namespace orla::cfbtest
