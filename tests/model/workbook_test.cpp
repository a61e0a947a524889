/*
 * Exercises the workbook as the owner of fonts, cell formats, sheets, embedded objects, unit
 * conversion and recalculation. Each test builds a fresh TsWorkbook, changes it through its public
 * calls and then checks return values, events and error texts. Failures reach the user in two
 * ways, and both are tested: some calls throw, and others add a line to ErrorMsgList. The one
 * state shared between tests is the installed digit measurer, which its test must remove again
 * because column widths everywhere depend on it.
 */
#include "orla/model/workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orla/io/reader_writer.h"
#include "orla/model/font_metrics.h"
#include "orla/base/streams.h"

namespace orla {
namespace {

// Gives the message of the exception thrown by the call, so a test can compare the whole text. A
// call that throws nothing yields a marker that matches no expected message, so a missing error
// fails the comparison.
std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// A new book holds four built-in fonts at indexes 0 to 3 and one cell format, but no number
// formats and no sheets. The font count is asserted because the lines after it dereference those
// fonts. An index outside the range gives null, not an exception.
TEST(Workbook, NewWorkbook) {
  TsWorkbook wb;
  ASSERT_EQ(wb.GetFontCount(), 4);
  EXPECT_EQ(wb.BuiltinFontCount(), 4);
  const TsFont* f0 = wb.GetFont(0);
  EXPECT_EQ(f0->FontName, "Arial");
  EXPECT_EQ(f0->Size, 10.0f);
  EXPECT_TRUE(f0->Style.Empty());
  EXPECT_EQ(f0->Color, scBlack);
  EXPECT_EQ(wb.GetFont(1)->Style, TsFontStyles{fssUnderline});
  EXPECT_EQ(wb.GetFont(1)->Color, 0x00FF0000u);
  EXPECT_EQ(wb.GetFont(2)->Style, TsFontStyles{fssBold});
  EXPECT_EQ(wb.GetFont(3)->Style, TsFontStyles{fssItalic});
  EXPECT_EQ(wb.GetNumCellFormats(), 1);
  EXPECT_EQ(wb.GetCellFormat(0).NumberFormatIndex, -1);
  EXPECT_EQ(wb.GetNumberFormatCount(), 0);
  EXPECT_EQ(wb.GetWorksheetCount(), 0);
  EXPECT_EQ(wb.ActiveWorksheet(), nullptr);
  EXPECT_EQ(wb.GetFont(4), nullptr);
  EXPECT_EQ(wb.GetFont(-1), nullptr);
}

TEST(Workbook, FindFont) {
  TsWorkbook wb;
  // Sizes match within a small tolerance and names in any case: 0.0005 points off still finds font
  // 0, while 0.01 off finds nothing.
  EXPECT_EQ(wb.FindFont("arial", 10.0005f, {}, 0, fpNormal), 0);
  EXPECT_EQ(wb.FindFont("ARIAL", 9.9995f, {}, 0, fpNormal), 0);
  EXPECT_EQ(wb.FindFont("Arial", 10.01f, {}, 0, fpNormal), -1);
  EXPECT_EQ(wb.FindFont("Arial", 10, {fssBold}, 0, fpNormal), 2);
  EXPECT_EQ(wb.FindFont("Arial", 10, {}, 0, fpSubscript), -1);
  // The lowest matching index wins, also against a later exact duplicate.
  EXPECT_EQ(wb.AddFont("Arial", 10, {}, 0), 4);
  EXPECT_EQ(wb.FindFont("Arial", 10.0f, {}, 0, fpNormal), 0);
  const int32_t big = wb.AddFont("Courier", 12, {}, 0x123456);
  EXPECT_EQ(wb.FindFont("courier", 12, {}, 0x123456), big);
  // Unicode names compare without ASCII folding only.
  const int32_t u = wb.AddFont("\xC3\x84rial", 10, {}, 0);
  EXPECT_EQ(wb.FindFont("\xC3\x84RIAL", 10, {}, 0), u);
  // Replacing a built-in font re-indexes it; others are ignored.
  wb.ReplaceFont(3, "Times", 11, {}, 0, fpNormal);
  EXPECT_EQ(wb.FindFont("times", 11, {}, 0), 3);
  EXPECT_EQ(wb.FindFont("Arial", 10, {fssItalic}, 0), -1);
  // u is 6 here, since the duplicate Arial took 4 and Courier 5. That lies beyond the four
  // built-in fonts, so the call must leave the font as it was.
  wb.ReplaceFont(u, "X", 1, {}, 0, fpNormal);
  EXPECT_EQ(wb.GetFont(u)->FontName, "\xC3\x84rial");
}

TEST(Workbook, CellFormatPointerFallsBackToFormatZero) {
  TsWorkbook wb;
  TsCellFormat f;
  f.UsedFormattingFields.Include(uffHorAlign);
  f.HorAlignment = haCenter;
  EXPECT_EQ(wb.AddCellFormat(f), 1);
  f.HorAlignment = haRight;
  EXPECT_EQ(wb.AddCellFormat(f), 2);
  // Adding an equal format again returns the index it already has, so the list does not grow.
  EXPECT_EQ(wb.AddCellFormat(f), 2);
  EXPECT_EQ(wb.GetPointerToCellFormat(99), wb.GetPointerToCellFormat(0));
  EXPECT_EQ(wb.GetPointerToCellFormat(-1), wb.GetPointerToCellFormat(0));
  EXPECT_EQ(wb.GetPointerToCellFormat(2)->HorAlignment, haRight);
  // With true the default format at index 0 survives; with false even that goes, and the fallback
  // for unknown indexes has nothing left to return, so the lookup throws.
  wb.RemoveAllCellFormats(true);
  EXPECT_EQ(wb.GetNumCellFormats(), 1);
  wb.RemoveAllCellFormats(false);
  EXPECT_EQ(ErrorText([&] { wb.GetPointerToCellFormat(0); }),
            "The workbook has no cell formats.");
}

TEST(Workbook, SheetNames) {
  TsWorkbook wb;
  TsWorksheet* s1 = wb.AddWorksheet("Sheet1");
  EXPECT_EQ(wb.ActiveWorksheet(), s1);
  EXPECT_EQ(s1->ActiveRow, 0u);
  EXPECT_EQ(s1->ActiveCol, 0u);
  EXPECT_EQ(s1->Workbook, &wb);
  EXPECT_EQ(ErrorText([&] { wb.AddWorksheet("Sheet1"); }), "Duplicate worksheet \"Sheet1\".");
  EXPECT_EQ(ErrorText([&] { wb.AddWorksheet("sheet1"); }), "Duplicate worksheet \"sheet1\".");
  // With the flag set a taken name gets a number appended instead of an error: "Sheet1" becomes
  // "Sheet11", and the next call, finding that taken too, moves on to "Sheet12".
  EXPECT_EQ(wb.AddWorksheet("Sheet1", true)->GetName(), "Sheet11");
  EXPECT_EQ(wb.AddWorksheet("Sheet1", true)->GetName(), "Sheet12");
  EXPECT_EQ(ErrorText([&] { wb.AddWorksheet("A:B"); }), "\"A:B\" is not a valid worksheet name.");
  EXPECT_EQ(ErrorText([&] { wb.AddWorksheet(""); }), "\"\" is not a valid worksheet name.");
  for (const char* bad : {"a*", "a/b", "q?", "[x", "x]", "a\\b"}) {
    std::string n = bad;
    EXPECT_FALSE(wb.ValidWorksheetName(n, true)) << bad;
  }
  // The refused names left no half-made sheets behind, and adding sheets did not move the
  // selection away from the first one.
  EXPECT_EQ(wb.GetWorksheetCount(), 3);
  EXPECT_EQ(wb.ActiveWorksheet(), s1);

  // Unicode folding in the duplicate test and in both lookups.
  TsWorksheet* ae = wb.AddWorksheet("\xC3\x84rger");
  EXPECT_EQ(wb.GetWorksheetIndexByName("\xC3\xA4rger"), 3);
  EXPECT_EQ(wb.GetWorksheetByName("\xC3\xA4RGER"), ae);
  EXPECT_EQ(ErrorText([&] { wb.AddWorksheet("\xC3\xA4rger"); }),
            "Duplicate worksheet \"\xC3\xA4rger\".");
  EXPECT_EQ(wb.GetWorksheetIndexByName("nothing"), -1);
}

TEST(Workbook, SetNameValidates) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("sheet1");
  TsWorksheet* b = wb.AddWorksheet("Other");
  int renamed = 0;
  wb.OnRenameWorksheet = [&](TsWorkbook*, TsWorksheet*) { ++renamed; };
  a->SetName("Sheet1");  // only its own name differs in case
  EXPECT_EQ(a->GetName(), "Sheet1");
  EXPECT_EQ(renamed, 1);
  // A rename reports a name already in use as not valid, whereas AddWorksheet calls it a
  // duplicate.
  EXPECT_EQ(ErrorText([&] { b->SetName("SHEET1"); }), "\"SHEET1\" is not a valid worksheet name.");
  EXPECT_EQ(ErrorText([&] { b->SetName("x:y"); }), "\"x:y\" is not a valid worksheet name.");
  EXPECT_EQ(b->GetName(), "Other");
  // The counter stays at 1 through both refused renames and this unchanged one, so listeners hear
  // only of real changes.
  b->SetName("Other");  // unchanged: nothing happens
  EXPECT_EQ(renamed, 1);
}

// The name index follows renames and removals: old names are free again, later sheets are
// found at their new indexes, and formulas name sheets by the same folding.
TEST(Workbook, NameIndexFollowsRenamesAndRemovals) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("Alpha");
  wb.AddWorksheet("Beta");
  TsWorksheet* g = wb.AddWorksheet("\xC3\x84rger");
  a->SetName("First");
  EXPECT_EQ(wb.GetWorksheetByName("alpha"), nullptr);
  EXPECT_EQ(wb.GetWorksheetByName("FIRST"), a);
  EXPECT_EQ(wb.AddWorksheet("alpha")->GetName(), "alpha");  // free again
  // The sheets stand as First, Beta, \xC3\x84rger, alpha. Removing Beta moves the third sheet from
  // index 2 to 1, and a lookup that kept the old position would fail below.
  wb.RemoveWorksheet(wb.GetWorksheetByName("beta"));
  EXPECT_EQ(wb.GetWorksheetIndexByName("\xC3\xA4RGER"), 1);
  EXPECT_EQ(wb.GetWorksheetByName("\xC3\xA4rger"), g);
  EXPECT_EQ(wb.GetWorksheetIndexByName("Beta"), -1);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(wb.AddWorksheet("First", true)->GetName(), "First" + std::to_string(i));
  // The formula names the sheet in another case than it was created with, so it must resolve
  // through the same folding: 4 in A1 times 2 gives 8.
  g->WriteNumberAt(0, 0, 4);
  TCell* f = a->WriteFormulaAt(0, 0, "'\xC3\xA4RGER'!A1*2");
  wb.CalcFormulas();
  EXPECT_EQ(f->NumberValue, 8);
}

