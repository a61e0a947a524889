// BIFF8 reader: the worksheet loop, text cells, comments, hyperlinks, merged cells, header and
// footer.
#include <algorithm>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/biff/biff8_autofilter.h"
#include "orla/formats/biff/biff8_reader.h"
#include "orla/io/codepage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {
constexpr uint16_t kIdObj = 0x005D;
constexpr uint16_t kIdRString = 0x00D6;
constexpr uint16_t kIdTXO = 0x01B6;
constexpr uint16_t kIdHLink = 0x01B8;
constexpr uint16_t kIdHLinkToolTip = 0x0800;
constexpr uint16_t kIdSheetExt = 0x0862;
constexpr const char* kStringMsg =
    "The file is damaged: a text goes on past the end of its record.";
// The format's sheet: ranges of merged cells and hyperlinks are clipped to it.
constexpr uint32_t kLastRow = 65535, kLastCol = 255;
}  // namespace

// Reads one sheet substream record by record. The handlers work together through members, so the
// order of records matters: ReadObj leaves an object id, ReadTXO a text length, ReadContinue
// stores the text in FComments, and ReadNote8 looks it up there. That state is cleared before the
// loop, or a sheet could pick up comments of the one before it. FWorksheet is null when the file
// has more sheets than the workbook.
void TsSpreadBIFF8Reader::ReadWorksheet(TBIFFRecordStream& records) {
  FData = records.Data();
  FWorksheet = FCurrentSheetIndex < static_cast<int32_t>(FWorkbook->GetWorksheetCount())
                   ? FWorkbook->GetWorksheetByIndex(FCurrentSheetIndex)
                   : nullptr;
  // Object ids start again in every sheet.
  FComments.clear();
  FCF = TsBiff8PendingCF();
  FCommentPending = false;
  // Only the BIFF8 BOF id opens a substream here; older ids are ordinary records.
  auto isBOF = [](uint16_t id) { return id == INT_EXCEL_ID_BOF; };
  FDrawing.clear();
  FInDrawing = false;
  ReadSheetRecords(records, isBOF, [this](const TBIFFRecord& rec) {
    // GatherDrawing sees each record first; one it accepts is not passed on to the handlers below.
    if (GatherDrawing(rec)) return;
    switch (rec.Id) {
      case INT_EXCEL_ID_HEADER: ReadHeaderFooter(rec, true); break;
      case INT_EXCEL_ID_FOOTER: ReadHeaderFooter(rec, false); break;
      case INT_EXCEL_ID_NAME: ReadDefinedName(rec); break;
      case INT_EXCEL_ID_NOTE: ReadNote8(rec); break;
      case INT_EXCEL_ID_CONTINUE: ReadContinue(rec); break;
      case kIdObj: ReadObj(rec); break;
      case kIdRString: ReadRichString(rec); break;
      case INT_EXCEL_ID_MERGEDCELLS: ReadMergedCells(rec); break;
      case INT_EXCEL_ID_LABELSST: ReadLabelSST(rec); break;
      case kIdTXO: ReadTXO(rec); break;
      case kIdHLink: ReadHyperlink(rec); break;
      case INT_EXCEL_ID_LABEL: ReadLabel(rec); break;
      case INT_EXCEL_ID_STRING: ReadStringRecord(rec); break;
      case kIdHLinkToolTip: ReadHyperlinkToolTip(rec); break;
      case kIdSheetExt: ReadSheetExt(rec); break;
      case kIdCodeName:
        if (FWorksheet) ReadCodeName(rec, FWorksheet->CodeName);
        break;
      case kBiffIdAutoFilterInfo: ReadBiffAutoFilterInfo(rec, *FWorkbook, FWorksheet); break;
      case kBiffIdAutoFilter: ReadBiffAutoFilter(rec, *FWorkbook, FWorksheet); break;
      case kBiffIdCondFmt: ReadCondFmt(rec); break;
      case kBiffIdCF: ReadCF(rec); break;
      case kBiffIdCondFmt12: case kBiffIdCF12: case kBiffIdCFEx: ReadCF12(rec); break;
      default: ReadCommonSheetRecord(rec); break;
    }
  });
  // These two wait for the end of the loop because they work on what was gathered from the sheet's
  // records.
  FinishConditionalFormats();
  ReadSheetPictures();
}

