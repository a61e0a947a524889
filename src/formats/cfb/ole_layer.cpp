/*
 * Serves paths, listings and stream transfers from a compound file whose whole directory is held
 * in memory. Mount fills dir_ through the engine, and the entries refer to each other by index
 * there, so an index must stay put while the layer lives. Opening a path finds or adds an entry
 * and puts a stream state in open_, which later calls reach by handle. Stream bytes go straight to
 * the engine, but a written stream's start and size reach its entry in CloseFile, and dir_ reaches
 * the host in Close. Streams therefore have to be closed before the layer is.
 */
#include "orla/formats/cfb/ole_layer.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "orla/base/text.h"
#include "orla/model/types.h"

namespace orla {

namespace {

// The layer's lock for a scope.
class LayerLock {
 public:
  explicit LayerLock(TVirtualLayer* layer) : layer_(layer) { layer_->Lock(); }
  ~LayerLock() { layer_->Unlock(); }
  // A copy would unlock the layer a second time, so copying is ruled out.
  LayerLock(const LayerLock&) = delete;
  LayerLock& operator=(const LayerLock&) = delete;

 private:
  TVirtualLayer* layer_;
};

// Builds the value by shifts, so neither the host's byte order nor the alignment of p matters. The
// bytes 12 34 give 0x3412, and 0x1234 with swap. At most 8 bytes fit the result.
uint64_t GetLe(const uint8_t* p, int bytes, bool swap) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int b = swap ? bytes - 1 - i : i;
    v |= uint64_t{p[b]} << (8 * i);
  }
  return v;
}

