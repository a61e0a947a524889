/*
 * Stores a document stream, with optional side streams and folders, in a new compound file and
 * reads such streams back. Each function that touches a compound file builds its own layer over
 * the caller's stream. Writing formats the target, fills the main stream, then adds the side items
 * in the order given. Reading mounts the source, gathers root names, side streams and notes, and
 * only then opens the main stream, which ends up in memory or mapped. The layer is closed
 * explicitly on success, since its destructor swallows errors.
 */
#include "orla/formats/cfb/ole_storage.h"

#include <algorithm>

#include "orla/formats/cfb/ole_layer.h"
#include "orla/io/reader_writer.h"
#include "orla/model/types.h"

namespace orla {

void TOLEStorage::WriteOLEFile(const std::string& fileName, TOLEDocument& document,
                               bool overwrite, const std::string& streamName) {
  // The lambda just fills the stream it is handed and reports failure by throwing.
  SaveFileAtomically(fileName, overwrite, TsWorkbookOptions{boFileStream},
                     [&](TStream& target) { WriteOLEStream(target, document, streamName); });
}

void TOLEStorage::WriteOLEFile(const std::string& fileName,
                               std::span<const TOLEDocumentPiece> pieces, bool overwrite,
                               const std::string& streamName) {
  SaveFileAtomically(fileName, overwrite, TsWorkbookOptions{boFileStream},
                     [&](TStream& target) { WriteOLEStream(target, pieces, streamName); });
}

void TOLEStorage::WriteOLEStream(TStream& target, TOLEDocument& document,
                                 const std::string& streamName) {
  TOLEDocumentPiece piece;
  // The piece borrows the stream; the document stays its owner.
  piece.Stream = document.Stream.get();
  // Without a stream the span is empty, and the file still gets a main stream of zero bytes.
  WriteOLEStream(target, std::span<const TOLEDocumentPiece>(&piece, document.Stream ? 1 : 0),
                 streamName);
}

void TOLEStorage::WriteOLEStream(TStream& target, std::span<const TOLEDocumentPiece> pieces,
                                 const std::string& streamName,
                                 std::span<const TOLESideStream> sideStreams) {
  TVirtualLayer_OLE layer(&target);
  layer.Format();
  {
    // The total of all pieces has to be known before the first byte is written, because the engine
    // is told it ahead of the stream's creation. Side streams are not counted.
    int64_t total = 0;
    for (const TOLEDocumentPiece& piece : pieces)
      total += piece.Stream ? piece.Stream->GetSize() : static_cast<int64_t>(piece.Bytes.size());
    layer.Engine().PlaceTablesAfter(total);
    // The enclosing scope ends this stream before the side items are added and the layer is
    // closed.
    TVirtualLayer_Stream out(&layer, "/" + streamName, fmCreate);
    std::vector<uint8_t> buffer;
    for (const TOLEDocumentPiece& piece : pieces) {
      if (!piece.Stream) {
        out.WriteBuffer(piece.Bytes.data(), static_cast<int64_t>(piece.Bytes.size()));
        continue;
      }
      // A stream piece (a sheet kept in a temporary file) is read back in large runs.
      const int64_t size = piece.Stream->GetSize();
      // The piece is copied from its start, wherever its position stood.
      piece.Stream->SetPosition(0);
      // Between 1 byte and 4 MiB: a piece of 10 MiB goes in runs of at most 4 MiB. The lower bound
      // gives an empty piece a real buffer, so a read of 0 means the end.
      buffer.resize(static_cast<size_t>(std::clamp<int64_t>(size, 1, int64_t{4} << 20)));
      for (;;) {
        const int64_t n = piece.Stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n <= 0) break;
        out.WriteBuffer(buffer.data(), n);
      }
    }
    if (!out.Close()) throw EStreamError("Unable to close /" + streamName);
  }
  // Order matters: a folder must come before the items inside it, as the layer creates no missing
  // parents.
  for (const TOLESideStream& side : sideStreams) {
    if (side.Folder) {
      if (!layer.MakeFolder("/" + side.Name)) throw EStreamError("Unable to create /" + side.Name);
      // An id of another length is ignored, and the folder keeps its all-zero one.
      if (side.ClassId.size() == 16) {
        uint8_t id[16];
        std::copy(side.ClassId.begin(), side.ClassId.end(), id);
        layer.SetClassId("/" + side.Name, id);
      }
      continue;
    }
    // Names compare without case, so a side stream named like an earlier stream would replace it.
    TVirtualLayer_Stream out(&layer, "/" + side.Name, fmCreate);
    out.WriteBuffer(side.Bytes.data(), static_cast<int64_t>(side.Bytes.size()));
    if (!out.Close()) throw EStreamError("Unable to close /" + side.Name);
  }
  // Writes the directory; called here so that its errors reach the caller.
  layer.Close();
}

