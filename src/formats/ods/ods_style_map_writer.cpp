// Conditional formats also written in the older form, for readers that know only that one:
// every cell inside a format's ranges, empty ones too, takes an automatic style with the
// format's rules as style:map children. The maps belong to the style, so each pair (the cell's
// own format, the conditional format) gets its own style, and a cell under two formats keeps
// only the first one's maps. Rules the older form cannot say (text, top, average, scales ...)
// stay in the calcext form only.
#include <algorithm>
#include <memory>

#include <absl/container/flat_hash_map.h>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_conditional_formats.h"
#include "orla/formats/ods/ods_range_sweep.h"
#include "orla/formula/workbook_context.h"
#include "orla/io/xml_utils.h"
#include "orla/model/addresses.h"
#include "orla/model/conditional_format.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

// Gives cells under conditional formats automatic styles with style:map children, and later tells
// which of these styles a cell takes. WriteMapStyles fills one TSheet per worksheet, where an item
// number indexes both Maps and Ranges, and writes the styles. StartTableMaps then selects a sheet
// and refills the shared sweep, StartRowMaps moves it to a row, and MapStyleOfCell walks the
// stretches of that row with Cursor. Sweep and Cursor only go forward, so the rows of a table and
// the cells of a row must be asked for in ascending order.
struct TsSpreadOpenDocWriter::TMapStyles {
  struct TSheet {
    std::vector<std::string> Maps;                       // per item: its style:map elements
    std::vector<TsCellRangeArray> Ranges;                // per item
    absl::flat_hash_map<uint64_t, std::string> Names;   // (format, item) -> style name
  };
  std::vector<TSheet> Sheets;
  const TSheet* Current = nullptr;
  TOdsRangeSweep Sweep;
  size_t Cursor = 0;
};

// TMapStyles is defined in this source file, so the delete has to be compiled here, where the type
// is complete.
void TsSpreadOpenDocWriter::TMapStylesDeleter::operator()(TMapStyles* p) const { delete p; }

namespace {

// Packs the pair into one sortable key with the format in the high half: format 3 with item 1
// gives 0x300000001. Negative formats count as 0 and so share the keys of the default format.
uint64_t PairKey(int32_t format, uint32_t item) {
  return (uint64_t{static_cast<uint32_t>(std::max(format, 0))} << 32) | item;
}

// Rules with a style of their own, numbered as the calcext writer numbers them.
bool RuleHasStyle(const TsCFRule& r) {
  return r.Kind != cfrColorScale && r.Kind != cfrDataBar && r.Kind != cfrIconSet;
}

}  // namespace

