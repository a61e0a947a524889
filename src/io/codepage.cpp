/*
 * Converts text between character encodings, mostly to and from UTF-8, and works out a document's
 * encoding when none is declared. Encoding names are first brought to one spelling, on which the
 * comparisons, the built-in byte tables and iconv all rely. A conversion then takes the cheapest
 * route that fits: a plain copy, a byte table or iconv, with a replacement written where a
 * character cannot be carried over. Decoding a document settles encoding and byte-order mark
 * first, and guesses a second time if the opening sample misled it. Open iconv converters are kept
 * per thread and reused.
 */
#include "orla/io/codepage.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace orla {

namespace {

// Changes only A to Z, so the result does not depend on the locale and bytes from 0x80 up pass
// through untouched.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// ConverterName compares a lower-cased name with ours, so an entry with a capital letter there
// would never match. The iconv side is what the rest of the code compares and opens.
struct NamePair {
  const char* ours;
  const char* iconv;
};

// The file formats' names and the converter's names for them.
constexpr NamePair kNames[] = {
    {"utf8", "UTF-8"},          {"utf-8", "UTF-8"},           {"ascii", "UTF-8"},
    {"us-ascii", "UTF-8"},      {"cp437", "CP437"},           {"cp850", "CP850"},
    {"cp852", "CP852"},         {"cp866", "CP866"},           {"cp874", "CP874"},
    {"cp1250", "CP1250"},       {"cp1251", "CP1251"},         {"cp1252", "CP1252"},
    {"cp1253", "CP1253"},       {"cp1254", "CP1254"},         {"cp1255", "CP1255"},
    {"cp1256", "CP1256"},       {"cp1257", "CP1257"},         {"cp1258", "CP1258"},
    {"koi8", "KOI8-R"},         {"ucs2le", "UTF-16LE"},       {"ucs2be", "UTF-16BE"},
    {"cpiso88592", "ISO-8859-2"}, {"cpiso885915", "ISO-8859-15"}, {"mactintosh", "MACINTOSH"},
    // The Mac code pages by their Windows numbers, where the system converter has them (the
    // far-eastern ones by the standard each is built on).
    {"cp10000", "MACINTOSH"},   {"cp10001", "SHIFT_JIS"},     {"cp10002", "BIG5"},
    {"cp10003", "EUC-KR"},      {"cp10007", "MAC-CYRILLIC"},  {"cp10008", "GB2312"},
    {"cp10017", "MAC-UK"},      {"cp10029", "MAC-CENTRALEUROPE"},
};

// Declared early because UTF8ToByteTable uses it ahead of its definition.
int UTF8SequenceLength(const unsigned char* p, size_t n);

// Mac code pages the system converter lacks (its MAC-IS is another Icelandic table): the
// characters of bytes 0x80-0xFF (the lower half is ASCII), keyed by the converter name
// ConverterName gives them.

struct TByteTable {
  const char* name;
  // Indexed by byte minus 0x80. In CP10079, byte 0xDB is entry 0x5B (91), which holds 0x20AC, the
  // euro sign. Sixteen bits limit the entries to U+FFFF.
  uint16_t high[128];
};
constexpr TByteTable kByteTables[] = {
    {"CP10079", {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
        0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
        0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
        0x00DD, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
        0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
        0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
        0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
        0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
        0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
        0x00FF, 0x0178, 0x2044, 0x20AC, 0x00D0, 0x00F0, 0x00DE, 0x00FE,
        0x00FD, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
        0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
        0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
        0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
    }},
    {"CP10006", {
        0x00C4, 0x00B9, 0x00B2, 0x00C9, 0x00B3, 0x00D6, 0x00DC, 0x0385,
        0x00E0, 0x00E2, 0x00E4, 0x0384, 0x00A8, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00A3, 0x2122, 0x00EE, 0x00EF, 0x2022, 0x00BD,
        0x2030, 0x00F4, 0x00F6, 0x00A6, 0x20AC, 0x00F9, 0x00FB, 0x00FC,
        0x2020, 0x0393, 0x0394, 0x0398, 0x039B, 0x039E, 0x03A0, 0x00DF,
        0x00AE, 0x00A9, 0x03A3, 0x03AA, 0x00A7, 0x2260, 0x00B0, 0x00B7,
        0x0391, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x0392, 0x0395, 0x0396,
        0x0397, 0x0399, 0x039A, 0x039C, 0x03A6, 0x03AB, 0x03A8, 0x03A9,
        0x03AC, 0x039D, 0x00AC, 0x039F, 0x03A1, 0x2248, 0x03A4, 0x00AB,
        0x00BB, 0x2026, 0x00A0, 0x03A5, 0x03A7, 0x0386, 0x0388, 0x0153,
        0x2013, 0x2015, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x0389,
        0x038A, 0x038C, 0x038E, 0x03AD, 0x03AE, 0x03AF, 0x03CC, 0x038F,
        0x03CD, 0x03B1, 0x03B2, 0x03C8, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
        0x03B7, 0x03B9, 0x03BE, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
        0x03C0, 0x03CE, 0x03C1, 0x03C3, 0x03C4, 0x03B8, 0x03C9, 0x03C2,
        0x03C7, 0x03C5, 0x03B6, 0x03CA, 0x03CB, 0x0390, 0x03B0, 0x00AD,
    }},
    {"CP10010", {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
        0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
        0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
        0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
        0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x0102, 0x0218,
        0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
        0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x0103, 0x0219,
        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
        0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
        0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
        0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0x021A, 0x021B,
        0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
        0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
        0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
        0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
    }},
    {"CP10081", {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
        0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
        0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
        0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
        0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
        0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
        0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
        0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
        0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
        0x00FF, 0x0178, 0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F,
        0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
        0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
        0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0xF8A0, 0x02C6, 0x02DC,
        0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
    }},
    {"CP10082", {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
        0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
        0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
        0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
        0x00AE, 0x0160, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x017D, 0x00D8,
        0x221E, 0x00B1, 0x2264, 0x2265, 0x2206, 0x00B5, 0x2202, 0x2211,
        0x220F, 0x0161, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x017E, 0x00F8,
        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0106, 0x00AB,
        0x010C, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
        0x0110, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
        0xF8FF, 0x00A9, 0x2044, 0x20AC, 0x2039, 0x203A, 0x00C6, 0x00BB,
        0x2013, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x0107, 0x00C1,
        0x010D, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
        0x0111, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
        0x00AF, 0x03C0, 0x00CB, 0x02DA, 0x00B8, 0x00CA, 0x00E6, 0x02C7,
    }},
};

// The comparison is exact, so pass a name from ConverterName. These code pages are absent from
// kNames, and "cp10079" gets its capitals from the fallback there.
const TByteTable* ByteTable(const std::string& converterName) {
  for (const TByteTable& t : kByteTables)
    if (converterName == t.name) return &t;
  return nullptr;
}

// Writes at most three bytes, which is enough for the 16-bit table entries; a code point above
// U+FFFF must not be passed. For 0x20AC the parts are 2, 0x02 and 0x2C, giving E2 82 AC.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ByteTableToUTF8(std::string_view text, const TByteTable& t) {
  std::string out;
  // Half as much again is only a first estimate; the string grows if many characters need two or
  // three bytes.
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      AppendUTF8(out, t.high[b - 0x80]);
  }
  return out;
}

