/*
 * Decodes HTML character references to UTF-8 and splits one start tag into a list of lower-case
 * names and trimmed values. Text goes from the two public decoders through Decode, which asks
 * FindHTMLEntity at the ampersands it meets; that function consults kEntities through two maps
 * built on first use. TsHTMLAttrList is filled again for one tag after another: Parse resets the
 * count, NextSlot hands out old slots before it makes new ones, and ParseStyle appends the CSS
 * declarations behind the attributes. The list ends at count_, not at the size of items_, and
 * slots beyond count_ still hold strings of earlier tags.
 */
#include "orla/io/html_utils.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

#include "orla/model/helpers.h"
#include "orla/model/types.h"

namespace orla {

namespace {

// Names and code points are those of HTML 4.01 ("apos": 39); a few replacements differ from the
// code point on purpose: nbsp is an ordinary space, the joiners and the direction mark vanish.
constexpr TsHTMLEntity kEntities[] = {
    {"Aacute", "\xC3\x81", 193},
    {"aacute", "\xC3\xA1", 225},
    {"Acirc", "\xC3\x82", 194},
    {"acirc", "\xC3\xA2", 226},
    {"acute", "\xC2\xB4", 180},
    {"AElig", "\xC3\x86", 198},
    {"aelig", "\xC3\xA6", 230},
    {"Agrave", "\xC3\x80", 192},
    {"agrave", "\xC3\xA0", 224},
    {"alefsym", "\xE2\x84\xB5", 8501},
    {"Alpha", "\xCE\x91", 913},
    {"alpha", "\xCE\xB1", 945},
    {"amp", "\x26", 38},
    {"and", "\xE2\x88\xA7", 8743},
    {"ang", "\xE2\x88\xA0", 8736},
    {"apos", "\x27", 39},
    {"Aring", "\xC3\x85", 197},
    {"aring", "\xC3\xA5", 229},
    {"asymp", "\xE2\x89\x88", 8776},
    {"Atilde", "\xC3\x83", 195},
    {"atilde", "\xC3\xA3", 227},
    {"Auml", "\xC3\x84", 196},
    {"auml", "\xC3\xA4", 228},
    {"bdquo", "\xE2\x80\x9E", 8222},
    {"Beta", "\xCE\x92", 914},
    {"beta", "\xCE\xB2", 946},
    {"brvbar", "\xC2\xA6", 166},
    {"bull", "\xE2\x80\xA2", 8226},
    {"cap", "\xE2\x88\xA9", 8745},
    {"Ccedil", "\xC3\x87", 199},
    {"ccedil", "\xC3\xA7", 231},
    {"cedil", "\xC2\xB8", 184},
    {"cent", "\xC2\xA2", 162},
    {"Chi", "\xCE\xA7", 935},
    {"chi", "\xCF\x87", 967},
    {"circ", "\xCB\x86", 710},
    {"clubs", "\xE2\x99\xA3", 9827},
    {"cong", "\xE2\x89\x85", 8773},
    {"copy", "\xC2\xA9", 169},
    {"crarr", "\xE2\x86\xB5", 8629},
    {"cup", "\xE2\x88\xAA", 8746},
    {"curren", "\xC2\xA4", 164},
    {"Dagger", "\xE2\x80\xA1", 8225},
    {"dagger", "\xE2\x80\xA0", 8224},
    {"dArr", "\xE2\x87\x93", 8659},
    {"darr", "\xE2\x86\x93", 8595},
    {"deg", "\xC2\xB0", 176},
    {"Delta", "\xCE\x94", 916},
    {"delta", "\xCE\xB4", 948},
    {"diams", "\xE2\x99\xA6", 9830},
    {"divide", "\xC3\xB7", 247},
    {"Eacute", "\xC3\x89", 201},
    {"eacute", "\xC3\xA9", 233},
    {"Ecirc", "\xC3\x8A", 202},
    {"ecirc", "\xC3\xAA", 234},
    {"Egrave", "\xC3\x88", 200},
    {"egrave", "\xC3\xA8", 232},
    {"empty", "\xE2\x88\x85", 8709},
    {"emsp", "\xE2\x80\x83", 8195},
    {"ensp", "\xE2\x80\x82", 8194},
    {"Epsilon", "\xCE\x95", 917},
    {"epsilon", "\xCE\xB5", 949},
    {"equiv", "\xE2\x89\xA1", 8801},
    {"Eta", "\xCE\x97", 919},
    {"eta", "\xCE\xB7", 951},
    {"ETH", "\xC3\x90", 208},
    {"eth", "\xC3\xB0", 240},
    {"Euml", "\xC3\x8B", 203},
    {"euml", "\xC3\xAB", 235},
    {"euro", "\xE2\x82\xAC", 8364},
    {"exist", "\xE2\x88\x83", 8707},
    {"fnof", "\xC6\x92", 402},
    {"forall", "\xE2\x88\x80", 8704},
    {"frac12", "\xC2\xBD", 189},
    {"frac14", "\xC2\xBC", 188},
    {"frac34", "\xC2\xBE", 190},
    {"frasl", "\xE2\x81\x84", 8260},
    {"Gamma", "\xCE\x93", 915},
    {"gamma", "\xCE\xB3", 947},
    {"ge", "\xE2\x89\xA5", 8805},
    {"gt", "\x3E", 62},
    {"hArr", "\xE2\x87\x94", 8660},
    {"harr", "\xE2\x86\x94", 8596},
    {"hearts", "\xE2\x99\xA5", 9829},
    {"hellip", "\xE2\x80\xA6", 8230},
    {"Iacute", "\xC3\x8D", 205},
    {"iacute", "\xC3\xAD", 237},
    {"Icirc", "\xC3\x8E", 206},
    {"icirc", "\xC3\xAE", 238},
    {"iexcl", "\xC2\xA1", 161},
    {"Igrave", "\xC3\x8C", 204},
    {"igrave", "\xC3\xAC", 236},
    {"image", "\xE2\x84\x91", 8465},
    {"infin", "\xE2\x88\x9E", 8734},
    {"int", "\xE2\x88\xAB", 8747},
    {"Iota", "\xCE\x99", 921},
    {"iota", "\xCE\xB9", 953},
    {"iquest", "\xC2\xBF", 191},
    {"isin", "\xE2\x88\x88", 8712},
    {"Iuml", "\xC3\x8F", 207},
    {"iuml", "\xC3\xAF", 239},
    {"Kappa", "\xCE\x9A", 922},
    {"kappa", "\xCE\xBA", 954},
    {"Lambda", "\xCE\x9B", 923},
    {"lambda", "\xCE\xBB", 955},
    {"lang", "\xE2\x9F\xA8", 9001},
    {"laquo", "\xC2\xAB", 171},
    {"lArr", "\xE2\x87\x90", 8656},
    {"larr", "\xE2\x86\x90", 8592},
    {"lceil", "\xE2\x8C\x88", 8968},
    {"ldquo", "\xE2\x80\x9C", 8220},
    {"le", "\xE2\x89\xA4", 8804},
    {"lfloor", "\xE2\x8C\x8A", 8970},
    {"lowast", "\xE2\x88\x97", 8727},
    {"loz", "\xE2\x97\x8A", 9674},
    {"lrm", "\xE2\x80\x8E", 8206},
    {"lsaquo", "\xE2\x80\xB9", 8249},
    {"lsquo", "\xE2\x80\x98", 8216},
    {"lt", "\x3C", 60},
    {"macr", "\xC2\xAF", 175},
    {"mdash", "\xE2\x80\x94", 8212},
    {"micro", "\xC2\xB5", 181},
    {"middot", "\xC2\xB7", 183},
    {"minus", "\xE2\x88\x92", 8722},
    {"Mu", "\xCE\x9C", 924},
    {"mu", "\xCE\xBC", 956},
    {"nabla", "\xE2\x88\x87", 8711},
    {"nbsp", "\x20", 160},
    {"ndash", "\xE2\x80\x93", 8211},
    {"ne", "\xE2\x89\xA0", 8800},
    {"ni", "\xE2\x88\x8B", 8715},
    {"not", "\xC2\xAC", 172},
    {"notin", "\xE2\x88\x89", 8713},
    {"nsub", "\xE2\x8A\x84", 8836},
    {"Ntilde", "\xC3\x91", 209},
    {"ntilde", "\xC3\xB1", 241},
    {"Nu", "\xCE\x9D", 925},
    {"nu", "\xCE\xBD", 957},
    {"Oacute", "\xC3\x93", 211},
    {"oacute", "\xC3\xB3", 243},
    {"Ocirc", "\xC3\x94", 212},
    {"ocirc", "\xC3\xB4", 244},
    {"OElig", "\xC5\x92", 338},
    {"oelig", "\xC5\x93", 339},
    {"Ograve", "\xC3\x92", 210},
    {"ograve", "\xC3\xB2", 242},
    {"oline", "\xE2\x80\xBE", 8254},
    {"Omega", "\xCE\xA9", 937},
    {"omega", "\xCF\x89", 969},
    {"Omicron", "\xCE\x9F", 927},
    {"omicron", "\xCE\xBF", 959},
    {"oplus", "\xE2\x8A\x95", 8853},
    {"or", "\xE2\x88\xA8", 8744},
    {"ordf", "\xC2\xAA", 170},
    {"ordm", "\xC2\xBA", 186},
    {"Oslash", "\xC3\x98", 216},
    {"oslash", "\xC3\xB8", 248},
    {"Otilde", "\xC3\x95", 213},
    {"otilde", "\xC3\xB5", 245},
    {"otimes", "\xE2\x8A\x97", 8855},
    {"Ouml", "\xC3\x96", 214},
    {"ouml", "\xC3\xB6", 246},
    {"para", "\xC2\xB6", 182},
    {"part", "\xE2\x88\x82", 8706},
    {"permil", "\xE2\x80\xB0", 8240},
    {"perp", "\xE2\x8A\xA5", 8869},
    {"Phi", "\xCE\xA6", 934},
    {"phi", "\xCF\x86", 966},
    {"Pi", "\xCE\xA0", 928},
    {"pi", "\xCF\x80", 960},
    {"piv", "\xCF\x96", 982},
    {"plusmn", "\xC2\xB1", 177},
    {"pound", "\xC2\xA3", 163},
    {"Prime", "\xE2\x80\xB3", 8243},
    {"prime", "\xE2\x80\xB2", 8242},
    {"prod", "\xE2\x88\x8F", 8719},
    {"prop", "\xE2\x88\x9D", 8733},
    {"Psi", "\xCE\xA8", 936},
    {"psi", "\xCF\x88", 968},
    {"quot", "\x22", 34},
    {"radic", "\xE2\x88\x9A", 8730},
    {"rang", "\xE2\x9F\xA9", 9002},
    {"raquo", "\xC2\xBB", 187},
    {"rArr", "\xE2\x87\x92", 8658},
    {"rarr", "\xE2\x86\x92", 8594},
    {"rceil", "\xE2\x8C\x89", 8969},
    {"rdquo", "\xE2\x80\x9D", 8221},
    {"real", "\xE2\x84\x9C", 8476},
    {"reg", "\xC2\xAE", 174},
    {"rfloor", "\xE2\x8C\x8B", 8971},
    {"Rho", "\xCE\xA1", 929},
    {"rho", "\xCF\x81", 961},
    {"rlm", "", 8207},
    {"rsaquo", "\xE2\x80\xBA", 8250},
    {"rsquo", "\xE2\x80\x99", 8217},
    {"sbquo", "\xE2\x80\x9A", 8218},
    {"Scaron", "\xC5\xA0", 352},
    {"scaron", "\xC5\xA1", 353},
    {"sdot", "\xE2\x8B\x85", 8901},
    {"sect", "\xC2\xA7", 167},
    {"shy", "\xC2\xAD", 173},
    {"Sigma", "\xCE\xA3", 931},
    {"sigma", "\xCF\x83", 963},
    {"sigmaf", "\xCF\x82", 962},
    {"sim", "\xE2\x88\xBC", 8764},
    {"spades", "\xE2\x99\xA0", 9824},
    {"sub", "\xE2\x8A\x82", 8834},
    {"sube", "\xE2\x8A\x86", 8838},
    {"sum", "\xE2\x88\x91", 8721},
    {"sup", "\xE2\x8A\x83", 8835},
    {"sup1", "\xC2\xB9", 185},
    {"sup2", "\xC2\xB2", 178},
    {"sup3", "\xC2\xB3", 179},
    {"supe", "\xE2\x8A\x87", 8839},
    {"szlig", "\xC3\x9F", 223},
    {"Tau", "\xCE\xA4", 932},
    {"tau", "\xCF\x84", 964},
    {"there4", "\xE2\x88\xB4", 8756},
    {"Theta", "\xCE\x98", 920},
    {"theta", "\xCE\xB8", 952},
    {"thetasym", "\xCF\x91", 977},
    {"thinsp", "\xE2\x80\x89", 8201},
    {"THORN", "\xC3\x9E", 222},
    {"thorn", "\xC3\xBE", 254},
    {"tilde", "\xCB\x9C", 732},
    {"times", "\xC3\x97", 215},
    {"trade", "\xE2\x84\xA2", 8482},
    {"Uacute", "\xC3\x9A", 218},
    {"uacute", "\xC3\xBA", 250},
    {"uArr", "\xE2\x87\x91", 8657},
    {"uarr", "\xE2\x86\x91", 8593},
    {"Ucirc", "\xC3\x9B", 219},
    {"ucirc", "\xC3\xBB", 251},
    {"Ugrave", "\xC3\x99", 217},
    {"ugrave", "\xC3\xB9", 249},
    {"uml", "\xC2\xA8", 168},
    {"upsih", "\xCF\x92", 978},
    {"Upsilon", "\xCE\xA5", 933},
    {"upsilon", "\xCF\x85", 965},
    {"Uuml", "\xC3\x9C", 220},
    {"uuml", "\xC3\xBC", 252},
    {"weierp", "\xE2\x84\x98", 8472},
    {"Xi", "\xCE\x9E", 926},
    {"xi", "\xCE\xBE", 958},
    {"Yacute", "\xC3\x9D", 221},
    {"yacute", "\xC3\xBD", 253},
    {"yen", "\xC2\xA5", 165},
    {"Yuml", "\xC5\xB8", 376},
    {"yuml", "\xC3\xBF", 255},
    {"Zeta", "\xCE\x96", 918},
    {"zeta", "\xCE\xB6", 950},
    {"zwj", "", 8205},
    {"zwnj", "", 8204},
};

// The result is a view into s, so it must not outlive the text behind it. Text made only of blanks
// gives an empty view. Only these four ASCII characters count as blank; the UTF-8 bytes of a
// no-break space stay.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

const TsHTMLEntity* FindByName(std::string_view name) {
  // Built once, on the first call, and never freed, so a lookup made while other static objects
  // are being destroyed still works. Keys are views of string literals and values point into
  // kEntities, which both last as long as the program.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const TsHTMLEntity*>;
    for (const TsHTMLEntity& e : kEntities) m->emplace(e.Name, &e);
    return m;
  }();
  auto it = map->find(name);
  return it == map->end() ? nullptr : it->second;
}

// A null result is an ordinary outcome here: FindHTMLEntity then encodes the code point itself.
// The key is 32 bits wide although the rows hold 16, so a code point above 0xFFFF simply finds no
// row instead of being cut down to a wrong one.
const TsHTMLEntity* FindByCodePoint(uint32_t cp) {
  static const auto* map = [] {
    auto* m = new std::unordered_map<uint32_t, const TsHTMLEntity*>;
    for (const TsHTMLEntity& e : kEntities) m->emplace(e.CodePoint, &e);  // first row wins
    return m;
  }();
  auto it = map->find(cp);
  return it == map->end() ? nullptr : it->second;
}

}  // namespace

