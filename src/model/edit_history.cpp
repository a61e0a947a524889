#include "orla/model/edit_history.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "orla/base/exceptions.h"
#include "orla/model/defined_names.h"
#include "orla/model/formula_engine.h"
#include "orla/model/hyperlink_targets.h"
#include "orla/model/row_col_change.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

constexpr uint32_t kLastRow = kMaxArrayRow;
constexpr uint32_t kLastCol = kMaxArrayCol;

bool Meets(const TsCellRange& a, const TsCellRange& b) {
  return a.Row1 <= b.Row2 && b.Row1 <= a.Row2 && a.Col1 <= b.Col2 && b.Col1 <= a.Col2;
}

TsCellRange Ordered(TsCellRange r) {
  if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
  if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
  r.Row2 = std::min(r.Row2, kLastRow);
  r.Col2 = std::min(r.Col2, kLastCol);
  return r;
}

size_t StringBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
size_t StringBytes(const TsLinkText& s) { return s.empty() ? 0 : s.size() + 4; }

// A stored cell as it was: the 24-byte record plus its text.
struct TCellRec {
  uint32_t Row = 0, Col = 0;
  int32_t FormatIndex = 0;
  TsCellFlags Flags;
  TCellContentType Type = ctEmpty;
  bool HasText = false;
  unsigned char Raw[8] = {};
  std::string Text;
  TsRichTextParams Runs;
};

// The content of some places of one sheet.
struct TPlaces {
  int32_t Sheet = 0;
  TsCellRangeArray Ranges;
  TsLineSpans Rows, Cols;
  std::vector<TCellRec> Cells;
  std::vector<TsFormula> Formulas;
  std::vector<TsComment> Comments;
  std::vector<TsHyperlink> Hyperlinks;
  std::vector<TsCellRange> Merged;
  struct TStyleRun {
    uint32_t Col, First, Last;
    int32_t Format;
  };
  std::vector<TStyleRun> Styles;
  std::vector<TRow> RowRecs;
  std::vector<TCol> ColRecs;
  // The sheet's cursor and selection go back with its content.
  uint32_t ActiveRow = ROWCOL_NONE, ActiveCol = ROWCOL_NONE;
  TsCellRangeArray Selection;

  size_t Bytes() const {
    size_t n = sizeof(*this) + Ranges.capacity() * sizeof(TsCellRange) +
               (Rows.capacity() + Cols.capacity()) * sizeof(Rows[0]) +
               Cells.capacity() * sizeof(TCellRec) + Formulas.capacity() * sizeof(TsFormula) +
               Comments.capacity() * sizeof(TsComment) +
               Hyperlinks.capacity() * sizeof(TsHyperlink) +
               Merged.capacity() * sizeof(TsCellRange) + Styles.capacity() * sizeof(TStyleRun) +
               RowRecs.capacity() * sizeof(TRow) + ColRecs.capacity() * sizeof(TCol) +
               Selection.capacity() * sizeof(TsCellRange);
    for (const TCellRec& c : Cells) {
      n += StringBytes(c.Text) + c.Runs.capacity() * sizeof(TsRichTextParam);
    }
    // A compiled formula is shared with the cell it came from; its text is the step's own.
    for (const TsFormula& f : Formulas) n += StringBytes(f.Text);
    for (const TsComment& c : Comments) n += StringBytes(c.Text) + StringBytes(c.Author);
    for (const TsHyperlink& h : Hyperlinks)
      n += StringBytes(h.Target) + StringBytes(h.Tooltip) +
           h.Spans.capacity() * sizeof(TsHyperlinkSpan);
    return n;
  }
};

// The merged ranges of a sheet that meet a range, found in the window their largest extent
// allows above and left of it (measured once per use, not per range).
class TMergeWindow {
 public:
  explicit TMergeWindow(const TsWorksheet& sheet) : sheet_(sheet) {
    for (TsCellRange* m : sheet.MergedCells.GetEnumerator()) {
      rows_ = std::max(rows_, m->Row2 - m->Row1);
      cols_ = std::max(cols_, m->Col2 - m->Col1);
    }
  }
  template <class F>
  void ForEach(const TsCellRange& r, F f) const {
    const uint32_t r0 = r.Row1 - std::min(r.Row1, rows_), c0 = r.Col1 - std::min(r.Col1, cols_);
    for (TsCellRange* m : sheet_.MergedCells.Enumerate(r0, c0, r.Row2, r.Col2))
      if (Meets(*m, r)) f(*m);
  }

 private:
  const TsWorksheet& sheet_;
  uint32_t rows_ = 0, cols_ = 0;
};

// Every range grown until no merged range or array formula crosses its edge: a step keeps
// them whole.
void Widen(TsWorksheet& sheet, TsCellRangeArray& ranges) {
  const TMergeWindow merges(sheet);
  for (TsCellRange& r : ranges) {
    r = Ordered(r);
    for (bool grown = true; grown;) {
      grown = false;
      auto take = [&](const TsCellRange& m) {
        if (!Meets(m, r)) return;
        TsCellRange u{std::min(r.Row1, m.Row1), std::min(r.Col1, m.Col1),
                      std::max(r.Row2, m.Row2), std::max(r.Col2, m.Col2)};
        if (u != r) {
          r = u;
          grown = true;
        }
      };
      merges.ForEach(r, take);
      if (sheet.Formulas.HasArrays()) {
        const uint32_t r0 = r.Row1 - std::min(r.Row1, sheet.Formulas.ArrayMaxRows);
        const uint32_t c0 = r.Col1 - std::min(r.Col1, sheet.Formulas.ArrayMaxCols);
        for (TsFormula* f : sheet.Formulas.Enumerate(r0, c0, r.Row2, r.Col2))
          if (f->IsArray())
            take({f->Row, f->Col, f->Row + f->ArrayRows - 1, f->Col + f->ArrayCols - 1u});
      }
    }
  }
}

