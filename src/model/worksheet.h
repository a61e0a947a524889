// One sheet of a workbook: the per-cell stores, row and column records, images, selection,
// view settings, page layout and the sheet's change events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "orla/model/autofilter.h"
#include "orla/model/charts.h"
#include "orla/model/rpn.h"
#include "orla/model/basic.h"
#include "orla/model/conditional_format.h"
#include "orla/model/edit_types.h"
#include "orla/base/format_settings.h"
#include "orla/model/data_validation.h"
#include "orla/model/page_layout.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/style_ranges.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;
enum TsFormulaDialect : uint8_t;

inline constexpr uint32_t ROWCOL_NONE = 0xFFFFFFFF;  // no row / column, or not computed
inline constexpr uint64_t kMaxHyperlinkRangeCells = 65536;
inline constexpr uint64_t kMaxMergeCreatedCellsPerSheet = 4194304;
// The largest array formula, and the last row and column any array may reach.
inline constexpr uint64_t kMaxArrayCells = 4194304;
inline constexpr uint32_t kMaxArrayRow = 1048575;
inline constexpr uint32_t kMaxArrayCol = 16383;

// A row that differs from the defaults: own height, default format for new cells, hidden,
// outline level (0-7; a group's rows have a level above its surroundings). Collapsed marks the
// row that holds a group's button when the group is closed; the group's rows are then hidden.
struct TRow {
  uint32_t Row = 0;
  float Height = 0.0f;  // workbook units
  TsRowHeightType RowHeightType = rhtDefault;
  int32_t FormatIndex = 0;  // 0 = none
  bool Hidden = false;
  uint8_t OutlineLevel = 0;
  bool Collapsed = false;
};

struct TCol {
  uint32_t Col = 0;
  float Width = 0.0f;  // workbook units
  TsColWidthType ColWidthType = cwtDefault;
  int32_t FormatIndex = 0;
  bool Hidden = false;
  uint8_t OutlineLevel = 0;
  bool Collapsed = false;
};

// An image placed on the sheet, anchored at a cell.
struct TsImage {
  uint32_t Row = 0, Col = 0;
  int32_t Index = -1;  // embedded object of the workbook, -1 none
  double OffsetX = 0.0, OffsetY = 0.0;  // from the anchor cell's corner, workbook units
  double ScaleX = 1.0, ScaleY = 1.0;
  std::string HyperlinkTarget;
  std::string HyperlinkToolTip;
  std::string AltText;  // the description a reader of the screen says instead of the picture
  // Parts of the picture cut away at each side, as fractions of its width or height.
  double CropLeft = 0.0, CropTop = 0.0, CropRight = 0.0, CropBottom = 0.0;
};

// A value handed out by a virtual-mode write handler.
struct TsVirtualDateTime {
  double Value = 0.0;
};
using TsVirtualCellValue =
    std::variant<std::monostate, bool, int64_t, double, TsVirtualDateTime, std::string>;
// Gives the cell the handler's value and its content type; no value leaves the cell as it is.
void SetVirtualCellValue(TCell& cell, const TsVirtualCellValue& value);

using TsCellEvent = std::function<void(TsWorksheet* sheet, uint32_t row, uint32_t col)>;
using TsColEvent = std::function<void(TsWorksheet* sheet, uint32_t col)>;
using TsRowEvent = std::function<void(TsWorksheet* sheet, uint32_t row)>;
using TsSheetEvent = std::function<void(TsWorksheet* sheet)>;
// Virtual mode: the writer asks for the value (and optionally a template cell) of a position.
using TsWriteCellDataEvent = std::function<void(TsWorksheet* sheet, uint32_t row, uint32_t col,
                                                TsVirtualCellValue& value, TCell*& templateCell)>;

class TsWorksheet : public TsBasicWorksheet {
 public:
  TsWorksheet();
  ~TsWorksheet() override;

  TsWorkbook* Workbook = nullptr;  // set by the workbook that adds the sheet

  // ------------------------------------------------------------------------------------------
  // Cells

  // A new cell (no test for an existing one: use GetCell). It starts with the row's default
  // format, else the column's, and widens the cached bounds.
  TCell* AddCell(uint32_t row, uint32_t col);
  // The same with the given format, for readers that know each cell's format: no lookup of
  // the row's or column's default.
  TCell* AddCellWithFormat(uint32_t row, uint32_t col, int32_t formatIndex);
  TCell* FindCell(uint32_t row, uint32_t col) const { return Cells.FindCell(row, col); }
  TCell* GetCell(uint32_t row, uint32_t col);
  uint32_t GetCellCount() const { return static_cast<uint32_t>(Cells.Count()); }
  // The next existing cell below (right of) the position, nullptr when none.
  TCell* FindNextCellInCol(uint32_t row, uint32_t col);
  TCell* FindNextCellInRow(uint32_t row, uint32_t col);
  // Deletes the cell record only.
  void RemoveCell(uint32_t row, uint32_t col) { Cells.DeleteCell(row, col); }
  // Removes the cell with its comment, hyperlink and formula; a merged cell is only erased.
  void DeleteCell(TCell* cell);
  // Empties the cell (contentOnly: only the content type) and drops its extras; the record
  // stays in the store.
  void EraseCell(TCell* cell, bool contentOnly = false);
  void ExchangeCells(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);

