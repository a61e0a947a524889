// Conditional formats in OpenDocument: a table's calcext:conditional-formats, each rule's
// differential format a named cell style (in styles.xml). Rule formulas are OpenFormula text
// relative to the condition's base cell; the model keeps them in its own notation relative to
// the first range's top-left cell.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <absl/container/flat_hash_map.h>

#include "orla/base/conversions.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_conditional_formats.h"
#include "orla/formats/ods/ods_numstyles.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/formula/formula.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/conditional_format.h"
#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

namespace {

// Shared by both directions: the reader looks up by name, the writer by period. Each period stands
// here once, so the writer emits a single element per rule.
constexpr struct {
  const char* Name;
  TsCFTimePeriod Period;
} kDates[] = {{"today", cfpToday},          {"yesterday", cfpYesterday},
              {"tomorrow", cfpTomorrow},    {"last-7-days", cfpLast7Days},
              {"this-week", cfpThisWeek},   {"last-week", cfpLastWeek},
              {"next-week", cfpNextWeek},   {"this-month", cfpThisMonth},
              {"last-month", cfpLastMonth}, {"next-month", cfpNextMonth}};

// Used for reading. The two "auto-" names fold into cfvMin and cfvMax, which the writer gives back
// as "minimum" and "maximum".
constexpr struct {
  const char* Name;
  TsCFValueKind Kind;
} kEntryKinds[] = {{"minimum", cfvMin},   {"maximum", cfvMax},
                   {"number", cfvNumber}, {"percent", cfvPercent},
                   {"percentile", cfvPercentile}, {"formula", cfvFormula},
                   {"auto-minimum", cfvMin}, {"auto-maximum", cfvMax}};

// The argument of "name(arg)" when text has that form.
bool Call(std::string_view text, std::string_view name, std::string_view& arg) {
  // The length test comes first because text[name.size()] and back() need those characters to
  // exist. The parenthesis must follow the name directly. "between(1,5)" has 12 characters and the
  // name 7, so arg is the 3 characters "1,5"; "between()" gives an empty arg.
  if (text.size() < name.size() + 2 || text.substr(0, name.size()) != name || text[name.size()] != '(' ||
      text.back() != ')')
    return false;
  arg = text.substr(name.size() + 1, text.size() - name.size() - 2);
  return true;
}

// The inverse of Quote: the outer quotes go and each doubled quote inside becomes one, so "a""b"
// yields a"b. Text without a pair of outer quotes comes back unchanged.
std::string Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      out += s[i];
      // The bound i + 2 < s.size() keeps the closing quote from being taken as the second half of
      // a doubled one.
      if (s[i] == '"' && i + 2 < s.size() && s[i + 1] == '"') ++i;
    }
    return out;
  }
  return std::string(s);
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// An OpenDocument style name for a display name: characters other than letters, digits, '-'
// and '.' become _xx_ (as the names LibreOffice writes for its styles).
std::string EncodedStyleName(std::string_view name) {
  // "Good Cell" becomes "Good_20_Cell", and an underscore itself becomes "_5f_". Bytes from 0x80
  // up are copied, so UTF-8 sequences stay whole. c is unsigned so that those bytes compare as
  // large values and the shift below gives a valid index.
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c >= 0x80)
      out += static_cast<char>(c);
    else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += {'_', kHex[c >> 4], kHex[c & 15], '_'};
    }
  }
  return out;
}

// Gives width and line kind; the caller appends the colour to complete the border attribute.
// Several model styles share one result, so a dash-dot border is written as plain dashed.
const char* BorderLine(TsLineStyle s) {
  switch (s) {
    case lsMedium: return "1.76pt solid";
    case lsThick: return "2.49pt solid";
    case lsDouble: return "1.76pt double";
    case lsDashed: case lsMediumDash: case lsDashDot: case lsMediumDashDot: case lsDashDotDot:
    case lsMediumDashDotDot: case lsSlantDashDot: return "0.74pt dashed";
    case lsDotted: case lsHair: return "0.74pt dotted";
    default: return "0.74pt solid";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

namespace ods {

// Finds the comma that separates the two operands of a between condition. Commas inside strings,
// parentheses or reference brackets belong to an operand: in "IF(A1>0,1,2),5" the result is 12,
// the comma before the 5.
size_t OdsTopLevelComma(std::string_view s) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // A doubled quote inside a string flips the flag twice, which leaves it as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    else if (c == ',' && depth == 0) return i;
  }
  return std::string_view::npos;
}

// The writing direction: parses the model's text and prints it as OpenFormula. The context comes
// from the caller, so one can serve the rules of a whole sheet.
std::string OdsRuleFormulaText(const TsWorksheet& sheet, const TsWorkbookFormulaContext& context,
                               const std::string& text) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Without a formula engine, or when the text does not parse, the text goes out as it stands, so
  // one bad formula does not stop the file from being written.
  if (!engine) return text;
  try {
    TsFormulaEnv env = SheetFormulaEnv(sheet, &context);
    std::shared_ptr<TsCompiledFormula> parsed = ParseFormula(text, env);
    if (parsed) return engine->ToDialectText(sheet, *parsed, fdOpenDocument, 0, 0);
  } catch (const std::exception&) {
  }
  return text;
}

