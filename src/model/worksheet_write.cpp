// Writing values, texts, formulas and formatted numbers into cells, and the interpretation of
// typed text.
#include <cmath>
#include <exception>

#include "orla/base/conversions.h"
#include "orla/base/currency.h"
#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/typed_text.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_parser.h"

namespace orla {

namespace {

const char kIncompatibleNumFormat[] = "Trying to use an incompatible number format.";
const char kInvalidFormatString[] = "No valid number format string.";

bool IsCurrencyOrDateTimeKind(TsNumberFormat kind) {
  return IsCurrencyFormat(kind) || IsDateTimeFormat(kind);
}

// A format string parsed as a check before anything is written.
class CheckedFormat {
 public:
  CheckedFormat(const std::string& formatString, const TFormatSettings& settings)
      : parser_(formatString, settings) {
    if (parser_.Status() != 0) throw EReVuriradedoz(kInvalidFormatString);
  }
  bool IsDateTime() const { return parser_.IsDateTimeFormat(); }
  TsNumberFormat Kind() const { return parser_.GetNumFormat(); }

 private:
  TsNumFormatParser parser_;
};

// The shared steps of the value writers: the formula goes (unless locked), a former text and
// its runs go, the content is set, the format index (when given) stored, and the change
// notified.
template <class Set>
void StoreValue(TsWorksheet& sheet, TCell* cell, TCellContentType type, Set set,
                int32_t formatIndex = -1) {
  if (!cell) return;
  sheet.DeleteFormula(cell);
  cell->ClearText();
  cell->ContentType = type;
  cell->NumberValue = 0.0;
  set(*cell);  // writes the union: the text is gone already
  if (formatIndex >= 0) cell->FormatIndex = formatIndex;
  sheet.ChangedCell(cell->Row, cell->Col);
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain values

void TsWorksheet::WriteNumber(TCell* cell, double value) {
  StoreValue(*this, cell, ctNumber, [value](TCell& c) { c.NumberValue = value; });
}

TCell* TsWorksheet::WriteNumberAt(uint32_t row, uint32_t col, double value) {
  return WriteAt(row, col, [&](TCell* c) { WriteNumber(c, value); });
}

void TsWorksheet::WriteDateTime(TCell* cell, double value) {
  StoreValue(*this, cell, ctDateTime, [value](TCell& c) { c.DateTimeValue = value; });
}

TCell* TsWorksheet::WriteDateTimeAt(uint32_t row, uint32_t col, double value) {
  return WriteAt(row, col, [&](TCell* c) { WriteDateTime(c, value); });
}

void TsWorksheet::WriteBoolean(TCell* cell, bool value) {
  StoreValue(*this, cell, ctBoolean, [value](TCell& c) { c.BoolValue = value; });
}

TCell* TsWorksheet::WriteBooleanAt(uint32_t row, uint32_t col, bool value) {
  return WriteAt(row, col, [&](TCell* c) { WriteBoolean(c, value); });
}

void TsWorksheet::WriteErrorValue(TCell* cell, TsErrorValue value) {
  StoreValue(*this, cell, ctError, [value](TCell& c) { c.ErrorValue = value; });
}

void TsWorksheet::WriteBlank(TCell* cell, bool keepFormula) {
  if (!cell) return;
  CheckArrayWrite(cell);
  if (!keepFormula) DeleteFormula(cell);
  if (HasHyperlink(cell)) {
    WriteText(cell, std::string());
    return;
  }
  cell->ClearText();
  cell->ContentType = ctEmpty;
  ChangedCell(cell->Row, cell->Col);
}

TCell* TsWorksheet::WriteBlankAt(uint32_t row, uint32_t col, bool keepFormula) {
  return WriteAt(row, col, [&](TCell* c) { WriteBlank(c, keepFormula); });
}

void TsWorksheet::WriteText(TCell* cell, const std::string& text,
                            const TsRichTextParams& richText) {
  if (!cell) return;
  std::string value = text;
  if (value.empty() && HasHyperlink(cell)) {
    value = ReadHyperlink(cell).Target;
    if (value.size() >= 5 && UpperAscii(value.substr(0, 5)) == "FILE:")
      value = FileURIToFileName(value);
  }
  DeleteFormula(cell);
  // Links on parts of the old text would cover other characters of a new one.
  if (TsHyperlink* h = FindHyperlink(cell); h && !h->Spans.empty() && cell->TextValue() != value)
    h->Spans.clear();
  if (value.empty()) {
    // No stale runs stay behind the empty text.
    cell->ClearText();
    cell->ContentType = ctEmpty;
  } else {
    cell->SetTextValue(std::move(value));
    cell->SetRichTextParams(richText);
    cell->ContentType = ctText;
  }
  ChangedCell(cell->Row, cell->Col);
}

TCell* TsWorksheet::WriteTextAt(uint32_t row, uint32_t col, const std::string& text,
                                const TsRichTextParams& richText) {
  return WriteAt(row, col, [&](TCell* c) { WriteText(c, text, richText); });
}

// ---------------------------------------------------------------------------------------------
// Values with a number format

void TsWorksheet::WriteNumberWithFormat(TCell* cell, double value, TsNumberFormat numFormat,
                                        int decimals, int minIntDigits) {
  if (IsCurrencyOrDateTimeKind(numFormat)) throw EReVuriradedoz(kIncompatibleNumFormat);
  if (!cell || !Workbook) {
    WriteNumber(cell, value);
    return;
  }
  TsCellFormat fmt = ReadCellFormat(cell);
  fmt.NumberFormat = numFormat;
  if (numFormat != nfGeneral) {
    std::string code;
    if (numFormat == nfFraction) {
      const std::string marks(static_cast<size_t>(decimals <= 0 ? 1 : decimals), '?');
      code = "# " + marks + "/" + marks;
    } else {
      code = BuildNumberFormatString(numFormat, Workbook->FormatSettings, decimals, minIntDigits);
    }
    fmt.UsedFormattingFields.Include(uffNumberFormat);
    fmt.NumberFormatIndex = Workbook->AddNumberFormat(code);
  } else {
    fmt.UsedFormattingFields.Exclude(uffNumberFormat);
    fmt.NumberFormatIndex = -1;
  }
  StoreValue(*this, cell, ctNumber, [value](TCell& c) { c.NumberValue = value; },
             Workbook->AddCellFormat(fmt));
}

void TsWorksheet::WriteNumberWithFormatString(TCell* cell, double value, TsNumberFormat numFormat,
                                              const std::string& formatString) {
  if (!cell) return;
  if (!Workbook) {
    WriteNumber(cell, value);
    return;
  }
  // Checked first: a refused format leaves value and formula as they were.
  const CheckedFormat check(formatString, Workbook->FormatSettings);
  if (check.IsDateTime()) throw EReVuriradedoz(kIncompatibleNumFormat);
  TsCellFormat fmt = ReadCellFormat(cell);
  if (numFormat != nfGeneral) {
    fmt.NumberFormatIndex = Workbook->AddNumberFormat(formatString);
    fmt.UsedFormattingFields.Include(uffNumberFormat);
  } else {
    fmt.UsedFormattingFields.Exclude(uffNumberFormat);
    fmt.NumberFormatIndex = -1;
  }
  StoreValue(*this, cell, ctNumber, [value](TCell& c) { c.NumberValue = value; },
             Workbook->AddCellFormat(fmt));
}

void TsWorksheet::WriteCurrencyWithSymbol(TCell* cell, double value, TsNumberFormat numFormat,
                                          int decimals, const std::string& symbol,
                                          int posCurrFormat, int negCurrFormat) {
  const TFormatSettings settings = GetFormatSettings();
  const std::string sym = symbol == "?" ? settings.CurrencyString : symbol;
  AddCurrencySymbol(sym);
  const std::string code = IsCurrencyFormat(numFormat)
                               ? BuildCurrencyFormatString(numFormat, settings, decimals,
                                                           posCurrFormat, negCurrFormat, sym)
                               : std::string();
  WriteCurrency(cell, value, numFormat, code);
}

void TsWorksheet::WriteCurrency(TCell* cell, double value, TsNumberFormat numFormat,
                                const std::string& formatString) {
  if (!IsCurrencyFormat(numFormat))
    throw EReVuriradedoz(
        "A currency is written with the number format nfCurrency or nfCurrencyRed.");
  if (!cell || !Workbook) {
    WriteNumber(cell, value);
    return;
  }
  TsCellFormat fmt = ReadCellFormat(cell);
  fmt.NumberFormatIndex = Workbook->AddNumberFormat(formatString);
  fmt.UsedFormattingFields.Include(uffNumberFormat);
  StoreValue(*this, cell, ctNumber, [value](TCell& c) { c.NumberValue = value; },
             Workbook->AddCellFormat(fmt));
}

void TsWorksheet::WriteDateTimeWithFormat(TCell* cell, double value, TsNumberFormat numFormat,
                                          const std::string& formatString) {
  if (!cell) return;
  if (!Workbook) {
    WriteDateTime(cell, value);
    return;
  }
  TsNumberFormat kind = numFormat;
  if (kind == nfGeneral) {
    if (std::trunc(value) == 0)
      kind = nfLongTime;
    else if (value == std::trunc(value))
      kind = nfShortDate;
  }
  std::string code = formatString;
  if (code.empty())
    code = BuildDateTimeFormatString(kind, Workbook->FormatSettings);
  else if (kind == nfTimeInterval)
    code = AddIntervalBrackets(code);
  if (!code.empty()) {
    // Checked first: a refused format leaves value and formula as they were.
    const CheckedFormat check(code, Workbook->FormatSettings);
    if (!check.IsDateTime())
      throw EReVuriradedoz("Trying to use an incompatible date/time format.");
    if (kind == nfCustom) kind = check.Kind();
  }
  TsCellFormat fmt = ReadCellFormat(cell);
  fmt.UsedFormattingFields.Include(uffNumberFormat);
  fmt.NumberFormat = kind;
  fmt.NumberFormatStr = code;
  fmt.NumberFormatIndex = Workbook->AddNumberFormat(code);
  StoreValue(*this, cell, ctDateTime, [value](TCell& c) { c.DateTimeValue = value; },
             Workbook->AddCellFormat(fmt));
}

// ---------------------------------------------------------------------------------------------
// Formulas

void TsWorksheet::WriteFormula(TCell* cell, const std::string& formula, bool localized,
                               bool dynamic) {
  if (!cell) return;
  CheckArrayWrite(cell);
  if (formula.empty()) {
    DeleteFormula(cell);
    ChangedCell(cell->Row, cell->Col);
    return;
  }
  std::string text = formula;
  std::shared_ptr<TsCompiledFormula> parsed;
  if (!Workbook || !Workbook->Options.Contains(boIgnoreFormulas)) {
    if (text.front() == '=') text.erase(0, 1);
    // Parsed before anything changes: a formula that does not parse leaves the cell and its
    // old formula as they were.
    const TsFormulaEngine& engine = FormulaEngine();
    try {
      parsed = engine.Parse(*this, text, localized);
      // What only a file may hold here ("[@Qty]" outside a table) is refused when typed.
      if (!Workbook || Workbook->ReadWriteFlag == rwfNormal)
        engine.CheckTypedAt(*this, *parsed, cell->Row, cell->Col);
    } catch (const std::exception& e) {
      if (Workbook && Workbook->ReadWriteFlag != rwfNormal) {
        Workbook->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s",
                                 {Name(), CellPosToText(cell->Row, cell->Col), e.what()});
        // A file's formula is kept as it was written, with the value the reader stores next.
        if (Workbook->ReadWriteFlag == rwfRead) {
          KeepFormula(cell, kfExcelText, std::move(text));
          cell->ContentType = ctFormula;
          ChangedCell(cell->Row, cell->Col);
        }
        return;
      }
      throw;
    }
    // A file's formulas are printed when first asked for (ReadFormula), not all at the load:
    // the records keep no text then.
    if (Workbook && Workbook->ReadWriteFlag == rwfRead)
      text.clear();
    else
      text = engine.ToText(*this, *parsed);
  }
  cell->Flags.Set(cf3dFormula, parsed && FormulaEngine().Has3DLinks(*parsed));
  if (!dynamic) DropSpillOf(cell->Row, cell->Col);
  Formulas.AddFormula(cell->Row, cell->Col, std::move(text), std::move(parsed))->Dynamic = dynamic;
  cell->ContentType = ctFormula;
  cell->Flags.Include(cfHasFormula);
  ChangedCell(cell->Row, cell->Col);
}

TCell* TsWorksheet::WriteFormulaAt(uint32_t row, uint32_t col, const std::string& formula,
                                   bool localized, bool dynamic) {
  return WriteAt(row, col, [&](TCell* c) { WriteFormula(c, formula, localized, dynamic); });
}

// ---------------------------------------------------------------------------------------------
// Typed text

// The workbook's locale settings without the copy GetFormatSettings makes: typed text is read
// cell by cell, as in a replace over many cells.
static const TFormatSettings& SettingsOf(const TsWorkbook* workbook) {
  return workbook ? workbook->FormatSettings : DefaultFormatSettings();
}

void TsWorksheet::WriteCellValueAsString(TCell* cell, const std::string& text) {
  WriteCellValueAsStringWithSettings(cell, text, SettingsOf(Workbook));
}

TCell* TsWorksheet::WriteCellValueAsStringAt(uint32_t row, uint32_t col,
                                             const std::string& text) {
  return WriteAt(row, col, [&](TCell* c) { WriteCellValueAsString(c, text); });
}

void TsWorksheet::WriteCellValueAsStringWithSettings(TCell* cell, const std::string& text,
                                                     const TFormatSettings& settings) {
  if (!cell) return;
  TsCellWriteBatch batch(this);
  DeleteFormula(cell);
  if (text.empty()) {
    WriteBlank(cell, false);
    batch.Finish(cell->Row, cell->Col);
    return;
  }
  // The cell takes the format it shows (its row's or column's), which the value may change.
  cell->FormatIndex = GetEffectiveCellFormatIndex(cell);
  const TsCellFormat* fmt = Workbook ? Workbook->GetPointerToCellFormat(cell->FormatIndex) : nullptr;
  const TsNumFormatParams* params = fmt ? Workbook->GetNumberFormat(fmt->NumberFormatIndex) : nullptr;
  // Read before any write: the writes may add formats to the workbook's lists.
  const TsNumberFormat kind = params ? params->GetNumFormat() : nfGeneral;
  const bool textCell = IsTextFormatParams(params), dateCell = IsDateTimeFormatParams(params);
  // Numbers are read with the given settings, never with the process locale's; the formats
  // that show them are built with the workbook's.
  const TsTypedValue typed = RecognizeTypedText(text, settings, SettingsOf(Workbook));
  // The format that shows the value as typed; the record names its kind too.
  auto typedFormat = [&] {
    if (!Workbook) return;
    TsCellFormat f = *Workbook->GetPointerToCellFormat(cell->FormatIndex);
    f.NumberFormat = typed.Format;
    f.NumberFormatIndex = Workbook->AddNumberFormat(typed.FormatString);
    f.UsedFormattingFields.Include(uffNumberFormat);
    cell->FormatIndex = Workbook->AddCellFormat(f);
  };
  if (typed.Kind == TsTypedKind::Text || textCell) {
    // A text-formatted cell keeps what was typed, apostrophe and all.
    WriteText(cell, textCell ? text : std::string(typed.Text));
    if (typed.HasFormat() && !textCell) typedFormat();
    batch.Finish(cell->Row, cell->Col);
    return;
  }
  switch (typed.Kind) {
    case TsTypedKind::Boolean:
      WriteBoolean(cell, typed.Bool);
      break;
    case TsTypedKind::DateTime:
      // A cell that shows dates or times already keeps its own format.
      if (dateCell)
        WriteDateTime(cell, typed.Number);
      else
        WriteDateTimeWithFormat(cell, typed.Number, typed.Format, typed.FormatString);
      break;
    default:
      if (typed.HasFormat()) {
        WriteNumber(cell, typed.Number);
        // A cell already formatted as that kind (a percentage with one decimal) keeps its
        // format; a currency takes the typed symbol.
        if (kind != typed.Format || kind == nfCurrencyRed) typedFormat();
      } else if (dateCell) {
        // A number typed is a serial of the workbook's date base.
        WriteDateTime(cell, Workbook ? Workbook->DateCellValueOfSerial(*cell, typed.Number)
                                     : typed.Number);
      } else {
        WriteNumber(cell, typed.Number);
      }
      break;
  }
  batch.Finish(cell->Row, cell->Col);
}

}  // namespace orla
