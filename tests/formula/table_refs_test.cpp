// Structured references ("Sales[Amount]", "[@Qty]"): text read and written in each notation,
// values as the equivalent ranges give them, the dependency index, the ranges formats without
// tables get, and renamed tables and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "orla/formula/exceptions.h"
#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/model/fill.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Sheet1!A1:E5 is Table1: a header row (Qty, Price, Total, "Col with space", "Hash#") and four
// data rows, Qty 1..4, Price 10..40, Total [@Qty]*[@Price], then 2, 4, ... and 3, 6, ....
class TableRefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s1 = wb.AddWorksheet("Sheet1");
    s2 = wb.AddWorksheet("Sheet2");
    const char* names[] = {"Qty", "Price", "Total", "Col with space", "Hash#"};
    TsTable t;
    t.Name = "Table1";
    t.Sheet = 0;
    t.Range = {0, 0, 4, 4};
    for (uint32_t c = 0; c < 5; ++c) {
      s1->WriteTextAt(0, c, names[c]);
      TsTableColumn col;
      col.Name = names[c];
      t.Columns.push_back(col);
    }
    for (uint32_t r = 1; r <= 4; ++r) {
      s1->WriteNumberAt(r, 0, r);
      s1->WriteNumberAt(r, 1, r * 10.0);
      s1->WriteNumberAt(r, 3, r * 2.0);
      s1->WriteNumberAt(r, 4, r * 3.0);
    }
    wb.AddTable(std::move(t));
    // Typed after the table is there: outside a table "[@Qty]" is refused.
    for (uint32_t r = 1; r <= 4; ++r) s1->WriteFormulaAt(r, 2, "[@Qty]*[@Price]");
    wb.CalcFormulas();
  }
  std::string Eval(TsWorksheet* s, uint32_t row, uint32_t col, const std::string& formula) {
    s->WriteFormulaAt(row, col, formula);
    wb.CalcFormulas();
    return s->ReadAsTextAt(row, col);
  }
  std::shared_ptr<TsCompiledFormula> Parse(const std::string& text, TsFormulaDialect d) {
    TsWorkbookFormulaContext context(wb);
    TsFormulaEnv env = SheetFormulaEnv(*s1, &context);
    env.Dialect = d;
    if (d == fdOpenDocument) env.ListSeparator = ';';
    return ParseFormula(text, env);
  }
  TsWorkbook wb;
  TsWorksheet* s1 = nullptr;
  TsWorksheet* s2 = nullptr;
};