// The reading direction, the counterpart of OdsRuleFormulaText. The text is parsed as OpenFormula,
// its references are moved from the base cell to the anchor, and the result is printed in the
// model's notation.
std::string OdsConditionFormula(TsWorksheet& sheet, std::string_view text, uint32_t baseRow,
                                uint32_t baseCol, uint32_t row, uint32_t col) {
  std::string t(text);
  // The parser is given the bare expression. The early returns below therefore also give text
  // without the equals sign.
  if (!t.empty() && t[0] == '=') t.erase(0, 1);
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine || !sheet.Workbook) return t;
  TsWorkbookFormulaContext context(*sheet.Workbook);
  TsFormulaEnv env = SheetFormulaEnv(sheet, &context);
  env.Dialect = fdOpenDocument;
  // OpenFormula separates function arguments with semicolons, whatever list separator the sheet's
  // environment came with.
  env.ListSeparator = ';';
  try {
    std::shared_ptr<TsCompiledFormula> parsed = ParseFormula(t, env);
    if (!parsed) return t;
    // The rows and columns are unsigned, so the first operand is widened to a signed type before
    // subtracting; an anchor above or left of the base gives a negative offset. Base A1 and anchor
    // B3 give +2 rows and +1 column.
    ShiftNameReferences(*parsed, int64_t{row} - baseRow, int64_t{col} - baseCol);
    return engine->ToText(sheet, *parsed);
  } catch (const std::exception& e) {
    // The failure is logged and the unconverted text is kept, so the rule itself survives.
    sheet.Workbook->AddErrorMsgFmt("Conditional format of sheet \"%s\": formula \"%s\" not read: %s",
                                   {sheet.GetName(), t, e.what()});
    return t;
  }
}

// Reduces a full cell format to what a rule changes. Fields marks which attributes the rule sets;
// an attribute left out of it keeps the cell's own look.
TsDiffFormat OdsDiffFormatOf(const TsWorkbook& book, const TsCellFormat& fmt) {
  TsDiffFormat d;
  if (fmt.UsedFormattingFields.Contains(uffFont)) {
    // The font counts just where it departs from the default font in colour or in the four styles
    // below. Its name and size are not compared.
    const TsFont* f = book.GetFont(fmt.FontIndex);
    const TsFont* def = book.GetDefaultFont();
    if (f && def) {
      if (f->Color != def->Color) {
        d.Fields.Include(dffFontColor);
        d.FontColor = f->Color;
      }
      static constexpr std::pair<TsFontStyle, TsDiffFormatField> kStyles[] = {
          {fssBold, dffBold}, {fssItalic, dffItalic}, {fssUnderline, dffUnderline}, {fssStrikeOut, dffStrike}};
      for (const auto& [style, field] : kStyles)
        if (f->Style.Contains(style) != def->Style.Contains(style)) {
          // The field says the rule decides this style, FontStyle says which way. A style that is
          // plain where the default font is bold gets dffBold without fssBold, meaning bold is
          // switched off.
          d.Fields.Include(field);
          if (f->Style.Contains(style)) d.FontStyle.Include(style);
        }
    }
  }
  if (fmt.UsedFormattingFields.Contains(uffBackground) && fmt.Background.Style != fsNoFill) {
    // The format holds one colour: a solid fill of it.
    d.Fields.Include(dffFill);
    d.Fill.Style = fsSolidFill;
    // Both colours are set because a solid differential fill shows BgColor, which the writer looks
    // at first.
    d.Fill.FgColor = d.Fill.BgColor = fmt.Background.FgColor;
  }
  if (fmt.UsedFormattingFields.Contains(uffBorder)) {
    d.Borders = fmt.Border;
    // Borders have no flag in Fields; the set of sides in Borders tells which ones the rule draws.
    d.BorderStyles = fmt.BorderStyles;
  }
  // The style's data style (style:data-style-name), read into a format code.
  if (fmt.UsedFormattingFields.Contains(uffNumberFormat) && !fmt.NumberFormatStr.empty()) {
    d.Fields.Include(dffNumberFormat);
    d.NumberFormat = fmt.NumberFormatStr;
  }
  return d;
}

}  // namespace ods

