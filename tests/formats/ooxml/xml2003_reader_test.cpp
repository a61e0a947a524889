// Reading XML Spreadsheet 2003 documents: ORLA's own output read back cell by cell (with the
// row scanner and with expat alone), documents in the forms other programs write, recognition
// by content, and hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "../../io/orla_dump_run.h"
#include "orla/base/conversions.h"
#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"
#include "orla/formula/formula.h"

namespace orla {
namespace {

using ::testing::HasSubstr;

// Writes the workbook to memory as XML Spreadsheet 2003 and hands back the bytes. Load below is
// the other half of the round trip.
std::string Save(TsWorkbook& wb) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidExcelXML);
  return out.TakeData();
}

// boReadFormulas has to be set before the read, because the tests compare formula text as well as
// values. Reader exceptions pass through to the caller, which BadInput relies on, while problems
// that do not stop the load end up in wb.ErrorMsgList.
void Load(TsWorkbook& wb, const std::string& doc) {
  wb.Options.Include(boReadFormulas);
  TMemoryStream in(doc);
  wb.ReadFromStream(in, sfidExcelXML);
}

// Gives a font as name/size/style bits/colour/position, for instance "Calibri/11.00/0/#000000/0".
// Dump compares fonts through this text and not by index, so two workbooks may number their font
// lists differently and still match. An index without a font gives "?".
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
  // The result is meant for string comparison between two workbooks, so whatever is left out here
  // goes unnoticed by the round-trip tests. A new property that must survive a save needs a line
  // here and a use in BuildSample.
  std::string out;
  char buf[512];
  out += "font " + FontText(wb, 0) + "\n";
  // The scope is printed with each name, so a name that comes back attached to another sheet, or
  // to the whole workbook, shows as a difference.
  for (const TsDefinedName& n : wb.DefinedNames().Items())
    out += "name " + n.Name + " " + std::to_string(n.Scope) + " " + n.Formula + (n.Hidden ? " hidden" : "") + "\n";
  for (int32_t i = 0; i < wb.GetWorksheetCount(); ++i) {
    TsWorksheet* s = wb.GetWorksheetByIndex(i);
    std::snprintf(buf, sizeof buf, "sheet %s options %u panes %d %d default %.2f %.2f\n",
                  s->GetName().c_str(), s->Options.Bits(), s->LeftPaneWidth, s->TopPaneHeight,
                  s->GetDefaultColWidth(suPoints), s->GetDefaultRowHeight(suPoints));
    out += buf;
    // Columns past the eighth are not looked at, and neither are rows past the fortieth in the
    // loop below. Sample data with widths or heights has to stay inside these bounds to be
    // compared.
    for (uint32_t c = 0; c < 8; ++c)
      if (const TCol* col = s->FindCol(c)) {
        std::snprintf(buf, sizeof buf, "col %u %.2f %d %d\n", c, s->GetColWidth(c, suPoints),
                      static_cast<int>(col->ColWidthType), col->FormatIndex);
        out += buf;
      }
    // Rows whose height is not custom are passed over, so an automatic height may differ between
    // the two workbooks without failing the comparison.
    for (uint32_t r = 0; r < 40; ++r)
      if (const TRow* row = s->FindRow(r); row && row->RowHeightType == rhtCustom) {
        std::snprintf(buf, sizeof buf, "row %u %.2f\n", r, s->GetRowHeight(r, suPoints));
        out += buf;
      }
    for (TCell* cell : s->Cells.GetEnumerator()) {
      std::snprintf(buf, sizeof buf, "%u,%u type %d ", cell->Row, cell->Col, static_cast<int>(cell->ContentType));
      out += buf;
      // Numbers and dates are printed as raw values, so a lost fraction shows even where the
      // number format would hide it. Nine significant digits are kept: 45000.25 prints in full,
      // but 123456789012345 prints as 1.23456789e+14 and a change in its last digits would not
      // show.
      if (cell->ContentType == ctNumber || cell->ContentType == ctDateTime) {
        const double v = cell->ContentType == ctNumber ? cell->NumberValue : cell->DateTimeValue;
        std::snprintf(buf, sizeof buf, "%.9g", v);
        out += buf;
      } else {
        out += s->ReadAsText(cell);
      }
      if (HasFormula(cell)) out += " =" + s->ReadFormulaAsString(cell, fdExcelA1);
      const TsCellFormat* f = wb.GetPointerToCellFormat(cell->FormatIndex);
      // The font is printed just when the format marks it as used, otherwise "-". Alignment,
      // rotation and fill are printed whether marked or not, so a stray value in an unmarked field
      // also counts as a difference.
      std::snprintf(buf, sizeof buf, " | fields %u font %s align %d/%d rot %d fill %d %s %s",
                    f->UsedFormattingFields.Bits(),
                    f->UsedFormattingFields.Contains(uffFont) ? FontText(wb, f->FontIndex).c_str() : "-",
                    f->HorAlignment, f->VertAlignment, f->TextRotation, f->Background.Style,
                    ColorToHTMLColorStr(f->Background.FgColor).c_str(),
                    ColorToHTMLColorStr(f->Background.BgColor).c_str());
      out += buf;
      if (f->UsedFormattingFields.Contains(uffBorder)) {
        out += " border";
        // Walks the border positions by number and prints position:line style:colour for those
        // that are set, so a style left on an absent border is ignored.
        for (int b = 0; b < 6; ++b)
          if (f->Border.Contains(static_cast<TsCellBorder>(b)))
            out += " " + std::to_string(b) + ":" + std::to_string(f->BorderStyles[b].LineStyle) + ":" +
                   ColorToHTMLColorStr(f->BorderStyles[b].Color);
      }
      if (f->UsedFormattingFields.Contains(uffNumberFormat))
        if (const TsNumFormatParams* p = wb.GetNumberFormat(f->NumberFormatIndex))
          out += " numfmt " + p->GetNumFormatStr();
      if (const TsComment* c = s->FindComment(cell)) out += " comment [" + c->Text + "] by " + c->Author;
      if (const TsHyperlink* h = s->FindHyperlink(cell)) out += " link " + h->Target.str();
      uint32_t r1, c1, r2, c2;
      // Asking for the merge base first prints a merged range once, at its top left cell, as the
      // zero-based last row and column. The range A9:C10 of the sample gives "merge 9,2".
      if (s->IsMergeBase(cell) && s->FindMergedRange(cell, r1, c1, r2, c2))
        out += " merge " + std::to_string(r2) + "," + std::to_string(c2);
      // Just the number of rich text runs is compared, not their positions or fonts.
      if (!cell->RichTextParams().empty()) out += " runs " + std::to_string(cell->RichTextParams().size());
      out += "\n";
    }
  }
  return out;
}

