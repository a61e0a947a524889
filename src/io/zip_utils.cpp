/*
 * Reads members of a ZIP archive held in a TStream, with libzip parsing the archive and zlib
 * inflating large members on a worker thread. The unzipper opens the archive once and refuses
 * duplicate names. It then either copies a member whole into a target stream or hands it out as a
 * forward-only stream. Declared sizes are checked before data are read, and the bytes really
 * produced are counted again while inflating. Streams made by OpenPlain keep using the open
 * archive, so they must be destroyed before the unzipper; the worker-thread streams hold their own
 * copy of the packed bytes.
 */
#include "orla/io/zip_utils.h"

#include <absl/container/flat_hash_set.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "orla/model/types.h"

namespace orla {

namespace {

// The text is copied out of err while the exception is built, so callers release the object that
// owns err only afterwards.
[[noreturn]] void Fail(const std::string& what, zip_error_t* err) {
  std::string msg = what;
  if (err) msg += std::string(": ") + zip_error_strerror(err);
  throw EReVuriradedozReader(msg);
}

// A libzip data source reading a TStream from its start.
struct TStreamSource {
  // Borrowed: ZIP_SOURCE_FREE deletes this struct and leaves the stream alone.
  TStream* stream;
  int64_t size = 0;
  // The source's own offset, so other code may move the stream's position between two reads.
  int64_t pos = 0;
  zip_error_t error;
};

// libzip drives the source through this one function. Results are byte counts, offsets or 0; a
// failure is -1 with the reason left in s->error, which libzip fetches with ZIP_SOURCE_ERROR.
zip_int64_t StreamSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<TStreamSource*>(userdata);
  try {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        s->size = s->stream->GetSize();
        s->pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (s->pos >= s->size) return 0;
        s->stream->SetPosition(s->pos);
        // Clamped to what is left: with size 100, pos 90 and len 4096 it asks for 10 bytes.
        int64_t want = static_cast<int64_t>(std::min<zip_uint64_t>(len, static_cast<zip_uint64_t>(s->size - s->pos)));
        int64_t n = s->stream->Read(data, want);
        if (n < 0) n = 0;
        s->pos += n;
        return n;
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        // The macro yields null and sets s->error when the caller's buffer is too small for a
        // zip_stat_t.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st) return -1;
        zip_stat_init(st);
        // Asked from the stream itself, because s->size stays 0 until the first ZIP_SOURCE_OPEN.
        st->size = static_cast<zip_uint64_t>(s->stream->GetSize());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
      case ZIP_SOURCE_FREE: delete s; return 0;
      case ZIP_SOURCE_SEEK: {
        // Resolves the seek against pos and size; a result outside the data gives -1 with s->error
        // set, and pos stays as it was.
        zip_int64_t p = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->pos),
                                                       static_cast<zip_uint64_t>(s->size), data, len,
                                                       &s->error);
        if (p < 0) return -1;
        s->pos = p;
        return 0;
      }
      case ZIP_SOURCE_TELL: return s->pos;
      case ZIP_SOURCE_SUPPORTS:
        // No write commands are listed, so libzip treats the source as seekable but read only.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (const std::exception&) {
    // A C++ exception must not unwind through libzip's C code, so it becomes a read error here.
    zip_error_set(&s->error, ZIP_ER_READ, 0);
    return -1;
  }
}

// On success the source owns s and deletes it through ZIP_SOURCE_FREE; when creation fails nothing
// would, hence the delete here.
zip_source_t* MakeStreamSource(TStream& stream, zip_error_t* err) {
  auto* s = new TStreamSource{&stream, 0, 0, {}};
  zip_error_init(&s->error);
  zip_source_t* src = zip_source_function_create(StreamSourceCallback, s, err);
  if (!src) delete s;
  return src;
}

}  // namespace