TEST(Workbook, RemoveWorksheets) {
  TsWorkbook wb;
  TsWorksheet* s0 = wb.AddWorksheet("A");
  wb.RemoveWorksheet(s0);  // the only sheet stays
  EXPECT_EQ(wb.GetWorksheetCount(), 1);
  TsWorksheet* s1 = wb.AddWorksheet("B");
  TsWorksheet* s2 = wb.AddWorksheet("C");
  std::vector<std::string> events;
  // The removing event comes while the sheet still exists, so its name can be read. The removed
  // event comes after it has gone and can carry only the index it had.
  wb.OnRemovingWorksheet = [&](TsWorkbook*, TsWorksheet* s) { events.push_back("removing " + s->GetName()); };
  wb.OnRemoveWorksheet = [&](TsWorkbook*, int32_t i) { events.push_back("removed " + std::to_string(i)); };
  wb.OnSelectWorksheet = [&](TsWorkbook*, TsWorksheet* s) { events.push_back("select " + s->GetName()); };
  wb.SelectSheet(s1);
  wb.RemoveWorksheet(s1);  // the active sheet: its neighbour is selected first
  EXPECT_EQ(wb.ActiveWorksheet(), s2);
  EXPECT_EQ((std::vector<std::string>{"select B", "removing B", "select C", "removed 1"}), events);
  wb.RemoveWorksheet(s2);  // the last one: the sheet before it
  EXPECT_EQ(wb.ActiveWorksheet(), s0);
  TsWorkbook other;
  TsWorksheet* foreign = other.AddWorksheet("X");
  // Removing a sheet of another book is silently ignored, while selecting one throws.
  wb.RemoveWorksheet(foreign);
  EXPECT_EQ(wb.GetWorksheetCount(), 1);
  EXPECT_EQ(ErrorText([&] { wb.SelectSheet(foreign); }),
            "The worksheet does not belong to the workbook.");
  // The handler reads the sheet's name, so it is taken off before a null sheet is selected.
  wb.OnSelectWorksheet = nullptr;
  wb.SelectSheet(nullptr);
  EXPECT_EQ(wb.ActiveWorksheet(), nullptr);
}

