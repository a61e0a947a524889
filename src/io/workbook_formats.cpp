// The format registry as the workbook's load and save use it (model/workbook_io.h), installed
// at start-up.
#include <sys/stat.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/io/reader_writer.h"
#include "orla/io/registry.h"
#include "orla/model/workbook_io.h"

namespace orla {

namespace {

// A file of no bytes is no workbook, whatever the reader would make of it (an empty sheet of
// a text format). The clipboard is exempt: an empty clipboard text pastes nothing.
void RefuseEmpty(bool empty, TsStreamParams params) {
  if (empty && !params.Contains(spClipboard))
    throw EReVuriradedozReader(std::string(kEmptyFileMessage));
}

class TsRegisteredReader final : public TsWorkbookReader {
 public:
  explicit TsRegisteredReader(std::unique_ptr<TsBasicSpreadReader> reader)
      : reader_(std::move(reader)) {}
  void ReadFromFile(const std::string& fileName, const std::string& password,
                    TsStreamParams params) override {
    // Only a regular file's size is known beforehand (a pipe has none).
    struct stat st;
    RefuseEmpty(::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0,
                params);
    reader_->ReadFromFile(fileName, password, params);
  }
  void ReadFromStream(TStream& stream, const std::string& password,
                      TsStreamParams params) override {
    RefuseEmpty(stream.GetSize() == 0, params);
    reader_->ReadFromStream(stream, password, params);
  }

 private:
  std::unique_ptr<TsBasicSpreadReader> reader_;
};

class TsRegisteredWriter final : public TsWorkbookWriter {
 public:
  explicit TsRegisteredWriter(std::unique_ptr<TsBasicSpreadWriter> writer)
      : writer_(std::move(writer)) {}
  void CheckLimitations() override { writer_->CheckLimitations(); }
  void WriteToFile(const std::string& fileName, bool overwrite, TsStreamParams params) override {
    writer_->WriteToFile(fileName, overwrite, params);
  }
  void WriteToStream(TStream& stream, TsStreamParams params) override {
    writer_->WriteToStream(stream, params);
  }

 private:
  std::unique_ptr<TsBasicSpreadWriter> writer_;
};

class TsRegistryFileFormats final : public TsWorkbookFileFormats {
 public:
  std::vector<TsSpreadFormatID> FormatsFromContent(TStream& stream) const override {
    std::vector<TsSpreadFormatID> ids;
    const int64_t pos = stream.GetPosition();
    for (TsSpreadFormatID id : GetSpreadFormats(sfmRead, {sfidBIFF8})) {
      TsSpreadReaderClass cls = GetSpreadReaderClass(id);
      if (!cls || !cls.CheckFileFormat) continue;
      bool accepted = false;
      try {
        accepted = cls.CheckFileFormat(stream);
      } catch (const std::exception&) {
        // A check that cannot make sense of the data simply does not recognise it.
      }
      stream.SetPosition(pos);
      if (accepted) ids.push_back(id);
    }
    return ids;
  }

  std::vector<TsSpreadFormatID> FormatsFromFileName(bool forWriting, const std::string& fileName,
                                                    TsSpreadFormatID priority) const override {
    return GetSpreadFormatsFromFileName(forWriting ? sfmWrite : sfmRead, fileName, priority);
  }

  std::vector<TsSpreadFormatID> ReadingFormats(TsSpreadFormatID priority) const override {
    return GetSpreadFormats(sfmRead, {priority});
  }

  bool HasExtension(TsSpreadFormatID id, const std::string& lowerExt) const override {
    const TsSpreadFormatRegistry& reg = SpreadFormatRegistry();
    for (size_t i = 0; i < reg.Count(); ++i) {
      const TsSpreadFormatData& d = reg.Item(i);
      if (d.FormatID != id) continue;
      for (const std::string& e : d.FileExtensions)
        if (AsciiLower(e) == lowerExt) return true;
      return false;
    }
    return false;
  }

  std::unique_ptr<TsWorkbookReader> CreateReader(TsWorkbook& workbook,
                                                 TsSpreadFormatID id) const override {
    return std::make_unique<TsRegisteredReader>(CreateSpreadReader(&workbook, id));
  }

  std::unique_ptr<TsWorkbookWriter> CreateWriter(TsWorkbook& workbook,
                                                 TsSpreadFormatID id) const override {
    return std::make_unique<TsRegisteredWriter>(CreateSpreadWriter(&workbook, id));
  }
};

const TsRegistryFileFormats kFormats;

}  // namespace

// Linking the I/O layer installs it: the build names this symbol as undefined so the linker
// always takes this file from the static library.
extern "C" int orla_io_startup;
int orla_io_startup = (InstallWorkbookFileFormats(&kFormats), 1);

}  // namespace orla
