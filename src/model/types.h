// Core vocabulary of the spreadsheet library: cells, formats, fonts and enumerations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orla/base/color.h"
#include "orla/base/exceptions.h"
#include "orla/base/set.h"
#include "orla/model/shared_strings.h"
#include "orla/numformat/nf_types.h"

namespace orla {

class TsWorksheet;
class TsWorkbook;
class TsSharedStrings;

// ---------------------------------------------------------------------------------------------
// Enumerations

enum TsSizeUnits : uint8_t { suChars, suLines, suMillimeters, suCentimeters, suPoints, suInches };

enum TsErrorValue : uint8_t {
  errOK,
  errEmptyIntersection,
  errDivideByZero,
  errWrongType,
  errIllegalRef,
  errWrongName,
  errOverflow,
  errArgError,
  errFormulaNotSupported,
  errCalc,  // #CALC!: a calculation with no answer (an empty array)
  errSpill  // "#SPILL!": a dynamic formula's array has no room to spill
};

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "<FMLA?>", "#CALC!",
// "#SPILL!"; errOK gives the empty text and any other value "#UNKNWON!".
std::string GetErrorValueStr(TsErrorValue e);
// Exact, case-sensitive match of the texts above (the empty text is errOK). On failure the
// out-value is left unwritten.
bool TryStrToErrorValue(std::string_view text, TsErrorValue& e);

enum TsUsedFormattingField : uint8_t {
  uffTextRotation,
  uffFont,
  uffBorder,
  uffBackground,
  uffNumberFormat,
  uffWordWrap,
  uffHorAlign,
  uffVertAlign,
  uffBiDi,
  uffProtection
};
using TsUsedFormattingFields = TSet<TsUsedFormattingField>;

enum TsTextRotation : uint8_t {
  trHorizontal,
  rt90DegreeClockwiseRotation,
  rt90DegreeCounterClockwiseRotation,
  rtStacked
};
enum TsHorAlignment : uint8_t { haDefault, haLeft, haCenter, haRight };
enum TsVertAlignment : uint8_t { vaDefault, vaTop, vaCenter, vaBottom };

enum TsCellBorder : uint8_t { cbNorth, cbWest, cbEast, cbSouth, cbDiagUp, cbDiagDown };
using TsCellBorders = TSet<TsCellBorder>;

enum TsLineStyle : uint8_t {
  lsThin,
  lsMedium,
  lsDashed,
  lsDotted,
  lsThick,
  lsDouble,
  lsHair,
  lsMediumDash,
  lsDashDot,
  lsMediumDashDot,
  lsDashDotDot,
  lsMediumDashDotDot,
  lsSlantDashDot
};

enum TsFillStyle : uint8_t {
  fsNoFill,
  fsSolidFill,
  fsGray75,
  fsGray50,
  fsGray25,
  fsGray12,
  fsGray6,
  fsStripeHor,
  fsStripeVert,
  fsStripeDiagUp,
  fsStripeDiagDown,
  fsThinStripeHor,
  fsThinStripeVert,
  fsThinStripeDiagUp,
  fsThinStripeDiagDown,
  fsHatchDiag,
  fsThinHatchDiag,
  fsThickHatchDiag,
  fsThinHatchHor
};

enum TsBiDiMode : uint8_t { bdDefault, bdLTR, bdRTL };

enum TsCellProtection : uint8_t { cpLockCell, cpHideFormulas };
using TsCellProtections = TSet<TsCellProtection>;

enum TsRowHeightType : uint8_t { rhtDefault, rhtCustom, rhtAuto };
enum TsColWidthType : uint8_t { cwtDefault, cwtCustom };
using TsColWidthtype = TsColWidthType;
enum TsHeaderFooterSectionIndex : uint8_t { hfsLeft, hfsCenter, hfsRight };

enum TCellContentType : uint8_t {
  ctEmpty = 0,
  ctFormula = 1,
  ctNumber = 2,
  ctText = 3,
  ctDateTime = 4,
  ctBoolean = 5,
  ctError = 6
};

enum TsFontPosition : uint8_t { fpNormal, fpSuperscript, fpSubscript };

enum TsCellFlag : uint8_t {
  cfHasComment,
  cfHyperlink,
  cfMerged,
  cfHasFormula,
  cf3dFormula,
  cfArray,  // part of an array formula's range (the anchor holds the formula)
  cfSpill   // shows a value a dynamic formula spilled (the anchor holds the formula)
};
using TsCellFlags = TSet<TsCellFlag, uint8_t>;

enum TsFontStyle : uint8_t { fssBold, fssItalic, fssStrikeOut, fssUnderline };
using TsFontStyles = TSet<TsFontStyle>;

enum TsSheetOption : uint8_t {
  soShowGridLines,
  soShowHeaders,
  soHasFrozenPanes,
  soHidden,
  soProtected,
  soVeryHidden  // hidden so that only a macro or a file edit shows it again (with soHidden)
};
using TsSheetOptions = TSet<TsSheetOption>;

// An element set means that action is locked while the sheet is protected.
enum TsWorksheetProtection : uint8_t {
  spFormatCells,
  spFormatColumns,
  spFormatRows,
  spDeleteColumns,
  spDeleteRows,
  spInsertColumns,
  spInsertRows,
  spInsertHyperlinks,
  spElement8,  // carried along, read by nothing but the file formats
  spSort,
  spObjects,
  spSelectLockedCells,
  spSelectUnlockedCells
};
using TsWorksheetProtections = TSet<TsWorksheetProtection>;
// A new worksheet locks everything through spObjects.
inline constexpr TsWorksheetProtections DEFAULT_SHEET_PROTECTION =
    TsWorksheetProtections::FromBits((1u << (spObjects + 1)) - 1);

enum TsWorkbookOption : uint8_t {
  boVirtualMode,
  boBufStream,
  boFileStream,
  boAutoCalc,
  boCalcBeforeSaving,
  boReadFormulas,
  boWriteZoomFactor,
  boIgnoreFormulas,
  boAbortReadOnFormulaError  // a formula a reader cannot read ends the read
};
using TsWorkbookOptions = TSet<TsWorkbookOption>;

enum TsWorkbookProtection : uint8_t { bpLockRevision, bpLockStructure, bpLockWindows };
using TsWorkbookProtections = TSet<TsWorkbookProtection>;

// Flags handed unchanged from a workbook load or save to the reader or writer.
enum TsStreamParam : uint8_t { spClipboard, spHTMLClipboardHeader };
using TsStreamParams = TSet<TsStreamParam>;

// Format ids of the format registry: 0..9 the built-in formats, 10 asks to register a user
// format (which gets a negative id), -1 none.
using TsSpreadFormatID = int32_t;
inline constexpr TsSpreadFormatID sfidUnknown = -1;
inline constexpr TsSpreadFormatID sfidBIFF2 = 0;
inline constexpr TsSpreadFormatID sfidBIFF5 = 1;
inline constexpr TsSpreadFormatID sfidBIFF8 = 2;
inline constexpr TsSpreadFormatID sfidExcelXML = 3;
inline constexpr TsSpreadFormatID sfidOOXML = 4;
inline constexpr TsSpreadFormatID sfidOpenDocument = 5;
inline constexpr TsSpreadFormatID sfidCSV = 6;
inline constexpr TsSpreadFormatID sfidHTML = 7;
inline constexpr TsSpreadFormatID sfidWikiTablePipes = 8;
inline constexpr TsSpreadFormatID sfidWikiTableWikiMedia = 9;
inline constexpr TsSpreadFormatID sfidUser = 10;
// The .tcd importer (read only); after sfidUser, whose value callers already pass.
inline constexpr TsSpreadFormatID sfidTCD = 11;

// Display names of the enumerations that have them.
inline constexpr const char* SizeUnitNames[] = {"chars", "lines", "mm", "cm", "pt", "in"};
inline constexpr const char* RowHeightTypeNames[] = {"Default", "Custom", "Auto"};
inline constexpr const char* ColWidthTypeNames[] = {"Default", "Custom"};

// ---------------------------------------------------------------------------------------------
// Records

struct TsCellBorderStyle {
  TsLineStyle LineStyle = lsThin;
  TsColor Color = scBlack;
  bool operator==(const TsCellBorderStyle&) const = default;
};
using TsCellBorderStyles = std::array<TsCellBorderStyle, 6>;

struct TsFillPattern {
  TsFillStyle Style = fsNoFill;
  TsColor FgColor = scTransparent;
  TsColor BgColor = scTransparent;
  bool operator==(const TsFillPattern&) const = default;
};

// A cell format; the defaults are those of a fresh record (InitFormatRecord).
struct TsCellFormat {
  std::string Name;
  int32_t ID = 0;
  TsUsedFormattingFields UsedFormattingFields;
  int32_t FontIndex = 0;
  TsTextRotation TextRotation = trHorizontal;
  TsHorAlignment HorAlignment = haDefault;
  TsVertAlignment VertAlignment = vaDefault;
  TsCellBorders Border;
  TsCellBorderStyles BorderStyles{};
  TsFillPattern Background;
  int32_t NumberFormatIndex = -1;
  TsBiDiMode BiDiMode = bdDefault;
  TsCellProtections Protection{cpLockCell};
  TsNumberFormat NumberFormat = nfGeneral;
  std::string NumberFormatStr;
};

class TsFont {
 public:
  TsFont() = default;
  TsFont(std::string name, float size, TsFontStyles style, TsColor color,
         TsFontPosition position = fpNormal)
      : FontName(std::move(name)), Size(size), Style(style), Color(color), Position(position) {}
  void CopyOf(const TsFont& f) { *this = f; }

