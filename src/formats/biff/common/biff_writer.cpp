/*
 * Puts the records that the BIFF generations share into FBuffer: cells, formulas, notes, page and
 * window settings, formats, links and names, and finally wraps finished pieces in a compound file.
 * A cell goes from WriteCellValue to the writer of its type, which drops it beyond FLimitations
 * and takes its XF number from CellFormatToXFIndex. WriteCodePage sets the code page that later
 * text conversions use, so it has to come before the texts. ListNumFormatIndexes must run before
 * XFCommonFields looks up number formats, and BuildLinkListItem for the globals before
 * WriteDefinedNames, which writes nothing without that list.
 */
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/formats/biff/common/biff_property_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orla/base/text.h"
#include "orla/formats/biff/common/biff_functions.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/formula/registry.h"
#include "orla/model/addresses.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_parser.h"

namespace orla {

namespace {
// Nearest integer, halves to even.
int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
}  // namespace

// While this constructor runs, the call to PopulatePalette reaches this class's version even if a
// derived class replaces it. The palette is therefore empty when a derived constructor body
// starts.
TsSpreadBIFFWriter::TsSpreadBIFFWriter(TsWorkbook* workbook) : TsCustomSpreadWriter(workbook) {
  InitBiffLimitations(FLimitations);
  PopulatePalette(workbook);
}

TsSpreadBIFFWriter::~TsSpreadBIFFWriter() = default;

// The built-in formats fill the ids below kFirstUserNumFormatID, so the first format of the
// workbook's own gets exactly that id. Without a workbook the default format settings are used.
void TsSpreadBIFFWriter::AddBuiltinNumFormats() {
  FFirstNumFormatIndex = kFirstUserNumFormatID;
  AddBuiltinBiffFormats(FNumFormatList,
                        FWorkbook ? FWorkbook->FormatSettings : DefaultFormatSettings(),
                        kFirstUserNumFormatID - 1);
}

void TsSpreadBIFFWriter::PopulatePalette(TsWorkbook* workbook) {
  (void)workbook;
  FPalette.Clear();
}

// With the limit of 64 colours, a palette of 70 is reported and cut to its first 64 entries. Cells
// keep their real colours; PaletteIndex later maps the ones that were cut to the closest entry
// left.
void TsSpreadBIFFWriter::CheckLimitations() {
  TsCustomSpreadWriter::CheckLimitations();
  int32_t max = static_cast<int32_t>(FLimitations.MaxPaletteSize);
  if (FPalette.Count() > max) {
    FWorkbook->AddErrorMsgFmt(
        "This workbook contains more colors (%d) than supported by the file format (%d). The "
        "additional colors are replaced by the best-matching palette colors.",
        {FPalette.Count(), max});
    FPalette.Trim(max);
  }
}

// The code -1 belongs to a function without a number in the format. The name plays no part in this
// version's answer.
bool TsSpreadBIFFWriter::FunctionSupported(int32_t excelCode, const std::string& name) const {
  (void)name;
  return excelCode != -1;
}

// Walks the whole formula instead of stopping at the first problem, so that names lists all the
// calls that cannot be written, separated by commas. A function used twice is listed twice. The
// result is true exactly when that list stays empty.
bool TsSpreadBIFFWriter::FormulaSupported(const TsRPNFormula& formula, std::string& names) const {
  names.clear();
  const TsBuiltInExpressionManager& registry = GetBuiltInExpressionManager();
  for (const TsFormulaElement& e : formula) {
    if (e.ElementKind != fkFunc) continue;
    // A null result means that the engine does not know the function. Such a call can still be
    // written if the format has a number for it, which the checks below try.
    const TsExprIdentifierDef* def = registry.FindIdentifier(e.FuncName);
    // A what-if table's cell goes back only as read (its tTbl token and TABLE record); as a
    // call, the other programs would not know TABLE and show #NAME?: its value is written.
    if (!def && SameText(e.FuncName, "TABLE")) {
      if (!names.empty()) names += ", ";
      names += "TABLE() of a what-if table";
      continue;
    }
    if (def && FunctionSupported(def->ExcelCode(), e.FuncName)) continue;
    // A function the format lacks is called by its NAME where the format has them.
    if (def && FunctionNameIndex(e.FuncName) >= 0) continue;
    // Functions the engine does not calculate: by their number, or by a NAME.
    if (!def && (BiffFunctionByName(e.FuncName) || FunctionNameIndex(e.FuncName) >= 0)) continue;
    if (!names.empty()) names += ", ";
    names += e.FuncName + "()";
  }
  return names.empty();
}

// Only portrait sets an orientation bit; the other orientation is its absence. Pages by rows in
// draft quality without portrait therefore give 0x0011.
uint16_t TsSpreadBIFFWriter::GetPrintOptions(const TsWorksheet* sheet) const {
  const TsPageLayout& pl = sheet->PageLayout;
  uint16_t w = 0;
  if (pl.Options.Contains(poPagesByRows)) w |= 0x0001;
  if (pl.Orientation == spoPortrait) w |= 0x0002;
  if (pl.Options.Contains(poBlackAndWhite)) w |= 0x0008;
  if (pl.Options.Contains(poDraft)) w |= 0x0010;
  if (pl.Options.Contains(poPrintComments)) w |= 0x0020;
  if (pl.Options.Contains(poOrientationUnset)) w |= 0x0040;
  if (pl.Options.Contains(poStartPageSet)) w |= 0x0080;
  return w;
}

// Looks for the exact colour first, from entry 8 on, the first one WritePalette stores, and falls
// back to the closest colour. Both searches stop at max, so the index never points past what the
// format holds. When no closest entry is found, as the negative index tells, entry 0 is used.
uint16_t TsSpreadBIFFWriter::PaletteIndex(TsColor color) const {
  int32_t max = std::min<int32_t>(FPalette.Count(), FLimitations.MaxPaletteSize);
  for (int32_t i = 8; i < max; ++i)
    if (FPalette.GetColor(i) == color) return static_cast<uint16_t>(i);
  int32_t i = FPalette.FindClosestColorIndex(color, max);
  return static_cast<uint16_t>(i < 0 ? 0 : i);
}

// Converts UTF-8 text to the file's code page, cp1252 when none is set, and shortens it to at most
// maxBytes bytes. The limit counts converted bytes while the cut is made in the UTF-8 text, so the
// length has to be searched for rather than computed.
std::string TsSpreadBIFFWriter::ConvertToCodePage(std::string_view utf8, size_t maxBytes) const {
  std::string_view cp = FCodePage.empty() ? std::string_view("cp1252") : std::string_view(FCodePage);
  std::string out = ConvertUTF8ToEncoding(utf8, cp);
  if (out.size() <= maxBytes) return out;
  // Cut at a character boundary of the UTF-8 text so that no character is split.
  size_t lo = 0, hi = utf8.size();
  // The prefix of lo bytes is known to fit and hi is the longest one still in question. Rounding
  // mid up makes the loop try hi when hi is lo + 1; rounding down would test lo again and never
  // finish.
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && mid < utf8.size() && (static_cast<uint8_t>(utf8[mid]) & 0xC0) == 0x80) --mid;
    // Moving mid back to the start of a character can bring it down to lo. Testing that prefix
    // again would change nothing, so the search ends here.
    if (mid <= lo) {
      hi = lo;
      break;
    }
    if (ConvertUTF8ToEncoding(utf8.substr(0, mid), cp).size() <= maxBytes)
      lo = mid;
    else
      hi = mid - 1;
  }
  while (lo > 0 && lo < utf8.size() && (static_cast<uint8_t>(utf8[lo]) & 0xC0) == 0x80) --lo;
  // The cut text is converted afresh, because the first conversion in out covers the whole text.
  return ConvertUTF8ToEncoding(utf8.substr(0, lo), cp);
}

// Turns a lone CR into LF and leaves CR LF pairs alone: "a\rb\r\n" becomes "a\nb\r\n". The length
// does not change, so it can be done in place.
std::string TsSpreadBIFFWriter::FixLineEnding(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) out[i] = '\n';
  return out;
}

// ---------------------------------------------------------------------------------------------
// Cells

