#include "orla/formula/parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "orla/formula/exceptions.h"
#include "orla/formula/function_file_names.h"
#include "orla/model/helpers.h"

namespace orla {

namespace {

using Lookup = std::function<const TsExprIdentifierDef*(std::string_view upperName)>;

const char* const kMalformedRPN = "Malformed RPN formula";

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Swaps the corners of a range when they are given in reverse, together with their flags.
void NormalizeRange(TsFormulaNode& n, int64_t row1, int64_t col1, int64_t row2, int64_t col2,
                    TsRelativeFlags fl) {
  uint32_t r1 = static_cast<uint32_t>(row1), c1 = static_cast<uint32_t>(col1);
  uint32_t r2 = row2 == -1 ? r1 : static_cast<uint32_t>(row2);
  uint32_t c2 = col2 == -1 ? c1 : static_cast<uint32_t>(col2);
  TsRelativeFlags out;
  bool relRow1 = fl.Contains(rfRow), relRow2 = fl.Contains(rfRow2);
  bool relCol1 = fl.Contains(rfCol), relCol2 = fl.Contains(rfCol2);
  if (row2 == -1) relRow2 = relRow1;
  if (col2 == -1) relCol2 = relCol1;
  if (r2 < r1) {
    std::swap(r1, r2);
    std::swap(relRow1, relRow2);
  }
  if (c2 < c1) {
    std::swap(c1, c2);
    std::swap(relCol1, relCol2);
  }
  out.Set(rfRow, relRow1);
  out.Set(rfRow2, relRow2);
  out.Set(rfCol, relCol1);
  out.Set(rfCol2, relCol2);
  n.Kind = nkRange;
  n.Range.Row1 = r1;
  n.Range.Col1 = c1;
  n.Range.Row2 = r2;
  n.Range.Col2 = c2;
  n.SetRelFlags(out);
}

// A name a call of an unknown function may have: a letter, "_" or a non-ASCII byte first, then
// those, digits and dots ("_xlfn.STDEV.S", "com.microsoft.IFS"); at most 255 bytes.
bool ValidUnknownName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '.'))) return false;
  }
  return true;
}

// A function the file format marks as newer than its first version ("_xlfn.", "_xlws.") that
// the engine knows by its plain name.
// LibreOffice writes its own functions under their OpenDocument names in every format
// ("ORG.OPENOFFICE.ROT13", "_xlfn.ORG.LIBREOFFICE.REGEX"), with or without the prefix.
const TsExprIdentifierDef* PrefixedFunction(const Lookup& lookup, std::string_view name) {
  std::string_view plain = StripFunctionPrefixes(name);
  const TsExprIdentifierDef* d = nullptr;
  if (plain.size() != name.size()) {
    std::string upper(plain);
    for (char& c : upper) c = AsciiUpper(c);
    d = lookup(upper);
  }
  if (!d)
    if (const TsFunctionFileName* own = FindFunctionByOdsName(plain);
        own && own->OtherName && std::string_view(own->OtherName) == own->OdsName)
      d = lookup(own->Name);
  return d && d->IdentifierType() != itVariable ? d : nullptr;
}

// Builds the node array of one formula.
class Builder {
 public:
  // The nodes grow in a buffer kept by the thread between formulas (a nested parse finds it
  // taken and starts its own): a formula costs one allocation of its exact size, not the
  // steps of a growing vector, which loading many short formulas feels.
  explicit Builder(const TsFormulaEnv& env) : env_(env), nodes_(std::move(Scratch())) {
    nodes_.clear();
  }
  ~Builder() {
    if (nodes_.capacity() > Scratch().capacity() && nodes_.capacity() <= kMaxScratchNodes) {
      nodes_.clear();
      Scratch() = std::move(nodes_);
    }
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  void Emit(TsFormulaNode n, uint32_t start) {
    n.Span = static_cast<uint32_t>(nodes_.size()) - start + 1;
    nodes_.push_back(n);
  }
  uint32_t Size() const { return static_cast<uint32_t>(nodes_.size()); }

  void EmitString(std::string_view s) {
    TsFormulaNode n;
    n.Kind = nkString;
    n.Str.Offset = static_cast<uint32_t>(pool_.size());
    n.Str.Length = static_cast<uint32_t>(s.size());
    pool_.append(s);
    Emit(n, Size());
  }

  void EmitUnknownCall(std::string_view name, uint32_t argCount, uint32_t start) {
    TsFormulaNode n;
    n.Kind = nkUnknownFunction;
    n.Call.Offset = static_cast<uint32_t>(pool_.size());
    n.Call.Length = static_cast<uint32_t>(name.size());
    n.Call.ArgCount = argCount;
    pool_.append(name);
    Emit(n, start);
  }

  void EmitError(TsErrorValue e) {
    TsFormulaNode n;
    n.Kind = nkError;
    n.Error = e;
    Emit(n, Size());
  }

  int32_t SheetIndexByName(const std::string& name) const {
    return env_.Context ? env_.Context->FormulaSheetIndex(name) : -1;
  }
  bool SheetExists(int32_t index) const {
    return env_.Context && index >= 0 && env_.Context->FormulaSheetName(index) != nullptr;
  }

  void EmitCell(const std::string& sheet, int32_t row, int32_t col, TsRelativeFlags fl) {
    TsFormulaNode n;
    n.Kind = nkCell;
    n.Cell.Row = static_cast<uint32_t>(row);
    n.Cell.Col = static_cast<uint32_t>(col);
    n.Cell.Sheet = -1;
    n.SetRelFlags(TsRelativeFlags(fl) & TsRelativeFlags{rfRow, rfCol});
    if (!sheet.empty()) {
      n.Is3D = true;
      n.Cell.Sheet = SheetIndexByName(sheet);
      if (n.Cell.Sheet < 0) n.Error = errIllegalRef;
    }
    Emit(n, Size());
  }

  void EmitRange(const std::string& sheet1, const std::string& sheet2, int32_t row1, int32_t col1,
                 int32_t row2, int32_t col2, TsRelativeFlags fl) {
    if (sheet1.empty() && !sheet2.empty()) RaiseParserError("Invalid parameters in cell range");
    TsFormulaNode n;
    NormalizeRange(n, row1, col1, row2, col2, fl);
    n.Range.Sheet1 = n.Range.Sheet2 = -1;
    if (!sheet1.empty()) {
      n.Is3D = true;
      int32_t s1 = SheetIndexByName(sheet1);
      int32_t s2 = sheet2.empty() ? s1 : SheetIndexByName(sheet2);
      if (s1 < 0 || s2 < 0) n.Error = errIllegalRef;
      if (s1 > s2) std::swap(s1, s2);
      n.Range.Sheet1 = s1;
      n.Range.Sheet2 = s2;
    }
    Emit(n, Size());
  }

  // A sheet part in the A1 form of another workbook: "[1]Sheet1" (the document's position in
  // the external links), "[b.xlsx]Sheet1" or "C:\dir\[b.xlsx]Sheet1" (its file), or
  // "['file:///d/b.xlsx']Sheet1" (its target as quoted text; the sheet may be quoted too).
  static bool SplitExternalSheet(const std::string& text, std::string& doc, bool& byPosition,
                                 std::string& sheet) {
    if (text.size() > 4 && text[0] == '[' && text[1] == '\'') {
      const size_t close = text.find("']");
      if (close == std::string::npos || close + 2 >= text.size()) return false;
      doc = UnquoteStr(std::string_view(text).substr(1, close));
      sheet = UnquoteStr(std::string_view(text).substr(close + 2));
      byPosition = false;
      return !doc.empty() && !sheet.empty();
    }
    size_t open = text.find('['), close = text.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open + 2) return false;
    doc = text.substr(0, open) + text.substr(open + 1, close - open - 1);
    sheet = text.substr(close + 1);
    byPosition = open == 0;
    for (size_t i = 0; byPosition && i < doc.size(); ++i)
      byPosition = doc[i] >= '0' && doc[i] <= '9';
    return true;
  }

