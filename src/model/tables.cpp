/*
 * Holds a workbook's tables, checks new ones, finds them by name or by cell and makes them follow
 * changes of sheets, rows and columns. The vector tables_ is the source; index_ (folded name to
 * position), headers_ and spans_ are derived from it. index_ is brought up to date within the
 * change itself, while headers_ and spans_ are marked dirty and rebuilt by the next const lookup
 * that needs them. A table is known by its position in tables_, so a removal shifts the positions
 * of the tables after it. Changes also take a new stamp, by which a different state can be told.
 */
#include "orla/model/tables.h"

#include <unicode/unistr.h>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/string_view.h>

#include <algorithm>
#include <atomic>
#include <tuple>

#include "orla/base/exceptions.h"
#include "orla/model/defined_names.h"

namespace orla {

// The position in TotalsFunctionNames is the enum value, so both must keep the same order. The
// compare is exact, and fn is left alone when nothing matches.
bool TotalsFunctionFromName(std::string_view name, TsTotalsFunction& fn) {
  for (size_t i = 0; i < std::size(TotalsFunctionNames); ++i)
    if (name == TotalsFunctionNames[i]) {
      fn = static_cast<TsTotalsFunction>(i);
      return true;
    }
  return false;
}

// None and custom have no number and give 0, as does a value outside the enum, which passes the
// switch by.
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

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only ASCII letters are matched across case; bytes from 0x80 on must be equal.
bool AsciiSameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace

// Folded names are the keys for comparing table and column names, so a lookup has to fold exactly
// as the index did.
std::string TsTables::Fold(std::string_view name) {
  // Case folding maps no ASCII character but the capitals, and those to their small letters.
  if (IsAscii(name)) {
    std::string out(name);
    for (char& c : out) c = AsciiLower(c);
    return out;
  }
  // toUTF8String appends, so out has to start empty.
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

// Returns the 0-based position or -1. The passes go from cheap to dear: equal bytes, ASCII letters
// without case, then full folding.
int32_t TsTable::ColumnIndex(std::string_view name) const {
  // Names are mostly written as they are: fold only when a plain compare fails.
  for (size_t i = 0; i < Columns.size(); ++i)
    if (Columns[i].Name == name) return static_cast<int32_t>(i);
  // Two ASCII names are the same when their letters are; only other text needs the folding.
  const bool ascii = IsAscii(name);
  for (size_t i = 0; i < Columns.size(); ++i)
    if (ascii && AsciiSameNoCase(Columns[i].Name, name)) return static_cast<int32_t>(i);
  // An ASCII name can still equal a non-ASCII one once folded: "STRASSE" and "Straße" both give
  // "strasse". Only pairs that are both ASCII were settled above and are skipped.
  const std::string folded = TsTables::Fold(name);
  for (size_t i = 0; i < Columns.size(); ++i)
    if (!(ascii && IsAscii(Columns[i].Name)) && TsTables::Fold(Columns[i].Name) == folded)
      return static_cast<int32_t>(i);
  return -1;
}

// An empty result means that the name is acceptable; otherwise it is the message to show.
std::string TableNameProblem(std::string_view name) {
  if (name.size() > kMaxTableNameLength)
    return "A table name has at most " + std::to_string(kMaxTableNameLength) + " characters.";
  std::string problem = DefinedNameProblem(name);
  // The rules are those of defined names; the words say what is named.
  if (const size_t at = problem.find("defined name"); at != std::string::npos)
    problem.replace(at, 12, "table name");
  return problem;
}

// The counter is shared by all TsTables objects, so two of them do not get the same stamp. Relaxed
// order is enough, as only the uniqueness of the number matters. The first stamp is 1.
uint64_t TsTables::NextStamp() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t TsTables::IndexOf(std::string_view name) const {
  if (index_.empty()) return -1;
  // The usual name, ASCII and not longer than a table's name may be, is folded on the stack.
  char folded[kMaxTableNameLength];
  // The size test guards the buffer. A longer ASCII name takes the path through Fold below.
  if (name.size() <= sizeof folded && IsAscii(name)) {
    for (size_t i = 0; i < name.size(); ++i) folded[i] = AsciiLower(name[i]);
    auto it = index_.find(absl::string_view(folded, name.size()));
    return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
  }
  auto it = index_.find(Fold(name));
  return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
}

int32_t TsTables::AtCell(int32_t sheet, uint32_t row, uint32_t col) const {
  if (tables_.empty()) return -1;
  // Tables do not overlap: the one the cell's range meets holds it.
  return Overlapping(sheet, TsCellRange{row, col, row, col});
}

namespace {

// Bounds are inclusive, so sharing a single cell counts. Both ranges must have their corners in
// order.
bool Overlap(const TsCellRange& a, const TsCellRange& b) {
  return a.Row1 <= b.Row2 && b.Row1 <= a.Row2 && a.Col1 <= b.Col2 && b.Col1 <= a.Col2;
}

// Throws on every call, so the code after a call to it runs only when the check has passed.
void Fail(const std::string& table, const std::string& why) {
  throw EReVuriradedoz("Table \"" + table + "\" " + why);
}

}  // namespace

// The checks come before the first write, so a refused table leaves tables_ and index_ as they
// were. Returns the position of the new table.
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
  // Columns 2 to 4 need 3 names. The sum is done in size_t so that the widest possible range does
  // not wrap to 0.
  if (table.Columns.size() != size_t{r.Col2} - r.Col1 + 1)
    Fail(table.Name, "has " + std::to_string(table.Columns.size()) + " column names for " +
                         std::to_string(size_t{r.Col2} - r.Col1 + 1) + " columns.");
  absl::flat_hash_map<std::string, size_t> seen;
  for (const TsTableColumn& c : table.Columns) {
    if (c.Name.empty()) Fail(table.Name, "has a column without a name.");
    if (c.Name.size() > kMaxTableColumnNameLength)
      Fail(table.Name, "has a column name longer than " +
                           std::to_string(kMaxTableColumnNameLength) + " characters.");
    // Folded keys make "Total" and "TOTAL" the same column name; the mapped value is not used.
    if (!seen.try_emplace(Fold(c.Name), 0).second)
      Fail(table.Name, "has two columns named \"" + c.Name + "\".");
  }
  if (const int32_t other = Overlapping(table.Sheet, r); other >= 0)
    Fail(table.Name, "overlaps table \"" + tables_[static_cast<size_t>(other)].Name + "\".");
  // Duplicate test and registration in one step: tables_.size() is the position that push_back
  // gives the table below.
  if (!index_.try_emplace(Fold(table.Name), tables_.size()).second)
    throw EReVuriradedoz("Duplicate table name \"" + table.Name + "\".");
  tables_.push_back(std::move(table));
  stamp_.Value = NextStamp();
  headersDirty_ = true;
  // The overlap check has just brought spans_ up to date, so one entry is added instead of
  // rebuilding the whole for each new table.
  if (!spansDirty_) AddSpan(tables_.size() - 1);
  return tables_.size() - 1;
}

// Extents are last minus first: rows 3 to 7 count as 4 and a single row as 0. They only grow here,
// so a removal has to go through a full rebuild.
void TsTables::AddSpan(size_t index) const {
  const TsTable& t = tables_[index];
  spans_.emplace(std::tuple(t.Sheet, t.Range.Row1, t.Range.Col1), index);
  auto& [tallest, widest] = extent_[t.Sheet];
  tallest = std::max(tallest, t.Range.Row2 - t.Range.Row1);
  widest = std::max(widest, t.Range.Col2 - t.Range.Col1);
}

int32_t TsTables::Overlapping(int32_t sheet, const TsCellRange& r) const {
  if (spansDirty_) {
    spans_.clear();
    extent_.clear();
    for (size_t i = 0; i < tables_.size(); ++i) AddSpan(i);
    spansDirty_ = false;
  }
  // Only a table that starts at most the sheet's tallest (widest) table's extent above (left
  // of) r can reach it: one seek per row where such tables start.
  auto extent = extent_.find(sheet);
  if (extent == extent_.end()) return -1;
  const auto [tallest, widest] = extent->second;
  // With a widest extent of 2 and a tallest of 4, a search for row 10, column 5 starts at row 6,
  // column 3. Both stop at 0 instead of wrapping.
  const uint32_t fromCol = r.Col1 > widest ? r.Col1 - widest : 0;
  uint32_t row = r.Row1 > tallest ? r.Row1 - tallest : 0;
  auto it = spans_.lower_bound(std::tuple(sheet, row, fromCol));
  while (it != spans_.end() && std::get<0>(it->first) == sheet) {
    row = std::get<1>(it->first);
    if (row > r.Row2) break;
    if (std::get<2>(it->first) < fromCol) {  // a new row: from its first reachable table
      it = spans_.lower_bound(std::tuple(sheet, row, fromCol));
      continue;
    }
    if (std::get<2>(it->first) <= r.Col2) {
      // The extents are the largest of the sheet, not this table's own, so a candidate may still
      // end short of r.
      if (Overlap(tables_[it->second].Range, r)) return static_cast<int32_t>(it->second);
      ++it;
      continue;
    }
    // The rest of this row starts right of r, so the search goes on in the next row. After the
    // last possible row, row + 1 would wrap to 0 and start the search over.
    if (row == UINT32_MAX) break;
    it = spans_.lower_bound(std::tuple(sheet, row + 1, fromCol));
  }
  return -1;
}

void TsTables::Remove(size_t index) {
  if (index >= tables_.size()) return;
  tables_.erase(tables_.begin() + static_cast<ptrdiff_t>(index));
  stamp_.Value = NextStamp();
  Reindex();
  headersDirty_ = spansDirty_ = true;
}

void TsTables::Clear() {
  tables_.clear();
  index_.clear();
  stamp_.Value = NextStamp();
  headersDirty_ = spansDirty_ = true;
}

void TsTables::Rename(size_t index, std::string_view name) {
  if (index >= tables_.size()) return;
  if (std::string problem = TableNameProblem(name); !problem.empty())
    throw EReVuriradedoz(problem);
  // Finding the table itself is no conflict, so "Sales" can become "SALES".
  const int32_t other = IndexOf(name);
  if (other >= 0 && static_cast<size_t>(other) != index)
    throw EReVuriradedoz("Duplicate table name \"" + std::string(name) + "\".");
  tables_[index].Name = std::string(name);
  stamp_.Value = NextStamp();
  // headers_ and spans_ hold positions and no names, so they stay valid.
  Reindex();
}

void TsTables::SheetRemoved(int32_t sheet) {
  std::erase_if(tables_, [sheet](const TsTable& t) { return t.Sheet == sheet; });
  for (TsTable& t : tables_)
    if (t.Sheet > sheet) --t.Sheet;
  stamp_.Value = NextStamp();
  Reindex();
  headersDirty_ = spansDirty_ = true;
}

// Moving sheet 1 to 3 turns 1 into 3, 2 into 1 and 3 into 2. The branches exclude each other, so a
// table is renumbered once. index_ stays valid, as the order of tables_ does not change.
void TsTables::SheetMoved(int32_t from, int32_t to) {
  headersDirty_ = spansDirty_ = true;
  stamp_.Value = NextStamp();
  for (TsTable& t : tables_) {
    if (t.Sheet == from)
      t.Sheet = to;
    else if (from < to && t.Sheet > from && t.Sheet <= to)
      --t.Sheet;
    else if (to < from && t.Sheet >= to && t.Sheet < from)
      ++t.Sheet;
  }
}

int32_t TsTables::AtHeaderCell(int32_t sheet, uint32_t row, uint32_t col) const {
  if (tables_.empty()) return -1;
  if (headersDirty_) IndexHeaders();
  // The last header of the row starting at or before col: headers of one row do not overlap.
  auto it = std::upper_bound(headers_.begin(), headers_.end(), std::tuple(sheet, row, col),
                             [](const std::tuple<int32_t, uint32_t, uint32_t>& key,
                                const THeader& h) {
                               return key < std::tuple(h.Sheet, h.Row, h.Col1);
                             });
  if (it == headers_.begin()) return -1;
  --it;
  // The header found may belong to another sheet or row, or end before col: with headers at
  // columns 2-4 and 8-9, column 6 finds 2-4 and gives -1.
  if (it->Sheet != sheet || it->Row != row || col > it->Col2) return -1;
  return static_cast<int32_t>(it->Table);
}

void TsTables::IndexHeaders() const {
  headers_.clear();
  for (size_t i = 0; i < tables_.size(); ++i) {
    const TsTable& t = tables_[i];
    if (t.HeaderRow)
      headers_.push_back({t.Sheet, t.Range.Row1, t.Range.Col1, t.Range.Col2,
                          static_cast<uint32_t>(i)});
  }
  // The order must be that of the key in AtHeaderCell, whose binary search depends on it.
  std::sort(headers_.begin(), headers_.end(), [](const THeader& a, const THeader& b) {
    return std::tie(a.Sheet, a.Row, a.Col1) < std::tie(b.Sheet, b.Row, b.Col1);
  });
  headersDirty_ = false;
}

namespace {

// Text cut to at most max bytes, not inside a UTF-8 sequence.
std::string CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  // text[n] is the first byte cut off; while it continues a sequence, the cut moves back. "aé" cut
  // to 2 bytes gives "a".
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

// "Column1", "Column2"...: the next one the folded names do not hold, from *next on.
std::string NextFreeColumnName(const absl::flat_hash_set<std::string>& taken, uint64_t& next) {
  for (;; ++next) {
    std::string name = "Column" + std::to_string(next);
    if (!taken.contains(TsTables::Fold(name))) {
      // Stepping past the name returned spares the next call from testing it again.
      ++next;
      return name;
    }
  }
}

}  // namespace

// except is the position of a column whose own name does not count as taken; a negative value
// leaves none out.
std::string TsTables::UniqueColumnName(const TsTable& table, std::string_view wanted,
                                       int64_t except) {
  absl::flat_hash_set<std::string> taken;
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (static_cast<int64_t>(i) != except) taken.insert(Fold(table.Columns[i].Name));
  std::string base = CutText(wanted, kMaxTableColumnNameLength);
  if (base.empty()) {
    uint64_t next = 1;
    return NextFreeColumnName(taken, next);
  }
  if (!taken.contains(Fold(base))) return base;
  for (uint64_t k = 2;; ++k) {
    const std::string suffix = std::to_string(k);
    // The base is cut to make room for the number, so the result keeps to the length limit. With
    // "Sales" and "Sales2" taken, the result is "Sales3".
    std::string name = CutText(base, kMaxTableColumnNameLength - suffix.size()) + suffix;
    if (!taken.contains(Fold(name))) return name;
  }
}

void TsTables::RenameColumn(size_t index, uint32_t col, std::string_view name) {
  if (index >= tables_.size()) return;
  TsTable& t = tables_[index];
  if (col >= t.Columns.size())
    Fail(t.Name, "has no column " + std::to_string(uint64_t{col} + 1) + ".");
  if (name.empty()) Fail(t.Name, "cannot have a column without a name.");
  if (name.size() > kMaxTableColumnNameLength)
    Fail(t.Name, "cannot have a column name longer than " +
                     std::to_string(kMaxTableColumnNameLength) + " characters.");
  // A match with the column itself is allowed, so the case of its name can change.
  const int32_t other = t.ColumnIndex(name);
  if (other >= 0 && static_cast<uint32_t>(other) != col)
    Fail(t.Name, "has a column named \"" + t.Columns[size_t(other)].Name + "\" already.");
  t.Columns[col].Name = std::string(name);
  stamp_.Value = NextStamp();
}

// Takes the list as it is, without the checks of Add; the caller must pass tables that already
// keep those rules.
void TsTables::Assign(std::vector<TsTable> tables) {
  tables_ = std::move(tables);
  stamp_.Value = NextStamp();
  Reindex();
  headersDirty_ = spansDirty_ = true;
}

namespace {

// A span first..last of lines after the change; false when none of it is left. A deletion
// cuts what it covers; an insertion at or before first moves it, one after first and up to
// last widens it; what is pushed past the sheet's end is cut off.
bool FollowSpan(const TsRowColChange& c, uint32_t& first, uint32_t& last) {
  if (c.Index > last) return true;
  if (c.Insert) {
    if (c.Index <= first) {
      // Sums are made in 64 bits, so a large Count cannot wrap around and pass for a small line
      // number.
      if (uint64_t{first} + c.Count > c.Last) return false;
      first += c.Count;
    }
    last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{last} + c.Count, c.Last));
    return true;
  }
  const uint64_t end = uint64_t{c.Index} + c.Count - 1;  // the last line deleted
  if (first >= c.Index && last <= end) return false;
  first = first < c.Index ? first : first <= end ? c.Index : first - c.Count;
  last = last <= end ? c.Index - 1 : last - c.Count;
  return true;
}

