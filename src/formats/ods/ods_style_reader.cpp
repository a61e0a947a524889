// Style records of styles.xml and content.xml: font faces, the default cell style, cell styles
// by name and parent, column, row and table styles. What a cell style's properties do to its
// format is ReadCellStyleProperties.
#include "orla/base/conversions.h"
#include "orla/base/text.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

namespace {

// A length in points; an unreadable length raises the reader's error.
double LengthPts(const char* text) {
  try {
    return HTMLLengthStrToPts(text, "pt");
  } catch (const EReVuriradedozReader&) {
    // Passed on unchanged; the handler below rebuilds other exceptions from their message text
    // alone.
    throw;
  } catch (const std::exception& e) {
    throw EReVuriradedozReader(e.what());
  }
}

}  // namespace

// Entries have the form name|family and are kept once, in the order first seen, so reading a
// second list of faces adds only the new pairs. The same name with another family is a separate
// entry. A missing node adds nothing.
void TsSpreadOpenDocReader::ReadFontFaces(const pugi::xml_node& node) {
  if (!node) return;
  for (pugi::xml_node f = node.first_child(); f; f = f.next_sibling()) {
    if (std::string_view(f.name()) != "style:font-face") continue;
    std::string entry = std::string(f.attribute("style:name").value()) + "|" +
                        f.attribute("svg:font-family").value();
    bool have = false;
    for (const std::string& e : FFontFaces)
      if (e == entry) {
        have = true;
        break;
      }
    if (!have) FFontFaces.push_back(std::move(entry));
  }
}

// Stored under the fixed name "DefaultStyle", whatever the node says, so a lookup of the default
// must use that name.
void TsSpreadOpenDocReader::ReadDefaultCellStyle(const pugi::xml_node& node) {
  TsCellFormat fmt;
  fmt.Name = "DefaultStyle";
  ReadCellStyleProperties(node, fmt);
  AddCellStyle(std::move(fmt));
}

// Hands each record to the reader for its family, in document order. For cell styles that order
// matters: a parent is found only if its own record was read before.
void TsSpreadOpenDocReader::ReadStyles(const pugi::xml_node& node) {
  if (!node) return;
  for (pugi::xml_node s = node.first_child(); s; s = s.next_sibling()) {
    std::string_view name = s.name();
    std::string_view family = s.attribute("style:family").value();
    if (name == "style:default-style") {
      if (family == "table-cell") ReadDefaultCellStyle(s);
    } else if (name == "style:style") {
      if (family == "table") ReadTableStyle(s);
      else if (family == "table-column") ReadColumnStyle(s);
      else if (family == "table-row") ReadRowStyle(s);
      else if (family == "text") ReadTextStyle(s);
      else if (family == "graphic") {
        // Missing children and attributes read as empty text in pugixml, so the chain needs no
        // checks, and an empty clip is not stored.
        const char* clip = s.child("style:graphic-properties").attribute("fo:clip").value();
        if (*clip) FGraphicClips[s.attribute("style:name").value()] = clip;
      } else if (family == "table-cell") {
        // Starts from the parent, or from an earlier style of the same name.
        const std::string own = s.attribute("style:name").value();
        const std::string parent = s.attribute("style:parent-style-name").value();
        TsCellFormat fmt;
        // The style's own name is tried only when no parent is named. A parent that is named but
        // not found gives -1, and the style starts from an empty format.
        int32_t base = !parent.empty() ? FindCellStyle(parent) : FindCellStyle(own);
        // The whole format is copied first and then changed by the properties present, which is
        // how inheritance works here. The copy brings the base's name along, so the name must be
        // set after it.
        if (base >= 0) fmt = FCellStyles[static_cast<size_t>(base)];
        fmt.Name = own;
        ReadCellStyleProperties(s, fmt);
        const bool maps = Child(s, "style:map");
        const int32_t index = AddCellStyle(std::move(fmt), !maps);
        // The maps are tied to the index that AddCellStyle returns, so they can be read only after
        // the style is stored.
        if (maps) ReadStyleMaps(s, index);
      }
    }
  }
}

