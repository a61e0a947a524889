// Reading an XML Spreadsheet 2003 document. The first byte picks the shape: 0 reads the rest as
// the whole document; otherwise the rest is the rows of a table inside a fixed document with
// styles, so that mutations reach the cells. Each input is read twice, with the row scanner
// and with expat alone: both must end alike (an error or the same cells). Seeds:
// fuzz/seeds/xml2003_read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orla/base/streams.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/formula/formula.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace {

constexpr const char* kHead =
    "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n<Styles>\n"
    "<Style ss:ID=\"Default\" ss:Name=\"Normal\"><Font ss:FontName=\"Arial\" ss:Size=\"10\"/></Style>\n"
    "<Style ss:ID=\"s62\"><Font ss:Bold=\"1\"/><NumberFormat ss:Format=\"0.00%\"/></Style>\n"
    "<Style ss:ID=\"s63\"><NumberFormat ss:Format=\"hh:mm\"/></Style>\n</Styles>\n"
    "<Names><NamedRange ss:Name=\"N\" ss:RefersTo=\"=S!R1C1:R2C2\"/></Names>\n"
    "<Worksheet ss:Name=\"S\">\n<Table>\n";
constexpr const char* kTail = "</Table>\n</Worksheet>\n</Workbook>\n";

// The cells of every sheet as text, or the error.
std::string Read(const std::string& doc, bool scan) {
  using namespace orla;
  TsSpreadExcelXMLReader::UseRowScanner(scan);
  TsWorkbook book;
  book.Options.Include(boReadFormulas);
  TMemoryStream in(doc);
  std::string out;
  try {
    TsSpreadExcelXMLReader reader(&book);
    reader.AfterConstruction();
    reader.ReadFromStream(in, "", {});
  } catch (const EReVuriradedoz&) {
    return "error";
  }
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      out += std::to_string(cell->Row) + "," + std::to_string(cell->Col) + "=" + sheet->ReadAsText(cell);
      if (HasFormula(cell)) out += " " + sheet->ReadFormulaAsString(cell, fdExcelA1);
      out += "\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string doc = data[0] == 0 ? rest : kHead + rest + kTail;
  const std::string scanned = Read(doc, true);
  const std::string plain = Read(doc, false);
  if (scanned != plain) {
    std::fprintf(stderr, "the scanner read:\n%s\nexpat read:\n%s\n", scanned.c_str(), plain.c_str());
    std::abort();
  }
  return 0;
}
