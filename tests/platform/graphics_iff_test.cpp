/*
 * Checks drawing calls, key mapping and the IFF reader and writer against exact pixels, codes and
 * bytes. The drawing tests paint through the RastPort of a layer and then read the bitmap behind
 * it, comparing 24-bit colours with those of the pens. The IFF tests build a byte string with
 * Write, compare it with one assembled by hand, or pass it to Read, which returns the chunks it
 * stopped at. The clipboard test works on the application's clipboard, so it replaces what was
 * there and needs a running Qt application.
 */
#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstring>

#include "orla/platform/graphics.h"
#include "orla/platform/iff.h"
#include "orla/platform/keys.h"
#include "orla/platform/toolkit.h"

namespace orla::tk {
namespace {

// A layer over a whole bitmap. li and bm are initialised before the constructor body runs, which
// needs both to make the layer. The destructor deletes the layer before the layer info and the
// bitmap it was built on.
struct Buffer {
  Layer_Info* li = NewLayerInfo();
  BitMap* bm;
  Layer* layer;
  RastPort* rp;
  Buffer(int w, int h) : bm(AllocBitMap(w, h, 24, BMF_MINPLANES, nullptr)) {
    // The last two coordinates are inclusive corners, hence w - 1 and h - 1.
    layer = CreateUpfrontLayer(li, bm, 0, 0, w - 1, h - 1, LAYERSIMPLE, nullptr);
    rp = LayerRastPort(layer);
  }
  ~Buffer() {
    DeleteLayer(0, layer);
    DisposeLayerInfo(li);
    FreeBitMap(bm);
  }
  // Counts over the whole bitmap, not just a layer. The mask drops the alpha byte so that a pixel
  // can equal a 24-bit pen colour.
  int Count(uint32_t rgb) const {
    const QImage& img = BitMapImage(bm);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xffffff) == rgb;
    return n;
  }
};

TEST(Drawing, RectFillPaintsInclusiveCorners) {
  Buffer b(20, 20);
  SetRast(b.rp, 0);
  SetAPen(b.rp, 1);
  RectFill(b.rp, 2, 2, 5, 5);
  // Columns 2 to 5 and rows 2 to 5, both ends included, make 4 x 4 = 16 pixels.
  EXPECT_EQ(b.Count(PenRGB(b.rp, 1)), 16);
  EXPECT_EQ(ReadPixelRGB(b.rp, 5, 5), PenRGB(b.rp, 1));
  EXPECT_EQ(ReadPixelRGB(b.rp, 6, 5), PenRGB(b.rp, 0));
  RectFill(b.rp, 10, 10, 5, 5);  // reversed corners: nothing
  RectFill(b.rp, -100, -100, -50, 1000);  // outside: nothing, no crash
  EXPECT_EQ(b.Count(PenRGB(b.rp, 1)), 16);
}

// Layers are made and deleted per painted cell and their storage is reused: a new layer never
// inherits the last one's pens, position, style or clips.
TEST(Drawing, ANewLayerStartsFreshAfterOthersWereDeleted) {
  Buffer b(40, 40);
  SetRast(b.rp, 0);
  for (int round = 0; round < 3; ++round) {
    // Corners 10 and 29 give a layer of 20 x 20 pixels with its own coordinates 0 to 19, so the
    // full fill below must count 20 * 20 = 400.
    Layer* l = CreateUpfrontLayer(b.li, b.bm, 10, 10, 29, 29, LAYERSIMPLE, nullptr);
    RastPort* rp = LayerRastPort(l);
    EXPECT_EQ(rp->aPen, 1);
    EXPECT_EQ(rp->cpX, 0);
    EXPECT_EQ(rp->softStyle, FS_NORMAL);
    EXPECT_TRUE(rp->clips.empty());
    // Fills the whole layer: nothing of an earlier round's clip may hold it back.
    SetAPen(rp, 2);
    RectFill(rp, 0, 0, 19, 19);
    EXPECT_EQ(b.Count(PenRGB(b.rp, 2)), 400) << round;
    // Leaves state behind for the next round.
    MUI_RenderInfo mri{rp};
    MUI_AddClipping(&mri, 0, 0, 2, 2);
    SetSoftStyle(rp, FSF_BOLD, AskSoftStyle(rp));
    Move(rp, 7, 7);
    // Wipes the bitmap through the outer layer, which has no clip, so that the next round counts
    // its own fill and not this one's.
    SetRast(b.rp, 0);
    DeleteLayer(0, l);
  }
}

TEST(Drawing, LinesIncludeBothEndPoints) {
  Buffer b(10, 10);
  SetRast(b.rp, 0);
  SetAPen(b.rp, 2);
  Move(b.rp, 1, 1);
  Draw(b.rp, 8, 1);
  // Continues from (8, 1), where the line before ended. Both lines cover 8 pixels and share that
  // corner, so the count is 8 + 8 - 1 = 15.
  Draw(b.rp, 8, 8);
  EXPECT_EQ(b.Count(PenRGB(b.rp, 2)), 15);
  EXPECT_EQ(b.rp->cpX, 8);
  EXPECT_EQ(b.rp->cpY, 8);
}

TEST(Drawing, TextSitsOnItsBaselineInThePenColour) {
  Buffer b(80, 30);
  SetRast(b.rp, 0);
  SetAPen(b.rp, 1);
  SetDrMd(b.rp, JAM1);
  // Smoothed edges would mix the pen with the background, and the loop below accepts just the two
  // pure colours.
  SetTextAntialias(b.rp, false);
  Move(b.rp, 10, 15);
  Text(b.rp, "HH", 2);
  const QImage& img = BitMapImage(b.bm);
  // If no ink is found, lowest stays at -1 and fails the check for row 14. leftmost would stay at
  // 1000 and pass its own check, so the two belong together.
  int lowest = -1, leftmost = 1000;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      uint32_t px = img.pixel(x, y) & 0xffffff;
      EXPECT_TRUE(px == PenRGB(b.rp, 0) || px == PenRGB(b.rp, 1)) << x << "," << y;
      if (px == PenRGB(b.rp, 1)) {
        lowest = std::max(lowest, y);
        leftmost = std::min(leftmost, x);
      }
    }
  EXPECT_EQ(lowest, 14);  // "H" has no descender: its last row is just above the baseline
  EXPECT_GE(leftmost, 10);
  TextExtent te;
  TextExtentOf(b.rp, "HH", 2, &te);
  // Text moves the position on by the measured width, so a following Text call continues where
  // this one ended.
  EXPECT_EQ(b.rp->cpX, 10 + te.te_Width);
  EXPECT_GT(te.te_Height, 0);
  // Characters beyond the first 256 take the full layout and advance by their width.
  SetRast(b.rp, 0);
  Move(b.rp, 10, 15);
  // The length counts bytes, not characters: two euro signs of three UTF-8 bytes make 6.
  Text(b.rp, "\xe2\x82\xac\xe2\x82\xac", 6);
  TextExtent euro;
  TextExtentOf(b.rp, "\xe2\x82\xac\xe2\x82\xac", 6, &euro);
  EXPECT_GT(euro.te_Width, 0);
  EXPECT_EQ(b.rp->cpX, 10 + euro.te_Width);
  int ink = 0;
  const QImage& img2 = BitMapImage(b.bm);
  for (int y = 0; y < img2.height(); ++y)
    for (int x = 0; x < img2.width(); ++x) ink += (img2.pixel(x, y) & 0xffffff) == PenRGB(b.rp, 1);
  EXPECT_GT(ink, 10);
  // Invalid UTF-8 and "%" are only characters.
  const char bad[] = "\xff\xfe%s%n\xc3";
  // Seven bytes: two that cannot occur in UTF-8, two percent sequences, and a lead byte cut off
  // from its continuation.
  EXPECT_NO_THROW(Text(b.rp, bad, static_cast<int32_t>(std::strlen(bad))));
}

