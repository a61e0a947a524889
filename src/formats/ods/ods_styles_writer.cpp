// styles.xml: font faces, the "Default" cell style, the page layouts and the master pages;
// also the font faces of content.xml.
#include <cstdio>

#include "orla/base/text.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_cellstyles.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ods;

// Produces styles.xml: WriteStyles opens the part, declares the namespaces, calls the other
// methods in the order their elements stand in the document, and closes the part. The methods
// share FOut and only append to it. WriteFontFaces and WriteDefaultStyles rely on the caller for
// the enclosing element.
void TsSpreadOpenDocWriter::WriteFontFaces() {
  TsOdsFontFaces faces;
  for (int32_t i = 0; i < FWorkbook->GetFontCount(); ++i) {
    const TsFont* f = FWorkbook->GetFont(i);
    if (f) faces.Add(CleanText(f->FontName, nullptr, false));
  }
  // Fonts used only in headers and footers are not sure to be in the workbook's font list, so
  // their names are added as well.
  for (const std::string& n : HeaderFooterFontNames()) faces.Add(CleanText(n, nullptr, false));
  FOut += faces.XML();
}

// Written even when there is no default font, then without text properties, because other cell
// styles name "Default" as their parent.
void TsSpreadOpenDocWriter::WriteDefaultStyles() {
  const TsFont* f = FWorkbook->GetDefaultFont();
  FOut += "<style:style style:name=\"Default\" style:family=\"table-cell\">";
  if (f) {
    char size[32];
    // One decimal is kept, so a size of 10 is written as 10.0pt.
    std::snprintf(size, sizeof size, "%.1f", static_cast<double>(f->Size));
    FOut += "<style:text-properties style:font-name=\"";
    AppendXMLText(FOut, CleanText(f->FontName, nullptr, false));
    FOut += "\" fo:font-size=\"";
    FOut += size;
    FOut += "pt\" />";
  }
  FOut += "</style:style>";
}

// Layouts and master pages come from the same generator, and the flag chooses which of the two it
// returns.
void TsSpreadOpenDocWriter::WritePageLayouts() { FOut += PageStylesXML(false); }

void TsSpreadOpenDocWriter::WriteMasterStyles() { FOut += PageStylesXML(true); }

void TsSpreadOpenDocWriter::WriteStyles() {
  BeginPart("styles.xml");
  FOut += kDecl;
  FOut += "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
          " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
          " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
          " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
          " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
          " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
          " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
          " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
          " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
          " xmlns:v=\"urn:schemas-microsoft-com:vml\">";
  FOut += "<office:font-face-decls>";
  WriteFontFaces();
  FOut += "</office:font-face-decls>";
  FOut += "<office:styles>";
  WriteDefaultStyles();
  // Must stay inside office:styles, next to the default style, as style:map elements refer to
  // these styles by name.
  WriteConditionalStyles();
  FOut += "</office:styles>";
  WritePageLayouts();
  WriteMasterStyles();
  FOut += "</office:document-styles>";
  EndPart();
}

}  // namespace orla