TEST(Workbook, ConvertUnits) {
  TsWorkbook wb;
  EXPECT_DOUBLE_EQ(wb.ConvertUnits(10, suCentimeters, suMillimeters), 100);
  EXPECT_DOUBLE_EQ(wb.ConvertUnits(72, suPoints, suInches), 1);
  EXPECT_DOUBLE_EQ(wb.ConvertUnits(1, suInches, suMillimeters), 25.4);
  // Characters and lines follow the default font's size.
  EXPECT_NEAR(wb.ConvertUnits(wb.ConvertUnits(7, suChars, suMillimeters), suMillimeters, suChars),
              7, 1e-12);
  // A line is 13 points high with the ten-point default font of a new book.
  EXPECT_NEAR(wb.ConvertUnits(1, suLines, suPoints), 13, 1e-12);
  // Numbers outside the enumeration are refused both as the source unit and, in the next check, as
  // the target.
  EXPECT_EQ(ErrorText([&] { wb.ConvertUnits(1, TsSizeUnits(6), suPoints); }), "Unit not supported.");
  EXPECT_EQ(ErrorText([&] { wb.ConvertUnits(1, suPoints, TsSizeUnits(200)); }),
            "Unit not supported.");
}

// Widths in characters against what LibreOffice shows for an .xlsx whose default font is the
// one named (inches from its own .ods conversion): a column of "chars" characters, and the
// default column of a sheet with baseColWidth 8.
TEST(Workbook, CharacterWidthsFollowTheDefaultFontsDigit) {
  struct Case {
    const char* Font;
    float Size;
    double Chars, Inches, DefaultInches;
  };
  // The last row repeats the Courier New row at 20 points with blanks around the name and other
  // letter case, so names must be trimmed and folded before the lookup. Otherwise the typical
  // digit of 220 twips would give about 1.53 inches instead of 1.6665.
  const Case cases[] = {
      {"Calibri", 11, 100, 7.7083, 0.6689},
      {"Calibri", 11, 8.43, 0.65, 0.6689},
      {"Calibri", 8, 10, 0.5626, 0.502},
      {"Calibri", 20, 25.5, 3.5953, 1.1799},
      {"Arial", 10, 100, 7.7083, 0.6689},
      {"Arial", 14, 8.43, 0.9134, 0.9189},
      {"Liberation Sans", 11, 10, 0.8472, 0.7299},
      {"Times New Roman", 8, 100, 5.5555, 0.4965},
      {"Times New Roman", 20, 8.43, 1.1709, 1.1634},
      {"Cambria", 10, 25.5, 1.8244, 0.6244},
      {"Cambria", 14, 100, 10.0693, 0.8575},
      {"Courier New", 10, 100, 8.3335, 0.7189},
      {"Courier New", 20, 10, 1.6665, 1.3854},
      {"DejaVu Sans", 11, 100, 9.722, 0.8299},
      {"Verdana", 8, 25.5, 1.8063, 0.6189},
      {" courier NEW ", 20, 10, 1.6665, 1.3854},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Font) + " " + std::to_string(c.Size) + " " + std::to_string(c.Chars));
    TsWorkbook wb;
    wb.SetDefaultFont(c.Font, c.Size);
    const double in = wb.ConvertUnits(c.Chars, suChars, suInches);
    EXPECT_NEAR(in, c.Inches, c.Inches * 0.01);
    // Two tolerances work together. For a wide column of 740 pixels one percent would allow over 7
    // pixels, so the one-pixel limit is the tighter; for a narrow one of 54 pixels the one percent
    // is.
    EXPECT_NEAR(in * 96, c.Inches * 96, 1.0) << "pixels at 100 %";
    EXPECT_NEAR(wb.ConvertUnits(in, suInches, suChars), c.Chars, 1e-9);
    // BaseColWidthToUnits answers in the workbook's own unit, so the result is converted from
    // wb.Units before it is compared in inches.
    const double def = wb.ConvertUnits(wb.BaseColWidthToUnits(8), wb.Units, suInches);
    EXPECT_NEAR(def, c.DefaultInches, c.DefaultInches * 0.01);
    EXPECT_NEAR(wb.UnitsToBaseColWidth(wb.BaseColWidthToUnits(8)), 8, 1e-9);
  }
  // A font the table does not know gets a typical digit, in whole twips as every font's.
  EXPECT_DOUBLE_EQ(TsWorkbook::ConvertUnitsWithFont(10, suChars, suPoints, "No Such Font", 10),
                   10 * 110 / 20.0);
}

