#include "formula/read_review.h"

#include <set>
#include <string>
#include <vector>

#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {

bool FormulaGivesBoolean(const TsCompiledFormula& f) {
  if (f.Empty()) return false;
  uint32_t i = f.Root();
  while (f.Node(i).Kind == nkParen) --i;  // the operand of a bracket ends right before it
  const TsFormulaNode& n = f.Node(i);
  switch (n.Kind) {
    case nkBoolean:
    case nkEqual:
    case nkNotEqual:
    case nkLess:
    case nkGreater:
    case nkLessEqual:
    case nkGreaterEqual:
      return true;
    case nkFunction:
      // IF is registered as boolean but gives whichever branch it takes.
      return n.Func.Def->ResultType() == rtBoolean && n.Func.Def->Name() != "IF";
    case nkUnknownFunction: {
      // Boolean functions outside the engine's list.
      std::string name(f.CallName(n));
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (name.rfind("_XLFN.", 0) == 0) name.erase(0, 6);
      return name == "XOR" || name == "ISFORMULA" || name == "ISEVEN" || name == "ISODD";
    }
    default:
      return false;
  }
}

bool ApplyFormulaResultType(const TsCompiledFormula& f, TCell& cell) {
  if (cell.ContentType != ctNumber || (cell.NumberValue != 0.0 && cell.NumberValue != 1.0))
    return false;
  if (!FormulaGivesBoolean(f)) return false;
  const bool v = cell.NumberValue != 0.0;
  cell.ContentType = ctBoolean;
  cell.SetBoolValue(v);
  return true;
}

void ReviewReadFormulas(TsWorkbook& workbook) {
  uint64_t kept = 0;
  std::set<std::string> names;
  std::vector<std::string> found;
  const int32_t n = workbook.GetWorksheetCount();
  for (int32_t s = 0; s < n; ++s) {
    TsWorksheet* sheet = workbook.GetWorksheetByIndex(s);
    for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
      if (!f->Parser) continue;
      if (!f->Parser->Computable()) {
        ++kept;
        found.clear();
        f->Parser->UnknownFunctions(found);
        names.insert(found.begin(), found.end());
      }
      // The root decides; only then is the cell looked up.
      if (FormulaGivesBoolean(*f->Parser))
        if (TCell* cell = sheet->FindCell(f->Row, f->Col)) ApplyFormulaResultType(*f->Parser, *cell);
    }
  }
  if (kept == 0) return;
  // A hostile file may call thousands of names: the line names the first ones.
  constexpr size_t kListed = 50;
  std::string list;
  size_t listed = 0;
  for (const std::string& name : names) {
    if (listed == kListed) {
      list += " and " + std::to_string(names.size() - kListed) + " more";
      break;
    }
    if (!list.empty()) list += ", ";
    list += name;
    ++listed;
  }
  // The others refer to other workbooks.
  workbook.AddErrorMsg(std::to_string(kept) + (kept == 1 ? " formula" : " formulas") +
                       " cannot be calculated here and keep the values read: " +
                       (list.empty() ? std::string("they refer to other workbooks")
                                     : "unknown functions " + list) +
                       ".");
}

}  // namespace orla