namespace {

// Both streams must be present; one alone does not count.
bool HasEncryptedPackage(TVirtualLayer_OLE& layer) {
  return layer.FileExists("/EncryptedPackage") && layer.FileExists("/EncryptionInfo");
}

// A stream's name as a message shows it: property streams begin with a control character.
std::string ShownName(const std::string& name) {
  std::string out;
  // Compared as unsigned, so the bytes of non-ASCII UTF-8 characters are kept even where char is
  // signed.
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  return out;
}

// Reads a side stream as far as it goes; its damage is a note, never the read's end.
void ReadSideStream(TVirtualLayer_OLE& layer, const std::string& name, std::string& data,
                    std::vector<std::string>& notes) {
  // Declared outside the try so that the handle is closed after a failed read too.
  TVirtualHandle side = 0;
  try {
    side = layer.OpenFilePartial("/" + name);
    // A missing stream leaves data empty and adds no note.
    if (side == 0) return;
    const int64_t size = layer.GetFileSize(side);
    // An empty stream, or one above the limit, is passed over and data stays empty.
    if (size > 0 && size <= kMaxSideStreamSize) {
      data.resize(static_cast<size_t>(size));
      int64_t got = 0;
      while (got < size) {
        const int64_t n = layer.Read(side, data.data() + got, size - got);
        if (n <= 0) break;
        got += n;
      }
      // Trims data to what arrived, so a stream that ends early keeps its readable part without
      // zero padding.
      data.resize(static_cast<size_t>(got));
    }
  } catch (const EReVuriradedozReader& e) {
    // After an exception nothing partial is kept. Other exception types are not caught here and
    // end the whole read.
    data.clear();
    notes.push_back(std::string(e.what()) + " The stream \"" + ShownName(name) +
                    "\" is left out.");
  }
  if (side != 0) layer.CloseFile(side);
}

// Mounts the source and reads the side streams; the handle of the document's stream, 0 when
// the source is no compound file or has no such stream.
TVirtualHandle OpenDocument(TVirtualLayer_OLE& layer, TOLEDocument& document,
                            const std::string& streamName) {
  // Sized before mounting, so SideData matches SideNames index by index even when 0 is returned.
  document.SideData.assign(document.SideNames.size(), std::string());
  if (!layer.Mount()) return 0;
  // Items belongs to the returned temporary, which the loop keeps alive, so the names can be moved
  // out.
  for (TVirtualLayer_Item& item : layer.FindFiles("/", "*").Items)
    document.RootEntries.push_back(std::move(item.Name));
  for (size_t i = 0; i < document.SideNames.size(); ++i)
    ReadSideStream(layer, document.SideNames[i], document.SideData[i], document.Notes);
  const TVirtualHandle h = layer.OpenFile("/" + streamName, fmOpenRead);
  const std::vector<std::string>& notes = layer.Engine().Notes();
  // The engine's notes come first: the header's, then those of the streams read.
  document.Notes.insert(document.Notes.begin(), notes.begin(), notes.end());
  // Checked only when the wanted stream is absent; a file that has it is read whether or not the
  // encryption streams exist.
  if (h == 0 && HasEncryptedPackage(layer))
    throw EReVuriradedozReader(std::string(kEncryptedFileMessage));
  return h;
}

// Reads the open stream whole into buffer (size bytes); a stream shorter than its size is
// damage.
void ReadWhole(TVirtualLayer_OLE& layer, TVirtualHandle h, char* buffer, int64_t size,
               const std::string& streamName) {
  int64_t got = 0;
  while (got < size) {
    const int64_t n = layer.Read(h, buffer + got, size - got);
    if (n <= 0) break;
    got += n;
  }
  // Stream and layer are closed before the length is judged, so both are done with when the
  // exception leaves.
  layer.CloseFile(h);
  layer.Close();
  if (got < size)
    throw EReVuriradedozReader("Damaged compound file: stream \"" + streamName +
                               "\" is shorter than its size.");
}

}  // namespace

void TOLEStorage::ReadOLEStream(TStream& source, TOLEDocument& document,
                                const std::string& streamName) {
  TVirtualLayer_OLE layer(&source);
  const TVirtualHandle h = OpenDocument(layer, document, streamName);
  // The document's Stream stays untouched when there is nothing to read.
  if (h == 0) return;
  // The size was checked against the stream's chain when it was opened.
  const int64_t size = layer.GetFileSize(h);
  std::string data(static_cast<size_t>(size), '\0');
  ReadWhole(layer, h, data.data(), size, streamName);
  // Set only after the whole read succeeded; the data is moved, not copied.
  document.Stream = std::make_unique<TMemoryStream>(std::move(data));
}

void TOLEStorage::ReadOLEStream(TStream& source, TOLEDocument& document,
                                const std::string& streamName, TOLEBytes& bytes) {
  // Cleared first, so a return without a stream leaves no earlier content behind.
  bytes = TOLEBytes();
  TVirtualLayer_OLE layer(&source);
  const TVirtualHandle h = OpenDocument(layer, document, streamName);
  if (h == 0) return;
  const int64_t size = layer.GetFileSize(h);
  // A large stream of a file is mapped where it lies; otherwise it is read into fresh memory.
  if (layer.MapFile(h, bytes)) {
    // The mapping must hold without the layer, since bytes is used after both have been closed.
    layer.CloseFile(h);
    layer.Close();
    return;
  }
  // Read into a local, so bytes stays empty if ReadWhole throws.
  TOLEBytes data(static_cast<size_t>(size));
  ReadWhole(layer, h, data.Data(), size, streamName);
  bytes = std::move(data);
}

