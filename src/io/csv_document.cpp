/*
 * Splits delimited text held in memory into cells and builds such text from cells. The handler
 * keeps the delimiter, the quote and two byte tables made from them, which its setters rebuild. A
 * parse starts with SetSource and calls ParseNextCell until it returns false; between calls the
 * position rests on the delimiter or line break that ended the last cell. The builder writes a
 * delimiter before a cell rather than after it, so a single flag tells whether the row already has
 * one.
 */
#include "orla/io/csv_document.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orla {

TCSVHandler::TCSVHandler() { RebuildSpecialChars(); }

void TCSVHandler::SetDelimiter(char c) {
  if (c == delimiter_) return;
  delimiter_ = c;
  RebuildSpecialChars();
}

void TCSVHandler::SetQuoteChar(char c) {
  if (c == quote_char_) return;
  quote_char_ = c;
  RebuildSpecialChars();
}

// The quote is special to the builder, which must quote a field holding it, but does not end a
// field: ab"c is one plain cell. Both tables are cleared first, or a replaced delimiter would go
// on splitting fields.
void TCSVHandler::RebuildSpecialChars() {
  std::memset(special_, 0, sizeof special_);
  special_[static_cast<unsigned char>('\n')] = true;
  special_[static_cast<unsigned char>('\r')] = true;
  special_[static_cast<unsigned char>(delimiter_)] = true;
  special_[static_cast<unsigned char>(quote_char_)] = true;
  std::memset(ends_field_, 0, sizeof ends_field_);
  ends_field_[static_cast<unsigned char>('\n')] = true;
  ends_field_[static_cast<unsigned char>('\r')] = true;
  ends_field_[static_cast<unsigned char>(delimiter_)] = true;
  double_quote_.assign(2, quote_char_);
}

// ---------------------------------------------------------------------------------------------

void TCSVParser::SetSource(std::string_view source) {
  // The text is viewed, not copied, so it must outlive the parse.
  src_ = source;
  pos_ = 0;
  buffer_.clear();
  cell_ = {};
  // One before the first column, as the first cell increments it to 0.
  row_ = 0;
  col_ = -1;
  max_col_count_ = 0;
}

// CR, LF and CR LF each count as one break; LF CR counts as two.
void TCSVParser::SkipLineBreak() {
  if (Cur() == '\r' && !Eof()) ++pos_;
  if (Cur() == '\n' && !Eof()) ++pos_;
}

// For "a,b\nc" the calls give a at row 0, column 0, b at column 1, c at row 1, column 0, then
// false. A blank line after a row gives one empty cell.
bool TCSVParser::ParseNextCell() {
  const size_t n = src_.size();
  const char* p = src_.data();
  if (pos_ >= n) {
    max_col_count_ = std::max(max_col_count_, col_ + 1);
    return false;
  }
  if (p[pos_] == '\r' || p[pos_] == '\n') {
    max_col_count_ = std::max(max_col_count_, col_ + 1);
    SkipLineBreak();
    // A line break at the very end of the text opens no further row.
    if (pos_ >= n) return false;
    col_ = 0;
    ++row_;
  } else {
    ++col_;
  }
  // In column 0 a delimiter ends an empty first field, so it is left for the next call: ",b" gives
  // an empty cell, then b.
  if (col_ > 0 && p[pos_] == Delimiter()) ++pos_;

  // TABs stay, since a TAB may be the delimiter.
  if (TrimOuterBlanks)
    while (pos_ < n && p[pos_] == ' ') ++pos_;
  if (pos_ < n && p[pos_] == QuoteChar()) {
    buffer_.clear();
    ParseQuotedValue();
  } else {
    ParsePlainValue(false);
  }
  return true;
}

size_t TCSVParser::FieldEnd(size_t pos) const {
  const size_t n = src_.size();
  const char* p = src_.data();
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes a step: a byte equal to one of the three stops leaves a zero byte in the
    // XOR, and the lowest flagged byte is the first such one (the borrow only flags bytes
    // above a true zero).
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t d = kOnes * static_cast<unsigned char>(Delimiter());
    constexpr uint64_t cr = kOnes * '\r', lf = kOnes * '\n';
    auto zeroBytes = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    while (pos + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + pos, 8);
      const uint64_t hit = zeroBytes(w ^ d) | zeroBytes(w ^ cr) | zeroBytes(w ^ lf);
      // A stop in byte 2 sets bit 23 as the lowest flag, and 23 / 8 gives 2.
      if (hit) return pos + static_cast<size_t>(std::countr_zero(hit) / 8);
      pos += 8;
    }
  }
  while (pos < n && !EndsField(static_cast<unsigned char>(p[pos]))) ++pos;
  return pos;
}

