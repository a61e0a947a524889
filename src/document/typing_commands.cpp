#include "orla/document/typing_commands.h"

#include <exception>
#include <new>

#include "orla/base/exceptions.h"
#include "orla/model/edit_history.h"
#include "orla/model/typed_text.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"

namespace orla {

namespace {

// Whether the cell, or the empty position, shows its content as text ("@").
bool TextFormatted(const TsWorksheet& sheet, uint32_t row, uint32_t col) {
  const TsWorkbook* book = sheet.Workbook;
  if (!book) return false;
  const TCell* cell = sheet.FindCell(row, col);
  const int32_t index = cell ? sheet.GetEffectiveCellFormatIndex(cell) : sheet.GetPositionFormatIndex(row, col);
  const TsCellFormat* fmt = book->GetPointerToCellFormat(index);
  return fmt && IsTextFormatParams(book->GetNumberFormat(fmt->NumberFormatIndex));
}

// The write of TypeIntoCell, without its step.
std::string WriteTyped(TsWorksheet& sheet, uint32_t row, uint32_t col, const std::string& text) {
  // After an apostrophe, and in a text-formatted cell, even "=" is text.
  if (text.empty() || text[0] != '=' || TextFormatted(sheet, row, col)) {
    sheet.WriteCellValueAsStringAt(row, col, text);
    return {};
  }
  if (TCell* cell = sheet.FindCell(row, col); HasFormula(cell)) sheet.DeleteFormula(cell);
  try {
    sheet.WriteFormulaAt(row, col, text.substr(1), true, true);  // typed: it spills
    return {};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // What does not parse is kept as the text it was, and the reason is told.
    std::string message = e.what();
    try {
      sheet.WriteText(sheet.GetCell(row, col), text);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
    }
    return message;
  }
}

// The value a typed text stands for, as the validation compares it.
TsValidationInput ValidationInputOf(const TsWorksheet& sheet, const std::string& text) {
  TsValidationInput in;
  in.Text = text;
  if (text.empty()) return in;
  const TFormatSettings fs = sheet.GetFormatSettings();
  const TsTypedValue typed = RecognizeTypedText(text, fs, fs);
  switch (typed.Kind) {
    case TsTypedKind::Number:
      in.Type = TsValidationInput::viNumber;
      in.Number = typed.Number;
      break;
    case TsTypedKind::DateTime:
      // The rule's bounds are serials of the workbook's date base.
      in.Type = TsValidationInput::viNumber;
      in.Number = sheet.Workbook
                      ? DateValueToSerial(typed.Number, NullDateOffset(sheet.Workbook->NullDate))
                      : typed.Number;
      break;
    case TsTypedKind::Boolean:
      in.Type = TsValidationInput::viBoolean;
      in.Number = typed.Bool ? 1 : 0;
      break;
    default:
      in.Type = TsValidationInput::viText;
      in.Text = std::string(typed.Text);
      break;
  }
  return in;
}

}  // namespace

TsTypingVerdict CheckTypedText(TsDocument& ADoc, const TsSelection& ASel, const std::string& AText) {
  TsTypingVerdict verdict;
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return verdict;
  const uint32_t row = ASel.Row, col = ASel.Col;
  const TsDataValidation* v = sheet->DataValidations.At(row, col);
  // Without an error message any value goes in, as the files mean it.
  if (!v || !v->ShowErrorMessage || v->Kind == TsValidationKind::Any) return verdict;
  if (!AText.empty() && AText[0] == '=') return verdict;
  verdict.Style = v->ErrorStyle;
  verdict.Title = v->ErrorTitle;
  verdict.Message = v->ErrorMessage;
  const TsValidationInput in = ValidationInputOf(*sheet, AText);
  if (v->Kind != TsValidationKind::Custom) {
    verdict.Accepted = sheet->DataValidations.Check(*sheet, row, col, in);
    return verdict;
  }
  // The rule reads the sheet, so the value goes in for the check and is rolled back through
  // the history whatever the verdict: the cell comes back exactly as it was (text stays text,
  // runs stay), nothing is recorded, and without notices the document stays unmodified.
  TsEditHistory* history = ADoc.History();
  if (!history || history->InStep())
    throw EReVuriradedoz("A value cannot be tried inside another edit.");
  TsCounterGuard quiet(sheet->Workbook->NotificationLock);
  history->BeginStep("Typing", sheet, {TsCellRange{row, col, row, col}});
  try {
    WriteTyped(*sheet, row, col, AText);
    verdict.Accepted = sheet->DataValidations.Check(*sheet, row, col, in);
  } catch (...) {
    history->RollBackStep();
    throw;
  }
  history->RollBackStep();
  return verdict;
}

std::string TypeIntoCell(TsDocument& ADoc, const TsSelection& ASel, const std::string& AText,
                         const std::string& AStepName) {
  TsWorksheet* sheet = ASel.Sheet;
  if (!sheet) return {};
  TsEditStepGuard step(ADoc.History(), AStepName, sheet, {TsCellRange{ASel.Row, ASel.Col, ASel.Row, ASel.Col}});
  return WriteTyped(*sheet, ASel.Row, ASel.Col, AText);
}

}  // namespace orla
