/*
 * Judges compiled formulas by their nodes, without evaluating them, and turns the answers into
 * cell types, error values and log lines. The root node tells whether a result is boolean, which
 * lets a cached 0 or 1 become a boolean; a scan of all nodes tells whether a formula keeps its
 * file value. ReviewReadFormulas makes one pass over the sheets, converting cells and gathering
 * counts and names for at most two log lines. LogUnknownCalls makes a similar pass over a
 * calculation book, but leaves out the formulas KeepsFileValue exempts. Both cap their lists of
 * names through NameList.
 */
#include "orla/formula/read_review.h"

#include <set>
#include <string>
#include <vector>

#include "orla/formula/eval.h"
#include "orla/formula/what_if.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

// Looks only at the outermost operation: (A1>2) is boolean through its comparison, while (A1>2)+1
// is not, because its root is the addition. An empty formula has no root to look at and gives
// false.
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
      // Only ASCII letters are raised, so the result does not depend on the locale. This comes
      // before the prefix test, which is written in capitals: "_xlfn.xor" becomes "_XLFN.XOR",
      // then "XOR".
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (name.rfind("_XLFN.", 0) == 0) name.erase(0, 6);
      return name == "XOR" || name == "ISFORMULA" || name == "ISEVEN" || name == "ISODD";
    }
    default:
      return false;
  }
}

namespace {

std::string UpperName(std::string_view s) {
  std::string name(s);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // Each prefix is tried once, in this order, on what the one before left: "_xlfn._xlws.sort"
  // loses both and gives "SORT". In the opposite order the second prefix would stay.
  for (std::string_view prefix : {"_XLFN.", "_XLWS.", "COM.MICROSOFT.", "ORG.OPENOFFICE."})
    if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

// At most kListed names, then how many more.
std::string NameList(const std::set<std::string>& names) {
  constexpr size_t kListed = 50;
  std::string list;
  size_t listed = 0;
  for (const std::string& name : names) {
    // With 53 names the first 50 in sort order are listed, followed by " and 3 more"; exactly 50
    // end without a suffix.
    if (listed == kListed) {
      list += " and " + std::to_string(names.size() - kListed) + " more";
      break;
    }
    if (!list.empty()) list += ", ";
    list += name;
    ++listed;
  }
  return list;
}

}  // namespace

bool KeepsFileValue(const TsCompiledFormula& f) {
  for (const TsFormulaNode& n : f.Nodes()) {
    // An external reference that already carries an error does not count here; the scan goes on to
    // the other nodes.
    if (IsExternalNode(n.Kind) && n.Error == errOK) return true;
    if (n.Kind != nkUnknownFunction) continue;
    const std::string name = UpperName(f.CallName(n));
    if (name == "DDE" || name == "TABLE" || name == "MULTIPLE.OPERATIONS" ||
        name == "GETPIVOTDATA" || name == "WEBSERVICE")
      return true;
  }
  return false;
}

TsErrorValue UnknownCallError(std::string_view name) {
  // The names compared below fit well within 40 characters even with a prefix, so a longer one is
  // answered without being copied.
  if (name.size() > 40) return errWrongName;
  const std::string upper = UpperName(name);
  if (upper == "GETPIVOTDATA") return errIllegalRef;
  if (upper == "WEBSERVICE") return errWrongType;
  return errWrongName;
}

void LogUnknownCalls(TsCalcBook& book) {
  uint64_t count = 0;
  std::set<std::string> names;
  std::vector<std::string> found;
  const int32_t n = book.CalcSheetCount();
  for (int32_t s = 0; s < n; ++s) {
    TsFormulas* formulas = book.CalcSheetFormulas(s);
    if (!formulas) continue;
    formulas->ForEach([&](TsFormula* f) {
      // A formula counts once however many unknown calls it has, while the set keeps each name
      // once over all sheets.
      if (!f->Parser || f->Parser->Computable() || KeepsFileValue(*f->Parser)) return;
      ++count;
      found.clear();
      f->Parser->UnknownFunctions(found);
      names.insert(found.begin(), found.end());
    });
  }
  if (count == 0) return;
  book.CalcErrorMsg(std::string(kUnknownCallsLine) + " (" + std::to_string(count) +
                    (count == 1 ? " formula): " : " formulas): ") + NameList(names) + ".");
}

bool ApplyFormulaResultType(const TsCompiledFormula& f, TCell& cell) {
  // Only exactly 0 or 1 qualifies: a cached 5 or NaN stays a number even under a comparison.
  if (cell.ContentType != ctNumber || (cell.NumberValue != 0.0 && cell.NumberValue != 1.0))
    return false;
  if (!FormulaGivesBoolean(f)) return false;
  // The number is read before the cell's type and value are changed.
  const bool v = cell.NumberValue != 0.0;
  cell.ContentType = ctBoolean;
  cell.SetBoolValue(v);
  return true;
}

void ReviewReadFormulas(TsWorkbook& workbook) {
  uint64_t kept = 0, unread = 0;
  std::string firstUnread;
  std::set<std::string> names;
  std::vector<std::string> found;
  const int32_t n = workbook.GetWorksheetCount();
  for (int32_t s = 0; s < n; ++s) {
    TsWorksheet* sheet = workbook.GetWorksheetByIndex(s);
    for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
      // Every kept formula is counted but only the first three are named, so five give three
      // addresses and then ", ...". This stands before the Parser test so that a kept formula
      // without a tree is counted too.
      if (f->IsKept() && ++unread <= 3)
        firstUnread += (firstUnread.empty() ? "" : ", ") + sheet->GetName() + "!" +
                       GetCellString(f->Row, f->Col, rfAllRel);
      if (!f->Parser) continue;
      // A what-if table's cells are computed through their table (or keep their values
      // where no table is laid out around them).
      TsDataTableInputs table;
      // Unlike LogUnknownCalls, this also counts formulas with external references. They may add
      // no name, which is why the message below has a wording for an empty list.
      if (!f->Parser->Computable() && !DataTableInputs(*f->Parser, s, table)) {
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
  if (unread > 0)
    workbook.AddErrorMsg(std::to_string(unread) + (unread == 1 ? " formula" : " formulas") +
                         " could not be read (" + firstUnread + (unread > 3 ? ", ..." : "") +
                         ") and keep the values read; saved in the same format they are "
                         "written back as they were, in another as their values.");
  if (kept == 0) return;
  // A hostile file may call thousands of names: the line names the first ones.
  const std::string list = NameList(names);
  // The others refer to other workbooks.
  workbook.AddErrorMsg(std::to_string(kept) + (kept == 1 ? " formula" : " formulas") +
                       " cannot be calculated here and keep the values read: " +
                       (list.empty() ? std::string("they refer to other workbooks")
                                     : "unknown functions " + list) +
                       ".");
}

}  // namespace orla
