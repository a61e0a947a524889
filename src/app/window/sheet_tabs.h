// The strip of sheet tabs under the grid: one tab per sheet with its name (on the sheet's tab
// colour when it has one), the shown sheet's tab raised; a click picks a sheet, a double click
// asks to rename it, a drag moves it, a right click asks for the tab menu. The two arrows at the
// left scroll the tabs when they do not all fit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/color.h"
#include "orla/gui/draw_panel.h"

namespace orla {

struct TSheetTab {
  std::string Name;
  TsColor Color = scTransparent;  // 0x00BBGGRR; scTransparent: the strip's own colour
};

class TSheetTabs : public TMUIDrawPanel {
 public:
  TSheetTabs();
  ~TSheetTabs() override;
  const char* ClassName() const override { return "TSheetTabs"; }

  // The tabs and the shown one; the shown tab is scrolled into view.
  void SetTabs(std::vector<TSheetTab> ATabs, int32_t ACurrent);
  const std::vector<TSheetTab>& Tabs() const { return FTabs; }
  int32_t Current() const { return FCurrent; }
  // The first tab drawn after the arrows.
  int32_t FirstShown() const { return FFirst; }
  // Moves the first shown tab by ADelta tabs, within the tabs that can scroll.
  void ScrollTabs(int32_t ADelta);
  bool CanScrollLeft() const { return FFirst > 0; }
  bool CanScrollRight() const;

  // Panel coordinates. A tab out of view has an empty rectangle; -1 when no tab is there.
  TRect TabRect(int32_t AIndex) const;
  int32_t TabAt(int32_t X, int32_t Y) const;
  TRect LeftArrowRect() const { return {0, 0, kArrowWidth, kHeight}; }
  TRect RightArrowRect() const { return {kArrowWidth, 0, 2 * kArrowWidth, kHeight}; }
  // The width the tabs are laid out in (the panel's, once it is drawn).
  int32_t ViewWidth() const { return FViewWidth; }
  void SetViewWidth(int32_t AWidth);

  // The panel's mouse events (also driven by tests).
  void MouseDown(TMUIMouseBtn Btn, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(TMUIMouseBtn Btn, int32_t X, int32_t Y);
  void DblClick(TMUIMouseBtn Btn, int32_t X, int32_t Y);

  std::function<void(int32_t AIndex)> OnTabClick, OnTabDblClick;
  // A right click on a tab (or beside the tabs: -1) at panel position X, Y.
  std::function<void(int32_t AIndex, int32_t X, int32_t Y)> OnTabMenu;
  // A tab dropped elsewhere: the sheet at AFrom is to go to index ATo.
  std::function<void(int32_t AFrom, int32_t ATo)> OnTabMove;

  static constexpr int32_t kHeight = 22, kArrowWidth = 18, kGap = 6, kPad = 10;

 private:
  void Paint(tk::RastPort* Rp, TRect DrawRect);
  void Relayout();
  void Redraw();
  // Where a tab dragged from FPress and dropped at X lands.
  int32_t DropIndex(int32_t X) const;

  std::vector<TSheetTab> FTabs;
  std::vector<int32_t> FWidths;  // each tab's width
  int32_t FCurrent = -1, FFirst = 0, FViewWidth = 10000;
  int32_t FPress = -1, FPressX = 0, FDragX = 0;
  bool FDragging = false;
  std::unique_ptr<TDrawBuffer> FMeasure;  // text widths before the panel is drawn
  std::unique_ptr<TDrawBuffer> FBuffer;
};

}  // namespace orla
