// Cutting delimited text into cells (TCSVParser) and building it from cells (TCSVBuilder).
// Both work on bytes; the CSV reader and writer decode and encode the whole text around them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orla {

// The dialect shared by parser and builder.
class TCSVHandler {
 public:
  TCSVHandler();

  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c);
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c);

  // Row end written by the builder; replaces line breaks inside quoted fields when parsing.
  std::string LineEnding = "\r\n";
  // Parser: skip leading spaces of a field and drop trailing spaces and TABs of its plain part.
  bool TrimOuterBlanks = false;
  // Builder: quote a field that starts or ends with a space or TAB.
  bool QuoteOuterBlanks = true;
  // Builder: quote every non-empty field.
  bool QuoteAll = false;
  // Stored only.
  bool EqualColCountPerRow = true;

 protected:
  // True for the bytes that force quoting: CR, LF, the delimiter and the quote character.
  bool IsSpecial(unsigned char c) const { return special_[c]; }
  // True for the bytes that end an unquoted field: CR, LF and the delimiter.
  bool EndsField(unsigned char c) const { return ends_field_[c]; }
  const std::string& DoubleQuote() const { return double_quote_; }

 private:
  void RebuildSpecialChars();

  char delimiter_ = ',';
  char quote_char_ = '"';
  bool special_[256] = {};
  bool ends_field_[256] = {};
  std::string double_quote_;
};

class TCSVParser : public TCSVHandler {
 public:
  TCSVParser() = default;

  // The parser reads from this text, which must outlive the parse; starts again at its first
  // byte.
  void SetSource(std::string_view source);
  // Parses the next cell; false when the text is exhausted.
  bool ParseNextCell();

  // 64-bit: a file of more than 2^31 lines or fields in a row counts on.
  int64_t CurrentRow() const { return row_; }
  int64_t CurrentCol() const { return col_; }
  // The text of the cell last parsed; valid until the next call.
  std::string_view CurrentCellText() const { return cell_; }
  // The largest number of cells seen in one row so far.
  int64_t MaxColCount() const { return max_col_count_; }
  // Passes over the fields left in the current row without cutting them into cells (they
  // are not counted in MaxColCount); true when one of them holds more than its delimiter.
  bool SkipRestOfRow();

 private:
  bool Eof() const { return pos_ >= src_.size(); }
  bool Eol() const { return !Eof() && (src_[pos_] == '\r' || src_[pos_] == '\n'); }
  char Cur() const { return Eof() ? '\0' : src_[pos_]; }
  void SkipLineBreak();
  // The position of the first CR, LF or delimiter at or after pos (the source's size if none).
  size_t FieldEnd(size_t pos) const;
  void ParsePlainValue(bool appending);
  void ParseQuotedValue();

  std::string_view src_;
  size_t pos_ = 0;
  bool started_ = false;
  int64_t row_ = 0;
  int64_t col_ = -1;
  int64_t max_col_count_ = 0;
  std::string buffer_;     // cell text built from a quoted field
  std::string_view cell_;  // the current cell: a slice of the source or of buffer_
};

class TCSVBuilder : public TCSVHandler {
 public:
  TCSVBuilder() { output_ = &default_output_; }

  // Writes to the given string (appending), or to the builder's own output when null, which is
  // emptied.
  void SetOutput(std::string* output);
  const std::string& Output() const { return *output_; }

  void AppendCell(std::string_view text);
  // n empty cells at once (their delimiters in one append).
  void AppendEmptyCells(uint64_t n);
  void AppendRow();

 private:
  std::string default_output_;
  std::string* output_;
  bool needs_delimiter_ = false;
};

// Every CR LF pair, lone CR and lone LF replaced by the line ending.
std::string ChangeLineEndings(std::string_view text, std::string_view line_ending);

}  // namespace orla
