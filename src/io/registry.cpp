/*
 * Keeps the list of spreadsheet formats and creates their readers and writers. The one registry is
 * built on first use, filled with the built-in formats, and reached through the free functions at
 * the end. Look-ups by id go through a one-entry cache, while queries by mode or file name walk
 * the list, whose order decides the order of the ids returned. Even queries can write to the list
 * or the cache, so calls from several threads need synchronisation by the caller.
 */
#include "orla/io/registry.h"

#include "orla/model/header_footer_parser.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace orla {

namespace {
// A mode other than read or write accepts every format, whichever classes it was registered with.
bool Usable(const TsSpreadFormatData& d, TsSpreadFormatMode mode) {
  if (mode == sfmRead) return static_cast<bool>(d.ReaderClass);
  if (mode == sfmWrite) return static_cast<bool>(d.WriterClass);
  return true;
}
}  // namespace

// All checks come before Add, so a refused registration leaves the list unchanged. sfidUser may be
// passed repeatedly, as each such format receives an id of its own; callers must keep the returned
// id, because the one they passed does not find the format.
TsSpreadFormatID TsSpreadFormatRegistry::Register(TsSpreadFormatID id, TsSpreadReaderClass reader,
                                                  TsSpreadWriterClass writer,
                                                  const std::string& formatName,
                                                  const std::string& technicalName,
                                                  const std::vector<std::string>& extensions) {
  if (id != sfidUser && IndexOfID(id) >= 0)
    throw std::runtime_error("[RegisterSpreadFormat] Spreadsheet format is already registered.");
  if (extensions.empty())
    throw std::runtime_error("[RegisterSpreadFormat] File extensions needed for registering a file format.");
  if (formatName.empty() || technicalName.empty())
    throw std::runtime_error("[RegisterSpreadFormat] File format name is not specified.");
  int index = Add(std::make_unique<TsSpreadFormatData>(id, reader, writer, formatName,
                                                       technicalName, extensions));
  TsSpreadFormatData& entry = *list_[static_cast<size_t>(index)];
  if (id == sfidUser) {
    // The id is derived from the list position: index 3 gives -14, index 10 gives -21 and index 11
    // gives -11. Index 21 would give -21 again, so if that is taken the loop below moves on to
    // -22.
    int n = index <= 10 ? index + 11 : index;
    TsSpreadFormatID userID = -n;
    // Past the range the numbering scheme covers, keep ids distinct.
    while (IndexOfID(userID) >= 0) --userID;
    entry.FormatID = userID;
    if (cachedID_ == userID) cachedData_ = &entry;
  }
  return entry.FormatID;
}

int TsSpreadFormatRegistry::Add(std::unique_ptr<TsSpreadFormatData> data) {
  list_.push_back(std::move(data));
  return static_cast<int>(list_.size()) - 1;
}

int TsSpreadFormatRegistry::IndexOfID(TsSpreadFormatID id) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i]->FormatID == id) return static_cast<int>(i);
  return -1;
}

// Only a hit is remembered; a miss resets the cache, so asking for an unknown id searches the list
// each time. The cached pointer survives reordering because the list holds its entries through
// unique_ptr, and moving those leaves the entries where they are.
TsSpreadFormatData* TsSpreadFormatRegistry::FindFormat(TsSpreadFormatID id) {
  if (id == cachedID_) return cachedData_;
  int i = IndexOfID(id);
  if (i < 0) {
    cachedData_ = nullptr;
    cachedID_ = -1;
  } else {
    cachedData_ = list_[static_cast<size_t>(i)].get();
    cachedID_ = id;
  }
  return cachedData_;
}

// An empty class comes back both for an unknown id and for a format registered without a reader,
// so callers have to test it before creating anything.
TsSpreadReaderClass TsSpreadFormatRegistry::GetReaderClass(TsSpreadFormatID id) {
  TsSpreadFormatData* d = FindFormat(id);
  return d ? d->ReaderClass : TsSpreadReaderClass{};
}

TsSpreadWriterClass TsSpreadFormatRegistry::GetWriterClass(TsSpreadFormatID id) {
  TsSpreadFormatData* d = FindFormat(id);
  return d ? d->WriterClass : TsSpreadWriterClass{};
}

// The extension registered first is the default one, so the order given to Register matters.
std::string TsSpreadFormatRegistry::GetDefaultExtension(TsSpreadFormatID id) {
  TsSpreadFormatData* d = FindFormat(id);
  return d && d->ExtensionCount() > 0 ? d->GetFileExtension(0) : std::string();
}

