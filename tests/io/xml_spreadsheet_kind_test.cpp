// The XML spreadsheet formats told by the start of a document, for the content checks.
#include <gtest/gtest.h>

#include <string>

#include "orla/io/reader_writer.h"

namespace orla {
namespace {

// Puts the bytes FF FE in front and a zero byte after each character, so "<W" becomes FF FE 3C 00
// 57 00. Widening byte by byte like this is right only for ASCII input.
std::string Utf16LE(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// With the Excel.Sheet instruction in front, a Workbook without a namespace is accepted. Without
// it the root's own prefix must be bound to the spreadsheet namespace: ss:Workbook under a mere
// default xmlns gives xskNone. An empty head is xskNone too, not an error.
TEST(XMLSpreadsheetKind, FromTheStartOfTheDocument) {
  const std::string ss = "urn:schemas-microsoft-com:office:spreadsheet";
  const std::string office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
  const struct {
    std::string head;
    TsXMLSpreadsheetKind kind;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n<Workbook>", xskExcel2003},
      {"\xEF\xBB\xBF<Workbook xmlns=\"" + ss + "\">", xskExcel2003},
      {"<!-- made by hand -->\n<ss:Workbook xmlns:ss='" + ss + "'>", xskExcel2003},
      {"<?xml version=\"1.0\"?><!DOCTYPE Workbook [<!ENTITY e \"x\">]><Workbook xmlns=\"" + ss + "\">",
       xskExcel2003},
      {Utf16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Workbook xmlns=\"" + ss + "\">"), xskExcel2003},
      {"<?xml version=\"1.0\"?>\n<office:document xmlns:office=\"" + office + "\" office:version=\"1.2\">",
       xskFlatOpenDocument},
      // The parts of a package, other vocabularies, other namespaces, text.
      {"<office:document-content xmlns:office=\"" + office + "\">", xskNone},
      {"<Workbook xmlns=\"urn:other\">", xskNone},
      {"<ss:Workbook xmlns=\"" + ss + "\">", xskNone},
      {"<?mso-application progid=\"Word.Document\"?><w:wordDocument>", xskNone},
      {"<html><table><tr><td>1</td></tr></table></html>", xskNone},
      {"a,b,c\n1,2,3\n", xskNone},
      {"", xskNone},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the printed head tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(XMLSpreadsheetKindOf(c.head), c.kind) << c.head;
}

}  // namespace
}  // namespace orla
