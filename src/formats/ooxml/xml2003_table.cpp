// The table of an XML Spreadsheet 2003 worksheet: columns, rows and cells. Every row up to the
// last one is written, but a row only visits the cells it has; the table stops at the format's
// limits (CheckLimitations has logged what lies beyond).
#include <charconv>
#include <cmath>

#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/formula/formula.h"
#include "orla/io/html_richtext.h"
#include "orla/io/merged_walk.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/datetime.h"
#include "orla/numformat/nf_classify.h"

namespace orla {

using ooxml::AppendDouble;

namespace {

// WriteLabel sets this as the default namespace of a rich text Data element. The document header
// binds the html prefix to the same address from its own constant in xml2003_writer.cpp, so the
// two strings have to stay equal.
constexpr const char* kNsHTML = "http://www.w3.org/TR/REC-html40";

void AppendUInt(std::string& out, uint64_t v) {
  // A 64-bit number has at most 20 digits, so to_chars cannot run out of room and its error code
  // need not be looked at.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Gives sizes in points exactly two decimals, so 12.5 becomes "12.50". NaN and infinity have no
// such text and are written as "0.00".
void AppendFixed2(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  // Fixed notation spells out every digit before the point: the largest double takes 309 of them,
  // 313 characters with sign, point and decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  out.append(buf, r.ptr);
}

// Cell format 0 is the style "Default" and gets no attribute; format 1 becomes "s62". WriteStyle
// builds its IDs with the same offset of 61, so a change to one side alone leaves cells pointing
// at styles that do not exist.
void AppendStyleID(std::string& out, int32_t formatIndex) {
  if (formatIndex <= 0) return;
  out += " ss:StyleID=\"s";
  AppendUInt(out, static_cast<uint64_t>(formatIndex) + 61);
  out += '"';
}

// Pads with zeros on the left up to width, so month 3 becomes "03". A longer number is kept whole,
// not cut.
void AppendDigits(std::string& out, int64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out += '0';
  out.append(buf, r.ptr);
}

}  // namespace

// Sets FLastRow and FLastCol first, as CellStart later cuts merged ranges to them. Columns come
// before rows, and the rows are matched against a single forward walk over the cells.
void TsSpreadExcelXMLWriter::WriteTable(TsWorksheet* sheet) {
  uint32_t firstRow, firstCol;
  GetSheetDimensions(sheet, firstRow, FLastRow, firstCol, FLastCol);
  FOut += "    <Table ss:ExpandedColumnCount=\"";
  // The last index is 0-based and the count is one more. Widening before the addition keeps the
  // largest 32-bit index from wrapping to 0.
  AppendUInt(FOut, uint64_t{FLastCol} + 1);
  FOut += "\" ss:ExpandedRowCount=\"";
  AppendUInt(FOut, uint64_t{FLastRow} + 1);
  FOut += "\" x:FullColumns=\"1\" x:FullRows=\"1\" ss:DefaultColumnWidth=\"";
  AppendFixed2(FOut, sheet->GetDefaultColWidth(suPoints));
  FOut += "\" ss:DefaultRowHeight=\"";
  AppendFixed2(FOut, sheet->GetDefaultRowHeight(suPoints));
  FOut += "\">\n";

  for (uint32_t c = 0; c <= FLastCol; ++c) {
    FOut += "      <Column ss:Index=\"";
    AppendUInt(FOut, uint64_t{c} + 1);
    FOut += "\" ";
    // A column without a record still gets its element, with the index alone. The width is written
    // just for custom widths, converted from the workbook's units to points.
    if (const TCol* col = sheet->FindCol(c)) {
      if (col->ColWidthType == cwtCustom) {
        FOut += " ss:Width=\"";
        AppendFixed2(FOut, FWorkbook->ConvertUnits(col->Width, FWorkbook->Units, suPoints));
        FOut += "\" ss:AutoFitWidth=\"0\"";
      }
      AppendStyleID(FOut, col->FormatIndex);
    }
    FOut += " />\n";
  }

  TsMergedRangeWalker merged(*sheet);
  // The iterator is shared by all rows and moves forward only, so the walk relies on cells
  // arriving in ascending row order. A cell out of order would stop the iterator, and the cells
  // after it would be missing from the file.
  TsCellEnumerator cells = sheet->Cells.GetRangeEnumerator(0, 0, FLastRow, FLastCol);
  auto it = cells.begin();
  const auto end = cells.end();
  // WriteCellToStream and the methods it calls take a stream parameter, but here they put their
  // text in FOut; this one stays empty.
  TMemoryStream unused;
  // The end test sits at the bottom of the loop, so row 0 is written even for an empty sheet and r
  // is not incremented past FLastRow.
  for (uint32_t r = 0;; ++r) {
    // Only a row with a record has a height and a format of its own. Any other row is written as
    // an empty shell, which keeps the row position right because Row elements carry no index.
    if (const TRow* row = sheet->FindRow(r)) {
      FOut += row->RowHeightType == rhtCustom ? "      <Row ss:AutoFitHeight=\"0\""
                                              : "      <Row ss:AutoFitHeight=\"1\"";
      FOut += " ss:Height=\"";
      AppendFixed2(FOut, sheet->GetRowHeight(r, suPoints));
      FOut += '"';
      AppendStyleID(FOut, row->FormatIndex);
      FOut += ">\n";
    } else {
      FOut += "      <Row ss:AutoFitHeight=\"1\">\n";
    }
    if (it != end && (*it)->Row == r) {
      // The walker is told the row before Find is asked about its columns, and rows without cells
      // are not announced to it.
      merged.StartRow(r);
      for (; it != end && (*it)->Row == r; ++it) {
        TCell* cell = *it;
        // The cells a merged range covers are written as its top-left cell alone.
        if (const TsCellRange* m = merged.Find(cell->Col); m && (m->Row1 != r || m->Col1 != cell->Col))
          continue;
        WriteCellToStream(unused, cell);
        FlushIfFull();
      }
    }
    FOut += "      </Row>\n";
    // Checked after each row as well as after each cell, since a long run of empty rows fills the
    // buffer too.
    FlushIfFull();
    if (r == FLastRow) break;
  }
  FOut += "    </Table>\n";
}

// Picks the writer by content type. Each of them opens the cell through CellStart and closes it
// itself, so a type without a case here would leave no trace in the file.
void TsSpreadExcelXMLWriter::WriteCellToStream(TStream& stream, TCell* cell) {
  if (!cell) return;
  const uint32_t r = cell->Row, c = cell->Col;
  switch (cell->ContentType) {
    case ctEmpty:
    case ctFormula:
      if (HasFormula(cell)) {
        // Not calculated yet: the formula goes out with an empty result, which readers
        // calculate. A cell without Data would shift the formula to a neighbour in some.
        CellWithData(r, c, cell, "String", {});
      } else {
        // Reached by cells without content or formula, which still matter for their format,
        // comment, hyperlink or merged range.
        WriteBlank(stream, r, c, cell);
      }
      break;
    case ctNumber: WriteNumber(stream, r, c, cell->NumberValue, cell); break;
    case ctText: WriteLabel(stream, r, c, std::string(cell->TextValue()), cell); break;
    case ctDateTime: WriteDateTime(stream, r, c, cell->DateTimeValue, cell); break;
    case ctBoolean: WriteBool(stream, r, c, cell->BoolValue, cell); break;
    case ctError: WriteError(stream, r, c, cell->ErrorValue, cell); break;
  }
}

// Writes the Cell tag with its attributes but leaves it open: the caller adds the '>' and its
// data. The comment is not written here but left in FComment, as it must follow the data; the
// caller appends it before the closing Cell tag and before the next CellStart, which clears it.
void TsSpreadExcelXMLWriter::CellStart(uint32_t row, uint32_t col, const TCell* cell,
                                       bool withFormula) {
  FOut += "        <Cell ss:Index=\"";
  AppendUInt(FOut, uint64_t{col} + 1);
  FOut += '"';
  AppendStyleID(FOut, cell->FormatIndex);
  if (withFormula && HasFormula(cell)) {
    FOut += " ss:Formula=\"=";
    AppendText(FOut, FWorksheet->ReadFormulaAsString(cell, fdExcelR1C1), true);
    FOut += '"';
    // An array formula's range, relative to its cell.
    if (const TsFormula* f = FWorksheet->Formulas.FindFormula(cell); f && f->IsArray()) {
      FOut += " ss:ArrayRange=\"";
      // The end is inclusive, hence the minus one: an array of 3 rows starting at row 4 ends at
      // row 6. The last two arguments make the cell itself the base of the relative reference.
      FOut += GetCellRangeString_R1C1(row, col, row + f->ArrayRows - 1, col + f->ArrayCols - 1,
                                      rfAllRel, row, col);
      FOut += '"';
    }
  }
  if (FWorksheet->HasHyperlink(cell)) {
    if (const TsHyperlink* h = FWorksheet->FindHyperlink(cell)) {
      FOut += " ss:HRef=\"";
      AppendText(FOut, h->Target, true);
      FOut += '"';
    }
  }
  uint32_t r1, c1, r2, c2;
  // The flag is tested first so that ordinary cells skip the range lookup. Only the top-left cell
  // carries the merge attributes.
  if (cell->Flags.Contains(cfMerged) && FWorksheet->FindMergedRange(cell, r1, c1, r2, c2) &&
      r1 == row && c1 == col) {
    // A range reaching past the table ends with it.
    r2 = std::min(r2, FLastRow);
    c2 = std::min(c2, FLastCol);
    // The attributes count the additional cells, not the size: columns 1 to 3 give MergeAcross 2.
    // A direction with nothing to add is left out.
    if (c2 > c1) {
      FOut += " ss:MergeAcross=\"";
      AppendUInt(FOut, c2 - c1);
      FOut += '"';
    }
    if (r2 > r1) {
      FOut += " ss:MergeDown=\"";
      AppendUInt(FOut, r2 - r1);
      FOut += '"';
    }
  }
  // Cleared for every cell, otherwise a cell without a comment would repeat the one before it.
  FComment.clear();
  if (const TsComment* comment = FWorksheet->FindComment(cell)) {
    FComment = "  <Comment";
    if (!comment->Author.empty()) {
      FComment += " ss:Author=\"";
      AppendText(FComment, comment->Author, true);
      FComment += '"';
    }
    FComment += "><Data>";
    AppendText(FComment, comment->Text, true);
    FComment += "</Data></Comment>\n        ";
  }
}

// Puts data into the file as it stands, so callers escape it first. The numbers and dates passed
// in contain no markup characters, while WriteError escapes its text.
void TsSpreadExcelXMLWriter::CellWithData(uint32_t row, uint32_t col, const TCell* cell,
                                          std::string_view type, std::string_view data) {
  CellStart(row, col, cell, true);
  FOut += ">\n          <Data ss:Type=\"";
  FOut += type;
  FOut += "\">";
  FOut += data;
  FOut += "</Data>\n        ";
  FOut += FComment;
  FOut += "</Cell>\n";
}

void TsSpreadExcelXMLWriter::WriteBlank(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  // No formula attribute is asked for, because WriteCellToStream sends empty cells with a formula
  // to CellWithData instead.
  CellStart(row, col, cell, false);
  FOut += '>';
  FOut += FComment;
  FOut += "</Cell>\n";
}

void TsSpreadExcelXMLWriter::WriteBool(TStream&, uint32_t row, uint32_t col, bool value,
                                       TCell* cell) {
  CellStart(row, col, cell, true);
  FOut += value ? "><Data ss:Type=\"Boolean\">1</Data>" : "><Data ss:Type=\"Boolean\">0</Data>";
  FOut += FComment;
  FOut += "</Cell>\n";
}

void TsSpreadExcelXMLWriter::WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                                         TCell* cell) {
  // NaN and infinity cannot be written as a Number. The cell turns into an error cell, which keeps
  // its format and formula, and the log names it.
  if (!std::isfinite(value)) {
    FWorkbook->AddErrorMsgFmt("Non-finite number in cell %s written as #NUM!.",
                              {GetCellString(row, col)});
    WriteError(stream, row, col, errOverflow, cell);
    return;
  }
  std::string text;
  AppendDouble(text, value);
  CellWithData(row, col, cell, "Number", text);
}

void TsSpreadExcelXMLWriter::WriteDateTime(TStream& stream, uint32_t row, uint32_t col,
                                           double value, TCell* cell) {
  // WriteNumber deals with non-finite values, so the message and the error cell are the same for
  // both types.
  if (!std::isfinite(value)) {
    WriteNumber(stream, row, col, value, cell);
    return;
  }
  // The 1900 calendar of the readers counts one day too many up to its 1900-02-29, so a time
  // or a duration below day 61 is moved a day on to be read back as the same number.
  double v = value;
  if (v < 61.0) {
    const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cell->FormatIndex);
    const TsNumFormatParams* params = fmt->UsedFormattingFields.Contains(uffNumberFormat)
                                          ? FWorkbook->GetNumberFormat(fmt->NumberFormatIndex)
                                          : nullptr;
    // With a time format 0.5 becomes 1.5 and 60.5 becomes 61.5. A date format leaves the value
    // alone, as do cells whose format sets no number format.
    if (IsTimeFormatParams(params) || IsTimeIntervalFormatParams(params)) v += 1.0;
  }
  TDateTimeParts p;
  // What the pattern cannot show (before the calendar's start or after 9999) stays a number.
  if (value < 0 || !DecodeSerial(v, p) || p.Year < 1 || p.Year > 9999) {
    // The unmoved value is written here, since the added day is meant for the date notation alone.
    // The test above also looks at value: -0.5 moved to 0.5 would otherwise pass as a valid time.
    WriteNumber(stream, row, col, value, cell);
    return;
  }
  // Builds a fixed-width pattern such as 2024-03-07T09:05:00.007, so every part needs its padding,
  // the milliseconds to three digits.
  std::string text;
  AppendDigits(text, p.Year, 4);
  text += '-';
  AppendDigits(text, p.Month, 2);
  text += '-';
  AppendDigits(text, p.DayOfMonth, 2);
  text += 'T';
  AppendDigits(text, p.Hour, 2);
  text += ':';
  AppendDigits(text, p.Minute, 2);
  text += ':';
  AppendDigits(text, p.Second, 2);
  text += '.';
  AppendDigits(text, p.Millisecond, 3);
  CellWithData(row, col, cell, "DateTime", text);
}

