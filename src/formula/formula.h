// The stored form of a parsed formula: one flat array of nodes in post-order (which is RPN
// order, the root last) plus a pool for the texts of string constants. Every walk over it
// (printing, RPN output, reference visits) uses an explicit stack, never recursion, so a
// formula of any depth is safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formula/registry.h"
#include "orla/formula/result.h"
#include "orla/model/rpn.h"
#include "orla/model/addresses.h"
#include "orla/model/external_links.h"
#include "orla/model/tables.h"
#include "orla/model/types.h"

namespace orla {

enum TsFormulaDialect : uint8_t { fdExcelA1, fdExcelR1C1, fdOpenDocument };

enum TsFormulaNodeKind : uint8_t {
  // leaves
  nkInteger,
  nkFloat,
  nkString,
  nkBoolean,
  nkError,
  nkMissingArg,
  nkCell,
  nkRange,
  nkVariable,
  // one operand
  nkUPlus,
  nkUMinus,
  nkPercent,
  nkParen,
  // two operands
  nkAdd,
  nkSub,
  nkMul,
  nkDiv,
  nkPower,
  nkConcat,
  nkEqual,
  nkNotEqual,
  nkLess,
  nkGreater,
  nkLessEqual,
  nkGreaterEqual,
  // any number of operands
  nkFunction,
  // leaves: a cell or a range of another workbook. The Range fields hold the corners (a cell
  // has both corners equal), Sheet1 the document's index in the external links and Sheet2
  // the sheet's index in that document.
  nkExtCell,
  nkExtRange,
  // two references: the cells both hold (a space in A1 text, "!" in OpenDocument text)
  nkIntersect,
  // a call of a function the engine does not know, kept by its name as written
  nkUnknownFunction,
  // a leaf: a defined name, resolved when the formula is evaluated
  nkName,
  // an inline array of constants: its Array.Rows x Array.Cols elements, row by row
  nkArray,
  // two references: the smallest range holding both (":" between references that are not
  // one range token, "A1:INDEX(B1:B9,3)")
  nkRangeOp,
  // two references: all areas of both ("," inside brackets in A1 text, "~" in OpenDocument)
  nkUnion,
  // a leaf: a defined name of another workbook, kept as written. Name.Sheet holds the
  // document's index in the external links.
  nkExtName,
  // a leaf: a structured reference to a table by its name ("Sales[[#This Row],[Qty]]"),
  // resolved against the workbook's tables when the formula is evaluated
  nkTableRef
};

inline bool IsUnaryNode(TsFormulaNodeKind k) { return k >= nkUPlus && k <= nkParen; }
inline bool IsBinaryNode(TsFormulaNodeKind k) {
  return (k >= nkAdd && k <= nkGreaterEqual) || k == nkIntersect || k == nkRangeOp ||
         k == nkUnion;
}
inline bool IsExternalNode(TsFormulaNodeKind k) {
  return k == nkExtCell || k == nkExtRange || k == nkExtName;
}

struct TsFormulaStrRef {
  uint32_t Offset, Length;  // into the formula's string pool
};
struct TsFormulaCellRef {
  uint32_t Row, Col;
  int32_t Sheet;  // -1: the formula's own sheet
};
struct TsFormulaRangeRef {
  uint32_t Row1, Col1, Row2, Col2;  // Row1 <= Row2, Col1 <= Col2
  int32_t Sheet1, Sheet2;           // -1: the formula's own sheet; Sheet1 <= Sheet2
};
// A defined name: its text as written (in the pool); Sheet names the sheet of a qualified
// name ("Sheet1!Rate", Is3D set), -1 otherwise. Offset and Length share Str's place.
struct TsFormulaNameRef {
  uint32_t Offset, Length;
  int32_t Sheet;
};
struct TsFormulaArrayRef {
  uint32_t Rows, Cols;
};
struct TsCallInfo;  // how evaluation calls a built-in function (eval.cpp)
struct TsFormulaFuncRef {
  const TsExprIdentifierDef* Def;  // a function or variable of the registry (or a parser's own)
  uint32_t ArgCount;
  // Found once when the formula is made (FindCallInfo); nullptr for a function the library
  // has no handler for.
  const TsCallInfo* Info;
};
// Parts of a table a structured reference names ("#All", "#Data", ...): TsFormulaTableRef's
// Items. None of them is the data rows.
inline constexpr uint8_t kTableAll = 1, kTableData = 2, kTableHeaders = 4, kTableTotals = 8,
                         kTableThisRow = 16;
// A structured reference: the table's name, then its first and last column's names (empty:
// every column; a single column has both), one after the other in the string pool. An empty
// table name stands for the table holding the formula's cell ("[@Qty]"). Names are at most
// 255 bytes (the tables' own limit). Cache* remember where the names were found last (index
// plus one; 0 none). While CacheStamp is the tables' stamp (TsTables::Stamp) they hold for the
// names as they are (0 in CacheTable or a column then: no such table or column), else they are
// checked against the names.
struct TsFormulaTableRef {
  uint32_t Offset;
  uint8_t NameLength, Col1Length, Col2Length, Items;
  mutable uint32_t CacheTable;
  mutable uint16_t CacheCol1, CacheCol2;
  mutable uint64_t CacheStamp;
};
// A function outside the registry: its name, as written, lives in the string pool.
struct TsFormulaUnknownCallRef {
  uint32_t Offset, Length;
  uint32_t ArgCount;
};

// Whole-column and whole-row references ("A:A", "$3:$5") are ranges over all the rows (or
// columns) a sheet of the common file formats has, with those rows (columns) absolute: copies
// and moves never shift them, and evaluation visits stored cells only.
inline constexpr uint32_t kWholeColumnLastRow = 1048575;
inline constexpr uint32_t kWholeRowLastCol = 16383;
inline bool IsWholeColumnRange(uint32_t row1, uint32_t row2, TsRelativeFlags fl) {
  return row1 == 0 && row2 == kWholeColumnLastRow && !fl.Contains(rfRow) && !fl.Contains(rfRow2);
}
inline bool IsWholeRowRange(uint32_t col1, uint32_t col2, TsRelativeFlags fl) {
  return col1 == 0 && col2 == kWholeRowLastCol && !fl.Contains(rfCol) && !fl.Contains(rfCol2);
}

// Relative references of defined names are kept relative to A1 and wrap around the sheet:
// "XFD1" in a name is the column left of the cell that uses it.
inline constexpr uint32_t kNameWrapRows = kWholeColumnLastRow + 1;
inline constexpr uint32_t kNameWrapCols = kWholeRowLastCol + 1;
inline uint32_t WrapNameRow(int64_t row) {
  int64_t v = row % kNameWrapRows;
  return static_cast<uint32_t>(v < 0 ? v + kNameWrapRows : v);
}
inline uint32_t WrapNameCol(int64_t col) {
  int64_t v = col % kNameWrapCols;
  return static_cast<uint32_t>(v < 0 ? v + kNameWrapCols : v);
}
// A wrapped coordinate as the signed offset it stands for: the nearer way round.
inline int64_t NameRowOffset(uint32_t row) {
  return row >= kNameWrapRows / 2 ? int64_t{row} - kNameWrapRows : int64_t{row};
}
inline int64_t NameColOffset(uint32_t col) {
  return col >= kNameWrapCols / 2 ? int64_t{col} - kNameWrapCols : int64_t{col};
}

// Flags of a constant: an argument the text leaves out that the call stands for ("ROUND(2.5)"
// is ROUND(2.5,0)); printed only where the format needs every argument.
inline constexpr uint8_t kImpliedArgument = 0x80;
// Flags of a call: its arguments are constants and cell references, ranges only where the
// function takes a range (set when the formula is made, IsPlainCall): evaluation skips the
// checks for arrays and for ranges standing for one value.
inline constexpr uint8_t kPlainCall = 0x40;
// Flags of an argument its caller reads only the address of (ROW(A1), OFFSET's base, the
// table of VLOOKUP and INDEX; set when the formula is made): calculation brings none of its
// cells up to date first, and a formula whose own cell it names makes no circle.
inline constexpr uint8_t kAddressArgument = 0x20;

struct TsFormulaNode {
  TsFormulaNodeKind Kind = nkMissingArg;
  uint8_t Flags = 0;       // relative flags of cells and ranges (TsRelativeFlags bits), k* above
  TsErrorValue Error = errOK;  // value of an error constant; #REF! of a broken reference
  bool Is3D = false;       // the reference names a sheet
  uint32_t Span = 1;       // nodes of this subtree, this one included
  union {
    int64_t IntValue;
    double FloatValue;
    bool BoolValue;
    TsFormulaStrRef Str;
    TsFormulaCellRef Cell;
    TsFormulaRangeRef Range;
    TsFormulaFuncRef Func;
    TsFormulaUnknownCallRef Call;
    TsFormulaNameRef Name;
    TsFormulaArrayRef Array;
    TsFormulaTableRef Table;
  };
  TsFormulaNode() : Range{} {}

