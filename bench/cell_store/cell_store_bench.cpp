// Cell store: one million number cells written, found, walked and re-keyed by a row deletion
// and a row insertion, in the sheet's store and in a plain std::map of 40-byte records for
// comparison. Memory per cell is the growth of the resident anonymous memory while the cells
// are written: the store's big slabs are mapped large pages the heap statistics do not see.
// Counter bytes_per_cell is taken when the load is over (the store has given back the room it
// held for more cells, as every read does at its end); bytes_per_cell_growing before that.
// BM_WriteTextOrder writes one million text cells through a worksheet in row-major,
// column-major and random order: out-of-order writes should cost a small factor, not a
// search per step.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <iterator>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "common/peak_rss.h"
#include "orla/model/rowcol_trees.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

struct Shape {
  uint32_t rows, cols;
};
constexpr Shape kShapes[] = {{100000, 10}, {1000, 1000}};

// Resident anonymous bytes: the heap and directly mapped pages alike. Each run frees and trims
// what the last one took, so the growth over a run is what its cells cost.
size_t ResidentBytes() { return static_cast<size_t>(std::max(bench::StatusKB("RssAnon:"), 0L)) * 1024; }

// A cell of the comparison store: the fields the benchmarks touch, in a record of the size the
// sheet's cells had before texts were interned (40 bytes).
struct MapCell {
  uint32_t Row = 0, Col = 0;
  void* Worksheet = nullptr;
  TCellContentType ContentType = ctEmpty;
  double NumberValue = 0;
  void* TextData = nullptr;
};

// The comparison store: every cell a node of a red-black tree keyed (row << 32) | col.
class MapStore {
 public:
  MapCell* AddCell(uint32_t row, uint32_t col) {
    MapCell& c = cells_[RowColKey(row, col)];
    c.Row = row;
    c.Col = col;
    return &c;
  }
  MapCell* FindCell(uint32_t row, uint32_t col) const {
    auto it = cells_.find(RowColKey(row, col));
    return it == cells_.end() ? nullptr : const_cast<MapCell*>(&it->second);
  }
  template <class F>
  void Walk(F&& f) const {
    for (const auto& [key, cell] : cells_) f(&cell);
  }
  // Drops the row and moves every cell behind it up by one; node handles keep the cells where
  // they are, as the sheet's store does.
  void FinishLoad() {}
  void DeleteRow(uint32_t row) {
    auto first = cells_.lower_bound(RowColKey(row, 0));
    auto it = cells_.erase(first, cells_.lower_bound(RowColKey(row + 1, 0)));
    while (it != cells_.end()) {
      auto next = std::next(it);
      auto node = cells_.extract(it);
      --node.mapped().Row;
      node.key() = RowColKey(node.mapped().Row, node.mapped().Col);
      cells_.insert(next, std::move(node));
      it = next;
    }
  }
  // Moves every cell from the row on down by one, from the back so that no key collides.
  void InsertRow(uint32_t row) {
    const auto first = cells_.lower_bound(RowColKey(row, 0));
    for (auto it = cells_.end(); it != first;) {
      auto prev = std::prev(it);
      auto node = cells_.extract(prev);
      ++node.mapped().Row;
      node.key() = RowColKey(node.mapped().Row, node.mapped().Col);
      it = cells_.insert(it, std::move(node));
    }
  }
  size_t Count() const { return cells_.size(); }
  size_t IndexEntries() const { return cells_.size(); }

 private:
  std::map<uint64_t, MapCell> cells_;
};

class SheetStore {
 public:
  TCell* AddCell(uint32_t row, uint32_t col) { return cells_.AddCell(row, col); }
  TCell* FindCell(uint32_t row, uint32_t col) const { return cells_.FindCell(row, col); }
  template <class F>
  void Walk(F&& f) const {
    for (TCell* c : cells_.GetEnumerator()) f(c);
  }
  void FinishLoad() { cells_.ReleaseUnused(); }
  void DeleteRow(uint32_t row) { cells_.DeleteRowOrCol(row, true); }
  void InsertRow(uint32_t row) { cells_.InsertRowsOrCols(row, 1, true, 1048575); }
  size_t Count() const { return cells_.Count(); }
  size_t IndexEntries() const { return cells_.RunCount(); }

 private:
  TsCells cells_;
};

template <class Store>
void Fill(Store& store, Shape s) {
  for (uint32_t r = 0; r < s.rows; ++r)
    for (uint32_t c = 0; c < s.cols; ++c) {
      auto* cell = store.AddCell(r, c);
      cell->ContentType = ctNumber;
      cell->NumberValue = r + c * 0.5;
    }
}

