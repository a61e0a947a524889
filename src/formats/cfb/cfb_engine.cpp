/*
 * Reads and writes a compound file, a container that keeps streams in chains of fixed-size
 * sectors, directly on a host stream. OpenFile loads the header, DIFAT, FAT and MiniFAT into
 * memory; OpenStream, ReadStream, SeekStream and WriteStream then work on one stream's state. A
 * small stream lives in memory until CloseStream packs it into 64-byte mini sectors of the mini
 * stream, which is itself an ordinary sector chain. Large streams reach the host as they are
 * written, but changes to FAT, DIFAT and header collect in memory, so Flush has to follow the last
 * write or close.
 */
#include "orla/formats/cfb/cfb_engine.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "orla/model/types.h"

namespace orla {

namespace {

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
// Assembles the value byte by byte, so neither the processor's byte order nor the alignment of p
// matters. Swap16 applied to the result gives the big-endian reading.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Damage is thrown, whereas OpenFile returns false for a host that is no compound file at all.
// Being noreturn, the helpers let the code after a check rely on the checked condition.
[[noreturn]] void Damaged(const std::string& what) {
  throw EReVuriradedozReader("Damaged compound file: " + what);
}
[[noreturn]] void OutOfRange(uint32_t sector) {
  Damaged("sector " + std::to_string(sector) + " is out of range.");
}
[[noreturn]] void Loops() { Damaged("sector chain loops."); }
// A stream's name as a message shows it: property streams begin with a control character.
std::string ShownName(const std::string& name) {
  std::string out;
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
  // dropped along with the control characters.
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  return out;
}
[[noreturn]] void ShorterThanSize(const std::string& name) {
  Damaged("stream \"" + ShownName(name) + "\" is shorter than its size.");
}

// Header fields at their offsets; the swap flag applies to every multi-byte field.
void DecodeHeader(const uint8_t* p, bool swap, TCFBHeader& h) {
  // Both lambdas read little-endian first and swap afterwards. Signature, ClassId and Reserved are
  // byte arrays and are copied as they stand, whatever the flag says.
  auto g16 = [&](int off) { return swap ? Swap16(Le16(p + off)) : Le16(p + off); };
  auto g32 = [&](int off) { return swap ? Swap32(Le32(p + off)) : Le32(p + off); };
  std::memcpy(h.Signature, p, 8);
  std::memcpy(h.ClassId, p + 8, 16);
  h.MinorVersion = g16(24);
  h.MajorVersion = g16(26);
  h.ByteOrder = g16(28);
  h.SectorShift = g16(30);
  h.MiniSectorShift = g16(32);
  std::memcpy(h.Reserved, p + 34, 6);
  h.NumDirSectors = g32(40);
  h.NumFATSectors = g32(44);
  h.FirstDirSector = g32(48);
  h.TransactionSignature = g32(52);
  h.MiniStreamCutoff = g32(56);
  h.FirstMiniFATSector = g32(60);
  h.NumMiniFATSectors = g32(64);
  h.FirstDIFATSector = g32(68);
  h.NumDIFATSectors = g32(72);
  for (int i = 0; i < 109; ++i) h.DIFAT[i] = g32(76 + 4 * i);
}

// Mirrors DecodeHeader field by field, so the two must change together. The fields cover bytes 0
// to 511 without a gap (the 109 DIFAT entries start at 76, and 76 + 4 * 109 = 512), so a caller
// may pass an uninitialised buffer of 512 bytes.
void EncodeHeader(const TCFBHeader& h, bool swap, uint8_t* p) {
  auto p16 = [&](int off, uint16_t v) { PutLe16(p + off, swap ? Swap16(v) : v); };
  auto p32 = [&](int off, uint32_t v) { PutLe32(p + off, swap ? Swap32(v) : v); };
  std::memcpy(p, h.Signature, 8);
  std::memcpy(p + 8, h.ClassId, 16);
  p16(24, h.MinorVersion);
  p16(26, h.MajorVersion);
  p16(28, h.ByteOrder);
  p16(30, h.SectorShift);
  p16(32, h.MiniSectorShift);
  std::memcpy(p + 34, h.Reserved, 6);
  p32(40, h.NumDirSectors);
  p32(44, h.NumFATSectors);
  p32(48, h.FirstDirSector);
  p32(52, h.TransactionSignature);
  p32(56, h.MiniStreamCutoff);
  p32(60, h.FirstMiniFATSector);
  p32(64, h.NumMiniFATSectors);
  p32(68, h.FirstDIFATSector);
  p32(72, h.NumDIFATSectors);
  for (int i = 0; i < 109; ++i) p32(76 + 4 * i, h.DIFAT[i]);
}

// A bitmap of visited ids for one chain walk.
class TVisited {
 public:
  // Rounds up to whole 64-bit words. Visit does no range check, so ids must be below n; id 70, for
  // example, is bit 6 of word 1. Callers therefore test the range before they call Visit.
  explicit TVisited(size_t n) : bits_((n + 63) / 64, 0) {}
  // False when the id was visited before.
  bool Visit(uint32_t id) {
    uint64_t& w = bits_[id / 64];
    const uint64_t m = uint64_t{1} << (id % 64);
    if (w & m) return false;
    w |= m;
    return true;
  }

 private:
  std::vector<uint64_t> bits_;
};

}  // namespace

// A file stream also gives its descriptor, which switches reading, writing and mapping to direct
// system calls. The three internal states are marked Internal so that the mode checks in
// ReadStream and WriteStream do not apply to them; their names appear in damage messages.
TFATIndirect::TFATIndirect(TStream* host) : host_(host) {
  host_->SetPosition(0);
  if (auto* file = dynamic_cast<TFileStream*>(host_)) hostFd_ = file->Handle();
  dir_.Internal = miniFatState_.Internal = mini_.Internal = true;
  dir_.Name = "directory";
  miniFatState_.Name = "MiniFAT";
  mini_.Name = "Root Entry";
}

// Runs no Flush of its own: table changes still held in memory have to be flushed before the
// object goes away.
TFATIndirect::~TFATIndirect() = default;

// Table entries go through this pair, so swap_ must be settled before the first DIFAT or FAT
// sector is decoded.
uint32_t TFATIndirect::Get32(const uint8_t* p) const { return swap_ ? Swap32(Le32(p)) : Le32(p); }
void TFATIndirect::Put32(uint8_t* p, uint32_t v) const { PutLe32(p, swap_ ? Swap32(v) : v); }

// A file host is read and written with positional calls: one system call per run instead of
// a seek and a transfer.
void TFATIndirect::HostReadAt(int64_t offset, void* buffer, int64_t count, int64_t& got) {
  // A short read is no error here: got tells how many bytes arrived, and callers compare it with
  // what they asked for. Only a failing system call throws.
  got = 0;
  auto* p = static_cast<char*>(buffer);
  if (hostFd_ >= 0) {
    while (got < count) {
      const ssize_t n = ::pread(hostFd_, p + got, static_cast<size_t>(count - got), offset + got);
      // A signal can interrupt the call before it transfers anything; the same range is then tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EReadError("Read error in compound file: " + std::string(std::strerror(errno)));
      // Zero means the end of the file, which leaves got below count.
      if (n == 0) break;
      got += n;
    }
    return;
  }
  host_->Seek(offset, soBeginning);
  while (got < count) {
    const int64_t n = host_->Read(p + got, count - got);
    if (n <= 0) break;
    got += n;
  }
}

// Unlike HostReadAt this has no partial result: it returns after all bytes are written or throws.
void TFATIndirect::HostWriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (hostFd_ >= 0) {
    const auto* p = static_cast<const char*>(buffer);
    for (int64_t done = 0; done < count;) {
      const ssize_t n = ::pwrite(hostFd_, p + done, static_cast<size_t>(count - done), offset + done);
      if (n < 0 && errno == EINTR) continue;
      // Zero counts as failure too, because repeating a call that makes no progress could loop
      // without end.
      if (n <= 0)
        throw EWriteError("Write error in compound file: " + std::string(std::strerror(errno)));
      done += n;
    }
    return;
  }
  host_->Seek(offset, soBeginning);
  host_->WriteBuffer(buffer, count);
}

