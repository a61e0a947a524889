// BIFF8 text: unicode strings whose characters, formatting runs and phonetic blocks may go on
// in the CONTINUE records that follow their record, read straight from the workbook stream's
// one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orla/model/types.h"

namespace orla {

inline constexpr uint16_t kBiffContinue = 0x003C;

// A record's data and the CONTINUE records after it, walked front to back. A field read never
// passes the segment it starts in except where the format lets it continue (characters, runs,
// phonetic blocks, the start of a string); stepping needs a CONTINUE header wholly inside the
// stream. Reading past the data raises EReVuriradedozReader with the text given at creation.
class TBiff8Cursor {
 public:
  // The record whose data occupy [begin, end) of stream.
  TBiff8Cursor(std::span<const uint8_t> stream, size_t begin, size_t end,
               const char* missingContinueMsg);

  size_t Remaining() const { return end_ - pos_; }
  // Position in the stream, and the end of the segment being read.
  size_t Pos() const { return pos_; }
  size_t SegmentEnd() const { return end_; }
  // Steps into the CONTINUE record right after the current segment; false when there is none
  // (the cursor stays where it is).
  bool NextSegment();
  // Steps when the segment is used up; raises when the segment cannot hold n bytes then.
  void Need(size_t n);

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  const uint8_t* Take(size_t n);  // n bytes of the current segment
  // Skips n bytes across segments (no option bytes inside: runs, phonetic blocks).
  void Skip(size_t n);
  [[noreturn]] void Fail() const;

 private:
  std::span<const uint8_t> stream_;
  size_t pos_, end_;
  const char* msg_;
};

// The 8-bit form of a BIFF8 string: each byte is a code point below 256.
void AppendLatin1AsUTF8(std::string& out, const uint8_t* p, size_t n);

// Scratch space reused by every string a reader decodes (no allocation per string once it
// has grown).
struct TBiff8TextScratch {
  std::string utf16;  // UTF-16LE bytes of a string that is wide or split
  std::string text;   // the string in UTF-8
  TsRichTextParams runs;
};

enum class TBiff8StringForm : uint8_t {
  kFull,   // option byte, optional run count and phonetic size, characters, runs, phonetic block
  kPlain,  // option byte and characters only (RSTRING)
};

// Reads a string of charCount characters at the cursor into scratch.text (UTF-8) and, when
// wantRuns, its formatting runs into scratch.runs (FirstIndex 1-based, FontIndex the file's
// font index, HyperlinkIndex -1); runs are dropped otherwise. A part of the characters that
// continues in a CONTINUE record starts with that record's own option byte, so the width may
// change; runs and phonetic data continue without one.
void ReadBiff8String(TBiff8Cursor& cur, uint32_t charCount, TBiff8TextScratch& scratch,
                     bool wantRuns, TBiff8StringForm form = TBiff8StringForm::kFull);

// A string inside one record (no CONTINUE possible): u8 or u16 length first when lengthBytes
// is 1 or 2, else charCount; false when the record is too short.
bool ReadBiff8StringInRecord(std::span<const uint8_t> data, size_t& pos, int lengthBytes,
                             uint32_t charCount, std::string& out);

// Run starts counted in UTF-16 units (as the file counts them) into code points of the UTF-8
// text (as the model counts them).
void RunStartsFromUTF16Units(std::string_view utf8, TsRichTextParams& runs);

// units UTF-16LE code units to UTF-8 appended to out: surrogate pairs make one character, a
// surrogate without its partner becomes U+FFFD.
void AppendUtf16LEAsUTF8(std::string& out, const uint8_t* p, size_t units);

// UTF-16LE bytes to UTF-8 (surrogate pairs kept, odd trailing byte dropped).
std::string Utf16LEToUTF8(std::string_view bytes);

}  // namespace orla