// The inverse of GetLe for the same width and swap; bits of v above the width are dropped.
void PutLe(uint8_t* p, int bytes, uint64_t v, bool swap) {
  for (int i = 0; i < bytes; ++i) {
    const int b = swap ? bytes - 1 - i : i;
    p[b] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Needs 128 readable bytes at p. The class id is copied raw whatever swap says, so callers see its
// bytes in file order.
void DecodeEntry(const uint8_t* p, bool swap, TWCBFStructuredStorageDirectoryEntry& e) {
  for (int i = 0; i < 32; ++i) e.Name[i] = static_cast<char16_t>(GetLe(p + 2 * i, 2, swap));
  e.NameLength = static_cast<uint16_t>(GetLe(p + 64, 2, swap));
  e.ObjectType = p[66];
  e.Colour = p[67];
  e.LeftSibling = static_cast<uint32_t>(GetLe(p + 68, 4, swap));
  e.RightSibling = static_cast<uint32_t>(GetLe(p + 72, 4, swap));
  e.Child = static_cast<uint32_t>(GetLe(p + 76, 4, swap));
  std::memcpy(e.ClassId, p + 80, 16);
  e.StateBits = static_cast<uint32_t>(GetLe(p + 96, 4, swap));
  e.CreationTime = GetLe(p + 100, 8, swap);
  e.ModificationTime = GetLe(p + 108, 8, swap);
  e.StartSector = static_cast<uint32_t>(GetLe(p + 116, 4, swap));
  e.SizeLow = static_cast<uint32_t>(GetLe(p + 120, 4, swap));
  e.SizeHigh = static_cast<uint32_t>(GetLe(p + 124, 4, swap));
}

// Must mirror DecodeEntry offset for offset. The fields cover all 128 bytes, so nothing of the old
// content at p remains.
void EncodeEntry(const TWCBFStructuredStorageDirectoryEntry& e, bool swap, uint8_t* p) {
  for (int i = 0; i < 32; ++i) PutLe(p + 2 * i, 2, e.Name[i], swap);
  PutLe(p + 64, 2, e.NameLength, swap);
  p[66] = e.ObjectType;
  p[67] = e.Colour;
  PutLe(p + 68, 4, e.LeftSibling, swap);
  PutLe(p + 72, 4, e.RightSibling, swap);
  PutLe(p + 76, 4, e.Child, swap);
  std::memcpy(p + 80, e.ClassId, 16);
  PutLe(p + 96, 4, e.StateBits, swap);
  PutLe(p + 100, 8, e.CreationTime, swap);
  PutLe(p + 108, 8, e.ModificationTime, swap);
  PutLe(p + 116, 4, e.StartSector, swap);
  PutLe(p + 120, 4, e.SizeLow, swap);
  PutLe(p + 124, 4, e.SizeHigh, swap);
}

// Raised when a link leaves the directory or a walk meets an entry twice. Being noreturn, it can
// stand as a plain guard before dir_ is indexed.
[[noreturn]] void InvalidTree() {
  throw EReVuriradedozReader("Damaged compound file: directory tree is invalid.");
}

// Upper case of a code unit for name comparison: compound files compare names without case
// ("WORKBOOK" is the workbook stream), as the common alphabets' simple case mapping has it.
char16_t UpperCase(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
  // These Latin, Greek and Cyrillic ranges lie 0x20 above their capitals: 0xE9 becomes 0xC9. The
  // division sign 0xF7 and the final sigma 0x3C2 sit inside the ranges but have no capital at that
  // distance.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside its own block, so no fixed distance serves.
  if (c == 0xFF) return 0x178;
  // This Cyrillic row lies 0x50 above its capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

// The order of members in a storage's tree: a shorter name first, then code unit by code unit
// without case. Readers that search the tree by this order find nothing in a tree built by
// another.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  // Length decides before any letter does: "Z" sorts before "AA".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperCase(a[i]), y = UpperCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Folds case through UpperCase as CompareNames does, so it is true exactly where that returns 0;
// search and insertion thus agree on which names are equal.
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  return true;
}

[[noreturn]] void NotImplemented() {
  throw EReVuriradedoz("Not implemented or not possible to be done.");
}

}  // namespace

// NameLength is not consulted, so a wrong length in the file does not change the name.
std::u16string TWCBFStructuredStorageDirectoryEntry::GetName() const {
  size_t n = 0;
  while (n < 32 && Name[n] != 0) ++n;
  return std::u16string(Name, n);
}

// Malformed input never fails: each bad piece becomes U+FFFD and decoding goes on. In the loop,
// len is the number of bytes the current step consumes, at least 1, so the loop always advances.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    // This default stands for a stray continuation byte or a byte that can start no sequence; each
    // is replaced singly.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      if (i + len <= s.size()) {
        // The mask leaves the lead byte's payload bits, 0x0F for three bytes. E2 82 AC goes from 2
        // to 0x82 to 0x20AC.
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
          const auto d = static_cast<uint8_t>(s[i + k]);
          if ((d >> 6) != 2) {
            cp = 0xFFFD;
            // Only the bytes before the offending one are consumed, so that one is decoded afresh:
            // E2 41 42 gives U+FFFD, "A", "B".
            len = k;
            break;
          }
          cp = (cp << 6) | (d & 0x3F);
        }
        // Surrogates and values past the last code point can be spelled in this scheme but are no
        // characters.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      } else {
        // The sequence runs past the end: what is left becomes one replacement character and the
        // loop ends.
        len = s.size() - i;
      }
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D and lower ten bits 0x200 give D83D DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair, the reverse of the split in Utf8ToUtf16; the extra step of i
      // passes over the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Half a pair standing alone has no UTF-8 form.
      cp = 0xFFFD;
    }
    AppendUTF8(out, cp);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

TVirtualLayer_OLE::TVirtualLayer_OLE(TStream* host, bool ownsHost)
    : TVirtualLayer(host, ownsHost), engine_(std::make_unique<TFATIndirect>(host)) {}

TVirtualLayer_OLE::~TVirtualLayer_OLE() {
  // While an exception unwinds the stack nothing is written, so an operation broken off midway
  // does not get its directory stored.
  if (closed_ || std::uncaught_exceptions() > 0) return;
  try {
    Close();
  } catch (...) {
  }
}

bool TVirtualLayer_OLE::Mount() {
  const LayerLock lock(this);
  // State is reset first and mounted_ is set last, so the layer stays unmounted when the host is
  // refused or ReadDirectory throws.
  mounted_ = false;
  dir_.clear();
  open_.clear();
  if (!engine_->OpenFile(false)) return false;
  ReadDirectory();
  mounted_ = !dir_.empty();
  return mounted_;
}

