// Questions about number formats and about typed text: which kind a format is, whether a text
// is a Boolean word, a date/time or a number (and which built-in format shows it that way), and
// how partly filled locale settings are completed.
#pragma once

#include <string>
#include <string_view>

#include "orla/base/format_settings.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

bool MatchBoolText(std::string_view text, std::string_view trueText, std::string_view falseText,
                   bool& value);
bool IsCurrencyFormat(TsNumberFormat numFormat);
bool IsDateTimeFormat(TsNumberFormat numFormat);
bool IsDateTimeFormatString(std::string_view formatString,
                            const TFormatSettings& settings = DefaultFormatSettings());
// The params tests look at section 0 only; null params answer false.
bool IsDateTimeFormatParams(const TsNumFormatParams* params);
bool IsTimeFormatParams(const TsNumFormatParams* params);
bool IsTimeIntervalFormatParams(const TsNumFormatParams* params);
bool IsTextFormatParams(const TsNumFormatParams* params);
bool CharOccursTwice(std::string_view text, char ch);

// Reads a date and/or time typed under the settings (short date order and separators, time
// separator, AM/PM strings). Two-digit years follow the settings' century window.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& settings, double& value);
bool IsDateTimeValue(std::string_view text, const TFormatSettings& settings, double& value,
                     TsNumberFormat& numFormat);

bool TryTextToNumber(std::string_view text, bool autoDetect, const TFormatSettings& settings,
                     double& value, TsNumberFormat& numFormat, int& decimals,
                     std::string& currencySymbol, std::string& warning);

void ClearFormatSettings(TFormatSettings& settings);
void MergeFormatSettings(TFormatSettings& settings, const TFormatSettings& defaults);

}  // namespace orla
