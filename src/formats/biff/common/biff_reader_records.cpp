// The readers of the records whose layout the BIFF generations share.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orla/base/exceptions.h"
#include "orla/formats/biff/common/biff_reader.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"

namespace orla {

#define BIFF_NEED(rec, n)        \
  do {                           \
    if ((rec).Size() < (n)) {    \
      ReportDamagedRecord(rec);  \
      return;                    \
    }                            \
  } while (0)

void TsSpreadBIFFReader::ReadBlank(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 6);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  TCell* cell = NewCell(row, col);
  FinishCell(cell, xf);
}

void TsSpreadBIFFReader::ReadBool(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 8);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  uint8_t value = c.U8(), type = c.U8();
  StoreBoolErrCell(row, col, xf, value, type);
}

void TsSpreadBIFFReader::StoreBoolErrCell(uint16_t row, uint16_t col, uint16_t xf,
                                          uint8_t value, uint8_t kind) {
  TCell* cell = NewCell(row, col);
  if (!cell) return;
  if (kind == 0)
    FWorksheet->WriteBoolean(cell, value != 0);
  else if (kind == 1)
    FWorksheet->WriteErrorValue(cell, ConvertFromExcelError(value));
  FinishCell(cell, xf);
}

void TsSpreadBIFFReader::StoreNumberCell(uint16_t row, uint16_t col, double value, uint16_t xf) {
  if (!FIsVirtualMode) {
    // A fresh cell holds no formula and no text: the value is set directly.
    TCell* cell = NewFormattedCell(row, col, xf);
    if (!cell) return;
    const uint8_t dateKind = ResolveXF(xf).DateKind;
    if (dateKind != 0) {
      cell->ContentType = ctDateTime;
      cell->DateTimeValue =
          dateKind == 1 ? ConvertExcelDateTimeToDateTime(value, FDateMode) : value;
    } else {
      cell->ContentType = ctNumber;
      cell->NumberValue = value;
    }
    return;
  }
  TCell* cell = NewCell(row, col);
  StoreNumber(cell, value, xf);
  FinishCell(cell, xf);
}

void TsSpreadBIFFReader::ReadNumber(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 14);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  StoreNumberCell(row, col, c.F64(), xf);
}

void TsSpreadBIFFReader::ReadRKValue(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 10);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  StoreNumberCell(row, col, DecodeRKValue(c.U32()), xf);
}

void TsSpreadBIFFReader::ReadMulRKValues(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 12);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16();
  uint32_t col = c.U16();
  size_t n = rec.Size() - 4;
  while (n > 6) {
    uint16_t xf = c.U16();
    StoreNumberCell(row, static_cast<uint16_t>(col & 0xFFFF), DecodeRKValue(c.U32()), xf);
    ++col;
    n -= 6;
  }
}

void TsSpreadBIFFReader::ReadMulBlank(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 8);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16();
  uint32_t col = c.U16();
  size_t n = rec.Size() - 4;
  while (n > 2) {
    uint16_t xf = c.U16();
    TCell* cell = NewCell(row, col & 0xFFFF);
    FinishCell(cell, xf);
    ++col;
    n -= 2;
  }
}

void TsSpreadBIFFReader::ReadFormula(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 22);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16(), col = c.U16(), xf = c.U16();
  std::span<const uint8_t> res = c.Bytes(8);
  c.Skip(6);  // option flags, 4 reserved bytes
  TCell* cell = FindOrAddCell(row, col);
  if (!cell) return;

  // The formula first: the cached result is then written into the formula cell.
  if (FWorkbook->Options.Contains(boReadFormulas) && !FIsVirtualMode) {
    // A shared formula's first cell that no SHRFMLA followed has lost its formula.
    EndPendingShared();
    TsRPNPlace place{rsCellFormula, row, col};
    if (ReadRPNFormula(c, cell, place)) {
      KeepLinkTokens(rec, cell);
    } else {
      // A shared formula's member names its base; anything else is not supported.
      if (!ReadFormulaMember(rec, 20, cell) &&
          (FWorkbook->Options.Contains(boAbortReadOnFormulaError) || !KeepFormulaRecord(rec, cell)))
        ReportUnsupportedFormula(row, col);
    }
  }

  StoreFormulaResult(cell, res, xf);
  FinishCell(cell, xf);
}

