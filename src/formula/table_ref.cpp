#include "orla/formula/table_ref.h"

#include <algorithm>

namespace orla {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The part a "#" word names; 0 for none.
uint8_t ItemOfWord(std::string_view w) {
  static constexpr std::pair<std::string_view, uint8_t> kWords[] = {
      {"#all", kTableAll},       {"#data", kTableData},          {"#headers", kTableHeaders},
      {"#totals", kTableTotals}, {"#this row", kTableThisRow}};
  for (const auto& [word, item] : kWords) {
    if (w.size() != word.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < w.size(); ++i) same = AsciiLower(w[i]) == word[i];
    if (same) return item;
  }
  return 0;
}

[[gnu::noinline]] bool NameTooLong(std::string& error) {
  error = "A column name in a structured reference has at most " +
          std::to_string(kMaxTableColumnNameLength) + " characters";
  return false;
}

// The rest of a name that holds an escape, from text[pos] (the first "'"): own gets the name
// read so far (text[start, pos)) and then the rest without the escapes.
[[gnu::noinline]] bool ReadEscapedName(std::string_view text, size_t start, size_t& pos,
                                       std::string_view& out, std::string& own,
                                       std::string& error) {
  own.assign(text.data() + start, pos - start);
  // Runs of plain characters are taken whole. A "#" word is short: only column names can be
  // long, and they have a limit.
  size_t run = pos;
  auto take = [&](size_t end) {
    if (own.size() + (end - run) > kMaxTableColumnNameLength) return NameTooLong(error);
    own.append(text.data() + run, end - run);
    return true;
  };
  while (pos < text.size()) {
    const char c = text[pos];
    if (c != ']' && c != '[' && c != '\'') {
      ++pos;
      continue;
    }
    if (!take(pos)) return false;
    if (c == ']') {
      out = own;
      return true;
    }
    if (c == '[') {
      error = "Unexpected \"[\" in a structured reference (write it as \"'[\")";
      return false;
    }
    if (pos + 1 >= text.size()) break;
    run = pos + 1;
    pos += 2;
    if (!take(pos)) return false;
    run = pos;
  }
  if (!take(pos)) return false;
  error = "Missing \"]\" in a structured reference";
  return false;
}

// A name inside brackets up to its closing "]" (not taken), "'" escaping the next character:
// out views the text, or own when an escape was taken out. hashFirst tells whether the name
// began with an unescaped "#" (a part's word).
inline bool ReadName(std::string_view text, size_t& pos, std::string_view& out, std::string& own,
                     bool& hashFirst, std::string& error) {
  hashFirst = pos < text.size() && text[pos] == '#';
  const size_t start = pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ']') [[likely]] {
      if (pos - start > kMaxTableColumnNameLength) return NameTooLong(error);
      out = text.substr(start, pos - start);
      return true;
    }
    if (c == '\'') return ReadEscapedName(text, start, pos, out, own, error);
    if (c == '[') {
      if (pos - start > kMaxTableColumnNameLength) return NameTooLong(error);
      error = "Unexpected \"[\" in a structured reference (write it as \"'[\")";
      return false;
    }
    ++pos;
  }
  if (pos - start > kMaxTableColumnNameLength) return NameTooLong(error);
  error = "Missing \"]\" in a structured reference";
  return false;
}

void SkipSpaces(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
}

[[gnu::noinline]] bool ExpectFailed(std::string_view text, size_t pos, char c,
                                    std::string& error) {
  error = pos >= text.size() ? "Missing \"" + std::string(1, c) + "\" in a structured reference"
                             : "Expected \"" + std::string(1, c) +
                                   "\" in a structured reference at position " +
                                   std::to_string(pos + 1);
  return false;
}

// The next character, which must be c (read past it).
inline bool Expect(std::string_view text, size_t& pos, char c, std::string& error) {
  if (pos < text.size() && text[pos] == c) [[likely]] {
    ++pos;
    return true;
  }
  return ExpectFailed(text, pos, c, error);
}

