// Text helpers every layer uses: UTF-8 length, ASCII case-insensitive comparison and a
// locale-free message formatter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orla {

// Number of UTF-8 code points (a stray continuation byte counts with the character before it;
// one at the start counts as a character).
size_t Utf8Length(std::string_view s);

// ASCII case-insensitive equality, as names of fonts compare.
bool SameText(std::string_view a, std::string_view b);

// The extension of a file name from its last dot (dot included), as written; '' without one.
// A dot inside a directory part does not count.
std::string ExtractFileExt(const std::string& fileName);
// ASCII letters lower-cased, other bytes kept.
std::string AsciiLower(std::string s);
// Appends the UTF-8 form of a code point; a surrogate or a value past U+10FFFF appends U+FFFD.
void AppendUTF8(std::string& out, uint32_t cp);

// ---------------------------------------------------------------------------------------------
// Message formatting without the process locale

class TsFormatArg {
 public:
  enum Kind : uint8_t { kInt, kUInt, kFloat, kString };
  TsFormatArg(int v) : kind_(kInt), i_(v) {}
  TsFormatArg(long v) : kind_(kInt), i_(v) {}
  TsFormatArg(long long v) : kind_(kInt), i_(v) {}
  TsFormatArg(unsigned v) : kind_(kUInt), u_(v) {}
  TsFormatArg(unsigned long v) : kind_(kUInt), u_(v) {}
  TsFormatArg(unsigned long long v) : kind_(kUInt), u_(v) {}
  TsFormatArg(double v) : kind_(kFloat), f_(v) {}
  TsFormatArg(float v) : kind_(kFloat), f_(v) {}
  TsFormatArg(const char* s) : kind_(kString), s_(s ? s : "") {}
  TsFormatArg(std::string_view s) : kind_(kString), s_(s) {}
  TsFormatArg(const std::string& s) : kind_(kString), s_(s) {}

  Kind kind() const { return kind_; }
  int64_t AsInt() const;
  uint64_t AsUInt() const;
  double AsFloat() const;
  std::string AsString() const;

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
    double f_;
  };
  std::string_view s_;
};

// Formats like the classic "%" directives: %[index:][-][width][.precision]type with the types
// d, u, x (upper-case hex), s, f, n (thousands separated), e, g, m (as f) and %% for "%".
// Decimal separator ".", thousands ",". A directive without an argument is copied literally.
std::string FormatText(std::string_view fmt, std::initializer_list<TsFormatArg> args);

}  // namespace orla
