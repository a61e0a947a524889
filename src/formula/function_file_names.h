// How the file formats name the functions that came after their first versions: the prefix
// OOXML formula text gives the newer ones, the name OpenDocument formulas use, and the
// number the binary formats know a function by. Formulas keep the engine's plain names;
// parsing and printing for a file go through this table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orla {

struct TsFunctionFileName {
  const char* Name;     // the engine's name
  bool OoxmlPrefix;     // OOXML formula text writes it as "_xlfn." + Name
  const char* OdsName;  // the OpenDocument name; nullptr: Name
  int32_t BiffCode;     // its number in the binary formats; -1: they call it by a NAME
  bool BiffPrefix;      // that NAME is "_xlfn." + Name (else Name)
  // The name OOXML and the binary formats write for a function they lack, that of its nearest
  // twin there (the OpenDocument CEILING is written as CEILING.MATH), or its name with a
  // further prefix after "_xlfn." ("_xlws.FILTER"); nullptr: Name.
  const char* OtherName = nullptr;
};

std::span<const TsFunctionFileName> FunctionFileNames();
// By the engine's name (ASCII case-insensitive); nullptr for a function not listed.
const TsFunctionFileName* FindFunctionFileName(std::string_view name);
// By an OpenDocument name that differs from the engine's ("COM.MICROSOFT.IFS", "FORMULA").
const TsFunctionFileName* FindFunctionByOdsName(std::string_view odsName);
// The name without the leading "_xlfn." and "_xlws." prefixes of OOXML and the binary
// formats (all of them, in any case); the rest must still start like a name.
std::string_view StripFunctionPrefixes(std::string_view name);

}  // namespace orla
