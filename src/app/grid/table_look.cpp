#include "orla/app/grid/table_look.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orla/base/text.h"

namespace orla {

namespace {

// 0xRRGGBB as the sheet's colour (0x00BBGGRR).
constexpr TsColor Rgb(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The colours the built-in table styles name, from the default theme of the common programs'
// new workbooks (the file formats' "Office" theme of 2013): text 1 (black), background 1
// (white), accents 1-6. A workbook's own theme is not kept, so every file shows these.
constexpr uint32_t kDark1 = 0x000000, kLight1 = 0xFFFFFF;
constexpr uint32_t kAccents[6] = {0x4472C4, 0xED7D31, 0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47};

enum class Family { None, Light, Medium, Dark };

struct Parsed {
  Family Kind = Family::None;
  int Number = 0;
};

Parsed Parse(std::string_view name) {
  constexpr std::string_view prefix = "TableStyle";
  if (name.size() <= prefix.size() || !SameText(name.substr(0, prefix.size()), prefix)) return {};
  name.remove_prefix(prefix.size());
  const struct {
    std::string_view Word;
    Family Kind;
    int Last;
  } families[] = {{"Light", Family::Light, 21}, {"Medium", Family::Medium, 28}, {"Dark", Family::Dark, 11}};
  for (const auto& f : families) {
    if (name.size() <= f.Word.size() || !SameText(name.substr(0, f.Word.size()), f.Word)) continue;
    const std::string_view digits = name.substr(f.Word.size());
    if (digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {};
    const int n = std::stoi(std::string(digits));
    if (n < 1 || n > f.Last) return {};
    return {f.Kind, n};
  }
  return {};
}

// The style's colour: text 1 for the first of each row of seven in the gallery, an accent
// for the others (Dark 8-11 take text 1 and accents 1, 3 and 5).
uint32_t StyleColor(const Parsed& p, bool& dark1) {
  int slot = p.Kind == Family::Dark && p.Number >= 8 ? (p.Number == 8 ? 0 : 2 * (p.Number - 9) + 1) : (p.Number - 1) % 7;
  dark1 = slot == 0;
  return dark1 ? kDark1 : kAccents[slot - 1];
}

TTableLine Line(uint32_t rgb, bool dbl = false) { return {true, dbl, Rgb(rgb)}; }

uint32_t ToRgb(TsColor c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The theme's colours lightened and darkened by the steps the styles use, as the common
// programs show them (their colour picker's "Lighter 80 %", ... "Darker 50 %"): their own
// rounding differs from the plain luminance change by a unit here and there.
struct TTintStep {
  uint32_t Base;
  double Tint;
  uint32_t Result;
};
constexpr TTintStep kTintSteps[] = {
    {0x4472C4, 0.8, 0xD9E1F2}, {0x4472C4, 0.6, 0xB4C6E7}, {0x4472C4, 0.4, 0x8EA9DB},
    {0x4472C4, -0.25, 0x305496}, {0x4472C4, -0.5, 0x203764},
    {0xED7D31, 0.8, 0xFCE4D6}, {0xED7D31, 0.6, 0xF8CBAD}, {0xED7D31, 0.4, 0xF4B084},
    {0xED7D31, -0.25, 0xC65911}, {0xED7D31, -0.5, 0x833C0C},
    {0xA5A5A5, 0.8, 0xEDEDED}, {0xA5A5A5, 0.6, 0xDBDBDB}, {0xA5A5A5, 0.4, 0xC9C9C9},
    {0xA5A5A5, -0.25, 0x7B7B7B}, {0xA5A5A5, -0.5, 0x525252},
    {0xFFC000, 0.8, 0xFFF2CC}, {0xFFC000, 0.6, 0xFFE699}, {0xFFC000, 0.4, 0xFFD966},
    {0xFFC000, -0.25, 0xBF8F00}, {0xFFC000, -0.5, 0x806000},
    {0x5B9BD5, 0.8, 0xDDEBF7}, {0x5B9BD5, 0.6, 0xBDD7EE}, {0x5B9BD5, 0.4, 0x9BC2E6},
    {0x5B9BD5, -0.25, 0x2F75B5}, {0x5B9BD5, -0.5, 0x1F4E78},
    {0x70AD47, 0.8, 0xE2EFDA}, {0x70AD47, 0.6, 0xC6E0B4}, {0x70AD47, 0.4, 0xA9D08E},
    {0x70AD47, -0.25, 0x548235}, {0x70AD47, -0.5, 0x375623},
    {0x000000, 0.85, 0xD9D9D9}, {0x000000, 0.65, 0xA6A6A6}, {0x000000, 0.5, 0x808080},
    {0x000000, 0.45, 0x737373}, {0x000000, 0.25, 0x404040},
};

uint32_t TintRgb(uint32_t rgb, double tint) {
  for (const TTintStep& s : kTintSteps)
    if (s.Base == rgb && std::fabs(s.Tint - tint) < 1e-6) return s.Result;
  return ToRgb(TintColor(Rgb(rgb), tint));
}

}  // namespace

TsColor TintColor(TsColor AColor, double ATint) {
  double r = (AColor & 0xFF) / 255.0, g = ((AColor >> 8) & 0xFF) / 255.0, b = ((AColor >> 16) & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double h = 0, s = 0, l = (mx + mn) / 2;
  if (mx > mn) {
    const double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  const double t = std::clamp(ATint, -1.0, 1.0);
  l = t < 0 ? l * (1 + t) : l * (1 - t) + t;
  auto channel = [](double p, double q, double x) {
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (x < 1.0 / 6) return p + (q - p) * 6 * x;
    if (x < 0.5) return q;
    if (x < 2.0 / 3) return p + (q - p) * (2.0 / 3 - x) * 6;
    return p;
  };
  if (s == 0) {
    r = g = b = l;
  } else {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
    r = channel(p, q, h + 1.0 / 3);
    g = channel(p, q, h);
    b = channel(p, q, h - 1.0 / 3);
  }
  auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

// The built-in styles follow the file formats' definitions of them (their header, stripe and
// totals parts with theme colours and tints). TableStyleMedium2 (the default) and
// TableStyleLight1 are painted part for part as defined:
//   Medium2: the whole table thin lines of accent 1 lightened 40 % around and between rows;
//            header accent 1 with bold background-1 text; first row stripe accent 1 lightened
//            80 %; totals row bold with a double accent-1 line above it.
//   Light1:  the whole table a thin text-1 line above and below; header bold with a thin line
//            below; first row stripe text 1 lightened 85 %; totals row bold with a double line
//            above.
// The other styles paint their family's header, stripes and lines with their own colour.
TTableCellLook TableCellLook(const TsTable& ATable, uint32_t ARow, uint32_t ACol) {
  TTableCellLook look;
  const bool header = ATable.HeaderRow && ARow == ATable.HeaderRowIndex();
  const bool totals = ATable.TotalsRow && ARow == ATable.TotalsRowIndex();
  const bool data = !header && !totals;
  const Parsed p = Parse(ATable.Style.Name);
  if (header || totals) look.Bold = true;
  if (p.Kind == Family::None) return look;
  // Stripes count from the first data row; the first of each pair is painted.
  const bool rowStripe = data && ATable.Style.RowStripes && (ARow - ATable.DataRow1()) % 2 == 0;
  const bool colStripe = data && ATable.Style.ColumnStripes && (ACol - ATable.Range.Col1) % 2 == 0;
  const bool stripe = rowStripe || colStripe;
  if ((ATable.Style.FirstColumn && ACol == ATable.Range.Col1) || (ATable.Style.LastColumn && ACol == ATable.Range.Col2))
    look.Bold = true;
  const bool firstRow = ARow == ATable.Range.Row1, lastRow = ARow == ATable.Range.Row2;
  const bool firstCol = ACol == ATable.Range.Col1, lastCol = ACol == ATable.Range.Col2;
  bool dark1 = false;
  const uint32_t c = StyleColor(p, dark1);
  // Text 1 lightens by 85 % where an accent lightens by 80 % (a grey as light as the tints).
  const uint32_t band = TintRgb(c, dark1 ? 0.85 : 0.8);
  auto fill = [&look](uint32_t rgb) {
    look.Fill = true;
    look.FillColor = Rgb(rgb);
  };
  auto text = [&look](uint32_t rgb) {
    look.TextColored = true;
    look.TextColor = Rgb(rgb);
  };
  const int group = p.Kind == Family::Dark ? (p.Number - 1) / 7 : (p.Number - 1) / 7;
  switch (p.Kind) {
    case Family::Light:
      if (group == 1) {
        // Light 8-14: a header of the colour, the table outlined in it.
        if (header) fill(c), text(kLight1);
        if (firstRow) look.Top = Line(c);
        if (lastRow) look.Bottom = Line(c);
        if (firstCol) look.Left = Line(c);
        if (lastCol) look.Right = Line(c);
        if (stripe && !header) look.Top = Line(c);
      } else {
        // Light 1-7 lines above and below; Light 15-21 lines between all cells.
        if (stripe) fill(band);
        if (!dark1) text(TintRgb(c, -0.25));
        if (firstRow || (group == 2)) look.Top = Line(c);
        if (header && !firstRow) look.Top = Line(c);
        if (lastRow) look.Bottom = Line(c);
        if (group == 2) look.Left = Line(c), look.Right = lastCol ? Line(c) : TTableLine{};
      }
      if (ARow == ATable.DataRow1() && ATable.HeaderRow) look.Top = Line(c);  // the header's line below
      break;
    case Family::Medium:
      if (group == 0) {
        const uint32_t lines = TintRgb(c, dark1 ? 0.5 : 0.4);
        if (header) fill(c), text(kLight1);
        else if (stripe) fill(band);
        look.Top = Line(header ? c : lines);
        if (lastRow) look.Bottom = Line(lines);
        if (firstCol) look.Left = Line(header ? c : lines);
        if (lastCol) look.Right = Line(header ? c : lines);
      } else if (group == 1) {
        // Medium 8-14: every row filled, the stripes darker; white lines between.
        if (header || totals) fill(c), text(kLight1);
        else fill(stripe ? TintRgb(c, dark1 ? 0.65 : 0.6) : band);
        look.Top = Line(kLight1);
        if (!firstCol) look.Left = Line(kLight1);
      } else if (group == 2) {
        // Medium 15-21: a text-1 header, the colour's stripes, lines in the colour.
        if (header) fill(kDark1), text(kLight1);
        else if (stripe) fill(band);
        look.Top = Line(c);
        if (lastRow) look.Bottom = Line(c);
      } else {
        // Medium 22-28: every cell filled and outlined in the colour.
        fill(stripe ? TintRgb(c, dark1 ? 0.65 : 0.6) : band);
        look.Top = Line(c), look.Left = Line(c);
        if (lastRow) look.Bottom = Line(c);
        if (lastCol) look.Right = Line(c);
      }
      break;
    case Family::Dark:
      if (group == 0) {
        // Dark 1-7: a text-1 header over rows of the colour darkened, white text.
        const uint32_t body = dark1 ? TintRgb(kDark1, 0.45) : TintRgb(c, -0.25);
        const uint32_t dim = dark1 ? TintRgb(kDark1, 0.25) : TintRgb(c, -0.5);
        if (header || totals) fill(kDark1);
        else fill(stripe ? dim : body);
        text(kLight1);
        if (ATable.HeaderRow && ARow == ATable.DataRow1()) look.Top = Line(kLight1);
      } else {
        // Dark 8-11: a text-1 header over light rows of the colour.
        if (header) fill(kDark1), text(kLight1);
        else if (totals) fill(TintRgb(c, dark1 ? 0.65 : 0.6));
        else fill(stripe ? TintRgb(c, dark1 ? 0.65 : 0.6) : band);
      }
      break;
    case Family::None: break;
  }
  // The totals row: a double line of the colour above it.
  if (totals && p.Kind != Family::Dark) look.Top = Line(p.Kind == Family::Medium && group == 1 ? kLight1 : c, true);
  return look;
}

}  // namespace orla
