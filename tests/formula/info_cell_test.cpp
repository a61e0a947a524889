// CELL reads the formats, alignment, protection, column widths and file of the cells it is
// given, as LibreOffice answers for the same workbook.
#include <gtest/gtest.h>

#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/parser.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// The value a formula gives in a cell of the sheet, as text ("#N/A", "12", "F2").
std::string Eval(TsWorksheet* sh, uint32_t row, uint32_t col, const std::string& text) {
  TCell* c = sh->GetCell(row, col);
  // The text goes straight into the sheet's formula list, so the type and the flag that mark the
  // cell as a formula are set by hand before the calculation.
  c->ContentType = ctFormula;
  c->Flags.Include(cfHasFormula);
  sh->Formulas.AddFormula(row, col, text);
  sh->Workbook->CalcFormulas();
  // Looked up again after the calculation, which leaves the type of the result in place of
  // ctFormula.
  const TCell* out = sh->FindCell(row, col);
  switch (out->ContentType) {
    case ctText: return std::string(out->TextValue());
    case ctNumber: {
      // to_string writes six decimals, so 3.5 comes as 3.500000 and 12 as 12.000000. Cutting the
      // zeros gives 3.5 and "12.", and the point left over goes next. The point also stops the
      // cut, so 20 keeps its own zero.
      std::string s = std::to_string(out->NumberValue);
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
      return s;
    }
    case ctError: return GetErrorValueStr(out->ErrorValue);
    // Kept apart from a cell with an empty text, so a case that wants "" asks for a text result.
    case ctEmpty: return "(empty)";
    default: return "?";
  }
}

TEST(CellInfo, FormatCodesOfNumberFormats) {
  // Format, CELL("format"), CELL("color"), CELL("parentheses") as LibreOffice gives them for
  // -1.5 in a cell so formatted (dates and times with the common .xlsx program's codes).
  struct Case {
    const char* Format;
    // In the rows below a "-" follows the digit exactly where Color is 1, and "()" ends the code
    // exactly where Paren is 1. For $#,##0.00_);[Red]($#,##0.00) this gives C2-(): currency, two
    // decimals, a color and parentheses.
    const char* Code;
    const char* Color;
    const char* Paren;
  };
  // A date with a time gets the code of its date, D4, and the fraction and text formats share G.
  // The last row has one section only, and its quoted parentheses count as well.
  const Case cases[] = {
      {"General", "F0", "0", "0"},
      {"0", "F0", "0", "0"},
      {"0.00", "F2", "0", "0"},
      {"#,##0", ",0", "0", "0"},
      {"#,##0.00", ",2", "0", "0"},
      {"$#,##0_);($#,##0)", "C0()", "0", "1"},
      {"$#,##0.00_);[Red]($#,##0.00)", "C2-()", "1", "1"},
      {"0%", "P0", "0", "0"},
      {"0.00%", "P2", "0", "0"},
      {"0.00E+00", "S2", "0", "0"},
      {"# ?/?", "G", "0", "0"},
      {"@", "G", "0", "0"},
      {"#,##0;[Red]-#,##0", ",0-", "1", "0"},
      {"0.000;(0.000)", "F3()", "0", "1"},
      {"0.0_);(0.0)", "F1()", "0", "1"},
      {"0.0%;[Blue]-0.0%", "P1-", "1", "0"},
      {"[$€-407] #,##0.00", "C2", "0", "0"},
      {"d-mmm-yy", "D1", "0", "0"},
      {"d-mmm", "D2", "0", "0"},
      {"mmm-yy", "D3", "0", "0"},
      {"m/d/yy", "D4", "0", "0"},
      {"m/d/yy h:mm", "D4", "0", "0"},
      {"mm/dd", "D5", "0", "0"},
      {"h:mm:ss AM/PM", "D6", "0", "0"},
      {"h:mm AM/PM", "D7", "0", "0"},
      {"h:mm:ss", "D8", "0", "0"},
      {"h:mm", "D9", "0", "0"},
      {"\"(\"0\")\"", "F0()", "0", "1"},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    TsWorksheet* sh = wb.AddWorksheet("Sheet1");
    TCell* a1 = sh->WriteNumberAt(0, 0, -1.5);
    sh->WriteNumberFormat(a1, nfCustom, c.Format);
    EXPECT_EQ(Eval(sh, 0, 1, "CELL(\"format\",A1)"), c.Code) << c.Format;
    EXPECT_EQ(Eval(sh, 0, 2, "CELL(\"color\",A1)"), c.Color) << c.Format;
    EXPECT_EQ(Eval(sh, 0, 3, "CELL(\"parentheses\",A1)"), c.Paren) << c.Format;
  }
}

