// What the grid shows of a sheet's layout and cell formats: sizes, zoom and frozen panes from
// the file, merged ranges, fonts, wrap, alignment, rotation, numbers too wide, text running
// into empty neighbours, and hostile values drawn within bounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../formats/soffice_oracle.h"
#include "orla/gui/draw_panel.h"
#include "font_env.h"
#include "grid_env.h"

namespace orla {
namespace {

using testing::CharPixels;
using testing::DrawnDigitPixels;
using testing::GridEnv;
using tk::PenRGB;

// Ink of one colour within a rectangle of the panel (right and bottom excluded).
struct Box {
  int count = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  std::vector<int> xs;  // ink columns, in order
};

Box InkInRect(GridEnv& env, const QImage& shot, TRect r, uint32_t rgb) {
  Box b;
  for (int x = std::max(r.Left, 0); x < r.Right; ++x) {
    bool col = false;
    for (int y = std::max(r.Top, 0); y < r.Bottom; ++y)
      if (env.Px(shot, x, y) == rgb) {
        ++b.count;
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
        col = true;
      }
    if (col) b.xs.push_back(x);
  }
  return b;
}

// The inside of a cell: without its grid lines and the current cell's frame.
TRect Inside(TRect r) { return {r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3}; }

void SetFormat(TsWorksheet* ws, uint32_t row, uint32_t col, TsUsedFormattingField field,
               void (*change)(TsCellFormat&)) {
  TCell* cell = ws->GetCell(row, col);
  TsCellFormat fmt = *ws->Workbook->GetPointerToCellFormat(cell->FormatIndex);
  fmt.UsedFormattingFields.Include(field);
  change(fmt);
  ws->WriteCellFormatRecord(cell, fmt);
}

std::string TempFile(const std::string& name) {
  return ::testing::TempDir() + "orla_view_" + std::to_string(::getpid()) + "_" + name;
}

TEST(GridView, SizesZoomAndFrozenPanesFromAFileAreUsedAtOnce) {
  const std::string path = TempFile("layout.xlsx");
  {
    TsWorkbook book;
    TsWorksheet* ws = book.AddWorksheet("Layout");
    ws->WriteTextAt(0, 0, "top");
    ws->WriteTextAt(60, 5, "far");
    ws->WriteColWidth(1, 20, suChars);    // 20 of the default font's digits
    ws->WriteRowHeight(2, 40, suPoints);
    ws->Options.Include(soHasFrozenPanes);
    ws->LeftPaneWidth = 1;
    ws->TopPaneHeight = 2;
    TsWorksheet* zoomed = book.AddWorksheet("Zoomed");
    zoomed->WriteColWidth(1, 20, suChars);
    zoomed->SetZoomFactor(2.0);
    book.Options.Include(boWriteZoomFactor);
    book.WriteToFile(path, sfidOOXML, true);
  }
  GridEnv env;
  TOfficeGrid* g = env.g;
  env.Shot();
  g->LoadFromFile(path);
  std::remove(path.c_str());
  env.Shot();
  // No border was dragged: the sizes are the file's.
  const int32_t width20 = int32_t(std::lround(20 * CharPixels(*env.doc.Workbook())));
  EXPECT_EQ(g->CellRect(2, 1).Right - g->CellRect(2, 1).Left, width20);
  EXPECT_EQ(g->CellRect(1, 3).Bottom - g->CellRect(1, 3).Top, std::lround(40 * 96 / 72.0));
  EXPECT_EQ(g->CellRect(3, 1).Left, g->CellRect(2, 1).Right);
  // Frozen: the header and one column, the header and two rows stay while the rest scrolls.
  EXPECT_EQ(g->PinnedCols(), 2);
  EXPECT_EQ(g->PinnedRows(), 3);
  const TRect a1 = g->CellRect(1, 1), c5 = g->CellRect(3, 5);
  g->ScrollTo(200, 400);
  QImage shot = env.Shot();
  EXPECT_EQ(g->CellRect(1, 1), a1);
  EXPECT_EQ(g->CellRect(3, 5).Top, c5.Top - 400);
  EXPECT_EQ(g->MouseToCell(a1.Left + 5, a1.Top + 5), (TPoint{1, 1}));
  EXPECT_GT(InkInRect(env, shot, Inside(a1), PenRGB(nullptr, 1)).count, 0);  // "top" still shown
  // A dark line on the frozen panes' inner edges, inside the last frozen column and row.
  EXPECT_EQ(env.Px(shot, g->PinnedWidth() - 1, g->PinnedHeight() + 30), PenRGB(nullptr, 1));
  EXPECT_EQ(env.Px(shot, g->PinnedWidth() + 30, g->PinnedHeight() - 1), PenRGB(nullptr, 1));
  EXPECT_EQ(env.Px(shot, g->PinnedWidth() - 2, g->PinnedHeight() + 30), PenRGB(nullptr, 2));
  // Just below the pinned rows lies a scrolled row, not one the pinned rows cover.
  const int32_t y = g->PinnedHeight() + 1;
  const TPoint hit = g->MouseToCell(a1.Left + 5, y);
  EXPECT_GT(hit.Y, 10);
  EXPECT_LE(g->CellRect(hit.X, hit.Y).Top, y);
  EXPECT_GE(g->CellRect(hit.X, hit.Y).Bottom, y);

  // The second sheet at 200 %: sizes and text twice as large.
  const Box small = InkInRect(env, shot, Inside(a1), PenRGB(nullptr, 1));
  g->ShowWorksheet(1);
  env.doc.Sheet()->WriteTextAt(0, 0, "top");
  shot = env.Shot();
  EXPECT_EQ(g->PinnedRows(), 1);
  EXPECT_EQ(g->CellRect(2, 1).Right - g->CellRect(2, 1).Left, 2 * width20);
  EXPECT_EQ(g->CellRect(1, 1).Bottom - g->CellRect(1, 1).Top, 2 * g->DefaultLinePixels());
  const Box big = InkInRect(env, shot, Inside(g->CellRect(1, 1)), PenRGB(nullptr, 1));
  EXPECT_GT(big.maxY - big.minY, (small.maxY - small.minY) * 3 / 2);
}

// A file made by another program: frozen at B2, 150 %, a 30-character column B, a 60-point row 3
// holding wrapped, large, turned and bottom-aligned texts, a too wide number in A5, a long
// text in A6 and the merged range C8:E10.
TEST(GridView, AFileFromAnotherProgramShowsItsLayout) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  g->LoadFromFile(std::string(ORLA_TEST_DIR) + "/app/data/sheet_view.xlsx");
  const QImage shot = env.Shot();
  const uint32_t dark = PenRGB(nullptr, 1);
  EXPECT_DOUBLE_EQ(g->Zoom(), 1.5);
  EXPECT_EQ(g->PinnedCols(), 2);
  EXPECT_EQ(g->PinnedRows(), 2);
  // 60 pt at 96 dpi, at 150 %.
  EXPECT_EQ(g->CellRect(1, 3).Bottom - g->CellRect(1, 3).Top, 120);
  EXPECT_GT(g->CellRect(2, 1).Right - g->CellRect(2, 1).Left, 3 * (g->CellRect(3, 1).Right - g->CellRect(3, 1).Left));
  const Box wrapped = InkInRect(env, shot, Inside(g->CellRect(1, 3)), dark);
  EXPECT_GT(wrapped.maxY - wrapped.minY, 40);
  const Box turned = InkInRect(env, shot, Inside(g->CellRect(3, 3)), dark);
  EXPECT_GT(turned.maxY - turned.minY, turned.maxX - turned.minX);
  const Box bottom = InkInRect(env, shot, Inside(g->CellRect(4, 3)), dark);
  EXPECT_GT(bottom.minY, (g->CellRect(4, 3).Top + g->CellRect(4, 3).Bottom) / 2);
  EXPECT_GT(InkInRect(env, shot, Inside(g->CellRect(2, 6)), dark).count, 0);  // A6 runs into B6
  // The merged range scrolled in beside the pinned column.
  g->ScrollTo(g->CellRect(3, 1).Left - g->PinnedWidth(), 0);
  const QImage scrolled = env.Shot();
  const TRect merged = g->CellRangeRect(3, 8, 5, 10);
  ASSERT_LE(merged.Right, g->ViewWidth());
  const Box m = InkInRect(env, scrolled, merged, dark);
  EXPECT_NEAR((m.minX + m.maxX) / 2.0, (merged.Left + merged.Right) / 2.0, 4.0);
  EXPECT_NEAR((m.minY + m.maxY) / 2.0, (merged.Top + merged.Bottom) / 2.0, 6.0);
}

// A column N characters wide is N of the default font's digits as the formats measure them,
// and it shows N - 1 digits (the rest is the padding the formats count in a width): a number
// whole (not shortened or "###"), a text not running into the empty neighbour. A double
// click's fit keeps the padding beside the 20 digits. A row of the common files' default
// height (12.75 pt) holds its text. For each common default font installed, and one always.
TEST(GridView, ColumnsInCharactersHoldThatManyDigits) {
  const struct {
    const char* Font;
    float Size;
  } fonts[] = {{"DejaVu Sans", 10}, {"Carlito", 11}, {"Liberation Sans", 10}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.Font);
    if (!test::HaveMetricFont(f.Font, f.Font)) continue;
    GridEnv env;
    TOfficeGrid* g = env.g;
    TsWorkbook& book = *env.doc.Workbook();
    book.SetDefaultFont(f.Font, f.Size);
    TsWorksheet* ws = env.doc.Sheet();
    const uint32_t dark = PenRGB(nullptr, 1);
    struct Case {
      uint32_t col;  // sheet column; the one after it stays empty
      int n;
      bool number;
    } cases[] = {{0, 8, true}, {2, 15, true}, {4, 20, false}, {6, 5, false}};
    const std::string digits = "12345678901234567890";
    for (const Case& c : cases) {
      if (c.number) ws->WriteNumberAt(2, c.col, std::stod(digits.substr(0, size_t(c.n))));
      else ws->WriteTextAt(2, c.col, digits.substr(0, size_t(c.n)));
      ws->WriteColWidth(c.col, float(c.n + 1), suChars);
    }
    ws->WriteDefaultRowHeight(12.75f, suPoints);
    g->ShowWorksheet(0);
    const QImage shot = env.Shot();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.n);
      const TRect r = g->CellRect(int32_t(c.col) + 1, 3);
      EXPECT_EQ(r.Right - r.Left, std::lround((c.n + 1) * CharPixels(book)));
      ASSERT_LT(r.Right + 40, g->ViewWidth());
      const Box ink = InkInRect(env, shot, {r.Left + 1, r.Top + 1, r.Right + 40, r.Bottom}, dark);
      ASSERT_GT(ink.count, 0);
      EXPECT_LT(ink.maxX, r.Right - 1);                                       // inside its own cell
      EXPECT_GE(ink.maxX - ink.minX + 1, (c.n - 1) * DrawnDigitPixels(book));  // every digit shown
      // The row of the files' default height holds the text with room above and below.
      EXPECT_GT(ink.minY, r.Top);
      EXPECT_LT(ink.maxY, r.Bottom - 1);
    }

    // Fitting the 20 digits: their width and the padding, stored in characters.
    ws->WriteColWidth(4, 3, suChars);
    g->AutoFitColumn(5);
    const double digits20 = 20 * DrawnDigitPixels(book);
    EXPECT_GE(g->GetColWidth(5), digits20 + TOfficeGrid::kColPaddingPixels - 1);
    EXPECT_LE(g->GetColWidth(5), digits20 + TOfficeGrid::kColPaddingPixels + 2);
    EXPECT_NEAR(ws->GetColWidth(4, suChars) * CharPixels(book), g->GetColWidth(5), 0.5);
  }
}