// Builds the on-disk bytes of a FAT or DIFAT sector from the tables in memory. It returns false
// for a sector that holds stream data, or for a FAT sector that is not at one of the expected
// places, as its contents cannot be produced from memory here.
bool TFATIndirect::SectorImage(uint32_t sector, std::vector<uint8_t>& image) {
  if (sector >= fat_.size()) return false;
  image.resize(S_);
  if (fat_[sector] == FATSECT) {
    // FAT sector k sits at k·E, or right after the DIFAT sector that opens its page.
    uint32_t k = sector / E_;
    if (k >= difat_.size() || difat_[k] != sector) {
      k = sector > 0 ? (sector - 1) / E_ : 0;
      if (k >= difat_.size() || difat_[k] != sector) return false;
    }
    for (uint32_t i = 0; i < E_; ++i) Put32(image.data() + 4 * i, fat_[size_t{k} * E_ + i]);
    fatDirty_[k] = false;
    return true;
  }
  if (fat_[sector] == DIFSECT) {
    for (size_t p = 0; p < difatSectors_.size(); ++p) {
      if (difatSectors_[p] != sector) continue;
      // The header holds the first 109 DIFAT entries and each page E_ - 1 more, since the last
      // slot of a page links to the next page. With 512-byte sectors page 0 starts at entry 109
      // and page 1 at 236.
      const size_t base = 109 + p * (E_ - 1);
      for (uint32_t i = 0; i + 1 < E_; ++i)
        Put32(image.data() + 4 * i, base + i < difat_.size() ? difat_[base + i] : FREESECT);
      Put32(image.data() + 4 * (E_ - 1),
            p + 1 < difatSectors_.size() ? difatSectors_[p + 1] : ENDOFCHAIN);
      return true;
    }
  }
  return false;
}

// On a file host the runs of one write go out in as few calls as possible: FAT and DIFAT
// sectors that sit between two runs are written from memory in the same call, so a large
// stream reaches the file as one sequential write.
void TFATIndirect::WriteSegments(const std::vector<THostSegment>& segments) {
  if (hostFd_ < 0) {
    for (const THostSegment& s : segments) HostWriteAt(s.Offset, s.Data, s.Length);
    return;
  }
  // The vectors point straight into the callers' buffers and into images. Growing images moves the
  // inner vectors but not their bytes, so pointers taken earlier stay valid; images may be cleared
  // only after the gathered write is done.
  std::vector<iovec> iov;
  std::vector<std::vector<uint8_t>> images;
  int64_t start = 0, end = 0;
  // Writes what has been gathered as one contiguous range beginning at start, then empties both
  // lists. The ranges in iov must follow one another in the file without gaps, which the loop over
  // the segments ensures.
  auto flush = [&] {
    size_t i = 0;
    int64_t offset = start;
    while (i < iov.size()) {
      // One call accepts at most IOV_MAX ranges, so a longer list goes out in several calls.
      const int n = static_cast<int>(std::min<size_t>(iov.size() - i, IOV_MAX));
      const ssize_t w = ::pwritev(hostFd_, iov.data() + i, n, offset);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        throw EWriteError("Write error in compound file: " + std::string(std::strerror(errno)));
      offset += w;
      // A call may write less than asked. Ranges written completely are skipped and the first
      // partly written one is shortened: with ranges of 512 and 512 bytes and 700 written, the
      // second continues at its byte 188 with 324 bytes left.
      for (size_t left = static_cast<size_t>(w); left > 0 && i < iov.size();) {
        if (left >= iov[i].iov_len) {
          left -= iov[i].iov_len;
          ++i;
        } else {
          iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
          iov[i].iov_len -= left;
          left = 0;
        }
      }
    }
    iov.clear();
    images.clear();
  };
  for (const THostSegment& s : segments) {
    // The variable end is the file offset right after the last gathered byte. A segment that
    // starts elsewhere needs the gap filled or a new call.
    if (!iov.empty() && s.Offset != end) {
      bool filled = false;
      // A gap can be bridged only if it starts on a sector boundary, spans whole sectors and is at
      // most four sectors long. Every sector in it must also have an image in memory, otherwise
      // stream data of others would be overwritten.
      if (s.Offset > end && (end - H_) % S_ == 0 && (s.Offset - end) % S_ == 0 &&
          (s.Offset - end) / S_ <= 4) {
        const size_t before = images.size();
        filled = true;
        for (int64_t o = end; o < s.Offset && filled; o += S_) {
          images.emplace_back();
          filled = SectorImage(static_cast<uint32_t>((o - H_) / S_), images.back());
        }
        if (filled) {
          for (size_t i = before; i < images.size(); ++i) iov.push_back({images[i].data(), S_});
          end = s.Offset;
        } else {
          images.resize(before);
        }
      }
      if (!filled) flush();
    }
    if (iov.empty()) start = end = s.Offset;
    iov.push_back({const_cast<uint8_t*>(s.Data), static_cast<size_t>(s.Length)});
    end += s.Length;
    // Bounds the memory held by the list; the next segment then starts a new range through the
    // empty-list case above.
    if (iov.size() >= 4096) flush();
  }
  if (!iov.empty()) flush();
}

// S_ is the sector size, H_ the offset of sector 0, E_ the number of ids in one sector and N0_ the
// number of sectors the header's 109 DIFAT entries can describe. Shift 9 gives 512, 512, 128 and
// 13952; shift 12 gives 4096, 4096, 1024 and 111616. The header thus takes a whole sector even
// when sectors are larger than 512 bytes.
void TFATIndirect::SetGeometry() {
  S_ = 1u << header_.SectorShift;
  H_ = std::max<uint32_t>(512, S_);
  E_ = S_ / 4;
  N0_ = 109 * E_;
}

