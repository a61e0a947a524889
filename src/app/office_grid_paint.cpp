// Painting one grid cell from the worksheet: fill, selection shading, text in the cell's font
// style, colour and alignment, borders (merged ranges and borders shared with a neighbour) and
// the current cell's frame.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/office_grid.h"
#include "base/currency.h"
#include "base/format_settings.h"
#include "numformat/nf_sections.h"
#include "platform/graphics.h"

namespace orla {

namespace {

// Pens obtained for one cell, released when its painting ends.
class Pens {
 public:
  Pens() = default;
  // A copy would release the same pens a second time, so copying is ruled out.
  Pens(const Pens&) = delete;
  Pens& operator=(const Pens&) = delete;
  ~Pens() {
    for (int32_t p : pens_) tk::ReleasePen(tk::ScreenColorMap(), static_cast<uint32_t>(p));
  }
  // The colour keeps red in its lowest byte, and ObtainBestPenA wants each part in the top byte of
  // 32 bits: 0x0000FF becomes red 0xFF000000 with green and blue 0. When no pen can be had, pen 1
  // stands in and is not stored, since it was not obtained and must not be released.
  uint32_t Obtain(TsColor c) {
    const int32_t pen = tk::ObtainBestPenA(tk::ScreenColorMap(), (c & 0xFF) << 24, (c & 0xFF00) << 16,
                                           (c & 0xFF0000) << 8, nullptr);
    if (pen < 0) return 1;
    pens_.push_back(pen);
    return static_cast<uint32_t>(pen);
  }

