/*
 * Works out which picture format a block of bytes holds, with its pixel size and resolution, from
 * header fields alone. A shared registry pairs each type with a probe; GetImageInfo calls the
 * hinted probe, or runs down the list until one accepts, so the order of entries decides when two
 * would. The binary probes walk the data through a Cursor whose position moves only when a step
 * succeeds. GetImageSizeInches divides the pixels by the resolution, and TsEmbeddedObj copies a
 * stream and stores that result. The stream overloads load everything into a string first and then
 * take the same path.
 */
#include "orla/model/images.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orla {

namespace {

// A bounded cursor over the image bytes: every read is checked against the end.
class Cursor {
 public:
  Cursor(std::span<const uint8_t> d, size_t pos = 0) : d_(d), pos_(pos) {}
  size_t Pos() const { return pos_; }
  size_t Size() const { return d_.size(); }
  bool AtEnd() const { return pos_ >= d_.size(); }
  // Pointer to n bytes at the position and advances; nullptr (position unchanged) when fewer
  // bytes are left.
  const uint8_t* Read(size_t n) {
    // Testing n against the size first keeps the subtraction from wrapping below zero. With 10
    // bytes, position 8 and n = 4, 8 > 6 refuses the read.
    if (n > d_.size() || pos_ > d_.size() - n) return nullptr;
    const uint8_t* p = d_.data() + pos_;
    pos_ += n;
    return p;
  }
  bool Skip(uint64_t n) {
    // The min covers a cursor constructed past the end, where size minus position would wrap. The
    // count is 64 bits wide so that lengths taken from a file can be added up before they are
    // checked.
    if (n > d_.size() - std::min(pos_, d_.size())) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool Seek(uint64_t p) {
    // A position equal to the size is allowed: the cursor is then at its end and the next Read of
    // a byte fails.
    if (p > d_.size()) return false;
    pos_ = static_cast<size_t>(p);
    return true;
  }

 private:
  std::span<const uint8_t> d_;
  size_t pos_;
};

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
  // would run into the sign bit.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Pixel sizes must fit a signed 32-bit value and not be negative.
bool SetSize(int64_t w, int64_t h, int32_t& width, int32_t& height) {
  // Callers pass 64-bit differences of header fields, so nothing has overflowed before this test.
  // Zero passes, and on failure width and height keep what they held.
  if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX) return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// Zero, negative, infinite and NaN values all fail, so a caller may divide by whatever passes.
bool UsableDpi(double d) { return std::isfinite(d) && d > 0; }

// The list is built on the first call, so a registration made during static initialization finds
// it ready. The entries below must stay in the order of the img constants, which are used as
// indexes; new types are only appended.
std::vector<TImageTypeRecord>& Registry() {
  static std::vector<TImageTypeRecord> r = {
      {"png", "image/png", image_probes::PNG},
      {"jpg|jpeg|jfif|jfe", "image/jpeg", image_probes::JPEG},
      {"tif|tiff", "image/tiff", image_probes::TIFF},
      {"bmp|dib", "image/bmp", image_probes::BMP},
      {"gif", "image/gif", image_probes::GIF},
      {"svg", "image/svg+xml", image_probes::SVG},
      {"wmf", "application/x-msmetafile", image_probes::WMF},
      {"emf", "image/x-emf", image_probes::EMF},
      {"pcx", "image/pcx", image_probes::PCX},
      {"pct|pict|pic", "image/x-pict", image_probes::PICT},
  };
  return r;
}

// TIFF directory walk from the cursor's position (the base of every offset).
bool ProbeTiffAt(Cursor& c, int32_t& width, int32_t& height, double& dpiX, double& dpiY) {
  width = height = 0;
  dpiX = dpiY = 0;
  // Offsets inside the directory count from here and not from the start of the data, which lets
  // JPEG run this walk on a block in the middle of its file.
  const size_t base = c.Pos();
  const uint8_t* h = c.Read(8);
  if (!h) return false;
  bool le;
  if (h[0] == 'I' && h[1] == 'I')
    le = true;
  else if (h[0] == 'M' && h[1] == 'M')
    le = false;
  else
    return false;
  auto u16 = [le](const uint8_t* p) { return le ? LE16(p) : BE16(p); };
  auto u32 = [le](const uint8_t* p) { return le ? LE32(p) : BE32(p); };
  if (u16(h + 2) != 42) return false;
  // The sum is made in 64 bits, so a large offset cannot wrap round to a valid position; Seek
  // refuses it instead.
  if (!c.Seek(uint64_t{base} + u32(h + 4))) return false;
  const uint8_t* cnt = c.Read(2);
  if (!cnt) return false;
  const unsigned n = u16(cnt);
  uint32_t w = 0, hh = 0, unit = 0;
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t* e = c.Read(12);
    if (!e) return false;
    const uint16_t tag = u16(e), type = u16(e + 2);
    // Type 3 is a 16-bit value stored in the first two bytes of the four-byte field. Reading all
    // four in a big-endian file would turn 640 into 640 * 65536.
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256: w = value; break;
      case 257: hh = value; break;
      case 282:
      case 283: {
        // The rational lies elsewhere; come back to the directory afterwards.
        const size_t next = c.Pos();
        if (!c.Seek(uint64_t{base} + value)) return false;
        const uint8_t* r = c.Read(8);
        if (!r) return false;
        const uint32_t num = u32(r), den = u32(r + 4);
        // A zero denominator gives 0, which the checks at the end replace by 96.
        const double q = den == 0 ? 0.0 : static_cast<double>(num) / den;
        (tag == 282 ? dpiX : dpiY) = q;
        // Without this return the loop would read the next entry from behind the rational.
        c.Seek(next);
        break;
      }
      case 296: unit = value; break;
      default: break;
    }
    // Once everything is known the remaining entries are not read, so damage further on in the
    // directory does no harm.
    if (w && hh && dpiX != 0 && dpiY != 0 && unit) break;
  }
  // A directory without size tags passes as 0 x 0. JPEG needs that, as it uses only the resolution
  // found here.
  if (!SetSize(w, hh, width, height)) return false;
  // Unit 1 means the resolution has no absolute unit, so its numbers are dropped.
  if (unit == 1) {
    dpiX = dpiY = 96;
  } else if (unit == 3) {
    // Unit 3 counts dots per centimetre: 100 becomes 254 dpi. Any other unit, or none, leaves the
    // values as dots per inch.
    dpiX *= 2.54;
    dpiY *= 2.54;
  }
  // No resolution tags: the usual screen resolution rather than a division by zero later.
  if (!UsableDpi(dpiX)) dpiX = 96;
  if (!UsableDpi(dpiY)) dpiY = 96;
  return true;
}

