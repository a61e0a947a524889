/*
 * Reads BIFF8 strings and turns their 8-bit or UTF-16 characters into UTF-8. TBiff8Cursor holds
 * one segment of the stream at a time and moves to the following CONTINUE record through
 * NextSegment; missing data raise its message. ReadBiff8String uses it to join texts split over
 * records, while ReadBiff8StringInRecord stays inside one record and returns false instead of
 * raising. RunStartsFromUTF16Units then fits the run starts to the decoded text.
 */
#include "orla/formats/biff/biff8_strings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "orla/base/exceptions.h"

namespace orla {

namespace {
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

// Bounds outside the stream are pulled in. The end is clamped against pos_, so pos_ has to be
// declared before end_ in the class.
TBiff8Cursor::TBiff8Cursor(std::span<const uint8_t> stream, size_t begin, size_t end,
                           const char* missingContinueMsg)
    : stream_(stream),
      pos_(std::min(begin, stream.size())),
      end_(std::clamp(end, pos_, stream.size())),
      msg_(missingContinueMsg) {}

// The end of a segment is where the next record's header stands. With end_ at 100 and a size of 50
// the new segment is 104 to 154. If no complete CONTINUE follows, the cursor stays unchanged.
bool TBiff8Cursor::NextSegment() {
  if (end_ + 4 > stream_.size()) return false;
  const uint8_t* h = stream_.data() + end_;
  if (Le16(h) != kBiffContinue) return false;
  const size_t size = Le16(h + 2);
  if (end_ + 4 + size > stream_.size()) return false;
  pos_ = end_ + 4;
  end_ = pos_ + size;
  return true;
}

void TBiff8Cursor::Fail() const { throw EReVuriradedozReader(msg_); }

// Moves on only from a segment that is used up. A number cut in two by a record boundary raises.
void TBiff8Cursor::Need(size_t n) {
  if (Remaining() == 0 && !NextSegment()) Fail();
  if (Remaining() < n) Fail();
}

uint8_t TBiff8Cursor::U8() {
  Need(1);
  return stream_[pos_++];
}

uint16_t TBiff8Cursor::U16() {
  Need(2);
  const uint16_t v = Le16(stream_.data() + pos_);
  pos_ += 2;
  return v;
}

uint32_t TBiff8Cursor::U32() {
  Need(4);
  const uint32_t v = Le32(stream_.data() + pos_);
  pos_ += 4;
  return v;
}

// Never moves to the next segment, so the caller checks Remaining first. The pointer leads into
// the stream itself, without a copy.
const uint8_t* TBiff8Cursor::Take(size_t n) {
  if (Remaining() < n) Fail();
  const uint8_t* p = stream_.data() + pos_;
  pos_ += n;
  return p;
}

// Unlike Take, this crosses record boundaries. Skipping 0 bytes does nothing, even at the end of
// the data.
void TBiff8Cursor::Skip(size_t n) {
  while (n > 0) {
    if (Remaining() == 0 && !NextSegment()) Fail();
    const size_t k = std::min(n, Remaining());
    pos_ += k;
    n -= k;
  }
}

void AppendLatin1AsUTF8(std::string& out, const uint8_t* p, size_t n) {
  // ASCII runs are copied whole; the rest is two bytes per character.
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && p[j] < 0x80) ++j;
    out.append(reinterpret_cast<const char*>(p + i), j - i);
    for (i = j; i < n && p[i] >= 0x80; ++i) {
      // A Latin-1 character from 0x80 up has the same number in Unicode: E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (p[i] >> 6)));
      out.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
    }
  }
}

void RunStartsFromUTF16Units(std::string_view utf8, TsRichTextParams& runs) {
  if (runs.empty()) return;
  // Only characters of four UTF-8 bytes take two units: text without them needs nothing.
  size_t i = 0;
  while (i < utf8.size() && static_cast<uint8_t>(utf8[i]) < 0xF0) ++i;
  if (i == utf8.size()) return;
  // Unit index of each such character, ascending.
  std::vector<uint32_t> pairs;
  // For "A", U+1F600, "B" the units are 0, 1 and 3, and pairs holds 1. A run with FirstIndex 4 has
  // u = 3 with one pair before it, and becomes 3, the place of "B".
  uint32_t unit = 0;
  for (unsigned char b : utf8) {
    if ((b & 0xC0) == 0x80) continue;
    if (b >= 0xF0) {
      pairs.push_back(unit);
      unit += 2;
    } else {
      ++unit;
    }
  }
  for (TsRichTextParam& r : runs) {
    // The first character has nothing before it, and a 0 would wrap in the subtraction below.
    if (r.FirstIndex <= 1) continue;
    const uint32_t u = static_cast<uint32_t>(r.FirstIndex - 1);
    // A start inside a pair starts at its character.
    const size_t before = static_cast<size_t>(
        std::lower_bound(pairs.begin(), pairs.end(), u) - pairs.begin());
    r.FirstIndex = static_cast<int32_t>(u - before) + 1;
  }
}

