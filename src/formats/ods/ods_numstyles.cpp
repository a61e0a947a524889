#include "orla/formats/ods/ods_numstyles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "orla/base/color.h"
#include "orla/base/conversions.h"
#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/io/xml_utils.h"
#include "orla/numformat/nf_builders.h"

namespace orla {

namespace {

// ---------------------------------------------------------------------------------------------
// Writer

bool IsIntDigit(TsNumFormatToken t) {
  return t == ntIntHash || t == ntIntZero || t == ntIntQuestion || t == ntIntGrouped;
}
bool IsDecDigit(TsNumFormatToken t) {
  return t == ntDecZero || t == ntDecHash || t == ntDecQuestion;
}
bool IsNumerDigit(TsNumFormatToken t) {
  return t == ntNumerHash || t == ntNumerQuestion || t == ntNumerZero;
}
bool IsDenomDigit(TsNumFormatToken t) {
  return t == ntDenomHash || t == ntDenomQuestion || t == ntDenomZero || t == ntDenomFixed;
}
// Tokens that belong to the number itself (what one number:number element stands for).
bool IsNumberPart(TsNumFormatToken t) {
  return IsIntDigit(t) || IsDecDigit(t) || IsNumerDigit(t) || IsDenomDigit(t) ||
         t == ntGroupSeparator || t == ntDecimalPoint || t == ntExpChar || t == ntExpSign ||
         t == ntExpZero || t == ntScaleCommas || t == ntFractionSlash;
}
bool IsLiteral(TsNumFormatToken t) {
  return t == ntLiteral || t == ntSignChar || t == ntParenthesis || t == ntEscaped ||
         t == ntBlank || t == ntPadding;
}


void AppendIntAttr(std::string& out, const char* name, int64_t v) {
  out += ' ';
  out += name;
  out += "=\"";
  out += std::to_string(v);
  out += '"';
}

// Literal text: a text of blanks only goes in CDATA so that no parser drops it as whitespace.
void AppendTextElement(std::string& out, std::string_view text) {
  if (text.empty()) return;
  out += "<number:text>";
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    out += "<![CDATA[";
    out += text;
    out += "]]>";
  } else {
    OdsAppendXMLText(out, text);
  }
  out += "</number:text>";
}

// Fixed, scientific or fractional number made of the elements [first, last].
void AppendNumberElement(std::string& out, const TsNumFormatElements& els, size_t first,
                         size_t last) {
  int intZeros = 0, intAll = 0, decZeros = 0, decAll = 0, expDigits = 0, commas = 0;
  int numerDigits = 0, denomDigits = 0, fixedDenom = 0;
  bool grouping = false, hasExp = false, hasSlash = false, intBeforeFraction = false;
  bool afterPoint = false;
  // Literals between integer digits, with the number of digits standing after them.
  std::vector<std::pair<std::string, int>> embedded;
  for (size_t i = first; i <= last; ++i) {
    const TsNumFormatElement& e = els[i];
    switch (e.Token) {
      case ntIntHash: case ntIntQuestion: intAll += e.IntValue; break;
      case ntIntZero: intAll += e.IntValue; intZeros += e.IntValue; break;
      case ntIntGrouped:
        grouping = true;
        intAll += 4;
        intZeros += e.IntValue;
        break;
      case ntGroupSeparator: grouping = true; break;
      case ntDecimalPoint: afterPoint = true; break;
      case ntDecZero: decZeros += e.IntValue; decAll += e.IntValue; break;
      case ntDecHash: case ntDecQuestion: decAll += e.IntValue; break;
      case ntExpChar: hasExp = true; break;
      case ntExpZero: expDigits += e.IntValue; break;
      case ntScaleCommas: commas += e.IntValue; break;
      case ntFractionSlash: hasSlash = true; break;
      case ntNumerHash: case ntNumerQuestion: case ntNumerZero:
        numerDigits += e.IntValue;
        intBeforeFraction = intAll > 0;
        break;
      case ntDenomHash: case ntDenomQuestion: case ntDenomZero: denomDigits += e.IntValue; break;
      case ntDenomFixed: fixedDenom = e.IntValue; break;
      default:
        if (IsLiteral(e.Token) && !afterPoint && !hasExp && !hasSlash && numerDigits == 0) {
          // The digits after it are counted once the walk has seen them.
          embedded.emplace_back(e.Token == ntPadding ? std::string(" ") : e.TextValue, -intAll);
        }
        break;
    }
  }
  for (auto& [text, pos] : embedded) pos += intAll;  // digits left of it → digits right of it

  if (hasSlash) {
    out += "<number:fraction";
    if (intBeforeFraction) AppendIntAttr(out, "number:min-integer-digits", intZeros);
    AppendIntAttr(out, "number:min-numerator-digits", std::max(numerDigits, 1));
    if (fixedDenom > 0) {
      AppendIntAttr(out, "number:min-denominator-digits",
                    static_cast<int>(std::to_string(fixedDenom).size()));
      AppendIntAttr(out, "number:denominator-value", fixedDenom);
    } else {
      AppendIntAttr(out, "number:min-denominator-digits", std::max(denomDigits, 1));
    }
    out += "/>";
    return;
  }
  if (hasExp) {
    out += "<number:scientific-number";
    AppendIntAttr(out, "number:decimal-places", decAll);
    AppendIntAttr(out, "number:min-decimal-places", decZeros);
    AppendIntAttr(out, "number:min-integer-digits", intZeros);
    AppendIntAttr(out, "number:min-exponent-digits", std::max(expDigits, 1));
    if (intAll > 1 && intAll > intZeros) AppendIntAttr(out, "number:exponent-interval", intAll);
    out += "/>";
    return;
  }
  out += "<number:number";
  AppendIntAttr(out, "number:decimal-places", decAll);
  AppendIntAttr(out, "number:min-decimal-places", decZeros);
  AppendIntAttr(out, "number:min-integer-digits", intZeros);
  if (grouping) out += " number:grouping=\"true\"";
  if (commas > 0) {
    std::string factor = "1";
    factor.append(static_cast<size_t>(std::min(commas, 100)) * 3, '0');
    out += " number:display-factor=\"" + factor + "\"";
  }
  if (embedded.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& [text, pos] : embedded) {
    out += "<number:embedded-text";
    AppendIntAttr(out, "number:position", pos);
    out += '>';
    OdsAppendXMLText(out, text);
    out += "</number:embedded-text>";
  }
  out += "</number:number>";
}

std::string ConditionText(const TsNumFormatElement& cond) {
  std::string s = "value()";
  OdsAppendXMLText(s, cond.TextValue.empty() ? std::string("=") : cond.TextValue);
  s += OdsFloatToStr(cond.FloatValue);
  return s;
}

}  // namespace