  static bool IsExternalSheet(const std::string& sheet) {
    return sheet.find('[') != std::string::npos;
  }

  // A cell or range of another workbook. The document is given by its target (OpenDocument,
  // a file name) or by its position in the list (A1 "[1]"); documents and sheets not listed
  // yet are added. Without a list, or for an unknown position, the reference is #REF!.
  void EmitExternal(const std::string& odsDoc, const std::string& sheetText,
                    const std::string& sheet2, int32_t row1, int32_t col1, int32_t row2,
                    int32_t col2, TsRelativeFlags fl, bool isRange) {
    TsFormulaNode n;
    NormalizeRange(n, row1, col1, row2, col2, fl);
    n.Kind = isRange ? nkExtRange : nkExtCell;
    n.Range.Sheet1 = n.Range.Sheet2 = -1;
    TsExternalLinks* links = env_.Context ? env_.Context->FormulaExternalLinks() : nullptr;
    std::string doc = odsDoc, sheet = sheetText;
    bool byPosition = false;
    if (odsDoc.empty() && !SplitExternalSheet(sheetText, doc, byPosition, sheet)) links = nullptr;
    if (links && !sheet2.empty()) links = nullptr;  // no ranges across sheets of other books
    int32_t d = -1;
    if (links && byPosition) {
      uint64_t pos = 0;
      for (char c : doc) pos = std::min<uint64_t>(pos * 10 + static_cast<uint64_t>(c - '0'), 1u << 30);
      if (pos >= 1 && pos <= static_cast<uint64_t>(links->Count())) d = static_cast<int32_t>(pos - 1);
    } else if (links && !sheet.empty()) {
      d = links->FindOrAdd(doc);
    }
    int32_t s = d >= 0 && !sheet.empty() ? links->FindOrAddSheet(d, sheet) : -1;
    if (s < 0) n.Error = errIllegalRef;
    n.Range.Sheet1 = d;
    n.Range.Sheet2 = s;
    Emit(n, Size());
  }

  // A defined name of another workbook: the document by its position ("[1]!Total") or its
  // target (OpenDocument); the name joins the document's list. Unknown documents give #REF!.
  void EmitExternalName(const std::string& doc, bool byPosition, std::string_view name) {
    TsFormulaNode n;
    n.Kind = nkExtName;
    n.Name.Offset = static_cast<uint32_t>(pool_.size());
    n.Name.Length = static_cast<uint32_t>(name.size());
    n.Name.Sheet = -1;
    TsExternalLinks* links = env_.Context ? env_.Context->FormulaExternalLinks() : nullptr;
    int32_t d = -1;
    if (links && byPosition) {
      uint64_t pos = 0;
      for (char c : doc) pos = std::min<uint64_t>(pos * 10 + static_cast<uint64_t>(c - '0'), 1u << 30);
      if (pos >= 1 && pos <= static_cast<uint64_t>(links->Count())) d = static_cast<int32_t>(pos - 1);
    } else if (links) {
      d = links->FindOrAdd(doc);
    }
    if (d >= 0 && links->FindOrAddName(d, name) < 0) d = -1;
    n.Name.Sheet = d;
    if (d < 0) n.Error = errIllegalRef;
    pool_.append(name);
    Emit(n, Size());
  }

  // A defined name as written; a sheet-qualified one ("Sheet1!Rate") keeps its sheet.
  void EmitName(std::string_view text, int32_t sheet, bool qualified) {
    TsFormulaNode n;
    n.Kind = nkName;
    n.Name.Offset = static_cast<uint32_t>(pool_.size());
    n.Name.Length = static_cast<uint32_t>(text.size());
    n.Name.Sheet = qualified ? sheet : -1;
    n.Is3D = qualified;
    if (qualified && sheet < 0) n.Error = errIllegalRef;
    pool_.append(text);
    Emit(n, Size());
  }

  // A structured reference by name; the table is looked up when the formula is evaluated.
  void EmitTableRef(std::string_view table, const TsTableRefSpec& spec) {
    if (table.size() > kMaxTableNameLength)
      RaiseParserError("A table name has at most " + std::to_string(kMaxTableNameLength) +
                       " characters");
    TsFormulaNode n;
    n.Kind = nkTableRef;
    n.Table = TsFormulaTableRef{};
    n.Table.Offset = static_cast<uint32_t>(pool_.size());
    n.Table.NameLength = static_cast<uint8_t>(table.size());
    n.Table.Col1Length = static_cast<uint8_t>(spec.Column1.size());
    n.Table.Col2Length = static_cast<uint8_t>(spec.Column2.size());
    n.Table.Items = spec.Items;
    // The three names at once: a formula of such references grows its pool once per reference.
    const size_t at = pool_.size();
    pool_.resize(at + table.size() + spec.Column1.size() + spec.Column2.size());
    char* out = pool_.data() + at;
    for (std::string_view part : {table, spec.Column1, spec.Column2}) {
      if (!part.empty()) std::memcpy(out, part.data(), part.size());
      out += part.size();
    }
    Emit(n, Size());
  }

  // Whitespace written at a place of a node; the text joins the string pool.
  void AddSpace(uint32_t node, TsFormulaSpacePlace place, std::string_view text) {
    if (text.empty()) return;
    TsFormulaSpace sp;
    sp.Node = node;
    sp.Offset = static_cast<uint32_t>(pool_.size());
    sp.Length = static_cast<uint32_t>(text.size());
    sp.Place = place;
    pool_.append(text);
    spaces_.push_back(sp);
  }

  std::shared_ptr<TsCompiledFormula> Finish() {
    // Room left over is given back only where it is most of what was taken: a copy per
    // formula costs more than the few bytes a short formula leaves.
    if (pool_.capacity() - pool_.size() > pool_.size()) pool_.shrink_to_fit();
    auto f = std::make_shared<TsCompiledFormula>(
        std::vector<TsFormulaNode>(nodes_.begin(), nodes_.end()), std::move(pool_));
    nodes_.clear();
    if (!spaces_.empty()) [[unlikely]]
      f->SetSpaces(std::move(spaces_));
    return f;
  }

  static constexpr size_t kMaxScratchNodes = 4096;
  static std::vector<TsFormulaNode>& Scratch() {
    thread_local std::vector<TsFormulaNode> scratch;
    return scratch;
  }

  const TsFormulaEnv& env_;
  std::vector<TsFormulaNode> nodes_;
  std::string pool_;
  std::vector<TsFormulaSpace> spaces_;
};

// ---------------------------------------------------------------------------------------------
// Text parser

class TextParser {
 public:
  TextParser(const TsFormulaEnv& env, const Lookup& lookup, bool keepUnknown)
      : b_(env), lookup_(lookup), keepUnknown_(keepUnknown) {
    scanner_.SetSeparators(env.ListSeparator, env.DecimalSeparator);
    scanner_.SetOpenDocument(env.Dialect == fdOpenDocument);
  }

