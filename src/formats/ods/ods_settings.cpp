#include "formats/ods/ods_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/exceptions.h"
#include "base/text.h"
#include "formats/ods/ods_util.h"
#include "io/crypto_names.h"
#include "io/xml_utils.h"
#include "model/workbook.h"
#include "model/worksheet.h"

namespace orla {

namespace {

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxCols = 16384;

void Item(std::string& out, const char* name, const char* type, const std::string& value) {
  out += "<config:config-item config:name=\"";
  out += name;
  out += "\" config:type=\"";
  out += type;
  out += "\">";
  out += value;
  out += "</config:config-item>";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string ItemText(const pugi::xml_node& item) { return item.text().get(); }

int64_t ItemInt(const pugi::xml_node& item) {
  const std::string s = ItemText(item);
  double v = 0;
  if (!OdsStrToFloat(s, v) || std::isnan(v) || v != std::trunc(v))
    throw EReVuriradedozReader(FormatText("Invalid integer \"%s\" in settings item \"%s\".",
                                          {s, item.attribute("config:name").value()}));
  return static_cast<int64_t>(std::clamp(v, -1e12, 1e12));
}

}  // namespace

std::string OdsSettingsXML(const TsWorkbook& book) {
  bool allGrid = true, allHeaders = true;
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    const TsWorksheet* s = book.GetWorksheetByIndex(i);
    allGrid = allGrid && s->Options.Contains(soShowGridLines);
    allHeaders = allHeaders && s->Options.Contains(soShowHeaders);
  }
  const TsWorksheet* active = book.ActiveWorksheet();
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
      " xmlns:ooo=\"http://openoffice.org/2004/office\" office:version=\"1.2\">"
      "<office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
      "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>";
  Item(out, "ActiveTable", "string",
       active ? UTF8TextToXMLText(active->GetName()) : std::string("Table1"));
  Item(out, "ZoomValue", "int", "100");
  Item(out, "PageViewZoomValue", "int", "100");
  Item(out, "ShowPageBreakPreview", "boolean", "false");
  Item(out, "ShowGrid", "boolean", Bool(allGrid));
  Item(out, "HasColumnRowHeaders", "boolean", Bool(allHeaders));
  out += "<config:config-item-map-named config:name=\"Tables\">";
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    const TsWorksheet* s = book.GetWorksheetByIndex(i);
    const bool frozen = s->Options.Contains(soHasFrozenPanes);
    const int32_t cols = frozen ? std::max(s->LeftPaneWidth, 0) : 0;
    const int32_t rows = frozen ? std::max(s->TopPaneHeight, 0) : 0;
    out += "<config:config-item-map-entry config:name=\"";
    AppendXMLText(out, s->GetName());
    out += "\">";
    const bool noCursor = s->ActiveRow == ROWCOL_NONE || s->ActiveCol == ROWCOL_NONE;
    Item(out, "CursorPositionX", "int", std::to_string(noCursor ? cols : int64_t{s->ActiveCol}));
    Item(out, "CursorPositionY", "int", std::to_string(noCursor ? rows : int64_t{s->ActiveRow}));
    int hMode = 0, vMode = 0, range = 2;
    if (cols > 0 && rows > 0) hMode = vMode = 2, range = 3;
    else if (cols > 0) hMode = 2, range = 3;
    else if (rows > 0) vMode = 2;
    Item(out, "HorizontalSplitMode", "short", std::to_string(hMode));
    Item(out, "VerticalSplitMode", "short", std::to_string(vMode));
    Item(out, "HorizontalSplitPosition", "int", std::to_string(cols));
    Item(out, "VerticalSplitPosition", "int", std::to_string(rows));
    Item(out, "ActiveSplitRange", "short", std::to_string(range));
    Item(out, "PositionLeft", "int", "0");
    Item(out, "PositionRight", "int", std::to_string(cols));
    Item(out, "PositionTop", "int", "0");
    Item(out, "PositionBottom", "int", std::to_string(rows));
    Item(out, "ZoomType", "short", "0");
    const double zoom = book.Options.Contains(boWriteZoomFactor) && std::isfinite(s->ZoomFactor)
                            ? std::nearbyint(std::clamp(s->ZoomFactor, 0.0, 100.0) * 100)
                            : 100;
    Item(out, "ZoomValue", "int", std::to_string(static_cast<int64_t>(zoom)));
    // Each sheet's own grid and headers, so that one hidden grid does not hide all.
    Item(out, "ShowGrid", "boolean", Bool(s->Options.Contains(soShowGridLines)));
    Item(out, "HasColumnRowHeaders", "boolean", Bool(s->Options.Contains(soShowHeaders)));
    out += "</config:config-item-map-entry>";
  }
  out += "</config:config-item-map-named></config:config-item-map-entry>"
         "</config:config-item-map-indexed></config:config-item-set></office:settings>"
         "</office:document-settings>";
  return out;
}