// Walks the conditional formats below node. For each one it reads the ranges, which fix the anchor
// cell, then turns the child elements into rules, and hands the finished format to the sheet.
void TsSpreadOpenDocReader::ReadConditionalFormats(const pugi::xml_node& node, TsWorksheet* sheet) {
  if (!sheet) return;
  // OpenFormula text at the base cell into the model's text at the format's anchor.
  auto formula = [&](std::string_view text, uint32_t baseRow, uint32_t baseCol, uint32_t row,
                     uint32_t col) { return OdsConditionFormula(*sheet, text, baseRow, baseCol, row, col); };
  // Looks the style up under the name as given, then under its encoded form. An unknown name is
  // logged and gives an empty format, so the rule is kept with its condition but changes nothing.
  auto styleFormat = [&](std::string_view name) {
    int32_t i = FindCellStyle(name);
    if (i < 0) i = FindCellStyle(EncodedStyleName(name));
    if (i < 0) {
      FWorkbook->AddErrorMsgFmt("Conditional format of sheet \"%s\": unknown style \"%s\".",
                                {sheet->GetName(), std::string(name)});
      return TsDiffFormat();
    }
    NoteCalcextStyle(i);
    // Relies on FindCellStyle returning an index into FCellStyles, with a negative value for no
    // match.
    return OdsDiffFormatOf(*FWorkbook, FCellStyles[static_cast<size_t>(i)]);
  };
  // Reads the entries of a colour scale, data bar or icon set into rule.Stops in file order.
  // Callers check the count afterwards, since each of the three kinds needs a different one.
  auto stops = [&](const pugi::xml_node& parent, const char* element, TsCFRule& rule,
                   uint32_t row, uint32_t col) {
    for (pugi::xml_node e = Child(parent, element); e; e = e.next_sibling(element)) {
      TsCFColorStop stop;
      const std::string_view type = e.attribute("calcext:type").value();
      for (const auto& k : kEntryKinds)
        if (type == k.Name) stop.Value.Kind = k.Kind;
      // Minimum and maximum are found from the cells themselves, so a value attribute on such an
      // entry is not read.
      if (stop.Value.Kind != cfvMin && stop.Value.Kind != cfvMax) {
        stop.Value.Value = e.attribute("calcext:value").value();
        // Entries carry no base cell of their own. Passing the anchor twice makes the shift zero,
        // so just the notation changes.
        if (stop.Value.Kind == cfvFormula) stop.Value.Value = formula(stop.Value.Value, row, col, row, col);
      }
      if (const char* c = e.attribute("calcext:color").value(); *c) stop.Color = HTMLColorStrToColor(c);
      // Entries past the fifth are dropped. A colour scale with six still ends up with five stops
      // and fails its check for two or three.
      if (rule.Stops.size() < 5) rule.Stops.push_back(std::move(stop));
    }
  };
  size_t unknown = 0;
  // Rules run in file order across the table's formats.
  int32_t priority = 0;
  for (pugi::xml_node cf = Child(node, "calcext:conditional-format"); cf;
       cf = cf.next_sibling("calcext:conditional-format")) {
    TsConditionalFormat f;
    std::string ranges = cf.attribute("calcext:target-range-address").value();
    TsCellRange r;
    for (size_t start = 0; start < ranges.size();) {
      size_t end = ranges.find(' ', start);
      if (end == std::string::npos) end = ranges.size();
      std::string part = ranges.substr(start, end - start);
      start = end + 1;
      // "Sheet.A1:Sheet.B2": the sheet names go.
      std::string plain;
      for (size_t k = 0; k < part.size();) {
        size_t colon = part.find(':', k);
        std::string one = part.substr(k, colon == std::string::npos ? std::string::npos : colon - k);
        // The last dot is the one before the cell address, so a dot within the sheet name does no
        // harm: "v1.2.$A$1" is cut to "$A$1" and then loses its dollar signs.
        const size_t dot = one.rfind('.');
        if (dot != std::string::npos) one.erase(0, dot + 1);
        one.erase(std::remove(one.begin(), one.end(), '$'), one.end());
        if (!plain.empty()) plain += ':';
        plain += one;
        if (colon == std::string::npos) break;
        k = colon + 1;
      }
      // A part is tried as a range, then as a single cell. ParseCellString fills one corner, so
      // the comma expressions copy it to the other before the range is added; the final true keeps
      // a row or column of 0 from deciding the test.
      if (ParseCellRangeString(plain, r.Row1, r.Col1, r.Row2, r.Col2) ||
          (ParseCellString(plain, r.Row1, r.Col1) && ((r.Row2 = r.Row1), (r.Col2 = r.Col1), true)))
        f.Ranges.push_back(r);
    }
    // The anchor is taken from Ranges[0], so a format without a readable range cannot go on.
    if (f.Ranges.empty()) continue;
    // This anchor is the cell the rules' formulas are made relative to, whatever base cell the
    // individual conditions name.
    const uint32_t row = f.Ranges[0].Row1, col = f.Ranges[0].Col1;
    for (pugi::xml_node e = cf.first_child(); e; e = e.next_sibling()) {
      TsCFRule rule;
      // The number is taken before the rule is known to be usable. Dropped rules leave gaps, but
      // the order of the others holds.
      rule.Priority = ++priority;
      const std::string_view name = e.name();
      if (name == "calcext:condition") {
        uint32_t baseRow = row, baseCol = col;
        std::string base = e.attribute("calcext:base-cell-address").value();
        if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(0, dot + 1);
        base.erase(std::remove(base.begin(), base.end(), '$'), base.end());
        // A missing or unreadable base address falls back to the anchor, which makes the shift
        // zero.
        if (!ParseCellString(base, baseRow, baseCol)) baseRow = row, baseCol = col;
        auto f1 = [&](std::string_view t) { return formula(t, baseRow, baseCol, row, col); };
        const std::string value = e.attribute("calcext:value").value();
        // v and arg are views into value, so value has to outlive them and stay unchanged.
        std::string_view v = value, arg;
        // The two-character operators must come first. If "<" were tried before "<=", then "<=5"
        // would leave "=5", whose equals sign OdsConditionFormula strips, and the rule would
        // quietly become "less than 5".
        static constexpr std::pair<const char*, TsCFOperator> kOps[] = {
            {"<=", cfoLessOrEqual}, {">=", cfoGreaterOrEqual}, {"!=", cfoNotEqual},
            {"<", cfoLess},         {">", cfoGreater},         {"=", cfoEqual}};
        static constexpr std::pair<const char*, TsCFTextOperator> kTexts[] = {
            {"contains-text", cftContains}, {"not-contains-text", cftNotContains},
            {"begins-with", cftBeginsWith}, {"ends-with", cftEndsWith}};
        bool known = true;
        if (Call(v, "between", arg) || Call(v, "not-between", arg)) {
          rule.Kind = cfrCellValue;
          // Both names lead to this branch, and the first letter tells them apart. The average and
          // top branches below use the same test for "below" and "bottom".
          rule.Operator = v[0] == 'b' ? cfoBetween : cfoNotBetween;
          const size_t comma = OdsTopLevelComma(arg);
          rule.Formulas.push_back(f1(arg.substr(0, comma)));
          // "between(1,5)" gives the formulas 1 and 5. Without a top-level comma the whole
          // argument becomes the first formula and the second is left out; the writer puts 0 in
          // its place.
          if (comma != std::string_view::npos) rule.Formulas.push_back(f1(arg.substr(comma + 1)));
        } else if (Call(v, "formula-is", arg)) {
          rule.Kind = cfrExpression;
          rule.Formulas.push_back(f1(arg));
        } else if (v == "duplicate" || v == "unique") {
          rule.Kind = v == "duplicate" ? cfrDuplicate : cfrUnique;
        } else if (v == "is-error" || v == "is-no-error") {
          rule.Kind = v == "is-error" ? cfrErrors : cfrNoErrors;
        } else if (v == "above-average" || v == "below-average" || v == "above-equal-average" ||
                   v == "below-equal-average") {
          rule.Kind = cfrAverage;
          rule.Below = v[0] == 'b';
          // "below-equal-average" sets Below and EqualAverage, "above-average" neither.
          rule.EqualAverage = v.find("equal") != std::string_view::npos;
        } else if (Call(v, "top-elements", arg) || Call(v, "bottom-elements", arg) ||
                   Call(v, "top-percent", arg) || Call(v, "bottom-percent", arg)) {
          rule.Kind = cfrTop;
          rule.Bottom = v[0] == 'b';
          rule.Percent = v.find("percent") != std::string_view::npos;
          // The copy gives strtol a terminated string. Text without a number reads as 0 and is
          // raised to 1; the upper bound of 1000000 keeps the cast to uint32_t in range.
          rule.Rank = static_cast<uint32_t>(std::clamp<long>(std::strtol(std::string(arg).c_str(), nullptr, 10), 1, 1000000));
        } else {
          // Named text tests are tried before the comparison signs. Call needs the name at the
          // very start, so "not-contains-text(...)" cannot match "contains-text".
          known = false;
          for (const auto& [text, op] : kTexts)
            if (Call(v, text, arg)) {
              rule.Kind = cfrText;
              rule.TextOperator = op;
              rule.Text = Unquote(arg);
              known = true;
              break;
            }
          for (size_t k = 0; !known && k < std::size(kOps); ++k)
            if (v.substr(0, std::strlen(kOps[k].first)) == kOps[k].first) {
              rule.Kind = cfrCellValue;
              rule.Operator = kOps[k].second;
              // What follows the operator is one formula: ">=[.B1]" gives cfoGreaterOrEqual and
              // the converted reference.
              rule.Formulas.push_back(f1(v.substr(std::strlen(kOps[k].first))));
              known = true;
            }
        }
        if (!known) {
          ++unknown;
          continue;
        }
        // The style is looked up after the condition was recognised, so a dropped rule does not
        // also log an unknown style. A date rule names its style in a different attribute,
        // calcext:style.
        rule.Format = styleFormat(e.attribute("calcext:apply-style-name").value());
      } else if (name == "calcext:date-is") {
        rule.Kind = cfrTimePeriod;
        const std::string_view d = e.attribute("calcext:date").value();
        bool known = false;
        for (const auto& k : kDates)
          if (d == k.Name) rule.Period = k.Period, known = true;
        if (!known) {
          ++unknown;
          continue;
        }
        rule.Format = styleFormat(e.attribute("calcext:style").value());
      } else if (name == "calcext:color-scale") {
        rule.Kind = cfrColorScale;
        stops(e, "calcext:color-scale-entry", rule, row, col);
        // A colour scale needs its two ends and may have one stop between them.
        if (rule.Stops.size() < 2 || rule.Stops.size() > 3) {
          ++unknown;
          continue;
        }
      } else if (name == "calcext:data-bar") {
        rule.Kind = cfrDataBar;
        stops(e, "calcext:formatting-entry", rule, row, col);
        // The two entries are the values at which the bar is shortest and longest.
        if (rule.Stops.size() != 2) {
          ++unknown;
          continue;
        }
        // A data bar has one positive colour on the element itself. Both stops get it, and the
        // writer takes it back from Stops[0].
        if (const char* c = e.attribute("calcext:positive-color").value(); *c)
          rule.Stops[0].Color = rule.Stops[1].Color = HTMLColorStrToColor(c);
        // A missing attribute reads as an empty string and counts as true, which fits the writer:
        // it puts out show-value when it is false.
        rule.ShowValue = std::string_view(e.attribute("calcext:show-value").value()) != "false";
      } else if (name == "calcext:icon-set") {
        rule.Kind = cfrIconSet;
        rule.IconSet = e.attribute("calcext:icon-set-type").value();
        stops(e, "calcext:formatting-entry", rule, row, col);
        rule.ShowValue = std::string_view(e.attribute("calcext:show-value").value()) != "false";
        // The number of thresholds must match the icons of the named set, otherwise values could
        // not be assigned to icons.
        if (rule.Stops.size() != static_cast<size_t>(CFIconCount(rule.IconSet))) {
          ++unknown;
          continue;
        }
      } else {
        ++unknown;
        continue;
      }
      // Rules that were counted as unknown have left through continue and do not get here.
      f.Rules.push_back(std::move(rule));
    }
    sheet->ConditionalFormats.Add(*sheet, std::move(f));
  }
  // One message per table sums up the dropped rules instead of one message for each.
  if (unknown > 0)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": %d conditional format rule(s) of unknown kinds dropped.",
                              {sheet->GetName(), static_cast<int>(unknown)});
}

