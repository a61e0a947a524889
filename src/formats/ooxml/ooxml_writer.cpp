// The package writer: every part is made in a 64 KiB buffer that goes into the archive as it
// fills. Shared strings precede the sheets in the package, so a first pass over the text cells
// numbers the distinct strings; the sheets then look their texts up.
#include <algorithm>
#include <cmath>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_metadata.h"
#include "orla/formats/ooxml/ooxml_autofilter.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/ooxml_tables.h"
#include "orla/io/codepage.h"
#include "orla/io/crypto_names.h"
#include "orla/io/registry.h"
#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_list.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ooxml;

namespace {

// A threshold rather than a cap: WriteSharedStrings tests it after appending a whole item, so the
// buffer can run past it by the length of that item.
constexpr size_t kFlushSize = 1 << 16;
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr const char* kDeclLF = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
// Counted in Unicode characters, not bytes; CleanText counts UTF-8 lead bytes against it.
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

// May be called in the middle of a part: the archive entry stays open until EndPart, and
// successive writes continue it.
void TsSpreadOOXMLWriter::Flush() {
  if (FOut.empty()) return;
  FZip.Write(FOut);
  FOut.clear();
}

// Opens the archive entry and empties the buffer, so text appended between two parts is lost. Each
// call needs its EndPart before the next part begins.
void TsSpreadOOXMLWriter::BeginPart(const std::string& name, bool large) {
  FZip.BeginEntry(name, true, large);
  FOut.clear();
}

// The flush has to come before the entry is closed, or the tail of the part still in the buffer
// would be missing.
void TsSpreadOOXMLWriter::EndPart() {
  Flush();
  FZip.EndEntry();
}

// Repairs a text for the file: cut to the format's limit (logged), invalid UTF-8 (and control
// characters of a text not escaped) replaced without a log line.
std::string TsSpreadOOXMLWriter::CleanText(const std::string& text, const TCell* cell, bool cut,
                                           bool escaped) {
  // Made valid UTF-8 first, because the character count further down relies on well-formed lead
  // and continuation bytes.
  std::string s = IsValidUTF8(text) ? text : SanitizeUTF8(text);
  if (!escaped) {
    ValidXMLText(s, false);
  } else {
    // U+FFFE and U+FFFF have no escape that other programs read: U+FFFD.
    for (size_t i = s.find("\xEF\xBF"); i != std::string::npos; i = s.find("\xEF\xBF", i + 1))
      if (i + 2 < s.size() && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) s[i + 2] = '\xBD';
  }
  if (cut && Utf8Length(s) > kMaxTextChars) {
    // Stops at the lead byte of character 32768, so the resize keeps exactly 32767 characters and
    // does not split a multi-byte one. Continuation bytes (10xxxxxx) are stepped over without
    // being counted.
    size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        if (chars == kMaxTextChars) break;
        ++chars;
      }
    }
    s.resize(i);
    // Table header names and sheet names come without a cell; for a cut header name the message
    // then carries an empty cell reference.
    FWorkbook->AddErrorMsgFmt(
        "Text value exceeds the %d character limit in cell %s and has been truncated.",
        {static_cast<int>(kMaxTextChars), cell ? GetCellString(cell->Row, cell->Col) : std::string()});
  }
  return s;
}

// Gives each distinct text its index in order of first use. Plain cells with A, B, A yield the
// indices 0, 1, 0, two items and a FStringRefs of 3, which later become the part's uniqueCount and
// count.
void TsSpreadOOXMLWriter::CollectSharedStrings() {
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      // The text of a formula cell is its result and takes no shared string, unless the cell is to
      // be written as a plain value.
      if (cell->ContentType != ctText || (HasFormula(cell) && !WritesAsValue(cell))) continue;
      ++FStringRefs;
      if (!cell->RichTextParams().empty()) {
        // Runs belong to their cell: an item of its own.
        const uint32_t index = static_cast<uint32_t>(FStrings.size());
        // An empty placeholder keeps the positions in FStrings in step with the item numbers; the
        // real markup sits in FRichItems under the same index.
        FStrings.emplace_back();
        FRichItems[index] = RichItem(cell);
        FRichIndex[cell] = index;
        continue;
      }
      const std::string_view t = cell->TextValue();
      if (FStringIndex.contains(absl::string_view(t.data(), t.size()))) continue;
      // The key is the text as the cell holds it, while FStrings receives the cleaned form.
      // Lookups must therefore use the uncleaned text. Two texts that become equal only by
      // cleaning keep separate items, and a cut is logged once per distinct text.
      FStringIndex.emplace(std::string(t), static_cast<uint32_t>(FStrings.size()));
      FStrings.push_back(CleanText(std::string(t), cell, true, true));
    }
  }
  // Header cells written with their column's name (see HeaderCellsToWrite).
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i)
    for (const THeaderCell& h : HeaderCellsToWrite(i)) {
      ++FStringRefs;
      // The index given is that of the string pushed on the next line, so the two must stay
      // together. A name that already occurs as a cell text shares that item.
      auto [it, added] = FStringIndex.try_emplace(*h.Name, static_cast<uint32_t>(FStrings.size()));
      if (added) FStrings.push_back(CleanText(*h.Name, nullptr, true, true));
    }
}