bool TsSpreadBIFFReader::ReadFormulaMember(const TBIFFRecord& rec, size_t sizeAt, TCell* cell) {
  TBIFFCursor t = rec.Cursor();
  t.Seek(sizeAt);
  const size_t size = ReadRPNTokenArraySize(t);
  if (!t.Ok() || t.Remaining() < size || size < 1) return false;
  const size_t start = t.Pos();
  const uint8_t token = t.U8();
  if (token != 0x01 && token != 0x02) return false;
  // tExp, tTbl: the base cell, as the same fields.
  uint32_t baseRow = 0, baseCol = 0;
  ReadRPNSharedFormulaBase(t, baseRow, baseCol);
  if (!t.Ok() || t.Pos() != start + size) return false;
  if (token == 0x01) return ReadSharedMember(cell, baseRow, baseCol);
  if (!ReadTableMember(cell, baseRow, baseCol)) return false;
  // A save in this generation writes the table's cells back as they came (the parsed form
  // is what other formats get).
  const uint8_t kind = KeptFormulaKind();
  if (kind == kfNone || rec.Size() < 14) return true;
  std::string bytes(reinterpret_cast<const char*>(rec.Data.data()) + 14, rec.Size() - 14);
  TsWorksheet* sheet = cell->Worksheet() ? cell->Worksheet() : FWorksheet;
  if (FPendingShared == cell) {
    FPendingTableCell = cell;
    FPendingTableTokens = std::move(bytes);
  } else {
    sheet->KeepFileTokens(cell, static_cast<TsKeptFormulaKind>(kind), std::move(bytes));
  }
  return true;
}

void TsSpreadBIFFReader::ReportUnsupportedFormula(uint32_t row, uint32_t col) {
  // A damaged or unknown formula of the file, not a limit of the format.
  std::string msg = FormatText("The formula in cell %s could not be read",
                               {GetCellString(row, col, rfAllRel)});
  if (FWorkbook->Options.Contains(boAbortReadOnFormulaError)) throw std::runtime_error(msg + ".");
  FWorkbook->AddErrorMsg(msg + "; its value was kept.");
}

void TsSpreadBIFFReader::StoreFormulaResult(TCell* cell, std::span<const uint8_t> res,
                                            uint16_t xf) {
  FWorkbook->LockFormulas();
  if (res[6] == 0xFF && res[7] == 0xFF) {
    switch (res[0]) {
      case 0: FPendingCell = cell; break;  // the STRING record follows
      case 1: FWorksheet->WriteBoolean(cell, res[2] == 1); break;
      case 2: FWorksheet->WriteErrorValue(cell, ConvertFromExcelError(res[2])); break;
      case 3: FWorksheet->WriteBlank(cell, true); break;
      default: break;
    }
  } else {
    double value = GetLEDouble(res.data());
    double dt;
    if (XFIsDateTime(xf, value, dt))
      FWorksheet->WriteDateTime(cell, dt);
    else
      FWorksheet->WriteNumber(cell, value);
  }
  FWorkbook->UnlockFormulas();
}

bool TsSpreadBIFFReader::ReadSharedMember(TCell* cell, uint32_t baseRow, uint32_t baseCol) {
  const bool self = baseRow == cell->Row && baseCol == cell->Col;
  if (self) FExpAnchor = cell;  // an ARRAY may follow
  if (!self && ApplySharedFormula(cell, baseRow, baseCol)) return true;
  // A cell of an array formula read before.
  if (const TsFormula* f = FWorksheet->Formulas.FindFormula(baseRow, baseCol))
    if (f->IsArray() && f->ArrayContains(cell->Row, cell->Col)) return true;
  // The first cell of a shared or array formula: the SHRFMLA or ARRAY record that follows
  // gives it its formula (EndPendingShared reports it otherwise).
  FPendingShared = cell;
  FPendingSharedBase = RowColKey(baseRow, baseCol);
  return true;
}

bool TsSpreadBIFFReader::ReadTableMember(TCell* cell, uint32_t baseRow, uint32_t baseCol) {
  auto it = FTableByBase.find(RowColKey(baseRow, baseCol));
  if (it != FTableByBase.end()) return StoreTableFormula(cell, FTables[it->second]);
  // The first cell of the table: the TABLE record follows.
  FPendingShared = cell;
  FPendingSharedBase = RowColKey(baseRow, baseCol);
  return true;
}

