/*
 * Drives a colour button by clicking its widgets and compares the model with what is drawn. A test
 * opens the palette, clicks a swatch or goes on to the chooser window, then checks the button's
 * colour, the row of recent colours and the number of select callbacks. Drawn pixels are converted
 * to the button's own byte order, so both can be compared directly. Picking closes the palette, so
 * it is opened again before each further palette pick.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "orla/app/widgets/color_button.h"
#include "dialog_env.h"
#include "grid_env.h"
#include "orla/platform/graphics.h"

namespace orla {
namespace {

using namespace testing;

// What a swatch shows, as 0x00BBGGRR (its middle pixel), or the no-colour mark.
uint32_t Shown(TColorImage* s) {
  const uint32_t rgb = tk::ReadPixelRGB(s->Buffer->RastPort, s->Size / 2, 1) & 0xffffff;
  // Swaps red and blue and leaves green in place: a pixel of 0xFF8800 becomes 0x0088FF.
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// A fresh fixture is built for each test, so selects counts from zero.
class ColorButtonTest : public ::testing::Test {
 protected:
  ColorButtonTest() {
    button = new TColorButton;
    button->SetParent(env.g->WindowObject());
    button->OnColorSelect = [this](TObject* s) {
      EXPECT_EQ(s, button);
      ++selects;
    };
  }
  void OpenPalette() {
    Click(tk::ObjectWidget(button->Arrow->MUIObj));
    ASSERT_TRUE(button->PaletteWin->Open());
  }
  void Pick(TColorImage* s) { Click(tk::ObjectWidget(s->MUIObj)); }
  std::vector<uint32_t> RecentColors() {
    std::vector<uint32_t> out;
    for (TColorImage* r : button->Recent) out.push_back(r->Color());
    return out;
  }

  GridEnv env;
  TColorButton* button = nullptr;
  int selects = 0;
};

TEST_F(ColorButtonTest, PaletteAndRecentRow) {
  ASSERT_EQ(button->Palette.size(), 256u);
  std::set<uint32_t> distinct;
  // Starts at 1 because entry 0 is the no-colour cross, which has no palette colour to match.
  for (size_t i = 1; i < 256; ++i) {
    EXPECT_EQ(button->Palette[i]->Color(), TColorButton::PaletteColor(int32_t(i)));
    EXPECT_EQ(Shown(button->Palette[i]), button->Palette[i]->Color()) << i;
    distinct.insert(button->Palette[i]->Color());
  }
  // 255 colours went in, so at most four may be repeats.
  EXPECT_GT(distinct.size(), 250u);  // the swatches are not all one colour
  EXPECT_EQ(button->Palette[0]->Color(), clNoColor);
  EXPECT_EQ(RecentColors(), std::vector<uint32_t>(12, 0u));

  OpenPalette();
  Pick(button->Palette[0]);  // the cross
  EXPECT_FALSE(button->PaletteWin->Open());
  EXPECT_EQ(button->Color(), clNoColor);
  EXPECT_EQ(selects, 1);

  const uint32_t red = button->Palette[10]->Color(), blue = button->Palette[100]->Color();
  OpenPalette();
  Pick(button->Palette[10]);
  std::vector<uint32_t> after = RecentColors();
  EXPECT_EQ(after[0], red);
  OpenPalette();
  Pick(button->Palette[10]);  // the same colour again: the row stays
  EXPECT_EQ(RecentColors(), after);
  OpenPalette();
  Pick(button->Palette[100]);
  // The new colour goes in front, the others move one place and the oldest drops out, so the row
  // keeps its 12 entries.
  std::vector<uint32_t> shifted = {blue};
  shifted.insert(shifted.end(), after.begin(), after.end() - 1);
  EXPECT_EQ(RecentColors(), shifted);
  EXPECT_EQ(button->Color(), blue);

  // The current swatch re-applies its colour.
  const int before = selects;
  Pick(button->Current);
  EXPECT_EQ(selects, before + 1);
  EXPECT_EQ(button->Color(), blue);
}

TEST_F(ColorButtonTest, ChooserGivesItsColour) {
  OpenPalette();
  // Sets no colour first, as the chooser's starting values depend on the button's colour.
  Pick(button->Palette[0]);
  OpenPalette();
  Click(In(button->PaletteWin, "Text.mui", "Choose Color"));
  ASSERT_TRUE(button->ColorWin->Open());
  EXPECT_EQ(button->Chooser->Red(), 0u);  // no colour starts at black
  EXPECT_EQ(button->Chooser->Green(), 0u);
  EXPECT_EQ(button->Chooser->Blue(), 0u);
  // Each component is 32 bits wide with its value in the top byte: red 0xFF and green 0x88 give
  // 0x000088FF.
  button->Chooser->SetRed(0xFF000000u);
  button->Chooser->SetGreen(0x88000000u);
  button->Chooser->SetBlue(0);
  const int before = selects;
  Click(In(button->ColorWin, "Text.mui", "Ok"));
  EXPECT_EQ(button->Color(), 0x000088FFu);
  EXPECT_EQ(Shown(button->Current), 0x000088FFu);
  EXPECT_EQ(selects, before + 1);
  EXPECT_EQ(button->Recent[0]->Color(), 0x000088FFu);
  EXPECT_FALSE(button->ColorWin->Open());
}

TEST_F(ColorButtonTest, SwatchesKeepTheirColoursWhileCellsArePainted) {
  tk::ColorMap* cm = tk::ScreenColorMap();
  OpenPalette();
  Pick(button->Palette[77]);
  std::vector<uint32_t> colors, shown;
  for (TColorImage* s : button->Palette) {
    colors.push_back(s->Color());
    shown.push_back(Shown(s));
  }
  // Fills 30 rows of 10 cells with 300 different colours, more than a map of 256 pens can hold.
  for (int32_t i = 0; i < 300; ++i) {
    const uint32_t row = uint32_t(i / 10), col = uint32_t(i % 10);
    env.doc.Sheet()->WriteBackgroundColor(env.doc.Sheet()->GetCell(row, col), uint32_t(i * 0x010305 + 7) & 0xFFFFFF);
  }
  env.g->RedrawAll();
  env.Shot();
  for (size_t i = 0; i < button->Palette.size(); ++i) {
    EXPECT_EQ(button->Palette[i]->Color(), colors[i]) << i;
    EXPECT_EQ(Shown(button->Palette[i]), shown[i]) << i;
  }
  OpenPalette();
  Pick(button->Palette[200]);
  EXPECT_EQ(button->Color(), colors[200]);
  // Neither swatches nor cells may leave a use count on pens 4 to 255.
  for (int pen = 4; pen < 256; ++pen) EXPECT_EQ(cm->useCount[pen], 0) << pen;
}

}  // namespace
}  // namespace orla
