// The writer's styling parts: number styles, automatic cell styles, rich-text styles, page
// layouts with header/footer fonts, sheet protection, print ranges and pictures.
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_cellstyles.h"
#include "orla/formats/ods/ods_pagelayout.h"
#include "orla/formats/ods/ods_printranges.h"
#include "orla/formats/ods/ods_settings.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

// Makes the style, page and table fragments of the ODS package, mostly by appending them to FOut,
// where FlushIfFull keeps the longer ones from piling up. The lookup tables they share sit in one
// TStyling, created on first use. WriteToStream runs CollectHeaderFooterFonts before it opens the
// archive, so the names are settled before the styles and the cells that refer to them are
// written. WritePictures works apart from this: it makes whole archive entries of its own.
struct TsSpreadOpenDocWriter::TStyling {
  TsOdsNumFormatNames NumFormats;
  TsOdsTextStyles TextStyles;
  std::unique_ptr<TsOdsPageStylesWriter> Pages;
};

// Defined here because TStyling is complete only in this file, and deleting an incomplete type is
// undefined behaviour.
void TsSpreadOpenDocWriter::TStylingDeleter::operator()(TStyling* p) const { delete p; }

TsSpreadOpenDocWriter::TStyling& TsSpreadOpenDocWriter::Styling() {
  if (!FStyling) FStyling.reset(new TStyling);
  return *FStyling;
}

// Called before any part is written: everything the parts look up is gathered here.
void TsSpreadOpenDocWriter::CollectHeaderFooterFonts() {
  TStyling& st = Styling();
  // Replaced on every save, so page styles built for an earlier one are not reused.
  st.Pages = std::make_unique<TsOdsPageStylesWriter>(*FWorkbook);
  st.NumFormats.Build(*FWorkbook);
  // One text style per run font, in order of first use.
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    // NameFor is called for its effect, not its result: a font first named after
    // WriteRichTextStyles would come too late for its style to be written.
    for (TCell* cell : sheet->Cells.GetEnumerator())
      for (const TsRichTextParam& run : cell->RichTextParams()) st.TextStyles.NameFor(run.FontIndex);
  }
}

void TsSpreadOpenDocWriter::WriteNumberStyles() {
  FOut += Styling().NumFormats.XML(FWorkbook->FormatSettings);
  FlushIfFull();
}

void TsSpreadOpenDocWriter::WriteCellStyles() {
  const TStyling& st = Styling();
  for (int32_t i = 0; i < FWorkbook->GetNumCellFormats(); ++i) {
    const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(i);
    // A null slot is passed over without renumbering: later formats keep their own index.
    if (!fmt) continue;
    FOut += OdsCellStyleXML(*FWorkbook, i, *fmt, st.NumFormats);
    FlushIfFull();
  }
}

std::string TsSpreadOpenDocWriter::CellStyleXML(int32_t formatIndex, const TsCellFormat& fmt) {
  return OdsCellStyleXML(*FWorkbook, formatIndex, fmt, Styling().NumFormats);
}

void TsSpreadOpenDocWriter::WriteRichTextStyles() {
  FOut += Styling().TextStyles.XML(*FWorkbook);
  FOut += ImageStylesXML();
  FlushIfFull();
}

const std::string& TsSpreadOpenDocWriter::RichTextStyleName(int32_t fontIndex) {
  return Styling().TextStyles.NameFor(fontIndex);
}

std::string TsSpreadOpenDocWriter::MasterPageName(const TsWorksheet* sheet) const {
  return TsOdsPageStylesWriter::MasterPageName(*sheet);
}

std::string TsSpreadOpenDocWriter::PageStylesXML(bool master) {
  TStyling& st = Styling();
  if (!st.Pages) st.Pages = std::make_unique<TsOdsPageStylesWriter>(*FWorkbook);
  return master ? st.Pages->MasterStylesXML() : st.Pages->AutomaticStylesXML();
}

std::vector<std::string> TsSpreadOpenDocWriter::HeaderFooterFontNames() {
  TStyling& st = Styling();
  if (!st.Pages) st.Pages = std::make_unique<TsOdsPageStylesWriter>(*FWorkbook);
  return st.Pages->FontNames();
}

// Appends attributes, so the table's start tag must still be open in FOut.
void TsSpreadOpenDocWriter::WriteTableAttributes(TsWorksheet* sheet) {
  FOut += OdsSheetProtectionAttrs(*sheet);
  FOut += OdsPrintRangesAttr(*sheet);
}

void TsSpreadOpenDocWriter::WriteTableShapes(TsWorksheet* sheet) {
  FOut += OdsSheetProtectionElement(*sheet);
  WriteImages(sheet);
}

void TsSpreadOpenDocWriter::WriteTableEnd(TsWorksheet* sheet) {
  std::string area = OdsPrintAreaNamedExpressionsXML(*sheet);
  const std::string names = NamedExpressionsXML(FWorkbook->GetWorksheetIndex(sheet));
  if (names.empty()) {
    FOut += area;
    return;
  }
  // One table:named-expressions element holds the print area and the sheet's own names.
  const std::string close = "</table:named-expressions>";
  // Cuts the 26 characters of the closing tag so that the names land inside the area's element;
  // this relies on a non-empty area ending in exactly that tag. An empty area gets a fresh opening
  // tag instead.
  if (area.size() > close.size()) area.resize(area.size() - close.size());
  else area = "<table:named-expressions>";
  FOut += area + names + close;
}

void TsSpreadOpenDocWriter::WritePictures() {
  for (int32_t i = 0; i < FWorkbook->GetEmbeddedObjCount(); ++i) {
    TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(i);
    if (!obj) continue;
    // Another program refuses a package with a picture the manifest does not list.
    if (obj->ImageType < 0) {
      FWorkbook->AddErrorMsgFmt("Embedded object \"%s\" is no known image type and was not saved.",
                                {obj->FileName});
      continue;
    }
    // The number comes from the object's index, so a skipped object leaves a gap: with the second
    // of three skipped, the parts are numbered 1 and 3. BeginPart empties FOut and must precede
    // the assignment below.
    BeginPart(FormatText("Pictures/%d.%s", {i + 1, GetImageTypeExt(obj->ImageType)}));
    FOut.assign(reinterpret_cast<const char*>(obj->Bytes().data()), obj->Bytes().size());
    EndPart();
  }
}

}  // namespace orla
