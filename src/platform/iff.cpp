/*
 * Turns nested, length-prefixed chunks into a byte string and back, over a caller's buffer or a
 * clipboard unit. A handle is allocated, given one stream and then opened; opening for reading
 * copies the whole stream into the handle, and closing after writing hands the finished bytes
 * over. Writing keeps a stack of open chunks whose sizes are patched in as they are popped, while
 * reading walks a stack of containers and halts at the pairs registered with StopChunk. The
 * clipboard functions run on the same handles: plain text is wrapped as an FTXT form when read,
 * and the first CHRS text is offered beside the raw bytes when written.
 */
#include "orla/platform/iff.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "orla/platform/toolkit.h"

namespace orla::tk {

// Characters after the fourth are ignored. The uint8_t casts keep a character above 0x7f from
// sign-extending over the higher bytes. "FORM" gives 0x464F524D.
uint32_t MakeID(const char* t) {
  if (!t || std::strlen(t) < 4) return 0;
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

std::string IDText(uint32_t id) {
  return {char(id >> 24), char((id >> 16) & 0xff), char((id >> 8) & 0xff), char(id & 0xff)};
}

// MakeID runs at start-up, so static initializers in other sources must not count on these values.
// "CAT " needs its trailing space, since three characters would give 0.
const uint32_t ID_FORM = MakeID("FORM"), ID_LIST = MakeID("LIST"), ID_CAT = MakeID("CAT "),
               ID_PROP = MakeID("PROP"), ID_FTXT = MakeID("FTXT"), ID_CHRS = MakeID("CHRS");

namespace {

constexpr const char* kMime = "application/x-orla-iff";

// Groups carry a type word after their size and hold further chunks; other IDs hold plain bytes.
// Reader and writer both depend on this split.
bool IsGroupID(uint32_t id) { return id == ID_FORM || id == ID_LIST || id == ID_CAT || id == ID_PROP; }

// Does no bounds check: four bytes must exist at the offset, which ParseIFF establishes before it
// calls.
uint32_t Get32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

void Put32(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v >> 24);
  b[at + 1] = char((v >> 16) & 0xff);
  b[at + 2] = char((v >> 8) & 0xff);
  b[at + 3] = char(v & 0xff);
}

void Append32(std::string& b, uint32_t v) {
  b.append(4, '\0');
  Put32(b, b.size() - 4, v);
}

std::map<int32_t, std::string>& PrivateUnits() {
  static std::map<int32_t, std::string> units;
  return units;
}

// The text of the first CHRS chunk of an FTXT form, for programs that read plain text.
std::string FirstText(const std::string& bytes) {
  // The handle takes a non-const string, hence the copy. Bytes that do not parse, or hold no such
  // chunk, give an empty text.
  std::string copy = bytes, text;
  IFFHandle* iff = AllocIFF();
  InitIFFasBytes(iff, &copy);
  if (OpenIFF(iff, IFFF_READ) == 0) {
    StopChunk(iff, ID_FTXT, ID_CHRS);
    if (ParseIFF(iff, IFFPARSE_SCAN) == 0) {
      text.resize(static_cast<size_t>(CurrentChunk(iff)->cn_Size));
      ReadChunkBytes(iff, text.data(), static_cast<int32_t>(text.size()));
    }
    CloseIFF(iff);
  }
  FreeIFF(iff);
  return text;
}

}  // namespace

struct ClipboardHandle {
  int32_t unit = 0;
};

struct IFFHandle {
  std::string* bytes = nullptr;   // byte stream
  ClipboardHandle* clip = nullptr;  // or a clipboard unit
  bool open = false;
  int32_t mode = IFFF_READ;
  std::string data;  // the whole file while open

  // Writing.
  struct Open {
    // An offset, because data may reallocate as it grows. The contents start at sizeAt + 4, and
    // for a group they include the type word.
    size_t sizeAt;  // offset of the size field
    int32_t declared;
    ContextNode node;
  };
  std::vector<Open> stack;