  // The relative flags take the low bits, the k* flags above the others. Inline: evaluation
  // reads them for every reference.
  static constexpr uint8_t kRelFlagBits = 0x0F;
  TsRelativeFlags RelFlags() const { return TsRelativeFlags::FromBits(Flags & kRelFlagBits); }
  void SetRelFlags(TsRelativeFlags f) {
    Flags = static_cast<uint8_t>((Flags & ~kRelFlagBits) | (f.Bits() & kRelFlagBits));
  }
};

// Whitespace the user wrote in the formula text, kept beside the nodes (most formulas have
// none, and then no table): where it stands relative to node Node's text.
enum TsFormulaSpacePlace : uint8_t {
  spBefore,  // before the node's own text: a leaf, a sign, "(", a call's name, a binary operator
             // (for the intersection written as a space: besides that space), "%", "{"
  spOpen,    // between a call's name and its "("
  spClose,   // before the ")" of a call or bracket, the "}" of an inline array
  spAfter    // after the node's text: before the separator after an argument or array element;
             // at the end of the formula
};
struct TsFormulaSpace {
  uint32_t Node;
  uint32_t Offset, Length;  // the text in the formula's string pool
  TsFormulaSpacePlace Place;
};

// Where a formula's sheet names come from: the workbook implements this (or an adapter does).
class TsFormulaContext {
 public:
  virtual ~TsFormulaContext() = default;
  // Index of the sheet with this name (ASCII case-insensitive), -1 when there is none.
  virtual int32_t FormulaSheetIndex(std::string_view name) const = 0;
  // Name of the sheet at this index, nullptr when there is none.
  virtual const std::string* FormulaSheetName(int32_t index) const = 0;
  // The list of other workbooks references resolve into; parsing a reference to a document or
  // sheet not listed yet adds it. nullptr: references into other workbooks are #REF!.
  virtual TsExternalLinks* FormulaExternalLinks() const { return nullptr; }
  // The workbook's tables, which structured references name; nullptr: they are #REF!.
  virtual const TsTables* FormulaTables() const { return nullptr; }
};

// Sheet names compare as the workbook compares them: by Unicode full case folding.
bool SameSheetName(std::string_view a, std::string_view b);

// A fixed list of sheet names, for tools and tests.
class TsSheetListContext : public TsFormulaContext {
 public:
  TsSheetListContext() = default;
  explicit TsSheetListContext(std::vector<std::string> names) : Names(std::move(names)) {}
  int32_t FormulaSheetIndex(std::string_view name) const override;
  const std::string* FormulaSheetName(int32_t index) const override;
  TsExternalLinks* FormulaExternalLinks() const override { return &External; }
  std::vector<std::string> Names;
  mutable TsExternalLinks External;
};

// Everything that printing and conversion need besides the nodes.
struct TsFormulaEnv {
  const TsFormulaContext* Context = nullptr;
  int32_t SheetIndex = -1;  // the formula's own sheet
  TsFormulaDialect Dialect = fdExcelA1;
  char ListSeparator = ',';
  char DecimalSeparator = '.';
  uint32_t BaseRow = 0, BaseCol = 0;  // R1C1 text is relative to this cell
  // Text for a file: functions get the names the format stores (OOXML's "_xlfn." prefixes).
  // OpenDocument text always uses the OpenDocument names.
  bool FileNames = false;
  // Copy mode: relative references read shifted by destination minus source.
  bool CopyMode = false;
  uint32_t RowShift = 0, ColShift = 0;  // added modulo 2^32