// Valid UTF-8 into the table's bytes; a character it lacks becomes "?".
std::string UTF8ToByteTable(std::string_view utf8, const TByteTable& t, bool* replaced) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0, n = utf8.size();
  while (i < n) {
    const int len = UTF8SequenceLength(p + i, n - i);
    if (len == 1) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    // Invalid or cut-off input advances by one byte and yields one "?", so the loop always moves
    // on.
    const size_t l = len > 0 ? static_cast<size_t>(len) : 1;
    uint32_t cp = 0;
    if (len > 0) {
      // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. E2 82 AC gives 2, then 0x82, then 0x20AC.
      cp = p[i] & (0x3F >> (len - 1));
      for (size_t k = 1; k < l; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    i += l;
    char byte = '?';
    for (size_t k = 0; k < 128 && len > 0; ++k)
      if (t.high[k] == cp) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    // A table match is 0x80 or higher, so "?" here can only mean that nothing was found. A real
    // question mark in the text took the one-byte branch and is not counted as a loss.
    if (byte == '?' && replaced) *replaced = true;
    out.push_back(byte);
  }
  return out;
}

// The converter's name for an encoding name; "" for UTF-8.
std::string ConverterName(std::string_view name) {
  std::string low = Lower(name);
  // An empty name stands for UTF-8 and comes back as "UTF-8".
  if (low.empty()) return "UTF-8";
  for (const NamePair& p : kNames)
    if (low == p.ours) return p.iconv;
  // Other names are passed on in capitals without a check, "iso-8859-7" as "ISO-8859-7"; whether
  // iconv knows them shows only when a converter is opened.
  return Upper(name);
}

// One open converter per (from, to) pair, kept for the thread's life: the BIFF formats convert
// many short strings.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [key, cd] : map_)
      if (cd != kInvalid) iconv_close(cd);
  }
  // The descriptor stays the cache's property: callers must not close it, nor hold it across
  // another Get, which may empty the cache.
  iconv_t Get(const std::string& from, const std::string& to) {
    // The line break keeps the two names apart, so different pairs cannot run together into the
    // same key.
    std::string key = from + '\n' + to;
    auto it = map_.find(key);
    if (it != map_.end()) {
      // An earlier conversion may have stopped in the middle of a shift state, so a reused
      // converter is put back to its initial state.
      if (it->second != kInvalid) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
      return it->second;
    }
    // Names can come from documents, so the number of open converters is bounded. The test runs
    // before the insertion, so the map holds 65 at most; then it starts afresh.
    if (map_.size() > 64) {
      for (auto& [k, cd] : map_)
        if (cd != kInvalid) iconv_close(cd);
      map_.clear();
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // Failures are stored too, so asking again for an unknown name costs a lookup and not another
    // iconv_open.
    map_.emplace(std::move(key), cd);
    return cd;
  }
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

 private:
  std::unordered_map<std::string, iconv_t> map_;
};