bool TsSpreadBIFFReader::StoreTableFormula(TCell* cell, const TDataTable& table) {
  // TABLE(row input, column input), as the program that made the table shows it; either may
  // be left out. The engine keeps the value the file saved for it.
  PRPNItem chain = nullptr;
  const TsRelativeFlags rel = BiffFlagsToRelFlags(kBiffRelRow | kBiffRelCol);
  for (int k = 0; k < 2; ++k) {
    if (table.HasInput[k])
      chain = RPNCellRef(static_cast<int32_t>(table.InputRow[k]),
                         static_cast<int32_t>(table.InputCol[k]), rel, chain);
    else
      chain = RPNMissingArg(chain);
  }
  chain = RPNFunc("TABLE", 2, chain);
  TsRPNFormula rpn = CreateRPNFormula(chain, true);
  return StoreRPNFormula(cell, rpn);
}

void TsSpreadBIFFReader::ReadDataTable(const TBIFFRecord& rec) {
  TCell* pending = FPendingShared;
  FPendingShared = nullptr;
  FExpAnchor = nullptr;
  if (FIsVirtualMode || !FWorkbook->Options.Contains(boReadFormulas)) return;
  if (rec.Size() < 16) {
    ReportDamagedRecord(rec);
    if (pending) ReportUnsupportedFormula(pending->Row, pending->Col);
    return;
  }
  TBIFFCursor c = rec.Cursor();
  const uint32_t row1 = c.U16();
  c.Skip(2);
  const uint32_t col1 = c.U8();
  c.Skip(1);
  const uint16_t flags = c.U16();
  TDataTable table;
  const uint32_t r1 = c.U16(), c1 = c.U16(), r2 = c.U16(), c2 = c.U16();
  // Two inputs: the row input cell, then the column input cell. One input: the row input when
  // the flags say so, else the column input; a deleted input cell is left out.
  const int first = (flags & 0x08) || (flags & 0x04) ? 0 : 1;
  table.HasInput[first] = !(flags & 0x10);
  table.InputRow[first] = r1;
  table.InputCol[first] = c1 & 0xFF;
  if (flags & 0x08) {
    table.HasInput[1] = !(flags & 0x20);
    table.InputRow[1] = r2;
    table.InputCol[1] = c2 & 0xFF;
  }
  // The table belongs to the FORMULA cell just read; without one its cells are not known.
  if (!pending) {
    FWorkbook->AddErrorMsgFmt(
        "Sheet \"%s\": a TABLE record at %s follows no cell of its table and was skipped.",
        {FWorksheet->GetName(), GetCellString(row1, col1, rfAllRel)});
    return;
  }
  const uint64_t key = FPendingSharedBase;
  // The first cell keeps the result its own FORMULA record gave it.
  const TCellContentType kept = pending->ContentType;
  if (!StoreTableFormula(pending, table)) {
    ReportUnsupportedFormula(pending->Row, pending->Col);
    return;
  }
  if (kept != ctEmpty && kept != ctFormula) pending->ContentType = kept;
  if (pending == FPendingTableCell && KeptFormulaKind() != kfNone) {
    TsWorksheet* sheet = pending->Worksheet() ? pending->Worksheet() : FWorksheet;
    sheet->KeepFileTokens(pending, static_cast<TsKeptFormulaKind>(KeptFormulaKind()),
                          std::move(FPendingTableTokens),
                          std::string(reinterpret_cast<const char*>(rec.Data.data()), rec.Size()));
  }
  FPendingTableCell = nullptr;
  FPendingTableTokens.clear();
  if (FTables.size() >= kMaxSharedFormulas) return;
  FTableByBase[key] = static_cast<uint32_t>(FTables.size());
  FTables.push_back(table);
}

void TsSpreadBIFFReader::EndPendingShared() {
  TCell* cell = FPendingShared;
  FPendingShared = nullptr;
  if (cell && !FWorksheet->Formulas.FindFormula(cell->Row, cell->Col))
    ReportUnsupportedFormula(cell->Row, cell->Col);
}

