/*
 * Turns a stream of length-prefixed binary records into the cells of one new worksheet. The
 * reading functions add the sheet and run an Importer, whose Source delivers a 3-byte header and
 * then the body, which a Body cursor decodes field by field. Values, formulas, borders and styles
 * are written as records arrive, while colour indexes are collected and resolved after the last
 * record, because the palette may follow the cells that use it. A record whose fields run past its
 * end is given up alone, and such damage goes to the workbook's error log after the loop. The
 * format check walks the same headers but skips the bodies.
 */
#include "orla/formats/tcd/tcd_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "orla/io/codepage.h"
#include "orla/base/streams.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The largest sheet the file formats can hold; cells beyond it are skipped.
constexpr uint32_t kMaxRow = 1048575;
// Both limits are zero-based: 1048576 rows and 16384 columns fit, the last column being XFD.
constexpr uint32_t kMaxCol = 16383;

// Big-endian fields of one record body. A field that does not fit into what is left fails,
// and the record is given up from there.
class Body {
 public:
  // Holds a view, not a copy: the string behind it must outlive the Body and the views that Text
  // hands out.
  explicit Body(std::string_view data) : data_(data) {}
  bool Skip(size_t n) {
    // pos_ never passes the size, so this subtraction cannot wrap, whereas pos_ + n could overflow
    // for a large n.
    if (data_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool U8(uint8_t& v) {
    if (pos_ >= data_.size()) return false;
    v = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool U16(uint16_t& v) {
    uint64_t x;
    if (!Bytes(2, x)) return false;
    v = static_cast<uint16_t>(x);
    return true;
  }
  bool U32(uint32_t& v) {
    uint64_t x;
    if (!Bytes(4, x)) return false;
    v = static_cast<uint32_t>(x);
    return true;
  }
  bool F64(double& v) {
    uint64_t x;
    if (!Bytes(8, x)) return false;
    // The eight bytes are first put together as an integer, most significant byte first, and then
    // copied as a bit pattern, which makes the result independent of the host's byte order. 3F F0
    // followed by six zero bytes gives 1.0.
    std::memcpy(&v, &x, sizeof v);
    return true;
  }
  bool Text(size_t n, std::string_view& s) {
    if (data_.size() - pos_ < n) return false;
    s = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  bool Bytes(size_t n, uint64_t& v) {
    if (data_.size() - pos_ < n) return false;
    v = 0;
    // The bytes 01 02 give 0x0102, which is 258. The cast matters where char is signed: a byte of
    // 0xFF would otherwise be sign-extended over all the higher bits.
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + i]);
    pos_ += n;
    return true;
  }
  std::string_view data_;
  size_t pos_ = 0;
};

// Reads the stream in blocks, so that a record costs no system call of its own.
class Source {
 public:
  // Blocks are read ahead of what is handed out, so after use the stream's position does not tell
  // where the last record ended.
  explicit Source(TStream& s) : s_(s) {}
  // Exactly n bytes into out; false when the stream ends first, out holding what there was.
  bool Read(size_t n, std::string& out) {
    out.clear();
    // A request may span blocks: with one byte left and n = 3, that byte is taken, the block
    // refilled and two more appended. With n = 0 the stream is not touched, so an empty body
    // succeeds even at the end.
    while (out.size() < n) {
      if (pos_ == buf_.size()) {
        buf_.resize(kBlock);
        const int64_t got = s_.Read(buf_.data(), static_cast<int64_t>(buf_.size()));
        // An error and the end of the stream are treated alike. The buffer shrinks to what
        // arrived, so that stale bytes of the previous block are never handed out.
        buf_.resize(got > 0 ? static_cast<size_t>(got) : 0);
        pos_ = 0;
        if (buf_.empty()) return false;
      }
      const size_t take = std::min(n - out.size(), buf_.size() - pos_);
      out.append(buf_, pos_, take);
      pos_ += take;
    }
    return true;
  }

 private:
  static constexpr size_t kBlock = 1 << 16;
  TStream& s_;
  std::string buf_;
  size_t pos_ = 0;
};

// Texts come from an 8-bit platform: what is not valid UTF-8 is read as ISO-8859-1.
std::string ToUTF8(std::string_view bytes) {
  if (IsValidUTF8(bytes)) return std::string(bytes);
  return ConvertEncodingToUTF8(bytes, "ISO-8859-1");
}

// Each channel has 4 bits; times 17 it spans 0 to 255 exactly. Red goes into the lowest byte:
// 0x0F80 has r = 15, g = 8, b = 0 and gives 0x0088FF. The top four bits of the word are ignored.
TsColor PaletteColor(uint16_t word) {
  const uint32_t r = (word >> 8) & 0xF, g = (word >> 4) & 0xF, b = word & 0xF;
  return (r * 17) | ((g * 17) << 8) | ((b * 17) << 16);
}

// Colours of one cell, kept until the palette is known. Background and Text are palette indexes
// counted from 1; 0 means that none is set.
struct CellColor {
  uint32_t Col, Row, Background, Text;
};

// The formula text of the token bytes; nothing when a token is cut by the end of the field.
std::optional<std::string> FormulaText(std::string_view f, uint32_t col, uint32_t row) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    const auto b = static_cast<uint8_t>(f[i]);
    // Bytes 4 and 5 announce a function and are followed by its code. The increment consumes that
    // code, so it is not taken for a token or a character itself.
    if (b == 4 || b == 5) {
      if (i + 1 >= f.size()) return std::nullopt;
      out += TCDFunctionName(static_cast<uint8_t>(f[++i]));
    } else if (b >= 8 && b <= 11) {
      if (f.size() - i < 5) return std::nullopt;
      // Signed, because a relative reference may point to the left or upwards: FF FF is -1.
      auto i16 = [&](size_t at) {
        return static_cast<int16_t>((static_cast<uint8_t>(f[at]) << 8) | static_cast<uint8_t>(f[at + 1]));
      };
      int64_t c = i16(i + 1), r = i16(i + 3);
      // Bit 0 makes the column relative to the formula's cell, bit 1 the row. Token 8 with 1 and 2
      // is B3 wherever it stands; token 11 with -1 and 0 in cell C5 (col 2, row 4) is B5.
      if (b & 1) c += col;
      if (b & 2) r += row;
      // Steps over the two 16-bit operands; the loop's own increment steps over the token byte.
      i += 4;
      if (c < 0 || r < 0) {
        out += "#REF!";
      } else {
        out += GetColString(static_cast<uint32_t>(c));
        out += std::to_string(r + 1);
      }
    } else {
      out += b == ';' ? ',' : static_cast<char>(b);
    }
  }
  return out;
}

