// The BIFF8 writer: the records it writes, walked back out of the compound file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/biff/biff8_writer.h"
#include "orla/formats/biff/biff8_officeart.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "biff_fixture_util.h"
#include "biff_soffice_util.h"
#include "common/biff_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

using Rec = test::TWalkedRec;
using test::AfterEOF;
using test::Hex;
using test::Ids;
using test::OfId;
using test::ReadFile;
using test::U16At;
using test::U32At;

// The "Workbook" stream of a saved workbook.
std::string SaveStream(TsWorkbook& wb) {
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  test::KeepSaved(m.DataString());
  return test::OLEStream(m, "Workbook");
}

// Every record: headers complete, no record over 8224 data bytes, the stream used up.
std::vector<Rec> Walk(const std::string& s) { return test::WalkRecords(s, 8224); }
// Each call saves the workbook anew, so a test that needs both the raw stream and its records
// takes one SaveStream and walks that, as the offset test below does.
std::vector<Rec> Records(TsWorkbook& wb) { return Walk(SaveStream(wb)); }

// A workbook of every cell kind, formats, formulas (3D among them), merges, links, print
// settings and several sheets.
void BuildSample(TsWorkbook& wb) {
  // The sheets are added before any cell is written, so the formulas on Data that name Sheet2 find
  // it there. Data comes first and Hidden second, so sheet numbers in the file also have to step
  // over a hidden sheet.
  TsWorksheet* d = wb.AddWorksheet("Data");
  TsWorksheet* h = wb.AddWorksheet("Hidden");
  TsWorksheet* s2 = wb.AddWorksheet("Sheet2");
  h->Options.Include(soHidden);
  h->WriteTextAt(0, 0, "hidden text");
  d->WriteNumberAt(0, 0, 1.5);
  d->WriteNumberAt(1, 0, 2);
  d->WriteNumberAt(2, 0, -3.25);
  d->WriteTextAt(0, 1, "plain");
  // Accented and CJK characters in one cell make a text that one byte per character cannot hold.
  d->WriteTextAt(1, 1, std::string("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87"));
  // 300 characters is above the 255 that are still written inside the cell's own record, so this
  // text takes the way through the shared string table.
  d->WriteTextAt(2, 1, std::string(300, 'L'));
  d->WriteBooleanAt(3, 1, true);
  d->WriteErrorValue(d->GetCell(4, 1), errDivideByZero);
  // The fraction .5 is noon, so both the date part and the time part of the custom format have
  // something to show.
  d->WriteDateTimeWithFormat(d->GetCell(5, 1), 45429.5, nfCustom, "yyyy-mm-dd hh:mm");
  d->WriteNumberAt(6, 1, 3.14159);
  d->WriteNumberFormatAt(6, 1, nfCustom, "0.00");
  d->WriteFontStyleAt(0, 1, TsFontStyles{fssBold});
  d->WriteFontStyleAt(1, 1, TsFontStyles{fssItalic});
  d->WriteBackgroundColorAt(2, 0, TsColor{0x0000FFFF});
  d->WriteBordersAt(1, 0, TsCellBorders{cbNorth, cbSouth, cbDiagUp});
  s2->WriteNumberAt(0, 0, 10);
  s2->WriteNumberAt(1, 0, 20);
  s2->WriteNumberAt(0, 1, 30);
  s2->WriteNumberAt(1, 1, 40);
  s2->WriteNumberAt(2, 1, 50);
  // Between LockFormulas and UnlockFormulas a value written to a formula cell becomes its cached
  // result and the formula stays. The results given here are the true ones: 1.5 + 2 - 3.25 = 0.25
  // for the first, and 10 + 20 + 30 + 40 = 100 for the sum over Sheet2.
  wb.LockFormulas();
  d->WriteNumber(d->WriteFormulaAt(3, 0, "=SUM(A1:A3)"), 0.25);
  d->WriteNumber(d->WriteFormulaAt(4, 0, "=Sheet2!B3"), 50);
  d->WriteNumber(d->WriteFormulaAt(5, 0, "=SUM(Sheet2!A1:B2)"), 100);
  d->WriteText(d->WriteFormulaAt(6, 0, "=\"ab\"&\"cd\""), "abcd");
  wb.UnlockFormulas();
  d->MergeCells(8, 0, 9, 2);
  d->WriteTextAt(8, 0, "merged");
  d->WriteTextAt(10, 0, "to Sheet2");
  d->WriteHyperlink(d->GetCell(10, 0), "#Sheet2!A1", "internal");
  d->WriteTextAt(11, 0, "site");
  d->WriteHyperlink(d->GetCell(11, 0), "https://example.org/", "a tip");
  d->WriteColWidth(1, 25, suChars);
  d->WriteRowHeight(2, 30, suPoints);
  // The print range and the repeated row below each become a built-in name in the file, which is
  // where the two name records counted in SampleWorkbookWalks come from.
  d->PageLayout.AddPrintRange(0, 0, 9, 2);
  d->PageLayout.SetRepeatedRows(0, 0);
  // The option alone freezes nothing; it takes a pane size as well, which the next line gives.
  // Window2Flags tests the two apart.
  d->Options.Include(soHasFrozenPanes);
  d->TopPaneHeight = 1;
  d->WriteCommentAt(0, 0, "a note");
}

TEST(BIFF8Writer, SampleWorkbookWalks) {
  TsWorkbook wb;
  BuildSample(wb);
  auto recs = Records(wb);
  // One BOF opens the globals and one opens each of the three sheets, the hidden one included,
  // which makes 4. The 2 below are the names for the print range and the repeated rows of Data.
  EXPECT_EQ(OfId(recs, 0x0809).size(), 4u);
  EXPECT_EQ(OfId(recs, 0x0018).size(), 2u);
}

// Read back by our own reader: values, structure and formats as expected; saved again from
// what was read, the same again.
TEST(BIFF8Writer, SampleReadsBack) {
  TsWorkbook wb;
  BuildSample(wb);
  // Names of this process: other test runs on the machine use the same folder.
  const std::string dir = ::testing::TempDir();
  const std::string pid = std::to_string(::getpid());
  const std::string file = dir + "/orla-biff8-writer-sample-" + pid + ".xls";
  const std::string again = dir + "/orla-biff8-writer-again-" + pid + ".xls";
  wb.WriteToFile(file, sfidBIFF8, true);
  int status;
  // A file left by an earlier run under the same process number would otherwise pass for the
  // output of this conversion.
  std::remove(again.c_str());
  test::RunOrlaDump("--convert " + file + " " + again, status);
  ASSERT_EQ(status, 0);
  const std::string data = std::string(ORLA_TEST_DIR) + "/formats/biff/data/writer_sample.";
  for (const char* mode : {"", "--meta", "--styles"}) {
    // The expected text depends on the mode: skipping the two dashes turns "--meta" into
    // writer_sample.meta, and the empty mode reads writer_sample.dump.
    std::string expected = ReadFile(data + (*mode ? mode + 2 : "dump"));
    EXPECT_EQ(test::RunOrlaDump(std::string(mode) + " " + file, status), expected) << mode;
    EXPECT_EQ(status, 0);
    // The converted copy is held to the same expected text as the first file, so anything the
    // reader loses or the writer changes on the second pass shows as a difference here.
    EXPECT_EQ(test::RunOrlaDump(std::string(mode) + " " + again, status), expected) << mode;
  }
  std::remove(file.c_str());
  std::remove(again.c_str());
}

// A stream of whole 512-byte sectors and one under the 4096-byte small-stream limit both
// come back through the compound file.
TEST(BIFF8Writer, StreamSizesAtSectorBoundaries) {
  bool found = false;
  // The length of a single text cell is what moves the stream's size. It stays below 256 because a
  // longer text would leave the cell record for the shared string table and change the layout. The
  // loop ends at the first length whose stream fills whole sectors.
  for (size_t len = 1; len < 256 && !found; ++len) {
    TsWorkbook wb;
    wb.AddWorksheet("S")->WriteTextAt(0, 0, std::string(len, 'k'));
    std::string s = SaveStream(wb);
    if (s.size() % 512 != 0) continue;
    found = true;
    TMemoryStream m;
    // SaveStream hands back just the inner stream, so the workbook is written again to get the
    // whole compound file for the reader.
    wb.WriteToStream(m, sfidBIFF8);
    m.SetPosition(0);
    TsWorkbook back;
    back.ReadFromStream(m, sfidBIFF8);
    ASSERT_EQ(back.GetWorksheetCount(), 1);
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), std::string(len, 'k'));
  }
  // Without this the test would pass with nothing checked if no length gave a multiple of 512.
  EXPECT_TRUE(found);
  TsWorkbook small;
  small.AddWorksheet("Small")->WriteNumberAt(0, 0, 7);
  EXPECT_LT(SaveStream(small).size(), 4096u);
  TMemoryStream m;
  small.WriteToStream(m, sfidBIFF8);
  // Writing leaves the position at the end of the stream; the reader needs it back at the start.
  m.SetPosition(0);
  TsWorkbook back;
  back.ReadFromStream(m, sfidBIFF8);
  EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), "7");
}