bool TsSpreadBIFFReader::ApplySharedFormula(TCell* cell, uint32_t baseRow, uint32_t baseCol) {
  // By the base the member names (the first cell of the formula, which need not be the top
  // left of its range); else by a range holding the cell, the latest first.
  const TSharedFormula* shared = nullptr;
  auto it = FSharedByBase.find(RowColKey(baseRow, baseCol));
  if (it != FSharedByBase.end()) {
    shared = &FSharedFormulas[it->second];
  } else {
    // Only the most recent ones: a member lies near its formula's first cell in the stream.
    constexpr size_t kScan = 64;
    const size_t n = FSharedFormulas.size();
    for (size_t i = n; i > 0 && i + kScan > n; --i) {
      const TSharedFormula& r = FSharedFormulas[i - 1];
      if (cell->Row >= r.Row1 && cell->Row <= r.Row2 && cell->Col >= r.Col1 && cell->Col <= r.Col2) {
        shared = &r;
        break;
      }
    }
  }
  if (!shared || (shared->AnchorRow == cell->Row && shared->AnchorCol == cell->Col)) return false;
  const TCell* base = FWorksheet->FindCell(shared->AnchorRow, shared->AnchorCol);
  if (!base || !FWorksheet->Formulas.FindFormula(base->Row, base->Col)) return false;
  FWorksheet->CopyFormula(base, cell);
  return true;
}

void TsSpreadBIFFReader::ReadSharedFormula(const TBIFFRecord& rec) {
  TCell* pending = FPendingShared;
  const uint64_t pendingBase = FPendingSharedBase;
  FPendingShared = nullptr;
  FExpAnchor = nullptr;
  BIFF_NEED(rec, 10);
  TBIFFCursor c = rec.Cursor();
  uint32_t row1 = c.U16(), row2 = c.U16();
  uint32_t col1 = c.U8(), col2 = c.U8();
  c.Skip(2);  // reserved, use count
  if (FIsVirtualMode || !FWorkbook->Options.Contains(boReadFormulas)) return;
  if (row2 < row1) std::swap(row1, row2);
  if (col2 < col1) std::swap(col1, col2);
  // The formula belongs to the FORMULA cell just read, whose tokens named a base (that cell or
  // the range's top left, as writers differ); members name the same base. The range alone is
  // not trusted to start at that cell.
  TCell* base = pending;
  uint64_t key = pendingBase;
  if (!base) {
    base = FWorksheet->FindCell(row1, col1);
    key = RowColKey(row1, col1);
    if (!base) {
      FWorkbook->AddErrorMsgFmt(
          "Sheet \"%s\": a shared formula over %s has no first cell and was skipped.",
          {FWorksheet->GetName(), GetCellRangeString(row1, col1, row2, col2, rfAllRel, true)});
      return;
    }
  }
  TsRPNPlace place{rsSharedFormula, base->Row, base->Col};
  // The base keeps the result its own FORMULA record gave it, the empty text among them.
  TCellContentType kept = base->ContentType;
  bool ok = ReadRPNFormula(c, base, place);
  if (ok && kept != ctFormula) base->ContentType = kept;
  if (!ok) {
    if (pending) ReportUnsupportedFormula(pending->Row, pending->Col);
    return;
  }
  // Far more formulas than a sheet of the format has cells cannot be: the rest are not kept.
  if (FSharedFormulas.size() >= kMaxSharedFormulas) return;
  FSharedByBase[key] = static_cast<uint32_t>(FSharedFormulas.size());
  FSharedFormulas.push_back(TSharedFormula{row1, row2, col1, col2, base->Row, base->Col});
}

void TsSpreadBIFFReader::CompletePendingStringCell(const std::string& text) {
  TCell* cell = FPendingCell;
  FPendingCell = nullptr;
  if (!cell) return;
  FWorkbook->LockFormulas();
  FWorksheet->WriteText(cell, std::string(CapCellText(FWorksheet, text)));
  FWorkbook->UnlockFormulas();
  if (FIsVirtualMode && FWorkbook->OnReadCellData)
    FWorkbook->OnReadCellData(FWorksheet, cell->Row, cell->Col, cell);
}

void TsSpreadBIFFReader::ReadRowInfo(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 16);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16();
  c.Skip(4);
  uint16_t height = c.U16() & 0x7FFF;
  c.Skip(4);
  uint32_t flags = c.U32();
  TRow data;
  data.Height = static_cast<float>(
      FWorkbook->ConvertUnits(height / 20.0, suPoints, FWorkbook->Units));
  bool differs = std::fabs(data.Height - FWorksheet->DefaultRowHeight) > 0.01;
  data.RowHeightType = (flags & 0x40) ? rhtCustom : rhtAuto;
  data.Hidden = (flags & 0x20) != 0;
  data.OutlineLevel = static_cast<uint8_t>(flags & 0x07);
  data.Collapsed = (flags & 0x10) != 0;
  bool hasFormat = false;
  if (flags & 0x80) {
    uint16_t xf = static_cast<uint16_t>((flags >> 16) & 0x0FFF);
    if (xf != 15) {
      hasFormat = true;
      data.FormatIndex = XFToFormatIndex(xf);
    }
  }
  if (!(differs || hasFormat || data.Hidden || data.OutlineLevel || data.Collapsed)) return;
  if (!FBufferRows) return FWorksheet->WriteRowInfo(row, data);
  const auto same = [](const TRow& a, const TRow& b) {
    return a.Height == b.Height && a.RowHeightType == b.RowHeightType &&
           a.FormatIndex == b.FormatIndex && a.Hidden == b.Hidden &&
           a.OutlineLevel == b.OutlineLevel && a.Collapsed == b.Collapsed;
  };
  if (!FPendingRows.empty()) {
    TPendingRows& last = FPendingRows.back();
    if (row == last.First + last.Count && same(last.Data, data)) {
      ++last.Count;
      return;
    }
  }
  FPendingRows.push_back({row, 1, data});
}

