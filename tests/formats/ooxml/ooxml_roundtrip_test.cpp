// Saving and loading workbooks: the parts ORLA writes, and what reading them back gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <tuple>
#include <sstream>

#include "orla/io/codepage.h"
#include "orla/base/streams.h"
#include "orla/io/xml_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/addresses.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

// The workbook of every round trip: values of each kind, awkward texts, a formula with a
// number and one with a text result, comment, links, merge, print range and titles.
void BuildSample(TsWorkbook& wb) {
  // Positions are zero-based and given as row, then column, so WriteNumberAt(4, 0) fills A5. The
  // expected dumps and the fragment tests depend on these exact cells, so a change here has to be
  // matched there.
  TsWorksheet* d = wb.AddWorksheet("Data");
  TsWorksheet* r = wb.AddWorksheet("R&D's");
  TsWorksheet* l = wb.AddWorksheet("Last");
  r->Options.Include(soHidden);
  d->WriteNumberAt(0, 0, 1.5);
  // The sum is not exactly 0.3; it needs 17 significant digits, 0.30000000000000004, to read back
  // as the same double.
  d->WriteNumberAt(1, 0, 0.1 + 0.2);
  d->WriteNumberAt(2, 0, 1e300);
  d->WriteNumberAt(3, 0, -0.0);
  d->WriteNumberAt(4, 0, 1234567.89);
  d->WriteTextAt(0, 1, "a&b<c>\"'%");
  d->WriteTextAt(1, 1, "a\nb");
  // This text has the shape of an OOXML escape for "A" (hex 41). Written without protection it
  // would read back as "A".
  d->WriteTextAt(2, 1, "_x0041_");
  d->WriteBooleanAt(3, 1, true);
  d->WriteErrorValue(d->GetCell(4, 1), errDivideByZero);
  d->WriteErrorValue(d->GetCell(5, 0), errArgError);
  d->WriteDateTimeWithFormat(d->GetCell(5, 1), 45429.5, nfCustom, "yyyy-mm-dd hh:mm");
  l->WriteNumberAt(0, 0, 1);
  l->WriteNumberAt(1, 0, 2);
  l->WriteNumberAt(2, 0, 3);
  // The results are set by hand while formulas are locked. The sheet3 fragments expect both <f>
  // and <v> in A4, so the formula has to survive the WriteNumber that follows it.
  wb.LockFormulas();
  TCell* f = l->WriteFormulaAt(3, 0, "=SUM(A1:A3)");
  l->WriteNumber(f, 6);
  TCell* t = l->WriteFormulaAt(4, 0, "=IF(A1>0,\"a<b\",\"x\")");
  l->WriteText(t, "a<b");
  wb.UnlockFormulas();
  d->WriteCommentAt(0, 0, "two\nlines");
  d->WriteHyperlinkAt(6, 0, "https://e.org/?a=1&b=2", "t&t");
  // A target that is only a bookmark goes into the sheet as a location attribute, unlike the web
  // link above it, which needs an entry in the sheet's rels part.
  d->WriteHyperlinkAt(7, 0, "#Data!A1");
  // Merges B2:C3. No value is ever written to C2, yet the sheet part is expected to hold it as an
  // empty cell inside the merge.
  d->MergeCells(1, 1, 2, 2);
  d->PageLayout.AddPrintRange(0, 0, 1, 1);
  d->PageLayout.SetRepeatedRows(0, 1);
  // Makes the third sheet active, which the workbook part records zero-based as activeTab="2".
  wb.SelectSheet(l);
}

// Gives an empty string when the file cannot be opened, so an absent expected file shows up as a
// mismatch against empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A saved file beside orla-dump's three views of it.
class OOXMLRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orla-ooxml-XXXXXX";
    // A failure leaves SetUp before dir_ is set, and gtest then skips the test body.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the full path, because orla-dump is given file names and not streams.
  std::string Save(TsWorkbook& wb, const std::string& name) {
    std::string path = dir_ + "/" + name;
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before another reader opens it.
    std::ofstream(path, std::ios::binary) << test::SaveXlsx(wb);
    return path;
  }
  std::string dir_;
};

