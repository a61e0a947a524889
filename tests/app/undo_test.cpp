// Undo and redo as a user works them: every command that edits, taken back with Ctrl+Z or the
// Edit menu and done again with Ctrl+Y or Ctrl+Shift+Z, with the menu naming the step.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "../platform/gui_test_env.h"
#include "main_window_env.h"
#include "orla/app/dialogs/format_win.h"
#include "orla/app/dialogs/insert_cells_win.h"
#include "orla/app/dialogs/set_size_win.h"
#include "dialog_env.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/model/workbook.h"

namespace orla {
namespace {

using testing::ProcessEvents;
using testing::ScriptedRequests;
using testing::Click;
using testing::In;

class WindowEnv : public TMainWindowEnv {
 public:
  WindowEnv() : TMainWindowEnv(1000, true, false) {}

  TsWorksheet* s() { return w->Document().Sheet(); }
  // A key on the grid, through Qt's shortcut map.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Panel()->setFocus();
    ProcessEvents();
    QTest::keyClick(Panel(), key, mods);
    ProcessEvents();
  }
  // Everything orla-dump prints of the workbook's cells, formats and structure (modes side by
  // side; only the cells with AQuick), saved as a package, with the sheet shown.
  std::string Dump(bool AQuick = false) {
    const std::string file = ::testing::TempDir() + "orla_undo_" + std::to_string(::getpid()) + ".xlsx";
    w->Document().Workbook()->WriteToFile(file, sfidOOXML, true);
    std::string all = std::to_string(w->Document().SheetIndex()) + "\n";
    const char* modes[] = {"", "--styles ", "--meta "};
    const int n = AQuick ? 1 : 3;
    FILE* pipes[3] = {};
    for (int i = 0; i < n; ++i) pipes[i] = popen((std::string(ORLA_DUMP) + " " + modes[i] + file).c_str(), "r");
    for (int i = 0; i < n; ++i) {
      if (!pipes[i]) {
        ADD_FAILURE() << "orla-dump did not start";
        continue;
      }
      char buf[4096];
      for (size_t k; (k = fread(buf, 1, sizeof buf, pipes[i])) > 0;) all.append(buf, k);
      EXPECT_EQ(pclose(pipes[i]), 0);
    }
    std::remove(file.c_str());
    return all;
  }
};

// A sheet with some text, numbers, a formula and formats to edit.
void Fill(TsWorksheet* s) {
  for (uint32_t r = 0; r < 4; ++r) {
    s->WriteNumberAt(r, 0, 4.0 - r);
    s->WriteTextAt(r, 1, std::string(1, char('a' + r)));
  }
  s->WriteFormulaAt(4, 0, "=SUM(A1:A4)");
  s->WriteBackgroundColorAt(1, 1, scRed);
}

struct Case {
  const char* name;  // also the step's name in the menu
  std::function<void(WindowEnv&)> edit;
  std::function<void(WindowEnv&)> setup = nullptr;
};

const Case kCases[] = {
    {"Typing",
     [](WindowEnv& e) {
       e.g()->SetCurrentCell(1, 2);
       e.w->CellEdit->SetContents("=A1*10");
       e.w->CellTextSet(nullptr);
     }},
    {"Clear",
     [](WindowEnv& e) {
       e.Drag(1, 1, 2, 3);
       e.Key(Qt::Key_Delete);
     }},
    {"Cut",
     [](WindowEnv& e) {
       e.Drag(1, 2, 2, 2);
       e.Key(Qt::Key_X, Qt::ControlModifier);
     }},
    {"Paste",
     [](WindowEnv& e) {
       QGuiApplication::clipboard()->setText("7\tx\n8\ty\n");
       ProcessEvents();
       e.g()->SetCurrentCell(2, 3);
       e.g()->SelectCurrentOnly();
       e.Key(Qt::Key_V, Qt::ControlModifier);
     }},
    {"Bold",
     [](WindowEnv& e) {
       e.Drag(1, 1, 2, 2);
       e.w->BoldButton->SetSelected(true);
       ProcessEvents();
     }},
    {"Format Cells",  // a header click formats the whole column
     [](WindowEnv& e) {
       e.Drag(2, 0, 2, 0);
       e.w->ItalicButton->SetSelected(true);
       ProcessEvents();
     }},
    {"Borders",
     [](WindowEnv& e) {
       e.Drag(1, 1, 2, 2);
       e.w->BorderSelect(nullptr, blLeft | blTop | blRight | blBottom);
     }},
    {"Background Color",
     [](WindowEnv& e) {
       e.Drag(1, 1, 2, 4);
       e.w->ApplyColor(false, 0x00FF00);
     }},
    {"Fill",  // the handle dragged up from A3:B4 over two rows
     [](WindowEnv& e) {
       e.Drag(1, 3, 2, 4);
       e.g()->FillFromSelection(0, -2);
     }},
    {"Sort", [](WindowEnv& e) { e.g()->Sort(0, 0, 3, 1, TsSortParams{true, spNumAlpha, {TsSortKey{0, {}}}}); }},
    {"Column Width", [](WindowEnv& e) { e.g()->SetColWidth(2, 250); }},
    {"Add Sheet", [](WindowEnv& e) { e.w->AddSheetClick(nullptr); }},
    {"Remove Sheet",
     [](WindowEnv& e) {
       ScriptedRequests requests;
       requests.Answer("Remove");
       e.w->RemoveSheetClick(nullptr);
     },
     [](WindowEnv& e) {
       e.w->AddSheetClick(nullptr);
       e.s()->WriteTextAt(0, 0, "on the new sheet");
       e.s()->MergeCells(1, 0, 2, 1);
     }},
    {"Rename Sheet", [](WindowEnv& e) { e.w->RenameSheet("Renamed"); }},
    {"Insert Cells",  // A2 down: the sum below follows and grows
     [](WindowEnv& e) {
       e.Drag(1, 2, 1, 2);
       e.w->ShiftCells(false, TInsertCellsWin::icShiftVertical);
     }},
    {"Delete Cells",  // A2:B2 up, the red cell with them
     [](WindowEnv& e) {
       e.Drag(1, 2, 2, 2);
       e.w->ShiftCells(true, TInsertCellsWin::icShiftVertical);
     }},
};

TEST(Undo, EachCommandUndoesAndRedoesByKeysAndMenu) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    Fill(env.s());
    if (c.setup) c.setup(env);
    const std::string before = env.Dump();
    c.edit(env);
    const std::string after = env.Dump();
    ASSERT_NE(before, after);
    QAction* undo = env.EditItem("&Undo");
    QAction* redo = env.EditItem("&Redo");
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->text().section('\t', 0, 0).toStdString(), std::string("&Undo ") + c.name);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    env.w->Document().SetModified(false);
    env.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(env.Dump(), before);
    EXPECT_TRUE(env.w->Document().Modified());
    EXPECT_EQ(redo->text().section('\t', 0, 0).toStdString(), std::string("&Redo ") + c.name);
    EXPECT_TRUE(redo->isEnabled());

    env.Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(env.Dump(), after);
    // The menu item and the other redo key do the same (the cells tell).
    const std::string quick = env.Dump(true);
    undo->trigger();
    ProcessEvents();
    const std::string quickUndone = env.Dump(true);
    env.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(env.Dump(true), quick);
    EXPECT_TRUE(before.starts_with(quickUndone)) << quickUndone;
  }
}

