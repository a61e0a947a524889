/*
 * Builds minimal image files byte by byte and checks the type, size and resolution that the header
 * probes read from them. The builders cover formats used by several tests; formats needed once are
 * assembled inside their own test. Probe gathers the out-parameters of GetImageInfo into one Info,
 * so a test can compare them field by field. The last tests cut samples short, give them
 * impossible sizes, and load one through TsEmbeddedObj, which reports its size in inches.
 */
#include "orla/model/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace orla {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, lowest first, growing b when needed. Passing b.size() as at
// therefore appends, and a gap left by a write further on is filled with zeros.
void PutLE(Bytes& b, size_t at, uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Grows like PutLE but puts the highest byte first: v = 13 with n = 4 gives 0, 0, 0, 13.
void PutBE(Bytes& b, size_t at, uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * (n - 1 - i)));
}
void Append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

Bytes Bmp(int32_t w, int32_t h, uint32_t ppm) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLE(b, 14, 40, 4);
  PutLE(b, 18, uint32_t(w), 4);
  PutLE(b, 22, uint32_t(h), 4);
  PutLE(b, 38, ppm, 4);
  PutLE(b, 42, ppm, 4);
  return b;
}

// Chunk checksums are left zero, so these samples are recognised only as long as the probe does
// not verify them.
Bytes Png(uint32_t w, uint32_t h, int ppm /* 0: no pHYs */) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  size_t at = b.size();
  PutBE(b, at, 13, 4);
  Append(b, "IHDR");
  PutBE(b, b.size(), w, 4);
  PutBE(b, b.size(), h, 4);
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // depth..interlace, CRC
  if (ppm) {
    PutBE(b, b.size(), 9, 4);
    Append(b, "pHYs");
    PutBE(b, b.size(), ppm, 4);
    PutBE(b, b.size(), ppm, 4);
    // Unit 1 makes the two densities pixels per metre; it is the ninth data byte, after two 4-byte
    // numbers.
    b.push_back(1);
    PutBE(b, b.size(), 0, 4);
  }
  PutBE(b, b.size(), 0, 4);
  Append(b, "IEND");
  PutBE(b, b.size(), 0, 4);
  return b;
}

