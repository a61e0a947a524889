#include "model/helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "model/basic.h"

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
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0;
  return n;
}

std::string RichTextToStr(std::string_view text, const TsRichTextParams& params) {
  std::string out(text);
  if (params.empty()) {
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
  TsRichTextParams parsed;
  if (!runs.empty()) {
    for (const std::string& run : SplitText(runs, ';')) {
      std::vector<std::string> fields = SplitText(run, ',');
      TsRichTextParam p;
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
    if ((b & 0xC0) != 0x80) ++charPos;
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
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
  if (text.size() == 1) return std::string();
  std::string out;
  std::string_view inner = text.substr(1, text.size() - 2);
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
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
    if (i + 2 >= rest.size()) return {};
    const int hi = hex(rest[i + 1]);
    const int lo = hex(rest[i + 2]);
    if (hi < 0 || lo < 0) return {};
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

std::string AnalyzeCompareStr(std::string_view criteria, TsCompareOperator& op) {
  op = copEqual;
  if (criteria.size() < 2) return std::string(criteria);
  struct Prefix {
    std::string_view text;
    TsCompareOperator op;
  };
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
  cell.Worksheet = nullptr;
}

void InitCell(TsWorksheet* worksheet, uint32_t row, uint32_t col, TCell& cell) {
  InitCellRecord(cell);
  cell.Worksheet = worksheet;
  cell.Row = row;
  cell.Col = col;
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
  auto noBorders = [](const TsCellFormat* f) {
    return f == nullptr || !f->UsedFormattingFields.Contains(uffBorder) || f->Border.Empty();
  };
  bool none1 = noBorders(fmt1), none2 = noBorders(fmt2);
  if (none1 && none2) return true;
  if (none1 != none2) return false;
  return fmt1->Border == fmt2->Border && fmt1->BorderStyles == fmt2->BorderStyles;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool SameFontParams(const TsFont* font, std::string_view name, float size, TsFontStyles style,
                    TsColor color, TsFontPosition position) {
  if (font == nullptr) return false;
  return SameText(font->FontName, name) && std::fabs(font->Size - size) < 0.001f &&
         font->Style == style && font->Color == color && font->Position == position;
}

bool SameFont(const TsFont* font1, const TsFont* font2) {
  if (font1 == nullptr && font2 == nullptr) return true;
  if (font2 == nullptr) return false;
  return SameFontParams(font1, font2->FontName, font2->Size, font2->Style, font2->Color,
                        font2->Position);
}

// ---------------------------------------------------------------------------------------------
// FormatText

int64_t TsFormatArg::AsInt() const {
  switch (kind_) {
    case kInt:
      return i_;
    case kUInt:
      return static_cast<int64_t>(u_);
    case kFloat:
      return std::isfinite(f_) && std::fabs(f_) < 9.2e18 ? static_cast<int64_t>(f_) : 0;
    case kString:
      break;
  }
  return 0;
}

uint64_t TsFormatArg::AsUInt() const {
  return kind_ == kUInt ? u_ : static_cast<uint64_t>(AsInt());
}

double TsFormatArg::AsFloat() const {
  switch (kind_) {
    case kInt:
      return static_cast<double>(i_);
    case kUInt:
      return static_cast<double>(u_);
    case kFloat:
      return f_;
    case kString:
      break;
  }
  return 0.0;
}

namespace {

std::string ToChars(double v, std::chars_format f, int prec) {
  char buf[400];
  auto r = prec < 0 ? std::to_chars(buf, buf + sizeof buf, v, f)
                    : std::to_chars(buf, buf + sizeof buf, v, f, prec);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string FormatFloat(double v, char type, int prec) {
  if (std::isnan(v)) return "Nan";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  switch (type) {
    case 'f':
    case 'm':
      return ToChars(v, std::chars_format::fixed, prec < 0 ? 2 : std::min(prec, 18));
    case 'n': {
      std::string s = ToChars(v, std::chars_format::fixed, prec < 0 ? 2 : std::min(prec, 18));
      size_t start = (s[0] == '-') ? 1 : 0;
      size_t dot = s.find('.');
      size_t intEnd = dot == std::string::npos ? s.size() : dot;
      std::string out = s.substr(0, start);
      for (size_t i = start; i < intEnd; ++i) {
        if (i > start && (intEnd - i) % 3 == 0) out += ',';
        out += s[i];
      }
      out += s.substr(intEnd);
      return out;
    }
    case 'e': {
      int digits = prec < 0 ? 15 : std::clamp(prec, 1, 18);
      std::string s = ToChars(v, std::chars_format::scientific, digits - 1);
      size_t e = s.find('e');
      if (e == std::string::npos) return s;
      std::string mant = s.substr(0, e);
      int exp = std::atoi(s.c_str() + e + 1);
      std::string es = std::to_string(exp < 0 ? -exp : exp);
      while (es.size() < 3) es.insert(es.begin(), '0');
      return mant + "E" + (exp < 0 ? "-" : "+") + es;
    }
    default: {  // 'g'
      std::string s = prec < 0 ? ToChars(v, std::chars_format::general, -1)
                               : ToChars(v, std::chars_format::general, std::clamp(prec, 1, 18));
      for (char& c : s)
        if (c == 'e') c = 'E';
      return s;
    }
  }
}

}  // namespace

std::string TsFormatArg::AsString() const {
  switch (kind_) {
    case kInt:
      return std::to_string(i_);
    case kUInt:
      return std::to_string(u_);
    case kFloat:
      return FormatFloat(f_, 'g', -1);
    case kString:
      break;
  }
  return std::string(s_);
}

std::string FormatText(std::string_view fmt, std::initializer_list<TsFormatArg> args) {
  std::string out;
  const TsFormatArg* argv = args.begin();
  size_t argc = args.size();
  size_t next = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    char ch = fmt[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    auto readNum = [&](int& n) {
      bool any = false;
      n = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        if (n < 100000) n = n * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int num = 0;
    size_t save = i;
    if (readNum(num) && i < fmt.size() && fmt[i] == ':') {
      next = static_cast<size_t>(num);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0, prec = -1;
    readNum(width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      readNum(prec);
    }
    if (i >= fmt.size() || next >= argc) {
      // Malformed or missing argument: keep the directive as written.
      out.append(fmt.substr(start, (i < fmt.size() ? i + 1 : i) - start));
      if (i < fmt.size()) ++i;
      continue;
    }
    char type = static_cast<char>(AsciiLower(fmt[i]));
    const TsFormatArg& a = argv[next];
    std::string s;
    switch (type) {
      case 'd':
      case 'u': {
        s = type == 'u' ? std::to_string(a.AsUInt()) : std::to_string(a.AsInt());
        bool neg = !s.empty() && s[0] == '-';
        if (prec > 0 && static_cast<int>(s.size()) - neg < prec)
          s.insert(neg ? 1 : 0, static_cast<size_t>(prec - (static_cast<int>(s.size()) - neg)),
                   '0');
        break;
      }
      case 'x': {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, a.AsUInt(), 16);
        s.assign(buf, r.ptr);
        for (char& c : s)
          if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (prec > 0 && static_cast<int>(s.size()) < prec)
          s.insert(0, static_cast<size_t>(prec) - s.size(), '0');
        break;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g':
        s = FormatFloat(a.AsFloat(), type, prec);
        break;
      case 's':
        s = a.AsString();
        if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s.resize(static_cast<size_t>(prec));
        break;
      default:
        out.append(fmt.substr(start, i + 1 - start));
        ++i;
        continue;
    }
    ++i;
    ++next;
    if (static_cast<int>(s.size()) < width) {
      std::string pad(static_cast<size_t>(width) - s.size(), ' ');
      s = left ? s + pad : pad + s;
    }
    out += s;
  }
  return out;
}

}  // namespace orla
