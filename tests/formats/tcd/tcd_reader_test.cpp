/*
 * Builds .tcd files byte by byte and checks what the reader makes of them: values, formulas,
 * attributes, damaged records and the log lines they leave. Small builders nest into records, and
 * a file is records joined end to end. Part of the tests hand the bytes straight to ReadTCDBytes
 * through Book; the TcdFiles tests write them to a temporary folder and go through the workbook's
 * own load, which also has to recognise the format. FormulaFile feeds both the load tests and the
 * content check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "orla/base/streams.h"
#include "orla/formats/tcd/tcd_reader.h"
#include "orla/io/registry.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// Big-endian pieces of a .tcd file.
std::string U8(int v) { return std::string(1, char(v & 0xff)); }
// Negative numbers come out in two's complement, so a relative offset of -1 becomes FF FF.
std::string U16(int v) { return U8(v >> 8) + U8(v); }
std::string U32(uint32_t v) { return U16(int(v >> 16)) + U16(int(v & 0xffff)); }
// Type byte, two-byte body length, body. The length has 16 bits, so a body must stay within 65535
// bytes for the record to be whole.
std::string Record(int type, const std::string& body) { return U8(type) + U16(int(body.size())) + body; }
// Column comes before row. Token 8 holds an absolute position, while token 11 counts from the cell
// that holds the formula.
std::string Ref(int token, int col, int row) { return U8(token) + U16(col) + U16(row); }
// Six bytes, the fifth zero here. Colours are palette numbers counted from 1, with 0 for none;
// align holds the horizontal code in its low three bits and the vertical one above them.
std::string Attr(int bg = 0, int fg = 0, int borders = 0, int style = 0, int align = 0) {
  return U8(bg) + U8(fg) + U8(borders) + U8(style) + U8(0) + U8(align);
}
// A cell with short coordinates: value bytes, formula bytes, attributes.
std::string Cell(int col, int row, const std::string& value, const std::string& formula = {},
                 const std::string& attr = Attr()) {
  return Record(8, U16(col) + U16(row) + value + U16(int(formula.size())) + formula + attr);
}
// Empty cells (V = 0) carry no formula field.
std::string EmptyCell(int col, int row, const std::string& attr) {
  return Record(8, U16(col) + U16(row) + U8(0) + attr);
}
// Value type 3 takes eight bytes after its tag: the integer, then four bytes left zero here. -7 is
// written as FF FF FF F9.
std::string Int(int32_t v) { return U8(3) + U32(uint32_t(v)) + U32(0); }
std::string Text(const std::string& s) { return U8(7) + U16(int(s.size())) + s; }

// A workbook loaded directly from bytes, with the sheet named data.tcd. ws points into wb, so it
// is good only as long as the Book lives.
struct Book {
  TsWorkbook wb;
  TsWorksheet* ws = nullptr;
  explicit Book(const std::string& bytes) {
    wb.Options.Include(boAutoCalc);
    ReadTCDBytes(&wb, bytes, "data.tcd");
    ws = wb.GetFirstWorksheet();
  }
};

// The builders take the column first, the worksheet calls the row first: Cell(3, 9, ...) is
// FindCell(9, 3), cell D10.
TEST(TcdReader, ValuesFormulasAndAttributes) {
  // Byte 4 announces a function code, and 78 is SUM; brackets and the colon are plain characters,
  // so this reads =SUM(A1:A5).
  const std::string sum = "=" + U8(4) + U8(78) + "(" + Ref(8, 0, 0) + ":" + Ref(8, 0, 4) + ")";
  // In D10 the offset -1, 0 gives C10, ";" turns into "," and code 22 has no name, which makes
  // C10,U22. The palette stands after the cells that use it and must still colour them. The last
  // cell follows the end record, so it must not appear.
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
  EXPECT_EQ(ws->ReadAsNumberAt(0, 0), -7);
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 1)), "SUM(A1:A5)");
  EXPECT_EQ(ws->FindCell(9, 3)->TextValue(), "C10,U22");  // no such function: kept as text
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "caf\xc3\xa9");
  EXPECT_FALSE(HasFormula(ws->FindCell(1, 2)));
  // The decoded formula replaces the stored text "x" when it does not parse.
  EXPECT_EQ(ws->ReadAsTextAt(1, 2), "SUM((");
  // The formula sits in column index 2, and 2-5 = -3 is no column.
  EXPECT_EQ(ws->ReadAsTextAt(2, 2), "#REF!");
  EXPECT_EQ(ws->FindCell(5, 5), nullptr);  // after the end record

  const TCell* e1 = ws->FindCell(0, 4);
  // Each palette digit is doubled into a byte, with red lowest in the result: 0x0F80 is red FF,
  // green 88, blue 00, hence 0x000088FF. The font takes number 2, 0x0123, hence 0x00332211.
  EXPECT_EQ(ws->ReadBackgroundColor(e1), 0x000088FFu);
  EXPECT_EQ(ws->ReadCellFont(e1)->Color, 0x00332211u);
  EXPECT_EQ(ws->ReadCellBorders(e1), (TsCellBorders{cbNorth, cbWest, cbEast, cbSouth}));
  EXPECT_EQ(ws->ReadCellFont(e1)->Style, (TsFontStyles{fssBold, fssItalic, fssUnderline}));
  // The align byte is 3 | (2 << 3) = 19: horizontal code 3 and vertical code 2, both centred.
  EXPECT_EQ(ws->ReadHorAlignment(e1), haCenter);
  EXPECT_EQ(ws->ReadCellFormat(e1).VertAlignment, vaCenter);
  // Palette number 2 of two entries is the second; of one entry nothing.
  EXPECT_EQ(ws->ReadBackgroundColor(ws->FindCell(1, 4)), 0x00332211u);
  Book one(EmptyCell(0, 0, Attr(2, 0)) + Record(15, U16(1) + U16(0x0F80)));
  EXPECT_EQ(one.ws->ReadBackgroundColor(one.ws->FindCell(0, 0)), scTransparent);
}

TEST(TcdReader, FunctionNames) {
  struct Case {
    uint8_t code;
    const char* name;
  };
  // A name is text to be put into the formula, so some bring their brackets or a first argument
  // along, and code 46 adds nothing. Codes without a name give U and the number.
  for (const Case& c : std::vector<Case>{{1, "EXP"}, {9, "PI()"}, {21, "IF"}, {22, "U22"}, {30, "RAND()"},
                                         {33, "TEXT(\"\","}, {46, ""}, {78, "SUM"}, {80, "MID"}, {125, "VAR"},
                                         {126, "U126"}, {0, "U0"}, {255, "U255"}})
    EXPECT_EQ(TCDFunctionName(c.code), c.name) << int(c.code);
}

TEST(TcdReader, ShortFieldsEndTheirRecordOnly) {
  // The record lengths are right here and the fields inside run short, so the reader can still
  // step to the next record. What was read before the short field is kept: the second cell claims
  // 300 formula bytes, has two, and keeps its value 4.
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
  // The cell asks for colour 1, and that entry is present in the bytes, but the palette claims
  // 65535 entries: a count past the body drops the whole palette.
  EXPECT_EQ(ws->ReadBackgroundColor(ws->FindCell(4, 0)), scTransparent);  // no palette was read

  // Coordinates beyond the largest sheet are skipped with one line in the log.
  Book far(Record(9, U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + Int(1) + U16(0) + Attr()) +
           Record(9, U32(16384) + U32(0) + Int(1) + U16(0) + Attr()) + Record(9, U32(16383) + U32(1048575) + Int(2) + U16(0) + Attr()));
  // Type 9 records have 32-bit coordinates. Counted from 0, column 16383 and row 1048575 are the
  // last that fit, so one cell of three stays and the two skipped share a single log line.
  EXPECT_EQ(far.ws->GetCellCount(), 1u);
  EXPECT_EQ(far.ws->ReadAsNumberAt(1048575, 16383), 2);
  ASSERT_EQ(far.wb.ErrorMsgList.size(), 1u);
  EXPECT_EQ(far.wb.ErrorMsgList[0], "Cells outside the sheet limits were skipped in sheet \"data.tcd\".");
}

TEST(TcdReader, HostileFilesStayBounded) {
  // A body length and a palette count far beyond the bytes present, then 60000 open brackets,
  // which still fit the 16-bit lengths and would take a recursive parser as many levels deep.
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
  // The folder is dropped and each character a sheet name cannot hold becomes one underscore, so
  // "]:" gives two.
  EXPECT_EQ(TCDSheetName("/tmp/dir/a*b?c[1]:x.tcd"), "a_b_c_1__x.tcd");
  EXPECT_EQ(TCDSheetName("plain.tcd"), "plain.tcd");
  const std::string path = ::testing::TempDir() + "orla_tcd_" + std::to_string(::getpid()) + "_q?.tcd";
  std::ofstream(path, std::ios::binary) << Cell(0, 0, Int(3));
  TsWorkbook wb;
  ReadTCDFile(&wb, path);
  std::string name = path.substr(path.find_last_of('/') + 1);
  // The "?" is fifth from the end, just before ".tcd".
  name[name.size() - 5] = '_';
  EXPECT_EQ(wb.GetFirstWorksheet()->GetName(), name);
  EXPECT_EQ(wb.GetFirstWorksheet()->ReadAsNumberAt(0, 0), 3);
  std::remove(path.c_str());
  // The file was removed above, so the same path now fails to open; the failed read must not leave
  // a sheet behind.
  TsWorkbook missing;
  EXPECT_THROW(ReadTCDFile(&missing, path), std::exception);
  EXPECT_EQ(missing.GetWorksheetCount(), 0);
}


// ---- The registered format: what the workbook's load makes of .tcd files

class TcdFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folder.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("orla-tcd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

// B1 holds the value 99 and a formula that makes 5; B2 the text "x" and a formula that does not
// parse.
std::string FormulaFile() {
  // A1 and A2 hold 2 and 3, so a B1 of 5 shows that the formula was calculated and 99 that the
  // stored value was taken.
  const std::string sum = "=" + U8(4) + U8(78) + "(" + Ref(8, 0, 0) + ":" + Ref(8, 0, 1) + ")";
  return Record(1, "hdr") + Cell(0, 0, Int(2)) + Cell(0, 1, Int(3)) + Cell(1, 0, Int(99), sum) +
         Cell(1, 1, Text("x"), "=" + U8(4) + U8(78) + "((") + Record(0, "");
}

TEST_F(TcdFiles, TheLoadTellsTheFormatByContentAndExtension) {
  // The last two names lack the extension, so the content alone has to give the format away.
  for (const char* name : {"data.tcd", "DATA.TCD", "data", "data.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, FormulaFile());
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    wb.Options.Include(boAutoCalc);
    ASSERT_NO_THROW(wb.ReadFromFile(path));
    EXPECT_EQ(wb.FormatID, sfidTCD);
    ASSERT_EQ(wb.GetWorksheetCount(), 1);
    TsWorksheet* ws = wb.GetFirstWorksheet();
    EXPECT_EQ(ws->GetName(), name);
    EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 1)), "SUM(A1:A2)");
    EXPECT_EQ(ws->ReadAsNumberAt(0, 1), 5);
    // Loading, the sheet would keep a formula that does not parse; the file's rule is text.
    EXPECT_FALSE(HasFormula(ws->FindCell(1, 1)));
    EXPECT_EQ(ws->ReadAsTextAt(1, 1), "SUM((");
    // The message is built only when the check fails, so the first entry is not touched while the
    // list is empty.
    EXPECT_TRUE(wb.ErrorMsgList.empty()) << wb.ErrorMsgList[0];
  }
  // Not calculated, a formula keeps the value the file holds as its result.
  TsWorkbook cached;
  cached.Options.Include(boReadFormulas);
  cached.ReadFromFile(Write("cached.tcd", FormulaFile()));
  EXPECT_EQ(cached.GetFirstWorksheet()->ReadFormula(cached.GetFirstWorksheet()->FindCell(0, 1)),
            "SUM(A1:A2)");
  EXPECT_EQ(cached.GetFirstWorksheet()->ReadAsNumberAt(0, 1), 99);
  // Without formulas asked for, the values the file holds.
  TsWorkbook values;
  values.ReadFromFile(Write("values.tcd", FormulaFile()));
  TsWorksheet* ws = values.GetFirstWorksheet();
  EXPECT_FALSE(HasFormula(ws->FindCell(0, 1)));
  EXPECT_EQ(ws->ReadAsNumberAt(0, 1), 99);
  // With formulas left out, the one that does not parse is not put in place of the text either.
  EXPECT_EQ(ws->ReadAsTextAt(1, 1), "x");
  // From a stream there is no file to name the sheet after.
  TMemoryStream stream{FormulaFile()};
  // The workbook is loaded a second time, so the sheet is fetched afresh instead of through ws.
  values.ReadFromStream(stream, sfidTCD);
  EXPECT_EQ(values.GetFirstWorksheet()->GetName(), "Sheet1");
}

TEST_F(TcdFiles, ReadOnlyByItsExtension) {
  EXPECT_EQ(GetSpreadFormatsFromFileName(sfmRead, "a.TCD"), TsSpreadFormatIDArray{sfidTCD});
  EXPECT_TRUE(GetSpreadFormatsFromFileName(sfmWrite, "a.tcd").empty());
  TsWorkbook wb;
  wb.AddWorksheet("S")->WriteNumberAt(0, 0, 1);
  // There is no format to write .tcd with, and the refusal must not leave an output file behind.
  EXPECT_THROW(wb.WriteToFileByExtension((dir_ / "out.tcd").string(), true), EReVuriradedozWriter);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.tcd"));
}

TEST(TcdReader, ContentCheck) {
  const std::string whole = FormulaFile();
  // A cell built this way takes 3+4+9+2+6 = 24 bytes, so cutting 3 from the end hits the second
  // cell's attributes, while keeping 8 leaves not even the first record whole.
  const std::string cells = Cell(0, 0, Int(1)) + Cell(0, 1, Int(2));
  // The first record must be whole and of a known type. A later cut is accepted after known types
  // but not after an unknown one. Tab-separated text starts with byte 9, a valid type, but "na"
  // then reads as a length of 0x6E61 = 28257, far past the end. The binary stream opens with a
  // type 9 record of four bytes, less than its two coordinates need.
  const struct {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"records to the end", whole, true},
      {"an unknown record type after the first", Cell(0, 0, Int(1)) + Record(40, "xyz"), true},
      {"a header record alone", Record(1, ""), true},
      {"a palette first", Record(15, U16(1) + U16(0x0F80)) + Cell(0, 0, Int(1)), true},
      {"cut inside a body", cells.substr(0, cells.size() - 3), true},
      {"cut inside a header", cells + U8(8) + U8(0), true},
      {"bytes after the end record", Cell(0, 0, Int(1)) + Record(0, "") + "trailing", true},
      {"an end record first", Record(0, "") + cells, false},
      {"an unknown type first", Record(2, "ab") + cells, false},
      {"a header and an end record only", Record(1, "h") + Record(0, ""), false},
      {"cut after an unknown record type", Cell(0, 0, Int(1)) + Record(40, "x") + U8(8) + U16(9), false},
      {"the first record cut", cells.substr(0, 8), false},
      {"two bytes", U8(8) + U8(0), false},
      {"comma-separated text", "a,b\n1,2\n", false},
      {"tab-separated text", "\tname\tvalue\nx\t1\t2\ny\t3\t4\n", false},
      {"a binary record stream", std::string("\x09\x00\x04\x00\x02\x00\x10\x00\x0c\x00\x02\x00\x64\x00", 14), false},
  };
  for (const auto& c : cases) {
    TMemoryStream stream{c.bytes};
    stream.SetPosition(0);
    EXPECT_EQ(TsSpreadTCDReader::CheckFileFormat(stream), c.accepted) << c.what;
    // The check has to put the stream back where it was, so that a reader can start at the first
    // byte.
    EXPECT_EQ(stream.GetPosition(), 0) << c.what;
  }
}

// A cut or damaged file keeps what came before the damage, and the log says so.
TEST_F(TcdFiles, DamageIsLogged) {
  const std::string cells = Cell(0, 0, Int(1)) + Cell(0, 1, Int(2));
  const std::string cut = "The file ends early: a record of sheet \"data.tcd\" is cut off, and what followed is missing.";
  const std::string part =
      "Records that end before their fields do were read in part in sheet \"data.tcd\".";
  // Each kind of damage gives one line, with the partly read records before the cut. An end record
  // stops the reading whatever length it claims, so its missing body is not reported.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> log;
  } cases[] = {
      {"whole", cells, {}},
      {"cut inside a body", cells.substr(0, cells.size() - 3), {cut}},
      {"cut inside a header", cells + U8(8) + U8(0), {cut}},
      {"an end record with its body cut", cells + U8(0) + U16(20), {}},
      {"a cell without attributes", Record(8, U16(1) + U16(1) + Int(5) + U16(0)) + cells, {part}},
      {"both", Record(15, U16(3)) + cells + U8(9), {part, cut}},
  };
  for (const auto& c : cases) {
    Book b(c.bytes);
    EXPECT_EQ(b.wb.ErrorMsgList, c.log) << c.what;
    // A1 is whole in each case, and damage before or after it must not cost its value.
    EXPECT_EQ(b.ws->ReadAsNumberAt(0, 0), 1) << c.what;
  }
  // Through the load: the cells before the cut, and the line.
  const std::string path = Write("data.tcd", cells.substr(0, cells.size() - 3));
  TsWorkbook wb;
  wb.ReadFromFile(path);
  // Cut in its second cell, the file must still be recognised as .tcd by the load.
  EXPECT_EQ(wb.FormatID, sfidTCD);
  EXPECT_EQ(wb.GetFirstWorksheet()->ReadAsNumberAt(0, 0), 1);
  EXPECT_EQ(wb.ErrorMsgList, std::vector<std::string>{cut});
}

}  // namespace
}  // namespace orla
