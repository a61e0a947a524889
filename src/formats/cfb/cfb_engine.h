// The compound-file engine: the sector file system of an OLE2 compound file (header, FAT with
// its DIFAT, MiniFAT, mini stream, directory) on a seekable host stream. It knows nothing of
// names or paths; the OLE layer keeps the directory entries and drives it with a stream's first
// sector and size.
//
// At mount the header, DIFAT, the whole FAT and the MiniFAT are loaded and checked once. A stream
// is held as runs of consecutive sectors, so transfers go to the host one run at a time. Every
// chain walk is bounded: a sector id past the file, or a second visit of a sector, is damage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/cfb/stream_bytes.h"

namespace orla {

inline constexpr uint32_t FREESECT = 0xFFFFFFFF;
inline constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
inline constexpr uint32_t FATSECT = 0xFFFFFFFD;
inline constexpr uint32_t DIFSECT = 0xFFFFFFFC;
inline constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
// Values from here up are markers, never sector numbers.
inline constexpr uint32_t MAXREGSECT = 0xFFFFFFF0;

inline bool IsSectorMarker(uint32_t v) { return v >= MAXREGSECT; }

// The 512-byte header, in host order while the file is open.
struct TCFBHeader {
  uint8_t Signature[8] = {};
  uint8_t ClassId[16] = {};
  uint16_t MinorVersion = 0;
  uint16_t MajorVersion = 0;
  uint16_t ByteOrder = 0;
  uint16_t SectorShift = 0;
  uint16_t MiniSectorShift = 0;
  uint8_t Reserved[6] = {};
  uint32_t NumDirSectors = 0;
  uint32_t NumFATSectors = 0;
  uint32_t FirstDirSector = 0;
  uint32_t TransactionSignature = 0;
  uint32_t MiniStreamCutoff = 0;
  uint32_t FirstMiniFATSector = 0;
  uint32_t NumMiniFATSectors = 0;
  uint32_t FirstDIFATSector = 0;
  uint32_t NumDIFATSectors = 0;
  uint32_t DIFAT[109] = {};
};

inline constexpr uint8_t kCFBSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A run of consecutive sectors of a chain: sectors First .. First+Count-1 hold the chain's
// sectors Index .. Index+Count-1.
struct TWCBFSectorRun {
  uint32_t First = 0;
  uint32_t Count = 0;
  uint32_t Index = 0;
};

// One open stream.
struct TWCBFStreamState {
  uint32_t FirstSector = ENDOFCHAIN;  // the first mini sector for a small stream
  int64_t Position = 0;
  int64_t Size = 0;
  bool Written = false;
  uint16_t Mode = fmOpenRead;
  // A small stream's bytes while it is open.
  std::unique_ptr<TMemoryStream> Memory;
  // The regular chain, once walked.
  std::vector<TWCBFSectorRun> Runs;
  uint32_t ChainLength = 0;
  bool ChainKnown = false;
  bool Internal = false;  // directory, MiniFAT or mini stream: always regular, any mode
  std::string Name;       // for messages
  size_t RunHint = 0;     // the run of the last transfer
  // Read as far as the file holds it: a chain shorter than the size, or broken by a bad link,
  // ends the stream there (Size is cut, the engine notes it) instead of raising.
  bool Partial = false;
};

class TFATIndirect {
 public:
  explicit TFATIndirect(TStream* host);
  virtual ~TFATIndirect();
  TFATIndirect(const TFATIndirect&) = delete;
  TFATIndirect& operator=(const TFATIndirect&) = delete;

  // createNew false: reads an existing file; false when the host is not a compound file
  // (shorter than 512 bytes or another signature). Raises EReVuriradedozReader for a sector
  // geometry it cannot read and for a damaged DIFAT or FAT; a version number that does not
  // match the sector size, or a mini-stream cutoff other than 4096, is noted and read as the
  // geometry says. createNew true: writes the skeleton of a new file (header, root entry and
  // one empty entry).
  bool OpenFile(bool createNew);

  // Prepares a stream whose first sector and size come from its directory entry. A small
  // stream is loaded into memory; a regular stream's chain is walked and checked. Raises
  // EReVuriradedozReader when the size exceeds what the chain holds, unless partial is set:
  // then the stream ends where its bytes end, and the engine notes it.
  void OpenStream(TWCBFStreamState& state, uint32_t firstSector, int64_t size, uint16_t mode,
                  const std::string& name = std::string(), bool partial = false);
  int64_t ReadStream(TWCBFStreamState& state, void* buffer, int64_t count);
  // A large regular stream of a file host, whole, mostly mapped from the file (see TOLEBytes).
  // False when the stream is small, the host is no file, a piece of it lies past the file's
  // end (ReadStream reports that) or the mapping fails.
  bool MapStream(TWCBFStreamState& state, TOLEBytes& bytes);
  int64_t WriteStream(TWCBFStreamState& state, const void* buffer, int64_t count);
  // origin 0 from the start, 1 from the position, 2 from the size.
  int64_t SeekStream(TWCBFStreamState& state, int64_t offset, uint16_t origin);
  // Stores a written small stream in fresh mini sectors and releases its memory copy.
  void CloseStream(TWCBFStreamState& state);
  bool IsSmallStream(int64_t size) const { return size < header_.MiniStreamCutoff; }

