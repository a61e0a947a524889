#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "font_env.h"
#include "grid_env.h"
#include "orla/document/sheet_commands.h"
#include "orla/model/types.h"

namespace orla {
namespace {

using testing::GridEnv;
using testing::Type;

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "orla_app_" + std::to_string(::getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void ExpectFresh(TOfficeGrid* g, const TsDocument& doc) {
  EXPECT_EQ(g->NumCols(), 20);
  EXPECT_EQ(g->NumRows(), 40);
  EXPECT_EQ(doc.SheetCount(), 1);
  EXPECT_EQ(doc.SheetIndex(), 0);
  EXPECT_EQ(doc.Sheet()->GetName(), "My Worksheet");
  EXPECT_EQ(doc.FileName(), "");
  EXPECT_FALSE(doc.Modified());
}

TEST(OfficeGrid, NewWorkbookAndSheets) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  ExpectFresh(g, env.doc);
  AddSheet(env.doc);
  AddSheet(env.doc);
  EXPECT_EQ(env.doc.Workbook()->GetWorksheetByIndex(1)->GetName(), "New Worksheet");
  EXPECT_EQ(env.doc.Workbook()->GetWorksheetByIndex(2)->GetName(), "New Worksheet1");
  EXPECT_EQ(env.doc.SheetIndex(), 2);
  EXPECT_TRUE(env.doc.Modified());  // a close right after must ask

  g->NewWorkbook(20, 40);
  ExpectFresh(g, env.doc);
  RemoveSheet(env.doc, g->Selection());  // the only sheet stays
  g->ShowWorksheet(-1);
  EXPECT_EQ(env.doc.SheetCount(), 1);
  EXPECT_FALSE(env.doc.Modified());
  AddSheet(env.doc);
  env.doc.SetModified(false);
  RemoveSheet(env.doc, g->Selection());
  g->ShowWorksheet(-1);
  EXPECT_EQ(env.doc.SheetCount(), 1);
  EXPECT_TRUE(env.doc.Modified());

  // A write into the shown sheet marks the document.
  g->NewWorkbook(20, 40);
  env.doc.Sheet()->WriteNumberAt(0, 0, 1);
  EXPECT_TRUE(env.doc.Modified());
}

TEST(OfficeGrid, LoadAndSave) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  const std::string big = TempPath("big.csv"), small = TempPath("small.csv");
  std::string csv;
  for (int r = 0; r < 100; ++r) csv += (r == 99 ? std::string(30, ';') + "7" : "1") + "\n";
  WriteFile(big, csv);
  WriteFile(small, "1;2\n");
  env.doc.Sheet()->WriteNumberAt(0, 0, 1);
  g->LoadFromFile(big);
  EXPECT_GE(g->NumRows(), 101);
  EXPECT_GE(g->NumCols(), 32);
  EXPECT_EQ(env.doc.FileName(), big);
  EXPECT_FALSE(env.doc.Modified());
  EXPECT_EQ(env.doc.Sheet(), env.doc.Workbook()->GetFirstWorksheet());
  const int32_t rows = g->NumRows(), cols = g->NumCols();
  g->LoadFromFile(small);
  EXPECT_EQ(g->NumRows(), rows);
  EXPECT_EQ(g->NumCols(), cols);
  EXPECT_EQ(g->GetCellText(2, 1), "2");

  // Search works on the loaded workbook.
  TsSearchParams params;
  params.FindText = "2";
  TsWorksheet* sheet = nullptr;
  uint32_t row = 0, col = 0;
  ASSERT_TRUE(env.doc.SearchEngine()->FindFirst(params, sheet, row, col));
  EXPECT_EQ(sheet, env.doc.Sheet());
  EXPECT_EQ(col, 1u);

  // A file name in capitals goes to the importer (sheet named after the file).
  const std::string tcd = TempPath("x.TCD");
  WriteFile(tcd, std::string("\x08\x00\x0d\x00\x00\x00\x00\x03\x00\x00\x00\x2a\x00\x00\x00\x00", 16) +
                     std::string(6, '\0'));
  g->LoadFromFile(tcd);
  EXPECT_EQ(env.doc.Sheet()->GetName(), tcd.substr(tcd.find_last_of('/') + 1));

  // A failed load leaves nothing to save: the next New must not offer to.
  env.doc.Sheet()->WriteNumberAt(0, 0, 3);
  EXPECT_TRUE(env.doc.Modified());
  EXPECT_THROW(g->LoadFromFile(TempPath("missing.csv")), std::exception);
  EXPECT_FALSE(env.doc.Modified());
  EXPECT_EQ(env.doc.FileName(), "");

