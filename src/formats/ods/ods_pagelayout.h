// Page layouts ("Mpm%d"), master pages with their header and footer regions, and the text
// styles ("MT%d") of header/footer fonts; the writer's XML of styles.xml and the reader's page
// layouts per master page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <pugixml.hpp>

#include "orla/model/header_footer_parser.h"
#include "orla/model/page_layout.h"

namespace orla {

class TsWorkbook;
class TsWorksheet;

// A header/footer font with the text style that carries it.
class TXMLHeaderFooterFont : public TsHeaderFooterFont {
 public:
  using TsHeaderFooterFont::TsHeaderFooterFont;
  using TsHeaderFooterFont::Assign;
  void Assign(const TsHeaderFooterFont& font) override;
  std::string StyleName;
};

// Header/footer codes to ODF regions (text mode, for the writer) and regions to codes (XML
// mode, for the reader).
class TsSpreadOpenDocHeaderFooterParser : public TsHeaderFooterParser {
 public:
  // Text mode: parses the codes; fonts met are appended to fontList as TXMLHeaderFooterFont.
  TsSpreadOpenDocHeaderFooterParser(const std::string& text, TsHeaderFooterFontList* fontList,
                                    const TsHeaderFooterFont* defaultFont);
  // XML mode: reads the region children of node; spans take the font whose style name they
  // give (styleIndex: style name -> index into fontList).
  TsSpreadOpenDocHeaderFooterParser(const pugi::xml_node& node, TsHeaderFooterFontList* fontList,
                                    const TsHeaderFooterFont* defaultFont,
                                    const absl::flat_hash_map<std::string, int32_t>& styleIndex);

  // The three region elements of the parsed sections.
  std::string BuildXML() const;

 protected:
  std::unique_ptr<TsHeaderFooterFont> NewFont() const override;

 private:
  void ReadNode(const pugi::xml_node& node, int32_t font);
  const absl::flat_hash_map<std::string, int32_t>* styleIndex_ = nullptr;
};

// Writer: everything styles.xml says about pages.
class TsOdsPageStylesWriter {
 public:
  explicit TsOdsPageStylesWriter(const TsWorkbook& book);
  // Font names the header/footer styles use (for the font faces).
  std::vector<std::string> FontNames() const;
  // <office:automatic-styles>...</office:automatic-styles> and
  // <office:master-styles>...</office:master-styles>.
  std::string AutomaticStylesXML() const;
  std::string MasterStylesXML() const;
  // The master page of a sheet, as table styles name it (not escaped).
  static std::string MasterPageName(const TsWorksheet& sheet);

 private:
  std::string PageLayoutXML(const std::string& name, const TsPageLayout& pl) const;
  std::string RegionsXML(const std::string& text) const;

  const TsWorkbook& book_;
  TXMLHeaderFooterFont defaultFont_;
  TsHeaderFooterFontList fonts_;
};

// Reader: page layouts and header/footer text styles of styles.xml's automatic styles, then
// master pages; a table style's master page gives the sheet's page layout.
class TsOdsPageStylesReader {
 public:
  explicit TsOdsPageStylesReader(TsWorkbook& book);
  void ReadPageLayouts(const pugi::xml_node& automaticStyles);
  void ReadMasterPages(const pugi::xml_node& masterStyles);
  // The page layout of a master page; nullptr when it or its layout is not defined.
  const TsPageLayout* FindMasterPage(std::string_view name) const;

 private:
  struct TLayout {
    TsPageLayout Layout;
    double HeaderHeight = 0, FooterHeight = 0;  // mm, height + gap towards the body
    int32_t HeaderImage = -1, FooterImage = -1;
    TsHeaderFooterSectionIndex HeaderImageSection = hfsCenter, FooterImageSection = hfsCenter;
  };
  std::string ReadHeaderFooterText(const pugi::xml_node& node);

  TsWorkbook& book_;
  absl::flat_hash_map<std::string, TLayout> layouts_;
  absl::flat_hash_map<std::string, std::unique_ptr<TsPageLayout>> masters_;
  TsHeaderFooterFontList fonts_;
  absl::flat_hash_map<std::string, int32_t> fontByStyle_;
};

}  // namespace orla
