// The spreadsheet grid in an open window, driven through its panel's events, with pixel reads
// of what the panel shows.
#pragma once

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../platform/gui_test_env.h"
#include "orla/app/grid/office_grid.h"
#include "orla/gui/window.h"
#include "orla/platform/graphics.h"

namespace orla::testing {

// Paints text without anti-aliasing, so that ink has exactly the pen's colour.
class Grid : public TOfficeGrid {
 public:
  explicit Grid(TsDocument& ADocument) : TOfficeGrid(ADocument) {}
  void DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect ARect) override {
    tk::SetTextAntialias(Rp, false);
    TOfficeGrid::DrawCell(Sender, ACol, ARow, Rp, ARect);
  }
};

class GridEnv {
 public:
  GridEnv() {
    app_ = std::make_unique<TMUIApplication>();
    win_ = new TMUIWindow;
    g = new Grid(doc);
    g->SetParent(win_);
    win_->SetWidth(900);
    win_->SetHeight(500);
    win_->Show();
    EXPECT_TRUE(win_->Open());
    ProcessEvents();
  }
  ~GridEnv() { win_->Close(); }
  GridEnv(const GridEnv&) = delete;
  GridEnv& operator=(const GridEnv&) = delete;

  QWidget* Panel() { return tk::ObjectWidget(g->DrawPanel->MUIObj); }
  // What the panel shows now.
  QImage Shot() {
    ProcessEvents();
    return Panel()->grab().toImage();
  }
  // A pixel of a shot as 0xRRGGBB, in the grid's panel coordinates.
  uint32_t Px(const QImage& shot, int x, int y) {
    const TPoint o = g->DrawPanel->InnerOffset();
    return shot.pixel(x + o.X, y + o.Y) & 0xffffff;
  }
  // A click in the middle of a grid cell, through the panel.
  void ClickCell(int32_t col, int32_t row) {
    const TRect r = g->CellRect(col, row);
    const TPoint o = g->DrawPanel->InnerOffset();
    Click(Panel(), QPoint((r.Left + r.Right) / 2 + o.X, (r.Top + r.Bottom) / 2 + o.Y));
  }
  // Typing into the current cell, ended by Return.
  void TypeIn(int32_t col, int32_t row, const std::string& text) {
    ClickCell(col, row);
    Type(Panel(), text, true);
  }
  void Key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(Panel(), &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(Panel(), &release);
    ProcessEvents();
  }
  // Selects the block between two grid cells by dragging over it.
  void Drag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    bool eat = false;
    const TRect a = g->CellRect(c1, r1), b = g->CellRect(c2, r2);
    g->MouseDown(g, mmbLeft, (a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2, eat);
    g->MouseMove(g, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    g->MouseUp(g, mmbLeft, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
  }

  // Outlives the grid, which the application frees.
  TsDocument doc;
  Grid* g = nullptr;

 private:
  std::unique_ptr<TMUIApplication> app_;
  TMUIWindow* win_ = nullptr;
};

}  // namespace orla::testing
