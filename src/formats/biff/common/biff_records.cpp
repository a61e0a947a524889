/*
 * Reads and builds little-endian records made of a 4-byte header (id, data size) and data. When
 * reading, TBIFFRecordStream cuts the buffer into records whose data are spans into it, so the
 * buffer must outlive them; a TBIFFCursor then reads fields within one record, while
 * TBIFFContinuedView joins a record with its CONTINUE records and moves the shared stream past
 * them. Failure is sticky in both readers, so a caller can read several fields and test Ok() once.
 * When writing, TBIFFBuffer appends fields between BeginRecord and EndRecord, which fills in the
 * size.
 */
#include "orla/formats/biff/common/biff_records.h"

#include <cstring>

#include "orla/base/streams.h"
#include "orla/model/basic.h"

namespace orla {

// ---------------------------------------------------------------------------------------------
// TBIFFCursor

void TBIFFCursor::Seek(size_t pos) {
  if (pos > size_) {
    pos_ = size_;
    ok_ = false;
  } else {
    pos_ = pos;
  }
}

// Going to the end makes later reads of one or more bytes fail too, so fields after a bad one give
// 0 rather than misplaced data.
uint32_t TBIFFCursor::FailToEnd() {
  ok_ = false;
  pos_ = size_;
  return 0;
}

std::span<const uint8_t> TBIFFCursor::Bytes(size_t n) {
  if (!Has(n)) {
    ok_ = false;
    pos_ = size_;
    return {};
  }
  std::span<const uint8_t> s(data_ + pos_, n);
  pos_ += n;
  return s;
}

std::string_view TBIFFCursor::Chars(size_t n) {
  std::span<const uint8_t> s = Bytes(n);
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// ---------------------------------------------------------------------------------------------
// TBIFFRecordStream

bool TBIFFRecordStream::NextCutOff(TBIFFRecord& rec) {
  // Next comes here only with pos_ < size_, so at least one byte can be read.
  rec.Offset = static_cast<uint32_t>(pos_);
  if (size_ - pos_ < 4) {
    // With a single byte left, that byte alone becomes the id.
    rec.Id = size_ - pos_ >= 2 ? GetLE16(data_ + pos_) : data_[pos_];
    rec.Data = {};
    pos_ = size_;
    truncated_ = true;
    return false;
  }
  rec.Id = GetLE16(data_ + pos_);
  size_t len = GetLE16(data_ + pos_ + 2);
  size_t start = pos_ + 4;
  if (len > size_ - start) {
    rec.Data = std::span<const uint8_t>(data_ + start, size_ - start);
    // Ends the walk: the following Next returns false and clears truncated_, so Truncated() has to
    // be tested right after the failing call.
    pos_ = size_;
    truncated_ = true;
    return false;
  }
  rec.Data = std::span<const uint8_t>(data_ + start, len);
  pos_ = start + len;
  return true;
}

int32_t TBIFFRecordStream::PeekId() const {
  if (size_ - pos_ < 4 || pos_ >= size_) return -1;
  size_t len = GetLE16(data_ + pos_ + 2);
  if (len > size_ - pos_ - 4) return -1;
  return GetLE16(data_ + pos_);
}

// ---------------------------------------------------------------------------------------------
// TBIFFContinuedView

TBIFFContinuedView::TBIFFContinuedView(const TBIFFRecord& first, TBIFFRecordStream& stream) {
  segs_.push_back(first.Data);
  // PeekId gives -1 for a cut-off CONTINUE, so that one stays unread and the caller's next Next
  // reports it.
  while (stream.PeekId() == INT_EXCEL_ID_CONTINUE) {
    TBIFFRecord rec;
    if (!stream.Next(rec)) break;
    segs_.push_back(rec.Data);
  }
}

bool TBIFFContinuedView::AtEnd() const {
  if (seg_ >= segs_.size()) return true;
  if (pos_ < segs_[seg_].size()) return false;
  for (size_t i = seg_ + 1; i < segs_.size(); ++i)
    if (!segs_[i].empty()) return false;
  return true;
}

// Loops because a CONTINUE may be empty. When the last segment is used up the position stays at
// its end.
bool TBIFFContinuedView::EnsureData() {
  while (seg_ < segs_.size() && pos_ >= segs_[seg_].size()) {
    if (seg_ + 1 >= segs_.size()) return false;
    ++seg_;
    pos_ = 0;
  }
  return seg_ < segs_.size();
}

size_t TBIFFContinuedView::SegmentRemaining() const {
  if (seg_ >= segs_.size()) return 0;
  return segs_[seg_].size() - pos_;
}

// A null out only skips. Bytes taken before a failure stay consumed: U16 with one byte left uses
// it up and returns 0.
bool TBIFFContinuedView::ReadRaw(uint8_t* out, size_t n) {
  while (n > 0) {
    if (!EnsureData()) {
      ok_ = false;
      return false;
    }
    size_t take = std::min(n, segs_[seg_].size() - pos_);
    if (out) {
      std::memcpy(out, segs_[seg_].data() + pos_, take);
      out += take;
    }
    pos_ += take;
    n -= take;
  }
  return true;
}

uint8_t TBIFFContinuedView::U8() {
  uint8_t b[1] = {0};
  return ReadRaw(b, 1) ? b[0] : 0;
}

uint16_t TBIFFContinuedView::U16() {
  uint8_t b[2] = {0, 0};
  return ReadRaw(b, 2) ? GetLE16(b) : 0;
}

uint32_t TBIFFContinuedView::U32() {
  uint8_t b[4] = {0, 0, 0, 0};
  return ReadRaw(b, 4) ? GetLE32(b) : 0;
}

double TBIFFContinuedView::F64() {
  uint8_t b[8] = {0};
  return ReadRaw(b, 8) ? GetLEDouble(b) : 0.0;
}

bool TBIFFContinuedView::ReadBytes(size_t n, std::string& out) {
  while (n > 0) {
    if (!EnsureData()) {
      ok_ = false;
      return false;
    }
    size_t take = std::min(n, segs_[seg_].size() - pos_);
    out.append(reinterpret_cast<const char*>(segs_[seg_].data() + pos_), take);
    pos_ += take;
    n -= take;
  }
  return true;
}

bool TBIFFContinuedView::Skip(size_t n) { return ReadRaw(nullptr, n); }

// Neither crosses into the next segment nor fails, so a caller wanting more calls EnsureData
// between calls.
std::span<const uint8_t> TBIFFContinuedView::SegmentBytes(size_t n) {
  if (seg_ >= segs_.size()) return {};
  size_t take = std::min(n, segs_[seg_].size() - pos_);
  std::span<const uint8_t> s(segs_[seg_].data() + pos_, take);
  pos_ += take;
  return s;
}

// ---------------------------------------------------------------------------------------------
// TBIFFDamageLog

void TBIFFDamageLog::Report(uint16_t id, uint32_t offset) {
  // Counted before the workbook test, so Count() is right even without a workbook.
  ++count_;
  if (!workbook_) return;
  if (count_ <= kMaxLines)
    workbook_->AddErrorMsgFmt("Damaged record 0x%.4X at offset %u.", {int64_t{id}, int64_t{offset}});
  else if (count_ == kMaxLines + 1)
    workbook_->AddErrorMsg("Further damaged records were skipped.");
}

// ---------------------------------------------------------------------------------------------

double DecodeRKValue(uint32_t rk) {
  // Bit 1 selects an integer, bit 0 division by 100. 0xC0E7 has both: 0xC0E7 >> 2 is 12345, giving
  // 123.45. 0x3FF00000 has neither and forms the top half of a double, 1.0.
  double result;
  if (rk & 0x02) {
    // The signed shift keeps negatives: 0xFFFFFFFE gives -1.
    result = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&result, &bits, 8);
  }
  if (rk & 0x01) result /= 100.0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// TBIFFBuffer

void TBIFFBuffer::U16(uint16_t v) {
  char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  buf_.append(b, 2);
}

void TBIFFBuffer::U32(uint32_t v) {
  char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  buf_.append(b, 4);
}

void TBIFFBuffer::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  U32(static_cast<uint32_t>(bits));
  U32(static_cast<uint32_t>(bits >> 32));
}

// Overwrites only: both bytes must already be in the buffer.
void TBIFFBuffer::PutU16At(size_t offset, uint16_t v) {
  buf_[offset] = static_cast<char>(v & 0xFF);
  buf_[offset + 1] = static_cast<char>(v >> 8);
}

void TBIFFBuffer::PutU32At(size_t offset, uint32_t v) {
  PutU16At(offset, static_cast<uint16_t>(v));
  PutU16At(offset + 2, static_cast<uint16_t>(v >> 16));
}

size_t TBIFFBuffer::BeginRecord(uint16_t id) {
  size_t at = buf_.size();
  Header(id, 0);
  return at;
}

void TBIFFBuffer::EndRecord(size_t headerOffset) {
  // The 4 header bytes don't count: a header at 10 and a buffer size of 20 give 6. Call this
  // before appending the next record, and keep the data within 16 bits, since the cast drops
  // higher bits.
  PutU16At(headerOffset + 2, static_cast<uint16_t>(buf_.size() - headerOffset - 4));
}

void WriteBIFFRecordHeader(TStream& stream, uint16_t id, uint16_t size) {
  uint8_t b[4] = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8),
                  static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
  stream.WriteBuffer(b, 4);
}

}  // namespace orla
