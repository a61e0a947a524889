// A small virtual file system over one host stream: paths with "/" separators, files opened by
// path and used through numeric handles, folder listings filtered by a wildcard mask, and a
// stream class that turns an open file into an ordinary TStream. A concrete layer (the OLE
// layer) implements the file operations; the framework normalises paths, finds the layer that
// serves a path and derives existence tests and copies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orla/base/streams.h"

namespace orla {

class TVirtualLayer;

// A layer's own file handle; 0 is never valid.
using TVirtualHandle = uint32_t;

// One entry of a folder listing.
struct TVirtualLayer_Item {
  std::string Name;  // UTF-8
  int64_t Size = 0;
  bool IsFolder = false;
};

struct TVirtualLayer_FolderList {
  std::string Path;
  std::vector<TVirtualLayer_Item> Items;
};

// A handle given out by the framework: the layer that serves the file and its own handle.
struct TVirtualFileHandle {
  TVirtualLayer* Layer = nullptr;
  TVirtualHandle Handle = 0;
  explicit operator bool() const { return Layer != nullptr && Handle != 0; }
};

// Case-sensitive wildcard mask ("*" any run, "?" any one character), matched in one
// left-to-right pass without backtracking.
class TMaskFile {
 public:
  explicit TMaskFile(std::string mask) : mask_(std::move(mask)) {}
  bool Matches(std::string_view name) const;

 private:
  std::string mask_;
};

// Ends with "/", starts with "/", drops the first "/./" and resolves "..".
std::string NormalizeVirtualPath(std::string_view path);
// The non-empty parts between "/" characters.
std::vector<std::string> SplitVirtualPath(std::string_view path);
// At the last "/": the folder up to and including it, and the name after it.
void SplitFolderAndName(std::string_view path, std::string& folder, std::string& name);

class TVirtualLayer {
 public:
  // The host stream is moved to position 0; it is freed with the layer only when owned.
  explicit TVirtualLayer(TStream* host, bool ownsHost = false);
  virtual ~TVirtualLayer();
  TVirtualLayer(const TVirtualLayer&) = delete;
  TVirtualLayer& operator=(const TVirtualLayer&) = delete;

  virtual bool Mount() { return true; }
  // mode: fmOpenRead, fmOpenWrite, fmOpenReadWrite or fmCreate. 0 on failure.
  virtual TVirtualHandle OpenFile(const std::string& path, uint16_t mode) = 0;
  virtual bool CloseFile(TVirtualHandle handle) = 0;
  virtual TVirtualLayer_FolderList FindFiles(const std::string& path, const std::string& mask) = 0;
  virtual int64_t Seek(TVirtualHandle handle, int64_t offset, uint16_t origin) = 0;
  virtual int64_t Read(TVirtualHandle handle, void* buffer, int64_t count) = 0;
  virtual int64_t Write(TVirtualHandle handle, const void* buffer, int64_t count) = 0;
  virtual int64_t GetFileSize(TVirtualHandle handle) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  virtual bool MakeFolder(const std::string& path) = 0;
  virtual bool RemoveFolder(const std::string& path) = 0;
  virtual bool RenameFile(const std::string& source, const std::string& target) = 0;

  // Blocks of 1024 bytes; false on a short transfer or when either file cannot be opened.
  virtual bool CopyFile(const std::string& source, const std::string& target);
  // Copy, then delete the source (or the target when the copy failed).
  virtual bool MoveFile(const std::string& source, const std::string& target);
  virtual void Lock();
  virtual void Unlock();
  // True when the path's folder lists an item with exactly that name.
  virtual bool FileExists(const std::string& path);
  virtual bool MoveFileAcross(const std::string& source, const std::string& target);
  virtual bool CopyFileAcross(const std::string& source, const std::string& target);
  // Called on a mounted layer before its parent frees it.
  virtual void Unmounted() {}

  // Mounts a layer at a path of this one (the layer is owned from now on).
  void AddMountPoint(const std::string& path, std::unique_ptr<TVirtualLayer> layer);
  // The layer that serves a path and the path inside it.
  TVirtualLayer* FindLayer(const std::string& path, std::string& rest);

  // A stream on the file, or nothing when it cannot be opened.
  std::unique_ptr<TStream> OpenStream(const std::string& path, uint16_t mode);

  // The handle-pair operations used by the layer stream.
  TVirtualFileHandle OpenHandle(const std::string& path, uint16_t mode);
  bool CloseHandle(TVirtualFileHandle& h);
  int64_t ReadHandle(const TVirtualFileHandle& h, void* buffer, int64_t count);
  int64_t WriteHandle(const TVirtualFileHandle& h, const void* buffer, int64_t count);
  int64_t SeekHandle(const TVirtualFileHandle& h, int64_t offset, uint16_t origin);
  int64_t HandleSize(const TVirtualFileHandle& h);

  TStream* Host() const { return host_; }
  const std::string& MountPath() const { return mountPath_; }

 protected:
  struct TVirtualMountPoint {
    std::string Path;  // normalised
    std::unique_ptr<TVirtualLayer> Layer;
  };
  std::vector<TVirtualMountPoint> mounts_;
  std::recursive_mutex lock_;
  bool ownsHost_;
  TVirtualLayer* parent_ = nullptr;
  TStream* host_;
  std::string mountPath_;
};

// A file of a layer as a byte stream.
class TVirtualLayer_Stream : public TStream {
 public:
  // Raises EStreamError "Unable to open <path>" when the layer gives no handle.
  TVirtualLayer_Stream(TVirtualLayer* layer, const std::string& path, uint16_t mode);
  ~TVirtualLayer_Stream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetPosition() override;
  // Closes the file now; false when the layer refused.
  bool Close();

 private:
  TVirtualLayer* layer_;
  TVirtualFileHandle handle_;
  std::string path_;
};

}  // namespace orla
