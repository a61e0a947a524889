#include "orla/io/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace orla {
namespace {

TEST(CodePage, ConvertsSingleByteCodePages) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"cp1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"CP1252", "\xE9", "\xC3\xA9"},
      {"cp1250", "\x9A", "\xC5\xA1"},
      {"cp1251", "\xC0", "\xD0\x90"},
      {"cp866", "\x80", "\xD0\x90"},
      {"koi8", "\xE1", "\xD0\x90"},
      {"cpiso88592", "\xB9", "\xC5\xA1"},
      {"cpiso885915", "\xA4", "\xE2\x82\xAC"},
      {"mactintosh", "\x8E", "\xC3\xA9"},
      {"cp437", "\x82", "\xC3\xA9"},
      // The Mac code pages by their Windows numbers: through the system converter, and
      // Greek, Icelandic, Turkish, Croatian and Romanian through tables of their own.
      {"cp10000", "\x8E", "\xC3\xA9"},
      {"cp10029", "\x80\x8A\xA1\xBB", "\xC3\x84\xC3\xA4\xC2\xB0\xC4\xBD"},
      {"cp10007", "\x80\xE0", "\xD0\x90\xD0\xB0"},
      {"cp10079", "\xA0\xDC", "\xC3\x9D\xC3\x90"},
      {"cp10006", "\xA1\xE1\x80", "\xCE\x93\xCE\xB1\xC3\x84"},
      {"cp10081", "\xDA\xDB\xDC", "\xC4\x9E\xC4\x9F\xC4\xB0"},
      {"cp10082", "\xA9\xB9\xE6", "\xC5\xA0\xC5\xA1\xC4\x87"},
      {"cp10010", "ab\xAE\xAF\xBE", "ab\xC4\x82\xC8\x98\xC4\x83"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertEncodingToUTF8(c.bytes, c.name), c.utf8) << c.name;
    EXPECT_EQ(ConvertUTF8ToEncoding(c.utf8, c.name), c.bytes) << c.name;
  }
}

// A table code page meets another encoding through UTF-8; what it lacks becomes "?".
TEST(CodePage, TableCodePagesConvertBothWays) {
  bool replaced = false;
  EXPECT_EQ(ConvertEncoding("\xA1", "cp10006", "cp1253", &replaced), "\xC3");  // Gamma
  EXPECT_FALSE(replaced);
  EXPECT_EQ(ConvertEncoding("\xC3", "cp1253", "cp10006", &replaced), "\xA1");
  EXPECT_EQ(ConvertUTF8ToEncoding("x\xC4\x9E\xE2\x82\xAC\xE6\x97\xA5", "cp10081", &replaced), "x\xDA??");
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(IsKnownEncoding("cp10082"));
}

TEST(CodePage, UTF16KeepsSurrogatePairs) {
  std::string utf8 = "a\xF0\x9F\x98\x80";  // a, U+1F600
  std::string le("a\0\x3D\xD8\x00\xDE", 6);
  EXPECT_EQ(ConvertUTF8ToEncoding(utf8, "ucs2le"), le);
  EXPECT_EQ(ConvertEncodingToUTF8(le, "ucs2le"), utf8);
  std::string be("\0a\xD8\x3D\xDE\x00", 6);
  EXPECT_EQ(ConvertEncodingToUTF8(be, "ucs2be"), utf8);
}