void TsSpreadBIFFWriter::WriteBlank(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  // The test comes before the header, so a dropped cell leaves no partial record. Without it the
  // 16-bit casts would wrap: row 65536 would land on row 0.
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  // The header announces the data size up front: 6 bytes for row, column and XF number. A field
  // added below must be counted here, or readers lose their place in the stream.
  FBuffer.Header(INT_EXCEL_ID_BLANK, 6);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(CellFormatToXFIndex(cell ? cell->FormatIndex : 0));
}

// Booleans and errors share one record type, told apart by the last byte: TRUE is stored as 1, 0
// and an error as its code followed by 1.
void TsSpreadBIFFWriter::WriteBoolErr(uint32_t row, uint32_t col, const TCell* cell,
                                      uint8_t value, bool isError) {
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  FBuffer.Header(INT_EXCEL_ID_BOOLERR, 8);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(CellFormatToXFIndex(cell ? cell->FormatIndex : 0));
  FBuffer.U8(value);
  FBuffer.U8(isError ? 1 : 0);
}

void TsSpreadBIFFWriter::WriteBool(TStream&, uint32_t row, uint32_t col, bool value, TCell* cell) {
  WriteBoolErr(row, col, cell, value ? 1 : 0, false);
}

// Called for constant errors and for formula results alike, so the replacement is reported on both
// paths. The two relative flags give the address without dollar signs.
void TsSpreadBIFFWriter::LogCalcError(uint32_t row, uint32_t col) {
  FWorkbook->AddErrorMsg("Cell " + GetCellString(row, col, {rfRow, rfCol}) +
                         ": the error #CALC! is written as #VALUE!, the format has no #CALC!.");
}

void TsSpreadBIFFWriter::WriteError(TStream&, uint32_t row, uint32_t col, TsErrorValue value,
                                    TCell* cell) {
  if (value == errCalc) LogCalcError(row, col);
  WriteBoolErr(row, col, cell, ConvertToExcelError(value), true);
}

void TsSpreadBIFFWriter::WriteNumber(TStream&, uint32_t row, uint32_t col, double value,
                                     TCell* cell) {
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return;
  FBuffer.Header(INT_EXCEL_ID_NUMBER, 14);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(CellFormatToXFIndex(cell ? cell->FormatIndex : 0));
  // The conversion takes the cell and FDateMode, so a date is counted from the first day the file
  // declares. These 8 bytes after three 16-bit fields make up the announced 14.
  FBuffer.F64(CellValueToSerial(*FWorkbook, cell, value, FDateMode));
}

void TsSpreadBIFFWriter::WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value,
                                       TCell* cell) {
  WriteNumber(stream, row, col, value, cell);  // which counts a date from the file's day
}

// The bytes read from a file are tried first. When WriteKeptFormula returns true the cell is dealt
// with, even if it lay beyond the limits and nothing was written; otherwise the parsed formula is
// compiled to RPN and written from that.
void TsSpreadBIFFWriter::WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) {
  if (!cell || !cell->Worksheet() || WriteKeptFormula(row, col, cell)) return;
  TsRPNFormula formula = cell->Worksheet()->BuildRPNFormula(cell);
  WriteRPNFormula(stream, row, col, formula, cell);
}

// Picks the record by content type. Empty text and every type without a case of its own become a
// BLANK record, which stores no value but keeps the cell's format.
void TsSpreadBIFFWriter::WriteCellValue(TStream& stream, TCell* cell) {
  switch (cell->ContentType) {
    case ctNumber: WriteNumber(stream, cell->Row, cell->Col, cell->NumberValue, cell); break;
    case ctDateTime: WriteDateTime(stream, cell->Row, cell->Col, cell->DateTimeValue, cell); break;
    case ctText:
      if (!cell->TextValue().empty()) {
        WriteLabel(stream, cell->Row, cell->Col, std::string(cell->TextValue()), cell);
        break;
      }
      WriteBlank(stream, cell->Row, cell->Col, cell);
      break;
    case ctBoolean: WriteBool(stream, cell->Row, cell->Col, cell->BoolValue, cell); break;
    case ctError: WriteError(stream, cell->Row, cell->Col, cell->ErrorValue, cell); break;
    default: WriteBlank(stream, cell->Row, cell->Col, cell); break;
  }
}

namespace {

constexpr uint16_t kIdTable = 0x0236;

// The token array of kept FORMULA bytes (from the option flags on) when it is only a tTbl:
// the first cell of the table it names.
bool TableBase(const std::string& bytes, uint32_t& row, uint32_t& col) {
  // The token array's length is at offset 6 and must be 5: the token byte 0x02 at 8, the row at 9
  // and the column at 11, ending at 13. The bytes 05 00 02 03 00 01 00 from offset 6 on name row
  // 3, column 1.
  if (bytes.size() < 13) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (GetLE16(b + 6) != 5 || b[8] != 0x02) return false;
  row = GetLE16(b + 9);
  col = GetLE16(b + 11);
  return true;
}

}  // namespace

// Walks packed entries of a 16-bit position, a 16-bit length and the link's bytes: 05 00 03 00
// "abc" calls f(5, "abc") and moves on by 7. It returns false for a cut-off entry, a length of 0
// or when f returns false, and true for empty input. The link passed to f points into links and
// must not outlive it.
bool ForEachTokenLink(std::string_view links,
                      const std::function<bool(size_t at, std::string_view link)>& f) {
  size_t pos = 0;
  while (pos < links.size()) {
    if (links.size() - pos < 4) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(links.data() + pos);
    const size_t at = GetLE16(p), len = GetLE16(p + 2);
    pos += 4;
    if (links.size() - pos < len || len == 0) return false;
    if (!f(at, links.substr(pos, len))) return false;
    pos += len;
  }
  return true;
}

// Hands f the links stored beside the formulas of this sheet, using only bytes of the writer's own
// BIFF kind. When f returns false, just the current formula's remaining links are passed over; the
// walk goes on with the next formula.
void TsSpreadBIFFWriter::ForEachKeptLink(TsWorksheet* sheet,
                                         const std::function<bool(std::string_view link)>& f) {
  const uint8_t kind = KeptFormulaKind();
  if (kind == kfNone || !sheet->HasFileTokens()) return;
  for (TsFormula* formula : sheet->Formulas.GetEnumerator()) {
    const TCell* cell = sheet->FindCell(formula->Row, formula->Col);
    const TsWorksheet::TsFileTokens* t =
        cell ? sheet->FileTokens(cell, static_cast<TsKeptFormulaKind>(kind)) : nullptr;
    // A what-if table's cell: its tTbl token, whose TABLE record Next holds.
    if (!t || t->Next.empty() || (t->Bytes.size() > 8 && t->Bytes[8] == 0x02)) continue;
    ForEachTokenLink(t->Next, [&f](size_t, std::string_view link) { return f(link); });
  }
}

// Decides whether a cell's stored file bytes can be written again; nullptr tells the caller to use
// the parsed form. Ordinary formulas depend on LinkTokens accepting their links, asked here
// without an output string. Cells of a what-if table depend on the state of the whole table.
const TsWorksheet::TsFileTokens* TsSpreadBIFFWriter::FileTokensToWrite(const TCell* cell) {
  const uint8_t kind = KeptFormulaKind();
  TsWorksheet* sheet = cell ? cell->Worksheet() : nullptr;
  if (kind == kfNone || !sheet) return nullptr;
  const TsWorksheet::TsFileTokens* t = sheet->FileTokens(cell, static_cast<TsKeptFormulaKind>(kind));
  uint32_t baseRow, baseCol;
  if (!t) return nullptr;
  if (!TableBase(t->Bytes, baseRow, baseCol)) return LinkTokens(*t, nullptr) ? t : nullptr;
  // A table goes back as read only whole: its first cell with the TABLE record, every cell of
  // its range naming that cell. An edit, an insertion or a move within writes all of its
  // cells from their parsed forms.
  auto [it, fresh] = FTablesAsRead.try_emplace({sheet, uint64_t{baseRow} << 32 | baseCol}, false);
  // The verdict is kept per sheet and first cell, with the row in the upper and the column in the
  // lower 32 bits of the key. The range is thus examined once: a table of 100 by 100 cells does
  // not trigger 10000 scans of itself.
  if (fresh) {
    const TCell* first = sheet->FindCell(baseRow, baseCol);
    const TsWorksheet::TsFileTokens* ft =
        first ? sheet->FileTokens(first, static_cast<TsKeptFormulaKind>(kind)) : nullptr;
    // The first cell must have file tokens of its own, with at least 16 bytes of TABLE record
    // behind them; the range is read from those bytes next.
    bool whole = ft && ft->Next.size() >= 16;
    if (whole) {
      const auto* r = reinterpret_cast<const uint8_t*>(ft->Next.data());
      const uint32_t row1 = GetLE16(r), row2 = GetLE16(r + 2), col1 = r[4], col2 = r[5];
      // The range has to start at the very cell the tokens name and must not be reversed. The
      // loops below end at the first cell that does not fit.
      whole = row1 == baseRow && col1 == baseCol && row2 >= row1 && col2 >= col1;
      for (uint32_t row = row1; whole && row <= row2; ++row)
        for (uint32_t col = col1; whole && col <= col2; ++col) {
          const TCell* c = sheet->FindCell(row, col);
          const TsWorksheet::TsFileTokens* ct =
              c ? sheet->FileTokens(c, static_cast<TsKeptFormulaKind>(kind)) : nullptr;
          uint32_t br, bc;
          whole = ct && TableBase(ct->Bytes, br, bc) && br == baseRow && bc == baseCol;
        }
    }
    it->second = whole;
  }
  return it->second ? t : nullptr;
}

