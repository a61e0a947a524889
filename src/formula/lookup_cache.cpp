#include "orla/formula/lookup_cache.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "orla/base/text_fold.h"

#include "orla/formula/args.h"
#include "orla/formula/text_utils.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

using R = TsExpressionResult;

// What one book keeps at most: beyond either the oldest index goes.
constexpr size_t kMaxIndexes = 64;
constexpr size_t kMaxIndexedItems = size_t{1} << 23;

// The number a cell compares as, false for cells that are no number.
bool CellNumber(const TCell& c, double& v) {
  switch (c.ContentType) {
    case ctNumber: v = c.NumberValue; return true;
    case ctDateTime: v = DateCellSerial(c); return true;
    case ctBoolean: v = c.BoolValue ? 1.0 : 0.0; return true;
    default: return false;
  }
}

bool ItemNumber(const TsArrayItem& it, double& v) {
  if (it.Type != rtFloat && it.Type != rtBoolean) return false;
  v = it.Num;
  return true;
}

// The offset of a cell within the line.
uint32_t OffsetOf(const TsLookupLine& line, const TCell& c) {
  return (line.AlongRow ? c.Col : c.Row) - line.First;
}

TsCellEnumerator LineCells(const TsLookupLine& line, uint32_t first, uint32_t last,
                           bool reverse) {
  if (line.AlongRow) return line.Cells->Enumerate(line.Fixed, first, line.Fixed, last, reverse);
  return line.Cells->Enumerate(first, line.Fixed, last, line.Fixed, reverse);
}

const TsArrayItem& LineItem(const TsLookupLine& line, uint32_t offset) {
  uint32_t i = line.First + offset;
  return line.AlongRow ? line.Array->At(line.Fixed, i) : line.Array->At(i, line.Fixed);
}

bool HasWildcardChars(std::string_view s) { return s.find_first_of("*?~") != std::string::npos; }

// The first cell equal to a number, or to a text compared whole and ignoring case.
int64_t ExactByScan(const TsLookupLine& line, const TsLookupValue& value) {
  TsTextPattern pattern;
  if (value.IsText) pattern = TsTextPattern(value.Text, false);
  if (line.Array) {
    for (uint32_t i = 0; i < line.Length(); ++i) {
      const TsArrayItem& it = LineItem(line, i);
      double v;
      if (value.IsText ? it.Type == rtString && pattern.Matches(line.Array->Strings[it.Str])
                       : ItemNumber(it, v) && ApproxEqual(v, value.Number))
        return i;
    }
    return -1;
  }
  for (const TCell* c : LineCells(line, line.First, line.Last, false)) {
    double v;
    if (value.IsText ? c->ContentType == ctText && pattern.Matches(c->TextValue())
                     : CellNumber(*c, v) && ApproxEqual(v, value.Number))
      return OffsetOf(line, *c);
  }
  return -1;
}

// A text as a pattern under the book's settings (wildcards, a regular expression, part of a
// cell): the first text cell it matches, and number cells by their text where the settings
// say so (OpenDocument's). A regular expression that does not compile is plain text, as in
// LibreOffice; one that runs past its limit gives no answer rather than a wrong one.
int64_t ExactByCriterion(const TsLookupLine& line, std::string_view text,
                         const TsCriteriaSettings& matching) {
  TsCriterion crit;
  if (MakeTextCriterion(text, matching, crit) != errOK) {
    TsCriteriaSettings literal = matching;
    literal.RegularExpressions = literal.Wildcards = false;
    MakeTextCriterion(text, literal, crit);
  }
  const bool numbers = matching.PatternsMatchNumbers;
  int64_t found = -1;
  if (line.Array) {
    for (uint32_t i = 0; i < line.Length() && found < 0; ++i) {
      const TsArrayItem& it = LineItem(line, i);
      if (it.Type == rtString ? crit.MatchesText(line.Array->Strings[it.Str])
                              : numbers && it.Type == rtFloat && crit.MatchesText(ExprFloatToStr(it.Num)))
        found = i;
    }
  } else {
    for (const TCell* c : LineCells(line, line.First, line.Last, false))
      if (c->ContentType == ctText ? crit.MatchesText(c->TextValue())
                                   : numbers && c->ContentType == ctNumber &&
                                         crit.MatchesText(ExprFloatToStr(c->NumberValue))) {
        found = OffsetOf(line, *c);
        break;
      }
  }
  return crit.Failed ? kLookupFailed : found;
}

}  // namespace