  std::shared_ptr<TsCompiledFormula> Parse(std::string_view text) {
    if (text.empty()) return nullptr;
    if (text.front() == '=') text.remove_prefix(1);
    source_ = text;
    scanner_.SetSource(text);
    scanner_.GetToken();
    ParseExpression();
    if (scanner_.TokenType() != tkEnd)
      Error("Badly terminated expression. Found token at position " + Pos() + " : " +
            scanner_.Token());
    Attach(b_.Size() - 1, spAfter, Ws());
    return b_.Finish();
  }

 private:
  [[noreturn]] static void Error(const std::string& msg) { RaiseParserError(msg); }
  std::string Pos() const { return std::to_string(scanner_.Pos()); }
  std::string Got() const {
    if (scanner_.TokenType() == tkEnd || scanner_.Token().empty()) return "end of formula";
    return scanner_.Token();
  }
  TsTokenKind Tok() const { return scanner_.TokenType(); }
  void Next() {
    prev_.assign(scanner_.Token());
    scanner_.GetToken();
  }
  void CheckNotEnd() {
    if (Tok() == tkEnd) MissingOperand();
  }
  // Names what is missing: "=2*" is an operand short, not an unknown token.
  [[noreturn]] void MissingOperand() const {
    if (Tok() != tkEnd) Error("Expected an operand at position " + Pos() + ", but got " + Got());
    if (prev_.empty()) Error("The formula is empty");
    Error("Operand missing after \"" + prev_ + "\" at position " + Pos());
  }
  void EmitOp(TsFormulaNodeKind k, uint32_t start) {
    TsFormulaNode n;
    n.Kind = k;
    b_.Emit(n, start);
  }
  // An operator node with the whitespace written before its symbol.
  void EmitOp(TsFormulaNodeKind k, uint32_t start, std::string_view space) {
    EmitOp(k, start);
    Attach(b_.Size() - 1, spBefore, space);
  }

  // The whitespace before the current token.
  std::string_view Ws() const {
    return scanner_.SpaceBefore ? scanner_.Space() : std::string_view();
  }
  void Attach(uint32_t node, TsFormulaSpacePlace place, std::string_view space) {
    if (!space.empty()) [[unlikely]]
      b_.AddSpace(node, place, space);
  }

  uint32_t ParseExpression() {
    if (++depth_ > kMaxFormulaNesting) Error("Expression too deeply nested");
    uint32_t start = ParseComparison();
    --depth_;
    return start;
  }

  static bool ComparisonKind(TsTokenKind t, TsFormulaNodeKind& k) {
    switch (t) {
      case tkLess: k = nkLess; return true;
      case tkGreater: k = nkGreater; return true;
      case tkEqual: k = nkEqual; return true;
      case tkNotEqual: k = nkNotEqual; return true;
      case tkLessEqual: k = nkLessEqual; return true;
      case tkGreaterEqual: k = nkGreaterEqual; return true;
      default: return false;
    }
  }

  // Comparisons chain to the left, as the file formats read them.
  uint32_t ParseComparison() {
    uint32_t start = ParseConcat();
    TsFormulaNodeKind k;
    while (ComparisonKind(Tok(), k)) {
      const std::string_view ws = Ws();
      Next();
      CheckNotEnd();
      ParseConcat();
      EmitOp(k, start, ws);
    }
    return start;
  }

  // "&" binds less tightly than "+" and "-", as the file formats define it.
  uint32_t ParseConcat() {
    uint32_t start = ParseAdditive();
    while (Tok() == tkConcat) {
      const std::string_view ws = Ws();
      Next();
      CheckNotEnd();
      ParseAdditive();
      EmitOp(nkConcat, start, ws);
    }
    return start;
  }

  uint32_t ParseAdditive() {
    uint32_t start = ParseMultiplicative();
    while (Tok() == tkPlus || Tok() == tkMinus) {
      TsFormulaNodeKind k = Tok() == tkPlus ? nkAdd : nkSub;
      const std::string_view ws = Ws();
      Next();
      CheckNotEnd();
      ParseMultiplicative();
      EmitOp(k, start, ws);
    }
    return start;
  }

  uint32_t ParseMultiplicative() {
    uint32_t start = ParsePower();
    while (Tok() == tkMul || Tok() == tkDiv) {
      TsFormulaNodeKind k = Tok() == tkMul ? nkMul : nkDiv;
      const std::string_view ws = Ws();
      Next();
      ParsePower();
      EmitOp(k, start, ws);
    }
    return start;
  }

  uint32_t ParsePower() {
    uint32_t start = ParseUnary();
    while (Tok() == tkPower) {
      const std::string_view ws = Ws();
      Next();
      ParseUnary();
      EmitOp(nkPower, start, ws);
    }
    return start;
  }

  uint32_t ParseUnary() {
    size_t signBase = signs_.size();
    // "@" stands among the signs, marked by the call it becomes.
    while (Tok() == tkPlus || Tok() == tkMinus || Tok() == tkAt) {
      signs_.push_back({Tok() == tkPlus ? nkUPlus : Tok() == tkMinus ? nkUMinus : nkFunction, Ws()});
      Next();
    }
    uint32_t start = ParseUnion();
    while (signs_.size() > signBase) {
      if (signs_.back().first == nkFunction)
        EmitSpillCall("SINGLE", start, signs_.back().second);
      else
        EmitOp(signs_.back().first, start, signs_.back().second);
      signs_.pop_back();
    }
    while (Tok() == tkPercent) {
      EmitOp(nkPercent, start, Ws());
      Next();
    }
    return start;
  }

  // References joined by the intersection operator: a space in A1 and R1C1 text (where
  // nothing else may follow an operand), "!" in OpenDocument text. It binds tighter than
  // the signs, as the file formats define it.
  // "~" joins references into one of several areas (OpenDocument's union; other dialects
  // write it as a list in brackets, but some files carry the "~" there too).
  uint32_t ParseUnion() {
    uint32_t start = ParseIntersection();
    while (Tok() == tkUnion) {
      const std::string_view ws = Ws();
      Next();
      CheckNotEnd();
      ParseIntersection();
      EmitOp(nkUnion, start, ws);
    }
    return start;
  }

  // The range operator binds tightest of all. Its operands are references, or what may give
  // one (names, calls, brackets): "A:1" stays an error.
  uint32_t ParseRangeOp() {
    uint32_t start = ParseParenthesised();
    while (Tok() == tkRangeOp) {
      if (!MayBeReference(b_.nodes_.back().Kind))
        Error("Expected a reference before \":\" at position " + Pos());
      const std::string_view ws = Ws();
      Next();
      CheckNotEnd();
      if (Tok() != tkCell && Tok() != tkIdentifier && Tok() != tkLeftParen &&
          Tok() != tkError && Tok() != tkExtName && Tok() != tkTableRef)
        Error("Expected a reference at position " + Pos() + ", but got " + Got());
      ParseParenthesised();
      EmitOp(nkRangeOp, start, ws);
    }
    return start;
  }

  static bool MayBeReference(TsFormulaNodeKind k) {
    switch (k) {
      case nkCell: case nkRange: case nkName: case nkFunction: case nkUnknownFunction:
      case nkParen: case nkError: case nkRangeOp: case nkExtCell: case nkExtRange:
      case nkExtName: case nkIntersect: case nkTableRef:
        return true;
      default:
        return false;
    }
  }

