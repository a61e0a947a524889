// The modeless window that finds text in the whole workbook and replaces it, one match at a
// time or all at once, with or without a question per cell.
#pragma once

#include "orla/app/grid/office_grid.h"
#include "orla/gui/area.h"
#include "orla/gui/gadget.h"
#include "orla/gui/image.h"
#include "orla/gui/window.h"
#include "orla/model/search.h"

namespace orla {

class TSearchWin : public TMUIWindow {
 public:
  TSearchWin();
  const char* ClassName() const override { return "TSearchWin"; }

  // Opens the window on the document the grid shows: the grid goes to each match.
  void ShowSearch(TsDocument& ADocument, TOfficeGrid* AGrid);
  bool IsReplace();

  TsDocument* Document = nullptr;
  TOfficeGrid* Grid = nullptr;
  TMUIString* SearchEdit = nullptr;
  TMUIString* ReplaceEdit = nullptr;
  TMUICheckmark* ReplaceCheck = nullptr;
  TMUICheckmark* ReplaceAllCheck = nullptr;
  TMUICheckmark* ConfirmCheck = nullptr;
  TMUIButton* FindButton = nullptr;
  TMUIButton* FindNextButton = nullptr;
  // The last match; FoundSheet is nullptr before the first search and after the end.
  TsWorksheet* FoundSheet = nullptr;
  uint32_t FoundRow = 0, FoundCol = 0;

 private:
  void ReplaceToggle(TObject* Sender);
  void FindClick(TObject* Sender);
  void FindNextClick(TObject* Sender);
  void ConfirmReplacement(TsSearchEngine* Engine, TsWorksheet* Sheet, uint32_t Row, uint32_t Col,
                          const std::string& SearchText, const std::string& ReplaceText, TsReplaceAnswer& Answer);
  void Attach();
  void Forget();
  // Shows the match's sheet (when another is shown) and makes the cell the current one.
  void GoTo(TsWorksheet* Sheet, uint32_t Row, uint32_t Col);
  // After a replace run that changed cells: every visible cell repainted.
  void AfterReplace();
  // Remembers the match for Find Next and makes it the current cell.
  void ShowMatch(bool Replaced, TsWorksheet* Sheet, uint32_t Row, uint32_t Col);

  TsSearchParams FSearch;
  TsReplaceParams FReplace;
  // A replacement was asked about during the current run: a match existed even when the
  // answers left every cell alone.
  bool FAsked = false;
};

}  // namespace orla
