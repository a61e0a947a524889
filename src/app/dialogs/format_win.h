// The modeless window that gives the current cell, or the selected block, a number format:
// categories, ready-made codes shown as samples, the format string and a preview of the cell.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orla/app/grid/office_grid.h"
#include "orla/gui/draw_panel.h"
#include "orla/gui/gadget.h"
#include "orla/gui/image.h"
#include "orla/gui/listview_grid.h"
#include "orla/gui/window.h"
#include "orla/model/types.h"

namespace orla {

// The monetary symbol the currency codes show; read from the user's locale when the first
// format window is built (empty keeps "$").
extern std::string CurrencySymbol;

class TFormatWin : public TMUIWindow {
 public:
  static const char* const CategoryNames[9];
  static const TsNumberFormat CategoryFormats[9];

  TFormatWin();
  ~TFormatWin() override;
  const char* ClassName() const override { return "TFormatWin"; }

  bool ShowFormat();
  // Renders -123.456 (a date/time code: now) in sample mode, the cell's value or text otherwise.
  // Raises for a format string the parser rejects.
  void FormatSample(std::string& AText, const std::string& AFormat, bool ASample);

  TMUIStringGrid* CategoryList = nullptr;
  TMUIStringGrid* CodeList = nullptr;
  TMUIString* FormatEdit = nullptr;
  std::vector<std::string> Codes;
  TMUIBitmap* Preview = nullptr;
  std::unique_ptr<TDrawBuffer> PreviewBuffer;
  // The document formatted and the grid whose current cell and selection it formats.
  TsDocument* Document = nullptr;
  TOfficeGrid* Grid = nullptr;
  int32_t CellCol = 0, CellRow = 0;
  // The current cell's number as a serial of the workbook's date base, and as the day a date
  // format shows.
  double CellValue = NAN, CellDay = NAN;
  std::string CellText;
  TsCellRangeArray Range;
  TsNumberFormat NumFormat = nfFixed;
  // The cells the last OK wrote (sheet coordinates, column by column).
  std::vector<std::pair<uint32_t, uint32_t>> Written;

 private:
  void CategoryClick(TObject* Sender);
  void CodeClick(TObject* Sender);
  void UpdatePreview(TObject* Sender);
  void OKClick(TObject* Sender);
  void CancelClick(TObject* Sender);
};

}  // namespace orla