// Settles which tables are written, under which id and on which sheet, and where a sheet's own
// autofilter has to give way. The results are read by the string pass, the content types and the
// workbook part.
void TsSpreadOOXMLWriter::CollectTables() {
  const TsTables& tables = FWorkbook->Tables();
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  FSheetTables.assign(static_cast<size_t>(sheets), {});
  FFilterClash.assign(static_cast<size_t>(sheets), false);
  // Zero marks a table that is not written; WriteTables and WriteContentTypes both skip it, which
  // keeps the declared parts and the written ones the same.
  FTableIds.assign(tables.Count(), 0);
  // The file's ids where they are usable, else new ones above them.
  uint32_t next = 1;
  // Starts above the highest id in use, so new ids cannot meet a kept one. Ids 3, 3, 0 make next 4
  // and come out as 3, 4, 5: the first is kept, the duplicate and the zero get new ones.
  for (const TsTable& t : tables.Items()) next = std::max(next, t.Id + 1);
  absl::flat_hash_set<uint32_t> used;
  for (size_t i = 0; i < tables.Count(); ++i) {
    const TsTable& t = tables.At(i);
    // A table whose sheet index does not exist keeps id 0 and is left out of the file.
    if (t.Sheet < 0 || t.Sheet >= sheets) continue;
    FTableIds[i] = t.Id != 0 && used.insert(t.Id).second ? t.Id : next++;
    FSheetTables[static_cast<size_t>(t.Sheet)].push_back(i);
  }
  // A sheet's own autofilter over a table makes the file one the common programs repair: the
  // table's filter wins.
  for (int32_t s = 0; s < sheets; ++s) {
    const TsAutoFilter& af = FWorkbook->GetWorksheetByIndex(s)->AutoFilter;
    if (!af.Active()) continue;
    const TsCellRange& a = af.Range();
    for (size_t i : FSheetTables[static_cast<size_t>(s)]) {
      const TsCellRange& r = tables.At(i).Range;
      // Both ranges include their last row and column, so a filter ending in row 10 and a table
      // starting in row 10 overlap when they share a column.
      if (a.Row1 <= r.Row2 && r.Row1 <= a.Row2 && a.Col1 <= r.Col2 && r.Col1 <= a.Col2) {
        FFilterClash[static_cast<size_t>(s)] = true;
        FWorkbook->AddErrorMsgFmt("Sheet \"%s\": its autofilter overlaps table \"%s\" and was "
                                  "not written.",
                                  {FWorkbook->GetWorksheetByIndex(s)->GetName(), tables.At(i).Name});
        // One clash is enough to drop the filter, so the log names only the first table found.
        break;
      }
    }
  }
}

void TsSpreadOOXMLWriter::WriteTables() {
  const TsTables& tables = FWorkbook->Tables();
  for (size_t i = 0; i < tables.Count(); ++i) {
    if (FTableIds[i] == 0) continue;
    // The part is numbered by the table's position, not by its id: the second table with id 7 goes
    // to table2.xml. WriteContentTypes builds the same name.
    BeginPart(FormatText("xl/tables/table%d.xml", {static_cast<int64_t>(i + 1)}));
    FOut += TablePartXML(tables.At(i), FTableIds[i]);
    EndPart();
  }
}

