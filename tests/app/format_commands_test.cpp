// The Format and Help menus, the font boxes, fitting lines to their content, recent files and
// the title's modified mark, driven through the window's menus, gadgets and grid events.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../platform/gui_test_env.h"
#include "orla/app/dialogs/ask_text_win.h"
#include "font_env.h"
#include "main_window_env.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/app/window/recent_files.h"
#include "orla/model/types.h"
#include "orla/model/workbook.h"

namespace orla {
namespace {

using testing::CharPixels;
using testing::DriverClock;
using testing::ProcessEvents;
using testing::ScriptedRequests;

// The process id keeps test programs running at the same time apart. Within one run only the name
// tells the paths apart, so two tests that pass the same name share a file.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "orla_fmt_" + std::to_string(::getpid()) + "_" + name;
}

// Callers get a plain QWidget and narrow it with qobject_cast to the control they expect, such as
// the QComboBox behind a font box.
QWidget* WidgetOf(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }

// The main window opened in-process, with a settings folder of its own (recent files).
class WindowEnv {
 public:
  // The order matters: the variable is set before the application and the window exist, so
  // anything they read while being built comes from this environment's own folder and not from the
  // user's.
  WindowEnv() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The old value is copied into a string, because the pointer from getenv may no longer hold
    // after the setenv below.
    oldConfig_ = old ? old : "";
    // Kept apart from the value, since a variable that was unset and one that was set to an empty
    // string are restored in different ways.
    hadConfig_ = old != nullptr;
    // The counter gives each environment in the process another folder (config1, config2 and so
    // on), so the recent files one test saves do not turn up in the next.
    config_ = TempPath("config" + std::to_string(++count_));
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    app_ = std::make_unique<TMUIApplication>();
    w = new TMainWindow;
    CreateDialogWindows();
    MUIApp->MainWindow = w;
    w->SetWidth(1100);
    w->SetHeight(600);
    w->Show();
    EXPECT_TRUE(w->Open());
    ProcessEvents();
  }
  // This body runs before the members are destroyed, so the window closes and the dialog windows
  // are forgotten while the application object is still alive.
  ~WindowEnv() {
    if (w->Open()) w->Close();
    ForgetDialogWindows();
    if (hadConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  WindowEnv(const WindowEnv&) = delete;
  WindowEnv& operator=(const WindowEnv&) = delete;

  TOfficeGrid* g() { return w->Grid; }
  // Asked of the document on each call and not kept, so a test that loads a file or adds a sheet
  // works on the sheet the document has then.
  TsWorksheet* sheet() { return w->Document().Sheet(); }
  // The menu bar's action by menu and item text (access marks left out).
  QAction* Action(const std::string& menu, const std::string& item) {
    return MenuAction(w, menu, item);
  }
  void Trigger(const std::string& menu, const std::string& item) {
    QAction* a = Action(menu, item);
    // A failed ASSERT leaves only this method, not the test that called it; the check also keeps a
    // misspelt menu text from ending in a call through a null pointer.
    ASSERT_NE(a, nullptr) << menu << " > " << item;
    a->trigger();
    ProcessEvents();
  }
  // Selects the block between two grid cells by dragging over it.
  void Drag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    bool eat = false;
    // The arguments are grid coordinates, in which row 0 and column 0 are the headers, so they are
    // one more than the sheet's zero-based indexes. Drag(2, 2, 3, 3) covers sheet rows 1 to 2 and
    // columns 1 to 2, which is B2:C3.
    const TRect a = g()->CellRect(c1, r1), b = g()->CellRect(c2, r2);
    // Presses and releases at the cells' centres, well away from the edges, where a header has its
    // resize grips.
    g()->MouseDown(g(), mmbLeft, (a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2, eat);
    g()->MouseMove(g(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    g()->MouseUp(g(), mmbLeft, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    ProcessEvents();
  }
  // Takes zero-based sheet coordinates, row first, unlike Drag with its one-based column first. It
  // reads the effective format.
  const TsCellFormat& FormatAt(uint32_t row, uint32_t col) {
    return *w->Document().Workbook()->GetPointerToCellFormat(sheet()->GetEffectiveCellFormatIndex(sheet()->FindCell(row, col)));
  }
  const TsFont* FontAt(uint32_t row, uint32_t col) { return sheet()->ReadCellFont(sheet()->FindCell(row, col)); }

  TMainWindow* w = nullptr;
  // Public because the recent files test compares the path of the saved list with it.
  std::string config_;

 private:
  static inline int count_ = 0;
  std::string oldConfig_;
  bool hadConfig_ = false;
  // Owned here so that it outlives the destructor's body, which still needs it to close the
  // window.
  std::unique_ptr<TMUIApplication> app_;
};

// ---- Cell formats --------------------------------------------------------------------------

// Each command changes every cell of the selection (B2:C3) and nothing outside it, and marks
// the document modified.
TEST(FormatCommands, ApplyToTheSelectionOnly) {
  // run performs the command on the selection; has tells whether the cell at a zero-based row and
  // column carries the result. The same has must hold inside the selection and fail outside it.
  struct Case {
    const char* name;
    std::function<void(WindowEnv&)> run;
    std::function<bool(WindowEnv&, uint32_t, uint32_t)> has;
  } cases[] = {
      {"wrap", [](WindowEnv& e) { e.Trigger("Format", "Wrap Text"); },
       [](WindowEnv& e, uint32_t r, uint32_t c) { return e.FormatAt(r, c).UsedFormattingFields.Contains(uffWordWrap); }},
      {"top", [](WindowEnv& e) { e.Trigger("Format", "Align Top"); },
       [](WindowEnv& e, uint32_t r, uint32_t c) {
         const TsCellFormat& f = e.FormatAt(r, c);
         // Both are needed: a format that merely holds vaTop without the flag that puts the
         // alignment to use does not pass.
         return f.UsedFormattingFields.Contains(uffVertAlign) && f.VertAlignment == vaTop;
       }},
      {"middle", [](WindowEnv& e) { e.Trigger("Format", "Align Middle"); },
       [](WindowEnv& e, uint32_t r, uint32_t c) { return e.FormatAt(r, c).VertAlignment == vaCenter; }},
      {"bottom", [](WindowEnv& e) { e.Trigger("Format", "Align Bottom"); },
       [](WindowEnv& e, uint32_t r, uint32_t c) { return e.FormatAt(r, c).VertAlignment == vaBottom; }},
      // Keys reach the box that has the focus, not the grid behind it.
      {"font typed", [](WindowEnv& e) {
         auto* box = qobject_cast<QComboBox*>(WidgetOf(e.w->FontNameBox));
         box->setFocus();
         // With the old name selected, the typed text replaces it instead of being added to it.
         box->lineEdit()->selectAll();
         testing::Type(box, "DejaVu Serif", true);
         // B2 is where the drag began. Had the keys gone to the grid, its text would have been
         // typed over.
         EXPECT_EQ(e.sheet()->ReadAsText(e.sheet()->FindCell(1, 1)), "in");
       },
       [](WindowEnv& e, uint32_t r, uint32_t c) { return e.FontAt(r, c)->FontName == "DejaVu Serif"; }},
      {"size chosen", [](WindowEnv& e) {
         auto* box = qobject_cast<QComboBox*>(WidgetOf(e.w->FontSizeBox));
         const int i = box->findText("18");
         ASSERT_GE(i, 0);
         // Qt sends activated only when a user picks an entry, not when code changes the index, so
         // the test sends it itself.
         emit box->activated(i);
         ProcessEvents();
       },
       [](WindowEnv& e, uint32_t r, uint32_t c) { return e.FontAt(r, c)->Size == 18.0f; }},
      {"size typed", [](WindowEnv& e) {
         auto* line = qobject_cast<QComboBox*>(WidgetOf(e.w->FontSizeBox))->lineEdit();
         line->setFocus();
         line->selectAll();
         // A float holds 13.5 exactly, so the check can compare with == and needs no tolerance.
         testing::Type(line, "13.5", true);
       },
       [](WindowEnv& e, uint32_t r, uint32_t c) { return e.FontAt(r, c)->Size == 13.5f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so that no format left by an earlier command can satisfy a later
    // check.
    WindowEnv env;
    env.sheet()->WriteTextAt(1, 1, "in");
    // This is E5, outside the selected B2:C3; it serves as the cell that must stay as it was.
    env.sheet()->WriteTextAt(4, 4, "out");
    // Cleared after the setup's own writes, so that the check at the end can only be met by the
    // command.
    env.w->Document().SetModified(false);
    env.Drag(2, 2, 3, 3);
    // This is the number of format records in the workbook. It must grow, because the changed
    // format is stored as a new record.
    const uint32_t changes = env.w->Document().Workbook()->GetNumCellFormats();
    c.run(env);
    // Only B2 was written, so the other three cells show that the command reaches blank cells of
    // the selection too.
    for (uint32_t r : {1u, 2u})
      for (uint32_t col : {1u, 2u}) EXPECT_TRUE(c.has(env, r, col)) << r << "," << col;
    EXPECT_FALSE(c.has(env, 4, 4));
    EXPECT_GT(env.w->Document().Workbook()->GetNumCellFormats(), changes);
    EXPECT_TRUE(env.w->Document().Modified());
  }
}

TEST(FormatCommands, FontBoxesFollowTheCurrentCell) {
  WindowEnv env;
  TCell* cell = env.sheet()->WriteTextAt(3, 0, "x");
  env.sheet()->WriteFont(cell, "DejaVu Sans Mono", 22, {}, scBlack);
  // The record starts from the format that WriteFont has just given the cell. Starting from a
  // fresh one would lose the font that the boxes are to show.
  env.sheet()->WriteCellFormatRecord(cell, [&] {
    TsCellFormat f = *env.w->Document().Workbook()->GetPointerToCellFormat(cell->FormatIndex);
    f.UsedFormattingFields.Include(uffWordWrap);
    return f;
  }());
  env.w->Document().SetModified(false);
  // Column 1, row 4 of the grid is sheet row 3, column 0: the cell written above.
  env.g()->SetCurrentCell(1, 4);
  ProcessEvents();
  EXPECT_EQ(env.w->FontNameBox->Contents(), "DejaVu Sans Mono");
  EXPECT_EQ(env.w->FontSizeBox->Contents(), "22");
  EXPECT_TRUE(env.w->WrapButton->Selected());
  // B2 has nothing written to it, so the boxes must go back to the workbook's default font and the
  // wrap button must come up.
  env.g()->SetCurrentCell(2, 2);
  ProcessEvents();
  const TsFont* plain = env.w->Document().Workbook()->GetDefaultFont();
  char size[16];
  // %g leaves out trailing zeros, as the box does: 10.0 becomes "10" while 10.5 stays "10.5".
  std::snprintf(size, sizeof size, "%g", plain->Size);
  EXPECT_EQ(env.w->FontNameBox->Contents(), plain->FontName);
  EXPECT_EQ(env.w->FontSizeBox->Contents(), size);
  EXPECT_FALSE(env.w->WrapButton->Selected());
  // Showing a cell's font writes nothing.
  EXPECT_FALSE(env.w->Document().Modified());

  // A size out of range or no number is refused with a message; the box shows the cell's size.
  for (const char* bad : {"0", "410", "."}) {
    // Made anew in each round, so that Shown() counts only the message for this value. The values
    // lie just below the range, just above it, and outside the form of a number.
    ScriptedRequests requests;
    requests.Answer("OK");
    env.w->FontSizeBox->SetContents(bad);
    env.w->FontSizeSet(env.w->FontSizeBox);
    ASSERT_EQ(requests.Shown().size(), 1u) << bad;
    EXPECT_EQ(requests.Shown()[0].text, "The font size must be a number from 1 to 409.");
    EXPECT_EQ(env.w->FontSizeBox->Contents(), size) << bad;
  }
  EXPECT_FALSE(env.w->Document().Modified());
}

// The wrap toggle on the toolbar sets and clears wrap; a header click formats the whole column
// without writing a cell per row.
TEST(FormatCommands, WrapToggleAndWholeColumns) {
  WindowEnv env;
  env.sheet()->WriteTextAt(0, 2, "top");
  bool eat = false;
  // Row 0 of the grid holds the column headers, and grid column 3 is sheet column 2, which is C.
  const TRect h = env.g()->CellRect(3, 0);
  env.g()->MouseDown(env.g(), mmbLeft, (h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2, eat);
  env.g()->MouseUp(env.g(), mmbLeft, (h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2, eat);
  // Counted after the click and before the toggle, so a cell written for each row by the
  // formatting would show up as a higher count.
  const uint32_t cells = env.sheet()->GetCellCount();
  env.w->WrapButton->SetSelected(true);
  ProcessEvents();
  EXPECT_TRUE(env.FormatAt(0, 2).UsedFormattingFields.Contains(uffWordWrap));
  // C1 has a cell of its own whose format must change, while row 500 has none and must get wrap
  // from the column. The two checks cover both ways a format is found.
  EXPECT_TRUE(env.sheet()->GetPointerToEffectiveCellFormat(500, 2)->UsedFormattingFields.Contains(uffWordWrap));
  EXPECT_EQ(env.sheet()->GetCellCount(), cells);
  env.w->WrapButton->SetSelected(false);
  ProcessEvents();
  EXPECT_FALSE(env.FormatAt(0, 2).UsedFormattingFields.Contains(uffWordWrap));
}

// ---- Merging ---------------------------------------------------------------------------------

TEST(FormatCommands, MergeAsksBeforeDroppingValues) {
  // A question is due only when a value other than the top-left one would be lost. That is why a
  // single value in C3 asks, though nothing else is filled, and a single value in B2 does not.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> filled;  // cells of B2:D3 with a value
    const char* answer;                                 // nullptr: no question
    bool merged;
  } cases[] = {
      {"empty", {}, nullptr, true},
      {"top-left only", {{1, 1}}, nullptr, true},
      {"two, merge", {{1, 1}, {2, 3}}, "Merge", true},
      {"one elsewhere, cancel", {{2, 2}}, "Cancel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    // Gives each filled cell a different number that is not zero: B2 holds 11, C3 holds 22 and D3
    // holds 23.
    for (const auto& [r, col] : c.filled) env.sheet()->WriteNumberAt(r, col, r * 10 + col);
    env.w->Document().SetModified(false);
    env.Drag(2, 2, 4, 3);
    ScriptedRequests requests;
    // Without an expected question no answer is scripted, and the count below must then be zero.
    if (c.answer) requests.Answer(c.answer);
    env.Trigger("Format", "Merge Cells");
    EXPECT_EQ(requests.Shown().size(), c.answer ? 1u : 0u);
    uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    // In the cases that leave B2 unwritten the cell may be null, so the check below tests the
    // pointer before it uses it.
    const TCell* base = env.sheet()->FindCell(1, 1);
    EXPECT_EQ(base && env.sheet()->FindMergedRange(base, r1, c1, r2, c2), c.merged);
    if (c.merged) {
      // First row, first column, last row, last column, zero-based: B2:D3 as dragged. They mean
      // something only when a range was found.
      EXPECT_EQ((std::vector<uint32_t>{r1, c1, r2, c2}), (std::vector<uint32_t>{1, 1, 2, 3}));
    }
    EXPECT_EQ(bool(env.w->Document().Modified()), c.merged);
    for (const auto& [r, col] : c.filled) {
      const TCell* cell = env.sheet()->FindCell(r, col);
      // After a merge only the top-left value remains, so D3 loses its 23 while B2 keeps its 11.
      // After Cancel every value must still be there.
      const bool kept = !c.merged || (r == 1 && col == 1);
      EXPECT_EQ(cell && cell->ContentType == ctNumber, kept) << r << "," << col;
    }
  }
}

TEST(FormatCommands, MergeAndCentreThenUnmerge) {
  WindowEnv env;
  env.sheet()->WriteTextAt(0, 0, "title");
  env.sheet()->MergeCells(5, 0, 6, 1);  // a second range the selection meets
  // Selects A1:C7, which takes in the merged A6:B7 completely. Only A1 holds a value, so no
  // question is expected and none is scripted.
  env.Drag(1, 1, 3, 7);
  env.Trigger("Format", "Merge and Centre");
  const TCell* base = env.sheet()->FindCell(0, 0);
  ASSERT_TRUE(env.sheet()->IsMergeBase(base));
  EXPECT_EQ(env.sheet()->ReadHorAlignment(base), haCenter);
  // The new range took in the old one.
  EXPECT_EQ(env.sheet()->MergedCells.Count(), 1u);
  EXPECT_EQ(env.sheet()->ReadAsText(base), "title");

  env.sheet()->MergeCells(10, 5, 11, 6);
  // A1:B2 is just a corner of the merged A1:C7; touching part of a range is enough to undo all of
  // it.
  env.Drag(1, 1, 2, 2);
  env.Trigger("Format", "Unmerge Cells");
  EXPECT_FALSE(env.sheet()->IsMerged(env.sheet()->FindCell(0, 0)));
  EXPECT_EQ(env.sheet()->MergedCells.Count(), 1u);  // F11:G12 lies outside the selection
  EXPECT_EQ(env.sheet()->ReadAsText(env.sheet()->FindCell(0, 0)), "title");
}

TEST(FormatCommands, MergeRefusesPartOfAnArray) {
  WindowEnv env;
  env.sheet()->WriteArrayFormula(1, 1, 2, 1, "{1;2}");
  env.w->Document().SetModified(false);
  // The array fills B2:B3 and the selection is B2:C2, so the merge would take one of its two cells
  // and leave the other.
  env.Drag(2, 2, 3, 2);
  ScriptedRequests requests;
  requests.Answer("OK");
  env.Trigger("Format", "Merge Cells");
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].text, "Cells that hold part of an array formula cannot be merged.");
  EXPECT_EQ(env.sheet()->MergedCells.Count(), 0u);
  EXPECT_FALSE(env.w->Document().Modified());
}

// ---- Column widths and row heights -----------------------------------------------------------

TEST(FormatCommands, ColumnWidthAskedForEachSelectedColumn) {
  WindowEnv env;
  // The block is a single row high, B1:C1, yet the command sets the width of both columns it
  // touches.
  env.Drag(2, 1, 3, 1);
  DriverClock clock([] { AskTextWin->Close(); });
  const float start = env.sheet()->GetColWidth(1, suChars);
  {
    // The question shows the current column's width; closing it changes nothing.
    std::string shown;
    // Queued before the menu command, because the command comes back only once the question is
    // closed; the queued step acts on the window while it is open.
    clock.Then([&] {
      shown = AskTextWin->GetText();
      AskTextWin->Close();
    });
    env.Trigger("Format", "Column Width...");
    // The text shows a rounded width, so it may differ from the stored one by half a unit in the
    // second decimal.
    EXPECT_NEAR(std::strtod(shown.c_str(), nullptr), start, 0.005) << shown;
    EXPECT_FALSE(env.w->Document().Modified());
  }
  const int32_t before = env.g()->GetColWidth(2);
  // Answers as a user would: replaces the text in the field and then clicks the Ok button.
  auto answer = [&](const char* text) {
    QWidget* field = testing::FindIn(WidgetOf(AskTextWin), "String.mui");
    qobject_cast<QLineEdit*>(field)->selectAll();
    testing::Type(field, text);
    testing::Click(testing::FindIn(WidgetOf(AskTextWin), "Text.mui", "Ok"));
  };
  // A refused answer is asked again with the text typed.
  ScriptedRequests requests;
  // This OK dismisses the message that refuses 300, which lies above the limit of 255. The second
  // queued step then finds the question open again.
  requests.Answer("OK");
  clock.Then([&] { answer("300"); });
  clock.Then([&] {
    EXPECT_EQ(testing::LabelOf(testing::FindIn(WidgetOf(AskTextWin), "String.mui")), "300");
    answer("20");
  });
  env.Trigger("Format", "Column Width...");
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].text, "The column width must be a number of characters above 0 and at most 255.");
  for (uint32_t col : {1u, 2u}) EXPECT_NEAR(env.sheet()->GetColWidth(col, suChars), 20.0, 0.01);
  // Sheet column 3 is D, the first one right of the selection, and must keep its width.
  EXPECT_NEAR(env.sheet()->GetColWidth(3, suChars), start, 0.01);
  EXPECT_GT(env.g()->GetColWidth(2), before);
  EXPECT_TRUE(env.w->Document().Modified());
}

// The width dialog's characters, the grid's pixels and the file's widths are one scale: a
// default column reads its stored default, a column set to that many characters is drawn as
// wide as its default neighbours, 20 characters are drawn 20 - default digits wider than a
// default column and saved as 20.
TEST(FormatCommands, ColumnWidthsAgreeWithTheGridAndTheFile) {
  TMainWindowEnv env(900, true, false);
  TOfficeGrid& g = *env.g();
  TsWorksheet& sheet = *env.w->Document().Sheet();
  const double def = sheet.GetDefaultColWidth(suChars);
  EXPECT_NEAR(sheet.GetColWidth(4, suChars), def, 1e-6);
  const int32_t defPx = g.GetColWidth(5);
  char text[32];
  // Rounding to two decimals moves the width by up to 0.005 characters, which can tip a pixel;
  // hence the tolerance of 1 below.
  std::snprintf(text, sizeof text, "%.2f", def);
  g.SetCurrentCell(2, 1);
  // Reduces the selection to the current cell, so that the width goes to this one column and the
  // others stay at the default to compare with.
  g.SelectCurrentOnly();
  ASSERT_TRUE(env.w->ApplyColumnWidth(text));
  EXPECT_NEAR(g.GetColWidth(2), defPx, 1);
  g.SetCurrentCell(3, 1);
  g.SelectCurrentOnly();
  ASSERT_TRUE(env.w->ApplyColumnWidth("20"));
  // Pixels gained over a default column, divided by characters gained. Taking the difference
  // cancels any fixed padding that both columns have: if 10 characters took 80 pixels and 20 took
  // 150, a character would be 7 pixels.
  EXPECT_NEAR(double(g.GetColWidth(3) - defPx) / (20 - def), CharPixels(*env.w->Document().Workbook()), 0.1);

  const std::string file = ::testing::TempDir() + "orla_widths_" + std::to_string(::getpid()) + ".xlsx";
  env.w->Document().Workbook()->WriteToFile(file, sfidOOXML, true);
  TsWorkbook back;
  // Read into a separate workbook, so the widths checked below can only come from what was saved.
  back.ReadFromFile(file, sfidOOXML);
  std::remove(file.c_str());
  const TsWorksheet& read = *back.GetFirstWorksheet();
  // Sheet column 2 is grid column 3, set to 20; column 1 was given the default as text, and column
  // 5 was never touched.
  EXPECT_NEAR(read.GetColWidth(2, suChars), 20.0, 0.01);
  EXPECT_NEAR(read.GetColWidth(1, suChars), def, 0.01);
  EXPECT_NEAR(read.GetColWidth(5, suChars), def, 0.01);
}

TEST(FormatCommands, RowHeightTakesPointsInRange) {
  // The upper limit itself is accepted: 409 passes and 410 does not. Blanks around a number are
  // allowed, an empty text is refused, and 1e999 is too large for a float.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"30", true}, {" 12.5 ", true}, {"409", true}, {"0", false}, {"-3", false}, {"410", false},
               {"abc", false}, {"", false}, {"1e999", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowEnv env;
    env.Drag(1, 3, 1, 4);
    // Read from the first selected row and used for both, since neither has been given a height of
    // its own yet.
    const float before = env.sheet()->GetRowHeight(2, suPoints);
    ScriptedRequests requests;
    if (!c.ok) requests.Answer("OK");
    EXPECT_EQ(env.w->ApplyRowHeight(c.text), c.ok);
    EXPECT_EQ(requests.Shown().size(), c.ok ? 0u : 1u);
    // strtof skips blanks in front and stops at the one behind, so " 12.5 " gives 12.5.
    const float want = c.ok ? std::strtof(c.text, nullptr) : before;
    for (uint32_t row : {2u, 3u}) EXPECT_NEAR(env.sheet()->GetRowHeight(row, suPoints), want, 0.01);
    EXPECT_EQ(bool(env.w->Document().Modified()), c.ok);
  }
}

// A double click on a header's border fits the line before it: the widest shown text of the
// column, the tallest cell of the row.
TEST(FormatCommands, DoubleClickOnAHeaderBorderFits) {
  WindowEnv env;
  TOfficeGrid& g = *env.g();
  env.sheet()->WriteTextAt(0, 1, "a much longer text than the column holds");
  env.sheet()->WriteTextAt(1, 1, "short");
  env.sheet()->WriteTextAt(0, 2, "short");
  TCell* bold = env.sheet()->WriteTextAt(0, 3, "short");
  // The same text as in the plain column before it, so a wider fit shows that the text is measured
  // in the cell's own font.
  env.sheet()->WriteFontStyle(bold, TsFontStyles{fssBold});
  env.sheet()->WriteNumberAt(0, 4, 1234567.125);
  // CellRect counts from the inside of the grid, while the handler takes positions on the whole
  // panel, so this offset is added to each click.
  const TPoint o = g.DrawPanel->InnerOffset();
  auto dblClick = [&](int32_t x, int32_t y) {
    bool eat = false;
    g.DrawPanel->OnDblClick(g.DrawPanel, mmbLeft, x + o.X, y + o.Y, eat);
    ProcessEvents();
    // The click must be reported as handled even where it fits nothing, as in the middle of a
    // header at the end of this test.
    EXPECT_TRUE(eat);
  };
  auto colBorder = [&](int32_t col) {
    // Looked up at each call, because fitting a column moves the ones to its right.
    const TRect r = g.CellRect(col, 0);
    dblClick(r.Right - 2, (r.Top + r.Bottom) / 2);
    return g.GetColWidth(col);
  };
  const int32_t longW = colBorder(2), shortW = colBorder(3), boldW = colBorder(4), numberW = colBorder(5);
  // Loose bounds, since the exact pixels depend on the font that is installed.
  EXPECT_GT(longW, 200);
  EXPECT_LT(shortW, 60);
  EXPECT_GT(boldW, shortW);
  EXPECT_GT(numberW, shortW);
  // Fitting again changes nothing; an empty column gets the default width.
  EXPECT_EQ(colBorder(2), longW);
  // Column 9 is untouched and so stands for the default width that the empty column 8 must return
  // to from 300.
  const int32_t empty = g.GetColWidth(9);
  g.SetColWidth(8, 300);
  EXPECT_EQ(colBorder(8), empty);
  // The left grip of a header is the previous column's border.
  g.SetColWidth(2, 40);
  // Read after column 2 was narrowed, which moved this header to the left. The click one pixel
  // inside it must fit column 2, not column 3.
  const TRect c = g.CellRect(3, 0);
  dblClick(c.Left + 1, (c.Top + c.Bottom) / 2);
  EXPECT_EQ(g.GetColWidth(2), longW);
  EXPECT_TRUE(env.w->Document().Modified());

  // A row of wrapped text grows with its lines.
  TCell* wrapped = env.sheet()->WriteTextAt(5, 1, "one two three four five six seven eight nine ten");
  TsCellFormat f = *env.w->Document().Workbook()->GetPointerToCellFormat(wrapped->FormatIndex);
  f.UsedFormattingFields.Include(uffWordWrap);
  env.sheet()->WriteCellFormatRecord(wrapped, f);
  // At 60 pixels the ten words need many lines, so the fitted row must exceed three plain rows;
  // grid row 7 is untouched and gives the plain height.
  g.SetColWidth(2, 60);
  const int32_t plain = g.GetRowHeight(7);
  const TRect rr = g.CellRect(0, 6);
  dblClick((rr.Left + rr.Right) / 2, rr.Bottom - 2);
  EXPECT_GT(g.GetRowHeight(6), 3 * plain);
  // Inside a header, away from its borders, a double click fits nothing.
  const int32_t before = g.GetColWidth(3);
  const TRect mid = g.CellRect(3, 0);
  dblClick((mid.Left + mid.Right) / 2, (mid.Top + mid.Bottom) / 2);
  EXPECT_EQ(g.GetColWidth(3), before);
}

// ---- Recent files ----------------------------------------------------------------------------

TEST(RecentFiles, MostRecentFirstWithoutDuplicatesAndCapped) {
  TRecentFiles list;
  for (int i = 1; i <= 10; ++i) list.Add("/f" + std::to_string(i));
  // After ten adds the cap of eight has left /f10 to /f3. Adding /f5 again moves it to the front
  // and pushes nothing out, and the empty name is ignored.
  list.Add("/f5");
  list.Add("");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"/f5", "/f10", "/f9", "/f8", "/f7", "/f6", "/f4", "/f3"}));
  list.Remove("/f9");
  EXPECT_EQ(list.Items().size(), 7u);

  const std::string file = TempPath("recent_list");
  ASSERT_TRUE(list.Save(file));
  TRecentFiles back;
  back.Load(file);
  EXPECT_EQ(back.Items(), list.Items());
  // A hand-edited file: blank lines, CR LF, duplicates and lines past the cap are skipped.
  std::ofstream(file, std::ios::binary) << "/a\r\n\n/b\n/a\n/c\n/d\n/e\n/f\n/g\n/h\n/i\n";
  // Load replaces the list and keeps the file's order. The carriage return after /a is cut off,
  // the second /a is skipped, /h is the eighth entry, and /i no longer fits.
  back.Load(file);
  EXPECT_EQ(back.Items(), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"}));
  // A list that does not exist loads as empty; it neither fails nor leaves the earlier entries in
  // place.
  back.Load(TempPath("no_such_list"));
  EXPECT_TRUE(back.Items().empty());
  std::remove(file.c_str());
}

TEST(RecentFiles, LoadAndSaveListThemAndTheMenuReopens) {
  WindowEnv env;
  EXPECT_TRUE(env.Action("Project", "Open Recent") != nullptr);
  QMenu* sub = env.Action("Project", "Open Recent")->menu();
  ASSERT_NE(sub, nullptr);
  // Lists what a user would see: hidden entries are left out and disabled ones are marked, which
  // tells the placeholder from a file.
  auto visible = [&] {
    std::vector<std::string> out;
    for (QAction* a : sub->actions())
      if (a->isVisible()) out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    return out;
  };
  EXPECT_EQ(visible(), (std::vector<std::string>{"(No recent files) (off)"}));

  const std::string a = TempPath("first.csv"), b = TempPath("second.csv");
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // LoadFile opens it.
  std::ofstream(a) << "1\n";
  std::ofstream(b) << "2\n";
  ASSERT_TRUE(env.w->LoadFile(a));
  ASSERT_TRUE(env.w->LoadFile(b));
  env.w->Document().Sheet()->WriteNumberAt(0, 0, 5);
  const std::string saved = TempPath("saved.ods");
  {
    ScriptedRequests requests;
    requests.AnswerFile(tk::AnswerForPaths({saved}));
    env.w->SaveAsClick(nullptr);
  }
  // Saving under a new name counts as use just like loading, so the saved file stands first.
  EXPECT_EQ(env.w->RecentFiles(), (std::vector<std::string>{saved, b, a}));
  EXPECT_EQ(visible(), (std::vector<std::string>{"&1  " + FilePart(saved), "&2  " + FilePart(b), "&3  " + FilePart(a)}));

  // The list is in the user's settings for the next run.
  TRecentFiles kept;
  kept.Load(RecentFilesPath());
  EXPECT_EQ(kept.Items(), env.w->RecentFiles());
  EXPECT_EQ(RecentFilesPath(), env.config_ + "/orla/recent");
  // Choosing an entry loads its file; a file gone is dropped with a message.
  sub->actions()[2]->trigger();  // "2  second.csv", behind the hidden "no files" entry
  ProcessEvents();
  EXPECT_EQ(env.w->Document().FileName(), b);
  // The list is now second.csv, saved.ods, first.csv, which makes the deleted file number 2 in the
  // zero-based call below.
  EXPECT_EQ(env.w->RecentFiles().front(), b);
  std::remove(a.c_str());
  ScriptedRequests requests;
  requests.Answer("OK");
  env.w->OpenRecentFile(2);
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].text, "The file \"" + a + "\" no longer exists; it was removed from the recent files.");
  EXPECT_EQ(env.w->RecentFiles(), (std::vector<std::string>{b, saved}));
  // The failed attempt leaves the open document in place.
  EXPECT_EQ(env.w->Document().FileName(), b);
  std::remove(b.c_str());
  std::remove(saved.c_str());
}

// ---- Title, About ----------------------------------------------------------------------------

// Every kind of edit puts the mark before the name; saving and loading take it away.
TEST(TitleMark, EditsSetItSaveAndLoadClearIt) {
  struct Case {
    const char* name;
    std::function<void(WindowEnv&)> edit;
  } cases[] = {
      {"typing", [](WindowEnv& e) {
         e.w->CellEdit->SetContents("12");
         e.w->CellTextSet(nullptr);
       }},
      {"erase", [](WindowEnv& e) { e.w->EraseClick(nullptr); }},
      {"bold", [](WindowEnv& e) { e.w->BoldButton->SetSelected(true); }},
      {"wrap", [](WindowEnv& e) { e.Trigger("Format", "Wrap Text"); }},
      {"merge", [](WindowEnv& e) {
         e.Drag(1, 1, 2, 1);
         e.Trigger("Format", "Merge Cells");
       }},
      {"column width", [](WindowEnv& e) { e.g()->SetColWidth(1, 150); }},
      {"add sheet", [](WindowEnv& e) { e.w->AddSheetClick(nullptr); }},
      {"rename sheet", [](WindowEnv& e) { e.w->RenameSheet("Other"); }},
  };
  const std::string path = TempPath("mark.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, because the case before has saved its own edit into it.
    std::ofstream(path) << "x\n";
    WindowEnv env;
    ASSERT_TRUE(env.w->LoadFile(path));
    const std::string clean = "ORLA <" + FilePart(path) + "> Columns:20 Rows:40";
    EXPECT_EQ(env.w->Title(), clean);
    c.edit(env);
    ProcessEvents();
    // Compared only up to the closing bracket, since an edit may change the counts after it.
    // Without a bracket, find gives npos, npos + 1 wraps to 0, and the empty result fails the
    // check.
    EXPECT_EQ(env.w->Title().substr(0, env.w->Title().find('>') + 1), "ORLA <*" + FilePart(path) + ">");
    {
      ScriptedRequests requests;
      requests.Answer("Commas");
      env.w->SaveClick(nullptr);
    }
    EXPECT_EQ(env.w->Title().substr(0, env.w->Title().find('>') + 1), "ORLA <" + FilePart(path) + ">");
    c.edit(env);
    ProcessEvents();
    ASSERT_TRUE(env.w->LoadFile(path));
    EXPECT_EQ(env.w->Title().find('*'), std::string::npos);
  }
  std::remove(path.c_str());
}

TEST(About, ShowsTheVersion) {
  WindowEnv env;
  // Set by the test itself, so that the second line of the message has a known text.
  MUIApp->SetDescription("Simple Spreadsheet.");
  ScriptedRequests requests;
  requests.Answer("OK");
  env.Trigger("Help", "About ORLA...");
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "About ORLA");
  EXPECT_EQ(requests.Shown()[0].text, "ORLA 0.9\nSimple Spreadsheet.");
}

}  // namespace
}  // namespace orla
