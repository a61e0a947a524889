// Pictures of an .xls: the drawing group's images and the sheets' picture shapes read into the
// workbook's embedded objects and the sheets' images (anchor, size, crop, description), kept
// when saved as .xlsx; and what damaged drawing data costs.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff8_records_util.h"
#include "biff_fixture_util.h"
#include "biff_soffice_util.h"
#include "../ooxml/ooxml_test_util.h"

namespace orla {
namespace {

using test::TBiffBytes;
using test::TBiffStream;

// The header of a 2 x 1 PNG: what the size probe reads.
constexpr char kPngHead[] =
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00"
    "\x7b\x40\xe8\xdd";
const std::string kPng(kPngHead, sizeof kPngHead - 1);

std::string LogOf(const TsWorkbook& wb) {
  std::string s;
  for (const std::string& m : wb.ErrorMsgList) s += m + "\n";
  return s;
}

TBiffBytes Header(uint16_t version, uint16_t instance, uint16_t type, uint32_t length) {
  return TBiffBytes().U16(static_cast<uint16_t>(version | instance << 4)).U16(type).U32(length);
}

// A blip record of the type: one id, then the tag byte and the bytes.
std::string BitmapBlip(uint16_t type, uint16_t instance, const std::string& bytes) {
  return Header(0, instance, type, static_cast<uint32_t>(17 + bytes.size())).str() +
         std::string(16, '\x11') + std::string(1, '\xFF') + bytes;
}

// A metafile blip: one id, the metafile header (raw size, bounds, size in EMU, stored size,
// compression), the stored bytes.
std::string MetafileBlip(uint16_t type, uint16_t instance, const std::string& raw, bool deflate,
                         uint32_t declaredRaw = 0) {
  std::string stored = raw;
  if (deflate) {
    uLongf n = compressBound(raw.size());
    stored.resize(n);
    compress(reinterpret_cast<Bytef*>(stored.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    stored.resize(n);
  }
  TBiffBytes h;
  h.U32(declaredRaw ? declaredRaw : static_cast<uint32_t>(raw.size()));
  h.U32(0).U32(0).U32(100).U32(100).U32(914400).U32(457200);
  h.U32(static_cast<uint32_t>(stored.size())).U8(deflate ? 0 : 0xFE).U8(0xFE);
  return Header(0, instance, type, static_cast<uint32_t>(16 + h.size() + stored.size())).str() +
         std::string(16, '\x22') + h.str() + stored;
}

// An FBSE holding the blip (or, with blip empty, pointing at delay in the group's data).
std::string Fbse(const std::string& blip, uint32_t size = 0, uint32_t delay = 0) {
  TBiffBytes b;
  b.U8(6).U8(6).Str(std::string(16, '\x33')).U16(0xFF);
  b.U32(size ? size : static_cast<uint32_t>(blip.size())).U32(1).U32(delay).U8(0).U8(0).U8(0).U8(0);
  return Header(2, 6, 0xF007, static_cast<uint32_t>(b.size() + blip.size())).str() + b.str() + blip;
}

std::string DrawingGroup(const std::vector<std::string>& entries) {
  std::string store;
  for (const std::string& e : entries) store += e;
  const std::string fdgg = Header(0, 0, 0xF006, 16).str() + std::string(16, '\0');
  const std::string bstore =
      Header(0xF, static_cast<uint16_t>(entries.size()), 0xF001, static_cast<uint32_t>(store.size())).str() + store;
  return Header(0xF, 0, 0xF000, static_cast<uint32_t>(fdgg.size() + bstore.size())).str() + fdgg + bstore;
}

struct TShape {
  uint32_t blip;
  uint16_t col1, dx1, row1, dy1, col2, dx2, row2, dy2;
  std::string alt;
  uint32_t cropLeft = 0;  // 16.16
};

std::string PictureShape(const TShape& s) {
  TBiffBytes props, complex;
  uint16_t count = 1;
  props.U16(0x4104).U32(s.blip);
  if (s.cropLeft) {
    props.U16(0x0102).U32(s.cropLeft);
    ++count;
  }
  if (!s.alt.empty()) {
    complex.Wide(s.alt).U16(0);
    props.U16(0x8381).U32(static_cast<uint32_t>(complex.size()));
    ++count;
  }
  const std::string fsp = Header(2, 75, 0xF00A, 8).str() + TBiffBytes().U32(1025).U32(0xA00).str();
  const std::string opt = Header(3, count, 0xF00B, static_cast<uint32_t>(props.size() + complex.size())).str() +
                          props.str() + complex.str();
  TBiffBytes anchor;
  anchor.U16(0).U16(s.col1).U16(s.dx1).U16(s.row1).U16(s.dy1).U16(s.col2).U16(s.dx2).U16(s.row2).U16(s.dy2);
  const std::string body = fsp + opt + Header(0, 0, 0xF010, 18).str() + anchor.str() +
                           Header(0, 0, 0xF011, 0).str();
  return Header(0xF, 0, 0xF004, static_cast<uint32_t>(body.size())).str() + body;
}

std::string SheetDrawing(const std::vector<TShape>& shapes) {
  std::string inner;
  for (const TShape& s : shapes) inner += PictureShape(s);
  const std::string group = Header(0xF, 0, 0xF003, static_cast<uint32_t>(inner.size())).str() + inner;
  const std::string fdg = Header(0, 1, 0xF008, 8).str() + std::string(8, '\0');
  return Header(0xF, 0, 0xF002, static_cast<uint32_t>(fdg.size() + group.size())).str() + fdg + group;
}

// A record's data split over it and CONTINUE records of at most 8224 bytes.
void AppendSplit(TBiffStream& s, uint16_t id, const std::string& data, uint16_t continueId = 0x003C) {
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(8224, data.size() - at);
    s.Rec(at == 0 ? id : continueId, data.substr(at, n));
    at += n;
  } while (at < data.size());
}

std::unique_ptr<TsWorkbook> LoadBook(const std::string& group, const std::string& drawing) {
  TBiffStream g;
  g.Rec(0x0809, TBiffBytes().U16(0x0600).U16(0x0005).U32(0).U32(0).U32(0));
  const size_t offsetAt = g.str().size() + 4;
  g.Rec(0x0085, TBiffBytes().U32(0).U8(0).U8(0).U8(6).U8(0).Str("Sheet1"));
  if (!group.empty()) AppendSplit(g, 0x00EB, group);
  TBiffStream sheet;
  // Each shape is its own MSODRAWING, an OBJ (a picture) after it, as files have them.
  if (!drawing.empty()) AppendSplit(sheet, 0x00EC, drawing);
  sheet.Rec(0x005D, TBiffBytes().U16(0x15).U16(18).U16(8).U16(1).U16(0x6011).Str(std::string(12, '\0')).U32(0));
  std::string out = g.str();
  test::AppendSheets(out, {offsetAt}, {sheet}, TBiffBytes().U16(0x0600).U16(0x0010).U32(0).U32(0).U32(0));
  auto wb = std::make_unique<TsWorkbook>();
  TMemoryStream m(test::Compound(out, "Workbook"));
  wb->ReadFromStream(m, sfidBIFF8);
  return wb;
}

double PixelsX(const TsWorkbook& wb, double units) { return wb.ConvertUnits(units, wb.Units, suInches) * 96; }

TEST(Biff8Pictures, LibreOfficeFileKeepsItsPictureAsXlsx) {
  TsWorkbook wb;
  wb.ReadFromFile(test::BiffData("pictures_lo.xls"), sfidBIFF8);
  TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(sheet->GetImageCount(), 1) << LogOf(wb);
  auto check = [](const TsWorkbook& book, const TsWorksheet& s, const char* label) {
    const TsImage img = s.GetImage(0);
    EXPECT_EQ(img.Row, 2u) << label;
    EXPECT_EQ(img.Col, 2u) << label;
    const TsEmbeddedObj* obj = book.GetEmbeddedObj(img.Index);
    EXPECT_EQ(obj->ImageType, imgPNG) << label;
    int32_t w = 0, h = 0;
    double dx, dy;
    EXPECT_EQ(GetImageInfo(obj->Bytes(), w, h, dx, dy), imgPNG) << label;
    EXPECT_EQ(w, 40) << label;
    EXPECT_EQ(h, 30) << label;
    // Shown at its own size: 40 x 30 pixels.
    EXPECT_NEAR(PixelsX(book, obj->ImageWidth * img.ScaleX), 40, 1.5) << label;
    EXPECT_NEAR(PixelsX(book, obj->ImageHeight * img.ScaleY), 30, 1.5) << label;
  };
  check(wb, *sheet, "xls");
  TMemoryStream out;
  wb.WriteToStream(out, sfidOOXML);
  out.SetPosition(0);
  TsWorkbook back;
  back.ReadFromStream(out, sfidOOXML);
  ASSERT_EQ(back.GetWorksheetByIndex(0)->GetImageCount(), 1) << LogOf(back);
  check(back, *back.GetWorksheetByIndex(0), "xlsx");
  // Saved as .xls again the picture comes back as it was.
  TMemoryStream xls;
  wb.ErrorMsgList.clear();
  wb.WriteToStream(xls, sfidBIFF8);
  EXPECT_EQ(LogOf(wb), "");
  xls.SetPosition(0);
  TsWorkbook again;
  again.ReadFromStream(xls, sfidBIFF8);
  ASSERT_EQ(again.GetWorksheetByIndex(0)->GetImageCount(), 1) << LogOf(again);
  check(again, *again.GetWorksheetByIndex(0), "xls again");
}

// The kinds of the store become image files ORLA knows; where the shape is, its size from the
// anchor, crop and description.
TEST(Biff8Pictures, BlipKindsAnchorsAndProperties) {
  std::string dib = TBiffBytes().U32(40).U32(2).U32(1).U16(1).U16(24).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0).str() +
                    std::string(8, '\x7F');
  std::string emf = TBiffBytes().U32(1).U32(88).U32(0).U32(0).U32(9).U32(9).U32(0).U32(0).U32(2540).U32(2540).U32(0x464D4520).U32(0x10000).U32(88).U32(1).U16(0).U16(0).U32(0).U32(0).U32(0).U32(640).U32(480).U32(169).U32(127).str();
  std::string wmf = TBiffBytes().U16(1).U16(9).U16(0x300).U32(12).U16(0).U32(3).U16(0).U32(3).U16(0).str();
  const std::string group = DrawingGroup({Fbse(BitmapBlip(0xF01E, 0x6E0, kPng)),
                                          Fbse(BitmapBlip(0xF01F, 0x7A8, dib)),
                                          Fbse(MetafileBlip(0xF01A, 0x3D4, emf, true)),
                                          Fbse(MetafileBlip(0xF01B, 0x216, wmf, false))});
  const std::string drawing = SheetDrawing({{1, 1, 512, 2, 128, 3, 0, 4, 0, "Two pixels", 0x4000},
                                            {2, 0, 0, 0, 0, 1, 0, 1, 0, ""},
                                            {3, 5, 0, 5, 0, 6, 0, 6, 0, ""},
                                            {4, 7, 0, 7, 0, 8, 0, 8, 0, ""},
                                            {1, 9, 0, 9, 0, 10, 0, 10, 0, ""}});
  auto wb = LoadBook(group, drawing);
  TsWorksheet* sheet = wb->GetWorksheetByIndex(0);
  ASSERT_EQ(sheet->GetImageCount(), 5) << LogOf(*wb);
  const int32_t types[] = {imgPNG, imgBMP, imgEMF, imgWMF, imgPNG};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(wb->GetEmbeddedObj(sheet->GetImage(i).Index)->ImageType, types[i]) << i;
  // The same image twice is one embedded object.
  EXPECT_EQ(sheet->GetImage(0).Index, sheet->GetImage(4).Index);
  EXPECT_EQ(wb->GetEmbeddedObjCount(), 4);

  const TsImage img = sheet->GetImage(0);
  EXPECT_EQ(img.Row, 2u);
  EXPECT_EQ(img.Col, 1u);
  const TsSizeUnits u = wb->Units;
  EXPECT_NEAR(img.OffsetX, sheet->GetColWidth(1, u) / 2, 1e-6);
  EXPECT_NEAR(img.OffsetY, sheet->CalcRowHeight(2) / 2, 1e-6);
  const TsEmbeddedObj* obj = wb->GetEmbeddedObj(img.Index);
  EXPECT_NEAR(obj->ImageWidth * img.ScaleX, sheet->GetColWidth(1, u) * 0.5 + sheet->GetColWidth(2, u), 1e-4);
  EXPECT_NEAR(obj->ImageHeight * img.ScaleY, sheet->CalcRowHeight(2) * 0.5 + sheet->CalcRowHeight(3), 1e-4);
  EXPECT_DOUBLE_EQ(img.CropLeft, 0.25);
  EXPECT_EQ(img.AltText, "Two pixels");

  // The bitmap is a BMP file of the same pixels; the metafile is inflated whole.
  const TsEmbeddedObj* bmp = wb->GetEmbeddedObj(sheet->GetImage(1).Index);
  ASSERT_EQ(bmp->Bytes().size(), 14 + dib.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bmp->Bytes().data()) + 14, dib.size()), dib);
  EXPECT_EQ(bmp->Bytes()[10], 54);  // the pixels start after both headers
  const TsEmbeddedObj* meta = wb->GetEmbeddedObj(sheet->GetImage(2).Index);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(meta->Bytes().data()), meta->Bytes().size()), emf);
  EXPECT_EQ(LogOf(*wb), "");
}