TEST_F(OOXMLRoundTrip, SampleReadsBackAsExpected) {
  TsWorkbook wb;
  BuildSample(wb);
  const std::string file = Save(wb, "sample.xlsx");
  const std::string data = std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/";
  // The empty mode is the plain dump; the other two select further views of the same file.
  for (const char* mode : {"", "--meta", "--styles"}) {
    int status;
    std::string out = test::RunOrlaDump(std::string(mode) + " " + file, status);
    EXPECT_EQ(status, 0) << mode;
    // Skipping the two dashes turns the mode into a file extension: "--meta" compares with
    // sample.meta, and the empty mode with sample.dump.
    std::string expected =
        ReadFile(data + "sample" + (*mode ? std::string(".") + (mode + 2) : std::string(".dump")));
    EXPECT_EQ(out, expected) << mode;
  }
  // Saved again from what was read: the same views.
  const std::string again = dir_ + "/again.xlsx";
  int status;
  test::RunOrlaDump("--convert " + file + " " + again, status);
  // Fatal, because without a converted file the comparisons below would say nothing about the
  // round trip.
  ASSERT_EQ(status, 0);
  for (const char* mode : {"", "--meta", "--styles"})
    EXPECT_EQ(test::RunOrlaDump(std::string(mode) + " " + again, status),
              test::RunOrlaDump(std::string(mode) + " " + file, status))
        << mode;
}

// Points TMPDIR at an empty directory for the whole write and read, so a temporary file left there
// would make the is_empty check fail.
TEST_F(OOXMLRoundTrip, StreamGivesTheSameWorkbookWithoutTemporaryFiles) {
  const std::string tmp = dir_ + "/tmpdir";
  std::filesystem::create_directory(tmp);
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards old serves
  // only to tell whether the variable was set at all.
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  TsWorkbook wb;
  BuildSample(wb);
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  // The same stream was just written, so reading has to be sent back to the first byte of the
  // package.
  m.SetPosition(0);
  back.ReadFromStream(m, sfidOOXML);
  // Restored before the checks and before orla-dump runs. A variable that was not set is removed
  // again, since an empty TMPDIR is not the same as none.
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // The workbook read from the stream is saved once more, so it can be held against the same
  // sample.dump as the file route.
  const std::string file = Save(back, "back.xlsx");
  int status;
  EXPECT_EQ(test::RunOrlaDump(file, status),
            ReadFile(std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/sample.dump"));
  EXPECT_TRUE(back.ErrorMsgList.empty());
}

// Fragments the parts must hold, byte for byte.
TEST(OOXMLWriter, PartsHoldTheExpectedFragments) {
  TsWorkbook wb;
  BuildSample(wb);
  const std::string pkg = test::SaveXlsx(wb);
  const std::string sheet1 = test::PartOf(pkg, "xl/worksheets/sheet1.xml");
  const std::string sheet3 = test::PartOf(pkg, "xl/worksheets/sheet3.xml");
  const std::string book = test::PartOf(pkg, "xl/workbook.xml");
  const std::string rels = test::PartOf(pkg, "xl/worksheets/_rels/sheet1.xml.rels");
  struct Case {
    // A reference avoids copying a whole part for each case; the strings are locals declared above
    // and outlive the array.
    const std::string& part;
    const char* fragment;
  } cases[] = {
      {sheet1, "<c r=\"A5\"><v>1234567.89</v></c>"},
      {sheet1, "<v>0.30000000000000004</v>"},
      {sheet1, "<c r=\"C2\"/>"},
      {sheet1, "<hyperlink ref=\"A8\" location=\"Data!A1\""},
      {sheet1, "<mergeCell ref=\"B2:C3\" />"},
      {sheet1, "<legacyDrawing r:id=\"rId1\" />"},
      {sheet3, "<c r=\"A4\"><f>SUM(A1:A3)</f><v>6</v></c>"},
      {sheet3, " t=\"str\"><f>"},
      {sheet3, "<v>a&lt;b</v>"},
      {book, "<sheet name=\"R&amp;D&apos;s\" sheetId=\"2\" r:id=\"rId2\" state=\"hidden\" />"},
      {book, "activeTab=\"2\""},
      {rels, "Target=\"https://e.org/?a=1&amp;b=2\" TargetMode=\"External\""},
  };
  for (const Case& c : cases) EXPECT_NE(c.part.find(c.fragment), std::string::npos) << c.fragment;
  // The bookmark-only link takes no relationship.
  EXPECT_EQ(sheet1.find("location=\"Data!A1\" r:id"), std::string::npos);
  // The three sheets take rId1 to rId3, so the styles part comes next as rId4.
  EXPECT_NE(test::PartOf(pkg, "xl/_rels/workbook.xml.rels")
                .find("Id=\"rId4\" Target=\"styles.xml\""),
            std::string::npos);
}

TEST(OOXMLWriter, EqualTextsShareOneItem) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // "a" stands at positions 0, 2 and 7, so ten cells hold eight different texts: count is the
  // number of uses, uniqueCount the number of stored items.
  const char* texts[] = {"a", "b", "a", "c", "d", "e", "f", "a", "g", "h"};
  for (uint32_t i = 0; i < 10; ++i) s->WriteTextAt(i, 0, texts[i]);
  const std::string sst = test::PartOf(test::SaveXlsx(wb), "xl/sharedStrings.xml");
  EXPECT_NE(sst.find("count=\"10\" uniqueCount=\"8\""), std::string::npos);
  size_t items = 0;
  // Counts the items themselves, so a correct uniqueCount attribute over a wrong list still fails.
  for (size_t p = sst.find("<si>"); p != std::string::npos; p = sst.find("<si>", p + 1)) ++items;
  EXPECT_EQ(items, 8u);
}

TEST(OOXMLWriter, PrintRangesOfAQuotedSheetNameParseBack) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("O'Brien & Co");
  s->PageLayout.AddPrintRange(0, 0, 1, 1);
  // Rows 0 to 4 and columns 3 to 4 give $D$1:$E$5. It is the second range, so the defined name
  // must join two with a comma.
  s->PageLayout.AddPrintRange(0, 3, 4, 4);
  const std::string book = test::PartOf(test::SaveXlsx(wb), "xl/workbook.xml");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(book.c_str()));
  // The apostrophe is doubled by the rule for quoted sheet names, while the ampersand appears
  // plain because pugixml has already decoded the entity.
  EXPECT_STREQ(doc.select_node("//definedName").node().text().get(),
               "'O''Brien & Co'!$A$1:$B$2,'O''Brien & Co'!$D$1:$E$5");
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  const TsPageLayout& pl = back.GetWorksheetByIndex(0)->PageLayout;
  // Fatal, because the next line asks for the range at index 1.
  ASSERT_EQ(pl.NumPrintRanges(), 2);
  EXPECT_EQ(pl.GetPrintRange(1), (TsCellRange{0, 3, 4, 4}));
}

