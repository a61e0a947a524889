// What the BIFF harnesses share: the reader's exception is the expected end of damaged input,
// and a workbook stream is read both inside its compound file and bare.
#pragma once

#include <string>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"

namespace orla::fuzz {

// Runs one read; the reader's exception is an expected end, anything else escapes.
template <class F>
void ReadExpectingDamage(F&& read) {
  try {
    read();
  } catch (const EReVuriradedoz&) {
  }
}

// The bytes read with formulas as a whole file of the format, then as the workbook stream
// itself, straight into the globals and sheet loops of the generation's reader.
template <class TReader>
void ReadFileAndStream(const std::string& bytes, TsSpreadFormatID format) {
  ReadExpectingDamage([&] {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TMemoryStream m(bytes);
    wb.ReadFromStream(m, format);
  });
  ReadExpectingDamage([&] {
    TsWorkbook wb;
    wb.Options.Include(boReadFormulas);
    TReader reader(&wb);
    reader.AfterConstruction();
    reader.InternalReadFromData(bytes);
  });
}

}  // namespace orla::fuzz
