#define PCRE2_CODE_UNIT_WIDTH 8
#include "orla/model/search.h"

#include <pcre2.h>

#include <algorithm>
#include <optional>

#include "orla/model/helpers.h"
#include "orla/base/text_fold.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

// ---------------------------------------------------------------------------------------------
// Regular expressions

namespace {

// Bounds of one match: backtracking steps, nesting depth and heap (KiB). A pattern that needs
// more on a cell text fails with an error instead of running for minutes.
constexpr uint32_t kMatchLimit = 2000000;
constexpr uint32_t kDepthLimit = 20000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

std::string PcreMessage(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "unknown error";
  return reinterpret_cast<const char*>(buf);
}

}  // namespace

struct TsRegExpr::Impl {
  std::string Pattern;
  pcre2_code* Code = nullptr;
  pcre2_match_data* Data = nullptr;
  pcre2_match_context* Context = nullptr;
  ~Impl() {
    pcre2_match_context_free(Context);
    pcre2_match_data_free(Data);
    pcre2_code_free(Code);
  }
};

TsRegExpr::TsRegExpr(const std::string& pattern) : impl_(std::make_unique<Impl>()) {
  impl_->Pattern = pattern;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Cell texts are UTF-8, but a file may have brought bytes that are not: those never match
  // instead of failing the search.
  impl_->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                              nullptr);
  if (!impl_->Code)
    throw EReVuriradedoz(FormatText("Invalid regular expression \"%s\": %s (at offset %d).",
                                    {pattern, PcreMessage(error), static_cast<int>(offset)}));
  impl_->Data = pcre2_match_data_create_from_pattern(impl_->Code, nullptr);
  impl_->Context = pcre2_match_context_create(nullptr);
  if (!impl_->Data || !impl_->Context) throw std::bad_alloc();
  pcre2_set_match_limit(impl_->Context, kMatchLimit);
  pcre2_set_depth_limit(impl_->Context, kDepthLimit);
  pcre2_set_heap_limit(impl_->Context, kHeapLimitKiB);
}

TsRegExpr::~TsRegExpr() = default;

bool TsRegExpr::Find(std::string_view text, size_t& begin, size_t& end) {
  static const char kEmpty = 0;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? &kEmpty : text.data());
  const int rc =
      pcre2_match(impl_->Code, subject, text.size(), 0, 0, impl_->Data, impl_->Context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_HEAPLIMIT)
      throw EReVuriradedoz(FormatText(
          "The regular expression \"%s\" needs too much work on a cell text (%s).",
          {impl_->Pattern, PcreMessage(rc)}));
    throw EReVuriradedoz(FormatText("The regular expression \"%s\" failed: %s.",
                                    {impl_->Pattern, PcreMessage(rc)}));
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(impl_->Data);
  begin = ov[0];
  end = std::max(ov[0], ov[1]);  // \K can put the end before the start
  return true;
}

// ---------------------------------------------------------------------------------------------
// Search engine

// The keys (column, row) of a sheet's cells in column-major order, for walking down columns
// without visiting empty positions. Rebuilt when the sheet's cell keys changed, except inside
// one replace-all run, whose writes never add cells: there a stale key only names a position
// that FindCell no longer finds.
struct TsSearchEngine::ColumnOrder {
  const TsWorksheet* Sheet = nullptr;
  uint64_t Version = 0;
  size_t Count = 0;
  std::vector<uint64_t> Keys;
};

TsSearchEngine::TsSearchEngine(TsWorkbook* workbook) : workbook_(workbook) {}

TsSearchEngine::~TsSearchEngine() = default;

TsWorksheet* TsSearchEngine::SheetAt(int32_t index) const {
  return workbook_ ? workbook_->GetWorksheetByIndex(index) : nullptr;
}