void TVirtualLayer_OLE::ReadDirectory() {
  TWCBFStreamState& ds = engine_->DirectoryState();
  std::vector<uint8_t> bytes(static_cast<size_t>(ds.Size));
  ds.Position = 0;
  // The loop below goes by the count actually read, so a directory that ends early yields the
  // whole entries it has and no partial one.
  const int64_t n = engine_->ReadStream(ds, bytes.data(), ds.Size);
  ds.Position = 0;
  const bool swap = engine_->ByteSwapped();
  // Every entry is read: free entries before live ones keep their index.
  for (int64_t off = 0; off + 128 <= n; off += 128) {
    dir_.emplace_back();
    DecodeEntry(bytes.data() + off, swap, dir_.back());
  }
  while (!dir_.empty() && !dir_.back().IsLive()) dir_.pop_back();
  // Taken after the free entries at the end were dropped, so a live entry that links to one of
  // those counts as damage.
  const auto count = static_cast<uint32_t>(dir_.size());
  for (const TWCBFStructuredStorageDirectoryEntry& e : dir_) {
    // Links of free entries go unchecked here, which is why the walks over the tree still test
    // each index.
    if (!e.IsLive()) continue;
    for (uint32_t link : {e.LeftSibling, e.RightSibling, e.Child})
      if (link != NOSTREAM && link >= count) InvalidTree();
  }
}

bool TVirtualLayer_OLE::Format() {
  engine_->OpenFile(true);
  engine_->Flush();
  // A fresh engine reads back what the first one wrote, so a new file is mounted in the same way
  // as an existing one.
  engine_ = std::make_unique<TFATIndirect>(host_);
  return Mount();
}

// Rebuilds the tree of every storage as a balanced red-black tree in name order: readers that
// search by the order, and check the colours, need both; insertion alone gives neither.
void TVirtualLayer_OLE::BalanceTrees() {
  // Shared by all storages: an entry reached from two of them is damage, just like a loop within
  // one.
  std::vector<bool> visited(dir_.size(), false);
  std::vector<uint32_t> members, stack;
  for (TWCBFStructuredStorageDirectoryEntry& folder : dir_) {
    if (folder.ObjectType != kEntryStorage && folder.ObjectType != kEntryRoot) continue;
    if (folder.Child == NOSTREAM) continue;
    members.clear();
    stack.assign(1, folder.Child);
    while (!stack.empty()) {
      const uint32_t i = stack.back();
      stack.pop_back();
      if (i >= dir_.size() || visited[i]) InvalidTree();
      visited[i] = true;
      // A free entry is dropped from the tree, but its links are still followed, so live entries
      // below it keep their place in the storage.
      if (dir_[i].IsLive()) members.push_back(i);
      for (uint32_t link : {dir_[i].LeftSibling, dir_[i].RightSibling})
        if (link != NOSTREAM) stack.push_back(link);
    }
    // Sorts the indexes, not the entries: moving entries would break the links and the indexes
    // held by open streams.
    std::sort(members.begin(), members.end(), [this](uint32_t a, uint32_t b) {
      return CompareNames(dir_[a].GetName(), dir_[b].GetName()) < 0;
    });
    // Splitting at the middle fills every level but the last; that level is red and all others
    // black, so every path holds as many black entries and no red entry has a red child.
    const size_t n = members.size();
    // The depth of the deepest level, with the root at 0: six members give 2, for levels of one,
    // two and three entries.
    size_t depthOfLast = 0;
    while ((size_t{2} << depthOfLast) <= n) ++depthOfLast;
    // True for 1, 3, 7 and so on, where the last level is full. All entries are then black, which
    // also keeps a lone root from turning red.
    const bool perfect = ((n + 1) & n) == 0;
    struct Span { size_t Lo, Hi, Depth; uint32_t* Link; };
    // Each span carries the address of the link it must fill. Those addresses point into dir_, so
    // dir_ must not grow during this loop.
    std::vector<Span> spans{{0, n, 0, &folder.Child}};
    while (!spans.empty()) {
      const Span sp = spans.back();
      spans.pop_back();
      // An empty span still has to write its link, because the entry holds one from the former
      // tree.
      if (sp.Lo >= sp.Hi) {
        *sp.Link = NOSTREAM;
        continue;
      }
      // Takes the lower middle: for 0 to 6 it is 2, leaving two members on the left and three on
      // the right.
      const size_t mid = sp.Lo + (sp.Hi - sp.Lo - 1) / 2;
      TWCBFStructuredStorageDirectoryEntry& e = dir_[members[mid]];
      *sp.Link = members[mid];
      e.Colour = !perfect && sp.Depth == depthOfLast ? 0 : 1;
      spans.push_back({sp.Lo, mid, sp.Depth + 1, &e.LeftSibling});
      spans.push_back({mid + 1, sp.Hi, sp.Depth + 1, &e.RightSibling});
    }
  }
}

