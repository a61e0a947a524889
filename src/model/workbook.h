// The workbook: its worksheets, fonts, number formats, cell formats, embedded images, options,
// locks and events. Loading and saving (ReadFromFile ... WriteToStream) are defined with the
// file-format framework.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/basic.h"
#include "orla/model/cell_format_list.h"
#include "orla/model/external_links.h"
#include "orla/model/defined_names.h"
#include "orla/model/document_properties.h"
#include "orla/model/images.h"
#include "orla/model/macros.h"
#include "orla/model/tables.h"
#include "orla/model/types.h"
#include "orla/model/worksheet.h"

namespace orla {

class TStream;
class TsNumFormatList;
class TsNumFormatParams;
class TsWorkbookCalculator;

using TsSpreadFormatIDArray = std::vector<TsSpreadFormatID>;

enum TsReadWriteFlag : uint8_t { rwfNormal, rwfRead, rwfWrite };

using TsWorkbookEvent = std::function<void(TsWorkbook* workbook)>;
using TsWorksheetEvent = std::function<void(TsWorkbook* workbook, TsWorksheet* sheet)>;
using TsRemoveWorksheetEvent = std::function<void(TsWorkbook* workbook, int32_t index)>;
using TsMoveWorksheetEvent = std::function<void(TsWorkbook* workbook, int32_t from, int32_t to)>;
// Virtual mode: a reader hands each cell it reads (of sheet) to this handler instead of storing
// it.
using TsWorkbookReadCellDataEvent =
    std::function<void(TsWorksheet* sheet, uint32_t row, uint32_t col, const TCell* cell)>;

// How the criteria of COUNTIF, SUMIF, the database functions and the like match texts: a
// document's calculation settings. .ods files carry them; the other formats always use
// wildcards on whole cells.
struct TsCriteriaSettings {
  bool RegularExpressions = false;
  bool Wildcards = true;
  bool WholeCell = true;
  // Kept for the file: criteria ignore case whatever it says, as the other programs do.
  bool CaseSensitive = false;
  // Wildcards and regular expressions also match number cells by their text, as the
  // OpenDocument programs have it.
  bool PatternsMatchNumbers = false;
  bool operator==(const TsCriteriaSettings&) const = default;
};

// The day a file's date serial numbers count from (its date system). The model's date/time
// values always count from 1899-12-30 (the 1900 system of the other programs from March 1900
// on); 1900-01-01 is an old OpenDocument setting.
enum TsNullDate : uint8_t { nd18991230, nd19000101, nd19040101 };
// Days from 1899-12-30 to the null date. Numbers, and dates as formulas see them, are serials
// counted from the workbook's null date: the model's value of a date is the serial plus this.
inline double NullDateOffset(TsNullDate nd) {
  return nd == nd19040101 ? 1462.0 : nd == nd19000101 ? 2.0 : 0.0;
}
// The serial a date cell's value has in a base of the offset: a value within the first day
// is a time of day, which no base moves (as the readers keep it).
inline double DateValueToSerial(double value, double offset) {
  return (value >= 0.0 && value < 1.0) ? value : value - offset;
}
inline double SerialToDateValue(double serial, double offset) {
  return (serial >= 0.0 && serial < 1.0) ? serial : serial + offset;
}

class TsWorkbook : public TsBasicWorkbook {
 public:
  TsWorkbook();
  ~TsWorkbook() override;

  // Reset before a read: built-in fonts only, no sheets, format 0 only, no number formats, no
  // embedded objects, protection and error log cleared.
  void RemoveAllData();

  // ------------------------------------------------------------------------------------------
  // Worksheets