std::string FoldLookupText(std::string_view s) {
  // Most keys are ASCII: folded in place.
  std::string out(s);
  size_t i = 0;
  for (; i < out.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(out[i]);
    if (b >= 0x80) break;
    if (b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
  }
  if (i == out.size()) return out;
  out.resize(i);
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    AppendUTF8(out, static_cast<uint32_t>(
                        u_foldCase(static_cast<UChar32>(Utf8Next(s, i)), U_FOLD_CASE_DEFAULT)));
  }
  return out;
}

bool ReadLookupValue(const R& arg, TsLookupValue& value, TsErrorValue& error) {
  value = TsLookupValue();
  switch (arg.ResultType) {
    case rtError: error = arg.ResError; return false;
    case rtString:
    case rtHyperlink:
      value.IsText = true;
      value.Text = arg.ResString;
      break;
    case rtCell: {
      const TCell* c = ArgToCell(arg);
      if (c && c->ContentType == ctText) {
        value.IsText = true;
        value.Text = c->TextValue();
      } else if (c && c->ContentType == ctError && c->ErrorValue != errOK) {
        error = c->ErrorValue;
        return false;
      } else if (c && !CellNumber(*c, value.Number)) {
        value.Number = 0.0;
      }
      break;
    }
    case rtCellRange:
    case rtArray: error = errWrongType; return false;
    case rtEmpty:
    case rtMissingArg: break;
    default:
      value.Number = ArgToFloat(arg);
      if (std::isnan(value.Number)) {
        error = errWrongType;
        return false;
      }
      break;
  }
  if (value.IsText && value.Text.size() > kMaxLookupTextLength &&
      Utf8Length(value.Text) > kMaxLookupTextLength) {
    error = errWrongType;
    return false;
  }
  return true;
}

namespace {

// A number, or a text compared whole and ignoring case, through the line's index when the
// line is long enough to have one.
int64_t ExactIndexed(TsCalcBook* book, const TsLookupLine& line, const TsLookupValue& value) {
  if (line.Array || !book || line.Length() < kMinIndexedLine) return ExactByScan(line, value);
  if (!book->LookupCache) book->LookupCache = std::make_shared<TsLookupCache>();
  const TsLookupCache::Index* index = book->LookupCache->Find(line);
  if (!index) return ExactByScan(line, value);
  if (value.IsText) {
    auto it = index->Texts.find(FoldLookupText(value.Text));
    return it == index->Texts.end() ? -1 : int64_t{it->second};
  }
  return index->FindNumber(value.Number);
}

// Where numbers match by their text: the first number cell whose text is the text. A number
// equal to it is found through the index; when that one reads otherwise ("1" for "1.0"), the
// line is scanned.
int64_t NumberByText(TsCalcBook* book, const TsLookupLine& line, const std::string& text) {
  TsLookupValue number;
  if (!TryExprStrToFloat(text, '.', number.Number)) return -1;
  const int64_t at = ExactIndexed(book, line, number);
  if (at < 0) return -1;
  if (line.Array) {
    for (uint32_t i = 0; i < line.Length(); ++i) {
      const TsArrayItem& it = LineItem(line, i);
      if (it.Type == rtFloat && ExprFloatToStr(it.Num) == text) return i;
    }
    return -1;
  }
  const uint32_t pos = line.First + static_cast<uint32_t>(at);
  const TCell* c = line.AlongRow ? line.Cells->FindCell(line.Fixed, pos)
                                 : line.Cells->FindCell(pos, line.Fixed);
  if (c && c->ContentType == ctNumber && ExprFloatToStr(c->NumberValue) == text) return at;
  for (const TCell* cell : LineCells(line, line.First, line.Last, false))
    if (cell->ContentType == ctNumber && ExprFloatToStr(cell->NumberValue) == text)
      return OffsetOf(line, *cell);
  return -1;
}

}  // namespace

