#include <QApplication>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../platform/gui_test_env.h"
#include "orla/gui/string_grid.h"
#include "orla/gui/window.h"

namespace orla {
namespace {

using tk::PenRGB;

constexpr uint16_t kBackspace = 65, kTab = 66, kReturn = 68, kDel = 70;
constexpr uint16_t kUp = 76, kDown = 77, kRight = 78, kLeft = 79, kShiftKey = 96;

// Records what reaches the replaceable operations; paints text without anti-aliasing.
class Grid : public TMUIStrGrid {
 public:
  void SetCellText(int32_t ACol, int32_t ARow, const std::string& AText) override {
    commits.emplace_back(ACol, ARow, AText);
    TMUIStrGrid::SetCellText(ACol, ARow, AText);
  }
  void CopyToClipboard() override { clipboard += "c"; }
  void CutToClipboard() override { clipboard += "x"; }
  void PasteFromClipboard() override { clipboard += "v"; }
  void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) override {
    tk::SetTextAntialias(Rp, false);
    TMUIStrGrid::DrawCell(Sender, ACol, ARow, Rp, ARect);
  }
  void Key(uint16_t code, char32_t key = 0, const std::vector<TMUIShiftStateElement>& shift = {}) {
    TMUIShiftState s;
    for (auto e : shift) s.Include(e);
    bool eat = false;
    KeyDown(this, s, code, key, eat);
    EXPECT_TRUE(eat);
  }
  void Type(const std::string& text) {
    for (char ch : text) Key(0x01, static_cast<char32_t>(ch));
  }
  std::set<std::pair<int32_t, int32_t>> Selection() {
    std::set<std::pair<int32_t, int32_t>> s;
    for (int32_t i = 0; i < SelectionCount(); ++i) s.emplace(GetSelection(i).X, GetSelection(i).Y);
    return s;
  }
  std::vector<std::tuple<int32_t, int32_t, std::string>> commits;
  std::string clipboard;
};

using Cells = std::set<std::pair<int32_t, int32_t>>;

TEST(StrGrid, TypingCommitsAndMoves) {
  Grid g;
  g.SetSize(5, 5);
  g.SetCurrentCell(1, 1);
  g.Type("12");
  EXPECT_TRUE(g.Editing);
  EXPECT_TRUE(g.commits.empty());
  g.Key(kReturn, U'\r');
  ASSERT_EQ(g.commits.size(), 1u);
  EXPECT_EQ(g.commits[0], std::make_tuple(1, 1, std::string("12")));
  EXPECT_EQ(g.GetCellText(1, 1), "12");
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{1, 2}));
  EXPECT_EQ(g.Selection(), (Cells{{1, 2}}));

  // Typing replaces; Ctrl+Return adds a line feed; Backspace takes back one character.
  g.Type("ab");
  g.Key(kReturn, U'\r', {mssCtrl});
  g.Type("c");
  g.Key(kBackspace, 8);
  g.Key(kDel, 127);  // nothing while typing
  EXPECT_EQ(g.EditText, "ab\n");
  // A refused move keeps the edit; Tab commits it.
  g.Key(kLeft);
  g.Key(kLeft);
  EXPECT_EQ(g.CurrentCol, 1);
  g.Key(kUp);  // moving commits
  EXPECT_EQ(g.GetCellText(1, 2), "ab\n");
  EXPECT_FALSE(g.Editing);

  struct Move {
    uint16_t code;
    std::vector<TMUIShiftStateElement> shift;
    TPoint want;
  };
  g.SetCurrentCell(2, 2);
  for (const Move& m : std::vector<Move>{{kTab, {}, {3, 2}},
                                         {kTab, {mssShift}, {2, 2}},
                                         {kReturn, {mssShift}, {2, 1}},
                                         {kReturn, {mssShift}, {2, 1}},  // refused at the header row
                                         {kRight, {}, {3, 1}},
                                         {kDown, {}, {3, 2}}}) {
    g.Key(m.code, 0, m.shift);
    EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), m.want) << m.code;
  }
  // Return on the last row commits, clears the selection and stays.
  g.SetCurrentCell(4, 4);
  g.Type("z");
  g.Key(kReturn, U'\r');
  EXPECT_EQ(g.GetCellText(4, 4), "z");
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{4, 4}));
  EXPECT_TRUE(g.Selection().empty());
}