void TVirtualLayer_OLE::WriteDirectory() {
  BalanceTrees();
  TWCBFStreamState& mini = engine_->MiniStreamState();
  if (!dir_.empty()) {
    // The root entry carries the start and size of the mini stream. Both may have changed since
    // mounting, so they are taken over before the entries are encoded.
    dir_[0].StartSector = mini.FirstSector;
    dir_[0].SizeLow = static_cast<uint32_t>(mini.Size);
  }
  // Every entry, then empty entries up to the end of the sector (at least one). An empty entry
  // links nowhere: strict readers follow sibling and child ids of 0 to the root.
  const size_t perSector = std::max<size_t>(engine_->SectorSize() / 128, 1);
  // With 512-byte sectors there are 4 entries to a sector: 4 entries give 8 slots, and so do 5.
  const size_t slots = (dir_.size() / perSector + 1) * perSector;
  std::vector<uint8_t> bytes(slots * 128, 0);
  const bool swap = engine_->ByteSwapped();
  TWCBFStructuredStorageDirectoryEntry empty;
  empty.StartSector = 0;
  for (size_t i = 0; i < slots; ++i) {
    // A free entry between live ones is written blank but keeps its slot, since links are slot
    // numbers.
    const bool live = i < dir_.size() && dir_[i].IsLive();
    EncodeEntry(live ? dir_[i] : empty, swap, bytes.data() + 128 * i);
  }
  TWCBFStreamState& ds = engine_->DirectoryState();
  ds.Position = 0;
  engine_->WriteStream(ds, bytes.data(), static_cast<int64_t>(bytes.size()));
  ds.Position = 0;
}

void TVirtualLayer_OLE::Close() {
  if (closed_) return;
  // Set before the writing, so a failure below is not tried again by the destructor.
  closed_ = true;
  // Callers that change dir_ must mark the engine modified, or their change is not written here.
  if (mounted_ && engine_->Modified()) WriteDirectory();
  engine_->Flush();
}

// Visits the whole tree if need be instead of descending by name order, so a name is found even
// where the tree is sorted differently. The cost is linear in the storage's members.
uint32_t TVirtualLayer_OLE::SearchTree(uint32_t link, const std::u16string& name) const {
  if (link == NOSTREAM) return NOSTREAM;
  std::vector<bool> visited(dir_.size(), false);
  std::vector<uint32_t> stack{link};
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    if (i >= dir_.size() || visited[i]) InvalidTree();
    visited[i] = true;
    const TWCBFStructuredStorageDirectoryEntry& e = dir_[i];
    if (!e.IsLive()) continue;  // a free entry in a tree has no members to offer
    if (SameName(e.GetName(), name)) return i;
    // The entry, then its left subtree, then its right subtree.
    if (e.RightSibling != NOSTREAM) stack.push_back(e.RightSibling);
    if (e.LeftSibling != NOSTREAM) stack.push_back(e.LeftSibling);
  }
  return NOSTREAM;
}