// Hostile contents: each comes back through our reader, or the log names what was cut.
TEST(BIFF8Writer, HostileWorkbooksReadBack) {
  // build fills an empty workbook. check then gets the workbook that was saved, for its log, and
  // the one read back, for its contents.
  struct Case {
    const char* name;
    std::function<void(TsWorkbook&)> build;
    std::function<void(TsWorkbook& saved, TsWorkbook& back)> check;
  };
  // The letters run a to z and start over, so a piece lost, doubled or moved where records join
  // changes the text and not just its length.
  auto text = [](size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t.push_back(static_cast<char>('a' + i % 26));
    return t;
  };
  std::vector<Case> cases;
  // The sizes sit on the borders: 255 and 256 on either side of the move to shared strings, 8223
  // and 8224 around the data limit of one record, and 32000 as the longest text that is kept
  // whole.
  for (size_t n : {255u, 256u, 8223u, 8224u, 32000u}) {
    // n is captured by value because the lambdas run after this loop has ended; a reference to it
    // would dangle by then. The cases further down capture by reference, which works because text
    // and cjk live until the end of the test.
    cases.push_back({"text", [=](TsWorkbook& wb) { wb.AddWorksheet("S")->WriteTextAt(0, 0, text(n)); },
                     [=](TsWorkbook&, TsWorkbook& back) {
                       EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), text(n)) << n;
                     }});
  }
  // One character too many: the text comes back cut to its first 32000 and the log of the saved
  // workbook must not be empty.
  cases.push_back({"32001 units", [&](TsWorkbook& wb) { wb.AddWorksheet("S")->WriteTextAt(0, 0, text(32001)); },
                   [&](TsWorkbook& saved, TsWorkbook& back) {
                     EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), text(32000));
                     EXPECT_FALSE(saved.ErrorMsgList.empty());
                   }});
  // 20 bytes of UTF-8 that become 14 UTF-16 units: two CJK characters, an emoji that needs a
  // surrogate pair, and ten ASCII characters with a tab and a control character among them.
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80 tab\tbell\x07";
  cases.push_back({"cjk", [&](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     s->WriteTextAt(0, 0, cjk);
                     std::string long_cjk;
                     for (int i = 0; i < 200; ++i) long_cjk += cjk;
                     s->WriteTextAt(1, 0, long_cjk);
                   },
                   [&](TsWorkbook&, TsWorkbook& back) {
                     EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), cjk);
                     // For the long text just the size in bytes is compared, 200 * 20 = 4000. A
                     // broken surrogate pair or a dropped control character would change it.
                     EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(1, 0).size(), 200 * cjk.size());
                   }});
  cases.push_back({"links", [&](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     s->WriteTextAt(0, 0, "m");
                     s->WriteHyperlink(s->GetCell(0, 0), "mailto:a@b");
                     s->WriteTextAt(1, 0, "e");
                     s->WriteHyperlink(s->GetCell(1, 0), "");
                     s->WriteTextAt(2, 0, "u");
                     s->WriteHyperlink(s->GetCell(2, 0), "https://x.org/" + std::string(10000, 'u'));
                   },
                   [&](TsWorkbook& saved, TsWorkbook& back) {
                     TsWorksheet* b = back.GetWorksheetByIndex(0);
                     ASSERT_NE(b->FindHyperlink(b->FindCell(0, 0)), nullptr);
                     EXPECT_EQ(b->FindHyperlink(b->FindCell(0, 0))->Target, "mailto:a@b");
                     // The cell's text is still there; its link of more than 10000 characters is
                     // not. The log has to name the cell, and row 2, column 0 is A3.
                     EXPECT_EQ(b->FindHyperlink(b->FindCell(2, 0)), nullptr);
                     bool logged = false;
                     for (const std::string& m : saved.ErrorMsgList) logged |= m.find("A3") != std::string::npos;
                     EXPECT_TRUE(logged);
                   }});
  cases.push_back({"1000 fonts, 4000 formats", [&](TsWorkbook& wb) {
                     TsWorksheet* s = wb.AddWorksheet("S");
                     for (uint32_t i = 0; i < 1000; ++i) {
                       s->WriteNumberAt(i, 0, i);
                       s->WriteFont(s->GetCell(i, 0), "Font" + std::to_string(i), 10, {}, scBlack);
                     }
                     for (uint32_t i = 0; i < 4000; ++i) {
                       s->WriteNumberAt(i, 1, i);
                       // Each row gets a format of its own with the row number in a quoted suffix.
                       // Row 3999 therefore reads "3999.00u3999", and a format index mixed up on
                       // the way would show another suffix.
                       s->WriteNumberFormatAt(i, 1, nfCustom, "0.00\"u" + std::to_string(i) + "\"");
                     }
                   },
                   [&](TsWorkbook&, TsWorkbook& back) {
                     TsWorksheet* b = back.GetWorksheetByIndex(0);
                     EXPECT_EQ(b->ReadAsTextAt(3999, 1), "3999.00u3999");
                     // The font is looked up through the cell's format and compared by name, since
                     // its index need not be the same after reading. Without the cell the index
                     // falls back to 0, and the name check then fails.
                     const TsFont* f = back.GetFont(b->FindCell(999, 0) ? back.GetCellFormat(b->FindCell(999, 0)->FormatIndex).FontIndex : 0);
                     ASSERT_NE(f, nullptr);
                     EXPECT_EQ(f->FontName, "Font999");
                   }});
  for (Case& c : cases) {
    TsWorkbook wb;
    c.build(wb);
    TMemoryStream m;
    wb.WriteToStream(m, sfidBIFF8);
    std::string bytes = m.DataString();
    {
      TOLEDocument doc;
      m.SetPosition(0);
      TOLEStorage().ReadOLEStream(m, doc, "Workbook");
      ASSERT_TRUE(doc.Stream) << c.name;
      doc.Stream->SetPosition(0);
      // The records are not looked at here. The walk itself is the check: complete headers, no
      // record over 8224 bytes, and nothing left over at the end of the stream.
      Walk(doc.Stream->ReadRest());
    }
    TMemoryStream in(bytes);
    TsWorkbook back;
    back.ReadFromStream(in, sfidBIFF8);
    c.check(wb, back);
  }
}

// Pins the exact order of the globals for the smallest workbook. A record added, dropped or moved
// by the writer fails the list, so a change there means changing this list too.
TEST(BIFF8Writer, GlobalsOfANewWorkbook) {
  TsWorkbook wb;
  wb.AddWorksheet("Sheet1");
  auto recs = Records(wb);
  size_t end = AfterEOF(recs);
  std::vector<uint16_t> expected = {0x0809, 0x0042, 0x0019, 0x0012, 0x003D};
  for (int i = 0; i < wb.GetFontCount(); ++i) expected.push_back(0x0031);
  // The currency formats 5-8 and 41-44: readers know them from the file only.
  for (int i = 0; i < 8; ++i) expected.push_back(0x041E);
  expected.push_back(0x0092);
  for (int i = 0; i < 16; ++i) expected.push_back(0x00E0);
  for (uint16_t id : {0x0293, 0x0085, 0x000A}) expected.push_back(id);
  EXPECT_EQ(Ids(recs, 0, end), expected);
  // The list above takes the number of fonts from the workbook, so this line is what ties it to
  // four.
  EXPECT_EQ(wb.GetFontCount(), 4);
  EXPECT_EQ(Hex(recs[0].data), "00 06 05 00 D2 1F CD 07 00 00 00 00 00 00 00 00");
  EXPECT_EQ(U16At(recs[1].data, 0), 1200);
  auto xfs = OfId(recs, 0x00E0);
  // The first 15 formats carry one value and the sixteenth another. Formats made for cells follow
  // these 16, as FontsAndCellFormats shows.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(U16At(xfs[i].data, 4), 0xFFF5) << i;
  EXPECT_EQ(U16At(xfs[15].data, 4), 0xFFF1);
}

