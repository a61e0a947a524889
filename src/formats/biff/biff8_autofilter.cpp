/*
 * Translates a sheet's autofilter between BIFF8 records and the model, and writes the record that
 * sizes the outline gutters. On reading, the info record must come first: it activates the filter
 * with a provisional range, and column records are ignored while the filter is inactive. Each
 * column record is decoded into two conditions, which become either a value list or a custom
 * filter. Writing reverses this by reducing a column to at most two operator and value pairs,
 * where an empty value stands for blanks.
 */
#include "orla/formats/biff/biff8_autofilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>
#include <string>

#include "orla/base/text.h"
#include "orla/formats/biff/biff8_strings.h"
#include "orla/formats/biff/biff8_writer.h"
#include "orla/formats/biff/common/biff_records.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The format's sheet is 256 columns wide.
constexpr uint32_t kBiffColumns = 256;

// Comparison codes of a condition, by the model's operator.
constexpr uint8_t kSignOf[] = {2, 5, 4, 6, 1, 3};  // = <> > >= < <=

// Searches kSignOf backwards: the index of the matching code is the model's operator, so code 4 is
// found at index 2, which is >. An unlisted code returns false and leaves op untouched.
bool OperatorOf(uint8_t sign, TsFilterOperator& op) {
  for (uint8_t i = 0; i < std::size(kSignOf); ++i)
    if (kSignOf[i] == sign) {
      op = static_cast<TsFilterOperator>(i);
      return true;
    }
  return false;
}

// Without a precision, to_chars gives the fewest digits that read back as the same double, and 32
// bytes hold the longest such text.
std::string Shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

struct TCondition {
  uint8_t Type = 0;  // 0 none, 2 RK, 4 number, 6 text, 8 boolean/error, 0x0C blanks, 0x0E non-blanks
  uint8_t Sign = 0;
  std::string Value;
};

}  // namespace

void ReadBiffAutoFilterInfo(const TBIFFRecord& rec, TsWorkbook& book, TsWorksheet* sheet) {
  if (!sheet) return;
  if (rec.Size() < 2) {
    book.AddErrorMsg("Damaged autofilter record: the autofilter is dropped.");
    return;
  }
  const uint32_t count = rec.Cursor().U16();
  if (count == 0 || count > kBiffColumns) {
    book.AddErrorMsgFmt("The autofilter of sheet \"%s\" has %u columns: dropped.",
                        {sheet->GetName(), count});
    return;
  }
  sheet->AutoFilter.Clear();
  // The record gives a width but no position, so the range starts at column 0 as a placeholder: a
  // count of 3 ends at column 2.
  sheet->AutoFilter.SetRange({0, 0, 0, count - 1});
  sheet->AutoFilter.RangeFromName = true;
}

