// What loading and saving a workbook need of the file-format registry, which sits in the I/O
// layer above the model: candidate formats for a file or stream, and a reader or writer for a
// format. The I/O layer installs its implementation once at start-up (InstallWorkbookFileFormats).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orla/model/types.h"

namespace orla {

class TStream;
class TsWorkbook;

// A reader of one format bound to a workbook.
class TsWorkbookReader {
 public:
  virtual ~TsWorkbookReader() = default;
  virtual void ReadFromFile(const std::string& fileName, const std::string& password,
                            TsStreamParams params) = 0;
  virtual void ReadFromStream(TStream& stream, const std::string& password,
                              TsStreamParams params) = 0;
};

// A writer of one format bound to a workbook.
class TsWorkbookWriter {
 public:
  virtual ~TsWorkbookWriter() = default;
  virtual void CheckLimitations() = 0;
  virtual void WriteToFile(const std::string& fileName, bool overwrite, TsStreamParams params) = 0;
  virtual void WriteToStream(TStream& stream, TsStreamParams params) = 0;
};

class TsWorkbookFileFormats {
 public:
  virtual ~TsWorkbookFileFormats() = default;
  // The formats whose content check accepts the stream, in the order of the readable formats;
  // the stream position is kept.
  virtual std::vector<TsSpreadFormatID> FormatsFromContent(TStream& stream) const = 0;
  // The formats that read (forWriting false) or write files with the name's extension, the
  // priority format first.
  virtual std::vector<TsSpreadFormatID> FormatsFromFileName(bool forWriting,
                                                            const std::string& fileName,
                                                            TsSpreadFormatID priority) const = 0;
  // Every format that reads, the priority format first.
  virtual std::vector<TsSpreadFormatID> ReadingFormats(TsSpreadFormatID priority) const = 0;
  // True when one of the format's extensions is lowerExt (lower-case, with the dot).
  virtual bool HasExtension(TsSpreadFormatID id, const std::string& lowerExt) const = 0;
  // Raise EReVuriradedozReader / EReVuriradedozWriter for a format that cannot read / write.
  virtual std::unique_ptr<TsWorkbookReader> CreateReader(TsWorkbook& workbook,
                                                         TsSpreadFormatID id) const = 0;
  virtual std::unique_ptr<TsWorkbookWriter> CreateWriter(TsWorkbook& workbook,
                                                         TsSpreadFormatID id) const = 0;
};

// Installs the formats (kept for the life of the process; nullptr removes them).
void InstallWorkbookFileFormats(const TsWorkbookFileFormats* formats);
// The installed formats; raises EReVuriradedoz "No file formats are installed." when none are.
const TsWorkbookFileFormats& WorkbookFileFormats();

}  // namespace orla
