#include "orla/base/large_pages.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace orla {

#if defined(__linux__)

void* AllocateLargePages(size_t bytes) {
  // Mapped with room to align, then trimmed: the kernel places large pages only on aligned
  // addresses, and unmapping gives the whole buffer back at once.
  const size_t span = bytes + kLargePageSize;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargePageSize - 1) & ~uintptr_t{kLargePageSize - 1};
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + span, used = aligned + bytes;
  if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
  // Only a hint: without large pages the buffer works the same.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargePages(void* p, size_t bytes) noexcept {
  if (p) munmap(p, bytes);
}

void ReleaseUnusedPages(void* p, size_t bytes) noexcept {
  // The large page is split; the pages of the range leave the process at once.
  if (p && bytes) madvise(p, bytes, MADV_DONTNEED);
}

#else

}  // namespace orla
#include <cstring>
namespace orla {

void* AllocateLargePages(size_t bytes) {
  void* p = ::operator new(bytes, std::align_val_t{kLargePageSize});
  std::memset(p, 0, bytes);
  return p;
}

void FreeLargePages(void* p, size_t) noexcept {
  ::operator delete(p, std::align_val_t{kLargePageSize});
}

void ReleaseUnusedPages(void*, size_t) noexcept {}

#endif

}  // namespace orla
