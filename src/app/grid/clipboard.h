// Typed blocks of data to and from a clipboard unit as IFF FORMs: each block is one chunk in a
// FORM of its own type; the FORMs of later blocks nest inside the first one's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orla {

struct TClipEntry {
  uint32_t FormType = 0;  // four characters, the first in the top byte
  uint32_t ChunkID = 0;
  std::string Data;
};
using TClipData = std::vector<TClipEntry>;

// Adds the pair to the ones ReadClipboard looks for, once. ("FTXT", "CHRS") is always there.
void RegisterClipboardFormat(uint32_t FormType, uint32_t ChunkID);
// True when every block was written whole (false for no blocks or no clipboard).
bool WriteClipboard(const TClipData& Entries, uint32_t Unit);
// One entry per registered chunk of a size above 0 found, nested FORMs included.
void ReadClipboard(TClipData& Entries, uint32_t Unit);

}  // namespace orla
