// Compound files: reading and writing a whole Workbook stream of 8 MB and 50 MB through a file,
// against one read(2) plus a memcpy of the same size and one write(2) of the same bytes; and
// mounting and listing a file of about 100,000 sectors.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/base/streams.h"

namespace orla {
namespace {

std::string TempName(const std::string& what) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/bench_cfb_" + what + "_" +
         std::to_string(getpid());
}

const std::string& Data(int64_t megabytes) {
  static std::string data[2];
  std::string& d = data[megabytes > 8];
  if (d.empty()) {
    d.resize(static_cast<size_t>(megabytes) << 20);
    uint32_t x = 2463534242u;
    for (char& c : d) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
  }
  return d;
}

// The compound file holding Data(megabytes) as "Workbook", written once.
const std::string& CompoundFile(int64_t megabytes) {
  static std::string names[2];
  std::string& name = names[megabytes > 8];
  if (name.empty()) {
    name = TempName("read" + std::to_string(megabytes));
    TFileStream f(name, fmCreate);
    TOLEDocument doc;
    doc.Stream = std::make_unique<TMemoryStream>(Data(megabytes));
    TOLEStorage().WriteOLEStream(f, doc, "Workbook");
    std::atexit([] {
      for (const std::string& n : names)
        if (!n.empty()) ::unlink(n.c_str());
    });
  }
  return name;
}

void BM_ReadWorkbook(benchmark::State& state) {
  const std::string& file = CompoundFile(state.range(0));
  for (auto _ : state) {
    TFileStream f(file, fmOpenRead);
    TOLEDocument doc;
    TOLEStorage().ReadOLEStream(f, doc, "Workbook");
    benchmark::DoNotOptimize(doc.Stream.get());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_ReadWorkbook)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

// One read of the whole file and a copy of the stream's size: the floor for a reader.
void BM_ReadBaseline(benchmark::State& state) {
  const std::string& file = CompoundFile(state.range(0));
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    const off_t fileSize = ::lseek(fd, 0, SEEK_END);
    std::string buf(static_cast<size_t>(fileSize), '\0');
    benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), 0));
    ::close(fd);
    std::string copy(size, '\0');
    std::memcpy(copy.data(), buf.data() + 512, size);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_ReadBaseline)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

// The same into buffers allocated once: no page faults of fresh memory at all.
void BM_ReadBaselineReusedBuffers(benchmark::State& state) {
  const std::string& file = CompoundFile(state.range(0));
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string buf(size + (size >> 6) + 4096, '\0'), copy(size, '\0');
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    const off_t fileSize = ::lseek(fd, 0, SEEK_END);
    benchmark::DoNotOptimize(::pread(fd, buf.data(), static_cast<size_t>(fileSize), 0));
    ::close(fd);
    std::memcpy(copy.data(), buf.data() + 512, size);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_ReadBaselineReusedBuffers)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

// What the reader cannot avoid on top of the transfers: the memory of its result.
void BM_ResultBufferOnly(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    std::string data(size, '\0');
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_ResultBufferOnly)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_WriteWorkbook(benchmark::State& state) {
  const std::string name = TempName("write");
  const std::string& data = Data(state.range(0));
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const TOLEDocumentPiece piece{std::span<const uint8_t>(bytes, data.size()), nullptr};
  for (auto _ : state) {
    TFileStream f(name, fmCreate);
    TOLEStorage().WriteOLEStream(f, std::span<const TOLEDocumentPiece>(&piece, 1), "Workbook");
  }
  ::unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_WriteWorkbook)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_WriteBaseline(benchmark::State& state) {
  const std::string name = TempName("writebase");
  const std::string& data = Data(state.range(0));
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, data.data(), data.size()));
    ::close(fd);
  }
  ::unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_WriteBaseline)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

// The same bytes in the pieces a compound file needs: runs of 127 sectors between FAT sectors,
// which are filled in at the end.
void BM_WriteBaselineSameLayout(benchmark::State& state) {
  const std::string name = TempName("writelayout");
  const std::string& data = Data(state.range(0));
  const std::string fatSector(512, '\xFF');
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    size_t sector = 2, done = 0;
    while (done < data.size()) {
      const size_t run = std::min<size_t>((128 - sector % 128) * 512, data.size() - done);
      benchmark::DoNotOptimize(::pwrite(fd, data.data() + done, run, 512 + sector * 512));
      done += run;
      sector += run / 512 + 1;
    }
    for (size_t k = 0; k * 128 < sector; ++k)
      benchmark::DoNotOptimize(::pwrite(fd, fatSector.data(), 512, 512 + k * 128 * 512));
    ::close(fd);
  }
  ::unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_WriteBaselineSameLayout)->Arg(8)->Arg(50)->Unit(benchmark::kMillisecond);

// Mounting the 50 MB file (102,400 stream sectors) and listing its root.
void BM_MountAndList(benchmark::State& state) {
  const std::string& file = CompoundFile(50);
  for (auto _ : state) {
    TFileStream f(file, fmOpenRead);
    TVirtualLayer_OLE layer(&f);
    benchmark::DoNotOptimize(layer.Mount());
    benchmark::DoNotOptimize(layer.FindFiles("/", "*").Items.size());
  }
}
BENCHMARK(BM_MountAndList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
