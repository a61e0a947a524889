// Worksheet parts and the parts that hang off a sheet: cells, merged ranges, hyperlinks,
// comments with their VML boxes and the sheet's relationships.
#include <algorithm>
#include <charconv>
#include <vector>
#include <cmath>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_autofilter.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/ooxml_validation.h"
#include "orla/formula/formula.h"
#include "orla/formula/what_if.h"
#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

// Turns one worksheet into the XML text of its xlsx parts: the sheet itself, its comments, the VML
// boxes of those comments and its relationships. The text is gathered in FOut between BeginPart
// and EndPart, and the loops call Flush once it passes kFlushSize. WriteSheet sets FWorksheet and
// walks rows and cells in ascending order, and WriteCellToStream takes each cell's value on to the
// cell writers, which append to FOut. The parts refer to each other by relationship ids and part
// numbers, so WriteSheet and WriteSheetRels both take them from SheetRels and count hyperlinks
// alike.
constexpr size_t kFlushSize = 1 << 16;
// Styled empty cells a sheet's style ranges may add to the file (about 20 MB of XML).
constexpr size_t kMaxStyledEmptyCells = size_t{1} << 20;
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr const char* kDeclLF = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";

// Gives the full relationship type URI; the short name, such as "hyperlink", is the last path
// segment.
std::string RelType(const char* name) { return std::string(kNsDocRels) + "/" + name; }

// Takes zero-based indexes and writes the one-based A1 form: row 0, column 0 gives A1, and row 9,
// column 2 gives C10. The 16 bytes hold the at most ten digits of a 32-bit row.
void AppendRef(std::string& out, uint32_t row, uint32_t col) {
  out += GetColString(col);
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, row + 1);
  out.append(buf, r.ptr);
}

}  // namespace

// Leaves the start tag open, without its '>', so that a caller can still add attributes; each
// caller has to close it. Style 0 is what the format assumes when s is missing, so it is not
// written. The type text must bring its own leading space.
void TsSpreadOOXMLWriter::CellStart(uint32_t row, uint32_t col, const TCell* cell, const char* type) {
  FOut += "<c r=\"";
  AppendRef(FOut, row, col);
  FOut += '"';
  if (cell && cell->FormatIndex > 0) {
    FOut += " s=\"";
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, cell->FormatIndex);
    FOut.append(buf, r.ptr);
    FOut += '"';
  }
  if (type) FOut += type;
}

// Writes the value as it is, without the conversion to a date serial that WriteNumber applies.
void TsSpreadOOXMLWriter::AppendNumber(double value, const TCell*) { AppendDouble(FOut, value); }

// A cell without a value is closed at once; what it carries is its address and its style.
void TsSpreadOOXMLWriter::WriteBlank(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  CellStart(row, col, cell, nullptr);
  FOut += "/>";
}

void TsSpreadOOXMLWriter::WriteBool(TStream&, uint32_t row, uint32_t col, bool value, TCell* cell) {
  CellStart(row, col, cell, " t=\"b\"");
  FOut += value ? "><v>1</v></c>" : "><v>0</v></c>";
}

void TsSpreadOOXMLWriter::WriteError(TStream&, uint32_t row, uint32_t col, TsErrorValue value,
                                     TCell* cell) {
  CellStart(row, col, cell, " t=\"e\"");
  FOut += "><v>";
  FOut += GetErrorValueStr(value);
  FOut += "</v></c>";
}

// NaN and the infinities have no form in a cell's number, so they are logged and turned into an
// error cell. The test comes before CellStart because WriteError begins the element itself.
void TsSpreadOOXMLWriter::WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                                      TCell* cell) {
  if (!std::isfinite(value)) {
    FWorkbook->AddErrorMsgFmt("Non-finite number in cell %s written as #NUM!.", {GetCellString(row, col)});
    WriteError(stream, row, col, errOverflow, cell);
    return;
  }
  CellStart(row, col, cell, nullptr);
  FOut += "><v>";
  // The conversion depends on the cell and on the workbook's date mode, so the same stored value
  // can give different serials in two workbooks.
  AppendDouble(FOut, CellValueToSerial(*FWorkbook, cell, value, DateModeOf(*FWorkbook)));
  FOut += "</v></c>";
}

// A date has no cell type of its own here: it goes out as a plain number, and the cell's style
// makes it show as a date.
void TsSpreadOOXMLWriter::WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value,
                                        TCell* cell) {
  WriteNumber(stream, row, col, value, cell);
}

