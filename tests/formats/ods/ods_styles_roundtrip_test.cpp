// Styled workbooks saved as .ods and read back: formats, rich text, page setup, print ranges,
// protection, pictures; the parts stay well-formed whatever the names hold.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include <expat.h>
#include <gtest/gtest.h>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../../io/orla_dump_run.h"
#include "ods_package.h"

namespace orla {
namespace {

// Returns the whole package as a string, so a test can pick parts out of it with Part and also
// hand it to Load.
std::string Save(TsWorkbook& wb) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidOpenDocument);
  return out.TakeData();
}

void Load(TsWorkbook& wb, const std::string& package) {
  TMemoryStream in(package);
  wb.ReadFromStream(in, sfidOpenDocument);
}

using test::Part;
using test::WellFormed;

// A PNG header of w x h pixels: enough for the image probes.
std::string Png(uint32_t w, uint32_t h) {
  // A signature, an IHDR block and an empty IEND block, with zeros in place of the checksums and
  // no pixel data.
  std::string b = "\x89PNG\r\n\x1a\n";
  // Appends a number with its highest byte first: be(13) adds 00 00 00 0D. That 13 is the length
  // of the IHDR data, 4 bytes of width, 4 of height and the 5 appended after them.
  auto be = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
  };
  be(13);
  b += "IHDR";
  be(w);
  be(h);
  // The explicit length is needed because a plain literal would end at its first zero byte and add
  // only 2 bytes.
  b += std::string("\x08\x06\x00\x00\x00", 5);
  be(0);
  be(0);
  b += "IEND";
  be(0);
  return b;
}