// Length of an SVG attribute value in inches: user units (pixels at 96 per inch) unless a unit
// follows. False for text that is no length.
bool SvgLengthToInches(std::string_view s, double& inches) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  double v = 0;
  // from_chars ignores the locale and stops at the first character that is not part of the number;
  // the rest is taken as the unit. "36pt" gives 36 and "pt", so 0.5 inch. "50%" and "2em" end in
  // the false branch, as does "36 pt" with its inner blank.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || !std::isfinite(v)) return false;
  std::string unit(p, s.data() + s.size());
  for (char& ch : unit) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (unit.empty() || unit == "px")
    inches = v / 96.0;
  else if (unit == "pt")
    inches = v / 72.0;
  else if (unit == "in")
    inches = v;
  else if (unit == "cm")
    inches = v / 2.54;
  else if (unit == "mm")
    inches = v / 25.4;
  else
    return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of attribute name in the tag text ("" when absent).
std::string SvgAttr(std::string_view tag, std::string_view name) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  for (size_t i = 0; i + name.size() <= tag.size(); ++i) {
    // The name must open the text or follow a blank, so looking for "width" does not stop inside
    // "stroke-width".
    if (i > 0 && !IsBlank(tag[i - 1])) continue;
    bool eq = true;
    for (size_t k = 0; k < name.size() && eq; ++k) eq = lower(tag[i + k]) == lower(name[k]);
    if (!eq) continue;
    size_t j = i + name.size();
    while (j < tag.size() && IsBlank(tag[j])) ++j;
    // A longer name that merely begins with the one wanted has no "=" here, and the search goes
    // on.
    if (j >= tag.size() || tag[j] != '=') continue;
    ++j;
    while (j < tag.size() && IsBlank(tag[j])) ++j;
    if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    // An unclosed value counts as absent.
    const char q = tag[j++];
    const size_t end = tag.find(q, j);
    if (end == std::string_view::npos) return {};
    return std::string(tag.substr(j, end - j));
  }
  return {};
}

