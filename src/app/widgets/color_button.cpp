/*
 * Draws colour swatches and runs the pop-up and chooser that change a button's current colour. A
 * swatch keeps its colour as a number beside its pixels, and choices travel between swatches as
 * that number. A palette click goes through PaletteChosen, which records the colour as recent, and
 * on to SwatchChosen; a recent swatch goes straight to SwatchChosen; the chooser's Ok goes to
 * TakeColor. Both ends update Current before they call OnColorSelect, since the listener reads
 * Color() from it.
 */
#include "orla/app/widgets/color_button.h"

#include <algorithm>

#include "orla/platform/graphics.h"
#include "orla/platform/ids.h"
#include "orla/platform/panel.h"

namespace orla {

namespace {

// Swaps the red and blue bytes and leaves green in place: 0xFF8000 becomes 0x0080FF.
uint32_t FromRGB(uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

}  // namespace

// ---- Swatch -------------------------------------------------------------------------------------

TColorImage::TColorImage(int32_t ASize) : Size(ASize) {
  SetInputMode(1);
  SetBitmapWidth(ASize);
  SetBitmapHeight(ASize);
  SetFixWidth(ASize);
  SetFixHeight(ASize);
  Buffer = std::make_unique<TDrawBuffer>(ASize, ASize, 8, nullptr);
  Buffer->Clear(2);
  SetBitmap(Buffer->BitMap);
  // Records the screen's colour for pen 2, the pen the buffer was just cleared with, so that
  // Color() matches the picture from the start.
  FColor = FromRGB(tk::ScreenColorMap()->rgb[2]);
}

TColorImage::~TColorImage() = default;

void TColorImage::Cross() {
  Buffer->Clear(0);
  Buffer->SetAPen(1);
  Buffer->Line(0, 0, Size, Size);
  Buffer->Line(Size, 0, 0, Size);
  FColor = clNoColor;
}

void TColorImage::SetPen(int32_t APen) {
  if (APen < 0) {
    Cross();
  } else {
    Buffer->Clear(uint32_t(APen));
    FColor = FromRGB(tk::ScreenColorMap()->rgb[APen & 0xFF]);
  }
  // Without a toolkit object there is nothing to redraw yet; the buffer already holds the new
  // picture.
  if (HasObj()) tk::MUI_Redraw(MUIObj, tk::MADF_DRAWOBJECT);
}

void TColorImage::SetColor(uint32_t AColor) {
  // clNoColor lies above this limit, so copying one swatch's Color() into another carries the
  // no-colour cross along.
  if (AColor > 0x00FFFFFFu) {
    Cross();
  } else {
    tk::ColorMap* cm = tk::ScreenColorMap();
    const uint32_t r = AColor & 0xFF, g = (AColor >> 8) & 0xFF, b = (AColor >> 16) & 0xFF;
    // Each byte moves to the top of a 32-bit channel: 0x80 becomes 0x80000000. If no pen can be
    // had, the swatch is drawn in pen 1 but still reports AColor.
    const int32_t pen = tk::ObtainBestPenA(cm, r * 0x01000000u, g * 0x01000000u, b * 0x01000000u, nullptr);
    Buffer->Clear(pen >= 0 ? uint32_t(pen) : 1);
    if (pen >= 0) tk::ReleasePen(cm, uint32_t(pen));  // the pixels keep the colour
    FColor = AColor;
  }
  if (HasObj()) tk::MUI_Redraw(MUIObj, tk::MADF_DRAWOBJECT);
}

// ---- Button -------------------------------------------------------------------------------------

uint32_t TColorButton::PaletteColor(int32_t AIndex) {
  const int32_t i = AIndex - 1;
  if (i < 0) return clNoColor;
  if (i < 4) return FromRGB(tk::ScreenColorMap()->rgb[i]);
  // The cube counts red fastest, then green, then blue, in steps of 51. AIndex 12 gives k = 7, so
  // red and green are 51 and blue 0; AIndex 220 gives k = 215, which is white.
  if (i < 4 + 216) {
    const int32_t k = i - 4;
    const uint32_t r = uint32_t(k % 6) * 51, g = uint32_t((k / 6) % 6) * 51, b = uint32_t(k / 36) * 51;
    return r | (g << 8) | (b << 16);
  }
  // 35 greys between black and white, neither included (the cube has both).
  const uint32_t v = uint32_t(std::min(i - 220, 34) + 1) * 255 / 36;
  return v | (v << 8) | (v << 16);
}

TColorButton::TColorButton() {
  SetFrame(0);
  SetHoriz(true);
  Current = new TColorImage(24);
  Current->SetFrame(1);
  Current->SetTransparent(0);
  Current->SetParent(this);
  Current->SetPen(2);
  // A click on the current swatch changes no colour, but SwatchChosen still reports it, so the
  // colour can be applied again.
  Current->OnClick = [this](TObject* s) { SwatchChosen(s); };
  Arrow = new TMUIImage;
  Arrow->SetFixHeight(24);
  Arrow->SetInputMode(1);
  Arrow->SetFrame(1);
  Arrow->OnClick = [this](TObject* s) { ShowPalette(s); };
  Arrow->Spec().SetSpec(tk::MUII_ArrowDown);
  Arrow->SetParent(this);

  PaletteWin = new TMUIWindow;
  PaletteWin->SetBorderless(true);
  Parking = new TMUIWindow;
  Parking->SetBorderless(true);
  Contents = new TMUIGroup;
  Contents->SetParent(PaletteWin);
  FCaption = "\x1b" "bColor";
  CaptionText = new TMUIText(FCaption);
  CaptionText->SetParent(Contents);

  auto* grid = new TMUIGroup;
  grid->SetParent(Contents);
  grid->SetColumns(16);
  // The swatch count follows the bitmap's depth, capped at 8 bits: at most 256, of which swatch 0
  // is the cross and the others come from PaletteColor.
  const int32_t depth = std::min<int32_t>(int32_t(tk::GetBitMapAttr(Current->Buffer->BitMap, tk::BMA_DEPTH)), 8);
  const int32_t count = 1 << depth;
  Palette.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    auto* s = new TColorImage(10);
    if (i == 0)
      s->SetPen(-1);
    else
      s->SetColor(PaletteColor(i));
    s->OnClick = [this](TObject* x) { PaletteChosen(x); };
    s->SetParent(grid);
    Palette.push_back(s);
  }

