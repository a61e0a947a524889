// Reading XML Spreadsheet 2003 documents: ORLA's own output read back cell by cell (with the
// row scanner and with expat alone), documents in the forms other programs write, recognition
// by content, and hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/conversions.h"
#include "base/exceptions.h"
#include "base/streams.h"
#include "formats/ooxml/xml2003.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "numformat/nf_sections.h"
#include "formula/formula.h"

namespace orla {
namespace {

using ::testing::HasSubstr;

std::string Save(TsWorkbook& wb) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidExcelXML);
  return out.TakeData();
}

void Load(TsWorkbook& wb, const std::string& doc) {
  wb.Options.Include(boReadFormulas);
  TMemoryStream in(doc);
  wb.ReadFromStream(in, sfidExcelXML);
}

std::string FontText(const TsWorkbook& wb, int32_t index) {
  const TsFont* f = wb.GetFont(index);
  if (!f) return "?";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s/%.2f/%u/%s/%d", f->FontName.c_str(), f->Size, f->Style.Bits(),
                ColorToHTMLColorStr(f->Color).c_str(), static_cast<int>(f->Position));
  return buf;
}

// A workbook as text: per sheet its settings, names, columns and rows, then every cell with
// its value, formula, format, comment, link and merge.
std::string Dump(TsWorkbook& wb) {
  std::string out;
  char buf[512];
  out += "font " + FontText(wb, 0) + "\n";
  for (const TsDefinedName& n : wb.DefinedNames().Items())
    out += "name " + n.Name + " " + std::to_string(n.Scope) + " " + n.Formula + (n.Hidden ? " hidden" : "") + "\n";
  for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) {
    TsWorksheet* s = wb.GetWorksheetByIndex(i);
    std::snprintf(buf, sizeof buf, "sheet %s options %u panes %d %d default %.2f %.2f\n",
                  s->GetName().c_str(), s->Options.Bits(), s->LeftPaneWidth, s->TopPaneHeight,
                  s->GetDefaultColWidth(suPoints), s->GetDefaultRowHeight(suPoints));
    out += buf;
    for (uint32_t c = 0; c < 8; ++c)
      if (const TCol* col = s->FindCol(c)) {
        std::snprintf(buf, sizeof buf, "col %u %.2f %d %d\n", c, s->GetColWidth(c, suPoints),
                      static_cast<int>(col->ColWidthType), col->FormatIndex);
        out += buf;
      }
    for (uint32_t r = 0; r < 40; ++r)
      if (const TRow* row = s->FindRow(r); row && row->RowHeightType == rhtCustom) {
        std::snprintf(buf, sizeof buf, "row %u %.2f\n", r, s->GetRowHeight(r, suPoints));
        out += buf;
      }
    for (TCell* cell : s->Cells.GetEnumerator()) {
      std::snprintf(buf, sizeof buf, "%u,%u type %d ", cell->Row, cell->Col, static_cast<int>(cell->ContentType));
      out += buf;
      if (cell->ContentType == ctNumber || cell->ContentType == ctDateTime) {
        const double v = cell->ContentType == ctNumber ? cell->NumberValue : cell->DateTimeValue;
        std::snprintf(buf, sizeof buf, "%.9g", v);
        out += buf;
      } else {
        out += s->ReadAsText(cell);
      }
      if (HasFormula(cell)) out += " =" + s->ReadFormulaAsString(cell, fdExcelA1);
      const TsCellFormat* f = wb.GetPointerToCellFormat(cell->FormatIndex);
      std::snprintf(buf, sizeof buf, " | fields %u font %s align %d/%d rot %d fill %d %s %s",
                    f->UsedFormattingFields.Bits(),
                    f->UsedFormattingFields.Contains(uffFont) ? FontText(wb, f->FontIndex).c_str() : "-",
                    f->HorAlignment, f->VertAlignment, f->TextRotation, f->Background.Style,
                    ColorToHTMLColorStr(f->Background.FgColor).c_str(),
                    ColorToHTMLColorStr(f->Background.BgColor).c_str());
      out += buf;
      if (f->UsedFormattingFields.Contains(uffBorder)) {
        out += " border";
        for (int b = 0; b < 6; ++b)
          if (f->Border.Contains(static_cast<TsCellBorder>(b)))
            out += " " + std::to_string(b) + ":" + std::to_string(f->BorderStyles[b].LineStyle) + ":" +
                   ColorToHTMLColorStr(f->BorderStyles[b].Color);
      }
      if (f->UsedFormattingFields.Contains(uffNumberFormat))
        if (const TsNumFormatParams* p = wb.GetNumberFormat(f->NumberFormatIndex))
          out += " numfmt " + p->GetNumFormatStr();
      if (const TsComment* c = s->FindComment(cell)) out += " comment [" + c->Text + "] by " + c->Author;
      if (const TsHyperlink* h = s->FindHyperlink(cell)) out += " link " + h->Target;
      uint32_t r1, c1, r2, c2;
      if (s->IsMergeBase(cell) && s->FindMergedRange(cell, r1, c1, r2, c2))
        out += " merge " + std::to_string(r2) + "," + std::to_string(c2);
      if (!cell->RichTextParams().empty()) out += " runs " + std::to_string(cell->RichTextParams().size());
      out += "\n";
    }
  }
  return out;
}

