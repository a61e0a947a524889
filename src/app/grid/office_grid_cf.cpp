// Conditional formats on the grid: what the rules holding for a cell change of its look (font
// colour and style, fill, colour-scale fill, number format) and the data bar and icon drawn in
// the cell.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orla/app/grid/cf_icons.h"
#include "orla/app/grid/office_grid.h"
#include "orla/model/conditional_format.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"
#include "orla/numformat/nf_sections.h"
#include "orla/platform/graphics.h"

namespace orla {

namespace {

uint32_t ObtainPen(TsColor c) {
  const int32_t pen = tk::ObtainBestPenA(tk::ScreenColorMap(), (c & 0xFF) << 24, (c & 0xFF00) << 16,
                                         (c & 0xFF0000) << 8, nullptr);
  return pen < 0 ? 1 : static_cast<uint32_t>(pen);
}

void ReleasePen(uint32_t pen) {
  if (pen != 1) tk::ReleasePen(tk::ScreenColorMap(), pen);
}

}  // namespace

// Rule results per cell of the shown sheet, valid for one state of the sheet: its rules, its
// change count and the workbook's calculation count.
struct TOfficeGrid::TCFPaintCache {
  const TsWorkbook* Book = nullptr;
  const TsWorksheet* Sheet = nullptr;
  const TsConditionalFormat* Items = nullptr;
  size_t Count = 0;
  uint64_t Changes = 0, Calculated = 0;
  bool Borders = false;
  // The cells' results by blocks of the sheet, each slot an index into Effects, kNone when no
  // rule holds, kUnknown before the cell is evaluated: a view touches a few blocks.
  static constexpr uint32_t kTileRowShift = 5, kTileColShift = 6;
  static constexpr uint32_t kTileRows = 1u << kTileRowShift, kTileCols = 1u << kTileColShift;
  static constexpr int32_t kUnknown = -2, kNone = -1;
  struct Tile {
    uint64_t Key = 0;
    std::vector<int32_t> Slots;
  };
  std::vector<Tile> Tiles;
  size_t LastTile = 0;
  std::vector<TsCFEffect> Effects;
  // Evaluates the cells of this state of the sheet.
  std::unique_ptr<TsCFEvaluation> Evaluation;
  // Number formats of the rules, parsed once.
  std::unordered_map<std::string, std::unique_ptr<TsNumFormatParams>> Formats;