bool RoundToPixels(double v, int32_t& out) {
  if (!std::isfinite(v)) return false;
  v = std::nearbyint(v);
  // The range is tested before the cast because converting a double that does not fit an int32_t
  // is undefined. Rounding comes first, so -0.4 still counts as 0.
  if (v < 0 || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

namespace image_probes {

bool BMP(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  Cursor c(d);
  const uint8_t* fh = c.Read(14);
  // 0x4D42 is "BM" read as a little-endian number.
  if (!fh || LE16(fh) != 0x4D42) return false;
  const uint8_t* ih = c.Read(40);
  if (!ih) return false;
  const int64_t w = static_cast<int32_t>(LE32(ih + 4));
  // A negative height marks rows stored from the top down, and only its size matters. Widening
  // before abs keeps the lowest 32-bit value from overflowing; it becomes 2147483648, which
  // SetSize refuses.
  const int64_t h = std::abs(static_cast<int64_t>(static_cast<int32_t>(LE32(ih + 8))));
  if (!SetSize(w, h, width, height)) return false;
  dpiX = dpiY = 0;
  // The resolution fields exist only when the info header's own size field says 40 or more. They
  // count pixels per metre: 2835 * 0.0254 is about 72 dpi.
  if (LE32(ih) >= 40) {
    dpiX = static_cast<int32_t>(LE32(ih + 24)) * 0.0254;
    dpiY = static_cast<int32_t>(LE32(ih + 28)) * 0.0254;
  }
  if (!UsableDpi(dpiX)) dpiX = 72;
  if (!UsableDpi(dpiY)) dpiY = 72;
  return true;
}

bool EMF(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  Cursor c(d);
  const uint8_t* h = c.Read(88);
  // The signature reads " EMF" in the file and stands at offset 40, not at the start.
  if (!h || LE32(h + 40) != 0x464D4520) return false;
  auto s32 = [h](int off) { return int64_t{static_cast<int32_t>(LE32(h + off))}; };
  if (!SetSize(s32(32) - s32(24), s32(36) - s32(28), width, height)) return false;
  // The frame is measured in hundredths of a millimetre, and an inch has 2540 of them. The
  // "pixels" returned are these units, so a frame 5080 wide comes out as 2 inches.
  dpiX = dpiY = 2540;
  return true;
}

bool WMF(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  Cursor c(d);
  const uint8_t* h = c.Read(22);
  // This key opens the placeable header, which holds the bounding box; a metafile without that
  // header is refused.
  if (!h || LE32(h) != 0x9AC6CDD7) return false;
  auto s16 = [h](int off) { return int64_t{static_cast<int16_t>(LE16(h + off))}; };
  if (!SetSize(s16(10) - s16(6), s16(12) - s16(8), width, height)) return false;
  // The header gives its own units per inch. A 0 is passed on as it is, and GetImageSizeInches
  // then divides by 96.
  dpiX = dpiY = LE16(h + 14);
  return true;
}

bool GIF(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  Cursor c(d);
  const uint8_t* h = c.Read(13);
  if (!h || (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0)) return false;
  if (h[10] & 0x80) {
    // The global colour table follows the header and has to be passed over to reach the first
    // block. It holds 3 bytes for each of 2^(n+1) colours: n = 7 gives 3 << 8 = 768 bytes.
    if (!c.Skip(3u << ((h[10] & 7) + 1))) return false;
  }
  // Walk the blocks: extensions are skipped by their sub-block lengths, so a 0x2C inside their
  // data is never taken for an image descriptor.
  for (;;) {
    const uint8_t* b = c.Read(1);
    if (!b) return false;
    if (*b == 0x2C) break;
    if (*b != 0x21) return false;  // trailer or garbage: no image
    if (!c.Read(1)) return false;   // extension label
    for (;;) {
      const uint8_t* len = c.Read(1);
      if (!len) return false;
      // A zero length closes the chain of sub-blocks and leads back to the outer loop for the next
      // block.
      if (*len == 0) break;
      if (!c.Skip(*len)) return false;
    }
  }
  const uint8_t* id = c.Read(9);
  if (!id) return false;
  // The size is that of the first image in the file, not of the logical screen in the header.
  width = LE16(id + 4);
  height = LE16(id + 6);
  dpiX = dpiY = 96;
  return true;
}

bool PCX(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  Cursor c(d);
  const uint8_t* h = c.Read(126);
  if (!h || (h[0] != 10 && h[0] != 205)) return false;
  // The window's corners are inclusive, hence the + 1: columns 0 to 639 make 640 pixels.
  if (!SetSize(int64_t{LE16(h + 8)} - LE16(h + 4) + 1, int64_t{LE16(h + 10)} - LE16(h + 6) + 1,
               width, height))
    return false;
  dpiX = LE16(h + 12);
  dpiY = LE16(h + 14);
  return true;
}

// A PICT file: 512 bytes its programs use as they like, then the picture's size, its frame
// (top, left, bottom, right at 72 dpi, big-endian) and the version opcode (1 or 2).
bool PICT(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
          double& dpiY) {
  Cursor c(d);
  if (!c.Skip(512)) return false;
  const uint8_t* h = c.Read(14);
  if (!h) return false;
  const bool v1 = h[10] == 0x11 && h[11] == 0x01;
  const bool v2 = h[10] == 0x00 && h[11] == 0x11 && h[12] == 0x02 && h[13] == 0xFF;
  if (!v1 && !v2) return false;
  // Coordinates are signed, so a frame may begin left of or above zero; widening to 64 bits keeps
  // the differences exact.
  auto s16 = [h](int off) { return int64_t{static_cast<int16_t>(BE16(h + off))}; };
  if (!SetSize(s16(8) - s16(4), s16(6) - s16(2), width, height)) return false;
  dpiX = dpiY = 72;
  return true;
}

bool PNG(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  dpiX = dpiY = 96;
  Cursor c(d);
  const uint8_t* s = c.Read(8);
  if (!s || std::memcmp(s, sig, 8) != 0) return false;
  const uint8_t* ihdr = c.Read(16);  // length, "IHDR", width, height
  if (!ihdr) return false;
  if (!SetSize(BE32(ihdr + 8), BE32(ihdr + 12), width, height)) return false;
  // Back to just behind the signature, so that the header chunk is walked over like every other
  // chunk.
  c.Seek(8);
  for (;;) {
    const uint8_t* ch = c.Read(8);
    if (!ch) return true;  // no pHYs chunk: the default resolution
    if (std::memcmp(ch + 4, "pHYs", 4) == 0) break;
    // A chunk's length leaves out its 4-byte checksum. Adding in 64 bits matters: 0xFFFFFFFF + 4
    // would wrap to 3. When the file ends early the size is already known, so the picture is
    // accepted at 96 dpi.
    if (!c.Skip(uint64_t{BE32(ch)} + 4)) return true;
  }
  const uint8_t* p = c.Read(9);
  if (!p) return false;
  // Unit 1 is the metre: 11811 pixels per metre are about 300 dpi. With another unit the numbers
  // give only the pixel's shape, and 96 stays.
  if (p[8] == 1) {
    dpiX = BE32(p) * 0.0254;
    dpiY = BE32(p + 4) * 0.0254;
  }
  return true;
}

bool JPEG(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
          double& dpiY) {
  width = height = 0;
  // -1 stands for "not found yet", as 0 can be a value read from the file.
  dpiX = dpiY = -1;
  int unit = -1;
  Cursor c(d);
  const uint8_t* soi = c.Read(2);
  if (!soi || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  bool more = true;
  while (more && !c.AtEnd()) {
    const uint8_t* m = c.Read(2);
    if (!m) return false;
    if (m[1] == 0xD9) break;  // end of image: a marker without a length
    const uint8_t* lp = c.Read(2);
    if (!lp) return false;
    // The length counts from its own first byte, so the next marker lies at segStart + len,
    // however much of the segment was read in between.
    const size_t segStart = c.Pos() - 2;
    const uint16_t len = BE16(lp);
    // A segment length counts its own two bytes; anything shorter would never advance.
    if (len < 2) return false;
    if (m[0] != 0xFF) more = false;
    const uint8_t marker = m[1];
    if (marker >= 0xC0 && marker <= 0xC3) {
      if (len < 4) return false;
      // The byte skipped is the sample precision; the height comes before the width.
      if (!c.Skip(1)) return false;
      const uint8_t* hw = c.Read(4);
      if (!hw) return false;
      height = BE16(hw);
      width = BE16(hw + 2);
    } else if (marker == 0xE0) {
      if (len < 12) return false;
      const uint8_t* j = c.Read(12);
      if (!j) return false;
      if (std::memcmp(j, "JFIF", 4) != 0) break;
      dpiX = BE16(j + 8);
      dpiY = BE16(j + 10);
      // Behind the five-byte identifier and two bytes of version stands the density unit: 0 gives
      // only an aspect ratio, 1 is per inch, 2 per centimetre.
      unit = j[7];
    } else if (marker == 0xE1) {
      if (!c.Skip(6)) return false;
      // A second cursor leaves c in place, and its start is the base for the directory's offsets.
      // The size found there is thrown away, since the frame header supplies the pixels.
      Cursor t(d, c.Pos());
      int32_t tw, th;
      if (!ProbeTiffAt(t, tw, th, dpiX, dpiY)) return false;
    }
    if (!c.Seek(uint64_t{segStart} + len)) break;
  }
  if (dpiX == -1 || unit == 0) dpiX = 96;
  if (dpiY == -1 || unit == 0) dpiY = 96;
  if (unit == 2) {
    dpiX *= 2.54;
    dpiY *= 2.54;
  }
  if (!UsableDpi(dpiX)) dpiX = 96;
  if (!UsableDpi(dpiY)) dpiY = 96;
  return true;
}

bool TIFF(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
          double& dpiY) {
  Cursor c(d);
  return ProbeTiffAt(c, width, height, dpiX, dpiY);
}

bool SVG(std::span<const uint8_t> d, int32_t& width, int32_t& height, double& dpiX,
         double& dpiY) {
  width = height = 0;
  // Lengths are turned into pixels at a fixed 100 dpi: a width of "96" is 1 inch and gives 100
  // pixels.
  dpiX = dpiY = 100;
  std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
  size_t start = std::string_view::npos;
  for (size_t p = text.find("<svg"); p != std::string_view::npos; p = text.find("<svg", p + 1)) {
    // The blank rules out longer element names that begin with the same letters. It is kept in the
    // tag text, so the first attribute follows a blank as SvgAttr requires.
    if (p + 4 < text.size() && IsBlank(text[p + 4])) {
      start = p + 4;
      break;
    }
  }
  if (start == std::string_view::npos) return false;
  const size_t end = text.find('>', start);
  const std::string_view tag =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);

  const std::string wAttr = SvgAttr(tag, "width");
  const std::string hAttr = SvgAttr(tag, "height");
  const std::string vb = SvgAttr(tag, "viewBox");

  // viewBox: four numbers separated by blanks or commas.
  std::vector<std::string_view> parts;
  {
    std::string_view s = vb;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (IsBlank(s[i]) || s[i] == ',')) ++i;
      size_t j = i;
      while (j < s.size() && !IsBlank(s[j]) && s[j] != ',') ++j;
      // Separators at the end of the text yield no empty part, so "0 0, 192 96 " still counts
      // four.
      if (j > i) parts.push_back(s.substr(i, j - i));
      i = j;
    }
  }
  double v[4];
  bool viewBox = parts.size() == 4;
  // Plain numbers count as user units and come out in inches, 192 as 2. One that is no length
  // discards the whole viewBox, and the width and height attributes decide.
  for (size_t i = 0; viewBox && i < 4; ++i) viewBox = SvgLengthToInches(parts[i], v[i]);

  auto percent = [](const std::string& a, double& pct) {
    if (a.empty() || a.back() != '%') return false;
    std::string_view n(a.data(), a.size() - 1);
    while (!n.empty() && IsBlank(n.back())) n.remove_suffix(1);
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), pct);
    // The number must fill everything before the sign, so "5x%" is not a percentage.
    return ec == std::errc() && p == n.data() + n.size() && std::isfinite(pct);
  };

  if (viewBox) {
    const double vw = v[2] - v[0], vh = v[3] - v[1];
    double pct;
    const double fw = percent(wAttr, pct) ? vw * pct / 100.0 : vw;
    const double fh = percent(hAttr, pct) ? vh * pct / 100.0 : vh;
    if (!RoundToPixels(fw * dpiX, width) || !RoundToPixels(fh * dpiY, height)) return false;
  } else {
    double in;
    // An attribute that is missing or no length leaves its side at 0 without failing the probe; a
    // negative or oversized one fails it.
    if (!wAttr.empty() && SvgLengthToInches(wAttr, in) && !RoundToPixels(in * dpiX, width))
      return false;
    if (!hAttr.empty() && SvgLengthToInches(hAttr, in) && !RoundToPixels(in * dpiY, height))
      return false;
  }
  return true;
}

}  // namespace image_probes