// The digit is a whole number of twips, rounded as LibreOffice rounds it: a hundred characters
// as wide as its .ods conversion makes them (halves go down: Carlito 11 is 111.5 twips unrounded,
// 12 is 121.6).
TEST(Workbook, DigitWidthInWholeTwips) {
  const struct {
    const char* Font;
    double Size, Inches;  // a column of 100 characters
  } cases[] = {
      {"Carlito", 10, 7.0138},         {"Carlito", 11, 7.7083},         {"Carlito", 12, 8.472},
      {"Carlito", 13, 9.1665},         {"Liberation Sans", 9, 6.9445},  {"Liberation Sans", 10, 7.7083},
      {"Liberation Sans", 11, 8.472},  {"Liberation Sans", 12, 9.2362}, {"DejaVu Sans", 10, 8.8193},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Font) + " " + std::to_string(c.Size));
    // There are 1440 twips to the inch. For Carlito 11, 7.7083 inches are about 11100 twips, or
    // 111 for each of the 100 digits. A digit wrong by one twip shifts the product by 100, far
    // beyond the tolerance.
    EXPECT_NEAR(DigitWidthTwips(c.Font, c.Size) * 100, c.Inches * 1440, 0.5);
  }
  // Sizes no font has measure as a font of some size, never as nothing or infinity.
  for (double size : std::initializer_list<double>{0.0, -3.0, NAN, INFINITY, 1e300}) {
    const double tw = DigitWidthTwips("Carlito", size);
    EXPECT_TRUE(std::isfinite(tw) && tw >= 1) << size;
  }
}

