#include "orla/model/shared_strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/edit_history.h"
#include "orla/model/record_pool.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

static_assert(sizeof(TCell) == 24);

TEST(SharedStrings, OneEntryPerTextAndIdsReused) {
  TsSharedStrings t;
  const uint32_t a = t.Intern("alpha");
  EXPECT_EQ(t.Intern("alpha"), a);
  const uint32_t b = t.Intern("beta");
  EXPECT_NE(a, b);
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_EQ(t.RefCount(a), 2u);
  t.Release(a);
  EXPECT_EQ(t.Get(a), "alpha");
  t.Release(a);
  EXPECT_EQ(t.Count(), 1u);
  // The freed id comes back for the next new text, and the old text is not found any more.
  const uint32_t c = t.Intern("gamma");
  EXPECT_EQ(c, a);
  EXPECT_EQ(t.Get(c), "gamma");
  const uint32_t again = t.Intern("alpha");
  EXPECT_EQ(again, t.Capacity() - 1);
  EXPECT_EQ(t.Intern("beta"), b);
}

TEST(SharedStrings, EntriesStayPutWhileTheTableGrows) {
  TsSharedStrings t;
  const uint32_t first = t.Intern("first text, longer than a short string");
  const std::string_view ref = t.Get(first);
  const char* data = ref.data();
  std::vector<uint32_t> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(t.Intern("text " + std::to_string(i)));
  EXPECT_EQ(t.Get(first).data(), data);
  EXPECT_EQ(ref.size(), t.Get(first).size());
  EXPECT_EQ(ref, "first text, longer than a short string");
  for (int i = 0; i < 20000; i += 997) EXPECT_EQ(t.Get(ids[i]), "text " + std::to_string(i));
  for (uint32_t id : ids) t.Release(id);
  EXPECT_EQ(t.Count(), 1u);
}

// A view from Get stays valid while the table grows: through many chunks of entries and many
// blocks of texts, some too long for a block, and while other entries are freed and their
// places taken again.
TEST(SharedStrings, ViewsStayValidWhileTextsComeAndGo) {
  TsSharedStrings t;
  const uint32_t first = t.Intern("first text, longer than a short string");
  const std::string_view ref = t.Get(first);
  const uint32_t big = t.Intern(std::string(10000, 'b'));
  const std::string_view bigRef = t.Get(big);
  std::vector<uint32_t> ids;
  auto textOf = [](int i) {
    return "text " + std::to_string(i) + std::string(static_cast<size_t>(i % 7 == 0 ? 5000 : i % 150), '.');
  };
  for (int i = 0; i < 20000; ++i) {
    ids.push_back(t.Intern(textOf(i)));
    if (i % 3 == 0 && i > 0) {
      t.Release(ids[static_cast<size_t>(i - 1)]);
      ids[static_cast<size_t>(i - 1)] = TsSharedStrings::kNoText;
    }
  }
  EXPECT_EQ(t.Get(first).data(), ref.data());
  EXPECT_EQ(ref, "first text, longer than a short string");
  EXPECT_EQ(t.Get(big).data(), bigRef.data());
  EXPECT_EQ(bigRef, std::string(10000, 'b'));
  for (int i = 0; i < 20000; ++i) {
    if (ids[static_cast<size_t>(i)] == TsSharedStrings::kNoText) continue;
    ASSERT_EQ(t.Get(ids[static_cast<size_t>(i)]), textOf(i)) << i;
  }
  for (uint32_t id : ids)
    if (id != TsSharedStrings::kNoText) t.Release(id);
  EXPECT_EQ(t.Count(), 2u);
}

// Texts of every size around a compact table's limits keep their bytes, also in a place
// another text of the same size had before.
TEST(SharedStrings, TextsOfEverySizeKeepTheirBytes) {
  const size_t sizes[] = {1, 3, 4, 5, 8, 100, 4088, 4091, 4092, 4093, 4096, 100000};
  TsSharedStrings t;
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::string a(n, 'a'), b(n, 'b');
    a[0] = '\0';  // bytes, not a C string
    const uint32_t ia = t.Intern(a);
    EXPECT_EQ(t.Get(ia), a);
    t.Release(ia);
    const uint32_t ib = t.Intern(b);
    EXPECT_EQ(t.Get(ib), b);
    const uint32_t ip = t.AddPrivate(a, {{0, 1, 0}});
    t.SetPrivateText(ip, b + "+");
    EXPECT_EQ(t.Get(ip), b + "+");
    // A private text set from its own bytes keeps them.
    t.SetPrivateText(ip, std::string_view(t.Get(ip)).substr(1));
    EXPECT_EQ(t.Get(ip), b.substr(1) + "+");
    EXPECT_EQ(t.Get(ib), b);
    t.Release(ib);
    t.Release(ip);
  }
  EXPECT_EQ(t.Count(), 0u);
}

