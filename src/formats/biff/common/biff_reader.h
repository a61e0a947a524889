// The common base of the BIFF readers: the state every generation shares (code page, date
// mode, palette, defined names, link lists, pending texts), the XF -> cell-format cache, the
// driver over a workbook stream held in memory, the readers of every record whose layout the
// generations share, and the formula token-array reader.
//
// Record readers get a bounded view of the record; a record shorter than its layout is skipped
// with one line in the error log ("Damaged record 0x%04X at offset %u.").
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orla/formats/biff/common/biff_records.h"
#include "orla/formats/biff/common/biff_tables.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/io/reader_writer.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/palette.h"
#include "orla/model/rpn.h"
#include "orla/model/worksheet.h"

namespace orla {

// Where a token array comes from: relative operands of shared formulas and names are offsets,
// those of cell formulas are absolute.
enum TsRPNSource : uint8_t { rsCellFormula, rsSharedFormula, rsName };

// The cell a token array belongs to (none for names: row and column 0 are taken).
struct TsRPNPlace {
  TsRPNSource Source = rsCellFormula;
  uint32_t Row = 0, Col = 0;
};

inline constexpr int32_t kBiffDDELink = -2;

class TsSpreadBIFFReader : public TsCustomSpreadReader {
 public:
  explicit TsSpreadBIFFReader(TsWorkbook* workbook);
  ~TsSpreadBIFFReader() override;

  // True when the stream starts with the compound-file signature and contentCheck accepts it
  // (each generation passes its own stream test); the position is kept.
  static bool CheckCompoundFile(TStream& stream, bool (*contentCheck)(TStream&));

  // The generation a workbook stream's first record names: 8 (Excel 97 and later), 5 (Excel 5
  // and 95) or 0 when it is no BIFF5/8 BOF. Programs put either generation under either stream
  // name, so the record decides, not the name.
  static int StreamGeneration(std::span<const uint8_t> head);
  // The workbook stream of a compound file holding the given generation: "Workbook" or "Book"
  // (in that order), or the stream of the generation's own name whose BOF names none; empty
  // when there is none. other is set to the generation a stream of the file names instead
  // (0 when none does). A damaged compound file raises EReVuriradedozReader.
  static std::string FindWorkbookStream(TStream& stream, int generation, int* other = nullptr);
  // Reads the workbook stream of the generation from the compound file; a file whose only
  // workbook stream is of another generation raises an error naming it.
  void ReadGenerationStream(TStream& stream, int generation);

  // Reads a workbook stream (already extracted from its compound file): the globals, then each
  // sheet, then the defined names' print ranges and titles. An empty stream raises "The file
  // is empty.".
  void InternalReadFromStream(TStream& stream);
  void InternalReadFromData(std::string data);

  // A file is read through a file stream, not loaded whole first: the compound-file layer
  // maps the workbook stream where it lies in the file (copying only its short pieces), so the
  // file's bytes are never held beside it.
  void ReadFromFile(const std::string& fileName, const std::string& password,
                    TsStreamParams params) override;

  // Formula token arrays. ReadRPNFormula reads the size and the tokens from the cursor and gives
  // the cell its formula; false (and no formula) for an empty or unsupported array.
  bool ReadRPNFormula(TBIFFCursor& c, TCell* cell, const TsRPNPlace& place);
  // Gives the cell the formula of the tokens read; false when the engine refuses them.
  bool StoreRPNFormula(TCell* cell, const TsRPNFormula& rpn);
  // A FORMULA record whose tokens ReadRPNFormula cannot read is kept as it is (from its
  // option flags on) when the generation writes it back (KeptFormulaKind) and its tokens name
  // nothing of the file's own lists (names, sheet references, shared formulas and tables),
  // which a written file numbers afresh. False when it is not kept.
  bool KeepFormulaRecord(const TBIFFRecord& rec, TCell* cell);
  // A FORMULA whose tokens are only a tExp or tTbl naming a base cell (the token array's size
  // at sizeAt): the cell of a shared formula, an array or a what-if table. False when it is
  // none of those.
  bool ReadFormulaMember(const TBIFFRecord& rec, size_t sizeAt, TCell* cell);
  // The cell's comment (also one without text) in the current sheet.
  void StoreComment(uint32_t row, uint32_t col, const std::string& text);
  // Reports the first cell of a shared formula (or table) that got no formula.
  void EndPendingShared();
  // A FORMULA whose tokens read as a DDE link (or, in BIFF5, a call of a macro sheet's or an
  // add-in's function) keeps them beside its parsed form: the writer makes the link's book or
  // extern sheet and name afresh and writes them back.
  void KeepLinkTokens(const TBIFFRecord& rec, TCell* cell);
  // The kind of kept formula (TsKeptFormulaKind) of the generation; kfNone for none.
  virtual uint8_t KeptFormulaKind() const { return 0; }
  // The tokens of size bytes at the cursor into out; false when a token is not supported or
  // the array is cut off (out is then empty).
  bool ReadRPNTokenArray(TBIFFCursor& c, size_t size, TsRPNFormula& out, const TsRPNPlace& place);
  // A DV record: one data validation of the current sheet.
  void ReadDataValidation(const TBIFFRecord& rec);

