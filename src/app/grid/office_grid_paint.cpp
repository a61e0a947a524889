// Painting one grid cell from the worksheet: fill, selection shading, text in the cell's font
// style, colour and alignment, borders (merged ranges and borders shared with a neighbour) and
// the current cell's frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "orla/app/grid/office_grid.h"
#include "orla/base/currency.h"
#include "orla/base/format_settings.h"
#include "orla/numformat/nf_sections.h"
#include "orla/gui/draw_panel.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// Pens obtained for one cell, released when its painting ends.
class Pens {
 public:
  Pens() = default;
  Pens(const Pens&) = delete;
  Pens& operator=(const Pens&) = delete;
  ~Pens() {
    for (int32_t p : pens_) tk::ReleasePen(tk::ScreenColorMap(), static_cast<uint32_t>(p));
  }
  uint32_t Obtain(TsColor c) {
    const int32_t pen = tk::ObtainBestPenA(tk::ScreenColorMap(), (c & 0xFF) << 24, (c & 0xFF00) << 16,
                                           (c & 0xFF0000) << 8, nullptr);
    if (pen < 0) return 1;
    pens_.push_back(pen);
    return static_cast<uint32_t>(pen);
  }

 private:
  std::vector<int32_t> pens_;
};

enum class Dir { Horizontal, Vertical, DiagUp, DiagDown };

void DrawLine(tk::RastPort* Rp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tk::Move(Rp, x1, y1);
  tk::Draw(Rp, x2, y2);
}

// The dropdown button of an autofilter's header cell at the cell's right edge: a grey box
// with a triangle, blue when the column has criteria.
void DrawFilterButton(tk::RastPort* Rp, Pens& pens, TRect R, bool filtered) {
  const int32_t size = std::min<int32_t>(14, std::min(R.Bottom - R.Top, R.Right - R.Left) - 2);
  if (size < 6) return;
  const TRect b{R.Right - size - 1, R.Bottom - size - 1, R.Right - 1, R.Bottom - 1};
  tk::SetAPen(Rp, pens.Obtain(0xE0E0E0));
  tk::RectFill(Rp, b.Left, b.Top, b.Right, b.Bottom);
  tk::SetAPen(Rp, pens.Obtain(0x808080));
  tk::Move(Rp, b.Left, b.Top);
  tk::Draw(Rp, b.Right, b.Top);
  tk::Draw(Rp, b.Right, b.Bottom);
  tk::Draw(Rp, b.Left, b.Bottom);
  tk::Draw(Rp, b.Left, b.Top);
  tk::SetAPen(Rp, filtered ? pens.Obtain(0xC05000) : 1);
  const int32_t half = (size - 4) / 2, cx = (b.Left + b.Right) / 2, top = b.Top + size / 2 - half / 2;
  for (int32_t i = 0; i <= half; ++i) DrawLine(Rp, cx - half + i, top + i, cx + half - i, top + i);
}

// The pixel lines a cell draws of its side of a border: the near side (left, top) from the
// grid line inwards, the far side (right, bottom) from its last pixel inwards. Both together
// make a thin line two pixels wide, a medium one three and a thick one four.
int32_t BorderPixels(TsLineStyle style, bool far) {
  switch (style) {
    case lsMedium:
    case lsMediumDash:
    case lsMediumDashDot:
    case lsMediumDashDotDot:
    case lsSlantDashDot: return far ? 1 : 2;
    case lsThick: return 2;
    default: return 1;
  }
}

