// Builds a small styled sales table from scratch and saves it as .xlsx: a merged title, a bold
// header row on a coloured fill, currency and percentage formats and a SUM formula.
//   styled_xlsx OUT.xlsx
#include <cstdio>
#include <exception>

#include <orla/model/workbook.h>
#include <orla/model/worksheet.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: styled_xlsx OUT.xlsx\n");
    return 2;
  }
  using namespace orla;
  // Colours are 0x00BBGGRR numbers.
  const TsColor kHeaderFill = 0x00D3EAD9;  // light green
  const TsColor kTitleColor = 0x00704214;  // dark blue
  try {
    TsWorkbook book;
    TsWorksheet* sheet = book.AddWorksheet("Sales");

    TCell* title = sheet->WriteTextAt(0, 0, "Sales by region");
    sheet->WriteFont(title, "Arial", 14, {fssBold}, kTitleColor);
    sheet->WriteHorAlignment(title, haCenter);
    sheet->MergeCells(0, 0, 0, 2);  // A1:C1

    const char* headers[] = {"Region", "Revenue", "Share"};
    for (uint32_t col = 0; col < 3; ++col) {
      TCell* cell = sheet->WriteTextAt(1, col, headers[col]);
      sheet->WriteFontStyle(cell, {fssBold});
      sheet->WriteBackgroundColor(cell, kHeaderFill);
    }

    const struct { const char* region; double revenue; } rows[] = {
        {"North", 1250.5}, {"South", 980.25}, {"West", 1510}};
    uint32_t row = 2;
    for (const auto& r : rows) {
      sheet->WriteTextAt(row, 0, r.region);
      sheet->WriteCurrency(sheet->GetCell(row, 1), r.revenue, nfCurrency, "#,##0.00 \"EUR\"");
      // Each region's share of the total in B6, shown as a percentage.
      sheet->WriteFormulaAt(row, 2, "B" + std::to_string(row + 1) + "/$B$6");
      sheet->WriteNumberFormatAt(row, 2, nfPercentage, "0.0%");
      ++row;
    }
    TCell* label = sheet->WriteTextAt(5, 0, "Total");
    sheet->WriteFontStyle(label, {fssBold});
    sheet->WriteFormulaAt(5, 1, "SUM(B3:B5)");
    sheet->WriteNumberFormatAt(5, 1, nfCurrency, "#,##0.00 \"EUR\"");
    sheet->WriteColWidth(0, 16, suChars);

    book.CalcFormulas();  // so that the file carries the formulas' results
    book.WriteToFile(argv[1], sfidOOXML, /*overwrite=*/true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