// "[A]" or "[A]:[C]" at text[pos] (the first "[").
bool ReadColumns(std::string_view text, size_t& pos, TsTableRefSpec& spec, std::string& error) {
  bool hash = false;
  if (!Expect(text, pos, '[', error) ||
      !ReadName(text, pos, spec.Column1, spec.Own1, hash, error) || !Expect(text, pos, ']', error))
    return false;
  spec.Column2 = spec.Column1;
  size_t p = pos;
  SkipSpaces(text, p);
  if (p < text.size() && text[p] == ':') {
    ++p;
    SkipSpaces(text, p);
    pos = p;
    if (!Expect(text, pos, '[', error) ||
        !ReadName(text, pos, spec.Column2, spec.Own2, hash, error) ||
        !Expect(text, pos, ']', error))
      return false;
  }
  if (spec.Column1.empty() || spec.Column2.empty()) {
    error = "Empty column name in a structured reference";
    return false;
  }
  return true;
}

bool NeedsEscape(char c) { return c == '[' || c == ']' || c == '#' || c == '\''; }

// Characters that make a lone column name take a second pair of brackets.
bool NeedsBrackets(std::string_view name) {
  for (char c : name)
    if (IsSpace(c) || std::string_view(",:.[]#'\"{}$^&*+=-<>/").find(c) != std::string_view::npos)
      return true;
  return false;
}

void AppendEscaped(std::string& out, std::string_view name) {
  for (char c : name) {
    if (NeedsEscape(c)) out += '\'';
    out += c;
  }
}

void AppendColumns(std::string& out, std::string_view c1, std::string_view c2) {
  out += '[';
  AppendEscaped(out, c1);
  out += ']';
  if (c1 != c2) {
    out += ":[";
    AppendEscaped(out, c2);
    out += ']';
  }
}

const char* ItemText(uint8_t item) {
  switch (item) {
    case kTableAll: return "#All";
    case kTableData: return "#Data";
    case kTableHeaders: return "#Headers";
    case kTableTotals: return "#Totals";
    default: return "#This Row";
  }
}

bool AsciiSameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The lookups behind the caches, out of line: most uses find the cache right.
[[gnu::noinline]] const TsTable* FindTable(const TsTables& tables, std::string_view name,
                                           const TsFormulaNode& n, int32_t sheet, uint32_t row,
                                           uint32_t col) {
  // The formulas of a file meet their tables one after another, each node once: the table
  // found last is tried before the lookup (which folds the name's case).
  thread_local const TsTables* lastTables = nullptr;
  thread_local size_t last = 0;
  int32_t i = -1;
  if (lastTables == &tables && last < tables.Count()) {
    const TsTable& t = tables.At(last);
    if (name.empty() ? t.Sheet == sheet && t.Contains(row, col) : AsciiSameNoCase(t.Name, name))
      i = static_cast<int32_t>(last);
  }
  if (i < 0) i = name.empty() ? tables.AtCell(sheet, row, col) : tables.IndexOf(name);
  if (i < 0) return nullptr;
  lastTables = &tables;
  last = static_cast<size_t>(i);
  n.Table.CacheTable = static_cast<uint32_t>(i) + 1;
  return &tables.At(static_cast<size_t>(i));
}

[[gnu::noinline]] int32_t FindColumn(const TsTable& t, std::string_view name, uint16_t& cache) {
  const int32_t i = t.ColumnIndex(name);
  if (i >= 0 && i < 0xFFFF) cache = static_cast<uint16_t>(i + 1);
  return i;
}

// The table of the node: its cached index while that still names it, else looked up (and
// cached). Nameless references take the table holding the formula's cell.
inline const TsTable* TableOf(const TsTables& tables, std::string_view name,
                              const TsFormulaNode& n, int32_t sheet, uint32_t row, uint32_t col) {
  const uint32_t cached = n.Table.CacheTable;
  if (cached - 1u < tables.Count()) {
    const TsTable& t = tables.At(cached - 1);
    if (name.empty() ? t.Sheet == sheet && t.Contains(row, col) : AsciiSameNoCase(t.Name, name))
      return &t;
  }
  return FindTable(tables, name, n, sheet, row, col);
}