void TsSpreadOOXMLWriter::WriteLabel(TStream&, uint32_t row, uint32_t col, const std::string& value,
                                     TCell* cell) {
  // The test is on the writer's mode and not on the sheet, so ordinary sheets written in this mode
  // get inline texts too.
  if (FVirtual) {
    // Virtual sheets are written in one pass: their texts go inline.
    CellStart(row, col, cell, " t=\"inlineStr\"");
    FOut += "><is><t xml:space=\"preserve\">";
    AppendSharedText(FOut, CleanText(value, cell, true, true));
    FOut += "</t></is></c>";
    return;
  }
  // Type "s" means that the value is an index into the shared strings part and not the text
  // itself.
  CellStart(row, col, cell, " t=\"s\"");
  FOut += "><v>";
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, SharedStringIndex(cell, value));
  FOut.append(buf, r.ptr);
  FOut += "</v></c>";
}

// Writes the formula together with its last result, so that a reader can show the cell without
// calculating. The result and its type are prepared first because three kinds of cells use them:
// what-if table cells, array formulas and plain formulas.
void TsSpreadOOXMLWriter::WriteFormula(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  // The file's own function names ("_xlfn." before the newer ones), unless formulas are
  // kept as the text they were read as.
  const TsFormula* record = FWorksheet->Formulas.FindFormula(cell);
  // Kept Excel text goes out as stored. Otherwise boIgnoreFormulas decides between the formula as
  // ReadFormula gives it and one rebuilt in Excel's A1 dialect.
  std::string f = record && record->Kept == kfExcelText ? record->Text
                  : FWorkbook->Options.Contains(boIgnoreFormulas)
                      ? FWorksheet->ReadFormula(cell)
                      : FWorksheet->ReadFormulaAsString(cell, fdExcelA1);
  // The f element holds the formula without its leading equals sign.
  if (!f.empty() && f[0] == '=') f.erase(0, 1);
  const char* type = nullptr;
  std::string v;
  switch (cell->ContentType) {
    case ctNumber:
    case ctDateTime:
      // A non-finite result leaves v empty: the cell then has its formula but no cached value.
      if (std::isfinite(cell->NumberValue)) {
        v = "<v>";
        AppendDouble(v, CellValueToSerial(*FWorkbook, cell, cell->NumberValue,
                                          DateModeOf(*FWorkbook)));
        v += "</v>";
      }
      break;
    case ctText:
      // A formula's text result has type "str" and stands in the cell itself, unlike the labels
      // that point to the shared strings.
      type = " t=\"str\"";
      v = "<v>";
      AppendSharedText(v, CleanText(std::string(cell->TextValue()), cell, false, true));
      v += "</v>";
      break;
    case ctBoolean:
      type = " t=\"b\"";
      v = cell->BoolValue ? "<v>1</v>" : "<v>0</v>";
      break;
    case ctError:
      type = " t=\"e\"";
      v = "<v>" + GetErrorValueStr(cell->ErrorValue) + "</v>";
      break;
    default: break;
  }
  std::string table;
  // True means that the cell belongs to a what-if table and gets no formula text. Only the table's
  // first cell receives attributes in table; the others, and the cells of a table that could not
  // be written, keep just their value.
  if (record && DataTableCell(row, col, *record, table)) {
    CellStart(row, col, cell, type);
    if (!table.empty()) FOut += "><f t=\"dataTable\"" + table + "/>";
    else FOut += '>';
    FOut += v;
    FOut += "</c>";
    return;
  }
  CellStart(row, col, cell, type);
  // The cell tag is still open here, which is what allows cm to be added to it. The range starts
  // as the cell alone, before FindSpillRange is asked for the real one.
  if (record && record->Dynamic && !record->IsArray() && FDynamicFormulas) {
    // cm="1": xl/metadata.xml's block of the dynamic-array properties; ref the spill range.
    TsCellRange g{row, col, row, col};
    FWorksheet->FindSpillRange(row, col, g);
    FOut += " cm=\"1\"><f t=\"array\" ref=\"";
    FOut += g.Row1 == g.Row2 && g.Col1 == g.Col2
                ? GetCellString(row, col, rfAllRel)
                : GetCellRangeString(g.Row1, g.Col1, g.Row2, g.Col2, rfAllRel, true);
    FOut += "\">";
  } else if (record && record->IsArray()) {
    FOut += "><f t=\"array\" ref=\"";
    // ArrayRows and ArrayCols are sizes, hence the minus one: an array of 3 rows and 2 columns at
    // B2 (row 1, column 1) ends at row 3, column 2, giving B2:C4.
    FOut += GetCellRangeString(row, col, row + record->ArrayRows - 1, col + record->ArrayCols - 1,
                               rfAllRel, true);
    FOut += "\">";
  } else {
    FOut += "><f>";
  }
  AppendXMLText(FOut, CleanText(f, nullptr, false), true);
  FOut += "</f>";
  FOut += v;
  FOut += "</c>";
}