// Every kind of content the writer writes.
void BuildSample(TsWorkbook& wb) {
  // Both sheets are created before any formula is written, since formulas on each refer to the
  // other.
  TsWorksheet* a = wb.AddWorksheet("Data");
  TsWorksheet* b = wb.AddWorksheet("Later sheet");
  a->WriteNumberAt(0, 0, 1.5);
  // A small negative number needing an exponent and, on the next line, a fifteen-digit integer
  // exercise the number text in both directions.
  a->WriteNumberAt(1, 0, -2e-7);
  a->WriteNumberAt(2, 0, 123456789012345.0);
  a->WriteTextAt(0, 1, "a <b> & \"c\"\nline two \xE2\x82\xAC");
  a->WriteBooleanAt(1, 1, true);
  a->WriteBooleanAt(2, 1, false);
  a->WriteErrorValue(a->GetCell(3, 1), errDivideByZero);
  TCell* date = a->GetCell(0, 2);
  // The value is a day count with the time as its fraction: 45000.25 is 2023-03-15 06:00. The next
  // two cells hold a bare time, 0.75 or 18:00, and a duration of 30.5 days, which [h]:mm:ss shows
  // as 732:00:00.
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
  // Refers to a cell that is filled two lines further down with 41, so its result of 42 exists
  // once CalcFormulas has run. The sheet name contains a space and therefore needs its quotes
  // kept.
  a->WriteFormulaAt(2, 3, "='Later sheet'!B2+1");
  a->WriteFormulaAt(3, 3, "=Total*2");
  b->WriteNumberAt(1, 1, 41);
  b->WriteFormulaAt(0, 0, "=Data!A1:A3*2");
  wb.AddDefinedName("Total", "=Data!$A$1:$A$3");
  // The last argument ties this name to a sheet, unlike Total above, so both kinds of scope pass
  // through the file.
  wb.AddDefinedName("Left", "=Data!A1", 0);
  // Has to come after the numbers, formulas and names and before the save: the file stores each
  // formula's result beside its text, and Dump compares those results without calculating again.
  wb.CalcFormulas();
  // Styles.
  TCell* bold = a->WriteTextAt(5, 0, "bold red");
  a->WriteFont(bold, "Courier New", 14, {fssBold, fssItalic}, scRed);
  TCell* fill = a->WriteNumberAt(5, 1, 7);
  a->WriteBackgroundColor(fill, 0x0000FFFF);
  TCell* pattern = a->WriteNumberAt(5, 2, 8);
  // Takes a copy of the format record, changes it and writes it back to the cell. The record
  // behind the pointer belongs to the workbook and is looked up by index, so it is not edited in
  // place. The aligned cell below follows the same steps.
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
  // Each property has its own flag in UsedFormattingFields. Setting the value alone would leave it
  // unmarked, so every assignment below has its Include here.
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
  // The author is set on the stored comment after the text has been written; Dump prints both, so
  // the file has to carry them separately.
  a->FindComment(a->FindCell(10, 0))->Author = "Ana";
  a->WriteHyperlinkAt(11, 0, "https://example.com/?a=1&b=2");
  TsRichTextParams runs;
  const int32_t font = wb.AddFont("Arial", 10, {fssBold}, scBlue);
  // One run, starting inside the text, so the cell mixes its own font with the added one and Dump
  // reports "runs 1".
  runs.push_back({3, font, 0});
  a->WriteTextAt(12, 0, "ab bold", runs);
  a->WriteColWidth(1, 80, suPoints);
  // Row 5 of the sheet has no cells, so its height survives only if the file carries a row for the
  // sake of its format alone.
  a->WriteRowHeight(4, 30, suPoints);
  // The option and the two pane sizes belong together: the flag says the panes are frozen, the
  // sizes say where. Dump prints all three.
  a->Options.Include(soHasFrozenPanes);
  a->LeftPaneWidth = 1;
  a->TopPaneHeight = 2;
  b->Options.Exclude(soShowGridLines);
  // Selects the second sheet, so a reader that simply activates the first one is caught by the
  // ActiveWorksheet check of the round trip.
  wb.SelectSheet(b);
}

