// A workbook built from the input (cell kinds, invalid UTF-8, runs, merges, links, comments,
// fonts, formats, print ranges, 3D formulas), saved as an .xls stream, its records walked
// (none over 8224 bytes) and read back. Only the library's own exceptions may end a run; a
// crash, an over-long record, a sanitizer report or any other exception is a fault.
// Seeds: fuzz/seeds/biff8_write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace {

using namespace orla;

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool Done() const { return pos_ >= n_; }
  uint8_t U8() { return pos_ < n_ ? d_[pos_++] : 0; }
  uint32_t U16() { return U8() | (uint32_t{U8()} << 8); }
  // A text of up to 2^16 bytes: a length, then either the input's bytes or a repeated byte.
  std::string Text() {
    uint32_t len = U16();
    uint8_t mode = U8();
    if (mode & 1) return std::string(len, static_cast<char>(U8()));
    std::string s;
    len = std::min<uint32_t>(len, 512);
    for (uint32_t i = 0; i < len && !Done(); ++i) s.push_back(static_cast<char>(U8()));
    return s;
  }

 private:
  const uint8_t* d_;
  size_t n_, pos_ = 0;
};

void Build(Input& in, TsWorkbook& wb) {
  const int sheets = 1 + in.U8() % 4;
  for (int i = 0; i < sheets; ++i) wb.AddWorksheet("S" + std::to_string(i) + "x");
  wb.LockFormulas();
  for (int ops = 0; !in.Done() && ops < 2000; ++ops) {
    TsWorksheet* s = wb.GetWorksheetByIndex(in.U8() % sheets);
    uint32_t row = in.U16() % 70000, col = in.U8() % 260;
    switch (in.U8() % 14) {
      case 0: s->WriteNumberAt(row, col, static_cast<double>(in.U16()) / 7.0); break;
      case 1: s->WriteTextAt(row, col, in.Text()); break;
      case 2: {
        TCell* c = s->WriteTextAt(row, col, in.Text());
        TsRichTextParams runs;
        for (int k = in.U8() % 4; k > 0; --k)
          runs.push_back({static_cast<int32_t>(in.U16()), static_cast<int32_t>(in.U8() % wb.GetFontCount()), 0});
        c->SetRichTextParams(runs);
        break;
      }
      case 3: s->WriteBooleanAt(row, col, in.U8() & 1); break;
      case 4: s->MergeCells(row, col, row + in.U8() % 4, col + in.U8() % 4); break;
      case 5: s->WriteTextAt(row, col, "x"); s->WriteHyperlink(s->GetCell(row, col), in.Text(), in.Text()); break;
      case 6: s->WriteCommentAt(row, col, in.Text()); break;
      case 7: s->WriteTextAt(row, col, "f"); s->WriteFontStyle(s->GetCell(row, col), TsFontStyles{fssBold}); break;
      case 8: s->WriteNumberAt(row, col, 1); s->WriteNumberFormatAt(row, col, nfCustom, "0." + std::string(in.U8() % 8, '0')); break;
      case 9: s->PageLayout.AddPrintRange(row, col, row + in.U8(), col + in.U8() % 8); break;
      case 10: {
        int a = in.U8() % sheets, b = in.U8() % sheets;
        TCell* c = s->WriteFormulaAt(row, col, "=SUM(S" + std::to_string(a) + "x:S" +
                                                   std::to_string(b) + "x!A1:B2)");
        s->WriteNumber(c, 1);
        break;
      }
      case 11: {
        TCell* c = s->WriteFormulaAt(row, col, "=\"t\"&A1");
        s->WriteText(c, in.Text());
        break;
      }
      case 12: s->PageLayout.SetRepeatedRows(row, row + in.U8()); break;
      default: wb.AddFont("F" + std::to_string(in.U8()), 1 + in.U8() % 40, {}, in.U16()); break;
    }
  }
  wb.UnlockFormulas();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TsWorkbook wb;
  try {
    Build(in, wb);
  } catch (const EReVuriradedoz&) {
    return 0;  // the model refused an input; nothing to save
  }
  TMemoryStream m;
  try {
    wb.WriteToStream(m, sfidBIFF8);
  } catch (const EReVuriradedozWriter&) {
    return 0;
  }
  m.SetPosition(0);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(m, doc, "Workbook");
  if (!doc.Stream) std::abort();
  std::string s(static_cast<size_t>(doc.Stream->GetSize()), '\0');
  doc.Stream->SetPosition(0);
  if (!s.empty()) doc.Stream->ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  for (size_t pos = 0; pos < s.size();) {
    if (pos + 4 > s.size()) std::abort();
    size_t len = static_cast<uint8_t>(s[pos + 2]) | (static_cast<uint8_t>(s[pos + 3]) << 8);
    if (len > 8224 || pos + 4 + len > s.size()) std::abort();
    pos += 4 + len;
  }
  TsWorkbook back;
  m.SetPosition(0);
  back.ReadFromStream(m, sfidBIFF8);  // any exception here is a fault of writer or reader
  return 0;
}
