// Runs formula scripts: small text files of cells, formulas and expected results. Every file
// under tests/formula/data/ is one script. One command a line; "#" starts a comment line.
//
//   new                       a fresh workbook with one sheet "Sheet1"
//   sheet NAME                selects the sheet, adding it when missing
//   cell REF VALUE            stores a value:  2.5 | "text" | TRUE | #N/A | date 43831 | empty
//   cell REF =FORMULA         stores a formula (REF may name a sheet: Sheet2!A1)
//   array REF:REF =FORMULA    stores an array formula over the block
//   calc                      recalculates every formula (done before eval and expect anyway)
//   expect REF VALUE          the cell holds VALUE; also "none" (no cell stored)
//   at REF                    the cell in which "=" lines are evaluated (default A1)
//   copy FROM TO | copy off   evaluates as if the formula were copied from FROM to TO
//   = FORMULA => RESULT       evaluates FORMULA and compares the typed result:
//                             int 3 | float 2.5 | approx 0.333 | exact 0.1 (bit for bit) |
//                             TRUE | "text" | #DIV/0! |
//                             empty | date 43831 | ref A1 | range A1:B2 | missing |
//                             hyperlink "target|#@#|text"
//   log "TEXT"                the next unread line of the error log is TEXT
//   log end                   no unread lines are left in the error log
#pragma once

#include <string>
#include <vector>

namespace orla::test {

struct ScriptFailure {
  int Line;
  std::string Message;
};

// Runs the script text; every failed expectation is one entry (name is used in messages).
std::vector<ScriptFailure> RunFormulaScript(const std::string& text);

}  // namespace orla::test
