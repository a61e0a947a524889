// The writer's styling parts that are not built yet: number styles, automatic cell styles,
// rich-text styles, header/footer fonts, sheet protection, print ranges and images. Each keeps
// the package valid without them; cells already name the "ce%d" style of their format.
#include "formats/ods/ods.h"

namespace orla {

void TsSpreadOpenDocWriter::CollectHeaderFooterFonts() {}
void TsSpreadOpenDocWriter::WriteNumberStyles() {}
void TsSpreadOpenDocWriter::WriteCellStyles() {}
void TsSpreadOpenDocWriter::WriteRichTextStyles() {}
void TsSpreadOpenDocWriter::WriteTableAttributes(TsWorksheet*) {}
void TsSpreadOpenDocWriter::WriteTableShapes(TsWorksheet*) {}
void TsSpreadOpenDocWriter::WriteTableEnd(TsWorksheet*) {}
void TsSpreadOpenDocWriter::WritePictures() {}

}  // namespace orla
