/*
 * Checks the XML text and DOM helpers, then the zip writer and reader built on streams. The zip
 * tests mostly build an archive in memory with MakeZip, often from Pattern data, and compare what
 * the reader returns byte for byte. The damage tests start from a valid archive, falsify header
 * fields with Patch32 or flip data bytes, and expect EReVuriradedozReader rather than some other
 * exception. Members are read in two ways, whole through UnzipToStream and piecemeal through
 * OpenMemberAhead, and both must refuse the same kinds of damage.
 */
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orla/io/xml_utils.h"
#include "orla/io/zip_utils.h"

namespace orla {
namespace {

using ::testing::HasSubstr;

// The third column is the result with the line-ending flag set. It differs from the second only
// for "l1\r\nl2", where CR and LF become character references instead of staying raw. Existing
// entities get no special treatment, so escaping twice is not harmless.
TEST(XMLText, Escaping) {
  struct Case {
    std::string in, out, outWithLineEndings;
  } cases[] = {
      {"a&b<", "a&amp;b&lt;", "a&amp;b&lt;"},
      {"&#10;", "&amp;#10;", "&amp;#10;"},
      {"AT&amp;T", "AT&amp;amp;T", "AT&amp;amp;T"},  // text is text: every "&" is escaped
      {"\"q\" 'a' 5% >", "&quot;q&quot; &apos;a&apos; 5&#37; &gt;",
       "&quot;q&quot; &apos;a&apos; 5&#37; &gt;"},
      {"l1\r\nl2", "l1\r\nl2", "l1&#13;&#10;l2"},
      {"ünïcödé €", "ünïcödé €", "ünïcödé €"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8TextToXMLText(c.in), c.out) << c.in;
    EXPECT_EQ(UTF8TextToXMLText(c.in, true), c.outWithLineEndings) << c.in;
  }
}

// ValidXMLText edits its argument in place and returns false when it had to replace a character.
// Escaping is on unless the second argument is false, and escaping alone would not show what was
// replaced, hence the mix of calls.
TEST(XMLText, ValidXMLText) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would be
  // read as one escape, swallowing the b.
  std::string s = "a\x01" "b";
  EXPECT_FALSE(ValidXMLText(s, false));
  EXPECT_EQ(s, "a\xE2\x8E\x95" "b");
  std::string ok = "tab\there\nline\rcr";
  EXPECT_TRUE(ValidXMLText(ok, false));
  EXPECT_EQ(ok, "tab\there\nline\rcr");
  std::string both = "<\x1f>";
  EXPECT_FALSE(ValidXMLText(both));
  EXPECT_EQ(both, "&lt;\xE2\x8E\x95&gt;");
  // The explicit length keeps the embedded NUL; without it the string would end after "x".
  std::string nul("x\0y", 3);
  EXPECT_FALSE(ValidXMLText(nul, true, true));
  EXPECT_EQ(nul, "x\xE2\x8E\x95y");
  // U+FFFE and U+FFFF are forbidden too; U+FFFD, U+FFEF and a cut-off sequence are left alone.
  std::string nonchar = "a\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xAF\xEF\xBF";
  EXPECT_FALSE(ValidXMLText(nonchar, false));
  EXPECT_EQ(nonchar, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xAF\xEF\xBF");
  std::string fine = "\xEF\xBF\xBD";
  // A U+FFFD already in the text is a legal character, so it does not count as a replacement.
  EXPECT_TRUE(ValidXMLText(fine, false));
}

// CR LF is one line ending, but LF CR is two, so the order of the pair decides between one break
// and two.
TEST(XMLText, LineEndingToBR) {
  EXPECT_EQ(LineEndingToBR("a\r\nb"), "a<br />b");
  EXPECT_EQ(LineEndingToBR("a\n\rb"), "a<br /><br />b");
  EXPECT_EQ(LineEndingToBR("a\rb\nc"), "a<br />b<br />c");
  EXPECT_EQ(LineEndingToBR("plain"), "plain");
}

TEST(XMLDom, AttributesAndNodeValues) {
  TMemoryStream m(
      "<?xml version=\"1.0\"?><r a=\"1\" B=\"2\"><t>  </t><e><x/>after</e><c>text<y/></c>"
      "<n/></r>");
  pugi::xml_document doc;
  // The assertions below depend on how this call parses: pugixml's default options drop
  // whitespace-only text, which would make the value of t empty.
  ReadXMLStream(doc, m);
  pugi::xml_node r = doc.child("r");
  EXPECT_EQ(GetAttrValue(r, "a"), "1");
  EXPECT_EQ(GetAttrValue(r, "b"), "");  // names are case-sensitive
  EXPECT_EQ(GetAttrValue(r, "zz"), "");
  EXPECT_EQ(GetAttrValue(r.child("n"), "a"), "");
  // A null node must give an empty string, so callers can chain child() without testing each step.
  EXPECT_EQ(GetAttrValue(pugi::xml_node(), "a"), "");
  EXPECT_EQ(GetNodeValue(r.child("t")), "  ");  // whitespace-only text is kept
  EXPECT_EQ(GetNodeValue(r.child("e")), "");    // only the first child counts
  EXPECT_EQ(GetNodeValue(r.child("c")), "text");
  EXPECT_EQ(GetNodeValue(r.child("n")), "");
}

TEST(XMLDom, MalformedAndEntities) {
  // The three inputs are no document at all, crossed tags and an attribute without a value. Each
  // needs a fresh document and must surface as the reader's exception.
  for (const char* bad : {"", "<a><b></a>", "<a attr=></a>"}) {
    TMemoryStream m(bad);
    pugi::xml_document doc;
    EXPECT_THROW(ReadXMLStream(doc, m), EReVuriradedozReader) << bad;
  }
  // A DTD entity is never expanded.
  TMemoryStream m("<!DOCTYPE a [<!ENTITY e \"EXPANDED\">]><a>x</a>");
  pugi::xml_document doc;
  ReadXMLStream(doc, m);
  EXPECT_EQ(GetNodeValue(doc.child("a")), "x");
}

// ---------------------------------------------------------------------------------------------

std::string MakeZip(std::initializer_list<std::tuple<std::string, std::string, bool>> entries) {
  TStreamZipper z;
  for (const auto& [name, data, compress] : entries) z.AddEntry(name, data, compress);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

// Fills each run of 50 bytes with 40 letters cycling through a to g and 10 pseudo-random bytes, so
// the data deflate but not to almost nothing. The fixed seed and the wrapping unsigned arithmetic
// give the same bytes on every run. Byte 8 is 'b' (8 % 7 = 1); bytes 40 to 49 are noise.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s[i] = static_cast<char>((i % 50 < 40) ? 'a' + (i % 7) : (x >> 16));
  }
  return s;
}

// A save that fails midway leaves its archive open; the zipper then goes after its target
// (the writer's temporary file) and must not write a directory into it, nor into freed memory.
TEST(Zip, AbandonedArchiveWritesNothingMore) {
  TMemoryStream kept;
  int64_t before = 0;
  {
    TStreamZipper z;
    z.Open(kept);
    z.BeginEntry("a.txt");
    z.Write(Pattern(70000));
    // Taken while the entry is still open. The zipper is destroyed at the end of this block, and
    // anything its destructor wrote would show as a larger size.
    before = kept.GetSize();
  }
  EXPECT_EQ(kept.GetSize(), before);
  // Declared outside the block so that it is destroyed after its target. Nothing is asserted here;
  // a destructor that touched the dead stream would show as a crash or a memory checker's report.
  TStreamZipper outlives;
  {
    TMemoryStream gone;
    outlives.Open(gone);
    outlives.BeginEntry("b.txt");
    outlives.Write("x");
  }
}

TEST(Zip, StoredAndDeflatedMembersComeBackIdentical) {
  const std::string big = Pattern(300000);
  std::string zip = MakeZip({{"mimetype", "application/x-test", false},
                             {"content.xml", big, true},
                             {"dir/empty", "", true}});
  TMemoryStream archive(zip);
  // The same archive stream serves every lookup, so each call must find the directory wherever the
  // previous one left the position.
  for (auto [name, expect] : {std::pair<std::string, std::string>{"mimetype", "application/x-test"},
                              {"content.xml", big},
                              {"dir/empty", ""}}) {
    TMemoryStream target;
    ASSERT_TRUE(UnzipToStream(archive, name, target)) << name;
    EXPECT_EQ(target.GetPosition(), 0);
    EXPECT_EQ(target.DataString(), expect) << name;
  }
  TMemoryStream target;
  EXPECT_FALSE(UnzipToStream(archive, "missing.xml", target));
  // A failed lookup must leave the target untouched, not merely return false.
  EXPECT_EQ(target.GetSize(), 0);
  EXPECT_FALSE(UnzipToStream(archive, "Content.xml", target));
  TStreamUnzipper u(archive);
  EXPECT_THAT(u.EntryNames(), ::testing::ElementsAre("mimetype", "content.xml", "dir/empty"));
  // The stored member is really stored: its bytes appear verbatim in the archive.
  EXPECT_NE(zip.find("application/x-test"), std::string::npos);
}

// Unpacking writes from the target's current position and then returns there. Starting at 4, after
// "head", five bytes are added and the position is 4 again, ready for reading the member.
TEST(Zip, TargetPositionIsRestoredAndAppended) {
  TMemoryStream archive(MakeZip({{"a", "12345", true}}));
  TMemoryStream target("head");
  target.Seek(0, soEnd);
  ASSERT_TRUE(UnzipToStream(archive, "a", target));
  EXPECT_EQ(target.GetPosition(), 4);
  EXPECT_EQ(target.DataString(), "head12345");
}

TEST(Zip, ArchiveInAFileStream) {
  char tmpl[] = "/tmp/orla-zip-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  // mkstemp is used only to reserve a unique name; the file is reopened by that name below.
  close(fd);
  const std::string data = Pattern(100000);
  {
    TFileStream f(tmpl, fmCreate);
    // Declared before the zipper, so the source is still alive when the archive is saved.
    TMemoryStream src(data);
    TStreamZipper z;
    z.AddEntry("from-stream", src);
    z.SaveToStream(f);
  }
  // The first pass reads through a plain file stream, the second through a buffered one. Its
  // 4096-byte buffer is far smaller than the archive, so the reads and seeks have to cross buffer
  // boundaries.
  for (int buffered = 0; buffered < 2; ++buffered) {
    std::unique_ptr<TStream> in;
    if (buffered) in = TBufStream::CreateForFile(tmpl, fmOpenRead, 4096);
    else in = std::make_unique<TFileStream>(tmpl, fmOpenRead);
    TMemoryStream out;
    ASSERT_TRUE(UnzipToStream(*in, "from-stream", out));
    EXPECT_EQ(out.DataString(), data);
  }
  unlink(tmpl);
}

// Little-endian field patch inside a record found by its signature.
void Patch32(std::string& zip, const char* sig, size_t offset, uint32_t value) {
  // Takes the first match, so with several members only the first one's record is patched.
  size_t at = zip.find(sig);
  // A failed ASSERT leaves only this helper, not the calling test.
  ASSERT_NE(at, std::string::npos);
  // The lowest byte goes first: 1000 is 0x3E8 and is stored as E8 03 00 00.
  for (int i = 0; i < 4; ++i) zip[at + offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

TEST(Zip, BadArchivesRaiseReaderErrors) {
  const std::string good = MakeZip({{"content.xml", Pattern(200000), true}});
  std::vector<std::pair<std::string, std::string>> bad;
  bad.emplace_back("empty", "");
  bad.emplace_back("not a zip", "PK\3\4 this is not really an archive at all");
  // The directory sits at the end of an archive, so half the file has the data's beginning but no
  // directory.
  bad.emplace_back("truncated", good.substr(0, good.size() / 2));
  bad.emplace_back("no end record", good.substr(0, good.size() - 10));
  {
    std::string z = good;  // central directory points at a wrong local header offset
    Patch32(z, "PK\1\2", 42, 12345);
    bad.emplace_back("wrong central directory", z);
  }
  {
    std::string z = good;  // sizes that lie low
    // The real size is 200000. Both copies of the field, in the local header and in the directory,
    // get the same false value; if they differed, comparing them would be enough to find the lie.
    Patch32(z, "PK\3\4", 22, 1000);
    Patch32(z, "PK\1\2", 24, 1000);
    bad.emplace_back("size lies low", z);
  }
  {
    std::string z = good;  // sizes that lie high
    Patch32(z, "PK\3\4", 22, 300000);
    Patch32(z, "PK\1\2", 24, 300000);
    bad.emplace_back("size lies high", z);
  }
  {
    std::string z = good;  // damaged compressed data
    // The first match is the name in the local header. Adding its 11 characters and 100 more lands
    // inside the compressed data, past the headers.
    size_t data = z.find("content.xml") + 11 + 100;
    for (size_t i = 0; i < 64; ++i) z[data + i] = static_cast<char>(z[data + i] ^ 0x5A);
    bad.emplace_back("damaged data", z);
  }
  for (const auto& [what, bytes] : bad) {
    TMemoryStream archive(bytes);
    TMemoryStream target;
    try {
      UnzipToStream(archive, "content.xml", target);
      ADD_FAILURE() << what << ": no error";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_GT(std::strlen(e.what()), 10u) << what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": wrong exception class: " << e.what();
    }
  }
}

// Programs disagree on which of two members of one name is the member: the archive is
// refused, naming it, whichever member is asked for.
TEST(Zip, TwoMembersOfOneNameAreRefused) {
  std::string zip = MakeZip({{"mimetype", "x", false}, {"content.xml", "first", true}, {"content.xmX", "second", true}});
  // The archive is built with two distinct names and renamed afterwards, in the local header and
  // the directory alike. Only the eleventh character changes, so lengths and offsets stay valid.
  for (size_t at = zip.find("content.xmX"); at != std::string::npos; at = zip.find("content.xmX", at))
    zip[at + 10] = 'l';
  for (const char* member : {"content.xml", "mimetype"}) {
    TMemoryStream archive(zip);
    TMemoryStream target;
    try {
      UnzipToStream(archive, member, target);
      ADD_FAILURE() << member << ": no error";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_THAT(e.what(), HasSubstr("two members named \"content.xml\"")) << member;
    }
  }
}

TEST(Zip, MembersAreCapped) {
  const std::string zeros(4 << 20, '\0');  // deflates about 1000:1
  TMemoryStream archive(MakeZip({{"bomb", zeros, true}}));
  TMemoryStream target;
  try {
    // The cap is 1048576 bytes and the member holds 4194304.
    UnzipToStream(archive, "bomb", target, 1 << 20);
    ADD_FAILURE();
  } catch (const EReVuriradedozReader& e) {
    EXPECT_THAT(e.what(), HasSubstr("too large"));
  }
  // Declared sizes beyond what deflate can produce are refused before inflating.
  std::string z = MakeZip({{"m", Pattern(1000), true}});
  Patch32(z, "PK\3\4", 22, 0x7FFFFFFF);
  Patch32(z, "PK\1\2", 24, 0x7FFFFFFF);
  TMemoryStream forged(z);
  EXPECT_THROW(UnzipToStream(forged, "m", target), EReVuriradedozReader);
  EXPECT_TRUE(UnzipToStream(archive, "bomb", target));  // within the default cap
  // The target has been through two refused calls. An exact size shows that they left nothing in
  // front of the data.
  EXPECT_EQ(target.GetSize(), static_cast<int64_t>(zeros.size()));
}

// Large members inflate on a second thread: the data come back whole in any read sizes, a
// stream dropped half-read ends its thread, and damage or lies raise the reader's error
// wherever the reader is, as the plain path does.
TEST(Zip, MembersInflatedAheadMatchThePlainPath) {
  const std::string big = Pattern(1500000);
  const std::string zip = MakeZip({{"big", big, true}, {"small", "12345", true}, {"kept", big, false}});
  TMemoryStream archive(zip);
  TStreamUnzipper u(archive);
  for (const char* name : {"big", "small", "kept"}) {
    // The steps run from one byte to 1 MiB, so reads fall both far below and far above whatever
    // amount is inflated at a time.
    for (int64_t step : {1, 4096, 65536, 1 << 20}) {
      std::unique_ptr<TStream> m = u.OpenMemberAhead(name);
      ASSERT_TRUE(m) << name;
      std::string got, buf(static_cast<size_t>(step), '\0');
      for (int64_t n; (n = m->Read(buf.data(), step)) > 0;) {
        got.append(buf.data(), static_cast<size_t>(n));
        // Stops at 300001 bytes, which also drops a stream in mid-member. That is why the contents
        // are compared as a prefix and the full length is checked only for larger steps.
        if (step == 1 && got.size() > 300000) break;  // slow steps stop early
      }
      const std::string want = std::string(name) == "small" ? std::string("12345") : big;
      EXPECT_EQ(got, want.substr(0, got.size())) << name << " " << step;
      if (step > 1) {
        EXPECT_EQ(got.size(), want.size()) << name << " " << step;
      }
    }
  }
  EXPECT_FALSE(u.OpenMemberAhead("missing"));
  // Dropped before reading, and after a little: the thread is joined, no hang.
  u.OpenMemberAhead("big").reset();
  {
    std::unique_ptr<TStream> m = u.OpenMemberAhead("big");
    char c;
    EXPECT_EQ(m->Read(&c, 1), 1);
  }

  const std::string good = MakeZip({{"content.xml", big, true}});
  std::vector<std::pair<std::string, std::string>> bad;
  {
    std::string z = good;
    Patch32(z, "PK\3\4", 22, 1000000);
    Patch32(z, "PK\1\2", 24, 1000000);
    bad.emplace_back("size lies low", z);
  }
  {
    std::string z = good;
    Patch32(z, "PK\3\4", 22, 1600000);
    Patch32(z, "PK\1\2", 24, 1600000);
    bad.emplace_back("size lies high", z);
  }
  {
    std::string z = good;
    // The data and sizes stay right here, so only checking the checksum can reveal the fault.
    Patch32(z, "PK\3\4", 14, 0x12345678);
    Patch32(z, "PK\1\2", 16, 0x12345678);
    bad.emplace_back("wrong checksum", z);
  }
  {
    std::string z = good;
    const size_t data = z.find("content.xml") + 11 + 3000;
    for (size_t i = 0; i < 64; ++i) z[data + i] = static_cast<char>(z[data + i] ^ 0x5A);
    bad.emplace_back("damaged data", z);
  }
  for (const auto& [what, bytes] : bad) {
    TMemoryStream in(bytes);
    try {
      // Opening is inside the try as well, since the error may come from the directory, from
      // opening the member or from a later read.
      TStreamUnzipper bu(in);
      std::unique_ptr<TStream> m = bu.OpenMemberAhead("content.xml");
      std::string buf(65536, '\0');
      // Reads to the end, because a wrong size or checksum may not show until the last bytes have
      // been inflated.
      while (m->Read(buf.data(), 65536) > 0) {}
      ADD_FAILURE() << what << ": no error";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_THAT(e.what(), HasSubstr("content.xml")) << what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": wrong exception class: " << e.what();
    }
  }
  // Over the caller's cap before any thread starts.
  TMemoryStream in(good);
  TStreamUnzipper cu(in);
  // The member's 1500000 bytes exceed the cap of 1048576, and the refusal must come from the open
  // call itself, without a read.
  EXPECT_THROW(cu.OpenMemberAhead("content.xml", 1 << 20), EReVuriradedozReader);
}

}  // namespace
}  // namespace orla
