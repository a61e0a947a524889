// Pictures over the cells: each of the shown sheet's pictures drawn on the window over the
// buffer's copy of the cells (like the fill handle), at its anchor cell and offsets, at its
// size at the sheet's zoom. A picture is decoded and scaled once per shown size and kept, so
// scrolling only copies pixels. A click selects a picture or a chart (a frame with handles);
// Delete removes it as one undo step.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "orla/app/grid/office_grid.h"
#include "orla/document/chart_commands.h"
#include "orla/document/picture_commands.h"
#include "orla/model/images.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

// Largest shown side of a picture: a forged scale must not cost memory.
constexpr int32_t kMaxPictureSide = 8000;
// Scaled pictures kept; past this the cache starts again (a zoom change leaves old sizes).
constexpr size_t kMaxKept = 64;
constexpr uint32_t kFrameRGB = 0x1F5FBF;
constexpr int32_t kHandle = 7;

}  // namespace

struct TOfficeGrid::TPictureCache {
  using TKey = std::tuple<int32_t, int32_t, int32_t, double, double, double, double>;
  const TsWorkbook* Book = nullptr;
  std::map<TKey, tk::Picture> Scaled;
  std::map<int32_t, bool> Unreadable;  // embedded objects the toolkit cannot decode
};

bool TOfficeGrid::AnchorPoint(uint32_t ARow, uint32_t ACol, double AOffsetX, double AOffsetY, bool AClamp,
                              double& X, double& Y) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet || NumCols() <= FixedCols || NumRows() <= FixedRows) return false;
  const bool beyond = ACol >= uint32_t(NumCols() - FixedCols) || ARow >= uint32_t(NumRows() - FixedRows);
  if (beyond && !AClamp) return false;
  // Past the grid: the far edge of its last line on that side.
  const bool colPast = ACol >= uint32_t(NumCols() - FixedCols), rowPast = ARow >= uint32_t(NumRows() - FixedRows);
  const int32_t col = colPast ? NumCols() - 1 : int32_t(ACol) + FixedCols;
  const int32_t row = rowPast ? NumRows() - 1 : int32_t(ARow) + FixedRows;
  const TRect cell = CellRect(col, row);
  const TsSizeUnits u = Workbook()->Units;
  // Offsets as fractions of the anchor cell, so the object keeps its place in it whatever the
  // cell's shown size.
  auto part = [](double off, double size, int32_t pixels) {
    return size > 0 && std::isfinite(off) ? std::clamp(off / size, 0.0, 64.0) * pixels : 0.0;
  };
  X = colPast ? cell.Right : cell.Left + part(AOffsetX, sheet->GetColWidth(ACol, u), cell.Right - cell.Left);
  Y = rowPast ? cell.Bottom : cell.Top + part(AOffsetY, sheet->CalcRowHeight(ARow), cell.Bottom - cell.Top);
  return true;
}

TRect TOfficeGrid::PictureRect(int32_t AIndex) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet || AIndex < 0 || AIndex >= sheet->GetImageCount()) return {};
  const TsImage* img = sheet->GetPointerToImage(AIndex);
  const TsWorkbook* book = Workbook();
  if (img->Index < 0 || img->Index >= book->GetEmbeddedObjCount()) return {};
  const TsEmbeddedObj* obj = book->GetEmbeddedObj(img->Index);
  if (img->Col > uint32_t(INT32_MAX - FixedCols) || img->Row > uint32_t(INT32_MAX - FixedRows)) return {};
  double x = 0, y = 0;
  if (!AnchorPoint(img->Row, img->Col, img->OffsetX, img->OffsetY, false, x, y)) return {};
  const TsSizeUnits u = book->Units;
  const double perPoint = Zoom() / PointsPerPixel();
  auto side = [&](double units) {
    const double px = book->ConvertUnits(units, u, suPoints) * perPoint;
    return std::isfinite(px) ? std::clamp(static_cast<int32_t>(std::lround(px)), 1, kMaxPictureSide) : 1;
  };
  const int32_t w = side(obj->ImageWidth * img->ScaleX), h = side(obj->ImageHeight * img->ScaleY);
  const auto left = static_cast<int32_t>(std::clamp(x, -1e9, 1e9)), top = static_cast<int32_t>(std::clamp(y, -1e9, 1e9));
  return {left, top, left + w, top + h};
}

int32_t TOfficeGrid::PictureAt(int32_t X, int32_t Y) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet) return -1;
  for (int32_t i = sheet->GetImageCount() - 1; i >= 0; --i) {
    const TRect r = PictureRect(i);
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
  }
  return -1;
}

TOfficeGrid::TDrawingRef TOfficeGrid::DrawingAt(int32_t X, int32_t Y) {
  if (const int32_t c = ChartAt(X, Y); c >= 0) return {dkChart, c};
  if (const int32_t p = PictureAt(X, Y); p >= 0) return {dkPicture, p};
  return {};
}