// One border line at coordinate c. A double line is three lines centred on the grid line:
// the far sides (right, bottom) centre one past the cell, so that their neighbour's near side
// and this cell together draw exactly three.
// A cell's own border in another colour takes the pen already set; a rule's border (pens
// given) is drawn in its own colour. A near side beside the headers (edge) has no neighbour
// to draw the far part: the cell draws it too, so that the line is as wide as elsewhere.
void DrawBorderLine(tk::RastPort* Rp, int32_t c, TRect R, Dir dir, const TsCellBorderStyle& style, bool far,
                    Pens* pens = nullptr, bool edge = false) {
  if (style.Color == scWhite) tk::SetAPen(Rp, 2);
  else if (style.Color == scBlack) tk::SetAPen(Rp, 1);
  else if (pens) tk::SetAPen(Rp, style.Color >> 24 ? 1 : pens->Obtain(style.Color));
  if (style.LineStyle > lsSlantDashDot) return;
  if (style.LineStyle != lsDouble) {
    const int32_t n =
        BorderPixels(style.LineStyle, far) + (edge && !far ? BorderPixels(style.LineStyle, true) : 0);
    const int32_t step = far ? -1 : 1;
    switch (dir) {
      case Dir::Horizontal:
        for (int32_t k = 0; k < n; ++k) DrawLine(Rp, R.Left, c + k * step, R.Right, c + k * step);
        break;
      case Dir::Vertical:
        for (int32_t k = 0; k < n; ++k) DrawLine(Rp, c + k * step, R.Top, c + k * step, R.Bottom);
        break;
      case Dir::DiagUp: DrawLine(Rp, R.Left, R.Bottom, R.Right, R.Top); break;
      case Dir::DiagDown: DrawLine(Rp, R.Left, R.Top, R.Right, R.Bottom); break;
    }
    return;
  }
  const int32_t m = far ? c + 1 : c;
  switch (dir) {
    case Dir::Horizontal:
      DrawLine(Rp, R.Left, m - 1, R.Right, m - 1);
      DrawLine(Rp, R.Left, m + 1, R.Right, m + 1);
      DrawLine(Rp, R.Left, m, R.Right, m);
      return;
    case Dir::Vertical:
      DrawLine(Rp, m - 1, R.Top, m - 1, R.Bottom);
      DrawLine(Rp, m + 1, R.Top, m + 1, R.Bottom);
      DrawLine(Rp, m, R.Top, m, R.Bottom);
      return;
    default: break;
  }
  // The second line of a diagonal keeps one pixel's distance; in a cell of no width or height
  // the offsets would be infinite, so they stay within the cell.
  const double w = R.Right - R.Left, h = R.Bottom - R.Top;
  const double angle = w == 0 ? std::numbers::pi / 2 : std::atan(h / w);
  const double sx = std::abs(std::sin(angle)), cy = std::abs(std::cos(angle));
  const auto dx = static_cast<int32_t>(std::lround(std::clamp(sx > 0 ? 1 / sx : 1e9, 1.0, std::max(1.0, std::abs(w)))));
  const auto dy = static_cast<int32_t>(std::lround(std::clamp(cy > 0 ? 1 / cy : 1e9, 1.0, std::max(1.0, std::abs(h)))));
  if (dir == Dir::DiagUp) {
    DrawLine(Rp, R.Left, R.Bottom - dy - 1, R.Right - dx, R.Top - 1);
    DrawLine(Rp, R.Left + dx, R.Bottom - 1, R.Right, R.Top + dy - 1);
  } else {
    DrawLine(Rp, R.Left, R.Top + dy - 1, R.Right - dx, R.Bottom - 1);
    DrawLine(Rp, R.Left + dx, R.Top - 1, R.Right, R.Bottom - dy - 1);
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Splits each line at spaces into lines no wider than the width; a word wider than the width is
// broken between characters. Widths add up (no kerning), so each piece is measured once.
std::vector<std::string> WrapLines(tk::RastPort* Rp, const std::string& text, int32_t width) {
  std::vector<std::string> out;
  const int32_t space = tk::TextLength(Rp, " ", 1);
  for (const std::string& para : SplitLines(text)) {
    std::string line;
    int32_t lineW = 0;
    size_t i = 0;
    bool any = false;
    while (i <= para.size()) {
      size_t j = para.find(' ', i);
      if (j == std::string::npos) j = para.size();
      std::string word = para.substr(i, j - i);
      int32_t w = tk::TextLength(Rp, word.data(), static_cast<int32_t>(word.size()));
      if (any && lineW + space + w <= width) {
        line += ' ';
        line += word;
        lineW += space + w;
      } else {
        if (any) out.push_back(std::move(line));
        line.clear();
        lineW = 0;
        // A word wider than the line goes by characters (UTF-8 sequences kept whole).
        while (w > width && word.size() > 1) {
          size_t k = 0, fit = 0;
          int32_t fw = 0;
          while (k < word.size()) {
            size_t e = k + 1;
            while (e < word.size() && (static_cast<unsigned char>(word[e]) & 0xC0) == 0x80) ++e;
            const int32_t cw = tk::TextLength(Rp, word.data() + k, static_cast<int32_t>(e - k));
            if (fit > 0 && fw + cw > width) break;
            fw += cw;
            fit = k = e;
          }
          if (fit >= word.size()) break;
          out.push_back(word.substr(0, fit));
          word.erase(0, fit);
          w = tk::TextLength(Rp, word.data(), static_cast<int32_t>(word.size()));
        }
        line = std::move(word);
        lineW = w;
        any = true;
      }
      i = j + 1;
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The characters of a text one above the other.
std::vector<std::string> StackedLines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t k = 0; k < text.size();) {
    size_t e = k + 1;
    while (e < text.size() && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) ++e;
    if (text[k] != '\n' && text[k] != '\r') out.push_back(text.substr(k, e - k));
    k = e;
  }
  return out;
}

// A number that does not fit: in the General format with fewer digits when some fit, else as
// many "#" as fill the width.
std::string FitNumber(tk::RastPort* Rp, const std::string& text, int32_t textWidth, int32_t width, bool general,
                      double value) {
  auto len = [&](const std::string& t) { return tk::TextLength(Rp, t.data(), static_cast<int32_t>(t.size())); };
  if (textWidth <= width) return text;
  if (general && std::isfinite(value)) {
    char buf[64];
    for (int p = 14; p >= 1; --p) {
      const int n = std::snprintf(buf, sizeof buf, "%.*G", p, value);
      if (n > 0 && size_t(n) < sizeof buf && len(buf) <= width) return buf;
    }
  }
  const int32_t hash = std::max(1, len("#"));
  return std::string(static_cast<size_t>(std::clamp(width / hash, 1, 256)), '#');
}

int64_t Mid(int64_t a, int64_t b) { return a + (b - a) / 2; }

int32_t To32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 24), int64_t{1} << 24)); }

// The fonts made for sheet fonts, by family and pixel size, for the life of the program; past
// the cap the grid's own font is used.
tk::TextFont* CachedFont(const std::string& family, int32_t px) {
  static auto* fonts = new std::map<std::pair<std::string, int32_t>, tk::TextFont*>;
  const auto key = std::make_pair(family, px);
  if (auto it = fonts->find(key); it != fonts->end()) return it->second;
  if (fonts->size() >= 256) return nullptr;
  tk::TextFont* f = tk::OpenFont(family.c_str(), px);
  fonts->emplace(key, f);
  return f;
}

}  // namespace

tk::TextFont* TOfficeGrid::FontOf(const TsFont* font) {
  const TsFont* d = Workbook() ? Workbook()->GetDefaultFont() : nullptr;
  if (!font) font = d;
  const double z = Zoom();
  auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  const double base = std::clamp(d && usable(d->Size) ? double(d->Size) : 10.0, 1.0, 409.0);
  const double size = std::clamp(font && usable(font->Size) ? double(font->Size) : base, 1.0, 409.0);
  const std::string& family = font && !font->FontName.empty() ? font->FontName
                              : d && !d->FontName.empty()     ? d->FontName
                                                              : GridFontFamily();
  if (FLastFont.Font && FLastFont.Size == size && FLastFont.Zoom == z && FLastFont.Family == family)
    return FLastFont.Font;
  tk::TextFont* f = CachedFont(family, DrawnPixelSize(size * z));
  if (f) FLastFont = {family, size, z, f};
  return f;
}