// Either lays out an empty file or loads the tables of an existing one. False means that the host
// is shorter than 512 bytes or lacks the signature; a file with the signature but with unusable
// geometry or broken table chains throws instead.
bool TFATIndirect::OpenFile(bool createNew) {
  uint8_t raw[512];
  if (createNew) {
    header_ = TCFBHeader();
    std::memcpy(header_.Signature, kCFBSignature, 8);
    header_.MinorVersion = 0x003E;
    header_.MajorVersion = 3;
    header_.ByteOrder = 0xFFFE;
    header_.SectorShift = 9;
    header_.MiniSectorShift = 6;
    header_.FirstDirSector = ENDOFCHAIN;
    header_.MiniStreamCutoff = 4096;
    header_.FirstMiniFATSector = ENDOFCHAIN;
    header_.FirstDIFATSector = ENDOFCHAIN;
    std::fill(std::begin(header_.DIFAT), std::end(header_.DIFAT), FREESECT);
    FixupHeader(header_);
    swap_ = header_.ByteOrder != 0xFFFE;
    EncodeHeader(header_, swap_, raw);
    // The header goes out now with no directory or FAT in it. Flush writes it again once those
    // sectors have places, so a new file is complete only after that.
    HostWriteAt(0, raw, 512);
    SetGeometry();
    numSectors_ = 0;
    searchFrom_ = 0;
    difat_.assign(std::begin(header_.DIFAT), std::end(header_.DIFAT));
    difatSectors_.clear();
    fat_.clear();
    fatDirty_.clear();
    miniFat_.clear();
    // An empty chain is known from the start. ChainKnown keeps EnsureChain from walking it, and
    // the first write allocates its first sector.
    for (TWCBFStreamState* s : {&dir_, &miniFatState_, &mini_}) {
      s->FirstSector = ENDOFCHAIN;
      s->Position = s->Size = 0;
      s->Mode = fmOpenReadWrite;
      s->Runs.clear();
      s->ChainLength = 0;
      s->ChainKnown = true;
    }
    opened_ = true;
    // Root entry ("Root Entry", storage type 5, black, no links, no mini stream) and one
    // empty entry.
    uint8_t entries[256] = {};
    const char* rootName = "Root Entry";
    for (int i = 0; rootName[i]; ++i) {
      const uint16_t u = static_cast<uint8_t>(rootName[i]);
      PutLe16(entries + 2 * i, swap_ ? Swap16(u) : u);
    }
    // The length is in bytes and includes the terminating zero: 10 characters plus 1, times 2, is
    // 22.
    PutLe16(entries + 64, swap_ ? Swap16(22) : 22);
    entries[66] = 5;
    entries[67] = 1;
    // Left sibling, right sibling and child links of both 128-byte entries. Zero would be a valid
    // entry number, so the absence of a link has to be written explicitly.
    for (int off : {68, 72, 76}) {
      Put32(entries + off, NOSTREAM);
      Put32(entries + 128 + off, NOSTREAM);
    }
    Put32(entries + 116, ENDOFCHAIN);
    // The first allocation in an empty file also creates FAT sector 0 at sector 0, so the
    // directory begins at sector 1. The first sector is known only after this write, which is why
    // the header field is set next.
    WriteStream(dir_, entries, sizeof entries);
    header_.FirstDirSector = dir_.FirstSector;
    dir_.Position = 0;
    modified_ = true;
    return true;
  }

  host_->SetPosition(0);
  const int64_t hostSize = host_->GetSize();
  if (hostSize < 512) return false;
  int64_t got = 0;
  HostReadAt(0, raw, 512, got);
  if (got < 512) return false;
  // Byte order comes first, since DecodeHeader needs it for the remaining fields.
  swap_ = Le16(raw + 28) != 0xFFFE;
  DecodeHeader(raw, swap_, header_);
  if (std::memcmp(header_.Signature, kCFBSignature, 8) != 0) return false;
  notes_.clear();
  // The geometry is checked before it sizes anything: a shift of 0 would make a FAT sector
  // hold no entries, 31 a buffer of gigabytes. The version number only names the sector size,
  // and a file whose number says otherwise is laid out as its sector size says (other
  // programs read it so). A small stream is one below the file's own cutoff, as it was
  // written; its bytes stay bounded by the mini stream, which the file's sectors hold.
  const bool geometryOk = (header_.SectorShift == 9 || header_.SectorShift == 12) &&
                          header_.MiniSectorShift == 6 && header_.MiniStreamCutoff != 0;
  if (!geometryOk) Damaged("unsupported sector size.");
  const uint16_t version = header_.SectorShift == 9 ? 3 : 4;
  if (header_.MajorVersion != version)
    notes_.push_back("Compound file of version " + std::to_string(header_.MajorVersion) +
                     " with sectors of " + std::to_string(1u << header_.SectorShift) +
                     " bytes: read as version " + std::to_string(version) + ".");
  if (header_.MiniStreamCutoff != 4096)
    notes_.push_back("Compound file with a mini-stream cutoff of " +
                     std::to_string(header_.MiniStreamCutoff) +
                     " bytes instead of 4096: read as the file says.");
  SetGeometry();
  // A last sector that is cut off still counts. With 512-byte sectors a host of 1300 bytes has 788
  // bytes after the header and so 2 sectors, the second with 276 bytes; reads from it come back
  // short and are handled where they occur.
  const int64_t sectors = hostSize > H_ ? (hostSize - H_ + S_ - 1) / S_ : 0;
  if (sectors >= MAXREGSECT) Damaged("unsupported sector size.");
  numSectors_ = static_cast<uint32_t>(sectors);
  // The order is fixed: the DIFAT locates the FAT sectors, and the FAT is needed to walk the
  // directory, MiniFAT and mini stream chains below.
  LoadDIFAT();
  LoadFAT();
  opened_ = true;

  dir_.FirstSector = header_.FirstDirSector;
  // No size is recorded for this chain, so the walk runs with size 0, which cannot be found too
  // short. The size then follows from the number of sectors; the MiniFAT is handled the same way.
  dir_.Size = 0;
  dir_.ChainKnown = false;
  EnsureChain(dir_);
  dir_.Size = int64_t{dir_.ChainLength} * S_;
  dir_.Position = 0;
  dir_.Mode = fmOpenReadWrite;

  miniFatState_.FirstSector = header_.FirstMiniFATSector;
  miniFatState_.Size = 0;
  miniFatState_.ChainKnown = false;
  EnsureChain(miniFatState_);
  miniFatState_.Size = int64_t{miniFatState_.ChainLength} * S_;
  miniFatState_.Mode = fmOpenReadWrite;
  {
    std::vector<uint8_t> bytes(static_cast<size_t>(miniFatState_.Size));
    miniFatState_.Position = 0;
    const int64_t n = ReadStream(miniFatState_, bytes.data(), miniFatState_.Size);
    miniFatState_.Position = 0;
    // Sized by the bytes that were read, so a MiniFAT cut off by the end of the file simply has
    // fewer entries.
    miniFat_.resize(static_cast<size_t>(n / 4));
    for (size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = Get32(bytes.data() + 4 * i);
  }

  // The root entry gives the mini stream; its chain is walked when first needed. Writers get
  // its size wrong (a size beyond its sectors): what its sectors hold is read, and only a
  // small stream that reaches past that misses bytes.
  mini_.FirstSector = ENDOFCHAIN;
  mini_.Size = 0;
  mini_.ChainKnown = false;
  mini_.Mode = fmOpenReadWrite;
  mini_.Partial = true;
  if (dir_.Size >= 128) {
    uint8_t root[128];
    dir_.Position = 0;
    if (ReadStream(dir_, root, 128) == 128) {
      // Bytes 116 and 120 of the root entry hold first sector and size. If no full entry can be
      // read, the mini stream stays empty.
      mini_.FirstSector = Get32(root + 116);
      mini_.Size = Get32(root + 120);
    }
    dir_.Position = 0;
  }
  miniCacheValid_ = false;
  return true;
}

void TFATIndirect::LoadDIFAT() {
  difat_.assign(std::begin(header_.DIFAT), std::end(header_.DIFAT));
  difatSectors_.clear();
  // One bit per sector of the file. Every page id is checked against numSectors_ before it is
  // used, so a looping or wild chain ends in an exception.
  TVisited visited(numSectors_);
  std::vector<uint8_t> page(S_);
  uint32_t next = header_.FirstDIFATSector;
  while (!IsSectorMarker(next)) {
    if (next >= numSectors_) OutOfRange(next);
    if (!visited.Visit(next)) Loops();
    // Pages beyond the header's count are not read: a valid file has none.
    if (difatSectors_.size() >= header_.NumDIFATSectors) break;
    int64_t got = 0;
    HostReadAt(int64_t{H_} + int64_t{next} * S_, page.data(), S_, got);
    if (got < S_) OutOfRange(next);
    difatSectors_.push_back(next);
    // The last slot is left out because it is the link to the next page. After the loop difat_
    // holds 109 + pages * (E_ - 1) entries, a relation that allocation relies on.
    for (uint32_t i = 0; i + 1 < E_; ++i) difat_.push_back(Get32(page.data() + 4 * i));
    next = Get32(page.data() + 4 * (E_ - 1));
  }
}

void TFATIndirect::LoadFAT() {
  // Only the FAT sectors that describe sectors of the file are needed.
  const uint32_t needed = (numSectors_ + E_ - 1) / E_;
  // Ranges whose FAT sector is absent keep FREESECT. The table is a whole number of FAT sectors
  // long and has one dirty flag for each of them.
  fat_.assign(size_t{needed} * E_, FREESECT);
  fatDirty_.assign(needed, false);
  // FAT sectors that follow one another in the file (as a new file has them) come in one read.
  std::vector<uint8_t> sectors;
  const uint32_t last = std::min<uint32_t>(needed, static_cast<uint32_t>(difat_.size()));
  for (uint32_t k = 0; k < last;) {
    const uint32_t loc = difat_[k];
    // A marker in the DIFAT means that no FAT sector exists for this range; later ones may still
    // exist, so the loop goes on.
    if (IsSectorMarker(loc)) {
      ++k;
      continue;
    }
    if (loc >= numSectors_) OutOfRange(loc);
    uint32_t count = 1;
    // Joins FAT sectors k, k+1, ... as long as their locations also rise by one and stay inside
    // the file. Locations 40, 41, 42, 90 give one read of three sectors and one read of a single
    // sector.
    while (k + count < last && difat_[k + count] == loc + count && loc + count < numSectors_)
      ++count;
    sectors.resize(size_t{count} * S_);
    int64_t got = 0;
    HostReadAt(int64_t{H_} + int64_t{loc} * S_, sectors.data(), int64_t{count} * S_, got);
    if (got < int64_t{count} * S_) OutOfRange(loc + static_cast<uint32_t>(got / S_));
    for (size_t i = 0; i < size_t{count} * E_; ++i)
      fat_[size_t{k} * E_ + i] = Get32(sectors.data() + 4 * i);
    k += count;
  }
}

// Follows FAT links from first and folds neighbouring sectors into runs of first sector, count and
// index within the stream. The chain 5, 6, 7, 20, 21 becomes {5, 3, 0} and {20, 2, 3} with length
// 5. A bad or repeated sector throws, or with partial ends the walk with what was found so far. A
// marker as first gives an empty result.
std::vector<TWCBFSectorRun> TFATIndirect::WalkChain(uint32_t first, uint32_t& length,
                                                    bool partial) const {
  std::vector<TWCBFSectorRun> runs;
  length = 0;
  if (IsSectorMarker(first)) return runs;
  TVisited visited(numSectors_);
  for (uint32_t n = first; !IsSectorMarker(n); n = fat_[n]) {
    const bool outOfRange = n >= numSectors_ || n >= fat_.size();
    const bool loops = !outOfRange && !visited.Visit(n);
    if (partial && (outOfRange || loops)) break;
    if (outOfRange) OutOfRange(n);
    if (loops) Loops();
    if (!runs.empty() && runs.back().First + runs.back().Count == n)
      ++runs.back().Count;
    else
      runs.push_back({n, 1, length});
    ++length;
  }
  return runs;
}

// Walks the chain once and keeps the runs; later calls return at once. A size larger than the
// sectors hold throws for a strict stream and is reduced, with a note, for a partial one.
void TFATIndirect::EnsureChain(TWCBFStreamState& state) {
  if (state.ChainKnown) return;
  state.Runs = WalkChain(state.FirstSector, state.ChainLength, state.Partial);
  state.ChainKnown = true;
  state.RunHint = 0;
  const int64_t held = int64_t{state.ChainLength} * S_;
  if (state.Size > held) {
    if (!state.Partial) ShorterThanSize(state.Name);
    CutShort(state, held);
  }
}

// The note has to be composed before Size changes, as it reports both numbers.
void TFATIndirect::CutShort(TWCBFStreamState& state, int64_t available) {
  notes_.push_back("Damaged compound file: stream \"" + ShownName(state.Name) +
                   "\" is shorter than its size (" + std::to_string(available) + " of " +
                   std::to_string(state.Size) + " bytes): the rest is left out.");
  state.Size = available;
}

// Keeps the runs as WalkChain would build them, so a growing stream need not be walked again. The
// caller has already linked the sector in the FAT.
void TFATIndirect::AppendSector(TWCBFStreamState& state, uint32_t sector) {
  if (state.ChainLength == 0) state.FirstSector = sector;
  if (!state.Runs.empty() && state.Runs.back().First + state.Runs.back().Count == sector)
    ++state.Runs.back().Count;
  else
    state.Runs.push_back({sector, 1, state.ChainLength});
  ++state.ChainLength;
}

// Finds the run that holds sector number index of the stream; index must be below ChainLength.
// Sequential access hits the remembered run or the one after it, other access searches by Index.
// The reference becomes invalid when AppendSector adds a run.
const TWCBFSectorRun& TFATIndirect::RunOf(TWCBFStreamState& state, uint32_t index) {
  auto inRun = [&](size_t r) {
    return r < state.Runs.size() && index >= state.Runs[r].Index &&
           index - state.Runs[r].Index < state.Runs[r].Count;
  };
  if (!inRun(state.RunHint)) {
    if (inRun(state.RunHint + 1)) {
      ++state.RunHint;
    } else {
      // The search yields the first run that starts after index, so the one before it holds index.
      // With runs starting at 0 and 3, index 4 yields the end, and the step back gives run 1.
      auto it = std::upper_bound(state.Runs.begin(), state.Runs.end(), index,
                                 [](uint32_t i, const TWCBFSectorRun& r) { return i < r.Index; });
      state.RunHint = static_cast<size_t>(it - state.Runs.begin()) - 1;
    }
  }
  return state.Runs[state.RunHint];
}

// ---------------------------------------------------------------------------------------------
// Allocation

void TFATIndirect::SetFAT(uint32_t sector, uint32_t value) {
  // The entry must already exist, so callers cover its FAT sector first. The dirty flag belongs to
  // the FAT sector that holds the entry, not to the sector described.
  fat_[sector] = value;
  fatDirty_[sector / E_] = true;
  modified_ = true;
}

void TFATIndirect::CoverFATSector(uint32_t k) {
  // FAT sectors that describe only sectors past the end of the file were not loaded: all
  // their entries are free.
  const size_t need = (size_t{k} + 1) * E_;
  if (fat_.size() < need) {
    fat_.resize(need, FREESECT);
    fatDirty_.resize(k + 1, false);
  }
}

// Creates FAT sector k at the given location, which lies in the range that sector k itself
// describes. The range is set to free before the location is marked, so nothing in it may be in
// use yet. The first 109 locations are mirrored in the header.
void TFATIndirect::CreateFATSector(uint32_t k, uint32_t location) {
  const size_t need = (size_t{k} + 1) * E_;
  CoverFATSector(k);
  std::fill(fat_.begin() + static_cast<ptrdiff_t>(size_t{k} * E_),
            fat_.begin() + static_cast<ptrdiff_t>(need), FREESECT);
  difat_[k] = location;
  if (k < 109) header_.DIFAT[k] = location;
  ++header_.NumFATSectors;
  numSectors_ = std::max(numSectors_, location + 1);
  SetFAT(location, FATSECT);
}

void TFATIndirect::AddDIFATSector() {
  const uint32_t p = static_cast<uint32_t>(difatSectors_.size()) + 1;
  // This is the first sector that the existing DIFAT cannot describe, so it cannot be taken. With
  // 512-byte sectors page 1 goes to 13952 and page 2 to 13952 + 128 * 127 = 30208.
  const uint64_t s64 = uint64_t{N0_} + uint64_t{p - 1} * E_ * (E_ - 1);
  if (s64 + E_ >= MAXREGSECT) throw EReVuriradedozWriter("Compound file is full");
  const uint32_t s = static_cast<uint32_t>(s64);
  if (p == 1) header_.FirstDIFATSector = s;
  difatSectors_.push_back(s);
  difat_.resize(difat_.size() + E_ - 1, FREESECT);
  header_.NumDIFATSectors = static_cast<uint32_t>(difatSectors_.size());
  modified_ = true;
  // Its first FAT sector describes s itself and sits right after it.
  const uint32_t k = static_cast<uint32_t>(s / E_);
  // Has to come before the next line: it makes the entries for this range and resets them to free,
  // which would erase a mark set earlier.
  CreateFATSector(k, s + 1);
  SetFAT(s, DIFSECT);
  numSectors_ = std::max(numSectors_, s + 2);
}

// Marks the sector with value, normally the end of the chain, and makes the former last sector
// point to it. A marker as previous means that the chain starts here.
uint32_t TFATIndirect::TakeSector(uint32_t sector, uint32_t previous, uint32_t value) {
  SetFAT(sector, value);
  if (!IsSectorMarker(previous)) SetFAT(previous, sector);
  numSectors_ = std::max(numSectors_, sector + 1);
  return sector;
}

// Returns a free sector already linked into the FAT. A hint of 0 means no preference. The order of
// choice is the sector after the hint, another free one in the same FAT range, the lowest free one
// elsewhere, and finally a new DIFAT page.
uint32_t TFATIndirect::AllocateSector(uint32_t hint, uint32_t previous, uint32_t value) {
  for (;;) {
    // A growing chain stays contiguous where it can.
    if (hint != 0 && !IsSectorMarker(hint) && (hint + 1) / E_ < difat_.size()) {
      const uint32_t k = (hint + 1) / E_;
      // Creating the FAT sector uses the first sector of its range. With 128 entries and hint 127,
      // FAT sector 1 lands on 128, so the loop below returns 129 and the chain has a one-sector
      // gap there.
      if (IsSectorMarker(difat_[k])) CreateFATSector(k, k * E_);
      CoverFATSector(k);
      if (fat_[hint + 1] == FREESECT) return TakeSector(hint + 1, previous, value);
      for (uint32_t n = k * E_; n < (k + 1) * E_; ++n)
        if (fat_[n] == FREESECT) return TakeSector(n, previous, value);
    }
    // Full search: the lowest free entry of the FAT sectors in DIFAT order; a FAT sector not
    // created yet counts as free and is created.
    for (uint64_t n = searchFrom_; n / E_ < difat_.size(); ++n) {
      const uint32_t k = static_cast<uint32_t>(n / E_);
      CoverFATSector(k);
      if (IsSectorMarker(difat_[k])) {
        CreateFATSector(k, k * E_);
        searchFrom_ = k * E_;
        for (uint32_t m = k * E_; m < (k + 1) * E_; ++m)
          if (fat_[m] == FREESECT) return TakeSector(m, previous, value);
      }
      if (fat_[n] == FREESECT) {
        searchFrom_ = static_cast<uint32_t>(n);
        return TakeSector(static_cast<uint32_t>(n), previous, value);
      }
      // Entries below searchFrom_ are known to be taken, which spares repeated scans; FreeChain
      // lowers it when it frees sectors.
      searchFrom_ = static_cast<uint32_t>(n + 1);
    }
    AddDIFATSector();
    // Entry 0 of the new page is the FAT sector just made. As the hint, it lets the next pass take
    // the sector right after it.
    hint = difat_[difat_.size() - (E_ - 1)];
  }
}

void TFATIndirect::PlaceTablesAfter(int64_t bytes) {
  // Reserves the FAT and DIFAT sectors for a stream of this size behind its future end. Without
  // that, allocation would put a FAT sector at the start of each new range and split the stream
  // into many runs.
  if (!opened_ || IsSmallStream(bytes)) return;
  const uint64_t first = numSectors_;  // the stream takes the lowest free sectors from here
  const uint64_t n = (static_cast<uint64_t>(bytes) + S_ - 1) / S_;
  const uint64_t pagesHad = difatSectors_.size();
  // FAT sectors below k that do not exist yet.
  auto missing = [&](uint64_t k) {
    uint64_t m = 0;
    for (uint64_t i = 0; i < k; ++i) m += i >= difat_.size() || IsSectorMarker(difat_[i]);
    return m;
  };
  // The tables describe the stream and themselves: grow them until they cover their own end.
  uint64_t fat = 0, pages = pagesHad, end = first + n;
  // Each table sector added moves the end, which may call for more tables. With 512-byte sectors,
  // 2 sectors in use and 1 MiB to write, end is 2 + 2048 = 2050, which needs 17 FAT sectors. One
  // exists, so end becomes 2066; 17 still suffice and the loop stops.
  for (;;) {
    const uint64_t needFat = (end + E_ - 1) / E_;
    const uint64_t needPages = needFat > 109 ? (needFat - 109 + E_ - 2) / (E_ - 1) : 0;
    if (needFat <= fat && needPages <= pages) break;
    fat = std::max(fat, needFat);
    pages = std::max(pages, needPages);
    end = first + n + missing(fat) + (pages - pagesHad);
    // Past this the ordinary allocation reports the full file.
    if (end + E_ >= MAXREGSECT) return;
  }
  uint32_t at = static_cast<uint32_t>(first + n);
  // Entries up to the last reserved sector must exist before SetFAT marks them. Nothing was
  // changed before this point, so the early return above leaves the tables as they were.
  CoverFATSector(static_cast<uint32_t>((end - 1) / E_));
  for (uint64_t p = pagesHad; p < pages; ++p) {
    difat_.resize(difat_.size() + E_ - 1, FREESECT);
    // A placeholder until the loop below assigns the location. The DIFAT is lengthened first
    // because the FAT loop indexes it up to fat.
    difatSectors_.push_back(0);
  }
  for (uint32_t k = 0; k < fat; ++k) {
    if (!IsSectorMarker(difat_[k])) continue;
    difat_[k] = at;
    if (k < 109) header_.DIFAT[k] = at;
    ++header_.NumFATSectors;
    // Written at the flush even when nothing it describes is ever taken.
    fatDirty_[k] = true;
    SetFAT(at++, FATSECT);
  }
  for (uint64_t p = pagesHad; p < pages; ++p) {
    // Pages follow the FAT sectors, so the reserved block is all FAT sectors first and then all
    // DIFAT sectors.
    difatSectors_[p] = at;
    if (p == 0) header_.FirstDIFATSector = at;
    SetFAT(at++, DIFSECT);
  }
  header_.NumDIFATSectors = static_cast<uint32_t>(difatSectors_.size());
  numSectors_ = std::max(numSectors_, at);
}

// ---------------------------------------------------------------------------------------------
// Streams

void TFATIndirect::OpenStream(TWCBFStreamState& state, uint32_t firstSector, int64_t size,
                              uint16_t mode, const std::string& name, bool partial) {
  // Resets the state completely, so it may be reused for another stream. For a small stream
  // firstSector is a mini sector number, otherwise a sector number; the size decides which.
  // Contents or chain are loaded here, so a damaged stream is reported when it is opened.
  state.FirstSector = firstSector;
  state.Position = 0;
  state.Size = size;
  state.Written = false;
  state.Mode = mode;
  state.Memory.reset();
  state.Runs.clear();
  state.ChainLength = 0;
  state.ChainKnown = false;
  state.Internal = false;
  state.Name = name;
  state.RunHint = 0;
  state.Partial = partial;
  if (IsSmallStream(size)) {
    state.Memory = std::make_unique<TMemoryStream>();
    LoadSmallStream(state);
  } else {
    EnsureChain(state);
  }
}

void TFATIndirect::EnsureMiniStreamLoaded() {
  if (miniCacheValid_) return;
  // May reduce mini_.Size to what the chain holds, so it has to run before the cache is sized by
  // it.
  EnsureChain(mini_);
  miniCache_.assign(static_cast<size_t>(mini_.Size), '\0');
  const int64_t pos = mini_.Position;
  mini_.Position = 0;
  const int64_t n = ReadStream(mini_, miniCache_.data(), mini_.Size);
  // Restores the position, since loading the cache is not meant to move the mini stream for
  // others.
  mini_.Position = pos;
  if (n < mini_.Size) {
    CutShort(mini_, n);
    miniCache_.resize(static_cast<size_t>(n));
  }
  miniCacheValid_ = true;
}

void TFATIndirect::LoadSmallStream(TWCBFStreamState& state) {
  if (state.Size <= 0) return;
  EnsureMiniStreamLoaded();
  // Mini sectors that exist: described by the MiniFAT and present in the mini stream.
  const uint64_t inStream = (miniCache_.size() + 63) / 64;
  // Both limits are needed: a mini sector without a MiniFAT entry has no link to follow, and one
  // beyond the mini stream has no bytes.
  const uint64_t count = std::min<uint64_t>(miniFat_.size(), inStream);
  std::string data;
  int64_t remaining = state.Size;
  TVisited visited(static_cast<size_t>(count));
  uint32_t m = state.FirstSector;
  for (; !IsSectorMarker(m) && remaining > 0; m = miniFat_[m]) {
    if (m >= count) {
      if (state.Partial) break;
      OutOfRange(m);
    }
    if (!visited.Visit(m)) {
      if (state.Partial) break;
      Loops();
    }
    const size_t off = size_t{m} * 64;
    const size_t want = std::min<size_t>(64, static_cast<size_t>(remaining));
    // The last mini sector may be incomplete. In a mini stream of 100 bytes, mini sector 1 has
    // only 36, and copying ends there.
    const size_t n = std::min(want, miniCache_.size() - off);
    // The size comes from the file, so the reservation is limited by the bytes that actually
    // exist.
    if (data.empty()) data.reserve(std::min(static_cast<size_t>(state.Size), miniCache_.size()));
    data.append(miniCache_, off, n);
    remaining -= static_cast<int64_t>(n);
    if (n < want) break;
  }
  if (remaining > 0) {
    if (!state.Partial) ShorterThanSize(state.Name);
    CutShort(state, state.Size - remaining);
  }
  state.Memory = std::make_unique<TMemoryStream>(std::move(data));
}

// Returns the number of bytes read, which may be less than count: reading stops at Size, at the
// end of the chain or at the end of the host. A position at or past the end gives 0.
int64_t TFATIndirect::ReadStream(TWCBFStreamState& state, void* buffer, int64_t count) {
  if (count < 1) return 0;
  if (state.Mode == fmOpenWrite && !state.Internal)
    throw EStreamError("Stream can not be read, open for write only");
  if (state.Position >= state.Size) return 0;
  if (state.Memory) {
    state.Memory->Seek(state.Position, soBeginning);
    const int64_t n = state.Memory->Read(buffer, std::min(count, state.Size - state.Position));
    state.Position += n;
    return n;
  }
  EnsureChain(state);
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t remaining = std::min(count, state.Size - state.Position);
  int64_t done = 0;
  while (remaining > 0) {
    const uint64_t index = static_cast<uint64_t>(state.Position) / S_;
    if (index >= state.ChainLength) break;
    const TWCBFSectorRun& run = RunOf(state, static_cast<uint32_t>(index));
    const int64_t runEnd = (int64_t{run.Index} + run.Count) * S_;
    const int64_t chunk = std::min(remaining, runEnd - state.Position);
    // Example with 512-byte sectors: position 2000 is byte 464 of stream sector 3. If run {20, 2,
    // 3} holds it, the offset is 512 + 20 * 512 + 464 = 11216, and up to 2560 - 2000 = 560 bytes
    // can be read in one call.
    const int64_t offset = int64_t{H_} + (int64_t{run.First} + int64_t(index - run.Index)) * S_ +
                           state.Position % S_;
    int64_t got = 0;
    HostReadAt(offset, p + done, chunk, got);
    state.Position += got;
    done += got;
    remaining -= got;
    if (got < chunk) break;
  }
  return done;
}

bool TFATIndirect::MapStream(TWCBFStreamState& state, TOLEBytes& bytes) {
  // Below this, copying the stream costs less than setting up a mapping.
  constexpr int64_t kMinMapped = int64_t{1} << 20;
  // False means that the stream has to be read instead. A stream written through this state is not
  // mapped, nor is one held in memory.
  if (hostFd_ < 0 || state.Memory || state.Written || state.Size < kMinMapped) return false;
  EnsureChain(state);
  struct stat st;
  if (::fstat(hostFd_, &st) != 0) return false;
  std::vector<TOLEFilePiece> pieces;
  int64_t covered = 0;
  for (const TWCBFSectorRun& run : state.Runs) {
    if (covered >= state.Size) break;
    const int64_t start = int64_t{run.Index} * S_;
    // Pieces must cover the stream from byte 0 without holes.
    if (start != covered) return false;
    const int64_t length = std::min(int64_t{run.Count} * S_, state.Size - start);
    const int64_t offset = int64_t{H_} + int64_t{run.First} * S_;
    // Touching a mapped page past the end of the file is fatal, so such a stream is read.
    if (offset + length > st.st_size) return false;
    pieces.push_back({start, offset, length});
    covered += length;
  }
  return covered == state.Size && bytes.MapFile(hostFd_, pieces, static_cast<size_t>(state.Size));
}

// Writes into the sector chain: fills a gap, extends the chain, then sends the data in pieces that
// each lie in one run.
int64_t TFATIndirect::WriteRegular(TWCBFStreamState& state, const uint8_t* p, int64_t count) {
  EnsureChain(state);
  // A write past the end zero-fills the gap first.
  if (state.Position > state.Size) {
    const int64_t target = state.Position;
    state.Position = state.Size;
    static const std::vector<uint8_t> zeros(65536, 0);
    while (state.Position < target) {
      const int64_t n = std::min<int64_t>(target - state.Position, static_cast<int64_t>(zeros.size()));
      // The recursion goes one level deep, because Position equals Size in the inner call. With
      // Size 1000 and Position 3000 it writes 2000 zeros, and Position is back at 3000 afterwards.
      WriteRegular(state, zeros.data(), n);
    }
  }
  // Sectors are allocated only for bytes that are written.
  const int64_t end = state.Position + count;
  const uint64_t needed = (static_cast<uint64_t>(end) + S_ - 1) / S_;
  while (state.ChainLength < needed) {
    const uint32_t last =
        state.ChainLength ? state.Runs.back().First + state.Runs.back().Count - 1 : ENDOFCHAIN;
    // The last sector serves as hint, to keep the chain contiguous, and as the one to link from.
    // An empty chain passes a marker, so nothing is linked.
    const uint32_t n = AllocateSector(IsSectorMarker(last) ? 0 : last, last, ENDOFCHAIN);
    AppendSector(state, n);
  }
  std::vector<THostSegment> segments;
  int64_t done = 0;
  while (done < count) {
    const uint32_t index = static_cast<uint32_t>(static_cast<uint64_t>(state.Position) / S_);
    const TWCBFSectorRun& run = RunOf(state, index);
    const int64_t runEnd = (int64_t{run.Index} + run.Count) * S_;
    const int64_t chunk = std::min(count - done, runEnd - state.Position);
    const int64_t offset =
        int64_t{H_} + (int64_t{run.First} + (index - run.Index)) * int64_t{S_} + state.Position % S_;
    segments.push_back({offset, p + done, chunk});
    state.Position += chunk;
    done += chunk;
  }
  WriteSegments(segments);
  state.Size = std::max(state.Size, state.Position);
  // The cached copy no longer matches the file and is loaded again when a small stream is next
  // read.
  if (&state == &mini_) miniCacheValid_ = false;
  return count;
}

// Turns a small stream into a regular one when it reaches the cutoff. FirstSector changes its
// meaning from mini sector to sector, so the mini chain is freed and the field reset before the
// contents are written from byte 0. The position is restored so that the pending write continues
// where it was.
void TFATIndirect::MoveOut(TWCBFStreamState& state) {
  std::string data = state.Memory->TakeData();
  state.Memory.reset();
  if (!IsSectorMarker(state.FirstSector)) FreeMiniChain(state.FirstSector, FREESECT);
  const int64_t position = state.Position;
  state.FirstSector = ENDOFCHAIN;
  state.Runs.clear();
  state.ChainLength = 0;
  state.ChainKnown = true;
  state.Position = state.Size = 0;
  WriteRegular(state, reinterpret_cast<const uint8_t*>(data.data()),
               static_cast<int64_t>(data.size()));
  state.Position = position;
}

int64_t TFATIndirect::WriteStream(TWCBFStreamState& state, const void* buffer, int64_t count) {
  if (count < 1) return 0;
  if (state.Mode == fmOpenRead && !state.Internal)
    throw EStreamError("Stream can not be written, open for read only");
  state.Written = true;
  if (state.Memory) {
    // The size after the write decides. With a cutoff of 4096, adding 95 bytes to 4000 stays in
    // memory, while 96 bytes reach 4096 and move the stream out.
    if (std::max(state.Size, state.Position + count) < header_.MiniStreamCutoff) {
      state.Memory->Seek(state.Position, soBeginning);  // zero-fills a gap
      state.Memory->WriteBuffer(buffer, count);
      state.Position += count;
      state.Size = state.Memory->GetSize();
      return count;
    }
    MoveOut(state);
  }
  return WriteRegular(state, static_cast<const uint8_t*>(buffer), count);
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end. Moving past the
// end is allowed: a read there gives 0 bytes, and a write fills the gap with zeros.
int64_t TFATIndirect::SeekStream(TWCBFStreamState& state, int64_t offset, uint16_t origin) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = state.Position; break;
    case 2: base = state.Size; break;
    default: throw EReVuriradedoz("Invalid Seek mode");
  }
  if (offset < 0 && base + offset < 0)
    throw EStreamError("Trying to move to before beginning of stream.");
  state.Position = base + offset;
  return state.Position;
}

