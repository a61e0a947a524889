/*
 * Reads an old Excel workbook from its record stream into the workbook model, holding the driver
 * and the state shared by the record readers. A compound file is searched for the stream of the
 * wanted generation, its properties and macro project are taken, and the stream then goes to
 * ReadStreamData; bytes handed in directly go there at once. The globals must be read first,
 * because they fill the sheet list, fonts, XFs and defined names that the sheets and cells refer
 * to by index. Sheets follow one at a time with the per-sheet state reset between them, and print
 * ranges and defined names come last, when the sheets they name exist. Cell readers get a cell
 * from NewCell or its siblings, store a value and resolve its XF through a cache that must be
 * dropped whenever fonts or formats change.
 */
#include "orla/formats/biff/common/biff_reader.h"
#include "orla/formats/biff/common/biff_property_sets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "orla/base/color.h"
#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/base/text.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/formula/formula.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_parser.h"

namespace orla {

namespace {

constexpr uint8_t kCompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Sheet records of content the model does not hold.
constexpr uint16_t kIdSXView = 0x00B0, kIdCFHeader = 0x01B0, kIdCF = 0x01B1, kIdDVal = 0x01B2,
                   kIdDV = 0x01BE;
// The FORMULA ids of Excel 3 and 4, which some programs still write into later streams (with
// the record laid out as the stream's generation lays it out).
constexpr uint16_t kIdFormula3 = 0x0206, kIdFormula4 = 0x0406;
constexpr uint16_t kIdTable = 0x0236;

// Returns from a record reader when the record is shorter than its layout.
#define BIFF_NEED(rec, n)        \
  do {                           \
    if ((rec).Size() < (n)) {    \
      ReportDamagedRecord(rec);  \
      return;                    \
    }                            \
  } while (0)

}  // namespace

TsSpreadBIFFReader::TsSpreadBIFFReader(TsWorkbook* workbook)
    : TsCustomSpreadReader(workbook), FDamageLog(workbook) {
  InitBiffLimitations(FLimitations);
  // Called directly because a virtual call to PopulatePalette from a constructor would not reach
  // an override in a derived class.
  FPalette.AddBuiltinColors(false);
}

TsSpreadBIFFReader::~TsSpreadBIFFReader() = default;

void TsSpreadBIFFReader::AddBuiltinNumFormats() {
  FFirstNumFormatIndex = kFirstUserNumFormatID;
  // The built-in formats fill the ids below kFirstUserNumFormatID, so the first format defined by
  // a file takes that id.
  AddBuiltinBiffFormats(FNumFormatList,
                        FWorkbook ? FWorkbook->FormatSettings : DefaultFormatSettings(),
                        kFirstUserNumFormatID - 1);
}

void TsSpreadBIFFReader::PopulatePalette() {
  FPalette.AddBuiltinColors(false);
}

// A stream too short for the signature or one that fails with a stream error counts as no compound
// file. contentCheck is called with the position just behind the 8 signature bytes, so it has to
// seek for itself if it needs the start.
bool TsSpreadBIFFReader::CheckCompoundFile(TStream& stream, bool (*contentCheck)(TStream&)) {
  int64_t pos = stream.GetPosition();
  bool result = false;
  try {
    stream.SetPosition(0);
    uint8_t head[8];
    if (stream.Read(head, 8) == 8 && std::memcmp(head, kCompoundFileSignature, 8) == 0)
      result = contentCheck ? contentCheck(stream) : true;
  } catch (const EStreamError&) {
    result = false;
  }
  stream.SetPosition(pos);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Driver

void TsSpreadBIFFReader::ReadFromFile(const std::string& fileName, const std::string& password,
                                      TsStreamParams params) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  ReadFromStream(file, password, params);
}

void TsSpreadBIFFReader::InternalReadFromStream(TStream& stream) {
  int64_t size = stream.GetSize();
  if (size <= 0)
    throw EReVuriradedozReader("The file is empty.");
  // The whole stream is read, wherever the caller left its position.
  stream.SetPosition(0);
  InternalReadFromData(stream.ReadRest());
}

void TsSpreadBIFFReader::InternalReadFromData(std::string data) {
  // The reader takes the bytes over before parsing: the record stream and the records work on
  // views, which need the buffer to stay in place for the whole read.
  FStreamData = std::move(data);
  ReadStreamData(FStreamData);
}

// Works through the globals, then one substream for each sheet of the model, then the defined
// names. FCurrentSheetIndex is the model index of the sheet being read, and ReadWorksheet picks
// its sheet by it.
void TsSpreadBIFFReader::ReadStreamData(std::string_view data) {
  if (data.empty())
    throw EReVuriradedozReader("The workbook's stream is empty.");
  TBIFFRecordStream records(data);
  FCurrentSheetIndex = 0;
  ReadWorkbookGlobals(records);
  int32_t sheetCount = FWorkbook->GetWorksheetCount();
  // Offsets are used only when there is exactly one for each sheet of the model; otherwise the
  // sheets are read in stream order.
  bool useOffsets = static_cast<int32_t>(FSheetStreamOffsets.size()) == sheetCount;
  // Stretches of the stream already read (start -> end). An offset into one of them (the
  // globals, a sheet read before, a substream inside it) is not followed: every byte is read
  // once, whatever a damaged or hostile sheet list says.
  std::map<size_t, size_t> done{{0, records.Position()}};
  // Finds the last stretch that starts at or before off and tests whether off lies before its end.
  // With stretches 0 to 500 and 2000 to 3000, offset 2500 finds the second and counts as read,
  // while 500 finds the first and does not, since an end is exclusive.
  auto alreadyRead = [&done](size_t off) {
    auto it = done.upper_bound(off);
    return it != done.begin() && off < std::prev(it)->second;
  };
  while (FCurrentSheetIndex < sheetCount) {
    if (useOffsets) {
      uint32_t off = FSheetStreamOffsets[FCurrentSheetIndex];
      TBIFFRecordStream probe(data, off);
      int32_t id = off < data.size() ? probe.PeekId() : -1;
      // An offset that lies outside the data, points at no BOF or falls into a stretch already
      // read is ignored. The position then stays behind the previous sheet, so this sheet is read
      // in stream order.
      if (id >= 0 && IsBOFRecordId(static_cast<uint16_t>(id)) && !alreadyRead(off))
        records.Seek(off);
    }
    SkipOtherSubstreams(records);
    if (records.AtEnd() || alreadyRead(records.Position())) {
      // Sheets the list names whose records the stream does not hold: they stay empty.
      std::string names;
      // At most three names are listed. With five sheets and the second one missing, the message
      // counts 4 sheets, names the second to the fourth and ends with an ellipsis.
      for (int32_t i = FCurrentSheetIndex; i < sheetCount && i < FCurrentSheetIndex + 3; ++i)
        names += (names.empty() ? "\"" : ", \"") + FWorkbook->GetWorksheetByIndex(i)->GetName() + "\"";
      if (sheetCount - FCurrentSheetIndex > 3) names += ", ...";
      ReportEarlyEnd(FormatText("%d %s without %s records (%s)",
                                {sheetCount - FCurrentSheetIndex,
                                 std::string(sheetCount - FCurrentSheetIndex == 1 ? "sheet" : "sheets"),
                                 std::string(sheetCount - FCurrentSheetIndex == 1 ? "its" : "their"), names}));
      break;
    }
    const size_t start = records.Position();
    // Must come before ReadWorksheet moves FWorksheet on, because a shared formula still pending
    // belongs to the previous sheet and is reported there.
    ResetSheetState();
    ReadWorksheet(records);
    // A stretch is at least one byte long, so a sheet that consumed nothing still marks its start
    // as read and cannot be entered again.
    done[start] = std::max(records.Position(), start + 1);
    ++FCurrentSheetIndex;
  }
  // Inside the loop a sheet's state is closed only when the next sheet begins; this call does it
  // for the last one, including the report of a shared formula left pending.
  ResetSheetState();

  // Print ranges and titles of the defined names.
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (auto& name : FDefinedNames) name->UpdateSheetIndex(sheet->GetName(), i);
    for (char which : {kBuiltinNamePrintArea, kBuiltinNamePrintTitles}) {
      for (auto& name : FDefinedNames) {
        // A name's SheetIndex counts the file's sheets while i counts the model's, hence the
        // mapping. A built-in name is a single character code, so a longer name is no match.
        if (ModelSheetIndex(name->SheetIndex) != i || name->Name.size() != 1 ||
            name->Name[0] != which)
          continue;
        for (const TsCellRange3d& r : name->GetRanges()) {
          if (which == kBuiltinNamePrintArea) {
            // For titles, the range's shape tells columns from rows. A range that stops short of
            // the last column gives repeated columns. Rows 0 to 1 over the full width have Col2
            // equal to kWholeRowLastCol, fail that test and give repeated rows. A range that is
            // full in both directions sets nothing.
            sheet->PageLayout.AddPrintRange(r.Row1, r.Col1, r.Row2, r.Col2);
          } else if (r.Col2 != kWholeRowLastCol && r.Col2 != 0xFFFFFFFFu) {
            sheet->PageLayout.SetRepeatedCols(r.Col1, r.Col2);
          } else if (r.Row2 != kWholeColumnLastRow && r.Row2 != 0xFFFFFFFFu) {
            sheet->PageLayout.SetRepeatedRows(r.Row1, r.Row2);
          }
        }
        // Only the first matching name of a sheet is used for each of the two kinds.
        break;
      }
    }
  }
  AddWorkbookNames();
}