uint32_t TVirtualLayer_OLE::FindEntry(const std::string& path) const {
  // With the root as sole entry the answer is NOSTREAM even for the root path; AddEntry and
  // FindFiles map that path to 0 themselves.
  if (dir_.size() < 2) return NOSTREAM;
  uint32_t current = 0;
  for (const std::string& part : SplitVirtualPath(path)) {
    // Each part is searched among the members of the entry found before it. A path without parts
    // leaves the index at 0, the root.
    current = SearchTree(dir_[current].Child, Utf8ToUtf16(part));
    if (current == NOSTREAM) return NOSTREAM;
  }
  return current;
}

// Hangs the entry in as a leaf and leaves balance and colours to BalanceTrees. The entry needs its
// name and empty links beforehand. Equal names are not refused but go right, so callers check for
// them first.
void TVirtualLayer_OLE::InsertIntoTree(uint32_t folder, uint32_t entry) {
  if (dir_[folder].Child == NOSTREAM) {
    dir_[folder].Child = entry;
    return;
  }
  const std::u16string name = dir_[entry].GetName();
  uint32_t t = dir_[folder].Child;
  // A smaller name goes to the left. The walk is bounded: a looping tree is damage.
  for (size_t steps = 0; steps <= dir_.size(); ++steps) {
    if (t >= dir_.size()) break;
    uint32_t& link =
        CompareNames(name, dir_[t].GetName()) < 0 ? dir_[t].LeftSibling : dir_[t].RightSibling;
    if (link == NOSTREAM) {
      link = entry;
      return;
    }
    t = link;
  }
  InvalidTree();
}

TVirtualHandle TVirtualLayer_OLE::OpenFile(const std::string& path, uint16_t mode) {
  return Open(path, mode, false);
}

bool TVirtualLayer_OLE::FileExists(const std::string& path) {
  const LayerLock lock(this);
  if (!mounts_.empty()) return TVirtualLayer::FileExists(path);  // a layer mounted inside
  if (!mounted_ || closed_) return false;
  const uint32_t index = FindEntry(path);
  // Index 0 is the root, which does not count as an existing file.
  return index != NOSTREAM && index != 0;
}

TVirtualHandle TVirtualLayer_OLE::OpenFilePartial(const std::string& path) {
  return Open(path, fmOpenRead, true);
}

TVirtualHandle TVirtualLayer_OLE::Open(const std::string& path, uint16_t mode, bool partial) {
  const LayerLock lock(this);
  if (!mounted_ || closed_) return 0;
  // All bits of fmCreate must be set; a test for nonzero could take a mode that shares one of them
  // for a create.
  const bool create = (mode & fmCreate) == fmCreate;
  uint32_t index = FindEntry(path);
  if (index != NOSTREAM && dir_[index].ObjectType != kEntryStream) return 0;  // a folder
  if (index == NOSTREAM && !create) return 0;
  if (create) {
    if (index != NOSTREAM) {
      TWCBFStructuredStorageDirectoryEntry& e = dir_[index];
      // An empty stream has a marker instead of a sector here and owns no chain to free.
      if (!IsSectorMarker(e.StartSector)) {
        // The size tells which table holds the chain, so it must be read before it is zeroed
        // below.
        if (engine_->IsSmallStream(e.SizeLow))
          engine_->FreeMiniChain(e.StartSector, FREESECT);
        else
          engine_->FreeChain(e.StartSector, FREESECT);
      }
      e.StartSector = ENDOFCHAIN;
      e.SizeLow = e.SizeHigh = 0;
    } else {
      index = AddEntry(path, kEntryStream);
      if (index == NOSTREAM) return 0;
    }
    // Needed even if no byte is ever written: the new or emptied entry itself has to reach the
    // file.
    engine_->SetModified(true);
  }
  // Filled as a local first, so when OpenStream throws no handle has been taken.
  TWCBFOpenStream stream;
  stream.Entry = index;
  // Bound only now, because AddEntry may grow dir_ and so move its entries.
  const TWCBFStructuredStorageDirectoryEntry& e = dir_[index];
  engine_->OpenStream(stream.State, e.StartSector, e.SizeLow, mode, Utf16ToUtf8(e.GetName()),
                      partial);
  // The first free slot is reused, so the number of a closed handle can come back for another
  // stream.
  size_t slot = 0;
  while (slot < open_.size() && open_[slot].Entry != NOSTREAM) ++slot;
  if (slot == open_.size())
    open_.push_back(std::move(stream));
  else
    open_[slot] = std::move(stream);
  // Handle 0 means failure, so slot 0 is handle 1.
  return static_cast<TVirtualHandle>(slot + 1);
}