inline int32_t ColumnOf(const TsTable& t, std::string_view name, uint16_t& cache) {
  if (cache - 1u < t.Columns.size() && AsciiSameNoCase(t.Columns[cache - 1u].Name, name))
    return cache - 1;
  return FindColumn(t, name, cache);
}

// The first and last column of t the node names.
inline void ColumnsOf(const TsTable& t, const TsFormulaTableRef& ref, uint32_t& c1,
                      uint32_t& c2) {
  if (ref.Col1Length == 0) {
    c1 = t.Range.Col1;
    c2 = t.Range.Col2;
    return;
  }
  const uint32_t i1 = ref.CacheCol1 - 1u, i2 = ref.CacheCol2 - 1u;
  c1 = t.Range.Col1 + std::min(i1, i2);
  c2 = t.Range.Col1 + std::max(i1, i2);
}

// The table and columns by their names, remembered in the node with the tables' stamp when
// the answer does not depend on the cell (a nameless reference found no table there).
[[gnu::noinline]] TsErrorValue LocateByNames(const TsTables& tables, const TsCompiledFormula& f,
                                             const TsFormulaNode& n, int32_t sheet,
                                             uint32_t row, uint32_t col, const TsTable*& out,
                                             uint32_t& c1, uint32_t& c2) {
  const TsFormulaTableRef& ref = n.Table;
  const TsTable* t = TableOf(tables, f.TableName(n), n, sheet, row, col);
  if (!t) {
    ref.CacheTable = 0;
    if (ref.NameLength != 0) ref.CacheStamp = tables.Stamp();
    return errIllegalRef;
  }
  ref.CacheStamp = tables.Stamp();
  c1 = t->Range.Col1;
  c2 = t->Range.Col2;
  if (ref.Col1Length != 0) {
    const std::string_view name1 = f.TableColumn1(n), name2 = f.TableColumn2(n);
    const int32_t i1 = ColumnOf(*t, name1, ref.CacheCol1);
    const int32_t i2 = name2 == name1 ? i1 : ColumnOf(*t, name2, ref.CacheCol2);
    if (i1 >= 0xFFFF || i2 >= 0xFFFF) ref.CacheStamp = 0;  // past what the node holds
    ref.CacheCol1 = static_cast<uint16_t>(i1 + 1);
    ref.CacheCol2 = static_cast<uint16_t>(i2 + 1);
    if (i1 < 0 || i2 < 0) return errIllegalRef;
    c1 = t->Range.Col1 + static_cast<uint32_t>(std::min(i1, i2));
    c2 = t->Range.Col1 + static_cast<uint32_t>(std::max(i1, i2));
  }
  if (t->Columns.empty()) return errIllegalRef;
  out = t;
  return errOK;
}

// The table of node n used in the cell, and its first and last column the reference names:
// what the node remembers while the tables did not change (one compare, and for a reference
// without the table's name, whether the cell is still in the table), else found by the names.
inline TsErrorValue Locate(const TsTables& tables, const TsCompiledFormula& f,
                           const TsFormulaNode& n, int32_t sheet, uint32_t row, uint32_t col,
                           const TsTable*& out, uint32_t& c1, uint32_t& c2) {
  const TsFormulaTableRef& ref = n.Table;
  if (ref.CacheStamp == tables.Stamp()) [[likely]] {
    if (ref.CacheTable - 1u < tables.Count()) {
      const TsTable& t = tables.At(ref.CacheTable - 1);
      if (ref.NameLength != 0 || (t.Sheet == sheet && t.Contains(row, col))) {
        if (ref.Col1Length != 0 && (ref.CacheCol1 == 0 || ref.CacheCol2 == 0))
          return errIllegalRef;
        if (t.Columns.empty()) return errIllegalRef;
        out = &t;
        ColumnsOf(t, ref, c1, c2);
        return errOK;
      }
    } else if (ref.NameLength != 0) {
      return errIllegalRef;  // no table of that name
    }
  }
  return LocateByNames(tables, f, n, sheet, row, col, out, c1, c2);
}

