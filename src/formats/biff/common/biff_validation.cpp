// DV records of a sheet: one data validation each (DVAL, the header before them, says nothing
// the model keeps).
#include <exception>
#include <string>

#include "orla/formats/biff/common/biff_reader.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Both limits are exclusive: the last row of a sheet is 65535 and the last column 255, so the
// clamps below subtract one.
constexpr uint32_t kMaxRowsBiff8 = 65536, kMaxColsBiff8 = 256;

// A text of one NUL character stands for none.
std::string Text(std::string s) { return s == std::string(1, '\0') ? std::string() : s; }

}  // namespace

// Reads the record front to back: flags, four texts, two operand blocks, then the ranges. The
// operands are only located on the way, because turning them into text needs the first range's
// top-left cell, which is stored after them.
void TsSpreadBIFFReader::ReadDataValidation(const TBIFFRecord& rec) {
  if (!FWorksheet) return;
  TsWorksheet& sheet = *FWorksheet;
  TBIFFCursor c = rec.Cursor();
  const uint32_t flags = c.U32();
  TsDataValidation v;
  v.InputTitle = Text(ReadString16BitLen(c));
  v.ErrorTitle = Text(ReadString16BitLen(c));
  v.InputMessage = Text(ReadString16BitLen(c));
  v.ErrorMessage = Text(ReadString16BitLen(c));
  size_t at[2] = {0, 0}, size[2] = {0, 0};
  // An operand is a 16-bit size, two bytes passed over and that many token bytes; its position and
  // size are kept for the lambda below.
  for (int i = 0; i < 2 && c.Ok(); ++i) {
    size[i] = c.U16();
    c.Skip(2);
    at[i] = c.Pos();
    c.Skip(size[i]);
  }
  const uint16_t count = c.U16();
  for (uint16_t i = 0; i < count && c.Ok(); ++i) {
    TsCellRange r;
    r.Row1 = c.U16();
    r.Row2 = c.U16();
    r.Col1 = c.U16();
    r.Col2 = c.U16();
    // A range cut off by the end of the record must not be stored with half its corners; the check
    // after the loop then rejects the whole record.
    if (!c.Ok()) break;
    // A reversed range or one starting past column 255 is dropped, while one that only ends too
    // far is clipped: columns 250 to 300 become 250 to 255.
    if (r.Row1 > r.Row2 || r.Col1 > r.Col2 || r.Col1 >= kMaxColsBiff8) continue;
    r.Col2 = std::min(r.Col2, kMaxColsBiff8 - 1);
    r.Row2 = std::min(r.Row2, kMaxRowsBiff8 - 1);
    v.Ranges.push_back(r);
  }
  // Nothing has reached the sheet yet, so a rejected record leaves no partial validation. A record
  // whose ranges were all dropped is rejected too.
  if (!c.Ok() || v.Ranges.empty()) {
    ReportDamagedRecord(rec);
    return;
  }
  if (sheet.DataValidations.Count() >= kMaxValidationsPerSheet) {
    if (sheet.DataValidations.Count() == kMaxValidationsPerSheet)
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\" has more than %d data validations: the rest was dropped.",
                                {sheet.GetName(), static_cast<int>(kMaxValidationsPerSheet)});
    return;
  }
  static constexpr TsValidationKind kKinds[] = {
      TsValidationKind::Any,  TsValidationKind::WholeNumber, TsValidationKind::Decimal,
      TsValidationKind::List, TsValidationKind::Date,        TsValidationKind::Time,
      TsValidationKind::TextLength, TsValidationKind::Custom};
  // Flags 0x000C0113, for example, give kind 3 (List), style 1 (Warning), operator 0, blanks
  // allowed, the dropdown shown and both messages shown.
  const uint32_t kind = flags & 0x0F, style = (flags >> 4) & 0x07, op = (flags >> 20) & 0x0F;
  v.Kind = kind < 8 ? kKinds[kind] : TsValidationKind::Any;
  v.ErrorStyle = style == 1 ? TsValidationErrorStyle::Warning
                 : style == 2 ? TsValidationErrorStyle::Information
                              : TsValidationErrorStyle::Stop;
  v.Operator = op < 8 ? static_cast<TsValidationOperator>(op) : TsValidationOperator::Between;
  v.AllowBlank = (flags & 0x100) != 0;
  // This bit is stored inverted: set means that no dropdown is shown.
  v.ShowDropdown = (flags & 0x200) == 0;
  v.ShowInputMessage = (flags & 0x40000) != 0;
  v.ShowErrorMessage = (flags & 0x80000) != 0;

  // Operands as cell formulas of the top-left cell of the first range.
  const TsRPNPlace place{rsCellFormula, v.BaseRow(), v.BaseCol()};
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Fills out with the text of operand i. An absent operand leaves it untouched; an unreadable one
  // adds a message, and the validation is still stored.
  auto formula = [&](int i, std::string& out) {
    if (size[i] == 0) return;
    TBIFFCursor f(rec.Data.subspan(at[i], size[i]));
    // An inline list: one string token with the items separated by NUL characters.
    if (i == 0 && v.Kind == TsValidationKind::List && (flags & 0x80) && f.U8() == 0x17) {
      const std::string items = ReadString8BitLen(f);
      size_t from = 0;
      // Items "a" NUL "b" give "a" (0 to 1) and "b" (2 to 3); from is then 4, past the size 3,
      // which ends the loop. A trailing NUL yields a last empty item.
      while (from <= items.size() && v.ListItems.size() < kMaxValidationListItems) {
        const size_t end = std::min(items.find('\0', from), items.size());
        v.ListItems.push_back(items.substr(from, end - from));
        from = end + 1;
      }
      return;
    }
    // The test for an inline list may have consumed the first token byte, so parsing starts over
    // from the beginning.
    f.Seek(0);
    TsRPNFormula rpn;
    bool ok = engine && ReadRPNTokenArray(f, size[i], rpn, place) && !rpn.empty();
    if (ok) {
      try {
        out = engine->ToText(sheet, *engine->FromRPN(sheet, rpn));
      } catch (const std::exception&) {
        ok = false;
      }
    }
    if (!ok)
      FWorkbook->AddErrorMsgFmt("A data validation formula of sheet \"%s\" could not be read.",
                                {sheet.GetName()});
  };
  formula(0, v.Formula1);
  if (v.TwoOperands() && v.UsesOperator()) formula(1, v.Formula2);
  sheet.DataValidations.Add(std::move(v));
}

}  // namespace orla