// The length excludes the header and is at most 65535. The header must hold all three bytes, which
// a successful Read(3) ensures.
size_t BodyLength(const std::string& header) {
  return (static_cast<uint8_t>(header[1]) << 8) | static_cast<uint8_t>(header[2]);
}

// Serves a single Run: the palette, the waiting colours and the last cell are gathered along the
// way and not reset.
class Importer {
 public:
  Importer(TsWorksheet* sheet, bool readFormulas) : sheet_(sheet), readFormulas_(readFormulas) {}

  void Run(TStream& stream) {
    TsCellWriteBatch batch(sheet_);
    Source src(stream);
    std::string header, body;
    bool cut = false, damaged = false;
    for (;;) {
      if (!src.Read(3, header)) {
        // A stream that ends between two records leaves the header empty and counts as complete,
        // even without an end record. One or two stray bytes mean a header was cut.
        cut = !header.empty();
        break;
      }
      const auto type = static_cast<uint8_t>(header[0]);
      if (type == 0) break;
      if (!src.Read(BodyLength(header), body)) {
        cut = true;
        break;
      }
      // The whole body has already been taken from the stream, so a record given up halfway does
      // not shift the next one. The |= still runs the call after earlier damage. Other types are
      // passed over.
      if (type == 8 || type == 9) damaged |= !Cell(Body(body), type == 9);
      else if (type == 15) damaged |= !Palette(Body(body));
    }
    // Done once all records are in, also for a file that was cut, so that the cells read until
    // then get their colours.
    ApplyColors();
    // Without a cell, lastRow_ and lastCol_ would still be their initial 0, 0 and name a cell that
    // was never touched.
    if (written_) batch.Finish(lastRow_, lastCol_);
    if (TsWorkbook* book = sheet_->Workbook) {
      if (damaged)
        book->AddErrorMsgFmt(
            "Records that end before their fields do were read in part in sheet \"%s\".",
            {sheet_->GetName()});
      if (cut)
        book->AddErrorMsgFmt(
            "The file ends early: a record of sheet \"%s\" is cut off, and what followed is "
            "missing.",
            {sheet_->GetName()});
    }
  }