// Text as typed or read -> as displayed -> as written to a file (for the formula in Sheet1!C3,
// inside the table) in the A1 and R1C1 notations; and as displayed where ";" separates a
// function's arguments (semi; when omitted, shown with ";" for every ",").
TEST_F(TableRefsTest, ReadAndPrinted) {
  const struct {
    const char *text, *shown, *file, *semi = nullptr;
  } cases[] = {
      {"Table1[Qty]", "Table1[Qty]", "Table1[Qty]"},
      {"table1[qty]", "table1[qty]", "table1[qty]"},
      {"Table1[[#This Row],[Qty]]", "Table1[[#This Row],[Qty]]", "Table1[[#This Row],[Qty]]"},
      {"[@Qty]*[@Price]", "[@Qty]*[@Price]",
       "Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"},
      {"[@[Col with space]]", "[@[Col with space]]", "Table1[[#This Row],[Col with space]]"},
      {"Table1[@[Qty]:[Total]]", "Table1[[#This Row],[Qty]:[Total]]", "Table1[[#This Row],[Qty]:[Total]]"},
      {"Table1[[Qty]:[Total]]", "Table1[[Qty]:[Total]]", "Table1[[Qty]:[Total]]"},
      {"Table1[#All]", "Table1[#All]", "Table1[#All]"},
      {"Table1[#data]", "Table1[#Data]", "Table1[#Data]"},
      {"Table1[#Headers]", "Table1[#Headers]", "Table1[#Headers]"},
      {"Table1[#Totals]", "Table1[#Totals]", "Table1[#Totals]"},
      {"[#Data]", "[#Data]", "Table1[#Data]"},
      {"Table1[[#Headers],[#Data]]", "Table1[[#Headers],[#Data]]", "Table1[[#Headers],[#Data]]"},
      {"Table1[[#Data], [#Totals],[Qty]]", "Table1[[#Data],[#Totals],[Qty]]",
       "Table1[[#Data],[#Totals],[Qty]]"},
      {"Table1[ [#All], [Price]:[Total] ]", "Table1[[#All],[Price]:[Total]]",
       "Table1[[#All],[Price]:[Total]]"},
      {"Table1[[Col with space]]", "Table1[[Col with space]]", "Table1[[Col with space]]"},
      {"Table1[Hash'#]", "Table1[[Hash'#]]", "Table1[[Hash'#]]"},
      {"Table1[[It''s]]", "Table1[[It''s]]", "Table1[[It''s]]"},
      {"Table1[a'[1']]", "Table1[[a'[1']]]", "Table1[[a'[1']]]"},
      // Both names escaped, and a part's word after them.
      {"Table1[[Hash'#]:[It''s],[#Totals]]", "Table1[[#Totals],[Hash'#]:[It''s]]",
       "Table1[[#Totals],[Hash'#]:[It''s]]"},
      {"[@[a'[1']]:[Hash'#]]", "[@[a'[1']]:[Hash'#]]", "Table1[[#This Row],[a'[1']]:[Hash'#]]"},
      {"Table1[#This Row]", "Table1[#This Row]", "Table1[#This Row]"},
      {"Table1[@]", "Table1[#This Row]", "Table1[#This Row]"},
      {"Table1[]", "Table1", "Table1"},
      {"Table1", "Table1", "Table1"},
      {"SUM(Table1[Qty],Other[[#Totals],[X]])", "SUM(Table1[Qty],Other[[#Totals],[X]])",
       "SUM(Table1[Qty],Other[[#Totals],[X]])"},
      {"Table1[Qty]:Table1[Price]", "Table1[Qty]:Table1[Price]", "Table1[Qty]:Table1[Price]"},
      {"Table1[Qty] Table1[[#This Row],[Qty]:[Price]]", "Table1[Qty] Table1[[#This Row],[Qty]:[Price]]",
       "Table1[Qty] Table1[[#This Row],[Qty]:[Price]]"},
      {"VLOOKUP(3,Table1,2,0)", "VLOOKUP(3,Table1,2,0)", "VLOOKUP(3,Table1,2,0)"},
      // A comma in a column name is no separator.
      {"Table1[[#Totals],[a,b]]", "Table1[[#Totals],[a,b]]", "Table1[[#Totals],[a,b]]",
       "Table1[[#Totals];[a,b]]"},
      {"SUM(Table1[[x,y]:[z]],1)", "SUM(Table1[[x,y]:[z]],1)", "SUM(Table1[[x,y]:[z]],1)",
       "SUM(Table1[[x,y]:[z]];1)"},
      {"[@[a,b]]", "[@[a,b]]", "Table1[[#This Row],[a,b]]", "[@[a,b]]"},
  };
  const TsFormulaEngine& engine = FormulaEngine();
  for (const auto& c : cases) {
    for (TsFormulaDialect d : {fdExcelA1, fdExcelR1C1}) {
      std::shared_ptr<TsCompiledFormula> f;
      ASSERT_NO_THROW(f = Parse(c.text, d)) << c.text;
      EXPECT_TRUE(engine.HasTableReferences(*f)) << c.text;
      if (d == fdExcelA1) {
        EXPECT_EQ(engine.ToText(*s1, *f), c.shown) << c.text;
      }
      EXPECT_EQ(engine.ToDialectText(*s1, *f, d, 2, 2), c.file) << c.text;
      // What was printed reads back the same.
      auto again = Parse(c.file, d);
      EXPECT_EQ(engine.ToDialectText(*s1, *again, d, 2, 2), c.file) << c.text;
    }
    std::string semi = c.shown;
    if (c.semi) semi = c.semi;
    else std::replace(semi.begin(), semi.end(), ',', ';');
    TsWorkbookFormulaContext context(wb);
    TsFormulaEnv env = SheetFormulaEnv(*s1, &context);
    env.ListSeparator = ';';
    std::shared_ptr<TsCompiledFormula> f;
    ASSERT_NO_THROW(f = ParseFormula(semi, env)) << semi;
    EXPECT_EQ(FormulaToString(*f, env), semi) << c.text;
  }
  EXPECT_FALSE(engine.HasTableReferences(*Parse("SUM(A1:B2)+Rate", fdExcelA1)));
}