// The pointer leads into open_, which Open may reallocate, so it must not be kept across an Open.
TVirtualLayer_OLE::TWCBFOpenStream* TVirtualLayer_OLE::Slot(TVirtualHandle handle) {
  if (handle == 0 || handle > open_.size() || open_[handle - 1].Entry == NOSTREAM) return nullptr;
  return &open_[handle - 1];
}

bool TVirtualLayer_OLE::CloseFile(TVirtualHandle handle) {
  const LayerLock lock(this);
  TWCBFOpenStream* s = Slot(handle);
  if (!s) return false;
  engine_->CloseStream(s->State);
  TWCBFStructuredStorageDirectoryEntry& e = dir_[s->Entry];
  // Taken after CloseStream, so the entry gets the state as closing left it. A stream that was not
  // written leaves its entry alone.
  if (s->State.Written) {
    e.StartSector = s->State.FirstSector;
    e.SizeLow = static_cast<uint32_t>(s->State.Size);
    e.SizeHigh = 0;
  }
  s->Entry = NOSTREAM;
  s->State = TWCBFStreamState();
  return true;
}

// Lists one storage's direct members in tree order, not sorted. A missing folder gives an empty
// list.
TVirtualLayer_FolderList TVirtualLayer_OLE::FindFiles(const std::string& path,
                                                      const std::string& mask) {
  const LayerLock lock(this);
  TVirtualLayer_FolderList list;
  list.Path = path;
  if (dir_.empty()) return list;
  const uint32_t folder = SplitVirtualPath(path).empty() ? 0 : FindEntry(path);
  if (folder == NOSTREAM) return list;
  const TMaskFile matcher(mask);
  std::vector<bool> visited(dir_.size(), false);
  std::vector<uint32_t> stack;
  if (dir_[folder].Child != NOSTREAM) stack.push_back(dir_[folder].Child);
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    if (i >= dir_.size() || visited[i]) InvalidTree();
    visited[i] = true;
    const TWCBFStructuredStorageDirectoryEntry& e = dir_[i];
    // Unlike in BalanceTrees, what hangs below a free entry is passed over.
    if (!e.IsLive()) continue;
    const std::string name = Utf16ToUtf8(e.GetName());
    if (matcher.Matches(name)) {
      TVirtualLayer_Item item;
      item.Name = name;
      item.IsFolder = e.ObjectType == kEntryStorage;
      item.Size = item.IsFolder ? 0 : e.SizeLow;
      list.Items.push_back(std::move(item));
    }
    // Pushed first so that the left subtree is popped first.
    if (e.RightSibling != NOSTREAM) stack.push_back(e.RightSibling);
    if (e.LeftSibling != NOSTREAM) stack.push_back(e.LeftSibling);
  }
  return list;
}

// A bad handle gives -1 here, as 0 is a valid position; Read and Write answer 0. The position is
// part of the stream state, so two handles move independently.
int64_t TVirtualLayer_OLE::Seek(TVirtualHandle handle, int64_t offset, uint16_t origin) {
  TWCBFOpenStream* s = Slot(handle);
  return s ? engine_->SeekStream(s->State, offset, origin) : -1;
}

int64_t TVirtualLayer_OLE::Read(TVirtualHandle handle, void* buffer, int64_t count) {
  TWCBFOpenStream* s = Slot(handle);
  return s ? engine_->ReadStream(s->State, buffer, count) : 0;
}

int64_t TVirtualLayer_OLE::Write(TVirtualHandle handle, const void* buffer, int64_t count) {
  TWCBFOpenStream* s = Slot(handle);
  return s ? engine_->WriteStream(s->State, buffer, count) : 0;
}