std::string TsSpreadBIFFReader::DefinedNameText(size_t index) const {
  if (index >= FDefinedNames.size()) return {};
  const TsBIFFDefinedName& n = *FDefinedNames[index];
  return n.BuiltIn ? BiffBuiltinNameText(n.Name[0]) : n.Name;
}

// Turns the token arrays of the names into formula text. It needs a formula engine and at least
// one sheet, and does nothing without them. It runs after all sheets are read, so that a name can
// refer to any of them.
void TsSpreadBIFFReader::AddWorkbookNames() {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const int32_t sheets = FWorkbook->GetWorksheetCount();
  if (!engine || sheets == 0) return;
  for (size_t i = 0; i < FDefinedNames.size(); ++i) {
    TsBIFFDefinedName& n = *FDefinedNames[i];
    if (n.Function) continue;
    if (n.BuiltIn && (n.Name[0] == kBuiltinNamePrintArea || n.Name[0] == kBuiltinNamePrintTitles))
      continue;
    const std::string name = DefinedNameText(i);
    // A NAME counts the file's sheets; sheets not loaded (charts, macros) take their names along.
    const int32_t scope = n.SheetIndex < 0 ? -1 : ModelSheetIndex(n.SheetIndex);
    // The name belongs to a sheet of the file that was not loaded (ModelSheetIndex gave -1), so it
    // has no place in the model and is left out without a message.
    if (n.SheetIndex >= 0 && scope < 0) continue;
    if (name.empty() || scope >= sheets) {
      FWorkbook->AddErrorMsgFmt("The defined name \"%s\" could not be read.", {name});
      continue;
    }
    // A name token holds the 1-based number of another name, and the text is filled in here before
    // the engine sees the tokens: IntValue 3 takes the text of FDefinedNames[2]. A number of 0 or
    // beyond the list is left without text. If the other name is local to a sheet, the element
    // also gets that sheet's model index.
    for (TsFormulaElement& e : n.Formula) {
      if (e.ElementKind != fkName || !e.StringValue.empty()) continue;
      if (e.IntValue > 0 && static_cast<size_t>(e.IntValue) <= FDefinedNames.size()) {
        e.StringValue = DefinedNameText(static_cast<size_t>(e.IntValue) - 1);
        const int32_t other = FDefinedNames[static_cast<size_t>(e.IntValue) - 1]->SheetIndex;
        if (other >= 0) e.Sheet = ModelSheetIndex(other);
      }
    }
    // The engine works relative to a sheet, so a name of the whole workbook is parsed against the
    // first one.
    const TsWorksheet& sheet = *FWorkbook->GetWorksheetByIndex(scope < 0 ? 0 : scope);
    // Stays empty when the tokens cannot be parsed. The name is still added then, so it is not
    // lost to whatever refers to it, and an exception from the engine is logged beside it.
    std::string text;
    try {
      if (std::shared_ptr<TsCompiledFormula> parsed = engine->FromRPN(sheet, n.Formula))
        text = engine->ToText(sheet, *parsed);
    } catch (const std::exception& e) {
      FWorkbook->AddErrorMsgFmt("Formula error in the defined name \"%s\": %s", {name, e.what()});
    }
    try {
      FWorkbook->AddDefinedName(name, text, scope, n.Hidden);
    } catch (const EReVuriradedoz& e) {
      // A name the workbook refuses is logged and the remaining names are still read.
      FWorkbook->AddErrorMsg(e.what());
    }
  }
}