TOfficeGrid::TextLook TOfficeGrid::LookOf(const TCell* cell) {
  TextLook l;
  l.Font = Worksheet()->ReadCellFont(cell);
  if (l.Font) l.Color = l.Font->Color;
  if (!cell || !l.Font) return l;
  const TsCellFormat* fmt = Workbook()->GetPointerToCellFormat(Worksheet()->GetEffectiveCellFormatIndex(cell));
  const TsUsedFormattingFields used = fmt->UsedFormattingFields;
  if (used.Contains(uffHorAlign)) l.Align = fmt->HorAlignment;
  if (l.Align == 0) {
    switch (cell->ContentType) {
      case ctNumber:
      case ctDateTime: l.Align = 3; break;
      case ctBoolean: l.Align = 2; break;
      default: l.Align = 1; break;
    }
  }
  if (used.Contains(uffWordWrap)) l.Wrap = true;
  if (used.Contains(uffVertAlign)) l.VAlign = fmt->VertAlignment;
  if (used.Contains(uffTextRotation)) l.Rotation = fmt->TextRotation;
  l.Number = cell->ContentType == ctNumber || cell->ContentType == ctDateTime;
  const TsNumFormatParams* params =
      used.Contains(uffNumberFormat) ? Workbook()->GetNumberFormat(fmt->NumberFormatIndex) : nullptr;
  l.General = cell->ContentType == ctNumber && (!params || params->GetNumFormat() == nfGeneral);
  double v;
  if (Worksheet()->ReadNumericValue(cell, v) && !std::isnan(v)) {
    l.Value = v;
    if (params) {
      const TsNumFormatSections& sections = params->Sections();
      size_t i = 0;
      if (sections.size() > 1 && v < 0) i = 1;
      if (sections.size() > 2 && v == 0) i = 2;
      if (i < sections.size() && sections[i].Kind.Contains(skColor))
        l.Color = static_cast<TsColor>(sections[i].Color) & 0xFFFFFF;
    }
  }
  return l;
}

TRect TOfficeGrid::MergedBox(int32_t ACol, int32_t ARow, TRect R, uint32_t r1, uint32_t c1, uint32_t r2,
                             uint32_t c2) const {
  // The range's corners, cut off where the grid ends; far corners of huge ranges are kept at a
  // distance the text engine can take.
  auto gridCol = [&](uint32_t c) { return int32_t(std::min<int64_t>(int64_t{c} + HeaderOffset, NumCols() - 1)); };
  auto gridRow = [&](uint32_t r) { return int32_t(std::min<int64_t>(int64_t{r} + HeaderOffset, NumRows() - 1)); };
  const TRect own = CellRect(ACol, ARow);
  const TRect a = CellRect(gridCol(c1), gridRow(r1)), b = CellRect(gridCol(c2), gridRow(r2));
  const int64_t dx = int64_t{R.Left} - own.Left, dy = int64_t{R.Top} - own.Top;
  return {To32(a.Left + dx), To32(a.Top + dy), To32(b.Right - 1 + dx), To32(b.Bottom - 1 + dy)};
}