TEST(Drawing, ClipBlitOntoALayerWritesNothingOutsideItsClip) {
  Buffer src(10, 10);
  SetAPen(src.rp, 3);
  RectFill(src.rp, 0, 0, 9, 9);
  Layer_Info* li = NewLayerInfo();
  BitMap* bm = AllocBitMap(30, 30, 24, BMF_MINPLANES, nullptr);
  Layer* layer = CreateUpfrontLayer(li, bm, 10, 10, 19, 19, LAYERSIMPLE, nullptr);
  RastPort* rp = LayerRastPort(layer);
  // The copy is 10 x 10 and starts at (5, 5), so it would reach 14, but the layer ends at 9. What
  // remains is 5 x 5 pixels, at 15 to 19 on the bitmap because the layer starts at 10.
  ClipBlit(src.rp, 0, 0, rp, 5, 5, 10, 10, 0xc0);
  const QImage& img = BitMapImage(bm);
  int inside = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      bool ink = (img.pixel(x, y) & 0xffffff) == PenRGB(rp, 3);
      bool inLayer = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      if (!inLayer) {
        EXPECT_FALSE(ink) << x << "," << y;
      }
      inside += ink;
    }
  EXPECT_EQ(inside, 25);  // layer (5..9) x (5..9) in layer coordinates
  // An added clipping narrows further and is removed again.
  MUI_RenderInfo mri{rp};
  // The returned handle identifies this clip for MUI_RemoveClipping. Once it is removed the list
  // must be empty again, or later drawing would stay confined to the small box.
  void* h = MUI_AddClipping(&mri, 0, 0, 2, 2);
  SetAPen(rp, 1);
  RectFill(rp, 0, 0, 9, 9);
  MUI_RemoveClipping(&mri, h);
  EXPECT_TRUE(rp->clips.empty());
  DeleteLayer(0, layer);
  DisposeLayerInfo(li);
  FreeBitMap(bm);
}

