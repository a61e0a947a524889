/*
 * Carries view settings from the file into the sheets, and translates protection and criteria
 * settings between XML attributes and the model in both directions. The view settings find their
 * sheets by name, so the sheets must exist before they are read. Workbook and sheet protection
 * share one pair of helpers for the password hash and its algorithm, and the key is handled only
 * when the lock itself is on. The writing functions return pieces of XML text for the caller to
 * place, and the reading ones change the workbook, sheet or settings passed in.
 */
#include "orla/formats/ods/ods_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/io/crypto_names.h"
#include "orla/io/xml_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Kept as int64_t so that the clamps below work on the wide values of ItemInt before these are
// narrowed.
constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxCols = 16384;

std::string ItemText(const pugi::xml_node& item) { return item.text().get(); }

int64_t ItemInt(const pugi::xml_node& item) {
  const std::string s = ItemText(item);
  double v = 0;
  // A whole number is required: "3" passes, "2.5" and plain words raise the exception, which ends
  // the reading of the settings.
  if (!OdsStrToFloat(s, v) || std::isnan(v) || v != std::trunc(v))
    throw EReVuriradedozReader(FormatText("Invalid integer \"%s\" in settings item \"%s\".",
                                          {s, item.attribute("config:name").value()}));
  // Casting a double outside the int64_t range is undefined, so 1e300 is first brought down to
  // 1e12. That is still far beyond any sheet, and the callers clamp positions to the sheet
  // themselves.
  return static_cast<int64_t>(std::clamp(v, -1e12, 1e12));
}

}  // namespace

std::string ReadOdsSettings(const pugi::xml_node& settings, TsWorkbook& book) {
  std::string activeTable;
  bool viewGrid = true, viewHeaders = true;
  // Sheets that name their own grid or headers; the rest take the view's.
  std::vector<int> ownGrid(static_cast<size_t>(book.GetWorksheetCount()), -1);
  // -1 means the sheet has no item of its own, 0 off and 1 on. The choice waits until the end,
  // because a view's own items may come after its table entries.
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
          // Names at view level are compared in lower case; the item names inside a table entry
          // further down must match exactly.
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
            // Fresh for each table entry, so nothing carries over from the sheet before. Missing
            // items leave the cursor at the first cell, the panes unfrozen and the zoom at 100.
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
              else if (n == "TabColor") {
                // 0xRRGGBB; -1 (or anything outside) is no colour.
                const int64_t v = ItemInt(it);
                // The file has red in the high byte, TsColor has it in the low one, so the outer
                // bytes change places: 0xFF8000 becomes 0x0080FF. Other values leave the tab
                // colour as it is.
                if (v >= 0 && v <= 0xFFFFFF)
                  sheet->TabColor = static_cast<TsColor>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
              }
              else if (n == "HasColumnRowHeaders" && si < ownHeaders.size())
                ownHeaders[si] = ItemText(it) != "false";
              else if (n == "ZoomValue") {
                // Parsed here and not through ItemInt, so a fractional zoom such as 87.5 is
                // accepted.
                const std::string z = ItemText(it);
                if (!OdsStrToFloat(z, zoom))
                  throw EReVuriradedozReader(
                      FormatText("Invalid number \"%s\" in settings item \"ZoomValue\".", {z}));
              }
            }
            // Mode 2 in either direction freezes the panes, and a direction without it gets size
            // 0. Horizontal mode 2 at position 3 with vertical mode 0 gives a left pane of 3 and a
            // top pane of 0.
            if (hMode == 2 || vMode == 2) {
              sheet->Options.Include(soHasFrozenPanes);
              sheet->LeftPaneWidth =
                  hMode == 2 ? static_cast<int32_t>(std::clamp<int64_t>(hPos, 0, kMaxCols - 1)) : 0;
              sheet->TopPaneHeight =
                  vMode == 2 ? static_cast<int32_t>(std::clamp<int64_t>(vPos, 0, kMaxRows - 1)) : 0;
            } else {
              sheet->Options.Exclude(soHasFrozenPanes);
            }
            // Clamped before the cast to unsigned: row -5 becomes 0 and row 2000000 becomes
            // 1048575, where a bare cast would turn -5 into a huge row.
            sheet->SelectCell(static_cast<uint32_t>(std::clamp<int64_t>(curY, 0, kMaxRows - 1)),
                              static_cast<uint32_t>(std::clamp<int64_t>(curX, 0, kMaxCols - 1)));
            SetZoomFromFile(*sheet, zoom);
          }
        }
      }
    }
  }
  // Covers the sheets without a table entry too. Options are taken away but not added: a sheet
  // whose own ShowGrid is true keeps its grid lines although the view says false.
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
  // Hash and algorithm are left out independently, so a lock without a password writes no
  // protection-key attribute.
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
  // Cleared first, so that no field of an earlier key survives beside the new hash.
  info = TsCryptoInfo{};
  info.PasswordHash = node.attribute("table:protection-key").value();
  std::string_view alg = node.attribute("table:protection-key-digest-algorithm").value();
  // Cuts an overlong name to 255 characters. Position 0 is valid for an empty view too, so a
  // missing attribute does not throw.
  info.Algorithm = StrToAlgorithm(alg.substr(0, 255));
}