  // Raises "Duplicate worksheet \"%s\"." (unless replaceDuplicateName, which appends 1, 2, ...)
  // and "\"%s\" is not a valid worksheet name.".
  TsWorksheet* AddWorksheet(const std::string& name, bool replaceDuplicateName = false);
  TsWorksheet* GetFirstWorksheet() const;
  TsWorksheet* GetLastWorksheet() const;
  TsWorksheet* GetWorksheetByIndex(int32_t index) const;
  // Names compare without case, folded by the Unicode rules.
  TsWorksheet* GetWorksheetByName(std::string_view name) const;
  int32_t GetWorksheetIndexByName(std::string_view name) const;
  int32_t GetWorksheetIndex(const TsWorksheet* sheet) const;
  int32_t GetWorksheetCount() const { return static_cast<int32_t>(FWorksheets.size()); }
  // The texts of every sheet's cells. Ids are valid only in this workbook.
  TsSharedStrings& SharedStrings() const { return *FSharedStrings; }
  void RemoveAllWorksheets();
  // Nothing for the only sheet or a sheet not in the list. Removing the active sheet selects
  // its neighbour first.
  void RemoveWorksheet(TsWorksheet* sheet);
  // The sheet at index from goes to index to, the sheets between close up. Every formula's and
  // name's references follow the sheets they name (a sheet range keeps its end sheets, and
  // covers what now lies between them); sheet-local names go with their sheet; the active
  // sheet stays the same sheet. Raises EReVuriradedoz for an index outside the list.
  void MoveWorksheet(int32_t from, int32_t to);
  void SelectSheet(TsWorksheet* sheet);
  TsWorksheet* ActiveWorksheet() const { return FActiveWorksheet; }
  // False for an empty name, one with * / : ? [ \ ], or (without makeUnique) a name another
  // sheet than except has; makeUnique appends the first free number.
  bool ValidWorksheetName(std::string& name, bool makeUnique = false,
                          const TsWorksheet* except = nullptr) const;
  void ChangedWorksheet(TsWorksheet* sheet);
  void GetLastRowColIndex(uint32_t& lastRow, uint32_t& lastCol) const;

  // ------------------------------------------------------------------------------------------
  // Cell formats

  int32_t AddCellFormat(const TsCellFormat& fmt) { return FCellFormatList.Add(fmt); }
  TsCellFormat GetCellFormat(int32_t index) const;
  // Format 0 for an index outside the list.
  const TsCellFormat* GetPointerToCellFormat(int32_t index) const;
  int32_t GetNumCellFormats() const { return FCellFormatList.Count(); }
  void RemoveAllCellFormats(bool keepDefault);
  const TsCellFormatList& CellFormatList() const { return FCellFormatList; }

  // ------------------------------------------------------------------------------------------
  // Fonts

  int32_t AddFont(const std::string& name, float size, TsFontStyles style, TsColor color,
                  TsFontPosition position = fpNormal);
  int32_t AddFontObject(std::unique_ptr<TsFont> font);
  // The lowest index of a font with the name (ASCII case ignored), a size within 0.001 and the
  // same style, colour and position; -1 when none.
  int32_t FindFont(std::string_view name, float size, TsFontStyles style, TsColor color,
                   TsFontPosition position = fpNormal) const;
  const TsFont* GetFont(int32_t index) const;
  const TsFont* GetDefaultFont() const { return GetFont(0); }
  int32_t GetFontCount() const { return static_cast<int32_t>(FFontList.size()); }
  void SetDefaultFont(const std::string& name, float size);
  void InitFonts();
  void RemoveAllFonts();
  // Only the built-in fonts can be replaced; other indexes are ignored.
  void ReplaceFont(int32_t index, const std::string& name, float size, TsFontStyles style,
                   TsColor color, TsFontPosition position = fpNormal);
  int32_t BuiltinFontCount() const { return FBuiltinFontCount; }

  // ------------------------------------------------------------------------------------------
  // Number formats

  // -1 for an empty string; an equal entry is reused.
  int32_t AddNumberFormat(std::string_view formatString);
  const TsNumFormatParams* GetNumberFormat(int32_t index) const;
  int32_t GetNumberFormatCount() const;
  void RemoveAllNumberFormats();
  TsNumFormatList& NumFormatList() const { return *FNumFormatList; }

  // ------------------------------------------------------------------------------------------
  // Locks

