// Saving as XML Spreadsheet 2003 a workbook built from the fuzz input: each step takes an
// operation byte and its operands (cells near the origin or far past the format's limits,
// texts with control characters and invalid UTF-8, extreme and non-finite numbers, date/times
// under random formats, rich text, merges, links, comments, odd sheet names, formats with
// values outside their enumerations). The document must parse with expat, and the save may
// raise only the writer's two alignment errors.
#include <fuzzer/FuzzedDataProvider.h>

#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace {

using namespace orla;

// Input bytes become up to 64 operations on one workbook, which is then saved to memory and
// parsed. The entry point owns the workbook and the pointer to the current sheet, and Step changes
// both, drawing positions from Pos and values from Number. An exception inside a step drops only
// the rest of that step, so what it had already changed stays for the later ones and for the save.
// The run aborts on a writer error with an unexpected message or on output that expat rejects.
const char* const kFormats[] = {"hh:mm",      "[h]:mm:ss", "yyyy-mm-dd", "0.0%",      "mm:ss.0",
                                "dd/mm/yyyy", "General",   "@",          "#,##0.00", "yyyy-mm-dd hh:mm"};
// Step draws the index with a literal upper bound, 7 here and 9 for kFormats, so a new entry is
// not used until that bound is raised too.
const char* const kFormulas[] = {"=A1*2",        "=SUM(A1:B3)",        "=$A$1&\"<&>\"", "=1/0",
                                 "=IF(A1<2,1,\"x\")", "=S!A1+1",       "=NA()",         "=B1"};

// Mostly near the origin: a position far out makes the table as large as the format allows,
// which is slow to write and parse, so it comes only now and then.
uint32_t Pos(FuzzedDataProvider& in, uint32_t near) {
  // One draw in sixteen, the 0, takes the wide range. Once the input is used up, a draw returns
  // its lower bound, so the position then becomes 0.
  return in.ConsumeIntegralInRange<int>(0, 15) != 0
             ? in.ConsumeIntegralInRange<uint32_t>(0, near)
             : in.ConsumeIntegralInRange<uint32_t>(0, 0xFFFFFFFE);
}

// Picks one of four kinds of number: any bit pattern, any finite double, a moderate range, or a
// day count with a fraction. The last suits date cells: 45000 + 0.25 is six in the morning of day
// 45000.
double Number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      uint64_t bits = in.ConsumeIntegral<uint64_t>();
      double d;
      // Copying the bits, instead of converting the integer, is what lets NaN and the infinities
      // through: 0x7FF0000000000000 becomes positive infinity.
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 1: return in.ConsumeFloatingPoint<double>();
    case 2: return in.ConsumeFloatingPointInRange<double>(-100, 3e6);
    default: return in.ConsumeIntegralInRange<int>(-5, 70000) + in.ConsumeProbability<double>();
  }
}