void TsSearchEngine::Prepare(const TsSearchParams& params) {
  params_ = params;
  if (params_.Flags.Contains(sfRegExpr)) {
    regex_.reset();
    regex_ = std::make_unique<TsRegExpr>(params_.FindText);
    emptyMatches_ = regex_->Matches("");
    return;
  }
  prepared_ = params_.Flags.Contains(sfMatchCase) ? params_.FindText : FoldCase(params_.FindText);
  // The empty text is never found inside another, only as a whole cell.
  emptyMatches_ = params_.Flags.Contains(sfWholeCell) && prepared_.empty();
}

bool TsSearchEngine::AlongRows() const {
  return params_.Flags.Contains(sfRowByRow) || params_.Scope == ssRow;
}

bool TsSearchEngine::Backward() const { return params_.Flags.Contains(sfBackward); }

bool TsSearchEngine::MatchesText(const std::string& text) {
  if (params_.Flags.Contains(sfRegExpr)) return regex_->Matches(text);
  if (params_.Flags.Contains(sfMatchCase)) {
    if (params_.Flags.Contains(sfWholeCell)) return text == prepared_;
    return !prepared_.empty() && text.find(prepared_) != std::string::npos;
  }
  if (params_.Flags.Contains(sfWholeCell)) return FoldCase(text) == prepared_;
  return TsFoldedText(text).Contains(prepared_);
}

bool TsSearchEngine::Matches(const Pos& p) {
  const TsWorksheet* sheet = SheetAt(p.Sheet);
  const TCell* cell = sheet ? sheet->FindCell(p.Row, p.Col) : nullptr;
  if (!cell) return emptyMatches_;
  if (params_.Flags.Contains(sfInComments)) {
    const TsComment* c = sheet->Comments.FindComment(p.Row, p.Col);
    return MatchesText(c ? c->Text : std::string());
  }
  return MatchesText(sheet->ReadAsText(cell));
}

bool TsSearchEngine::StartPos(Pos& p) const {
  if (!workbook_ || workbook_->GetWorksheetCount() == 0) return false;
  TsWorksheet* active = workbook_->ActiveWorksheet();
  if (!active) active = workbook_->GetFirstWorksheet();
  const bool back = Backward();
  if (!params_.Flags.Contains(sfFromStart)) {
    p = {workbook_->GetWorksheetIndex(active), active->ActiveRow, active->ActiveCol};
    return true;
  }
  TsWorksheet* sheet = active;
  if (params_.Scope == ssWorkbook)
    sheet = back ? workbook_->GetLastWorksheet() : workbook_->GetFirstWorksheet();
  p.Sheet = workbook_->GetWorksheetIndex(sheet);
  ScopeStart(*sheet, back, p);
  return true;
}

// One step inside the sheet, exactly as the walk is defined (unsigned positions; a failed move
// may leave the position beyond the last row or column).
// The first (backward: last) position of the scope in the sheet.
void TsSearchEngine::ScopeStart(TsWorksheet& sheet, bool back, Pos& p) const {
  const uint32_t lastRow = sheet.GetLastRowIndex(), lastCol = sheet.GetLastColIndex();
  switch (params_.Scope) {
    case ssColumn:
      p.Row = back ? lastRow : 0;
      p.Col = sheet.ActiveCol;
      break;
    case ssRow:
      p.Row = sheet.ActiveRow;
      p.Col = back ? lastCol : 0;
      break;
    default:
      p.Row = back ? lastRow : 0;
      p.Col = back ? lastCol : 0;
      break;
  }
}

// One step of a walk along the minor coordinate; at the end of a line it goes on to the next
// (backward: previous) line of the major coordinate, unless the scope is that one line.
static bool StepWalk(uint32_t& minor, uint32_t& major, uint32_t lastMinor, uint32_t lastMajor,
                     bool backward, bool oneLine) {
  if (!backward) {
    ++minor;
    if (minor <= lastMinor) return true;
    if (oneLine) return false;
    minor = 0;
    ++major;
    return major <= lastMajor;
  }
  if (minor > 0) {
    --minor;
    return true;
  }
  if (oneLine) return false;
  minor = lastMinor;
  if (major > 0) {
    --major;
    return true;
  }
  return false;
}

