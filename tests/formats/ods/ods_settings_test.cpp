/*
 * Checks how view settings, protection and criteria settings survive in OpenDocument files. Some
 * tests save a workbook and read it back, so that writer and reader are checked as a pair; others
 * build XML by hand and call single reader functions, to reach input such as positions past the
 * last column, missing attributes or text where a number belongs. The string helpers nest: an item
 * goes into a table entry or straight into the view entry, and the result is applied to a workbook
 * whose sheets already exist.
 */
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/formats/ods/ods_settings.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// A failed parse is recorded by EXPECT_TRUE but does not stop the read. The callers look at the
// workbook, not at the returned value.
std::string Read(const std::string& xml, TsWorkbook& wb) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_string(xml.c_str());
  EXPECT_TRUE(r) << r.description();
  return ReadOdsSettings(doc.child("office:document-settings").child("office:settings"), wb);
}

// Saved as .ods and read back.
void RoundTrip(TsWorkbook& wb, TsWorkbook& back) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidOpenDocument);
  TMemoryStream in(out.TakeData());
  back.ReadFromStream(in, sfidOpenDocument);
}

TEST(OdsSettings, RoundTrip) {
  TsWorkbook wb;
  wb.Options.Include(boWriteZoomFactor);
  // The ampersand must be escaped in XML, or the saved parts would not parse.
  TsWorksheet* s1 = wb.AddWorksheet("R&D's");
  TsWorksheet* s2 = wb.AddWorksheet("S2");
  s1->Options.Include(soHasFrozenPanes);
  s1->TopPaneHeight = 1;
  s1->LeftPaneWidth = 2;
  s1->Options.Exclude(soShowGridLines);
  s1->SetZoomFactor(1.5);
  // The second sheet becomes the active one, so a reader that simply activated the first sheet
  // would fail the ActiveWorksheet check.
  wb.SelectSheet(s2);
  s2->SelectCell(4, 2);
  TsWorkbook back;
  RoundTrip(wb, back);
  EXPECT_EQ(back.ActiveWorksheet(), back.GetWorksheetByIndex(1));
  const TsWorksheet* b1 = back.GetWorksheetByIndex(0);
  const TsWorksheet* b2 = back.GetWorksheetByIndex(1);
  EXPECT_TRUE(b1->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(b1->TopPaneHeight, 1);
  EXPECT_EQ(b1->LeftPaneWidth, 2);
  EXPECT_DOUBLE_EQ(b1->ZoomFactor, 1.5);
  // The hidden grid stays on its own sheet.
  EXPECT_FALSE(b1->Options.Contains(soShowGridLines));
  EXPECT_TRUE(b2->Options.Contains(soShowGridLines));
  EXPECT_FALSE(b2->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(b2->ActiveRow, 4u);
  EXPECT_EQ(b2->ActiveCol, 2u);
}

// Ends inside the open entry of Views, so an item placed right after it is a view-level one.
// pugixml compares prefixed names as plain text, which is why one-letter namespace names are
// enough.
constexpr const char* kHead =
    "<office:document-settings xmlns:office=\"o\" xmlns:config=\"c\"><office:settings>"
    "<config:config-item-set config:name=\"ooo:view-settings\"><config:config-item-map-indexed "
    "config:name=\"Views\"><config:config-item-map-entry>";
constexpr const char* kTail =
    "</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set>"
    "</office:settings></office:document-settings>";

// Puts the items one level deeper, under the entry named A; the callers name their sheet A to
// match.
std::string TableEntry(const std::string& items) {
  return std::string(kHead) +
         "<config:config-item-map-named config:name=\"Tables\"><config:config-item-map-entry "
         "config:name=\"A\">" + items + "</config:config-item-map-entry>"
         "</config:config-item-map-named>" + kTail;
}

// The value goes in unescaped, so it has to be valid text inside an XML element.
std::string Item(const char* name, const char* value) {
  return std::string("<config:config-item config:name=\"") + name + "\">" + value +
         "</config:config-item>";
}

TEST(OdsSettings, ReaderLimitsAndFallbacks) {
  {
    // Positions beyond the sheet stay inside it.
    TsWorkbook wb;
    TsWorksheet* a = wb.AddWorksheet("A");
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds, so it has to be limited
    // before it is narrowed to such a type. Column and left pane end at 16383, the row at 1048575;
    // no vertical split is given, so TopPaneHeight stays 0.
    Read(TableEntry(Item("CursorPositionX", "2147483648") + Item("CursorPositionY", "2147483648") +
                    Item("HorizontalSplitMode", "2") +
                    Item("HorizontalSplitPosition", "2147483648")),
         wb);
    EXPECT_EQ(a->ActiveCol, 16383u);
    EXPECT_EQ(a->ActiveRow, 1048575u);
    EXPECT_EQ(a->LeftPaneWidth, 16383);
    EXPECT_EQ(a->TopPaneHeight, 0);
  }
  {
    // The view-level grid applies to sheets without their own.
    TsWorkbook wb;
    TsWorksheet* a = wb.AddWorksheet("A");
    // The item stands directly in the Views entry with no Tables map at all, so sheet A can take
    // its grid setting only from here.
    Read(std::string(kHead) + Item("ShowGrid", "false") + kTail, wb);
    EXPECT_FALSE(a->Options.Contains(soShowGridLines));
  }
  TsWorkbook wb;
  wb.AddWorksheet("A");
  // Text that is no number is a reader error, not a silent zero.
  EXPECT_THROW(Read(TableEntry(Item("CursorPositionX", "x")), wb), EReVuriradedozReader);
}

TEST(OdsProtection, RoundTrip) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  wb.Protection.Include(bpLockStructure);
  wb.CryptoInfo.PasswordHash = "abc=";
  wb.CryptoInfo.Algorithm = caSHA256;
  s->Protection = DEFAULT_SHEET_PROTECTION;
  s->Protection.Include(spSelectLockedCells);
  s->Protect(true);
  // The attribute strings are appended straight after a closing quote, so they must bring their
  // own leading space; without it the parse below fails.
  const std::string doc = "<office:spreadsheet xmlns:office=\"o\" xmlns:table=\"t\" xmlns:loext=\"l\"" +
                          OdsDocumentProtectionAttrs(wb) + "><table:table table:name=\"S\"" +
                          OdsSheetProtectionAttrs(*s) + ">" + OdsSheetProtectionElement(*s) +
                          "</table:table></office:spreadsheet>";
  EXPECT_NE(doc.find("<loext:table-protection loext:select-unprotected-cells=\"true\"/>"),
            std::string::npos)
      << doc;
  pugi::xml_document x;
  ASSERT_TRUE(x.load_string(doc.c_str()));
  TsWorkbook back;
  TsWorksheet* bs = back.AddWorksheet("S");
  // The two readers take the spreadsheet node and the table node, here the root and its first
  // child.
  ReadOdsDocumentProtection(x.first_child(), back);
  ReadOdsSheetProtection(x.first_child().first_child(), *bs);
  EXPECT_EQ(back.Protection, wb.Protection);
  EXPECT_EQ(back.CryptoInfo.PasswordHash, "abc=");
  EXPECT_EQ(back.CryptoInfo.Algorithm, caSHA256);
  EXPECT_TRUE(bs->IsProtected());
  EXPECT_EQ(bs->Protection, s->Protection);
}

// The criteria attributes of table:calculation-settings: the OpenDocument defaults for the
// missing ones, wildcards winning over regular expressions.
TEST(OdsSettings, CriteriaSettingsAttributes) {
  struct Case {
    const char* Attributes;
    bool Regex, Wildcards, WholeCell, CaseSensitive;
  } cases[] = {
      {"", true, false, true, true},
      {"table:case-sensitive=\"false\"", true, false, true, false},
      {"table:use-regular-expressions=\"false\"", false, false, true, true},
      {"table:use-regular-expressions=\"false\" table:use-wildcards=\"true\"", false, true, true,
       true},
      {"table:use-wildcards=\"true\" table:use-regular-expressions=\"true\"", false, true, true,
       true},
      {"table:search-criteria-must-apply-to-whole-cell=\"false\"", true, false, false, true},
  };
  // With both pattern attributes true, Wildcards ends true and RegularExpressions false.
  // PatternsMatchNumbers stays true in every case.
  for (const Case& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        (std::string("<table:calculation-settings ") + c.Attributes + "/>").c_str()));
    TsCriteriaSettings s;
    ReadOdsCriteriaSettings(doc.first_child(), s);
    EXPECT_EQ(s.RegularExpressions, c.Regex) << c.Attributes;
    EXPECT_EQ(s.Wildcards, c.Wildcards) << c.Attributes;
    EXPECT_EQ(s.WholeCell, c.WholeCell) << c.Attributes;
    EXPECT_EQ(s.CaseSensitive, c.CaseSensitive) << c.Attributes;
    EXPECT_TRUE(s.PatternsMatchNumbers);
  }
}

