/*
 * Draws one icon of an icon set as filled polygons. DrawCFIcon looks for words in the set's name,
 * picks shapes given in a unit square and colours from the ramp or the constants, and hands them
 * to Canvas, which scales them to the box and fills them row by row. Later fills cover earlier
 * ones, so backgrounds come first. Icon 0 is the lowest of its set.
 */
#include "orla/app/grid/cf_icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace orla {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kRed{0xE0, 0x3B, 0x3B}, kAmber{0xF8, 0xC0, 0x1E}, kGreen{0x4A, 0xA6, 0x50};
constexpr Rgb kGrey{0x80, 0x80, 0x80}, kLight{0xD0, 0xD0, 0xD0}, kBlack{0x20, 0x20, 0x20};
constexpr Rgb kBlue{0x2F, 0x6E, 0xBA}, kGold{0xF5, 0xB8, 0x00}, kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kPink{0xF0, 0x9C, 0x9C};

// Red through amber to green as the icon climbs (shades between for sets of four and five).
Rgb Ramp(int32_t icon, int32_t count) {
  // A count of 1 gives plain green and avoids dividing by zero. Icon 1 of 3 has t = 0.5, exactly
  // amber; icon 1 of 4 has t = 1/3, two thirds of the way from red to amber, which is (240, 148,
  // 40).
  const double t = count > 1 ? std::clamp(double(icon) / (count - 1), 0.0, 1.0) : 1.0;
  auto mix = [](Rgb a, Rgb b, double u) {
    auto c = [u](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x * (1 - u) + y * u)); };
    return Rgb{c(a.r, b.r), c(a.g, b.g), c(a.b, b.b)};
  };
  return t < 0.5 ? mix(kRed, kAmber, t * 2) : mix(kAmber, kGreen, (t - 0.5) * 2);
}

struct Pt {
  double x, y;
};
using Shape = std::vector<Pt>;

// Shapes are drawn in a unit square (y down) scaled to the icon's box.
class Canvas {
 public:
  Canvas(tk::RastPort* rp, int32_t x, int32_t y, int32_t size) : rp_(rp), x_(x), y_(y), size_(size) {}

  // Fills the polygon (even-odd rule) up to `clipRight` of the box's width.
  void Fill(const Shape& poly, Rgb c, double clipRight = 1.0) {
    if (poly.size() < 3) return;
    Pen pen(rp_, c);
    std::vector<double> xs;
    // The last column that may be painted: with size 16 a clipRight of 0.5 gives 7, the left half.
    const int32_t lastX = static_cast<int32_t>(std::ceil(clipRight * size_)) - 1;
    for (int32_t py = 0; py < size_; ++py) {
      // Each row is sampled at the middle of its pixels.
      const double yy = (py + 0.5) / size_;
      xs.clear();
      for (size_t i = 0; i < poly.size(); ++i) {
        const Pt& a = poly[i];
        const Pt& b = poly[(i + 1) % poly.size()];
        // One end of the edge counts and the other does not, so a corner lying on the sample line
        // is not counted twice where the outline passes through it. Horizontal edges never match,
        // which also rules out a division by zero.
        if ((a.y <= yy && b.y > yy) || (b.y <= yy && a.y > yy)) xs.push_back(a.x + (yy - a.y) * (b.x - a.x) / (b.y - a.y));
      }
      // Sorted crossings pair up as entry and exit, which is the even-odd rule.
      std::sort(xs.begin(), xs.end());
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        // A pixel is painted when its centre lies between the crossings: with size 16, crossings
        // at 0.25 and 0.75 give columns 4 to 11.
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::ceil(xs[i] * size_ - 0.5)));
        const int32_t x1 = std::min(lastX, static_cast<int32_t>(std::floor(xs[i + 1] * size_ - 0.5)));
        if (x0 <= x1) tk::RectFill(rp_, x_ + x0, y_ + py, x_ + x1, y_ + py);
      }
    }
  }

 private:
  // Holds a shared pen for the time of one fill and gives it back when Fill returns.
  struct Pen {
    Pen(tk::RastPort* rp, Rgb c) {
      // The library takes 32-bit colour components, so the 8 bits move to the top: 0xE0 becomes
      // 0xE0000000.
      const int32_t p = tk::ObtainBestPenA(tk::ScreenColorMap(), uint32_t(c.r) << 24, uint32_t(c.g) << 24,
                                           uint32_t(c.b) << 24, nullptr);
      // A negative result means no pen was obtained; pen 1 is used then, and the destructor makes
      // no release call for it.
      pen = p < 0 ? 1 : static_cast<uint32_t>(p);
      tk::SetAPen(rp, pen);
    }
    ~Pen() {
      if (pen != 1) tk::ReleasePen(tk::ScreenColorMap(), pen);
    }
    uint32_t pen;
  };
  tk::RastPort* rp_;
  int32_t x_, y_, size_;
};