// A throwing constructor never reaches the destructor, so each failing step below has to release
// what was opened before it.
TStreamUnzipper::TStreamUnzipper(TStream& archive) : archive_(archive) {
  // libzip takes an empty source for an empty archive; for a file that is an error.
  if (archive.GetSize() == 0) throw EReVuriradedozReader("Not a ZIP archive: the data are empty");
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src;
  // The buffer is borrowed (the 0 argument means libzip does not free it), so it must stay in
  // place while the archive is open.
  if (auto* mem = dynamic_cast<TMemoryStream*>(&archive)) {
    // Zero-copy over the memory the stream already holds.
    src = zip_source_buffer_create(mem->Memory(), static_cast<zip_uint64_t>(mem->GetSize()), 0, &err);
  } else {
    src = MakeStreamSource(archive, &err);
  }
  if (!src) {
    zip_error_fini(&err);
    Fail("Cannot read the ZIP archive", nullptr);
  }
  zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!zip_) {
    // zip_open_from_source takes over the source only on success; after a failure it is still ours
    // to free.
    zip_source_free(src);
    // The message is built before zip_error_fini, which releases the error's text.
    std::string msg = std::string("Damaged or not a ZIP archive: ") + zip_error_strerror(&err);
    zip_error_fini(&err);
    throw EReVuriradedozReader(msg);
  }
  zip_error_fini(&err);
  // Programs disagree on which of two members of one name counts (the first, the last):
  // such an archive is refused rather than read one way without a word.
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  // The views point at names owned by zip_, so the set is of use only while the archive is open.
  absl::flat_hash_set<std::string_view> names;
  // A negative count would turn into a huge size_t, so it is raised to 0.
  names.reserve(static_cast<size_t>(std::max<zip_int64_t>(n, 0)));
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
    if (name && !names.insert(name).second) {
      // Copied first, because name points into memory that zip_discard frees.
      const std::string duplicated = name;
      zip_discard(zip_);
      zip_ = nullptr;
      throw EReVuriradedozReader("Damaged ZIP archive: it holds two members named \"" +
                                 duplicated + "\"");
    }
  }
}

TStreamUnzipper::~TStreamUnzipper() {
  // Discarding closes the archive without writing and also frees its source.
  if (zip_) zip_discard(zip_);
}

bool TStreamUnzipper::HasEntry(const std::string& entryName) {
  // Flags 0 ask for an exact match, case and folders included; a missing name gives -1.
  return zip_name_locate(zip_, entryName.c_str(), 0) >= 0;
}

// Names come in the order of the archive's directory; an entry whose name libzip cannot give is
// left out.
std::vector<std::string> TStreamUnzipper::EntryNames() {
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
    if (name) names.emplace_back(name);
  }
  return names;
}

