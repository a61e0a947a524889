// The toolbar's border button: a picture of the full grid that opens a borderless pop-up of
// twelve border layouts; a choice reports its line flags.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "orla/gui/draw_panel.h"
#include "orla/gui/group.h"
#include "orla/gui/image.h"
#include "orla/gui/window.h"

namespace orla {

// Line flags, element e is 0x80000000 >> e.
using TBorderLines = uint32_t;
inline constexpr TBorderLines blLeft = 0x80000000u, blRight = 0x40000000u, blTop = 0x20000000u,
                              blBottom = 0x10000000u, blInnerVert = 0x08000000u, blInnerHoriz = 0x04000000u;

class TBorderImage : public TMUIBitmap {
 public:
  ~TBorderImage() override;
  const char* ClassName() const override { return "TBorderImage"; }
  // Makes the image a 24 x 24 picture of layout AIndex (0..11; others draw no line).
  void DrawBorders(int32_t AIndex);
  static TBorderLines LinesOf(int32_t AIndex);

  TBorderLines Borders = 0;
  std::unique_ptr<TDrawBuffer> Buffer;
};

using TBorderSelectEvent = std::function<void(TObject* Sender, TBorderLines ABorders)>;

class TBorderButton : public TBorderImage {
 public:
  TBorderButton();
  ~TBorderButton() override;
  const char* ClassName() const override { return "TBorderButton"; }

  TBorderSelectEvent OnBorderSelect;
  TMUIWindow* Popup = nullptr;
  TMUIGroup* Pictures = nullptr;
  std::array<TBorderImage*, 12> Images{};

 private:
  void ShowPopup(TObject* Sender);
  void PictureClick(TObject* Sender);
};

}  // namespace orla