bool TsSearchEngine::MoveInSheet(Pos& p) const {
  TsWorksheet* sheet = SheetAt(p.Sheet);
  if (!sheet) return false;
  const uint32_t lastRow = sheet->GetLastRowIndex(), lastCol = sheet->GetLastColIndex();
  if (AlongRows())
    return StepWalk(p.Col, p.Row, lastCol, lastRow, Backward(), params_.Scope == ssRow);
  return StepWalk(p.Row, p.Col, lastRow, lastCol, Backward(), params_.Scope == ssColumn);
}

bool TsSearchEngine::MoveScope(Pos& p, bool& wrapped) const {
  const bool wrap = params_.Flags.Contains(sfWrapAround);
  const bool back = Backward();
  if (params_.Scope == ssWorkbook) {
    const int32_t count = workbook_->GetWorksheetCount();
    int32_t next = p.Sheet + (back ? -1 : 1);
    if (next < 0 || next >= count) {
      if (!wrap) return false;
      next = back ? count - 1 : 0;
      wrapped = true;
    }
    TsWorksheet* sheet = SheetAt(next);
    p.Sheet = next;
    p.Row = back ? sheet->GetLastRowIndex() : 0;
    p.Col = back ? sheet->GetLastColIndex() : 0;
    return true;
  }
  if (!wrap) return false;
  TsWorksheet* sheet = SheetAt(p.Sheet);
  if (!sheet) return false;
  wrapped = true;
  ScopeStart(*sheet, back, p);
  return true;
}

bool TsSearchEngine::Step(Pos& p, bool& wrapped) const {
  return MoveInSheet(p) || MoveScope(p, wrapped);
}

// The next position of the walk inside the sheet that holds a cell. Only a cell can match when
// the pattern does not match the empty text, so the positions between are skipped.
bool TsSearchEngine::NextCellInSheet(Pos& p) {
  TsWorksheet* sheet = SheetAt(p.Sheet);
  if (!sheet) return false;
  const bool back = Backward();
  if (AlongRows()) {
    const bool oneRow = params_.Scope == ssRow;
    const TsCells& cells = sheet->Cells;
    if (!back) {
      if (p.Row >= ROWCOL_OPEN_END) return false;
      if (p.Col < ROWCOL_OPEN_END) {
        auto e = cells.Enumerate(p.Row, p.Col + 1, p.Row, ROWCOL_OPEN_END);
        if (e.MoveNext()) {
          p.Col = e.GetCurrent()->Col;
          return true;
        }
      }
      if (oneRow) return false;
      auto e = cells.Enumerate(p.Row + 1, 0, ROWCOL_OPEN_END, ROWCOL_OPEN_END);
      if (!e.MoveNext()) return false;
      p.Row = e.GetCurrent()->Row;
      p.Col = e.GetCurrent()->Col;
      return true;
    }
    if (p.Row > ROWCOL_OPEN_END) {  // below every row that can hold a cell
      if (oneRow) return false;
      p.Row = ROWCOL_OPEN_END;
      p.Col = ROWCOL_OPEN_END;
      if (sheet->FindCell(p.Row, p.Col)) return true;
    }
    if (p.Col > 0) {
      auto e = cells.Enumerate(p.Row, 0, p.Row, std::min(p.Col - 1, ROWCOL_OPEN_END), true);
      if (e.MoveNext()) {
        p.Col = e.GetCurrent()->Col;
        return true;
      }
    }
    if (oneRow || p.Row == 0) return false;
    auto e = cells.Enumerate(0, 0, p.Row - 1, ROWCOL_OPEN_END, true);
    if (!e.MoveNext()) return false;
    p.Row = e.GetCurrent()->Row;
    p.Col = e.GetCurrent()->Col;
    return true;
  }

  // Down columns: through the column-major order of the sheet's cells.
  ColumnOrder* order = nullptr;
  for (auto& o : columnOrders_)
    if (o->Sheet == sheet) order = o.get();
  if (!order) {
    columnOrders_.push_back(std::make_unique<ColumnOrder>());
    order = columnOrders_.back().get();
    order->Sheet = sheet;
    order->Version = ~sheet->Cells.Version();
  }
  // Inside a replace run an order is kept as it is, but a sheet reached for the first time
  // still needs one, or a run over the workbook would never see the sheets after the first.
  const bool fresh = order->Version == ~sheet->Cells.Version() && order->Keys.empty();
  if ((!inRun_ || fresh) && (order->Version != sheet->Cells.Version() || order->Count != sheet->Cells.Count())) {
    order->Keys.clear();
    order->Keys.reserve(sheet->Cells.Count());
    sheet->Cells.ForEach([order](const TCell* c) { order->Keys.push_back(RowColKey(c->Col, c->Row)); });
    std::sort(order->Keys.begin(), order->Keys.end());
    order->Version = sheet->Cells.Version();
    order->Count = sheet->Cells.Count();
  }
  const bool oneCol = params_.Scope == ssColumn;
  const uint64_t here = RowColKey(p.Col, p.Row);
  const auto& keys = order->Keys;
  if (!back) {
    for (auto it = std::upper_bound(keys.begin(), keys.end(), here); it != keys.end(); ++it) {
      const uint32_t col = static_cast<uint32_t>(*it >> 32), row = static_cast<uint32_t>(*it);
      if (oneCol && col != p.Col) return false;
      if (sheet->FindCell(row, col)) {
        p.Row = row;
        p.Col = col;
        return true;
      }
    }
    return false;
  }
  for (auto it = std::lower_bound(keys.begin(), keys.end(), here); it != keys.begin();) {
    --it;
    const uint32_t col = static_cast<uint32_t>(*it >> 32), row = static_cast<uint32_t>(*it);
    if (oneCol && col != p.Col) return false;
    if (sheet->FindCell(row, col)) {
      p.Row = row;
      p.Col = col;
      return true;
    }
  }
  return false;
}

