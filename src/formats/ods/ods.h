// OpenDocument spreadsheets (.ods; format id 5): the package reader and writer.
// The reader inflates content.xml in steps straight into expat and fills the sheets while the
// tables stream past; styles.xml and settings.xml are small and read as a DOM. The writer
// deflates every part through a 64 KiB buffer into the archive as it is made.
//
// One source file per package part: ods_manifest_writer, ods_meta_writer,
// ods_settings_writer, ods_styles_writer, ods_content_writer (tables, rows, columns),
// ods_cell_writer (cells); ods_reader (package walk, styles.xml, settings.xml),
// ods_content_reader (content.xml), ods_style_reader (style records).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "orla/formats/ods/ods_validation.h"
#include "orla/io/xml_utils.h"
#include "orla/io/zip_utils.h"
#include "orla/model/rowcol_trees.h"

namespace orla {

class TOdsContentParser;

// Column widths and row heights are in the workbook's size units.
struct TOdsColumnStyleData {
  std::string Name;
  double ColWidth = -1.0;  // -1: none given
};

struct TOdsRowStyleData {
  std::string Name;
  double RowHeight = 0.0;  // 0: none given
  TsRowHeightType RowHeightType = rhtCustom;
};

struct TOdsTableStyleData {
  std::string Name;
  TsBiDiMode BiDiMode = bdDefault;
  bool Hidden = false;
  TsColor TabColor = scTransparent;
  std::string MasterPageName;
};

class TsSpreadOpenDocReader : public TsSpreadXMLReader {
 public:
  explicit TsSpreadOpenDocReader(TsWorkbook* workbook);
  ~TsSpreadOpenDocReader() override;

  // A ZIP archive, or a flat document (.fods: an office:document root holding every part);
  // the position is kept.
  static bool CheckFileFormat(TStream& stream);
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;
  // The rows of content.xml are read by a scanner of the reader's own unless this is off, when
  // expat reads the whole part (for comparing the two; on by default, for the whole process).
  static void UseTableScanner(bool on);

 protected:
  void AddBuiltinNumFormats() override;

 private:
  friend class TOdsContentParser;

  // --- styles (ods_style_reader.cpp and the styling files) ---------------------------------
  // Font faces of office:font-face-decls.
  void ReadFontFaces(const pugi::xml_node& node);
  // Number styles of office:styles / office:automatic-styles, read before ReadStyles.
  void ReadNumFormats(const pugi::xml_node& node);
  // Cell, column, row, table and text styles and the default cell style.
  void ReadStyles(const pugi::xml_node& node);
  void ReadColumnStyle(const pugi::xml_node& node);
  void ReadRowStyle(const pugi::xml_node& node);
  void ReadTableStyle(const pugi::xml_node& node);
  // The properties of a cell style (or the default style) applied to fmt, whose name and
  // parent are already resolved.
  void ReadCellStyleProperties(const pugi::xml_node& node, TsCellFormat& fmt);
  void ReadDefaultCellStyle(const pugi::xml_node& node);
  // A text style (family "text") used by rich-text spans.
  void ReadTextStyle(const pugi::xml_node& node);
  // styles.xml: page layouts and master pages.
  void ReadPageLayouts(const pugi::xml_node& node);
  void ReadMasterPages(const pugi::xml_node& node);
  // settings.xml.
  void ReadSettings(const pugi::xml_node& node);
  void ReadMeta();  // ods_meta_reader.cpp: the document's properties
  void ReadMetaNode(const pugi::xml_node& meta);
  // Table-level items of content.xml: protection, print ranges, the table's page layout.
  void ReadTableAttributes(const pugi::xml_node& table);
  void ReadDocumentProtection(const pugi::xml_node& spreadsheet);
  void ApplyTableStyle(TsWorksheet* sheet, const std::string& styleName);
  // A shape or frame element (draw:frame and the like) anchored in a cell or a table.
  void ReadFrame(const pugi::xml_node& node, uint32_t row, uint32_t col);
  // Pictures/ of the package, before the parts.
  void ReadPictures();
  // The loss log: the kind of content an element skipped in content.xml holds (nullptr: none
  // to name), charts and shapes of a frame that are not pictures, macros of the package.
  static const char* DroppedKindOf(std::string_view element);
  void NoteDroppedShape(const pugi::xml_node& node);
  void NoteDroppedParts();
  // The Basic libraries and dialogs of the package, kept as bytes (TsWorkbook::Macros).
  void ReadMacros();
  // loext:table-protection of the current table; the frames of its table:shapes, anchored once
  // the table is complete.
  void ReadTableProtection(const pugi::xml_node& node);
  void EndTableStyling(TsWorksheet* sheet);
  // Places the pictures of a frame (or a link around frames): in the cell (row, col) with
  // svg:x and svg:y as offsets, or with ROWCOL_NONE at the cell under its sheet position.
  void PlaceFrame(const pugi::xml_node& node, uint32_t row, uint32_t col);

