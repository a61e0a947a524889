/*
 * Decodes the shared strings of a workbook into one UTF-8 pool and finds the formatting runs of a
 * string. Read appends each text to the pool and then its end to offsets_. Runs relies on the
 * slices being sorted, which holds because Read adds them in string order.
 */
#include "orla/formats/biff/biff8_sst.h"

#include <algorithm>

namespace orla {

namespace {
constexpr const char* kStringMsg =
    "The file is damaged: a text goes on past the end of its record.";
}

void TBiff8SST::Read(std::span<const uint8_t> stream, size_t begin, size_t end) {
  loaded_ = true;
  TBiff8Cursor cur(stream, begin, end, kStringMsg);
  // Too short for the two counts: the table counts as loaded and stays empty.
  if (cur.Remaining() < 8) return;
  cur.U32();  // total count
  const uint32_t unique = cur.U32();
  // Every string takes three bytes at least: a hostile count reserves nothing beyond that.
  offsets_.reserve(1 + std::min<size_t>(unique, (end - begin) / 3));
  pool_.reserve(end - begin);
  TBiff8TextScratch s;
  for (uint32_t i = 0; i < unique; ++i) {
    if (cur.Remaining() == 0 && !cur.NextSegment()) break;
    const uint16_t count = cur.U16();
    if (count == 0) {
      cur.U8();  // an empty string is its option byte only
      s.text.clear();
      s.runs.clear();
    } else {
      ReadBiff8String(cur, count, s, true);
    }
    // Offsets have 32 bits, so the table ends before the pool outgrows them.
    if (pool_.size() + s.text.size() > UINT32_MAX) break;
    pool_ += s.text;
    offsets_.push_back(static_cast<uint32_t>(pool_.size()));
    if (!s.runs.empty()) {
      // The offset is already pushed, so Count() - 1 is the string just read.
      runSlices_.push_back({Count() - 1, static_cast<uint32_t>(runs_.size()),
                            static_cast<uint32_t>(s.runs.size())});
      runs_.insert(runs_.end(), s.runs.begin(), s.runs.end());
    }
  }
}

std::span<const TsRichTextParam> TBiff8SST::Runs(uint32_t index) const {
  if (runSlices_.empty()) return {};
  auto it = std::lower_bound(runSlices_.begin(), runSlices_.end(), index,
                             [](const RunSlice& r, uint32_t i) { return r.String < i; });
  if (it == runSlices_.end() || it->String != index) return {};
  return {runs_.data() + it->First, it->Count};
}

}  // namespace orla