template <class Store>
void BM_Write(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  double bytesPerCell = 0, growingBytesPerCell = 0, indexEntries = 0;
  for (auto _ : state) {
    // Reading the process status is a system call: outside the timed part.
    state.PauseTiming();
    const size_t before = ResidentBytes();
    state.ResumeTiming();
    auto store = std::make_unique<Store>();
    Fill(*store, s);
    state.PauseTiming();
    growingBytesPerCell = static_cast<double>(ResidentBytes() - before) / store->Count();
    state.ResumeTiming();
    store->FinishLoad();
    state.PauseTiming();
    bytesPerCell = static_cast<double>(ResidentBytes() - before) / store->Count();
    indexEntries = static_cast<double>(store->IndexEntries());
    store.reset();
    // Every run starts from a heap that has given its free pages back, as a fresh load does:
    // the stores pay the same page faults.
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.counters["bytes_per_cell"] = bytesPerCell;
  state.counters["bytes_per_cell_growing"] = growingBytesPerCell;
  state.counters["index_entries"] = indexEntries;
  state.SetItemsProcessed(state.iterations() * s.rows * s.cols);
}

template <class Store>
void BM_Find(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  Store store;
  Fill(store, s);
  for (auto _ : state) {
    double sum = 0;
    // Column-major, so consecutive finds do not hit neighbouring entries.
    for (uint32_t c = 0; c < s.cols; ++c)
      for (uint32_t r = 0; r < s.rows; ++r) sum += store.FindCell(r, c)->NumberValue;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * s.rows * s.cols);
}

template <class Store>
void BM_Walk(benchmark::State& state) {
  const Shape s = kShapes[state.range(0)];
  Store store;
  Fill(store, s);
  for (auto _ : state) {
    double sum = 0;
    store.Walk([&](const auto* c) { sum += c->NumberValue; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * s.rows * s.cols);
}

// Times one edit of a freshly filled store (the fill and the teardown are not timed), then
// finds the cell that moved.
template <class Store, class Edit>
void TimeEditOfFilledStore(benchmark::State& state, Edit edit, uint32_t probeRow) {
  const Shape s = kShapes[state.range(0)];
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    Fill(*store, s);
    state.ResumeTiming();
    edit(*store);
    benchmark::DoNotOptimize(store->FindCell(probeRow, 0));
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

template <class Store>
void BM_DeleteRowNearTop(benchmark::State& state) {
  TimeEditOfFilledStore<Store>(state, [](Store& st) { st.DeleteRow(2); }, 2);
}

template <class Store>
void BM_InsertRowNearTop(benchmark::State& state) {
  TimeEditOfFilledStore<Store>(state, [](Store& st) { st.InsertRow(2); }, 3);
}

// 100,000 rows x 10 columns of text cells; range(0): 0 row-major, 1 column-major, 2 random.
void BM_WriteTextOrder(benchmark::State& state) {
  constexpr uint32_t kRows = 100000, kCols = 10;
  std::vector<uint64_t> order;
  order.reserve(size_t{kRows} * kCols);
  if (state.range(0) == 1) {
    for (uint32_t c = 0; c < kCols; ++c)
      for (uint32_t r = 0; r < kRows; ++r) order.push_back(RowColKey(r, c));
  } else {
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) order.push_back(RowColKey(r, c));
    if (state.range(0) == 2) std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
  }
  const std::string text = "some text";
  for (auto _ : state) {
    auto wb = std::make_unique<TsWorkbook>();
    TsWorksheet* sheet = wb->AddWorksheet("Sheet1");
    for (uint64_t key : order)
      sheet->WriteTextAt(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key), text);
    sheet->UpdateCaches();
    benchmark::DoNotOptimize(sheet->GetLastColIndex());
    state.PauseTiming();
    wb.reset();
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_WriteTextOrder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 rows x 10 columns of short texts out of 1,000 distinct ones, as a file's shared
// strings give them: the memory a text cell costs in a workbook (counter bytes_per_cell).
void BM_WriteSharedText(benchmark::State& state) {
  constexpr uint32_t kRows = 100000, kCols = 10;
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back("t" + std::to_string(i));
  double bytesPerCell = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const size_t before = ResidentBytes();
    state.ResumeTiming();
    auto wb = std::make_unique<TsWorkbook>();
    TsWorksheet* sheet = wb->AddWorksheet("Sheet1");
    for (uint32_t r = 0; r < kRows; ++r)
      for (uint32_t c = 0; c < kCols; ++c) {
        TCell* cell = sheet->Cells.AddCell(r, c);
        cell->SetTextValue(texts[(r * kCols + c) % texts.size()]);
        cell->ContentType = ctText;
      }
    sheet->Cells.ReleaseUnused();
    state.PauseTiming();
    bytesPerCell = static_cast<double>(ResidentBytes() - before) / (kRows * kCols);
    wb.reset();
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.counters["bytes_per_cell"] = bytesPerCell;
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_WriteSharedText)->Unit(benchmark::kMillisecond);

#define ORLA_CELL_BENCH(fn)                                                                \
  BENCHMARK_TEMPLATE(fn, SheetStore)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);     \
  BENCHMARK_TEMPLATE(fn, MapStore)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)

ORLA_CELL_BENCH(BM_Write);
ORLA_CELL_BENCH(BM_Find);
ORLA_CELL_BENCH(BM_Walk);
ORLA_CELL_BENCH(BM_DeleteRowNearTop);
ORLA_CELL_BENCH(BM_InsertRowNearTop);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