iconv_t OpenConverter(const std::string& from, const std::string& to) {
  // A converter carries state between calls, so threads must not share one; each has its own
  // cache, closed when the thread ends.
  thread_local ConverterCache cache;
  return cache.Get(from, to);
}

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when it is invalid, -1 when it is
// a valid prefix cut off by the end.
int UTF8SequenceLength(const unsigned char* p, size_t n) {
  // Reads p[0] without a check, so n must be at least 1; the callers test for the end first.
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  int len;
  uint32_t min;
  // C0 and C1 could only begin overlong forms, and F5 upwards would lie beyond U+10FFFF, so they
  // fall through to invalid.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  uint32_t cp = c & (0x3F >> (len - 1));
  for (int i = 1; i < len; ++i) {
    // Reached only if the bytes so far were acceptable, so -1 really means that more input could
    // complete the character.
    if (static_cast<size_t>(i) >= n) return -1;
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
    // Reject overlong forms, surrogates and values beyond U+10FFFF as soon as they show.
    if (i == 1) {
      // Testing at the second byte makes a truncated bad sequence invalid instead of cut off: ED
      // A0 would start U+D800, and F4 90 would start U+110000.
      if (len == 3 && c == 0xE0 && p[1] < 0xA0) return 0;
      if (len == 3 && c == 0xED && p[1] >= 0xA0) return 0;
      if (len == 4 && c == 0xF0 && p[1] < 0x90) return 0;
      if (len == 4 && c == 0xF4 && p[1] >= 0x90) return 0;
    }
  }
  if (cp < min) return 0;
  return len;
}