  uint32_t ShiftRow(uint32_t row, bool relative) const {
    return CopyMode && relative ? row + RowShift : row;
  }
  uint32_t ShiftCol(uint32_t col, bool relative) const {
    return CopyMode && relative ? col + ColShift : col;
  }
};

// Node i's last operand is node i-1; each earlier operand ends where the following one's
// subtree (Span nodes) begins. Walking the array front to back with a value stack evaluates it:
// leaves push their value, an operator pops its operands, a function node pops ArgCount
// values and hands them to its definition's handler.
class TsCompiledFormula {
 public:
  TsCompiledFormula() = default;
  TsCompiledFormula(std::vector<TsFormulaNode> nodes, std::string pool)
      : nodes_(std::move(nodes)), pool_(std::move(pool)) {
    NoteComputable();
  }

  bool Empty() const { return nodes_.empty(); }
  uint32_t Root() const { return static_cast<uint32_t>(nodes_.size()) - 1; }
  const std::vector<TsFormulaNode>& Nodes() const { return nodes_; }
  // For reference visitors that move or re-point references (sheet deletion, row insertion).
  std::vector<TsFormulaNode>& MutableNodes() { return nodes_; }
  const TsFormulaNode& Node(uint32_t i) const { return nodes_[i]; }
  std::string_view Text(const TsFormulaNode& n) const {
    return std::string_view(pool_).substr(n.Str.Offset, n.Str.Length);
  }
  // The table name and column names of a structured reference's node.
  // (Read at every evaluation: the parser put the texts there, no bounds are checked.)
  std::string_view TableName(const TsFormulaNode& n) const {
    return std::string_view(pool_.data() + n.Table.Offset, n.Table.NameLength);
  }
  std::string_view TableColumn1(const TsFormulaNode& n) const {
    return std::string_view(pool_.data() + n.Table.Offset + n.Table.NameLength,
                            n.Table.Col1Length);
  }
  std::string_view TableColumn2(const TsFormulaNode& n) const {
    return std::string_view(
        pool_.data() + n.Table.Offset + n.Table.NameLength + n.Table.Col1Length,
        n.Table.Col2Length);
  }
  // Name of an unknown function's node, as it was written.
  std::string_view CallName(const TsFormulaNode& n) const {
    return std::string_view(pool_).substr(n.Call.Offset, n.Call.Length);
  }
  // False when the formula holds something the engine cannot evaluate (a function it does
  // not know, a reference into another workbook): calculation then keeps the cell's value as
  // it was read.
  bool Computable() const { return computable_; }
  // True when the formula calls a function with an argument evaluated as an array
  // (SUMPRODUCT, MMULT...; LOOKUP's computed line) that computes something or is a name.
  bool HasArrayArguments() const { return arrayArgs_; }
  // True when the formula calls LET, whose names evaluation binds.
  bool HasLet() const { return let_; }
  // The unknown functions the formula calls, as written, appended to out.
  void UnknownFunctions(std::vector<std::string>& out) const;
  // Operands of node i, first to last, appended to out.
  void Children(uint32_t i, std::vector<uint32_t>& out) const;
  // Bytes held on the heap by this object's members.
  size_t HeapBytes() const;

