/*
 * Moves typed data blocks between memory and a clipboard unit through the platform's IFF parser. A
 * static list of type and ID pairs decides which chunks reading stops at, so a format must be
 * registered before ReadClipboard can find it; writing ignores the list. Both directions reach the
 * unit through one scoped handle.
 */
#include "orla/app/grid/clipboard.h"

#include <algorithm>
#include <utility>

#include "orla/platform/iff.h"

namespace orla {

namespace {

std::vector<std::pair<uint32_t, uint32_t>>& Registered() {
  // Built from the texts: this may run while other units' constants are still unset.
  static std::vector<std::pair<uint32_t, uint32_t>> pairs{{tk::MakeID("FTXT"), tk::MakeID("CHRS")}};
  return pairs;
}

// The handle and the clipboard it reads or writes, released in reverse order.
struct ClipIFF {
  tk::IFFHandle* iff = tk::AllocIFF();
  tk::ClipboardHandle* clip = nullptr;
  bool open = false;
  // Each failed step returns with open still false, so the destructor releases just what was
  // obtained.
  ClipIFF(uint32_t unit, int32_t mode) {
    if (!iff) return;
    // Without the clamp, unit 0xffffffff would become -1.
    clip = tk::OpenClipboard(static_cast<int32_t>(std::min<uint32_t>(unit, 0x7fffffff)));
    if (!clip) return;
    tk::InitIFFasClip(iff, clip);
    open = tk::OpenIFF(iff, mode) == 0;
  }
  ~ClipIFF() {
    if (open) tk::CloseIFF(iff);
    if (clip) tk::CloseClipboard(clip);
    if (iff) tk::FreeIFF(iff);
  }
  ClipIFF(const ClipIFF&) = delete;
  ClipIFF& operator=(const ClipIFF&) = delete;
};

}  // namespace

void RegisterClipboardFormat(uint32_t FormType, uint32_t ChunkID) {
  auto& pairs = Registered();
  const std::pair<uint32_t, uint32_t> p{FormType, ChunkID};
  if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
}

bool WriteClipboard(const TClipData& Entries, uint32_t Unit) {
  ClipIFF h(Unit, tk::IFFF_WRITE);
  if (!h.open) return false;
  bool result = false;
  for (const TClipEntry& e : Entries) {
    if (tk::PushChunk(h.iff, e.FormType, tk::ID_FORM, tk::IFFSIZE_UNKNOWN) != 0) continue;
    if (tk::PushChunk(h.iff, 0, e.ChunkID, tk::IFFSIZE_UNKNOWN) != 0) continue;
    const auto size = static_cast<int32_t>(std::min<size_t>(e.Data.size(), 0x7fffffff));
    const int32_t written = tk::WriteChunkBytes(h.iff, e.Data.data(), size);
    // Data beyond 0x7fffffff bytes is cut above, so even a complete write of the cut size yields
    // false.
    result = written == size && size_t(size) == e.Data.size();
    if (!result) break;  // the clip stays incomplete
    // Pops the data chunk but leaves its FORM open, which is why the next entry's FORM nests
    // inside it.
    tk::PopChunk(h.iff);
  }
  tk::PopChunk(h.iff);
  return result;
}

void ReadClipboard(TClipData& Entries, uint32_t Unit) {
  Entries.clear();
  ClipIFF h(Unit, tk::IFFF_READ);
  if (!h.open) return;
  for (const auto& [type, id] : Registered()) tk::StopChunk(h.iff, type, id);
  for (;;) {
    const int32_t r = tk::ParseIFF(h.iff, tk::IFFPARSE_SCAN);
    // The end of a context only leaves that chunk; other nonzero codes, end of file included,
    // finish the scan.
    if (r != 0 && r != tk::IFFERR_EOC) break;
    if (r != 0) continue;
    const tk::ContextNode* cn = tk::CurrentChunk(h.iff);
    if (!cn || cn->cn_Size <= 0) continue;
    TClipEntry e;
    e.FormType = cn->cn_Type;
    e.ChunkID = cn->cn_ID;
    e.Data.resize(static_cast<size_t>(cn->cn_Size));
    const int32_t got = tk::ReadChunkBytes(h.iff, e.Data.data(), cn->cn_Size);
    // Trims a short read; a negative error code leaves Data empty, and the entry is still added.
    e.Data.resize(static_cast<size_t>(std::max(got, 0)));
    Entries.push_back(std::move(e));
  }
}

}  // namespace orla