  uint32_t ParseIntersection() {
    uint32_t start = ParseRangeOp();
    for (;;) {
      const bool referenceAhead = Tok() == tkCell || Tok() == tkLeftParen ||
                                  Tok() == tkIdentifier || Tok() == tkError ||
                                  Tok() == tkExtName || Tok() == tkTableRef;
      std::string_view ws = Ws();
      if (Tok() == tkIntersect) {
        Next();
        CheckNotEnd();
        // Outside OpenDocument the operator prints as a space, which joins references only.
        if (b_.env_.Dialect != fdOpenDocument) {
          if (Tok() != tkCell && Tok() != tkLeftParen && Tok() != tkIdentifier &&
              Tok() != tkError && Tok() != tkTableRef)
            Error("Expected a reference at position " + Pos() + ", but got " + Got());
          // The space the operator prints as ends the spacing, which reads back as before.
          scanner_.SpaceBefore = false;
        }
      } else if (!(scanner_.SpaceBefore && referenceAhead)) {
        break;
      } else {
        // The operator is one space of the run, the last where it ends in one (as it prints);
        // the rest is spacing.
        ws = ws.back() == ' ' ? ws.substr(0, ws.size() - 1) : ws.substr(1);
        scanner_.SpaceBefore = false;  // taken here, not by the operand
      }
      ParseRangeOp();
      EmitOp(nkIntersect, start, ws);
    }
    return start;
  }

  uint32_t ParseParenthesised() {
    if (Tok() != tkLeftParen) return ParsePrimitive();
    const std::string_view open = Ws();
    Next();
    uint32_t start = ParseExpression();
    // "(A1:B2,C3)": a list in brackets is the union of its references.
    if (b_.env_.Dialect != fdOpenDocument) {
      while (Tok() == tkListSep) {
        const std::string_view ws = Ws();
        Next();
        CheckNotEnd();
        ParseExpression();
        EmitOp(nkUnion, start, ws);
      }
    }
    EmitOp(nkParen, start, open);
    if (Tok() != tkRightParen)
      Error("Expected right bracket at position " + Pos() + ", but got " + Got());
    Attach(b_.Size() - 1, spClose, Ws());
    Next();
    return start;
  }

