// Typing into a cell: the text a user types or picks from a validation list goes into the
// current cell of the selection as one "Typing" step, read by the one rule for typed text
// (TsWorksheet::WriteCellValueAsString); and the cell's data validation judges the text first.
#pragma once

#include <string>

#include "orla/document/document.h"
#include "orla/model/data_validation.h"

namespace orla {

// What the validation of a cell says of a text about to be typed into it. When refused, the
// rule's error style, title and message (either may be empty) tell the caller what to ask.
struct TsTypingVerdict {
  bool Accepted = true;
  TsValidationErrorStyle Style = TsValidationErrorStyle::Stop;
  std::string Title, Message;
};

// Judges AText for the current cell of ASel by its validation. A rule without an error message
// accepts anything, and formulas are not judged (their value is not known before they are
// calculated). A custom (formula) rule reads the sheet: the text is tried in the cell inside
// an open step that is then rolled back, so the cell, the undo list and the modified flag
// stay exactly as they were, whatever the verdict.
TsTypingVerdict CheckTypedText(TsDocument& ADoc, const TsSelection& ASel, const std::string& AText);

// Types AText into the current cell of ASel as one step named AStepName (a list pick is "Pick
// from List"): an empty text empties the
// cell; "=" starts a formula unless the cell is text-formatted; anything else is read as typed
// text. A formula that does not parse goes in as text, and its error message is returned;
// otherwise the result is empty. A cell that cannot take the value (part of an array formula)
// raises the model's exception and stays as it was.
std::string TypeIntoCell(TsDocument& ADoc, const TsSelection& ASel, const std::string& AText,
                         const std::string& AStepName = "Typing");

}  // namespace orla
