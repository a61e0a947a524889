// Loading and saving of the workbook: choosing the format, preparing the workbook, running one
// reader or writer of the installed file formats.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "orla/base/streams.h"
#include "orla/base/text.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/workbook_io.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// A regular file (or anything but a directory) that exists.
bool FileExists(const std::string& fileName) {
  struct stat st;
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Runs a reader with notifications off and the read flag set; on success the caches are
// rebuilt, formulas calculated when the book calculates automatically, and the format noted.
template <class Read>
void RunReader(TsWorkbook& book, TsSpreadFormatID formatID, Read read) {
  book.PrepareBeforeReading();
  book.ReadWriteFlag = rwfRead;
  ++book.NotificationLock;
  try {
    read();
    AdoptFilterDatabaseNames(book);
    for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
      TsWorksheet* sheet = book.GetWorksheetByIndex(i);
      sheet->MarkArraysAfterReading();
      // The unused tail of the last large slab goes back: a loaded sheet rarely grows much.
      sheet->Cells.ReleaseUnused();
    }
    if (const TsFormulaEngine* engine = FormulaEngineOrNull()) engine->ReviewReadFormulas(book);
    book.UpdateCaches();
    if (book.Options.Contains(boAutoCalc)) book.CalcFormulas();
    book.FormatID = formatID;
  } catch (...) {
    book.ReadWriteFlag = rwfNormal;
    --book.NotificationLock;
    throw;
  }
  book.ReadWriteFlag = rwfNormal;
  --book.NotificationLock;
  if (book.OnOpenWorkbook) book.OnOpenWorkbook(&book);
}

}  // namespace

void TsWorkbook::PrepareBeforeReading() {
  RemoveAllData();
  if (Options.Contains(boVirtualMode) && !OnReadCellData)
    throw EReVuriradedoz(
        "Reading in virtual mode needs the event handler \"OnReadCellData\".");
}

void TsWorkbook::PrepareBeforeWriting() {
  ErrorMsgList.clear();
  UpdateCaches();
  // One calculation brings every sheet up to date.
  if (Options.Contains(boCalcBeforeSaving)) CalcFormulas();
  if (Options.Contains(boVirtualMode)) {
    bool any = false;
    for (const auto& s : FWorksheets) any = any || static_cast<bool>(s->OnWriteCellData);
    if (!any)
      throw EReVuriradedoz(
          "Writing in virtual mode needs a sheet with the event handler \"OnWriteCellData\".");
  }
}

void TsWorkbook::GetFormatIDsFromContent(const std::string& fileName, TsSpreadFormatIDArray& ids) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  GetFormatIDsFromStream(&stream, ids);
}

void TsWorkbook::GetFormatIDsFromStream(TStream* stream, TsSpreadFormatIDArray& ids) {
  ids.clear();
  if (!stream) return;
  ids = WorkbookFileFormats().FormatsFromContent(*stream);
}

void TsWorkbook::ReadFromFileAutoDetect(const std::string& fileName, const std::string& password,
                                        TsStreamParams params) {
  if (!FileExists(fileName))
    throw EReVuriradedozReader("File \"" + fileName + "\" not found.");
  TsSpreadFormatIDArray ids;
  GetFormatIDsFromContent(fileName, ids);
  const TsWorkbookFileFormats& formats = WorkbookFileFormats();
  if (ids.empty()) {
    // No reader recognises the content (binary data, a page without a table, ...): the file
    // is not loaded. The reader of the extension says why when it can; one that reads the
    // data anyway is not believed.
    std::string why;
    const TsSpreadFormatID priority =
        AsciiLower(ExtractFileExt(fileName)) == ".xls" ? sfidBIFF8 : sfidUnknown;
    TsSpreadFormatIDArray byExt = formats.FormatsFromFileName(false, fileName, priority);
    if (!byExt.empty()) {
      try {
        ReadFromFile(fileName, byExt[0], password, params);
        why = "its content is not of the format its extension names";
      } catch (const std::exception& e) {
        why = e.what();
      }
      RemoveAllData();
    } else {
      why = "no reader recognises its content";
    }
    throw EReVuriradedozReader("\"" + fileName + "\" is not a valid spreadsheet file: " + why);
  }

  // Candidates that list the file's extension (any of their extensions) go first, in the
  // order the content check gave them.
  const std::string ext = AsciiLower(ExtractFileExt(fileName));
  std::stable_partition(ids.begin(), ids.end(),
                        [&](TsSpreadFormatID id) { return formats.HasExtension(id, ext); });

  std::string firstError;
  for (TsSpreadFormatID id : ids) {
    try {
      ReadFromFile(fileName, id, password, params);
      return;
    } catch (const EReVuriradedozRepeatBudget&) {
      // The file is of this format, only larger than the caller allows: no other reader is
      // tried, the caller may raise the budget or load partially.
      RemoveAllData();
      throw;
    } catch (const std::exception& e) {
      // The first candidate is the one the extension chose (when any did): its complaint is
      // the one worth reporting.
      if (firstError.empty()) firstError = e.what();
    }
  }
  // Leave no partial data of the last attempt behind.
  RemoveAllData();
  std::string msg = "\"" + fileName + "\" is not a valid spreadsheet file";
  if (!firstError.empty()) msg += ": " + firstError;
  throw EReVuriradedozReader(msg);
}