// Typing a row across with Tab: Return starts the next row under the row's first cell, as
// long as the cursor is still where the last Tab put it.
TEST(StrGrid, ReturnAfterTabsGoesBackToTheStartingColumn) {
  constexpr uint16_t kShiftTab = 0xFFFF;  // Tab with Shift held, in this table only
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;  // each after typing "x" into the cell
    TPoint want;
  };
  for (const Case& c : std::vector<Case>{
           {"tabs then return", {kTab, kTab, kReturn}, {1, 3}},
           {"return alone", {kReturn}, {1, 3}},
           {"twice across", {kTab, kReturn, kTab, kTab, kReturn}, {1, 4}},
           {"an arrow breaks the run", {kTab, kTab, kRight, kReturn}, {4, 3}},
           {"shift+tab breaks the run", {kTab, kTab, kShiftTab, kReturn}, {2, 3}},
       }) {
    Grid g;
    g.SetSize(8, 8);
    g.SetCurrentCell(1, 2);
    for (uint16_t key : c.keys) {
      g.Type("x");
      if (key == kShiftTab) g.Key(kTab, 0, {mssShift});
      else g.Key(key, key == kReturn ? U'\r' : 0);
    }
    EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), c.want) << c.what;
  }
}

// Navigation keys on a grid of texts that does not grow: they stop at its edges.
TEST(StrGrid, NavigationAndEditingKeys) {
  constexpr uint16_t kEscape = 69, kPageUp = 72, kPageDown = 73, kF2 = 81, kHome = 112, kEnd = 113;
  Grid g;
  g.SetSize(8, 30);
  g.SetCellText(3, 2, "a");
  g.SetCellText(3, 3, "b");
  g.SetCellText(3, 9, "c");
  g.SetCellText(6, 3, "d");
  g.SetCurrentCell(3, 1);
  struct Step {
    uint16_t code;
    std::vector<TMUIShiftStateElement> shift;
    TPoint want;
  };
  for (const Step& s : std::vector<Step>{{kDown, {mssCtrl}, {3, 2}},   // the next filled cell
                                         {kDown, {mssCtrl}, {3, 3}},   // the block's end
                                         {kDown, {mssCtrl}, {3, 9}},
                                         {kDown, {mssCtrl}, {3, 29}},  // the last row
                                         {kUp, {mssCtrl}, {3, 9}},
                                         {kRight, {mssCtrl}, {7, 9}},  // the last column
                                         {kEnd, {mssCtrl}, {6, 9}},    // the data's far corner
                                         {kHome, {}, {1, 9}},
                                         {kPageDown, {}, {1, 10}},     // no view yet: one row a page
                                         {kPageUp, {}, {1, 9}},
                                         {kDown, {mssCtrl}, {1, 29}},
                                         {kPageDown, {}, {1, 29}},     // the last row stops it
                                         {kHome, {mssCtrl}, {1, 1}},
                                         {kPageUp, {}, {1, 1}}}) {
    g.Key(s.code, 0, s.shift);
    EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), s.want) << s.code;
    EXPECT_EQ(g.Selection(), (Cells{{s.want.X, s.want.Y}}));
  }
  g.SetCurrentCell(3, 3);
  g.Key(kEnd);
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{6, 3}));  // the row's last filled cell

  // Escape drops what was typed, F2 starts from the cell's text.
  g.commits.clear();
  g.Type("zz");
  g.Key(kEscape, 27);
  EXPECT_FALSE(g.Editing);
  g.Key(kDown);
  EXPECT_TRUE(g.commits.empty());
  EXPECT_EQ(g.GetCellText(6, 3), "d");
  g.SetCurrentCell(6, 3);
  g.Key(kF2);
  EXPECT_EQ(g.EditText, "d");
  g.Type("e");
  g.Key(kReturn, U'\r');
  EXPECT_EQ(g.GetCellText(6, 3), "de");
}