TOfficeGrid::TextMetrics TOfficeGrid::PaintText(tk::RastPort* Rp, TRect Box, TRect Clip, const std::string& AText,
                                                const TextLook& ALook, uint32_t APen, bool ADraw) {
  tk::SetFont(Rp, ALook.GridFont ? nullptr : FontOf(ALook.Font));
  const uint32_t mask = tk::AskSoftStyle(Rp);
  uint32_t bits = 0;
  if (ALook.Font) {
    if (ALook.Font->Style.Contains(fssUnderline)) bits |= tk::FSF_UNDERLINED;
    if (ALook.Font->Style.Contains(fssBold)) bits |= tk::FSF_BOLD;
    if (ALook.Font->Style.Contains(fssItalic)) bits |= tk::FSF_ITALIC;
  }
  tk::SetSoftStyle(Rp, bits, mask);
  tk::SetAPen(Rp, APen);
  TextMetrics m;
  tk::TextExtent te;
  tk::TextExtentOf(Rp, AText.data(), static_cast<int32_t>(std::min<size_t>(AText.size(), 4096)), &te);
  m.Baseline = -te.te_Extent_MinY;
  m.Height = te.te_Height;
  // Text keeps kTextInset pixels from the cell's left grid line and two from its right one.
  const int64_t width = int64_t{Box.Right} - Box.Left - kTextInset - 1;
  const auto avail = static_cast<int32_t>(std::clamp<int64_t>(width, 0, 1 << 24));

  if (ALook.Rotation == rt90DegreeClockwiseRotation || ALook.Rotation == rt90DegreeCounterClockwiseRotation) {
    // Drawn level into a scratch buffer, then copied a quarter turn round, pixel by pixel.
    std::string line = AText.substr(0, 1024);
    std::replace(line.begin(), line.end(), '\n', ' ');
    const int32_t w = std::min(tk::TextLength(Rp, line.data(), static_cast<int32_t>(line.size())), 4096) + 2;
    const int32_t h = m.Height + 2;
    const int32_t bw = h, bh = w;
    int64_t x0 = ALook.Align == 2 ? Mid(Box.Left, Box.Right) - bw / 2 : ALook.Align == 3 ? int64_t{Box.Right} - bw : int64_t{Box.Left} + kTextInset;
    int64_t y0 = ALook.VAlign == vaTop ? Box.Top + 1 : ALook.VAlign == vaCenter ? Mid(Box.Top, Box.Bottom) - bh / 2 : int64_t{Box.Bottom} - bh;
    m.MinX = To32(x0);
    m.MaxX = To32(x0 + bw - 1);
    if (!ADraw || x0 > Clip.Right || x0 + bw < Clip.Left || y0 > Clip.Bottom || y0 + bh < Clip.Top) return m;
    TDrawBuffer scratch(w, h, 24, nullptr);
    if (!scratch.RastPort) return m;
    tk::SetFont(scratch.RastPort, Rp->font);
    tk::SetTextAntialias(scratch.RastPort, Rp->antialias);
    tk::SetSoftStyle(scratch.RastPort, bits, tk::AskSoftStyle(scratch.RastPort));
    tk::SetAPen(scratch.RastPort, 2);
    tk::RectFill(scratch.RastPort, 0, 0, w - 1, h - 1);
    tk::SetAPen(scratch.RastPort, 1);
    tk::SetDrMd(scratch.RastPort, tk::JAM1);
    tk::Move(scratch.RastPort, 1, 1 + m.Baseline);
    tk::Text(scratch.RastPort, line.data(), static_cast<int32_t>(line.size()));
    const QImage& img = tk::BitMapImage(scratch.BitMap);
    const uint32_t bg = tk::PenRGB(scratch.RastPort, 2);
    const bool cw = ALook.Rotation == rt90DegreeClockwiseRotation;
    for (int32_t sy = 0; sy < h; ++sy)
      for (int32_t sx = 0; sx < w; ++sx) {
        if ((img.pixel(sx, sy) & 0xFFFFFF) == bg) continue;
        const int64_t tx = cw ? x0 + (h - 1 - sy) : x0 + sy, ty = cw ? y0 + sx : y0 + (w - 1 - sx);
        if (tx >= Clip.Left && tx <= Clip.Right && ty >= Clip.Top && ty <= Clip.Bottom)
          tk::WritePixel(Rp, static_cast<int32_t>(tx), static_cast<int32_t>(ty));
      }
    tk::SetSoftStyle(Rp, 0, mask);
    return m;
  }

  std::string text = AText;
  if (ALook.Number && ALook.Rotation == trHorizontal && text.find('\n') == std::string::npos)
    text = FitNumber(Rp, text, AText.size() <= 4096 ? te.te_Width : INT32_MAX, avail, ALook.General, ALook.Value);
  // One line as given (the common case) is measured already.
  const bool measured = text.size() == AText.size() && AText.size() <= 4096 && text == AText;
  const std::vector<std::string> lines = ALook.Rotation == rtStacked ? StackedLines(text)
                                         : ALook.Wrap                 ? WrapLines(Rp, text, avail)
                                                                      : SplitLines(text);
  const auto n = static_cast<int64_t>(lines.size());
  m.Lines = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  int64_t h = m.Height;
  int64_t y;
  switch (ALook.VAlign) {
    case vaTop: y = int64_t{Box.Top} + 2 + m.Baseline; break;
    case vaBottom: y = int64_t{Box.Bottom} - 2 - (n - 1) * h - (h - m.Baseline); break;
    default:
      y = Mid(Box.Top, Box.Bottom) - (h * (n - 1)) / 2;
      if (y < Box.Top + 5) y = Box.Top + 5;
      y += m.Baseline / 2;
      break;
  }
  for (int64_t i = 0; i < n; ++i) {
    const std::string& line = lines[size_t(i)];
    tk::TextExtent le = te;
    if (!(measured && n == 1 && line.size() == AText.size()))
      tk::TextExtentOf(Rp, line.data(), static_cast<int32_t>(line.size()), &le);
    const int32_t w = le.te_Width;
    h = le.te_Height;
    const int64_t x = ALook.Align == 2 ? Mid(Box.Left, Box.Right) - w / 2 : ALook.Align == 3 ? int64_t{Box.Right} - w - 1 : int64_t{Box.Left} + kTextInset;
    const int64_t ly = y + i * h;
    m.MinX = i == 0 ? To32(x) : std::min(m.MinX, To32(x));
    m.MaxX = std::max(m.MaxX, To32(x + w - 1));
    m.EndX = To32(x + w);
    m.EndY = To32(ly);
    // Lines wholly outside the clip are skipped: a merged range may be far larger than a cell.
    if (!ADraw || x > Clip.Right || x + w < Clip.Left || ly - h > Clip.Bottom || ly + h < Clip.Top) continue;
    tk::Move(Rp, To32(x), To32(ly));
    tk::Text(Rp, line.data(), static_cast<int32_t>(line.size()));
  }
  tk::SetSoftStyle(Rp, 0, mask);
  return m;
}

