// A formula environment of one dialect, with or without the files' function names, as the
// tests of names per format build it.
#pragma once

#include "orla/formula/formula.h"

namespace orla::test {

inline TsFormulaEnv DialectEnv(TsFormulaDialect d, bool fileNames) {
  TsFormulaEnv env;
  env.Dialect = d;
  env.ListSeparator = d == fdOpenDocument ? ';' : ',';
  env.FileNames = fileNames;
  return env;
}

}  // namespace orla::test