// Writes a formula from bytes kept from a file. They come either from a formula that exists only
// as such bytes (IsKept) or from the tokens stored beside a parsed one. False means that nothing
// was written and the caller must compile the formula; true means the cell is done, including one
// left out for lying beyond the limits.
bool TsSpreadBIFFWriter::WriteKeptFormula(uint32_t row, uint32_t col, TCell* cell) {
  const TsFormula* f = cell->Worksheet()->Formulas.FindFormula(cell);
  if (!f) return false;
  const std::string* bytes = nullptr;
  const std::string* next = nullptr;
  std::string patched;
  if (f->IsKept()) {
    // Kept bytes are valid only for the BIFF kind they were read from; another generation's writer
    // must not copy them.
    if (f->Kept != KeptFormulaKind()) return false;
    bytes = &f->Text;
  } else if (const TsWorksheet::TsFileTokens* t = FileTokensToWrite(cell)) {
    uint32_t baseRow, baseCol;
    if (TableBase(t->Bytes, baseRow, baseCol)) {
      bytes = &t->Bytes;
      next = &t->Next;
    } else if (LinkTokens(*t, &patched)) {
      bytes = &patched;
    } else {
      return false;
    }
  } else {
    return false;
  }
  if (row >= FLimitations.MaxRowCount || col >= FLimitations.MaxColCount) return true;
  // The record's size is not known yet, so its header is opened with length 0 and its start is
  // remembered for EndRecord, which closes it after the tokens.
  const size_t recordAt = FBuffer.Size();
  FBuffer.Header(INT_EXCEL_ID_FORMULA, 0);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(CellFormatToXFIndex(cell->FormatIndex));
  WriteFormulaResult(cell);
  FBuffer.Bytes(bytes->data(), bytes->size());  // options, tokens and their values as read
  FBuffer.EndRecord(recordAt);
  // A table's first cell: its TABLE record, before the STRING of a text result.
  if (next && !next->empty()) {
    FBuffer.Header(kIdTable, static_cast<uint16_t>(next->size()));
    FBuffer.Bytes(next->data(), next->size());
  }
  // The result field of a text only marks that there is one, so the text itself follows in a
  // STRING record. An empty text has its own marker there and needs none.
  if (cell->ContentType == ctText && !cell->TextValue().empty())
    WriteStringRecord(std::string(cell->TextValue()));
  return true;
}

// Fills the 8-byte result field of a FORMULA record. A number is stored as a double; other results
// put their type in byte 0, a value in byte 2 and 0xFF in bytes 6 and 7, which marks the field as
// not a number. TRUE becomes 01 00 01 00 00 00 FF FF.
void TsSpreadBIFFWriter::WriteFormulaResult(const TCell* cell) {
  uint8_t r[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  switch (cell ? cell->ContentType : ctEmpty) {
    case ctNumber:
    case ctDateTime:
      FBuffer.F64(CellValueToSerial(*FWorkbook, cell, cell->NumberValue, FDateMode));
      return;
    case ctText:
      r[0] = cell->TextValue().empty() ? 3 : 0;
      r[6] = r[7] = 0xFF;
      break;
    case ctEmpty:  // an empty result stays empty, not 0
      // A null cell is also treated as ctEmpty by the switch, but leaves all eight bytes zero,
      // which reads as the number 0.
      if (!cell) break;
      r[0] = 3;
      r[6] = r[7] = 0xFF;
      break;
    case ctBoolean:
      r[0] = 1;
      r[2] = cell->BoolValue ? 1 : 0;
      r[6] = r[7] = 0xFF;
      break;
    case ctError:
      r[0] = 2;
      r[2] = ConvertToExcelError(cell->ErrorValue);
      if (cell->ErrorValue == errCalc) LogCalcError(cell->Row, cell->Col);
      r[6] = r[7] = 0xFF;
      break;
    default: break;
  }
  FBuffer.Bytes(r, 8);
}

// ---------------------------------------------------------------------------------------------
// NOTE

void TsSpreadBIFFWriter::WriteComment(TStream&, TCell* cell) {
  if (!cell || !cell->Worksheet()) return;
  if (cell->Row >= FLimitations.MaxRowCount || cell->Col >= FLimitations.MaxColCount) return;
  std::string text = cell->Worksheet()->ReadComment(cell);
  // Lines joined with LF; a note without text is a NOTE of none.
  std::string lf;
  lf.reserve(text.size());
  // Both CR LF and a lone CR become one LF: "a\r\nb\rc" turns into "a\nb\nc". Skipping the LF of a
  // pair keeps it from counting as a second line break.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lf.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf.push_back(text[i]);
    }
  }
  std::string bytes = ConvertToCodePage(lf);
  // The first record gives the total length in 16 bits, so longer text is cut to what that field
  // can express.
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  size_t first = std::min<size_t>(bytes.size(), 2048);
  FBuffer.Header(INT_EXCEL_ID_NOTE, static_cast<uint16_t>(6 + first));
  FBuffer.U16(static_cast<uint16_t>(cell->Row));
  FBuffer.U16(static_cast<uint16_t>(cell->Col));
  FBuffer.U16(static_cast<uint16_t>(bytes.size()));
  FBuffer.Bytes(bytes.data(), first);
  // Text beyond 2048 bytes goes on in further NOTE records, marked by row 0xFFFF and column 0 and
  // giving their own length. 5000 bytes are split into 2048, 2048 and 904, with 5000 as the length
  // in the first record.
  for (size_t pos = first; pos < bytes.size();) {
    size_t n = std::min<size_t>(bytes.size() - pos, 2048);
    FBuffer.Header(INT_EXCEL_ID_NOTE, static_cast<uint16_t>(6 + n));
    FBuffer.U16(0xFFFF);
    FBuffer.U16(0);
    FBuffer.U16(static_cast<uint16_t>(n));
    FBuffer.Bytes(bytes.data() + pos, n);
    pos += n;
  }
}

// ---------------------------------------------------------------------------------------------
// Sheet and workbook records

void TsSpreadBIFFWriter::WriteCodePage(const std::string& codePage) {
  FCodePage = AsciiLower(codePage);
  uint16_t value = CodePageValue(FCodePage);
  // CodePageValue gives 0 for names that are unknown or meant for reading only. The fallback
  // replaces the number and FCodePage together, because ConvertToCodePage must encode in the same
  // code page that the record declares.
  if (value == 0 || value == 32769) {
    FWorkbook->AddErrorMsgFmt(
        "Code page \"%s\" is not supported. Using \"cp1252\" (Latin 1) instead.", {FCodePage});
    value = 1252;
    FCodePage = "cp1252";
  }
  FBuffer.Header(INT_EXCEL_ID_CODEPAGE, 2);
  FBuffer.U16(value);
}

