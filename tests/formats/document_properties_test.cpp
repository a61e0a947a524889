// The document's properties and the sheets' tab colours, written to each format that carries
// them and read back; and read from files another program made.
#include <gtest/gtest.h>

#include <string>

#include "../io/orla_dump_run.h"
#include "orla/base/streams.h"
#include "orla/formats/biff/common/biff_property_sets.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Builds one fully filled set of document properties, and the tests push properties through every
// layer that handles them. Time stamp text is checked first, since the later tests build their
// expected dates with the same parser. The sample then makes a round trip through each format in
// memory, fixture files are read and compared field by field, and the same fixtures go through the
// dump tool. The last test works below the workbook, handing whole and damaged property set
// streams straight to the two readers. The tests share no state: each calls the builder for its
// own copy.
TsDocumentProperties SampleProperties() {
  TsDocumentProperties p;
  // The angle brackets here, the ampersand in the subject and the line break in the description
  // need escaping or special care in XML formats, so a writer that emits them raw fails the round
  // trip.
  p.Title = "Budget <2027>";
  p.Subject = "Plans & costs";
  p.Author = "Ana Lima";
  p.Keywords = "budget, plan";
  p.Description = "First line\nsecond line";
  p.LastModifiedBy = "Jo Ng";
  // The parser returns an optional that is dereferenced unchecked, so these literals must stay
  // valid time stamps.
  p.Created = *ParseIsoTimeStamp("2026-01-02T03:04:05Z");
  p.Modified = *ParseIsoTimeStamp("2026-12-13T10:08:01Z");
  // Each entry fills just the slot its kind uses, text, number or time, and leaves the others
  // empty or zero; a boolean is carried as a number, 1.0 for true. Whole entries are compared
  // later, so a reader that leaves a stray value in an unused slot fails.
  p.Custom = {{"Project", cptText, "Orion", 0.0, 0},
              {"Budget", cptNumber, "", 1250.5, 0},
              {"Approved", cptBoolean, "", 1.0, 0},
              {"Due", cptDate, "", 0.0, *ParseIsoTimeStamp("2027-03-31T00:00:00Z")}};
  return p;
}

TEST(DocumentProperties, TimeStampsReadAndPrint) {
  // Offsets are folded into UTC: 11:08:01+01:00 loses an hour and 05:08:01-05:00 gains five, both
  // giving 10:08:01Z. Text without a zone counts as UTC, fractions of a second are cut, and a date
  // alone means midnight, but an hour without minutes is rejected.
  const struct {
    const char* text;
    const char* printed;  // nullptr: not a time stamp
  } cases[] = {
      {"2026-12-13T10:08:01Z", "2026-12-13T10:08:01Z"},
      {"2026-12-13T10:08:01", "2026-12-13T10:08:01Z"},
      {"2026-12-13T10:08:01.123456789", "2026-12-13T10:08:01Z"},
      {"2026-12-13T11:08:01+01:00", "2026-12-13T10:08:01Z"},
      {"2026-12-13T05:08:01-05:00", "2026-12-13T10:08:01Z"},
      {"2026-12-13", "2026-12-13T00:00:00Z"},
      {"1601-01-01T00:00:00Z", "1601-01-01T00:00:00Z"},
      {" 2000-02-29T23:59:59Z\n", "2000-02-29T23:59:59Z"},
      {"", nullptr},
      {"2026-13-01", nullptr},
      {"2026-12-13T10", nullptr},
      {"2026-12-13T10:08:01Q", nullptr},
      {"yesterday", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<TsTimeStamp> t = ParseIsoTimeStamp(c.text);
    if (!c.printed) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    // Stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(FormatIsoTimeStamp(*t), c.printed) << c.text;
  }
}

TEST(DocumentProperties, SurviveEachFormat) {
  const struct {
    TsSpreadFormatID id;
    bool tabColors;
  } formats[] = {{sfidOOXML, true}, {sfidOpenDocument, true}, {sfidBIFF8, true}, {sfidBIFF5, false}};
  for (const auto& [id, tabColors] : formats) {
    TsWorkbook wb;
    TsWorksheet* a = wb.AddWorksheet("A");
    TsWorksheet* b = wb.AddWorksheet("B");
    a->WriteNumber(a->GetCell(0, 0), 1);
    b->WriteNumber(b->GetCell(0, 0), 2);
    a->TabColor = 0x3366FF;  // red FF, green 66, blue 33
    wb.Properties = SampleProperties();
    TMemoryStream m;
    wb.WriteToStream(m, id);
    TsWorkbook back;
    // Writer and reader share one stream, so it must be rewound before reading.
    m.SetPosition(0);
    back.ReadFromStream(m, id);
    const TsDocumentProperties& p = back.Properties;
    const TsDocumentProperties want = SampleProperties();
    EXPECT_EQ(p.Title, want.Title) << id;
    EXPECT_EQ(p.Subject, want.Subject) << id;
    EXPECT_EQ(p.Author, want.Author) << id;
    EXPECT_EQ(p.Keywords, want.Keywords) << id;
    EXPECT_EQ(p.Description, want.Description) << id;
    EXPECT_EQ(p.LastModifiedBy, want.LastModifiedBy) << id;
    EXPECT_EQ(p.Created, want.Created) << id;
    EXPECT_EQ(p.Modified, want.Modified) << id;
    EXPECT_EQ(p.Custom, want.Custom) << id;
    if (!tabColors) continue;
    EXPECT_EQ(back.GetWorksheetByIndex(0)->TabColor, 0x3366FFu) << id;
    // The second sheet was given no colour, so this catches a reader that carries the first
    // sheet's colour over.
    EXPECT_EQ(back.GetWorksheetByIndex(1)->TabColor, scTransparent) << id;
  }
}

// A workbook another program made with every kind of property and a red tab on its first sheet.
TEST(DocumentProperties, ReadFromAnotherProgramsFiles) {
  const struct {
    const char* ext;
    TsSpreadFormatID id;
    const char* keywords;  // each format joins keywords its own way
  } files[] = {{"ods", sfidOpenDocument, "budget, plan"},
               {"xlsx", sfidOOXML, "budget plan"},
               {"xls", sfidBIFF8, "budget, plan"}};
  for (const auto& f : files) {
    TsWorkbook wb;
    wb.ReadFromFile(std::string(ORLA_TEST_DIR) + "/formats/data/doc_props_lo." + f.ext, f.id);
    const TsDocumentProperties& p = wb.Properties;
    EXPECT_EQ(p.Title, "Budget 2027") << f.ext;
    EXPECT_EQ(p.Subject, "Plans") << f.ext;
    EXPECT_EQ(p.Author, "Ana Lima") << f.ext;
    EXPECT_EQ(p.LastModifiedBy, "Jo Ng") << f.ext;
    EXPECT_EQ(p.Description, "Costs of the year") << f.ext;
    EXPECT_EQ(p.Keywords, f.keywords) << f.ext;
    EXPECT_EQ(p.Created, ParseIsoTimeStamp("2026-01-02T03:04:05Z")) << f.ext;
    EXPECT_EQ(p.Modified, ParseIsoTimeStamp("2026-12-13T10:08:01Z")) << f.ext;
    // Vector equality depends on order, so this list follows the order the files yield, which
    // differs from the sample's.
    const std::vector<TsCustomProperty> custom = {
        {"Approved", cptBoolean, "", 1.0, 0},
        {"Budget", cptNumber, "", 1250.5, 0},
        {"Due", cptDate, "", 0.0, *ParseIsoTimeStamp("2027-03-31")},
        {"Project", cptText, "Orion", 0.0, 0}};
    EXPECT_EQ(p.Custom, custom) << f.ext;
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->TabColor, 0x0000FFu) << f.ext;  // red
    EXPECT_EQ(wb.GetWorksheetByIndex(1)->TabColor, scTransparent) << f.ext;
  }
}

