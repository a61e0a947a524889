// The pipes reader: every line a row, every cell opened by one pipe (two for bold) a text cell.
#include <algorithm>

#include "orla/io/codepage.h"
#include "orla/io/registry.h"
#include "orla/io/wikitable.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Lower case, blanks at both ends removed.
std::string AsciiLowerTrim(std::string_view s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  if (b == std::string_view::npos) return {};
  return AsciiLower(std::string(s.substr(b, e - b + 1)));
}

// The next position of one character at or after a position that only grows: each search
// starts where the last one stopped, so a line is searched once whatever it holds.
struct NextChar {
  char Ch;
  size_t Pos = 0;
  bool Known = false;
  size_t Find(std::string_view line, size_t from) {
    if (!Known || (Pos != std::string_view::npos && Pos < from)) {
      Pos = line.find(Ch, from);
      Known = true;
    }
    return Pos;
  }
};

}  // namespace

TWikiTableToken& TWikiTableTokenizer::AddToken(std::string value) {
  Tokens.emplace_back();
  Tokens.back().Value = std::move(value);
  return Tokens.back();
}

void TWikiTableTokenizer::TokenizeString(std::string_view line) {
  Clear();
  enum Mode { kBetween, kText, kLinkTarget, kLinkLabel, kBlock };
  Mode mode = kBetween;
  std::string text, block;
  bool bold = false, hasColor = false;
  TsColor color = 0;
  auto emit = [&] {
    TWikiTableToken& t = AddToken(text);
    t.Bold = bold;
    if (hasColor) {
      t.HasBackgroundColor = true;
      t.BackgroundColor = color;
    }
  };
  const size_t n = line.size();
  NextChar nextClose{']'}, nextPipe{'|'}, nextBrace{'}'};
  size_t i = 0;
  while (i < n) {
    const char c = line[i];
    switch (mode) {
      case kBetween:
        if (c == '|') {
          bold = i + 1 < n && line[i + 1] == '|';
          if (bold) ++i;
          text.clear();
          hasColor = false;
          mode = kText;
        } else if (c != ' ') {
          throw EReVuriradedoz("A wiki table row has text before its first cell.");
        }
        ++i;
        break;
      case kText:
        if (c == '|') {
          emit();
          mode = kBetween;  // the same pipe opens the next cell
        } else if (c == '[') {
          // A link is "[target|label]"; a bracket without that shape is text, so that it
          // cannot swallow the pipes of the cells behind it.
          size_t close = nextClose.Find(line, i + 1);
          size_t pipe = nextPipe.Find(line, i + 1);
          if (close != std::string_view::npos && pipe < close)
            mode = kLinkTarget;
          else
            text.push_back(c);
          ++i;
        } else if (c == '{') {
          if (nextBrace.Find(line, i + 1) != std::string_view::npos) {
            mode = kBlock;
            block.clear();
          } else {
            text.push_back(c);
          }
          ++i;
        } else {
          text.push_back(c);
          ++i;
        }
        break;
      case kLinkTarget:
        if (c == '|')
          mode = kLinkLabel;
        else
          text.push_back(c);
        ++i;
        break;
      case kLinkLabel:
        if (c == ']') mode = kText;
        ++i;
        break;
      case kBlock:
        if (c == '}') {
          mode = kText;
          // Each block is judged on its own text.
          std::string b = AsciiLowerTrim(block);
          if (b.compare(0, 6, "color:") == 0) {
            color = HTMLColorStrToColor(AsciiLowerTrim(b.substr(6)));
            hasColor = true;
          }
          block.clear();
        } else {
          block.push_back(c);
        }
        ++i;
        break;
    }
  }
  if (!text.empty() && mode != kBetween) emit();
}

bool TsWikiTable_PipesReader::CheckFileFormat(TStream& stream) {
  return !StreamLooksBinary(stream) && StreamContainsNoCase(stream, "|");
}

void TsWikiTableReader::ReadFromStrings(const TsStringList& strings, TsStreamParams) {
  if (SubFormat == sfidWikiTablePipes) ReadPipes(strings);
}

void TsWikiTableReader::ReadPipes(const TsStringList& lines) {
  FWorksheet = FWorkbook->AddWorksheet("Table", true);
  TWikiTableTokenizer tokenizer(FWorkbook);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!CellInSheetLimits(FWorksheet, i, 0)) break;
    std::string_view line = lines[i];
    if (i == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    std::string clean;
    if (!IsValidUTF8(line)) {
      clean = SanitizeUTF8(line);
      line = clean;
    }
    tokenizer.TokenizeString(line);
    for (size_t j = 0; j < tokenizer.Tokens.size(); ++j) {
      const TWikiTableToken& t = tokenizer.Tokens[j];
      TCell* cell = GetReadCell(FWorksheet, i, j);
      if (!cell) break;  // the rest of the line lies beyond the sheet limits too
      FWorksheet->WriteText(cell, std::string(CapCellText(FWorksheet, t.Value)));
      if (t.Bold) FWorksheet->WriteFontStyle(cell, {fssBold});
      if (t.HasBackgroundColor) FWorksheet->WriteBackgroundColor(cell, t.BackgroundColor);
    }
  }
}

}  // namespace orla