TEST(XML2003Reader, OwnOutputReadsBackCellByCell) {
  TsWorkbook wb;
  BuildSample(wb);
  const std::string doc = Save(wb);
  const std::string expected = Dump(wb);
  for (bool scan : {true, false}) {
    // The switch is static and outlives this test, so it is turned back on after the loop. Both
    // passes must give the identical dump, which ties the row scanner to what expat alone reads.
    TsSpreadExcelXMLReader::UseRowScanner(scan);
    TsWorkbook back;
    Load(back, doc);
    EXPECT_EQ(Dump(back), expected) << (scan ? "scanner" : "expat");
    EXPECT_THAT(back.ErrorMsgList, ::testing::IsEmpty());
    EXPECT_EQ(back.ActiveWorksheet(), back.GetWorksheetByIndex(1));
    // Formulas compute as they did.
    back.CalcFormulas();
    // The formula is 'Later sheet'!B2+1, that is 41+1. The check after it is =Data!A1:A3*2 in A1,
    // which yields 1.5*2 = 3.
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(2, 3), "42");
    EXPECT_EQ(back.GetWorksheetByIndex(1)->ReadAsTextAt(0, 0), "3");
  }
  TsSpreadExcelXMLReader::UseRowScanner(true);
}

// Each case gives the formula with the zero-based cell it stands in. From row 4, column 2 (C5),
// RC[1] is one column right, D5, R[-1]C one row up, C4, and R1C1 the absolute $A$1. A leading "="
// is kept if present and not added if absent.
TEST(XML2003Reader, R1C1FormulaText) {
  const struct {
    const char* r1c1;
    uint32_t row, col;
    const char* a1;
  } cases[] = {
      {"=RC[1]+R[-1]C+R1C1", 4, 2, "=D5+C4+$A$1"},
      {"SUM(R[-2]C:R[-1]C)", 2, 0, "SUM(A1:A2)"},
      {"rc[-1]*r2c", 0, 1, "A1*B$2"},
      // Whole rows and columns.
      {"SUM(R1:R3)+SUM(C[1]:C2)", 0, 0, "SUM($1:$3)+SUM(B:$B)"},
      // Literals, sheet names, functions and names are no references.
      {"IF(R1C1=\"RC[1]\",ROUND(RC2,0),'R1C1 sheet'!R1C1)", 0, 0,
       "IF($A$1=\"RC[1]\",ROUND($B1,0),'R1C1 sheet'!$A$1)"},
      {"R2D2+CHOOSE(1,RC)+Sheet2!R[1]C[1]", 0, 0, "R2D2+CHOOSE(1,A1)+Sheet2!B2"},
      // Off the sheet.
      {"R[-1]C+RC[-3]", 0, 2, "#REF!+#REF!"},
      {"R1048577C1", 0, 0, "R1048577C1"},
  };
  // Two kinds of impossible reference end differently. A relative one that leaves the sheet, such
  // as R[-1]C from the first row, becomes #REF!, while R1048577C1, one past the last row, is not
  // taken as a reference and stays as written.
  for (const auto& c : cases)
    EXPECT_EQ(R1C1FormulaToA1(c.r1c1, c.row, c.col), c.a1) << c.r1c1;
}

