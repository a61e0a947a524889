// Pictures of an .xls: the drawing group's images and the sheets' picture shapes read into the
// workbook's embedded objects and the sheets' images (anchor, size, crop, description), kept
// when saved as .xlsx; and what damaged drawing data costs.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff8_records_util.h"
#include "biff_fixture_util.h"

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
  // Saved as .xls the picture is named in the log, not dropped without a word.
  TMemoryStream xls;
  wb.ErrorMsgList.clear();
  wb.WriteToStream(xls, sfidBIFF8);
  EXPECT_NE(LogOf(wb).find("1 picture(s) were not saved"), std::string::npos) << LogOf(wb);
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

}  // namespace
}  // namespace orla