void TsSpreadBIFFWriter::WriteColInfo(const TsWorksheet* sheet, uint32_t col, const TCol& record) {
  if (col >= FLimitations.MaxColCount) return;
  double chars = record.ColWidthType == cwtCustom
                     ? FWorkbook->ConvertUnits(record.Width, FWorkbook->Units, suChars)
                     : sheet->GetDefaultColWidth(suChars);
  // Widths are stored in 1/256 of a character: 10.5 characters become 2688. The clamp keeps a
  // negative or huge width from wrapping in the 16-bit field.
  int64_t w = std::clamp<int64_t>(RoundEven(chars * 256), 0, 0xFFFF);
  FBuffer.Header(INT_EXCEL_ID_COLINFO, 12);
  // The record describes a range of columns by its first and last one; each column gets a record
  // of its own, so both are the same.
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(static_cast<uint16_t>(col));
  FBuffer.U16(static_cast<uint16_t>(w));
  FBuffer.U16(CellFormatToXFIndex(record.FormatIndex));
  // Bit 0 hides the column, bits 8 to 10 hold the outline level and bit 12 marks a collapsed
  // group: a hidden column at level 2 gives 0x0201.
  FBuffer.U16(static_cast<uint16_t>((record.Hidden ? 1 : 0) | ((record.OutlineLevel & 7) << 8) |
                                    (record.Collapsed ? 0x1000 : 0)));
  FBuffer.U16(0);
}

void TsSpreadBIFFWriter::WriteColInfos(const TsWorksheet* sheet) {
  for (const auto& [col, record] : sheet->ColRecords()) WriteColInfo(sheet, col, record);
}

// Unlike COLINFO, this record counts whole characters, so the default width is rounded and its
// fraction is lost.
void TsSpreadBIFFWriter::WriteDefaultColWidth(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_DEFCOLWIDTH, 2);
  FBuffer.U16(static_cast<uint16_t>(
      std::clamp<int64_t>(RoundEven(FWorkbook->UnitsToBaseColWidth(sheet->DefaultColWidth)), 0, 0xFFFF)));
}

// Heights are stored in twentieths of a point, so 15 points become 300. The clamp stops at 0x7FFF,
// as in WriteRow, which leaves the top bit of the field clear.
void TsSpreadBIFFWriter::WriteDefaultRowHeight(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_DEFROWHEIGHT, 4);
  FBuffer.U16(1);
  FBuffer.U16(static_cast<uint16_t>(
      std::clamp<int64_t>(RoundEven(sheet->GetDefaultRowHeight(suPoints) * 20), 0, 0x7FFF)));
}

void TsSpreadBIFFWriter::WriteExternCount(uint16_t count) {
  if (count == 0) return;
  FBuffer.Header(INT_EXCEL_ID_EXTERNCOUNT, 2);
  FBuffer.U16(count);
}

// The name is cut to 255 bytes because its length is kept in one byte. An empty name is written as
// the two bytes 1 and 2; any other as its length, the type byte 3 and the text.
void TsSpreadBIFFWriter::WriteExternSheet(const std::string& sheetName) {
  std::string name = ConvertToCodePage(sheetName, 255);
  if (name.empty()) {
    FBuffer.Header(INT_EXCEL_ID_EXTERNSHEET, 2);
    FBuffer.U8(1);
    FBuffer.U8(2);
    return;
  }
  FBuffer.Header(INT_EXCEL_ID_EXTERNSHEET, static_cast<uint16_t>(name.size() + 2));
  FBuffer.U8(static_cast<uint8_t>(name.size()));
  FBuffer.U8(3);
  FBuffer.Bytes(name);
}

void TsSpreadBIFFWriter::WriteHeaderFooter(const TsWorksheet* sheet, bool isHeader) {
  const std::string& text = isHeader ? sheet->PageLayout.Headers[1] : sheet->PageLayout.Footers[1];
  if (text.empty()) return;
  std::string bytes = ConvertToCodePage(text);
  // The limit applies to converted bytes, since the length is a single byte. The first conversion
  // is unlimited so that a cut can be noticed and reported; the second one makes it without
  // splitting a character.
  if (bytes.size() > 255) {
    bytes = ConvertToCodePage(text, 255);
    FWorkbook->AddErrorMsg("Header/footer text has been truncated to 255 characters.");
  }
  FBuffer.Header(isHeader ? INT_EXCEL_ID_HEADER : INT_EXCEL_ID_FOOTER,
                 static_cast<uint16_t>(bytes.size() + 1));
  FBuffer.U8(static_cast<uint8_t>(bytes.size()));
  FBuffer.Bytes(bytes);
}

// The margin number is 0 for left, 1 for right, 2 for top and 3 for bottom. It is also added to
// the left margin's record id, so this order must match that of the ids. Millimetres become
// inches: 25.4 is stored as 1.0.
void TsSpreadBIFFWriter::WriteMargin(const TsWorksheet* sheet, int margin) {
  const TsPageLayout& pl = sheet->PageLayout;
  double mm = margin == 0 ? pl.LeftMargin : margin == 1 ? pl.RightMargin
              : margin == 2 ? pl.TopMargin : pl.BottomMargin;
  FBuffer.Header(static_cast<uint16_t>(INT_EXCEL_ID_LEFTMARGIN + margin), 8);
  FBuffer.F64(mm / 25.4);
}

void TsSpreadBIFFWriter::WriteHCenter(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_HCENTER, 2);
  FBuffer.U16(sheet->PageLayout.Options.Contains(poCenterHorizontally) ? 1 : 0);
}

void TsSpreadBIFFWriter::WriteVCenter(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_VCENTER, 2);
  FBuffer.U16(sheet->PageLayout.Options.Contains(poCenterVertically) ? 1 : 0);
}

void TsSpreadBIFFWriter::WritePrintHeaders(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_PRINTHEADERS, 2);
  FBuffer.U16(sheet->PageLayout.Options.Contains(poHeadings) ? 1 : 0);
}

void TsSpreadBIFFWriter::WritePrintGridLines(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_PRINTGRID, 2);
  FBuffer.U16(sheet->PageLayout.Options.Contains(poGridLines) ? 1 : 0);
}

void TsSpreadBIFFWriter::WriteSheetPR(const TsWorksheet* sheet) {
  FBuffer.Header(INT_EXCEL_ID_WSBOOL, 2);
  // The bits 0x0401 are always set and the options are added to them: summaries below and to the
  // right together with fitting to pages give 0x05C1. The page counts to fit to are in PAGESETUP;
  // this bit puts them into effect.
  FBuffer.U16(static_cast<uint16_t>(0x0401 | (sheet->OutlineSummaryBelow ? 0x0040 : 0) |
                                    (sheet->OutlineSummaryRight ? 0x0080 : 0) |
                                    (sheet->PageLayout.Options.Contains(poFitToPages) ? 0x0100 : 0)));
}

void TsSpreadBIFFWriter::WriteProtect(bool on) {
  FBuffer.Header(INT_EXCEL_ID_PROTECT, 2);
  FBuffer.U16(on ? 1 : 0);
}

void TsSpreadBIFFWriter::WriteWindowProtect(bool on) {
  FBuffer.Header(INT_EXCEL_ID_WINDOWPROTECT, 2);
  FBuffer.U16(on ? 1 : 0);
}

void TsSpreadBIFFWriter::WriteObjectProtect(const TsWorksheet* sheet) {
  if (!sheet->IsProtected()) return;
  FBuffer.Header(INT_EXCEL_ID_OBJECTPROTECT, 2);
  FBuffer.U16(sheet->Protection.Contains(spObjects) ? 1 : 0);
}

// The hash is kept as hexadecimal text and stored as a 16-bit number: "1A2B" becomes 0x1A2B.
// Hashes of another algorithm cannot be expressed in this record, so they are dropped with a
// message and the sheet is written without a password.
void TsSpreadBIFFWriter::WritePassword(const TsCryptoInfo& info) {
  if (info.PasswordHash.empty()) return;
  if (info.Algorithm != caExcel) {
    FWorkbook->AddErrorMsg("Password removed (Hashing algorithm not compatible with Excel)");
    return;
  }
  char* end = nullptr;
  unsigned long v = std::strtoul(info.PasswordHash.c_str(), &end, 16);
  // The whole text must be consumed as hexadecimal digits and be at most 8 characters long;
  // without the end check, text with a stray character would be stored as the number formed by its
  // beginning.
  if (!end || *end != '\0' || info.PasswordHash.size() > 8) {
    FWorkbook->AddErrorMsg("Password removed (Not valid).");
    return;
  }
  FBuffer.Header(INT_EXCEL_ID_PASSWORD, 2);
  FBuffer.U16(static_cast<uint16_t>(v & 0xFFFF));
}