// A missing attribute reads as an empty string in pugixml and so counts as false.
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
  // The model's flags are prohibitions and the attributes are permissions, so a flag that is
  // absent is written as "true". With both flags set the element is written without attributes.
  if (!sheet.Protection.Contains(spSelectUnlockedCells))
    out += " loext:select-unprotected-cells=\"true\"";
  if (!sheet.Protection.Contains(spSelectLockedCells)) out += " loext:select-protected-cells=\"true\"";
  out += "/>";
  return out;
}

void ReadOdsDocumentProtection(const pugi::xml_node& spreadsheet, TsWorkbook& book) {
  // Leaves an existing lock and key untouched when the attribute is not true, unlike the sheet
  // version below, which switches protection off.
  if (!IsTrue(spreadsheet.attribute("table:structure-protected"))) return;
  book.Protection.Include(bpLockStructure);
  ReadKey(spreadsheet, book.CryptoInfo);
}

void ReadOdsSheetProtection(const pugi::xml_node& table, TsWorksheet& sheet) {
  if (!IsTrue(table.attribute("table:protected"))) {
    sheet.Protect(false);
    return;
  }
  // Starts from the defaults; the file decides just the two selection flags, inverted as in the
  // writer. Without the child element both attributes read as false, so both prohibitions are set.
  TsWorksheetProtections p = DEFAULT_SHEET_PROTECTION;
  const pugi::xml_node tp = table.child("loext:table-protection");
  p.Set(spSelectUnlockedCells, !IsTrue(tp.attribute("loext:select-unprotected-cells")));
  p.Set(spSelectLockedCells, !IsTrue(tp.attribute("loext:select-protected-cells")));
  sheet.Protection = p;
  sheet.Protect(true);
  // Replaces CryptoInfo even when the table has no key. ReadTableProtection depends on knowing
  // this: it passes a made-up table without key attributes and puts the saved CryptoInfo back
  // afterwards.
  ReadKey(table, sheet.CryptoInfo);
}

TsCriteriaSettings OdsDefaultCriteriaSettings() {
  TsCriteriaSettings s;
  s.RegularExpressions = true;
  s.Wildcards = false;
  s.WholeCell = true;
  s.CaseSensitive = true;
  s.PatternsMatchNumbers = true;
  return s;
}

void ReadOdsCriteriaSettings(const pugi::xml_node& node, TsCriteriaSettings& out) {
  out = OdsDefaultCriteriaSettings();
  // These three settings default to true, so just the literal "false" changes them; a missing or
  // odd value keeps the default. Wildcards default to false and are tested for "true" instead.
  auto isFalse = [&](const char* name) {
    return std::string_view(node.attribute(name).value()) == "false";
  };
  if (isFalse("table:case-sensitive")) out.CaseSensitive = false;
  if (isFalse("table:search-criteria-must-apply-to-whole-cell")) out.WholeCell = false;
  if (isFalse("table:use-regular-expressions")) out.RegularExpressions = false;
  if (std::string_view(node.attribute("table:use-wildcards").value()) == "true") {
    out.Wildcards = true;
    // Comes after the regular-expression attribute, so wildcards win even when the file has both
    // switched on.
    out.RegularExpressions = false;
  }
}

std::string OdsCriteriaSettingsXML(const TsCriteriaSettings& s, TsNullDate nullDate) {
  auto flag = [](bool on) { return on ? "\"true\"" : "\"false\""; };
  std::string out = "<table:calculation-settings table:case-sensitive=";
  out += flag(s.CaseSensitive);
  out += " table:search-criteria-must-apply-to-whole-cell=";
  out += flag(s.WholeCell);
  out += " table:use-regular-expressions=";
  // Written as false when wildcards are on, so that the file does not carry both and reads back
  // with the same outcome.
  out += flag(s.RegularExpressions && !s.Wildcards);
  out += " table:use-wildcards=";
  out += flag(s.Wildcards);
  // With the default day the element has no child and is closed at once. Of the other values,
  // nd19040101 gives 1904-01-01 and the rest 1900-01-01, two of the dates ReadDateMode accepts.
  if (nullDate == nd18991230) return out + "/>";
  out += "><table:null-date table:date-value=\"";
  out += nullDate == nd19040101 ? "1904-01-01" : "1900-01-01";
  out += "\"/></table:calculation-settings>";
  return out;
}

}  // namespace orla