// Damaged drawing data: what can be kept is kept, each loss has its line, and nothing is read
// or allocated past the data.
TEST(Biff8Pictures, DamagedDrawingData) {
  const std::string good = Fbse(BitmapBlip(0xF01E, 0x6E0, kPng));
  std::string cutBlip = BitmapBlip(0xF01E, 0x6E0, kPng);
  cutBlip[4] = '\xFF';  // declared length 0x3FFFFF.. past the data
  cutBlip[5] = '\xFF';
  cutBlip[6] = '\xFF';
  cutBlip[7] = '\x3F';
  struct TCase {
    const char* label;
    std::string second;  // the store's second entry
    uint32_t shapeBlip;  // what the second shape names
    const char* logPart;
  };
  const TCase cases[] = {
      {"not an image", Fbse(BitmapBlip(0xF01E, 0x6E0, "plain text, no picture")), 2, "no type ORLA knows"},
      {"1 GB declared", Fbse(MetafileBlip(0xF01A, 0x3D4, "tiny", true, 1u << 30)), 2, "too large"},
      {"length past the end", Fbse(cutBlip), 2, "goes past the end"},
      {"offset past the data", Fbse("", 5000, 0x7FFFFFF0), 2, "offset past the drawing data"},
      {"missing image", good, 9, "names image 9"},
      {"undeflatable", Fbse(MetafileBlip(0xF01A, 0x3D4, "xx", false).replace(16 + 8 + 32, 1, 1, '\0')), 2,
       "cannot be unpacked"},
  };
  for (const TCase& c : cases) {
    const std::string group = DrawingGroup({good, c.second});
    const std::string drawing = SheetDrawing({{1, 0, 0, 0, 0, 1, 0, 1, 0, ""}, {c.shapeBlip, 2, 0, 2, 0, 3, 0, 3, 0, ""}});
    auto wb = LoadBook(group, drawing);
    TsWorksheet* sheet = wb->GetWorksheetByIndex(0);
    ASSERT_EQ(sheet->GetImageCount(), 1) << c.label << "\n" << LogOf(*wb);
    EXPECT_EQ(sheet->GetImage(0).Row, 0u) << c.label;
    EXPECT_NE(LogOf(*wb).find(c.logPart), std::string::npos) << c.label << "\n" << LogOf(*wb);
  }
  // A drawing whose records claim more than is there, and a group that is not one.
  std::string drawing = SheetDrawing({{1, 0, 0, 0, 0, 1, 0, 1, 0, ""}});
  drawing[7] = '\x7F';
  auto wb = LoadBook("garbage that is no drawing group", drawing);
  EXPECT_EQ(wb->GetWorksheetByIndex(0)->GetImageCount(), 0);
  EXPECT_NE(LogOf(*wb).find("drawing group is damaged"), std::string::npos) << LogOf(*wb);
  EXPECT_NE(LogOf(*wb).find("goes past the end"), std::string::npos) << LogOf(*wb);
}