// Leaves the stream's position changed. A source that is no compound file gives false, while a
// damaged one raises from Mount.
bool OLEEncryptedPackage(TStream& stream) {
  stream.SetPosition(0);
  TVirtualLayer_OLE layer(&stream);
  if (!layer.Mount()) return false;
  const bool found = HasEncryptedPackage(layer);
  layer.Close();
  return found;
}

// Behaves like OLEEncryptedPackage on position and damage; storages count as well as streams.
bool OLEFileExists(TStream& stream, const std::string& path) {
  stream.SetPosition(0);
  TVirtualLayer_OLE layer(&stream);
  if (!layer.Mount()) return false;
  const bool found = layer.FileExists(path);
  layer.Close();
  return found;
}

// Failures, caught exceptions included, come back as false with a text in error and no entries. On
// that path as on success the source's position is put back.
bool ReadOLETree(TStream& source, const std::string& name, std::vector<TOLETreeEntry>& entries,
                 uint64_t maxBytes, size_t maxEntries, std::string& error) {
  entries.clear();
  const int64_t pos = source.GetPosition();
  source.SetPosition(0);
  TVirtualLayer_OLE layer(&source);
  uint64_t total = 0;
  // Depth first, a storage before what it holds; every step bounded by the caps.
  auto walk = [&](auto&& self, const std::string& path, int depth) -> bool {
    // The named storage's members are at depth 1, so levels down to 32 are listed and the next is
    // refused.
    if (depth > 32) {
      error = "its storages nest too deep";
      return false;
    }
    TVirtualLayer_FolderList list = layer.FindFiles("/" + path, "*");
    // Sorting by bytes makes the result independent of how the directory tree is shaped.
    std::sort(list.Items.begin(), list.Items.end(),
              [](const TVirtualLayer_Item& a, const TVirtualLayer_Item& b) { return a.Name < b.Name; });
    for (const TVirtualLayer_Item& item : list.Items) {
      // The named storage itself counts: a cap of 3 leaves room for two entries beneath it.
      if (entries.size() >= maxEntries) {
        error = "it holds more than " + std::to_string(maxEntries) + " entries";
        return false;
      }
      TOLETreeEntry e;
      e.Path = path + "/" + item.Name;
      e.Folder = item.IsFolder;
      if (item.IsFolder) {
        uint8_t id[16];
        if (layer.GetClassId("/" + e.Path, id)) e.ClassId.assign(reinterpret_cast<const char*>(id), 16);
        entries.push_back(std::move(e));
        if (!self(self, entries.back().Path, depth + 1)) return false;
        continue;
      }
      // total never exceeds maxBytes, so the subtraction cannot wrap, whereas adding the size to
      // total might. The check precedes the allocation, so a huge declared size is turned down
      // before memory is taken for it.
      if (static_cast<uint64_t>(item.Size) > maxBytes - total) {
        error = "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
        return false;
      }
      const TVirtualHandle h = layer.OpenFile("/" + e.Path, fmOpenRead);
      if (h == 0) {
        error = "its entry \"" + e.Path + "\" cannot be opened";
        return false;
      }
      e.Bytes.resize(static_cast<size_t>(item.Size));
      const int64_t got = e.Bytes.empty() ? 0 : layer.Read(h, e.Bytes.data(), item.Size);
      // Closed before the result is judged, so the early return leaves no open handle.
      layer.CloseFile(h);
      if (got != item.Size) {
        error = "its entry \"" + e.Path + "\" is cut short";
        return false;
      }
      total += e.Bytes.size();
      entries.push_back(std::move(e));
    }
    return true;
  };
  bool ok = false;
  try {
    if (!layer.Mount()) {
      error = "the file is no compound file";
    } else if (!layer.FileExists("/" + name)) {
      // The layer opens streams only, so for a name known to exist a nonzero handle means a stream
      // and 0 a storage.
      error = "there is no storage \"" + name + "\"";
    } else if (const TVirtualHandle h = layer.OpenFile("/" + name, fmOpenRead); h != 0) {
      layer.CloseFile(h);
      error = "\"" + name + "\" is a stream, not a storage";
    } else {
      TOLETreeEntry root;
      root.Path = name;
      root.Folder = true;
      uint8_t id[16];
      if (layer.GetClassId("/" + name, id)) root.ClassId.assign(reinterpret_cast<const char*>(id), 16);
      entries.push_back(std::move(root));
      ok = walk(walk, name, 1);
    }
  } catch (const std::exception& e) {
    error = e.what();
    ok = false;
  }
  layer.Close();
  source.SetPosition(pos);
  // The caller gets the whole tree or nothing, never the part read before a failure.
  if (!ok) entries.clear();
  return ok;
}

}  // namespace orla
