/*
 * Checks a button that offers twelve border pictures in a popup. The first test compares each
 * picture pixel by pixel with one drawn from its border bits; the second clicks pictures and
 * records what the callback receives. Both rely on a picture's index standing for a fixed border
 * value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "orla/app/widgets/border_button.h"
#include "dialog_env.h"
#include "orla/platform/graphics.h"

namespace orla {
namespace {

using namespace testing;

// The pen number of each pixel of a picture, found by colour.
std::vector<int> PenMap(TBorderImage* img) {
  // Pixels hold colours, so they are matched against the colours of pens 1 and 2. Any other colour
  // becomes -1, which no expected picture contains, so a stray pixel fails the comparison.
  tk::RastPort* rp = img->Buffer->RastPort;
  const uint32_t pen1 = tk::PenRGB(rp, 1), pen2 = tk::PenRGB(rp, 2);
  std::vector<int> map;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const uint32_t c = tk::ReadPixelRGB(rp, x, y) & 0xffffff;
      map.push_back(c == pen1 ? 1 : c == pen2 ? 2 : -1);
    }
  return map;
}

TEST(BorderButton, PicturesAndTheirLines) {
  AppEnv env;
  auto* win = new TMUIWindow;
  auto* button = new TBorderButton;
  button->SetParent(win);
  win->Show();
  const uint32_t values[12] = {0x00000000u, 0x80000000u, 0x40000000u, 0xC0000000u, 0x20000000u, 0x10000000u,
                               0x30000000u, 0xF0000000u, 0x34000000u, 0xF4000000u, 0xF8000000u, 0xFC000000u};
  EXPECT_EQ(button->Pictures->Columns(), 4);
  for (int i = 0; i < 12; ++i) {
    TBorderImage* img = button->Images[i];
    EXPECT_EQ(img->Borders, values[i]) << i;
    EXPECT_EQ(img->Buffer->Width, 24);
    EXPECT_EQ(img->Buffer->Height, 24);
    // The expected picture: lines in pen 1 at 4 and 20, middle lines at 12, the rest pen 2.
    std::vector<int> want(24 * 24, 2);
    // Both ends are included, so a line from 4 to 20 covers 17 pixels. Pixels are stored row by
    // row as in PenMap: x 4, y 12 is element 12 * 24 + 4 = 292.
    auto line = [&](int x1, int y1, int x2, int y2) {
      for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) want[y * 24 + x] = 1;
    };
    const uint32_t b = values[i];
    if (b & blLeft) line(4, 4, 4, 20);
    if (b & blRight) line(20, 4, 20, 20);
    if (b & blTop) line(4, 4, 20, 4);
    if (b & blBottom) line(4, 20, 20, 20);
    if (b & blInnerHoriz) line(4, 12, 20, 12);
    if (b & blInnerVert) line(12, 4, 12, 20);
    EXPECT_EQ(PenMap(img), want) << "picture " << i;
  }
  EXPECT_EQ(button->Borders, 0xFC000000u);
  win->Close();
}

TEST(BorderButton, AChoiceFiresOnceAndClosesThePopup) {
  AppEnv env;
  auto* win = new TMUIWindow;
  auto* button = new TBorderButton;
  button->SetParent(win);
  win->Show();
  std::vector<TBorderLines> chosen;
  button->OnBorderSelect = [&](TObject* sender, TBorderLines lines) {
    EXPECT_EQ(sender, button);
    chosen.push_back(lines);
  };
  // Picture 0 has no lines but still has to report its choice, as value 0. The popup closes after
  // each pick, so every round opens it again.
  for (int pick : {6, 0, 11}) {
    Click(tk::ObjectWidget(button->MUIObj));
    ASSERT_TRUE(button->Popup->Open());
    Click(tk::ObjectWidget(button->Images[pick]->MUIObj));
    EXPECT_FALSE(button->Popup->Open());
  }
  // A callback fired twice for one click would add an entry and fail here.
  EXPECT_EQ(chosen, (std::vector<TBorderLines>{0x30000000u, 0u, 0xFC000000u}));
  EXPECT_EQ(button->Borders, 0xFC000000u);  // the button keeps the full grid
  win->Close();
}

}  // namespace
}  // namespace orla
