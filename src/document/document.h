// The open document of the program, apart from any window: one workbook with its edit history
// and search engine, the file it came from, whether it differs from that file, and the sheet
// shown. New, load, save, undo and redo live here; the commands (the other files of this
// folder) change the workbook through it, each as one undo step. A window listens to the
// events below and never owns the model itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orla/model/edit_history.h"
#include "orla/model/search.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

// What a command works on: the sheet, its current cell and the selected ranges (sheet
// coordinates). Ranges empty: the current cell alone.
struct TsSelection {
  TsWorksheet* Sheet = nullptr;
  uint32_t Row = 0, Col = 0;
  TsCellRangeArray Ranges;

  // The ranges, or the current cell as a range when none are selected; empty without a sheet.
  TsCellRangeArray Cells() const;
  // The rectangle spanning the current cell and every range.
  TsCellRange Block() const;
};

class TsDocument {
 public:
  // A new empty document (see New).
  TsDocument();
  ~TsDocument();
  TsDocument(const TsDocument&) = delete;
  TsDocument& operator=(const TsDocument&) = delete;

  // ---- The document as a whole -----------------------------------------------------------
  // An empty workbook of one sheet, no file name, unmodified, a fresh history.
  void New();
  // Replaces the document by the file's content, the format found from content and
  // extension. On failure the error passes on; the old document is gone then, the workbook
  // holds what was read before the failure, the file name is empty and Modified false.
  // APartial loads what fits a file that repeats more cells than the workbook's budget.
  void Load(const std::string& AFileName, bool APartial = false);
  // Writes to AFileName (empty: the document's own file; nothing without one), the format
  // from the extension, replacing the file. FileName and Modified change only after a
  // successful write.
  void Save(const std::string& AFileName = {});
  // Replaces the document by a workbook read elsewhere: no file name, unmodified, its first
  // sheet shown, a fresh history.
  void Take(std::unique_ptr<TsWorkbook> ABook);

  // ---- Undo and redo ---------------------------------------------------------------------
  bool CanUndo() const;
  bool CanRedo() const;
  // Takes back (does again) the newest step; false when there is none. ASheet, when given,
  // receives the sheet the step changed (to show). A step the history refuses raises
  // EReVuriradedoz and leaves the document as it was.
  bool Undo(TsWorksheet** ASheet = nullptr);
  bool Redo(TsWorksheet** ASheet = nullptr);
  // The names of the steps Undo and Redo would take ("Paste"), "" when there is none.
  std::string UndoName() const;
  std::string RedoName() const;
  // A change of the program's own state outside the workbook (a window's extent) as a step
  // among the document's, AName: AUndo takes it back, ARedo does it again. The workbook is not
  // touched and the document stays as modified as it was.
  void RecordOwnStep(const std::string& AName, std::function<void()> AUndo, std::function<void()> ARedo);

  // ---- State -----------------------------------------------------------------------------
  TsWorkbook* Workbook() const { return FWorkbook.get(); }
  TsEditHistory* History() const { return FHistory.get(); }
  TsSearchEngine* SearchEngine() const { return FSearch.get(); }
  const std::string& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  // A change of value calls OnModifiedChanged.
  void SetModified(bool AValue);
  // The sheet shown; nullptr when the workbook has none (after a failed load).
  TsWorksheet* Sheet() const { return FSheet; }
  // Negative: the first sheet not hidden (the first when all are); beyond the last: the last
  // sheet. Returns the sheet now shown.
  TsWorksheet* ShowSheet(int32_t AIndex);
  void ShowSheet(TsWorksheet* ASheet);
  int32_t SheetCount() const;
  int32_t SheetIndex() const;
  // A chart sheet of the workbook (its index in TsWorkbook::ChartSheets) shown instead of a
  // worksheet: Sheet() is nullptr meanwhile, so that no command of cells finds a sheet to
  // work on. Showing a worksheet ends it. False (nothing changes) for an index out of range.
  bool ShowChartSheet(int32_t AIndex);
  // The chart sheet shown, -1 (nullptr) when a worksheet is.
  int32_t ChartSheetIndex() const { return FChartSheet; }
  TsChartSheet* ChartSheet() const;

  // ---- Events ----------------------------------------------------------------------------
  // New and Load replaced the workbook, its history and search engine (also when the load
  // then fails): pointers to the old ones are gone.
  std::function<void()> OnReplaced;
  std::function<void()> OnModifiedChanged;
  // A step was recorded, undone or redone, or the history was replaced.
  std::function<void()> OnHistoryChanged;
  // A cell of the shown sheet changed (its change notice); every change of any sheet also
  // marks the document modified.
  std::function<void(TsWorksheet* ASheet, uint32_t ARow, uint32_t ACol)> OnCellChanged;

 private:
  // A fresh workbook (ABook, or a new one), history and search engine; the old ones destroyed
  // in the right order.
  void Replace(std::unique_ptr<TsWorkbook> ABook = nullptr);
  void Hook(TsWorksheet* ASheet);
  // After undo or redo: the shown sheet is one the workbook still holds.
  void AfterStep(TsWorksheet* AChanged);

  std::unique_ptr<TsWorkbook> FWorkbook;
  std::unique_ptr<TsEditHistory> FHistory;
  std::unique_ptr<TsSearchEngine> FSearch;  // over FWorkbook, so destroyed first
  TsWorksheet* FSheet = nullptr;
  int32_t FChartSheet = -1;
  std::string FFileName;
  bool FModified = false;
};

}  // namespace orla