// ---------------------------------------------------------------------------------------------
// Writing

// Rules that show a differential format take a style each: in sheet, format and rule order.
static bool RuleHasStyle(const TsCFRule& r) {
  // Style numbers depend on this test. WriteConditionalStyles and WriteConditionalFormats both
  // count with it; if either used another rule, conditions would name the wrong ConditionalStyle_
  // number.
  return r.Kind != cfrColorScale && r.Kind != cfrDataBar && r.Kind != cfrIconSet;
}

// Makes two passes over the same rules. The first writes the data styles and remembers their
// names, the second writes the cell styles that refer to them.
void TsSpreadOpenDocWriter::WriteConditionalStyles() {
  // Common styles may only name data styles of styles.xml: the rules' number formats get their
  // own there, one per format code.
  absl::flat_hash_map<std::string, std::string> dataStyles;
  int64_t named = 0;
  size_t stops = 0;
  for (int32_t s = 0; s < FWorkbook->GetWorksheetCount(); ++s)
    for (const TsConditionalFormat& f : FWorkbook->GetWorksheetByIndex(s)->ConditionalFormats.Items)
      for (const TsCFRule& r : f.Rules) {
        stops += r.StopIfTrue ? 1 : 0;
        if (!RuleHasStyle(r) || !r.Format.Fields.Contains(dffNumberFormat) || r.Format.NumberFormat.empty())
          continue;
        // A format code seen before, written or refused, is not handled again, so rules with the
        // same code share one data style.
        if (dataStyles.contains(r.Format.NumberFormat)) continue;
        TsSpreadOpenDocNumFormatParser parser(r.Format.NumberFormat, FWorkbook->FormatSettings);
        if (parser.Status() != nfsOK) {
          FWorkbook->AddErrorMsgFmt("Conditional format of sheet \"%s\": number format \"%s\" not written.",
                                    {FWorkbook->GetWorksheetByIndex(s)->GetName(), r.Format.NumberFormat});
          // The empty name marks a refused code. The second pass finds it and leaves out the data
          // style attribute, while the rest of the style is still written.
          dataStyles.emplace(r.Format.NumberFormat, std::string());  // logged once
          continue;
        }
        std::string name = FormatText("NCF%d", {++named});
        FOut += parser.BuildXMLAsString(name);
        dataStyles.emplace(r.Format.NumberFormat, std::move(name));
      }
  // OpenDocument has no stop-if-true: the rules after such a rule are written as they are.
  if (stops > 0)
    FWorkbook->AddErrorMsgFmt("%d conditional format rule(s) stop later rules when true: OpenDocument "
                              "cannot keep that, later rules are written as they are.",
                              {static_cast<int64_t>(stops)});
  // Numbering starts at 1 and runs on across sheets. WriteConditionalFormats rebuilds the same
  // numbers by walking sheets, formats and rules in this order.
  uint32_t n = 0;
  for (int32_t s = 0; s < FWorkbook->GetWorksheetCount(); ++s) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(s);
    for (const TsConditionalFormat& f : sheet->ConditionalFormats.Items)
      for (const TsCFRule& r : f.Rules) {
        if (!RuleHasStyle(r)) continue;
        const TsDiffFormat& d = r.Format;
        FOut += FormatText("<style:style style:name=\"ConditionalStyle_%u\" style:family=\"table-cell\" "
                           "style:parent-style-name=\"Default\"",
                           {++n});
        if (d.Fields.Contains(dffNumberFormat))
          if (auto it = dataStyles.find(d.NumberFormat); it != dataStyles.end() && !it->second.empty())
            FOut += " style:data-style-name=\"" + it->second + "\"";
        FOut += ">";
        std::string cell;
        static constexpr struct {
          TsCellBorder Side;
          const char* Attr;
          const char* Width;
        } kSides[] = {{cbNorth, "fo:border-top", "style:border-linewidth-top"},
                      {cbWest, "fo:border-left", "style:border-linewidth-left"},
                      {cbEast, "fo:border-right", "style:border-linewidth-right"},
                      {cbSouth, "fo:border-bottom", "style:border-linewidth-bottom"}};
        for (const auto& side : kSides) {
          if (!d.Borders.Contains(side.Side)) continue;
          const TsCellBorderStyle& bs = d.BorderStyles[side.Side];
          // A medium top border gives fo:border-top with "1.76pt solid" followed by the colour.
          cell += FormatText(" %s=\"%s %s\"", {side.Attr, BorderLine(bs.LineStyle), ColorToHTMLColorStr(bs.Color)});
          // A double line needs its widths.
          if (bs.LineStyle == lsDouble) cell += FormatText(" %s=\"0.002cm 0.035cm 0.002cm\"", {side.Width});
        }
        if (d.Fields.Contains(dffFill) && d.Fill.Style != fsNoFill) {
          // A solid differential fill shows its background colour.
          const TsColor c = d.Fill.BgColor != scTransparent ? d.Fill.BgColor : d.Fill.FgColor;
          if (c != scTransparent) cell += " fo:background-color=\"" + ColorToHTMLColorStr(c) + "\"";
        }
        // The attributes are collected first so that the element can be left out when there are
        // none; the text properties below are handled the same way.
        if (!cell.empty()) FOut += "<style:table-cell-properties" + cell + "/>";
        std::string text;
        if (d.Fields.Contains(dffFontColor)) text += " fo:color=\"" + ColorToHTMLColorStr(d.FontColor) + "\"";
        // A field that is set without its style is written as "normal", because leaving the
        // attribute out would not switch off bold in the cell. Italic, underline and strike-out
        // follow the same pattern with "normal" or "none".
        if (d.Fields.Contains(dffBold))
          text += d.FontStyle.Contains(fssBold) ? " fo:font-weight=\"bold\"" : " fo:font-weight=\"normal\"";
        if (d.Fields.Contains(dffItalic))
          text += d.FontStyle.Contains(fssItalic) ? " fo:font-style=\"italic\"" : " fo:font-style=\"normal\"";
        if (d.Fields.Contains(dffUnderline))
          text += d.FontStyle.Contains(fssUnderline)
                      ? " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
                        "style:text-underline-color=\"font-color\""
                      : " style:text-underline-style=\"none\"";
        if (d.Fields.Contains(dffStrike))
          text += d.FontStyle.Contains(fssStrikeOut)
                      ? " style:text-line-through-style=\"solid\" style:text-line-through-type=\"single\""
                      : " style:text-line-through-style=\"none\"";
        if (!text.empty()) FOut += "<style:text-properties" + text + "/>";
        FOut += "</style:style>";
      }
  }
}