  g->NewWorkbook(20, 40);
  env.doc.Sheet()->WriteNumberAt(0, 0, 1);
  env.doc.Save("");  // no name yet: nothing happens
  EXPECT_TRUE(env.doc.Modified());
  try {
    env.doc.Save(TempPath("b.xyz"));
    ADD_FAILURE() << "saved by an unknown extension";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Attempting to save a spreadsheet by extension, but the extension .xyz is not valid.");
  }
  EXPECT_TRUE(env.doc.Modified());
  EXPECT_EQ(env.doc.FileName(), "");
  const std::string saved = TempPath("saved.csv");
  env.doc.Save(saved);
  EXPECT_FALSE(env.doc.Modified());
  EXPECT_EQ(env.doc.FileName(), saved);
  for (const std::string& f : {big, small, tcd, saved}) std::remove(f.c_str());
}

TEST(OfficeGrid, SizesAndHeaderTexts) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  EXPECT_EQ(g->GetColWidth(3), 60);  // no column record: the grid's width
  g->SetColWidth(3, 120);
  EXPECT_NEAR(g->GetColWidth(3), 120, 1);
  const TCol* rec = env.doc.Sheet()->FindCol(2);
  ASSERT_NE(rec, nullptr);
  // Stored in characters of the default font's digit.
  EXPECT_NEAR(env.doc.Workbook()->ConvertUnits(rec->Width, env.doc.Workbook()->Units, suChars),
              120 / testing::CharPixels(*env.doc.Workbook()), 0.01);
  EXPECT_TRUE(env.doc.Modified());
  g->SetRowHeight(2, 40);
  EXPECT_NEAR(g->GetRowHeight(2), 40, 1);

  env.doc.Sheet()->HideCol(4);
  EXPECT_EQ(g->GetColWidth(5), 0);
  g->SetColWidth(5, 90);
  EXPECT_EQ(g->GetColWidth(5), 0);

  struct Case {
    int32_t col, row;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, 0, ""}, {1, 0, "A"}, {27, 0, "AA"}, {0, 5, "5"}})
    EXPECT_EQ(g->GetCellText(c.col, c.row), c.text) << c.col << "," << c.row;
}

TEST(OfficeGrid, FormulaTextBeforeAnyPaint) {
  TsDocument doc;
  TOfficeGrid g(doc);  // never shown
  g.SetCellText(2, 1, "=1+2");
  EXPECT_EQ(g.GetCellText(2, 1), "=1+2");
  g.SetCellText(2, 1, g.GetCellText(2, 1));
  EXPECT_TRUE(HasFormula(doc.Sheet()->FindCell(0, 1)));
  EXPECT_EQ(doc.Sheet()->ReadAsTextAt(0, 1), "3");
}

TEST(OfficeGrid, TypedTextBecomesNumberFormulaOrText) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  env.TypeIn(1, 1, "3.5");
  env.TypeIn(1, 2, "3,5");
  env.TypeIn(1, 3, "nan");
  ws->WriteNumberFormatAt(3, 0, nfShortDate);
  env.TypeIn(1, 4, "42");
  const TCell* c = ws->FindCell(0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_EQ(c->NumberValue, 3.5);
  EXPECT_EQ(ws->FindCell(1, 0)->ContentType, ctText);
  EXPECT_EQ(ws->FindCell(2, 0)->ContentType, ctText);
  EXPECT_EQ(ws->FindCell(3, 0)->ContentType, ctDateTime);
  EXPECT_EQ(ws->FindCell(3, 0)->DateTimeValue, 42.0);
  EXPECT_TRUE(env.doc.Modified());

  // A formula reads back as typed, before any paint too, and paints its result.
  ws->WriteNumberAt(0, 1, 1);
  ws->WriteNumberAt(1, 1, 2);
  ws->WriteNumberAt(2, 1, 4);
  g->SetCellText(2, 5, "=SUM(B1:B3)");
  EXPECT_TRUE(HasFormula(ws->FindCell(4, 1)));
  EXPECT_EQ(g->GetCellText(2, 5), "=SUM(B1:B3)");
  g->SetCellText(2, 5, g->GetCellText(2, 5));  // committing the edit text keeps the formula
  EXPECT_TRUE(HasFormula(ws->FindCell(4, 1)));
  EXPECT_EQ(ws->ReadAsText(ws->FindCell(4, 1)), "7");

  // An empty text leaves a blank cell without formula.
  g->SetCellText(2, 5, "");
  const TCell* blank = ws->FindCell(4, 1);
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(HasFormula(blank));
  EXPECT_EQ(blank->ContentType, ctEmpty);
}