  auto* recent = new TMUIGroup;
  recent->SetHoriz(true);
  recent->SetParent(Contents);
  (new TMUIText("Last:"))->SetParent(recent);
  // These call SwatchChosen directly, so reusing a recent colour does not reorder the list.
  for (auto& r : Recent) {
    r = new TColorImage(10);
    r->SetPen(1);
    r->OnClick = [this](TObject* x) { SwatchChosen(x); };
    r->SetParent(recent);
  }
  auto* choose = new TMUIButton("Choose Color");
  choose->OnClick = [this](TObject* s) { OpenColorWin(s); };
  choose->SetParent(Contents);

  ColorWin = new TMUIWindow;
  ColorWin->OnDeactivate = [this](TObject*) { ColorWin->Close(); };
  ColorWin->SetLeftEdge(-2);
  ColorWin->SetTopEdge(-2);
  ColorWin->SetHeight(-130);
  ColorWin->SetWidth(-130);
  Chooser = new TMUIColorAdjust;
  Chooser->SetParent(ColorWin);
  auto* buttons = new TMUIGroup;
  buttons->SetHoriz(true);
  buttons->SetParent(ColorWin);
  auto* ok = new TMUIButton("Ok");
  ok->OnClick = [this](TObject* s) { TakeColor(s); };
  ok->SetParent(buttons);
  auto* cancel = new TMUIButton("Cancel");
  cancel->OnClick = [this](TObject*) { ColorWin->Close(); };
  cancel->SetParent(buttons);
}

TColorButton::~TColorButton() = default;  // the application frees the windows

void TColorButton::SetCaption(const std::string& AValue) {
  FCaption = AValue;
  CaptionText->SetContents(AValue);
}

void TColorButton::Redraw() {
  if (HasObj()) tk::MUI_Redraw(MUIObj, tk::MADF_DRAWOBJECT);
}

void TColorButton::ShowPalette(TObject*) {
  // Under the arrow; the toolkit keeps the pop-up inside the screen.
  int32_t x = Arrow->LeftEdge(), y = Arrow->TopEdge() + Arrow->Height();
  if (TMUIWindow* w = Arrow->WindowObject()) {
    x += w->LeftEdge();
    y += w->TopEdge();
  }
  // The contents move to the parking window before the old pop-up is deleted, because Palette,
  // Recent and CaptionText keep pointing at these gadgets.
  Contents->SetParent(Parking);
  delete PaletteWin;
  PaletteWin = new TMUIWindow;
  PaletteWin->SetBorderless(true);
  PaletteWin->SetCloseGadget(false);
  PaletteWin->SetDragBar(false);
  PaletteWin->SetDepthGadget(false);
  PaletteWin->SetSizeGadget(false);
  PaletteWin->SetLeftEdge(x);
  PaletteWin->SetTopEdge(y);
  PaletteWin->OnDeactivate = [this](TObject*) { PaletteWin->Close(); };
  Contents->SetParent(PaletteWin);
  PaletteWin->Show();
}

void TColorButton::PushRecent(uint32_t AColor) {
  if (Recent[0]->Color() == AColor) return;
  // Runs from the oldest entry down so that each colour is copied before it is overwritten; the
  // twelfth drops out. Only the newest entry was compared above, so pushing B onto A, B, C gives
  // B, A, B, C.
  for (size_t i = 11; i >= 1; --i) Recent[i]->SetColor(Recent[i - 1]->Color());
  Recent[0]->SetColor(AColor);
}

void TColorButton::PaletteChosen(TObject* Sender) {
  if (auto* s = dynamic_cast<TColorImage*>(Sender)) PushRecent(s->Color());
  SwatchChosen(Sender);
}

void TColorButton::SwatchChosen(TObject* Sender) {
  auto* s = dynamic_cast<TColorImage*>(Sender);
  if (s && s != Current && Current->Color() != s->Color()) {
    Current->SetColor(s->Color());
    Redraw();
  }
  PaletteWin->Close();
  // Reported even when the colour stayed the same, so one colour can be given to several
  // selections in turn.
  if (OnColorSelect) OnColorSelect(this);
}

void TColorButton::OpenColorWin(TObject*) {
  PaletteWin->Close();  // the chooser takes over from the pop-up
  if (ColorWin->Open()) ColorWin->Close();
  uint32_t c = Color();
  if (c > 0x00FFFFFFu) c = 0;  // no colour starts at black
  // The chooser's channels are 32 bits wide with the colour byte on top: 0x00804020 gives red
  // 0x20000000, green 0x40000000 and blue 0x80000000. TakeColor shifts them back.
  Chooser->SetRed((c & 0xFF) << 24);
  Chooser->SetGreen((c & 0xFF00) << 16);
  Chooser->SetBlue((c & 0xFF0000) << 8);
  ColorWin->Show();
}

void TColorButton::TakeColor(TObject*) {
  const uint32_t c = (Chooser->Red() >> 24) | ((Chooser->Green() >> 24) << 8) | ((Chooser->Blue() >> 24) << 16);
  Current->SetColor(c);
  PushRecent(Current->Color());
  Redraw();
  ColorWin->Close();
  if (OnColorSelect) OnColorSelect(this);
}

}  // namespace orla
