// BIFF8 writer: the drawing of a sheet, its pictures and comments. A picture is a shape of the
// sheet's drawing (MSODRAWING) and its object (OBJ: a picture); a comment is a hidden text-box
// shape, its object (OBJ: a note), its text (TXO, the characters and formatting runs in
// CONTINUE records), and after all of them the NOTE records that tie cell, object and author.
// Pictures come first, so that shape and object ids are counted once for both.
#include <algorithm>
#include <vector>

#include "orla/formats/biff/biff8_officeart.h"
#include "orla/formats/biff/biff8_writer.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// Properties of a comment's text box, by id: no text id, text margins automatic, a light
// yellow fill, a shadow, hidden until the cell is pointed at.
constexpr uint32_t kNoteOpt[][2] = {{0x0080, 0}, {0x00BF, 0x00080008}, {0x0181, 0x00E1FFFF},
                                    {0x0183, 0x00E1FFFF}, {0x01BF, 0x00100010},
                                    {0x023F, 0x00030003}, {0x03BF, 0x00020002}};
constexpr uint32_t kNoteOptCount = sizeof kNoteOpt / sizeof kNoteOpt[0];
// A comment's shape container after its header: shape, properties, anchor, client data and
// the client text box that follows the OBJ record.
constexpr uint32_t kNoteShapeSize = (8 + 8) + (8 + 6 * kNoteOptCount) + (8 + 18) + 8 + 8;
// The group shape every drawing starts with.
constexpr uint32_t kGroupShapeSize = (8 + 16) + (8 + 8);
// Object ids are 16 bits; 0 is none.
constexpr uint32_t kMaxObjectsPerSheet = 0xFFFF;
// Shape ids must stay below 0x03FFD000; a drawing's id is the 12-bit instance of its record.
constexpr uint32_t kMaxClusters = 0x03FFD000 / kOAShapesPerCluster - 1;
constexpr uint32_t kMaxDrawings = 0x0FFF;
constexpr size_t kMaxContinueData = 8224;

// The columns (or rows) of a sheet that show, for placing a comment's box: a box that spans
// hidden or zero-sized lines only has no size, and other programs drop the comment with it.
class TShownLines {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // shown(i) tells whether line i shows; count lines in all; mayHide false: all of them show.
  template <typename Shown>
  TShownLines(uint32_t count, Shown shown, bool mayHide) : FCount(count) {
    if (!mayHide) return;
    FNext.assign(count + 1, kNone);
    FPrev.assign(count, kNone);
    for (uint32_t i = count; i-- > 0;) FNext[i] = shown(i) ? i : FNext[i + 1];
    for (uint32_t i = 0; i < count; ++i) FPrev[i] = FNext[i] == i ? i : (i ? FPrev[i - 1] : kNone);
  }
  // The first line from `from` on that shows, kNone without one.
  uint32_t Next(uint32_t from) const {
    if (from >= FCount) return kNone;
    return FNext.empty() ? from : FNext[from];
  }
  // The last line up to `from` that shows, kNone without one.
  uint32_t Prev(uint32_t from) const {
    if (FCount == 0) return kNone;
    from = std::min(from, FCount - 1);
    return FPrev.empty() ? from : FPrev[from];
  }
  // The line `steps` shown lines after `from` (a shown line), or the last shown one before it.
  uint32_t After(uint32_t from, uint32_t steps) const {
    uint32_t at = from;
    for (uint32_t k = 0; k < steps; ++k) {
      const uint32_t n = at + 1 < FCount ? Next(at + 1) : kNone;
      if (n == kNone) break;
      at = n;
    }
    return at;
  }

 private:
  uint32_t FCount;
  std::vector<uint32_t> FNext, FPrev;  // empty: every line shows
};

// A box's corners in the client anchor: column with its offset in 1/1024 of the column's
// width, row with its offset in 1/256 of the row's height.
struct TNoteAnchor {
  uint16_t Col1, Dx1, Row1, Dy1, Col2, Dx2, Row2, Dy2;
};