std::span<const TsHTMLEntity> HTMLEntities() { return kEntities; }

// On false, replacement and length keep the values they had, since both are set only after the
// last test has passed. The "&" is not part of text and not counted in length, so the caller has
// to step over it as well.
bool FindHTMLEntity(std::string_view text, std::string& replacement, size_t& length) {
  if (text.empty()) return false;
  if (text[0] != '#') {
    // Named: the longest name in the table has 8 letters.
    size_t semi = text.substr(0, 10).find(';');
    // The window of 10 bytes holds a name of up to 9 letters and its ";". It also bounds the
    // search, so a stray "&" in a long text costs no scan to a distant ";". A longer name added to
    // the table needs a wider window.
    if (semi == std::string_view::npos || semi == 0) return false;
    const TsHTMLEntity* e = FindByName(text.substr(0, semi));
    if (!e) return false;
    replacement.assign(e->Replacement);
    length = semi + 1;
    return true;
  }
  // Numeric: any valid code point, decimal or hexadecimal, leading zeros allowed.
  size_t i = 1;
  // For "#xE9;" the digits start at 2, cp becomes 14 and then 14 * 16 + 9 = 233, and the ";" at 4
  // gives a length of 5. "#233;" reaches the same code point and length through 2, 23 and 233.
  bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  size_t digits_start = i;
  uint32_t cp = 0;
  while (i < text.size()) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // Tested after each digit, so cp is at most 0x10FFFF before the next multiplication. The
    // largest value ever formed is 0x10FFFF * 16 + 15 = 17825791, which fits in 32 bits, so a long
    // row of digits cannot wrap round to a valid code point.
    if (cp > 0x10FFFF) return false;
    ++i;
  }
  // At least one digit and the closing ";" are required: "#;", "#x;" and "#65" without its ";" are
  // all refused.
  if (i == digits_start || i >= text.size() || text[i] != ';') return false;
  // Zero and the surrogates 0xD800 to 0xDFFF are not characters that UTF-8 may encode.
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  // The table comes first so that a number gives the same text as the name: 160 becomes an
  // ordinary space like nbsp, and 8205 becomes nothing like zwj. Encoding the number directly
  // would bypass these replacements.
  if (const TsHTMLEntity* e = FindByCodePoint(cp)) {
    replacement.assign(e->Replacement);
  } else {
    replacement.clear();
    AppendUTF8(replacement, cp);
  }
  length = i + 1;
  return true;
}