void TsSpreadBIFFWriter::WriteDateMode() {
  if (FDateMode != dm1904) return;  // a stream without the record counts from 1900
  FBuffer.Header(INT_EXCEL_ID_DATEMODE, 2);
  FBuffer.U16(1);
}

// The record holds 56 colours of 4 bytes after a 2-byte count, 226 bytes in all. They are entries
// 8 to 63; entries the palette lacks are filled with white, so the size stays fixed.
void TsSpreadBIFFWriter::WritePalette() {
  FBuffer.Header(INT_EXCEL_ID_PALETTE, 226);
  FBuffer.U16(56);
  for (int32_t i = 8; i < 64; ++i)
    FBuffer.U32(i < FPalette.Count() ? (FPalette.GetColor(i) & 0xFFFFFF) : 0xFFFFFF);
}

// The zoom is stored as a fraction, 75 / 100 for 75 %. A sheet at 100 % needs no record.
void TsSpreadBIFFWriter::WriteSCLRecord(const TsWorksheet* sheet) {
  const int32_t zoom = ZoomPercentToWrite(*sheet);
  if (zoom == 100) return;
  FBuffer.Header(INT_EXCEL_ID_SCL, 4);
  FBuffer.U16(static_cast<uint16_t>(zoom));
  FBuffer.U16(100);
}

void TsSpreadBIFFWriter::WriteWindow1() {
  FBuffer.Header(INT_EXCEL_ID_WINDOW1, 18);
  FBuffer.U16(0);
  FBuffer.U16(105);
  FBuffer.U16(13215);
  FBuffer.U16(7005);
  FBuffer.U16(56);
  // Without an active sheet, or when its index is not found, the first one is named. Window2Flags
  // marks the first sheet as well when none is active, so the two records agree.
  int32_t active = FWorkbook->ActiveWorksheet() ? FWorkbook->GetWorksheetIndex(FWorkbook->ActiveWorksheet()) : 0;
  FBuffer.U16(static_cast<uint16_t>(std::max(active, 0)));
  FBuffer.U16(0);
  FBuffer.U16(1);
  FBuffer.U16(600);
}

// Writes the frozen split and returns in activePane the pane that WriteSelection numbers alike: 0
// when rows and columns are frozen, 1 for columns only, 2 for rows only, 3 without a split. The
// value 3 is set first so that the early returns leave a valid pane.
void TsSpreadBIFFWriter::WritePane(const TsWorksheet* sheet, uint8_t& activePane) {
  activePane = 3;
  if (!sheet->Options.Contains(soHasFrozenPanes)) return;
  int32_t cols = sheet->LeftPaneWidth, rows = sheet->TopPaneHeight;
  if (cols <= 0 && rows <= 0) return;
  cols = std::clamp(cols, 0, 0xFFFF);
  rows = std::clamp(rows, 0, 0xFFFF);
  activePane = cols > 0 && rows > 0 ? 0 : cols > 0 ? 1 : 2;
  // Ten bytes in every generation: the last one is unused, but readers expect it.
  FBuffer.Header(INT_EXCEL_ID_PANE, 10);
  // The split position is followed by the first visible row and column of the scrolling part,
  // which starts right behind the frozen one. Two frozen columns and one frozen row give 2, 1, 1,
  // 2 and pane 0.
  FBuffer.U16(static_cast<uint16_t>(cols));
  FBuffer.U16(static_cast<uint16_t>(rows));
  FBuffer.U16(static_cast<uint16_t>(rows));
  FBuffer.U16(static_cast<uint16_t>(cols));
  FBuffer.U8(activePane);
  FBuffer.U8(0);
}

// Writes the active cell and the selected ranges for one pane. The sheet's own active cell is used
// if it has one and the workbook has an active sheet; otherwise the pane's first cell is taken, so
// for pane 0 the one just behind the frozen rows and columns.
void TsSpreadBIFFWriter::WriteSelection(const TsWorksheet* sheet, uint8_t pane) {
  uint32_t rows = static_cast<uint32_t>(std::max(sheet->TopPaneHeight, 0));
  uint32_t cols = static_cast<uint32_t>(std::max(sheet->LeftPaneWidth, 0));
  uint32_t activeRow, activeCol;
  if (FWorkbook->ActiveWorksheet() && sheet->ActiveRow != ROWCOL_NONE &&
      sheet->ActiveCol != ROWCOL_NONE) {
    activeRow = sheet->ActiveRow;
    activeCol = sheet->ActiveCol;
  } else {
    switch (pane) {
      case 0: activeRow = rows; activeCol = cols; break;
      case 1: activeRow = 0; activeCol = cols; break;
      case 2: activeRow = rows; activeCol = 0; break;
      default: activeRow = 0; activeCol = 0; break;
    }
  }
  // Clamping comes before the narrowing casts: column 300 becomes 255, whereas a cast to one byte
  // alone would turn it into 44.
  activeRow = std::min(activeRow, FLimitations.MaxRowCount - 1);
  activeCol = std::min(activeCol, FLimitations.MaxColCount - 1);
  // As many ranges as one record holds.
  size_t count = std::min<size_t>(sheet->Selection.size(), (FMaxRecordDataSize - 9) / 6);
  // A selection record needs at least one range, so an empty selection is written as the active
  // cell alone. The data size is 9 bytes plus 6 for each range, 21 for two.
  size_t n = count == 0 ? 1 : count;
  FBuffer.Header(INT_EXCEL_ID_SELECTION, static_cast<uint16_t>(9 + 6 * n));
  FBuffer.U8(pane);
  FBuffer.U16(static_cast<uint16_t>(activeRow));
  FBuffer.U16(static_cast<uint16_t>(activeCol));
  // A negative index, when no range holds the active cell, is written as 0, the first range.
  FBuffer.U16(static_cast<uint16_t>(std::max(sheet->GetSelectionRangeIndexOfActiveCell(), 0)));
  FBuffer.U16(static_cast<uint16_t>(n));
  if (count == 0) {
    FBuffer.U16(static_cast<uint16_t>(activeRow));
    FBuffer.U16(static_cast<uint16_t>(activeRow));
    FBuffer.U8(static_cast<uint8_t>(activeCol));
    FBuffer.U8(static_cast<uint8_t>(activeCol));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const TsCellRange& r = sheet->Selection[i];
    FBuffer.U16(static_cast<uint16_t>(std::min(r.Row1, FLimitations.MaxRowCount - 1)));
    FBuffer.U16(static_cast<uint16_t>(std::min(r.Row2, FLimitations.MaxRowCount - 1)));
    FBuffer.U8(static_cast<uint8_t>(std::min(r.Col1, FLimitations.MaxColCount - 1)));
    FBuffer.U8(static_cast<uint8_t>(std::min(r.Col2, FLimitations.MaxColCount - 1)));
  }
}

// Pane 3 gets a record in every sheet, the others only if the frozen split creates them: columns
// add pane 1, rows add pane 2, and both together give 3, 1, 2, 0.
void TsSpreadBIFFWriter::WriteSelections(const TsWorksheet* sheet) {
  WriteSelection(sheet, 3);
  bool frozen = sheet->Options.Contains(soHasFrozenPanes);
  int32_t cols = frozen ? sheet->LeftPaneWidth : 0, rows = frozen ? sheet->TopPaneHeight : 0;
  if (cols > 0) {
    WriteSelection(sheet, 1);
    if (rows > 0) {
      WriteSelection(sheet, 2);
      WriteSelection(sheet, 0);
    }
  } else if (rows > 0) {
    WriteSelection(sheet, 2);
  }
}

void TsSpreadBIFFWriter::WritePageSetup(const TsWorksheet* sheet) {
  const TsPageLayout& pl = sheet->PageLayout;
  // A page size without a paper code is written as 0. The lookup uses width and height as they
  // stand in the layout.
  int code = FindPaperSize(pl.PageWidth, pl.PageHeight);
  FBuffer.Header(INT_EXCEL_ID_PAGESETUP, 34);
  FBuffer.U16(static_cast<uint16_t>(code < 0 ? 0 : code));
  // The 16-bit fields take clamped values, so a negative or oversized setting ends at the nearest
  // limit instead of wrapping to an unrelated number.
  FBuffer.U16(static_cast<uint16_t>(std::clamp(pl.ScalingFactor, 0, 0xFFFF)));
  FBuffer.U16(static_cast<uint16_t>(std::clamp(pl.StartPageNumber, 0, 0xFFFF)));
  FBuffer.U16(static_cast<uint16_t>(std::clamp(pl.FitWidthToPages, 0, 0xFFFF)));
  FBuffer.U16(static_cast<uint16_t>(std::clamp(pl.FitHeightToPages, 0, 0xFFFF)));
  FBuffer.U16(GetPrintOptions(sheet));
  FBuffer.U16(600);
  FBuffer.U16(600);
  FBuffer.F64(pl.HeaderMargin / 25.4);
  FBuffer.F64(pl.FooterMargin / 25.4);
  FBuffer.U16(static_cast<uint16_t>(std::clamp(pl.Copies, 0, 0xFFFF)));
}

