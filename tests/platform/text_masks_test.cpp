// Plain ASCII texts drawn from the kept glyph masks against the font engine's own drawing of
// the same texts: every pixel equal, on uneven backgrounds, under clips, in every style.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "orla/platform/graphics.h"
#include "orla/platform/toolkit.h"

namespace orla::tk {
namespace {

// An off-screen drawing surface of 260 by 90 pixels. Members are initialised in the order they are
// declared, so li and bm must stay above the layer built from them, and rp below the layer it
// comes from. The destructor takes them down in reverse.
struct Canvas {
  static constexpr int W = 260, H = 90;
  Layer_Info* li = NewLayerInfo();
  BitMap* bm = AllocBitMap(W, H, 24, BMF_MINPLANES, nullptr);
  Layer* layer = CreateUpfrontLayer(li, bm, 0, 0, W - 1, H - 1, LAYERSIMPLE, nullptr);
  RastPort* rp = LayerRastPort(layer);
  ~Canvas() {
    DeleteLayer(0, layer);
    DisposeLayerInfo(li);
    FreeBitMap(bm);
  }
};

struct Look {
  const char* Family;
  int32_t Px;
  uint32_t Style;
  bool Antialias;
  uint32_t Pen, Back;  // 0xRRGGBB
};

// Draws the texts onto a background of bands in many colours (so that glyphs blend over more
// than one), some at the edges and through a clip; returns the pixels.
QImage Draw(bool masks, TextFont* font, const Look& look, ClipRect clip) {
  EnsureQtApplication();
  // The switch is not tied to the canvas and outlasts this call, so it is set back to true before
  // returning; otherwise a run with masks off would change later drawing.
  SetGlyphMasks(masks);
  Canvas c;
  // Each colour part goes in at the top of 32 bits: Back 0xe0f0ff is passed as 0xe0000000,
  // 0xf0000000 and 0xff000000.
  const int32_t back = ObtainBestPenA(ScreenColorMap(), (look.Back >> 16) << 24, ((look.Back >> 8) & 0xff) << 24,
                                      (look.Back & 0xff) << 24, nullptr);
  const int32_t pen = ObtainBestPenA(ScreenColorMap(), (look.Pen >> 16) << 24, ((look.Pen >> 8) & 0xff) << 24,
                                     (look.Pen & 0xff) << 24, nullptr);
  SetAPen(c.rp, uint32_t(back));
  RectFill(c.rp, 0, 0, Canvas::W - 1, Canvas::H - 1);
  // Stripes three pixels wide in every seven, cycling through pens 0 to 3, with tops from row 30
  // to 34: x = 14 gives pen 2 and top 34.
  for (int32_t x = 0; x < Canvas::W; x += 7) {
    SetAPen(c.rp, (x / 7) % 4);
    RectFill(c.rp, x, 30 + (x % 5), x + 2, 60);
  }
  MUI_RenderInfo mri{c.rp};
  // ClipRect edges are inclusive but the call wants a size, hence the + 1: minX 33 and maxX 34
  // make a clip two pixels wide.
  void* clipping = MUI_AddClipping(&mri, clip.minX, clip.minY, clip.maxX - clip.minX + 1, clip.maxY - clip.minY + 1);
  SetFont(c.rp, font);
  SetSoftStyle(c.rp, look.Style, AskSoftStyle(c.rp));
  SetTextAntialias(c.rp, look.Antialias);
  SetAPen(c.rp, uint32_t(pen));
  const std::string texts[] = {"1234.25", "-0.5E+12", "Wavy fjord, ffi; AVATAR", "#####", "(x){y}[z]|~`^@"};
  int32_t y = 14;
  for (const std::string& t : texts) {
    // y runs 14, 31, 48, 65, 82. Of these 48 alone divides by 3, so the third text starts at -3
    // and is cut by the left edge.
    Move(c.rp, y % 3 == 0 ? -3 : 2, y);
    Text(c.rp, t.data(), int32_t(t.size()));
    y += 17;
  }
  Move(c.rp, Canvas::W - 20, 50);  // runs off the right edge
  Text(c.rp, "Overflow", 8);
  MUI_RemoveClipping(&mri, clipping);
  ReleasePen(ScreenColorMap(), uint32_t(pen));
  ReleasePen(ScreenColorMap(), uint32_t(back));
  SetGlyphMasks(true);
  // The copy owns its pixels, which matters because c frees the bitmap when this function returns.
  return BitMapImage(c.bm).copy();
}

TEST(TextMasks, DrawExactlyWhatTheFontEngineDraws) {
  const Look looks[] = {
      {"DejaVu Sans", 13, 0, true, 0x000000, 0xffffff},
      {"DejaVu Sans", 13, FSF_BOLD, true, 0x0000ff, 0xffff00},
      {"DejaVu Sans", 13, FSF_ITALIC, true, 0x20a040, 0x101010},
      {"DejaVu Sans", 9, FSF_BOLD | FSF_ITALIC, true, 0xffffff, 0x7f7f7f},
      {"DejaVu Serif", 21, 0, true, 0xc05000, 0xe0f0ff},
      {"DejaVu Sans", 13, 0, false, 0x000000, 0xffffff},
      {"DejaVu Sans Mono", 17, FSF_ITALIC, false, 0x808000, 0x00c000},
      {"DejaVu Sans", 13, FSF_UNDERLINED, true, 0x000000, 0xffffff},  // the engine's own
      {"DejaVu Sans", 70, 0, true, 0x000000, 0xffffff},               // too large for masks
  };
  const ClipRect clips[] = {{0, 0, Canvas::W - 1, Canvas::H - 1}, {5, 9, 120, 40}, {33, 3, 34, 80}};
  for (const Look& look : looks) {
    TextFont* font = OpenFont(look.Family, look.Px);
    for (const ClipRect& clip : clips) {
      const QImage want = Draw(false, font, look, clip), got = Draw(true, font, look, clip);
      // differ++ == 0 holds at the first mismatch alone, so firstX and firstY keep that spot while
      // differ counts on; with equal images they stay -1.
      int differ = 0, firstX = -1, firstY = -1;
      for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
          if (want.pixel(x, y) != got.pixel(x, y) && differ++ == 0) firstX = x, firstY = y;
      EXPECT_EQ(differ, 0) << look.Family << " " << look.Px << "px style " << look.Style << " aa "
                           << look.Antialias << " clip " << clip.minX << "," << clip.minY << ": first at "
                           << firstX << "," << firstY;
    }
    CloseFont(font);
  }
}

TEST(TextMasks, MeasureAsTheyDraw) {
  EnsureQtApplication();
  Canvas c;
  for (const char* t : {"0", "12.5", "Wavy fjord", "a\tb"}) {
    const auto n = int32_t(std::strlen(t));
    // cpX is where the pen stands after Text; started at 3, its advance must equal TextLength,
    // even for the tab.
    Move(c.rp, 3, 20);
    Text(c.rp, t, n);
    EXPECT_EQ(c.rp->cpX - 3, TextLength(c.rp, t, n)) << t;
  }
}

}  // namespace
}  // namespace orla::tk