void TsSpreadBIFFReader::FlushRowInfos() {
  FBufferRows = false;
  if (!FWorksheet || FPendingRows.empty()) {
    FPendingRows.clear();
    return;
  }
  std::vector<TPendingRows>& runs = FPendingRows;
  // A later record of a row replaces an earlier one, as writing each in turn would. Files
  // list their rows in order, which spares the sort; otherwise the runs are taken apart.
  bool ordered = true;
  for (size_t i = 1; i < runs.size() && ordered; ++i)
    ordered = runs[i].First >= runs[i - 1].First + runs[i - 1].Count;
  if (!ordered) {
    std::vector<TPendingRows> rows;
    for (const TPendingRows& r : runs)
      for (uint32_t k = 0; k < r.Count; ++k) rows.push_back({r.First + k, 1, r.Data});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.First < b.First; });
    size_t n = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i + 1 < rows.size() && rows[i + 1].First == rows[i].First) continue;
      rows[n++] = rows[i];
    }
    rows.resize(n);
    runs.swap(rows);
  }
  // FixRows' test, made on the rows before they are written (the sheet holds none yet).
  constexpr float kEps = 0.001f;
  const TsSizeUnits units = FWorkbook->Units;
  const float h = runs.front().Data.Height;
  const uint32_t lastRow = runs.back().First + runs.back().Count - 1;
  bool collapse = (runs.size() >= 2 || runs.front().Count >= 2) &&
                  FWorksheet->RowRecords().empty() && h > 0;
  for (size_t i = 0; collapse && i < runs.size(); ++i)
    collapse = runs[i].Data.RowHeightType != rhtDefault &&
               std::fabs(runs[i].Data.Height - h) <= kEps;
  if (collapse && lastRow != FWorksheet->GetLastOccupiedRowIndex() &&
      std::fabs(h - FWorksheet->GetDefaultRowHeight(units)) > kEps)
    collapse = false;
  if (collapse) FWorksheet->WriteDefaultRowHeight(h, units);
  for (const TPendingRows& r : runs) {
    const TRow& data = r.Data;
    if (!collapse || data.FormatIndex != 0 || data.Hidden || data.OutlineLevel || data.Collapsed)
      for (uint32_t k = 0; k < r.Count; ++k) FWorksheet->WriteRowInfo(r.First + k, data);
  }
  runs.clear();
}

void TsSpreadBIFFReader::ReadColInfo(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 10);
  TBIFFCursor c = rec.Cursor();
  uint32_t first = c.U16(), last = c.U16();
  uint16_t width = c.U16(), xf = c.U16(), flags = c.U16();
  if (last >= FLimitations.MaxColCount) last = FLimitations.MaxColCount - 1;
  if (first > last) return;
  TCol data;
  data.Width = static_cast<float>(
      FWorkbook->ConvertUnits(width / 256.0, suChars, FWorkbook->Units));
  bool differs = std::fabs(data.Width - FWorksheet->DefaultColWidth) > 0.01;
  data.ColWidthType = differs ? cwtCustom : cwtDefault;
  data.FormatIndex = FindXF(xf) ? XFToFormatIndex(xf) : 0;
  data.Hidden = (flags & 1) != 0;
  data.OutlineLevel = static_cast<uint8_t>((flags >> 8) & 0x07);
  data.Collapsed = (flags & 0x1000) != 0;
  if (data.FormatIndex >= 1 || differs || data.Hidden || data.OutlineLevel || data.Collapsed)
    for (uint32_t col = first; col <= last; ++col) FWorksheet->WriteColInfo(col, data);
}