// One typed cell is one step, a paste of a block is one step; undo past the start does
// nothing; New and Load clear the history and grey both items.
TEST(Undo, StepsAndClearing) {
  WindowEnv env;
  for (const char* text : {"1", "2", "3"}) {
    env.w->CellEdit->SetContents(text);
    env.w->CellTextSet(nullptr);
  }
  EXPECT_EQ(env.w->Document().History()->UndoCount(), 3u);
  QGuiApplication::clipboard()->setText("a\tb\tc\nd\te\tf\n");
  ProcessEvents();
  env.g()->SetCurrentCell(3, 1);
  env.g()->SelectCurrentOnly();
  env.Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(env.s()->ReadAsTextAt(1, 4), "f");
  EXPECT_EQ(env.w->Document().History()->UndoCount(), 4u);
  env.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(env.s()->ReadAsTextAt(1, 4), "");
  EXPECT_EQ(env.s()->ReadAsTextAt(0, 2), "");
  for (int i = 0; i < 5; ++i) env.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(env.s()->GetCellCount(), 0u);
  EXPECT_FALSE(env.EditItem("&Undo")->isEnabled());
  EXPECT_EQ(env.EditItem("&Undo")->text().section('\t', 0, 0).toStdString(), "&Undo");

  env.Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(env.EditItem("&Undo")->isEnabled());
  {
    ScriptedRequests requests;
    requests.Answer("No");  // not saved
    env.w->NewWorkbookClick(nullptr);
  }
  EXPECT_FALSE(env.w->Document().History()->CanUndo());
  EXPECT_FALSE(env.EditItem("&Undo")->isEnabled());
  EXPECT_FALSE(env.EditItem("&Redo")->isEnabled());
}

// Ctrl+Z typed straight after a dialog's OK reaches the main window: closing the dialog gives
// the window back its activation and the grid its keys, without a click on the grid first.
TEST(Undo, KeysAfterADialogCloses) {
  struct DialogCase {
    const char* name;
    std::function<void(WindowEnv&)> open, ok;
  };
  const DialogCase cases[] = {
      {"Format",
       [](WindowEnv& e) { e.w->FormatClick(nullptr); },
       [](WindowEnv&) {
         FormatWin->FormatEdit->SetContents("0%");
         Click(In(FormatWin, "Text.mui", "OK"));
       }},
      {"Set Size",
       [](WindowEnv& e) { e.w->SetSizeClick(nullptr); },
       [](WindowEnv&) {
         SetSizeWin->SetColumns(30);
         Click(In(SetSizeWin, "Text.mui", "OK"));
       }},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    env.Panel()->setFocus();
    ProcessEvents();
    env.g()->SetCurrentCell(1, 1);
    env.g()->SelectCurrentOnly();
    env.w->CellEdit->SetContents("0.5");
    env.w->CellTextSet(nullptr);
    ASSERT_EQ(env.s()->ReadAsTextAt(0, 0), "0.5");
    c.open(env);
    ProcessEvents();
    c.ok(env);
    ProcessEvents();
    const size_t steps = env.w->Document().History()->UndoCount();
    ASSERT_GE(steps, 2u);
    // The key goes where the user's would: the focus widget of the active window.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target, env.Panel());
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    ProcessEvents();
    EXPECT_EQ(env.w->Document().History()->UndoCount(), steps - 1);
    EXPECT_EQ(env.s()->ReadAsTextAt(0, 0), "0.5");  // the typing stays
  }
}

}  // namespace
}  // namespace orla