int64_t LookupExact(TsCalcBook* book, const TsLookupLine& line, const TsLookupValue& value) {
  if (!value.IsText) return ExactIndexed(book, line, value);
  const TsCriteriaSettings& matching = CriteriaSettingsOf(book);
  if (matching.RegularExpressions || !matching.WholeCell ||
      (matching.Wildcards && HasWildcardChars(value.Text)))
    return ExactByCriterion(line, value.Text, matching);
  const int64_t at = ExactIndexed(book, line, value);
  if (!matching.PatternsMatchNumbers) return at;
  const int64_t number = NumberByText(book, line, value.Text);
  return number >= 0 && (at < 0 || number < at) ? number : at;
}

int64_t LookupExactLiteral(TsCalcBook* book, const TsLookupLine& line,
                           const TsLookupValue& value) {
  return ExactIndexed(book, line, value);
}

int64_t LookupSorted(const TsLookupLine& line, const TsLookupValue& value, bool descending) {
  const double band = std::fabs(value.Number) * kApproxEpsilon;
  // The order of a cell against the value; false for a cell of the other kind.
  auto compare = [&value, band](const TsLookupLine& l, const TCell* c, const TsArrayItem* it,
                                int& order) {
    if (value.IsText) {
      std::string_view t;
      if (c && c->ContentType == ctText) t = c->TextValue();
      else if (it && it->Type == rtString) t = l.Array->Strings[it->Str];
      else return false;
      order = CompareTextNoCase(t, value.Text);
      return true;
    }
    double v;
    if (!(c ? CellNumber(*c, v) : ItemNumber(*it, v))) return false;
    order = ApproxCompareBanded(v, value.Number, band);
    return true;
  };
  int64_t lo = 0, hi = static_cast<int64_t>(line.Length()) - 1, found = -1;
  // Most tables have a cell at every place of the line: the one at mid is looked up directly,
  // cheaper than a walk. A line with gaps stops trying at the first one missed.
  bool direct = !line.Array;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    // The nearest cell of the value's kind at or before mid: the cells passed over on the way
    // leave the search with it, so the walks add up to one pass at most.
    int64_t at = -1;
    int order = 0;
    if (direct) {
      const uint32_t pos = line.First + static_cast<uint32_t>(mid);
      const TCell* c = line.AlongRow ? line.Cells->FindCell(line.Fixed, pos)
                                     : line.Cells->FindCell(pos, line.Fixed);
      if (c && compare(line, c, nullptr, order)) at = mid;
      else direct = false;
    }
    if (line.Array) {
      for (int64_t i = mid; i >= lo && at < 0; --i)
        if (compare(line, nullptr, &LineItem(line, static_cast<uint32_t>(i)), order)) at = i;
    } else if (at < 0) {
      for (const TCell* c : LineCells(line, line.First + static_cast<uint32_t>(lo),
                                      line.First + static_cast<uint32_t>(mid), true)) {
        if (compare(line, c, nullptr, order)) {
          at = OffsetOf(line, *c);
          break;
        }
      }
    }
    if (at < 0) {
      lo = mid + 1;
    } else if (descending ? order >= 0 : order <= 0) {
      found = at;
      lo = mid + 1;
    } else {
      hi = at - 1;
    }
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// TsLookupCache

int64_t TsLookupCache::Index::FindNumber(double v) const {
  int64_t found = -1;
  auto scan = [&](const TsApproxKey& key) {
    auto it = Numbers.find(key);
    if (it == Numbers.end()) return;
    for (const Number* n = &*it;; n = &Extra[n->Next]) {
      if ((found < 0 || n->Offset < found) && ApproxEqual(n->Value, v)) found = n->Offset;
      if (n->Next == UINT32_MAX) break;
    }
  };
  bool nearEdge;
  const TsApproxKey key = ApproxKeyOf(v, nearEdge);
  scan(key);
  if (nearEdge) {
    TsApproxKey below, above;
    ApproxKeyNeighbours(key, below, above);
    scan(below);
    scan(above);
  }
  return found;
}

const TsLookupCache::Index* TsLookupCache::Find(const TsLookupLine& line) {
  if (!line.Cells || line.Array) return nullptr;
  const uint64_t moves = line.Cells->MoveCount();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = *entries_[i];
    const TsLookupLine& l = e.Line;
    if (l.Cells != line.Cells || l.Sheet != line.Sheet || l.AlongRow != line.AlongRow ||
        l.Fixed != line.Fixed || l.First != line.First || l.Last != line.Last)
      continue;
    if (e.Moves == moves) return &e.Data;
    // Rows or columns moved since: made again below.
    items_ -= e.Data.Items();
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  auto e = std::make_unique<Entry>();
  e->Line = line;
  e->Moves = moves;
  // Collected first, so that each map is made at its size at once.
  std::vector<std::pair<double, uint32_t>>& numbers = numbers_;
  std::vector<std::pair<std::string, uint32_t>>& texts = texts_;
  numbers.clear();
  texts.clear();
  for (const TCell* c : LineCells(line, line.First, line.Last, false)) {
    double v;
    if (CellNumber(*c, v)) numbers.emplace_back(v, OffsetOf(line, *c));
    else if (c->ContentType == ctText)
      texts.emplace_back(FoldLookupText(c->TextValue()), OffsetOf(line, *c));
  }
  Index& d = e->Data;
  d.Numbers.reserve(numbers.size());
  for (const auto& [v, at] : numbers) {
    // Each distinct number once (0 and -0 are one), at its first offset.
    auto [it, added] = d.Numbers.insert(Index::Number{v, at, UINT32_MAX});
    if (added) continue;
    const Index::Number& first = *it;
    bool seen = first.Value == v;
    for (uint32_t i = first.Next; i != UINT32_MAX && !seen; i = d.Extra[i].Next)
      seen = d.Extra[i].Value == v;
    if (seen) continue;
    d.Extra.push_back({v, at, first.Next});
    first.Next = static_cast<uint32_t>(d.Extra.size() - 1);
  }
  e->Data.Texts.reserve(texts.size());
  for (auto& [t, at] : texts) e->Data.Texts.try_emplace(std::move(t), at);
  // What a very long line needed is not kept (some MB at most are).
  texts.clear();
  if (numbers.capacity() > (size_t{1} << 18)) std::vector<std::pair<double, uint32_t>>().swap(numbers);
  if (texts.capacity() > (size_t{1} << 17)) std::vector<std::pair<std::string, uint32_t>>().swap(texts);
  ++builds_;
  const size_t items = e->Data.Items();
  while (!entries_.empty() &&
         (entries_.size() >= kMaxIndexes || items_ + items > kMaxIndexedItems)) {
    items_ -= entries_.front()->Data.Items();
    entries_.erase(entries_.begin());
  }
  items_ += items;
  entries_.push_back(std::move(e));
  return &entries_.back()->Data;
}

void TsLookupCache::CellChanged(int32_t sheet, uint32_t row, uint32_t col) {
  std::erase_if(windows_, [&](const WindowEntry& e) {
    const TsCriteriaWindow& w = e.Window;
    const bool hit = w.Sheet == sheet && row >= w.Row1 && row <= w.Row2 && col >= w.Col1 &&
                     col <= w.Col2;
    if (hit) windowBytes_ -= e.Bytes;
    return hit;
  });
  std::erase_if(entries_, [&](const std::unique_ptr<Entry>& e) {
    const TsLookupLine& l = e->Line;
    const uint32_t along = l.AlongRow ? col : row, across = l.AlongRow ? row : col;
    bool hit = l.Sheet == sheet && across == l.Fixed && along >= l.First && along <= l.Last;
    if (hit) items_ -= e->Data.Items();
    return hit;
  });
}

void TsLookupCache::Clear() {
  entries_.clear();
  items_ = 0;
  windows_.clear();
  windowBytes_ = 0;
}

// ---------------------------------------------------------------------------------------------
// TsCriteriaIndex

namespace {

// What the window indexes of one book hold at most, in entries and bytes: beyond either the
// oldest go.
constexpr size_t kMaxWindows = 64;
constexpr size_t kMaxWindowBytes = size_t{256} << 20;
// The largest window indexed: a larger one is read cell by cell.
constexpr uint64_t kMaxIndexedWindow = uint64_t{1} << 24;

// The positions of lists [from, to) of a CSR table, appended to out in ascending order.
void AppendLists(const std::vector<uint32_t>& start, const std::vector<uint32_t>& pos,
                 const std::vector<uint32_t>& lists, std::vector<uint32_t>& out) {
  std::vector<size_t> bounds;
  for (uint32_t l : lists) {
    bounds.push_back(out.size());
    out.insert(out.end(), pos.begin() + start[l], pos.begin() + start[l + 1]);
  }
  // Each list is sorted: merged pairwise, log(lists) passes.
  bounds.push_back(out.size());
  while (bounds.size() > 2) {
    std::vector<size_t> next;
    for (size_t i = 0; i + 2 < bounds.size(); i += 2) {
      std::inplace_merge(out.begin() + static_cast<std::ptrdiff_t>(bounds[i]),
                         out.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]),
                         out.begin() + static_cast<std::ptrdiff_t>(bounds[i + 2]));
      next.push_back(bounds[i]);
    }
    if (bounds.size() % 2 == 0) next.push_back(bounds[bounds.size() - 2]);
    next.push_back(bounds.back());
    bounds = std::move(next);
  }
}

}  // namespace