void TsSpreadBIFFReader::ReadWorkbookGlobals(TBIFFRecordStream& records) {
  // The base knows no sheet list: it reads the globals' shared records up to their EOF.
  TBIFFRecord rec;
  // Counts open substreams so that only the EOF matching the globals' own BOF ends the loop. BOF,
  // BOF, EOF, EOF takes depth through 1, 2, 1 and 0. If the stream has no BOF at all, the first
  // EOF takes it to -1 and ends the loop too.
  int depth = 0;
  while (records.Next(rec)) {
    if (IsBOFRecordId(rec.Id)) {
      ++depth;
      continue;
    }
    if (rec.Id == INT_EXCEL_ID_EOF) {
      if (--depth <= 0) return;
      continue;
    }
    ReadCommonGlobalsRecord(rec);
  }
  // Next also returns false at a record that is cut off; Truncated tells that case from a plain
  // end of the data.
  if (records.Truncated()) ReportDamagedRecord(rec);
}

// Consumes one record as the sheet's BOF without looking at its id, so the caller must have
// positioned the stream there, as ReadStreamData does. A BOF met later, in the loop, is taken as
// an embedded substream.
void TsSpreadBIFFReader::ReadWorksheet(TBIFFRecordStream& records) {
  TBIFFRecord rec;
  // The sheet's BOF.
  if (!records.Next(rec)) {
    if (records.Truncated()) ReportDamagedRecord(rec);
    return;
  }
  // FWorksheet stays set after the sheet is read; the record readers and the next ResetSheetState
  // rely on it.
  FWorksheet = FWorkbook->GetWorksheetByIndex(FCurrentSheetIndex);
  if (!FWorksheet) return;
  ReadCommonSheetLoop(records);
}

void TsSpreadBIFFReader::ReadCommonSheetLoop(TBIFFRecordStream& records) {
  TBIFFRecord rec;
  while (records.Next(rec)) {
    if (rec.Id == INT_EXCEL_ID_EOF) return;
    if (IsBOFRecordId(rec.Id)) {
      NoteDroppedSubstream(rec);
      SkipSubstream(records);
      continue;
    }
    // The result is ignored: a record of an unknown id is passed over.
    ReadCommonSheetRecord(rec);
  }
  if (records.Truncated()) ReportDamagedRecord(rec);
}

void TsSpreadBIFFReader::ReportEarlyEnd(const std::string& what) {
  FWorkbook->AddErrorMsg("The record stream ends early: " + what +
                         " is cut off, and what followed is missing.");
}

