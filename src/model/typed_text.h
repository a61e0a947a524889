// Typed text: what a field of a delimited file or a text typed into a cell stands for. One
// recogniser serves both, so a value reads the same whichever way it came in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orla/base/format_settings.h"
#include "orla/model/types.h"

namespace orla {

enum class TsTypedKind : uint8_t { Text, Number, DateTime, Boolean };

struct TsTypedValue {
  TsTypedKind Kind = TsTypedKind::Text;
  double Number = 0;      // Number, and the day serial of DateTime
  bool Bool = false;
  std::string_view Text;  // Text: what to store (a leading apostrophe removed); views the input
  // The number format that goes with the value; nfGeneral with an empty string when none does.
  TsNumberFormat Format = nfGeneral;
  std::string FormatString;
  bool HasFormat() const { return Format != nfGeneral || !FormatString.empty(); }
};

// In this order: a plain decimal number; the Boolean words (any case); a leading apostrophe
// forces text (with the text format "@"); currency; a fraction; a number, with a trailing "%"
// a percentage (value / 100); an ISO date "yyyy-mm-dd" with an optional time "hh:mm[:ss]"
// after a blank or "T"; a date or time in the settings' form; else text. Thousand separators
// are read where they group digits by three. Each value gets the format that shows it as
// written: grouped digits "#,##0.00", the currency symbol on its side, "0.00E+00" for an
// exponent with a sign, "yyyy-mm-dd" for an ISO date. `readSettings` reads the text,
// `formatSettings` builds the format strings. Text is never read as markup.
TsTypedValue RecognizeTypedText(std::string_view text, const TFormatSettings& readSettings,
                                const TFormatSettings& formatSettings,
                                std::string_view trueText = "TRUE",
                                std::string_view falseText = "FALSE");

// The first steps of RecognizeTypedText, for callers that type many fields: a plain decimal
// number, a Boolean word (number 1 or 0) or a text no other reading could take, none of which
// gets a number format. False when RecognizeTypedText must decide; kind and number are then
// undefined.
bool RecognizeUnformattedText(std::string_view text, const TFormatSettings& readSettings,
                              std::string_view trueText, std::string_view falseText,
                              TsTypedKind& kind, double& number);

// An ISO date "yyyy-mm-dd", optionally followed by " hh:mm[:ss]" or "Thh:mm[:ss]", as a day
// serial; false for anything else or a day the calendar does not have.
bool TryIsoDateTimeText(std::string_view text, double& serial, bool& hasTime);

}  // namespace orla