// Returns false when the formula is no what-if call, and WriteFormula goes on as usual. Otherwise
// it returns true, with attrs filled only for the top left cell of a table that can be written.
// This relies on cells arriving row by row and left to right, so that the first cell seen of a
// table is its corner.
bool TsSpreadOOXMLWriter::DataTableCell(uint32_t row, uint32_t col, const TsFormula& f,
                                        std::string& attrs) {
  TsDataTableInputs in;
  // The sheet number 0 is good enough for this test, which spares ordinary formulas the lookup of
  // the sheet's index.
  if (f.IsKept() || !f.Parser || !DataTableInputs(*f.Parser, 0, in)) return false;
  // Only now the sheet's own number, for the inputs without a sheet.
  const int32_t sheet = FWorkbook->GetWorksheetIndex(FWorksheet);
  DataTableInputs(*f.Parser, sheet, in);
  // Packs the row into the upper 32 bits and the column into the lower ones, so no two cells share
  // a key: row 2, column 3 gives 2 * 4294967296 + 3 = 8589934595.
  auto key = [](uint32_t r, uint32_t c) { return uint64_t{r} << 32 | c; };
  // The cell was claimed when the table's first cell was written. An empty attrs tells
  // WriteFormula to write the value alone.
  if (FTableCells.contains(key(row, col))) return true;
  // The inputs as a key: a table lost once is not looked for again in its other cells.
  std::string inputs;
  for (int k = 0; k < 2; ++k)
    inputs += FormatText("%d:%d:%u:%u;", {int(in.Has[k]), in.Sheet[k], in.Row[k], in.Col[k]});
  if (FLostTables.contains(inputs)) return true;
  // Tells whether the cell at r, c holds an unkept what-if formula with the very same inputs. The
  // sheet number is passed here as well, so that inputs without a sheet compare equal.
  auto same = [&](uint32_t r, uint32_t c) {
    const TCell* cell = FWorksheet->FindCell(r, c);
    const TsFormula* g = cell ? FWorksheet->Formulas.FindFormula(cell) : nullptr;
    TsDataTableInputs other;
    return g && !g->IsKept() && g->Parser && DataTableInputs(*g->Parser, sheet, other) &&
           other == in;
  };
  // The first cell of its table: the cells calling alike right of it and below it span the
  // table, which holds no other cell.
  uint32_t r2 = row, c2 = col;
  while (c2 + 1 < kMaxCols && same(row, c2 + 1)) ++c2;
  while (r2 + 1 < kMaxRows && same(r2 + 1, col)) ++r2;
  constexpr uint64_t kMaxCells = uint64_t{1} << 20;
  // Computed in 64 bits so that large spans do not wrap. Rows 4 to 6 and columns 2 to 5 give 3 * 4
  // = 12 cells.
  const uint64_t area = (uint64_t{r2} - row + 1) * (uint64_t{c2} - col + 1);
  const char* lost = area > kMaxCells ? "is too large" : nullptr;
  // The first row and first column were already matched while the span was measured, so only the
  // inner cells are compared. One that differs ends the table as lost; cells inserted until then
  // stay in FTableCells, which also has them written with their values only.
  for (uint32_t r = row; !lost && r <= r2; ++r)
    for (uint32_t c = col; c <= c2; ++c)
      if (r == row || c == col || same(r, c)) FTableCells.insert(key(r, c));
      else lost = "is no rectangle of its cells";
  // The r1 and r2 attributes hold a bare cell address with no sheet name, so an input has to lie
  // on this sheet and within the file's limits.
  for (int k = 0; !lost && k < 2; ++k)
    if (in.Has[k] && (in.Sheet[k] != sheet || in.Row[k] >= kMaxRows || in.Col[k] >= kMaxCols))
      lost = "has an input cell the file cannot name";
  if (lost) {
    FWorkbook->AddErrorMsgFmt(
        "What-if table at \"%s!%s\" %s: its cells were written with their values only.",
        {FWorksheet->GetName(), GetCellString(row, col), lost});
    // Remembering the inputs keeps the remaining cells from measuring the table again and from
    // logging the message once per cell.
    FLostTables.insert(std::move(inputs));
    return true;
  }
  // Each piece leaves its last attribute value open and the next piece begins with the closing
  // quote; the final quote is added at the end.
  attrs = " ref=\"";
  attrs += area == 1 ? GetCellString(row, col) : GetCellRangeString(row, col, r2, c2);
  // Two inputs: r1 the row input, r2 the column input; one: r1, dtr telling which.
  if (in.Has[0] && in.Has[1]) attrs += "\" dt2D=\"1\" dtr=\"1";
  else attrs += in.Has[0] ? "\" dt2D=\"0\" dtr=\"1" : "\" dt2D=\"0\" dtr=\"0";
  // With a single input r1 names that one: a table with only a column input gets dtr="0" and r1
  // from index 1.
  const int first = in.Has[0] ? 0 : 1;
  attrs += "\" r1=\"" + GetCellString(in.Row[first], in.Col[first]);
  if (in.Has[0] && in.Has[1]) attrs += "\" r2=\"" + GetCellString(in.Row[1], in.Col[1]);
  attrs += '"';
  return true;
}

