// Conditional formats in BIFF8: CONDFMT (the ranges and their bounding range) and its CF
// records (a cell-value comparison or a formula, each with a differential format block).
// Rule formulas are token arrays based on the bounding range's top-left cell; the model keeps
// them as text based on the first range's top-left cell.
#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "orla/formats/biff/biff8_reader.h"
#include "orla/formats/biff/biff8_writer.h"
#include "orla/formats/biff/common/biff_tables.h"
#include "orla/formats/common/cf_rule_formulas.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

constexpr uint32_t kRows = 65536, kCols = 256;

// Option bits of a differential format block. A "not changed" bit set leaves that attribute
// to the cell's own format.
constexpr uint32_t kNinchBorderLeft = 1u << 10, kNinchBorderRight = 1u << 11,
                   kNinchBorderTop = 1u << 12, kNinchBorderBottom = 1u << 13;
constexpr uint32_t kNinchPattern = 1u << 16, kNinchPatternFg = 1u << 17,
                   kNinchPatternBg = 1u << 18, kNinchNumFmt = 1u << 19;
constexpr uint32_t kNinchAll = 0x003FFFFF;
constexpr uint32_t kHasNumFmt = 1u << 25, kHasFont = 1u << 26, kHasAlign = 1u << 27,
                   kHasBorder = 1u << 28, kHasPattern = 1u << 29, kHasProtect = 1u << 30;
constexpr uint16_t kUserNumFmt = 0x0001;
constexpr size_t kFontBlockSize = 118;

// Relative parts of the references move by (dRow, dCol), wrapping around the format's sheet
// as the offsets of a formula copied there would.
void ShiftRelative(TsRPNFormula& rpn, int64_t dRow, int64_t dCol) {
  if (dRow == 0 && dCol == 0) return;
  auto wrap = [](int32_t v, int64_t d, int64_t size) {
    int64_t x = (int64_t{v} + d) % size;
    return static_cast<int32_t>(x < 0 ? x + size : x);
  };
  for (TsFormulaElement& e : rpn) {
    if (e.ElementKind > fkCellRange3D) continue;
    const TsRelativeFlags f = e.RelFlags;
    if (f.Contains(rfRow)) e.Row = wrap(e.Row, dRow, kRows);
    if (f.Contains(rfCol)) e.Col = wrap(e.Col, dCol, kCols);
    if (f.Contains(rfRow2)) e.Row2 = wrap(e.Row2, dRow, kRows);
    if (f.Contains(rfCol2)) e.Col2 = wrap(e.Col2, dCol, kCols);
  }
}

// The header of the newer records: their id, flags and a range.
constexpr size_t kFrtRefHeaderSize = 12;

// Templates of CF12 rules: the newer rule kinds.
enum : uint16_t {
  kTplCellValue = 0x00,
  kTplFormula = 0x01,
  kTplColorScale = 0x02,
  kTplDataBar = 0x03,
  kTplIconSet = 0x04,
  kTplTop = 0x05,
  kTplUnique = 0x07,
  kTplText = 0x08,
  kTplBlanks = 0x09,
  kTplNoBlanks = 0x0A,
  kTplErrors = 0x0B,
  kTplNoErrors = 0x0C,
  kTplToday = 0x0F,  // to 0x18: the time periods in kTplPeriods' order
  kTplAboveAverage = 0x19,
  kTplBelowAverage = 0x1A,
  kTplDuplicate = 0x1B,
  kTplAboveOrEqualAverage = 0x1D,
  kTplBelowOrEqualAverage = 0x1E,
};
constexpr TsCFTimePeriod kTplPeriods[] = {cfpToday,    cfpTomorrow,  cfpYesterday, cfpLast7Days,
                                          cfpLastMonth, cfpNextMonth, cfpThisWeek, cfpNextWeek,
                                          cfpLastWeek, cfpThisMonth};

// The icon sets by their number in the records.
constexpr const char* kCFIconSets[] = {
    "3Arrows", "3ArrowsGray", "3Flags",      "3TrafficLights1", "3TrafficLights2", "3Signs",
    "3Symbols", "3Symbols2",  "4Arrows",     "4ArrowsGray",     "4RedToBlack",     "4Rating",
    "4TrafficLights", "5Arrows", "5ArrowsGray", "5Rating",       "5Quarters"};

