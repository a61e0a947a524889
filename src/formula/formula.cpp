#include "orla/formula/formula.h"
#include "orla/formula/table_ref.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <absl/container/flat_hash_set.h>

#include "orla/formula/eval_array.h"
#include "orla/formula/exceptions.h"
#include "orla/formula/function_file_names.h"
#include "orla/formula/scanner.h"
#include "orla/model/helpers.h"

namespace orla {


static_assert(sizeof(TsFormulaNode) <= 40, "formula nodes must stay compact");

// ---------------------------------------------------------------------------------------------
// Sheet lists

bool SameSheetName(std::string_view a, std::string_view b) {
  auto u = [](std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  };
  return u(a).caseCompare(u(b), U_FOLD_CASE_DEFAULT) == 0;
}

int32_t TsSheetListContext::FormulaSheetIndex(std::string_view name) const {
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameSheetName(Names[i], name)) return static_cast<int32_t>(i);
  return -1;
}

const std::string* TsSheetListContext::FormulaSheetName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= Names.size()) return nullptr;
  return &Names[index];
}

// ---------------------------------------------------------------------------------------------
// TsCompiledFormula

void TsCompiledFormula::Children(uint32_t i, std::vector<uint32_t>& out) const {
  const TsFormulaNode& n = nodes_[i];
  uint32_t count = 0;
  if (IsUnaryNode(n.Kind))
    count = 1;
  else if (IsBinaryNode(n.Kind))
    count = 2;
  else if (n.Kind == nkFunction)
    count = n.Func.ArgCount;
  else if (n.Kind == nkUnknownFunction)
    count = n.Call.ArgCount;
  else if (n.Kind == nkArray)
    count = n.Array.Rows * n.Array.Cols;
  size_t base = out.size();
  out.resize(base + count);
  uint32_t child = i - 1;
  for (uint32_t k = count; k > 0; --k) {
    out[base + k - 1] = child;
    child -= nodes_[child].Span;
  }
}

size_t TsCompiledFormula::HeapBytes() const {
  size_t pool = pool_.capacity() > 15 ? pool_.capacity() + 1 : 0;
  size_t spaces = spaces_ ? sizeof(*spaces_) + spaces_->capacity() * sizeof(TsFormulaSpace) : 0;
  return nodes_.capacity() * sizeof(TsFormulaNode) + pool + spaces;
}

std::string_view TsCompiledFormula::SpaceAt(uint32_t node, TsFormulaSpacePlace place) const {
  if (!spaces_) return {};
  auto it = std::lower_bound(spaces_->begin(), spaces_->end(), std::pair(node, place),
                             [](const TsFormulaSpace& s, std::pair<uint32_t, TsFormulaSpacePlace> k) {
                               return s.Node != k.first ? s.Node < k.first : s.Place < k.second;
                             });
  if (it == spaces_->end() || it->Node != node || it->Place != place) return {};
  return std::string_view(pool_).substr(it->Offset, it->Length);
}

void TsCompiledFormula::SetSpaces(std::vector<TsFormulaSpace> spaces) {
  if (spaces.empty()) {
    spaces_.reset();
    return;
  }
  std::stable_sort(spaces.begin(), spaces.end(), [](const TsFormulaSpace& a, const TsFormulaSpace& b) {
    return a.Node != b.Node ? a.Node < b.Node : a.Place < b.Place;
  });
  // One text per place: the first one written.
  spaces.erase(std::unique(spaces.begin(), spaces.end(),
                           [](const TsFormulaSpace& a, const TsFormulaSpace& b) {
                             return a.Node == b.Node && a.Place == b.Place;
                           }),
               spaces.end());
  spaces.shrink_to_fit();
  spaces_ = std::make_shared<const std::vector<TsFormulaSpace>>(std::move(spaces));
}

uint32_t TsCompiledFormula::AppendToPool(std::string_view text) {
  const uint32_t at = static_cast<uint32_t>(pool_.size());
  pool_.append(text);
  return at;
}

TsExpressionResult TsCompiledFormula::ConstantValue(uint32_t i) const {
  const TsFormulaNode& n = nodes_[i];
  TsExpressionResult r;
  switch (n.Kind) {
    case nkInteger: r.ResultType = rtInteger; r.ResInteger = n.IntValue; break;
    case nkFloat: r.ResultType = rtFloat; r.ResFloat = n.FloatValue; break;
    case nkString: r.ResultType = rtString; r.ResString = std::string(Text(n)); break;
    case nkBoolean: r.ResultType = rtBoolean; r.ResBoolean = n.BoolValue; break;
    case nkError: r.ResultType = rtError; r.ResError = n.Error; break;
    case nkMissingArg: r.ResultType = rtMissingArg; break;
    default: break;
  }
  return r;
}

namespace {

// Which argument of a function is read only for its address: 1-based, 0 for any, -1 for none.
// Lookups and INDEX name the parts of the table they read as they read them: a formula in the
// table that the lookup does not reach (one in another row) is no precedent of the call.
int AddressArgument(const TsExprIdentifierDef* def) {
  if (!def) return -1;
  const std::string_view name = def->Name();
  if (name.empty()) return -1;
  switch (name[0]) {
    case 'O': return name == "OFFSET" ? 1 : -1;
    case 'I': return name == "INDEX" ? 1 : name == "ISREF" ? 0 : -1;
    case 'V': return name == "VLOOKUP" ? 2 : -1;
    case 'H': return name == "HLOOKUP" ? 2 : -1;
    case 'R': return name == "ROW" || name == "ROWS" ? 0 : -1;
    case 'C': return name == "COLUMN" || name == "COLUMNS" ? 0 : -1;
    case 'A': return name == "AREAS" ? 0 : -1;
    case 'S': return name == "SHEET" || name == "SHEETS" ? 0 : -1;
    default: return -1;
  }
}

// Marks the top node of each argument that the call at node i reads only the address of.
void MarkAddressArguments(std::vector<TsFormulaNode>& nodes, uint32_t i) {
  const TsFormulaNode& call = nodes[i];
  const int wanted = AddressArgument(call.Func.Def);
  if (wanted < 0) return;
  // The arguments end to start, each ending where the next begins.
  const uint32_t first = i + 1 - std::min(call.Span, i + 1);
  uint32_t end = i;  // one past the argument
  for (uint32_t k = call.Func.ArgCount; k > 0 && end > first; --k) {
    const uint32_t span = nodes[end - 1].Span;
    if (span < 1 || span > end - first) break;
    if (wanted == 0 || k == static_cast<uint32_t>(wanted)) nodes[end - 1].Flags |= kAddressArgument;
    end -= span;
  }
}

}  // namespace