// ---------------------------------------------------------------------------------------------
// Writing

const std::string kJpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00\xFF\xD9", 17);

// Image files of each kind the store holds, with the size probes' fields set.
struct TKind {
  const char* label;
  std::string bytes;
  int32_t type;
  size_t rebuiltHead;  // the bytes a reader of .xls builds anew (WMF: its placeable header)
};

std::vector<TKind> Kinds() {
  const std::string dib = TBiffBytes().U32(40).U32(2).U32(1).U16(1).U16(24).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0).str() +
                          std::string(8, '\x7F');
  const std::string bmp = TBiffBytes().U16(0x4D42).U32(static_cast<uint32_t>(14 + dib.size())).U32(0).U32(54).str() + dib;
  const std::string emf = TBiffBytes().U32(1).U32(88).U32(0).U32(0).U32(9).U32(9).U32(0).U32(0).U32(2540).U32(2540).U32(0x464D4520).U32(0x10000).U32(88).U32(1).U16(0).U16(0).U32(0).U32(0).U32(0).U32(640).U32(480).U32(169).U32(127).str();
  TBiffBytes place;
  place.U32(0x9AC6CDD7).U16(0).U16(0).U16(0).U16(1440).U16(720).U16(1440).U32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(place.str()[i]) | static_cast<uint8_t>(place.str()[i + 1]) << 8);
  place.U16(sum);
  const std::string wmf = place.str() + TBiffBytes().U16(1).U16(9).U16(0x300).U32(12).U16(0).U32(3).U16(0).U32(3).U16(0).str();
  // PICT version 1: size, frame 0,0 - 30,60, the version opcode, a little picture.
  const std::string pict = std::string(512, '\0') +
                           std::string("\x00\x20\x00\x00\x00\x00\x00\x1E\x00\x3C\x11\x01\x01\x00\x0A\xFF", 16);
  const std::string tiff = TBiffBytes().U16(0x4949).U16(42).U32(8).U16(2).U16(256).U16(3).U32(1).U16(4).U16(0)
                               .U16(257).U16(3).U32(1).U16(3).U16(0).U32(0).str();
  return {{"PNG", kPng, imgPNG, 0},   {"JPEG", kJpeg, imgJPEG, 0}, {"BMP", bmp, imgBMP, 0},
          {"EMF", emf, imgEMF, 0},    {"WMF", wmf, imgWMF, 22},   {"PICT", pict, imgPICT, 0},
          {"TIFF", tiff, imgTIFF, 0}};
}