// Decodes into a local column and hands it over with SetColumn at the end, so an early return for
// damage leaves the sheet's filter as it was.
void ReadBiffAutoFilter(const TBIFFRecord& rec, TsWorkbook& book, TsWorksheet* sheet) {
  if (!sheet || !sheet->AutoFilter.Active()) return;
  auto damaged = [&] {
    book.AddErrorMsgFmt("Damaged autofilter criteria in sheet \"%s\": dropped.", {sheet->GetName()});
  };
  // Two bytes of column, two of flags and two conditions of 10 bytes each make up the fixed 24.
  if (rec.Size() < 24) return damaged();
  TBIFFCursor c = rec.Cursor();
  TsFilterColumn col;
  col.Col = c.U16();
  const uint16_t flags = c.U16();
  if (flags & 0x0010) {
    col.Kind = fkTop10;
    col.Top = (flags & 0x0020) != 0;
    col.Percent = (flags & 0x0040) != 0;
    // The upper nine bits hold the count: flags 0x0530 mean the top 10 items, as 0x0530 >> 7 is
    // 10.
    col.Top10Value = flags >> 7;
    if (!sheet->AutoFilter.SetColumn(col)) damaged();
    return;
  }
  TCondition conds[2];
  for (TCondition& d : conds) {
    const std::span<const uint8_t> b = c.Bytes(10);
    if (b.size() < 10) return damaged();
    d.Type = b[0];
    d.Sign = b[1];
    switch (d.Type) {
      case 2: {
        // The top byte is widened to unsigned first, since shifting it as an int could reach the
        // sign bit.
        const uint32_t rk = b[2] | (b[3] << 8) | (b[4] << 16) | (uint32_t{b[5]} << 24);
        d.Value = Shortest(DecodeRKValue(rk));
        break;
      }
      case 4: {
        double v;
        std::memcpy(&v, b.data() + 2, 8);
        // Infinities and NaN have no numeral to compare with, so they leave the value empty.
        d.Value = std::isfinite(v) ? Shortest(v) : std::string();
        break;
      }
      case 6: d.Value.assign(1, static_cast<char>(b[6])); break;  // the length, for now
      case 8: d.Value = b[2] ? std::string() : (b[3] ? "TRUE" : "FALSE"); break;
      default: break;
    }
  }
  // The texts follow both conditions, in the same order, which is why they need a second pass
  // sharing one position.
  size_t pos = 24;
  for (TCondition& d : conds) {
    if (d.Type != 6) continue;
    // The length is taken out first because the call puts the text into the same string.
    const uint8_t len = static_cast<uint8_t>(d.Value[0]);
    if (!ReadBiff8StringInRecord(rec.Data, pos, 0, len, d.Value)) return damaged();
  }
  // Any join value other than 1 counts as "and".
  const bool orJoin = (flags & 0x0003) == 1;
  int used = 0;
  bool allEqual = true;
  for (const TCondition& d : conds) {
    if (d.Type == 0) continue;
    ++used;
    // "Blanks" carries no comparison of its own.
    allEqual = allEqual && (d.Type == 0x0C || (d.Sign == 2 && d.Type != 0x0E));
  }
  if (used == 0) return;
  // A value list means "any of these", so two equalities qualify only when joined by "or". For
  // example, ="a" or ="b" becomes a list, while ="a" and ="b" stays custom. With a single
  // condition the join does not matter.
  if (allEqual && (orJoin || used == 1)) {
    col.Kind = fkValues;
    for (const TCondition& d : conds) {
      if (d.Type == 0x0C) col.Blank = true;
      else if (d.Type != 0) col.Values.push_back(d.Value);
    }
  } else {
    col.Kind = fkCustom;
    col.And = !orJoin;
    for (const TCondition& d : conds) {
      if (d.Type == 0) continue;
      TsCustomFilter f;
      if (d.Type == 0x0C || d.Type == 0x0E) {
        // Blanks and non-blanks become = and <> with an empty value, the form PutCondition turns
        // back into these types.
        f.Op = d.Type == 0x0C ? foEqual : foNotEqual;
      } else if (!OperatorOf(d.Sign, f.Op)) {
        return damaged();
      }
      f.Value = d.Value;
      col.Custom.push_back(std::move(f));
    }
  }
  if (!sheet->AutoFilter.SetColumn(col)) damaged();
}

namespace {

// One condition's 10 bytes; a text value goes to text (UTF-16LE, at most 255 characters).
void PutCondition(TBIFFBuffer& buf, TsFilterOperator op, const std::string& value,
                  std::string& text, uint8_t& chars) {
  // Numbers too are written as text, as LibreOffice writes and reads them.
  if (value.empty()) {
    buf.U8(op == foNotEqual ? 0x0E : 0x0C);
    buf.U8(0);  // "blanks" and "non-blanks" compare nothing
    buf.Zeros(8);
  } else {
    std::string utf16;
    AppendUTF8AsUTF16LE(value, utf16);
    // The length field is one byte, hence the cap at 255 UTF-16 units. If the cut falls after the
    // first half of a pair, 254 remain.
    size_t units = std::min<size_t>(utf16.size() / 2, 255);
    // Never half a surrogate pair.
    if (units > 0 && units < utf16.size() / 2) {
      const uint16_t last = static_cast<uint8_t>(utf16[2 * units - 2]) |
                            static_cast<uint16_t>(static_cast<uint8_t>(utf16[2 * units - 1]) << 8);
      if (last >= 0xD800 && last <= 0xDBFF) --units;
    }
    utf16.resize(2 * units);
    chars = static_cast<uint8_t>(units);
    text = std::move(utf16);
    buf.U8(6);
    buf.U8(kSignOf[op]);
    buf.Zeros(4);
    // This lands at byte 6 of the condition, where ReadBiffAutoFilter looks for the length.
    buf.U8(chars);
    buf.U8(1);  // compare as text
    buf.Zeros(2);
  }
}

}  // namespace