// Lists the header cells that the sheet does not hold as plain text equal to the column name:
// missing cells, numbers, formulas and differing texts. The entries point at the names inside the
// workbook's tables, so they are valid only while the tables stay unchanged.
std::vector<TsSpreadOOXMLWriter::THeaderCell> TsSpreadOOXMLWriter::HeaderCellsToWrite(int32_t s) {
  std::vector<THeaderCell> out;
  // The bound on FSheetTables also covers a call before CollectTables has filled it, which gives
  // an empty list.
  if (FVirtual || s < 0 || static_cast<size_t>(s) >= FSheetTables.size()) return out;
  TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(s);
  for (size_t i : FSheetTables[static_cast<size_t>(s)]) {
    const TsTable& t = FWorkbook->Tables().At(i);
    if (!t.HeaderRow) continue;
    for (uint32_t c = t.Range.Col1; c <= t.Range.Col2; ++c) {
      // Columns is indexed from the left edge of the range: with Col1 = 2, column 3 takes
      // Columns[1]. The table must hold a name for each column of its range.
      const std::string& name = t.Columns[c - t.Range.Col1].Name;
      const TCell* cell = sheet->FindCell(t.Range.Row1, c);
      if (cell && cell->ContentType == ctText && !HasFormula(cell) && cell->TextValue() == name)
        continue;
      out.push_back({t.Range.Row1, c, &name});
    }
  }
  // Tables come in workbook order, which need not follow their place on the sheet; sorting puts
  // the cells in row, then column order.
  std::sort(out.begin(), out.end(), [](const THeaderCell& a, const THeaderCell& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
  });
  return out;
}

uint32_t TsSpreadOOXMLWriter::SharedStringIndex(const TCell* cell, const std::string& text) {
  // Rich cells are looked up by cell first, because the same characters may also exist as a plain
  // item, which would lose the fonts.
  if (cell && !FRichIndex.empty()) {
    auto it = FRichIndex.find(cell);
    if (it != FRichIndex.end()) return it->second;
  }
  // The text must have been met by CollectSharedStrings; the result of the search is used without
  // a test.
  return FStringIndex.find(text)->second;
}

// "<si>" with one run per font change; characters before the first run form a plain run.
std::string TsSpreadOOXMLWriter::RichItem(const TCell* cell) {
  std::string text = CleanText(std::string(cell->TextValue()), cell, true, true);
  TsRichTextParams runs = cell->RichTextParams();
  // Has to run before the offsets are taken, since they describe the final text. It works on a
  // copy of the runs, so the cell itself stays as it was.
  FixLineEndings(text, runs);
  // Byte offset of every character start, and the end.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Taken before the end offset is added: starts then has n + 1 entries, and position n + 1 stands
  // for the end of the text.
  const int32_t n = static_cast<int32_t>(starts.size());
  starts.push_back(text.size());
  // For "aéb" the offsets are 0, 1, 3 and the end 4, so piece(2, 3) returns the two bytes of é.
  // Clamping turns runs that begin past a shortened text, or that are out of order, into empty
  // pieces instead of reading outside the array.
  auto piece = [&](int32_t from, int32_t to) {  // 1-based characters from..to-1
    from = std::clamp(from, 1, n + 1);
    to = std::clamp(to, from, n + 1);
    return std::string_view(text).substr(starts[static_cast<size_t>(from - 1)],
                                         starts[static_cast<size_t>(to - 1)] - starts[static_cast<size_t>(from - 1)]);
  };
  std::string out = "<si>";
  // Needs at least one run; CollectSharedStrings calls this only for cells that have some.
  if (runs.front().FirstIndex > 1) {
    out += "<r><t xml:space=\"preserve\">";
    AppendSharedText(out, piece(1, runs.front().FirstIndex));
    out += "</t></r>";
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    // A run reaches to the start of the next one. With 10 characters and runs at 4 and 8, the
    // plain part is 1 to 3, the first run 4 to 7 and the last 8 to 10.
    const int32_t end = i + 1 < runs.size() ? runs[i + 1].FirstIndex : n + 1;
    out += "<r>";
    const TsFont* font = FWorkbook->GetFont(runs[i].FontIndex);
    // A font index that finds no font falls back to the workbook's default font, so the run is
    // still written.
    AppendFont(out, font ? *font : *FWorkbook->GetDefaultFont(), true);
    out += "<t xml:space=\"preserve\">";
    AppendSharedText(out, piece(runs[i].FirstIndex, end));
    out += "</t></r>";
  }
  out += "</si>";
  return out;
}

