// DVAL and DV records: each validation with its messages, operands as token arrays of the
// top-left cell of its first range (as the reader takes them), and its ranges.
#include "orla/formats/biff/biff8_validation_writer.h"

#include <algorithm>
#include <exception>

#include "orla/formats/biff/biff8_writer.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Builds each DV record's data in a separate string and appends it to the writer's buffer only
// once it is known to fit, so a rejected validation leaves no bytes behind. Operand text is parsed
// to RPN at the validation's base cell and encoded into the shared buffer, from which the token
// bytes are then lifted out and the buffer cut back. The DVAL record goes first with a count of
// zero that is patched at the end. A dropped validation is logged at once, while shortened texts,
// lists and ranges are logged once per sheet.
constexpr uint32_t kRows = 65536, kCols = 256;
// A DV record has no CONTINUE: its data stay within one record.
constexpr size_t kMaxRecordData = 8224;

// Returns an empty formula when there is no engine, no text, or the parse fails or throws.
// WriteDataValidations takes an empty result for a non-empty text as a formula it cannot save.
TsRPNFormula OperandRPN(const TsWorksheet& sheet, const std::string& text, uint32_t row,
                        uint32_t col) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine || text.empty()) return {};
  try {
    std::shared_ptr<TsCompiledFormula> f = engine->Parse(sheet, text, false);
    if (!f) return {};
    TsFormulaPlace place;
    place.BaseRow = row;
    place.BaseCol = col;
    return engine->ToRPN(sheet, *f, place);
  } catch (const std::exception&) {
    return {};
  }
}

// At most maxUnits UTF-16 units of the text, never half a surrogate pair.
std::string Utf16(const std::string& text, size_t maxUnits, bool& cut) {
  std::string u;
  AppendUTF8AsUTF16LE(text, u);
  size_t units = u.size() / 2;
  if (units > maxUnits) {
    cut = true;
    units = maxUnits;
    // Looks at the last unit kept: a high surrogate there has lost its partner to the cut. With 31
    // letters and an emoji against a limit of 32, unit 32 is the high half, so 31 units stay.
    const uint16_t last = static_cast<uint8_t>(u[2 * units - 2]) |
                          static_cast<uint16_t>(static_cast<uint8_t>(u[2 * units - 1]) << 8);
    if (last >= 0xD800 && last <= 0xDBFF) --units;
    u.resize(2 * units);
  }
  return u;
}

// A string with a 16-bit length; an empty one as a single NUL, which readers take for none.
void PutText(std::string& out, const std::string& text, size_t maxUnits, bool& cut) {
  if (text.empty()) {
    // Length 1, option byte 0 (8-bit characters), then the NUL itself.
    out.append("\x01\x00\x00\x00", 4);
    return;
  }
  const std::string u = Utf16(text, maxUnits, cut);
  const size_t n = u.size() / 2;
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>(n >> 8);
  out += '\x01';
  out += u;
}

void PutU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

}  // namespace

// Tests the text for '!' before parsing, so operands without a sheet name cost nothing. A '!'
// inside a quoted text passes too, which does no harm because the caller picks out the 3D elements
// only. Operands that fail to parse go in as empty formulas.
std::vector<TsRPNFormula> BiffValidationRPNsNamingSheets(const TsWorksheet& sheet) {
  std::vector<TsRPNFormula> out;
  for (const TsDataValidation& v : sheet.DataValidations.Items())
    for (const std::string* f : {&v.Formula1, &v.Formula2})
      if (f->find('!') != std::string::npos)
        out.push_back(OperandRPN(sheet, *f, v.BaseRow(), v.BaseCol()));
  return out;
}

