// Conditional formats in packages: a file LibreOffice saved, a round trip of every rule kind,
// and packages with hostile conditional formats.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

// The low two bytes are full and the top one is zero, so for this to be yellow, blue sits in the
// highest byte and red in the lowest, the reverse of the usual RRGGBB notation.
constexpr TsColor kYellow = 0x00FFFF;

std::string Data(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/" + name;
}

// A file that cannot be opened gives an empty string instead of an error, so a missing fixture
// shows up as a failed comparison in the caller. Binary mode keeps line ends as stored.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// conditional_formats.xlsx: comparisons, formulas, text, top, average, duplicates, blanks,
// colour scales, a data bar (also in the extension list) and an icon set, as LibreOffice
// writes them.
TEST(OOXMLConditionalFormats, LibreOfficeFileDumpMatches) {
  int status;
  EXPECT_EQ(test::RunOrlaDump("--conditional " + Data("conditional_formats.xlsx"), status),
            ReadFile(Data("conditional_formats.conditional")));
  EXPECT_EQ(status, 0);
  // What is read is not logged as left out.
  TsWorkbook wb;
  wb.ReadFromFile(Data("conditional_formats.xlsx"));
  EXPECT_TRUE(wb.DroppedKinds.empty());
}

// Colour is a required argument, so icon set stops, which have none, pass 0. Only one stop below
// passes false for gte, which is what tests that the flag survives.
TsCFColorStop Stop(TsCFValueKind kind, std::string value, TsColor color, bool gte = true) {
  TsCFColorStop s;
  s.Value.Kind = kind;
  s.Value.Value = std::move(value);
  s.Value.GreaterOrEqual = gte;
  s.Color = color;
  return s;
}

