// The toolbar and the formatting keys driven as a user drives them: mouse clicks on the real
// buttons and key presses on the grid. Each change is one named undo step of the document.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "main_window_env.h"
#include "orla/app/dialogs/format_win.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using testing::ProcessEvents;

class ToolbarClicks : public ::testing::Test {
 public:
  ToolbarClicks() : env(1200, true, true) {}

  void Click(TMUIRootClass* o) {
    QWidget* w = TMainWindowEnv::Widget(o);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    ProcessEvents();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QTest::keyClick(env.Panel(), key, mods);
    ProcessEvents();
  }
  // A1:B2 selected by a drag over the grid, the keyboard with the grid.
  void SelectBlock() {
    env.Drag(1, 1, 2, 2);
    env.Panel()->setFocus();
    ProcessEvents();
  }
  TsWorksheet* Sheet() { return env.w->Document().Sheet(); }
  const TsCellFormat* Format(uint32_t row, uint32_t col) {
    return Sheet()->GetPointerToEffectiveCellFormat(row, col);
  }
  TsFontStyles Styles(uint32_t row, uint32_t col) { return env.g()->GetFontStyle(int32_t(col) + 1, int32_t(row) + 1); }

  TMainWindowEnv env;
};

// Every button of the toolbar, clicked with the mouse over A1:B2: each cell of the block
// changes, the change is one step of the Edit menu's name, and Undo takes all of it back.
TEST_F(ToolbarClicks, EachButtonChangesTheSelectedCellsAsOneStep) {
  struct Case {
    const char* name;
    std::function<TMUIRootClass*(TMainWindow*)> button;
    const char* step;
    std::function<bool(ToolbarClicks&, uint32_t, uint32_t)> done;
  };
  const Case cases[] = {
      {"bold", [](TMainWindow* w) { return w->BoldButton; }, "Bold",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) { return t.Styles(r, c) == TsFontStyles{fssBold}; }},
      {"italic", [](TMainWindow* w) { return w->ItalicButton; }, "Italic",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) { return t.Styles(r, c) == TsFontStyles{fssItalic}; }},
      {"underline", [](TMainWindow* w) { return w->UnderlineButton; }, "Underline",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) { return t.Styles(r, c) == TsFontStyles{fssUnderline}; }},
      {"left", [](TMainWindow* w) { return w->LeftButton; }, "Alignment",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) { return t.env.g()->GetHorAlignment(int32_t(c) + 1, int32_t(r) + 1) == haLeft; }},
      {"center", [](TMainWindow* w) { return w->CenterButton; }, "Alignment",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) { return t.env.g()->GetHorAlignment(int32_t(c) + 1, int32_t(r) + 1) == haCenter; }},
      {"right", [](TMainWindow* w) { return w->RightButton; }, "Alignment",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) { return t.env.g()->GetHorAlignment(int32_t(c) + 1, int32_t(r) + 1) == haRight; }},
      {"wrap", [](TMainWindow* w) { return w->WrapButton; }, "Format Cells",
       [](ToolbarClicks& t, uint32_t r, uint32_t c) {
         const TsCellFormat* f = t.Format(r, c);
         return f && f->UsedFormattingFields.Contains(uffWordWrap);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    env.w->Document().SetModified(false);
    env.w->NewWorkbookClick(env.w);
    Sheet()->WriteTextAt(0, 0, "a1");
    Sheet()->WriteNumberAt(1, 1, 22);
    SelectBlock();
    ASSERT_FALSE(env.w->Document().CanUndo());
    Click(k.button(env.w));
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t c = 0; c < 2; ++c) EXPECT_TRUE(k.done(*this, r, c)) << r << "," << c;
    EXPECT_FALSE(k.done(*this, 2, 2));  // outside the block
    EXPECT_EQ(env.w->Document().UndoName(), k.step);
    // The keyboard stays with the grid: the next key moves its cursor.
    EXPECT_TRUE(env.Panel()->hasFocus());
    env.w->UndoClick(env.w);
    EXPECT_FALSE(env.w->Document().CanUndo());
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t c = 0; c < 2; ++c) EXPECT_FALSE(k.done(*this, r, c)) << r << "," << c;
    EXPECT_EQ(Sheet()->ReadAsTextAt(0, 0), "a1");
  }
}

// A second click takes the style away again, from the cells that had it only.
TEST_F(ToolbarClicks, ASecondClickTakesTheStyleBack) {
  Sheet()->WriteFontStyle(Sheet()->WriteTextAt(1, 1, "b2"), TsFontStyles{fssItalic});
  SelectBlock();
  Click(env.w->BoldButton);
  Click(env.w->BoldButton);
  EXPECT_FALSE(env.w->BoldButton->Selected());
  EXPECT_EQ(Styles(0, 0), TsFontStyles{});
  EXPECT_EQ(Styles(1, 1), TsFontStyles{fssItalic});
  env.w->UndoClick(env.w);
  EXPECT_EQ(Styles(1, 1), (TsFontStyles{fssBold, fssItalic}));
}