std::unique_ptr<TsWorkbook> SavedAndRead(TsWorkbook& wb, TsSpreadFormatID id) {
  TMemoryStream m;
  wb.WriteToStream(m, id);
  m.SetPosition(0);
  auto back = std::make_unique<TsWorkbook>();
  back->ReadFromStream(m, id);
  return back;
}

std::string BytesOf(const TsEmbeddedObj& obj) {
  return std::string(reinterpret_cast<const char*>(obj.Bytes().data()), obj.Bytes().size());
}

// Every kind the store holds goes into .xls and comes back the same image, at the same place
// and size, cropped and described as it was; .xlsx and .ods keep each kind byte for byte,
// PICT and TIFF among them.
TEST(Biff8Pictures, EveryKindSurvivesTheSavesThatHoldIt) {
  for (const TKind& k : Kinds()) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("Pictures");
    // Widths of their own: the picture's size is measured in them on both sides.
    for (uint32_t c = 2; c < 6; ++c) s->WriteColWidth(c, 14, suChars);
    s->WriteRowHeight(3, 30, suPoints);
    TMemoryStream data(k.bytes);
    const int32_t index = wb.AddEmbeddedObj(data, std::string("pic.") + k.label);
    ASSERT_GE(index, 0) << k.label;
    ASSERT_EQ(wb.GetEmbeddedObj(index)->ImageType, k.type) << k.label;
    const double offX = s->GetColWidth(2, wb.Units) / 3, offY = s->CalcRowHeight(3) / 4;
    TsImage* img = s->GetPointerToImage(s->WriteImage(3, 2, index, offX, offY, 1.5, 2.0));
    img->CropLeft = 0.1;
    img->CropTop = 0.2;
    img->CropRight = 0.05;
    img->AltText = std::string("A ") + k.label + " picture, caf\xC3\xA9";
    const TsEmbeddedObj* obj = wb.GetEmbeddedObj(index);

    auto xls = SavedAndRead(wb, sfidBIFF8);
    EXPECT_EQ(LogOf(wb), "") << k.label;
    TsWorksheet* t = xls->GetWorksheetByIndex(0);
    ASSERT_EQ(t->GetImageCount(), 1) << k.label << "\n" << LogOf(*xls);
    const TsImage got = t->GetImage(0);
    const TsEmbeddedObj* back = xls->GetEmbeddedObj(got.Index);
    EXPECT_EQ(back->ImageType, k.type) << k.label;
    EXPECT_EQ(BytesOf(*back).substr(k.rebuiltHead), k.bytes.substr(k.rebuiltHead)) << k.label;
    EXPECT_EQ(got.Row, 3u) << k.label;
    EXPECT_EQ(got.Col, 2u) << k.label;
    const double col = s->GetColWidth(2, wb.Units), row = s->CalcRowHeight(3);
    EXPECT_NEAR(got.OffsetX, offX, col / 1024) << k.label;
    EXPECT_NEAR(got.OffsetY, offY, row / 256) << k.label;
    EXPECT_NEAR(back->ImageWidth * got.ScaleX, obj->ImageWidth * 1.5, 2 * col / 1024) << k.label;
    EXPECT_NEAR(back->ImageHeight * got.ScaleY, obj->ImageHeight * 2.0, 2 * row / 256) << k.label;
    EXPECT_NEAR(got.CropLeft, 0.1, 1.0 / 65536) << k.label;
    EXPECT_NEAR(got.CropTop, 0.2, 1.0 / 65536) << k.label;
    EXPECT_NEAR(got.CropRight, 0.05, 1.0 / 65536) << k.label;
    EXPECT_EQ(got.CropBottom, 0.0) << k.label;
    EXPECT_EQ(got.AltText, img->AltText) << k.label;

    for (const TsSpreadFormatID id : {sfidOOXML, sfidOpenDocument}) {
      auto other = SavedAndRead(wb, id);
      TsWorksheet* o = other->GetWorksheetByIndex(0);
      ASSERT_EQ(o->GetImageCount(), 1) << k.label << " " << id << "\n" << LogOf(*other);
      EXPECT_EQ(BytesOf(*other->GetEmbeddedObj(o->GetImage(0).Index)), k.bytes) << k.label << " " << id;
      EXPECT_EQ(o->GetImage(0).Row, 3u) << k.label << " " << id;
    }
  }
}

