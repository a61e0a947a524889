/*
 * Moves bytes between memory, files and temporary files behind one stream interface. The base
 * class builds whole-buffer reads, writes and copies on Read, Write and Seek, which the concrete
 * streams supply. The file stream passes calls to POSIX descriptors and turns failures into
 * exceptions. The buffered stream keeps one window, buf_, that starts at file offset bufStart_,
 * and small output can stay there without a file being opened. A window with unsaved bytes must be
 * flushed before it is dropped or moved.
 */
#include "orla/base/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orla {

namespace {

std::string SysError(int err) { return std::strerror(err); }

std::atomic_int64_t& DefaultBufSize() {
  static std::atomic_int64_t size{1048576};
  return size;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

int64_t TStream::GetSize() {
  int64_t pos = GetPosition();
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

// Read may deliver fewer bytes than asked, so the loop goes on until count is met. Reaching the
// end early throws, with part of the buffer possibly filled already.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const char*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

// A count of 0 means the whole source from its start; a positive count begins at the source's
// current position. Either way the bytes land at this stream's current position. If no read falls
// short, 2.5 MiB travels as pieces of 1, 1 and 0.5 MiB.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  constexpr int64_t kChunk = 1 << 20;
  std::vector<char> buf(static_cast<size_t>(std::min(count, kChunk)));
  int64_t done = 0;
  while (done < count) {
    int64_t want = std::min(count - done, kChunk);
    int64_t n = source.Read(buf.data(), want);
    if (n <= 0) throw EReadError("Stream read error");
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

std::string TStream::ReadRest() {
  std::string out;
  int64_t pos = GetPosition();
  int64_t size = GetSize();
  if (size > pos) {
    // Read straight into the result, so that a large file is copied once.
    out.resize(static_cast<size_t>(size - pos));
    size_t got = 0;
    while (got < out.size()) {
      int64_t n = Read(out.data() + got, static_cast<int64_t>(out.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < out.size()) {
      out.resize(got);
      return out;
    }
  }
  // Whatever the size did not announce.
  char buf[65536];
  for (;;) {
    int64_t n = Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = GetSize();
  if (count <= 0 || pos_ >= size) return 0;
  int64_t n = std::min(count, size - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

// Writing in the middle overwrites, and grows the data only by what sticks out: with 10 bytes
// held, 5 bytes written at position 8 make 13.
int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<const char*>(buffer);
  size_t pos = static_cast<size_t>(pos_);
  if (pos == data_.size()) {
    data_.append(p, static_cast<size_t>(count));
  } else {
    if (pos + static_cast<size_t>(count) > data_.size()) data_.resize(pos + static_cast<size_t>(count));
    std::memcpy(data_.data() + pos, p, static_cast<size_t>(count));
  }
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : GetSize();
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Seek before the start of a stream");
  // Seeking past the end grows the data with zero bytes, so pos_ stays within it and Write can
  // copy to that offset.
  if (p > GetSize()) data_.resize(static_cast<size_t>(p));
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Negative stream size");
  data_.resize(static_cast<size_t>(size));
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  data_ = source.ReadRest();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& target) const {
  target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
  int flags;
  if ((mode & fmCreate) == fmCreate) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case fmOpenWrite: flags = O_WRONLY; break;
      case fmOpenReadWrite: flags = O_RDWR; break;
      default: flags = O_RDONLY; break;
    }
  }
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // Saved first, because building the message may change errno.
    int err = errno;
    if ((mode & fmCreate) == fmCreate)
      throw EFCreateError("Unable to create file \"" + fileName + "\": " + SysError(err));
    throw EFOpenError("Unable to open file \"" + fileName + "\": " + SysError(err));
  }
  // Opening a directory for reading succeeds on POSIX systems, so it is turned away here. The
  // descriptor is closed by hand because the destructor does not run when a constructor throws.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Unable to open file \"" + fileName + "\": " + SysError(EISDIR));
  }
}

// Takes ownership of an open descriptor: the destructor closes it. The mode is not used.
TFileStream::TFileStream(int fd, std::string fileName, uint16_t) : fd_(fd), fileName_(std::move(fileName)) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// A signal can interrupt the call before any byte moves, so EINTR repeats it. For a positive
// count, 0 means end of file, and a short count is not an error.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR) throw EReadError("Read error in \"" + fileName_ + "\": " + SysError(errno));
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::write(fd_, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    if (errno != EINTR)
      throw EWriteError("Write error in \"" + fileName_ + "\": " + SysError(errno));
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Seek error in \"" + fileName_ + "\": " + SysError(errno));
  return r;
}

int64_t TFileStream::GetSize() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return TStream::GetSize();
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw EWriteError("Cannot resize \"" + fileName_ + "\": " + SysError(errno));
}

void TFileStream::Sync() {
  if (::fsync(fd_) != 0) throw EWriteError("Cannot write \"" + fileName_ + "\": " + SysError(errno));
}

// ---------------------------------------------------------------------------------------------
// Temporary files

namespace {

// mkostemp replaces the six X characters in place, so it gets a writable, null-terminated copy.
// The file already exists and is open on return; the caller owns the descriptor and has to see to
// the file's removal.
int MakeTemp(std::string tmpl, std::string& fileName) {
  tmpl += "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError("Unable to create a temporary file \"" + tmpl + "\": " + SysError(errno));
  fileName.assign(buf.data());
  return fd;
}

std::string TempDir() {
  const char* d = std::getenv("TMPDIR");
  std::string dir = d && *d ? d : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

int CreateUniqueTempFile(const std::string& prefix, std::string& fileName) {
  return MakeTemp(TempDir() + prefix, fileName);
}

// Places the file beside the target, so a later rename need not cross file systems: "out/a.txt"
// gives "out/.a.txt." plus six characters. A target without a slash uses the current directory.
int CreateSiblingTempFile(const std::string& target, std::string& fileName) {
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return MakeTemp(dir + "." + base + ".", fileName);
}

// ---------------------------------------------------------------------------------------------
// TBufStream

int64_t TBufStream::DefaultBufferSize() { return DefaultBufSize().load(); }
// Streams copy the default when constructed, so a change reaches only those made later; sizes
// below 1 become 1.
void TBufStream::SetDefaultBufferSize(int64_t size) { DefaultBufSize().store(size > 0 ? size : 1); }

TBufStream::TBufStream(std::string fileName, bool keepFile, int64_t bufferSize)
    : bufSize_(bufferSize <= 0 ? DefaultBufferSize() : bufferSize),
      keepFile_(keepFile),
      fileName_(std::move(fileName)) {}

// With no name and keepFile false, the data stays in memory until something needs a file; OpenFile
// then makes a temporary one, which the destructor deletes in writing mode.
std::unique_ptr<TBufStream> TBufStream::CreateBuffered(int64_t bufferSize) {
  return std::make_unique<TBufStream>(std::string(), false, bufferSize);
}

std::unique_ptr<TBufStream> TBufStream::CreateForFile(const std::string& fileName, uint16_t mode,
                                                      int64_t bufferSize) {
  auto s = std::make_unique<TBufStream>(fileName, (mode & 0xFF01) != 0, bufferSize);
  s->mode_ = mode;
  return s;
}

TBufStream::~TBufStream() {
  try {
    if (keepFile_) Flush();
  } catch (...) {
    // A destructor cannot report; callers that care call Flush first.
  }
  file_.reset();
  if (!keepFile_ && !fileName_.empty() && WritingMode()) ::unlink(fileName_.c_str());
}

// Opens the file on first need. For an unnamed stream CreateUniqueTempFile fills in fileName_, by
// which the destructor later finds the file. fileSize_ is read once here and from then on kept
// current by Flush and Write.
void TBufStream::OpenFile() {
  if (file_) return;
  if (fileName_.empty()) {
    int fd = CreateUniqueTempFile("TMP", fileName_);
    file_ = std::make_unique<TFileStream>(fd, fileName_, mode_);
  } else {
    file_ = std::make_unique<TFileStream>(fileName_, mode_);
  }
  fileSize_ = file_->GetSize();
}

void TBufStream::Flush() {
  if (!dirty_ || buf_.empty() || !WritingMode()) return;
  OpenFile();
  file_->Seek(bufStart_, soBeginning);
  file_->WriteBuffer(buf_.data(), static_cast<int64_t>(buf_.size()));
  fileSize_ = std::max(fileSize_, bufStart_ + static_cast<int64_t>(buf_.size()));
  dirty_ = false;
}

// The window is cut to what the file still holds: with 100 bytes in the file and a 64-byte window,
// position 64 gives 36 bytes. A short read shrinks it further, so buf_ holds only bytes actually
// read.
void TBufStream::FillBuffer() {
  // Reading mode: the window starts at the current position.
  OpenFile();
  bufStart_ = pos_;
  int64_t n = std::clamp<int64_t>(fileSize_ - pos_, 0, bufSize_);
  buf_.resize(static_cast<size_t>(n));
  if (n > 0) {
    file_->Seek(pos_, soBeginning);
    int64_t got = 0;
    while (got < n) {
      int64_t r = file_->Read(buf_.data() + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    buf_.resize(static_cast<size_t>(got));
  }
}

int64_t TBufStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  if (WritingMode()) {
    // Bytes still in the window come from memory; beyond it from the file.
    int64_t off = pos_ - bufStart_;
    int64_t avail = static_cast<int64_t>(buf_.size()) - off;
    if (avail > 0) {
      int64_t n = std::min(avail, count);
      std::memcpy(out, buf_.data() + off, static_cast<size_t>(n));
      pos_ += n;
      done += n;
    }
    if (done < count && file_) {
      // Has to come before the window is cleared below, or its unsaved bytes would be lost.
      Flush();
      file_->Seek(pos_, soBeginning);
      int64_t n = file_->Read(out + done, count - done);
      pos_ += n;
      done += n;
      buf_.clear();
      bufStart_ = pos_;
    }
    return done;
  }
  // Serves the read in turns: with a 64-byte window that has 10 bytes left, a read of 200 copies
  // those 10, then asks the file directly for the other 190, because 190 is not below 64. The end
  // of the file gives a short count.
  while (done < count) {
    int64_t off = pos_ - bufStart_;
    int64_t avail = static_cast<int64_t>(buf_.size()) - off;
    if (off < 0 || avail <= 0) {
      OpenFile();
      if (pos_ >= fileSize_) break;
      if (count - done >= bufSize_) {
        // Large reads bypass the window.
        file_->Seek(pos_, soBeginning);
        int64_t n = file_->Read(out + done, count - done);
        if (n <= 0) break;
        pos_ += n;
        done += n;
        buf_.clear();
        bufStart_ = pos_;
        continue;
      }
      FillBuffer();
      if (buf_.empty()) break;
      continue;
    }
    int64_t n = std::min(avail, count - done);
    std::memcpy(out + done, buf_.data() + off, static_cast<size_t>(n));
    pos_ += n;
    done += n;
  }
  return done;
}

int64_t TBufStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!WritingMode()) throw EWriteError("Stream \"" + fileName_ + "\" is open for reading");
  int64_t off = pos_ - bufStart_;
  // The comparison is strict, so a write that would exactly fill the window goes to the file: with
  // bufSize_ 8, a first 5 bytes stay in memory, and 3 more make 8, which sends the 5 through Flush
  // and the 3 directly.
  if (off + count < bufSize_) {
    size_t end = static_cast<size_t>(off + count);
    if (end > buf_.size()) buf_.resize(end);
    std::memcpy(buf_.data() + off, buffer, static_cast<size_t>(count));
    dirty_ = true;
    pos_ += count;
    return count;
  }
  // Does not fit: flush the window and write straight to the file.
  Flush();
  OpenFile();
  // After a seek back, pos_ may lie inside the window just flushed, so the file is positioned
  // again and the new bytes overwrite the flushed ones.
  file_->Seek(pos_, soBeginning);
  file_->WriteBuffer(buffer, count);
  pos_ += count;
  fileSize_ = std::max(fileSize_, pos_);
  buf_.clear();
  dirty_ = false;
  bufStart_ = pos_;
  return count;
}

int64_t TBufStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : GetSize();
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Seek before the start of a stream");
  // Both ends count as inside, the upper one being where appending goes on: a window at 100 with
  // 20 bytes accepts 100 to 120 and only moves pos_.
  if (p >= bufStart_ && p <= bufStart_ + static_cast<int64_t>(buf_.size())) {
    pos_ = p;
    return p;
  }
  // Outside the window: write out what it holds and start an empty window there.
  Flush();
  buf_.clear();
  dirty_ = false;
  bufStart_ = p;
  pos_ = p;
  return p;
}

int64_t TBufStream::GetSize() {
  if (!WritingMode()) {
    OpenFile();
    return fileSize_;
  }
  // Unsaved data counts too: a file of 100 bytes and a window of 20 starting at 100 give 120. A
  // position past the end also raises the result, though no byte is written there yet.
  int64_t n = file_ ? fileSize_ : 0;
  n = std::max(n, bufStart_ + static_cast<int64_t>(buf_.size()));
  return std::max(n, pos_);
}

// ---------------------------------------------------------------------------------------------
// Temporary part streams

void DestroyTempStream(std::unique_ptr<TStream>& stream) {
  if (auto* fs = dynamic_cast<TFileStream*>(stream.get())) {
    // Copied because the stream takes its own name with it on reset, and the file is closed before
    // it is deleted. Streams of other types are only destroyed.
    std::string name = fs->FileName();
    stream.reset();
    ::unlink(name.c_str());
    return;
  }
  stream.reset();
}

}  // namespace orla