// The form another program writes: every element prefixed, styles with parents and named
// number formats, rich text, comments in markup, named cells, merges, CR LF line ends,
// properties and options of its own; the scanner and expat alone read it alike.
TEST(XML2003Reader, DocumentOfAnotherProgram) {
  // The last row drops the ss: prefix on its elements. The default namespace is the same URI, so
  // those names mean the same and have to be recognised too.
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
      "<ss:Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
      "xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" xmlns:html=\"http://www.w3.org/TR/REC-html40\">\r\n"
      " <o:DocumentProperties><o:Author>Someone</o:Author></o:DocumentProperties>\r\n"
      " <x:ExcelWorkbook><x:ActiveSheet>0</x:ActiveSheet></x:ExcelWorkbook>\r\n"
      " <ss:Styles>\r\n"
      "  <ss:Style ss:ID=\"Default\" ss:Name=\"Normal\"><ss:Font ss:FontName=\"Calibri\" ss:Size=\"11\"/></ss:Style>\r\n"
      "  <ss:Style ss:ID=\"Money\" ss:Name=\"Money\"><ss:NumberFormat ss:Format=\"Fixed\"/>"
      "<ss:Font ss:Bold=\"1\"/></ss:Style>\r\n"
      "  <ss:Style ss:ID=\"s21\" ss:Parent=\"Money\"><ss:Interior ss:Color=\"#FF0000\" ss:Pattern=\"Solid\"/>"
      "<ss:Borders><ss:Border ss:Position=\"Bottom\" ss:LineStyle=\"Dash\" ss:Weight=\"2\"/></ss:Borders></ss:Style>\r\n"
      "  <ss:Style ss:ID=\"s22\"><ss:NumberFormat ss:Format=\"Short Time\"/></ss:Style>\r\n"
      " </ss:Styles>\r\n"
      " <ss:Names><ss:NamedRange ss:Name=\"Rate\" ss:RefersTo=\"=Sheet1!R1C1\"/></ss:Names>\r\n"
      " <ss:Worksheet ss:Name=\"Sheet1\">\r\n"
      "  <ss:Table ss:ExpandedColumnCount=\"9\" ss:ExpandedRowCount=\"9\">\r\n"
      "   <ss:Column ss:Index=\"2\" ss:Span=\"1\" ss:Width=\"90\"/>\r\n"
      "   <ss:Row><ss:Cell ss:StyleID=\"s21\"><ss:Data ss:Type=\"Number\">2.5</ss:Data>"
      "<ss:NamedCell ss:Name=\"Rate\"/></ss:Cell>"
      "<ss:Cell ss:Formula=\"=RC[-1]*2\"><ss:Data ss:Type=\"Number\">5</ss:Data></ss:Cell></ss:Row>\r\n"
      "   <ss:Row ss:Index=\"3\" ss:Height=\"20\" ss:AutoFitHeight=\"0\">"
      "<ss:Cell ss:Index=\"2\" ss:MergeAcross=\"1\"><ss:Data ss:Type=\"String\" "
      "xmlns=\"http://www.w3.org/TR/REC-html40\">plain <B>bold</B> &amp; <Font html:Color=\"#0000FF\">blue</Font></ss:Data>"
      "<ss:Comment ss:Author=\"Ana\"><ss:Data xmlns=\"http://www.w3.org/TR/REC-html40\">"
      "<B><Font html:Face=\"Tahoma\">Ana:</Font></B><Font html:Face=\"Tahoma\">&#10;look</Font></ss:Data></ss:Comment>"
      "</ss:Cell><ss:Cell ss:StyleID=\"s22\"><ss:Data ss:Type=\"DateTime\">1899-12-31T06:00:00.000</ss:Data></ss:Cell></ss:Row>\r\n"
      "   <Row><Cell><Data ss:Type=\"Boolean\">1</Data></Cell><Cell><Data ss:Type=\"Error\">#N/A</Data></Cell>"
      "<Cell ss:Index=\"4\"><Data ss:Type=\"DateTime\">2024-02-29T12:00:00.000</Data></Cell></Row>\r\n"
      "  </ss:Table>\r\n"
      "  <x:WorksheetOptions><x:FreezePanes/><x:FrozenNoSplit/><x:SplitHorizontal>1</x:SplitHorizontal>"
      "<x:TopRowBottomPane>1</x:TopRowBottomPane></x:WorksheetOptions>\r\n"
      " </ss:Worksheet>\r\n"
      "</ss:Workbook>\r\n";
  // Holds the dump of the scanner pass, against which the expat pass is compared at the end of the
  // loop.
  std::string first;
  for (bool scan : {true, false}) {
    TsSpreadExcelXMLReader::UseRowScanner(scan);
    TsWorkbook wb;
    Load(wb, doc);
    TsWorksheet* s = wb.GetWorksheetByIndex(0);
    ASSERT_TRUE(s);
    // The style with the ID "Default" supplies the workbook's font 0.
    EXPECT_EQ(FontText(wb, 0), "Calibri/11.00/0/#000000/0");
    TCell* a1 = s->FindCell(0, 0);
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->NumberValue, 2.5);
    const TsCellFormat* f = wb.GetPointerToCellFormat(a1->FormatIndex);
    // Style s21 has neither a number format nor a font of its own; "Fixed", read as 0.00, and bold
    // both come from its parent Money. The fill and the border checked below are its own.
    EXPECT_EQ(wb.GetNumberFormat(f->NumberFormatIndex)->GetNumFormatStr(), "0.00");
    EXPECT_TRUE(wb.GetFont(f->FontIndex)->Style.Contains(fssBold));
    EXPECT_EQ(f->Background.Style, fsSolidFill);
    EXPECT_EQ(f->Background.FgColor, scRed);
    // Line style and weight are combined into one border style: "Dash" with weight 2 is the medium
    // dash.
    EXPECT_EQ(f->BorderStyles[cbSouth].LineStyle, lsMediumDash);
    EXPECT_EQ(s->ReadFormulaAsString(s->FindCell(0, 1), fdExcelA1), "A1*2");
    TCell* b3 = s->FindCell(2, 1);
    ASSERT_TRUE(b3);
    EXPECT_EQ(s->ReadAsText(b3), "plain bold & blue");
    // The text splits at "bold", at " & " where the cell's font returns, and at "blue", which
    // makes three runs. The leading "plain " needs none.
    EXPECT_EQ(b3->RichTextParams().size(), 3u);
    // The comment's markup is dropped and its pieces are joined; &#10; becomes the line break.
    EXPECT_EQ(s->FindComment(b3)->Text, "Ana:\nlook");
    EXPECT_EQ(s->FindComment(b3)->Author, "Ana");
    uint32_t r1, c1, r2, c2;
    ASSERT_TRUE(s->FindMergedRange(b3, r1, c1, r2, c2));
    // MergeAcross counts the additional columns, so 1 on column B ends the range at C, zero-based
    // 2.
    EXPECT_EQ(c2, 2u);
    // The cell after a merge across takes the next free column.
    EXPECT_DOUBLE_EQ(s->FindCell(2, 3)->DateTimeValue, 0.25);
    EXPECT_EQ(s->GetRowHeight(2, suPoints), 20.0f);
    // The Column element starts at index 2, counted from one, and its span of 1 adds the next
    // column. Zero-based that is 1 and 2, and the check takes the one reached through the span.
    EXPECT_EQ(s->GetColWidth(2, suPoints), 90.0f);
    // The preceding row has Index 3, so this one without an index is the fourth, zero-based 3.
    EXPECT_EQ(s->ReadAsTextAt(3, 0), "TRUE");
    EXPECT_EQ(s->FindCell(3, 1)->ErrorValue, errArgError);
    EXPECT_DOUBLE_EQ(s->FindCell(3, 3)->DateTimeValue, 45351.5);
    EXPECT_EQ(s->TopPaneHeight, 1);
    ASSERT_TRUE(wb.FindDefinedName("Rate"));
    EXPECT_EQ(wb.FindDefinedName("Rate")->Formula, "Sheet1!$A$1");
    EXPECT_THAT(wb.ErrorMsgList, ::testing::IsEmpty());
    if (first.empty()) first = Dump(wb);
    else EXPECT_EQ(Dump(wb), first);
  }
  TsSpreadExcelXMLReader::UseRowScanner(true);
}