// A number as the shortest text that reads back the same.
std::string CFNumberText(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// A colour of the newer records: its kind, value and tint. Only RGB colours are kept (the
// others show black).
TsColor CFColorFromBytes(TBIFFCursor& c) {
  const uint32_t kind = c.U32();
  const uint8_t red = c.U8(), green = c.U8(), blue = c.U8();
  c.Skip(1 + 8);
  if (kind != 2) return scBlack;
  return TsColor{red} | TsColor{green} << 8 | TsColor{blue} << 16;
}

// The first text constant of a formula ("a""b" as a"b), false without one.
bool FirstTextConstant(std::string_view formula, std::string& out) {
  const size_t open = formula.find('"');
  if (open == std::string_view::npos) return false;
  out.clear();
  for (size_t i = open + 1; i < formula.size(); ++i) {
    if (formula[i] != '"') {
      out += formula[i];
    } else if (i + 1 < formula.size() && formula[i + 1] == '"') {
      out += '"';
      ++i;
    } else {
      return true;
    }
  }
  return false;
}

// The kind of a formula rule (CF12 type 2) from its template. Text, blank, error and date
// rules take their kind where their formula is the one that kind stands for (and keep it);
// other formulas stay formulas. False when the rule needs a formula it lacks.
bool CFKindOfTemplate(const TsConditionalFormat& f, uint16_t icfTemplate, TsCFRule& r) {
  switch (icfTemplate) {
    case kTplUnique: r.Kind = cfrUnique; return true;
    case kTplDuplicate: r.Kind = cfrDuplicate; return true;
    case kTplAboveAverage: case kTplBelowAverage: case kTplAboveOrEqualAverage:
    case kTplBelowOrEqualAverage:
      r.Kind = cfrAverage;
      r.Below = icfTemplate == kTplBelowAverage || icfTemplate == kTplBelowOrEqualAverage;
      r.EqualAverage = icfTemplate >= kTplAboveOrEqualAverage;
      return true;
    default: break;
  }
  if (r.Formulas.empty()) return false;
  TsCFRule twin = r;
  if (icfTemplate == kTplText) {
    // The operator is the one whose formula it is.
    if (FirstTextConstant(r.Formulas[0], twin.Text)) {
      twin.Kind = cfrText;
      for (uint8_t op = cftContains; op <= cftEndsWith; ++op) {
        twin.TextOperator = static_cast<TsCFTextOperator>(op);
        if (CFRuleFormula(f, twin) == r.Formulas[0]) break;
      }
    } else {
      twin.Kind = cfrExpression;
    }
  } else if (icfTemplate >= kTplBlanks && icfTemplate <= kTplNoErrors) {
    static constexpr TsCFRuleKind kKinds[] = {cfrBlanks, cfrNoBlanks, cfrErrors, cfrNoErrors};
    twin.Kind = kKinds[icfTemplate - kTplBlanks];
  } else if (icfTemplate >= kTplToday && icfTemplate < kTplToday + std::size(kTplPeriods)) {
    twin.Kind = cfrTimePeriod;
    twin.Period = kTplPeriods[icfTemplate - kTplToday];
  } else {
    twin.Kind = cfrExpression;
  }
  r.Kind = twin.Kind != cfrExpression && CFRuleFormula(f, twin) == r.Formulas[0] ? twin.Kind
                                                                                : cfrExpression;
  if (r.Kind == cfrText) {
    r.Text = twin.Text;
    r.TextOperator = twin.TextOperator;
  }
  if (r.Kind == cfrTimePeriod) r.Period = twin.Period;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

void TsSpreadBIFF8Reader::ReadCondFmt(const TBIFFRecord& rec) {
  StorePendingCF();
  if (!FWorksheet) return;
  TBIFFCursor c = rec.Cursor();
  if (rec.Id == kBiffIdCondFmt12) c.Skip(kFrtRefHeaderSize);  // then as CONDFMT
  const uint16_t count = c.U16();
  FCF.Id = c.U16() >> 1;  // after the recalculation flag: the id CFEX records name
  FCF.BaseRow = c.U16();
  c.Skip(2);
  FCF.BaseCol = c.U16();
  c.Skip(2);
  uint16_t ranges = c.U16();
  if (!c.Ok()) {
    ReportDamagedRecord(rec);
    FCF.NotLoaded += count;
    return;
  }
  // A count beyond the record's data takes what the record holds.
  if (size_t{ranges} * 8 > c.Remaining()) {
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": a conditional format lists %d ranges but holds %d; the rest were dropped.",
        {FWorksheet->GetName(), static_cast<int>(ranges), static_cast<int>(c.Remaining() / 8)});
    ranges = static_cast<uint16_t>(c.Remaining() / 8);
  }
  TsConditionalFormat f;
  bool outside = false;
  for (uint16_t i = 0; i < ranges; ++i) {
    TsCellRange r;
    r.Row1 = c.U16();
    r.Row2 = c.U16();
    r.Col1 = c.U16();
    r.Col2 = c.U16();
    if (r.Row1 > r.Row2 || r.Col1 > r.Col2 || r.Col1 >= kCols) {
      outside = true;
      continue;
    }
    if (r.Col2 >= kCols) {
      outside = true;
      r.Col2 = kCols - 1;
    }
    f.Ranges.push_back(r);
  }
  if (outside)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": conditional format ranges outside the sheet were clipped or dropped.",
        {FWorksheet->GetName()});
  if (f.Ranges.empty()) {
    FCF.NotLoaded += count;
    return;
  }
  FCF.Format = std::move(f);
  FCF.Expected = count;
  FCF.Seen = 0;
  FCF.Is12 = rec.Id == kBiffIdCondFmt12;
  FCF.Open = true;
}

