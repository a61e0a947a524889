// The package writer: every part is made in a 64 KiB buffer that goes into the archive as it
// fills. Shared strings precede the sheets in the package, so a first pass over the text cells
// numbers the distinct strings; the sheets then look their texts up.
#include <cmath>

#include "formats/ooxml/ooxml.h"
#include "formats/ooxml/ooxml_common.h"
#include "io/codepage.h"
#include "io/registry.h"
#include "model/addresses.h"
#include "base/conversions.h"
#include "model/helpers.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "numformat/nf_list.h"
#include "numformat/nf_sections.h"

namespace orla {

using namespace ooxml;

namespace {

constexpr size_t kFlushSize = 1 << 16;
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr const char* kDeclLF = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
constexpr uint32_t kMaxTextChars = 32767;

std::string RelType(const char* name) { return std::string(kNsDocRels) + "/" + name; }

// Quoted sheet name for a defined name: "'" + name with "'" doubled + "'".
std::string QuotedSheetName(const std::string& name) {
  std::string q = "'";
  for (char c : name) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

}  // namespace

TsSpreadOOXMLWriter::TsSpreadOOXMLWriter(TsWorkbook* workbook) : TsCustomSpreadWriter(workbook) {
  FLimitations.MaxRowCount = kMaxRows;
  FLimitations.MaxColCount = kMaxCols;
  FLimitations.MaxSheetNameLength = 31;
  FLimitations.MaxCharsInTextCell = kMaxTextChars;
}

TsSpreadOOXMLWriter::~TsSpreadOOXMLWriter() = default;

void TsSpreadOOXMLWriter::AddBuiltinNumFormats() {
  AddBuiltinBiffFormats(FNumFormatList, FWorkbook->FormatSettings);
}

void TsSpreadOOXMLWriter::Flush() {
  if (FOut.empty()) return;
  FZip.Write(FOut);
  FOut.clear();
}

void TsSpreadOOXMLWriter::BeginPart(const std::string& name, bool large) {
  FZip.BeginEntry(name, true, large);
  FOut.clear();
}

void TsSpreadOOXMLWriter::EndPart() {
  Flush();
  FZip.EndEntry();
}

// Repairs a text for the file: cut to the format's limit (logged), invalid UTF-8 and control
// characters replaced without a log line.
std::string TsSpreadOOXMLWriter::CleanText(const std::string& text, const TCell* cell, bool cut) {
  std::string s = IsValidUTF8(text) ? text : SanitizeUTF8(text);
  ValidXMLText(s, false);
  if (cut && Utf8Length(s) > kMaxTextChars) {
    size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        if (chars == kMaxTextChars) break;
        ++chars;
      }
    }
    s.resize(i);
    FWorkbook->AddErrorMsgFmt(
        "Text value exceeds the %d character limit in cell %s and has been truncated.",
        {static_cast<int>(kMaxTextChars), cell ? GetCellString(cell->Row, cell->Col) : std::string()});
  }
  return s;
}

void TsSpreadOOXMLWriter::CollectSharedStrings() {
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      if (cell->ContentType != ctText || HasFormula(cell)) continue;
      ++FStringRefs;
      auto [it, added] = FStringIndex.try_emplace(cell->TextValue(), static_cast<uint32_t>(FStrings.size()));
      if (added) FStrings.push_back(CleanText(cell->TextValue(), cell, true));
    }
  }
}

uint32_t TsSpreadOOXMLWriter::SharedStringIndex(const TCell*, const std::string& text) {
  return FStringIndex.find(text)->second;
}

int32_t TsSpreadOOXMLWriter::NumFmtIDOf(int32_t formatIndex) {
  if (formatIndex < 0 || static_cast<size_t>(formatIndex) >= FNumFmtIDs.size()) return 0;
  return FNumFmtIDs[static_cast<size_t>(formatIndex)];
}

