// The budget of cells a read makes from repeat counts: one budget for the whole workbook,
// cells written one by one free, an error naming the sheet and the row (or, asked for, a
// partial load that says what it left out), and repeated rows copied with all they hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Package(const std::string& tables) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
      "<office:automatic-styles><style:style style:name=\"ce1\" style:family=\"table-cell\">"
      "<style:table-cell-properties fo:background-color=\"#ffff00\"/></style:style>"
      "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
      "</office:spreadsheet></office:body></office:document-content>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", content);
  // The default style comes first: "ce1" is a style of its own.
  z.AddEntry("styles.xml",
             "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
             " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"><office:styles>"
             "<style:default-style style:family=\"table-cell\"/><style:style style:name=\"Default\" "
             "style:family=\"table-cell\"/></office:styles></office:document-styles>");
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string Table(const std::string& name, const std::string& rows) {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

std::string Number(int v, const std::string& attrs = {}) {
  return "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(v) + "\"" + attrs + "/>";
}

std::string Row(const std::string& cells, uint64_t repeat = 1) {
  return repeat > 1 ? "<table:table-row table:number-rows-repeated=\"" + std::to_string(repeat) + "\">" +
                          cells + "</table:table-row>"
                    : "<table:table-row>" + cells + "</table:table-row>";
}

// The file of the hostile case: three sheets, each one row of 16 number cells repeated to the
// end of the sheet (50M cells from a few hundred bytes).
std::string ThreeSheets() {
  std::string cells;
  for (int i = 0; i < 16; ++i) cells += Number(i);
  std::string tables;
  for (const char* name : {"S1", "S2", "S3"}) tables += Table(name, Row(cells, 1048576));
  return Package(tables);
}

uint64_t CellCount(const TsWorkbook& wb) {
  uint64_t n = 0;
  for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) n += wb.GetWorksheetByIndex(i)->GetCellCount();
  return n;
}

struct TOutcome {
  std::string error;  // the exception's text, empty when the load succeeded
  uint64_t cells = 0;
  std::string incomplete;
};

TOutcome Load(const std::string& package, uint64_t budget, bool partial) {
  TsWorkbook wb;
  wb.RepeatCellBudget = budget;
  wb.PartialLoads = partial;
  TOutcome out;
  try {
    TMemoryStream in(package);
    wb.ReadFromStream(in, sfidOpenDocument);
  } catch (const EReVuriradedozReader& e) {
    out.error = e.what();
    return out;
  }
  out.cells = CellCount(wb);
  out.incomplete = wb.LoadIncomplete;
  return out;
}

TEST(OdsRepeatBudget, OneBudgetForTheWorkbook) {
  // Three sheets of one cell repeated 600 times: 599 copies each.
  std::string three;
  for (const char* name : {"S1", "S2", "S3"}) three += Table(name, Row(Number(1), 600));
  std::string single;  // 2000 cells written one by one
  for (int i = 0; i < 2000; ++i) single += Row(Number(i));
  const std::string budgetError =
      "the file repeats more cells than the budget of 1500 cells made from repeat counts allows. "
      "Raise the budget (the workbook's RepeatCellBudget; orla-dump --repeat-budget N) or allow "
      "partial loads.";
  struct Case {
    const char* what;
    std::string package;
    uint64_t budget;
    bool partial;
    std::string error;
    uint64_t cells;
    std::string incomplete;
  } cases[] = {
      {"counted over all sheets", Package(three), 1500, false, "Sheet \"S3\", row 1: " + budgetError, 0, ""},
      {"within the budget", Package(three), 1797, false, "", 1800, ""},
      {"partial: what fits", Package(three), 1500, true, "", 600 + 600 + 1 + 302,
       "Sheet \"S3\" from row 304: cells repeated beyond the budget of 1500 cells made from repeat "
       "counts were not loaded."},
      // Whole rows only: the loaded part is the top of the sheet, no column runs ahead.
      {"partial: whole rows", Package(Table("S", Row(Number(1) + Number(2) + Number(3) + Number(4), 10))),
       10, true, "", 4 + 8,
       "Sheet \"S\" from row 4: cells repeated beyond the budget of 10 cells made from repeat "
       "counts were not loaded."},
      {"cells written one by one are free", Package(Table("S", single)), 10, false, "", 2000, ""},
      {"a column repeat counts too", Package(Table("S", Row(Number(7, " table:number-columns-repeated=\"1600\"")))),
       1500, false, "Sheet \"S\", row 1: " + budgetError, 0, ""},
      {"a repeat beyond 32 bits, rows and columns", 
       Package(Table("S", Row(Number(7, " table:number-columns-repeated=\"99999999999\""), 99999999999))),
       1500, false, "Sheet \"S\", row 1: " + budgetError, 0, ""},
  };
  for (const Case& c : cases) {
    const TOutcome out = Load(c.package, c.budget, c.partial);
    EXPECT_EQ(out.error, c.error) << c.what;
    EXPECT_EQ(out.cells, c.cells) << c.what;
    EXPECT_EQ(out.incomplete, c.incomplete) << c.what;
  }
}