// Writes one ROW record: the used columns, the height and the flags. firstCol and lastCol are both
// inclusive, while the record wants the column after the last, hence lastCol + 1 below. A null
// record stands for a row with default settings.
void TsSpreadBIFFWriter::WriteRow(const TsWorksheet* sheet, uint32_t row, uint32_t firstCol,
                                  uint32_t lastCol, const TRow* record) {
  if (row >= FLimitations.MaxRowCount || firstCol >= FLimitations.MaxColCount ||
      lastCol >= FLimitations.MaxColCount)
    return;
  bool thickTop = false, thickBottom = false;
  // Thick top or bottom borders of any cell are noted in the row's flags. The scan ends as soon as
  // both kinds have been found.
  for (uint32_t col = firstCol; col <= lastCol && !(thickTop && thickBottom); ++col) {
    const TCell* cell = sheet->FindCell(row, col);
    if (!cell) continue;
    const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cell->FormatIndex);
    if (!fmt || !fmt->UsedFormattingFields.Contains(uffBorder)) continue;
    if (fmt->Border.Contains(cbNorth) && fmt->BorderStyles[cbNorth].LineStyle == lsThick)
      thickTop = true;
    if (fmt->Border.Contains(cbSouth) && fmt->BorderStyles[cbSouth].LineStyle == lsThick)
      thickBottom = true;
  }
  double points = record && record->RowHeightType != rhtDefault
                      ? FWorkbook->ConvertUnits(record->Height, FWorkbook->Units, suPoints)
                      : sheet->GetDefaultRowHeight(suPoints);
  // Heights beyond the field are clamped, not wrapped.
  uint16_t height = static_cast<uint16_t>(std::clamp<int64_t>(RoundEven(points * 20), 0, 0x7FFF));
  // Bit 0x0100 is always set. A hidden row at outline level 1 adds 0x0020 and 0x0001, which makes
  // 0x0121.
  uint32_t flags = 0x0100;
  if (record) {
    if (record->Hidden) flags |= 0x0020;
    if (record->RowHeightType == rhtCustom) flags |= 0x0040;
    // A row format sets 0x0080 and puts its XF number in bits 16 to 27: XF 20 gives 0x00140180
    // with the base bit. The mask keeps the number out of the border flags above it.
    if (record->FormatIndex > 0)
      flags |= 0x0080 | ((uint32_t{CellFormatToXFIndex(record->FormatIndex)} & 0x0FFF) << 16);
    flags |= record->OutlineLevel & 0x07u;
    if (record->Collapsed) flags |= 0x0010;
  }
  if (thickTop) flags |= 0x10000000;
  if (thickBottom) flags |= 0x20000000;
  FBuffer.Header(INT_EXCEL_ID_ROW, 16);
  FBuffer.U16(static_cast<uint16_t>(row));
  FBuffer.U16(static_cast<uint16_t>(firstCol));
  FBuffer.U16(static_cast<uint16_t>(lastCol + 1));
  FBuffer.U16(height);
  FBuffer.U32(0);
  FBuffer.U32(flags);
}

// Writes a ROW record for each row that has settings of its own, after finding its first and last
// cell. A row without cells keeps 0 for both.
void TsSpreadBIFFWriter::WriteRows(TsWorksheet* sheet) {
  for (const auto& [row, record] : sheet->RowRecords()) {
    uint32_t first = 0, last = 0;
    bool any = false;
    // FindNextCellInRow looks behind the given column, so the cell in column 0 has to be asked for
    // separately or it would be missed.
    for (const TCell* cell = sheet->FindCell(row, 0) ? sheet->FindCell(row, 0)
                                                     : sheet->FindNextCellInRow(row, 0);
         cell; cell = sheet->FindNextCellInRow(row, cell->Col)) {
      if (!any) first = cell->Col;
      last = cell->Col;
      any = true;
    }
    WriteRow(sheet, row, first, last, &record);
  }
}

void TsSpreadBIFFWriter::WriteNumFormats() {
  // Collects the workbook's formats before anything is written, since the loops below go by the
  // size and positions of the finished list.
  ListAllNumFormats();
  // The currency formats follow the locale: readers know them only from the file, which
  // always lists them.
  if (FFirstNumFormatIndex == kFirstUserNumFormatID)
    for (size_t i : {5, 6, 7, 8, 42, 41, 44, 43})
      if (i < FNumFormatList.size()) {
        TsNumFormatParser parser(FNumFormatList[i], FWorkbook->FormatSettings);
        WriteFormat(parser.GetFormatString(), static_cast<int32_t>(i));
      }
  // The position in the list is the id under which cell formats refer to the entry, so entries
  // must not be reordered or skipped without their ids.
  for (size_t i = static_cast<size_t>(FFirstNumFormatIndex); i < FNumFormatList.size(); ++i) {
    TsNumFormatParser parser(FNumFormatList[i], FWorkbook->FormatSettings);
    WriteFormat(parser.GetFormatString(), static_cast<int32_t>(i));
  }
}

// The order fixes the XF numbers: fifteen style XFs take 0 to 14, the default cell format 15, and
// cell format i gets 15 + i, so format 3 is XF 18. Any record written in between would shift every
// cell to a wrong format.
void TsSpreadBIFFWriter::WriteXFRecords() {
  for (int i = 0; i < 15; ++i) WriteXF(nullptr, 5);
  WriteXF(FWorkbook->GetPointerToCellFormat(0), 1);
  for (int32_t i = 1; i < FWorkbook->GetNumCellFormats(); ++i)
    WriteXF(FWorkbook->GetPointerToCellFormat(i), 0);
}

// Writes a length byte and the converted text, cut to the 255 bytes that byte can count. The
// result includes the length byte, so callers can add it to a record's size.
size_t TsSpreadBIFFWriter::WriteString8BitLen(const std::string& text) {
  std::string bytes = ConvertToCodePage(text, 255);
  FBuffer.U8(static_cast<uint8_t>(bytes.size()));
  FBuffer.Bytes(bytes);
  return 1 + bytes.size();
}

// ---------------------------------------------------------------------------------------------
// Virtual cells, link lists and defined names

void TsSpreadBIFFWriter::WriteVirtualCells(TStream& stream, TsWorksheet* sheet) {
  // Without a handler or with a zero row or column count, the sheet has no virtual cells and
  // nothing is written.
  if (!sheet || sheet->VirtualRowCount == 0 || sheet->VirtualColCount == 0 ||
      !sheet->OnWriteCellData)
    return;
  // One scratch cell serves the whole grid, so no cell is added to the sheet however many the
  // handler supplies. Its content is cleared before each call to keep one value from showing up in
  // the next cell.
  TsScratchCell scratch(sheet);
  // Cells past the format's limits are not written: the handler is not asked for them either.
  const uint32_t rows = std::min(sheet->VirtualRowCount, FLimitations.MaxRowCount);
  const uint32_t cols = std::min(sheet->VirtualColCount, FLimitations.MaxColCount);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      scratch->ClearContent();
      TsVirtualCellValue value;
      TCell* tmpl = nullptr;
      sheet->OnWriteCellData(sheet, r, c, value, tmpl);
      if (tmpl) {
        // A template cell lends its format and value. A formula is not taken over: the scratch
        // cell becomes empty instead, so only the format remains unless the handler also gave a
        // value.
        scratch->FormatIndex = tmpl->FormatIndex;
        scratch->CopyValueFrom(*tmpl);
        if (tmpl->ContentType == ctFormula) scratch->ContentType = ctEmpty;
      }
      scratch->Row = r;
      scratch->Col = c;
      // When the handler gives neither a value nor a template, no record is written; a template by
      // itself is enough for one, since its format has to be kept.
      if (std::holds_alternative<std::monostate>(value) && !tmpl) continue;
      SetVirtualCellValue(*scratch, value);
      WriteCellToStream(stream, scratch.get());
    }
  }
}