void TsSpreadOOXMLWriter::WriteToStream(TStream& stream, TsStreamParams) {
  FVirtual = FWorkbook->Options.Contains(boVirtualMode);
  ListAllNumFormats();
  {
    absl::flat_hash_map<std::string, int32_t> ids;
    for (size_t i = 0; i < FNumFormatList.size(); ++i)
      if (!FNumFormatList[i].empty()) ids.try_emplace(AsciiLower(FNumFormatList[i]), static_cast<int32_t>(i));
    const int32_t n = FWorkbook->GetNumberFormatCount();
    FNumFmtIDs.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      const TsNumFormatParams* p = FWorkbook->GetNumberFormat(i);
      if (!p) continue;
      auto it = ids.find(AsciiLower(p->GetNumFormatStr()));
      if (it != ids.end()) FNumFmtIDs[static_cast<size_t>(i)] = it->second;
    }
  }
  if (!FVirtual) CollectSharedStrings();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    if (FWorkbook->GetWorksheetByIndex(i)->Comments.Count() > 0) FCommentSheets.push_back(i + 1);

  FZip.Open(stream);
  WriteContentTypes();
  BeginPart("_rels/.rels");
  FOut += kDeclLF;
  FOut += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  FOut += FormatText("  <Relationship Id=\"rId1\" Target=\"xl/workbook.xml\" Type=\"%s\" />\n",
                     {RelType("officeDocument")});
  FOut += "</Relationships>";
  EndPart();
  WriteWorkbookRels();
  WriteWorkbook();
  WriteStyles();
  if (!FStrings.empty()) WriteSharedStrings();
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    WriteSheet(FWorkbook->GetWorksheetByIndex(i), i);
  for (int k : FCommentSheets) WriteComments(FWorkbook->GetWorksheetByIndex(k - 1), k - 1);
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    WriteSheetRels(FWorkbook->GetWorksheetByIndex(i), i);
  for (int k : FCommentSheets) WriteCommentsVML(FWorkbook->GetWorksheetByIndex(k - 1), k - 1);
  FZip.Close();
}