// The tab colour: a palette index, or with the longer form an RGB colour.
void TsSpreadBIFF8Reader::ReadSheetExt(const TBIFFRecord& rec) {
  // Twenty bytes are the header of 12, the size and the palette index. The RGB form is read only
  // from a record of 36 bytes or more.
  if (!FWorksheet || rec.Size() < 20) return;
  TBIFFCursor c = rec.Cursor();
  c.Skip(12);  // the future-record header
  const uint32_t cb = c.U32();
  const uint32_t icv = c.U32() & 0x7F;
  if (cb >= 0x28 && rec.Size() >= 36) {
    c.Skip(4);  // the optional part's own index and flags
    const uint32_t xclrType = c.U32(), value = c.U32();
    if (xclrType == 2) {  // red, green, blue, 0: the colour as it is
      // Red is the lowest byte: the bytes FF 80 00 00 are read as 0x000080FF, and the mask drops
      // the fourth.
      FWorksheet->TabColor = value & 0xFFFFFF;
      return;
    }
  }
  // 0x7F and the system colours beyond the palette mean "none".
  if (icv >= 8 && icv < static_cast<uint32_t>(Palette().Count()))
    FWorksheet->TabColor = Palette().GetColor(static_cast<int32_t>(icv));
}

// ---------------------------------------------------------------------------------------------
// Text cells

void TsSpreadBIFF8Reader::StoreTextCell(uint16_t row, uint16_t col, uint16_t xf,
                                        std::string_view text,
                                        std::span<const TsRichTextParam> fileRuns) {
  // LabelSST, Label and RString records meet here. Without a cell from NewCell nothing is stored.
  TCell* cell = NewCell(row, col);
  if (!cell) return;
  // The text is cut to the allowed length before it is stored, and the content type is judged by
  // the cut text.
  text = CapCellText(FWorksheet, text);
  cell->SetTextValue(text);
  cell->ContentType = text.empty() ? ctEmpty : ctText;
  if (!fileRuns.empty()) {
    // The runs come as a read-only span, for LabelSST straight from the string table, so they are
    // changed in a copy. FRunBuf is a member and keeps its memory from cell to cell.
    FRunBuf.assign(fileRuns.begin(), fileRuns.end());
    for (TsRichTextParam& r : FRunBuf) {
      // The file's font number is replaced by the workbook's. A negative result, meaning no font
      // was found, falls back to font 0.
      r.FontIndex = std::max(FindOrAddFont(r.FontIndex), 0);
      r.HyperlinkIndex = -1;
    }
    cell->SetRichTextParams(FRunBuf);
  }
  FinishCell(cell, xf);
}

void TsSpreadBIFF8Reader::ReadLabel(const TBIFFRecord& rec) {
  // Nine bytes are the four fields of two bytes and the string's option byte, the least a string
  // can have.
  if (rec.Size() < 9) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16(), count = c.U16();
  // The text is read through a second cursor that can go on into CONTINUE records. It starts at
  // the record's data again, so the 8 bytes already read through c are passed over.
  TBiff8Cursor cur = CursorAt(rec, kStringMsg);
  cur.Take(8);
  ReadBiff8String(cur, count, FScratch, true);
  StoreTextCell(row, col, xf, FScratch.text, FScratch.runs);
}

