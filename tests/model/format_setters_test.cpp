#include <gtest/gtest.h>

#include <string>

#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {
namespace {

class FormatTest : public ::testing::Test {
 protected:
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");
};

TEST_F(FormatTest, SettersFindEqualRecordsAgain) {
  TCell* c = ws->GetCell(0, 0);
  const int32_t first = c->FormatIndex;
  ws->WriteHorAlignment(c, haCenter);
  EXPECT_NE(c->FormatIndex, first);
  EXPECT_EQ(ws->ReadHorAlignment(c), haCenter);
  ws->WriteHorAlignment(c, haDefault);
  EXPECT_EQ(c->FormatIndex, first);
  ws->WriteVertAlignment(c, vaTop);
  ws->WriteVertAlignment(c, vaDefault);
  EXPECT_EQ(c->FormatIndex, first);
  ws->WriteBorders(c, {cbNorth});
  ws->WriteBorders(c, {});
  EXPECT_EQ(c->FormatIndex, first);

  // The same formatting reached in different orders shares one record.
  TCell* a = ws->GetCell(1, 0);
  TCell* b = ws->GetCell(2, 0);
  ws->WriteBorders(a, {cbSouth, cbEast});
  ws->WriteBackgroundColor(a, scRed);
  ws->WriteBackgroundColor(b, scRed);
  ws->WriteBorders(b, {cbEast, cbSouth});
  EXPECT_EQ(a->FormatIndex, b->FormatIndex);

  // Records are never changed in place.
  const TsCellFormat before = wb.GetCellFormat(a->FormatIndex);
  ws->WriteBorderStyle(b, cbSouth, {lsDouble, scBlue});
  EXPECT_NE(a->FormatIndex, b->FormatIndex);
  EXPECT_EQ(wb.GetCellFormat(a->FormatIndex).BorderStyles[cbSouth], before.BorderStyles[cbSouth]);
  EXPECT_EQ(ws->ReadCellBorderStyle(b, cbSouth).LineStyle, lsDouble);
}

TEST_F(FormatTest, Background) {
  TCell* c = ws->GetCell(0, 0);
  ws->WriteBackground(c, fsSolidFill, scRed, scTransparent);
  TsCellFormat f = ws->ReadCellFormat(c);
  EXPECT_TRUE(f.UsedFormattingFields.Contains(uffBackground));
  EXPECT_EQ(f.Background.FgColor, scRed);
  EXPECT_EQ(f.Background.BgColor, scRed);
  ws->WriteBackground(c, fsGray50, scRed, scBlue);
  EXPECT_EQ(ws->ReadCellFormat(c).Background.BgColor, scBlue);
  ws->WriteBackgroundColor(c, scTransparent);
  EXPECT_FALSE(ws->ReadCellFormat(c).UsedFormattingFields.Contains(uffBackground));
  EXPECT_EQ(ws->ReadBackgroundColor(c), scTransparent);
  ws->WriteBackground(c, fsGray50, scTransparent, scTransparent);
  EXPECT_FALSE(ws->ReadCellFormat(c).UsedFormattingFields.Contains(uffBackground));
}

TEST_F(FormatTest, Fonts) {
  TCell* c = ws->GetCell(0, 0);
  const int32_t count = wb.GetFontCount();
  try {
    ws->WriteFontIndex(c, count);
    ADD_FAILURE();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "Invalid font index");
  }
  EXPECT_THROW(ws->WriteFontIndex(c, -1), EReVuriradedoz);
  EXPECT_EQ(c->FormatIndex, 0);

  ws->WriteFontIndex(c, 2);
  EXPECT_EQ(ws->ReadCellFont(c), wb.GetFont(2));

  // A new font is added once and then found.
  const int32_t sub = ws->WriteFont(c, "Arial", 10, {}, scBlack, fpSubscript);
  EXPECT_EQ(sub, count);
  EXPECT_EQ(ws->WriteFont(ws->GetCell(1, 1), "arial", 10, {}, scBlack, fpSubscript), sub);
  // Colour and style setters keep name and size and reset the position.
  const int32_t red = ws->WriteFontColor(c, scRed);
  EXPECT_EQ(wb.GetFont(red)->Position, fpNormal);
  EXPECT_EQ(wb.GetFont(red)->Color, scRed);
  const int32_t bold = ws->WriteFontStyle(c, {fssBold});
  EXPECT_EQ(wb.GetFont(bold)->Color, scRed);
  EXPECT_TRUE(wb.GetFont(bold)->Style.Contains(fssBold));