TEST(BIFF8Writer, FontsAndCellFormats) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(0, 0, 1);
  s->WriteFont(s->GetCell(0, 0), "Arial", 12, TsFontStyles{fssBold}, scRed);
  s->WriteNumberAt(1, 0, 2);
  s->WriteFont(s->GetCell(1, 0), "Courier New", 9, TsFontStyles{fssItalic}, scBlue);
  // Four fonts are there from the start, and each WriteFont with a new combination adds one,
  // giving 6. In the same way the 16 standing formats grow to 18 below.
  ASSERT_EQ(wb.GetFontCount(), 6);
  auto recs = Records(wb);
  EXPECT_EQ(OfId(recs, 0x0031).size(), 6u);
  auto xfs = OfId(recs, 0x00E0);
  ASSERT_EQ(xfs.size(), 18u);
  // Font numbers in the file leave out 4. The new fonts are 4 and 5 in the model, so the two cell
  // formats name them as 5 and 6.
  EXPECT_EQ(U16At(xfs[16].data, 0), 5);
  EXPECT_EQ(U16At(xfs[17].data, 0), 6);
  // Bold: weight 700, option bit 0; 12 pt = 240 twips.
  const Rec f5 = OfId(recs, 0x0031)[4];
  EXPECT_EQ(U16At(f5.data, 0), 240);
  EXPECT_EQ(U16At(f5.data, 6), 700);
}

TEST(BIFF8Writer, BoundsheetOffsetsPointAtSheetBOFs) {
  TsWorkbook wb;
  wb.AddWorksheet("A")->WriteNumberAt(0, 0, 1);
  TsWorksheet* b = wb.AddWorksheet("Hidden");
  b->Options.Include(soHidden);
  wb.AddWorksheet("C")->WriteTextAt(2, 2, "x");
  // The offsets are byte positions in this very stream, so the records must come from the same
  // save and not from a second call.
  std::string s = SaveStream(wb);
  auto recs = Walk(s);
  auto sheets = OfId(recs, 0x0085);
  ASSERT_EQ(sheets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    uint32_t off = U32At(sheets[i].data, 0);
    // Leaves room for the 8 bytes looked at next: the 4-byte record header, then the two words
    // that start the BOF's data.
    ASSERT_LT(off + 8, s.size());
    EXPECT_EQ(U16At(s, off), 0x0809);
    // The second data word tells the kinds of BOF apart: 0x0010 for a sheet here, where the
    // globals' BOF in GlobalsOfANewWorkbook has 0x0005. An offset that points at the wrong BOF is
    // caught by this.
    EXPECT_EQ(U16At(s, off + 6), 0x0010);
    EXPECT_EQ(static_cast<uint8_t>(sheets[i].data[4]), i == 1 ? 1 : 0);
  }
}

TEST(BIFF8Writer, ExternDataAndBuiltinNames) {
  {
    // A formula that stays on its own sheet needs neither sheet references nor names, so none of
    // the three record kinds is written.
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->WriteNumberAt(0, 0, 1);
    s->WriteFormulaAt(0, 1, "=A1*2");
    auto recs = Records(wb);
    EXPECT_TRUE(OfId(recs, 0x01AE).empty());
    EXPECT_TRUE(OfId(recs, 0x0017).empty());
    EXPECT_TRUE(OfId(recs, 0x0018).empty());
  }
  {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->PageLayout.AddPrintRange(0, 0, 9, 2);
    auto recs = Records(wb);
    auto names = OfId(recs, 0x0018);
    ASSERT_EQ(names.size(), 1u);
    // The word at byte 4 is the length of the formula, 0x0B = 11: a one-byte token, a 2-byte sheet
    // reference, then rows 0 to 9 and columns 0 to 2 as four words.
    EXPECT_EQ(Hex(names[0].data),
              "20 00 00 01 0B 00 00 00 01 00 00 00 00 00 00 06 3B 00 00 00 00 09 00 00 00 02 00");
    ASSERT_EQ(OfId(recs, 0x01AE).size(), 1u);
    EXPECT_EQ(Hex(OfId(recs, 0x01AE)[0].data), "01 00 01 04");
  }
  {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->PageLayout.AddPrintRange(0, 0, 9, 2);
    s->PageLayout.AddPrintRange(20, 0, 29, 2);
    auto names = OfId(Records(wb), 0x0018);
    ASSERT_EQ(names.size(), 1u);
    // Two areas of 11 bytes each and one closing operator byte: 2 * 11 + 1 = 23. The operator
    // comes after both operands, so it is the last byte of the record.
    EXPECT_EQ(U16At(names[0].data, 4), 23);
    EXPECT_EQ(static_cast<uint8_t>(names[0].data.back()), 0x10);
  }
  {
    // Two formulas on one range share an entry; (3, 1) is stored as (1, 3).
    TsWorkbook wb;
    TsWorksheet* a = wb.AddWorksheet("A");
    for (const char* n : {"B", "C", "D"}) wb.AddWorksheet(n)->WriteNumberAt(0, 0, 1);
    a->WriteFormulaAt(0, 0, "=SUM(B:D!A1)");
    a->WriteFormulaAt(1, 0, "=SUM(D:B!A1)");
    a->WriteFormulaAt(2, 0, "=B!A1+1");
    auto recs = Records(wb);
    ASSERT_EQ(OfId(recs, 0x01AE).size(), 1u);
    EXPECT_EQ(Hex(OfId(recs, 0x01AE)[0].data), "04 00 01 04");
    auto ext = OfId(recs, 0x0017);
    ASSERT_EQ(ext.size(), 1u);
    // A count of 2, then 6 bytes an entry. Sheets are numbered from 0, so B:D and D:B both give
    // the entry 1 to 3, and B alone gives 1 to 1. Three formulas end up with two entries.
    EXPECT_EQ(Hex(ext[0].data), "02 00 00 00 01 00 03 00 00 00 01 00 01 00");
    EXPECT_TRUE(OfId(recs, 0x0018).empty());
  }
}

TEST(BIFF8Writer, ExternSheetsBeyondOneRecordGiveValues) {
  TsWorkbook wb;
  TsWorksheet* first = nullptr;
  for (int i = 0; i < 60; ++i) {
    TsWorksheet* s = wb.AddWorksheet("Sheet_" + std::to_string(i));
    s->WriteNumberAt(0, 0, i);
    if (!first) first = s;
  }
  uint32_t row = 0;
  wb.LockFormulas();
  for (int i = 0; i < 60; ++i)
    for (int j = i + 1; j < 60; ++j) {
      // Each pair i < j names a different span of sheets, so no two formulas share an entry: 60 *
      // 59 / 2 = 1770 entries are asked for. The formulas go to column 1 and leave the sheet's own
      // number in column 0 alone.
      TCell* c = first->WriteFormulaAt(row++, 1,
                                       "=SUM(Sheet_" + std::to_string(i) + ":Sheet_" + std::to_string(j) + "!A1)");
      // The cached result is what the cell falls back on when its formula finds no room for its
      // reference.
      first->WriteNumber(c, 1);
    }
  wb.UnlockFormulas();
  auto recs = Records(wb);
  auto ext = OfId(recs, 0x0017);
  ASSERT_EQ(ext.size(), 1u);
  // One record holds a 2-byte count and 6 bytes an entry: (8224 - 2) / 6 gives 1370 whole entries.
  // The formulas that use them are the ones kept as formulas.
  EXPECT_EQ(U16At(ext[0].data, 0), 1370);
  EXPECT_EQ(OfId(recs, 0x0006).size(), 1370u);
  // The rest are written as their cached values.
  EXPECT_EQ(OfId(recs, 0x0203).size(), 1830u - 1370u);
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList)
    logged |= m.find("too many sheet references") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST(BIFF8Writer, TextCellsAndSharedStrings) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteTextAt(0, 0, std::string(255, 'a'));
  auto recs = Records(wb);
  EXPECT_EQ(OfId(recs, 0x0204).size(), 1u);
  EXPECT_TRUE(OfId(recs, 0x00FC).empty());

  s->WriteTextAt(1, 0, std::string(256, 'b'));
  TsWorkbook wb2;
  TsWorksheet* t = wb2.AddWorksheet("T");
  // Character positions in the model count from 1, in the file from 0, so runs at 1 and 10 are
  // stored at 0 and 9.
  TsRichTextParams runs = {{1, 1, 0}, {10, 4, 0}};
  for (uint32_t r = 0; r < 2; ++r) {
    TCell* c = t->WriteTextAt(r, 0, std::string(300, 'x'));
    c->SetRichTextParams(runs);
  }
  recs = Records(wb2);
  auto labels = OfId(recs, 0x00FD);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].data.size(), 10u);
  auto sst = OfId(recs, 0x00FC);
  ASSERT_EQ(sst.size(), 1u);
  // Both cells have the same text and the same runs, so they share one entry: two uses, one
  // string.
  EXPECT_EQ(U32At(sst[0].data, 0), 2u);  // uses
  EXPECT_EQ(U32At(sst[0].data, 4), 1u);  // entries
  // Header with runs: count, 0x08 option, run count; runs after the characters, font 4 as 5.
  EXPECT_EQ(Hex(sst[0].data.substr(8, 5)), "2C 01 08 02 00");
  // The runs start after the 8 bytes of counters, the 5-byte header and 300 one-byte characters.
  // Each takes 4 bytes, a position and a font number.
  EXPECT_EQ(Hex(sst[0].data.substr(13 + 300)), "00 00 01 00 09 00 05 00");
}

