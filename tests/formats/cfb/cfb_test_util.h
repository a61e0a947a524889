// Helpers of the compound-file tests: reading tables straight from file bytes (independently of
// the engine), building small files by hand, and the byte pattern of generated streams.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orla/formats/cfb/cfb_engine.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/base/streams.h"

namespace orla::cfbtest {

inline uint32_t U32(const std::string& f, size_t off) {
  return static_cast<uint32_t>(static_cast<uint8_t>(f[off])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(f[off + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(f[off + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(f[off + 3])) << 24);
}
inline uint16_t U16(const std::string& f, size_t off) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[off]) |
                               (static_cast<uint8_t>(f[off + 1]) << 8));
}
inline void Put32(std::string& f, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[off + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
inline void Put16(std::string& f, size_t off, uint16_t v) {
  f[off] = static_cast<char>(v);
  f[off + 1] = static_cast<char>(v >> 8);
}

// Offset of sector n in a file of 512-byte sectors.
inline size_t SectorOffset(uint32_t n) { return 512 + size_t{n} * 512; }

// The location of FAT sector k, from the header's 109 entries or the DIFAT sectors.
inline uint32_t FATSectorLocation(const std::string& f, uint32_t k) {
  if (k < 109) return U32(f, 76 + 4 * size_t{k});
  uint32_t page = U32(f, 68);
  k -= 109;
  while (k >= 127) {
    page = U32(f, SectorOffset(page) + 127 * 4);
    k -= 127;
  }
  return U32(f, SectorOffset(page) + 4 * size_t{k});
}

inline uint32_t FATEntry(const std::string& f, uint32_t n) {
  return U32(f, SectorOffset(FATSectorLocation(f, n / 128)) + 4 * size_t{n % 128});
}

inline std::vector<uint32_t> Chain(const std::string& f, uint32_t first) {
  std::vector<uint32_t> chain;
  for (uint32_t n = first; n < MAXREGSECT && chain.size() < 1000000; n = FATEntry(f, n))
    chain.push_back(n);
  return chain;
}

inline std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> r;
  for (uint32_t n = from; n <= to; ++n) r.push_back(n);
  return r;
}

// Directory entry i of a file whose directory starts in sector 1 (one sector is enough here).
inline size_t EntryOffset(uint32_t i) { return SectorOffset(1) + 128 * size_t{i}; }

// The bytes of a generated stream of n bytes: not periodic in a sector or mini sector.
inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251 + i / 65536) & 0xFF);
  return s;
}

inline std::string WriteWorkbook(const std::string& data, const std::string& name = "Workbook") {
  TOLEDocument doc;
  doc.Stream = std::make_unique<TMemoryStream>(data);
  TMemoryStream target;
  TOLEStorage().WriteOLEStream(target, doc, name);
  return target.DataString();
}

inline std::string ReadWorkbook(const std::string& file, const std::string& name = "Workbook") {
  TMemoryStream source(file);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(source, doc, name);
  if (!doc.Stream) return "<none>";
  doc.Stream->SetPosition(0);
  return doc.Stream->ReadRest();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A directory entry of 128 bytes.
inline std::string Entry(const std::u16string& name, uint8_t type, uint32_t left, uint32_t right,
                         uint32_t child, uint32_t start, uint32_t size) {
  std::string e(128, '\0');
  for (size_t i = 0; i < name.size(); ++i) Put16(e, 2 * i, name[i]);
  Put16(e, 64, static_cast<uint16_t>(name.empty() ? 0 : (name.size() + 1) * 2));
  e[66] = static_cast<char>(type);
  e[67] = 1;
  Put32(e, 68, left);
  Put32(e, 72, right);
  Put32(e, 76, child);
  Put32(e, 116, start);
  Put32(e, 120, size);
  return e;
}

// A file by hand: sector shift 9 (version 3) or 12 (version 4); FAT in sector 0 (its own entry
// FATSECT is set here), directory in sector 1; sectors[i] is sector i's content (sector 0 is
// made from fat).
inline std::string MakeFile(int version, std::vector<uint32_t> fat,
                            const std::vector<std::string>& sectors) {
  const size_t S = version == 4 ? 4096 : 512;
  const size_t H = std::max<size_t>(512, S);
  std::string f(H + S * sectors.size(), '\0');
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) f[static_cast<size_t>(i)] = static_cast<char>(sig[i]);
  Put16(f, 24, 0x3E);
  Put16(f, 26, static_cast<uint16_t>(version));
  Put16(f, 28, 0xFFFE);
  Put16(f, 30, version == 4 ? 12 : 9);
  Put16(f, 32, 6);
  Put32(f, 44, 1);
  Put32(f, 48, 1);
  Put32(f, 56, 4096);
  Put32(f, 60, ENDOFCHAIN);
  Put32(f, 68, ENDOFCHAIN);
  for (int i = 0; i < 109; ++i) Put32(f, 76 + 4 * static_cast<size_t>(i), FREESECT);
  Put32(f, 76, 0);
  fat.resize(S / 4, FREESECT);
  fat[0] = FATSECT;
  for (size_t i = 0; i < fat.size(); ++i) Put32(f, H + 4 * i, fat[i]);
  for (size_t s = 1; s < sectors.size(); ++s) f.replace(H + S * s, sectors[s].size(), sectors[s]);
  return f;
}

}  // namespace orla::cfbtest