  EXPECT_EQ(ws->WriteFontColor(nullptr, scRed), 0);
  EXPECT_EQ(ws->WriteFontStyle(nullptr, {}), -1);
  EXPECT_EQ(ws->WriteFont(nullptr, "Arial", 10, {}, scBlack), -1);
}

TEST_F(FormatTest, CellFormatIndex) {
  TCell* c = ws->GetCell(0, 0);
  ws->WriteHorAlignment(c, haRight);
  ws->WriteCellFormat(c, -5);
  EXPECT_EQ(c->FormatIndex, 0);
  try {
    ws->WriteCellFormat(nullptr, wb.GetNumCellFormats());
    ADD_FAILURE();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "There is no cell format with this number.");
  }
  TsCellFormat fmt = wb.GetCellFormat(0);
  fmt.HorAlignment = haRight;
  fmt.UsedFormattingFields.Include(uffHorAlign);
  ws->WriteCellFormatRecord(c, fmt);
  const int32_t right = c->FormatIndex;
  ws->WriteCellFormatRecord(ws->GetCell(1, 0), fmt);
  EXPECT_EQ(ws->FindCell(1, 0)->FormatIndex, right);
}

TEST_F(FormatTest, TextFormatRoundTrip) {
  // The text format leaves a value's type as it is: it shows the number, typing makes text.
  TCell* c = ws->WriteNumberAt(0, 0, 12.5);
  ws->WriteNumberFormat(c, nfText, "@");
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_EQ(c->NumberValue, 12.5);
  EXPECT_EQ(ws->ReadAsText(c), "12.5");
  TCell* b = ws->WriteBooleanAt(2, 0, true);
  ws->WriteNumberFormat(b, nfText, "@");
  EXPECT_EQ(b->ContentType, ctBoolean);
  ws->WriteCellValueAsString(b, "7");
  EXPECT_EQ(b->ContentType, ctText);
  EXPECT_EQ(b->TextValue(), "7");
  ws->WriteNumber(c, 12);
  ws->WriteNumberFormat(c, nfFixed);
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_EQ(c->NumberValue, 12);
  EXPECT_EQ(ws->ReadAsText(c), "12.00");

  // A text cell keeps its runs when it stays that text.
  TCell* t = ws->WriteTextAt(1, 0, "abc", {{2, 2, 0}});
  ws->WriteNumberFormat(t, nfText, "@");
  ws->WriteNumberFormat(t, nfGeneral);
  EXPECT_EQ(t->TextValue(), "abc");
  EXPECT_EQ(t->RichTextParams().size(), 1u);
}

TEST_F(FormatTest, LeavingTextFormatKeepsNonTextCells) {
  // Number, date and formula cells under the text format have no text to read again: they
  // keep their content when the format changes.
  TCell* f = ws->WriteFormulaAt(0, 0, "=1+2");
  ws->WriteNumberFormat(f, nfText, "@");
  EXPECT_TRUE(HasFormula(f));  // a formula is not turned into text
  ws->WriteNumberFormat(f, nfGeneral);
  EXPECT_TRUE(HasFormula(f));
  EXPECT_EQ(ws->ReadFormula(f), "1+2");

  TCell* n = ws->GetCell(1, 0);
  ws->WriteNumberFormat(n, nfText, "@");
  ws->WriteNumber(n, 5);
  ws->WriteNumberFormat(n, nfFixed);
  EXPECT_EQ(n->ContentType, ctNumber);
  EXPECT_EQ(n->NumberValue, 5);
}

TEST_F(FormatTest, NumberFormatKinds) {
  TCell* c = ws->WriteNumberAt(0, 0, 45000.25);
  ws->WriteNumberFormat(c, nfShortDate);
  EXPECT_EQ(ws->ReadAsText(c), "3/15/2023");
  ws->WriteNumberFormat(c, nfShortTime);
  EXPECT_EQ(ws->ReadAsText(c), "6:00");
  ws->WriteNumberFormatAt(0, 0, nfCustom, "0.0");
  EXPECT_EQ(ws->ReadAsText(c), "45000.3");
  ws->WriteNumberFormat(c, nfGeneral);
  EXPECT_EQ(ws->ReadCellFormat(c).NumberFormatIndex, -1);
  ws->WriteFractionFormat(c, true, 1, 1);
  EXPECT_EQ(wb.GetNumberFormat(ws->ReadCellFormat(c).NumberFormatIndex)->GetNumFormatStr(),
            "# ?/?");
}

