/*
 * Moves text and documents between the program and pugixml. For output, ValidXMLText replaces
 * forbidden characters and can then escape the result through UTF8TextToXMLText, a wrapper around
 * AppendXMLText, which works from tables built at compile time. For input, ReadXMLStream parses
 * the rest of a stream, and LoadZipXMLPart unpacks a zip part, refuses a DOCTYPE before parsing
 * and checks the nesting afterwards. Both loaders report malformed XML by raising
 * EReVuriradedozReader.
 */
#include "orla/io/xml_utils.h"

#include <array>
#include <cstring>

#include "orla/base/text.h"
#include "orla/io/zip_utils.h"

namespace orla {

std::string GetAttrValue(const pugi::xml_node& node, const char* name) {
  // A null node, a missing attribute and an empty attribute all give the same empty string. Names
  // are compared whole, prefix included, so "id" does not find "r:id".
  if (!node) return {};
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(a.name(), name) == 0) return a.value();
  return {};
}

std::string GetNodeValue(const pugi::xml_node& node) {
  pugi::xml_node child = node.first_child();
  // Only the first child counts, and only if it is plain character data: "<a><b/>x</a>" gives an
  // empty string, and so does a leading CDATA section.
  if (child && child.type() == pugi::node_pcdata) return child.value();
  return {};
}

std::string LineEndingToBR(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      out += "<br />";
    } else if (c == '\r') {
      out += "<br />";
      // The line feed of a CR LF pair is skipped, so "a\r\nb" gets one break and not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Extra output bytes of each input byte: 0 copies it. Two tables: without and with the
// character references for line endings.
struct TEscapeTables {
  // Zero can mean "copy" because each replacement is longer than the byte it replaces: "&amp;" has
  // five bytes, so its entry is 4. The first index is 1 when line endings are escaped too.
  std::array<uint8_t, 256> extra[2]{};
  char text[256][8]{};  // padded, so a replacement is one fixed-size store
};

constexpr TEscapeTables kEscape = [] {
  TEscapeTables t{};
  auto set = [&t](unsigned char c, const char* rep, bool lineEnding) {
    uint8_t n = 0;
    while (rep[n]) ++n;
    for (uint8_t i = 0; i < n; ++i) t.text[c][i] = rep[i];
    t.extra[1][c] = static_cast<uint8_t>(n - 1);
    // Line endings stay at zero in the first table, so they are copied raw unless the caller asks
    // for references.
    if (!lineEnding) t.extra[0][c] = static_cast<uint8_t>(n - 1);
  };
  set('&', "&amp;", false);
  set('<', "&lt;", false);
  set('>', "&gt;", false);
  set('"', "&quot;", false);
  set('\'', "&apos;", false);
  set('%', "&#37;", false);
  set('\n', "&#10;", true);
  set('\r', "&#13;", true);
  return t;
}();

}  // namespace

// The text must not point into out, because the resize below may move the buffer while the source
// is still being read.
void AppendXMLText(std::string& out, std::string_view text, bool processLineEndings) {
  // Size the output exactly (plus slack for the fixed-size stores), then fill it through a
  // raw pointer: one allocation, no per-character bookkeeping.
  const std::array<uint8_t, 256>& extra = kEscape.extra[processLineEndings ? 1 : 0];
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t grow = 0;
  for (size_t i = 0; i < n; ++i) grow += extra[src[i]];
  const size_t base = out.size();
  if (grow == 0) {
    out.append(text);
    return;
  }
  // Each replacement is stored as eight bytes whatever its length, so the last one can run past
  // the real end. The extra eight bytes take that overrun.
  out.resize(base + n + grow + 8);
  char* dst = out.data() + base;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = src[i];
    const uint8_t e = extra[c];
    if (e == 0) {
      *dst++ = static_cast<char>(c);
    } else {
      std::memcpy(dst, kEscape.text[c], 8);
      // The pointer moves on by the true length only, four for "&lt;", and the next character
      // overwrites the padding.
      dst += e + 1;
    }
  }
  out.resize(base + n + grow);
}

std::string UTF8TextToXMLText(std::string_view text, bool processLineEndings) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  AppendXMLText(out, text, processLineEndings);
  return out;
}

namespace {
// Characters XML forbids: controls other than tab and line ends, and U+FFFE/U+FFFF
// (EF BF BE, EF BF BF in UTF-8).
inline bool ForbiddenAt(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
  // The length test lets a sequence cut off at the end of the text pass as allowed.
  return c == 0xEF && i + 2 < s.size() && s[i + 1] == '\xBF' &&
         (s[i + 2] == '\xBE' || s[i + 2] == '\xBF');
}
}  // namespace

// The result tells whether the text was clean on entry, not whether it is now: "a\x01b" has its
// control character replaced by U+2395 and still returns false. The first loop only looks, so
// clean text is not copied for repair.
bool ValidXMLText(std::string& text, bool replaceSpecialChars, bool processLineEndings) {
  bool valid = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (ForbiddenAt(text, i)) {
      valid = false;
      break;
    }
  }
  if (!valid) {
    std::string fixed;
    fixed.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
      if (!ForbiddenAt(text, i)) {
        fixed += text[i];
      } else if (static_cast<unsigned char>(text[i]) < 0x20) {
        fixed += "\xE2\x8E\x95";  // U+2395
      } else {
        fixed += "\xEF\xBF\xBD";  // U+FFFD
        // Two bytes are skipped here and the loop's own step passes the first, so the three-byte
        // sequence becomes one U+FFFD.
        i += 2;
      }
    }
    text.swap(fixed);
  }
  // Escaping has to come last, as the check above works on raw characters.
  if (replaceSpecialChars) text = UTF8TextToXMLText(text, processLineEndings);
  return valid;
}

