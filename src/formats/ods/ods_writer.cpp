// The package writer: every part is made in a 64 KiB buffer that goes into the archive as it
// fills. "mimetype" comes first and stored, so that the file is recognised by its first bytes.
#include "orla/formats/common/shared_tables.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ods;

TsSpreadOpenDocWriter::TsSpreadOpenDocWriter(TsWorkbook* workbook)
    : TsCustomSpreadWriter(workbook) {
  FLimitations.MaxRowCount = kMaxRows;
  FLimitations.MaxColCount = kMaxCols;
  FLimitations.MaxCharsInTextCell = 65535;
}

TsSpreadOpenDocWriter::~TsSpreadOpenDocWriter() = default;

void TsSpreadOpenDocWriter::AddBuiltinNumFormats() {
  FNumFormatList.clear();
  FNumFormatList.push_back("N0:");
}

void TsSpreadOpenDocWriter::Flush() {
  if (FOut.empty()) return;
  FZip.Write(FOut);
  FOut.clear();
}

void TsSpreadOpenDocWriter::BeginPart(const std::string& name, bool compress, bool large) {
  FZip.BeginEntry(name, compress, large);
  FOut.clear();
}

void TsSpreadOpenDocWriter::EndPart() {
  Flush();
  FZip.EndEntry();
}

void TsSpreadOpenDocWriter::WriteToStream(TStream& stream, TsStreamParams) {
  FTableValuesNoted = false;
  FVirtual = FWorkbook->Options.Contains(boVirtualMode);
  ListAllNumFormats();
  CollectColumnStyles();
  CollectRowStyles();
  CollectHeaderFooterFonts();
  if (!FVirtual) LogSpillsSavedAsArrays(*FWorkbook);
  FZip.Open(stream);
  try {
    WriteMimetype();
    WriteMeta();
    WriteSettings();
    WriteStyles();
    WriteContent();
    WritePictures();
    WriteMacros();
    WriteManifest();
  } catch (...) {
    // The archive is closed while its target still exists; the caller discards the target.
    try {
      FZip.Close();
    } catch (...) {
    }
    throw;
  }
  FZip.Close();
}

}  // namespace orla

namespace orla {

void TsSpreadOpenDocWriter::ListAllNumFormats() {
  for (int32_t i = 0; i < FWorkbook->GetNumberFormatCount(); ++i) {
    const TsNumFormatParams* params = FWorkbook->GetNumberFormat(i);
    if (!params) continue;
    std::string s = params->GetNumFormatStr();
    if (s.empty()) continue;
    FNumFormatList.push_back(FormatText("N%d:%s", {i + 1000, s}));
  }
}

}  // namespace orla
