// Formula text from random bytes. What the parser accepts prints, and the printed text parses
// again to the same text; both texts, calculated in the same small book, give the same result.
// The first byte chooses the dialect of the round trip (A1 or OpenDocument); the results are
// compared for A1 text. R1C1 text is only printed (the scanner reads A1 and bracketed
// references in every dialect), so for it the oracle is that the text and its A1 print give
// the same R1C1 text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/formula/calc.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/parser.h"

namespace {

using namespace orla;

// A book with two sheets and a few values; the formula goes to J10 of the first sheet.
struct Book {
  TsCalcSheetsBook B;
  Book() {
    B.AddSheet("Sheet1");
    B.AddSheet("My Sheet");
    for (uint32_t r = 0; r < 3; ++r) {
      for (uint32_t c = 0; c < 3; ++c) {
        TCell* cell = B.GetSheet(0).Cells.AddCell(r, c);
        cell->ContentType = ctNumber;
        cell->NumberValue = r * 3.0 + c - 2.5;
      }
    }
    TCell* t = B.GetSheet(1).Cells.AddCell(0, 0);
    t->ContentType = ctText;
    t->SetTextValue("abc");
  }
  // The cell of the formula after calculating it; false when the text is refused.
  const TCell* Calc(const std::string& text) {
    try {
      B.WriteFormula(0, 9, 9, text);
    } catch (const EExprParser&) {
      return nullptr;
    }
    CalcFormulas(B);
    return B.GetSheet(0).Cells.FindCell(9, 9);
  }
};

bool SameValue(const TCell* a, const TCell* b) {
  if (!a || !b) return a == b;
  if (a->ContentType != b->ContentType) return false;
  switch (a->ContentType) {
    case ctNumber:
    case ctDateTime:
      // Equal values (a printed "0." reads as the integer 0, so -0 and 0 count as equal).
      return a->NumberValue == b->NumberValue ||
             (std::isnan(a->NumberValue) && std::isnan(b->NumberValue));
    case ctText: return a->TextValue() == b->TextValue();
    case ctBoolean: return a->BoolValue == b->BoolValue;
    case ctError: return a->ErrorValue == b->ErrorValue;
    default: return true;
  }
}

bool Volatile(const std::string& s) {
  std::string up(s);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return up.find("RAND") != std::string::npos || up.find("NOW") != std::string::npos ||
         up.find("TODAY") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const TsFormulaDialect dialect = data[0] % 2 ? fdOpenDocument : fdExcelA1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Book names;
  std::string printed;
  try {
    TsSpreadsheetParser p(&names.B, 0);
    p.SetDialect(dialect);
    p.SetExpression(text);
    printed = p.Expression();
  } catch (const EExprParser&) {
    return 0;
  }
  std::string again;
  try {
    TsSpreadsheetParser q(&names.B, 0);
    q.SetDialect(dialect);
    q.SetExpression(printed);
    again = q.Expression();
  } catch (const EExprParser&) {
    __builtin_trap();  // printed text that does not parse again
  }
  if (again != printed) __builtin_trap();
  if (dialect == fdExcelA1) {
    // The formula sits in J10, the base of its relative R1C1 references.
    auto r1c1 = [&names](const std::string& a1) {
      TsSpreadsheetParser p(&names.B, 0);
      p.SetDialect(fdExcelR1C1);
      p.SetBaseCell(9, 9);
      p.SetExpression(a1);
      return p.Expression();
    };
    std::string fromText, fromPrinted;
    try {
      fromText = r1c1(text);
      fromPrinted = r1c1(printed);
    } catch (const EExprParser&) {
      __builtin_trap();  // A1 text the A1 dialect took is refused by the R1C1 one
    }
    if (fromText != fromPrinted) __builtin_trap();
  }
  // Empty text is no formula to calculate.
  if (dialect != fdExcelA1 || Volatile(text) || printed.empty()) return 0;
  Book first, second;
  const TCell* a = first.Calc(text);
  const TCell* b = second.Calc(printed);
  if (!a != !b || !SameValue(a, b)) __builtin_trap();
  return 0;
}