// Each case sets one group of fields on a fresh format, which goes to a cell in column A at the
// row of the case's index. After the round trip the same index finds the cell, the case name and
// the wanted format, so cases, rows and wanted have to stay in step.
TEST(OdsStylesRoundTrip, CellFormats) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  struct TCase {
    const char* What;
    std::function<void(TsCellFormat&)> Set;
  };
  auto font = [&wb](const char* name, float size, TsFontStyles st, TsColor col,
                    TsFontPosition pos = fpNormal) {
    // The returned function runs later, in the loop over the cases, when the parameters of the
    // outer call are gone. They are therefore copied, and only wb is held by reference. The name
    // is copied as a pointer, which suits string literals.
    return [=, &wb](TsCellFormat& f) {
      f.FontIndex = wb.AddFont(name, size, st, col, pos);
      f.UsedFormattingFields.Include(uffFont);
    };
  };
  std::vector<TCase> cases = {
      {"font", font("Courier New", 14, {fssBold, fssItalic}, 0x0000FF)},
      {"underline strike", font("Arial", 9, {fssUnderline, fssStrikeOut}, scBlack)},
      {"escaped name", font("A&B <C>", 11, {}, scBlack)},
      {"superscript", font("Arial", 10, {}, scBlack, fpSuperscript)},
      {"subscript", font("Arial", 10, {}, 0x00FF00, fpSubscript)},
      {"solid fill", [](TsCellFormat& f) {
         // A value is set together with its mark in UsedFormattingFields; the comparison after
         // reading covers both.
         f.UsedFormattingFields.Include(uffBackground);
         f.Background = {fsSolidFill, 0x00FFFF, 0x00FFFF};
       }},
      {"wrap, centre, top", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffWordWrap);
         f.UsedFormattingFields.Include(uffHorAlign);
         f.UsedFormattingFields.Include(uffVertAlign);
         f.HorAlignment = haCenter;
         f.VertAlignment = vaTop;
       }},
      {"rtl, left, bottom", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffBiDi);
         f.UsedFormattingFields.Include(uffHorAlign);
         f.UsedFormattingFields.Include(uffVertAlign);
         f.BiDiMode = bdRTL;
         f.HorAlignment = haLeft;
         f.VertAlignment = vaBottom;
       }},
      {"ltr, right, middle", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffBiDi);
         f.UsedFormattingFields.Include(uffHorAlign);
         f.UsedFormattingFields.Include(uffVertAlign);
         f.BiDiMode = bdLTR;
         f.HorAlignment = haRight;
         f.VertAlignment = vaCenter;
       }},
  };
  for (TsTextRotation r : {rt90DegreeClockwiseRotation, rt90DegreeCounterClockwiseRotation, rtStacked})
    cases.push_back({"rotation", [r](TsCellFormat& f) {
                       f.UsedFormattingFields.Include(uffTextRotation);
                       f.TextRotation = r;
                     }});
  // The empty set still has its field marked as used, so a cell with neither flag has to stay
  // distinct from one with no protection setting.
  for (TsCellProtections p : {TsCellProtections{}, TsCellProtections{cpHideFormulas},
                              TsCellProtections{cpLockCell, cpHideFormulas}})
    cases.push_back({"protection", [p](TsCellFormat& f) {
                       f.UsedFormattingFields.Include(uffProtection);
                       f.Protection = p;
                     }});
  // Walks the line styles by enum value. ls is copied into the function, which runs only after the
  // loop has moved on.
  for (int ls = lsThin; ls <= lsSlantDashDot; ++ls)
    cases.push_back({"border", [ls](TsCellFormat& f) {
                       f.UsedFormattingFields.Include(uffBorder);
                       // The sides share a line style but differ in colour through the factor b +
                       // 1, so two sides swapped on the way would show up in the comparison.
                       for (int b = cbNorth; b <= cbDiagDown; ++b) {
                         f.Border.Include(static_cast<TsCellBorder>(b));
                         f.BorderStyles[static_cast<size_t>(b)] = {static_cast<TsLineStyle>(ls),
                                                                   static_cast<TsColor>(0x102030 * (b + 1))};
                       }
                     }});
  std::vector<TsCellFormat> wanted;
  for (size_t i = 0; i < cases.size(); ++i) {
    TsCellFormat fmt;
    cases[i].Set(fmt);
    TCell* c = s->WriteNumberAt(static_cast<uint32_t>(i), 0, 1.0);
    c->FormatIndex = wb.AddCellFormat(fmt);
    wanted.push_back(fmt);
  }
  // "AB" + bold "CD" + "EF".
  const int32_t bold = wb.AddFont(wb.GetDefaultFont()->FontName, wb.GetDefaultFont()->Size, {fssBold}, scBlack);
  TCell* rich = s->WriteTextAt(100, 0, "ABCDEF");
  // FirstIndex counts from 1: bold starts at the third character, C, and font 0 takes over at the
  // fifth, E. The text before the first run needs no entry.
  rich->SetRichTextParams({{3, bold, 0}, {5, 0, 0}});

  const std::string pkg = Save(wb);
  for (const char* part : {"content.xml", "styles.xml", "settings.xml"})
    EXPECT_TRUE(WellFormed(Part(pkg, part))) << part;
  TsWorkbook back;
  Load(back, pkg);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCell* c = b->FindCell(static_cast<uint32_t>(i), 0);
    ASSERT_NE(c, nullptr) << cases[i].What;
    const TsCellFormat& got = *back.GetPointerToCellFormat(c->FormatIndex);
    const TsCellFormat& want = wanted[i];
    EXPECT_EQ(got.UsedFormattingFields, want.UsedFormattingFields) << i << " " << cases[i].What;
    EXPECT_EQ(got.Protection, want.Protection) << cases[i].What;
    EXPECT_EQ(got.HorAlignment, want.HorAlignment) << cases[i].What;
    EXPECT_EQ(got.VertAlignment, want.VertAlignment) << cases[i].What;
    EXPECT_EQ(got.TextRotation, want.TextRotation) << cases[i].What;
    EXPECT_EQ(got.BiDiMode, want.BiDiMode) << cases[i].What;
    EXPECT_EQ(got.Background, want.Background) << cases[i].What;
    EXPECT_EQ(got.Border, want.Border) << cases[i].What;
    // The loop ends at the first side that is not wanted. That suits these cases, where a format
    // has all the sides or none; with none the body does not run.
    for (int k = cbNorth; k <= cbDiagDown && want.Border.Contains(static_cast<TsCellBorder>(k)); ++k) {
      TsCellBorderStyle w = want.BorderStyles[static_cast<size_t>(k)];
      // A slanted dash-dot line is expected back as a medium dash-dot, the one style here that
      // does not return as itself. Its colour still has to match.
      if (w.LineStyle == lsSlantDashDot) w.LineStyle = lsMediumDashDot;
      EXPECT_EQ(got.BorderStyles[static_cast<size_t>(k)], w) << i << " side " << k;
    }
    if (want.UsedFormattingFields.Contains(uffFont)) {
      // Font indexes belong to their own workbook and may differ between the two, so the fonts are
      // compared by content.
      const TsFont& x = *wb.GetFont(want.FontIndex);
      const TsFont& y = *back.GetFont(got.FontIndex);
      EXPECT_EQ(y.FontName, x.FontName) << cases[i].What;
      EXPECT_EQ(y.Size, x.Size) << cases[i].What;
      EXPECT_EQ(y.Style, x.Style) << cases[i].What;
      EXPECT_EQ(y.Color, x.Color) << cases[i].What;
      EXPECT_EQ(y.Position, x.Position) << cases[i].What;
    }
  }
  const TCell* r = b->FindCell(100, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TextValue(), "ABCDEF");
  ASSERT_EQ(r->RichTextParams().size(), 2u);
  EXPECT_EQ(r->RichTextParams()[0].FirstIndex, 3);
  EXPECT_EQ(back.GetFont(r->RichTextParams()[0].FontIndex)->Style, TsFontStyles{fssBold});
  EXPECT_EQ(r->RichTextParams()[1].FirstIndex, 5);
  EXPECT_EQ(back.GetFont(r->RichTextParams()[1].FontIndex)->Style, TsFontStyles{});
}