  void DisableNotifications() { ++NotificationLock; }
  void EnableNotifications() { --NotificationLock; }
  bool NotificationsEnabled() const { return NotificationLock == 0; }
  void LockFormulas() { ++FormulaLock; }
  void UnlockFormulas() { --FormulaLock; }

  // ------------------------------------------------------------------------------------------
  // Units

  // Raises "Unit not supported." for a value outside the enumeration.
  double ConvertUnits(double value, TsSizeUnits from, TsSizeUnits to) const;
  // The same with the default font's size given (characters and lines are measured with it).
  static double ConvertUnitsWithFontSize(double value, TsSizeUnits from, TsSizeUnits to,
                                         double fontSize);
  // Characters measured with the digit width of the named font (see font_metrics.h).
  static double ConvertUnitsWithFont(double value, TsSizeUnits from, TsSizeUnits to,
                                     std::string_view fontName, double fontSize);
  // A default column width given as characters without the cell padding (xlsx baseColWidth,
  // xls DEFCOLWIDTH) to the workbook's unit, and back.
  double BaseColWidthToUnits(double chars) const;
  double UnitsToBaseColWidth(double width) const;

  // ------------------------------------------------------------------------------------------
  // Caches and formulas

  void UpdateCaches();
  // Recalculates every formula of every sheet (OnCalcWorkbook replaces this when assigned).
  void CalcFormulas();
  // How criteria match texts; a read sets it from the file (RemoveAllData resets it).
  TsCriteriaSettings CriteriaSettings;
  // The file's date system; a read sets it (RemoveAllData resets it), a save writes it back
  // where the format has one, its date cells counted from it so that they show the same dates.
  TsNullDate NullDate = nd18991230;
  // A date cell shown in an elapsed-time format holds a duration, which no date base moves.
  bool CellShowsDuration(const TCell& cell) const;
  // The serial a date cell (ctDateTime) has in the date base: its day moved by the null date's
  // offset; a time of day and a duration as they are.
  double DateCellSerial(const TCell& cell) const;
  // The value a date cell of the cell's format holds for a serial of the date base.
  double DateCellValueOfSerial(const TCell& cell, double serial) const;
  // Recalculates what the cells changed since the last calculation can reach, with the
  // results CalcFormulas gives; calculates everything after a structural change (sheets
  // added, removed or moved records). OnCalcWorkbook, when assigned, replaces this too.
  void RecalcChangedCells();
  // Calculates the formulas of one sheet afresh (what they read from other sheets as it is).
  void CalcSheetFormulas(TsWorksheet* sheet);
  // The sheet's name was set: the name index follows it.
  void NoteSheetName(const TsWorksheet* sheet);
  // Cells changed since the last calculation are waiting for RecalcChangedCells.
  bool HasPendingChanges() const;
  // A sheet's records of a window were reordered among themselves (a sort): the
  // calculation index follows them instead of being built again.
  void NoteMovedWindow(const TsWorksheet* sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                       uint32_t col2);
  // Records a changed cell for RecalcChangedCells (the sheets do this for every change).
  void NoteChangedCell(const TsWorksheet* sheet, uint32_t row, uint32_t col);
  // Formulas the workbook's calculations evaluated so far.
  uint64_t FormulasCalculated() const;
  // Every formula's text rebuilt from its parsed form (after sheets were renamed or removed);
  // nothing while RebuildFormulasLock is held.
  void RebuildFormulas();
  // Corrects the parsed formulas of every sheet before a change of kind: 0 asks for a rebuild
  // only, 1 the removal of sheet (references to later sheets move down, references to it
  // become #REF!). True when a formula text must be rebuilt.
  bool FixFormulas(int32_t kind, TsWorksheet* sheet);
  bool FixFormula(TsFormula& formula, int32_t kind, TsWorksheet* sheet);
  // Rows or columns of a sheet were inserted or deleted (TsWorksheet::InsertRows and its
  // kin call this once the sheet itself has moved): every formula of every sheet and every
  // defined name follows, and the calculation learns what to calculate again.
  void RowsColsChanged(const TsRowColChange& change);

