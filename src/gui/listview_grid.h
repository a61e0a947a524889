// A read-only table of texts shown by the toolkit's list: one list entry per row, one list
// column per table column. The texts stay in the grid; the list fetches them by the entry's
// position whenever it draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orla/gui/group.h"
#include "orla/gui/list.h"

namespace orla {

struct TGridCell {
  std::string Text;
  int32_t Data = 0;  // kept for the owner; the grid never reads it
};

struct TGridColumn {
  std::string Title;
  std::vector<TGridCell> Cells;  // one per row
};

using TGridColumns = std::vector<TGridColumn>;

class TMUIStringGrid : public TMUIListView {
 public:
  TMUIStringGrid();
  ~TMUIStringGrid() override;
  const char* ClassName() const override { return "TMUIStringGrid"; }
  void AfterCreateObject() override;

  void SetNumColumns(int32_t ACount);
  int32_t NumColumns() const { return static_cast<int32_t>(Columns.size()); }
  void SetNumRows(int32_t ARows);
  int32_t NumRows() const { return FNumRows; }
  // Ignored outside the table.
  void SetCell(int32_t ACol, int32_t ARow, const std::string& AText);
  std::string Cell(int32_t ACol, int32_t ARow) const;
  bool ShowLines() const { return FShowLines; }
  void SetShowLines(bool AValue);
  void SetShowTitle(bool AValue);
  // The list's active entry, -1 without one or before the list exists.
  int32_t GetRow();
  void SetRow(int32_t ARow);
  bool GetQuiet() const;
  void SetQuiet(bool AValue);
  // The list format the columns make.
  const std::string& Format() const;

  // Column titles are written by the owner directly.
  TGridColumns Columns;

 private:
  void UpdateFormat();
  void InsertRows();

  int32_t FNumRows = 0;
  bool FShowLines = false;
  std::vector<std::string> FRowTexts;
};

}  // namespace orla