// Typed text reads as the other programs read it; the cell's edit text types back to the same
// value (a date shows as a date, never as its serial).
TEST(OfficeGrid, TypedDatesPercentagesAndBooleans) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  struct Case {
    const char* typed;
    TCellContentType type;
    const char* shown;
    const char* edit;
  };
  const std::vector<Case> cases = {
      {"2024-03-15", ctDateTime, "2024-03-15", "3/15/2024"},
      {"2024-03-15 13:30", ctDateTime, "2024-03-15 13:30", "3/15/2024 13:30:00"},
      {"12/31/2024", ctDateTime, "12/31/2024", "12/31/2024"},
      {"25%", ctNumber, "25%", "25%"},
      {"12.5%", ctNumber, "12.50%", "12.5%"},
      {"TRUE", ctBoolean, "TRUE", "TRUE"},
      {"false", ctBoolean, "FALSE", "FALSE"},
      {"'42", ctText, "42", "42"},
      {"'=1+2", ctText, "=1+2", "=1+2"},
      {"7", ctNumber, "7", "7"},
      {"words", ctText, "words", "words"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto row = static_cast<int32_t>(i + 1);
    env.TypeIn(1, row, c.typed);
    const TCell* cell = ws->FindCell(uint32_t(i), 0);
    ASSERT_NE(cell, nullptr) << c.typed;
    EXPECT_EQ(cell->ContentType, c.type) << c.typed;
    EXPECT_EQ(ws->ReadAsText(cell), c.shown) << c.typed;
    EXPECT_EQ(g->GetCellText(1, row), c.edit) << c.typed;
    // The edit text, typed back (F2, Return), gives the same value.
    const double before = cell->ContentType == ctDateTime ? cell->DateTimeValue : cell->NumberValue;
    g->SetCellText(1, row, g->GetCellText(1, row));
    const TCell* again = ws->FindCell(uint32_t(i), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ContentType, c.type) << c.typed;
    EXPECT_EQ(ws->ReadAsText(again), c.shown) << c.typed;
    EXPECT_EQ(again->ContentType == ctDateTime ? again->DateTimeValue : again->NumberValue, before) << c.typed;
  }
  EXPECT_DOUBLE_EQ(ws->FindCell(3, 0)->NumberValue, 0.25);
  // A date cell of a file, with a long date format, edits as the short date; a time as a time.
  ws->WriteDateTimeAt(20, 0, 45366.75);
  ws->WriteNumberFormatAt(20, 0, nfLongDate);
  EXPECT_EQ(g->GetCellText(1, 21), "3/15/2024 18:00:00");
  ws->WriteDateTimeAt(21, 0, 0.5);
  ws->WriteNumberFormatAt(21, 0, nfShortTime);
  EXPECT_EQ(g->GetCellText(1, 22), "12:00:00");
  // Numbers edit in full whatever their format shows, and type back to the same value in the
  // same format.
  struct Shown {
    double value;
    TsNumberFormat format;
    const char* code;
    const char* shown;
    const char* edit;
  };
  const std::vector<Shown> formatted = {{3.14159, nfFixed, "0.00", "3.14", "3.14159"},
                                        {0.125, nfPercentage, "0.0%", "12.5%", "12.5%"},
                                        {1234.5, nfFixedTh, "#,##0", "1,235", "1234.5"},
                                        {45366, nfShortDate, "", "3/15/2024", "3/15/2024"}};
  for (size_t i = 0; i < formatted.size(); ++i) {
    const Shown& f = formatted[i];
    const auto row = uint32_t(30 + i);
    ws->WriteNumberAt(row, 0, f.value);
    ws->WriteNumberFormatAt(row, 0, f.format, f.code);
    EXPECT_EQ(ws->ReadAsTextAt(row, 0), f.shown);
    const std::string edit = g->GetCellText(1, int32_t(row) + 1);
    EXPECT_EQ(edit, f.edit);
    const int32_t format = ws->FindCell(row, 0)->FormatIndex;
    g->SetCellText(1, int32_t(row) + 1, edit);
    const TCell* cell = ws->FindCell(row, 0);
    EXPECT_EQ(cell->ContentType == ctDateTime ? cell->DateTimeValue : cell->NumberValue, f.value) << f.shown;
    EXPECT_EQ(cell->FormatIndex, format) << f.shown;
  }
  // In a 1904 workbook a number is a serial counted from 1904: its edit text is the date it
  // shows, and typing that back keeps the serial formulas see.
  env.doc.Workbook()->NullDate = nd19040101;
  ws->WriteNumberAt(40, 0, 42369);
  ws->WriteNumberFormatAt(40, 0, nfShortDate);
  EXPECT_EQ(ws->ReadAsTextAt(40, 0), "1/1/2020");
  EXPECT_EQ(g->GetCellText(1, 41), "1/1/2020");
  g->SetCellText(1, 41, g->GetCellText(1, 41));
  ws->WriteFormulaAt(40, 1, "A41+0");
  env.doc.Workbook()->CalcFormulas();
  EXPECT_EQ(ws->ReadAsTextAt(40, 0), "1/1/2020");
  EXPECT_EQ(ws->ReadAsTextAt(40, 1), "42369");
  env.doc.Workbook()->NullDate = nd18991230;
  // A date typed into a cell that shows dates its own way keeps that format.
  ws->WriteNumberFormatAt(22, 0, nfLongDate);
  const int32_t before = ws->FindCell(22, 0)->FormatIndex;
  g->SetCellText(1, 23, "2024-03-15");
  EXPECT_EQ(ws->FindCell(22, 0)->ContentType, ctDateTime);
  EXPECT_EQ(ws->FindCell(22, 0)->FormatIndex, before);
}