void TsSpreadBIFFReader::ReadDefColWidth(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  uint16_t w = rec.Cursor().U16();
  // A count of digits without the cell padding, which the programs showing it add.
  FWorksheet->WriteDefaultColWidth(static_cast<float>(FWorkbook->BaseColWidthToUnits(w)), FWorkbook->Units);
}

void TsSpreadBIFFReader::ReadWindow2(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  uint16_t flags = rec.Cursor().U16();
  FWorksheet->Options.Set(soShowGridLines, (flags & 0x0002) != 0);
  FWorksheet->Options.Set(soShowHeaders, (flags & 0x0004) != 0);
  FWorksheet->Options.Set(soHasFrozenPanes, (flags & 0x0008) != 0);
  if (flags & 0x0400) FWorkbook->SelectSheet(FWorksheet);
  if (flags & 0x0040) FWorksheet->SetBiDiMode(bdRTL);
}

void TsSpreadBIFFReader::ReadPane(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 9);
  TBIFFCursor c = rec.Cursor();
  FWorksheet->LeftPaneWidth = c.U16();
  FWorksheet->TopPaneHeight = c.U16();
  c.Skip(4);
  FActivePane = c.U8();
  if (FWorksheet->LeftPaneWidth == 0 && FWorksheet->TopPaneHeight == 0)
    FWorksheet->Options.Exclude(soHasFrozenPanes);
}

void TsSpreadBIFFReader::ReadSelection(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 9);
  TBIFFCursor c = rec.Cursor();
  uint8_t pane = c.U8();
  uint16_t activeRow = c.U16(), activeCol = c.U16();
  c.Skip(2);
  size_t count = c.U16();
  if (pane != FActivePane) return;
  // The count is clamped to the ranges the record holds.
  count = std::min(count, c.Remaining() / 6);
  TsCellRangeArray ranges;
  ranges.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TsCellRange r;
    r.Row1 = c.U16();
    r.Row2 = c.U16();
    r.Col1 = c.U8();
    r.Col2 = c.U8();
    ranges.push_back(r);
  }
  if (!ranges.empty()) FWorksheet->SetSelection(ranges);
  FWorksheet->SelectCell(activeRow, activeCol);
}

void TsSpreadBIFFReader::ReadSCL(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 4);
  TBIFFCursor c = rec.Cursor();
  uint16_t num = c.U16(), den = c.U16();
  if (den != 0) SetZoomFromFile(*FWorksheet, 100.0 * num / den);
}

void TsSpreadBIFFReader::ReadMargin(const TBIFFRecord& rec, int margin) {
  BIFF_NEED(rec, 8);
  double mm = rec.Cursor().F64() * 25.4;
  TsPageLayout& pl = FWorksheet->PageLayout;
  switch (margin) {
    case 0: pl.LeftMargin = mm; break;
    case 1: pl.RightMargin = mm; break;
    case 2: pl.TopMargin = mm; break;
    default: pl.BottomMargin = mm; break;
  }
}

void TsSpreadBIFFReader::ReadPageSetup(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 34);
  TBIFFCursor c = rec.Cursor();
  TsPageLayout& pl = FWorksheet->PageLayout;
  TsPrintOptions saved = pl.Options;
  uint16_t paper = c.U16(), scale = c.U16(), firstPage = c.U16(), fitW = c.U16(),
           fitH = c.U16(), flags = c.U16();
  c.Skip(4);
  double headerMargin = c.F64(), footerMargin = c.F64();
  uint16_t copies = c.U16();
  TPaperSize size;
  if (GetPaperSize(paper, size)) {
    pl.PageWidth = size.Width;
    pl.PageHeight = size.Height;
  }
  pl.SetScalingFactor(scale);
  pl.SetStartPageNumber(firstPage);
  pl.SetFitWidthToPages(fitW);
  pl.SetFitHeightToPages(fitH);
  pl.Options = saved;
  if (flags & 0x0001) pl.Options.Include(poPagesByRows);
  pl.Orientation = (flags & 0x0002) ? spoPortrait : spoLandscape;
  if (flags & 0x0008) pl.Options.Include(poBlackAndWhite);
  if (flags & 0x0010) pl.Options.Include(poDraft);
  if (flags & 0x0020) pl.Options.Include(poPrintComments);
  if (flags & 0x0040) pl.Options.Include(poOrientationUnset);
  if (flags & 0x0080) pl.Options.Include(poStartPageSet);
  if (flags & 0x0200) pl.Options.Include(poCommentsAtEnd);
  pl.HeaderMargin = headerMargin * 25.4;
  pl.FooterMargin = footerMargin * 25.4;
  pl.Copies = copies;
}

