// Pictures and shapes on a RastPort: decoding (and refusing) picture bytes, the scaled and
// cropped blit, polygon fills, paths and turned text, each inside the layer and its clips.
#include <QBuffer>

#include <gtest/gtest.h>

#include <string>

#include "orla/platform/graphics.h"

namespace orla::tk {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

struct Buffer {
  Layer_Info* li = NewLayerInfo();
  BitMap* bm;
  Layer* layer;
  RastPort* rp;
  // A layer at (ox, oy) of a w x h bitmap, cleared to white.
  Buffer(int w, int h, int ox = 0, int oy = 0) : bm(AllocBitMap(w, h, 24, BMF_MINPLANES, nullptr)) {
    layer = CreateUpfrontLayer(li, bm, ox, oy, w - 1, h - 1, LAYERSIMPLE, nullptr);
    rp = LayerRastPort(layer);
    QImage& img = const_cast<QImage&>(BitMapImage(bm));
    img.fill(QColor::fromRgb(kWhite));
  }
  ~Buffer() {
    DeleteLayer(0, layer);
    DisposeLayerInfo(li);
    FreeBitMap(bm);
  }
  uint32_t At(int x, int y) const { return BitMapImage(bm).pixel(x, y) & 0xFFFFFF; }
  // Bounding box of the pixels that are not white: x0, y0, x1, y1 (x1 < x0 when none).
  QRect Ink() const {
    const QImage& img = BitMapImage(bm);
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) != kWhite) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
  }
};

// Red, green / blue, white quarters of a 2 x 2 picture.
Picture Quarters() {
  Picture p;
  p.image = QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
  p.image.setPixel(0, 0, 0xFF000000 | kRed);
  p.image.setPixel(1, 0, 0xFF000000 | kGreen);
  p.image.setPixel(0, 1, 0xFF000000 | kBlue);
  p.image.setPixel(1, 1, 0xFF000000 | kWhite);
  return p;
}

std::string PngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return bytes.toStdString();
}

TEST(Shapes, DecodeReadsPicturesAndRefusesWhatIsNone) {
  const std::string png = PngOf(Quarters().image);
  const Picture p = DecodePicture(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  ASSERT_FALSE(p.IsNull());
  EXPECT_EQ(p.Width(), 2);
  EXPECT_EQ(p.image.pixel(1, 0) & 0xFFFFFF, kGreen);
  // Not a picture; a header declaring 100000 x 100000 pixels (refused before decoding); a
  // limit below the picture's size.
  std::string huge = png;
  huge.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
  const std::string text = "just some text, no picture";
  EXPECT_TRUE(DecodePicture(reinterpret_cast<const uint8_t*>(text.data()), text.size()).IsNull());
  EXPECT_TRUE(DecodePicture(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()).IsNull());
  EXPECT_TRUE(DecodePicture(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 3).IsNull());
  EXPECT_TRUE(DecodePicture(nullptr, 0).IsNull());
}

TEST(Shapes, ScaledAndCroppedBlitLandsInTheLayerAndItsClip) {
  // The picture scaled to 20 x 20 at (10, 10) of a layer placed at (5, 5): bitmap (15, 15).
  Buffer b(60, 60, 5, 5);
  DrawPictureScaled(b.rp, Quarters(), 0, 0, 2, 2, 10, 10, 20, 20);
  EXPECT_EQ(b.At(17, 17), kRed);
  EXPECT_EQ(b.At(32, 17), kGreen);
  EXPECT_EQ(b.At(17, 32), kBlue);
  EXPECT_EQ(b.Ink(), QRect(QPoint(15, 15), QPoint(34, 34)));
  EXPECT_EQ(b.At(14, 14), kWhite);
  EXPECT_EQ(b.At(35, 20), kWhite);

  // Cropped to its right half, scaled to 10 x 10: green over white only.
  const Picture right = ScalePicture(Quarters(), 0.5, 0, 0, 0, 10, 10);
  ASSERT_EQ(right.Width(), 10);
  EXPECT_EQ(right.image.pixel(5, 1) & 0xFFFFFF, kGreen);
  EXPECT_EQ(right.image.pixel(5, 8) & 0xFFFFFF, kWhite);
  EXPECT_TRUE(ScalePicture(Quarters(), 0, 0, 0, 0, 0, 5).IsNull());

  // A clip keeps the blit inside it.
  Buffer c(40, 40);
  MUI_RenderInfo mri{c.rp};
  void* h = MUI_AddClipping(&mri, 0, 0, 10, 40);
  DrawPictureScaled(c.rp, Quarters(), 0, 0, 1, 1, 0, 0, 30, 30);
  MUI_RemoveClipping(&mri, h);
  EXPECT_EQ(c.At(5, 5), kRed);
  EXPECT_EQ(c.At(15, 5), kWhite);
}

TEST(Shapes, PolygonsPathsAndTurnedText) {
  Buffer b(60, 60);
  b.rp->antialias = false;
  const double triangle[] = {10, 10, 50, 10, 10, 50};
  FillPolygonRGB(b.rp, triangle, 3, kBlue);
  EXPECT_EQ(b.At(15, 15), kBlue);
  EXPECT_EQ(b.At(45, 45), kWhite);  // beyond the long side
  FillPolygonRGB(b.rp, triangle, 2, kRed);  // two points are no polygon
  EXPECT_EQ(b.At(15, 15), kBlue);

  const double line[] = {5, 55, 55, 55};
  StrokePathRGB(b.rp, line, 2, false, kRed, 1);
  EXPECT_EQ(b.At(30, 55), kRed);
  EXPECT_EQ(b.At(30, 53), kWhite);

  // Text turned by 90 degrees runs up from its start: taller than wide, above the point.
  Buffer t(80, 120);
  TextAtAngle(t.rp, 40, 110, "Sales 2026", 10, 90, 0x000000);
  const QRect up = t.Ink();
  ASSERT_TRUE(up.isValid());
  EXPECT_GT(up.height(), 2 * up.width());
  EXPECT_LE(up.bottom(), 111);
  Buffer flat(120, 80);
  TextAtAngle(flat.rp, 10, 40, "Sales 2026", 10, 0, 0x000000);
  EXPECT_GT(flat.Ink().width(), 2 * flat.Ink().height());
}

}  // namespace
}  // namespace orla::tk