inline void SetArea(TsFormulaNode& out, int32_t sheet, uint32_t r1, uint32_t c1, uint32_t r2,
                    uint32_t c2) {
  out.Flags = 0;
  out.Error = errOK;
  out.Is3D = true;
  out.Span = 1;
  if (r1 == r2 && c1 == c2) {
    out.Kind = nkCell;
    out.Cell.Row = r1;
    out.Cell.Col = c1;
    out.Cell.Sheet = sheet;
  } else {
    out.Kind = nkRange;
    out.Range.Row1 = r1;
    out.Range.Col1 = c1;
    out.Range.Row2 = r2;
    out.Range.Col2 = c2;
    out.Range.Sheet1 = out.Range.Sheet2 = sheet;
  }
}

}  // namespace

bool SameTablePartName(std::string_view a, std::string_view b) {
  if (AsciiSameNoCase(a, b)) return true;
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (ascii(a) && ascii(b)) return false;
  return TsTables::Fold(a) == TsTables::Fold(b);
}

bool ValidTableItems(uint8_t items) {
  switch (items) {
    case 0:
    case kTableAll:
    case kTableData:
    case kTableHeaders:
    case kTableTotals:
    case kTableThisRow:
    case kTableHeaders | kTableData:
    case kTableData | kTableTotals:
      return true;
    default:
      return false;
  }
}

bool ScanTableSpec(std::string_view text, size_t& pos, TsTableRefSpec& spec, std::string& error) {
  spec.Column1 = spec.Column2 = {};  // Own1 and Own2 keep their room for the next reference
  spec.Items = 0;
  if (!Expect(text, pos, '[', error)) return false;
  size_t q = pos;
  SkipSpaces(text, q);
  bool hash = false;
  std::string_view word;
  std::string wordOwn;  // a part's word with an escape (no column name may view it)
  if (q < text.size() && text[q] == '[') {
    // A list of parts: "[[#Headers],[#Data],[A]:[C]]".
    pos = q;
    bool columns = false;
    for (;;) {
      SkipSpaces(text, pos);
      size_t p = pos;
      if (!Expect(text, p, '[', error)) return false;
      if (p < text.size() && text[p] == '#') {
        if (!ReadName(text, p, word, wordOwn, hash, error) || !Expect(text, p, ']', error))
          return false;
        const uint8_t item = ItemOfWord(word);
        if (item == 0) {
          error = "Unknown part \"" + std::string(word) + "\" in a structured reference";
          return false;
        }
        spec.Items |= item;
        pos = p;
      } else {
        if (columns) {
          error = "Two column parts in a structured reference";
          return false;
        }
        if (!ReadColumns(text, pos, spec, error)) return false;
        columns = true;
      }
      SkipSpaces(text, pos);
      if (pos < text.size() && (text[pos] == ',' || text[pos] == ';')) {
        ++pos;
        continue;
      }
      if (!Expect(text, pos, ']', error)) return false;
      break;
    }
  } else if (pos < text.size() && text[pos] == '@') {
    // "[@Qty]", "[@[Unit Price]]", "[@[A]:[C]]", "[@]".
    spec.Items = kTableThisRow;
    ++pos;
    if (pos < text.size() && text[pos] == '[') {
      if (!ReadColumns(text, pos, spec, error)) return false;
    } else if (pos < text.size() && text[pos] != ']') {
      if (!ReadName(text, pos, spec.Column1, spec.Own1, hash, error)) return false;
      spec.Column2 = spec.Column1;
    }
    if (!Expect(text, pos, ']', error)) return false;
  } else {
    // "[Qty]", "[#All]", "[]".
    if (!ReadName(text, pos, word, spec.Own1, hash, error) || !Expect(text, pos, ']', error))
      return false;
    if (hash) {
      spec.Items = ItemOfWord(word);
      if (spec.Items == 0) {
        error = "Unknown part \"" + std::string(word) + "\" in a structured reference";
        return false;
      }
    } else {
      spec.Column1 = spec.Column2 = word;
    }
  }
  if (!ValidTableItems(spec.Items)) {
    error = "These parts of a table make no structured reference";
    return false;
  }
  return true;
}

