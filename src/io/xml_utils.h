// XML helpers shared by the zipped XML formats and the XML-like text writers: parse a stream
// into a DOM, read attributes and node text, and make cell text safe inside XML or HTML.
// XML is never written through a DOM, always as text built with UTF8TextToXMLText.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "orla/io/reader_writer.h"
#include "orla/base/streams.h"

namespace orla {

// Marks the readers of zipped XML formats.
class TsSpreadXMLReader : public TsCustomSpreadReader {
 public:
  using TsCustomSpreadReader::TsCustomSpreadReader;
};

// The value of the attribute with exactly this name (case-sensitive); '' when the node or the
// attribute does not exist.
std::string GetAttrValue(const pugi::xml_node& node, const char* name);
// The text of the node's first child when that child is a text node; '' otherwise.
std::string GetNodeValue(const pugi::xml_node& node);
// Every CR LF, CR or LF becomes "<br />".
std::string LineEndingToBR(std::string_view text);
// Escapes & < > " ' % (and CR, LF as character references when processLineEndings is set).
// Every "&" is escaped, also one that begins an entity: the text is plain text.
std::string UTF8TextToXMLText(std::string_view text, bool processLineEndings = false);
void AppendXMLText(std::string& out, std::string_view text, bool processLineEndings = false);
// Replaces control characters other than TAB, LF and CR by U+2395, and the non-characters
// U+FFFE and U+FFFF (which XML forbids too) by U+FFFD, and returns false when it found any; with replaceSpecialChars the text is then escaped by UTF8TextToXMLText.
bool ValidXMLText(std::string& text, bool replaceSpecialChars = true,
                  bool processLineEndings = false);
// Parses the stream from its current position, keeping whitespace-only text nodes. DTD
// entities are never expanded. A malformed document raises EReVuriradedozReader.
void ReadXMLStream(pugi::xml_document& doc, TStream& stream);

class TStreamUnzipper;
// Reads a small part of a zipped XML package (at most maxSize bytes unpacked) into doc: false
// when the part does not exist. A DOCTYPE, malformed XML or elements nested deeper than
// maxDepth raise EReVuriradedozReader naming the part (and the line).
bool LoadZipXMLPart(TStreamUnzipper& unzip, const std::string& part, pugi::xml_document& doc,
                    uint64_t maxSize, int maxDepth = 256);

}  // namespace orla