// The first width found ends the search and is converted from points to the workbook's units. A
// style without a width is stored all the same, with the default of TOdsColumnStyleData.
void TsSpreadOpenDocReader::ReadColumnStyle(const pugi::xml_node& node) {
  TOdsColumnStyleData d;
  d.Name = node.attribute("style:name").value();
  for (pugi::xml_node p = node.first_child(); p; p = p.next_sibling()) {
    if (std::string_view(p.name()) != "style:table-column-properties") continue;
    const char* w = p.attribute("style:column-width").value();
    if (*w) {
      d.ColWidth = FWorkbook->ConvertUnits(LengthPts(w), suPoints, FWorkbook->Units);
      break;
    }
  }
  FColumnStyles.push_back(std::move(d));
}

// Height and type are set independently, so a row may carry a height and still be rhtAuto. Unlike
// the column reader this loop does not stop early, and a later height replaces an earlier one.
void TsSpreadOpenDocReader::ReadRowStyle(const pugi::xml_node& node) {
  TOdsRowStyleData d;
  d.Name = node.attribute("style:name").value();
  for (pugi::xml_node p = node.first_child(); p; p = p.next_sibling()) {
    if (std::string_view(p.name()) != "style:table-row-properties") continue;
    const char* h = p.attribute("style:row-height").value();
    if (*h) d.RowHeight = FWorkbook->ConvertUnits(LengthPts(h), suPoints, FWorkbook->Units);
    if (std::string_view(p.attribute("style:use-optimal-row-height").value()) == "true")
      d.RowHeightType = rhtAuto;
  }
  FRowStyles.push_back(std::move(d));
}

void TsSpreadOpenDocReader::ReadTableStyle(const pugi::xml_node& node) {
  TOdsTableStyleData d;
  d.Name = node.attribute("style:name").value();
  d.MasterPageName = node.attribute("style:master-page-name").value();
  // These views point into text owned by the XML document, so they are still valid after the loop.
  std::string_view mode, display;
  for (pugi::xml_node p = node.first_child(); p; p = p.next_sibling()) {
    if (std::string_view(p.name()) != "style:table-properties") continue;
    mode = p.attribute("style:writing-mode").value();
    display = p.attribute("table:display").value();
    // table:tab-color, or the older tableooo:tab-color: "#rrggbb".
    for (pugi::xml_attribute a = p.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view n = a.name(), v = a.value();
      // The suffix is 10 characters long, and matching it alone accepts either prefix. The length
      // test must come first, as the unsigned subtraction would wrap for a shorter name.
      if (n.size() < 10 || n.substr(n.size() - 10) != ":tab-color") continue;
      // An undefined colour, or one above 0xFFFFFF, leaves TabColor as it was. ApplyTableStyle
      // makes the same range test before it sets the sheet's colour.
      if (const TsColor c = HTMLColorStrToColor(v); c != scNotDefined && c <= 0xFFFFFF) d.TabColor = c;
    }
  }
  // "rl-tb" gives right to left, a missing mode gives bdDefault, and other values count as left to
  // right.
  d.BiDiMode = mode == "rl-tb" ? bdRTL : mode.empty() ? bdDefault : bdLTR;
  d.Hidden = display == "false";
  FTableStyles.push_back(std::move(d));
}

// Only adds to the sheet: a style that is not hidden does not remove soHidden, and an empty or
// unknown style name changes nothing. The table styles must have been read before.
void TsSpreadOpenDocReader::ApplyTableStyle(TsWorksheet* sheet, const std::string& styleName) {
  if (!sheet || styleName.empty()) return;
  const int32_t i = FindTableStyleByName(styleName);
  if (i < 0) return;
  const TOdsTableStyleData& d = FTableStyles[static_cast<size_t>(i)];
  // No writing mode leaves the sheet's default.
  if (d.BiDiMode != bdDefault) sheet->SetBiDiMode(d.BiDiMode);
  if (d.Hidden) sheet->Options.Include(soHidden);
  if (d.TabColor <= 0xFFFFFF) sheet->TabColor = d.TabColor;
}

}  // namespace orla