TOfficeGrid::TDrawingRef TOfficeGrid::SelectedDrawing() const {
  const TsWorksheet* sheet = Worksheet();
  if (!sheet || FDrawingSheet != sheet || FDrawingSel.Index < 0) return {};
  const int32_t count = FDrawingSel.Kind == dkPicture ? sheet->GetImageCount()
                        : FDrawingSel.Kind == dkChart ? int32_t(std::min<size_t>(sheet->Charts.Count(), INT32_MAX))
                                                      : 0;
  return FDrawingSel.Index < count ? FDrawingSel : TDrawingRef{};
}

int32_t TOfficeGrid::SelectedPicture() const {
  const TDrawingRef r = SelectedDrawing();
  return r.Kind == dkPicture ? r.Index : -1;
}

int32_t TOfficeGrid::SelectedChart() const {
  const TDrawingRef r = SelectedDrawing();
  return r.Kind == dkChart ? r.Index : -1;
}

void TOfficeGrid::SelectDrawing(TDrawingRef ARef) {
  if (ARef.Index < 0) ARef = {};
  if (FDrawingSel.Kind == ARef.Kind && FDrawingSel.Index == ARef.Index && FDrawingSheet == Worksheet()) return;
  FDrawingSel = ARef;
  FDrawingSheet = Worksheet();
  DrawPanel->RedrawObject();
}

bool TOfficeGrid::DeleteSelectedDrawing() {
  if (FDocument.ChartSheetIndex() >= 0) {
    // The chart of a chart sheet is the sheet: deleting it deletes the chart sheet.
    if (!FChartSheetSelected || !DeleteChartSheet(FDocument, FDocument.ChartSheetIndex())) return false;
    FChartSheetSelected = false;
    if (FDocument.ChartSheetIndex() >= 0)
      ShowChartSheet(FDocument.ChartSheetIndex());
    else
      ShowWorksheet(FDocument.SheetIndex());
    return true;
  }
  const TDrawingRef r = SelectedDrawing();
  if (r.Kind == dkNone) return false;
  const bool done = r.Kind == dkPicture ? DeletePicture(FDocument, Worksheet(), r.Index)
                                        : DeleteChart(FDocument, Worksheet(), r.Index);
  if (!done) return false;
  FDrawingSel = {};
  DrawPanel->RedrawObject();
  return true;
}

void TOfficeGrid::PaintSelectionFrame(tk::RastPort* Rp, int32_t x, int32_t y, int32_t w, int32_t h) {
  const double frame[] = {x - 0.5, y - 0.5, x + w - 0.5, y - 0.5, x + w - 0.5, y + h - 0.5, x - 0.5, y + h - 0.5};
  tk::StrokePathRGB(Rp, frame, 4, true, kFrameRGB, 1);
  for (int32_t k = 0; k < 9; ++k) {
    if (k == 4) continue;  // no handle in the middle
    const double cx = x + (w - 1) * (k % 3) / 2.0, cy = y + (h - 1) * (k / 3) / 2.0;
    const double sq[] = {cx - kHandle / 2.0, cy - kHandle / 2.0, cx + kHandle / 2.0, cy - kHandle / 2.0,
                         cx + kHandle / 2.0, cy + kHandle / 2.0, cx - kHandle / 2.0, cy + kHandle / 2.0};
    tk::FillPolygonRGB(Rp, sq, 4, 0xFFFFFF);
    tk::StrokePathRGB(Rp, sq, 4, true, kFrameRGB, 1);
  }
}

void TOfficeGrid::InstallPictures() {
  auto down = DrawPanel->OnMouseDown;
  auto move = DrawPanel->OnMouseMove;
  auto up = DrawPanel->OnMouseUp;
  // The press that selected a picture or chart: its moves and release are the picture's too, so the
  // cell under it is not selected.
  auto pressed = std::make_shared<bool>(false);
  // A shown chart sheet has no cells: its view takes every click and key; a click on the chart
  // selects it, Delete (Backspace) deletes it.
  const auto chartSheet = [this] { return FDocument.ChartSheetIndex() >= 0; };
  DrawPanel->OnDblClick = [chartSheet, dbl = DrawPanel->OnDblClick](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y,
                                                                   bool& eat) {
    if (chartSheet()) {
      eat = true;
      return;
    }
    if (dbl) dbl(s, b, x, y, eat);
  };
  DrawPanel->OnKeyDown = [this, chartSheet, keys = DrawPanel->OnKeyDown](TObject* s, TMUIShiftState sh,
                                                                        uint16_t code, char32_t key, bool& eat) {
    if (chartSheet()) {
      eat = true;
      constexpr uint16_t kBackspaceCode = 65, kDelCode = 70;
      if (code == kBackspaceCode || code == kDelCode) Guarded([&] { DeleteSelectedDrawing(); });
      return;
    }
    if (keys) keys(s, sh, code, key, eat);
  };
  DrawPanel->OnMouseMove = [move, pressed, chartSheet](TObject* s, int32_t x, int32_t y, bool& eat) {
    if (*pressed || chartSheet()) {
      eat = true;
      return;
    }
    if (move) move(s, x, y, eat);
  };
  DrawPanel->OnMouseUp = [up, pressed, chartSheet](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
    if (chartSheet()) {
      *pressed = false;
      eat = true;
      return;
    }
    if (*pressed) {
      *pressed = false;
      eat = true;
      return;
    }
    if (up) up(s, b, x, y, eat);
  };
  DrawPanel->OnMouseDown = [this, down, pressed, chartSheet](TObject* s, TMUIMouseBtn b, int32_t x, int32_t y,
                                                             bool& eat) {
    if (chartSheet()) {
      eat = true;
      if (b != mmbLeft) return;
      const TPoint o = DrawPanel->InnerOffset();
      const TRect r = ChartSheetRect();
      const bool hit = x - o.X >= r.Left && x - o.X < r.Right && y - o.Y >= r.Top && y - o.Y < r.Bottom;
      if (hit != FChartSheetSelected) {
        FChartSheetSelected = hit;
        DrawPanel->RedrawObject();
      }
      return;
    }
    if (b == mmbLeft && !Editing && Mode == 0) {
      const TPoint o = DrawPanel->InnerOffset();
      const TDrawingRef hit = DrawingAt(x - o.X, y - o.Y);
      if (hit.Kind != dkNone) {
        SelectDrawing(hit);
        *pressed = true;
        eat = true;
        return;
      }
      if (SelectedDrawing().Kind != dkNone) SelectDrawing({});  // a click elsewhere goes on to the cells
    }
    if (down) down(s, b, x, y, eat);
  };
}

