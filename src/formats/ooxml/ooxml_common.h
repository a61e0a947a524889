// Pieces the package reader and writer share: namespace and relationship texts, the
// "_xHHHH_" escapes of the format, the A1 scanner, package paths and the reading of small
// parts into a DOM with DOCTYPE refused.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "orla/io/zip_utils.h"
#include "orla/model/types.h"

namespace orla::ooxml {

inline constexpr const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kNsDocRels =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kNsPkgRels =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kNsContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";

// Largest sheet of the format.
inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxCols = 16384;
// Cap of the parts read whole (workbook, relationships, styles, comments).
inline constexpr uint64_t kMaxSmallPartSize = uint64_t{64} << 20;

// Tests turn the scanner of the worksheets' cells off to compare it with expat alone, and
// read how many cells it has read in this process.
void SetSheetScannerEnabled(bool on);
uint64_t SheetScannerCellCount();

// The element name without a namespace prefix ("x:c" -> "c").
std::string_view LocalName(std::string_view name);
// The last path segment of a relationship type ("…/relationships/worksheet" -> "worksheet"),
// so that the transitional and the strict namespaces both match.
std::string_view RelTypeName(std::string_view type);

// Replaces every "_xHHHH_" by its character (an escaped "_x005F_" gives a literal "_").
void DecodeXEscapes(std::string& text);
// Appends text XML-escaped with CR and LF as character references (an XML parser would turn a
// raw CR into LF), a literal "_xHHHH_" written as "_x005F_xHHHH_", and the control characters
// XML forbids as "_xHHHH_", which DecodeXEscapes reads back.
void AppendSharedText(std::string& out, std::string_view text);

// "B3" -> row 2, column 1; letters then digits only, no "$". False for anything else or for
// positions beyond 32 bits.
bool ParseA1(std::string_view text, uint32_t& row, uint32_t& col);

// An XML boolean attribute: "1" or "true" (any case).
bool XmlTrue(std::string_view s);
// The whole text as an unsigned number; false for empty text or anything else. Inline: the
// sheet reader calls it for every cell.
inline bool StrictUInt(std::string_view s, uint64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// The package path of a relationship target: relative to the directory of the source part or
// absolute ("/xl/…"); "" when the target leaves the package or is an external URI.
std::string ResolveTarget(std::string_view sourcePart, std::string_view target);
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(std::string_view part);

// Reads a small part into doc: false when the part does not exist. A DOCTYPE, malformed XML
// or a part beyond kMaxSmallPartSize raises EReVuriradedozReader naming the part and line.
bool LoadPart(TStreamUnzipper& unzip, const std::string& part, pugi::xml_document& doc);

// The first child element with this local name.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name);

// Days from the 1900 system's day 0 for an ISO 8601 date/time text ("2024-05-17T12:00:00",
// a date alone, a time alone "T12:00" or "12:00:00"); false when it is none.
bool ParseISODateTime(std::string_view text, double& value);

// A code name as read (the name macros know a sheet or the workbook by): "" for one longer
// than a name can be or not valid UTF-8.
std::string CodeNameText(std::string_view text);

// The schema's opaque ARGB form of a colour ("FF" and red, green, blue in hex).
std::string ARGB(TsColor c);

// The shortest text that reads back to the same double.
void AppendDouble(std::string& out, double v);

// ` name="value"` with the value escaped for XML.
void AppendAttr(std::string& out, const char* name, std::string_view value);

}  // namespace orla::ooxml