std::string ReadOdsSettings(const pugi::xml_node& documentSettings, TsWorkbook& book) {
  std::string activeTable;
  pugi::xml_node settings = documentSettings.child("office:settings");
  bool viewGrid = true, viewHeaders = true;
  // Sheets that name their own grid or headers; the rest take the view's.
  std::vector<int> ownGrid(static_cast<size_t>(book.GetWorksheetCount()), -1);
  std::vector<int> ownHeaders(ownGrid.size(), -1);
  for (pugi::xml_node set = settings.child("config:config-item-set"); set;
       set = set.next_sibling("config:config-item-set")) {
    if (std::string_view(set.attribute("config:name").value()) != "ooo:view-settings") continue;
    for (pugi::xml_node views = set.child("config:config-item-map-indexed"); views;
         views = views.next_sibling("config:config-item-map-indexed")) {
      if (std::string_view(views.attribute("config:name").value()) != "Views") continue;
      for (pugi::xml_node entry = views.child("config:config-item-map-entry"); entry;
           entry = entry.next_sibling("config:config-item-map-entry")) {
        for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling()) {
          const std::string_view cn = c.name();
          const std::string name = AsciiLower(c.attribute("config:name").value());
          if (cn == "config:config-item") {
            if (name == "activetable") activeTable = ItemText(c);
            else if (name == "showgrid") viewGrid = ItemText(c) != "false";
            else if (name == "hascolumnrowheaders") viewHeaders = ItemText(c) != "false";
            continue;
          }
          if (cn != "config:config-item-map-named" || name != "tables") continue;
          for (pugi::xml_node t = c.child("config:config-item-map-entry"); t;
               t = t.next_sibling("config:config-item-map-entry")) {
            const std::string_view sheetName = t.attribute("config:name").value();
            if (sheetName.empty()) continue;
            TsWorksheet* sheet = book.GetWorksheetByName(sheetName);
            if (!sheet) continue;
            const size_t si = static_cast<size_t>(book.GetWorksheetIndex(sheet));
            int64_t curX = 0, curY = 0, hMode = 0, vMode = 0, hPos = 0, vPos = 0;
            double zoom = 100;
            for (pugi::xml_node it = t.child("config:config-item"); it;
                 it = it.next_sibling("config:config-item")) {
              const std::string_view n = it.attribute("config:name").value();
              if (n == "CursorPositionX") curX = ItemInt(it);
              else if (n == "CursorPositionY") curY = ItemInt(it);
              else if (n == "HorizontalSplitMode") hMode = ItemInt(it);
              else if (n == "VerticalSplitMode") vMode = ItemInt(it);
              else if (n == "HorizontalSplitPosition") hPos = ItemInt(it);
              else if (n == "VerticalSplitPosition") vPos = ItemInt(it);
              else if (n == "ShowGrid" && si < ownGrid.size()) ownGrid[si] = ItemText(it) != "false";
              else if (n == "HasColumnRowHeaders" && si < ownHeaders.size())
                ownHeaders[si] = ItemText(it) != "false";
              else if (n == "ZoomValue") {
                const std::string z = ItemText(it);
                if (!OdsStrToFloat(z, zoom))
                  throw EReVuriradedozReader(
                      FormatText("Invalid number \"%s\" in settings item \"ZoomValue\".", {z}));
              }
            }
            if (hMode == 2 || vMode == 2) {
              sheet->Options.Include(soHasFrozenPanes);
              sheet->LeftPaneWidth =
                  hMode == 2 ? static_cast<int32_t>(std::clamp<int64_t>(hPos, 0, kMaxCols - 1)) : 0;
              sheet->TopPaneHeight =
                  vMode == 2 ? static_cast<int32_t>(std::clamp<int64_t>(vPos, 0, kMaxRows - 1)) : 0;
            } else {
              sheet->Options.Exclude(soHasFrozenPanes);
            }
            sheet->SelectCell(static_cast<uint32_t>(std::clamp<int64_t>(curY, 0, kMaxRows - 1)),
                              static_cast<uint32_t>(std::clamp<int64_t>(curX, 0, kMaxCols - 1)));
            if (std::isfinite(zoom) && zoom > 0) sheet->SetZoomFactor(std::min(zoom, 10000.0) / 100);
          }
        }
      }
    }
  }
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* s = book.GetWorksheetByIndex(i);
    const size_t k = static_cast<size_t>(i);
    const bool grid = k < ownGrid.size() && ownGrid[k] >= 0 ? ownGrid[k] != 0 : viewGrid;
    const bool headers = k < ownHeaders.size() && ownHeaders[k] >= 0 ? ownHeaders[k] != 0 : viewHeaders;
    if (!grid) s->Options.Exclude(soShowGridLines);
    if (!headers) s->Options.Exclude(soShowHeaders);
  }
  return activeTable;
}