// The document's properties are read and written back; a formula that does not parse keeps
// its text (in A1 notation) with the value read, and goes as such into an .xlsx.
TEST(XML2003Reader, PropertiesAndFormulasThatDoNotParse) {
  // The second cell's formula lacks its closing bracket, which is what makes it fail to parse. The
  // third is sound and shows that the failure stays with its own cell.
  const std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
      "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
      " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">"
      "<Title>Costs &amp; more</Title><Subject>S</Subject><Author>Ana</Author>"
      "<Keywords>k</Keywords><Description>d</Description><LastAuthor>Jo</LastAuthor>"
      "<Created>2024-02-29T12:00:00Z</Created><LastSaved>2025-01-02T03:04:05Z</LastSaved>"
      "<Company>C</Company><Version>16.00</Version></DocumentProperties>\n"
      " <Worksheet ss:Name=\"S\"><Table><Row>"
      "<Cell><Data ss:Type=\"Number\">2</Data></Cell>"
      "<Cell ss:Formula=\"=SUM(RC[-1],R1C1\"><Data ss:Type=\"Number\">4</Data></Cell>"
      "<Cell ss:Formula=\"=RC[-2]*3\"><Data ss:Type=\"Number\">6</Data></Cell>"
      "</Row></Table></Worksheet>\n"
      "</Workbook>\n";
  TsWorkbook wb;
  Load(wb, doc);
  const TsDocumentProperties& p = wb.Properties;
  EXPECT_EQ(p.Title, "Costs & more");
  EXPECT_EQ(p.Subject, "S");
  EXPECT_EQ(p.Author, "Ana");
  EXPECT_EQ(p.Keywords, "k");
  EXPECT_EQ(p.Description, "d");
  EXPECT_EQ(p.LastModifiedBy, "Jo");
  EXPECT_EQ(p.Created, ParseIsoTimeStamp("2024-02-29T12:00:00Z"));
  EXPECT_EQ(p.Modified, ParseIsoTimeStamp("2025-01-02T03:04:05Z"));
  TsWorksheet* s = wb.GetWorksheetByIndex(0);
  const TsFormula* kept = s->Formulas.FindFormula(s->FindCell(0, 1));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Kept, kfExcelText);
  // References are converted although the formula does not parse: in B1, RC[-1] becomes A1 and
  // R1C1 becomes $A$1. The text has 11 characters, hence the error at position 12 in the message
  // checked below.
  EXPECT_EQ(kept->Text, "SUM(A1,$A$1");
  EXPECT_THAT(wb.ErrorMsgList,
              ::testing::Contains(HasSubstr("\"S!B1\": Expected right bracket at position 12, "
                                            "but got end of formula (the formula is kept")));
  wb.CalcFormulas();
  EXPECT_EQ(s->ReadAsTextAt(0, 1), "4");
  EXPECT_EQ(s->ReadAsTextAt(0, 2), "6");

  TsWorkbook back;
  Load(back, Save(wb));
  EXPECT_EQ(back.Properties, wb.Properties);
  TMemoryStream xlsx;
  wb.WriteToStream(xlsx, sfidOOXML);
  TsWorkbook fromXlsx;
  fromXlsx.Options.Include(boReadFormulas);
  // The stream was just written, so it is rewound before being read from the same object.
  xlsx.SetPosition(0);
  fromXlsx.ReadFromStream(xlsx, sfidOOXML);
  TsWorksheet* x = fromXlsx.GetWorksheetByIndex(0);
  EXPECT_EQ(x->ReadFormula(x->FindCell(0, 1)), "SUM(A1,$A$1");
  EXPECT_EQ(x->ReadAsTextAt(0, 1), "4");
}

