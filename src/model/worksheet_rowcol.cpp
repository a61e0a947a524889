// Inserting and deleting whole rows and columns of a sheet.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "orla/base/exceptions.h"
#include "orla/model/formula_engine.h"
#include "orla/model/addresses.h"
#include "orla/model/hyperlink_targets.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The last row and column of the largest sheet the file formats know.
constexpr uint32_t kSheetLastRow = kMaxArrayRow;
constexpr uint32_t kSheetLastCol = kMaxArrayCol;
// Cells marked as merged in the lines an insertion adds inside a merged range, at most.
constexpr uint64_t kMaxGrownMergeCells = 1u << 20;

std::string LineName(const TsRowColChange& c, uint64_t index) {
  return c.Rows ? "row " + std::to_string(index + 1) : "column " + GetColString(index);
}

std::string LinesText(const TsRowColChange& c) {
  const char* what = c.Rows ? (c.Count == 1 ? "row" : "rows")
                            : (c.Count == 1 ? "column" : "columns");
  return std::to_string(c.Count) + " " + what + " at " + LineName(c, c.Index);
}

std::string RangeText(const TsCellRange& r) {
  return GetCellString(r.Row1, r.Col1) + ":" + GetCellString(r.Row2, r.Col2);
}

// first..last along the changed axis against the block of a deletion: partly inside.
bool CutByDeletion(const TsRowColChange& c, uint32_t first, uint32_t last) {
  const uint64_t end = uint64_t{c.Index} + c.Count - 1;
  const bool meets = first <= end && last >= c.Index;
  const bool inside = first >= c.Index && last <= end;
  return meets && !inside;
}

// first..last with an insertion between two of its lines.
bool SplitByInsertion(const TsRowColChange& c, uint32_t first, uint32_t last) {
  return c.Index > first && c.Index <= last;
}

// The highest line along the axis any record of the store reaches, -1 when none does.
template <class Tree>
int64_t LastLine(const Tree& tree, bool rows) {
  if (tree.IsEmpty()) return -1;
  if (rows) return tree.GetLast()->Row;
  uint32_t lo = 0, hi = 0;
  tree.ColumnBounds(lo, hi);
  return hi;
}

// Row or column records behind the point move with it; deleted ones go, as do those pushed
// past the sheet's end.
template <class Record>
void MoveLineRecords(std::map<uint32_t, Record>& records, const TsRowColChange& c,
                     uint32_t Record::*key) {
  if (records.empty() || records.rbegin()->first < c.Index) return;
  std::map<uint32_t, Record> moved;
  for (auto& [index, rec] : records) {
    uint32_t i = index;
    if (!c.MoveIndex(i)) continue;
    rec.*key = i;
    moved.emplace_hint(moved.end(), i, std::move(rec));
  }
  records = std::move(moved);
}

// A position that was deleted lands on the first line after the cut (the last of the sheet
// at most); one pushed past the end stays on the last line.
uint32_t FollowLine(const TsRowColChange& c, uint32_t line) {
  uint32_t i = line;
  if (c.MoveIndex(i)) return i;
  return c.Insert ? c.Last : std::min(c.Index, c.Last);
}

// Rewrites the rule formulas a sheet keeps as text (conditional formats, validations) for the
// change. Text on another sheet can only reach the changed one by naming a sheet.
TsFormulaTextAdjuster RuleTextAdjuster(const TsFormulaEngine* engine, const TsWorksheet& sheet,
                                       int32_t sheetIndex, const TsRowColChange& c) {
  return [engine, &sheet, sheetIndex, c](const std::string& text, uint32_t oldRow,
                                         uint32_t oldCol, uint32_t newRow,
                                         uint32_t newCol) -> std::string {
    if (!engine || text.empty()) return text;
    if (sheetIndex != c.Sheet && text.find('!') == std::string::npos) return text;
    const bool eq = text.front() == '=';
    try {
      auto parsed = engine->Parse(sheet, eq ? text.substr(1) : text, false);
      if (!parsed) return text;
      // An anchor whose own line was deleted: the relative references keep their offsets
      // from the cell that takes its place, so read the text as standing there first.
      uint32_t fromRow = newRow, fromCol = newCol;
      if (sheetIndex == c.Sheet && (c.Rows ? c.OldIndex(fromRow) : c.OldIndex(fromCol)) &&
          (fromRow != oldRow || fromCol != oldCol)) {
        if (auto moved = engine->MovedWithCell(*parsed, int64_t{fromRow} - int64_t{oldRow},
                                               int64_t{fromCol} - int64_t{oldCol}))
          parsed = std::move(moved);
      }
      auto adjusted = engine->AdjustedForRowColChange(*parsed, sheetIndex, c);
      if (!adjusted) return text;
      return (eq ? "=" : "") + engine->ToText(sheet, *adjusted);
    } catch (const std::exception&) {
      return text;  // text that does not parse has no references to follow
    }
  };
}

}  // namespace