void TsSpreadBIFFReader::ReadHCenter(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  if (rec.Cursor().U16() == 1) FWorksheet->PageLayout.Options.Include(poCenterHorizontally);
}

void TsSpreadBIFFReader::ReadVCenter(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  if (rec.Cursor().U16() == 1) FWorksheet->PageLayout.Options.Include(poCenterVertically);
}

void TsSpreadBIFFReader::ReadPrintHeaders(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  if (rec.Cursor().U16() == 1) FWorksheet->PageLayout.Options.Include(poHeadings);
}

void TsSpreadBIFFReader::ReadPrintGridLines(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  if (rec.Cursor().U16() == 1) FWorksheet->PageLayout.Options.Include(poGridLines);
}

void TsSpreadBIFFReader::ReadProtect(const TBIFFRecord& rec, TsWorksheet* sheet) {
  BIFF_NEED(rec, 2);
  bool on = rec.Cursor().U16() == 1;
  if (sheet) {
    sheet->Protect(on);
  } else {
    FWorkbook->Protection.Set(bpLockStructure, on);
  }
}

void TsSpreadBIFFReader::ReadPassword(const TBIFFRecord& rec, TsWorksheet* sheet) {
  BIFF_NEED(rec, 2);
  uint16_t hash = rec.Cursor().U16();
  if (hash == 0) return;
  TsCryptoInfo info;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.4x", hash);
  info.PasswordHash = buf;
  info.Algorithm = caExcel;
  if (sheet)
    sheet->CryptoInfo = info;
  else
    FWorkbook->CryptoInfo = info;
}

void TsSpreadBIFFReader::ReadObjectProtect(const TBIFFRecord& rec, TsWorksheet* sheet) {
  BIFF_NEED(rec, 2);
  TsWorksheet* s = sheet ? sheet : FWorksheet;
  if (!s) return;
  s->Protection.Set(spObjects, rec.Cursor().U16() != 0);
}

void TsSpreadBIFFReader::ReadWindowProtect(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  FWorkbook->Protection.Set(bpLockWindows, rec.Cursor().U16() != 0);
}

void TsSpreadBIFFReader::ReadWSBool(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  const uint16_t flags = rec.Cursor().U16();
  FWorksheet->PageLayout.Options.Set(poFitToPages, (flags & 0x0100) != 0);
  FWorksheet->OutlineSummaryBelow = (flags & 0x0040) != 0;
  FWorksheet->OutlineSummaryRight = (flags & 0x0080) != 0;
}

void TsSpreadBIFFReader::ReadCodePage(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  const uint16_t value = rec.Cursor().U16();
  std::string_view name = CodePageName(value);
  // BIFF8 keeps its texts in Unicode: its code page (1200, or whatever a writer put) changes
  // nothing read, so only the older generations say what they cannot decode.
  if (!name.empty() && IsKnownEncoding(name)) {
    FCodePage = name;
  } else if (!FUnicodeTexts) {
    FWorkbook->AddErrorMsgFmt(
        "Code page %d is not known: texts are read as Windows-1252 (Western European).",
        {int{value}});
  }
}

void TsSpreadBIFFReader::ReadDateMode(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  uint16_t v = rec.Cursor().U16();
  if (v > 1)
    throw EReVuriradedozReader(
        FormatText("Error reading file. Got unknown date mode number %d.", {int{v}}));
  // The XF cache does not depend on the date mode (dates convert when stored), so it stays:
  // a stream may repeat this record between cells.
  FDateMode = v == 0 ? dm1900 : dm1904;
  FWorkbook->NullDate = v == 0 ? nd18991230 : nd19040101;
}

void TsSpreadBIFFReader::ReadPalette(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 2);
  TBIFFCursor c = rec.Cursor();
  size_t count = std::min<size_t>(c.U16(), c.Remaining() / 4);
  FPalette.Clear();
  FPalette.AddBuiltinColors(false);
  for (size_t i = 0; i < count; ++i) FPalette.AddColor(c.U32() & 0xFFFFFF);
  FixColors();
}

void TsSpreadBIFFReader::ReadExternCount(const TBIFFRecord& rec, TsWorksheet* sheet) {
  BIFF_NEED(rec, 2);
  FLinkLists.Add(sheet);
}