TsCriteriaIndex::TsCriteriaIndex(const TsCriteriaWindow& w) {
  if (!w.Cells) return;
  const uint64_t width = w.Width();
  absl::flat_hash_map<uint32_t, uint32_t> textIds;  // the store's text id -> text number
  // Positions up to the sheet's last row at once, all empty, rather than growing cell by cell;
  // cut back to the last stored cell's at the end.
  if (const TCell* last = w.Cells->GetLastCell(); last && last->Row >= w.Row1) {
    const uint64_t rows = uint64_t{std::min(last->Row, w.Row2)} - w.Row1 + 1;
    const uint64_t room = std::min(rows * width, kMaxIndexedWindow);
    kinds_.assign(room, cvEmpty);
    numbers_.assign(room, 0.0);
  }
  uint64_t length = 0;
  for (const TCell* c : w.Cells->GetRangeEnumerator(w.Row1, w.Col1, w.Row2, w.Col2)) {
    const uint64_t p = (uint64_t{c->Row} - w.Row1) * width + (c->Col - w.Col1);
    if (p >= kMaxIndexedWindow) {
      // Cells too far down for positions held one by one: the window is read cell by cell.
      tooLarge_ = true;
      kinds_.clear();
      numbers_.clear();
      texts_.clear();
      return;
    }
    if (p >= kinds_.size()) {
      kinds_.resize(p + 1, cvEmpty);
      numbers_.resize(p + 1, 0.0);
    }
    length = p + 1;
    const TsCriterionValue v = CriterionValueOf(c);
    kinds_[p] = v.K;
    switch (v.K) {
      case cvText: {
        const uint32_t id = c->HasText() ? c->TextId : UINT32_MAX;
        auto [it, added] = textIds.try_emplace(id, static_cast<uint32_t>(texts_.size()));
        if (added) texts_.emplace_back(v.Text);
        numbers_[p] = it->second;
        break;
      }
      case cvOther:
        numbers_[p] = c->ContentType == ctError && c->ErrorValue != errOK
                         ? static_cast<double>(c->ErrorValue)
                         : -1.0;
        break;
      default: numbers_[p] = v.Number; break;
    }
  }
  kinds_.resize(length);
  numbers_.resize(length);
}