void TsSpreadBIFF8Reader::ReadLabelSST(const TBIFFRecord& rec) {
  if (rec.Size() < 10) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  const uint32_t index = c.U32();
  // Checked before SSTTextId, Text and Runs, which index their vectors without a check. The signed
  // cast makes the upper bound of an empty table show as -1 and not as a huge number.
  if (index >= FSST.Count())
    throw EReVuriradedozReader(FormatText("Index %d in SST out of range (0-%d).",
                                          {index, static_cast<long long>(FSST.Count()) - 1}));
  // The short way for plain strings: the text is interned once for the workbook and later cells
  // reuse its id. Formatted, empty or overlong strings get kNoText and go through StoreTextCell,
  // as all strings do in virtual mode.
  if (!FIsVirtualMode) {
    const uint32_t id = SSTTextId(index);
    if (id != TsSharedStrings::kNoText) {
      TCell* cell = NewFormattedCell(row, col, xf);
      if (!cell) return;
      // An id means something only in the pool that gave it. A cell that uses another pool gets
      // the text itself.
      if (&cell->Texts() == &FWorkbook->SharedStrings()) {
        cell->SetTextId(id);  // the string's one entry, no copy per cell
      } else {
        cell->SetTextValue(FSST.Text(index));
      }
      cell->ContentType = ctText;
      return;
    }
  }
  StoreTextCell(row, col, xf, FSST.Text(index), FSST.Runs(index));
}

// Gives the workbook's text id for a string of the table, or kNoText if it can't be shared. The
// answer is worked out at the first use of the index and kept in FSSTIds, kNoText included. The
// index must be below FSST.Count().
uint32_t TsSpreadBIFF8Reader::SSTTextId(uint32_t index) {
  // A size that differs from the table's means the ids are not set up for it, so they all start
  // again as unset.
  if (FSSTIds.size() != FSST.Count()) FSSTIds.assign(FSST.Count(), kSSTIdUnset);
  uint32_t& id = FSSTIds[index];
  if (id == kSSTIdUnset) {
    const std::string_view text = FSST.Text(index);
    // Bytes bound the characters: a text this short is never cut.
    const bool plain =
        !text.empty() && text.size() <= kMaxCellTextChars && FSST.Runs(index).empty();
    id = plain ? FWorkbook->SharedStrings().Intern(text) : TsSharedStrings::kNoText;
  }
  return id;
}

// Like ReadLabel, but the runs stand after the text with their own count, and the option byte
// announces none. Hence the plain form of the string, and the runs are read here.
void TsSpreadBIFF8Reader::ReadRichString(const TBIFFRecord& rec) {
  if (rec.Size() < 9) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16(), col = c.U16(), xf = c.U16(), count = c.U16();
  TBiff8Cursor cur = CursorAt(rec, kStringMsg);
  cur.Take(8);
  ReadBiff8String(cur, count, FScratch, false, TBiff8StringForm::kPlain);
  FScratch.runs.clear();
  // The run count may begin in the next CONTINUE record. If there is none, the text is stored
  // without runs.
  if (cur.Remaining() >= 2 || cur.NextSegment()) {
    const uint16_t runCount = cur.U16();
    // Stops at the end of the segment even if the count promises more; the runs read so far are
    // kept.
    for (uint32_t i = 0; i < runCount && cur.Remaining() >= 4; ++i) {
      const uint16_t first = cur.U16();
      const uint16_t font = cur.U16();
      // The file counts characters from 0, FirstIndex from 1: a run at 0 becomes 1.
      FScratch.runs.push_back({first + 1, font, -1});
    }
  }
  // ReadBiff8String had no runs to convert, so their starts are changed from UTF-16 units to
  // characters here. Doing it twice would shift them wrongly.
  RunStartsFromUTF16Units(FScratch.text, FScratch.runs);
  StoreTextCell(row, col, xf, FScratch.text, FScratch.runs);
}

