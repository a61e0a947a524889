// Office Open XML workbooks (.xlsx, .xlsm; format id 4): the package reader and writer.
// The reader resolves the package's parts through its relationships, streams worksheets and
// shared strings through expat and reads the small parts whole; the writer streams every part
// through a 64 KiB buffer into the archive as it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "orla/formats/common/shared_tables.h"
#include "orla/io/xml_utils.h"
#include "orla/model/conditional_format.h"
#include "orla/model/palette.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/types.h"
#include "orla/io/zip_utils.h"

namespace orla {

class TsNumFormatParams;
struct TsChart;
struct TsImage;

class TsSpreadOOXMLReader : public TsSpreadXMLReader {
 public:
  explicit TsSpreadOOXMLReader(TsWorkbook* workbook);
  ~TsSpreadOOXMLReader() override;

  // A ZIP archive (the position is kept).
  static bool CheckFileFormat(TStream& stream);
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override;

  // One shared string (text of the pool).
  std::string_view SharedString(uint32_t index) const;
  uint32_t SharedStringCount() const { return static_cast<uint32_t>(FStringIds.size()); }
  // The workbook's text id of a shared string (interned as the strings are read, held until
  // the reader goes); TsSharedStrings::kNoText for the empty text.
  uint32_t SharedStringId(uint32_t index) const { return FStringIds[index]; }

  // A cell format of the file (an "xf" of "cellXfs"), resolved to the workbook's format.
  struct TXf {
    int32_t NumFmtID = 0;
    bool ApplyNumFmt = true;
    int32_t WorkbookIndex = -1;  // -1: not resolved yet
    uint8_t Kind = 0;            // kKind* below
    int32_t FontID = -1;         // reader's font list; -1 none
    TsCellFormat Format;         // everything but the number format and the font
  };
  enum : uint8_t { kKindNumber = 0, kKindDateTime = 1, kKindInterval = 2, kKindText = 3 };

  struct THyperlinkData {
    std::string Ref, ID, Target, Location, ToolTip;
  };

 protected:
  void AddBuiltinNumFormats() override;

 private:
  friend class TOOXMLSheetParser;
  // Per cellMetadata block of xl/metadata.xml: the cells it marks hold dynamic formulas.
  std::vector<uint8_t> FDynamicCellMeta;
  struct TSheetEntry {
    std::string Name;
    bool Hidden = false, VeryHidden = false;
    bool Skipped = false;  // a chart or macro sheet: no worksheet made
    std::string RelID;
    std::string Part;  // package path; "" when none
    bool IsWorksheet = true;
    TsWorksheet* Sheet = nullptr;
  };

  struct TFill {
    std::string Pattern;
    TsColor FgColor = 0xFFFFFF, BgColor = 0;
  };
  struct TBorder {
    TsCellBorders Borders;
    TsCellBorderStyles Styles{};
  };