 private:
  // Remembers the latest cell in file order, which need not be the one furthest down or right.
  void Note(uint32_t row, uint32_t col) {
    written_ = true;
    lastRow_ = row;
    lastCol_ = col;
  }

  // False when a field runs past the record's end: the record is given up from there.
  bool Cell(Body b, bool wide) {
    // The fields come in a fixed order: column, row, value type, a value whose size depends on the
    // type, a formula unless the type is 0, and six attribute bytes. Each part is written as soon
    // as it is read, so a cut record may leave a cell with its value but without its formatting.
    uint32_t col = 0, row = 0;
    if (wide) {
      if (!b.U32(col) || !b.U32(row)) return false;
    } else {
      uint16_t c16, r16;
      if (!b.U16(c16) || !b.U16(r16)) return false;
      col = c16;
      row = r16;
    }
    if (row > kMaxRow || col > kMaxCol) {
      if (!skipped_ && sheet_->Workbook)
        sheet_->Workbook->AddErrorMsgFmt("Cells outside the sheet limits were skipped in sheet \"%s\".",
                                         {sheet_->GetName()});
      // Set at the first such cell, so the message is logged once however many follow. The record
      // itself is intact, hence the true below, which keeps it out of the damage message.
      skipped_ = true;
      return true;
    }
    sheet_->GetCell(row, col);
    // Noted before the value type is read: a record cut right after its coordinates still counts
    // for the batch.
    Note(row, col);
    uint8_t v;
    if (!b.U8(v)) return false;
    switch (v) {
      case 2: {
        double d;
        if (!b.Skip(4) || !b.F64(d)) return false;
        sheet_->WriteNumberAt(row, col, d);
        break;
      }
      case 3: {
        uint32_t i;
        if (!b.U32(i) || !b.Skip(4)) return false;
        // Goes through int32_t so that FFFFFFFF becomes -1 and not 4294967295.
        sheet_->WriteNumberAt(row, col, static_cast<double>(static_cast<int32_t>(i)));
        break;
      }
      case 4:
      case 5:
      case 6:
        // No value is written for these types, but their eight bytes must be passed to reach the
        // formula and attributes behind them.
        if (!b.Skip(8)) return false;
        break;
      case 7: {
        uint16_t k;
        std::string_view text;
        if (!b.U16(k) || !b.Text(k, text)) return false;
        sheet_->WriteTextAt(row, col, ToUTF8(text));
        break;
      }
      default: break;
    }
    // Type 0 has no formula field; reading a length here would take attribute bytes for it.
    if (v != 0) {
      uint16_t f;
      std::string_view bytes;
      if (!b.U16(f) || !b.Text(f, bytes)) return false;
      const std::optional<std::string> text = FormulaText(bytes, col, row);
      if (!text) return false;
      // The value must be in the cell by now, because Formula takes it over as the result during a
      // load.
      if (readFormulas_ && !text->empty() && (*text)[0] == '=')
        Formula(row, col, ToUTF8(std::string_view(*text).substr(1)));
    }
    std::string_view attr;
    if (!b.Text(6, attr)) return false;
    auto at = [&](int i) { return static_cast<uint8_t>(attr[size_t(i)]); };
    // Of the six attribute bytes, 0 and 1 hold the colours in their low six bits, 2 the borders, 3
    // the font style and 5 the alignments; byte 4 is not used.
    const uint32_t bg = at(0) & 0x3F, fg = at(1) & 0x3F;
    if (bg != 0 || fg != 0) colors_.push_back({col, row, bg, fg});
    TsCellBorders borders;
    // Two bits per side, and any value but 0 turns the line on. 0x11 sets the lowest bit of the
    // first and third pair: a left and a top border.
    if (at(2) & 0x03) borders.Include(cbWest);
    if (at(2) & 0x0C) borders.Include(cbEast);
    if (at(2) & 0x30) borders.Include(cbNorth);
    if (at(2) & 0xC0) borders.Include(cbSouth);
    sheet_->WriteBordersAt(row, col, borders);
    TsFontStyles style;
    if (at(3) & 1) style.Include(fssUnderline);
    if (at(3) & 2) style.Include(fssBold);
    if (at(3) & 4) style.Include(fssItalic);
    sheet_->WriteFontStyleAt(row, col, style);
    // The low three bits are the horizontal alignment, the next two the vertical one; 0 leaves the
    // cell as it is. 0x13 gives 3 and 2, centred both ways.
    switch (at(5) & 7) {
      case 1: sheet_->WriteHorAlignmentAt(row, col, haLeft); break;
      case 2: sheet_->WriteHorAlignmentAt(row, col, haRight); break;
      case 3: sheet_->WriteHorAlignmentAt(row, col, haCenter); break;
      default: break;
    }
    switch ((at(5) >> 3) & 3) {
      case 1: sheet_->WriteVertAlignmentAt(row, col, vaTop); break;
      case 2: sheet_->WriteVertAlignmentAt(row, col, vaCenter); break;
      case 3: sheet_->WriteVertAlignmentAt(row, col, vaBottom); break;
      default: break;
    }
    return true;
  }