// Writes the data to a temporary file and returns its path; the caller removes it. The process ID
// in the name keeps test programs running at the same time apart. The stream is a temporary,
// closed at the end of its statement, so the file is complete when the path is returned.
std::string TempFile(const std::string& name, const std::string& data) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("orla-xml2003-" + std::to_string(getpid()) + "-" + name)).string();
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// Both documents are told by their content whatever their names, and the text readers leave
// them alone: a damaged one is refused with its reader's error, never read as lines of text.
TEST(XML2003Reader, RecognisedByContent) {
  TsWorkbook wb;
  wb.AddWorksheet("S")->WriteNumberAt(0, 0, 42);
  const std::string xml = Save(wb);
  TMemoryStream fodsOut;
  std::string fods;
  {
    std::ifstream f(std::string(ORLA_TEST_DIR) + "/formats/data/flat_lo.fods", std::ios::binary);
    fods.assign(std::istreambuf_iterator<char>(f), {});
  }
  // A file that cannot be opened leaves the string empty; stopping here keeps that from looking
  // like a recognition failure.
  ASSERT_FALSE(fods.empty());
  for (const char* name : {"a.xml", "a.txt", "a.csv", "noext", "a.html"}) {
    const std::string path = TempFile(name, xml);
    TsWorkbook back;
    // No format is passed, so the reader has to find it out itself; FormatID then tells which one
    // it chose.
    back.ReadFromFile(path);
    EXPECT_EQ(back.FormatID, sfidExcelXML) << name;
    EXPECT_EQ(back.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), "42") << name;
    std::remove(path.c_str());
    const std::string flat = TempFile(std::string("f") + name, fods);
    TsWorkbook book;
    book.ReadFromFile(flat);
    EXPECT_EQ(book.FormatID, sfidOpenDocument) << name;
    EXPECT_EQ(book.GetWorksheetByIndex(0)->GetName(), "Data") << name;
    std::remove(flat.c_str());
  }
  // Cut short, either is an error of its reader.
  for (const std::string* doc : {&xml, static_cast<const std::string*>(&fods)}) {
    // Half of the document ends before its root element is closed, while the beginning that
    // identifies the format is still there.
    const std::string path = TempFile("cut.xml", doc->substr(0, doc->size() / 2));
    TsWorkbook back;
    try {
      back.ReadFromFile(path);
      ADD_FAILURE() << "read a cut document";
    } catch (const EReVuriradedozReader& e) {
      // The message has to name a line, which shows that the XML reader refused the document.
      EXPECT_THAT(e.what(), HasSubstr("line")) << e.what();
    }
    std::remove(path.c_str());
  }
}

