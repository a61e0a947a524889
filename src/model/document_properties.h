// What a file says about itself: title, author, dates and the user's own named properties.
// Every format keeps these in its own part (a core-properties part, a meta part, property-set
// streams); the workbook holds them in one form for all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orla {

// A moment, in seconds since 1970-01-01 00:00:00 UTC.
using TsTimeStamp = int64_t;

enum TsCustomPropertyType : uint8_t { cptText, cptNumber, cptBoolean, cptDate };

struct TsCustomProperty {
  std::string Name;
  TsCustomPropertyType Type = cptText;
  std::string Text;      // cptText
  double Number = 0.0;   // cptNumber; cptBoolean as 0 or 1
  TsTimeStamp Date = 0;  // cptDate

  bool operator==(const TsCustomProperty&) const = default;
};

struct TsDocumentProperties {
  std::string Title, Subject, Author, Keywords, Description, LastModifiedBy;
  std::optional<TsTimeStamp> Created, Modified;
  std::vector<TsCustomProperty> Custom;

  bool Empty() const {
    return Title.empty() && Subject.empty() && Author.empty() && Keywords.empty() &&
           Description.empty() && LastModifiedBy.empty() && !Created && !Modified &&
           Custom.empty();
  }
  // Adds a property, or replaces the one of that name (names compare ASCII case-blind).
  void SetCustom(TsCustomProperty p);
  bool operator==(const TsDocumentProperties&) const = default;
};

// "2026-12-13T10:08:01Z", "2026-12-13T10:08:01.5", "2026-12-13T11:08:01+01:00", "2026-12-13":
// the moment, a time without a zone taken as UTC; nullopt for anything else.
std::optional<TsTimeStamp> ParseIsoTimeStamp(std::string_view s);
// "2026-12-13T10:08:01Z"; with zone = false without the "Z".
std::string FormatIsoTimeStamp(TsTimeStamp t, bool zone = true);

}  // namespace orla