void TOfficeGrid::PaintOverflow(tk::RastPort* Rp, int32_t ACol, int32_t ARow, TRect R, bool ASelected) {
  // The nearest cell with content on each side decides; text runs at most this many columns.
  constexpr int32_t kReach = 64;
  const TRect me = CellRect(ACol, ARow);
  const int32_t row = ARow - FixedRows, col = ACol - FixedCols;
  if (row < 0 || col < 0) return;
  for (int side = -1; side <= 1; side += 2) {
    // The nearest filled cell within reach on this side, found through the sheet's index: the
    // empty cells of a wide view would otherwise each look up their neighbours one by one.
    const int32_t first = side < 0 ? std::max(col - kReach, 0) : col + 1;
    const int32_t last = side < 0 ? col - 1 : std::min(col + kReach, NumCols() - FixedCols - 1);
    if (first > last) continue;
    const TCell* n = nullptr;
    for (TCell* cell : Worksheet()->Cells.Enumerate(uint32_t(row), uint32_t(first), uint32_t(row), uint32_t(last), side < 0))
      if (cell->ContentType != ctEmpty) {
        n = cell;
        break;
      }
    if (!n || n->ContentType != ctText || Worksheet()->IsMerged(n)) continue;
    const TextLook look = LookOf(n);
    const bool runs = side < 0 ? look.Align == 1 || look.Align == 2 : look.Align == 3 || look.Align == 2;
    if (!runs || look.Wrap || look.Rotation != trHorizontal) continue;
    std::string text = CellText(n);
    if (text.empty() || text.find('\n') != std::string::npos) continue;
    const TRect nr = CellRect(int32_t(n->Col) + FixedCols, ARow);
    const int64_t dx = int64_t{nr.Left} - me.Left;
    const TRect box{To32(R.Left + dx), R.Top, To32(R.Left + dx + (nr.Right - nr.Left) - 1), R.Bottom};
    Pens pens;
    const uint32_t pen = ASelected ? 2 : look.Color != scBlack ? pens.Obtain(look.Color & 0xFFFFFF) : 1;
    const TextMetrics m = PaintText(Rp, box, R, text, look, pen, false);
    if (m.MaxX < R.Left || m.MinX > R.Right) continue;
    // The grid line the text crosses is hidden, as between cells of one range.
    if (!ASelected) {
      tk::SetAPen(Rp, 2);
      if (m.MinX < R.Left) DrawLine(Rp, R.Left, R.Top + 1, R.Left, R.Bottom);
    }
    PaintText(Rp, box, R, text, look, pen);
  }
}

void TOfficeGrid::ListAround(uint32_t ARow, uint32_t ACol) {
  if (!Worksheet() || RedrawAllPending() || ViewWidth() <= 0 || ViewHeight() <= 0) return;
  uint32_t r1 = ARow, r2 = ARow;
  const TCell* cell = Worksheet()->FindCell(ARow, ACol);
  uint32_t mr1, mc1, mr2, mc2;
  if (cell && Worksheet()->IsMerged(cell) && Worksheet()->FindMergedRange(cell, mr1, mc1, mr2, mc2)) {
    r1 = mr1;
    r2 = mr2;
  }
  // The visible rows and columns: the pinned ones and those of the scrolled part.
  auto visible = [&](bool cols, int32_t& first, int32_t& last) {
    const int32_t pin = cols ? PinnedWidth() : PinnedHeight();
    const int32_t view = cols ? ViewWidth() : ViewHeight();
    const TPoint a = cols ? MouseToCell(std::min(pin + 1, view - 1), 0) : MouseToCell(0, std::min(pin + 1, view - 1));
    const TPoint b = MouseToCell(cols ? view - 1 : 0, cols ? 0 : view - 1);
    first = cols ? a.X : a.Y;
    last = cols ? (b.X < 0 ? NumCols() - 1 : b.X) : (b.Y < 0 ? NumRows() - 1 : b.Y);
  };
  int32_t fc, lc, fr, lr;
  visible(true, fc, lc);
  visible(false, fr, lr);
  if (fc < 0 || fr < 0) return;
  auto shown = [&](int64_t g, int32_t first, int32_t last, int32_t pinned) {
    return (g >= first && g <= last) || g < pinned;
  };
  const int64_t g1 = std::max<int64_t>(int64_t{r1} + FixedRows, 0), g2 = std::min<int64_t>(int64_t{r2} + FixedRows, NumRows() - 1);
  for (int64_t g = g1; g <= g2; ++g) {
    if (!shown(g, fr, lr, PinnedRows())) {
      if (g < fr) g = fr - 1;  // jump to the visible rows
      else break;
      continue;
    }
    for (int32_t c = FixedCols; c < PinnedCols(); ++c) InvalidateCell(c, int32_t(g));
    for (int32_t c = std::max(fc, FixedCols); c <= lc; ++c) InvalidateCell(c, int32_t(g));
    if (RedrawAllPending()) return;
  }
}

TsColor TOfficeGrid::ShiftColor(TsColor AColor, uint8_t AAmount) {
  TsColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = (AColor >> shift) & 0xFF;
    const uint32_t n = v < 128 ? v + AAmount : v - AAmount;
    out |= (n & 0xFF) << shift;
  }
  return out;
}

bool TOfficeGrid::AnyBorders() {
  if (FBorderBook != Workbook() || FBorderFormats != Workbook()->GetNumCellFormats()) {
    FBorderBook = Workbook();
    FBorderFormats = Workbook()->GetNumCellFormats();
    FAnyBorders = false;
    for (int32_t i = 0; i < FBorderFormats && !FAnyBorders; ++i) {
      const TsCellFormat* f = Workbook()->GetPointerToCellFormat(i);
      FAnyBorders = f->UsedFormattingFields.Contains(uffBorder) && !f->Border.Empty();
    }
  }
  return FAnyBorders;
}

