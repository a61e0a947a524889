// BIFF8 reading: a generated workbook stream (RK numbers, dates, LABELSST over a shared-string
// table of long strings, 20% repeats, spanning CONTINUE records) at two sizes, to show that the
// time grows with the rows; and files other programs saved, named by ORLA_XLS_BENCH_FILES
// (colon-separated paths; e.g. 60,000 x 10 cells saved by Gnumeric), skipped when unset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/streams.h"
#include "formats/cfb/ole_storage.h"
#include "model/workbook.h"

namespace orla {
namespace {

class TBytes {
 public:
  void U8(uint8_t v) { s.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { U8(v & 0xFF), U8(v >> 8); }
  void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  void F64(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    U32(static_cast<uint32_t>(b)), U32(static_cast<uint32_t>(b >> 32));
  }
  void Rec(uint16_t id, const std::string& data) {
    U16(id), U16(static_cast<uint16_t>(data.size()));
    s += data;
  }
  std::string s;
};

std::string Data(const std::function<void(TBytes&)>& f) {
  TBytes b;
  f(b);
  return b.s;
}

// The shared-string table split into records of at most 8224 bytes; strings are 8-bit.
void WriteSST(TBytes& out, const std::vector<std::string>& strings) {
  std::string cur = Data([&](TBytes& b) {
    b.U32(static_cast<uint32_t>(strings.size()));
    b.U32(static_cast<uint32_t>(strings.size()));
  });
  uint16_t id = 0x00FC;
  auto flush = [&] {
    out.Rec(id, cur);
    cur.clear();
    id = 0x003C;
  };
  for (const std::string& s : strings) {
    // A string header never splits; characters may, with a new option byte.
    if (cur.size() + 3 > 8224) flush();
    cur += Data([&](TBytes& b) {
      b.U16(static_cast<uint16_t>(s.size()));
      b.U8(0);
    });
    size_t done = 0;
    while (done < s.size()) {
      if (cur.size() >= 8224) {
        flush();
        cur.push_back('\0');
      }
      const size_t n = std::min(s.size() - done, 8224 - cur.size());
      cur.append(s, done, n);
      done += n;
    }
  }
  flush();
}

std::string GeneratedFile(uint32_t rows) {
  std::vector<std::string> strings;
  const uint32_t unique = rows * 4 / 5;  // 20% of the text cells repeat a string
  for (uint32_t i = 0; i < unique; ++i)
    strings.push_back("a longer shared string number " + std::to_string(i) +
                      " with some more words to make it span");
  TBytes g;
  g.Rec(0x0809, Data([](TBytes& b) { b.U16(0x0600), b.U16(5), b.U32(0), b.U32(0), b.U32(0); }));
  g.Rec(0x0042, Data([](TBytes& b) { b.U16(1200); }));
  for (int i = 0; i < 5; ++i)
    g.Rec(0x0031, Data([](TBytes& b) {
            b.U16(200), b.U16(0), b.U16(0x7FFF), b.U16(400), b.U16(0);
            b.U8(0), b.U8(0), b.U8(0), b.U8(0), b.U8(5), b.U8(0);
            for (char c : std::string("Arial")) b.U8(static_cast<uint8_t>(c));
          }));
  for (int i = 0; i < 16; ++i)
    g.Rec(0x00E0, Data([&](TBytes& b) {
            b.U16(0), b.U16(i == 15 ? 14 : 0), b.U16(i == 15 ? 1 : 0xFFF5), b.U8(0x20), b.U8(0);
            b.U8(0), b.U8(0), b.U32(0), b.U32(0), b.U16(0x20C0);
          }));
  const size_t bsPos = g.s.size() + 4;
  g.Rec(0x0085, Data([](TBytes& b) {
          b.U32(0), b.U8(0), b.U8(0), b.U8(4), b.U8(0);
          for (char c : std::string("Data")) b.U8(static_cast<uint8_t>(c));
        }));
  WriteSST(g, strings);
  g.Rec(0x000A, "");
  const uint32_t sheetStart = static_cast<uint32_t>(g.s.size());
  for (int k = 0; k < 4; ++k) g.s[bsPos + k] = static_cast<char>((sheetStart >> (8 * k)) & 0xFF);
  g.Rec(0x0809, Data([](TBytes& b) { b.U16(0x0600), b.U16(0x10), b.U32(0), b.U32(0), b.U32(0); }));
  uint32_t x = 2463534242u;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint16_t c = 0; c < 10; ++c) {
      if (c % 3 == 0) {
        g.Rec(0x027E, Data([&](TBytes& b) { b.U16(r), b.U16(c), b.U16(15), b.U32(((r * 3 + c) << 2) | 2); }));
      } else if (c % 3 == 1) {
        g.Rec(0x0203, Data([&](TBytes& b) { b.U16(r), b.U16(c), b.U16(15), b.F64(40000.0 + r % 3000); }));
      } else {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        g.Rec(0x00FD, Data([&](TBytes& b) { b.U16(r), b.U16(c), b.U16(15), b.U32(x % unique); }));
      }
    }
  }
  g.Rec(0x000A, "");
  TOLEDocument doc;
  doc.Stream = std::make_unique<TMemoryStream>(std::move(g.s));
  TMemoryStream out;
  TOLEStorage().WriteOLEStream(out, doc, "Workbook");
  return out.TakeData();
}

void Load(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    TsWorkbook wb;
    TMemoryStream m(file);
    wb.ReadFromStream(m, sfidBIFF8);
    benchmark::DoNotOptimize(wb.GetWorksheetCount());
  }
  state.counters["file_mb"] = static_cast<double>(file.size()) / 1e6;
}

void BM_LoadGenerated(benchmark::State& state) {
  static std::string files[2] = {GeneratedFile(30000), GeneratedFile(60000)};
  Load(state, files[state.range(0) == 30000 ? 0 : 1]);
  state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadGenerated)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

// From disk, as a user opens it: the file's own read path is part of the figure.
void BM_LoadFile(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    TsWorkbook wb;
    wb.ReadFromFile(path, sfidBIFF8);
    benchmark::DoNotOptimize(wb.GetWorksheetCount());
  }
}

int RegisterFiles() {
  const char* env = std::getenv("ORLA_XLS_BENCH_FILES");
  if (!env) return 0;
  std::stringstream list(env);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty())
      benchmark::RegisterBenchmark(("BM_LoadFile/" + path).c_str(), BM_LoadFile, path)
          ->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = RegisterFiles();

}  // namespace
}  // namespace orla


