#include "orla/formats/cfb/stream_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

namespace orla {

namespace {

// Below this a heap block is cheaper than a mapping of its own.
constexpr size_t kMappedBytes = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

bool ReadAt(int fd, char* p, int64_t count, int64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, p, static_cast<size_t>(count), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    count -= n;
  }
  return true;
}

}  // namespace

TOLEBytes::TOLEBytes(size_t size) : size_(size) {
  if (size < kMappedBytes) {
    data_ = size ? static_cast<char*>(::operator new(size)) : nullptr;
    return;
  }
  // One huge page more, so that the buffer can start on a huge-page boundary.
  mapSize_ = size + kHugePage;
  map_ = ::mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    size_ = mapSize_ = 0;
    throw std::bad_alloc();
  }
  const uintptr_t base = reinterpret_cast<uintptr_t>(map_);
  data_ = reinterpret_cast<char*>((base + kHugePage - 1) & ~(kHugePage - 1));
  // Both are hints: without them the pages are faulted in one by one as they are written.
  ::madvise(data_, size_, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  ::madvise(data_, size_, MADV_POPULATE_WRITE);
#endif
}

bool TOLEBytes::MapFile(int fd, std::span<const TOLEFilePiece> pieces, size_t size) {
  Release();
  if (pieces.empty() || size == 0) return false;
  const size_t page = PageSize();
  // Stream byte s sits at data + s. A piece can be mapped where it belongs only when its
  // bytes keep their place within a page; the largest piece fixes that place, and every
  // other piece that agrees with it and is long enough is mapped too.
  auto residue = [page](const TOLEFilePiece& p) {
    return static_cast<size_t>(static_cast<uint64_t>(p.FileOffset) -
                               static_cast<uint64_t>(p.StreamOffset)) % page;
  };
  const TOLEFilePiece& big = *std::max_element(
      pieces.begin(), pieces.end(),
      [](const TOLEFilePiece& a, const TOLEFilePiece& b) { return a.Length < b.Length; });
  const size_t lead = residue(big);
  // Memory offsets below are relative to a page boundary that data follows by lead bytes.
  struct TStretch {
    size_t From, To;  // whole pages of memory
    const TOLEFilePiece* Piece;
  };
  std::vector<TStretch> mapped;
  for (const TOLEFilePiece& p : pieces) {
    if (residue(p) != lead) continue;
    const size_t at = lead + static_cast<size_t>(p.StreamOffset);
    const size_t from = RoundUp(at, page);
    const size_t to = (at + static_cast<size_t>(p.Length)) / page * page;
    // A short piece is cheaper read; a mapping of its own would also break the memory read
    // around it into pieces too small for huge pages.
    if (to > from && to - from >= kMappedBytes) mapped.push_back({from, to, &p});
  }
  if (mapped.empty()) return false;
  std::sort(mapped.begin(), mapped.end(),
            [](const TStretch& a, const TStretch& b) { return a.From < b.From; });
  // The pages between the mappings are fresh memory the rest is read into. Fresh memory is
  // cheap in huge pages only, so the largest such stretch is made to start on a huge-page
  // boundary (the stretches move together, by whole pages).
  std::vector<std::pair<size_t, size_t>> fresh;
  size_t cursor = lead / page * page;
  for (const TStretch& m : mapped) {
    if (m.From > cursor) fresh.emplace_back(cursor, m.From);
    cursor = m.To;
  }
  const size_t streamEnd = RoundUp(lead + size, page);
  if (streamEnd > cursor) fresh.emplace_back(cursor, streamEnd);
  size_t shift = 0;
  if (!fresh.empty()) {
    const auto& largest = *std::max_element(fresh.begin(), fresh.end(), [](auto& a, auto& b) {
      return a.second - a.first < b.second - b.first;
    });
    shift = (kHugePage - largest.first % kHugePage) % kHugePage;
  }
  // The reservation ends on a huge-page boundary so that the last stretch of fresh memory
  // can be one too; one huge page more lets it start on one.
  const size_t total = RoundUp(shift + streamEnd, kHugePage);
  const size_t reserved = total + kHugePage;
  void* region =
      ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(region);
  char* base = reinterpret_cast<char*>((raw + kHugePage - 1) & ~(kHugePage - 1)) + shift;
  ::madvise(base - shift, total, MADV_HUGEPAGE);
  char* data = base + lead;
  bool ok = true;
  for (const TStretch& m : mapped) {
    const int64_t file = m.Piece->FileOffset +
                         (static_cast<int64_t>(m.From - lead) - m.Piece->StreamOffset);
    if (::mmap(base + m.From, m.To - m.From, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
               static_cast<off_t>(file)) == MAP_FAILED) {
      ok = false;
      break;
    }
#ifdef MADV_POPULATE_READ
    ::madvise(base + m.From, m.To - m.From, MADV_POPULATE_READ);
#endif
  }
#ifdef MADV_POPULATE_WRITE
  for (const auto& [from, to] : fresh) ::madvise(base + from, to - from, MADV_POPULATE_WRITE);
#endif
  // Every byte of the stream outside the mappings is read, in file order piece by piece.
  for (size_t i = 0; ok && i < pieces.size(); ++i) {
    const TOLEFilePiece& p = pieces[i];
    const int64_t end = p.StreamOffset + p.Length;
    int64_t s = p.StreamOffset;
    for (const TStretch& m : mapped) {
      const int64_t from = static_cast<int64_t>(m.From - lead);
      const int64_t to = static_cast<int64_t>(m.To - lead);
      if (m.Piece != &p) continue;
      ok = ReadAt(fd, data + s, from - s, p.FileOffset + (s - p.StreamOffset));
      s = to;
    }
    if (ok && s < end) ok = ReadAt(fd, data + s, end - s, p.FileOffset + (s - p.StreamOffset));
  }
  if (!ok) {
    ::munmap(region, reserved);
    return false;
  }
  data_ = data;
  size_ = size;
  map_ = region;
  mapSize_ = reserved;
  fromFile_ = true;
  for (const TStretch& m : mapped) mappedBytes_ += m.To - m.From;
  return true;
}

TOLEBytes::~TOLEBytes() { Release(); }

TOLEBytes::TOLEBytes(TOLEBytes&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      map_(other.map_),
      mapSize_(other.mapSize_),
      fromFile_(other.fromFile_),
      mappedBytes_(other.mappedBytes_) {
  other.fromFile_ = false;
  other.mappedBytes_ = 0;
  other.data_ = nullptr;
  other.map_ = nullptr;
  other.size_ = other.mapSize_ = 0;
}

TOLEBytes& TOLEBytes::operator=(TOLEBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    size_ = other.size_;
    map_ = other.map_;
    mapSize_ = other.mapSize_;
    fromFile_ = other.fromFile_;
    mappedBytes_ = other.mappedBytes_;
    other.fromFile_ = false;
    other.mappedBytes_ = 0;
    other.data_ = nullptr;
    other.map_ = nullptr;
    other.size_ = other.mapSize_ = 0;
  }
  return *this;
}

void TOLEBytes::Release() {
  if (map_)
    ::munmap(map_, mapSize_);
  else
    ::operator delete(data_);
  data_ = nullptr;
  map_ = nullptr;
  size_ = mapSize_ = 0;
  fromFile_ = false;
  mappedBytes_ = 0;
}

}  // namespace orla