TEST(OfficeGrid, FormulaErrorShowsBoxAndKeepsText) {
  GridEnv env;
  testing::ScriptedRequests req;
  req.Answer("OK");
  env.TypeIn(1, 1, "=1+");
  ASSERT_EQ(req.Shown().size(), 1u);
  EXPECT_EQ(req.Shown()[0].title, "Message");
  const std::string& text = req.Shown()[0].text;
  EXPECT_EQ(text.rfind("Error in Formula \n", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Error in Formula \n").size());
  const TCell* c = env.doc.Sheet()->FindCell(0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(HasFormula(c));
  EXPECT_EQ(c->TextValue(), "=1+");
}

TEST(OfficeGrid, EraseKeepsFormatOnlyWhereTextWas) {
  GridEnv env;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteFontStyleAt(0, 0, TsFontStyles{fssBold});                // A1 bold, empty
  ws->WriteFontStyle(ws->WriteTextAt(1, 0, "x"), TsFontStyles{fssBold});  // A2 bold with text
  env.ClickCell(1, 1);
  env.Key(Qt::Key_Delete);
  env.ClickCell(1, 2);
  env.Key(Qt::Key_Backspace);
  EXPECT_FALSE(ws->ReadCellFont(ws->FindCell(0, 0))->Style.Contains(fssBold));
  const TCell* a2 = ws->FindCell(1, 0);
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->ContentType, ctEmpty);
  EXPECT_TRUE(ws->ReadCellFont(a2)->Style.Contains(fssBold));
}

TEST(OfficeGrid, EraseOfManyCellsRecalculatesOnce) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  g->NewWorkbook(110, 110);
  TsWorksheet* ws = env.doc.Sheet();
  for (uint32_t r = 0; r < 100; ++r)
    for (uint32_t c = 0; c < 100; ++c) ws->WriteNumberAt(r, c, 1);
  ws->WriteFormulaAt(0, 105, "SUM(A1:CV100)");
  EXPECT_EQ(ws->ReadAsTextAt(0, 105), "10000");
  env.doc.SetModified(false);
  env.Drag(1, 1, 100, 100);
  ASSERT_EQ(g->SelectionCount(), 10000);
  const uint64_t before = env.doc.Workbook()->FormulasCalculated();
  env.Key(Qt::Key_Delete);
  EXPECT_EQ(env.doc.Workbook()->FormulasCalculated(), before + 1);
  EXPECT_EQ(ws->ReadAsTextAt(0, 105), "0");
  EXPECT_TRUE(env.doc.Modified());
}

TEST(OfficeGrid, BordersReachExistingNeighboursOnly) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteTextAt(1, 2, "c2");
  ws->WriteBorderStyleAt(1, 1, cbEast, {lsDouble, scRed});
  g->SetBorders(2, 2, TsCellBorders{cbEast, cbSouth});  // B2
  const TCell* c2 = ws->FindCell(1, 2);
  EXPECT_TRUE(ws->ReadCellBorders(c2).Contains(cbWest));
  EXPECT_EQ(ws->ReadCellBorderStyle(c2, cbWest), (TsCellBorderStyle{lsDouble, scRed}));
  EXPECT_EQ(ws->FindCell(2, 1), nullptr);  // B3 is not created
  g->SetBorders(2, 2, TsCellBorders{});
  EXPECT_FALSE(ws->ReadCellBorders(ws->FindCell(1, 2)).Contains(cbWest));
}