// Indexes outside the table, including negative ones, give 0, the id of the General format. The
// table is filled at the start of WriteToStream.
int32_t TsSpreadOOXMLWriter::NumFmtIDOf(int32_t formatIndex) {
  if (formatIndex < 0 || static_cast<size_t>(formatIndex) >= FNumFmtIDs.size()) return 0;
  return FNumFmtIDs[static_cast<size_t>(formatIndex)];
}

void TsSpreadOOXMLWriter::WriteToFile(const std::string& fileName, bool overwriteExisting,
                                      TsStreamParams params) {
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of("/\\");
  // The dot counts only after the last path separator, so "dir.xlsm/book" is not taken as
  // macro-enabled. The flag is set before the base class call because the content type of the
  // workbook part depends on it.
  FMacroEnabled = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                  SameText(std::string_view(fileName).substr(dot), ".xlsm");
  TsCustomSpreadWriter::WriteToFile(fileName, overwriteExisting, params);
}

// Everything that needs a number is counted before the archive is opened. The content types and
// relationships come first in the package and name parts written much later, so those facts must
// be settled and must not change during writing.
void TsSpreadOOXMLWriter::WriteToStream(TStream& stream, TsStreamParams) {
  FVirtual = FWorkbook->Options.Contains(boVirtualMode);
  ListAllNumFormats();
  FNumFmtIDs = NumFormatIdsOfWorkbook();
  CollectFillsAndBorders();
  // VML drawings are numbered over the sheets in order: a sheet's comment boxes, then its
  // header/footer pictures.
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  // Must precede CollectSharedStrings, which asks HeaderCellsToWrite for the tables' missing
  // header texts and would find no tables otherwise.
  CollectTables();
  NumberCharts();
  if (!FVirtual) CollectSharedStrings();
  FCommentVML.assign(static_cast<size_t>(sheets), 0);
  FHeaderVML.assign(static_cast<size_t>(sheets), 0);
  // Zero in either list means no drawing, so numbering starts at 1. If sheet 1 has comments and
  // header pictures and sheet 2 has comments, they get 1, 2 and 3.
  int vml = 1;
  for (int32_t i = 0; i < sheets; ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    if (sheet->Comments.Count() > 0) {
      // Holds one-based sheet numbers, which also name the comment parts; the loop that writes
      // them subtracts 1 again.
      FCommentSheets.push_back(i + 1);
      FCommentVML[static_cast<size_t>(i)] = vml++;
    }
    if (sheet->PageLayout.HasHeaderFooterImages()) FHeaderVML[static_cast<size_t>(i)] = vml++;
  }

  // One dynamic formula that is not an array formula is enough to need the metadata part, so the
  // search over the sheets ends after the sheet where one is found.
  FDynamicFormulas = false;
  if (!FVirtual)
    for (int32_t i = 0; i < sheets && !FDynamicFormulas; ++i)
      FWorkbook->GetWorksheetByIndex(i)->Formulas.ForEach([this](const TsFormula* f) {
        FDynamicFormulas = FDynamicFormulas || (f->Dynamic && !f->IsArray());
      });
  FZip.Open(stream);
  WriteContentTypes();
  BeginPart("_rels/.rels");
  FOut += kDeclLF;
  FOut += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  FOut += FormatText("  <Relationship Id=\"rId1\" Target=\"xl/workbook.xml\" Type=\"%s\" />\n",
                     {RelType("officeDocument")});
  AppendDocPropsRels(FOut);
  FOut += "</Relationships>";
  EndPart();
  WriteDocProps();
  WriteWorkbookRels();
  WriteWorkbook();
  WriteStyles();
  if (FDynamicFormulas) {
    BeginPart("xl/metadata.xml");
    FOut += DynamicArrayMetadataPart();
    EndPart();
  }
  // In virtual mode the string pass did not run and there is nothing to write. The content types
  // and the workbook relationships use the same test, so a part is not announced without being
  // there.
  if (!FStrings.empty()) WriteSharedStrings();
  WriteMedia();
  WriteMacros();
  NoteMacrosNotWritten();
  WriteExternalLinks();
  for (int32_t i = 0; i < sheets; ++i) WriteSheet(FWorkbook->GetWorksheetByIndex(i), i);
  for (int k : FCommentSheets) WriteComments(FWorkbook->GetWorksheetByIndex(k - 1), k - 1);
  for (int32_t i = 0; i < sheets; ++i) WriteSheetRels(FWorkbook->GetWorksheetByIndex(i), i);
  WriteTables();
  for (int32_t i = 0; i < sheets; ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    if (SheetRels(sheet).Drawing) WriteDrawing(sheet, i);
  }
  WriteCharts();
  for (int32_t i = 0; i < sheets; ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    if (FCommentVML[static_cast<size_t>(i)]) WriteCommentsVML(sheet, i);
    if (FHeaderVML[static_cast<size_t>(i)]) WriteHeaderFooterVML(sheet, i, FHeaderVML[static_cast<size_t>(i)]);
  }
  FZip.Close();
}

