// The BIFF record stream: record ids, bounded views of one record's data, the walk over a
// stream held in memory, CONTINUE-joined views, the log of damaged records, RK numbers and the
// growable buffer the writers build records in.
//
// Records are parsed from views into the stream's own buffer, never from the stream: every
// field read is checked against the record's size, and nothing is allocated per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orla {

class TsBasicWorkbook;

// Record ids shared by the generations (and the ones the framing itself needs).
enum : uint16_t {
  INT_EXCEL_ID_FORMULA = 0x0006,
  INT_EXCEL_ID_EOF = 0x000A,
  INT_EXCEL_ID_PROTECT = 0x0012,
  INT_EXCEL_ID_PASSWORD = 0x0013,
  INT_EXCEL_ID_HEADER = 0x0014,
  INT_EXCEL_ID_FOOTER = 0x0015,
  INT_EXCEL_ID_EXTERNCOUNT = 0x0016,
  INT_EXCEL_ID_EXTERNSHEET = 0x0017,
  INT_EXCEL_ID_NAME = 0x0018,
  INT_EXCEL_ID_WINDOWPROTECT = 0x0019,
  INT_EXCEL_ID_NOTE = 0x001C,
  INT_EXCEL_ID_SELECTION = 0x001D,
  INT_EXCEL_ID_DATEMODE = 0x0022,
  INT_EXCEL_ID_LEFTMARGIN = 0x0026,
  INT_EXCEL_ID_RIGHTMARGIN = 0x0027,
  INT_EXCEL_ID_TOPMARGIN = 0x0028,
  INT_EXCEL_ID_BOTTOMMARGIN = 0x0029,
  INT_EXCEL_ID_PRINTHEADERS = 0x002A,
  INT_EXCEL_ID_PRINTGRID = 0x002B,
  INT_EXCEL_ID_FILEPASS = 0x002F,
  INT_EXCEL_ID_FONT = 0x0031,
  INT_EXCEL_ID_CONTINUE = 0x003C,
  INT_EXCEL_ID_WINDOW1 = 0x003D,
  INT_EXCEL_ID_PANE = 0x0041,
  INT_EXCEL_ID_CODEPAGE = 0x0042,
  INT_EXCEL_ID_DEFCOLWIDTH = 0x0055,
  INT_EXCEL_ID_OBJECTPROTECT = 0x0063,
  INT_EXCEL_ID_COLINFO = 0x007D,
  INT_EXCEL_ID_WSBOOL = 0x0081,
  INT_EXCEL_ID_HCENTER = 0x0083,
  INT_EXCEL_ID_VCENTER = 0x0084,
  INT_EXCEL_ID_BOUNDSHEET = 0x0085,
  INT_EXCEL_ID_PALETTE = 0x0092,
  INT_EXCEL_ID_SCL = 0x00A0,
  INT_EXCEL_ID_PAGESETUP = 0x00A1,
  INT_EXCEL_ID_MULRK = 0x00BD,
  INT_EXCEL_ID_MULBLANK = 0x00BE,
  INT_EXCEL_ID_XF = 0x00E0,
  INT_EXCEL_ID_MERGEDCELLS = 0x00E5,
  INT_EXCEL_ID_SST = 0x00FC,
  INT_EXCEL_ID_LABELSST = 0x00FD,
  INT_EXCEL_ID_BLANK = 0x0201,
  INT_EXCEL_ID_NUMBER = 0x0203,
  INT_EXCEL_ID_LABEL = 0x0204,
  INT_EXCEL_ID_BOOLERR = 0x0205,
  INT_EXCEL_ID_STRING = 0x0207,
  INT_EXCEL_ID_ROW = 0x0208,
  INT_EXCEL_ID_INDEX = 0x020B,
  INT_EXCEL_ID_DEFROWHEIGHT = 0x0225,
  INT_EXCEL_ID_WINDOW2 = 0x023E,
  INT_EXCEL_ID_RK = 0x027E,
  INT_EXCEL_ID_STYLE = 0x0293,
  INT_EXCEL_ID_FORMAT = 0x041E,
  INT_EXCEL_ID_SHRFMLA = 0x04BC,
  INT_EXCEL_ID_ARRAY = 0x0221,  // an array formula's range and tokens, after its anchor's FORMULA
  INT_EXCEL_ID_BOF = 0x0809,
};

