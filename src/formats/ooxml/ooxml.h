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

#include "formats/common/shared_tables.h"
#include "io/xml_utils.h"
#include "io/zip_utils.h"

namespace orla {

class TsNumFormatParams;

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
  uint32_t SharedStringCount() const { return static_cast<uint32_t>(FStringStarts.size()); }

  // A cell format of the file (an "xf" of "cellXfs"), resolved to the workbook's format.
  struct TXf {
    int32_t NumFmtID = 0;
    bool ApplyNumFmt = true;
    int32_t WorkbookIndex = -1;  // -1: not resolved yet
    uint8_t Kind = 0;            // kKind* below
  };
  enum : uint8_t { kKindNumber = 0, kKindDateTime = 1, kKindInterval = 2, kKindText = 3 };

  struct THyperlinkData {
    std::string Ref, ID, Target, Location, ToolTip;
  };

 protected:
  void AddBuiltinNumFormats() override;

 private:
  friend class TOOXMLSheetParser;
  struct TSheetEntry {
    std::string Name;
    bool Hidden = false;
    std::string RelID;
    std::string Part;  // package path; "" when none
    bool IsWorksheet = true;
    TsWorksheet* Sheet = nullptr;
  };

  void ReadWorkbook(const pugi::xml_node& root);
  void ReadRelationships(const std::string& part, absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& out, bool& found);
  void ReadStyles(const pugi::xml_node& root);
  void ReadSharedStrings(TStream& stream, const std::string& part);
  void ReadSheet(TSheetEntry& entry, size_t index);
  void ReadComments(const pugi::xml_node& commentList);
  void ApplyHyperlinks();
  void ReadDefinedNames(const pugi::xml_node& names);
  TXf& ResolveXf(uint32_t index);

  std::unique_ptr<TStreamUnzipper> FUnzip;
  TDateMode FDateMode = dm1900;
  std::string FWorkbookPart = "xl/workbook.xml";
  int32_t FActiveTab = -1;
  std::vector<TSheetEntry> FSheets;
  std::string FStringPool;
  std::vector<uint32_t> FStringStarts;
  absl::flat_hash_map<int32_t, std::string> FNumFormats;  // by numFmtId
  std::vector<TXf> FXfs;
  std::vector<THyperlinkData> FHyperlinks;
};

class TsSpreadOOXMLWriter : public TsCustomSpreadWriter {
 public:
  explicit TsSpreadOOXMLWriter(TsWorkbook* workbook);
  ~TsSpreadOOXMLWriter() override;
  void WriteToStream(TStream& stream, TsStreamParams params) override;

 protected:
  void AddBuiltinNumFormats() override;
  void WriteBlank(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteBool(TStream& stream, uint32_t row, uint32_t col, bool value, TCell* cell) override;
  void WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;
  void WriteError(TStream& stream, uint32_t row, uint32_t col, TsErrorValue value,
                  TCell* cell) override;
  void WriteFormula(TStream& stream, uint32_t row, uint32_t col, TCell* cell) override;
  void WriteLabel(TStream& stream, uint32_t row, uint32_t col, const std::string& value,
                  TCell* cell) override;
  void WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value, TCell* cell) override;

 private:
  void Flush();
  void BeginPart(const std::string& name, bool large = false);
  void EndPart();
  void CollectSharedStrings();
  std::string CleanText(const std::string& text, const TCell* cell, bool cut);
  uint32_t SharedStringIndex(const TCell* cell, const std::string& text);
  void WriteContentTypes();
  void WriteWorkbook();
  void WriteWorkbookRels();
  void WriteStyles();
  void WriteSharedStrings();
  void WriteSheet(TsWorksheet* sheet, int index);
  void WriteSheetRels(TsWorksheet* sheet, int index);
  void WriteComments(TsWorksheet* sheet, int index);
  void WriteCommentsVML(TsWorksheet* sheet, int index);
  void CellStart(uint32_t row, uint32_t col, const TCell* cell, const char* type);
  void AppendNumber(double value, const TCell* cell);
  int32_t NumFmtIDOf(int32_t formatIndex);

  TStreamZipper FZip;
  std::string FOut;  // the part being written, flushed to the archive every 64 KiB
  bool FVirtual = false;
  // Shared strings in first-use order and the index of each distinct text.
  std::vector<std::string> FStrings;
  absl::flat_hash_map<std::string, uint32_t> FStringIndex;
  uint64_t FStringRefs = 0;
  std::vector<int32_t> FNumFmtIDs;  // workbook number-format index -> numFmtId
  std::vector<int> FCommentSheets;  // sheet numbers (1-based) with a comments part
};

}  // namespace orla