  // Reads the shared records of a sheet (true when the id is one of them); the generations'
  // sheet loops call it for the ids they do not read themselves.
  bool ReadCommonSheetRecord(const TBIFFRecord& rec);
  // The same for the shared records of the workbook globals. FILEPASS raises
  // kEncryptedFileMessage.
  bool ReadCommonGlobalsRecord(const TBIFFRecord& rec);

  // Logs a damaged record (at most 100 lines).
  void ReportDamagedRecord(const TBIFFRecord& rec) { FDamageLog.Report(rec); }
  // Logs a record stream that ends before the EOF of what it was reading ("the globals", a
  // sheet), whether cut inside a record or between two: what follows is missing.
  void ReportEarlyEnd(const std::string& what);

  // The model index of a sheet of the file's sheet list: -1 for a sheet not loaded; an index
  // beyond the list (or a file without one) is taken as it is.
  int32_t ModelSheetIndex(int32_t fileIndex) const {
    if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= FFileSheets.size()) return fileIndex;
    return FFileSheets[fileIndex];
  }

  TDateMode DateMode() const { return FDateMode; }
  const std::string& CodePage() const { return FCodePage; }
  const TsPalette& Palette() const { return FPalette; }
  const std::vector<std::unique_ptr<TsBIFFDefinedName>>& DefinedNames() const {
    return FDefinedNames;
  }

 protected:
  void AddBuiltinNumFormats() override;

  // The driver's steps; the generations override the globals and the sheet loop. The stream's
  // position is at the globals' BOF, and at a sheet's BOF for ReadWorksheet.
  virtual void ReadWorkbookGlobals(TBIFFRecordStream& records);
  virtual void ReadWorksheet(TBIFFRecordStream& records);
  // From a BOF just read, skips its substream (chart, macro, VB) up to the matching EOF.
  static void SkipSubstream(TBIFFRecordStream& records);
  // Steps over the substreams at the position that hold no worksheet (a chart sheet, a macro
  // sheet, a module), so that a sheet read in stream order is a worksheet.
  static void SkipOtherSubstreams(TBIFFRecordStream& records);
  // Notes what an embedded substream (its BOF) held that is not loaded: a chart.
  void NoteDroppedSubstream(const TBIFFRecord& bof);
  // Notes a drawing object of a type not loaded (OBJ records of BIFF5 and BIFF8 number them
  // alike): a chart or a form control.
  void NoteDroppedObject(uint16_t objType);
  // Extracts the named workbook stream of a compound file and reads it.
  // generation 8 keeps the workbook's macro project (TsWorkbook::Macros).
  void ReadCompoundStream(TStream& stream, const char* streamName, int generation = 0);
  // Reads a workbook stream held by the reader (FStreamData or FStreamBytes).
  void ReadStreamData(std::string_view data);
  // The globals of a generation with a sheet list: each record up to the globals' EOF goes to
  // readRecord; then palette colours and the XFs' fonts are resolved.
  template <class ReadRecord>
  void ReadGlobalsRecords(TBIFFRecordStream& records, ReadRecord&& readRecord);
  // A sheet substream from its BOF to its EOF: a later BOF (isBOF tells which ids are one)
  // opens an embedded substream (a chart or the like), which is skipped; while the sheet
  // exists, every other record goes to readRecord. Columns and rows are fixed up at the end.
  template <class ReadRecord>
  void ReadSheetRecords(TBIFFRecordStream& records, bool (*isBOF)(uint16_t),
                        ReadRecord&& readRecord);
  // Binds each XF's file font (FXFFileFonts) once the palette is final (fonts carry palette
  // colours until then, and workbook fonts made earlier would keep them).
  void ResolveXFFonts();
  // A sheet of the file's sheet list (BOUNDSHEET): its visibility (0 visible, 1 hidden, 2 very
  // hidden) and type (0 worksheet, 1 macro sheet, 2 chart, 6 module). A worksheet becomes a
  // sheet of the workbook whose substream starts at offset; the other types are not loaded,
  // each kind noted as dropped. The new sheet, or nullptr.
  TsWorksheet* AddFileSheet(std::string name, uint8_t visibility, uint8_t type, uint32_t offset);

