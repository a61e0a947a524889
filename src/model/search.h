// Finding cells of a workbook by text, whole-cell text or regular expression, and replacing
// their text, one at a time or all at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orla/model/types.h"

namespace orla {

class TsWorkbook;
class TsWorksheet;

enum TsSearchFlag : uint8_t {
  sfWholeCell,   // the whole cell text must equal the search text
  sfMatchCase,
  sfRegExpr,     // the search text is a regular expression, matched anywhere in the cell text
  sfRowByRow,    // walk along rows (else down columns)
  sfBackward,
  sfWrapAround,
  sfFromStart,   // FindFirst begins at the start (end) of the scope, not at the active cell
  sfInComments   // match the cell's comment instead of its display text
};
using TsSearchFlags = TSet<TsSearchFlag>;

enum TsSearchScope : int32_t { ssWorkbook = 0, ssWorksheet = 1, ssColumn = 2, ssRow = 3 };

struct TsSearchParams {
  std::string FindText;
  TsSearchFlags Flags;
  TsSearchScope Scope = ssWorksheet;
  std::string AuxText;  // carried along for the caller
};

enum TsReplaceFlag : uint8_t { rpWholeCell, rpReplaceAll, rpConfirm };
using TsReplaceFlags = TSet<TsReplaceFlag>;

struct TsReplaceParams {
  std::string ReplaceWith;
  TsReplaceFlags Flags;
};

// The confirmation handler's answer; any other value acts as caReplace.
enum TsReplaceAnswer : int32_t { caReplace = 0, caSkip = 1, caCancel = 2 };

class TsSearchEngine;
using TsConfirmReplacementEvent = std::function<void(
    TsSearchEngine* engine, TsWorksheet* sheet, uint32_t row, uint32_t col,
    const std::string& searchText, const std::string& replaceText, TsReplaceAnswer& answer)>;

// A compiled regular expression (UTF-8, Unicode properties) with bounded matching.
class TsRegExpr {
 public:
  // Raises EReVuriradedoz naming the pattern, the reason and the offset for a bad pattern.
  explicit TsRegExpr(const std::string& pattern);
  ~TsRegExpr();
  TsRegExpr(const TsRegExpr&) = delete;
  TsRegExpr& operator=(const TsRegExpr&) = delete;

  // The first match in the text as a byte span. Raises EReVuriradedoz when the match needs
  // more steps or memory than the limits allow, so that no pattern can hang the program.
  bool Find(std::string_view text, size_t& begin, size_t& end);
  bool Matches(std::string_view text) {
    size_t b, e;
    return Find(text, b, e);
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TsSearchEngine {
 public:
  // The workbook must outlive the engine.
  explicit TsSearchEngine(TsWorkbook* workbook);
  ~TsSearchEngine();

  // Found positions are returned through sheet, row and col; "not found" gives nullptr and
  // 0xFFFFFFFF for both.
  bool FindFirst(const TsSearchParams& params, TsWorksheet*& sheet, uint32_t& row,
                 uint32_t& col);
  // Continues behind (backwards: before) the given cell.
  bool FindNext(const TsSearchParams& params, TsWorksheet*& sheet, uint32_t& row, uint32_t& col);
  // Every match from where FindFirst (next: FindNext from sheet, row, col) would find the
  // first, in the walk's order, each once; nothing is selected and no event fires.
  struct Match {
    TsWorksheet* Sheet;
    uint32_t Row, Col;
  };
  std::vector<Match> FindAll(const TsSearchParams& params, bool next = false, TsWorksheet* sheet = nullptr,
                             uint32_t row = 0, uint32_t col = 0);
  // Replaces the text of the first (next) found cell; with rpReplaceAll of every found cell.
  // Formula cells and cells whose text would not change are passed over: a single replace goes
  // on to the next match. It stops at a match the confirmation declines, which is returned.
  bool ReplaceFirst(const TsSearchParams& params, const TsReplaceParams& replace,
                    TsWorksheet*& sheet, uint32_t& row, uint32_t& col);
  bool ReplaceNext(const TsSearchParams& params, const TsReplaceParams& replace,
                   TsWorksheet*& sheet, uint32_t& row, uint32_t& col);

  TsConfirmReplacementEvent OnConfirmReplacement;

 private:
  struct Pos {
    int32_t Sheet = -1;  // index in the workbook
    uint32_t Row = 0, Col = 0;
  };
  struct ColumnOrder;  // the cells of a sheet in column-major order

  void Prepare(const TsSearchParams& params);
  bool StartPos(Pos& p) const;
  void ScopeStart(TsWorksheet& sheet, bool back, Pos& p) const;
  bool Search(Pos p, Pos& found);
  bool Matches(const Pos& p);
  bool MatchesText(const std::string& text);
  bool AlongRows() const;
  bool Backward() const;
  bool Step(Pos& p, bool& wrapped) const;
  bool MoveInSheet(Pos& p) const;
  bool MoveScope(Pos& p, bool& wrapped) const;
  bool NextCellInSheet(Pos& p);
  // (sheet, position in walk order) as one number, increasing in the walk's direction.
  std::pair<int64_t, uint64_t> Ordinal(const Pos& p) const;
  bool FindNextPos(Pos& p, bool select = true);
  void Select(const Pos& p);
  bool Replace(bool first, const TsSearchParams& params, const TsReplaceParams& replace,
               TsWorksheet*& sheet, uint32_t& row, uint32_t& col);
  enum ReplaceOutcome : uint8_t { roReplaced, roPassed, roDeclined };
  ReplaceOutcome ExecReplace(const Pos& p);
  bool NewText(const std::string& old, std::string& text);
  TsWorksheet* SheetAt(int32_t index) const;
  void Output(const Pos* p, TsWorksheet*& sheet, uint32_t& row, uint32_t& col) const;

  TsWorkbook* workbook_;
  std::string prepared_;
  TsSearchParams params_;
  TsReplaceParams replace_;
  std::unique_ptr<TsRegExpr> regex_;
  bool cancel_ = false;
  bool emptyMatches_ = false;
  bool inRun_ = false;  // inside one replace-all run: the column order is not rebuilt
  std::vector<std::unique_ptr<ColumnOrder>> columnOrders_;
};

}  // namespace orla
