/*
 * Checks free helper functions for cell texts, links, comparison strings, records and fonts,
 * mostly by comparing results with literal expectations. Rich text gets the closest look, because
 * text and runs are packed into one string and must come back unchanged. Several functions return
 * results through reference arguments, so the tests often fill these with old values first to show
 * that they are replaced.
 */
#include "orla/model/helpers.h"

#include <gtest/gtest.h>

#include "orla/model/basic.h"

namespace orla {
namespace {

TEST(RichText, RoundTrip) {
  struct Case {
    std::string text;
    TsRichTextParams runs;
    std::string key;  // empty: only the round trip is checked
  };
  const Case cases[] = {
      {"plain", {}, "plain"},
      {"text", {{1, 2, 0}, {5, 3, 0}}, "text|@|1,2,0;5,3,0"},
      {"neg", {{1, -1, -1}}, "neg|@|1,-1,-1"},
      {"", {{1, 0, 0}}, "|@|1,0,0"},
      // Texts that contain the separator still come back exactly.
      {"a|@|1,2,0", {}, ""},
      {"a|@|b", {{2, 1, 0}}, ""},
      {"|@|", {}, ""},
  };
  for (const auto& c : cases) {
    std::string key = RichTextToStr(c.text, c.runs);
    if (!c.key.empty()) {
      EXPECT_EQ(key, c.key);
    }
    std::string text;
    // The leftover run must be gone after the call, also for a key without runs such as "plain".
    TsRichTextParams runs{{9, 9, 9}};
    StrToRichText(key, text, runs);
    EXPECT_EQ(text, c.text) << key;
    EXPECT_EQ(runs, c.runs) << key;
  }
  // A text that contains the separator and a text with runs never share a key.
  EXPECT_NE(RichTextToStr("a|@|1,2,0", {}), RichTextToStr("a", {{1, 2, 0}}));
}

TEST(RichText, MalformedRunsAreRejected) {
  // A run needs exactly three numbers, a trailing semicolon announces a run that is not there, and
  // 99999999999 does not fit into 32 bits.
  for (const char* bad :
       {"t|@|1,2", "t|@|1", "t|@|1,2,x", "t|@|1,2,0;", "t|@|1,2,0,4", "t|@|99999999999,1,1"}) {
    std::string text = "keep";
    TsRichTextParams runs;
    EXPECT_THROW(StrToRichText(bad, text, runs), EReVuriradedoz) << bad;
  }
}

TEST(RichText, FixLineEndings) {
  std::string text = "a\r\nb\r";
  // Runs at a, CR, LF, b (1-based).
  TsRichTextParams runs{{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}};
  // Removing the CR moves LF from 3 to 2 and b from 4 to 3. The run at the CR lands on the LF, so
  // two runs share position 2 and both are kept. The CR at the very end of the text is dropped
  // too.
  FixLineEndings(text, runs);
  EXPECT_EQ(text, "a\nb");
  EXPECT_EQ(runs, (TsRichTextParams{{1, 1, 0}, {2, 2, 0}, {2, 3, 0}, {3, 4, 0}}));

  // Positions count characters, not bytes; lone CRs stay.
  text = "\xC3\xA4\r\n\rx\r\ny";
  // The first letter takes two bytes but counts as one character, so x is character 5 and the CR
  // after it 6. One CR is removed before x, which moves it to 4, and the second run falls on the
  // LF at 5.
  runs = {{5, 1, 0}, {6, 2, 0}};
  FixLineEndings(text, runs);
  EXPECT_EQ(text, "\xC3\xA4\n\rx\ny");
  EXPECT_EQ(runs,
            (TsRichTextParams{{4, 1, 0}, {5, 2, 0}}));  // the run at the CR now starts at its LF

  text.clear();
  FixLineEndings(text, runs);
  EXPECT_EQ(text, "");
}

TEST(Helpers, SplitText) {
  using V = std::vector<std::string>;
  // An empty string has no parts at all, whereas a separator at the end adds an empty last part.
  EXPECT_EQ(SplitText("", ','), V{});
  EXPECT_EQ(SplitText("a,b", ','), (V{"a", "b"}));
  EXPECT_EQ(SplitText("a, b,", ','), (V{"a", " b", ""}));
  EXPECT_EQ(SplitText("\"x,y\",\"say \"\"hi\"\"\"", ','), (V{"x,y", "say \"hi\""}));
}

TEST(Helpers, UnquoteStr) {
  EXPECT_EQ(UnquoteStr("'abc'"), "abc");
  EXPECT_EQ(UnquoteStr("\"abc\""), "abc");
  EXPECT_EQ(UnquoteStr("'abc\""), "'abc\"");
  EXPECT_EQ(UnquoteStr("'"), "");
  EXPECT_EQ(UnquoteStr(""), "");
  EXPECT_EQ(UnquoteStr("abc"), "abc");
  EXPECT_EQ(UnquoteStr("'O''Brien Data'"), "O'Brien Data");
  EXPECT_EQ(UnquoteStr("\"a\"\"b\""), "a\"b");
}

TEST(Helpers, Hyperlinks) {
  std::string target, bookmark;
  SplitHyperlink("file.ods#Sheet1#x", target, bookmark);
  EXPECT_EQ(target, "file.ods");
  EXPECT_EQ(bookmark, "Sheet1#x");
  // The bookmark still holds the previous result and must be emptied when the target has no "#".
  SplitHyperlink("http://a", target, bookmark);
  EXPECT_EQ(target, "http://a");
  EXPECT_EQ(bookmark, "");
  std::string path = "C:\\dir\\f.xls";
  FixHyperlinkPathDelims(path);
  EXPECT_EQ(path, "C:/dir/f.xls");
}

TEST(Helpers, AnalyzeCompareStr) {
  struct Case {
    const char* in;
    TsCompareOperator op;
    const char* rest;
  };
  // Two-character operators have to be recognised before their first character alone, or "<=1"
  // would give copLess with "=1". An operator with nothing behind it is compared as plain text.
  const Case cases[] = {
      {">=5", copGreaterEqual, "5"}, {"5", copEqual, "5"},       {"<", copEqual, "<"},
      {"<>x", copNotEqual, "x"},     {"<=1", copLessEqual, "1"}, {"<1", copLess, "1"},
      {"=a", copEqual, "a"},         {">2", copGreater, "2"},    {"", copEqual, ""}};
  for (const auto& c : cases) {
    // No case expects copNone, so an operator that was left unset would show up.
    TsCompareOperator op = copNone;
    EXPECT_EQ(AnalyzeCompareStr(c.in, op), c.rest) << c.in;
    EXPECT_EQ(op, c.op) << c.in;
  }
}

TEST(Helpers, InitRecords) {
  TsCellFormat f;
  f.Name = "x";
  f.UsedFormattingFields = {uffFont};
  f.BorderStyles[cbNorth].LineStyle = lsDouble;
  InitFormatRecord(f);
  EXPECT_EQ(f.NumberFormatIndex, -1);
  EXPECT_EQ(f.Protection, TsCellProtections{cpLockCell});
  EXPECT_TRUE(f.UsedFormattingFields.Empty());
  EXPECT_EQ(f.Name, "");
  for (const auto& b : f.BorderStyles) {
    EXPECT_EQ(b.LineStyle, lsThin);
    EXPECT_EQ(b.Color, scBlack);
  }
  EXPECT_EQ(f.Background.Style, fsNoFill);
  EXPECT_EQ(f.Background.FgColor, scTransparent);
  EXPECT_EQ(f.Background.BgColor, scTransparent);

  TsScratchCell scratch;
  TCell& c = *scratch;
  c.SetTextValue("t");
  c.ContentType = ctText;
  c.FormatIndex = 3;
  c.Flags.Include(cfHasFormula);
  EXPECT_TRUE(HasFormula(&c));
  // The address is made up and belongs to no object; it may be stored and compared but must not be
  // dereferenced.
  auto* sheet = reinterpret_cast<TsWorksheet*>(0x10);
  InitCell(sheet, 4, 5, scratch);
  EXPECT_EQ(c.Worksheet(), sheet);
  EXPECT_EQ(c.Row, 4u);
  EXPECT_EQ(c.Col, 5u);
  EXPECT_EQ(c.TextValue(), "");
  EXPECT_EQ(c.FormatIndex, 0);
  EXPECT_EQ(c.ContentType, ctEmpty);
  EXPECT_FALSE(HasFormula(&c));
  EXPECT_FALSE(HasFormula(nullptr));

  TsCryptoInfo ci{"hash", caSHA512, "salt", 1000};
  InitCryptoInfo(ci);
  EXPECT_EQ(ci.PasswordHash, "");
  EXPECT_EQ(ci.Algorithm, caUnknown);
  EXPECT_EQ(ci.SpinCount, 0);
}

TEST(Helpers, SameCellBorders) {
  TsCellFormat a, b;
  b.BorderStyles[cbNorth].LineStyle = lsThick;
  EXPECT_TRUE(SameCellBorders(&a, &b));  // neither uses borders
  EXPECT_TRUE(SameCellBorders(nullptr, nullptr));
  a.UsedFormattingFields = {uffBorder};
  a.Border = {cbNorth};
  EXPECT_FALSE(SameCellBorders(&a, &b));
  EXPECT_FALSE(SameCellBorders(&a, nullptr));
  b.UsedFormattingFields = {uffBorder};
  b.Border = {cbNorth};
  EXPECT_FALSE(SameCellBorders(&a, &b));  // styles differ
  b.BorderStyles[cbNorth].LineStyle = lsThin;
  EXPECT_TRUE(SameCellBorders(&a, &b));
  b.BorderStyles[cbDiagUp].Color = scRed;  // not in the set, still compared
  EXPECT_FALSE(SameCellBorders(&a, &b));
}

TEST(Helpers, SameFont) {
  TsFont f("Arial", 10.0f, {fssItalic}, scBlue, fpSuperscript);
  // Names are compared without regard to case, and sizes with a tolerance that accepts a
  // difference of 0.0004.
  TsFont g("ARIAL", 10.0004f, {fssItalic}, scBlue, fpSuperscript);
  EXPECT_TRUE(SameFont(nullptr, nullptr));
  EXPECT_FALSE(SameFont(&f, nullptr));
  EXPECT_FALSE(SameFont(nullptr, &f));
  EXPECT_TRUE(SameFont(&f, &g));
  g.Color = scRed;
  EXPECT_FALSE(SameFont(&f, &g));
  EXPECT_FALSE(SameFontParams(nullptr, "Arial", 10, {}, scBlack, fpNormal));
}

TEST(Helpers, FormulaFormatSettings) {
  struct Book : TsBasicWorkbook {};
  Book book;
  book.FormatSettings.DecimalSeparator = ',';
  book.FormatSettings.DateSeparator = '.';
  book.FormatSettings.ShortDateFormat = "dd.mm.yyyy";
  // Decimal and list separators are fixed for formulas, so the workbook's decimal comma must not
  // come through, while its date settings do. Without a workbook the date separator is a slash.
  TFormatSettings fs = InitFormulaFormatSettings(&book);
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.ListSeparator, ',');
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
  TFormatSettings plain = InitFormulaFormatSettings();
  EXPECT_EQ(plain.DateSeparator, '/');
}

}  // namespace
}  // namespace orla