  std::string FontName;
  float Size = 10.0f;
  TsFontStyles Style;
  TsColor Color = scBlack;
  TsFontPosition Position = fpNormal;
};

struct TsCellRange {
  uint32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  bool operator==(const TsCellRange&) const = default;
};
using TsCellRangeArray = std::vector<TsCellRange>;

struct TsCellRange3d {
  uint32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  int32_t Sheet1 = 0, Sheet2 = 0;
  bool operator==(const TsCellRange3d&) const = default;
};
using TsCellRange3dArray = std::vector<TsCellRange3d>;

struct TsCellCoord {
  uint32_t Row = 0, Col = 0;
  bool operator==(const TsCellCoord&) const = default;
};

struct TsComment {
  uint32_t Row = 0, Col = 0;
  std::string Text;
  std::string Author;  // empty: none
  // When it was made, seconds since 1970-01-01 UTC (a TsTimeStamp); 0: the file gave none.
  int64_t Date = 0;
};

// A link on a part of a cell's text.
struct TsHyperlinkSpan {
  uint32_t Start = 0, Length = 0;  // characters (code points) of the cell's text
  std::string Target;
  std::string Tooltip;
  bool operator==(const TsHyperlinkSpan&) const = default;
};

// A link's target or tooltip. A sheet may hold a million links, so this is one pointer: the
// text sits in an allocation of its own behind its 4-byte length, and an empty one holds
// nothing. Reads as a std::string_view (valid until the text is changed) or a std::string.
class TsLinkText {
 public:
  TsLinkText() = default;
  explicit TsLinkText(std::string_view s) : p_(Make(s)) {}
  TsLinkText(const TsLinkText& o) : p_(Make(o.view())) {}
  TsLinkText(TsLinkText&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~TsLinkText() { delete[] p_; }
  TsLinkText& operator=(const TsLinkText& o) { return Assign(o.view()); }
  TsLinkText& operator=(TsLinkText&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  TsLinkText& operator=(std::string_view s) { return Assign(s); }
  TsLinkText& operator=(const std::string& s) { return Assign(s); }
  TsLinkText& operator=(const char* s) { return Assign(s); }

  std::string_view view() const {
    if (!p_) return {};
    uint32_t n;
    __builtin_memcpy(&n, p_, sizeof n);
    return {p_ + sizeof n, n};
  }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }
  bool empty() const { return !p_; }
  size_t size() const { return view().size(); }
  void clear() {
    delete[] p_;
    p_ = nullptr;
  }
  friend bool operator==(const TsLinkText& a, std::string_view b) { return a.view() == b; }

 private:
  static char* Make(std::string_view s) {
    if (s.empty()) return nullptr;
    if (s.size() > 0xFFFFFFF0u) throw std::length_error("link text too long");
    const auto n = static_cast<uint32_t>(s.size());
    char* p = new char[sizeof n + s.size()];
    __builtin_memcpy(p, &n, sizeof n);
    __builtin_memcpy(p + sizeof n, s.data(), s.size());
    return p;
  }
  // Made before the old one goes: s may lie in it.
  TsLinkText& Assign(std::string_view s) {
    char* p = Make(s);
    delete[] p_;
    p_ = p;
    return *this;
  }
  char* p_ = nullptr;
};

// The spans of a link (see TsHyperlink::Spans): one pointer, nothing when there are none.
class TsLinkSpans {
 public:
  using List = std::vector<TsHyperlinkSpan>;
  TsLinkSpans() = default;
  TsLinkSpans(const TsLinkSpans& o) { *this = o.list(); }
  TsLinkSpans(TsLinkSpans&&) noexcept = default;
  TsLinkSpans& operator=(const TsLinkSpans& o) { return this == &o ? *this : (*this = o.list()); }
  TsLinkSpans& operator=(TsLinkSpans&&) noexcept = default;
  TsLinkSpans& operator=(List l) {
    if (l.empty())
      p_.reset();
    else
      p_ = std::make_unique<List>(std::move(l));
    return *this;
  }
  TsLinkSpans& operator=(std::initializer_list<TsHyperlinkSpan> l) { return *this = List(l); }