// Texts the format cannot hold are repaired silently (control characters of cell texts are
// escaped instead); numbers it cannot hold become #NUM!.
TEST(OOXMLWriter, RepairsTextsAndNonFiniteNumbers) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteTextAt(0, 0, std::string("bell\x07", 5));
  // The byte FF never occurs in valid UTF-8; it is expected back as U+FFFD, the bytes EF BF BD.
  s->WriteTextAt(1, 0, std::string("bad\xFF", 4));
  s->WriteNumberAt(2, 0, std::numeric_limits<double>::infinity());
  s->WriteNumberAt(3, 0, std::numeric_limits<double>::quiet_NaN());
  s->WriteTextAt(4, 0, "nonchar\xEF\xBF\xBF");  // U+FFFF: the XML reader refuses it raw
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  EXPECT_EQ(b->FindCell(0, 0)->TextValue(), std::string("bell\x07", 5));
  EXPECT_EQ(b->FindCell(1, 0)->TextValue(), "bad\xEF\xBF\xBD");
  EXPECT_EQ(b->FindCell(4, 0)->TextValue(), "nonchar\xEF\xBF\xBD");
  for (uint32_t row : {2u, 3u}) {
    // Checked fatally first, since the error value only means something in an error cell.
    ASSERT_EQ(b->FindCell(row, 0)->ContentType, ctError);
    EXPECT_EQ(b->FindCell(row, 0)->ErrorValue, errOverflow);
  }
  // Only the infinity in A3 and the NaN in A4 leave a message; the three repaired or escaped texts
  // add none.
  ASSERT_EQ(wb.ErrorMsgList.size(), 2u);
  EXPECT_EQ(wb.ErrorMsgList[0], "Non-finite number in cell A3 written as #NUM!.");
}

