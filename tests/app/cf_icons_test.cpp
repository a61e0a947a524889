// Icon-set icons drawn as their shapes: which way an arrow points, what a symbol, a star or a
// quarter fills, in the set's colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/app/grid/cf_icons.h"
#include "orla/gui/draw_panel.h"

namespace orla {
namespace {

constexpr uint32_t kRed = 0xE03B3B, kAmber = 0xF8C01E, kGreen = 0x4AA650, kGrey = 0x808080;
constexpr uint32_t kGold = 0xF5B800, kLight = 0xD0D0D0, kWhite = 0xFFFFFF, kBlack = 0x202020;
constexpr uint32_t kBackground = 0x010203;  // not a colour any icon uses

TEST(CFIcons, ShapesPointAndFillAsTheirStopSays) {
  struct Probe {
    double x, y;
    uint32_t rgb;  // kBackground: nothing drawn there
  };
  struct Case {
    const char* set;
    int32_t icon, count;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases{
      // Up: the head's wide part is above the middle; down: below it.
      {"3Arrows", 2, 3, {{0.2, 0.4, kGreen}, {0.2, 0.6, kBackground}, {0.5, 0.1, kGreen}}},
      {"3Arrows", 0, 3, {{0.2, 0.6, kRed}, {0.2, 0.4, kBackground}, {0.5, 0.9, kRed}}},
      {"3Arrows", 1, 3, {{0.6, 0.2, kAmber}, {0.2, 0.2, kBackground}, {0.9, 0.5, kAmber}}},
      {"5ArrowsGray", 4, 5, {{0.5, 0.1, kGrey}, {0.2, 0.6, kBackground}}},
      // Diagonal up-right: the tip reaches towards the top-right corner, nothing at the bottom-right.
      {"4ArrowsGray", 2, 4, {{0.78, 0.22, kGrey}, {0.9, 0.9, kBackground}, {0.95, 0.05, kBackground}}},
      {"3Triangles", 0, 3, {{0.5, 0.8, kRed}, {0.1, 0.2, kRed}, {0.1, 0.8, kBackground}}},
      {"3Triangles", 1, 3, {{0.5, 0.5, kAmber}, {0.5, 0.2, kBackground}}},
      {"3Symbols", 2, 3, {{0.15, 0.5, kGreen}, {0.43, 0.72, kWhite}}},
      {"3Symbols2", 0, 3, {{0.3, 0.3, kRed}, {0.5, 0.1, kBackground}}},
      {"3Stars", 1, 3, {{0.4, 0.55, kGold}, {0.6, 0.55, kLight}}},
      {"5Quarters", 2, 5, {{0.62, 0.5, kBlack}, {0.38, 0.5, kWhite}}},
      {"3Flags", 0, 3, {{0.22, 0.8, kBlack}, {0.4, 0.3, kRed}, {0.6, 0.8, kBackground}}},
      {"3TrafficLights1", 0, 3, {{0.5, 0.5, kRed}, {0.02, 0.02, kBackground}}},
      {"NoSuchSet", 2, 3, {{0.5, 0.5, kGreen}}},
  };
  constexpr int32_t kSize = 40;
  for (const Case& c : cases) {
    TDrawBuffer buffer(kSize, kSize, 24, nullptr);
    const int32_t pen = tk::ObtainBestPenA(tk::ScreenColorMap(), 0x01000000, 0x02000000, 0x03000000, nullptr);
    tk::SetAPen(buffer.RastPort, static_cast<uint32_t>(pen));
    tk::RectFill(buffer.RastPort, 0, 0, kSize - 1, kSize - 1);
    tk::ReleasePen(tk::ScreenColorMap(), static_cast<uint32_t>(pen));
    DrawCFIcon(buffer.RastPort, 0, 0, kSize, c.set, c.icon, c.count);
    for (const Probe& p : c.probes) {
      const int32_t x = static_cast<int32_t>(p.x * kSize), y = static_cast<int32_t>(p.y * kSize);
      EXPECT_EQ(tk::ReadPixelRGB(buffer.RastPort, x, y) & 0xFFFFFF, p.rgb)
          << c.set << " icon " << c.icon << " at " << p.x << "," << p.y;
    }
  }
}

}  // namespace
}  // namespace orla