void TsWorkbook::ReadFromFile(const std::string& fileName, TsSpreadFormatID formatID,
                              const std::string& password, TsStreamParams params) {
  if (!FileExists(fileName))
    throw EReVuriradedozReader("File \"" + fileName + "\" not found.");
  if (formatID == sfidUnknown) {
    ReadFromFileAutoDetect(fileName, password, params);
    return;
  }
  std::unique_ptr<TsWorkbookReader> reader = WorkbookFileFormats().CreateReader(*this, formatID);
  FileName = fileName;
  RunReader(*this, formatID, [&] { reader->ReadFromFile(fileName, password, params); });
}

void TsWorkbook::ReadFromStream(TStream& stream, TsSpreadFormatID formatID, TsStreamParams params) {
  if (formatID == sfidUser)
    throw EReVuriradedozReader(
        "A file format of the program's own is read by its reader, not from a file name.");
  ReadFromStream(stream, formatID, std::string(), params);
}

void TsWorkbook::ReadFromStream(TStream& stream, TsSpreadFormatID formatID,
                                const std::string& password, TsStreamParams params) {
  std::unique_ptr<TsWorkbookReader> reader = WorkbookFileFormats().CreateReader(*this, formatID);
  RunReader(*this, formatID, [&] {
    stream.SetPosition(0);
    reader->ReadFromStream(stream, password, params);
  });
}

namespace {

bool WritesDataValidations(TsSpreadFormatID id) {
  return id == sfidOOXML || id == sfidOpenDocument || id == sfidBIFF8;
}

// Formulas kept as read go back into a file of their own notation only (the writers' choice,
// TsCustomSpreadWriter::KeptFormulaKind); the other formats that hold formulas get their
// values, which one line per sheet says.
void LogKeptFormulas(TsWorkbook& book, TsSpreadFormatID id) {
  TsKeptFormulaKind own;
  switch (id) {
    case sfidOOXML: own = kfExcelText; break;
    case sfidOpenDocument: own = kfOpenDocument; break;
    case sfidBIFF8: own = kfBIFF8; break;
    case sfidBIFF5: own = kfBIFF5; break;
    case sfidBIFF2:
    case sfidExcelXML: own = kfNone; break;
    default: return;  // formats of values alone
  }
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    uint64_t count = 0;
    std::string first;
    sheet->Formulas.ForEach([&](TsFormula* f) {
      if (!f->IsKept() || f->Kept == own) return;
      if (++count > 3) return;
      first += (first.empty() ? "" : ", ") + GetCellString(f->Row, f->Col, rfAllRel);
    });
    if (count == 0) continue;
    book.AddErrorMsg("Sheet \"" + sheet->GetName() + "\": " + std::to_string(count) +
                     (count == 1 ? " formula" : " formulas") + " kept as read from another "
                     "format saved as " + (count == 1 ? "its value" : "their values") + " (" +
                     first + (count > 3 ? ", ..." : "") + ").");
  }
}

// Macros go back only into a file of the kind they came from, whose writer writes them (the
// package writer, which alone tells .xlsm from .xlsx, logs the rest of its own); every other
// save says it drops them.
void LogKeptMacros(TsWorkbook& book, TsSpreadFormatID id) {
  const TsMacroKind kind = book.Macros.Kind;
  if (book.Macros.Empty() || id == sfidOOXML) return;
  if ((id == sfidBIFF8 && kind == mkBIFF) || (id == sfidOpenDocument && kind == mkODS)) return;
  book.AddErrorMsg("Not saved: " + book.Macros.Description() +
                   ": they are kept only for a file of the kind they came from.");
}

// Only the package writer writes charts: every other save names each chart it drops (a
// workbook of thousands gets a bounded log).
void LogDroppedCharts(TsWorkbook& book, TsSpreadFormatID id) {
  if (id == sfidOOXML) return;
  constexpr size_t kMaxLines = 100;
  size_t lines = 0, more = 0;
  auto note = [&](const std::string& line) {
    if (lines++ < kMaxLines) book.AddErrorMsg(line);
    else ++more;
  };
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (size_t k = 0; k < sheet->Charts.Count(); ++k) {
      const TsChart& c = sheet->Charts.At(k);
      note("Not saved: chart \"" + (c.Name.empty() ? "Chart " + std::to_string(k + 1) : c.Name) +
           "\" (" + ChartTypeName(c.Type) + ") of sheet \"" + sheet->GetName() +
           "\": this format holds no charts.");
    }
  }
  for (const TsChartSheet& cs : book.ChartSheets)
    note("Not saved: chart sheet \"" + cs.Name + "\" (" + ChartTypeName(cs.Chart.Type) +
         "): this format holds no charts.");
  if (more > 0) book.AddErrorMsg("Not saved: " + std::to_string(more) + " more charts.");
}

