// Copy, cut and paste of cell blocks: the cells as a workbook package (with formats and
// formulas, for this program) and as tab-separated text (for any program).
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "orla/app/grid/clipboard.h"
#include "orla/app/grid/office_grid.h"
#include "orla/base/streams.h"
#include "orla/io/csv.h"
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

// Rows and columns a clipboard text spans past its first cell: its lines and the most tabs of
// a line. Quoted line breaks count as lines too, which only widens the answer.
void TextExtent(const std::string& AText, uint64_t& ARows, uint64_t& ACols) {
  ARows = ACols = 0;
  uint64_t tabs = 0;
  size_t end = AText.find('\0');
  if (end == std::string::npos) end = AText.size();
  for (size_t i = 0; i < end; ++i) {
    if (AText[i] == '\t') ACols = std::max(ACols, ++tabs);
    if (AText[i] == '\n' && i + 1 < end) {
      ++ARows;
      tabs = 0;
    }
  }
}

}  // namespace

TsCellRangeArray TOfficeGrid::PasteRanges(const std::string& AText, const std::string& APackage) {
  TsCellRangeArray ranges = SelectionRanges();
  if (ranges.empty()) return ranges;
  uint64_t rows = 0, cols = 0;
  if (!APackage.empty()) {
    try {
      TsWorkbook clip;
      TMemoryStream stream(APackage);
      TsStreamParams params;
      params.Include(spClipboard);
      clip.ReadFromStream(stream, sfidOOXML, params);
      if (TsWorksheet* src = clip.GetWorksheetByIndex(0); src && src->GetCellCount() > 0) {
        rows = uint64_t{src->GetLastRowIndex(true)} - src->GetFirstRowIndex(true);
        cols = uint64_t{src->GetLastColIndex(true)} - src->GetFirstColIndex(true);
      }
    } catch (const EReVuriradedoz&) {
      // The paste itself reports a package it cannot read.
    }
  } else {
    TextExtent(AText, rows, cols);
  }
  TsCellRange& r = ranges[0];
  r.Row2 = uint32_t(std::min<uint64_t>(uint64_t{r.Row2} + rows, kMaxArrayRow));
  r.Col2 = uint32_t(std::min<uint64_t>(uint64_t{r.Col2} + cols, kMaxArrayCol));
  return ranges;
}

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
  Worksheet()->SetSelection({block});
  Workbook()->SelectSheet(Worksheet());
  TClipData entries;
  {
    TMemoryStream stream;
    Workbook()->CopyToClipboardStream(&stream, sfidOOXML);
    if (stream.GetSize() > 0) entries.push_back({kOXML, kBODY, stream.TakeData()});
  }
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
  // The step begins before the copy, which moves the sheet's cursor and selection.
  TsEditStepGuard step(History(), "Cut", Worksheet(), SelectionRanges());
  CopyToClipboard();
  const bool was = InUpdate;
  BeginUpdate();
  try {
    TsCellWriteBatch batch(Worksheet());
    bool any = false;
    TPoint last{0, 0};
    for (int32_t i = 0; i < SelectionCount(); ++i) {
      const TPoint p = GetSelection(i);
      if (p.X < FixedCols || p.Y < FixedRows) continue;
      // The whole cell goes (format, formula, comment, hyperlink); a blank one stays.
      Worksheet()->DeleteCell(Worksheet()->GetCell(uint32_t(p.Y - FixedRows), uint32_t(p.X - FixedCols)));
      SetCellText(p.X, p.Y, "");
      InvalidateCell(p.X, p.Y);
      last = p;
      any = true;
    }
    if (any) batch.Finish(uint32_t(last.Y - FixedRows), uint32_t(last.X - FixedCols));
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
    const TClipEntry *oxml = nullptr, *ftxt = nullptr;
    for (const TClipEntry& e : entries) {
      if (e.Data.empty()) continue;
      if (e.FormType == kOXML) oxml = &e;
      if (e.FormType == tk::ID_FTXT) ftxt = &e;
    }
    // One step for the cells the block can reach: the selection and the block's extent
    // from it (a text block's lines and tabs, else the package's cells). It begins before
    // the sheet's cursor and selection are set for the paste.
    TsEditStepGuard step(oxml || ftxt ? History() : nullptr, "Paste", Worksheet(),
                         PasteRanges(ftxt ? ftxt->Data : std::string(), oxml && !ftxt ? oxml->Data : std::string()));
    TsCellRange block;
    if (SelectionCount() > 0 && SelectionBlock(block)) Worksheet()->SetSelection({block});
    else Worksheet()->SetSelection({});
    if (CurrentCol >= FixedCols && CurrentRow >= FixedRows)
      Worksheet()->SelectCell(uint32_t(CurrentRow - FixedRows), uint32_t(CurrentCol - FixedCols));
    Workbook()->SelectSheet(Worksheet());
    bool pasted = false;
    if (oxml) {
      TMemoryStream stream(oxml->Data);
      try {
        Workbook()->PasteFromClipboardStream(&stream, sfidOOXML, coCopyCell);
        pasted = true;
      } catch (const EReVuriradedozReader&) {
        // A package another program put there that cannot be read: its text form is pasted.
        if (!ftxt) throw;
      }
    }
    if (!pasted && ftxt) {
      std::string text = ftxt->Data.substr(0, std::min(ftxt->Data.size(), std::strlen(ftxt->Data.c_str())));
      // Other programs put cells as tab-separated text; a ";" or "," is part of a value.
      TMemoryStream stream(std::move(text));
      const char delimiter = CSVParams().Delimiter;
      CSVParams().Delimiter = '\t';
      try {
        Workbook()->PasteFromClipboardStream(&stream, sfidCSV, coCopyCell);
      } catch (...) {
        CSVParams().Delimiter = delimiter;
        throw;
      }
      CSVParams().Delimiter = delimiter;
    }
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
