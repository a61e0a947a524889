#include "orla/platform/graphics.h"

#include <QBuffer>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainterPath>
#include <QStyleHints>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "orla/platform/toolkit.h"

namespace orla::tk {

struct Layer_Info {
  std::vector<Layer*> layers;
  // Deleted layers kept for the next one: a grid makes and deletes a layer per cell it paints.
  std::vector<std::unique_ptr<Layer>> spare;
};

struct Layer {
  Layer_Info* info = nullptr;
  ClipRect bounds{};
  RastPort rp;
};

BitMap::~BitMap() {
  if (painter) painter->end();
}

namespace {

void EndPainter(BitMap* bm) {
  if (bm && bm->painter) {
    bm->painter->end();
    bm->painter.reset();
  }
}

ClipRect Intersect(ClipRect a, const ClipRect& b) {
  a.minX = std::max(a.minX, b.minX);
  a.minY = std::max(a.minY, b.minY);
  a.maxX = std::min(a.maxX, b.maxX);
  a.maxY = std::min(a.maxY, b.maxY);
  return a;
}

bool Empty(const ClipRect& r) { return r.maxX < r.minX || r.maxY < r.minY; }

// The area a RastPort may draw into: its bitmap, its layer, its added clippings.
ClipRect EffectiveClip(const RastPort* rp) {
  if (!rp->bitMap || rp->bitMap->image.isNull()) return {0, 0, -1, -1};
  ClipRect c{0, 0, rp->bitMap->image.width() - 1, rp->bitMap->image.height() - 1};
  if (rp->layer) c = Intersect(c, rp->layer->bounds);
  for (const auto& r : rp->clips) c = Intersect(c, r);
  return c;
}

// Layer coordinates are relative to the layer's top-left corner.
int32_t OffX(const RastPort* rp) { return rp->layer ? rp->layer->bounds.minX : 0; }
int32_t OffY(const RastPort* rp) { return rp->layer ? rp->layer->bounds.minY : 0; }

// A row to write to. The raster painter draws straight into the same memory, so an open
// painter may stay open.
uint32_t* Row(BitMap* bm, int32_t y) {
  if (!bm->bits) {
    bm->bits = bm->image.bits();
    bm->bytesPerLine = bm->image.bytesPerLine();
  }
  return reinterpret_cast<uint32_t*>(bm->bits + y * bm->bytesPerLine);
}

void FillRect(BitMap* bm, const ClipRect& r, uint32_t rgb) {
  const uint32_t px = 0xff000000u | rgb;
  const int32_t w = r.maxX - r.minX + 1;
  for (int32_t y = r.minY; y <= r.maxY; ++y) std::fill_n(Row(bm, y) + r.minX, w, px);
}

ColorMap MakeScreenColorMap() {
  ColorMap cm{};
  // Background grey, dark, light, highlight; the rest free.
  const uint32_t base[4] = {0xaaaaaa, 0x000000, 0xffffff, 0x6688bb};
  for (int i = 0; i < 256; ++i) {
    cm.rgb[i] = i < 4 ? base[i] : 0;
    cm.useCount[i] = 0;
  }
  return cm;
}

}  // namespace

namespace {

// The highest allocated pen of the screen's map (below 4: none), so that a lookup passes over
// the free tail: the grid obtains and releases a pen or two per cell.
int32_t& ScreenTop() {
  static int32_t top = 3;
  return top;
}

}  // namespace

ColorMap* ScreenColorMap() {
  static ColorMap cm = MakeScreenColorMap();
  return &cm;
}

TextFont* OpenFont(const char* family, int32_t pixelSize) {
  EnsureQtApplication();
  auto* f = new TextFont;
  f->font = QFont(QString::fromUtf8(family ? family : "DejaVu Sans"));
  f->font.setPixelSize(std::max(1, pixelSize));
  f->font.setStyleHint(QFont::SansSerif);
  f->font.setKerning(false);
  f->metrics = QFontMetrics(f->font);
  return f;
}

void CloseFont(TextFont* font) { delete font; }

TextFont* DefaultFont() {
  static TextFont* font = OpenFont("DejaVu Sans", 13);
  return font;
}

void InitRastPort(RastPort* rp) { *rp = RastPort{}; }

uint32_t PenRGB(const RastPort* rp, uint32_t pen) {
  const ColorMap* cm = rp && rp->colorMap ? rp->colorMap : ScreenColorMap();
  return cm->rgb[pen & 0xff];
}

void Move(RastPort* rp, int32_t x, int32_t y) {
  rp->cpX = x;
  rp->cpY = y;
}

void WritePixel(RastPort* rp, int32_t x, int32_t y) {
  ClipRect c = EffectiveClip(rp);
  x += OffX(rp);
  y += OffY(rp);
  if (x < c.minX || x > c.maxX || y < c.minY || y > c.maxY) return;
  Row(rp->bitMap, y)[x] = 0xff000000u | PenRGB(rp, rp->aPen);
}

uint32_t ReadPixelRGB(RastPort* rp, int32_t x, int32_t y) {
  if (!rp->bitMap) return 0;
  const QImage& img = BitMapImage(rp->bitMap);
  x += OffX(rp);
  y += OffY(rp);
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0;
  return img.pixel(x, y) & 0xffffff;
}

void Draw(RastPort* rp, int32_t x1, int32_t y1) {
  // Bresenham, both end points drawn, each pixel clipped.
  int32_t x0 = rp->cpX, y0 = rp->cpY;
  rp->cpX = x1;
  rp->cpY = y1;
  ClipRect c = EffectiveClip(rp);
  if (Empty(c)) return;
  const uint32_t px = 0xff000000u | PenRGB(rp, rp->aPen);
  const int32_t ox = OffX(rp), oy = OffY(rp);
  if (x0 == x1 || y0 == y1) {
    // Straight lines walk only their part inside the clip: a line may be far longer than the bitmap.
    const int64_t ax = std::max<int64_t>(int64_t{std::min(x0, x1)} + ox, c.minX);
    const int64_t bx = std::min<int64_t>(int64_t{std::max(x0, x1)} + ox, c.maxX);
    const int64_t ay = std::max<int64_t>(int64_t{std::min(y0, y1)} + oy, c.minY);
    const int64_t by = std::min<int64_t>(int64_t{std::max(y0, y1)} + oy, c.maxY);
    for (int64_t Y = ay; Y <= by; ++Y) {
      uint32_t* line = Row(rp->bitMap, static_cast<int32_t>(Y));
      for (int64_t X = ax; X <= bx; ++X) line[X] = px;
    }
    return;
  }
  int64_t dx = std::abs(int64_t{x1} - x0), dy = -std::abs(int64_t{y1} - y0);
  int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy;
  for (;;) {
    int64_t X = int64_t{x0} + ox, Y = int64_t{y0} + oy;
    if (X >= c.minX && X <= c.maxX && Y >= c.minY && Y <= c.maxY)
      Row(rp->bitMap, static_cast<int32_t>(Y))[X] = px;
    if (x0 == x1 && y0 == y1) break;
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void RectFill(RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  ClipRect c = EffectiveClip(rp);
  const int32_t ox = OffX(rp), oy = OffY(rp);
  ClipRect r{x0 + ox, y0 + oy, x1 + ox, y1 + oy};
  r = Intersect(r, c);
  if (Empty(r)) return;
  FillRect(rp->bitMap, r, PenRGB(rp, rp->aPen));
}

void SetRast(RastPort* rp, uint32_t pen) {
  if (!rp->bitMap || rp->bitMap->image.isNull()) return;
  ClipRect r{0, 0, rp->bitMap->image.width() - 1, rp->bitMap->image.height() - 1};
  if (rp->layer) r = Intersect(r, rp->layer->bounds);
  if (!Empty(r)) FillRect(rp->bitMap, r, PenRGB(rp, pen));
}

void SetAPen(RastPort* rp, uint32_t pen) { rp->aPen = static_cast<uint8_t>(pen); }
void SetBPen(RastPort* rp, uint32_t pen) { rp->bPen = static_cast<uint8_t>(pen); }
uint32_t GetAPen(RastPort* rp) { return rp->aPen; }
void SetDrMd(RastPort* rp, uint8_t mode) { rp->drawMode = mode; }
void SetFont(RastPort* rp, TextFont* font) { rp->font = font; }
uint32_t AskSoftStyle(RastPort*) { return FSF_UNDERLINED | FSF_BOLD | FSF_ITALIC; }

uint32_t SetSoftStyle(RastPort* rp, uint32_t style, uint32_t enable) {
  rp->softStyle = (rp->softStyle & ~enable) | (style & enable);
  return rp->softStyle;
}

void SetTextAntialias(RastPort* rp, bool on) { rp->antialias = on; }

namespace {

QString TextOf(const char* chars, int32_t count) {
  if (!chars || count <= 0) return {};
  // Invalid UTF-8 becomes replacement characters.
  return QString::fromUtf8(chars, count);
}

TextFont::Variant& VariantOf(RastPort* rp) {
  TextFont* tf = rp->font ? rp->font : DefaultFont();
  const uint32_t style = rp->softStyle & 7;
  auto& slot = tf->variants[style][rp->antialias ? 1 : 0];
  if (!slot) {
    slot = std::make_unique<TextFont::Variant>();
    slot->font = tf->font;
    slot->font.setBold(style & FSF_BOLD);
    slot->font.setItalic(style & FSF_ITALIC);
    slot->font.setUnderline(style & FSF_UNDERLINED);
    if (!rp->antialias) slot->font.setStyleStrategy(QFont::NoAntialias);
    slot->metrics = QFontMetrics(slot->font);
    slot->ascent = slot->metrics.ascent();
    slot->descent = slot->metrics.descent();
    slot->height = slot->metrics.height();
    for (int i = 0; i < 256; ++i) slot->advance[i] = slot->metrics.horizontalAdvance(QChar(i));
    slot->raw = QRawFont::fromFont(slot->font);
    for (int i = 0; i < 256; ++i) {
      QList<quint32> g = slot->raw.isValid() ? slot->raw.glyphIndexesForString(QString(QChar(i))) : QList<quint32>();
      slot->glyph[i] = g.size() == 1 ? g[0] : 0;
    }
  }
  return *slot;
}

bool& GlyphMasksOn() {
  static bool on = true;
  return on;
}

// A text of ASCII characters only, each with a glyph of its own: such a text is placed from the
// tables alone.
bool PlainAscii(const TextFont::Variant& v, const char* chars, int32_t count) {
  if (!chars || count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    const auto u = static_cast<unsigned char>(chars[i]);
    if (u >= 128 || v.glyph[u] == 0) return false;
  }
  return true;
}

// The font engine draws each ASCII glyph once, white on black into a scratch image of the
// bitmaps' own format: each pixel's level is then the glyph's coverage there.
void MakeMasks(TextFont::Variant& v, bool antialias) {
  v.masks.assign(128, {});
  // Large sizes the engine fills as outlines, not from glyph images: those it draws itself.
  v.masksUsable = v.raw.isValid() && v.font.pixelSize() > 0 && v.font.pixelSize() < 64;
  const int32_t h = std::max(1, v.metrics.height());
  for (int u = 0; u < 128 && v.masksUsable; ++u) {
    if (v.glyph[u] == 0) continue;
    const int32_t margin = 2 * h;
    QImage scratch(std::max(1, v.advance[u]) + 2 * margin, 2 * margin + h, QImage::Format_RGB32);
    scratch.fill(0xff000000u);
    {
      QPainter p(&scratch);
      p.setRenderHint(QPainter::TextAntialiasing, antialias);
      p.setPen(QColor::fromRgb(0xffffff));
      QGlyphRun run;
      run.setRawFont(v.raw);
      run.setGlyphIndexes({v.glyph[u]});
      run.setPositions({QPointF(0, 0)});
      p.drawGlyphRun(QPointF(margin, margin + h), run);
    }
    int32_t x0 = scratch.width(), y0 = scratch.height(), x1 = -1, y1 = -1;
    for (int32_t y = 0; y < scratch.height(); ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(scratch.constScanLine(y));
      for (int32_t x = 0; x < scratch.width(); ++x) {
        const uint32_t px = line[x] & 0xffffff;
        if (px == 0) continue;
        // Coloured fringes (subpixel rendering) are no plain coverage: the engine draws.
        if ((px >> 16) != (px & 0xff) || ((px >> 8) & 0xff) != (px & 0xff)) v.masksUsable = false;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    if (x1 < 0) continue;
    TextFont::Variant::Mask& m = v.masks[size_t(u)];
    m.left = x0 - margin;
    m.top = y0 - (margin + h);
    m.width = x1 - x0 + 1;
    m.height = y1 - y0 + 1;
    m.coverage.resize(size_t(m.width) * size_t(m.height));
    for (int32_t y = 0; y < m.height; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(scratch.constScanLine(y0 + y));
      for (int32_t x = 0; x < m.width; ++x) m.coverage[size_t(y) * size_t(m.width) + size_t(x)] = line[x0 + x] & 0xff;
    }
    if (m.width < 256 && m.height < 65536)
      for (int32_t y = 0; y < m.height; ++y)
        for (int32_t x = 0; x < m.width; ++x)
          if (const uint32_t c = m.coverage[size_t(y) * size_t(m.width) + size_t(x)])
            m.ink.push_back(uint32_t(y) << 16 | uint32_t(x) << 8 | c);
  }
}

// x's four channels times a / 255, rounded as the raster engine rounds.
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
  uint64_t t = ((uint64_t{x} | (uint64_t{x} << 24)) & 0x00ff00ff00ff00ffull) * a;
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffull) + 0x0080008000800080ull) >> 8;
  t &= 0x00ff00ff00ff00ffull;
  return static_cast<uint32_t>(t) | static_cast<uint32_t>(t >> 24);
}

// One pixel: the pen colour src over dst by coverage c.
uint32_t Blend(uint32_t dst, uint32_t src, uint32_t c) {
  const uint32_t s = ByteMul(src, c);
  return s + ByteMul(dst, 255 - (s >> 24));
}

// Blends of one pen colour over one background colour by coverage, worked out as met (0: not
// yet; a blend is opaque, never 0). Most ink falls on its cell's own background, and a view
// shows few pen and background pairs (a colour scale some hundreds): tables are kept between
// texts, one slot per pair's hash.
struct BlendTable {
  uint32_t Src = 0, Dst = 0;
  uint32_t Out[256] = {};
};

uint32_t* BlendTableFor(uint32_t src, uint32_t dst) {
  static std::array<BlendTable, 256> tables;
  BlendTable& t = tables[((src * 0x9e3779b1u) ^ (dst * 0x85ebca77u)) >> 24];
  if (t.Src != src || t.Dst != dst) {
    t.Src = src;
    t.Dst = dst;
    std::memset(t.Out, 0, sizeof t.Out);
  }
  return t.Out;
}

// Blends the glyphs of a plain ASCII text at the pen position (x, y) into the bitmap, inside
// the clip, as the engine blends its glyph images: one glyph after the other, each pixel the
// pen colour over what is there by the glyph's coverage.
void BlendMasks(BitMap* bm, TextFont::Variant& v, const char* chars, int32_t count, int32_t x, int32_t y,
                const ClipRect& clip, uint32_t rgb) {
  const uint32_t src = 0xff000000u | rgb;
  // The table for the background under the text's first inked pixel; ink over other
  // backgrounds is blended pixel by pixel.
  uint32_t* out = nullptr;
  uint32_t back = 0;
  const auto put = [&](uint32_t* px, uint32_t c) {
    const uint32_t d = *px;
    if (d != back || !out) {
      if (out) {
        *px = Blend(d, src, c);
        return;
      }
      back = d;
      out = BlendTableFor(src, d);
    }
    uint32_t o = out[c];
    if (o == 0) o = out[c] = Blend(d, src, c);
    *px = o;
  };
  uint32_t* const top = Row(bm, 0);  // sets the bitmap's line length too
  const int64_t stride = bm->bytesPerLine / int64_t{sizeof(uint32_t)};
  int64_t pen = x;
  for (int32_t i = 0; i < count; ++i) {
    const auto u = static_cast<unsigned char>(chars[i]);
    TextFont::Variant::Mask& m = v.masks[u];
    const int64_t gx = pen + m.left, gy = int64_t{y} + m.top;
    pen += v.advance[u];
    if (m.width == 0) continue;
    if (!m.ink.empty() && gx >= clip.minX && gx + m.width - 1 <= clip.maxX && gy >= clip.minY &&
        gy + m.height - 1 <= clip.maxY) {
      if (m.inkStride != stride) {
        m.inkStride = stride;
        m.inkOffsets.resize(m.ink.size());
        for (size_t k = 0; k < m.ink.size(); ++k)
          m.inkOffsets[k] = static_cast<int32_t>(int64_t{m.ink[k] >> 16} * stride + ((m.ink[k] >> 8) & 0xff));
      }
      uint32_t* const box = top + gy * stride + gx;
      const int32_t* off = m.inkOffsets.data();
      const uint32_t* ink = m.ink.data();
      const size_t n = m.ink.size();
      if (!out) {
        back = box[off[0]];
        out = BlendTableFor(src, back);
      }
      // Most ink falls on the table's background: that case alone is kept tight.
      for (size_t k = 0; k < n; ++k) {
        uint32_t* px = box + off[k];
        const uint32_t c = ink[k] & 0xff;
        uint32_t o;
        if (*px == back && (o = out[c]) != 0)
          *px = o;
        else
          put(px, c);
      }
      continue;
    }
    const int64_t ax = std::max<int64_t>(gx, clip.minX), bx = std::min<int64_t>(gx + m.width - 1, clip.maxX);
    const int64_t ay = std::max<int64_t>(gy, clip.minY), by = std::min<int64_t>(gy + m.height - 1, clip.maxY);
    for (int64_t Y = ay; Y <= by; ++Y) {
      uint32_t* line = Row(bm, static_cast<int32_t>(Y));
      const uint8_t* cov = m.coverage.data() + (Y - gy) * m.width - gx;
      for (int64_t X = ax; X <= bx; ++X)
        if (const uint32_t c = cov[X]) put(line + X, c);
    }
  }
}

int32_t Advance(const TextFont::Variant& v, const char* chars, int32_t count) {
  int32_t w = 0;
  for (int32_t i = 0; i < count; ++i) w += v.advance[static_cast<unsigned char>(chars[i])];
  return w;
}

int32_t Advance(const TextFont::Variant& v, const QString& s) {
  int32_t w = 0;
  for (QChar c : s) {
    if (c.unicode() >= 256) return v.metrics.horizontalAdvance(s);
    w += v.advance[c.unicode()];
  }
  return w;
}

}  // namespace

void SetGlyphMasks(bool on) { GlyphMasksOn() = on; }

// What every text draw does first: the pen moves on by the text's width, and with JAM2 the
// text's box is filled with the background pen. False when nothing of it can show.
bool StartText(RastPort* rp, const TextFont::Variant& v, int32_t width, int32_t& x, int32_t& y,
               ClipRect& c) {
  c = EffectiveClip(rp);
  x = rp->cpX + OffX(rp);
  y = rp->cpY + OffY(rp);
  rp->cpX += width;
  if (Empty(c)) return false;
  if (rp->drawMode & JAM2) {
    ClipRect bg{x, y - v.ascent, x + width - 1, y + v.descent - 1};
    bg = Intersect(bg, c);
    if (!Empty(bg)) FillRect(rp->bitMap, bg, PenRGB(rp, rp->bPen));
  }
  return true;
}

void Text(RastPort* rp, const char* chars, int32_t count) {
  TextFont::Variant& v = VariantOf(rp);
  // Plain ASCII without underline (the engine draws the line) goes from the glyph masks.
  if (GlyphMasksOn() && !(rp->softStyle & FSF_UNDERLINED) && PlainAscii(v, chars, count)) {
    if (v.masks.empty()) MakeMasks(v, rp->antialias);
    if (v.masksUsable) {
      int32_t x, y;
      ClipRect c;
      if (!StartText(rp, v, Advance(v, chars, count), x, y, c)) return;
      BlendMasks(rp->bitMap, v, chars, count, x, y, c, PenRGB(rp, rp->aPen));
      return;
    }
  }
  QString s = TextOf(chars, count);
  if (s.isEmpty()) return;
  int32_t x, y;
  ClipRect c;
  if (!StartText(rp, v, Advance(v, s), x, y, c)) return;
  BitMap* bm = rp->bitMap;
  if (!bm->painter) {
    bm->painter = std::make_unique<QPainter>(&bm->image);
    bm->painterClip = QRect();
    bm->painterFont = nullptr;
    bm->painterRGB = 0xffffffffu;
  }
  QPainter& p = *bm->painter;
  // Only what changed goes to the painter.
  QRect clip(c.minX, c.minY, c.maxX - c.minX + 1, c.maxY - c.minY + 1);
  if (clip != bm->painterClip) {
    p.setClipRect(clip);
    bm->painterClip = clip;
  }
  if (bm->painterFont != &v.font) {
    p.setFont(v.font);
    p.setRenderHint(QPainter::TextAntialiasing, rp->antialias);
    bm->painterFont = &v.font;
  }
  const uint32_t rgb = PenRGB(rp, rp->aPen);
  if (rgb != bm->painterRGB) {
    p.setPen(QColor::fromRgb(rgb));
    bm->painterRGB = rgb;
  }
  // Characters of the first 256 with glyphs of their own are placed from the tables; other
  // texts go through the full text layout.
  QList<quint32> glyphs;
  QList<QPointF> positions;
  glyphs.reserve(s.size());
  positions.reserve(s.size());
  int32_t pen = 0;
  for (QChar ch : s) {
    const uint16_t u = ch.unicode();
    if (u >= 256 || v.glyph[u] == 0) {
      p.drawText(QPoint(x, y), s);
      return;
    }
    glyphs.push_back(v.glyph[u]);
    positions.push_back(QPointF(pen, 0));
    pen += v.advance[u];
  }
  QGlyphRun run;
  run.setRawFont(v.raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  run.setUnderline(rp->softStyle & FSF_UNDERLINED);
  p.drawGlyphRun(QPointF(x, y), run);
}

void TextExtentOf(RastPort* rp, const char* chars, int32_t count, TextExtent* out) {
  TextFont::Variant& v = VariantOf(rp);
  *out = TextExtent{};
  out->te_Width = PlainAscii(v, chars, count) ? Advance(v, chars, count) : Advance(v, TextOf(chars, count));
  out->te_Height = v.height;
  out->te_Extent_MinY = -v.ascent;
  out->te_Extent_MaxX = out->te_Width - 1;
  out->te_Extent_MaxY = v.descent - 1;
}

int32_t TextLength(RastPort* rp, const char* chars, int32_t count) {
  TextExtent te;
  TextExtentOf(rp, chars, count, &te);
  return te.te_Width;
}

void ClipBlit(RastPort* src, int32_t sx, int32_t sy, RastPort* dst, int32_t dx, int32_t dy, int32_t w,
              int32_t h, uint8_t) {
  if (!src || !dst || !src->bitMap || !dst->bitMap || w <= 0 || h <= 0) return;
  // The source is read in place: its pending text is already in its pixels.
  const QImage& from = src->bitMap->image;
  sx += OffX(src);
  sy += OffY(src);
  dx += OffX(dst);
  dy += OffY(dst);
  // Source bounds first, then the destination's clip.
  ClipRect srcRect = Intersect({sx, sy, sx + w - 1, sy + h - 1}, {0, 0, from.width() - 1, from.height() - 1});
  if (Empty(srcRect)) return;
  ClipRect d{dx + (srcRect.minX - sx), dy + (srcRect.minY - sy), dx + (srcRect.maxX - sx), dy + (srcRect.maxY - sy)};
  ClipRect clipped = Intersect(d, EffectiveClip(dst));
  if (Empty(clipped)) return;
  const int32_t shiftX = sx - dx, shiftY = sy - dy;
  const size_t bytes = static_cast<size_t>(clipped.maxX - clipped.minX + 1) * 4;
  // Overlapping copies inside one bitmap run in the safe direction.
  const bool up = src->bitMap == dst->bitMap && shiftY < 0;
  for (int32_t i = 0; i <= clipped.maxY - clipped.minY; ++i) {
    int32_t y = up ? clipped.maxY - i : clipped.minY + i;
    uint32_t* t = Row(dst->bitMap, y) + clipped.minX;
    const auto* s = reinterpret_cast<const uint32_t*>(from.constBits() + (y + shiftY) * from.bytesPerLine()) +
                    clipped.minX + shiftX;
    std::memmove(t, s, bytes);
  }
}

BitMap* AllocBitMap(int32_t width, int32_t height, int32_t depth, uint32_t, BitMap*) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  auto* bm = new BitMap;
  bm->image = QImage(width, height, QImage::Format_RGB32);
  if (bm->image.isNull()) {
    delete bm;
    return nullptr;
  }
  bm->image.fill(0xff000000u);
  bm->depth = depth > 0 ? 24 : 24;
  return bm;
}

void FreeBitMap(BitMap* bm) { delete bm; }

uint32_t GetBitMapAttr(BitMap* bm, uint32_t attr) {
  if (!bm) return 0;
  switch (attr) {
    case BMA_DEPTH: return 24;
    case BMA_WIDTH: return static_cast<uint32_t>(bm->image.width());
    case BMA_HEIGHT: return static_cast<uint32_t>(bm->image.height());
    default: return 0;
  }
}

const QImage& BitMapImage(BitMap* bm) {
  EndPainter(bm);
  bm->bits = nullptr;
  return bm->image;
}

int32_t ObtainBestPenA(ColorMap* cm, uint32_t r, uint32_t g, uint32_t b, const void*) {
  if (!cm) cm = ScreenColorMap();
  const uint32_t rgb = ((r >> 24) << 16) | ((g >> 24) << 8) | (b >> 24);
  const int top = cm == ScreenColorMap() ? ScreenTop() : 255;
  for (int i = 4; i <= top; ++i)
    if (cm->useCount[i] > 0 && cm->rgb[i] == rgb) {
      ++cm->useCount[i];
      return i;
    }
  for (int i = 4; i < 256; ++i)
    if (cm->useCount[i] == 0) {
      cm->rgb[i] = rgb;
      cm->useCount[i] = 1;
      if (cm == ScreenColorMap()) ScreenTop() = std::max(ScreenTop(), i);
      return i;
    }
  // All pens taken: share the nearest allocated one.
  int best = 4;
  int64_t bestDist = INT64_MAX;
  for (int i = 4; i < 256; ++i) {
    int64_t dr = int64_t((cm->rgb[i] >> 16) & 0xff) - (rgb >> 16);
    int64_t dg = int64_t((cm->rgb[i] >> 8) & 0xff) - ((rgb >> 8) & 0xff);
    int64_t db = int64_t(cm->rgb[i] & 0xff) - (rgb & 0xff);
    int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  ++cm->useCount[best];
  return best;
}

void ReleasePen(ColorMap* cm, uint32_t pen) {
  if (!cm) cm = ScreenColorMap();
  if (pen < 4 || pen > 255 || cm->useCount[pen] <= 0) return;
  --cm->useCount[pen];
  if (cm != ScreenColorMap()) return;
  int32_t& top = ScreenTop();
  while (top >= 4 && cm->useCount[top] == 0) --top;
}

void GetRGB32(ColorMap* cm, uint32_t first, uint32_t count, uint32_t* table) {
  if (!cm) cm = ScreenColorMap();
  for (uint32_t i = 0; i < count && first + i < 256; ++i) {
    uint32_t rgb = cm->rgb[first + i];
    table[3 * i] = ((rgb >> 16) & 0xff) * 0x01010101u;
    table[3 * i + 1] = ((rgb >> 8) & 0xff) * 0x01010101u;
    table[3 * i + 2] = (rgb & 0xff) * 0x01010101u;
  }
}

Layer_Info* NewLayerInfo() { return new Layer_Info; }

void DisposeLayerInfo(Layer_Info* li) {
  if (!li) return;
  for (Layer* l : li->layers) l->info = nullptr;
  delete li;
}

Layer* CreateUpfrontLayer(Layer_Info* li, BitMap* bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t,
                          BitMap*) {
  if (!li || !bm) return nullptr;
  Layer* l;
  if (li->spare.empty()) {
    l = new Layer;
  } else {
    l = li->spare.back().release();
    li->spare.pop_back();
    // A fresh RastPort that keeps its clip list's room.
    std::vector<ClipRect> clips = std::move(l->rp.clips);
    clips.clear();
    l->rp = RastPort{};
    l->rp.clips = std::move(clips);
  }
  l->info = li;
  l->bounds = {x0, y0, x1, y1};
  l->rp.layer = l;
  l->rp.bitMap = bm;
  li->layers.push_back(l);
  return l;
}

void DeleteLayer(intptr_t, Layer* layer) {
  if (!layer) return;
  if (layer->info) {
    auto& v = layer->info->layers;
    // The newest layer goes first: it is found at the back.
    if (!v.empty() && v.back() == layer)
      v.pop_back();
    else
      v.erase(std::remove(v.begin(), v.end(), layer), v.end());
    if (layer->info->spare.size() < 8) {
      layer->info->spare.emplace_back(layer);
      return;
    }
  }
  delete layer;
}

RastPort* LayerRastPort(Layer* layer) { return layer ? &layer->rp : nullptr; }

void* MUI_AddClipping(MUI_RenderInfo* mri, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!mri || !mri->mri_RastPort) return nullptr;
  RastPort* rp = mri->mri_RastPort;
  rp->clips.push_back({left + OffX(rp), top + OffY(rp), left + OffX(rp) + width - 1, top + OffY(rp) + height - 1});
  return reinterpret_cast<void*>(rp->clips.size());
}

void MUI_RemoveClipping(MUI_RenderInfo* mri, void* handle) {
  if (!mri || !mri->mri_RastPort || !handle) return;
  // The handle is the clip depth after the matching AddClipping.
  size_t depth = reinterpret_cast<size_t>(handle);
  auto& clips = mri->mri_RastPort->clips;
  if (depth >= 1 && depth <= clips.size()) clips.resize(depth - 1);
}

// ---- Pictures and shapes

namespace {

// A painter over the RastPort's drawable area, in its coordinates; false when nothing shows.
// The text painter is closed first: one painter at a time on a bitmap.
bool BeginShapes(RastPort* rp, QPainter& p) {
  const ClipRect c = EffectiveClip(rp);
  if (Empty(c)) return false;
  EndPainter(rp->bitMap);
  if (!p.begin(&rp->bitMap->image)) return false;
  p.setClipRect(QRect(c.minX, c.minY, c.maxX - c.minX + 1, c.maxY - c.minY + 1));
  p.translate(OffX(rp), OffY(rp));
  p.setRenderHint(QPainter::Antialiasing, rp->antialias);
  p.setRenderHint(QPainter::TextAntialiasing, rp->antialias);
  return true;
}

QPolygonF PolygonOf(const double* xy, int32_t points) {
  QPolygonF poly;
  poly.reserve(std::max(points, 0));
  for (int32_t i = 0; i < points; ++i) poly.append(QPointF(xy[2 * i], xy[2 * i + 1]));
  return poly;
}

}  // namespace

Picture DecodePicture(const uint8_t* data, size_t size, int64_t maxPixels) {
  Picture out;
  if (!data || size == 0 || size > size_t{INT32_MAX}) return out;
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize declared = reader.size();
  // The header's size first: a picture too large to keep is never decoded.
  if (!declared.isValid() || int64_t{declared.width()} * declared.height() > maxPixels) return out;
  reader.setAllocationLimit(static_cast<int>(std::min<int64_t>(maxPixels * 4 / (1 << 20) + 1, INT32_MAX)));
  QImage image = reader.read();
  if (!image.isNull()) out.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return out;
}

Picture ScalePicture(const Picture& src, double cropLeft, double cropTop, double cropRight,
                     double cropBottom, int32_t w, int32_t h) {
  Picture out;
  if (src.IsNull() || w <= 0 || h <= 0) return out;
  auto frac = [](double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0; };
  const int32_t W = src.Width(), H = src.Height();
  const int32_t x0 = static_cast<int32_t>(std::lround(frac(cropLeft) * W));
  const int32_t y0 = static_cast<int32_t>(std::lround(frac(cropTop) * H));
  const int32_t x1 = std::max(x0 + 1, W - static_cast<int32_t>(std::lround(frac(cropRight) * W)));
  const int32_t y1 = std::max(y0 + 1, H - static_cast<int32_t>(std::lround(frac(cropBottom) * H)));
  const QImage part = src.image.copy(std::min(x0, W - 1), std::min(y0, H - 1), std::min(x1, W) - std::min(x0, W - 1),
                                     std::min(y1, H) - std::min(y0, H - 1));
  out.image = part.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return out;
}

void DrawPictureScaled(RastPort* rp, const Picture& pic, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                       int32_t x, int32_t y, int32_t w, int32_t h) {
  if (pic.IsNull() || sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  QPainter p;
  if (!BeginShapes(rp, p)) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, sw != w || sh != h);
  p.drawImage(QRect(x, y, w, h), pic.image, QRect(sx, sy, sw, sh));
}

void FillPolygonRGB(RastPort* rp, const double* xy, int32_t points, uint32_t rgb) {
  if (!xy || points < 3) return;
  QPainter p;
  if (!BeginShapes(rp, p)) return;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(rgb & 0xFFFFFF));
  p.drawPolygon(PolygonOf(xy, points));
}

void FillRectsRGB(RastPort* rp, const double* xywh, int32_t count, uint32_t rgb) {
  if (!xywh || count <= 0) return;
  QPainter p;
  if (!BeginShapes(rp, p)) return;
  p.setPen(Qt::NoPen);
  const QBrush brush(QColor::fromRgb(rgb & 0xFFFFFF));
  for (int32_t i = 0; i < count; ++i)
    p.fillRect(QRectF(xywh[4 * i], xywh[4 * i + 1], xywh[4 * i + 2], xywh[4 * i + 3]), brush);
}

void FillPolygonsRGB(RastPort* rp, const double* xy, const int32_t* points, int32_t count, const uint32_t* rgb) {
  if (!xy || !points || !rgb || count <= 0) return;
  QPainter p;
  if (!BeginShapes(rp, p)) return;
  p.setPen(Qt::NoPen);
  for (int32_t i = 0; i < count; xy += 2 * std::max(points[i], 0), ++i) {
    if (points[i] < 3) continue;
    p.setBrush(QColor::fromRgb(rgb[i] & 0xFFFFFF));
    p.drawPolygon(PolygonOf(xy, points[i]));
  }
}

void StrokePathRGB(RastPort* rp, const double* xy, int32_t points, bool closed, uint32_t rgb, double width,
                   bool dashed) {
  if (!xy || points < 2) return;
  QPainter p;
  if (!BeginShapes(rp, p)) return;
  QPen pen(QColor::fromRgb(rgb & 0xFFFFFF));
  pen.setWidthF(std::isfinite(width) ? std::clamp(width, 0.0, 1000.0) : 1.0);
  if (dashed) pen.setDashPattern({4, 3});
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPolygonF poly = PolygonOf(xy, points);
  if (closed)
    p.drawPolygon(poly);
  else
    p.drawPolyline(poly);
}

void TextAtAngle(RastPort* rp, int32_t x, int32_t y, const char* utf8, int32_t count, double degrees, uint32_t rgb) {
  if (!utf8 || count <= 0) return;
  TextFont::Variant& v = VariantOf(rp);
  QPainter p;
  if (!BeginShapes(rp, p)) return;
  p.setFont(v.font);
  p.setPen(QColor::fromRgb(rgb & 0xFFFFFF));
  p.translate(x, y);
  p.rotate(std::isfinite(degrees) ? -degrees : 0.0);
  p.drawText(QPointF(0, 0), QString::fromUtf8(utf8, count));
}

bool DoubleClick(uint32_t s1, uint32_t us1, uint32_t s2, uint32_t us2) {
  const int64_t t1 = int64_t{s1} * 1000000 + us1, t2 = int64_t{s2} * 1000000 + us2;
  const int64_t interval = int64_t{QGuiApplication::styleHints()->mouseDoubleClickInterval()} * 1000;
  return t2 >= t1 && t2 - t1 <= interval;
}

}  // namespace orla::tk