// Checks what the directory declares first, then inflates chunk by chunk while counting. An error
// in the middle leaves the chunks already written in target.
bool TStreamUnzipper::UnzipFile(const std::string& entryName, TStream& target, uint64_t maxSize) {
  zip_int64_t index = zip_name_locate(zip_, entryName.c_str(), 0);
  if (index < 0) return false;
  auto idx = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, idx, 0, &st) != 0) Fail("Damaged ZIP member \"" + entryName + "\"", zip_get_error(zip_));
  const std::string where = "ZIP member \"" + entryName + "\"";
  if ((st.valid & ZIP_STAT_SIZE) && st.size > maxSize)
    throw EReVuriradedozReader(where + " is too large (" + std::to_string(st.size) + " bytes)");
  uint64_t limit = maxSize;
  if ((st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_SIZE)) {
    // A packed size of 10 allows at most 11000 bytes. A packed size of 0 counts as 1, which keeps
    // empty members valid.
    uint64_t ratioLimit = std::max<uint64_t>(st.comp_size, 1) * kMaxInflateRatio;
    if (st.size > ratioLimit)
      throw EReVuriradedozReader(where + " declares an impossible size");
    // The declared size has passed both checks, so it becomes the limit and one byte more is an
    // error. When either size is unknown the limit stays maxSize.
    limit = std::min(limit, std::max<uint64_t>(st.size, 0));
  }
  zip_file_t* f = zip_fopen_index(zip_, idx, 0);
  if (!f) Fail("Cannot open " + where, zip_get_error(zip_));
  // Reserving once avoids repeated growth. It stops at 64 MiB, so a declared size alone cannot
  // claim more memory; an unknown size is 0 here from zip_stat_init.
  if (auto* mem = dynamic_cast<TMemoryStream*>(&target))
    mem->Reserve(mem->GetPosition() + static_cast<int64_t>(std::min<uint64_t>(st.size, 64u << 20)));
  // A small member gets a buffer of its size: parts such as tables come by the thousand.
  std::vector<char> buf((st.valid & ZIP_STAT_SIZE) ? std::min<uint64_t>(st.size + 1, 1 << 18) : 1 << 18);
  uint64_t total = 0;
  try {
    for (;;) {
      // The buffer has room for at least one byte, even for an empty member, so a result of 0
      // really means the end of the data.
      zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) Fail("Damaged " + where, zip_file_get_error(f));
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      // Tested before the write, so the chunk that crosses the limit never reaches target.
      if (total > limit)
        throw EReVuriradedozReader(where + " inflates to more than its declared or allowed size");
      target.WriteBuffer(buf.data(), n);
    }
    // The limit catches too many bytes; this catches too few.
    if ((st.valid & ZIP_STAT_SIZE) && total != st.size)
      throw EReVuriradedozReader("Damaged " + where + ": truncated data");
  } catch (...) {
    // Closed only now, since Fail reads its error text out of f.
    zip_fclose(f);
    throw;
  }
  zip_fclose(f);
  return true;
}

namespace {

// A member read once, front to back: it tells its position and nothing else.
class TMemberReadStream : public TStream {
 public:
  int64_t Write(const void*, int64_t) override {
    throw EWriteError("A ZIP member is read only");
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(pos_);
    throw EReadError("A ZIP member is read in one pass");
  }

 protected:
  // Bytes handed out so far; the Read of each derived class advances it.
  uint64_t pos_ = 0;
};

// Inflates one member as it is read. Limits as in UnzipFile, checked on every step.
class TZipMemberStream : public TMemberReadStream {
 public:
  // Takes over f and closes it in the destructor. The declared value counts only when sizeKnown is
  // true; OpenPlain passes 0 otherwise.
  TZipMemberStream(zip_file_t* f, std::string where, uint64_t limit, uint64_t declared,
                   bool sizeKnown)
      : f_(f), where_(std::move(where)), limit_(limit), declared_(declared), sizeKnown_(sizeKnown) {}
  ~TZipMemberStream() override { zip_fclose(f_); }

  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || eof_) return 0;
    // One call gives at most 65536 bytes: a request for 200000 returns a short count, and the
    // caller has to read on.
    zip_uint64_t want = static_cast<zip_uint64_t>(std::min<int64_t>(count, 1 << 16));
    zip_int64_t n = zip_fread(f_, buffer, want);
    if (n < 0) Fail("Damaged " + where_, zip_file_get_error(f_));
    if (n == 0) {
      // Remembered, so later calls return 0 without asking libzip again.
      eof_ = true;
      if (sizeKnown_ && pos_ != declared_)
        throw EReVuriradedozReader("Damaged " + where_ + ": truncated data");
      return 0;
    }
    pos_ += static_cast<uint64_t>(n);
    if (pos_ > limit_)
      throw EReVuriradedozReader(where_ + " inflates to more than its declared or allowed size");
    return n;
  }
  // With no declared size this is the limit, an upper bound and not the real length.
  int64_t GetSize() override { return static_cast<int64_t>(sizeKnown_ ? declared_ : limit_); }

 private:
  zip_file_t* f_;
  std::string where_;
  uint64_t limit_, declared_;
  bool sizeKnown_;
  bool eof_ = false;
};

// Inflates a member's raw deflate data on a worker thread into a ring of buffers; the
// reader takes them in order. Buffer n goes to slot n % kSlots, and the worker waits while
// the reader still holds or has not yet taken the buffer kSlots before it.
class TInflateAheadStream : public TMemberReadStream {
 public:
  static constexpr int kSlots = 4;
  static constexpr size_t kSlotSize = size_t{1} << 18;

