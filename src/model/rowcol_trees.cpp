#include "model/rowcol_trees.h"

namespace orla {

TsCells::TsCells(TsWorksheet* worksheet) : own_texts_(std::make_unique<TsSharedStrings>()) {
  pool_.SetHeader(worksheet, own_texts_.get());
}

// The cells release their texts while the table is still there.
TsCells::~TsCells() { Clear(); }

void TsCells::UseTexts(TsSharedStrings* texts) {
  if (!texts) {
    if (!own_texts_) own_texts_ = std::make_unique<TsSharedStrings>();
    texts = own_texts_.get();
  }
  if (texts == pool_.Header().Texts) return;
  // Ids mean nothing in another table: the texts go over as texts.
  struct Moved {
    TCell* cell;
    std::string text;
    TsRichTextParams runs;
  };
  std::vector<Moved> moved;
  ForEach([&](TCell* c) {
    if (!c->HasText()) return;
    moved.push_back({c, c->TextValue(), c->RichTextParams()});
    c->ClearText();
  });
  pool_.SetHeader(pool_.Header().Owner, texts);
  for (Moved& m : moved) {
    m.cell->SetTextValue(m.text);
    m.cell->SetRichTextParams(std::move(m.runs));
  }
  if (texts != own_texts_.get()) own_texts_.reset();
}

TCell* TsCells::GetFirstCellOfRow(uint32_t row) const {
  auto e = GetRowEnumerator(row, 0, ROWCOL_OPEN_END);
  return e.MoveNext() ? e.GetCurrent() : nullptr;
}

TCell* TsCells::GetLastCellOfRow(uint32_t row) const {
  auto e = GetReverseRowEnumerator(row, 0, ROWCOL_OPEN_END);
  return e.MoveNext() ? e.GetCurrent() : nullptr;
}

TsComment* TsComments::AddComment(uint32_t row, uint32_t col, std::string text) {
  TsComment* c = Find(row, col);
  if (!c) c = AddData(row, col);
  c->Text = std::move(text);
  return c;
}

TsHyperlink* TsHyperlinks::AddHyperlink(uint32_t row, uint32_t col, std::string target,
                                        std::string tooltip) {
  TsHyperlink* h = Find(row, col);
  if (!h) h = AddData(row, col);
  h->Target = std::move(target);
  h->Tooltip = std::move(tooltip);
  return h;
}

TsCellRange* TsMergedCells::AddRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  TsCellRange* r = Find(row1, col1);
  if (!r) r = AddData(row1, col1);
  r->Row2 = row2;
  r->Col2 = col2;
  return r;
}

TsCellRange* TsMergedCells::FindRangeWithCell(uint32_t row, uint32_t col) const {
  for (const auto& e : index_) {
    TsCellRange* r = pool_.Get(e.Slot);
    if (r->Row1 <= row && row <= r->Row2 && r->Col1 <= col && col <= r->Col2) return r;
  }
  return nullptr;
}

void TsMergedCells::DeleteRowOrCol(uint32_t index, bool isRow) {
  bool rekey = false;
  for (auto it = index_.begin(); it != index_.end();) {
    TsCellRange* r = pool_.Get(it->Slot);
    uint32_t& first = isRow ? r->Row1 : r->Col1;
    uint32_t& last = isRow ? r->Row2 : r->Col2;
    if (first > index) {
      --first;
      --last;
      rekey = true;
    } else if (first == index && last == index) {
      pool_.Free(it->Slot);
      it = index_.erase(it);
      ++version_;
      continue;
    } else if (first <= index && index <= last) {
      --last;
    }
    ++it;
  }
  // A range that moves up may now sort before a range that stays in the same row: rebuild.
  if (rekey) Reindex();
}

void TsMergedCells::Exchange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  ExchangeKeys(row1, col1, row2, col2, [](TsCellRange& r, uint32_t row, uint32_t col) {
    r.Row2 = row + (r.Row2 - r.Row1);
    r.Col2 = col + (r.Col2 - r.Col1);
  });
}

TsFormula* TsFormulas::AddFormula(uint32_t row, uint32_t col, std::string text,
                                  std::shared_ptr<TsCompiledFormula> parser) {
  TsFormula* f = Find(row, col);
  if (!f) f = AddData(row, col);
  f->Text = std::move(text);
  f->Parser = std::move(parser);
  f->CalcState = 0;
  f->ArrayRows = f->ArrayCols = 0;
  return f;
}

TsFormula* TsFormulas::FindArray(uint32_t row, uint32_t col) const {
  if (ArrayMaxRows == 0) return nullptr;
  uint32_t top = row - std::min(row, ArrayMaxRows - 1);
  uint32_t left = col - std::min(col, ArrayMaxCols - 1);
  for (TsFormula* f : Enumerate(top, left, row, col))
    if (f->ArrayContains(row, col)) return f;
  return nullptr;
}

void TsFormulas::MarkArray(TsFormula* f, uint32_t rows, uint32_t cols) {
  if (rows == 0 || cols == 0 || cols > 0xFFFF) rows = cols = 0;  // no sheet is that wide
  f->ArrayRows = rows;
  f->ArrayCols = static_cast<uint16_t>(cols);
  ArrayMaxRows = std::max(ArrayMaxRows, rows);
  ArrayMaxCols = std::max(ArrayMaxCols, cols);
}

}  // namespace orla