  // A formula that does not parse is kept as its text, without the "=". While the workbook
  // loads, the sheet would keep such a formula as read, in a notation it is not: it is parsed
  // here first. A loading workbook calculates (or not) after the read, so the value the file
  // holds stays the formula's result until then, as other formats keep theirs.
  void Formula(uint32_t row, uint32_t col, const std::string& text) {
    const TsWorkbook* book = sheet_->Workbook;
    const bool loading = book && book->ReadWriteFlag == rwfRead;
    try {
      // The result is dropped; what counts is whether the parser throws, which leads to the text
      // fallback below.
      if (loading && !book->Options.Contains(boIgnoreFormulas))
        FormulaEngine().Parse(*sheet_, text, false);
      if (!loading) {
        sheet_->WriteFormulaAt(row, col, text, false);
        return;
      }
      TCell* cell = sheet_->GetCell(row, col);
      // Type and value are taken out before WriteFormula and put back after it. The text is an own
      // copy, so nothing done to the cell in between can change it.
      const TCellContentType type = cell->ContentType;
      const double number = cell->NumberValue;
      const std::string value = type == ctText ? std::string(cell->TextValue()) : std::string();
      sheet_->WriteFormula(cell, text, false);
      cell->ContentType = type;
      if (type == ctText)
        cell->SetTextValue(value);
      else
        cell->NumberValue = number;
    } catch (const std::bad_alloc&) {
      // bad_alloc is itself a std::exception. Without this earlier handler, running out of memory
      // would pass for a formula that does not parse.
      throw;
    } catch (const std::exception&) {
      // The exception may have come after a formula was attached, so that is removed before the
      // text is written.
      sheet_->DeleteFormula(sheet_->FindCell(row, col));
      sheet_->WriteTextAt(row, col, text);
    }
  }