// Text, fills, lines and copies mixed on one bitmap land in the order they were drawn, and a
// copy of the pixels taken in between keeps what it showed then.
TEST(Drawing, MixedDrawingKeepsItsOrderAndCopiesTakenBetweenStayAsTheyWere) {
  Buffer b(60, 30), view(60, 30);
  SetRast(b.rp, 0);
  SetRast(view.rp, 0);
  SetTextAntialias(b.rp, false);
  SetDrMd(b.rp, JAM1);
  const uint32_t ink = PenRGB(b.rp, 1), fill = PenRGB(b.rp, 3);
  // Counts text-coloured pixels in columns x0 to x1, both included. It reads the image, so a call
  // placed inside the drawing sequence below would itself be a pixel access and spoil what that
  // sequence tests.
  const auto inkIn = [&](BitMap* bm, int x0, int x1) {
    const QImage& img = BitMapImage(bm);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = x0; x <= x1; ++x) n += (img.pixel(x, y) & 0xffffff) == ink;
    return n;
  };
  // Text, then a fill over its left half, then text again on the fill, then a line: no
  // pixel access in between that would flush anything.
  SetAPen(b.rp, 1);
  Move(b.rp, 2, 20);
  Text(b.rp, "HH", 2);
  SetAPen(b.rp, 3);
  RectFill(b.rp, 0, 0, 29, 29);
  SetAPen(b.rp, 1);
  Move(b.rp, 32, 20);
  Text(b.rp, "HH", 2);
  SetAPen(b.rp, 2);
  Move(b.rp, 0, 29);
  Draw(b.rp, 59, 29);
  // The copy reads the text drawn last although nothing closed the text drawing.
  ClipBlit(b.rp, 0, 0, view.rp, 0, 0, 60, 30, 0xc0);
  EXPECT_EQ(inkIn(view.bm, 0, 29), 0);
  EXPECT_GT(inkIn(view.bm, 30, 59), 10);
  // The point lies in the left half, where the fill came after the first text. The next check
  // reads the bottom row, where the line came after the fill.
  EXPECT_EQ(ReadPixelRGB(view.rp, 10, 10), fill);
  EXPECT_EQ(ReadPixelRGB(view.rp, 10, 29), PenRGB(b.rp, 2));

  // A QImage copied by value shares its pixels until one side is written. The drawing below must
  // therefore not write through to the data this copy still holds.
  const QImage before = BitMapImage(b.bm);
  SetAPen(b.rp, 3);
  // Reverses the picture: the text on the right is covered and new text goes on the left. The
  // bitmap and the earlier copy must now show opposite halves with ink.
  RectFill(b.rp, 30, 0, 59, 29);
  Move(b.rp, 0, 0);
  Draw(b.rp, 59, 0);
  SetAPen(b.rp, 1);
  Move(b.rp, 2, 20);
  Text(b.rp, "HH", 2);
  EXPECT_GT(inkIn(b.bm, 0, 29), 10);
  EXPECT_EQ(inkIn(b.bm, 30, 59), 0);
  int beforeLeft = 0, beforeRight = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x)
      if ((before.pixel(x, y) & 0xffffff) == ink) ++(x < 30 ? beforeLeft : beforeRight);
  EXPECT_EQ(beforeLeft, 0);
  EXPECT_GT(beforeRight, 10);
  EXPECT_EQ(before.pixel(10, 0) & 0xffffff, fill);
}

