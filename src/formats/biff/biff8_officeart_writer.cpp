// OfficeArt writing: the workbook's drawing group with its blip store (each picture once, with
// the MD4 digest that is its id) and the picture shapes of a sheet's drawing. Lengths are known
// before anything is written, so a store of any size goes out as one record and its CONTINUE
// records without being copied whole first.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orla/formats/biff/biff8_officeart.h"
#include "orla/formats/biff/biff8_writer.h"

namespace orla {

namespace {

constexpr uint16_t kOABStoreContainer = 0xF001;
constexpr uint16_t kOAFBSE = 0xF007;
// One record holds 8224 bytes of data; the rest goes on in CONTINUE records.
constexpr size_t kMaxRecordData = 8224;

// Writes a record of a known total length in pieces, starting a CONTINUE record wherever one
// is full.
class TSplitWriter {
 public:
  TSplitWriter(TBIFFBuffer& out, uint16_t id, uint64_t total) : FOut(out), FId(id), FLeft(total) {
    out.Reserve(out.Size() + total + 4 * (total / kMaxRecordData + 1));
  }
  void Put(std::string_view s) {
    while (!s.empty()) {
      if (FRoom == 0) {
        FRoom = static_cast<size_t>(std::min<uint64_t>(FLeft, kMaxRecordData));
        FOut.Header(FId, static_cast<uint16_t>(FRoom));
        FId = INT_EXCEL_ID_CONTINUE;
      }
      const size_t n = std::min(FRoom, s.size());
      FOut.Bytes(s.substr(0, n));
      s.remove_prefix(n);
      FRoom -= n;
      FLeft -= n;
    }
  }
  void U8(uint8_t v) { Put(std::string_view(reinterpret_cast<const char*>(&v), 1)); }
  void U16(uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    Put(std::string_view(b, 2));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v & 0xFFFF));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Header(uint16_t version, uint16_t instance, uint16_t type, uint64_t length) {
    U16(static_cast<uint16_t>((version & 0x0F) | (instance << 4)));
    U16(type);
    U32(static_cast<uint32_t>(length));
  }

