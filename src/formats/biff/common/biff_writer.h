// The common base of the BIFF writers: palette, code page and date mode, the XF numbering of
// cell formats, the writers of every record whose layout the generations share, and the
// formula token-array writer.
//
// Every record goes into one growable buffer (Buffer()); the generations hand it to the file
// or compound file when the workbook is complete. The stream argument of the inherited cell
// writers is not used for that reason.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formats/biff/common/biff_records.h"
#include "orla/formats/biff/common/biff_tables.h"
#include "orla/model/autofilter.h"
#include "orla/model/defined_names.h"
#include "orla/model/macros.h"
#include "orla/io/reader_writer.h"
#include "orla/model/palette.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/rpn.h"
#include "orla/model/worksheet.h"

namespace orla {

struct TRow;
struct TCol;

// The links kept beside a formula's token bytes (TsFileTokens::Next, as the reader lists
// them): each its place in the token array and its text, f(at, text) in turn. False for a
// list that does not parse (an entry cut short or empty) or when f returns false.
bool ForEachTokenLink(std::string_view links,
                      const std::function<bool(size_t at, std::string_view link)>& f);

class TsSpreadBIFFWriter : public TsCustomSpreadWriter {
 public:
  explicit TsSpreadBIFFWriter(TsWorkbook* workbook);
  ~TsSpreadBIFFWriter() override;

  // The row/column check, then too many colours are logged and the palette trimmed.
  void CheckLimitations() override;

  TBIFFBuffer& Buffer() { return FBuffer; }
  const TsPalette& Palette() const { return FPalette; }
  const std::string& CodePage() const { return FCodePage; }

  // The FORMULA record of one cell (or, for a formula this format cannot hold, the cell's
  // value as a plain cell record, with one line in the error log).
  virtual void WriteRPNFormula(TStream& stream, uint32_t row, uint32_t col,
                               const TsRPNFormula& formula, TCell* cell);
  // The token-array size and the tokens (nothing but the size 0 when not supported). False
  // when an operand cannot be written; reason then says why.
  bool WriteRPNTokenArray(const TCell* cell, const TsRPNFormula& formula, bool supported,
                          size_t& size, std::string& reason);
  // While set, references go into token arrays as offsets from (FOffsetRow, FOffsetCol)
  // where relative (tRefN, tAreaN), as validations and conditional formats keep them.
  bool FRefsAsOffsets = false;
  uint32_t FOffsetRow = 0, FOffsetCol = 0;
  // Cells of an array formula: the anchor's FORMULA (a tExp) with the ARRAY record that holds
  // the formula, the other cells' FORMULA records naming the anchor. Other cells as the
  // base writer writes them.
  void WriteCellToStream(TStream& stream, TCell* cell) override;

 protected:
  void AddBuiltinNumFormats() override;

  virtual uint16_t CellFormatToXFIndex(int32_t formatIndex) const { return
      static_cast<uint16_t>(formatIndex + 15); }
  virtual bool FunctionSupported(int32_t excelCode, const std::string& name) const;
  // False when a function is refused; names lists them as "NAME()" joined by ", ".
  bool FormulaSupported(const TsRPNFormula& formula, std::string& names) const;
  // The 1-based NAME index under which a function the format lacks is written (tName, its
  // arguments, tFuncVar 255), -1 when the generation writes none.
  virtual int32_t FunctionNameIndex(const std::string& name) const {
    (void)name;
    return -1;
  }
  virtual uint16_t GetPrintOptions(const TsWorksheet* sheet) const;
  // Empties the palette; the generations fill it.
  virtual void PopulatePalette(TsWorkbook* workbook);
  // The palette index of a colour (entries 8.. first, then the closest one).
  uint16_t PaletteIndex(TsColor color) const;
  // Text in the code page (cut at a character boundary to maxBytes when given).
  std::string ConvertToCodePage(std::string_view utf8, size_t maxBytes = std::string::npos) const;
  // Every CR not followed by LF becomes LF.
  static std::string FixLineEnding(std::string_view text);