void FollowRowColChange(TsWorksheet& sheet, const TsRowColChange& c, const TsFormulaEngine* engine) {
  if (sheet.Workbook) {
    sheet.Workbook->RowsColsChanged(c);
    sheet.Workbook->ChangedWorksheet(&sheet);
  } else if (engine) {
    sheet.Formulas.ForEach([&](TsFormula* f) {
      if (f->IsKept()) return;
      try {
        if (!f->Parser) f->Parser = engine->Parse(sheet, f->Text, false);
        if (!f->Parser) return;
        if (auto adjusted = engine->AdjustedForRowColChange(*f->Parser, c.Sheet, c)) {
          f->Text = engine->ToText(sheet, *adjusted);
          f->Parser = std::move(adjusted);
        }
      } catch (const std::exception&) {
        // A formula the engine cannot read again keeps its text.
      }
    });
  }
}

void TsWorksheet::InsertRows(uint32_t row, uint32_t count) {
  ChangeRowsOrCols(true, true, row, count);
}
void TsWorksheet::DeleteRows(uint32_t row, uint32_t count) {
  ChangeRowsOrCols(true, false, row, count);
}
void TsWorksheet::InsertCols(uint32_t col, uint32_t count) {
  ChangeRowsOrCols(false, true, col, count);
}
void TsWorksheet::DeleteCols(uint32_t col, uint32_t count) {
  ChangeRowsOrCols(false, false, col, count);
}

