// Typing into a validated cell: a refused value asks the user as its error style says, and
// the cell's input message is offered for the status line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_env.h"
#include "orla/model/data_validation.h"

namespace orla {
namespace {

using testing::GridEnv;
using testing::Type;

TsDataValidation WholeOneToTen(TsValidationErrorStyle style) {
  TsDataValidation v;
  v.Ranges = {{0, 0, 9, 0}};  // A1:A10
  v.Kind = TsValidationKind::WholeNumber;
  v.Formula1 = "1";
  v.Formula2 = "10";
  v.ErrorStyle = style;
  v.ErrorTitle = "Out of range";
  v.ErrorMessage = "1 to 10";
  v.InputTitle = "Count";
  v.InputMessage = "A whole number";
  v.ShowInputMessage = true;
  return v;
}

TEST(ValidationEdit, ErrorStylesDecideWhatIsWritten) {
  using S = TsValidationErrorStyle;
  struct Case {
    S style;
    const char* answer;  // "" : no box is expected
    const char* typed;
    const char* stored;  // the cell's text afterwards
    bool editing;        // the edit goes on in the cell
    int32_t row;         // the grid row the cursor is on afterwards
  } cases[] = {
      {S::Stop, "", "7", "7", false, 2},
      {S::Stop, "Retry", "12", "", true, 1},
      {S::Stop, "Cancel", "12", "", false, 1},
      {S::Warning, "Yes", "12", "12", false, 2},
      {S::Warning, "No", "12", "", true, 1},
      {S::Information, "OK", "abc", "abc", false, 2},
      {S::Information, "Cancel", "abc", "", false, 1},
  };
  for (const Case& c : cases) {
    GridEnv env;
    TsWorksheet* ws = env.doc.Sheet();
    ws->DataValidations.Add(WholeOneToTen(c.style));
    testing::ScriptedRequests req;
    if (*c.answer) req.Answer(c.answer);
    env.TypeIn(1, 1, c.typed);
    const std::string what = std::string(ValidationErrorStyleName(c.style)) + " " + c.answer;
    EXPECT_EQ(ws->ReadAsTextAt(0, 0), c.stored) << what;
    EXPECT_EQ(env.g->Editing, c.editing) << what;
    EXPECT_EQ(env.g->CurrentRow, c.row) << what;
    ASSERT_EQ(req.Shown().size(), *c.answer ? 1u : 0u) << what;
    if (*c.answer) {
      EXPECT_EQ(req.Shown()[0].title, "Out of range") << what;
      EXPECT_NE(req.Shown()[0].text.find("1 to 10"), std::string::npos) << what;
    }
  }
}

// A refused value sent back to its edit is selected: typing replaces it, Backspace erases it.
// Leaving the cell with an arrow key asks as Return does: Retry keeps the cursor in the edit,
// Cancel keeps the cell's old value and the cursor on the cell.
TEST(ValidationEdit, RetryAndCancelWhenTheEditEnds) {
  struct Case {
    const char* answer;
    int key;                // how the edit ends: Return or an arrow key
    const char* then;       // typed after the box ("\b" for Backspace), "" none
    const char* editText;   // the edit afterwards ("" when no edit goes on)
    bool editing;
  } cases[] = {
      {"Retry", Qt::Key_Return, "", "12", true},
      {"Retry", Qt::Key_Return, "5", "5", true},
      {"Retry", Qt::Key_Return, "\b", "", true},
      {"Retry", Qt::Key_Down, "", "12", true},
      {"Retry", Qt::Key_Down, "3", "3", true},
      {"Cancel", Qt::Key_Down, "", "", false},
      {"Cancel", Qt::Key_Right, "", "", false},
  };
  for (const Case& c : cases) {
    GridEnv env;
    TsWorksheet* ws = env.doc.Sheet();
    ws->DataValidations.Add(WholeOneToTen(TsValidationErrorStyle::Stop));
    ws->WriteNumberAt(0, 0, 4);
    testing::ScriptedRequests req;
    req.Answer(c.answer);
    env.ClickCell(1, 1);
    Type(env.Panel(), "12");
    env.Key(c.key);
    const std::string what = std::string(c.answer) + " then \"" + c.then + "\"";
    EXPECT_EQ(req.Shown().size(), 1u) << what;
    EXPECT_EQ(env.g->CurrentCol, 1) << what;
    EXPECT_EQ(env.g->CurrentRow, 1) << what;
    if (std::string(c.then) == "\b") env.Key(Qt::Key_Backspace);
    else if (*c.then) Type(env.Panel(), c.then);
    EXPECT_EQ(env.g->Editing, c.editing) << what;
    if (c.editing) {
      EXPECT_EQ(env.g->EditText, c.editText) << what;
    }
    EXPECT_EQ(ws->ReadAsTextAt(0, 0), "4") << what;
  }
}

// A custom rule reads the sheet: the refused value does not stay in the cell.
TEST(ValidationEdit, CustomRuleSeesTheTypedValue) {
  GridEnv env;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteNumberAt(0, 1, 5);  // B1: the limit
  TsDataValidation v;
  v.Ranges = {{0, 0, 0, 0}};
  v.Kind = TsValidationKind::Custom;
  v.Formula1 = "A1<$B$1";
  ws->DataValidations.Add(v);
  ws->WriteTextAt(0, 0, "old");
  testing::ScriptedRequests req;
  req.Answer("Cancel");
  env.TypeIn(1, 1, "9");
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "old");
  env.TypeIn(1, 1, "4");
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "4");
  EXPECT_EQ(req.Shown().size(), 1u);
}

TEST(ValidationEdit, InputMessageOfTheCell) {
  GridEnv env;
  TsDataValidation v = WholeOneToTen(TsValidationErrorStyle::Stop);
  env.doc.Sheet()->DataValidations.Add(v);
  EXPECT_EQ(env.g->InputMessage(1, 1), "Count: A whole number");
  EXPECT_EQ(env.g->InputMessage(2, 1), "");
  v.ShowInputMessage = false;
  env.doc.Sheet()->DataValidations.Replace(0, v);
  EXPECT_EQ(env.g->InputMessage(1, 1), "");
}

}  // namespace
}  // namespace orla
