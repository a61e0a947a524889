// BIFF8 reading: a generated workbook stream (RK numbers, dates, LABELSST over a shared-string
// table of long strings, 20% repeats, spanning CONTINUE records) at two sizes, to show that the
// time grows with the rows; the larger one also from disk, once as this library lays out a
// compound file and once as LibreOffice does (with a ROW record a row); and files other
// programs saved, named by ORLA_XLS_BENCH_FILES (colon-separated paths; e.g. 60,000 x 10 cells
// saved by Gnumeric), skipped when unset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include <cstdlib>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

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

// A compound file laid out as LibreOffice saves one: FAT sectors first, then the directory and
// the stream, with the DIFAT sector that the 110th FAT sector needs at sector 13,952 inside the
// stream, which so comes in three pieces.
std::string LibreOfficeLayout(const std::string& stream) {
  const uint32_t n = static_cast<uint32_t>((stream.size() + 511) / 512);
  uint32_t fat = 1, difat = 0;
  for (;;) {
    const uint32_t total = fat + 1 + n + difat;
    const uint32_t needFat = (total + 127) / 128;
    const uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat, difat = needDifat;
  }
  const uint32_t total = fat + 1 + n + difat;
  std::vector<uint32_t> table(size_t{fat} * 128, 0xFFFFFFFF), difatAt;
  for (uint32_t k = 0; k < fat; ++k) table[k] = 0xFFFFFFFD;
  for (uint32_t p = 0; p < difat; ++p) {
    const uint32_t at = 13952 + p * 16256 < total ? 13952 + p * 16256 : total - difat + p;
    difatAt.push_back(at);
    table[at] = 0xFFFFFFFC;
  }
  const uint32_t dir = fat;
  table[dir] = 0xFFFFFFFE;
  std::vector<uint32_t> chain;
  for (uint32_t sec = dir + 1; chain.size() < n; ++sec)
    if (table[sec] == 0xFFFFFFFF) chain.push_back(sec);
  for (size_t i = 0; i < chain.size(); ++i)
    table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : 0xFFFFFFFE;
  std::string f(512 + size_t{total} * 512, '\0');
  auto put32 = [&f](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&f](size_t at, uint16_t v) {
    f[at] = static_cast<char>(v), f[at + 1] = static_cast<char>(v >> 8);
  };
  const char sig[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  f.replace(0, 8, sig, 8);
  put16(24, 0x3E), put16(26, 3), put16(28, 0xFFFE), put16(30, 9), put16(32, 6);
  put32(44, fat), put32(48, dir), put32(56, 4096), put32(60, 0xFFFFFFFE);
  put32(68, difat ? difatAt[0] : 0xFFFFFFFE), put32(72, difat);
  for (uint32_t k = 0; k < 109; ++k) put32(76 + 4 * k, k < fat ? k : 0xFFFFFFFF);
  for (uint32_t p = 0; p < difat; ++p) {
    const size_t at = 512 + size_t{difatAt[p]} * 512;
    for (uint32_t i = 0; i < 127; ++i) {
      const uint32_t k = 109 + p * 127 + i;
      put32(at + 4 * i, k < fat ? k : 0xFFFFFFFF);
    }
    put32(at + 508, p + 1 < difat ? difatAt[p + 1] : 0xFFFFFFFE);
  }
  for (size_t i = 0; i < table.size() && i / 128 < fat; ++i) put32(512 + 512 * (i / 128) + 4 * (i % 128), table[i]);
  // Root entry, "Workbook", two empty entries.
  const size_t d = 512 + size_t{dir} * 512;
  for (size_t e = 0; e < 4; ++e) {
    put32(d + 128 * e + 68, 0xFFFFFFFF), put32(d + 128 * e + 72, 0xFFFFFFFF);
    put32(d + 128 * e + 76, 0xFFFFFFFF);
  }
  auto name = [&](size_t e, const char* text, uint8_t type) {
    size_t len = 0;
    for (; text[len]; ++len) put16(d + 128 * e + 2 * len, static_cast<uint8_t>(text[len]));
    put16(d + 128 * e + 64, static_cast<uint16_t>(2 * len + 2));
    f[d + 128 * e + 66] = static_cast<char>(type);
    f[d + 128 * e + 67] = 1;
  };
  name(0, "Root Entry", 5);
  put32(d + 76, 1), put32(d + 116, 0xFFFFFFFE);
  name(1, "Workbook", 2);
  put32(d + 128 + 116, chain[0]), put32(d + 128 + 120, static_cast<uint32_t>(stream.size()));
  for (size_t i = 0; i < chain.size(); ++i)
    f.replace(512 + size_t{chain[i]} * 512, std::min<size_t>(512, stream.size() - i * 512),
              stream, i * 512, std::min<size_t>(512, stream.size() - i * 512));
  return f;
}

std::string GeneratedFile(uint32_t rows, bool libreOffice = false) {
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
    // LibreOffice gives every row its height.
    if (libreOffice)
      g.Rec(0x0208, Data([&](TBytes& b) {
              b.U16(r), b.U16(0), b.U16(10), b.U16(0x00FF), b.U16(0), b.U16(0), b.U32(0x000F0140);
            }));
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
  if (libreOffice) return LibreOfficeLayout(g.s);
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

// The 60,000-row file from disk: 0 as this library writes it, 1 shaped as LibreOffice's.
void BM_LoadGeneratedFile(benchmark::State& state) {
  static std::string names[2];
  std::string& name = names[state.range(0)];
  if (name.empty()) {
    name = "/tmp/orla-bench-xls-" + std::to_string(state.range(0)) + "-" +
           std::to_string(getpid()) + ".xls";
    std::ofstream(name, std::ios::binary) << GeneratedFile(60000, state.range(0) == 1);
    std::atexit([] {
      for (const std::string& n : names)
        if (!n.empty()) std::remove(n.c_str());
    });
  }
  uint32_t cells = 0;
  for (auto _ : state) {
    TsWorkbook wb;
    wb.ReadFromFile(name, sfidBIFF8);
    cells = wb.GetWorksheetByIndex(0)->GetCellCount();
  }
  state.counters["cells"] = cells;
}
BENCHMARK(BM_LoadGeneratedFile)->Arg(0)->Arg(1)->ArgName("libreoffice")->Unit(benchmark::kMillisecond);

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


