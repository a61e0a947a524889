// BIFF8 writer: the comments of a sheet. Each is a hidden text-box shape of the sheet's drawing
// (MSODRAWING), its object (OBJ: a note), its text (TXO, the characters and formatting runs in
// CONTINUE records), and after all of them the NOTE records that tie cell, object and author.
#include <algorithm>

#include "formats/biff/biff8_officeart.h"
#include "formats/biff/biff8_writer.h"
#include "model/workbook.h"
#include "model/worksheet.h"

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
constexpr uint32_t kMaxNotesPerSheet = 0xFFFF;
// Shape ids must stay below 0x03FFD000; a drawing's id is the 12-bit instance of its record.
constexpr uint32_t kMaxClusters = 0x03FFD000 / kOAShapesPerCluster - 1;
constexpr uint32_t kMaxDrawings = 0x0FFF;
constexpr size_t kMaxContinueData = 8224;

}  // namespace

void TsSpreadBIFF8Writer::WriteSheetComments(const TsWorksheet* sheet) {
  FNotes.clear();
  size_t outside = 0, beyond = 0;
  for (TsComment* c : sheet->Comments.GetEnumerator()) {
    if (c->Row >= FLimitations.MaxRowCount || c->Col >= FLimitations.MaxColCount)
      ++outside;
    else if (FNotes.size() >= kMaxNotesPerSheet)
      ++beyond;
    else
      FNotes.push_back(c);
  }
  TOfficeArtDrawing drawing;
  drawing.DrawingId = static_cast<uint32_t>(FDrawings.size() + 1);
  drawing.Shapes = static_cast<uint32_t>(FNotes.size() + 1);
  drawing.FirstCluster =
      FDrawings.empty() ? 1 : FDrawings.back().FirstCluster + FDrawings.back().Clusters();
  if (!FNotes.empty() && (drawing.DrawingId > kMaxDrawings ||
                          drawing.FirstCluster + drawing.Clusters() > kMaxClusters)) {
    beyond += FNotes.size();
    FNotes.clear();
  }
  if (outside > 0)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": %d comment(s) outside the cells this file format holds were not saved.",
        {sheet->Name(), static_cast<int64_t>(outside)});
  if (beyond > 0)
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": %d comment(s) beyond the file format's count were not saved.",
        {sheet->Name(), static_cast<int64_t>(beyond)});
  if (FNotes.empty()) return;
  FDrawings.push_back(drawing);

  // The drawing, its group and the group shape; the containers' lengths take in the shapes of
  // the MSODRAWING records still to come.
  const uint32_t n = static_cast<uint32_t>(FNotes.size());
  const uint32_t groupSize = (8 + kGroupShapeSize) + n * (8 + kNoteShapeSize);
  size_t rec = FBuffer.BeginRecord(INT_EXCEL_ID_MSODRAWING);
  AppendOfficeArtHeader(FBuffer, 0xF, 0, kOADgContainer, (8 + 8) + 8 + groupSize);
  AppendOfficeArtHeader(FBuffer, 0, drawing.DrawingId, kOAFDG, 8);
  FBuffer.U32(drawing.Shapes);
  FBuffer.U32(drawing.ShapeId(n));
  AppendOfficeArtHeader(FBuffer, 0xF, 0, kOASpgrContainer, groupSize);
  AppendOfficeArtHeader(FBuffer, 0xF, 0, kOASpContainer, kGroupShapeSize);
  AppendOfficeArtHeader(FBuffer, 1, 0, kOAFSPGR, 16);
  FBuffer.Zeros(16);
  AppendOfficeArtHeader(FBuffer, 2, 0, kOAFSP, 8);
  FBuffer.U32(drawing.ShapeId(0));
  FBuffer.U32(0x0005);  // the group shape of the drawing

  for (uint32_t i = 0; i < n; ++i) {
    const TsComment& c = *FNotes[i];
    const uint16_t objId = static_cast<uint16_t>(i + 1);
    if (i > 0) rec = FBuffer.BeginRecord(INT_EXCEL_ID_MSODRAWING);
    AppendOfficeArtHeader(FBuffer, 0xF, 0, kOASpContainer, kNoteShapeSize);
    AppendOfficeArtHeader(FBuffer, 2, 202, kOAFSP, 8);  // a text box
    FBuffer.U32(drawing.ShapeId(i + 1));
    FBuffer.U32(0x0A00);  // it has an anchor and a shape type
    AppendOfficeArtHeader(FBuffer, 3, kNoteOptCount, kOAFOPT, 6 * kNoteOptCount);
    for (const auto& [id, value] : kNoteOpt) {
      FBuffer.U16(static_cast<uint16_t>(id));
      FBuffer.U32(value);
    }
    // The box: right of the cell, two columns wide and four rows high, inside the sheet.
    const uint32_t lastCol = FLimitations.MaxColCount - 1, lastRow = FLimitations.MaxRowCount - 1;
    const uint16_t col1 = static_cast<uint16_t>(std::min(c.Col + 1, lastCol));
    const uint16_t col2 = static_cast<uint16_t>(std::min(col1 + 2u, lastCol));
    const uint16_t row1 = static_cast<uint16_t>(c.Row > 0 ? c.Row - 1 : 0);
    const uint16_t row2 = static_cast<uint16_t>(std::min(row1 + 4u, lastRow));
    AppendOfficeArtHeader(FBuffer, 0, 0, kOAClientAnchor, 18);
    const uint16_t dx2 = col2 == col1 ? 0x3FF : 0x0F0;
    for (uint16_t v : {uint16_t{2}, col1, uint16_t{0x0F0}, row1, uint16_t{0x20}, col2, dx2, row2,
                       uint16_t{0x20}})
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
    FBuffer.U16(static_cast<uint16_t>(i + 1));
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