  // Inserts count empty rows before row (the rows from there on move down) or deletes count
  // rows from row on; likewise columns. Everything the sheet holds moves with its cells and
  // every formula and name of the workbook that refers to the sheet adjusts. Raises
  // EReVuriradedoz and changes nothing when content would be pushed past the last row or column
  // or a merged range or an array formula would be split.
  void InsertRows(uint32_t row, uint32_t count);
  void DeleteRows(uint32_t row, uint32_t count);
  void InsertCols(uint32_t col, uint32_t count);
  void DeleteCols(uint32_t col, uint32_t count);
  // Inserts empty cells in place of range: the cells at and below it in its columns move down
  // (shiftDown), else those at and right of it in its rows move right. DeleteCells removes the
  // range's cells and moves those below it up (right of it left). Formats, comments, links,
  // merged ranges, arrays and rule ranges in the band move with their cells; references move
  // when they lie wholly in the band, to deleted cells they become #REF!. Row heights, column
  // widths and the page layout stay. A range over whole rows (columns) is InsertRows & co.
  // Raises EReVuriradedoz and changes nothing when a merged range or an array would be cut or
  // content pushed past the sheet's end.
  void InsertCells(const TsCellRange& range, bool shiftDown);
  void DeleteCells(const TsCellRange& range, bool shiftUp);

  // ------------------------------------------------------------------------------------------
  // Bulk append (readers)

  // Fresh cells on row at the ascending columns cols[0..count), for a reader that writes row
  // by row; fill(cell, i) gives the i-th its value. Each starts with its position's default
  // format, as from AddCell. Behind the sheet's last cell they are appended without a search,
  // the default format is looked up once per row where no style range or column format can
  // differ, and the bounds are widened once; other positions take AddCell's path.
  template <class Fill>
  void AppendCells(uint32_t row, const uint32_t* cols, size_t count, Fill&& fill);

  // ------------------------------------------------------------------------------------------
  // Bounds of the used area (cells plus row and column records). Cached; force recomputes.

  uint32_t GetFirstRowIndex(bool force = false);
  uint32_t GetFirstColIndex(bool force = false);
  uint32_t GetLastRowIndex(bool force = false);
  uint32_t GetLastColIndex(bool force = false);
  // The highest row (column) of any cell, 0 without cells; row and column records ignored.
  uint32_t GetLastOccupiedRowIndex() const;
  uint32_t GetLastOccupiedColIndex() const;
  void UpdateCaches();

  // ------------------------------------------------------------------------------------------
  // Reading cells

  std::string ReadAsTextAt(uint32_t row, uint32_t col) const;
  std::string ReadAsText(const TCell* cell) const;
  std::string ReadAsTextWithSettings(const TCell* cell, const TFormatSettings& settings) const;
  double ReadAsNumberAt(uint32_t row, uint32_t col) const;
  double ReadAsNumber(const TCell* cell) const;
  bool ReadNumericValue(const TCell* cell, double& value) const;
  // As ReadNumericValue, but a date cell reads as its serial in the workbook's date base: the
  // number formulas and the other programs compare it as, so that sorting, filters and rules
  // order date cells among numbers as they do.
  bool ReadSerialValue(const TCell* cell, double& value) const;

  int32_t GetEffectiveCellFormatIndex(const TCell* cell) const;
  const TsCellFormat* GetPointerToEffectiveCellFormat(uint32_t row, uint32_t col) const;
  TsCellFormat ReadCellFormat(const TCell* cell) const;
  const TsFont* ReadCellFont(const TCell* cell) const;
  TsColor ReadBackgroundColor(const TCell* cell) const;
  TsColor ReadBackgroundColorOfFormat(int32_t formatIndex) const;
  TsCellBorders ReadCellBorders(const TCell* cell) const;
  TsCellBorderStyle ReadCellBorderStyle(const TCell* cell, TsCellBorder border) const;
  TsHorAlignment ReadHorAlignment(const TCell* cell) const;
  static std::string CellPosToText(uint32_t row, uint32_t col);