  bool Palette(Body b) {
    uint16_t n;
    if (!b.U16(n)) return false;
    std::vector<TsColor> palette(n);
    for (TsColor& c : palette) {
      uint16_t w;
      if (!b.U16(w)) return false;
      c = PaletteColor(w);
    }
    // Replaced only when complete: a cut palette record leaves the previous palette in force, and
    // of several complete ones the last wins.
    palette_ = std::move(palette);
    return true;
  }

  void ApplyColors() {
    for (const CellColor& c : colors_) {
      // Index 1 is the first palette entry. An index past the end, or any index when no palette
      // was read, leaves the cell without that colour.
      if (c.Background >= 1 && c.Background <= palette_.size())
        sheet_->WriteBackgroundColorAt(c.Row, c.Col, palette_[c.Background - 1]);
      if (c.Text >= 1 && c.Text <= palette_.size())
        sheet_->WriteFontColorAt(c.Row, c.Col, palette_[c.Text - 1]);
    }
  }

  TsWorksheet* sheet_;
  bool readFormulas_;
  std::vector<TsColor> palette_;
  std::vector<CellColor> colors_;
  bool written_ = false, skipped_ = false;
  uint32_t lastRow_ = 0, lastCol_ = 0;
};

}  // namespace

std::string TCDFunctionName(uint8_t code) {
  static const std::array<const char*, 126> names = [] {
    std::array<const char*, 126> n{};
    const char* first[] = {"EXP",  "LN",   "LOG10", "LOG",  "Ln",   "SQRT",    "SUMSQ",   "FACT", "PI()", "SINH",
                           "COSH", "TANH", "SIN",   "COS",  "TAN",  "ASIN",    "ACOS",    "ATAN", "DEGREES",
                           "RADIANS", "IF"};
    // Entry 0 stays null: code 1 is EXP and code 21 is IF.
    for (int i = 0; i < 21; ++i) n[size_t(i) + 1] = first[i];
    const std::pair<int, const char*> rest[] = {
        {23, "MOD"},     {24, "INT"},       {26, "ABS"},     {27, "SIGN"},     {28, "ROUND"},  {29, "NOT"},
        {30, "RAND()"},  {31, "TRUE"},      {32, "FALSE"},   {33, "TEXT(\"\","}, {34, "LEFT"},  {35, "RIGHT"},
        {36, "MID"},     {37, "AVERAGE"},   {38, "CHAR"},    {39, "LEN"},      {40, "LOWER"},  {41, "PROPER"},
        {42, "UPPER"},   {43, "CODE"},      {44, "REPT"},    {45, "TRIM"},     {47, "VALUE"},  {73, "COUNTA"},
        {74, "COUNT"},   {75, "MIN"},       {76, "MAX"},     {78, "SUM"},      {79, "PRODUCT"}, {80, "MID"},
        {81, "AND"},     {82, "OR"},        {85, "ISNUMBER"}, {86, "ISTEXT"},  {89, "ISBLANK"}, {116, "SHIFTL"},
        {117, "SHIFTR"}, {123, "STDEV"},    {125, "VAR"},    {46, ""},         {83, ""},       {87, ""},
        {88, ""},        {114, ""},         {115, ""},       {118, ""},        {121, ""}};
    for (const auto& [code, name] : rest) n[size_t(code)] = name;
    return n;
  }();
  // A null entry is an unknown code, an empty string a known one that adds no text. Code 22 has no
  // entry and gives "U22".
  if (code < names.size() && names[code]) return names[code];
  std::string unknown(1, 'U');
  unknown += std::to_string(code);
  return unknown;
}

std::string TCDSheetName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  // Only "/" separates directories here; a backslash belongs to the name and is replaced below.
  // "/tmp/a[1].tcd" becomes "a_1_.tcd".
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // strchr also finds the terminating zero of its string, so a zero character has to be excluded
  // explicitly.
  for (char& ch : name)
    if (std::strchr("*/:?[\\]", ch) && ch != '\0') ch = '_';
  return name;
}

