// The number-format kinds a cell format names.
#pragma once

#include <cstdint>

namespace orla {

enum TsNumberFormat : uint8_t {
  nfGeneral,
  nfFixed,
  nfFixedTh,
  nfExp,
  nfPercentage,
  nfFraction,
  nfCurrency,
  nfCurrencyRed,
  nfShortDateTime,
  nfShortDate,
  nfLongDate,
  nfShortTime,
  nfLongTime,
  nfShortTimeAM,
  nfLongTimeAM,
  nfDayMonth,
  nfMonthYear,
  nfTimeInterval,
  nfText,
  nfCustom
};

}  // namespace orla