// Collects the sheets that the 3D references of one sheet need, or those of the workbook's names
// when sheet is null. AddSheet reuses an entry of the same name, so a sheet used many times is
// listed once. The result is the item's index in FLinkLists, or -1 when there was nothing to list
// and no item was added.
int32_t TsSpreadBIFFWriter::BuildLinkListItem(TsWorksheet* sheet) {
  auto item = std::make_unique<TsBIFFLinkListItem>();
  item->Worksheet = sheet;
  auto addSheet = [&](int32_t index) {
    if (const TsWorksheet* s = FWorkbook->GetWorksheetByIndex(index))
      item->ExternSheetList.AddSheet(s->GetName(), 1);
  };
  if (sheet) {
    for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
      const TCell* cell = sheet->FindCell(f->Row, f->Col);
      if (!cell) continue;
      for (const TsFormulaElement& e : sheet->BuildRPNFormula(cell)) {
        if (e.ElementKind == fkCellValue3D || e.ElementKind == fkCellRef3D) {
          addSheet(e.Sheet);
        } else if (e.ElementKind == fkCellRange3D) {
          // A negative Sheet2 stands for a single sheet. Otherwise every sheet between the two is
          // listed, whichever comes first: 3 and 1 add sheets 1, 2 and 3.
          int32_t last = e.Sheet2 < 0 ? e.Sheet : e.Sheet2;
          for (int32_t i = std::min(e.Sheet, last); i <= std::max(e.Sheet, last); ++i) addSheet(i);
        } else if (e.ElementKind == fkExtCell || e.ElementKind == fkExtRange) {
          const std::string entry = ExternalSheetEntry(e);
          if (!entry.empty()) item->ExternSheetList.AddSheet(entry, kBiffExternSheetExternal);
        }
      }
    }
  } else {
    for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
      const TsPageLayout& pl = FWorkbook->GetWorksheetByIndex(i)->PageLayout;
      // Sheets with print ranges or repeated rows and columns are listed under the same conditions
      // that WriteDefinedNames uses; if the two differed, it would look for an entry that is not
      // there.
      if (pl.NumPrintRanges() > 0 || pl.HasRepeatedRows() || pl.HasRepeatedCols()) addSheet(i);
    }
    // The sheets the defined names and the tables' names refer to.
    for (const auto* list : {&FWorkbook->DefinedNames().Items(), &TableNames()}) {
      for (const TsDefinedName& n : *list) {
        for (const TsFormulaElement& e : NameRPN(n)) {
          if (e.ElementKind != fkCellValue3D && e.ElementKind != fkCellRef3D &&
              e.ElementKind != fkCellRange3D)
            continue;
          int32_t last = e.Sheet2 < 0 ? e.Sheet : e.Sheet2;
          for (int32_t i = std::min(e.Sheet, last); i <= std::max(e.Sheet, last); ++i) addSheet(i);
        }
      }
    }
  }
  if (item->ExternSheetList.Count() == 0) return -1;
  FLinkLists.Add(std::move(item));
  return FLinkLists.Count() - 1;
}

// Writes one EXTERNSHEET record per entry in list order after their count. Formulas refer to the
// entries by position, so none may be left out or moved.
void TsSpreadBIFFWriter::WriteExternSheets(const TsBIFFExternSheetList& list) {
  WriteExternCount(static_cast<uint16_t>(std::min(list.Count(), 0xFFFF)));
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TsBIFFExternSheet& item = list.GetItem(i);
    if (item.Kind == kBiffExternSheetRaw) {
      WriteRawExternSheet(item);
      continue;
    }
    if (item.Kind != kBiffExternSheetExternal) {
      WriteExternSheet(item.SheetName);
      continue;
    }
    // Another workbook's sheet: 0x01, then the encoded document and sheet.
    const std::string name = ConvertToCodePage(item.SheetName, 254);
    FBuffer.Header(INT_EXCEL_ID_EXTERNSHEET, static_cast<uint16_t>(name.size() + 2));
    // The length counts the 0x01 mark as well, which is why the name was cut to 254 bytes: 254 + 1
    // just fits into the byte.
    FBuffer.U8(static_cast<uint8_t>(name.size() + 1));
    FBuffer.U8(1);
    FBuffer.Bytes(name);
  }
}

// The type byte and name as they were read (a sheet's type 3 counts only the name), then each
// name: a DDE link's items (FileType 'D') as automatic links without cached values, the
// functions of an add-in or a macro sheet with the #REF! formula the other programs give them.
void TsSpreadBIFFWriter::WriteRawExternSheet(const TsBIFFExternSheet& item) {
  const std::string raw = ConvertToCodePage(item.SheetName, 255);
  const bool sheet = !raw.empty() && raw[0] == '\x03';
  FBuffer.Header(INT_EXCEL_ID_EXTERNSHEET, static_cast<uint16_t>(raw.size() + 1));
  // For the raw text 0x03 "Jan" the length byte is 3 and the record has 5 bytes: the length, the
  // type byte and three letters.
  FBuffer.U8(static_cast<uint8_t>(sheet ? raw.size() - 1 : raw.size()));
  FBuffer.Bytes(raw);
  const bool dde = item.FileType == 'D';
  for (const std::string& n : item.Names) {
    const std::string name = ConvertToCodePage(n, 255);
    // The fixed part is 7 bytes: 2 of options, 4 zero bytes and the name's length. Names other
    // than DDE items add 4 more, a 16-bit formula length of 2 and its two token bytes.
    FBuffer.Header(0x0023, static_cast<uint16_t>(7 + name.size() + (dde ? 0 : 4)));
    FBuffer.U16(dde ? 0x0002 : 0);
    FBuffer.U32(0);
    FBuffer.U8(static_cast<uint8_t>(name.size()));
    FBuffer.Bytes(name);
    if (dde) continue;
    FBuffer.U16(2);
    FBuffer.U8(0x1C);
    FBuffer.U8(0x17);
  }
}

