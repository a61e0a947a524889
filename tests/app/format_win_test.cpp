/*
 * Drives the number format dialog through real clicks and key events and checks what it lists,
 * previews and writes to the sheet. A fixture joins one TFormatWin to the document and grid of a
 * GridEnv; tests put values in cells, select them in the grid, show the dialog, then act on its
 * lists, edit field and buttons. Results are read back from the widgets, from the preview's pixels
 * and from the workbook's format list. The dialog works on the grid's selection, so cells are
 * selected before it is shown.
 */
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orla/app/dialogs/format_win.h"
#include "dialog_env.h"
#include "grid_env.h"
#include "orla/numformat/nf_sections.h"
#include "orla/platform/graphics.h"

namespace orla {
namespace {

using namespace testing;

class FormatDialog : public ::testing::Test {
 protected:
  // env is a member, so it is complete before this body uses it. CurrencySymbol outlives a single
  // test and one test changes it, so it is set again here for each.
  FormatDialog() {
    g = env.g;
    win = new TFormatWin;
    win->Document = &env.doc;
    win->Grid = g;
    tk::SetTextAntialias(win->PreviewBuffer->RastPort, false);  // ink in exactly the pen's colour
    CurrencySymbol = "$";
  }
  ~FormatDialog() override { win->Close(); }