// What .xls cannot hold is named, one line a picture, and the rest is saved: a kind its store
// has no place for, a picture past the last row, one that reaches past the last column (cut
// there), one whose image is gone.
TEST(Biff8Pictures, PicturesXlsCannotHoldAreNamed) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  auto add = [&](const std::string& bytes, const char* name) {
    TMemoryStream m(bytes);
    const int32_t i = wb.AddEmbeddedObj(m, name);
    EXPECT_GE(i, 0) << name;
    return i;
  };
  const int32_t svg = add("<svg width=\"10\" height=\"10\" xmlns=\"http://www.w3.org/2000/svg\"></svg>", "a.svg");
  std::string pcx(128, '\0');
  pcx[0] = 10;
  pcx[8] = 9;
  pcx[10] = 9;
  const int32_t pcxIndex = add(pcx, "a.pcx");
  const int32_t png = add(kPng, "a.png");
  s->WriteImage(1, 1, svg);
  s->WriteImage(2, 1, pcxIndex);
  s->WriteImage(70000, 0, png);
  s->WriteImage(4, 255, png, 0, 0, 400, 1);
  s->WriteImage(5, 5, png);
  s->WriteImage(6, 6, png);
  s->GetPointerToImage(5)->Index = 99;
  auto back = SavedAndRead(wb, sfidBIFF8);
  const std::string log = LogOf(wb);
  for (const char* line : {
           "Sheet \"S\": picture 1 at B2 (SVG: this format holds no SVG pictures) was not saved.\n",
           "Sheet \"S\": picture 2 at B3 (PCX: this format holds no PCX pictures) was not saved.\n",
           "Sheet \"S\": picture 3 at A70001 lies beyond the cells this format holds: it was not saved.\n",
           "Sheet \"S\": picture 4 at IV5 was cut at the last cell this format holds.\n",
           "Sheet \"S\": picture 6 at G7 has no image: it was not saved.\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  TsWorksheet* t = back->GetWorksheetByIndex(0);
  ASSERT_EQ(t->GetImageCount(), 2) << LogOf(*back);
  EXPECT_EQ(t->GetImage(0).Col, 255u);
  EXPECT_EQ(t->GetImage(1).Row, 5u);
}

// A save into a format without pictures names each picture it drops.
TEST(Biff8Pictures, FormatsWithoutPicturesNameEachOne) {
  for (const TsSpreadFormatID id : {sfidBIFF5, sfidBIFF2, sfidExcelXML}) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("P");
    s->WriteNumberAt(0, 0, 1);
    TMemoryStream m(kPng);
    const int32_t png = wb.AddEmbeddedObj(m, "a.png");
    s->WriteImage(1, 1, png);
    s->WriteImage(3, 2, png);
    TMemoryStream out;
    wb.WriteToStream(out, id);
    const std::string log = LogOf(wb);
    for (const char* line : {"Not saved: picture 1 at B2 of sheet \"P\": this format holds no pictures.\n",
                             "Not saved: picture 2 at C4 of sheet \"P\": this format holds no pictures.\n"})
      EXPECT_NE(log.find(line), std::string::npos) << id << ": " << line << "\n" << log;
  }
}