void TsSpreadOOXMLWriter::WriteContentTypes() {
  BeginPart("[Content_Types].xml");
  FOut += kDeclLF;
  FOut += FormatText("<Types xmlns=\"%s\">\n", {kNsContentTypes});
  FOut += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />\n";
  FOut += "<Default Extension=\"xml\" ContentType=\"application/xml\" />\n";
  FOut += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\" />\n";
  FOut += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\" />\n";
  for (int32_t i = 1; i <= FWorkbook->GetWorksheetCount(); ++i)
    FOut += FormatText("<Override PartName=\"/xl/worksheets/sheet%d.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\" />\n", {i});
  for (int k : FCommentSheets)
    FOut += FormatText("<Override PartName=\"/xl/comments%d.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\" />\n", {k});
  FOut += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\" />\n";
  if (!FStrings.empty())
    FOut += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\" />\n";
  FOut += "</Types>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteWorkbookRels() {
  BeginPart("xl/_rels/workbook.xml.rels");
  FOut += kDeclLF;
  FOut += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  const int32_t n = FWorkbook->GetWorksheetCount();
  for (int32_t i = 1; i <= n; ++i)
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"worksheets/sheet%d.xml\" Type=\"%s\" />\n",
                       {i, i, RelType("worksheet")});
  FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"styles.xml\" Type=\"%s\" />\n",
                     {n + 1, RelType("styles")});
  if (!FStrings.empty())
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"sharedStrings.xml\" Type=\"%s\" />\n",
                       {n + 2, RelType("sharedStrings")});
  FOut += "</Relationships>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteWorkbook() {
  BeginPart("xl/workbook.xml");
  FOut += kDecl;
  FOut += FormatText("<workbook xmlns=\"%s\" xmlns:r=\"%s\">", {kNsMain, kNsDocRels});
  FOut += "<fileVersion appName=\"revuriradedoz\" />";
  FOut += "<workbookPr defaultThemeVersion=\"124226\" />";
  FOut += "<bookViews><workbookView xWindow=\"480\" yWindow=\"90\" windowWidth=\"15195\" windowHeight=\"12525\"";
  if (TsWorksheet* active = FWorkbook->ActiveWorksheet())
    FOut += FormatText(" activeTab=\"%d\"", {FWorkbook->GetWorksheetIndex(active)});
  FOut += "/></bookViews><sheets>";
  std::string names;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    FOut += "<sheet name=\"";
    AppendXMLText(FOut, CleanText(sheet->GetName(), nullptr, false));
    FOut += FormatText("\" sheetId=\"%d\" r:id=\"rId%d\"%s />",
                       {i + 1, i + 1, sheet->Options.Contains(soHidden) ? " state=\"hidden\"" : ""});
    const std::string q = QuotedSheetName(sheet->GetName());
    const TsPageLayout& pl = sheet->PageLayout;
    std::string area;
    for (int32_t r = 0; r < pl.NumPrintRanges(); ++r) {
      const TsCellRange& pr = pl.GetPrintRange(r);
      if (!area.empty()) area += ',';
      area += q + "!" + GetCellRangeString(pr.Row1, pr.Col1, pr.Row2, pr.Col2, {});
    }
    if (!area.empty()) {
      names += FormatText("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"%d\">", {i});
      AppendXMLText(names, area);
      names += "</definedName>";
    }
    std::string titles;
    if (pl.HasRepeatedCols()) {
      uint32_t last = pl.RepeatedCols.LastIndex == 0xFFFFFFFF ? pl.RepeatedCols.FirstIndex : pl.RepeatedCols.LastIndex;
      titles += q + "!$" + GetColString(pl.RepeatedCols.FirstIndex) + ":$" + GetColString(last);
    }
    if (pl.HasRepeatedRows()) {
      uint32_t last = pl.RepeatedRows.LastIndex == 0xFFFFFFFF ? pl.RepeatedRows.FirstIndex : pl.RepeatedRows.LastIndex;
      if (!titles.empty()) titles += ',';
      titles += q + FormatText("!$%u:$%u", {pl.RepeatedRows.FirstIndex + 1, last + 1});
    }
    if (!titles.empty()) {
      names += FormatText("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"%d\">", {i});
      AppendXMLText(names, titles);
      names += "</definedName>";
    }
  }
  FOut += "</sheets>";
  if (!names.empty()) FOut += "<definedNames>" + names + "</definedNames>";
  FOut += "<calcPr calcId=\"114210\" />";
  FOut += "</workbook>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteStyles() {
  BeginPart("xl/styles.xml");
  FOut += kDecl;
  FOut += FormatText("<styleSheet xmlns=\"%s\">", {kNsMain});
  std::string items;
  int count = 0;
  for (size_t i = kFirstUserNumFormatID; i < FNumFormatList.size(); ++i) {
    items += FormatText("<numFmt numFmtId=\"%d\" formatCode=\"", {static_cast<int>(i)});
    AppendXMLText(items, FNumFormatList[i]);
    items += "\" />";
    ++count;
  }
  if (count > 0) FOut += FormatText("<numFmts count=\"%d\">", {count}) + items + "</numFmts>";
  const TsFont* font = FWorkbook->GetDefaultFont();
  FOut += "<fonts count=\"1\"><font>";
  FOut += FormatText("<sz val=\"%g\" />", {static_cast<double>(font ? font->Size : 10.0f)});
  FOut += "<name val=\"";
  AppendXMLText(FOut, font ? font->FontName : std::string("Arial"));
  FOut += "\" /></font></fonts>";
  FOut += "<fills count=\"2\"><fill><patternFill patternType=\"none\" /></fill><fill><patternFill patternType=\"gray125\" /></fill></fills>";
  FOut += "<borders count=\"1\"><border><left /><right /><top /><bottom /><diagonal /></border></borders>";
  FOut += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" /></cellStyleXfs>";
  const int32_t n = FWorkbook->GetNumCellFormats();
  FOut += FormatText("<cellXfs count=\"%d\">", {n});
  for (int32_t i = 0; i < n; ++i) {
    const TsCellFormat* f = FWorkbook->GetPointerToCellFormat(i);
    if (f && f->UsedFormattingFields.Contains(uffNumberFormat))
      FOut += FormatText("<xf numFmtId=\"%d\" applyNumberFormat=\"1\" fontId=\"0\" xfId=\"0\" />",
                         {NumFmtIDOf(f->NumberFormatIndex)});
    else
      FOut += "<xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\" />";
  }
  FOut += "</cellXfs>";
  FOut += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\" /></cellStyles>";
  FOut += "<dxfs count=\"0\" />";
  FOut += "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\" />";
  FOut += "</styleSheet>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteSharedStrings() {
  BeginPart("xl/sharedStrings.xml", FStrings.size() > (1u << 22));
  FOut += kDecl;
  FOut += FormatText("<sst xmlns=\"%s\" count=\"%u\" uniqueCount=\"%u\">",
                     {kNsMain, static_cast<unsigned long long>(FStringRefs),
                      static_cast<unsigned long long>(FStrings.size())});
  for (const std::string& s : FStrings) {
    FOut += "<si><t xml:space=\"preserve\">";
    AppendSharedText(FOut, s);
    FOut += "</t></si>";
    if (FOut.size() >= kFlushSize) Flush();
  }
  FOut += "</sst>";
  EndPart();
}

}  // namespace orla
