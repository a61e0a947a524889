// Small shared routines: rich-text strings, quoted names, hyperlinks, criteria texts, record
// initialisation and comparison.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "orla/base/format_settings.h"
#include "orla/base/text.h"
#include "orla/model/types.h"

namespace orla {

class TsBasicWorkbook;

// ---------------------------------------------------------------------------------------------
// Rich text

// Text and runs as one string: the text alone when there are no runs (and the text does not
// contain "|@|"), else text "|@|" run ";" run ..., each run "FirstIndex,FontIndex,third". The
// runs are split off at the last "|@|", and a text containing "|@|" without runs gets an empty
// run list, so different (text, runs) pairs never give the same string.
std::string RichTextToStr(std::string_view text, const TsRichTextParams& params);
// The inverse. Raises EReVuriradedoz for a run that is not three integers.
void StrToRichText(std::string_view s, std::string& text, TsRichTextParams& params);

// Deletes a trailing CR and the CR of every CR LF pair; runs behind a deleted CR move left.
void FixLineEndings(std::string& text, TsRichTextParams& params);

// Splits at every delimiter (strict: spaces are data). An item that begins with a double quote
// is read up to its closing quote, "" standing for one quote. An empty text gives no items.
std::vector<std::string> SplitText(std::string_view text, char delimiter);

// Removes one pair of enclosing ' or " quotes and un-doubles that quote character inside
// ('O''Brien' gives O'Brien). Other texts are returned unchanged.
std::string UnquoteStr(std::string_view text);

// Splits at the first "#": target before it, bookmark after it.
void SplitHyperlink(std::string_view hyperlink, std::string& target, std::string& bookmark);
void FixHyperlinkPathDelims(std::string& text);
// The local file name of a "file:" URI ("file:///home/a%20b.ods" gives "/home/a b.ods"; a
// host other than localhost gives "//host/path"); empty when the text is no file URI or holds
// a broken "%" escape.
std::string FileURIToFileName(std::string_view uri);

enum TsCompareOperator : uint8_t {
  copNone,
  copEqual,
  copNotEqual,
  copLess,
  copGreater,
  copLessEqual,
  copGreaterEqual
};
// The operator at the start of a criteria text and the rest of the text behind it.
std::string AnalyzeCompareStr(std::string_view criteria, TsCompareOperator& op);

// ---------------------------------------------------------------------------------------------
// Records

void InitCellRecord(TCell& cell);
// A stored cell keeps its sheet; a scratch cell is given the sheet it stands in for.
void InitCell(uint32_t row, uint32_t col, TCell& cell);
void InitCell(TsWorksheet* worksheet, uint32_t row, uint32_t col, TsScratchCell& cell);
void InitFormatRecord(TsCellFormat& fmt);
void InitCryptoInfo(TsCryptoInfo& info);
// The settings formulas are stored with: "." decimal, "," thousands and lists; date and time
// patterns from the workbook when there is one.
TFormatSettings InitFormulaFormatSettings(const TsBasicWorkbook* workbook = nullptr);

inline bool HasFormula(const TCell* cell) {
  return cell != nullptr && cell->Flags.Contains(cfHasFormula);
}
bool SameCellBorders(const TsCellFormat* fmt1, const TsCellFormat* fmt2);
bool SameFontParams(const TsFont* font, std::string_view name, float size, TsFontStyles style,
                    TsColor color, TsFontPosition position);
bool SameFont(const TsFont* font1, const TsFont* font2);

}  // namespace orla
