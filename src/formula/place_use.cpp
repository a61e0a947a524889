#include "orla/formula/place_use.h"

#include <string>
#include <vector>

#include "orla/formula/eval.h"
#include "orla/formula/eval_array.h"
#include "orla/formula/formula.h"
#include "orla/formula/registry.h"

namespace orla {

namespace {

constexpr uint8_t kBoth = kPlaceRow | kPlaceCol;
constexpr uint32_t kNoParent = UINT32_MAX;

uint8_t UseOfFlags(TsRelativeFlags fl) {
  uint8_t use = 0;
  if (fl.Contains(rfRow) || fl.Contains(rfRow2)) use |= kPlaceRow;
  if (fl.Contains(rfCol) || fl.Contains(rfCol2)) use |= kPlaceCol;
  return use;
}

bool IsFunctionNamed(const TsFormulaNode& n, const char* name) {
  return n.Kind == nkFunction && n.Func.Def && n.Func.Def->Name() == name;
}

// The parameter letter of argument i ("F+" repeats its last letter).
char ParameterLetter(const TsExprIdentifierDef& def, size_t i) {
  const std::string& letters = def.ParameterTypes();
  if (i < letters.size()) return letters[i];
  return def.VariableArgumentCount() && !letters.empty() ? letters.back() : '?';
}

}  // namespace

uint8_t FormulaPlaceUse(const TsCompiledFormula& formula) {
  const std::vector<TsFormulaNode>& nodes = formula.Nodes();
  const uint32_t count = static_cast<uint32_t>(nodes.size());
  // Each node's consumer and its place among the consumer's operands.
  std::vector<uint32_t> parent(count, kNoParent), place(count, 0);
  std::vector<uint32_t> operands;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t span = nodes[i].Span;
    if (span < 1 || span > i + 1) return kBoth;
    const uint32_t first = i + 1 - span;
    operands.clear();
    for (uint32_t j = i; j > first;) {
      --j;
      operands.push_back(j);
      const uint32_t s = nodes[j].Span;
      if (s < 1 || s > j - first + 1) return kBoth;
      j = j + 1 - s;
    }
    for (size_t k = 0; k < operands.size(); ++k) {
      parent[operands[k]] = i;
      place[operands[k]] = static_cast<uint32_t>(operands.size() - 1 - k);
    }
  }
  // A range (or what a function may hand on of one) reaching an operator or a parameter that
  // wants one value is read by implicit intersection with the cell's row or column.
  auto reachesOperator = [&](uint32_t i) {
    for (uint32_t q = parent[i]; q != kNoParent; i = q, q = parent[q]) {
      const TsFormulaNode& p = nodes[q];
      if (p.Kind == nkParen) continue;
      if (p.Kind != nkFunction || !p.Func.Def) return true;
      if (TakesOneValue(p.Func.Def, place[i])) return true;
      const char letter = ParameterLetter(*p.Func.Def, place[i]);
      if (letter != 'R' && letter != 'r' && letter != '?') return false;
    }
    return false;
  };
  uint8_t use = 0;
  for (uint32_t i = 0; i < count && use != kBoth; ++i) {
    const TsFormulaNode& n = nodes[i];
    switch (n.Kind) {
      case nkCell: {
        if (n.Error != errOK) break;
        uint8_t u = UseOfFlags(n.RelFlags());
        // ROW(A1) reads only the row it is moved to, COLUMN(A1) only the column.
        if (parent[i] != kNoParent) {
          const TsFormulaNode& p = nodes[parent[i]];
          if (IsFunctionNamed(p, "ROW") && p.Func.ArgCount == 1) u &= kPlaceRow;
          else if (IsFunctionNamed(p, "COLUMN") && p.Func.ArgCount == 1) u &= kPlaceCol;
        }
        use |= u;
        break;
      }
      case nkRange:
        if (n.Error != errOK) break;
        use |= reachesOperator(i) ? kBoth : UseOfFlags(n.RelFlags());
        break;
      case nkFunction: {
        const TsExprIdentifierDef* def = n.Func.Def;
        if (!def || def->Category() == bcUser || !FindFunctionHandler(def)) {
          use = kBoth;
          break;
        }
        const std::string& name = def->Name();
        if (n.Func.ArgCount == 0 && name == "ROW") use |= kPlaceRow;
        else if (n.Func.ArgCount == 0 && name == "COLUMN") use |= kPlaceCol;
        // References made from text or offsets, and values that differ at every call.
        else if (name == "INDIRECT" || name == "OFFSET" || name == "RAND" || name == "RANDBETWEEN" ||
                 name == "RANDARRAY")
          use = kBoth;
        break;
      }
      // Constants, and references into other workbooks (an error here).
      case nkInteger:
      case nkFloat:
      case nkString:
      case nkBoolean:
      case nkError:
      case nkMissingArg:
      case nkArray:
      case nkExtCell:
      case nkExtRange:
      case nkExtName:
        break;
      default:
        if (IsUnaryNode(n.Kind) || (n.Kind >= nkAdd && n.Kind <= nkGreaterEqual)) break;
        // Names, variables, unknown functions, and the operators that make references.
        use = kBoth;
        break;
    }
  }
  return use;
}

}  // namespace orla