void TOfficeGrid::DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect R) {
  Pens pens;
  FormulaTextOff formulas(ShowFormulas);
  const int32_t state = GetCellState(ACol, ARow);
  // Data cells come unfilled (FillsDataCells): a cell with a colour of its own is filled once.
  const bool dataCell = ACol >= FixedCols && ARow >= FixedRows;
  if (!Workbook() || !Worksheet()) {
    if (dataCell) FillDataCell(Rp, R, 2);
    TMUIStrGrid::DrawCell(Sender, ACol, ARow, Rp, R);
    return;
  }
  const bool header = state == 1;
  const bool editing = Editing && state == 2;
  const TCell* cell = header ? nullptr : SheetCell(ACol, ARow);
  // A merged range shows its first cell's content and format over the whole range: each cell
  // of it paints its own part of the range.
  const TCell* shown = cell;
  TRect box = R;
  uint32_t mr1 = 0, mc1 = 0, mr2 = 0, mc2 = 0;
  const bool merged = cell && Worksheet()->IsMerged(cell) && Worksheet()->FindMergedRange(cell, mr1, mc1, mr2, mc2);
  if (merged) {
    if (const TCell* base = Worksheet()->FindMergeBase(cell)) shown = base;
    box = MergedBox(ACol, ARow, R, mr1, mc1, mr2, mc2);
  }
  std::string text = editing ? EditText : header ? ReadCellText(ACol, ARow) : CellText(shown);
  // An apostrophe only keeps a number as text: it is not shown before one.
  if (!text.empty() && text[0] == '\'') {
    double v;
    if (TryStrToFloatWithSettings(std::string_view(text).substr(1), DefaultFormatSettings(), v)) text.erase(0, 1);
  }

  TextLook look;
  TsColor background = scWhite;
  const TsCFEffect* conditional = nullptr;
  TsFont conditionalFont;
  bool marks = false;
  TTableCellLook tableLook;
  const TsTable* table = nullptr;
  TsFont tableFont;
  if (!header) {
    look = LookOf(shown);
    background = Worksheet()->ReadBackgroundColor(shown);
    if (!shown && ACol >= FixedCols && ARow >= FixedRows) {
      // An empty cell shows its style range's, its row's or its column's format.
      const int32_t line = Worksheet()->GetPositionFormatIndex(uint32_t(ARow - FixedRows), uint32_t(ACol - FixedCols));
      if (line > 0) {
        if (const TsFont* f = Workbook()->GetFont(Workbook()->GetPointerToCellFormat(line)->FontIndex)) {
          look.Font = f;
          look.Color = f->Color;
        }
        background = Worksheet()->ReadBackgroundColorOfFormat(line);
      }
    }
    if (dataCell) table = TableAt(uint32_t(ARow - FixedRows), uint32_t(ACol - FixedCols), tableLook);
    if (table) ApplyTableLook(tableLook, look, background, tableFont, Workbook()->GetDefaultFont());
    if (!editing && ACol >= FixedCols && ARow >= FixedRows)
      marks = ConditionalLook(shown ? shown->Row : uint32_t(ARow - FixedRows),
                              shown ? shown->Col : uint32_t(ACol - FixedCols), shown, conditional, look,
                              background, text, conditionalFont);
  }
  if (editing) {
    // Typed text reads from the left, with the caret after it; text wider than the cell is
    // moved left so that its end and the caret stay in view.
    look.Align = 1;
    look.Number = look.Wrap = false;
    look.Rotation = trHorizontal;
    look.VAlign = vaDefault;
  }
  if (header) {
    // Headers are black on white whatever the sheet holds.
    look.Align = 2;
    look.Color = scBlack;
    look.GridFont = true;
    tk::SetAPen(Rp, pens.Obtain(scWhite));
    tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
  } else if (background != scWhite && ((background >> 24) == 0x00 || (background >> 24) == 0xFF)) {
    tk::SetAPen(Rp, pens.Obtain(background & 0xFFFFFF));
    tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
  } else {
    if (dataCell) FillDataCell(Rp, R, 2);
    if (merged && (cell->Col > mc1 || cell->Row > mr1)) {
      // No grid lines inside a merged range (their crossing included); its outline stays.
      tk::SetAPen(Rp, 2);
      if (cell->Col > mc1) DrawLine(Rp, R.Left, cell->Row > mr1 ? R.Top : R.Top + 1, R.Left, R.Bottom);
      if (cell->Row > mr1) DrawLine(Rp, cell->Col > mc1 ? R.Left : R.Left + 1, R.Top, R.Right, R.Top);
    }
  }
  tk::SetDrMd(Rp, tk::JAM1);
  uint32_t textPen;
  if (state == 3) {
    const uint32_t top = background >> 24;
    const uint32_t fill = TrueColor && (top == 0x00 || top == 0xFF) ? pens.Obtain(ShiftColor(background & 0xFFFFFF, 64)) : 3;
    tk::SetAPen(Rp, fill);
    tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
    tk::SetAPen(Rp, 0);
    DrawLine(Rp, R.Left, R.Bottom, R.Left, R.Top);
    tk::Draw(Rp, R.Right, R.Top);
    textPen = 2;
  } else {
    textPen = look.Color != scBlack ? pens.Obtain(look.Color & 0xFFFFFF) : 1;
  }
  // Data bars and icons show in selected cells too, over the selection's shade.
  if (marks) PaintConditionalMarks(Rp, R, *conditional);

  int32_t h = 0, baseline = 0;
  int32_t caretX = box.Left + kTextInset, caretY = -1;
  const TRect frame = merged ? box : R;
  tk::TextFont* const oldFont = Rp->font;
  if (editing && !text.empty()) {
    const int32_t room = R.Right - 5;  // the caret and the frame keep the last pixels
    const int32_t end = PaintText(Rp, box, R, text, look, textPen, false).EndX;
    if (end > room) box.Left -= end - room;
  }
  if (!text.empty()) {
    // Text that runs left into an empty neighbour crosses this cell's own grid line: hidden.
    if (!header && !editing && !merged && state == 0 && background >> 24 != 0 && (look.Align == 2 || look.Align == 3) &&
        !look.Number && !look.Wrap && look.Rotation == trHorizontal && ACol - 1 >= FixedCols) {
      const TCell* left = SheetCell(ACol - 1, ARow);
      if ((!left || left->ContentType == ctEmpty) && PaintText(Rp, box, R, text, look, textPen, false).MinX < R.Left) {
        tk::SetAPen(Rp, 2);
        DrawLine(Rp, R.Left, R.Top + 1, R.Left, R.Bottom);
      }
    }
    if (editing && EditSelected) {
      // A refused value back in its edit shows as selected: typing replaces it.
      const TextMetrics sel = PaintText(Rp, box, R, text, look, textPen, false);
      tk::SetAPen(Rp, 3);
      tk::RectFill(Rp, std::max(sel.MinX, R.Left + 3), R.Top + 3, std::min(sel.MaxX, R.Right - 3), R.Bottom - 3);
    }
    const TextMetrics m = PaintText(Rp, box, R, text, look, textPen);
    h = m.Height;
    baseline = m.Baseline;
    caretX = m.EndX + 1;
    caretY = m.EndY;
  } else if (!header && !editing && !merged) {
    PaintOverflow(Rp, ACol, ARow, R, state == 3);
  }
  tk::SetFont(Rp, oldFont);
  if (h == 0) {
    tk::TextExtent te;
    tk::TextExtentOf(Rp, "0", 1, &te);
    h = te.te_Height;
    baseline = -te.te_Extent_MinY;
  }
  // Header cells show nothing of the sheet, borders included.
  if (table) PaintTableLines(Rp, R, tableLook);
  if (!header) DrawCellBorders(Rp, ACol, ARow, R, cell);
  if (!header && ACol >= FixedCols && ARow >= FixedRows) {
    const uint32_t row = uint32_t(ARow - FixedRows), col = uint32_t(ACol - FixedCols);
    const TsAutoFilter& filter = Worksheet()->AutoFilter;
    if (filter.IsHeaderCell(row, col))
      DrawFilterButton(Rp, pens, R, filter.FindColumn(col - filter.Range().Col1) != nullptr);
    else if (table && table->HeaderRow && table->Filter.IsHeaderCell(row, col))
      DrawFilterButton(Rp, pens, R, table->Filter.FindColumn(col - table->Filter.Range().Col1) != nullptr);
    // A thin blue frame around the spill range the current cell belongs to.
    TsCellRange spill;
    if (!Worksheet()->Formulas.Spilled.IsEmpty() && CurrentRow >= FixedRows && CurrentCol >= FixedCols &&
        Worksheet()->FindSpillRange(uint32_t(CurrentRow - FixedRows), uint32_t(CurrentCol - FixedCols), spill) &&
        row >= spill.Row1 && row <= spill.Row2 && col >= spill.Col1 && col <= spill.Col2) {
      tk::SetAPen(Rp, pens.Obtain(0xD06020));  // pens take blue in the high byte
      if (row == spill.Row1) DrawLine(Rp, R.Left, R.Top, R.Right, R.Top);
      if (row == spill.Row2) DrawLine(Rp, R.Left, R.Bottom, R.Right, R.Bottom);
      if (col == spill.Col1) DrawLine(Rp, R.Left, R.Top, R.Left, R.Bottom);
      if (col == spill.Col2) DrawLine(Rp, R.Right, R.Top, R.Right, R.Bottom);
    }
  }
  // The cursor's frame goes round the whole merged range holding the current cell: each cell
  // of the range draws its part.
  const bool framed = state == 2 || (merged && !header && CursorInRange(mr1, mc1, mr2, mc2));
  if (framed) {
    tk::SetAPen(Rp, 1);
    if (editing) {
      if (caretY < 0) caretY = R.Top + (R.Bottom - R.Top) / 2 + baseline / 2;
      DrawLine(Rp, caretX, caretY - baseline, caretX, caretY - baseline + h - 1);
    }
    for (int32_t k = 1; k <= 2; ++k) {
      const TRect f{frame.Left + k, frame.Top + k, frame.Right - k + 1, frame.Bottom - k + 1};
      tk::Move(Rp, f.Left, f.Top);
      tk::Draw(Rp, f.Right, f.Top);
      tk::Draw(Rp, f.Right, f.Bottom);
      tk::Draw(Rp, f.Left, f.Bottom);
      tk::Draw(Rp, f.Left, f.Top);
    }
  }
}

