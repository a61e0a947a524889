/*
 * Checks the HTML helpers for entities, white space and tag attributes, mostly with tables of
 * inputs and expected outputs. The entity table is tested for its order and for lookups through
 * FindHTMLEntity, apart from the decoding of whole strings. CleanHTMLString both decodes entities
 * and collapses spaces, so its cases also fix how the two jobs combine. A TsHTMLAttrList can be
 * reused, since Parse drops the entries of the call before, and it raises EReVuriradedoz when the
 * text does not start with a tag.
 */
#include "orla/io/html_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "orla/model/types.h"

namespace orla {
namespace {

// Whatever cannot be decoded stays in the text unchanged: a name without its semicolon, an unknown
// name, code point 0, the surrogate D800, a value above 10FFFF or a number with too many digits. A
// valid 233, or E9 in hex, becomes the two UTF-8 bytes C3 A9.
TEST(HTMLEntities, Decoding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&amp;lt;", "&lt;"},  // one pass only
      {"&ampx", "&ampx"},
      {"&#233;x", "\xC3\xA9x"},
      {"&#xE9;", "\xC3\xA9"},
      {"&#xe9;", "\xC3\xA9"},
      {"&#0233;", "\xC3\xA9"},
      {"&#20320;", "\xE4\xBD\xA0"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&nbsp;", " "},
      {"&#160;", " "},
      {"&zwj;", ""},
      {"&lang;&rang;", "\xE2\x9F\xA8\xE2\x9F\xA9"},
      {"&Eacute;&eacute;", "\xC3\x89\xC3\xA9"},
      {"&aacute;", "\xC3\xA1"},
      {"&apos;&quot;", "'\""},
      {"a&", "a&"},
      {"&;", "&;"},
      {"&#;&#x;", "&#;&#x;"},
      {"&#0;", "&#0;"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&unknown;", "&unknown;"},
      {"&AMP;", "&AMP;"},  // names are case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHTMLEntities(c.in), c.out) << c.in;
}

TEST(HTMLEntities, TableIsSortedAndConsistent) {
  auto table = HTMLEntities();
  for (size_t i = 1; i < table.size(); ++i) {
    std::string a(table[i - 1].Name), b(table[i].Name);
    std::string la = a, lb = b;
    std::transform(la.begin(), la.end(), la.begin(), ::tolower);
    std::transform(lb.begin(), lb.end(), lb.begin(), ::tolower);
    // Names are ordered without regard to case, and names that differ only in case by their bytes,
    // so Eacute comes before eacute. The strict comparison also rules out duplicates.
    EXPECT_TRUE(la < lb || (la == lb && a < b)) << a << " " << b;
  }
  for (const TsHTMLEntity& e : table) {
    std::string r;
    size_t len;
    // The lookup starts after the ampersand, and the length it returns includes the semicolon: 4
    // for amp.
    ASSERT_TRUE(FindHTMLEntity(std::string(e.Name) + ";", r, len)) << e.Name;
    EXPECT_EQ(len, e.Name.size() + 1);
    EXPECT_EQ(r, e.Replacement);
  }
}

TEST(CleanHTMLString, CollapsesWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a   b  ", " a b "},
      {"\ta\t", "a "},
      {"   ", " "},
      {"\t\n", ""},  // only a space counts at the front, and nothing is left for the back
      {"", ""},
      {"a\nb", "a\nb"},
      {"x &amp;  y", "x & y"},
      {"&nbsp;&nbsp;a", "  a"},  // decoded spaces are not collapsed
  };
  for (const Case& c : cases) EXPECT_EQ(CleanHTMLString(c.in), c.out) << c.in;
}

TEST(HTMLAttrList, ParsesAttributesAndStyle) {
  TsHTMLAttrList list;
  list.Parse("<font color=\"red\" face=Arial>");
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].Name, "color");
  EXPECT_EQ(list[0].Value, "red");
  EXPECT_EQ(list[1].Name, "face");
  EXPECT_EQ(list[1].Value, "Arial");

  list.Parse("<td style=\"font-size: 12pt; color:'#FF0000'\">");
  // The style attribute stays in the list and its two declarations follow as entries of their own,
  // which makes three.
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0].Name, "style");
  EXPECT_EQ(list[1].Name, "font-size");
  EXPECT_EQ(list[1].Value, "12pt");
  EXPECT_EQ(list[2].Name, "color");
  EXPECT_EQ(list[2].Value, "#FF0000");

  list.Parse("<td nowrap colspan=2>");
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].Name, "nowrapcolspan");
  EXPECT_EQ(list[0].Value, "2");

  list.Parse("<TD ColSpan=\"3\" STYLE=\"Font-Size: 12PT\">");
  // Lookup by name ignores case, while values keep theirs.
  EXPECT_EQ(list.IndexOfName("COLSPAN"), 0);
  EXPECT_EQ(list.ValueOf("font-size"), "12PT");
  EXPECT_EQ(list.IndexOfName("missing"), -1);

  for (const char* empty : {"<td>", "<br/>", "<"}) {
    list.Parse(empty);
    EXPECT_EQ(list.Count(), 0u) << empty;
  }
}

TEST(HTMLAttrList, RejectsTextWithoutATag) {
  TsHTMLAttrList list;
  try {
    list.Parse("td x=1>");
    FAIL();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "An HTML tag was expected.");
  }
  EXPECT_THROW(list.Parse(""), EReVuriradedoz);
}

TEST(HTMLAttrList, StaysInsideTruncatedTags) {
  // Values that end with the text, quotes never closed, a quote as the very last byte.
  struct Case {
    const char* tag;
    size_t count;
    const char* last_value;
  } cases[] = {
      {"<a b=\"x\"", 1, "x"},
      {"<a b=\"", 1, ""},
      {"<a b=\"xyz", 1, "xyz"},
      {"<a b=", 1, ""},
      {"<a b=c", 1, "c"},
      {"<a b=\"1\"c=\"2\">", 2, "2"},
      {"<a style=\"color", 1, "color"},
      {"<a style=\"color:", 2, ""},
  };
  TsHTMLAttrList list;
  for (const Case& c : cases) {
    list.Parse(c.tag);
    // The index below is derived from the expected count, so a wrong count has to stop the test
    // first.
    ASSERT_EQ(list.Count(), c.count) << c.tag;
    EXPECT_EQ(list[c.count - 1].Value, c.last_value) << c.tag;
  }
}

}  // namespace
}  // namespace orla
