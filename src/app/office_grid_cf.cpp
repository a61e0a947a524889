// Conditional formats on the grid: what the rules holding for a cell change of its look (font
// colour and style, fill, colour-scale fill, number format) and the data bar and icon drawn in
// the cell.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "app/cf_icons.h"
#include "app/office_grid.h"
#include "model/conditional_format.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "numformat/nf_parser.h"
#include "numformat/nf_render.h"
#include "numformat/nf_sections.h"
#include "platform/graphics.h"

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
  const TsWorksheet* Sheet = nullptr;
  const TsConditionalFormat* Items = nullptr;
  size_t Count = 0;
  uint64_t Changes = 0, Calculated = 0;
  bool Borders = false;
  // Cell (row << 32 | col) -> index into Effects, -1 when no rule holds.
  absl::flat_hash_map<uint64_t, int32_t> Cells;
  std::vector<TsCFEffect> Effects;
  // Number formats of the rules, parsed once.
  std::unordered_map<std::string, std::unique_ptr<TsNumFormatParams>> Formats;

  // Forgets what the sheet's state no longer gives (and too many cells).
  void Refresh(const TsWorksheet* sheet, const TsConditionalFormats& cf, uint64_t calculated);
};

namespace {
// More cells than this are forgotten at once: a view holds a few thousand.
constexpr size_t kCFCacheCells = 1 << 16;
}  // namespace

void TOfficeGrid::TCFPaintCache::Refresh(const TsWorksheet* sheet, const TsConditionalFormats& cf,
                                         uint64_t calculated) {
  const bool sameRules = Sheet == sheet && Items == cf.Items.data() && Count == cf.Items.size();
  if (sameRules && Changes == cf.ChangeStamp() && Calculated == calculated && Cells.size() < kCFCacheCells) return;
  Sheet = sheet;
  Items = cf.Items.data();
  Count = cf.Items.size();
  Changes = cf.ChangeStamp();
  Calculated = calculated;
  Cells.clear();
  Effects.clear();
  if (sameRules) return;
  Formats.clear();
  Borders = false;
  for (const TsConditionalFormat& f : cf.Items)
    for (const TsCFRule& r : f.Rules) Borders = Borders || !r.Format.Borders.Empty();
}

bool TOfficeGrid::ConditionalBorders() {
  FCFBorders = false;
  if (!Worksheet || Worksheet->ConditionalFormats.Empty()) return false;
  if (!FCFCache) FCFCache = std::make_shared<TCFPaintCache>();
  FCFCache->Refresh(Worksheet, Worksheet->ConditionalFormats, Workbook->FormulasCalculated());
  FCFBorders = FCFCache->Borders;
  return FCFBorders;
}

const TsCFEffect* TOfficeGrid::ConditionalEffect(uint32_t row, uint32_t col) {
  if (!Worksheet) return nullptr;
  const TsConditionalFormats& cf = Worksheet->ConditionalFormats;
  if (cf.Empty()) return nullptr;
  if (!FCFCache) FCFCache = std::make_shared<TCFPaintCache>();
  TCFPaintCache& c = *FCFCache;
  c.Refresh(Worksheet, cf, Workbook->FormulasCalculated());
  const auto [it, added] = c.Cells.try_emplace(uint64_t{row} << 32 | col, -1);
  if (added) {
    TsCFEffect effect;
    if (cf.Evaluate(*Worksheet, row, col, effect)) {
      it->second = static_cast<int32_t>(c.Effects.size());
      c.Effects.push_back(std::move(effect));
    }
  }
  return it->second < 0 ? nullptr : &c.Effects[static_cast<size_t>(it->second)];
}

bool TOfficeGrid::ConditionalLook(uint32_t row, uint32_t col, const TCell* cell, const TsCFEffect*& effect,
                                  TextLook& look, TsColor& background, std::string& text,
                                  TsFont& font) {
  effect = ConditionalEffect(row, col);
  if (!effect) return false;
  const TsDiffFormat& d = effect->Format;
  if (d.Fields.Contains(dffFontColor)) look.Color = d.FontColor;
  const std::pair<TsDiffFormatField, TsFontStyle> styles[] = {
      {dffBold, fssBold}, {dffItalic, fssItalic}, {dffUnderline, fssUnderline}, {dffStrike, fssStrikeOut}};
  if (std::any_of(std::begin(styles), std::end(styles), [&](auto s) { return d.Fields.Contains(s.first); })) {
    if (look.Font) font = *look.Font;
    else if (const TsFont* def = Workbook->GetDefaultFont()) font = *def;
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
  if (d.Fields.Contains(dffNumberFormat) && cell && !ShowFormulas && Worksheet->ReadNumericValue(cell, v) &&
      std::isfinite(v)) {
    const TFormatSettings& fs = Workbook->FormatSettings;
    std::unique_ptr<TsNumFormatParams>& params = FCFCache->Formats[d.NumberFormat];
    if (!params) {
      TsNumFormatParser parser(d.NumberFormat, fs);
      params = std::make_unique<TsNumFormatParams>(parser.TakeSections());
    }
    text = FormatValueWithParams(v, params.get(), fs);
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