// A LibreOffice file whose calculation settings leave regular expressions on (the attribute
// is absent): its criteria are regular expressions, typed or held in cells.
TEST(OdsSettings, CriteriaOfALibreOfficeFileAreRegularExpressions) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(std::string(ORLA_TEST_DIR) + "/formats/ods/data/criteria-regex-libreoffice.ods");
  EXPECT_TRUE(wb.CriteriaSettings.RegularExpressions);
  EXPECT_FALSE(wb.CriteriaSettings.Wildcards);
  EXPECT_FALSE(wb.CriteriaSettings.CaseSensitive);
  TsWorksheet* sh = wb.GetFirstWorksheet();
  // N1..N4 after a recalculation, as LibreOffice computed them.
  const double expected[] = {4, 1, 1, 4};
  wb.CalcFormulas();
  // Column index 13 is N, counting A as 0.
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(sh->ReadAsNumberAt(r, 13), expected[r]) << r;
  // Saved and read back the settings stay; other books keep the defaults.
  TsWorkbook back;
  RoundTrip(wb, back);
  EXPECT_EQ(back.CriteriaSettings, wb.CriteriaSettings);
  TsWorkbook plain;
  plain.AddWorksheet("S");
  // Only WholeCell departs from the defaults. The reader takes a missing case-sensitive attribute
  // as true and missing pattern attributes as regular expressions, so the writer has to state the
  // opposite explicitly for this book to come back unchanged.
  plain.CriteriaSettings.WholeCell = false;
  TsWorkbook plainBack;
  RoundTrip(plain, plainBack);
  EXPECT_FALSE(plainBack.CriteriaSettings.RegularExpressions);
  EXPECT_TRUE(plainBack.CriteriaSettings.Wildcards);
  EXPECT_FALSE(plainBack.CriteriaSettings.WholeCell);
  EXPECT_FALSE(plainBack.CriteriaSettings.CaseSensitive);
  // A read of another file starts from the defaults again.
  back.RemoveAllData();
  EXPECT_EQ(back.CriteriaSettings, TsCriteriaSettings{});
}

}  // namespace
}  // namespace orla