// Shift with a navigation key stretches the selection from where Shift went down to where the
// key leads: Ctrl+Shift+Down to the block's end, Shift+End along the row, Shift+PageUp back.
TEST(StrGrid, ShiftStretchesTheSelectionWithNavigationKeys) {
  constexpr uint16_t kPageUp = 72, kEnd = 113;
  Grid g;
  g.SetSize(8, 30);
  for (int r = 2; r <= 5; ++r) g.SetCellText(2, r, "x");
  g.SetCellText(4, 2, "y");
  g.SetCurrentCell(2, 2);
  g.Key(kShiftKey);
  g.Key(kDown, 0, {mssCtrl, mssShift});
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 5}));
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}, {2, 3}, {2, 4}, {2, 5}}));
  g.Key(kUp, 0, {mssCtrl, mssShift});  // back to the anchor's block start: the anchor alone
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}}));
  g.Key(kEnd, 0, {mssShift});  // the row's last filled cell
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}, {3, 2}, {4, 2}}));
  g.Key(kPageUp, 0, {mssShift});
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{4, 1}));
  EXPECT_EQ(g.Selection(), (Cells{{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}}));
  bool eat = false;
  g.KeyUp(&g, {}, kShiftKey, 0, eat);
  // Without Shift the key moves the cursor alone again.
  g.Key(kDown, 0, {mssCtrl});
  EXPECT_EQ(g.Selection().size(), 1u);
}

TEST(StrGrid, EraseClipboardKeysAndNoCurrentCell) {
  Grid g;
  g.SetSize(5, 5);
  g.Key(0x01, U'a');  // no current cell: swallowed
  EXPECT_FALSE(g.Editing);
  for (int r = 1; r < 4; ++r) g.SetCellText(2, r, "t" + std::to_string(r));
  g.SetCellText(3, 3, "keep");
  bool eat = false;
  g.MouseDown(&g, mmbLeft, 50 + 60 + 30, 10, eat);  // header of column 2
  EXPECT_EQ(g.Selection(), (Cells{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 1}));
  g.Key(kBackspace, 8);  // no edit: empties every selected cell, keeps the selection
  for (int r = 1; r < 4; ++r) EXPECT_EQ(g.GetCellText(2, r), "");
  EXPECT_EQ(g.GetCellText(3, 3), "keep");
  EXPECT_EQ(g.Selection().size(), 4u);

  for (auto [key, shift] : std::vector<std::pair<char32_t, TMUIShiftStateElement>>{
           {U'c', mssCtrl}, {U'c', mssRAmiga}, {U'x', mssCtrl}, {U'v', mssCtrl}, {U'c', mssShift}}) {
    g.Key(0x33, key, {shift});
  }
  EXPECT_EQ(g.clipboard, "ccxv");
  EXPECT_TRUE(g.Editing);  // the plain "c" was typed
  EXPECT_EQ(g.EditText, "c");
}

TEST(StrGrid, ShiftExtensionStaysInsideTheData) {
  Grid g;
  g.SetSize(4, 4);
  g.SetCurrentCell(3, 3);
  g.Key(kShiftKey);
  EXPECT_TRUE(g.ShiftHeld);
  g.Key(kDown, 0, {mssShift});  // beyond the last row
  g.Key(kRight, 0, {mssShift});  // beyond the last column
  EXPECT_EQ(g.Selection(), (Cells{{3, 3}}));
  g.Key(kUp, 0, {mssShift});
  g.Key(kLeft, 0, {mssShift});
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}, {2, 3}, {3, 2}, {3, 3}}));
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 2}));
  for (int i = 0; i < 5; ++i) g.Key(kUp, 0, {mssShift});  // into the header: stops at row 1
  for (auto [c, r] : g.Selection()) {
    EXPECT_GE(c, 1);
    EXPECT_GE(r, 1);
  }
  bool eat = false;
  g.KeyUp(&g, {}, kShiftKey, 0, eat);
  EXPECT_FALSE(g.ShiftHeld);
  g.Key(kDown);
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}}));
}

