#include "orla/io/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "orla/io/codepage.h"
#include "orla/model/typed_text.h"
#include "orla/base/conversions.h"
#include "orla/base/currency.h"
#include "orla/base/large_pages.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/datetime.h"

namespace orla {

TsCSVParams& CSVParams() {
  static TsCSVParams* params = [] {
    auto* p = new TsCSVParams;
    ClearFormatSettings(p->FormatSettings);
    return p;
  }();
  return *params;
}

std::string CSVLineEnding(uint32_t code) {
  switch (code) {
    case 0:
    case 3:
      return "\n";
    case 1:
      return "\r\n";
    case 2:
      return "\r";
    default:
      return "";
  }
}

namespace {

// The reader's and writer's settings: the parameters' settings, undefined fields from the
// workbook's.
TFormatSettings EffectiveSettings(const TsWorkbook* workbook) {
  TFormatSettings fs = CSVParams().FormatSettings;
  MergeFormatSettings(fs, workbook ? workbook->FormatSettings : DefaultFormatSettings());
  return fs;
}

// Part of a number's text: the digits with the decimal point replaced and the exponent written
// with a sign and at least three digits.
std::string LocalizePoint(std::string s, const TFormatSettings& fs) {
  char dec = fs.DecimalSeparator ? fs.DecimalSeparator : '.';
  for (char& c : s)
    if (c == '.') c = dec;
  return s;
}

// "1234567.25" as "1,234,567.25" with the settings' separators (no sign in fixed).
std::string GroupThousands(const std::string& fixed, const TFormatSettings& fs) {
  size_t point = fixed.find('.');
  std::string intPart = fixed.substr(0, point);
  std::string r;
  char sep = fs.ThousandSeparator;
  for (size_t i = 0; i < intPart.size(); ++i) {
    r.push_back(intPart[i]);
    size_t left = intPart.size() - i - 1;
    if (sep && left > 0 && left % 3 == 0) r.push_back(sep);
  }
  if (point != std::string::npos) {
    r.push_back(fs.DecimalSeparator ? fs.DecimalSeparator : '.');
    r += fixed.substr(point + 1);
  }
  return r;
}

bool FormatOneNumber(char conv, int prec, double value, const TFormatSettings& fs,
                     std::string& s) {
  if (std::isnan(value)) {
    s = "NAN";
    return true;
  }
  if (std::isinf(value)) {
    s = value < 0 ? "-INF" : "INF";
    return true;
  }
  std::string buf(1600, '\0');
  char* b = buf.data();
  char* e = b + buf.size();
  std::to_chars_result r{};
  switch (conv) {
    case 'd': {
      double rounded = std::nearbyint(value);
      if (std::fabs(rounded) >= 9.2e18) return false;
      auto n = static_cast<long long>(rounded);
      std::string digits = std::to_string(n < 0 ? -n : n);
      if (prec > 0 && static_cast<int>(digits.size()) < prec)
        digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      s = (n < 0 ? "-" : "") + digits;
      return true;
    }
    case 'f':
    case 'n':
    case 'm': {
      int p = prec >= 0 ? prec : (conv == 'm' ? (fs.CurrencyDecimals == 255 ? 2 : fs.CurrencyDecimals) : 2);
      r = std::to_chars(b, e, value, std::chars_format::fixed, std::min(p, 999));
      if (r.ec != std::errc()) return false;
      std::string fixed(b, r.ptr);
      if (conv == 'f') {
        s = LocalizePoint(fixed, fs);
        return true;
      }
      bool neg = fixed[0] == '-';
      std::string grouped = GroupThousands(neg ? fixed.substr(1) : fixed, fs);
      if (conv == 'n') {
        s = (neg ? "-" : "") + grouped;
        return true;
      }
      const std::string& cur = fs.CurrencyString;
      switch (fs.CurrencyFormat) {
        case 1: s = grouped + cur; break;
        case 2: s = cur + " " + grouped; break;
        case 3: s = grouped + " " + cur; break;
        default: s = cur + grouped; break;
      }
      if (neg) s.insert(0, "-");
      return true;
    }
    case 'e': {
      int p = prec >= 0 ? std::max(prec, 1) : 15;
      r = std::to_chars(b, e, value, std::chars_format::scientific, std::min(p - 1, 999));
      if (r.ec != std::errc()) return false;
      std::string sci(b, r.ptr);
      size_t ep = sci.find('e');
      std::string mant = sci.substr(0, ep);
      std::string ex = sci.substr(ep + 1);
      char sign = ex[0];
      std::string digits = ex.substr(1);
      if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
      s = LocalizePoint(mant, fs);
      s += 'E';
      s += sign;
      s += digits;
      return true;
    }
    case 'g': {
      int p = prec > 0 ? prec : 15;
      r = std::to_chars(b, e, value, std::chars_format::general, std::min(p, 999));
      if (r.ec != std::errc()) return false;
      std::string g(b, r.ptr);
      size_t ep = g.find('e');
      if (ep != std::string::npos) g = g.substr(0, ep) + "E" + g.substr(ep + 1);
      s = LocalizePoint(g, fs);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool FormatNumberPattern(std::string_view pattern, double value, const TFormatSettings& fs,
                         std::string& out) {
  out.clear();
  bool converted = false;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i < pattern.size() && pattern[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    if (converted) return false;
    converted = true;
    bool left = false;
    while (i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    auto readInt = [&](int& v) {
      bool any = false;
      v = 0;
      while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        v = std::min(v * 10 + (pattern[i] - '0'), 999);
        ++i;
        any = true;
      }
      return any;
    };
    int width = 0, prec = -1;
    readInt(width);
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      if (!readInt(prec)) prec = 0;
    }
    if (i >= pattern.size()) return false;
    char conv = pattern[i];
    if (conv >= 'A' && conv <= 'Z') conv = static_cast<char>(conv + 32);
    ++i;
    std::string s;
    if (!FormatOneNumber(conv, prec, value, fs, s)) return false;
    if (static_cast<int>(s.size()) < width) {
      std::string pad(static_cast<size_t>(width) - s.size(), ' ');
      s = left ? s + pad : pad + s;
    }
    out += s;
  }
  return converted;
}

std::string CSVSheetNameFromFileName(const std::string& fileName) {
  std::string_view name = fileName;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string r;
  int chars = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c & 0xC0) != 0x80) {
      if (chars == 31) break;
      ++chars;
    }
    r.push_back(std::strchr("*/:?[\\]", c) && c ? '_' : static_cast<char>(c));
  }
  r = SanitizeUTF8(r);
  size_t b = r.find_first_not_of(' '), e = r.find_last_not_of(' ');
  r = b == std::string::npos ? std::string() : r.substr(b, e - b + 1);
  return r.empty() ? "Sheet1" : r;
}

// ---------------------------------------------------------------------------------------------
// Reader

TsCSVReader::TsCSVReader(TsWorkbook* workbook)
    : TsCustomSpreadReader(workbook), FFormatSettings(EffectiveSettings(workbook)) {}

bool TsCSVReader::CheckFileFormat(TStream& stream) {
  const int64_t pos = stream.GetPosition();
  stream.SetPosition(0);
  std::string head(1 << 16, '\0');
  int64_t got = 0;
  while (got < static_cast<int64_t>(head.size())) {
    const int64_t n = stream.Read(head.data() + got, static_cast<int64_t>(head.size()) - got);
    if (n <= 0) break;
    got += n;
  }
  stream.SetPosition(pos);
  head.resize(static_cast<size_t>(got));
  if (HasBinarySignature(head) || XMLSpreadsheetKindOf(head) != xskNone) return false;
  // UTF-16 text has NUL bytes in plenty.
  std::string bomEncoding;
  if (DetectBOM(head, &bomEncoding) > 0 && IsUTF16Encoding(bomEncoding)) return true;
  size_t controls = 0;
  for (char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    controls += c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B;
  }
  if (controls == 0) return true;
  if (head.find('\0') != std::string::npos && IsUTF16Encoding(GuessEncoding(head.substr(0, 1000)))) return true;
  // Text with a stray NUL or control byte is text (the reader replaces a NUL); in binary data
  // control bytes are common.
  return controls <= 2 || controls * 100 <= head.size();
}

void TsCSVReader::ReadFromFile(const std::string& fileName, const std::string& password,
                               TsStreamParams params) {
  FWorksheetName = CSVSheetNameFromFileName(fileName);
  const TsWorkbookOptions options = WorkbookOptions();
  if (options.Contains(boFileStream) || options.Contains(boBufStream)) {
    TsCustomSpreadReader::ReadFromFile(fileName, password, params);
    return;
  }
  // The file goes into memory that is not cleared first: each page of a large file is
  // touched once, by the read. A file of megabytes goes into large pages: a fault per 4 KB
  // page of it would cost more than reading it.
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  const auto size = static_cast<size_t>(std::max<int64_t>(file.GetSize(), 0));
  const size_t largeBytes =
      size >= kLargePageSize ? (size + kLargePageSize - 1) / kLargePageSize * kLargePageSize : 0;
  std::unique_ptr<char[]> small;
  char* large = largeBytes ? static_cast<char*>(AllocateLargePages(largeBytes)) : nullptr;
  if (!large) small = std::make_unique_for_overwrite<char[]>(size);
  auto release = [&] {
    FreeLargePages(std::exchange(large, nullptr), largeBytes);
    small.reset();
  };
  char* const buffer = large ? large : small.get();
  size_t got = 0;
  try {
    while (got < size) {
      const int64_t n = file.Read(buffer + got, static_cast<int64_t>(size - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ReadData(std::string_view(buffer, got), release, params);
  } catch (...) {
    release();
    throw;
  }
  release();
}

void TsCSVReader::ReadFromStrings(const TsStringList& strings, TsStreamParams params) {
  TMemoryStream stream(JoinLines(strings));
  ReadFromStream(stream, "", params);
}

void TsCSVReader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams params) {
  // A stream in memory is read where it lies: the input is held once.
  stream.SetPosition(0);
  std::string owned;
  std::string_view data;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    data = memory->DataString();
  } else {
    owned = stream.ReadRest();
    data = owned;
  }
  ReadData(data, [&] { std::string().swap(owned); }, params);
}

void TsCSVReader::ReadData(std::string_view data, const std::function<void()>& release,
                           TsStreamParams params) {
  const TsCSVParams& p = CSVParams();
  if (p.Encoding.empty() && HasBinarySignature(data))
    throw EReVuriradedozReader("The file contains binary data and cannot be read as CSV.");
  // The whole text is decoded before it is cut, so multi-byte encodings are never split.
  std::string decoded;
  bool replaced = false;
  std::string_view utf8 = DecodeTextToUTF8View(data, p.Encoding, decoded, &replaced);
  if (!decoded.empty()) release();
  // A NUL byte left in a cell could not be written to any XML format: it becomes U+FFFD.
  std::string clean;
  if (utf8.find('\0') != std::string_view::npos) {
    replaced = true;
    clean.reserve(utf8.size() + 64);
    for (char c : utf8) {
      if (c == '\0')
        clean += "\xEF\xBF\xBD";
      else
        clean.push_back(c);
    }
    std::string().swap(decoded);
    release();
    utf8 = clean;
  }
  ReadText(utf8, p.GuessDelimiter && !params.Contains(spClipboard));
  if (replaced)
    FWorkbook->AddErrorMsgFmt("Bytes that are no text (NUL or invalid in the encoding) were replaced by U+FFFD "
                              "in sheet \"%s\".",
                              {FWorksheet->GetName()});
}

namespace {

// The delimiter of this read, from the first lines (outside quotes): the candidate that
// occurs the same number of times on the most lines wins, then the one with the larger such
// number; a tie keeps the configured one, and so does text in which no candidate occurs.
// Looking at every line, not just at equal counts, keeps a comma-separated file with a ";"
// in a few values (quoted or not) at its commas, and a ragged file at its delimiter.
char GuessDelimiter(std::string_view text, char configured, char quote) {
  // The configured delimiter competes too when it is none of the usual ones.
  char candidates[] = {',', ';', '\t', '|', configured};
  const size_t used =
      std::find(candidates, candidates + 4, configured) == candidates + 4 ? 5 : 4;
  constexpr size_t kLines = 20, kSample = 1 << 16;
  const std::string_view sample = text.substr(0, kSample);
  std::array<std::array<uint32_t, kLines>, 5> counts{};
  std::array<uint32_t, 5> perLine{};
  size_t lines = 0;
  bool inQuote = false, fieldStart = true;
  // A line without any candidate tells nothing (it shares no count): it is not one of the
  // lines looked at, so a long single-column start does not hide the delimiter.
  auto endLine = [&] {
    const bool any = std::any_of(perLine.begin(), perLine.begin() + used, [](uint32_t n) { return n > 0; });
    if (any) {
      for (size_t k = 0; k < used; ++k) counts[k][lines] = perLine[k];
      ++lines;
    }
    perLine.fill(0);
    fieldStart = true;
  };
  auto candidate = [&](char c) {
    for (size_t k = 0; k < used; ++k)
      if (c == candidates[k]) return k;
    return used;
  };
  for (size_t i = 0; i < sample.size() && lines < kLines; ++i) {
    const char c = sample[i];
    if (inQuote) {
      if (c != quote) continue;
      if (i + 1 < sample.size() && sample[i + 1] == quote) {
        ++i;  // a doubled quote
        continue;
      }
      inQuote = false;
      continue;
    }
    if (c == '\r' || c == '\n') {
      endLine();
      continue;
    }
    // As in the parser, a quote opens a quoted field only where a field starts.
    if (c == quote && quote != '\0' && fieldStart) {
      inQuote = true;
      fieldStart = false;
      continue;
    }
    const size_t k = candidate(c);
    if (k < used) ++perLine[k];
    fieldStart = k < used;
  }
  // A line the sample cuts short counts only when it is the text's end or the only line.
  if (lines < kLines && (sample.size() == text.size() || lines == 0)) endLine();
  if (lines == 0) return configured;

  size_t best = used;
  uint32_t bestLines = 0, bestCount = 0;
  for (size_t k = 0; k < used; ++k) {
    // The count shared by the most lines (the larger count on a tie); lines without the
    // candidate share none.
    uint32_t modeLines = 0, modeCount = 0;
    for (size_t a = 0; a < lines; ++a) {
      const uint32_t n = counts[k][a];
      if (n == 0) continue;
      uint32_t same = 0;
      for (size_t b = 0; b < lines; ++b) same += counts[k][b] == n;
      if (same > modeLines || (same == modeLines && n > modeCount)) {
        modeLines = same;
        modeCount = n;
      }
    }
    if (modeLines == 0) continue;
    const bool better = modeLines > bestLines || (modeLines == bestLines && modeCount > bestCount);
    const bool tie = modeLines == bestLines && modeCount == bestCount;
    if (better || (tie && candidates[k] == configured)) {
      best = k;
      bestLines = modeLines;
      bestCount = modeCount;
    }
  }
  return best == used ? configured : candidates[best];
}

}  // namespace

void TsCSVReader::ReadText(std::string_view utf8, bool guessDelimiter) {
  const TsCSVParams& p = CSVParams();
  FWorksheet = FWorkbook->AddWorksheet(FWorksheetName, true);
  TCSVParser parser;
  parser.SetDelimiter(guessDelimiter ? GuessDelimiter(utf8, p.Delimiter, p.QuoteChar)
                                     : p.Delimiter);
  parser.LineEnding = CSVLineEnding(p.LineEnding);
  parser.SetQuoteChar(p.QuoteChar);
  parser.EqualColCountPerRow = false;
  parser.SetSource(utf8);
  FDetectContentType = p.DetectContentType;
  FTrueText = p.TrueText;
  FFalseText = p.FalseText;
  FTextMemo = std::make_unique<TTextMemo[]>(kTextMemoSize);
  // A row's fields are typed first and handed to the sheet together: appended behind the
  // last cell without a search per cell.
  uint64_t pendingRow = 0;
  auto flush = [&] {
    if (FRowCols.empty()) return;
    // Texts copied out of the parser's buffer are found in the row's own now that it grows
    // no more.
    for (const auto& [i, at] : FRowCopied)
      FRowValues[i].Text = std::string_view(FRowText).substr(at, FRowValues[i].Text.size());
    FWorksheet->AppendCells(static_cast<uint32_t>(pendingRow), FRowCols.data(), FRowCols.size(),
                            [&](TCell* cell, size_t i) { PutValue(cell, FRowValues[i]); });
    FRowCols.clear();
    FRowValues.clear();
    FRowFormatted.clear();
    FRowCopied.clear();
    FRowText.clear();
  };
  const char* const sourceBegin = utf8.data();
  const char* const sourceEnd = utf8.data() + utf8.size();
  while (parser.ParseNextCell()) {
    std::string_view text = parser.CurrentCellText();
    const auto row = static_cast<uint64_t>(parser.CurrentRow());
    const auto col = static_cast<uint64_t>(parser.CurrentCol());
    if (row != pendingRow) {
      flush();
      pendingRow = row;
    }
    if (row >= kReadMaxRows || col >= kReadMaxCols) {
      // The rest of the row lies beyond the sheet too: passed over in one go, rather than
      // field by field (a 200 MB line of delimiters), and logged if it holds anything.
      const bool content = parser.SkipRestOfRow() || !text.empty();
      if (content) CellInSheetLimits(FWorksheet, row, col);
      if (content && row >= kReadMaxRows) break;  // so is everything after it
      continue;
    }
    if (text.empty()) continue;
    // A text of no more bytes than the limit has no more characters: most fields need no call.
    if (text.size() > kMaxCellTextChars) text = CapCellText(FWorksheet, text);
    FRowCols.push_back(static_cast<uint32_t>(col));
    TypeField(text, FRowValues.emplace_back());
    // A field unquoted by the parser lies in its buffer, which the next field overwrites.
    const std::string_view kept = FRowValues.back().Text;
    if (FRowValues.back().Kind == TsTypedKind::Text && !kept.empty() && (kept.data() < sourceBegin || kept.data() >= sourceEnd)) {
      FRowCopied.emplace_back(FRowValues.size() - 1, FRowText.size());
      FRowText.append(kept);
    }
  }
  flush();
  FTextMemo.reset();
  // The sheet is complete: the store's room for more cells goes back.
  FWorksheet->Cells.ReleaseUnused();
}

void TsCSVReader::TypeField(std::string_view text, TRowField& field) {
  field.Text = text;
  field.Formatted = -1;
  if (!FDetectContentType) {
    field.Kind = TsTypedKind::Text;
    return;
  }
  if (RecognizeUnformattedText(text, FFormatSettings, FTrueText, FFalseText, field.Kind, field.Number)) return;
  TsTypedValue typed =
      RecognizeTypedText(text, FFormatSettings, FWorkbook->FormatSettings, FTrueText, FFalseText);
  field.Kind = typed.Kind;
  field.Number = typed.Kind == TsTypedKind::Boolean ? typed.Bool : typed.Number;
  field.Text = typed.Text;
  if (!typed.HasFormat()) return;
  field.Formatted = static_cast<int32_t>(FRowFormatted.size());
  FRowFormatted.push_back(std::move(typed));
}

void TsCSVReader::PutText(TCell* cell, std::string_view text) {
  if (text.empty() || text.size() > 16) {
    cell->SetTextValue(text);
    return;
  }
  char bytes[16] = {};
  std::memcpy(bytes, text.data(), text.size());
  uint64_t head, tail;
  std::memcpy(&head, bytes, 8);
  std::memcpy(&tail, bytes + 8, 8);
  const uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
  TTextMemo& m = FTextMemo[(h ^ (h >> 29)) % kTextMemoSize];
  if (m.Size == text.size() && m.Head == head && m.Tail == tail) {
    cell->SetTextId(m.Id);
    return;
  }
  cell->SetTextValue(text);
  m = TTextMemo{head, tail, static_cast<uint32_t>(text.size()), cell->TextId};
}

// The reader fills fresh cells itself: no change notices, no formula work per field.
void TsCSVReader::PutValue(TCell* cell, const TRowField& field) {
  switch (field.Kind) {
    case TsTypedKind::Number:
      cell->ContentType = ctNumber;
      cell->NumberValue = field.Number;
      break;
    case TsTypedKind::DateTime:
      cell->ContentType = ctDateTime;
      cell->DateTimeValue = field.Number;
      break;
    case TsTypedKind::Boolean:
      cell->ContentType = ctBoolean;
      cell->BoolValue = field.Number != 0;
      break;
    case TsTypedKind::Text:
      PutText(cell, field.Text);
      cell->ContentType = field.Text.empty() ? ctEmpty : ctText;
      break;
  }
  if (field.Formatted < 0) return;
  const TsTypedValue& typed = FRowFormatted[static_cast<size_t>(field.Formatted)];
  // A column of dates or percentages asks for the same format again and again: the last few
  // answers are kept rather than looked up in the workbook's lists each time.
  for (const TFormatMemo& m : FFormatMemo) {
    if (m.Base == cell->FormatIndex && m.Kind == typed.Format && m.Code == typed.FormatString) {
      cell->FormatIndex = m.Result;
      return;
    }
  }
  const int32_t base = cell->FormatIndex;
  SetCellNumberFormat(FWorkbook, cell, typed.Format, typed.FormatString);
  TFormatMemo memo{base, typed.Format, typed.FormatString, cell->FormatIndex};
  if (FFormatMemo.size() < kFormatMemoSize)
    FFormatMemo.push_back(std::move(memo));
  else
    FFormatMemo[FFormatMemoNext++ % kFormatMemoSize] = std::move(memo);
}

// ---------------------------------------------------------------------------------------------
// Writer

TsCSVWriter::TsCSVWriter(TsWorkbook* workbook)
    : TsCustomSpreadWriter(workbook),
      FEncoding(CSVParams().Encoding.empty() ? "utf8" : CSVParams().Encoding),
      FFormatSettings(EffectiveSettings(workbook)) {
  FLimitations.MaxRowCount = kReadMaxRows;
  FLimitations.MaxColCount = kReadMaxCols;
}

void TsCSVWriter::WriteToFile(const std::string& fileName, bool overwrite,
                              TsStreamParams params) {
  TsWorkbookOptions options = WorkbookOptions();
  options.Exclude(boBufStream);
  options.Include(boFileStream);
  SaveFileAtomically(fileName, overwrite, options,
                     [&](TStream& stream) { WriteToStream(stream, params); });
}

void TsCSVWriter::WriteToStream(TStream& stream, TsStreamParams params) {
  // Formulas written as formulas are what the guard keeps out.
  if (CSVParams().SafeText && CSVParams().WriteFormulas)
    throw EReVuriradedozWriter(
        "Safe CSV text and formulas written as formulas cannot be asked for together.");
  FClipboardMode = params.Contains(spClipboard);
  int32_t index = CSVParams().SheetIndex;
  if (index < 0 || index >= static_cast<int32_t>(FWorkbook->GetWorksheetCount())) index = 0;
  TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(index);
  if (!sheet) throw EReVuriradedozWriter("The workbook has no worksheet to write.");
  WriteSheet(stream, sheet);
}

void TsCSVWriter::WriteToStrings(TsStringList& strings, TsStreamParams params) {
  TMemoryStream stream;
  WriteToStream(stream, params);
  strings = SplitLines(stream.DataString());
}

void TsCSVWriter::WriteSheet(TStream& stream, TsWorksheet* sheet) {
  const TsCSVParams& p = CSVParams();
  FWorksheet = sheet;
  FCSVBuilder = std::make_unique<TCSVBuilder>();
  struct Reset {
    std::unique_ptr<TCSVBuilder>& b;
    ~Reset() { b.reset(); }
  } reset{FCSVBuilder};
  FCSVBuilder->SetDelimiter(p.Delimiter);
  FCSVBuilder->LineEnding = CSVLineEnding(p.LineEnding);
  FCSVBuilder->SetQuoteChar(p.QuoteChar);
  FCSVBuilder->QuoteAll = p.QuoteAll;
  std::string out;
  FCSVBuilder->SetOutput(&out);

  // The text goes to the stream in slices of whole rows, so a large sheet never needs its whole
  // output in memory.
  auto flush = [&] {
    if (IsUTF8Encoding(FEncoding))
      stream.WriteString(out);
    else
      stream.WriteString(ConvertUTF8ToEncoding(out, FEncoding));
    out.clear();
  };
  if (p.WriteBOM && !FClipboardMode) {
    if (IsUTF8Encoding(FEncoding))
      out = "\xEF\xBB\xBF";
    else if (IsUTF16Encoding(FEncoding))
      stream.WriteString(ConvertUTF8ToEncoding("\xEF\xBB\xBF", FEncoding));
  }
  if (FClipboardMode && sheet->GetCellCount() == 1) {
    WriteCellToStream(stream, sheet->Cells.GetFirstCell());
  } else {
    uint64_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (sheet->GetCellCount() > 0) {
      // Cells beyond the format's limits are left out (CheckLimitations logged them).
      r2 = std::min<uint64_t>(sheet->GetLastOccupiedRowIndex(), FLimitations.MaxRowCount - 1);
      c2 = std::min<uint64_t>(sheet->GetLastOccupiedColIndex(), FLimitations.MaxColCount - 1);
      if (FClipboardMode) {
        r1 = sheet->GetFirstRowIndex();
        c1 = sheet->GetFirstColIndex();
      }
    }
    // Walk the cells in order and fill the gaps, rather than probing every position.
    auto cells = sheet->Cells.GetRangeEnumerator(static_cast<uint32_t>(r1), static_cast<uint32_t>(c1),
                                                 static_cast<uint32_t>(r2), static_cast<uint32_t>(c2));
    auto it = cells.begin();
    for (uint64_t r = r1; r <= r2; ++r) {
      uint64_t c = c1;
      for (; it != cells.end() && (*it)->Row == r; ++it) {
        TCell* cell = *it;
        FCSVBuilder->AppendEmptyCells(cell->Col - c);
        WriteCellToStream(stream, cell);
        c = uint64_t{cell->Col} + 1;
      }
      if (c <= c2) FCSVBuilder->AppendEmptyCells(c2 + 1 - c);
      FCSVBuilder->AppendRow();
      if (out.size() >= (1u << 20)) flush();
    }
  }
  flush();
}

void TsCSVWriter::WriteBlank(TStream&, uint32_t, uint32_t, TCell*) { FCSVBuilder->AppendCell(""); }

// Every field goes out through here. With SafeText, a field another program would take for a
// formula (or the start of one) gets the apostrophe those programs use to keep text, whatever
// made it: a text, a number's shown text, a Boolean's or an error's text. A number's own minus
// sign is no such start, so plain negative numbers stay numbers.
void TsCSVWriter::AppendField(std::string_view field, bool negativeNumber) {
  if (CSVParams().SafeText && !field.empty()) {
    std::string_view start = field;
    if (negativeNumber && start.front() == '-') start.remove_prefix(1);
    if (!start.empty() && std::strchr("=+-@\t\r", start.front())) {
      FSafeText.assign(1, '\'');
      FSafeText += field;
      FCSVBuilder->AppendCell(FSafeText);
      return;
    }
  }
  FCSVBuilder->AppendCell(field);
}

void TsCSVWriter::WriteBool(TStream&, uint32_t, uint32_t, bool value, TCell*) {
  AppendField(value ? CSVParams().TrueText : CSVParams().FalseText);
}

namespace {

void AppendShortest(std::string& out, double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// ISO 8601 of a serial: the date alone for a whole day, the time alone below one day; the
// number itself when no calendar date fits.
void AppendIsoDateTime(std::string& out, double serial) {
  TDateTimeParts t;
  if (!DecodeShownSerial(serial, t, 1000) || t.Year <= 0) {
    AppendShortest(out, serial);
    return;
  }
  char buf[48];
  const bool time = t.Hour || t.Minute || t.Second;
  int n = 0;
  if (t.Day != 0 || !time)
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.Year, t.Month, t.DayOfMonth);
  if (time)
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%s%02d:%02d:%02d",
                       n ? "T" : "", t.Hour, t.Minute, t.Second);
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

void TsCSVWriter::WriteDateTime(TStream&, uint32_t, uint32_t, double value, TCell* cell) {
  if (CSVParams().WriteValues) {
    std::string s;
    AppendIsoDateTime(s, value);
    AppendField(s, value < 0);
    return;
  }
  AppendField(FWorksheet->ReadAsTextWithSettings(cell, FWorkbook->FormatSettings), value < 0);
}

void TsCSVWriter::WriteError(TStream&, uint32_t, uint32_t, TsErrorValue value, TCell*) {
  AppendField(GetErrorValueStr(value));
}

void TsCSVWriter::WriteLabel(TStream&, uint32_t, uint32_t, const std::string& value, TCell*) {
  AppendField(value);
}

void TsCSVWriter::WriteNumber(TStream&, uint32_t, uint32_t, double value, TCell* cell) {
  const std::string& pattern = CSVParams().NumberFormat;
  std::string s;
  if (!pattern.empty() && FormatNumberPattern(pattern, value, FFormatSettings, s)) {
    AppendField(s, value < 0);
    return;
  }
  if (CSVParams().WriteValues) {
    s.clear();
    AppendShortest(s, value);
    AppendField(s, value < 0);
    return;
  }
  AppendField(FWorksheet->ReadAsTextWithSettings(cell, FFormatSettings), value < 0);
}

void TsCSVWriter::WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) {
  if (CSVParams().WriteFormulas) {
    const std::string formula = FWorksheet->ReadFormula(cell);
    if (!formula.empty()) {
      FCSVBuilder->AppendCell("=" + formula);
      return;
    }
  }
  // Formulas are written as their results, so no other program runs them; an empty result is
  // an empty field, so the row keeps its shape.
  switch (cell->ContentType) {
    case ctNumber: WriteNumber(stream, row, col, cell->NumberValue, cell); break;
    case ctText: WriteLabel(stream, row, col, std::string(cell->TextValue()), cell); break;
    case ctDateTime: WriteDateTime(stream, row, col, cell->DateTimeValue, cell); break;
    case ctBoolean: WriteBool(stream, row, col, cell->BoolValue, cell); break;
    case ctError: WriteError(stream, row, col, cell->ErrorValue, cell); break;
    default: FCSVBuilder->AppendCell(""); break;
  }
}

}  // namespace orla
