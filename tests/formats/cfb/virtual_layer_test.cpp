// The layer framework: paths, masks, existence tests, copies and the layer stream, on a small
// in-memory layer and on the OLE layer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orla/base/exceptions.h"
#include "cfb_test_util.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/virtual_layer.h"

namespace orla::cfbtest {
namespace {

// Drives the path and mask helpers with literal cases, then the copy, move, existence, mount and
// stream operations of the layer base class. Those run on a small in-memory layer whose public
// maps and vectors the tests fill and inspect directly, so a result can be checked without a real
// container. The last test repeats the main steps on an OLE layer over a memory stream, where the
// layer has to be formatted before it is written and closed before the host bytes are read back.
TEST(VirtualPath, Normalising) {
  const std::pair<const char*, const char*> cases[] = {
      {"Workbook", "/Workbook/"},
      {"/Workbook", "/Workbook/"},
      {"/a/./b/./c", "/a/b/./c/"},  // only the first "/./" goes
      {"/a/b/../c", "/a/c/"},
      {"/a/b/c/../../d", "/a/d/"},
      {"", "/"},
      {"/", "/"},
  };
  // The result has a slash at both ends, and the empty path becomes the root. Each ".." takes away
  // the folder before it: "/a/b/c/../../d" loses c, then b, and gives "/a/d/".
  for (auto [in, out] : cases) EXPECT_EQ(NormalizeVirtualPath(in), out) << in;
}

TEST(VirtualPath, SplittingFolderAndName) {
  std::string folder, name;
  SplitFolderAndName("/Workbook", folder, name);
  EXPECT_EQ(folder, "/");
  EXPECT_EQ(name, "Workbook");
  SplitFolderAndName("/a/b/c", folder, name);
  EXPECT_EQ(folder, "/a/b/");
  EXPECT_EQ(name, "c");
  // Without a slash the whole input lands in the folder and the name is emptied, which also shows
  // that the "c" of the previous call is overwritten.
  SplitFolderAndName("Workbook", folder, name);
  EXPECT_EQ(folder, "Workbook");
  EXPECT_EQ(name, "");
  EXPECT_EQ(SplitVirtualPath("//a///b/"), (std::vector<std::string>{"a", "b"}));
}

TEST(MaskFile, SinglePassMatching) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  // Matching is case-sensitive, and "*.*" needs a real dot. A leading "*" before a literal has to
  // consume at least one character, so "*a" rejects "a", while a trailing one may match nothing,
  // so "a*" accepts "a". A "?" in the name also matches, as "B?ok" shows.
  const Case cases[] = {
      {"*", "Workbook", true},  {"*", "", true},           {"*.*", "Workbook", false},
      {"*.*", "a.b", true},     {"Book", "Book", true},    {"Book", "Books", false},
      {"Book", "Boo", false},   {"Book", "book", false},   {"W?rkbook", "Workbook", true},
      {"W?rkbook", "Wrkbook", false}, {"*a", "a", false},  {"*a", "ba", true},
      {"W*k", "Wok", true},     {"a*", "a", true},         {"", "", true},
      {"", "a", false},         {"Book", "B?ok", true},    {"*book", "Workbook", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TMaskFile(c.mask).Matches(c.name), c.match) << c.mask << " / " << c.name;
}

// A flat in-memory layer that records the sizes of the writes it receives.
class TMemoryLayer : public TVirtualLayer {
 public:
  TMemoryLayer() : TVirtualLayer(nullptr) {}
  TVirtualHandle OpenFile(const std::string& path, uint16_t mode) override {
    // Creating empties an existing file. In other modes an unknown path yields 0, the failure
    // value, which is why handles start at 1.
    if ((mode & fmCreate) == fmCreate) files[path].clear();
    else if (!files.count(path)) return 0;
    open.push_back({path, 0});
    return static_cast<TVirtualHandle>(open.size());
  }
  // The entry stays in the vector after closing, because handles are indexes into it plus one and
  // removing an entry would renumber the later ones.
  bool CloseFile(TVirtualHandle h) override { return h > 0 && h <= open.size(); }
  TVirtualLayer_FolderList FindFiles(const std::string& path, const std::string& mask) override {
    TVirtualLayer_FolderList list;
    list.Path = path;
    // Keys carry a leading slash, which is stripped before matching and listing. The path is only
    // echoed back, since this layer has no folders.
    for (auto& [name, data] : files)
      if (TMaskFile(mask).Matches(name.substr(1)))
        list.Items.push_back({name.substr(1), static_cast<int64_t>(data.size()), false});
    return list;
  }
  // The origin argument is ignored, so each offset counts from the start of the file.
  int64_t Seek(TVirtualHandle h, int64_t offset, uint16_t) override { return open[h - 1].pos = offset; }
  int64_t Read(TVirtualHandle h, void* buffer, int64_t count) override {
    auto& [path, pos] = open[h - 1];
    const std::string& d = files[path];
    // Shortens the read to what remains, giving 0 at the end of the file. It relies on pos not
    // lying beyond the size.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(d.size()) - pos);
    d.copy(static_cast<char*>(buffer), static_cast<size_t>(n), static_cast<size_t>(pos));
    pos += n;
    return n;
  }
  int64_t Write(TVirtualHandle h, const void* buffer, int64_t count) override {
    writes.push_back(count);
    // Appends whatever pos is and leaves pos alone, which suits files written once from start to
    // end.
    files[open[h - 1].path].append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    return count;
  }
  int64_t GetFileSize(TVirtualHandle h) override {
    return static_cast<int64_t>(files[open[h - 1].path].size());
  }
  bool DeleteFile(const std::string& path) override { return files.erase(path) > 0; }
  bool MakeFolder(const std::string&) override { return false; }
  bool RemoveFolder(const std::string&) override { return false; }
  bool RenameFile(const std::string&, const std::string&) override { return false; }