// BOF record ids of the generations (BIFF2 0x0009, BIFF3 0x0209, BIFF4 0x0409, BIFF5/8 0x0809).
inline bool IsBOFRecordId(uint16_t id) {
  return id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809;
}

// Substream types of a BOF record (its second word) that hold no worksheet.
inline constexpr uint16_t kBOFModule = 0x0006, kBOFChart = 0x0020, kBOFMacroSheet = 0x0040;
// The workbook has a macro project (no data); the name macros know the workbook or a sheet by.
inline constexpr uint16_t kIdObProj = 0x00D3, kIdCodeName = 0x01BA;

// The most data bytes a record may carry.
inline constexpr size_t kMaxRecordDataSize = 8224;

// Little-endian field access on raw bytes (host order never assumed).
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t GetLE64(const uint8_t* p) { return GetLE32(p) | (uint64_t{GetLE32(p + 4)} << 32); }
inline double GetLEDouble(const uint8_t* p) {
  uint64_t bits = GetLE64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// A bounded reader over bytes. A read beyond the end returns 0 (or an empty span), reads
// nothing and leaves the cursor failed; callers test Ok() or check Has() first.
class TBIFFCursor {
 public:
  TBIFFCursor() = default;
  TBIFFCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit TBIFFCursor(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) {}

  size_t Pos() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  bool Has(size_t n) const { return n <= size_ - pos_; }
  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  // Moves to an absolute position; beyond the end fails and goes to the end.
  void Seek(size_t pos);
  // The readers of fixed fields are inline: they run for every field of every cell record.
  void Skip(size_t n) {
    if (Has(n))
      pos_ += n;
    else
      FailToEnd();
  }

  uint8_t U8() { return Has(1) ? data_[pos_++] : static_cast<uint8_t>(FailToEnd()); }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    if (!Has(2)) return static_cast<uint16_t>(FailToEnd());
    const uint16_t v = GetLE16(data_ + pos_);
    pos_ += 2;
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    if (!Has(4)) return FailToEnd();
    const uint32_t v = GetLE32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  double F64() {
    if (!Has(8)) return FailToEnd();
    const double v = GetLEDouble(data_ + pos_);
    pos_ += 8;
    return v;
  }
  // n bytes from the current position; empty and failed when fewer remain.
  std::span<const uint8_t> Bytes(size_t n);
  std::string_view Chars(size_t n);

  const uint8_t* Data() const { return data_; }

 private:
  // Fails, moves to the end and gives 0.
  uint32_t FailToEnd();

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// One record: its id, the offset of its header in the stream and its data.
struct TBIFFRecord {
  uint16_t Id = 0;
  uint32_t Offset = 0;               // of the 4-byte header
  std::span<const uint8_t> Data;     // the data only (Size bytes)
  size_t Size() const { return Data.size(); }
  TBIFFCursor Cursor() const { return TBIFFCursor(Data); }
};

// Walks the records of a stream held in memory. A record whose header or data would run past
// the end of the data is reported through Truncated() and ends the walk.
class TBIFFRecordStream {
 public:
  TBIFFRecordStream() = default;
  explicit TBIFFRecordStream(std::string_view data, size_t start = 0)
      : data_(reinterpret_cast<const uint8_t*>(data.data())), size_(data.size()),
        pos_(start <= data.size() ? start : data.size()) {}

  // The next record, false at the end of the data or for a record cut off by it (then
  // Truncated() is true and rec holds its id and offset, with the data that is there).
  bool Next(TBIFFRecord& rec) {
    truncated_ = false;
    if (pos_ >= size_) return false;
    if (size_ - pos_ >= 4) {
      const size_t len = GetLE16(data_ + pos_ + 2), start = pos_ + 4;
      if (len <= size_ - start) {
        rec.Offset = static_cast<uint32_t>(pos_);
        rec.Id = GetLE16(data_ + pos_);
        rec.Data = std::span<const uint8_t>(data_ + start, len);
        pos_ = start + len;
        return true;
      }
    }
    return NextCutOff(rec);
  }
  bool Truncated() const { return truncated_; }
  // The id of the record at the current position without moving; -1 when none is complete.
  int32_t PeekId() const;
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos <= size_ ? pos : size_; }
  size_t Size() const { return size_; }
  bool AtEnd() const { return pos_ >= size_; }
  std::string_view Data() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  // Next for a record cut off by the end of the data.
  bool NextCutOff(TBIFFRecord& rec);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool truncated_ = false;
};

// A record together with the CONTINUE records that follow it, read as one sequence of
// segments. Reads cross from one segment into the next; string readers that must know where
// a segment starts (each may begin with its own option byte) ask AtSegmentStart().
class TBIFFContinuedView {
 public:
  TBIFFContinuedView() = default;
  // The record's data as the first segment, then every CONTINUE record directly after it; the
  // stream is left behind the last CONTINUE. A CONTINUE cut off by the end of the stream ends
  // the segments (the stream reports it as truncated).
  TBIFFContinuedView(const TBIFFRecord& first, TBIFFRecordStream& stream);
  // Segments given directly (tests, callers that collect them themselves).
  explicit TBIFFContinuedView(std::vector<std::span<const uint8_t>> segments)
      : segs_(std::move(segments)) {}

  bool Ok() const { return ok_; }
  void Fail() { ok_ = false; }
  // True when no bytes are left in any segment.
  bool AtEnd() const;
  // True when the position is the first byte of a segment after the first one.
  bool AtSegmentStart() const { return seg_ > 0 && pos_ == 0; }
  // Moves to the start of the next non-empty segment when the current one is used up; false
  // when there is none.
  bool EnsureData();
  size_t SegmentIndex() const { return seg_; }
  size_t SegmentCount() const { return segs_.size(); }
  // Bytes left in the current segment.
  size_t SegmentRemaining() const;

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  double F64();
  // Copies n bytes, crossing segments; on failure appends what there was and fails.
  bool ReadBytes(size_t n, std::string& out);
  // Skips n bytes, crossing segments.
  bool Skip(size_t n);
  // Up to n bytes of the current segment only (fewer at its end); empty when none left.
  std::span<const uint8_t> SegmentBytes(size_t n);

 private:
  bool ReadRaw(uint8_t* out, size_t n);
  std::vector<std::span<const uint8_t>> segs_;
  size_t seg_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Lines of the error log for damaged records: "Damaged record 0x%04X at offset %u." for the
// first 100, then one "Further damaged records were skipped.".
class TBIFFDamageLog {
 public:
  static constexpr int kMaxLines = 100;
  explicit TBIFFDamageLog(TsBasicWorkbook* workbook = nullptr) : workbook_(workbook) {}
  void SetWorkbook(TsBasicWorkbook* workbook) { workbook_ = workbook; }
  void Report(uint16_t id, uint32_t offset);
  void Report(const TBIFFRecord& rec) { Report(rec.Id, rec.Offset); }
  int Count() const { return count_; }

 private:
  TsBasicWorkbook* workbook_;
  int count_ = 0;
};

// The value of an RK number (30-bit integer or the high 30 bits of a double, optionally / 100).
double DecodeRKValue(uint32_t rk);

// The growable byte buffer writers build a stream in: little-endian fields, records with a
// header whose size is patched once the data are known, and in-place patches.
class TBIFFBuffer {
 public:
  size_t Size() const { return buf_.size(); }
  const std::string& Data() const { return buf_; }
  std::string& Data() { return buf_; }
  std::string Take() { return std::move(buf_); }
  void Clear() { buf_.clear(); }
  void Reserve(size_t n) { buf_.reserve(n); }

  void U8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void F64(double v);
  void Bytes(const void* data, size_t n) { buf_.append(static_cast<const char*>(data), n); }
  void Bytes(std::string_view s) { buf_.append(s); }
  void Zeros(size_t n) { buf_.append(n, '\0'); }

  void PutU16At(size_t offset, uint16_t v);
  void PutU32At(size_t offset, uint32_t v);

  // A complete header (id, size).
  void Header(uint16_t id, uint16_t size) {
    U16(id);
    U16(size);
  }
  // Starts a record whose size is not known yet; returns the offset of its header.
  size_t BeginRecord(uint16_t id);
  // Writes the data size of the record begun at headerOffset into its header.
  void EndRecord(size_t headerOffset);

 private:
  std::string buf_;
};

// Writes a record header (id and data size, little-endian u16 each) to a stream.
class TStream;
void WriteBIFFRecordHeader(TStream& stream, uint16_t id, uint16_t size);

}  // namespace orla