TEST(OfficeGrid, ChangedValueRepaintsVisibleDependents) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteNumberAt(0, 0, 1);
  ws->WriteFormulaAt(0, 1, "A1*2");
  QImage shot = env.Shot();
  const TRect b1 = g->CellRect(2, 1);
  auto ink = [&](const QImage& s) {
    std::string cols;
    for (int x = b1.Left + 1; x < b1.Right; ++x)
      for (int y = b1.Top + 1; y < b1.Bottom; ++y)
        if (env.Px(s, x, y) == tk::PenRGB(nullptr, 1)) cols += std::to_string(x) + ",";
    return cols;
  };
  const std::string before = ink(shot);
  ASSERT_FALSE(before.empty());
  env.TypeIn(1, 1, "300");
  EXPECT_EQ(ws->ReadAsTextAt(0, 1), "600");
  EXPECT_NE(ink(env.Shot()), before);  // "600" is wider than "2"
}

// A block with a merged cell is refused before anything moves, and the grid leaves its update
// mode, so that later changes are painted again.
TEST(OfficeGrid, SortOfABlockWithMergedCellsRaisesAndChangesNothing) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteNumberAt(0, 0, 3);
  ws->WriteNumberAt(1, 0, 1);
  ws->WriteNumberAt(2, 0, 2);
  ws->WriteTextAt(1, 1, "m");
  ws->MergeCells(1, 1, 1, 2);  // B2:C2
  TsSortParams params;
  params.Keys.push_back(TsSortKey{});
  try {
    g->Sort(0, 0, 2, 2, params);
    ADD_FAILURE() << "no exception";
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "The cell range cannot be sorted because it contains merged cells.");
  }
  EXPECT_FALSE(g->InUpdate);
  const char* column[] = {"3", "1", "2"};
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(ws->ReadAsTextAt(r, 0), column[r]) << r;
  EXPECT_EQ(ws->ReadAsTextAt(1, 1), "m");
  EXPECT_TRUE(ws->IsMerged(ws->FindCell(1, 1)));

  // The same block without the merge sorts.
  ws->UnmergeCells(1, 1);
  g->Sort(0, 0, 2, 2, params);
  const char* sorted[] = {"1", "2", "3"};
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(ws->ReadAsTextAt(r, 0), sorted[r]) << r;
}

// ---- Keyboard navigation ------------------------------------------------------------------------

TEST(OfficeGrid, StartsWithTheFirstCellSelected) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  EXPECT_EQ((TPoint{g->CurrentCol, g->CurrentRow}), (TPoint{1, 1}));
  ASSERT_EQ(g->SelectionCount(), 1);
  EXPECT_EQ(g->GetSelection(0), (TPoint{1, 1}));
  env.Key(Qt::Key_Down);
  EXPECT_EQ(g->CurrentRow, 2);
  // Also after a load, wherever the cursor was.
  const std::string path = TempPath("start.csv");
  WriteFile(path, "1;2\n3;4\n");
  g->LoadFromFile(path);
  EXPECT_EQ((TPoint{g->CurrentCol, g->CurrentRow}), (TPoint{1, 1}));
  EXPECT_EQ(g->SelectionCount(), 1);
  EXPECT_EQ(g->ScrollY(), 0);
  std::remove(path.c_str());
}

// Ctrl+arrow jumps to the edge of the data, Home/End and Ctrl+Home/Ctrl+End to the row's and
// the data's corners.
TEST(OfficeGrid, NavigationKeysFindTheEdgesOfTheData) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  for (uint32_t r = 0; r < 5; ++r) ws->WriteNumberAt(r, 1, r);  // B1:B5
  ws->WriteTextAt(10, 1, "x");                                  // B11
  ws->WriteTextAt(2, 4, "y");                                   // E3
  ws->WriteTextAt(2, 7, "z");                                   // H3
  ws->WriteTextAt(30, 9, "far");                                // J31
  g->SetCurrentCell(2, 1);                                      // B1
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    TPoint want;  // grid cell
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, none = Qt::NoModifier;
  const std::vector<Step> steps = {
      {Qt::Key_Down, ctrl, {2, 5}},    // end of the block
      {Qt::Key_Down, ctrl, {2, 11}},   // next filled cell
      {Qt::Key_Up, ctrl, {2, 5}},      // back to the block's end
      {Qt::Key_Up, ctrl, {2, 1}},      // its top
      {Qt::Key_Up, ctrl, {2, 1}},      // nothing above: stays on the first row
      {Qt::Key_Down, none, {2, 2}},
      {Qt::Key_Down, none, {2, 3}},
      {Qt::Key_Right, ctrl, {5, 3}},   // E3
      {Qt::Key_Right, ctrl, {8, 3}},   // H3
      {Qt::Key_Left, ctrl, {5, 3}},
      {Qt::Key_Left, ctrl, {2, 3}},
      {Qt::Key_Left, ctrl, {1, 3}},    // nothing filled: column A
      {Qt::Key_End, none, {8, 3}},     // the row's last filled cell
      {Qt::Key_Home, none, {1, 3}},
      {Qt::Key_End, ctrl, {10, 31}},   // the data's far corner
      {Qt::Key_Home, ctrl, {1, 1}},
  };
  for (const Step& s : steps) {
    env.Key(s.key, s.mods);
    EXPECT_EQ((TPoint{g->CurrentCol, g->CurrentRow}), s.want) << s.key << " " << int(s.mods);
    EXPECT_EQ(g->SelectionCount(), 1);
  }
  // Below the last filled cell Ctrl+Down goes to the grid's last row.
  g->SetCurrentCell(2, 11);
  env.Key(Qt::Key_Down, ctrl);
  EXPECT_EQ(g->CurrentRow, g->NumRows() - 1);
}