TEST(SharedStrings, PrivateEntriesAreNeverShared) {
  TsSharedStrings t;
  const uint32_t shared = t.Intern("x");
  const uint32_t p1 = t.AddPrivate("x", {{1, 2, 0}});
  const uint32_t p2 = t.AddPrivate("x", {{1, 3, 0}});
  EXPECT_NE(p1, shared);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(t.Intern("x"), shared);
  EXPECT_EQ((*t.Runs(p2))[0].FontIndex, 3);
  EXPECT_EQ(t.Runs(shared), nullptr);
  t.Release(p1);
  t.Release(p2);
  EXPECT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.RefCount(shared), 2u);
}

// Interning, releasing, reusing ids and regrowing the index in a random mix, against a map of
// the live texts and their references: a freed entry's reused id must hash as its new text, and
// an entry must leave the index under the hash it went in with.
TEST(SharedStrings, RandomInternAndReleaseMatchAReference) {
  TsSharedStrings t;
  std::mt19937 rng(7);
  std::vector<std::string> pool;
  for (int i = 0; i < 300; ++i)
    pool.push_back(i % 3 ? "t" + std::to_string(i) : std::string(40 + i % 90, static_cast<char>('a' + i % 26)) + std::to_string(i));
  std::map<std::string, std::pair<uint32_t, uint32_t>> live;  // text -> id, references
  std::vector<uint32_t> privates;
  for (int step = 0; step < 20000; ++step) {
    const std::string& text = pool[rng() % pool.size()];
    const unsigned op = rng() % 8;
    if (op < 4) {
      const uint32_t id = t.Intern(text);
      auto [it, added] = live.try_emplace(text, id, 0);
      ASSERT_EQ(it->second.first, id) << text;
      ++it->second.second;
    } else if (op < 7) {
      auto it = live.find(text);
      if (it == live.end()) continue;
      t.Release(it->second.first);
      if (--it->second.second == 0) live.erase(it);
    } else if (privates.size() < 50 && rng() % 2) {
      privates.push_back(t.AddPrivate(text, {{1, 1, 0}}));
    } else if (!privates.empty()) {
      t.Release(privates.back());
      privates.pop_back();
    }
    if (step % 1000 == 0) t.Reserve(rng() % 500);
  }
  EXPECT_EQ(t.Count(), live.size() + privates.size());
  for (const auto& [text, held] : live) {
    EXPECT_EQ(t.Get(held.first), text);
    EXPECT_EQ(t.RefCount(held.first), held.second);
    EXPECT_FALSE(t.IsPrivate(held.first));
    EXPECT_EQ(t.Intern(text), held.first);
    t.Release(held.first);
  }
  for (const auto& [text, held] : live)
    for (uint32_t k = 0; k < held.second; ++k) t.Release(held.first);
  for (uint32_t id : privates) t.Release(id);
  EXPECT_EQ(t.Count(), 0u);
}

class CellTexts : public ::testing::Test {
 protected:
  TsWorkbook book;
  TsWorksheet* sheet = book.AddWorksheet("Sheet1");
  TsSharedStrings& texts = book.SharedStrings();
};

TEST_F(CellTexts, CellsShareATextAndChangeAlone) {
  TCell* a = sheet->WriteTextAt(0, 0, "same");
  TCell* b = sheet->WriteTextAt(5, 3, "same");
  EXPECT_EQ(a->TextId, b->TextId);
  EXPECT_EQ(texts.Count(), 1u);
  sheet->WriteText(a, "other");
  EXPECT_EQ(a->TextValue(), "other");
  EXPECT_EQ(b->TextValue(), "same");
  EXPECT_EQ(texts.Count(), 2u);
  // A value written over a text releases it; the number is not read from the id.
  sheet->WriteNumber(b, 2.5);
  EXPECT_EQ(b->NumberValue, 2.5);
  EXPECT_FALSE(b->HasText());
  EXPECT_EQ(texts.Count(), 1u);
  sheet->RemoveCell(0, 0);
  EXPECT_EQ(texts.Count(), 0u);
}

