#include "formats/cfb/stream_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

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
  const TOLEFilePiece& big = *std::max_element(
      pieces.begin(), pieces.end(),
      [](const TOLEFilePiece& a, const TOLEFilePiece& b) { return a.Length < b.Length; });
  const size_t page = PageSize();
  // The file is mapped from the page holding the big piece's first byte; stream byte s then
  // sits at dataAt + s, the bytes before and after the mapping in memory of the reservation.
  const size_t fileStart = static_cast<size_t>(big.FileOffset) / page * page;
  const size_t lead = static_cast<size_t>(big.FileOffset) - fileStart;
  const size_t mapLength = RoundUp(lead + static_cast<size_t>(big.Length), page);
  const size_t streamBefore = static_cast<size_t>(big.StreamOffset);
  const size_t mapAt = RoundUp(streamBefore > lead ? streamBefore - lead : 0, page);
  const size_t dataAt = mapAt + lead - streamBefore;
  const size_t total = std::max(RoundUp(dataAt + size, page), mapAt + mapLength);
  void* region =
      ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  char* base = static_cast<char*>(region);
  if (::mmap(base + mapAt, mapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
             static_cast<off_t>(fileStart)) == MAP_FAILED) {
    ::munmap(region, total);
    return false;
  }
#ifdef MADV_POPULATE_READ
  ::madvise(base + mapAt, mapLength, MADV_POPULATE_READ);
#endif
  char* data = base + dataAt;
  for (const TOLEFilePiece& p : pieces) {
    if (&p == &big) continue;
    if (!ReadAt(fd, data + p.StreamOffset, p.Length, p.FileOffset)) {
      ::munmap(region, total);
      return false;
    }
  }
  data_ = data;
  size_ = size;
  map_ = region;
  mapSize_ = total;
  fromFile_ = true;
  return true;
}

TOLEBytes::~TOLEBytes() { Release(); }

TOLEBytes::TOLEBytes(TOLEBytes&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      map_(other.map_),
      mapSize_(other.mapSize_),
      fromFile_(other.fromFile_) {
  other.fromFile_ = false;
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
    other.fromFile_ = false;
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
}

}  // namespace orla
