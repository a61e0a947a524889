/*
 * Compares texts without regard to case, walks UTF-8 by code point and maps between Windows-1252
 * and Unicode. The comparison works on plain bytes while both texts are ASCII and leaves the
 * remainder to FoldCase and CompareBytes from the first byte that is not. Both code page
 * directions share one table for 0x80..0x9F; the other 8-bit codes map to themselves.
 */
#include "orla/formula/text_utils.h"

#include <unicode/utf8.h>

#include "orla/base/text_fold.h"

namespace orla {

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// 0x80..0x9F of Windows-1252; the five unassigned codes keep their C1 control character.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

int CompareTextNoCase(std::string_view a, std::string_view b) {
  // ASCII on both sides (the usual case) needs no folding tables.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) {
      // The i bytes before this point already matched, so folding the two tails is enough to
      // decide the order.
      int c = CompareBytes(FoldCase(a.substr(i)), FoldCase(b.substr(i)));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // The rest of the longer text may still fold to nothing only if it is not ASCII.
  std::string_view rest = a.size() > b.size() ? a.substr(n) : b.substr(n);
  for (char c : rest)
    if (static_cast<unsigned char>(c) & 0x80) {
      int cmp = CompareBytes(FoldCase(a.substr(n)), FoldCase(b.substr(n)));
      return cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
    }
  return a.size() < b.size() ? -1 : 1;
}

// A character is one byte plus the continuation bytes after it: for "aéb" and chars 2 the result
// is 1 + 2 = 3.
size_t Utf8Offset(std::string_view s, size_t chars) {
  size_t i = 0;
  while (chars > 0 && i < s.size()) {
    ++i;
    while (i < s.size() && IsContinuation(s[i])) ++i;
    --chars;
  }
  return i;
}

uint32_t Utf8Next(std::string_view s, size_t& pos) {
  UChar32 c;
  int32_t i = static_cast<int32_t>(pos);
  // U8_NEXT reads a byte before it checks the length, so pos must be below s.size(); an ill-formed
  // sequence leaves c negative.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  pos = static_cast<size_t>(i);
  return c < 0 ? 0xFFFD : static_cast<uint32_t>(c);
}

uint32_t Cp1252ToUnicode(uint8_t code) {
  return code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : code;
}

// U+2122 is entry 25 of the table and gives 0x80 + 25 = 0x99; U+0080 is in neither range nor table
// and gives -1.
int UnicodeToCp1252(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

}  // namespace orla