TEST(BIFF8Writer, SharedStringsSplitIntoContinueRecords) {
  // Virtual mode keeps the table in first-use order, so the layout is known.
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  TsWorksheet* s = wb.AddWorksheet("S");
  s->VirtualRowCount = 3;
  s->VirtualColCount = 1;
  s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t, TsVirtualCellValue& v, TCell*&) {
    std::string e;
    // These characters are stored two bytes each, between two texts of one byte each, so the width
    // changes from string to string and the option byte has to follow it.
    for (int i = 0; i < 5000; ++i) e += "\xC3\xA9";
    v = r == 0 ? std::string(300, 'a') : r == 1 ? e : std::string(9000, 'c');
  };
  auto recs = Records(wb);
  // The position is needed and not just the record, because the CONTINUE records belong to the
  // table by coming straight after it.
  size_t i = 0;
  while (i < recs.size() && recs[i].id != 0x00FC) ++i;
  ASSERT_LT(i + 2, recs.size());
  // 8 bytes of counters, 3 + 300 for the first string and 3 for the second's header make 314. The
  // 7910 bytes left take 3955 of the 5000 wide characters and fill the record exactly.
  EXPECT_EQ(recs[i].data.size(), 8224u);
  EXPECT_EQ(recs[i + 1].id, 0x003C);
  // An option byte and the remaining 1045 wide characters make 2091 bytes; the third string's
  // header adds 3, and 6130 of its characters fill the record to 8224.
  EXPECT_EQ(recs[i + 1].data.size(), 8224u);
  EXPECT_EQ(recs[i + 1].data[0], 0x01);
  EXPECT_EQ(recs[i + 2].id, 0x003C);
  // 9000 - 6130 = 2870 one-byte characters and the option byte in front of them. That byte is 0
  // now, since this string is narrow, where the record before began with 1.
  EXPECT_EQ(recs[i + 2].data.size(), 2871u);
  EXPECT_EQ(recs[i + 2].data[0], 0x00);
}

TEST(BIFF8Writer, SharedStringHeaderNeverSplits) {
  // The first string leaves 4 bytes in the SST record: the second starts in the CONTINUE,
  // header first, without an option byte in front.
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // The terms taken off are the 8 bytes of counters, the string's own 3-byte header and the 4
  // bytes to be left free, so the record ends at 8220 if this string comes first.
  s->WriteTextAt(0, 0, std::string(8224 - 8 - 3 - 4, 'a'));
  s->WriteTextAt(1, 0, std::string(300, 'b'));
  auto recs = Records(wb);
  size_t i = 0;
  while (i < recs.size() && recs[i].id != 0x00FC) ++i;
  ASSERT_LT(i + 1, recs.size());
  // Order in the table is by hash; whichever string comes first, no record is over-full and
  // a CONTINUE starting a string begins with its character count.
  if (recs[i].data.size() == 8220u) {
    EXPECT_EQ(recs[i + 1].id, 0x003C);
    // The first two bytes are the character count itself. An option byte in front would shift
    // them, and that byte belongs just where a string goes on from the record before.
    EXPECT_EQ(U16At(recs[i + 1].data, 0), 300);
  }
}

TEST(BIFF8Writer, OverlongTextIsCut) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteTextAt(0, 0, std::string(32001, 'z'));
  auto recs = Records(wb);
  auto sst = OfId(recs, 0x00FC);
  ASSERT_EQ(sst.size(), 1u);
  // The first string's character count comes after the two 4-byte counters of the table. It must
  // be the cut length, or a reader would run past the characters that are there.
  EXPECT_EQ(U16At(sst[0].data, 8), 32000);
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList)
    logged |= m == "Text value exceeds the 32000 character limit and has been truncated.";
  EXPECT_TRUE(logged);
}

TEST(BIFF8Writer, VirtualModeLongTextsAreShared) {
  TsWorkbook wb;
  wb.Options.Include(boVirtualMode);
  TsWorksheet* s = wb.AddWorksheet("V");
  s->VirtualRowCount = 3;
  s->VirtualColCount = 2;
  // Rows 0 and 2 give the same 300 characters and row 1 gives 301, so three text cells need two
  // entries. The numbers in the second column must not be counted as uses.
  s->OnWriteCellData = [](TsWorksheet*, uint32_t r, uint32_t c, TsVirtualCellValue& v, TCell*&) {
    if (c == 0)
      v = std::string(300 + (r % 2), 'v');
    else
      v = double(r);
  };
  auto recs = Records(wb);
  EXPECT_EQ(OfId(recs, 0x00FD).size(), 3u);
  EXPECT_TRUE(OfId(recs, 0x0204).empty());
  auto sst = OfId(recs, 0x00FC);
  ASSERT_EQ(sst.size(), 1u);
  EXPECT_EQ(U32At(sst[0].data, 0), 3u);
  EXPECT_EQ(U32At(sst[0].data, 4), 2u);
  auto labels = OfId(recs, 0x00FD);
  // A cell refers to its string by an index at byte 6, after row, column and format. The repeated
  // text of row 2 has to lead back to entry 0.
  EXPECT_EQ(U32At(labels[0].data, 6), 0u);
  EXPECT_EQ(U32At(labels[1].data, 6), 1u);
  EXPECT_EQ(U32At(labels[2].data, 6), 0u);
}

TEST(BIFF8Writer, RichStringsAndFormulaStrings) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  TCell* c = s->WriteTextAt(0, 0, "bold part");
  c->SetRichTextParams({{1, 1, 0}, {6, 0, 0}});
  wb.LockFormulas();
  TCell* f = s->WriteFormulaAt(1, 0, "=REPT(\"q\",5000)");
  s->WriteText(f, std::string(5000, 'q'));
  wb.UnlockFormulas();
  auto recs = Records(wb);
  auto rs = OfId(recs, 0x00D6);
  ASSERT_EQ(rs.size(), 1u);
  // 9 bytes of cell position, format and string header, nine characters of two bytes, a 2-byte run
  // count and two runs of 4 bytes: 37 in all. A short text with runs keeps them in its own record;
  // the 300-character one above went to the shared table.
  EXPECT_EQ(rs[0].data.size(), 9u + 18 + 2 + 8);
  EXPECT_EQ(Hex(rs[0].data.substr(27)), "02 00 00 00 01 00 05 00 00 00");
  size_t i = 0;
  while (i < recs.size() && recs[i].id != 0x0207) ++i;
  ASSERT_LT(i + 1, recs.size());
  // After a 3-byte header, 4110 two-byte characters end at 8223. One byte of the limit stays
  // unused, because half a character is never written.
  EXPECT_EQ(recs[i].data.size(), 8223u);
  EXPECT_EQ(U16At(recs[i].data, 0), 5000);
  EXPECT_EQ(recs[i].data[2], 0x01);
  EXPECT_EQ(recs[i + 1].id, 0x003C);
  // The other 5000 - 4110 = 890 characters take 1780 bytes, with the option byte repeated in
  // front.
  EXPECT_EQ(recs[i + 1].data.size(), 1781u);
  EXPECT_EQ(recs[i + 1].data[0], 0x01);
}