  const List& list() const { return p_ ? *p_ : Empty(); }
  operator const List&() const { return list(); }
  bool empty() const { return !p_; }
  size_t size() const { return list().size(); }
  void clear() { p_.reset(); }
  const TsHyperlinkSpan& operator[](size_t i) const { return list()[i]; }
  TsHyperlinkSpan& operator[](size_t i) { return (*p_)[i]; }
  List::const_iterator begin() const { return list().begin(); }
  List::const_iterator end() const { return list().end(); }
  List::iterator begin() { return p_ ? p_->begin() : List::iterator(); }
  List::iterator end() { return p_ ? p_->end() : List::iterator(); }
  bool operator==(const TsLinkSpans& o) const { return list() == o.list(); }
  size_t capacity() const { return p_ ? p_->capacity() : 0; }

 private:
  static const List& Empty() {
    static const List none;
    return none;
  }
  std::unique_ptr<List> p_;
};

struct TsHyperlink {
  uint32_t Row = 0, Col = 0;
  TsLinkText Target;
  TsLinkText Tooltip;
  // Only for a text whose links cover parts of it (.ods holds any number of links in a cell):
  // every link in text order with the characters it covers, the first being Target's. Empty:
  // Target covers the whole cell. A new target or text drops them.
  TsLinkSpans Spans;
};

enum TsCryptoAlgorithm : uint8_t {
  caUnknown,
  caExcel,
  caMD2,
  caMD4,
  caMD5,
  caRIPEMD128,
  caRIPEMD160,
  caSHA1,
  caSHA256,
  caSHA384,
  caSHA512,
  caWHIRLPOOL
};

struct TsCryptoInfo {
  std::string PasswordHash;
  TsCryptoAlgorithm Algorithm = caUnknown;
  std::string SaltValue;
  int32_t SpinCount = 0;
};

// ---------------------------------------------------------------------------------------------
// The cell record. A sheet may hold millions, so it is 24 bytes: texts are ids into the
// workbook's TsSharedStrings, and the sheet is not stored at all. Cells live only in 256 KB blocks
// aligned to 256 KB (the record pool, or a TsScratchCell) that start with a header naming the
// owner sheet and the text table: a cell finds both by masking its own address. Addresses stay
// stable while the cell lives (the store never moves cells).

// 10,922 cells fit a block behind its 16-byte header, 16 bytes to spare: header and spare cost a
// cell 0.003 bytes (64 KB blocks: 0.006, as 2^16 = 2730 * 24 + 16; 4 KB: 0.14 bytes and 64
// times the index entries). A block of a small sheet is mostly untouched address space.
inline constexpr size_t kPoolBlockSize = size_t{256} << 10;

struct TsPoolBlockHeader {
  void* Owner = nullptr;  // the sheet, for blocks of cells
  TsSharedStrings* Texts = nullptr;
};

class TCell;
class TsScratchCell;
template <class R>
class TsRowColTree;
namespace rowcol_detail {
template <class R>
class RecordPool;
}

class TCell {
 public:
  uint32_t Row = 0;
  uint32_t Col = 0;
  int32_t FormatIndex = 0;
  TsCellFlags Flags;
  TCellContentType ContentType = ctEmpty;