namespace {

std::string KeyAttrs(const TsCryptoInfo& info) {
  std::string out;
  if (!info.PasswordHash.empty()) {
    out += " table:protection-key=\"";
    AppendXMLText(out, info.PasswordHash);
    out += '"';
  }
  const std::string alg = AlgorithmToStr(info.Algorithm, 1);
  if (!alg.empty()) {
    out += " table:protection-key-digest-algorithm=\"";
    AppendXMLText(out, alg);
    out += '"';
  }
  return out;
}

void ReadKey(const pugi::xml_node& node, TsCryptoInfo& info) {
  info = TsCryptoInfo{};
  info.PasswordHash = node.attribute("table:protection-key").value();
  std::string_view alg = node.attribute("table:protection-key-digest-algorithm").value();
  info.Algorithm = StrToAlgorithm(alg.substr(0, 255));
}

bool IsTrue(const pugi::xml_attribute& a) {
  const std::string v = AsciiLower(a.value());
  return v == "true" || v == "1";
}

}  // namespace

std::string OdsDocumentProtectionAttrs(const TsWorkbook& book) {
  if (!book.Protection.Contains(bpLockStructure)) return {};
  return " table:structure-protected=\"true\"" + KeyAttrs(book.CryptoInfo);
}

std::string OdsSheetProtectionAttrs(const TsWorksheet& sheet) {
  if (!sheet.IsProtected()) return {};
  return " table:protected=\"true\"" + KeyAttrs(sheet.CryptoInfo);
}

std::string OdsSheetProtectionElement(const TsWorksheet& sheet) {
  if (!sheet.IsProtected()) return {};
  std::string out = "<loext:table-protection";
  if (!sheet.Protection.Contains(spSelectUnlockedCells))
    out += " loext:select-unprotected-cells=\"true\"";
  if (!sheet.Protection.Contains(spSelectLockedCells)) out += " loext:select-protected-cells=\"true\"";
  out += "/>";
  return out;
}

void ReadOdsDocumentProtection(const pugi::xml_node& spreadsheet, TsWorkbook& book) {
  if (!IsTrue(spreadsheet.attribute("table:structure-protected"))) return;
  book.Protection.Include(bpLockStructure);
  ReadKey(spreadsheet, book.CryptoInfo);
}

void ReadOdsSheetProtection(const pugi::xml_node& table, TsWorksheet& sheet) {
  if (!IsTrue(table.attribute("table:protected"))) {
    sheet.Protect(false);
    return;
  }
  TsWorksheetProtections p = DEFAULT_SHEET_PROTECTION;
  const pugi::xml_node tp = table.child("loext:table-protection");
  p.Set(spSelectUnlockedCells, !IsTrue(tp.attribute("loext:select-unprotected-cells")));
  p.Set(spSelectLockedCells, !IsTrue(tp.attribute("loext:select-protected-cells")));
  sheet.Protection = p;
  sheet.Protect(true);
  ReadKey(table, sheet.CryptoInfo);
}

}  // namespace orla
