// What the reader's styling parts keep between their calls (ods_reader_styling.cpp,
// ods_images.cpp).
#pragma once

#include <pugixml.hpp>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_cellstyles.h"
#include "orla/formats/ods/ods_pagelayout.h"
#include "orla/model/workbook.h"

namespace orla {

struct TsSpreadOpenDocReader::TStyling {
  explicit TStyling(TsWorkbook& wb) : Styles(wb, wb.FormatSettings), Pages(wb) {}
  TsOdsStyleReader Styles;
  TsOdsPageStylesReader Pages;
  size_t FacesSeen = 0;  // entries of FFontFaces handed to Styles
  // Frames of the current table's table:shapes.
  pugi::xml_document PendingShapes;
};

}  // namespace orla