void TOfficeGrid::PaintPictures(tk::RastPort* Rp, TRect DrawRect) {
  TsWorksheet* sheet = Worksheet();
  if (!sheet || sheet->GetImageCount() == 0 || !Workbook()) return;
  if (!FPictures) FPictures = std::make_shared<TPictureCache>();
  TPictureCache& cache = *FPictures;
  if (cache.Book != Workbook()) {  // another workbook: its objects are others
    cache.Scaled.clear();
    cache.Unreadable.clear();
    cache.Book = Workbook();
  }
  // Over the cells only: the headers stay in front.
  const TRect corner = CellRect(FixedCols, FixedRows);
  const int32_t viewW = DrawRect.Right - DrawRect.Left, viewH = DrawRect.Bottom - DrawRect.Top;
  void* clip = nullptr;
  tk::MUI_RenderInfo mri{Rp};
  clip = tk::MUI_AddClipping(&mri, DrawRect.Left + corner.Left, DrawRect.Top + corner.Top,
                             std::max(viewW - corner.Left, 0), std::max(viewH - corner.Top, 0));
  const int32_t selected = SelectedPicture();
  for (int32_t i = 0; i < sheet->GetImageCount(); ++i) {
    const TRect r = PictureRect(i);
    if (r.Right <= r.Left || r.Right <= 0 || r.Bottom <= 0 || r.Left >= viewW || r.Top >= viewH) continue;
    const TsImage* img = sheet->GetPointerToImage(i);
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    const int32_t x = DrawRect.Left + r.Left, y = DrawRect.Top + r.Top;
    const TPictureCache::TKey key{img->Index, w, h, img->CropLeft, img->CropTop, img->CropRight, img->CropBottom};
    auto it = cache.Scaled.find(key);
    if (it == cache.Scaled.end() && !cache.Unreadable[img->Index]) {
      const TsEmbeddedObj* obj = Workbook()->GetEmbeddedObj(img->Index);
      const auto bytes = obj->Bytes();
      const tk::Picture full = tk::DecodePicture(bytes.data(), bytes.size());
      if (full.IsNull()) {
        cache.Unreadable[img->Index] = true;
      } else {
        if (cache.Scaled.size() >= kMaxKept) cache.Scaled.clear();
        it = cache.Scaled.emplace(key, tk::ScalePicture(full, img->CropLeft, img->CropTop, img->CropRight,
                                                        img->CropBottom, w, h)).first;
      }
    }
    if (it != cache.Scaled.end() && !it->second.IsNull()) {
      tk::DrawPictureScaled(Rp, it->second, 0, 0, it->second.Width(), it->second.Height(), x, y, w, h);
    } else {
      // A picture ORLA cannot show (a metafile, damaged bytes) is kept: a crossed box holds
      // its place.
      const double box[] = {double(x), double(y), double(x + w - 1), double(y), double(x + w - 1), double(y + h - 1),
                            double(x), double(y + h - 1)};
      tk::StrokePathRGB(Rp, box, 4, true, 0x808080, 1);
      const double cross[] = {double(x), double(y), double(x + w - 1), double(y + h - 1)};
      const double cross2[] = {double(x + w - 1), double(y), double(x), double(y + h - 1)};
      tk::StrokePathRGB(Rp, cross, 2, false, 0xB0B0B0, 1);
      tk::StrokePathRGB(Rp, cross2, 2, false, 0xB0B0B0, 1);
    }
    if (i == selected) PaintSelectionFrame(Rp, x, y, w, h);
  }
  tk::MUI_RemoveClipping(&mri, clip);
}

}  // namespace orla