namespace {

// Appends text with its references decoded; when collapse is set, each run of spaces becomes one.
void Decode(std::string_view text, std::string& out, bool collapse) {
  std::string rep;
  size_t i = 0;
  while (i < text.size()) {
    // Everything before the next "&" (or space, when collapsing) is copied in one piece. Tabs and
    // line breaks inside the text are not looked for and pass through unchanged.
    size_t next = text.find_first_of(collapse ? "& " : "&", i);
    if (next == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, next - i));
    i = next;
    // Reached only when collapse is set, as a space is not searched for otherwise. Only spaces of
    // the source are merged: one that comes from a reference is appended below on its own, so
    // "a&nbsp; b" keeps two spaces.
    if (text[i] == ' ') {
      out.push_back(' ');
      while (i < text.size() && text[i] == ' ') ++i;
      continue;
    }
    size_t len;
    // The scan goes on behind the reference and never reads its replacement again, so "&amp;lt;"
    // gives "&lt;" and not "<". When no reference is recognised, the "&" is kept and only that
    // byte is passed, which leaves an unknown "&foo;" as it was.
    if (FindHTMLEntity(text.substr(i + 1), rep, len)) {
      out.append(rep);
      i += 1 + len;
    } else {
      out.push_back('&');
      ++i;
    }
  }
}

}  // namespace