void TsSpreadBIFF8Reader::ReadCF(const TBIFFRecord& rec) {
  if (!FWorksheet) return;
  if (!FCF.Open) {
    ++FCF.NotLoaded;  // no CONDFMT before it, or one without ranges
    return;
  }
  ++FCF.Seen;
  const bool is12 = rec.Id == kBiffIdCF12;
  TBIFFCursor c = rec.Cursor();
  if (is12) c.Skip(kFrtRefHeaderSize);
  const uint8_t type = c.U8(), op = c.U8();
  const uint16_t size1 = c.U16(), size2 = c.U16();
  // CF12: the differential format's size first, 0 for none (then two reserved bytes).
  const uint32_t dxfSize = is12 ? c.U32() : 1;
  const size_t dxfAt = c.Pos();
  const uint32_t flags = dxfSize == 0 ? kNinchAll : c.U32();
  const uint16_t flags2 = c.U16();
  TsCFRule r;
  TsDiffFormat& d = r.Format;
  const int32_t paletteCount = Palette().Count();
  auto color = [&](uint32_t icv, TsColor& out) {
    if (icv >= static_cast<uint32_t>(paletteCount)) return false;  // automatic
    out = Palette().GetColor(static_cast<int32_t>(icv));
    return true;
  };
  if (c.Ok() && (flags & kHasNumFmt)) {
    if (flags2 & kUserNumFmt) {
      const size_t at = c.Pos();
      const uint16_t cb = c.U16();
      std::string fmt = ReadString16BitLen(c);
      if (c.Ok() && !(flags & kNinchNumFmt)) {
        d.Fields.Include(dffNumberFormat);
        d.NumberFormat = std::move(fmt);
      }
      if (cb >= 2) c.Seek(at + cb);
    } else {
      c.Skip(1);
      const uint8_t ifmt = c.U8();
      if (c.Ok() && !(flags & kNinchNumFmt) && ifmt < FNumFormatList.size() &&
          !FNumFormatList[ifmt].empty()) {
        d.Fields.Include(dffNumberFormat);
        d.NumberFormat = FNumFormatList[ifmt];
      }
    }
  }
  if (c.Ok() && (flags & kHasFont)) {
    const size_t at = c.Pos();
    c.Skip(64 + 4);  // the name (the model's differential formats keep none) and the height
    const uint32_t styles = c.U32();
    const uint16_t weight = c.U16();
    c.Skip(2);
    const uint8_t underline = c.U8();
    c.Skip(3);
    const uint32_t icv = c.U32();
    c.Skip(4);
    const uint32_t stylesNinch = c.U32();
    c.Skip(4);
    const uint32_t underlineNinch = c.U32(), weightNinch = c.U32();
    c.Seek(at + kFontBlockSize);
    if (c.Ok()) {
      auto style = [&](TsDiffFormatField field, TsFontStyle st, bool on) {
        d.Fields.Include(field);
        d.FontStyle.Set(st, on);
      };
      if (!(stylesNinch & 0x02)) style(dffItalic, fssItalic, styles & 0x02);
      if (!(stylesNinch & 0x80)) style(dffStrike, fssStrikeOut, styles & 0x80);
      if (!weightNinch) style(dffBold, fssBold, weight >= 600);
      if (!underlineNinch) style(dffUnderline, fssUnderline, underline != 0);
      if (icv != 0xFFFFFFFF && color(icv, d.FontColor)) d.Fields.Include(dffFontColor);
    }
  }
  if (c.Ok() && (flags & kHasAlign)) c.Skip(8);
  if (c.Ok() && (flags & kHasBorder)) {
    const uint32_t b1 = c.U32(), b2 = c.U32();
    struct TSide {
      uint32_t Ninch;
      TsCellBorder Border;
      uint32_t Style, Color;
    };
    const TSide sides[] = {{kNinchBorderLeft, cbWest, b1 & 0x0F, (b1 >> 16) & 0x7F},
                           {kNinchBorderRight, cbEast, (b1 >> 4) & 0x0F, (b1 >> 23) & 0x7F},
                           {kNinchBorderTop, cbNorth, (b1 >> 8) & 0x0F, b2 & 0x7F},
                           {kNinchBorderBottom, cbSouth, (b1 >> 12) & 0x0F, (b2 >> 7) & 0x7F}};
    if (c.Ok())
      for (const TSide& s : sides) {
        if ((flags & s.Ninch) || s.Style == 0 || s.Style > lsSlantDashDot + 1u) continue;
        d.Borders.Include(s.Border);
        d.BorderStyles[s.Border].LineStyle = static_cast<TsLineStyle>(s.Style - 1);
        TsColor col = scBlack;
        color(s.Color, col);
        d.BorderStyles[s.Border].Color = col;
      }
  }
  if (c.Ok() && (flags & kHasPattern)) {
    const uint16_t p1 = c.U16(), p2 = c.U16();
    TsFillStyle style;
    if (c.Ok() && !(flags & kNinchPattern) && BiffFillStyle(p1 >> 10, style)) {
      d.Fields.Include(dffFill);
      d.Fill.Style = style;
      TsColor fg = scTransparent, bg = scTransparent;
      if (!(flags & kNinchPatternFg)) color(p2 & 0x7F, fg);
      if (!(flags & kNinchPatternBg)) color((p2 >> 7) & 0x7F, bg);
      if (style == fsSolidFill) {
        // A solid differential fill shows its background colour.
        d.Fill.FgColor = d.Fill.BgColor = bg != scTransparent ? bg : fg;
      } else if (style != fsNoFill) {
        d.Fill.FgColor = fg;
        d.Fill.BgColor = bg;
      }
    }
  }
  if (c.Ok() && (flags & kHasProtect)) c.Skip(2);
  // CF12: what follows the block (the newer format extension) is not read.
  if (is12 && dxfSize > 0 && c.Ok()) c.Seek(dxfAt + dxfSize);
  const bool knownType = is12 ? type >= 1 && type <= 6 : type == 1 || type == 2;
  if (!c.Ok() || !c.Has(size_t{size1} + size2) || !knownType ||
      (type == 1 && (op < 1 || op > 8))) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a damaged conditional format rule was dropped.",
                              {FWorksheet->GetName()});
    ++FCF.NotLoaded;
    return;
  }
  // The formulas are read at the bounding range's top-left and moved to the first range's.
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const TsRPNPlace place{rsSharedFormula, FCF.BaseRow, FCF.BaseCol};
  const int64_t dRow = int64_t{FCF.Format.BaseRow()} - FCF.BaseRow;
  const int64_t dCol = int64_t{FCF.Format.BaseCol()} - FCF.BaseCol;
  bool ok = engine != nullptr;
  for (uint16_t size : {size1, size2}) {
    if (size == 0 || !ok) {
      c.Skip(size);
      continue;
    }
    TsRPNFormula rpn;
    ok = ReadRPNTokenArray(c, size, rpn, place) && !rpn.empty();
    if (!ok) break;
    ShiftRelative(rpn, dRow, dCol);
    try {
      r.Formulas.push_back(engine->ToText(*FWorksheet, *engine->FromRPN(*FWorksheet, rpn)));
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // Rules of the newer kinds name their kind by template; a formula they carry is optional.
  uint16_t icfTemplate = 0;
  const size_t wanted = type == 1 ? (op <= 2 ? 2 : 1) : type == 2 && size1 > 0 ? 1 : 0;
  if (ok && r.Formulas.size() >= wanted && is12) {
    r.Formulas.resize(wanted);
    ok = ReadCF12Tail(c, type, r, icfTemplate);
  }
  if (!ok || r.Formulas.size() < wanted || (type == 2 && wanted == 0 && !is12)) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a conditional format formula could not be read.",
                              {FWorksheet->GetName()});
    ++FCF.NotLoaded;
    return;
  }
  r.Formulas.resize(wanted);
  if (type == 1) {
    r.Kind = cfrCellValue;
    r.Operator = static_cast<TsCFOperator>(op - 1);
  } else if (type == 2) {
    if (!CFKindOfTemplate(FCF.Format, icfTemplate, r)) {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a conditional format formula could not be read.",
                                {FWorksheet->GetName()});
      ++FCF.NotLoaded;
      return;
    }
  }
  if (!is12 || r.Priority == 0)
    r.Priority = ++FCF.Priority;
  else
    FCF.Priority = std::max(FCF.Priority, r.Priority);
  FCF.Format.Rules.push_back(std::move(r));
  if (FCF.Seen >= FCF.Expected) StorePendingCF();
}