// The box of a comment at (row, col): right of the cell, two shown columns wide and four shown
// rows high from the row above, on lines that show so that it has a size; left of the cell
// when no column right of it shows, inside the cell when no other line shows.
TNoteAnchor NoteAnchor(uint32_t row, uint32_t col, const TShownLines& cols,
                       const TShownLines& rows) {
  TNoteAnchor a{};
  uint32_t c1 = cols.Next(col + 1);
  if (c1 == TShownLines::kNone) c1 = cols.Prev(col);
  if (c1 == TShownLines::kNone) c1 = col;
  uint32_t r1 = rows.Next(row > 0 ? row - 1 : 0);
  if (r1 == TShownLines::kNone) r1 = rows.Prev(row);
  if (r1 == TShownLines::kNone) r1 = row;
  const uint32_t c2 = cols.After(c1, 2), r2 = rows.After(r1, 4);
  a.Col1 = static_cast<uint16_t>(c1);
  a.Dx1 = 0x0F0;
  a.Col2 = static_cast<uint16_t>(c2);
  a.Dx2 = c2 == c1 ? 0x3FF : 0x0F0;
  a.Row1 = static_cast<uint16_t>(r1);
  a.Dy1 = 0x20;
  a.Row2 = static_cast<uint16_t>(r2);
  a.Dy2 = r2 == r1 ? 0xFF : 0x20;
  return a;
}

}  // namespace