  // Cells: a fresh cell (or the virtual-mode scratch cell); FindOrAddCell for records that may
  // meet a cell already there. nullptr outside the sheet limits.
  TCell* NewCell(uint32_t row, uint32_t col);
  TCell* FindOrAddCell(uint32_t row, uint32_t col);
  // Outside virtual mode: a fresh cell already formatted by its XF (FinishCell not needed).
  TCell* NewFormattedCell(uint32_t row, uint32_t col, uint16_t xf);
  // Applies the XF and hands a virtual-mode cell to the workbook's read handler.
  void FinishCell(TCell* cell, uint16_t xf);
  // A number read from NUMBER, RK or MULRK, stored as number or date/time by its XF.
  void StoreNumber(TCell* cell, double value, uint16_t xf);
  // A number cell (StoreNumber) and a BOOLERR cell (kind 0 boolean, 1 error code; the cell
  // stays empty for another kind), each made, filled and finished with its XF.
  void StoreNumberCell(uint16_t row, uint16_t col, double value, uint16_t xf);
  void StoreBoolErrCell(uint16_t row, uint16_t col, uint16_t xf, uint8_t value, uint8_t kind);
  // The 8-byte cached result of a FORMULA record (every generation lays it out alike) written
  // into the formula cell: a number (or date/time by the XF), or by its first byte a text to
  // come in a STRING record, a boolean, an error or empty.
  void StoreFormulaResult(TCell* cell, std::span<const uint8_t> res, uint16_t xf);
  // A cell formula that could not be read: logged, or raised when the workbook says so.
  void ReportUnsupportedFormula(uint32_t row, uint32_t col);

  // XF -> cell formats, resolved once per XF and cached.
  int32_t XFToFormatIndex(uint16_t xf);
  void ApplyCellFormatting(TCell* cell, uint16_t xf);
  void ExtractNumberFormat(uint16_t xf, TsNumberFormat& kind, std::string& formatString);
  // True (with the model value) when the XF's number format shows a date or time.
  bool XFIsDateTime(uint16_t xf, double number, double& dateTime);
  // Drops the cache (after the cell-format list changed).
  void InvalidateXFCache() { FXFCache.clear(); }
  // The workbook font of a file font index: 0 for an empty list, -1 for a hole, the default
  // font (logged) beyond the list. Cached per index.
  int32_t FindOrAddFont(int32_t fileFontIndex);
  // A font read without a name takes the workbook's default font name, so that a file that
  // loads can be saved again (writers refuse nameless fonts); logged once per read.
  void FillEmptyFontName(TsFont& font);
  // Replaces palette-index colours of fonts and cell formats by the palette's colours.
  void FixColors();
  virtual void PopulatePalette();

