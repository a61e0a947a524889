// The property-set streams a compound file keeps beside the workbook stream:
// "\x05SummaryInformation" (title, subject, author, keywords, comments, last author, dates) and
// "\x05DocumentSummaryInformation" (its second section: the user's named properties).
#pragma once

#include <string>
#include <string_view>

#include "orla/model/document_properties.h"

namespace orla {

inline constexpr const char* kSummaryStreamName = "\x05SummaryInformation";
inline constexpr const char* kDocSummaryStreamName = "\x05" "DocumentSummaryInformation";

// The streams' bytes for the properties; "" when there is nothing to keep in that stream.
std::string WriteSummaryInformation(const TsDocumentProperties& p);
std::string WriteDocumentSummaryInformation(const TsDocumentProperties& p);

// Reads what the stream holds into p; false when it is damaged (p keeps what was read before
// the damage). Strings come in the stream's code page, UTF-16 or UTF-8.
bool ReadSummaryInformation(std::string_view data, TsDocumentProperties& p);
bool ReadDocumentSummaryInformation(std::string_view data, TsDocumentProperties& p);

}  // namespace orla
