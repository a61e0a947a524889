// OfficeArt reading: the blip store of the drawing group (each picture made a file of its own)
// and the picture shapes of a sheet's drawing. Every length read from the file is checked
// against what is there; inflated metafiles are bounded.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "orla/formats/biff/biff8_officeart.h"
#include "orla/formats/biff/biff8_strings.h"

namespace orla {

namespace {

constexpr uint16_t kOABStoreContainer = 0xF001;
constexpr uint16_t kOAFBSE = 0xF007;
constexpr uint16_t kOAChildAnchor = 0xF00F;
constexpr uint16_t kOAFOPT2 = 0xF121;  // secondary and tertiary property tables
constexpr uint16_t kOAFOPT3 = 0xF122;
constexpr uint16_t kOABlipFirst = 0xF018, kOABlipLast = 0xF117;

// A picture larger than this is not kept (a forged size must not cost memory); all pictures of
// a store together stop at the second bound.
constexpr size_t kMaxPictureBytes = size_t{256} << 20;
constexpr size_t kMaxStoreBytes = size_t{1} << 30;
// Containers nest a few levels in real drawings.
constexpr int kMaxDepth = 32;

uint16_t Le16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t Le32(const char* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

void PutLe16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void PutLe32(std::string& out, uint32_t v) {
  PutLe16(out, static_cast<uint16_t>(v & 0xFFFF));
  PutLe16(out, static_cast<uint16_t>(v >> 16));
}

struct TRecord {
  uint16_t Version = 0, Instance = 0, Type = 0;
  std::string_view Body;  // as much of the declared length as the data holds
  bool Cut = false;       // the declared length went past the data
};

// The record at data[pos]; false when not even a header is left.
bool RecordAt(std::string_view data, size_t pos, TRecord& r) {
  if (data.size() < 8 || pos > data.size() - 8) return false;
  const uint16_t vi = Le16(data.data() + pos);
  r.Version = vi & 0x0F;
  r.Instance = vi >> 4;
  r.Type = Le16(data.data() + pos + 2);
  const uint32_t len = Le32(data.data() + pos + 4);
  const size_t left = data.size() - pos - 8;
  r.Cut = len > left;
  r.Body = data.substr(pos + 8, std::min<size_t>(len, left));
  return true;
}

// Inflates a metafile's bytes, at most limit bytes out; false on damaged data or beyond limit.
bool Inflate(std::string_view in, size_t limit, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = sizeof buf - z.avail_out;
    if (out.size() + got > limit) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.append(buf, got);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ends without the stream's end
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// A BMP file of a device-independent bitmap: the file header before the bitmap's own.
std::string BmpOfDib(std::string_view dib) {
  if (dib.size() < 16) return {};
  const uint32_t headerSize = Le32(dib.data());
  size_t palette = 0;
  if (headerSize == 12) {
    const uint16_t bits = Le16(dib.data() + 10);
    if (bits <= 8) palette = (size_t{1} << bits) * 3;
  } else if (headerSize >= 40 && dib.size() >= 40) {
    const uint16_t bits = Le16(dib.data() + 14);
    const uint32_t compression = Le32(dib.data() + 16);
    const uint32_t used = Le32(dib.data() + 32);
    palette = size_t{used ? std::min<uint32_t>(used, 65536) : bits <= 8 ? 1u << bits : 0u} * 4;
    if (headerSize == 40 && (compression == 3 || compression == 6)) palette += compression == 3 ? 12 : 16;
  } else {
    return {};
  }
  const size_t offset = std::min(14 + headerSize + palette, 14 + dib.size());
  std::string out = "BM";
  PutLe32(out, static_cast<uint32_t>(14 + dib.size()));
  PutLe32(out, 0);
  PutLe32(out, static_cast<uint32_t>(offset));
  out += dib;
  return out;
}

// The placeable header a WMF file starts with, for a picture of the size (EMU) given.
std::string WmfPlaceableHeader(int32_t cx, int32_t cy) {
  auto twips = [](int32_t emu) {
    return static_cast<uint16_t>(std::clamp<int64_t>(int64_t{emu} * 1440 / 914400, 1, 32767));
  };
  std::string h;
  PutLe32(h, 0x9AC6CDD7);
  PutLe16(h, 0);
  PutLe16(h, 0);
  PutLe16(h, 0);
  PutLe16(h, twips(cx));
  PutLe16(h, twips(cy));
  PutLe16(h, 1440);
  PutLe32(h, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < h.size(); i += 2) sum ^= Le16(h.data() + i);
  PutLe16(h, sum);
  return h;
}

// The picture of one blip record as a file, or empty with a line in log.
TOfficeArtBlip ReadBlip(const TRecord& r, size_t& budget, const std::string& where,
                        std::vector<std::string>& log) {
  TOfficeArtBlip b;
  bool metafile = false;
  switch (r.Type) {
    case 0xF01A: b.Kind = "EMF"; metafile = true; break;
    case 0xF01B: b.Kind = "WMF"; metafile = true; break;
    case 0xF01C: b.Kind = "PICT"; metafile = true; break;
    case 0xF01D: case 0xF02A: b.Kind = "JPEG"; break;
    case 0xF01E: b.Kind = "PNG"; break;
    case 0xF01F: b.Kind = "DIB"; break;
    case 0xF029: b.Kind = "TIFF"; break;
    default:
      log.push_back(where + " is of an unknown kind: it was not kept.");
      return b;
  }
  if (r.Cut) {
    log.push_back(where + " (" + b.Kind + ") goes past the end of the drawing data: it was not kept.");
    return b;
  }
  // One or two 16-byte ids (an odd instance has two), then a tag byte or a metafile header.
  const size_t head = 16 * ((r.Instance & 1) ? 2 : 1) + (metafile ? 34 : 1);
  if (r.Body.size() < head) {
    log.push_back(where + " (" + std::string(b.Kind) + ") is damaged: it was not kept.");
    return b;
  }
  std::string_view data = r.Body.substr(head);
  if (!metafile) {
    if (data.size() > std::min(kMaxPictureBytes, budget)) {
      log.push_back(where + " (" + std::string(b.Kind) + ") is too large: it was not kept.");
      return b;
    }
    b.Bytes = r.Type == 0xF01F ? BmpOfDib(data) : std::string(data);
    if (b.Bytes.empty()) log.push_back(where + " (DIB) has no usable bitmap header: it was not kept.");
    budget -= std::min(budget, b.Bytes.size());
    return b;
  }
  const char* mh = r.Body.data() + head - 34;
  const uint32_t rawSize = Le32(mh);
  const int32_t cx = static_cast<int32_t>(Le32(mh + 20)), cy = static_cast<int32_t>(Le32(mh + 24));
  const uint32_t saved = Le32(mh + 28);
  const uint8_t compression = static_cast<uint8_t>(mh[32]);
  const size_t limit = std::min(kMaxPictureBytes, budget);
  if (rawSize > limit) {
    log.push_back(where + " (" + std::string(b.Kind) + ") declares " + std::to_string(rawSize) +
                  " bytes, too large: it was not kept.");
    return b;
  }
  data = data.substr(0, std::min<size_t>(saved, data.size()));
  std::string body;
  if (compression == 0) {
    if (!Inflate(data, std::max<size_t>(rawSize, 1), body)) {
      log.push_back(where + " (" + std::string(b.Kind) + ") cannot be unpacked: it was not kept.");
      return b;
    }
  } else {
    body.assign(data);
  }
  if (r.Type == 0xF01B && !(body.size() >= 4 && Le32(body.data()) == 0x9AC6CDD7))
    b.Bytes = WmfPlaceableHeader(cx, cy) + body;
  else if (r.Type == 0xF01C)
    b.Bytes = std::string(512, '\0') + body;  // a PICT file starts with a 512-byte header
  else
    b.Bytes = std::move(body);
  budget -= std::min(budget, b.Bytes.size());
  return b;
}

// The records inside a container's body, called with each; stops at a header that does not fit.
template <typename F>
void ForEachChild(std::string_view body, F&& f) {
  TRecord r;
  for (size_t pos = 0; RecordAt(body, pos, r); pos += 8 + r.Body.size()) {
    f(r);
    if (r.Cut) break;
  }
}

}  // namespace

std::vector<TOfficeArtBlip> ReadOfficeArtBlipStore(std::string_view dgg,
                                                   std::vector<std::string>& log) {
  std::vector<TOfficeArtBlip> blips;
  TRecord top;
  if (!RecordAt(dgg, 0, top) || top.Type != kOADggContainer) {
    if (!dgg.empty()) log.push_back("The drawing group is damaged: its pictures were not read.");
    return blips;
  }
  if (top.Cut) log.push_back("The drawing group goes past the end of its records.");
  size_t budget = kMaxStoreBytes;
  ForEachChild(top.Body, [&](const TRecord& store) {
    if (store.Type != kOABStoreContainer) return;
    if (store.Cut) log.push_back("The drawing group's picture store goes past its end.");
    ForEachChild(store.Body, [&](const TRecord& fbse) {
      if (fbse.Type != kOAFBSE) return;
      const std::string where = "Picture " + std::to_string(blips.size() + 1) + " of the drawing group";
      TOfficeArtBlip& b = blips.emplace_back();
      if (fbse.Body.size() < 36) {
        log.push_back(where + " is damaged: it was not kept.");
        return;
      }
      const uint32_t size = Le32(fbse.Body.data() + 20);
      const uint32_t delay = Le32(fbse.Body.data() + 28);
      const uint8_t nameLen = static_cast<uint8_t>(fbse.Body[33]);
      const size_t at = 36 + size_t{nameLen};
      TRecord blip;
      if (at < fbse.Body.size() && RecordAt(fbse.Body, at, blip)) {
        b = ReadBlip(blip, budget, where, log);
      } else if (size == 0) {
        b = {};  // an emptied slot: no shape names it
      } else if (delay < dgg.size() && RecordAt(dgg, delay, blip) && blip.Type >= kOABlipFirst &&
                 blip.Type <= kOABlipLast) {
        b = ReadBlip(blip, budget, where, log);
      } else {
        log.push_back(where + " is stored at an offset past the drawing data: it was not kept.");
      }
    });
  });
  return blips;
}

namespace {

// The shapes of a group container and of groups in it; pictures go to out.
void WalkShapes(std::string_view body, int depth, std::vector<TOfficeArtPicture>& out,
                size_t& grouped, std::vector<std::string>& log) {
  if (depth > kMaxDepth) return;
  ForEachChild(body, [&](const TRecord& r) {
    if (r.Type == kOASpgrContainer || r.Type == kOADgContainer) {
      WalkShapes(r.Body, depth + 1, out, grouped, log);
      return;
    }
    if (r.Type != kOASpContainer) return;
    TOfficeArtPicture pic;
    bool anchored = false, child = false;
    ForEachChild(r.Body, [&](const TRecord& a) {
      if (a.Type == kOAFOPT || a.Type == kOAFOPT2 || a.Type == kOAFOPT3) {
        const size_t n = std::min<size_t>(a.Instance, a.Body.size() / 6);
        size_t complexAt = n * 6;
        for (size_t i = 0; i < n; ++i) {
          const uint16_t id = Le16(a.Body.data() + 6 * i);
          const uint32_t op = Le32(a.Body.data() + 6 * i + 2);
          std::string_view complex;
          if (id & 0x8000) {
            if (complexAt <= a.Body.size()) complex = a.Body.substr(complexAt, op);
            complexAt += op;
          }
          auto fraction = [&] { return std::clamp(static_cast<int32_t>(op) / 65536.0, 0.0, 1.0); };
          switch (id & 0x3FFF) {
            case 0x0100: pic.CropTop = fraction(); break;
            case 0x0101: pic.CropBottom = fraction(); break;
            case 0x0102: pic.CropLeft = fraction(); break;
            case 0x0103: pic.CropRight = fraction(); break;
            case 0x0104: pic.Blip = op; break;
            case 0x0380: case 0x0381: {
              std::string text = Utf16LEToUTF8(complex.substr(0, complex.size() & ~size_t{1}));
              if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
              ((id & 0x3FFF) == 0x0380 ? pic.Name : pic.AltText) = std::move(text);
              break;
            }
            default: break;
          }
        }
      } else if (a.Type == kOAClientAnchor && a.Body.size() >= 18) {
        const char* p = a.Body.data() + 2;
        pic.Col1 = Le16(p); pic.Dx1 = Le16(p + 2); pic.Row1 = Le16(p + 4); pic.Dy1 = Le16(p + 6);
        pic.Col2 = Le16(p + 8); pic.Dx2 = Le16(p + 10); pic.Row2 = Le16(p + 12); pic.Dy2 = Le16(p + 14);
        anchored = true;
      } else if (a.Type == kOAChildAnchor) {
        child = true;
      }
    });
    if (pic.Blip == 0) return;
    if (!anchored) {
      if (child) ++grouped;
      else log.push_back("A picture of the drawing has no cell anchor: it was not read.");
      return;
    }
    out.push_back(std::move(pic));
  });
}

}  // namespace

std::vector<TOfficeArtPicture> ReadOfficeArtPictures(std::string_view dg,
                                                     std::vector<std::string>& log) {
  std::vector<TOfficeArtPicture> out;
  TRecord top;
  if (!RecordAt(dg, 0, top) || top.Type != kOADgContainer) {
    if (!dg.empty()) log.push_back("The sheet's drawing is damaged: its pictures were not read.");
    return out;
  }
  if (top.Cut) log.push_back("The sheet's drawing goes past the end of its records.");
  size_t grouped = 0;
  WalkShapes(top.Body, 0, out, grouped, log);
  if (grouped)
    log.push_back(std::to_string(grouped) + " picture(s) inside shape groups were not read.");
  return out;
}

}  // namespace orla