  // Style name -> CellStyleList index (first definition wins); -1 when unknown.
  int32_t FindCellStyle(std::string_view name) const;
  int32_t FindColStyleByName(std::string_view name) const;
  int32_t FindRowStyleByName(std::string_view name) const;
  int32_t FindTableStyleByName(std::string_view name) const;
  int32_t FindNumFormatByName(std::string_view name) const;
  // The workbook format of cell style i (memoised per style).
  int32_t FormatOfStyle(int32_t styleIndex);
  // Appends a cell style and its name to the lookup (first definition of a name wins). A
  // shareable style (one that nothing refers to by its index, as maps do) equal to an earlier
  // shareable one is not stored again: its name finds the earlier one. Files repeat a few
  // automatic styles under many names.
  int32_t AddCellStyle(TsCellFormat fmt, bool shareable = false);

  void ReadContent();
  void SelectActiveSheet();
  void ReadDateMode(std::string_view nullDate);
  void ApplyPendingFormulas();

  // What the styling parts keep between the hooks (ods_reader_styling.cpp).
  struct TStyling;
  struct TStylingDeleter {
    void operator()(TStyling* p) const;
  };
  std::unique_ptr<TStyling, TStylingDeleter> FStyling;
  TStyling& Styling();
  // The workbook font of a run in text style textStyle inside a cell of font cellFontIndex;
  // -1 when no such text style exists.
  int32_t RunFontIndex(std::string_view textStyle, int32_t cellFontIndex);

  std::unique_ptr<TStreamUnzipper> FUnzip;  // nullptr for a flat document
  // A flat document: its settings, read once the tables are.
  bool FFlat = false;
  pugi::xml_document FFlatSettings;
  TStream* FStream = nullptr;
  std::vector<TsCellFormat> FCellStyles;  // CellStyleList
  absl::flat_hash_map<std::string, int32_t> FCellStyleIndex;
  struct TStyleContentHash {
    const std::vector<TsCellFormat>* styles;
    size_t operator()(int32_t i) const;
  };
  struct TStyleContentEq {
    const std::vector<TsCellFormat>* styles;
    bool operator()(int32_t a, int32_t b) const;
  };
  // The shareable styles by content.
  absl::flat_hash_set<int32_t, TStyleContentHash, TStyleContentEq> FShareableStyles{
      0, TStyleContentHash{&FCellStyles}, TStyleContentEq{&FCellStyles}};
  absl::flat_hash_map<uint64_t, int32_t> FStyleFormats;  // style -> workbook format
  std::vector<TOdsColumnStyleData> FColumnStyles;
  std::vector<TOdsRowStyleData> FRowStyles;
  std::vector<TOdsTableStyleData> FTableStyles;
  // fo:clip of the graphic styles by name: the crop of the pictures whose frames use them.
  absl::flat_hash_map<std::string, std::string> FGraphicClips;
  std::vector<std::string> FFontFaces;  // "name|family"
  std::vector<std::unique_ptr<TsFont>> FRichTextFonts;
  std::string FActiveSheet;
  int FDateMode = 0;  // 0: 1899-12-30, 1: 1900-01-01, 2: 1904-01-01
  // Cells made from repeat counts so far, against the workbook's RepeatCellBudget.
  uint64_t FRepeatCellsUsed = 0;