// The hostile file fails at the end of its first repeated row, before any copy is made; with
// partial loads it keeps the default budget's worth of cells.
TEST(OdsRepeatBudget, HostileRepeatsEndEarly) {
  const std::string file = ThreeSheets();
  const TOutcome failed = Load(file, 4000000, false);
  EXPECT_NE(failed.error.find("Sheet \"S1\", row 1: the file repeats more cells than the budget of 4000000"),
            std::string::npos)
      << failed.error;
  const TOutcome partial = Load(file, 4000000, true);
  EXPECT_EQ(partial.error, "");
  EXPECT_EQ(partial.cells, 4000000u + 3 * 16);
  EXPECT_NE(partial.incomplete.find("Sheet \"S1\" from row 2"), std::string::npos) << partial.incomplete;
}

// Every copy of a repeated row holds what the row holds: text with runs, formulas, dates,
// comments; empty cells with a format stay formatted.
TEST(OdsRepeatBudget, RepeatedRowsCopyEverything) {
  const std::string cells =
      "<table:table-cell office:value-type=\"string\"><text:p>a<text:span>b</text:span></text:p>"
      "<office:annotation><text:p>note</text:p></office:annotation></table:table-cell>"
      "<table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" office:value=\"2\" "
      "table:number-columns-repeated=\"2\"/>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-02\"/>"
      "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"2\"/>";
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  TMemoryStream in(Package(Table("S", Row(cells, 3) + Row(Number(9)))));
  wb.ReadFromStream(in, sfidOpenDocument);
  const TsWorksheet* s = wb.GetWorksheetByIndex(0);
  ASSERT_TRUE(s);
  // The styled empty cells are a style range, not cells.
  EXPECT_EQ(s->GetCellCount(), 3u * 4 + 1);
  for (uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(s->ReadAsTextAt(r, 0), "ab");
    EXPECT_EQ(s->ReadComment(s->FindCell(r, 0)), "note");
    for (uint32_t c : {1u, 2u}) {
      EXPECT_EQ(s->ReadFormula(s->FindCell(r, c)), "1+1");
      EXPECT_EQ(s->ReadAsTextAt(r, c), "2");
    }
    EXPECT_EQ(s->FindCell(r, 3)->ContentType, ctDateTime);
    EXPECT_EQ(s->ReadAsTextAt(r, 3), s->ReadAsTextAt(0, 3));
    for (uint32_t c : {4u, 5u}) {
      const TsCellFormat* f = s->GetPointerToEffectiveCellFormat(r, c);
      ASSERT_TRUE(f);
      EXPECT_TRUE(f->UsedFormattingFields.Contains(uffBackground));
    }
  }
  EXPECT_EQ(s->ReadAsTextAt(3, 0), "9");
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

// Blocks of styled empty cells inside the sheet are style ranges whatever their size: no cells,
// nothing taken from the budget; they show their format, a cell made there takes it, and the
// .ods writer writes them back as repeated styled empty cells.
TEST(OdsRepeatBudget, StyledEmptyBlocksAreStyleRanges) {
  const std::string styled = "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"50\"/>";
  TsWorkbook wb;
  wb.RepeatCellBudget = 1000;
  TMemoryStream in(Package(Table("S", Row(Number(1)) + Row(styled, 1000000) + Row(Number(2) + Number(3)))));
  wb.ReadFromStream(in, sfidOpenDocument);
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetCellCount(), 3u);
  EXPECT_TRUE(wb.ErrorMsgList.empty());
  EXPECT_EQ(s->StyleRanges.RunCount(), 50u);
  EXPECT_EQ(s->ReadAsTextAt(1000001, 1), "3");
  auto filled = [](const TsWorksheet& sheet, uint32_t r, uint32_t c) {
    const TsCellFormat* f = sheet.GetPointerToEffectiveCellFormat(r, c);
    return f && f->UsedFormattingFields.Contains(uffBackground);
  };
  const struct {
    uint32_t Row, Col;
    bool Filled;
  } cases[] = {{0, 1, false}, {1, 0, true}, {500000, 49, true}, {1000000, 0, true},
               {1000000, 50, false}, {1000001, 2, false}, {5, 50, false}};
  for (const auto& c : cases) EXPECT_EQ(filled(*s, c.Row, c.Col), c.Filled) << c.Row << "," << c.Col;
  EXPECT_TRUE(filled(*s, 7, 7));
  s->WriteNumber(s->GetCell(7, 7), 4.0);
  EXPECT_TRUE(wb.GetPointerToCellFormat(s->FindCell(7, 7)->FormatIndex)->UsedFormattingFields.Contains(uffBackground));

  TMemoryStream out;
  wb.WriteToStream(out, sfidOpenDocument);
  TsWorkbook back;
  back.RepeatCellBudget = 1000;
  TMemoryStream again(out.TakeData());
  back.ReadFromStream(again, sfidOpenDocument);
  const TsWorksheet* t = back.GetWorksheetByIndex(0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetCellCount(), 4u);
  EXPECT_EQ(t->ReadAsTextAt(7, 7), "4");
  for (const auto& c : cases) EXPECT_EQ(filled(*t, c.Row, c.Col), c.Filled) << "back " << c.Row << "," << c.Col;
  EXPECT_TRUE(filled(*t, 7, 7));
}