void TsSpreadBIFFReader::NoteDroppedSubstream(const TBIFFRecord& bof) {
  // The substream's type is the second 16-bit word of the BOF, so at least 4 bytes are needed.
  if (bof.Size() >= 4 && GetLE16(bof.Data.data() + 2) == kBOFChart)
    FWorkbook->NoteDropped("charts");
}

void TsSpreadBIFFReader::NoteDroppedObject(uint16_t objType) {
  if (objType == 0x0005) FWorkbook->NoteDropped("charts");
  // Buttons, check boxes, option buttons, edit boxes, labels, dialog frames, spinners, scroll
  // bars, list boxes, group boxes and drop-downs.
  if (objType == 0x0007 || (objType >= 0x000B && objType <= 0x0014))
    FWorkbook->NoteDropped("form controls");
}

void TsSpreadBIFFReader::SkipOtherSubstreams(TBIFFRecordStream& records) {
  for (;;) {
    // Looks ahead on a separate stream over the same data, so the real position moves only when
    // the substream is to be skipped. A worksheet's BOF, another record or the end of the data
    // leaves it untouched.
    TBIFFRecordStream probe(records.Data(), records.Position());
    TBIFFRecord bof;
    if (!probe.Next(bof) || !IsBOFRecordId(bof.Id) || bof.Size() < 4) return;
    const uint16_t type = GetLE16(bof.Data.data() + 2);
    if (type != kBOFChart && type != kBOFMacroSheet && type != kBOFModule) return;
    // The BOF itself must be consumed first, because SkipSubstream starts with one level already
    // open.
    records.Next(bof);
    SkipSubstream(records);
  }
}

// Stops behind the EOF that matches the BOF already read, or at the end of the data when that EOF
// is absent. Nested substreams raise the depth, so an inner EOF does not end the skipping.
void TsSpreadBIFFReader::SkipSubstream(TBIFFRecordStream& records) {
  int depth = 1;
  TBIFFRecord rec;
  while (depth > 0 && records.Next(rec)) {
    if (IsBOFRecordId(rec.Id))
      ++depth;
    else if (rec.Id == INT_EXCEL_ID_EOF)
      --depth;
  }
}

void TsSpreadBIFFReader::ReadCompoundStream(TStream& stream, const char* streamName, int generation) {
  TOLEDocument doc;
  // The order here fixes the order of SideData below: 0 is the summary, 1 the document summary.
  doc.SideNames = {kSummaryStreamName, kDocSummaryStreamName};
  // The bytes go into a member because the view passed to ReadStreamData at the end has to stay
  // valid for the whole parse.
  TOLEStorage().ReadOLEStream(stream, doc, streamName, FStreamBytes);
  for (std::string& note : doc.Notes) FWorkbook->AddErrorMsg(std::move(note));
  if (!ReadSummaryInformation(doc.SideData[0], FWorkbook->Properties) ||
      !ReadDocumentSummaryInformation(doc.SideData[1], FWorkbook->Properties))
    FWorkbook->AddErrorMsg("The document's properties are damaged: what could not be read is left out.");
  // The project of the workbook's macros is a storage beside the workbook stream: an Excel
  // 97 project is kept whole, unread, for a save into the same format.
  for (const std::string& entry : doc.RootEntries) {
    // Both tests must hold for the project to be kept. For another generation, or for a storage
    // named _VBA_PROJECT, the branch below only notes the macros as dropped.
    if (generation == 8 && SameText(entry, "_VBA_PROJECT_CUR")) {
      std::vector<TOLETreeEntry> tree;
      std::string error;
      // A project that cannot be read or exceeds the size or part limits costs only the macros:
      // the reason is logged and the workbook is read on.
      if (!ReadOLETree(stream, entry, tree, kMaxMacroBytes, kMaxMacroParts, error)) {
        FWorkbook->AddErrorMsgFmt("The macro project (storage \"%s\") was not kept: %s.", {entry, error});
        FWorkbook->NoteDropped("macros");
        continue;
      }
      FWorkbook->Macros.Kind = mkBIFF;
      FWorkbook->Macros.Parts.clear();
      for (TOLETreeEntry& e : tree) {
        TsMacroPart part;
        part.Name = std::move(e.Path);
        // A folder has no content of its own, so its part carries the storage's class id in Bytes;
        // the Folder flag tells which of the two it is.
        part.Bytes = std::move(e.Folder ? e.ClassId : e.Bytes);
        part.Folder = e.Folder;
        FWorkbook->Macros.Parts.push_back(std::move(part));
      }
    } else if (SameText(entry, "_VBA_PROJECT_CUR") || SameText(entry, "_VBA_PROJECT")) {
      FWorkbook->NoteDropped("macros");
    }
  }
  ReadStreamData(FStreamBytes.View());
}

// Needs the first 6 bytes: record id, record size and version, each 16 bits with the low byte
// first. After the BOF id, the bytes 10 00 00 06 give size 16 and version 0x0600, hence 8. A size
// under 2 means the record has no room for a version.
int TsSpreadBIFFReader::StreamGeneration(std::span<const uint8_t> head) {
  if (head.size() < 6 || GetLE16(head.data()) != INT_EXCEL_ID_BOF || GetLE16(head.data() + 2) < 2)
    return 0;
  switch (GetLE16(head.data() + 4)) {
    case 0x0600: return 8;
    case 0x0500: return 5;
    default: return 0;
  }
}