TsSpreadFormatIDArray TsSpreadFormatRegistry::GetFormats(
    TsSpreadFormatMode mode, const std::vector<TsSpreadFormatID>& priorities) {
  // Going backwards puts the first priority at the very front: A B C D with priorities C, D
  // becomes D A B C and then C D A B. The new order stays in the registry and shapes later queries
  // too.
  for (auto it = priorities.rbegin(); it != priorities.rend(); ++it) {
    int i = IndexOfID(*it);
    if (i < 0) throw std::out_of_range("List index (-1) out of bounds");
    // The entry is moved out before the erase, which would otherwise destroy it.
    auto entry = std::move(list_[static_cast<size_t>(i)]);
    list_.erase(list_.begin() + i);
    list_.insert(list_.begin(), std::move(entry));
  }
  TsSpreadFormatIDArray ids;
  ids.reserve(list_.size());
  for (const auto& d : list_)
    if (Usable(*d, mode)) ids.push_back(d->FormatID);
  return ids;
}

// The priority format is swapped to the front only for this query and swapped back afterwards; -1
// means no priority. It still has to match the extension to be returned. An extension that no
// usable format has gives an empty list.
TsSpreadFormatIDArray TsSpreadFormatRegistry::GetFormatsFromFileName(TsSpreadFormatMode mode,
                                                                     const std::string& fileName,
                                                                     TsSpreadFormatID priority) {
  const std::string ext = AsciiLower(ExtractFileExt(fileName));
  int p = -1;
  if (priority != -1) {
    p = IndexOfID(priority);
    if (p < 0) throw std::out_of_range("List index (-1) out of bounds");
    std::swap(list_[0], list_[static_cast<size_t>(p)]);
  }
  TsSpreadFormatIDArray ids;
  for (const auto& d : list_) {
    if (!Usable(*d, mode)) continue;
    for (const auto& e : d->FileExtensions)
      if (AsciiLower(e) == ext) ids.push_back(d->FormatID);
  }
  if (p >= 0) std::swap(list_[0], list_[static_cast<size_t>(p)]);
  return ids;
}

// ---------------------------------------------------------------------------------------------

namespace {
std::atomic<TsSpreadFormatTable> gFormatModules{nullptr};
}  // namespace

// The release store pairs with the acquire load below, so a thread that sees the table also sees
// what was written before it was installed. Until then the load returns null.
void InstallBuiltinFormatModules(TsSpreadFormatTable table) {
  gFormatModules.store(table, std::memory_order_release);
}

TsSpreadFormatTable BuiltinFormatModules() {
  return gFormatModules.load(std::memory_order_acquire);
}

// The static initialiser runs once, even with several threads calling. The registry is never
// deleted, so it can still be used while other static objects are destroyed at exit. Built-in
// formats must register through the reference passed to them: calling this function again during
// the initialisation is undefined behaviour.
TsSpreadFormatRegistry& SpreadFormatRegistry() {
  static TsSpreadFormatRegistry* registry = [] {
    InstallHeaderFooterImageQuery();
    auto* r = new TsSpreadFormatRegistry;
    RegisterBuiltinSpreadFormats(*r);
    return r;
  }();
  return *registry;
}

// Reaching the registry registers the built-in formats first, so an id already taken by one of
// them is refused here.
TsSpreadFormatID RegisterSpreadFormat(TsSpreadFormatID id, TsSpreadReaderClass reader,
                                      TsSpreadWriterClass writer, const std::string& formatName,
                                      const std::string& technicalName,
                                      const std::vector<std::string>& extensions) {
  return SpreadFormatRegistry().Register(id, reader, writer, formatName, technicalName, extensions);
}

TsSpreadReaderClass GetSpreadReaderClass(TsSpreadFormatID id) {
  return SpreadFormatRegistry().GetReaderClass(id);
}

TsSpreadWriterClass GetSpreadWriterClass(TsSpreadFormatID id) {
  return SpreadFormatRegistry().GetWriterClass(id);
}

std::string GetSpreadFormatExt(TsSpreadFormatID id) {
  return SpreadFormatRegistry().GetDefaultExtension(id);
}

TsSpreadFormatIDArray GetSpreadFormats(TsSpreadFormatMode mode,
                                       const std::vector<TsSpreadFormatID>& priorities) {
  return SpreadFormatRegistry().GetFormats(mode, priorities);
}

TsSpreadFormatIDArray GetSpreadFormatsFromFileName(TsSpreadFormatMode mode,
                                                   const std::string& fileName,
                                                   TsSpreadFormatID priority) {
  return SpreadFormatRegistry().GetFormatsFromFileName(mode, fileName, priority);
}

// An unknown id and a format that can only be written raise the same error.
std::unique_ptr<TsBasicSpreadReader> CreateSpreadReader(TsWorkbook* workbook,
                                                        TsSpreadFormatID formatID) {
  const TsSpreadReaderClass cls = GetSpreadReaderClass(formatID);
  if (!cls) throw EReVuriradedozReader("Tried to read a spreadsheet using an unsupported format");
  return cls.Create(workbook);
}

std::unique_ptr<TsBasicSpreadWriter> CreateSpreadWriter(TsWorkbook* workbook,
                                                        TsSpreadFormatID formatID) {
  const TsSpreadWriterClass cls = GetSpreadWriterClass(formatID);
  if (!cls) throw EReVuriradedozWriter("Tried to write a spreadsheet using an unsupported format");
  return cls.Create(workbook);
}

}  // namespace orla