  // Reading.
  struct Ctx {
    uint32_t id, type;
    size_t end;
  };
  std::vector<Ctx> ctx;
  size_t pos = 0;
  bool inChunk = false;
  size_t chunkStart = 0, chunkEnd = 0;
  ContextNode current;
  // Pairs of container type and chunk ID, in that order. OpenIFF does not clear them, so they
  // still apply when the handle is opened again.
  std::vector<std::pair<uint32_t, uint32_t>> stops;
};

IFFHandle* AllocIFF() { return new IFFHandle; }

void FreeIFF(IFFHandle* iff) {
  // A handle freed while still open for writing delivers its bytes here, so the target string or
  // clipboard handle must still exist.
  if (iff && iff->open) CloseIFF(iff);
  delete iff;
}

void InitIFFasBytes(IFFHandle* iff, std::string* bytes) {
  iff->bytes = bytes;
  iff->clip = nullptr;
}

ClipboardHandle* OpenClipboard(int32_t unit) {
  if (unit < 0 || unit > 255) return nullptr;
  return new ClipboardHandle{unit};
}

void CloseClipboard(ClipboardHandle* clip) { delete clip; }

void InitIFFasClip(IFFHandle* iff, ClipboardHandle* clip) {
  iff->clip = clip;
  iff->bytes = nullptr;
}

std::string ReadClipUnit(int32_t unit) {
  if (unit != 0) {
    auto it = PrivateUnits().find(unit);
    return it == PrivateUnits().end() ? std::string() : it->second;
  }
  EnsureQtApplication();
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  if (!md) return {};
  if (md->hasFormat(kMime)) {
    QByteArray b = md->data(kMime);
    return std::string(b.constData(), static_cast<size_t>(b.size()));
  }
  if (!md->hasText()) return {};
  QByteArray text = md->text().toUtf8();
  std::string out;
  IFFHandle* iff = AllocIFF();
  InitIFFasBytes(iff, &out);
  OpenIFF(iff, IFFF_WRITE);
  // For the text "abc", CHRS gets size 3 and a pad byte, and the FORM gets 4 + 8 + 4 = 16, so the
  // result is 24 bytes long.
  PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN);
  PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN);
  WriteChunkBytes(iff, text.constData(), static_cast<int32_t>(text.size()));
  // out is filled only here, after both chunks have been popped and their sizes patched.
  CloseIFF(iff);
  FreeIFF(iff);
  return out;
}

void WriteClipUnit(int32_t unit, const std::string& bytes) {
  if (unit != 0) {
    PrivateUnits()[unit] = bytes;
    return;
  }
  EnsureQtApplication();
  auto* md = new QMimeData;
  md->setData(kMime, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  std::string text = FirstText(bytes);
  if (!text.empty()) md->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // The clipboard takes ownership of md, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(md);
}

int32_t OpenIFF(IFFHandle* iff, int32_t mode) {
  if (!iff || iff->open || (!iff->bytes && !iff->clip)) return IFFERR_NOSCOPE;
  iff->open = true;
  iff->mode = mode;
  iff->stack.clear();
  iff->ctx.clear();
  iff->pos = 0;
  iff->inChunk = false;
  iff->data.clear();
  // Reading works on a snapshot; later changes to the buffer or the clipboard do not reach an open
  // handle.
  if (mode == IFFF_READ) iff->data = iff->bytes ? *iff->bytes : ReadClipUnit(iff->clip->unit);
  return 0;
}

void CloseIFF(IFFHandle* iff) {
  if (!iff || !iff->open) return;
  // Chunks are popped innermost first, because a container's size must include the pad bytes of
  // the chunks inside it. PopChunk removes its entry even when it reports a size mismatch, so the
  // loop ends.
  if (iff->mode == IFFF_WRITE) {
    while (!iff->stack.empty()) PopChunk(iff);
    if (iff->bytes)
      *iff->bytes = iff->data;
    else if (iff->clip)
      WriteClipUnit(iff->clip->unit, iff->data);
  }
  iff->open = false;
  iff->data.clear();
}

// The outermost chunk must be a group, and nothing can be opened inside a data chunk. The type
// argument counts for groups only; a data chunk inherits the type of its container.
int32_t PushChunk(IFFHandle* iff, uint32_t type, uint32_t id, int32_t size) {
  if (!iff || !iff->open || iff->mode != IFFF_WRITE) return IFFERR_NOSCOPE;
  const bool group = IsGroupID(id);
  if (iff->stack.empty() && !group) return IFFERR_NOTIFF;
  if (!iff->stack.empty() && !IsGroupID(iff->stack.back().node.cn_ID)) return IFFERR_SYNTAX;
  IFFHandle::Open o;
  Append32(iff->data, id);
  o.sizeAt = iff->data.size();
  Append32(iff->data, size == IFFSIZE_UNKNOWN ? 0 : static_cast<uint32_t>(size));
  o.declared = size;
  o.node.cn_ID = id;
  o.node.cn_Type = group ? type : (iff->stack.empty() ? 0 : iff->stack.back().node.cn_Type);
  if (group) Append32(iff->data, type);
  iff->stack.push_back(o);
  return 0;
}

int32_t PopChunk(IFFHandle* iff) {
  if (!iff || !iff->open || iff->mode != IFFF_WRITE || iff->stack.empty()) return IFFERR_EOF;
  IFFHandle::Open o = iff->stack.back();
  iff->stack.pop_back();
  const size_t actual = iff->data.size() - (o.sizeAt + 4);
  if (o.declared != IFFSIZE_UNKNOWN && static_cast<size_t>(o.declared) != actual) return IFFERR_MANGLED;
  Put32(iff->data, o.sizeAt, static_cast<uint32_t>(actual));
  // The pad byte is added after the size is stored, so it counts for the container but not for
  // this chunk.
  if (actual & 1) iff->data.push_back('\0');
  return 0;
}

int32_t WriteChunkBytes(IFFHandle* iff, const void* buf, int32_t size) {
  if (!iff || !iff->open || iff->mode != IFFF_WRITE || iff->stack.empty() || size < 0) return IFFERR_WRITE;
  IFFHandle::Open& o = iff->stack.back();
  if (IsGroupID(o.node.cn_ID)) return IFFERR_SYNTAX;
  int32_t n = size;
  if (o.declared != IFFSIZE_UNKNOWN) {
    const size_t written = iff->data.size() - (o.sizeAt + 4);
    // A declared size caps the writing: with 10 declared and 8 written, a call with 5 bytes
    // appends 2 and returns 2.
    n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(size), static_cast<size_t>(o.declared) - written));
  }
  iff->data.append(static_cast<const char*>(buf), static_cast<size_t>(n));
  return n;
}

