#include "io/xml_utils.h"

#include <array>
#include <cstring>

namespace orla {

std::string GetAttrValue(const pugi::xml_node& node, const char* name) {
  if (!node) return {};
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(a.name(), name) == 0) return a.value();
  return {};
}

std::string GetNodeValue(const pugi::xml_node& node) {
  pugi::xml_node child = node.first_child();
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
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// 0: copy; 1: always escaped; 2: escaped only when line endings are processed.
constexpr std::array<uint8_t, 256> kEscapeClass = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {'&', '<', '>', '"', '\'', '%'}) t[c] = 1;
  t['\n'] = 2;
  t['\r'] = 2;
  return t;
}();

const char* Replacement(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '%': return "&#37;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
  }
  return "";
}

}  // namespace

void AppendXMLText(std::string& out, std::string_view text, bool processLineEndings) {
  const uint8_t limit = processLineEndings ? 2 : 1;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end) {
      uint8_t k = kEscapeClass[static_cast<unsigned char>(*p)];
      if (k != 0 && k <= limit) break;
      ++p;
    }
    out.append(run, static_cast<size_t>(p - run));
    if (p < end) {
      out += Replacement(*p);
      ++p;
    }
  }
}

std::string UTF8TextToXMLText(std::string_view text, bool processLineEndings) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  AppendXMLText(out, text, processLineEndings);
  return out;
}

bool ValidXMLText(std::string& text, bool replaceSpecialChars, bool processLineEndings) {
  bool valid = true;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      valid = false;
      break;
    }
  }
  if (!valid) {
    std::string fixed;
    fixed.reserve(text.size() + 16);
    for (char ch : text) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        fixed += "\xE2\x8E\x95";  // U+2395
      else
        fixed += ch;
    }
    text.swap(fixed);
  }
  if (replaceSpecialChars) text = UTF8TextToXMLText(text, processLineEndings);
  return valid;
}

void ReadXMLStream(pugi::xml_document& doc, TStream& stream) {
  // Read straight into memory that the parser takes over, so the document is held once.
  int64_t avail = stream.GetSize() - stream.GetPosition();
  size_t size = avail > 0 ? static_cast<size_t>(avail) : 0;
  void* buf = pugi::get_memory_allocation_function()(size ? size : 1);
  if (!buf) throw EReVuriradedozReader("Not enough memory to parse an XML document");
  size_t got = 0;
  try {
    while (got < size) {
      int64_t n = stream.Read(static_cast<char*>(buf) + got, static_cast<int64_t>(size - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  } catch (...) {
    pugi::get_memory_deallocation_function()(buf);
    throw;
  }
  pugi::xml_parse_result r =
      doc.load_buffer_inplace_own(buf, got, pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r)
    throw EReVuriradedozReader(std::string("Malformed XML: ") + r.description() + " at offset " +
                               std::to_string(r.offset));
}

}  // namespace orla