// Control characters of texts, formula results, inline texts and comments go into the file as
// "_xHHHH_" escapes and read back as they were; a literal escape stays literal.
TEST(OOXMLWriter, ControlCharactersAreEscaped) {
  // The literal is split because a hex escape swallows every hex digit after it: "\x07b" would be
  // the single byte 7B. The length of 10 covers the nine characters plus the literal's closing
  // zero byte, so the text ends in U+0000.
  const std::string bell("a\x07" "b\x1F" "c\td\ne", 10);
  const std::string literal = "_x0007_";
  for (bool virtualMode : {false, true}) {
    TsWorkbook wb;
    TsWorksheet* s = wb.AddWorksheet("S");
    s->WriteTextAt(0, 0, bell);
    s->WriteTextAt(0, 1, literal);
    // CHAR(7) makes the calculated result itself hold a control character, so the formula's stored
    // text needs the escape too.
    s->WriteFormulaAt(0, 2, "CHAR(7)&\"x\"");
    wb.CalcFormulas();
    s->WriteCommentAt(1, 0, bell);
    TsWorkbook copy;
    if (virtualMode) {
      // Cells written in one pass go inline.
      TsWorksheet* v = copy.AddWorksheet("S");
      copy.Options.Include(boVirtualMode);
      v->VirtualRowCount = 1;
      v->VirtualColCount = 2;
      // Captures by reference, so bell and literal must outlive the save. The row is ignored
      // because the virtual sheet has just one.
      v->OnWriteCellData = [&](TsWorksheet*, uint32_t, uint32_t c, TsVirtualCellValue& value, TCell*&) {
        value = c == 0 ? bell : literal;
      };
    }
    const std::string saved = test::SaveXlsx(virtualMode ? copy : wb);
    // Inline texts sit in the sheet part, ordinary ones in the shared strings, so the same
    // fragments are looked for in different places.
    const std::string part = test::PartOf(saved, virtualMode ? "xl/worksheets/sheet1.xml" : "xl/sharedStrings.xml");
    EXPECT_NE(part.find("a_x0007_b_x001F_c"), std::string::npos) << virtualMode;
    // Hex 5F is the underscore. Escaping the first one of "_x0007_" stops the reader from decoding
    // the rest into a control character.
    EXPECT_NE(part.find("_x005F_x0007_"), std::string::npos) << virtualMode;
    // These bytes are U+2395; no such character may stand in for a control character.
    EXPECT_EQ(part.find("\xE2\x8E\x95"), std::string::npos) << virtualMode;
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    test::LoadXlsx(back, saved);
    TsWorksheet* b = back.GetWorksheetByIndex(0);
    EXPECT_EQ(b->FindCell(0, 0)->TextValue(), bell) << virtualMode;
    EXPECT_EQ(b->FindCell(0, 1)->TextValue(), literal) << virtualMode;
    // The formula and the comment were put only into wb, so the virtual pass has nothing more to
    // compare.
    if (virtualMode) continue;
    EXPECT_EQ(b->FindCell(0, 2)->TextValue(), "\x07x");
    EXPECT_EQ(b->ReadFormula(b->FindCell(0, 2)), "CHAR(7)&\"x\"");
    EXPECT_EQ(b->ReadComment(b->FindCell(1, 0)), bell);
  }
}

TEST(OOXMLClipboard, CopiedBlockPastesWithMovedFormula) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteNumberAt(1, 1, 2);
  s->WriteTextAt(1, 2, "x");
  s->WriteFormulaAt(2, 1, "=B2*2");
  // Copies B2:C3 and pastes at E5, a shift of three rows and three columns. The formula moves from
  // B3 to E6, and its reference B2 becomes E5.
  s->SetSelection({TsCellRange{1, 1, 2, 2}});
  TMemoryStream clip;
  wb.CopyToClipboardStream(&clip, sfidOOXML);
  s->SetSelection({TsCellRange{4, 4, 4, 4}});
  s->SelectCell(4, 4);
  wb.PasteFromClipboardStream(&clip, sfidOOXML, coCopyCell);
  ASSERT_NE(s->FindCell(4, 4), nullptr);
  EXPECT_EQ(s->FindCell(4, 4)->NumberValue, 2);
  EXPECT_EQ(s->FindCell(4, 5)->TextValue(), "x");
  EXPECT_EQ(s->ReadFormula(s->FindCell(5, 4)), "E5*2");
}