std::pair<int64_t, uint64_t> TsSearchEngine::Ordinal(const Pos& p) const {
  const uint64_t key = AlongRows() ? RowColKey(p.Row, p.Col) : RowColKey(p.Col, p.Row);
  if (Backward()) return {-static_cast<int64_t>(p.Sheet), ~key};
  return {p.Sheet, key};
}

// The search loop from p. It ends after one full cycle: once the walk has wrapped around and
// reached its start again, or has wrapped a second time (a start outside the used area is
// never reached again).
bool TsSearchEngine::Search(Pos p, Pos& found) {
  const auto start = Ordinal(p);
  int wraps = 0;
  for (;;) {
    if (Matches(p)) {
      found = p;
      return true;
    }
    bool wrapped = false;
    if (emptyMatches_) {
      if (!Step(p, wrapped)) return false;
    } else if (!NextCellInSheet(p)) {
      if (!MoveScope(p, wrapped)) return false;
    }
    if (wrapped && ++wraps > 1) return false;
    if (wraps > 0 && Ordinal(p) >= start) return false;
  }
}

void TsSearchEngine::Select(const Pos& p) {
  TsWorksheet* sheet = SheetAt(p.Sheet);
  workbook_->SelectSheet(sheet);
  sheet->SelectCell(p.Row, p.Col);
}

void TsSearchEngine::Output(const Pos* p, TsWorksheet*& sheet, uint32_t& row,
                            uint32_t& col) const {
  if (!p) {
    sheet = nullptr;
    row = col = ROWCOL_NONE;
    return;
  }
  sheet = SheetAt(p->Sheet);
  row = p->Row;
  col = p->Col;
}

