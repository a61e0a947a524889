// The bytes of one compound-file stream read whole, for readers that walk them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orla {

// A stretch of a stream that lies in one piece in the file.
struct TOLEFilePiece {
  int64_t StreamOffset = 0;
  int64_t FileOffset = 0;
  int64_t Length = 0;
};

// Memory for a stream that is never zero-filled by the program. Fresh memory is costly to
// touch (the system clears every page first, and each small page is a fault of its own), so a
// large stream of a file is mapped where it lies instead, and only its other pieces are read
// next to the mappings, into huge pages where they can be.
class TOLEBytes {
 public:
  TOLEBytes() = default;
  // Room for size bytes, their values undefined; raises std::bad_alloc when there is none.
  explicit TOLEBytes(size_t size);
  ~TOLEBytes();
  TOLEBytes(TOLEBytes&& other) noexcept;
  TOLEBytes& operator=(TOLEBytes&& other) noexcept;
  TOLEBytes(const TOLEBytes&) = delete;
  TOLEBytes& operator=(const TOLEBytes&) = delete;

  // The stream of size bytes made of pieces (in stream order, covering it without gaps) of
  // the file fd: the largest piece is mapped from the file, and so is every other piece of
  // 1 MB or more that lies at the same place within a page; the rest is read around them.
  // Every piece must lie inside the file. False (and empty) when no piece is worth mapping,
  // the system refuses or a read comes short; the caller then reads the stream into fresh
  // memory.
  bool MapFile(int fd, std::span<const TOLEFilePiece> pieces, size_t size);

  char* Data() { return data_; }
  size_t Size() const { return size_; }
  // True when the bytes are (mostly) a mapping of the file.
  bool FromFile() const { return fromFile_; }
  // How many of the bytes are mapped from the file rather than read.
  size_t MappedBytes() const { return mappedBytes_; }
  std::string_view View() const { return {data_, size_}; }

 private:
  void Release();
  char* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  bool fromFile_ = false;
  size_t mappedBytes_ = 0;
};

}  // namespace orla
