#include "orla/base/text_fold.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

namespace orla {

namespace {

// One ICU case map for the process: folding is locale-independent, so it is never changed.
UCaseMap* FoldMap() {
  static const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(U_SUCCESS(status) ? m : nullptr,
                                                          ucasemap_close);
  }();
  return map.get();
}

// Appends the folding of one character (its UTF-8 bytes). Folding is context-free, so folding
// character by character gives the folding of the whole text.
void AppendFoldedChar(std::string_view ch, std::string& out) {
  char buf[32];  // a full folding expands one character to at most three
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = FoldMap();
  int32_t n = map ? ucasemap_utf8FoldCase(map, buf, sizeof buf, ch.data(),
                                          static_cast<int32_t>(ch.size()), &status)
                  : 0;
  if (map && U_SUCCESS(status) && n >= 0 && n <= static_cast<int32_t>(sizeof buf))
    out.append(buf, static_cast<size_t>(n));
  else
    out.append(ch);
}

// Walks the text character by character: f(offset, length, folded bytes appended to out).
template <class F>
void FoldEach(std::string_view text, std::string& out, F&& f) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    const int32_t start = i;
    const size_t before = out.size();
    if (s[i] < 0x80) {
      char c = static_cast<char>(s[i]);
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      out.push_back(c);
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(s, i, len, c);
      if (c < 0)
        out.append(text.substr(start, i - start));  // not UTF-8: kept
      else
        AppendFoldedChar(text.substr(start, i - start), out);
    }
    f(static_cast<size_t>(start), out.size() - before);
  }
}

}  // namespace

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  FoldEach(text, out, [](size_t, size_t) {});
  return out;
}

void TsFoldedText::Assign(std::string_view original) {
  folded_.clear();
  source_.clear();
  folded_.reserve(original.size());
  source_.reserve(original.size());
  originalSize_ = original.size();
  FoldEach(original, folded_, [this](size_t offset, size_t produced) {
    source_.insert(source_.end(), produced, static_cast<uint32_t>(offset));
  });
}

size_t TsFoldedText::Find(std::string_view needle, size_t& origBegin, size_t& origEnd) const {
  if (needle.empty()) return std::string::npos;
  for (size_t pos = folded_.find(needle); pos != std::string::npos;
       pos = folded_.find(needle, pos + 1)) {
    const size_t end = pos + needle.size();
    if (!StartsCharacter(pos) || !StartsCharacter(end)) continue;
    origBegin = source_[pos];
    origEnd = end < source_.size() ? source_[end] : originalSize_;
    return pos;
  }
  return std::string::npos;
}

int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace orla
