// Building BIFF record streams byte by byte for the reader tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/cfb/ole_storage.h"

namespace orla::test {

class TBiffBytes {
 public:
  TBiffBytes& U8(uint8_t v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  TBiffBytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  TBiffBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBiffBytes& Str(const std::string& s) {
    s_ += s;
    return *this;
  }
  TBiffBytes& Bytes(std::initializer_list<uint8_t> b) {
    for (uint8_t x : b) U8(x);
    return *this;
  }
  // UTF-16LE of an ASCII text.
  TBiffBytes& Wide(const std::string& ascii) {
    for (char ch : ascii) U16(static_cast<uint8_t>(ch));
    return *this;
  }
  const std::string& str() const { return s_; }
  size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

// A record stream: records appended with their headers.
class TBiffStream {
 public:
  TBiffStream& Rec(uint16_t id, const TBiffBytes& data) {
    TBiffBytes h;
    h.U16(id).U16(static_cast<uint16_t>(data.size()));
    s_ += h.str();
    s_ += data.str();
    return *this;
  }
  TBiffStream& Rec(uint16_t id, const std::string& data) {
    TBiffBytes b;
    b.Str(data);
    return Rec(id, b);
  }
  const std::string& str() const { return s_; }
  std::span<const uint8_t> span() const {
    return {reinterpret_cast<const uint8_t*>(s_.data()), s_.size()};
  }

 private:
  std::string s_;
};

// The globals' EOF, then each sheet as its BOF (bofs[i], else the last one), its records and
// EOF, the sheet's offset written into the BOUNDSHEET whose offset field is at offsetAt[i].
inline void AppendSheets(std::string& out, const std::vector<size_t>& offsetAt,
                         const std::vector<TBiffStream>& sheetRecords,
                         const std::vector<TBiffBytes>& bofs) {
  TBiffStream eof;
  eof.Rec(0x000A, TBiffBytes());
  out += eof.str();
  for (size_t i = 0; i < sheetRecords.size(); ++i) {
    if (i < offsetAt.size())
      for (int k = 0; k < 4; ++k) out[offsetAt[i] + k] = static_cast<char>((out.size() >> (8 * k)) & 0xFF);
    TBiffStream sh;
    sh.Rec(0x0809, bofs[std::min(i, bofs.size() - 1)]);
    out += sh.str() + sheetRecords[i].str() + eof.str();
  }
}
inline void AppendSheets(std::string& out, const std::vector<size_t>& offsetAt,
                         const std::vector<TBiffStream>& sheetRecords, const TBiffBytes& bof) {
  AppendSheets(out, offsetAt, sheetRecords, std::vector<TBiffBytes>{bof});
}

// The stream as the one stream of a compound file.
inline std::string Compound(const std::string& stream, const std::string& name) {
  TOLEDocument doc;
  doc.Stream = std::make_unique<TMemoryStream>(stream);
  TMemoryStream out;
  TOLEStorage().WriteOLEStream(out, doc, name);
  return out.TakeData();
}

}  // namespace orla::test