// The text typed into the cell-text field goes into the cell with a click on Set.
TEST_F(ToolbarClicks, SetWritesTheFieldIntoTheCell) {
  env.g()->SetCurrentCell(2, 3);  // B3
  env.g()->SelectCurrentOnly();
  ProcessEvents();
  auto* edit = qobject_cast<QLineEdit*>(TMainWindowEnv::Widget(env.w->CellEdit));
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QTest::keyClicks(edit, "=6*7");
  ProcessEvents();
  QAbstractButton* set = nullptr;
  for (QAbstractButton* b : TMainWindowEnv::Widget(env.w)->window()->findChildren<QAbstractButton*>())
    if (b->text() == "Set") set = b;
  ASSERT_NE(set, nullptr);
  QTest::mouseClick(set, Qt::LeftButton, {}, set->rect().center());
  ProcessEvents();
  EXPECT_EQ(Sheet()->ReadAsTextAt(2, 1), "42");
  EXPECT_EQ(env.w->Document().UndoName(), "Typing");
}

// The arrow beside each colour swatch opens the palette; a swatch clicked there colours the
// selected cells' text (background) as one step.
TEST_F(ToolbarClicks, ColourArrowsOpenThePaletteAndAPickColoursTheBlock) {
  struct Case {
    const char* name;
    TColorButton* button;
    const char* step;
    bool font;
  };
  const Case cases[] = {{"font", env.w->FontColorButton, "Font Color", true},
                        {"background", env.w->BackgroundColorButton, "Background Color", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SelectBlock();
    Click(k.button->Arrow);
    ASSERT_TRUE(k.button->PaletteWin->Open());
    TColorImage* swatch = k.button->Palette.at(40);
    QWidget* sw = TMainWindowEnv::Widget(swatch);
    QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center());
    ProcessEvents();
    const uint32_t want = swatch->Color();
    EXPECT_EQ(k.button->Color(), want);
    EXPECT_EQ(env.w->Document().UndoName(), k.step);
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t c = 0; c < 2; ++c) {
        const TsCellFormat* f = Format(r, c);
        ASSERT_NE(f, nullptr);
        if (k.font)
          EXPECT_EQ(env.w->Document().Workbook()->GetFont(f->FontIndex)->Color, want);
        else
          EXPECT_EQ(f->Background.FgColor, want);
      }
    if (k.button->PaletteWin->Open()) k.button->PaletteWin->Close();
  }
}

// Ctrl+B, Ctrl+I and Ctrl+U on the grid turn the current cell's style round over the
// selection, each one step; Ctrl+1 opens the Format Cells window.
TEST_F(ToolbarClicks, StyleKeysToggleAndCtrl1OpensFormatCells) {
  SelectBlock();
  const struct {
    Qt::Key key;
    TsFontStyle style;
    const char* step;
  } keys[] = {{Qt::Key_B, fssBold, "Bold"}, {Qt::Key_I, fssItalic, "Italic"}, {Qt::Key_U, fssUnderline, "Underline"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.step);
    Key(k.key);
    EXPECT_TRUE(Styles(1, 1).Contains(k.style));
    EXPECT_TRUE(Styles(0, 0).Contains(k.style));
    EXPECT_EQ(env.w->Document().UndoName(), k.step);
    Key(k.key);
    EXPECT_FALSE(Styles(1, 1).Contains(k.style));
    EXPECT_FALSE(Styles(0, 0).Contains(k.style));
  }
  ASSERT_NE(FormatWin, nullptr);
  EXPECT_FALSE(FormatWin->Open());
  Key(Qt::Key_1);
  EXPECT_TRUE(FormatWin->Open());
  FormatWin->Close();
  ProcessEvents();
}

// The cell-text field shows the current cell as a command left it: after a sort moved other
// values into it and after a pick from its validation list.
TEST_F(ToolbarClicks, TheCellFieldFollowsSortAndListPicks) {
  Sheet()->WriteNumberAt(0, 0, 3);
  Sheet()->WriteNumberAt(1, 0, 1);
  Sheet()->WriteNumberAt(2, 0, 2);
  env.g()->SetCurrentCell(1, 1);
  ProcessEvents();
  ASSERT_EQ(env.w->CellEdit->Contents(), "3");
  TsSortParams params;
  params.SortByCols = true;
  TsSortKey key;
  key.ColRowIndex = 0;
  params.Keys.push_back(key);
  env.g()->Sort(0, 0, 2, 0, params);
  ProcessEvents();
  EXPECT_EQ(Sheet()->ReadAsTextAt(0, 0), "1");
  EXPECT_EQ(env.w->CellEdit->Contents(), "1");

  env.g()->PickListItem(1, 1, "seven");
  ProcessEvents();
  EXPECT_EQ(env.w->CellEdit->Contents(), "seven");
}

}  // namespace
}  // namespace orla
