// The grid's side of data validation: typed values checked before they are written, and the
// input message of the current cell.
#include "orla/app/grid/office_grid.h"
#include "orla/document/typing_commands.h"
#include "orla/gui/dialog.h"
#include "orla/model/data_validation.h"

namespace orla {

// Takes the fixed header lines off grid coordinates to get the sheet cell, then asks the document
// or sheet about it. CheckEdit runs typed text through CheckTypedText and, on refusal, lets the
// user's answer to a message box pick the verdict. InputMessage and SpillMessage only read the
// sheet, and return an empty string when there is nothing to tell.
TMUIStrGrid::TEditVerdict TOfficeGrid::CheckEdit(int32_t ACol, int32_t ARow, const std::string& AText) {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  // With one fixed row, grid row 0 gives r = -1; this must be caught before the cast to uint32_t
  // turns it into a huge row.
  if (!Worksheet() || r < 0 || c < 0) return evAccept;
  const TsTypingVerdict v = CheckTypedText(FDocument, {Worksheet(), uint32_t(r), uint32_t(c), {}}, AText);
  if (v.Accepted) return evAccept;
  const std::string title = v.Title.empty() ? std::string("Invalid Value") : v.Title;
  const std::string text = v.Message.empty()
                               ? std::string("The value does not match the validation rules of this cell.")
                               : v.Message;
  switch (v.Style) {
    case TsValidationErrorStyle::Stop:
      return MessageBox(title, text, {"Retry", "Cancel"}) == 1 ? evRetry : evCancel;
    case TsValidationErrorStyle::Warning:
      // Buttons count from 1 in the order listed; any result but 1 or 2 cancels.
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
  // Past this test at least one text is filled, so the join below never yields a bare ": ".
  if (!v || !v->ShowInputMessage || (v->InputTitle.empty() && v->InputMessage.empty())) return {};
  if (v->InputTitle.empty()) return v->InputMessage;
  if (v->InputMessage.empty()) return v->InputTitle;
  return v->InputTitle + ": " + v->InputMessage;
}

std::string TOfficeGrid::SpillMessage(int32_t ACol, int32_t ARow) const {
  const int32_t r = ARow - FixedRows, c = ACol - FixedCols;
  if (!Worksheet() || r < 0 || c < 0) return {};
  const TCell* cell = Worksheet()->FindCell(uint32_t(r), uint32_t(c));
  if (!cell || cell->ContentType != ctError || cell->ErrorValue != errSpill) return {};
  // The same error value covers both causes, so the sheet is asked which one applies.
  if (Worksheet()->SpillBlocked(uint32_t(r), uint32_t(c)))
    return "Spill range isn't blank: a cell in the way keeps the formula's values from spilling.";
  return "Spill range doesn't fit: the formula's values would reach past the sheet's last row or column.";
}

}  // namespace orla