// Writes the whole sheet part. The format prescribes the order of a worksheet's child elements, so
// the blocks below must keep their sequence, from the sheet properties through sheetData to the
// table parts and extensions.
void TsSpreadOOXMLWriter::WriteSheet(TsWorksheet* sheet, int index) {
  FWorksheet = sheet;
  // The keys in both sets carry no number of the sheet being written, so entries of the sheet
  // before would be mistaken for cells of this one.
  FTableCells.clear();
  FLostTables.clear();
  const bool virt = FVirtual && sheet->OnWriteCellData && sheet->VirtualRowCount > 0 &&
                    sheet->VirtualColCount > 0;
  // Widened before multiplying, because a full grid of 1048576 rows and 16384 columns has
  // 17179869184 cells, more than 32 bits hold.
  const uint64_t cellCount = virt ? uint64_t{sheet->VirtualRowCount} * sheet->VirtualColCount
                                  : sheet->GetCellCount();
  BeginPart(FormatText("xl/worksheets/sheet%d.xml", {index + 1}), cellCount > (uint64_t{1} << 23));
  FOut += kDecl;
  FOut += FormatText("<worksheet xmlns=\"%s\" xmlns:r=\"%s\">", {kNsMain, kNsDocRels});
  WriteSheetPr(sheet);
  uint32_t r1, r2, c1, c2;
  GetSheetDimensions(sheet, r1, r2, c1, c2);
  FOut += "<dimension ref=\"";
  if (r1 == r2 && c1 == c2)
    AppendRef(FOut, r1, c1);
  else
    FOut += GetCellRangeString(r1, c1, r2, c2);
  FOut += "\" />";
  WriteSheetViews(sheet);
  WriteCols(sheet);
  FOut += "<sheetData>";
  // WriteCellToStream wants a stream, but the cell writers here leave it alone and append to FOut.
  TMemoryStream dummy;
  if (virt) {
    // One scratch cell serves the whole grid and is initialised anew for each position, so memory
    // does not grow with the number of virtual cells.
    TsScratchCell scratch(sheet);
    for (uint32_t r = 0; r < sheet->VirtualRowCount; ++r) {
      FOut += FormatText("<row r=\"%u\"", {r + 1});
      AppendRowAttributes(sheet, r);
      FOut += ">";
      for (uint32_t c = 0; c < sheet->VirtualColCount; ++c) {
        InitCell(sheet, r, c, scratch);
        TsVirtualCellValue value;
        TCell* tmpl = nullptr;
        sheet->OnWriteCellData(sheet, r, c, value, tmpl);
        // The template supplies format and value first; a value from the callback is set after it
        // and so takes precedence.
        if (tmpl) {
          scratch->FormatIndex = tmpl->FormatIndex;
          scratch->CopyValueFrom(*tmpl);
        }
        scratch->Row = r;
        scratch->Col = c;
        // Neither a value nor a template: the position is left out of the row altogether.
        if (std::holds_alternative<std::monostate>(value) && !tmpl) continue;
        SetVirtualCellValue(*scratch, value);
        WriteCellToStream(dummy, scratch.get());
        if (FOut.size() >= kFlushSize) Flush();
      }
      FOut += "</row>";
    }
  } else {
    // Rows with cells, and rows that only carry a record (height, format, hidden).
    const auto& records = sheet->RowRecords();
    auto rec = records.begin();
    auto openRow = [&](uint32_t r) {
      FOut += "<row r=\"";
      char buf[16];
      auto res = std::to_chars(buf, buf + sizeof buf, r + 1);
      FOut.append(buf, res.ptr);
      FOut += '"';
      AppendRowAttributes(sheet, r);
    };
    // Writes the rows before r that have a record but no cells as empty row elements. A record for
    // r itself is only stepped over, since openRow writes its attributes. With records at rows 2,
    // 5 and 7 and a cell in row 5, row 2 is written, 5 is skipped and 7 waits for a later call.
    auto recordsBefore = [&](uint32_t r) {
      for (; rec != records.end() && rec->first < r; ++rec) {
        if (rec->first >= kMaxRows) continue;
        openRow(rec->first);
        FOut += " />";
        if (FOut.size() >= kFlushSize) Flush();
      }
      if (rec != records.end() && rec->first == r) ++rec;
    };
    uint32_t row = ROWCOL_NONE;
    // Switches to row r, and does nothing if it is already open. The old row must be closed before
    // recordsBefore runs, or the empty rows would end up nested inside it. Rows have to be entered
    // in ascending order.
    auto enterRow = [&](uint32_t r) {
      if (r == row) return;
      if (row != ROWCOL_NONE) FOut += "</row>";
      row = r;
      recordsBefore(row);
      openRow(row);
      FOut += ">";
    };
    // Style ranges: cells with only a style, among the cells in row order. Bounded so that a
    // huge range cannot blow the file up; what is left out is logged.
    struct TStyled {
      uint32_t Row, Col;
      int32_t Format;
    };
    std::vector<TStyled> styled;
    if (!sheet->StyleRanges.Empty()) {
      bool cut = false;
      // Ranges are expanded column by column, so when the limit cuts in, the columns further right
      // are the ones that lose their styled cells.
      for (const auto& [col, runs] : sheet->StyleRanges.Columns()) {
        if (col >= kMaxCols || cut) break;
        for (const TsStyleRanges::TRun& run : runs) {
          const uint64_t last = std::min<uint64_t>(run.Last, kMaxRows - 1);
          for (uint64_t r = run.First; r <= last && !cut; ++r) {
            if (styled.size() >= kMaxStyledEmptyCells) cut = true;
            else styled.push_back({static_cast<uint32_t>(r), col, run.FormatIndex});
          }
        }
      }
      if (cut)
        FWorkbook->AddErrorMsgFmt(
            "Sheet \"%s\": styled empty cells beyond %d were not written.",
            {sheet->GetName(), static_cast<int64_t>(kMaxStyledEmptyCells)});
      // Collected by column but written by row, so the entries are sorted into the order in which
      // the cells are walked.
      std::sort(styled.begin(), styled.end(), [](const TStyled& a, const TStyled& b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
      });
    }
    size_t si = 0;
    // Writes the styled empty cells that come before r, c and drops one lying exactly there. The
    // cursor si only moves forward, so calls must come with ascending positions.
    auto styledUpTo = [&](uint32_t r, uint32_t c) {
      for (; si < styled.size() && (styled[si].Row < r || (styled[si].Row == r && styled[si].Col <= c)); ++si) {
        const TStyled& e = styled[si];
        if (e.Row == r && e.Col == c) continue;  // the cell's own format wins
        enterRow(e.Row);
        FOut += "<c r=\"";
        AppendRef(FOut, e.Row, e.Col);
        FOut += "\" s=\"";
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, e.Format);
        FOut.append(buf, res.ptr);
        FOut += "\" />";
        if (FOut.size() >= kFlushSize) Flush();
      }
    };
    // Header cells of tables whose content differs from the column names are written with
    // the names: the common programs refuse a table whose header cell and column disagree.
    const std::vector<THeaderCell> headers = HeaderCellsToWrite(index);
    size_t hi = 0;
    std::string changed;  // the first cells that changed, for the log
    uint64_t changes = 0;
    // Writes header cells that have no stored cell and lie strictly before r, c. One at r, c
    // itself is left to the main loop, which knows the stored cell's format. Styled cells up to
    // the header go first; an entry at the same place is dropped there, and its format comes from
    // StyleRanges instead.
    auto headersBefore = [&](uint32_t r, uint32_t c) {
      for (; hi < headers.size() && (headers[hi].Row < r || (headers[hi].Row == r && headers[hi].Col < c)); ++hi) {
        const THeaderCell& h = headers[hi];
        styledUpTo(h.Row, h.Col);
        enterRow(h.Row);
        WriteHeaderCell(h, sheet->StyleRanges.Get(h.Row, h.Col));
      }
    };
    // Three sorted sequences are merged here: stored cells, missing header cells and styled empty
    // cells. For each stored cell the earlier ones of the other two are written first, so that
    // addresses keep rising within a row.
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      if (cell->Row >= kMaxRows || cell->Col >= kMaxCols) continue;
      headersBefore(cell->Row, cell->Col);
      styledUpTo(cell->Row, cell->Col);
      enterRow(cell->Row);
      if (hi < headers.size() && headers[hi].Row == cell->Row && headers[hi].Col == cell->Col) {
        // Only cells that had content or a formula count as changed. The first three addresses are
        // collected; from the fourth on the message ends with ", ...".
        if ((cell->ContentType != ctEmpty || HasFormula(cell)) && ++changes <= 3)
          changed += (changed.empty() ? "" : ", ") + GetCellString(cell->Row, cell->Col);
        WriteHeaderCell(headers[hi++], cell->FormatIndex);
      } else {
        WriteCellToStream(dummy, cell);
      }
      if (FOut.size() >= kFlushSize) Flush();
    }
    // A position past the last row drains what lies behind the last stored cell. The headers go
    // first because they pull the styled cells before them along.
    headersBefore(kMaxRows, 0);
    styledUpTo(kMaxRows, 0);
    if (changes > 0)
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": table header cells %s%s were written with their "
                                "column names.",
                                {sheet->GetName(), changed, changes > 3 ? ", ..." : ""});
    // The last row is closed before the remaining record-only rows are written, for the same
    // reason as in enterRow.
    if (row != ROWCOL_NONE) FOut += "</row>";
    recordsBefore(kMaxRows);
  }
  FOut += "</sheetData>";
  WriteSheetProtection(sheet);
  if (!FFilterClash[static_cast<size_t>(index)]) AppendAutoFilter(FOut, *sheet);

  // The element may not be empty, so it is left out altogether when nothing is merged.
  if (sheet->MergedCells.Count() > 0) {
    FOut += FormatText("<mergeCells count=\"%d\">", {static_cast<int>(sheet->MergedCells.Count())});
    for (TsCellRange* r : sheet->MergedCells.GetEnumerator()) {
      FOut += "<mergeCell ref=\"" + GetCellRangeString(r->Row1, r->Col1, r->Row2, r->Col2) + "\" />";
      if (FOut.size() >= kFlushSize) Flush();
    }
    FOut += "</mergeCells>";
  }
  WriteConditionalFormats(sheet);
  AppendDataValidations(FOut, *sheet);
  const bool comments = sheet->Comments.Count() > 0;
  const TSheetRels rels = SheetRels(sheet);
  if (sheet->Hyperlinks.Count() > 0) {
    // Only links with an address outside the workbook use up an id. If FirstLink is 3, then a web
    // link, a pure bookmark and another web link get rId3, none and rId4. WriteSheetRels has to
    // walk the links in the same order and skip the same ones.
    int rel = rels.FirstLink;
    FOut += "<hyperlinks>";
    for (TsHyperlink* h : sheet->Hyperlinks.GetEnumerator()) {
      std::string address, bookmark;
      SplitHyperlink(h->Target, address, bookmark);
      FOut += "<hyperlink ref=\"";
      AppendRef(FOut, h->Row, h->Col);
      FOut += '"';
      if (!address.empty()) FOut += FormatText(" r:id=\"rId%d\"", {rel++});
      if (!bookmark.empty()) {
        FOut += " location=\"";
        AppendXMLText(FOut, CleanText(bookmark, nullptr, false), true);
        FOut += '"';
      }
      std::string display = CleanText(sheet->ReadAsTextAt(h->Row, h->Col), nullptr, false);
      // The display text is written only where it says something other than the target.
      if (!display.empty() && display != h->Target) {
        FOut += " display=\"";
        AppendXMLText(FOut, display, true);
        FOut += '"';
      }
      if (!h->Tooltip.empty()) {
        FOut += " tooltip=\"";
        AppendXMLText(FOut, CleanText(h->Tooltip, nullptr, false), true);
        FOut += '"';
      }
      FOut += " />";
      if (FOut.size() >= kFlushSize) Flush();
    }
    FOut += "</hyperlinks>";
  }
  WritePageSettings(sheet);
  if (rels.Drawing) FOut += FormatText("<drawing r:id=\"rId%d\" />", {rels.Drawing});
  // The id is fixed: WriteSheetRels gives rId1 to the VML part and rId2 to the comments part
  // whenever the sheet has comments.
  if (comments) FOut += "<legacyDrawing r:id=\"rId1\" />";
  if (rels.HeaderVML) FOut += FormatText("<legacyDrawingHF r:id=\"rId%d\" />", {rels.HeaderVML});
  // Table ids use a prefix of their own and the table's number, so they cannot collide with the
  // plain rId numbers.
  if (const auto& tables = FSheetTables[static_cast<size_t>(index)]; !tables.empty()) {
    FOut += FormatText("<tableParts count=\"%d\">", {static_cast<int64_t>(tables.size())});
    for (size_t i : tables)
      FOut += FormatText("<tablePart r:id=\"rIdTable%d\" />", {static_cast<int64_t>(i + 1)});
    FOut += "</tableParts>";
  }
  WriteConditionalFormatsExt(sheet);
  FOut += "</worksheet>";
  EndPart();
}