void TsSpreadBIFFReader::ReadExternSheet(const TBIFFRecord& rec, TsWorksheet* sheet) {
  BIFF_NEED(rec, 2);
  TBIFFCursor c = rec.Cursor();
  uint8_t len = c.U8(), type = c.U8();
  size_t n = type == 3 ? len : (len > 0 ? len - 1u : 0u);
  if (!c.Has(n)) {
    ReportDamagedRecord(rec);
    return;
  }
  std::string name = ConvertFromCodePage(c.Chars(n));
  // Every entry keeps its position, since 3D references count them: a sheet of this workbook
  // (type 3, or 2 with the sheet name), another workbook's sheet (1, an encoded name), the
  // add-in functions (":") or this workbook (4) whose EXTERNNAMEs follow, or a place holder
  // for anything else.
  // A DDE link has no type byte: its text is "application\x03topic".
  int32_t kind = 0;
  if (type == 3 || (type == 2 && !name.empty())) kind = 1;
  else if (type == 1) kind = kBiffExternSheetExternal;
  else if (type == ':' || type == 4) kind = kBiffExternSheetAddIn;
  else if (type >= 0x20 && name.find('\x03') != std::string::npos) {
    kind = kBiffExternSheetDDE;
    name = ConvertFromCodePage(std::string_view(reinterpret_cast<const char*>(rec.Data.data()) + 1,
                                                std::min<size_t>(len, rec.Size() - 1)));
  }
  if (TsBIFFExternSheetList* list = FLinkLists.GetLinks(sheet)) {
    list->Append(name, kind);
    list->GetItem(list->Count() - 1).FileType = type;
  }
}



void TsSpreadBIFFReader::ReadHeaderFooter(const TBIFFRecord& rec, bool isHeader) {
  if (rec.Size() == 0) return;
  TBIFFCursor c = rec.Cursor();
  uint8_t len = c.U8();
  if (len == 0) return;
  if (!c.Has(len)) {
    ReportDamagedRecord(rec);
    return;
  }
  std::string text = ConvertFromCodePage(c.Chars(len));
  TsPageLayout& pl = FWorksheet->PageLayout;
  if (isHeader) {
    pl.Headers[1] = text;
    pl.Headers[2].clear();
  } else {
    pl.Footers[1] = text;
    pl.Footers[2].clear();
  }
  pl.Options.Exclude(poOddEvenHeaders);
}

namespace {
// Lines split at CR, LF or CR LF and joined with LF.
std::string NormaliseNoteText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
}  // namespace

void TsSpreadBIFFReader::ReadNote(const TBIFFRecord& rec) {
  BIFF_NEED(rec, 6);
  TBIFFCursor c = rec.Cursor();
  uint16_t row = c.U16(), col = c.U16(), len = c.U16();
  size_t avail = rec.Size() - 6;
  if (row != 0xFFFF) {
    if (len > avail) {
      FPendingNote.assign(c.Chars(avail));
      FPendingNoteLen = len;
      FPendingNoteCell = FIsVirtualMode ? nullptr : FindOrAddCell(row, col);
    } else {
      std::string text = ConvertFromCodePage(NormaliseNoteText(c.Chars(len)));
      FPendingNote.clear();
      FPendingNoteLen = 0;
      FPendingNoteCell = nullptr;
      if (!FIsVirtualMode && CellInSheetLimits(FWorksheet, row, col))
        StoreComment(row, col, text);
    }
    return;
  }
  if (!FPendingNoteCell) return;
  size_t take = std::min<size_t>({len, avail, FPendingNoteLen - FPendingNote.size()});
  FPendingNote.append(c.Chars(take));
  if (FPendingNote.size() >= FPendingNoteLen) {
    // Complete (a continuation that overshoots the announced length completes it there).
    StoreComment(FPendingNoteCell->Row, FPendingNoteCell->Col,
                 ConvertFromCodePage(NormaliseNoteText(FPendingNote)));
    FPendingNote.clear();
    FPendingNoteLen = 0;
    FPendingNoteCell = nullptr;
  }
}

void TsSpreadBIFFReader::StoreComment(uint32_t row, uint32_t col, const std::string& text) {
  if (!text.empty()) {
    FWorksheet->WriteCommentAt(row, col, text);
    return;
  }
  // A note without text is still a note (writing an empty comment would delete it).
  FWorksheet->Comments.AddComment(row, col, {});
  FWorksheet->GetCell(row, col)->Flags.Include(cfHasComment);
}

}  // namespace orla