int32_t StopChunk(IFFHandle* iff, uint32_t type, uint32_t id) {
  if (!iff) return IFFERR_NOSCOPE;
  iff->stops.emplace_back(type, id);
  return 0;
}

int32_t ParseIFF(IFFHandle* iff, int32_t) {
  if (!iff || !iff->open || iff->mode != IFFF_READ) return IFFERR_NOSCOPE;
  const std::string& d = iff->data;
  if (iff->inChunk) {
    // Parsing resumes behind the chunk and its pad byte, however much of it the caller has read.
    iff->pos = std::min(d.size(), iff->chunkEnd + (iff->current.cn_Size & 1));
    iff->inChunk = false;
  }
  for (;;) {
    // Leave the containers that end here (a pad byte may follow an odd size).
    while (!iff->ctx.empty() && iff->pos >= iff->ctx.back().end) {
      size_t end = iff->ctx.back().end;
      iff->ctx.pop_back();
      size_t limit = iff->ctx.empty() ? d.size() : iff->ctx.back().end;
      iff->pos = std::min(limit, end + ((end & 1) ? 1 : 0));
    }
    const size_t limit = iff->ctx.empty() ? d.size() : iff->ctx.back().end;
    // Running out of bytes is a normal end only outside the containers; fewer than 8 bytes left
    // cannot hold an ID and a size.
    if (iff->ctx.empty() && iff->pos >= d.size()) return IFFERR_EOF;
    if (limit - iff->pos < 8) return IFFERR_MANGLED;
    const uint32_t id = Get32(d, iff->pos);
    const uint32_t size = Get32(d, iff->pos + 4);
    // Compared with the room left, not as a sum; the check above keeps this subtraction from
    // wrapping.
    if (size > limit - iff->pos - 8) return IFFERR_MANGLED;
    const size_t start = iff->pos + 8, end = start + size;
    if (IsGroupID(id)) {
      if (size < 4) return IFFERR_MANGLED;
      iff->ctx.push_back({id, Get32(d, start), end});
      // Steps over the type word only, so that the next round reads the first chunk inside the
      // group.
      iff->pos = start + 4;
      continue;
    }
    if (iff->ctx.empty()) return IFFERR_NOTIFF;
    const uint32_t type = iff->ctx.back().type;
    const bool stop = std::find(iff->stops.begin(), iff->stops.end(), std::make_pair(type, id)) != iff->stops.end();
    if (stop) {
      iff->inChunk = true;
      iff->chunkStart = start;
      iff->chunkEnd = end;
      // cn_Size is signed, so a larger size is clamped; chunkEnd keeps the full extent.
      iff->current = ContextNode{id, type, static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX)), 0};
      iff->pos = start;
      return 0;
    }
    iff->pos = std::min(limit, end + (size & 1));
  }
}

ContextNode* CurrentChunk(IFFHandle* iff) { return iff && iff->inChunk ? &iff->current : nullptr; }

int32_t ReadChunkBytes(IFFHandle* iff, void* buf, int32_t size) {
  if (!iff || !iff->inChunk || size < 0) return IFFERR_READ;
  // cn_Scan carries the position from call to call, so a chunk can be read in pieces; once it is
  // used up, the result is 0.
  const size_t at = iff->chunkStart + static_cast<size_t>(iff->current.cn_Scan);
  const size_t n = std::min(static_cast<size_t>(size), iff->chunkEnd - at);
  std::memcpy(buf, iff->data.data() + at, n);
  iff->current.cn_Scan += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

}  // namespace orla::tk