std::string DecodeHTMLEntities(std::string_view text) {
  std::string out;
  // Enough for the whole result: the shortest reference takes 4 bytes, such as "&lt;", and no
  // replacement in the table is longer than 3.
  out.reserve(text.size());
  Decode(text, out, false);
  return out;
}

std::string CleanHTMLString(std::string_view text) {
  auto ws = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  // The two ends follow different rules. Leading white space leaves a space only if it contains
  // one, while trailing white space of any of the four kinds does: "\na\n" becomes "a ", and " a"
  // stays " a".
  bool lead = false, trail = false;
  size_t b = 0, e = text.size();
  while (b < e && ws(text[b])) {
    if (text[b] == ' ') lead = true;
    ++b;
  }
  while (e > b && ws(text[e - 1])) {
    trail = true;
    --e;
  }
  // Text of white space only is used up by the first loop, so lead alone decides here: "\n\n"
  // gives an empty string and "\n \n" gives one space.
  if (b == e) return (lead || trail) ? " " : "";
  std::string out;
  out.reserve(e - b + 2);
  if (lead) out.push_back(' ');
  // The ends are trimmed before decoding, so a space written as a reference at either end is
  // content and survives.
  Decode(text.substr(b, e - b), out, true);
  if (trail) out.push_back(' ');
  return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Only ASCII letters change; the bytes of UTF-8 sequences lie outside this range and pass
// unchanged, whatever the locale.
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A CSS value with its quotes taken off (a doubled quote inside stands for one), into out.
void AssignUnquoted(std::string& out, std::string_view text) {
  // Must come first, because front() and back() are undefined on an empty view. The text must not
  // be a view of out, which is cleared before the text is read.
  if (text.empty()) {
    out.clear();
    return;
  }
  const char q = text.front();
  // Quotes come off only when the first and last characters are the same quote. A list such as
  // 'Arial', serif starts with one but does not end with it, and is kept whole.
  if ((q != '\'' && q != '"') || text.back() != q) {
    out.assign(text);
    return;
  }
  out.clear();
  // A lone quote is its own first and last character. It gives an empty value, and size() - 2
  // below would wrap.
  if (text.size() == 1) return;
  std::string_view inner = text.substr(1, text.size() - 2);
  // For 'It''s' the inner text is It''s: at index 2 a quote is copied and its twin skipped, which
  // gives It's.
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) ++i;
  }
}

