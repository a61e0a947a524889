// ZIP packages of both formats that hold a member twice: programs disagree on which one
// counts, so the file is refused with the member named.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"

namespace orla {
namespace {

TEST(Packages, AMemberHeldTwiceIsRefused) {
  struct Case {
    TsSpreadFormatID format;
    std::string mimetype, part, content;
  } cases[] = {
      {sfidOOXML, {}, "xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"},
      {sfidOpenDocument, "application/vnd.oasis.opendocument.spreadsheet", "content.xml",
       "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>"},
  };
  for (const Case& c : cases) {
    TStreamZipper z;
    if (!c.mimetype.empty()) z.AddEntry("mimetype", c.mimetype, false);
    z.AddEntry(c.part, c.content);
    // Renamed to the first member's name below (the writer would not take one name twice).
    std::string second = c.part;
    second.back() = '#';
    z.AddEntry(second, c.content);
    TMemoryStream out;
    z.SaveToStream(out);
    std::string bytes = out.TakeData();
    for (size_t at = bytes.find(second); at != std::string::npos; at = bytes.find(second, at))
      bytes[at + second.size() - 1] = c.part.back();
    TsWorkbook wb;
    TMemoryStream in(bytes);
    try {
      wb.ReadFromStream(in, c.format);
      ADD_FAILURE() << c.part << ": read";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_EQ(std::string(e.what()), "Damaged ZIP archive: it holds two members named \"" + c.part + "\"");
    }
  }
}

}  // namespace
}  // namespace orla
