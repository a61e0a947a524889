// Copy, cut and paste of cell blocks: the cells as a workbook package (with formats and
// formulas, for this program) and as tab-separated text (for any program).
#include <algorithm>
#include <string>
#include <utility>

#include "orla/app/grid/clipboard.h"
#include "orla/app/grid/office_grid.h"
#include "orla/document/edit_commands.h"
#include "orla/platform/iff.h"

namespace orla {

namespace {

const uint32_t kOXML = tk::MakeID("OXML");
const uint32_t kBODY = tk::MakeID("BODY");

[[maybe_unused]] const bool kRegistered = [] {
  RegisterClipboardFormat(kOXML, kBODY);
  return true;
}();

// A value with a tab, a line break or a quote goes in quotes (inner quotes doubled), as other
// programs write and read cells of tab-separated text.
void AppendTextField(std::string& out, const std::string& value) {
  if (value.find_first_of("\t\r\n\"") == std::string::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char ch : value) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

}  // namespace

bool TOfficeGrid::SelectionBlock(TsCellRange& ARange) {
  bool any = false;
  int64_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  auto widen = [&](int32_t c, int32_t r) {
    if (c < FixedCols || r < FixedRows) return;
    const int64_t sr = r - FixedRows, sc = c - FixedCols;
    if (!any) {
      r1 = r2 = sr;
      c1 = c2 = sc;
      any = true;
      return;
    }
    r1 = std::min(r1, sr);
    r2 = std::max(r2, sr);
    c1 = std::min(c1, sc);
    c2 = std::max(c2, sc);
  };
  if (CurrentCol >= 0 && CurrentRow >= 0) widen(CurrentCol, CurrentRow);
  for (int32_t i = 0; i < SelectionCount(); ++i) {
    const TPoint p = GetSelection(i);
    widen(p.X, p.Y);
  }
  ARange = {uint32_t(r1), uint32_t(c1), uint32_t(r2), uint32_t(c2)};
  return any;
}

void TOfficeGrid::CopyToClipboard() {
  TsCellRange block;
  if (!Workbook() || !Worksheet() || !SelectionBlock(block)) return;
  TsSelection sel;
  sel.Sheet = Worksheet();
  sel.Row = block.Row1;
  sel.Col = block.Col1;
  sel.Ranges = {block};
  TClipData entries;
  if (std::string package = orla::CopyCells(FDocument, sel); !package.empty())
    entries.push_back({kOXML, kBODY, std::move(package)});
  std::string text;
  {
    FormulaTextOff formulas(ShowFormulas);
    for (uint64_t r = block.Row1; r <= block.Row2; ++r) {
      for (uint64_t c = block.Col1; c <= block.Col2; ++c) {
        if (c > block.Col1) text += '\t';
        AppendTextField(text, CellText(Worksheet()->FindCell(uint32_t(r), uint32_t(c))));
      }
      text += '\n';
    }
  }
  if (!text.empty()) entries.push_back({tk::ID_FTXT, tk::ID_CHRS, std::move(text)});
  if (!entries.empty()) WriteClipboard(entries, 0);
}

void TOfficeGrid::CutToClipboard() {
  if (!Worksheet()) return CopyToClipboard();
  const bool was = InUpdate;
  BeginUpdate();
  try {
    orla::CutCells(FDocument, Selection(), [this] { CopyToClipboard(); });
    for (int32_t i = 0; i < SelectionCount(); ++i) {
      const TPoint p = GetSelection(i);
      InvalidateCell(p.X, p.Y);
    }
  } catch (...) {
    if (!was) EndUpdate();
    throw;
  }
  if (!was) EndUpdate();
}

void TOfficeGrid::PasteFromClipboard() {
  if (!Workbook() || !Worksheet()) return;
  const bool was = InUpdate;
  BeginUpdate();
  try {
    TClipData entries;
    ReadClipboard(entries, 0);
    TsPasteContent content;
    for (TClipEntry& e : entries) {
      if (e.Data.empty()) continue;
      if (e.FormType == kOXML) content.Package = std::move(e.Data);
      if (e.FormType == tk::ID_FTXT) content.Text = std::move(e.Data);
    }
    orla::PasteCells(FDocument, Selection(), content);
    // The paste notified one cell; every visible cell may have changed.
    RedrawAllFlag = true;
  } catch (...) {
    RedrawAllFlag = true;
    if (!was) EndUpdate();
    throw;
  }
  if (!was) EndUpdate();
}

}  // namespace orla