void TsCompiledFormula::NoteComputable() {
  computable_ = true;
  let_ = false;
  bool arrayCalls = false;
  for (uint32_t i = 0; i < nodes_.size(); ++i) {
    TsFormulaNode& n = nodes_[i];
    // Set again by its caller, which comes later: nodes may come from another formula.
    n.Flags &= static_cast<uint8_t>(~kAddressArgument);
    // A reference to a workbook that is not listed is #REF!, as a broken reference is.
    if (n.Kind == nkUnknownFunction || (IsExternalNode(n.Kind) && n.Error == errOK))
      computable_ = false;
    if (n.Kind == nkFunction) {
      n.Flags = IsPlainCall(nodes_, i) ? kPlainCall : 0;
      n.Func.Info = FindCallInfo(n.Func.Def);
      MarkAddressArguments(nodes_, i);
      arrayCalls = arrayCalls || TakesArrayArguments(n.Func.Def);
      let_ = let_ || IsLetCall(n);
    }
  }
  // Decided once here: most calls of the lookups have plain references for their lines.
  arrayArgs_ = arrayCalls && MarkArrayArguments(nodes_, nullptr);
}

bool IsLetCall(const TsFormulaNode& n) {
  if (n.Kind != nkFunction || !n.Func.Def) return false;
  const std::string& name = n.Func.Def->Name();
  return name.size() == 3 && name == "LET";
}

bool LetDeclarations(const std::vector<TsFormulaNode>& nodes, uint32_t i,
                     std::vector<TsLetPair>& out) {
  out.clear();
  const TsFormulaNode& call = nodes[i];
  const uint32_t argc = call.Func.ArgCount;
  if (argc < 3 || argc % 2 == 0 || call.Span > i + 1) return false;
  // The arguments end to start, each ending where the next begins: the last is the
  // calculation, before it value and name in turn.
  const uint32_t first = i + 1 - call.Span;
  uint32_t end = i;  // one past the argument
  out.resize((argc - 1) / 2);
  for (uint32_t k = argc; k > 0; --k) {
    if (end <= first) return false;
    const uint32_t span = nodes[end - 1].Span;
    if (span < 1 || span > end - first) return false;
    const uint32_t start = end - span;
    if (k < argc) {
      TsLetPair& p = out[(k - 1) / 2];
      if (k % 2 == 0) {
        p.ValueEnd = end - 1;
      } else {
        const TsFormulaNode& name = nodes[start];
        if (span != 1 || name.Kind != nkName || name.Is3D || name.Error != errOK) return false;
        p.Name = start;
      }
    }
    end = start;
  }
  return end == first;
}

void TsCompiledFormula::UnknownFunctions(std::vector<std::string>& out) const {
  for (const TsFormulaNode& n : nodes_)
    if (n.Kind == nkUnknownFunction) out.emplace_back(CallName(n));
}