// Writes the rules of one sheet, naming styles by number. Those names hold as long as the
// workbook's rules are the same here as in WriteConditionalStyles.
void TsSpreadOpenDocWriter::WriteConditionalFormats(const TsWorksheet* sheet) {
  if (sheet->ConditionalFormats.Empty()) return;
  // The styles of earlier sheets come first.
  uint32_t n = 0;
  for (int32_t s = 0; s < FWorkbook->GetWorksheetCount(); ++s) {
    const TsWorksheet* other = FWorkbook->GetWorksheetByIndex(s);
    // n now holds the styled rules of the sheets before this one. With three of them, the first
    // styled rule here takes ConditionalStyle_4, since n is raised before use.
    if (other == sheet) break;
    for (const TsConditionalFormat& f : other->ConditionalFormats.Items)
      for (const TsCFRule& r : f.Rules) n += RuleHasStyle(r) ? 1 : 0;
  }
  TsWorkbookFormulaContext context(*FWorkbook);
  const std::string sheetName = QuoteFormulaSheetName(sheet->GetName());
  auto formula = [&](const std::string& text) { return OdsRuleFormulaText(*sheet, context, text); };
  // Writes the stops of a colour scale, data bar or icon set. Colours are asked for by the colour
  // scale alone; a data bar has its colour on the outer element.
  auto entries = [&](const TsCFRule& r, const char* element, bool colors) {
    // Indexed by TsCFValueKind, so the order must follow that enumeration.
    static const char* const kKinds[] = {"minimum", "maximum", "number", "percent", "percentile", "formula"};
    for (const TsCFColorStop& s : r.Stops) {
      FOut += FormatText("<calcext:%s calcext:value=\"", {element});
      std::string v = s.Value.Kind == cfvFormula ? formula(s.Value.Value) : s.Value.Value;
      // A stop without a value, as the reader leaves it for minimum and maximum, is written with
      // "0".
      AppendXMLText(FOut, v.empty() ? std::string("0") : v);
      FOut += FormatText("\" calcext:type=\"%s\"", {kKinds[s.Value.Kind]});
      if (colors) FOut += " calcext:color=\"" + ColorToHTMLColorStr(s.Color) + "\"";
      FOut += "/>";
    }
  };
  FOut += "<calcext:conditional-formats>";
  for (const TsConditionalFormat& f : sheet->ConditionalFormats.Items) {
    std::string target;
    // Ranges are separated by spaces and the sheet name is repeated at both corners, as in
    // "Sheet1.A1:Sheet1.B2". A single cell is written without the second corner.
    for (const TsCellRange& r : f.Ranges) {
      if (!target.empty()) target += ' ';
      target += sheetName + "." + GetCellString(r.Row1, r.Col1, {});
      if (r.Row2 != r.Row1 || r.Col2 != r.Col1) target += ":" + sheetName + "." + GetCellString(r.Row2, r.Col2, {});
    }
    FOut += "<calcext:conditional-format calcext:target-range-address=\"";
    AppendXMLText(FOut, target);
    FOut += "\">";
    // The formulas are written without shifting, so this address has to be the cell they are
    // relative to in the model.
    const std::string base = sheetName + "." + GetCellString(f.BaseRow(), f.BaseCol(), {});
    for (const TsCFRule& r : f.Rules) {
      // n is raised before the switch, so a date rule, which leaves through continue, uses up its
      // number too.
      const std::string style = RuleHasStyle(r) ? FormatText("ConditionalStyle_%u", {++n}) : std::string();
      std::string value;
      // A rule with fewer formulas than its operator needs gets 0 for the missing operand, which
      // keeps the condition complete.
      auto operand = [&](size_t i) { return i < r.Formulas.size() ? formula(r.Formulas[i]) : std::string("0"); };
      switch (r.Kind) {
        case cfrCellValue: {
          // Indexed by TsCFOperator. The first two entries are empty because between and
          // not-between are written as calls instead.
          static const char* const kOps[] = {"", "", "=", "!=", ">", "<", ">=", "<="};
          if (r.Operator == cfoBetween || r.Operator == cfoNotBetween)
            value = std::string(r.Operator == cfoBetween ? "between(" : "not-between(") + operand(0) + "," +
                    operand(1) + ")";
          else
            value = kOps[r.Operator] + operand(0);
          break;
        }
        case cfrExpression: value = "formula-is(" + operand(0) + ")"; break;
        case cfrText: {
          static const char* const kTexts[] = {"contains-text", "not-contains-text", "begins-with", "ends-with"};
          // The text is quoted with inner quotes doubled, the form Unquote takes apart again on
          // reading.
          value = std::string(kTexts[r.TextOperator]) + "(" + Quote(r.Text) + ")";
          break;
        }
        case cfrTop:
          // A rule for the lowest 10 percent becomes "bottom-percent(10)".
          value = FormatText("%s-%s(%u)", {r.Bottom ? "bottom" : "top", r.Percent ? "percent" : "elements", r.Rank});
          break;
        case cfrAverage:
          value = std::string(r.Below ? "below" : "above") + (r.EqualAverage ? "-equal" : "") + "-average";
          break;
        case cfrDuplicate: value = "duplicate"; break;
        case cfrUnique: value = "unique"; break;
        case cfrErrors: value = "is-error"; break;
        case cfrNoErrors: value = "is-no-error"; break;
        // Blank tests are expressed as a formula on the base cell, so they read back as
        // cfrExpression. TRIM makes a cell that holds nothing but spaces count as blank.
        case cfrBlanks: value = "formula-is(LEN(TRIM(" + GetCellString(f.BaseRow(), f.BaseCol(), {}) + "))=0)"; break;
        case cfrNoBlanks: value = "formula-is(LEN(TRIM(" + GetCellString(f.BaseRow(), f.BaseCol(), {}) + "))>0)"; break;
        case cfrTimePeriod:
          for (const auto& k : kDates)
            if (k.Period == r.Period)
              FOut += FormatText("<calcext:date-is calcext:style=\"%s\" calcext:date=\"%s\"/>", {style, k.Name});
          // This continue goes on with the next rule, not the switch: a date rule has its own
          // element and must not reach the calcext:condition below. Colour scales, data bars and
          // icon sets leave the same way.
          continue;
        case cfrColorScale:
          FOut += "<calcext:color-scale>";
          entries(r, "color-scale-entry", true);
          FOut += "</calcext:color-scale>";
          continue;
        case cfrDataBar: {
          // A rule without stops still needs a positive colour and gets scBlue. The negative and
          // axis colours are fixed.
          const TsColor c = r.Stops.empty() ? scBlue : r.Stops[0].Color;
          FOut += "<calcext:data-bar calcext:positive-color=\"" + ColorToHTMLColorStr(c) +
                  "\" calcext:negative-color=\"#ff0000\" calcext:axis-color=\"#000000\"";
          if (!r.ShowValue) FOut += " calcext:show-value=\"false\"";
          FOut += ">";
          entries(r, "formatting-entry", false);
          FOut += "</calcext:data-bar>";
          continue;
        }
        case cfrIconSet:
          FOut += "<calcext:icon-set calcext:icon-set-type=\"";
          AppendXMLText(FOut, r.IconSet);
          FOut += "\"";
          if (!r.ShowValue) FOut += " calcext:show-value=\"false\"";
          FOut += ">";
          entries(r, "formatting-entry", false);
          FOut += "</calcext:icon-set>";
          continue;
      }
      // Reached by the kinds that left the switch with break, each with its condition in value.
      // The style name is generated and needs no escaping; value may hold quotes, & and <, so it
      // goes through AppendXMLText.
      FOut += "<calcext:condition calcext:apply-style-name=\"" + style + "\" calcext:value=\"";
      AppendXMLText(FOut, value);
      FOut += "\" calcext:base-cell-address=\"";
      AppendXMLText(FOut, base);
      FOut += "\"/>";
    }
    FOut += "</calcext:conditional-format>";
  }
  FOut += "</calcext:conditional-formats>";
}

}  // namespace orla
