// The process-wide table of spreadsheet file formats: id, reader and writer classes, names and
// file extensions. The workbook's load and save ask it for candidate format ids and for the
// reader or writer class of an id; they never name a format class themselves.
//
// The eleven built-in formats are registered, in their fixed order, by
// RegisterBuiltinSpreadFormats (io/builtin_formats.cpp) when the registry is first used: first
// the binary and zipped formats of the formats layer above (formats/builtin_formats.cpp, which
// installs its table at start-up through InstallBuiltinFormatModules), then the text formats.
// A format module plugs in through its entry in formats/builtin_formats.cpp:
// SpreadReaderClass<TsItsReader>() / SpreadWriterClass<TsItsWriter>().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "orla/base/text.h"
#include "orla/io/reader_writer.h"
#include "orla/model/types.h"

namespace orla {

// A reader "class": its factory (the virtual constructor) and its class-level content check.
struct TsSpreadReaderClass {
  std::unique_ptr<TsBasicSpreadReader> (*Create)(TsWorkbook* workbook) = nullptr;
  bool (*CheckFileFormat)(TStream& stream) = nullptr;
  explicit operator bool() const { return Create != nullptr; }
  bool operator==(const TsSpreadReaderClass&) const = default;
};

struct TsSpreadWriterClass {
  std::unique_ptr<TsBasicSpreadWriter> (*Create)(TsWorkbook* workbook) = nullptr;
  explicit operator bool() const { return Create != nullptr; }
  bool operator==(const TsSpreadWriterClass&) const = default;
};

template <class R>
TsSpreadReaderClass SpreadReaderClass() {
  TsSpreadReaderClass c;
  c.Create = [](TsWorkbook* wb) -> std::unique_ptr<TsBasicSpreadReader> {
    auto r = std::make_unique<R>(wb);
    r->AfterConstruction();
    return r;
  };
  c.CheckFileFormat = &R::CheckFileFormat;
  return c;
}

template <class W>
TsSpreadWriterClass SpreadWriterClass() {
  TsSpreadWriterClass c;
  c.Create = [](TsWorkbook* wb) -> std::unique_ptr<TsBasicSpreadWriter> {
    auto w = std::make_unique<W>(wb);
    w->AfterConstruction();
    return w;
  };
  return c;
}

using TsSpreadFormatIDArray = std::vector<TsSpreadFormatID>;

// Which direction a lookup asks for.
enum TsSpreadFormatMode : uint8_t { sfmRead = 0, sfmWrite = 1, sfmAny = 2 };

class TsSpreadFormatData {
 public:
  TsSpreadFormatData(TsSpreadFormatID id, TsSpreadReaderClass reader, TsSpreadWriterClass writer,
                     std::string name, std::string technicalName,
                     std::vector<std::string> extensions)
      : FormatID(id),
        FormatName(std::move(name)),
        TechnicalName(std::move(technicalName)),
        FileExtensions(std::move(extensions)),
        ReaderClass(reader),
        WriterClass(writer) {}

  const std::string& GetFileExtension(size_t index) const { return FileExtensions.at(index); }
  size_t ExtensionCount() const { return FileExtensions.size(); }

  TsSpreadFormatID FormatID;
  std::string FormatName;
  std::string TechnicalName;
  std::vector<std::string> FileExtensions;  // with the dot; the first is the default
  TsSpreadReaderClass ReaderClass;
  TsSpreadWriterClass WriterClass;
};

class TsSpreadFormatRegistry {
 public:
  TsSpreadFormatRegistry() = default;
  TsSpreadFormatRegistry(const TsSpreadFormatRegistry&) = delete;
  TsSpreadFormatRegistry& operator=(const TsSpreadFormatRegistry&) = delete;

  // Checks and appends; returns the entry's final id (negative for sfidUser). Raises
  // std::runtime_error "[RegisterSpreadFormat] ..." for a duplicate id, no extensions or no
  // name, leaving the table unchanged.
  TsSpreadFormatID Register(TsSpreadFormatID id, TsSpreadReaderClass reader,
                            TsSpreadWriterClass writer, const std::string& formatName,
                            const std::string& technicalName,
                            const std::vector<std::string>& extensions);

  int Add(std::unique_ptr<TsSpreadFormatData> data);
  int IndexOfID(TsSpreadFormatID id) const;
  // Lookup through a one-entry cache.
  TsSpreadFormatData* FindFormat(TsSpreadFormatID id);

  TsSpreadReaderClass GetReaderClass(TsSpreadFormatID id);
  TsSpreadWriterClass GetWriterClass(TsSpreadFormatID id);
  std::string GetDefaultExtension(TsSpreadFormatID id);
  // All formats usable in the mode, after moving the priority ids to the front of the list
  // (lasting). A priority id that is not registered raises std::out_of_range.
  TsSpreadFormatIDArray GetFormats(TsSpreadFormatMode mode,
                                   const std::vector<TsSpreadFormatID>& priorities);
  // Formats usable in the mode one of whose extensions equals the file's lower-cased
  // extension, the priority format first.
  TsSpreadFormatIDArray GetFormatsFromFileName(TsSpreadFormatMode mode, const std::string& fileName,
                                               TsSpreadFormatID priority);

  size_t Count() const { return list_.size(); }
  const TsSpreadFormatData& Item(size_t index) const { return *list_.at(index); }

 private:
  std::vector<std::unique_ptr<TsSpreadFormatData>> list_;
  TsSpreadFormatData* cachedData_ = nullptr;
  TsSpreadFormatID cachedID_ = -1;
};

// Fills a registry with the eleven built-in formats in their fixed order.
void RegisterBuiltinSpreadFormats(TsSpreadFormatRegistry& registry);

// The part of the built-in table that the formats layer provides. It is installed at start-up,
// before the registry is first used; without it only the text formats are registered.
using TsSpreadFormatTable = void (*)(TsSpreadFormatRegistry& registry);
void InstallBuiltinFormatModules(TsSpreadFormatTable table);
TsSpreadFormatTable BuiltinFormatModules();

// The one registry of the process, built-ins registered on first use.
TsSpreadFormatRegistry& SpreadFormatRegistry();

TsSpreadFormatID RegisterSpreadFormat(TsSpreadFormatID id, TsSpreadReaderClass reader,
                                      TsSpreadWriterClass writer, const std::string& formatName,
                                      const std::string& technicalName,
                                      const std::vector<std::string>& extensions);
TsSpreadReaderClass GetSpreadReaderClass(TsSpreadFormatID id);
TsSpreadWriterClass GetSpreadWriterClass(TsSpreadFormatID id);
std::string GetSpreadFormatExt(TsSpreadFormatID id);
TsSpreadFormatIDArray GetSpreadFormats(TsSpreadFormatMode mode,
                                       const std::vector<TsSpreadFormatID>& priorities = {});
TsSpreadFormatIDArray GetSpreadFormatsFromFileName(TsSpreadFormatMode mode,
                                                   const std::string& fileName,
                                                   TsSpreadFormatID priority = -1);

// A reader (writer) of the registered format, made for the workbook. Raises
// EReVuriradedozReader "Tried to read a spreadsheet using an unsupported format" (the writer
// twin likewise) when the format has none.
std::unique_ptr<TsBasicSpreadReader> CreateSpreadReader(TsWorkbook* workbook,
                                                        TsSpreadFormatID formatID);
std::unique_ptr<TsBasicSpreadWriter> CreateSpreadWriter(TsWorkbook* workbook,
                                                        TsSpreadFormatID formatID);

}  // namespace orla
