/*
 * Checks that number format codes survive being written as OpenDocument number styles and read
 * back, and that hand-written styles read as the expected codes. ToXML turns a code into style
 * elements named after N1000, ReadBack parses such elements and returns the code found for that
 * name, and Render shows a value through a code. The round trip chains the three and compares the
 * rendered text, because the code read back may be spelled differently from the one written. The
 * fixed name N1000 ties the halves together, so hand-written styles have to use it too.
 */
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "orla/formats/ods/ods_numstyles.h"
#include "orla/model/basic.h"
#include "orla/numformat/nf_render.h"

namespace orla {
namespace {

// Begins with a space because StylesXML appends it directly to the element name.
constexpr const char* kNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// The single root is needed because a code with several sections yields several sibling style
// elements. ReadBack passes this root to the reader as the document's first child.
std::string StylesXML(const std::string& body) {
  return std::string("<office:automatic-styles") + kNs + ">" + body + "</office:automatic-styles>";
}

// The status check is non-fatal: a code that does not parse is reported with its text, and the XML
// is still built and returned.
std::string ToXML(const std::string& code) {
  TFormatSettings fs = InitUTF8FormatSettings();
  TsSpreadOpenDocNumFormatParser p(code, fs);
  EXPECT_EQ(p.Status(), nfsOK) << code;
  return p.BuildXMLAsString("N1000");
}

// The code that reading the styles gives for style N1000; "<none>" without it.
std::string ReadBack(const std::string& xml) {
  pugi::xml_document doc;
  // Default parse options drop whitespace-only text, as a careless reader would.
  const pugi::xml_parse_result r = doc.load_string(StylesXML(xml).c_str());
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function has to return a string.
  EXPECT_TRUE(r) << r.description() << "\n" << xml;
  TFormatSettings fs = InitUTF8FormatSettings();
  TsOdsNumStyles styles;
  styles.ReadNumFormats(doc.first_child(), fs);
  const std::string* f = styles.Find("N1000");
  // Copies the code into a string of its own before the local styles object goes away.
  return f ? *f : "<none>";
}

// Parses the code afresh on each call, so two differently spelled codes can be compared by the
// text they show for the same value.
std::string Render(const std::string& code, double v) {
  TFormatSettings fs = InitUTF8FormatSettings();
  TsNumFormatParser p(code, fs);
  TsNumFormatParams params(p.TakeSections());
  return FormatValueWithParams(v, &params, fs);
}

TEST(OdsNumStyles, WriterXML) {
  // Three sections become three styles: N1000P0 and N1000P1 for the first two, and N1000 for the
  // last, which also holds the maps choosing the others. The maps must stand in order just before
  // the closing tag; zero meets neither >0 nor <0 and so stays with N1000.
  const std::string three = ToXML("0;-0;0");
  EXPECT_NE(three.find("<number:number-style style:name=\"N1000P0\">"), std::string::npos) << three;
  EXPECT_NE(three.find("<number:number-style style:name=\"N1000P1\">"), std::string::npos) << three;
  EXPECT_NE(three.find("<style:map style:condition=\"value()&gt;0\" "
                       "style:apply-style-name=\"N1000P0\"/><style:map style:condition="
                       "\"value()&lt;0\" style:apply-style-name=\"N1000P1\"/>"
                       "</number:number-style>"),
            std::string::npos)
      << three;
  // [h] counts hours past a day, which the style expresses by turning truncation off: 1.5 days are
  // 36:00:00, not 12:00:00.
  EXPECT_NE(ToXML("[h]:mm:ss").find("<number:time-style style:name=\"N1000\" "
                                    "number:truncate-on-overflow=\"false\">"),
            std::string::npos);
  // Two decimals at most and none required, so both counts have to be written; the maximum alone
  // would mean fixed decimals.
  const std::string dec = ToXML("0.##");
  EXPECT_NE(dec.find("number:decimal-places=\"2\" number:min-decimal-places=\"0\""),
            std::string::npos)
      << dec;
  // Each section's own condition, not a fixed sign rule.
  EXPECT_NE(ToXML("[>=1000]#,##0,\"K\";0").find("style:condition=\"value()&gt;=1000\""),
            std::string::npos);
  // The position counts digits from the right: the second dash has four digits after it.
  EXPECT_NE(ToXML("000-000-0000").find("<number:embedded-text number:position=\"4\">-<"),
            std::string::npos);
  // Three integer placeholders make the exponent move in steps of three, so 12345 has the exponent
  // 3 rather than 4.
  EXPECT_NE(ToXML("##0.0E+0").find("number:exponent-interval=\"3\""), std::string::npos);
}

// Literal, currency and colour pieces stay well-formed XML whatever they hold.
TEST(OdsNumStyles, EscapedTexts) {
  // Covers an ampersand, angle brackets in a currency symbol and in a literal, and "]]>", which
  // XML does not allow unescaped in text.
  for (const char* code : {"0 \"kg & lb\"", "0.00 [$<€>]", "\"<a>\"@", "0\"]]>\""}) {
    const std::string xml = ToXML(code);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(StylesXML(xml).c_str())) << xml;
    EXPECT_EQ(Render(ReadBack(xml), 12), Render(code, 12)) << code;
  }
}

// A literal in Shown pins the exact text. With nullptr the test only compares the text before and
// after the round trip, so an error the renderer makes both times goes unnoticed.
struct TShownCase {
  const char* Code;
  double Value;
  const char* Shown;  // nullptr: as the code shows it before the round trip
};

TEST(OdsNumStyles, ShownTextRoundTrip) {
  // Some of the arithmetic: 45429 is the day number of 2024-05-17; a trailing comma divides by a
  // thousand, so 1500 becomes 1.5 and rounds to "2K", while 500 fails the >=1000 condition and
  // takes the second section; two commas turn 1234567 into 1.2.
  const TShownCase cases[] = {
      {"0.00", 1234.567, "1234.57"},
      {"#,##0.00", 1234.567, "1,234.57"},
      {"0.0%", 0.256, "25.6%"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"# ?/?", 1.5, "1 1/2"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"yyyy-mm-dd", 45429, "2024-05-17"},
      {"0;-0;\"zero\"", 0, "zero"},
      {"0;-0;\"zero\"", -3, "-3"},
      {"[>=1000]#,##0,\"K\";0", 500, "500"},
      {"[>=1000]#,##0,\"K\";0", 1500, "2K"},
      {"#,##0.00 [$€];[red]-#,##0.00 [$€]", -5, "-5.00 €"},
      {"##0.0E+0", 12345, nullptr},
      {"# ?/16", 1.5, nullptr},
      {"d-mmm-yy", 45429, nullptr},
      {"dddd", 45429, nullptr},
      {"h:mm AM/PM", 0.75, nullptr},
      {"mm:ss.0", 0.0012345, nullptr},
      {"@", 5, nullptr},
      {"\"x\"0\"y\"", 5, "x5y"},
      {"0.##", 1, nullptr},
      {"0.##", 1.234, "1.23"},
      {"000-000-0000", 5551234567, "555-123-4567"},
      {"0.0,,", 1234567, "1.2"},
      {"General", 0.1, "0.1"},
      {"#,##0.00_);(#,##0.00)", -1234.5, nullptr},
  };
  for (const TShownCase& c : cases) {
    const std::string back = ReadBack(ToXML(c.Code));
    const std::string want = c.Shown ? c.Shown : Render(c.Code, c.Value);
    EXPECT_EQ(Render(back, c.Value), want) << c.Code << " -> " << back << "\n" << ToXML(c.Code);
  }
}

TEST(OdsNumStyles, ReadsTheirStyles) {
  // Here the codes are compared as text, so the reader's own spelling matters: minutes come back
  // as "nn", hours without truncation as "[h]", and #ff0000 as "[red]". In the currency case the
  // >=0 map gives a first section without a written condition.
  struct {
    const char* Xml;
    const char* Code;
  } cases[] = {
      // Grouped, two decimals.
      {"<number:number-style style:name=\"N1000\"><number:number number:decimal-places=\"2\" "
       "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>",
       "#,##0.00"},
      // Without min-decimal-places the decimals are fixed.
      {"<number:percentage-style style:name=\"N1000\"><number:number number:decimal-places=\"1\" "
       "number:min-integer-digits=\"1\"/><number:text>%</number:text></number:percentage-style>",
       "0.0%"},
      {"<number:date-style style:name=\"N1000\"><number:year number:style=\"long\"/><number:text>-"
       "</number:text><number:month/><number:text>-</number:text><number:day number:style="
       "\"long\"/></number:date-style>",
       "yyyy-m-dd"},
      {"<number:time-style style:name=\"N1000\" number:truncate-on-overflow=\"false\"><number:hours/>"
       "<number:text>:</number:text><number:minutes number:style=\"long\"/><number:text>:"
       "</number:text><number:seconds number:style=\"long\" number:decimal-places=\"3\"/>"
       "</number:time-style>",
       "[h]:nn:ss.000"},
      {"<number:text-style style:name=\"N1000\"><number:text-content/></number:text-style>", "@"},
      // A map to an undefined style is skipped.
      {"<number:number-style style:name=\"N1000\"><number:number number:decimal-places=\"0\" "
       "number:min-integer-digits=\"1\"/><style:map style:condition=\"value()&gt;=0\" "
       "style:apply-style-name=\"Nope\"/></number:number-style>",
       "0"},
      // Clamped digit counts; a factor that is no finite number is ignored.
      {"<number:number-style style:name=\"N1000\"><number:number number:decimal-places="
       "\"2000000000\" number:min-decimal-places=\"0\" number:min-integer-digits=\"1\" "
       "number:display-factor=\"INF\"/></number:number-style>",
       "0.##############################"},
      {"<number:boolean-style style:name=\"N1000\"><number:boolean/></number:boolean-style>",
       "<none>"},
      // The positive style with its colour, then the own section.
      {"<number:currency-style style:name=\"N1000P0\"><number:number number:decimal-places=\"2\" "
       "number:min-integer-digits=\"1\"/></number:currency-style><number:currency-style "
       "style:name=\"N1000\"><style:text-properties fo:color=\"#ff0000\"/><number:text>-"
       "</number:text><number:currency-symbol>€</number:currency-symbol><number:number "
       "number:decimal-places=\"2\" number:min-integer-digits=\"1\"/><style:map style:condition="
       "\"value()&gt;=0\" style:apply-style-name=\"N1000P0\"/></number:currency-style>",
       "0.00;[red]-\"€\"0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadBack(c.Xml), c.Code) << c.Xml;
}

// A count that is not a number raises, unlike one that is merely too large, which is clamped. The
// XML itself is well-formed, so the exception comes from reading the styles.
TEST(OdsNumStyles, BadCountsRaise) {
  EXPECT_THROW(ReadBack("<number:number-style style:name=\"N1000\"><number:number "
                        "number:decimal-places=\"x\"/></number:number-style>"),
               EReVuriradedozReader);
}

// Many maps read in time linear in their number.
TEST(OdsNumStyles, ManyMaps) {
  std::string xml = "<number:number-style style:name=\"A\"><number:number "
                    "number:decimal-places=\"0\"/></number:number-style>"
                    "<number:number-style style:name=\"N1000\"><number:number "
                    "number:decimal-places=\"1\"/>";
  // Each map points to the same style A but has its own condition, so each adds a section to the
  // code.
  for (int i = 0; i < 20000; ++i)
    xml += "<style:map style:condition=\"value()&gt;" + std::to_string(i) +
           "\" style:apply-style-name=\"A\"/>";
  xml += "</number:number-style>";
  const std::string code = ReadBack(xml);
  // The first nine characters show that the sections keep the order of the maps. Style A gives "#"
  // because it has no decimals and names no minimum of integer digits.
  EXPECT_EQ(code.substr(0, 9), "[>0]#;[>1");
}

}  // namespace
}  // namespace orla
