// The edit history of one workbook: undo and redo of user actions, one step per action.
//
// A step keeps, from before the action, the content of what the action declares it will change:
// the cells of some ranges of a sheet (value, text with its runs, formula, format index, comment,
// hyperlink, merged ranges and array formulas reaching into the ranges, styled empty
// positions), the records of some rows and columns, or a sheet's name. Undo swaps the current
// content of those places with the kept one, so the step then holds what redo swaps back: the
// history never copies a whole sheet for a step, and a step of one cell costs about one cell.
// Structural steps keep their inverse plus what the action destroys: the rows and columns a
// deletion removes with everything on them, formulas elsewhere that the deletion turned to
// #REF!, a removed sheet whole, and of every sheet the rule formats, validations, filter,
// print ranges, panes, image anchors and links into the workbook that the inverse would not
// give back as they were (ranges that lost lines, rule formulas rewritten).
//
// How a command records itself:
//   - content:   BeginStep(name, sheet, ranges[, rows, cols]) before the first write, then the
//                writes, then EndStep(). Several sheets: AddScope() between Begin and End.
//                TsEditStepGuard does Begin/End for a scope (End also when an exception passes,
//                so what was changed before it stays undoable).
//   - rows/cols: BeginRowColStep(name, sheet, rows, insert, index, count) right before
//                TsWorksheet::InsertRows/DeleteRows/InsertCols/DeleteCols, EndStep() after it
//                (a refused change raises: call CancelStep() then, nothing is recorded).
//                Cells of a range: BeginCellShiftStep around InsertCells/DeleteCells alike.
//   - sheets:    RecordAddSheet after adding; BeginRemoveSheet before removing and EndStep
//                after; RecordRenameSheet and RecordMoveSheet after the change.
//   - other:     RecordCustom for state outside the workbook (the program's own), with the
//                two functions that undo and redo it.
// Undo and Redo recalculate once (with the workbook's automatic calculation) and name the
// sheet the step changed, for the caller to show and repaint. A new step drops what could be
// redone. The history holds at most MaxSteps steps and MaxBytes bytes of kept content; the
// oldest steps go first (the newest always stays). It knows nothing of files: saving keeps it,
// the owner clears it when it loads or makes a new workbook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orla/model/types.h"

namespace orla {

class TsWorksheet;
class TsWorkbook;

// Row or column spans (first, last), inclusive.
using TsLineSpans = std::vector<std::pair<uint32_t, uint32_t>>;

class TsEditHistory {
 public:
  explicit TsEditHistory(TsWorkbook* book);
  ~TsEditHistory();
  TsEditHistory(const TsEditHistory&) = delete;
  TsEditHistory& operator=(const TsEditHistory&) = delete;

  static constexpr size_t kDefaultMaxSteps = 100;
  static constexpr size_t kDefaultMaxBytes = size_t{100} << 20;
  size_t MaxSteps = kDefaultMaxSteps;
  size_t MaxBytes = kDefaultMaxBytes;

  // Moves a sheet from one index to another as the workbook's own sheet move does (3D
  // references follow). Needed to undo a sheet move and to put a removed sheet back anywhere
  // but at the end; without it those steps are refused with EReVuriradedoz.
  std::function<void(int32_t from, int32_t to)> MoveSheet;
  // After a step was recorded, undone or redone, and after Clear (menu texts follow it).
  std::function<void()> OnChange;

  // ---- Recording ------------------------------------------------------------------------
  void BeginStep(const std::string& name, TsWorksheet* sheet, const TsCellRangeArray& ranges,
                 const TsLineSpans& rows = {}, const TsLineSpans& cols = {});
  // A BeginStep while a step is open joins it (its places are kept from then on); the open
  // step ends with the outermost EndStep.
  // The open content step keeps the tables of its sheet as well (a table made or changed
  // with the cells): undo and redo put them back before the cells.
  void KeepSheetTables();
  // Another sheet's places for the open step.
  void AddScope(TsWorksheet* sheet, const TsCellRangeArray& ranges, const TsLineSpans& rows = {},
                const TsLineSpans& cols = {});
  void BeginRowColStep(const std::string& name, TsWorksheet* sheet, bool rows, bool insert,
                       uint32_t index, uint32_t count);
  // The same for TsWorksheet::InsertCells/DeleteCells of range (vertical: shifted down or up).
  void BeginCellShiftStep(const std::string& name, TsWorksheet* sheet, const TsCellRange& range,
                          bool vertical, bool insert);
  void BeginRemoveSheet(const std::string& name, TsWorksheet* sheet);
  // Ends the open step and makes it the newest; nothing without an open step.
  void EndStep();
  // Drops the open step without recording it (the action was refused and changed nothing).
  void CancelStep();
  // Puts back what the open content step kept and drops it, recording nothing: the trial of a
  // value that must leave no trace. The cells are written anew (pointers to them go stale)
  // and the workbook recalculates once. Refused (EReVuriradedoz) for a step of another kind
  // or one joined to an outer step; nothing without an open step.
  void RollBackStep();
  bool InStep() const { return open_ != nullptr; }

  void RecordAddSheet(const std::string& name, TsWorksheet* sheet);
  void RecordRenameSheet(const std::string& name, TsWorksheet* sheet, const std::string& oldName);
  void RecordMoveSheet(const std::string& name, int32_t from, int32_t to);
  void RecordCustom(const std::string& name, std::function<void()> undo, std::function<void()> redo,
                    size_t bytes = 0);

  // ---- Undo and redo ----------------------------------------------------------------------
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The name of the step Undo (Redo) would take back (do again), "" when none.
  std::string UndoName() const;
  std::string RedoName() const;
  // False when there is nothing to undo (redo). Returns the sheet the step changed through
  // sheet (nullptr when none stays, e.g. after undoing an added sheet).
  bool Undo(TsWorksheet** sheet = nullptr);
  bool Redo(TsWorksheet** sheet = nullptr);
  void Clear();

  size_t UndoCount() const { return undo_.size(); }
  size_t RedoCount() const { return redo_.size(); }
  // Bytes of kept content of all steps, and of the newest undo step (0 when none).
  size_t BytesUsed() const;
  size_t NewestStepBytes() const;

  struct TStep;

 private:
  void Push(std::unique_ptr<TStep> step);
  void Trim();
  bool Swap(bool undo, TsWorksheet** sheet);
  // Drops from a structural step what its inverse gives back by itself.
  void KeepWhatChanged(TStep& step);

  TsWorkbook* book_;
  std::deque<std::unique_ptr<TStep>> undo_;
  std::vector<std::unique_ptr<TStep>> redo_;
  std::unique_ptr<TStep> open_;
  size_t bytes_ = 0;
  int32_t depth_ = 0;
};

// BeginStep ... EndStep for a scope; a guard of a null history does nothing. An exception
// leaving the scope cancels the open step instead: the library changes nothing where it raises.
class TsEditStepGuard {
 public:
  TsEditStepGuard(TsEditHistory* history, const std::string& name, TsWorksheet* sheet,
                  const TsCellRangeArray& ranges, const TsLineSpans& rows = {},
                  const TsLineSpans& cols = {});
  ~TsEditStepGuard();
  TsEditStepGuard(const TsEditStepGuard&) = delete;
  TsEditStepGuard& operator=(const TsEditStepGuard&) = delete;

 private:
  TsEditHistory* history_;
  int exceptions_;
};

}  // namespace orla