TEST(Drawing, BestPensAreSharedCountedAndKeepTheFixedOnes) {
  ColorMap* cm = ScreenColorMap();
  uint32_t fixedBefore[12];
  // Three values for each of the four pens fill the twelve entries.
  GetRGB32(cm, 0, 4, fixedBefore);
  // The colour sits in the top byte of each value. Reading it back repeats that byte, so
  // 0x12000000 becomes 0x12121212.
  int32_t a = ObtainBestPenA(cm, 0x12000000, 0x34000000, 0x56000000, nullptr);
  int32_t b = ObtainBestPenA(cm, 0x12000000, 0x34000000, 0x56000000, nullptr);
  int32_t c = ObtainBestPenA(cm, 0xaa000000, 0xaa000000, 0xaa000000, nullptr);  // the grey of pen 0
  EXPECT_EQ(a, b);
  // Pens 0 to 3 are the fixed ones and are not handed out, even for a colour one of them already
  // has, as the grey shows.
  EXPECT_GE(a, 4);
  EXPECT_GE(c, 4);
  // Equal colours share one pen, and each request counts as a use. It takes two releases to bring
  // the count back to 0.
  EXPECT_EQ(cm->useCount[a], 2);
  uint32_t guns[3];
  GetRGB32(cm, static_cast<uint32_t>(a), 1, guns);
  EXPECT_EQ(guns[0], 0x12121212u);
  EXPECT_EQ(guns[1], 0x34343434u);
  EXPECT_EQ(guns[2], 0x56565656u);
  uint32_t fixedAfter[12];
  GetRGB32(cm, 0, 4, fixedAfter);
  EXPECT_EQ(0, std::memcmp(fixedBefore, fixedAfter, sizeof fixedBefore));
  ReleasePen(cm, static_cast<uint32_t>(a));
  ReleasePen(cm, static_cast<uint32_t>(b));
  ReleasePen(cm, static_cast<uint32_t>(c));
  ReleasePen(cm, 1);  // a fixed pen: nothing
  EXPECT_EQ(cm->useCount[a], 0);
  // A bitmap of no size reports depth 0, whereas one asked for with 8 planes reports 24.
  EXPECT_EQ(GetBitMapAttr(AllocBitMap(0, 0, 24, 0, nullptr), BMA_DEPTH), 0u);
  BitMap* bm = AllocBitMap(4, 4, 8, BMF_MINPLANES, nullptr);
  EXPECT_EQ(GetBitMapAttr(bm, BMA_DEPTH), 24u);
  FreeBitMap(bm);
}

TEST(Keys, QtKeysMapToTheRawCodesTheProgramSwitchesOn) {
  struct Case {
    int key;
    uint16_t code;
  } cases[] = {{Qt::Key_Backspace, 65}, {Qt::Key_Tab, 66}, {Qt::Key_Enter, 67}, {Qt::Key_Return, 68},
               {Qt::Key_Delete, 70},    {Qt::Key_Up, 76},  {Qt::Key_Down, 77},  {Qt::Key_Right, 78},
               {Qt::Key_Left, 79},      {Qt::Key_Shift, 96}, {Qt::Key_C, 0x33}};
  for (const auto& c : cases) {
    RawKey k;
    ASSERT_TRUE(RawKeyFromQt(c.key, Qt::NoModifier, 0, &k)) << c.key;
    EXPECT_EQ(k.code, c.code) << c.key;
  }
  RawKey ctrlC;
  // Control turns the text of the C key into character 3. MapRawKey must still give the plain
  // letter, with Control showing in the qualifier alone.
  ASSERT_TRUE(RawKeyFromQt(Qt::Key_C, Qt::ControlModifier, 3, &ctrlC));
  EXPECT_EQ(MapRawKey(ctrlC), U'c');
  EXPECT_EQ(ctrlC.qualifier, IEQUALIFIER_CONTROL);
  RawKey euro;
  // A character outside the table above: the euro sign's code point serves as both key number and
  // text, and must come back unchanged.
  ASSERT_TRUE(RawKeyFromQt(0x20ac, Qt::NoModifier, U'€', &euro));
  EXPECT_EQ(MapRawKey(euro), U'€');
}