TEST(StrGrid, SizeChangesDropSelectionOutsideAndClampTheCurrentCell) {
  Grid g;
  g.SetSize(6, 6);
  g.SetCurrentCell(5, 5);
  g.SetCurrentCell(2, 2);
  g.SetCellText(4, 4, "gone");
  g.SetCellText(2, 2, "kept");
  g.SetSize(4, 6);  // columns 4 and 5 go
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}}));
  EXPECT_EQ(g.GetCellText(4, 4), "");
  g.SetSize(6, 6);
  EXPECT_EQ(g.GetCellText(4, 4), "");  // not back from the dead
  g.SetCurrentCell(5, 5);
  g.SetNumRows(3);
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{5, 2}));
  EXPECT_EQ(g.Selection(), (Cells{{2, 2}}));
  g.Key(kDel, 127);
  EXPECT_EQ(g.GetCellText(2, 2), "");
  g.SetNumRows(1);  // no data row left: no current cell
  EXPECT_EQ(g.CurrentRow, -1);
}

TEST(StrGrid, BorderDragsAndHeaderClicks) {
  Grid g;
  g.SetSize(5, 5);
  bool eat = false;
  struct Drag {
    int32_t x, y, toX, toY;
    int32_t col, width;  // column checked afterwards (-1: row 1's height)
  };
  for (const Drag& d : std::vector<Drag>{{114, 5, 164, 5, 1, 110},    // 4 px right of column 1's border
                                         {158, 5, 160, 5, 1, 110},    // 2 px: unchanged
                                         {217, 8, 207, 8, 2, 50},     // 3 px left of column 2's border
                                         {20, 42, 20, -30, -1, 2}}) {  // row 1 dragged above its top
    g.MouseDown(&g, mmbLeft, d.x, d.y, eat);
    g.MouseMove(&g, d.toX, d.toY, eat);
    g.MouseUp(&g, mmbLeft, d.toX, d.toY, eat);
    EXPECT_EQ(g.Mode, 0);
    if (d.col >= 0) EXPECT_EQ(g.GetColWidth(d.col), d.width) << d.x;
    else EXPECT_EQ(g.GetRowHeight(1), d.width);
  }
  EXPECT_EQ(g.GetColWidth(0), 50);

  // A row header selects the row; a mouse drag marks a rectangle from the pressed cell.
  g.MouseDown(&g, mmbLeft, 20, 30, eat);
  EXPECT_EQ(g.Selection(), (Cells{{1, 2}, {2, 2}, {3, 2}, {4, 2}}));
  const TRect a = g.CellRect(2, 3), b = g.CellRect(3, 4);
  g.MouseDown(&g, mmbLeft, a.Left + 10, a.Top + 8, eat);
  EXPECT_EQ(g.Mode, 3);
  g.MouseMove(&g, b.Left + 10, b.Top + 8, eat);
  EXPECT_EQ(g.Selection(), (Cells{{2, 3}, {2, 4}, {3, 3}, {3, 4}}));
  g.MouseMove(&g, 5000, 5000, eat);  // past the grid's end: to its last column and row
  g.MouseUp(&g, mmbLeft, 5000, 5000, eat);
  EXPECT_EQ(g.Selection(), (Cells{{2, 3}, {2, 4}, {3, 3}, {3, 4}, {4, 3}, {4, 4}}));
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 3}));

  // A double-click on a header keeps the current cell (keys still have a target) and reports
  // itself.
  int dbl = 0;
  g.OnCellDblClick = [&](TObject*) { ++dbl; };
  g.DblClick(&g, mmbLeft, 80, 5, eat);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 3}));
  g.Key(kDown);
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 4}));
  g.DblClick(&g, mmbLeft, a.Left + 10, a.Top + 8, eat);
  EXPECT_EQ((TPoint{g.CurrentCol, g.CurrentRow}), (TPoint{2, 3}));
}