void TsSpreadBIFF8Writer::WriteDataValidations(const TsWorksheet* sheet) {
  const TsDataValidations& dvs = sheet->DataValidations;
  if (dvs.Empty()) return;
  const size_t dvalAt = FBuffer.Size();
  FBuffer.Header(kBiffIdDVal, 18);
  FBuffer.U16(0);
  FBuffer.U32(0);           // position of the input window
  FBuffer.U32(0);
  FBuffer.U32(0xFFFFFFFF);  // no drop-down object yet
  const size_t countAt = FBuffer.Size();
  FBuffer.U32(0);
  uint32_t written = 0;
  // Set by any validation and not reset in the loop, so that each kind of loss gives one message
  // per sheet.
  bool textCut = false, listCut = false, rangesCut = false, tooMany = false;
  std::string data, tokens[2];
  for (const TsDataValidation& v : dvs.Items()) {
    const uint32_t baseRow = v.BaseRow(), baseCol = v.BaseCol();
    if (baseRow >= kRows || baseCol >= kCols) {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a data validation beyond the sheet's last row or "
                                "column of this format was not saved.", {sheet->GetName()});
      continue;
    }
    // Operands.
    bool inlineList = false, ok = true;
    for (int i = 0; i < 2; ++i) tokens[i].clear();
    if (v.Kind == TsValidationKind::List && !v.ListItems.empty()) {
      // One string token, the items separated by NUL characters.
      inlineList = true;
      std::string u;
      for (const std::string& item : v.ListItems) {
        bool cut = false;
        const std::string one = Utf16(item, 255, cut);
        // The token's length field is one byte, so items and separators together may take 255
        // units. Three items of 100 units reach 100, then 201, then 302, so the third and those
        // after it are left out.
        if (cut || u.size() / 2 + (u.empty() ? 0 : 1) + one.size() / 2 > 255) {
          listCut = true;
          break;
        }
        if (!u.empty()) u.append(2, '\0');
        u += one;
      }
      // The string token: 0x17, the length in units, option byte 1 for UTF-16, then the
      // characters.
      tokens[0] = '\x17';
      tokens[0] += static_cast<char>(u.size() / 2);
      tokens[0] += '\x01';
      tokens[0] += u;
    } else {
      const std::string* texts[2] = {&v.Formula1, &v.Formula2};
      // Any takes no operand. A second one is written only when the kind uses an operator and that
      // operator takes two; a list given by a formula has one.
      const int count = v.Kind == TsValidationKind::Any ? 0 : v.UsesOperator() && v.TwoOperands() ? 2 : 1;
      for (int i = 0; i < count && ok; ++i) {
        if (texts[i]->empty()) continue;
        const TsRPNFormula rpn = OperandRPN(*sheet, *texts[i], baseRow, baseCol);
        const size_t at = FBuffer.Size();
        size_t size = 0;
        std::string reason;
        // Makes cell references come out as distances from the base cell, as a validation shared
        // by many cells needs. The flag belongs to the writer, so it must be off again before
        // other formulas are written; the catch below makes sure that line is reached.
        FRefsAsOffsets = true;
        FOffsetRow = baseRow;
        FOffsetCol = baseCol;
        try {
          ok = !rpn.empty() && WriteRPNTokenArray(nullptr, rpn, true, size, reason);
        } catch (const std::exception&) {
          ok = false;
        }
        FRefsAsOffsets = false;
        // The array went into the buffer after its 2-byte size: it is taken out again.
        if (ok && FBuffer.Size() >= at + 2 + size) tokens[i] = FBuffer.Data().substr(at + 2, size);
        // Runs after a failure as well, so half-written tokens do not end up between the DVAL
        // record and the next DV.
        FBuffer.Data().resize(at);
      }
    }
    if (!ok) {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a data validation formula could not be saved in "
                                "this format: the validation was not saved.", {sheet->GetName()});
      continue;
    }
    uint32_t flags = static_cast<uint32_t>(v.Kind == TsValidationKind::Any          ? 0
                                           : v.Kind == TsValidationKind::WholeNumber ? 1
                                           : v.Kind == TsValidationKind::Decimal     ? 2
                                           : v.Kind == TsValidationKind::List        ? 3
                                           : v.Kind == TsValidationKind::Date        ? 4
                                           : v.Kind == TsValidationKind::Time        ? 5
                                           : v.Kind == TsValidationKind::TextLength  ? 6
                                                                                     : 7);
    flags |= static_cast<uint32_t>(v.ErrorStyle) << 4;
    if (inlineList) flags |= 0x80;
    if (v.AllowBlank) flags |= 0x100;
    // This bit hides the drop-down, hence the negation.
    if (!v.ShowDropdown) flags |= 0x200;
    if (v.ShowInputMessage) flags |= 0x40000;
    if (v.ShowErrorMessage) flags |= 0x80000;
    flags |= static_cast<uint32_t>(v.Operator) << 20;
    data.clear();
    for (int k = 0; k < 4; ++k) data += static_cast<char>((flags >> (8 * k)) & 0xFF);
    // The lengths the format's programs allow for titles and messages.
    PutText(data, v.InputTitle, 32, textCut);
    PutText(data, v.ErrorTitle, 32, textCut);
    PutText(data, v.InputMessage, 255, textCut);
    PutText(data, v.ErrorMessage, 225, textCut);
    // Both operands are written even when empty, as a size of 0 and the reserved word: the fields
    // after them have no other way to be found.
    for (const std::string& t : tokens) {
      PutU16(data, static_cast<uint32_t>(t.size()));
      PutU16(data, 0);
      data += t;
    }
    const size_t countPos = data.size();
    PutU16(data, 0);
    uint32_t ranges = 0;
    for (const TsCellRange& r : v.Ranges) {
      if (r.Row1 >= kRows || r.Col1 >= kCols) {
        rangesCut = true;
        continue;
      }
      // A range takes 8 bytes, and its count field 16 bits.
      if (data.size() + 8 > kMaxRecordData || ranges == 0xFFFF) {
        tooMany = true;
        break;
      }
      // (A range to the model's last row or column ends at this format's.)
      PutU16(data, r.Row1);
      PutU16(data, std::min(r.Row2, kRows - 1));
      PutU16(data, r.Col1);
      PutU16(data, std::min(r.Col2, kCols - 1));
      ++ranges;
    }
    // Also reached when the texts and operands alone fill the record, since no range was added
    // then.
    if (ranges == 0 || data.size() > kMaxRecordData) {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a data validation does not fit this format: it "
                                "was not saved.", {sheet->GetName()});
      continue;
    }
    // Fills in the range count, known only now because ranges may have been skipped or cut off.
    data[countPos] = static_cast<char>(ranges & 0xFF);
    data[countPos + 1] = static_cast<char>(ranges >> 8);
    FBuffer.Header(kBiffIdDV, static_cast<uint16_t>(data.size()));
    FBuffer.Bytes(data);
    ++written;
  }
  // Takes the DVAL record back out, so the sheet does not announce validations that do not follow.
  if (written == 0) {
    FBuffer.Data().resize(dvalAt);
    return;
  }
  FBuffer.PutU32At(countAt, written);
  if (listCut)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a data validation list is longer than this format's "
                              "255 characters: the items beyond were not saved.", {sheet->GetName()});
  if (textCut)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a data validation's title or message was cut to "
                              "this format's length.", {sheet->GetName()});
  if (tooMany)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a data validation has more ranges than one record of "
                              "this format holds: the rest were not saved.", {sheet->GetName()});
  if (rangesCut)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": data validation ranges beyond this format's sheet "
                              "were not saved.", {sheet->GetName()});
}

}  // namespace orla
