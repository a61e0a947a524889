// Parser of number-format codes into sections and elements, with the classification of each
// section (what it holds, which built-in kind it matches). A bad code never raises: Status
// tells what went wrong (0 = valid).
#pragma once

#include <string>
#include <string_view>

#include "orla/base/format_settings.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

// Status codes.
inline constexpr int nfsOK = 0;
inline constexpr int nfsBadColorIndex = 1;
inline constexpr int nfsBadBracket = 3;
inline constexpr int nfsDateTimeMix = 7;
inline constexpr int nfsOpenQuote = 8;
inline constexpr int nfsTwoCurrencies = 9;
inline constexpr int nfsTwoFractions = 10;
inline constexpr int nfsTwoExponents = 11;
inline constexpr int nfsBadGeneral = 12;

class TsNumFormatParser {
 public:
  // The settings only serve to recognise built-in kinds and currency symbols; the separators of
  // a format code are always "," and ".".
  TsNumFormatParser(std::string_view formatString, const TFormatSettings& settings);
  virtual ~TsNumFormatParser() = default;

  int Status() const { return status_; }
  int GetSectionCount() const { return static_cast<int>(sections_.size()); }
  const TsNumFormatSection& GetSection(int index) const { return sections_[index]; }
  const TsNumFormatSections& Sections() const { return sections_; }
  TsNumFormatSections TakeSections() { return std::move(sections_); }
  TsNumberFormat GetNumFormat() const;
  bool IsDateTimeFormat() const;
  std::string GetFormatString() const { return BuildFormatString(); }
  virtual std::string BuildFormatString() const;

 protected:
  const TFormatSettings& Settings() const { return settings_; }

 private:
  // Cursor: pos_ in [0, size]; Ch() is 0 at the end.
  char Ch() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Advance();
  char StepBack();
  int CountRun(char c);
  size_t Utf8Length(size_t at) const;

  void Parse();
  void ReadFormatPart();
  void ReadNumber();
  void ReadDateTime();
  void ReadAmPm();
  void ReadQuoted();
  void ReadGeneral();
  void ReadBracket();
  void ReadCurrency();
  void ReadCondition(char first);
  void ReadColorName(const std::string& text);

  void StartSection();
  void AppendText(TsNumFormatToken token, std::string text);
  void AppendInt(TsNumFormatToken token, int32_t value, std::string text = {});
  void AppendFloat(TsNumFormatToken token, double value, std::string text = {});
  TsNumFormatElements& Elements() { return sections_[sectionIndex_].Elements; }

  void AnalyzeSections();
  void ClassifySection(size_t index);
  void ResolveMonthMinute(TsNumFormatSection& section);
  bool IsKnownCurrency(const std::string& text) const;
  std::string CanonicalString() const;

  std::string_view text_;
  size_t pos_ = 0;
  size_t sectionIndex_ = 0;
  int status_ = 0;
  const TFormatSettings& settings_;
  TsNumFormatSections sections_;
};

}  // namespace orla