std::string TsSpreadOpenDocNumFormatParser::BuildXMLAsString(std::string_view styleName) const {
  std::string out;
  const int n = std::min(GetSectionCount(), 3);
  for (int i = 0; i < n; ++i) out += BuildSection(i, styleName);
  return out;
}

std::string TsSpreadOpenDocNumFormatParser::BuildSection(int index,
                                                         std::string_view styleName) const {
  const int n = std::min(GetSectionCount(), 3);
  if (index >= n) return {};
  const TsNumFormatSection& sec = GetSection(index);
  const TsNumFormatElements& els = sec.Elements;

  std::string name(styleName);
  std::string map;
  if (index < n - 1) {
    name += FormatText("P%d", {static_cast<int64_t>(index)});
  } else {
    // Each earlier section's own condition, else the usual sign rule for its place.
    for (int k = 0; k < n - 1; ++k) {
      const TsNumFormatElements& ke = GetSection(k).Elements;
      auto c = std::find_if(ke.begin(), ke.end(),
                            [](const TsNumFormatElement& e) { return e.Token == ntCondition; });
      std::string cond;
      if (c != ke.end()) cond = ConditionText(*c);
      else if (n == 2) cond = "value()&gt;=0";
      else cond = k == 0 ? "value()&gt;0" : "value()&lt;0";
      map += "<style:map style:condition=\"" + cond + "\" style:apply-style-name=\"";
      OdsAppendXMLText(map, styleName);
      map += FormatText("P%d", {static_cast<int64_t>(k)}) + "\"/>";
    }
  }

  size_t first = els.size(), last = 0;
  for (size_t i = 0; i < els.size(); ++i) {
    if (IsNumberPart(els[i].Token)) {
      first = std::min(first, i);
      last = i;
    }
  }
  std::string color, body, pending;
  bool truncate = false, hasNumber = false;
  auto flush = [&] {
    AppendTextElement(body, pending);
    pending.clear();
  };
  const TFormatSettings& fs = Settings();
  for (size_t i = 0; i < els.size(); ++i) {
    const TsNumFormatElement& e = els[i];
    if (i == first) {
      flush();
      AppendNumberElement(body, els, first, last);
      hasNumber = true;
      i = last;
      continue;
    }
    const int count = std::abs(e.IntValue);
    switch (e.Token) {
      case ntGeneral:
        flush();
        body += "<number:number number:min-integer-digits=\"1\"/>";
        hasNumber = true;
        break;
      case ntLiteral: case ntSignChar: case ntParenthesis: case ntEscaped: case ntBlank:
        pending += e.TextValue;
        break;
      case ntPadding: pending += ' '; break;
      case ntPercentSign: pending += '%'; break;
      case ntDateTimeSeparator:
        if (e.TextValue == "/") pending += fs.DateSeparator;
        else if (e.TextValue == ":") pending += fs.TimeSeparator;
        else pending += e.TextValue;
        break;
      case ntCurrency:
        flush();
        body += "<number:currency-symbol>";
        OdsAppendXMLText(body, e.TextValue);
        body += "</number:currency-symbol>";
        break;
      case ntColor:
        color = "<style:text-properties fo:color=\"" + ColorToHTMLColorStr(e.IntValue) + "\"/>";
        break;
      case ntTextPlaceholder: flush(); body += "<number:text-content/>"; break;
      case ntYear:
        flush();
        body += count < 3 ? "<number:year/>" : "<number:year number:style=\"long\"/>";
        break;
      case ntMonth:
        flush();
        body += count == 1   ? "<number:month/>"
                : count == 2 ? "<number:month number:style=\"long\"/>"
                : count == 3 ? "<number:month number:textual=\"true\"/>"
                             : "<number:month number:style=\"long\" number:textual=\"true\"/>";
        break;
      case ntDay:
        flush();
        body += count == 1   ? "<number:day/>"
                : count == 2 ? "<number:day number:style=\"long\"/>"
                : count == 3 ? "<number:day-of-week/>"
                             : "<number:day-of-week number:style=\"long\"/>";
        break;
      case ntHour: case ntMinute: case ntSecond: {
        flush();
        if (e.IntValue < 0) truncate = true;
        const char* tag = e.Token == ntHour ? "hours" : e.Token == ntMinute ? "minutes" : "seconds";
        body += "<number:";
        body += tag;
        if (count >= 2) body += " number:style=\"long\"";
        if (e.Token == ntSecond && i + 2 < els.size() && els[i + 1].Token == ntDecimalPoint &&
            els[i + 2].Token == ntSecondFraction) {
          AppendIntAttr(body, "number:decimal-places", els[i + 2].IntValue);
          i += 2;
        }
        body += "/>";
        break;
      }
      case ntAmPm: flush(); body += "<number:am-pm/>"; break;
      default: break;  // conditions, fills, locales, scale marks outside a number
    }
  }
  flush();

  const char* kind;
  if (sec.Kind.Contains(skPercent)) kind = "percentage-style";
  else if (sec.Kind.Contains(skCurrency)) kind = "currency-style";
  else if (sec.Kind.Contains(skDate)) kind = "date-style";
  else if (sec.Kind.Contains(skTime)) kind = "time-style";
  else if (sec.Kind.Contains(skText) && !hasNumber) kind = "text-style";
  else kind = "number-style";

  std::string out = "<number:";
  out += kind;
  out += " style:name=\"";
  OdsAppendXMLText(out, name);
  out += '"';
  if (truncate) out += " number:truncate-on-overflow=\"false\"";
  out += '>';
  out += color;
  out += body;
  out += map;
  out += "</number:";
  out += kind;
  out += '>';
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// A digit count of the file: an integer, clamped to [0, kOdsMaxDigits].
int ReadCount(const pugi::xml_node& node, const char* name, int def) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return def;
  std::string_view s = a.value();
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
    throw EReVuriradedozReader(
        FormatText("Invalid integer \"%s\" in attribute %s.", {a.value(), name}));
  if (neg) return 0;
  const size_t digits = s.size() - std::min(s.find_first_not_of('0'), s.size());
  if (digits > 4) return kOdsMaxDigits;
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return std::min(v, kOdsMaxDigits);
}

