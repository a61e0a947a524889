// Drawing services of the stand-in: bitmaps are 32-bit images, a RastPort draws on one with
// the pens of a 256-entry colour map, layers clip, and text goes through Qt's font engine.
// Rectangle corners are inclusive.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <cstdint>
#include <memory>
#include <vector>

namespace orla::tk {

struct Layer;
struct Layer_Info;

struct BitMap {
  QImage image;  // Format_RGB32
  int32_t depth = 24;
  // Painter kept open between text calls (with the state last given to it); closed before
  // pixels are touched directly.
  std::unique_ptr<QPainter> painter;
  QRect painterClip;
  const QFont* painterFont = nullptr;
  uint32_t painterRGB = 0xffffffffu;
  // The pixels as last fetched for writing: one detach per paint instead of one per row.
  // Dropped whenever the image is handed out, so that a copy taken then is never written to.
  uchar* bits = nullptr;
  qsizetype bytesPerLine = 0;
  ~BitMap();
};

// A colour map: 256 pens. Pens 0-3 are the screen's grey background, dark, light and
// highlight colours and are never handed out; the others are allocated exactly on request
// and counted.
struct ColorMap {
  uint32_t rgb[256];      // 0xRRGGBB
  int32_t useCount[256];  // > 0 for allocated pens
};
ColorMap* ScreenColorMap();

struct TextFont {
  QFont font;
  QFontMetrics metrics{QFont()};
  // The font in each soft style (bold, italic, underline bits) with and without anti-aliasing,
  // made on first use, with the advances of the first 256 characters.
  struct Variant {
    QFont font;
    QFontMetrics metrics{QFont()};
    // The metrics' answers, asked once: each question takes the font engine's lock.
    int32_t ascent = 0, descent = 0, height = 0;
    int32_t advance[256];
    QRawFont raw;
    uint32_t glyph[256];  // 0 when the character has no glyph of its own
    // The ink of each ASCII character as coverage (0-255) over a box placed from the pen
    // position, taken from the font engine once; plain ASCII texts are blended from these
    // without a pass through the text layout. Empty until the first such text.
    struct Mask {
      int32_t left = 0, top = 0, width = 0, height = 0;
      std::vector<uint8_t> coverage;
      // The inked pixels only, row by row: (y << 16) | (x << 8) | coverage. A glyph that falls
      // wholly inside the clip is blended from these, without visiting its blank pixels, at
      // offsets worked out once for the bitmap's line length.
      std::vector<uint32_t> ink;
      std::vector<int32_t> inkOffsets;
      int64_t inkStride = 0;
    };
    std::vector<Mask> masks;
    bool masksUsable = false;  // the engine's ink is plain coverage (no subpixel colours)
  };
  std::unique_ptr<Variant> variants[8][2];
};
// A font of the given family and pixel size (kerning off, so a text is as wide as the sum of
// its characters).
TextFont* OpenFont(const char* family, int32_t pixelSize);
void CloseFont(TextFont* font);
// The font of new RastPorts (a fixed DejaVu Sans size, so pixel tests are stable).
TextFont* DefaultFont();

struct ClipRect {
  int32_t minX, minY, maxX, maxY;  // inclusive; empty when max < min
};

constexpr uint8_t JAM1 = 0;
constexpr uint8_t JAM2 = 1;
constexpr uint32_t FS_NORMAL = 0;
constexpr uint32_t FSF_UNDERLINED = 1;
constexpr uint32_t FSF_BOLD = 2;
constexpr uint32_t FSF_ITALIC = 4;

struct RastPort {
  Layer* layer = nullptr;
  BitMap* bitMap = nullptr;
  ColorMap* colorMap = nullptr;  // nullptr: the screen's
  TextFont* font = nullptr;      // nullptr: the default font
  uint8_t aPen = 1, bPen = 0, drawMode = JAM1;
  uint32_t softStyle = FS_NORMAL;
  int32_t cpX = 0, cpY = 0;
  std::vector<ClipRect> clips;  // added clippings, innermost last
  bool antialias = true;
};
void InitRastPort(RastPort* rp);

struct TextExtent {
  int32_t te_Width = 0, te_Height = 0;
  int32_t te_Extent_MinX = 0, te_Extent_MinY = 0, te_Extent_MaxX = 0, te_Extent_MaxY = 0;
};

// graphics
void Move(RastPort* rp, int32_t x, int32_t y);
void Draw(RastPort* rp, int32_t x, int32_t y);
void Text(RastPort* rp, const char* chars, int32_t count);
void TextExtentOf(RastPort* rp, const char* chars, int32_t count, TextExtent* out);
int32_t TextLength(RastPort* rp, const char* chars, int32_t count);
void SetAPen(RastPort* rp, uint32_t pen);
void SetBPen(RastPort* rp, uint32_t pen);
uint32_t GetAPen(RastPort* rp);
void SetDrMd(RastPort* rp, uint8_t mode);
void SetFont(RastPort* rp, TextFont* font);
uint32_t AskSoftStyle(RastPort* rp);
uint32_t SetSoftStyle(RastPort* rp, uint32_t style, uint32_t enable);
void RectFill(RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void SetRast(RastPort* rp, uint32_t pen);
void WritePixel(RastPort* rp, int32_t x, int32_t y);
uint32_t ReadPixelRGB(RastPort* rp, int32_t x, int32_t y);
void ClipBlit(RastPort* src, int32_t sx, int32_t sy, RastPort* dst, int32_t dx, int32_t dy, int32_t w,
              int32_t h, uint8_t minterm);
// Test switch: text without anti-aliasing, so ink pixels have exactly the pen colour.
void SetTextAntialias(RastPort* rp, bool on);
// Test switch: plain ASCII texts drawn from the kept glyph masks (on, the default) or, like
// every other text, through the font engine's own drawing.
void SetGlyphMasks(bool on);

constexpr uint32_t BMF_MINPLANES = 16;
constexpr uint32_t BMF_DISPLAYABLE = 2;
constexpr uint32_t BMA_HEIGHT = 0, BMA_DEPTH = 4, BMA_WIDTH = 8;
BitMap* AllocBitMap(int32_t width, int32_t height, int32_t depth, uint32_t flags, BitMap* friendBm);
void FreeBitMap(BitMap* bm);
uint32_t GetBitMapAttr(BitMap* bm, uint32_t attr);
// The pixels of a bitmap (after any pending text drawing is flushed).
const QImage& BitMapImage(BitMap* bm);

int32_t ObtainBestPenA(ColorMap* cm, uint32_t r, uint32_t g, uint32_t b, const void* tags);
void ReleasePen(ColorMap* cm, uint32_t pen);
void GetRGB32(ColorMap* cm, uint32_t first, uint32_t count, uint32_t* table);
// The pen's colour as 0xRRGGBB.
uint32_t PenRGB(const RastPort* rp, uint32_t pen);

// layers
Layer_Info* NewLayerInfo();
void DisposeLayerInfo(Layer_Info* li);
constexpr uint32_t LAYERSIMPLE = 1;
Layer* CreateUpfrontLayer(Layer_Info* li, BitMap* bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          uint32_t flags, BitMap* superBitMap);
void DeleteLayer(intptr_t dummy, Layer* layer);
RastPort* LayerRastPort(Layer* layer);

// Clipping of a render target, as the toolkit's AddClipping does: intersects the current clip.
struct MUI_RenderInfo {
  RastPort* mri_RastPort = nullptr;
};
void* MUI_AddClipping(MUI_RenderInfo* mri, int32_t left, int32_t top, int32_t width, int32_t height);
void MUI_RemoveClipping(MUI_RenderInfo* mri, void* handle);

// ---- Pictures and shapes: true colour, anti-aliased (with the RastPort's antialias), clipped
// to its layer and clippings, in its coordinates.

// A decoded picture. Decoding reads any raster format Qt knows; a picture it cannot read is
// null. Pixels are premultiplied ARGB, ready to be drawn.
struct Picture {
  QImage image;
  bool IsNull() const { return image.isNull(); }
  int32_t Width() const { return image.width(); }
  int32_t Height() const { return image.height(); }
};
// At most maxPixels pixels are decoded (a larger picture stays null).
Picture DecodePicture(const uint8_t* data, size_t size, int64_t maxPixels = int64_t{1} << 28);
// The part of src that crops leave (fractions of its width and height cut at each side), scaled
// smoothly to w x h pixels: what a view keeps to draw the picture again at one size.
Picture ScalePicture(const Picture& src, double cropLeft, double cropTop, double cropRight,
                     double cropBottom, int32_t w, int32_t h);
// The source rectangle (sx, sy, sw, sh) of the picture drawn into the rectangle (x, y, w, h),
// scaled (without smoothing when it is drawn at its own size).
void DrawPictureScaled(RastPort* rp, const Picture& pic, int32_t sx, int32_t sy, int32_t sw,
                       int32_t sh, int32_t x, int32_t y, int32_t w, int32_t h);
// A closed polygon filled with 0xRRGGBB; xy holds points x0, y0, x1, y1, ...
void FillPolygonRGB(RastPort* rp, const double* xy, int32_t points, uint32_t rgb);
// Rectangles x, y, w, h, ... filled with 0xRRGGBB at once: many shapes for one setting-up.
void FillRectsRGB(RastPort* rp, const double* xywh, int32_t count, uint32_t rgb);
// Polygons filled each with its colour at once: polygon i has points[i] points of xy (taken
// in turn) and the colour rgb[i].
void FillPolygonsRGB(RastPort* rp, const double* xy, const int32_t* points, int32_t count, const uint32_t* rgb);
// Lines through the points (closed: back to the first) width pixels wide; dashed: 4 on, 3 off.
void StrokePathRGB(RastPort* rp, const double* xy, int32_t points, bool closed, uint32_t rgb,
                   double width, bool dashed = false);
// A UTF-8 text in the RastPort's font turned by degrees (counter-clockwise) about its baseline's
// start at (x, y).
void TextAtAngle(RastPort* rp, int32_t x, int32_t y, const char* utf8, int32_t count,
                 double degrees, uint32_t rgb);

// intuition DoubleClick: the two times lie within the double-click interval.
bool DoubleClick(uint32_t s1, uint32_t us1, uint32_t s2, uint32_t us2);

}  // namespace orla::tk