// OpenDocument files hold the cells a structured reference stands for, as LibreOffice writes
// them; its own bracket form (with ";") reads as well.
TEST_F(TableRefsTest, OpenDocumentText) {
  const struct {
    const char *text, *file;
  } cases[] = {
      {"SUM(Table1[Qty])", "SUM([Sheet1.$A$2:.$A$5])"},
      {"[@Qty]*[@Price]", "[Sheet1.$A$3]*[Sheet1.$B$3]"},
      {"ROWS(Table1[[#Headers];[#Data];[Qty]])", "ROWS([Sheet1.$A$1:.$A$5])"},
      {"COLUMNS(Table1[[#All];[Price]:[Total]])", "COLUMNS([Sheet1.$B$1:.$C$5])"},
      {"SUM(Table1[Missing])", "SUM(Table1[Missing])"},
  };
  const TsFormulaEngine& engine = FormulaEngine();
  for (const auto& c : cases) {
    auto f = Parse(c.text, fdOpenDocument);
    EXPECT_EQ(engine.ToDialectText(*s1, *f, fdOpenDocument, 2, 2), c.file) << c.text;
  }
  // A cell reference in brackets stays one.
  auto f = Parse("[.A1]+['Sheet2'.B2]", fdOpenDocument);
  EXPECT_EQ(engine.ToText(*s1, *f), "A1+Sheet2!B2");
}

// Malformed structured references are parse errors, at once, whatever their size.
TEST_F(TableRefsTest, MalformedTextIsAnError) {
  const std::string deep = "Table1" + std::string(1 << 20, '[');
  const std::string longColumn = "Table1[" + std::string(10000, 'x') + "]";
  const std::string longTable = std::string(300, 'T') + "[Qty]";
  const std::string texts[] = {
      "Table1[[#This Row]",   "Table1[Qty",           "Table1[[#This Row],[Qty]",
      "Table1[[#Headers],[#Totals]]", "Table1[#Bogus]", "Table1[[Qty],[Price]]",
      "Table1[x[y]]",         "[@",                   "Table1[[Qty]:]",
      "Table1[[]]",           "SUM(Table1[Qty]",      "Table1[Qty]Table1",
      deep,                   longColumn,             longTable,
      "[" + std::string(1 << 20, '['),
  };
  for (const std::string& t : texts) {
    EXPECT_THROW(Parse(t, fdExcelA1), std::exception) << t.substr(0, 60);
    EXPECT_THROW(Parse(t, fdOpenDocument), std::exception) << t.substr(0, 60);
  }
}