 private:
  uint8_t has_text_ = 0;  // the union holds TextId
  uint8_t spare_ = 0;

 public:
  // Write the values through the setters below on a cell that may hold a text: they release
  // it first (a text id must never be read as a number).
  union {
    double NumberValue = 0.0;
    double DateTimeValue;
    bool BoolValue;
    TsErrorValue ErrorValue;
    uint32_t TextId;
  };

  TCell(const TCell&) = delete;
  TCell& operator=(const TCell&) = delete;
  ~TCell() {
    if (has_text_) Header()->Texts->Release(TextId);
  }

  TsWorksheet* Worksheet() const { return static_cast<TsWorksheet*>(Header()->Owner); }
  // The table this cell's text ids belong to.
  TsSharedStrings& Texts() const { return *Header()->Texts; }

  bool HasText() const { return has_text_ != 0; }
  // Valid until the cell's text changes.
  std::string_view TextValue() const {
    if (!has_text_) return {};
    return Header()->Texts->Get(TextId);
  }
  // Keeps the rich-text runs; an empty text without runs holds nothing.
  void SetTextValue(std::string_view s);
  // Makes the cell hold the entry id of its own text table (one more reference): for readers
  // that interned their texts already.
  void SetTextId(uint32_t id) {
    Header()->Texts->AddRef(id);
    ClearText();
    TextId = id;
    has_text_ = 1;
  }
  const TsRichTextParams& RichTextParams() const {
    static const TsRichTextParams none;
    if (!has_text_) return none;
    const TsRichTextParams* runs = Header()->Texts->Runs(TextId);
    return runs ? *runs : none;
  }
  void SetRichTextParams(TsRichTextParams p);
  // Drops the text and its runs; the value reads 0.
  void ClearText() {
    if (!has_text_) return;
    has_text_ = 0;
    const uint32_t id = TextId;
    NumberValue = 0.0;
    Header()->Texts->Release(id);
  }
  void SetNumberValue(double v) {
    ClearText();
    NumberValue = v;
  }
  void SetDateTimeValue(double v) {
    ClearText();
    DateTimeValue = v;
  }
  void SetBoolValue(bool v) {
    ClearText();
    NumberValue = 0.0;
    BoolValue = v;
  }
  void SetErrorValue(TsErrorValue v) {
    ClearText();
    NumberValue = 0.0;
    ErrorValue = v;
  }
  // The content type, the value and the text of the other cell (without its runs), which may
  // belong to another workbook.
  void CopyValueFrom(const TCell& from);
  // Resets every field but the position and the owner.
  void ClearContent() {
    Flags = {};
    FormatIndex = 0;
    ContentType = ctEmpty;
    ClearText();
    NumberValue = 0.0;
  }