// Comments and pictures on one sheet both come back, each comment at its cell.
TEST(Biff8Pictures, CommentsAndPicturesTogether) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Both");
  TMemoryStream m(kPng), j(kJpeg);
  const int32_t png = wb.AddEmbeddedObj(m, "a.png"), jpeg = wb.AddEmbeddedObj(j, "b.jpg");
  s->WriteCommentAt(0, 0, "first note");
  s->WriteImage(2, 2, png);
  s->WriteCommentAt(7, 3, "second note");
  s->WriteImage(9, 1, jpeg);
  s->GetPointerToImage(1)->AltText = "the jpeg";
  auto back = SavedAndRead(wb, sfidBIFF8);
  TsWorksheet* t = back->GetWorksheetByIndex(0);
  ASSERT_EQ(t->GetImageCount(), 2) << LogOf(*back);
  EXPECT_EQ(t->GetImage(0).Row, 2u);
  EXPECT_EQ(back->GetEmbeddedObj(t->GetImage(0).Index)->ImageType, imgPNG);
  EXPECT_EQ(t->GetImage(1).Row, 9u);
  EXPECT_EQ(t->GetImage(1).AltText, "the jpeg");
  EXPECT_EQ(back->GetEmbeddedObj(t->GetImage(1).Index)->ImageType, imgJPEG);
  ASSERT_NE(t->Comments.FindComment(0, 0), nullptr);
  EXPECT_EQ(t->Comments.FindComment(0, 0)->Text, "first note");
  ASSERT_NE(t->Comments.FindComment(7, 3), nullptr);
  EXPECT_EQ(t->Comments.FindComment(7, 3)->Text, "second note");
  EXPECT_EQ(LogOf(*back), "");
}