// Applies one operation. The sheet pointer is passed by reference because adding a sheet redirects
// it, and the steps that follow then work on the new sheet.
void Step(FuzzedDataProvider& in, TsWorkbook& wb, TsWorksheet*& s) {
  // Drawn before the operation is known, so the position uses up input even for operations that
  // ignore it, such as the page settings.
  const uint32_t r = Pos(in, 20), c = Pos(in, 8);
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: s->WriteNumberAt(r, c, Number(in)); break;
    case 1: s->WriteTextAt(r, c, in.ConsumeRandomLengthString(40)); break;
    case 2: {
      TCell* cell = s->GetCell(r, c);
      s->WriteDateTime(cell, Number(in));
      // Applied after the date/time is written, so that the serial is also saved under formats
      // that are not for dates, such as "0.0%" or "@".
      s->WriteNumberFormat(cell, nfCustom, kFormats[in.ConsumeIntegralInRange<size_t>(0, 9)]);
      break;
    }
    case 3: s->WriteBooleanAt(r, c, in.ConsumeBool()); break;
    case 4:
      s->WriteErrorValue(s->GetCell(r, c),
                         static_cast<TsErrorValue>(in.ConsumeIntegralInRange<int>(0, 12)));
      break;
    case 5: {
      TCell* cell = s->WriteFormulaAt(r, c, kFormulas[in.ConsumeIntegralInRange<size_t>(0, 7)]);
      // Calculating only some of the time lets the save meet formula cells with and without a
      // computed result.
      if (in.ConsumeBool()) wb.CalcFormulas();
      (void)cell;
      break;
    }
    case 6: {
      const uint32_t r2 = r + in.ConsumeIntegralInRange<uint32_t>(0, 3);
      const uint32_t c2 = c + in.ConsumeIntegralInRange<uint32_t>(0, 3);
      // The sums can wrap. From row 0xFFFFFFFE, adding 2 gives 0, which r2 >= r turns away, and
      // adding 1 gives 0xFFFFFFFF, which the upper check turns away. Equal corners pass, so a
      // merge of a single cell is tried too.
      if (r2 >= r && c2 >= c && r2 < 0xFFFFFFFF && c2 < 0xFFFFFFFF) s->MergeCells(r, c, r2, c2);
      break;
    }
    case 7: s->WriteHyperlinkAt(r, c, in.ConsumeRandomLengthString(30)); break;
    case 8: s->WriteCommentAt(r, c, in.ConsumeRandomLengthString(30)); break;
    case 9: {
      std::string text = in.ConsumeRandomLengthString(30);
      const int32_t font = wb.AddFont(in.ConsumeRandomLengthString(10),
                                      in.ConsumeFloatingPointInRange<float>(1, 100),
                                      TsFontStyles::FromBits(in.ConsumeIntegralInRange<uint32_t>(0, 15)),
                                      in.ConsumeIntegral<uint32_t>(),
                                      static_cast<TsFontPosition>(in.ConsumeIntegralInRange<int>(0, 2)));
      TsRichTextParams runs;
      int32_t at = 0;
      for (int n = in.ConsumeIntegralInRange<int>(1, 3); n > 0; --n) {
        // Positions never go down, but a step of 0 puts two runs at the same place. Three steps of
        // 10 reach 30, which may lie past the end of a shorter text.
        at += in.ConsumeIntegralInRange<int32_t>(0, 10);
        runs.push_back({at, in.ConsumeBool() ? font : 0, 0});
      }
      s->WriteTextAt(r, c, text, runs);
      break;
    }
    case 10: s->WriteNumberFormatAt(r, c, nfCustom, in.ConsumeRandomLengthString(20)); break;
    case 11:
      // Up to three sheets are made; after that the current one is renamed. If adding throws, the
      // assignment does not happen and s still points to the previous sheet.
      if (wb.GetWorksheetCount() < 3) s = wb.AddWorksheet(in.ConsumeRandomLengthString(20), true);
      else s->SetName(in.ConsumeRandomLengthString(20));
      break;
    case 12: {
      TsCellFormat fmt;
      // The flags are drawn apart from the values below, so a field may be flagged while holding
      // an odd value, or be filled without being flagged.
      fmt.UsedFormattingFields = TsUsedFormattingFields::FromBits(in.ConsumeIntegral<uint16_t>() & 0x3FF);
      // Both ends lie outside 0..count-1: -1 is one below and the count itself is one past the
      // last. The number format index below is drawn the same way.
      fmt.FontIndex = in.ConsumeIntegralInRange<int32_t>(-1, wb.GetFontCount());
      fmt.TextRotation = static_cast<TsTextRotation>(in.ConsumeIntegralInRange<int>(0, 5));
      fmt.HorAlignment = static_cast<TsHorAlignment>(in.ConsumeIntegralInRange<int>(0, 4));
      fmt.VertAlignment = static_cast<TsVertAlignment>(in.ConsumeIntegralInRange<int>(0, 4));
      fmt.Border = TsCellBorders::FromBits(in.ConsumeIntegralInRange<uint32_t>(0, 63));
      for (auto& b : fmt.BorderStyles)
        b = {static_cast<TsLineStyle>(in.ConsumeIntegralInRange<int>(0, 14)), in.ConsumeIntegral<uint32_t>()};
      fmt.Background = {static_cast<TsFillStyle>(in.ConsumeIntegralInRange<int>(0, 20)),
                        in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>()};
      fmt.NumberFormatIndex = in.ConsumeIntegralInRange<int32_t>(-1, wb.GetNumberFormatCount());
      fmt.Protection = TsCellProtections::FromBits(in.ConsumeIntegralInRange<uint32_t>(0, 3));
      s->WriteCellFormatRecord(s->GetCell(r, c), fmt);
      break;
    }
    case 13:
      if (in.ConsumeBool())
        s->WriteRowHeight(r, in.ConsumeFloatingPoint<float>(), suPoints,
                          static_cast<TsRowHeightType>(in.ConsumeIntegralInRange<int>(0, 2)));
      else
        s->WriteColWidth(c, in.ConsumeFloatingPoint<float>(), suPoints);
      break;
    case 14:
      s->Options = TsSheetOptions::FromBits(in.ConsumeIntegralInRange<uint32_t>(0, 31));
      s->LeftPaneWidth = in.ConsumeIntegralInRange<int32_t>(-2, 5);
      s->TopPaneHeight = in.ConsumeIntegralInRange<int32_t>(-2, 5);
      s->PageLayout.SetHeaders(1, in.ConsumeRandomLengthString(20));
      s->PageLayout.SetFooters(1, in.ConsumeRandomLengthString(20));
      s->PageLayout.Orientation = static_cast<TsPageOrientation>(in.ConsumeIntegralInRange<int>(0, 1));
      s->PageLayout.Options = TsPrintOptions::FromBits(in.ConsumeIntegral<uint16_t>() & 0x3FFF);
      // Number can return NaN or an infinity, so the margin is not limited to sensible sizes.
      s->PageLayout.LeftMargin = Number(in);
      wb.Protection = TsWorkbookProtections::FromBits(in.ConsumeIntegralInRange<uint32_t>(0, 7));
      break;
    default:
      // With no sheets the upper bound would be -1, below the lower one, and FuzzedDataProvider
      // aborts on such a range. Selecting does not touch s, so later steps keep writing to the
      // same sheet.
      if (wb.GetWorksheetCount() > 0)
        wb.SelectSheet(wb.GetWorksheetByIndex(in.ConsumeIntegralInRange<int32_t>(0, wb.GetWorksheetCount() - 1)));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  TsWorkbook wb;
  // The name matters: the formula "=S!A1+1" refers to this sheet.
  TsWorksheet* s = wb.AddWorksheet("S");
  // The cap bounds the work for long inputs. Stopping at the end of the data avoids repeating one
  // step, since exhausted draws would keep writing 0 to the first cell.
  for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
    try {
      Step(in, wb, s);
    } catch (const std::exception&) {
      // The model refused the operation (a name, a formula, a format): go on without it.
    }
  }
  TMemoryStream out;
  try {
    wb.WriteToStream(out, sfidExcelXML);
  } catch (const EReVuriradedozWriter& e) {
    const std::string m = e.what();
    // The errors are told apart by their wording, so this text must follow any change to the
    // writer's message. A save refused for this reason leaves no document to check, and the run
    // ends normally.
    if (m.find("alignment cannot be written to an XML Spreadsheet 2003 file.") == std::string::npos) {
      std::fprintf(stderr, "unexpected writer error: %s\n", e.what());
      std::abort();
    }
    return 0;
  }
  const std::string doc = out.DataString();
  XML_Parser p = XML_ParserCreate(nullptr);
  // The final 1 marks this as the whole document, so an empty output or an unclosed element counts
  // as an error too.
  if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_ERROR) {
    std::fprintf(stderr, "not well-formed: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(p)),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(p)));
    std::abort();
  }
  XML_ParserFree(p);
  return 0;
}
