// Large zero-filled buffers that the system may back with large pages. Each page of fresh
// memory costs a fault on first touch, and on virtual machines a fault costs as much as
// writing several pages; a buffer of many megabytes filled once (a sheet's cells, a file read
// whole) then spends more time in faults than in its own work. Large pages cut the faults
// 512-fold where the system offers them; elsewhere these are plain aligned allocations.
#pragma once

#include <cstddef>

namespace orla {

// The size and alignment of one large page.
inline constexpr size_t kLargePageSize = size_t{2} << 20;

// bytes (a multiple of kLargePageSize) of zeroed memory aligned to kLargePageSize; throws
// std::bad_alloc when there is none.
void* AllocateLargePages(size_t bytes);
// Gives back what AllocateLargePages gave, with the same size.
void FreeLargePages(void* p, size_t bytes) noexcept;
// Gives back the memory of [p, p + bytes) inside such a buffer (p and bytes multiples of 4 KB)
// while keeping it mapped: an end not used yet, which a large page made resident whole. It may
// be used again later and reads zero then (a page fault per 4 KB).
void ReleaseUnusedPages(void* p, size_t bytes) noexcept;

}  // namespace orla
