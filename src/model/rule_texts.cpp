/*
 * Carries the sheet names inside rule and chart texts through a change to the workbook's sheets,
 * in two passes. The constructor parses the texts that hold a '!', lets the callback edit the
 * parsed formulas and keeps the changed ones in parsed_. Write, called once the sheets have
 * changed, walks the same collections and puts in the new wording. Both passes find a text by its
 * sheet and exact spelling, so the texts must stay untouched in between.
 */
#include "orla/model/rule_texts.h"

#include <exception>

#include "orla/model/conditional_format.h"
#include "orla/model/data_validation.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The series references of the sheet's charts, and with the first sheet those of the chart
// sheets (their texts name their sheets, so any sheet reads them alike).
void AdjustChartRefs(TsWorkbook& book, int32_t s,
                     const std::function<std::string(const std::string&)>& adjust) {
  book.GetWorksheetByIndex(s)->Charts.AdjustRefs(adjust);
  if (s == 0)
    for (TsChartSheet& cs : book.ChartSheets)
      cs.Chart.ForEachRef([&](std::string& t) { t = adjust(t); });
}

}  // namespace

TsRuleTextFollower::TsRuleTextFollower(TsWorkbook& book, const TsWorksheet* skip,
                                       const std::function<bool(TsCompiledFormula&)>& change)
    : book_(book) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Leaves parsed_ empty, which turns the later Write into a no-op.
  if (!engine || book.Options.Contains(boIgnoreFormulas)) return;
  for (int32_t s = 0; s < book.GetWorksheetCount(); ++s) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(s);
    if (sheet == skip || (sheet->ConditionalFormats.Empty() && sheet->DataValidations.Empty() &&
                          sheet->Charts.Empty() && (s > 0 || book.ChartSheets.empty())))
      continue;
    const TsFormulaTextAdjuster collect = [&](const std::string& text, uint32_t, uint32_t,
                                              uint32_t, uint32_t) {
      // Only a text naming a sheet can change; each distinct text is parsed once.
      if (text.find('!') == std::string::npos || parsed_.count({sheet, text})) return text;
      // The '!' found above means the text is not empty, so front() is valid.
      const bool eq = text.front() == '=';
      try {
        auto parsed = engine->Parse(*sheet, eq ? text.substr(1) : text, false);
        if (!parsed) return text;
        // Taken before change runs, because change edits the parsed formula in place.
        std::string before = engine->ToText(*sheet, *parsed);
        if (change(*parsed))
          parsed_.emplace(std::make_pair(sheet, text), TParsed{std::move(parsed), std::move(before)});
      } catch (const std::exception&) {
        // Text that does not parse names no sheet to follow.
      }
      return text;
    };
    sheet->ConditionalFormats.AdjustFormulas(collect);
    sheet->DataValidations.AdjustFormulas(collect);
    AdjustChartRefs(book, s, [&](const std::string& t) { return collect(t, 0, 0, 0, 0); });
  }
}

void TsRuleTextFollower::Write() {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (parsed_.empty() || !engine) return;
  for (int32_t s = 0; s < book_.GetWorksheetCount(); ++s) {
    TsWorksheet* sheet = book_.GetWorksheetByIndex(s);
    // Index 0 is visited even without rules or charts of its own while chart sheets exist, as
    // AdjustChartRefs reaches them only there.
    if (sheet->ConditionalFormats.Empty() && sheet->DataValidations.Empty() &&
        sheet->Charts.Empty() && (s > 0 || book_.ChartSheets.empty()))
      continue;
    const TsFormulaTextAdjuster write = [&](const std::string& text, uint32_t, uint32_t,
                                            uint32_t, uint32_t) {
      // Keyed by sheet pointer, not index, since removing a sheet shifts the indexes.
      auto it = parsed_.find({sheet, text});
      if (it == parsed_.end()) return text;
      try {
        const std::string now = engine->ToText(*sheet, *it->second.Formula);
        // With Before "Old!A1" and now "New!A1", the text "=Old!A1" becomes "=New!A1"; if both are
        // equal, the text keeps its own spelling.
        return now == it->second.Before ? text : (text.front() == '=' ? "=" : "") + now;
      } catch (const std::exception&) {
        return text;
      }
    };
    sheet->ConditionalFormats.AdjustFormulas(write);
    sheet->DataValidations.AdjustFormulas(write);
    AdjustChartRefs(book_, s, [&](const std::string& t) { return write(t, 0, 0, 0, 0); });
  }
}

}  // namespace orla