// ---- Borders -----------------------------------------------------------------------------------

bool TOfficeGrid::HasBorder(const TCell* cell, TsCellBorder ABorder) const {
  if (!Worksheet() || !cell) return false;
  if (!Worksheet()->IsMerged(cell)) return Worksheet()->ReadCellBorders(cell).Contains(ABorder);
  // Inside a merged range the top-left cell's borders count on the range's edge only.
  uint32_t r1, c1, r2, c2;
  const TCell* base = Worksheet()->FindMergeBase(cell);
  if (!base || !Worksheet()->FindMergedRange(cell, r1, c1, r2, c2)) return false;
  if (!Worksheet()->ReadCellBorders(base).Contains(ABorder)) return false;
  switch (ABorder) {
    case cbNorth: return cell->Row <= r1;
    case cbWest: return cell->Col <= c1;
    case cbEast: return cell->Col >= c2;
    case cbSouth: return cell->Row >= r2;
    default: return true;
  }
}

void TOfficeGrid::BorderStyleAt(TsCellBorderStyle& AStyle, int32_t ACol, int32_t ARow, TsCellBorder ABorder) const {
  AStyle = TsCellBorderStyle{};
  if (!Worksheet()) return;
  const TCell* cell = nullptr;
  if (ARow - HeaderOffset >= 0 && ACol - HeaderOffset >= 0)
    cell = Worksheet()->FindCell(uint32_t(ARow - HeaderOffset), uint32_t(ACol - HeaderOffset));
  if (cell && Worksheet()->IsMerged(cell))
    if (const TCell* base = Worksheet()->FindMergeBase(cell)) cell = base;
  AStyle = Worksheet()->ReadCellBorderStyle(cell, ABorder);
}