TEST(BIFF8Writer, InvalidUTF8BecomesReplacementCharacters) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // The literal is in two parts because the b would otherwise be read as another hex digit of the
  // escape before it.
  s->WriteTextAt(0, 0, std::string("a\xFF" "b", 3));
  auto labels = OfId(Records(wb), 0x0204);
  ASSERT_EQ(labels.size(), 1u);
  // The first 6 bytes, row, column and format, are skipped. The single bad byte becomes one
  // U+FFFD, so the count stays 3 and the letters around it survive.
  EXPECT_EQ(Hex(labels[0].data.substr(6)), "03 00 01 61 00 FD FF 62 00");
}

TEST(BIFF8Writer, SheetRecords) {
  TsWorkbook wb;
  wb.AddWorksheet("Empty");
  auto recs = Records(wb);
  // The first EOF closes the globals, so this index is the sheet's BOF, and the offsets below
  // count from there along the expected list.
  size_t start = AfterEOF(recs);
  std::vector<uint16_t> expected = {0x0809, 0x020B, 0x002A, 0x002B, 0x0225, 0x0081,
                                    0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029,
                                    0x00A1, 0x0055, 0x0200, 0x023E, 0x001D, 0x000A};
  EXPECT_EQ(Ids(recs, start), expected);
  EXPECT_EQ(Hex(recs[start + 1].data), Hex(std::string(16, '\0')));
  EXPECT_EQ(recs[start + 14].data.size(), 14u);
  EXPECT_EQ(recs[start + 15].data.size(), 18u);
  // With a single sheet, nobody has to select it: it is saved with both of these bits set.
  // Window2Flags shows them clear on a sheet that is not the selected one.
  EXPECT_EQ(U16At(recs[start + 15].data, 0) & 0x0600, 0x0600);
}

TEST(BIFF8Writer, Window2Flags) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("B");
  // A has the option but no pane size and is not selected, so its 0x0608 bits are all clear. B has
  // a height and is selected, so the frozen bit 0x0008 and the two selection bits 0x0600 are set.
  a->Options.Include(soHasFrozenPanes);
  b->Options.Include(soHasFrozenPanes);
  b->TopPaneHeight = 1;
  wb.SelectSheet(b);
  auto w = OfId(Records(wb), 0x023E);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(U16At(w[0].data, 0) & 0x0608, 0);
  EXPECT_EQ(U16At(w[1].data, 0) & 0x0608, 0x0608);
}

TEST(BIFF8Writer, MergedCellsSplitIntoRecords) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("M");
  for (uint32_t i = 0; i < 2000; ++i) s->MergeCells(i, 0, i, 1);
  auto m = OfId(Records(wb), 0x00E5);
  ASSERT_EQ(m.size(), 2u);
  // 2 bytes of count and 1026 ranges of 8 bytes. One more range would still fit the record (8218
  // bytes), so it is the number of ranges that is limited here and not the size. The other 974
  // make 2 + 7792 = 7794.
  EXPECT_EQ(m[0].data.size(), 8210u);
  EXPECT_EQ(U16At(m[0].data, 0), 1026);
  EXPECT_EQ(m[1].data.size(), 7794u);
}

uint32_t LinkFlags(const Rec& r) { return U32At(r.data, 28); }

TEST(BIFF8Writer, Hyperlinks) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  wb.AddWorksheet("Sheet2");
  s->WriteTextAt(0, 0, "go");
  s->WriteHyperlink(s->GetCell(0, 0), "#Sheet2!A1");
  s->WriteTextAt(1, 0, "https://example.org/");
  s->WriteHyperlink(s->GetCell(1, 0), "https://example.org/", "tip");
  s->WriteTextAt(2, 0, "site");
  s->WriteHyperlink(s->GetCell(2, 0), "https://example.org/");
  s->WriteTextAt(3, 0, "file:///docs/a.xls");
  s->WriteHyperlink(s->GetCell(3, 0), "file:///docs/a.xls");
  s->WriteTextAt(4, 0, "long");
  s->WriteHyperlink(s->GetCell(4, 0), "https://e.org/" + std::string(10000, 'p'));
  auto recs = Records(wb);
  auto links = OfId(recs, 0x01B8);
  ASSERT_EQ(links.size(), 4u);
  // The bits 0x14 appear where the cell shows something else than its target: "go" and "site" have
  // them, the two cells whose text equals the target do not. The link into the workbook has 0x08
  // in place of the 0x03 of the outside targets.
  EXPECT_EQ(LinkFlags(links[0]), 0x1Cu);
  EXPECT_EQ(LinkFlags(links[1]), 0x03u);
  EXPECT_EQ(LinkFlags(links[2]), 0x17u);
  EXPECT_EQ(LinkFlags(links[3]), 0x03u);
  // File moniker class id right after the flags.
  EXPECT_EQ(Hex(links[3].data.substr(32, 4)), "03 03 00 00");
  auto tips = OfId(recs, 0x0800);
  ASSERT_EQ(tips.size(), 1u);
  // 10 fixed bytes, then "tip" and a closing zero as four two-byte units. The other links were
  // given no tip and get no such record.
  EXPECT_EQ(tips[0].data.size(), 10u + 2 * 4);
  EXPECT_EQ(Hex(tips[0].data.substr(0, 2)), "00 08");
  bool logged = false;
  for (const std::string& m : wb.ErrorMsgList)
    logged |= m == "The hyperlink in cell A5 is too long for this file format and was not saved.";
  EXPECT_TRUE(logged);
}

// The OfficeArt records of one sheet's MSODRAWING records, joined: each header's type and
// length, with the containers' lengths checked against what they hold.
struct TArtRec {
  // The instance is the upper 12 bits of the header's first word. What it means depends on the
  // type: the drawing's number in 0xF008, the number of properties in 0xF00B.
  uint16_t type, instance;
  // Counts the bytes after the 8-byte header, and for a container the records inside it.
  uint32_t length;
  size_t at;  // of the data
};
// The result is flat: a container comes first and its contents right after it, so callers can pick
// records by type without minding the nesting. from and to bound one level, and the records on it
// must fill that span exactly.
std::vector<TArtRec> WalkArt(const std::string& art, size_t from, size_t to) {
  std::vector<TArtRec> out;
  while (from + 8 <= to) {
    const uint16_t verInst = U16At(art, from);
    TArtRec r{U16At(art, from + 2), static_cast<uint16_t>(verInst >> 4), U32At(art, from + 4),
              from + 8};
    EXPECT_LE(r.at + r.length, to) << "OfficeArt record " << std::hex << r.type;
    out.push_back(r);
    // The low four bits all set mark a container, whose data is again a row of records. In other
    // records the data has a layout of its own and is not walked.
    if ((verInst & 0x0F) == 0x0F) {
      // The end is held to this level's end, so a container with a wrong length is reported by the
      // check above without the walk reading beyond the joined data.
      std::vector<TArtRec> inner = WalkArt(art, r.at, std::min(r.at + r.length, to));
      out.insert(out.end(), inner.begin(), inner.end());
    }
    from = r.at + r.length;
  }
  EXPECT_EQ(from, to) << "OfficeArt records end inside a record";
  return out;
}

