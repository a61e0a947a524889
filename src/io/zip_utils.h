// ZIP archives through streams: read one named member of an archive into a stream, list the
// members, and write an archive from named entries. Members never go to paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "base/streams.h"

struct zip;

namespace orla {

// No member may inflate to more than this (declared size and bytes actually produced).
inline constexpr uint64_t kMaxUnzippedMemberSize = uint64_t{1} << 30;
// Deflate cannot expand data by more than about 1032:1; more than this is a forged member.
inline constexpr uint64_t kMaxInflateRatio = 1100;

// Reads the archive in a stream (not owned; it must outlive the unzipper). A stream that is
// not a readable ZIP archive raises EReVuriradedozReader.
class TStreamUnzipper {
 public:
  explicit TStreamUnzipper(TStream& archive);
  ~TStreamUnzipper();
  TStreamUnzipper(const TStreamUnzipper&) = delete;
  TStreamUnzipper& operator=(const TStreamUnzipper&) = delete;

  // Decompresses the member into target at its current position. False when there is no
  // such member (target untouched); a damaged member, a lying size or one beyond maxSize
  // raises EReVuriradedozReader.
  bool UnzipFile(const std::string& entryName, TStream& target,
                 uint64_t maxSize = kMaxUnzippedMemberSize);
  bool HasEntry(const std::string& entryName);
  std::vector<std::string> EntryNames();

 private:
  TStream& archive_;
  zip* zip_ = nullptr;
};

// Reads one member into target and sets target's position back to where it was (so a fresh
// memory stream is ready to be read from 0). False when the member does not exist.
bool UnzipToStream(TStream& archive, const std::string& entryName, TStream& target,
                   uint64_t maxSize = kMaxUnzippedMemberSize);

// Collects entries and writes them as one archive, in the order added.
class TStreamZipper {
 public:
  TStreamZipper() = default;
  // data is written as given; compress false stores it (as the OpenDocument "mimetype").
  void AddEntry(const std::string& name, std::string data, bool compress = true);
  // The whole stream, read from its start when the archive is written; it must outlive
  // SaveToStream.
  void AddEntry(const std::string& name, TStream& data, bool compress = true);
  void SaveToStream(TStream& target);

 private:
  struct Entry {
    std::string name;
    std::string data;
    TStream* stream = nullptr;
    bool compress = true;
  };
  std::vector<Entry> entries_;
};

}  // namespace orla
