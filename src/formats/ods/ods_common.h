// Pieces the OpenDocument reader and writer share: limits, namespaces, small parts read as a
// DOM, numbers, dates and durations as the format writes
// them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <expat.h>
#include <pugixml.hpp>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/formats/common/expat_run.h"
#include "orla/formats/common/xml_prefixes.h"
#include "orla/io/zip_utils.h"
#include "orla/model/types.h"

namespace orla {
enum TsFormulaDialect : uint8_t;
}

namespace orla::ods {

inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxCols = 16384;
// Cap of the parts read whole (styles.xml, settings.xml).
inline constexpr uint64_t kMaxSmallPartSize = uint64_t{64} << 20;
// Elements nested deeper than this in a part read as a DOM are refused.
inline constexpr int kMaxDomDepth = 256;

// Cells a reader notes run by run as a table goes: a run joins the one to its left in the same
// rows.
void AddCellRun(TsCellRangeArray& list, const TsCellRange& r);
// Runs of the same columns in consecutive rows become one range, then the ranges are put in
// reading order (the top-left one, which anchors formulas, first).
void JoinRunsDown(TsCellRangeArray& list);

inline constexpr const char* kMimeType = "application/vnd.oasis.opendocument.spreadsheet";
inline constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";


// Formula namespaces: OpenFormula's (written as "of:"), and the one whose formulas are in the
// A1 syntax of the common spreadsheet files ("msoxl:").
inline constexpr const char* kOpenFormulaNamespace = "urn:oasis:names:tc:opendocument:xmlns:of:1.2";
inline constexpr const char* kExcelFormulaNamespace =
    "http://schemas.microsoft.com/office/excel/formula";
// The notation of formulas of the namespace: A1 for the latter, OpenDocument for any other
// (the older office namespaces write references as OpenFormula does).
TsFormulaDialect FormulaDialectOfNamespace(std::string_view uri);

// The namespaces the readers match by their usual prefixes.
std::span<const TXmlNamespace> Namespaces();

// Reads a small part into doc, its names under the usual prefixes: false when the part does
// not exist. A DOCTYPE, malformed XML,
// nesting beyond kMaxDomDepth or a part beyond kMaxSmallPartSize raises EReVuriradedozReader
// naming the part and line.
bool LoadPart(TStreamUnzipper& unzip, const std::string& part, pugi::xml_document& doc);
// The first child element with exactly this name.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name);

// A repeat or span count: a missing attribute gives 1, a count below 1 reads as 1, a count
// beyond 32 bits is clamped; text that is no integer raises EReVuriradedozReader.
uint64_t ParseCount(const char* text, const char* attrName);

// The shortest text that reads back to the same double.
void AppendDouble(std::string& out, double v);
void AppendUInt(std::string& out, uint64_t v);
// A strict decimal number ("1.5", "-2e3"); false for anything else.
bool ParseDouble(std::string_view text, double& v);

// "2024-05-17T12:30:00.250" (a date alone, fractions kept) -> serial days from 1899-12-30.
bool ParseISODateTime(std::string_view text, double& value);
// ISO 8601 duration "PT36H30M00S", "PT30M", "P1DT2H", "-PT1H" -> days.
bool ParseDuration(std::string_view text, double& value);
// Writer forms: "yyyy-mm-ddThh:mm:ss" (fraction digits 0-3 of the seconds) and
// "PT%dH%02dM%02dS" with total hours (fraction digits likewise).
bool FormatISODateTime(double serial, int fractionDigits, std::string& out);
bool FormatDuration(double serial, int fractionDigits, std::string& out);

}  // namespace orla::ods