void AppendTableSpecText(std::string& out, std::string_view column1, std::string_view column2,
                         uint8_t items, bool forFile, char separator) {
  const bool columns = !column1.empty();
  const bool single = columns && column1 == column2;
  if (items == 0 && !columns) return;
  if (items == kTableThisRow && !forFile) {
    out += "[@";
    if (single && !NeedsBrackets(column1))
      AppendEscaped(out, column1);
    else if (columns)
      AppendColumns(out, column1, column2);
    out += ']';
    return;
  }
  if (items == 0) {
    out += '[';
    if (single && !NeedsBrackets(column1)) {
      AppendEscaped(out, column1);
    } else {
      AppendColumns(out, column1, column2);
    }
    out += ']';
    return;
  }
  if (!columns && (items & (items - 1)) == 0) {
    out += '[';
    out += ItemText(items);
    out += ']';
    return;
  }
  out += '[';
  bool first = true;
  for (uint8_t item : {kTableAll, kTableHeaders, kTableData, kTableTotals, kTableThisRow}) {
    if (!(items & item)) continue;
    if (!first) out += separator;
    first = false;
    out += '[';
    out += ItemText(item);
    out += ']';
  }
  if (columns) {
    out += separator;
    AppendColumns(out, column1, column2);
  }
  out += ']';
}

std::string TableSpecText(std::string_view column1, std::string_view column2, uint8_t items,
                          bool forFile, char separator) {
  std::string out;
  AppendTableSpecText(out, column1, column2, items, forFile, separator);
  return out;
}

TsErrorValue ResolveTableRef(const TsTables* tables, const TsCompiledFormula& f,
                             const TsFormulaNode& n, int32_t sheet, uint32_t row, uint32_t col,
                             TsFormulaNode& out) {
  if (!tables) return errIllegalRef;
  const TsTable* t = nullptr;
  uint32_t c1 = 0, c2 = 0;
  if (const TsErrorValue e = Locate(*tables, f, n, sheet, row, col, t, c1, c2); e != errOK)
    return e;
  const uint8_t items = n.Table.Items;
  uint32_t r1, r2;
  if (items & kTableThisRow) {
    if (t->Sheet != sheet || row < t->DataRow1() || row > t->DataRow2()) return errWrongType;
    r1 = r2 = row;
  } else if (items & kTableAll) {
    r1 = t->Range.Row1;
    r2 = t->Range.Row2;
  } else if (items == kTableHeaders) {
    if (!t->HeaderRow) return errIllegalRef;
    r1 = r2 = t->HeaderRowIndex();
  } else if (items == kTableTotals) {
    if (!t->TotalsRow) return errIllegalRef;
    r1 = r2 = t->TotalsRowIndex();
  } else {
    r1 = (items & kTableHeaders) ? t->Range.Row1 : t->DataRow1();
    r2 = (items & kTableTotals) ? t->Range.Row2 : t->DataRow2();
  }
  if (r1 > r2) return errIllegalRef;  // no data row
  SetArea(out, t->Sheet, r1, c1, r2, c2);
  return errOK;
}

bool ResolveTableName(const TsTables* tables, std::string_view name, TsFormulaNode& out,
                      TsErrorValue& error) {
  if (!tables || tables->Empty()) return false;
  const int32_t i = tables->IndexOf(name);
  if (i < 0) return false;
  const TsTable& t = tables->At(static_cast<size_t>(i));
  error = errOK;
  if (t.DataRow1() > t.DataRow2()) error = errIllegalRef;
  else SetArea(out, t.Sheet, t.DataRow1(), t.Range.Col1, t.DataRow2(), t.Range.Col2);
  return true;
}

}  // namespace orla