  // ------------------------------------------------------------------------------------------
  // Writing cells. A nil cell is ignored; the "At" forms take the cell with GetCell and return
  // it. Every write ends with ChangedCell. A value written into a formula cell removes the
  // formula unless the workbook's formulas are locked.

  void WriteNumber(TCell* cell, double value);
  TCell* WriteNumberAt(uint32_t row, uint32_t col, double value);
  void WriteDateTime(TCell* cell, double value);
  TCell* WriteDateTimeAt(uint32_t row, uint32_t col, double value);
  void WriteBoolean(TCell* cell, bool value);
  TCell* WriteBooleanAt(uint32_t row, uint32_t col, bool value);
  void WriteErrorValue(TCell* cell, TsErrorValue value);
  // An empty cell; a cell with a hyperlink shows its target instead.
  void WriteBlank(TCell* cell, bool keepFormula = false);
  TCell* WriteBlankAt(uint32_t row, uint32_t col, bool keepFormula = false);
  // Empty text makes the cell empty (a hyperlink cell shows its target); runs go with the text.
  void WriteText(TCell* cell, const std::string& text, const TsRichTextParams& richText = {});
  TCell* WriteTextAt(uint32_t row, uint32_t col, const std::string& text,
                     const TsRichTextParams& richText = {});
  // Raises "Trying to use an incompatible number format." for date/time and currency kinds,
  // also for a nil cell.
  void WriteNumberWithFormat(TCell* cell, double value, TsNumberFormat numFormat,
                             int decimals = 2, int minIntDigits = 1);
  // A format string that does not parse or is a date/time format raises before anything
  // changes.
  void WriteNumberWithFormatString(TCell* cell, double value, TsNumberFormat numFormat,
                                   const std::string& formatString);
  // Defaults from the workbook's settings: decimals, posCurrFormat, negCurrFormat -1, symbol
  // "?". The symbol becomes a known currency symbol.
  void WriteCurrencyWithSymbol(TCell* cell, double value, TsNumberFormat numFormat,
                               int decimals = -1, const std::string& symbol = "?",
                               int posCurrFormat = -1, int negCurrFormat = -1);
  // Raises unless numFormat is nfCurrency or nfCurrencyRed.
  void WriteCurrency(TCell* cell, double value, TsNumberFormat numFormat,
                     const std::string& formatString);
  // nfGeneral picks a time format for a time of day and a date format for a whole day. A
  // format string that does not parse or is no date/time format raises before anything
  // changes.
  void WriteDateTimeWithFormat(TCell* cell, double value, TsNumberFormat numFormat,
                               const std::string& formatString = {});
  // Stores the formula (a leading "=" is dropped) parsed, with its text rebuilt from the
  // parsed form. Text that does not parse changes nothing: the parser's exception reaches the
  // caller, or, while a file is read or written, one line goes to the error log. With
  // boIgnoreFormulas the text is kept as given and not parsed.
  // A dynamic formula (dynamic: as typed in the program) spills an array result over the cells
  // below and right of it; others show the implicit intersection, as formulas read from files
  // without the dynamic mark do.
  void WriteFormula(TCell* cell, const std::string& formula, bool localized = false,
                    bool dynamic = false);
  TCell* WriteFormulaAt(uint32_t row, uint32_t col, const std::string& formula,
                        bool localized = false, bool dynamic = false);
  // Typed text, read as typing into a cell reads it (RecognizeTypedText of typed_text.h):
  // numbers, Boolean words, percentages, currency, fractions, dates and times, each with the
  // format that shows it as written unless the cell already shows that kind; a leading
  // apostrophe forces text. A text-formatted cell keeps what was typed as text; an empty text
  // empties the cell. "=" is not recognised: formulas go through WriteFormula.
  void WriteCellValueAsString(TCell* cell, const std::string& text);
  TCell* WriteCellValueAsStringAt(uint32_t row, uint32_t col, const std::string& text);
  void WriteCellValueAsStringWithSettings(TCell* cell, const std::string& text,
                                          const TFormatSettings& settings);

  // ------------------------------------------------------------------------------------------
  // Format setters: the cell's record is copied, one field changed, and the cell takes the
  // index of an equal record of the workbook (a new one when there is none).