// Stores a small stream that was written; regular streams are already in the host. Afterwards
// FirstSector holds the new first mini sector, or the end marker if the stream is empty.
void TFATIndirect::CloseStream(TWCBFStreamState& state) {
  if (!state.Memory) return;
  std::unique_ptr<TMemoryStream> memory = std::move(state.Memory);
  if (!state.Written) return;
  // The old mini chain (a stream opened from the file and rewritten) is given back first.
  if (!IsSectorMarker(state.FirstSector)) FreeMiniChain(state.FirstSector, FREESECT);
  state.FirstSector = ENDOFCHAIN;
  std::string data = memory->TakeData();
  if (data.empty()) return;
  const uint32_t k = static_cast<uint32_t>((data.size() + 63) / 64);
  // Mini sectors are written whole: 100 bytes take 2 of them and are padded to 128. Size keeps the
  // real length.
  data.resize(size_t{k} * 64, '\0');
  const std::vector<uint32_t> sectors = AllocateMiniSectors(k);
  // Consecutive mini sectors go to the mini stream in one write.
  for (uint32_t i = 0; i < k;) {
    uint32_t j = i + 1;
    while (j < k && sectors[j] == sectors[j - 1] + 1) ++j;
    SeekStream(mini_, int64_t{sectors[i]} * 64, 0);
    WriteStream(mini_, data.data() + size_t{i} * 64, int64_t{j - i} * 64);
    i = j;
  }
  state.FirstSector = sectors[0];
}