  uint32_t ParsePrimitive() {
    uint32_t start = b_.Size();
    const std::string_view ws = Ws();
    const std::string& tok = scanner_.Token();
    switch (Tok()) {
      case tkNumber: {
        TsFormulaNode n;
        int64_t iv = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), iv);
        double fv = 0.0;
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          n.Kind = nkInteger;
          n.IntValue = iv;
        } else if (FormulaTextToFloat(tok, b_.env_.DecimalSeparator, fv)) {
          n.Kind = nkFloat;
          n.FloatValue = fv;
        } else {
          Error(tok + " is not a valid floating-point value");
        }
        b_.Emit(n, start);
        break;
      }
      case tkTrue:
      case tkFalse: {
        TsFormulaNode n;
        n.Kind = nkBoolean;
        n.BoolValue = Tok() == tkTrue;
        b_.Emit(n, start);
        break;
      }
      case tkString: b_.EmitString(tok); break;
      case tkError: b_.EmitError(ErrorFromText(tok)); break;
      case tkLeftBrace: ParseInlineArray(start); break;
      case tkTableRef: {
        // The table's name as written: a name, never a sheet or a function.
        if (!scanner_.TableName.empty()) CheckName(scanner_.TableName);
        b_.EmitTableRef(scanner_.TableName, scanner_.TableSpec);
        break;
      }
      case tkExtName: {
        std::string name = scanner_.Word;
        CheckName(name);
        b_.EmitExternalName(scanner_.ExternalDoc, scanner_.ExternalByPosition, name);
        break;
      }
      case tkCell:
        if (!scanner_.ExternalDoc.empty() || Builder::IsExternalSheet(scanner_.SheetName))
          b_.EmitExternal(scanner_.ExternalDoc, scanner_.SheetName, scanner_.SheetName2,
                          scanner_.Row, scanner_.Col, scanner_.Row2, scanner_.Col2, scanner_.Flags,
                          !scanner_.SheetName2.empty() || scanner_.Row2 != -1 ||
                              scanner_.Col2 != -1);
        else if (scanner_.SheetName2.empty() && scanner_.Row2 == -1 && scanner_.Col2 == -1)
          b_.EmitCell(scanner_.SheetName, scanner_.Row, scanner_.Col, scanner_.Flags);
        else
          b_.EmitRange(scanner_.SheetName, scanner_.SheetName2, scanner_.Row, scanner_.Col,
                       scanner_.Row2, scanner_.Col2, scanner_.Flags);
        if (scanner_.SpillRef) {
          Attach(b_.Size() - 1, spBefore, ws);
          EmitSpillCall("ANCHORARRAY", start, {});
          Next();
          return start;
        }
        break;
      case tkIdentifier: {
        std::string name = tok;
        for (char& c : name) c = AsciiUpper(c);
        // OpenDocument's own names of some functions ("COM.MICROSOFT.IFS", "FORMULA") come
        // first: its CEILING is not the CEILING of the other formats.
        const TsFunctionFileName* odsName = nullptr;
        const TsExprIdentifierDef* def = nullptr;
        if (b_.env_.Dialect == fdOpenDocument && (odsName = FindFunctionByOdsName(name)))
          def = lookup_(odsName->Name);
        if (!def) def = lookup_(name);
        if (!def) def = PrefixedFunction(lookup_, name);
        // A function's name without "(" is a defined name ("Left", "Rate").
        if ((!def || def->IdentifierType() != itVariable) && !FunctionCallAhead() &&
            (!def || !BracketAhead())) {
          EmitNameToken();
          break;
        }
        if (!def) {
          ParseUnknownCall(start, name, odsName ? odsName->Name : nullptr);
          break;
        }
        if (def->IdentifierType() == itVariable) {
          TsFormulaNode n;
          n.Kind = nkVariable;
          n.Func.Def = def;
          n.Func.ArgCount = 0;
          b_.Emit(n, start);
        } else {
          ParseArguments(*def, start);
        }
        break;
      }
      default:
        MissingOperand();
    }
    Attach(b_.Size() - 1, spBefore, ws);
    Next();
    return start;
  }

  // "A1#" and "@": the one-argument call the notation stands for, over the nodes from start.
  void EmitSpillCall(const char* name, uint32_t start, std::string_view ws) {
    const TsExprIdentifierDef* def = lookup_(name);
    if (!def) Error(std::string("Unknown function ") + name);
    TsFormulaNode f;
    f.Kind = nkFunction;
    f.Func.Def = def;
    f.Func.ArgCount = 1;
    b_.Emit(f, start);
    Attach(b_.Size() - 1, spBefore, ws);
  }

  // The scanner stops an identifier right before "(" when it is a function call.
  bool FunctionCallAhead() const {
    size_t end = scanner_.Pos() == 0 ? 0 : scanner_.Pos() - 1;
    return end < source_.size() && source_[end] == '(';
  }

  // "(" next, after spaces: "SUM (A1)" still calls SUM.
  bool BracketAhead() const {
    size_t i = scanner_.Pos() == 0 ? source_.size() : scanner_.Pos() - 1;
    while (i < source_.size() && (source_[i] == ' ' || source_[i] == '\n' || source_[i] == '\r'))
      ++i;
    return i < source_.size() && source_[i] == '(';
  }

  // The identifier just scanned as a defined name, in its letter case as written: the scanner
  // lowers identifiers, the source keeps them (an identifier's text and its token have the
  // same length). "Sheet1!Rate" (OpenDocument: "$Sheet1.Rate") names a sheet's own name.
  void EmitNameToken() {
    const std::string& tok = scanner_.Token();
    size_t end = scanner_.Pos() == 0 ? source_.size() : scanner_.Pos() - 1;
    std::string_view text = tok.size() <= end ? source_.substr(end - tok.size(), tok.size())
                                              : std::string_view(tok);
    size_t split = std::string_view::npos;
    if (b_.env_.Dialect == fdOpenDocument) {
      // "$$Rate": OpenDocument's mark of a name that is no reference.
      if (text.starts_with("$$")) {
        text.remove_prefix(2);
        CheckName(text);
        b_.EmitName(text, -1, false);
        return;
      }
      if (!text.empty() && text.front() == '$') text.remove_prefix(1);
      split = text.rfind('.');
      // Dots belong to names too ("My.Rate"): only a known sheet before the last one counts.
      if (split != std::string_view::npos &&
          b_.SheetIndexByName(UnquoteSheet(text.substr(0, split))) < 0)
        split = std::string_view::npos;
    } else {
      split = text.rfind('!');
    }
    if (split == std::string_view::npos) {
      // The mark OOXML gives the names a LET declares.
      if (text.size() > 6 && (text[0] == '_') && AsciiUpper(text[1]) == 'X' &&
          AsciiUpper(text[2]) == 'L' && AsciiUpper(text[3]) == 'P' && AsciiUpper(text[4]) == 'M' &&
          text[5] == '.')
        text.remove_prefix(6);
      CheckName(text);
      // A table the workbook has already: the reference to its data rows. (A file's cell
      // formulas come before its tables: there the name finds the table when evaluated.)
      const TsTables* tables = b_.env_.Context ? b_.env_.Context->FormulaTables() : nullptr;
      if (tables && !tables->Empty() && tables->IndexOf(text) >= 0) [[unlikely]] {
        b_.EmitTableRef(text, TsTableRefSpec());
        return;
      }
      b_.EmitName(text, -1, false);
      return;
    }
    std::string_view name = text.substr(split + 1);
    CheckName(name);
    b_.EmitName(name, b_.SheetIndexByName(UnquoteSheet(text.substr(0, split))), true);
  }

  // LET declares names: each must be a plain name, neither a cell address nor the name of a
  // function (which a call within it would read as the function), else the text is refused
  // as the other programs refuse it.
  void CheckLet() {
    std::vector<TsLetPair> pairs;
    if (!LetDeclarations(b_.nodes_, b_.Size() - 1, pairs))
      Error("LET expects pairs of a name and a value before its calculation");
    for (const TsLetPair& p : pairs) {
      const TsFormulaNode& n = b_.nodes_[p.Name];
      std::string name = b_.pool_.substr(n.Name.Offset, n.Name.Length);
      for (char& c : name) c = AsciiUpper(c);
      if (const TsExprIdentifierDef* d = lookup_(name); d && d->IdentifierType() != itVariable)
        Error("LET cannot name a value " + name + ": it is the name of a function");
    }
  }

  static std::string UnquoteSheet(std::string_view s) {
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return std::string(s);
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      out += s[i];
      if (s[i] == '\'' && s[i + 1] == '\'') ++i;
    }
    return out;
  }

  // Only text that can be a name becomes one: anything else stays a parse error. A name the
  // scanner cannot read back (one starting with a backslash) is none either.
  static void CheckName(std::string_view name) {
    auto ok = [](char c, bool first) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80)
        return true;
      return !first && ((c >= '0' && c <= '9') || c == '.' || c == '?' || c == '\\');
    };
    bool valid = !name.empty();
    for (size_t i = 0; valid && i < name.size(); ++i) valid = ok(name[i], i == 0);
    // The Boolean words read as constants, never as names.
    auto is = [name](std::string_view word) {
      if (name.size() != word.size()) return false;
      for (size_t i = 0; i < word.size(); ++i)
        if (AsciiUpper(name[i]) != word[i]) return false;
      return true;
    };
    if (valid && !is("TRUE") && !is("FALSE")) return;
    std::string msg = "Unknown identifier: ";
    msg.append(name);
    Error(msg);
  }

  static TsErrorValue ErrorFromText(const std::string& text) {
    static const struct {
      const char* text;
      TsErrorValue value;
    } kErrors[] = {{"#NULL!", errEmptyIntersection}, {"#DIV/0!", errDivideByZero},
                   {"#VALUE!", errWrongType},        {"#REF!", errIllegalRef},
                   {"#NAME?", errWrongName},         {"#NUM!", errOverflow},
                   {"#N/A", errArgError},            {"#FORMULA?", errFormulaNotSupported},
                   {"#CALC!", errCalc},              {"#SPILL!", errSpill}};
    for (const auto& e : kErrors)
      if (text.find(e.text) != std::string::npos) return e.value;
    RaiseParserError("Unknown error type.");
  }

  // A call of a function the engine does not know: kept with its name as written (or the
  // plain name of a file's own name) and any number of arguments (an empty one is a missing
  // argument). The current token is the name and stays the closing bracket on return.
  void ParseUnknownCall(uint32_t start, const std::string& upperName, const char* plainName) {
    std::string name = plainName ? std::string(plainName) : scanner_.Word;
    Next();
    if (!keepUnknown_ || Tok() != tkLeftParen || !ValidUnknownName(name))
      Error("Unknown identifier: " + upperName);
    const std::string_view open = Ws();
    Next();
    uint32_t count = 0;
    if (Tok() != tkRightParen) {
      for (;;) {
        if (Tok() == tkRightParen || Tok() == tkListSep) {
          TsFormulaNode m;
          m.Kind = nkMissingArg;
          b_.Emit(m, b_.Size());
        } else {
          ParseExpression();
        }
        ++count;
        if (Tok() != tkListSep) break;
        Attach(b_.Size() - 1, spAfter, Ws());
        Next();
      }
      if (Tok() != tkRightParen)
        Error("Expected right bracket at position " + Pos() + ", but got " + Got());
    }
    const std::string_view close = Ws();
    // LibreOffice writes MULTIPLE.OPERATIONS to OOXML as TABLE with its three or five
    // arguments; the two of the other program's what-if tables stay TABLE.
    const TsExprIdentifierDef* whatIf =
        (count == 3 || count == 5) && upperName == "TABLE" && b_.env_.Dialect != fdOpenDocument
            ? lookup_("MULTIPLE.OPERATIONS")
            : nullptr;
    if (whatIf) {
      TsFormulaNode f;
      f.Kind = nkFunction;
      f.Func.Def = whatIf;
      f.Func.ArgCount = count;
      b_.Emit(f, start);
    } else {
      b_.EmitUnknownCall(name, count, start);
    }
    Attach(b_.Size() - 1, spOpen, open);
    Attach(b_.Size() - 1, spClose, close);
  }

  // One constant of an inline array: a number (with signs), text, boolean or error.
  void ParseArrayConstant() {
    const std::string_view ws = Ws();
    bool negative = false;
    while (Tok() == tkPlus || Tok() == tkMinus) {
      if (Tok() == tkMinus) negative = !negative;
      Next();
    }
    const std::string& tok = scanner_.Token();
    TsFormulaNode n;
    switch (Tok()) {
      case tkNumber: {
        int64_t iv = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), iv);
        double fv = 0.0;
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          n.Kind = nkInteger;
          n.IntValue = negative ? -iv : iv;
        } else if (FormulaTextToFloat(tok, b_.env_.DecimalSeparator, fv)) {
          n.Kind = nkFloat;
          n.FloatValue = negative ? -fv : fv;
        } else {
          Error(tok + " is not a valid floating-point value");
        }
        b_.Emit(n, b_.Size());
        break;
      }
      case tkTrue:
      case tkFalse:
      case tkString:
      case tkError:
        if (negative) Error("A sign needs a number in an array at position " + Pos());
        if (Tok() == tkString) {
          b_.EmitString(tok);
        } else if (Tok() == tkError) {
          b_.EmitError(ErrorFromText(tok));
        } else {
          n.Kind = nkBoolean;
          n.BoolValue = Tok() == tkTrue;
          b_.Emit(n, b_.Size());
        }
        break;
      default:
        Error("Expected a constant in the array at position " + Pos() + ", but got " + Got());
    }
    Attach(b_.Size() - 1, spBefore, ws);
    Next();
    if (Tok() != tkRightBrace) Attach(b_.Size() - 1, spAfter, Ws());
  }

  // "{1,2;3,4}": the current token is the opening brace and stays the closing one on return.
  // Every row has the same number of elements.
  void ParseInlineArray(uint32_t start) {
    Next();
    uint32_t rows = 1, cols = 0, inRow = 0, count = 0;
    for (;;) {
      ParseArrayConstant();
      ++inRow;
      if (++count > kMaxInlineArrayItems) Error("Array constant too large");
      if (Tok() == tkListSep) {
        Next();
        continue;
      }
      if (Tok() == tkArrayRowSep || Tok() == tkRightBrace) {
        if (cols == 0) cols = inRow;
        else if (inRow != cols) Error("Array rows of different lengths at position " + Pos());
        inRow = 0;
        if (Tok() == tkRightBrace) break;
        ++rows;
        Next();
        continue;
      }
      Error("Expected a separator or \"}\" at position " + Pos() + ", but got " + Got());
    }
    TsFormulaNode a;
    a.Kind = nkArray;
    a.Array.Rows = rows;
    a.Array.Cols = cols;
    b_.Emit(a, start);
    Attach(b_.Size() - 1, spClose, Ws());
  }

  // The argument list of a function; the current token is the function name and stays the
  // closing bracket on return.
  void ParseArguments(const TsExprIdentifierDef& def, uint32_t start) {
    int n = def.ArgumentCount();
    bool variable = def.VariableArgumentCount();
    uint32_t absn = static_cast<uint32_t>(n < 0 ? -n : n);
    Next();
    if (Tok() != tkLeftParen)
      Error("Expected left bracket at position " + Pos() + ", but got " + Got());
    const std::string_view open = Ws();
    uint32_t count = 0;
    Next();
    if (n == 0) {
      if (Tok() != tkRightParen)
        Error("Expected right bracket at position " + Pos() + ", but got " + Got());
    } else if (Tok() == tkRightParen) {
      if (def.RequiredArgumentCount() > 0)
        Error("Expected comma (,) at position " + Pos() + ", but got " + Got());
    } else {
      for (;;) {
        if (Tok() == tkRightParen || Tok() == tkListSep) {
          TsFormulaNode m;
          m.Kind = nkMissingArg;
          b_.Emit(m, b_.Size());
        } else {
          ParseExpression();
        }
        ++count;
        bool nextOptional = def.IsOptionalArgument(static_cast<int>(count) + 1);
        if (Tok() == tkListSep) {
          // OpenDocument files hold calls with more arguments than the function takes, which
          // the program that wrote them answers with an error: kept as a call the engine does
          // not compute, so that the formula and its value survive.
          if (!variable && count >= absn && b_.env_.Dialect != fdOpenDocument)
            break;  // too many: reported below
          Attach(b_.Size() - 1, spAfter, Ws());
          Next();
          continue;
        }
        if (Tok() == tkRightParen) {
          if (static_cast<int>(count) < def.RequiredArgumentCount()) {
            if (!EmitImpliedArgument(def, count))
              Error("Expected comma (,) at position " + Pos() + ", but got " + Got());
            ++count;
          }
          break;
        }
        if (Tok() != tkEnd && (variable || (count < absn && !nextOptional)))
          Error("Expected comma (,) at position " + Pos() + ", but got " + Got());
        break;
      }
      if (Tok() != tkRightParen)
        Error("Expected right bracket at position " + Pos() + ", but got " + Got());
    }
    const std::string_view close = Ws();
    if (!variable && count > absn) {
      b_.EmitUnknownCall(def.Name(), count, start);
    } else {
      TsFormulaNode f;
      f.Kind = nkFunction;
      f.Func.Def = &def;
      f.Func.ArgCount = count;
      b_.Emit(f, start);
      if (IsLetCall(f)) [[unlikely]]
        CheckLet();
    }
    Attach(b_.Size() - 1, spOpen, open);
    Attach(b_.Size() - 1, spClose, close);
  }

  // Calls one argument short that the other programs accept: ROUND's digits are 0, and in
  // OpenDocument IF's value when true is TRUE. The argument becomes a constant marked as
  // implied: evaluation and the binary formats see it, the text shows the call as written.
  bool EmitImpliedArgument(const TsExprIdentifierDef& def, uint32_t count) {
    if (count + 1 != static_cast<uint32_t>(def.RequiredArgumentCount())) return false;
    TsFormulaNode m;
    if (def.Name() == "ROUND") {
      m.Kind = nkInteger;
      m.IntValue = 0;
    } else if (def.Name() == "IF" && b_.env_.Dialect == fdOpenDocument) {
      m.Kind = nkBoolean;
      m.BoolValue = true;
    } else {
      return false;
    }
    m.Flags = kImpliedArgument;
    b_.Emit(m, b_.Size());
    return true;
  }

  Builder b_;
  const Lookup& lookup_;
  bool keepUnknown_;  // calls of unknown functions are kept, not refused
  std::string_view source_;
  TsExpressionScanner scanner_;
  std::string prev_;  // the token before the current one, for the messages
  int depth_ = 0;
  std::vector<std::pair<TsFormulaNodeKind, std::string_view>> signs_;  // with their spacing
};