void TsSpreadBIFF8Reader::ReadCF12(const TBIFFRecord& rec) {
  if (rec.Id == kBiffIdCondFmt12) {
    ReadCondFmt(rec);
    return;
  }
  if (rec.Id == kBiffIdCF12) {
    ReadCF(rec);
    return;
  }
  // CFEX: the newer settings of a CF rule, named by its CONDFMT's id and its place there: its
  // priority, stop-if-true and, by template, the kind its formula stands for. The formats it
  // names are stored already.
  StorePendingCF();
  if (!FWorksheet) return;
  TBIFFCursor c = rec.Cursor();
  c.Skip(kFrtRefHeaderSize);
  const uint32_t isCF12 = c.U32();
  const uint16_t id = c.U16(), index = c.U16();
  c.Skip(1);  // the comparison, as the CF record has it
  const uint8_t tpl = c.U8();
  const uint16_t priority = c.U16();
  const uint8_t flags = c.U8();
  if (!c.Ok() || isCF12 != 0) return;  // a CF12 rule carries all itself
  const auto it = FCF.ById.find(id);
  if (it == FCF.ById.end()) return;
  TsConditionalFormat& f = FWorksheet->ConditionalFormats.Items[it->second];
  if (index >= f.Rules.size()) return;
  TsCFRule& r = f.Rules[index];
  if (priority > 0) r.Priority = priority;
  r.StopIfTrue = (flags & 0x02) != 0;
  if (r.Kind == cfrExpression && tpl >= kTplText && tpl < kTplToday + std::size(kTplPeriods))
    CFKindOfTemplate(f, tpl, r);
  FWorksheet->ConditionalFormats.NoteChange();
}

// A CF12 record after its formulas: the formula that enables the rule (ignored), the flags,
// priority and template, and the kind's own structure (colour scale, data bar, top N filter,
// icon set).
bool TsSpreadBIFF8Reader::ReadCF12Tail(TBIFFCursor& c, uint8_t type, TsCFRule& r,
                                       uint16_t& icfTemplate) {
  c.Skip(c.U16());
  const uint8_t options = c.U8();
  r.StopIfTrue = (options & 0x02) != 0;
  r.Priority = c.U16();
  icfTemplate = c.U16();
  const uint8_t paramSize = c.U8();
  if (!c.Ok() || !c.Has(paramSize)) return false;
  const size_t paramAt = c.Pos();
  if (paramSize >= 3) {
    const uint8_t param0 = c.U8();
    const uint16_t param12 = c.U16();
    c.Seek(paramAt);
    const uint16_t param01 = c.U16();
    switch (icfTemplate) {
      case kTplTop:  // also in the filter structure below
        r.Bottom = !(param0 & 0x01);
        r.Percent = (param0 & 0x02) != 0;
        r.Rank = param12;
        break;
      case kTplAboveAverage: case kTplBelowAverage: case kTplAboveOrEqualAverage:
      case kTplBelowOrEqualAverage:
        r.StdDev = static_cast<int16_t>(param01);
        break;
      default: break;
    }
  }
  c.Seek(paramAt + paramSize);
  if (!c.Ok()) return false;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // A threshold: its type, a formula or (but for minimum and maximum) a number.
  auto value = [&](TsCFValue& v) {
    const uint8_t t = c.U8();
    const uint16_t cce = c.U16();
    static constexpr TsCFValueKind kKinds[] = {cfvMin,     cfvNumber,     cfvMin, cfvMax,
                                               cfvPercent, cfvPercentile, cfvMin, cfvFormula};
    if (!c.Ok() || t == 0 || t == 6 || t > 7) return false;
    v.Kind = kKinds[t];
    v.Value.clear();
    if (cce > 0) {
      if (!c.Has(cce)) return false;
      TsRPNFormula rpn;
      const TsRPNPlace place{rsSharedFormula, FCF.BaseRow, FCF.BaseCol};
      if (!engine || !ReadRPNTokenArray(c, cce, rpn, place) || rpn.empty()) return false;
      ShiftRelative(rpn, int64_t{FCF.Format.BaseRow()} - FCF.BaseRow,
                    int64_t{FCF.Format.BaseCol()} - FCF.BaseCol);
      try {
        v.Value = engine->ToText(*FWorksheet, *engine->FromRPN(*FWorksheet, rpn));
      } catch (const std::exception&) {
        return false;
      }
      if (v.Kind != cfvFormula && v.Value.empty()) return false;
    } else if (t != 2 && t != 3) {
      v.Value = CFNumberText(c.F64());
    }
    return c.Ok();
  };
  switch (type) {
    case 3: {  // colour scale
      r.Kind = cfrColorScale;
      c.Skip(3);
      const uint8_t points = c.U8(), colors = c.U8();
      c.Skip(1);
      if (points < 2 || points > 3 || colors != points) return false;
      r.Stops.resize(points);
      for (TsCFColorStop& s : r.Stops) {
        if (!value(s.Value)) return false;
        c.Skip(8);  // its place in the scale
      }
      for (TsCFColorStop& s : r.Stops) {
        c.Skip(8);
        s.Color = CFColorFromBytes(c);
      }
      return c.Ok();
    }
    case 4: {  // data bar
      r.Kind = cfrDataBar;
      c.Skip(3);
      r.ShowValue = (c.U8() & 0x02) != 0;
      c.Skip(2);  // shortest and longest bar
      const TsColor color = CFColorFromBytes(c);
      r.Stops.resize(2);
      for (TsCFColorStop& s : r.Stops) {
        if (!value(s.Value)) return false;
        s.Color = color;
      }
      return c.Ok();
    }
    case 5: {  // top N
      r.Kind = cfrTop;
      const uint16_t size = c.U16();
      if (size >= 4) {
        c.Skip(1);
        const uint8_t f = c.U8();
        r.Bottom = !(f & 0x01);
        r.Percent = (f & 0x02) != 0;
        r.Rank = c.U16();
      }
      return c.Ok();
    }
    case 6: {  // icon set
      r.Kind = cfrIconSet;
      c.Skip(3);
      const uint8_t states = c.U8(), set = c.U8(), f = c.U8();
      if (!c.Ok() || set >= std::size(kCFIconSets) || states != CFIconCount(kCFIconSets[set]))
        return false;
      r.IconSet = kCFIconSets[set];
      r.ShowValue = !(f & 0x01);
      r.Reverse = (f & 0x04) != 0;
      r.Stops.resize(states);
      for (TsCFColorStop& s : r.Stops) {
        if (!value(s.Value)) return false;
        s.Value.GreaterOrEqual = c.U8() != 0;
        c.Skip(4);
      }
      return c.Ok();
    }
    default: return c.Ok();
  }
}