// Takes the lowest k free mini sectors, links them in order and writes the MiniFAT. The table
// grows by E_ entries at a time, which is one sector of it.
std::vector<uint32_t> TFATIndirect::AllocateMiniSectors(uint32_t k) {
  std::vector<uint32_t> taken;
  taken.reserve(k);
  for (size_t m = 0; taken.size() < k; ++m) {
    if (m >= miniFat_.size()) miniFat_.resize(miniFat_.size() + E_, FREESECT);
    if (miniFat_[m] == FREESECT) taken.push_back(static_cast<uint32_t>(m));
  }
  for (size_t i = 0; i < taken.size(); ++i)
    miniFat_[taken[i]] = i + 1 < taken.size() ? taken[i + 1] : ENDOFCHAIN;
  WriteMiniFAT();
  return taken;
}

// Rewrites the whole table from its start. The table does not shrink, so the old contents are
// fully covered.
void TFATIndirect::WriteMiniFAT() {
  std::vector<uint8_t> bytes(miniFat_.size() * 4);
  for (size_t i = 0; i < miniFat_.size(); ++i) Put32(bytes.data() + 4 * i, miniFat_[i]);
  miniFatState_.Position = 0;
  WriteStream(miniFatState_, bytes.data(), static_cast<int64_t>(bytes.size()));
  miniFatState_.Position = 0;
}