  // The whitespace written in the text, ordered by node and place; nullptr when there is none.
  const std::vector<TsFormulaSpace>* Spaces() const { return spaces_.get(); }
  // The whitespace at this node and place; empty when there is none.
  std::string_view SpaceAt(uint32_t node, TsFormulaSpacePlace place) const;
  // Sets the table (entries pointing into the pool, any order); an empty one clears it.
  void SetSpaces(std::vector<TsFormulaSpace> spaces);
  // Appends text to the string pool, for SetSpaces; returns its offset.
  uint32_t AppendToPool(std::string_view text);

  // The value of a constant node (integer, float, string, boolean, error, missing argument).
  TsExpressionResult ConstantValue(uint32_t i) const;
  // True when some reference names a sheet.
  bool Has3DLinks() const;

 private:
  void NoteComputable();

  std::vector<TsFormulaNode> nodes_;
  std::string pool_;
  // Shared between copies: copies and reference shifts keep the nodes where they are.
  std::shared_ptr<const std::vector<TsFormulaSpace>> spaces_;
  bool computable_ = true;
  bool arrayArgs_ = false;
  bool let_ = false;
};

// The separator of the rows of an inline array: ";", or "|" where ";" separates list items.
inline char ArrayRowSeparator(char listSeparator) { return listSeparator == ';' ? '|' : ';'; }
// Inline arrays hold at most this many elements.
inline constexpr uint32_t kMaxInlineArrayItems = 65536;

// Moves the relative parts of the formula's cell and range references by the given rows and
// columns, wrapping around the sheet as references of names do (absolute parts stay).
void ShiftNameReferences(TsCompiledFormula& f, int64_t rows, int64_t cols);
// The least row and column that the relative references of a name, each taken the nearer way
// round, can point from without leaving the sheet: the base cell for formats that write them
// from a cell (A1 for a name without references up or left).
void NameReferencesBase(const TsCompiledFormula& f, uint32_t& row, uint32_t& col);

// A call of LET.
bool IsLetCall(const TsFormulaNode& n);
// The declarations of the LET call at node i: for each pair, the node of its name and the last
// node of its value. False when the call is no LET of names: fewer than three arguments, an
// even count, or a name that is no plain name (a cell address, a qualified name).
struct TsLetPair {
  uint32_t Name, ValueEnd;
};
bool LetDeclarations(const std::vector<TsFormulaNode>& nodes, uint32_t i,
                     std::vector<TsLetPair>& out);

// Formula text of the formula, without a leading "=".
std::string FormulaToString(const TsCompiledFormula& f, const TsFormulaEnv& env);
// RPN array of the formula; a variable raises EExprParser.
TsRPNFormula FormulaToRPN(const TsCompiledFormula& f, const TsFormulaEnv& env);

// Shortest text that reads back to the same double, in the general notation of formulas
// ("0.5", "1E20", "1.5E-7"); the decimal separator as given.
std::string FormulaFloatToStr(double v, char decimalSeparator = '.');
// Error texts as formulas write them; errFormulaNotSupported prints "#FORMULA?" so that it
// parses back.
std::string FormulaErrorText(TsErrorValue e);
// A sheet name as formula text: quoted (inner quotes doubled) when it would not scan back
// as one name.
std::string QuoteFormulaSheetName(const std::string& name);

}  // namespace orla
