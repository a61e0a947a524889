/*
 * Copies the selected cells of a sheet to a stream as CSV and pastes CSV back, checking which
 * cells arrive and what else changes. Both directions go through the workbook and take their place
 * from the sheet's selection, so the tests set the selection and the active cell before each
 * transfer. The fixture wraps the streams and reads a cell area back as strings that can be
 * compared whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  std::string Copy() {
    TMemoryStream s;
    wb.CopyToClipboardStream(&s, sfidCSV);
    EXPECT_EQ(s.GetPosition(), 0);
    return s.DataString();
  }
  void Paste(const std::string& csv, TsCopyOperation op = coCopyCell) {
    TMemoryStream s(csv);
    wb.PasteFromClipboardStream(&s, sfidCSV, op);
  }
  // Both corners are inclusive. A bar separates the columns so that empty cells stay visible: a
  // row holding p and then nothing reads "p|".
  std::vector<std::string> Block(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    std::vector<std::string> out;
    for (uint32_t r = r1; r <= r2; ++r) {
      std::string line;
      for (uint32_t c = c1; c <= c2; ++c) {
        if (c > c1) line += '|';
        line += ws->ReadAsTextAt(r, c);
      }
      out.push_back(line);
    }
    return out;
  }

  TsWorkbook wb;
  // The initialiser calls wb, so this must stay declared after it: members are initialised in
  // declaration order.
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
};

TEST_F(ClipboardTest, CopiesTheSelectedCells) {
  ws->WriteNumberAt(1, 1, 1.5);
  ws->WriteTextAt(1, 2, "x");
  ws->WriteTextAt(2, 2, "y");
  ws->WriteTextAt(5, 5, "outside");
  ws->SetSelection({{1, 1, 2, 2}});
  ws->SelectCell(1, 1);
  const std::string csv = Copy();
  ASSERT_FALSE(csv.empty());
  // The copied text ends in a NUL character; the tests below paste text both with and without one.
  EXPECT_EQ(csv.back(), '\0');
  EXPECT_NE(csv.find("1.5"), std::string::npos);
  EXPECT_NE(csv.find("y"), std::string::npos);
  EXPECT_EQ(csv.find("outside"), std::string::npos);
  // Nothing without a stream or without an active sheet.
  wb.CopyToClipboardStream(nullptr, sfidCSV);
  TsWorkbook empty;
  TMemoryStream s;
  empty.CopyToClipboardStream(&s, sfidCSV);
  EXPECT_EQ(s.GetSize(), 0);
}

TEST_F(ClipboardTest, MergedAreaIsCopiedThroughItsBaseOnce) {
  ws->WriteTextAt(1, 1, "base");
  ws->MergeCells(1, 1, 2, 2);
  ws->WriteTextAt(3, 1, "below");
  ws->SetSelection({{1, 1, 3, 2}});
  const std::string csv = Copy();
  // Equal first and last positions rule out a second occurrence; that the text is there at all
  // shows in the paste below.
  EXPECT_EQ(csv.find("base"), csv.rfind("base")) << csv;
  // Round trip into a fresh sheet: the base's text at one position only.
  TsWorkbook other;
  TsWorksheet* o = other.AddWorksheet("Sheet1");
  o->SetSelection({{0, 0, 0, 0}});
  o->SelectCell(0, 0);
  TMemoryStream s(csv);
  other.PasteFromClipboardStream(&s, sfidCSV, coCopyCell);
  EXPECT_EQ(o->ReadAsTextAt(0, 0), "base");
  EXPECT_EQ(o->ReadAsTextAt(0, 1), "");
  EXPECT_EQ(o->ReadAsTextAt(1, 0), "");
  EXPECT_EQ(o->ReadAsTextAt(2, 0), "below");
}

TEST_F(ClipboardTest, PasteIntoOneSelectedCell) {
  ws->SetSelection({{5, 2, 5, 2}});
  ws->SelectCell(5, 2);
  Paste(std::string("1,a\n2,b\n") + '\0');
  EXPECT_EQ(Block(5, 2, 6, 3), (std::vector<std::string>{"1|a", "2|b"}));
  EXPECT_EQ(ws->FindCell(5, 2)->ContentType, ctNumber);
  // Just the four cells of the block: neither the last line break nor the NUL adds another.
  EXPECT_EQ(ws->GetCellCount(), 4u);
}

TEST_F(ClipboardTest, PasteRoundTripMovesTheSelection) {
  ws->WriteTextAt(0, 0, "p");
  ws->WriteTextAt(1, 1, "q");
  ws->SetSelection({{0, 0, 1, 1}});
  ws->SelectCell(0, 0);
  const std::string csv = Copy();
  ws->SetSelection({{10, 3, 10, 3}});
  ws->SelectCell(10, 3);
  Paste(csv);
  EXPECT_EQ(Block(10, 3, 11, 4), (std::vector<std::string>{"p|", "|q"}));
  // CSV carries no selection: the destination's stays, and a second paste works alike.
  ASSERT_EQ(ws->GetSelectionCount(), 1);
  EXPECT_EQ(ws->Selection[0], (TsCellRange{10, 3, 10, 3}));
  ws->SetSelection({{20, 0, 20, 0}});
  ws->SelectCell(20, 0);
  Paste(csv);
  EXPECT_EQ(Block(20, 0, 21, 1), (std::vector<std::string>{"p|", "|q"}));
}

TEST_F(ClipboardTest, PasteRepeatsTheBlockOverTheSelection) {
  ws->SetSelection({{0, 0, 2, 4}, {6, 0, 6, 0}});
  ws->SelectCell(0, 0);
  Paste(std::string("x,y\n") + '\0');
  // The block of one row and two columns is repeated over three rows and five columns and cut at
  // the fifth, so each row ends in x. The extra row and column read here show that nothing spills
  // over.
  EXPECT_EQ(Block(0, 0, 3, 5), (std::vector<std::string>{
                                   "x|y|x|y|x|", "x|y|x|y|x|", "x|y|x|y|x|", "|||||"}));
  // With two ranges selected the block is cut to this single cell, whereas a lone selected cell
  // takes the whole block.
  EXPECT_EQ(ws->ReadAsTextAt(6, 0), "x");
  EXPECT_EQ(ws->ReadAsTextAt(6, 1), "");
  EXPECT_EQ(ws->GetSelectionCount(), 2);  // selection and active cell stay
  EXPECT_EQ(ws->ActiveRow, 0u);
}

TEST_F(ClipboardTest, PasteOperations) {
  ws->WriteTextAt(0, 0, "old");
  ws->WriteFontStyle(ws->FindCell(0, 0), {fssBold});
  const int32_t bold = ws->FindCell(0, 0)->FormatIndex;
  ws->SetSelection({{0, 0, 0, 0}});
  ws->SelectCell(0, 0);
  Paste("new", coCopyValue);  // the value only: the format stays
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "new");
  EXPECT_EQ(ws->FindCell(0, 0)->FormatIndex, bold);
  Paste("newer", coCopyFormat);  // the format only
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "new");
  // The pasted text carries no bold, so taking its format replaces the bold one.
  EXPECT_NE(ws->FindCell(0, 0)->FormatIndex, bold);
  Paste("ignored", coNone);
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "new");
}

TEST_F(ClipboardTest, PasteRecalculatesOnce) {
  wb.Options.Include(boAutoCalc);
  int calcs = 0, changes = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t, uint32_t) { ++changes; };
  std::string csv;
  for (int r = 0; r < 50; ++r) csv += std::to_string(r) + "," + std::to_string(r * 2) + "\n";
  ws->SetSelection({{3, 1, 3, 1}});
  ws->SelectCell(3, 1);
  Paste(csv);
  // A hundred cells are written, but the calculation and the change handler each run once for the
  // whole paste.
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(changes, 1);
  // Fifty rows from row 3 end at row 52, whose second value is 49 * 2 = 98.
  EXPECT_EQ(ws->ReadAsNumberAt(52, 2), 98);
  EXPECT_EQ(wb.NotificationLock, 0);
  EXPECT_EQ(wb.CalculationLock, 0);
}

}  // namespace
}  // namespace orla
