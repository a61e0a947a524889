// The known currency symbols: lets typed or imported texts such as "$ 1234.50" or "(12 USD)" be
// read as currency values, and lets the number-format parser tell a quoted currency symbol from
// other literal text. One registry for the process, filled once with "USD" and "$" (plus the
// default settings' currency string), grown by AddCurrencySymbol; guarded by a mutex.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orla/base/format_settings.h"

namespace orla {

// Appends the symbol unless it is empty or already registered (compared ignoring ASCII case).
void AddCurrencySymbol(std::string_view symbol);
bool CurrencyRegistered(std::string_view text);
// The registered symbols in registration order.
std::vector<std::string> CurrencySymbols();

// "(x)", "-x" and "x-" are negative: strips the marker, trims and returns true.
bool IsNegativeCurrencyText(std::string& text);
// Deletes the first occurrence of the symbol (case-sensitive) and trims; false when absent.
bool RemoveCurrencySymbol(std::string_view symbol, std::string& text);
// Reads a currency text such as "$ 1234.50", "(12 USD)" or "12-$" with any registered symbol.
bool TryCurrencyTextToFloat(std::string_view text, double& value, std::string& symbol,
                            const TFormatSettings& settings);
// False when no registered symbol begins with this byte (a cheap test, without the lock).
bool CurrencySymbolMayStartWith(char c);
// False when no byte of the text begins a registered symbol: one call for a whole text, as
// typed text is screened cell by cell.
bool CurrencySymbolMayStartIn(std::string_view text);

// Plain float conversion under the settings' decimal separator: blanks around the number are
// ignored; a thousand separator is accepted (and removed) only when allowThousand is set.
bool TryStrToFloatWithSettings(std::string_view text, const TFormatSettings& settings,
                               double& value, bool allowThousand = false);

// Blanks and control characters removed at both ends.
std::string_view TrimBlanks(std::string_view s);

}  // namespace orla