// ---------------------------------------------------------------------------------------------
// RPN arrays

int Arity(const TsFormulaElement& e, const TsExprIdentifierDef* def) {
  switch (e.ElementKind) {
    case fkAdd: case fkSub: case fkMul: case fkDiv: case fkPower: case fkConcat:
    case fkEqual: case fkGreater: case fkGreaterEqual: case fkLess: case fkLessEqual:
    case fkNotEqual:
      return 2;
    case fkPercent: case fkUMinus: case fkUPlus: case fkParen:
      return 1;
    case fkIntersect: case fkRange: case fkUnion:
      return 2;
    case fkFunc:
      if (!def) {  // unknown: the element counts its arguments
        if (e.ParamsNum == 255) RaiseParserError("Unknown identifier: " + e.FuncName);
        return e.ParamsNum;
      }
      if (def->IdentifierType() == itVariable) return 0;
      return def->HasFixedArgumentCount() ? def->ArgumentCount() : e.ParamsNum;
    case fkCellValue: case fkCellRef: case fkCellRange: case fkCellValue3D: case fkCellRef3D:
    case fkCellRange3D: case fkExtCell: case fkExtRange: case fkNumber: case fkInteger:
    case fkString: case fkBool: case fkError: case fkMissingArg: case fkName: case fkExtName:
      return 0;
    case fkArray:
      if (e.Row <= 0 || e.Col <= 0 ||
          int64_t{e.Row} * e.Col > int64_t{kMaxInlineArrayItems})
        RaiseParserError(kMalformedRPN);
      return e.Row * e.Col;
    default:
      RaiseParserError(kMalformedRPN);
  }
}