int32_t RegisterImageType(const std::string& mimeType, const std::string& extensionList,
                          TImageSizeProbe probe) {
  // Nothing is checked for duplicates: of two entries that accept the same bytes, the earlier one
  // wins. A null probe is allowed, and such an entry never matches.
  Registry().push_back({extensionList, mimeType, probe});
  return static_cast<int32_t>(Registry().size()) - 1;
}

int32_t GetImageTypeCount() { return static_cast<int32_t>(Registry().size()); }

std::string GetImageMimeType(int32_t index) {
  if (index < 0 || index >= GetImageTypeCount()) return {};
  return Registry()[index].MimeType;
}

std::string GetImageTypeExt(int32_t index) {
  if (index < 0 || index >= GetImageTypeCount()) return {};
  const std::string& e = Registry()[index].Ext;
  // Without a "|" find returns npos and substr takes the whole text. ".foo|bar" gives "foo".
  std::string first = e.substr(0, e.find('|'));
  if (!first.empty() && first[0] == '.') first.erase(0, 1);
  return first;
}

int32_t GetImageInfo(std::span<const uint8_t> data, int32_t& width, int32_t& height,
                     double& dpiX, double& dpiY, int32_t typeHint) {
  width = height = 0;
  dpiX = dpiY = 0;
  const auto& reg = Registry();
  // Each probe writes into locals, because a probe may set some of its outputs before it refuses.
  // The caller's values stay 0 until one succeeds.
  auto tryProbe = [&](int32_t i) {
    int32_t w = 0, h = 0;
    double dx = 0, dy = 0;
    if (!reg[i].GetImageSize || !reg[i].GetImageSize(data, w, h, dx, dy)) return false;
    width = w;
    height = h;
    dpiX = dx;
    dpiY = dy;
    return true;
  };
  // A valid hint is final: when its probe refuses, the other types are not tried.
  if (typeHint >= 0 && typeHint < static_cast<int32_t>(reg.size()))
    return tryProbe(typeHint) ? typeHint : -1;
  for (int32_t i = 0; i < static_cast<int32_t>(reg.size()); ++i)
    if (tryProbe(i)) return i;
  return -1;
}

