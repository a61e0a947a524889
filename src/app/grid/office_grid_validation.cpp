// The grid's side of data validation: typed values checked before they are written, and the
// input message of the current cell.
#include "orla/app/grid/office_grid.h"
#include "orla/gui/dialog.h"
#include "orla/io/typed_text.h"
#include "orla/model/data_validation.h"

namespace orla {

TMUIStrGrid::TEditVerdict TOfficeGrid::CheckEdit(int32_t ACol, int32_t ARow, const std::string& AText) {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0) return evAccept;
  const TsDataValidation* v = Worksheet()->DataValidations.At(uint32_t(r), uint32_t(c));
  // Without an error message any value goes in, as the files mean it.
  if (!v || !v->ShowErrorMessage || v->Kind == TsValidationKind::Any) return evAccept;
  // Formulas are not checked: their value is not known before they are calculated.
  if (!AText.empty() && AText[0] == '=') return evAccept;
  TsValidationInput in;
  in.Text = AText;
  if (!AText.empty()) {
    const TsTypedValue typed = RecognizeTypedText(AText, Workbook()->FormatSettings, Workbook()->FormatSettings);
    switch (typed.Kind) {
      case TsTypedKind::Number:
      case TsTypedKind::DateTime: in.Type = TsValidationInput::viNumber; in.Number = typed.Number; break;
      case TsTypedKind::Boolean: in.Type = TsValidationInput::viBoolean; in.Number = typed.Bool ? 1 : 0; break;
      default: in.Type = TsValidationInput::viText; in.Text = std::string(typed.Text); break;
    }
  }
  bool ok;
  if (v->Kind == TsValidationKind::Custom) {
    // The rule reads the sheet: the value goes in first and is taken back when refused.
    const std::string old = GetCellText(ACol, ARow);
    WriteTypedText(ACol, ARow, AText);
    ok = Worksheet()->DataValidations.Check(*Worksheet(), uint32_t(r), uint32_t(c), in);
    if (!ok) WriteTypedText(ACol, ARow, old);
  } else {
    ok = Worksheet()->DataValidations.Check(*Worksheet(), uint32_t(r), uint32_t(c), in);
  }
  if (ok) return evAccept;
  const std::string title = v->ErrorTitle.empty() ? std::string("Invalid Value") : v->ErrorTitle;
  const std::string text = v->ErrorMessage.empty()
                               ? std::string("The value does not match the validation rules of this cell.")
                               : v->ErrorMessage;
  switch (v->ErrorStyle) {
    case TsValidationErrorStyle::Stop:
      return MessageBox(title, text, {"Retry", "Cancel"}) == 1 ? evRetry : evCancel;
    case TsValidationErrorStyle::Warning:
      switch (MessageBox(title, text + "\n\nKeep this value?", {"Yes", "No", "Cancel"})) {
        case 1: return evAccept;
        case 2: return evRetry;
        default: return evCancel;
      }
    case TsValidationErrorStyle::Information:
      return MessageBox(title, text, {"OK", "Cancel"}) == 1 ? evAccept : evCancel;
  }
  return evCancel;
}

std::string TOfficeGrid::InputMessage(int32_t ACol, int32_t ARow) const {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0) return {};
  const TsDataValidation* v = Worksheet()->DataValidations.At(uint32_t(r), uint32_t(c));
  if (!v || !v->ShowInputMessage || (v->InputTitle.empty() && v->InputMessage.empty())) return {};
  if (v->InputTitle.empty()) return v->InputMessage;
  if (v->InputMessage.empty()) return v->InputTitle;
  return v->InputTitle + ": " + v->InputMessage;
}

}  // namespace orla