// Only the asked name is folded to lower case, so stored has to be in lower case already; an item
// added with capitals in its name would never match.
bool SameLowerName(const std::string& stored, std::string_view asked) {
  if (stored.size() != asked.size()) return false;
  for (size_t k = 0; k < stored.size(); ++k)
    if (stored[k] != LowerChar(asked[k])) return false;
  return true;
}

}  // namespace

const TsHTMLAttr& TsHTMLAttrList::At(size_t index) const {
  // Checked against count_ and not items_.size(), because the slots behind count_ hold data of
  // earlier tags.
  if (index >= count_) throw std::out_of_range("TsHTMLAttrList index out of range");
  return items_[index];
}

// The slot may still hold the name and value of an earlier tag, so callers must set both. Growing
// the vector can move the items, which ends the life of references to them and of views got from
// ValueOf.
TsHTMLAttr& TsHTMLAttrList::NextSlot() {
  if (count_ == items_.size()) {
    items_.emplace_back(std::string(), std::string());
  } else {
    // A string grown by a very long attribute of an earlier tag is given back.
    TsHTMLAttr& a = items_[count_];
    if (a.Name.capacity() > 4096) std::string().swap(a.Name);
    if (a.Value.capacity() > 4096) std::string().swap(a.Value);
  }
  return items_[count_++];
}