bool TOfficeGrid::GetBorderStyle(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow, const TCell* cell,
                                 TsCellBorderStyle& AStyle, bool* AByRule) {
  TsCellBorder border, facing;
  if (dCol == -1 && dRow == 0) {
    border = cbWest;
    facing = cbEast;
  } else if (dCol == 1 && dRow == 0) {
    border = cbEast;
    facing = cbWest;
  } else if (dCol == 0 && dRow == -1) {
    border = cbNorth;
    facing = cbSouth;
  } else if (dCol == 0 && dRow == 1) {
    border = cbSouth;
    facing = cbNorth;
  } else {
    throw EReVuriradedoz("[TsCustomWorksheetGrid] Incorrect col/row for GetBorderStyle.");
  }
  const int64_t nr = int64_t{ARow} - HeaderOffset + dRow, nc = int64_t{ACol} - HeaderOffset + dCol;
  const TCell* neighbour = nr >= 0 && nc >= 0 && nr <= ROWCOL_NONE - 1 && nc <= ROWCOL_NONE - 1
                               ? Worksheet()->FindCell(uint32_t(nr), uint32_t(nc))
                               : nullptr;
  // A side a rule sets takes the rule's border over the cell's own.
  TsCellBorderStyle ownRule, otherRule;
  const bool byRule = ConditionalBorder(ACol, ARow, cell, border, ownRule);
  const bool otherByRule = ConditionalBorder(ACol + dCol, ARow + dRow, neighbour, facing, otherRule);
  const bool own = byRule || HasBorder(cell, border), other = otherByRule || HasBorder(neighbour, facing);
  if (!own && !other) return false;
  if (cell && neighbour && Worksheet()->InSameMergedRange(cell, neighbour)) return false;
  // With both, the upper or left cell of the pair decides.
  const bool mine = own && (!other || border == cbEast || border == cbSouth);
  if (mine) {
    if (byRule) AStyle = ownRule;
    else BorderStyleAt(AStyle, ACol, ARow, border);
  } else {
    if (otherByRule) AStyle = otherRule;
    else BorderStyleAt(AStyle, ACol + dCol, ARow + dRow, facing);
  }
  if (AByRule) *AByRule = mine ? byRule : otherByRule;
  return true;
}

bool TOfficeGrid::ConditionalBorder(int32_t ACol, int32_t ARow, const TCell* cell, TsCellBorder ABorder,
                                    TsCellBorderStyle& AStyle) {
  // Kept up to date by DrawCellBorders, which asks ConditionalBorders first.
  if (!FCFBorders) return false;
  const int64_t r = int64_t{ARow} - HeaderOffset, c = int64_t{ACol} - HeaderOffset;
  if (r < 0 || c < 0 || r > ROWCOL_NONE - 1 || c > ROWCOL_NONE - 1 || ARow < FixedRows || ACol < FixedCols) return false;
  if (cell && Worksheet()->IsMerged(cell)) return false;
  const TsCFEffect* e = ConditionalEffect(uint32_t(r), uint32_t(c));
  if (!e || !e->Format.Borders.Contains(ABorder)) return false;
  AStyle = e->Format.BorderStyles[ABorder];
  return true;
}

void TOfficeGrid::DrawCellBorders(tk::RastPort* Rp, int32_t ACol, int32_t ARow, TRect ARect, const TCell* cell) {
  const bool rules = ConditionalBorders();
  if (!AnyBorders() && !rules) return;
  Pens pens;
  TRect rect = ARect;
  uint32_t r1, c1, r2, c2;
  if (cell && Worksheet()->IsMergeBase(cell) && Worksheet()->FindMergedRange(cell, r1, c1, r2, c2)) {
    // The range's outline, in the cell's coordinates; parts outside the grid are cut off.
    auto gridCol = [&](uint32_t c) { return int32_t(std::min<int64_t>(int64_t{c} + HeaderOffset, NumCols() - 1)); };
    auto gridRow = [&](uint32_t r) { return int32_t(std::min<int64_t>(int64_t{r} + HeaderOffset, NumRows() - 1)); };
    const TRect own = CellRect(ACol, ARow);
    const TRect range = CellRangeRect(gridCol(c1), gridRow(r1), gridCol(c2), gridRow(r2));
    const int32_t dx = ARect.Left - own.Left, dy = ARect.Top - own.Top;
    rect = {range.Left + dx, range.Top + dy, range.Right - 1 + dx, range.Bottom - 1 + dy};
  }
  TsCellBorderStyle style;
  bool byRule = false;
  if (GetBorderStyle(ACol, ARow, -1, 0, cell, style, &byRule))
    DrawBorderLine(Rp, rect.Left, rect, Dir::Vertical, style, false, byRule ? &pens : nullptr, ACol == FixedCols);
  if (GetBorderStyle(ACol, ARow, 1, 0, cell, style, &byRule))
    DrawBorderLine(Rp, rect.Right, rect, Dir::Vertical, style, true, byRule ? &pens : nullptr);
  if (GetBorderStyle(ACol, ARow, 0, -1, cell, style, &byRule))
    DrawBorderLine(Rp, rect.Top, rect, Dir::Horizontal, style, false, byRule ? &pens : nullptr, ARow == FixedRows);
  if (GetBorderStyle(ACol, ARow, 0, 1, cell, style, &byRule))
    DrawBorderLine(Rp, rect.Bottom, rect, Dir::Horizontal, style, true, byRule ? &pens : nullptr);
  const TsCellBorders set = cell ? Worksheet()->ReadCellBorders(cell) : TsCellBorders();
  for (const auto& [side, dir] : {std::pair{cbDiagUp, Dir::DiagUp}, std::pair{cbDiagDown, Dir::DiagDown}}) {
    if (rules && ConditionalBorder(ACol, ARow, cell, side, style)) DrawBorderLine(Rp, 0, rect, dir, style, false, &pens);
    else if (set.Contains(side)) DrawBorderLine(Rp, 0, rect, dir, Worksheet()->ReadCellBorderStyle(cell, side), false);
  }
}

}  // namespace orla