// The whitespace of an element on the node just built from it.
void AddElementSpacing(Builder& b, const TsFormulaElement& e) {
  ForEachSpacing(e.Spacing, [&b](int place, std::string_view text) {
    if (place == 4) {
      if (b.nodes_.back().Kind <= nkBoolean) b.nodes_.back().Flags = kImpliedArgument;
      return;
    }
    // Only whitespace, so that the text reads back as it prints.
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') RaiseParserError(kMalformedRPN);
    b.AddSpace(b.Size() - 1, static_cast<TsFormulaSpacePlace>(place), text);
  });
}

std::shared_ptr<TsCompiledFormula> BuildFromRPN(const TsRPNFormula& rpn, const TsFormulaEnv& env,
                                                const Lookup& lookup, bool keepUnknown) {
  if (rpn.empty()) return nullptr;
  // Find the elements that belong to the root, checking the stack effect on the way.
  std::vector<const TsExprIdentifierDef*> defs(rpn.size(), nullptr);
  size_t j = rpn.size();
  int64_t need = 1;
  while (need > 0) {
    if (j == 0) RaiseParserError(kMalformedRPN);
    --j;
    const TsFormulaElement& e = rpn[j];
    if (e.ElementKind == fkFunc) {
      defs[j] = lookup(e.FuncName);  // lookups ignore letter case
      if (!defs[j]) defs[j] = PrefixedFunction(lookup, e.FuncName);
      if (!defs[j] && (!keepUnknown || !ValidUnknownName(e.FuncName)))
        RaiseParserError("Unknown identifier: " + e.FuncName);
      if (defs[j] && defs[j]->IdentifierType() != itVariable &&
          Arity(e, defs[j]) < defs[j]->RequiredArgumentCount())
        RaiseParserError("Invalid argument count for function " + defs[j]->Name());
    }
    need += Arity(e, defs[j]) - 1;
  }

  Builder b(env);
  b.nodes_.reserve(rpn.size() - j);
  std::vector<uint32_t> starts;  // subtree starts of the operands not yet consumed
  starts.reserve(16);
  for (size_t i = j; i < rpn.size(); ++i) {
    const TsFormulaElement& e = rpn[i];
    int arity = Arity(e, defs[i]);
    if (starts.size() < static_cast<size_t>(arity)) RaiseParserError(kMalformedRPN);
    uint32_t start = arity > 0 ? starts[starts.size() - arity] : b.Size();
    starts.resize(starts.size() - arity);
    TsFormulaNode n;
    switch (e.ElementKind) {
      case fkCellValue:
      case fkCellRef:
      case fkCellValue3D:
      case fkCellRef3D: {
        if (e.Row < 0 || e.Col < 0) {
          b.EmitError(errIllegalRef);
          break;
        }
        n.Kind = nkCell;
        n.Cell.Row = static_cast<uint32_t>(e.Row);
        n.Cell.Col = static_cast<uint32_t>(e.Col);
        n.Cell.Sheet = -1;
        n.SetRelFlags(e.RelFlags & TsRelativeFlags{rfRow, rfCol});
        if (e.ElementKind == fkCellValue3D || e.ElementKind == fkCellRef3D) {
          n.Is3D = true;
          n.Cell.Sheet = e.Sheet;
          if (!b.SheetExists(e.Sheet)) n.Error = errIllegalRef;
        }
        b.Emit(n, start);
        break;
      }
      case fkCellRange:
      case fkCellRange3D: {
        if (e.Row < 0 || e.Col < 0 || e.Row2 < -1 || e.Col2 < -1) {
          b.EmitError(errIllegalRef);
          break;
        }
        NormalizeRange(n, e.Row, e.Col, e.Row2, e.Col2, e.RelFlags);
        n.Range.Sheet1 = n.Range.Sheet2 = -1;
        if (e.ElementKind == fkCellRange3D) {
          n.Is3D = true;
          int32_t s1 = e.Sheet, s2 = e.Sheet2 == -1 ? e.Sheet : e.Sheet2;
          if (!b.SheetExists(s1) || !b.SheetExists(s2)) n.Error = errIllegalRef;
          if (s1 > s2) std::swap(s1, s2);
          n.Range.Sheet1 = s1;
          n.Range.Sheet2 = s2;
        }
        b.Emit(n, start);
        break;
      }
      case fkExtCell:
      case fkExtRange: {
        const bool cell = e.ElementKind == fkExtCell;
        if (e.Row < 0 || e.Col < 0 || (!cell && (e.Row2 < 0 || e.Col2 < 0))) {
          b.EmitError(errIllegalRef);
          break;
        }
        // A cell's second corner and its flags are the first's.
        NormalizeRange(n, e.Row, e.Col, cell ? -1 : e.Row2, cell ? -1 : e.Col2, e.RelFlags);
        n.Kind = e.ElementKind == fkExtCell ? nkExtCell : nkExtRange;
        n.Range.Sheet1 = e.Sheet;
        n.Range.Sheet2 = e.Sheet2;
        const TsExternalLinks* links = env.Context ? env.Context->FormulaExternalLinks() : nullptr;
        if (!links || !links->SheetName(e.Sheet, e.Sheet2)) n.Error = errIllegalRef;
        b.Emit(n, start);
        break;
      }
      case fkNumber: n.Kind = nkFloat; n.FloatValue = e.DoubleValue; b.Emit(n, start); break;
      case fkInteger: n.Kind = nkInteger; n.IntValue = e.IntValue; b.Emit(n, start); break;
      case fkString: b.EmitString(e.StringValue); break;
      case fkBool: n.Kind = nkBoolean; n.BoolValue = e.DoubleValue != 0; b.Emit(n, start); break;
      case fkError:
        if (e.IntValue <= errOK || e.IntValue > errSpill)
          RaiseParserError(kMalformedRPN);
        b.EmitError(static_cast<TsErrorValue>(e.IntValue));
        break;
      case fkMissingArg: n.Kind = nkMissingArg; b.Emit(n, start); break;
      case fkName: {
        // A structured reference copied through the RPN form: its text.
        const size_t open = e.StringValue.find('[');
        if (open != std::string::npos && e.Sheet < 0) {
          TsTableRefSpec spec;
          std::string error;
          size_t pos = open;
          if (e.StringValue.size() > 1024 || !ScanTableSpec(e.StringValue, pos, spec, error) ||
              pos != e.StringValue.size())
            RaiseParserError(kMalformedRPN);
          b.EmitTableRef(std::string_view(e.StringValue).substr(0, open), spec);
          break;
        }
        if (e.StringValue.empty() || e.StringValue.size() > 255) RaiseParserError(kMalformedRPN);
        b.EmitName(e.StringValue, e.Sheet, e.Sheet >= 0);
        break;
      }
      case fkAdd: n.Kind = nkAdd; b.Emit(n, start); break;
      case fkSub: n.Kind = nkSub; b.Emit(n, start); break;
      case fkMul: n.Kind = nkMul; b.Emit(n, start); break;
      case fkDiv: n.Kind = nkDiv; b.Emit(n, start); break;
      case fkPercent: n.Kind = nkPercent; b.Emit(n, start); break;
      case fkPower: n.Kind = nkPower; b.Emit(n, start); break;
      case fkUMinus: n.Kind = nkUMinus; b.Emit(n, start); break;
      case fkUPlus: n.Kind = nkUPlus; b.Emit(n, start); break;
      case fkConcat: n.Kind = nkConcat; b.Emit(n, start); break;
      case fkEqual: n.Kind = nkEqual; b.Emit(n, start); break;
      case fkGreater: n.Kind = nkGreater; b.Emit(n, start); break;
      case fkGreaterEqual: n.Kind = nkGreaterEqual; b.Emit(n, start); break;
      case fkLess: n.Kind = nkLess; b.Emit(n, start); break;
      case fkLessEqual: n.Kind = nkLessEqual; b.Emit(n, start); break;
      case fkNotEqual: n.Kind = nkNotEqual; b.Emit(n, start); break;
      case fkParen: n.Kind = nkParen; b.Emit(n, start); break;
      case fkIntersect: n.Kind = nkIntersect; b.Emit(n, start); break;
      case fkRange: n.Kind = nkRangeOp; b.Emit(n, start); break;
      case fkUnion: n.Kind = nkUnion; b.Emit(n, start); break;
      case fkExtName: {
        if (e.StringValue.empty() || e.StringValue.size() > 255) RaiseParserError(kMalformedRPN);
        n.Kind = nkExtName;
        n.Name.Offset = static_cast<uint32_t>(b.pool_.size());
        n.Name.Length = static_cast<uint32_t>(e.StringValue.size());
        n.Name.Sheet = e.Sheet;
        TsExternalLinks* links = env.Context ? env.Context->FormulaExternalLinks() : nullptr;
        if (!links || !links->Document(e.Sheet) || links->FindOrAddName(e.Sheet, e.StringValue) < 0)
          n.Error = errIllegalRef;
        b.pool_.append(e.StringValue);
        b.Emit(n, start);
        break;
      }
      case fkArray: {
        // Constants only, as the text form allows.
        for (uint32_t k = start; k < b.Size(); ++k) {
          TsFormulaNodeKind kind = b.nodes_[k].Kind;
          if (kind > nkMissingArg || b.nodes_[k].Span != 1) RaiseParserError(kMalformedRPN);
        }
        n.Kind = nkArray;
        n.Array.Rows = static_cast<uint32_t>(e.Row);
        n.Array.Cols = static_cast<uint32_t>(e.Col);
        b.Emit(n, start);
        break;
      }
      case fkFunc:
        if (!defs[i]) {
          b.EmitUnknownCall(e.FuncName, static_cast<uint32_t>(arity), start);
          break;
        }
        n.Func.Def = defs[i];
        n.Func.ArgCount = static_cast<uint32_t>(arity);
        n.Kind = defs[i]->IdentifierType() == itVariable ? nkVariable : nkFunction;
        b.Emit(n, start);
        break;
      default: RaiseParserError(kMalformedRPN);
    }
    starts.push_back(start);
    if (!e.Spacing.empty()) [[unlikely]]
      AddElementSpacing(b, e);
  }
  if (starts.size() != 1) RaiseParserError(kMalformedRPN);
  return b.Finish();
}

