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

}  // namespace orla::test