bool TsCompiledFormula::Has3DLinks() const {
  for (const TsFormulaNode& n : nodes_)
    if ((n.Kind == nkCell || n.Kind == nkRange) && n.Is3D) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Texts of constants and sheet names

std::string FormulaFloatToStr(double v, char decimalSeparator) {
  if (std::isnan(v) || std::isinf(v)) return "#NUM!";
  if (v == 0.0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  size_t epos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view es = s.substr(epos + 1);
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  int n = static_cast<int>(digits.size());
  if (exp < -4 || exp >= 15) {
    out += digits[0];
    if (n > 1) {
      out += decimalSeparator;
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exp);
  } else if (exp >= 0) {
    if (n <= exp + 1) {
      out += digits;
      out.append(static_cast<size_t>(exp + 1 - n), '0');
    } else {
      out.append(digits, 0, static_cast<size_t>(exp + 1));
      out += decimalSeparator;
      out.append(digits, static_cast<size_t>(exp + 1));
    }
  } else {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

std::string FormulaErrorText(TsErrorValue e) {
  switch (e) {
    case errEmptyIntersection: return "#NULL!";
    case errDivideByZero: return "#DIV/0!";
    case errWrongType: return "#VALUE!";
    case errIllegalRef: return "#REF!";
    case errWrongName: return "#NAME?";
    case errOverflow: return "#NUM!";
    case errArgError: return "#N/A";
    case errFormulaNotSupported: return "#FORMULA?";
    case errCalc: return "#CALC!";
    case errSpill: return "#SPILL!";
    default: return "#N/A";
  }
}

std::string QuoteFormulaSheetName(const std::string& name) {
  bool quote = SheetNameNeedsQuotes(name);
  for (char c : name) {
    if (quote) break;
    if (std::strchr(" \t\r\n%&()*+-/<=>^,;'\"!:[].$#{}", c) && c != '\0') quote = true;
  }
  if (!quote) return name;
  std::string out = "'";
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// ---------------------------------------------------------------------------------------------
// Printing

namespace {

TsRelativeFlags SecondCornerAsFirst(TsRelativeFlags f) {
  TsRelativeFlags r;
  if (f.Contains(rfRow2)) r.Include(rfRow);
  if (f.Contains(rfCol2)) r.Include(rfCol);
  return r;
}

class Printer {
 public:
  Printer(const TsCompiledFormula& f, const TsFormulaEnv& env)
      : f_(f), env_(env), spaced_(f.Spaces() != nullptr) {
    if (f.HasLet() && env.FileNames && env.Dialect == fdExcelA1) MarkLetNames();
  }

  [[gnu::flatten]] std::string Run() {
    if (f_.Empty()) return std::string();
    struct Frame {
      uint32_t node;
      uint32_t state;
      uint32_t childBase;
    };
    std::vector<Frame> stack;
    std::vector<uint32_t> children;
    stack.push_back({f_.Root(), 0, 0});
    while (!stack.empty()) {
      Frame& fr = stack.back();
      const TsFormulaNode& n = f_.Node(fr.node);
      uint32_t self = fr.node;
      switch (n.Kind) {
        case nkUPlus:
        case nkUMinus:
        case nkParen:
          if (fr.state == 0) {
            Space(self, spBefore);
            out_ += n.Kind == nkUPlus ? '+' : n.Kind == nkUMinus ? '-' : '(';
            fr.state = 1;
            stack.push_back({self - 1, 0, 0});
          } else {
            if (n.Kind == nkParen) {
              Space(self, spClose);
              out_ += ')';
            }
            Space(self, spAfter);
            stack.pop_back();
          }
          break;
        case nkPercent:
          if (fr.state == 0) {
            fr.state = 1;
            stack.push_back({self - 1, 0, 0});
          } else {
            Space(self, spBefore);
            out_ += '%';
            Space(self, spAfter);
            stack.pop_back();
          }
          break;
        case nkFunction:
        case nkUnknownFunction:
          if (const char mark = SpillNotation(n, self)) {
            // "A1#" and "@x": the call's one argument with the mark after or before it.
            if (fr.state == 0) {
              if (mark == '@') {
                Space(self, spBefore);
                out_ += '@';
              }
              fr.state = 1;
              stack.push_back({self - 1, 0, 0});
            } else {
              if (mark == '#') out_ += '#';
              Space(self, spAfter);
              stack.pop_back();
            }
            break;
          }
          if (fr.state == 0) {
            Space(self, spBefore);
            if (n.Kind == nkFunction)
              FunctionName(n.Func.Def->Name(), true);
            else
              FunctionName(f_.CallName(n), false);
            Space(self, spOpen);
            out_ += '(';
            fr.childBase = static_cast<uint32_t>(children.size());
            f_.Children(self, children);
          }
          if (fr.state < ArgCount(n) &&
              !(fr.state + 1 == ArgCount(n) && Unwritten(children[fr.childBase + fr.state]))) {
            if (fr.state > 0) out_ += env_.ListSeparator;
            uint32_t child = children[fr.childBase + fr.state];
            ++fr.state;
            stack.push_back({child, 0, 0});
          } else {
            Space(self, spClose);
            out_ += ')';
            Space(self, spAfter);
            children.resize(fr.childBase);
            stack.pop_back();
          }
          break;
        case nkArray: {
          // Constants only: printed in one go.
          uint32_t base = static_cast<uint32_t>(children.size());
          f_.Children(self, children);
          Space(self, spBefore);
          out_ += '{';
          for (uint32_t k = 0; k < n.Array.Rows * n.Array.Cols; ++k) {
            if (k > 0)
              out_ += k % n.Array.Cols == 0 ? ArrayRowSeparator(env_.ListSeparator)
                                            : env_.ListSeparator;
            Space(children[base + k], spBefore);
            Leaf(f_.Node(children[base + k]));
            Space(children[base + k], spAfter);
          }
          Space(self, spClose);
          out_ += '}';
          Space(self, spAfter);
          children.resize(base);
          stack.pop_back();
          break;
        }
        default:
          if (IsBinaryNode(n.Kind)) {
            if (fr.state == 0) {
              // Outside OpenDocument a union is a list in brackets: brackets of its own unless
              // it stands in some already.
              if (n.Kind == nkUnion && env_.Dialect != fdOpenDocument) {
                // A union at the top ("A1~B2" as the whole formula) takes brackets too.
                const TsFormulaNodeKind parent =
                    stack.size() >= 2 ? f_.Node(stack[stack.size() - 2].node).Kind : nkFunction;
                fr.childBase = parent != nkParen && parent != nkUnion;
                if (fr.childBase) out_ += '(';
              }
              fr.state = 1;
              const TsFormulaNode& right = f_.Node(self - 1);
              if (LeftBracketed(n, self - 1 - right.Span, self - 1)) out_ += '(';
              stack.push_back({self - 1 - right.Span, 0, 0});
            } else if (fr.state == 1) {
              // A "!" right after a name would read as part of it ("Rate!A1").
              // So would one after a structured reference ("T[x]!S" as a sheet's name).
              // And "!#REF!" after a word reads as a deleted reference of a sheet by that name.
              if (n.Kind == nkIntersect && env_.Dialect == fdOpenDocument && !out_.empty() &&
                  ((out_.back() != ']' && out_.back() != ')') ||
                   (out_.back() == ']' && EndsInTableRef(self - 1 - f_.Node(self - 1).Span)) ||
                   StartsWithError(self - 1)) &&
                  !HasSpace(self, spBefore))
                out_ += ' ';
              if (LeftBracketed(n, self - 1 - f_.Node(self - 1).Span, self - 1)) out_ += ')';
              // Decided before the operator is out: it reads how the left side's text ends.
              const bool rightBracketed = RightBracketed(n, self - 1);
              Space(self, spBefore);
              if (n.Kind == nkRangeOp) fr.childBase = rightBracketed;
              if (n.Kind == nkUnion && env_.Dialect != fdOpenDocument)
                out_ += env_.ListSeparator;
              else
                out_ += OperatorText(n);
              if (rightBracketed) out_ += '(';
              fr.state = 2;
              stack.push_back({self - 1, 0, 0});
            } else {
              if (n.Kind == nkRangeOp && fr.childBase) out_ += ')';
              if (n.Kind == nkUnion && fr.childBase) out_ += ')';
              Space(self, spAfter);
              stack.pop_back();
            }
          } else {
            Space(self, spBefore);
            Leaf(n);
            Space(self, spAfter);
            stack.pop_back();
          }
          break;
      }
    }
    return std::move(out_);
  }

 private:
  static const char* OperatorText(TsFormulaNodeKind k) {
    switch (k) {
      case nkAdd: return "+";
      case nkSub: return "-";
      case nkMul: return "*";
      case nkDiv: return "/";
      case nkPower: return "^";
      case nkConcat: return "&";
      case nkEqual: return "=";
      case nkNotEqual: return "<>";
      case nkLess: return "<";
      case nkGreater: return ">";
      case nkLessEqual: return "<=";
      case nkGreaterEqual: return ">=";
      default: return "";
    }
  }
  const char* OperatorText(const TsFormulaNode& n) const {
    if (n.Kind == nkIntersect) return env_.Dialect == fdOpenDocument ? "!" : " ";
    if (n.Kind == nkRangeOp) return ":";
    if (n.Kind == nkUnion) return "~";
    return OperatorText(n.Kind);
  }

  bool PrintsAsReference(const TsFormulaNode& cell) const {
    std::string sheet;
    return cell.Error == errOK && (!cell.Is3D || SheetText(cell.Cell.Sheet, sheet));
  }

  // Whether the text of the node starts with an error ("#REF!" for a reference that is gone).
  bool StartsWithError(uint32_t i) const {
    while (IsBinaryNode(f_.Node(i).Kind)) i = i - 1 - f_.Node(i - 1).Span;  // its left operand
    const TsFormulaNode& n = f_.Node(i);
    std::string sheet;
    switch (n.Kind) {
      case nkError: return true;
      case nkCell: return !PrintsAsReference(n);
      case nkRange:
        return n.Error != errOK || (n.Is3D && !SheetText(n.Range.Sheet1, sheet));
      case nkName: return n.Error != errOK || (n.Is3D && !SheetText(n.Name.Sheet, sheet));
      case nkExtCell:
      case nkExtRange:
      case nkExtName: return n.Error != errOK;
      default: return false;
    }
  }

  // Whether the text of the node ends with a structured reference's "]".
  bool EndsInTableRef(uint32_t i) const {
    for (;;) {
      const TsFormulaNodeKind k = f_.Node(i).Kind;
      if (k == nkTableRef) return true;
      if (!IsBinaryNode(k) && k != nkUPlus && k != nkUMinus) return false;
      --i;  // the right or only operand sits just before its operator
    }
  }

  // An implied argument ("ROUND(2.5)"'s digits) shows only in OOXML file text, which needs
  // every argument the function takes.
  bool Unwritten(uint32_t i) const {
    const TsFormulaNode& n = f_.Node(i);
    return (n.Flags & kImpliedArgument) && n.Kind <= nkBoolean &&
           !(env_.FileNames && env_.Dialect == fdExcelA1);
  }

  // A function's name as the text's dialect writes it. OpenDocument formulas name functions
  // without the prefixes the other formats add to newer ones ("_xlfn.IFNA" is IFNA there),
  // every leading one gone ("_xlws._xlfn.F" is F) so that the name reads back as itself, and
  // with the names OpenDocument gives some of them. OOXML file text prefixes the newer ones.
  // Other text shows the engine's name, and an unknown function's as it was written.
  // '#' when the node is ANCHORARRAY of a cell, '@' when it is SINGLE of a reference, as the
  // formula text shows them; 0 for calls, and in the text of files (which write the calls).
  char SpillNotation(const TsFormulaNode& n, uint32_t self) const {
    if (n.Kind != nkFunction || n.Func.ArgCount != 1 || self == 0) return 0;
    if ((env_.FileNames && env_.Dialect == fdExcelA1) || env_.Dialect == fdOpenDocument) return 0;
    const std::string& name = n.Func.Def->Name();
    const TsFormulaNodeKind arg = f_.Node(self - 1).Kind;
    // A cell of a sheet that is gone prints as "#REF!", which takes no "#".
    if (name == "ANCHORARRAY")
      return arg == nkCell && PrintsAsReference(f_.Node(self - 1)) ? '#' : 0;
    if (name != "SINGLE") return 0;
    // "@" reads as a sign: whatever reads back as its one operand takes it, so that the text
    // prints the same again ("@-A1", "@#REF!", "@(A1,B1)"); "%" and the other operators bind
    // looser than a sign, and those calls print as calls.
    if (arg == nkMissingArg || arg == nkPercent || (IsBinaryNode(arg) && arg != nkIntersect &&
                                                    arg != nkRangeOp && arg != nkUnion))
      return 0;
    return '@';
  }

  void FunctionName(std::string_view name, bool known) {
    if (env_.Dialect == fdOpenDocument) {
      if (!known) name = StripFunctionPrefixes(name);
      const TsFunctionFileName* f = FindFunctionFileName(name);
      out_ += f && f->OdsName ? std::string_view(f->OdsName) : name;
      return;
    }
    if (env_.FileNames && env_.Dialect == fdExcelA1) {
      const TsFunctionFileName* f =
          FindFunctionFileName(known ? name : StripFunctionPrefixes(name));
      if (f && f->OoxmlPrefix) {
        out_ += "_xlfn.";
        out_ += f->OtherName ? f->OtherName : f->Name;
        return;
      }
      // LibreOffice's own functions go by their OpenDocument names there too.
      if (f && f->OtherName) {
        out_ += f->OtherName;
        return;
      }
      if (f && !known) name = f->Name;
    }
    out_ += name;
  }

  // Quoted name of a sheet; nullptr when the index names no sheet.
  bool SheetText(int32_t index, std::string& out) const {
    const std::string* name = nullptr;
    if (env_.Context) name = env_.Context->FormulaSheetName(index < 0 ? env_.SheetIndex : index);
    if (!name) return false;
    out = QuoteFormulaSheetName(*name);
    return true;
  }

  void Leaf(const TsFormulaNode& n) {
    switch (n.Kind) {
      case nkInteger: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, n.IntValue);
        out_.append(buf, r.ptr);
        break;
      }
      case nkFloat: out_ += FormulaFloatToStr(n.FloatValue, env_.DecimalSeparator); break;
      case nkString:
        out_ += '"';
        for (char c : f_.Text(n)) {
          out_ += c;
          if (c == '"') out_ += '"';
        }
        out_ += '"';
        break;
      case nkBoolean: out_ += n.BoolValue ? "TRUE" : "FALSE"; break;
      case nkError: out_ += FormulaErrorText(n.Error); break;
      case nkMissingArg: break;
      case nkVariable: out_ += n.Func.Def->Name(); break;
      case nkName: NameText(n); break;
      case nkCell: CellText(n); break;
      case nkRange: RangeText(n); break;
      case nkExtCell:
      case nkExtRange: ExternalText(n); break;
      case nkExtName: ExternalNameText(n); break;
      case nkTableRef: TableRefText(n); break;
      default: break;
    }
  }

  // A structured reference. OpenDocument text holds the cells it stands for where the cell of
  // the formula is known (as LibreOffice writes it). File text names the table of a nameless
  // reference ("[@Qty]") and writes "#This Row" in full.
  [[gnu::noinline]] void TableRefText(const TsFormulaNode& n) {
    const TsTables* tables = env_.Context ? env_.Context->FormulaTables() : nullptr;
    if (env_.Dialect == fdOpenDocument && env_.FileNames) {
      TsFormulaNode area;
      if (ResolveTableRef(tables, f_, n, env_.SheetIndex, env_.BaseRow, env_.BaseCol, area) ==
          errOK) {
        Leaf(area);
        return;
      }
    }
    std::string_view name = f_.TableName(n);
    if (name.empty() && env_.FileNames && tables) {
      const int32_t t = tables->AtCell(env_.SheetIndex, env_.BaseRow, env_.BaseCol);
      if (t >= 0) name = tables->At(static_cast<size_t>(t)).Name;
    }
    out_ += name;
    // On display too the file form, but for references without the table's name.
    const size_t from = out_.size();
    AppendTableSpecText(out_, f_.TableColumn1(n), f_.TableColumn2(n), n.Table.Items,
                        env_.FileNames || !name.empty(), env_.ListSeparator == ';' ? ';' : ',');
    // A name alone reads back as the table only when the book has one of that name; otherwise
    // it would read as a defined name or a cell ("A1[]" is no "A1").
    if (out_.size() == from && (name.empty() || !tables || tables->IndexOf(name) < 0))
      out_ += "[]";
    // OpenDocument reads "[" as a cell reference but for "[[" or "[@": a nameless reference's
    // one part ("[Qty]", "[#Data]") takes brackets of its own.
    if (name.empty() && env_.Dialect == fdOpenDocument && out_.size() > from + 1 &&
        out_[from + 1] != '[' && out_[from + 1] != '@') {
      out_.insert(from, 1, '[');
      out_ += ']';
    }
  }

  // A name of another workbook: "[1]!Total"; OpenDocument "'file:///b.ods'#Total".
  [[gnu::noinline]] void ExternalNameText(const TsFormulaNode& n) {
    const TsExternalLinks* links = env_.Context ? env_.Context->FormulaExternalLinks() : nullptr;
    const TsExternalDocument* doc = links ? links->Document(n.Name.Sheet) : nullptr;
    if (n.Error != errOK || !doc) {
      out_ += FormulaErrorText(n.Error != errOK ? n.Error : errIllegalRef);
      return;
    }
    if (env_.Dialect == fdOpenDocument) {
      out_ += '\'';
      for (char c : doc->Target) {
        out_ += c;
        if (c == '\'') out_ += '\'';
      }
      out_ += "'#";
    } else {
      out_ += '[' + std::to_string(n.Name.Sheet + 1) + "]!";
    }
    out_ += f_.Text(n);
  }

  // Names and references into other workbooks are out of line: the leaves of plain formulas
  // (cells, ranges, numbers) print without their weight.
  // A name that is all letters (or digits) beside the range operator would fuse with the other
  // side into a column or row range ("KK:KK"): it prints in brackets. OpenDocument brackets
  // its own references, but its reader takes a bare "N:A" as columns too.
  // Two cells beside the range operator ("B2:A1" written with a space) would fuse into one
  // range, whose corners are put in order, mixing the cells' "$" marks ("$B$2: A1" is not
  // "A$1:$B2"): where the order differs the right one prints in brackets (a range on the right
  // by its first corner). A space would not do: the right cell can fuse with what follows it
  // instead ("B2: A1:C3"). Asked before the operator is printed.
  bool RightBracketed(const TsFormulaNode& op, uint32_t right) const {
    return NameBracketed(op, right) || CellsWouldFuse(op, right - f_.Node(right).Span, right);
  }

  bool CellsWouldFuse(const TsFormulaNode& op, uint32_t left, uint32_t right) const {
    if (op.Kind != nkRangeOp || env_.Dialect == fdOpenDocument) return false;
    // The left side's text ends in its last cell unless in a bracket: a chain of ":" ends in
    // its right operand ("A1:(C3):FA3" then ":EY191").
    if (!out_.empty() && out_.back() == ')') return false;
    while (f_.Node(left).Kind == nkRangeOp) --left;
    const TsFormulaNode &a = f_.Node(left), &b = f_.Node(right);
    if (a.Error != errOK || b.Error != errOK) return false;
    // A range fuses by its corner beside the ":" ("E5:B3:C4" reads "E5:B3"); on the left too,
    // where a longer chain moves the word's end ("E$2:E2:E$2:E1" reads "E$2:E2", "E$2:E1").
    // Whole columns or rows print as letters or digits alone, which make no range with a cell.
    auto lines = [](const TsFormulaNode& n) {
      return n.Kind == nkRange &&
             (IsWholeColumnRange(n.Range.Row1, n.Range.Row2, n.RelFlags()) ||
              IsWholeRowRange(n.Range.Col1, n.Range.Col2, n.RelFlags()));
    };
    if (lines(a) || lines(b)) return false;
    uint32_t row, col;
    if (a.Kind == nkCell) {
      row = a.Cell.Row;
      col = a.Cell.Col;
    } else if (a.Kind == nkRange) {
      row = a.Range.Row2;
      col = a.Range.Col2;
    } else {
      return false;
    }
    if (b.Kind == nkRange) return row > b.Range.Row1 || col > b.Range.Col1;
    if (b.Kind != nkCell) return false;
    return row > b.Cell.Row || col > b.Cell.Col;
  }

  // A name before the intersection's space and a bracket would read as a function call
  // ("Rate (A1)"): there the left operand prints in brackets as well.
  bool LeftBracketed(const TsFormulaNode& op, uint32_t left, uint32_t right) const {
    if (NameBracketed(op, left)) return true;
    if (op.Kind != nkIntersect || env_.Dialect == fdOpenDocument) return false;
    // The left operand's text ends in a name: its rightmost leaf, down through signs and the
    // right sides of operators ("A B (N)" reads "B (N)" as a call as well).
    for (uint32_t i = left;;) {
      const TsFormulaNode& n = f_.Node(i);
      if (n.Kind == nkName) break;
      if (n.Kind == nkUPlus || n.Kind == nkUMinus) {
        i = i - 1;
        continue;
      }
      if (!IsBinaryNode(n.Kind) || n.Kind == nkUnion || NameBracketed(n, i - 1)) return false;
      i = i - 1;
    }
    // Whether the right operand's text starts with a bracket: its leftmost leaf, or a bracket
    // on the way down to it.
    for (uint32_t i = right;;) {
      const TsFormulaNode& n = f_.Node(i);
      if (n.Kind == nkParen || n.Kind == nkUnion) return true;
      if (!IsBinaryNode(n.Kind)) return false;
      const uint32_t l = i - 1 - f_.Node(i - 1).Span;
      if (NameBracketed(n, l)) return true;
      i = l;
    }
  }

  bool NameBracketed(const TsFormulaNode& op, uint32_t operand) const {
    if (op.Kind != nkRangeOp) return false;
    const TsFormulaNode& n = f_.Node(operand);
    if (n.Kind != nkName || n.Is3D || n.Error != errOK) return false;
    const std::string_view text = f_.Text(n);
    bool letters = true, digits = true;
    for (char c : text) {
      letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
      digits = digits && c >= '0' && c <= '9';
    }
    return !text.empty() && (letters || digits);
  }

  // Whether OpenDocument text reads the name alone as one name.
  static bool ReadsAsName(std::string_view name) {
    TsExpressionScanner scanner;
    scanner.SetOpenDocument(true);
    scanner.SetSource(name);
    try {
      return scanner.GetToken() == tkIdentifier && scanner.GetToken() == tkEnd;
    } catch (const EExprParser&) {
      return false;
    }
  }

  [[gnu::noinline]] void NameText(const TsFormulaNode& n) {
    std::string sheet;
    if (n.Error != errOK) {  // qualified by a sheet that is gone
      out_ += "#REF!";
      return;
    }
    if (n.Is3D) {
      if (!SheetText(n.Name.Sheet, sheet)) {
        out_ += "#REF!";
        return;
      }
      // OpenDocument qualifies a name with its sheet as a reference does: "$Sheet1.Rate".
      out_ += env_.Dialect == fdOpenDocument ? "$" + sheet + '.' : sheet + '!';
    } else if (env_.Dialect == fdOpenDocument && !ReadsAsName(f_.Text(n))) {
      out_ += "$$";  // OpenDocument's mark of a name that would read as a reference ("$$A1")
    }
    if (!letNames_.empty() && &n >= f_.Nodes().data() && &n < f_.Nodes().data() + letNames_.size() &&
        letNames_[&n - f_.Nodes().data()])
      out_ += "_xlpm.";
    out_ += f_.Text(n);
  }

  // A reference into another workbook: "[1]Sheet1!A1" (the document's position in the list,
  // as the workbook files write it), "'[1]My sheet'!A1:B2"; OpenDocument
  // "['file:///b.ods'#$Sheet1.A1:.B2]".
  [[gnu::noinline]] void ExternalText(const TsFormulaNode& n) {
    const TsExternalLinks* links = env_.Context ? env_.Context->FormulaExternalLinks() : nullptr;
    const TsExternalDocument* doc = links ? links->Document(n.Range.Sheet1) : nullptr;
    const std::string* sheet = links ? links->SheetName(n.Range.Sheet1, n.Range.Sheet2) : nullptr;
    if (n.Error != errOK || !doc || !sheet) {
      out_ += FormulaErrorText(n.Error != errOK ? n.Error : errIllegalRef);
      return;
    }
    TsRelativeFlags fl = n.RelFlags();
    uint32_t r1 = env_.ShiftRow(n.Range.Row1, fl.Contains(rfRow));
    uint32_t c1 = env_.ShiftCol(n.Range.Col1, fl.Contains(rfCol));
    uint32_t r2 = env_.ShiftRow(n.Range.Row2, fl.Contains(rfRow2));
    uint32_t c2 = env_.ShiftCol(n.Range.Col2, fl.Contains(rfCol2));
    const bool range = n.Kind == nkExtRange;
    const bool wholeCols = range && IsWholeColumnRange(r1, r2, fl);
    const bool wholeRows = range && !wholeCols && IsWholeRowRange(c1, c2, fl);
    if (env_.Dialect == fdOpenDocument) {
      out_ += "['";
      for (char c : doc->Target) {
        out_ += c;
        if (c == '\'') out_ += '\'';
      }
      out_ += "'#$" + QuoteFormulaSheetName(*sheet) + '.';
      if (wholeCols || wholeRows) {
        out_ += LineText(wholeCols, wholeCols ? c1 : r1, fl.Contains(wholeCols ? rfCol : rfRow));
        out_ += ":.";
        out_ += LineText(wholeCols, wholeCols ? c2 : r2, fl.Contains(wholeCols ? rfCol2 : rfRow2));
      } else {
        out_ += GetCellString(r1, c1, fl);
        if (range) out_ += ":." + GetCellString(r2, c2, SecondCornerAsFirst(fl));
      }
      out_ += ']';
      return;
    }
    std::string quoted = QuoteFormulaSheetName(*sheet);
    std::string prefix = '[' + std::to_string(n.Range.Sheet1 + 1) + ']';
    if (quoted.size() > 1 && quoted.front() == '\'')
      out_ += "'" + prefix + quoted.substr(1) + '!';
    else
      out_ += prefix + quoted + '!';
    if (wholeCols || wholeRows)
      WholeRangeText(wholeCols, wholeCols ? c1 : r1, wholeCols ? c2 : r2, fl);
    else if (env_.Dialect == fdExcelA1)
      out_ += range ? GetCellRangeString(r1, c1, r2, c2, fl, false) : GetCellString(r1, c1, fl);
    else if (range)
      out_ += GetCellRangeString_R1C1(r1, c1, r2, c2, fl, env_.BaseRow, env_.BaseCol);
    else
      out_ += GetCellString_R1C1(r1, c1, fl, env_.BaseRow, env_.BaseCol);
  }

  void CellText(const TsFormulaNode& n) {
    if (n.Error != errOK) {
      out_ += FormulaErrorText(n.Error);
      return;
    }
    TsRelativeFlags fl = n.RelFlags();
    uint32_t row = env_.ShiftRow(n.Cell.Row, fl.Contains(rfRow));
    uint32_t col = env_.ShiftCol(n.Cell.Col, fl.Contains(rfCol));
    std::string sheet;
    if (n.Is3D && !SheetText(n.Cell.Sheet, sheet)) {
      out_ += "#REF!";
      return;
    }
    switch (env_.Dialect) {
      case fdExcelA1:
        if (n.Is3D) out_ += sheet + '!';
        out_ += GetCellString(row, col, fl);
        break;
      case fdExcelR1C1:
        if (n.Is3D) out_ += sheet + '!';
        out_ += GetCellString_R1C1(row, col, fl, env_.BaseRow, env_.BaseCol);
        break;
      case fdOpenDocument:
        out_ += '[';
        if (n.Is3D) out_ += sheet;
        out_ += '.';
        out_ += GetCellString(row, col, fl);
        out_ += ']';
        break;
    }
  }

  // A column ("A", "$A") or row ("3", "$3") of a whole-column or whole-row reference.
  static std::string LineText(bool column, uint32_t index, bool relative) {
    std::string t = relative ? "" : "$";
    t += column ? GetColString(index) : std::to_string(uint64_t{index} + 1);
    return t;
  }

  // The reference part of whole columns ("A:A", "$A:$C"; R1C1 "C1", "C[-1]:C") or whole rows.
  void WholeRangeText(bool columns, uint32_t first, uint32_t last, TsRelativeFlags fl) {
    bool rel1 = fl.Contains(columns ? rfCol : rfRow), rel2 = fl.Contains(columns ? rfCol2 : rfRow2);
    if (env_.Dialect == fdExcelA1) {
      out_ += LineText(columns, first, rel1) + ':' + LineText(columns, last, rel2);
      return;
    }
    const uint32_t base = columns ? env_.BaseCol : env_.BaseRow;
    auto part = [&](uint32_t index, bool rel) {
      std::string t(1, columns ? 'C' : 'R');
      if (!rel) {
        t += std::to_string(uint64_t{index} + 1);
      } else if (index != base) {
        t += '[' + std::to_string(int64_t{index} - int64_t{base}) + ']';
      }
      return t;
    };
    out_ += part(first, rel1);
    if (first != last || rel1 != rel2) out_ += ':' + part(last, rel2);
  }

  void RangeText(const TsFormulaNode& n) {
    if (n.Error != errOK) {
      out_ += FormulaErrorText(n.Error);
      return;
    }
    TsRelativeFlags fl = n.RelFlags();
    uint32_t r1 = env_.ShiftRow(n.Range.Row1, fl.Contains(rfRow));
    uint32_t c1 = env_.ShiftCol(n.Range.Col1, fl.Contains(rfCol));
    uint32_t r2 = env_.ShiftRow(n.Range.Row2, fl.Contains(rfRow2));
    uint32_t c2 = env_.ShiftCol(n.Range.Col2, fl.Contains(rfCol2));
    std::string s1, s2;
    if (n.Is3D) {
      if (!SheetText(n.Range.Sheet1, s1) || !SheetText(n.Range.Sheet2, s2)) {
        out_ += "#REF!";
        return;
      }
    }
    bool twoSheets = n.Is3D && n.Range.Sheet1 != n.Range.Sheet2;
    const bool wholeCols = IsWholeColumnRange(r1, r2, fl);
    const bool wholeRows = !wholeCols && IsWholeRowRange(c1, c2, fl);
    switch (env_.Dialect) {
      case fdExcelA1:
      case fdExcelR1C1:
        if (n.Is3D) {
          out_ += s1;
          if (twoSheets) out_ += ':' + s2;
          out_ += '!';
        }
        if (wholeCols || wholeRows)
          WholeRangeText(wholeCols, wholeCols ? c1 : r1, wholeCols ? c2 : r2, fl);
        else if (env_.Dialect == fdExcelA1)
          out_ += GetCellRangeString(r1, c1, r2, c2, fl, twoSheets);
        else if (r1 == r2 && c1 == c2 && fl.Contains(rfRow) == fl.Contains(rfRow2) &&
                 fl.Contains(rfCol) == fl.Contains(rfCol2))
          // A one-cell range keeps both ends, as its A1 text does ("B1:B1"): else it would
          // read as the cell, and differ from "B1 :B1" (the cell, ":" and the cell).
          out_ += GetCellString_R1C1(r1, c1, fl, env_.BaseRow, env_.BaseCol) + ':' +
                  GetCellString_R1C1(r1, c1, fl, env_.BaseRow, env_.BaseCol);
        else
          out_ += GetCellRangeString_R1C1(r1, c1, r2, c2, fl, env_.BaseRow, env_.BaseCol);
        break;
      case fdOpenDocument: {
        if (!n.Is3D && !wholeCols && !wholeRows) {
          out_ += GetCellRangeString_ODS(r1, c1, r2, c2, fl);
          break;
        }
        std::string corner1, corner2;
        if (wholeCols || wholeRows) {
          // "[.A:.A]", "[.$3:.$5]": both ends are written, also when they are the same.
          corner1 = LineText(wholeCols, wholeCols ? c1 : r1, fl.Contains(wholeCols ? rfCol : rfRow));
          corner2 =
              LineText(wholeCols, wholeCols ? c2 : r2, fl.Contains(wholeCols ? rfCol2 : rfRow2));
          if (!n.Is3D) {
            out_ += "[." + corner1 + ":." + corner2 + ']';
            break;
          }
          if (!twoSheets) {
            out_ += '[' + s1 + '.' + corner1 + ":." + corner2 + ']';
            break;
          }
        } else {
          corner1 = GetCellString(r1, c1, fl);
          corner2 = GetCellString(r2, c2, SecondCornerAsFirst(fl));
        }
        out_ += '[';
        out_ += s1;
        out_ += '.';
        out_ += corner1;
        if (twoSheets) {
          out_ += ':' + s2 + '.' + corner2;
        } else if (corner1 != corner2) {
          out_ += ":." + corner2;
        }
        out_ += ']';
        break;
      }
    }
  }

  static uint32_t ArgCount(const TsFormulaNode& n) {
    return n.Kind == nkFunction ? n.Func.ArgCount : n.Call.ArgCount;
  }
  bool HasSpace(uint32_t node, TsFormulaSpacePlace place) const {
    return spaced_ && !f_.SpaceAt(node, place).empty();
  }
  // The whitespace written at this place of the node, if the formula has any.
  void Space(uint32_t node, TsFormulaSpacePlace place) {
    if (spaced_) [[unlikely]]
      out_ += f_.SpaceAt(node, place);
  }

  // OOXML file text marks the names a LET declares, where they are declared and where they are
  // read within the call, with "_xlpm.".
  void MarkLetNames() {
    const std::vector<TsFormulaNode>& nodes = f_.Nodes();
    letNames_.assign(nodes.size(), 0);
    std::vector<TsLetPair> pairs;
    absl::flat_hash_set<std::string> names;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
      if (!IsLetCall(nodes[i]) || !LetDeclarations(nodes, i, pairs)) continue;
      names.clear();
      for (const TsLetPair& p : pairs) names.insert(UpperAscii(f_.Text(nodes[p.Name])));
      for (uint32_t k = i + 1 - nodes[i].Span; k < i; ++k)
        if (nodes[k].Kind == nkName && !nodes[k].Is3D && names.contains(UpperAscii(f_.Text(nodes[k]))))
          letNames_[k] = 1;
    }
  }
  static std::string UpperAscii(std::string_view s) {
    std::string u(s);
    for (char& c : u)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
  }

  const TsCompiledFormula& f_;
  const TsFormulaEnv& env_;
  const bool spaced_;
  std::vector<uint8_t> letNames_;  // by node: a name a LET declares (MarkLetNames)
  std::string out_;
  // The node last pushed as an operand of the range operator.
};

}  // namespace

void ShiftNameReferences(TsCompiledFormula& f, int64_t rows, int64_t cols) {
  if (rows == 0 && cols == 0) return;
  for (TsFormulaNode& n : f.MutableNodes()) {
    if (n.Kind != nkCell && n.Kind != nkRange) continue;
    TsRelativeFlags fl = n.RelFlags();
    auto row = [&](uint32_t& r, TsRelativeFlag flag) {
      if (fl.Contains(flag)) r = WrapNameRow(int64_t{r} + rows);
    };
    auto col = [&](uint32_t& c, TsRelativeFlag flag) {
      if (fl.Contains(flag)) c = WrapNameCol(int64_t{c} + cols);
    };
    if (n.Kind == nkCell) {
      row(n.Cell.Row, rfRow);
      col(n.Cell.Col, rfCol);
      continue;
    }
    row(n.Range.Row1, rfRow);
    row(n.Range.Row2, rfRow2);
    col(n.Range.Col1, rfCol);
    col(n.Range.Col2, rfCol2);
    // Corners in order again, each with its own flags.
    if (n.Range.Row1 > n.Range.Row2) {
      std::swap(n.Range.Row1, n.Range.Row2);
      const bool a = fl.Contains(rfRow), b = fl.Contains(rfRow2);
      fl.Set(rfRow, b);
      fl.Set(rfRow2, a);
    }
    if (n.Range.Col1 > n.Range.Col2) {
      std::swap(n.Range.Col1, n.Range.Col2);
      const bool a = fl.Contains(rfCol), b = fl.Contains(rfCol2);
      fl.Set(rfCol, b);
      fl.Set(rfCol2, a);
    }
    n.SetRelFlags(fl);
  }
}

// The least row and column that relative references of the name, each taken the nearer way
// round, can point from without leaving the sheet.
void NameReferencesBase(const TsCompiledFormula& f, uint32_t& row, uint32_t& col) {
  int64_t up = 0, left = 0;
  for (const TsFormulaNode& n : f.Nodes()) {
    if ((n.Kind != nkCell && n.Kind != nkRange) || n.Error != errOK) continue;
    const TsRelativeFlags fl = n.RelFlags();
    const bool cell = n.Kind == nkCell;
    auto rowAt = [&](uint32_t r, TsRelativeFlag flag) {
      if (fl.Contains(flag)) up = std::max(up, -NameRowOffset(r));
    };
    auto colAt = [&](uint32_t c, TsRelativeFlag flag) {
      if (fl.Contains(flag)) left = std::max(left, -NameColOffset(c));
    };
    rowAt(cell ? n.Cell.Row : n.Range.Row1, rfRow);
    colAt(cell ? n.Cell.Col : n.Range.Col1, rfCol);
    if (!cell) {
      rowAt(n.Range.Row2, rfRow2);
      colAt(n.Range.Col2, rfCol2);
    }
  }
  row = static_cast<uint32_t>(up);
  col = static_cast<uint32_t>(left);
}

std::string FormulaToString(const TsCompiledFormula& f, const TsFormulaEnv& env) {
  return Printer(f, env).Run();
}

// ---------------------------------------------------------------------------------------------
// RPN output: the node array already is in RPN order.

namespace {

// The corners and flags of a range node, shifted as a copy asks.
void SetRangeCorners(TsFormulaElement& e, const TsFormulaNode& n, const TsFormulaEnv& env) {
  const TsRelativeFlags fl = n.RelFlags();
  e.Row = static_cast<int32_t>(env.ShiftRow(n.Range.Row1, fl.Contains(rfRow)));
  e.Col = static_cast<int32_t>(env.ShiftCol(n.Range.Col1, fl.Contains(rfCol)));
  e.Row2 = static_cast<int32_t>(env.ShiftRow(n.Range.Row2, fl.Contains(rfRow2)));
  e.Col2 = static_cast<int32_t>(env.ShiftCol(n.Range.Col2, fl.Contains(rfCol2)));
  e.RelFlags = fl;
}

}  // namespace

namespace {

// The whitespace of node i in the element, every place of it.
void ElementSpacing(const TsCompiledFormula& f, uint32_t i, TsFormulaElement& e) {
  for (TsFormulaSpacePlace place : {spBefore, spOpen, spClose, spAfter}) {
    const std::string_view text = f.SpaceAt(i, place);
    if (text.empty()) continue;
    e.Spacing += static_cast<char>('0' + place);
    e.Spacing += text;
  }
}

// The cells a structured reference stands for, as an absolute reference (naming its sheet
// when that is not the formula's own), or the error it gives.
void TableAreaElement(TsFormulaElement& e, const TsFormulaNode& area, TsErrorValue error,
                      const TsFormulaEnv& env) {
  if (error != errOK) {
    e.ElementKind = fkError;
    e.IntValue = error;
    return;
  }
  e.RelFlags = TsRelativeFlags{};
  if (area.Kind == nkCell) {
    const bool other = area.Cell.Sheet != env.SheetIndex;
    e.ElementKind = other ? fkCellValue3D : fkCellValue;
    e.Sheet = other ? area.Cell.Sheet : 0;
    e.Row = static_cast<int32_t>(area.Cell.Row);
    e.Col = static_cast<int32_t>(area.Cell.Col);
    return;
  }
  const bool other = area.Range.Sheet1 != env.SheetIndex;
  e.ElementKind = other ? fkCellRange3D : fkCellRange;
  if (other) {
    e.Sheet = area.Range.Sheet1;
    e.Sheet2 = area.Range.Sheet2;
  }
  e.Row = static_cast<int32_t>(area.Range.Row1);
  e.Col = static_cast<int32_t>(area.Range.Col1);
  e.Row2 = static_cast<int32_t>(area.Range.Row2);
  e.Col2 = static_cast<int32_t>(area.Range.Col2);
}

}  // namespace

TsRPNFormula FormulaToRPN(const TsCompiledFormula& f, const TsFormulaEnv& env) {
  TsRPNFormula out;
  out.reserve(f.Nodes().size());
  for (const TsFormulaNode& n : f.Nodes()) {
    TsFormulaElement e;
    if (f.Spaces()) [[unlikely]]
      ElementSpacing(f, static_cast<uint32_t>(&n - f.Nodes().data()), e);
    if ((n.Flags & kImpliedArgument) && n.Kind <= nkBoolean) [[unlikely]]
      e.Spacing += '4';
    switch (n.Kind) {
      case nkInteger: e.ElementKind = fkInteger; e.IntValue = n.IntValue; break;
      case nkFloat: e.ElementKind = fkNumber; e.DoubleValue = n.FloatValue; break;
      case nkString: e.ElementKind = fkString; e.StringValue = std::string(f.Text(n)); break;
      case nkBoolean: e.ElementKind = fkBool; e.DoubleValue = n.BoolValue ? 1.0 : 0.0; break;
      case nkError: e.ElementKind = fkError; e.IntValue = n.Error; break;
      case nkMissingArg: e.ElementKind = fkMissingArg; break;
      case nkVariable: RaiseParserError("Cannot handle variables for RPN, so far.");
      case nkName: {
        // A table named alone: the formats without tables get its cells.
        TsFormulaNode area;
        TsErrorValue error = errOK;
        if (!n.Is3D && n.Error == errOK && env.Context &&
            ResolveTableName(env.Context->FormulaTables(), f.Text(n), area, error)) [[unlikely]] {
          TableAreaElement(e, area, error, env);
          break;
        }
        e.ElementKind = fkName;
        e.StringValue = std::string(f.Text(n));
        e.Sheet = n.Is3D ? n.Name.Sheet : -1;
        break;
      }
      case nkTableRef: {
        // A copy keeps the reference (as its text); other uses get the cells.
        if (env.CopyMode) {
          e.ElementKind = fkName;
          e.Sheet = -1;
          e.StringValue.assign(f.TableName(n));
          std::string spec =
              TableSpecText(f.TableColumn1(n), f.TableColumn2(n), n.Table.Items, true);
          e.StringValue += spec.empty() ? std::string("[]") : spec;
          break;
        }
        TsFormulaNode area;
        const TsErrorValue error =
            ResolveTableRef(env.Context ? env.Context->FormulaTables() : nullptr, f, n,
                            env.SheetIndex, env.BaseRow, env.BaseCol, area);
        TableAreaElement(e, area, error, env);
        break;
      }
      case nkCell: {
        if (n.Error != errOK) {
          e.ElementKind = fkError;
          e.IntValue = n.Error;
          break;
        }
        TsRelativeFlags fl = n.RelFlags();
        e.ElementKind = n.Is3D ? fkCellValue3D : fkCellValue;
        e.Sheet = n.Is3D ? n.Cell.Sheet : 0;
        e.Row = static_cast<int32_t>(env.ShiftRow(n.Cell.Row, fl.Contains(rfRow)));
        e.Col = static_cast<int32_t>(env.ShiftCol(n.Cell.Col, fl.Contains(rfCol)));
        e.RelFlags = fl;
        break;
      }
      case nkRange: {
        if (n.Error != errOK) {
          e.ElementKind = fkError;
          e.IntValue = n.Error;
          break;
        }
        e.ElementKind = n.Is3D ? fkCellRange3D : fkCellRange;
        if (n.Is3D) {
          e.Sheet = n.Range.Sheet1;
          e.Sheet2 = n.Range.Sheet2;
        }
        SetRangeCorners(e, n, env);
        break;
      }
      case nkUPlus: e.ElementKind = fkUPlus; break;
      case nkUMinus: e.ElementKind = fkUMinus; break;
      case nkPercent: e.ElementKind = fkPercent; break;
      case nkParen: e.ElementKind = fkParen; break;
      case nkAdd: e.ElementKind = fkAdd; break;
      case nkSub: e.ElementKind = fkSub; break;
      case nkMul: e.ElementKind = fkMul; break;
      case nkDiv: e.ElementKind = fkDiv; break;
      case nkPower: e.ElementKind = fkPower; break;
      case nkConcat: e.ElementKind = fkConcat; break;
      case nkEqual: e.ElementKind = fkEqual; break;
      case nkNotEqual: e.ElementKind = fkNotEqual; break;
      case nkLess: e.ElementKind = fkLess; break;
      case nkGreater: e.ElementKind = fkGreater; break;
      case nkLessEqual: e.ElementKind = fkLessEqual; break;
      case nkGreaterEqual: e.ElementKind = fkGreaterEqual; break;
      case nkExtCell:
      case nkExtRange: {
        if (n.Error != errOK) {
          e.ElementKind = fkError;
          e.IntValue = n.Error;
          break;
        }
        e.ElementKind = n.Kind == nkExtCell ? fkExtCell : fkExtRange;
        e.Sheet = n.Range.Sheet1;
        e.Sheet2 = n.Range.Sheet2;
        SetRangeCorners(e, n, env);
        break;
      }
      case nkIntersect: e.ElementKind = fkIntersect; break;
      case nkRangeOp: e.ElementKind = fkRange; break;
      case nkUnion: e.ElementKind = fkUnion; break;
      case nkExtName:
        if (n.Error != errOK) {
          e.ElementKind = fkError;
          e.IntValue = n.Error;
          break;
        }
        e.ElementKind = fkExtName;
        e.StringValue = std::string(f.Text(n));
        e.Sheet = n.Name.Sheet;
        break;
      case nkUnknownFunction:
        if (n.Call.ArgCount > 254)
          RaiseParserError("Invalid argument count for function " + std::string(f.CallName(n)));
        e.ElementKind = fkFunc;
        e.FuncName = std::string(f.CallName(n));
        e.ParamsNum = static_cast<uint8_t>(n.Call.ArgCount);
        break;
      case nkFunction: {
        const TsExprIdentifierDef* d = n.Func.Def;
        uint32_t count = d->HasFixedArgumentCount() ? static_cast<uint32_t>(d->ArgumentCount())
                                                   : n.Func.ArgCount;
        if (count > 254 && !d->HasFixedArgumentCount())
          RaiseParserError("Invalid argument count for function " + d->Name());
        e.ElementKind = fkFunc;
        e.FuncName = d->Name();
        e.ParamsNum = static_cast<uint8_t>(count);
        break;
      }
      case nkArray:
        e.ElementKind = fkArray;
        e.Row = static_cast<int32_t>(n.Array.Rows);
        e.Col = static_cast<int32_t>(n.Array.Cols);
        break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace orla