// Brings the text result of a formula whose cell was left in FPendingCell by an earlier record.
void TsSpreadBIFF8Reader::ReadStringRecord(const TBIFFRecord& rec) {
  if (rec.Size() < 2) {
    // A damaged record ends the wait too, or a later STRING record would fill the wrong cell.
    FPendingCell = nullptr;
    return ReportDamagedRecord(rec);
  }
  TBIFFCursor c = rec.Cursor();
  const uint16_t count = c.U16();
  std::string text;
  if (count > 0) {
    TBiff8Cursor cur = CursorAt(rec, kStringMsg);
    cur.Take(2);
    ReadBiff8String(cur, count, FScratch, false);
    text = CapCellText(FWorksheet, FScratch.text);
  }
  // An empty text leaves the formula's cell as it is; the pending cell ends either way.
  if (!text.empty())
    CompletePendingStringCell(text);
  else
    FPendingCell = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Merged cells

void TsSpreadBIFF8Reader::ReadMergedCells(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(2)) return ReportDamagedRecord(rec);
  // The count is held to the ranges of 8 bytes that are really there: with 18 bytes of data and a
  // count of 5, (18 - 2) / 8 leaves 2.
  const size_t count = std::min<size_t>(c.U16(), c.Remaining() / 8);
  if (FIsVirtualMode) return;
  for (size_t i = 0; i < count; ++i) {
    // Both rows come before both columns in the file. Declarators are evaluated from left to
    // right, so their order here is the order of reading.
    uint32_t r1 = c.U16(), r2 = c.U16(), c1 = c.U16(), c2 = c.U16();
    // Only columns need clipping, since a 16-bit row can't pass 65535. A range to column 0xFFFF
    // ends at 255.
    c1 = std::min(c1, kLastCol);
    c2 = std::min(c2, kLastCol);
    FWorksheet->MergeCellsFromFile(r1, c1, r2, c2);
  }
}

// ---------------------------------------------------------------------------------------------
// Header and footer

void TsSpreadBIFF8Reader::ReadHeaderFooter(const TBIFFRecord& rec, bool isHeader) {
  // A record without data is valid and means no header or footer, as does a count of 0; neither is
  // reported.
  if (rec.Size() == 0) return;
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(2)) return ReportDamagedRecord(rec);
  const uint16_t count = c.U16();
  if (count == 0) return;
  std::string text;
  size_t pos = 2;
  // The count has been read already, so the length size passed is 0 and the string starts at its
  // option byte, at position 2.
  if (!ReadBiff8StringInRecord(rec.Data, pos, 0, count, text)) return ReportDamagedRecord(rec);
  if (isHeader)
    FWorksheet->PageLayout.SetHeaders(1, text);
  else
    FWorksheet->PageLayout.SetFooters(1, text);
}

// ---------------------------------------------------------------------------------------------
// Comments: OBJ (a comment object and its id), TXO (text length), CONTINUE (text, then runs),
// NOTE (cell and object id), in that order with other records between.

void TsSpreadBIFF8Reader::ReadObj(const TBIFFRecord& rec) {
  // Walks the parts of the record, each with a type, a size and that many bytes of data, until it
  // finds the object's type and id.
  TBIFFCursor c = rec.Cursor();
  while (c.Has(4)) {
    const size_t at = c.Pos();
    const uint16_t type = c.U16();
    uint16_t size = c.U16();
    if (type == 0x0000) break;
    if (type == 0x0013) {
      if (size == 0) break;
      // The size 0x1FEE is not a real length in this part: 16 bytes are passed over instead.
      // Without this the check below would report an error.
      if (size == 0x1FEE) size = 16;
    }
    if (!c.Has(size)) {
      // The position is counted in the stream: the record's offset, its header of 4 bytes, and the
      // start of the part.
      FWorkbook->AddErrorMsgFmt("File structure error in %s record, position %d.",
                                {"OBJ", static_cast<long long>(rec.Offset + 4 + at)});
      break;
    }
    if (type == 0x0015 && size >= 4) {
      const uint16_t objType = c.U16();
      const uint16_t id = c.U16();
      if (objType == 0x0019) {
        FCommentPending = true;
        FPendingObjId = id;
        // Zero until the TXO record gives the length, so that a CONTINUE coming before it is not
        // taken for the comment's text.
        FPendingTextLen = 0;
        break;
      }
      NoteDroppedObject(objType);
      // The text of another kind of object must not be stored under the id of an earlier comment.
      FCommentPending = false;
      // Four bytes of the part are read already, so the jump is counted from its start: a part at
      // 0 with size 18 ends at 22.
      c.Seek(at + 4 + size);
      continue;
    }
    c.Skip(size);
  }
}