Shape Disc(double cx, double cy, double r) {
  Shape s;
  // A polygon of 24 corners stands for the circle, so Canvas needs no separate curve code.
  for (int i = 0; i < 24; ++i) {
    const double a = i * 2 * std::numbers::pi / 24;
    s.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return s;
}

// Turned clockwise by `degrees` about the box's centre.
Shape Turned(Shape s, double degrees) {
  const double a = degrees * std::numbers::pi / 180, c = std::cos(a), n = std::sin(a);
  for (Pt& p : s) {
    const double x = p.x - 0.5, y = p.y - 0.5;
    // As y points down, this turns clockwise: at 90 degrees an arrow tip at (0.5, 0.04) moves to
    // (0.96, 0.5), pointing right.
    p = {0.5 + x * c - y * n, 0.5 + x * n + y * c};
  }
  return s;
}

// A stroke of width w from a to b.
Shape Stroke(Pt a, Pt b, double w) {
  // The lower limit avoids dividing by zero when a and b coincide.
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::max(1e-9, std::hypot(dx, dy));
  const double nx = -dy / len * w / 2, ny = dx / len * w / 2;
  return {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
}

const Shape kArrowUp{{0.5, 0.04}, {0.96, 0.5}, {0.67, 0.5}, {0.67, 0.96}, {0.33, 0.96}, {0.33, 0.5}, {0.04, 0.5}};
const Shape kTriangleUp{{0.5, 0.12}, {0.96, 0.88}, {0.04, 0.88}};
const Shape kDiamond{{0.5, 0.04}, {0.96, 0.5}, {0.5, 0.96}, {0.04, 0.5}};

Shape Star() {
  Shape s;
  for (int i = 0; i < 10; ++i) {
    // Ten corners from the top on, alternately outer and inner.
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5, r = i % 2 ? 0.21 : 0.5;
    s.push_back({0.5 + r * std::cos(a), 0.52 + r * std::sin(a)});
  }
  return s;
}

// The direction of an arrow: down for the lowest icon, up for the highest.
double ArrowTurn(int32_t icon, int32_t count) {
  // A set of four has no level arrow: icon 1 points right in a set of three but down and right in
  // a set of four.
  static constexpr double k3[] = {180, 90, 0}, k4[] = {180, 135, 45, 0}, k5[] = {180, 135, 90, 45, 0};
  icon = std::clamp(icon, 0, count - 1);
  return count == 4 ? k4[icon] : count == 5 ? k5[icon] : k3[std::min(icon, 2)];
}

// The marks of the symbol sets: a cross, an exclamation mark, a tick.
void Symbol(Canvas& c, int32_t icon, Rgb colour, bool circled) {
  // On a disc the mark is white and thinner; without one it takes the icon's colour itself.
  const Rgb mark = circled ? kWhite : colour;
  if (circled) c.Fill(Disc(0.5, 0.5, 0.48), colour);
  const double w = circled ? 0.14 : 0.2;
  if (icon <= 0) {
    c.Fill(Stroke({0.28, 0.28}, {0.72, 0.72}, w), mark);
    c.Fill(Stroke({0.72, 0.28}, {0.28, 0.72}, w), mark);
  } else if (icon == 1) {
    c.Fill(Stroke({0.5, 0.18}, {0.5, 0.6}, w), mark);
    c.Fill(Disc(0.5, 0.78, w * 0.6), mark);
  } else {
    c.Fill(Stroke({0.24, 0.52}, {0.43, 0.72}, w), mark);
    c.Fill(Stroke({0.43, 0.72}, {0.78, 0.28}, w), mark);
  }
}

}  // namespace

void DrawCFIcon(tk::RastPort* Rp, int32_t x, int32_t y, int32_t size, std::string_view set, int32_t icon,
                int32_t count) {
  if (size < 3) return;
  // The limits keep the table lookups below in range whatever the caller passes.
  count = std::clamp(count, 1, 5);
  icon = std::clamp(icon, 0, count - 1);
  Canvas c(Rp, x, y, size);
  auto has = [set](std::string_view part) { return set.find(part) != std::string_view::npos; };
  const Rgb ramp = Ramp(icon, count);
  // The first word found decides, so the order of the tests matters for a name that holds several
  // of them.
  if (has("Arrows")) {
    c.Fill(Turned(kArrowUp, ArrowTurn(icon, count)), has("Gray") ? kGrey : ramp);
  } else if (has("Triangles")) {
    // The middle icon is a level bar, neither up nor down.
    if (icon == 1) c.Fill({{0.12, 0.4}, {0.88, 0.4}, {0.88, 0.6}, {0.12, 0.6}}, kAmber);
    else c.Fill(icon == 0 ? Turned(kTriangleUp, 180) : kTriangleUp, icon == 0 ? kRed : kGreen);
  } else if (has("Flags")) {
    c.Fill({{0.18, 0.08}, {0.28, 0.08}, {0.28, 0.96}, {0.18, 0.96}}, kBlack);
    c.Fill({{0.28, 0.08}, {0.9, 0.3}, {0.28, 0.54}}, ramp);
  } else if (has("Signs")) {
    if (icon == 0) c.Fill(kDiamond, kRed);
    else if (icon == 1) c.Fill(kTriangleUp, kAmber);
    else c.Fill(Disc(0.5, 0.5, 0.46), kGreen);
  } else if (has("Symbols")) {
    Symbol(c, icon, ramp, !has("Symbols2"));
  } else if (has("Stars")) {
    // Empty, half and full.
    c.Fill(Star(), kLight);
    // The gold star covers the light one, cut at half width for icon 1.
    if (icon > 0) c.Fill(Star(), kGold, icon == 1 ? 0.5 : 1.0);
  } else if (has("Rating")) {
    // Signal bars, as many filled as the icon reached.
    const int32_t filled = count == 4 ? icon + 1 : icon;
    for (int32_t i = 0; i < 4; ++i) {
      const double left = 0.06 + i * 0.24, top = 0.75 - i * 0.22;
      c.Fill({{left, top}, {left + 0.18, top}, {left + 0.18, 0.94}, {left, 0.94}}, i < filled ? kBlue : kLight);
    }
  } else if (has("Quarters")) {
    // A ring filled clockwise from the top by quarters.
    c.Fill(Disc(0.5, 0.5, 0.48), kGrey);
    c.Fill(Disc(0.5, 0.5, 0.38), kWhite);
    if (icon > 0) {
      Shape pie{{0.5, 0.5}};
      // Steps of 15 degrees: icon 2 takes 12 of them from the top by the right to the bottom. The
      // radius equals the white disc's, so the grey ring stays visible.
      const int steps = 6 * icon;
      for (int i = 0; i <= steps; ++i) {
        const double a = -std::numbers::pi / 2 + i * (std::numbers::pi / 2 * icon) / steps;
        pie.push_back({0.5 + 0.38 * std::cos(a), 0.5 + 0.38 * std::sin(a)});
      }
      c.Fill(pie, kBlack);
    }
  } else if (has("Boxes")) {
    for (int32_t i = 0; i < 4; ++i) {
      // Boxes fill in reading order, top left, top right, bottom left, bottom right; icon 3 leaves
      // the last one light.
      const double left = i % 2 ? 0.54 : 0.06, top = i < 2 ? 0.06 : 0.54;
      c.Fill({{left, top}, {left + 0.4, top}, {left + 0.4, top + 0.4}, {left, top + 0.4}}, i < icon ? kBlue : kLight);
    }
  } else if (has("RedToBlack")) {
    static constexpr Rgb kShades[] = {kBlack, kGrey, kPink, kRed};
    c.Fill(Disc(0.5, 0.5, 0.48), kShades[std::min(icon, 3)]);
  } else if (count == 4 && has("TrafficLights")) {
    // Black comes before red here, so the ramp would not fit. Sets of another size take the ramp
    // below, as do names that match no word.
    static constexpr Rgb kLights[] = {kBlack, kRed, kAmber, kGreen};
    c.Fill(Disc(0.5, 0.5, 0.48), kLights[icon]);
  } else {
    c.Fill(Disc(0.5, 0.5, 0.48), ramp);
  }
}

}  // namespace orla