void TsSpreadBIFF8Reader::StorePendingCF() {
  if (!FCF.Open) return;
  FCF.Open = false;
  if (FCF.Seen < FCF.Expected)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": a conditional format announced %d rules but holds %d.",
        {FWorksheet->GetName(), static_cast<int>(FCF.Expected), static_cast<int>(FCF.Seen)});
  if (FWorksheet && !FCF.Format.Rules.empty())
    if (FWorksheet->ConditionalFormats.Add(*FWorksheet, std::move(FCF.Format)) && !FCF.Is12)
      FCF.ById[FCF.Id] = FWorksheet->ConditionalFormats.Count() - 1;
  FCF.Format = TsConditionalFormat();
}

void TsSpreadBIFF8Reader::FinishConditionalFormats() {
  StorePendingCF();
  if (FCF.NotLoaded == 0 || !FWorksheet) return;
  FWorkbook->AddErrorMsgFmt("Sheet \"%s\": conditional formats: %d rules not loaded.",
                            {FWorksheet->GetName(), static_cast<int64_t>(FCF.NotLoaded)});
  FWorkbook->NoteDropped("conditional formats");
}

// ---------------------------------------------------------------------------------------------
// Writing

void TsSpreadBIFF8Writer::WriteConditionalFormats(const TsWorksheet* sheet) {
  const TsConditionalFormats& cfs = sheet->ConditionalFormats;
  if (cfs.Empty()) return;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  size_t notWritten = 0;
  bool numFmtDropped = false, stopDropped = false;
  // The formula's tokens based on (baseRow, baseCol), the relative parts of references as
  // offsets from there.
  auto tokens = [&](const TsConditionalFormat& f, const std::string& text, uint32_t baseRow,
                    uint32_t baseCol, std::string& out) {
    if (!engine) return false;
    TsRPNFormula rpn;
    try {
      rpn = engine->ToRPN(*sheet, *engine->Parse(*sheet, text, false),
                          TsFormulaPlace{f.BaseRow(), f.BaseCol()});
    } catch (const std::exception&) {
      return false;
    }
    if (rpn.empty()) return false;
    for (const TsFormulaElement& e : rpn)
      if (e.ElementKind == fkArray || e.ElementKind == fkCellRef3D ||
          e.ElementKind == fkCellValue3D || e.ElementKind == fkCellRange3D ||
          e.ElementKind == fkExtCell || e.ElementKind == fkExtRange)
        return false;  // other sheets and inline arrays have no place in a rule
    ShiftRelative(rpn, int64_t{baseRow} - f.BaseRow(), int64_t{baseCol} - f.BaseCol());
    const size_t at = FBuffer.Size();
    size_t size = 0;
    std::string reason;
    bool ok = false;
    FRefsAsOffsets = true;
    FOffsetRow = baseRow;
    FOffsetCol = baseCol;
    try {
      ok = WriteRPNTokenArray(nullptr, rpn, true, size, reason);
    } catch (const std::exception&) {
      ok = false;
    }
    FRefsAsOffsets = false;
    if (ok && FBuffer.Size() >= at + 2 + size) out = FBuffer.Data().substr(at + 2, size);
    FBuffer.Data().resize(at);
    return ok;
  };
  // The sheet's rules in the order they run, numbered from 1: the priorities of the CF12
  // records (a CF record's is its place).
  absl::flat_hash_map<const TsCFRule*, uint16_t> rank;
  {
    std::vector<const TsCFRule*> all;
    for (const TsConditionalFormat& f : cfs.Items)
      for (const TsCFRule& r : f.Rules) all.push_back(&r);
    std::stable_sort(all.begin(), all.end(), [](const TsCFRule* a, const TsCFRule* b) {
      return a->Priority < b->Priority;
    });
    for (size_t i = 0; i < all.size(); ++i)
      rank[all[i]] = static_cast<uint16_t>(std::min<size_t>(i + 1, 0xFFFF));
  }
  for (const TsConditionalFormat& f : cfs.Items) {
    std::vector<TsCellRange> ranges;
    for (const TsCellRange& r : f.Ranges) {
      if (r.Row1 >= kRows || r.Col1 >= kCols) continue;
      TsCellRange c = r;
      c.Row2 = std::min(c.Row2, kRows - 1);
      c.Col2 = std::min(c.Col2, kCols - 1);
      ranges.push_back(c);
    }
    // A range list longer than one record holds is cut.
    ranges.resize(std::min<size_t>(ranges.size(), (FMaxRecordDataSize - 14) / 8));
    if (ranges.empty()) {
      notWritten += f.Rules.size();
      continue;
    }
    uint32_t row1 = kRows, col1 = kCols, row2 = 0, col2 = 0;
    for (const TsCellRange& r : ranges) {
      row1 = std::min(row1, r.Row1);
      col1 = std::min(col1, r.Col1);
      row2 = std::max(row2, r.Row2);
      col2 = std::max(col2, r.Col2);
    }
    // The rules in the order they run. Plain CF records have no stop-if-true: a rule keeps its
    // test and format without it (logged).
    std::vector<const TsCFRule*> order;
    for (const TsCFRule& r : f.Rules) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(),
                     [](const TsCFRule* a, const TsCFRule* b) { return a->Priority < b->Priority; });
    std::vector<std::string> bodies, bodies12;
    for (const TsCFRule* r : order) {
      if (NeedsCF12(*r)) {
        std::string body;
        TBIFFBuffer b;
        b.U16(kBiffIdCF12);
        b.U16(1);  // the range applies
        for (uint32_t v : {row1, row2, col1, col2}) b.U16(static_cast<uint16_t>(v));
        auto formula = [&](const std::string& text, std::string& out) {
          return tokens(f, text, row1, col1, out);
        };
        if (AppendCF12Rule(b, *r, rank[r], formula, numFmtDropped) &&
            b.Size() <= FMaxRecordDataSize) {
          bodies12.push_back(b.Take());
        } else {
          ++notWritten;
        }
        continue;
      }
      uint8_t type = 2, op = 0;
      std::string f1, f2;
      bool ok = true;
      if (r->Kind == cfrCellValue) {
        const bool two = r->Operator == cfoBetween || r->Operator == cfoNotBetween;
        type = 1;
        op = static_cast<uint8_t>(r->Operator + 1);
        ok = r->Formulas.size() >= (two ? 2u : 1u) && tokens(f, r->Formulas[0], row1, col1, f1) &&
             (!two || tokens(f, r->Formulas[1], row1, col1, f2));
      } else if (r->Kind == cfrExpression) {
        ok = !r->Formulas.empty() && tokens(f, r->Formulas[0], row1, col1, f1);
      } else {
        // Kinds that test the cell's own value go as their formula; the others BIFF8 lacks.
        const std::string text = CFRuleFormula(f, *r);
        ok = !text.empty() && tokens(f, text, row1, col1, f1);
      }
      std::string body;
      if (ok) body = CFRecordBody(type, op, f1, f2, r->Format, numFmtDropped);
      if (!ok || body.size() > FMaxRecordDataSize) {
        ++notWritten;
        continue;
      }
      bodies.push_back(std::move(body));
      stopDropped |= r->StopIfTrue;
    }
    // The rules CF holds in CONDFMT and CF records, which every reader knows; the newer kinds
    // in CONDFMT12 and CF12 records over the same ranges.
    for (const bool is12 : {false, true}) {
      const std::vector<std::string>& list = is12 ? bodies12 : bodies;
      if (list.empty()) continue;
      const size_t header = is12 ? kFrtRefHeaderSize : 0;
      // The longer header leaves room for fewer ranges.
      const size_t count = std::min(ranges.size(), (FMaxRecordDataSize - header - 14) / 8);
      FBuffer.Header(is12 ? kBiffIdCondFmt12 : kBiffIdCondFmt,
                     static_cast<uint16_t>(header + 14 + 8 * count));
      if (is12) {
        FBuffer.U16(kBiffIdCondFmt12);
        FBuffer.U16(1);
        for (uint32_t v : {row1, row2, col1, col2}) FBuffer.U16(static_cast<uint16_t>(v));
      }
      FBuffer.U16(static_cast<uint16_t>(list.size()));
      FBuffer.U16(1);  // recalculate on load
      FBuffer.U16(static_cast<uint16_t>(row1));
      FBuffer.U16(static_cast<uint16_t>(row2));
      FBuffer.U16(static_cast<uint16_t>(col1));
      FBuffer.U16(static_cast<uint16_t>(col2));
      FBuffer.U16(static_cast<uint16_t>(count));
      for (size_t i = 0; i < count; ++i) {
        const TsCellRange& r = ranges[i];
        FBuffer.U16(static_cast<uint16_t>(r.Row1));
        FBuffer.U16(static_cast<uint16_t>(r.Row2));
        FBuffer.U16(static_cast<uint16_t>(r.Col1));
        FBuffer.U16(static_cast<uint16_t>(r.Col2));
      }
      for (const std::string& body : list) {
        FBuffer.Header(is12 ? kBiffIdCF12 : kBiffIdCF, static_cast<uint16_t>(body.size()));
        FBuffer.Bytes(body);
      }
    }
  }
  if (notWritten > 0)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": %d conditional format rules could not be saved in this format (formulas "
        "or settings it cannot hold).",
        {sheet->Name(), static_cast<int64_t>(notWritten)});
  if (stopDropped)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": conditional format rules were saved without their stop-if-true.",
        {sheet->Name()});
  if (numFmtDropped)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": conditional formats keep built-in number formats only in this format; "
        "others were left out.",
        {sheet->Name()});
}