// Each sheet with comments gets a drawing (group shape, one text box per comment) spread over
// its MSODRAWING records, an OBJ of type note, TXO with the text and runs in CONTINUE
// records, then the NOTE records; the workbook's drawing group counts drawings and shapes.
TEST(BIFF8Writer, CommentsAsDrawingsObjectsAndNotes) {
  TsWorkbook wb;
  for (const char* n : {"A", "B", "C"}) wb.AddWorksheet(n)->WriteNumberAt(0, 0, 1);
  TsWorksheet* a = wb.GetWorksheetByIndex(0);
  a->WriteCommentAt(0, 0, "one");
  a->WriteCommentAt(3, 1, std::string("t\xE2\x82\xAC" "1"));
  // The other comments get no author, so both a NOTE with a name and NOTEs without one are
  // written.
  a->Comments.FindComment(3, 1)->Author = "Ana";
  wb.GetWorksheetByIndex(2)->WriteCommentAt(0, 0, "three");
  auto recs = Records(wb);
  // The pattern of one comment: its shape, its object, the text box part of the drawing, the text
  // record, then one CONTINUE with the characters and one with the runs. The NOTE records are not
  // part of it; they follow together after the last comment.
  const std::vector<uint16_t> noteRecords = {0x00EC, 0x005D, 0x00EC, 0x01B6, 0x003C, 0x003C};
  // Drawings are numbered over the sheets that have one, not over all sheets. B has no comment, so
  // C, sheet 2, has drawing 2.
  const struct {
    int sheet;
    uint32_t drawing, comments;
  } sheets[] = {{0, 1, 2}, {1, 0, 0}, {2, 2, 1}};
  for (const auto& sh : sheets) {
    // The globals end at EOF 0, so sheet n lies between EOF n and EOF n + 1.
    const size_t from = AfterEOF(recs, sh.sheet), to = AfterEOF(recs, sh.sheet + 1);
    std::vector<uint16_t> want;
    for (uint32_t i = 0; i < sh.comments; ++i)
      want.insert(want.end(), noteRecords.begin(), noteRecords.end());
    for (uint32_t i = 0; i < sh.comments; ++i) want.push_back(0x001C);
    std::vector<uint16_t> got;
    for (uint16_t id : Ids(recs, from, to))
      if (id == 0x00EC || id == 0x005D || id == 0x01B6 || id == 0x003C || id == 0x001C)
        got.push_back(id);
    EXPECT_EQ(got, want) << sh.sheet;
    if (sh.comments == 0) continue;
    std::string art;
    // A container opened in the first drawing record runs on over the later ones. None of them can
    // be walked alone, so they are joined first.
    for (const Rec& r : OfId(recs, 0x00EC, from, to)) art += r.data;
    std::vector<TArtRec> walked = WalkArt(art, 0, art.size());
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked[0].type, 0xF002);
    std::vector<uint32_t> shapeIds;
    for (const TArtRec& r : walked) {
      if (r.type == 0xF008) {
        EXPECT_EQ(r.instance, sh.drawing);
        // The group shape counts as a shape too. Sheet A has two comments, so 3 shapes with the
        // ids 1024, 1025 and 1026, and the last of them is stored beside the count.
        EXPECT_EQ(U32At(art, r.at), sh.comments + 1);
        EXPECT_EQ(U32At(art, r.at + 4), sh.drawing * 1024 + sh.comments);
      }
      if (r.type == 0xF00A) shapeIds.push_back(U32At(art, r.at));
    }
    ASSERT_EQ(shapeIds.size(), sh.comments + 1);
    for (uint32_t k = 0; k <= sh.comments; ++k) EXPECT_EQ(shapeIds[k], sh.drawing * 1024 + k);
    // Object ids of OBJ and NOTE agree.
    auto objs = OfId(recs, 0x005D, from, to);
    auto notes = OfId(recs, 0x001C, from, to);
    for (uint32_t i = 0; i < sh.comments; ++i) {
      EXPECT_EQ(U16At(objs[i].data, 4), 0x0019);
      EXPECT_EQ(U16At(objs[i].data, 6), i + 1);
      EXPECT_EQ(U16At(notes[i].data, 6), i + 1);
    }
  }
  // The second comment of A: its place, its author, its text wide (€ is no single byte).
  auto notesA = OfId(recs, 0x001C, AfterEOF(recs, 0), AfterEOF(recs, 1));
  // Row 3 and column 1, then object id 2, as this is the second comment. The author follows with a
  // length of 3, a wide option byte and two bytes a letter, and a zero byte ends the record.
  EXPECT_EQ(Hex(notesA[1].data), "03 00 01 00 00 00 02 00 03 00 01 41 00 6E 00 61 00 00");
  auto textsA = OfId(recs, 0x003C, AfterEOF(recs, 0), AfterEOF(recs, 1));
  EXPECT_EQ(Hex(textsA[0].data), "00 6F 6E 65");
  // Each comment has two CONTINUE records, so index 2 is the second comment's text. The first
  // comment is plain ASCII and was stored one byte a character; this one has an option byte of 1.
  EXPECT_EQ(Hex(textsA[2].data), "01 74 00 AC 20 31 00");
  // Two runs of 8 bytes. The second one starts at 3, the length of the text, and so closes the
  // first.
  EXPECT_EQ(Hex(textsA[3].data), "00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00");

  auto groups = OfId(recs, 0x00EB, 0, AfterEOF(recs));
  ASSERT_EQ(groups.size(), 1u);
  const std::string& g = groups[0].data;
  std::vector<TArtRec> dgg = WalkArt(g, 0, g.size());
  ASSERT_GE(dgg.size(), 2u);
  EXPECT_EQ(dgg[1].type, 0xF006);
  const size_t f = dgg[1].at;
  EXPECT_EQ(U32At(g, f), 2u * 1024 + 2);  // one above the last shape id
  EXPECT_EQ(U32At(g, f + 4), 3u);         // clusters, the unused first among them
  EXPECT_EQ(U32At(g, f + 8), 5u);         // shapes
  EXPECT_EQ(U32At(g, f + 12), 2u);        // drawings
  EXPECT_EQ(Hex(g.substr(f + 16, 16)), "01 00 00 00 03 00 00 00 02 00 00 00 02 00 00 00");
  // Nothing logged about comments.
  for (const std::string& m : wb.ErrorMsgList) EXPECT_EQ(m.find("comment"), std::string::npos) << m;
}

// The digest that names a picture of the blip store, against the published examples (the
// last two end past one block's room for the length).
TEST(BIFF8Writer, PictureIdsAreMD4Digests) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "31 D6 CF E0 D1 6A E9 31 B7 3C 59 D7 E0 C0 89 C0"},
      {"abc", "A4 48 01 7A AF 21 D8 52 5F C1 0A E8 7A A6 72 9D"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "04 3F 85 82 F2 41 DB 35 1C E6 27 E1 53 E7 F0 E4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "E3 3B 4D DC 9C 38 F2 19 9C 3E 7B 16 4F CC 05 36"},
  };
  for (const auto& c : cases) {
    uint8_t d[16];
    OfficeArtMD4(c.text, d);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(d), 16)), c.digest) << c.text;
  }
}

// A 2 x 1 PNG and a 1 x 1 JPEG header: what the size probes read.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00"
    "\x7b\x40\xe8\xdd", 33);
// The length is given because the bytes contain zeros, at which a string made from the bare
// literal would end.
const std::string kJpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00\xFF\xD9", 17);

int32_t AddImage(TsWorkbook& wb, const std::string& bytes, const std::string& name) {
  TMemoryStream m(bytes);
  return wb.AddEmbeddedObj(m, name);
}

// The shapes of one sheet's drawing: each shape's id and its blip (0 for a note).
std::vector<std::pair<uint32_t, uint32_t>> DrawingShapes(const std::vector<Rec>& recs, size_t from,
                                                         size_t to, uint32_t* drawingShapes = nullptr) {
  // A long shape goes on in CONTINUE records right after its MSODRAWING.
  std::string art;
  bool inDrawing = false;
  for (size_t i = from; i < to && i < recs.size(); ++i) {
    // A CONTINUE counts as drawing data just while it follows a drawing record without a break.
    // Those after a text record hold characters and runs and would spoil the joined records.
    inDrawing = recs[i].id == 0x00EC || (inDrawing && recs[i].id == 0x003C);
    if (inDrawing) art += recs[i].data;
  }
  std::vector<std::pair<uint32_t, uint32_t>> out;
  std::vector<TArtRec> walked = WalkArt(art, 0, art.size());
  for (const TArtRec& r : walked) {
    if (r.type == 0xF008 && drawingShapes) *drawingShapes = U32At(art, r.at);
    // Every shape starts out with blip 0. A property table further on in the same shape fills it
    // in, so a note, which has no picture property, keeps the 0.
    if (r.type == 0xF00A) out.push_back({U32At(art, r.at), 0});
    // The instance is the number of properties. Each takes 6 bytes, a 2-byte id and a 4-byte
    // value, and the one looked for holds the number of the picture in the blip store.
    if (r.type == 0xF00B && !out.empty())
      for (uint32_t k = 0; k < r.instance; ++k)
        if (U16At(art, r.at + 6 * k) == 0x4104) out.back().second = U32At(art, r.at + 6 * k + 2);
  }
  return out;
}

