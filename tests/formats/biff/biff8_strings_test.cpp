// BIFF8 strings and the shared-string table: CONTINUE rules, widths, runs, phonetic blocks.
#include <gtest/gtest.h>

#include "orla/base/exceptions.h"
#include "orla/formats/biff/biff8_sst.h"
#include "orla/formats/biff/biff8_strings.h"
#include "orla/io/codepage.h"
#include "biff8_records_util.h"

namespace orla {
namespace {

using test::TBiffBytes;
using test::TBiffStream;

// Builds small record streams in memory, parses them and compares the resulting UTF-8 text,
// formatting runs or exception with literals. The table tests go through ReadSST, which hands the
// reader the whole stream but marks only the first record's body as the table, so continuations
// have to be found beyond that end. The string tests call the conversion functions directly on raw
// bytes. Every test builds its own input, so none depends on another or on their order.
constexpr uint16_t kSST = 0x00FC, kCont = 0x003C;

// The first record must be the table, since its length is taken from bytes 2 and 3, low byte
// first. In the first test the body is 8 + 3 + 3 = 14 bytes, so Read gets the range 4 to 18 and
// the CONTINUE header sits at 18.
TBiff8SST ReadSST(const TBiffStream& s) {
  TBiff8SST sst;
  const auto sp = s.span();
  const size_t size = sp[2] | (sp[3] << 8);
  sst.Read(sp, 4, 4 + size);
  return sst;
}

TEST(Biff8SST, StringEndingAtRecordEndContinuesWithTheNextRecord) {
  TBiffStream s;
  // "abc" fills the record exactly, so the CONTINUE opens with the next string's own length. An
  // option byte comes first only when characters are split; expecting one here would misread the
  // 2.
  s.Rec(kSST, TBiffBytes().U32(3).U32(3).U16(3).U8(0).Str("abc"))
      .Rec(kCont, TBiffBytes().U16(2).U8(0).Str("de").U16(1).U8(0).Str("f"));
  TBiff8SST sst = ReadSST(s);
  ASSERT_EQ(sst.Count(), 3u);
  EXPECT_EQ(sst.Text(0), "abc");
  EXPECT_EQ(sst.Text(1), "de");
  EXPECT_EQ(sst.Text(2), "f");
}

TEST(Biff8SST, LastStringAtRecordEndReadsNoFurtherRecord) {
  // A record that is no CONTINUE follows: it must not be looked at.
  TBiffStream s;
  s.Rec(kSST, TBiffBytes().U32(1).U32(1).U16(2).U8(0).Str("xy")).Rec(0x0809, "junk");
  TBiff8SST sst = ReadSST(s);
  ASSERT_EQ(sst.Count(), 1u);
  EXPECT_EQ(sst.Text(0), "xy");
}

TEST(Biff8SST, SplitCharactersSwitchWidthUnderTheContinuationsOptionByte) {
  struct Case {
    const char* name;
    TBiffBytes first, rest;
  };
  Case cases[] = {
      // 8-bit "ab", then 16-bit "c€".
      {"narrow then wide", TBiffBytes().U16(4).U8(0).Str("ab"),
       TBiffBytes().U8(1).U16('c').U16(0x20AC)},
      // 16-bit "é", then 8-bit "xyz".
      {"wide then narrow", TBiffBytes().U16(4).U8(1).U16(0xE9), TBiffBytes().U8(0).Str("xyz")},
  };
  // Parallel to cases, by index.
  const char* expected[] = {"abc\xE2\x82\xAC", "\xC3\xA9xyz"};
  for (int i = 0; i < 2; ++i) {
    TBiffStream s;
    s.Rec(kSST, TBiffBytes().U32(1).U32(1).Str(cases[i].first.str())).Rec(kCont, cases[i].rest);
    TBiff8SST sst = ReadSST(s);
    ASSERT_EQ(sst.Count(), 1u) << cases[i].name;
    EXPECT_EQ(sst.Text(0), expected[i]) << cases[i].name;
  }
}

TEST(Biff8SST, SurrogatePairSplitAcrossRecordsStaysOneCharacter) {
  TBiffStream s;
  // The high half D83D has to be kept across the boundary and joined with DE00 to give U+1F600;
  // converting each record's part alone would yield two replacement characters.
  s.Rec(kSST, TBiffBytes().U32(1).U32(1).U16(2).U8(1).U16(0xD83D))
      .Rec(kCont, TBiffBytes().U8(1).U16(0xDE00));
  EXPECT_EQ(ReadSST(s).Text(0), "\xF0\x9F\x98\x80");
}

TEST(Biff8SST, RunsSplitBetweenRecordsAreAllReadAndOneBased) {
  TBiffStream s;
  // Option bit 0x08 puts a run count, here 3, before the characters. The runs follow the text as
  // pairs of position and font, and the third pair falls in the CONTINUE with no option byte
  // before it.
  s.Rec(kSST, TBiffBytes().U32(2).U32(2).U16(3).U8(0x08).U16(3).Str("abc").U16(0).U16(5).U16(1).U16(6))
      .Rec(kCont, TBiffBytes().U16(2).U16(7).U16(1).U8(0).Str("z"));
  TBiff8SST sst = ReadSST(s);
  ASSERT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.Text(0), "abc");
  auto runs = sst.Runs(0);
  ASSERT_EQ(runs.size(), 3u);
  // Stored positions count from 0 and come back plus one, so 0 becomes 1 and 2 becomes 3; font
  // indexes are unchanged.
  EXPECT_EQ(runs[0].FirstIndex, 1);
  EXPECT_EQ(runs[0].FontIndex, 5);
  EXPECT_EQ(runs[2].FirstIndex, 3);
  EXPECT_EQ(runs[2].FontIndex, 7);
  EXPECT_EQ(sst.Text(1), "z");
  EXPECT_TRUE(sst.Runs(1).empty());
}

TEST(Biff8SST, EmptyStringConsumesOnlyItsOptionByte) {
  TBiffStream s;
  s.Rec(kSST, TBiffBytes().U32(2).U32(2).U16(0).U8(0).U16(1).U8(0).Str("q"));
  TBiff8SST sst = ReadSST(s);
  ASSERT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.Text(0), "");
  EXPECT_EQ(sst.Text(1), "q");
}