void TsSpreadBIFF8Reader::ReadTXO(const TBIFFRecord& rec) {
  if (rec.Size() < 18) return ReportDamagedRecord(rec);
  // The length is kept for any object's text; ReadContinue uses it only while a comment is
  // pending.
  FPendingTextLen = GetLE16(rec.Data.data() + 10);
  // A note without text: no CONTINUE of characters follows.
  if (FCommentPending && FPendingTextLen == 0) {
    FCommentPending = false;
    FComments.try_emplace(FPendingObjId, std::string());
  }
}

void TsSpreadBIFF8Reader::ReadContinue(const TBIFFRecord& rec) {
  if (!FCommentPending || FPendingTextLen == 0) return;
  // The runs follow in the next CONTINUE, which this skips once the text is read.
  FCommentPending = false;
  // The characters begin with an option byte that gives their width. They may go on into further
  // CONTINUE records, which the cursor follows by itself.
  TBiff8Cursor cur = CursorAt(rec, kStringMsg);
  ReadBiff8String(cur, FPendingTextLen, FScratch, false, TBiff8StringForm::kPlain);
  // The first text stored for an id stays; a repeated id doesn't replace it.
  if (!FScratch.text.empty()) FComments.try_emplace(FPendingObjId, FScratch.text);
}

void TsSpreadBIFF8Reader::ReadNote8(const TBIFFRecord& rec) {
  if (rec.Size() < 8) return ReportDamagedRecord(rec);
  TBIFFCursor c = rec.Cursor();
  const uint16_t row = c.U16(), col = c.U16();
  c.U16();  // option flags
  const uint16_t id = c.U16();
  // Works only if the object's records came before the NOTE. A note whose id has no stored text is
  // dropped without a message.
  auto it = FComments.find(id);
  if (it == FComments.end() || FIsVirtualMode) return;
  if (!CellInSheetLimits(FWorksheet, row, col)) return;
  // The author: a string to the end of the record; a damaged one only loses the author.
  std::string author;
  size_t pos = 8;
  if (rec.Size() > 8 && !ReadBiff8StringInRecord(rec.Data, pos, 2, 0, author)) author.clear();
  // The comment has to exist before the author can be set, so it is stored first and then looked
  // up.
  StoreComment(row, col, it->second);
  if (TsComment* comment = FWorksheet->Comments.FindComment(row, col))
    comment->Author = std::move(author);
}

// ---------------------------------------------------------------------------------------------
// Hyperlinks

namespace {

// Writes the 16 bytes at p as a class id. The first three fields are little-endian numbers, the
// last eight bytes stand in file order: E0 C9 EA 79 at the start gives 79EAC9E0.
std::string ClassIdText(const uint8_t* p) {
  return FormatText("{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                    {GetLE32(p), unsigned{GetLE16(p + 4)}, unsigned{GetLE16(p + 6)},
                     unsigned{p[8]}, unsigned{p[9]}, unsigned{p[10]}, unsigned{p[11]},
                     unsigned{p[12]}, unsigned{p[13]}, unsigned{p[14]}, unsigned{p[15]}});
}

// Takes a length in bytes, not characters, and cuts it to what the record still holds.
std::string Utf16Bytes(TBIFFCursor& c, size_t bytes) {
  std::span<const uint8_t> s = c.Bytes(std::min(bytes, c.Remaining()));
  return Utf16LEToUTF8({reinterpret_cast<const char*>(s.data()), s.size()});
}

// Cuts at the first NUL, wherever it stands, so anything after it is lost as well.
void DropTrailingNul(std::string& s) {
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
}