// Every rule kind written and read back: kinds, operands, stops, formats and the order the
// rules run in.
TEST(OOXMLConditionalFormats, RoundTripKeepsEveryRule) {
  TsWorkbook wb;
  TsWorksheet* ws = wb.AddWorksheet("S");
  ws->WriteNumberAt(0, 0, 1);
  std::vector<TsCFRule> rules;
  // Each rule starts from a default TsCFRule and the edit sets only what its kind needs. The
  // comparisons at the end rely on this: attributes a kind does not use must come back as their
  // defaults.
  auto add = [&](TsCFRuleKind kind, auto edit) {
    TsCFRule r;
    r.Kind = kind;
    edit(r);
    rules.push_back(r);
  };
  add(cfrCellValue, [](TsCFRule& r) {
    r.Operator = cfoNotBetween;
    r.Formulas = {"1", "$B$1*2"};
    r.Format.Fields = {dffFontColor, dffBold, dffItalic};
    r.Format.FontColor = scRed;
    r.Format.FontStyle = {fssBold};  // italic explicitly off
    r.StopIfTrue = true;
  });
  add(cfrExpression, [](TsCFRule& r) {
    // The quotes and angle brackets here, and in the number format and the text rule below, have
    // to be escaped in XML and come back unescaped.
    r.Formulas = {"AND(A1>0,B1<\"x\")"};
    r.Format.Fields = {dffFill, dffNumberFormat, dffUnderline, dffStrike};
    r.Format.FontStyle = {fssUnderline, fssStrikeOut};
    r.Format.Fill = {fsSolidFill, kYellow, kYellow};
    r.Format.NumberFormat = "0.00\" pts\"";
  });
  add(cfrText, [](TsCFRule& r) {
    r.TextOperator = cftBeginsWith;
    r.Text = "a\"b<";
    r.Format.Borders = {cbNorth, cbSouth};
    r.Format.BorderStyles[cbNorth] = {lsDashed, scBlue};
    r.Format.BorderStyles[cbSouth] = {lsThick, scRed};
  });
  add(cfrText, [](TsCFRule& r) { r.TextOperator = cftNotContains; r.Text = "zz"; r.Format.Fields = {dffBold}; r.Format.FontStyle = {fssBold}; });
  add(cfrTop, [](TsCFRule& r) { r.Rank = 15; r.Bottom = true; r.Percent = true; r.Format.Fields = {dffBold}; r.Format.FontStyle = {fssBold}; });
  add(cfrAverage, [](TsCFRule& r) { r.Below = true; r.EqualAverage = true; r.StdDev = 2; r.Format.Fields = {dffBold}; r.Format.FontStyle = {fssBold}; });
  // These kinds take no operand, so the kind itself and the format are all they have to carry
  // through the file.
  for (TsCFRuleKind k : {cfrDuplicate, cfrUnique, cfrBlanks, cfrNoBlanks, cfrErrors, cfrNoErrors})
    add(k, [](TsCFRule& r) { r.Format.Fields = {dffItalic}; r.Format.FontStyle = {fssItalic}; });
  add(cfrTimePeriod, [](TsCFRule& r) { r.Period = cfpLastMonth; r.Format.Fields = {dffBold}; r.Format.FontStyle = {fssBold}; });
  add(cfrColorScale, [](TsCFRule& r) {
    // Each stop has its own kind, value and colour, so stops that are swapped or merged cannot
    // compare equal.
    r.Stops = {Stop(cfvNumber, "-1.5", 0x102030), Stop(cfvPercentile, "40", 0x405060),
               Stop(cfvFormula, "$A$1*3", 0x708090)};
  });
  add(cfrDataBar, [](TsCFRule& r) {
    // Both stops get the same colour because a data bar in the file has two values but a single
    // colour; two different ones could not come back.
    r.Stops = {Stop(cfvPercent, "10", 0x00AA00), Stop(cfvMax, "", 0x00AA00)};
    r.ShowValue = false;
  });
  add(cfrIconSet, [](TsCFRule& r) {
    r.IconSet = "4Rating";
    r.Reverse = true;
    r.Stops = {Stop(cfvPercent, "0", 0), Stop(cfvNumber, "2", 0, false),
               Stop(cfvPercentile, "50", 0), Stop(cfvFormula, "$A$1", 0)};
  });
  // A set only the extension list can hold.
  add(cfrIconSet, [](TsCFRule& r) {
    r.IconSet = "3Stars";
    r.Stops = {Stop(cfvPercent, "0", 0), Stop(cfvPercent, "33", 0), Stop(cfvPercent, "67", 0)};
  });
  // Two formats; priorities run against the stored order across them.
  TsConditionalFormat f1, f2;
  // Ranges are zero-based, as first row, first column, last row, last column: {1, 1, 9, 2} is
  // B2:C10 and {20, 0, 20, 0} is A21. The range of f2 is the whole of column F, down to the last
  // row of a sheet.
  f1.Ranges = {{1, 1, 9, 2}, {20, 0, 20, 0}};
  f2.Ranges = {{0, 5, 1048575, 5}};
  int32_t priority = static_cast<int32_t>(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    // With 17 rules, the first gets priority 17 and the last gets 1. Even indexes go to f1 and odd
    // ones to f2, so f1 holds 17, 15, ... 1 and f2 holds 16, 14, ... 2, and the running order
    // alternates between the two formats.
    rules[i].Priority = priority--;  // the last rule runs first
    (i % 2 ? f2 : f1).Rules.push_back(rules[i]);
  }
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f1));
  ASSERT_TRUE(ws->ConditionalFormats.Add(*ws, f2));

  const std::string package = test::SaveXlsx(wb);
  TsWorkbook back;
  test::LoadXlsx(back, package);
  ASSERT_TRUE(back.ErrorMsgList.empty()) << back.ErrorMsgList[0];
  const TsConditionalFormats& got = back.GetWorksheetByIndex(0)->ConditionalFormats;
  const TsConditionalFormats& want = ws->ConditionalFormats;
  // The extension list's rule comes back as a format of its own, after the others.
  ASSERT_EQ(got.Count(), 3u);
  // The pairs point into the rule lists of both workbooks, so neither list may change while they
  // are in use.
  std::vector<std::pair<const TsCFRule*, const TsCFRule*>> pairs;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got.Items[i].Ranges, want.Items[i].Ranges);
    size_t k = 0;
    for (const TsCFRule& w : want.Items[i].Rules) {
      // The continue leaves k alone, so k counts only the rules expected in the format itself. For
      // f1 that is 8 of its 9 rules, and the check after the loop proves that no additional rule
      // came back.
      if (w.IconSet == "3Stars") {
        ASSERT_EQ(got.Items[2].Rules.size(), 1u);
        EXPECT_EQ(got.Items[2].Ranges, want.Items[i].Ranges);
        pairs.push_back({&w, &got.Items[2].Rules[0]});
        continue;
      }
      ASSERT_LT(k, got.Items[i].Rules.size());
      pairs.push_back({&w, &got.Items[i].Rules[k++]});
    }
    EXPECT_EQ(k, got.Items[i].Rules.size());
  }
  for (auto [w, g] : pairs) {
    SCOPED_TRACE(static_cast<int>(w->Kind));
    EXPECT_EQ(g->Kind, w->Kind);
    EXPECT_EQ(g->StopIfTrue, w->StopIfTrue);
    EXPECT_EQ(g->Format, w->Format);
    EXPECT_EQ(g->Stops, w->Stops);
    if (w->Kind == cfrCellValue || w->Kind == cfrExpression) {
      EXPECT_EQ(g->Formulas, w->Formulas);
    }
    if (w->Kind == cfrCellValue) {
      EXPECT_EQ(g->Operator, w->Operator);
    }
    if (w->Kind == cfrText) {
      EXPECT_EQ(g->TextOperator, w->TextOperator);
      EXPECT_EQ(g->Text, w->Text);
    }
    // Only the top rule sets a rank, and its 15 differs from the default of 10, so a rank that is
    // lost or given to another kind is noticed.
    EXPECT_EQ(g->Rank, w->Kind == cfrTop ? w->Rank : 10u);
    EXPECT_EQ(g->Bottom, w->Bottom);
    EXPECT_EQ(g->Percent, w->Percent);
    EXPECT_EQ(g->Below, w->Below);
    EXPECT_EQ(g->EqualAverage, w->EqualAverage);
    EXPECT_EQ(g->StdDev, w->StdDev);
    EXPECT_EQ(g->Period, w->Period);
    if (w->Kind == cfrIconSet || w->Kind == cfrDataBar) {
      EXPECT_EQ(g->IconSet, w->IconSet);
      EXPECT_EQ(g->Reverse, w->Reverse);
      EXPECT_EQ(g->ShowValue, w->ShowValue);
    }
  }
  // The rules keep running in the same order.
  for (size_t a = 0; a < pairs.size(); ++a)
    for (size_t b = 0; b < pairs.size(); ++b)
      if (pairs[a].first->Priority < pairs[b].first->Priority) {
        // Only the relative order is compared, so the numbers themselves may change on the way. It
        // must hold across formats too: the 3Stars rule, with priority 1, still has to come before
        // the 4Rating rule with 2, though it is read back into the third format.
        EXPECT_LT(pairs[a].second->Priority, pairs[b].second->Priority);
      }
}

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Builds a workbook with one sheet whose only cell is A1 = 1. The tail goes after sheetData, where
// the schema expects conditionalFormatting, and the styles go inside the styleSheet element.
std::string OneSheet(const std::string& sheetTail, const std::string& styles) {
  return test::MakePackage(
      {{"xl/workbook.xml", "<workbook xmlns=\"" + kMain +
                               "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                               "r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain +
                                        "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                        "</row></sheetData>" +
                                        sheetTail + "</worksheet>"},
       {"xl/styles.xml", "<styleSheet xmlns=\"" + kMain + "\">" + styles + "</styleSheet>"}});
}