// The dump tool shows every property, so that fixtures compare as text.
TEST(DocumentProperties, DumpedAsText) {
  for (const char* ext : {"ods", "xlsx", "xls"}) {
    const std::string path = std::string(ORLA_TEST_DIR) + "/formats/data/doc_props_lo." + ext;
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump("--properties " + path, status),
              test::ReadExpectedDump(path + ".properties"))
        << ext;
    EXPECT_EQ(status, 0) << ext;
  }
}

// Property sets that lie about their sizes are read as far as they make sense, never beyond.
TEST(DocumentProperties, DamagedPropertySetsAreBounded) {
  TsDocumentProperties p = SampleProperties();
  const std::string summary = WriteSummaryInformation(p);
  const std::string user = WriteDocumentSummaryInformation(p);
  ASSERT_FALSE(summary.empty());
  ASSERT_FALSE(user.empty());
  TsDocumentProperties q;
  // The intact streams must read back first; otherwise the damage loop below would prove nothing.
  // Both readers fill the same object.
  ASSERT_TRUE(ReadSummaryInformation(summary, q));
  ASSERT_TRUE(ReadDocumentSummaryInformation(user, q));
  EXPECT_EQ(q.Title, p.Title);
  EXPECT_EQ(q.Custom, p.Custom);
  for (const std::string* stream : {&summary, &user}) {
    // Every cut, and every byte set to 0xFF in turn: no read runs past the data.
    for (size_t n = 0; n < stream->size(); ++n) {
      // Each reader gets both kinds of stream, so it also meets a set laid out for the other.
      // Results are ignored, as damaged input may succeed or fail; the calls only have to return.
      TsDocumentProperties r;
      ReadSummaryInformation(std::string_view(*stream).substr(0, n), r);
      ReadDocumentSummaryInformation(std::string_view(*stream).substr(0, n), r);
      std::string bad = *stream;
      bad[n] = '\xFF';
      ReadSummaryInformation(bad, r);
      ReadDocumentSummaryInformation(bad, r);
    }
  }
  // Text that is no property set is a failure, while an empty stream counts as success with
  // nothing to read.
  EXPECT_FALSE(ReadSummaryInformation("not a property set at all", q));
  EXPECT_TRUE(ReadSummaryInformation("", q));  // no stream at all
}

}  // namespace
}  // namespace orla