  // size and crc are the declared values that the worker checks its output against. The thread
  // starts last, when the slots it writes to exist.
  TInflateAheadStream(std::unique_ptr<char[]> packed, size_t packedSize, std::string where,
                      uint64_t size, uint32_t crc)
      : packed_(std::move(packed)), packedSize_(packedSize), where_(std::move(where)), size_(size), crc_(crc) {
    for (auto& slot : slots_) slot.reset(new char[kSlotSize]);
    worker_ = std::thread([this] { Work(); });
  }
  // Setting stop_ wakes a worker that waits for a free slot; without it, join would hang when the
  // stream is dropped before its end. A worker busy with a slot sees stop_ once that slot is done.
  ~TInflateAheadStream() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  // Fills the whole request across buffer borders, so a count below the one asked for means the
  // end of the data.
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      if (at_ == len_) {
        if (!NextBuffer()) break;
        // Back to the test and not straight to the copy, because the last buffer can be empty.
        continue;
      }
      const size_t n = std::min<size_t>(len_ - at_, static_cast<size_t>(count - done));
      std::memcpy(out + done, cur_ + at_, n);
      at_ += n;
      done += static_cast<int64_t>(n);
    }
    pos_ += static_cast<uint64_t>(done);
    return done;
  }
  int64_t GetSize() override { return static_cast<int64_t>(size_); }

 private:
  // Hands the buffer read so far back and waits for the next; false at the end of the data.
  bool NextBuffer() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Giving the buffer back only here keeps its slot from being overwritten while Read still
    // copies from it.
    if (holding_) {
      ++consumed_;
      holding_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return produced_ > consumed_ || finished_; });
    // Nothing left after the wait means the worker has finished. Its error is raised only now,
    // after the good buffers before it have been read, and again on each later call.
    if (produced_ == consumed_) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    const size_t slot = static_cast<size_t>(consumed_ % kSlots);
    // Read uses the slot without the lock: the worker does not write to it again until consumed_
    // has moved past it.
    cur_ = slots_[slot].get();
    len_ = lens_[slot];
    at_ = 0;
    holding_ = true;
    return true;
  }

  void Work() {
    z_stream zs{};
    // Negative window bits select raw deflate, the form ZIP members use, without a zlib header or
    // checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
      Finish(std::make_exception_ptr(EReVuriradedozReader("Not enough memory to inflate " + where_)));
      return;
    }
    std::exception_ptr error;
    // An exception leaving the thread function would end the program, so it is kept and rethrown
    // on the reader's side.
    try {
      Inflate(zs);
    } catch (...) {
      error = std::current_exception();
    }
    inflateEnd(&zs);
    Finish(error);
  }

  // Each round waits for a free slot, fills it without the lock, checks it and then publishes it.
  // A slot that fails a check is never published.
  void Inflate(z_stream& zs) {
    size_t fed = 0;
    uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (bool end = false; !end;) {
      size_t slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // With produced_ 4 and consumed_ 0 all slots are taken and the worker waits. Once the
        // reader returns buffer 0, buffer 4 goes into slot 4 % 4 = 0.
        changed_.wait(lock, [this] { return stop_ || produced_ - consumed_ < kSlots; });
        if (stop_) return;
        slot = static_cast<size_t>(produced_ % kSlots);
      }
      zs.next_out = reinterpret_cast<Bytef*>(slots_[slot].get());
      zs.avail_out = static_cast<uInt>(kSlotSize);
      while (zs.avail_out > 0) {
        if (zs.avail_in == 0 && fed < packedSize_) {
          // avail_in is a 32-bit count, so the input is fed in pieces of at most 1 GiB.
          const size_t step = std::min<size_t>(packedSize_ - fed, size_t{1} << 30);
          zs.next_in = reinterpret_cast<Bytef*>(packed_.get() + fed);
          zs.avail_in = static_cast<uInt>(step);
          fed += step;
        }
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          end = true;
          break;
        }
        // Z_BUF_ERROR only says that no progress was possible. It is fatal when all input has been
        // fed and the stream has still not ended.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed == packedSize_)
          throw EReVuriradedozReader("Damaged " + where_ + ": truncated data");
        if (rc != Z_OK && rc != Z_BUF_ERROR)
          throw EReVuriradedozReader("Damaged " + where_ + ": Compression error");
      }
      // Can be 0 in the last round: when the data exactly fill a slot, the end mark may be seen
      // only with the next one.
      const size_t n = kSlotSize - zs.avail_out;
      total += n;
      if (total > size_)
        throw EReVuriradedozReader(where_ + " inflates to more than its declared or allowed size");
      // The member was read in packed form and raw deflate has no checksum, so the CRC of the
      // output has to be computed here.
      crc = crc32(crc, reinterpret_cast<const Bytef*>(slots_[slot].get()), static_cast<uInt>(n));
      if (end && total != size_)
        throw EReVuriradedozReader("Damaged " + where_ + ": truncated data");
      if (end && crc != crc_)
        throw EReVuriradedozReader("Damaged " + where_ + ": CRC error");
      // The length and the new count change under one lock, so the reader never sees a buffer
      // without its length.
      std::lock_guard<std::mutex> lock(mutex_);
      lens_[slot] = n;
      ++produced_;
      changed_.notify_all();
    }
  }

  // The worker's last step on each path, also after a stop; without finished_ a waiting reader
  // would never wake.
  void Finish(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    finished_ = true;
    changed_.notify_all();
  }

  const std::unique_ptr<char[]> packed_;
  const size_t packedSize_;
  const std::string where_;
  const uint64_t size_;  // declared, within the caller's cap
  const uint32_t crc_;
  std::unique_ptr<char[]> slots_[kSlots];
  size_t lens_[kSlots] = {};
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  // Running totals, not slot numbers; their difference is the number of filled slots and stays
  // between 0 and kSlots.
  uint64_t produced_ = 0, consumed_ = 0;
  bool finished_ = false, stop_ = false;
  std::exception_ptr error_;
  // The reader's side.
  bool holding_ = false;
  const char* cur_ = nullptr;
  size_t len_ = 0, at_ = 0;
  std::thread worker_;
};

}  // namespace

