// The common BIFF layer: decoding 100,000 FORMULA records (SUM over a range and IF with a
// comparison, alternating) into cells with formula text, writing the same cells as FORMULA
// records, and framing 1,000,000 NUMBER/RK records with a count of heap allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "orla/base/streams.h"
#include "orla/formats/biff/common/biff_reader.h"
#include "orla/formats/biff/common/biff_writer.h"
#include "orla/model/workbook.h"

namespace {
// Counts calls of the replaced operator new in the whole process, so a figure for one stretch of
// code is the difference between two readings.
std::atomic<long long> g_news{0};
}

// Counting replacement of the global allocator (malloc/free underneath by design).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // Relaxed order is enough because only the total matters and no other data is published through
  // the counter.
  g_news.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for exhaustion here; asking for one byte keeps
  // a zero-size new from throwing.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, so that both kinds of delete return memory to the malloc heap it
// came from.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace orla;

constexpr int kFormulas = 100000;

class BenchReader : public TsSpreadBIFFReader {
 public:
  explicit BenchReader(TsWorkbook* wb) : TsSpreadBIFFReader(wb) { AfterConstruction(); }
  // As a load runs: the read flag set and notifications off.
  void Run(TsWorksheet* sheet, const std::string& data) {
    FWorksheet = sheet;
    FWorkbook->ReadWriteFlag = rwfRead;
    FWorkbook->DisableNotifications();
    TBIFFRecordStream rs(data);
    ReadCommonSheetLoop(rs);
    FWorkbook->EnableNotifications();
    FWorkbook->ReadWriteFlag = rwfNormal;
  }
};

class BenchWriter : public TsSpreadBIFFWriter {
 public:
  explicit BenchWriter(TsWorkbook* wb) : TsSpreadBIFFWriter(wb) { AfterConstruction(); }
  // Returns the bytes of one pass. The size comes from FBuffer, not from the stream argument, and
  // FBuffer is cleared first so that repeated calls don't add up.
  size_t Run(TsWorksheet* sheet) {
    TMemoryStream unused;
    FBuffer.Clear();
    WriteCellsToStream(unused, sheet->Cells);
    return FBuffer.Size();
  }

 protected:
  void WriteLabel(TStream&, uint32_t, uint32_t, const std::string&, TCell*) override {}
};

// Low byte first, whatever the host's byte order: 0x1234 is appended as 34 12.
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

// Rows 0.., column 2: SUM(A<r>:B<r+2>) and IF(A<r>>0,B<r>,0) alternating.
const std::string& FormulaRecords() {
  // Built on the first call and reused; callers fetch it before their timing loop, so generation
  // is not measured.
  static std::string data;
  if (!data.empty()) return data;
  for (int i = 0; i < kFormulas; ++i) {
    // Rows wrap at 16,000 and the column then moves on: i = 16,000 gives row 0, column 3, and the
    // last record lands in column 8. Even row + 2 stays below 0x4000, so OR-ing in 0xC000 below
    // never touches the row number.
    uint16_t row = static_cast<uint16_t>(i % 16000);
    uint8_t col = static_cast<uint8_t>(2 + i / 16000);
    std::string tokens;
    if (i % 2 == 0) {
      tokens.push_back(0x25);
      Put16(tokens, 0xC000 | row);
      Put16(tokens, 0xC000 | (row + 2));
      tokens.push_back(0);
      tokens.push_back(1);
      // The explicit length is needed because the literal holds zero bytes, at which a plain C
      // string would end.
      tokens += std::string("\x19\x10\x00\x00", 4);
    } else {
      tokens.push_back(0x44);
      Put16(tokens, 0xC000 | row);
      tokens.push_back(0);
      tokens += std::string("\x1E\x00\x00\x0D", 4);
      tokens.push_back(0x44);
      Put16(tokens, 0xC000 | row);
      tokens.push_back(1);
      tokens += std::string("\x1E\x00\x00\x42\x03\x01\x00", 7);
    }
    Put16(data, INT_EXCEL_ID_FORMULA);
    // 22 is the fixed part: three 16-bit fields, 8 and 6 bytes, and the token length. A SUM has 11
    // token bytes and so a size of 33; an IF has 19 and gives 41.
    Put16(data, static_cast<uint16_t>(22 + tokens.size()));
    Put16(data, row);
    Put16(data, col);
    Put16(data, 15);
    data += std::string("\0\0\0\0\0\0\xF0\x3F", 8);
    data += std::string(6, '\0');
    Put16(data, static_cast<uint16_t>(tokens.size()));
    data += tokens;
  }
  return data;
}