int32_t GetImageSizeInches(std::span<const uint8_t> data, double& width, double& height,
                           int32_t typeHint) {
  width = height = 0;
  int32_t w, h;
  double dx, dy;
  const int32_t t = GetImageInfo(data, w, h, dx, dy, typeHint);
  if (t < 0) return t;
  // Some probes hand on a zero resolution from the file, so the division needs its own fallback.
  // 150 pixels at 300 dpi are 0.5 inch.
  width = w / (UsableDpi(dx) ? dx : 96.0);
  height = h / (UsableDpi(dy) ? dy : 96.0);
  return t;
}

namespace {

std::string WholeStream(TStream& stream) {
  // A memory stream hands over its data without its position being moved; any other stream is read
  // from the start and then put back.
  if (auto* m = dynamic_cast<TMemoryStream*>(&stream)) return m->DataString();
  const int64_t pos = stream.GetPosition();
  stream.SetPosition(0);
  std::string all = stream.ReadRest();
  stream.SetPosition(pos);
  return all;
}

// The result only points into s, so the string must outlive it; the callers below keep theirs in a
// local variable.
std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

int32_t GetImageInfo(TStream& stream, int32_t& width, int32_t& height, double& dpiX,
                     double& dpiY, int32_t typeHint) {
  const std::string all = WholeStream(stream);
  return GetImageInfo(AsBytes(all), width, height, dpiX, dpiY, typeHint);
}

int32_t GetImageSizeInches(TStream& stream, double& width, double& height, int32_t typeHint) {
  const std::string all = WholeStream(stream);
  return GetImageSizeInches(AsBytes(all), width, height, typeHint);
}

bool TsEmbeddedObj::LoadFromStream(TStream& stream, const std::string& name, int64_t size) {
  // The old bytes go first, so a failed load does not bring the former image back; only FileName
  // keeps its old value.
  Stream.Clear();
  if (size < 0) {
    stream.SetPosition(0);
    size = std::numeric_limits<int64_t>::max();
  }
  // Copy in blocks so that an absurd size never allocates more than the stream holds.
  char buf[65536];
  while (size > 0) {
    const int64_t got = stream.Read(buf, std::min<int64_t>(size, sizeof buf));
    // A stream shorter than size is no error here: what was read goes on to the check.
    if (got <= 0) break;
    Stream.Write(buf, got);
    size -= got;
  }
  Stream.SetPosition(0);
  if (!CheckStream(-1)) return false;
  FileName = name;
  return true;
}

bool TsEmbeddedObj::CheckStream(int32_t typeHint) {
  // For unknown bytes this stores -1 and a size of 0 x 0, so nothing remains of an earlier image.
  ImageType = GetImageSizeInches(Bytes(), ImageWidth, ImageHeight, typeHint);
  return ImageType != -1;
}

}  // namespace orla
