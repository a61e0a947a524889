// What other programs make of a workbook read from .ods and saved again: row heights in .xlsx
// and .xls, cell styles and column widths in .ods. Where LibreOffice is installed, it reads
// the files ORLA wrote as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"
#include "../soffice_oracle.h"

namespace orla {
namespace {

std::string Save(TsWorkbook& wb, TsSpreadFormatID format) {
  TMemoryStream out;
  wb.WriteToStream(out, format);
  return out.TakeData();
}

void Load(TsWorkbook& wb, const std::string& data, TsSpreadFormatID format) {
  TMemoryStream in(data);
  wb.ReadFromStream(in, format);
}

bool RowHidden(const TsWorksheet* sheet, uint32_t row) {
  const TRow* r = sheet->FindRow(row);
  return r && r->Hidden;
}

std::string Fixture(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/ods/data/" + name;
}

// LibreOffice writes a whole-row format as a row of styled cells and ends the table with a
// million repeated empty rows; rows that only carry a format have no height of their own.
// Saved as .xlsx or .xls they keep the sheet's height: none is 0, none hidden.
TEST(OdsInterchange, FormattedRowsKeepTheirHeight) {
  TsWorkbook source;
  source.ReadFromFile(Fixture("row-formats-libreoffice.ods"));
  const TsWorksheet* s = source.GetWorksheetByIndex(0);
  ASSERT_TRUE(s);
  ASSERT_NE(s->FindRow(2), nullptr);  // the bold row is a row format
  EXPECT_NEAR(s->GetDefaultRowHeight(suPoints), 15.0, 0.01);
  const struct {
    TsSpreadFormatID format;
    const char* name;
  } targets[] = {{sfidOOXML, "rows.xlsx"}, {sfidBIFF8, "rows.xls"}};
  for (const auto& t : targets) {
    const std::string data = Save(source, t.format);
    TsWorkbook back;
    Load(back, data, t.format);
    const TsWorksheet* b = back.GetWorksheetByIndex(0);
    ASSERT_TRUE(b) << t.name;
    for (uint32_t r = 0; r < 6; ++r) {
      EXPECT_NEAR(b->GetRowHeight(r, suPoints), s->GetRowHeight(r, suPoints), 0.05) << t.name << " row " << r;
      EXPECT_FALSE(RowHidden(b, r)) << t.name << " row " << r;
    }
    if (!test::HaveSoffice()) continue;
    // LibreOffice's reading, as an .ods ORLA reads back.
    const std::string viaLo = test::SofficeConvert(data, t.name, "ods");
    ASSERT_FALSE(viaLo.empty()) << t.name;
    TsWorkbook lo;
    Load(lo, viaLo, sfidOpenDocument);
    const TsWorksheet* l = lo.GetWorksheetByIndex(0);
    ASSERT_TRUE(l) << t.name;
    for (uint32_t r = 0; r < 6; ++r) {
      EXPECT_NEAR(l->GetRowHeight(r, suPoints), 15.0, 0.5) << t.name << " row " << r << " in LibreOffice";
      EXPECT_FALSE(RowHidden(l, r)) << t.name << " row " << r << " in LibreOffice";
    }
  }
}

// A cell with the default format in a column with a default cell style names the default
// style: read back, by ORLA or LibreOffice, a TRUE in a currency column is not "€ 1.00".
TEST(OdsInterchange, DefaultFormatCellInStyledColumn) {
  TsWorkbook wb;
  TsWorksheet* s = wb.AddWorksheet("Money");
  TsCellFormat currency;
  currency.NumberFormatIndex = wb.AddNumberFormat("\"€\" #,##0.00");
  currency.UsedFormattingFields.Include(uffNumberFormat);
  const int32_t money = wb.AddCellFormat(currency);
  s->WriteColFormatIndex(1, money);
  s->WriteTextAt(0, 0, "x");
  s->WriteBooleanAt(0, 1, true)->FormatIndex = 0;
  s->WriteNumberAt(1, 1, 1)->FormatIndex = 0;
  s->WriteNumberAt(2, 1, 2.5);  // takes the column's format
  ASSERT_EQ(s->FindCell(2, 1)->FormatIndex, money);
  const std::string ods = Save(wb, sfidOpenDocument);
  TsWorkbook back;
  Load(back, ods, sfidOpenDocument);
  const TsWorksheet* b = back.GetWorksheetByIndex(0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ReadAsTextAt(0, 1), "TRUE");
  EXPECT_EQ(b->ReadAsTextAt(1, 1), "1");
  EXPECT_EQ(b->ReadAsTextAt(2, 1), s->ReadAsTextAt(2, 1));
  EXPECT_EQ(b->ReadAsTextAt(2, 1), "€ 2.50");
  EXPECT_GT(b->GetColFormatIndex(1), 0);
  if (!test::HaveSoffice()) return;
  const std::string csv = test::SofficeConvert(ods, "money.ods", "csv:\"Text - txt - csv (StarCalc)\":44,34,76,1,,0,false,true,true");
  EXPECT_EQ(csv.substr(0, csv.find_last_not_of("\r\n") + 1), "x,TRUE\n,1\n,€ 2.50") << csv;
}

// Column widths read from .xlsx and .xls are counts of the default font's digit; saved as .ods
// they are the lengths LibreOffice gives the same source file (its own .ods conversion, in
// inches: columns A-F, then a default column), and saved back they are the source's counts.
TEST(OdsInterchange, ColumnWidthsAsTheSourceProgramShows) {
  const struct {
    const char* File;
    TsSpreadFormatID Format;
    double Inches[7];
    const char* Font;  // the source's default font, and its metric twin
    const char* Twin;
  } cases[] = {
      {"colwidths-calibri.xlsx", sfidOOXML, {0.2311, 0.65, 0.6689, 0.9638, 2.3126, 0.039, 0.6689},
       "Calibri", "Carlito"},
      {"colwidths-times.xls", sfidBIFF8, {0.2909, 0.8189, 0.8291, 1.2146, 2.9161, 0.048, 0.8291},
       "Times New Roman", "Liberation Serif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TsWorkbook source;
    source.ReadFromFile(Fixture(c.File));
    const TsWorksheet* s = source.GetWorksheetByIndex(0);
    ASSERT_TRUE(s);
    TsWorkbook ods;
    Load(ods, Save(source, sfidOpenDocument), sfidOpenDocument);
    const TsWorksheet* o = ods.GetWorksheetByIndex(0);
    ASSERT_TRUE(o);
    for (uint32_t col = 0; col < 7; ++col) {
      const double in = o->GetColWidth(col, suInches);
      // 1 %, and a tenth of a pixel for the narrowest column, which LibreOffice snaps; never
      // more than a pixel at 100 %.
      EXPECT_NEAR(in, c.Inches[col], std::max(c.Inches[col] * 0.01, 0.001)) << "column " << col;
      EXPECT_NEAR(in * 96, c.Inches[col] * 96, 1.0) << "column " << col << " in pixels";
    }
    // Back from .ods, as the format's own width in characters.
    const std::string saved = Save(ods, c.Format);
    TsWorkbook back;
    Load(back, saved, c.Format);
    const TsWorksheet* b = back.GetWorksheetByIndex(0);
    ASSERT_TRUE(b);
    for (uint32_t col = 0; col < 7; ++col)
      EXPECT_NEAR(b->GetColWidth(col, suChars), s->GetColWidth(col, suChars), 0.01) << "column " << col;
    if (!test::HaveSoffice()) {
      std::printf("skipped: LibreOffice's widths of %s need LibreOffice (soffice)\n", c.File);
      continue;
    }
    if (!test::HaveMetricFont(c.Font, c.Twin)) {
      std::printf("skipped: LibreOffice's widths of %s need the font %s or %s\n", c.File, c.Font,
                  c.Twin);
      continue;
    }
    // LibreOffice shows that file as it shows the source (in .xls, columns without a record
    // get a padding of its own: custom widths only).
    const std::string viaLo = test::SofficeConvert(saved, c.Format == sfidBIFF8 ? "w.xls" : "w.xlsx", "ods");
    ASSERT_FALSE(viaLo.empty());
    TsWorkbook lo;
    Load(lo, viaLo, sfidOpenDocument);
    const TsWorksheet* l = lo.GetWorksheetByIndex(0);
    ASSERT_TRUE(l);
    for (uint32_t col = 0; col < 7; ++col) {
      if (c.Format == sfidBIFF8 && s->FindCol(col) == nullptr) continue;
      EXPECT_NEAR(l->GetColWidth(col, suInches), c.Inches[col], std::max(c.Inches[col] * 0.01, 0.001))
          << "column " << col << " in LibreOffice";
      EXPECT_NEAR(l->GetColWidth(col, suInches) * 96, c.Inches[col] * 96, 1.0)
          << "column " << col << " in LibreOffice, in pixels";
    }
  }
}

std::string PartOf(const std::string& package, const std::string& name) {
  TMemoryStream in(package), out;
  if (!UnzipToStream(in, name, out)) return {};
  return out.DataString();
}

// The width attributes of a sheet part's columns, in order.
std::vector<std::string> ColWidthTexts(const std::string& sheetXml) {
  std::vector<std::string> out;
  for (size_t at = sheetXml.find("<col "); at != std::string::npos; at = sheetXml.find("<col ", at + 1)) {
    const size_t w = sheetXml.find(" width=\"", at);
    if (w == std::string::npos) break;
    out.push_back(sheetXml.substr(w + 8, sheetXml.find('"', w + 8) - (w + 8)));
  }
  return out;
}

// Widths in characters of the default font, from one character to a hundred, including the
// common programs' 1/256 steps: written to .xlsx, read and written again, the attributes come
// back as they were; in .ods and .xls they keep their lengths.
TEST(OdsInterchange, ColumnWidthsOfTheDefaultFontKeptThroughSaves) {
  const double chars[] = {1, 3, 8.43, 9.140625, 12.7109375, 30, 100};
  const struct {
    const char* Font;
    float Size;
  } fonts[] = {{"Carlito", 11}, {"Liberation Sans", 10}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.Font);
    TsWorkbook wb;
    wb.SetDefaultFont(f.Font, f.Size);
    TsWorksheet* s = wb.AddWorksheet("Widths");
    for (uint32_t c = 0; c < std::size(chars); ++c) {
      s->WriteColWidth(c, static_cast<float>(chars[c]), suChars, cwtCustom);
      s->WriteNumberAt(0, c, c);
    }
    const std::string xlsx = Save(wb, sfidOOXML);
    const std::vector<std::string> texts = ColWidthTexts(PartOf(xlsx, "xl/worksheets/sheet1.xml"));
    ASSERT_GE(texts.size(), std::size(chars));
    EXPECT_EQ(texts[2], "8.43");
    EXPECT_EQ(texts[4], "12.7109375");
    TsWorkbook read;
    Load(read, xlsx, sfidOOXML);
    EXPECT_EQ(ColWidthTexts(PartOf(Save(read, sfidOOXML), "xl/worksheets/sheet1.xml")), texts);
    const struct {
      TsSpreadFormatID Format;
      double Tolerance;  // characters: .ods keeps lengths to a micrometre, .xls counts 1/256 of one
    } others[] = {{sfidOpenDocument, 1e-3}, {sfidBIFF8, 0.5 / 256}};
    for (const auto& o : others) {
      TsWorkbook again;
      Load(again, Save(read, o.Format), o.Format);
      for (uint32_t c = 0; c < std::size(chars); ++c)
        EXPECT_NEAR(again.GetWorksheetByIndex(0)->GetColWidth(c, suChars), chars[c], o.Tolerance)
            << "format " << o.Format << " column " << c;
    }
  }
}

}  // namespace
}  // namespace orla