namespace {

// A member found by name, with what its directory entry tells.
struct TMemberInfo {
  zip_uint64_t Index = 0;
  zip_stat_t Stat{};
  std::string Where;  // "ZIP member "name"", for messages
  // When false, Stat.size is just the 0 from zip_stat_init and must not be used as a length.
  bool SizeKnown() const { return (Stat.valid & ZIP_STAT_SIZE) != 0; }
};

// False when there is no such member; a damaged entry raises.
bool FindMember(zip* z, const std::string& entryName, TMemberInfo& m) {
  const zip_int64_t index = zip_name_locate(z, entryName.c_str(), 0);
  if (index < 0) return false;
  m.Index = static_cast<zip_uint64_t>(index);
  zip_stat_init(&m.Stat);
  if (zip_stat_index(z, m.Index, 0, &m.Stat) != 0)
    Fail("Damaged ZIP member \"" + entryName + "\"", zip_get_error(z));
  m.Where = "ZIP member \"" + entryName + "\"";
  return true;
}

// Refuses a declared size beyond maxSize or beyond what deflate can produce.
void CheckDeclaredSize(const TMemberInfo& m, uint64_t maxSize) {
  const zip_stat_t& st = m.Stat;
  // Without a declared size there is nothing to check yet; the count kept while reading is then
  // the only bound.
  if (!m.SizeKnown()) return;
  if (st.size > maxSize)
    throw EReVuriradedozReader(m.Where + " is too large (" + std::to_string(st.size) + " bytes)");
  if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > std::max<uint64_t>(st.comp_size, 1) * kMaxInflateRatio)
    throw EReVuriradedozReader(m.Where + " declares an impossible size");
}

