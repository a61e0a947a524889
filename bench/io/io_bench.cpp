// I/O framework throughput: ZIP member extraction against the unzip command and raw zlib,
// buffered stream writes against plain write(2), XML text escaping.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "orla/base/streams.h"
#include "orla/io/xml_utils.h"
#include "orla/io/zip_utils.h"

namespace orla {
namespace {

// About 50 MB of sheet XML: cell references, numbers and shared-string indexes.
const std::string& SheetXML() {
  // The lambda runs once, on the first call; later calls return the same string. Callers that
  // touch it before their loop keep the building out of the measured time.
  static const std::string xml = [] {
    std::string s;
    // Leaves 2 MiB above the loop's 50 MiB limit, because the size is tested between rows and the
    // last row may run past it.
    s.reserve(52 << 20);
    // A fixed seed makes the text identical in every run. It must not be zero, since a xorshift
    // generator started at zero stays there.
    uint32_t x = 2463534242u;
    char buf[96];
    for (int row = 1; s.size() < (50u << 20); ++row) {
      s += "<row r=\"" + std::to_string(row) + "\">";
      for (int c = 0; c < 8; ++c) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // With x = 1234567 in row 1, column 0, this gives <c r="A1" s="5"><v>34567.822</v></c>.
        // The returned length is the length wanted, not the length stored, so the append below
        // relies on the cell fitting in buf.
        int n = std::snprintf(buf, sizeof buf, "<c r=\"%c%d\" s=\"%u\"><v>%u.%u</v></c>", 'A' + c,
                              row, x % 7, x % 100000, (x >> 8) % 1000);
        s.append(buf, static_cast<size_t>(n));
      }
      s += "</row>\n";
    }
    return s;
  }();
  return xml;
}

const std::string& ArchiveBytes() {
  static const std::string zip = [] {
    TStreamZipper z;
    // The member name has to match the one that the three unzip benchmarks ask for.
    z.AddEntry("xl/worksheets/sheet1.xml", SheetXML());
    TMemoryStream out;
    z.SaveToStream(out);
    return out.TakeData();
  }();
  return zip;
}

const std::string& ArchiveFile() {
  static const std::string path = [] {
    // The process id keeps the archives of two simultaneous runs apart.
    std::string p = "/tmp/orla-bench-io-" + std::to_string(getpid()) + ".zip";
    TFileStream f(p, fmCreate);
    f.WriteString(ArchiveBytes());
    std::atexit([] { unlink(ArchiveFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_UnzipToStream_Memory(benchmark::State& state) {
  TMemoryStream archive(ArchiveBytes());
  for (auto _ : state) {
    // The target is new in each iteration, so growing its memory counts in the measured time; the
    // archive stream is reused.
    TMemoryStream target;
    UnzipToStream(archive, "xl/worksheets/sheet1.xml", target);
    benchmark::DoNotOptimize(target.Memory());
  }
  // The rate counts uncompressed bytes, as do the other extraction benchmarks, so their figures
  // compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SheetXML().size()));
}
BENCHMARK(BM_UnzipToStream_Memory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipToStream_File(benchmark::State& state) {
  // Fetched before the loop, so generating, zipping and saving the sheet stay unmeasured; opening
  // the file is measured.
  const std::string& path = ArchiveFile();
  for (auto _ : state) {
    TFileStream archive(path, fmOpenRead);
    TMemoryStream target;
    UnzipToStream(archive, "xl/worksheets/sheet1.xml", target);
    benchmark::DoNotOptimize(target.Memory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SheetXML().size()));
}
BENCHMARK(BM_UnzipToStream_File)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the unzip command writing the member to /dev/null.
void BM_UnzipCommand(benchmark::State& state) {
  const std::string cmd = "unzip -p " + ArchiveFile() + " xl/worksheets/sheet1.xml > /dev/null";
  // Probes through the shell first, so a machine without unzip reports a skipped benchmark instead
  // of a failing command.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) {
    state.SkipWithError("unzip is not installed");
    return;
  }
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SheetXML().size()));
}
// Wall-clock time matters here: the work happens in a child process, whose CPU time is not that of
// the benchmark thread.
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: zlib inflating the same raw deflate data in memory.
void BM_ZlibInflate(benchmark::State& state) {
  const std::string& xml = SheetXML();
  // compressBound gives the worst case for one-pass compression, so a single deflate call with
  // Z_FINISH has room for everything.
  std::vector<unsigned char> raw(compressBound(static_cast<uLong>(xml.size())));
  {
    z_stream zs{};
    // Negative window bits select raw deflate with a 32 KiB window and no zlib header or checksum,
    // the form a ZIP member has. inflateInit2 below must use the same -15.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
    zs.avail_in = static_cast<uInt>(xml.size());
    zs.next_out = raw.data();
    zs.avail_out = static_cast<uInt>(raw.size());
    deflate(&zs, Z_FINISH);
    raw.resize(zs.total_out);
    deflateEnd(&zs);
  }
  // Allocated and filled once, at exactly the uncompressed size, so one Z_FINISH call can take the
  // whole output and the loop pays for no output allocation.
  std::string out(xml.size(), '\0');
  for (auto _ : state) {
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = raw.data();
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// 104,857,600 bytes. The chunk sizes 100, 4096 and 65536 and the 1 MiB block divide it evenly, so
// the bytes written equal the bytes reported; another size would overshoot.
constexpr int64_t kWriteTotal = 100 << 20;

// 100 MB through a TBufStream in chunks of the given size, synced to the disk.
void BM_BufStreamWrite(benchmark::State& state) {
  const std::string path = "/tmp/orla-bench-buf-" + std::to_string(getpid());
  std::string chunk(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    {
      auto s = TBufStream::CreateForFile(path, fmCreate);
      // Chunks of 100 bytes make 1,048,576 calls, chunks of 65536 only 1,600, which shows the cost
      // per call.
      for (int64_t done = 0; done < kWriteTotal; done += static_cast<int64_t>(chunk.size()))
        s->WriteString(chunk);
      s->Flush();
    }
    // The buffered stream is flushed and its scope has ended before the file is opened again for
    // the sync. Both steps belong to the measured time.
    TFileStream f(path, fmOpenWrite);
    f.Sync();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kWriteTotal);
}
BENCHMARK(BM_BufStreamWrite)->Arg(100)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same bytes with write(2) in 1 MiB blocks, synced.
void BM_RawWrite(benchmark::State& state) {
  const std::string path = "/tmp/orla-bench-raw-" + std::to_string(getpid());
  std::string block(1 << 20, 'x');
  for (auto _ : state) {
    // O_TRUNC starts each iteration from an empty file, so every pass extends it anew.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int64_t done = 0; done < kWriteTotal; done += static_cast<int64_t>(block.size()))
      if (write(fd, block.data(), block.size()) < 0) state.SkipWithError("write failed");
    fsync(fd);
    close(fd);
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kWriteTotal);
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 MB of cell text, a few characters of it needing escapes.
void BM_XMLEscape(benchmark::State& state) {
  std::string text;
  text.reserve(100 << 20);
  const std::string pieces[] = {"Quarterly revenue ", "R&D ", "42 ", "<total> ", "ünïcödé ",
                                "\"quoted\" ", "plain words in a cell "};
  // One round of seven pieces is 76 bytes in UTF-8. With the standard entities, quotes included,
  // it grows to at most 96, well inside the doubled output buffer below.
  for (size_t i = 0; text.size() < (100u << 20); ++i) text += pieces[i % 7];
  // The output's pages are touched once up front: the loop measures the escaping, not the
  // first faults of fresh output memory.
  std::string out(2 * text.size(), '\0');
  for (auto _ : state) {
    // clear keeps the capacity, so the pages touched above are used again.
    out.clear();
    AppendXMLText(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts input bytes, not the longer escaped output.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XMLEscape)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