// ---- IFF ---------------------------------------------------------------------------------------

std::string Write(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  IFFHandle* iff = AllocIFF();
  InitIFFasBytes(iff, &out);
  EXPECT_EQ(OpenIFF(iff, IFFF_WRITE), 0);
  for (const auto& [form, data] : entries) {
    EXPECT_EQ(PushChunk(iff, MakeID(form.c_str()), ID_FORM, IFFSIZE_UNKNOWN), 0);
    uint32_t chunk = form == "FTXT" ? ID_CHRS : MakeID("BODY");
    EXPECT_EQ(PushChunk(iff, 0, chunk, IFFSIZE_UNKNOWN), 0);
    EXPECT_EQ(WriteChunkBytes(iff, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    // Pops the data chunk but leaves its FORM open, so the FORM of the next entry is nested inside
    // it. CloseIFF completes those still open, which is when their sizes become known.
    EXPECT_EQ(PopChunk(iff), 0);
  }
  CloseIFF(iff);
  FreeIFF(iff);
  return out;
}

// Big-endian, as IFF stores its sizes: 38 becomes the bytes 0, 0, 0, 38. The braces build the
// string from single characters, so zero bytes are kept.
std::string Be32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)}; }

struct Found {
  std::string form, chunk, data;
};

// Takes the bytes by value because the handle works on a string it can point to until it is freed.
// The scan goes on while ParseIFF returns 0, which means a stop at a requested chunk. The result
// that ended it goes to end, so a caller can tell a regular end from refused data.
std::vector<Found> Read(std::string bytes, int32_t* end = nullptr) {
  std::vector<Found> out;
  IFFHandle* iff = AllocIFF();
  InitIFFasBytes(iff, &bytes);
  EXPECT_EQ(OpenIFF(iff, IFFF_READ), 0);
  // The stops must be set before the scan starts; chunks that match neither pair do not end up in
  // the result.
  StopChunk(iff, ID_FTXT, ID_CHRS);
  StopChunk(iff, MakeID("OXML"), MakeID("BODY"));
  int32_t r;
  while ((r = ParseIFF(iff, IFFPARSE_SCAN)) == 0) {
    ContextNode* cn = CurrentChunk(iff);
    std::string data(static_cast<size_t>(cn->cn_Size), '\0');
    EXPECT_EQ(ReadChunkBytes(iff, data.data(), cn->cn_Size), cn->cn_Size);
    out.push_back({IDText(cn->cn_Type), IDText(cn->cn_ID), data});
  }
  if (end) *end = r;
  CloseIFF(iff);
  FreeIFF(iff);
  return out;
}

TEST(Iff, TwoEntriesNestInTheFirstFormWithExactSizes) {
  std::string clip = Write({{"OXML", "PK12"}, {"FTXT", "5\n"}});
  // The outer size counts its type (4), the BODY header and data (8 + 4) and the whole inner FORM
  // (8 + 4 + 8 + 2), 38 in all. The inner one counts 14.
  std::string expected = "FORM" + Be32(4 + 8 + 4 + 8 + 4 + 8 + 2) + "OXML" + "BODY" + Be32(4) + "PK12" + "FORM" +
                         Be32(4 + 8 + 2) + "FTXT" + "CHRS" + Be32(2) + "5\n";
  EXPECT_EQ(clip, expected);
  auto found = Read(clip);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].form, "OXML");
  EXPECT_EQ(found[0].data, "PK12");
  EXPECT_EQ(found[1].form, "FTXT");  // CHRS found inside the nested FORM
  EXPECT_EQ(found[1].data, "5\n");
}

TEST(Iff, OddLengthsArePaddedAndReadBack) {
  std::string clip = Write({{"FTXT", "abc"}});
  // The chunk's own size stays 3, while the FORM also counts the pad byte: 4 + 8 + 3 + 1 = 16.
  EXPECT_EQ(clip, "FORM" + Be32(4 + 8 + 3 + 1) + "FTXT" + "CHRS" + Be32(3) + "abc" + std::string(1, '\0'));
  // Here a FORM follows the odd-sized chunk, so the reader finds "yz" just when it skips the pad
  // byte too.
  std::string two = Write({{"OXML", "x"}, {"FTXT", "yz"}});
  auto found = Read(two);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].data, "x");
  EXPECT_EQ(found[1].data, "yz");
}