TsCriterionValue TsCriteriaIndex::ValueAt(uint32_t p) const {
  TsCriterionValue v;
  if (p >= Length()) return v;
  v.K = kinds_[p];
  if (v.K == cvText) v.Text = texts_[TextAt(p)];
  else v.Number = numbers_[p];
  return v;
}

size_t TsCriteriaIndex::Bytes() const {
  size_t n = kinds_.size() * (sizeof(TsCriterionValueKind) + sizeof(double));
  // The lists made later: two words a position, and the hashes.
  n += kinds_.size() * 2 * sizeof(uint32_t) + texts_.size() * 48;
  for (const std::string& t : texts_) n += t.capacity() > 15 ? t.capacity() : 0;
  return n;
}

void TsCriteriaIndex::MakeNumberLists() const {
  if (numbersListed_) return;
  numbersListed_ = true;
  // Each position's key group, then the positions of each group in order (a counting sort).
  std::vector<uint32_t> group(kinds_.size(), UINT32_MAX);
  std::vector<uint32_t> counts;
  for (uint32_t p = 0; p < Length(); ++p) {
    const TsCriterionValueKind k = kinds_[p];
    if (k != cvNumber && k != cvDate && k != cvBoolean) continue;
    auto [it, added] =
        numberKeys_.try_emplace(ApproxKeyOf(numbers_[p]), static_cast<uint32_t>(counts.size()));
    if (added) counts.push_back(0);
    group[p] = it->second;
    ++counts[it->second];
  }
  numberStart_.assign(counts.size() + 1, 0);
  for (size_t g = 0; g < counts.size(); ++g) numberStart_[g + 1] = numberStart_[g] + counts[g];
  numberPos_.resize(numberStart_.back());
  std::vector<uint32_t> fill(numberStart_.begin(), numberStart_.end() - 1);
  for (uint32_t p = 0; p < Length(); ++p)
    if (group[p] != UINT32_MAX) numberPos_[fill[group[p]]++] = p;
}

