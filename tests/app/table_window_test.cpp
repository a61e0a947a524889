// Tables from the window: Format > Format as Table Style... asks through its dialog and makes the
// table as one step; the name box lists the tables and goes to the one chosen.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

#include "orla/app/dialogs/table_win.h"
#include "orla/model/tables.h"
#include "main_window_env.h"

namespace orla {
namespace {

TEST(TableWindow, FormatAsTableThroughTheDialogAndTheNameBox) {
  TMainWindowEnv env(1100, true, true);
  TMainWindow* w = env.w;
  TsWorksheet* ws = w->Document().Sheet();
  ws->WriteTextAt(0, 0, "Name");
  ws->WriteTextAt(0, 1, "Qty");
  for (uint32_t r = 1; r <= 3; ++r) {
    ws->WriteTextAt(r, 0, "n" + std::to_string(r));
    ws->WriteNumberAt(r, 1, r * 10);
  }
  w->Grid->RedrawAll();
  env.Drag(2, 3, 2, 3);  // one cell inside the data: the dialog proposes the data around it

  std::string proposed;
  bool headers = false;
  {
    testing::DriverClock clock{[] { TableWin->Close(); }};
    clock.Then([&] {
      QWidget* win = tk::ObjectWidget(TableWin->MUIObj);
      proposed = TableWin->RangeEdit->Contents();
      headers = TableWin->HeadersCheck->Selected();
      testing::Click(tk::ObjectWidget(TableWin->TotalsCheck->MUIObj));
      testing::Click(testing::FindIn(win, "Text.mui", "OK"));
    });
    QAction* a = MenuAction(w, "Format", "Format as Table Style...");
    ASSERT_NE(a, nullptr);
    a->trigger();
    testing::ProcessEvents();
  }
  EXPECT_EQ(proposed, "A1:B4");
  EXPECT_TRUE(headers);
  const TsTables& tables = w->Document().Workbook()->Tables();
  ASSERT_EQ(tables.Count(), 1u);
  EXPECT_EQ(tables.At(0).Name, "Table1");
  EXPECT_EQ(tables.At(0).Range, (TsCellRange{0, 0, 4, 1}));
  EXPECT_TRUE(tables.At(0).TotalsRow);
  EXPECT_EQ(ws->ReadAsTextAt(4, 1), "60");
  EXPECT_EQ(w->Document().UndoName(), "Format as Table");
  EXPECT_EQ(w->NameBox->Contents(), "A1:B5");  // the table selected

  // The name box offers the table; choosing it selects the table's range.
  env.Drag(5, 9, 5, 9);
  auto* box = qobject_cast<QComboBox*>(tk::ObjectWidget(w->NameBox->MUIObj));
  ASSERT_NE(box, nullptr);
  const int i = box->findText("Table1");
  ASSERT_GE(i, 0);
  emit box->activated(i);
  testing::ProcessEvents();
  EXPECT_EQ(w->NameBox->Contents(), "A1:B5");
  int32_t c1, r1, c2, r2;
  ASSERT_TRUE(w->Grid->SelectionBounds(c1, r1, c2, r2));
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(c2, 2);
  EXPECT_EQ(r2, 5);
  // Typed, the table's name goes there too.
  env.Drag(5, 9, 5, 9);
  EXPECT_TRUE(w->GoTo("table1"));
  EXPECT_EQ(w->NameBox->Contents(), "A1:B5");

  // Undone, the table leaves the list.
  ASSERT_TRUE(w->Document().Undo());
  w->UpdateNameBox();
  EXPECT_EQ(box->findText("Table1"), -1);
  EXPECT_EQ(w->Document().Workbook()->Tables().Count(), 0u);
}

// A refusal is shown under the command's name and changes nothing.
TEST(TableWindow, RefusalIsReported) {
  TMainWindowEnv env(1100, true, true);
  TMainWindow* w = env.w;
  testing::ScriptedRequests requests;
  requests.Answer("OK");
  requests.Answer("OK");
  EXPECT_FALSE(w->MakeTable("A1:B3", false, false));  // no row above A1 for the names
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "Format as Table");
  EXPECT_FALSE(w->MakeTable("not a range", true, false));
  ASSERT_EQ(requests.Shown().size(), 2u);
  EXPECT_EQ(requests.Shown()[1].text, "\"not a range\" is not a range of cells.");
  EXPECT_EQ(w->Document().Workbook()->Tables().Count(), 0u);
  EXPECT_FALSE(w->Document().CanUndo());
}

}  // namespace
}  // namespace orla
