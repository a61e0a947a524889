// Base classes of the worksheet and the workbook: what every sheet and book has before the
// cell stores and format lists come in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orla/base/format_settings.h"
#include "orla/model/helpers.h"
#include "orla/model/types.h"

namespace orla {

class TsBasicWorksheet {
 public:
  TsBasicWorksheet() = default;
  virtual ~TsBasicWorksheet() = default;
  TsBasicWorksheet(const TsBasicWorksheet&) = delete;
  TsBasicWorksheet& operator=(const TsBasicWorksheet&) = delete;

  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name) = 0;

  // False for no cell.
  bool HasHyperlink(const TCell* cell) const {
    return cell != nullptr && cell->Flags.Contains(cfHyperlink);
  }
  bool IsProtected() const { return Options.Contains(soProtected); }

  TsSheetOptions Options;
  TsWorksheetProtections Protection = DEFAULT_SHEET_PROTECTION;

 protected:
  std::string FName;
};

// The locale settings a workbook starts with. The library never reads the process locale:
// these are the library's defaults, already UTF-8.
TFormatSettings InitUTF8FormatSettings();

class TsBasicWorkbook {
 public:
  TsBasicWorkbook() : FormatSettings(InitUTF8FormatSettings()) {}
  virtual ~TsBasicWorkbook() = default;
  TsBasicWorkbook(const TsBasicWorkbook&) = delete;
  TsBasicWorkbook& operator=(const TsBasicWorkbook&) = delete;

  // Appends one line to the error log.
  void AddErrorMsg(std::string msg) { ErrorMsgList.push_back(std::move(msg)); }
  // Formats the text ("%d", "%s", "%0:s", ... see FormatText) and appends it as one line.
  void AddErrorMsgFmt(std::string_view fmt, std::initializer_list<TsFormatArg> args) {
    ErrorMsgList.push_back(FormatText(fmt, args));
  }
  bool IsProtected() const { return !Protection.Empty(); }
  // What a reader skipped of a file (charts, macros, pivot tables, ...): one error-log line
  // "Not loaded: <kind>." per kind per read, however often the reader meets it.
  void NoteDropped(std::string_view kind) {
    for (const std::string& k : DroppedKinds)
      if (k == kind) return;
    DroppedKinds.emplace_back(kind);
    ErrorMsgList.push_back("Not loaded: " + std::string(kind) + ".");
  }

  // A sheet a reader skipped, of a kind not loaded ("chart sheets"): the kind is noted once
  // and its line names each such sheet, "Not loaded: chart sheets ("Chart1", "Chart2").".
  void NoteDroppedSheet(std::string_view kind, std::string_view name) {
    NoteDropped(kind);
    const std::string head = "Not loaded: " + std::string(kind);
    for (auto it = ErrorMsgList.rbegin(); it != ErrorMsgList.rend(); ++it) {
      std::string& line = *it;
      if (line.size() <= head.size() || line.compare(0, head.size(), head) != 0) continue;
      if (line[head.size()] == '.') {
        line = head + " (\"" + std::string(name) + "\").";
        return;
      }
      if (line[head.size()] != ' ') continue;  // another kind that begins alike
      if (line.size() < 2000)
        line.insert(line.size() - 2, ", \"" + std::string(name) + "\"");
      else if (line.compare(line.size() - 7, 7, ", ...).") != 0)
        line.insert(line.size() - 2, ", ...");  // a book of thousands: the first ones named
      return;
    }
  }

  // The error log: non-fatal problems of reading, writing and calculation, one per line.
  std::vector<std::string> ErrorMsgList;
  // The kinds NoteDropped logged since the error log was last cleared.
  std::vector<std::string> DroppedKinds;
  std::string FileName;
  int32_t FormatID = -1;  // the file format last read, -1 none
  // Cells a read may make from a file's run-length forms (a cell or a row repeated N times),
  // counted over the whole workbook; cells the file writes one by one do not count. Beyond
  // it the read fails, or with PartialLoads keeps what fits and says so in LoadIncomplete.
  uint64_t RepeatCellBudget = 4000000;
  bool PartialLoads = false;
  // What a partial load left out and from where; empty when the last read was complete.
  std::string LoadIncomplete;
  TsWorkbookOptions Options;
  TsWorkbookProtections Protection;   // empty when unprotected
  TsSizeUnits Units = suMillimeters;  // unit of row heights and column widths
  TFormatSettings FormatSettings;
};

}  // namespace orla