// The view follows the cursor, the headers stay, and the grid grows past its last line.
TEST(OfficeGrid, ViewFollowsTheCursorAndTheGridGrows) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  env.Shot();
  const int32_t rows = g->NumRows(), cols = g->NumCols();
  auto inView = [&](int32_t c, int32_t r) {
    const TRect rect = g->CellRect(c, r);
    return rect.Top >= g->CellRect(0, 0).Bottom && rect.Bottom <= g->ViewHeight() &&
           rect.Left >= g->CellRect(0, 0).Right && rect.Right <= g->ViewWidth();
  };
  for (int i = 0; i < rows + 5; ++i) env.Key(Qt::Key_Down);
  EXPECT_EQ(g->CurrentRow, rows + 6);
  EXPECT_GE(g->NumRows(), rows + 7);
  EXPECT_TRUE(inView(g->CurrentCol, g->CurrentRow));
  EXPECT_GT(g->ScrollY(), 0);
  // The header row stays at the top; a click there still hits a header.
  EXPECT_EQ(g->CellRect(1, 0).Top, 0);
  EXPECT_EQ(g->MouseToCell(g->CellRect(1, 0).Left + 5, 5).Y, 0);
  for (int i = 0; i < cols + 2; ++i) env.Key(Qt::Key_Right);
  EXPECT_EQ(g->CurrentCol, cols + 3);
  EXPECT_GE(g->NumCols(), cols + 4);
  EXPECT_TRUE(inView(g->CurrentCol, g->CurrentRow));
  EXPECT_EQ(g->CellRect(0, 5).Left, 0);  // the row headers stay at the left
  // What is shown matches a fresh paint of the same scroll position.
  const QImage scrolled = env.Shot();
  g->RedrawAll();
  EXPECT_EQ(env.Shot(), scrolled);
  // A click on a column header selects the column and keeps the view.
  const int64_t scrolledY = g->ScrollY();
  env.ClickCell(g->CurrentCol, 0);
  EXPECT_EQ(g->CurrentRow, 1);
  EXPECT_EQ(g->ScrollY(), scrolledY);

  // PageDown moves cursor and view by a page; PageUp back; the first row stops PageUp.
  g->SetCurrentCell(1, 1);
  const int32_t page = g->PageRows();
  EXPECT_GT(page, 5);
  env.Key(Qt::Key_PageDown);
  EXPECT_EQ(g->CurrentRow, 1 + page);
  EXPECT_TRUE(inView(g->CurrentCol, g->CurrentRow));
  EXPECT_EQ(g->TopRow(), 1 + page);
  env.Key(Qt::Key_PageUp);
  EXPECT_EQ(g->CurrentRow, 1);
  EXPECT_EQ(g->ScrollY(), 0);
  env.Key(Qt::Key_PageUp);
  EXPECT_EQ(g->CurrentRow, 1);
  // A jump into the far sheet grows the grid once, up to the sheet's last row and no further.
  g->SetCurrentCell(1, 1048576);
  EXPECT_EQ(g->NumRows(), 1048577);
  EXPECT_TRUE(inView(1, 1048576));
  env.Key(Qt::Key_Down);
  env.Key(Qt::Key_PageDown);
  EXPECT_EQ(g->CurrentRow, 1048576);
  EXPECT_EQ(g->NumRows(), 1048577);

  // A small workbook fills the view all the same.
  g->NewWorkbook(3, 3);
  env.Shot();
  EXPECT_GT(g->NumCols(), 3);
  EXPECT_GE(g->GridWidth(), g->ViewWidth());
  EXPECT_GE(g->GridHeight(), g->ViewHeight());
}

