#include "orla/formula/range_sums.h"

#include <algorithm>
#include <cmath>

#include "orla/formula/date_base.h"

namespace orla {

namespace {

constexpr uint32_t kMinKeptRows = 64;           // shorter ranges are walked
constexpr size_t kMaxKeptRows = size_t{1} << 22;  // the allowance over all lines
constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

bool TsRangeSums::Sum(const TsExpressionResult& range, Fold& out) {
  if (range.ResultType != rtCellRange || !range.Book) return false;
  const TsCellRange3d& g = range.ResCellRange;
  const uint32_t row2 = std::min(g.Row2, ROWCOL_OPEN_END);
  if (g.Sheet1 != g.Sheet2 || g.Col1 != g.Col2 || g.Row1 > row2 || row2 - g.Row1 < kMinKeptRows)
    return false;
  if (range.Book != &book_) return false;
  const TsCells* cells = book_.CalcSheetCells(g.Sheet1);
  if (!cells) return false;
  const Key key{g.Sheet1, g.Col1, g.Row1};
  auto [it, fresh] = lines_.try_emplace(key);
  Line& line = it->second;
  if (fresh) {
    // A range met once is walked by the caller; the line starts with the second.
    line.First = line.Next = g.Row1;
    byColumn_[Key{g.Sheet1, g.Col1, 0}].push_back(g.Row1);
    return false;
  }
  if (row2 >= line.Next) {
    if (kept_ >= kMaxKeptRows) return false;
    double sum = line.Sums.empty() ? 0.0 : line.Sums.back();
    // The walk of a whole range: numbers and dates until the first error cell.
    for (TCell* c : cells->GetRangeEnumerator(line.Next, g.Col1, row2, g.Col1)) {
      if (line.ErrorRow != kNone) break;
      double x;
      if (c->ContentType == ctNumber) {
        x = c->NumberValue;
      } else if (c->ContentType == ctDateTime) {
        x = DateCellSerial(*c);
      } else {
        if (c->ContentType == ctError && c->ErrorValue != errOK) {
          line.ErrorRow = c->Row;
          line.Error = c->ErrorValue;
        }
        continue;
      }
      if (std::isnan(x)) {
        line.NanRow = std::min(line.NanRow, c->Row);
        continue;
      }
      sum += x;
      line.Rows.push_back(c->Row);
      line.Sums.push_back(sum);
      ++kept_;
    }
    line.Next = row2 + 1;
  }
  out = Fold{};
  if (line.ErrorRow <= row2) {
    out.Error = line.Error;
    return true;
  }
  out.Nan = line.NanRow <= row2;
  const auto end = std::upper_bound(line.Rows.begin(), line.Rows.end(), row2);
  if (end != line.Rows.begin()) out.Sum = line.Sums[static_cast<size_t>(end - line.Rows.begin()) - 1];
  return true;
}

void TsRangeSums::Truncate(Line& line, uint32_t row) {
  // What was read from row on goes; the sums before it stay as they were.
  const auto from = std::lower_bound(line.Rows.begin(), line.Rows.end(), row);
  const size_t keep = static_cast<size_t>(from - line.Rows.begin());
  kept_ -= line.Rows.size() - keep;
  line.Rows.resize(keep);
  line.Sums.resize(keep);
  if (line.NanRow >= row) line.NanRow = kNone;
  if (line.ErrorRow >= row) {
    line.ErrorRow = kNone;
    line.Error = errOK;
  }
  line.Next = std::min(line.Next, row);
}

void TsRangeSums::Forget(int32_t sheet, uint32_t row1, uint32_t col1, uint32_t row2,
                         uint32_t col2) {
  auto column = [&](const Key& k, const std::vector<uint32_t>& firsts) {
    for (uint32_t first : firsts) {
      Line& line = lines_[Key{sheet, k.Col, first}];
      if (row2 < line.First || row1 >= line.Next) continue;
      Truncate(line, std::max(row1, line.First));
    }
  };
  // A wide window (an array result) looks at the columns that have lines.
  if (uint64_t{col2} - col1 < byColumn_.size()) {
    for (uint32_t c = col1;; ++c) {
      if (auto it = byColumn_.find(Key{sheet, c, 0}); it != byColumn_.end()) column(it->first, it->second);
      if (c == col2) break;
    }
    return;
  }
  for (const auto& [k, firsts] : byColumn_)
    if (k.Sheet == sheet && k.Col >= col1 && k.Col <= col2) column(k, firsts);
}

}  // namespace orla