// Writes a table's header cell with its column name as a shared string. The name must already be
// in FStringIndex, because the result of the lookup is used directly. The caller chooses the
// format: the stored cell's own or that of the style range.
void TsSpreadOOXMLWriter::WriteHeaderCell(const THeaderCell& h, int32_t formatIndex) {
  FOut += "<c r=\"";
  AppendRef(FOut, h.Row, h.Col);
  FOut += '"';
  if (formatIndex > 0) FOut += " s=\"" + std::to_string(formatIndex) + '"';
  FOut += " t=\"s\"><v>";
  FOut += std::to_string(FStringIndex.find(*h.Name)->second);
  FOut += "</v></c>";
}

// Makes two passes over the comments, since the author list has to stand complete before the first
// comment that points into it.
void TsSpreadOOXMLWriter::WriteComments(TsWorksheet* sheet, int index) {
  BeginPart(FormatText("xl/comments%d.xml", {index + 1}));
  FOut += kDecl;
  FOut += FormatText("<comments xmlns=\"%s\">", {kNsMain});
  // The authors in the order they first appear; the comments refer to them by index.
  absl::flat_hash_map<std::string_view, size_t> authorIds;
  FOut += "<authors>";
  for (TsComment* c : sheet->Comments.GetEnumerator()) {
    // The new index is the map's size before the insertion, so authors A, B, A give 0, 1, 0. The
    // keys are views of the comments' author texts, which must stay unchanged until the end of the
    // method.
    if (!authorIds.try_emplace(c->Author, authorIds.size()).second) continue;
    // An empty author still gets an element; without it the indexes of all later authors would be
    // off by one.
    if (c->Author.empty()) {
      FOut += "<author />";
      continue;
    }
    FOut += "<author>";
    AppendSharedText(FOut, CleanText(c->Author, nullptr, false, true));
    FOut += "</author>";
  }
  FOut += "</authors><commentList>";
  for (TsComment* c : sheet->Comments.GetEnumerator()) {
    FOut += "<comment ref=\"";
    AppendRef(FOut, c->Row, c->Col);
    FOut += "\" authorId=\"";
    FOut += std::to_string(authorIds[c->Author]);
    FOut += "\"><text><r><rPr><sz val=\"9\"/><color rgb=\"FF000000\" /><rFont val=\"Arial\" /><charset val=\"1\" /></rPr><t xml:space=\"preserve\">";
    AppendSharedText(FOut, CleanText(c->Text, nullptr, false, true));
    FOut += "</t></r></text></comment>";
    if (FOut.size() >= kFlushSize) Flush();
  }
  FOut += "</commentList></comments>";
  EndPart();
}