bool IsTrue(const pugi::xml_node& node, const char* name) {
  std::string v = AsciiLower(node.attribute(name).value());
  return v == "true" || v == "1";
}

// All text of an element (plain and CDATA children).
std::string ElementText(const pugi::xml_node& node) {
  std::string s;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

// Literal text as a format code: bare when it holds only characters that stay literal there,
// else in double quotes (a '"' inside is written as an escaped character).
std::string LiteralCode(std::string_view text, std::string_view bareChars) {
  if (text.find_first_not_of(bareChars) == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"\\\"\"";
    else out += c;
  }
  out += '"';
  return out;
}

const char* ColorCode(TsColor c) {
  switch (c & 0xFFFFFF) {
    case 0x000000: return "[black]";
    case 0x0000FF: return "[red]";
    case 0x00FF00: return "[green]";
    case 0x00FFFF: return "[yellow]";
    case 0xFF0000: return "[blue]";
    case 0xFF00FF: return "[magenta]";
    case 0xFFFF00: return "[cyan]";
    case 0xFFFFFF: return "[white]";
    default: return "";
  }
}

std::string IntegerDigits(int minInt, int total, bool grouping,
                          const std::vector<std::pair<int, std::string>>& embedded) {
  total = std::max(total, minInt);
  for (const auto& [pos, text] : embedded) total = std::max(total, pos);
  if (grouping) total = std::max(total, 4);
  if (total == 0) total = 1;  // "#"
  std::string out;
  for (const auto& [pos, text] : embedded)
    if (pos >= total) out += LiteralCode(text, " -+()");
  for (int k = total - 1; k >= 0; --k) {
    out += k < minInt ? '0' : '#';
    if (grouping && k == total - 1) out += ',';
    for (const auto& [pos, text] : embedded)
      if (pos == k && k > 0 && pos < total) out += LiteralCode(text, " -+()");
  }
  for (const auto& [pos, text] : embedded)
    if (pos == 0) out += LiteralCode(text, " -+()");
  return out;
}

std::string DecimalDigits(int places, int minPlaces) {
  if (places <= 0) return {};
  minPlaces = std::clamp(minPlaces, 0, places);
  std::string s = ".";
  s.append(static_cast<size_t>(minPlaces), '0');
  s.append(static_cast<size_t>(places - minPlaces), '#');
  return s;
}

std::string ReadNumberPiece(const pugi::xml_node& c) {
  const std::string_view n = c.name();
  if (n == "number:number") {
    pugi::xml_attribute dp = c.attribute("number:decimal-places");
    // Without decimal places the number is shown as the general format does.
    if (!dp && !c.attribute("decimal-places")) return "General";
    const int places = dp ? ReadCount(c, "number:decimal-places", 0)
                          : ReadCount(c, "decimal-places", 0);
    const int minPlaces = ReadCount(c, "number:min-decimal-places", places);
    const int minInt = ReadCount(c, "number:min-integer-digits", 0);
    std::vector<std::pair<int, std::string>> embedded;
    for (pugi::xml_node t = c.child("number:embedded-text"); t;
         t = t.next_sibling("number:embedded-text"))
      embedded.emplace_back(ReadCount(t, "number:position", 0), ElementText(t));
    std::string s = IntegerDigits(minInt, 0, IsTrue(c, "number:grouping"), embedded);
    s += DecimalDigits(places, minPlaces);
    const std::string f = c.attribute("number:display-factor").value();
    if (!f.empty()) {
      double factor = 0;
      if (!OdsStrToFloat(f, factor))
        throw EReVuriradedozReader(
            FormatText("Invalid number \"%s\" in attribute number:display-factor.", {f}));
      // A non-finite factor would never finish the division below.
      if (std::isfinite(factor) && factor != 1) {
        for (int k = 0; factor > 1 && k < 110; ++k) {
          s += ',';
          factor /= 1000;
        }
      }
    }
    return s;
  }
  if (n == "number:scientific-number") {
    const int places = ReadCount(c, "number:decimal-places", 0);
    const int minPlaces = ReadCount(c, "number:min-decimal-places", places);
    const int minInt = ReadCount(c, "number:min-integer-digits", 0);
    int interval = ReadCount(c, "number:exponent-interval", 0);
    if (!c.attribute("number:exponent-interval"))
      interval = ReadCount(c, "loext:exponent-interval", 0);
    std::string s = IntegerDigits(minInt, interval, false, {});
    s += DecimalDigits(places, minPlaces);
    s += "E+";
    s.append(static_cast<size_t>(std::max(ReadCount(c, "number:min-exponent-digits", 1), 1)), '0');
    return s;
  }
  if (n == "number:fraction") {
    const bool mixed = static_cast<bool>(c.attribute("number:min-integer-digits"));
    const int minInt = ReadCount(c, "number:min-integer-digits", 0);
    const int numer = std::max(ReadCount(c, "number:min-numerator-digits", 0), 1);
    int denom = std::max(ReadCount(c, "number:min-denominator-digits", 0), 1);
    if (c.attribute("number:denominator-value")) {
      // A fixed denominator is a value, not a count: keep it within what codes can show.
      const std::string v = c.attribute("number:denominator-value").value();
      int64_t d = 0;
      for (char ch : v) {
        if (ch < '0' || ch > '9')
          throw EReVuriradedozReader(
              FormatText("Invalid integer \"%s\" in attribute number:denominator-value.", {v}));
        d = std::min<int64_t>(d * 10 + (ch - '0'), 100000000);
      }
      if (d > 0) denom = -static_cast<int>(d);
    }
    std::string s = BuildFractionFormatString(mixed, numer, denom);
    if (mixed && minInt > 0) s = std::string(static_cast<size_t>(minInt), '0') + s.substr(1);
    return s;
  }
  return {};
}

std::string ReadPieces(const pugi::xml_node& style, bool dateTime) {
  const bool elapsed = dateTime && !IsTrue(style, "number:truncate-on-overflow") &&
                       std::string_view(style.attribute("number:truncate-on-overflow").value()) ==
                           "false";
  bool bracketDone = false;
  const bool percent = std::string_view(style.name()) == "number:percentage-style";
  std::string s;
  for (pugi::xml_node c = style.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = c.name();
    const bool isLong = std::string_view(c.attribute("number:style").value()) == "long";
    auto timePiece = [&](const char* shortCode, const char* longCode) {
      std::string code = isLong ? longCode : shortCode;
      if (elapsed && !bracketDone) {
        code = "[" + code + "]";
        bracketDone = true;
      }
      s += code;
    };
    if (n == "number:text") {
      // Bare only where the characters cannot read as codes.
      s += LiteralCode(ElementText(c), dateTime ? " -/:.,()" : percent ? " -+()%" : " -+()");
    } else if (n == "number:currency-symbol") {
      s += LiteralCode(ElementText(c), "");
    } else if (n == "number:text-content") {
      s += '@';
    } else if (n == "style:text-properties") {
      const std::string col = c.attribute("fo:color").value();
      if (!col.empty()) s.insert(0, ColorCode(HTMLColorStrToColor(col)));
    } else if (!dateTime) {
      s += ReadNumberPiece(c);
    } else if (n == "number:year") {
      s += isLong ? "yyyy" : "yy";
    } else if (n == "number:month") {
      const bool textual = IsTrue(c, "number:textual");
      s += textual ? (isLong ? "mmmm" : "mmm") : (isLong ? "mm" : "m");
    } else if (n == "number:day") {
      s += isLong ? "dd" : "d";
    } else if (n == "number:day-of-week") {
      s += isLong ? "dddd" : "ddd";
    } else if (n == "number:hours") {
      timePiece("h", "hh");
    } else if (n == "number:minutes") {
      timePiece("n", "nn");
    } else if (n == "number:seconds") {
      timePiece("s", "ss");
      const int places = ReadCount(c, "number:decimal-places", 0);
      if (places > 0) s += "." + std::string(static_cast<size_t>(places), '0');
    } else if (n == "number:am-pm") {
      s += "AM/PM";
    }
  }
  return s;
}

// The operator and number of a condition "value()>=1000"; false when it does not convert.
bool SplitCondition(std::string_view cond, std::string& op, double& value) {
  if (cond.substr(0, 7) != "value()") return false;
  cond.remove_prefix(7);
  size_t k = 0;
  while (k < cond.size() && (cond[k] == '<' || cond[k] == '>' || cond[k] == '=' || cond[k] == '!'))
    ++k;
  std::string_view o = cond.substr(0, k);
  if (o.empty() || o == "==") o = "=";
  else if (o == "!=") o = "<>";
  op.assign(o.data(), o.size());
  if (op != "<" && op != "<=" && op != ">" && op != ">=" && op != "=" && op != "<>") return false;
  std::string_view num = cond.substr(k);
  while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
  return OdsStrToFloat(num, value);
}

// The sections that the maps select, then the style's own as the last.
std::string ApplyStyleMaps(const pugi::xml_node& style, std::string own,
                           const TsOdsNumStyles& styles) {
  struct Sel {
    std::string op;
    double value;
    const std::string* format;
  };
  std::vector<Sel> sel;
  for (pugi::xml_node m = style.child("style:map"); m; m = m.next_sibling("style:map")) {
    const std::string_view target = m.attribute("style:apply-style-name").value();
    const std::string* f = styles.Find(target);
    Sel s{{}, 0, f};
    if (!f || !SplitCondition(m.attribute("style:condition").value(), s.op, s.value)) continue;
    sel.push_back(std::move(s));
  }
  if (sel.empty()) return own;
  // The usual sign rules need no condition in the code.
  const bool plain = (sel.size() == 1 && sel[0].op == ">=" && sel[0].value == 0) ||
                     (sel.size() == 2 && sel[0].op == ">" && sel[0].value == 0 &&
                      sel[1].op == "<" && sel[1].value == 0);
  std::string out;
  for (const Sel& s : sel) {
    if (!plain) {
      out += '[';
      out += s.op;
      out += OdsFloatToStr(s.value);
      out += ']';
    }
    out += s.format->empty() ? std::string("General") : *s.format;
    out += ';';
  }
  out += own.empty() ? std::string("General") : own;
  return out;
}

}  // namespace

std::string ReadOdsNumberStyle(const pugi::xml_node& style, const TsOdsNumStyles& styles,
                               const TFormatSettings& /*settings*/) {
  const std::string_view n = style.name();
  const bool dateTime = n == "number:date-style" || n == "number:time-style";
  std::string own = ReadPieces(style, dateTime);
  if (style.child("style:map")) own = ApplyStyleMaps(style, std::move(own), styles);
  return own;
}

void TsOdsNumStyles::ReadNumFormats(const pugi::xml_node& stylesNode,
                                    const TFormatSettings& settings) {
  for (pugi::xml_node c = stylesNode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = c.name();
    if (n == "number:number-style" || n == "number:percentage-style" ||
        n == "number:currency-style" || n == "number:date-style" || n == "number:time-style" ||
        n == "number:text-style")
      Add(c.attribute("style:name").value(), ReadOdsNumberStyle(c, *this, settings));
  }
}

const std::string* TsOdsNumStyles::Find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : &it->second;
}

void TsOdsNumStyles::Add(std::string name, std::string format) {
  byName_.try_emplace(std::move(name), std::move(format));
}

}  // namespace orla