  void WriteHorAlignment(TCell* cell, TsHorAlignment value);
  TCell* WriteHorAlignmentAt(uint32_t row, uint32_t col, TsHorAlignment value);
  void WriteVertAlignment(TCell* cell, TsVertAlignment value);
  TCell* WriteVertAlignmentAt(uint32_t row, uint32_t col, TsVertAlignment value);
  void WriteBorders(TCell* cell, TsCellBorders borders);
  TCell* WriteBordersAt(uint32_t row, uint32_t col, TsCellBorders borders);
  void WriteBorderStyle(TCell* cell, TsCellBorder border, const TsCellBorderStyle& style);
  TCell* WriteBorderStyleAt(uint32_t row, uint32_t col, TsCellBorder border,
                            const TsCellBorderStyle& style);
  void WriteBackground(TCell* cell, TsFillStyle style, TsColor patternColor, TsColor bgColor);
  // scTransparent removes the fill; any other colour is a solid fill.
  void WriteBackgroundColor(TCell* cell, TsColor color);
  TCell* WriteBackgroundColorAt(uint32_t row, uint32_t col, TsColor color);
  // The index of the format that is the given one with the fill changed.
  int32_t ChangeBackground(int32_t formatIndex, TsFillStyle style, TsColor patternColor,
                           TsColor bgColor);
  // The font is found in the workbook or added; returns its index (-1 for a nil cell).
  int32_t WriteFont(TCell* cell, const std::string& name, float size, TsFontStyles style,
                    TsColor color, TsFontPosition position = fpNormal);
  // Raises "Invalid font index" for an index outside the font list.
  void WriteFontIndex(TCell* cell, int32_t index);
  // The cell's font with another colour (style) and normal position; 0 (-1) for a nil cell.
  int32_t WriteFontColor(TCell* cell, TsColor color);
  int32_t WriteFontColorAt(uint32_t row, uint32_t col, TsColor color);
  int32_t WriteFontStyle(TCell* cell, TsFontStyles style);
  int32_t WriteFontStyleAt(uint32_t row, uint32_t col, TsFontStyles style);
  void WriteFractionFormat(TCell* cell, bool mixed, int numeratorDigits, int denominatorDigits);
  // An empty format string is built from the kind. Setting the text format "@" turns a value
  // into the text it showed; leaving the text format interprets a text cell's text again.
  void WriteNumberFormat(TCell* cell, TsNumberFormat numFormat,
                         const std::string& formatString = {});
  TCell* WriteNumberFormatAt(uint32_t row, uint32_t col, TsNumberFormat numFormat,
                             const std::string& formatString = {});
  void WriteCellFormatRecord(TCell* cell, const TsCellFormat& fmt);
  // Raises "There is no cell format with this number." for an index beyond the
  // list (also for a nil cell); a negative index stores 0.
  void WriteCellFormat(TCell* cell, int32_t index);

  // ------------------------------------------------------------------------------------------
  // Formulas

  // Binds the record to the cell (nullptr deletes the cell's formula).
  void UseFormulaInCell(TCell* cell, TsFormula* formula);
  // A formula a reader could not parse, kept as the file had it (TsKeptFormulaKind): the cell
  // becomes a formula cell and keeps the value it holds.
  TsFormula* KeepFormula(TCell* cell, TsKeptFormulaKind kind, std::string text, uint8_t ns = 0);
  // Token bytes a reader kept beside a formula it parsed (the cells of a what-if table),
  // which that format's writer writes back as read while the cell holds the parsed form they
  // came with: an edited or moved formula leaves them unused. Kind is the TsKeptFormulaKind
  // of Bytes (as a kept formula's Text); Next is the body of a record that follows the
  // formula's own (a table's TABLE record), empty for none.
  struct TsFileTokens {
    std::weak_ptr<TsCompiledFormula> Parsed;
    uint8_t Kind = kfNone;
    std::string Bytes, Next;
  };
  void KeepFileTokens(const TCell* cell, TsKeptFormulaKind kind, std::string bytes,
                      std::string next = {});
  // nullptr unless the cell holds the very formula they were kept with.
  const TsFileTokens* FileTokens(const TCell* cell, TsKeptFormulaKind kind) const;
  bool HasFileTokens() const { return !FFileTokens.empty(); }
  // Only while the workbook's formulas are not locked; the content type stays.
  void DeleteFormula(TCell* cell);
  std::string ReadFormula(const TCell* cell) const;
  std::string ReadFormulaAsString(const TCell* cell, TsFormulaDialect dialect) const;
  // With a destination, relative references read as moved from cell to destCell.
  TsRPNFormula BuildRPNFormula(const TCell* cell, const TCell* destCell = nullptr) const;
  // Calculates the formula (and the formulas it refers to) and writes the result into its
  // cell. A circular reference gives #REF! and one line in the error log.
  void CalcFormula(TsFormula* formula);
  void CalcSheet();

  // ------------------------------------------------------------------------------------------
  // Array formulas: one formula at the top-left cell of a range whose result fills the range.
  // Every cell of the range keeps its own value and carries cfArray. A write of a value,
  // formula or erase into part of an array raises "Cannot change part of an array." (file
  // readers may store the cached values of the range).