TEST(Iff, LyingSizesAndForeignDataAreRejected) {
  std::string good = Write({{"FTXT", "hello"}});
  // 0xfffffff0 would be -16 as a signed 32-bit size and so pass a plain upper limit. Cutting the
  // good string after 14 bytes leaves the FORM, its size, its type and the letters "CH".
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"chunk larger than the data", "FORM" + Be32(4 + 8 + 5) + "FTXT" + "CHRS" + Be32(500) + "hello"},
      {"form larger than the data", "FORM" + Be32(0x7fffffff) + "FTXT" + "CHRS" + Be32(5) + "hello"},
      {"size near 4 GiB", "FORM" + Be32(4 + 8 + 5) + "FTXT" + "CHRS" + Be32(0xfffffff0u) + "hello"},
      {"truncated header", good.substr(0, 14)},
      {"form too small for a type", "FORM" + Be32(2) + "FT"},
      {"not a form", "CHRS" + Be32(5) + "hello"},
  };
  for (const auto& c : cases) {
    int32_t end = 0;
    auto found = Read(c.bytes, &end);
    EXPECT_TRUE(found.empty()) << c.what;
    // IFFERR_EOF stands for a regular end, which the empty input below gives. Damaged data must
    // report something else.
    EXPECT_NE(end, IFFERR_EOF) << c.what;
  }
  int32_t end = 0;
  EXPECT_TRUE(Read("", &end).empty());
  EXPECT_EQ(end, IFFERR_EOF);
}

TEST(Iff, KnownSizesAreKeptAndOverflowingWritesCut) {
  std::string out;
  IFFHandle* iff = AllocIFF();
  InitIFFasBytes(iff, &out);
  OpenIFF(iff, IFFF_WRITE);
  EXPECT_NE(PushChunk(iff, 0, ID_CHRS, 4), 0);  // a plain chunk cannot start a file
  PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN);
  PushChunk(iff, 0, ID_CHRS, 4);
  // The chunk was declared with 4 bytes, so the write takes 4 of the 6 and returns that number.
  EXPECT_EQ(WriteChunkBytes(iff, "abcdef", 6), 4);
  EXPECT_EQ(PopChunk(iff), 0);
  CloseIFF(iff);  // completes the open FORM
  FreeIFF(iff);
  // The refused first chunk left no bytes behind. The size is type 4, chunk header 8 and data 4.
  EXPECT_EQ(out, "FORM" + Be32(12 + 4) + "FTXT" + "CHRS" + Be32(4) + "abcd");
}

TEST(Iff, ClipboardUnitZeroRoundTripsAndGivesTextToOthers) {
  std::string clip = Write({{"OXML", "PK"}, {"FTXT", "a\tb\n"}});
  WriteClipUnit(0, clip);
  EXPECT_EQ(ReadClipUnit(0), clip);
  ClipboardHandle* ch = OpenClipboard(0);
  ASSERT_NE(ch, nullptr);
  IFFHandle* iff = AllocIFF();
  InitIFFasClip(iff, ch);
  ASSERT_EQ(OpenIFF(iff, IFFF_READ), 0);
  StopChunk(iff, MakeID("OXML"), MakeID("BODY"));
  EXPECT_EQ(ParseIFF(iff, IFFPARSE_SCAN), 0);
  EXPECT_EQ(CurrentChunk(iff)->cn_Size, 2);
  CloseIFF(iff);
  FreeIFF(iff);
  CloseClipboard(ch);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "a\tb\n");  // for programs that read text
  // Text another program put there arrives as one FTXT form.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("x;y \xe2\x82\xac"));
  // Setting the text replaced the earlier clip, so the OXML form must be gone and a single form
  // remain.
  auto found = Read(ReadClipUnit(0));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].form, "FTXT");
  EXPECT_EQ(found[0].data, "x;y \xe2\x82\xac");
  EXPECT_EQ(OpenClipboard(256), nullptr);
  // An identifier needs four letters; three give 0.
  EXPECT_EQ(MakeID("ABC"), 0u);
}

}  // namespace
}  // namespace orla::tk
