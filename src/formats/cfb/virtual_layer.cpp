/*
 * Resolves "/"-separated paths through a tree of mounted layers and turns the files they open into
 * streams. FindLayer picks the layer that serves a path; OpenHandle opens the remaining path there
 * and pairs that layer with its handle number, so later reads, writes and seeks go straight to it
 * without another search. CopyFile and TVirtualLayer_Stream work on such pairs, while FileExists
 * works from a folder listing. The layers of a tree share the root's lock, taken here only for
 * mounting and path search. A stream keeps bare layer pointers, so it must be gone before its
 * layer is.
 */
#include "orla/formats/cfb/virtual_layer.h"

#include <algorithm>
#include <vector>

namespace orla {

// ---------------------------------------------------------------------------------------------
// Paths and masks

std::string NormalizeVirtualPath(std::string_view path) {
  std::string p(path);
  // The closing "/" comes first: it keeps front() off an empty string and lets the "../" test
  // below see a final "..".
  if (p.empty() || p.back() != '/') p += '/';
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (const size_t dot = p.find("/./"); dot != std::string::npos) p.erase(dot + 1, 2);
  if (p.find("../") == std::string::npos) return p;
  std::vector<std::string> parts = SplitVirtualPath(p);
  // From the last component back: each ".." goes and takes one more component before it
  // with it, so "../.." removes two.
  size_t pending = 0;
  // "/a/b/../c" keeps "c", drops ".." and then "b", and gives "/a/c/". A ".." with nothing left
  // before it is simply dropped, so "/../a" gives "/a/".
  for (size_t k = parts.size(); k-- > 0;) {
    if (parts[k] == "..") {
      parts.erase(parts.begin() + static_cast<ptrdiff_t>(k));
      ++pending;
    } else if (pending > 0) {
      parts.erase(parts.begin() + static_cast<ptrdiff_t>(k));
      --pending;
    }
  }
  std::string out = "/";
  for (const std::string& c : parts) {
    out += c;
    out += '/';
  }
  return out;
}

std::vector<std::string> SplitVirtualPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

void SplitFolderAndName(std::string_view path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  // Without a "/" the whole path counts as folder and the name stays empty, so a file of the root
  // has to be given as "/Book", not "Book".
  if (slash == std::string_view::npos) {
    folder = std::string(path);
    name.clear();
    return;
  }
  folder = std::string(path.substr(0, slash + 1));
  name = std::string(path.substr(slash + 1));
}

// Walks mask and name together, i and j being stepped at the top of the loop, which is why the
// star steps one of them back to stay in place. For "*.x" and "a.x" the star takes "a", stops at
// "." and leaves it to the mask's own ".". That first stop is final: "*.x" does not match "a.b.x",
// because "x" then meets "b".
bool TMaskFile::Matches(std::string_view name) const {
  const std::string& M = mask_;
  const size_t m = M.size(), n = name.size();
  if (m == 0) return n == 0;
  // 1-based positions; one pass, the star never backtracks.
  size_t i = 0, j = 0;
  bool failed = false;
  for (;;) {
    if (++i > m) break;
    if (++j > n) break;
    const char c = M[i - 1];
    const char d = name[j - 1];
    if (c == '*') {
      if (i == m) {
        j = n;  // the star takes the rest of the name
      } else if (M[i] != d) {
        if (j < n) --i;  // the star takes this character; try it again on the next one
      } else if (j > 1) {
        --j;  // the next mask character is compared with this name character
      }
    } else if (c != '?') {
      // A "?" in the name also passes, whatever the mask character.
      if (c != d && d != '?') {
        failed = true;
        break;
      }
    }
  }
  if (failed) return false;
  // With the mask used up, the name must be used up too. If the name ran out first, only a single
  // closing star may be left, as in "a*" against "a".
  if (i > m) return j >= n;
  return i == m && M[m - 1] == '*';
}

// ---------------------------------------------------------------------------------------------
// TVirtualLayer

TVirtualLayer::TVirtualLayer(TStream* host, bool ownsHost) : ownsHost_(ownsHost), host_(host) {
  if (host_) host_->SetPosition(0);
}

TVirtualLayer::~TVirtualLayer() {
  // All mounted layers are told, last one first, before the first of them is freed; the host goes
  // after them, so it is still there during both steps.
  for (size_t k = mounts_.size(); k-- > 0;) mounts_[k].Layer->Unmounted();
  while (!mounts_.empty()) mounts_.pop_back();
  if (ownsHost_) delete host_;
}

// Climbs to the root, whose recursive mutex serves the whole tree, so one thread may nest calls. A
// layer must not be mounted between its own Lock and Unlock: the new parent would make Unlock
// release a different mutex.
void TVirtualLayer::Lock() {
  if (parent_)
    parent_->Lock();
  else
    lock_.lock();
}

void TVirtualLayer::Unlock() {
  if (parent_)
    parent_->Unlock();
  else
    lock_.unlock();
}

void TVirtualLayer::AddMountPoint(const std::string& path, std::unique_ptr<TVirtualLayer> layer) {
  Lock();
  layer->parent_ = this;
  layer->mountPath_ = NormalizeVirtualPath(path);
  // Braces evaluate left to right, so the path is copied before the layer pointer is moved away.
  mounts_.push_back({layer->mountPath_, std::move(layer)});
  Unlock();
}

// Tries prefixes from "/" upwards and starts again inside the layer found, so the shortest
// matching mount path wins, and the earlier mount among equal ones. With a layer at "/a/",
// "/a/b/c" gives that layer and "/b/c". When no mount matches, rest stays exactly as passed in,
// not normalised; after a descent it has no closing "/" unless it is just "/".
TVirtualLayer* TVirtualLayer::FindLayer(const std::string& path, std::string& rest) {
  Lock();
  TVirtualLayer* layer = this;
  rest = path;
  std::vector<std::string> parts = SplitVirtualPath(NormalizeVirtualPath(path));
  bool descended = true;
  while (descended && !layer->mounts_.empty()) {
    descended = false;
    std::string prefix = "/";
    for (size_t k = 0; k <= parts.size() && !descended; ++k) {
      if (k > 0) {
        prefix += parts[k - 1];
        prefix += '/';
      }
      for (TVirtualMountPoint& mp : layer->mounts_) {
        if (mp.Path != prefix) continue;
        layer = mp.Layer.get();
        parts.erase(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(k));
        rest.assign(1, '/');
        for (size_t r = 0; r < parts.size(); ++r) {
          if (r) rest += '/';
          rest += parts[r];
        }
        descended = true;
        break;
      }
    }
  }
  Unlock();
  return layer;
}

TVirtualFileHandle TVirtualLayer::OpenHandle(const std::string& path, uint16_t mode) {
  std::string rest;
  TVirtualLayer* layer = FindLayer(path, rest);
  const TVirtualHandle h = layer->OpenFile(rest, mode);
  if (h == 0) return {};
  return {layer, h};
}

bool TVirtualLayer::CloseHandle(TVirtualFileHandle& h) {
  if (!h.Layer) return false;
  const bool ok = h.Layer->CloseFile(h.Handle);
  // Cleared even when the layer returns false, so a second close does not reach the layer with an
  // old number.
  h = {};
  return ok;
}

int64_t TVirtualLayer::ReadHandle(const TVirtualFileHandle& h, void* buffer, int64_t count) {
  return h.Layer ? h.Layer->Read(h.Handle, buffer, count) : 0;
}

int64_t TVirtualLayer::WriteHandle(const TVirtualFileHandle& h, const void* buffer, int64_t count) {
  return h.Layer ? h.Layer->Write(h.Handle, buffer, count) : 0;
}

int64_t TVirtualLayer::SeekHandle(const TVirtualFileHandle& h, int64_t offset, uint16_t origin) {
  // An empty handle gives -1 here, since 0 is a valid position; reads, writes and sizes give 0.
  return h.Layer ? h.Layer->Seek(h.Handle, offset, origin) : -1;
}

int64_t TVirtualLayer::HandleSize(const TVirtualFileHandle& h) {
  return h.Layer ? h.Layer->GetFileSize(h.Handle) : 0;
}

bool TVirtualLayer::FileExists(const std::string& path) {
  std::string folder, name;
  SplitFolderAndName(path, folder, name);
  std::string rest;
  TVirtualLayer* layer = FindLayer(folder, rest);
  const TVirtualLayer_FolderList list = layer->FindFiles(rest, name);
  // The name served as a mask, so wildcards in it may have listed other items; only an equal name
  // counts. Folders count as well as files.
  return std::any_of(list.Items.begin(), list.Items.end(),
                     [&](const TVirtualLayer_Item& item) { return item.Name == name; });
}

bool TVirtualLayer::CopyFile(const std::string& source, const std::string& target) {
  TVirtualFileHandle in = OpenHandle(source, fmOpenRead);
  if (!in) return false;
  TVirtualFileHandle out = OpenHandle(target, fmCreate);
  if (!out) {
    CloseHandle(in);
    return false;
  }
  bool ok = true;
  char block[1024];
  // The size is taken once, before the first block: 2500 bytes go as 1024, 1024 and 452. An empty
  // source skips the loop and succeeds.
  for (int64_t left = HandleSize(in); left > 0 && ok;) {
    const int64_t want = std::min<int64_t>(left, sizeof block);
    ok = ReadHandle(in, block, want) == want && WriteHandle(out, block, want) == want;
    left -= want;
  }
  CloseHandle(in);
  CloseHandle(out);
  return ok;
}

bool TVirtualLayer::MoveFile(const std::string& source, const std::string& target) {
  const bool ok = CopyFile(source, target);
  if (ok)
    DeleteFile(source);
  else
    DeleteFile(target);
  return ok;
}

bool TVirtualLayer::MoveFileAcross(const std::string& source, const std::string& target) {
  std::string restSource, restTarget;
  TVirtualLayer* a = FindLayer(source, restSource);
  TVirtualLayer* b = FindLayer(target, restTarget);
  // Both paths lie in the same mounted layer, so its own MoveFile, which it may override, gets
  // them relative to its mount.
  if (a == b && a != this) return a->MoveFile(restSource, restTarget);
  return MoveFile(source, target);
}

bool TVirtualLayer::CopyFileAcross(const std::string& source, const std::string& target) {
  std::string restSource, restTarget;
  TVirtualLayer* a = FindLayer(source, restSource);
  TVirtualLayer* b = FindLayer(target, restTarget);
  if (a == b && a != this) return a->CopyFile(restSource, restTarget);
  // Between two layers the full paths are kept, and OpenHandle finds the layer for each side.
  return CopyFile(source, target);
}

std::unique_ptr<TStream> TVirtualLayer::OpenStream(const std::string& path, uint16_t mode) {
  try {
    // Only EStreamError, which the constructor raises for a missing handle, becomes a null result;
    // other exceptions pass through.
    return std::make_unique<TVirtualLayer_Stream>(this, path, mode);
  } catch (const EStreamError&) {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// TVirtualLayer_Stream

TVirtualLayer_Stream::TVirtualLayer_Stream(TVirtualLayer* layer, const std::string& path,
                                           uint16_t mode)
    : layer_(layer), path_(path) {
  handle_ = layer_->OpenHandle(path, mode);
  if (!handle_) throw EStreamError("Unable to open " + path);
}

TVirtualLayer_Stream::~TVirtualLayer_Stream() {
  if (handle_) {
    try {
      layer_->CloseHandle(handle_);
    } catch (...) {
      // A destructor cannot report; Close() is the way to see the failure.
    }
  }
}

// Empties handle_, after which the destructor has nothing to close, reads and writes return 0 and
// Seek returns -1.
bool TVirtualLayer_Stream::Close() { return handle_ ? layer_->CloseHandle(handle_) : false; }

int64_t TVirtualLayer_Stream::Read(void* buffer, int64_t count) {
  return layer_->ReadHandle(handle_, buffer, count);
}

int64_t TVirtualLayer_Stream::Write(const void* buffer, int64_t count) {
  return layer_->WriteHandle(handle_, buffer, count);
}

int64_t TVirtualLayer_Stream::Seek(int64_t offset, TSeekOrigin origin) {
  // Layers take the origin as a number: 0 from the start, 1 from the current position, 2 from the
  // end.
  const uint16_t o = origin == soCurrent ? 1 : origin == soEnd ? 2 : 0;
  return layer_->SeekHandle(handle_, offset, o);
}

// A seek by 0 from the current position moves nothing; it relies on the layer's Seek returning the
// resulting position.
int64_t TVirtualLayer_Stream::GetPosition() { return layer_->SeekHandle(handle_, 0, 1); }

}  // namespace orla
