// The OLE layer: a compound file presented as folders and files. It holds the directory in
// memory, finds entries by path, creates streams, keeps the table of open streams and drives
// the engine for every transfer. Paths are UTF-8 with "/" separators; names compare without
// case, as the format has it ("BOOK" and "Book" are one name).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orla/formats/cfb/cfb_engine.h"
#include "orla/formats/cfb/virtual_layer.h"

namespace orla {

// One 128-byte directory entry, in host order.
struct TWCBFStructuredStorageDirectoryEntry {
  char16_t Name[32] = {};
  uint16_t NameLength = 0;  // bytes including the NUL
  uint8_t ObjectType = 0;   // 0 empty, 1 storage, 2 stream, 5 root
  uint8_t Colour = 0;       // 0 red, 1 black
  uint32_t LeftSibling = NOSTREAM;
  uint32_t RightSibling = NOSTREAM;
  uint32_t Child = NOSTREAM;
  uint8_t ClassId[16] = {};
  uint32_t StateBits = 0;
  uint64_t CreationTime = 0;
  uint64_t ModificationTime = 0;
  uint32_t StartSector = ENDOFCHAIN;
  uint32_t SizeLow = 0;
  uint32_t SizeHigh = 0;

  // The name field up to its first NUL (at most 32 code units).
  std::u16string GetName() const;
  // Storage, stream or root: an entry that takes part in the tree.
  bool IsLive() const { return ObjectType == 1 || ObjectType == 2 || ObjectType == 5; }
};

inline constexpr uint8_t kEntryStorage = 1;
inline constexpr uint8_t kEntryStream = 2;
inline constexpr uint8_t kEntryRoot = 5;

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

class TVirtualLayer_OLE : public TVirtualLayer {
 public:
  explicit TVirtualLayer_OLE(TStream* host, bool ownsHost = false);
  // Writes back what changed unless Close ran (errors are swallowed there: call Close).
  ~TVirtualLayer_OLE() override;

  // Reads an existing compound file: false when the host is not one (nothing raised); a
  // damaged or unsupported file raises EReVuriradedozReader.
  bool Mount() override;
  // Writes a new, empty compound file on the host and mounts it.
  bool Format();
  // Writes the directory (when something changed) and the engine's tables; the layer serves
  // no further calls.
  void Close();

  TVirtualHandle OpenFile(const std::string& path, uint16_t mode) override;
  // A stream or storage of that name (in any case) at the path.
  bool FileExists(const std::string& path) override;
  // Opens a stream for reading as far as the file holds it: a stream shorter than its size
  // ends early instead of raising, and the engine's Notes say so.
  TVirtualHandle OpenFilePartial(const std::string& path);
  bool CloseFile(TVirtualHandle handle) override;
  TVirtualLayer_FolderList FindFiles(const std::string& path, const std::string& mask) override;
  int64_t Seek(TVirtualHandle handle, int64_t offset, uint16_t origin) override;
  int64_t Read(TVirtualHandle handle, void* buffer, int64_t count) override;
  int64_t Write(TVirtualHandle handle, const void* buffer, int64_t count) override;
  int64_t GetFileSize(TVirtualHandle handle) override;
  // The whole of an open stream in place in a mapping of the file (TOLEBytes::MapFile); false
  // when it is not a large stream of a file host or the mapping fails.
  bool MapFile(TVirtualHandle handle, TOLEBytes& bytes);
  bool DeleteFile(const std::string& path) override;
  // A new, empty storage at the path; false when the path is taken or its folder missing.
  bool MakeFolder(const std::string& path) override;
  // The class id of the entry at the path (a storage's tells what made it).
  bool SetClassId(const std::string& path, const uint8_t (&classId)[16]);
  bool GetClassId(const std::string& path, uint8_t (&classId)[16]) const;
  bool RemoveFolder(const std::string& path) override;
  bool RenameFile(const std::string& source, const std::string& target) override;

  const std::vector<TWCBFStructuredStorageDirectoryEntry>& Directory() const { return dir_; }
  TFATIndirect& Engine() { return *engine_; }

 private:
  struct TWCBFOpenStream {
    uint32_t Entry = NOSTREAM;  // NOSTREAM: a free slot
    TWCBFStreamState State;
  };
  // Index of the entry a path names, NOSTREAM when none; "/" is the root.
  uint32_t FindEntry(const std::string& path) const;
  // The live entry of that name in the tree rooted at a link, NOSTREAM when none.
  uint32_t SearchTree(uint32_t link, const std::u16string& name) const;
  void InsertIntoTree(uint32_t folder, uint32_t entry);
  void BalanceTrees();
  // A new entry of the type at the path, in a storage that exists, linked into its folder's
  // tree: its index, NOSTREAM when the name or the folder does not do.
  uint32_t AddEntry(const std::string& path, uint8_t type);
  TWCBFOpenStream* Slot(TVirtualHandle handle);
  TVirtualHandle Open(const std::string& path, uint16_t mode, bool partial);
  void ReadDirectory();
  void WriteDirectory();

  std::vector<TWCBFOpenStream> open_;
  std::unique_ptr<TFATIndirect> engine_;
  std::vector<TWCBFStructuredStorageDirectoryEntry> dir_;
  bool mounted_ = false;
  bool closed_ = false;
};

}  // namespace orla