bool TsSearchEngine::FindFirst(const TsSearchParams& params, TsWorksheet*& sheet, uint32_t& row,
                               uint32_t& col) {
  Prepare(params);
  Pos p, found;
  if (StartPos(p) && Search(p, found)) {
    Select(found);
    Output(&found, sheet, row, col);
    return true;
  }
  Output(nullptr, sheet, row, col);
  return false;
}

bool TsSearchEngine::FindNextPos(Pos& p, bool select) {
  // At the end of the scope there is nothing behind the cell. (Going on from where the failed
  // move left the position would, backwards, find the cells before it once more, so that a
  // find-next loop never ends.)
  bool wrapped = false;
  if (!Step(p, wrapped)) return false;
  Pos found;
  if (!Search(p, found)) return false;
  p = found;
  if (select) Select(found);
  return true;
}

bool TsSearchEngine::FindNext(const TsSearchParams& params, TsWorksheet*& sheet, uint32_t& row,
                              uint32_t& col) {
  Prepare(params);
  Pos p{workbook_ ? workbook_->GetWorksheetIndex(sheet) : -1, row, col};
  if (p.Sheet >= 0 && FindNextPos(p)) {
    Output(&p, sheet, row, col);
    return true;
  }
  Output(nullptr, sheet, row, col);
  return false;
}

std::vector<TsSearchEngine::Match> TsSearchEngine::FindAll(const TsSearchParams& params, bool next,
                                                           TsWorksheet* sheet, uint32_t row, uint32_t col) {
  Prepare(params);
  std::vector<Match> matches;
  Pos p;
  bool ok;
  if (next) {
    p = {workbook_ ? workbook_->GetWorksheetIndex(sheet) : -1, row, col};
    ok = p.Sheet >= 0 && FindNextPos(p, false);
  } else {
    ok = StartPos(p) && Search(p, p);
  }
  if (!ok) return matches;
  // The walk ends where it comes round to its first match, or wraps a second time.
  const auto start = Ordinal(p);
  auto previous = start;
  int wraps = 0;
  do {
    matches.push_back({SheetAt(p.Sheet), p.Row, p.Col});
    if (!FindNextPos(p, false)) break;
    const auto here = Ordinal(p);
    if (here <= previous) ++wraps;
    if (wraps > 1 || (wraps > 0 && here >= start)) break;
    previous = here;
  } while (true);
  return matches;
}

// ---------------------------------------------------------------------------------------------
// Replacing

// The cell's new text from its display text; false when the search text does not occur in it.
bool TsSearchEngine::NewText(const std::string& old, std::string& text) {
  if (replace_.Flags.Contains(rpWholeCell) || params_.Flags.Contains(sfWholeCell)) {
    text = replace_.ReplaceWith;
    return true;
  }
  size_t begin = 0, end = 0;
  if (params_.Flags.Contains(sfRegExpr)) {
    if (!regex_->Find(old, begin, end)) return false;
  } else if (params_.Flags.Contains(sfMatchCase)) {
    begin = prepared_.empty() ? std::string::npos : old.find(prepared_);
    if (begin == std::string::npos) return false;
    end = begin + prepared_.size();
  } else if (TsFoldedText(old).Find(prepared_, begin, end) == std::string::npos) {
    return false;
  }
  // Only the first occurrence changes.
  text.assign(old, 0, begin);
  text += replace_.ReplaceWith;
  text.append(old, end);
  return true;
}