  // ------------------------------------------------------------------------------------------
  // Defined names (the print area and print titles live in each sheet's page layout)

  const TsDefinedNames& DefinedNames() const { return FDefinedNames; }
  // The name as the formulas of the sheet see it: the sheet's own before the global one
  // (sheet -1: global names only). Names compare without case. nullptr when there is none.
  const TsDefinedName* FindDefinedName(std::string_view name, int32_t sheet = -1) const;
  // Adds a name for formula text in A1 notation (a leading "=" is dropped); scope -1 is the
  // workbook, else a sheet index. Raises EReVuriradedoz for an invalid name, a scope that is no
  // sheet, or a name the scope has already. Text that does not parse is kept as it is: the
  // name then gives #NAME? where it is used.
  const TsDefinedName& AddDefinedName(const std::string& name, const std::string& formula,
                                      int32_t scope = -1, bool hidden = false,
                                      const std::string& comment = {});
  // A new formula (and hidden flag, comment) for the name of exactly this scope; raises
  // EReVuriradedoz when the scope has no such name.
  void ChangeDefinedName(std::string_view name, int32_t scope, const std::string& formula);
  void ChangeDefinedName(std::string_view name, int32_t scope, const std::string& formula,
                         bool hidden, const std::string& comment);
  // False when the scope has no such name.
  bool RemoveDefinedName(std::string_view name, int32_t scope);
  void RemoveAllDefinedNames();

  // ------------------------------------------------------------------------------------------
  // Tables

  const TsTables& Tables() const { return FTables; }
  TsTables& Tables() { return FTables; }
  // Adds a table after the checks of TsTables::Add; also raises EReVuriradedoz for a sheet
  // index that is no sheet, a range past the sheet's last row or column, and a name a global
  // defined name has. Returns the table's index.
  size_t AddTable(TsTable table);
  // Renames a table; raises EReVuriradedoz for an invalid name and one another table or a
  // global defined name has. Every formula of the workbook follows: the cells', the defined
  // names', the rule formulas of conditional formats and validations, and the tables' own
  // (calculated columns, totals).
  void RenameTable(size_t index, std::string_view name);
  // Renames column col of a table (0: its first) as RenameTable renames a table, and writes
  // the name into the column's header cell; raises EReVuriradedoz for an empty name, one too
  // long or one another column of the table has. Typing into a header cell calls this with
  // the cell's text, made unique (TsTables::UniqueColumnName); the cell then shows the name.
  void RenameTableColumn(size_t index, uint32_t col, std::string_view name);
  // The tables in place of the present ones, unchecked (the edit history puts back what was);
  // structured references resolve anew.
  void SetTables(std::vector<TsTable> tables);

  // ------------------------------------------------------------------------------------------
  // Embedded objects

  // Loads size bytes of the stream (-1: all of it from its start) as an image; -1 and a line
  // in the error log when the image type is not recognised.
  int32_t AddEmbeddedObj(TStream& stream, const std::string& name, int64_t size = -1);
  int32_t FindEmbeddedObj(std::string_view name) const;
  // Raises for an index out of range.
  TsEmbeddedObj* GetEmbeddedObj(int32_t index) const;
  int32_t GetEmbeddedObjCount() const { return static_cast<int32_t>(FEmbeddedObjList.size()); }
  bool HasEmbeddedSheetImages() const;
  void RemoveAllEmbeddedObj() { FEmbeddedObjList.clear(); }

  // ------------------------------------------------------------------------------------------
  // Other workbooks the formulas refer to (their references keep an index into this list)

  TsExternalLinks& ExternalLinks() { return FExternalLinks; }
  const TsExternalLinks& ExternalLinks() const { return FExternalLinks; }

  // Title, author, dates and custom properties of the document.
  TsDocumentProperties Properties;

  // The macros the file held, kept unrun for a save into a file of the same kind.
  TsMacroProject Macros;

  // Sheets that are one chart each (charts.h), kept beside the worksheets.
  std::vector<TsChartSheet> ChartSheets;

