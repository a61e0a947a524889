// The archive writer over zlib's minizip, which deflates each member as its data come (its
// header zip.h is kept apart from libzip's, which has the same name).
#include <minizip/zip.h>

#include <algorithm>
#include <vector>

#include "orla/io/zip_utils.h"
#include "orla/model/types.h"

namespace orla {

void TStreamZipper::AddEntry(const std::string& name, std::string data, bool compress) {
  // The null stream marks an entry that holds its own data; SaveToStream chooses by it.
  entries_.push_back(Entry{name, std::move(data), nullptr, compress});
}

void TStreamZipper::AddEntry(const std::string& name, TStream& data, bool compress) {
  // Only the address is kept, and nothing is read before SaveToStream.
  entries_.push_back(Entry{name, {}, &data, compress});
}

namespace {

// Opens nothing: it returns the opaque pointer, the address of target_, which minizip then passes
// to the other callbacks as the stream.
voidpf MzOpen(voidpf opaque, const void*, int) { return opaque; }
// The handle is the zipper's target slot: an abandoned archive has none, and writes nothing.
TStream* Target(voidpf handle) { return *static_cast<TStream**>(handle); }

uLong MzRead(voidpf, voidpf stream, void* buf, uLong size) {
  // Exceptions must not cross minizip's C code, so these callbacks turn them into a short count or
  // -1.
  try {
    TStream* s = Target(stream);
    return s ? static_cast<uLong>(s->Read(buf, static_cast<int64_t>(size))) : 0;
  } catch (...) {
    return 0;
  }
}
uLong MzWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  try {
    TStream* s = Target(stream);
    // Fewer bytes than asked for is how minizip learns of a write error.
    if (!s) return 0;
    s->WriteBuffer(buf, static_cast<int64_t>(size));
    return size;
  } catch (...) {
    return 0;
  }
}
ZPOS64_T MzTell(voidpf, voidpf stream) {
  try {
    TStream* s = Target(stream);
    return s ? static_cast<ZPOS64_T>(s->GetPosition()) : static_cast<ZPOS64_T>(-1);
  } catch (...) {
    return static_cast<ZPOS64_T>(-1);
  }
}
long MzSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  try {
    TStream* s = Target(stream);
    if (!s) return -1;
    TSeekOrigin o = origin == ZLIB_FILEFUNC_SEEK_SET ? soBeginning
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? soCurrent : soEnd;
    s->Seek(static_cast<int64_t>(offset), o);
    return 0;
  } catch (...) {
    return -1;
  }
}
// The target belongs to the caller, so closing the archive leaves it open.
int MzClose(voidpf, voidpf) { return 0; }
int MzError(voidpf, voidpf) { return 0; }

[[noreturn]] void WriteFail(const std::string& what) {
  throw EReVuriradedozWriter("Cannot write the ZIP archive: " + what);
}

}  // namespace

// An archive still open here was abandoned by a failed save: its target may be gone already,
// so it is freed without writing another byte.
TStreamZipper::~TStreamZipper() {
  // Must come before zipClose, which would otherwise write the pending data and the directory
  // through MzWrite. With a null target it only frees its memory.
  target_ = nullptr;
  if (zip_) zipClose(static_cast<zipFile>(zip_), nullptr);
}

void TStreamZipper::Open(TStream& target) {
  // Opening again would lose the handle of the first archive.
  if (zip_) WriteFail("already open");
  zlib_filefunc64_def ff{};
  ff.zopen64_file = MzOpen;
  ff.zread_file = MzRead;
  ff.zwrite_file = MzWrite;
  ff.ztell64_file = MzTell;
  ff.zseek64_file = MzSeek;
  ff.zclose_file = MzClose;
  ff.zerror_file = MzError;
  target_ = &target;
  // The address of the member and not of the stream, so that the destructor can cut the callbacks
  // off by clearing target_.
  ff.opaque = &target_;
  zip_ = zipOpen2_64("stream", APPEND_STATUS_CREATE, nullptr, &ff);
  if (!zip_) WriteFail("cannot start");
}

void TStreamZipper::BeginEntry(const std::string& name, bool compress, bool zip64, int level) {
  if (!zip_) WriteFail("not open");
  // An entry left open is finished first, so EndEntry may be omitted between members.
  if (inEntry_) EndEntry();
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;  // fixed times: equal workbooks give equal archives
  info.tmz_date.tm_mday = 1;
  // Bit 11 of the ZIP flags says that the name is UTF-8, so name has to be passed in that
  // encoding.
  const uLong utf8Names = 1 << 11;
  int r = zipOpenNewFileInZip4_64(static_cast<zipFile>(zip_), name.c_str(), &info, nullptr, 0,
                                  nullptr, 0, nullptr, compress ? Z_DEFLATED : 0,
                                  compress ? level : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, 0, utf8Names, zip64 ? 1 : 0);
  if (r != ZIP_OK) WriteFail("cannot add \"" + name + "\"");
  // Set only after success, so Write refuses data when the entry could not be added.
  inEntry_ = true;
}

void TStreamZipper::Write(const void* data, size_t size) {
  if (!inEntry_) WriteFail("no entry open");
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // minizip takes an unsigned length, so large data go in pieces: 2.5 GiB become 1, 1 and 0.5
    // GiB.
    unsigned n = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    if (zipWriteInFileInZip(static_cast<zipFile>(zip_), p, n) != ZIP_OK) WriteFail("write error");
    p += n;
    size -= n;
  }
}

void TStreamZipper::EndEntry() {
  if (!inEntry_) return;
  // Cleared before the call, so a failed entry is not closed a second time.
  inEntry_ = false;
  if (zipCloseFileInZip(static_cast<zipFile>(zip_)) != ZIP_OK) WriteFail("cannot finish an entry");
}

void TStreamZipper::Close() {
  if (!zip_) return;
  // If this throws, zip_ stays set and the destructor frees the archive without further writing.
  EndEntry();
  int r = zipClose(static_cast<zipFile>(zip_), nullptr);
  // zipClose frees the handle even when it fails; clearing it before the check keeps the
  // destructor from closing it twice.
  zip_ = nullptr;
  if (r != ZIP_OK) WriteFail("cannot write the directory");
}

void TStreamZipper::SaveToStream(TStream& target) {
  Open(target);
  std::vector<char> buf(1 << 16);
  for (Entry& e : entries_) {
    if (e.stream) {
      const int64_t size = e.stream->GetSize();
      // The choice is made before the packed size is known, so it starts at 2 GiB, well below the
      // 4 GiB limit: 2147483648 bytes get zip64, 2147483647 do not.
      BeginEntry(e.name, e.compress, size >= (int64_t{1} << 31));
      e.stream->SetPosition(0);
      for (;;) {
        int64_t n = e.stream->Read(buf.data(), static_cast<int64_t>(buf.size()));
        if (n <= 0) break;
        Write(buf.data(), static_cast<size_t>(n));
      }
    } else {
      BeginEntry(e.name, e.compress, e.data.size() >= (size_t{1} << 31));
      // Empty data write nothing, but the member still exists with size 0.
      Write(e.data.data(), e.data.size());
    }
    EndEntry();
  }
  Close();
}

}  // namespace orla