// The selection stretches from where Shift went down with PageDown and Ctrl+arrow too; Ctrl+click
// adds blocks, which the commands take as ranges of their own.
TEST(OfficeGrid, ShiftKeysAndCtrlClicksMakeTheSelection) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* s = env.doc.Sheet();
  for (uint32_t r = 0; r < 6; ++r) s->WriteNumberAt(r, 1, r);  // B1:B6
  env.Shot();
  QWidget* panel = env.Panel();
  panel->setFocus();
  auto keys = [&](Qt::Key k, Qt::KeyboardModifiers mods) {
    QTest::keyClick(panel, k, mods);
    testing::ProcessEvents();
  };
  auto bounds = [&] {
    int32_t c1 = 0, r1 = 0, c2 = -1, r2 = -1;
    g->SelectionBounds(c1, r1, c2, r2);
    return std::vector<int32_t>{c1, r1, c2, r2};
  };
  const int32_t page = g->PageRows();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::vector<int32_t> want;  // columns and rows of the selection's box
  } steps[] = {
      {Qt::Key_PageDown, Qt::ShiftModifier, {2, 1, 2, 1 + page}},
      {Qt::Key_PageUp, Qt::ShiftModifier, {2, 1, 2, 1}},
      {Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier, {2, 1, 2, 6}},  // the block's end
      {Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, {1, 1, 2, 6}},  // nothing left: column A
      {Qt::Key_Down, Qt::ShiftModifier, {1, 1, 2, 7}},  // Shift let go between keys: same anchor
  };
  env.ClickCell(2, 1);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.key);
    keys(st.key, st.mods);
    EXPECT_EQ(bounds(), st.want);
    EXPECT_EQ(g->SelectionCount(), (st.want[2] - st.want[0] + 1) * (st.want[3] - st.want[1] + 1));
  }

  // B2:C3, then D5 and E7:F8 added with Ctrl: three ranges, the last one first.
  env.ClickCell(8, 12);
  env.Drag(2, 2, 3, 3);
  auto ctrlClick = [&](int32_t col, int32_t row) {
    const TRect r = g->CellRect(col, row);
    const TPoint o = g->DrawPanel->InnerOffset();
    QTest::mouseClick(panel, Qt::LeftButton, Qt::ControlModifier,
                      QPoint((r.Left + r.Right) / 2 + o.X, (r.Top + r.Bottom) / 2 + o.Y));
    testing::ProcessEvents();
  };
  ctrlClick(4, 5);
  const TRect e7 = g->CellRect(5, 7), f8 = g->CellRect(6, 8);
  const TPoint o = g->DrawPanel->InnerOffset();
  QTest::mousePress(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(e7.Left + 5 + o.X, e7.Top + 5 + o.Y));
  QTest::mouseMove(panel, QPoint(f8.Left + 5 + o.X, f8.Top + 5 + o.Y));
  QTest::mouseRelease(panel, Qt::LeftButton, Qt::ControlModifier, QPoint(f8.Left + 5 + o.X, f8.Top + 5 + o.Y));
  testing::ProcessEvents();
  EXPECT_EQ(g->SelectionCount(), 4 + 1 + 4);
  EXPECT_TRUE(g->IsSelected(2, 2));
  EXPECT_TRUE(g->IsSelected(4, 5));
  EXPECT_FALSE(g->IsSelected(4, 4));
  const TsSelection sel = g->Selection();
  ASSERT_EQ(sel.Ranges.size(), 3u);
  auto range = [](const TsCellRange& r) { return std::vector<uint32_t>{r.Row1, r.Col1, r.Row2, r.Col2}; };
  EXPECT_EQ(range(sel.Ranges[0]), (std::vector<uint32_t>{6, 4, 7, 5}));
  EXPECT_EQ(range(sel.Ranges[1]), (std::vector<uint32_t>{1, 1, 2, 2}));
  EXPECT_EQ(range(sel.Ranges[2]), (std::vector<uint32_t>{4, 3, 4, 3}));
  // A plain click starts over with one block.
  env.ClickCell(2, 2);
  EXPECT_EQ(g->Selection().Ranges.size(), 1u);
  EXPECT_EQ(g->SelectionCount(), 1);
}

// A drag held past the bottom of the view goes on scrolling with the mouse still, and stops
// when the button is let go.
TEST(OfficeGrid, DragPastTheEdgeScrolls) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  env.Shot();
  g->DragScrollInterval = 10;
  QWidget* panel = env.Panel();
  const TPoint o = g->DrawPanel->InnerOffset();
  const TRect b2 = g->CellRect(2, 2);
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(b2.Left + 5 + o.X, b2.Top + 5 + o.Y));
  const QPoint below(b2.Left + 5 + o.X, panel->height() + 30);
  QTest::mouseMove(panel, below);
  testing::ProcessEvents();
  const int64_t first = g->ScrollY();
  EXPECT_GT(first, 0);
  QTest::qWait(200);
  const int64_t later = g->ScrollY();
  EXPECT_GT(later, first);
  int32_t c1, r1, c2, r2;
  ASSERT_TRUE(g->SelectionBounds(c1, r1, c2, r2));
  EXPECT_EQ(r1, 2);
  EXPECT_GT(r2, g->TopRow());  // the block reaches the rows scrolled in
  QTest::mouseRelease(panel, Qt::LeftButton, {}, below);
  testing::ProcessEvents();
  const int64_t stopped = g->ScrollY();
  QTest::qWait(100);
  EXPECT_EQ(g->ScrollY(), stopped);
}