void TsCriteriaIndex::MakeTextLists() const {
  if (textsListed_) return;
  textsListed_ = true;
  textStart_.assign(texts_.size() + 1, 0);
  for (uint32_t p = 0; p < Length(); ++p)
    if (kinds_[p] == cvText) ++textStart_[TextAt(p) + 1];
  for (size_t t = 0; t < texts_.size(); ++t) textStart_[t + 1] += textStart_[t];
  textPos_.resize(textStart_.back());
  std::vector<uint32_t> fill(textStart_.begin(), textStart_.end() - 1);
  for (uint32_t p = 0; p < Length(); ++p)
    if (kinds_[p] == cvText) textPos_[fill[TextAt(p)]++] = p;
  // Texts by their full case folding, which texts equal ignoring case share (the simple
  // folding of patterns too: a text and its simple folding fold fully alike).
  foldedNext_.assign(texts_.size(), UINT32_MAX);
  folded_.reserve(texts_.size());
  for (uint32_t t = 0; t < texts_.size(); ++t) {
    auto [it, added] = folded_.try_emplace(FoldCase(texts_[t]), t);
    if (!added) {
      foldedNext_[t] = foldedNext_[it->second];
      foldedNext_[it->second] = t;
    }
  }
}

bool TsCriteriaIndex::Candidates(const TsCriterion& crit, size_t limit,
                                 std::vector<uint32_t>& out, bool& exact) const {
  out.clear();
  // Texts are tested as they are listed; numbers sharing a key may still differ.
  exact = true;
  // Only "=" leaves out positions: any other operator may take a range of values.
  if (crit.Op != copEqual || crit.Regex) return false;
  std::vector<uint32_t> numberLists, textLists;
  size_t total = 0;
  // Distinct text t, when the criterion takes it.
  auto takeText = [&](uint32_t t) {
    TsCriterionValue v;
    v.K = cvText;
    v.Text = texts_[t];
    if (!crit.Matches(v)) return;
    textLists.push_back(t);
    total += textStart_[t + 1] - textStart_[t];
  };
  // The texts folding as text does, each tested.
  auto texts = [&](std::string_view text) {
    MakeTextLists();
    auto it = folded_.find(FoldCase(text));
    if (it == folded_.end()) return;
    for (uint32_t t = it->second; t != UINT32_MAX; t = foldedNext_[t]) takeText(t);
  };
  switch (crit.Kind) {
    case TsCriterionKind::Empty: return false;
    case TsCriterionKind::Number: {
      MakeNumberLists();
      auto add = [&](const TsApproxKey& key) {
        auto it = numberKeys_.find(key);
        if (it == numberKeys_.end()) return;
        numberLists.push_back(it->second);
        exact = false;
        total += numberStart_[it->second + 1] - numberStart_[it->second];
      };
      bool nearEdge;
      const TsApproxKey key = ApproxKeyOf(crit.Number, nearEdge);
      add(key);
      if (nearEdge) {
        TsApproxKey below, above;
        ApproxKeyNeighbours(key, below, above);
        add(below);
        add(above);
      }
      if (crit.AlsoText) texts(crit.Text);
      break;
    }
    case TsCriterionKind::Text: {
      // Numbers read as their text would need every number formatted.
      if (crit.NumbersAsText) return false;
      if (!crit.Pattern.HasWildcards()) {
        texts(crit.Pattern.Literal());
        break;
      }
      // A pattern with wildcards: each distinct text tested, when there are few of them.
      if (texts_.size() > Length() / 8) return false;
      MakeTextLists();
      for (uint32_t t = 0; t < texts_.size(); ++t) {
        takeText(t);
        if (total > limit) return false;
      }
      break;
    }
  }
  if (total > limit) return false;
  out.reserve(total);
  AppendLists(numberStart_, numberPos_, numberLists, out);
  const size_t numbers = out.size();
  AppendLists(textStart_, textPos_, textLists, out);
  if (numbers > 0 && numbers < out.size())
    std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(numbers), out.end());
  return true;
}