  // ------------------------------------------------------------------------------------------
  // Formula namespaces of OpenDocument other than the usual one ("msoxl:=", "oooc:="), kept so
  // that formulas are written back with the namespace they were read with.

  struct TsFormulaNamespace {
    std::string Prefix, Uri;
  };
  const std::vector<TsFormulaNamespace>& FormulaNamespaces() const { return FFormulaNamespaces; }
  // The formula record's number for the namespace (TsFormula::Namespace): found or added; 0
  // when the table is full.
  uint8_t FormulaNamespaceNumber(std::string_view prefix, std::string_view uri);
  // The entry of a formula record's number, nullptr for 0 or an unknown number.
  const TsFormulaNamespace* FormulaNamespace(uint8_t number) const {
    return number > 0 && number <= FFormulaNamespaces.size() ? &FFormulaNamespaces[number - 1u]
                                                             : nullptr;
  }

  // ------------------------------------------------------------------------------------------
  // Loading and saving (defined with the file-format framework)

  void PrepareBeforeReading();
  void PrepareBeforeWriting();
  static void GetFormatIDsFromContent(const std::string& fileName, TsSpreadFormatIDArray& ids);
  static void GetFormatIDsFromStream(TStream* stream, TsSpreadFormatIDArray& ids);
  void ReadFromFile(const std::string& fileName, TsSpreadFormatID formatID = sfidUnknown,
                    const std::string& password = {}, TsStreamParams params = {});
  void ReadFromFileAutoDetect(const std::string& fileName, const std::string& password = {},
                              TsStreamParams params = {});
  void ReadFromStream(TStream& stream, TsSpreadFormatID formatID, TsStreamParams params = {});
  void ReadFromStream(TStream& stream, TsSpreadFormatID formatID, const std::string& password,
                      TsStreamParams params);
  void WriteToFile(const std::string& fileName, TsSpreadFormatID formatID, bool overwrite = false,
                   TsStreamParams params = {});
  void WriteToFileByExtension(const std::string& fileName, bool overwrite = false,
                              TsStreamParams params = {});
  void WriteToStream(TStream& stream, TsSpreadFormatID formatID, TsStreamParams params = {});

  // ------------------------------------------------------------------------------------------
  // State

  TsReadWriteFlag ReadWriteFlag = rwfNormal;
  int32_t CalculationLock = 0;
  int32_t FormulaLock = 0;
  int32_t NotificationLock = 0;
  int32_t RebuildFormulasLock = 0;
  TsCryptoInfo CryptoInfo;

  TsWorkbookEvent OnOpenWorkbook;
  TsWorkbookEvent OnCalcWorkbook;
  TsWorksheetEvent OnChangeWorksheet;
  TsWorksheetEvent OnRenameWorksheet;
  TsWorksheetEvent OnAddWorksheet;
  TsRemoveWorksheetEvent OnRemoveWorksheet;
  TsMoveWorksheetEvent OnMoveWorksheet;
  TsWorksheetEvent OnRemovingWorksheet;
  TsWorksheetEvent OnSelectWorksheet;
  TsWorkbookReadCellDataEvent OnReadCellData;

 private:
  // Font index by (lower-cased name, style, colour, position, size in thousandths).
  struct FontKey {
    std::string Name;
    uint32_t Style;
    TsColor Color;
    uint8_t Position;
    int64_t Size;
    bool operator==(const FontKey&) const = default;
    template <class H>
    friend H AbslHashValue(H h, const FontKey& k) {
      return H::combine(std::move(h), k.Name, k.Style, k.Color, k.Position, k.Size);
    }
  };
  static FontKey MakeFontKey(std::string_view name, float size, TsFontStyles style,
                             TsColor color, TsFontPosition position, int64_t sizeBucket);
  static int64_t SizeBucket(float size);
  void IndexFont(int32_t index);
  void RebuildFontIndex();