  // Shared records (the view holds the record's data).
  void ReadBlank(const TBIFFRecord& rec);
  void ReadBool(const TBIFFRecord& rec);
  void ReadNumber(const TBIFFRecord& rec);
  void ReadRKValue(const TBIFFRecord& rec);
  void ReadMulRKValues(const TBIFFRecord& rec);
  void ReadMulBlank(const TBIFFRecord& rec);
  virtual void ReadFormula(const TBIFFRecord& rec);
  void ReadRowInfo(const TBIFFRecord& rec);
  // Writes the rows ReadRowInfo kept back while FBufferRows is set, and ends the keeping.
  // When FixRows would make their one height the default and drop them, only the rows that
  // carry more than the height are written: a sheet of many equal rows adds no row records
  // just to remove them again.
  void FlushRowInfos();
  void ReadColInfo(const TBIFFRecord& rec);
  void ReadDefColWidth(const TBIFFRecord& rec);
  virtual void ReadWindow2(const TBIFFRecord& rec);
  void ReadPane(const TBIFFRecord& rec);
  void ReadSelection(const TBIFFRecord& rec);
  void ReadSCL(const TBIFFRecord& rec);
  void ReadMargin(const TBIFFRecord& rec, int margin);  // 0 left, 1 right, 2 top, 3 bottom
  void ReadPageSetup(const TBIFFRecord& rec);
  void ReadHCenter(const TBIFFRecord& rec);
  void ReadVCenter(const TBIFFRecord& rec);
  void ReadPrintHeaders(const TBIFFRecord& rec);
  void ReadPrintGridLines(const TBIFFRecord& rec);
  void ReadProtect(const TBIFFRecord& rec, TsWorksheet* sheet);
  void ReadPassword(const TBIFFRecord& rec, TsWorksheet* sheet);
  void ReadObjectProtect(const TBIFFRecord& rec, TsWorksheet* sheet);
  void ReadWindowProtect(const TBIFFRecord& rec);
  void ReadWSBool(const TBIFFRecord& rec);
  void ReadCodePage(const TBIFFRecord& rec);
  void ReadDateMode(const TBIFFRecord& rec);
  void ReadPalette(const TBIFFRecord& rec);
  void ReadExternCount(const TBIFFRecord& rec, TsWorksheet* sheet);
  void ReadExternSheet(const TBIFFRecord& rec, TsWorksheet* sheet);
  void ReadSharedFormula(const TBIFFRecord& rec);
  // TABLE: the what-if table whose first cell is the FORMULA cell just read.
  void ReadDataTable(const TBIFFRecord& rec);
  // ARRAY: the formula of the FORMULA cell just read (its tokens a tExp) over a range.
  void ReadArrayFormula(const TBIFFRecord& rec);
  // The constants of the inline arrays of out (fkArray elements, in order) from the data
  // that follows the token array; false when the data is short or malformed.
  bool ReadRPNArrayConstants(TBIFFCursor& c, TsRPNFormula& out);
  virtual void ReadHeaderFooter(const TBIFFRecord& rec, bool isHeader);
  void ReadNote(const TBIFFRecord& rec);
  // The text of a FORMULA's STRING record arrived: completes the pending cell.
  void CompletePendingStringCell(const std::string& text);

