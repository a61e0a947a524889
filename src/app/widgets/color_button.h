// The toolbar's colour buttons: the current colour with an arrow that opens a pop-up of the
// palette, the recently used colours and a colour chooser. Colours are 0x00BBGGRR;
// 0x20000000 is no colour.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "orla/gui/draw_panel.h"
#include "orla/gui/group.h"
#include "orla/gui/image.h"
#include "orla/gui/window.h"

namespace orla {

inline constexpr uint32_t clNoColor = 0x20000000u;

// A square swatch. It records the colour it shows, so that what it reports never depends on
// what a screen pen holds later.
class TColorImage : public TMUIBitmap {
 public:
  explicit TColorImage(int32_t ASize);
  ~TColorImage() override;
  const char* ClassName() const override { return "TColorImage"; }

  // Shows a fixed screen pen (0-3); below 0 the no-colour cross.
  void SetPen(int32_t APen);
  // Shows a colour; values above 0x00FFFFFF show the cross. A pen is borrowed only to draw.
  void SetColor(uint32_t AColor);
  uint32_t Color() const { return FColor; }

  int32_t Size = 0;
  std::unique_ptr<TDrawBuffer> Buffer;

 private:
  void Cross();
  uint32_t FColor = clNoColor;
};

class TColorButton : public TMUIGroup {
 public:
  TColorButton();
  ~TColorButton() override;
  const char* ClassName() const override { return "TColorButton"; }

  // The colour palette swatch i (from 1) shows: the colours of pens 0-3, a 6 x 6 x 6 cube,
  // then greys; 255 entries.
  static uint32_t PaletteColor(int32_t AIndex);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  uint32_t Color() const { return Current->Color(); }

  TNotifyEvent OnColorSelect;

  TMUIImage* Arrow = nullptr;
  TMUIText* CaptionText = nullptr;
  TMUIWindow* PaletteWin = nullptr;
  TMUIWindow* Parking = nullptr;
  TMUIGroup* Contents = nullptr;
  TMUIWindow* ColorWin = nullptr;
  TMUIColorAdjust* Chooser = nullptr;
  std::vector<TColorImage*> Palette;
  std::array<TColorImage*, 12> Recent{};
  TColorImage* Current = nullptr;

 private:
  void ShowPalette(TObject* Sender);
  void PaletteChosen(TObject* Sender);
  void SwatchChosen(TObject* Sender);
  void OpenColorWin(TObject* Sender);
  void TakeColor(TObject* Sender);
  void PushRecent(uint32_t AColor);
  void Redraw();

  std::string FCaption;
};

}  // namespace orla