void TsSpreadOOXMLWriter::WriteContentTypes() {
  BeginPart("[Content_Types].xml");
  FOut += kDeclLF;
  FOut += FormatText("<Types xmlns=\"%s\">\n", {kNsContentTypes});
  FOut += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />\n";
  FOut += "<Default Extension=\"xml\" ContentType=\"application/xml\" />\n";
  FOut += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\" />\n";
  {
    // An extension may have only one Default entry in the content types, so those already declared
    // are remembered with their type. Two PNG pictures give one line.
    std::vector<std::pair<std::string, std::string>> exts;  // extension, content type
    for (int32_t j = 0; j < FWorkbook->GetEmbeddedObjCount(); ++j) {
      const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(j);
      const std::string ext = obj ? GetImageTypeExt(obj->ImageType) : std::string();
      // Objects without a known file extension get no entry, but still use up their number, since
      // pictures are numbered by j + 1.
      if (ext.empty()) continue;
      const std::string type = GetImageMimeType(obj->ImageType);
      const auto known = std::find_if(exts.begin(), exts.end(), [&](const auto& e) { return e.first == ext; });
      if (known == exts.end()) {
        exts.emplace_back(ext, type);
        FOut += FormatText("<Default Extension=\"%s\" ContentType=\"%s\" />\n", {ext, type});
      } else if (known->second != type) {
        // A picture kept with a content type of its own under an extension another type has
        // taken: its part is named alone.
        FOut += FormatText("<Override PartName=\"/xl/media/image%d.%s\" ContentType=\"%s\" />\n", {j + 1, ext, type});
      }
    }
  }
  AppendMacroTypes(FOut);
  FOut += FMacroEnabled
              ? "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\" />\n"
              : "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\" />\n";
  for (int32_t i = 1; i <= FWorkbook->GetWorksheetCount(); ++i) {
    FOut += FormatText("<Override PartName=\"/xl/worksheets/sheet%d.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\" />\n", {i});
    // The drawing takes its sheet's number, so gaps are normal: if only the third sheet has one,
    // it is drawing3.xml.
    if (SheetRels(FWorkbook->GetWorksheetByIndex(i - 1)).Drawing)
      FOut += FormatText("<Override PartName=\"/xl/drawings/drawing%d.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>\n", {i});
  }
  for (int k : FCommentSheets)
    FOut += FormatText("<Override PartName=\"/xl/comments%d.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\" />\n", {k});
  for (size_t i = 0; i < FTableIds.size(); ++i)
    if (FTableIds[i] != 0)
      FOut += FormatText("<Override PartName=\"/xl/tables/table%d.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml\" />\n",
                         {static_cast<int64_t>(i + 1)});
  AppendChartTypes(FOut);
  AppendExternalLinkTypes(FOut);
  AppendDocPropsTypes(FOut);
  FOut += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\" />\n";
  if (!FStrings.empty())
    FOut += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\" />\n";
  if (FDynamicFormulas)
    FOut += FormatText("<Override PartName=\"/xl/metadata.xml\" ContentType=\"%s\" />\n", {kMetadataContentType});
  FOut += "</Types>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteWorkbookRels() {
  BeginPart("xl/_rels/workbook.xml.rels");
  FOut += kDeclLF;
  FOut += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  const int32_t n = FWorkbook->GetWorksheetCount();
  // Sheets take rId1 to rIdn; WriteWorkbook relies on this when it refers to sheet i as rId(i +
  // 1).
  for (int32_t i = 1; i <= n; ++i)
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"worksheets/sheet%d.xml\" Type=\"%s\" />\n",
                       {i, i, RelType("worksheet")});
  FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"styles.xml\" Type=\"%s\" />\n",
                     {n + 1, RelType("styles")});
  // The id n + 2 stays reserved when there are no shared strings, so the ids after it do not
  // shift. With 3 sheets and 2 external links, styles get rId4, strings rId5 and the macros rId8.
  if (!FStrings.empty())
    FOut += FormatText("  <Relationship Id=\"rId%d\" Target=\"sharedStrings.xml\" Type=\"%s\" />\n",
                       {n + 2, RelType("sharedStrings")});
  AppendExternalLinkRels(FOut);
  AppendChartSheetRels(FOut);
  AppendMacroRel(FOut, n + 3 + FWorkbook->ExternalLinks().Count());  // after the links' ids
  // A textual id stays clear of the numbered series, whatever its length.
  if (FDynamicFormulas)
    FOut += FormatText("  <Relationship Id=\"rIdMetadata\" Target=\"metadata.xml\" Type=\"%s\" />\n",
                       {kMetadataRelType});
  FOut += "</Relationships>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteWorkbook() {
  BeginPart("xl/workbook.xml");
  FOut += kDecl;
  FOut += FormatText("<workbook xmlns=\"%s\" xmlns:r=\"%s\">", {kNsMain, kNsDocRels});
  FOut += "<fileVersion appName=\"revuriradedoz\" />";
  // The tag is left open here so that the code name can still be added as an attribute; it is
  // closed by the line with defaultThemeVersion.
  FOut += DateModeOf(*FWorkbook) == dm1904 ? "<workbookPr date1904=\"1\"" : "<workbookPr";
  if (!FWorkbook->Macros.CodeName.empty())
    AppendAttr(FOut, "codeName", CleanText(FWorkbook->Macros.CodeName, nullptr, false));
  FOut += " defaultThemeVersion=\"124226\" />";
  {
    std::string prot;
    const TsCryptoInfo& ci = FWorkbook->CryptoInfo;
    // A lock can be set without a password, so the lock flags below are written regardless of this
    // branch.
    if (!ci.PasswordHash.empty()) {
      // The caExcel hash goes alone into one attribute. Other hashes are written with their
      // algorithm, salt and spin count, as far as these are known.
      if (ci.Algorithm == caExcel) {
        prot += " workbookPassword=\"" + UTF8TextToXMLText(ci.PasswordHash) + "\"";
      } else {
        prot += " workbookHashVal=\"" + UTF8TextToXMLText(ci.PasswordHash) + "\"";
        if (ci.Algorithm != caUnknown)
          prot += " workbookAlgorithmName=\"" + UTF8TextToXMLText(AlgorithmToStr(ci.Algorithm, 0)) + "\"";
        if (!ci.SaltValue.empty()) prot += " workbookSaltValue=\"" + UTF8TextToXMLText(ci.SaltValue) + "\"";
        if (ci.SpinCount != 0) prot += FormatText(" workbookSpinCount=\"%d\"", {ci.SpinCount});
      }
    }
    if (FWorkbook->Protection.Contains(bpLockStructure)) prot += " lockStructure=\"1\"";
    if (FWorkbook->Protection.Contains(bpLockWindows)) prot += " lockWindows=\"1\"";
    if (FWorkbook->Protection.Contains(bpLockRevision)) prot += " lockRevision=\"1\"";
    if (!prot.empty()) FOut += "<workbookProtection" + prot + " />";
  }
  FOut += "<bookViews><workbookView xWindow=\"480\" yWindow=\"90\" windowWidth=\"15195\" windowHeight=\"12525\"";
  if (TsWorksheet* active = FWorkbook->ActiveWorksheet())
    FOut += FormatText(" activeTab=\"%d\"", {FWorkbook->GetWorksheetIndex(active)});
  FOut += "/></bookViews><sheets>";
  // Defined names are gathered here while the sheets are written, because their element has to
  // come after the sheet list in the workbook part.
  std::string names;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    FOut += "<sheet name=\"";
    AppendXMLText(FOut, CleanText(sheet->GetName(), nullptr, false));
    // Very hidden is tested first and wins when both options are set.
    FOut += FormatText("\" sheetId=\"%d\" r:id=\"rId%d\"%s />",
                       {i + 1, i + 1, sheet->Options.Contains(soVeryHidden) ? " state=\"veryHidden\""
                                     : sheet->Options.Contains(soHidden)   ? " state=\"hidden\""
                                                                           : ""});
    // Quoting for the reference syntax happens here and XML escaping only when the finished text
    // is appended, so the apostrophes are doubled before they are escaped.
    const std::string q = QuotedSheetName(sheet->GetName());
    const TsPageLayout& pl = sheet->PageLayout;
    std::string area;
    for (int32_t r = 0; r < pl.NumPrintRanges(); ++r) {
      const TsCellRange& pr = pl.GetPrintRange(r);
      // Several print ranges form one name, separated by commas, with the sheet name repeated
      // before each range.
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
      // A last index of 0xFFFFFFFF means that only the first column is given, so the range starts
      // and ends there. The rows below follow the same rule.
      uint32_t last = pl.RepeatedCols.LastIndex == 0xFFFFFFFF ? pl.RepeatedCols.FirstIndex : pl.RepeatedCols.LastIndex;
      titles += q + "!$" + GetColString(pl.RepeatedCols.FirstIndex) + ":$" + GetColString(last);
    }
    if (pl.HasRepeatedRows()) {
      uint32_t last = pl.RepeatedRows.LastIndex == 0xFFFFFFFF ? pl.RepeatedRows.FirstIndex : pl.RepeatedRows.LastIndex;
      if (!titles.empty()) titles += ',';
      // Row indexes are zero-based in the model and one-based in the file: first 0 and last 1
      // become $1:$2. Repeated columns, if present, stand before the rows with a comma between.
      titles += q + FormatText("!$%u:$%u", {pl.RepeatedRows.FirstIndex + 1, last + 1});
    }
    if (!titles.empty()) {
      names += FormatText("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"%d\">", {i});
      AppendXMLText(names, titles);
      names += "</definedName>";
    }
    // Skipped where CollectTables found an overlap, so that no name is written for a filter that
    // is itself left out.
    if (!FFilterClash[static_cast<size_t>(i)]) AppendFilterDatabaseName(names, *sheet, i);
  }
  AppendChartSheetEntries(FOut);
  FOut += "</sheets>";
  AppendExternalReferences(FOut);
  for (const TsDefinedName& n : FWorkbook->DefinedNames().Items()) {
    if (IsAutoFilterName(*FWorkbook, n)) continue;
    // A table's name is a name of the workbook: the common programs refuse a second one.
    if (n.Scope < 0 && FWorkbook->Tables().IndexOf(n.Name) >= 0) {
      FWorkbook->AddErrorMsgFmt("The defined name \"%s\" is the name of a table and was not written.",
                                {n.Name});
      continue;
    }
    names += "<definedName name=\"";
    AppendXMLText(names, n.Name);
    names += '"';
    // A negative scope means the whole workbook and has no sheet attribute. The table check above
    // covers only such names; a name limited to a sheet may equal a table's name.
    if (n.Scope >= 0) names += FormatText(" localSheetId=\"%d\"", {n.Scope});
    if (n.Hidden) names += " hidden=\"1\"";
    if (!n.Comment.empty()) {
      names += " comment=\"";
      AppendXMLText(names, n.Comment);
      names += '"';
    }
    names += '>';
    AppendXMLText(names, n.Formula);
    names += "</definedName>";
  }
  if (!names.empty()) FOut += "<definedNames>" + names + "</definedNames>";
  FOut += "<calcPr calcId=\"114210\" />";
  FOut += "</workbook>";
  EndPart();
}