  // Stores the formula over the block (corners in any order). Arrays wholly inside the block
  // are replaced; a block that cuts another array, exceeds the sheet or holds more than
  // kMaxArrayCells cells raises, as does text that does not parse (nothing changes then).
  void WriteArrayFormula(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                         const std::string& formula, bool localized = false);
  // The array formula whose range holds the position (its anchor is Row, Col of the record),
  // nullptr when none.
  TsFormula* FindArrayFormula(uint32_t row, uint32_t col) const;
  // The range of the array that holds the position; false when none does.
  bool FindArrayRange(uint32_t row, uint32_t col, TsCellRange& range) const;
  // Removes the whole array that holds the position: the formula goes and the range's cells
  // become empty. False when no array holds it.
  bool RemoveArrayFormula(uint32_t row, uint32_t col);
  // After a file read: the cells of every array's range carry cfArray (a reader stores the
  // anchor's formula before the other cells of the range exist). Arrays beyond
  // kMaxArrayCells cells in all become ordinary formulas, with one line in the error log.
  void MarkArraysAfterReading();

  // ------------------------------------------------------------------------------------------
  // Comments

  bool HasComment(const TCell* cell) const;
  TsComment* FindComment(const TCell* cell) const;
  std::string ReadComment(const TCell* cell) const;
  // An empty text deletes the comment (nullptr then); a comment already there keeps its author
  // and date.
  TsComment* WriteComment(TCell* cell, const std::string& text);
  TCell* WriteCommentAt(uint32_t row, uint32_t col, const std::string& text);
  void DeleteComment(TCell* cell);

  // ------------------------------------------------------------------------------------------
  // Hyperlinks

