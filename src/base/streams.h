// Byte streams shared by every reader and writer: the abstract stream, an in-memory stream, a
// file stream, and TBufStream, which keeps a bounded window of a file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>


namespace orla {

// Errors of the stream layer (opening, creating, reading or writing a file).
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// File modes. Any bit of 0xFF01 set means the stream writes.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Returns the number of bytes transferred; 0 at the end of the data.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t GetSize();
  // Truncates or extends; streams that cannot change their size raise EStreamError.
  virtual void SetSize(int64_t size);

  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
  // Copies count bytes from the current position of source; count 0 copies the whole of
  // source from its start. Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Reads everything from the current position to the end.
  std::string ReadRest();
};

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetPosition() override { return pos_; }
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  void Reserve(int64_t n) { data_.reserve(static_cast<size_t>(n)); }
  const char* Memory() const { return data_.data(); }
  const std::string& DataString() const { return data_; }
  std::string TakeData() {
    pos_ = 0;
    return std::move(data_);
  }
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& target) const;
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string data_;
  int64_t pos_ = 0;
};

// A stream on an open file descriptor.
class TFileStream : public TStream {
 public:
  // Opens fileName with a file mode (fmCreate creates or truncates). Raises EFOpenError or
  // EFCreateError with the system's reason; a directory is refused.
  TFileStream(const std::string& fileName, uint16_t mode);
  // Takes over an already open descriptor (for example from mkstemp).
  TFileStream(int fd, std::string fileName, uint16_t mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }
  // Forces the written data to the disk; raises EWriteError on failure.
  void Sync();

 private:
  int fd_ = -1;
  std::string fileName_;
};

// A window of a file kept in memory. In a writing mode (any bit of 0xFF01) writes collect in
// the window and go to the file when it is full; in a reading mode the window is refilled from
// the file as reads move along. The file is opened on first need, so a scratch stream whose
// data fits in the window never touches the disk.
class TBufStream : public TStream {
 public:
  // fileName '' asks for a private temporary file, made on first need. bufferSize -1 means
  // DefaultBufferSize().
  TBufStream(std::string fileName, bool keepFile, int64_t bufferSize = -1);
  ~TBufStream() override;

  // A scratch stream on a temporary file that is deleted afterwards.
  static std::unique_ptr<TBufStream> CreateBuffered(int64_t bufferSize = -1);
  // keepFile is true exactly for a writing mode.
  static std::unique_ptr<TBufStream> CreateForFile(const std::string& fileName, uint16_t mode,
                                                   int64_t bufferSize = -1);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetPosition() override { return pos_; }
  int64_t GetSize() override;

  const std::string& FileName() const { return fileName_; }
  bool FileOpened() const { return file_ != nullptr; }
  // Writes pending window bytes to the file (writing mode only).
  void Flush();

  static int64_t DefaultBufferSize();
  static void SetDefaultBufferSize(int64_t size);

 private:
  bool WritingMode() const { return (mode_ & 0xFF01) != 0; }
  void OpenFile();
  void FillBuffer();

  std::unique_ptr<TFileStream> file_;
  std::string buf_;          // the window: file bytes [bufStart_, bufStart_ + buf_.size())
  int64_t bufStart_ = 0;
  int64_t pos_ = 0;          // absolute position; always within [bufStart_, bufStart_ + size]
  int64_t fileSize_ = 0;
  bool dirty_ = false;       // the window holds bytes not yet in the file
  int64_t bufSize_;
  bool keepFile_;
  std::string fileName_;
  uint16_t mode_ = fmCreate;
};

// A new file in the temporary directory (TMPDIR or /tmp), created exclusively with a random
// name beginning with prefix. Returns the descriptor and sets fileName.
int CreateUniqueTempFile(const std::string& prefix, std::string& fileName);
// The same next to target: used to replace a file atomically.
int CreateSiblingTempFile(const std::string& target, std::string& fileName);

// Frees the stream and removes its file.
void DestroyTempStream(std::unique_ptr<TStream>& stream);
inline void ResetStream(TStream* stream) {
  if (stream) stream->SetPosition(0);
}

}  // namespace orla