  struct Open {
    std::string path;
    int64_t pos;
  };
  std::map<std::string, std::string> files;
  std::vector<Open> open;
  std::vector<int64_t> writes;
};

TEST(VirtualLayer, CopyMovesBlocksOf1024Bytes) {
  TMemoryLayer layer;
  layer.files["/src"] = Pattern(2500);
  EXPECT_TRUE(layer.CopyFile("/src", "/dst"));
  // 2500 bytes arrive as two full blocks and a remainder: 1024 + 1024 + 452.
  EXPECT_EQ(layer.writes, (std::vector<int64_t>{1024, 1024, 452}));
  EXPECT_EQ(layer.files["/dst"], Pattern(2500));
  EXPECT_FALSE(layer.CopyFile("/missing", "/dst2"));
  // A failed copy must not leave an empty destination behind.
  EXPECT_EQ(layer.files.count("/dst2"), 0u);

  // RenameFile fails in this layer, so the move has to succeed without it.
  EXPECT_TRUE(layer.MoveFile("/dst", "/moved"));
  EXPECT_EQ(layer.files.count("/dst"), 0u);
  EXPECT_EQ(layer.files["/moved"], Pattern(2500));
}

TEST(VirtualLayer, ExistenceAndStreamsByPath) {
  TMemoryLayer layer;
  layer.files["/Workbook"] = "abc";
  EXPECT_TRUE(layer.FileExists("/Workbook"));
  EXPECT_FALSE(layer.FileExists("/Work"));
  EXPECT_FALSE(layer.FileExists("/W*"));  // the name is a mask, but must also be equal
  EXPECT_EQ(layer.OpenStream("/Missing", fmOpenRead), nullptr);
  std::unique_ptr<TStream> s = layer.OpenStream("/Workbook", fmOpenRead);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ReadRest(), "abc");
}

TEST(VirtualLayer, MountedLayerServesItsPaths) {
  TMemoryLayer root;
  auto inner = std::make_unique<TMemoryLayer>();
  // Taken before ownership passes to root; the object itself stays where it is, so the pointer
  // remains valid while root lives.
  TMemoryLayer* mounted = inner.get();
  mounted->files["/x"] = "inner";
  root.AddMountPoint("/disk", std::move(inner));
  std::string rest;
  EXPECT_EQ(root.FindLayer("/disk/x", rest), mounted);
  // The mount prefix is removed but the leading slash stays, so the rest matches the key "/x" of
  // the inner layer. An unmounted path comes back whole, with root itself as the layer.
  EXPECT_EQ(rest, "/x");
  EXPECT_EQ(root.FindLayer("/other/x", rest), &root);
  EXPECT_EQ(rest, "/other/x");
  std::unique_ptr<TStream> s = root.OpenStream("/disk/x", fmOpenRead);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ReadRest(), "inner");
  EXPECT_TRUE(root.FileExists("/disk/x"));
}

TEST(VirtualLayer, OleLayerStreamCopiesAndLists) {
  TMemoryStream host;
  TVirtualLayer_OLE layer(&host);
  ASSERT_TRUE(layer.Format());
  {
    // The inner scope destroys the stream, ending the write before the file is opened again for
    // copying.
    TVirtualLayer_Stream out(&layer, "/Workbook", fmCreate);
    out.WriteBuffer(Pattern(2500).data(), 2500);
  }
  EXPECT_EQ(layer.OpenStream("/Unknown", fmOpenRead), nullptr);
  EXPECT_TRUE(layer.CopyFile("/Workbook", "/Copy"));
  const TVirtualLayer_FolderList list = layer.FindFiles("/", "*");
  ASSERT_EQ(list.Items.size(), 2u);
  // Entries are expected in order of creation, not alphabetically: "Workbook" comes before "Copy".
  EXPECT_EQ(list.Items[0].Name, "Workbook");
  EXPECT_EQ(list.Items[0].Size, 2500);
  EXPECT_EQ(list.Items[1].Name, "Copy");
  EXPECT_EQ(list.Items[1].Size, 2500);
  // An unknown folder gives an empty list, not an exception.
  EXPECT_TRUE(layer.FindFiles("/nothing/", "*").Items.empty());
  EXPECT_THROW(layer.DeleteFile("/Copy"), EReVuriradedoz);
  layer.Close();
  EXPECT_EQ(ReadWorkbook(host.DataString(), "Copy"), Pattern(2500));
}

}  // namespace
}  // namespace orla::cfbtest