// A sheet another program made with set widths (1.6 in and 0.75 in) shows them at the size
// that program draws at 96 dpi, the 8 digits of the narrow column inside it; saved again, the
// widths are the ones read.
TEST(GridView, AnotherProgramsWidthsShowAndSaveAsRead) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  g->LoadFromFile(std::string(ORLA_TEST_DIR) + "/app/data/lo_widths.xlsx");
  const QImage shot = env.Shot();
  const double wideChars = env.doc.Sheet()->GetColWidth(1, suChars), narrowChars = env.doc.Sheet()->GetColWidth(2, suChars);
  EXPECT_NEAR(g->GetColWidth(2), 1.6 * 96, 1);
  EXPECT_NEAR(g->GetColWidth(3), 0.75 * 96, 1);
  const TRect c1 = g->CellRect(3, 1);
  const Box ink = InkInRect(env, shot, {c1.Left + 1, c1.Top + 1, c1.Right + 40, c1.Bottom}, PenRGB(nullptr, 1));
  ASSERT_GT(ink.count, 0);
  EXPECT_LT(ink.maxX, c1.Right - 1);

  const std::string path = TempFile("lo_widths.xlsx");
  env.doc.Save(path);
  TsWorkbook back;
  back.ReadFromFile(path, sfidOOXML);
  std::remove(path.c_str());
  EXPECT_NEAR(back.GetFirstWorksheet()->GetColWidth(1, suChars), wideChars, 1.0 / 256);
  EXPECT_NEAR(back.GetFirstWorksheet()->GetColWidth(2, suChars), narrowChars, 1.0 / 256);
  EXPECT_NEAR(wideChars, 18.14, 0.01);  // as the file says
}