// The package, OpenDocument and BIFF8 writers write pictures (and name those they cannot);
// every other save names each picture it drops.
void LogDroppedPictures(TsWorkbook& book, TsSpreadFormatID id) {
  if (id == sfidOOXML || id == sfidOpenDocument || id == sfidBIFF8) return;
  constexpr size_t kMaxLines = 100;
  size_t lines = 0, more = 0;
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (int32_t k = 0; k < sheet->GetImageCount(); ++k) {
      if (lines++ >= kMaxLines) {
        ++more;
        continue;
      }
      const TsImage& img = *sheet->Images[k];
      book.AddErrorMsg("Not saved: picture " + std::to_string(k + 1) + " at " +
                       GetCellString(img.Row, img.Col) + " of sheet \"" + sheet->GetName() +
                       "\": this format holds no pictures.");
    }
  }
  if (more > 0) book.AddErrorMsg("Not saved: " + std::to_string(more) + " more pictures.");
}

}  // namespace

void TsWorkbook::WriteToFile(const std::string& fileName, TsSpreadFormatID formatID, bool overwrite,
                             TsStreamParams params) {
  std::unique_ptr<TsWorkbookWriter> writer = WorkbookFileFormats().CreateWriter(*this, formatID);
  PrepareBeforeWriting();
  writer->CheckLimitations();
  // Formats without data validations say so instead of dropping them quietly.
  if (!WritesDataValidations(formatID))
    for (int32_t i = 0; i < GetWorksheetCount(); ++i)
      if (!GetWorksheetByIndex(i)->DataValidations.Empty()) {
        AddErrorMsg("Data validations are not written to this format.");
        break;
      }
  LogKeptFormulas(*this, formatID);
  LogKeptMacros(*this, formatID);
  LogDroppedCharts(*this, formatID);
  LogDroppedPictures(*this, formatID);
  ReadWriteFlag = rwfWrite;
  try {
    writer->WriteToFile(fileName, overwrite, params);
  } catch (...) {
    ReadWriteFlag = rwfNormal;
    throw;
  }
  ReadWriteFlag = rwfNormal;
  // Only a save that reached the disk names the workbook's file.
  FileName = fileName;
  FormatID = formatID;
}

void TsWorkbook::WriteToFileByExtension(const std::string& fileName, bool overwrite,
                                        TsStreamParams params) {
  const std::string ext = ExtractFileExt(fileName);
  const TsSpreadFormatID priority = AsciiLower(ext) == ".xls" ? sfidBIFF8 : sfidUnknown;
  TsSpreadFormatIDArray ids = WorkbookFileFormats().FormatsFromFileName(true, fileName, priority);
  if (ids.empty())
    throw EReVuriradedozWriter("Attempting to save a spreadsheet by extension, but the extension " +
                               ext + " is not valid.");
  WriteToFile(fileName, ids[0], overwrite, params);
}

void TsWorkbook::WriteToStream(TStream& stream, TsSpreadFormatID formatID, TsStreamParams params) {
  if (formatID == sfidUser)
    throw EReVuriradedoz(
        "A file format of the program's own is written by its writer, not to a file name.");
  std::unique_ptr<TsWorkbookWriter> writer = WorkbookFileFormats().CreateWriter(*this, formatID);
  PrepareBeforeWriting();
  writer->CheckLimitations();
  // Formats without data validations say so instead of dropping them quietly.
  if (!WritesDataValidations(formatID))
    for (int32_t i = 0; i < GetWorksheetCount(); ++i)
      if (!GetWorksheetByIndex(i)->DataValidations.Empty()) {
        AddErrorMsg("Data validations are not written to this format.");
        break;
      }
  LogKeptFormulas(*this, formatID);
  LogKeptMacros(*this, formatID);
  LogDroppedCharts(*this, formatID);
  LogDroppedPictures(*this, formatID);
  ReadWriteFlag = rwfWrite;
  try {
    writer->WriteToStream(stream, params);
  } catch (...) {
    ReadWriteFlag = rwfNormal;
    throw;
  }
  ReadWriteFlag = rwfNormal;
  FormatID = formatID;
}

namespace {
std::atomic<const TsWorkbookFileFormats*> gFileFormats{nullptr};
}  // namespace

void InstallWorkbookFileFormats(const TsWorkbookFileFormats* formats) {
  gFileFormats.store(formats, std::memory_order_release);
}

const TsWorkbookFileFormats& WorkbookFileFormats() {
  const TsWorkbookFileFormats* f = gFileFormats.load(std::memory_order_acquire);
  if (!f) throw EReVuriradedoz("No file formats are installed.");
  return *f;
}

}  // namespace orla
