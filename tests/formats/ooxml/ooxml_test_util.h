// Helpers of the package tests: build a package from named parts, read parts back, and run
// orla-dump on a saved workbook.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"

namespace orla::test {

// A ZIP archive of the parts, in order.
inline std::string MakePackage(std::initializer_list<std::pair<std::string, std::string>> parts) {
  TStreamZipper z;
  for (const auto& [name, data] : parts) z.AddEntry(name, data);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

inline std::string PartOf(const std::string& package, const std::string& name) {
  TMemoryStream in(package), out;
  if (!UnzipToStream(in, name, out)) return "<missing>";
  return out.DataString();
}

inline std::string SaveXlsx(TsWorkbook& wb) {
  TMemoryStream out;
  wb.WriteToStream(out, sfidOOXML);
  return out.TakeData();
}

inline void LoadXlsx(TsWorkbook& wb, const std::string& package) {
  TMemoryStream in(package);
  wb.ReadFromStream(in, sfidOOXML);
}

}  // namespace orla::test