// Tries both names and lets the BOF decide. When generation 5 is asked for and "Workbook" holds
// BIFF8 but "Book" holds BIFF5, other becomes 8 and the result is "Book". So other may be set
// although a stream was found, and it matters only when the result is empty.
std::string TsSpreadBIFFReader::FindWorkbookStream(TStream& stream, int generation, int* other) {
  if (other) *other = 0;
  const int64_t pos = stream.GetPosition();
  stream.SetPosition(0);
  TVirtualLayer_OLE layer(&stream);
  std::string found, unmarked;
  if (layer.Mount()) {
    const char* ownName = generation == 8 ? "Workbook" : "Book";
    for (const char* name : {"Workbook", "Book"}) {
      const TVirtualHandle h = layer.OpenFile(std::string("/") + name, fmOpenRead);
      if (h == 0) continue;
      uint8_t head[6] = {};
      int64_t got = 0;
      // A read may deliver fewer bytes than asked for, so it is repeated until 6 are there or
      // nothing more comes. A shorter head makes StreamGeneration give 0.
      while (got < 6) {
        const int64_t n = layer.Read(h, head + got, 6 - got);
        if (n <= 0) break;
        got += n;
      }
      layer.CloseFile(h);
      const int g = StreamGeneration({head, static_cast<size_t>(got)});
      if (g == generation) {
        found = name;
        break;
      }
      if (g != 0 && other && *other == 0) *other = g;
      // Remembered only as a fallback: a stream with a matching BOF is preferred, even under the
      // other name.
      if (g == 0 && std::strcmp(name, ownName) == 0) unmarked = name;
    }
    layer.Close();
  }
  stream.SetPosition(pos);
  return found.empty() ? unmarked : found;
}

void TsSpreadBIFFReader::ReadGenerationStream(TStream& stream, int generation) {
  int other = 0;
  const std::string name = FindWorkbookStream(stream, generation, &other);
  if (name.empty() && other != 0)
    throw EReVuriradedozReader(FormatText(
        "The workbook stream holds an Excel %s workbook (BIFF%d), not BIFF%d.",
        {other == 8 ? std::string("97-2003") : std::string("5/95"), other, generation}));
  // When neither a match nor another generation was found, the generation's usual stream name is
  // still tried.
  ReadCompoundStream(stream, name.empty() ? (generation == 8 ? "Workbook" : "Book") : name.c_str(),
                     generation);
}

// FXFFileFonts runs parallel to FCellFormatList, and entries beyond the shorter list are left
// alone. It must run after FixColors, because FindOrAddFont matches fonts by colour too and caches
// what it finds.
void TsSpreadBIFFReader::ResolveXFFonts() {
  for (size_t i = 0; i < FCellFormatList.size() && i < FXFFileFonts.size(); ++i) {
    TsCellFormat& fmt = FCellFormatList[i];
    const int32_t font = FindOrAddFont(FXFFileFonts[i]);
    // A hole in the font list gives -1, which becomes font 0 with the font flag cleared; result 1
    // keeps font 1 and sets the flag.
    fmt.FontIndex = std::max(font, 0);
    // Only the workbook's font 0 is "no font of its own": font 1 (the blue underlined one) is
    // a real font a file's XF may name.
    fmt.UsedFormattingFields.Set(uffFont, font > 0);
  }
  InvalidateXFCache();
}

TsWorksheet* TsSpreadBIFFReader::AddFileSheet(std::string name, uint8_t visibility,
                                              uint8_t type, uint32_t offset) {
  if (type != 0) {
    // Sheets that are not loaded still take a slot, so that file indexes keep their meaning. A
    // worksheet, a chart and a worksheet give FFileSheets {0, -1, 1} but only two stream offsets,
    // one for each sheet of the model.
    FFileSheets.push_back(-1);
    if (type == 2 || type == 1)
      FWorkbook->NoteDroppedSheet(type == 2 ? "chart sheets" : "macro sheets", name);
    else
      FWorkbook->NoteDropped("macros");
    return nullptr;
  }
  TsWorksheet* sheet = FWorkbook->AddWorksheet(name, true);
  FFileSheets.push_back(FWorkbook->GetWorksheetCount() - 1);
  // Only the low two bits count. Value 1 sets soHidden alone, value 2 sets soHidden and
  // soVeryHidden together.
  if ((visibility & 3) != 0) sheet->Options.Include(soHidden);
  if ((visibility & 3) == 2) sheet->Options.Include(soVeryHidden);
  FSheetStreamOffsets.push_back(offset);
  return sheet;
}

void TsSpreadBIFFReader::ResetSheetState() {
  // Has to come before the pointers are cleared, since it reports the pending cell. The pointers
  // refer to cells of the sheet just read; kept on, they would let a record of the next sheet
  // complete a cell of this one.
  if (FWorksheet) EndPendingShared();
  FPendingShared = nullptr;
  FSharedFormulas.clear();
  FSharedByBase.clear();
  FTables.clear();
  FTableByBase.clear();
  FPendingTableCell = nullptr;
  FPendingTableTokens.clear();
  FExpAnchor = nullptr;
  FPendingCell = nullptr;
  FPendingNoteCell = nullptr;
  FPendingNote.clear();
  FPendingNoteLen = 0;
  FActivePane = 3;
}

