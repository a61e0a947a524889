// Case-insensitive text handling by Unicode full case folding, for searching and sorting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orla {

// The full case folding of a UTF-8 text ("Straße" gives "strasse"). Bytes that are not valid
// UTF-8 are kept as they are.
std::string FoldCase(std::string_view text);

// A folded text that remembers where each of its bytes came from, so that a match found in the
// folded text maps back to a span of the original.
class TsFoldedText {
 public:
  TsFoldedText() = default;
  explicit TsFoldedText(std::string_view original) { Assign(original); }
  void Assign(std::string_view original);

  const std::string& Text() const { return folded_; }
  // Byte offset of the first occurrence of the folded needle that begins and ends on whole
  // folded characters, npos when none; an empty needle is never found. On success the span
  // of the original text it covers is stored in origBegin/origEnd.
  size_t Find(std::string_view foldedNeedle, size_t& origBegin, size_t& origEnd) const;
  bool Contains(std::string_view foldedNeedle) const {
    size_t b, e;
    return Find(foldedNeedle, b, e) != std::string::npos;
  }

 private:
  bool StartsCharacter(size_t i) const {
    return i == 0 || i >= source_.size() || source_[i] != source_[i - 1];
  }

  std::string folded_;
  std::vector<uint32_t> source_;  // per folded byte: offset of the original character
  size_t originalSize_ = 0;
};

// Byte-wise order of two texts: the common length decides, then the shorter is smaller.
int CompareBytes(std::string_view a, std::string_view b);

}  // namespace orla
