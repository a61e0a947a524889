// BIFF8 writer: pictures. Each image a sheet shows goes into the drawing group's blip store
// once; each picture becomes a shape of the sheet's drawing, anchored to the cells it covers,
// followed by its OBJ record. What the format cannot hold is named in the log, one line a
// picture.
#include <algorithm>
#include <cmath>

#include "orla/formats/biff/biff8_writer.h"
#include "orla/model/addresses.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// What a reader of the format keeps: no picture past the first bound, the whole store not past
// the second.
constexpr uint64_t kMaxPictureBytes = uint64_t{256} << 20;
constexpr uint64_t kMaxStoreBytes = uint64_t{1} << 30;

// The name the blip maker knows an image type by.
std::string KindOf(int32_t imageType) {
  switch (imageType) {
    case imgPNG: return "PNG";
    case imgJPEG: return "JPEG";
    case imgTIFF: return "TIFF";
    case imgBMP: return "BMP";
    case imgWMF: return "WMF";
    case imgEMF: return "EMF";
    case imgPICT: return "PICT";
    default: break;
  }
  std::string ext = GetImageTypeExt(imageType);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext.empty() ? std::string("unknown") : ext;
}

// Where a length lands, walking cells from `first` at offset `at` into it: the cell and the
// fraction of it (in 1/scale), false past the last cell.
template <typename Length>
bool Place(uint32_t first, double at, uint32_t limit, uint16_t scale, Length length,
           uint16_t& cell, uint16_t& fraction) {
  uint32_t i = first;
  at = std::max(at, 0.0);
  for (; i < limit; ++i) {
    const double len = length(i);
    if (at < len) break;
    at -= len;
  }
  if (i >= limit) return false;
  cell = static_cast<uint16_t>(i);
  fraction = static_cast<uint16_t>(
      std::clamp<long>(std::lround(at / length(i) * scale), 0, scale - 1));
  return true;
}

}  // namespace

uint32_t TsSpreadBIFF8Writer::BlipOfObject(int32_t index, std::string& why) {
  if (FObjectBlips.size() < static_cast<size_t>(FWorkbook->GetEmbeddedObjCount())) {
    FObjectBlips.resize(FWorkbook->GetEmbeddedObjCount(), 0);
    FObjectWhy.resize(FObjectBlips.size());
  }
  int64_t& known = FObjectBlips[index];
  if (known > 0) return static_cast<uint32_t>(known);
  const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(index);
  const std::string kind = KindOf(obj->ImageType);
  const std::string_view bytes(reinterpret_cast<const char*>(obj->Bytes().data()), obj->Bytes().size());
  if (known < 0) {
    why = FObjectWhy[index];
    return 0;
  }
  auto refuse = [&](const std::string& reason) {
    known = -1;
    FObjectWhy[index] = why = kind + ": " + reason;
    return 0u;
  };
  if (bytes.size() > kMaxPictureBytes) return refuse("too large for this format");
  if (FBlipStoreBytes + bytes.size() > kMaxStoreBytes)
    return refuse("the workbook's pictures together grow too large for this format");
  auto emu = [&](double v) {
    return static_cast<int32_t>(std::clamp(
        std::lround(FWorkbook->ConvertUnits(v, FWorkbook->Units, suInches) * 914400), 1L, 0x7FFFFFFFL));
  };
  TOfficeArtBlipOut blip;
  std::string reason;
  if (!MakeOfficeArtBlip(bytes, kind, emu(obj->ImageWidth), emu(obj->ImageHeight), blip, reason))
    return refuse(reason);
  FBlipStoreBytes += blip.RecordSize();
  FBlipStore.push_back(std::move(blip));
  known = static_cast<int64_t>(FBlipStore.size());
  return static_cast<uint32_t>(known);
}

void TsSpreadBIFF8Writer::CollectSheetPictures(const TsWorksheet* sheet) {
  FPictures.clear();
  const TsSizeUnits units = FWorkbook->Units;
  const uint32_t maxCols = FLimitations.MaxColCount, maxRows = FLimitations.MaxRowCount;
  const auto colWidth = [&](uint32_t c) { return sheet->GetColWidth(c, units); };
  const auto rowHeight = [&](uint32_t r) { return sheet->CalcRowHeight(r); };
  for (int32_t k = 0; k < sheet->GetImageCount(); ++k) {
    const TsImage& img = *sheet->Images[k];
    const std::string where = FormatText("Sheet \"%s\": picture %d at %s",
                                         {sheet->Name(), static_cast<int64_t>(k + 1),
                                          GetCellString(img.Row, img.Col)});
    if (img.Index < 0 || img.Index >= FWorkbook->GetEmbeddedObjCount()) {
      FWorkbook->AddErrorMsg(where + " has no image: it was not saved.");
      continue;
    }
    TOfficeArtPicture p;
    if (img.Row >= maxRows || img.Col >= maxCols ||
        !Place(img.Col, img.OffsetX, maxCols, 1024, colWidth, p.Col1, p.Dx1) ||
        !Place(img.Row, img.OffsetY, maxRows, 256, rowHeight, p.Row1, p.Dy1)) {
      FWorkbook->AddErrorMsg(where + " lies beyond the cells this format holds: it was not saved.");
      continue;
    }
    std::string why;
    p.Blip = BlipOfObject(img.Index, why);
    if (p.Blip == 0) {
      FWorkbook->AddErrorMsg(where + " (" + why + ") was not saved.");
      continue;
    }
    // The far corner: the shown size walked from the anchor cell's start.
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(img.Index);
    const double width = std::max(0.0, obj->ImageWidth * img.ScaleX);
    const double height = std::max(0.0, obj->ImageHeight * img.ScaleY);
    const double startX = colWidth(p.Col1) * p.Dx1 / 1024.0, startY = rowHeight(p.Row1) * p.Dy1 / 256.0;
    bool cut = false;
    if (!Place(p.Col1, startX + width, maxCols, 1024, colWidth, p.Col2, p.Dx2)) {
      p.Col2 = static_cast<uint16_t>(maxCols - 1), p.Dx2 = 1023, cut = true;
    }
    if (!Place(p.Row1, startY + height, maxRows, 256, rowHeight, p.Row2, p.Dy2)) {
      p.Row2 = static_cast<uint16_t>(maxRows - 1), p.Dy2 = 255, cut = true;
    }
    if (cut) FWorkbook->AddErrorMsg(where + " was cut at the last cell this format holds.");
    p.CropLeft = img.CropLeft;
    p.CropTop = img.CropTop;
    p.CropRight = img.CropRight;
    p.CropBottom = img.CropBottom;
    p.AltText = img.AltText;
    ++FBlipStore[p.Blip - 1].Refs;
    FPictures.push_back(std::move(p));
  }
}

// A record of the drawing begun at rec: longer than one record holds, its rest goes on in
// CONTINUE records.
void TsSpreadBIFF8Writer::EndDrawingRecord(size_t rec) {
  const size_t size = FBuffer.Size() - rec - 4;
  if (size <= 8224) return FBuffer.EndRecord(rec);
  std::string rest = FBuffer.Data().substr(rec + 4 + 8224);
  FBuffer.Data().resize(rec + 4 + 8224);
  FBuffer.EndRecord(rec);
  AppendSplitRecord(FBuffer, INT_EXCEL_ID_CONTINUE, rest);
}

}  // namespace orla
