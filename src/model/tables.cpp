#include "model/tables.h"

#include <unicode/unistr.h>

#include <algorithm>

#include "base/exceptions.h"
#include "model/defined_names.h"

namespace orla {

bool TotalsFunctionFromName(std::string_view name, TsTotalsFunction& fn) {
  for (size_t i = 0; i < std::size(TotalsFunctionNames); ++i)
    if (name == TotalsFunctionNames[i]) {
      fn = static_cast<TsTotalsFunction>(i);
      return true;
    }
  return false;
}

int TotalsSubtotalNumber(TsTotalsFunction fn) {
  switch (fn) {
    case ttfAverage: return 101;
    case ttfCount: return 103;
    case ttfCountNums: return 102;
    case ttfMax: return 104;
    case ttfMin: return 105;
    case ttfStdDev: return 107;
    case ttfSum: return 109;
    case ttfVar: return 110;
    case ttfNone:
    case ttfCustom: return 0;
  }
  return 0;
}

std::string TsTables::Fold(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

int32_t TsTable::ColumnIndex(std::string_view name) const {
  // Names are mostly written as they are: fold only when a plain compare fails.
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].Name == name) return static_cast<int32_t>(i);
  const std::string folded = TsTables::Fold(name);
  for (size_t i = 0; i < Columns.size(); ++i)
    if (TsTables::Fold(Columns[i].Name) == folded) return static_cast<int32_t>(i);
  return -1;
}

std::string TableNameProblem(std::string_view name) {
  if (name.size() > kMaxTableNameLength)
    return "A table name has at most " + std::to_string(kMaxTableNameLength) + " characters.";
  std::string problem = DefinedNameProblem(name);
  // The rules are those of defined names; the words say what is named.
  if (const size_t at = problem.find("defined name"); at != std::string::npos)
    problem.replace(at, 12, "table name");
  return problem;
}

int32_t TsTables::IndexOf(std::string_view name) const {
  auto it = index_.find(Fold(name));
  return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
}

int32_t TsTables::AtCell(int32_t sheet, uint32_t row, uint32_t col) const {
  for (size_t i = 0; i < tables_.size(); ++i)
    if (tables_[i].Sheet == sheet && tables_[i].Contains(row, col)) return static_cast<int32_t>(i);
  return -1;
}

namespace {

bool Overlap(const TsCellRange& a, const TsCellRange& b) {
  return a.Row1 <= b.Row2 && b.Row1 <= a.Row2 && a.Col1 <= b.Col2 && b.Col1 <= a.Col2;
}

void Fail(const std::string& table, const std::string& why) {
  throw EReVuriradedoz("Table \"" + table + "\" " + why);
}

}  // namespace

size_t TsTables::Add(TsTable table) {
  if (std::string problem = TableNameProblem(table.Name); !problem.empty())
    throw EReVuriradedoz(problem);
  if (tables_.size() >= kMaxTables)
    throw EReVuriradedoz("A workbook holds at most " + std::to_string(kMaxTables) + " tables.");
  TsCellRange& r = table.Range;
  if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
  if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
  if (table.HeaderRow && table.TotalsRow && r.Row1 == r.Row2)
    Fail(table.Name, "needs a row between its header row and its totals row.");
  if (table.Columns.size() != size_t{r.Col2} - r.Col1 + 1)
    Fail(table.Name, "has " + std::to_string(table.Columns.size()) + " column names for " +
                         std::to_string(size_t{r.Col2} - r.Col1 + 1) + " columns.");
  absl::flat_hash_map<std::string, size_t> seen;
  for (const TsTableColumn& c : table.Columns) {
    if (c.Name.empty()) Fail(table.Name, "has a column without a name.");
    if (c.Name.size() > kMaxTableColumnNameLength)
      Fail(table.Name, "has a column name longer than " +
                           std::to_string(kMaxTableColumnNameLength) + " characters.");
    if (!seen.try_emplace(Fold(c.Name), 0).second)
      Fail(table.Name, "has two columns named \"" + c.Name + "\".");
  }
  for (const TsTable& t : tables_)
    if (t.Sheet == table.Sheet && Overlap(t.Range, r))
      Fail(table.Name, "overlaps table \"" + t.Name + "\".");
  if (!index_.try_emplace(Fold(table.Name), tables_.size()).second)
    throw EReVuriradedoz("Duplicate table name \"" + table.Name + "\".");
  tables_.push_back(std::move(table));
  return tables_.size() - 1;
}

void TsTables::Remove(size_t index) {
  if (index >= tables_.size()) return;
  tables_.erase(tables_.begin() + static_cast<ptrdiff_t>(index));
  Reindex();
}

void TsTables::Clear() {
  tables_.clear();
  index_.clear();
}

void TsTables::Rename(size_t index, std::string_view name) {
  if (index >= tables_.size()) return;
  if (std::string problem = TableNameProblem(name); !problem.empty())
    throw EReVuriradedoz(problem);
  const int32_t other = IndexOf(name);
  if (other >= 0 && static_cast<size_t>(other) != index)
    throw EReVuriradedoz("Duplicate table name \"" + std::string(name) + "\".");
  tables_[index].Name = std::string(name);
  Reindex();
}

void TsTables::SheetRemoved(int32_t sheet) {
  std::erase_if(tables_, [sheet](const TsTable& t) { return t.Sheet == sheet; });
  for (TsTable& t : tables_)
    if (t.Sheet > sheet) --t.Sheet;
  Reindex();
}

void TsTables::SheetMoved(int32_t from, int32_t to) {
  for (TsTable& t : tables_) {
    if (t.Sheet == from)
      t.Sheet = to;
    else if (from < to && t.Sheet > from && t.Sheet <= to)
      --t.Sheet;
    else if (to < from && t.Sheet >= to && t.Sheet < from)
      ++t.Sheet;
  }
}

void TsTables::Reindex() {
  index_.clear();
  for (size_t i = 0; i < tables_.size(); ++i) index_.emplace(Fold(tables_[i].Name), i);
}

}  // namespace orla
