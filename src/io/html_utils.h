// Small HTML services shared by the HTML reader and the rich-text analyzer: character
// references, white-space cleaning and the attribute list of one start tag (with the CSS
// declarations of its style attribute).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/base/text.h"  // AppendUTF8

namespace orla {

// One named character reference.
struct TsHTMLEntity {
  std::string_view Name;         // without "&" and ";"; case matters
  std::string_view Replacement;  // UTF-8
  uint16_t CodePoint;            // the code point a numeric reference names for this row
};

// The table of named references, sorted by name case-insensitively.
std::span<const TsHTMLEntity> HTMLEntities();

// text is what follows an "&". True when it begins with a named reference or a numeric reference
// of a valid code point ("#233", "#xE9", "#XE9") and ";"; replacement is the decoded UTF-8 text
// and length the number of bytes of text the reference takes, ";" included.
bool FindHTMLEntity(std::string_view text, std::string& replacement, size_t& length);

// Replaces character references; leaves every other byte as it is.
std::string DecodeHTMLEntities(std::string_view text);
// Replaces character references, collapses runs of spaces and reduces surrounding white space to
// one space.
std::string CleanHTMLString(std::string_view text);

class TsHTMLAttr {
 public:
  TsHTMLAttr(std::string name, std::string value) : Name(std::move(name)), Value(std::move(value)) {}
  std::string Name;   // lower case, trimmed
  std::string Value;  // trimmed, case kept
};

class TsHTMLAttrList {
 public:
  size_t Count() const { return count_; }
  const TsHTMLAttr& Items(size_t index) const { return At(index); }
  const TsHTMLAttr& operator[](size_t index) const { return At(index); }
  // Index of the first item of that name (compared in lower case), -1 when there is none.
  int IndexOfName(std::string_view name) const;
  // The value of the first item of that name, "" when there is none.
  std::string_view ValueOf(std::string_view name) const;
  // For each of names (lower case), the index of the first item of that name or -1: one pass
  // over the items, for callers that ask for many names.
  void IndexesOfNames(std::span<const std::string_view> names, std::span<int> indexes) const;
  void Clear() { count_ = 0; }
  void Add(std::string name, std::string value) {
    TsHTMLAttr& a = NextSlot();
    a.Name = std::move(name);
    a.Value = std::move(value);
  }

  // Empties the list and fills it from one start tag, "<" to ">" inclusive; raises
  // EReVuriradedoz when the text does not begin with "<". At most kMaxItems attributes and
  // style declarations are kept (Truncated tells).
  void Parse(std::string_view tag);
  static constexpr size_t kMaxItems = 32767;
  bool Truncated() const { return truncated_; }
  // Appends the declarations of a CSS declaration list.
  void ParseStyle(std::string_view style);

 private:
  bool Full();  // kMaxItems reached (marks the list truncated)
  const TsHTMLAttr& At(size_t index) const;
  // The next item; the strings of items of earlier tags are reused, so that a page of many
  // tags does not allocate for each attribute.
  TsHTMLAttr& NextSlot();

  std::vector<TsHTMLAttr> items_;  // the first count_ are the list
  size_t count_ = 0;
  std::string name_, style_;  // scratch, reused
  bool truncated_ = false;
};


}  // namespace orla
