// Reading an ods package. The first byte picks the shape: 0 reads the rest as the whole
// package (container and deflate streams); otherwise the rest is content.xml inside a valid
// package with a fixed styles.xml, so that mutations reach the XML code. The repeat cap is
// lowered to keep every input within the fuzzer's memory. Seeds: fuzz/seeds/ods_read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/base/streams.h"
#include "orla/formats/ods/ods.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace {

constexpr const char* kStyles =
    "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"><office:styles>"
    "<style:default-style style:family=\"table-cell\"/><style:style style:name=\"Default\" "
    "style:family=\"table-cell\"/></office:styles></office:document-styles>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string package;
  if (data[0] == 0) {
    package = rest;
  } else {
    TStreamZipper zip;
    zip.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.AddEntry("styles.xml", kStyles);
    zip.AddEntry("content.xml", rest);
    TMemoryStream out;
    zip.SaveToStream(out);
    package = out.TakeData();
  }
  TsWorkbook book;
  book.Options.Include(boReadFormulas);
  // Repeat counts may ask for millions of cells; a small budget keeps each run short.
  book.RepeatCellBudget = 1 << 16;
  TMemoryStream in(package);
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
