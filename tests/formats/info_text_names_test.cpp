// The information, text and date functions LibreOffice has of its own, and the newer text
// functions, through the three formats: each is written under the name the other programs
// give it there and read back as the same function with the same value.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/formula/formula.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

#include "save_load.h"

namespace orla {
namespace {

// Runs one table of calls through the file formats and checks both the names written and the
// values calculated. The calls are typed into a sheet, one per row, and calculated; the OOXML and
// OpenDocument files are then unzipped and searched for the expected formula text. Next the sheet
// is saved and read back in each format, recalculated, and its formulas are typed anew into a
// second column, whose values must again match those of the first sheet. A second test checks
// names alone, for calls it never calculates.
struct Call {
  const char* Formula;  // as typed
  const char* Xlsx;     // the formula text in the OOXML sheet
  const char* Ods;      // the OpenDocument formula
};

// The index in this table is also the row of the call in every sheet of the first test. Both file
// texts are matched from their start but not to their end, so an entry may stop early: FILTERXML
// gives only the name and its parenthesis. Random functions are pinned to one result to be
// comparable: RANDBETWEEN.NV(3,3) can only give 3, and RAND.NV() is multiplied by 0.
const Call kCalls[] = {
    {"CELL(\"col\",C3)", "CELL(&quot;col&quot;,C3)", "of:=CELL(&quot;col&quot;;[.C3])"},
    {"INFO(\"recalc\")", "INFO(&quot;recalc&quot;)", "of:=INFO(&quot;recalc&quot;)"},
    {"ERRORTYPE(1/0)", "_xlfn.ORG.OPENOFFICE.ERRORTYPE(1/0)", "of:=ORG.OPENOFFICE.ERRORTYPE(1/0)"},
    {"EUROCONVERT(1,\"DEM\",\"EUR\")", "EUROCONVERT(1,&quot;DEM&quot;,&quot;EUR&quot;)",
     "of:=EUROCONVERT(1;&quot;DEM&quot;;&quot;EUR&quot;)"},
    {"CONVERT_OOO(1,\"EUR\",\"DEM\")", "_xlfn.ORG.OPENOFFICE.CONVERT(1,&quot;EUR&quot;,&quot;DEM&quot;)",
     "of:=ORG.OPENOFFICE.CONVERT(1;&quot;EUR&quot;;&quot;DEM&quot;)"},
    {"ROUNDSIG(123.456,2)", "_xlfn.ORG.LIBREOFFICE.ROUNDSIG(123.456,2)",
     "of:=ORG.LIBREOFFICE.ROUNDSIG(123.456;2)"},
    {"RAWSUBTRACT(3,1)", "_xlfn.ORG.LIBREOFFICE.RAWSUBTRACT(3,1)",
     "of:=ORG.LIBREOFFICE.RAWSUBTRACT(3;1)"},
    {"COLOR(1,2,3)", "_xlfn.ORG.LIBREOFFICE.COLOR(1,2,3)", "of:=ORG.LIBREOFFICE.COLOR(1;2;3)"},
    {"STYLE(\"Default\")", "_xlfn.ORG.OPENOFFICE.STYLE(&quot;Default&quot;)",
     "of:=ORG.OPENOFFICE.STYLE(&quot;Default&quot;)"},
    {"BAHTTEXT(1)", "_xlfn.BAHTTEXT(1)", "of:=COM.MICROSOFT.BAHTTEXT(1)"},
    {"ENCODEURL(\"a b\")", "_xlfn.ENCODEURL(&quot;a b&quot;)",
     "of:=COM.MICROSOFT.ENCODEURL(&quot;a b&quot;)"},
    {"FILTERXML(\"<a>1</a>\",\"//a\")", "_xlfn.FILTERXML(", "of:=COM.MICROSOFT.FILTERXML("},
    {"REGEX(\"abc\",\"b\",\"x\")", "_xlfn.ORG.LIBREOFFICE.REGEX(&quot;abc&quot;,&quot;b&quot;,&quot;x&quot;)",
     "of:=ORG.LIBREOFFICE.REGEX(&quot;abc&quot;;&quot;b&quot;;&quot;x&quot;)"},
    {"ROT13(\"abc\")", "ORG.OPENOFFICE.ROT13(&quot;abc&quot;)",
     "of:=ORG.OPENOFFICE.ROT13(&quot;abc&quot;)"},
    {"DAYSINMONTH(40000)", "ORG.OPENOFFICE.DAYSINMONTH(40000)",
     "of:=ORG.OPENOFFICE.DAYSINMONTH(40000)"},
    {"DAYSINYEAR(40000)", "ORG.OPENOFFICE.DAYSINYEAR(40000)",
     "of:=ORG.OPENOFFICE.DAYSINYEAR(40000)"},
    {"WEEKSINYEAR(40000)", "ORG.OPENOFFICE.WEEKSINYEAR(40000)",
     "of:=ORG.OPENOFFICE.WEEKSINYEAR(40000)"},
    {"ISLEAPYEAR(40000)", "ORG.OPENOFFICE.ISLEAPYEAR(40000)",
     "of:=ORG.OPENOFFICE.ISLEAPYEAR(40000)"},
    {"EASTERSUNDAY(2024)", "_xlfn.ORG.OPENOFFICE.EASTERSUNDAY(2024)",
     "of:=ORG.OPENOFFICE.EASTERSUNDAY(2024)"},
    {"WEEKS(40000,40100,0)", "ORG.OPENOFFICE.WEEKS(40000,40100,0)",
     "of:=ORG.OPENOFFICE.WEEKS(40000;40100;0)"},
    {"MONTHS(40000,40100,0)", "ORG.OPENOFFICE.MONTHS(40000,40100,0)",
     "of:=ORG.OPENOFFICE.MONTHS(40000;40100;0)"},
    {"YEARS(40000,44100,0)", "ORG.OPENOFFICE.YEARS(40000,44100,0)",
     "of:=ORG.OPENOFFICE.YEARS(40000;44100;0)"},
    {"WEEKNUM_OOO(40000,1)", "_xlfn.ORG.LIBREOFFICE.WEEKNUM_OOO(40000,1)",
     "of:=ORG.LIBREOFFICE.WEEKNUM_OOO(40000;1)"},
    {"RANDBETWEEN.NV(3,3)", "_xlfn.ORG.LIBREOFFICE.RANDBETWEEN.NV(3,3)",
     "of:=ORG.LIBREOFFICE.RANDBETWEEN.NV(3;3)"},
    {"RAND.NV()*0", "_xlfn.ORG.LIBREOFFICE.RAND.NV()*0", "of:=ORG.LIBREOFFICE.RAND.NV()*0"},
};

// Formulas compare without the "_xlfn." of newer functions and with the XML quotes undone.
std::string Plain(std::string s) {
  // Removes the prefix wherever it stands, not just at the start, so nested calls lose theirs too;
  // "ORG.LIBREOFFICE." and the like stay.
  for (size_t p; (p = s.find("_xlfn.")) != std::string::npos;) s.erase(p, 6);
  return s;
}
std::string Unescaped(std::string s) {
  // Undoes the quote entity alone; other entities remain as written. Each pass shortens the text
  // by five characters, so the loop ends.
  for (size_t p; (p = s.find("&quot;")) != std::string::npos;) s.replace(p, 6, "\"");
  return s;
}

// Makes a value comparable as text. Numbers and dates both get the six decimals of std::to_string,
// so 120 gives "120.000000" whichever of the two types the cell has, and differences beyond the
// sixth decimal don't show.
std::string Shown(const TCell* c) {
  if (!c) return "(none)";
  switch (c->ContentType) {
    case ctText: return std::string(c->TextValue());
    case ctNumber: return std::to_string(c->NumberValue);
    case ctDateTime: return std::to_string(c->DateTimeValue);
    case ctError: return GetErrorValueStr(c->ErrorValue);
    default: return "?";
  }
}

TEST(InfoTextFunctionNames, EachFormatWritesTheOtherProgramsNamesAndReadsThemBack) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  for (uint32_t i = 0; i < std::size(kCalls); ++i) sh->WriteFormulaAt(i, 0, kCalls[i].Formula);
  // The results in this sheet are the reference for every comparison below, so they must exist
  // before anything is saved or compared.
  wb.CalcFormulas();

