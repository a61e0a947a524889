/*
 * Converts small texts and compares small records: rich text with its runs, quoted and delimited
 * items, hyperlinks, file URIs, comparison criteria, cell borders and fonts. The routines keep no
 * state between calls and return results as values or through reference parameters. StrToRichText
 * reads what RichTextToStr writes, using SplitText first for the runs and then for the numbers in
 * each. A malformed run raises an exception, while a malformed file URI gives an empty string.
 */
#include "orla/model/helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "orla/model/basic.h"

namespace orla {

namespace {

constexpr std::string_view kRichSep = "|@|";

void AppendRun(std::string& out, const TsRichTextParam& p) {
  out += std::to_string(p.FirstIndex);
  out += ',';
  out += std::to_string(p.FontIndex);
  out += ',';
  out += std::to_string(p.HyperlinkIndex);
}

bool ParseInt32(std::string_view s, int32_t& v) {
  // Surrounding blanks are tolerated as the classic conversion does; nothing else.
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // std::from_chars accepts a minus sign but no plus sign, so the plus is removed here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be used up and fit 32 bits. On false v may still have been written:
  // "12x" leaves 12 in it.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string RichTextToStr(std::string_view text, const TsRichTextParams& params) {
  std::string out(text);
  if (params.empty()) {
    // The extra separator protects one that belongs to the text: "a|@|b" is stored as "a|@|b|@|",
    // and splitting at the last one gives the text back.
    if (text.find(kRichSep) != std::string_view::npos) out += kRichSep;
    return out;
  }
  out += kRichSep;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ';';
    AppendRun(out, params[i]);
  }
  return out;
}

void StrToRichText(std::string_view s, std::string& text, TsRichTextParams& params) {
  params.clear();
  size_t pos = s.rfind(kRichSep);
  if (pos == std::string_view::npos) {
    text.assign(s);
    return;
  }
  std::string_view runs = s.substr(pos + kRichSep.size());
  // Runs are collected apart from the output, so a bad run raises before text is changed; params
  // has been emptied by then.
  TsRichTextParams parsed;
  if (!runs.empty()) {
    for (const std::string& run : SplitText(runs, ';')) {
      std::vector<std::string> fields = SplitText(run, ',');
      TsRichTextParam p;
      // A trailing ";" is an error too: it yields an empty last run, which has no fields.
      if (fields.size() != 3 || !ParseInt32(fields[0], p.FirstIndex) ||
          !ParseInt32(fields[1], p.FontIndex) || !ParseInt32(fields[2], p.HyperlinkIndex))
        throw EReVuriradedoz("\"" + run + "\" is not a valid rich-text run");
      parsed.push_back(p);
    }
  }
  text.assign(s.substr(0, pos));
  params = std::move(parsed);
}

void FixLineEndings(std::string& text, TsRichTextParams& params) {
  if (text.empty()) return;
  if (text.back() == '\r') text.pop_back();
  std::string out;
  out.reserve(text.size());
  // 1-based character position, in the text as fixed so far, of the byte looked at. Runs are
  // shifted as each CR goes, so they stay in the same coordinates.
  int32_t charPos = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes (binary 10xxxxxx) do not start a character and are not counted.
    if ((b & 0xC0) != 0x80) ++charPos;
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // In "A", CR, LF, "B" the CR is character 2. A run at 4 (the B) moves to 3 and one at 3 (the
      // LF) to 2, while a run at 2 stays and now begins at the LF. charPos then steps back so that
      // the LF is counted as 2.
      for (auto& p : params)
        if (p.FirstIndex > charPos) --p.FirstIndex;
      --charPos;
      continue;
    }
    out += text[i];
  }
  text = std::move(out);
}

std::vector<std::string> SplitText(std::string_view text, char delimiter) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t i = 0;
  for (;;) {
    std::string item;
    // Only a quote at the very start of an item is special. Text between the closing quote and the
    // next delimiter is appended, so splitting "x;y"z;w at ";" gives x;yz and w. A quote that is
    // never closed takes the rest of the text, delimiters included.
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    }
    while (i < text.size() && text[i] != delimiter) item += text[i++];
    items.push_back(std::move(item));
    if (i >= text.size()) break;
    ++i;  // the delimiter; a trailing one gives a last empty item
  }
  return items;
}

std::string UnquoteStr(std::string_view text) {
  if (text.empty()) return std::string();
  char q = text.front();
  if ((q != '\'' && q != '"') || text.back() != q) return std::string(text);
  // A single quote character is its own first and last character; without this return, size() - 2
  // below would wrap around.
  if (text.size() == 1) return std::string();
  std::string out;
  std::string_view inner = text.substr(1, text.size() - 2);
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Skips the second quote of a doubled pair, the first having just been copied.
    if (inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) ++i;
  }
  return out;
}

