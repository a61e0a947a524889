// Byte-level checks of the scanner that reads the table body of content.xml without expat.
// Each says yes only to what expat would read the same way; anything else (a CR, a character
// XML does not allow, a reference expat would refuse) is left to expat, which then reads it or
// reports the error it always reported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orla::ods {

// Whitespace the scanner takes between names and attributes. A CR is XML whitespace too, but
// it changes texts and line counts: expat reads it.
inline bool IsScanSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// ASCII names only: a name with other letters goes to expat.
inline bool IsScanNameStart(char c) {
  const char l = static_cast<char>(c | 0x20);
  return (l >= 'a' && l <= 'z') || c == '_' || c == ':';
}
inline bool IsScanNameChar(char c) {
  return IsScanNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the UTF-8 character at p (p < end, *p >= 0x80) when it is one XML allows, 0
// when it is not or is cut by end.
inline size_t ScanUtf8Length(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const size_t left = static_cast<size_t>(end - p);
  auto cont = [&](size_t i, unsigned lo, unsigned hi) { return i < left && u[i] >= lo && u[i] <= hi; };
  const unsigned c = u[0];
  if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;  // no surrogates
  if (c == 0xEF) {
    if (!cont(1, 0x80, 0xBF) || !cont(2, 0x80, 0xBF)) return 0;
    return u[1] == 0xBF && u[2] >= 0xBE ? 0 : 3;  // U+FFFE and U+FFFF are no characters
  }
  if (c >= 0xE1 && c <= 0xEF) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The reference at p ('&', p < end): its character as UTF-8 in out (at most 4 bytes), the
// length of the reference as the function's value; 0 when it is cut by end or is not one of
// the five predefined entities or a character reference to a character XML allows.
inline size_t ScanReference(const char* p, const char* end, char* out, size_t& outLen) {
  const char* q = p + 1;
  uint32_t cp = 0;
  if (q < end && *q == '#') {
    ++q;
    const bool hex = q < end && *q == 'x';
    if (hex) ++q;
    const char* digits = q;
    for (; q < end && *q != ';'; ++q) {
      const char c = *q;
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      else return 0;
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) return 0;
    }
    if (q >= end || q == digits) return 0;
    const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    if (!allowed) return 0;
  } else {
    const char* semi = q;
    while (semi < end && semi - q < 5 && *semi != ';') ++semi;
    if (semi >= end || *semi != ';') return 0;
    const size_t n = static_cast<size_t>(semi - q);
    auto is = [&](const char* w, size_t len) { return n == len && __builtin_memcmp(q, w, len) == 0; };
    if (is("lt", 2)) cp = '<';
    else if (is("gt", 2)) cp = '>';
    else if (is("amp", 3)) cp = '&';
    else if (is("apos", 4)) cp = '\'';
    else if (is("quot", 4)) cp = '"';
    else return 0;
    q = semi;
  }
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    outLen = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    outLen = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    outLen = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    outLen = 4;
  }
  return static_cast<size_t>(q - p) + 1;
}

// Checks the characters of [p, end) (text, or an attribute value when inAttribute): false for
// anything expat would refuse or change (a CR; in a value also '<', a tab or a line feed, which
// expat turns into spaces; in text "]]>"). hasRefs tells whether any reference is there.
inline bool ScanCheckChars(const char* p, const char* end, bool inAttribute, bool& hasRefs) {
  hasRefs = false;
  while (p < end) {
    const char c = *p;
    if (c >= 0x20 && c != '&' && c != '<' && c != ']') {
      ++p;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      const size_t n = ScanUtf8Length(p, end);
      if (n == 0) return false;
      p += n;
      continue;
    }
    switch (c) {
      case '&': {
        char tmp[4];
        size_t len;
        const size_t n = ScanReference(p, end, tmp, len);
        if (n == 0) return false;
        hasRefs = true;
        p += n;
        continue;
      }
      case ']':
        if (!inAttribute && end - p >= 3 && p[1] == ']' && p[2] == '>') return false;
        ++p;
        continue;
      case '\t':
      case '\n':
        if (inAttribute) return false;
        ++p;
        continue;
      default: return false;  // '<' in a value, a CR, other control characters
    }
  }
  return true;
}

// Replaces the references of [p, end) by their characters in place (the text only shrinks):
// the new end. The text passed ScanCheckChars.
inline char* ScanDecodeInPlace(char* p, char* end) {
  char* out = p;
  while (p < end) {
    if (*p != '&') {
      *out++ = *p++;
      continue;
    }
    char tmp[4];
    size_t len = 0;
    const size_t n = ScanReference(p, end, tmp, len);
    if (n == 0) {  // not for checked text; kept as it is
      *out++ = *p++;
      continue;
    }
    for (size_t i = 0; i < len; ++i) *out++ = tmp[i];
    p += n;
  }
  return out;
}

}  // namespace orla::ods
