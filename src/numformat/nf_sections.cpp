/*
 * Compares parsed number formats, hashes them, and derives render plans, a format kind and a
 * format string from a section list. NumFormatTokenValueKind says which field of an element
 * carries meaning, and equality and hash both go by it, so equal lists get equal hashes. A field
 * added to the comparison may be left out of the hash, but a field hashed without being compared
 * would break that. Kind, MinIntDigits and Factor take part in neither. SetSections must run
 * before Plan is asked, since it fills both vectors.
 */
#include "orla/numformat/nf_sections.h"

#include <functional>
#include <string_view>

#include "orla/numformat/nf_builders.h"

namespace orla {

TsTokenValueKind NumFormatTokenValueKind(TsNumFormatToken token) {
  switch (token) {
    case ntGeneral:
    case ntDenomFixed:  // already in FracDenomDigits
      return TsTokenValueKind::None;
    case ntYear:
    case ntMonth:
    case ntDay:
    case ntHour:
    case ntMinute:
    case ntSecond:
    case ntSecondFraction:
    case ntMonthOrMinute:
    case ntIntHash:
    case ntIntZero:
    case ntIntQuestion:
    case ntIntGrouped:
    case ntDecZero:
    case ntDecHash:
    case ntDecQuestion:
    case ntExpZero:
    case ntScaleCommas:
    case ntNumerHash:
    case ntNumerQuestion:
    case ntNumerZero:
    case ntDenomHash:
    case ntDenomQuestion:
    case ntDenomZero:
    case ntColor:
      return TsTokenValueKind::Count;
    case ntCondition:
    case ntReserved:
      return TsTokenValueKind::Float;
    default:
      // A token not listed above lands here, so a new token with a number needs its own case, or
      // two formats differing in that number alone would compare equal.
      return TsTokenValueKind::Text;
  }
}

namespace {

bool ElementValuesEqual(const TsNumFormatElement& a, const TsNumFormatElement& b) {
  switch (NumFormatTokenValueKind(a.Token)) {
    case TsTokenValueKind::None:
      return true;
    case TsTokenValueKind::Count:
      return a.IntValue == b.IntValue;
    case TsTokenValueKind::Float:
      // A condition's operator is part of it: "[<100]" and "[>100]" differ.
      return a.FloatValue == b.FloatValue && a.TextValue == b.TextValue;
    case TsTokenValueKind::Text:
      return a.TextValue == b.TextValue;
  }
  return true;
}

// The result depends on the order of the calls, so the same elements in another order generally
// hash differently. The arithmetic is unsigned and may wrap.
inline void Mix(uint64_t& h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xFF51AFD7ED558CCDull;
}

inline uint64_t HashText(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

bool NumFormatSectionsEqual(const TsNumFormatSections& a, const TsNumFormatSections& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TsNumFormatSection& x = a[i];
    const TsNumFormatSection& y = b[i];
    if (x.Elements.size() != y.Elements.size()) return false;
    // Two empty sections are equal whatever their summary fields hold. The hash skips the same
    // fields for an empty section.
    if (x.Elements.empty()) continue;  // summary fields are compared only along with elements
    if (x.NumFormat != y.NumFormat || x.Decimals != y.Decimals ||
        x.FracIntDigits != y.FracIntDigits || x.FracNumDigits != y.FracNumDigits ||
        x.FracDenomDigits != y.FracDenomDigits || x.CurrencySymbol != y.CurrencySymbol ||
        x.Color != y.Color)
      return false;
    for (size_t j = 0; j < x.Elements.size(); ++j) {
      if (x.Elements[j].Token != y.Elements[j].Token) return false;
      if (!ElementValuesEqual(x.Elements[j], y.Elements[j])) return false;
    }
  }
  return true;
}

uint64_t HashNumFormatSections(const TsNumFormatSections& sections) {
  uint64_t h = sections.size();
  for (const TsNumFormatSection& s : sections) {
    Mix(h, s.Elements.size());
    if (s.Elements.empty()) continue;
    Mix(h, s.NumFormat);
    Mix(h, s.Decimals);
    Mix(h, static_cast<uint32_t>(s.FracIntDigits));
    Mix(h, static_cast<uint32_t>(s.FracNumDigits));
    // A fixed denominator is negative; the cast keeps it distinct, so -8 is mixed in as 4294967288
    // and 8 as 8.
    Mix(h, static_cast<uint32_t>(s.FracDenomDigits));
    Mix(h, HashText(s.CurrencySymbol));
    Mix(h, static_cast<uint32_t>(s.Color));
    for (const TsNumFormatElement& e : s.Elements) {
      Mix(h, e.Token);
      switch (NumFormatTokenValueKind(e.Token)) {
        case TsTokenValueKind::None:
          break;
        case TsTokenValueKind::Count:
          Mix(h, static_cast<uint32_t>(e.IntValue));
          break;
        case TsTokenValueKind::Float: {
          const double f = e.FloatValue == 0.0 ? 0.0 : e.FloatValue;  // -0 equals 0
          Mix(h, std::hash<double>{}(f));
          Mix(h, HashText(e.TextValue));
          break;
        }
        case TsTokenValueKind::Text:
          Mix(h, HashText(e.TextValue));
          break;
      }
    }
  }
  return h;
}

void TsNumFormatParams::SetSections(TsNumFormatSections sections) {
  sections_ = std::move(sections);
  // One plan per section at the same index, which is what Plan(section) relies on. The plans are
  // compiled from the stored sections, after the move.
  plans_.clear();
  plans_.reserve(sections_.size());
  for (const TsNumFormatSection& s : sections_) plans_.push_back(nfdetail::CompileRenderPlan(s));
}

TsNumberFormat TsNumFormatParams::GetNumFormat() const {
  const auto isCurr = [](TsNumberFormat f) { return f == nfCurrency || f == nfCurrencyRed; };
  switch (sections_.size()) {
    case 0:
      return nfGeneral;
    case 1:
      return sections_[0].NumFormat;
    case 2:
      // Several sections keep a kind of their own just when all are the same currency kind: two
      // nfCurrencyRed sections give nfCurrencyRed, but nfCurrency with nfCurrencyRed, or two
      // nfFixed, give nfCustom.
      if (sections_[0].NumFormat == sections_[1].NumFormat && isCurr(sections_[0].NumFormat))
        return sections_[0].NumFormat;
      return nfCustom;
    case 3:
      if (sections_[0].NumFormat == sections_[1].NumFormat &&
          sections_[1].NumFormat == sections_[2].NumFormat && isCurr(sections_[0].NumFormat))
        return sections_[0].NumFormat;
      return nfCustom;
    default:
      return nfCustom;
  }
}

std::string TsNumFormatParams::GetNumFormatStr() const {
  return SectionsToFormatString(sections_);
}

}  // namespace orla