int TsHTMLAttrList::IndexOfName(std::string_view name) const {
  // Names are stored in lower case: the asked name is compared in place, without a copy.
  for (size_t i = 0; i < count_; ++i)
    if (SameLowerName(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void TsHTMLAttrList::IndexesOfNames(std::span<const std::string_view> names,
                                    std::span<int> indexes) const {
  // The shorter of the two spans sets the limit; entries of indexes beyond it are not written. The
  // names are compared as they are, so one with a capital letter is not found. An index already
  // set is not replaced, which makes the first item win.
  const size_t n = std::min(names.size(), indexes.size());
  for (size_t k = 0; k < n; ++k) indexes[k] = -1;
  for (size_t i = 0; i < count_; ++i) {
    const std::string& item = items_[i].Name;
    for (size_t k = 0; k < n; ++k)
      if (indexes[k] < 0 && item == names[k]) indexes[k] = static_cast<int>(i);
  }
}

// A test with a side effect: a true answer also sets truncated_. The parse loops ask it only while
// input remains.
bool TsHTMLAttrList::Full() {
  if (count_ < kMaxItems) return false;
  truncated_ = true;
  return true;
}

// An absent item and an item with an empty value look the same here; IndexOfName tells them apart.
// The view points into the item and is good only until the list is filled or added to again.
std::string_view TsHTMLAttrList::ValueOf(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string_view() : std::string_view(items_[static_cast<size_t>(i)].Value);
}

void TsHTMLAttrList::Parse(std::string_view tag) {
  // Reset before the check below, so that a caller who catches the exception finds an empty list
  // and not the items of the previous tag.
  count_ = 0;
  truncated_ = false;
  if (tag.empty() || tag[0] != '<') throw EReVuriradedoz("An HTML tag was expected.");
  size_t i = tag.find(' ');
  if (i == std::string_view::npos) return;  // the tag name alone
  const size_t n = tag.size();
  name_.clear();
  // In <td class="a" width=5> the scan starts at the space at 3. It gathers "class" in name_,
  // stores it with value a at the closing quote, then gathers "width" and stores 5, which ends at
  // ">".
  while (i < n && !Full()) {
    char c = tag[i];
    if (c == ' ' || c == '/' || c == '>') {
      ++i;
    } else if (c == '=') {
      ++i;
      std::string_view value;
      if (i < n && tag[i] == '"') {
        size_t close = tag.find('"', i + 1);
        // Without a closing quote the value runs to the end of the tag; i then becomes n + 1,
        // which ends the loop.
        if (close == std::string_view::npos) close = n;
        value = tag.substr(i + 1, close - i - 1);
        i = close + 1;  // the byte after the closing quote is looked at like any other
      } else {
        size_t end = tag.find_first_of(" />", i);
        if (end == std::string_view::npos) end = n;
        value = tag.substr(i, end - i);
        i = end + 1;
      }
      TsHTMLAttr& a = NextSlot();
      // Trim returns a view of name_, so the name has to be copied into the item before name_ is
      // cleared.
      a.Name.assign(Trim(name_));
      a.Value.assign(Trim(value));
      name_.clear();
    } else {
      name_.push_back(LowerChar(c));
      ++i;
    }
  }
  // Done after all attributes, so declarations get the higher indexes and an attribute wins over a
  // declaration of the same name: with width="5" style="width:9pt", ValueOf("width") is 5. The
  // style item itself stays in the list.
  int s = IndexOfName("style");
  if (s >= 0) {
    // Copied: the declarations are added to the list the value lives in.
    style_.assign(items_[static_cast<size_t>(s)].Value);
    ParseStyle(style_);
  }
}

// Appends without resetting the count. The style must not be a view of an item of this list, since
// NextSlot may move or overwrite the items while it is being read.
void TsHTMLAttrList::ParseStyle(std::string_view style) {
  size_t i = 0;
  const size_t n = style.size();
  while (i < n && style[i] == ' ') ++i;
  name_.clear();
  while (i < n && !Full()) {
    char c = style[i];
    if (c == ' ') {
      ++i;
    } else if (c == ':') {
      ++i;
      while (i < n && style[i] == ' ') ++i;
      // The value runs to the next ";", so further colons in it belong to the value. The last
      // declaration needs no ";": end is then n, and i = n + 1 ends the loop.
      size_t end = style.find(';', i);
      if (end == std::string_view::npos) end = n;
      std::string_view value = style.substr(i, end - i);
      TsHTMLAttr& a = NextSlot();
      a.Name.assign(Trim(name_));
      AssignUnquoted(a.Value, Trim(value));
      name_.clear();
      i = end + 1;
    } else {
      name_.push_back(LowerChar(c));
      ++i;
    }
  }
}

}  // namespace orla
