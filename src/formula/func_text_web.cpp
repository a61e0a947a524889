// Text functions of the web and of regular expressions: ENCODEURL, FILTERXML, REGEX, and
// BAHTTEXT and ROT13.
#define PCRE2_CODE_UNIT_WIDTH 8

#include <pcre2.h>

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <pugixml.hpp>

#include "orla/formula/args.h"
#include "orla/formula/array_value.h"
#include "orla/formula/eval.h"
#include "orla/formula/func_helpers.h"
#include "orla/numformat/nf_render.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// A text argument; false with r set when it is an error.
bool TextArg(R& r, TsExprArgs a, size_t i, std::string& out) {
  if (a.size() <= i) return FailWith(r, errArgError);
  if (a[i].ResultType == rtError) return FailWith(r, a[i].ResError);
  if (a[i].ResultType == rtCellRange || a[i].ResultType == rtArray)
    return FailWith(r, errWrongType);
  out = ArgToString(a[i]);
  return true;
}

// A small cache of compiled patterns keyed by their text, one per thread: a formula filled
// down a column compiles its pattern once. Emptied whole when it fills up.
template <class T>
class PatternCache {
 public:
  std::shared_ptr<T> Find(const std::string& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  void Put(const std::string& key, std::shared_ptr<T> value) {
    if (map_.size() >= kEntries) map_.clear();
    map_[key] = std::move(value);
  }

 private:
  static constexpr size_t kEntries = 64;
  absl::flat_hash_map<std::string, std::shared_ptr<T>> map_;
};

// ---- ROT13 and ENCODEURL --------------------------------------------------------------------

void FnRot13(R& r, TsExprArgs a, const TsEvalCall&) {
  std::string s;
  if (!TextArg(r, a, 0, s)) return;
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  r = TextResult(std::move(s));
}

// Every byte of the UTF-8 text but letters, digits, "-" and "_" as %XX; the empty text is
// #VALUE!.
void FnEncodeUrl(R& r, TsExprArgs a, const TsEvalCall&) {
  std::string s;
  if (!TextArg(r, a, 0, s)) return;
  if (s.empty()) {
    r = ErrorResult(errWrongType);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  r = TextResult(std::move(out));
}

// ---- BAHTTEXT -------------------------------------------------------------------------------

constexpr const char* kThaiDigits[] = {"ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่",
                                       "ห้า",  "หก",   "เจ็ด", "แปด", "เก้า"};
constexpr const char* kThaiPlaces[] = {"", "สิบ", "ร้อย", "พัน", "หมื่น", "แสน"};

// A number below a million in words; one in the units place after tens is "เอ็ด", a one in
// the tens place is "สิบ" alone and a two there "ยี่สิบ".
void ThaiBelowMillion(int64_t n, std::string& out) {
  int digits[6];
  for (int i = 0; i < 6; ++i) {
    digits[i] = static_cast<int>(n % 10);
    n /= 10;
  }
  for (int i = 5; i >= 0; --i) {
    const int d = digits[i];
    if (d == 0) continue;
    if (i == 1 && d == 1) {
      out += kThaiPlaces[1];
    } else if (i == 1 && d == 2) {
      out += "ยี่";
      out += kThaiPlaces[1];
    } else if (i == 0 && d == 1 && digits[1] != 0) {
      out += "เอ็ด";
    } else {
      out += kThaiDigits[d];
      out += kThaiPlaces[i];
    }
  }
}

// Whole numbers in groups of six digits joined by "ล้าน" (million).
void ThaiNumber(int64_t n, std::string& out) {
  if (n >= 1000000) {
    ThaiNumber(n / 1000000, out);
    out += "ล้าน";
    n %= 1000000;
  }
  ThaiBelowMillion(n, out);
}

// The amount in Thai words: baht, then satang (hundredths, rounded), "ถ้วน" when there are
// none; "ลบ" before a negative amount.
void FnBahtText(R& r, TsExprArgs a, const TsEvalCall&) {
  double x = 0.0;
  if (!ArgNumber(r, a, 0, x)) return;
  const bool negative = x < 0.0;
  x = RoundHalfAway15(std::fabs(x), 2);
  // Whole baht up to the 64-bit range (past 2^53 a double is whole already).
  if (x >= 9.2e18) {
    r = ErrorResult(errOverflow);
    return;
  }
  int64_t baht = static_cast<int64_t>(x);
  int64_t satang = std::llround((x - static_cast<double>(baht)) * 100.0);
  if (satang >= 100) {
    ++baht;
    satang -= 100;
  }
  std::string out;
  if (negative && (baht > 0 || satang > 0)) out += "ลบ";
  if (baht > 0) {
    ThaiNumber(baht, out);
    out += "บาท";
  } else if (satang == 0) {
    out += kThaiDigits[0];
    out += "บาท";
  }
  if (satang == 0) {
    out += "ถ้วน";
  } else {
    ThaiBelowMillion(satang, out);
    out += "สตางค์";
  }
  r = TextResult(std::move(out));
}

// ---- FILTERXML ------------------------------------------------------------------------------

// XML texts longer than this are refused before parsing.
constexpr size_t kMaxFilterXmlBytes = size_t{32} << 20;

// A document without a DOCTYPE: a declared entity could expand to any size, so LibreOffice's
// expansion of internal entities is not offered.
// An entity reference other than the five of XML and character references: pugixml would
// keep it as text where an XML reader refuses the document.
bool HasUnknownEntity(std::string_view xml) {
  static constexpr std::string_view kKnown[] = {"lt;", "gt;", "amp;", "apos;", "quot;"};
  for (size_t at = xml.find('&'); at != std::string_view::npos; at = xml.find('&', at + 1)) {
    const std::string_view rest = xml.substr(at + 1);
    if (!rest.empty() && rest[0] == '#') continue;
    bool known = false;
    for (std::string_view k : kKnown) known = known || rest.substr(0, k.size()) == k;
    if (!known) return true;
  }
  return false;
}

bool HasDoctype(std::string_view xml) {
  for (size_t at = xml.find("<!"); at != std::string_view::npos; at = xml.find("<!", at + 2)) {
    std::string_view rest = xml.substr(at + 2);
    if (rest.size() >= 7) {
      bool same = true;
      static constexpr char kWord[] = "DOCTYPE";
      for (size_t i = 0; i < 7; ++i) {
        char c = rest[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        same = same && c == kWord[i];
      }
      if (same) return true;
    }
  }
  return false;
}

struct CompiledXPath {
  pugi::xpath_query Query;
  explicit CompiledXPath(const std::string& text) : Query(text.c_str()) {}
};

struct ParsedXml {
  pugi::xml_document Doc;
  bool Ok = false;
};

// FILTERXML(xml; xpath): the string value of the first node the path selects (an array of
// them all, one a row, in an array formula); a number or boolean result as a number, a string
// result as text. XML that does not parse, or has a DOCTYPE, and a path that does not compile
// are #VALUE!; no node is #N/A.
void FnFilterXml(R& r, TsExprArgs a, const TsEvalCall& call) {
  std::string xml, path;
  if (!TextArg(r, a, 0, xml) || !TextArg(r, a, 1, path)) return;
  if (xml.empty() || path.empty() || xml.size() > kMaxFilterXmlBytes || HasDoctype(xml) ||
      HasUnknownEntity(xml)) {
    r = ErrorResult(errWrongType);
    return;
  }
  thread_local PatternCache<CompiledXPath> queries;
  std::shared_ptr<CompiledXPath> q = queries.Find(path);
  if (!q) {
    try {
      q = std::make_shared<CompiledXPath>(path);
    } catch (const pugi::xpath_exception&) {
      q = nullptr;
    }
    if (!q || !q->Query) {
      r = ErrorResult(errWrongType);
      return;
    }
    queries.Put(path, q);
  }
  // The last document parsed stays for the calls that ask it another question.
  thread_local std::string lastXml;
  thread_local std::unique_ptr<ParsedXml> lastDoc;
  if (!lastDoc || lastXml != xml) {
    lastDoc = std::make_unique<ParsedXml>();
    lastXml.clear();
    const pugi::xml_parse_result res = lastDoc->Doc.load_buffer(
        xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    lastDoc->Ok = static_cast<bool>(res) && lastDoc->Doc.document_element();
    if (xml.size() <= (size_t{1} << 20)) lastXml = xml;
  }
  if (!lastDoc->Ok) {
    r = ErrorResult(errWrongType);
    return;
  }
  try {
    const pugi::xpath_query& query = q->Query;
    switch (query.return_type()) {
      case pugi::xpath_type_number: r = FloatResult(query.evaluate_number(lastDoc->Doc)); return;
      case pugi::xpath_type_boolean:
        r = IntegerResult(query.evaluate_boolean(lastDoc->Doc) ? 1 : 0);
        return;
      case pugi::xpath_type_string:
        r = TextResult(query.evaluate_string(lastDoc->Doc));
        return;
      default: break;
    }
    const pugi::xpath_node_set nodes = query.evaluate_node_set(lastDoc->Doc);
    if (nodes.empty()) {
      r = ErrorResult(errArgError);
      return;
    }
    // A node's string value: an element's is all the text within it.
    thread_local const pugi::xpath_query stringValue("string(.)");
    auto text = [](const pugi::xpath_node& n) { return stringValue.evaluate_string(n); };
    if (!call.ArrayContext || nodes.size() == 1) {
      r = TextResult(text(nodes.first()));
      return;
    }
    if (nodes.size() > kMaxArrayValueItems) {
      r = ErrorResult(errOverflow);
      return;
    }
    TsArrayValue& arr = NewArrayResult(static_cast<uint32_t>(nodes.size()), 1, r);
    for (const pugi::xpath_node& n : nodes) arr.AddString(text(n));
  } catch (const pugi::xpath_exception&) {
    r = ErrorResult(errWrongType);
  }
}

// ---- REGEX ----------------------------------------------------------------------------------

// Bounds of one match: backtracking steps, nesting depth and heap (KiB). A pattern that needs
// more makes the call #VALUE! instead of running for minutes.
constexpr uint32_t kRegexMatchLimit = 1000000;
constexpr uint32_t kRegexDepthLimit = 10000;
constexpr uint32_t kRegexHeapLimitKiB = 32 * 1024;

class CompiledRegex {
 public:
  ~CompiledRegex() {
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }
  bool Compile(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                          nullptr);
    if (!code_) return false;
    context_ = pcre2_match_context_create(nullptr);
    if (!context_) throw std::bad_alloc();
    pcre2_set_match_limit(context_, kRegexMatchLimit);
    pcre2_set_depth_limit(context_, kRegexDepthLimit);
    pcre2_set_heap_limit(context_, kRegexHeapLimitKiB);
    uint32_t groups = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
    groups_ = groups;
    return true;
  }
  const pcre2_code* Code() const { return code_; }
  pcre2_match_context* Context() const { return context_; }
  uint32_t Groups() const { return groups_; }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  uint32_t groups_ = 0;
};

struct MatchData {
  pcre2_match_data* Data;
  explicit MatchData(const pcre2_code* code) : Data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!Data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(Data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

// The replacement with "$0".."$n" for the groups matched and "\" taking the next character as
// it is; a "$" before anything else, or a group the pattern lacks, is false.
bool ExpandReplacement(std::string_view rep, std::string_view subject, const PCRE2_SIZE* ov,
                       uint32_t groups, std::string& out) {
  for (size_t i = 0; i < rep.size(); ++i) {
    const char c = rep[i];
    if (c == '\\') {
      if (++i >= rep.size()) return false;
      out += rep[i];
    } else if (c == '$') {
      if (++i >= rep.size() || rep[i] < '0' || rep[i] > '9') return false;
      uint32_t g = static_cast<uint32_t>(rep[i] - '0');
      if (g > groups) return false;
      // Further digits belong to the number while it names a group.
      while (i + 1 < rep.size() && rep[i + 1] >= '0' && rep[i + 1] <= '9' &&
             g * 10 + static_cast<uint32_t>(rep[i + 1] - '0') <= groups) {
        g = g * 10 + static_cast<uint32_t>(rep[++i] - '0');
      }
      if (ov[2 * g] != PCRE2_UNSET) out.append(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    } else {
      out += c;
    }
  }
  return true;
}

// REGEX(text; pattern; replacement; flags or occurrence), LibreOffice's form: without a
// replacement the match (the occurrence's, else the first) or #N/A; with one, the text with
// the first match replaced, every match with the flag "g", or only the occurrence given (0
// replaces nothing). A pattern that does not compile, a bad replacement or flag, or a match
// that reaches the bounds is #VALUE!.
void FnRegex(R& r, TsExprArgs a, const TsEvalCall&) {
  std::string text, pattern, replacement;
  if (!TextArg(r, a, 0, text) || !TextArg(r, a, 1, pattern)) return;
  const bool replacing = HasArg(a, 2);
  if (replacing && !TextArg(r, a, 2, replacement)) return;
  bool global = false;
  int64_t occurrence = 1;
  if (HasArg(a, 3)) {
    const R& f = a[3];
    if (f.ResultType == rtError) {
      r = ErrorResult(f.ResError);
      return;
    }
    const TCell* c = f.ResultType == rtCell ? ArgToCell(f) : nullptr;
    const bool isText = f.ResultType == rtString || (c && c->ContentType == ctText);
    if (isText) {
      const std::string flags = ArgToString(f);
      if (flags == "g" || flags == "G") {
        global = true;
      } else if (!flags.empty()) {
        r = ErrorResult(errWrongType);
        return;
      }
    } else {
      const double n = ArgToFloat(f);
      if (std::isnan(n) || n < 0.0) {
        r = ErrorResult(errWrongType);
        return;
      }
      occurrence = n > 1e15 ? int64_t{1000000000000000} : static_cast<int64_t>(n);
    }
  }
  if (replacing && occurrence == 0) {
    r = TextResult(std::move(text));
    return;
  }
  if (!replacing && occurrence == 0) {
    r = ErrorResult(errWrongType);
    return;
  }

  thread_local PatternCache<CompiledRegex> cache;
  std::shared_ptr<CompiledRegex> re = cache.Find(pattern);
  if (!re) {
    re = std::make_shared<CompiledRegex>();
    if (!re->Compile(pattern)) {
      r = ErrorResult(errWrongType);
      return;
    }
    cache.Put(pattern, re);
  }
  MatchData md(re->Code());
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
  std::string out;
  size_t copied = 0;  // text up to here is in out
  size_t start = 0;
  int64_t seen = 0;
  bool lastEmpty = false;
  while (start <= text.size()) {
    uint32_t options = lastEmpty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    int rc = pcre2_match(re->Code(), subject, text.size(), start, options, md.Data, re->Context());
    if (rc == PCRE2_ERROR_NOMATCH && lastEmpty) {
      // No non-empty match where the empty one was: step one character on.
      lastEmpty = false;
      size_t next = start;
      Utf8Next(text, next);
      if (start >= text.size()) break;
      start = next;
      continue;
    }
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      r = ErrorResult(errWrongType);
      return;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.Data);
    ++seen;
    const bool take = global || seen == occurrence;
    if (take && !replacing) {
      r = TextResult(text.substr(ov[0], ov[1] - ov[0]));
      return;
    }
    if (take) {
      out.append(text, copied, ov[0] - copied);
      if (!ExpandReplacement(replacement, text, ov, re->Groups(), out)) {
        r = ErrorResult(errWrongType);
        return;
      }
      copied = ov[1];
      if (IsTextTooLong(out)) {
        r = ErrorResult(errWrongType);
        return;
      }
      if (!global) break;
    }
    lastEmpty = ov[0] == ov[1];
    start = ov[1];
  }
  if (!replacing) {
    r = ErrorResult(errArgError);
    return;
  }
  out.append(text, copied, std::string::npos);
  r = TextResult(std::move(out));
}

const TsFunctionHandlerEntry kTextWeb[] = {
    {"BAHTTEXT", FnBahtText}, {"ENCODEURL", FnEncodeUrl}, {"FILTERXML", FnFilterXml},
    {"REGEX", FnRegex},       {"ROT13", FnRot13},
};

}  // namespace

std::span<const TsFunctionHandlerEntry> TextWebFunctionHandlers() { return kTextWeb; }

}  // namespace orla