// Counts the leading bytes below 0x80, eight at a time. With ten ASCII bytes and then 0xE9, the
// first block passes, too few bytes remain for another, and the byte loop stops at 10.
size_t AsciiPrefix(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t w;
    // Copied because p + i need not be aligned for a 64-bit read.
    std::memcpy(&w, p + i, 8);
    // The mask picks the top bit of each byte. On a hit, i stays at the start of the block and the
    // byte loop finds the exact place.
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Gives U+FFFD in the target's own bytes for the Unicode names tested here, low byte first for
// UTF-16LE, and "?" for other targets. The result is copied into the output as it is, without
// passing through iconv.
const char* Replacement(const std::string& to_name, size_t* len) {
  if (to_name == "UTF-8") {
    *len = 3;
    return "\xEF\xBF\xBD";
  }
  if (to_name == "UTF-16LE") {
    *len = 2;
    return "\xFD\xFF";
  }
  if (to_name == "UTF-16BE" || to_name == "UTF-16") {
    *len = 2;
    return "\xFF\xFD";
  }
  *len = 1;
  return "?";
}

// How many input bytes to drop at a position the converter refused.
size_t SkipLength(const std::string& from_name, const char* p, size_t n) {
  if (from_name == "UTF-8") {
    int l = UTF8SequenceLength(reinterpret_cast<const unsigned char*>(p), n);
    // iconv also refuses valid characters that the target lacks. Those are dropped whole, so a
    // three-byte euro sign leaves one replacement and not three; an invalid byte goes alone.
    return l > 0 ? static_cast<size_t>(l) : 1;
  }
  if (from_name == "UTF-16LE" || from_name == "UTF-16BE") {
    if (n < 2) return n;
    // A valid surrogate pair the target cannot hold goes as one character.
    bool le = from_name == "UTF-16LE";
    // Reads the 16-bit unit at byte offset i, in the byte order of the source.
    auto unit = [&](size_t i) {
      unsigned char a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(p[i + 1]);
      return le ? static_cast<unsigned>(a | (b << 8)) : static_cast<unsigned>((a << 8) | b);
    };
    unsigned u = unit(0);
    // D83D followed by DE00 is one character, so 4 bytes go; a lone surrogate takes 2.
    if (u >= 0xD800 && u <= 0xDBFF && n >= 4) {
      unsigned v = unit(2);
      if (v >= 0xDC00 && v <= 0xDFFF) return 4;
    }
    return 2;
  }
  return 1;
}

std::string IconvConvert(std::string_view text, const std::string& from, const std::string& to,
                         bool* ok, bool* replaced) {
  *ok = true;
  iconv_t cd = OpenConverter(from, to);
  if (cd == ConverterCache::kInvalid) {
    *ok = false;
    // With no converter for the pair, the text comes back unchanged and only ok tells the caller.
    return std::string(text);
  }
  std::string out;
  out.resize(text.size() + text.size() / 2 + 16);
  size_t used = 0;
  // iconv's parameter is not const, but it moves the pointer and does not write to the input.
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  size_t rep_len;
  const char* rep = Replacement(to, &rep_len);
  // Makes room for extra bytes after used, at least doubling so that long texts need few
  // reallocations. The buffer may move, which is why outp is worked out again before each iconv
  // call.
  auto ensure = [&](size_t extra) {
    if (out.size() - used < extra) out.resize(std::max(out.size() * 2, used + extra));
  };
  while (in_left > 0) {
    char* outp = out.data() + used;
    size_t out_left = out.size() - used;
    size_t r = iconv(cd, &in, &in_left, &outp, &out_left);
    used = out.size() - out_left;
    if (r != static_cast<size_t>(-1)) continue;
    // The output is full. iconv has already advanced the input past what it converted, so the next
    // round carries on from there.
    if (errno == E2BIG) {
      ensure(in_left + 64);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // EINVAL means the input ends inside a character, so the whole remainder becomes one
      // replacement. EILSEQ drops just the refused character and continues.
      size_t skip = errno == EINVAL ? in_left : SkipLength(from, in, in_left);
      ensure(rep_len + 16);
      std::memcpy(out.data() + used, rep, rep_len);
      used += rep_len;
      if (replaced) *replaced = true;
      in += skip;
      in_left -= skip;
      // The converter starts again from its initial state after the dropped bytes.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;  // nothing else is documented; keep what was converted
    }
  }
  // Flush any shift state.
  while (true) {
    char* outp = out.data() + used;
    size_t out_left = out.size() - used;
    // A null input asks iconv to write whatever returns the output to its initial shift state;
    // only a lack of room repeats the call.
    size_t r = iconv(cd, nullptr, nullptr, &outp, &out_left);
    used = out.size() - out_left;
    if (r == static_cast<size_t>(-1) && errno == E2BIG) {
      ensure(64);
      continue;
    }
    break;
  }
  out.resize(used);
  return out;
}

// Encodings whose bytes 0x00-0x7F are ASCII (converter names).
bool IsAsciiSuperset(const std::string& name) {
  // Being on this list lets ConvertEncoding copy pure ASCII text unconverted. A name left out
  // still works through the full conversion, so add one only if its lower half really is ASCII.
  static constexpr const char* kNames[] = {
      "UTF-8",  "CP437",  "CP850",  "CP852",      "CP866",       "CP874",     "CP1250",
      "CP1251", "CP1252", "CP1253", "CP1254",     "CP1255",      "CP1256",    "CP1257",
      "CP1258", "KOI8-R", "ISO-8859-2", "ISO-8859-15", "MACINTOSH", "MAC-CYRILLIC", "MAC-UK",
      "MAC-CENTRALEUROPE"};
  for (const char* n : kNames)
    if (name == n) return true;
  return ByteTable(name) != nullptr;
}

// Turns the detector's charset name into one that ConverterName understands, or "" if there is no
// converter for it.
std::string OurName(std::string_view detector_name) {
  std::string up = Upper(detector_name);
  if (up.empty()) return "";
  if (up == "ASCII" || up == "UTF-8") return "utf8";
  // Latin-1 text is nearly always the Windows superset in practice (curly quotes, euro).
  if (up == "ISO-8859-1" || up == "WINDOWS-1252") return "cp1252";
  // "WINDOWS-1251" has 12 characters, and from position 8 on it reads "1251", giving "cp1251". The
  // length test keeps out longer names with the same start.
  if (up.rfind("WINDOWS-125", 0) == 0 && up.size() == 12) return "cp" + up.substr(8);
  if (up == "IBM866") return "cp866";
  if (up == "IBM852") return "cp852";
  if (up == "KOI8-R") return "koi8";
  if (up == "UTF-16LE") return "ucs2le";
  if (up == "UTF-16BE") return "ucs2be";
  if (up == "ISO-8859-2") return "cpiso88592";
  if (up == "ISO-8859-15") return "cpiso885915";
  if (up == "TIS-620") return "cp874";
  if (IsKnownEncoding(up)) return up;
  return "";
}

// A sample without a byte-order mark whose every other byte is zero is UTF-16 text of mostly
// Latin characters; returns its byte order or "".
std::string GuessUTF16(std::string_view s) {
  size_t pairs = s.size() / 2;
  // Fewer than two pairs say too little to judge by.
  if (pairs < 2) return "";
  size_t zero_even = 0, zero_odd = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i] == 0) ++zero_even;
    if (s[i + 1] == 0) ++zero_odd;
  }
  // One half must be zero in at least 70% of the pairs and the other in at most 10%. "Hi 5" in
  // little-endian order has 4 pairs with 4 zero high bytes and no zero low ones: 40 >= 28 and 0 <=
  // 4.
  if (zero_odd * 10 >= pairs * 7 && zero_even * 10 <= pairs) return "ucs2le";
  if (zero_even * 10 >= pairs * 7 && zero_odd * 10 <= pairs) return "ucs2be";
  return "";
}

}  // namespace

