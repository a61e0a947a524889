// Moving one whole stream in or out of a compound file: the BIFF5 and BIFF8 formats keep their
// record stream as "Book" or "Workbook" of a compound file and reach the container only here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/cfb/stream_bytes.h"

namespace orla {

// The document's stream: a memory stream after ReadOLEStream, with the names of the entries
// (streams and storages) beside it in the root.
struct TOLEDocument {
  std::unique_ptr<TStream> Stream;
  std::vector<std::string> RootEntries;
  // Small streams of the root read beside the document's (property sets): their names are
  // set before ReadOLEStream, their bytes come back at the same places ("" when a stream is
  // missing or larger than kMaxSideStreamSize). A damaged side stream never stops the read:
  // what it holds up to the damage comes back, and Notes says what was left out.
  std::vector<std::string> SideNames;
  std::vector<std::string> SideData;
  // What the read went past rather than refused (an odd header, a root entry or a side
  // stream shorter than its size), one line each for the reader's error log.
  std::vector<std::string> Notes;
};
inline constexpr int64_t kMaxSideStreamSize = int64_t{1} << 20;

// A small stream written into the root beside the document's; with a path ("A/B/c") it goes
// into storages named before it. Folder: an empty storage instead of a stream, with ClassId
// (16 bytes, or empty for none).
struct TOLESideStream {
  TOLESideStream(std::string name, std::string_view bytes, bool folder = false,
                 std::string_view classId = {})
      : Name(std::move(name)), Bytes(bytes), Folder(folder), ClassId(classId) {}
  std::string Name;
  std::string_view Bytes;
  bool Folder = false;
  std::string_view ClassId;
};

// One entry of a storage copied whole: by its path below the root ("S/VBA/dir"), a storage
// (with its class id) before the entries it holds.
struct TOLETreeEntry {
  std::string Path;
  bool Folder = false;
  std::string Bytes;    // a stream's
  std::string ClassId;  // 16 bytes, a storage's
};

// Copies the storage name of the root of the compound file on source, and all it holds, into
// entries. False, with the reason in error, when there is no such storage, when it holds more
// than maxBytes bytes or maxEntries entries, or nests deeper than 32, or when an entry is
// damaged (a stream longer than its chain); entries is then empty.
bool ReadOLETree(TStream& source, const std::string& name, std::vector<TOLETreeEntry>& entries,
                 uint64_t maxBytes, size_t maxEntries, std::string& error);

// One piece of a document being written: a span of bytes, or (when Stream is set) a stream
// read from its start to its end.
struct TOLEDocumentPiece {
  std::span<const uint8_t> Bytes;
  TStream* Stream = nullptr;
};

class TOLEStorage {
 public:
  // Replaces fileName only by a complete compound file; without overwrite an existing file
  // raises EFCreateError "File "%s" already exists.".
  void WriteOLEFile(const std::string& fileName, TOLEDocument& document, bool overwrite,
                    const std::string& streamName);
  void WriteOLEFile(const std::string& fileName, std::span<const TOLEDocumentPiece> pieces,
                    bool overwrite, const std::string& streamName);
  // A new compound file on target whose one stream streamName holds the whole document stream.
  void WriteOLEStream(TStream& target, TOLEDocument& document, const std::string& streamName);
  void WriteOLEStream(TStream& target, std::span<const TOLEDocumentPiece> pieces,
                      const std::string& streamName,
                      std::span<const TOLESideStream> sideStreams = {});
  // Copies the stream streamName of the compound file on source into a new memory stream of
  // the document. A source that is no compound file, or has no such stream, copies nothing
  // and raises nothing; a damaged one raises EReVuriradedozReader, and so does an encrypted
  // document without the stream (kEncryptedFileMessage).
  void ReadOLEStream(TStream& source, TOLEDocument& document, const std::string& streamName);
  // The same, with the stream's bytes put in bytes instead of document.Stream (left empty):
  // the way a reader that only looks at the bytes takes a large stream.
  void ReadOLEStream(TStream& source, TOLEDocument& document, const std::string& streamName,
                     TOLEBytes& bytes);
};

// True when the stream holds a compound file with a file at path ("/Book", "/Workbook"). The
// stream is read from its start; a damaged file raises EReVuriradedozReader.
bool OLEFileExists(TStream& stream, const std::string& path);
// True when the stream holds a compound file that wraps an encrypted document (the streams
// "EncryptionInfo" and "EncryptedPackage": a password-protected .xlsx). Read as OLEFileExists.
bool OLEEncryptedPackage(TStream& stream);

}  // namespace orla