// A measurer installed (the desktop program's, over its fonts) decides for the fonts it has, in
// the same whole twips; the table answers for the others and once it is removed.
TEST(Workbook, DigitWidthFromAnInstalledMeasurer) {
  // The measurer is global, so it is removed in a destructor, which also runs when the test ends
  // early. Left installed, it would change the widths in later tests.
  struct Restore {
    ~Restore() { SetDigitAdvanceMeasure(nullptr); }
  } restore;
  // The size arrives as 20 units to the point, so the result is in twips before rounding: "Wide"
  // at 10 points gets 200 and returns 150. Zero means the font is not known here, and the table is
  // asked instead, as for Carlito below.
  SetDigitAdvanceMeasure([](std::string_view family, double px) -> double {
    if (family == "Wide") return px * 0.75;
    if (family == "Halves") return 111.5 * px / 220;  // 111.5 twips at 11 points
    return 0;                                         // not installed
  });
  EXPECT_EQ(DigitWidthTwips("Wide", 10), 150);
  // Exactly 111.5 twips, and halves go down, just as they do for widths from the table.
  EXPECT_EQ(DigitWidthTwips("Halves", 11), 111);
  EXPECT_EQ(DigitWidthTwips("Halves", 12), 122);  // 121.6
  EXPECT_EQ(DigitWidthTwips("Carlito", 11), 111);
  TsWorkbook wb;
  wb.SetDefaultFont("Wide", 10);
  // 150 twips are 7.5 points, so the measured digit also reaches column widths through the default
  // font.
  EXPECT_DOUBLE_EQ(wb.ConvertUnits(8, suChars, suPoints), 8 * 7.5);
  SetDigitAdvanceMeasure(nullptr);
  EXPECT_EQ(DigitWidthTwips("Wide", 10), std::round(kFallbackDigitWidthEm * 200));
}

TEST(Workbook, LastRowColIndex) {
  TsWorkbook wb;
  TsWorksheet* a = wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("B");
  a->GetCell(5, 1);
  b->GetCell(2, 9);
  uint32_t r, c;
  // Row and column are maximised separately over the sheets: row 5 comes from A and column 9 from
  // B, though no single cell lies there.
  wb.GetLastRowColIndex(r, c);
  EXPECT_EQ(r, 5u);
  EXPECT_EQ(c, 9u);
  wb.Options.Include(boVirtualMode);
  a->VirtualRowCount = 100;
  a->VirtualColCount = 3;
  wb.GetLastRowColIndex(r, c);  // no handler: no sheet counts
  EXPECT_EQ(r, 0u);
  // In virtual mode a sheet counts only while it has this handler; its empty body shows that it is
  // not needed for the count. The last indexes are then the virtual counts less one, 99 and 2, and
  // B's real cell in column 9 no longer matters.
  a->OnWriteCellData = [](TsWorksheet*, uint32_t, uint32_t, TsVirtualCellValue&, TCell*&) {};
  wb.GetLastRowColIndex(r, c);
  EXPECT_EQ(r, 99u);
  EXPECT_EQ(c, 2u);
}