bool TsSpreadBIFF8Writer::NeedsCF12(const TsCFRule& r) {
  switch (r.Kind) {
    case cfrColorScale: case cfrDataBar: case cfrIconSet: case cfrTop: case cfrAverage:
    case cfrDuplicate: case cfrUnique:
      return true;
    default: return false;
  }
}

// A CF12 record's data after its header: type, operator and formula sizes, the differential
// format with its size, no formulas (these kinds have none), no enabling formula, flags,
// priority, template and its parameters, then the kind's own structure.
bool TsSpreadBIFF8Writer::AppendCF12Rule(
    TBIFFBuffer& b, const TsCFRule& r, uint16_t priority,
    const std::function<bool(const std::string&, std::string&)>& formula,
    bool& numFmtDropped) {
  uint8_t type = 2;
  uint16_t tpl = kTplFormula;
  uint8_t params[16] = {};
  switch (r.Kind) {
    case cfrColorScale: type = 3, tpl = kTplColorScale; break;
    case cfrDataBar: type = 4, tpl = kTplDataBar; break;
    case cfrIconSet: type = 6, tpl = kTplIconSet; break;
    case cfrTop:
      type = 5, tpl = kTplTop;
      params[0] = static_cast<uint8_t>((r.Bottom ? 0 : 0x01) | (r.Percent ? 0x02 : 0));
      params[1] = static_cast<uint8_t>(std::min<uint32_t>(r.Rank, 0xFFFF) & 0xFF);
      params[2] = static_cast<uint8_t>(std::min<uint32_t>(r.Rank, 0xFFFF) >> 8);
      break;
    case cfrAverage:
      tpl = r.Below ? (r.EqualAverage ? kTplBelowOrEqualAverage : kTplBelowAverage)
                    : (r.EqualAverage ? kTplAboveOrEqualAverage : kTplAboveAverage);
      params[0] = static_cast<uint8_t>(r.StdDev & 0xFF);
      params[1] = static_cast<uint8_t>((r.StdDev >> 8) & 0xFF);
      break;
    case cfrDuplicate: tpl = kTplDuplicate; break;
    case cfrUnique: tpl = kTplUnique; break;
    default: return false;
  }
  const bool scaled = type == 3 || type == 4 || type == 6;
  b.U8(type);
  b.U8(0);
  b.U16(0);
  b.U16(0);
  if (scaled || r.Format.Empty()) {
    b.U32(0);
    b.U16(0);
  } else {
    const std::string body = CFRecordBody(0, 0, "", "", r.Format, numFmtDropped);
    b.U32(static_cast<uint32_t>(body.size() - 6));
    b.Bytes(std::string_view(body).substr(6));
  }
  b.U16(0);  // no formula enables the rule
  b.U8(r.StopIfTrue ? 0x02 : 0);
  b.U16(priority);
  b.U16(tpl);
  b.U8(16);
  b.Bytes(params, sizeof params);

  // A threshold: a number where the value is one, else its formula.
  auto value = [&](const TsCFValue& v) {
    static constexpr uint8_t kTypes[] = {2, 3, 1, 4, 5, 7};  // by TsCFValueKind
    const uint8_t t = kTypes[v.Kind];
    b.U8(t);
    if (v.Kind == cfvMin || v.Kind == cfvMax) {
      b.U16(0);
      return true;
    }
    double x = 0;
    const char* end = v.Value.data() + v.Value.size();
    if (v.Kind != cfvFormula) {
      const auto res = std::from_chars(v.Value.data(), end, x);
      if (!v.Value.empty() && res.ec == std::errc() && res.ptr == end) {
        b.U16(0);
        b.F64(x);
        return true;
      }
    }
    std::string tokens;
    if (v.Value.empty() || !formula(v.Value, tokens)) return false;
    b.U16(static_cast<uint16_t>(tokens.size()));
    b.Bytes(tokens);
    return true;
  };
  auto color = [&](TsColor c) {
    b.U32(2);  // RGB
    b.U8(static_cast<uint8_t>(c & 0xFF));
    b.U8(static_cast<uint8_t>((c >> 8) & 0xFF));
    b.U8(static_cast<uint8_t>((c >> 16) & 0xFF));
    b.U8(0xFF);
    b.F64(0);  // no tint
  };
  switch (type) {
    case 3: {
      const size_t n = r.Stops.size();
      if (n < 2 || n > 3) return false;
      b.U16(0);
      b.U8(0);
      b.U8(static_cast<uint8_t>(n));
      b.U8(static_cast<uint8_t>(n));
      b.U8(0x03);  // clamped, the cell's background
      for (size_t i = 0; i < n; ++i) {
        if (!value(r.Stops[i].Value)) return false;
        b.F64(static_cast<double>(i) / static_cast<double>(n - 1));
      }
      for (size_t i = 0; i < n; ++i) {
        b.F64(static_cast<double>(i) / static_cast<double>(n - 1));
        color(r.Stops[i].Color);
      }
      return true;
    }
    case 4:
      if (r.Stops.size() != 2) return false;
      b.U16(0);
      b.U8(0);
      b.U8(r.ShowValue ? 0x02 : 0);
      b.U8(10);  // the shortest and longest bar, percent of the cell
      b.U8(90);
      color(r.Stops[0].Color);
      return value(r.Stops[0].Value) && value(r.Stops[1].Value);
    case 5:
      b.U16(4);
      b.U8(0);
      b.U8(params[0]);
      b.U8(params[1]);
      b.U8(params[2]);
      return true;
    case 6: {
      const auto* set = std::find_if(std::begin(kCFIconSets), std::end(kCFIconSets),
                                     [&](const char* n) { return r.IconSet == n; });
      if (set == std::end(kCFIconSets) ||
          r.Stops.size() != static_cast<size_t>(CFIconCount(r.IconSet)))
        return false;
      b.U16(0);
      b.U8(0);
      b.U8(static_cast<uint8_t>(r.Stops.size()));
      b.U8(static_cast<uint8_t>(set - std::begin(kCFIconSets)));
      b.U8(static_cast<uint8_t>((r.ShowValue ? 0 : 0x01) | (r.Reverse ? 0x04 : 0)));
      for (const TsCFColorStop& s : r.Stops) {
        if (!value(s.Value)) return false;
        b.U8(s.Value.GreaterOrEqual ? 1 : 0);
        b.U32(0);
      }
      return true;
    }
    default: return true;
  }
}

