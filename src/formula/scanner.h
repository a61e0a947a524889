// Cuts formula text into tokens for the parser. Byte-oriented: letters are ASCII letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orla/formula/table_ref.h"
#include "orla/model/addresses.h"

namespace orla {

enum TsTokenKind : uint8_t {
  tkNumber,
  tkString,
  tkIdentifier,
  tkCell,
  tkPlus,
  tkMinus,
  tkMul,
  tkDiv,
  tkConcat,
  tkPercent,
  tkPower,
  tkLeftParen,
  tkRightParen,
  tkLess,
  tkGreater,
  tkEqual,
  tkNotEqual,
  tkLessEqual,
  tkGreaterEqual,
  tkListSep,
  tkTrue,
  tkFalse,
  tkError,
  tkEnd,
  tkIntersect,  // "!" between two references (OpenDocument's intersection)
  tkLeftBrace,   // "{" opens an inline array
  tkRightBrace,
  tkArrayRowSep,  // between the rows of an inline array (ArrayRowSeparator)
  tkRangeOp,      // ":" between two references that are not one reference token
  tkUnion,        // "~" between two references (OpenDocument's union)
  // a defined name of another workbook: "[1]!Total" (ExternalDoc the position, "1") or
  // OpenDocument "'file:///b.ods'#Total" (ExternalDoc the target); Word holds the name
  tkExtName,
  // a structured reference: TableName (empty for "[@Qty]") and TableSpec
  tkTableRef,
  tkAt  // "@" before an operand: its implicit intersection
};

// Reads a whole text as a number whose decimal separator is the given character.
bool FormulaTextToFloat(std::string_view text, char decimalSeparator, double& out);

class TsExpressionScanner {
 public:
  TsExpressionScanner() { SetSource(std::string_view()); }
  virtual ~TsExpressionScanner() = default;

  // The text is not copied: it must outlive the scan.
  virtual void SetSource(std::string_view text);
  void SetSeparators(char listSeparator, char decimalSeparator) {
    listSep_ = listSeparator;
    decimalSep_ = decimalSeparator;
  }

  TsTokenKind GetToken();

  const std::string& Token() const { return token_; }
  TsTokenKind TokenType() const { return kind_; }
  // 1-based position of the current character; 0 for an empty source.
  uint32_t Pos() const { return source_.empty() ? 0 : static_cast<uint32_t>(pos_ + 1); }

  // OpenDocument text: "[" opens a cell reference, unless "[@" or "[[" (a structured
  // reference without its table's name).
  void SetOpenDocument(bool ods) { ods_ = ods; }

  // Whitespace came before the current token.
  bool SpaceBefore = false;
  // That whitespace as written.
  std::string_view Space() const { return source_.substr(spaceStart_, spaceEnd_ - spaceStart_); }
  // The last tkIdentifier as written (Token() has it in lower case).
  std::string Word;

  // Fields of the last tkCell token.
  int32_t Row = -1, Col = -1, Row2 = -1, Col2 = -1;
  TsRelativeFlags Flags;
  std::string SheetName, SheetName2;
  // The cell was written with "#" after it ("A1#"): the anchor's whole spill range.
  bool SpillRef = false;
  // The other workbook of an OpenDocument reference ("['file:///b.ods'#$Sheet1.A1]"); empty
  // for references into this one. The A1 form ("[1]Sheet1!A1") keeps its "[1]" in SheetName.
  std::string ExternalDoc;
  // tkExtName: ExternalDoc is the document's position in the list ("[1]!Total").
  bool ExternalByPosition = false;
  // Fields of the last tkTableRef token.
  std::string TableName;
  TsTableRefSpec TableSpec;

 private:
  char Cur() const { return pos_ < source_.size() ? source_[pos_] : '\0'; }
  char Peek() const { return pos_ + 1 < source_.size() ? source_[pos_ + 1] : '\0'; }
  bool AtEnd() const { return pos_ >= source_.size(); }
  bool IsDelimiter(char c) const;
  bool IsWordDelimiter(char c) const;
  bool IsDigit(char c) const { return (c >= '0' && c <= '9') || c == decimalSep_; }

  TsTokenKind DoDelimiter();
  TsTokenKind DoString();
  TsTokenKind DoNumber();
  TsTokenKind DoError();
  TsTokenKind DoIdentifier();
  TsTokenKind DoODSCell();
  // A structured reference without the table's name: the bracket part at the current "[".
  TsTokenKind DoTableRef(size_t start);
  // Whether the "[" at i opens the bracket part of a structured reference after the name in
  // token_ (not the file part of a reference into another workbook, "[b.xlsx]Sheet1!A1"),
  // judged by the balanced brackets only.
  bool TableSpecAt(size_t i) const;
  // Whether a word can name a table before a "[": no sheet, range, quote or "$" in it.
  static bool PlainName(std::string_view word);
  // Whether a name (or "!") goes on at i, past a bracket part.
  bool NameFollows(size_t i) const;
  // Whether the "[" at the current position opens an OpenDocument cell reference.
  bool ODSCellAhead() const;
  // Whether "[1]Sheet1!A1" (a reference into another workbook) starts at the current "[".
  bool ExternalA1Ahead() const;
  size_t QuotedWorkbookEnd(size_t at) const;
  // Whole columns or rows ("A:C", "$3:$5", "Sheet2!K:K") in text the cell parser refused;
  // true with the tkCell fields set.
  bool TryWholeLines(std::string_view text);
  // Sets the fields of whole columns (rows): the other dimension spans the sheet, absolute.
  void SetWholeLines(bool columns, bool relative1, bool relative2);
  // "[1]!Total" or "'file:///b.ods'#Total" in token_: true with the tkExtName fields set.
  bool TryExternalName();
  // The end of a deleted OpenDocument reference ("[.#REF!]") at the current "[", else 0.
  size_t BrokenODSReferenceEnd() const;
  // Whether a row range ("3:5") starts at the current position.
  bool RowRangeAhead() const;
  [[noreturn]] void ScanError(const std::string& message) const;

  std::string_view source_;
  size_t pos_ = 0;
  uint32_t spaceStart_ = 0, spaceEnd_ = 0;
  std::string token_;
  TsTokenKind kind_ = tkEnd;
  char listSep_ = ',';
  char decimalSep_ = '.';
  bool ods_ = false;
};

}  // namespace orla
