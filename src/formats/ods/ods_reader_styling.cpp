// The reader's styling parts: number styles, cell style properties, text styles, page layouts
// and master pages, protection, print ranges and settings; pictures and frames are
// ods_images.cpp.
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_cellstyles.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_pagelayout.h"
#include "orla/formats/ods/ods_printranges.h"
#include "orla/formats/ods/ods_reader_state.h"
#include "orla/formats/ods/ods_settings.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;


void TsSpreadOpenDocReader::TStylingDeleter::operator()(TStyling* p) const { delete p; }

TsSpreadOpenDocReader::TStyling& TsSpreadOpenDocReader::Styling() {
  if (!FStyling) FStyling.reset(new TStyling(*FWorkbook));
  TStyling& st = *FStyling;
  // Font faces read since the last call.
  for (; st.FacesSeen < FFontFaces.size(); ++st.FacesSeen) {
    const std::string& e = FFontFaces[st.FacesSeen];
    const size_t bar = e.find('|');
    st.Styles.AddFontFace(e.substr(0, bar), bar == std::string::npos ? "" : e.substr(bar + 1));
  }
  return st;
}

void TsSpreadOpenDocReader::ReadNumFormats(const pugi::xml_node& node) {
  if (node) Styling().Styles.ReadNumFormats(node);
}

void TsSpreadOpenDocReader::ReadCellStyleProperties(const pugi::xml_node& node, TsCellFormat& fmt) {
  Styling().Styles.ApplyCellStyle(node, fmt);
}

void TsSpreadOpenDocReader::ReadTextStyle(const pugi::xml_node& node) {
  // Listed with the cell styles too, so that style lookups see every name in file order.
  TsCellFormat fmt;
  fmt.Name = node.attribute("style:name").value();
  AddCellStyle(std::move(fmt));
  Styling().Styles.ReadTextStyle(node);
}

int32_t TsSpreadOpenDocReader::RunFontIndex(std::string_view textStyle, int32_t cellFontIndex) {
  TStyling& st = Styling();
  const TsOdsTextFont* f = st.Styles.FindTextStyle(textStyle);
  return f ? st.Styles.RunFontIndex(*f, cellFontIndex) : -1;
}

void TsSpreadOpenDocReader::ReadPageLayouts(const pugi::xml_node& node) {
  if (node) Styling().Pages.ReadPageLayouts(node);
}

void TsSpreadOpenDocReader::ReadMasterPages(const pugi::xml_node& node) {
  if (node) Styling().Pages.ReadMasterPages(node);
}

void TsSpreadOpenDocReader::ReadTableAttributes(const pugi::xml_node& table) {
  TsWorksheet* sheet = FWorksheet;
  if (!sheet) return;
  // The page layout of the table style's master page, then the table's own print ranges.
  const int32_t ts = FindTableStyleByName(table.attribute("table:style-name").value());
  if (ts >= 0) {
    const std::string& master = FTableStyles[static_cast<size_t>(ts)].MasterPageName;
    if (!master.empty())
      if (const TsPageLayout* pl = Styling().Pages.FindMasterPage(master)) sheet->PageLayout.Assign(*pl);
  }
  if (const char* pr = table.attribute("table:print-ranges").value(); *pr)
    ReadOdsPrintRanges(pr, *sheet);
  ReadOdsSheetProtection(table, *sheet);
}

void TsSpreadOpenDocReader::ReadTableProtection(const pugi::xml_node& node) {
  if (!FWorksheet || !FWorksheet->IsProtected()) return;
  pugi::xml_document d;
  pugi::xml_node t = d.append_child("table:table");
  t.append_attribute("table:protected").set_value("true");
  t.append_copy(node);
  TsCryptoInfo keep = FWorksheet->CryptoInfo;
  ReadOdsSheetProtection(t, *FWorksheet);
  FWorksheet->CryptoInfo = keep;
}

void TsSpreadOpenDocReader::ReadDocumentProtection(const pugi::xml_node& spreadsheet) {
  ReadOdsDocumentProtection(spreadsheet, *FWorkbook);
}

void TsSpreadOpenDocReader::ReadSettings(const pugi::xml_node& node) {
  FActiveSheet = ReadOdsSettings(node, *FWorkbook);
}

}  // namespace orla