 private:
  TBIFFBuffer& FOut;
  uint16_t FId;
  uint64_t FLeft;
  size_t FRoom = 0;
};

uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

uint16_t Le16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t Le32(const char* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

void Md4Block(uint32_t h[4], const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
           uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  auto f = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (~x1 & z); };
  auto g = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
  auto hh = [](uint32_t x1, uint32_t y, uint32_t z) { return x1 ^ y ^ z; };
  static constexpr int kS1[4] = {3, 7, 11, 19}, kS2[4] = {3, 5, 9, 13}, kS3[4] = {3, 9, 11, 15};
  static constexpr int kK2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int kK3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = Rotl(a + f(b, c, d) + x[i], kS1[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = Rotl(a + g(b, c, d) + x[kK2[i]] + 0x5A827999u, kS2[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = Rotl(a + hh(b, c, d) + x[kK3[i]] + 0x6ED9EBA1u, kS3[i % 4]);
    a = d; d = c; c = b; b = t;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d;
}

bool Deflate(std::string_view in, std::string& out) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  out.resize(n);
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                           reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()),
                           Z_DEFAULT_COMPRESSION);
  out.resize(rc == Z_OK ? n : 0);
  return rc == Z_OK;
}

}  // namespace

void OfficeArtMD4(std::string_view data, uint8_t digest[16]) {
  uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  for (; n >= 64; n -= 64, p += 64) Md4Block(h, p);
  uint8_t tail[128] = {};
  std::memcpy(tail, p, n);
  tail[n] = 0x80;
  const size_t blocks = n < 56 ? 1 : 2;
  const uint64_t bits = uint64_t{data.size()} * 8;
  for (int i = 0; i < 8; ++i) tail[64 * blocks - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) Md4Block(h, tail + 64 * b);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
}

bool MakeOfficeArtBlip(std::string_view file, std::string_view kind, int32_t widthEmu,
                       int32_t heightEmu, TOfficeArtBlipOut& blip, std::string& why) {
  blip = TOfficeArtBlipOut();
  std::string_view source = file;
  if (kind == "PNG") {
    blip.RecType = 0xF01E, blip.Instance = 0x6E0, blip.StoreType = 6;
  } else if (kind == "JPEG") {
    blip.RecType = 0xF01D, blip.Instance = 0x46A, blip.StoreType = 5;
  } else if (kind == "TIFF") {
    blip.RecType = 0xF029, blip.Instance = 0x6E4, blip.StoreType = 17;
  } else if (kind == "BMP") {
    // The store holds the bitmap without the file's own header.
    if (file.size() < 14 + 12 || file.substr(0, 2) != "BM") {
      why = "its bitmap file is damaged";
      return false;
    }
    source = file.substr(14);
    blip.RecType = 0xF01F, blip.Instance = 0x7A8, blip.StoreType = 7;
  } else if (kind == "EMF") {
    blip.RecType = 0xF01A, blip.Instance = 0x3D4, blip.StoreType = 2, blip.Metafile = true;
  } else if (kind == "WMF") {
    // The placeable header becomes the blip's own; the metafile goes without it.
    if (file.size() >= 22 && Le32(file.data()) == 0x9AC6CDD7) source = file.substr(22);
    blip.RecType = 0xF01B, blip.Instance = 0x216, blip.StoreType = 3, blip.Metafile = true;
  } else if (kind == "PICT") {
    // The 512 bytes before the picture belong to the file, not to the picture.
    if (file.size() <= 512) {
      why = "its picture file is damaged";
      return false;
    }
    source = file.substr(512);
    blip.RecType = 0xF01C, blip.Instance = 0x542, blip.StoreType = 4, blip.Metafile = true;
  } else {
    why = "this format holds no " + std::string(kind) + " pictures";
    return false;
  }
  blip.Source = source;
  blip.Width = std::max(widthEmu, 1);
  blip.Height = std::max(heightEmu, 1);
  if (blip.Metafile && !Deflate(source, blip.Packed)) {
    why = "it could not be packed";
    return false;
  }
  OfficeArtMD4(source, blip.Uid);
  return true;
}

void WriteOfficeArtDrawingGroup(TBIFFBuffer& out, const std::vector<TOfficeArtDrawing>& drawings,
                                const std::vector<TOfficeArtBlipOut>& blips) {
  if (drawings.empty()) return;
  uint32_t clusters = 0, shapes = 0, maxId = 0;
  for (const TOfficeArtDrawing& d : drawings) {
    clusters += d.Clusters();
    shapes += d.Shapes;
    maxId = std::max(maxId, d.ShapeId(d.Shapes - 1));
  }
  // Default properties of new shapes: text boxes fit their text; fill and line colours.
  constexpr uint32_t kOpt[][2] = {{0x00BF, 0x00080008}, {0x0181, 0x08000041}, {0x01C0, 0x08000040}};
  constexpr uint32_t kOptCount = sizeof kOpt / sizeof kOpt[0];
  const uint32_t fdggSize = 16 + 8 * clusters;
  uint64_t storeSize = 0;
  for (const TOfficeArtBlipOut& b : blips) storeSize += 8 + 36 + b.RecordSize();
  const uint64_t storeRecord = blips.empty() ? 0 : 8 + storeSize;
  const uint64_t dggSize = 8 + fdggSize + storeRecord + 8 + 6 * kOptCount;

  TSplitWriter art(out, INT_EXCEL_ID_MSODRAWINGGROUP, 8 + dggSize);
  art.Header(0xF, 0, kOADggContainer, dggSize);
  art.Header(0, 0, kOAFDGG, fdggSize);
  art.U32(maxId + 1);
  art.U32(clusters + 1);  // the count includes the unused cluster 0
  art.U32(shapes);
  art.U32(static_cast<uint32_t>(drawings.size()));
  for (const TOfficeArtDrawing& d : drawings) {
    for (uint32_t c = 0, left = d.Shapes; c < d.Clusters(); ++c) {
      const uint32_t used = std::min(left, kOAShapesPerCluster);
      art.U32(d.DrawingId);
      art.U32(used);
      left -= used;
    }
  }
  if (!blips.empty()) {
    art.Header(0xF, static_cast<uint16_t>(blips.size()), kOABStoreContainer, storeSize);
    for (const TOfficeArtBlipOut& b : blips) {
      // The store entry, then the picture inside it.
      art.Header(2, b.StoreType, kOAFBSE, 36 + b.RecordSize());
      art.U8(b.StoreType);
      art.U8(b.StoreType);
      art.Put(std::string_view(reinterpret_cast<const char*>(b.Uid), 16));
      art.U16(0x00FF);
      art.U32(static_cast<uint32_t>(b.RecordSize()));
      art.U32(b.Refs);
      art.U32(0);  // no offset: the picture follows
      art.U32(0);  // no name
      art.Header(0, b.Instance, b.RecType, b.RecordSize() - 8);
      art.Put(std::string_view(reinterpret_cast<const char*>(b.Uid), 16));
      if (b.Metafile) {
        // Size before packing, bounds (in pixels), size in EMU, packed size, deflated.
        art.U32(static_cast<uint32_t>(b.Source.size()));
        art.U32(0);
        art.U32(0);
        art.U32(static_cast<uint32_t>(b.Width / 9525));
        art.U32(static_cast<uint32_t>(b.Height / 9525));
        art.U32(static_cast<uint32_t>(b.Width));
        art.U32(static_cast<uint32_t>(b.Height));
        art.U32(static_cast<uint32_t>(b.Packed.size()));
        art.U8(0x00);
        art.U8(0xFE);
      } else {
        art.U8(0xFF);
      }
      art.Put(b.Stored());
    }
  }
  art.Header(3, kOptCount, kOAFOPT, 6 * kOptCount);
  for (const auto& [id, value] : kOpt) {
    art.U16(static_cast<uint16_t>(id));
    art.U32(value);
  }
}

std::string OfficeArtPictureShape(const TOfficeArtPicture& p, uint32_t shapeId) {
  struct TProp {
    uint16_t Id;
    uint32_t Value;
    std::string Complex;
  };
  std::vector<TProp> props;
  auto fixed = [](double f) { return static_cast<uint32_t>(std::lround(std::clamp(f, 0.0, 1.0) * 65536)); };
  // Crop top, bottom, left, right as 16.16 fractions.
  const double crops[4] = {p.CropTop, p.CropBottom, p.CropLeft, p.CropRight};
  for (uint16_t k = 0; k < 4; ++k)
    if (fixed(crops[k]) != 0) props.push_back({static_cast<uint16_t>(0x0100 + k), fixed(crops[k]), {}});
  props.push_back({0x4104, p.Blip, {}});  // the blip, by its place in the store
  props.push_back({0x01BF, 0x00100000, {}});  // not filled
  props.push_back({0x01FF, 0x00080000, {}});  // no line
  auto text = [&](uint16_t id, const std::string& s) {
    if (s.empty()) return;
    std::string u;
    AppendUTF8AsUTF16LE(s, u);
    u.append(2, '\0');
    props.push_back({id, static_cast<uint32_t>(u.size()), std::move(u)});
  };
  text(0x8380, p.Name);
  text(0x8381, p.AltText);

  TBIFFBuffer opt;
  for (const TProp& prop : props) {
    opt.U16(prop.Id);
    opt.U32(prop.Value);
  }
  for (const TProp& prop : props) opt.Bytes(prop.Complex);
  TBIFFBuffer s;
  const uint32_t size = (8 + 8) + (8 + static_cast<uint32_t>(opt.Size())) + (8 + 18) + 8;
  AppendOfficeArtHeader(s, 0xF, 0, kOASpContainer, size);
  AppendOfficeArtHeader(s, 2, 75, kOAFSP, 8);  // a picture frame
  s.U32(shapeId);
  s.U32(0x0A00);  // it has an anchor and a shape type
  AppendOfficeArtHeader(s, 3, static_cast<uint16_t>(props.size()), kOAFOPT,
                        static_cast<uint32_t>(opt.Size()));
  s.Bytes(opt.Data());
  AppendOfficeArtHeader(s, 0, 0, kOAClientAnchor, 18);
  // Moves with its cells, keeps its size.
  for (uint16_t v : {uint16_t{2}, p.Col1, p.Dx1, p.Row1, p.Dy1, p.Col2, p.Dx2, p.Row2, p.Dy2}) s.U16(v);
  AppendOfficeArtHeader(s, 0, 0, kOAClientData, 0);
  return s.Take();
}

std::string OfficeArtPictureObj(uint16_t objId) {
  TBIFFBuffer b;
  b.U16(0x0015);  // the common part: a picture, its id, locked, printed, automatic fill and line
  b.U16(18);
  b.U16(0x0008);
  b.U16(objId);
  b.U16(0x6011);
  b.Zeros(12);
  b.U16(0x0007);  // clipboard format: none named
  b.U16(2);
  b.U16(0xFFFF);
  b.U16(0x0008);  // picture options: shown as the picture itself
  b.U16(2);
  b.U16(0x0001);
  b.U32(0);  // the end
  return b.Take();
}

void AppendSplitRecord(TBIFFBuffer& out, uint16_t id, std::string_view data) {
  TSplitWriter w(out, id, data.size());
  if (data.empty()) out.Header(id, 0);
  w.Put(data);
}

}  // namespace orla