// Every kind of content the writer writes.
void BuildSample(TsWorkbook& wb) {
  TsWorksheet* a = wb.AddWorksheet("Data");
  TsWorksheet* b = wb.AddWorksheet("Later sheet");
  a->WriteNumberAt(0, 0, 1.5);
  a->WriteNumberAt(1, 0, -2e-7);
  a->WriteNumberAt(2, 0, 123456789012345.0);
  a->WriteTextAt(0, 1, "a <b> & \"c\"\nline two \xE2\x82\xAC");
  a->WriteBooleanAt(1, 1, true);
  a->WriteBooleanAt(2, 1, false);
  a->WriteErrorValue(a->GetCell(3, 1), errDivideByZero);
  TCell* date = a->GetCell(0, 2);
  a->WriteDateTime(date, 45000.25);
  a->WriteNumberFormat(date, nfCustom, "yyyy-mm-dd hh:mm");
  TCell* time = a->GetCell(1, 2);
  a->WriteDateTime(time, 0.75);
  a->WriteNumberFormat(time, nfCustom, "hh:mm");
  TCell* duration = a->GetCell(2, 2);
  a->WriteDateTime(duration, 30.5);
  a->WriteNumberFormat(duration, nfCustom, "[h]:mm:ss");
  a->WriteFormulaAt(0, 3, "=A1*2+SUM($A$1:A3)");
  a->WriteFormulaAt(1, 3, "=IF(B2,\"yes <&>\",\"no\")");
  a->WriteFormulaAt(2, 3, "='Later sheet'!B2+1");
  a->WriteFormulaAt(3, 3, "=Total*2");
  b->WriteNumberAt(1, 1, 41);
  b->WriteFormulaAt(0, 0, "=Data!A1:A3*2");
  wb.AddDefinedName("Total", "=Data!$A$1:$A$3");
  wb.AddDefinedName("Left", "=Data!A1", 0);
  wb.CalcFormulas();
  // Styles.
  TCell* bold = a->WriteTextAt(5, 0, "bold red");
  a->WriteFont(bold, "Courier New", 14, {fssBold, fssItalic}, scRed);
  TCell* fill = a->WriteNumberAt(5, 1, 7);
  a->WriteBackgroundColor(fill, 0x0000FFFF);
  TCell* pattern = a->WriteNumberAt(5, 2, 8);
  TsCellFormat pf = *wb.GetPointerToCellFormat(pattern->FormatIndex);
  pf.UsedFormattingFields.Include(uffBackground);
  pf.Background = {fsGray25, scBlue, scWhite};
  a->WriteCellFormatRecord(pattern, pf);
  TCell* borders = a->WriteNumberAt(5, 3, 9);
  a->WriteBorders(borders, {cbNorth, cbWest, cbEast, cbSouth, cbDiagUp});
  a->WriteBorderStyle(borders, cbNorth, {lsThick, scBlue});
  a->WriteBorderStyle(borders, cbWest, {lsDashDot, scBlack});
  a->WriteBorderStyle(borders, cbEast, {lsDouble, scRed});
  a->WriteBorderStyle(borders, cbSouth, {lsHair, scBlack});
  a->WriteBorderStyle(borders, cbDiagUp, {lsMediumDashDotDot, scGreen});
  TCell* aligned = a->WriteTextAt(6, 0, "wrapped");
  TsCellFormat af = *wb.GetPointerToCellFormat(aligned->FormatIndex);
  af.UsedFormattingFields.Include(uffHorAlign);
  af.UsedFormattingFields.Include(uffVertAlign);
  af.UsedFormattingFields.Include(uffWordWrap);
  af.UsedFormattingFields.Include(uffTextRotation);
  af.HorAlignment = haCenter;
  af.VertAlignment = vaTop;
  af.TextRotation = rt90DegreeCounterClockwiseRotation;
  a->WriteCellFormatRecord(aligned, af);
  TCell* percent = a->WriteNumberAt(6, 1, 0.125);
  a->WriteNumberFormat(percent, nfCustom, "0.0%");
  // Structure.
  a->WriteTextAt(8, 0, "merged");
  a->MergeCells(8, 0, 9, 2);
  a->WriteCommentAt(10, 0, "note\nsecond line");
  a->FindComment(a->FindCell(10, 0))->Author = "Ana";
  a->WriteHyperlinkAt(11, 0, "https://example.com/?a=1&b=2");
  TsRichTextParams runs;
  const int32_t font = wb.AddFont("Arial", 10, {fssBold}, scBlue);
  runs.push_back({3, font, 0});
  a->WriteTextAt(12, 0, "ab bold", runs);
  a->WriteColWidth(1, 80, suPoints);
  a->WriteRowHeight(4, 30, suPoints);
  a->Options.Include(soHasFrozenPanes);
  a->LeftPaneWidth = 1;
  a->TopPaneHeight = 2;
  b->Options.Exclude(soShowGridLines);
  wb.SelectSheet(b);
}

TEST(XML2003Reader, OwnOutputReadsBackCellByCell) {
  TsWorkbook wb;
  BuildSample(wb);
  const std::string doc = Save(wb);
  const std::string expected = Dump(wb);
  for (bool scan : {true, false}) {
    TsSpreadExcelXMLReader::UseRowScanner(scan);
    TsWorkbook back;
    Load(back, doc);
    EXPECT_EQ(Dump(back), expected) << (scan ? "scanner" : "expat");
    EXPECT_THAT(back.ErrorMsgList, ::testing::IsEmpty());
    EXPECT_EQ(back.ActiveWorksheet(), back.GetWorksheetByIndex(1));
    // Formulas compute as they did.
    back.CalcFormulas();
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(2, 3), "42");
    EXPECT_EQ(back.GetWorksheetByIndex(1)->ReadAsTextAt(0, 0), "3");
  }
  TsSpreadExcelXMLReader::UseRowScanner(true);
}

}  // namespace
}  // namespace orla