TEST(OOXMLVirtualMode, OneEventPerCellReadAndPerPositionWritten) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("V");
  wb.Options.Include(boVirtualMode);
  s->VirtualRowCount = 3;
  s->VirtualColCount = 2;
  int asked = 0;
  s->OnWriteCellData = [&](TsWorksheet*, uint32_t r, uint32_t c, TsVirtualCellValue& v, TCell*&) {
    ++asked;
    if (c == 0) v = static_cast<double>(r);
    else if (r != 1) v = std::string("t") + std::to_string(r);
  };
  const std::string pkg = test::SaveXlsx(wb);
  // Exactly one call for each of the 3 by 2 positions, so the writer may not ask twice for a
  // value.
  EXPECT_EQ(asked, 6);
  TsWorkbook back;
  back.Options.Include(boVirtualMode);
  std::vector<std::string> seen;
  back.OnReadCellData = [&](TsWorksheet*, uint32_t r, uint32_t c, const TCell* cell) {
    seen.push_back(GetCellString(r, c) + "=" +
                   (cell->ContentType == ctText ? std::string(cell->TextValue()) : std::to_string(static_cast<int>(cell->NumberValue))));
  };
  test::LoadXlsx(back, pkg);
  // Cells arrive row by row, left to right, with B2 absent.
  EXPECT_EQ(seen, (std::vector<std::string>{"A1=0", "B1=t0", "A2=1", "A3=2", "B3=t2"}));
  // In virtual mode the cells go to the event and are not kept in the sheet.
  EXPECT_EQ(back.GetWorksheetByIndex(0)->GetCellCount(), 0u);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Random workbooks: every part parses and every value reads back, texts repaired the way