// Replaces the text of one found cell. A formula cell keeps its formula, and a cell whose text
// would not change is not written again (writing the display text back would cut a number to
// its displayed digits): both are passed over.
TsSearchEngine::ReplaceOutcome TsSearchEngine::ExecReplace(const Pos& p) {
  TsWorksheet* sheet = SheetAt(p.Sheet);
  if (!sheet) return roPassed;
  const TCell* cell = sheet->FindCell(p.Row, p.Col);
  if (HasFormula(cell)) return roPassed;
  const std::string old = sheet->ReadAsText(cell);
  std::string text;
  if (!NewText(old, text) || text == old) return roPassed;
  if (replace_.Flags.Contains(rpConfirm)) {
    if (!OnConfirmReplacement)
      throw EReVuriradedoz("Replacing with confirmation needs an OnConfirmReplacement handler.");
    TsReplaceAnswer answer = caReplace;
    OnConfirmReplacement(this, sheet, p.Row, p.Col, params_.FindText, replace_.ReplaceWith,
                         answer);
    if (answer == caSkip) return roDeclined;
    if (answer == caCancel) {
      cancel_ = true;
      return roDeclined;
    }
  }
  // Written as typed ("12" becomes a number); unlike typing, a leading "=" makes a formula.
  if (!text.empty() && text.front() == '=')
    sheet->WriteFormulaAt(p.Row, p.Col, text);
  else
    sheet->WriteCellValueAsStringAt(p.Row, p.Col, text);
  return roReplaced;
}

bool TsSearchEngine::Replace(bool first, const TsSearchParams& params,
                             const TsReplaceParams& replace, TsWorksheet*& sheet, uint32_t& row,
                             uint32_t& col) {
  cancel_ = false;
  columnOrders_.clear();  // cells may have changed since the last call
  const bool all = replace.Flags.Contains(rpReplaceAll);
  // Replace-all recalculates once, at the end; without questions it also fires no events.
  std::optional<TsCounterGuard> quiet, noCalc;
  if (all && workbook_) {
    noCalc.emplace(workbook_->CalculationLock);
    if (!replace.Flags.Contains(rpConfirm)) quiet.emplace(workbook_->NotificationLock);
  }
  struct RunFlag {
    bool& flag;
    ~RunFlag() { flag = false; }
  } runFlag{inRun_};

  Prepare(params);
  Pos p;
  bool found;
  if (first) {
    found = StartPos(p) && Search(p, p);
    if (found) Select(p);
  } else {
    p = {workbook_ ? workbook_->GetWorksheetIndex(sheet) : -1, row, col};
    found = p.Sheet >= 0 && FindNextPos(p);
  }
  inRun_ = true;
  bool replaced = false;
  Pos last = p;
  if (found) {
    replace_ = replace;
    ReplaceOutcome outcome = ExecReplace(p);
    replaced = outcome == roReplaced;
    // Replace-all goes on through every match; a single replace goes on past the matches it
    // passes over (formulas, unchanged texts) to the first it replaces or is told to leave.
    // With wrap-around a replacement that still holds the search text would be found again
    // and again: the run ends when it comes round to its first cell.
    const auto start = Ordinal(p);
    auto previous = start;
    int wraps = 0;
    while (!cancel_ && (all || outcome == roPassed)) {
      Pos q = p;
      if (!FindNextPos(q)) {
        found = false;
        break;
      }
      const auto here = Ordinal(q);
      if (here <= previous) ++wraps;
      if (wraps > 1 || (wraps > 0 && here >= start)) {
        // A single replace that came round without replacing has found nothing to replace.
        if (!all) found = false;
        break;
      }
      previous = here;
      p = last = q;
      outcome = ExecReplace(q);
      if (outcome == roReplaced) replaced = true;
    }
  }
  noCalc.reset();
  if (all && replaced) SheetAt(last.Sheet)->ChangedCell(last.Row, last.Col);
  quiet.reset();
  if (replaced) Select(last);
  Output(found ? &last : nullptr, sheet, row, col);
  return replaced;
}

bool TsSearchEngine::ReplaceFirst(const TsSearchParams& params, const TsReplaceParams& replace,
                                  TsWorksheet*& sheet, uint32_t& row, uint32_t& col) {
  return Replace(true, params, replace, sheet, row, col);
}

bool TsSearchEngine::ReplaceNext(const TsSearchParams& params, const TsReplaceParams& replace,
                                 TsWorksheet*& sheet, uint32_t& row, uint32_t& col) {
  return Replace(false, params, replace, sheet, row, col);
}

}  // namespace orla