void TFATIndirect::FreeChain(uint32_t firstSector, uint32_t value) {
  uint32_t length = 0;
  // The runs are collected before the first entry changes, because freeing overwrites the links
  // that the walk follows.
  const std::vector<TWCBFSectorRun> runs = WalkChain(firstSector, length);
  for (const TWCBFSectorRun& r : runs) {
    for (uint32_t i = 0; i < r.Count; ++i) SetFAT(r.First + i, value);
    if (value == FREESECT) searchFrom_ = std::min(searchFrom_, r.First);
  }
}

void TFATIndirect::FreeMiniChain(uint32_t firstMiniSector, uint32_t value) {
  std::vector<uint32_t> chain;
  TVisited visited(miniFat_.size());
  for (uint32_t m = firstMiniSector; !IsSectorMarker(m); m = miniFat_[m]) {
    // The chain is checked to its end before any entry is changed, so an exception leaves miniFat_
    // as it was.
    if (m >= miniFat_.size()) throw EReVuriradedozReader("MiniFAT internal structure damaged");
    if (!visited.Visit(m)) Loops();
    chain.push_back(m);
  }
  if (chain.empty()) return;
  for (uint32_t m : chain) miniFat_[m] = value;
  WriteMiniFAT();
}

// ---------------------------------------------------------------------------------------------
// Write-back