  // Formulas are parsed once every sheet exists: they may name later sheets.
  struct TPendingFormula {
    TsWorksheet* Sheet;
    uint32_t Row, Col;
    std::string Text;
    uint64_t ArrayRows = 0, ArrayCols = 0;  // an array formula's range from the cell
    uint8_t Namespace = 0;  // TsFormula::Namespace
  };
  std::vector<TPendingFormula> FPendingFormulas;
  void MarkArrayRange(TsWorksheet& sheet, TsFormula* record, const TPendingFormula& p);
  // Defined names (ods_names.cpp): collected from table:named-expressions, the workbook's and
  // each table's own, and added once every sheet exists.
  struct TPendingName {
    std::string Name;
    TsWorksheet* Scope;  // nullptr: the whole workbook
    std::string Text;    // OpenDocument formula text without namespace and "="
    uint32_t BaseRow = 0, BaseCol = 0;  // the cell relative references point from
  };
  std::vector<TPendingName> FPendingNames;
  void ReadNamedExpressions(const pugi::xml_node& node, TsWorksheet* scope);
  void ApplyPendingNames();
  // calcext:conditional-formats of a table (ods_conditional_formats.cpp).
  void ReadConditionalFormats(const pugi::xml_node& node, TsWorksheet* sheet);
  // The older form, style:map children of cell styles applied to the cells that use them
  // (ods_style_maps.cpp): maps read with the styles, cells noted while the tables stream past,
  // formats made once every sheet exists.
  struct TStyleMaps;
  struct TStyleMapsDeleter {
    void operator()(TStyleMaps* p) const;
  };
  std::unique_ptr<TStyleMaps, TStyleMapsDeleter> FStyleMaps;
  void ReadStyleMaps(const pugi::xml_node& style, int32_t styleIndex);
  int32_t StyleMapGroup(int32_t styleIndex) const;
  void NoteMappedCells(int32_t group, uint64_t row, uint64_t rows, uint64_t col, uint64_t cols);
  void NoteCalcextStyle(int32_t styleIndex);
  void FinishStyleMaps(TsWorksheet& sheet);
  void ApplyStyleMaps();
};

class TsSpreadOpenDocWriter : public TsCustomSpreadWriter {
 public:
  explicit TsSpreadOpenDocWriter(TsWorkbook* workbook);
  ~TsSpreadOpenDocWriter() override;
  void WriteToStream(TStream& stream, TsStreamParams params) override;