// Formatting whole columns or rows changes the lines' formats and the cells stored in them,
// each cell keeping the rest of its formatting, and writes no cell for the empty ones.
TEST_F(FormatTest, WholeLinesTakeTheChangeWithoutACellPerRow) {
  auto style = [&](uint32_t row, uint32_t col) {
    const TsCellFormat* f = ws->GetPointerToEffectiveCellFormat(row, col);
    return f && f->UsedFormattingFields.Contains(uffFont) ? wb.GetFont(f->FontIndex)->Style
                                                          : TsFontStyles{};
  };
  ws->WriteFontStyle(ws->WriteTextAt(0, 1, "italic"), TsFontStyles{fssItalic});
  ws->WriteBackgroundColor(ws->WriteNumberAt(900000, 1, 1), scRed);
  ws->WriteTextAt(5, 2, "beside");
  ws->ChangeColFormats(1, 1, ws->FontStyleEdit(fssBold, true));
  EXPECT_EQ(ws->GetCellCount(), 3u);
  EXPECT_EQ(style(0, 1), (TsFontStyles{fssBold, fssItalic}));
  EXPECT_EQ(style(900000, 1), TsFontStyles{fssBold});
  EXPECT_EQ(ws->ReadBackgroundColor(ws->FindCell(900000, 1)), scRed);
  EXPECT_EQ(style(1048575, 1), TsFontStyles{fssBold});  // an empty cell: the column's format
  EXPECT_EQ(style(5, 2), TsFontStyles{});
  // A cell written later in the column starts from the column's format.
  EXPECT_EQ(ws->ReadCellFont(ws->WriteTextAt(7, 1, "new"))->Style, TsFontStyles{fssBold});
  // Turning bold off again takes only bold away.
  ws->ChangeColFormats(1, 1, ws->FontStyleEdit(fssBold, false));
  EXPECT_EQ(style(0, 1), TsFontStyles{fssItalic});
  EXPECT_EQ(style(20, 1), TsFontStyles{});

  // A formatted row meets the column: the row's format wins there, so a cell keeps the row's
  // format with the change; elsewhere in the row nothing is written.
  TsWorkbook book;
  TsWorksheet* s = book.AddWorksheet("S");
  TRow row;
  row.FormatIndex = book.AddCellFormat([&] {
    TsCellFormat f;
    f.HorAlignment = haCenter;
    f.UsedFormattingFields.Include(uffHorAlign);
    return f;
  }());
  s->WriteRowInfo(3, row);
  s->ChangeColFormats(0, 1, s->FontStyleEdit(fssUnderline, true));
  EXPECT_EQ(s->GetCellCount(), 2u);
  for (uint32_t c : {0u, 1u}) {
    const TCell* cell = s->FindCell(3, c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(s->ReadHorAlignment(cell), haCenter);
    EXPECT_EQ(s->ReadCellFont(cell)->Style, TsFontStyles{fssUnderline});
  }
  // Whole rows: the same, with the formatted columns' cells kept where they meet.
  s->ChangeRowFormats(10, 11, s->FontStyleEdit(fssItalic, true));
  EXPECT_EQ(s->GetCellCount(), 6u);
  const TsCellFormat* meet = s->GetPointerToEffectiveCellFormat(10, 1);
  EXPECT_EQ(book.GetFont(meet->FontIndex)->Style, (TsFontStyles{fssUnderline, fssItalic}));
  const TsCellFormat* plain = s->GetPointerToEffectiveCellFormat(11, 5);
  EXPECT_EQ(book.GetFont(plain->FontIndex)->Style, TsFontStyles{fssItalic});
  // Lines beyond every format's sheet are left out instead of making billions of records.
  s->ChangeColFormats(20000, 0xFFFFFFFEu, s->FontStyleEdit(fssBold, true));
  s->ChangeRowFormats(2000000, 0xFFFFFFFEu, s->FontStyleEdit(fssBold, true));
  EXPECT_EQ(s->ColRecords().size(), 2u);
  EXPECT_LE(s->RowRecords().size(), 3u);
}

}  // namespace
}  // namespace orla