  void ReadWorkbook(const pugi::xml_node& root);
  void ReadWorkbookProtection(const pugi::xml_node& node);
  void ReadTheme(const pugi::xml_node& root);
  TsColor ReadColor(const pugi::xml_node& node) const;
  void ReadPalette(const pugi::xml_node& node);
  int32_t ReadFont(const pugi::xml_node& node, bool run = false);
  int32_t WorkbookFont(int32_t readerFont);
  void ReadFills(const pugi::xml_node& node);
  void ReadBorders(const pugi::xml_node& node);
  // The cell formats: node's children, or the elements of xfText (the element's content cut
  // out of the part, lines counted from firstLine) read a slice at a time.
  void ReadCellXfs(const pugi::xml_node& node, std::string_view xfText = {},
                   const std::string& part = {}, int firstLine = 1);
  // One record (other elements are passed over), kept when distinct has no equal one.
  template <class Set>
  void ReadCellXf(const pugi::xml_node& x, Set& distinct);
  // Sheet children other than cells, merges and links: views, columns, protection, page.
  void ReadSheetChild(const pugi::xml_node& node);
  // The document's core and custom properties parts ("" when the package has none).
  void ReadDocProps(const std::string& corePart, const std::string& customPart);
  // The macro project part and its signatures, kept as bytes (named: the workbook's
  // relationships name the part, so a missing one is logged).
  void ReadMacros(const std::string& projectPart, bool named);
  // The pictures of the current sheet's drawing part (ooxml_drawing_reader.cpp).
  void ReadDrawing(const std::string& part);
  absl::flat_hash_map<std::string, int32_t> FMediaIndex;  // media part -> embedded object, -1 none
  // A chartSpace part into chart (ooxml_chart_reader.cpp); where names its place for the log.
  // False, logged, when the part is missing or holds no chart ORLA knows.
  bool ReadChartPart(const std::string& part, TsChart& chart, const std::string& where);
  // A drawing's anchor that holds a chart: read into the current sheet; false when it holds
  // none (logged otherwise).
  bool ReadChartAnchor(
      const pugi::xml_node& anchor,
      const absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& rels);
  void ReadChartSheet(const std::string& name, const std::string& part, int32_t position,
                      bool hidden);
  void ReadSheetViews(const pugi::xml_node& node);
  // The loss log: a sheet child (or extension list) the reader skips, and the parts a sheet's
  // or the workbook's relationships name that it does not read.
  void NoteDroppedChild(const pugi::xml_node& node);
  void NoteDroppedParts(const absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& rels);
  void ReadCols(const pugi::xml_node& node);
  void ReadSheetProtection(const pugi::xml_node& node);
  void ReadPageSetup(const pugi::xml_node& node);
  int32_t XfWorkbookIndex(std::string_view id);
  void ReadRelationships(const std::string& part, absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& out, bool& found);
  void ReadStyles(const pugi::xml_node& root, std::string_view xfText = {},
                  const std::string& part = {}, int firstLine = 1);
  // The styles part: a file may hold a million cell formats, so their element is read in
  // slices and only the rest of the part as one document.
  void ReadStylesPart(const std::string& part);
  void ReadSharedStrings(TStream& stream, const std::string& part);
  void ReadSheet(TSheetEntry& entry, size_t index);
  // The table parts of every worksheet, before the cells.
  void ReadTables();
  // A comments part's root: the authors, then each comment.
  void ReadComments(const pugi::xml_node& comments);
  void ApplyHyperlinks();
  void ReadDefinedNames(const pugi::xml_node& names);
  // The workbook's externalReferences into the workbook's external links, in their order.
  void ReadExternalLinks(
      const pugi::xml_node& workbookRoot,
      const absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& wbRels);
  // A name other than the print area and titles, kept as a defined name of the workbook.
  void ReadDefinedName(const pugi::xml_node& node, const std::string& name);
  TXf& ResolveXf(uint32_t index);
  // Conditional formats: the styles' differential formats, a sheet's conditionalFormatting
  // (x14: one of the extension list's) and the extension list of a sheet.
  void ReadDxfs(const pugi::xml_node& node);
  bool ReadCFRule(const pugi::xml_node& node, TsCFRule& rule, bool x14);
  void ReadConditionalFormatting(const pugi::xml_node& node, bool x14);
  void ReadConditionalFormattingExt(const pugi::xml_node& extLst);
  std::vector<TsDiffFormat> FDxfs;
  absl::flat_hash_set<std::string> FCFExtIds;  // x14 rules read already in the main list

  std::unique_ptr<TStreamUnzipper> FUnzip;
  TDateMode FDateMode = dm1900;
  std::string FWorkbookPart = "xl/workbook.xml";
  int32_t FActiveTab = -1;
  std::vector<TSheetEntry> FSheets;
  // The workbook's text ids of the shared strings, each holding a reference.
  std::vector<uint32_t> FStringIds;
  absl::flat_hash_map<int32_t, std::string> FNumFormats;  // by numFmtId
  // The file's distinct style records, and for each record of the file the one equal to it:
  // files repeat a few records many times over.
  std::vector<TXf> FXfs;
  std::vector<uint32_t> FXfOfIndex;
  // What cells naming a style the file does not define get: the default style (xf 0, else the
  // workbook's); each such style is logged once.
  TXf FMissingXf;
  absl::flat_hash_set<uint32_t> FMissingXfsLogged;
  std::vector<THyperlinkData> FHyperlinks;
  // Styles: indexed colours, theme slots, fonts, fills, borders of the styles part.
  TsPalette FPalette;
  std::vector<TsColor> FThemeColors;
  std::vector<TsFont> FFonts;
  std::vector<int32_t> FFontToWorkbook;  // reader font -> workbook font, -1 not looked up yet
  absl::flat_hash_map<std::string, int32_t> FRichFonts;  // equal run fonts share one entry
  std::vector<TFill> FFills;
  std::vector<TBorder> FBorders;
  // Rich-text runs of shared strings; from the first string with runs on, FRunStarts holds
  // where each string's runs begin in FRuns (they end where the next string's begin).
  std::vector<TsRichTextParam> FRuns;
  std::vector<uint32_t> FRunStarts;
  // Read from the sheet's page setup after the whole sheet: fitToPage of sheetPr decides.
  int FFitToPage = -1;  // -1 not given, 0 off, 1 on
  bool FHaveFitCounts = false;
};

class TsSpreadOOXMLWriter : public TsCustomSpreadWriter {
 public:
  explicit TsSpreadOOXMLWriter(TsWorkbook* workbook);
  ~TsSpreadOOXMLWriter() override;
  void WriteToStream(TStream& stream, TsStreamParams params) override;
  // The extension of the target decides between the plain and the macro-enabled workbook.
  void WriteToFile(const std::string& fileName, bool overwriteExisting,
                   TsStreamParams params) override;