TEST(Biff8SST, PhoneticBlockAcrossContinueIsSkipped) {
  // 6 bytes of phonetic data: 2 in the SST record, 4 in the CONTINUE (no option byte there).
  TBiffStream s;
  // Option bit 0x04 puts a 32-bit block size before the characters, and the block itself comes
  // after them. If the 4 remaining bytes weren't skipped, "m" would be read from the wrong place.
  s.Rec(kSST, TBiffBytes().U32(2).U32(2).U16(1).U8(0x04).U32(6).Str("k").Bytes({1, 2}))
      .Rec(kCont, TBiffBytes().Bytes({3, 4, 5, 6}).U16(1).U8(0).Str("m"));
  TBiff8SST sst = ReadSST(s);
  ASSERT_EQ(sst.Count(), 2u);
  EXPECT_EQ(sst.Text(0), "k");
  EXPECT_EQ(sst.Text(1), "m");
}

TEST(Biff8SST, HostileCountsStopAtTheDataAndCutStringsRaise) {
  TBiffStream many;
  // The header claims 4294967295 strings but holds one, so the count must come from what was read.
  many.Rec(kSST, TBiffBytes().U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(1).U8(0).Str("a"));
  EXPECT_EQ(ReadSST(many).Count(), 1u);

  TBiffStream cut;
  // Ten characters are declared, three are present and no CONTINUE follows.
  cut.Rec(kSST, TBiffBytes().U32(1).U32(1).U16(10).U8(0).Str("abc"));
  try {
    ReadSST(cut);
    FAIL() << "no exception";
  } catch (const EReVuriradedozReader& e) {
    EXPECT_STREQ(e.what(),
                 "The file is damaged: a text goes on past the end of its record.");
  }
}

TEST(Biff8Strings, Latin1FastPathAndInRecordForms) {
  std::string out;
  const uint8_t bytes[] = {'A', 0xE9, 'b', 0xFF};
  AppendLatin1AsUTF8(out, bytes, 4);
  // The literal is split because \xA9b would be taken as one hex escape.
  EXPECT_EQ(out, "A\xC3\xA9" "b\xC3\xBF");

  TBiffBytes rec;
  rec.U8(3).U8(1).Wide("xyz").U16(2).U8(0).Str("hi");
  const std::string& d = rec.str();
  std::span<const uint8_t> sp(reinterpret_cast<const uint8_t*>(d.data()), d.size());
  size_t pos = 0;
  // The third argument is the width of the length field in bytes, 1 here and 2 below. The text
  // replaces what out held, and pos moves on to the next string.
  ASSERT_TRUE(ReadBiff8StringInRecord(sp, pos, 1, 0, out));
  EXPECT_EQ(out, "xyz");
  ASSERT_TRUE(ReadBiff8StringInRecord(sp, pos, 2, 0, out));
  EXPECT_EQ(out, "hi");
  EXPECT_EQ(pos, d.size());
  // Four bytes hold the length, the option byte and just one of the three wide characters.
  EXPECT_FALSE(ReadBiff8StringInRecord(sp.first(4), pos = 0, 1, 0, out));
}

// Wide characters to UTF-8 by every length of sequence; a surrogate without its partner, where
// ever it stands, becomes U+FFFD and the next unit is read on its own.
TEST(Biff8Strings, WideCharactersToUTF8) {
  struct Case {
    std::u16string units;
    std::string utf8;
  };
  // Includes the edges of the sequence lengths: U+07FF is the last two-byte character, U+0800 the
  // first of three bytes. The explicit length 4 keeps the text after the embedded null.
  const Case cases[] = {
      {u"", ""},
      {std::u16string(u"Az\0~", 4), std::string("Az\0~", 4)},
      {u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
      {u"\u0800\u20AC\uFFFF", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string{0xD83D}, "\xEF\xBF\xBD"},
      {std::u16string{0xD83D, 'x'}, "\xEF\xBF\xBDx"},
      {std::u16string{0xDE00, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (char16_t u : c.units) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    // The prefix shows that the converter appends; its length argument counts 16-bit units, not
    // bytes.
    std::string out = "<";
    AppendUtf16LEAsUTF8(out, reinterpret_cast<const uint8_t*>(bytes.data()), c.units.size());
    EXPECT_EQ(out, "<" + c.utf8) << testing::PrintToString(bytes);
    EXPECT_EQ(Utf16LEToUTF8(bytes + "\x41"), c.utf8);  // an odd last byte is no character
    EXPECT_EQ(ConvertEncodingToUTF8(bytes, "ucs2le"), c.utf8);  // as the general converter
  }
}

}  // namespace
}  // namespace orla
