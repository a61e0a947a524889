/*
 * Checks how writing to a cell sets its value, type, number format and formula together, and what
 * stays untouched when a write is refused. Values go in through the typed write calls, through
 * formulas or as typed text that the sheet interprets, and are read back as display text, content
 * type and format. The tests share a fixture with a new workbook and one sheet. Several depend on
 * workbook state such as the formula lock, the reading mode or automatic calculation, which has to
 * be set before the write it affects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orla/formula/exceptions.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {
namespace {

class WriteTest : public ::testing::Test {
 protected:
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("Sheet1");

  // Follows the cell's format to its number format index and looks that up in the workbook. A cell
  // without a number format has no entry there and gives an empty string.
  std::string NumFormatStr(const TCell* c) {
    const TsNumFormatParams* p = wb.GetNumberFormat(ws->ReadCellFormat(c).NumberFormatIndex);
    return p ? p->GetNumFormatStr() : std::string();
  }
  // Returns the cell, created if needed, with the text format "@" applied. Content already in the
  // cell is not cleared here.
  TCell* TextFormatted(uint32_t row, uint32_t col) {
    TCell* c = ws->GetCell(row, col);
    ws->WriteNumberFormat(c, nfText, "@");
    return c;
  }
};

TEST_F(WriteTest, PlainValuesReplaceFormulaUnlessLocked) {
  TCell* c = ws->WriteFormulaAt(0, 0, "=1+2");
  ASSERT_TRUE(HasFormula(c));
  // A plain value drops the formula completely: both the cell's flag and the entry in the sheet's
  // formula list.
  ws->WriteNumber(c, 5);
  EXPECT_FALSE(HasFormula(c));
  EXPECT_EQ(ws->Formulas.FindFormula(c), nullptr);
  EXPECT_EQ(c->ContentType, ctNumber);

  ws->WriteFormula(c, "=2*3");
  wb.LockFormulas();
  ws->WriteNumber(c, 6);  // a reader storing the result next to the formula
  wb.UnlockFormulas();
  EXPECT_TRUE(HasFormula(c));
  // The formula text comes back without its leading equals sign.
  EXPECT_EQ(ws->ReadFormula(c), "2*3");
  EXPECT_EQ(c->NumberValue, 6);

  ws->WriteNumber(nullptr, 1);  // nothing
  // The lock is released by now, so this write replaces the formula again.
  ws->WriteBoolean(c, true);
  EXPECT_EQ(ws->ReadAsText(c), "TRUE");
  ws->WriteErrorValue(c, errDivideByZero);
  EXPECT_EQ(ws->ReadAsText(c), "#DIV/0!");
  ws->WriteDateTime(c, 45000.0);
  EXPECT_EQ(c->ContentType, ctDateTime);
  ws->WriteBlank(c);
  EXPECT_EQ(c->ContentType, ctEmpty);

  // A value replaces a text together with its runs.
  TCell* t = ws->WriteTextAt(1, 0, "abc", {{1, 2, 0}});
  ws->WriteNumber(t, 3);
  EXPECT_EQ(t->TextValue(), "");
  EXPECT_TRUE(t->RichTextParams().empty());
}

TEST_F(WriteTest, EmptyTextOfHyperlinkCellShowsTarget) {
  // File targets are shown as paths with their escapes decoded. A host becomes a leading //server
  // unless it is localhost, and a target with a broken escape, such as the cut-off %2, gives empty
  // text.
  struct Case {
    const char* target;
    const char* text;
  } cases[] = {
      {"http://example.com/a", "http://example.com/a"},
      {"file:///home/me/a%20b.ods", "/home/me/a b.ods"},
      {"file://localhost/tmp/x.csv", "/tmp/x.csv"},
      {"file://server/share/x.csv", "//server/share/x.csv"},
      {"file:///bad%2", ""},
  };
  uint32_t row = 0;
  for (const Case& k : cases) {
    TCell* c = ws->WriteHyperlinkAt(row++, 0, k.target);
    ws->WriteText(c, "");
    EXPECT_EQ(c->TextValue(), k.text) << k.target;
  }
  TCell* plain = ws->WriteTextAt(10, 0, "abc", {{1, 2, 0}});
  ws->WriteText(plain, "");
  EXPECT_EQ(plain->ContentType, ctEmpty);
  EXPECT_TRUE(plain->RichTextParams().empty());  // no stale runs
}

TEST_F(WriteTest, NumberWithFormat) {
  TCell* c = ws->GetCell(0, 0);
  // Even with 0 decimals the fraction format keeps one digit on each side of the slash, while 2
  // below gives two digits.
  ws->WriteNumberWithFormat(c, 0.75, nfFraction, 0);
  EXPECT_EQ(NumFormatStr(c), "# ?/?");
  EXPECT_EQ(ws->ReadAsText(c), " 3/4");  // aligned as under a shown integer part
  ws->WriteNumberWithFormat(c, 0.75, nfFraction, 2);
  EXPECT_EQ(NumFormatStr(c), "# ?\?/?\?");
  ws->WriteNumberWithFormat(c, 1234.5, nfFixedTh, 1);
  EXPECT_EQ(ws->ReadAsText(c), "1,234.5");
  // The general format removes the number format: the flag is cleared and the index returns to -1.
  ws->WriteNumberWithFormat(c, 1234.5, nfGeneral);
  EXPECT_FALSE(ws->ReadCellFormat(c).UsedFormattingFields.Contains(uffNumberFormat));
  EXPECT_EQ(ws->ReadCellFormat(c).NumberFormatIndex, -1);

  for (TsNumberFormat kind : {nfCurrency, nfCurrencyRed, nfShortDate, nfLongTime, nfTimeInterval}) {
    // EXPECT_THROW checks only the type, so the inner handler compares the message and then
    // rethrows. The null cell shows that the kind is rejected before the cell is looked at.
    EXPECT_THROW(
        try { ws->WriteNumberWithFormat(nullptr, 1, kind); } catch (const EReVuriradedoz& e) {
          EXPECT_STREQ(e.what(), "Trying to use an incompatible number format.");
          throw;
        },
        EReVuriradedoz);
  }
}

TEST_F(WriteTest, BadFormatStringChangesNothing) {
  // The formula serves as a witness: a plain write would remove it, so its survival proves that
  // the format string was checked before anything changed.
  TCell* c = ws->WriteFormulaAt(0, 0, "=1+2");
  const int32_t fmt = c->FormatIndex;
  struct Case {
    const char* code;
    const char* message;
  } cases[] = {
      {"0.00\"", "No valid number format string."},
      {"yyyy-mm-dd", "Trying to use an incompatible number format."},
  };
  for (const Case& k : cases) {
    try {
      ws->WriteNumberWithFormatString(c, 7, nfCustom, k.code);
      // Reached only if the call did not throw.
      ADD_FAILURE() << k.code;
    } catch (const EReVuriradedoz& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
    EXPECT_TRUE(HasFormula(c)) << k.code;
    EXPECT_EQ(c->FormatIndex, fmt);
  }
  try {
    // The reverse mismatch: a valid number format is refused for a date.
    ws->WriteDateTimeWithFormat(c, 7, nfCustom, "0.00");
    ADD_FAILURE();
  } catch (const EReVuriradedoz& e) {
    EXPECT_STREQ(e.what(), "Trying to use an incompatible date/time format.");
  }
  EXPECT_TRUE(HasFormula(c));
  EXPECT_EQ(c->FormatIndex, fmt);

  ws->WriteNumberWithFormatString(c, 7, nfCustom, "0.000");
  EXPECT_FALSE(HasFormula(c));
  EXPECT_EQ(ws->ReadAsText(c), "7.000");
}

TEST_F(WriteTest, DateTimeWithGeneralFormatPicksKind) {
  struct Case {
    double value;
    TsNumberFormat kind;
    const char* text;
  } cases[] = {
      {0.5, nfLongTime, "12:00:00"},
      {45000.0, nfShortDate, "3/15/2023"},
      {45000.5, nfGeneral, "45000.5"},
  };
  uint32_t row = 0;
  for (const Case& k : cases) {
    TCell* c = ws->GetCell(row++, 0);
    // The general format picks a kind by the value. A bare fraction becomes a time and a whole
    // number a date, while a value with both parts stays general and reads as the plain number.
    ws->WriteDateTimeWithFormat(c, k.value, nfGeneral);
    EXPECT_EQ(ws->ReadCellFormat(c).NumberFormat, k.kind) << k.value;
    EXPECT_EQ(c->ContentType, ctDateTime);
  }
  TCell* c = ws->GetCell(5, 0);
  ws->WriteDateTimeWithFormat(c, 1.5, nfTimeInterval, "h:mm");
  // The hours of an interval must not wrap at 24, so h becomes [h] and 1.5 days reads 36:00
  // instead of 12:00.
  EXPECT_EQ(ws->ReadCellFormat(c).NumberFormatStr, "[h]:mm");
  EXPECT_EQ(ws->ReadAsText(c), "36:00");
  ws->WriteDateTimeWithFormat(c, 45000.0, nfCustom, "yyyy-mm-dd");
  EXPECT_EQ(ws->ReadAsText(c), "2023-03-15");
}

TEST_F(WriteTest, Currency) {
  TCell* c = ws->GetCell(0, 0);
  ws->WriteCurrencyWithSymbol(c, -12.5, nfCurrency, 2, "EUR");
  EXPECT_EQ(c->NumberValue, -12.5);
  // Only the presence of the symbol is checked, not its position or how the minus sign is shown.
  EXPECT_NE(ws->ReadAsText(c).find("EUR"), std::string::npos);
  // nfFixed is no currency format and is refused, even though the cell is null.
  EXPECT_THROW(ws->WriteCurrency(nullptr, 1, nfFixed, "0"), EReVuriradedoz);
}

TEST_F(WriteTest, FormulaTextAndParseFailure) {
  TCell* c = ws->WriteFormulaAt(0, 0, "=1+2", false);
  EXPECT_EQ(ws->Formulas.FindFormula(c)->Text, "1+2");
  EXPECT_NE(ws->Formulas.FindFormula(c)->Parser, nullptr);
  EXPECT_EQ(c->ContentType, ctFormula);

  // A formula that does not parse leaves the cell and the old formula alone; the caller sees
  // the parser's exception.
  EXPECT_THROW(ws->WriteFormula(c, "=1+"), EExprParser);
  EXPECT_EQ(ws->ReadFormula(c), "1+2");
  EXPECT_NE(ws->Formulas.FindFormula(c)->Parser, nullptr);
  TCell* fresh = ws->GetCell(1, 0);
  EXPECT_THROW(ws->WriteFormula(fresh, "SUM(("), EExprParser);
  // A failed parse must not leave a new cell with half a formula, neither the flag nor a list
  // entry.
  EXPECT_FALSE(HasFormula(fresh));
  EXPECT_EQ(ws->Formulas.FindFormula(fresh), nullptr);

  // Sheet references set the 3-D flag.
  wb.AddWorksheet("Sheet2");
  ws->WriteFormula(c, "Sheet2!A1*2");
  EXPECT_TRUE(c->Flags.Contains(cf3dFormula));
  // Rewriting the formula without a sheet reference has to clear the flag again.
  ws->WriteFormula(c, "A1*2");
  EXPECT_FALSE(c->Flags.Contains(cf3dFormula));

  // An empty formula removes the one that is there.
  ws->WriteFormula(c, "");
  EXPECT_FALSE(HasFormula(c));
}

TEST_F(WriteTest, FormulaWithIgnoreFormulasKeepsText) {
  wb.Options.Include(boIgnoreFormulas);
  // With this option the text is not parsed. That is why the incomplete formula raises nothing,
  // keeps its equals sign and has no parser.
  TCell* c = ws->WriteFormulaAt(0, 0, "=1+");
  ASSERT_NE(ws->Formulas.FindFormula(c), nullptr);
  EXPECT_EQ(ws->Formulas.FindFormula(c)->Text, "=1+");
  EXPECT_EQ(ws->Formulas.FindFormula(c)->Parser, nullptr);
}

TEST_F(WriteTest, BadFormulaWhileReadingIsLogged) {
  TCell* c = ws->WriteNumberAt(2, 1, 4);
  // In reading mode a bad formula is logged instead of thrown, so one broken cell does not stop
  // the loading of a file.
  wb.ReadWriteFlag = rwfRead;
  ws->WriteFormula(c, "=1+*");
  wb.ReadWriteFlag = rwfNormal;
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  // Searching backwards from position 0 tests for a prefix. Row 2, column 1 is named B3, and the
  // parser's own message after it is left open.
  EXPECT_EQ(wb.ErrorMsgList[0].rfind("Formula error in cell \"Sheet1!B3\": ", 0), 0u)
      << wb.ErrorMsgList[0];
  // Kept as read: the formula stays with its text; the value is the reader's to store.
  ASSERT_TRUE(HasFormula(c));
  EXPECT_EQ(ws->Formulas.FindFormula(c)->Kept, kfExcelText);
  EXPECT_EQ(ws->ReadFormula(c), "1+*");
}

TEST_F(WriteTest, TypedText) {
  // Times are fractions of a day, so 10:30 is 10.5 / 24. A leading apostrophe forces text and is
  // not stored.
  struct Case {
    const char* typed;
    TCellContentType type;
    double value;
    const char* display;
  } cases[] = {
      {"12%", ctNumber, 0.12, "12%"},
      {"1 1/2", ctNumber, 1.5, "1 1/2"},
      {"3/4", ctNumber, 0.75, "3/4"},
      {"'12", ctText, 0, "12"},
      {"10:30", ctDateTime, 10.5 / 24, "10:30"},
      {"10:30:15", ctDateTime, (10.5 + 15.0 / 3600) / 24, "10:30:15"},
      {"10:30 PM", ctDateTime, 22.5 / 24, "10:30 PM"},
      {"3/15/2023", ctDateTime, 45000, "3/15/2023"},
      {"$12.50", ctNumber, 12.5, "$12.50"},
      {"-3.25", ctNumber, -3.25, "-3.25"},
      {"=1+2", ctText, 0, "=1+2"},
      {"TRUE", ctBoolean, 0, "TRUE"},
      {"a<b", ctText, 0, "a<b"},
      {"x <y> z", ctText, 0, "x <y> z"},
      {"AT&amp;T", ctText, 0, "AT&amp;T"},
      {"abc%", ctText, 0, "abc%"},
  };
  uint32_t row = 0;
  for (const Case& k : cases) {
    TCell* c = ws->WriteCellValueAsStringAt(row++, 0, k.typed);
    EXPECT_EQ(c->ContentType, k.type) << k.typed;
    // Dates are compared through NumberValue as well. For the other types the value in the table
    // is not used.
    if (k.type == ctNumber || k.type == ctDateTime) {
      EXPECT_NEAR(c->NumberValue, k.value, 1e-9) << k.typed;
    }
    EXPECT_EQ(ws->ReadAsText(c), k.display) << k.typed;
    EXPECT_TRUE(c->RichTextParams().empty()) << k.typed;
  }
  // The rows follow the order of the table, so row 0 is 12% and row 7 is the date.
  EXPECT_EQ(ws->ReadCellFormat(ws->FindCell(0, 0)).NumberFormat, nfPercentage);
  EXPECT_EQ(NumFormatStr(ws->FindCell(0, 0)), "0%");
  EXPECT_EQ(NumFormatStr(ws->FindCell(1, 0)), "# ?/?");
  EXPECT_EQ(NumFormatStr(ws->FindCell(3, 0)), "@");
  EXPECT_EQ(ws->ReadCellFormat(ws->FindCell(4, 0)).NumberFormat, nfShortTime);
  EXPECT_EQ(ws->ReadCellFormat(ws->FindCell(5, 0)).NumberFormat, nfLongTime);
  EXPECT_EQ(ws->ReadCellFormat(ws->FindCell(6, 0)).NumberFormat, nfShortTimeAM);
  EXPECT_EQ(ws->ReadCellFormat(ws->FindCell(7, 0)).NumberFormat, nfShortDate);
}

TEST_F(WriteTest, TypedTextIntoFormattedCells) {
  // A number typed into a date cell is a date there, as typing makes it.
  TCell* d = ws->GetCell(0, 0);
  ws->WriteDateTimeWithFormat(d, 45000, nfShortDate);
  const int32_t dateFormat = d->FormatIndex;
  // The existing date format decides the type: 42 is stored as a date and the format index does
  // not change.
  ws->WriteCellValueAsString(d, "42");
  EXPECT_EQ(d->ContentType, ctDateTime);
  EXPECT_EQ(d->NumberValue, 42);
  EXPECT_EQ(d->FormatIndex, dateFormat);

  // A text-formatted cell keeps what was typed, as text.
  for (const char* typed : {"12", "12%", "1 1/2", "3/15/2023", "$5"}) {
    // The same cell is used in every round. The format is applied again first, so a wrong result
    // in one round does not spoil the next.
    TCell* t = TextFormatted(1, 0);
    ws->WriteCellValueAsString(t, typed);
    EXPECT_EQ(t->ContentType, ctText) << typed;
    EXPECT_EQ(t->TextValue(), typed);
    EXPECT_EQ(NumFormatStr(t), "@") << typed;
  }

  // A time typed into a time-formatted cell keeps that format.
  TCell* tm = ws->GetCell(2, 0);
  ws->WriteDateTimeWithFormat(tm, 0.25, nfLongTime);
  const int32_t fmt = tm->FormatIndex;
  // In an unformatted cell this text would get the short time format. Here the long one stays,
  // hence the seconds in the result.
  ws->WriteCellValueAsString(tm, "7:15");
  EXPECT_EQ(tm->FormatIndex, fmt);
  EXPECT_EQ(ws->ReadAsText(tm), "7:15:00");

  ws->WriteCellValueAsString(tm, "");
  EXPECT_EQ(tm->ContentType, ctEmpty);
}

TEST_F(WriteTest, TypedTextRecalculatesOnce) {
  wb.Options.Include(boAutoCalc);
  // Written before the handlers are attached, so that its own notifications are not counted.
  ws->WriteFormulaAt(5, 5, "=A1*2");
  int calcs = 0, events = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook*) { ++calcs; };
  ws->OnChangeCell = [&](TsWorksheet*, uint32_t, uint32_t) { ++events; };
  ws->WriteCellValueAsStringAt(0, 0, "1 1/2");  // a number and a format: one change
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(events, 1);
  // Both counters must be back at 0. A lock left behind would silence later changes.
  EXPECT_EQ(wb.NotificationLock, 0);
  EXPECT_EQ(wb.CalculationLock, 0);
}

TEST_F(WriteTest, ReadAsTextOfUnformattedDateTimes) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{45000.0, "3/15/2023"}, {0.25, "6:00:00"}, {45000.25, "3/15/2023 6:00"}};
  uint32_t row = 0;
  for (const Case& k : cases) {
    TCell* c = ws->WriteDateTimeAt(row++, 0, k.value);
    EXPECT_EQ(ws->ReadAsText(c), k.text) << k.value;
  }
}

}  // namespace
}  // namespace orla