  // Token readers whose layout differs between generations (these are the BIFF5 forms).
  // Flags are the operand's relative-flag byte (kBiffRel...).
  virtual void ReadRPNAttr(TBIFFCursor& c, uint8_t attr);
  virtual void ReadRPNCellAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col, uint8_t& flags);
  virtual void ReadRPNCellAddressOffset(TBIFFCursor& c, int32_t& row, int32_t& col,
                                        uint8_t& flags);
  virtual void ReadRPNCellRangeAddress(TBIFFCursor& c, uint32_t& row, uint32_t& col,
                                       uint32_t& row2, uint32_t& col2, uint8_t& flags);
  virtual void ReadRPNCellRangeOffset(TBIFFCursor& c, int32_t& row, int32_t& col, int32_t& row2,
                                      int32_t& col2, uint8_t& flags);
  virtual uint16_t ReadRPNFunc(TBIFFCursor& c);
  // A tNameX operand: the add-in function it names, empty when it names none (or the
  // generation has no such names). A defined name of another workbook sets externalDoc to the
  // document's index in the workbook's external links (else it stays -1); a DDE link sets it
  // to kBiffDDELink and gives application, topic and item separated by the character code 3.
  virtual std::string ReadRPNExternName(TBIFFCursor& c, int32_t& externalDoc) {
    externalDoc = -1;
    c.Skip(24);
    return std::string();
  }
  virtual void ReadRPNSharedFormulaBase(TBIFFCursor& c, uint32_t& row, uint32_t& col);
  // Whether a reference into another workbook resolved (logged when not).
  bool ExternalSheetKnown(int32_t s1, int32_t s2);
  // The sheets of a 3D operand; the base (BIFF2) reads nothing and gives -1, -1. A non-empty
  // document name is an external reference: then sheet1 is the document's index in the
  // workbook's external links and sheet2 the sheet's index in it.
  virtual void ReadRPNSheetIndex(TBIFFCursor& c, std::string& documentName, int32_t& sheet1,
                                 int32_t& sheet2);
  virtual size_t ReadRPNTokenArraySize(TBIFFCursor& c);
  // Bytes of a name token after its index; -1 when the generation reads no names.
  virtual int32_t RPNNameTokenTail() const { return -1; }
  // The text of the name of NAME record index (0-based): built-in codes as "_xlnm." names.
  std::string DefinedNameText(size_t index) const;
  // Every name but the print areas and titles becomes a defined name of the workbook.
  void AddWorkbookNames();
  // Length byte, then that many bytes in the code page.
  virtual std::string ReadString8BitLen(TBIFFCursor& c);
  // The same with a 16-bit length (the strings of array constants).
  virtual std::string ReadString16BitLen(TBIFFCursor& c);
  // Text of the file's code page as UTF-8.
  std::string ConvertFromCodePage(std::string_view bytes) const;

  // Record loop of a sheet after its BOF: reads every shared record through
  // ReadCommonSheetRecord and skips embedded substreams, up to the sheet's EOF. The BIFF5 and
  // BIFF8 readers have their own loops (ReadSheetRecords); this one serves the generations that
  // need nothing more and tests.
  void ReadCommonSheetLoop(TBIFFRecordStream& records);

  TBIFFDamageLog FDamageLog;
  std::string FCodePage;
  TDateMode FDateMode = dm1900;
  TCell* FPendingCell = nullptr;   // a FORMULA whose text result comes in a STRING record
  TCell* FPendingNoteCell = nullptr;
  std::string FPendingNote;
  uint32_t FPendingNoteLen = 0;
  int32_t FFirstNumFormatIndex = kFirstUserNumFormatID;
  TsPalette FPalette;
  std::vector<std::unique_ptr<TsBIFFDefinedName>> FDefinedNames;
  // One entry per NAME record, in file order: the name when the record names a function the
  // format lacks (used as tName + tFuncVar 255), else empty.
  std::vector<std::string> FFunctionNames;
  // Beside FFunctionNames (BIFF5): how such a NAME goes back with a kept call, as FLinkTokens
  // holds it; empty for none.
  std::vector<std::string> FFunctionLinks;
  // Set by ReadRPNExternName (BIFF5) for a function's tNameX: how it goes back, as FLinkTokens
  // holds it.
  std::string FExternLink;
  int32_t FCurrentSheetIndex = 0;
  uint8_t FActivePane = 3;
  // BIFF8 keeps its texts in Unicode, the older generations in the file's code page.
  bool FUnicodeTexts = false;
  // Rows a formula operand addresses: 14 bits of row before BIFF8, 16 bits in BIFF8.
  uint32_t FRPNRowCount = 0x4000;
  TsBIFFLinkLists FLinkLists;
  // Stream offsets of the sheets' BOF records as the globals give them (one per sheet, in
  // sheet order); the driver starts each sheet there when it points at a BOF.
  std::vector<uint32_t> FSheetStreamOffsets;
  // The model index of each sheet of the file's sheet list (BOUNDSHEET order), -1 for a sheet
  // that is not loaded (a chart sheet, a macro sheet, a module).
  std::vector<int32_t> FFileSheets;
  std::string FStreamData;  // the workbook stream, read once
  TOLEBytes FStreamBytes;   // or so, when it came from a compound file
  std::vector<uint16_t> FXFFileFonts;  // file font index of each XF, bound by ResolveXFFonts

 private:
  struct TXFCacheEntry {
    int32_t FormatIndex = -1;  // -1: not resolved yet
    TsNumberFormat Kind = nfGeneral;
    uint8_t DateKind = 0;  // 0 no date/time, 1 convert by date mode, 2 time interval
  };
  const TXFCacheEntry& ResolveXF(uint16_t xf);
  const TsCellFormat* FindXF(uint16_t xf) const;
  // A shared formula of the current sheet: its range as the SHRFMLA gives it and the cell
  // that holds its parsed form (the FORMULA cell before the SHRFMLA).
  struct TSharedFormula {
    uint32_t Row1, Row2, Col1, Col2;
    uint32_t AnchorRow, AnchorCol;
  };
  static constexpr size_t kMaxSharedFormulas = 1u << 20;
  // A FORMULA whose tokens are only a tExp naming the base: a member of a shared formula
  // takes its formula; the first cell waits for the SHRFMLA or ARRAY that follows. False when
  // it is none of those.
  bool ReadSharedMember(TCell* cell, uint32_t baseRow, uint32_t baseCol);
  bool ApplySharedFormula(TCell* cell, uint32_t baseRow, uint32_t baseCol);
  // A what-if table (TABLE record): its input cells; each of its cells, a FORMULA of a tTbl
  // naming the table's first cell, reads as TABLE(row input, column input).
  struct TDataTable {
    bool HasInput[2] = {false, false};
    uint32_t InputRow[2] = {0, 0}, InputCol[2] = {0, 0};
  };
  bool ReadTableMember(TCell* cell, uint32_t baseRow, uint32_t baseCol);
  bool StoreTableFormula(TCell* cell, const TDataTable& table);
  void ResetSheetState();

  bool FEmptyFontNameLogged = false;
  std::vector<TXFCacheEntry> FXFCache;
  std::vector<int32_t> FFontMap;  // file font index -> workbook font, -2 not resolved
  std::vector<TDataTable> FTables;
  absl::flat_hash_map<uint64_t, uint32_t> FTableByBase;  // first cell -> FTables index
  std::vector<TSharedFormula> FSharedFormulas;
  absl::flat_hash_map<uint64_t, uint32_t> FSharedByBase;  // base -> FSharedFormulas index
  // The FORMULA cell whose SHRFMLA or ARRAY is still to come, and the base its tExp named.
  TCell* FPendingShared = nullptr;
  uint64_t FPendingSharedBase = 0;
  // The tokens of a what-if table's first cell (as KeepFormulaRecord keeps them), which its
  // TABLE record joins: the cell and the bytes.
  TCell* FPendingTableCell = nullptr;
  std::string FPendingTableTokens;
  // The DDE links of the token array read last: each tNameX's place in the array and its
  // link ("application\x03topic\x03item").
  // In BIFF5 the link's first character says what it is: 'D' a DDE link (the text as above),
  // 'X' a function's tNameX (the extern sheet's type byte and name, a NUL, the function's
  // name), 'N' a function's tName (the NAME's options, two bytes, and its name).
  std::vector<std::pair<size_t, std::string>> FLinkTokens;
  // The last FORMULA cell whose tokens were a tExp naming itself: an ARRAY may follow.
  TCell* FExpAnchor = nullptr;
  std::unique_ptr<TsScratchCell> FScratchCell;
  bool FBufferRows = false;
  // The sheet's ROW records in file order, while FBufferRows is set: consecutive rows that
  // say the same are one run (a sheet of equal rows keeps one entry, not one a row).
  struct TPendingRows {
    uint32_t First = 0, Count = 0;
    TRow Data;
  };
  std::vector<TPendingRows> FPendingRows;
};

