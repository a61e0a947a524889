#include "io/zip_utils.h"

#include <zip.h>

#include <algorithm>
#include <vector>

#include "model/types.h"

namespace orla {

namespace {

[[noreturn]] void Fail(const std::string& what, zip_error_t* err) {
  std::string msg = what;
  if (err) msg += std::string(": ") + zip_error_strerror(err);
  throw EReVuriradedozReader(msg);
}

// A libzip data source reading a TStream from its start.
struct TStreamSource {
  TStream* stream;
  int64_t size = 0;
  int64_t pos = 0;
  zip_error_t error;
};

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
        int64_t want = static_cast<int64_t>(std::min<zip_uint64_t>(len, static_cast<zip_uint64_t>(s->size - s->pos)));
        int64_t n = s->stream->Read(data, want);
        if (n < 0) n = 0;
        s->pos += n;
        return n;
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(s->stream->GetSize());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
      case ZIP_SOURCE_FREE: delete s; return 0;
      case ZIP_SOURCE_SEEK: {
        zip_int64_t p = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->pos),
                                                       static_cast<zip_uint64_t>(s->size), data, len,
                                                       &s->error);
        if (p < 0) return -1;
        s->pos = p;
        return 0;
      }
      case ZIP_SOURCE_TELL: return s->pos;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (const std::exception&) {
    zip_error_set(&s->error, ZIP_ER_READ, 0);
    return -1;
  }
}

zip_source_t* MakeStreamSource(TStream& stream, zip_error_t* err) {
  auto* s = new TStreamSource{&stream, 0, 0, {}};
  zip_error_init(&s->error);
  zip_source_t* src = zip_source_function_create(StreamSourceCallback, s, err);
  if (!src) delete s;
  return src;
}

}  // namespace

TStreamUnzipper::TStreamUnzipper(TStream& archive) : archive_(archive) {
  // libzip takes an empty source for an empty archive; for a file that is an error.
  if (archive.GetSize() == 0) throw EReVuriradedozReader("Not a ZIP archive: the data are empty");
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src;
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
    zip_source_free(src);
    std::string msg = std::string("Damaged or not a ZIP archive: ") + zip_error_strerror(&err);
    zip_error_fini(&err);
    throw EReVuriradedozReader(msg);
  }
  zip_error_fini(&err);
}

TStreamUnzipper::~TStreamUnzipper() {
  if (zip_) zip_discard(zip_);
}

bool TStreamUnzipper::HasEntry(const std::string& entryName) {
  return zip_name_locate(zip_, entryName.c_str(), 0) >= 0;
}

std::vector<std::string> TStreamUnzipper::EntryNames() {
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
    if (name) names.emplace_back(name);
  }
  return names;
}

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
    uint64_t ratioLimit = std::max<uint64_t>(st.comp_size, 1) * kMaxInflateRatio;
    if (st.size > ratioLimit)
      throw EReVuriradedozReader(where + " declares an impossible size");
    limit = std::min(limit, std::max<uint64_t>(st.size, 0));
  }
  zip_file_t* f = zip_fopen_index(zip_, idx, 0);
  if (!f) Fail("Cannot open " + where, zip_get_error(zip_));
  if (auto* mem = dynamic_cast<TMemoryStream*>(&target))
    mem->Reserve(mem->GetPosition() + static_cast<int64_t>(std::min<uint64_t>(st.size, 64u << 20)));
  std::vector<char> buf(1 << 18);
  uint64_t total = 0;
  try {
    for (;;) {
      zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) Fail("Damaged " + where, zip_file_get_error(f));
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      if (total > limit)
        throw EReVuriradedozReader(where + " inflates to more than its declared or allowed size");
      target.WriteBuffer(buf.data(), n);
    }
    if ((st.valid & ZIP_STAT_SIZE) && total != st.size)
      throw EReVuriradedozReader("Damaged " + where + ": truncated data");
  } catch (...) {
    zip_fclose(f);
    throw;
  }
  zip_fclose(f);
  return true;
}

bool UnzipToStream(TStream& archive, const std::string& entryName, TStream& target, uint64_t maxSize) {
  int64_t pos = target.GetPosition();
  TStreamUnzipper unzipper(archive);
  bool found = unzipper.UnzipFile(entryName, target, maxSize);
  target.SetPosition(pos);
  return found;
}

// ---------------------------------------------------------------------------------------------

void TStreamZipper::AddEntry(const std::string& name, std::string data, bool compress) {
  entries_.push_back(Entry{name, std::move(data), nullptr, compress});
}

void TStreamZipper::AddEntry(const std::string& name, TStream& data, bool compress) {
  entries_.push_back(Entry{name, {}, &data, compress});
}

void TStreamZipper::SaveToStream(TStream& target) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!archive) throw EReVuriradedozWriter("Cannot create a ZIP archive");
  zip_source_keep(archive);
  struct Guard {
    zip_source_t* s;
    zip_t* z = nullptr;
    ~Guard() {
      if (z) zip_discard(z);
      zip_source_free(s);
    }
  } guard{archive};
  guard.z = zip_open_from_source(archive, ZIP_TRUNCATE, &err);
  if (!guard.z) {
    std::string msg = std::string("Cannot create a ZIP archive: ") + zip_error_strerror(&err);
    zip_error_fini(&err);
    throw EReVuriradedozWriter(msg);
  }
  zip_error_fini(&err);
  auto fail = [&](const std::string& what) {
    throw EReVuriradedozWriter(what + ": " + zip_error_strerror(zip_get_error(guard.z)));
  };
  for (Entry& e : entries_) {
    zip_source_t* src;
    if (e.stream) {
      zip_error_t serr;
      zip_error_init(&serr);
      src = MakeStreamSource(*e.stream, &serr);
      zip_error_fini(&serr);
    } else {
      src = zip_source_buffer(guard.z, e.data.data(), e.data.size(), 0);
    }
    if (!src) fail("Cannot add \"" + e.name + "\"");
    zip_int64_t idx = zip_file_add(guard.z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      fail("Cannot add \"" + e.name + "\"");
    }
    zip_set_file_compression(guard.z, static_cast<zip_uint64_t>(idx),
                             e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(guard.z) != 0) fail("Cannot write the ZIP archive");
  guard.z = nullptr;
  if (zip_source_open(archive) != 0) throw EReVuriradedozWriter("Cannot read back the ZIP archive");
  std::vector<char> buf(1 << 18);
  for (;;) {
    zip_int64_t n = zip_source_read(archive, buf.data(), buf.size());
    if (n < 0) {
      zip_source_close(archive);
      throw EReVuriradedozWriter("Cannot read back the ZIP archive");
    }
    if (n == 0) break;
    target.WriteBuffer(buf.data(), n);
  }
  zip_source_close(archive);
}

}  // namespace orla