// ---------------------------------------------------------------------------------------------
// TsLookupCache: windows

const TsCriteriaIndex* TsLookupCache::FindWindow(const TsCriteriaWindow& window) {
  if (!window.Cells || window.Positions() < kMinIndexedWindow) return nullptr;
  const uint64_t moves = window.Cells->MoveCount();
  auto drop = [this](size_t i) {
    windowBytes_ -= windows_[i].Bytes;
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
  };
  bool seen = false;
  for (size_t i = 0; i < windows_.size(); ++i) {
    WindowEntry& e = windows_[i];
    if (!(e.Window == window)) continue;
    if (e.Moves == moves && (e.Data || e.Refused)) return e.Data.get();
    // Read once before (and not moved since): this reading builds the index.
    seen = e.Moves == moves;
    drop(i);
    break;
  }
  WindowEntry e;
  e.Window = window;
  e.Moves = moves;
  if (seen) {
    e.Data = std::make_unique<TsCriteriaIndex>(window);
    e.Bytes = e.Data->Bytes();
    ++windowBuilds_;
    if (e.Data->TooLarge()) {
      e.Data.reset();
      e.Refused = true;
    }
  }
  // The oldest go first; the one made now stays.
  while (!windows_.empty() &&
         (windows_.size() >= kMaxWindows || windowBytes_ + e.Bytes > kMaxWindowBytes))
    drop(0);
  windowBytes_ += e.Bytes;
  windows_.push_back(std::move(e));
  return windows_.back().Data.get();
}

// ---------------------------------------------------------------------------------------------
// Matching through the indexes

namespace {

// One criterion tested at the positions of its window's index: each distinct text once.
class IndexedTest {
 public:
  IndexedTest(const TsCriterion& crit, const TsCriteriaIndex& index)
      : crit_(&crit), index_(&index), empty_(crit.Matches(TsCriterionValue{})) {}
  bool MatchesEmpty() const { return empty_; }
  bool operator()(uint32_t p) {
    const TsCriterionValueKind k = index_->KindAt(p);
    if (k == cvEmpty) return empty_;
    if (k == cvText) {
      // The answers are kept from the first text tested on, where the texts are not so many
      // that clearing room for them costs more than a formula that tests a few.
      if (texts_.empty()) {
        if (index_->TextCount() > kMaxMemo) return crit_->Matches(index_->ValueAt(p));
        texts_.assign(index_->TextCount(), -1);
      }
      int8_t& m = texts_[index_->TextAt(p)];
      if (m < 0) m = crit_->Matches(index_->ValueAt(p)) ? 1 : 0;
      return m != 0;
    }
    TsCriterionValue v;
    v.K = k;
    v.Number = index_->NumberAt(p);
    return crit_->Matches(v);
  }

