// Reading an xlsx package whose one part comes from the fuzzer: the first byte picks the part
// (workbook, worksheet, shared strings, styles, comments, sheet relationships, workbook
// relationships, theme, table), the rest is its text; the other parts are fixed and valid, so mutations
// reach the XML code instead of the ZIP container. Seeds: fuzz/seeds/xlsx_read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace {

// Each run builds a whole package in memory, loads it into a workbook and renders the cells it
// finds as text. A part is known by its index, which must mean the same in kNames and in Fixed,
// and kParts bounds both. The entry point takes one part from the input and the others from Fixed,
// zips them, rewinds the stream and reads it back. A library error during loading does not end the
// run: whatever sheets the book holds by then are still rendered.
const char* const kNames[] = {"xl/workbook.xml", "xl/worksheets/sheet1.xml",
                              "xl/sharedStrings.xml", "xl/styles.xml", "xl/comments1.xml",
                              "xl/worksheets/_rels/sheet1.xml.rels", "xl/_rels/workbook.xml.rels",
                              "xl/theme/theme1.xml", "xl/tables/table1.xml"};
// Must equal the number of entries in kNames, since it bounds the loop over them. It is also the
// divisor for the first input byte, so changing it makes existing seeds pick other parts.
constexpr int kParts = 9;
constexpr const char* kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// Gives the valid text of part i. The parts refer to one another by relationship ids, style
// indexes and string indexes, so a change to one may need a matching change in another.
std::string Fixed(int i) {
  switch (i) {
    case 0:
      return std::string("<workbook ") + kMain +
             " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames>"
             "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">S!$A$1:$B$2</definedName>"
             "</definedNames></workbook>";
    // A1 has s="1", the second xf of the styles part, which leads to number format 164,
    // "yyyy-mm-dd". B1 is of type "s", so its 0 is an index to the only shared string, "x". C1
    // carries both a formula and its stored result, 2.
    case 1:
      return std::string("<worksheet ") + kMain +
             "><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v>"
             "</c><c r=\"C1\"><f>A1*2</f><v>2</v></c></row></sheetData><mergeCells><mergeCell "
             "ref=\"A2:B3\"/></mergeCells><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId2\"/>"
             "</hyperlinks></worksheet>";
    case 2: return std::string("<sst ") + kMain + "><si><t>x</t></si></sst>";
    case 3:
      return std::string("<styleSheet ") + kMain +
             "><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts><cellXfs>"
             "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
    case 4:
      return std::string("<comments ") + kMain +
             "><commentList><comment ref=\"A1\"><text><t>c</t></text></comment></commentList></comments>";
    // The hyperlink on A1 names rId2 of this list. The other two targets climb with "../" because
    // they are relative to the folder of the sheet, xl/worksheets.
    case 5:
      return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/comments\" Target=\"../comments1.xml\"/><Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
             "Target=\"http://e.org/\" TargetMode=\"External\"/><Relationship Id=\"rId3\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\" "
             "Target=\"../tables/table1.xml\"/></Relationships>";
    case 7:
      return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
             "<a:clrScheme name=\"c\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
             "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
             "</a:clrScheme></a:themeElements></a:theme>";
    case 8:
      return std::string("<table ") + kMain +
             " id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:C3\"><autoFilter ref=\"A1:C3\"/>"
             "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"1\"/><tableColumn id=\"2\" "
             "name=\"x\"/><tableColumn id=\"3\" name=\"C\"/></tableColumns></table>";
    // Index 6, the workbook relationships, lands here. Its rId1 is the id that the sheet element
    // of part 0 names, and without that match the worksheet could not be found.
    default:
      return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
             "Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
             "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
             "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/theme\" Target=\"theme/theme1.xml\"/></Relationships>";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  // Without a first byte there is no part to pick, and size - 1 below would wrap around to a huge
  // length.
  if (size == 0) return 0;
  // A first byte of 10 gives 10 % 9 = 1, the worksheet. The byte itself is not part of the text,
  // so a one-byte input makes the chosen part empty.
  const int pick = data[0] % kParts;
  orla::TStreamZipper zip;
  for (int i = 0; i < kParts; ++i)
    zip.AddEntry(kNames[i], i == pick ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
                                      : Fixed(i));
  TMemoryStream package;
  zip.SaveToStream(package);
  package.SetPosition(0);
  TsWorkbook book;
  // Set before the load, so that it is in force when formulas such as the one in C1 are met.
  book.Options.Include(boReadFormulas);
  try {
    book.ReadFromStream(package, sfidOOXML);
  } catch (const EReVuriradedoz&) {
  }
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    // The text is thrown away: the call is there to run the formatting code on loaded values. It
    // stands outside the try block, so an exception raised here ends the run as a failure.
    for (TCell* cell : sheet->Cells.GetEnumerator()) sheet->ReadAsText(cell);
  }
  return 0;
}