TEST(OdsStylesRoundTrip, NumberFormatsShowAlike) {
  // Shown is the text expected after reading, or null for whatever the source sheet shows before
  // saving. 1.5 under [h]:mm:ss is a day and a half, so 36:00:00. In the K format the trailing
  // comma divides by 1000: 1500 becomes 1.5 and rounds to 2K, while 500 fails the condition and
  // uses the second section.
  struct {
    const char* Code;
    double Value;
    const char* Shown;
  } cases[] = {{"0.00", 1234.567, "1234.57"},
               {"#,##0.00", 1234.567, "1,234.57"},
               {"0.0%", 0.256, "25.6%"},
               {"0.00E+00", 12345, "1.23E+04"},
               {"# ?/?", 1.5, "1 1/2"},
               {"[h]:mm:ss", 1.5, "36:00:00"},
               {"yyyy-mm-dd", 45429, "2024-05-17"},
               {"0;-0;\"zero\"", 0, "zero"},
               {"[>=1000]#,##0,\"K\";0", 500, "500"},
               {"[>=1000]#,##0,\"K\";0", 1500, "2K"},
               {"#,##0.00 [$€];[red]-#,##0.00 [$€]", -5, "-5.00 €"},
               {"0.##", 1, nullptr},
               {"000-000-0000", 5551234567, "555-123-4567"},
               {"0 \"kg & lb\"", 3, "3 kg & lb"},
               {"0.00 [$<€>]", 2, "2.00 <€>"}};
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("S");
  std::vector<std::string> shown;
  uint32_t row = 0;
  for (const auto& c : cases) {
    TCell* cell = s->WriteNumberAt(row, 0, c.Value);
    s->WriteNumberFormat(cell, nfCustom, c.Code);
    // Only the 0.## case takes its text from the source sheet. For the others the fixed text is
    // used, and it is compared with the sheet read back, not with the source.
    shown.push_back(c.Shown ? c.Shown : s->ReadAsText(cell));
    ++row;
  }
  const std::string pkg = Save(wb);
  ASSERT_TRUE(WellFormed(Part(pkg, "content.xml")));
  TsWorkbook back;
  Load(back, pkg);
  TsWorksheet* b = back.GetWorksheetByIndex(0);
  for (uint32_t i = 0; i < row; ++i)
    EXPECT_EQ(b->ReadAsText(b->FindCell(i, 0)), shown[i]) << cases[i].Code;
}