  QTreeWidget* View(TMUIStringGrid* l) { return qobject_cast<QTreeWidget*>(tk::ObjectWidget(l->List()->MUIObj)); }
  // A missing tree widget gives an empty list, so callers see a failed comparison instead of a
  // null access.
  std::vector<std::string> Rows(TMUIStringGrid* l) {
    std::vector<std::string> out;
    QTreeWidget* v = View(l);
    for (int i = 0; v && i < v->topLevelItemCount(); ++i) out.push_back(v->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  // Rows count from 0. The assertions return from this helper only; the calling test runs on after
  // a failure here.
  void ClickRow(TMUIStringGrid* l, int row) {
    QTreeWidget* v = View(l);
    ASSERT_NE(v, nullptr);
    ASSERT_LT(row, v->topLevelItemCount());
    Click(v->viewport(), v->visualItemRect(v->topLevelItem(row)).center());
  }
  std::string Edit() { return win->FormatEdit->Contents(); }
  // Backspace on the full selection empties the field first, so the typed code replaces the old
  // one instead of joining it.
  void TypeFormat(const std::string& code) {
    auto* e = qobject_cast<QLineEdit*>(tk::ObjectWidget(win->FormatEdit->MUIObj));
    e->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(e, &del);
    Type(e, code, true);
  }
  // Takes the column first and counts from 1, while the sheet calls take the row first and count
  // from 0: Open(2, 5) is B5, which the sheet knows as (4, 1).
  void Open(int32_t col, int32_t row) {
    env.ClickCell(col, row);
    ASSERT_TRUE(win->ShowFormat());
  }
  // The colours of the preview's ink (anything not the background pen).
  std::vector<uint32_t> Ink() {
    std::vector<uint32_t> ink;
    const uint32_t paper = tk::PenRGB(win->PreviewBuffer->RastPort, 2);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 200; ++x) {
        // The mask drops the top byte, so only red, green and blue are compared with the paper
        // colour.
        const uint32_t c = tk::ReadPixelRGB(win->PreviewBuffer->RastPort, x, y) & 0xffffff;
        if (c != paper) ink.push_back(c);
      }
    return ink;
  }
  // The cell's number format as the workbook keeps it: kind and string of its list entry.
  struct NumFmt {
    TsNumberFormat NumberFormat = nfGeneral;
    std::string NumberFormatStr;
  };
  NumFmt FormatAt(uint32_t row, uint32_t col) {
    const TCell* c = env.doc.Sheet()->FindCell(row, col);
    // A missing cell is looked up under format index 0.
    const TsCellFormat f = env.doc.Workbook()->GetCellFormat(c ? c->FormatIndex : 0);
    // A negative index means the cell format has no number format entry; the result is then the
    // struct's defaults, nfGeneral with an empty string.
    const TsNumFormatParams* p = f.NumberFormatIndex >= 0 ? env.doc.Workbook()->GetNumberFormat(f.NumberFormatIndex) : nullptr;
    return p ? NumFmt{p->GetNumFormat(), p->GetNumFormatStr()} : NumFmt{};
  }

  // Destroyed after the destructor's body has run, so win->Close() still has its document and
  // grid.
  GridEnv env;
  TOfficeGrid* g = nullptr;
  TFormatWin* win = nullptr;
};

TEST_F(FormatDialog, CategoryFollowsTheCellsKind) {
  struct Case {
    TsNumberFormat kind;
    std::string format;
    std::string category;
  };
  const std::vector<Case> cases = {{nfGeneral, "", "Fixed"},         {nfFixed, "0.00", "Fixed"},
                                   {nfFixedTh, "#,##0", "Fixed"},    {nfCurrencyRed, "", "Currency"},
                                   {nfTimeInterval, "", "Time"},     {nfText, "@", "Text"},
                                   {nfCustom, "0.0\"x\"", "Custom"}, {nfPercentage, "0%", "Percentage"}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const uint32_t row = static_cast<uint32_t>(i);
    env.doc.Sheet()->WriteNumberAt(row, 0, 1.5);
    // The nfGeneral case gets a value but no format, which covers a cell that was never formatted.
    if (cases[i].kind != nfGeneral) env.doc.Sheet()->WriteNumberFormatAt(row, 0, cases[i].kind, cases[i].format);
  }
  Open(1, 1);
  EXPECT_EQ(Rows(win->CategoryList), (std::vector<std::string>{"Fixed", "Percentage", "Currency", "Date", "Time",
                                                               "Exponential", "Fractional", "Custom", "Text"}));
  for (size_t i = 0; i < cases.size(); ++i) {
    win->Close();
    // Case i sits in sheet row i, which is grid row i + 1: the nfCurrencyRed case, i = 3, is
    // opened as row 4.
    Open(1, static_cast<int32_t>(i) + 1);
    const int32_t cat = win->CategoryList->GetRow();
    ASSERT_GE(cat, 0);
    EXPECT_EQ(TFormatWin::CategoryNames[cat], cases[i].category) << i;
    if (cases[i].kind != nfGeneral) {
      // Compared with the stored string, not the case's own, because some kinds are written with
      // an empty string and the workbook may hold another for them.
      EXPECT_EQ(Edit(), FormatAt(uint32_t(i), 0).NumberFormatStr) << i;
    }
  }
}

// An empty cell shows the format a cell there would get (its column's), and looking adds no
// cell and changes nothing.
TEST_F(FormatDialog, EmptyCellShowsItsColumnsFormatAndStaysEmpty) {
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteNumberFormatAt(0, 2, nfPercentage, "0%");
  // C1 serves only to get a percentage format into the workbook; its index is then given to column
  // B, where no cell exists.
  ws->WriteColFormatIndex(1, ws->FindCell(0, 2)->FormatIndex);
  // The setup itself changes the document, so history and the modified flag are reset to let the
  // checks below measure the dialog alone.
  env.doc.History()->Clear();
  env.doc.SetModified(false);
  const uint32_t cells = ws->GetCellCount();
  Open(2, 5);  // B5
  const int32_t cat = win->CategoryList->GetRow();
  ASSERT_GE(cat, 0);
  EXPECT_EQ(TFormatWin::CategoryNames[cat], std::string("Percentage"));
  EXPECT_EQ(Edit(), "0%");
  EXPECT_EQ(ws->FindCell(4, 1), nullptr);
  EXPECT_EQ(ws->GetCellCount(), cells);
  EXPECT_FALSE(env.doc.Modified());
  EXPECT_FALSE(env.doc.CanUndo());
}

TEST_F(FormatDialog, CodesSamplesAndCurrencySymbol) {
  env.doc.Sheet()->WriteNumberAt(2, 1, 1234.5);  // B3, no format
  Open(2, 3);
  EXPECT_EQ(win->Title(), "Format for B3");
  EXPECT_EQ(TFormatWin::CategoryNames[win->CategoryList->GetRow()], std::string("Fixed"));
  EXPECT_EQ(win->Codes.front(), "");
  EXPECT_EQ(Edit(), "");
  const std::vector<std::string> fixed = Rows(win->CodeList);
  ASSERT_EQ(fixed.size(), 8u);
  // The list shows a sample value, not the cell's 1234.5. The same sample gives -12346% under "0%"
  // below, so it lies near -123.46.
  EXPECT_EQ(fixed[2], "-123.46");  // "0.00"
  ClickRow(win->CategoryList, 1);
  EXPECT_EQ(Rows(win->CodeList)[0], "-12346%");
  EXPECT_EQ(Edit(), "0%");

  ClickRow(win->CategoryList, 2);
  // In [$$-407] the first $ belongs to the bracket syntax and the second is CurrencySymbol.
  EXPECT_EQ(win->Codes[0], "#,##0 [$$-407];-#,##0 [$$-407]");
  // Rows whose code contains RED must start with escape and b, and the others must not. The
  // literal is split because b is a hex digit and would otherwise be read as part of \x1b.
  for (size_t i = 0; i < win->Codes.size(); ++i)
    EXPECT_EQ(win->CodeList->Cell(0, int32_t(i)).rfind("\x1b" "b", 0) == 0, win->Codes[i].find("RED") != std::string::npos) << win->Codes[i];
  ClickRow(win->CodeList, 1);
  EXPECT_EQ(Edit(), win->Codes[1]);

  win->Close();
  CurrencySymbol = "\xe2\x82\xac";  // euro sign
  Open(2, 3);
  ClickRow(win->CategoryList, 2);
  EXPECT_EQ(win->Codes[0], "#,##0 [$\xe2\x82\xac-407];-#,##0 [$\xe2\x82\xac-407]");
}

TEST_F(FormatDialog, PreviewInkAndValues) {
  env.doc.Sheet()->WriteNumberAt(0, 0, -5);
  Open(1, 1);
  EXPECT_EQ(win->PreviewBuffer->Width, 200);
  EXPECT_EQ(win->PreviewBuffer->Height, 20);
  std::vector<uint32_t> ink = Ink();
  ASSERT_FALSE(ink.empty());  // "-5" in the general form
  const uint32_t pen1 = tk::PenRGB(win->PreviewBuffer->RastPort, 1);
  for (uint32_t c : ink) EXPECT_EQ(c, pen1);

  tk::ColorMap* cm = tk::ScreenColorMap();
  // A copy of the 256 pen use counts, taken before the red format is typed; a pen obtained for the
  // preview and not released would leave a count higher.
  std::vector<int32_t> uses(cm->useCount, cm->useCount + 256);
  // The cell holds -5, so the second section applies and the ink must be red.
  TypeFormat("0;[RED]-0");
  ink = Ink();
  ASSERT_FALSE(ink.empty());
  for (uint32_t c : ink) EXPECT_EQ(c, 0xFF0000u);
  EXPECT_EQ(std::vector<int32_t>(cm->useCount, cm->useCount + 256), uses);  // the red pen went back

  // The text lies on the baseline at 12 from x 5: nothing left of 5 or below the descent.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(tk::ReadPixelRGB(win->PreviewBuffer->RastPort, x, y) & 0xffffff,
                tk::PenRGB(win->PreviewBuffer->RastPort, 2));
}

TEST_F(FormatDialog, PreviewOfTextAndDateCells) {
  env.doc.Sheet()->WriteTextAt(0, 0, "hello");
  env.doc.Sheet()->WriteDateTimeAt(1, 0, 45000.0);  // 2023-03-15
  Open(1, 1);
  std::string text;
  // The cell holds text, so the numeric code leaves it unchanged.
  win->FormatSample(text, "0.00", false);
  EXPECT_EQ(text, "hello");
  win->Close();
  Open(1, 2);
  win->FormatSample(text, "YYYY-MM-DD", false);
  EXPECT_EQ(text, "2023-03-15");
}

// In a 1904 workbook a number is a serial there and a date cell holds its day: a date format
// previews the date the sheet would show, another format the serial.
TEST_F(FormatDialog, PreviewInA1904Workbook) {
  env.doc.Workbook()->NullDate = nd19040101;
  env.doc.Sheet()->WriteNumberAt(0, 0, 42369);
  // Serial 43831 counts from the 1900 system's start; the 1904 system starts 1462 days later, so
  // the same day is 43831 - 1462 = 42369 there, as the cases below expect.
  env.doc.Sheet()->WriteDateTimeAt(1, 0, 43831.5);  // 2020-01-01 12:00
  // A value without a day part must not be shifted by 1462: it still reads 06:00 as a time and
  // 0.25 as a number.
  env.doc.Sheet()->WriteDateTimeAt(2, 0, 0.25);     // a time of day
  struct Case {
    int32_t row;
    const char* format;
    const char* shown;
  } cases[] = {
      {1, "YYYY-MM-DD", "2020-01-01"}, {1, "0", "42369"},       {2, "YYYY-MM-DD", "2020-01-01"},
      {2, "0.00", "42369.50"},         {3, "hh:mm", "06:00"},   {3, "0.00", "0.25"},
  };
  for (const Case& c : cases) {
    Open(1, c.row);
    std::string text;
    win->FormatSample(text, c.format, false);
    EXPECT_EQ(text, c.shown) << c.row << " " << c.format;
    win->Close();
  }
}

TEST_F(FormatDialog, OkWritesTheBlockOnceAndCancelNothing) {
  // Gives the workbook a formula, so that a recalculation can show in the counter read below.
  env.doc.Sheet()->WriteFormulaAt(9, 9, "1+1");
  for (uint32_t r = 1; r <= 2; ++r)
    for (uint32_t c = 1; c <= 2; ++c) env.doc.Sheet()->WriteNumberAt(r, c, 0.5);
  env.Drag(2, 2, 3, 3);
  ASSERT_TRUE(win->ShowFormat());
  EXPECT_EQ(win->Title(), "Format for B2:C3");
  ClickRow(win->CategoryList, 1);  // Percentage, "0%"
  // Read just before OK, so only the work done by OK is counted; recalculating after each of the
  // four cells would exceed the limit.
  const uint64_t calcs = env.doc.Workbook()->FormulasCalculated();
  Click(In(win, "Text.mui", "OK"));
  EXPECT_FALSE(win->Open());
  EXPECT_LE(env.doc.Workbook()->FormulasCalculated(), calcs + 1);  // at most one recalculation
  // One entry for each cell of the 2 by 2 block. win is read after it has closed, so closing must
  // leave the object alive.
  EXPECT_EQ(win->Written.size(), 4u);
  for (uint32_t r = 1; r <= 2; ++r)
    for (uint32_t c = 1; c <= 2; ++c) {
      EXPECT_EQ(FormatAt(r, c).NumberFormat, nfPercentage);
      EXPECT_EQ(FormatAt(r, c).NumberFormatStr, "0%");
      EXPECT_EQ(env.doc.Sheet()->ReadAsTextAt(r, c), "50%");
    }

  // A date code typed under Fixed is written with the Fixed kind.
  env.doc.Sheet()->WriteNumberAt(4, 4, 45000);
  env.ClickCell(5, 5);
  ASSERT_TRUE(win->ShowFormat());
  EXPECT_EQ(win->Title(), "Format for E5");
  TypeFormat("YYYY-MM-DD");
  Click(In(win, "Text.mui", "OK"));
  EXPECT_EQ(win->NumFormat, nfFixed);  // the kind handed to the sheet with the string
  EXPECT_EQ(env.doc.Sheet()->ReadAsTextAt(4, 4), "2023-03-15");

  env.ClickCell(7, 7);
  ASSERT_TRUE(win->ShowFormat());
  ClickRow(win->CategoryList, 2);
  Click(In(win, "Text.mui", "Cancel"));
  EXPECT_FALSE(win->Open());
  // Passes both when G7 still does not exist and when it exists with the general format.
  EXPECT_EQ(env.doc.Sheet()->FindCell(6, 6) ? FormatAt(6, 6).NumberFormat : nfGeneral, nfGeneral);
}

TEST_F(FormatDialog, RejectedStringsReachTheExceptionBoxOnce) {
  std::vector<std::string> errors;
  // The handler holds a reference to the local errors, so it is removed at the end of the test,
  // before that vector goes away.
  MUIApp->OnException = [&](TObject*, const std::exception& e) { errors.push_back(e.what()); };
  env.doc.Sheet()->WriteNumberAt(0, 0, 1);
  Open(1, 1);
  for (const std::string bad : {"\"", "[$"}) {  // an open quote, an open bracket
    // Each string needs an open dialog, whatever state the previous pass left it in.
    if (!win->Open()) Open(1, 1);
    errors.clear();
    TypeFormat(bad);
    EXPECT_EQ(errors.size(), 1u) << bad;
    Click(In(win, "Text.mui", "OK"));
    // The count runs on from the typing: one report for the preview, a second for OK, and the
    // dialog stays open.
    EXPECT_EQ(errors.size(), 2u) << bad;
    EXPECT_TRUE(win->Open());
  }
  EXPECT_EQ(FormatAt(0, 0).NumberFormat, nfGeneral);
  MUIApp->OnException = nullptr;
}

}  // namespace
}  // namespace orla