// Writes the built-in names for print ranges and print titles, each tied to its sheet by its
// position in the global link list. Without that list no sheet has such settings to write,
// provided BuildLinkListItem was called for the globals before.
void TsSpreadBIFFWriter::WriteDefinedNames() {
  const TsBIFFExternSheetList* globals = FLinkLists.GetGlobalLinks();
  if (!globals) return;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    int32_t index = globals->IndexOfSheet(sheet->GetName());
    const TsPageLayout& pl = sheet->PageLayout;
    if (pl.NumPrintRanges() > 0) WriteDefinedName(sheet, kBuiltinNamePrintArea, index, i, 1);
    if (pl.HasRepeatedRows() || pl.HasRepeatedCols())
      WriteDefinedName(sheet, kBuiltinNamePrintTitles, index, i, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Pieces the BIFF5 and BIFF8 writers share

TsSpreadBIFFWriter::TsBIFFXFCommon TsSpreadBIFFWriter::XFCommonFields(const TsCellFormat* format,
                                                                      int kind) const {
  TsBIFFXFCommon xf;
  // Style XFs and the default cell XF carry the parent 0xFFF.
  if (format && kind == 0) {
    if (format->Protection.Contains(cpLockCell)) xf.TypeWord |= 1;
    if (format->Protection.Contains(cpHideFormulas)) xf.TypeWord |= 2;
  } else {
    xf.TypeWord = static_cast<uint16_t>(kind & 7);
    if (kind & 5) xf.TypeWord |= 0xFFF0;
  }
  // Without a format, as for the style XFs, the remaining fields keep the defaults of the struct.
  if (!format) return xf;
  const TsUsedFormattingFields& used = format->UsedFormattingFields;
  if (used.Contains(uffFont)) {
    int32_t f = std::max(format->FontIndex, 0);
    // The BIFF formats leave out font number 4, so fonts from 4 on move up by one: index 3 stays 3
    // and index 4 becomes 5. A negative index falls back to font 0.
    xf.FontIndex = static_cast<uint16_t>(f >= 4 ? f + 1 : f);
  }
  // FNumFormatOfIndex is filled by ListNumFormatIndexes. An index outside that table leaves the
  // default number format in place instead of reading past its end.
  if (used.Contains(uffNumberFormat) && format->NumberFormatIndex >= 0 &&
      static_cast<size_t>(format->NumberFormatIndex) < FNumFormatOfIndex.size())
    xf.NumFormat =
        static_cast<uint16_t>(FNumFormatOfIndex[static_cast<size_t>(format->NumberFormatIndex)]);
  // The horizontal alignment is in the low bits, wrapping is 0x08 and the vertical alignment
  // starts at 0x10: centred both ways with wrapping gives 0x1A.
  xf.Align = 0;
  if (used.Contains(uffHorAlign)) {
    switch (format->HorAlignment) {
      case haLeft: xf.Align = 1; break;
      case haCenter: xf.Align = 2; break;
      case haRight: xf.Align = 3; break;
      default: break;
    }
  }
  // The vertical alignment is written whether or not it is marked as used; every value except top
  // and centre, the default included, is written as bottom.
  switch (format->VertAlignment) {
    case vaTop: break;
    case vaCenter: xf.Align |= 0x10; break;
    default: xf.Align |= 0x20; break;
  }
  if (used.Contains(uffWordWrap)) xf.Align |= 0x08;
  return xf;
}

// The styles add up as bits, so bold italic gives 0x03. WriteFontFields states bold and underline
// a second time in fields of their own, which must agree with these bits.
uint16_t TsSpreadBIFFWriter::FontOptions(const TsFont& font) {
  uint16_t opts = 0;
  if (font.Style.Contains(fssBold)) opts |= 0x01;
  if (font.Style.Contains(fssItalic)) opts |= 0x02;
  if (font.Style.Contains(fssUnderline)) opts |= 0x04;
  if (font.Style.Contains(fssStrikeOut)) opts |= 0x08;
  return opts;
}

// Writes the header and the 14 fixed bytes of a FONT record. dataSize must also cover the font
// name that the caller appends, or the record's length would be wrong. Sizes are in twentieths of
// a point: 10 points are stored as 200.
void TsSpreadBIFFWriter::WriteFontFields(const TsFont& font, uint16_t dataSize) {
  FBuffer.Header(INT_EXCEL_ID_FONT, dataSize);
  FBuffer.U16(static_cast<uint16_t>(std::clamp<int64_t>(RoundEven(font.Size * 20.0), 0, 0xFFFF)));
  FBuffer.U16(FontOptions(font));
  FBuffer.U16(PaletteIndex(font.Color));
  FBuffer.U16(font.Style.Contains(fssBold) ? 700 : 400);
  FBuffer.U16(static_cast<uint16_t>(font.Position));
  FBuffer.U8(font.Style.Contains(fssUnderline) ? 1 : 0);
  FBuffer.U8(0);
  FBuffer.U8(0);
  FBuffer.U8(0);
}

// The formats are listed first, because the table of ids by workbook index is made from the
// finished list. XFCommonFields reads that table.
void TsSpreadBIFFWriter::ListNumFormatIndexes() {
  ListAllNumFormats();
  FNumFormatOfIndex = NumFormatIdsOfWorkbook();
}

// Reserves about 20 bytes per cell, close to the 18 that a NUMBER record takes with its header,
// plus 4096 for the rest: 1000 cells give 24096. The sum is kept in 64 bits and capped at 1 GiB,
// so a huge workbook does not ask for more in advance.
void TsSpreadBIFFWriter::ReserveBufferForCells() {
  uint64_t cells = 0;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    cells += FWorkbook->GetWorksheetByIndex(i)->GetCellCount();
  FBuffer.Reserve(static_cast<size_t>(std::min<uint64_t>(cells * 20 + 4096, uint64_t{1} << 30)));
}

void TsSpreadBIFFWriter::WriteCompoundFile(TStream& stream,
                                           std::span<const std::string_view> pieces,
                                           const char* streamName,
                                           const TsMacroProject* macros) {
  // The parts only point at the caller's bytes, which saves a copy of the whole workbook stream.
  // The memory behind pieces must therefore stay valid until WriteOLEStream returns.
  std::vector<TOLEDocumentPiece> parts(pieces.size());
  int64_t total = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    parts[i].Bytes = std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(pieces[i].data()), pieces[i].size());
    total += static_cast<int64_t>(pieces[i].size());
  }
  // A memory stream can be grown once for the whole file instead of step by step; other kinds of
  // stream are left as they are. The reserve is a 64th of the data plus 8192 bytes.
  if (auto* mem = dynamic_cast<TMemoryStream*>(&stream)) {
    // The compound file adds its sectors, allocation tables and directory: about 1 %.
    mem->Reserve(mem->GetPosition() + total + total / 64 + 8192);
  }
  const std::string summary = WriteSummaryInformation(FWorkbook->Properties);
  const std::string docSummary = WriteDocumentSummaryInformation(FWorkbook->Properties);
  std::vector<TOLESideStream> side;
  // An empty property set gets no stream of its own.
  if (!summary.empty()) side.push_back({kSummaryStreamName, summary});
  if (!docSummary.empty()) side.push_back({kDocSummaryStreamName, docSummary});
  // A folder among the macro parts has no content, so its bytes go into the last field and the
  // content stays empty; for a stream it is the other way round.
  if (macros)
    for (const TsMacroPart& part : macros->Parts)
      side.push_back({part.Name, part.Folder ? std::string_view() : std::string_view(part.Bytes),
                      part.Folder, part.Folder ? std::string_view(part.Bytes) : std::string_view()});
  TOLEStorage storage;
  storage.WriteOLEStream(stream, std::span<const TOLEDocumentPiece>(parts), streamName, side);
}

// Describes one built-in style: the high bit of the first field marks it as built in, and the zero
// bits below refer to XF 0, the first style XF that WriteXFRecords writes.
void TsSpreadBIFFWriter::WriteStyle() {
  FBuffer.Header(INT_EXCEL_ID_STYLE, 4);
  FBuffer.U16(0x8000);
  FBuffer.U8(0);
  FBuffer.U8(0xFF);
}

void TsSpreadBIFFWriter::WriteEOF() { FBuffer.Header(INT_EXCEL_ID_EOF, 0); }

// Writes the page settings of a sheet as one block. The loop over m covers the left, right, top
// and bottom margins in the numbering WriteMargin expects.
void TsSpreadBIFFWriter::WriteSheetPageSettings(const TsWorksheet* sheet) {
  WritePrintHeaders(sheet);
  WritePrintGridLines(sheet);
  WriteDefaultRowHeight(sheet);
  WriteSheetPR(sheet);
  WriteHeaderFooter(sheet, true);
  WriteHeaderFooter(sheet, false);
  WriteHCenter(sheet);
  WriteVCenter(sheet);
  for (int m = 0; m < 4; ++m) WriteMargin(sheet, m);
  WritePageSetup(sheet);
}

// Starts from the fixed bits 0x00B0 and adds the sheet's options: grid lines and headers on the
// active sheet give 0x06B6.
uint16_t TsSpreadBIFFWriter::Window2Flags(const TsWorksheet* sheet) const {
  uint16_t flags = 0x00B0;
  if (sheet->Options.Contains(soShowGridLines)) flags |= 0x0002;
  if (sheet->Options.Contains(soShowHeaders)) flags |= 0x0004;
  // This is the condition under which WritePane writes its record. Both must change together, or
  // the flag would announce frozen panes without a PANE record.
  if (sheet->Options.Contains(soHasFrozenPanes) &&
      (sheet->LeftPaneWidth > 0 || sheet->TopPaneHeight > 0))
    flags |= 0x0008;
  if (sheet->BiDiMode == bdRTL) flags |= 0x0040;
  const TsWorksheet* active = FWorkbook->ActiveWorksheet();
  // If no sheet is active the first one is marked instead, so a workbook with sheets opens with
  // one of them selected.
  if (!active && FWorkbook->GetWorksheetCount() > 0) active = FWorkbook->GetWorksheetByIndex(0);
  if (sheet == active) flags |= 0x0600;
  return flags;
}

// An unprotected sheet gets none of these records, not even if a password hash is stored for it.
void TsSpreadBIFFWriter::WriteSheetProtection(const TsWorksheet* sheet) {
  if (!sheet->IsProtected()) return;
  WriteProtect(true);
  WriteObjectProtect(sheet);
  WritePassword(sheet->CryptoInfo);
}

}  // namespace orla
