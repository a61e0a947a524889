/*
 * Turns 0-based rows and columns into A1, R1C1 and OpenDocument reference text, and reads A1 text
 * back. The writers build each corner from column letters and a decimal row, then add sheet names,
 * quoted where the notation needs it. The readers share ReadColumnLetters and ReadRowNumber, which
 * return 1-based values so that 0 can mean failure; ParseCellStringFlags subtracts the 1, and the
 * range and sheet readers build on it. Writing depends on reading too: SheetNameNeedsQuotes runs
 * ParseCellString on the name. No state is kept between calls.
 */
#include "orla/model/addresses.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "orla/model/helpers.h"

namespace orla {

namespace {

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char ToUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

void AppendNumber(std::string& s, int64_t n) {
  // The longest int64_t text has 20 characters, sign included, so to_chars cannot run out of room
  // and its error code needs no check. It writes no terminator; res.ptr marks the end.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  s.append(buf, res.ptr);
}

// One A1 corner: "$C$R", the "$" left out for relative parts.
void AppendCorner(std::string& s, uint32_t row, uint32_t col, bool relRow, bool relCol) {
  if (!relCol) s += '$';
  s += GetColString(col);
  if (!relRow) s += '$';
  // Widened before adding 1, as row 4294967295 would wrap to 0 in 32 bits.
  AppendNumber(s, int64_t{row} + 1);
}

std::string Corner(uint32_t row, uint32_t col, bool relRow, bool relCol) {
  std::string s;
  AppendCorner(s, row, col, relRow, relCol);
  return s;
}

// Encloses the name in single quotes and doubles the quotes inside it.
std::string Quoted(std::string_view name) {
  std::string s;
  s.reserve(name.size() + 2);
  s += '\'';
  for (char c : name) {
    if (c == '\'') s += '\'';
    s += c;
  }
  s += '\'';
  return s;
}

std::string QuotedIfNeeded(std::string_view name) {
  return SheetNameNeedsQuotes(name) ? Quoted(name) : std::string(name);
}

// OpenDocument reads a bare sheet name up to any of these characters.
bool OdsSheetNameNeedsQuotes(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '$') return true;
  return name.find_first_of(" .#$]'") != std::string_view::npos;
}

std::string OdsSheetName(std::string_view name) {
  return OdsSheetNameNeedsQuotes(name) ? Quoted(name) : std::string(name);
}

// "R", "R12", "C", "C3", "RC", "R1C1" and the like, any case: names Excel reads as R1C1 cells.
bool LooksLikeR1C1(std::string_view s) {
  size_t i = 0;
  bool any = false;
  if (i < s.size() && ToUpper(s[i]) == 'R') {
    ++i;
    any = true;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && ToUpper(s[i]) == 'C') {
    ++i;
    any = true;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // Both parts are optional, but one must be present and nothing may follow: "R2C" is read to its
  // end and matches, "Rate" stops at index 1 and does not.
  return any && i == s.size();
}

// Position of the first `sep` outside single or double quotes, or npos.
size_t FindOutsideQuotes(std::string_view s, char sep) {
  // Holds the quote character that is open, so the other kind inside it is plain text. An unclosed
  // quote hides the rest of the string and gives npos.
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens at once
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == sep) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Reads column letters from s starting at i; returns the 1-based value or 0 on failure
// (no letters, or the value reaches 65535).
uint32_t ReadColumnLetters(std::string_view s, size_t& i) {
  uint32_t col = 0;
  while (i < s.size() && IsAsciiLetter(s[i])) {
    // A counts 1 and Z counts 26: "AB" gives 1 * 26 + 2 = 28. The limit is checked after each
    // letter, so a long run is refused before col can overflow.
    col = col * 26 + static_cast<uint32_t>(ToUpper(s[i]) - 'A' + 1);
    if (col >= kMaxAddressColumn + 2) return 0;
    ++i;
  }
  return col;
}

// Reads a 1-based row number made of digits only; 0 on failure (empty, 0, overflow).
uint32_t ReadRowNumber(std::string_view s) {
  if (s.empty()) return 0;
  uint64_t row = 0;
  for (char c : s) {
    if (!IsDigit(c)) return 0;
    // Needs 64 bits: the largest value reached is 4294967295 * 10 + 9, which the next check
    // refuses. Leading zeros pass, so "007" gives 7.
    row = row * 10 + static_cast<uint64_t>(c - '0');
    if (row > 0xFFFFFFFFu) return 0;
  }
  return static_cast<uint32_t>(row);
}

}  // namespace

// ---- Text from positions -------------------------------------------------------------------

std::string GetColString(uint32_t col) {
  if (col & 0x80000000u) return {};
  char buf[8];
  char* p = buf + sizeof buf;
  uint64_t n = uint64_t{col} + 1;
  while (n > 0) {
    // No digit stands for zero, hence the n - 1. Column 27 has n = 28: d = 1 writes 'B', n becomes
    // 27 / 26 = 1, then d = 0 writes 'A', giving "AB". Column 25 has n = 26: d = 25 writes 'Z' and
    // n becomes 0.
    uint64_t d = (n - 1) % 26;
    *--p = static_cast<char>('A' + d);
    n = (n - d) / 26;
  }
  return std::string(p, buf + sizeof buf);
}

std::string GetCellString(uint32_t row, uint32_t col, TsRelativeFlags flags) {
  return Corner(row, col, flags.Contains(rfRow), flags.Contains(rfCol));
}

std::string GetCellRangeString(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                               TsRelativeFlags flags, bool compact) {
  // Compares positions, not flags: "$A$1:A1" shrinks to "$A$1" and the second corner's flags are
  // lost.
  if (compact && row1 == row2 && col1 == col2) return GetCellString(row1, col1, flags);
  std::string s;
  AppendCorner(s, row1, col1, flags.Contains(rfRow), flags.Contains(rfCol));
  s += ':';
  AppendCorner(s, row2, col2, flags.Contains(rfRow2), flags.Contains(rfCol2));
  return s;
}

std::string GetSheetCellRangeString(std::string_view sheet1, std::string_view sheet2, uint32_t row1,
                                    uint32_t col1, uint32_t row2, uint32_t col2,
                                    TsRelativeFlags flags, bool compact) {
  std::string range = GetCellRangeString(row1, col1, row2, col2, flags, compact);
  if (sheet1.empty() && sheet2.empty()) return range;
  std::string s1 = QuotedIfNeeded(sheet1);
  std::string s2 = QuotedIfNeeded(sheet2);
  if (sheet2.empty() || (compact && s1 == s2)) return s1 + '!' + range;
  return s1 + ':' + s2 + '!' + range;
}

std::string GetCellString_R1C1(uint32_t row, uint32_t col, TsRelativeFlags flags, uint32_t baseRow,
                               uint32_t baseCol) {
  std::string s;
  auto part = [&s](char letter, uint32_t index, uint32_t base, bool relative) {
    s += letter;
    if (!relative) {
      AppendNumber(s, int64_t{index} + 1);
      return;
    }
    // Signed 64-bit, since the offset is negative above or left of the base: row 3 from base row 5
    // gives "R[-2]". A zero offset leaves the bare letter.
    int64_t d = int64_t{index} - int64_t{base};
    if (d != 0) {
      s += '[';
      AppendNumber(s, d);
      s += ']';
    }
  };
  part('R', row, baseRow, flags.Contains(rfRow));
  part('C', col, baseCol, flags.Contains(rfCol));
  return s;
}

std::string GetCellRangeString_R1C1(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                    TsRelativeFlags flags, uint32_t baseRow, uint32_t baseCol) {
  std::string s1 = GetCellString_R1C1(row1, col1, flags, baseRow, baseCol);
  // GetCellString_R1C1 looks only at rfRow and rfCol, so the second corner's flags are moved to
  // those places.
  TsRelativeFlags second;
  second.Set(rfRow, flags.Contains(rfRow2));
  second.Set(rfCol, flags.Contains(rfCol2));
  std::string s2 = GetCellString_R1C1(row2, col2, second, baseRow, baseCol);
  if (s1 == s2) return s1;
  return s1 + ':' + s2;
}

std::string GetSheetCellRangeString_R1C1(std::string_view sheet1, std::string_view sheet2,
                                         uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                         TsRelativeFlags flags, uint32_t baseRow,
                                         uint32_t baseCol) {
  std::string range = GetCellRangeString_R1C1(row1, col1, row2, col2, flags, baseRow, baseCol);
  if (sheet1.empty() && sheet2.empty()) return range;
  if (!sheet2.empty() && sheet2 != sheet1)
    return QuotedIfNeeded(sheet1) + ':' + QuotedIfNeeded(sheet2) + '!' + range;
  return QuotedIfNeeded(sheet1) + '!' + range;
}

std::string GetCellRangeString_ODS(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                   TsRelativeFlags flags, bool compact) {
  std::string s = "[.";
  AppendCorner(s, row1, col1, flags.Contains(rfRow), flags.Contains(rfCol));
  if (!(compact && row1 == row2 && col1 == col2)) {
    s += ":.";
    AppendCorner(s, row2, col2, flags.Contains(rfRow2), flags.Contains(rfCol2));
  }
  s += ']';
  return s;
}

std::string GetSheetCellRangeString_ODS(std::string_view sheet1, std::string_view sheet2,
                                        uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                                        TsRelativeFlags flags) {
  std::string c1 = Corner(row1, col1, flags.Contains(rfRow), flags.Contains(rfCol));
  std::string c2 = Corner(row2, col2, flags.Contains(rfRow2), flags.Contains(rfCol2));
  // Text equality covers the "$" marks too, so "[.$A$1:.A1]" keeps its second corner, while the
  // compact form of GetCellRangeString_ODS compares positions alone.
  bool one = c1 == c2;
  if (sheet1.empty() && sheet2.empty()) return one ? "[." + c1 + "]" : "[." + c1 + ":." + c2 + "]";
  std::string s1 = OdsSheetName(sheet1);
  if (sheet2.empty() || sheet2 == sheet1)
    return one ? "[" + s1 + "." + c1 + "]" : "[" + s1 + "." + c1 + ":." + c2 + "]";
  return "[" + s1 + "." + c1 + ":" + OdsSheetName(sheet2) + "." + c2 + "]";
}

bool SheetNameNeedsQuotes(std::string_view name) {
  if (name.empty()) return false;
  // Bytes from 0x80 up count as letters, so UTF-8 letters need no quotes. The parameter is
  // unsigned because a signed char would make such bytes negative and fail the test.
  auto identStart = [](unsigned char c) {
    return IsAsciiLetter(static_cast<char>(c)) || c == '_' || c >= 0x80;
  };
  if (!identStart(static_cast<unsigned char>(name.front()))) return true;
  for (char c : name) {
    if (!identStart(static_cast<unsigned char>(c)) && !IsDigit(c)) return true;
  }
  uint32_t row, col;
  // A plain identifier can still read as a reference: "Tab1" parses as column 13548, row 1, and is
  // quoted. "Sheet1" stays bare, because its fourth letter takes the column value to 339487, past
  // the limit.
  return ParseCellString(name, row, col) || LooksLikeR1C1(name);
}

// ---- Positions from text -------------------------------------------------------------------

bool ParseCellStringFlags(std::string_view text, uint32_t& row, uint32_t& col,
                          TsRelativeFlags& flags) {
  row = 0;
  col = 0;
  flags = {};
  size_t i = 0;
  TsRelativeFlags f;
  if (!text.empty() && text[0] == '$')
    ++i;
  else
    f.Include(rfCol);
  uint32_t c = ReadColumnLetters(text, i);
  // Text that ends after the letters fails here, which also keeps text[i] below within bounds.
  if (c == 0 || i >= text.size()) return false;
  if (text[i] == '$') {
    ++i;
  } else {
    f.Include(rfRow);
  }
  // Everything left must be digits. For "b$3" the letters give c = 2 and this gives r = 3, so row
  // is 2, col is 1 and flags hold rfCol alone.
  uint32_t r = ReadRowNumber(text.substr(i));
  if (r == 0) return false;
  // The largest row becomes 4294967294, so a parsed row never equals kNoAddressIndex.
  row = r - 1;
  col = c - 1;
  flags = f;
  return true;
}

bool ParseCellString(std::string_view text, uint32_t& row, uint32_t& col) {
  TsRelativeFlags flags;
  return ParseCellStringFlags(text, row, col, flags);
}

bool ParseCellRangeStringFlags(std::string_view text, uint32_t& row1, uint32_t& col1,
                               uint32_t& row2, uint32_t& col2, TsRelativeFlags& flags) {
  row1 = col1 = row2 = col2 = 0;
  flags = {};
  size_t p = text.find(':');
  if (p == std::string_view::npos) return false;
  // Both corners go to locals first, so a good corner beside a bad one still leaves the outputs at
  // 0.
  uint32_t r1, c1, r2, c2;
  TsRelativeFlags f1, f2;
  if (!ParseCellStringFlags(text.substr(p + 1), r2, c2, f2)) return false;
  if (!ParseCellStringFlags(text.substr(0, p), r1, c1, f1)) return false;
  // Each corner was parsed with rfRow and rfCol, so the second corner's flags are renamed here:
  // "A$1:$B2" gives rfCol and rfRow2.
  if (f2.Contains(rfRow)) f1.Include(rfRow2);
  if (f2.Contains(rfCol)) f1.Include(rfCol2);
  row1 = r1;
  col1 = c1;
  row2 = r2;
  col2 = c2;
  flags = f1;
  return true;
}

bool ParseCellRangeString(std::string_view text, uint32_t& row1, uint32_t& col1, uint32_t& row2,
                          uint32_t& col2) {
  TsRelativeFlags flags;
  return ParseCellRangeStringFlags(text, row1, col1, row2, col2, flags);
}

bool ParseSheetCellString(std::string_view text, std::string& sheetName, uint32_t& row,
                          uint32_t& col, char separator) {
  sheetName.clear();
  size_t p = FindOutsideQuotes(text, separator);
  bool ok;
  if (p == std::string_view::npos) {
    ok = ParseCellString(text, row, col);
  } else {
    ok = ParseCellString(text.substr(p + 1), row, col);
    if (ok) sheetName = UnquoteStr(text.substr(0, p));
  }
  return ok;
}

bool ParseSheetCellRangeString(std::string_view text, std::string& sheet1, std::string& sheet2,
                               uint32_t& row1, uint32_t& col1, uint32_t& row2, uint32_t& col2,
                               TsRelativeFlags& flags) {
  sheet1.clear();
  sheet2.clear();
  std::string_view ref = text;
  size_t bang = FindOutsideQuotes(text, '!');
  std::string s1, s2;
  if (bang != std::string_view::npos) {
    std::string_view sheets = text.substr(0, bang);
    ref = text.substr(bang + 1);
    // Searches only the text before "!", so the colon of "A1:B2" is not taken for one between two
    // sheet names.
    size_t colon = FindOutsideQuotes(sheets, ':');
    if (colon == std::string_view::npos) {
      s1 = UnquoteStr(sheets);
    } else {
      s1 = UnquoteStr(sheets.substr(0, colon));
      s2 = UnquoteStr(sheets.substr(colon + 1));
    }
  }
  bool ok;
  if (ref.find(':') != std::string_view::npos) {
    ok = ParseCellRangeStringFlags(ref, row1, col1, row2, col2, flags);
  } else {
    ok = ParseCellStringFlags(ref, row1, col1, flags);
    // The marker tells a lone cell from a range such as "B2:B2". Callers must replace it before
    // using the second corner, as NameRange does.
    row2 = col2 = ok ? kNoAddressIndex : 0;
  }
  if (ok) {
    sheet1 = std::move(s1);
    sheet2 = std::move(s2);
  }
  return ok;
}

bool ParseCellRowString(std::string_view text, uint32_t& row) {
  row = 0;
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  uint32_t r = ReadRowNumber(text);
  if (r == 0) return false;
  row = r - 1;
  return true;
}

bool ParseCellColString(std::string_view text, uint32_t& col) {
  col = 0;
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  size_t i = 0;
  uint32_t c = ReadColumnLetters(text, i);
  // The letters must fill the text: "$C" gives 2, while "C3" stops before the digit and fails.
  if (c == 0 || i != text.size()) return false;
  col = c - 1;
  return true;
}

// ---- Ranges --------------------------------------------------------------------------------

void EnsureOrder(int32_t& a, int32_t& b) {
  if (a > b) std::swap(a, b);
}

// Sorts rows and columns separately, so any two opposite corners work: (5, 1) and (2, 3) give rows
// 2 to 5 and columns 1 to 3. The numbers arrive by value, so a caller may pass range's own fields.
void NormalizeCellRange(TsCellRange& range, uint32_t row1, uint32_t col1, uint32_t row2,
                        uint32_t col2) {
  range.Row1 = std::min(row1, row2);
  range.Row2 = std::max(row1, row2);
  range.Col1 = std::min(col1, col2);
  range.Col2 = std::max(col1, col2);
}

}  // namespace orla
