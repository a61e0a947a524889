// For the format tests: a workbook written to bytes in a format, and bytes read into one.
#pragma once

#include <string>

#include "orla/base/streams.h"
#include "orla/model/workbook.h"

namespace orla::test {

inline void Load(TsWorkbook& wb, const std::string& data,
                 TsSpreadFormatID format = sfidOpenDocument) {
  TMemoryStream in(data);
  wb.ReadFromStream(in, format);
}

inline std::string Save(TsWorkbook& wb, TsSpreadFormatID format = sfidOpenDocument) {
  TMemoryStream out;
  wb.WriteToStream(out, format);
  return out.TakeData();
}

// The three formats that keep formulas with function names of their own, by file extension.
struct TFormulaFormat {
  TsSpreadFormatID Format;
  const char* Label;
};
inline constexpr TFormulaFormat kFormulaFormats[] = {
    {sfidOOXML, "xlsx"}, {sfidOpenDocument, "ods"}, {sfidBIFF8, "xls"}};

// wb saved in the format and read into back with its formulas.
inline void SaveAndReadFormulas(TsWorkbook& wb, TsWorkbook& back, TsSpreadFormatID format) {
  TMemoryStream stream;
  wb.WriteToStream(stream, format);
  stream.SetPosition(0);
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(stream, format);
}

}  // namespace orla::test