// Tells by its result whether the id was one of the shared ones. The null sheet passed to several
// readers marks the record as the workbook's own; ReadCommonSheetRecord passes the current sheet
// for the same ids.
bool TsSpreadBIFFReader::ReadCommonGlobalsRecord(const TBIFFRecord& rec) {
  switch (rec.Id) {
    case INT_EXCEL_ID_FILEPASS:
      // Ends the whole read by an exception, so the records that follow an encryption record are
      // not interpreted.
      throw EReVuriradedozReader(std::string(kEncryptedFileMessage));
    case INT_EXCEL_ID_CODEPAGE: ReadCodePage(rec); return true;
    case INT_EXCEL_ID_DATEMODE: ReadDateMode(rec); return true;
    case INT_EXCEL_ID_PALETTE: ReadPalette(rec); return true;
    case INT_EXCEL_ID_PROTECT: ReadProtect(rec, nullptr); return true;
    case INT_EXCEL_ID_PASSWORD: ReadPassword(rec, nullptr); return true;
    case INT_EXCEL_ID_WINDOWPROTECT: ReadWindowProtect(rec); return true;
    case INT_EXCEL_ID_EXTERNCOUNT: ReadExternCount(rec, nullptr); return true;
    case INT_EXCEL_ID_EXTERNSHEET: ReadExternSheet(rec, nullptr); return true;
    default: return false;
  }
}

