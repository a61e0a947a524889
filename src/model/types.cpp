#include "orla/model/types.h"

#include <iterator>
#include <new>
#include <utility>

namespace orla {
// The cell record is the unit of memory of a sheet: 170 of them fill a 4 KB block.
static_assert(sizeof(TCell) == 24, "TCell must stay 24 bytes");
// A sheet may hold a million links.
static_assert(sizeof(TsHyperlink) == 32, "a link record must stay 32 bytes");

// ---- Cells ---------------------------------------------------------------------------------

void TCell::SetTextValue(std::string_view s) {
  TsSharedStrings& texts = *Header()->Texts;
  if (has_text_ && texts.IsPrivate(TextId)) {
    texts.SetPrivateText(TextId, s);  // the runs stay
    return;
  }
  // Interned before the old one goes: s may be the old entry's own text.
  const uint32_t id = s.empty() ? TsSharedStrings::kNoText : texts.Intern(s);
  ClearText();
  if (id == TsSharedStrings::kNoText) return;
  TextId = id;
  has_text_ = 1;
}

void TCell::SetRichTextParams(TsRichTextParams p) {
  TsSharedStrings& texts = *Header()->Texts;
  const bool priv = has_text_ && texts.IsPrivate(TextId);
  if (p.empty()) {
    if (!priv) return;
    // Back to a shared entry, or none for an empty text.
    const std::string_view text = texts.Get(TextId);
    const uint32_t id = text.empty() ? TsSharedStrings::kNoText : texts.Intern(text);
    ClearText();
    if (id == TsSharedStrings::kNoText) return;
    TextId = id;
    has_text_ = 1;
    return;
  }
  if (priv) {
    texts.SetPrivateRuns(TextId, std::move(p));
    return;
  }
  const uint32_t id = texts.AddPrivate(TextValue(), std::move(p));
  ClearText();
  TextId = id;
  has_text_ = 1;
}

void TCell::CopyValueFrom(const TCell& from) {
  if (&from == this) return;
  ContentType = from.ContentType;
  if (!from.has_text_) {
    ClearText();
    NumberValue = from.NumberValue;
    return;
  }
  TsSharedStrings& texts = *Header()->Texts;
  if (&texts == from.Header()->Texts && !texts.IsPrivate(from.TextId)) {
    // One table: share the entry.
    SetTextId(from.TextId);
    return;
  }
  // Another workbook's ids mean nothing here: through the text.
  if (has_text_ && texts.IsPrivate(TextId)) ClearText();
  SetTextValue(from.TextValue());
}

// ---- Scratch cells -------------------------------------------------------------------------

namespace {
// The block of a scratch cell: header, the cell, and its text table.
struct ScratchBlock {
  TsPoolBlockHeader header;
  alignas(8) unsigned char cell[sizeof(TCell)];
  TsSharedStrings texts;
};
static_assert(sizeof(ScratchBlock) <= kPoolBlockSize);
}  // namespace

TsScratchCell::TsScratchCell(TsWorksheet* sheet) {
  void* raw = ::operator new(kPoolBlockSize, std::align_val_t{kPoolBlockSize});
  auto* b = ::new (raw) ScratchBlock{{sheet, nullptr}, {}, {}};
  b->header.Texts = &b->texts;
  block_ = &b->header;
  cell_ = ::new (static_cast<void*>(b->cell)) TCell();
}

TsScratchCell::~TsScratchCell() {
  if (!block_) return;
  cell_->~TCell();
  auto* b = reinterpret_cast<ScratchBlock*>(block_);
  b->~ScratchBlock();
  ::operator delete(static_cast<void*>(b), std::align_val_t{kPoolBlockSize});
}

TsScratchCell& TsScratchCell::operator=(TsScratchCell&& o) noexcept {
  if (this != &o) {
    TsScratchCell gone(std::move(*this));
    block_ = std::exchange(o.block_, nullptr);
    cell_ = std::exchange(o.cell_, nullptr);
  }
  return *this;
}

// ---- Error values --------------------------------------------------------------------------

namespace {
constexpr std::string_view kErrorTexts[] = {"",       "#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                            "#NAME?", "#NUM!",  "#N/A",    "<FMLA?>", "#CALC!",
                                            "#SPILL!"};
}  // namespace

std::string GetErrorValueStr(TsErrorValue e) {
  if (static_cast<size_t>(e) < std::size(kErrorTexts))
    return std::string(kErrorTexts[static_cast<size_t>(e)]);
  return "#UNKNWON!";
}

bool TryStrToErrorValue(std::string_view text, TsErrorValue& e) {
  for (size_t i = 0; i < std::size(kErrorTexts); ++i) {
    if (text == kErrorTexts[i]) {
      e = static_cast<TsErrorValue>(i);
      return true;
    }
  }
  return false;
}

}  // namespace orla
