/*
 * Builds small .tcd byte streams in memory and checks the workbook that the reader makes of them.
 * The string helpers nest: integers go into references, values and attributes, those into cells,
 * and cells into records with a type byte and a 16-bit length. Book runs the reader over the
 * joined records and keeps the first sheet for the checks. The last test goes through a real file
 * instead, to cover sheet naming and a failed open.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "orla/formats/tcd/tcd_reader.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Big-endian pieces of a .tcd file.
std::string U8(int v) { return std::string(1, char(v & 0xff)); }
// Keeps the low 16 bits in two's complement, so a relative offset of -1 is written as FF FF.
std::string U16(int v) { return U8(v >> 8) + U8(v); }
std::string U32(uint32_t v) { return U16(int(v >> 16)) + U16(int(v & 0xffff)); }
// The length field holds 16 bits, so a body must stay below 65536 bytes or the length written here
// no longer matches it.
std::string Record(int type, const std::string& body) { return U8(type) + U16(int(body.size())) + body; }
std::string Ref(int token, int col, int row) { return U8(token) + U16(col) + U16(row); }
std::string Attr(int bg = 0, int fg = 0, int borders = 0, int style = 0, int align = 0) {
  return U8(bg) + U8(fg) + U8(borders) + U8(style) + U8(0) + U8(align);
}
// A cell with short coordinates: value bytes, formula bytes, attributes.
std::string Cell(int col, int row, const std::string& value, const std::string& formula = {},
                 const std::string& attr = Attr()) {
  // The formula length is written even for an empty formula, as two zero bytes; the attributes
  // come straight after it.
  return Record(8, U16(col) + U16(row) + value + U16(int(formula.size())) + formula + attr);
}
// Empty cells (V = 0) carry no formula field.
std::string EmptyCell(int col, int row, const std::string& attr) {
  return Record(8, U16(col) + U16(row) + U8(0) + attr);
}
// The number takes the first four bytes after the type and four zero bytes follow, nine in all.
std::string Int(int32_t v) { return U8(3) + U32(uint32_t(v)) + U32(0); }
std::string Text(const std::string& s) { return U8(7) + U16(int(s.size())) + s; }

// The workbook owns the sheet, so ws is good only as long as its Book lives.
struct Book {
  TsWorkbook wb;
  TsWorksheet* ws = nullptr;
  explicit Book(const std::string& bytes) {
    wb.Options.Include(boAutoCalc);
    ReadTCDBytes(&wb, bytes, "data.tcd");
    ws = wb.GetFirstWorksheet();
  }
};

TEST(TcdReader, ValuesFormulasAndAttributes) {
  // Token 4 with a code byte is a function, here 78 for SUM; token 8 is a zero-based absolute
  // reference, so column 0, row 4 reads back as A5.
  const std::string sum = "=" + U8(4) + U8(78) + "(" + Ref(8, 0, 0) + ":" + Ref(8, 0, 4) + ")";
  // Relative references count from their own cell: in D10 an offset of -1, 0 gives C10, while -5
  // from column C lands at -3, before A. The palette record comes after the cells that use it, so
  // their colours must still resolve.
  const std::string bytes =
      Record(1, "header") + Cell(0, 0, Int(-7)) + Cell(1, 0, Int(1), sum) +
      Cell(3, 9, Int(0), "=" + Ref(11, -1, 0) + ";" + U8(4) + U8(22)) +  // relative, ";" and U22
      Cell(2, 0, Text("caf\xe9")) +                                      // 8-bit text
      Cell(2, 1, Text("x"), "=" + U8(4) + U8(78) + "((") +  // does not parse
      Cell(2, 2, Text("y"), "=" + Ref(9, -5, 0)) +                       // column before A
      EmptyCell(4, 0, Attr(1, 2, 0xff, 7, 3 | (2 << 3))) + EmptyCell(4, 1, Attr(2, 0)) +
      Record(15, U16(2) + U16(0x0F80) + U16(0x0123)) + Record(0, "") + Cell(5, 5, Int(99));
  Book b(bytes);
  TsWorksheet* ws = b.ws;
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(ws->GetName(), "data.tcd");
  // Reads take the row first, the Cell helper the column first: Cell(1, 0) is found at (0, 1).
  EXPECT_EQ(ws->ReadAsNumberAt(0, 0), -7);
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 1)), "SUM(A1:A5)");
  EXPECT_EQ(ws->FindCell(9, 3)->TextValue(), "C10,U22");  // no such function: kept as text
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "caf\xc3\xa9");
  EXPECT_FALSE(HasFormula(ws->FindCell(1, 2)));
  EXPECT_EQ(ws->ReadAsTextAt(1, 2), "SUM((");
  EXPECT_EQ(ws->ReadAsTextAt(2, 2), "#REF!");
  EXPECT_EQ(ws->FindCell(5, 5), nullptr);  // after the end record

  const TCell* e1 = ws->FindCell(0, 4);
  // Each palette digit is doubled and red ends up in the low byte: 0F80 gives red FF, green 88,
  // blue 00, hence 0x000088FF.
  EXPECT_EQ(ws->ReadBackgroundColor(e1), 0x000088FFu);
  EXPECT_EQ(ws->ReadCellFont(e1)->Color, 0x00332211u);
  EXPECT_EQ(ws->ReadCellBorders(e1), (TsCellBorders{cbNorth, cbWest, cbEast, cbSouth}));
  EXPECT_EQ(ws->ReadCellFont(e1)->Style, (TsFontStyles{fssBold, fssItalic, fssUnderline}));
  // The alignment byte is 3 | (2 << 3) = 19: the low three bits give the horizontal centre, the
  // bits above them the vertical one.
  EXPECT_EQ(ws->ReadHorAlignment(e1), haCenter);
  EXPECT_EQ(ws->ReadCellFormat(e1).VertAlignment, vaCenter);
  // Palette number 2 of two entries is the second; of one entry nothing.
  EXPECT_EQ(ws->ReadBackgroundColor(ws->FindCell(1, 4)), 0x00332211u);
  Book one(EmptyCell(0, 0, Attr(2, 0)) + Record(15, U16(1) + U16(0x0F80)));
  EXPECT_EQ(one.ws->ReadBackgroundColor(one.ws->FindCell(0, 0)), scTransparent);
}

// A name may bring its own brackets or first argument, and code 46 adds no text; codes without a
// name become U and the number.
TEST(TcdReader, FunctionNames) {
  struct Case {
    uint8_t code;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{1, "EXP"}, {9, "PI()"}, {21, "IF"}, {22, "U22"}, {30, "RAND()"},
                                         {33, "TEXT(\"\","}, {46, ""}, {78, "SUM"}, {80, "MID"}, {125, "VAR"},
                                         {126, "U126"}, {0, "U0"}, {255, "U255"}})
    EXPECT_EQ(TCDFunctionName(c.code), c.name) << int(c.code);
}

// The record lengths are right here and only the fields inside run short, so the reader can still
// find the next record. What was read before the short field stays: the values 4, 5 and 6 survive
// a bad formula or cut attributes.
TEST(TcdReader, ShortFieldsEndTheirRecordOnly) {
  const std::string bytes =
      Record(8, U16(0) + U16(0) + U8(7) + U16(50) + "abc") +              // K past the body
      Record(8, U16(0) + U16(1) + Int(4) + U16(300) + "=1") +             // F past the body
      Record(8, U16(0) + U16(2) + Int(5) + U16(2) + "=" + U8(4)) +        // token cut by F's end
      Record(15, U16(65535) + U16(0x0F00) + U16(0x00F0)) +                // N past the body
      Record(8, U16(0) + U16(3) + Int(6) + U16(0) + "\x01") +             // attributes cut
      Cell(0, 4, Int(7), "", Attr(1, 0)) + Record(8, "");
  Book b(bytes);
  TsWorksheet* ws = b.ws;
  EXPECT_EQ(ws->ReadAsNumberAt(1, 0), 4);
  EXPECT_EQ(ws->ReadAsNumberAt(2, 0), 5);
  EXPECT_FALSE(HasFormula(ws->FindCell(2, 0)));
  EXPECT_EQ(ws->ReadAsNumberAt(3, 0), 6);
  EXPECT_EQ(ws->ReadAsNumberAt(4, 0), 7);
  EXPECT_EQ(ws->ReadBackgroundColor(ws->FindCell(4, 0)), scTransparent);  // no palette was read

  // Coordinates beyond the largest sheet are skipped with one line in the log.
  Book far(Record(9, U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + Int(1) + U16(0) + Attr()) +
           Record(9, U32(16384) + U32(0) + Int(1) + U16(0) + Attr()) + Record(9, U32(16383) + U32(1048575) + Int(2) + U16(0) + Attr()));
  // Column 16383 and row 1048575 are the last ones allowed, counted from zero; column 16384 is
  // already one too far. The two cells skipped share a single message.
  EXPECT_EQ(far.ws->GetCellCount(), 1u);
  EXPECT_EQ(far.ws->ReadAsNumberAt(1048575, 16383), 2);
  ASSERT_EQ(far.wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(far.wb.ErrorMsgList[0], "Cells outside the sheet limits were skipped in sheet \"data.tcd\".");
}

TEST(TcdReader, HostileFilesStayBounded) {
  // The bracket case is a well-formed record: its body is 4 + 9 + 2 + 60001 + 6 = 60022 bytes,
  // under the 16-bit limit, so the deep nesting does reach the formula code.
  const std::vector<std::string> files = {
      U8(8) + U16(65535) + "short",
      Record(15, U16(65535) + U16(0x0F00) + U16(0x00F0)),
      Cell(0, 0, Int(1), "=" + std::string(60000, '(')),
  };
  for (const std::string& f : files) {
    Book b(f);
    EXPECT_LE(b.ws->GetCellCount(), 1u);
  }
}

TEST(TcdReader, FileNamesAndOpenErrors) {
  EXPECT_EQ(TCDSheetName("/tmp/dir/a*b?c[1]:x.tcd"), "a_b_c_1__x.tcd");
  EXPECT_EQ(TCDSheetName("plain.tcd"), "plain.tcd");
  // The process id keeps test runs side by side from sharing a file.
  const std::string path = ::testing::TempDir() + "orla_tcd_" + std::to_string(::getpid()) + "_q?.tcd";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // read.
  std::ofstream(path, std::ios::binary) << Cell(0, 0, Int(3));
  TsWorkbook wb;
  ReadTCDFile(&wb, path);
  std::string name = path.substr(path.find_last_of('/') + 1);
  // The question mark stands just before the four characters of ".tcd", fifth from the end.
  name[name.size() - 5] = '_';
  EXPECT_EQ(wb.GetFirstWorksheet()->GetName(), name);
  EXPECT_EQ(wb.GetFirstWorksheet()->ReadAsNumberAt(0, 0), 3);
  // Removing the file also sets up the next check, which opens the same path and must throw
  // without adding a sheet.
  std::remove(path.c_str());
  TsWorkbook missing;
  EXPECT_THROW(ReadTCDFile(&missing, path), std::exception);
  EXPECT_EQ(missing.GetWorksheetCount(), 0);
}

}  // namespace
}  // namespace orla
