#include "orla/formula/scanner.h"

#include <charconv>
#include <cstring>

#include "orla/formula/exceptions.h"
#include "orla/formula/formula.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"

namespace orla {

namespace {

bool IsWhiteSpace(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }
// Asked of every character of a word: a switch, not a search of the set.
bool IsOperatorChar(char c) {
  switch (c) {
    case '%': case '&': case '(': case ')': case '*': case '+': case '-': case '/': case '<':
    case '=': case '>': case '^':
      return true;
    default:
      return false;
  }
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsErrorChar(char c) { return c != '\0' && std::strchr("!#/0?ADEFILMNORUV", c) != nullptr; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Reads text as a floating-point number with the given decimal separator; the whole text must
// be a number.
bool TextToFloat(std::string_view text, char decimalSeparator, double& out) {
  if (text.empty()) return false;
  char buf[64];
  std::string tmp;
  const char* p;
  if (text.size() < sizeof buf) {
    std::memcpy(buf, text.data(), text.size());
    p = buf;
  } else {
    tmp.assign(text);
    p = tmp.data();
  }
  char* w = const_cast<char*>(p);
  for (size_t i = 0; i < text.size(); ++i) {
    if (w[i] == decimalSeparator)
      w[i] = '.';
    else if (w[i] == '.' && decimalSeparator != '.')
      return false;
  }
  auto r = std::from_chars(p, p + text.size(), out);
  return r.ec == std::errc() && r.ptr == p + text.size();
}

}  // namespace

bool FormulaTextToFloat(std::string_view text, char decimalSeparator, double& out) {
  return TextToFloat(text, decimalSeparator, out);
}

void TsExpressionScanner::SetSource(std::string_view text) {
  source_ = text;
  pos_ = 0;
  token_.clear();
  kind_ = tkEnd;
}

bool TsExpressionScanner::IsDelimiter(char c) const {
  return IsOperatorChar(c) || c == listSep_ || c == '{' || c == '}' || c == '~' ||
         c == ArrayRowSeparator(listSep_);
}

bool TsExpressionScanner::IsWordDelimiter(char c) const {
  return IsWhiteSpace(c) || IsDelimiter(c);
}

void TsExpressionScanner::ScanError(const std::string& message) const {
  throw EExprScanner(message);
}

TsTokenKind TsExpressionScanner::GetToken() {
  token_.clear();
  const size_t before = pos_;
  while (!AtEnd() && IsWhiteSpace(Cur())) ++pos_;
  SpaceBefore = pos_ != before;
  spaceStart_ = static_cast<uint32_t>(before);
  spaceEnd_ = static_cast<uint32_t>(pos_);
  TsTokenKind k;
  char c = Cur();
  if (c == '[' && !AtEnd()) {
    const char next = Peek();
    if (ExternalA1Ahead())
      k = DoIdentifier();
    else if (next == '@' || next == '[' || (!ods_ && !ODSCellAhead()))
      k = DoTableRef(pos_);
    else
      k = DoODSCell();
  }
  else if (AtEnd())
    k = tkEnd;
  else if (IsDelimiter(c))
    k = DoDelimiter();
  else if (c == '"')
    k = DoString();
  else if (IsDigit(c) && RowRangeAhead())
    k = DoIdentifier();
  else if (IsDigit(c))
    k = DoNumber();
  else if (c == '#')
    k = DoError();
  else if (c == '@' && !ods_) {
    token_ = "@";
    ++pos_;
    k = tkAt;
  }
  else if (c == '!') {
    token_ = "!";
    ++pos_;
    k = tkIntersect;
  } else if (c == ':' || c == '~') {
    token_ = c;
    ++pos_;
    k = c == ':' ? tkRangeOp : tkUnion;
  } else if (IsLetter(c) || c == '$' || c == '\'' || c == '_' ||
             static_cast<unsigned char>(c) >= 0x80)
    k = DoIdentifier();
  else
    ScanError("Unknown character at pos " + std::to_string(Pos()) + ": \"" + std::string(1, c) +
              "\"");
  kind_ = k;
  return k;
}

bool TsExpressionScanner::ExternalA1Ahead() const {
  size_t close = QuotedWorkbookEnd(pos_);
  if (close != std::string_view::npos) {
    // "['file:///b.xlsx']Sheet1!A1", "['b c.xlsx']'My sheet'!A1": a sheet part follows;
    // "['file:///b.xlsx']!Total": a name of the workbook.
    const size_t i = close + 1;
    if (i >= source_.size()) return false;
    if (source_[i] == '\'') return source_.find("'!", i + 1) != std::string_view::npos;
    for (size_t k = i; k < source_.size() && !IsWordDelimiter(source_[k]); ++k)
      if (source_[k] == '!') return true;
    return false;
  }
  close = source_.find(']', pos_ + 1);
  if (close == std::string_view::npos || close == pos_ + 1) return false;
  if (source_.substr(pos_ + 1, close - pos_ - 1).find('[') != std::string_view::npos) return false;
  size_t i = close + 1;
  if (i >= source_.size()) return false;
  char c = source_[i];
  if (c == '!') {  // a name of the workbook: "[1]!Total"
    for (size_t k = pos_ + 1; k < close; ++k)
      if (source_[k] < '0' || source_[k] > '9') return false;
    return true;
  }

  if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_' && static_cast<unsigned char>(c) < 0x80)
    return false;
  for (; i < source_.size() && !IsWordDelimiter(source_[i]); ++i)
    if (source_[i] == '!') return true;
  return false;
}

bool TsExpressionScanner::RowRangeAhead() const {
  // Digits, ":", an optional "$" and digits, then the end of the word: "3:5", or a range
  // operator after it ("3:5:A1", as a row range before a name or cell prints).
  size_t i = pos_;
  auto digits = [this, &i] {
    size_t start = i;
    while (i < source_.size() && source_[i] >= '0' && source_[i] <= '9') ++i;
    return i > start;
  };
  if (!digits() || i >= source_.size() || source_[i] != ':') return false;
  ++i;
  if (i < source_.size() && source_[i] == '$') ++i;
  if (!digits()) return false;
  return i >= source_.size() || IsWordDelimiter(source_[i]) || source_[i] == ':';
}

TsTokenKind TsExpressionScanner::DoDelimiter() {
  char c = Cur();
  token_ += c;
  ++pos_;
  if ((c == '<' || c == '>') && !AtEnd()) {
    char d = Cur();
    if ((c == '<' && d == '>') || d == '=') {
      token_ += d;
      ++pos_;
      if (c == '<') return d == '>' ? tkNotEqual : tkLessEqual;
      return tkGreaterEqual;
    }
  }
  if (c == listSep_) return tkListSep;
  if (c == ArrayRowSeparator(listSep_)) return tkArrayRowSep;
  switch (c) {
    case '{': return tkLeftBrace;
    case '}': return tkRightBrace;
    case '%': return tkPercent;
    case '&': return tkConcat;
    case '(': return tkLeftParen;
    case ')': return tkRightParen;
    case '*': return tkMul;
    case '+': return tkPlus;
    case '-': return tkMinus;
    case '/': return tkDiv;
    case '<': return tkLess;
    case '=': return tkEqual;
    case '>': return tkGreater;
    case '^': return tkPower;
    case '~': return tkUnion;
    default: ScanError("Unknown delimiter character: \"" + std::string(1, c) + "\"");
  }
}

TsTokenKind TsExpressionScanner::DoString() {
  ++pos_;  // opening quote
  for (;;) {
    if (AtEnd()) ScanError("Unterminated string");
    char c = Cur();
    if (c == '"') {
      if (Peek() == '"' && pos_ + 1 < source_.size()) {
        token_ += '"';
        pos_ += 2;
        continue;
      }
      break;
    }
    token_ += c;
    ++pos_;
  }
  ++pos_;  // closing quote
  return tkString;
}

TsTokenKind TsExpressionScanner::DoNumber() {
  char prev = 0;
  while (!AtEnd()) {
    char c = Cur();
    if (IsWordDelimiter(c) && prev != 'E') break;
    if (!IsDigit(c)) {
      bool ok = (!token_.empty() && (c == 'E' || c == 'e')) ||
                (!token_.empty() && (c == '+' || c == '-') && prev == 'E');
      if (!ok) ScanError("Unexpected character in number : " + std::string(1, c));
    }
    token_ += c;
    prev = Upper(c);
    ++pos_;
  }
  double v;
  if (!TextToFloat(token_, decimalSep_, v)) ScanError("Invalid numerical value : " + token_);
  return tkNumber;
}

TsTokenKind TsExpressionScanner::DoError() {
  // A complete error text ends the literal, so that "#N/A/2" and "#REF!/2" keep their
  // division.
  static const char* const kErrorTexts[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                            "#NAME?", "#NUM!",   "#N/A",    "#FORMULA?"};
  while (!AtEnd() && IsErrorChar(Cur())) {
    token_ += Cur();
    ++pos_;
    for (const char* e : kErrorTexts)
      if (token_ == e) return tkError;
  }
  return tkError;
}

// The position of the "]" that closes a workbook written as quoted text at "[" at, as in
// "['file:///b.xlsx']Sheet1!A1" (a quote inside doubled); npos for anything else.
size_t TsExpressionScanner::QuotedWorkbookEnd(size_t at) const {
  if (at + 1 >= source_.size() || source_[at] != '[' || source_[at + 1] != '\'') return std::string_view::npos;
  for (size_t i = at + 2; i < source_.size(); ++i) {
    if (source_[i] != '\'') continue;
    if (i + 1 < source_.size() && source_[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i + 1 < source_.size() && source_[i + 1] == ']' && i > at + 2 ? i + 1 : std::string_view::npos;
  }
  return std::string_view::npos;
}

TsTokenKind TsExpressionScanner::DoIdentifier() {
  ExternalDoc.clear();
  // A workbook written as quoted text is one piece of the word, whatever it holds.
  if (const size_t close = QuotedWorkbookEnd(pos_); close != std::string_view::npos) {
    token_.append(source_.substr(pos_, close + 1 - pos_));
    pos_ = close + 1;
  }
  // OpenDocument marks an absolute sheet before its quotes ("$'My Sheet'.A1").
  bool quoted = Cur() == '\'' || (ods_ && Cur() == '$' && Peek() == '\'');
  SpillRef = false;
  bool hash = false;  // the word ended in "#" ("A1#")
  // No reference holds a third ":" ("Sheet1:Sheet2!A1:B2" has two): the word ends there, so
  // that chains of range operators are not read again and again.
  int colons = 0;
  size_t tableEnd = 0;  // past the bracket part of a structured reference after the word
  while (!AtEnd()) {
    char c = Cur();
    if (IsWordDelimiter(c) && !quoted) break;
    if (c == '[' && !quoted && !token_.empty() && PlainName(token_)) {
      // The bracket part is read at once: a name or "!" after it makes it the file part of
      // another workbook's reference instead, which the word goes on to take.
      size_t end = pos_;
      std::string error;
      if (ScanTableSpec(source_, end, TableSpec, error)) {
        if (!NameFollows(end)) {
          tableEnd = end;
          break;
        }
      } else if (TableSpecAt(pos_)) {
        ScanError(error + " (at position " + std::to_string(end + 1) + ")");
      }
    }
    if (c == ':' && !quoted && ++colons == 3) break;
    if (c == '#' && !quoted && !token_.empty() && !ods_ &&
        (pos_ + 1 >= source_.size() || IsWordDelimiter(source_[pos_ + 1]) ||
         source_[pos_ + 1] == ':')) {
      hash = true;
      ++pos_;
      break;
    }
    token_ += c;
    ++pos_;
    if (quoted && token_.size() > 1 && Cur() == '\'' && !AtEnd()) {
      // A doubled quote inside a quoted sheet name keeps the name open.
      if (Peek() == '\'' && pos_ + 1 < source_.size()) {
        token_ += "''";
        pos_ += 2;
        continue;
      }
      quoted = false;
    }
  }
  if (tableEnd != 0) {
    TableName = token_;
    token_.assign(source_.substr(pos_ - TableName.size(), tableEnd - pos_ + TableName.size()));
    pos_ = tableEnd;
    return tkTableRef;
  }
  if (TryExternalName()) return tkExtName;
  // A reference whose cells were deleted, as other programs write it with its sheet
  // ("Sheet1!#REF!"): the error, as this program writes it.
  if (token_.size() > 6 && std::string_view(token_).ends_with("!#REF!")) {
    token_ = "#REF!";
    return tkError;
  }
  SheetName.clear();
  SheetName2.clear();
  uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  TsRelativeFlags fl;
  const uint32_t kMaxIndex = 0x7FFFFFFF;
  bool isCell = false, parenFollows = false;
  for (;;) {
    isCell = ParseSheetCellRangeString(token_, SheetName, SheetName2, r1, c1, r2, c2, fl) &&
             r1 <= kMaxIndex && c1 <= kMaxIndex &&
             (r2 == kNoAddressIndex) == (c2 == kNoAddressIndex) &&
             (r2 == kNoAddressIndex || (r2 <= kMaxIndex && c2 <= kMaxIndex));
    // A word that ends in ":" names no function: the bracket after it opens an operand.
    parenFollows = !AtEnd() && Cur() == '(' && token_.back() != ':';
    if (!isCell && !parenFollows && TryWholeLines(token_)) return tkCell;
    // No function name holds a ":": before a bracket, "B2:F2(" is the cell B2, ":" and a call.
    if (isCell && !(parenFollows && token_.find(':') != std::string::npos)) break;
    // A ":" that does not make one reference is the range operator between two operands
    // ("A1:INDEX(...)", "Sheet1!A1:Sheet1!B2"): the word ends before it. The last one first, so
    // that the longest reference wins ("A:D:D" is the columns A:D, then ":D").
    size_t colon = std::string::npos;
    bool inQuotes = false;
    for (size_t i = 0; i < token_.size(); ++i) {
      if (token_[i] == '\'') inQuotes = !inQuotes;
      else if (token_[i] == ':' && !inQuotes && i > 0) colon = i;
    }
    if (colon == std::string::npos) break;
    pos_ -= token_.size() - colon;
    token_.resize(colon);
    SheetName.clear();
    SheetName2.clear();
  }
  if (hash && !(isCell && !parenFollows && r2 == kNoAddressIndex))
    ScanError("\"#\" follows only a cell: " + token_ + "#");
  SpillRef = hash;
  if (isCell && !parenFollows) {
    Row = static_cast<int32_t>(r1);
    Col = static_cast<int32_t>(c1);
    Row2 = r2 == kNoAddressIndex ? -1 : static_cast<int32_t>(r2);
    Col2 = c2 == kNoAddressIndex ? -1 : static_cast<int32_t>(c2);
    Flags = fl;
    return tkCell;
  }
  Word = token_;
  for (char& ch : token_) ch = Lower(ch);
  if (!parenFollows) {
    if (token_ == "true") return tkTrue;
    if (token_ == "false") return tkFalse;
  }
  return tkIdentifier;
}

bool TsExpressionScanner::ODSCellAhead() const {
  // Other dialects read OpenDocument's bracketed references too ("[.A1]", "[Sheet2.B2:.C3]",
  // "['My Sheet'.A1]", "[.#REF!]"): a dot or quote before the closing bracket. A column name
  // with a dot is written "[[A.B]]".
  if (BrokenODSReferenceEnd()) return true;
  for (size_t i = pos_ + 1; i < source_.size() && source_[i] != ']'; ++i)
    if (source_[i] == '.' || source_[i] == '\'' || source_[i] == '[') return true;
  return false;
}

bool TsExpressionScanner::PlainName(std::string_view word) {
  for (char c : word)
    if (c == '!' || c == ':' || c == '\'' || c == '$' || c == '[' || c == ']') return false;
  return true;
}

bool TsExpressionScanner::NameFollows(size_t i) const {
  const char n = i < source_.size() ? source_[i] : '\0';
  return IsLetter(n) || (n >= '0' && n <= '9') || n == '_' || n == '!' ||
         static_cast<unsigned char>(n) >= 0x80;
}

bool TsExpressionScanner::TableSpecAt(size_t i) const {
  // The name before it is a plain word: no sheet, range, quote or "$" in it.
  if (!PlainName(token_)) return false;
  // Past the balanced brackets a name or "!" follows only the file part of another workbook's
  // reference. Unbalanced brackets are read as a structured reference, which says what is
  // missing.
  size_t depth = 0;
  for (; i < source_.size(); ++i) {
    const char c = source_[i];
    if (c == '\'') {
      ++i;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      return !NameFollows(i + 1);
    }
  }
  return true;
}

TsTokenKind TsExpressionScanner::DoTableRef(size_t start) {
  std::string error;
  if (!ScanTableSpec(source_, pos_, TableSpec, error))
    ScanError(error + " (at position " + std::to_string(Pos()) + ")");
  TableName.clear();
  token_.assign(source_.substr(start, pos_ - start));
  return tkTableRef;
}

bool TsExpressionScanner::TryExternalName() {
  std::string_view t = token_;
  std::string_view doc, name;
  if (t.size() > 3 && t.front() == '[') {
    size_t close = t.size() > 2 && t[1] == '\'' ? t.find("']!") : t.find(']');
    if (close != std::string_view::npos && t[1] == '\'') {
      // "['file:///b.xlsx']!Total": the workbook by its target.
      ExternalDoc = UnquoteStr(t.substr(1, close));
      ExternalByPosition = false;
      Word.assign(t.substr(close + 3));
      return !ExternalDoc.empty() && !Word.empty();
    }
    if (close == std::string_view::npos || close + 1 >= t.size() || t[close + 1] != '!')
      return false;
    doc = t.substr(1, close - 1);
    name = t.substr(close + 2);
    for (char c : doc)
      if (c < '0' || c > '9') return false;
    ExternalByPosition = true;
  } else if (t.size() > 3 && t.front() == '\'') {
    // The quoted target ends at a single quote followed by "#".
    size_t i = 1;
    std::string target;
    for (; i < t.size(); ++i) {
      if (t[i] != '\'') {
        target += t[i];
        continue;
      }
      if (i + 1 < t.size() && t[i + 1] == '\'') {
        target += '\'';
        ++i;
        continue;
      }
      break;
    }
    if (i + 2 >= t.size() || t[i + 1] != '#' || t[i + 2] == '$') return false;
    name = t.substr(i + 2);
    ExternalDoc = std::move(target);
    ExternalByPosition = false;
    Word.assign(name);
    return !ExternalDoc.empty();
  } else {
    return false;
  }
  if (doc.empty() || name.empty()) return false;
  ExternalDoc.assign(doc);
  Word.assign(name);
  return true;
}

void TsExpressionScanner::SetWholeLines(bool columns, bool relative1, bool relative2) {
  Flags = TsRelativeFlags{};
  if (columns) {
    Row = 0;
    Row2 = static_cast<int32_t>(kWholeColumnLastRow);
    Flags.Set(rfCol, relative1);
    Flags.Set(rfCol2, relative2);
  } else {
    Col = 0;
    Col2 = static_cast<int32_t>(kWholeRowLastCol);
    Flags.Set(rfRow, relative1);
    Flags.Set(rfRow2, relative2);
  }
}

bool TsExpressionScanner::TryWholeLines(std::string_view text) {
  // The sheet part ends at the last "!"; what follows has no quotes.
  size_t bang = text.rfind('!');
  std::string_view prefix = bang == std::string_view::npos ? std::string_view() : text.substr(0, bang + 1);
  std::string_view ref = text.substr(prefix.size());
  size_t colon = ref.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view a = ref.substr(0, colon), b = ref.substr(colon + 1);
  auto kind = [](std::string_view p) {  // 1 letters, 2 digits, 0 neither
    if (!p.empty() && p.front() == '$') p.remove_prefix(1);
    if (p.empty() || p.size() > 10) return 0;
    bool letters = true, digits = true;
    for (char c : p) {
      letters = letters && IsLetter(c);
      digits = digits && c >= '0' && c <= '9';
    }
    return letters ? 1 : digits ? 2 : 0;
  };
  int ka = kind(a), kb = kind(b);
  if (ka == 0 || ka != kb) return false;
  // Made a cell range of the first row (column) and read with the sheet part as usual.
  auto corner = [ka](std::string_view p) {
    std::string t(p);
    return ka == 1 ? t + "1" : "A" + t;
  };
  std::string range = std::string(prefix) + corner(a) + ':' + corner(b);
  uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  TsRelativeFlags fl;
  std::string s1, s2;
  if (!ParseSheetCellRangeString(range, s1, s2, r1, c1, r2, c2, fl) || r2 == kNoAddressIndex)
    return false;
  const uint32_t kMaxIndex = 0x7FFFFFFF;
  if (r1 > kMaxIndex || r2 > kMaxIndex || c1 > kMaxIndex || c2 > kMaxIndex) return false;
  SheetName = std::move(s1);
  SheetName2 = std::move(s2);
  Row = static_cast<int32_t>(r1);
  Col = static_cast<int32_t>(c1);
  Row2 = static_cast<int32_t>(r2);
  Col2 = static_cast<int32_t>(c2);
  bool columns = ka == 1;
  SetWholeLines(columns, fl.Contains(columns ? rfCol : rfRow),
                fl.Contains(columns ? rfCol2 : rfRow2));
  return true;
}

// A reference whose cells or sheet were deleted, as OpenDocument writes it ("[.#REF!]",
// "[$#REF!.A1]", "[.A1:.#REF!]", "[#REF!]"): its text up to the closing bracket, outside quotes,
// holds "#REF!". Returns the position after the bracket, or 0.
size_t TsExpressionScanner::BrokenODSReferenceEnd() const {
  bool quoted = false, broken = false;
  for (size_t i = pos_ + 1; i < source_.size(); ++i) {
    const char c = source_[i];
    if (c == '\'') quoted = !quoted;
    else if (!quoted && c == ']') return broken ? i + 1 : 0;
    else if (!quoted && c == '#' && source_.substr(i, 5) == "#REF!") broken = true;
  }
  return 0;
}

TsTokenKind TsExpressionScanner::DoODSCell() {
  static const char* const kIllegal = "Illegal structure of an OpenDocument cell range.";
  if (const size_t end = BrokenODSReferenceEnd()) {
    token_ = "#REF!";
    pos_ = end;
    return tkError;
  }
  SheetName.clear();
  SheetName2.clear();
  ExternalDoc.clear();
  Row = Col = Row2 = Col2 = -1;
  Flags = TsRelativeFlags{rfRow, rfCol, rfRow2, rfCol2};
  token_.clear();
  int state = 0;
  bool dollar = false;
  char prev = 0;
  int64_t value = 0;
  const int64_t kMax = 0x7FFFFFFF;
  ++pos_;  // "["
  while (!AtEnd() && Cur() != ']') {
    char c = Cur();
    if (c == '$') {
      if (prev == 0 || prev == ':') {
        dollar = true;
      } else if (state == 1) {
        Flags.Exclude(prev == '.' ? rfCol : rfRow);
      } else if (state == 4) {
        Flags.Exclude(prev == '.' ? rfCol2 : rfRow2);
      } else if (state == 2 || state == 5) {
        ScanError(kIllegal);
      }
    } else if (c == '\'') {
      if (dollar || prev == 0 || prev == ':') {
        // a quoted sheet name; a doubled quote stands for one
        token_.clear();
        ++pos_;
        for (;;) {
          if (AtEnd()) ScanError("Unexpected end of expression");
          if (Cur() == '\'') {
            if (Peek() == '\'' && pos_ + 1 < source_.size()) {
              token_ += '\'';
              pos_ += 2;
              continue;
            }
            break;
          }
          token_ += Cur();
          ++pos_;
        }
        dollar = false;
        // "'file:///b.ods'#$Sheet1": the quoted text named another workbook.
        if (state == 0 && Peek() == '#') {
          ExternalDoc = std::move(token_);
          token_.clear();
        }
      }
    } else if (c == '#' && prev == '\'' && state == 0 && token_.empty() && !ExternalDoc.empty()) {
      c = 0;  // the sheet name follows as at the start of a reference
    } else if (c == '.') {
      if (state == 0) {
        SheetName = token_;
        state = 1;
      } else if (state == 3) {
        SheetName2 = token_;
        state = 4;
      } else {
        ScanError(kIllegal);
      }
      token_.clear();
      value = 0;
    } else if (c == ':') {
      if (state == 1 && value > 0 && prev != '.' && prev != '$') {
        Col = static_cast<int32_t>(value - 1);  // "[.A:.C]": whole columns
      } else if (state != 2 || value <= 0) {
        ScanError(kIllegal);
      } else {
        Row = static_cast<int32_t>(value - 1);
      }
      state = 3;
      token_.clear();
    } else if (state == 0 || state == 3) {
      token_ += c;
    } else if ((state == 2 || state == 5) && !(c >= '0' && c <= '9')) {
      // After the row digits only the end or the second corner may follow.
      ScanError(kIllegal);
    } else if (c >= '0' && c <= '9') {
      int d = c - '0';
      if (state == 1) {
        Col = static_cast<int32_t>(value - 1);
        value = d;
        state = 2;
      } else if (state == 4) {
        Col2 = static_cast<int32_t>(value - 1);
        value = d;
        state = 5;
      } else {
        value = value * 10 + d;
      }
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      value = value * 26 + (Upper(c) - 'A' + 1);
      // Columns go as far as in A1 references, so that the printed form reads back.
      if (value > int64_t{kMaxAddressColumn} + 1) ScanError(kIllegal);
    } else {
      ScanError(kIllegal);
    }
    if (value > kMax) ScanError(kIllegal);
    prev = c;
    ++pos_;
  }
  if (AtEnd())
    ScanError("Expected right square bracket at positon " + std::to_string(Pos()) + ", but got " +
              (AtEnd() ? std::string() : std::string(1, Cur())));
  // "['file:///b.ods'#Total]": a defined name of the other workbook.
  if (state == 0 && !ExternalDoc.empty() && !token_.empty() && Row < 0 && Col < 0) {
    Word = token_;
    ExternalByPosition = false;
    ++pos_;  // "]"
    return tkExtName;
  }
  if (state == 2) {
    if (value <= 0) ScanError(kIllegal);
    Row = static_cast<int32_t>(value - 1);
  } else if (state == 5) {
    if (value <= 0) ScanError(kIllegal);
    Row2 = static_cast<int32_t>(value - 1);
  } else if (state == 4 && value > 0 && prev != '.' && prev != '$') {
    Col2 = static_cast<int32_t>(value - 1);
  }
  // Whole columns ("[.A:.C]") and whole rows ("[.3:.5]"); a "$" after the dot went to the
  // column flags in both.
  const TsRelativeFlags written = Flags;
  if (Row < 0 && Row2 < 0 && Col >= 0 && Col2 >= 0)
    SetWholeLines(true, written.Contains(rfCol), written.Contains(rfCol2));
  else if (Col < 0 && Col2 < 0 && Row >= 0 && Row2 >= 0)
    SetWholeLines(false, written.Contains(rfCol), written.Contains(rfCol2));
  if (Col2 == -1) Flags.Exclude(rfCol2);
  if (Row2 == -1) Flags.Exclude(rfRow2);
  // A corner without row or column is no reference the parser could use.
  if (Row < 0 || Col < 0 || (Row2 < 0) != (Col2 < 0)) ScanError(kIllegal);
  ++pos_;  // "]"
  return tkCell;
}

}  // namespace orla