void TsSpreadBIFF8Writer::WriteSheetComments(const TsWorksheet* sheet) {
  CollectSheetPictures(sheet);
  size_t picturesBeyond = 0;
  // Pictures not written no longer count as users of their images.
  const auto dropPictures = [&](size_t keep) {
    for (size_t k = keep; k < FPictures.size(); ++k) --FBlipStore[FPictures[k].Blip - 1].Refs;
    picturesBeyond += FPictures.size() - keep;
    FPictures.resize(keep);
  };
  if (FPictures.size() > kMaxObjectsPerSheet) dropPictures(kMaxObjectsPerSheet);
  const uint32_t pictures = static_cast<uint32_t>(FPictures.size());
  FNotes.clear();
  size_t outside = 0, beyond = 0;
  for (TsComment* c : sheet->Comments.GetEnumerator()) {
    if (c->Row >= FLimitations.MaxRowCount || c->Col >= FLimitations.MaxColCount)
      ++outside;
    else if (FNotes.size() + pictures >= kMaxObjectsPerSheet)
      ++beyond;
    else
      FNotes.push_back(c);
  }
  TOfficeArtDrawing drawing;
  drawing.DrawingId = static_cast<uint32_t>(FDrawings.size() + 1);
  drawing.Shapes = static_cast<uint32_t>(1 + pictures + FNotes.size());
  drawing.FirstCluster =
      FDrawings.empty() ? 1 : FDrawings.back().FirstCluster + FDrawings.back().Clusters();
  if (drawing.Shapes > 1 && (drawing.DrawingId > kMaxDrawings ||
                             drawing.FirstCluster + drawing.Clusters() > kMaxClusters)) {
    beyond += FNotes.size();
    FNotes.clear();
    dropPictures(0);
  }
  if (picturesBeyond > 0)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": %d picture(s) beyond the file format's count were not saved.",
        {sheet->Name(), static_cast<int64_t>(picturesBeyond)});
  if (outside > 0)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": %d comment(s) outside the cells this file format holds were not saved.",
        {sheet->Name(), static_cast<int64_t>(outside)});
  if (beyond > 0)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": %d comment(s) beyond the file format's count were not saved.",
        {sheet->Name(), static_cast<int64_t>(beyond)});
  if (FNotes.empty() && FPictures.empty()) return;
  drawing.Shapes = static_cast<uint32_t>(1 + FPictures.size() + FNotes.size());
  FDrawings.push_back(drawing);

  // Widths and heights as the COLINFO and ROW records give them: what rounds to 0 shows not.
  const auto colShows = [&](uint32_t col) {
    return !sheet->ColHidden(col) && sheet->GetColWidth(col, suChars) * 256 >= 0.5f;
  };
  const TShownLines cols(FLimitations.MaxColCount, colShows, true);
  // Rows without a record have the default height: only the records are looked at unless
  // that hides them.
  const auto& rowRecords = sheet->RowRecords();
  const bool defaultRowShows = sheet->GetDefaultRowHeight(suPoints) * 20 >= 0.5f;
  const auto recordShows = [&](uint32_t row, const TRow& r) {
    return !r.Hidden && sheet->GetRowHeight(row, suPoints) * 20 >= 0.5f;
  };
  bool rowsMayHide = !defaultRowShows;
  for (auto it = rowRecords.begin(); it != rowRecords.end() && !rowsMayHide; ++it)
    rowsMayHide = !recordShows(it->first, it->second);
  const TShownLines rows(
      FLimitations.MaxRowCount,
      [&](uint32_t row) {
        const auto it = rowRecords.find(row);
        return it == rowRecords.end() ? defaultRowShows : recordShows(row, it->second);
      },
      rowsMayHide);

  // The drawing, its group and the group shape; the containers' lengths take in the shapes of
  // the MSODRAWING records still to come.
  const uint32_t n = static_cast<uint32_t>(FNotes.size());
  const uint32_t p = static_cast<uint32_t>(FPictures.size());
  std::vector<std::string> pictureShapes;
  uint32_t groupSize = (8 + kGroupShapeSize) + n * (8 + kNoteShapeSize);
  for (uint32_t k = 0; k < p; ++k) {
    pictureShapes.push_back(OfficeArtPictureShape(FPictures[k], drawing.ShapeId(1 + k)));
    groupSize += static_cast<uint32_t>(pictureShapes.back().size());
  }
  size_t rec = FBuffer.BeginRecord(INT_EXCEL_ID_MSODRAWING);
  AppendOfficeArtHeader(FBuffer, 0xF, 0, kOADgContainer, (8 + 8) + 8 + groupSize);
  AppendOfficeArtHeader(FBuffer, 0, drawing.DrawingId, kOAFDG, 8);
  FBuffer.U32(drawing.Shapes);
  FBuffer.U32(drawing.ShapeId(p + n));
  AppendOfficeArtHeader(FBuffer, 0xF, 0, kOASpgrContainer, groupSize);
  AppendOfficeArtHeader(FBuffer, 0xF, 0, kOASpContainer, kGroupShapeSize);
  AppendOfficeArtHeader(FBuffer, 1, 0, kOAFSPGR, 16);
  FBuffer.Zeros(16);
  AppendOfficeArtHeader(FBuffer, 2, 0, kOAFSP, 8);
  FBuffer.U32(drawing.ShapeId(0));
  FBuffer.U32(0x0005);  // the group shape of the drawing

  for (uint32_t k = 0; k < p; ++k) {
    if (k > 0) rec = FBuffer.BeginRecord(INT_EXCEL_ID_MSODRAWING);
    FBuffer.Bytes(pictureShapes[k]);
    EndDrawingRecord(rec);
    const std::string obj = OfficeArtPictureObj(static_cast<uint16_t>(k + 1));
    FBuffer.Header(INT_EXCEL_ID_OBJ, static_cast<uint16_t>(obj.size()));
    FBuffer.Bytes(obj);
  }
  pictureShapes.clear();
  FPictures.clear();

  for (uint32_t i = 0; i < n; ++i) {
    const TsComment& c = *FNotes[i];
    const uint16_t objId = static_cast<uint16_t>(p + i + 1);
    if (i > 0 || p > 0) rec = FBuffer.BeginRecord(INT_EXCEL_ID_MSODRAWING);
    AppendOfficeArtHeader(FBuffer, 0xF, 0, kOASpContainer, kNoteShapeSize);
    AppendOfficeArtHeader(FBuffer, 2, 202, kOAFSP, 8);  // a text box
    FBuffer.U32(drawing.ShapeId(p + i + 1));
    FBuffer.U32(0x0A00);  // it has an anchor and a shape type
    AppendOfficeArtHeader(FBuffer, 3, kNoteOptCount, kOAFOPT, 6 * kNoteOptCount);
    for (const auto& [id, value] : kNoteOpt) {
      FBuffer.U16(static_cast<uint16_t>(id));
      FBuffer.U32(value);
    }
    const TNoteAnchor a = NoteAnchor(c.Row, c.Col, cols, rows);
    AppendOfficeArtHeader(FBuffer, 0, 0, kOAClientAnchor, 18);
    for (uint16_t v : {uint16_t{2}, a.Col1, a.Dx1, a.Row1, a.Dy1, a.Col2, a.Dx2, a.Row2, a.Dy2})
      FBuffer.U16(v);
    AppendOfficeArtHeader(FBuffer, 0, 0, kOAClientData, 0);
    FBuffer.EndRecord(rec);

    // The object: a note, then the note's own data with an id of its own.
    FBuffer.Header(INT_EXCEL_ID_OBJ, 52);
    FBuffer.U16(0x0015);
    FBuffer.U16(18);
    FBuffer.U16(0x0019);
    FBuffer.U16(objId);
    FBuffer.U16(0x4011);  // locked, printed, sized to its text
    FBuffer.Zeros(12);
    FBuffer.U16(0x000D);
    FBuffer.U16(22);
    FBuffer.U32(0x4F524C41u ^ (drawing.DrawingId << 16));
    FBuffer.U16(objId);
    FBuffer.U16(0x4000);
    FBuffer.U32(0x80000000u | drawing.DrawingId);
    FBuffer.U32(i);
    FBuffer.Zeros(6);  // not shared, reserved
    FBuffer.U32(0);    // the end

    FBuffer.Header(INT_EXCEL_ID_MSODRAWING, 8);
    AppendOfficeArtHeader(FBuffer, 0, 0, kOAClientTextbox, 0);
    WriteNoteText(c.Text, sheet);
  }

  for (uint32_t i = 0; i < n; ++i) {
    const TsComment& c = *FNotes[i];
    bool cut;
    const size_t units = ToUTF16(c.Author, 255, cut);
    FBuffer.Header(INT_EXCEL_ID_NOTE, static_cast<uint16_t>(8 + 3 + 2 * units + 1));
    FBuffer.U16(static_cast<uint16_t>(c.Row));
    FBuffer.U16(static_cast<uint16_t>(c.Col));
    FBuffer.U16(0);  // hidden
    FBuffer.U16(static_cast<uint16_t>(p + i + 1));
    FBuffer.U16(static_cast<uint16_t>(units));
    FBuffer.U8(1);
    FBuffer.Bytes(FUtf16);
    FBuffer.U8(0);
  }
  FNotes.clear();
}