TEST(CellInfo, PlaceTypeContentsPrefixProtectAndWidth) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  TsWorksheet* other = wb.AddWorksheet("My Sheet");
  other->WriteNumberAt(0, 0, 5);
  sh->WriteTextAt(0, 0, "left");
  sh->WriteHorAlignment(sh->FindCell(0, 0), haLeft);
  sh->WriteTextAt(1, 0, "right");
  sh->WriteHorAlignment(sh->FindCell(1, 0), haRight);
  sh->WriteTextAt(2, 0, "center");
  sh->WriteHorAlignment(sh->FindCell(2, 0), haCenter);
  // No alignment is set here, and the prefix wanted for A4 is still that of left-aligned text.
  sh->WriteTextAt(3, 0, "general");
  sh->WriteNumberAt(4, 0, 3.5);
  sh->WriteHorAlignment(sh->FindCell(4, 0), haRight);
  TCell* unlocked = sh->WriteNumberAt(5, 0, 1);
  TsCellFormat fmt = sh->ReadCellFormat(unlocked);
  // An empty set unlocks the cell, and uffProtection marks it as a setting of its own. A6 then
  // wants 0, while A5 and the never written Z99 want 1.
  fmt.Protection = {};
  fmt.UsedFormattingFields.Include(uffProtection);
  sh->WriteCellFormatRecord(unlocked, fmt);
  sh->WriteColWidth(5, 20, suChars);

  const struct {
    const char* Formula;
    const char* Want;
  } cases[] = {
      {"CELL(\"prefix\",A1)", "'"},
      {"CELL(\"prefix\",A2)", "\""},
      {"CELL(\"prefix\",A3)", "^"},
      {"CELL(\"prefix\",A4)", "'"},
      {"CELL(\"prefix\",A5)", ""},
      {"CELL(\"prefix\",Z99)", ""},
      {"CELL(\"type\",A1)", "l"},
      {"CELL(\"type\",A5)", "v"},
      {"CELL(\"type\",Z99)", "b"},
      {"CELL(\"contents\",A1)", "left"},
      {"CELL(\"contents\",A5)", "3.5"},
      {"CELL(\"contents\",Z99)", "0"},
      {"CELL(\"protect\",A6)", "0"},
      {"CELL(\"protect\",A5)", "1"},
      {"CELL(\"protect\",Z99)", "1"},
      {"CELL(\"width\",F1)", "20"},
      {"CELL(\"address\",B2:C5)", "$B$2"},
      {"CELL(\"ADDRESS\",A1)", "$A$1"},
      {"CELL(\"col\",B2:C5)", "2"},
      {"CELL(\"row\")", "10"},
      {"CELL(\"sheet\",'My Sheet'!B2)", "2"},
      {"CELL(\"address\",'My Sheet'!A1)", "'My Sheet'!$A$1"},
      {"CELL(\"contents\",'My Sheet'!A1)", "5"},
      {"CELL(\"filename\")", ""},
      {"CELL(\"foo\",A1)", "#VALUE!"},
      {"CELL(\"type\",1)", "#VALUE!"},
      {"CELL(1/0,A1)", "#DIV/0!"},
      // A range of a million cells is read at its corner only.
      {"CELL(\"address\",C2:L100001)", "$C$2"},
      {"INFO(\"numfile\")", "1"},
      {"INFO(\"recalc\")", "Automatic"},
      {"INFO(\"directory\")", "#N/A"},
      {"INFO(\"foo\")", "#VALUE!"},
  };
  // Every formula goes into B10, which lies outside all the ranges read and makes CELL("row")
  // without a reference give 10.
  for (const auto& c : cases) EXPECT_EQ(Eval(sh, 9, 1, c.Formula), c.Want) << c.Formula;
}

TEST(CellInfo, FileNameOfASavedBookInTheCommonForm) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("Sheet1");
  wb.AddWorksheet("My Sheet");
  wb.FileName = "/data/books/plan.xlsx";
  // The directory stays, the file name goes into brackets and the sheet follows, without quotes
  // even for My Sheet, unlike the address form below.
  EXPECT_EQ(Eval(sh, 0, 0, "CELL(\"filename\")"), "/data/books/[plan.xlsx]Sheet1");
  EXPECT_EQ(Eval(sh, 0, 1, "CELL(\"filename\",'My Sheet'!A1)"), "/data/books/[plan.xlsx]My Sheet");
  EXPECT_EQ(Eval(sh, 0, 2, "CELL(\"address\",'My Sheet'!C3)"),
            "'[plan.xlsx]My Sheet'!$C$3");
  // A reference to the formula's own sheet gets neither the file nor the sheet name.
  EXPECT_EQ(Eval(sh, 0, 3, "CELL(\"address\",C3)"), "$C$3");
}

}  // namespace
}  // namespace orla
