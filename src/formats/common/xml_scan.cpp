/*
 * Reads tags and text by moving the caller's pointer p through a buffer that ends at e. StartTag
 * comes first, then ElementText runs Text, which decodes references through Reference, and EndTag,
 * which must match the name StartTag stored. A step stops with kMore when the buffer ends inside a
 * unit and with kOther on input it leaves to expat. In both cases p and the output string may
 * already have changed, so a caller that retries or hands over must have kept its own start
 * position.
 */
#include "orla/formats/common/xml_scan.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace orla::xml_scan {

namespace {

// The value picks one to four bytes: 0x20AC takes the three-byte branch and gives E2 82 AC.
// Nothing is range-checked here; Reference has already refused surrogates and values above
// 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An entity or character reference at p ('&'), decoded onto out.
TScan Reference(const char*& p, const char* e, std::string& out) {
  // The search for ";" covers 12 bytes counted from the "&", enough for "&#x10FFFF;", which has
  // 10. Without a ";" a shorter remainder may still be completed by more input, while 12 or more
  // bytes mean a reference too long for this scanner.
  const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(std::min<ptrdiff_t>(e - p, 12))));
  if (!semi) return e - p < 12 ? kMore : kOther;
  const std::string_view ref(p + 1, static_cast<size_t>(semi - p - 1));
  p = semi + 1;
  if (ref == "lt") out += '<';
  else if (ref == "gt") out += '>';
  else if (ref == "amp") out += '&';
  else if (ref == "quot") out += '"';
  else if (ref == "apos") out += '\'';
  else if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    uint32_t cp = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // The digits must be used up entirely: "&#x;" has none, "&#12a;" stops at the "a", and a
    // number too large for 32 bits sets an error.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return kOther;
    const bool allowed = cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!allowed) return kOther;
    AppendUtf8(out, cp);
  } else {
    return kOther;
  }
  return kDone;
}

}  // namespace

// A start tag at p ('<'); its names and values point into the buffer.
TScan StartTag(const char*& p, const char* e, TTag& tag) {
  if (++p == e) return kMore;
  const char* n = p;
  // Comments, declarations, processing instructions and end tags leave here, since "!", "?" and
  // "/" start no name.
  if (!NameStart(*p)) return kOther;
  while (++p < e && NameChar(*p)) {}
  // A name that touches the end of the buffer may go on in the next piece, so it is not accepted
  // yet.
  if (p == e) return kMore;
  tag.name = std::string_view(n, static_cast<size_t>(p - n));
  tag.count = 0;
  for (;;) {
    // Remembers where white space may begin, so that the check below can refuse an attribute with
    // none before it, as in a="1"b="2".
    const char* ws = p;
    while (p < e && Space(*p)) ++p;
    if (p == e) return kMore;
    if (*p == '>') {
      ++p;
      tag.empty = false;
      return kDone;
    }
    if (*p == '/') {
      if (p + 1 == e) return kMore;
      if (p[1] != '>') return kOther;
      p += 2;
      tag.empty = true;
      return kDone;
    }
    if (p == ws || !NameStart(*p) || tag.count == kMaxAttrs) return kOther;
    const char* an = p;
    while (++p < e && NameChar(*p)) {}
    if (p == e) return kMore;
    const std::string_view name(an, static_cast<size_t>(p - an));
    while (p < e && Space(*p)) ++p;
    if (p == e) return kMore;
    if (*p++ != '=') return kOther;
    while (p < e && Space(*p)) ++p;
    if (p == e) return kMore;
    const char quote = *p;
    if (quote != '"' && quote != '\'') return kOther;
    const char* v = ++p;
    // Values that expat would normalise or decode are left to it.
    for (; p < e && *p != quote; ++p) {
      // Stopping at bytes from 0x80 up keeps the accepted values plain ASCII, so they need no
      // UTF-8 check.
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c >= 0x80 || c == '<' || c == '&') return kOther;
    }
    if (p == e) return kMore;
    // A repeated attribute name is not well-formed XML, so expat gets to report it. The linear
    // search stays short because kMaxAttrs bounds the list.
    for (int i = 0; i < tag.count; ++i)
      if (tag.attrs[i].name == name) return kOther;
    tag.attrs[tag.count++] = {name, std::string_view(v, static_cast<size_t>(p - v))};
    ++p;
  }
}

// The end tag of name at p ('<').
TScan EndTag(const char*& p, const char* e, std::string_view name) {
  // The shortest end tag is "</", the name and ">", hence 3 extra bytes: "text:p" needs 9. The
  // test also keeps the reads of p[1] and the memcmp inside the buffer.
  if (static_cast<size_t>(e - p) < name.size() + 3) return kMore;
  if (p[1] != '/' || std::memcmp(p + 2, name.data(), name.size()) != 0) return kOther;
  p += 2 + name.size();
  while (p < e && Space(*p)) ++p;
  if (p == e) return kMore;
  // Also catches a longer name that merely begins with the expected one: for "text:p",
  // "</text:page>" arrives here at "a".
  if (*p != '>') return kOther;
  ++p;
  return kDone;
}

// Well-formed UTF-8 of characters XML allows (no surrogates, U+FFFE or U+FFFF).
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    // n counts the continuation bytes that follow. C0 and C1 are left out because they could only
    // start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses values written with more bytes than they need, such as E0 80 80, along with
    // surrogates and the two noncharacters.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF)
      return false;
    i += n + 1;
  }
  return true;
}

// Character data at p up to the next '<', decoded onto out.
TScan Text(const char*& p, const char* e, std::string& out) {
  bool high = false;
  // Start of the bytes not yet copied; plain stretches are appended in one go, at a reference or
  // at the end.
  const char* run = p;
  for (;;) {
    if (p == e) return kMore;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '<') break;
    if (c == '&') {
      out.append(run, p);
      const TScan r = Reference(p, e, out);
      if (r != kDone) return r;
      run = p;
      continue;
    }
    if (c < 0x20) {
      if (c != '\t' && c != '\n') return kOther;  // CR is normalised by expat
    } else if (c >= 0x80) {
      high = true;
    } else if (c == ']') {
      // "]]>" may not stand in character data, and telling it from a lone "]" takes three bytes.
      if (e - p < 3) return kMore;
      if (p[1] == ']' && p[2] == '>') return kOther;
    }
    ++p;
  }
  out.append(run, p);
  // Checks the whole of out, including what it held before the call, and only if a raw non-ASCII
  // byte was seen; characters from references are encoded correctly by construction.
  if (high && !ValidUtf8(out)) return kOther;
  return kDone;
}

// The text of an element whose start tag was read, up to and including its end tag.
TScan ElementText(const char*& p, const char* e, const TTag& tag, std::string& out) {
  // An element written as <name/> has no text or end tag to read, so p and out stay as they are.
  if (tag.empty) return kDone;
  const TScan r = Text(p, e, out);
  if (r != kDone) return r;
  return EndTag(p, e, tag.name);
}

}  // namespace orla::xml_scan
