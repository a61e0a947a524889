// Small HTML services shared by the HTML reader and the rich-text analyzer: character
// references, white-space cleaning and the attribute list of one start tag (with the CSS
// declarations of its style attribute).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"  // AppendUTF8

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
  size_t Count() const { return items_.size(); }
  const TsHTMLAttr& Items(size_t index) const { return items_.at(index); }
  const TsHTMLAttr& operator[](size_t index) const { return items_.at(index); }
  // Index of the first item of that name (compared in lower case), -1 when there is none.
  int IndexOfName(std::string_view name) const;
  // The value of the first item of that name, "" when there is none.
  std::string_view ValueOf(std::string_view name) const;
  void Clear() { items_.clear(); }
  void Add(std::string name, std::string value) {
    items_.emplace_back(std::move(name), std::move(value));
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

  std::vector<TsHTMLAttr> items_;
  bool truncated_ = false;
};


}  // namespace orla