// TXO, then the characters in CONTINUE records (each with its own option byte, never splitting
// a surrogate pair), then the two formatting runs: the workbook's first font from the first
// character to the end.
void TsSpreadBIFF8Writer::WriteNoteText(const std::string& text, const TsWorksheet* sheet) {
  bool cut;
  const size_t units = ToUTF16(text, kBiff8MaxTextUnits, cut);
  if (cut)
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": a comment was cut to %d characters.",
                              {sheet->Name(), static_cast<int64_t>(kBiff8MaxTextUnits)});
  bool wide = false;
  for (size_t i = 1; i < FUtf16.size() && !wide; i += 2) wide = FUtf16[i] != 0;
  FBuffer.Header(INT_EXCEL_ID_TXO, 18);
  FBuffer.U16(0x0012);  // left, top
  FBuffer.Zeros(8);     // no rotation, reserved
  FBuffer.U16(static_cast<uint16_t>(units));
  FBuffer.U16(units > 0 ? 16 : 0);
  FBuffer.Zeros(4);
  if (units == 0) return;
  const size_t unitBytes = wide ? 2 : 1;
  const size_t perRecord = (kMaxContinueData - 1) / unitBytes;
  for (size_t at = 0; at < units;) {
    size_t take = std::min(perRecord, units - at);
    if (at + take < units) {
      const uint8_t hi = static_cast<uint8_t>(FUtf16[2 * (at + take - 1) + 1]);
      if (hi >= 0xD8 && hi <= 0xDB) --take;
    }
    FBuffer.Header(INT_EXCEL_ID_CONTINUE, static_cast<uint16_t>(1 + take * unitBytes));
    FBuffer.U8(wide ? 1 : 0);
    if (wide)
      FBuffer.Bytes(FUtf16.data() + 2 * at, 2 * take);
    else
      for (size_t k = at; k < at + take; ++k) FBuffer.U8(static_cast<uint8_t>(FUtf16[2 * k]));
    at += take;
  }
  FBuffer.Header(INT_EXCEL_ID_CONTINUE, 16);
  FBuffer.Zeros(8);
  FBuffer.U16(static_cast<uint16_t>(units));
  FBuffer.Zeros(6);
}

}  // namespace orla