// Writes one hidden box per comment. The part number comes from FCommentVML and not from the
// sheet's index, and WriteSheetRels uses the same entry for its target.
void TsSpreadOOXMLWriter::WriteCommentsVML(TsWorksheet* sheet, int index) {
  const int number = FCommentVML[static_cast<size_t>(index)];
  BeginPart(FormatText("xl/drawings/vmlDrawing%d.vml", {number}));
  FOut += "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\n";
  FOut += "  <o:shapelayout v:ext=\"edit\">\n    <o:idmap v:ext=\"edit\" data=\"1\" />\n  </o:shapelayout>\n";
  FOut += "  <v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">\n"
          "    <v:stroke joinstyle=\"miter\"/>\n    <v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/>\n  </v:shapetype>\n";
  int i = 0;
  for (TsComment* c : sheet->Comments.GetEnumerator()) {
    ++i;
    FOut += "\n";
    // Shape ids start from a block per sheet: the first comment of sheet index 0 gets 1024 * 1 + 1
    // = 1025, that of index 1 gets 2049.
    FOut += FormatText("  <v:shape id=\"_x0000_s%d\" type=\"#_x0000_t202\" \n", {1024 * (index + 1) + i});
    FOut += FormatText("       style=\"position:absolute; width:108pt; height:52.5pt; z-index:%d; visibility:hidden\" \n", {i});
    FOut += "       fillcolor=\"#ffffe1\" o:insetmode=\"auto\"> \n"
            "    <v:fill color2=\"#ffffe1\" />\n"
            "    <v:shadow on=\"t\" color=\"black\" obscured=\"t\" />\n"
            "    <v:path o:connecttype=\"none\" />\n"
            "    <v:textbox style=\"mso-direction-alt:auto\">\n"
            "      <div style=\"text-align:left\"></div>\n"
            "    </v:textbox>\n"
            "    <x:ClientData ObjectType=\"Note\">\n"
            "      <x:MoveWithCells />\n"
            "      <x:SizeWithCells />\n"
            "      <x:Anchor> 1, 15, 0, 2, 2, 79, 4, 4</x:Anchor>\n"
            "      <x:AutoFill>False</x:AutoFill>\n";
    // Row and Column tie the box to its cell, as the anchor above is the same for each comment.
    // Both are zero-based here, unlike the A1 references in the comments part.
    FOut += FormatText("      <x:Row>%u</x:Row>\n", {c->Row});
    FOut += FormatText("      <x:Column>%u</x:Column>\n", {c->Col});
    FOut += "    </x:ClientData>\n  </v:shape>\n";
    if (FOut.size() >= kFlushSize) Flush();
  }
  FOut += "</xml>";
  EndPart();
}

