// Renaming tables and their columns: the structured references of every formula of the
// workbook follow, and typing into a header cell renames its column.
#include <absl/container/flat_hash_map.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Whether a formula text can hold a structured reference to the table: one with brackets, or
// one that names it (ASCII letters compared without case; any other name is assumed).
bool MayReferToTable(std::string_view text, std::string_view table) {
  if (text.find('[') != std::string_view::npos) return true;
  for (char ch : table)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  if (table.empty() || text.size() < table.size()) return false;
  for (size_t i = 0; i + table.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < table.size() && Lower(text[i + k]) == Lower(table[k])) ++k;
    if (k == table.size()) return true;
  }
  return false;
}

}  // namespace

void TsWorkbook::RenameTable(size_t index, std::string_view name) {
  if (index >= FTables.Count())
    throw EReVuriradedoz(FormatText("There is no table %s.", {std::to_string(index + 1)}));
  const std::string old = FTables.At(index).Name;
  if (old == name) return;
  if (FDefinedNames.IndexOf(name, -1) >= 0)
    throw EReVuriradedoz(
        FormatText("Table \"%s\" cannot take the name of a defined name.", {old}));
  FTables.Rename(index, name);  // raises for an invalid or taken name
  RenameTableReferences(old, {}, name);
  DefinedNamesChanged();
}

void TsWorkbook::RenameTableColumn(size_t index, uint32_t col, std::string_view name) {
  if (index >= FTables.Count())
    throw EReVuriradedoz(FormatText("There is no table %s.", {std::to_string(index + 1)}));
  const TsTable& t = FTables.At(index);
  if (col >= t.Columns.size())
    throw EReVuriradedoz(FormatText("Table \"%s\" has no column %s.",
                                    {t.Name, std::to_string(uint64_t{col} + 1)}));
  const std::string old = t.Columns[col].Name;
  if (old != name) {
    FTables.RenameColumn(index, col, name);  // raises for an empty, long or taken name
    RenameTableReferences(t.Name, old, name, &t);
  }
  // The header cell shows the column's name.
  if (t.HeaderRow && t.Sheet >= 0 && t.Sheet < GetWorksheetCount()) {
    TsWorksheet& sheet = *FWorksheets[size_t(t.Sheet)];
    const uint32_t row = t.Range.Row1, c = t.Range.Col1 + col;
    if (sheet.ReadAsTextAt(row, c) != name) {
      TsCounterGuard lock(FTableHeaderLock);
      sheet.WriteTextAt(row, c, std::string(name));
    }
  }
  if (old != name) DefinedNamesChanged();
}

void TsWorkbook::SetTables(std::vector<TsTable> tables) {
  FTables.Assign(std::move(tables));
  DefinedNamesChanged();
}

void TsWorkbook::TableHeaderChanged(int32_t sheetIndex, size_t table, uint32_t row,
                                    uint32_t col) {
  const TsTable& t = FTables.At(table);
  const TsWorksheet& sheet = *FWorksheets[size_t(sheetIndex)];
  const TCell* cell = sheet.FindCell(row, col);
  // A header cell holding a formula (which the common programs do not allow) names nothing:
  // its results must not rename columns while the workbook calculates.
  if (cell && cell->Flags.Contains(cfHasFormula)) return;
  const uint32_t k = col - t.Range.Col1;
  const std::string text = sheet.ReadAsText(cell);
  const std::string name = TsTables::UniqueColumnName(t, text, k);
  if (name == t.Columns[k].Name && name == text) return;
  if (text.size() > kMaxTableColumnNameLength)
    AddErrorMsgFmt("The header text in %s!%s is longer than a column name may be: the column "
                   "of table \"%s\" is named \"%s\".",
                   {sheet.GetName(), GetCellString(row, col), t.Name, name});
  try {
    RenameTableColumn(table, k, name);
  } catch (const std::exception& e) {
    AddErrorMsg(e.what());
  }
}