Lookup AllBuiltIns() {
  return [](std::string_view name) { return GetBuiltInExpressionManager().FindIdentifier(name); };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TsExpressionParser

TsExpressionParser::TsExpressionParser(const TsFormulaContext* context, int32_t sheetIndex)
    : context_(context), sheetIndex_(sheetIndex) {}

const TsExprIdentifierDef* TsExpressionParser::IdentifierByName(std::string_view name) const {
  if (const TsExprIdentifierDef* d = own_.FindIdentifier(name)) return d;
  if (builtIns_.Empty()) return nullptr;
  const TsExprIdentifierDef* d = GetBuiltInExpressionManager().FindIdentifier(name);
  return d && builtIns_.Contains(d->Category()) ? d : nullptr;
}

void TsExpressionParser::SetDialect(TsFormulaDialect d) {
  dialect_ = d;
  listSep_ = d == fdOpenDocument ? ';' : ',';
}

void TsExpressionParser::SetCopyCells(const TCell* source, const TCell* destination) {
  copyMode_ = source && destination;
  if (copyMode_) {
    rowShift_ = destination->Row - source->Row;
    colShift_ = destination->Col - source->Col;
    SetBaseCell(source->Row, source->Col);
  } else {
    rowShift_ = colShift_ = 0;
  }
}

TsFormulaEnv TsExpressionParser::Env() const {
  TsFormulaEnv env;
  env.Context = context_;
  env.SheetIndex = sheetIndex_;
  env.Dialect = dialect_;
  env.ListSeparator = listSep_;
  env.DecimalSeparator = settings_.DecimalSeparator;
  env.BaseRow = baseRow_;
  env.BaseCol = baseCol_;
  env.CopyMode = copyMode_;
  env.RowShift = rowShift_;
  env.ColShift = colShift_;
  return env;
}

std::string TsExpressionParser::Expression() const {
  return formula_ ? FormulaToString(*formula_, Env()) : std::string();
}

void TsExpressionParser::SetExpression(const std::string& text) {
  SetLocalizedExpression(settings_, text);
}

std::string TsExpressionParser::GetLocalizedExpression(const TFormatSettings& settings) {
  settings_ = settings;
  return Expression();
}

void TsExpressionParser::SetLocalizedExpression(const TFormatSettings& settings,
                                                const std::string& text) {
  // The same text under the same separators needs no second parse; a text that failed to
  // parse has no tree and is parsed (and refused) again.
  if (formula_ && text == text_ && parsedListSep_ == listSep_ &&
      parsedDecimalSep_ == settings.DecimalSeparator)
    return;
  if (&settings != &settings_) settings_ = settings;
  text_ = text;
  formula_.reset();
  parsedListSep_ = listSep_;
  parsedDecimalSep_ = settings_.DecimalSeparator;
  Lookup lookup = [this](std::string_view name) { return IdentifierByName(name); };
  TsFormulaEnv env = Env();
  TextParser p(env, lookup, keepUnknown_);
  formula_ = p.Parse(text);
}

TsRPNFormula TsExpressionParser::GetRPNFormula() const {
  return formula_ ? FormulaToRPN(*formula_, Env()) : TsRPNFormula();
}

void TsExpressionParser::SetRPNFormula(const TsRPNFormula& rpn) {
  text_.clear();
  formula_.reset();
  Lookup lookup = [this](std::string_view name) { return IdentifierByName(name); };
  formula_ = BuildFromRPN(rpn, Env(), lookup, keepUnknown_);
}

void TsExpressionParser::SetFormula(std::shared_ptr<TsCompiledFormula> f) {
  text_.clear();
  formula_ = std::move(f);
}

bool TsExpressionParser::IterateNodes(
    const std::function<void(TsFormulaNode& node, bool& mustRebuild)>& visitor) {
  bool rebuild = false;
  if (!formula_) return false;
  for (TsFormulaNode& n : formula_->MutableNodes()) {
    if (n.Kind != nkCell && n.Kind != nkRange) continue;
    bool flag = false;
    visitor(n, flag);
    rebuild = rebuild || flag;
  }
  return rebuild;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<TsCompiledFormula> ParseFormula(std::string_view text, const TsFormulaEnv& env) {
  Lookup lookup = AllBuiltIns();
  TextParser p(env, lookup, true);
  return p.Parse(text);
}

std::shared_ptr<TsCompiledFormula> FormulaFromRPN(const TsRPNFormula& rpn,
                                                  const TsFormulaEnv& env) {
  return BuildFromRPN(rpn, env, AllBuiltIns(), true);
}

}  // namespace orla
