// References into other workbooks: parsed in every dialect into the workbook's list of external
// documents, printed back, carried through reverse-Polish arrays, never calculated.
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

class ExternalRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t d = sheets.External.Add("file:///home/u/b.ods");
    sheets.External.FindOrAddSheet(d, "Sheet1");
    d = sheets.External.Add("c.xlsx");
    sheets.External.FindOrAddSheet(d, "Data");
  }
  TsSheetListContext sheets{{"Sheet1", "Sheet2"}};

  std::string Convert(const std::string& text, TsFormulaDialect in, TsFormulaDialect out) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(in);
    p.SetExpression(text);
    p.SetDialect(out);
    return p.Expression();
  }
};

TEST_F(ExternalRefTest, PrintsInEveryDialect) {
  const struct {
    const char* A1;
    const char* OpenDocument;
    const char* R1C1;  // at B3
  } cases[] = {
      {"[1]Sheet1!A1", "['file:///home/u/b.ods'#$Sheet1.A1]", "[1]Sheet1!R[-2]C[-1]"},
      {"[1]Sheet1!$A$1", "['file:///home/u/b.ods'#$Sheet1.$A$1]", "[1]Sheet1!R1C1"},
      {"SUM([1]Sheet1!A1:B2)", "SUM(['file:///home/u/b.ods'#$Sheet1.A1:.B2])",
       "SUM([1]Sheet1!R[-2]C[-1]:R[-1]C)"},
      {"[2]Data!B2*2+A1", "['c.xlsx'#$Data.B2]*2+[.A1]", "[2]Data!R[-1]C*2+R[-2]C[-1]"},
      {"SUM([2]Data!C:C)", "SUM(['c.xlsx'#$Data.C:.C])", "SUM([2]Data!C[1])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.A1, fdExcelA1, fdExcelA1), c.A1);
    EXPECT_EQ(Convert(c.A1, fdExcelA1, fdOpenDocument), c.OpenDocument) << c.A1;
    EXPECT_EQ(Convert(c.OpenDocument, fdOpenDocument, fdOpenDocument), c.OpenDocument);
    EXPECT_EQ(Convert(c.OpenDocument, fdOpenDocument, fdExcelA1), c.A1) << c.OpenDocument;
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(c.A1);
    p.SetDialect(fdExcelR1C1);
    p.SetBaseCell(2, 1);
    EXPECT_EQ(p.Expression(), c.R1C1) << c.A1;
    TsSpreadsheetParser q(&sheets, 0);
    q.SetRPNFormula(p.GetRPNFormula());
    EXPECT_EQ(q.Expression(), c.A1) << "through RPN";
    EXPECT_FALSE(p.Formula()->Computable()) << c.A1;
  }
  EXPECT_EQ(sheets.External.Count(), 2) << "known documents are not added again";
}

TEST_F(ExternalRefTest, NewDocumentsAndSheetsAreListed) {
  // A target the list does not have yet, a sheet name that needs quotes, a quote in the URL.
  EXPECT_EQ(Convert("['file:///x/it''s.ods'#$'My Data'.C3]", fdOpenDocument, fdExcelA1),
            "'[3]My Data'!C3");
  EXPECT_EQ(Convert("'[3]My Data'!C3", fdExcelA1, fdOpenDocument),
            "['file:///x/it''s.ods'#$'My Data'.C3]");
  ASSERT_EQ(sheets.External.Count(), 3);
  EXPECT_EQ(sheets.External.Document(2)->Target, "file:///x/it's.ods");
  // The file-name forms of the A1 notation name the document by its file.
  EXPECT_EQ(Convert("[c.xlsx]data!A1+[d.xlsx]Sheet9!A1", fdExcelA1, fdExcelA1),
            "[2]Data!A1+[4]Sheet9!A1");
  EXPECT_EQ(Convert("'C:\\dir\\[e.xls]S 1'!B1", fdExcelA1, fdOpenDocument),
            "['C:\\dir\\e.xls'#$'S 1'.B1]");
  EXPECT_EQ(sheets.External.Count(), 5);
  EXPECT_EQ(sheets.External.Document(1)->Sheets.size(), 1u) << "sheet names compare without case";
  EXPECT_EQ(sheets.External.Document(3)->Sheets[0].Name, "Sheet9");
}

// The A1 forms that name a workbook by its target as quoted text, "['file:///…']Sheet1!A1" (any
// character inside the quotes, a doubled quote for one) and the file form with a URL before the
// brackets: the same documents as their targets in the list, new ones added.
TEST_F(ExternalRefTest, QuotedTargetsOfTheA1Notation) {
  const struct {
    const char* Text;
    const char* A1;
    const char* OpenDocument;
  } cases[] = {
      {"['file:///home/u/b.ods']Sheet1!A1*2", "[1]Sheet1!A1*2", "['file:///home/u/b.ods'#$Sheet1.A1]*2"},
      {"SUM(['c.xlsx']Data!$A$1:B2)", "SUM([2]Data!$A$1:B2)", "SUM(['c.xlsx'#$Data.$A$1:.B2])"},
      {"['file:///C:/My Files/it''s (1).xlsx']'My Data'!C3", "'[3]My Data'!C3",
       "['file:///C:/My Files/it''s (1).xlsx'#$'My Data'.C3]"},
      {"'file:///C:/x/[Book.xlsx]Sheet 1'!B1&\"!\"", "'[4]Sheet 1'!B1&\"!\"",
       "['file:///C:/x/Book.xlsx'#$'Sheet 1'.B1]&\"!\""},
      {"['file:///home/u/b.ods']!Total+1", "[1]!Total+1", "'file:///home/u/b.ods'#Total+1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.Text, fdExcelA1, fdExcelA1), c.A1) << c.Text;
    EXPECT_EQ(Convert(c.Text, fdExcelA1, fdOpenDocument), c.OpenDocument) << c.Text;
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(c.Text);
    EXPECT_FALSE(p.Formula()->Computable()) << c.Text;
  }
  ASSERT_EQ(sheets.External.Count(), 4);
  EXPECT_EQ(sheets.External.Document(2)->Target, "file:///C:/My Files/it's (1).xlsx");
  EXPECT_EQ(sheets.External.Document(3)->Target, "file:///C:/x/Book.xlsx");
  EXPECT_EQ(sheets.External.Document(0)->Names[0].Name, "Total");
  // Brackets of quoted text that names no sheet are no workbook; an empty target none known.
  for (const char* bad : {"['file:///b.xlsx']", "['file:///b.xlsx']!"}) {
    TsSpreadsheetParser p(&sheets, 0);
    EXPECT_ANY_THROW(p.SetExpression(bad)) << bad;
  }
  EXPECT_EQ(Convert("['']Sheet1!A1", fdExcelA1, fdExcelA1), "#REF!");
  EXPECT_EQ(sheets.External.Count(), 4);
}

// Defined names of another workbook: "[1]!Total" in A1 and R1C1 text, "'file:///…'#Total" in
// OpenDocument text (the bracketed form reads too); the name joins its document's list.
TEST_F(ExternalRefTest, NamesOfOtherWorkbooks) {
  const struct {
    const char* A1;
    const char* OpenDocument;
  } cases[] = {
      {"[1]!Total", "'file:///home/u/b.ods'#Total"},
      {"SUM([1]!Total)*2", "SUM('file:///home/u/b.ods'#Total)*2"},
      {"[2]!Rate+[1]!Total+1", "'c.xlsx'#Rate+'file:///home/u/b.ods'#Total+1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.A1, fdExcelA1, fdExcelA1), c.A1);
    EXPECT_EQ(Convert(c.A1, fdExcelA1, fdOpenDocument), c.OpenDocument) << c.A1;
    EXPECT_EQ(Convert(c.OpenDocument, fdOpenDocument, fdExcelA1), c.A1) << c.OpenDocument;
    EXPECT_EQ(Convert(c.A1, fdExcelA1, fdExcelR1C1), c.A1);
    TsSpreadsheetParser p(&sheets, 0);
    p.SetExpression(c.A1);
    EXPECT_FALSE(p.Formula()->Computable()) << c.A1;
    TsSpreadsheetParser q(&sheets, 0);
    q.SetRPNFormula(p.GetRPNFormula());
    EXPECT_EQ(q.Expression(), c.A1) << "through RPN";
  }
  EXPECT_EQ(Convert("['file:///home/u/b.ods'#Total]", fdOpenDocument, fdExcelA1), "[1]!Total");
  ASSERT_EQ(sheets.External.Document(0)->Names.size(), 1u);
  EXPECT_EQ(sheets.External.Document(0)->Names[0].Name, "Total");
  EXPECT_EQ(sheets.External.FindName(1, "RATE"), 0) << "names compare without case";
  // A new target in OpenDocument text is listed; an unknown position is #REF!.
  EXPECT_EQ(Convert("'file:///n.ods'#Costs", fdOpenDocument, fdExcelA1), "[3]!Costs");
  EXPECT_EQ(Convert("[9]!Total+1", fdExcelA1, fdExcelA1), "#REF!+1");
  EXPECT_EQ(sheets.External.Count(), 3);
}

TEST_F(ExternalRefTest, UnresolvableReferencesAreRefErrors) {
  // A position the list does not have, and a context that keeps no list.
  EXPECT_EQ(Convert("[9]Sheet1!A1+1", fdExcelA1, fdExcelA1), "#REF!+1");
  TsSheetListContext bare{{"Sheet1"}};
  TsFormulaEnv env;
  env.Context = &bare;
  auto f = ParseFormula("[1]Sheet1!A1", env);
  EXPECT_EQ(FormulaToString(*f, env), "#REF!");
  // Ranges across sheets of another workbook are not supported.
  EXPECT_EQ(Convert("[1]Sheet1:Sheet2!A1", fdExcelA1, fdExcelA1), "#REF!");
  // Text that only looks alike stays what it was.
  EXPECT_EQ(Convert("[.A1]+['Sheet2'.B1]", fdOpenDocument, fdOpenDocument), "[.A1]+[Sheet2.B1]");
  for (const char* bad : {"['file:///b.ods'#$Sheet1.]", "['file:///b.ods'#$Sheet1.A1"}) {
    TsSpreadsheetParser p(&sheets, 0);
    p.SetDialect(fdOpenDocument);
    EXPECT_THROW(p.SetExpression(bad), EExprScanner) << bad;
  }
}

// A formula into another workbook keeps its cell's value through every calculation; the cells
// that use it calculate from that value.
TEST(ExternalRefCalc, CellKeepsItsValue) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
  int32_t d = wb.ExternalLinks().Add("b.xlsx");
  wb.ExternalLinks().FindOrAddSheet(d, "Sheet1");
  TCell* a1 = ws->WriteFormulaAt(0, 0, "[1]Sheet1!A1*2");
  a1->ContentType = ctNumber;  // the cached value, as a reader stores it
  a1->NumberValue = 21;
  ws->WriteFormulaAt(0, 1, "A1+1");
  wb.CalcFormulas();
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "21");
  EXPECT_EQ(ws->ReadAsTextAt(0, 1), "22");
  EXPECT_EQ(ws->ReadFormulaAsString(ws->FindCell(0, 0), fdExcelA1), "[1]Sheet1!A1*2");
  // A document that is not listed is a broken reference: calculated, as its text "#REF!" is.
  ws->WriteFormulaAt(0, 2, "[7]Sheet1!A1");
  wb.CalcFormulas();
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "#REF!");
}

}  // namespace
}  // namespace orla