// The member inflated on the reading thread as it is read.
std::unique_ptr<TStream> OpenPlain(zip* z, const TMemberInfo& m, uint64_t maxSize) {
  CheckDeclaredSize(m, maxSize);
  const zip_stat_t& st = m.Stat;
  uint64_t limit = maxSize;
  // As in UnzipFile: the declared size becomes the limit only when the packed size is known too,
  // so that the ratio check has been made.
  if (m.SizeKnown() && (st.valid & ZIP_STAT_COMP_SIZE)) limit = std::min<uint64_t>(limit, st.size);
  zip_file_t* f = zip_fopen_index(z, m.Index, 0);
  if (!f) Fail("Cannot open " + m.Where, zip_get_error(z));
  return std::make_unique<TZipMemberStream>(f, m.Where, limit, m.SizeKnown() ? st.size : 0, m.SizeKnown());
}

}  // namespace

std::unique_ptr<TStream> TStreamUnzipper::OpenMember(const std::string& entryName,
                                                     uint64_t maxSize) {
  TMemberInfo m;
  if (!FindMember(zip_, entryName, m)) return nullptr;
  return OpenPlain(zip_, m, maxSize);
}

std::unique_ptr<TStream> TStreamUnzipper::OpenMemberAhead(const std::string& entryName,
                                                          uint64_t maxSize) {
  TMemberInfo m;
  if (!FindMember(zip_, entryName, m)) return nullptr;
  const zip_stat_t& st = m.Stat;
  // Each of these fields is used below, and libzip fills only those it flags as valid.
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                   ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
  // Stored, encrypted, small or odd members take the plain path, which knows them all.
  if ((st.valid & kNeeded) != kNeeded || st.comp_method != ZIP_CM_DEFLATE ||
      st.encryption_method != ZIP_EM_NONE || st.size < kInflateAheadMin)
    return OpenPlain(zip_, m, maxSize);
  // OpenPlain makes this check itself, so only the threaded path needs it here.
  CheckDeclaredSize(m, maxSize);
  const std::string& where = m.Where;
  const zip_uint64_t idx = m.Index;
  // The compressed size is at most the archive's, which is already in memory or on disk.
  // A forged compressed size cannot make us allocate more than the archive holds. Checked
  // before the member is opened, which a throw would leave open.
  if (st.comp_size > static_cast<uint64_t>(std::max<int64_t>(archive_.GetSize(), 0)))
    throw EReVuriradedozReader("Damaged " + where + ": truncated data");
  std::unique_ptr<char[]> packed(new char[st.comp_size]);
  zip_file_t* f = zip_fopen_index(zip_, idx, ZIP_FL_COMPRESSED);
  if (!f) Fail("Cannot open " + where, zip_get_error(zip_));
  try {
    uint64_t got = 0;
    while (got < st.comp_size) {
      // A call may return fewer bytes than asked for, so the loop goes on until the whole packed
      // member is there.
      zip_int64_t n = zip_fread(f, packed.get() + got, st.comp_size - got);
      if (n < 0) Fail("Damaged " + where, zip_file_get_error(f));
      if (n == 0) throw EReVuriradedozReader("Damaged " + where + ": truncated data");
      got += static_cast<uint64_t>(n);
    }
  } catch (...) {
    zip_fclose(f);
    throw;
  }
  // From here on the new stream needs neither f nor the archive.
  zip_fclose(f);
  return std::make_unique<TInflateAheadStream>(std::move(packed), static_cast<size_t>(st.comp_size),
                                               where, st.size, st.crc);
}

bool UnzipToStream(TStream& archive, const std::string& entryName, TStream& target, uint64_t maxSize) {
  // Taken before the unzip moves it. An exception skips the reset below, so target then stays
  // where the writing stopped.
  int64_t pos = target.GetPosition();
  TStreamUnzipper unzipper(archive);
  bool found = unzipper.UnzipFile(entryName, target, maxSize);
  target.SetPosition(pos);
  return found;
}

// ---------------------------------------------------------------------------------------------

}  // namespace orla