void TsWorksheet::ChangeRowsOrCols(bool rows, bool insert, uint32_t index, uint32_t count) {
  TsRowColChange c;
  c.Sheet = Workbook ? Workbook->GetWorksheetIndex(this) : 0;
  c.Rows = rows;
  c.Insert = insert;
  c.Index = index;
  c.Count = count;
  c.Last = rows ? kSheetLastRow : kSheetLastCol;
  const char* verb = insert ? "insert" : "delete";
  const char* lines = rows ? "rows" : "columns";

  // ---- Everything is checked before anything moves.
  if (count == 0)
    throw EReVuriradedoz(std::string("Cannot ") + verb + " 0 " + lines + ".");
  if (index > c.Last)
    throw EReVuriradedoz(std::string("Cannot ") + verb + " " + lines + " at " +
                         LineName(c, index) + ": the sheet ends at " + LineName(c, c.Last) + ".");
  if (uint64_t{index} + count > uint64_t{c.Last} + 1)
    throw EReVuriradedoz(std::string("Cannot ") + verb + " " + LinesText(c) +
                         ": the sheet ends at " + LineName(c, c.Last) + ".");
  if (insert) {
    // What lies at or behind the point must still fit on the sheet.
    int64_t reach = std::max({LastLine(Cells, rows), LastLine(Comments, rows),
                              LastLine(Hyperlinks, rows), LastLine(Formulas, rows)});
    MergedCells.ForEach([&](const TsCellRange* r) {
      reach = std::max<int64_t>(reach, rows ? r->Row2 : r->Col2);
    });
    if (Formulas.HasArrays())
      Formulas.ForEach([&](const TsFormula* f) {
        if (f->IsArray())
          reach = std::max<int64_t>(reach, rows ? int64_t{f->Row} + f->ArrayRows - 1
                                                : int64_t{f->Col} + f->ArrayCols - 1);
      });
    if (reach >= int64_t{index} && reach + count > int64_t{c.Last})
      throw EReVuriradedoz(std::string("Cannot insert ") + LinesText(c) +
                           ": content would be pushed past the sheet's last " +
                           (rows ? "row." : "column."));
  }
  MergedCells.ForEach([&](const TsCellRange* r) {
    const uint32_t first = rows ? r->Row1 : r->Col1, last = rows ? r->Row2 : r->Col2;
    if (!insert && CutByDeletion(c, first, last))
      throw EReVuriradedoz(std::string("Cannot delete ") + LinesText(c) +
                           ": they hold part of the merged range " + RangeText(*r) + ".");
  });
  if (Formulas.HasArrays())
    Formulas.ForEach([&](const TsFormula* f) {
      if (!f->IsArray()) return;
      const TsCellRange r{f->Row, f->Col, f->Row + f->ArrayRows - 1,
                          f->Col + uint32_t{f->ArrayCols} - 1};
      const uint32_t first = rows ? r.Row1 : r.Col1, last = rows ? r.Row2 : r.Col2;
      if (insert ? SplitByInsertion(c, first, last) : CutByDeletion(c, first, last))
        throw EReVuriradedoz(std::string("Cannot ") + verb + " " + LinesText(c) +
                             ": that would split the array formula in " + RangeText(r) + ".");
    });

  // ---- The stores: keys shift in place, deleted records go.
  std::vector<TsCellRange> grownMerges;
  if (insert) {
    MergedCells.ForEach([&](const TsCellRange* r) {
      if (SplitByInsertion(c, rows ? r->Row1 : r->Col1, rows ? r->Row2 : r->Col2))
        grownMerges.push_back(*r);
    });
    Cells.InsertRowsOrCols(index, count, rows, c.Last);
    Comments.InsertRowsOrCols(index, count, rows, c.Last);
    Hyperlinks.InsertRowsOrCols(index, count, rows, c.Last);
    MergedCells.InsertRowsOrCols(index, count, rows, c.Last);
    Formulas.InsertRowsOrCols(index, count, rows, c.Last);
  } else {
    Cells.DeleteRowsOrCols(index, count, rows);
    Comments.DeleteRowsOrCols(index, count, rows);
    Hyperlinks.DeleteRowsOrCols(index, count, rows);
    MergedCells.DeleteRowsOrCols(index, count, rows);
    Formulas.DeleteRowsOrCols(index, count, rows);
  }
  // The lines added inside a merged range belong to it: their cells are marked as its
  // others are.
  for (TsCellRange r : grownMerges) {
    c.MoveRange(r);
    const uint32_t r1 = rows ? index : r.Row1, r2 = rows ? index + count - 1 : r.Row2;
    const uint32_t c1 = rows ? r.Col1 : index, c2 = rows ? r.Col2 : index + count - 1;
    if ((uint64_t{r2} - r1 + 1) * (uint64_t{c2} - c1 + 1) > kMaxGrownMergeCells) continue;
    for (uint32_t row = r1; row <= r2; ++row)
      for (uint32_t col = c1; col <= c2; ++col) GetCell(row, col)->Flags.Include(cfMerged);
  }

  // ---- Row and column records, formats over ranges, images.
  if (rows)
    MoveLineRecords(Rows, c, &TRow::Row);
  else
    MoveLineRecords(Cols, c, &TCol::Col);
  StyleRanges.ApplyRowColChange(c);
  for (auto& image : Images) {
    uint32_t& line = rows ? image->Row : image->Col;
    line = FollowLine(c, line);
  }
  Charts.ApplyRowColChange(c);

  // ---- What the view keeps: selection, active cell, frozen panes.
  for (TsCellRange& r : Selection) {
    if (c.MoveRange(r)) continue;
    uint32_t& first = rows ? r.Row1 : r.Col1;
    uint32_t& last = rows ? r.Row2 : r.Col2;
    first = last = FollowLine(c, first);
  }
  if (ActiveRow != ROWCOL_NONE && ActiveCol != ROWCOL_NONE) {
    uint32_t& line = rows ? ActiveRow : ActiveCol;
    line = FollowLine(c, line);
  }
  int32_t& frozen = rows ? TopPaneHeight : LeftPaneWidth;
  if (frozen > 0 && index < static_cast<uint32_t>(frozen)) {
    const uint64_t f = static_cast<uint32_t>(frozen);
    const uint64_t n = insert ? std::min<uint64_t>(f + count, uint64_t{c.Last} + 1)
                              : f - (std::min<uint64_t>(f, uint64_t{index} + count) - index);
    frozen = static_cast<int32_t>(n);
  }

  // ---- Ranges the sheet keeps beside its cells; rule formulas through the engine.
  PageLayout.ApplyRowColChange(c);
  AutoFilter.ApplyRowColChange(c);
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  const TsFormulaTextAdjuster adjust = RuleTextAdjuster(engine, *this, c.Sheet, c);
  ConditionalFormats.ApplyRowColChange(c, adjust);
  DataValidations.ApplyRowColChange(c, adjust);

  FFirstRowIndex = FFirstColIndex = FLastRowIndex = FLastColIndex = ROWCOL_NONE;

  // ---- Formulas and names of the whole workbook, and the calculation.
  FollowRowColChange(*this, c, engine);
}

namespace {

// Formulas kept as read (the engine cannot parse them) met by a change of rows or columns.
struct TKeptNote {
  uint64_t Count = 0;
  std::string First;  // the first cells, for the log
};

void NoteKeptFormula(TKeptNote& note, const TsWorksheet& sheet, const TsFormula& f) {
  if (++note.Count > 3) return;
  if (!note.First.empty()) note.First += ", ";
  note.First += sheet.GetName() + "!" + GetCellString(f.Row, f.Col, rfAllRel);
}

}  // namespace