// Pictures and comments of a sheet share its drawing: the pictures' shapes and OBJ records
// first, then the notes', shape ids counted once in the sheet's cluster and object ids once
// for both (the NOTE records name the notes' ids); each image is in the blip store once, named
// by its digest and counted by the shapes that show it.
TEST(BIFF8Writer, PicturesAndCommentsShareTheSheetsDrawing) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("B");
  const int32_t png = AddImage(wb, kPng, "a.png"), jpeg = AddImage(wb, kJpeg, "b.jpg");
  ASSERT_GE(png, 0);
  ASSERT_GE(jpeg, 0);
  // Pictures and comments are added in turns, so the order in the file cannot come from the order
  // of the calls.
  a->WriteImage(1, 1, png);
  a->WriteCommentAt(0, 0, "one");
  a->WriteImage(5, 2, jpeg);
  a->WriteCommentAt(4, 4, "two");
  a->WriteImage(9, 0, png);
  b->WriteImage(0, 0, jpeg);
  auto recs = Records(wb);

  const size_t from = AfterEOF(recs, 0), to = AfterEOF(recs, 1);
  std::vector<uint16_t> got;
  for (uint16_t id : Ids(recs, from, to))
    if (id == 0x00EC || id == 0x005D || id == 0x01B6 || id == 0x001C) got.push_back(id);
  const std::vector<uint16_t> want = {0x00EC, 0x005D, 0x00EC, 0x005D, 0x00EC, 0x005D,
                                      0x00EC, 0x005D, 0x00EC, 0x01B6, 0x00EC, 0x005D,
                                      0x00EC, 0x01B6, 0x001C, 0x001C};
  EXPECT_EQ(got, want);
  uint32_t count = 0;
  // Six shapes: the group, three pictures and two notes. Blip numbers count from 1, so the PNG is
  // 1 and the JPEG 2, and the PNG's second use names 1 again.
  const auto shapes = DrawingShapes(recs, from, to, &count);
  EXPECT_EQ(count, 6u);
  const std::vector<std::pair<uint32_t, uint32_t>> wantShapes = {
      {1024, 0}, {1025, 1}, {1026, 2}, {1027, 1}, {1028, 0}, {1029, 0}};
  EXPECT_EQ(shapes, wantShapes);
  auto objs = OfId(recs, 0x005D, from, to);
  ASSERT_EQ(objs.size(), 5u);
  for (uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(U16At(objs[i].data, 4), i < 3 ? 0x0008 : 0x0019) << i;
    EXPECT_EQ(U16At(objs[i].data, 6), i + 1) << i;
  }
  auto notes = OfId(recs, 0x001C, from, to);
  // The pictures took object ids 1 to 3, so the notes have 4 and 5. A NOTE that counted from 1
  // would name a picture.
  EXPECT_EQ(U16At(notes[0].data, 6), 4);
  EXPECT_EQ(U16At(notes[1].data, 6), 5);
  // Sheet B: its own drawing and cluster.
  EXPECT_EQ(DrawingShapes(recs, to, AfterEOF(recs, 2)),
            (std::vector<std::pair<uint32_t, uint32_t>>{{2048, 0}, {2049, 2}}));

  std::string g;
  // Gathers the drawing group and the CONTINUE records after it, up to the end of the globals. Any
  // later CONTINUE there would be joined too, so this suits workbooks whose shared strings fit in
  // one record.
  for (size_t i = 0; i < recs.size() && recs[i].id != 0x000A; ++i)
    if (recs[i].id == 0x00EB || (!g.empty() && recs[i].id == 0x003C)) g += recs[i].data;
  std::vector<TArtRec> dgg = WalkArt(g, 0, g.size());
  std::vector<size_t> entries;
  for (const TArtRec& r : dgg) {
    if (r.type == 0xF006) {
      // Six shapes on A and two on B, the group shape of each included.
      EXPECT_EQ(U32At(g, r.at + 8), 8u);   // shapes
      EXPECT_EQ(U32At(g, r.at + 12), 2u);  // drawings
    }
    if (r.type == 0xF007) entries.push_back(r.at);
  }
  ASSERT_EQ(entries.size(), 2u);
  // Both images are shown twice: the PNG two times on A, the JPEG once on A and once on B. The
  // count thus runs over all sheets.
  const struct {
    const std::string& bytes;
    uint8_t kind;
    uint16_t blipType;
    uint32_t refs;
  } blips[] = {{kPng, 6, 0xF01E, 2}, {kJpeg, 5, 0xF01D, 2}};
  for (size_t k = 0; k < 2; ++k) {
    const size_t at = entries[k];
    uint8_t md4[16];
    OfficeArtMD4(blips[k].bytes, md4);
    const std::string uid(reinterpret_cast<const char*>(md4), 16);
    // Offsets within a store entry: the digest at 2, the count of uses at 24, and from 36 the
    // picture's own record with an 8-byte header. Its data repeats the digest at 44, and after one
    // more byte the image's bytes start at 61, unchanged.
    EXPECT_EQ(static_cast<uint8_t>(g[at]), blips[k].kind) << k;
    EXPECT_EQ(Hex(g.substr(at + 2, 16)), Hex(uid)) << k;
    EXPECT_EQ(U32At(g, at + 24), blips[k].refs) << k;
    EXPECT_EQ(U16At(g, at + 38), blips[k].blipType) << k;
    EXPECT_EQ(Hex(g.substr(at + 44, 16)), Hex(uid)) << k;
    EXPECT_EQ(g.substr(at + 61, blips[k].bytes.size()), blips[k].bytes) << k;
  }
  for (const std::string& m : wb.ErrorMsgList) EXPECT_EQ(m.find("picture"), std::string::npos) << m;
}

// Ten thousand pictures on a sheet: shape ids run on through ten clusters of the sheet's
// drawing, which the drawing group lists, every record within its bound; a long description
// sends its shape on in CONTINUE records. All of it reads back.
TEST(BIFF8Writer, TenThousandPicturesSpanShapeClusters) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Many");
  const int32_t png = AddImage(wb, kPng, "a.png");
  constexpr uint32_t kCount = 10000;
  // The places stay inside the format's sheet: the last row is 9999 * 3 = 29997 and the columns
  // stay below 200.
  for (uint32_t i = 0; i < kCount; ++i) s->WriteImage(i * 3, i % 200, png);
  s->WriteCommentAt(1, 1, "a note among them");
  const std::string alt(6000, 'd');
  s->GetPointerToImage(7)->AltText = alt + "\xE2\x82\xAC";  // 12002 bytes in UTF-16
  const std::string stream = SaveStream(wb);
  auto recs = Walk(stream);
  const size_t from = AfterEOF(recs, 0), to = AfterEOF(recs, 1);
  uint32_t count = 0;
  const auto shapes = DrawingShapes(recs, from, to, &count);
  // The group shape and the one note come on top of the pictures: 10002 shapes with ids from 1024
  // to 11025 and no gap, though a cluster has just 1024.
  ASSERT_EQ(shapes.size(), kCount + 2);
  EXPECT_EQ(count, kCount + 2);
  for (uint32_t k = 0; k < shapes.size(); ++k) EXPECT_EQ(shapes[k].first, 1024 + k) << k;

  std::string g;
  for (size_t i = 0; i < recs.size() && recs[i].id != 0x000A; ++i)
    if (recs[i].id == 0x00EB || (!g.empty() && recs[i].id == 0x003C)) g += recs[i].data;
  std::vector<TArtRec> dgg = WalkArt(g, 0, g.size());
  ASSERT_GE(dgg.size(), 2u);
  const size_t f = dgg[1].at;
  EXPECT_EQ(U32At(g, f), 1024u + kCount + 2);  // one above the last shape id
  EXPECT_EQ(U32At(g, f + 4), 11u);             // ten clusters and the unused first
  for (uint32_t c = 0; c < 10; ++c) {
    EXPECT_EQ(U32At(g, f + 16 + 8 * c), 1u) << c;
    // Nine full clusters hold 9216 shapes, so the tenth has 10002 - 9216 = 786. All ten belong to
    // drawing 1.
    EXPECT_EQ(U32At(g, f + 20 + 8 * c), c < 9 ? 1024u : (kCount + 2) - 9 * 1024) << c;
  }

  TsWorkbook back;
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  m.SetPosition(0);
  back.ReadFromStream(m, sfidBIFF8);
  TsWorksheet* t = back.GetWorksheetByIndex(0);
  ASSERT_EQ(t->GetImageCount(), static_cast<int32_t>(kCount));
  EXPECT_EQ(t->GetImage(9999).Row, 9999u * 3);
  EXPECT_EQ(t->GetImage(9999).Col, 9999u % 200);
  EXPECT_EQ(t->GetImage(7).AltText, alt + "\xE2\x82\xAC");
  // Ten thousand pictures still share one stored image after reading.
  EXPECT_EQ(back.GetEmbeddedObjCount(), 1);
  ASSERT_NE(t->Comments.FindComment(1, 1), nullptr);
  EXPECT_EQ(t->Comments.FindComment(1, 1)->Text, "a note among them");
}

