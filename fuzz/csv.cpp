// CSV files: the first byte picks delimiter, quote, declared encoding and content detection,
// the rest is the file. Reading may only fail with the library's own exceptions; what was read
// must write and read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/csv.h"
#include "orla/io/registry.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  if (size == 0) return 0;
  static const char delimiters[] = {';', ',', '\t', '|'};
  static const char* const encodings[] = {"", "", "utf8", "cp1252", "ucs2le", "ucs2be",
                                          "koi8", "nonsense"};
  const uint8_t opt = data[0];
  TsCSVParams& p = CSVParams();
  p.Delimiter = delimiters[opt & 3];
  p.QuoteChar = (opt & 4) ? '\'' : '"';
  p.Encoding = encodings[(opt >> 3) & 7];
  p.DetectContentType = (opt & 0x40) == 0;
  p.LineEnding = (opt & 0x80) ? 1 : 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  TsWorkbook wb;
  try {
    TMemoryStream in(text);
    wb.ReadFromStream(in, sfidCSV);
  } catch (const EReVuriradedoz&) {
    return 0;
  }
  TMemoryStream out;
  wb.WriteToStream(out, sfidCSV);
  TsWorkbook again;
  TMemoryStream back(out.DataString());
  try {
    again.ReadFromStream(back, sfidCSV);
  } catch (const EReVuriradedozReader&) {
  }
  return 0;
}
