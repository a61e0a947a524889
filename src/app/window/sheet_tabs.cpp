#include "orla/app/window/sheet_tabs.h"

#include <algorithm>
#include <cstdlib>

#include "orla/platform/graphics.h"

namespace orla {

namespace {

// A pen close to the colour (0x00BBGGRR), released by the holder.
class ColorPen {
 public:
  explicit ColorPen(TsColor c)
      : pen_(tk::ObtainBestPenA(tk::ScreenColorMap(), (c & 0xFF) << 24, (c & 0xFF00) << 16, (c & 0xFF0000) << 8,
                                nullptr)) {}
  ~ColorPen() {
    if (pen_ >= 0) tk::ReleasePen(tk::ScreenColorMap(), uint32_t(pen_));
  }
  ColorPen(const ColorPen&) = delete;
  ColorPen& operator=(const ColorPen&) = delete;
  uint32_t Pen(uint32_t fallback) const { return pen_ >= 0 ? uint32_t(pen_) : fallback; }

 private:
  int32_t pen_;
};

bool HasColor(TsColor c) { return c <= 0x00FFFFFFu; }

// Black or white, whichever reads better on the colour.
uint32_t TextPenOn(TsColor c) {
  const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return r * 299 + g * 587 + b * 114 < 128000 ? 2 : 1;
}

}  // namespace

TSheetTabs::TSheetTabs() {
  SetFrame(0);
  MinHeight = MaxHeight = DefHeight = kHeight;
  MinWidth = 4 * kArrowWidth;
  DefWidth = 400;
  FMeasure = std::make_unique<TDrawBuffer>(1, 1, 8, nullptr);
  OnDrawObject = [this](TObject*, tk::RastPort* Rp, TRect R) { Paint(Rp, R); };
  OnMouseDown = [this](TObject*, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    eat = true;
    MouseDown(b, x, y);
  };
  OnMouseMove = [this](TObject*, int32_t x, int32_t y, bool&) { MouseMove(x, y); };
  // Every release in the window arrives here: only the end of a press on a tab is the strip's,
  // any other (the end of a click on a toolbar button) goes on to its own widget.
  OnMouseUp = [this](TObject*, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    if (FPress < 0) return;
    eat = true;
    MouseUp(b, x, y);
  };
  OnDblClick = [this](TObject*, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    eat = true;
    DblClick(b, x, y);
  };
}

TSheetTabs::~TSheetTabs() = default;

void TSheetTabs::SetTabs(std::vector<TSheetTab> ATabs, int32_t ACurrent) {
  FTabs = std::move(ATabs);
  FCurrent = ACurrent >= 0 && ACurrent < int32_t(FTabs.size()) ? ACurrent : -1;
  FPress = -1;
  FDragging = false;
  Relayout();
  // The shown tab in view: scrolled back to it, or forward until it ends inside the strip.
  if (FCurrent >= 0 && FCurrent < FFirst) FFirst = FCurrent;
  while (FCurrent > FFirst && TabRect(FCurrent).Right >= FViewWidth) ++FFirst;
  Redraw();
}

void TSheetTabs::Relayout() {
  FWidths.clear();
  FWidths.reserve(FTabs.size());
  // Measured bold, as the shown tab draws its name: a tab keeps its width when it is picked.
  if (FMeasure->RastPort) tk::SetSoftStyle(FMeasure->RastPort, tk::FSF_BOLD, tk::FSF_BOLD);
  for (const TSheetTab& t : FTabs) {
    const int32_t w = FMeasure->RastPort ? tk::TextLength(FMeasure->RastPort, t.Name.data(), int32_t(t.Name.size()))
                                         : int32_t(t.Name.size()) * 8;
    FWidths.push_back(std::min(w, 400) + 2 * kPad);
  }
  FFirst = std::clamp(FFirst, 0, std::max(0, int32_t(FTabs.size()) - 1));
}

void TSheetTabs::SetViewWidth(int32_t AWidth) {
  if (AWidth == FViewWidth) return;
  FViewWidth = AWidth;
  if (FCurrent >= 0) {
    while (FCurrent > FFirst && TabRect(FCurrent).Right >= FViewWidth) ++FFirst;
  }
}

TRect TSheetTabs::TabRect(int32_t AIndex) const {
  if (AIndex < FFirst || AIndex >= int32_t(FTabs.size())) return {};
  int32_t x = 2 * kArrowWidth + kGap;
  for (int32_t i = FFirst; i < AIndex; ++i) x += FWidths[size_t(i)];
  if (x >= FViewWidth) return {};
  return {x, 0, x + FWidths[size_t(AIndex)], kHeight};
}

int32_t TSheetTabs::TabAt(int32_t X, int32_t Y) const {
  if (Y < 0 || Y >= kHeight) return -1;
  int32_t x = 2 * kArrowWidth + kGap;
  for (int32_t i = FFirst; i < int32_t(FTabs.size()) && x < FViewWidth; ++i) {
    if (X >= x && X < x + FWidths[size_t(i)]) return i;
    x += FWidths[size_t(i)];
  }
  return -1;
}

bool TSheetTabs::CanScrollRight() const {
  if (FTabs.empty()) return false;
  const TRect last = TabRect(int32_t(FTabs.size()) - 1);
  return last.Right == 0 || last.Right > FViewWidth;
}

void TSheetTabs::ScrollTabs(int32_t ADelta) {
  const int32_t before = FFirst;
  for (; ADelta < 0 && CanScrollLeft(); ++ADelta) --FFirst;
  for (; ADelta > 0 && CanScrollRight(); --ADelta) ++FFirst;
  if (FFirst != before) Redraw();
}

int32_t TSheetTabs::DropIndex(int32_t X) const {
  // Before the first tab whose middle lies right of X; tabs scrolled out count as before.
  int32_t to = int32_t(FTabs.size());
  for (int32_t i = FFirst; i < int32_t(FTabs.size()); ++i) {
    const TRect r = TabRect(i);
    if (r.Right == 0 || X < (r.Left + r.Right) / 2) {
      to = i;
      break;
    }
  }
  return to > FPress ? to - 1 : to;
}

void TSheetTabs::MouseDown(TMUIMouseBtn Btn, int32_t X, int32_t Y) {
  if (Btn == mmbRight) {
    if (OnTabMenu) Guarded([&] { OnTabMenu(TabAt(X, Y), X, Y); });
    return;
  }
  if (Btn != mmbLeft) return;
  if (X < 2 * kArrowWidth && Y >= 0 && Y < kHeight) {
    ScrollTabs(X < kArrowWidth ? -1 : 1);
    return;
  }
  const int32_t i = TabAt(X, Y);
  if (i < 0) return;
  // The click shows the sheet first: that sets the tabs anew, and the press that may become a
  // drag of the tab is noted after it.
  if (i != FCurrent && OnTabClick) Guarded([&] { OnTabClick(i); });
  if (i >= int32_t(FTabs.size())) return;
  FPress = i;
  FPressX = FDragX = X;
  FDragging = false;
}

void TSheetTabs::MouseMove(int32_t X, int32_t) {
  if (FPress < 0) return;
  if (!FDragging && std::abs(X - FPressX) < 5) return;
  FDragging = true;
  FDragX = X;
  Redraw();
}

void TSheetTabs::MouseUp(TMUIMouseBtn Btn, int32_t X, int32_t) {
  if (Btn != mmbLeft || FPress < 0) return;
  const int32_t from = FPress;
  const bool dragged = FDragging;
  FPress = -1;
  FDragging = false;
  Redraw();
  if (!dragged) return;
  FPress = from;  // DropIndex counts from the dragged tab
  const int32_t to = DropIndex(X);
  FPress = -1;
  if (to != from && OnTabMove) Guarded([&] { OnTabMove(from, to); });
}

void TSheetTabs::DblClick(TMUIMouseBtn Btn, int32_t X, int32_t Y) {
  if (Btn != mmbLeft) return;
  const int32_t i = TabAt(X, Y);
  if (i >= 0 && OnTabDblClick) Guarded([&] { OnTabDblClick(i); });
}

void TSheetTabs::Redraw() { RedrawObject(); }

void TSheetTabs::Paint(tk::RastPort* Rp, TRect DrawRect) {
  const int32_t W = DrawRect.Right - DrawRect.Left, H = DrawRect.Bottom - DrawRect.Top;
  if (W <= 0 || H <= 0 || !Rp || !Rp->bitMap) return;
  if (W != FViewWidth) SetViewWidth(W);
  if (!FBuffer || FBuffer->Width != W || FBuffer->Height != H)
    FBuffer = std::make_unique<TDrawBuffer>(W, H, int32_t(tk::GetBitMapAttr(Rp->bitMap, tk::BMA_DEPTH)), Rp->bitMap);
  TDrawBuffer& b = *FBuffer;
  if (!b.RastPort) return;
  b.Clear(0);
  tk::TextExtent te;
  tk::TextExtentOf(b.RastPort, "Xg", 2, &te);
  const int32_t baseline = (H + (-te.te_Extent_MinY)) / 2 - 1;

  // The arrows: a triangle each, grey when there is nothing to scroll to.
  auto arrow = [&](TRect r, bool left, bool enabled) {
    b.Frame3D({r.Left, r.Top, r.Right - 1, r.Bottom - 1}, true);
    b.SetAPen(enabled ? 1 : 3);
    const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    for (int32_t k = 0; k < 5; ++k) {
      const int32_t x = left ? cx - 2 + k : cx + 2 - k;
      b.Line(x, cy - k, x, cy + k);
    }
  };
  arrow(LeftArrowRect(), true, CanScrollLeft());
  arrow(RightArrowRect(), false, CanScrollRight());

  b.SetAPen(1);
  b.Line(2 * kArrowWidth + kGap, 0, W, 0);  // the grid's lower edge the tabs hang from
  for (int32_t i = FFirst; i < int32_t(FTabs.size()); ++i) {
    const TRect r = TabRect(i);
    if (r.Right == 0) break;
    const TSheetTab& t = FTabs[size_t(i)];
    const bool shown = i == FCurrent;
    const TRect box{r.Left, shown ? 0 : 1, r.Right - 1, H - (shown ? 1 : 3)};
    uint32_t textPen = 1;
    if (HasColor(t.Color) && !shown) {
      ColorPen pen(t.Color);
      b.SetAPen(pen.Pen(0));
      b.FillRect(box);
      textPen = TextPenOn(t.Color);
    } else {
      b.SetAPen(shown ? 2 : 0);
      b.FillRect(box);
      if (HasColor(t.Color)) {
        // The shown tab keeps its colour as a bar along its foot.
        ColorPen pen(t.Color);
        b.SetAPen(pen.Pen(0));
        b.FillRect({box.Left + 1, box.Bottom - 3, box.Right - 1, box.Bottom});
      }
    }
    b.SetAPen(1);
    b.Line(box.Left, box.Top, box.Left, box.Bottom);
    b.Line(box.Left, box.Bottom, box.Right, box.Bottom);
    b.Line(box.Right, box.Top, box.Right, box.Bottom);
    if (!shown) b.Line(box.Left, 0, box.Right, 0);
    b.SetAPen(textPen);
    tk::SetSoftStyle(b.RastPort, shown ? tk::FSF_BOLD : tk::FS_NORMAL, tk::FSF_BOLD);
    b.TextOut(r.Left + kPad, baseline, t.Name);
    tk::SetSoftStyle(b.RastPort, tk::FS_NORMAL, tk::FSF_BOLD);
  }
  // Where a dragged tab would land.
  if (FDragging && FPress >= 0) {
    const int32_t n = int32_t(FTabs.size()), to = DropIndex(FDragX);
    const int32_t before = to < FPress ? to : to + 1;  // the tab it lands in front of
    const TRect r = TabRect(std::min(before, n - 1));
    const int32_t x = r.Right == 0 ? W - 2 : before < n ? r.Left : r.Right - 1;
    b.SetAPen(3);
    b.FillRect({std::max(0, x - 1), 0, x + 1, H - 1});
  }
  b.DrawToRastPort(DrawRect.Left, DrawRect.Top, W, H, Rp);
}

}  // namespace orla