// Also true for an empty name and for "ascii" and "us-ascii", which ConverterName maps to UTF-8.
bool IsUTF8Encoding(std::string_view name) { return ConverterName(name) == "UTF-8"; }

bool IsUTF16Encoding(std::string_view name) {
  std::string n = ConverterName(name);
  return n == "UTF-16LE" || n == "UTF-16BE" || n == "UTF-16";
}

bool IsKnownEncoding(std::string_view name) {
  std::string n = ConverterName(name);
  if (n == "UTF-8" || ByteTable(n)) return true;
  // Tried by really opening a converter, which stays cached for the conversion to UTF-8 that
  // usually follows.
  return OpenConverter(n, "UTF-8") != ConverterCache::kInvalid;
}

bool IsValidUTF8(std::string_view data, bool allow_truncated_end) {
  auto p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size(), i = 0;
  while (i < n) {
    i += AsciiPrefix(p + i, n - i);
    if (i >= n) break;
    int l = UTF8SequenceLength(p + i, n - i);
    if (l == 0) return false;
    // A cut-off character can only be the last thing in the data, so the answer is final here.
    if (l < 0) return allow_truncated_end;
    i += static_cast<size_t>(l);
  }
  return true;
}

// Keeps valid sequences and writes one U+FFFD for each byte that belongs to none, so a final E2 82
// becomes two of them.
std::string SanitizeUTF8(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  auto p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size(), i = 0;
  while (i < n) {
    size_t a = AsciiPrefix(p + i, n - i);
    out.append(data.data() + i, a);
    i += a;
    if (i >= n) break;
    int l = UTF8SequenceLength(p + i, n - i);
    if (l > 0) {
      out.append(data.data() + i, static_cast<size_t>(l));
      i += static_cast<size_t>(l);
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string ConvertEncoding(std::string_view text, std::string_view from, std::string_view to,
                            bool* replaced) {
  if (replaced) *replaced = false;
  std::string f = ConverterName(from), t = ConverterName(to);
  if (f == t) {
    // Equal encodings mean a plain copy, except that UTF-8 is checked first, so a UTF-8 result is
    // valid even when the source claimed to be UTF-8 already.
    if (f != "UTF-8" || IsValidUTF8(text)) return std::string(text);
    if (replaced) *replaced = true;
    return SanitizeUTF8(text);
  }
  // ASCII text reads the same in every ASCII-superset encoding.
  if (IsAsciiSuperset(f) && IsAsciiSuperset(t) &&
      AsciiPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size())
    return std::string(text);
  bool ok;
  if (const TByteTable* table = ByteTable(f)) {
    std::string utf8 = ByteTableToUTF8(text, *table);
    // The second call has UTF-8 as its source, which has no byte table, so the recursion goes one
    // level deep. The step to UTF-8 loses nothing, and only the second step can set replaced.
    return t == "UTF-8" ? utf8 : ConvertEncoding(utf8, "utf8", to, replaced);
  }
  if (const TByteTable* table = ByteTable(t)) {
    // Collects losses from both steps, into UTF-8 and into the table, so the caller gets one
    // answer.
    bool lost = false;
    std::string utf8;
    if (f != "UTF-8") {
      utf8 = IconvConvert(text, f, "UTF-8", &ok, &lost);
    } else if (IsValidUTF8(text)) {
      utf8 = text;
    } else {
      lost = true;
      // The U+FFFD put in here is in none of the tables, so it comes out as "?".
      utf8 = SanitizeUTF8(text);
    }
    std::string out = UTF8ToByteTable(utf8, *table, &lost);
    if (replaced) *replaced = lost;
    return out;
  }
  // ok is not passed on: if iconv lacks either name, the text returns unchanged with replaced
  // still false. IsKnownEncoding can tell beforehand.
  return IconvConvert(text, f, t, &ok, replaced);
}

std::string ConvertEncodingToUTF8(std::string_view text, std::string_view encoding,
                                  bool* replaced) {
  return ConvertEncoding(text, encoding, "utf8", replaced);
}

std::string ConvertUTF8ToEncoding(std::string_view utf8, std::string_view encoding,
                                  bool* replaced) {
  return ConvertEncoding(utf8, "utf8", encoding, replaced);
}

// Returns the length of the mark, 0 for none; encoding may be null, and is cleared when no mark is
// found.
size_t DetectBOM(std::string_view d, std::string* encoding) {
  auto set = [&](const char* e, size_t n) {
    if (encoding) *encoding = e;
    return n;
  };
  if (d.size() >= 3 && d.compare(0, 3, "\xEF\xBB\xBF") == 0) return set("utf8", 3);
  if (d.size() >= 2 && d.compare(0, 2, "\xFF\xFE") == 0) return set("ucs2le", 2);
  if (d.size() >= 2 && d.compare(0, 2, "\xFE\xFF") == 0) return set("ucs2be", 2);
  if (encoding) encoding->clear();
  return 0;
}

std::string GuessEncoding(std::string_view sample) {
  std::string enc;
  if (DetectBOM(sample, &enc) > 0) return enc;
  // This must come before the UTF-8 test: zero bytes are valid UTF-8, so Latin text in UTF-16
  // would pass as UTF-8.
  if (sample.find('\0') != std::string_view::npos) {
    std::string u16 = GuessUTF16(sample);
    if (!u16.empty()) return u16;
  }
  // The sample may end inside a character, so a cut-off end is accepted. An empty sample also
  // counts as UTF-8.
  if (IsValidUTF8(sample, true)) return "utf8";
  uchardet_t ud = uchardet_new();
  if (!ud) return "";
  std::string result;
  if (uchardet_handle_data(ud, sample.data(), sample.size()) == 0) {
    uchardet_data_end(ud);
    const char* cs = uchardet_get_charset(ud);
    // The charset name belongs to the detector, so it is turned into a string of our own before
    // the detector is deleted.
    result = OurName(cs ? cs : "");
  }
  uchardet_delete(ud);
  return result;
}

namespace {

// How a whole document is read: its encoding and the byte-order mark to drop.
struct TDocumentEncoding {
  std::string Enc;
  size_t Bom = 0;        // bytes of the mark to drop
  bool HadBom = false;   // some mark was found (it decided, or contradicted the declaration)
  bool Guessed = false;  // no encoding was declared
};

// A declared encoding takes precedence over the mark; the mark, or else a guess from the first
// 1000 bytes, decides only if none was declared.
TDocumentEncoding ResolveDocumentEncoding(std::string_view data, std::string_view encoding) {
  TDocumentEncoding r;
  std::string bom_enc;
  size_t bom = DetectBOM(data, &bom_enc);
  r.HadBom = bom > 0;
  r.Enc = encoding;
  if (r.Enc.empty()) {
    r.Enc = bom > 0 ? bom_enc : GuessEncoding(data.substr(0, 1000));
    r.Guessed = true;
  }
  // Covers an unknown declared name as well as a guess that iconv cannot open.
  if (!IsKnownEncoding(r.Enc)) r.Enc = "utf8";
  // The mark is dropped only if it agrees with the chosen encoding; comparing converter names lets
  // "utf-8" match "utf8". With "cp1252" declared, EF BB BF stays and is decoded as three
  // characters.
  if (bom > 0 && ConverterName(bom_enc) == ConverterName(r.Enc)) r.Bom = bom;
  return r;
}

// The text after the mark, decoded as resolved.
std::string DecodeResolved(std::string_view data, const TDocumentEncoding& r, bool* replaced = nullptr) {
  if (replaced) *replaced = false;
  if (IsUTF8Encoding(r.Enc)) {
    if (IsValidUTF8(data)) return std::string(data);
    if (r.Guessed && !r.HadBom) {
      // The sample looked like UTF-8 (often plain ASCII) but the rest is not: guess again from
      // the text around the first byte that is not UTF-8.
      size_t i = 0;
      auto p = reinterpret_cast<const unsigned char*>(data.data());
      while (i < data.size()) {
        i += AsciiPrefix(p + i, data.size() - i);
        if (i >= data.size()) break;
        int l = UTF8SequenceLength(p + i, data.size() - i);
        if (l <= 0) break;
        i += static_cast<size_t>(l);
      }
      // Up to 200 bytes before the bad byte give the detector some context: if it lies at 5000,
      // the new sample starts at 4800; if at 150, at 0.
      size_t from = i > 200 ? i - 200 : 0;
      std::string second = GuessEncoding(data.substr(from, 64 * 1024));
      // Another answer of UTF-8 would not help, as the data has just failed that test. A different
      // encoding is applied to the whole text, not only from the bad byte on.
      if (!second.empty() && !IsUTF8Encoding(second) && IsKnownEncoding(second))
        return ConvertEncodingToUTF8(data, second, replaced);
    }
    if (replaced) *replaced = true;
    return SanitizeUTF8(data);
  }
  return ConvertEncodingToUTF8(data, r.Enc, replaced);
}

}  // namespace

std::string DecodeTextToUTF8(std::string_view data, std::string_view encoding) {
  TDocumentEncoding r = ResolveDocumentEncoding(data, encoding);
  data.remove_prefix(r.Bom);
  return DecodeResolved(data, r);
}

// The view points into data when that is already valid UTF-8, and into storage otherwise, so both
// must outlive it and stay unchanged while it is used.
std::string_view DecodeTextToUTF8View(std::string_view data, std::string_view encoding,
                                      std::string& storage, bool* replaced) {
  // Cleared here because the early return below never reaches DecodeResolved.
  if (replaced) *replaced = false;
  TDocumentEncoding r = ResolveDocumentEncoding(data, encoding);
  data.remove_prefix(r.Bom);
  if (IsUTF8Encoding(r.Enc) && IsValidUTF8(data)) return data;
  storage = DecodeResolved(data, r, replaced);
  return storage;
}

// Reuses the caller's buffer when the text is already valid UTF-8, so a large document is not
// copied; only the mark is cut off the front.
std::string DecodeOwnedTextToUTF8(std::string&& data, std::string_view encoding) {
  TDocumentEncoding r = ResolveDocumentEncoding(data, encoding);
  std::string_view text(data);
  text.remove_prefix(r.Bom);
  if (IsUTF8Encoding(r.Enc) && IsValidUTF8(text)) {
    data.erase(0, r.Bom);
    return std::move(data);
  }
  return DecodeResolved(text, r);
}

}  // namespace orla