void TsWorkbook::RowsColsChanged(const TsRowColChange& change) {
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  // Tables first: structured references resolve against their new ranges.
  const bool tablesChanged = !FTables.Empty() && FTables.ApplyRowColChange(change);
  TKeptNote kept;
  if (engine) {
    // Formulas kept as text (boIgnoreFormulas) are parsed to follow too, and stay text.
    const bool keepText = Options.Contains(boIgnoreFormulas);
    // A parsed form shared by several records (of one sheet) is adjusted once and stays shared.
    absl::flat_hash_map<const TsCompiledFormula*, std::shared_ptr<TsCompiledFormula>> done;
    for (size_t s = 0; s < FWorksheets.size(); ++s) {
      TsWorksheet& sheet = *FWorksheets[s];
      const int32_t sheetIndex = static_cast<int32_t>(s);
      done.clear();
      sheet.Formulas.ForEach([&](TsFormula* f) {
        if (f->IsKept()) {
          NoteKeptFormula(kept, sheet, *f);
          return;
        }
        try {
          std::shared_ptr<TsCompiledFormula> parsed = f->Parser;
          if (!parsed) {
            if (f->Text.empty()) return;
            parsed = engine->Parse(sheet, f->Text, false);
            if (!parsed) return;
          }
          auto [it, fresh] = done.try_emplace(parsed.get());
          if (fresh) it->second = engine->AdjustedForRowColChange(*parsed, sheetIndex, change);
          if (!it->second) return;
          f->Text = engine->ToText(sheet, *it->second);
          if (f->Parser || !keepText) f->Parser = it->second;
        } catch (const std::exception&) {
          // Text that does not parse has no references to follow.
        }
      });
    }
  }
  // Their text cannot follow: they stay as read, which the log says rather than guessing.
  if (kept.Count > 0)
    AddErrorMsg(std::to_string(kept.Count) +
                (kept.Count == 1 ? " formula" : " formulas") +
                " kept as read from the file (" + kept.First + (kept.Count > 3 ? ", ..." : "") +
                ") did not follow the " + (change.Insert ? "inserted " : "deleted ") +
                (change.Rows ? "rows" : "columns") + ": their references stay as they were.");
  // Rule formulas of the other sheets that name the changed one (its own moved with it).
  for (size_t s = 0; s < FWorksheets.size(); ++s) {
    if (static_cast<int32_t>(s) == change.Sheet) continue;
    TsWorksheet& sheet = *FWorksheets[s];
    if (sheet.ConditionalFormats.Count() == 0 && sheet.DataValidations.Count() == 0) continue;
    const TsFormulaTextAdjuster adjust =
        RuleTextAdjuster(engine, sheet, static_cast<int32_t>(s), change);
    sheet.ConditionalFormats.AdjustFormulas(adjust);
    sheet.DataValidations.AdjustFormulas(adjust);
  }
  MoveInternalLinks(*this, change);
  // Series of charts refer to cells as rule formulas do, each text naming its sheet.
  for (size_t s = 0; s < FWorksheets.size(); ++s) {
    TsWorksheet& sheet = *FWorksheets[s];
    if (sheet.Charts.Empty()) continue;
    const TsFormulaTextAdjuster adjust =
        RuleTextAdjuster(engine, sheet, static_cast<int32_t>(s), change);
    sheet.Charts.AdjustRefs([&](const std::string& t) { return adjust(t, 0, 0, 0, 0); });
  }
  if (!ChartSheets.empty() && !FWorksheets.empty()) {
    const TsFormulaTextAdjuster adjust = RuleTextAdjuster(engine, *FWorksheets[0], 0, change);
    for (TsChartSheet& cs : ChartSheets)
      cs.Chart.ForEachRef([&](std::string& t) {
        // Read from the first sheet, a text without a sheet's name is that sheet's.
        if (t.find('!') != std::string::npos) t = adjust(t, 0, 0, 0, 0);
      });
  }
  bool namesChanged = false;
  if (engine)
    for (size_t i = 0; i < FDefinedNames.Count(); ++i) {
      TsDefinedName& n = FDefinedNames.MutableAt(i);
      const TsWorksheet* sheet = GetWorksheetByIndex(n.Scope < 0 ? 0 : n.Scope);
      if (!n.Parsed || !sheet) continue;
      // A workbook name's unqualified references belong to no one sheet.
      auto adjusted = engine->AdjustedNameForRowColChange(*n.Parsed, n.Scope < 0 ? -2 : n.Scope,
                                                          change);
      if (!adjusted) continue;
      n.Formula = engine->ToText(*sheet, *adjusted);
      n.Parsed = std::move(adjusted);
      namesChanged = true;
    }
  if (FRecalc) {
    FRecalc->RowsColsChanged(change);
    if (namesChanged || tablesChanged) FRecalc->NamesChanged();
  }
  if (Options.Contains(boAutoCalc) && ReadWriteFlag == rwfNormal && NotificationsEnabled())
    RecalcChangedCells();
}

}  // namespace orla