// Moves to the row's line break, which is left for ParseNextCell to count, and tells whether
// anything but delimiters was passed: ",," gives false, ",x" true. The columns passed are not
// added to the maximum.
bool TCSVParser::SkipRestOfRow() {
  const char delim = Delimiter(), q = QuoteChar();
  const size_t n = src_.size();
  const char* p = src_.data();
  bool content = false, fieldStart = false;
  while (pos_ < n) {
    const char c = p[pos_];
    if (c == '\r' || c == '\n') break;
    ++pos_;
    if (c == delim) {
      fieldStart = true;
      continue;
    }
    content = true;
    if (c == q && fieldStart) {
      // A quoted field, line breaks and doubled quotes included.
      while (pos_ < n) {
        // An unclosed quote runs to the end of the text.
        if (p[pos_++] != q) continue;
        if (pos_ < n && p[pos_] == q) {
          ++pos_;
          continue;
        }
        break;
      }
    }
    fieldStart = false;
  }
  return content;
}

void TCSVParser::ParsePlainValue(bool appending) {
  size_t start = pos_;
  pos_ = FieldEnd(pos_);
  std::string_view v = src_.substr(start, pos_ - start);
  // When appending, this trims just the tail after the closing quote; blanks inside the quotes are
  // kept.
  if (TrimOuterBlanks)
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (appending) {
    buffer_.append(v);
    cell_ = buffer_;
  } else {
    cell_ = v;
  }
}

// Each quote is taken as closing until the next character proves it doubled: "a""b"c gives a"bc.
void TCSVParser::ParseQuotedValue() {
  const char q = QuoteChar();
  const size_t n = src_.size();
  ++pos_;  // past the opening quote
  while (true) {
    while (pos_ < n && src_[pos_] != q) {
      char c = src_[pos_];
      // A line break inside quotes is the cell's: a line feed (alone or after its carriage
      // return) takes the reader's line ending, a carriage return alone is the cell's own
      // character, as the writer keeps it.
      if (c == '\n' || (c == '\r' && pos_ + 1 < n && src_[pos_ + 1] == '\n')) {
        buffer_.append(LineEnding);
        SkipLineBreak();
        continue;
      }
      if (c == '\r') {
        buffer_.push_back(c);
        ++pos_;
        continue;
      }
      size_t start = pos_;
      while (pos_ < n && src_[pos_] != q && src_[pos_] != '\r' && src_[pos_] != '\n') ++pos_;
      buffer_.append(src_.data() + start, pos_ - start);
    }
    if (pos_ < n) ++pos_;  // past the closing quote
    if (pos_ < n && src_[pos_] == q) {
      buffer_.push_back(q);
      ++pos_;
      continue;
    }
    break;
  }
  // Whatever follows the closing quote up to the delimiter belongs to the same cell.
  ParsePlainValue(true);
}

// ---------------------------------------------------------------------------------------------

void TCSVBuilder::SetOutput(std::string* output) {
  // Null selects the builder's own string, which is emptied; a caller's string is appended to.
  output_ = output ? output : &default_output_;
  if (output_ == &default_output_) default_output_.clear();
  needs_delimiter_ = false;
}

void TCSVBuilder::AppendCell(std::string_view text) {
  std::string& out = *output_;
  if (needs_delimiter_) out.push_back(Delimiter());
  // Set before the empty test, so an empty first cell still counts: "" then b gives ",b".
  needs_delimiter_ = true;
  if (text.empty()) return;

  bool has_break = false, special = QuoteAll;
  for (char c : text) {
    if (IsSpecial(static_cast<unsigned char>(c))) {
      special = true;
      if (c == '\r' || c == '\n') has_break = true;
    }
  }
  // Declared out here because text views it until the end of the method.
  std::string changed;
  if (has_break && LineEnding != "\n") {
    // A line feed takes the line ending; a carriage return is the cell's own character and
    // stays, alone or before its line feed.
    changed.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) changed += LineEnding;
      else changed += text[i];
    }
    text = changed;
    // Tested again because an empty LineEnding removes line feeds: "a\nb" becomes ab, which needs
    // no quotes.
    special = QuoteAll;
    for (char c : text) special = special || IsSpecial(static_cast<unsigned char>(c));
    if (text.empty()) return;
  }
  if (!special && QuoteOuterBlanks) {
    char f = text.front(), b = text.back();
    special = f == ' ' || f == '\t' || b == ' ' || b == '\t';
  }
  if (!special) {
    out.append(text);
    return;
  }
  const char q = QuoteChar();
  out.push_back(q);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == q) {
      out.append(text.data() + start, i - start);
      out.append(DoubleQuote());
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
  out.push_back(q);
}

void TCSVBuilder::AppendEmptyCells(uint64_t n) {
  if (n == 0) return;
  // At the start of a row three empty cells take two delimiters, after a cell three. Zero has
  // returned above, as n - 1 would wrap around.
  output_->append(needs_delimiter_ ? n : n - 1, Delimiter());
  needs_delimiter_ = true;
}

void TCSVBuilder::AppendRow() {
  output_->append(LineEnding);
  needs_delimiter_ = false;
}

// Unlike AppendCell this replaces a lone CR too: "a\r\nb\rc" with LF gives "a\nb\nc".
std::string ChangeLineEndings(std::string_view text, std::string_view line_ending) {
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      r.append(line_ending);
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      r.append(line_ending);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

}  // namespace orla