TEST(OOXMLConditionalFormats, HostileInputIsBoundedAndLogged) {
  // There is one differential format, so dxfId 0 is valid and the 99 used below is out of range.
  const std::string dxfs = "<dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>";
  struct Case {
    const char* Name;
    std::string Tail;
    // Expected after the first load and again after saving and reloading.
    size_t Formats;
    const char* Log;  // a part of the one log line expected, "" none
  };
  std::string many;
  // The count has to stay above kMaxConditionalFormats, or the last case no longer reaches the
  // limit and its log line is not produced.
  for (int i = 0; i < 100010; ++i)
    many += "<conditionalFormatting sqref=\"A1\"><cfRule type=\"containsBlanks\" priority=\"1\"/>"
            "</conditionalFormatting>";
  // In the first case the second range starts beyond row 1048576, yet the format is kept and
  // nothing is logged. In the second, only the unknown kind is logged, not the operator, the dxf
  // id or the negative priority. In the third, the references lack a row, name row 0 or put the
  // digits first, so no format remains. In the fourth, A1 is 1, so the formula works out as 2 > 1.
  const Case cases[] = {
      {"whole sheet and beyond",
       "<conditionalFormatting sqref=\"A1:XFD1048576 A2000000:B2000001 $C$1\"><cfRule "
       "type=\"top10\" rank=\"1\" dxfId=\"0\" priority=\"1\"/></conditionalFormatting>",
       1, ""},
      {"unknown kind and a bad dxf id",
       "<conditionalFormatting sqref=\"A1\"><cfRule type=\"sparkle\" priority=\"1\"/><cfRule "
       "type=\"cellIs\" operator=\"nonsense\" dxfId=\"99\" priority=\"-5\"><formula>A1</formula>"
       "</cfRule></conditionalFormatting>",
       1, "\"sparkle\""},
      {"no usable range",
       "<conditionalFormatting sqref=\"ZZ Q0 1A\"><cfRule type=\"containsBlanks\" "
       "priority=\"1\"/></conditionalFormatting>",
       0, ""},
      {"a rule formula that reads its own cell",
       "<conditionalFormatting sqref=\"A1\"><cfRule type=\"expression\" dxfId=\"0\" "
       "priority=\"1\"><formula>A1+A1&gt;1</formula></cfRule></conditionalFormatting>",
       1, ""},
      {"too many formats", many, kMaxConditionalFormats, "too many conditional formats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TsWorkbook wb;
    test::LoadXlsx(wb, OneSheet(c.Tail, dxfs));
    TsWorksheet* ws = wb.GetWorksheetByIndex(0);
    EXPECT_EQ(ws->ConditionalFormats.Count(), c.Formats);
    if (*c.Log) {
      // Exactly one line is allowed, so the formats over the limit must share a single message.
      // The assertion also guards the index into the list below.
      ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
      EXPECT_NE(wb.ErrorMsgList[0].find(c.Log), std::string::npos) << wb.ErrorMsgList[0];
    } else {
      EXPECT_TRUE(wb.ErrorMsgList.empty()) << wb.ErrorMsgList[0];
    }
    // Evaluating and writing stay quick and whole.
    TsCFEffect e;
    // The effect is not compared; the call only has to return for A1, the cell that the formats
    // kept in these cases cover.
    ws->ConditionalFormats.Evaluate(*ws, 0, 0, e);
    TsWorkbook back;
    test::LoadXlsx(back, test::SaveXlsx(wb));
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ConditionalFormats.Count(), c.Formats);
  }
}

}  // namespace
}  // namespace orla