void TFATIndirect::Flush() {
  // Writes the tables that are still in memory: changed FAT sectors, then the DIFAT pages, then
  // the header that leads to them. Stream data, directory and MiniFAT went out when they were
  // written.
  if (!opened_) return;
  std::vector<uint8_t> sector(S_);
  for (uint32_t k = 0; k < fatDirty_.size(); ++k) {
    if (!fatDirty_[k] || k >= difat_.size() || IsSectorMarker(difat_[k])) continue;
    for (uint32_t i = 0; i < E_; ++i) Put32(sector.data() + 4 * i, fat_[size_t{k} * E_ + i]);
    HostWriteAt(int64_t{H_} + int64_t{difat_[k]} * S_, sector.data(), S_);
    fatDirty_[k] = false;
    modified_ = true;
  }
  if (!modified_) return;
  for (size_t p = 0; p < difatSectors_.size(); ++p) {
    const size_t base = 109 + p * (E_ - 1);
    for (uint32_t i = 0; i + 1 < E_; ++i)
      Put32(sector.data() + 4 * i, base + i < difat_.size() ? difat_[base + i] : FREESECT);
    Put32(sector.data() + 4 * (E_ - 1),
          p + 1 < difatSectors_.size() ? difatSectors_[p + 1] : ENDOFCHAIN);
    HostWriteAt(int64_t{H_} + int64_t{difatSectors_[p]} * S_, sector.data(), S_);
  }
  // The first 109 entries live in the header. It also takes the current start of directory and
  // MiniFAT, which may have moved since opening.
  for (int i = 0; i < 109; ++i) header_.DIFAT[i] = difat_[static_cast<size_t>(i)];
  header_.FirstDirSector = dir_.FirstSector;
  header_.FirstMiniFATSector = miniFatState_.FirstSector;
  header_.NumMiniFATSectors = static_cast<uint32_t>(miniFatState_.Size / S_);
  uint8_t raw[512];
  EncodeHeader(header_, swap_, raw);
  HostWriteAt(0, raw, 512);
  const int64_t size = host_->GetSize();
  // Extends the host to a whole number of sectors. With 512-byte sectors, a size of 1300 leaves
  // 276 bytes in the last sector and adds 236. A host shorter than the header area is filled up to
  // sector 0.
  if (size > H_ && (size - H_) % S_ != 0) {
    const std::vector<uint8_t> pad(static_cast<size_t>(S_ - (size - H_) % S_), 0xFF);
    HostWriteAt(size, pad.data(), static_cast<int64_t>(pad.size()));
  } else if (size < H_) {
    const std::vector<uint8_t> pad(static_cast<size_t>(H_ - size), 0xFF);
    HostWriteAt(size, pad.data(), static_cast<int64_t>(pad.size()));
  }
  // Reached when all writes succeeded; after an exception the flag stays set, and the next Flush
  // writes DIFAT pages and header again.
  modified_ = false;
}

}  // namespace orla