// Pressing on a header and dragging selects the whole lines between the pressed one and the one
// under the mouse, either way; past an edge of the view the grid scrolls and the selection
// follows, back over the headers it scrolls back. A press on a header's border still resizes.
TEST(StrGrid, HeaderDragsSelectLinesAndScroll) {
  Grid g;
  g.SetSize(40, 200);
  g.SetViewSize(400, 300);
  bool eat = false;
  auto mid = [](TRect r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  auto rows = [&] {
    int32_t a = -1, b = -1;
    return g.SelectedRows(a, b) ? std::make_pair(a, b) : std::make_pair(-1, -1);
  };
  auto cols = [&] {
    int32_t a = -1, b = -1;
    return g.SelectedColumns(a, b) ? std::make_pair(a, b) : std::make_pair(-1, -1);
  };
  struct Case {
    const char* name;
    bool columns;
    int32_t from, to;
    std::pair<int32_t, int32_t> lines;
  };
  for (const Case& c : {Case{"rows down", false, 3, 5, {3, 5}}, Case{"rows up", false, 6, 2, {2, 6}},
                        Case{"columns left", true, 4, 2, {2, 4}}, Case{"one column", true, 3, 3, {3, 3}}}) {
    SCOPED_TRACE(c.name);
    const TPoint a = mid(c.columns ? g.CellRect(c.from, 0) : g.CellRect(0, c.from));
    const TPoint b = mid(c.columns ? g.CellRect(c.to, 0) : g.CellRect(0, c.to));
    g.MouseDown(&g, mmbLeft, a.X, a.Y, eat);
    EXPECT_EQ(g.Mode, 4);
    g.MouseMove(&g, b.X, b.Y, eat);
    // The selection follows before the button is let go.
    EXPECT_EQ(c.columns ? cols() : rows(), c.lines);
    g.MouseUp(&g, mmbLeft, b.X, b.Y, eat);
    EXPECT_EQ(g.Mode, 0);
    EXPECT_EQ(c.columns ? cols() : rows(), c.lines);
    const int32_t n = c.lines.second - c.lines.first + 1;
    EXPECT_EQ(g.SelectionCount(), c.columns ? n * (g.NumRows() - 1) : n * (g.NumCols() - 1));
  }

  // Below the view: each move scrolls the next rows in and takes them.
  const TPoint r2 = mid(g.CellRect(0, 2));
  g.MouseDown(&g, mmbLeft, r2.X, r2.Y, eat);
  int32_t last = 2;
  for (int i = 0; i < 5; ++i) {
    g.MouseMove(&g, r2.X, g.ViewHeight() + 3, eat);
    ASSERT_EQ(rows().first, 2);
    EXPECT_GT(rows().second, last);
    last = rows().second;
    EXPECT_LE(g.CellRect(0, last).Bottom, g.ViewHeight());  // the row reached is in view
  }
  EXPECT_GT(g.ScrollY(), 0);
  // Back up over the column headers: the view scrolls back a row at a time, down to row 2.
  const int64_t scrolled = g.ScrollY();
  g.MouseMove(&g, r2.X, 3, eat);
  EXPECT_LT(g.ScrollY(), scrolled);
  EXPECT_EQ(rows().first, 2);
  for (int i = 0; i < 40; ++i) g.MouseMove(&g, r2.X, -20, eat);
  EXPECT_EQ(g.ScrollY(), 0);
  EXPECT_EQ(rows(), std::make_pair(1, 2));
  g.MouseUp(&g, mmbLeft, r2.X, -20, eat);

  // Right of the view with columns.
  const TPoint c1 = mid(g.CellRect(1, 0));
  g.MouseDown(&g, mmbLeft, c1.X, c1.Y, eat);
  g.MouseMove(&g, g.ViewWidth() + 10, c1.Y, eat);
  g.MouseUp(&g, mmbLeft, g.ViewWidth() + 10, c1.Y, eat);
  EXPECT_GT(g.ScrollX(), 0);
  EXPECT_EQ(cols().first, 1);
  EXPECT_LE(g.CellRect(cols().second, 0).Right, g.ViewWidth());

  // A press on a row header's bottom border is a resize, not a selection.
  g.ScrollTo(0, 0);
  const TRect r4 = g.CellRect(0, 4);
  g.MouseDown(&g, mmbLeft, 10, r4.Bottom - 2, eat);
  EXPECT_EQ(g.Mode, 2);
  g.MouseMove(&g, 10, r4.Bottom + 30, eat);
  g.MouseUp(&g, mmbLeft, 10, r4.Bottom + 30, eat);
  EXPECT_EQ(g.GetRowHeight(4), r4.Bottom - r4.Top + 32);
}

TEST(StrGrid, ColumnHeaderClickOnALargeGridStaysCheap) {
  Grid g;
  g.SetSize(20, 200000);
  bool eat = false;
  g.MouseDown(&g, mmbLeft, 80, 10, eat);
  EXPECT_EQ(g.SelectionCount(), 199999);
  EXPECT_TRUE(g.RedrawAllPending());  // one repaint of the view, not 200,000 listed cells
  EXPECT_EQ(g.RepaintCount(), 0u);
  g.Key(kDown);
  EXPECT_EQ(g.SelectionCount(), 1);
}

TEST(StrGrid, PaintsTextFillAndLinesInTheWindow) {
  auto app = std::make_unique<TMUIApplication>();
  auto* win = new TMUIWindow;
  auto* g = new Grid;
  g->SetParent(win);
  g->SetSize(5, 6);
  g->SetCellText(1, 1, "Hi");
  g->SetCellText(2, 2, "");
  win->SetWidth(500);
  win->SetHeight(300);
  win->Show();
  ASSERT_TRUE(win->Open());
  testing::ProcessEvents();
  g->SetCurrentCell(3, 3);
  g->SetCurrentCell(2, 2);  // (3, 3) stays selected, (2, 2) current
  QWidget* pw = tk::ObjectWidget(g->DrawPanel->MUIObj);
  ASSERT_NE(pw, nullptr);
  const QImage shot = pw->grab().toImage();
  const TPoint o = g->DrawPanel->InnerOffset();
  auto px = [&](int x, int y) { return shot.pixel(x + o.X, y + o.Y) & 0xffffff; };
  ASSERT_GT(g->ViewWidth(), 230);
  ASSERT_GT(g->ViewHeight(), 80);

  // The text of (1, 1) lies inside its cell, from its left edge, in the dark pen.
  const TRect t = g->CellRect(1, 1);
  int ink = 0, minX = 1 << 30, maxX = -1;
  for (int y = 0; y < g->ViewHeight(); ++y)
    for (int x = 0; x < g->ViewWidth(); ++x)
      if (px(x, y) == PenRGB(nullptr, 1) && y > 20 && x > 50 && !(x >= 110 && y >= 40)) {
        ++ink;
        EXPECT_TRUE(x > t.Left && x < t.Right && y > t.Top && y < t.Bottom) << x << "," << y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  EXPECT_GT(ink, 10);
  EXPECT_LE(minX, t.Left + 4);
  EXPECT_LT(maxX, t.Left + 30);
  // The selected cell is filled in the highlight pen, its grid lines in pen 0.
  const TRect s = g->CellRect(3, 3);
  EXPECT_EQ(px(s.Left + 20, s.Top + 10), PenRGB(nullptr, 3));
  EXPECT_EQ(px(s.Left, s.Top + 10), PenRGB(nullptr, 0));
  EXPECT_EQ(px(s.Left + 20, s.Top), PenRGB(nullptr, 0));
  // Its neighbours stay plain; the current cell has its dark frame.
  EXPECT_EQ(px(s.Right + 20, s.Top + 10), PenRGB(nullptr, 2));
  EXPECT_EQ(px(s.Left + 20, s.Bottom + 10), PenRGB(nullptr, 2));
  const TRect c = g->CellRect(2, 2);
  EXPECT_EQ(px(c.Left + 1, c.Top + 10), PenRGB(nullptr, 1));
  EXPECT_EQ(px(c.Left + 20, c.Top + 10), PenRGB(nullptr, 2));

  // The scroll bars span the whole grid and move the view; the grid moves the bars back.
  g->SetNumRows(100);
  EXPECT_EQ(g->VertBar->Entries(), 2000);
  EXPECT_EQ(g->VertBar->Visible(), g->ViewHeight());
  g->VertBar->SetFirst(400);
  EXPECT_EQ(g->ScrollY(), 400);
  EXPECT_EQ(g->MouseToCell(60, 5), (TPoint{1, 0}));  // the header row stays in view
  EXPECT_EQ(g->MouseToCell(60, 25), (TPoint{1, 21}));
  g->ScrollRows(3);
  EXPECT_EQ(g->VertBar->First(), 460);
  win->Close();
}

}  // namespace
}  // namespace orla