// Writes the targets for the ids that WriteSheet put into the sheet part. A sheet with nothing to
// refer to gets no relationships part; links that are pure bookmarks do not count, as they need no
// relationship.
void TsSpreadOOXMLWriter::WriteSheetRels(TsWorksheet* sheet, int index) {
  const bool comments = sheet->Comments.Count() > 0;
  bool links = false;
  for (TsHyperlink* h : sheet->Hyperlinks.GetEnumerator()) {
    std::string address, bookmark;
    SplitHyperlink(h->Target, address, bookmark);
    if (!address.empty()) {
      links = true;
      break;
    }
  }
  const TSheetRels sheetRels = SheetRels(sheet);
  const std::vector<size_t>& tables = FSheetTables[static_cast<size_t>(index)];
  if (!comments && !links && !sheetRels.Drawing && !sheetRels.HeaderVML && tables.empty()) return;
  BeginPart(FormatText("xl/worksheets/_rels/sheet%d.xml.rels", {index + 1}));
  FOut += kDeclLF;
  FOut += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  // Starts from the same number as WriteSheet and advances only for links with an address, which
  // keeps each id on its own target.
  int rel = sheetRels.FirstLink;
  if (comments) {
    const int number = FCommentVML[static_cast<size_t>(index)];
    FOut += FormatText("  <Relationship Id=\"rId2\" Target=\"../comments%d.xml\" Type=\"%s\" />\n",
                       {index + 1, RelType("comments")});
    FOut += FormatText("  <Relationship Id=\"rId1\" Target=\"../drawings/vmlDrawing%d.vml\" Type=\"%s\" />\n",
                       {number, RelType("vmlDrawing")});
  }
  for (TsHyperlink* h : sheet->Hyperlinks.GetEnumerator()) {
    std::string address, bookmark;
    SplitHyperlink(h->Target, address, bookmark);
    if (address.empty()) continue;
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"", {rel++});
    AppendXMLText(FOut, CleanText(address, nullptr, false), true);
    FOut += FormatText("\" TargetMode=\"External\" Type=\"%s\" />\n", {RelType("hyperlink")});
    if (FOut.size() >= kFlushSize) Flush();
  }
  // A drawing part is numbered after its sheet, while the header's VML part takes its number from
  // FHeaderVML, since VML parts share one file name pattern with those of the comments.
  if (sheetRels.Drawing)
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"../drawings/drawing%d.xml\" Type=\"%s\" />\n",
                       {sheetRels.Drawing, index + 1, RelType("drawing")});
  if (sheetRels.HeaderVML)
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"../drawings/vmlDrawing%d.vml\" Type=\"%s\" />\n",
                       {sheetRels.HeaderVML, FHeaderVML[static_cast<size_t>(index)], RelType("vmlDrawing")});
  // The table's index plus one serves as both id and part number: entry 4 gives rIdTable5 and
  // table5.xml.
  for (size_t i : tables)
    FOut += FormatText("  <Relationship Id=\"rIdTable%d\" Target=\"../tables/table%d.xml\" Type=\"%s\" />\n",
                       {static_cast<int64_t>(i + 1), static_cast<int64_t>(i + 1), RelType("table")});
  FOut += "</Relationships>";
  EndPart();
}

}  // namespace orla