// Escape drops the typed text; F2 edits the cell's content.
TEST(OfficeGrid, EscapeCancelsAndF2EditsTheContent) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteTextAt(0, 0, "keep");
  g->SetCurrentCell(1, 1);
  Type(env.Panel(), "abc");
  EXPECT_TRUE(g->Editing);
  env.Key(Qt::Key_Escape);
  EXPECT_FALSE(g->Editing);
  env.Key(Qt::Key_Down);
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "keep");
  EXPECT_EQ(g->CurrentRow, 2);

  g->SetCellText(1, 2, "=1+2");
  env.Key(Qt::Key_F2);
  EXPECT_TRUE(g->Editing);
  EXPECT_EQ(g->EditText, "=1+2");
  Type(env.Panel(), "*3", true);
  EXPECT_EQ(g->GetCellText(1, 2), "=1+2*3");
  EXPECT_EQ(ws->ReadAsTextAt(1, 0), "7");
  EXPECT_EQ(g->CurrentRow, 3);
  // F2 then Escape leaves the content as it was.
  g->SetCurrentCell(1, 1);
  env.Key(Qt::Key_F2);
  env.Key(Qt::Key_Backspace);
  env.Key(Qt::Key_Escape);
  env.Key(Qt::Key_Down);
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "keep");
}

// Sorting rows whose third column holds =Bn*2 typed by the user: each formula goes with its
// row and reads its own row again, so C1 shows twice the value beside it.
TEST(OfficeGrid, SortedFormulasFollowTheirRows) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  env.doc.Workbook()->Options.Include(boAutoCalc);
  for (int32_t r = 1; r <= 10; ++r) {
    env.TypeIn(1, r, std::to_string(r));
    env.TypeIn(2, r, std::to_string(110 - 10 * r));
    env.TypeIn(3, r, "=B" + std::to_string(r) + "*2");
  }
  TsSortParams params;
  params.SortByCols = true;
  params.Keys.push_back(TsSortKey{1, {}});
  g->Sort(0, 0, 9, 2, params);
  for (int32_t r = 1; r <= 10; ++r) {
    EXPECT_EQ(g->GetCellText(2, r), std::to_string(10 * r)) << r;
    EXPECT_EQ(g->GetCellText(3, r), "=B" + std::to_string(r) + "*2") << r;
    EXPECT_EQ(ws->ReadAsNumberAt(uint32_t(r - 1), 2), 20.0 * r) << r;
    EXPECT_EQ(g->GetCellText(1, r), std::to_string(11 - r)) << r;
  }
}

// A click on a column's header and then a background colour colours the column as a whole:
// no cell is written, and the empty cells of the column are painted in the colour, the
// column's neighbours not.
TEST(OfficeGrid, ColumnHeaderThenColourPaintsTheEmptyCellsOfTheColumn) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteTextAt(0, 2, "c1");
  bool eat = false;
  const TRect header = g->CellRect(2, 0);
  g->MouseDown(g, mmbLeft, (header.Left + header.Right) / 2, (header.Top + header.Bottom) / 2, eat);
  g->MouseUp(g, mmbLeft, (header.Left + header.Right) / 2, (header.Top + header.Bottom) / 2, eat);
  ASSERT_TRUE(g->FormatSelectedLines(ws->BackgroundColorEdit(0x00FF00)));
  EXPECT_EQ(ws->GetCellCount(), 1u);
  EXPECT_TRUE(env.doc.Modified());
  // Away from the current cell (B1) and its selection shading: a plain cell further down.
  g->SetAllSelected(false);
  g->MoveFocus(4, 1);
  const QImage shot = env.Shot();
  const TRect b6 = g->CellRect(2, 6), a6 = g->CellRect(1, 6);
  EXPECT_EQ(env.Px(shot, b6.Left + 3, b6.Top + 3), 0x00FF00u);
  EXPECT_EQ(env.Px(shot, a6.Left + 3, a6.Top + 3), 0xFFFFFFu);
  // A plain selection is not whole lines: nothing is formatted as a line.
  env.Drag(1, 1, 2, 2);
  EXPECT_FALSE(g->FormatSelectedLines(ws->BackgroundColorEdit(0x0000FF)));
}

}  // namespace
}  // namespace orla
