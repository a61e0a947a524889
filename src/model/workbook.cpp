/*
 * Keeps a workbook's sheets, fonts, formats, defined names, tables and embedded objects, together
 * with the lookup indexes and formulas that depend on them. Sheets are addressed by position, so
 * the sheet list, the folded names and the name index must change in step. Removing or moving a
 * sheet corrects parsed formulas first, then the lists, then tables, names and the calculator, and
 * writes formula texts from the parsed forms near the end. Edits are noted in a calculator created
 * on demand and evaluated later, unless OnCalcWorkbook is set to do the calculation. Lock counters
 * hold back notifications, calculation and text rebuilding while a step is half done.
 */
#include "orla/model/workbook.h"

#include <absl/container/flat_hash_set.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "orla/base/streams.h"
#include "orla/model/font_metrics.h"
#include "orla/model/formula_engine.h"
#include "orla/model/helpers.h"
#include "orla/model/rule_texts.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_list.h"

namespace orla {

namespace {

// Sheet names compare case-insensitively by the Unicode rules (full case folding).
std::string FoldName(std::string_view name) {
  std::string out;
  // Full folding can change the length: "Straße" and "STRASSE" both become "strasse" and so count
  // as the same sheet name.
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

// Shifts only A to Z. The bytes of multi-byte UTF-8 characters lie outside that range and pass
// through unchanged, so non-ASCII letters stay case-sensitive in font keys.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// An inch is 72 points or 25.4 mm, so 10 points are about 3.53 mm.
constexpr double kPtsToMM = 25.4 / 72.0;

}  // namespace

// The first call puts a font into the empty list; InitFonts then reads its name and size back and
// builds the full set of built-in fonts from them. The initialised record becomes cell format 0,
// which GetPointerToCellFormat falls back to.
TsWorkbook::TsWorkbook() {
  SetDefaultFont("Arial", 10.0f);
  InitFonts();
  FNumFormatList = std::make_unique<TsNumFormatList>(FormatSettings, true);
  TsCellFormat fmt;
  InitFormatRecord(fmt);
  FCellFormatList.Add(fmt);
  InitCryptoInfo(CryptoInfo);
}

// The calculator goes first, while the sheets it was created for still exist. Notifications are
// off and the handler is cleared, so emptying the sheet list does not call out of a workbook that
// is being destroyed.
TsWorkbook::~TsWorkbook() {
  FRecalc.reset();
  DisableNotifications();
  OnRemoveWorksheet = nullptr;
  RemoveAllWorksheets();
  EnableNotifications();
}

// Empties the document but keeps the name and size of font 0, which InitFonts carries over, and
// cell format 0. Options, Units and the event handlers are not reset here.
void TsWorkbook::RemoveAllData() {
  InitFonts();
  RemoveAllWorksheets();
  RemoveAllCellFormats(true);
  RemoveAllNumberFormats();
  RemoveAllEmbeddedObj();
  FExternalLinks.Clear();
  Properties = {};
  Macros.Clear();
  InitCryptoInfo(CryptoInfo);
  ErrorMsgList.clear();
  DroppedKinds.clear();
  LoadIncomplete.clear();
  CriteriaSettings = {};
  NullDate = nd18991230;
}

// ---------------------------------------------------------------------------------------------
// Worksheets

TsWorksheet* TsWorkbook::AddWorksheet(const std::string& name, bool replaceDuplicateName) {
  // Without replacement a taken name fails here with its own message. With replacement,
  // ValidWorksheetName below appends a number, so a second "Data" becomes "Data1".
  if (!replaceDuplicateName && GetWorksheetByName(name))
    throw EReVuriradedoz(FormatText("Duplicate worksheet \"%s\".", {name}));
  std::string unique = name;
  if (!ValidWorksheetName(unique, replaceDuplicateName))
    throw EReVuriradedoz(FormatText("\"%s\" is not a valid worksheet name.", {name}));

  // The sheet joins the list before it is named, because NoteSheetName ignores a sheet that it
  // cannot find there.
  FWorksheets.push_back(std::make_unique<TsWorksheet>());
  TsWorksheet* sheet = FWorksheets.back().get();
  sheet->Workbook = this;
  sheet->Cells.UseTexts(FSharedStrings.get());
  sheet->ActiveRow = 0;
  sheet->ActiveCol = 0;
  // The sheet's default sizes are millimetres; keep them in the workbook's unit.
  if (Units != suMillimeters) {
    sheet->DefaultColWidth =
        static_cast<float>(ConvertUnits(sheet->DefaultColWidth, suMillimeters, Units));
    sheet->DefaultRowHeight =
        static_cast<float>(ConvertUnits(sheet->DefaultRowHeight, suMillimeters, Units));
  }
  {
    // While the name is set, handlers stay quiet and formula texts are not rebuilt. If SetName
    // throws, the new sheet is taken off the list again and freed, so the caller finds the same
    // sheets as before.
    TsCounterGuard notifications(NotificationLock);
    TsCounterGuard rebuild(RebuildFormulasLock);
    try {
      sheet->SetName(unique);
    } catch (...) {
      FWorksheets.pop_back();
      throw;
    }
  }
  if (FRecalc) FRecalc->SheetAdded(GetWorksheetCount() - 1);
  if (NotificationsEnabled() && OnAddWorksheet) OnAddWorksheet(this, sheet);
  // Applies to the first sheet, and to the first one added after RemoveAllWorksheets; otherwise
  // the active sheet stays as it is.
  if (!FActiveWorksheet) SelectSheet(sheet);
  // SHEETS() counts one more.
  if (FRecalc && FRecalc->HasPendingChanges() && Options.Contains(boAutoCalc) &&
      ReadWriteFlag == rwfNormal && NotificationsEnabled())
    RecalcChangedCells();
  return sheet;
}

TsWorksheet* TsWorkbook::GetFirstWorksheet() const {
  return FWorksheets.empty() ? nullptr : FWorksheets.front().get();
}

TsWorksheet* TsWorkbook::GetLastWorksheet() const {
  return FWorksheets.empty() ? nullptr : FWorksheets.back().get();
}

TsWorksheet* TsWorkbook::GetWorksheetByIndex(int32_t index) const {
  if (index < 0 || index >= GetWorksheetCount()) return nullptr;
  return FWorksheets[index].get();
}

TsWorksheet* TsWorkbook::GetWorksheetByName(std::string_view name) const {
  const int32_t i = GetWorksheetIndexByName(name);
  return i < 0 ? nullptr : FWorksheets[i].get();
}

int32_t TsWorkbook::GetWorksheetIndexByName(std::string_view name) const {
  if (FWorksheets.empty()) return -1;
  auto it = FNameIndex.find(FoldName(name));
  return it == FNameIndex.end() ? -1 : it->second;
}

// Moves the index entry of a sheet from its previous folded name to its present one. Call it after
// the name has changed: the old key comes from FFoldedNames, the new one from the sheet.
void TsWorkbook::NoteSheetName(const TsWorksheet* sheet) {
  const int32_t index = GetWorksheetIndex(sheet);
  if (index < 0) return;
  if (FFoldedNames.size() < FWorksheets.size()) FFoldedNames.resize(FWorksheets.size());
  std::string& folded = FFoldedNames[static_cast<size_t>(index)];
  // The old key is erased only if it still leads to this sheet; another sheet may have taken that
  // name over in the meantime.
  if (auto it = FNameIndex.find(folded); it != FNameIndex.end() && it->second == index)
    FNameIndex.erase(it);
  folded = FoldName(sheet->GetName());
  FNameIndex[folded] = index;
}

// Rebuilds the map from the folded names already stored, without folding again. FFoldedNames must
// therefore be in the order of FWorksheets before this is called.
void TsWorkbook::ReindexSheetNames() {
  FFoldedNames.resize(FWorksheets.size());
  FNameIndex.clear();
  for (size_t i = 0; i < FFoldedNames.size(); ++i)
    FNameIndex[FFoldedNames[i]] = static_cast<int32_t>(i);
}

// Compares addresses, so null or a sheet of another workbook gives -1. The search is linear in the
// number of sheets.
int32_t TsWorkbook::GetWorksheetIndex(const TsWorksheet* sheet) const {
  for (size_t i = 0; i < FWorksheets.size(); ++i)
    if (FWorksheets[i].get() == sheet) return static_cast<int32_t>(i);
  return -1;
}

// Numbers start at 1 and must fit a byte, so 255 pairs are the limit and 0 reports that there is
// no room. Prefix and URI must both match; the same URI under another prefix gets its own number.
uint8_t TsWorkbook::FormulaNamespaceNumber(std::string_view prefix, std::string_view uri) {
  for (size_t i = 0; i < FFormulaNamespaces.size(); ++i)
    if (FFormulaNamespaces[i].Uri == uri && FFormulaNamespaces[i].Prefix == prefix)
      return static_cast<uint8_t>(i + 1);
  if (FFormulaNamespaces.size() >= 255) return 0;
  FFormulaNamespaces.push_back({std::string(prefix), std::string(uri)});
  return static_cast<uint8_t>(FFormulaNamespaces.size());
}

// The active sheet is cleared before the sheets are freed, so no pointer to a freed sheet remains
// there. Generated names count from 1 again, and the handler receives -1 in place of a sheet
// index.
void TsWorkbook::RemoveAllWorksheets() {
  FActiveWorksheet = nullptr;
  FDefinedNames.Clear();
  FTables.Clear();
  FFormulaNamespaces.clear();
  FWorksheets.clear();
  FFoldedNames.clear();
  FNameIndex.clear();
  FNextNameNumber.clear();
  if (NotificationsEnabled() && OnRemoveWorksheet) OnRemoveWorksheet(this, -1);
}

void TsWorkbook::RemoveWorksheet(TsWorksheet* sheet) {
  // The last remaining sheet cannot be removed: the call returns quietly, as it does for null or a
  // sheet of another workbook.
  if (GetWorksheetCount() <= 1 || sheet == nullptr) return;
  const int32_t index = GetWorksheetIndex(sheet);
  if (index < 0) return;
  if (OnRemovingWorksheet) OnRemovingWorksheet(this, sheet);
  // Nothing may refer to the freed sheet: the neighbour becomes active first.
  if (FActiveWorksheet == sheet)
    SelectSheet(FWorksheets[index + 1 < GetWorksheetCount() ? index + 1 : index - 1].get());
  // Must run before the erase, since it looks up the sheet's index in the list. The result tells
  // whether formula texts have to be written again further down.
  const bool rebuild = FixFormulas(1, sheet);
  // Rule formulas of the other sheets are text: what names the removed sheet becomes #REF! as
  // in cell formulas, and later sheets' indexes follow.
  TsRuleTextFollower rules(*this, sheet, [&](TsCompiledFormula& f) {
    return FormulaEngine().RemoveSheetReferences(f, index);
  });
  FWorksheets.erase(FWorksheets.begin() + index);
  // FFoldedNames grows only when a sheet is named, so it may be shorter than the sheet list.
  if (static_cast<size_t>(index) < FFoldedNames.size())
    FFoldedNames.erase(FFoldedNames.begin() + index);
  ReindexSheetNames();
  if (FRecalc) FRecalc->SheetRemoved(index);
  rules.Write();
  if (!FTables.Empty()) FTables.SheetRemoved(index);
  if (!FDefinedNames.Empty()) {
    FDefinedNames.SheetRemoved(index);
    // Needed even when FixFormulas reported no change, because RebuildFormulas, which also covers
    // the names, is then not called.
    RebuildDefinedNames();
    if (FRecalc) FRecalc->NamesChanged();
  }
  if (rebuild) RebuildFormulas();
  if (Options.Contains(boAutoCalc)) RecalcChangedCells();
  if (OnRemoveWorksheet) OnRemoveWorksheet(this, index);
}

// Refuses a table on a sheet that does not exist, one beyond the sheet limits, or one whose name
// is already a workbook-wide defined name. Messages count sheets from 1, so index 3 is reported as
// sheet 4.
size_t TsWorkbook::AddTable(TsTable table) {
  if (table.Sheet < 0 || table.Sheet >= GetWorksheetCount())
    throw EReVuriradedoz(FormatText("Table \"%s\" is on sheet %s, which the workbook does not have.",
                                    {table.Name, std::to_string(table.Sheet + 1)}));
  // The rows and columns of the common file formats' sheets.
  constexpr uint32_t kLastRow = 1048575, kLastCol = 16383;
  const TsCellRange& r = table.Range;
  // The corners may come in either order, so the larger of each pair is tested.
  if (std::max(r.Row1, r.Row2) > kLastRow || std::max(r.Col1, r.Col2) > kLastCol)
    throw EReVuriradedoz(FormatText("Table \"%s\" reaches past the sheet's last row or column.",
                                    {table.Name}));
  if (FDefinedNames.IndexOf(table.Name, -1) >= 0)
    throw EReVuriradedoz(FormatText("Table \"%s\" has the name of a defined name.", {table.Name}));
  // The table is moved from here on; r refers into it and must not be used below.
  const size_t index = FTables.Add(std::move(table));
  if (FRecalc) FRecalc->NamesChanged();  // references to the name resolve now
  return index;
}

// Takes the sheet to its final position, counted after the move. An invalid position throws, while
// from equal to to returns without calling the handler.
void TsWorkbook::MoveWorksheet(int32_t from, int32_t to) {
  const int32_t count = GetWorksheetCount();
  if (from < 0 || from >= count || to < 0 || to >= count)
    throw EReVuriradedoz(FormatText("Cannot move sheet %s to position %s: the workbook has %s sheets.",
                                    {std::to_string(from + 1), std::to_string(to + 1), std::to_string(count)}));
  if (from == to) return;
  // Where a sheet index lands: the moved sheet at to, the ones it passes one step back.
  auto moved = [from, to](int32_t i) {
    // Moving 1 to 3 gives 1→3, 2→1 and 3→2; moving 3 to 1 gives 3→1, 1→2 and 2→3. Indexes outside
    // that span keep their value.
    if (i == from) return to;
    if (from < to && i > from && i <= to) return i - 1;
    if (to < from && i >= to && i < from) return i + 1;
    return i;
  };
  bool namesChanged = false;
  // The parsed forms the move rewrote: only their records get new texts.
  absl::flat_hash_set<const TsCompiledFormula*> rewritten;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Without an engine, or with formulas ignored, the parsed forms are left alone and rewritten
  // stays empty, so no cell formula text is regenerated below.
  if (engine && !Options.Contains(boIgnoreFormulas)) {
    TsCounterGuard lock(CalculationLock);
    absl::flat_hash_set<const TsCompiledFormula*> done;
    for (auto& s : FWorksheets)
      s->Formulas.ForEach([&](TsFormula* f) {
        // Records can share a parsed form, and renumbering it twice would be wrong: when sheet 1
        // moves to 3, a reference to sheet 2 becomes 1, and a second pass would turn it into 3.
        if (!f->Parser || !done.insert(f->Parser.get()).second) return;
        if (engine->MoveSheetReferences(*f->Parser, from, to)) rewritten.insert(f->Parser.get());
      });
    for (size_t i = 0; i < FDefinedNames.Count(); ++i) {
      TsDefinedName& n = FDefinedNames.MutableAt(i);
      if (n.Parsed && engine->MoveSheetReferences(*n.Parsed, from, to)) namesChanged = true;
    }
  }
  std::unique_ptr<TsWorksheet> sheet = std::move(FWorksheets[static_cast<size_t>(from)]);
  FWorksheets.erase(FWorksheets.begin() + from);
  // The position needs no adjustment after the erase. Moving A from 0 to 2 in A B C D leaves B C
  // D, and inserting at 2 gives B C A D.
  FWorksheets.insert(FWorksheets.begin() + to, std::move(sheet));
  // The folded names make the same move as the sheets, because ReindexSheetNames takes each
  // position from this list.
  if (FFoldedNames.size() < FWorksheets.size()) FFoldedNames.resize(FWorksheets.size());
  std::string folded = std::move(FFoldedNames[static_cast<size_t>(from)]);
  FFoldedNames.erase(FFoldedNames.begin() + from);
  FFoldedNames.insert(FFoldedNames.begin() + to, std::move(folded));
  ReindexSheetNames();
  FTables.SheetMoved(from, to);
  // Sheet-local names go with their sheet: the list is rebuilt with the new scopes (the index
  // is keyed by scope).
  if (!FDefinedNames.Empty()) {
    // A copy is taken first, since Clear empties the list that is read here.
    std::vector<TsDefinedName> names = FDefinedNames.Items();
    FDefinedNames.Clear();
    for (TsDefinedName& n : names) {
      // Workbook-wide names have a negative scope and are not renumbered.
      if (n.Scope >= 0) n.Scope = moved(n.Scope);
      FDefinedNames.Add(std::move(n));
    }
    namesChanged = true;
  }
  // The calculator renumbers its dependencies and notes what the move can alter.
  if (FRecalc) FRecalc->SheetMoved(from, to);
  if (namesChanged && RebuildFormulasLock == 0) RebuildDefinedNames();
  // The engine pointer is not null here, because rewritten is only filled when there is an engine.
  // Texts are made after the sheets have moved, so the new indexes in the parsed forms lead to the
  // right sheets.
  if (!rewritten.empty() && RebuildFormulasLock == 0)
    for (auto& s : FWorksheets) {
      const TsWorksheet& sheet = *s;
      s->Formulas.ForEach([&](TsFormula* f) {
        if (f->Parser && rewritten.contains(f->Parser.get()))
          f->Text = engine->ToText(sheet, *f->Parser);
      });
    }
  if (Options.Contains(boAutoCalc)) RecalcChangedCells();
  if (OnMoveWorksheet) OnMoveWorksheet(this, from, to);
}

// Null is accepted and leaves no sheet active. The handler is held back while a file is being
// read, but not by the notification lock.
void TsWorkbook::SelectSheet(TsWorksheet* sheet) {
  if (sheet && GetWorksheetIndex(sheet) < 0)
    throw EReVuriradedoz("The worksheet does not belong to the workbook.");
  FActiveWorksheet = sheet;
  if (ReadWriteFlag != rwfRead && OnSelectWorksheet) OnSelectWorksheet(this, sheet);
}

// On success name may have been changed to a free one; on failure it is left as it was. The sheet
// passed as except does not count as a holder of the name, so it can be renamed to a different
// case of its own name.
bool TsWorkbook::ValidWorksheetName(std::string& name, bool makeUnique,
                                    const TsWorksheet* except) const {
  if (name.empty()) return false;
  if (name.find_first_of("*/:?[\\]") != std::string::npos) return false;
  auto taken = [&](std::string_view n) {
    auto it = FNameIndex.find(FoldName(n));
    return it != FNameIndex.end() && FWorksheets[static_cast<size_t>(it->second)].get() != except;
  };
  if (!taken(name)) return true;
  if (!makeUnique) return false;
  // Numbers handed out for a base name are not tried again.
  uint64_t& next = FNextNameNumber[FoldName(name)];
  // A new entry starts at 0, which max raises to 1. Once "Sheet1" and "Sheet2" have been handed
  // out for "Sheet", the search begins at 3 even if "Sheet1" is free again, which keeps adding
  // many sheets fast.
  for (uint64_t i = std::max<uint64_t>(next, 1);; ++i) {
    std::string candidate = name + std::to_string(i);
    if (!taken(candidate)) {
      next = i + 1;
      name = std::move(candidate);
      return true;
    }
  }
}

void TsWorkbook::ChangedWorksheet(TsWorksheet* sheet) {
  if (ReadWriteFlag == rwfRead || !NotificationsEnabled()) return;
  if (OnChangeWorksheet) OnChangeWorksheet(this, sheet);
}

// Gives the largest indexes over the sheets, not counts. A workbook without sheets yields 0 and 0,
// the same as one that uses only the first cell.
void TsWorkbook::GetLastRowColIndex(uint32_t& lastRow, uint32_t& lastCol) const {
  lastRow = 0;
  lastCol = 0;
  const bool virtualMode = Options.Contains(boVirtualMode);
  for (const auto& s : FWorksheets) {
    if (virtualMode) {
      // In virtual mode cells come from the handler, so a sheet without one contributes nothing.
      if (!s->OnWriteCellData) continue;
      // A count of 0 is skipped because 0 - 1 would wrap to the largest unsigned value and win
      // every later max.
      if (s->VirtualRowCount > 0) lastRow = std::max(lastRow, s->VirtualRowCount - 1);
      if (s->VirtualColCount > 0) lastCol = std::max(lastCol, s->VirtualColCount - 1);
    } else {
      lastRow = std::max(lastRow, s->GetLastRowIndex(false));
      lastCol = std::max(lastCol, s->GetLastColIndex(false));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Cell formats

TsCellFormat TsWorkbook::GetCellFormat(int32_t index) const {
  // Returns a copy and throws when the number has no format, whereas GetPointerToCellFormat uses
  // format 0 instead.
  const TsCellFormat* f = FCellFormatList.GetItem(index);
  if (!f) throw EReVuriradedoz("There is no cell format with this number.");
  return *f;
}

const TsCellFormat* TsWorkbook::GetPointerToCellFormat(int32_t index) const {
  if (FCellFormatList.Count() == 0)
    throw std::runtime_error("The workbook has no cell formats.");
  const TsCellFormat* f = FCellFormatList.GetItem(index);
  // An unknown index quietly gets the default format, so callers do not need to test for null.
  return f ? f : FCellFormatList.GetItem(0);
}

void TsWorkbook::RemoveAllCellFormats(bool keepDefault) {
  if (!keepDefault) {
    FCellFormatList.Clear();
    return;
  }
  // Deletes from the end, so the indexes still to be visited do not shift, and stops before format
  // 0.
  for (int32_t i = FCellFormatList.Count() - 1; i >= 1; --i) FCellFormatList.Delete(i);
}

// ---------------------------------------------------------------------------------------------
// Fonts

int64_t TsWorkbook::SizeBucket(float size) {
  // Sizes are keyed in thousandths: 10.5 becomes 10500.
  const double b = std::nearbyint(static_cast<double>(size) * 1000.0);
  // Infinities go to the ends of the integer range and NaN to 0, since casting them would be
  // undefined. The clamp below does the same for finite sizes whose thousandths do not fit in 64
  // bits.
  if (!std::isfinite(b)) return std::isnan(b) ? 0 : (b > 0 ? INT64_MAX : INT64_MIN);
  return static_cast<int64_t>(std::clamp(b, -9.0e18, 9.0e18));
}

// The size parameter is not used: only the bucket enters the key, which lets FindFont probe
// neighbouring buckets with the same arguments.
TsWorkbook::FontKey TsWorkbook::MakeFontKey(std::string_view name, float, TsFontStyles style,
                                            TsColor color, TsFontPosition position,
                                            int64_t sizeBucket) {
  return FontKey{LowerAscii(name), style.Bits(), color, static_cast<uint8_t>(position),
                 sizeBucket};
}

void TsWorkbook::IndexFont(int32_t index) {
  const TsFont& f = *FFontList[index];
  auto& slot = FFontIndex[MakeFontKey(f.FontName, f.Size, f.Style, f.Color, f.Position,
                                      SizeBucket(f.Size))];
  // Each slot stays in ascending order, which FindFont relies on to stop at its first match.
  slot.insert(std::lower_bound(slot.begin(), slot.end(), index), index);
}

// Needed whenever a font is altered in place, because its key is made from the altered fields and
// the old entry would no longer be found.
void TsWorkbook::RebuildFontIndex() {
  FFontIndex.clear();
  for (int32_t i = 0; i < GetFontCount(); ++i) IndexFont(i);
}

// Appends without looking for an equal font; callers that want to share one ask FindFont first.
int32_t TsWorkbook::AddFont(const std::string& name, float size, TsFontStyles style,
                            TsColor color, TsFontPosition position) {
  return AddFontObject(std::make_unique<TsFont>(name, size, style, color, position));
}

int32_t TsWorkbook::AddFontObject(std::unique_ptr<TsFont> font) {
  FFontList.push_back(std::move(font));
  const int32_t index = GetFontCount() - 1;
  IndexFont(index);
  return index;
}

// Returns the lowest index of a matching font, or -1. The key only narrows the candidates;
// SameFontParams decides.
int32_t TsWorkbook::FindFont(std::string_view name, float size, TsFontStyles style, TsColor color,
                             TsFontPosition position) const {
  // A size within 0.001 lies in the same thousandth or a neighbouring one.
  const int64_t b = SizeBucket(size);
  int32_t best = -1;
  // For example 10.0004 falls into bucket 10000 and 10.0006 into 10001, although they differ by
  // only 0.0002.
  for (int64_t d : {-1, 0, 1}) {
    // Infinite sizes sit at the ends of the range, where adding the step would overflow.
    if ((d < 0 && b == INT64_MIN) || (d > 0 && b == INT64_MAX)) continue;
    auto it = FFontIndex.find(MakeFontKey(name, size, style, color, position, b + d));
    if (it == FFontIndex.end()) continue;
    for (int32_t i : it->second) {
      // Indexes in the slot ascend, so nothing after this one can beat the match already found in
      // another bucket.
      if (best >= 0 && i >= best) break;
      if (SameFontParams(FFontList[i].get(), name, size, style, color, position)) {
        best = i;
        break;
      }
    }
  }
  return best;
}

const TsFont* TsWorkbook::GetFont(int32_t index) const {
  if (index < 0 || index >= GetFontCount()) return nullptr;
  return FFontList[index].get();
}

// With an empty list this creates font 0. Otherwise it changes the name and size of built-in
// fonts, leaving style and colour alone, and does not touch fonts added later.
void TsWorkbook::SetDefaultFont(const std::string& name, float size) {
  if (FFontList.empty()) {
    AddFont(name, size, {}, scBlack, fpNormal);
    return;
  }
  for (int32_t i = 0; i < FBuiltinFontCount && i < GetFontCount(); ++i) {
    if (i == 4) continue;
    FFontList[i]->FontName = name;
    FFontList[i]->Size = size;
  }
  RebuildFontIndex();
}

void TsWorkbook::InitFonts() {
  // Name and size are copied before RemoveAllFonts destroys the font they come from.
  const std::string name = FFontList.empty() ? std::string("Arial") : FFontList[0]->FontName;
  const float size = FFontList.empty() ? 10.0f : FFontList[0]->Size;
  RemoveAllFonts();
  SetDefaultFont(name, size);
  // The order fixes the indexes: 0 plain, 1 blue underlined, 2 bold, 3 italic. The count taken
  // afterwards marks where the fonts added by others begin.
  AddFont(name, size, {fssUnderline}, scBlue, fpNormal);
  AddFont(name, size, {fssBold}, scBlack, fpNormal);
  AddFont(name, size, {fssItalic}, scBlack, fpNormal);
  FBuiltinFontCount = GetFontCount();
}

void TsWorkbook::RemoveAllFonts() {
  while (!FFontList.empty()) FFontList.pop_back();
  FFontIndex.clear();
  FBuiltinFontCount = 0;
}

// Only built-in fonts can be replaced; any other index is ignored without an error.
void TsWorkbook::ReplaceFont(int32_t index, const std::string& name, float size,
                             TsFontStyles style, TsColor color, TsFontPosition position) {
  if (index < 0 || index >= FBuiltinFontCount || index >= GetFontCount()) return;
  TsFont& f = *FFontList[index];
  f.FontName = name;
  f.Size = size;
  f.Style = style;
  f.Color = color;
  f.Position = position;
  RebuildFontIndex();
}

// ---------------------------------------------------------------------------------------------
// Number formats

int32_t TsWorkbook::AddNumberFormat(std::string_view formatString) {
  // An empty format string is not stored; the -1 returned makes GetNumberFormat answer null.
  if (formatString.empty()) return -1;
  return FNumFormatList->AddFormat(formatString);
}

const TsNumFormatParams* TsWorkbook::GetNumberFormat(int32_t index) const {
  if (index < 0 || index >= FNumFormatList->Count()) return nullptr;
  return FNumFormatList->Items(index);
}

// The number format index counts only when the cell format marks its number format as used.
bool TsWorkbook::CellShowsDuration(const TCell& cell) const {
  const TsCellFormat* fmt = GetPointerToCellFormat(cell.FormatIndex);
  return fmt && fmt->UsedFormattingFields.Contains(uffNumberFormat) &&
         IsTimeIntervalFormatParams(GetNumberFormat(fmt->NumberFormatIndex));
}

// Converts a stored date to a serial number that allows for the workbook's null date;
// DateCellValueOfSerial goes the other way. Durations are lengths of time, not dates, so no offset
// applies to them.
double TsWorkbook::DateCellSerial(const TCell& cell) const {
  const double offset = NullDateOffset(NullDate);
  if (offset == 0.0 || CellShowsDuration(cell)) return cell.DateTimeValue;
  return DateValueToSerial(cell.DateTimeValue, offset);
}

double TsWorkbook::DateCellValueOfSerial(const TCell& cell, double serial) const {
  const double offset = NullDateOffset(NullDate);
  if (offset == 0.0 || CellShowsDuration(cell)) return serial;
  return SerialToDateValue(serial, offset);
}

int32_t TsWorkbook::GetNumberFormatCount() const { return FNumFormatList->Count(); }

void TsWorkbook::RemoveAllNumberFormats() {
  // Deletes from the end so that the remaining indexes stay valid.
  for (int32_t i = FNumFormatList->Count() - 1; i >= 0; --i) FNumFormatList->Delete(i);
}


// ---------------------------------------------------------------------------------------------
// Units

double TsWorkbook::ConvertUnitsWithFontSize(double value, TsSizeUnits from, TsSizeUnits to,
                                            double f) {
  return ConvertUnitsWithFont(value, from, to, {}, f);
}

double TsWorkbook::ConvertUnitsWithFont(double value, TsSizeUnits from, TsSizeUnits to,
                                        std::string_view fontName, double f) {
  // Relies on the convertible units having enum values up to suInches; the unsigned cast turns a
  // negative value into a large one, which is refused too.
  auto supported = [](TsSizeUnits u) { return static_cast<unsigned>(u) <= suInches; };
  if (!supported(from) || !supported(to)) throw EReVuriradedoz("Unit not supported.");
  if (from == to) return value;
  // The digit width is looked up only when characters are involved. A twip is a twentieth of a
  // point, hence the division by 20.
  const double digitPts = from == suChars || to == suChars ? DigitWidthTwips(fontName, f) / 20.0 : 0;
  double mm = 0;
  switch (from) {
    case suChars: mm = digitPts * value * kPtsToMM; break;
    // The extra 0.3 of the font size is added once, not per line: at 10 points one line is 13
    // points and two lines are 23. The way back divides by the size and subtracts 0.3.
    case suLines: mm = f * (value + 0.3) * kPtsToMM; break;
    case suMillimeters: mm = value; break;
    case suCentimeters: mm = value * 10.0; break;
    case suPoints: mm = value * kPtsToMM; break;
    case suInches: mm = value * 25.4; break;
  }
  switch (to) {
    case suChars: return mm * 72.0 / 25.4 / digitPts;
    case suLines: return mm * 72.0 / 25.4 / f - 0.3;
    case suMillimeters: return mm;
    case suCentimeters: return mm * 0.1;
    case suPoints: return mm * 72.0 / 25.4;
    case suInches: return mm / 25.4;
  }
  return mm;
}

// Characters and lines are measured with the default font, or with a size of 10 points when there
// is none.
double TsWorkbook::ConvertUnits(double value, TsSizeUnits from, TsSizeUnits to) const {
  const TsFont* f = GetDefaultFont();
  return f ? ConvertUnitsWithFont(value, from, to, f->FontName, f->Size)
           : ConvertUnitsWithFontSize(value, from, to, 10.0);
}

// The padding is a fixed width in points, added after the conversion. UnitsToBaseColWidth
// subtracts it before converting, so the two undo each other.
double TsWorkbook::BaseColWidthToUnits(double chars) const {
  return ConvertUnits(chars, suChars, Units) + ConvertUnits(kColumnPaddingPts, suPoints, Units);
}

double TsWorkbook::UnitsToBaseColWidth(double width) const {
  return ConvertUnits(width - ConvertUnits(kColumnPaddingPts, suPoints, Units), Units, suChars);
}

// ---------------------------------------------------------------------------------------------
// Caches and formulas

void TsWorkbook::UpdateCaches() {
  for (auto& s : FWorksheets) s->UpdateCaches();
}

// A handler replaces the built-in calculation entirely, but still runs with the calculation lock
// held.
void TsWorkbook::CalcFormulas() {
  if (Options.Contains(boIgnoreFormulas)) return;
  TsCounterGuard lock(CalculationLock);
  if (OnCalcWorkbook) {
    OnCalcWorkbook(this);
    return;
  }
  // Asked for, calls of functions the engine lacks give #NAME?; the calculation of a load
  // keeps the values the file saved for them.
  if (TsWorkbookCalculator* calc = Recalc()) calc->FullRecalc(ReadWriteFlag != rwfRead);
}

// Creates the calculator at first need and returns null when there is no formula engine. Code that
// only has to inform an existing calculator uses FRecalc directly and does not create one.
TsWorkbookCalculator* TsWorkbook::Recalc() {
  if (!FRecalc)
    if (const TsFormulaEngine* engine = FormulaEngineOrNull())
      FRecalc = engine->CreateCalculator(*this);
  return FRecalc.get();
}

void TsWorkbook::RecalcChangedCells() {
  if (Options.Contains(boIgnoreFormulas)) {
    // Noted changes are discarded, so they do not pile up while formulas are ignored.
    if (FRecalc) FRecalc->DropChanges();
    return;
  }
  // The handler takes no list of changed cells, so it is asked for the whole workbook.
  if (OnCalcWorkbook) {
    CalcFormulas();
    return;
  }
  TsCounterGuard lock(CalculationLock);
  if (TsWorkbookCalculator* calc = Recalc()) calc->Recalc();
}

// Calculates with the built-in calculator even if OnCalcWorkbook is set. Null or a sheet of
// another workbook is ignored.
void TsWorkbook::CalcSheetFormulas(TsWorksheet* sheet) {
  const int32_t index = GetWorksheetIndex(sheet);
  if (index < 0 || Options.Contains(boIgnoreFormulas)) return;
  TsCounterGuard lock(CalculationLock);
  if (TsWorkbookCalculator* calc = Recalc()) calc->CalcSheet(index);
}

bool TsWorkbook::HasPendingChanges() const { return FRecalc && FRecalc->HasPendingChanges(); }

void TsWorkbook::NoteMovedWindow(const TsWorksheet* sheet, uint32_t row1, uint32_t col1,
                                 uint32_t row2, uint32_t col2) {
  int32_t index = GetWorksheetIndex(sheet);
  if (index >= 0 && FRecalc) FRecalc->WindowMoved(index, row1, col1, row2, col2);
}

void TsWorkbook::NoteChangedCell(const TsWorksheet* sheet, uint32_t row, uint32_t col) {
  int32_t index = GetWorksheetIndex(sheet);
  if (index < 0) return;
  // Only notes the change; values follow at the next recalculation. The calculator is created here
  // if needed, so that the first edit is not lost.
  if (TsWorkbookCalculator* calc = Recalc()) calc->CellChanged(index, row, col);
  // A cell in a table's header row is also passed on to the table, unless FTableHeaderLock is
  // held.
  if (!FTables.Empty() && FTableHeaderLock == 0)
    if (const int32_t t = FTables.AtHeaderCell(index, row, col); t >= 0)
      TableHeaderChanged(index, static_cast<size_t>(t), row, col);
}

uint64_t TsWorkbook::FormulasCalculated() const {
  return FRecalc ? FRecalc->Evaluations() : 0;
}

// Writes texts from the parsed forms, so those must be corrected first. Formulas without a parsed
// form keep their text, and nothing happens while RebuildFormulasLock is held.
void TsWorkbook::RebuildFormulas() {
  if (RebuildFormulasLock > 0) return;
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine) return;
  RebuildDefinedNames();
  for (auto& s : FWorksheets) {
    const TsWorksheet& sheet = *s;
    s->Formulas.ForEach([&](TsFormula* f) {
      if (f->Parser) f->Text = engine->ToText(sheet, *f->Parser);
    });
  }
}

// The result says whether the formula counts as changed. Kind 0 reports a change without touching
// anything; kind 1 corrects references to a sheet that must still be in the list.
bool TsWorkbook::FixFormula(TsFormula& formula, int32_t kind, TsWorksheet* sheet) {
  switch (kind) {
    case 0: return true;
    case 1: {
      const int32_t d = GetWorksheetIndex(sheet);
      if (d < 0 || !formula.Parser) return false;
      return FormulaEngine().RemoveSheetReferences(*formula.Parser, d);
    }
    default: return false;
  }
}

bool TsWorkbook::FixFormulas(int32_t kind, TsWorksheet* sheet) {
  if (Options.Contains(boIgnoreFormulas)) return false;
  TsCounterGuard lock(CalculationLock);
  bool result = false;
  // A parsed form shared by several records is corrected once.
  absl::flat_hash_set<const TsCompiledFormula*> done;
  if (kind == 1)
    for (size_t i = 0; i < FDefinedNames.Count(); ++i) {
      TsDefinedName& n = FDefinedNames.MutableAt(i);
      const int32_t d = GetWorksheetIndex(sheet);
      if (n.Parsed && d >= 0 && FormulaEngine().RemoveSheetReferences(*n.Parsed, d))
        result = true;
    }
  for (auto& s : FWorksheets) {
    s->Formulas.ForEach([&](TsFormula* f) {
      // Only parsed forms are tracked as done; a record without one still reaches FixFormula,
      // which reports no change for kind 1.
      if (f->Parser && !done.insert(f->Parser.get()).second) return;
      if (FixFormula(*f, kind, sheet)) result = true;
    });
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Defined names

const TsDefinedName* TsWorkbook::FindDefinedName(std::string_view name, int32_t sheet) const {
  // The result points into the name list, so it should not be kept across changes to the names.
  const int32_t i = FDefinedNames.Resolve(name, sheet);
  return i < 0 ? nullptr : &FDefinedNames.At(static_cast<size_t>(i));
}

// The old parsed form is dropped first, so a formula that fails to parse does not leave an
// outdated one in use. Workbook-wide names are parsed against the first sheet; with no sheets they
// stay unparsed.
void TsWorkbook::ParseDefinedName(TsDefinedName& name) const {
  name.Parsed.reset();
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const TsWorksheet* sheet = GetWorksheetByIndex(name.Scope < 0 ? 0 : name.Scope);
  if (!engine || !sheet || name.Formula.empty()) return;
  try {
    name.Parsed = engine->Parse(*sheet, name.Formula, false);
  } catch (const std::exception&) {
    // Kept as text: the name gives #NAME? where it is used.
  }
}

void TsWorkbook::RebuildDefinedNames() {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine) return;
  for (size_t i = 0; i < FDefinedNames.Count(); ++i) {
    TsDefinedName& n = FDefinedNames.MutableAt(i);
    const TsWorksheet* sheet = GetWorksheetByIndex(n.Scope < 0 ? 0 : n.Scope);
    if (n.Parsed && sheet) n.Formula = engine->ToText(*sheet, *n.Parsed);
  }
}

// Outside normal mode or with notifications off, the change is only noted in an existing
// calculator and waits for a later recalculation.
void TsWorkbook::DefinedNamesChanged() {
  if (FRecalc) FRecalc->NamesChanged();
  if (Options.Contains(boAutoCalc) && ReadWriteFlag == rwfNormal && NotificationsEnabled())
    RecalcChangedCells();
}

namespace {
std::string WithoutEqualSign(const std::string& formula) {
  // Names store their formula without the sign: "=A1+1" becomes "A1+1". Only one leading sign is
  // removed.
  return !formula.empty() && formula.front() == '=' ? formula.substr(1) : formula;
}
}  // namespace

const TsDefinedName& TsWorkbook::AddDefinedName(const std::string& name,
                                                const std::string& formula, int32_t scope,
                                                bool hidden, const std::string& comment) {
  if (scope >= GetWorksheetCount())
    throw EReVuriradedoz(FormatText("The defined name \"%s\" is local to a sheet that does not exist.",
                                    {name}));
  TsDefinedName n;
  n.Name = name;
  // Any negative scope means workbook-wide and is stored as -1.
  n.Scope = scope < 0 ? -1 : scope;
  n.Formula = WithoutEqualSign(formula);
  n.Hidden = hidden;
  n.Comment = comment;
  // A name with a problem is still stored with its text, but gets no parsed form.
  if (std::string problem = DefinedNameProblem(name); problem.empty()) ParseDefinedName(n);
  const size_t i = FDefinedNames.Add(std::move(n));
  DefinedNamesChanged();
  return FDefinedNames.At(i);
}

void TsWorkbook::ChangeDefinedName(std::string_view name, int32_t scope,
                                   const std::string& formula) {
  const int32_t i = FDefinedNames.IndexOf(name, scope);
  if (i < 0)
    throw EReVuriradedoz(FormatText("There is no defined name \"%s\".", {std::string(name)}));
  const TsDefinedName& n = FDefinedNames.At(static_cast<size_t>(i));
  // The comment is passed as a reference to the string of the very entry being changed, so the
  // overload must not clear that entry before assigning.
  ChangeDefinedName(name, scope, formula, n.Hidden, n.Comment);
}

void TsWorkbook::ChangeDefinedName(std::string_view name, int32_t scope,
                                   const std::string& formula, bool hidden,
                                   const std::string& comment) {
  const int32_t i = FDefinedNames.IndexOf(name, scope);
  if (i < 0)
    throw EReVuriradedoz(FormatText("There is no defined name \"%s\".", {std::string(name)}));
  TsDefinedName& n = FDefinedNames.MutableAt(static_cast<size_t>(i));
  n.Formula = WithoutEqualSign(formula);
  n.Hidden = hidden;
  n.Comment = comment;
  // Must follow the assignment of the formula, since it parses the text stored in the entry.
  ParseDefinedName(n);
  DefinedNamesChanged();
}

// An unknown name is reported by the result, whereas ChangeDefinedName throws.
bool TsWorkbook::RemoveDefinedName(std::string_view name, int32_t scope) {
  const int32_t i = FDefinedNames.IndexOf(name, scope);
  if (i < 0) return false;
  FDefinedNames.Remove(static_cast<size_t>(i));
  DefinedNamesChanged();
  return true;
}

void TsWorkbook::RemoveAllDefinedNames() {
  if (FDefinedNames.Empty()) return;
  FDefinedNames.Clear();
  DefinedNamesChanged();
}

// ---------------------------------------------------------------------------------------------
// Embedded objects

int32_t TsWorkbook::AddEmbeddedObj(TStream& stream, const std::string& name, int64_t size) {
  auto obj = std::make_unique<TsEmbeddedObj>();
  // A failed load adds an entry to the error list and returns -1 instead of throwing; the object
  // is freed on return.
  if (!obj->LoadFromStream(stream, name, size)) {
    AddErrorMsg("Image format not supported.");
    return -1;
  }
  // The loaded size is taken as inches and stored in the workbook's unit.
  obj->ImageWidth = ConvertUnits(obj->ImageWidth, suInches, Units);
  obj->ImageHeight = ConvertUnits(obj->ImageHeight, suInches, Units);
  FEmbeddedObjList.push_back(std::move(obj));
  return GetEmbeddedObjCount() - 1;
}

// Names must match exactly, including case; if several objects share one, the first is returned.
int32_t TsWorkbook::FindEmbeddedObj(std::string_view name) const {
  for (size_t i = 0; i < FEmbeddedObjList.size(); ++i)
    if (FEmbeddedObjList[i]->FileName == name) return static_cast<int32_t>(i);
  return -1;
}

// The workbook keeps ownership. An invalid index throws, so a -1 from FindEmbeddedObj has to be
// tested before it is passed here.
TsEmbeddedObj* TsWorkbook::GetEmbeddedObj(int32_t index) const {
  if (index < 0 || index >= GetEmbeddedObjCount())
    throw EReVuriradedoz("There is no embedded object with this number.");
  return FEmbeddedObjList[index].get();
}

bool TsWorkbook::HasEmbeddedSheetImages() const {
  return std::any_of(FWorksheets.begin(), FWorksheets.end(),
                     [](const auto& s) { return s->GetImageCount() > 0; });
}

// ---------------------------------------------------------------------------------------------
// Batches of cell writes

TsCellWriteBatch::TsCellWriteBatch(TsWorksheet* sheet)
    : sheet_(sheet), book_(sheet ? sheet->Workbook : nullptr), held_(book_ != nullptr) {
  // With a null sheet, or one that has no workbook, nothing is locked and Release has nothing to
  // undo.
  if (held_) {
    book_->DisableNotifications();
    ++book_->CalculationLock;
  }
}

void TsCellWriteBatch::Release() {
  if (!held_) return;
  // Cleared before the counters change, so a second call does nothing and each lock is given back
  // once.
  held_ = false;
  --book_->CalculationLock;
  book_->EnableNotifications();
}

// The locks are released first, so the one ChangedCell call for the whole batch is made without
// this batch's own locks on notifications and calculation.
void TsCellWriteBatch::Finish(uint32_t row, uint32_t col, bool fontChanged) {
  Release();
  if (!sheet_) return;
  sheet_->ChangedCell(row, col);
  if (fontChanged) sheet_->ChangedFont(row, col);
}

}  // namespace orla