// A CF record's data: type, operator, the token arrays' sizes, the differential format block
// (number format, font, borders, pattern as the format sets them), the token arrays.
std::string TsSpreadBIFF8Writer::CFRecordBody(uint8_t type, uint8_t op, const std::string& f1,
                                              const std::string& f2, const TsDiffFormat& d,
                                              bool& numFmtDropped) {
  auto icv = [&](TsColor c, uint32_t none) {
    return c > 0xFFFFFF ? none : uint32_t{PaletteIndex(c)} & 0x7F;
  };
  const TsDiffFormatFields& fl = d.Fields;
  uint32_t flags = kNinchAll;
  TBIFFBuffer b;
  if (fl.Contains(dffNumberFormat)) {
    // Only a built-in format goes, by its number: some readers take the user-format form for
    // a built-in one and then lose the rule's formulas behind it.
    int32_t builtin = -1;
    for (size_t i = 0; i < std::min<size_t>(FNumFormatList.size(), kFirstUserNumFormatID); ++i)
      if (!FNumFormatList[i].empty() && FNumFormatList[i] == d.NumberFormat) {
        builtin = static_cast<int32_t>(i);
        break;
      }
    if (builtin >= 0) {
      flags = (flags & ~kNinchNumFmt) | kHasNumFmt;
      b.U8(0);
      b.U8(static_cast<uint8_t>(builtin));
    } else {
      numFmtDropped = true;
    }
  }
  const bool font = fl.Contains(dffFontColor) || fl.Contains(dffBold) || fl.Contains(dffItalic) ||
                    fl.Contains(dffUnderline) || fl.Contains(dffStrike);
  if (font) {
    flags |= kHasFont;
    const TsFontStyles& st = d.FontStyle;
    b.Zeros(64);        // no name
    b.U32(0xFFFFFFFF);  // height not changed
    b.U32((st.Contains(fssItalic) ? 0x02 : 0) | (st.Contains(fssStrikeOut) ? 0x80 : 0));
    b.U16(st.Contains(fssBold) ? 700 : 400);
    b.U16(0);
    b.U8(st.Contains(fssUnderline) ? 1 : 0);
    b.Zeros(3);
    b.U32(fl.Contains(dffFontColor) ? icv(d.FontColor, 0xFFFFFFFF) : 0xFFFFFFFF);
    b.U32(0);
    // Outline and shadow never change. Weight and slant are one setting to some readers,
    // which take neither unless the slant is set: either one sets both.
    const bool style = fl.Contains(dffBold) || fl.Contains(dffItalic);
    b.U32(0x18 | (style ? 0 : 0x02) | (fl.Contains(dffStrike) ? 0 : 0x80));
    b.U32(1);  // superscript and subscript not changed
    b.U32(fl.Contains(dffUnderline) ? 0 : 1);
    b.U32(style ? 0 : 1);
    b.Zeros(12);
    b.U16(1);
  }
  const TsCellBorder sides[] = {cbWest, cbEast, cbNorth, cbSouth};
  const uint32_t ninch[] = {kNinchBorderLeft, kNinchBorderRight, kNinchBorderTop,
                            kNinchBorderBottom};
  bool border = false;
  for (int i = 0; i < 4; ++i)
    if (d.Borders.Contains(sides[i])) {
      flags &= ~ninch[i];
      border = true;
    }
  if (border) {
    flags |= kHasBorder;
    const TsCellBorderStyles& bs = d.BorderStyles;
    auto dg = [&](TsCellBorder s) {
      return d.Borders.Contains(s) ? (bs[s].LineStyle + 1u) & 0x0F : 0u;
    };
    b.U32(dg(cbWest) | dg(cbEast) << 4 | dg(cbNorth) << 8 | dg(cbSouth) << 12 |
          icv(bs[cbWest].Color, 64) << 16 | icv(bs[cbEast].Color, 64) << 23);
    b.U32(icv(bs[cbNorth].Color, 64) | icv(bs[cbSouth].Color, 64) << 7);
  }
  if (fl.Contains(dffFill)) {
    flags = (flags & ~(kNinchPattern | kNinchPatternFg | kNinchPatternBg)) | kHasPattern;
    const TsFillPattern& p = d.Fill;
    const size_t style = static_cast<size_t>(p.Style);
    const uint32_t pat = style < std::size(kBiffFillPatterns) ? kBiffFillPatterns[style] : 0;
    uint32_t fg = icv(p.FgColor, 64), bg = icv(p.BgColor, 65);
    if (p.Style == fsSolidFill)
      fg = bg = icv(p.BgColor != scTransparent ? p.BgColor : p.FgColor, 65);
    b.U16(static_cast<uint16_t>((pat & 0x3F) << 10));
    b.U16(static_cast<uint16_t>((fg & 0x7F) | (bg & 0x7F) << 7));
  }
  TBIFFBuffer out;
  out.U8(type);
  out.U8(op);
  out.U16(static_cast<uint16_t>(f1.size()));
  out.U16(static_cast<uint16_t>(f2.size()));
  out.U32(flags);
  out.U16(0);
  out.Bytes(b.Data());
  out.Bytes(f1);
  out.Bytes(f2);
  return out.Take();
}

}  // namespace orla
