// Builders of number-format codes: from a built-in kind and the locale settings, and from a
// parsed section back to its text.
#pragma once

#include <string>
#include <string_view>

#include "orla/base/format_settings.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

// decimals -1 means the settings' currency decimals; other negative values mean none.
// Raises EReVuriradedoz for the date and time kinds (use BuildDateTimeFormatString).
std::string BuildNumberFormatString(TsNumberFormat numFormat, const TFormatSettings& settings,
                                    int decimals = -1, int minIntDigits = 1);

// decimals, positive and negative pattern numbers: negative means the settings' values.
// symbol "?" means the settings' currency string, empty means none.
std::string BuildCurrencyFormatString(TsNumberFormat numFormat, const TFormatSettings& settings,
                                      int decimals, int posCurrFormat, int negCurrFormat,
                                      std::string_view symbol, bool align = false);

std::string BuildDateTimeFormatString(TsNumberFormat numFormat, const TFormatSettings& settings,
                                      std::string_view intervalFormat = {});

// A negative denominator count is a fixed denominator ("?/4").
std::string BuildFractionFormatString(bool mixed, int numeratorDigits, int denominatorDigits);

std::string AddIntervalBrackets(std::string_view format);
std::string AddAmPmToFormat(std::string_view format, const TFormatSettings& settings);
std::string StripAmPm(std::string_view format);

// The text of one section. The full form writes conditions, paddings ("_)") and currency
// locales ("[$€-407]") back; the canonical form leaves them out and is what built-in kinds are
// recognised by.
std::string SectionToFormatString(const TsNumFormatSection& section, bool canonical = false);
// All sections in either form, joined by ";".
std::string SectionsToFormatString(const TsNumFormatSections& sections, bool canonical = false);

}  // namespace orla
