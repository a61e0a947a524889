/*
 * Checks a grid of strings, first its column format text alone, then its rows as a Qt tree widget
 * shows them. Cells are written both before and after the window opens. The steps then compare the
 * grid's getters or the widget's item texts with what should be visible.
 */
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../platform/gui_test_env.h"
#include "orla/gui/listview_grid.h"
#include "orla/gui/window.h"
#include "orla/model/types.h"

namespace orla {
namespace {

TEST(ListViewGrid, FormatFromColumnsAndLines) {
  TMUIStringGrid g;
  // Each column but the last adds a comma, with BAR before it when lines are on: three columns
  // give "BAR,BAR,", while one or none give an empty text.
  for (auto [cols, lines, want] : std::vector<std::tuple<int32_t, bool, std::string>>{
           {1, false, ""}, {1, true, ""}, {2, true, "BAR,"}, {2, false, ","}, {3, true, "BAR,BAR,"},
           {3, false, ",,"}, {0, true, ""}}) {
    g.SetShowLines(lines);
    g.SetNumColumns(cols);
    EXPECT_EQ(g.Format(), want) << cols << " " << lines;
  }
  g.SetNumRows(-4);
  EXPECT_EQ(g.NumRows(), 0);
  EXPECT_THROW(g.SetNumRows(INT32_MAX), EReVuriradedoz);
}

QStringList RowTexts(QTreeWidget* v, int row) {
  QStringList out;
  for (int c = 0; c < v->columnCount(); ++c) out << v->topLevelItem(row)->text(c);
  return out;
}

TEST(ListViewGrid, FilledBeforeOpeningShownByPositionAndQuietBulkFill) {
  auto app = std::make_unique<TMUIApplication>();
  auto* win = new TMUIWindow;
  auto* g = new TMUIStringGrid;
  g->SetParent(win);
  g->SetNumColumns(2);
  g->SetNumRows(3);
  g->Columns[0].Title = "Name";
  g->Columns[1].Title = "Code";
  g->SetCell(0, 0, "General");
  g->SetCell(1, 2, "0.00");
  // Columns and rows count from 0, so column 2 and row 3 are the first ones outside, and these
  // writes must leave no trace.
  g->SetCell(2, 0, "outside");
  g->SetCell(0, 3, "outside");
  g->SetShowTitle(true);
  EXPECT_EQ(g->GetRow(), -1);
  win->Show();
  ASSERT_TRUE(win->Open());
  auto* v = qobject_cast<QTreeWidget*>(tk::ObjectWidget(g->List()->MUIObj));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->topLevelItemCount(), 3);
  EXPECT_EQ(RowTexts(v, 0), (QStringList{"General", ""}));
  EXPECT_EQ(RowTexts(v, 2), (QStringList{"", "0.00"}));
  EXPECT_EQ(v->headerItem()->text(0), "Name");
  EXPECT_EQ(v->headerItem()->text(1), "Code");

  // Quiet: writes show nothing until quiet mode ends, which redraws once.
  g->SetQuiet(true);
  EXPECT_TRUE(g->GetQuiet());
  g->SetCell(0, 1, "Number");
  EXPECT_EQ(RowTexts(v, 1), (QStringList{"", ""}));
  g->SetQuiet(false);
  EXPECT_EQ(RowTexts(v, 1), (QStringList{"Number", ""}));
  g->SetCell(1, 1, "0");
  EXPECT_EQ(RowTexts(v, 1), (QStringList{"Number", "0"}));

  g->SetRow(2);
  EXPECT_EQ(g->GetRow(), 2);
  // Rows 3 and -1 lie outside 0 to 2, so the call changes nothing.
  g->SetRow(3);
  g->SetRow(-1);
  EXPECT_EQ(g->GetRow(), 2);

  // A new row count rebuilds the entries and keeps the texts of the remaining rows.
  g->SetNumRows(5);
  ASSERT_EQ(v->topLevelItemCount(), 5);
  EXPECT_EQ(RowTexts(v, 1), (QStringList{"Number", "0"}));
  EXPECT_EQ(RowTexts(v, 4), (QStringList{"", ""}));
  g->SetNumRows(1);
  ASSERT_EQ(v->topLevelItemCount(), 1);
  // Reading a cell whose row was removed gives an empty text, not an error.
  EXPECT_EQ(g->Cell(1, 2), "");
  EXPECT_FALSE(g->GetQuiet());
  win->Close();
}

}  // namespace
}  // namespace orla
