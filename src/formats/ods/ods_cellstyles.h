// Cell styles, text styles and font faces of OpenDocument files: the writer's XML for each cell
// format and rich-text font, and the reader's cell formats and run fonts from style elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <pugixml.hpp>

#include "orla/base/format_settings.h"
#include "orla/formats/ods/ods_numstyles.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

// ---------------------------------------------------------------------------------------------
// Writer

// Font names in order of first use, letter case ignored.
class TsOdsFontFaces {
 public:
  void Add(std::string_view name);
  // <style:font-face .../> for each name.
  std::string XML() const;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
  absl::flat_hash_map<std::string, int32_t> index_;  // lower-cased name
};

// The attributes (each followed by a blank) of style:text-properties for a font; the colour
// only when it differs from the default font's.
std::string OdsFontTextProperties(const TsFont& font, const TsFont& defaultFont);

// The number styles a workbook's number formats need: workbook number format i is written as
// "N" + (i + 1000), one style per distinct format string (letters a-z folded).
class TsOdsNumFormatNames {
 public:
  void Build(const TsWorkbook& book);
  // The data-style name for a workbook number-format index; nullptr for none.
  const std::string* NameOf(int32_t numFormatIndex) const;
  // All number styles, in index order.
  std::string XML(const TFormatSettings& settings) const;

 private:
  std::vector<int32_t> entryOf_;  // by workbook index: entry, or -1
  std::vector<std::pair<std::string, std::string>> entries_;  // name, format string
};

// <style:style style:name="ce<index>" style:family="table-cell" ...> for one cell format.
std::string OdsCellStyleXML(const TsWorkbook& book, int32_t index, const TsCellFormat& fmt,
                            const TsOdsNumFormatNames& numFormats);

// Rich-text fonts: one "T%d" style per distinct workbook font index, in order of first use.
class TsOdsTextStyles {
 public:
  // The style name of a font, added when new.
  const std::string& NameFor(int32_t fontIndex);
  std::string XML(const TsWorkbook& book) const;

 private:
  absl::flat_hash_map<int32_t, std::string> byFont_;
  std::vector<int32_t> order_;
};

// ---------------------------------------------------------------------------------------------
// Reader

// A run font of a text style: what the style sets; the rest comes from the cell's font.
struct TsOdsTextFont {
  std::optional<std::string> Name;
  std::optional<float> Size;
  TsFontStyles Style;
  std::optional<TsColor> Color;
  std::optional<TsFontPosition> Position;
};

class TsOdsStyleReader {
 public:
  TsOdsStyleReader(TsWorkbook& book, const TFormatSettings& settings);

  // office:font-face-decls.
  void ReadFontFaces(const pugi::xml_node& node);
  void AddFontFace(std::string_view name, std::string_view family);
  // office:styles or office:automatic-styles: number styles, then cell and text styles.
  void ReadStyles(const pugi::xml_node& node);
  // The parts ReadStyles is made of, for a reader that walks the styles itself.
  void ReadNumFormats(const pugi::xml_node& node);
  // Applies a cell style element to fmt, which holds what the style inherits and its name
  // ("Default" and "DefaultStyle" set the workbook's default font).
  void ApplyCellStyle(const pugi::xml_node& node, TsCellFormat& fmt);
  void ReadTextStyle(const pugi::xml_node& node);

  // Index of a cell style by name (first definition), -1 when none.
  int32_t FindCellStyle(std::string_view name) const;
  const TsCellFormat& CellStyle(int32_t index) const { return cellStyles_[index]; }
  int32_t CellStyleCount() const { return static_cast<int32_t>(cellStyles_.size()); }

  const TsOdsTextFont* FindTextStyle(std::string_view name) const;
  // The workbook font of a run: the text style's font completed by the cell's font (a copy, so
  // the style serves every cell alike).
  int32_t RunFontIndex(const TsOdsTextFont& run, int32_t cellFontIndex);

  const TsOdsNumStyles& NumStyles() const { return numStyles_; }

 private:
  struct TFontVars {
    std::string Name;
    float Size = 10.0f;
    TsFontStyles Style;
    TsColor Color = scBlack;
    TsFontPosition Position = fpNormal;
  };
  void ReadCellStyle(const pugi::xml_node& node, bool isDefault);
  void ReadFontProperties(const pugi::xml_node& node, TFontVars& vars, TsOdsTextFont* text);
  void ReadCellProperties(const pugi::xml_node& node, TsCellFormat& fmt);
  void ReadBorderStyle(TsCellBorder b, std::string_view value, TsCellFormat& fmt);
  void AddCellStyle(std::string name, TsCellFormat fmt);

  TsWorkbook& book_;
  const TFormatSettings& settings_;
  TsOdsNumStyles numStyles_;
  absl::flat_hash_map<std::string, std::string> fontFaces_;  // face name -> family
  std::vector<TsCellFormat> cellStyles_;
  absl::flat_hash_map<std::string, int32_t> cellStyleIndex_;
  absl::flat_hash_map<std::string, TsOdsTextFont> textStyles_;
};

}  // namespace orla
