/*
 * Checks a worksheet's cells, formats, bounds, sizes, events, typed reads and merged ranges by
 * calling the sheet directly and comparing what it reports. The tests share a fixture that makes a
 * new workbook with one sheet, so no state passes from one test to the next. Within a test the
 * order of calls matters: formats and row or column records are set up first, cells made after
 * them pick those up, and later steps build on the counts and bounds left by earlier ones. Rows
 * and columns are zero-based and passed row first. The index 0xFFFFFFFF stands for "none", and
 * many tests probe it along with null cells.
 */
#include "orla/model/worksheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orla/model/workbook.h"

namespace orla {
namespace {

class SheetTest : public ::testing::Test {
 protected:
  TsWorkbook wb;
  // The initializer calls wb, so wb has to be declared first. The sheet comes from the workbook
  // and the fixture never deletes it.
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
};

TEST_F(SheetTest, GetCellAndDefaultFormats) {
  TCell* c = ws->GetCell(3, 4);
  EXPECT_EQ(ws->GetCell(3, 4), c);
  // The second GetCell found the existing cell, so the count stays at one.
  EXPECT_EQ(ws->GetCellCount(), 1u);
  EXPECT_EQ(c->Worksheet(), ws);
  // The swapped coordinates name another cell, and FindCell reports it as missing instead of
  // creating it.
  EXPECT_EQ(ws->FindCell(4, 3), nullptr);

  TRow row;
  row.FormatIndex = 7;
  ws->WriteRowInfo(10, row);
  EXPECT_EQ(ws->AddCell(10, 2)->FormatIndex, 7);
  ws->WriteColFormatIndex(5, 5);
  // Row 0 has no record, so the column's format is the one the new cell starts with.
  EXPECT_EQ(ws->AddCell(0, 5)->FormatIndex, 5);
  EXPECT_EQ(ws->AddCell(10, 5)->FormatIndex, 7);  // the row's comes first
  EXPECT_TRUE(ws->HasColFormats());
  EXPECT_TRUE(ws->HasRowFormats());
  // Dropping the row records also has to reset what HasRowFormats reports, or new cells would
  // still be checked against rows that are gone.
  ws->RemoveAllRows();
  EXPECT_EQ(ws->FindRow(10), nullptr);
  EXPECT_FALSE(ws->HasRowFormats());
}

TEST_F(SheetTest, AppendCellsStartAsAddCellDoes) {
  TRow row;
  row.FormatIndex = 7;
  ws->WriteRowInfo(2, row);
  const uint32_t cols[] = {1, 3, 5};
  // Appends cells in columns 1, 3 and 5 of row r and returns the format index each had on entry to
  // the callback. This shows that a cell is already initialized before the caller fills it.
  auto append = [&](uint32_t r) {
    std::vector<int32_t> formats;
    ws->AppendCells(r, cols, 3, [&](TCell* cell, size_t i) {
      formats.push_back(cell->FormatIndex);
      cell->SetNumberValue(static_cast<double>(i));
      cell->ContentType = ctNumber;
    });
    return formats;
  };
  // Without column formats or style ranges: the row's format, or none.
  EXPECT_EQ(append(1), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(append(2), (std::vector<int32_t>{7, 7, 7}));
  // A column format and a style range differ by column.
  ws->WriteColFormatIndex(3, 5);
  // Rows 0 to 100 of column 5 get format 9. In row 4, column 1 then has nothing to inherit, column
  // 3 takes the column's 5 and column 5 the range's 9.
  ws->StyleRanges.Set(0, 5, 100, 5, 9);
  EXPECT_EQ(append(4), (std::vector<int32_t>{0, 5, 9}));
  // The row's 7 beats the column's 5 in column 3, but the style range's 9 beats the row in column
  // 5.
  EXPECT_EQ(append(2), (std::vector<int32_t>{7, 7, 9}));  // present cells, reset
  // Rows 1, 2 and 4 hold three cells each. The second append to row 2 reused its cells, otherwise
  // this would be 12.
  EXPECT_EQ(ws->GetCellCount(), 9u);
  EXPECT_EQ(ws->GetFirstRowIndex(), 1u);
  EXPECT_EQ(ws->GetLastRowIndex(), 4u);
  EXPECT_EQ(ws->GetFirstColIndex(), 1u);
  EXPECT_EQ(ws->GetLastColIndex(), 5u);
  EXPECT_EQ(ws->ReadAsNumberAt(4, 5), 2.0);
}

TEST_F(SheetTest, Bounds) {
  // On an empty sheet the first index is the largest value and the last index is 0, so a loop from
  // first to last does not run.
  EXPECT_EQ(ws->GetFirstRowIndex(true), 0xFFFFFFFFu);
  EXPECT_EQ(ws->GetFirstColIndex(true), 0xFFFFFFFFu);
  EXPECT_EQ(ws->GetLastOccupiedRowIndex(), 0u);
  EXPECT_EQ(ws->GetLastRowIndex(true), 0u);
  ws->GetCell(2, 5);
  ws->GetCell(9, 1);
  EXPECT_EQ(ws->GetFirstRowIndex(), 2u);
  EXPECT_EQ(ws->GetFirstColIndex(), 1u);
  EXPECT_EQ(ws->GetLastRowIndex(), 9u);
  EXPECT_EQ(ws->GetLastColIndex(), 5u);
  // Removing a cell does not shrink the bounds. Row 9 and column 1 are still reported until
  // UpdateCaches recomputes them from the one cell left, at 2,5.
  ws->RemoveCell(9, 1);
  EXPECT_EQ(ws->GetLastRowIndex(), 9u);
  EXPECT_EQ(ws->GetFirstColIndex(), 1u);
  ws->UpdateCaches();
  EXPECT_EQ(ws->GetLastRowIndex(), 2u);
  EXPECT_EQ(ws->GetFirstColIndex(), 5u);
  // Row and column records count too.
  ws->WriteColWidth(20, 5, suMillimeters);
  EXPECT_EQ(ws->GetLastColIndex(), 20u);
  // The occupied variant counts cells only, so the width record of column 20 does not move it.
  EXPECT_EQ(ws->GetLastOccupiedColIndex(), 5u);
  // GetRow creates the missing record, which pulls the first row from 2 down to 0.
  ws->GetRow(0);
  EXPECT_EQ(ws->GetFirstRowIndex(), 0u);
}

TEST_F(SheetTest, FindNextCell) {
  ws->GetCell(1, 1);
  ws->GetCell(4, 1);
  ws->GetCell(4, 7);
  EXPECT_EQ(ws->FindNextCellInCol(1, 1), ws->FindCell(4, 1));
  EXPECT_EQ(ws->FindNextCellInCol(4, 1), nullptr);  // the last row
  EXPECT_EQ(ws->FindNextCellInRow(4, 1), ws->FindCell(4, 7));
  EXPECT_EQ(ws->FindNextCellInRow(4, 7), nullptr);
  // Adding one to this index wraps to 0. The search must not start over from the top, where it
  // would find the cell at 1,1.
  EXPECT_EQ(ws->FindNextCellInCol(0xFFFFFFFF, 1), nullptr);
}

TEST_F(SheetTest, EraseAndDeleteCells) {
  TCell* c = ws->GetCell(1, 1);
  c->ContentType = ctNumber;
  c->NumberValue = 5;
  c->FormatIndex = 3;
  c->SetTextValue("keep");
  ws->Comments.AddComment(1, 1, "note");
  c->Flags.Include(cfHasComment);
  // With true, the content type and the comment go while the format and the text stay.
  ws->EraseCell(c, true);
  EXPECT_EQ(c->ContentType, ctEmpty);
  EXPECT_EQ(c->FormatIndex, 3);
  EXPECT_EQ(c->TextValue(), "keep");
  EXPECT_EQ(ws->Comments.FindComment(1, 1), nullptr);
  EXPECT_FALSE(c->Flags.Contains(cfHasComment));
  // With false, the format and the text are reset too, but the cell object stays in the sheet, so
  // pointers to it remain usable.
  ws->EraseCell(c, false);
  EXPECT_EQ(ws->FindCell(1, 1), c);
  EXPECT_EQ(c->Worksheet(), ws);
  EXPECT_EQ(c->ContentType, ctEmpty);
  EXPECT_EQ(c->FormatIndex, 0);
  EXPECT_EQ(c->TextValue(), "");

  // Erasing the base of a merged range unmerges it.
  ws->MergedCells.AddRange(3, 3, 4, 4);
  // AddRange on the list records only the range, so the test sets the cfMerged flags itself.
  for (uint32_t r = 3; r <= 4; ++r)
    for (uint32_t col = 3; col <= 4; ++col) ws->GetCell(r, col)->Flags.Include(cfMerged);
  ws->EraseCell(ws->FindCell(3, 3));
  EXPECT_EQ(ws->MergedCells.Count(), 0u);
  EXPECT_FALSE(ws->FindCell(4, 4)->Flags.Contains(cfMerged));

  // DeleteCell keeps a merged cell (erased) and its merge; removes any other.
  ws->MergedCells.AddRange(6, 0, 6, 1);
  ws->GetCell(6, 0)->Flags.Include(cfMerged);
  TCell* m = ws->GetCell(6, 1);
  m->Flags.Include(cfMerged);
  m->ContentType = ctBoolean;
  ws->DeleteCell(m);
  EXPECT_EQ(ws->FindCell(6, 1), m);
  EXPECT_EQ(m->ContentType, ctEmpty);
  EXPECT_EQ(ws->MergedCells.Count(), 1u);
  ws->DeleteCell(ws->FindCell(1, 1));
  EXPECT_EQ(ws->FindCell(1, 1), nullptr);
  // Both calls accept null and do nothing.
  ws->DeleteCell(nullptr);
  ws->EraseCell(nullptr);
}

TEST_F(SheetTest, ColumnWidthsAndRowHeights) {
  EXPECT_NEAR(ws->GetColWidth(3, suPoints), 72, 1e-4);
  ws->WriteColWidth(3, 100, suPoints, cwtCustom);
  EXPECT_NEAR(ws->GetColWidth(3, suPoints), 100, 1e-4);
  EXPECT_NEAR(ws->GetColWidth(4, suPoints), 72, 1e-4);
  // The index -1 has no size at all, not even the default one.
  EXPECT_EQ(ws->GetRowHeight(0xFFFFFFFF, suPoints), 0);
  EXPECT_EQ(ws->GetColWidth(0xFFFFFFFF, suPoints), 0);
  EXPECT_NEAR(ws->GetRowHeight(2, suPoints), 15, 1e-4);
  ws->WriteRowHeight(0xFFFFFFFF, 30, suPoints);
  EXPECT_TRUE(ws->RowRecords().empty());

  // A record of the default type reports the default height whatever it holds.
  TRow r;
  r.Height = 99;
  r.RowHeightType = rhtDefault;
  ws->WriteRowInfo(5, r);
  // The 99 stored in the record is ignored because its type is rhtDefault.
  EXPECT_NEAR(ws->GetRowHeight(5, suPoints), 15, 1e-4);
  // Index -1 makes no record (it is also the "not computed" marker of the bounds).
  ws->WriteRowInfo(0xFFFFFFFF, r);
  ws->WriteColInfo(0xFFFFFFFF, TCol{});
  EXPECT_EQ(ws->FindRow(0xFFFFFFFF), nullptr);
  EXPECT_EQ(ws->FindCol(0xFFFFFFFF), nullptr);
  // Row 5 is the highest record. Had the write to index -1 made one, this would be 0xFFFFFFFF.
  EXPECT_EQ(ws->GetLastRowIndex(true), 5u);

  ws->WriteDefaultColWidth(1, suInches);
  // Sizes are kept in millimeters: 1 inch is stored as 25.4.
  EXPECT_NEAR(ws->DefaultColWidth, 25.4, 1e-5);
  EXPECT_NEAR(ws->GetDefaultRowHeight(suPoints), 15, 1e-4);
}

TEST_F(SheetTest, AutoRowHeight) {
  TsCellFormat f;
  f.UsedFormattingFields.Include(uffFont);
  f.FontIndex = wb.AddFont("Arial", 14, {}, 0);
  const int32_t big = wb.AddCellFormat(f);
  // Row 1 gets one cell in the default font and one in 14 points, and the taller font decides the
  // height.
  ws->GetCell(1, 0);
  ws->GetCell(1, 3)->FormatIndex = big;
  EXPECT_NEAR(ws->CalcAutoRowHeight(1), wb.ConvertUnits(14, suPoints, suMillimeters), 1e-5);
  // Without cells there is nothing to measure, so the automatic height is 0 and CalcRowHeight
  // falls back to the default.
  EXPECT_EQ(ws->CalcAutoRowHeight(2), 0);
  EXPECT_NEAR(ws->CalcRowHeight(2), ws->DefaultRowHeight, 1e-6);
  ws->WriteRowHeight(1, 40, suPoints, rhtCustom);
  // A custom height beats the automatic one: 40 points, about 14.1 mm, and not the 14 points of
  // the font.
  EXPECT_NEAR(ws->CalcRowHeight(1), wb.ConvertUnits(40, suPoints, suMillimeters), 1e-4);
}

TEST_F(SheetTest, Notifications) {
  std::vector<std::string> log;
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t r, uint32_t c) {
    log.push_back("cell " + std::to_string(r) + "," + std::to_string(c));
  };
  ws->OnChangeCol = [&](TsWorksheet*, uint32_t c) { log.push_back("col " + std::to_string(c)); };
  ws->OnChangeRow = [&](TsWorksheet*, uint32_t r) { log.push_back("row " + std::to_string(r)); };
  ws->HideCol(2);
  ws->HideCol(2);
  ws->HideRow(3);
  ws->WriteColWidth(1, 10, suMillimeters);
  ws->WriteRowHeight(1, 10, suMillimeters);
  EXPECT_TRUE(ws->ColHidden(2));
  EXPECT_FALSE(ws->ColHidden(1));
  // Hiding is reported as a change of the first cell in the column or row, while a new size uses
  // the column and row events. The second HideCol(2) changes nothing and so logs nothing.
  EXPECT_EQ((std::vector<std::string>{"cell 0,2", "cell 3,0", "col 1", "row 1"}), log);

  log.clear();
  // Two separate conditions silence the events: the notification lock, and a workbook that is in
  // reading mode.
  wb.DisableNotifications();
  ws->ChangedCell(1, 1);
  ws->ChangedCol(1);
  wb.EnableNotifications();
  wb.ReadWriteFlag = rwfRead;
  ws->ChangedCell(1, 1);
  ws->ChangedRow(1);
  wb.ReadWriteFlag = rwfNormal;
  EXPECT_TRUE(log.empty());

  // Automatic calculation runs before the event, and not while reading.
  int calcs = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  wb.Options.Include(boAutoCalc);
  ws->ChangedCell(0, 0);
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(log.size(), 1u);
  wb.ReadWriteFlag = rwfRead;
  ws->ChangedCell(0, 0);
  wb.ReadWriteFlag = rwfNormal;
  EXPECT_EQ(calcs, 1);
}

TEST_F(SheetTest, ReadQueriesWithoutCells) {
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "");
  EXPECT_TRUE(std::isnan(ws->ReadAsNumberAt(0, 0)));
  EXPECT_EQ(ws->ReadBackgroundColor(nullptr), scTransparent);
  EXPECT_TRUE(ws->ReadCellBorders(nullptr).Empty());
  EXPECT_EQ(ws->ReadCellBorderStyle(nullptr, cbNorth), TsCellBorderStyle{});
  EXPECT_EQ(ws->ReadCellFont(nullptr), wb.GetDefaultFont());
  EXPECT_EQ(ws->GetEffectiveCellFormatIndex(nullptr), 0);
  // Starts at 1 to show that a failed read overwrites the result with NaN.
  double v = 1;
  EXPECT_FALSE(ws->ReadNumericValue(nullptr, v));
  EXPECT_TRUE(std::isnan(v));
  // Both indices count from zero: column 26 is AA, so 27 is AB, and row 2 is shown as 3.
  EXPECT_EQ(TsWorksheet::CellPosToText(2, 27), "AB3");
}

TEST_F(SheetTest, ReadValues) {
  TCell* t = ws->GetCell(0, 0);
  t->ContentType = ctText;
  t->SetTextValue("12.5");
  EXPECT_EQ(ws->ReadAsText(t), "12.5");
  EXPECT_EQ(ws->ReadAsNumber(t), 12.5);
  // The comma is not taken as a decimal separator here, so the text is no number.
  t->SetTextValue("1,5");
  EXPECT_TRUE(std::isnan(ws->ReadAsNumber(t)));
  TCell* b = ws->GetCell(0, 1);
  b->ContentType = ctBoolean;
  b->BoolValue = true;
  EXPECT_EQ(ws->ReadAsText(b), "TRUE");
  EXPECT_EQ(ws->ReadAsNumber(b), 1.0);
  double v;
  EXPECT_TRUE(ws->ReadNumericValue(b, v));
  EXPECT_EQ(v, 1.0);
  // An empty cell with a hyperlink is empty text: the link is not the cell's text.
  TCell* h = ws->GetCell(0, 2);
  ws->Hyperlinks.AddHyperlink(0, 2, "http://x.org");
  h->Flags.Include(cfHyperlink);
  EXPECT_EQ(ws->ReadAsText(h), "");
}

TEST_F(SheetTest, BackgroundAndAlignment) {
  TsCellFormat f;
  f.UsedFormattingFields = {uffBackground, uffHorAlign, uffBorder};
  // The colors are foreground, then background. A solid fill reports the first as the cell's
  // color, while the gray pattern below reports the second.
  f.Background = {fsSolidFill, 0x0000FF, 0x00FF00};
  f.HorAlignment = haRight;
  f.Border = {cbSouth};
  f.BorderStyles[cbSouth] = {lsDouble, 0x123456};
  TCell* c = ws->GetCell(0, 0);
  c->FormatIndex = wb.AddCellFormat(f);
  EXPECT_EQ(ws->ReadBackgroundColor(c), 0x0000FFu);
  EXPECT_EQ(ws->ReadHorAlignment(c), haRight);
  EXPECT_EQ(ws->ReadCellBorders(c), TsCellBorders{cbSouth});
  EXPECT_EQ(ws->ReadCellBorderStyle(c, cbSouth).LineStyle, lsDouble);
  f.Background.Style = fsGray50;
  EXPECT_EQ(ws->ReadBackgroundColorOfFormat(wb.AddCellFormat(f)), 0x00FF00u);
  EXPECT_EQ(ws->ReadBackgroundColorOfFormat(-1), scTransparent);
  // Index 0 is the default format, which has no fill. An index of -1 is answered in the same way.
  EXPECT_EQ(ws->ReadBackgroundColorOfFormat(0), scTransparent);
}

TEST_F(SheetTest, SheetSettingsNotifyTheWorkbook) {
  int changes = 0, zooms = 0;
  wb.OnChangeWorksheet = [&](TsWorkbook*, TsWorksheet* s) {
    EXPECT_EQ(s, ws);
    ++changes;
  };
  ws->OnZoom = [&](TsWorksheet*) { ++zooms; };
  ws->SetBiDiMode(bdRTL);
  ws->SetBiDiMode(bdRTL);
  ws->Protect(true);
  EXPECT_TRUE(ws->IsProtected());
  ws->SetZoomFactor(1.0);
  ws->SetZoomFactor(2.0);
  // The first SetBiDiMode and Protect account for the two changes. Repeating a mode is no change,
  // and zooming has its own event, which stays silent for the factor already in force.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(ws->Options, (TsSheetOptions{soShowGridLines, soShowHeaders, soProtected}));
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

TEST_F(SheetTest, DisplayTextThroughNumberFormats) {
  TCell* n = ws->GetCell(0, 0);
  n->ContentType = ctNumber;
  n->NumberValue = 1234.5;
  EXPECT_EQ(ws->ReadAsText(n), "1234.5");
  TsCellFormat f;
  f.UsedFormattingFields.Include(uffNumberFormat);
  f.NumberFormatIndex = wb.AddNumberFormat("#,##0.00");
  // Adding a known format string returns its present index, and an empty string gives -1, the
  // index for no number format.
  EXPECT_EQ(wb.AddNumberFormat("#,##0.00"), f.NumberFormatIndex);
  EXPECT_EQ(wb.AddNumberFormat(""), -1);
  n->FormatIndex = wb.AddCellFormat(f);
  EXPECT_EQ(ws->ReadAsText(n), "1,234.50");
  TFormatSettings de = DefaultFormatSettings();
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  // The comma and the point in the format string are fixed placeholders. The settings decide which
  // characters are written, so the same cell gives 1,234.50 or 1.234,50.
  EXPECT_EQ(ws->ReadAsTextWithSettings(n, de), "1.234,50");

  // Date/time values without a number format pick the form by the value.
  struct {
    double value;
    const char* text;
  } dates[] = {{45000.0, "3/15/2023"}, {0.25, "6:00:00"}, {45000.25, "3/15/2023 6:00"}};
  TCell* d = ws->GetCell(1, 0);
  d->ContentType = ctDateTime;
  for (const auto& c : dates) {
    // The whole part counts days and the fraction is the time of day: 0.25 is six hours.
    d->DateTimeValue = c.value;
    EXPECT_EQ(ws->ReadAsText(d), c.text) << c.value;
  }
  d->DateTimeValue = std::nan("");
  EXPECT_EQ(ws->ReadAsText(d), "");

  TCell* e = ws->GetCell(2, 0);
  e->ContentType = ctError;
  e->ErrorValue = errDivideByZero;
  EXPECT_EQ(ws->ReadAsText(e), "#DIV/0!");
  EXPECT_TRUE(std::isnan(ws->ReadAsNumber(e)));

  wb.RemoveAllNumberFormats();
  EXPECT_EQ(wb.GetNumberFormatCount(), 0);
  EXPECT_EQ(wb.GetNumberFormat(0), nullptr);
}

// A new range unmerges exactly the ranges it overlaps, however far above or left their base
// cell lies; the cells of the survivors still find their base.
TEST_F(SheetTest, MergingOverRangesUnmergesExactlyTheOverlappedOnes) {
  ws->MergeCells(0, 5, 5000, 5);  // F1:F5001, tall
  ws->MergeCells(0, 0, 0, 9999);  // row 1 wide (crosses F: unmerges the tall one)
  EXPECT_EQ(ws->MergedCells.Count(), 1u);
  // Any cell of a range identifies it, not just its base at 0,0. The wide range has to go before
  // the tall one can be merged again.
  ws->UnmergeCells(0, 7000);
  ws->MergeCells(0, 5, 5000, 5);
  for (uint32_t r = 0; r < 40; r += 2) ws->MergeCells(r, 0, r + 1, 1);  // A1:B40 in 2 x 2
  ws->MergeCells(3000, 2, 3000, 4);  // C3001:E3001, beside the tall range
  // The tall range, twenty 2 x 2 blocks and C3001:E3001 make 22.
  ASSERT_EQ(ws->MergedCells.Count(), 22u);
  EXPECT_TRUE(ws->IsMergeBase(ws->FindCell(0, 5)));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(4999, 5)), ws->FindCell(0, 5));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(3000, 4)), ws->FindCell(3000, 2));

  // B6:C12: the 2 x 2 ranges of rows 5..12 go, the rest stay.
  ws->MergeCells(5, 1, 11, 2);
  // The blocks based at rows 4, 6, 8 and 10 touch rows 5 to 11 in column 1. The one at row 4
  // counts because its second row is 5.
  EXPECT_EQ(ws->MergedCells.Count(), 22u - 4u + 1u);
  // Column 0 lies outside the new range, but its cells belonged to the removed blocks and must
  // lose their flag as well.
  for (uint32_t r = 4; r <= 11; ++r)
    EXPECT_FALSE(ws->IsMerged(ws->FindCell(r, 0))) << r;
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(3, 1)), ws->FindCell(2, 0));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(12, 1)), ws->FindCell(12, 0));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(11, 2)), ws->FindCell(5, 1));

  // One covering the tall range's middle and C3001 takes both away.
  ws->MergeCells(2999, 3, 3001, 5);
  EXPECT_EQ(ws->MergedCells.Find(0, 5), nullptr);
  EXPECT_EQ(ws->MergedCells.Find(3000, 2), nullptr);
  // Row 100 is far from the new range, yet the whole tall range is dissolved, not only the part
  // that is covered.
  EXPECT_FALSE(ws->IsMerged(ws->FindCell(100, 5)));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(3001, 5)), ws->FindCell(2999, 3));

  // Rows inserted across a range: it grows, and its new cells find their base.
  ws->InsertRows(3000, 2);
  uint32_t r1, c1, r2, c2;
  ASSERT_TRUE(ws->FindMergedRange(ws->FindCell(2999, 3), r1, c1, r2, c2));
  // Row 3000 lies inside the range 2999 to 3001, so the two new rows push its end to 3003 and
  // leave its base in place.
  EXPECT_EQ((TsCellRange{r1, c1, r2, c2}), (TsCellRange{2999, 3, 3003, 5}));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(3003, 4)), ws->FindCell(2999, 3));
  // Rows 1..4 deleted: the ranges inside go, the others move up.
  ws->DeleteRows(0, 4);
  // There were 18 ranges: 19, less the two just removed, plus the new one. Only the blocks at rows
  // 0 and 2 lie within the deleted rows.
  EXPECT_EQ(ws->MergedCells.Count(), 16u);
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(9, 1)), ws->FindCell(8, 0));
  // The range based at 5,1 moved up by four rows to 1,1, and its last row went from 11 to 7.
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(7, 2)), ws->FindCell(1, 1));
  EXPECT_EQ(ws->FindMergeBase(ws->FindCell(2999, 5)), ws->FindCell(2995, 3));
}

// A file of a million one-cell "merges": none is a range, nothing is created.
TEST_F(SheetTest, OneCellMergesFromAFileLeaveNothing) {
  // The indices walk through a million different cells, 16 to a row, so no call repeats an earlier
  // one.
  for (uint32_t i = 0; i < 1000000; ++i) ws->MergeCellsFromFile(i / 16, i % 16, i / 16, i % 16);
  EXPECT_EQ(ws->MergedCells.Count(), 0u);
  EXPECT_EQ(ws->GetCellCount(), 0u);
}

}  // namespace
}  // namespace orla