// the format needs (invalid UTF-8 -> U+FFFD, control characters escaped and read back).
TEST(OOXMLWriter, RandomWorkbooksReadBackEqual) {
  // A fixed seed makes a failing round repeatable. It must not be zero, because shifts and xors
  // would keep a zero state at zero for ever.
  uint32_t x = 12345;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  const char* names[] = {"A&B", "O'Brien", "<x>", "Tab 1", "Ünïcode", "100%"};
  for (int round = 0; round < 20; ++round) {
    TsWorkbook wb;
    // Sheet, row, column, text and number. An empty text marks a number entry.
    std::vector<std::tuple<int, uint32_t, uint32_t, std::string, double>> expected;
    const int sheets = 1 + static_cast<int>(next() % 3);
    for (int s = 0; s < sheets; ++s) {
      // The appended index keeps names within a workbook distinct while the list rotates by round:
      // round 5, sheet 1 gives "A&B1".
      TsWorksheet* sh = wb.AddWorksheet(std::string(names[(round + s) % 6]) + std::to_string(s));
      for (int i = 0; i < 30; ++i) {
        const uint32_t r = next() % 50, c = next() % 20;
        // A position drawn twice keeps its first value; overwriting it would leave a stale entry
        // in expected.
        if (sh->FindCell(r, c)) continue;
        if (next() % 2) {
          std::string t;
          const int len = static_cast<int>(next() % 12);
          for (int k = 0; k < len; ++k) t += static_cast<char>(next() % 256);
          // An empty text would be taken for a number entry when the results are compared.
          if (t.empty()) t = "e";
          sh->WriteTextAt(r, c, t);
          // The two noncharacters are encoded as EF BF BE and EF BF BF, so setting the third byte
          // to BD below turns either into U+FFFD.
          std::string want = IsValidUTF8(t) ? t : SanitizeUTF8(t);
          // Control characters travel as escapes; U+FFFE and U+FFFF have none.
          for (size_t k = want.find("\xEF\xBF"); k != std::string::npos; k = want.find("\xEF\xBF", k + 1))
            if (k + 2 < want.size() && (want[k + 2] == '\xBE' || want[k + 2] == '\xBF')) want[k + 2] = '\xBD';
          expected.emplace_back(s, r, c, want, 0);
        } else {
          // Covers the smallest denormal, the largest double and negative zero. The ldexp entry
          // divides a 32-bit number by 2 to the 40th, giving exact binary fractions below 1/256.
          const double pool[] = {5e-324, 1.7976931348623157e308, -0.0, 0.1, -123456789.123456789,
                                 std::ldexp(static_cast<double>(next()), -40)};
          const double v = pool[next() % 6];
          sh->WriteNumberAt(r, c, v);
          expected.emplace_back(s, r, c, std::string(), v);
        }
      }
    }
    TsWorkbook back;
    test::LoadXlsx(back, test::SaveXlsx(wb));
    ASSERT_EQ(back.GetWorksheetCount(), sheets);
    for (const auto& [s, r, c, text, v] : expected) {
      const TCell* cell = back.GetWorksheetByIndex(s)->FindCell(r, c);
      ASSERT_NE(cell, nullptr);
      if (text.empty()) {
        ASSERT_EQ(cell->ContentType, ctNumber);
        EXPECT_EQ(cell->NumberValue, v);
        // Negative zero compares equal to zero, so a lost sign would pass the line above.
        EXPECT_EQ(std::signbit(cell->NumberValue), std::signbit(v));
      } else {
        EXPECT_EQ(cell->TextValue(), text);
      }
    }
  }
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// A linked cell keeps the font its file gave it: reading a link adds no hyperlink font.
TEST(HyperlinkCells, KeepTheirOwnFontThroughAFile) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  // A1 keeps the default font and B1 gets bold Arial, so the loop below covers a linked cell with
  // and without a font of its own.
  s->WriteHyperlink(s->WriteTextAt(0, 0, "plain"), "https://a.example/", "", false);
  TCell* bold = s->WriteTextAt(0, 1, "bold");
  s->WriteFont(bold, "Arial", 10, {fssBold}, scBlack);
  s->WriteHyperlink(bold, "https://b.example/", "", false);
  TsWorkbook back;
  test::LoadXlsx(back, test::SaveXlsx(wb));
  TsWorksheet* t = back.GetWorksheetByIndex(0);
  for (uint32_t col : {0u, 1u}) {
    const TCell* cell = t->FindCell(0, col);
    ASSERT_NE(t->FindHyperlink(cell), nullptr) << col;
    const TsFont* font = t->ReadCellFont(cell);
    EXPECT_FALSE(font->Style.Contains(fssUnderline)) << col;
    EXPECT_EQ(font->Color, scBlack) << col;
    // Bold is expected in B1 alone, which also catches a font carried over to the wrong cell.
    EXPECT_EQ(font->Style.Contains(fssBold), col == 1) << col;
  }
}

// Colours in the package are ARGB, eight hex digits, comment runs included.
TEST(OOXMLWriter, ColoursAreEightDigitARGB) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  s->WriteCommentAt(0, 0, "note");
  s->WriteFont(s->WriteNumberAt(1, 0, 1), "Arial", 10, {}, scRed);
  s->WriteBackgroundColor(s->GetCell(1, 0), scBlue);
  const std::string package = test::SaveXlsx(wb);
  int seen = 0;
  for (const char* part : {"xl/comments1.xml", "xl/styles.xml"}) {
    const std::string xml = test::PartOf(package, part);
    for (size_t p = xml.find("rgb=\""); p != std::string::npos; p = xml.find("rgb=\"", p + 1)) {
      // The search text rgb=" is five characters long, so the value starts at p + 5 and ends
      // before the closing quote.
      const size_t end = xml.find('"', p + 5);
      const std::string value = xml.substr(p + 5, end - p - 5);
      EXPECT_EQ(value.size(), 8u) << part << ": " << value;
      EXPECT_EQ(value.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << value;
      ++seen;
    }
  }
  // Keeps the test from passing on no matches at all: red font, blue background and comment text
  // should give at least three colours.
  EXPECT_GE(seen, 3);
}

}  // namespace
}  // namespace orla