void TsSpreadOOXMLWriter::WriteSharedStrings() {
  // The entry is opened before its size is known, so the number of strings, more than 4,194,304,
  // decides whether it is opened as a large one.
  BeginPart("xl/sharedStrings.xml", FStrings.size() > (1u << 22));
  FOut += kDecl;
  FOut += FormatText("<sst xmlns=\"%s\" count=\"%u\" uniqueCount=\"%u\">",
                     {kNsMain, static_cast<unsigned long long>(FStringRefs),
                      static_cast<unsigned long long>(FStrings.size())});
  // A cell refers to its string by position, so this loop must write exactly one item for each
  // index, in order.
  for (size_t i = 0; i < FStrings.size(); ++i) {
    if (!FRichItems.empty()) {
      auto it = FRichItems.find(static_cast<uint32_t>(i));
      if (it != FRichItems.end()) {
        // The stored text is already a complete item with its tags, so it is added without
        // escaping; FStrings holds only the placeholder at this index.
        FOut += it->second;
        if (FOut.size() >= kFlushSize) Flush();
        continue;
      }
    }
    FOut += "<si><t xml:space=\"preserve\">";
    AppendSharedText(FOut, FStrings[i]);
    FOut += "</t></si>";
    if (FOut.size() >= kFlushSize) Flush();
  }
  FOut += "</sst>";
  EndPart();
}

}  // namespace orla