 private:
  std::vector<int32_t> pens_;
};

enum class Dir { Horizontal, Vertical, DiagUp, DiagDown };

void DrawLine(tk::RastPort* Rp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  tk::Move(Rp, x1, y1);
  tk::Draw(Rp, x2, y2);
}

// One border line at coordinate c. A double line is three lines centred on the grid line:
// the far sides (right, bottom) centre one past the cell, so that their neighbour's near side
// and this cell together draw exactly three.
void DrawBorderLine(tk::RastPort* Rp, int32_t c, TRect R, Dir dir, const TsCellBorderStyle& style, bool far) {
  if (style.Color == scWhite) tk::SetAPen(Rp, 2);
  else if (style.Color == scBlack) tk::SetAPen(Rp, 1);
  if (style.LineStyle > lsSlantDashDot) return;
  if (style.LineStyle != lsDouble) {
    // The diagonals run from corner to corner of R and take no notice of c.
    switch (dir) {
      case Dir::Horizontal: DrawLine(Rp, R.Left, c, R.Right, c); break;
      case Dir::Vertical: DrawLine(Rp, c, R.Top, c, R.Bottom); break;
      case Dir::DiagUp: DrawLine(Rp, R.Left, R.Bottom, R.Right, R.Top); break;
      case Dir::DiagDown: DrawLine(Rp, R.Left, R.Top, R.Right, R.Bottom); break;
    }
    return;
  }
  // With this cell's right edge at 99 and the neighbour's left edge at 100, the far side centres
  // on 100 and so does the neighbour's near side: both draw 99, 100 and 101.
  const int32_t m = far ? c + 1 : c;
  switch (dir) {
    case Dir::Horizontal:
      DrawLine(Rp, R.Left, m - 1, R.Right, m - 1);
      DrawLine(Rp, R.Left, m + 1, R.Right, m + 1);
      DrawLine(Rp, R.Left, m, R.Right, m);
      return;
    case Dir::Vertical:
      DrawLine(Rp, m - 1, R.Top, m - 1, R.Bottom);
      DrawLine(Rp, m + 1, R.Top, m + 1, R.Bottom);
      DrawLine(Rp, m, R.Top, m, R.Bottom);
      return;
    default: break;
  }
  // The second line of a diagonal keeps one pixel's distance; in a cell of no width or height
  // the offsets would be infinite, so they stay within the cell.
  const double w = R.Right - R.Left, h = R.Bottom - R.Top;
  // The angle is that of the cell's diagonal; a width of 0 would divide by zero, so it counts as
  // upright.
  const double angle = w == 0 ? std::numbers::pi / 2 : std::atan(h / w);
  const double sx = std::abs(std::sin(angle)), cy = std::abs(std::cos(angle));
  // A cell 40 wide and 20 high has an angle of about 26.6 degrees: 1 / sin is 2.24, so dx is 2,
  // and 1 / cos is 1.12, so dy is 1. The inner max keeps the upper bound at 1 or more, because
  // clamp needs its bounds in order.
  const auto dx = static_cast<int32_t>(std::lround(std::clamp(sx > 0 ? 1 / sx : 1e9, 1.0, std::max(1.0, std::abs(w)))));
  const auto dy = static_cast<int32_t>(std::lround(std::clamp(cy > 0 ? 1 / cy : 1e9, 1.0, std::max(1.0, std::abs(h)))));
  if (dir == Dir::DiagUp) {
    DrawLine(Rp, R.Left, R.Bottom - dy - 1, R.Right - dx, R.Top - 1);
    DrawLine(Rp, R.Left + dx, R.Bottom - 1, R.Right, R.Top + dy - 1);
  } else {
    DrawLine(Rp, R.Left, R.Top + dy - 1, R.Right - dx, R.Bottom - 1);
    DrawLine(Rp, R.Left + dx, R.Top - 1, R.Right, R.Bottom - dy - 1);
  }
}

// Cuts at each line feed and drops one carriage return before it: "a\r\nb" gives "a" and "b",
// "a\n" gives "a" and an empty line. Even an empty text yields one line, so the result is never
// empty.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

// Moves each colour part towards the middle, so that dark colours get lighter and light ones
// darker. With an amount of 64, 0x00 becomes 0x40 and 0xFF becomes 0xBF. Amounts up to 128 cannot
// leave the byte's range. The top byte of AColor is dropped.
TsColor TOfficeGrid::ShiftColor(TsColor AColor, uint8_t AAmount) {
  TsColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = (AColor >> shift) & 0xFF;
    const uint32_t n = v < 128 ? v + AAmount : v - AAmount;
    out |= (n & 0xFF) << shift;
  }
  return out;
}

// Lets DrawCellBorders skip its work in a book whose formats have no borders. The answer is kept
// until the workbook or its number of formats changes; the scan stops at the first format with a
// border. Workbook must be set, which DrawCell has checked by then.
bool TOfficeGrid::AnyBorders() {
  if (FBorderBook != Workbook.get() || FBorderFormats != Workbook->GetNumCellFormats()) {
    FBorderBook = Workbook.get();
    FBorderFormats = Workbook->GetNumCellFormats();
    FAnyBorders = false;
    for (int32_t i = 0; i < FBorderFormats && !FAnyBorders; ++i) {
      const TsCellFormat* f = Workbook->GetPointerToCellFormat(i);
      FAnyBorders = f->UsedFormattingFields.Contains(uffBorder) && !f->Border.Empty();
    }
  }
  return FAnyBorders;
}

// Paints in layers, each over the one before: background, selection shade, text, borders, and the
// current cell's frame. State 1 is treated as a header, 2 as the current cell and 3 as a selected
// one. The edges of R belong to the cell.
void TOfficeGrid::DrawCell(TObject* Sender, int32_t ACol, int32_t ARow, tk::RastPort* Rp, TRect R) {
  // Declared first, so that the pens stay valid until the last drawing of this cell.
  Pens pens;
  FormulaTextOff formulas(ShowFormulas);
  const int32_t state = GetCellState(ACol, ARow);
  if (!Workbook || !Worksheet) {
    TMUIStrGrid::DrawCell(Sender, ACol, ARow, Rp, R);
    return;
  }
  const bool header = state == 1;
  const TCell* cell = header ? nullptr : SheetCell(ACol, ARow);
  std::string text = Editing && state == 2 ? EditText : header ? ReadCellText(ACol, ARow) : CellText(cell);
  // An apostrophe only keeps a number as text: it is not shown before one.
  if (!text.empty() && text[0] == '\'') {
    double v;
    // '123 is shown as 123, while 'abc keeps its apostrophe.
    if (TryStrToFloatWithSettings(std::string_view(text).substr(1), DefaultFormatSettings(), v)) text.erase(0, 1);
  }

  int32_t align = 0;
  TsColor fontColor = scBlack, background = scWhite;
  const TsFont* font = nullptr;
  if (!header) {
    font = Worksheet->ReadCellFont(cell);
    background = Worksheet->ReadBackgroundColor(cell);
    if (!cell && ACol >= FixedCols && ARow >= FixedRows) {
      // An empty cell shows its row's or its column's format.
      int32_t line = Worksheet->GetRowFormatIndex(uint32_t(ARow - FixedRows));
      // The row's format goes before the column's; index 0 means the row has none.
      if (line == 0) line = Worksheet->GetColFormatIndex(uint32_t(ACol - FixedCols));
      if (line > 0) {
        if (const TsFont* f = Workbook->GetFont(Workbook->GetPointerToCellFormat(line)->FontIndex)) font = f;
        background = Worksheet->ReadBackgroundColorOfFormat(line);
      }
    }
    if (font) fontColor = font->Color;
  }
  // An empty cell keeps align 0, which is drawn like 1, at the left; 2 centres the text and 3 puts
  // it at the right.
  if (cell && font) {
    const TsCellFormat* fmt = Workbook->GetPointerToCellFormat(Worksheet->GetEffectiveCellFormatIndex(cell));
    if (fmt->UsedFormattingFields.Contains(uffHorAlign)) align = fmt->HorAlignment;
    // Without an alignment of its own, the cell follows its content: numbers and dates right,
    // booleans centred, the rest left.
    if (align == 0) {
      switch (cell->ContentType) {
        case ctNumber:
        case ctDateTime: align = 3; break;
        case ctBoolean: align = 2; break;
        default: align = 1; break;
      }
    }
    double v;
    if (Worksheet->ReadNumericValue(cell, v) && !std::isnan(v) && fmt->UsedFormattingFields.Contains(uffNumberFormat)) {
      if (const TsNumFormatParams* params = Workbook->GetNumberFormat(fmt->NumberFormatIndex)) {
        const TsNumFormatSections& sections = params->Sections();
        // The value picks the number format's section, whose colour then replaces the font's. With
        // three sections, -5 takes section 1 and 0 takes section 2; with two, 0 stays with section
        // 0; a single section serves all values.
        size_t i = 0;
        if (sections.size() > 1 && v < 0) i = 1;
        if (sections.size() > 2 && v == 0) i = 2;
        if (i < sections.size() && sections[i].Kind.Contains(skColor))
          fontColor = static_cast<TsColor>(sections[i].Color) & 0xFFFFFF;
      }
    }
  }
  // The edit caret is drawn at the cell's right edge, so the text being edited has to end there.
  if (Editing && state == 2) align = 3;
  if (header) {
    // Headers are black on white whatever the sheet holds.
    align = 2;
    fontColor = scBlack;
    tk::SetAPen(Rp, pens.Obtain(scWhite));
    tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
  } else if (background != scWhite && ((background >> 24) == 0x00 || (background >> 24) == 0xFF)) {
    tk::SetAPen(Rp, pens.Obtain(background & 0xFFFFFF));
    tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
  }
  // JAM1 draws the letters without their background, so the fill underneath stays visible.
  tk::SetDrMd(Rp, tk::JAM1);
  if (state == 3) {
    const uint32_t top = background >> 24;
    // On a true colour screen the shade comes from the cell's own background, so a coloured cell
    // can still be told apart when selected: white turns into 0xBFBFBF. A top byte other than 0x00
    // or 0xFF is not taken as a plain colour and gets pen 3.
    const uint32_t fill = TrueColor && (top == 0x00 || top == 0xFF) ? pens.Obtain(ShiftColor(background & 0xFFFFFF, 64)) : 3;
    tk::SetAPen(Rp, fill);
    tk::RectFill(Rp, R.Left, R.Top, R.Right, R.Bottom);
    tk::SetAPen(Rp, 0);
    DrawLine(Rp, R.Left, R.Bottom, R.Left, R.Top);
    tk::Draw(Rp, R.Right, R.Top);
    // Selected cells write their text in pen 2 whatever the font's colour.
    tk::SetAPen(Rp, 2);
  } else {
    tk::SetAPen(Rp, fontColor != scBlack ? pens.Obtain(fontColor & 0xFFFFFF) : 1);
  }

  // The mask holds the styles that can be set for the current font; it serves here and again for
  // the reset after the text.
  const uint32_t mask = tk::AskSoftStyle(Rp);
  if (font) {
    uint32_t bits = 0;
    if (font->Style.Contains(fssUnderline)) bits |= tk::FSF_UNDERLINED;
    if (font->Style.Contains(fssBold)) bits |= tk::FSF_BOLD;
    if (font->Style.Contains(fssItalic)) bits |= tk::FSF_ITALIC;
    tk::SetSoftStyle(Rp, bits, mask);
  }
  tk::TextExtent te;
  tk::TextExtentOf(Rp, text.data(), static_cast<int32_t>(text.size()), &te);
  // MinY is negative above the baseline, so this is the text's height above it.
  const int32_t baseline = -te.te_Extent_MinY;
  int32_t h = te.te_Height;
  if (!text.empty()) {
    const std::vector<std::string> lines = SplitLines(text);
    const auto n = static_cast<int32_t>(lines.size());
    // Centres the block of lines. In a cell from 0 to 40 with two lines of height 10, y is 20 - 5
    // = 15; with a baseline of 8 the lines then stand at 19 and 29. The lower bound keeps a block
    // too tall for the cell from starting above it.
    int32_t y = R.Top + (R.Bottom - R.Top) / 2 - (h * (n - 1)) / 2;
    if (y < R.Top + 5) y = R.Top + 5;
    y += baseline / 2;
    for (int32_t i = 0; i < n; ++i) {
      const std::string& line = lines[size_t(i)];
      tk::TextExtent le;
      tk::TextExtentOf(Rp, line.data(), static_cast<int32_t>(line.size()), &le);
      const int32_t w = le.te_Width;
      h = le.te_Height;
      const int32_t x = align == 2 ? R.Left + (R.Right - R.Left) / 2 - w / 2 : align == 3 ? R.Right - w - 1 : R.Left + 1;
      tk::Move(Rp, x, y + i * h);
      tk::Text(Rp, line.data(), static_cast<int32_t>(line.size()));
    }
  }
  // The style belongs to the RastPort and would otherwise carry over to whatever is drawn next.
  tk::SetSoftStyle(Rp, 0, mask);
  // Header cells show nothing of the sheet, borders included.
  if (!header) DrawCellBorders(Rp, ACol, ARow, R, cell);
  // The frame comes after the borders, so that they cannot cover it.
  if (state == 2) {
    tk::SetAPen(Rp, 1);
    const int32_t mid = R.Top + (R.Bottom - R.Top) / 2 + baseline / 2;
    if (Editing) DrawLine(Rp, R.Right - 3, mid - h, R.Right - 3, mid + h / 2);
    // Two nested outlines make a frame two pixels thick.
    for (int32_t k = 1; k <= 2; ++k) {
      const TRect f{R.Left + k, R.Top + k, R.Right - k + 1, R.Bottom - k + 1};
      tk::Move(Rp, f.Left, f.Top);
      tk::Draw(Rp, f.Right, f.Top);
      tk::Draw(Rp, f.Right, f.Bottom);
      tk::Draw(Rp, f.Left, f.Bottom);
      tk::Draw(Rp, f.Left, f.Top);
    }
  }
}

// ---- Borders -----------------------------------------------------------------------------------

bool TOfficeGrid::HasBorder(const TCell* cell, TsCellBorder ABorder) const {
  if (!Worksheet || !cell) return false;
  // A cell outside merged ranges answers for itself.
  if (!Worksheet->IsMerged(cell)) return Worksheet->ReadCellBorders(cell).Contains(ABorder);
  // Inside a merged range the top-left cell's borders count on the range's edge only.
  uint32_t r1, c1, r2, c2;
  const TCell* base = Worksheet->FindMergeBase(cell);
  if (!base || !Worksheet->FindMergedRange(cell, r1, c1, r2, c2)) return false;
  if (!Worksheet->ReadCellBorders(base).Contains(ABorder)) return false;
  // In a range over rows 2 to 4 a top border counts for the cells of row 2 and a bottom border for
  // those of row 4; inner cells have neither. Diagonals hold for the whole range.
  switch (ABorder) {
    case cbNorth: return cell->Row <= r1;
    case cbWest: return cell->Col <= c1;
    case cbEast: return cell->Col >= c2;
    case cbSouth: return cell->Row >= r2;
    default: return true;
  }
}

// Takes grid coordinates, unlike FindCell, which counts from the sheet's first cell. A cell in a
// merged range gets the style of the range's top-left cell.
void TOfficeGrid::BorderStyleAt(TsCellBorderStyle& AStyle, int32_t ACol, int32_t ARow, TsCellBorder ABorder) const {
  AStyle = TsCellBorderStyle{};
  if (!Worksheet) return;
  const TCell* cell = nullptr;
  // A header position would turn into a huge number in the unsigned cast, so it is left without a
  // cell.
  if (ARow - HeaderOffset >= 0 && ACol - HeaderOffset >= 0)
    cell = Worksheet->FindCell(uint32_t(ARow - HeaderOffset), uint32_t(ACol - HeaderOffset));
  if (cell && Worksheet->IsMerged(cell))
    if (const TCell* base = Worksheet->FindMergeBase(cell)) cell = base;
  AStyle = Worksheet->ReadCellBorderStyle(cell, ABorder);
}

// Tells whether the edge towards the neighbour at (dCol, dRow) has a line, and in which style.
// Either cell may supply it: its own border on that side or the neighbour's facing one. Steps
// other than one cell left, right, up or down throw.
bool TOfficeGrid::GetBorderStyle(int32_t ACol, int32_t ARow, int32_t dCol, int32_t dRow, const TCell* cell,
                                 TsCellBorderStyle& AStyle) {
  TsCellBorder border, facing;
  if (dCol == -1 && dRow == 0) {
    border = cbWest;
    facing = cbEast;
  } else if (dCol == 1 && dRow == 0) {
    border = cbEast;
    facing = cbWest;
  } else if (dCol == 0 && dRow == -1) {
    border = cbNorth;
    facing = cbSouth;
  } else if (dCol == 0 && dRow == 1) {
    border = cbSouth;
    facing = cbNorth;
  } else {
    throw EReVuriradedoz("[TsCustomWorksheetGrid] Incorrect col/row for GetBorderStyle.");
  }
  // The 64-bit sums allow the range test before the cast; a position off the sheet counts as a
  // neighbour without borders.
  const int64_t nr = int64_t{ARow} - HeaderOffset + dRow, nc = int64_t{ACol} - HeaderOffset + dCol;
  const TCell* neighbour = nr >= 0 && nc >= 0 && nr <= ROWCOL_NONE - 1 && nc <= ROWCOL_NONE - 1
                               ? Worksheet->FindCell(uint32_t(nr), uint32_t(nc))
                               : nullptr;
  const bool own = HasBorder(cell, border), other = HasBorder(neighbour, facing);
  if (!own && !other) return false;
  if (cell && neighbour && Worksheet->InSameMergedRange(cell, neighbour)) return false;
  // Both cells of a pair draw the shared edge, so both must come to the same style: for the left
  // cell's right edge and the right cell's left edge, the left cell's style is used either way.
  if (own && other) {
    // The upper or left cell of the pair decides.
    if (border == cbNorth || border == cbWest) BorderStyleAt(AStyle, ACol + dCol, ARow + dRow, facing);
    else BorderStyleAt(AStyle, ACol, ARow, border);
  } else if (own) {
    BorderStyleAt(AStyle, ACol, ARow, border);
  } else {
    BorderStyleAt(AStyle, ACol + dCol, ARow + dRow, facing);
  }
  return true;
}

// Draws the four edges, then the cell's own diagonals. An empty cell still gets its edges, because
// a neighbour's border may lie on them; this is why the test for a missing cell comes after the
// edges.
void TOfficeGrid::DrawCellBorders(tk::RastPort* Rp, int32_t ACol, int32_t ARow, TRect ARect, const TCell* cell) {
  if (!AnyBorders()) return;
  TRect rect = ARect;
  uint32_t r1, c1, r2, c2;
  if (cell && Worksheet->IsMergeBase(cell) && Worksheet->FindMergedRange(cell, r1, c1, r2, c2)) {
    // The range's outline, in the cell's coordinates; parts outside the grid are cut off.
    auto gridCol = [&](uint32_t c) { return int32_t(std::min<int64_t>(int64_t{c} + HeaderOffset, NumCols() - 1)); };
    auto gridRow = [&](uint32_t r) { return int32_t(std::min<int64_t>(int64_t{r} + HeaderOffset, NumRows() - 1)); };
    const TRect own = CellRect(ACol, ARow);
    const TRect range = CellRangeRect(gridCol(c1), gridRow(r1), gridCol(c2), gridRow(r2));
    // CellRect and ARect describe the same cell in two coordinate systems, and their difference
    // moves the range. With own.Left 100 and ARect.Left 104, a range from 100 to 220 becomes 104
    // to 223, the 1 taken off because ARect includes its right edge.
    const int32_t dx = ARect.Left - own.Left, dy = ARect.Top - own.Top;
    rect = {range.Left + dx, range.Top + dy, range.Right - 1 + dx, range.Bottom - 1 + dy};
  }
  TsCellBorderStyle style;
  if (GetBorderStyle(ACol, ARow, -1, 0, cell, style)) DrawBorderLine(Rp, rect.Left, rect, Dir::Vertical, style, false);
  if (GetBorderStyle(ACol, ARow, 1, 0, cell, style)) DrawBorderLine(Rp, rect.Right, rect, Dir::Vertical, style, true);
  if (GetBorderStyle(ACol, ARow, 0, -1, cell, style)) DrawBorderLine(Rp, rect.Top, rect, Dir::Horizontal, style, false);
  if (GetBorderStyle(ACol, ARow, 0, 1, cell, style)) DrawBorderLine(Rp, rect.Bottom, rect, Dir::Horizontal, style, true);
  if (!cell) return;
  const TsCellBorders set = Worksheet->ReadCellBorders(cell);
  // Diagonals are not shared with a neighbour, so the cell's own style is used directly.
  if (set.Contains(cbDiagUp))
    DrawBorderLine(Rp, 0, rect, Dir::DiagUp, Worksheet->ReadCellBorderStyle(cell, cbDiagUp), false);
  if (set.Contains(cbDiagDown))
    DrawBorderLine(Rp, 0, rect, Dir::DiagDown, Worksheet->ReadCellBorderStyle(cell, cbDiagDown), false);
}

}  // namespace orla