void ReadXMLStream(pugi::xml_document& doc, TStream& stream) {
  // Read straight into memory that the parser takes over, so the document is held once.
  int64_t avail = stream.GetSize() - stream.GetPosition();
  size_t size = avail > 0 ? static_cast<size_t>(avail) : 0;
  // The parser frees this buffer itself, so it must come from pugixml's own allocator. Asking for
  // at least one byte means a null result can only be a failed allocation.
  void* buf = pugi::get_memory_allocation_function()(size ? size : 1);
  if (!buf) throw EReVuriradedozReader("Not enough memory to parse an XML document");
  size_t got = 0;
  try {
    while (got < size) {
      int64_t n = stream.Read(static_cast<char*>(buf) + got, static_cast<int64_t>(size - got));
      // A stream that ends early is no error here; the parser gets the bytes that did arrive.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  } catch (...) {
    // Until the parser takes the buffer over it belongs to this function, so a throwing Read must
    // not leak it.
    pugi::get_memory_deallocation_function()(buf);
    throw;
  }
  // From this call on the document owns the buffer, even if parsing fails. The parse_ws_pcdata
  // flag keeps text made only of blanks, which the default would drop.
  pugi::xml_parse_result r =
      doc.load_buffer_inplace_own(buf, got, pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r)
    throw EReVuriradedozReader(std::string("Malformed XML: ") + r.description() + " at offset " +
                               std::to_string(r.offset));
}

namespace {

// Lines count from 1, and an offset past the end gives the last line.
int LineAt(const std::string& data, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < data.size(); ++i)
    if (data[i] == '\n') ++line;
  return line;
}

// Offset of a DOCTYPE declaration in the prolog, npos when there is none.
size_t FindDoctype(const std::string& data) {
  size_t i = 0;
  while ((i = data.find('<', i)) != std::string::npos) {
    // Comments and processing instructions are stepped over whole, so a DOCTYPE mentioned inside
    // one does not count. An unclosed one ends the search and is left for the parser to report.
    if (data.compare(i, 4, "<!--") == 0) {
      size_t e = data.find("-->", i + 4);
      if (e == std::string::npos) return std::string::npos;
      i = e + 3;
    } else if (data.compare(i, 2, "<?") == 0) {
      size_t e = data.find("?>", i + 2);
      if (e == std::string::npos) return std::string::npos;
      i = e + 2;
    } else if (data.compare(i, 9, "<!DOCTYPE") == 0) {
      return i;
    } else {
      return std::string::npos;  // the root element: the prolog is over
    }
  }
  return std::string::npos;
}

// Depth of the deepest element, walked without recursion; stops early past the cap.
int MaxDepth(const pugi::xml_node& root, int cap) {
  // Text nodes count as a level too: "<a><b>x</b></a>" has depth 3.
  int depth = 0, max = 0;
  pugi::xml_node n = root.first_child();
  if (!n) return 0;
  depth = 1;
  while (n) {
    if (depth > max) max = depth;
    // Depth grows by one at a time, so a document over the cap returns exactly cap + 1.
    if (max > cap) return max;
    if (n.first_child()) {
      n = n.first_child();
      ++depth;
      continue;
    }
    // At a node without children the walk climbs until an ancestor has a next sibling. Reaching
    // the root on the way means everything has been visited.
    while (n && !n.next_sibling()) {
      n = n.parent();
      --depth;
      if (n == root) return max;
    }
    if (n) n = n.next_sibling();
  }
  return max;
}

}  // namespace

bool LoadZipXMLPart(TStreamUnzipper& unzip, const std::string& part, pugi::xml_document& doc,
                    uint64_t maxSize, int maxDepth) {
  TMemoryStream mem;
  // False comes back only when UnzipFile delivers nothing; later problems with the part raise an
  // exception.
  if (!unzip.UnzipFile(part, mem, maxSize)) return false;
  std::string data = mem.TakeData();
  size_t dt = FindDoctype(data);
  if (dt != std::string::npos)
    throw EReVuriradedozReader(
        FormatText("Error in %s at line %d: DOCTYPE is not allowed", {part, LineAt(data, dt)}));
  // This parses a copy, unlike ReadXMLStream, because parsing in place would alter the text from
  // which the error line is counted.
  pugi::xml_parse_result r =
      doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r)
    throw EReVuriradedozReader(FormatText(
        "Error in %s at line %d: %s",
        {part, LineAt(data, static_cast<size_t>(r.offset)), r.description()}));
  // The document is already filled when this raises, so a caller that catches the exception must
  // not go on to use doc.
  if (MaxDepth(doc, maxDepth) > maxDepth)
    throw EReVuriradedozReader(FormatText("Error in %s: elements nested too deeply", {part}));
  return true;
}

}  // namespace orla