// An .xlsx with two pictures read, saved as .xls, read again: the same pictures, cells, crop
// and description. LibreOffice opens the .xls and finds both pictures at their cells.
TEST(Biff8Pictures, XlsxPicturesThroughXlsAndLibreOffice) {
  TsWorkbook source;
  TsWorksheet* s = source.AddWorksheet("Pics");
  TMemoryStream m(kPng), j(kJpeg);
  const int32_t png = source.AddEmbeddedObj(m, "a.png"), jpeg = source.AddEmbeddedObj(j, "b.jpg");
  s->WriteImage(2, 2, png, 0, 0, 20, 20);
  TsImage* second = s->GetPointerToImage(s->WriteImage(7, 1, jpeg, 5, 3, 40, 30));
  second->CropBottom = 0.25;
  second->AltText = "a photo";
  TsWorkbook xlsx;
  test::LoadXlsx(xlsx, test::SaveXlsx(source));
  ASSERT_EQ(xlsx.GetWorksheetByIndex(0)->GetImageCount(), 2) << LogOf(xlsx);
  auto xls = SavedAndRead(xlsx, sfidBIFF8);
  const TsWorksheet* a = xlsx.GetWorksheetByIndex(0);
  const TsWorksheet* b = xls->GetWorksheetByIndex(0);
  ASSERT_EQ(b->GetImageCount(), 2) << LogOf(*xls);
  for (int32_t i = 0; i < 2; ++i) {
    const TsImage x = a->GetImage(i), y = b->GetImage(i);
    EXPECT_EQ(y.Row, x.Row) << i;
    EXPECT_EQ(y.Col, x.Col) << i;
    EXPECT_EQ(BytesOf(*xls->GetEmbeddedObj(y.Index)), BytesOf(*xlsx.GetEmbeddedObj(x.Index))) << i;
    EXPECT_NEAR(y.CropBottom, x.CropBottom, 1.0 / 65536) << i;
    EXPECT_EQ(y.AltText, x.AltText) << i;
  }

  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  TMemoryStream out;
  xlsx.WriteToStream(out, sfidBIFF8);
  const std::string converted = test::SofficeConvert(out.DataString(), "pictures.xls", "xlsx");
  ASSERT_FALSE(converted.empty()) << "LibreOffice could not convert the file";
  const std::string drawing = test::PartOf(converted, "xl/drawings/drawing1.xml");
  const std::regex from(R"(<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>)");
  std::string cells;
  for (std::sregex_iterator it(drawing.begin(), drawing.end(), from), end; it != end; ++it)
    cells += (*it)[2].str() + "," + (*it)[1].str() + " ";
  EXPECT_EQ(cells, "2,2 7,1 ") << drawing;
  EXPECT_NE(drawing.find("a photo"), std::string::npos) << drawing;
}

// A 100 MB picture goes out in a long chain of CONTINUE records and comes back whole.
TEST(Biff8Pictures, HundredMegabytePicture) {
  constexpr uint32_t kData = 100u << 20;
  std::string png = kPng;
  png += std::string("\x06\x40\x00\x00tEXt", 8);  // a text chunk of kData bytes
  png.append(kData, 'x');
  png += std::string("\0\0\0\0\0\0\0\0IEND\xAE\x42\x60\x82", 16);
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Big");
  int32_t index;
  {
    TMemoryStream m(png);
    index = wb.AddEmbeddedObj(m, "big.png");
  }
  ASSERT_GE(index, 0);
  s->WriteImage(2, 3, index);
  auto back = SavedAndRead(wb, sfidBIFF8);
  TsWorksheet* t = back->GetWorksheetByIndex(0);
  ASSERT_EQ(t->GetImageCount(), 1) << LogOf(*back);
  const TsEmbeddedObj* obj = back->GetEmbeddedObj(t->GetImage(0).Index);
  ASSERT_EQ(obj->Bytes().size(), png.size());
  EXPECT_TRUE(BytesOf(*obj) == png);
}

}  // namespace
}  // namespace orla