// Texts beyond one record's 8224 bytes go on in more CONTINUE records, each with its option
// byte, a surrogate pair never split; the reader joins them again.
TEST(BIFF8Writer, LongCommentsSplitIntoContinueRecords) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string wide;
  for (int i = 0; i < 4110; ++i) wide += "\xC3\xA9";
  // Two units for the emoji and three letters after 4110 wide characters. The text is built so
  // that the limit of the first record falls between the two halves of the pair.
  wide += emoji + "end";
  const struct {
    std::string text;
    std::vector<size_t> pieces;  // bytes of each CONTINUE with characters
  } cases[] = {
      {std::string(9000, 'x'), {8224, 1 + 9000 - 8223}},
      // 4111 units fit, but the last would be the first half of the pair.
      {wide, {1 + 2 * 4110, 1 + 2 * 5}},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->WriteCommentAt(2, 2, c.text);
    s->Comments.FindComment(2, 2)->Author = "Jo";
    TMemoryStream m;
    wb.WriteToStream(m, sfidBIFF8);
    auto recs = Walk(test::OLEStream(m, "Workbook"));
    // Looks behind the globals only, so CONTINUE records of the shared strings or the drawing
    // group are not counted.
    auto conts = OfId(recs, 0x003C, AfterEOF(recs));
    // The extra one is the record with the runs, which comes after the pieces of text.
    ASSERT_EQ(conts.size(), c.pieces.size() + 1);
    for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(conts[i].data.size(), c.pieces[i]) << i;
    TsWorkbook back;
    m.SetPosition(0);
    back.ReadFromStream(m, sfidBIFF8);
    const TsComment* got = back.GetWorksheetByIndex(0)->Comments.FindComment(2, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Text, c.text);
    EXPECT_EQ(got->Author, "Jo");
  }
}

// Comments where the format has no cell, and a text beyond its length, are left out or cut,
// with a line in the log.
TEST(BIFF8Writer, CommentsBeyondTheFormatAreLogged) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // Rows end at 65536 and columns at 256 in this format, so one comment lies outside by its row
  // and the other by its column. Both are counted in a single line of the log.
  s->WriteCommentAt(70000, 0, "far down");
  s->WriteCommentAt(0, 300, "far right");
  s->WriteCommentAt(0, 0, std::string(40000, 'y'));
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  EXPECT_TRUE(test::Logged(
      wb, "Sheet \"S\": 2 comment(s) outside the cells this file format holds were not saved."));
  EXPECT_TRUE(test::Logged(wb, "Sheet \"S\": a comment was cut to 32000 characters."));
  TsWorkbook back;
  m.SetPosition(0);
  back.ReadFromStream(m, sfidBIFF8);
  // The comment in A1 is the one that can be kept, cut but still in its cell.
  EXPECT_EQ(back.GetWorksheetByIndex(0)->Comments.Count(), 1u);
  EXPECT_EQ(back.GetWorksheetByIndex(0)->Comments.FindComment(0, 0)->Text, std::string(32000, 'y'));
}

// A comment's box is anchored on columns and rows that show: a box over hidden or zero-sized
// lines only has no size, and LibreOffice then drops the comment. Each case: the lines hidden,
// the comment's cell, the anchor's columns, rows and far offsets.
TEST(BIFF8Writer, CommentBoxesLieOnShownLines) {
  // The box normally starts one column right of the cell and one row above it, and ends two shown
  // columns and four shown rows further on. For row 3, column 1 that is columns 2 to 4 and rows 2
  // to 6. In row 0 there is no row above, so it starts at 0.
  const struct {
    const char* what;
    std::function<void(TsWorksheet&)> hide;
    uint32_t row, col;
    uint16_t col1, col2, dx2, row1, row2, dy2;
  } cases[] = {
      {"nothing hidden", [](TsWorksheet&) {}, 3, 1, 2, 4, 0x0F0, 2, 6, 0x20},
      {"columns right of it hidden",
       [](TsWorksheet& s) {
         // Columns 1 to 3 are gone, so the box of a comment in column 0 moves on to column 4 and
         // ends in 6.
         for (uint32_t c = 1; c <= 3; ++c) s.HideCol(c);
       },
       0, 0, 4, 6, 0x0F0, 0, 4, 0x20},
      {"a zero-width column",
       [](TsWorksheet& s) { s.WriteColWidth(2, 0, suChars); },
       0, 1, 3, 5, 0x0F0, 0, 4, 0x20},
      {"rows around it hidden",
       [](TsWorksheet& s) {
         // The comment's own row 7 and the row above it are both hidden. The box goes down to the
         // first shown row, 11, and ends in 15.
         for (uint32_t r = 5; r <= 10; ++r) s.HideRow(r);
       },
       7, 5, 6, 8, 0x0F0, 11, 15, 0x20},
      {"every column from its right to the last hidden",
       [](TsWorksheet& s) {
         // Nothing is shown to the right, so the box falls back to the comment's own column. Start
         // and end are then the same column, and the far offset of 0x3FF instead of 0x0F0 is what
         // gives the box its width.
         for (uint32_t c = 5; c < 256; ++c) s.HideCol(c);
       },
       0, 4, 4, 4, 0x3FF, 0, 4, 0x20},
      {"the last row", [](TsWorksheet&) {}, 65535, 0, 1, 3, 0x0F0, 65534, 65535, 0x20},
  };
  for (const auto& c : cases) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    c.hide(*s);
    s->WriteCommentAt(c.row, c.col, "note");
    auto recs = Records(wb);
    std::string art;
    for (const Rec& r : OfId(recs, 0x00EC, AfterEOF(recs))) art += r.data;
    std::vector<uint16_t> anchor;
    // With one comment there is one such anchor. Its first word is left out, and the eight after
    // it are the two corners.
    for (const TArtRec& r : WalkArt(art, 0, art.size()))
      if (r.type == 0xF010)
        for (size_t k = 2; k < 18; k += 2) anchor.push_back(U16At(art, r.at + k));
    // Each corner is column, offset in it, row, offset in it. The near offsets are the same in all
    // cases, so the table does not list them.
    const std::vector<uint16_t> want = {c.col1, 0x0F0, c.row1, 0x20, c.col2, c.dx2, c.row2, c.dy2};
    EXPECT_EQ(anchor, want) << c.what;
  }
}

// LibreOffice reads back every comment of a sheet whose comments sit beside hidden columns
// and rows.
TEST(BIFF8Writer, LibreOfficeReadsCommentsBesideHiddenLines) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "soffice is not installed";
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  for (uint32_t c = 1; c <= 3; ++c) s->HideCol(c);
  for (uint32_t r = 5; r <= 10; ++r) s->HideRow(r);
  for (uint32_t c = 8; c < 256; ++c) s->HideCol(c);
  // In turn: a cell left of the hidden columns, one inside the hidden rows, one in the last shown
  // column with nothing visible to its right, and one with shown lines around it.
  const uint32_t at[][2] = {{0, 0}, {7, 5}, {0, 7}, {2, 4}};
  for (const auto& [row, col] : at) s->WriteCommentAt(row, col, "note " + std::to_string(col));
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF8);
  // Through .xlsx: its .fods output leaves out the comments of any .xls.
  const std::string xlsx = test::SofficeConvert(m.DataString(), "notes.xls", "xlsx");
  ASSERT_FALSE(xlsx.empty());
  TsWorkbook back;
  TMemoryStream in;
  in.WriteString(xlsx);
  in.SetPosition(0);
  back.ReadFromStream(in, sfidOOXML);
  const TsWorksheet* got = back.GetWorksheetByIndex(0);
  ASSERT_TRUE(got);
  // The count also catches comments that turn up twice or in a wrong cell, which looking up the
  // four places would miss.
  EXPECT_EQ(got->Comments.Count(), std::size(at));
  for (const auto& [row, col] : at) EXPECT_TRUE(got->Comments.FindComment(row, col)) << row << "," << col;
}

TEST(BIFF8Writer, SheetNameTooLongLeavesNoFile) {
  TsWorkbook wb;
  // One character more than the 31 a sheet name may have.
  wb.AddWorksheet(std::string(32, 'n'));
  const std::string path = ::testing::TempDir() + "/orla-biff8-long-name.xls";
  // Removed first, so that finding no file afterwards means the failed save left none, and not
  // that an old one is being looked at.
  std::remove(path.c_str());
  EXPECT_ANY_THROW(wb.WriteToFile(path, sfidBIFF8, true));
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
}  // namespace orla