void SplitHyperlink(std::string_view hyperlink, std::string& target, std::string& bookmark) {
  size_t p = hyperlink.find('#');
  if (p == std::string_view::npos) {
    target.assign(hyperlink);
    bookmark.clear();
  } else {
    target.assign(hyperlink.substr(0, p));
    bookmark.assign(hyperlink.substr(p + 1));
  }
}

void FixHyperlinkPathDelims(std::string& text) {
  for (char& c : text)
    if (c == '\\') c = '/';
}

std::string FileURIToFileName(std::string_view uri) {
  if (uri.size() < 5) return {};
  for (size_t i = 0; i < 5; ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != "file:"[i]) return {};
  }
  std::string_view rest = uri.substr(5);
  std::string path;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!host.empty() && !SameText(host, "localhost")) path = "//" + std::string(host);
  }
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must exist: "%2" at the end of the text makes the whole result empty.
    if (i + 2 >= rest.size()) return {};
    const int hi = hex(rest[i + 1]);
    const int lo = hex(rest[i + 2]);
    if (hi < 0 || lo < 0) return {};
    // "%20" gives 2 * 16 + 0 = 32, a space. The bytes are joined as they come, so a multi-byte
    // character may be spread over several escapes.
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

std::string AnalyzeCompareStr(std::string_view criteria, TsCompareOperator& op) {
  op = copEqual;
  // A lone character, even "<" or "=", is taken as the text to compare with, under copEqual.
  if (criteria.size() < 2) return std::string(criteria);
  struct Prefix {
    std::string_view text;
    TsCompareOperator op;
  };
  // The first match wins, so a two-character operator must stand before its one-character
  // beginning. With "<" ahead of "<=", "<=5" would give copLess and "=5".
  static constexpr Prefix kPrefixes[] = {{"<=", copLessEqual},    {"<>", copNotEqual},
                                         {"<", copLess},          {"=", copEqual},
                                         {">=", copGreaterEqual}, {">", copGreater}};
  for (const auto& p : kPrefixes) {
    if (criteria.substr(0, p.text.size()) == p.text) {
      op = p.op;
      return std::string(criteria.substr(p.text.size()));
    }
  }
  return std::string(criteria);
}

void InitCellRecord(TCell& cell) {
  cell.ClearContent();
  cell.Row = 0;
  cell.Col = 0;
}

void InitCell(uint32_t row, uint32_t col, TCell& cell) {
  InitCellRecord(cell);
  cell.Row = row;
  cell.Col = col;
}

void InitCell(TsWorksheet* worksheet, uint32_t row, uint32_t col, TsScratchCell& cell) {
  cell.SetWorksheet(worksheet);
  InitCell(row, col, *cell);
}

void InitFormatRecord(TsCellFormat& fmt) {
  fmt = TsCellFormat{};
}

void InitCryptoInfo(TsCryptoInfo& info) {
  info = TsCryptoInfo{};
}

TFormatSettings InitFormulaFormatSettings(const TsBasicWorkbook* workbook) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  fs.ListSeparator = ',';
  // The decimal, thousands and list separators are not taken over, so the workbook's settings
  // cannot change how numbers and lists are written in formulas.
  if (workbook) {
    const TFormatSettings& w = workbook->FormatSettings;
    fs.DateSeparator = w.DateSeparator;
    fs.TimeSeparator = w.TimeSeparator;
    fs.ShortDateFormat = w.ShortDateFormat;
    fs.ShortTimeFormat = w.ShortTimeFormat;
    fs.LongTimeFormat = w.LongTimeFormat;
  }
  return fs;
}

bool SameCellBorders(const TsCellFormat* fmt1, const TsCellFormat* fmt2) {
  // A null format, one that does not use uffBorder and one with an empty border set all count as
  // having no borders.
  auto noBorders = [](const TsCellFormat* f) {
    return f == nullptr || !f->UsedFormattingFields.Contains(uffBorder) || f->Border.Empty();
  };
  bool none1 = noBorders(fmt1), none2 = noBorders(fmt2);
  if (none1 && none2) return true;
  if (none1 != none2) return false;
  // Neither pointer can be null here, since null counts as no borders and was handled above.
  return fmt1->Border == fmt2->Border && fmt1->BorderStyles == fmt2->BorderStyles;
}

bool SameFontParams(const TsFont* font, std::string_view name, float size, TsFontStyles style,
                    TsColor color, TsFontPosition position) {
  if (font == nullptr) return false;
  // The size is compared with a tolerance of 0.001, everything else without one.
  return SameText(font->FontName, name) && std::fabs(font->Size - size) < 0.001f &&
         font->Style == style && font->Color == color && font->Position == position;
}

bool SameFont(const TsFont* font1, const TsFont* font2) {
  if (font1 == nullptr && font2 == nullptr) return true;
  // A null font1 with a real font2 is not caught here; SameFontParams returns false for it.
  if (font2 == nullptr) return false;
  return SameFontParams(font1, font2->FontName, font2->Size, font2->Style, font2->Color,
                        font2->Position);
}

}  // namespace orla