 private:
  const TsCriterion* crit_;
  const TsCriteriaIndex* index_;
  bool empty_;
  static constexpr size_t kMaxMemo = size_t{1} << 16;
  std::vector<int8_t> texts_;  // per distinct text: -1 untested, else whether it matches
};

}  // namespace

bool ForEachCriteriaMatch(TsCalcBook& book, std::span<const TsCriteriaWindow> windows,
                          std::span<const TsCriterion> crits, const TsCriteriaWindow* values,
                          const TsCriteriaIndex*& valueIndex,
                          const std::function<void(uint32_t)>& visit) {
  const size_t n = windows.size();
  if (n == 0 || n != crits.size() || windows[0].Positions() < kMinIndexedWindow) return false;
  for (const TsCriterion& c : crits)
    if (c.Regex) return false;
  if (!book.LookupCache) book.LookupCache = std::make_shared<TsLookupCache>();
  TsLookupCache& cache = *book.LookupCache;
  // Every window is asked for, so that each remembers this reading.
  std::vector<const TsCriteriaIndex*> indexes(n);
  bool all = true;
  for (size_t i = 0; i < n; ++i) all = (indexes[i] = cache.FindWindow(windows[i])) && all;
  valueIndex = nullptr;
  if (values) {
    for (size_t i = 0; i < n && !valueIndex; ++i)
      if (windows[i] == *values) valueIndex = indexes[i];
    if (!valueIndex) valueIndex = cache.FindWindow(*values);
  }
  if (!all || (values && !valueIndex)) return false;

  std::vector<IndexedTest> tests;
  tests.reserve(n);
  // No position past the last stored cell of a window whose criterion empty cells fail can
  // match.
  uint32_t length = UINT32_MAX;
  for (size_t i = 0; i < n; ++i) {
    tests.emplace_back(crits[i], *indexes[i]);
    if (!tests[i].MatchesEmpty()) length = std::min(length, indexes[i]->Length());
  }
  if (length == UINT32_MAX) return false;
  size_t driver = n;
  std::vector<uint32_t> candidates, found;
  size_t limit = length / 8;
  bool exact = false;
  for (size_t i = 0; i < n; ++i) {
    bool e;
    if (!tests[i].MatchesEmpty() && indexes[i]->Candidates(crits[i], limit, found, e)) {
      driver = i;
      exact = e;
      candidates.swap(found);
      limit = candidates.size();
    }
  }
  auto test = [&](uint32_t p) {
    if (driver < n && !exact && !tests[driver](p)) return;
    for (size_t i = 0; i < n; ++i)
      if (i != driver && !tests[i](p)) return;
    visit(p);
  };
  if (driver < n) {
    // The candidates lie apart: the values of those a few steps ahead are fetched early.
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < candidates.size(); ++k) {
      if (k + kAhead < candidates.size()) {
        const uint32_t q = candidates[k + kAhead];
        for (size_t i = 0; i < n; ++i)
          if (i != driver) indexes[i]->Prefetch(q);
        if (valueIndex) valueIndex->Prefetch(q);
      }
      test(candidates[k]);
    }
  } else {
    for (uint32_t p = 0; p < length; ++p) test(p);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The book's side

void TsCalcBook::CalcLookupCellChanged(int32_t sheet, uint32_t row, uint32_t col) {
  if (LookupCache && !LookupCache->Empty()) LookupCache->CellChanged(sheet, row, col);
}

void TsCalcBook::CalcDropLookupCaches() {
  if (LookupCache) LookupCache->Clear();
}

}  // namespace orla