// A path as a "file:" URI.
std::string FileURI(std::string path) {
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  std::string out = "file://";
  if (path.empty() || path[0] != '/') out += '/';
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char ch : path) {
    // The percent sign is escaped too, or a "%20" in a file name would be read back as a space.
    // UTF-8 bytes from 0x80 up stay as they are.
    if (ch <= 0x20 || ch == '%' || ch == '#' || ch == '?' || ch == 0x7F) {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace

void TsSpreadBIFF8Reader::ReadHyperlink(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  // The fixed part: 8 bytes of range, 16 of class id, 4 of version and 4 of flags.
  if (!c.Has(32)) return ReportDamagedRecord(rec);
  uint32_t r1 = c.U16(), r2 = c.U16(), c1 = c.U16(), c2 = c.U16();
  c.Skip(16 + 4);  // class id, stream version
  const uint32_t flags = c.U32();
  if ((flags & 0x14) == 0x14) {
    const uint32_t n = c.U32();
    // The name is not used, but it must be passed over to reach the target. Its length counts
    // UTF-16 units of two bytes.
    c.Skip(std::min<size_t>(2 * size_t{n}, c.Remaining()));  // display name
  }
  std::string target, location;
  if ((flags & 0x01) && c.Has(16)) {
    const std::string clsid = ClassIdText(c.Bytes(16).data());
    if (clsid == "{79EAC9E0-BAF9-11CE-8C82-00AA004BA90B}") {
      // This length is in bytes, while those of the display name and the location count characters
      // and are doubled.
      target = Utf16Bytes(c, c.U32());
      DropTrailingNul(target);
    } else if (clsid == "{00000303-0000-0000-C000-000000000046}") {
      const uint16_t up = c.U16();
      const uint32_t n = c.U32();
      std::string_view ansi = c.Chars(std::min<size_t>(n, c.Remaining()));
      std::string path = ConvertFromCodePage(ansi.substr(0, ansi.find('\0')));
      c.Skip(std::min<size_t>(24, c.Remaining()));
      const uint32_t ext = c.Has(4) ? c.U32() : 0;
      // A Unicode path, when present, replaces the one in the code page, which may lack some
      // characters.
      if (ext != 0 && c.Has(6)) {
        const uint32_t bytes = c.U32();
        c.U16();
        path = Utf16Bytes(c, bytes);
        DropTrailingNul(path);
      }
      target.clear();
      // Each level up becomes one "../": with up = 2 and "a.xls" the target is "../../a.xls".
      for (uint32_t i = 0; i < up; ++i) target += "../";
      target += path;
      if (flags & 0x02) target = FileURI(target);
    }
  }
  if ((flags & 0x08) && c.Has(4)) {
    const uint32_t n = c.U32();
    location = Utf16Bytes(c, 2 * size_t{n});
    DropTrailingNul(location);
  }
  // One check covers the reads above, and it comes before anything is stored, so a damaged record
  // leaves no partial link.
  if (!c.Ok()) return ReportDamagedRecord(rec);
  // A link inside the workbook has a location only and becomes "#Sheet1!A1"; with a target the
  // location is appended to it.
  if (!location.empty()) target += "#" + location;
  if (FIsVirtualMode || target.empty()) return;
  r1 = std::min(r1, kLastRow);
  r2 = std::min(r2, kLastRow);
  c1 = std::min(c1, kLastCol);
  c2 = std::min(c2, kLastCol);
  // The cells' XFs name the font the file shows them in: no hyperlink font is added. An empty
  // cell stays empty.
  FWorksheet->WriteHyperlinkRange(std::min(r1, r2), std::min(c1, c2), std::max(r1, r2),
                                  std::max(c1, c2), target, {}, false, false);
}

void TsSpreadBIFF8Reader::ReadHyperlinkToolTip(const TBIFFRecord& rec) {
  TBIFFCursor c = rec.Cursor();
  if (!c.Has(10)) return ReportDamagedRecord(rec);
  c.U16();
  const uint32_t r1 = c.U16(), r2 = c.U16(), c1 = c.U16(), c2 = c.U16();
  std::string tip = Utf16Bytes(c, c.Remaining());
  DropTrailingNul(tip);
  // Reaches only links already in the sheet, so the HLINK record has to come before its tooltip.
  for (TsHyperlink* h : FWorksheet->Hyperlinks.GetRangeEnumerator(
           std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)))
    h->Tooltip = tip;
}

}  // namespace orla