Bytes Jpeg(int unit, int density) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0};
  // The segment length counts its own two bytes: 2 + 5 identifier + 2 version + 1 unit + 4
  // densities + 2 thumbnail size = 16.
  PutBE(b, b.size(), 16, 2);
  // The explicit length keeps the NUL, which belongs to the identifier; a view made from the
  // literal alone would stop before it.
  Append(b, std::string_view("JFIF\0", 5));
  b.insert(b.end(), {1, 1, uint8_t(unit)});
  PutBE(b, b.size(), density, 2);
  PutBE(b, b.size(), density, 2);
  b.insert(b.end(), {0, 0});
  b.insert(b.end(), {0xFF, 0xC0});
  // 2 length + 1 precision + 4 size + 1 component count + 3 for the single component = 11.
  PutBE(b, b.size(), 11, 2);
  b.push_back(8);
  PutBE(b, b.size(), 30, 2);  // height
  PutBE(b, b.size(), 40, 2);  // width
  b.insert(b.end(), {1, 1, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

struct Info {
  int32_t type, w, h;
  double dx, dy;
};
// A hint of -1 lets every format be tried; a type as hint restricts the probe to that format. The
// Info starts zeroed, so its fields are defined even if a rejected image leaves them unwritten.
Info Probe(const Bytes& b, int32_t hint = -1) {
  Info i{};
  i.type = GetImageInfo(b, i.w, i.h, i.dx, i.dy, hint);
  return i;
}

TEST(Images, Registry) {
  EXPECT_EQ(GetImageTypeExt(imgJPEG), "jpg");
  EXPECT_EQ(GetImageTypeExt(imgPICT), "pct");
  EXPECT_EQ(GetImageMimeType(imgPICT), "image/x-pict");
  // The count is one past the last type, so it must give an empty string just as -1 does.
  EXPECT_EQ(GetImageTypeExt(GetImageTypeCount()), "");
  EXPECT_EQ(GetImageMimeType(imgSVG), "image/svg+xml");
  EXPECT_EQ(GetImageMimeType(-1), "");
}

TEST(Images, ResolutionsOfTheProbes) {
  // 2835 pixels per metre * 0.0254 = 72.009 dpi. The negative height marks rows stored top-down
  // and is reported as 20; without a density the BMP falls back to 72 dpi.
  Info i = Probe(Bmp(10, -20, 2835));
  EXPECT_EQ(i.type, imgBMP);
  EXPECT_EQ(i.w, 10);
  EXPECT_EQ(i.h, 20);
  EXPECT_NEAR(i.dx, 72.009, 1e-9);
  EXPECT_EQ(Probe(Bmp(10, 20, 0)).dx, 72);

  i = Probe(Png(300, 200, 0));
  EXPECT_EQ(i.type, imgPNG);
  EXPECT_EQ(i.dx, 96);
  i = Probe(Png(70000, 200, 3780));  // wider than 16 bits
  EXPECT_EQ(i.w, 70000);
  EXPECT_NEAR(i.dy, 96.012, 1e-9);

  // Unit 0 gives only an aspect ratio, so the 300 is ignored and 96 dpi is used. Unit 2 is per
  // centimetre: 118 * 2.54 = 299.72.
  i = Probe(Jpeg(0, 300));
  EXPECT_EQ(i.type, imgJPEG);  // found after the PNG probe failed
  EXPECT_EQ(i.w, 40);
  EXPECT_EQ(i.h, 30);
  EXPECT_EQ(i.dx, 96);
  EXPECT_NEAR(Probe(Jpeg(2, 118)).dx, 299.72, 1e-9);
  EXPECT_EQ(Probe(Jpeg(2, 118), imgPNG).type, -1);
}

TEST(Images, GifWalksBlocksToTheImageDescriptor) {
  Bytes b;
  Append(b, "GIF89a");
  // The logical screen is 500 x 500 while the image itself is 33 x 44, so the result shows which
  // of the two was read.
  PutLE(b, 6, 500, 2);
  PutLE(b, 8, 500, 2);
  b.insert(b.end(), {0x80, 0, 0});  // global colour table of 2 entries
  b.insert(b.end(), 6, 0);
  // A comment extension whose data holds a 0x2C.
  b.insert(b.end(), {0x21, 0xFE, 3, 0x2C, 0x07, 0x00, 0});
  b.push_back(0x2C);
  PutLE(b, b.size(), 0, 4);
  PutLE(b, b.size(), 33, 2);
  PutLE(b, b.size(), 44, 2);
  b.push_back(0);
  b.push_back(0x3B);
  Info i = Probe(b);
  EXPECT_EQ(i.type, imgGIF);
  EXPECT_EQ(i.w, 33);
  EXPECT_EQ(i.h, 44);
  EXPECT_EQ(i.dx, 96);
}

TEST(Images, TiffSeeksBackAfterResolutionAndDefaultsWithoutOne) {
  // Little-endian TIFF: XResolution before width and height in the directory.
  Bytes b = {'I', 'I', 42, 0};
  PutLE(b, 4, 8, 4);
  // Writes one 12-byte directory entry with a count of 1. A 16-bit value may be written as 4 bytes
  // because little-endian order puts its significant bytes first.
  auto entry = [&](size_t at, int tag, int type, uint32_t v) {
    PutLE(b, at, tag, 2);
    PutLE(b, at + 2, type, 2);
    PutLE(b, at + 4, 1, 4);
    PutLE(b, at + 8, v, 4);
  };
  PutLE(b, 8, 5, 2);
  // Type 5 is a fraction kept elsewhere: the entry holds its offset, and 300/1 and 150/1 stand at
  // 100 and 108. The probe has to return to the directory afterwards to find the size.
  entry(10, 282, 5, 100);
  entry(22, 283, 5, 108);
  entry(34, 256, 3, 640);
  entry(46, 257, 4, 480);
  entry(58, 296, 3, 2);
  PutLE(b, 70, 0, 4);
  PutLE(b, 100, 300, 4);
  PutLE(b, 104, 1, 4);
  PutLE(b, 108, 150, 4);
  PutLE(b, 112, 1, 4);
  Info i = Probe(b);
  EXPECT_EQ(i.type, imgTIFF);
  EXPECT_EQ(i.w, 640);
  EXPECT_EQ(i.h, 480);
  EXPECT_EQ(i.dx, 300);
  EXPECT_EQ(i.dy, 150);

  // No resolution tags: 96 dpi, and the size in inches stays finite.
  Bytes c = {'M', 'M', 0, 42};
  PutBE(c, 4, 8, 4);
  PutBE(c, 8, 1, 2);
  // The single entry is the width: 192 pixels / 96 dpi = 2 inches. No height is given, so that
  // stays 0.
  PutBE(c, 10, 256, 2);
  PutBE(c, 12, 4, 2);
  PutBE(c, 14, 1, 4);
  PutBE(c, 18, 192, 4);
  PutBE(c, 22, 0, 4);
  double w, h;
  EXPECT_EQ(GetImageSizeInches(c, w, h), imgTIFF);
  EXPECT_DOUBLE_EQ(w, 2.0);
  EXPECT_EQ(h, 0.0);
}

TEST(Images, SvgViewBoxIsInUserUnits) {
  auto svg = [](std::string s) { return Bytes(s.begin(), s.end()); };
  Info i = Probe(svg("<?xml version=\"1.0\"?><svg xmlns=\"x\" width=\"50%\" "
                     "viewBox=\"0 0 200 100\"><rect/></svg>"));
  EXPECT_EQ(i.type, imgSVG);
  EXPECT_EQ(i.w, 104);  // 200 px = 2.083 in, half of it at 100 dpi
  EXPECT_EQ(i.h, 104);  // 100 px at 100 dpi
  // 72pt and 1in are both one inch, hence 100 at 100 dpi. stroke-width must not be taken for
  // width, nor svgx below for an svg element.
  i = Probe(svg("<svg width=\"72pt\" height=\"1in\" stroke-width=\"9\">"));
  EXPECT_EQ(i.w, 100);
  EXPECT_EQ(i.h, 100);
  EXPECT_EQ(Probe(svg("<svgx width=\"1\">")).type, -1);
}

TEST(Images, MetafilesAndPcx) {
  Bytes w(22, 0);
  PutLE(w, 0, 0x9AC6CDD7, 4);
  // The size is the difference of the bounds: 1450 - 10 = 1440 wide, with 1440 units to the inch.
  PutLE(w, 6, 10, 2);
  PutLE(w, 8, 20, 2);
  PutLE(w, 10, 1450, 2);
  PutLE(w, 12, 1460, 2);
  PutLE(w, 14, 1440, 2);
  Info i = Probe(w);
  EXPECT_EQ(i.type, imgWMF);
  EXPECT_EQ(i.w, 1440);
  EXPECT_EQ(i.dx, 1440);

  Bytes e(88, 0);
  PutLE(e, 40, 0x464D4520, 4);
  PutLE(e, 32, 2540, 4);
  PutLE(e, 36, 5080, 4);
  i = Probe(e);
  EXPECT_EQ(i.type, imgEMF);
  EXPECT_EQ(i.h, 5080);

  Bytes p(128, 0);
  p[0] = 10;
  // The stored maxima are inclusive and the minima are 0, so 99 and 49 mean 100 x 50 pixels.
  PutLE(p, 8, 99, 2);
  PutLE(p, 10, 49, 2);
  PutLE(p, 12, 300, 2);
  PutLE(p, 14, 300, 2);
  i = Probe(p);
  EXPECT_EQ(i.type, imgPCX);
  EXPECT_EQ(i.w, 100);
  EXPECT_EQ(i.h, 50);

  // PICT: the frame (big-endian, 72 dpi) after the file's 512 free bytes; both versions, and
  // the same bytes without the version opcode are none.
  for (const bool v2 : {false, true}) {
    Bytes m(512 + 16, 0);
    // Width is 80 - 20 = 60 and height 40 - 10 = 30. The frame takes 10 bytes, which puts the
    // version opcode at 512 + 10 = 522.
    const uint8_t frame[] = {0, 0, 0, 10, 0, 20, 0, 40, 0, 80};  // size, top, left, bottom, right
    std::copy(std::begin(frame), std::end(frame), m.begin() + 512);
    const uint8_t v1op[] = {0x11, 0x01}, v2op[] = {0x00, 0x11, 0x02, 0xFF};
    if (v2) std::copy(std::begin(v2op), std::end(v2op), m.begin() + 522);
    else std::copy(std::begin(v1op), std::end(v1op), m.begin() + 522);
    i = Probe(m);
    EXPECT_EQ(i.type, imgPICT) << v2;
    EXPECT_EQ(i.w, 60) << v2;
    EXPECT_EQ(i.h, 30) << v2;
    EXPECT_EQ(i.dx, 72) << v2;
    m[523] = 0x07;
    EXPECT_EQ(Probe(m).type, -1) << v2;
  }
}

TEST(Images, TruncatedAndHostileHeadersAreRejectedSafely) {
  // Every prefix of every sample, and absurd size fields, must stay inside the buffer (the
  // sanitizer build checks the reads) and never claim a negative size.
  std::vector<Bytes> samples = {Bmp(5, 5, 0), Png(5, 5, 3780), Jpeg(1, 72)};
  samples.push_back(Png(0x80000000u, 5, 0));
  samples.push_back(Bmp(INT32_MIN, INT32_MIN, 0));
  for (const Bytes& s : samples)
    for (size_t n = 0; n <= s.size(); ++n) {
      // Each prefix gets its own vector, so a read beyond n leaves the buffer instead of landing
      // in the rest of the full sample. n = 0 covers empty input.
      Bytes cut(s.begin(), s.begin() + n);
      Info i = Probe(cut);
      EXPECT_GE(i.w, 0);
      EXPECT_GE(i.h, 0);
    }
  // 0x80000000 does not fit int32_t, and INT32_MIN has no positive counterpart there, so both must
  // be rejected.
  EXPECT_EQ(Probe(Png(0x80000000u, 5, 0)).type, -1);
  EXPECT_EQ(Probe(Bmp(INT32_MIN, 1, 0)).type, -1);
  // A JPEG segment length below 2 would never advance.
  Bytes j = {0xFF, 0xD8, 0xFF, 0xFE, 0, 0};
  EXPECT_EQ(Probe(j).type, -1);
  // A zero-sized image is fine and has zero inches.
  double w, h;
  EXPECT_EQ(GetImageSizeInches(Png(0, 0, 0), w, h), imgPNG);
  EXPECT_EQ(w, 0.0);
}

TEST(Images, EmbeddedObjectLoadsFromStream) {
  Bytes png = Png(192, 96, 0);
  std::string data(png.begin(), png.end());
  TMemoryStream in("junk" + data);
  TsEmbeddedObj obj;
  // With an explicit size, loading starts at the current position, here just behind "junk".
  in.SetPosition(4);
  ASSERT_TRUE(obj.LoadFromStream(in, "a.png", int64_t(data.size())));
  EXPECT_EQ(obj.FileName, "a.png");
  EXPECT_EQ(obj.ImageType, imgPNG);
  EXPECT_EQ(obj.Stream.DataString(), data);
  EXPECT_DOUBLE_EQ(obj.ImageWidth, 2.0);
  EXPECT_DOUBLE_EQ(obj.ImageHeight, 1.0);

  TMemoryStream bad("not an image");
  bad.SetPosition(5);
  TsEmbeddedObj other;
  // A failed load leaves FileName empty, yet the bytes read remain in Stream; starting position 5
  // is disregarded.
  EXPECT_FALSE(other.LoadFromStream(bad, "b.png", -1));  // -1: the whole stream from 0
  EXPECT_EQ(other.FileName, "");
  EXPECT_EQ(other.Stream.DataString(), "not an image");
}

}  // namespace
}  // namespace orla
