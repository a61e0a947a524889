// HTML text services: character references, white-space cleaning, attribute lists and the
// HTML/rich-text conversion both ways. Only the library's own exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/html_richtext.h"
#include "orla/io/html_utils.h"
#include "orla/model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string text(reinterpret_cast<const char*>(data), size);
  DecodeHTMLEntities(text);
  CleanHTMLString(text);
  TsHTMLAttrList attrs;
  try {
    attrs.Parse(text);
  } catch (const EReVuriradedoz&) {
  }
  attrs.ParseStyle(text);

  static TsWorkbook* wb = new TsWorkbook;
  std::string plain, html;
  TsRichTextParams runs;
  try {
    HTMLToRichText(wb, wb->GetDefaultFont(), text, plain, runs);
  } catch (const EReVuriradedoz&) {
    return 0;
  }
  RichTextToHTML(wb, wb->GetDefaultFont(), plain, runs, html, "html:", size % 3);
  return 0;
}
