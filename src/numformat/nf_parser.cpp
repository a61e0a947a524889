/*
 * Turns a format string into sections of typed elements and decides which kind of format each
 * section is. The constructor does the work in two steps, a left-to-right scan and then a
 * classification, and the result methods read what these leave in sections_. The readers share one
 * cursor, pos_; one called from a loop that advances must stop on the last character it used. A
 * problem found on the way is kept in status_, which ends both the scan and the classification.
 * Letters that can mean month or minute stay undecided until the whole section has been read.
 */
#include "orla/numformat/nf_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "orla/base/color.h"
#include "orla/base/currency.h"
#include "orla/numformat/nf_builders.h"

namespace orla {

namespace {

// Changes ASCII letters only and ignores the system locale, so the bytes of UTF-8 characters pass
// through unaltered.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Before the decimal point, a comma run directly followed by one of these groups digits; any other
// comma run scales the number.
bool IsPlaceholderChar(char c) { return c == '#' || c == '0' || c == '?'; }

}  // namespace

TsNumFormatParser::TsNumFormatParser(std::string_view formatString,
                                     const TFormatSettings& settings)
    : text_(formatString), settings_(settings) {
  Parse();
  AnalyzeSections();
  if (formatString.empty()) sections_[0].NumFormat = nfGeneral;
  // The elements hold their own copies of the text they need, so the result does not depend on the
  // caller's string after this.
  text_ = {};
}

// ---- cursor -----------------------------------------------------------------------------------

char TsNumFormatParser::Advance() {
  // At the end the cursor stays put and '\0' comes back, so readers can look for the next
  // character without testing for the end first.
  if (pos_ >= text_.size()) return '\0';
  ++pos_;
  return Ch();
}

char TsNumFormatParser::StepBack() {
  // Used by readers that had to look one character too far: the loop that called them advances by
  // one and lands on the unread character again.
  if (pos_ > 0) --pos_;
  return Ch();
}

int TsNumFormatParser::CountRun(char c) {
  // Leaves the cursor on the first character after the run: on "000." it returns 3 and stops at
  // the ".".
  int n = 0;
  while (!AtEnd() && Ch() == c) {
    ++n;
    Advance();
  }
  return n;
}

// Bytes of the UTF-8 character starting at `at`, never past the end.
size_t TsNumFormatParser::Utf8Length(size_t at) const {
  // The lead byte gives the expected length, such as 3 for 0xE2, and the loop below counts only
  // continuation bytes that are really there. A stray or cut-off byte therefore still counts as at
  // least 1, which keeps the callers moving. `at` must lie inside the text.
  const unsigned char c = static_cast<unsigned char>(text_[at]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  size_t k = 1;
  while (k < n && at + k < text_.size() &&
         (static_cast<unsigned char>(text_[at + k]) & 0xC0) == 0x80)
    ++k;
  return k;
}

// ---- building the result ---------------------------------------------------------------------

void TsNumFormatParser::StartSection() {
  // Read before the section is added, so the old size is the index of the new section.
  sectionIndex_ = sections_.size();
  sections_.emplace_back();
}

void TsNumFormatParser::AppendText(TsNumFormatToken token, std::string text) {
  TsNumFormatElement e;
  e.Token = token;
  e.TextValue = std::move(text);
  Elements().push_back(std::move(e));
}

// What IntValue means depends on the token: a run length for placeholders and date letters, a
// negative run length for elapsed units, the colour for ntColor, the number itself for
// ntDenomFixed.
void TsNumFormatParser::AppendInt(TsNumFormatToken token, int32_t value, std::string text) {
  TsNumFormatElement e;
  e.Token = token;
  e.IntValue = value;
  e.TextValue = std::move(text);
  Elements().push_back(std::move(e));
}

void TsNumFormatParser::AppendFloat(TsNumFormatToken token, double value, std::string text) {
  TsNumFormatElement e;
  e.Token = token;
  e.FloatValue = value;
  e.TextValue = std::move(text);
  Elements().push_back(std::move(e));
}

// ---- scanner ----------------------------------------------------------------------------------

void TsNumFormatParser::Parse() {
  status_ = nfsOK;
  StartSection();
  if (text_.empty()) {
    AppendInt(ntGeneral, 0);
    return;
  }
  pos_ = 0;
  // Handles what may open a section, such as "[Red]" or quoted text. The first other character
  // goes to ReadFormatPart, which reads on to the next ";" or the end. A text ending in ";" leaves
  // a last section without elements.
  while (!AtEnd() && status_ == nfsOK) {
    switch (Ch()) {
      case '"': ReadQuoted(); break;
      case ':': AppendText(ntDateTimeSeparator, ":"); break;
      case ';': StartSection(); break;
      case 'G': case 'g': ReadGeneral(); break;
      case '[': ReadBracket(); break;
      default: ReadFormatPart(); break;
    }
    Advance();
  }
}

// Reads the rest of a section and hands runs of number or date characters to their own readers.
// Each case must end on the last character it used, because the loop advances after the switch.
void TsNumFormatParser::ReadFormatPart() {
  while (!AtEnd() && status_ == nfsOK) {
    const char c = Ch();
    switch (c) {
      case ' ': AppendText(ntBlank, " "); break;
      case '"': ReadQuoted(); break;
      case '#': case ',': case '-': case '.': case '0': case '?': ReadNumber(); break;
      case '%': AppendText(ntPercentSign, "%"); break;
      case '(': case ')': AppendText(ntParenthesis, std::string(1, c)); break;
      case '*':
        Advance();
        if (!AtEnd()) AppendText(ntFill, std::string(1, Ch()));
        else AppendText(ntFill, "");
        break;
      case ';':
        StartSection();
        return;  // the caller's advance consumes the ";"
      case '@': AppendText(ntTextPlaceholder, "@"); break;
      case 'A': case 'a':
        ReadAmPm();
        // ReadAmPm stops behind its letters, so one step back keeps the advance below from
        // skipping a character.
        StepBack();
        break;
      case 'D': case 'H': case 'M': case 'N': case 'S': case 'Y':
      case 'd': case 'h': case 'm': case 'n': case 's': case 'y':
        ReadDateTime();
        break;
      case 'G': case 'g': ReadGeneral(); break;
      case '[': ReadBracket(); break;
      case '\\':
        Advance();
        if (!AtEnd()) {
          const size_t n = Utf8Length(pos_);
          AppendText(ntLiteral, std::string(text_.substr(pos_, n)));
          // Moves to the last byte of the character; the advance after the switch then leaves it.
          pos_ += n - 1;
        }
        break;
      case '_':
        Advance();
        if (!AtEnd()) {
          const size_t n = Utf8Length(pos_);
          AppendText(ntPadding, std::string(text_.substr(pos_, n)));
          pos_ += n - 1;
        } else {
          AppendText(ntPadding, "");
        }
        break;
      default: {
        const size_t n = Utf8Length(pos_);
        AppendText(ntLiteral, std::string(text_.substr(pos_, n)));
        pos_ += n - 1;
        break;
      }
    }
    Advance();
  }
}

// Reads placeholders and the signs among them until a character it does not know. The two flags
// record whether "." or "/" has been passed and so decide whether a run counts as integer, decimal
// or denominator digits.
void TsNumFormatParser::ReadNumber() {
  bool afterDecimal = false;
  bool afterSlash = false;
  while (!AtEnd() && status_ == nfsOK) {
    const char c = Ch();
    switch (c) {
      case '#': {
        const size_t start = pos_;
        const int n = CountRun('#');
        if (n == 1 && Ch() == ',' && !afterDecimal && !afterSlash) {
          // "#,###", "#,##0", "#,#00" or "#,000", optionally followed by scaling commas.
          Advance();
          // Exactly three places must follow the comma. "#,##0" gives k = 2 and z = 1, stored as
          // one ntIntGrouped with value 1, the number of zeros; "#,##0,," adds ntScaleCommas with
          // value 2.
          const int k = CountRun('#');
          const int z = CountRun('0');
          const bool complete =
              (k == 0 && z == 3) || (k == 1 && z == 2) || (k == 2 && z == 1) || (k == 3 && z == 0);
          if (complete) {
            const size_t commaStart = pos_;
            const int commas = CountRun(',');
            const bool grouping = commas > 0 && IsPlaceholderChar(Ch());
            if (grouping) pos_ = commaStart;  // "#,###,###": the comma groups further digits
            StepBack();
            AppendInt(ntIntGrouped, z, ",");
            if (commas > 0 && !grouping) AppendInt(ntScaleCommas, commas, ",");
          } else {
            // A lone "#": the comma is read again by the comma rule below.
            pos_ = start;
            // Only the "#" is used up here. For "#," the comma rule then finds no placeholder
            // behind the comma and stores a scaling by 1000.
            AppendInt(ntIntHash, 1);
          }
        } else {
          StepBack();
          AppendInt(afterSlash ? ntDenomHash : afterDecimal ? ntDecHash : ntIntHash, n);
        }
        break;
      }
      case '%': AppendText(ntPercentSign, "%"); break;
      case '+': case '-': AppendText(ntSignChar, std::string(1, c)); break;
      case ',': {
        // Commas between placeholders group; commas after the last one scale by 1000 each.
        const size_t start = pos_;
        const int n = CountRun(',');
        if (!afterDecimal && !afterSlash && IsPlaceholderChar(Ch())) {
          // Back to the first comma, so that each comma of the run gets its own ntGroupSeparator
          // on a later pass of the loop.
          pos_ = start;
          AppendText(ntGroupSeparator, ",");
        } else {
          StepBack();
          AppendInt(ntScaleCommas, n, ",");
        }
        break;
      }
      case '.':
        AppendText(ntDecimalPoint, ".");
        afterDecimal = true;
        break;
      case '/': {
        afterSlash = true;
        AppendText(ntFractionSlash, "/");
        TsNumFormatElements& els = Elements();
        for (size_t i = els.size() - 1; i-- > 0;) {
          TsNumFormatToken& t = els[i].Token;
          if (t == ntIntHash) { t = ntNumerHash; break; }
          if (t == ntIntZero) { t = ntNumerZero; break; }
          if (t == ntIntQuestion) { t = ntNumerQuestion; break; }
        }
        break;
      }
      case '0': {
        const int n = CountRun('0');
        const size_t commaStart = pos_;
        const int commas = CountRun(',');
        // As in the comma rule: "0,0" goes back so that the comma is read as a separator, while
        // "0," or "0.00," stores the digits and then a scaling.
        const bool grouping =
            commas > 0 && !afterDecimal && !afterSlash && IsPlaceholderChar(Ch());
        if (grouping) pos_ = commaStart;
        StepBack();
        AppendInt(afterDecimal ? ntDecZero : afterSlash ? ntDenomZero : ntIntZero, n);
        if (commas > 0 && !grouping) AppendInt(ntScaleCommas, commas, ",");
        break;
      }
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (afterSlash) {
          int64_t v = 0;
          while (!AtEnd() && Ch() >= '0' && Ch() <= '9') {
            // Further digits are skipped once nine are held, so the value fits the 32-bit cast
            // below: 1234567890 becomes 123456789.
            if (v < 100000000) v = v * 10 + (Ch() - '0');  // larger denominators are clamped
            Advance();
          }
          StepBack();
          AppendInt(ntDenomFixed, static_cast<int32_t>(v));
        } else {
          AppendText(ntLiteral, std::string(1, c));
        }
        break;
      case '?': {
        const int n = CountRun('?');
        StepBack();
        AppendInt(afterDecimal ? ntDecQuestion : afterSlash ? ntDenomQuestion : ntIntQuestion, n);
        break;
      }
      case 'E': case 'e': {
        AppendText(ntExpChar, std::string(1, c));
        Advance();
        if (Ch() == '+' || Ch() == '-') AppendText(ntExpSign, std::string(1, Ch()));
        Advance();
        if (Ch() == '0') {
          const int n = CountRun('0');
          StepBack();
          AppendInt(ntExpZero, n);
        }
        break;
      }
      case 'G': case 'g': ReadGeneral(); break;
      default:
        // The character belongs to the caller, whose advance brings the cursor back to it.
        StepBack();
        return;
    }
    Advance();
  }
}

// Unlike the other loops, this one does not advance after the switch: each case leaves the cursor
// behind what it read. On a foreign character it steps back, so that the caller's advance reaches
// that character.
void TsNumFormatParser::ReadDateTime() {
  while (!AtEnd() && status_ == nfsOK) {
    const char c = Ch();
    // Blanks, quotes and other characters below "," end the run. In "d mmm" the blank is thus
    // stored by ReadFormatPart, and "mmm" starts a new call.
    if (static_cast<unsigned char>(c) < static_cast<unsigned char>(',')) {
      StepBack();
      return;
    }
    switch (c) {
      case ',': case '-':
        AppendText(ntLiteral, std::string(1, c));
        Advance();
        break;
      case '.': {
        const char n = Advance();
        if (n == '0' || n == 'Z' || n == 'z') {
          AppendText(ntDecimalPoint, ".");
          const char m = Advance();
          // The first digit is already passed, hence the run + 1 below: "ss.000" finds "0", then a
          // run of 2, and stores 3. Without such a digit the "." is a plain separator, as in
          // "d.m.yyyy".
          const int run = (m == '0' || m == 'Z' || m == 'z') ? CountRun(m) : 0;
          AppendInt(ntSecondFraction, run + 1);
        } else {
          AppendText(ntDateTimeSeparator, ".");
        }
        break;
      }
      case '/': case ':':
        AppendText(ntDateTimeSeparator, std::string(1, c));
        Advance();
        break;
      case 'A': case 'a': {
        const size_t before = pos_;
        ReadAmPm();
        if (pos_ == before) Advance();  // nothing read; never loop in place
        break;
      }
      case 'D': case 'd': AppendInt(ntDay, CountRun(c)); break;
      case 'H': case 'h': AppendInt(ntHour, CountRun(c)); break;
      case 'M': case 'm': case 'N': case 'n': {
        const int n = CountRun(c);
        // Month or minute cannot be told yet, because it depends on units that may come later.
        // ResolveMonthMinute replaces the token once the section is complete.
        AppendInt(ntMonthOrMinute, n, std::string(1, c));
        break;
      }
      case 'S': case 's': AppendInt(ntSecond, CountRun(c)); break;
      case 'Y': case 'y': AppendInt(ntYear, CountRun(c)); break;
      case '[':
        ReadBracket();
        // ReadBracket stops on the "]", which this loop has to pass itself.
        Advance();
        break;
      case '\\':
        Advance();
        if (!AtEnd()) {
          const size_t n = Utf8Length(pos_);
          AppendText(ntEscaped, std::string(text_.substr(pos_, n)));
          pos_ += n - 1;
          Advance();
        } else {
          AppendText(ntEscaped, "");
        }
        break;
      default:
        StepBack();
        return;
    }
  }
}

// Takes any run of the letters a, m, p and "/", so "AM/PM" and "A/P" both fit. The cursor ends
// behind the run, and the callers allow for that.
void TsNumFormatParser::ReadAmPm() {
  std::string s;
  while (!AtEnd()) {
    const char c = Ch();
    if (c == 'A' || c == 'M' || c == 'P' || c == 'a' || c == 'm' || c == 'p' || c == '/') {
      s += c;
      Advance();
    } else {
      break;
    }
  }
  if (s.empty()) return;
  AppendText(ntAmPm, std::move(s));
  TsNumFormatElements& els = Elements();
  // Starts before the ntAmPm just added and marks only the nearest earlier hour of this section.
  // If there is none, nothing is marked.
  for (size_t i = els.size() - 1; i-- > 0;) {
    if (els[i].Token == ntHour) {
      els[i].TextValue = "AM";
      break;
    }
  }
}

// Ends on the closing quote. If that is missing, the text read so far is dropped and the status
// reports it.
void TsNumFormatParser::ReadQuoted() {
  Advance();
  const size_t start = pos_;
  while (!AtEnd() && Ch() != '"') Advance();
  if (AtEnd()) {
    status_ = nfsOpenQuote;
    return;
  }
  std::string s(text_.substr(start, pos_ - start));
  // A registered currency becomes ntCurrency, so that ClassifySection counts the section as money
  // and not as plain text.
  if (IsKnownCurrency(s)) AppendText(ntCurrency, std::move(s));
  else AppendText(ntLiteral, std::move(s));
}

bool TsNumFormatParser::IsKnownCurrency(const std::string& text) const {
  // With no currency string in the settings, quoted text is never taken as a currency; "[$...]"
  // does not ask this method.
  return !settings_.CurrencyString.empty() && CurrencyRegistered(text);
}

void TsNumFormatParser::ReadGeneral() {
  // The error is set in advance, so any mismatch can simply return. It is cleared only when the
  // whole word was found, in upper or lower case; "Gen" leaves it set.
  status_ = nfsBadGeneral;
  for (char want : std::string_view("eneral")) {
    if (Lower(Advance()) != want) return;
  }
  AppendInt(ntGeneral, 0);
  status_ = nfsOK;
}

// Tells currency, condition, elapsed unit and colour apart, starting on the "[". On success the
// cursor stops on the "]", which the caller passes.
void TsNumFormatParser::ReadBracket() {
  std::string text;
  bool textSeen = false;
  Advance();
  while (!AtEnd() && status_ == nfsOK) {
    const char c = Ch();
    switch (c) {
      case '$':
        ReadCurrency();
        if (Ch() != ']') status_ = nfsBadBracket;
        return;
      case '<': case '=': case '>':
        ReadCondition(c);
        if (status_ == nfsOK && Ch() != ']') status_ = nfsBadBracket;
        return;
      case 'H': case 'h': case 'M': case 'm': case 'N': case 'n': case 'S': case 's':
        if (!textSeen) {
          // A run of one unit letter directly before "]" is elapsed time: "[hh]" stores ntHour
          // with -2, and ClassifySection reads the minus as skElapsed. Otherwise the letters begin
          // a name, as the "M" of "[Magenta]" does.
          const int n = CountRun(c);
          if (Ch() == ']') {
            const TsNumFormatToken t = (c == 'H' || c == 'h')   ? ntHour
                                       : (c == 'S' || c == 's') ? ntSecond
                                                                : ntMinute;
            AppendInt(t, -n);
            return;
          }
          text.append(static_cast<size_t>(n), c);
          textSeen = true;
          // CountRun already stands on the next unread character, and the advance below would lose
          // it.
          continue;  // go on with the current character
        }
        text += c;
        break;
      case ']':
        ReadColorName(text);
        return;
      default:
        text += c;
        textSeen = true;
        break;
    }
    Advance();
  }
  // A group the string ends in before its "]" is refused like any other unreadable one.
  if (status_ == nfsOK) status_ = nfsBadBracket;
}

void TsNumFormatParser::ReadCurrency() {
  Advance();
  std::string s;
  while (!AtEnd() && Ch() != '-' && Ch() != ']') {
    s += Ch();
    Advance();
  }
  // "[$-409]" has no symbol and so stores only ntCurrencyLocale. ClassifySection does not count
  // that as currency, which lets such a prefix stand before a date format.
  if (!s.empty()) AppendText(ntCurrency, s);
  if (Ch() == '-') {
    Advance();
    while (!AtEnd() && Ch() != ']') {
      s += Ch();
      Advance();
    }
    if (!s.empty()) AppendText(ntCurrencyLocale, s);
  }
}

// Reads an operator of one or two characters and a number with optional blanks around it: "[>=
// 100]" stores ">=" and 100. Nothing is stored unless the "]" follows.
void TsNumFormatParser::ReadCondition(char first) {
  std::string op(1, first);
  const char n = Advance();
  if (n == '<' || n == '=' || n == '>') {
    op += n;
    Advance();
  }
  while (!AtEnd() && Ch() == ' ') Advance();
  if (AtEnd()) {
    status_ = nfsBadBracket;
    return;
  }
  const size_t start = pos_;
  while (!AtEnd() && (Ch() == '+' || Ch() == '-' || Ch() == '.' || (Ch() >= '0' && Ch() <= '9')))
    Advance();
  std::string_view num = text_.substr(start, pos_ - start);
  // from_chars does not accept a leading "+".
  if (!num.empty() && num.front() == '+') num.remove_prefix(1);
  double v = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  // The whole run must be one number: for "1.2.3" from_chars stops at the second dot and the
  // condition is refused.
  if (num.empty() || ec != std::errc() || ptr != num.data() + num.size() || !std::isfinite(v)) {
    status_ = nfsBadBracket;
    return;
  }
  while (!AtEnd() && Ch() == ' ') Advance();
  if (Ch() != ']') {
    status_ = nfsBadBracket;
    return;
  }
  AppendFloat(ntCondition, v, std::move(op));
}

// Names match in any case, and red sits in the lowest byte of the stored value. An unknown name,
// or none as in "[]", ends as a bad bracket.
void TsNumFormatParser::ReadColorName(const std::string& text) {
  std::string s;
  for (char c : text) s += Lower(c);
  static constexpr struct {
    const char* Name;
    int32_t Value;
  } kColors[] = {{"black", 0x000000}, {"red", 0x0000FF},     {"green", 0x00FF00},
                 {"yellow", 0x00FFFF}, {"blue", 0xFF0000},   {"magenta", 0xFF00FF},
                 {"cyan", 0xFFFF00},  {"white", 0xFFFFFF}};
  for (const auto& c : kColors) {
    if (s == c.Name) {
      AppendInt(ntColor, c.Value);
      return;
    }
  }
  if (s.compare(0, 5, "color") == 0) {
    // "[Color3]" and "[Color 3]" both give 3. A missing, negative or overflowing number, or one
    // with text behind it, is a bad index.
    const std::string_view rest = TrimBlanks(std::string_view(s).substr(5));
    int32_t v = -1;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (rest.empty() || ec != std::errc() || ptr != rest.data() + rest.size() || v < 0) {
      status_ = nfsBadColorIndex;
      return;
    }
    AppendInt(ntColor, static_cast<int32_t>(PaletteIndexColor(static_cast<uint32_t>(v))));
    return;
  }
  status_ = nfsBadBracket;
}

// ---- classification ---------------------------------------------------------------------------

void TsNumFormatParser::AnalyzeSections() {
  for (size_t i = 0; i < sections_.size(); ++i) ClassifySection(i);
  // Needs all sections classified: a red second section makes the other currency sections red too,
  // so the format counts as one kind.
  if (sections_.size() >= 2 && sections_[1].NumFormat == nfCurrencyRed)
    for (auto& s : sections_)
      if (s.NumFormat == nfCurrency) s.NumFormat = nfCurrencyRed;
}

std::string TsNumFormatParser::CanonicalString() const {
  return SectionsToFormatString(sections_, true);
}

// Collects the facts about a section from its elements, then looks for a built-in format with the
// same text. Once status_ holds an error, this section and the later ones are left as they are.
void TsNumFormatParser::ClassifySection(size_t index) {
  if (status_ != nfsOK) return;
  TsNumFormatSection& sec = sections_[index];
  sec.Kind = {};
  // Only a lone General gives nfGeneral; as one of several sections it goes through the steps
  // below.
  if (index == 0 && sections_.size() == 1 && sec.Elements.size() == 1 &&
      sec.Elements[0].Token == ntGeneral) {
    sec.NumFormat = nfGeneral;
    return;
  }
  int lastIntDigits = 0;
  bool monthOrMinute = false;
  for (TsNumFormatElement& e : sec.Elements) {
    switch (e.Token) {
      case ntYear: case ntMonth: case ntDay:
        sec.Kind.Include(skDate);
        break;
      case ntHour: case ntMinute: case ntSecond: case ntSecondFraction:
        sec.Kind.Include(skTime);
        if (e.IntValue < 0) sec.Kind.Include(skElapsed);
        sec.Decimals = e.Token == ntSecondFraction ? static_cast<uint8_t>(e.IntValue) : 0;
        break;
      case ntMonthOrMinute: monthOrMinute = true; break;
      case ntIntHash: case ntIntQuestion: lastIntDigits = e.IntValue; break;
      case ntIntZero:
        // Held at 255 because the cast keeps only eight bits; 300 zeros would otherwise become 44.
        sec.MinIntDigits = static_cast<uint8_t>(std::min(e.IntValue, 255));
        lastIntDigits = e.IntValue;
        break;
      case ntIntGrouped: sec.Kind.Include(skGrouping); break;
      case ntDecZero: sec.Decimals = static_cast<uint8_t>(std::min(e.IntValue, 255)); break;
      case ntExpChar:
        if (sec.Kind.Contains(skScientific)) status_ = nfsTwoExponents;
        else sec.Kind.Include(skScientific);
        break;
      case ntPercentSign: sec.Kind.Include(skPercent); break;
      case ntScaleCommas:
        if (e.IntValue != 0) {
          // One comma gives 0.001 and two give 0.000001, the factor that scales the number for
          // display.
          e.FloatValue = std::pow(10.0, -3.0 * e.IntValue);
          sec.Factor = e.FloatValue;
          sec.Kind.Include(skScaled);
        }
        break;
      case ntFractionSlash:
        if (sec.Kind.Contains(skFraction)) {
          status_ = nfsTwoFractions;
        } else {
          sec.Kind.Include(skFraction);
          sec.FracIntDigits = lastIntDigits;
        }
        break;
      case ntNumerQuestion: case ntNumerZero: sec.FracNumDigits = e.IntValue; break;
      case ntDenomQuestion: case ntDenomZero: sec.FracDenomDigits = e.IntValue; break;
      case ntDenomFixed: sec.FracDenomDigits = -e.IntValue; break;
      case ntCurrency:
        if (sec.Kind.Contains(skCurrency)) {
          status_ = nfsTwoCurrencies;
        } else {
          sec.Kind.Include(skCurrency);
          sec.CurrencySymbol = e.TextValue;
        }
        break;
      case ntColor:
        sec.Kind.Include(skColor);
        sec.Color = e.IntValue;
        break;
      case ntTextPlaceholder: sec.Kind.Include(skText); break;
      default: break;
    }
    if (status_ != nfsOK) return;
  }
  const bool dateTime = sec.Kind.Contains(skDate) || sec.Kind.Contains(skTime);
  if (dateTime && (sec.Kind.Contains(skPercent) || sec.Kind.Contains(skScientific) ||
                   sec.Kind.Contains(skCurrency) || sec.Kind.Contains(skFraction))) {
    status_ = nfsDateTimeMix;
    return;
  }
  // Kind must hold skText and nothing else, so a coloured "@" is not nfText.
  if (sections_.size() == 1 && sec.Kind == TsNumFormatKind{skText}) {
    sec.NumFormat = nfText;
    return;
  }
  sec.NumFormat = nfCustom;
  // monthOrMinute is tested separately because undecided letters have not been counted in Kind
  // yet.
  if (!dateTime && !monthOrMinute) {
    // This is the text of all sections, so a built-in kind is given only if the complete format
    // matches.
    const std::string whole = CanonicalString();
    if (sec.Kind.Contains(skFraction) &&
        EqualsIgnoreCase(whole, BuildFractionFormatString(sec.FracIntDigits > 0,
                                                          sec.FracNumDigits,
                                                          sec.FracDenomDigits))) {
      sec.NumFormat = nfFraction;
      return;
    }
    for (TsNumberFormat nf : {nfFixed, nfFixedTh, nfExp, nfPercentage}) {
      // Built with the section's own number of decimals, so "0.000" is compared with a format of
      // three decimals.
      if (EqualsIgnoreCase(whole, BuildNumberFormatString(nf, settings_, sec.Decimals, 1))) {
        sec.NumFormat = nf;
        return;
      }
    }
    if (sec.Kind.Contains(skCurrency))
      sec.NumFormat = static_cast<uint32_t>(sec.Color) == 0x0000FF ? nfCurrencyRed : nfCurrency;
    return;
  }
  // Must come before the comparison below, whose text is made from the sections and should show
  // the final tokens.
  ResolveMonthMinute(sec);
  if (sec.Kind.Contains(skElapsed)) {
    sec.NumFormat = nfTimeInterval;
    return;
  }
  const std::string whole = CanonicalString();
  for (TsNumberFormat nf : {nfShortDateTime, nfShortDate, nfLongDate, nfShortTime, nfLongTime,
                            nfShortTimeAM, nfLongTimeAM, nfDayMonth, nfMonthYear}) {
    std::string built = BuildDateTimeFormatString(nf, settings_);
    // The replacements below swap single characters and cannot change the length, so a text of
    // another length fails both comparisons.
    if (built.size() != whole.size()) continue;
    if (EqualsIgnoreCase(built, whole)) {
      sec.NumFormat = nf;
      return;
    }
    // In the AM/PM formats "/" belongs to the marker and must not become the date separator. For
    // the others, "d/m/yyyy" also matches "d.m.yyyy" if the separator is ".".
    const bool am = nf == nfShortTimeAM || nf == nfLongTimeAM;
    for (char& ch : built) {
      if (ch == '/' && !am && settings_.DateSeparator) ch = settings_.DateSeparator;
      else if (ch == ':' && settings_.TimeSeparator) ch = settings_.TimeSeparator;
      else if (ch == 'n') ch = 'm';
    }
    if (EqualsIgnoreCase(built, whole)) {
      sec.NumFormat = nf;
      return;
    }
  }
}

// The next unit decides first: year or day means month, second means minute. Failing that, the
// previous unit decides: hour means minute, anything else or nothing means month. In "d/m/yyyy
// h:mm" the "m" precedes a year and is a month; "mm" has no unit after it and an hour before it,
// so it is a minute.
void TsNumFormatParser::ResolveMonthMinute(TsNumFormatSection& sec) {
  TsNumFormatElements& els = sec.Elements;
  const auto isUnit = [](TsNumFormatToken t) {
    return t == ntYear || t == ntMonth || t == ntDay || t == ntHour || t == ntMinute ||
           t == ntSecond;
  };
  for (size_t i = 0; i < els.size(); ++i) {
    if (els[i].Token != ntMonthOrMinute) continue;
    TsNumFormatElement& e = els[i];
    size_t j = i + 1;
    while (j < els.size() && !isUnit(els[j].Token)) ++j;
    if (j < els.size()) {
      const TsNumFormatToken t = els[j].Token;
      if (t == ntYear || t == ntDay) { e.Token = ntMonth; continue; }
      if (t == ntSecond) { e.Token = ntMinute; continue; }
    }
    // Letters further left are already settled, because the loop runs forwards, and so count as
    // units here. k ends one past the unit found, or at 0 if there is none.
    size_t k = i;
    while (k > 0 && !isUnit(els[k - 1].Token)) --k;
    if (k == 0) {
      e.Token = ntMonth;
      sec.Kind.Include(skDate);
      continue;
    }
    const TsNumFormatToken t = els[k - 1].Token;
    if (t == ntYear || t == ntDay) e.Token = ntMonth;
    else if (t == ntHour) e.Token = ntMinute;
    else {
      e.Token = ntMonth;
      sec.Kind.Include(skDate);
    }
  }
  // Month/minute letters now count like the other date and time letters.
  for (const TsNumFormatElement& e : els) {
    if (e.Token == ntMonth) sec.Kind.Include(skDate);
    if (e.Token == ntMinute) sec.Kind.Include(skTime);
  }
}

// ---- results ----------------------------------------------------------------------------------

TsNumberFormat TsNumFormatParser::GetNumFormat() const {
  // Several sections make one currency format only if there are two or three, all currency with
  // the same symbol. The second section then gives the kind, which AnalyzeSections has matched
  // with the others if it is red.
  const auto isCurr = [](TsNumberFormat f) { return f == nfCurrency || f == nfCurrencyRed; };
  switch (sections_.size()) {
    case 0:
      return nfGeneral;
    case 1:
      return sections_[0].NumFormat;
    case 2:
      if (isCurr(sections_[0].NumFormat) && isCurr(sections_[1].NumFormat) &&
          sections_[0].CurrencySymbol == sections_[1].CurrencySymbol)
        return sections_[1].NumFormat;
      return nfCustom;
    case 3:
      if (isCurr(sections_[0].NumFormat) && isCurr(sections_[1].NumFormat) &&
          isCurr(sections_[2].NumFormat) &&
          sections_[0].CurrencySymbol == sections_[1].CurrencySymbol &&
          sections_[1].CurrencySymbol == sections_[2].CurrencySymbol)
        return sections_[1].NumFormat;
      return nfCustom;
    default:
      return nfCustom;
  }
}

bool TsNumFormatParser::IsDateTimeFormat() const {
  // One section with a date or time is enough, so a date format with a plain text section also
  // answers true.
  for (const auto& s : sections_)
    if (s.Kind.Contains(skDate) || s.Kind.Contains(skTime)) return true;
  return false;
}

std::string TsNumFormatParser::BuildFormatString() const {
  return SectionsToFormatString(sections_);
}

}  // namespace orla
