// A scanner of the few element forms on the hot paths of the zipped formats' readers (the
// cells of a sheet), reading straight from a buffer of the part. It accepts only XML that
// expat accepts alike and stops at anything else (comments, processing instructions, CDATA,
// unknown entities, values expat would normalise, CR, invalid UTF-8): the caller hands the
// part to expat from there, which then reads it or reports the error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orla::xml_scan {

// What a step found: a whole unit, the end of the buffer within one, or something to hand
// to expat.
enum TScan : uint8_t { kDone, kMore, kOther };

inline constexpr int kMaxAttrs = 12;

struct TAttr {
  std::string_view name, value;
};

// A start tag; names and values point into the scanned buffer.
struct TTag {
  std::string_view name;
  TAttr attrs[kMaxAttrs];
  int count = 0;
  bool empty = false;  // <name/>
  // The value of an attribute; a missing one has no data (an empty one has).
  std::string_view Get(std::string_view n) const {
    for (int i = 0; i < count; ++i)
      if (attrs[i].name == n) return attrs[i].value;
    return {};
  }
};

inline bool Space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool NameStart(char c) {
  return static_cast<unsigned>((c | 32) - 'a') < 26u || c == '_' || c == ':';
}
inline bool NameChar(char c) {
  return NameStart(c) || static_cast<unsigned>(c - '0') < 10u || c == '-' || c == '.';
}

// Each reads from p (advanced past what it read on kDone) up to e.
// A start tag at p ('<'); at most kMaxAttrs attributes, values without references.
TScan StartTag(const char*& p, const char* e, TTag& tag);
// The end tag of name at p ('<').
TScan EndTag(const char*& p, const char* e, std::string_view name);
// Character data at p up to the next '<', decoded onto out.
TScan Text(const char*& p, const char* e, std::string& out);
// The text of an element whose start tag was read, up to and including its end tag.
TScan ElementText(const char*& p, const char* e, const TTag& tag, std::string& out);
// Well-formed UTF-8 of characters XML allows (no surrogates, U+FFFE or U+FFFF).
bool ValidUtf8(std::string_view s);

}  // namespace orla::xml_scan