// The column widths and row heights, in inches, of the first table of a flat .ods LibreOffice
// wrote, line by line (a repeated line once for each of the first `limit` repeats).
struct LoSizes {
  std::vector<double> Cols, Rows;
};

LoSizes FodsSizes(const std::string& fods, size_t limit = 64) {
  LoSizes out;
  std::map<std::string, double> styles;
  const std::regex style(R"re(<style:style style:name="([^"]+)" style:family="table-(?:column|row)"[^>]*>\s*)re"
                         R"re(<style:table-(?:column|row)-properties[^>]*style:(?:column-width|row-height)="([0-9.]+)(in|cm)")re");
  for (auto it = std::sregex_iterator(fods.begin(), fods.end(), style); it != std::sregex_iterator(); ++it)
    styles[(*it)[1]] = std::stod((*it)[2]) / ((*it)[3] == "cm" ? 2.54 : 1.0);
  const std::regex line(R"re(<table:table-(column|row) ([^>]*)>)re");
  const std::regex name(R"re(table:style-name="([^"]+)")re"), repeated(R"re(number-(?:columns|rows)-repeated="([0-9]+)")re");
  const size_t first = fods.find("<table:table ");
  if (first == std::string::npos) return out;
  for (auto it = std::sregex_iterator(fods.begin() + long(first), fods.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string attrs = (*it)[2];
    std::smatch m, r;
    if (!std::regex_search(attrs, m, name) || !styles.count(m[1])) continue;
    std::vector<double>& into = (*it)[1] == "column" ? out.Cols : out.Rows;
    const size_t times = std::regex_search(attrs, r, repeated) ? std::stoul(r[1]) : 1;
    for (size_t i = 0; i < times && into.size() < limit; ++i) into.push_back(styles[m[1]]);
    if (out.Cols.size() >= limit && out.Rows.size() >= limit) break;
  }
  return out;
}

// Columns and rows are as many pixels at 100 % as LibreOffice gives the same .xlsx (its .ods
// conversion's lengths at 96 dpi), within one, for the common programs' default fonts; a
// sheet with no row height set has LibreOffice's own default row, a line of its font.
TEST(GridView, SizesAsLibreOfficeGivesThem) {
  if (!test::HaveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const struct {
    const char *Font, *Twin;
    float Size;
  } fonts[] = {{"Carlito", "Calibri", 11}, {"Liberation Sans", "Arial", 10}};
  for (const auto& f : fonts)
    if (!test::HaveMetricFont(f.Font, f.Twin))
      GTEST_SKIP() << f.Font << " is not installed: LibreOffice would measure a substitute";
  const double chars[] = {1, 3, 8.43, 9.140625, 12.7109375, 20, 55.5};
  const uint32_t n = std::size(chars);
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.Font);
    const std::string path = TempFile(std::string(f.Twin) + ".xlsx");
    {
      TsWorkbook book;
      book.SetDefaultFont(f.Font, f.Size);
      TsWorksheet* ws = book.AddWorksheet("Sizes");
      for (uint32_t c = 0; c < n; ++c) {
        ws->WriteColWidth(c, float(chars[c]), suChars);
        ws->WriteNumberAt(0, c, c);
      }
      // The common programs' default: 8 digits and the padding.
      ws->WriteDefaultColWidth(float(book.BaseColWidthToUnits(8)), book.Units);
      ws->WriteRowHeight(2, 30, suPoints);
      ws->WriteRowHeight(3, 9.75, suPoints);
      book.WriteToFile(path, sfidOOXML, true);
    }
    const LoSizes lo = FodsSizes(test::SofficeConvertFile(path, "fods"));
    GridEnv env;
    TOfficeGrid* g = env.g;
    g->LoadFromFile(path);
    std::remove(path.c_str());
    ASSERT_GT(lo.Cols.size(), size_t{n});
    ASSERT_GT(lo.Rows.size(), 3u);
    for (uint32_t c = 0; c <= n; ++c)
      EXPECT_NEAR(g->GetColWidth(int32_t(c) + 1), lo.Cols[c] * 96, 1.0) << "column " << c;
    for (uint32_t r : {2u, 3u}) EXPECT_NEAR(g->GetRowHeight(int32_t(r) + 1), lo.Rows[r] * 96, 1.0) << "row " << r;
  }
  // LibreOffice's own sheets are in Liberation Sans 10, their rows a line of it.
  const LoSizes own = FodsSizes(test::SofficeConvert("1\n", "row.csv", "fods"));
  ASSERT_FALSE(own.Rows.empty());
  GridEnv env;
  env.doc.Workbook()->SetDefaultFont("Liberation Sans", 10);
  env.doc.Sheet()->WriteNumberAt(0, 0, 1);
  env.g->ShowWorksheet(0);
  EXPECT_NEAR(env.g->GetRowHeight(1), own.Rows[0] * 96, 1.0);
  EXPECT_NEAR(env.g->GetRowHeight(5), own.Rows[0] * 96, 1.0);
}

TEST(GridView, NumbersTooWideAndTextRunningIntoNeighbours) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = PenRGB(nullptr, 1);
  g->SetColWidth(1, 40);
  ws->WriteNumberFormatAt(0, 0, nfCustom, "0");
  ws->WriteNumberAt(0, 0, 123456789012.0);              // A1: too wide, fixed format
  ws->WriteNumberAt(1, 0, 3.14159265358979);            // A2: too wide, General
  ws->WriteTextAt(3, 1, "a long text that runs on over several cells");  // B4 runs right ...
  ws->WriteTextAt(3, 4, "x");                           // ... up to E4
  ws->WriteHorAlignmentAt(5, 4, haRight);
  ws->WriteTextAt(5, 4, "runs a long way to the left side");  // E6 runs left over C6 and D6
  ws->WriteNumberAt(7, 1, 1234567890123456.0);          // B8: a number never runs on
  env.ClickCell(9, 20);
  QImage shot = env.Shot();

  // A1 shows as many "#" as fit, right-aligned: the same ink as such a text.
  const TRect r1 = g->CellRect(1, 1);
  const int hash = testing::DrawnTextPixels(*env.doc.Workbook(), "#");
  ws->WriteHorAlignmentAt(2, 0, haRight);
  ws->WriteTextAt(2, 0, std::string(size_t((r1.Right - r1.Left - 1 - 2) / hash), '#'));
  shot = env.Shot();
  const Box hashes = InkInRect(env, shot, g->CellRect(1, 1), dark);
  EXPECT_EQ(hashes.xs, InkInRect(env, shot, g->CellRect(1, 3), dark).xs);
  EXPECT_GT(hashes.minX, r1.Left);
  // A2 keeps fewer digits and fits: no ink on its left edge, not "#".
  const Box pi = InkInRect(env, shot, g->CellRect(1, 2), dark);
  EXPECT_GT(pi.minX, g->CellRect(1, 2).Left + 1);
  EXPECT_NE(pi.xs, InkInRect(env, shot, g->CellRect(1, 1), dark).xs);

  // B4's text shows in C4 and D4, not in E4 (which has its own text).
  EXPECT_GT(InkInRect(env, shot, Inside(g->CellRect(3, 4)), dark).count, 0);
  EXPECT_GT(InkInRect(env, shot, Inside(g->CellRect(4, 4)), dark).count, 0);
  const Box e4 = InkInRect(env, shot, Inside(g->CellRect(5, 4)), dark);
  ws->WriteTextAt(3, 4, "");
  ws->WriteTextAt(20, 20, "x");  // elsewhere: E4 is repainted without its own "x" ...
  shot = env.Shot();
  EXPECT_GT(InkInRect(env, shot, Inside(g->CellRect(5, 4)), dark).count, e4.count);  // ... and gets B4's
  const TRect e4r = g->CellRect(5, 4);  // over E4's grid line
  EXPECT_EQ(InkInRect(env, shot, {e4r.Left, e4r.Top + 1, e4r.Left + 1, e4r.Bottom}, PenRGB(nullptr, 0)).count, 0);
  // Writing into C4 cuts B4's text at B4's edge.
  ws->WriteTextAt(3, 2, "");
  ws->WriteTextAt(3, 2, "c");
  shot = env.Shot();
  const Box c4 = InkInRect(env, shot, Inside(g->CellRect(3, 4)), dark);
  EXPECT_LT(c4.maxX, g->CellRect(3, 4).Left + 15);
  // E6 runs left into D6, over E6's own grid line; B8's number stays in B8.
  EXPECT_GT(InkInRect(env, shot, Inside(g->CellRect(4, 6)), dark).count, 0);
  for (int32_t col : {4, 5}) {
    const TRect r = g->CellRect(col, 6);
    EXPECT_EQ(InkInRect(env, shot, {r.Left, r.Top + 1, r.Left + 1, r.Bottom}, PenRGB(nullptr, 0)).count, 0) << col;
  }
  EXPECT_EQ(InkInRect(env, shot, Inside(g->CellRect(3, 8)), dark).count, 0);
  EXPECT_EQ(InkInRect(env, shot, Inside(g->CellRect(1, 8)), dark).count, 0);
}

TEST(GridView, MergedRangesFontsWrapAlignmentAndRotation) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const uint32_t dark = PenRGB(nullptr, 1);
  // B2:D3 merged, its text centred over the range.
  ws->WriteHorAlignmentAt(1, 1, haCenter);
  ws->WriteTextAt(1, 1, "merged text");
  ws->MergeCells(1, 1, 2, 3);
  // Row 6 tall: top, bottom, wrapped, rotated and a large font side by side.
  g->SetRowHeight(6, 90);
  ws->WriteVertAlignmentAt(5, 1, vaTop);
  ws->WriteTextAt(5, 1, "top");
  ws->WriteVertAlignmentAt(5, 2, vaBottom);
  ws->WriteTextAt(5, 2, "low");
  ws->WriteTextAt(5, 3, "words that wrap onto lines");
  SetFormat(ws, 5, 3, uffWordWrap, [](TsCellFormat&) {});
  ws->WriteTextAt(5, 4, "turned");
  SetFormat(ws, 5, 4, uffTextRotation, [](TsCellFormat& f) { f.TextRotation = rt90DegreeCounterClockwiseRotation; });
  ws->WriteTextAt(5, 5, "Big");
  ws->WriteFont(ws->GetCell(5, 5), "DejaVu Serif", 24, {}, scBlack);
  ws->WriteTextAt(5, 6, "Big");
  env.ClickCell(9, 20);
  g->RedrawAll();
  const QImage shot = env.Shot();

  const TRect range = g->CellRangeRect(2, 2, 4, 3);
  const Box m = InkInRect(env, shot, range, dark);
  ASSERT_GT(m.count, 0);
  EXPECT_NEAR((m.minX + m.maxX) / 2.0, (range.Left + range.Right) / 2.0, 3.0);
  EXPECT_LT(m.minX, g->CellRect(3, 2).Left);  // wider than its first cell
  EXPECT_GT(m.maxX, g->CellRect(3, 2).Left);
  // No grid lines inside the range.
  const TRect c2 = g->CellRect(3, 2), b3 = g->CellRect(2, 3);
  EXPECT_EQ(env.Px(shot, c2.Left, c2.Top + 2), PenRGB(nullptr, 2));
  EXPECT_EQ(env.Px(shot, b3.Left + 2, b3.Top), PenRGB(nullptr, 2));
  const TRect c3 = g->CellRect(3, 3);
  EXPECT_NE(env.Px(shot, c3.Left, c3.Top), PenRGB(nullptr, 0));  // nor where they cross

  const Box top = InkInRect(env, shot, Inside(g->CellRect(2, 6)), dark);
  const Box low = InkInRect(env, shot, Inside(g->CellRect(3, 6)), dark);
  ASSERT_GT(top.count, 0);
  ASSERT_GT(low.count, 0);
  EXPECT_LT(top.maxY, low.minY);
  const TRect wr = g->CellRect(4, 6);
  const Box wrap = InkInRect(env, shot, Inside(wr), dark);
  EXPECT_GT(wrap.maxY - wrap.minY, 3 * 13);  // several lines
  EXPECT_LT(wrap.maxX, wr.Right);
  const Box turned = InkInRect(env, shot, Inside(g->CellRect(5, 6)), dark);
  ASSERT_GT(turned.count, 0);
  EXPECT_GT(turned.maxY - turned.minY, 2 * (turned.maxX - turned.minX));
  const Box big = InkInRect(env, shot, Inside(g->CellRect(6, 6)), dark);
  const Box plain = InkInRect(env, shot, Inside(g->CellRect(7, 6)), dark);
  ASSERT_GT(plain.count, 0);
  EXPECT_GT(big.maxY - big.minY, 3 * (plain.maxY - plain.minY) / 2);
}

TEST(GridView, HostileSizesFontsMergesAndPanesStayWithinBounds) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> widths{1e9f, -1.0f, nan, std::numeric_limits<float>::infinity(), 0.0f};
  for (size_t i = 0; i < widths.size(); ++i) {
    TCol* c = ws->GetCol(uint32_t(i));
    c->ColWidthType = cwtCustom;
    c->Width = widths[i];
    TRow* r = ws->GetRow(uint32_t(i));
    r->RowHeightType = rhtCustom;
    r->Height = widths[i];
  }
  for (float size : {0.0f, 4000.0f, -3.0f, nan}) {
    TCell* cell = ws->WriteTextAt(6, 1, "font");
    ws->WriteFont(cell, "DejaVu Sans", size, {}, scBlack);
  }
  TCell* huge = ws->WriteTextAt(7, 1, "huge");
  ws->WriteFont(huge, "DejaVu Sans", 4000, {}, scBlack);
  ws->WriteTextAt(0, 0, "corner");
  ws->WriteHorAlignmentAt(0, 0, haCenter);
  ws->MergeCellsFromFile(0, 0, 1048575, 16383);  // the whole sheet, as a file may claim
  ws->WriteTextAt(10, 8, "tall");
  ws->WriteHorAlignmentAt(10, 8, haCenter);
  ws->MergeCellsFromFile(10, 8, 20000, 9);  // a range far taller than any view
  ws->Options.Include(soHasFrozenPanes);
  ws->LeftPaneWidth = 16000;
  ws->TopPaneHeight = 1000000;
  ws->SetZoomFactor(1e9);
  g->ShowWorksheet(0);
  env.Shot();
  for (int32_t c = 1; c <= 5; ++c) {
    EXPECT_GE(g->GetColWidth(c), 0) << c;
    EXPECT_LE(g->GetColWidth(c), TOfficeGrid::MaxColPixels * 4) << c;
    EXPECT_GE(g->GetRowHeight(c), 0) << c;
    EXPECT_LE(g->GetRowHeight(c), TOfficeGrid::MaxRowPixels * 4) << c;
  }
  EXPECT_LE(g->PinnedWidth(), g->ViewWidth() * 3 / 4);
  EXPECT_LE(g->PinnedHeight(), g->ViewHeight() * 3 / 4);
  g->ScrollTo(1 << 20, 1 << 20);
  env.Shot();
  g->ScrollTo(0, 10000 * 20);  // the middle of the tall range
  env.Shot();
  ws->SetZoomFactor(-5);
  g->ShowWorksheet(0);
  env.Shot();
  EXPECT_GT(g->GetColWidth(10), 0);
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// A row without a height of its own takes the height of its tallest font, measured when its
// cells change; a set height stays, and an absurd font stops at the largest row height.
TEST(GridView, RowsWithoutAHeightGrowToTheirTallestFont) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  const int32_t plain = g->GetRowHeight(1);
  ws->WriteTextAt(0, 0, "plain");
  ws->WriteFont(ws->WriteTextAt(1, 0, "big"), "Arial", 30, {}, scBlack);
  ws->WriteFont(ws->WriteTextAt(2, 0, "huge"), "Arial", 4000, {}, scBlack);
  ws->WriteFont(ws->WriteTextAt(3, 0, "set"), "Arial", 30, {}, scBlack);
  ws->WriteRowHeight(3, 12, suPoints);
  g->ShowWorksheet(0);
  env.Shot();
  EXPECT_EQ(g->GetRowHeight(1), plain);
  const int32_t big = g->GetRowHeight(2);
  EXPECT_GT(big, 2 * plain);
  EXPECT_GT(g->GetRowHeight(3), big);
  EXPECT_LE(g->GetRowHeight(3), TOfficeGrid::MaxRowPixels);
  EXPECT_LT(g->GetRowHeight(4), big);
  // The big text gone, its row shrinks back.
  ws->WriteTextAt(1, 0, "");
  ws->WriteFont(ws->FindCell(1, 0), "Arial", 10, {}, scBlack);
  env.Shot();
  EXPECT_EQ(g->GetRowHeight(2), plain);
}

