/*
 * Builds the workbook's drawing group in a scratch buffer and copies it to the output as records.
 * One pass over the drawings totals clusters, shapes and the highest shape id, because the headers
 * and counts written first depend on them. A second pass writes one entry per cluster.
 */
#include "orla/formats/biff/biff8_officeart.h"

#include <algorithm>
#include <string_view>

namespace orla {

void WriteOfficeArtDrawingGroup(TBIFFBuffer& out, const std::vector<TOfficeArtDrawing>& drawings) {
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
  // 16 bytes of fixed counts, then 8 per cluster: 1030 shapes take 2 clusters, so 32.
  const uint32_t fdggSize = 16 + 8 * clusters;
  TBIFFBuffer art;
  AppendOfficeArtHeader(art, 0xF, 0, kOADggContainer, 8 + fdggSize + 8 + 6 * kOptCount);
  AppendOfficeArtHeader(art, 0, 0, kOAFDGG, fdggSize);
  art.U32(maxId + 1);
  art.U32(clusters + 1);  // the count includes the unused cluster 0
  art.U32(shapes);
  art.U32(static_cast<uint32_t>(drawings.size()));
  for (const TOfficeArtDrawing& d : drawings) {
    // Fills clusters in order: 1030 shapes give entries of 1024 and 6.
    for (uint32_t c = 0, left = d.Shapes; c < d.Clusters(); ++c) {
      const uint32_t used = std::min(left, kOAShapesPerCluster);
      art.U32(d.DrawingId);
      art.U32(used);
      left -= used;
    }
  }
  AppendOfficeArtHeader(art, 3, kOptCount, kOAFOPT, 6 * kOptCount);
  for (const auto& [id, value] : kOpt) {
    art.U16(static_cast<uint16_t>(id));
    art.U32(value);
  }
  // One record holds 8224 bytes; the rest goes on in CONTINUE records.
  constexpr size_t kMaxRecord = 8224;
  std::string_view data = art.Data();
  uint16_t id = INT_EXCEL_ID_MSODRAWINGGROUP;
  do {
    const size_t n = std::min(data.size(), kMaxRecord);
    out.Header(id, static_cast<uint16_t>(n));
    out.Bytes(data.substr(0, n));
    data.remove_prefix(n);
    // Only the first piece carries the group's id; exactly 8224 bytes leave no CONTINUE.
    id = INT_EXCEL_ID_CONTINUE;
  } while (!data.empty());
}

}  // namespace orla