// A flat document LibreOffice wrote reads as the package LibreOffice wrote from the same
// workbook: cells, formulas, structure, styles and properties.
TEST(XML2003Reader, FlatOpenDocumentReadsAsItsPackage) {
  const std::string dir = std::string(ORLA_TEST_DIR) + "/formats/data/";
  // The empty mode dumps the cells. Every mode ends in a space because the path is appended
  // directly to it.
  for (const char* mode : {"", "--meta ", "--styles ", "--properties "}) {
    int s1 = 0, s2 = 0;
    const std::string flat = test::RunOrlaDump(std::string(mode) + dir + "flat_lo.fods", s1);
    const std::string package = test::RunOrlaDump(std::string(mode) + dir + "flat_lo.ods", s2);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(flat, package) << mode;
    // Two dumps that are equally empty would also compare equal, so for the cell dump one known
    // line is required as well.
    if (*mode != '-') {
      EXPECT_THAT(flat, HasSubstr("Data\tD3\tnumber\t42\t='Later sheet'!B2+1"));
    }
  }
}

// Puts rows into the table of a single sheet named "S", which is why messages speak of "S!A1". The
// prolog goes between the XML declaration and the root element, the place where a DOCTYPE belongs.
std::string Wrap(const std::string& rows, const std::string& prolog = "") {
  return "<?xml version=\"1.0\"?>\n" + prolog +
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
         "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
         "<Worksheet ss:Name=\"S\"><Table>\n" + rows + "</Table></Worksheet></Workbook>\n";
}