TEST_F(CellTexts, ValueSettersAndErasingReleaseTheText) {
  struct Case {
    const char* name;
    void (*write)(TsWorksheet*, TCell*);
  };
  const Case cases[] = {
      {"date", [](TsWorksheet* s, TCell* c) { s->WriteDateTime(c, 45000.5); }},
      {"bool", [](TsWorksheet* s, TCell* c) { s->WriteBoolean(c, true); }},
      {"error", [](TsWorksheet* s, TCell* c) { s->WriteErrorValue(c, errDivideByZero); }},
      {"blank", [](TsWorksheet* s, TCell* c) { s->WriteBlank(c); }},
      {"erase all", [](TsWorksheet* s, TCell* c) { s->EraseCell(c, false); }},
      {"copy", [](TsWorksheet* s, TCell* c) { s->CopyValue(s->WriteNumberAt(9, 9, 1), c); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TCell* c = sheet->WriteTextAt(1, 1, "a text of its own");
    ASSERT_EQ(texts.Count(), 1u);
    k.write(sheet, c);
    EXPECT_FALSE(c->HasText());
    EXPECT_EQ(c->TextValue(), "");
    EXPECT_EQ(texts.Count(), 0u);
  }
  TCell* c = sheet->FindCell(1, 1);
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_EQ(c->NumberValue, 1.0);
}

TEST_F(CellTexts, RichTextKeepsItsRunsAndIsNotShared) {
  const TsRichTextParams runs{{1, 0, 0}, {3, 1, 0}};
  TCell* plain = sheet->WriteTextAt(0, 0, "bold");
  TCell* rich = sheet->WriteTextAt(0, 1, "bold", runs);
  EXPECT_NE(plain->TextId, rich->TextId);
  EXPECT_EQ(rich->RichTextParams(), runs);
  EXPECT_TRUE(plain->RichTextParams().empty());
  // Another cell with the same runs gets an entry of its own: changing one leaves the other.
  TCell* rich2 = sheet->WriteTextAt(0, 2, "bold", runs);
  rich2->SetRichTextParams({{1, 2, 0}});
  EXPECT_EQ(rich->RichTextParams(), runs);
  rich->SetTextValue("BOLD");  // the runs stay with a new text
  EXPECT_EQ(rich->RichTextParams(), runs);
  EXPECT_EQ(plain->TextValue(), "bold");
  EXPECT_EQ(texts.Count(), 3u);
  // Without runs the text is shared again.
  rich2->SetRichTextParams({});
  EXPECT_EQ(rich2->TextId, plain->TextId);
  EXPECT_EQ(texts.Count(), 2u);
  // A copy takes the text, not the runs.
  TCell* copy = sheet->GetCell(4, 4);
  copy->CopyValueFrom(*rich);
  EXPECT_EQ(copy->TextValue(), "BOLD");
  EXPECT_TRUE(copy->RichTextParams().empty());
}

TEST_F(CellTexts, TextFromACellOfTheSameBookWhileTheTableGrows) {
  TCell* from = sheet->WriteTextAt(0, 0, "a source text that is not short at all");
  for (uint32_t r = 1; r < 3000; ++r) {
    TCell* to = sheet->GetCell(r, 0);
    to->SetTextValue(from->TextValue());
    to->ContentType = ctText;
    sheet->WriteTextAt(r, 1, "filler " + std::to_string(r));
  }
  EXPECT_EQ(sheet->FindCell(2999, 0)->TextValue(), from->TextValue());
  EXPECT_EQ(texts.RefCount(from->TextId), 3000u);
  // A cell given its own text back keeps it.
  from->SetTextValue(from->TextValue());
  EXPECT_EQ(from->TextValue(), "a source text that is not short at all");
  EXPECT_EQ(texts.RefCount(from->TextId), 3000u);
}

TEST_F(CellTexts, CellsFindTheirSheetInEveryBlock) {
  TsWorksheet* second = book.AddWorksheet("Sheet2");
  // Enough cells for many blocks and several slabs, written out of order to mix the slots.
  constexpr uint32_t kRows = 5000;
  for (uint32_t r = 0; r < kRows; ++r) {
    const uint32_t row = (r * 7919) % kRows;
    sheet->WriteNumberAt(row, 0, row);
    second->WriteTextAt(row, 1, "s" + std::to_string(row % 10));
  }
  uint32_t n = 0;
  for (TCell* c : sheet->Cells.GetEnumerator()) {
    EXPECT_EQ(c->Worksheet(), sheet);
    EXPECT_EQ(c->NumberValue, c->Row);
    ++n;
  }
  EXPECT_EQ(n, kRows);
  for (TCell* c : second->Cells.GetEnumerator()) {
    ASSERT_EQ(c->Worksheet(), second);
    ASSERT_EQ(c->TextValue(), "s" + std::to_string(c->Row % 10));
  }
  EXPECT_EQ(texts.Count(), 10u);
  // Deleting rows re-keys cells in place: they keep their sheet and text.
  second->Cells.DeleteRowOrCol(0, true);
  EXPECT_EQ(second->FindCell(0, 1)->TextValue(), "s1");
  EXPECT_EQ(second->FindCell(0, 1)->Worksheet(), second);
}

TEST_F(CellTexts, RemovedSheetReleasesItsTexts) {
  TsWorksheet* second = book.AddWorksheet("Sheet2");
  sheet->WriteTextAt(0, 0, "kept");
  for (uint32_t r = 0; r < 1000; ++r) second->WriteTextAt(r, 0, "gone " + std::to_string(r));
  second->WriteTextAt(1000, 0, "kept");
  second->WriteTextAt(1001, 0, "rich", {{1, 1, 0}});
  EXPECT_EQ(texts.Count(), 1002u);  // "kept" is one entry of both sheets
  book.RemoveWorksheet(second);
  EXPECT_EQ(texts.Count(), 1u);
  EXPECT_EQ(texts.RefCount(sheet->FindCell(0, 0)->TextId), 1u);
}

TEST_F(CellTexts, CopyBetweenWorkbooksGoesThroughTheText) {
  auto other = std::make_unique<TsWorkbook>();
  TsWorksheet* src = other->AddWorksheet("Src");
  other->SharedStrings().Intern("padding so that the ids differ");
  TCell* from = src->WriteTextAt(2, 2, "travels");
  TCell* to = sheet->GetCell(0, 0);
  sheet->CopyCell(from, to);
  EXPECT_EQ(to->TextValue(), "travels");
  EXPECT_EQ(texts.Count(), 1u);
  EXPECT_NE(&to->Texts(), &from->Texts());
  other.reset();
  EXPECT_EQ(to->TextValue(), "travels");
  EXPECT_EQ(to->Worksheet(), sheet);
}

// Pooled texts under editing: an edit of one of two cells with the same text, undone and
// redone, and the sheet copied cell by cell into another workbook that outlives this one.
TEST_F(CellTexts, EditsUndoAndCopiesOfSharedTexts) {
  TsEditHistory history(&book);
  const std::string same = "the same text in two cells, long enough for the heap";
  sheet->WriteTextAt(0, 0, same);
  sheet->WriteTextAt(1, 0, same);
  sheet->WriteTextAt(2, 0, same, {{0, 1, 0}, {4, 2, 0}});
  {
    TsEditStepGuard step(&history, "Typing", sheet, {{0, 0, 2, 0}});
    sheet->WriteTextAt(0, 0, "edited");
    sheet->FindCell(2, 0)->SetTextValue("rich and edited");
  }
  auto texts = [&] {
    std::vector<std::string> out;
    for (uint32_t r = 0; r < 3; ++r) out.emplace_back(sheet->FindCell(r, 0)->TextValue());
    return out;
  };
  const std::vector<std::string> before{same, same, same}, after{"edited", same, "rich and edited"};
  EXPECT_EQ(texts(), after);
  EXPECT_EQ(sheet->FindCell(2, 0)->RichTextParams(), (TsRichTextParams{{0, 1, 0}, {4, 2, 0}}));
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(sheet->FindCell(0, 0)->TextId, sheet->FindCell(1, 0)->TextId);
  EXPECT_EQ(sheet->FindCell(2, 0)->RichTextParams(), (TsRichTextParams{{0, 1, 0}, {4, 2, 0}}));
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(texts(), after);

  auto other = std::make_unique<TsWorkbook>();
  TsWorksheet* copy = other->AddWorksheet("Copy");
  for (TCell* c : sheet->Cells.GetEnumerator()) copy->CopyCell(c, copy->GetCell(c->Row, c->Col));
  sheet->WriteTextAt(1, 0, "changed after the copy");
  EXPECT_EQ(copy->FindCell(1, 0)->TextValue(), same);
  EXPECT_EQ(copy->FindCell(2, 0)->TextValue(), "rich and edited");
  // Within one workbook the copy shares the entry; editing the copy leaves the original.
  TsWorksheet* second = other->AddWorksheet("Second");
  second->CopyCell(copy->FindCell(1, 0), second->GetCell(0, 0));
  EXPECT_EQ(second->FindCell(0, 0)->TextId, copy->FindCell(1, 0)->TextId);
  second->WriteTextAt(0, 0, "x");
  EXPECT_EQ(copy->FindCell(1, 0)->TextValue(), same);
}

TEST(CellStore, TextsMoveToTheTableHandedOver) {
  TsCells cells;
  TCell* a = cells.AddCell(0, 0);
  a->SetTextValue("moved");
  TCell* b = cells.AddCell(0, 1);
  b->SetTextValue("rich");
  b->SetRichTextParams({{1, 4, 0}});
  TsSharedStrings table;
  cells.UseTexts(&table);
  EXPECT_EQ(&a->Texts(), &table);
  EXPECT_EQ(a->TextValue(), "moved");
  EXPECT_EQ(b->RichTextParams(), (TsRichTextParams{{1, 4, 0}}));
  EXPECT_EQ(table.Count(), 2u);
  cells.Clear();
  EXPECT_EQ(table.Count(), 0u);
}

TEST(CellStore, PoolSlotsAreAdjacentAndFindTheirBlock) {
  rowcol_detail::RecordPool<TCell> pool;
  int owner = 0;
  TsSharedStrings table;
  pool.SetHeader(&owner, &table);
  // Into a third block, through the slabs of one and two blocks.
  using Pool = rowcol_detail::RecordPool<TCell>;
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < 2 * Pool::kPerBlock + 100; ++i) slots.push_back(pool.Allocate());
  for (size_t i = 0; i + 1 < slots.size(); ++i) {
    TCell* c = pool.Get(slots[i]);
    ASSERT_EQ(static_cast<void*>(c->Worksheet()), static_cast<void*>(&owner)) << i;
    if ((slots[i] >> Pool::kChunkBits) == (slots[i + 1] >> Pool::kChunkBits)) {
      ASSERT_EQ(slots[i + 1], slots[i] + 1);
      ASSERT_EQ(reinterpret_cast<char*>(pool.Get(slots[i + 1])) - reinterpret_cast<char*>(c),
                static_cast<std::ptrdiff_t>(sizeof(TCell)));
    }
  }
  pool.Get(slots[5])->SetTextValue("x");
  for (uint32_t s : slots) pool.Free(s);
  EXPECT_EQ(table.Count(), 0u);
  // Freed slots are used again before new blocks.
  EXPECT_EQ(pool.Allocate(), slots.back());
  pool.Free(slots.back());
}

TEST(ScratchCell, StandsInForACellOfASheet) {
  TsWorkbook book;
  TsWorksheet* sheet = book.AddWorksheet("S");
  TsScratchCell scratch(sheet);
  EXPECT_EQ(scratch->Worksheet(), sheet);
  scratch->SetTextValue("own table");
  EXPECT_EQ(book.SharedStrings().Count(), 0u);
  TsScratchCell moved(std::move(scratch));
  EXPECT_EQ(moved->TextValue(), "own table");
  // A stored cell copies the text into the workbook's table.
  TCell* c = sheet->GetCell(0, 0);
  c->CopyValueFrom(*moved);
  EXPECT_EQ(c->TextValue(), "own table");
  EXPECT_EQ(book.SharedStrings().Count(), 1u);
  moved->SetNumberValue(3);
  EXPECT_EQ(moved->TextValue(), "");
  EXPECT_EQ(moved->NumberValue, 3.0);
}

}  // namespace
}  // namespace orla
