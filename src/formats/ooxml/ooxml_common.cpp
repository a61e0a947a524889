/*
 * Turns text, cell positions, package paths and dates between the form the package stores and the
 * form the program uses, keeping no state of its own between calls. XEscapeAt is the one test for
 * an escape: DecodeXEscapes uses it to replace escapes, and AppendSharedText uses it to find
 * literal text that would be mistaken for one. The parsers report failure through their result, a
 * false or an empty string, so the caller has to check it before using the output. LocalName lets
 * Child find elements whatever namespace prefix a writer chose.
 */
#include "ooxml_common.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "orla/io/codepage.h"
#include "orla/io/xml_utils.h"
#include "orla/model/helpers.h"
#include "orla/model/types.h"

namespace orla::ooxml {

std::string_view LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view RelTypeName(std::string_view type) {
  size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length 7 "_xHHHH_" at p (p + 7 <= end); -1 when it is none, else the code unit.
int XEscapeAt(const char* p, const char* end) {
  // The length test stands first because p[6] is read next. "_x0041_" gives 0x41.
  if (end - p < 7 || p[0] != '_' || p[1] != 'x' || p[6] != '_') return -1;
  int v = 0;
  for (int i = 2; i < 6; ++i) {
    int h = HexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

void DecodeXEscapes(std::string& text) {
  size_t first = text.find("_x");
  if (first == std::string::npos) return;
  std::string out(text, 0, first);
  const char* p = text.data() + first;
  const char* end = text.data() + text.size();
  while (p < end) {
    int v = *p == '_' ? XEscapeAt(p, end) : -1;
    if (v < 0) {
      out += *p++;
      continue;
    }
    // The scan goes on behind the escape and does not look at decoded text again, so
    // "_x005F_x0041_" gives "_" and then plain "x0041_", not "A".
    p += 7;
    uint32_t cp = static_cast<uint32_t>(v);
    // A surrogate pair is two escapes.
    if (cp >= 0xD800 && cp < 0xDC00) {
      int lo = XEscapeAt(p, end);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Escapes D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
        p += 7;
      } else {
        // Only the high half is replaced; p has not moved past what follows, so the next round
        // reads that on its own.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUTF8(out, cp);
  }
  text.swap(out);
}

namespace {

// True when the text holds a control character that XML forbids (all but tab, LF and CR);
// without an early exit, so that the loop vectorises.
bool HasForbiddenControl(std::string_view text) {
  unsigned bad = 0;
  for (const char ch : text) {
    const unsigned c = static_cast<unsigned char>(ch);
    // The mask has bits 9, 10 and 13 clear, for tab, LF and CR. The shift is evaluated only below
    // 0x20, which keeps it within 32 bits.
    bad |= c < 0x20 ? (0xFFFFD9FFu >> c) & 1u : 0u;
  }
  return bad != 0;
}

}  // namespace

void AppendSharedText(std::string& out, std::string_view text) {
  if (!HasForbiddenControl(text)) {
    size_t from = 0;
    // The search resumes at i + 1, not behind the escape, since two can share an underscore: in
    // "_x0041_x0042_" both the first and the middle "_" need escaping.
    for (size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i + 1)) {
      if (XEscapeAt(text.data() + i, text.data() + text.size()) < 0) continue;
      AppendXMLText(out, text.substr(from, i - from), true);
      out += "_x005F";
      // The underscore itself stays in the pending text, so "_x005F" is followed by the original
      // "_x0041_".
      from = i;
    }
    AppendXMLText(out, text.substr(from), true);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char* d = text.data();
  const size_t n = text.size();
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(d[i]);
    if (c != '_' && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')) continue;
    if (c == '_' && XEscapeAt(d + i, d + n) < 0) continue;
    AppendXMLText(out, text.substr(from, i - from), true);
    if (c == '_') {
      out += "_x005F";
      from = i;
    } else {
      // Only bytes below 0x20 get here, so two hex digits are enough: 0x1F becomes "_x001F_".
      const char escape[] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
      out.append(escape, sizeof escape);
      from = i + 1;
    }
  }
  AppendXMLText(out, text.substr(from), true);
}

void AppendAttr(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendXMLText(out, value, true);
  out += '"';
}

bool XmlTrue(std::string_view s) { return s == "1" || SameText(s, "true"); }

bool ParseA1(std::string_view text, uint32_t& row, uint32_t& col) {
  size_t i = 0;
  uint64_t c = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch < 'A' || ch > 'Z') break;
    // Letters count from 1, without a zero digit: "AA" is 1 * 26 + 1 = 27, which is column 26 once
    // the 1 is taken off below.
    c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
    // Testing after each letter keeps c within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow. The outputs are set only on success.
    if (c > 0xFFFFFFFFull) return false;
    ++i;
  }
  if (i == 0 || i == text.size()) return false;
  uint64_t r = 0;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + static_cast<uint64_t>(ch - '0');
    if (r > 0xFFFFFFFFull) return false;
  }
  // Row 0 has to go here, or r - 1 would wrap to the largest row.
  if (r == 0) return false;
  row = static_cast<uint32_t>(r - 1);
  col = static_cast<uint32_t>(c - 1);
  return true;
}

std::string ResolveTarget(std::string_view sourcePart, std::string_view target) {
  if (target.empty() || target.find("://") != std::string_view::npos ||
      target.substr(0, 7) == "mailto:")
    return {};
  std::vector<std::string> segs;
  std::string_view path = target;
  if (path.front() == '/') {
    path.remove_prefix(1);
  } else {
    size_t slash = sourcePart.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view{} : sourcePart.substr(0, slash);
    size_t start = 0;
    while (start < dir.size()) {
      size_t e = dir.find('/', start);
      if (e == std::string_view::npos) e = dir.size();
      if (e > start) segs.emplace_back(dir.substr(start, e - start));
      start = e + 1;
    }
  }
  size_t start = 0;
  // Empty and "." segments drop out and ".." removes one collected directory: "../comments1.xml"
  // from "xl/worksheets/sheet1.xml" starts with xl, worksheets and ends as "xl/comments1.xml".
  while (start <= path.size()) {
    size_t e = path.find('/', start);
    if (e == std::string_view::npos) e = path.size();
    std::string_view seg = path.substr(start, e - start);
    if (seg == "..") {
      if (segs.empty()) return {};  // outside the package
      segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.emplace_back(seg);
    }
    start = e + 1;
  }
  std::string out;
  for (const std::string& s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

std::string RelsPartOf(std::string_view part) {
  size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) +
         ".rels";
}

bool LoadPart(TStreamUnzipper& unzip, const std::string& part, pugi::xml_document& doc) {
  return LoadZipXMLPart(unzip, part, doc, kMaxSmallPartSize);
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) return c;
  return {};
}

namespace {

// Days from 1899-12-30 to the civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves day 0 to 1970-01-01 and 25569 moves it on to 1899-12-30, so 1970-01-01 gives
  // 25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

bool Digits(std::string_view s, size_t pos, size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool ParseISODateTime(std::string_view s, double& value) {
  double days = 0;
  size_t p = 0;
  int y, m, d;
  // A time alone such as "12:00:00" fails the four-digit test at the colon and goes on below with
  // p at 0 and no days.
  if (Digits(s, 0, 4, y) && s.size() >= 10 && s[4] == '-' && Digits(s, 5, 2, m) && s[7] == '-' &&
      Digits(s, 8, 2, d)) {
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    days = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
    p = 10;
    if (p == s.size()) {
      value = days;
      return true;
    }
    if (s[p] != 'T') return false;
    ++p;
  } else if (!s.empty() && s[0] == 'T') {
    p = 1;
  }
  int hh, mm, ss = 0;
  if (!Digits(s, p, 2, hh) || p + 2 >= s.size() || s[p + 2] != ':' || !Digits(s, p + 3, 2, mm))
    return false;
  p += 5;
  double frac = 0;
  if (p < s.size() && s[p] == ':') {
    if (!Digits(s, p + 1, 2, ss)) return false;
    p += 3;
    if (p < s.size() && s[p] == '.') {
      size_t q = p + 1;
      double scale = 0.1;
      while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
        frac += (s[q] - '0') * scale;
        scale /= 10;
        ++q;
      }
      p = q;
    }
  }
  if (p < s.size() && s[p] == 'Z') ++p;
  // Nothing may follow the time. Hour 24 and second 60 are accepted, so "T24:00" gives 1.0.
  if (p != s.size() || hh > 24 || mm > 59 || ss > 60) return false;
  value = days + (hh * 3600.0 + mm * 60.0 + ss + frac) / 86400.0;
  return true;
}

void AppendDouble(std::string& out, double v) {
  char buf[32];
  // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
  // r.ec needs no test.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string ARGB(TsColor c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "FF";
  // Red is the lowest byte of a TsColor, so 0x0000FF gives "FFFF0000".
  for (int shift : {0, 8, 16}) {
    const unsigned b = (c >> shift) & 0xFF;
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
  }
  return s;
}

std::string CodeNameText(std::string_view text) {
  // The limit counts bytes, not characters.
  if (text.size() > 255 || !IsValidUTF8(text)) return {};
  return std::string(text);
}

}  // namespace orla::ooxml
