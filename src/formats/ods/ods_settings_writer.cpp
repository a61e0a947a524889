// settings.xml: the active table, grid and header visibility, and per sheet the cursor, the
// frozen panes and the zoom.
#include <cmath>

#include "orla/formats/common/view_zoom.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

namespace {

// Builds settings.xml in one pass over the workbook: WriteSettings opens the part, writes the
// items for the whole view, then one map entry per worksheet, and closes the part. Item and
// IntItem each append a single typed config-item to the output string. Item does not escape its
// value, so callers pass text that is already fit for XML. The nesting opened at the start is
// closed by one literal at the end, so a change to either must be matched in the other.
void Item(std::string& out, const char* name, const char* type, std::string_view value) {
  out += "<config:config-item config:name=\"";
  out += name;
  out += "\" config:type=\"";
  out += type;
  out += "\">";
  out += value;
  out += "</config:config-item>";
}

void IntItem(std::string& out, const char* name, const char* type, int64_t value) {
  Item(out, name, type, std::to_string(value));
}

}  // namespace

void TsSpreadOpenDocWriter::WriteSettings() {
  BeginPart("settings.xml");
  FOut += kDecl;
  FOut += "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
          " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
          " xmlns:ooo=\"http://openoffice.org/2004/office\">";
  FOut += "<office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
          "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>";
  TsWorksheet* active = FWorkbook->ActiveWorksheet();
  // The name is cleaned and then escaped here, because Item appends it as it is. Without an active
  // sheet the item is still written, with the name Table1.
  Item(FOut, "ActiveTable", "string",
       active ? UTF8TextToXMLText(CleanText(active->GetName(), nullptr, false)) : std::string("Table1"));
  // The view-wide flags hold only if all sheets agree: with three sheets and one lacking
  // soShowGridLines, ShowGrid becomes false here, and the per-sheet items below keep the
  // difference. A workbook without sheets leaves both true.
  bool grid = true, headers = true;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* s = FWorkbook->GetWorksheetByIndex(i);
    grid = grid && s->Options.Contains(soShowGridLines);
    headers = headers && s->Options.Contains(soShowHeaders);
  }
  Item(FOut, "ZoomValue", "int", "100");
  Item(FOut, "PageViewZoomValue", "int", "100");
  Item(FOut, "ShowPageBreakPreview", "boolean", "false");
  Item(FOut, "ShowGrid", "boolean", grid ? "true" : "false");
  Item(FOut, "HasColumnRowHeaders", "boolean", headers ? "true" : "false");
  FOut += "<config:config-item-map-named config:name=\"Tables\">";
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* s = FWorkbook->GetWorksheetByIndex(i);
    FOut += "<config:config-item-map-entry config:name=\"";
    AppendXMLText(FOut, CleanText(s->GetName(), nullptr, false));
    FOut += "\">";
    // Pane sizes are counts, so with two frozen columns the value 2 is also the zero-based index
    // of the first column right of the split.
    const int64_t cols = s->LeftPaneWidth, rows = s->TopPaneHeight;
    // A cursor needs both coordinates. If either is missing, both are replaced by the first cell
    // beyond the panes, which is 0, 0 when there are none.
    if (s->ActiveRow == ROWCOL_NONE || s->ActiveCol == ROWCOL_NONE) {
      IntItem(FOut, "CursorPositionX", "int", cols);
      IntItem(FOut, "CursorPositionY", "int", rows);
    } else {
      IntItem(FOut, "CursorPositionX", "int", s->ActiveCol);
      IntItem(FOut, "CursorPositionY", "int", s->ActiveRow);
    }
    // The modes stay 0 unless soHasFrozenPanes is set, even if pane sizes are present. One frozen
    // column and no row gives 2, 0 and range 3; one frozen row and no column gives 0, 2 and leaves
    // range at 2.
    int hMode = 0, vMode = 0, range = 2;
    if (s->Options.Contains(soHasFrozenPanes)) {
      if (cols > 0 && rows > 0) {
        hMode = vMode = 2;
        range = 3;
      } else if (cols > 0) {
        hMode = 2;
        range = 3;
      } else if (rows > 0) {
        vMode = 2;
      }
    }
    IntItem(FOut, "HorizontalSplitMode", "short", hMode);
    IntItem(FOut, "VerticalSplitMode", "short", vMode);
    IntItem(FOut, "HorizontalSplitPosition", "int", cols);
    IntItem(FOut, "VerticalSplitPosition", "int", rows);
    IntItem(FOut, "ActiveSplitRange", "short", range);
    Item(FOut, "PositionLeft", "int", "0");
    IntItem(FOut, "PositionRight", "int", cols);
    Item(FOut, "PositionTop", "int", "0");
    IntItem(FOut, "PositionBottom", "int", rows);
    Item(FOut, "ZoomType", "short", "0");
    IntItem(FOut, "ZoomValue", "int", ZoomPercentToWrite(*s));
    // Each sheet's own, so that one hidden grid does not hide all.
    Item(FOut, "ShowGrid", "boolean", s->Options.Contains(soShowGridLines) ? "true" : "false");
    Item(FOut, "HasColumnRowHeaders", "boolean", s->Options.Contains(soShowHeaders) ? "true" : "false");
    FOut += "</config:config-item-map-entry>";
    FlushIfFull();
  }
  FOut += "</config:config-item-map-named></config:config-item-map-entry></config:config-item-map-indexed>"
          "</config:config-item-set></office:settings></office:document-settings>";
  EndPart();
}

}  // namespace orla