  // Before the sheets: their cells release their texts when they go.
  std::unique_ptr<TsSharedStrings> FSharedStrings = std::make_unique<TsSharedStrings>();
  std::vector<std::unique_ptr<TsWorksheet>> FWorksheets;
  // Sheet names folded once: the folded name of each sheet (by index), the index of each
  // folded name, and the next number to try when a name is made unique, by folded base name.
  std::vector<std::string> FFoldedNames;
  absl::flat_hash_map<std::string, int32_t> FNameIndex;
  mutable absl::flat_hash_map<std::string, uint64_t> FNextNameNumber;
  void ReindexSheetNames();
  TsWorksheet* FActiveWorksheet = nullptr;
  int32_t FBuiltinFontCount = 0;
  std::vector<std::unique_ptr<TsFont>> FFontList;
  absl::flat_hash_map<FontKey, std::vector<int32_t>> FFontIndex;  // indexes ascending
  std::unique_ptr<TsNumFormatList> FNumFormatList;
  TsCellFormatList FCellFormatList{false};
  std::vector<std::unique_ptr<TsEmbeddedObj>> FEmbeddedObjList;
  TsExternalLinks FExternalLinks;
  std::vector<TsFormulaNamespace> FFormulaNamespaces;
  std::unique_ptr<TsWorkbookCalculator> FRecalc;  // made at the first calculation
  TsDefinedNames FDefinedNames;
  TsTables FTables;
  int32_t FTableHeaderLock = 0;  // while the workbook writes a header cell itself
  // The structured references to table (to its column, when not empty) take the new name;
  // with holder (the table, its column renamed) so do those without the table's name in the
  // formulas of its cells.
  void RenameTableReferences(std::string_view table, std::string_view column,
                             std::string_view newName, const TsTable* holder = nullptr);
  // A header cell of the table was written: its column takes the cell's text as its name.
  void TableHeaderChanged(int32_t sheet, size_t table, uint32_t row, uint32_t col);
  void ParseDefinedName(TsDefinedName& name) const;
  // The names' texts rebuilt from their parsed forms.
  void RebuildDefinedNames();
  // Formulas that use names are calculated afresh.
  void DefinedNamesChanged();
  // nullptr when no formula engine is installed.
  TsWorkbookCalculator* Recalc();

 public:
  // ------------------------------------------------------------------------------------------
  // Clipboard

  // Writes the selected cells of the active sheet (with its selection and active cell) into
  // the stream in the format, as a workbook of one sheet, and rewinds the stream.
  void CopyToClipboardStream(TStream* stream, TsSpreadFormatID formatID,
                             TsStreamParams params = {});
  // Reads a block from the stream and applies the operation from each of its cells to the
  // active sheet: into a single selected cell with the block's first cell at the active cell,
  // else repeated over every selected range. One recalculation at the end. transpose has no
  // effect.
  void PasteFromClipboardStream(TStream* stream, TsSpreadFormatID formatID,
                                TsCopyOperation operation, TsStreamParams params = {},
                                bool transpose = false);
};

// Raises a counter for the lifetime of the guard, so that an exception never leaves it raised.
class TsCounterGuard {
 public:
  explicit TsCounterGuard(int32_t& counter) : counter_(counter) { ++counter_; }
  ~TsCounterGuard() { --counter_; }
  TsCounterGuard(const TsCounterGuard&) = delete;
  TsCounterGuard& operator=(const TsCounterGuard&) = delete;

 private:
  int32_t& counter_;
};

// Many cell writes as one change. While the batch lives, the sheet's workbook neither
// notifies nor recalculates; Finish then notifies the given cell once, which recalculates the
// workbook once (with boAutoCalc). Left without Finish (an exception passing), the batch only
// releases the locks.
class TsCellWriteBatch {
 public:
  explicit TsCellWriteBatch(TsWorksheet* sheet);
  ~TsCellWriteBatch() { Release(); }
  TsCellWriteBatch(const TsCellWriteBatch&) = delete;
  TsCellWriteBatch& operator=(const TsCellWriteBatch&) = delete;
  void Finish(uint32_t row, uint32_t col, bool fontChanged = false);

 private:
  void Release();
  TsWorksheet* sheet_;
  TsWorkbook* book_;
  bool held_;
};

}  // namespace orla
