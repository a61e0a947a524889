// Reading a flat OpenDocument spreadsheet (.fods). The first byte picks the shape: 0 reads the
// rest as the whole document; otherwise the rest is the content of office:spreadsheet inside
// a fixed document with its styles, settings and meta, so that mutations reach the tables.
// The repeat cap is lowered to keep every input within the fuzzer's memory. Seeds:
// fuzz/seeds/fods_read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/base/streams.h"
#include "orla/formats/ods/ods.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace {

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
    "<office:meta><dc:title>T</dc:title></office:meta>"
    "<office:settings><config:config-item-set config:name=\"ooo:view-settings\"/></office:settings>"
    "<office:styles><style:default-style style:family=\"table-cell\"/>"
    "<style:style style:name=\"Default\" style:family=\"table-cell\"/></office:styles>"
    "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\" "
    "style:parent-style-name=\"Default\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
    "</office:automatic-styles><office:body><office:spreadsheet>";
constexpr const char* kTail = "</office:spreadsheet></office:body></office:document>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string doc = data[0] == 0 ? rest : kHead + rest + kTail;
  TsWorkbook book;
  book.Options.Include(boReadFormulas);
  // Repeat counts may ask for millions of cells; a small budget keeps each run short.
  book.RepeatCellBudget = 1 << 16;
  TMemoryStream in(doc);
  try {
    TsSpreadOpenDocReader reader(&book);
    reader.AfterConstruction();
    reader.ReadFromStream(in, "", {});
  } catch (const EReVuriradedoz&) {
  }
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) sheet->ReadAsText(cell);
  }
  return 0;
}