  void FreeChain(uint32_t firstSector, uint32_t value);
  void FreeMiniChain(uint32_t firstMiniSector, uint32_t value);

  // A regular stream of about `bytes` bytes is written next: the FAT and DIFAT sectors that
  // will describe it are placed now, behind the room it takes, so that its sectors follow one
  // another without a break and a reader can take it in one piece. Nothing for a small stream.
  void PlaceTablesAfter(int64_t bytes);

  // Writes back what changed: FAT and DIFAT sectors, then the header, and pads the host to a
  // whole number of sectors. Nothing is written when nothing changed.
  void Flush();

  TWCBFStreamState& DirectoryState() { return dir_; }
  TWCBFStreamState& MiniStreamState() { return mini_; }
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  bool ByteSwapped() const { return swap_; }
  uint32_t SectorSize() const { return S_; }
  uint32_t HeaderSize() const { return H_; }
  const TCFBHeader& Header() const { return header_; }
  // FAT entry of a sector (FREESECT beyond the table).
  uint32_t FATEntry(uint32_t sector) const {
    return sector < fat_.size() ? fat_[sector] : FREESECT;
  }
  uint32_t MiniFATEntry(uint32_t sector) const {
    return sector < miniFat_.size() ? miniFat_[sector] : FREESECT;
  }
  size_t MiniFATCount() const { return miniFat_.size(); }
  // What was read past rather than refused (an odd header, a stream cut short), one line each.
  const std::vector<std::string>& Notes() const { return notes_; }

 protected:
  // Called once with the prepared header of a new file before it is first written.
  virtual void FixupHeader(TCFBHeader&) {}

 private:
  void SetGeometry();
  void LoadDIFAT();
  void LoadFAT();
  void WriteHeader();
  uint32_t AllocateSector(uint32_t hint, uint32_t previous, uint32_t value);
  uint32_t TakeSector(uint32_t sector, uint32_t previous, uint32_t value);
  void CreateFATSector(uint32_t k, uint32_t location);
  void CoverFATSector(uint32_t k);
  void AddDIFATSector();
  void SetFAT(uint32_t sector, uint32_t value);
  // Walks a FAT chain; bounded by the file's sectors, each visited once. A link out of range
  // or back into the chain raises, or with partial ends the chain there.
  std::vector<TWCBFSectorRun> WalkChain(uint32_t first, uint32_t& length,
                                        bool partial = false) const;
  // Cuts a partial stream to the bytes it has and notes it.
  void CutShort(TWCBFStreamState& state, int64_t available);
  void EnsureChain(TWCBFStreamState& state);
  void AppendSector(TWCBFStreamState& state, uint32_t sector);
  // The run holding the chain's sector index (index < ChainLength).
  const TWCBFSectorRun& RunOf(TWCBFStreamState& state, uint32_t index);
  int64_t WriteRegular(TWCBFStreamState& state, const uint8_t* p, int64_t count);
  void MoveOut(TWCBFStreamState& state);
  void LoadSmallStream(TWCBFStreamState& state);
  void EnsureMiniStreamLoaded();
  std::vector<uint32_t> AllocateMiniSectors(uint32_t k);
  void WriteMiniFAT();
  uint32_t Get32(const uint8_t* p) const;
  void Put32(uint8_t* p, uint32_t v) const;
  void HostReadAt(int64_t offset, void* buffer, int64_t count, int64_t& got);
  void HostWriteAt(int64_t offset, const void* buffer, int64_t count);
  struct THostSegment {
    int64_t Offset;
    const uint8_t* Data;
    int64_t Length;
  };
  void WriteSegments(const std::vector<THostSegment>& segments);
  // The bytes of a FAT or DIFAT sector as they stand; false for any other sector.
  bool SectorImage(uint32_t sector, std::vector<uint8_t>& image);

  TStream* host_;
  int hostFd_ = -1;  // the descriptor of a file host
  TCFBHeader header_;
  bool swap_ = false;
  bool modified_ = false;
  bool opened_ = false;
  uint32_t S_ = 512, E_ = 128, H_ = 512, N0_ = 109 * 128;
  uint32_t numSectors_ = 0;   // sector ids below this exist (in the file or allocated)
  uint32_t searchFrom_ = 0;   // no free sector below this one
  std::vector<uint32_t> difat_;         // FAT sector locations, FAT sector k at k
  std::vector<uint32_t> difatSectors_;  // where DIFAT pages 1, 2, ... are stored
  std::vector<uint32_t> fat_;
  std::vector<bool> fatDirty_;
  std::vector<uint32_t> miniFat_;
  std::string miniCache_;  // the mini stream's bytes, loaded at the first small-stream read
  bool miniCacheValid_ = false;
  TWCBFStreamState dir_, miniFatState_, mini_;
  std::vector<std::string> notes_;
};

}  // namespace orla