TEST(CodePage, SubstitutesInsteadOfFailing) {
  // A character cp1252 cannot hold, and invalid UTF-8 input.
  EXPECT_EQ(ConvertUTF8ToEncoding("a\xE4\xBD\xA0" "b", "cp1252"), "a?b");
  EXPECT_EQ(ConvertUTF8ToEncoding("a\xFF" "b", "cp1252"), "a?b");
  EXPECT_EQ(ConvertEncodingToUTF8("a\xFF" "b", "utf8"), "a\xEF\xBF\xBD" "b");
  // An unpaired surrogate and an odd trailing byte in UTF-16.
  std::string le("a\0\x00\xD8" "b\0c", 7);
  EXPECT_EQ(ConvertEncodingToUTF8(le, "ucs2le"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Byte 0x81 is not assigned in cp1252.
  EXPECT_EQ(ConvertEncodingToUTF8("x\x81y", "cp1252"), "x\xEF\xBF\xBDy");
}

TEST(CodePage, UnknownNameLeavesTextUnchanged) {
  EXPECT_FALSE(IsKnownEncoding("no-such-code-page"));
  EXPECT_EQ(ConvertEncodingToUTF8("caf\xE9", "no-such-code-page"), "caf\xE9");
  EXPECT_TRUE(IsKnownEncoding("WINDOWS-1251"));
  EXPECT_TRUE(IsUTF8Encoding(""));
  EXPECT_TRUE(IsUTF8Encoding("ASCII"));
  EXPECT_TRUE(IsUTF16Encoding("ucs2be"));
}

TEST(CodePage, StrictUTF8Validation) {
  struct Case {
    std::string data;
    bool valid;
  } cases[] = {
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xE2\x82", false},          // cut off
      {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUTF8(c.data), c.valid) << c.data;
  EXPECT_TRUE(IsValidUTF8("ab\xE2\x82", true));
}

TEST(CodePage, GuessEncoding) {
  EXPECT_EQ(GuessEncoding("\xEF\xBB\xBF" "abc"), "utf8");
  EXPECT_EQ(GuessEncoding(std::string("\xFF\xFE" "a\0", 4)), "ucs2le");
  EXPECT_EQ(GuessEncoding(std::string("\xFE\xFF\0a", 4)), "ucs2be");
  EXPECT_EQ(GuessEncoding(std::string("a\0b\0c\0d\0", 8)), "ucs2le");
  EXPECT_EQ(GuessEncoding("just ascii"), "utf8");
  EXPECT_EQ(GuessEncoding("caf\xC3\xA9"), "utf8");
  std::string latin =
      "Le caf\xE9 est tr\xE8s bon, la cr\xE8me br\xFBl\xE9" "e aussi. O\xF9 est la for\xEAt ? "
      "L'\xE9t\xE9 \xE0 P\xE2ques, d\xE9j\xE0 vu.";
  std::string g = GuessEncoding(latin);
  EXPECT_FALSE(IsUTF8Encoding(g)) << g;
  EXPECT_EQ(ConvertEncodingToUTF8(latin, g).substr(0, 8), "Le caf\xC3\xA9");
}

// Both forms of the whole-document decoder: the one that copies and the one that takes the
// caller's buffer (and keeps it when the text is UTF-8 already).
TEST(CodePage, DecodeTextDropsTheMatchingBOM) {
  std::string ascii = std::string(1500, 'a') + "\xC3\xA9";
  // ASCII for the first 1000 bytes, then Latin-1 text: guessed again, not mangled.
  std::string later =
      std::string(1500, 'a') + "\nLe caf\xE9 est tr\xE8s bon, la cr\xE8me br\xFBl\xE9" "e.";
  struct Case {
    std::string data, encoding, expected;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"\xEF\xBB\xBF" "x", "utf8", "x"},
      {std::string("\xFF\xFE" "a\0\xE9\0", 6), "", "a\xC3\xA9"},
      {std::string("\xFE\xFF\0a", 4), "", "a"},
      {"caf\xE9", "cp1252", "caf\xC3\xA9"},
      {ascii, "", ascii},  // ASCII for the first 1000 bytes, then UTF-8
      {"a\xFF", "nonsense", "a\xEF\xBF\xBD"},  // an unknown name: UTF-8 with substitution
      {"a\xFF" "b", "utf8", "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTextToUTF8(c.data, c.encoding), c.expected) << c.data;
    EXPECT_EQ(DecodeOwnedTextToUTF8(std::string(c.data), c.encoding), c.expected) << c.data;
  }
  EXPECT_NE(DecodeTextToUTF8(later, "").find("caf\xC3\xA9"), std::string::npos);
  EXPECT_NE(DecodeOwnedTextToUTF8(std::string(later), "").find("caf\xC3\xA9"), std::string::npos);
}

// The caller learns when a character was substituted; ASCII passes any ASCII-superset pair
// unchanged, but not into UTF-16.
TEST(CodePage, ReportsReplacedCharacters) {
  struct Case {
    std::string text, from, to, out;
    bool replaced;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", "utf8", "cp1252", "caf\xE9 \x80", false},
      {"\xE4\xB8\xAD!", "utf8", "cp1252", "?!", true},
      {"\x81x", "cp1252", "utf8", "\xEF\xBF\xBDx", true},
      {"plain", "cp1251", "utf8", "plain", false},
      {"ab", "utf8", "ucs2le", std::string("a\0b\0", 4), false},
      {"a\xFF", "utf8", "utf8", "a\xEF\xBF\xBD", true},
  };
  for (const Case& c : cases) {
    bool replaced = !c.replaced;
    EXPECT_EQ(ConvertEncoding(c.text, c.from, c.to, &replaced), c.out) << c.text;
    EXPECT_EQ(replaced, c.replaced) << c.text;
  }
}

}  // namespace
}  // namespace orla
