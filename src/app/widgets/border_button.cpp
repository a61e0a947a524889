/*
 * Draws small pictures of border layouts and offers them in a pop-up under a button. Each picture
 * looks up its line flags by index, draws them into a buffer and keeps them in Borders. A click on
 * a picture hands those flags to OnBorderSelect and closes the pop-up. The pop-up window is built
 * anew for each showing, while the picture group moves from the old window to the new one.
 */
#include "orla/app/widgets/border_button.h"

#include "orla/platform/ids.h"

namespace orla {

namespace {
constexpr TBorderLines kLayouts[12] = {0x00000000u, 0x80000000u, 0x40000000u, 0xC0000000u, 0x20000000u, 0x10000000u,
                                       0x30000000u, 0xF0000000u, 0x34000000u, 0xF4000000u, 0xF8000000u, 0xFC000000u};
}

TBorderImage::~TBorderImage() = default;

// An index outside 0 to 11 gives no lines.
TBorderLines TBorderImage::LinesOf(int32_t AIndex) { return AIndex >= 0 && AIndex < 12 ? kLayouts[AIndex] : 0; }

void TBorderImage::DrawBorders(int32_t AIndex) {
  // These settings are made only while the image has no object yet; later calls just redraw the
  // bitmap.
  if (!HasObj()) {
    SetInputMode(1);
    SetFrame(1);
  }
  SetBitmapWidth(24);
  SetBitmapHeight(24);
  if (!HasObj()) {
    SetFixWidth(BitmapWidth());
    SetFixHeight(BitmapHeight());
  }
  const int32_t w = BitmapWidth(), h = BitmapHeight();
  auto buffer = std::make_unique<TDrawBuffer>(w, h, 2, nullptr);
  buffer->Clear(2);
  Borders = LinesOf(AIndex);
  buffer->SetAPen(1);
  if (Borders & blLeft) buffer->Line(4, 4, 4, h - 4);
  if (Borders & blRight) buffer->Line(w - 4, 4, w - 4, h - 4);
  if (Borders & blTop) buffer->Line(4, 4, w - 4, 4);
  if (Borders & blBottom) buffer->Line(4, h - 4, w - 4, h - 4);
  if (Borders & blInnerHoriz) buffer->Line(4, h / 2, w - 4, h / 2);
  if (Borders & blInnerVert) buffer->Line(w / 2, 4, w / 2, h - 4);
  SetBitmap(buffer->BitMap);
  Buffer = std::move(buffer);  // the old buffer goes only once the image shows the new one
}

TBorderButton::TBorderButton() {
  DrawBorders(11);
  SetTransparent(0);
  OnClick = [this](TObject* s) { ShowPopup(s); };
  Popup = new TMUIWindow;
  Popup->SetBorderless(true);
  Pictures = new TMUIGroup;
  Pictures->SetColumns(4);
  Pictures->SetParent(Popup);
  for (int32_t i = 0; i < 12; ++i) {
    auto* img = new TBorderImage;
    img->DrawBorders(i);
    img->OnClick = [this](TObject* s) { PictureClick(s); };
    img->SetParent(Pictures);
    Images[i] = img;
  }
}

TBorderButton::~TBorderButton() = default;  // the application frees the pop-up

void TBorderButton::ShowPopup(TObject*) {
  // Under the button; the toolkit keeps the pop-up inside the screen.
  int32_t x = LeftEdge(), y = TopEdge() + Height();
  // The button's position is relative to its window, so the window's own position is added.
  if (TMUIWindow* w = WindowObject()) {
    x += w->LeftEdge();
    y += w->TopEdge();
  }
  // The pictures must leave the old pop-up before it is deleted, as they are used again in the new
  // one.
  Pictures->SetParent(nullptr);
  delete Popup;
  Popup = new TMUIWindow;
  Popup->SetBorderless(true);
  Popup->SetCloseGadget(false);
  Popup->SetDragBar(false);
  Popup->SetDepthGadget(false);
  Popup->SetSizeGadget(false);
  Popup->SetLeftEdge(x);
  Popup->SetTopEdge(y);
  Popup->OnDeactivate = [this](TObject*) { Popup->Close(); };
  Pictures->SetParent(Popup);
  Popup->Show();
}

void TBorderButton::PictureClick(TObject* Sender) {
  auto* img = dynamic_cast<TBorderImage*>(Sender);
  // A sender that is no picture selects nothing, but the pop-up still closes.
  if (img && OnBorderSelect) OnBorderSelect(this, img->Borders);
  Popup->Close();
}

}  // namespace orla