 protected:
  void AddBuiltinNumFormats() override;
  void ListAllNumFormats() override;
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell) override;
  void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;
  void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                  TCell* cell) override;
  // Formulas kept as read from a file of this notation go back as they were.
  uint8_t KeptFormulaKind() const override { return kfOpenDocument; }
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;
  // Comments go with the cell element itself.
  void WriteComment(TStream&, TCell*) override {}
  // A what-if table's cell "TABLE(r, c)" as the MULTIPLE.OPERATIONS LibreOffice reads such a
  // table as (true, f set); false for another formula. Where no table is laid out around it,
  // f is left empty: the cell is written with its value only (said once per save).
  bool DataTableFormula(uint32_t row, uint32_t col, const TsFormula& record, std::string& f);
  bool FTableValuesNoted = false;

 private:
  // --- package (ods_writer.cpp) -----------------------------------------------------------
  void Flush();
  void FlushIfFull() {
    if (FOut.size() >= (1u << 16)) Flush();
  }
  void BeginPart(const std::string& name, bool compress = true, bool large = false);
  void EndPart();

  // Prefixes of the workbook's formula namespaces in the content written (ods_content_writer).
  std::vector<std::string> FFormulaPrefixes;
  void DeclareFormulaNamespaces();

  // --- parts ------------------------------------------------------------------------------
  void WriteMimetype();   // ods_manifest_writer.cpp
  void WriteManifest();   // ods_manifest_writer.cpp
  void WriteMeta();       // ods_meta_writer.cpp
  void WriteSettings();   // ods_settings_writer.cpp
  void WriteStyles();     // ods_styles_writer.cpp
  void WriteContent();    // ods_content_writer.cpp
  void WritePictures();   // the embedded objects under Pictures/
  // Macros read from a package go back as they were, with their manifest lines (ods_macros).
  bool MacrosWritten() const;
  void WriteMacros();
  void AppendMacroManifest(std::string& out) const;

  // --- styles: the hooks of the styling files ------------------------------------------------
  // Every font name used, for office:font-face-decls (styles.xml and content.xml).
  void WriteFontFaces();
  // office:styles of styles.xml: the "Default" cell style and the default graphic style.
  void WriteDefaultStyles();
  // office:automatic-styles and office:master-styles of styles.xml.
  void WritePageLayouts();
  void WriteMasterStyles();
  // Header/footer fonts, collected before the parts are written.
  void CollectHeaderFooterFonts();
  // content.xml automatic styles, in this order.
  void WriteNumberStyles();
  void WriteColumnStyles();
  void WriteRowStyles();
  void WriteTableStyles();
  void WriteCellStyles();
  void WriteRichTextStyles();
  // ` table:style-name="ce%d"` for a format with used fields, else nothing.
  void AppendCellStyleAttr(int32_t formatIndex);
  // The text of a text cell as paragraphs (rich-text runs become spans).
  void AppendTextBody(const std::string& text, const TCell* cell);
  // Links on parts of the text and runs in other fonts, each paragraph with its own pieces.
  void AppendTextPieces(const std::string& text, const TCell* cell, const TsHyperlink* link);
  void AppendLinkStart(std::string& out, const std::string& target, const std::string& tooltip);
  // The shown text of a value cell as its paragraph, inside the cell's link if it has one.
  void AppendShownText(std::string& out, const std::string& shown, const TCell* cell);

  // --- tables (ods_content_writer.cpp) -----------------------------------------------------
  void CollectColumnStyles();
  // The column style of a width (the first one when none matches).
  const std::string& ColumnStyleName(double width) const;
  void CollectRowStyles();
  // The row style of row r: its name and height.
  const TOdsRowStyleData& RowStyleOf(uint32_t row);
  void WriteTable(TsWorksheet* sheet, int index);
  void WriteTableAttributes(TsWorksheet* sheet);  // protection, print ranges
  void WriteTableShapes(TsWorksheet* sheet);      // images
  void WriteTableEnd(TsWorksheet* sheet);        // named expressions (print area, names)
  // table:named-range / table:named-expression elements of the names of a scope.
  std::string NamedExpressionsXML(int32_t scope) const;
  void WriteColumns(TsWorksheet* sheet);
  void WriteRows(TsWorksheet* sheet);
  void WriteVirtualRows(TsWorksheet* sheet);
  void WriteEmptyRows(TsWorksheet* sheet, uint32_t row, uint32_t count, bool hidden,
                      const std::string& style, int32_t rowFormat);
  void WriteCellRow(TsWorksheet* sheet, uint32_t row);
  void AppendRepeatedEmptyCells(uint64_t count, int32_t format);
  // The sheet's style ranges along one row, as column stretches, into FRowStretches.
  void CollectRowStretches(const TsWorksheet* sheet, uint32_t row);
  // Empty cells of columns from..to-1: a style range's format, else the row's, else each
  // formatted column's.
  void AppendEmptyStretch(const TsWorksheet* sheet, uint32_t from, uint32_t to, int32_t rowFormat);
  void AppendPlainEmptyCells(const TsWorksheet* sheet, uint32_t from, uint32_t to, int32_t rowFormat);

  // Conditional formats (ods_conditional_formats.cpp): a named cell style per differential
  // format in styles.xml, and the table's calcext:conditional-formats.
  void WriteConditionalStyles();
  void WriteConditionalFormats(const TsWorksheet* sheet);

  // --- cells (ods_cell_writer.cpp) ---------------------------------------------------------
  void CellStart(const TCell* cell, const char* valueType);
  void AppendSpans(const TCell* cell);
  void AppendComment(const TCell* cell);
  std::string LinkTarget(const std::string& target) const;
  std::string CleanText(const std::string& text, const TCell* cell, bool log);

  // What the styling parts keep between the hooks (ods_writer_styling.cpp).
  struct TStyling;
  struct TStylingDeleter {
    void operator()(TStyling* p) const;
  };
  std::unique_ptr<TStyling, TStylingDeleter> FStyling;
  TStyling& Styling();
  // "T%d" of a rich-text run font; a sheet's master page; styles.xml's page-layout part
  // (automatic styles) or master styles; the fonts of headers and footers; the draw:frame
  // elements of a sheet's images (table:shapes).
  const std::string& RichTextStyleName(int32_t fontIndex);
  std::string MasterPageName(const TsWorksheet* sheet) const;
  std::string PageStylesXML(bool master);
  std::vector<std::string> HeaderFooterFontNames();
  void WriteImages(TsWorksheet* sheet);
  std::string ImageStylesXML() const;

  TStreamZipper FZip;
  std::string FOut;  // the part being written, flushed to the archive every 64 KiB
  bool FVirtual = false;
  bool FHasColFormats = false;
  struct TStretch {
    uint32_t First, Last;
    int32_t Format;
  };
  std::vector<TStretch> FRowStretches;
  // Data validations of the table being written: the stretches of the current row (nullptr
  // when the sheet has none), the column the next cell element starts at, the validation of
  // the cell being written.
  ods::TOdsValidationSweep FValidationSweep;
  const std::vector<ods::TOdsValidationSweep::TStretch>* FRowValidations = nullptr;
  uint32_t FNextCol = 0;
  const std::string* FCellValidation = nullptr;
  void StartRowValidations(uint32_t row);
  void AppendValidatedEmptyCells(uint64_t count, int32_t format);
  void AppendEmptyCellElement(uint64_t count, int32_t format, const std::string* validation,
                              const std::string* style = nullptr);
  // The validation of cell col of the current row (cells come in ascending columns).
  const std::string* ValidationOfCell(uint32_t col);
  size_t FValidationCursor = 0;
  // Conditional formats also as style:map children of automatic cell styles
  // (ods_style_map_writer.cpp): a style per pair (cell format, conditional format), and the
  // formats' ranges swept along the rows of the table; FRowMaps is nullptr on rows they miss.
  struct TMapStyles;
  struct TMapStylesDeleter {
    void operator()(TMapStyles* p) const;
  };
  std::unique_ptr<TMapStyles, TMapStylesDeleter> FMapStyles;
  const std::vector<ods::TOdsRangeSweep::TStretch>* FRowMaps = nullptr;
  const std::string* FCellMapStyle = nullptr;  // of the cell being written
  void WriteMapStyles();
  std::string CellStyleXML(int32_t formatIndex, const TsCellFormat& fmt);
  int32_t MapFormatOf(int32_t cellFormat) const;
  void StartTableMaps(int index);
  void AddMapRowBounds(std::vector<uint32_t>& bounds) const;
  void StartRowMaps(uint32_t row);
  const std::string* MapStyleName(int32_t format, uint32_t item);
  const std::string* MapStyleOfCell(const TCell* cell);
  bool FHasRowFormats = false;
  uint32_t FLastCol = 0;  // of the sheet being written
  std::vector<TOdsColumnStyleData> FColumnStyles;
  std::vector<TOdsRowStyleData> FRowStyles;
  absl::flat_hash_map<uint64_t, uint32_t> FRowStyleByHeight;  // (height bits, type) -> index
  std::vector<std::string> FRichTextStyles;                   // "T%d" per font
};

}  // namespace orla
