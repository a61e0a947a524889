// BIFF8 reader: pictures. The drawing group's blip store holds the images; each sheet's drawing
// (its MSODRAWING records between OBJ and TXO records) holds the picture shapes with their cell
// anchors. The images become the workbook's embedded objects, the shapes the sheet's images.
#include <algorithm>

#include "orla/base/text.h"
#include "orla/formats/biff/biff8_reader.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

void TsSpreadBIFF8Reader::GatherDrawingGroup(const TBIFFRecord& rec) {
  if (rec.Id == INT_EXCEL_ID_MSODRAWINGGROUP ||
      (rec.Id == INT_EXCEL_ID_CONTINUE && FInDrawingGroup)) {
    FDrawingGroup.append(reinterpret_cast<const char*>(rec.Data.data()), rec.Size());
    FInDrawingGroup = true;
  } else {
    FInDrawingGroup = false;
  }
}

bool TsSpreadBIFF8Reader::GatherDrawing(const TBIFFRecord& rec) {
  if (rec.Id == INT_EXCEL_ID_MSODRAWING || (rec.Id == INT_EXCEL_ID_CONTINUE && FInDrawing)) {
    FDrawing.append(reinterpret_cast<const char*>(rec.Data.data()), rec.Size());
    FInDrawing = true;
    return true;
  }
  FInDrawing = false;
  return false;
}

int32_t TsSpreadBIFF8Reader::BlipObject(uint32_t blip, const std::string& sheetName) {
  if (!FBlipsRead) {
    FBlipsRead = true;
    std::vector<std::string> log;
    FBlips = ReadOfficeArtBlipStore(FDrawingGroup, log);
    FDrawingGroup = std::string();
    for (const std::string& line : log) FWorkbook->AddErrorMsg(line);
    FBlipObjects.assign(FBlips.size(), -2);
  }
  if (blip == 0 || blip > FBlips.size()) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a picture names image %d, which the drawing group "
                              "does not hold: it was not read.",
                              {sheetName, static_cast<int64_t>(blip)});
    return -1;
  }
  int32_t& obj = FBlipObjects[blip - 1];
  if (obj != -2) return obj;
  obj = -1;
  TOfficeArtBlip& b = FBlips[blip - 1];
  if (b.Bytes.empty()) return obj;  // the store's line says why
  TMemoryStream data;
  data.WriteBuffer(b.Bytes.data(), static_cast<int64_t>(b.Bytes.size()));
  data.SetPosition(0);
  const std::string name = "image" + std::to_string(blip) + "." +
                           (b.Kind == std::string_view("DIB") ? std::string("bmp") : AsciiLower(b.Kind));
  const size_t errors = FWorkbook->ErrorMsgList.size();
  obj = FWorkbook->AddEmbeddedObj(data, name);
  if (obj < 0) {
    FWorkbook->ErrorMsgList.resize(errors);  // the line below says it better
    FWorkbook->AddErrorMsgFmt("Image %d of the drawing group (%s) is of no type ORLA knows or is "
                              "damaged: it was not kept.", {static_cast<int64_t>(blip), b.Kind});
  }
  b.Bytes = std::string();
  return obj;
}

void TsSpreadBIFF8Reader::ReadSheetPictures() {
  if (FDrawing.empty()) return;
  std::string drawing = std::move(FDrawing);
  FDrawing.clear();
  if (!FWorksheet || FIsVirtualMode) return;
  TsWorksheet* sheet = FWorksheet;
  const std::string& sheetName = sheet->GetName();
  std::vector<std::string> log;
  const std::vector<TOfficeArtPicture> pictures = ReadOfficeArtPictures(drawing, log);
  for (const std::string& line : log) FWorkbook->AddErrorMsg("Sheet \"" + sheetName + "\": " + line);
  const TsSizeUnits units = FWorkbook->Units;
  for (const TOfficeArtPicture& p : pictures) {
    const int32_t index = BlipObject(p.Blip, sheetName);
    if (index < 0) continue;
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(index);
    // The format's sheet has 256 columns and 65536 rows; fractions of a cell are 1/1024 of a
    // column and 1/256 of a row.
    const uint32_t col1 = std::min<uint32_t>(p.Col1, 255), row1 = p.Row1;
    const uint32_t col2 = std::clamp<uint32_t>(p.Col2, col1, 255), row2 = std::max<uint32_t>(p.Row2, row1);
    auto colPart = [&](uint32_t c, uint16_t d) {
      return sheet->GetColWidth(c, units) * std::min<uint16_t>(d, 1024) / 1024.0;
    };
    auto rowPart = [&](uint32_t r, uint16_t d) {
      return sheet->CalcRowHeight(r) * std::min<uint16_t>(d, 256) / 256.0;
    };
    double width = 0, height = 0;
    for (uint32_t c = col1; c < col2; ++c) width += sheet->GetColWidth(c, units);
    for (uint32_t r = row1; r < row2; ++r) height += sheet->CalcRowHeight(r);
    const double offX = colPart(col1, p.Dx1), offY = rowPart(row1, p.Dy1);
    width += colPart(col2, p.Dx2) - offX;
    height += rowPart(row2, p.Dy2) - offY;
    const int32_t at = sheet->WriteImage(row1, col1, index, offX, offY);
    TsImage* img = sheet->GetPointerToImage(at);
    // The anchor gives the shown size; the crop is cut from the image before it is stretched.
    if (width > 0 && obj->ImageWidth > 0) img->ScaleX = width / obj->ImageWidth;
    if (height > 0 && obj->ImageHeight > 0) img->ScaleY = height / obj->ImageHeight;
    img->AltText = p.AltText;
    img->CropLeft = p.CropLeft;
    img->CropTop = p.CropTop;
    img->CropRight = p.CropRight;
    img->CropBottom = p.CropBottom;
  }
}

}  // namespace orla