TEST(Workbook, EmbeddedObjects) {
  const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                               'I', 'H', 'D', 'R', 0, 0, 0, 96, 0, 0, 0, 48};
  TsWorkbook wb;
  TMemoryStream s(std::string(reinterpret_cast<const char*>(png), sizeof png));
  EXPECT_EQ(wb.AddEmbeddedObj(s, "pic.png"), 0);
  EXPECT_EQ(wb.FindEmbeddedObj("pic.png"), 0);
  // Object names are compared with their case, unlike sheet names.
  EXPECT_EQ(wb.FindEmbeddedObj("PIC.png"), -1);
  EXPECT_DOUBLE_EQ(wb.GetEmbeddedObj(0)->ImageWidth, 25.4);  // 96 px at 96 dpi, in mm
  TMemoryStream junk("junk");
  // An unreadable image is not an exception: the call returns -1, logs a message and adds no
  // object. Asking for an index that does not exist does throw.
  EXPECT_EQ(wb.AddEmbeddedObj(junk, "x"), -1);
  EXPECT_EQ(wb.ErrorMsgList, std::vector<std::string>{"Image format not supported."});
  EXPECT_EQ(wb.GetEmbeddedObjCount(), 1);
  EXPECT_THROW(wb.GetEmbeddedObj(1), EReVuriradedoz);
  // An object held by the book does not count until a sheet has an image in its own list.
  EXPECT_FALSE(wb.HasEmbeddedSheetImages());
  wb.AddWorksheet("S")->Images.push_back(std::make_unique<TsImage>());
  EXPECT_TRUE(wb.HasEmbeddedSheetImages());
  wb.RemoveAllData();
  EXPECT_EQ(wb.GetEmbeddedObjCount(), 0);
  EXPECT_EQ(wb.GetWorksheetCount(), 0);
  EXPECT_TRUE(wb.ErrorMsgList.empty());
  EXPECT_EQ(wb.GetFontCount(), 4);
}

// Skipped sheets are named on their kind's one line; a book of thousands names the first ones.
TEST(Workbook, DroppedSheetsAreNamedOnTheirKindsLine) {
  TsWorkbook wb;
  wb.NoteDropped("charts");
  wb.NoteDroppedSheet("chart sheets", "C1");
  // The kind already has its line, so noting it again without a name adds neither a second line
  // nor an entry.
  wb.NoteDropped("chart sheets");
  wb.NoteDroppedSheet("chart sheets", "C 2");
  wb.NoteDroppedSheet("macro sheets", "M");
  EXPECT_EQ(wb.ErrorMsgList, (std::vector<std::string>{"Not loaded: charts.",
                                                       "Not loaded: chart sheets (\"C1\", \"C 2\").",
                                                       "Not loaded: macro sheets (\"M\")."}));
  EXPECT_EQ(wb.DroppedKinds, (std::vector<std::string>{"charts", "chart sheets", "macro sheets"}));
  for (int i = 0; i < 5000; ++i) wb.NoteDroppedSheet("chart sheets", "Chart " + std::to_string(i));
  ASSERT_EQ(wb.ErrorMsgList.size(), 3u);
  // Taken only after the loop, since a reference into the list would not survive its growing.
  const std::string& line = wb.ErrorMsgList[1];
  // All 5000 names written out would need nearly 69,000 bytes. The line stops growing at a limit
  // and ends in one ", ...", which the search from the front shows was not added again for each
  // further sheet.
  EXPECT_LT(line.size(), 2100u);
  EXPECT_EQ(line.substr(line.size() - 7), ", ...).");
  EXPECT_EQ(line.find(", ..."), line.size() - 7);
}

TEST(Workbook, CalcFormulasKeepsCountersBalanced) {
  TsWorkbook wb;
  wb.AddWorksheet("S");
  int calls = 0;
  wb.OnCalcWorkbook = [&](TsWorkbook* w) {
    ++calls;
    // The lock is held while the handler runs and must be released even though the handler throws.
    // A lock left at 1 would show in the check after the call.
    EXPECT_EQ(w->CalculationLock, 1);
    throw EReVuriradedoz("boom");
  };
  EXPECT_THROW(wb.CalcFormulas(), EReVuriradedoz);
  EXPECT_EQ(wb.CalculationLock, 0);
  // With formulas ignored the call returns without reaching the handler, so the count stays at 1
  // and nothing is thrown.
  wb.Options.Include(boIgnoreFormulas);
  wb.CalcFormulas();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orla
