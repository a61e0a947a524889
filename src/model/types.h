// Core vocabulary of the spreadsheet library: cells, formats, fonts and enumerations.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"
#include "base/exceptions.h"
#include "base/set.h"
#include "numformat/nf_types.h"

namespace orla {

class TsWorksheet;
class TsWorkbook;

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
  errFormulaNotSupported
};

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "<FMLA?>"; errOK gives
// the empty text and any other value "#UNKNWON!".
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
  cfArray  // part of an array formula's range (the anchor holds the formula)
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

// Display names of the enumerations that have them.
inline constexpr const char* SizeUnitNames[] = {"chars", "lines", "mm", "cm", "pt", "in"};
inline constexpr const char* RowHeightTypeNames[] = {"Default", "Custom", "Auto"};
inline constexpr const char* ColWidthTypeNames[] = {"Default", "Custom"};

// ---------------------------------------------------------------------------------------------
// Records

struct TsRichTextParam {
  int32_t FirstIndex = 0;  // 1-based character (code point) position where the run starts
  int32_t FontIndex = 0;
  int32_t HyperlinkIndex = 0;  // carried along and serialised, not interpreted by the model
  bool operator==(const TsRichTextParam&) const = default;
};
using TsRichTextParams = std::vector<TsRichTextParam>;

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

struct TsHyperlink {
  uint32_t Row = 0, Col = 0;
  std::string Target;
  std::string Tooltip;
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
// The cell record. Kept small because a sheet may hold millions: text and rich-text runs live
// out of line and are allocated only for text cells. Addresses stay stable while the cell
// lives (the store never moves cells).

struct TCellText {
  std::string Text;
  TsRichTextParams RichTextParams;
};

struct TCell {
  uint32_t Row = 0;
  uint32_t Col = 0;
  TsWorksheet* Worksheet = nullptr;
  TsCellFlags Flags;
  TCellContentType ContentType = ctEmpty;
  int32_t FormatIndex = 0;
  union {
    double NumberValue = 0.0;
    double DateTimeValue;
    bool BoolValue;
    TsErrorValue ErrorValue;
  };
  std::unique_ptr<TCellText> TextData;

  const std::string& TextValue() const {
    static const std::string empty;
    return TextData ? TextData->Text : empty;
  }
  void SetTextValue(std::string s) {
    if (!TextData) {
      if (s.empty()) return;
      TextData = std::make_unique<TCellText>();
    }
    TextData->Text = std::move(s);
    ReleaseEmptyText();
  }
  const TsRichTextParams& RichTextParams() const {
    static const TsRichTextParams none;
    return TextData ? TextData->RichTextParams : none;
  }
  void SetRichTextParams(TsRichTextParams p) {
    if (!TextData) {
      if (p.empty()) return;
      TextData = std::make_unique<TCellText>();
    }
    TextData->RichTextParams = std::move(p);
    ReleaseEmptyText();
  }
  // Resets every field but the position and the owner (InitCellRecord keeps nothing at all).
  void ClearContent() {
    Flags = {};
    FormatIndex = 0;
    ContentType = ctEmpty;
    NumberValue = 0.0;
    TextData.reset();
  }

 private:
  void ReleaseEmptyText() {
    if (TextData->Text.empty() && TextData->RichTextParams.empty()) TextData.reset();
  }
};
using PCell = TCell*;

}  // namespace orla