// The .xlsx and .xls writers write a style range as cells with only a style, around the cells
// there, and within a bound: a range too large for it is cut and logged, never a huge file.
TEST(OdsRepeatBudget, StyleRangesWrittenAsStyledCells) {
  const std::string styled = "<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"3\"/>";
  TsWorkbook wb;
  TMemoryStream in(Package(Table("S", Row(Number(1)) + Row(styled, 2) + Row(Number(2) + styled))));
  wb.ReadFromStream(in, sfidOpenDocument);
  ASSERT_EQ(wb.GetWorksheetByIndex(0)->GetCellCount(), 2u);
  for (TsSpreadFormatID format : {sfidOOXML, sfidBIFF8}) {
    SCOPED_TRACE(format);
    TMemoryStream out;
    wb.WriteToStream(out, format);
    TsWorkbook back;
    TMemoryStream again(out.TakeData());
    back.ReadFromStream(again, format);
    const TsWorksheet* t = back.GetWorksheetByIndex(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ReadAsTextAt(0, 0), "1");
    EXPECT_EQ(t->ReadAsTextAt(3, 0), "2");
    for (uint32_t r = 0; r < 5; ++r)
      for (uint32_t c = 0; c < 5; ++c) {
        const TsCellFormat* f = t->GetPointerToEffectiveCellFormat(r, c);
        const bool want = (r >= 1 && r <= 2 && c <= 2) || (r == 3 && c >= 1 && c <= 3);
        EXPECT_EQ(f && f->UsedFormattingFields.Contains(uffBackground), want) << r << "," << c;
      }
  }

  TsWorkbook big;
  TMemoryStream bigIn(Package(Table("S", Row("<table:table-cell table:style-name=\"ce1\" table:number-columns-repeated=\"50\"/>", 1000000) + Row(Number(1)))));
  big.ReadFromStream(bigIn, sfidOpenDocument);
  for (TsSpreadFormatID format : {sfidOOXML, sfidBIFF8}) {
    SCOPED_TRACE(format);
    big.ErrorMsgList.clear();
    TMemoryStream bigOut;
    big.WriteToStream(bigOut, format);
    EXPECT_LT(bigOut.TakeData().size(), 50u << 20);
    bool logged = false;
    for (const std::string& m : big.ErrorMsgList) logged |= m.find("styled empty cells beyond") != std::string::npos;
    EXPECT_TRUE(logged);
  }
}

// orla-dump sets the budget and asks for partial loads.
TEST(OdsRepeatBudget, DumpOptions) {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("ods-budget-" + std::to_string(::getpid()) + ".ods")).string();
  {
    TMemoryStream m(Package(Table("S", Row(Number(5), 4))));
    m.SaveToFile(file);
  }
  struct Case {
    std::string args, out;
    bool ok;
  } cases[] = {
      {file, "S\tA1\tnumber\t5\nS\tA2\tnumber\t5\nS\tA3\tnumber\t5\nS\tA4\tnumber\t5\n", true},
      {"--repeat-budget 2 " + file + " 2>&1",
       "orla-dump: Sheet \"S\", row 1: the file repeats more cells than the budget of 2 cells made "
       "from repeat counts allows. Raise the budget (the workbook's RepeatCellBudget; orla-dump "
       "--repeat-budget N) or allow partial loads.\n", false},
      {"--repeat-budget 2 --partial " + file + " 2>/dev/null", "S\tA1\tnumber\t5\nS\tA2\tnumber\t5\nS\tA3\tnumber\t5\n", true},
      {"--partial --repeat-budget 2 " + file + " 2>&1 >/dev/null",
       "incomplete: Sheet \"S\" from row 4: cells repeated beyond the budget of 2 cells made from "
       "repeat counts were not loaded.\n", true},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(test::RunOrlaDump(c.args, status), c.out) << c.args;
    EXPECT_EQ(status == 0, c.ok) << c.args;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace orla