// Wrapped text is measured at its column's width: the row grows when the column narrows and
// shrinks when it widens, by a border drag or the size question alike. Ten thousand lines stop
// at the largest row height (409 points) without a hang.
TEST(GridView, WrappedRowsFollowTheirColumnsWidth) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  auto wrapped = [&](uint32_t row, uint32_t col, const std::string& text) {
    ws->WriteTextAt(row, col, text);
    SetFormat(ws, row, col, uffWordWrap, [](TsCellFormat&) {});
  };
  wrapped(0, 1, "several words that wrap onto lines");
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "line\n";
  wrapped(1, 2, many);
  g->ShowWorksheet(0);
  env.Shot();
  const int32_t plain = g->GetRowHeight(3);
  const int32_t at60 = g->GetRowHeight(1);
  EXPECT_GT(at60, plain);
  g->SetColWidth(2, 30);  // narrower: more lines
  env.Shot();
  const int32_t at30 = g->GetRowHeight(1);
  EXPECT_GT(at30, at60);
  g->SetColWidth(2, 600);  // wide enough for one line
  env.Shot();
  EXPECT_LT(g->GetRowHeight(1), at60);
  EXPECT_LE(g->GetRowHeight(1), plain + 1);
  const int32_t limit = static_cast<int32_t>(std::lround(409.0 / g->PointsPerPixel()));
  EXPECT_LE(g->GetRowHeight(2), std::min(limit, TOfficeGrid::MaxRowPixels));
  EXPECT_GE(g->GetRowHeight(2), std::min(limit, TOfficeGrid::MaxRowPixels) - 1);
  EXPECT_EQ(g->GetRowHeight(3), plain);
}

}  // namespace
}  // namespace orla