void TsWorkbook::RenameTableReferences(std::string_view table, std::string_view column,
                                       std::string_view newName, const TsTable* holder) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine) return;
  const bool keepText = Options.Contains(boIgnoreFormulas);
  // A parsed form shared by several records is renamed once (the rename changes it in
  // place); the value says whether it changed.
  absl::flat_hash_map<const TsCompiledFormula*, bool> done;
  // References without the table's name ("[@Qty]") in the cells of the table whose column
  // was renamed: a form shared with cells elsewhere (a fill past the table) is not changed in
  // place, those cells get a renamed copy, one per form.
  absl::flat_hash_map<const TsCompiledFormula*, std::shared_ptr<TsCompiledFormula>> nameless;
  std::vector<std::shared_ptr<TsCompiledFormula>> replaced;
  for (size_t si = 0; si < FWorksheets.size(); ++si) {
    TsWorksheet& sheet = *FWorksheets[si];
    const bool tableHere = holder && !column.empty() && holder->Sheet == static_cast<int32_t>(si);
    sheet.Formulas.ForEach([&](TsFormula* f) {
      if (f->IsKept()) return;
      const bool inTable = tableHere && holder->Contains(f->Row, f->Col);
      try {
        std::shared_ptr<TsCompiledFormula> parsed = f->Parser;
        if (!parsed) {
          if (f->Text.empty() || (!inTable && !MayReferToTable(f->Text, table))) return;
          parsed = engine->Parse(sheet, f->Text, false);
          if (!parsed) return;
        }
        // Only forms records hold are met again (a form parsed here and dropped may leave its
        // address to the next one).
        const bool held = f->Parser != nullptr;
        bool changed;
        if (held) {
          auto [it, fresh] = done.try_emplace(parsed.get(), false);
          if (fresh) it->second = engine->RenameTableReferences(*parsed, table, column, newName);
          changed = it->second;
        } else {
          changed = engine->RenameTableReferences(*parsed, table, column, newName);
        }
        if (inTable) {
          std::shared_ptr<TsCompiledFormula> renamed;
          if (held) {
            auto [own, first] = nameless.try_emplace(parsed.get());
            if (first) own->second = engine->WithNamelessColumnRenamed(*parsed, column, newName);
            renamed = own->second;
          } else {
            renamed = engine->WithNamelessColumnRenamed(*parsed, column, newName);
          }
          if (renamed) {
            if (held) replaced.push_back(std::move(f->Parser));  // its address stays taken
            parsed = std::move(renamed);
            changed = true;
            if (held) f->Parser = parsed;
          }
        }
        if (!changed) return;
        f->Text = engine->ToText(sheet, *parsed);
        if (!f->Parser && !keepText) f->Parser = std::move(parsed);
      } catch (const std::exception&) {
        // Text that does not parse has no references to follow.
      }
    });
  }
  for (size_t i = 0; i < FDefinedNames.Count(); ++i) {
    TsDefinedName& n = FDefinedNames.MutableAt(i);
    const TsWorksheet* sheet = GetWorksheetByIndex(n.Scope < 0 ? 0 : n.Scope);
    if (!n.Parsed || !sheet) continue;
    if (engine->RenameTableReferences(*n.Parsed, table, column, newName))
      n.Formula = engine->ToText(*sheet, *n.Parsed);
  }
  // Formulas kept as text: rule formulas of formats and validations, the tables' own.
  auto textOf = [&](const TsWorksheet& sheet) {
    return [&, s = &sheet](const std::string& text, uint32_t, uint32_t, uint32_t,
                           uint32_t) -> std::string {
      if (text.empty() || !MayReferToTable(text, table)) return text;
      const bool eq = text.front() == '=';
      try {
        auto parsed = engine->Parse(*s, eq ? text.substr(1) : text, false);
        if (!parsed || !engine->RenameTableReferences(*parsed, table, column, newName))
          return text;
        return (eq ? "=" : "") + engine->ToText(*s, *parsed);
      } catch (const std::exception&) {
        return text;
      }
    };
  };
  for (auto& s : FWorksheets) {
    if (s->ConditionalFormats.Count() == 0 && s->DataValidations.Count() == 0) continue;
    const TsFormulaTextAdjuster adjust = textOf(*s);
    s->ConditionalFormats.AdjustFormulas(adjust);
    s->DataValidations.AdjustFormulas(adjust);
  }
  for (size_t i = 0; i < FTables.Count(); ++i) {
    const TsTable& t = FTables.At(i);
    bool any = false;
    for (const TsTableColumn& c : t.Columns)
      any = any || !c.CalculatedFormula.empty() || !c.TotalsFormula.empty();
    if (!any || t.Sheet < 0 || t.Sheet >= GetWorksheetCount()) continue;
    const TsWorksheet& sheet = *FWorksheets[size_t(t.Sheet)];
    const auto rewrite = textOf(sheet);
    // The table's own formulas stand in its cells.
    auto own = [&](const std::string& text) {
      if (&t != holder || column.empty() || text.find('[') == std::string::npos) return text;
      try {
        auto parsed = engine->Parse(sheet, text, false);
        auto renamed = parsed ? engine->WithNamelessColumnRenamed(*parsed, column, newName)
                              : nullptr;
        return renamed ? engine->ToText(sheet, *renamed) : text;
      } catch (const std::exception&) {
        return text;
      }
    };
    for (TsTableColumn& c : FTables.MutableAt(i).Columns) {
      c.CalculatedFormula = own(rewrite(c.CalculatedFormula, 0, 0, 0, 0));
      c.TotalsFormula = own(rewrite(c.TotalsFormula, 0, 0, 0, 0));
    }
  }
}

}  // namespace orla
