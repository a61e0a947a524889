// A number-format code (such as "#,##0.00;[red]-#,##0.00" or "yyyy-mm-dd hh:mm") parsed once
// into sections of elements, with summary fields per section and a render plan computed once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/set.h"
#include "orla/numformat/nf_types.h"

namespace orla {

enum TsNumFormatToken : uint32_t {
  ntGeneral,
  ntLiteral,
  ntGroupSeparator,
  ntDecimalPoint,
  ntYear,
  ntMonth,
  ntDay,
  ntHour,
  ntMinute,
  ntSecond,
  ntSecondFraction,
  ntAmPm,
  ntMonthOrMinute,
  ntDateTimeSeparator,
  ntSignChar,
  ntParenthesis,
  ntIntHash,
  ntIntZero,
  ntIntQuestion,
  ntIntGrouped,
  ntDecZero,
  ntDecHash,
  ntDecQuestion,
  ntExpChar,
  ntExpSign,
  ntExpZero,
  ntPercentSign,
  ntScaleCommas,
  ntFractionSlash,
  ntNumerHash,
  ntNumerQuestion,
  ntNumerZero,
  ntDenomHash,
  ntDenomQuestion,
  ntDenomZero,
  ntDenomFixed,
  ntCurrency,
  ntCurrencyLocale,
  ntColor,
  ntCondition,
  ntReserved,
  ntBlank,
  ntEscaped,
  ntFill,
  ntPadding,
  ntTextPlaceholder
};

enum TsNumFormatKindElement : uint8_t {
  skPercent,
  skScientific,
  skCurrency,
  skFraction,
  skDate,
  skTime,
  skElapsed,
  skText,
  skColor,
  skGrouping,
  skScaled
};
using TsNumFormatKind = TSet<TsNumFormatKindElement>;

// What an element's value means, and so what equality compares.
enum class TsTokenValueKind : uint8_t { None, Text, Count, Float };
TsTokenValueKind NumFormatTokenValueKind(TsNumFormatToken token);

// A condition element ([<100]) keeps its number in FloatValue and its operator ("<", ">=", ...)
// in TextValue. A colour given by index ([Color5]) is stored as PaletteIndexColor(5).
struct TsNumFormatElement {
  TsNumFormatToken Token = ntGeneral;
  int32_t IntValue = 0;
  double FloatValue = 0.0;
  std::string TextValue;
};
using TsNumFormatElements = std::vector<TsNumFormatElement>;

struct TsNumFormatSection {
  TsNumFormatElements Elements;
  TsNumFormatKind Kind;
  TsNumberFormat NumFormat = nfGeneral;
  uint8_t Decimals = 0;
  uint8_t MinIntDigits = 0;
  double Factor = 0.0;
  int32_t FracIntDigits = 0;
  int32_t FracNumDigits = 0;
  int32_t FracDenomDigits = 0;  // a fixed denominator is stored negative
  std::string CurrencySymbol;
  int32_t Color = 0;
};
using TsNumFormatSections = std::vector<TsNumFormatSection>;

// Equality as the number-format list uses it (letter case of date letters, colour names and
// "General" is not kept by the parser, so such strings compare equal), and a hash over exactly
// the compared fields.
bool NumFormatSectionsEqual(const TsNumFormatSections& a, const TsNumFormatSections& b);
uint64_t HashNumFormatSections(const TsNumFormatSections& sections);

namespace nfdetail {

// One step of rendering a section; computed from the elements once.
enum TOpKind : uint8_t {
  opText,           // Elem's TextValue
  opThousandSep,    // settings' thousand separator
  opDecimalSep,     // settings' decimal separator
  opDateSep,
  opTimeSep,
  opPadding,        // one blank
  opNumber,         // the section's number pattern
  opGeneral,        // the general number text
  opYear,
  opMonth,
  opDay,
  opHour,           // Flag: 12-hour clock
  opMinute,
  opSecond,
  opSecondFraction,
  opAmPm            // Elem's TextValue decides the marker
};

struct TRenderOp {
  TOpKind Kind = opText;
  bool Flag = false;
  int32_t Count = 0;
  int32_t Elem = -1;
};

// Digit positions of one run of placeholders, left to right: '0' zero-fills, ' ' blank-fills,
// 0 shows nothing when no digit falls on it. Inserts are emitted after the given number of
// positions (literals between placeholders, as in "000-000-0000").
struct TDigitRun {
  std::vector<char> Fill;
  std::vector<std::pair<int32_t, TRenderOp>> Inserts;
};

enum TNumMode : uint8_t { nmNone, nmFixed, nmScientific, nmFraction };

struct TRenderPlan {
  std::vector<TRenderOp> Ops;
  TNumMode Mode = nmNone;
  bool Grouping = false;
  bool HasPoint = false;
  bool HasDate = false;
  bool HasTime = false;
  bool HasElapsed = false;
  bool HasGeneral = false;  // a general or text placeholder shows the value
  bool Percent = false;
  bool Scaled = false;
  bool HasCondition = false;
  double Factor = 1.0;
  double CondValue = 0.0;
  char CondOp[3] = {0, 0, 0};
  int32_t RoundMs = 1000;    // time of day rounded to what the section shows
  TDigitRun Int, Dec, Numer, Denom;
  std::vector<TRenderOp> IntGap, NumerGap, DenomGap;
  int64_t FixedDenom = 0;
  int64_t MaxDenom = 10;
  int32_t ExpElem = -1;
  char ExpSign = '+';
  int32_t ExpDigits = 0;
};

TRenderPlan CompileRenderPlan(const TsNumFormatSection& section);

}  // namespace nfdetail

// One parsed number format, as the workbook's number-format list keeps it. Immutable once
// built: the render plans follow the sections.
class TsNumFormatParams {
 public:
  TsNumFormatParams() = default;
  explicit TsNumFormatParams(TsNumFormatSections sections) { SetSections(std::move(sections)); }
  virtual ~TsNumFormatParams() = default;

  const TsNumFormatSections& Sections() const { return sections_; }
  void SetSections(TsNumFormatSections sections);

  virtual TsNumberFormat GetNumFormat() const;
  virtual std::string GetNumFormatStr() const;
  bool SectionsEqual(const TsNumFormatSections& other) const {
    return NumFormatSectionsEqual(sections_, other);
  }
  const nfdetail::TRenderPlan& Plan(size_t section) const { return plans_[section]; }

 private:
  TsNumFormatSections sections_;
  std::vector<nfdetail::TRenderPlan> plans_;
};

}  // namespace orla
