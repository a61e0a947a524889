/*
 * Translates between the workbook model and the numbers spreadsheet files store: day serials of
 * two date systems, error bytes, built-in format ids and paper codes. Whether a number is shifted
 * between date systems depends on its cell's format as well as its content, so CellValueToSerial
 * asks CellHoldsDate before it changes a value. The error table is searched in both directions,
 * while paper codes are positions in theirs. The last function converts nothing and only adds
 * lines to the workbook's log.
 */
#include "orla/formats/common/shared_tables.h"

#include <algorithm>
#include <cmath>

#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_builders.h"

namespace orla {

// Only dm1904 shifts: its serial 100 becomes 1562. A time such as 0.25 returns before the mode is
// looked at, so it gains no days.
double ConvertExcelDateTimeToDateTime(double serial, TDateMode mode) {
  if (serial >= 0.0 && serial < 1.0) return serial;
  switch (mode) {
    case dm1900: return serial;
    case dm1904: return serial + 1462.0;
  }
  throw EReVuriradedoz(FormatText(
      "[ConvertExcelDateTimeToDateTime] Unknown datemode %d. Please correct revuriradedoz source code. ",
      {static_cast<int>(mode)}));
}

double ConvertDateTimeToExcelDateTime(double value, TDateMode mode) {
  // The test is on the value before the shift: 0.25 stays 0.25 instead of becoming -1461.75, while
  // 1562 becomes 100 under dm1904.
  if (value >= 0.0 && value < 1.0) return value;
  switch (mode) {
    case dm1900: return value;
    case dm1904: return value - 1462.0;
  }
  throw EReVuriradedoz(FormatText(
      "ConvertDateTimeToExcelDateTime: unknown datemode %d. Please correct revuriradedoz source code. ",
      {static_cast<int>(mode)}));
}

TDateMode DateModeOf(const TsWorkbook& book) {
  return book.NullDate == nd19040101 ? dm1904 : dm1900;
}

// The number format counts only when the cell format marks it as used; an index left in an
// unmarked format is ignored.
bool CellHoldsDate(const TsWorkbook& book, const TCell* cell) {
  if (!cell || (cell->ContentType != ctDateTime && cell->ContentType != ctNumber)) return false;
  const TsCellFormat* fmt = book.GetPointerToCellFormat(cell->FormatIndex);
  const TsNumFormatParams* params = fmt && fmt->UsedFormattingFields.Contains(uffNumberFormat)
                                        ? book.GetNumberFormat(fmt->NumberFormatIndex)
                                        : nullptr;
  // This comes before the content type is looked at, because a duration may be stored as
  // ctDateTime too. 26 hours (about 1.083) counts from no day and must not lose 1462 days.
  if (IsTimeIntervalFormatParams(params)) return false;
  return cell->ContentType == ctDateTime || IsDateTimeFormatParams(params);
}

// Values that are no dates pass through unchanged. A ctDateTime value already counts in the 1900
// system, so only the mode matters. A plain number shown as a date counts from the workbook's own
// base, so that base's offset is added before dm1904 takes its 1462 days off.
double CellValueToSerial(const TsWorkbook& book, const TCell* cell, double value,
                         TDateMode mode) {
  if (!CellHoldsDate(book, cell)) return value;
  if (cell->ContentType == ctDateTime)
    return mode == dm1900 ? value : ConvertDateTimeToExcelDateTime(value, mode);
  return value + NullDateOffset(book.NullDate) - (mode == dm1904 ? 1462.0 : 0.0);
}

namespace {
struct TErrorCode {
  TsErrorValue value;
  uint8_t code;
};
// Each value and each code occurs once, so a lookup in either direction has one answer.
constexpr TErrorCode kErrorCodes[] = {
    {errEmptyIntersection, 0x00}, {errDivideByZero, 0x07}, {errWrongType, 0x0F},
    {errIllegalRef, 0x17},        {errWrongName, 0x1D},    {errOverflow, 0x24},
    {errArgError, 0x2A}};
// #CALC! has no code in the binary formats: written as #VALUE!, its nearest (the writer logs
// it).
constexpr uint8_t kCalcErrorCode = 0x0F;
}  // namespace

// A code outside the table gives errOK, so the caller can tell an unknown byte from an error.
TsErrorValue ConvertFromExcelError(uint8_t code) {
  for (const TErrorCode& e : kErrorCodes)
    if (e.code == code) return e.value;
  return errOK;
}

// errCalc is not in the table and is caught first; its byte reads back as errWrongType. Other
// values without an entry, errOK among them, give 0x00, which is also the code of
// errEmptyIntersection, so the byte alone does not show which it was.
uint8_t ConvertToExcelError(TsErrorValue value) {
  if (value == errCalc) return kCalcErrorCode;
  for (const TErrorCode& e : kErrorCodes)
    if (e.value == value) return e.code;
  return 0x00;
}

void AddBuiltinBiffFormats(std::vector<std::string>& list, const TFormatSettings& fs,
                           int lastIndex) {
  list.clear();
  // At least 50 places are made so that the fixed assignments below stay in range for a small
  // lastIndex. With 20, all 50 are filled and the last resize cuts the list to 21; with 163,
  // places 50 to 163 stay empty.
  list.resize(static_cast<size_t>(std::max(lastIndex, 49) + 1));
  const std::string& c = fs.CurrencyString;
  // The currency and short-date ids follow the locale, as the other programs show them; the
  // rest are fixed texts whatever the locale, written as the files write them ("mm" minutes).
  auto cur = [&](TsNumberFormat kind, int decimals) {
    return BuildCurrencyFormatString(kind, fs, decimals, fs.CurrencyFormat, fs.NegCurrFormat, c,
                                     true);
  };
  const std::string shortDate = BuildDateTimeFormatString(nfShortDate, fs);
  // Place 0 is left empty, as are 23 to 26.
  list[1] = "0";
  list[2] = "0.00";
  list[3] = "#,##0";
  list[4] = "#,##0.00";
  list[5] = cur(nfCurrency, 0);
  list[6] = cur(nfCurrencyRed, 0);
  list[7] = cur(nfCurrency, 2);
  list[8] = cur(nfCurrencyRed, 2);
  list[9] = "0%";
  list[10] = "0.00%";
  list[11] = "0.00E+00";
  list[12] = "# ?/?";
  // The backslashes only keep the compiler from seeing a trigraph in the question marks and slash;
  // the text is two question marks on each side of the slash.
  list[13] = "# ?\?/?\?";
  list[14] = shortDate;
  list[15] = "d-mmm-yy";
  list[16] = "d-mmm";
  list[17] = "mmm-yy";
  list[18] = "h:mm AM/PM";
  list[19] = "h:mm:ss AM/PM";
  list[20] = "h:mm";
  list[21] = "h:mm:ss";
  list[22] = shortDate + " h:mm";
  // 23-36 are East Asian formats; elsewhere they show as General (23-26), the short date
  // (27-31, 36) and the time (32-35).
  for (int i : {27, 28, 29, 30, 31, 36}) list[static_cast<size_t>(i)] = shortDate;
  for (int i : {32, 33, 34, 35}) list[static_cast<size_t>(i)] = "h:mm:ss";
  list[37] = "#,##0_);(#,##0)";
  list[38] = "#,##0_);[Red](#,##0)";
  list[39] = "#,##0.00_);(#,##0.00)";
  list[40] = "#,##0.00_);[Red](#,##0.00)";
  list[41] = "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
  // The currency text stands in quotes so that its letters are not taken for format codes. The
  // asterisk and space after it fill the cell's width between symbol and digits.
  list[42] = "_(\"" + c + "\"* #,##0_);_(\"" + c + "\"* (#,##0);_(\"" + c + "\"* \"-\"_);_(@_)";
  list[43] = "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
  list[44] = "_(\"" + c + "\"* #,##0.00_);_(\"" + c + "\"* (#,##0.00);_(\"" + c +
             "\"* \"-\"??_);_(@_)";
  list[45] = "mm:ss";
  list[46] = "[h]:mm:ss";
  list[47] = "mm:ss.0";
  list[48] = "##0.0E+0";
  list[49] = "@";
  list.resize(static_cast<size_t>(lastIndex + 1));
}

namespace {
// The position is the paper code, so entries without a size must stay in place as 0 x 0 or the
// later codes would shift.
constexpr TPaperSize kPaper[kPaperSizeCount] = {
    {0, 0},           {215.9, 279.4},    {215.9, 279.4},   {279.4, 431.8},   {431.8, 279.4},
    {215.9, 355.6},   {139.7, 215.9},    {184.15, 266.7},  {297, 420},       {210, 297},
    {210, 297},       {148, 210},        {257, 364},       {182, 257},       {215.9, 330.2},
    {215, 275},       {254, 355.6},      {279.4, 431.8},   {215.9, 279.4},   {98.425, 225.425},
    {104.775, 241.3}, {114.3, 263.525},  {120.65, 279.4},  {127, 292.1},     {431.8, 558.8},
    {558.8, 863.6},   {863.6, 1117.6},   {110, 220},       {162, 229},       {324, 458},
    {229, 324},       {114, 162},        {114, 229},       {250, 353},       {176, 250},
    {125, 176},       {110, 230},        {98.425, 190.5},  {92.075, 165.1},  {377.825, 279.4},
    {215.9, 304.8},   {215.9, 330.2},    {250, 353},       {100, 148},       {228.6, 279.4},
    {254, 279.4},     {381, 279.4},      {220, 220},       {0, 0},           {0, 0},
    {241.3, 279.4},   {241.3, 381},      {296.8625, 457.2}, {235, 322},      {215.9, 279.4},
    {210, 297},       {241.3, 279.4},    {227, 356},       {305, 487},       {215.9, 322.2625},
    {210, 330},       {148, 210},        {182, 257},       {322, 445},       {174, 235},
    {201, 276},       {420, 594},        {297, 420},       {322, 445},       {200, 148},
    {105, 148},       {0, 0},            {0, 0},           {0, 0},           {0, 0},
    {279.4, 215.9},   {420, 297},        {297, 210},       {210, 148},       {364, 257},
    {257, 182},       {148, 100},        {148, 200},       {148, 105},       {0, 0},
    {0, 0},           {0, 0},            {0, 0},           {128, 182},       {182, 128},
    {304.8, 279.4}};
}  // namespace

// A code inside the table that has no size still returns true, with 0 x 0; on false, size is left
// as it was.
bool GetPaperSize(int code, TPaperSize& size) {
  if (code < 0 || code >= kPaperSizeCount) return false;
  size = kPaper[code];
  return true;
}

// Several codes share a size, and the lowest wins: 215.9 x 279.4 gives 1, though 2, 18 and 54
// match too. Since both orientations are tried, 297 x 210 gives 9 before the loop reaches 77. A
// size of 0 x 0 matches code 0.
int FindPaperSize(double width, double height) {
  auto eq = [](double a, double b) { return std::fabs(a - b) < 0.01; };
  for (int i = 0; i < kPaperSizeCount; ++i) {
    const TPaperSize& p = kPaper[i];
    if ((eq(p.Width, width) && eq(p.Height, height)) || (eq(p.Width, height) && eq(p.Height, width)))
      return i;
  }
  return -1;
}

void LogSpillsSavedAsArrays(TsWorkbook& book) {
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    const TsMergedCells& spills = sheet->Formulas.Spilled;
    if (spills.IsEmpty()) continue;
    std::string ranges;
    size_t n = 0;
    for (const TsCellRange* g : spills.GetEnumerator()) {
      // Counting goes on past the third range, so that five ranges are logged as three names and
      // "and 2 more".
      if (++n > 3) continue;
      if (!ranges.empty()) ranges += ", ";
      ranges += GetCellRangeString(g->Row1, g->Col1, g->Row2, g->Col2);
    }
    if (n > 3) ranges += FormatText(" and %d more", {static_cast<int64_t>(n - 3)});
    book.AddErrorMsgFmt("Saved as array formula: the spilling formulas of sheet \"%s\" (%s).",
                        {sheet->GetName(), ranges});
  }
}

}  // namespace orla
