/*
 * Holds one workbook together with the history and search engine built on it, and tracks which
 * sheet is shown. New, Load and Take all go through Replace, which swaps the three objects as a
 * unit, and then choose a sheet and reset the modified flag. Either a worksheet pointer or a chart
 * sheet index is current, and setting one clears the other. Undo and redo run the history first
 * and then repair the shown sheet, because a step may have removed it.
 */
#include "orla/document/document.h"

#include <algorithm>
#include <utility>

namespace orla {

TsCellRangeArray TsSelection::Cells() const {
  if (!Sheet) return {};
  if (!Ranges.empty()) return Ranges;
  return {TsCellRange{Row, Col, Row, Col}};
}

TsCellRange TsSelection::Block() const {
  TsCellRange b{Row, Col, Row, Col};
  for (const TsCellRange& r : Ranges) {
    // A range may have its corners in either order, so both rows enter both comparisons: current
    // row 5 with a range from row 8 to row 3 gives rows 3 to 8.
    b.Row1 = std::min({b.Row1, r.Row1, r.Row2});
    b.Col1 = std::min({b.Col1, r.Col1, r.Col2});
    b.Row2 = std::max({b.Row2, r.Row1, r.Row2});
    b.Col2 = std::max({b.Col2, r.Col1, r.Col2});
  }
  return b;
}

TsDocument::TsDocument() { New(); }

TsDocument::~TsDocument() {
  // The search engine and the history were built on a raw pointer to the workbook, so they go
  // before it.
  FSearch.reset();
  FHistory.reset();
  FWorkbook.reset();
}

// Leaves FModified alone and does not call OnReplaced; the callers do both once the document is in
// the state they want to announce.
void TsDocument::Replace(std::unique_ptr<TsWorkbook> ABook) {
  FSearch.reset();
  FHistory.reset();
  // Cleared before the workbook dies, since the pointer refers to a sheet the workbook owns.
  FSheet = nullptr;
  FChartSheet = -1;
  FWorkbook.reset();
  FFileName.clear();
  FWorkbook = ABook ? std::move(ABook) : std::make_unique<TsWorkbook>();
  FWorkbook->Options.Include(boAutoCalc);
  FHistory = std::make_unique<TsEditHistory>(FWorkbook.get());
  FHistory->MoveSheet = [this](int32_t from, int32_t to) { FWorkbook->MoveWorksheet(from, to); };
  // Looks up OnHistoryChanged at each call, so a listener attached after the history was created
  // is still reached.
  FHistory->OnChange = [this] {
    if (OnHistoryChanged) OnHistoryChanged();
  };
  FSearch = std::make_unique<TsSearchEngine>(FWorkbook.get());
  // Listeners run here with no sheet shown yet, and from New even before the workbook has one.
  if (OnHistoryChanged) OnHistoryChanged();
}

void TsDocument::New() {
  Replace();
  FSheet = FWorkbook->AddWorksheet("My Worksheet");
  Hook(FSheet);
  SetModified(false);
  if (OnReplaced) OnReplaced();
}

void TsDocument::Load(const std::string& AFileName, bool APartial) {
  Replace();
  // The old document is gone: nothing is left to be saved.
  SetModified(false);
  FWorkbook->Options.Include(boReadFormulas);
  FWorkbook->PartialLoads = APartial;
  // Announced before reading, so listeners drop their old pointers even if the read throws.
  // Sheet() is nullptr at this moment.
  if (OnReplaced) OnReplaced();
  FWorkbook->ReadFromFileAutoDetect(AFileName);
  ShowSheet(-1);
  // Reached only after a successful read; an exception leaves the name empty, as Replace set it.
  FFileName = AFileName;
  SetModified(false);
}

void TsDocument::Take(std::unique_ptr<TsWorkbook> ABook) {
  Replace(std::move(ABook));
  ShowSheet(-1);
  SetModified(false);
  if (OnReplaced) OnReplaced();
}

void TsDocument::Save(const std::string& AFileName) {
  const std::string target = AFileName.empty() ? FFileName : AFileName;
  if (target.empty()) return;
  // If this throws, the name and the modified flag below stay as they were.
  FWorkbook->WriteToFileByExtension(target, true);
  FFileName = target;
  SetModified(false);
}

bool TsDocument::CanUndo() const { return FHistory->CanUndo(); }
bool TsDocument::CanRedo() const { return FHistory->CanRedo(); }

bool TsDocument::Undo(TsWorksheet** ASheet) {
  if (!FHistory->CanUndo()) return false;
  TsWorksheet* sheet = nullptr;
  // An exception from the history leaves here before the shown sheet or the modified flag is
  // touched.
  FHistory->Undo(&sheet);
  AfterStep(sheet);
  if (ASheet) *ASheet = sheet;
  SetModified(true);
  return true;
}

bool TsDocument::Redo(TsWorksheet** ASheet) {
  if (!FHistory->CanRedo()) return false;
  TsWorksheet* sheet = nullptr;
  FHistory->Redo(&sheet);
  AfterStep(sheet);
  if (ASheet) *ASheet = sheet;
  SetModified(true);
  return true;
}

std::string TsDocument::UndoName() const { return FHistory->UndoName(); }
std::string TsDocument::RedoName() const { return FHistory->RedoName(); }

void TsDocument::RecordOwnStep(const std::string& AName, std::function<void()> AUndo, std::function<void()> ARedo) {
  FHistory->RecordCustom(AName, std::move(AUndo), std::move(ARedo));
}

void TsDocument::AfterStep(TsWorksheet* AChanged) {
  // A shown chart sheet stays shown through a step of no worksheet (one of its own) while it
  // is there; a step that changed a worksheet shows that sheet.
  if (FChartSheet >= 0) {
    if (!AChanged && size_t(FChartSheet) < FWorkbook->ChartSheets.size()) return;
    // FSheet is nullptr while a chart sheet is shown, so the search below finds nothing and a
    // worksheet gets chosen.
    FChartSheet = -1;
  }
  // A step that took the shown sheet away (undoing its adding, redoing its removal) leaves
  // the sheet it changed, or the first one, shown: never a sheet that is gone.
  bool present = false;
  // Only compares addresses: FSheet may point to a destroyed sheet here and must not be
  // dereferenced before it is found in the workbook.
  for (int32_t i = 0; i < SheetCount() && !present; ++i) present = FWorkbook->GetWorksheetByIndex(i) == FSheet;
  if (present) return;
  if (AChanged && FWorkbook->GetWorksheetIndex(AChanged) >= 0)
    ShowSheet(AChanged);
  else
    ShowSheet(-1);
}

void TsDocument::SetModified(bool AValue) {
  // Repeated calls with the same value raise no event, so a run of cell changes notifies once.
  if (AValue == FModified) return;
  FModified = AValue;
  if (OnModifiedChanged) OnModifiedChanged();
}

TsWorksheet* TsDocument::ShowSheet(int32_t AIndex) {
  // The first sheet is the first one not hidden from the tabs (the very first when all are).
  if (AIndex < 0)
    for (int32_t i = 0; i < SheetCount(); ++i) {
      const TsWorksheet* s = FWorkbook->GetWorksheetByIndex(i);
      if (!s->Options.Contains(soHidden) && !s->Options.Contains(soVeryHidden)) {
        AIndex = i;
        break;
      }
    }
  // Still negative only when no sheet is visible. With three sheets and the first hidden, -1
  // became 1 above; an index of 7 gives the last sheet.
  TsWorksheet* sheet = AIndex < 0               ? FWorkbook->GetFirstWorksheet()
                       : AIndex < SheetCount() ? FWorkbook->GetWorksheetByIndex(AIndex)
                                                : FWorkbook->GetLastWorksheet();
  ShowSheet(sheet);
  return FSheet;
}

void TsDocument::ShowSheet(TsWorksheet* ASheet) {
  // Null is accepted and leaves no worksheet shown.
  FSheet = ASheet;
  FChartSheet = -1;
  if (ASheet) Hook(ASheet);
}

bool TsDocument::ShowChartSheet(int32_t AIndex) {
  if (AIndex < 0 || size_t(AIndex) >= FWorkbook->ChartSheets.size()) return false;
  // The index is checked first, so a refused call keeps the current sheet.
  FSheet = nullptr;
  FChartSheet = AIndex;
  return true;
}

TsChartSheet* TsDocument::ChartSheet() const {
  // Checked again on each call, because the list can shrink after the index was set. The pointer
  // goes into a vector, so inserting or erasing chart sheets can invalidate it.
  return FChartSheet >= 0 && size_t(FChartSheet) < FWorkbook->ChartSheets.size()
             ? &FWorkbook->ChartSheets[size_t(FChartSheet)]
             : nullptr;
}

int32_t TsDocument::SheetCount() const { return FWorkbook->GetWorksheetCount(); }

int32_t TsDocument::SheetIndex() const { return FSheet ? FWorkbook->GetWorksheetIndex(FSheet) : -1; }

// Showing a sheet again simply replaces its handler with an equal one.
void TsDocument::Hook(TsWorksheet* ASheet) {
  ASheet->OnChangeCell = [this](TsWorksheet* s, uint32_t row, uint32_t col) {
    SetModified(true);
    // Sheets shown earlier keep their handler, so their changes still mark the document modified,
    // but only the sheet now shown is reported.
    if (s == FSheet && OnCellChanged) OnCellChanged(s, row, col);
  };
}

}  // namespace orla