void ReadTCDStream(TsWorkbook* workbook, TStream& stream, const std::string& sheetName) {
  TsWorksheet* sheet = workbook->AddWorksheet(sheetName);
  Importer(sheet, true).Run(stream);
}

void ReadTCDBytes(TsWorkbook* workbook, std::string_view bytes, const std::string& sheetName) {
  TMemoryStream stream{std::string(bytes)};
  ReadTCDStream(workbook, stream, sheetName);
}

void ReadTCDFile(TsWorkbook* workbook, const std::string& fileName) {
  // Opened before the sheet is added, so that a file that cannot be opened leaves the workbook
  // without an extra sheet.
  TFileStream stream(fileName, fmOpenRead);
  ReadTCDStream(workbook, stream, TCDSheetName(fileName));
}

// ---------------------------------------------------------------------------------------------
// The registered reader

bool TsSpreadTCDReader::CheckFileFormat(TStream& stream) {
  const int64_t start = stream.GetPosition();
  const int64_t size = stream.GetSize();
  // Headers are read from blocks of the stream; bodies are skipped.
  constexpr int64_t kBlock = 1 << 16;
  std::string block;
  int64_t blockAt = 0;
  auto byteAt = [&](int64_t at) -> uint8_t {
    // The block starts at the position asked for, not at a multiple of its size. A jump over a
    // body that stays within the block costs no read; any other one costs a seek and a block.
    if (block.empty() || at < blockAt || at >= blockAt + static_cast<int64_t>(block.size())) {
      block.resize(static_cast<size_t>(kBlock));
      stream.SetPosition(at);
      const int64_t got = stream.Read(block.data(), kBlock);
      block.resize(got > 0 ? static_cast<size_t>(got) : 0);
      blockAt = at;
      if (block.empty()) throw EStreamError("The stream ended before its size.");
    }
    return static_cast<uint8_t>(block[static_cast<size_t>(at - blockAt)]);
  };
  bool accepted = false;
  try {
    int64_t at = start;
    // An unknown type clears known but does not end the walk, since records that run exactly to
    // the end are accepted regardless.
    bool known = true, content = false;
    for (bool first = true;; first = false) {
      // An empty stream gets here with first still set and is refused.
      if (at == size) {
        accepted = !first;
        break;
      }
      // With fewer than three bytes left the type counts as 0, so no header is read past the end.
      const uint8_t type = size - at >= 3 ? byteAt(at) : 0;
      const bool ours = type == 1 || type == 8 || type == 9 || type == 15;
      if (first && !ours) break;
      if (size - at < 3 || type == 0) {
        accepted = known && content;
        break;
      }
      const int64_t len = (byteAt(at + 1) << 8) | byteAt(at + 2);
      at += 3 + len;
      if (at > size) {
        accepted = known && content;
        break;
      }
      // A cell record holds its coordinates and value type at least.
      known = known && ours && len >= (type == 8 ? 5 : type == 9 ? 9 : 0);
      // Header records alone are not enough when the walk stops at an end record or a cut one.
      content = content || type != 1;
    }
  } catch (const EStreamError&) {
    accepted = false;
  }
  stream.SetPosition(start);
  return accepted;
}

void TsSpreadTCDReader::ReadFromFile(const std::string& fileName, const std::string& password,
                                     TsStreamParams params) {
  // Must precede the base class's read, because ReadFromStream takes the sheet's name from this
  // field. The name stays for later reads by the same object.
  FSheetName = TCDSheetName(fileName);
  TsCustomSpreadReader::ReadFromFile(fileName, password, params);
}

void TsSpreadTCDReader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  TsWorksheet* sheet = FWorkbook->AddWorksheet(FSheetName);
  Importer(sheet, FWorkbook->Options.Contains(boReadFormulas)).Run(stream);
}

}  // namespace orla