  TsHyperlink* FindHyperlink(const TCell* cell) const;
  // A copy; without a hyperlink one with the cell's position and empty texts.
  TsHyperlink ReadHyperlink(const TCell* cell) const;
  void RemoveHyperlink(TCell* cell);
  // An empty cell (or one that showed the old target) shows the target unless showTarget is
  // false (a file's empty linked cell stays empty); the cell gets the hyperlink font unless
  // linkFont is false. An empty target removes the hyperlink and the hyperlink font.
  void WriteHyperlink(TCell* cell, const std::string& target, const std::string& tooltip = {},
                      bool linkFont = true, bool showTarget = true);
  TCell* WriteHyperlinkAt(uint32_t row, uint32_t col, const std::string& target,
                          const std::string& tooltip = {});
  // What file readers link a range through: every cell of a range of at most
  // kMaxHyperlinkRangeCells cells; of a larger one the existing cells and the first only, with
  // one line in the error log. linkFont and showTarget as in WriteHyperlink: false keeps the
  // font and the text the file gave the cells.
  void WriteHyperlinkRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2,
                           const std::string& target, const std::string& tooltip = {},
                           bool linkFont = true, bool showTarget = true);
  // What a cell shows for a hyperlink target: the file name of a "file:" target (with its
  // bookmark), the bookmark alone of a "#bookmark" target, else the whole target.
  static std::string HyperlinkDisplayText(const std::string& target);

  // ------------------------------------------------------------------------------------------
  // Spills of dynamic formulas (Formulas.Spilled and Formulas.Blocked hold the ranges)

  // The spill range that holds the cell (its anchor or a spilled cell): false when none.
  bool FindSpillRange(uint32_t row, uint32_t col, TsCellRange& range) const;
  // The cell is the anchor of a spill that is blocked (it shows #SPILL!).
  bool SpillBlocked(uint32_t row, uint32_t col) const;
  // A reader's spill: the anchor's dynamic formula spills over the range, whose cells the
  // reader stored with the file's values (they become spilled cells, not blockers).
  void MarkSpillAfterReading(const TsCellRange& range);

  // ------------------------------------------------------------------------------------------
  // Merged cells

  bool IsMerged(const TCell* cell) const;
  TCell* FindMergeBase(const TCell* cell) const;
  bool FindMergedRange(const TCell* cell, uint32_t& row1, uint32_t& col1, uint32_t& row2,
                       uint32_t& col2) const;
  bool IsMergeBase(const TCell* cell) const;
  bool InSameMergedRange(const TCell* cell1, const TCell* cell2) const;
  // What file readers merge through: the cells that merging creates are counted per sheet, and
  // a range whose cells would take the count beyond kMaxMergeCreatedCellsPerSheet is skipped
  // (false), with one line per sheet in the error log.
  bool MergeCellsFromFile(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
  // Corners in any order; ranges the new one overlaps are unmerged first. A single cell is no
  // range.
  void MergeCells(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
  void MergeCellsByRangeString(const std::string& range);
  void UnmergeCells(uint32_t row, uint32_t col);

  // ------------------------------------------------------------------------------------------
  // Copying; source and destination may belong to other sheets and workbooks.

  void CopyValue(const TCell* fromCell, TCell* toCell);
  void CopyCellFormat(const TCell* fromCell, TCell* toCell);
  void CopyFormat(const TCell* fromCell, TCell* toCell);
  // Relative references move by the distance; sheets named by the formula are looked up by
  // name in the destination workbook and added there when missing.
  void CopyFormula(const TCell* fromCell, TCell* toCell);
  TCell* CopyFormulaAt(const TCell* fromCell, uint32_t toRow, uint32_t toCol);
  // Value, formula, format, merged range, comment, hyperlink and rich text.
  void CopyCell(const TCell* fromCell, TCell* toCell);
  TCell* CopyCellAt(uint32_t fromRow, uint32_t fromCol, uint32_t toRow, uint32_t toCol,
                    TsWorksheet* fromSheet = nullptr);

  // ------------------------------------------------------------------------------------------
  // Notifications: every writing operation ends with one of them.

  void ChangedCell(uint32_t row, uint32_t col);
  void ChangedFont(uint32_t row, uint32_t col);
  void ChangedCol(uint32_t col);
  void ChangedRow(uint32_t row);

  // ------------------------------------------------------------------------------------------
  // Sheet settings

  // Renames the sheet. A name that is empty, holds one of * / : ? [ \ ] or belongs to another
  // sheet of the workbook (compared without case) raises.
  void SetName(const std::string& name) override;
  void SetBiDiMode(TsBiDiMode mode);
  void Protect(bool on);
  void SetZoomFactor(double value);
  const std::string& GetName() const { return FName; }

  // ------------------------------------------------------------------------------------------
  // Rows and columns

  TRow* FindRow(uint32_t row) const;
  TCol* FindCol(uint32_t col) const;
  TRow* GetRow(uint32_t row);
  TCol* GetCol(uint32_t col);
  TRow* AddRow(uint32_t row);
  TCol* AddCol(uint32_t col);
  TCol* FindFirstCol() const;

  float GetColWidth(uint32_t col, TsSizeUnits units) const;
  float GetRowHeight(uint32_t row, TsSizeUnits units) const;
  float GetDefaultColWidth(TsSizeUnits units) const;
  float GetDefaultRowHeight(TsSizeUnits units) const;
  void WriteDefaultColWidth(float width, TsSizeUnits units);
  void WriteDefaultRowHeight(float height, TsSizeUnits units);
  void WriteColWidth(uint32_t col, float width, TsSizeUnits units,
                     TsColWidthType widthType = cwtCustom);
  void WriteRowHeight(uint32_t row, float height, TsSizeUnits units,
                      TsRowHeightType heightType = rhtCustom);
  // Largest font size of the row's cells, in workbook units; 0 for a row without cells.
  float CalcAutoRowHeight(uint32_t row) const;
  // The custom height, else the automatic one, else the stored or default height.
  float CalcRowHeight(uint32_t row) const;

  int32_t GetColFormatIndex(uint32_t col) const;
  int32_t GetRowFormatIndex(uint32_t row) const;
  // The format a position without a cell shows: its style range's, else its row's, else its
  // column's, else 0.
  int32_t GetPositionFormatIndex(uint32_t row, uint32_t col) const;
  // Styled empty positions (see model/style_ranges.h); a new cell there takes their format.
  TsStyleRanges StyleRanges;
  void WriteColFormatIndex(uint32_t col, int32_t formatIndex);
  bool HasColFormats() const;
  // Formats whole columns col1..col2: each column's format changes by edit, and so does the
  // format of every cell stored in them (a cell's own format wins over its column's). Cells
  // are created only where a row's format meets the columns, so that those keep showing the
  // row's format with the change. Each distinct format is edited once.
  void ChangeColFormats(uint32_t col1, uint32_t col2,
                        const std::function<void(TsCellFormat&)>& edit);
  // The same for whole rows row1..row2.
  void ChangeRowFormats(uint32_t row1, uint32_t row2,
                        const std::function<void(TsCellFormat&)>& edit);
  // Edits of a format for those: one font style included or excluded, the font's colour, the
  // background colour (scTransparent: none); the rest of the font stays.
  std::function<void(TsCellFormat&)> FontStyleEdit(TsFontStyle style, bool on);
  std::function<void(TsCellFormat&)> FontColorEdit(TsColor color);
  std::function<void(TsCellFormat&)> BackgroundColorEdit(TsColor color);
  // The font of the format changed by change, found among the workbook's fonts or added.
  std::function<void(TsCellFormat&)> FontEdit(std::function<void(TsFont&)> change);
  bool HasRowFormats() const;

  // Copies height (width), type, format index, hidden state and outline level (at most
  // kMaxOutlineLevel) with its collapsed flag from data. Index 0xFFFFFFFF
  // (no row / column) is ignored.
  void WriteRowInfo(uint32_t row, const TRow& data);
  void WriteColInfo(uint32_t col, const TCol& data);

  bool ColHidden(uint32_t col) const;
  void HideCol(uint32_t col);
  void HideRow(uint32_t row);
  bool IsEmptyRow(uint32_t row) const;

  void RemoveRow(uint32_t row);
  void RemoveCol(uint32_t col);
  void RemoveAllRows();
  void RemoveAllCols();
  const std::map<uint32_t, TRow>& RowRecords() const { return Rows; }
  const std::map<uint32_t, TCol>& ColRecords() const { return Cols; }

  // A copy of the workbook's locale settings.
  TFormatSettings GetFormatSettings() const;

  // ------------------------------------------------------------------------------------------
  // Images

  // Appends an image anchored at the cell; returns its position in Images.
  int32_t WriteImage(uint32_t row, uint32_t col, int32_t index, double offsetX = 0.0,
                     double offsetY = 0.0, double scaleX = 1.0, double scaleY = 1.0);
  int32_t GetImageCount() const { return static_cast<int32_t>(Images.size()); }
  // A copy of image i (raises for an index out of range).
  TsImage GetImage(int32_t index) const;
  TsImage* GetPointerToImage(int32_t index) const;
  void RemoveImage(int32_t index);
  void RemoveAllImages() { Images.clear(); }
  // The cell and offsets of a position (workbook units) and the scale factors that give the
  // embedded object the size width x height.
  void CalcImageCell(int32_t index, double x, double y, double width, double height,
                     uint32_t& row, uint32_t& col, double& rowOffset, double& colOffset,
                     double& scaleX, double& scaleY) const;
  // The cells under image i: anchor cell, far cell and offsets. With usePixels the walk is in
  // whole pixels at 96 dpi over rows and columns; without, only the rows are walked (col2 and
  // colOffset2 are then the anchor's).
  void CalcImageExtent(int32_t index, bool usePixels, uint32_t& row1, uint32_t& col1,
                       uint32_t& row2, uint32_t& col2, double& rowOffset1, double& colOffset1,
                       double& rowOffset2, double& colOffset2, double& x, double& y,
                       double& width, double& height) const;

  // ------------------------------------------------------------------------------------------
  // Data

  TsCells Cells;
  TsComments Comments;
  TsMergedCells MergedCells;
  TsHyperlinks Hyperlinks;
  TsFormulas Formulas;
  std::vector<std::unique_ptr<TsImage>> Images;
  TsCharts Charts;
  // The name the workbook's macros know the sheet by ("Sheet1"); kept, never used.
  std::string CodeName;

  uint32_t ActiveRow = ROWCOL_NONE;
  uint32_t ActiveCol = ROWCOL_NONE;
  TsCellRangeArray Selection;
  int32_t LeftPaneWidth = 0;  // frozen columns
  int32_t TopPaneHeight = 0;  // frozen rows
  float DefaultColWidth;      // workbook units
  float DefaultRowHeight;     // workbook units
  TsBiDiMode BiDiMode = bdDefault;
  TsCryptoInfo CryptoInfo;
  TsPageLayout PageLayout;
  uint32_t VirtualColCount = 0;
  uint32_t VirtualRowCount = 0;
  double ZoomFactor = 1.0;
  TsColor TabColor = scTransparent;  // the sheet tab's colour; scTransparent: none
  TsConditionalFormats ConditionalFormats;
  TsDataValidations DataValidations;
  TsAutoFilter AutoFilter;
  // Where an outline group's summary row (column) is: below (right of) the group, else above.
  bool OutlineSummaryBelow = true;
  bool OutlineSummaryRight = true;
  // The highest outline level of the row (column) records, 0 without groups.
  uint8_t MaxRowOutlineLevel() const;
  uint8_t MaxColOutlineLevel() const;

  TsCellEvent OnChangeCell;
  TsCellEvent OnChangeFont;
  TsColEvent OnChangeCol;
  TsRowEvent OnChangeRow;
  TsSheetEvent OnZoom;
  TsCellEvent OnSelectCell;
  TsWriteCellDataEvent OnWriteCellData;

 private:
  friend class TsWorkbook;

  bool Reading() const;
  bool NotificationsOn() const;
  // Unit conversion through the workbook (millimetres when the sheet has no workbook).
  double Convert(double value, TsSizeUnits from, TsSizeUnits to) const;
  TsSizeUnits Units() const;
  void WidenCaches(uint32_t row, uint32_t col, bool widenRow, bool widenCol);
  // A cell just added: the row's (else the column's) default format, the bounds widened.
  void InitNewCell(TCell* cell);
  void Unmerge(const TsCellRange& range);
  void DropExtras(TCell* cell);
  // What InsertRows and its kin share: raises before anything changes, else moves everything.
  void ChangeRowsOrCols(bool rows, bool insert, uint32_t index, uint32_t count);
  // What InsertCells and DeleteCells share.
  void ShiftCells(const TsCellRange& range, bool vertical, bool insert);
  // Raises "Cannot change part of an array." for a cell of an array formula of more than one
  // cell while its values are not being calculated or read from a file; a one-cell array
  // becomes an ordinary cell.
  void CheckArrayWrite(TCell* cell);
  // Outside a calculation and a file read: a value written into a spilled cell makes it the
  // user's (the anchor is to calculate again, and finds it in the way); a cell of a blocked
  // spill's range changed tells its anchor to try again.
  void SpillCellWritten(TCell* cell);
  void NoteBlockedSpills(uint32_t row, uint32_t col);

  // The merged range that contains the position, nullptr when none.
  const TsCellRange* MergedRangeAt(uint32_t row, uint32_t col) const;
  // The "At" form of a write: the cell at the position (created when missing), written.
  template <class Write>
  TCell* WriteAt(uint32_t row, uint32_t col, Write write) {
    TCell* cell = GetCell(row, col);
    write(cell);
    return cell;
  }

  std::map<uint32_t, TRow> Rows;
  std::map<uint32_t, TCol> Cols;
  std::map<uint64_t, TsFileTokens> FFileTokens;  // by row << 32 | column

  uint64_t FMergeCreatedCells = 0;  // by MergeCellsFromFile
  bool FMergeSkipLogged = false;

  uint32_t FFirstRowIndex = ROWCOL_NONE;
  uint32_t FFirstColIndex = ROWCOL_NONE;
  uint32_t FLastRowIndex = ROWCOL_NONE;
  uint32_t FLastColIndex = ROWCOL_NONE;

 public:
  // The anchor's formula goes: its spilled cells are emptied and its records dropped.
  void DropSpillOf(uint32_t row, uint32_t col);
  // A position put back by undo or redo: a value inside another anchor's spill blocks it, and
  // a change inside a blocked spill's range lets its anchor try again.
  void SpillPlaceRestored(uint32_t row, uint32_t col);
  // ------------------------------------------------------------------------------------------
  // Sorting and selection

  // Reorders the rows (SortByCols) or columns of the block by the keys. Cells move with their
  // comments, hyperlinks and formulas. A block with a merged cell raises and changes nothing.
  void Sort(const TsSortParams& params, uint32_t row1, uint32_t col1, uint32_t row2,
            uint32_t col2);
  // Compares two rows (two columns) of the block being sorted by the keys of SortParams.
  int32_t DoCompareCells(uint32_t index1, uint32_t index2);
  // Compares two cells (either may be nullptr); empty cells always come last.
  int32_t DoInternalCompareCells(const TCell* cell1, const TCell* cell2, TsSortOptions options);
  // Exchanges columns index1 and index2 in rows from..to (swapColumns), else rows index1 and
  // index2 in columns from..to, with comments, hyperlinks and formulas.
  void ExchangeRowsOrCols(bool swapColumns, uint32_t index1, uint32_t index2, uint32_t from,
                          uint32_t to);

  // Makes the cell active; inside a merged range the range's top-left cell.
  void SelectCell(uint32_t row, uint32_t col);
  TsCellRangeArray GetSelection() const { return Selection; }
  int32_t GetSelectionCount() const { return static_cast<int32_t>(Selection.size()); }
  void SetSelection(const TsCellRangeArray& ranges) { Selection = ranges; }
  // The first selected range that contains the active cell, -1 when none.
  int32_t GetSelectionRangeIndexOfActiveCell() const;

  TsSortParams SortParams;
  TsCompareCellsEvent OnCompareCells;
};

// ---------------------------------------------------------------------------------------------
// Bulk append

template <class Fill>
void TsWorksheet::AppendCells(uint32_t row, const uint32_t* cols, size_t count, Fill&& fill) {
  if (count == 0) return;
  const bool uniform = StyleRanges.Empty() && Cols.empty();
  const int32_t rowFormat = uniform ? GetRowFormatIndex(row) : 0;
  uint32_t lo = cols[0], hi = cols[0];
  Cells.AppendRow(row, cols, count, [&](TCell* cell, size_t i) {
    cell->FormatIndex = uniform ? rowFormat : GetPositionFormatIndex(row, cols[i]);
    lo = std::min(lo, cols[i]);
    hi = std::max(hi, cols[i]);
    fill(cell, i);
  });
  WidenCaches(row, lo, true, true);
  WidenCaches(row, hi, false, true);
}

}  // namespace orla