bool TsSpreadBIFFReader::ReadCommonSheetRecord(const TBIFFRecord& rec) {
  // Without a current sheet no record is claimed, so the readers below can use FWorksheet
  // unchecked.
  if (!FWorksheet) return false;
  switch (rec.Id) {
    case INT_EXCEL_ID_BLANK: ReadBlank(rec); return true;
    case INT_EXCEL_ID_BOOLERR: ReadBool(rec); return true;
    case INT_EXCEL_ID_NUMBER: ReadNumber(rec); return true;
    case INT_EXCEL_ID_RK: ReadRKValue(rec); return true;
    case INT_EXCEL_ID_MULRK: ReadMulRKValues(rec); return true;
    case INT_EXCEL_ID_MULBLANK: ReadMulBlank(rec); return true;
    case INT_EXCEL_ID_FORMULA:
    case kIdFormula3:
    case kIdFormula4: ReadFormula(rec); return true;
    case INT_EXCEL_ID_ROW: ReadRowInfo(rec); return true;
    case INT_EXCEL_ID_COLINFO: ReadColInfo(rec); return true;
    case INT_EXCEL_ID_DEFCOLWIDTH: ReadDefColWidth(rec); return true;
    case INT_EXCEL_ID_WINDOW2: ReadWindow2(rec); return true;
    case INT_EXCEL_ID_PANE: ReadPane(rec); return true;
    case INT_EXCEL_ID_SELECTION: ReadSelection(rec); return true;
    case INT_EXCEL_ID_SCL: ReadSCL(rec); return true;
    case INT_EXCEL_ID_LEFTMARGIN: ReadMargin(rec, 0); return true;
    case INT_EXCEL_ID_RIGHTMARGIN: ReadMargin(rec, 1); return true;
    case INT_EXCEL_ID_TOPMARGIN: ReadMargin(rec, 2); return true;
    case INT_EXCEL_ID_BOTTOMMARGIN: ReadMargin(rec, 3); return true;
    case INT_EXCEL_ID_PAGESETUP: ReadPageSetup(rec); return true;
    case INT_EXCEL_ID_HCENTER: ReadHCenter(rec); return true;
    case INT_EXCEL_ID_VCENTER: ReadVCenter(rec); return true;
    case INT_EXCEL_ID_PRINTHEADERS: ReadPrintHeaders(rec); return true;
    case INT_EXCEL_ID_PRINTGRID: ReadPrintGridLines(rec); return true;
    case INT_EXCEL_ID_PROTECT: ReadProtect(rec, FWorksheet); return true;
    case INT_EXCEL_ID_PASSWORD: ReadPassword(rec, FWorksheet); return true;
    case INT_EXCEL_ID_OBJECTPROTECT: ReadObjectProtect(rec, FWorksheet); return true;
    case INT_EXCEL_ID_WSBOOL: ReadWSBool(rec); return true;
    case INT_EXCEL_ID_EXTERNCOUNT: ReadExternCount(rec, FWorksheet); return true;
    case INT_EXCEL_ID_EXTERNSHEET: ReadExternSheet(rec, FWorksheet); return true;
    case INT_EXCEL_ID_SHRFMLA: ReadSharedFormula(rec); return true;
    case kIdTable: ReadDataTable(rec); return true;
    case INT_EXCEL_ID_ARRAY: ReadArrayFormula(rec); return true;
    case INT_EXCEL_ID_HEADER: ReadHeaderFooter(rec, true); return true;
    case INT_EXCEL_ID_FOOTER: ReadHeaderFooter(rec, false); return true;
    case INT_EXCEL_ID_NOTE: ReadNote(rec); return true;
    // Content the model does not hold: noted as dropped.
    case kIdCFHeader: case kIdCF: FWorkbook->NoteDropped("conditional formats"); return true;
    // Claimed but not read: the validations themselves come in the DV records, which are handled
    // one by one.
    case kIdDVal: return true;
    case kIdDV: ReadDataValidation(rec); return true;
    case kIdSXView: FWorkbook->NoteDropped("pivot tables"); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Cells

TCell* TsSpreadBIFFReader::NewCell(uint32_t row, uint32_t col) {
  // In virtual mode the same scratch cell is set up again on each call, so a cell must be filled
  // and finished before the next one is requested. Nothing is added to the sheet.
  if (FIsVirtualMode) {
    if (!FScratchCell) FScratchCell = std::make_unique<TsScratchCell>();
    TsScratchCell& scratch = *FScratchCell;
    InitCell(FWorksheet, row, col, scratch);
    return scratch.get();
  }
  // Every cell record applies its XF (FinishCell): the position's default format is not needed.
  if (!CellInSheetLimits(FWorksheet, row, col)) return nullptr;
  return FWorksheet->AddCellWithFormat(row, col, 0);
}

// Resolves the XF while adding the cell, which saves the separate FinishCell step. It does not
// call the workbook's read handler, and so does not serve virtual mode.
TCell* TsSpreadBIFFReader::NewFormattedCell(uint32_t row, uint32_t col, uint16_t xf) {
  if (!CellInSheetLimits(FWorksheet, row, col)) return nullptr;
  return FWorksheet->AddCellWithFormat(row, col, ResolveXF(xf).FormatIndex);
}

TCell* TsSpreadBIFFReader::FindOrAddCell(uint32_t row, uint32_t col) {
  // Virtual mode stores no cells, so there is no earlier one to find.
  if (FIsVirtualMode) return NewCell(row, col);
  return GetReadCell(FWorksheet, row, col);
}

void TsSpreadBIFFReader::FinishCell(TCell* cell, uint16_t xf) {
  if (!cell) return;
  ApplyCellFormatting(cell, xf);
  // A formula cell still waiting for its STRING record is held back from the handler, because its
  // text is not known yet.
  if (FIsVirtualMode && cell != FPendingCell && FWorkbook->OnReadCellData)
    FWorkbook->OnReadCellData(FWorksheet, cell->Row, cell->Col, cell);
}

// The XF decides how the number is stored. Kind 1 is converted from an Excel serial by the file's
// date mode; kind 2, a time interval, is a duration independent of any base date, so 1.5 is
// written as 1.5.
void TsSpreadBIFFReader::StoreNumber(TCell* cell, double value, uint16_t xf) {
  if (!cell) return;
  const TXFCacheEntry& e = ResolveXF(xf);
  if (e.DateKind != 0) {
    FWorksheet->WriteDateTime(cell, e.DateKind == 1 ? ConvertExcelDateTimeToDateTime(value, FDateMode)
                                                    : value);
  } else {
    // A text format ("@") says how the number is shown, not that it is a text.
    FWorksheet->WriteNumber(cell, value);
  }
}

// ---------------------------------------------------------------------------------------------
// XF cache

const TsCellFormat* TsSpreadBIFFReader::FindXF(uint16_t xf) const {
  // Usually an XF's id is its position in the list, which makes the lookup direct; if the list has
  // gaps or another order, it is searched.
  if (xf < FCellFormatList.size() && FCellFormatList[xf].ID == xf) return &FCellFormatList[xf];
  for (const TsCellFormat& f : FCellFormatList)
    if (f.ID == xf) return &f;
  return nullptr;
}

// Resolves an XF once and keeps the result. The cache grows to fit the index: XF 20 makes it 21
// entries long, the new ones with FormatIndex -1 for unresolved. The returned reference points
// into that vector, so it must not be held across another call, which may move the entries.
const TsSpreadBIFFReader::TXFCacheEntry& TsSpreadBIFFReader::ResolveXF(uint16_t xf) {
  if (xf >= FXFCache.size()) FXFCache.resize(size_t{xf} + 1);
  TXFCacheEntry& e = FXFCache[xf];
  if (e.FormatIndex >= 0) return e;
  const TsCellFormat* fmt = FindXF(xf);
  if (!fmt) {
    // An undefined XF is cached as the default format with no date kind, so its numbers stay plain
    // numbers.
    e.FormatIndex = 0;
    return e;
  }
  e.FormatIndex = FWorkbook->AddCellFormat(*fmt);
  e.Kind = fmt->NumberFormat;
  if (IsDateTimeFormat(e.Kind) && e.Kind != nfTimeInterval) {
    e.DateKind = 1;
  } else if (e.Kind == nfTimeInterval) {
    e.DateKind = 2;
  } else if (!fmt->NumberFormatStr.empty()) {
    // The format's kind did not say date or time, so its text is parsed to find out. Text the
    // parser does not accept leaves the value a plain number.
    TsNumFormatParser parser(fmt->NumberFormatStr, FWorkbook->FormatSettings);
    if (parser.Status() == 0 && parser.IsDateTimeFormat()) e.DateKind = 1;
  }
  return e;
}

int32_t TsSpreadBIFFReader::XFToFormatIndex(uint16_t xf) { return ResolveXF(xf).FormatIndex; }

void TsSpreadBIFFReader::ApplyCellFormatting(TCell* cell, uint16_t xf) {
  if (!cell) return;
  cell->FormatIndex = XFToFormatIndex(xf);
}

void TsSpreadBIFFReader::ExtractNumberFormat(uint16_t xf, TsNumberFormat& kind,
                                             std::string& formatString) {
  const TsCellFormat* fmt = FindXF(xf);
  if (!fmt) {
    kind = nfGeneral;
    formatString.clear();
    return;
  }
  kind = fmt->NumberFormat;
  formatString = fmt->NumberFormatStr;
}

// dateTime is written only when the result is true. It follows the same rule as StoreNumber, for
// callers that need the value and not a stored cell.
bool TsSpreadBIFFReader::XFIsDateTime(uint16_t xf, double number, double& dateTime) {
  const TXFCacheEntry& e = ResolveXF(xf);
  if (e.DateKind == 0) return false;
  dateTime = e.DateKind == 1 ? ConvertExcelDateTimeToDateTime(number, FDateMode) : number;
  return true;
}

int32_t TsSpreadBIFFReader::FindOrAddFont(int32_t fileFontIndex) {
  if (FFontList.empty()) return 0;
  if (fileFontIndex < 0 || static_cast<size_t>(fileFontIndex) >= FFontList.size()) {
    FWorkbook->AddErrorMsgFmt("Font index %d is not defined; the default font is used.",
                              {fileFontIndex});
    return 0;
  }
  // New slots get -2 for unresolved, because -1 is itself a valid cached answer (a hole in the
  // list). Slots resolved earlier are kept when the list has grown.
  if (FFontMap.size() < FFontList.size()) FFontMap.resize(FFontList.size(), -2);
  int32_t& slot = FFontMap[fileFontIndex];
  if (slot != -2) return slot;
  const TsFont* f = FFontList[fileFontIndex].get();
  if (!f) return slot = -1;
  // An equal font already in the workbook is reused, so several file fonts may map to the same
  // index.
  int32_t i = FWorkbook->FindFont(f->FontName, f->Size, f->Style, f->Color, f->Position);
  if (i < 0) i = FWorkbook->AddFont(f->FontName, f->Size, f->Style, f->Color, f->Position);
  return slot = i;
}

void TsSpreadBIFFReader::FillEmptyFontName(TsFont& font) {
  if (!font.FontName.empty()) return;
  const TsFont* def = FWorkbook->GetDefaultFont();
  font.FontName = def && !def->FontName.empty() ? def->FontName : std::string("Arial");
  // The name is filled in for each such font; only the message is limited to the first.
  if (FEmptyFontNameLogged) return;
  FEmptyFontNameLogged = true;
  FWorkbook->AddErrorMsgFmt("A font without a name was read; it takes the default font name \"%s\".",
                            {font.FontName});
}

// The palette can change while the globals are read, so colours are kept as indexes until the end
// and replaced here in one pass. It has to run before ResolveXFFonts, which compares fonts by
// their colours.
void TsSpreadBIFFReader::FixColors() {
  auto fix = [this](TsColor& c) {
    // The low 24 bits of such a colour are the palette index; other colours are left as they are,
    // so a second run changes nothing already resolved.
    if (IsPaletteIndexColor(c)) c = FPalette.GetColor(static_cast<int32_t>(c & 0xFFFFFF));
  };
  for (auto& f : FFontList)
    if (f) fix(f->Color);
  for (int32_t i = 0; i < FWorkbook->GetFontCount(); ++i) {
    const TsFont* f = FWorkbook->GetFont(i);
    if (!f || !IsPaletteIndexColor(f->Color)) continue;
    // The workbook hands out its fonts read-only, so the change is made on a copy and put back
    // under the same index, which keeps references to the font valid.
    TsFont copy = *f;
    fix(copy.Color);
    FWorkbook->ReplaceFont(i, copy.FontName, copy.Size, copy.Style, copy.Color, copy.Position);
  }
  for (TsCellFormat& fmt : FCellFormatList) {
    fix(fmt.Background.FgColor);
    fix(fmt.Background.BgColor);
    for (auto& b : fmt.BorderStyles) fix(b.Color);
  }
  // Cached entries point at workbook formats made with the old colours, so they must be resolved
  // afresh.
  InvalidateXFCache();
}

// ---------------------------------------------------------------------------------------------
// Strings

std::string TsSpreadBIFFReader::ConvertFromCodePage(std::string_view bytes) const {
  // Without a code page from the file, the text is taken as cp1252.
  return ConvertEncodingToUTF8(bytes, FCodePage.empty() ? std::string_view("cp1252") : FCodePage);
}

std::string TsSpreadBIFFReader::ReadString8BitLen(TBIFFCursor& c) {
  // The length counts bytes in the code page, not characters of the result: the single cp1252 byte
  // 0xE9 becomes two bytes in UTF-8.
  uint8_t len = c.U8();
  std::string_view s = c.Chars(len);
  return ConvertFromCodePage(s);
}

}  // namespace orla