// The size is the entry's, which changes on creation and in CloseFile, not while bytes are
// written.
int64_t TVirtualLayer_OLE::GetFileSize(TVirtualHandle handle) {
  TWCBFOpenStream* s = Slot(handle);
  return s ? dir_[s->Entry].SizeLow : 0;
}

bool TVirtualLayer_OLE::MapFile(TVirtualHandle handle, TOLEBytes& bytes) {
  TWCBFOpenStream* s = Slot(handle);
  return s && engine_->MapStream(s->State, bytes);
}

uint32_t TVirtualLayer_OLE::AddEntry(const std::string& path, uint8_t type) {
  std::string folderPath, name;
  SplitFolderAndName(path, folderPath, name);
  const std::u16string name16 = Utf8ToUtf16(name);
  // The name field holds 31 code units and the NUL.
  if (name16.empty() || name16.size() >= 32) return NOSTREAM;
  // The folder must already exist; missing parents are not created.
  const uint32_t folder = SplitVirtualPath(folderPath).empty() ? 0 : FindEntry(folderPath);
  if (folder == NOSTREAM || folder >= dir_.size() ||
      (dir_[folder].ObjectType != kEntryStorage && dir_[folder].ObjectType != kEntryRoot))
    return NOSTREAM;
  uint32_t index = 0;
  while (index < dir_.size() && dir_[index].ObjectType != 0) ++index;
  if (index == dir_.size()) dir_.emplace_back();
  TWCBFStructuredStorageDirectoryEntry& e = dir_[index];
  // Clears what a former entry left in the slot; InsertIntoTree relies on the empty links.
  e = TWCBFStructuredStorageDirectoryEntry();
  e.ObjectType = type;
  e.Colour = 1;
  // A storage has no data and starts at 0, while an empty stream keeps ENDOFCHAIN.
  if (type == kEntryStorage) e.StartSector = 0;
  std::copy(name16.begin(), name16.end(), e.Name);
  // Counts bytes with the NUL: "Book" gives (4 + 1) * 2 = 10.
  e.NameLength = static_cast<uint16_t>((name16.size() + 1) * 2);
  InsertIntoTree(folder, index);
  return index;
}

bool TVirtualLayer_OLE::DeleteFile(const std::string&) { NotImplemented(); }
bool TVirtualLayer_OLE::MakeFolder(const std::string& path) {
  const LayerLock lock(this);
  if (!mounted_ || closed_) return false;
  // AddEntry does not look for duplicates, so a taken name, be it a stream's or a storage's, is
  // turned away here.
  if (FindEntry(path) != NOSTREAM) return false;
  std::string norm = NormalizeVirtualPath(path);
  norm.pop_back();  // the "/" that ends it
  if (AddEntry(norm, kEntryStorage) == NOSTREAM) return false;
  engine_->SetModified(true);
  return true;
}

// On false, classId is left as it was.
bool TVirtualLayer_OLE::GetClassId(const std::string& path, uint8_t (&classId)[16]) const {
  if (!mounted_ || closed_) return false;
  const uint32_t index = FindEntry(path);
  if (index == NOSTREAM || index >= dir_.size()) return false;
  std::copy(std::begin(dir_[index].ClassId), std::end(dir_[index].ClassId), classId);
  return true;
}

bool TVirtualLayer_OLE::SetClassId(const std::string& path, const uint8_t (&classId)[16]) {
  const LayerLock lock(this);
  if (!mounted_ || closed_) return false;
  const uint32_t index = FindEntry(path);
  if (index == NOSTREAM || index >= dir_.size()) return false;
  std::copy(std::begin(classId), std::end(classId), dir_[index].ClassId);
  // Without this mark Close would not write the directory, and the new id would be lost.
  engine_->SetModified(true);
  return true;
}
bool TVirtualLayer_OLE::RemoveFolder(const std::string&) { NotImplemented(); }
bool TVirtualLayer_OLE::RenameFile(const std::string&, const std::string&) { NotImplemented(); }

}  // namespace orla