void TsSpreadOpenDocWriter::WriteMapStyles() {
  // The pointer stays null when no sheet has conditional formats, and the lookup methods below
  // take null to mean that there is nothing to do.
  FMapStyles.reset();
  TsWorkbookFormulaContext context(*FWorkbook);
  uint32_t n = 0;      // ConditionalStyle_n
  int64_t named = 0;   // cm<named>
  size_t shadowed = 0;
  for (int32_t s = 0; s < FWorkbook->GetWorksheetCount(); ++s) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(s);
    if (sheet->ConditionalFormats.Empty()) {
      // Sheets is indexed by worksheet number, so once the list exists a sheet without formats
      // still needs its empty slot.
      if (FMapStyles) FMapStyles->Sheets.emplace_back();
      continue;
    }
    if (!FMapStyles) {
      FMapStyles.reset(new TMapStyles);
      // Empty slots stand for the sheets already passed: if the first formats are on sheet 2, two
      // slots are made and its own entry becomes Sheets[2].
      FMapStyles->Sheets.resize(static_cast<size_t>(s));
    }
    TMapStyles::TSheet& out = FMapStyles->Sheets.emplace_back();
    const std::string sheetName = QuoteFormulaSheetName(sheet->GetName());
    // An operand that the rule does not have is written as 0, so the condition keeps its full
    // form.
    auto formula = [&](const TsCFRule& r, size_t i) {
      return i < r.Formulas.size() ? OdsRuleFormulaText(*sheet, context, r.Formulas[i]) : std::string("0");
    };
    for (const TsConditionalFormat& f : sheet->ConditionalFormats.Items) {
      std::string maps;
      const std::string base = sheetName + "." + GetCellString(f.BaseRow(), f.BaseCol(), {});
      for (const TsCFRule& r : f.Rules) {
        if (!RuleHasStyle(r)) continue;
        // Counted before the condition is built, so a rule that yields none still uses up its
        // number. Otherwise the later ConditionalStyle_n names would point to the wrong styles.
        ++n;
        std::string cond;
        if (r.Kind == cfrCellValue) {
          // Indexed by the numeric value of the operator, so the table must follow the order of
          // the enum. The two between operators are handled first and never read it. A value past
          // the end leaves cond empty, and the rule is left out of this form.
          static const char* const kOps[] = {"", "", "=", "!=", ">", "<", ">=", "<="};
          if (r.Operator == cfoBetween || r.Operator == cfoNotBetween)
            cond = std::string(r.Operator == cfoBetween ? "cell-content-is-between(" : "cell-content-is-not-between(") +
                   formula(r, 0) + "," + formula(r, 1) + ")";
          else if (static_cast<size_t>(r.Operator) < std::size(kOps))
            cond = std::string("cell-content()") + kOps[r.Operator] + formula(r, 0);
        } else if (r.Kind == cfrExpression) {
          cond = "is-true-formula(" + formula(r, 0) + ")";
        }
        if (cond.empty()) continue;
        maps += "<style:map style:condition=\"";
        AppendXMLText(maps, cond);
        maps += FormatText("\" style:apply-style-name=\"ConditionalStyle_%u\" style:base-cell-address=\"", {n});
        AppendXMLText(maps, base);
        maps += "\"/>";
      }
      // Formats without maps or ranges take no item number. The two lists are pushed together so
      // that one number serves both.
      if (maps.empty() || f.Ranges.empty()) continue;
      out.Maps.push_back(std::move(maps));
      out.Ranges.push_back(f.Ranges);
    }
    if (out.Maps.empty()) continue;

    // The pairs in use: each cell's own format under the format covering it, and for the empty
    // cells the sheet's default, row, column and style-range formats under every format.
    TOdsRangeSweep& sweep = FMapStyles->Sweep;
    sweep.Reset();
    for (size_t i = 0; i < out.Ranges.size(); ++i) sweep.Add(static_cast<uint32_t>(i), out.Ranges[i]);
    sweep.Finish();
    std::vector<uint32_t> bounds;
    sweep.AddRowBounds(bounds);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<uint64_t> pairs;
    size_t bi = 0;
    // Takes the sweep through each bound up to the row before the row itself, so that ranges
    // starting or ending in rows without cells are not jumped over. bi keeps its place between
    // calls, so rows must come in ascending order.
    auto visit = [&](uint32_t row) {
      for (; bi < bounds.size() && bounds[bi] <= row; ++bi) sweep.MoveTo(bounds[bi]);
      return &sweep.MoveTo(row);
    };
    uint32_t lastRow = ROWCOL_NONE;
    const std::vector<TOdsRangeSweep::TStretch>* st = nullptr;
    size_t k = 0;
    // Needs the cells in order of row and then column: k only advances within a row, and the break
    // at kMaxRows gives up on all cells after it.
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      if (cell->Row >= kMaxRows) break;
      if (cell->Row != lastRow) {
        lastRow = cell->Row;
        st = visit(cell->Row);
        k = 0;
      }
      while (k < st->size() && (*st)[k].Last < cell->Col) ++k;
      if (k < st->size() && (*st)[k].First <= cell->Col)
        pairs.push_back(PairKey(MapFormatOf(cell->FormatIndex), (*st)[k].Item));
    }
    // Runs through the bounds below the last cell too, so that Overlapped answers for the whole
    // sheet.
    visit(kMaxRows);
    if (sweep.Overlapped()) ++shadowed;
    std::vector<int32_t> empties{0};
    for (const auto& [row, rec] : sheet->RowRecords()) empties.push_back(rec.FormatIndex);
    for (const auto& [col, rec] : sheet->ColRecords()) empties.push_back(rec.FormatIndex);
    for (const auto& [col, runs] : sheet->StyleRanges.Columns())
      for (const TsStyleRanges::TRun& run : runs) empties.push_back(run.FormatIndex);
    std::sort(empties.begin(), empties.end());
    empties.erase(std::unique(empties.begin(), empties.end()), empties.end());
    // Empty cells are not located; each format they might have is paired with each item instead.
    // Two formats and three items give six pairs, some of which may have no cell.
    for (int32_t e : empties) {
      if (e < 0) continue;
      for (uint32_t i = 0; i < out.Maps.size(); ++i) pairs.push_back(PairKey(e, i));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    for (uint64_t key : pairs) {
      const auto format = static_cast<int32_t>(key >> 32);
      const auto item = static_cast<uint32_t>(key);
      std::string name = FormatText("cm%d", {++named});
      // Format 0 has no style of its own to copy, so xml stays empty and the bare style below is
      // used.
      const TsCellFormat* fmt = format > 0 ? FWorkbook->GetPointerToCellFormat(format) : nullptr;
      std::string xml;
      if (fmt) {
        // The cell's own style under another name, with the maps added.
        xml = CellStyleXML(format, *fmt);
        const std::string own = FormatText("style:name=\"ce%d\"", {format});
        if (const size_t at = xml.find(own); at != std::string::npos)
          xml.replace(at, own.size(), "style:name=\"" + name + "\"");
      }
      const std::string close = "</style:style>";
      // Text that does not end in the closing tag, empty text included, is replaced by a bare
      // style based on Default. The insert that follows counts back from the end and depends on
      // that tag being there.
      if (xml.size() < close.size() || xml.compare(xml.size() - close.size(), close.size(), close) != 0)
        xml = "<style:style style:name=\"" + name +
              "\" style:family=\"table-cell\" style:parent-style-name=\"Default\"></style:style>";
      xml.insert(xml.size() - close.size(), out.Maps[item]);
      FOut += xml;
      FlushIfFull();
      out.Names.emplace(key, std::move(name));
    }
  }
  if (shadowed > 0)
    FWorkbook->AddErrorMsgFmt("%d sheet(s) with overlapping conditional formats: a cell takes the style:map "
                              "rules of the first format only (all of them stay in the calcext form).",
                              {static_cast<int64_t>(shadowed)});
}