  TMemoryStream xlsx, xsheet;
  wb.WriteToStream(xlsx, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(xlsx, "xl/worksheets/sheet1.xml", xsheet));
  TMemoryStream ods, content;
  wb.WriteToStream(ods, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
  for (const Call& c : kCalls) {
    // The ">" ties the match to the start of the element's text: an entry listed without "_xlfn.",
    // such as ROT13, fails if the prefix is written. The quote before the OpenDocument text does
    // the same for an attribute value.
    EXPECT_NE(xsheet.DataString().find(std::string(">") + c.Xlsx), std::string::npos) << c.Xlsx;
    EXPECT_NE(content.DataString().find(std::string("\"") + c.Ods), std::string::npos) << c.Ods;
  }

  for (const test::TFormulaFormat& f : test::kFormulaFormats) {
    TsWorkbook back;
    test::SaveAndReadFormulas(wb, back, f.Format);
    TsWorksheet* bs = back.GetWorksheetByIndex(0);
    ASSERT_NE(bs, nullptr);
    // Calculated again after reading, so that the comparison tests what the formulas read give and
    // not just values stored in the file.
    back.CalcFormulas();
    for (uint32_t i = 0; i < std::size(kCalls); ++i) {
      const TCell* c = bs->FindCell(i, 0);
      ASSERT_NE(c, nullptr) << f.Label << " " << kCalls[i].Formula;
      EXPECT_EQ(Shown(c), Shown(sh->FindCell(i, 0))) << f.Label << " " << kCalls[i].Formula;
      // The formula keeps the file's names; typed anew, they name the same function.
      const std::string text = bs->ReadFormulaAsString(c, fdExcelA1);
      // The OOXML text serves as the expected one for every format, once prefix and entities are
      // gone: "_xlfn.ENCODEURL(&quot;a b&quot;)" becomes ENCODEURL("a b").
      const std::string want = Unescaped(Plain(kCalls[i].Xlsx));
      // Cut to the expected length because an entry may be only a beginning: for FILTERXML the
      // first ten characters are compared.
      EXPECT_EQ(Plain(text).substr(0, want.size()), want) << f.Label << " " << text;
      // Typed with its prefix still in place, since Plain worked on a copy; column B thus tests
      // that the parser takes the names just as they are read.
      bs->WriteFormulaAt(i, 1, text);
    }
    back.CalcFormulas();
    for (uint32_t i = 0; i < std::size(kCalls); ++i)
      EXPECT_EQ(Shown(bs->FindCell(i, 1)), Shown(sh->FindCell(i, 0)))
          << f.Label << " " << kCalls[i].Formula;
    // Looks at the messages of the workbook read back, after both its calculations.
    for (const std::string& m : back.ErrorMsgList)
      EXPECT_EQ(m.find("does not have"), std::string::npos) << f.Label << ": " << m;
  }
}

// The calls LibreOffice keeps the file's value for: read from OpenDocument under its names,
// written back under them and in the other formats' forms.
TEST(InfoTextFunctionNames, KeptCallsKeepTheirNames) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  sh->WriteFormulaAt(0, 0, "WEBSERVICE(\"http://example.invalid/\")");
  sh->WriteFormulaAt(1, 0, "GETPIVOTDATA(\"Sales\",C1)");
  TMemoryStream xlsx, xsheet;
  wb.WriteToStream(xlsx, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(xlsx, "xl/worksheets/sheet1.xml", xsheet));
  EXPECT_NE(xsheet.DataString().find(">_xlfn.WEBSERVICE("), std::string::npos);
  EXPECT_NE(xsheet.DataString().find(">GETPIVOTDATA("), std::string::npos);
  TMemoryStream ods, content;
  wb.WriteToStream(ods, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
  // Searched without the leading quote, and only up to the parenthesis, so the escaping of the
  // argument doesn't matter.
  EXPECT_NE(content.DataString().find("of:=COM.MICROSOFT.WEBSERVICE("), std::string::npos);
  // The stream has been written and unzipped by now, so it goes back to the start before it is
  // read as a workbook.
  ods.SetPosition(0);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(ods, sfidOpenDocument);
  // Plain would not remove "COM.MICROSOFT.", so this also shows that the OpenDocument prefix is
  // gone after reading.
  EXPECT_EQ(Plain(back.GetWorksheetByIndex(0)->ReadFormulaAsString(
                back.GetWorksheetByIndex(0)->FindCell(0, 0), fdExcelA1)),
            "WEBSERVICE(\"http://example.invalid/\")");
}

}  // namespace
}  // namespace orla