 protected:
  void AddBuiltinNumFormats() override;
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell) override;
  void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;
  void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                  TCell* cell) override;
  // Formulas kept as read from a file of this notation go back as they were.
  uint8_t KeptFormulaKind() const override { return kfExcelText; }
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;

 private:
  void Flush();
  void BeginPart(const std::string& name, bool large = false);
  void EndPart();
  void CollectSharedStrings();
  std::string RichItem(const TCell* cell);
  // escaped: the text goes through AppendSharedText, which escapes the control characters
  // XML forbids; other texts get U+2395 for them.
  std::string CleanText(const std::string& text, const TCell* cell, bool cut, bool escaped = false);
  uint32_t SharedStringIndex(const TCell* cell, const std::string& text);
  void WriteContentTypes();
  void WriteWorkbook();
  void WriteWorkbookRels();
  void WriteStyles();
  void CollectFillsAndBorders();
  void AppendFont(std::string& out, const TsFont& font, bool run);
  void WriteSheetPr(TsWorksheet* sheet);
  void WriteSheetViews(TsWorksheet* sheet);
  void WriteCols(TsWorksheet* sheet);
  void AppendRowAttributes(TsWorksheet* sheet, uint32_t row);
  void WriteSheetProtection(TsWorksheet* sheet);
  void WritePageSettings(TsWorksheet* sheet);
  // Relationship numbers of a sheet's drawing and header/footer pictures (0 none) and of its
  // first hyperlink.
  struct TSheetRels {
    int Drawing = 0, HeaderVML = 0, FirstLink = 1;
  };
  TSheetRels SheetRels(TsWorksheet* sheet) const;
  bool ImageWritten(const TsImage& image) const;
  void WriteDrawing(TsWorksheet* sheet, int index);
  void WriteHeaderFooterVML(TsWorksheet* sheet, int index, int number);
  void WriteMedia();
  // Charts (ooxml_chart_writer.cpp): part numbers, the frames of a sheet's drawing, the chart
  // parts and chart sheets, and what the package lists of them.
  void NumberCharts();
  void AppendChartFrames(TsWorksheet* sheet, int index, int& rel, std::string& rels);
  void AppendChartFrame(const TsChart& chart, int shapeId, int rel);
  void WriteCharts();
  void AppendChartTypes(std::string& out) const;
  void AppendChartSheetRels(std::string& out) const;
  void AppendChartSheetEntries(std::string& out);
  std::vector<int> FChartFirst;  // per sheet, then the chart sheets: number of the first chart
  // The kept macro project of a macro-enabled package: written only into an .xlsm; any other
  // project, or this one into another file, is named in the log.
  bool MacrosWritten() const;
  void NoteMacrosNotWritten();
  void AppendMacroTypes(std::string& out) const;
  void AppendMacroRel(std::string& out, int id) const;
  void WriteMacros();
  void WriteSharedStrings();
  // The other workbooks the formulas refer to: externalLink parts and what points at them.
  std::string ExternalLinkRelID(int32_t index) const;
  void AppendExternalLinkTypes(std::string& out) const;
  void AppendExternalLinkRels(std::string& out) const;
  void AppendExternalReferences(std::string& out) const;
  void WriteExternalLinks();
  // docProps/core.xml and docProps/custom.xml, with their package relationships and content
  // types, when the workbook has properties.
  void WriteDocProps();
  void AppendDocPropsRels(std::string& out) const;
  void AppendDocPropsTypes(std::string& out) const;
  void WriteSheet(TsWorksheet* sheet, int index);
  void WriteSheetRels(TsWorksheet* sheet, int index);
  // Tables: which sheet holds which (table i is part xl/tables/table<i+1>.xml), their ids,
  // the sheets whose own autofilter clashes with a table, and the parts themselves.
  void CollectTables();
  void WriteTables();
  // A header cell of a table written with its column's name: the cells of the header rows
  // whose content differs from the names, in row order, per sheet.
  struct THeaderCell {
    uint32_t Row, Col;
    const std::string* Name;
  };
  std::vector<THeaderCell> HeaderCellsToWrite(int32_t sheet);
  void WriteHeaderCell(const THeaderCell& h, int32_t formatIndex);
  void WriteComments(TsWorksheet* sheet, int index);
  void WriteCommentsVML(TsWorksheet* sheet, int index);
  void CellStart(uint32_t row, uint32_t col, const TCell* cell, const char* type);
  // What-if tables (cells "TABLE(row input, column input)" alike in a rectangle): the first
  // cell carries the table as the attributes of its "f" (true, attrs set), the others their
  // values only (true, attrs empty); false for another formula. The cells of the sheet being
  // written that a table written before covers are in FTableCells; the inputs of those
  // written with their values only (logged once) in FLostTables.
  bool DataTableCell(uint32_t row, uint32_t col, const TsFormula& f, std::string& attrs);
  absl::flat_hash_set<uint64_t> FTableCells;
  absl::flat_hash_set<std::string> FLostTables;
  void AppendNumber(double value, const TCell* cell);
  int32_t NumFmtIDOf(int32_t formatIndex);
  // Conditional formats: the differential formats of every sheet's rules (distinct ones in
  // first-use order), the sheet's conditionalFormatting elements and the extension list for
  // the rules only it can hold.
  std::string DxfXML(const TsDiffFormat& d) const;
  std::string DxfKey(const TsDiffFormat& d) const;
  void CollectDxfs();
  void AppendDxfs(std::string& out);
  int32_t DxfID(const TsDiffFormat& d) const;
  void WriteConditionalFormats(TsWorksheet* sheet);
  void WriteConditionalFormatsExt(TsWorksheet* sheet);
  struct TCFExtRule {
    size_t Format, Rule;
    int32_t Priority;
    std::string Sqref;
  };
  absl::flat_hash_map<std::string, int32_t> FDxfIDs;
  std::vector<std::string> FDxfList, FDxfNumFmts;
  int32_t FNumFmtDxfBase = 1000;
  std::vector<TCFExtRule> FCFExtRules;

  TStreamZipper FZip;
  std::string FOut;  // the part being written, flushed to the archive every 64 KiB
  bool FVirtual = false;
  // Shared strings in first-use order and the index of each distinct text.
  std::vector<std::string> FStrings;
  absl::flat_hash_map<std::string, uint32_t> FStringIndex;
  uint64_t FStringRefs = 0;
  std::vector<int32_t> FNumFmtIDs;  // workbook number-format index -> numFmtId
  std::vector<int> FCommentSheets;  // sheet numbers (1-based) with a comments part
  bool FMacroEnabled = false;
  bool FDynamicFormulas = false;  // some formula spills: xl/metadata.xml marks them
  // Shared-string items of rich-text cells, by item index, and each such cell's item.
  absl::flat_hash_map<uint32_t, std::string> FRichItems;
  absl::flat_hash_map<const TCell*, uint32_t> FRichIndex;
  // Fill and border ids per workbook cell format; the distinct fills (from id 2) and borders
  // (from id 1) in first-use order.
  std::vector<int32_t> FFillIDs, FBorderIDs;
  std::vector<const TsCellFormat*> FFillList, FBorderList;
  // Per sheet (0-based): VML number of the comments and of the header/footer pictures, 0 none.
  std::vector<int> FCommentVML, FHeaderVML;
  std::vector<std::vector<size_t>> FSheetTables;  // per sheet: indexes of its tables
  std::vector<uint32_t> FTableIds;                 // per table
  std::vector<bool> FFilterClash;                  // per sheet
};

}  // namespace orla
