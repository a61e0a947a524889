#include "orla/base/temp_files.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace orla {

namespace {

// A fixed table, so that a signal handler reads it without locks or allocation: a slot is
// free (0), being filled, emptied or removed (1), or holds a path (2).
constexpr int kSlots = 128;
constexpr size_t kPathMax = 4096;
struct TSlot {
  std::atomic<int> State{0};
  char Path[kPathMax];
};
TSlot g_slots[kSlots];

}  // namespace

void RecordTempFile(const std::string& path) {
  if (path.empty() || path.size() >= kPathMax) return;
  for (TSlot& slot : g_slots) {
    int expected = 0;
    if (!slot.State.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slot.Path, path.c_str(), path.size() + 1);
    slot.State.store(2);
    return;
  }
}

void ForgetTempFile(const std::string& path) {
  for (TSlot& slot : g_slots) {
    int expected = 2;
    if (slot.State.load() != 2 || std::strcmp(slot.Path, path.c_str()) != 0) continue;
    if (slot.State.compare_exchange_strong(expected, 1)) {
      slot.State.store(0);
      return;
    }
  }
}

void RemoveTempFilesNow() noexcept {
  for (TSlot& slot : g_slots) {
    int expected = 2;
    // Taken for good: the process ends after this call.
    if (slot.State.compare_exchange_strong(expected, 1)) ::unlink(slot.Path);
  }
}

}  // namespace orla