  // Cell records (row and column beyond the limits write nothing).
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell) override;
  // A #CALC! written as the nearest error the format has: one log line.
  void LogCalcError(uint32_t row, uint32_t col);
  void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                  TCell* cell) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                   TCell* cell) override;
  void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value,
                     TCell* cell) override;
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  // NOTE records (BIFF2, BIFF5).
  void WriteComment(TStream& stream, TCell* cell) override;
  // The 8-byte result field of a FORMULA record.
  void WriteFormulaResult(const TCell* cell);
  // A formula kept as read from a file of this generation (KeptFormulaKind) goes back as the
  // record it was, with the cell's place, format and value: true when the cell had one.
  // The same for a parsed formula whose token bytes the reader kept beside it (the cells of a
  // what-if table): they go back with the TABLE record when the whole table is as read.
  bool WriteKeptFormula(uint32_t row, uint32_t col, TCell* cell);
  // The kept token bytes of the cell that go back as read (WriteKeptFormula), nullptr when
  // the cell's formula is written from its parsed form.
  const TsWorksheet::TsFileTokens* FileTokensToWrite(const TCell* cell);
  // The links kept beside the sheet's parsed formulas' token bytes of this generation (the
  // DDE links and calls by name the reader noted), in the formulas' order: f(link text) for
  // each, a formula's list left at the first f that returns false or at damage. The cells of
  // a what-if table have none (their Next holds the table).
  void ForEachKeptLink(TsWorksheet* sheet, const std::function<bool(std::string_view link)>& f);
  // Kept tokens naming DDE links (Next lists them): whether this file has the links' books
  // and names, and the tokens with their indexes into them (into patched, when given).
  virtual bool LinkTokens(const TsWorksheet::TsFileTokens& t, std::string* patched) {
    (void)t;
    (void)patched;
    return false;
  }
  // The cell's value as a plain cell record (the fallback of an unsupported formula).
  void WriteCellValue(TStream& stream, TCell* cell);
  // BOOLERR, the record of WriteBool and WriteError: a boolean (isError false) or an error
  // code.
  virtual void WriteBoolErr(uint32_t row, uint32_t col, const TCell* cell, uint8_t value,
                            bool isError);

  // Sheet and workbook records.
  virtual void WriteCodePage(const std::string& codePage);
  void WriteColInfo(const TsWorksheet* sheet, uint32_t col, const TCol& record);
  void WriteColInfos(const TsWorksheet* sheet);
  void WriteDefaultColWidth(const TsWorksheet* sheet);
  void WriteDefaultRowHeight(const TsWorksheet* sheet);
  void WriteExternCount(uint16_t count);
  void WriteExternSheet(const std::string& sheetName);
  virtual void WriteHeaderFooter(const TsWorksheet* sheet, bool isHeader);
  void WriteMargin(const TsWorksheet* sheet, int margin);  // 0 left, 1 right, 2 top, 3 bottom
  void WriteHCenter(const TsWorksheet* sheet);
  void WriteVCenter(const TsWorksheet* sheet);
  void WritePrintHeaders(const TsWorksheet* sheet);
  void WritePrintGridLines(const TsWorksheet* sheet);
  void WriteSheetPR(const TsWorksheet* sheet);
  void WriteProtect(bool on);
  void WriteWindowProtect(bool on);
  void WriteObjectProtect(const TsWorksheet* sheet);
  void WritePassword(const TsCryptoInfo& info);
  // DATEMODE, before the first cell, when the stream counts dates from 1904.
  void WriteDateMode();
  void WritePalette();
  void WriteSCLRecord(const TsWorksheet* sheet);
  virtual void WriteWindow1();
  // Returns the active pane for the SELECTION records.
  void WritePane(const TsWorksheet* sheet, uint8_t& activePane);
  void WriteSelection(const TsWorksheet* sheet, uint8_t pane);
  void WriteSelections(const TsWorksheet* sheet);  // BIFF2
  void WritePageSetup(const TsWorksheet* sheet);
  virtual void WriteRow(const TsWorksheet* sheet, uint32_t row, uint32_t firstCol,
                        uint32_t lastCol, const TRow* record);
  void WriteRows(TsWorksheet* sheet);
  // FORMAT records of the user formats (index 164 on) through WriteFormat.
  void WriteNumFormats();
  virtual void WriteFormat(const std::string& formatString, int32_t index) {
    (void)formatString;
    (void)index;
  }
  // Style XFs 0-14, XF 15 (cell format 0), then one per further cell format.
  void WriteXFRecords();
  // kind: 5 style XF, 1 the default cell XF, 0 a cell XF; format is nullptr for styles.
  virtual void WriteXF(const TsCellFormat* format, int kind) {
    (void)format;
    (void)kind;
  }
  virtual void WriteStringRecord(const std::string& text) { (void)text; }

  // The XF fields BIFF5 and BIFF8 share: font, number format, type word (protection or
  // parent), and the alignment byte (horizontal, vertical, wrap).
  struct TsBIFFXFCommon {
    uint16_t FontIndex = 0;
    uint16_t NumFormat = 0;
    uint16_t TypeWord = 0;
    uint8_t Align = 0x20;
  };
  TsBIFFXFCommon XFCommonFields(const TsCellFormat* format, int kind) const;
  // The FONT record's option bits (bold, italic, underline, strike-out): every generation.
  static uint16_t FontOptions(const TsFont& font);
  // The FONT record's header and the fields before the name (BIFF5, BIFF8); dataSize counts
  // the name too.
  void WriteFontFields(const TsFont& font, uint16_t dataSize);
  // Fills FNumFormatOfIndex: one hashed look-up per workbook format, not a search per XF.
  void ListNumFormatIndexes();
  // One growth of the buffer instead of many copies: about 20 bytes per cell.
  void ReserveBufferForCells();
  // The record stream, as one or more pieces, as the stream streamName of a new compound file.
  // macros: a project read from a file of this kind, written beside the stream as it was.
  void WriteCompoundFile(TStream& stream, std::span<const std::string_view> pieces,
                         const char* streamName, const TsMacroProject* macros = nullptr);
  void WriteStyle();
  void WriteEOF();
  // The print and page settings at the head of a BIFF5 or BIFF8 sheet substream.
  void WriteSheetPageSettings(const TsWorksheet* sheet);
  // The option flags of a BIFF5 or BIFF8 WINDOW2 record.
  uint16_t Window2Flags(const TsWorksheet* sheet) const;
  // PROTECT, OBJECTPROTECT and PASSWORD of a protected sheet.
  void WriteSheetProtection(const TsWorksheet* sheet);
  // Virtual mode: every cell the sheet's write handler supplies, through WriteCellToStream.
  void WriteVirtualCells(TStream& stream, TsWorksheet* sheet);
  // A new extern-sheet list for the sheet (its formulas' 3D references) or, for nullptr, for
  // the workbook (sheets with print ranges or titles); its index in FLinkLists, -1 when empty.
  int32_t BuildLinkListItem(TsWorksheet* sheet);
  // EXTERNCOUNT and EXTERNSHEET of a list.
  void WriteExternSheets(const TsBIFFExternSheetList& list);
  // An entry of kind kBiffExternSheetRaw and its EXTERNNAMEs.
  void WriteRawExternSheet(const TsBIFFExternSheet& item);
  // The built-in names of print ranges and titles, through WriteDefinedName, when the
  // workbook's extern-sheet list exists.
  void WriteDefinedNames();
  // The 1-based NAME record of the defined name an element names (a sheet's own name before
  // the global one); 0 when the file holds no such record.
  uint16_t NameRecordIndex(const TsFormulaElement& e) const;
  // The index part of a name token (BIFF5: the index and 12 zero bytes).
  virtual size_t WriteRPNNameIndex(uint16_t index);
  // A defined name of another workbook (fkExtName) as a tNameX token; false when the
  // generation cannot write it.
  // The EXTERNSHEET entry of a reference into another workbook (fkExtCell, fkExtRange) as
  // stored after its 0x01; empty when the generation writes none.
  virtual std::string ExternalSheetEntry(const TsFormulaElement& e) const {
    (void)e;
    return {};
  }
  // Bytes of a memory-function token's size (the first generation has one).
  virtual size_t RPNMemFuncSizeBytes() const { return 2; }
  virtual bool WriteRPNExternalName(const TsFormulaElement& e) {
    (void)e;
    return false;
  }
  // Tables, which the format lacks, at the start of a save: one line in the error log when
  // formulas use structured references (the engine writes them as the ranges they stand for);
  // with names, each table's data rows as a global name of the table's (TableNames), unless
  // a defined name has it; with filters, which table filters SheetAutoFilter writes (the others
  // are logged). onlySheet >= 0: the one sheet written.
  void PrepareTables(bool names, bool filters, int32_t onlySheet = -1);
  // Names of the tables' data rows, written after the workbook's own names.
  const std::vector<TsDefinedName>& TableNames() const { return FTableNames; }
  // The filter written as the sheet's autofilter: its own, else the first table of the sheet
  // with filter buttons when the sheet has no "_FilterDatabase" name either; nullptr for none.
  const TsAutoFilter* SheetAutoFilter(int32_t sheet) const;
  // The tokens of a defined name's formula; false when they cannot be written.
  bool NameTokens(const TsDefinedName& name, std::string& tokens);
  // The same, with a line in the error log when the formula cannot be written (then empty).
  std::string NameTokensOrLog(const TsDefinedName& name);
  // The RPN form of a defined name's formula (empty when it did not parse).
  TsRPNFormula NameRPN(const TsDefinedName& name) const;
  // The code of a built-in name ("_xlnm.Criteria": 5), -1 for any other name.
  static int BuiltinNameCode(const std::string& name);
  std::vector<TsDefinedName> FTableNames;
  std::vector<const TsAutoFilter*> FTableFilters;  // per sheet, from PrepareTables
  // Set once the workbook's names were written, first among the NAME records, in list order.
  bool FNamesWritten = false;
  virtual void WriteDefinedName(TsWorksheet* sheet, char builtinName, int32_t externSheetIndex,
                                int32_t sheetIndex, int32_t kind) {
    (void)sheet;
    (void)builtinName;
    (void)externSheetIndex;
    (void)sheetIndex;
    (void)kind;
  }
  // A text with a one-byte length, in the code page; cut to 255 bytes at a character boundary.
  virtual size_t WriteString8BitLen(const std::string& text);
  // The same with a two-byte length (the strings of array constants).
  virtual size_t WriteString16BitLen(const std::string& text);
  // The generation writes ARRAY records and tExp tokens.
  virtual bool WritesArrayFormulas() const { return true; }
  // FORMULA with the tExp of the anchor, the cell's cached result, then (for the anchor) the
  // ARRAY record; false when the array cannot be written so (the cell is then written as
  // before).
  bool WriteArrayCell(TCell* cell);
  // The constants of the inline arrays of the formula (written after its token array).
  void WriteRPNArrayConstants(const TsRPNFormula& constants);
  // The array whose anchor formula was last checked for the members, and the answer.
  const struct TsFormula* FArrayChecked = nullptr;
  bool FArrayWritable = false;

  // Token operands whose layout differs between generations (these are the BIFF5 forms); each
  // returns the bytes written. Flags are the operand's relative-flag byte (kBiffRel...).
  virtual size_t WriteRPNCellAddress(uint32_t row, uint32_t col, uint8_t flags);
  virtual size_t WriteRPNCellOffset(int32_t rowOffset, int32_t colOffset, uint8_t flags);
  virtual size_t WriteRPNCellRangeAddress(uint32_t row, uint32_t col, uint32_t row2,
                                          uint32_t col2, uint8_t flags);
  virtual size_t WriteRPNFunc(uint16_t code);
  // The sheet reference of a 3D operand: the bytes written, 0xFFFF when the format has no 3D
  // references, 0xFFFE when a sheet cannot be found.
  virtual uint16_t WriteRPNSheetIndex(const std::string& documentName, int32_t sheet1,
                                      int32_t sheet2);
  // The token-array size field: written as a placeholder, patched afterwards.
  virtual size_t WriteRPNTokenArraySize(uint16_t size);
  virtual void PatchRPNTokenArraySize(size_t offset, uint16_t size);

  TBIFFBuffer FBuffer;
  // Largest data part of one record: 8224 in BIFF8, 2080 in the generations before it.
  size_t FMaxRecordDataSize = kMaxRecordDataSize;
  TDateMode FDateMode = dm1900;
  std::string FCodePage;
  int32_t FFirstNumFormatIndex = kFirstUserNumFormatID;
  TsPalette FPalette;
  TsBIFFLinkLists FLinkLists;
  std::vector<int32_t> FNumFormatOfIndex;  // workbook number format -> BIFF format index
  // Whether a what-if table (by its sheet and first cell) is whole as read.
  std::map<std::pair<const TsWorksheet*, uint64_t>, bool> FTablesAsRead;
};

}  // namespace orla