void TsSpreadExcelXMLWriter::WriteError(TStream&, uint32_t row, uint32_t col, TsErrorValue value,
                                        TCell* cell) {
  std::string text;
  AppendXMLText(text, GetErrorValueStr(value));
  CellWithData(row, col, cell, "Error", text);
}

void TsSpreadExcelXMLWriter::WriteLabel(TStream&, uint32_t row, uint32_t col,
                                        const std::string& value, TCell* cell) {
  const TsRichTextParams& runs = cell->RichTextParams();
  std::string text;
  bool valid;
  if (runs.empty()) {
    // Without runs the text is repaired and escaped in one go. With runs, escaping beforehand
    // would lengthen the text ("&" to "&amp;") and the run positions would no longer fit, so it is
    // left to EscapeRun.
    valid = AppendText(text, value, true);
  } else {
    // Repaired first, so that the runs count the code points that are written (only invalid
    // UTF-8 can change the count, moving a run by a character); escaped piece by piece.
    std::string repaired;
    valid = RepairText(value, repaired);
    RichTextToHTML(FWorkbook, FWorksheet->ReadCellFont(cell), repaired, runs, text, "html:", 2,
                   &EscapeRun);
  }
  if (!valid)
    FWorkbook->AddErrorMsgFmt("Invalid character(s) in cell %s.", {GetCellString(row, col)});
  CellStart(row, col, cell, true);
  FOut += ">\n          <";
  // The default namespace set below also applies to this element, so a rich text Data has to name
  // the spreadsheet namespace by its prefix. The closing tag makes the same choice and must match.
  if (!runs.empty()) FOut += "ss:";
  FOut += "Data ss:Type=\"String\"";
  if (!runs.empty()) {
    FOut += " xmlns=\"";
    FOut += kNsHTML;
    FOut += '"';
  }
  FOut += '>';
  FOut += text;
  FOut += runs.empty() ? "</Data>\n        " : "</ss:Data>\n        ";
  FOut += FComment;
  FOut += "</Cell>\n";
}

}  // namespace orla