// Writes gutter sizes in pixels, then level counts that are one above the deepest level: two row
// levels give 14 * 2 + 15 = 43 pixels and a count of 3. A direction without groups gets zeros.
void WriteBiffGuts(TBIFFBuffer& buf, const TsWorksheet& sheet) {
  const uint8_t rows = sheet.MaxRowOutlineLevel(), cols = sheet.MaxColOutlineLevel();
  if (rows == 0 && cols == 0) return;
  // Each level's symbols take about 14 pixels beside a margin.
  buf.Header(0x0080, 8);
  buf.U16(static_cast<uint16_t>(rows ? 14 * rows + 15 : 0));
  buf.U16(static_cast<uint16_t>(cols ? 14 * cols + 15 : 0));
  buf.U16(static_cast<uint16_t>(rows ? rows + 1 : 0));
  buf.U16(static_cast<uint16_t>(cols ? cols + 1 : 0));
}

void WriteBiffAutoFilter(TBIFFBuffer& buf, TsWorkbook& book, const TsWorksheet& sheet,
                         const TsAutoFilter& af) {
  if (!af.Active() || af.Range().Row1 > 65535 || af.Range().Col1 >= kBiffColumns) return;
  // Columns past the format's last one are cut off: a range from column 250 to 300 gets a width of
  // 255 - 250 + 1 = 6.
  const uint32_t width = std::min(af.Range().Col2, kBiffColumns - 1) - af.Range().Col1 + 1;
  if (!af.Columns().empty()) buf.Header(kBiffIdFilterMode, 0);
  buf.Header(kBiffIdAutoFilterInfo, 2);
  buf.U16(static_cast<uint16_t>(width));
  for (const TsFilterColumn& c : af.Columns()) {
    // Stopping here relies on the columns being in ascending order; otherwise later ones that fit
    // would be lost.
    if (c.Col >= width) break;
    std::vector<std::pair<TsFilterOperator, std::string>> conds;
    uint16_t flags = 0;
    switch (c.Kind) {
      case fkValues:
        for (const std::string& v : c.Values) conds.emplace_back(foEqual, v);
        if (c.Blank) conds.emplace_back(foEqual, std::string());
        flags = conds.size() > 1 ? 1 : 0;
        break;
      case fkCustom:
        for (const TsCustomFilter& f : c.Custom) conds.emplace_back(f.Op, f.Value);
        flags = c.And ? 0 : 1;
        break;
      case fkTop10:
        // The limit of 500 keeps the shifted count within 16 bits: 500 << 7 is 64000.
        flags = static_cast<uint16_t>(
            0x0010 | (c.Top ? 0x0020 : 0) | (c.Percent ? 0x0040 : 0) |
            (static_cast<uint16_t>(std::clamp(std::lround(c.Top10Value), 1L, 500L)) << 7));
        break;
    }
    // This check must stay ahead of BeginRecord, so that skipping a column leaves no half-written
    // record.
    if (conds.size() > 2) {
      book.AddErrorMsgFmt("Sheet \"%s\": an autofilter column lists more than two values, which "
                          "this format cannot hold: its criteria are not saved.",
                          {sheet.GetName()});
      continue;
    }
    // PutCondition parks the texts here because they may be written only after both conditions. A
    // count left at 0 means there is no text to append.
    std::string texts[2];
    uint8_t chars[2] = {0, 0};
    const size_t header = buf.BeginRecord(kBiffIdAutoFilter);
    buf.U16(static_cast<uint16_t>(c.Col));
    buf.U16(flags);
    for (size_t i = 0; i < 2; ++i) {
      if (i < conds.size()) PutCondition(buf, conds[i].first, conds[i].second, texts[i], chars[i]);
      else buf.Zeros(10);
    }
    // Text of Latin-1 characters goes in one byte each, as the format's writers store it.
    for (size_t i = 0; i < 2; ++i) {
      if (chars[i] == 0) continue;
      bool narrow = true;
      // Odd positions are the high bytes of the UTF-16LE units; one that is not zero makes the
      // whole text go out in two bytes per character.
      for (size_t k = 1; k < texts[i].size(); k += 2) narrow = narrow && texts[i][k] == 0;
      buf.U8(narrow ? 0 : 1);
      if (!narrow) buf.Bytes(texts[i]);
      else
        for (size_t k = 0; k < texts[i].size(); k += 2) buf.U8(static_cast<uint8_t>(texts[i][k]));
    }
    buf.EndRecord(header);
  }
}

}  // namespace orla
