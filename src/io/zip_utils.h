// ZIP archives through streams: read one named member of an archive into a stream, list the
// members, and write an archive from named entries. Members never go to paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"

struct zip;

namespace orla {

// No member may inflate to more than this (declared size and bytes actually produced).
inline constexpr uint64_t kMaxUnzippedMemberSize = uint64_t{1} << 30;
// Deflate cannot expand data by more than about 1032:1; more than this is a forged member.
inline constexpr uint64_t kMaxInflateRatio = 1100;

// Smaller members inflate on the reading thread: a thread would cost more than it saves.
inline constexpr uint64_t kInflateAheadMin = uint64_t{1} << 18;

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
  // A read-only stream that inflates the member in 64 KiB steps as it is read, under the
  // same limits as UnzipFile (checked while reading); nullptr when there is no such member.
  // The unzipper must outlive the stream.
  std::unique_ptr<TStream> OpenMember(const std::string& entryName,
                                      uint64_t maxSize = kMaxUnzippedMemberSize);
  // As OpenMember, but a deflated member of kInflateAheadMin bytes or more inflates on a
  // second thread into a bounded queue of buffers while the caller reads (the compressed
  // bytes are copied first, so the unzipper stays free for other members). Errors reach the
  // reader as OpenMember raises them, where the data end; the thread ends with the stream.
  std::unique_ptr<TStream> OpenMemberAhead(const std::string& entryName,
                                           uint64_t maxSize = kMaxUnzippedMemberSize);

 private:
  TStream& archive_;
  zip* zip_ = nullptr;
};

// Reads one member into target and sets target's position back to where it was (so a fresh
// memory stream is ready to be read from 0). False when the member does not exist.
bool UnzipToStream(TStream& archive, const std::string& entryName, TStream& target,
                   uint64_t maxSize = kMaxUnzippedMemberSize);

// Default deflate level of written archives: fast, the parts are large and repetitive.
inline constexpr int kZipWriteLevel = 2;

// Writes an archive. Either stream entries one after the other (Open, then BeginEntry /
// Write / EndEntry per member, then Close): each member is deflated while it is written and
// never held whole; or collect entries with AddEntry and write them all with SaveToStream.
// The target must be seekable (sizes are patched into each local header).
class TStreamZipper {
 public:
  TStreamZipper() = default;
  ~TStreamZipper();
  TStreamZipper(const TStreamZipper&) = delete;
  TStreamZipper& operator=(const TStreamZipper&) = delete;

  void Open(TStream& target);
  // A stored entry (compress false) has no extra field, as the OpenDocument "mimetype" needs.
  // zip64 must be set when the member may reach 4 GiB: the decision is made here.
  void BeginEntry(const std::string& name, bool compress = true, bool zip64 = false,
                  int level = kZipWriteLevel);
  void Write(const void* data, size_t size);
  void Write(std::string_view data) { Write(data.data(), data.size()); }
  void EndEntry();
  // Writes the central directory; the target then holds the whole archive.
  void Close();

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
  void* zip_ = nullptr;     // the open archive of the streaming form
  bool inEntry_ = false;
  TStream* target_ = nullptr;
};

}  // namespace orla
