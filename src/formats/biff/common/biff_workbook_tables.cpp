// Tables in the .xls generations, which have none: formulas with structured references go as
// the plain ranges the engine lowers them to, a table's data rows as a defined name of the
// table's name, its filter as the sheet's autofilter.
#include <algorithm>

#include "orla/base/text.h"
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/tables.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// NAME records the table names may add after the workbook's own (their indexes are 16 bits,
// and the functions and built-in names come after them).
constexpr size_t kMaxNameRecords = 0xF000;

}  // namespace

void TsSpreadBIFFWriter::PrepareTables(bool names, bool filters, int32_t onlySheet) {
  FTableNames.clear();
  FTableFilters.assign(static_cast<size_t>(std::max(FWorkbook->GetWorksheetCount(), 0)), nullptr);
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (engine) {
    size_t count = 0;
    for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
      if (onlySheet < 0 || i == onlySheet)
        for (TsFormula* f : FWorkbook->GetWorksheetByIndex(i)->Formulas.GetEnumerator())
          if (f->Parser && engine->HasTableReferences(*f->Parser)) ++count;
    for (const TsDefinedName& n : FWorkbook->DefinedNames().Items())
      if (names && n.Parsed && engine->HasTableReferences(*n.Parsed)) ++count;
    if (count > 0)
      FWorkbook->AddErrorMsgFmt(
          "%d formulas refer to tables, which this format does not have: their structured "
          "references were written as cell ranges.",
          {static_cast<long long>(count)});
  }
  const TsTables& tables = FWorkbook->Tables();
  if (tables.Empty()) return;
  if (names && engine) {
    const size_t own = FWorkbook->DefinedNames().Count();
    const size_t room = own < kMaxNameRecords ? kMaxNameRecords - own : 0;
    size_t left = 0;
    for (const TsTable& t : tables.Items()) {
      const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(t.Sheet);
      if (!sheet || FWorkbook->DefinedNames().IndexOf(t.Name, -1) >= 0) continue;
      if (t.DataRow1() > t.DataRow2()) {
        FWorkbook->AddErrorMsgFmt("Table \"%s\" has no data rows: no name of it is saved.",
                                  {t.Name});
        continue;
      }
      if (t.DataRow1() >= FLimitations.MaxRowCount || t.Range.Col1 >= FLimitations.MaxColCount) {
        FWorkbook->AddErrorMsgFmt("Table \"%s\" lies beyond this format's sheet: no name of it is "
                                  "saved.",
                                  {t.Name});
        continue;
      }
      if (FTableNames.size() >= room) {
        ++left;
        continue;
      }
      TsDefinedName n;
      n.Name = t.Name;
      // The rows and columns past the format's sheet are not written: the name stops there.
      n.Formula = GetSheetCellRangeString(
          sheet->GetName(), "", t.DataRow1(), t.Range.Col1,
          std::min(t.DataRow2(), FLimitations.MaxRowCount - 1),
          std::min(t.Range.Col2, FLimitations.MaxColCount - 1), TsRelativeFlags{});
      try {
        n.Parsed = engine->Parse(*sheet, n.Formula, false);
      } catch (const std::exception&) {
        n.Parsed.reset();
      }
      if (!n.Parsed) {
        FWorkbook->AddErrorMsgFmt("The name of table \"%s\" could not be saved.", {t.Name});
        continue;
      }
      FTableNames.push_back(std::move(n));
    }
    if (left > 0)
      FWorkbook->AddErrorMsgFmt("The names of %d more tables were not saved.",
                                {static_cast<long long>(left)});
  }
  if (!filters) return;
  for (const TsTable& t : tables.Items()) {
    if (!t.HeaderRow || !t.Filter.Active()) continue;
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(t.Sheet);
    if (!sheet) continue;
    const TsAutoFilter*& slot = FTableFilters[static_cast<size_t>(t.Sheet)];
    // An advanced filter's database holds the sheet's name: the autofilter would take it over.
    if (!slot && !sheet->AutoFilter.Active() &&
        FWorkbook->DefinedNames().IndexOf(kFilterDatabaseName, t.Sheet) < 0) {
      slot = &t.Filter;
      continue;
    }
    // Buttons alone say nothing worth a line; criteria are lost.
    if (!t.Filter.Columns().empty())
      FWorkbook->AddErrorMsgFmt("The filter of table \"%s\" was not saved: this format has one "
                                "filter per sheet.",
                                {t.Name});
  }
}

const TsAutoFilter* TsSpreadBIFFWriter::SheetAutoFilter(int32_t sheet) const {
  const TsWorksheet* s = FWorkbook->GetWorksheetByIndex(sheet);
  if (!s) return nullptr;
  if (s->AutoFilter.Active()) return &s->AutoFilter;
  const size_t i = static_cast<size_t>(sheet);
  return i < FTableFilters.size() ? FTableFilters[i] : nullptr;
}

}  // namespace orla