// Hostile documents end in a clear error or a logged partial result, soon.
TEST(XML2003Reader, BadInput) {
  // Elements nested this deeply would exhaust the stack of a reader that recursed once per level.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<B>";
  deep += "x";
  for (int i = 0; i < 100000; ++i) deep += "</B>";
  std::string spans;
  // Every row goes back to index 1 and spans a million more; applied one by one, that would be ten
  // billion row heights.
  for (int i = 0; i < 10000; ++i) spans += "<Row ss:Index=\"1\" ss:Span=\"1000000\" ss:Height=\"20\"/>";
  const struct {
    const char* what;
    std::string doc;
    const char* error;  // nullptr: loads, logging log
    // An empty string means that the document has to load but the messages are not examined.
    const char* log;
  } cases[] = {
      {"cell index 1e9", Wrap("<Row><Cell ss:Index=\"1000000000\"><Data ss:Type=\"Number\">1</Data></Cell>"
                              "<Cell><Data ss:Type=\"Number\">2</Data></Cell></Row>"
                              "<Row><Cell><Data ss:Type=\"Number\">3</Data></Cell></Row>"),
       nullptr, "Cells outside the sheet limits were skipped"},
      {"row index 1e9 with a span", Wrap("<Row ss:Index=\"1000000000\" ss:Span=\"4000000000\" ss:Height=\"20\">"
                                         "<Cell><Data ss:Type=\"Number\">1</Data></Cell></Row>"
                                         "<Column ss:Span=\"4000000000\" ss:Width=\"20\"/>"),
       nullptr, "Cells outside the sheet limits were skipped"},
      {"the same span again and again", Wrap(spans), nullptr, "Row and column spans beyond"},
      {"merge across 1e9", Wrap("<Row><Cell ss:MergeAcross=\"1000000000\" ss:MergeDown=\"1000000000\"/></Row>"),
       nullptr, ""},
      {"100,000 nested elements", Wrap("<Row><Cell><ss:Data ss:Type=\"String\" xmlns=\"http://www.w3.org/TR/REC-html40\">" +
                                       deep + "</ss:Data></Cell></Row>"),
       nullptr, ""},
      {"entity declaration",
       Wrap("<Row><Cell><Data ss:Type=\"String\">&e;</Data></Cell></Row>",
            "<!DOCTYPE Workbook [<!ENTITY e \"boom\">]>\n"),
       "DOCTYPE is not allowed", nullptr},
      {"unknown entity", Wrap("<Row><Cell><Data ss:Type=\"String\">&e;</Data></Cell></Row>"), "undefined entity",
       nullptr},
      {"another root", "<?mso-application progid=\"Excel.Sheet\"?><Book/>", "Not an XML Spreadsheet 2003 document",
       nullptr},
      {"no worksheet", "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>", "no worksheet", nullptr},
      {"bad number", Wrap("<Row><Cell><Data ss:Type=\"Number\">1,5</Data></Cell></Row>"), nullptr,
       "Invalid number \"1,5\""},
      {"unknown style", Wrap("<Row><Cell ss:StyleID=\"nope\"><Data ss:Type=\"Number\">1</Data></Cell></Row>"),
       nullptr, "Style \"nope\" is not defined"},
      {"formula that does not parse", Wrap("<Row><Cell ss:Formula=\"=SUM(((\"><Data ss:Type=\"Number\">7</Data></Cell></Row>"),
       nullptr, "Formula error in cell \"S!A1\""},
  };
  for (const auto& c : cases) {
    for (bool scan : {true, false}) {
      TsSpreadExcelXMLReader::UseRowScanner(scan);
      TsWorkbook wb;
      try {
        Load(wb, c.doc);
        // Reaching this line means the document loaded, which is wrong for a case that names an
        // error.
        EXPECT_EQ(c.error, nullptr) << c.what;
        if (c.log && *c.log) {
          bool found = false;
          for (const std::string& m : wb.ErrorMsgList) found = found || m.find(c.log) != std::string::npos;
          EXPECT_TRUE(found) << c.what;
        }
      } catch (const EReVuriradedozReader& e) {
        // The opposite mismatch: a case expected to load has thrown. Exceptions of other types are
        // not caught here and fail the test on their own.
        ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
        EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.what;
      }
    }
  }
  TsSpreadExcelXMLReader::UseRowScanner(true);
  // The cell after the far one still goes where the index put it: beyond the sheet.
  TsWorkbook wb;
  // Picks its document by position in the table above, as does cases[11] below, so inserting or
  // reordering cases means adjusting both indexes.
  Load(wb, cases[0].doc);
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsTextAt(1, 0), "3");
  // One cell remains of three: the first lies at column 1e9, and the second, having no index,
  // follows directly after it, so both are skipped.
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->Cells.Count(), 1u);
  // A formula that does not parse keeps its value.
  TsWorkbook f;
  Load(f, cases[11].doc);
  EXPECT_EQ(f.GetWorksheetByIndex(0)->ReadAsTextAt(0, 0), "7");
}

// A flat document asking for more cells than the budget of repeat counts, one declaring
// entities, one cut short.
TEST(XML2003Reader, FlatOpenDocumentBadInput) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>";
  const std::string tail = "</office:spreadsheet></office:body></office:document>";
  // The repeat counts multiply to a billion cells, a million rows of a thousand, out of a few
  // hundred bytes.
  const std::string table =
      "<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"1000000\">"
      "<table:table-cell table:number-columns-repeated=\"1000\" office:value-type=\"float\" office:value=\"1\"/>"
      "</table:table-row></table:table>";
  {
    TsWorkbook wb;
    TMemoryStream in(head + table + tail);
    EXPECT_THROW(wb.ReadFromStream(in, sfidOpenDocument), EReVuriradedozRepeatBudget);
  }
  {
    TsWorkbook wb;
    // A DOCTYPE has to stand before the root element, so the declaration is written anew and head
    // is cut to start at its root tag.
    TMemoryStream in("<?xml version=\"1.0\"?>\n<!DOCTYPE office:document [<!ENTITY e \"x\">]>\n" +
                     head.substr(head.find("<office:document")) + tail);
    try {
      wb.ReadFromStream(in, sfidOpenDocument);
      ADD_FAILURE() << "read a document with a DOCTYPE";
    } catch (const EReVuriradedozReader& e) {
      EXPECT_THAT(e.what(), HasSubstr("DOCTYPE is not allowed"));
    }
  }
  {
    TsWorkbook wb;
    // Ends inside an open row, so none of the enclosing elements is ever closed.
    const std::string doc = head + "<table:table table:name=\"T\"><table:table-row>";
    TMemoryStream in(doc);
    EXPECT_THROW(wb.ReadFromStream(in, sfidOpenDocument), EReVuriradedozReader);
  }
}

}  // namespace
}  // namespace orla