  // Forgets what the sheet's state no longer gives (and too many cells).
  void Refresh(TsWorksheet* sheet, const TsConditionalFormats& cf, uint64_t calculated);
  int32_t& Slot(uint32_t row, uint32_t col);
  // The cell's result, evaluated when not known yet. cell: what the sheet holds at row, col
  // when the caller has found it (nullptr: looked up).
  const TsCFEffect* Effect(uint32_t row, uint32_t col, const TCell* cell = nullptr);
};

namespace {
// More blocks than this are forgotten at once: a view holds a few thousand cells.
constexpr size_t kCFCacheTiles = 32;
}  // namespace

void TOfficeGrid::TCFPaintCache::Refresh(TsWorksheet* sheet, const TsConditionalFormats& cf,
                                         uint64_t calculated) {
  const bool sameRules = Book == sheet->Workbook && Sheet == sheet && Items == cf.Items.data() &&
                         Count == cf.Items.size();
  if (sameRules && Changes == cf.ChangeStamp() && Calculated == calculated && Tiles.size() <= kCFCacheTiles)
    return;
  Book = sheet->Workbook;
  Sheet = sheet;
  Items = cf.Items.data();
  Count = cf.Items.size();
  Changes = cf.ChangeStamp();
  Calculated = calculated;
  Tiles.clear();
  LastTile = 0;
  Effects.clear();
  Evaluation = std::make_unique<TsCFEvaluation>(*sheet);
  if (sameRules) return;
  Formats.clear();
  Borders = false;
  for (const TsConditionalFormat& f : cf.Items)
    for (const TsCFRule& r : f.Rules) Borders = Borders || !r.Format.Borders.Empty();
}

int32_t& TOfficeGrid::TCFPaintCache::Slot(uint32_t row, uint32_t col) {
  const uint64_t key = uint64_t{row >> kTileRowShift} << 32 | (col >> kTileColShift);
  if (LastTile >= Tiles.size() || Tiles[LastTile].Key != key) {
    LastTile = Tiles.size();
    for (size_t i = 0; i < Tiles.size(); ++i)
      if (Tiles[i].Key == key) {
        LastTile = i;
        break;
      }
    if (LastTile == Tiles.size()) Tiles.push_back({key, std::vector<int32_t>(kTileRows * kTileCols, kUnknown)});
  }
  return Tiles[LastTile].Slots[(row & (kTileRows - 1)) << kTileColShift | (col & (kTileCols - 1))];
}

bool TOfficeGrid::ConditionalBorders() {
  FCFBorders = false;
  if (!Worksheet() || Worksheet()->ConditionalFormats.Empty()) return false;
  if (!FCFCache) FCFCache = std::make_shared<TCFPaintCache>();
  FCFCache->Refresh(Worksheet(), Worksheet()->ConditionalFormats, Workbook()->FormulasCalculated());
  FCFBorders = FCFCache->Borders;
  return FCFBorders;
}

const TsCFEffect* TOfficeGrid::TCFPaintCache::Effect(uint32_t row, uint32_t col, const TCell* cell) {
  int32_t& slot = Slot(row, col);
  if (slot == kUnknown) {
    slot = kNone;
    TsCFEffect& effect = Effects.emplace_back();
    const bool any = cell ? Evaluation->Evaluate(row, col, cell, effect) : Evaluation->Evaluate(row, col, effect);
    if (any) slot = static_cast<int32_t>(Effects.size() - 1);
    else Effects.pop_back();
  }
  return slot < 0 ? nullptr : &Effects[static_cast<size_t>(slot)];
}

const TsCFEffect* TOfficeGrid::ConditionalEffect(uint32_t row, uint32_t col) {
  if (!Worksheet()) return nullptr;
  const TsConditionalFormats& cf = Worksheet()->ConditionalFormats;
  if (cf.Empty()) return nullptr;
  if (!FCFCache) FCFCache = std::make_shared<TCFPaintCache>();
  FCFCache->Refresh(Worksheet(), cf, Workbook()->FormulasCalculated());
  return FCFCache->Effect(row, col);
}

bool TOfficeGrid::ConditionalLook(uint32_t row, uint32_t col, const TCell* cell, const TsCFEffect*& effect,
                                  TextLook& look, TsColor& background, std::string& text,
                                  TsFont& font) {
  effect = nullptr;
  if (!Worksheet() || Worksheet()->ConditionalFormats.Empty()) return false;
  if (!FCFCache) FCFCache = std::make_shared<TCFPaintCache>();
  FCFCache->Refresh(Worksheet(), Worksheet()->ConditionalFormats, Workbook()->FormulasCalculated());
  // The painter's cell is the one at row, col; an empty place is looked up.
  effect = FCFCache->Effect(row, col, cell && cell->Row == row && cell->Col == col ? cell : nullptr);
  if (!effect) return false;
  const TsDiffFormat& d = effect->Format;
  if (d.Fields.Contains(dffFontColor)) look.Color = d.FontColor;
  const std::pair<TsDiffFormatField, TsFontStyle> styles[] = {
      {dffBold, fssBold}, {dffItalic, fssItalic}, {dffUnderline, fssUnderline}, {dffStrike, fssStrikeOut}};
  if (std::any_of(std::begin(styles), std::end(styles), [&](auto s) { return d.Fields.Contains(s.first); })) {
    if (look.Font) font = *look.Font;
    else if (const TsFont* def = Workbook()->GetDefaultFont()) font = *def;
    for (auto [field, style] : styles)
      if (d.Fields.Contains(field)) font.Style.Set(style, d.FontStyle.Contains(style));
    look.Font = &font;
  }
  if (d.Fields.Contains(dffFill)) {
    const TsColor c = d.Fill.FgColor <= 0xFFFFFF ? d.Fill.FgColor : d.Fill.BgColor;
    background = d.Fill.Style == fsNoFill || c > 0xFFFFFF ? scWhite : c;
  }
  if (effect->HasScaleColor) background = effect->ScaleColor;
  double v;
  if (d.Fields.Contains(dffNumberFormat) && cell && !ShowFormulas && Worksheet()->ReadNumericValue(cell, v) &&
      std::isfinite(v)) {
    const TFormatSettings& fs = Workbook()->FormatSettings;
    std::unique_ptr<TsNumFormatParams>& params = FCFCache->Formats[d.NumberFormat];
    if (!params) {
      TsNumFormatParser parser(d.NumberFormat, fs);
      params = std::make_unique<TsNumFormatParams>(parser.TakeSections());
    }
    text = FormatValueWithParams(v + DateBaseShift(cell, params.get()), params.get(), fs);
  }
  if (!effect->ShowValue) text.clear();
  return true;
}

void TOfficeGrid::PaintConditionalMarks(tk::RastPort* Rp, TRect R, const TsCFEffect& effect) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  if (w < 4 || h < 4) return;
  if (effect.HasBar) {
    // A bar never vanishes: the smallest value still shows a sliver.
    const double f = 0.1 + 0.9 * std::clamp(effect.BarFraction, 0.0, 1.0);
    const int32_t right = R.Left + 1 + static_cast<int32_t>(std::lround((w - 3) * f));
    const uint32_t pen = ObtainPen(effect.BarColor & 0xFFFFFF);
    tk::SetAPen(Rp, pen);
    tk::RectFill(Rp, R.Left + 2, R.Top + 2, std::max(R.Left + 2, right), R.Bottom - 2);
    ReleasePen(pen);
  }
  if (effect.HasIcon) {
    // The set's icon for the stop reached, at the left edge.
    const int32_t d = std::max<int32_t>(3, std::min(h - 4, 14));
    DrawCFIcon(Rp, R.Left + 2, R.Top + (h - d) / 2, d, effect.IconSet, effect.Icon,
               std::max<int32_t>(effect.IconCount, 1));
  }
}

}  // namespace orla