void AppendUtf16LEAsUTF8(std::string& out, const uint8_t* p, size_t units) {
  // Sized for the worst case (3 bytes a unit) and cut back after: no growth per character.
  const size_t start = out.size();
  out.resize(start + 3 * units);
  char* o = out.data() + start;
  auto put = [&o](uint32_t b) { *o++ = static_cast<char>(b); };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = Le16(p + 2 * i);
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | (u >> 6));
      put(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || u > 0xDFFF) {
      put(0xE0 | (u >> 12));
      put(0x80 | ((u >> 6) & 0x3F));
      put(0x80 | (u & 0x3F));
    } else if (u <= 0xDBFF && i + 1 < units && (Le16(p + 2 * i + 2) & 0xFC00) == 0xDC00) {
      // Two units, four bytes: never more than the room of the pair.
      const uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (Le16(p + 2 * i + 2) - 0xDC00);
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
      ++i;
    } else {
      // A surrogate without its partner stands for nothing: U+FFFD in its place.
      put(0xEF), put(0xBF), put(0xBD);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::string Utf16LEToUTF8(std::string_view bytes) {
  std::string out;
  AppendUtf16LEAsUTF8(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2);
  return out;
}

// The counts of runs and phonetic bytes stand before the text, their data after it. The cursor
// ends behind all of them, which the string table needs to find its next string.
void ReadBiff8String(TBiff8Cursor& cur, uint32_t charCount, TBiff8TextScratch& s, bool wantRuns,
                     TBiff8StringForm form) {
  s.text.clear();
  s.runs.clear();
  uint8_t option = cur.U8();
  uint16_t runCount = 0;
  uint32_t phoneticSize = 0;
  if (form == TBiff8StringForm::kFull) {
    if (option & 0x08) runCount = cur.U16();
    if (option & 0x04) phoneticSize = cur.U32();
  }
  bool wide = option & 0x01;
  if (!wide && cur.Remaining() >= charCount) {
    // The usual case: 8-bit characters inside the segment.
    AppendLatin1AsUTF8(s.text, cur.Take(charCount), charCount);
  } else if (wide && cur.Remaining() / 2 >= charCount) {
    AppendUtf16LEAsUTF8(s.text, cur.Take(2 * size_t{charCount}), charCount);
  } else {
    // Split across CONTINUE records: gather UTF-16 code units, each part under its own width.
    s.utf16.clear();
    uint32_t left = charCount;
    for (;;) {
      const size_t avail = wide ? cur.Remaining() / 2 : cur.Remaining();
      // With 10 characters and 6 bytes left in an 8-bit part, 6 are taken here and 4 in the next
      // round.
      const uint32_t take = static_cast<uint32_t>(std::min<size_t>(avail, left));
      const uint8_t* p = cur.Take(wide ? 2 * size_t{take} : take);
      if (wide) {
        s.utf16.append(reinterpret_cast<const char*>(p), 2 * size_t{take});
      } else {
        for (uint32_t i = 0; i < take; ++i) {
          s.utf16.push_back(static_cast<char>(p[i]));
          // A zero high byte makes the 8-bit character a UTF-16 unit, so that parts of both widths
          // can be joined.
          s.utf16.push_back('\0');
        }
      }
      left -= take;
      if (left == 0) break;
      // An odd byte left over from a wide part belongs to nothing.
      cur.Skip(cur.Remaining());
      if (!cur.NextSegment()) cur.Fail();
      // An empty CONTINUE has no option byte to read; the next round moves on to the record after
      // it.
      if (cur.Remaining() == 0) continue;
      // Each continued part starts with its own option byte, so the width can change in the middle
      // of a text.
      wide = cur.U8() & 0x01;
    }
    // Converted only when all parts are joined, since a surrogate pair may be split between two
    // records.
    s.text = Utf16LEToUTF8(s.utf16);
  }
  for (uint32_t i = 0; i < runCount; ++i) {
    // A run never straddles two records; leftover bytes before a record end are padding.
    if (cur.Remaining() < 4) {
      cur.Skip(cur.Remaining());
      if (!cur.NextSegment()) cur.Fail();
    }
    const uint16_t first = cur.U16();
    const uint16_t font = cur.U16();
    // Unwanted runs are still read, to bring the cursor past them.
    if (wantRuns) s.runs.push_back({first + 1, font, -1});
  }
  RunStartsFromUTF16Units(s.text, s.runs);
  if (phoneticSize) cur.Skip(phoneticSize);
}

// With lengthBytes 1 or 2 the count is read from the data and charCount is ignored; with 0
// charCount is used. On success pos stands behind the string; on failure it may have moved
// already.
bool ReadBiff8StringInRecord(std::span<const uint8_t> data, size_t& pos, int lengthBytes,
                             uint32_t charCount, std::string& out) {
  out.clear();
  // The position is compared first, so the unsigned subtraction can't wrap.
  auto need = [&](size_t n) { return pos <= data.size() && data.size() - pos >= n; };
  if (lengthBytes == 1) {
    if (!need(1)) return false;
    charCount = data[pos++];
  } else if (lengthBytes == 2) {
    if (!need(2)) return false;
    charCount = Le16(data.data() + pos);
    pos += 2;
  }
  if (!need(1)) return false;
  const uint8_t option = data[pos++];
  uint16_t runCount = 0;
  uint32_t phonetic = 0;
  if (option & 0x08) {
    if (!need(2)) return false;
    runCount = Le16(data.data() + pos);
    pos += 2;
  }
  if (option & 0x04) {
    if (!need(4)) return false;
    phonetic = Le32(data.data() + pos);
    pos += 4;
  }
  const size_t bytes = (option & 0x01) ? 2 * size_t{charCount} : charCount;
  if (!need(bytes)) return false;
  const uint8_t* p = data.data() + pos;
  if (option & 0x01)
    AppendUtf16LEAsUTF8(out, p, charCount);
  else
    AppendLatin1AsUTF8(out, p, bytes);
  pos += bytes;
  const size_t tail = 4 * size_t{runCount} + phonetic;
  // The text is complete by now, so runs or phonetic data that are cut short don't make it fail:
  // pos just goes to the end.
  pos = need(tail) ? pos + tail : data.size();
  return true;
}

}  // namespace orla