template <class ReadRecord>
void TsSpreadBIFFReader::ReadGlobalsRecords(TBIFFRecordStream& records, ReadRecord&& readRecord) {
  TBIFFRecord rec;
  bool ended = false;
  while (records.Next(rec)) {
    if (rec.Id == INT_EXCEL_ID_EOF) {
      ended = true;
      break;
    }
    readRecord(rec);
  }
  if (records.Truncated()) ReportDamagedRecord(rec);
  if (!ended) ReportEarlyEnd("the workbook globals");
  FixColors();
  ResolveXFFonts();
}

template <class ReadRecord>
void TsSpreadBIFFReader::ReadSheetRecords(TBIFFRecordStream& records, bool (*isBOF)(uint16_t),
                                          ReadRecord&& readRecord) {
  TBIFFRecord rec;
  bool first = true;
  bool ended = false;
  FPendingRows.clear();
  FBufferRows = true;
  try {
    while (records.Next(rec)) {
      if (isBOF(rec.Id)) {
        if (first) {
          first = false;
          continue;
        }
        NoteDroppedSubstream(rec);
        SkipSubstream(records);  // an embedded chart or the like
        continue;
      }
      first = false;
      if (rec.Id == INT_EXCEL_ID_EOF) {
        ended = true;
        break;
      }
      if (!FWorksheet) continue;
      readRecord(rec);
    }
  } catch (...) {
    FlushRowInfos();
    throw;
  }
  if (records.Truncated()) ReportDamagedRecord(rec);
  if (!ended && FWorksheet) ReportEarlyEnd("sheet \"" + FWorksheet->GetName() + "\"");
  FlushRowInfos();
  if (FWorksheet) {
    FixCols(FWorksheet);
    FixRows(FWorksheet);
  }
}

}  // namespace orla