void BM_Decode100kFormulaRecords(benchmark::State& state) {
  const std::string& data = FormulaRecords();
  for (auto _ : state) {
    // Each pass needs an empty workbook; making it and destroying it stay outside the timed part.
    state.PauseTiming();
    auto wb = std::make_unique<TsWorkbook>();
    wb->Options.Include(boReadFormulas);
    TsWorksheet* sheet = wb->AddWorksheet("Sheet1");
    BenchReader reader(wb.get());
    state.ResumeTiming();
    reader.Run(sheet, data);
    benchmark::DoNotOptimize(sheet->Formulas.Count());
    state.PauseTiming();
    wb.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Decode100kFormulaRecords)->Unit(benchmark::kMillisecond);

void BM_Write100kFormulaRecords(benchmark::State& state) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  TsWorksheet* sheet = wb.AddWorksheet("Sheet1");
  {
    // The cells to write come from decoding the same records once, before timing starts.
    BenchReader reader(&wb);
    reader.Run(sheet, FormulaRecords());
  }
  BenchWriter writer(&wb);
  size_t bytes = 0;
  for (auto _ : state) bytes = writer.Run(sheet);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Write100kFormulaRecords)->Unit(benchmark::kMillisecond);

// 1,000,000 NUMBER and RK records, alternating.
const std::string& NumberRecords() {
  static std::string data;
  if (!data.empty()) return data;
  // A NUMBER record takes 18 bytes with its header and an RK record 14, so the total is 16,000,000
  // and the string never regrows while it is filled.
  data.reserve(1000000 * 17);
  for (int i = 0; i < 1000000; ++i) {
    uint16_t row = static_cast<uint16_t>(i % 65536);
    if (i % 2 == 0) {
      Put16(data, INT_EXCEL_ID_NUMBER);
      Put16(data, 14);
      Put16(data, row);
      Put16(data, static_cast<uint16_t>(i / 65536));
      Put16(data, 15);
      data += std::string("\0\0\0\0\0\0\x04\x40", 8);
    } else {
      Put16(data, INT_EXCEL_ID_RK);
      Put16(data, 10);
      Put16(data, row);
      Put16(data, static_cast<uint16_t>(i / 65536));
      Put16(data, 15);
      data += std::string("\x02\x00\x00\x00", 4);
    }
  }
  return data;
}

// The record walk and the field reads of each record, as the cell readers do them.
void BM_Frame1MNumberRKRecords(benchmark::State& state) {
  const std::string& data = NumberRecords();
  long long allocations = 0;
  for (auto _ : state) {
    // Read before the record stream is built, so its own allocations count too. The result is
    // overwritten each pass, so the counter shows the last pass, not a sum.
    long long before = g_news.load();
    TBIFFRecordStream rs(data);
    TBIFFRecord rec;
    double sum = 0;
    size_t n = 0;
    while (rs.Next(rec)) {
      TBIFFCursor c = rec.Cursor();
      // Declarators in one declaration are evaluated left to right, so the cursor moves through
      // the fields in record order; as arguments of one call they would have no fixed order.
      uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
      sum += row + col + xf;
      // Only the chosen branch moves the cursor, by 8 bytes or by 4. Whatever is not NUMBER is
      // taken as RK, which holds because NumberRecords writes just these two.
      sum += rec.Id == INT_EXCEL_ID_NUMBER ? c.F64() : DecodeRKValue(c.U32());
      ++n;
    }
    allocations = g_news.load() - before;
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(n);
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_Frame1MNumberRKRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