// Landscape, header, zoom, hidden grid and sheet protection go on the first sheet, frozen panes, a
// second print range and the picture on the other. A setting that lands on the wrong sheet, such
// as the hidden grid, is noticed that way.
TEST(OdsStylesRoundTrip, SheetSettingsAndPictures) {
  TsWorkbook wb;
  wb.Options.Include(boWriteZoomFactor);
  TsWorksheet* s1 = wb.AddWorksheet("R&D's");
  TsWorksheet* s2 = wb.AddWorksheet("My Sheet");
  s1->WriteTextAt(0, 0, "printed");
  s1->PageLayout.Orientation = spoLandscape;
  // &L and &C open the left and centre parts, && stands for one ampersand, and &P and &N for the
  // page number and the page count. The left part thus reads &Left.
  s1->PageLayout.SetHeaders(1, "&L&&Left&CPage &P of &N");
  // The arguments are first row, first column, last row and last column, from 0. So 0, 0, 19, 3 is
  // A1:D20, and 0, 5, 4, 6 on the other sheet is F1:G5.
  s1->PageLayout.AddPrintRange(0, 0, 19, 3);
  s1->Options.Exclude(soShowGridLines);
  s1->SetZoomFactor(1.5);
  s1->Protection = DEFAULT_SHEET_PROTECTION;
  s1->Protection.Include(spSelectLockedCells);
  s1->CryptoInfo.PasswordHash = "abc=";
  s1->CryptoInfo.Algorithm = caSHA256;
  s1->Protect(true);
  wb.Protection.Include(bpLockStructure);
  wb.CryptoInfo.PasswordHash = "abc=";
  wb.CryptoInfo.Algorithm = caSHA256;
  s2->PageLayout.AddPrintRange(0, 0, 19, 3);
  s2->PageLayout.AddPrintRange(0, 5, 4, 6);
  s2->Options.Include(soHasFrozenPanes);
  s2->TopPaneHeight = 1;
  s2->LeftPaneWidth = 2;
  s2->WriteRowHeight(0, 50, suMillimeters);
  // A picture of 20 x 10 mm at B3, 2 and 1 mm into the cell, with a link.
  TMemoryStream png(Png(10, 5));
  // The index is used twice, for the picture on the sheet and for the header picture, so one
  // stored object serves both.
  const int32_t obj = wb.AddEmbeddedObj(png, "a.png");
  ASSERT_GE(obj, 0);
  const TsEmbeddedObj* o = wb.GetEmbeddedObj(obj);
  // A scale is the wanted size divided by the natural size, both in the workbook's units. The last
  // checks multiply it back: ImageWidth times ScaleX has to come to 20 mm.
  const double sx = wb.ConvertUnits(20, suMillimeters, wb.Units) / o->ImageWidth;
  const double sy = wb.ConvertUnits(10, suMillimeters, wb.Units) / o->ImageHeight;
  const int32_t im = s2->WriteImage(2, 1, obj, wb.ConvertUnits(2, suMillimeters, wb.Units),
                                    wb.ConvertUnits(1, suMillimeters, wb.Units), sx, sy);
  s2->GetPointerToImage(im)->HyperlinkTarget = "https://x.org";
  s1->PageLayout.AddHeaderImage(1, hfsLeft, obj);

  const std::string pkg = Save(wb);
  // ODS_SEED_OUT=path keeps the package (a fuzzing seed with pictures and page styles).
  if (const char* keep = getenv("ODS_SEED_OUT")) TMemoryStream(pkg).SaveToFile(keep);
  for (const char* part : {"content.xml", "styles.xml", "settings.xml", "META-INF/manifest.xml"})
    EXPECT_TRUE(WellFormed(Part(pkg, part))) << part;
  EXPECT_NE(Part(pkg, "META-INF/manifest.xml").find("manifest:media-type=\"image/png\" manifest:full-path=\"Pictures/1.png\""),
            std::string::npos);
  // The picture has to come out byte for byte as it went in, which rules out decoding and encoding
  // it again.
  EXPECT_EQ(Part(pkg, "Pictures/1.png"), Png(10, 5));
  const std::string content = Part(pkg, "content.xml");
  // The sheet name holds a space and is therefore quoted, with the apostrophes escaped inside the
  // attribute. The two ranges are joined by a semicolon in the order in which they were added.
  EXPECT_NE(content.find("table:expression=\"[$&apos;My Sheet&apos;.$A$1:.$D$20];[$&apos;My Sheet&apos;.$F$1:.$G$5]\""),
            std::string::npos);
  // The link wraps the frame: draw:a stands inside the table's shapes and draw:frame inside it.
  EXPECT_NE(content.find("<table:shapes><draw:a xlink:type=\"simple\" xlink:href=\"https://x.org\"><draw:frame"),
            std::string::npos);

  TsWorkbook back;
  Load(back, pkg);
  TsWorksheet* b1 = back.GetWorksheetByIndex(0);
  TsWorksheet* b2 = back.GetWorksheetByIndex(1);
  EXPECT_EQ(b1->PageLayout.Orientation, spoLandscape);
  // Compared with the source sheet and not with the literal, because AddHeaderImage ran after the
  // text was set and may have added to it.
  EXPECT_EQ(b1->PageLayout.Headers[1], s1->PageLayout.Headers[1]);
  EXPECT_EQ(b1->PageLayout.HeaderImages[hfsLeft].Index, 0);
  EXPECT_EQ(b1->PageLayout.NumPrintRanges(), 1);
  EXPECT_FALSE(b1->Options.Contains(soShowGridLines));
  EXPECT_TRUE(b2->Options.Contains(soShowGridLines));
  EXPECT_DOUBLE_EQ(b1->ZoomFactor, 1.5);
  EXPECT_TRUE(b1->IsProtected());
  EXPECT_EQ(b1->Protection, s1->Protection);
  EXPECT_EQ(b1->CryptoInfo.PasswordHash, "abc=");
  EXPECT_EQ(b1->CryptoInfo.Algorithm, caSHA256);
  EXPECT_TRUE(back.Protection.Contains(bpLockStructure));
  EXPECT_EQ(back.CryptoInfo.Algorithm, caSHA256);
  ASSERT_EQ(b2->PageLayout.NumPrintRanges(), 2);
  EXPECT_EQ(b2->PageLayout.GetPrintRange(1), (TsCellRange{0, 5, 4, 6}));
  EXPECT_TRUE(b2->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(b2->TopPaneHeight, 1);
  EXPECT_EQ(b2->LeftPaneWidth, 2);
  ASSERT_EQ(b2->GetImageCount(), 1);
  const TsImage got = b2->GetImage(0);
  EXPECT_EQ(got.Row, 2u);
  EXPECT_EQ(got.Col, 1u);
  // Offsets are turned back into millimetres from the new workbook's units and compared within
  // 0.01, as conversion and written lengths can round.
  EXPECT_NEAR(back.ConvertUnits(got.OffsetX, back.Units, suMillimeters), 2, 0.01);
  EXPECT_NEAR(back.ConvertUnits(got.OffsetY, back.Units, suMillimeters), 1, 0.01);
  EXPECT_EQ(got.HyperlinkTarget, "https://x.org");
  const TsEmbeddedObj* bo = back.GetEmbeddedObj(got.Index);
  ASSERT_NE(bo, nullptr);
  // The size is checked as a product, since natural size and scale may be split differently while
  // the picture stays equally large.
  EXPECT_NEAR(back.ConvertUnits(bo->ImageWidth * got.ScaleX, back.Units, suMillimeters), 20, 0.01);
  EXPECT_NEAR(back.ConvertUnits(bo->ImageHeight * got.ScaleY, back.Units, suMillimeters), 10, 0.01);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Fields of a CSV text (comma, double quotes), by row.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starts with one empty row so that rows.back() is valid from the first character on.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, so "a""b" gives a"b. The extra step of i
      // skips the second quote; a single one ends the quoted part.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n') {
      // A line end closes the field as well as the row, so a blank line gives a row with one empty
      // field.
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  // The last row may lack its line end, so what is left is added here. If the text does end with
  // one, the row opened after it is still empty and is dropped next, as is the only row of an
  // empty text.
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// LibreOffice's number styles for a table of codes read as LibreOffice shows them (its CSV
// saved with "as shown").
TEST(OdsFixtures, LibreOfficeNumberStylesShowAlike) {
  // Both sides are brought to the same form, lines of cell address, tab and shown text. On the CSV
  // side the position of a field gives the address, with row and column from 0, and empty fields
  // are skipped.
  const std::string dir = std::string(ORLA_TEST_DIR) + "/formats/ods/data/";
  std::ifstream f(dir + "numformats-shown.csv", std::ios::binary);
  std::stringstream csv;
  csv << f.rdbuf();
  std::string want;
  const auto rows = ParseCsv(csv.str());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty())
        want += GetCellString(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) + "\t" + rows[r][c] + "\n";
  int status = 0;
  std::string got;
  std::stringstream dump(test::RunOrlaDump("--shown " + dir + "numformats.ods", status));
  for (std::string line; std::getline(dump, line);) {
    // sheet, cell, kind, shown text
    std::vector<std::string> parts;
    // Splits at tabs and keeps empty parts. When no tab is left, e becomes the length of the line
    // and the next s lies past it, which ends the loop. A line ending in a tab thus gives a last,
    // empty part.
    for (size_t s = 0, e; s <= line.size(); s = e + 1) {
      e = line.find('\t', s);
      if (e == std::string::npos) e = line.size();
      parts.push_back(line.substr(s, e - s));
    }
    // Lines with fewer than four parts are passed over. A cell with empty shown text is kept,
    // unlike in the CSV, so it would find no partner in want.
    if (parts.size() >= 4) got += parts[1] + "\t" + parts[3] + "\n";
  }
  EXPECT_EQ(status, 0);
  // Same cells; the dump lists them by row.
  auto sorted = [](const std::string& s) {
    std::vector<std::string> lines;
    std::stringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(got), sorted(want));
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Styled cells as LibreOffice and Gnumeric write them (converted from styled-source.xlsx):
// fonts, fill, borders, alignment and wrap read as the program shows them; no border where
// Gnumeric writes its "none" lines. Expected: orla-dump --styles and --meta.
TEST(OdsFixtures, TheirStyledFiles) {
  const std::string dir = std::string(ORLA_TEST_DIR) + "/formats/ods/data/";
  // styled-libreoffice-tb.ods: the same file with other namespace prefixes. links-libreoffice:
  // hyperlink cells keep the font of their style (none added to one in the default style).
  const std::pair<const char*, const char*> files[] = {{"styled-libreoffice", "styled-libreoffice"},
                                                       {"styled-gnumeric", "styled-gnumeric"},
                                                       {"styled-libreoffice-tb", "styled-libreoffice"},
                                                       {"links-libreoffice", "links-libreoffice"}};
  for (const auto& [name, expected] : files) {
    std::ifstream f(dir + expected + ".styles", std::ios::binary);
    std::stringstream want;
    want << f.rdbuf();
    int status = 0;
    const std::string file = dir + name + ".ods";
    // The expected file holds the output of --styles followed by that of --meta, and the two are
    // compared as one text.
    EXPECT_EQ(test::RunOrlaDump("--styles " + file, status) + test::RunOrlaDump("--meta " + file, status),
              want.str())
        << name;
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Picture data that is no image is logged and left out; a frame far outside the sheet and a
// hostile scale stay bounded.
TEST(OdsPictures, BadInput) {
  // The first frame points to usable picture data but lies 1000000000 mm, or 1000 km, away in both
  // directions. The second has an ordinary place but data that is no picture.
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\"><table:shapes>"
      "<draw:frame svg:x=\"1000000000mm\" svg:y=\"1000000000mm\" svg:width=\"20mm\" svg:height=\"10mm\">"
      "<draw:image xlink:href=\"Pictures/1.png\"/></draw:frame>"
      "<draw:frame svg:x=\"1mm\" svg:y=\"1mm\" svg:width=\"1mm\" svg:height=\"1mm\">"
      "<draw:image xlink:href=\"Pictures/2.png\"/></draw:frame></table:shapes>"
      "<table:table-row><table:table-cell/></table:table-row></table:table>"
      "</office:spreadsheet></office:body></office:document-content>";
  // OpenDocument wants mimetype as the first entry and uncompressed. There is no styles.xml or
  // manifest in this package, and the read has to manage without them.
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("Pictures/1.png", Png(4, 4));
  z.AddEntry("Pictures/2.png", "no image at all");
  z.AddEntry("content.xml", content);
  TMemoryStream out;
  z.SaveToStream(out);
  const std::string pkg = out.TakeData();
  TsWorkbook wb;
  Load(wb, pkg);
  // The first picture becomes the only object and the second costs one message, while the read
  // still completes. The far frame is not dropped: it is the one image left on the sheet.
  ASSERT_EQ(wb.GetEmbeddedObjCount(), 1);
  EXPECT_EQ(wb.ErrorMsgList.size(), 1u);
  ASSERT_EQ(wb.GetWorksheetByIndex(0)->GetImageCount(), 1);
  // A length beyond what a double holds is a clear reader error.
  std::string bad = content;
  bad.replace(bad.find("svg:y=\"1000000000mm\""), 21, "svg:y=\"1e999mm\"");
  TStreamZipper z2;
  z2.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z2.AddEntry("Pictures/1.png", Png(4, 4));
  z2.AddEntry("content.xml", bad);
  TMemoryStream out2;
  z2.SaveToStream(out2);
  TsWorkbook wb2;
  EXPECT_THROW(Load(wb2, out2.TakeData()), EReVuriradedozReader);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Styled empty cells and their repeats: where they become row or column formats and where
// cells.
TEST(OdsReader, StyledRepeats) {
  // Holds only Default, the parent of ce3 and ce5 and the style that B1 names in the third block.
  const std::string styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:styles>"
      "<style:style style:name=\"Default\" style:family=\"table-cell\"/></office:styles>"
      "</office:document-styles>";
  // Wraps the given columns and rows in a complete content.xml. ce3 is bold and ce5 italic, so the
  // font style found after reading tells which of them was applied.
  auto content = [](const std::string& table) {
    return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">"
           "<office:automatic-styles>"
           "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
           "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
           "<style:style style:name=\"ce5\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
           "<style:text-properties fo:font-style=\"italic\"/></style:style>"
           "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
           "fo:font-weight=\"bold\"/></style:style>"
           "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"S\">" +
           table + "</table:table></office:spreadsheet></office:body></office:document-content>";
  };
  // The returned sheet belongs to wb, which has to live as long as the pointer is used. Each block
  // has its own workbook, so formats of one cannot show up in the next.
  auto load = [&](TsWorkbook& wb, const std::string& table) {
    TStreamZipper z;
    z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    z.AddEntry("styles.xml", styles);
    z.AddEntry("content.xml", content(table));
    TMemoryStream out;
    z.SaveToStream(out);
    Load(wb, out.TakeData());
    return wb.GetWorksheetByIndex(0);
  };
  // A missing format and one without a font both give the empty set, so a lost style fails the
  // checks for bold or italic instead of crashing them.
  auto styleOf = [](TsWorkbook& wb, int32_t format) {
    const TsCellFormat* f = wb.GetPointerToCellFormat(format);
    return f && f->UsedFormattingFields.Contains(uffFont) ? wb.GetFont(f->FontIndex)->Style : TsFontStyles{};
  };
  {
    // One styled cell over every column: a row format, no cells.
    TsWorkbook wb;
    // 16384 is the full number of columns, indexes 0 to 16383, so the style leaves no cell of the
    // row out.
    TsWorksheet* s = load(wb, "<table:table-row><table:table-cell table:style-name=\"ce5\" "
                              "table:number-columns-repeated=\"16384\"/></table:table-row>");
    EXPECT_EQ(s->GetCellCount(), 0u);
    EXPECT_EQ(styleOf(wb, s->GetRowFormatIndex(0)), TsFontStyles{fssItalic});
  }
  {
    // A last row repeated to the end with a styled column C: C's column format.
    TsWorkbook wb;
    // 2 + 1 + 16381 makes 16384 columns, and 1048576 rows are the full height. C is styled from
    // top to bottom, while its neighbour B has to stay at format 0.
    TsWorksheet* s = load(wb, "<table:table-row table:number-rows-repeated=\"1048576\">"
                              "<table:table-cell table:number-columns-repeated=\"2\"/>"
                              "<table:table-cell table:style-name=\"ce3\"/>"
                              "<table:table-cell table:number-columns-repeated=\"16381\"/></table:table-row>");
    EXPECT_EQ(s->GetCellCount(), 0u);
    EXPECT_EQ(styleOf(wb, s->GetColFormatIndex(2)), TsFontStyles{fssBold});
    EXPECT_EQ(s->GetColFormatIndex(1), 0);
  }
  {
    // Columns A:B default to ce3; B1 styled "Default"; empty rows to the end.
    TsWorkbook wb;
    TsWorksheet* s = load(wb, "<table:table-column table:number-columns-repeated=\"2\" "
                              "table:default-cell-style-name=\"ce3\"/>"
                              "<table:table-row><table:table-cell/><table:table-cell table:style-name=\"Default\"/>"
                              "</table:table-row><table:table-row table:number-rows-repeated=\"999998\">"
                              "<table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>");
    EXPECT_EQ(styleOf(wb, s->GetColFormatIndex(0)), TsFontStyles{fssBold});
    EXPECT_EQ(styleOf(wb, s->GetColFormatIndex(1)), TsFontStyles{fssBold});
    // A1 has nothing of its own and leaves no cell. B1 asks for Default inside a bold column, so
    // it needs a real cell with format 0; without one the column's bold would apply to it.
    ASSERT_EQ(s->GetCellCount(), 1u);
    const TCell* b1 = s->FindCell(0, 1);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->FormatIndex, 0);
  }
  {
    // A bold-only text style in a 10 pt Arial cell and in a 14 pt Courier cell.
    TsWorkbook wb;
    // T1 sets only the weight, so the font of the middle letter has two sources: name and size
    // from the cell's style, bold from the span.
    const std::string fonts =
        "<style:style style:name=\"ar\" style:family=\"table-cell\"><style:text-properties "
        "style:font-name=\"Arial\" fo:font-size=\"10pt\"/></style:style>"
        "<style:style style:name=\"co\" style:family=\"table-cell\"><style:text-properties "
        "style:font-name=\"Courier\" fo:font-size=\"14pt\"/></style:style>";
    std::string c = content(
        "<table:table-row><table:table-cell table:style-name=\"ar\" office:value-type=\"string\"><text:p>"
        "a<text:span text:style-name=\"T1\">b</text:span>c</text:p></table:table-cell>"
        "<table:table-cell table:style-name=\"co\" office:value-type=\"string\"><text:p>"
        "a<text:span text:style-name=\"T1\">b</text:span>c</text:p></table:table-cell></table:table-row>");
    // Replacing zero characters inserts, here just ahead of the closing tag. The package is then
    // built in place because load makes its content itself and could not take the added styles.
    c.replace(c.find("</office:automatic-styles>"), 0, fonts);
    TStreamZipper z;
    z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    z.AddEntry("styles.xml", styles);
    z.AddEntry("content.xml", c);
    TMemoryStream out;
    z.SaveToStream(out);
    Load(wb, out.TakeData());
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    for (uint32_t col : {0u, 1u}) {
      const TCell* cell = s->FindCell(0, col);
      ASSERT_NE(cell, nullptr);
      // b is the second character, so the bold run starts at 2, and a second run returns to the
      // cell's own font for c.
      ASSERT_EQ(cell->RichTextParams().size(), 2u);
      EXPECT_EQ(cell->RichTextParams()[0].FirstIndex, 2);
      const TsFont* f = wb.GetFont(cell->RichTextParams()[0].FontIndex);
      // A single bold font kept for T1 and used in both cells would fail in one of the two
      // columns.
      EXPECT_EQ(f->FontName, col == 0 ? "Arial" : "Courier");
      EXPECT_EQ(f->Size, col == 0 ? 10.0f : 14.0f);
      EXPECT_EQ(f->Style, TsFontStyles{fssBold});
    }
  }
}

}  // namespace
}  // namespace orla