bool InBlock(const TsRowColChange& c, uint32_t line) {
  return line >= c.Index && uint64_t{line} < uint64_t{c.Index} + c.Count;
}

}  // namespace

// Returns whether a table was affected. Tables to be removed are only marked in gone until the
// end, so the positions in gone and wantRow stay valid throughout.
bool TsTables::ApplyRowColChange(const TsRowColChange& c) {
  bool changed = false;
  std::vector<char> gone(tables_.size(), 0);
  std::vector<size_t> wantRow;  // tables left without a data row that take the next row
  for (size_t i = 0; i < tables_.size(); ++i) {
    TsTable& t = tables_[i];
    if (t.Sheet != c.Sheet) continue;
    TsCellRange& r = t.Range;
    // A change of rows is tested against the table's columns, and a change of columns against its
    // rows.
    if (c.Rows ? !c.SpanInBand(r.Col1, r.Col2) : !c.SpanInBand(r.Row1, r.Row2)) continue;
    if (c.Index > (c.Rows ? r.Row2 : r.Col2)) continue;
    changed = true;
    // FollowSpan rewrites r in place, while the totals row, columns and sort keys below are traced
    // from their old positions.
    const TsCellRange old = r;
    if (c.Rows) {
      // A table does not outlive its header row, even when data rows remain.
      if (!c.Insert && t.HeaderRow && InBlock(c, old.Row1)) {
        gone[i] = 1;
        continue;
      }
      if (!FollowSpan(c, r.Row1, r.Row2)) {
        gone[i] = 1;
        continue;
      }
      if (t.TotalsRow) {
        // Deleted, or pushed off the sheet's end.
        uint32_t totals = old.Row2;
        if (!c.MoveIndex(totals) || totals != r.Row2) t.TotalsRow = false;
      }
      // True when no data row is left: a header alone in row 5 gives 6 > 5. Signed 64-bit values
      // keep the subtraction from wrapping at row 0.
      if (int64_t{r.Row1} + (t.HeaderRow ? 1 : 0) > int64_t{r.Row2} - (t.TotalsRow ? 1 : 0)) {
        if (!c.Insert && t.HeaderRow && !t.TotalsRow && r.Row1 < c.Last) {
          // The row below the header is taken for now; whether another table already starts there
          // is settled after the loop, when the ranges on the sheet have moved.
          r.Row2 = r.Row1 + 1;
          wantRow.push_back(i);
        } else {
          gone[i] = 1;
          continue;
        }
      }
    } else {
      if (!FollowSpan(c, r.Col1, r.Col2)) {
        gone[i] = 1;
        continue;
      }
      std::vector<TsTableColumn> columns;
      columns.reserve(size_t{r.Col2} - r.Col1 + 1);
      absl::flat_hash_set<std::string> taken;
      // An insertion at or before the first column moves the table whole and needs no new names.
      if (c.Insert && c.Index > old.Col1)
        for (const TsTableColumn& col : t.Columns) taken.insert(Fold(col.Name));
      uint64_t next = 1;
      for (uint32_t k = 0; k < t.Columns.size(); ++k) {
        uint32_t at = old.Col1 + k;
        // Inserting 2 columns at 3 into columns A, B, C at 2-4 gives A, Column1, Column2, B, C.
        // The size test stops the filling where the range was cut at the sheet's end.
        if (c.Insert && at == c.Index && c.Index > old.Col1)
          for (uint32_t n = 0; n < c.Count && columns.size() < size_t{r.Col2} - r.Col1 + 1; ++n) {
            TsTableColumn fresh;
            fresh.Name = NextFreeColumnName(taken, next);
            taken.insert(Fold(fresh.Name));
            columns.push_back(std::move(fresh));
          }
        if (!c.MoveIndex(at) || at < r.Col1 || at > r.Col2) continue;
        columns.push_back(std::move(t.Columns[k]));
      }
      t.Columns = std::move(columns);
      // Sort keys follow their columns.
      std::vector<TsTableSortKey> sort;
      for (TsTableSortKey key : t.Sort) {
        // A key's Col counts from the table's first column. In a table at columns 2-5, key 3 is
        // sheet column 5; deleting column 3 moves it to 4, and so the key becomes 2.
        uint32_t at = old.Col1 + key.Col;
        if (!c.MoveIndex(at) || at < r.Col1 || at > r.Col2) continue;
        key.Col = at - r.Col1;
        sort.push_back(key);
      }
      t.Sort = std::move(sort);
    }
    if (t.Filter.Active()) {
      t.Filter.ApplyRowColChange(c);
      // Following the change can end the filter, hence the second test. One that remains is set to
      // the table's new range, with its end held at or below the first row.
      if (t.HeaderRow && t.Filter.Active())
        t.Filter.SetRange({r.Row1, r.Col1, std::max(t.DataRow2(), r.Row1), r.Col2});
    }
  }
  if (!wantRow.empty()) {
    // Only a table whose first row is the row wanted can hold it: one holding the row above
    // too would overlap the header there.
    absl::flat_hash_map<uint32_t, std::vector<size_t>> byFirstRow;
    for (size_t i = 0; i < tables_.size(); ++i)
      if (!gone[i] && tables_[i].Sheet == c.Sheet) byFirstRow[tables_[i].Range.Row1].push_back(i);
    for (size_t i : wantRow) {
      const TsCellRange& r = tables_[i].Range;
      auto it = byFirstRow.find(r.Row2);
      if (it == byFirstRow.end()) continue;
      // Tables already marked as gone do not block the row. One that starts there and shares a
      // column does, and the table wanting the row is removed.
      for (size_t j : it->second)
        if (!gone[j] && j != i && tables_[j].Range.Col1 <= r.Col2 && r.Col1 <= tables_[j].Range.Col2)
          gone[i] = 1;
    }
  }
  if (!changed) return false;
  stamp_.Value = NextStamp();
  if (std::find(gone.begin(), gone.end(), 1) != gone.end()) {
    size_t out = 0;
    for (size_t i = 0; i < tables_.size(); ++i)
      if (!gone[i]) {
        // Closes the gaps while keeping the order; a table already in its place is not moved onto
        // itself.
        if (out != i) tables_[out] = std::move(tables_[i]);
        ++out;
      }
    tables_.resize(out);
    Reindex();
  }
  headersDirty_ = spansDirty_ = true;
  return true;
}

// Has to follow a change of names or positions in tables_. When two names fold alike, emplace
// keeps the first.
void TsTables::Reindex() {
  index_.clear();
  for (size_t i = 0; i < tables_.size(); ++i) index_.emplace(Fold(tables_[i].Name), i);
}

}  // namespace orla