TPlaces Capture(TsWorksheet& sheet, int32_t index, const TsCellRangeArray& ranges,
                const TsLineSpans& rows, const TsLineSpans& cols) {
  TPlaces p;
  p.Sheet = index;
  p.Ranges = ranges;
  p.Rows = rows;
  p.Cols = cols;
  const TMergeWindow merges(sheet);
  // Ranges may overlap: each position is kept once.
  absl::flat_hash_map<uint64_t, char> seen;
  const bool many = ranges.size() > 1;
  auto first = [&](uint64_t kind, uint32_t row, uint32_t col) {
    return !many || seen.emplace((kind << 62) ^ RowColKey(row, col), 0).second;
  };
  for (size_t i = 0; i < ranges.size(); ++i) {
    const TsCellRange& r = ranges[i];
    for (TCell* c : sheet.Cells.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2)) {
      if (!first(0, c->Row, c->Col)) continue;
      TCellRec rec;
      rec.Row = c->Row;
      rec.Col = c->Col;
      rec.FormatIndex = c->FormatIndex;
      rec.Flags = c->Flags;
      rec.Type = c->ContentType;
      rec.HasText = c->HasText();
      if (rec.HasText) {
        rec.Text = c->TextValue();
        rec.Runs = c->RichTextParams();
      } else {
        std::memcpy(rec.Raw, &c->NumberValue, sizeof rec.Raw);
      }
      p.Cells.push_back(std::move(rec));
    }
    for (TsFormula* f : sheet.Formulas.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      if (first(1, f->Row, f->Col)) p.Formulas.push_back(*f);
    for (TsComment* c : sheet.Comments.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      if (first(2, c->Row, c->Col)) p.Comments.push_back(*c);
    for (TsHyperlink* h : sheet.Hyperlinks.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      if (first(3, h->Row, h->Col)) p.Hyperlinks.push_back(*h);
    merges.ForEach(r, [&](const TsCellRange& m) {
      if (std::find(p.Merged.begin(), p.Merged.end(), m) == p.Merged.end()) p.Merged.push_back(m);
    });
    if (!sheet.StyleRanges.Empty()) {
      const auto& columns = sheet.StyleRanges.Columns();
      for (auto it = columns.lower_bound(r.Col1); it != columns.end() && it->first <= r.Col2; ++it)
        sheet.StyleRanges.ForEachRun(it->first, r.Row1, r.Row2,
                                     [&](uint32_t first, uint32_t last, int32_t format) {
                                       p.Styles.push_back({it->first, first, last, format});
                                     });
    }
  }
  for (const auto& [a, b] : rows) {
    const auto& recs = sheet.RowRecords();
    for (auto it = recs.lower_bound(a); it != recs.end() && it->first <= b; ++it)
      p.RowRecs.push_back(it->second);
  }
  for (const auto& [a, b] : cols) {
    const auto& recs = sheet.ColRecords();
    for (auto it = recs.lower_bound(a); it != recs.end() && it->first <= b; ++it)
      p.ColRecs.push_back(it->second);
  }
  p.ActiveRow = sheet.ActiveRow;
  p.ActiveCol = sheet.ActiveCol;
  p.Selection = sheet.Selection;
  p.Cells.shrink_to_fit();
  p.Formulas.shrink_to_fit();
  return p;
}

// Puts the kept content in place of what the places hold now. The caller holds a write batch;
// every position that changes is noted for the recalculation.
void Restore(TsWorksheet& sheet, const TPlaces& p) {
  std::vector<TsCellCoord> touched;
  const TMergeWindow merges(sheet);
  for (const TsCellRange& r : p.Ranges) {
    // Merged ranges that reach into the places go; cells of theirs outside keep no mark.
    std::vector<TsCellRange> merged;
    merges.ForEach(r, [&](const TsCellRange& m) { merged.push_back(m); });
    for (const TsCellRange& m : merged) {
      sheet.MergedCells.DeleteRange(m.Row1, m.Col1);
      for (TCell* c : sheet.Cells.Enumerate(m.Row1, m.Col1, m.Row2, m.Col2))
        c->Flags.Exclude(cfMerged);
    }
    std::vector<TsCellCoord> at;
    for (TsFormula* f : sheet.Formulas.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      at.push_back({f->Row, f->Col});
    for (const TsCellCoord& c : at) {
      sheet.DropSpillOf(c.Row, c.Col);  // a formula that goes takes its spill along
      sheet.Formulas.DeleteFormula(c.Row, c.Col);
    }
    at.clear();
    for (TsComment* c : sheet.Comments.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      at.push_back({c->Row, c->Col});
    for (const TsCellCoord& c : at) sheet.Comments.DeleteComment(c.Row, c.Col);
    at.clear();
    for (TsHyperlink* h : sheet.Hyperlinks.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      at.push_back({h->Row, h->Col});
    for (const TsCellCoord& c : at) sheet.Hyperlinks.DeleteHyperlink(c.Row, c.Col);
    at.clear();
    for (TCell* c : sheet.Cells.Enumerate(r.Row1, r.Col1, r.Row2, r.Col2))
      at.push_back({c->Row, c->Col});
    for (const TsCellCoord& c : at) sheet.Cells.DeleteCell(c.Row, c.Col);
    touched.insert(touched.end(), at.begin(), at.end());
    if (!sheet.StyleRanges.Empty()) sheet.StyleRanges.Set(r.Row1, r.Col1, r.Row2, r.Col2, 0);
  }
  for (const TCellRec& rec : p.Cells) {
    TCell* c = sheet.Cells.AddCell(rec.Row, rec.Col);
    c->FormatIndex = rec.FormatIndex;
    c->Flags = rec.Flags;
    c->ContentType = rec.Type;
    if (rec.HasText) {
      c->SetTextValue(rec.Text);
      if (!rec.Runs.empty()) c->SetRichTextParams(rec.Runs);
    } else {
      c->ClearText();
      std::memcpy(&c->NumberValue, rec.Raw, sizeof rec.Raw);
    }
    touched.push_back({rec.Row, rec.Col});
  }
  for (const TsFormula& f : p.Formulas) {
    TsFormula* to = sheet.Formulas.AddFormula(f.Row, f.Col, f.Text, f.Parser);
    to->Namespace = f.Namespace;
    to->Kept = f.Kept;
    to->Dynamic = f.Dynamic;
    to->CalcState = 0;
    if (f.IsArray()) sheet.Formulas.MarkArray(to, f.ArrayRows, f.ArrayCols);
  }
  for (const TsComment& c : p.Comments) {
    TsComment* to = sheet.Comments.AddComment(c.Row, c.Col, c.Text);
    to->Author = c.Author;
    to->Date = c.Date;
  }
  for (const TsHyperlink& h : p.Hyperlinks) {
    TsHyperlink* to = sheet.Hyperlinks.AddHyperlink(h.Row, h.Col, h.Target, h.Tooltip);
    to->Spans = h.Spans;
  }
  for (const TsCellRange& m : p.Merged) {
    sheet.MergedCells.AddRange(m.Row1, m.Col1, m.Row2, m.Col2);
    for (TCell* c : sheet.Cells.Enumerate(m.Row1, m.Col1, m.Row2, m.Col2))
      c->Flags.Include(cfMerged);
  }
  for (const TPlaces::TStyleRun& s : p.Styles)
    sheet.StyleRanges.Set(s.First, s.Col, s.Last, s.Col, s.Format);

  for (const auto& [a, b] : p.Rows) {
    std::vector<uint32_t> gone;
    const auto& recs = sheet.RowRecords();
    for (auto it = recs.lower_bound(a); it != recs.end() && it->first <= b; ++it)
      gone.push_back(it->first);
    for (uint32_t r : gone) sheet.RemoveRow(r);
    for (uint32_t r : gone) sheet.ChangedRow(r);
  }
  for (const TRow& r : p.RowRecs) sheet.WriteRowInfo(r.Row, r);
  for (const auto& [a, b] : p.Cols) {
    std::vector<uint32_t> gone;
    const auto& recs = sheet.ColRecords();
    for (auto it = recs.lower_bound(a); it != recs.end() && it->first <= b; ++it)
      gone.push_back(it->first);
    for (uint32_t c : gone) sheet.RemoveCol(c);
    for (uint32_t c : gone) sheet.ChangedCol(c);
  }
  for (const TCol& c : p.ColRecs) sheet.WriteColInfo(c.Col, c);

  sheet.ActiveRow = p.ActiveRow;
  sheet.ActiveCol = p.ActiveCol;
  sheet.Selection = p.Selection;
  sheet.UpdateCaches();
  for (const TsCellCoord& c : touched) {
    sheet.SpillPlaceRestored(c.Row, c.Col);
    sheet.ChangedCell(c.Row, c.Col);
  }
  // A step over empty positions (styles, records) still asks for a repaint.
  if (touched.empty() && !p.Ranges.empty()) sheet.ChangedCell(p.Ranges[0].Row1, p.Ranges[0].Col1);
}

// A formula as it was before a deletion made #REF! of it, at its place before the deletion.
struct TFormulaFix {
  int32_t Sheet;
  uint32_t Row, Col;
  std::string Text;
};

bool HasRef(const std::string& s) { return s.find("#REF!") != std::string::npos; }

// Formula texts of every sheet, keyed by position, for finding those a deletion breaks.
using TFormulaTexts = std::vector<absl::flat_hash_map<uint64_t, std::string>>;

TFormulaTexts AllFormulaTexts(TsWorkbook& book) {
  TFormulaTexts texts(size_t(book.GetWorksheetCount()));
  for (int32_t s = 0; s < book.GetWorksheetCount(); ++s) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(s);
    for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
      const std::string text = sheet->ReadFormula(sheet->FindCell(f->Row, f->Col));
      if (!HasRef(text)) texts[size_t(s)].emplace(RowColKey(f->Row, f->Col), text);
    }
  }
  return texts;
}

void WriteFixes(TsWorkbook& book, const std::vector<TFormulaFix>& fixes) {
  for (const TFormulaFix& f : fixes)
    if (TsWorksheet* sheet = book.GetWorksheetByIndex(f.Sheet)) {
      try {
        sheet->WriteFormula(sheet->GetCell(f.Row, f.Col), f.Text);
      } catch (const std::exception&) {
        // Text that parsed when it was kept parses again; a failure leaves the #REF! cell.
      }
    }
}

// Whether inserting the deleted lines again gives the formula back as it was before the
// deletion: not when it became #REF!, nor when a range lost its first line (the insertion then
// moves the range instead of growing it).
bool RestoredByInsertion(const TsWorksheet& sheet, int32_t sheetIndex, const TsFormula& f,
                         const TsRowColChange& back, const std::string& before) {
  const std::string now = sheet.ReadFormula(sheet.FindCell(f.Row, f.Col));
  const TsFormulaEngine* engine = FormulaEngineOrNull();
  if (!engine || !f.Parser) return !HasRef(now);
  try {
    auto adjusted = engine->AdjustedForRowColChange(*f.Parser, sheetIndex, back);
    return (adjusted ? engine->ToText(sheet, *adjusted) : now) == before;
  } catch (const std::exception&) {
    return false;
  }
}

// The defined names an action changed or removed, as they were before it.
using TNames = std::vector<TsDefinedName>;

TNames AllNames(const TsWorkbook& book) {
  TNames all;
  const TsDefinedNames& names = book.DefinedNames();
  all.reserve(names.Count());
  for (size_t i = 0; i < names.Count(); ++i) {
    all.push_back(names.At(i));
    all.back().Parsed.reset();  // the text is what comes back
  }
  return all;
}

TNames NamesChangedSince(const TsWorkbook& book, const TNames& before) {
  TNames changed;
  for (const TsDefinedName& n : before) {
    const TsDefinedName* now = book.FindDefinedName(n.Name, n.Scope);
    if (!now || now->Scope != n.Scope || now->Formula != n.Formula) changed.push_back(n);
  }
  return changed;
}

// Puts the kept names back. A removed sheet took its local names with it: then the whole
// list is kept and laid down again in its order (files and dumps list names in that order).
void RestoreNames(TsWorkbook& book, const TNames& kept, bool wholeList) {
  if (kept.empty()) return;
  book.DisableNotifications();  // one calculation after the whole step, not one per name
  try {
    if (wholeList) {
      book.RemoveAllDefinedNames();
      for (const TsDefinedName& n : kept) {
        try {
          book.AddDefinedName(n.Name, n.Formula, n.Scope, n.Hidden, n.Comment);
        } catch (const std::exception&) {
          // A scope that is not there again leaves the name out.
        }
      }
    } else {
      for (const TsDefinedName& n : kept) {
        const TsDefinedName* now = book.FindDefinedName(n.Name, n.Scope);
        if (now && now->Scope == n.Scope && now->Formula != n.Formula)
          book.ChangeDefinedName(n.Name, n.Scope, n.Formula, n.Hidden, n.Comment);
      }
    }
  } catch (...) {
    book.EnableNotifications();
    throw;
  }
  book.EnableNotifications();
}

// What a structural change rewrites beside the cells of one sheet, as it was before: rule
// formats and validations (ranges and formulas), and of the changed sheet the filter, print
// ranges, frozen panes and image anchors. Inserting the deleted lines again (or deleting the
// inserted ones) does not give these back where ranges lost lines or formulas became #REF!;
// the step keeps them and lays them down after its inverse.
struct TSheetKeep {
  int32_t Sheet = 0;  // its index before the action, which undo brings back
  bool HasConditional = false, HasValidations = false, HasLayout = false;
  std::vector<TsConditionalFormat> Conditional;
  std::vector<TsDataValidation> Validations;
  TsAutoFilter AutoFilter;
  std::vector<TsCellRange> PrintRanges;
  TsRowColRange RepeatedRows, RepeatedCols;
  int32_t LeftPaneWidth = 0, TopPaneHeight = 0;
  std::vector<TsCellCoord> ImageAnchors;
  // Charts: the anchors of the changed sheet's, the series references of every sheet's (a
  // deletion turns them to #REF! or cuts their ranges, which the inverse cannot undo).
  bool HasCharts = false;
  std::vector<TsChartAnchor> ChartAnchors;
  std::vector<std::string> ChartRefs;

  size_t Bytes() const {
    size_t n = sizeof(*this) + PrintRanges.capacity() * sizeof(TsCellRange) +
               ImageAnchors.capacity() * sizeof(TsCellCoord) +
               ChartAnchors.capacity() * sizeof(TsChartAnchor);
    for (const std::string& t : ChartRefs) n += sizeof t + StringBytes(t);
    for (const TsConditionalFormat& f : Conditional) {
      n += sizeof f + f.Ranges.capacity() * sizeof(TsCellRange);
      for (const TsCFRule& r : f.Rules) {
        n += sizeof r + StringBytes(r.Text) + r.Stops.capacity() * sizeof(TsCFColorStop);
        for (const std::string& t : r.Formulas) n += sizeof t + StringBytes(t);
      }
    }
    for (const TsDataValidation& v : Validations) {
      n += sizeof v + v.Ranges.capacity() * sizeof(TsCellRange) + StringBytes(v.Formula1) +
           StringBytes(v.Formula2);
      for (const std::string& t : v.ListItems) n += sizeof t + StringBytes(t);
    }
    for (const TsFilterColumn& c : AutoFilter.Columns()) {
      n += sizeof c + c.Custom.capacity() * sizeof(TsCustomFilter);
      for (const std::string& t : c.Values) n += sizeof t + StringBytes(t);
    }
    return n;
  }
};

bool SameFormats(const std::vector<TsConditionalFormat>& a,
                 const std::vector<TsConditionalFormat>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Ranges != b[i].Ranges || a[i].Rules != b[i].Rules) return false;
  return true;
}

bool SameValidations(const std::vector<TsDataValidation>& a,
                     const std::deque<TsDataValidation>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Before a structural change of sheet changed (-1: none, a sheet removal): what every sheet
// holds that the change may rewrite.
std::vector<TSheetKeep> KeepSheets(TsWorkbook& book, int32_t changed) {
  std::vector<TSheetKeep> keeps;
  for (int32_t s = 0; s < book.GetWorksheetCount(); ++s) {
    TsWorksheet& sheet = *book.GetWorksheetByIndex(s);
    TSheetKeep k;
    k.Sheet = s;
    k.HasConditional = !sheet.ConditionalFormats.Empty();
    if (k.HasConditional) k.Conditional = sheet.ConditionalFormats.Items;
    k.HasValidations = !sheet.DataValidations.Empty();
    if (k.HasValidations)
      k.Validations.assign(sheet.DataValidations.Items().begin(),
                           sheet.DataValidations.Items().end());
    k.HasLayout = s == changed;
    if (k.HasLayout) {
      k.AutoFilter = sheet.AutoFilter;
      k.PrintRanges = sheet.PageLayout.PrintRanges;
      k.RepeatedRows = sheet.PageLayout.RepeatedRows;
      k.RepeatedCols = sheet.PageLayout.RepeatedCols;
      k.LeftPaneWidth = sheet.LeftPaneWidth;
      k.TopPaneHeight = sheet.TopPaneHeight;
      for (const auto& img : sheet.Images) k.ImageAnchors.push_back({img->Row, img->Col});
    }
    k.HasCharts = !sheet.Charts.Empty();
    for (size_t i = 0; i < sheet.Charts.Count(); ++i) {
      TsChart& chart = sheet.Charts.At(i);
      if (s == changed) k.ChartAnchors.push_back(chart.Anchor);
      chart.ForEachRef([&](std::string& ref) { k.ChartRefs.push_back(ref); });
    }
    if (k.HasConditional || k.HasValidations || k.HasLayout || k.HasCharts) keeps.push_back(std::move(k));
  }
  return keeps;
}

// After the change: only what it altered stays kept (now is the sheet at the kept one's
// place after the change, nullptr when it was removed).
bool SameAnchor(const TsChartAnchor& a, const TsChartAnchor& b) {
  return a.Row1 == b.Row1 && a.Col1 == b.Col1 && a.Row2 == b.Row2 && a.Col2 == b.Col2 &&
         a.OffsetX1 == b.OffsetX1 && a.OffsetY1 == b.OffsetY1 && a.OffsetX2 == b.OffsetX2 &&
         a.OffsetY2 == b.OffsetY2;
}

bool SameCharts(const TSheetKeep& k, TsWorksheet& now) {
  if (k.ChartAnchors.size() > now.Charts.Count()) return false;
  for (size_t i = 0; i < k.ChartAnchors.size(); ++i)
    if (!SameAnchor(k.ChartAnchors[i], now.Charts.At(i).Anchor)) return false;
  size_t j = 0;
  bool same = true;
  for (size_t i = 0; i < now.Charts.Count(); ++i)
    now.Charts.At(i).ForEachRef([&](std::string& ref) {
      same = same && j < k.ChartRefs.size() && k.ChartRefs[j] == ref;
      ++j;
    });
  return same && j == k.ChartRefs.size();
}

void DropUnchanged(TSheetKeep& k, TsWorksheet* now) {
  if (!now) {
    k.HasConditional = k.HasValidations = k.HasLayout = k.HasCharts = false;
    return;
  }
  if (k.HasCharts && SameCharts(k, *now)) {
    k.HasCharts = false;
    k.ChartAnchors.clear();
    k.ChartRefs.clear();
  }
  if (k.HasConditional && SameFormats(k.Conditional, now->ConditionalFormats.Items)) {
    k.HasConditional = false;
    k.Conditional.clear();
  }
  if (k.HasValidations && SameValidations(k.Validations, now->DataValidations.Items())) {
    k.HasValidations = false;
    k.Validations.clear();
  }
  // The layout is a few ranges and numbers: kept whole, as the inverse may move what the
  // change left alone.
  if (k.HasLayout && !k.AutoFilter.Active() && k.PrintRanges.empty() &&
      k.RepeatedRows == TsRowColRange() && k.RepeatedCols == TsRowColRange() &&
      k.ImageAnchors.empty() && k.LeftPaneWidth == now->LeftPaneWidth &&
      k.TopPaneHeight == now->TopPaneHeight)
    k.HasLayout = false;
}

void RestoreSheetKeep(TsWorkbook& book, const TSheetKeep& k) {
  TsWorksheet* sheet = book.GetWorksheetByIndex(k.Sheet);
  if (!sheet) return;
  if (k.HasConditional) {
    sheet->ConditionalFormats.Clear();
    for (const TsConditionalFormat& f : k.Conditional) sheet->ConditionalFormats.Add(*sheet, f);
  }
  if (k.HasValidations) {
    sheet->DataValidations.Clear();
    for (const TsDataValidation& v : k.Validations) sheet->DataValidations.Add(v);
  }
  if (k.HasLayout) {
    sheet->AutoFilter = k.AutoFilter;
    sheet->PageLayout.PrintRanges = k.PrintRanges;
    sheet->PageLayout.RepeatedRows = k.RepeatedRows;
    sheet->PageLayout.RepeatedCols = k.RepeatedCols;
    sheet->LeftPaneWidth = k.LeftPaneWidth;
    sheet->TopPaneHeight = k.TopPaneHeight;
    for (size_t i = 0; i < k.ImageAnchors.size() && i < sheet->Images.size(); ++i) {
      sheet->Images[i]->Row = k.ImageAnchors[i].Row;
      sheet->Images[i]->Col = k.ImageAnchors[i].Col;
    }
  }
  if (k.HasCharts) {
    for (size_t i = 0; i < k.ChartAnchors.size() && i < sheet->Charts.Count(); ++i)
      sheet->Charts.At(i).Anchor = k.ChartAnchors[i];
    size_t j = 0;
    for (size_t i = 0; i < sheet->Charts.Count(); ++i)
      sheet->Charts.At(i).ForEachRef([&](std::string& ref) {
        if (j < k.ChartRefs.size()) ref = k.ChartRefs[j];
        ++j;
      });
  }
  if (k.HasConditional || k.HasValidations || k.HasLayout || k.HasCharts) book.ChangedWorksheet(sheet);
}

// A link into the workbook as it was before a structural change, at its place from before.
struct TLinkKeep {
  int32_t Sheet = 0;
  TsHyperlink Link;
};

bool IsInternalLink(const TsHyperlink& h) {
  if (h.Target.view().starts_with('#')) return true;
  return std::any_of(h.Spans.begin(), h.Spans.end(), [](const TsHyperlinkSpan& s) {
    return !s.Target.empty() && s.Target.front() == '#';
  });
}

std::vector<TLinkKeep> KeepLinks(TsWorkbook& book) {
  std::vector<TLinkKeep> links;
  for (int32_t s = 0; s < book.GetWorksheetCount(); ++s)
    for (TsHyperlink* h : book.GetWorksheetByIndex(s)->Hyperlinks.GetEnumerator())
      if (IsInternalLink(*h)) links.push_back({s, *h});
  return links;
}

void RestoreLinks(TsWorkbook& book, const std::vector<TLinkKeep>& links) {
  for (const TLinkKeep& k : links)
    if (TsWorksheet* sheet = book.GetWorksheetByIndex(k.Sheet))
      if (TsHyperlink* h = sheet->Hyperlinks.FindHyperlink(k.Link.Row, k.Link.Col)) {
        h->Target = k.Link.Target;
        h->Spans = k.Link.Spans;
      }
}

// The series references of every chart sheet's chart, in order: a deletion of lines or of a
// sheet turns them to #REF! or cuts their ranges as it does those of the worksheets' charts.
std::vector<std::string> ChartSheetRefs(TsWorkbook& book) {
  std::vector<std::string> refs;
  for (TsChartSheet& cs : book.ChartSheets) cs.Chart.ForEachRef([&](std::string& ref) { refs.push_back(ref); });
  return refs;
}

void RestoreChartSheetRefs(TsWorkbook& book, const std::vector<std::string>& refs) {
  size_t j = 0;
  for (TsChartSheet& cs : book.ChartSheets)
    cs.Chart.ForEachRef([&](std::string& ref) {
      if (j < refs.size()) ref = refs[j];
      ++j;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TsEditHistory::TStep {
  enum TKind { kContent, kRowCol, kAddSheet, kRemoveSheet, kRename, kMove, kCustom } Kind = kContent;
  std::string Name;
  int32_t Sheet = -1;
  int32_t ActiveSheet = -1;  // the workbook's active sheet, swapped as the places are
  std::vector<TPlaces> Places;
  // Rows and columns
  bool Rows = true, Insert = true;
  uint32_t Index = 0, Count = 0;
  // Cells shifted within a band of the other axis; the whole sheet for rows and columns.
  uint32_t BandFirst = 0, BandLast = 0xFFFFFFFFu;
  bool HasBand() const { return BandFirst > 0 || BandLast < 0xFFFFFFFFu; }
  // The range whose cells a band step inserts or deletes.
  TsCellRange BandRange() const {
    const uint32_t last = Index + Count - 1;
    return Rows ? TsCellRange{Index, BandFirst, last, BandLast}
                : TsCellRange{BandFirst, Index, BandLast, last};
  }
  std::vector<TFormulaFix> Fixes;
  // Rule formats, validations, layouts and links the structural change rewrote, as they were.
  std::vector<TSheetKeep> Keeps;
  std::vector<TLinkKeep> Links;
  // The chart sheets' series references as they were, while the change altered them.
  std::vector<std::string> ChartSheetRefs;
  std::unique_ptr<TFormulaTexts> Before;  // only while a deletion is open
  TNames Names;  // names the action changed, as they were; all of them while it is open
  // The tables of the sheet before a change of its lines, with their indexes in the
  // workbook's list: the inverse change cannot give back a table that lost its header, totals
  // row or columns.
  bool HasTables = false;
  std::vector<std::pair<size_t, TsTable>> Tables;
  bool ContentTables = false;  // a content step that swaps Tables with the sheet's on undo and redo
  // Sheets
  std::string SheetName;
  int32_t From = 0, To = 0;
  struct TSheetExtras {
    TsSheetOptions Options;
    TsWorksheetProtections Protection;
    TsColor TabColor = scTransparent;
    double ZoomFactor = 1.0;
    int32_t LeftPaneWidth = 0, TopPaneHeight = 0;
    float DefaultColWidth = 0, DefaultRowHeight = 0;
    TsBiDiMode BiDiMode = bdDefault;
    std::vector<TsConditionalFormat> Conditional;
    std::vector<TsDataValidation> Validations;
    std::vector<TsImage> Images;
    std::vector<TsChart> Charts;
    TsPageLayout PageLayout;
    TsAutoFilter AutoFilter;
    uint32_t ActiveRow = ROWCOL_NONE, ActiveCol = ROWCOL_NONE;
    TsCellRangeArray Selection;
  };
  std::unique_ptr<TSheetExtras> Extras;
  // Custom
  std::function<void()> UndoFn, RedoFn;
  size_t CustomBytes = 0;

  size_t Bytes() const {
    size_t n = sizeof(*this) + Name.capacity() + SheetName.capacity() + CustomBytes;
    for (const TPlaces& p : Places) n += p.Bytes();
    for (const TFormulaFix& f : Fixes) n += sizeof f + StringBytes(f.Text);
    for (const TSheetKeep& k : Keeps) n += k.Bytes();
    for (const std::string& t : ChartSheetRefs) n += sizeof t + StringBytes(t);
    for (const TLinkKeep& l : Links)
      n += sizeof l + StringBytes(l.Link.Target) + StringBytes(l.Link.Tooltip) +
           l.Link.Spans.capacity() * sizeof(TsHyperlinkSpan);
    for (const TsDefinedName& d : Names)
      n += sizeof d + StringBytes(d.Name) + StringBytes(d.Formula) + StringBytes(d.Comment);
    for (const auto& [index, t] : Tables) {
      n += sizeof t + StringBytes(t.Name) + StringBytes(t.Comment) + StringBytes(t.Style.Name) +
           t.Sort.capacity() * sizeof(TsTableSortKey);
      for (const TsTableColumn& c : t.Columns)
        n += sizeof c + StringBytes(c.Name) + StringBytes(c.TotalsLabel) +
             StringBytes(c.TotalsFormula) + StringBytes(c.CalculatedFormula);
    }
    if (Extras) {
      n += sizeof(TSheetExtras) + Extras->Conditional.size() * sizeof(TsConditionalFormat) +
           Extras->Validations.size() * sizeof(TsDataValidation) +
           Extras->Images.size() * sizeof(TsImage) + Extras->Charts.size() * sizeof(TsChart);
      // A removed sheet's charts with their series and cached values.
      for (const TsChart& c : Extras->Charts)
        for (const TsChartSeries& series : c.Series)
          for (const TsChartData* d : {&series.Name, &series.Values, &series.Categories, &series.BubbleSizes}) {
            n += sizeof(TsChartSeries) / 4 + StringBytes(d->Ref) + d->Numbers.capacity() * sizeof(double);
            for (const std::string& t : d->Texts) n += sizeof t + StringBytes(t);
          }
    }
    return n;
  }
};

TsEditHistory::TsEditHistory(TsWorkbook* book) : book_(book) {}
TsEditHistory::~TsEditHistory() = default;

namespace {

int32_t IndexOf(TsWorkbook* book, TsWorksheet* sheet) {
  const int32_t i = sheet ? book->GetWorksheetIndex(sheet) : -1;
  if (i < 0) throw EReVuriradedoz("The edit history was given a sheet of another workbook.");
  return i;
}

TsWorksheet* SheetAt(TsWorkbook* book, int32_t index) {
  TsWorksheet* s = book->GetWorksheetByIndex(index);
  if (!s) throw EReVuriradedoz("The sheet of the step is gone: the edit history is out of step.");
  return s;
}

}  // namespace

void TsEditHistory::BeginStep(const std::string& name, TsWorksheet* sheet,
                              const TsCellRangeArray& ranges, const TsLineSpans& rows,
                              const TsLineSpans& cols) {
  if (open_) {
    // A step inside another (a cut clears its cells through the typing path): one step.
    AddScope(sheet, ranges, rows, cols);
    ++depth_;
    return;
  }
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kContent;
  step->Name = name;
  step->Sheet = IndexOf(book_, sheet);
  step->ActiveSheet = book_->GetWorksheetIndex(book_->ActiveWorksheet());
  open_ = std::move(step);
  AddScope(sheet, ranges, rows, cols);
}

void TsEditHistory::AddScope(TsWorksheet* sheet, const TsCellRangeArray& ranges,
                             const TsLineSpans& rows, const TsLineSpans& cols) {
  if (!open_ || !sheet) return;
  TsCellRangeArray wide = ranges;
  Widen(*sheet, wide);
  // Places the step keeps already stay as they were kept (before the action began).
  const int32_t index = IndexOf(book_, sheet);
  for (const TPlaces& p : open_->Places) {
    if (p.Sheet != index) continue;
    std::erase_if(wide, [&](const TsCellRange& r) {
      return std::any_of(p.Ranges.begin(), p.Ranges.end(), [&](const TsCellRange& q) {
        return r.Row1 >= q.Row1 && r.Row2 <= q.Row2 && r.Col1 >= q.Col1 && r.Col2 <= q.Col2;
      });
    });
  }
  if (wide.empty() && rows.empty() && cols.empty()) return;
  open_->Places.push_back(Capture(*sheet, index, wide, rows, cols));
}

static void KeepTables(const TsWorkbook& book, TsEditHistory::TStep& step) {
  const auto& tables = book.Tables().Items();
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i].Sheet == step.Sheet) step.Tables.emplace_back(i, tables[i]);
  step.HasTables = !step.Tables.empty();
}

// Puts the kept tables of the step's sheet back in place of its present ones, each at its
// index of before; the other sheets' tables keep their order around them.
static void RestoreTables(TsWorkbook& book, const TsEditHistory::TStep& step) {
  const auto& now = book.Tables().Items();
  std::vector<TsTable> tables;
  tables.reserve(now.size() + step.Tables.size());
  size_t k = 0;
  for (const TsTable& t : now) {
    if (t.Sheet == step.Sheet) continue;
    while (k < step.Tables.size() && step.Tables[k].first == tables.size())
      tables.push_back(step.Tables[k++].second);
    tables.push_back(t);
  }
  while (k < step.Tables.size()) tables.push_back(step.Tables[k++].second);
  book.SetTables(std::move(tables));
}

void TsEditHistory::KeepSheetTables() {
  if (!open_ || open_->Kind != TStep::kContent || open_->ContentTables) return;
  KeepTables(*book_, *open_);
  open_->ContentTables = true;
}

void TsEditHistory::BeginRowColStep(const std::string& name, TsWorksheet* sheet, bool rows,
                                    bool insert, uint32_t index, uint32_t count) {
  if (open_) EndStep();
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kRowCol;
  step->Name = name;
  step->Sheet = IndexOf(book_, sheet);
  step->Rows = rows;
  step->Insert = insert;
  step->Index = index;
  step->Count = count;
  if (!insert && count > 0 && index <= (rows ? kLastRow : kLastCol)) {
    const uint32_t last = index + std::min(count - 1, (rows ? kLastRow : kLastCol) - index);
    const TsCellRange r = rows ? TsCellRange{index, 0, last, kLastCol}
                               : TsCellRange{0, index, kLastRow, last};
    const TsLineSpans span{{index, last}};
    step->Places.push_back(Capture(*sheet, step->Sheet, {r}, rows ? span : TsLineSpans{},
                                   rows ? TsLineSpans{} : span));
    step->Before = std::make_unique<TFormulaTexts>(AllFormulaTexts(*book_));
    step->Names = AllNames(*book_);
  }
  step->Keeps = KeepSheets(*book_, step->Sheet);
  step->ChartSheetRefs = ChartSheetRefs(*book_);
  step->Links = KeepLinks(*book_);
  KeepTables(*book_, *step);
  open_ = std::move(step);
}

void TsEditHistory::BeginCellShiftStep(const std::string& name, TsWorksheet* sheet,
                                       const TsCellRange& range, bool vertical, bool insert) {
  TsCellRange r = range;
  if (r.Row1 > r.Row2) std::swap(r.Row1, r.Row2);
  if (r.Col1 > r.Col2) std::swap(r.Col1, r.Col2);
  const uint32_t o1 = vertical ? r.Col1 : r.Row1, o2 = vertical ? r.Col2 : r.Row2;
  const uint32_t l1 = vertical ? r.Row1 : r.Col1, l2 = vertical ? r.Row2 : r.Col2;
  // A band over the whole other axis is what the sheet does as whole lines.
  if ((o1 == 0 && o2 >= (vertical ? kLastCol : kLastRow)) || r.Row2 > kLastRow ||
      r.Col2 > kLastCol) {
    BeginRowColStep(name, sheet, vertical, insert, l1, l2 - l1 + 1);
    return;
  }
  if (open_) EndStep();
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kRowCol;
  step->Name = name;
  step->Sheet = IndexOf(book_, sheet);
  step->Rows = vertical;
  step->Insert = insert;
  step->Index = l1;
  step->Count = l2 - l1 + 1;
  step->BandFirst = o1;
  step->BandLast = o2;
  if (!insert) {
    step->Places.push_back(Capture(*sheet, step->Sheet, {r}, {}, {}));
    step->Before = std::make_unique<TFormulaTexts>(AllFormulaTexts(*book_));
  }
  step->Keeps = KeepSheets(*book_, step->Sheet);
  step->ChartSheetRefs = ChartSheetRefs(*book_);
  step->Links = KeepLinks(*book_);
  KeepTables(*book_, *step);
  open_ = std::move(step);
}

void TsEditHistory::BeginRemoveSheet(const std::string& name, TsWorksheet* sheet) {
  if (open_) EndStep();
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kRemoveSheet;
  step->Name = name;
  step->Sheet = IndexOf(book_, sheet);
  step->ActiveSheet = book_->GetWorksheetIndex(book_->ActiveWorksheet());
  step->SheetName = sheet->GetName();
  step->Places.push_back(Capture(*sheet, step->Sheet, {{0, 0, kLastRow, kLastCol}},
                                 {{0, kLastRow}}, {{0, kLastCol}}));
  auto x = std::make_unique<TStep::TSheetExtras>();
  x->Options = sheet->Options;
  x->Protection = sheet->Protection;
  x->TabColor = sheet->TabColor;
  x->ZoomFactor = sheet->ZoomFactor;
  x->LeftPaneWidth = sheet->LeftPaneWidth;
  x->TopPaneHeight = sheet->TopPaneHeight;
  x->DefaultColWidth = sheet->DefaultColWidth;
  x->DefaultRowHeight = sheet->DefaultRowHeight;
  x->BiDiMode = sheet->BiDiMode;
  x->Conditional = sheet->ConditionalFormats.Items;
  x->Validations.assign(sheet->DataValidations.Items().begin(),
                        sheet->DataValidations.Items().end());
  for (const auto& img : sheet->Images) x->Images.push_back(*img);
  x->Charts = sheet->Charts.Items();
  x->PageLayout = sheet->PageLayout;
  x->AutoFilter = sheet->AutoFilter;
  x->ActiveRow = sheet->ActiveRow;
  x->ActiveCol = sheet->ActiveCol;
  x->Selection = sheet->Selection;
  step->Extras = std::move(x);
  step->Before = std::make_unique<TFormulaTexts>(AllFormulaTexts(*book_));
  step->Names = AllNames(*book_);
  step->Keeps = KeepSheets(*book_, -1);
  step->ChartSheetRefs = ChartSheetRefs(*book_);
  KeepTables(*book_, *step);  // they go with the sheet
  open_ = std::move(step);
}

void TsEditHistory::EndStep() {
  if (!open_) return;
  if (depth_ > 0) {
    --depth_;
    return;
  }
  std::unique_ptr<TStep> step = std::move(open_);
  if (step->Before) {
    // Formulas the action broke: kept with their text from before, at their place from
    // before (the rows or the sheet come back before they are written again).
    const TFormulaTexts& before = *step->Before;
    TsRowColChange back;  // the insertion that undoes a deletion
    back.Sheet = step->Sheet;
    back.Rows = step->Rows;
    back.Insert = true;
    back.Index = step->Index;
    back.Count = step->Count;
    back.Last = step->Rows ? kLastRow : kLastCol;
    back.BandFirst = step->BandFirst;
    back.BandLast = step->BandLast;
    for (int32_t s = 0; s < book_->GetWorksheetCount(); ++s) {
      TsWorksheet* sheet = book_->GetWorksheetByIndex(s);
      int32_t old = s;
      if (step->Kind == TStep::kRemoveSheet && s >= step->Sheet) old = s + 1;
      if (size_t(old) >= before.size()) continue;
      for (TsFormula* f : sheet->Formulas.GetEnumerator()) {
        uint32_t row = f->Row, col = f->Col;
        if (step->Kind == TStep::kRowCol && old == step->Sheet) {
          uint32_t& i = step->Rows ? row : col;
          const uint32_t other = step->Rows ? col : row;
          if (i >= step->Index && other >= step->BandFirst && other <= step->BandLast)
            i += step->Count;
        }
        auto it = before[size_t(old)].find(RowColKey(row, col));
        if (it == before[size_t(old)].end()) continue;
        // A removed sheet turns references to it to #REF! and shrinks 3D ranges it ended:
        // adding it again gives back neither.
        const bool lost = step->Kind == TStep::kRowCol
                              ? !RestoredByInsertion(*sheet, s, *f, back, it->second)
                              : sheet->ReadFormula(sheet->FindCell(f->Row, f->Col)) != it->second;
        if (lost) step->Fixes.push_back({old, row, col, it->second});
      }
    }
    step->Before.reset();
    // A removed sheet's step keeps every name (its local ones went with it).
    TNames changed = NamesChangedSince(*book_, step->Names);
    if (step->Kind == TStep::kRowCol || changed.empty()) step->Names = std::move(changed);
  }
  if (!step->ChartSheetRefs.empty() && ChartSheetRefs(*book_) == step->ChartSheetRefs)
    step->ChartSheetRefs.clear();
  if (!step->Keeps.empty() || !step->Links.empty()) KeepWhatChanged(*step);
  Push(std::move(step));
}

void TsEditHistory::KeepWhatChanged(TStep& step) {
  const bool removal = step.Kind == TStep::kRemoveSheet;
  // Where a sheet of before the action stands now; -1 for the removed one.
  auto now = [&](int32_t old) {
    if (!removal) return old;
    return old == step.Sheet ? -1 : old > step.Sheet ? old - 1 : old;
  };
  for (TSheetKeep& k : step.Keeps) {
    const int32_t s = now(k.Sheet);
    DropUnchanged(k, s < 0 ? nullptr : book_->GetWorksheetByIndex(s));
  }
  std::erase_if(step.Keeps, [](const TSheetKeep& k) {
    return !k.HasConditional && !k.HasValidations && !k.HasLayout && !k.HasCharts;
  });
  if (step.Links.empty()) return;
  TsRowColChange change;
  change.Sheet = step.Sheet;
  change.Rows = step.Rows;
  change.Insert = step.Insert;
  change.Index = step.Index;
  change.Count = step.Count;
  change.Last = step.Rows ? kLastRow : kLastCol;
  change.BandFirst = step.BandFirst;
  change.BandLast = step.BandLast;
  TsRowColChange back = change;
  back.Insert = !change.Insert;
  const TsWorksheet* changed = removal ? nullptr : book_->GetWorksheetByIndex(step.Sheet);
  // A link stays kept when undoing the change would not give its target back.
  std::erase_if(step.Links, [&](const TLinkKeep& l) {
    const int32_t s = now(l.Sheet);
    const TsWorksheet* sheet = s < 0 ? nullptr : book_->GetWorksheetByIndex(s);
    if (!sheet) return true;  // went with its sheet, which comes back whole
    uint32_t row = l.Link.Row, col = l.Link.Col;
    if (changed && s == step.Sheet) {
      uint32_t& line = change.Rows ? row : col;
      // A deleted link comes back with the kept cells.
      if (change.InBand(change.Rows ? col : row) && !change.MoveIndex(line)) return true;
    }
    const TsHyperlink* h = sheet->Hyperlinks.FindHyperlink(row, col);
    if (!h) return true;
    TsHyperlink undone = *h;
    if (changed) {
      MoveInternalLinkTarget(undone.Target, sheet->GetName(), changed->GetName(), back);
      for (TsHyperlinkSpan& span : undone.Spans)
        MoveInternalLinkTarget(span.Target, sheet->GetName(), changed->GetName(), back);
    }
    return undone.Target == l.Link.Target && undone.Spans == l.Link.Spans;
  });
}

void TsEditHistory::CancelStep() {
  open_.reset();
  depth_ = 0;
}

void TsEditHistory::RollBackStep() {
  if (!open_) return;
  if (open_->Kind != TStep::kContent || depth_ > 0)
    throw EReVuriradedoz("Only an edit of cells begun on its own can be rolled back.");
  std::unique_ptr<TStep> step = std::move(open_);
  // Latest first, as undo does: places kept later hold what the action made of earlier ones.
  for (size_t k = step->Places.size(); k-- > 0;) {
    const TPlaces& p = step->Places[k];
    TsWorksheet* sheet = SheetAt(book_, p.Sheet);
    TsCellWriteBatch batch(sheet);
    Restore(*sheet, p);
    batch.Finish(p.Ranges.empty() ? 0 : p.Ranges[0].Row1, p.Ranges.empty() ? 0 : p.Ranges[0].Col1, true);
  }
}

void TsEditHistory::RecordAddSheet(const std::string& name, TsWorksheet* sheet) {
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kAddSheet;
  step->Name = name;
  step->Sheet = IndexOf(book_, sheet);
  step->SheetName = sheet->GetName();
  Push(std::move(step));
}

void TsEditHistory::RecordRenameSheet(const std::string& name, TsWorksheet* sheet,
                                      const std::string& oldName) {
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kRename;
  step->Name = name;
  step->Sheet = IndexOf(book_, sheet);
  step->SheetName = oldName;
  Push(std::move(step));
}

void TsEditHistory::RecordMoveSheet(const std::string& name, int32_t from, int32_t to) {
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kMove;
  step->Name = name;
  step->Sheet = to;
  step->From = from;
  step->To = to;
  Push(std::move(step));
}

void TsEditHistory::RecordCustom(const std::string& name, std::function<void()> undo,
                                 std::function<void()> redo, size_t bytes) {
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::kCustom;
  step->Name = name;
  step->UndoFn = std::move(undo);
  step->RedoFn = std::move(redo);
  step->CustomBytes = bytes;
  Push(std::move(step));
}

void TsEditHistory::Push(std::unique_ptr<TStep> step) {
  for (const auto& s : redo_) bytes_ -= s->Bytes();
  redo_.clear();
  bytes_ += step->Bytes();
  undo_.push_back(std::move(step));
  Trim();
  if (OnChange) OnChange();
}

void TsEditHistory::Trim() {
  while (undo_.size() > 1 && (undo_.size() > MaxSteps || bytes_ > MaxBytes)) {
    bytes_ -= undo_.front()->Bytes();
    undo_.pop_front();
  }
  if (MaxSteps == 0 && !undo_.empty()) {
    bytes_ -= undo_.front()->Bytes();
    undo_.pop_front();
  }
}

std::string TsEditHistory::UndoName() const { return undo_.empty() ? "" : undo_.back()->Name; }
std::string TsEditHistory::RedoName() const { return redo_.empty() ? "" : redo_.back()->Name; }

size_t TsEditHistory::BytesUsed() const { return bytes_; }
size_t TsEditHistory::NewestStepBytes() const { return undo_.empty() ? 0 : undo_.back()->Bytes(); }

void TsEditHistory::Clear() {
  open_.reset();
  undo_.clear();
  redo_.clear();
  bytes_ = 0;
  depth_ = 0;
  if (OnChange) OnChange();
}

bool TsEditHistory::Undo(TsWorksheet** sheet) { return Swap(true, sheet); }
bool TsEditHistory::Redo(TsWorksheet** sheet) { return Swap(false, sheet); }

bool TsEditHistory::Swap(bool undo, TsWorksheet** shown) {
  if (open_) {
    depth_ = 0;
    EndStep();
  }
  if (shown) *shown = nullptr;
  if (undo ? undo_.empty() : redo_.empty()) return false;
  TStep& step = undo ? *undo_.back() : *redo_.back();
  const size_t bytesBefore = step.Bytes();
  TsWorkbook& book = *book_;
  auto needMove = [&] {
    if (!MoveSheet)
      throw EReVuriradedoz("\"" + std::string(undo ? "Undo " : "Redo ") + step.Name +
                           "\" needs the sheet move, which this workbook does not offer.");
  };
  TsWorksheet* result = nullptr;
  switch (step.Kind) {
    case TStep::kContent: {
      // The tables swap with the sheet's before the cells come back: cells written into a
      // table's header would rename its columns, and formulas of the cells name the tables.
      auto swapTables = [&] {
        TsEditHistory::TStep now;
        now.Sheet = step.Sheet;
        KeepTables(book, now);
        RestoreTables(book, step);
        step.Tables = std::move(now.Tables);
      };
      if (step.ContentTables) swapTables();
      // Places kept later may overlap earlier ones and hold what the action made of them:
      // undo puts them back latest first, redo earliest first.
      const size_t n = step.Places.size();
      for (size_t k = 0; k < n; ++k) {
        TPlaces& p = step.Places[undo ? n - 1 - k : k];
        TsWorksheet* sheet = SheetAt(book_, p.Sheet);
        TPlaces now = Capture(*sheet, p.Sheet, p.Ranges, p.Rows, p.Cols);
        TsCellWriteBatch batch(sheet);
        Restore(*sheet, p);
        p = std::move(now);
        const uint32_t r = p.Ranges.empty() ? 0 : p.Ranges[0].Row1;
        const uint32_t c = p.Ranges.empty() ? 0 : p.Ranges[0].Col1;
        batch.Finish(r, c, true);
      }
      const int32_t active = book.GetWorksheetIndex(book.ActiveWorksheet());
      if (TsWorksheet* a = book.GetWorksheetByIndex(step.ActiveSheet)) book.SelectSheet(a);
      step.ActiveSheet = active;
      result = SheetAt(book_, step.Sheet);
      break;
    }
    case TStep::kRowCol: {
      TsWorksheet* sheet = SheetAt(book_, step.Sheet);
      const bool insertNow = step.Insert != undo;
      if (insertNow) {
        if (step.HasBand())
          sheet->InsertCells(step.BandRange(), step.Rows);
        else if (step.Rows)
          sheet->InsertRows(step.Index, step.Count);
        else
          sheet->InsertCols(step.Index, step.Count);
        if (!step.Insert) {
          // The deleted lines come back with what was on them.
          TsCellWriteBatch batch(sheet);
          for (const TPlaces& p : step.Places) Restore(*sheet, p);
          RestoreNames(book, step.Names, false);
          WriteFixes(book, step.Fixes);
          batch.Finish(step.Rows ? step.Index : step.BandFirst,
                       step.Rows ? step.BandFirst : step.Index, true);
        }
      } else {
        if (step.HasBand())
          sheet->DeleteCells(step.BandRange(), step.Rows);
        else if (step.Rows)
          sheet->DeleteRows(step.Index, step.Count);
        else
          sheet->DeleteCols(step.Index, step.Count);
      }
      if (undo) {
        for (const TSheetKeep& k : step.Keeps) RestoreSheetKeep(book, k);
        RestoreChartSheetRefs(book, step.ChartSheetRefs);
        RestoreLinks(book, step.Links);
        if (step.HasTables) RestoreTables(book, step);
      }
      result = sheet;
      break;
    }
    case TStep::kAddSheet:
    case TStep::kRemoveSheet: {
      const bool addNow = (step.Kind == TStep::kAddSheet) != undo;
      if (addNow) {
        if (step.Sheet != book.GetWorksheetCount()) needMove();
        TsWorksheet* sheet = book.AddWorksheet(step.SheetName);
        const int32_t at = book.GetWorksheetIndex(sheet);
        if (at != step.Sheet) MoveSheet(at, step.Sheet);
        if (step.Kind == TStep::kRemoveSheet) {
          const TStep::TSheetExtras& x = *step.Extras;
          sheet->Options = x.Options;
          sheet->Protection = x.Protection;
          sheet->TabColor = x.TabColor;
          sheet->ZoomFactor = x.ZoomFactor;
          sheet->LeftPaneWidth = x.LeftPaneWidth;
          sheet->TopPaneHeight = x.TopPaneHeight;
          sheet->DefaultColWidth = x.DefaultColWidth;
          sheet->DefaultRowHeight = x.DefaultRowHeight;
          sheet->BiDiMode = x.BiDiMode;
          for (const TsConditionalFormat& f : x.Conditional)
            sheet->ConditionalFormats.Add(*sheet, f);
          for (const TsDataValidation& v : x.Validations) sheet->DataValidations.Add(v);
          for (const TsImage& img : x.Images) sheet->Images.push_back(std::make_unique<TsImage>(img));
          for (const TsChart& c : x.Charts) sheet->Charts.Add(c);
          sheet->PageLayout = x.PageLayout;
          sheet->AutoFilter = x.AutoFilter;
          TsCellWriteBatch batch(sheet);
          for (const TPlaces& p : step.Places) Restore(*sheet, p);
          RestoreNames(book, step.Names, true);
          WriteFixes(book, step.Fixes);
          batch.Finish(0, 0, true);
          sheet->ActiveRow = x.ActiveRow;
          sheet->ActiveCol = x.ActiveCol;
          sheet->Selection = x.Selection;
          for (const TSheetKeep& k : step.Keeps) RestoreSheetKeep(book, k);
          RestoreChartSheetRefs(book, step.ChartSheetRefs);
          if (step.HasTables) RestoreTables(book, step);
        }
        if (step.Kind == TStep::kRemoveSheet)
          if (TsWorksheet* a = book.GetWorksheetByIndex(step.ActiveSheet)) book.SelectSheet(a);
        result = sheet;
      } else {
        TsWorksheet* sheet = SheetAt(book_, step.Sheet);
        if (book.GetWorksheetCount() < 2)
          throw EReVuriradedoz("The workbook keeps at least one sheet.");
        book.RemoveWorksheet(sheet);
        result = book.ActiveWorksheet();
      }
      break;
    }
    case TStep::kRename: {
      TsWorksheet* sheet = SheetAt(book_, step.Sheet);
      std::string now = sheet->GetName();
      sheet->SetName(step.SheetName);
      step.SheetName = std::move(now);
      result = sheet;
      break;
    }
    case TStep::kMove: {
      needMove();
      if (undo)
        MoveSheet(step.To, step.From);
      else
        MoveSheet(step.From, step.To);
      result = SheetAt(book_, undo ? step.From : step.To);
      break;
    }
    case TStep::kCustom:
      if (undo ? step.UndoFn : step.RedoFn) (undo ? step.UndoFn : step.RedoFn)();
      break;
  }
  bytes_ = bytes_ - bytesBefore + step.Bytes();
  if (undo) {
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
  } else {
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
  }
  if (shown) *shown = result;
  if (OnChange) OnChange();
  return true;
}

// ---------------------------------------------------------------------------------------------

TsEditStepGuard::TsEditStepGuard(TsEditHistory* history, const std::string& name,
                                 TsWorksheet* sheet, const TsCellRangeArray& ranges,
                                 const TsLineSpans& rows, const TsLineSpans& cols)
    : history_(history), exceptions_(std::uncaught_exceptions()) {
  if (history_) history_->BeginStep(name, sheet, ranges, rows, cols);
}

TsEditStepGuard::~TsEditStepGuard() {
  if (!history_) return;
  if (std::uncaught_exceptions() > exceptions_)
    history_->CancelStep();
  else
    history_->EndStep();
}

}  // namespace orla