// Values as the equivalent A1 references give them, checked against LibreOffice on the same
// table where it follows the common program: it takes a table's name alone with its header
// row, and "#This Row" outside the data rows as the cell of that row.
TEST_F(TableRefsTest, EvaluatesAsTheRangeItStandsFor) {
  const struct {
    TsWorksheet* sheet;
    uint32_t row, col;
    const char *formula, *value;
  } cases[] = {
      {s1, 0, 6, "SUM(Table1[Qty])", "10"},
      {s1, 1, 6, "ROWS(Table1[#All])", "5"},
      {s1, 2, 6, "VLOOKUP(3,Table1,2,0)", "30"},
      {s1, 3, 6, "SUM(Table1[[Qty]:[Total]])", "410"},
      {s1, 4, 6, "COUNTA(Table1[#Headers])", "5"},
      {s1, 5, 6, "SUM(Table1[[#Data],[Col with space]])", "20"},
      {s1, 6, 6, "SUM(Table1[Hash'#])", "30"},
      {s1, 7, 6, "ROWS(Table1[[#Headers],[#Data],[Qty]])", "5"},
      {s1, 8, 6, "SUM(Table1[#Data])", "460"},
      {s1, 9, 6, "COLUMNS(Table1[[#All],[Price]:[Total]])", "2"},
      {s1, 10, 6, "INDEX(Table1[#Headers],1,4)", "Col with space"},
      {s1, 11, 6, "SUM(Table1)+ROWS(Table1)", "464"},
      {s1, 12, 6, "MATCH(40,Table1[Price],0)", "4"},
      {s2, 0, 0, "SUM(table1[PRICE])", "100"},
      {s2, 1, 0, "SUMPRODUCT(Table1[Qty],Table1[Price])", "300"},
      {s2, 2, 0, "ROWS(Table1[Qty]:Table1[Price])", "4"},
      // Implicit intersection with the formula's row, as for A2:A5.
      {s1, 2, 7, "Table1[Qty]*1", "2"},
      {s1, 7, 7, "Table1[Qty]*1", "#VALUE!"},
      // "#This Row" outside the table's data rows.
      {s1, 6, 8, "Table1[@Qty]", "#VALUE!"},
      {s1, 0, 8, "Table1[@Qty]", "#VALUE!"},
      {s2, 2, 1, "Table1[@Qty]", "#VALUE!"},
      {s1, 3, 8, "Table1[@Qty]+Table1[[#This Row],[Price]]", "33"},
      {s1, 3, 9, "SUM(Table1[@[Qty]:[Price]])", "33"},
      // What is not there.
      {s1, 14, 6, "Table1[Missing]", "#REF!"},
      {s1, 15, 6, "Nope[Qty]", "#REF!"},
      {s1, 16, 6, "SUM(Table1[#Totals])", "#REF!"},
      {s1, 18, 6, "ISREF(Table1[Qty])", "TRUE"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Eval(c.sheet, c.row, c.col, c.formula), c.value) << c.formula;
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(s1->ReadAsTextAt(r, 2), std::to_string(r * r * 10));
}

// The dependency index: an edit in a column recalculates its dependents only; a table that
// grows is seen once the calculator hears of it.
TEST_F(TableRefsTest, DependentsOnly) {
  s2->WriteFormulaAt(0, 0, "SUM(Table1[Qty])");
  s2->WriteFormulaAt(1, 0, "SUM(Table1[Col with space])");
  s2->WriteFormulaAt(3, 0, "SUM(Table1[Total])");
  TsWorkbookRecalc calc(wb);
  calc.FullRecalc(false);
  EXPECT_EQ(s2->ReadAsTextAt(0, 0), "10");
  s1->WriteNumberAt(2, 0, 20);  // Qty of the second data row
  calc.CellChanged(0, 2, 0);
  const uint64_t before = calc.Evaluations();
  calc.Recalc();
  // C3 ([@Qty]*[@Price]), SUM(Table1[Qty]) and SUM(Table1[Total]).
  EXPECT_EQ(calc.Evaluations() - before, 3u);
  EXPECT_EQ(s2->ReadAsTextAt(0, 0), "28");
  EXPECT_EQ(s1->ReadAsTextAt(2, 2), "400");
  EXPECT_EQ(s2->ReadAsTextAt(3, 0), "660");

  // The table grows by a row.
  s1->WriteNumberAt(5, 0, 100);
  s1->WriteNumberAt(5, 1, 2);
  s1->WriteNumberAt(5, 3, 1);
  TsTable& t = wb.Tables().MutableAt(0);
  t.Range.Row2 = 5;
  s1->WriteFormulaAt(5, 2, "[@Qty]*[@Price]");
  calc.NamesChanged();
  calc.Recalc();
  EXPECT_EQ(s2->ReadAsTextAt(0, 0), "128");
  EXPECT_EQ(s2->ReadAsTextAt(1, 0), "21");
  EXPECT_EQ(s2->ReadAsTextAt(3, 0), "860");
  // Then only the new row's edit.
  s1->WriteNumberAt(5, 3, 5);
  calc.CellChanged(0, 5, 3);
  const uint64_t before2 = calc.Evaluations();
  calc.Recalc();
  EXPECT_EQ(calc.Evaluations() - before2, 1u);
  EXPECT_EQ(s2->ReadAsTextAt(1, 0), "25");
}

// A reference remembers the table and columns it found while the tables stay as they are;
// after any change it finds them again.
TEST_F(TableRefsTest, ReferencesFollowEveryChangeOfTheTables) {
  s2->WriteFormulaAt(0, 0, "SUM(Table1[Price])");
  s2->WriteFormulaAt(1, 0, "Table1[[#Headers],[Price]]");
  s2->WriteFormulaAt(2, 0, "COLUMNS(Table1[[Qty]:[Price]])");
  auto values = [&] {
    wb.CalcFormulas();
    return s2->ReadAsTextAt(0, 0) + " " + s2->ReadAsTextAt(1, 0) + " " + s2->ReadAsTextAt(2, 0);
  };
  EXPECT_EQ(values(), "100 Price 2");
  s1->InsertCols(1, 1);  // a column "Column1" between Qty and Price
  EXPECT_EQ(values(), "100 Price 3");
  s1->DeleteRows(2, 1);  // the data row of Price 20
  EXPECT_EQ(values(), "80 Price 3");
  wb.Tables().MutableAt(0).HeaderRow = false;
  EXPECT_EQ(values(), "80 #REF! 3");
  wb.Tables().MutableAt(0).HeaderRow = true;
  wb.Tables().Rename(0, "Sales");  // the references keep the old name: no such table
  EXPECT_EQ(values(), "#REF! #REF! #REF!");
  wb.Tables().Rename(0, "Table1");
  wb.Tables().RenameColumn(0, 2, "Cost");
  EXPECT_EQ(values(), "#REF! #REF! #REF!");
  wb.Tables().RenameColumn(0, 2, "Price");
  EXPECT_EQ(values(), "80 Price 3");
  // Another table of the name, at another index.
  TsTable other = wb.Tables().At(0);
  other.Sheet = 1;
  other.Range = {10, 0, 12, 5};
  wb.Tables().Remove(0);
  s2->WriteNumberAt(11, 2, 5);
  s2->WriteNumberAt(12, 2, 6);
  s2->WriteTextAt(10, 2, "Price");
  TsTable before;
  before.Name = "Before";
  before.Sheet = 1;
  before.Range = {20, 0, 21, 0};
  before.Columns.resize(1);
  before.Columns[0].Name = "X";
  wb.AddTable(std::move(before));
  wb.AddTable(std::move(other));
  EXPECT_EQ(values(), "11 Price 3");
}

// A reference without the table's name means the table of its cell: typed anywhere else it is
// refused as text that does not parse, and the cell keeps what it held. A file's formula is
// kept as it is (#REF!).
TEST_F(TableRefsTest, NamelessReferencesOnlyInATable) {
  s1->WriteNumberAt(17, 6, 7);
  for (const char* text : {"[@Qty]", "=[Qty]*2", "SUM([#Data])", "SUM([@[Qty]:[Price]])",
                           "Table1[Qty]+[@Qty]"}) {
    EXPECT_THROW(s1->WriteFormulaAt(17, 6, text), EExprParser) << text;
    EXPECT_THROW(s1->WriteFormulaAt(5, 0, text), EExprParser) << text;  // right below it
    EXPECT_THROW(s1->WriteFormulaAt(1, 5, text), EExprParser) << text;  // right of it
    EXPECT_THROW(s2->WriteFormulaAt(2, 2, text), EExprParser) << text;  // another sheet
  }
  EXPECT_EQ(s1->ReadAsTextAt(17, 6), "7");
  EXPECT_EQ(s1->ReadAsTextAt(5, 0), "");
  EXPECT_EQ(Eval(s1, 4, 4, "[@Qty]+SUM([Qty])"), "14");  // the table's last cell
  EXPECT_EQ(Eval(s1, 17, 7, "Table1[Qty]*0+1"), "#VALUE!");  // with the name: anywhere
  wb.ReadWriteFlag = rwfRead;
  EXPECT_NO_THROW(s1->WriteFormulaAt(17, 6, "[@Qty]"));
  wb.ReadWriteFlag = rwfNormal;
  wb.CalcFormulas();
  EXPECT_EQ(s1->ReadAsTextAt(17, 6), "#REF!");
}

// Renaming a column reaches the references without the table's name in the table's own cells
// and formulas, by the workbook's call and by a header cell typed over; not those elsewhere:
// a form a fill shares with cells below the table keeps the old name there.
TEST_F(TableRefsTest, RenamedColumnInReferencesWithoutTheTableName) {
  s1->WriteFormulaAt(1, 4, "SUM([Qty])+SUM([@[Qty]:[Price]])");
  FillDown(*s1, {4, 2, 6, 2});  // C5 into C6:C7, below the table
  wb.Tables().MutableAt(0).Columns[2].CalculatedFormula = "[@Qty]*[@Price]";
  wb.CalcFormulas();
  EXPECT_EQ(s1->ReadAsTextAt(1, 4), "21");
  EXPECT_EQ(s1->ReadAsTextAt(5, 2), "#REF!");
  auto formula = [&](uint32_t r, uint32_t c) { return s1->ReadFormula(s1->FindCell(r, c)); };

  wb.RenameTableColumn(0, 0, "Count");
  EXPECT_EQ(s1->ReadAsTextAt(0, 0), "Count");
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(formula(r, 2), "[@Count]*[@Price]");
  EXPECT_EQ(formula(1, 4), "SUM([Count])+SUM([@[Count]:[Price]])");
  EXPECT_EQ(formula(5, 2), "[@Qty]*[@Price]");
  EXPECT_EQ(formula(6, 2), "[@Qty]*[@Price]");
  EXPECT_EQ(wb.Tables().At(0).Columns[2].CalculatedFormula, "[@Count]*[@Price]");

  s1->WriteTextAt(0, 1, "Cost");  // the header of Price
  EXPECT_EQ(wb.Tables().At(0).Columns[1].Name, "Cost");
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(formula(r, 2), "[@Count]*[@Cost]");
  EXPECT_EQ(formula(1, 4), "SUM([Count])+SUM([@[Count]:[Cost]])");
  EXPECT_EQ(formula(6, 2), "[@Qty]*[@Price]");
  EXPECT_EQ(wb.Tables().At(0).Columns[2].CalculatedFormula, "[@Count]*[@Cost]");
  wb.CalcFormulas();
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(s1->ReadAsTextAt(r, 2), std::to_string(r * r * 10));
  EXPECT_EQ(s1->ReadAsTextAt(1, 4), "21");
  EXPECT_EQ(s1->ReadAsTextAt(6, 2), "#REF!");
}

// Formats without tables get the ranges: absolute, naming the sheet when it is another.
TEST_F(TableRefsTest, RPNHoldsTheRanges) {
  const TsFormulaEngine& engine = FormulaEngine();
  TsFormulaPlace place;
  place.BaseRow = 2;
  place.BaseCol = 2;
  auto f = Parse("SUM(Table1[Qty])*[@Price]+ROWS(Table1)+Table1[Missing]", fdExcelA1);
  TsRPNFormula rpn = engine.ToRPN(*s1, *f, place);
  auto back = engine.FromRPN(*s1, rpn);
  EXPECT_EQ(engine.ToText(*s1, *back), "SUM($A$2:$A$5)*$B$3+ROWS($A$2:$E$5)+#REF!");
  auto g = Parse("SUM(Table1[Qty])", fdExcelA1);
  auto back2 = engine.FromRPN(*s2, engine.ToRPN(*s2, *g, place));
  EXPECT_EQ(engine.ToText(*s2, *back2), "SUM(Sheet1!$A$2:$A$5)");
  // A copy keeps the references.
  TsFormulaPlace copy;
  copy.CopyMode = true;
  copy.RowShift = 1;
  auto k = Parse("[@Qty]*Table1[[#This Row],[Col with space]]+SUM(Table1[[#All],[Hash'#]])", fdExcelA1);
  EXPECT_EQ(engine.ToText(*s1, *engine.FromRPN(*s1, engine.ToRPN(*s1, *k, copy))),
            "[@Qty]*Table1[[#This Row],[Col with space]]+SUM(Table1[[#All],[Hash'#]])");
  // A formula outside the data rows: #This Row is #VALUE!.
  place.BaseRow = 9;
  auto h = Parse("[@Qty]+Table1[@Qty]", fdExcelA1);
  EXPECT_EQ(engine.ToText(*s1, *engine.FromRPN(*s1, engine.ToRPN(*s1, *h, place))),
            "#REF!+#VALUE!");
}

// Renamed tables and columns: the names in formulas follow.
TEST_F(TableRefsTest, RenamedTablesAndColumns) {
  const TsFormulaEngine& engine = FormulaEngine();
  const struct {
    const char *table, *column, *newName, *text, *after;
  } cases[] = {
      {"Table1", "Qty", "Amount", "SUM(Table1[Qty])+table1[@[qty]:[Price]]+Other[Qty]+[@Qty]",
       "SUM(Table1[Amount])+table1[[#This Row],[Amount]:[Price]]+Other[Qty]+[@Qty]"},
      // The book has no table called Sales yet: the whole table keeps its brackets, as the
      // name alone would read back as a defined name.
      {"table1", "", "Sales", "SUM(Table1[Qty])+Table1+VLOOKUP(1,TABLE1[#All],2,0)",
       "SUM(Sales[Qty])+Sales[]+VLOOKUP(1,Sales[#All],2,0)"},
      {"Table1", "Hash#", "New [1]", "SUM(Table1[Hash'#])", "SUM(Table1[[New '[1']]])"},
      {"Table1", "Qty", "Amount", "SUM(A1:A4)", "SUM(A1:A4)"},
  };
  for (const auto& c : cases) {
    auto f = Parse(c.text, fdExcelA1);
    const bool changed = engine.RenameTableReferences(*f, c.table, c.column, c.newName);
    EXPECT_EQ(engine.ToText(*s1, *f), c.after) << c.text;
    EXPECT_EQ(changed, std::string(c.text) != c.after) << c.text;
  }
  // The renamed formula evaluates against the renamed table.
  auto f = Parse("SUM(Table1[Price])", fdExcelA1);
  wb.Tables().Rename(0, "Sales");
  engine.RenameTableReferences(*f, "Table1", "", "Sales");
  EXPECT_EQ(engine.ToText(*s1, *f), "SUM(Sales[Price])");
  EXPECT_EQ(Eval(s2, 0, 0, "SUM(Sales[Price])"), "100");
  EXPECT_EQ(Eval(s2, 1, 0, "SUM(Table1[Price])"), "#REF!");
}

}  // namespace
}  // namespace orla