// Reduces a format without used formatting fields to 0, so that such cells share the default's
// styles. WriteMapStyles and MapStyleOfCell must both use this mapping, as the result is half of
// the key under which a name is stored and found.
int32_t TsSpreadOpenDocWriter::MapFormatOf(int32_t cellFormat) const {
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cellFormat);
  return cellFormat > 0 && fmt && !fmt->UsedFormattingFields.Empty() ? cellFormat : 0;
}

// Clears the state of the previous table first. For an index out of range or a sheet without maps,
// Current stays null, which turns the row and cell lookups off.
void TsSpreadOpenDocWriter::StartTableMaps(int index) {
  FRowMaps = nullptr;
  FCellMapStyle = nullptr;
  if (!FMapStyles) return;
  FMapStyles->Current = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= FMapStyles->Sheets.size()) return;
  const TMapStyles::TSheet& sh = FMapStyles->Sheets[static_cast<size_t>(index)];
  TOdsRangeSweep& sweep = FMapStyles->Sweep;
  sweep.Reset();
  if (sh.Maps.empty()) return;
  FMapStyles->Current = &sh;
  // The item numbers must be the ones WriteMapStyles used, since the names were stored under them.
  for (size_t i = 0; i < sh.Ranges.size(); ++i) sweep.Add(static_cast<uint32_t>(i), sh.Ranges[i]);
  sweep.Finish();
}

void TsSpreadOpenDocWriter::AddMapRowBounds(std::vector<uint32_t>& bounds) const {
  if (FMapStyles && FMapStyles->Current) FMapStyles->Sweep.AddRowBounds(bounds);
}

// FRowMaps keeps the address of the list that MoveTo returns, so it is renewed for each row. It
// stays null for a row without stretches, and Cursor goes back to the first stretch.
void TsSpreadOpenDocWriter::StartRowMaps(uint32_t row) {
  FRowMaps = nullptr;
  if (!FMapStyles || !FMapStyles->Current) return;
  const auto& st = FMapStyles->Sweep.MoveTo(row);
  if (!st.empty()) FRowMaps = &st;
  FMapStyles->Cursor = 0;
}

const std::string* TsSpreadOpenDocWriter::MapStyleName(int32_t format, uint32_t item) {
  const TMapStyles::TSheet* sh = FMapStyles ? FMapStyles->Current : nullptr;
  if (!sh) return nullptr;
  auto it = sh->Names.find(PairKey(format, item));
  return it == sh->Names.end() ? nullptr : &it->second;
}

// Cells must come from left to right. With stretches over columns 2-4 and 8-9, a cell in column 3
// matches the first; column 6 moves the cursor to the second but lies before it and gives null;
// column 8 then matches.
const std::string* TsSpreadOpenDocWriter::MapStyleOfCell(const TCell* cell) {
  if (!FRowMaps) return nullptr;
  const auto& st = *FRowMaps;
  size_t& k = FMapStyles->Cursor;
  while (k < st.size() && st[k].Last < cell->Col) ++k;
  if (k < st.size() && st[k].First <= cell->Col) return MapStyleName(MapFormatOf(cell->FormatIndex), st[k].Item);
  return nullptr;
}

}  // namespace orla