 private:
  TCell() = default;
  const TsPoolBlockHeader* Header() const {
    return reinterpret_cast<const TsPoolBlockHeader*>(reinterpret_cast<uintptr_t>(this) &
                                                      ~uintptr_t{kPoolBlockSize - 1});
  }

  template <class R>
  friend class rowcol_detail::RecordPool;
  template <class R>
  friend class TsRowColTree;
  friend class TsScratchCell;
};

// A cell outside any sheet's store, for readers and writers that build one cell at a time:
// a block of its own with a text table of its own. Used as a pointer (scratch->Row, *scratch).
class TsScratchCell {
 public:
  explicit TsScratchCell(TsWorksheet* sheet = nullptr);
  ~TsScratchCell();
  TsScratchCell(TsScratchCell&& o) noexcept : block_(o.block_), cell_(o.cell_) {
    o.block_ = nullptr;
    o.cell_ = nullptr;
  }
  TsScratchCell& operator=(TsScratchCell&& o) noexcept;
  TsScratchCell(const TsScratchCell&) = delete;
  TsScratchCell& operator=(const TsScratchCell&) = delete;

  // The sheet the cell reports as its own (Worksheet()).
  void SetWorksheet(TsWorksheet* sheet) { block_->Owner = sheet; }
  TCell* get() const { return cell_; }
  TCell* operator->() const { return cell_; }
  TCell& operator*() const { return *cell_; }

 private:
  TsPoolBlockHeader* block_;
  TCell* cell_;
};

using PCell = TCell*;

}  // namespace orla
