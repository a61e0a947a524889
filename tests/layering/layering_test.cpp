// The library's folders depend one way: base <- numformat <- model <- formula <- io <- formats.
// A file may include its own folder and the folders below it; src/platform knows only base,
// src/gui knows platform and base, src/app knows everything, src/tools (the command-line
// programs) the library and itself. Among the formats, each format
// keeps to its own folder and the shared src/formats/common; biff may also use biff/common and
// cfb, and biff/common may use cfb. The files directly in src/formats (the format table) may use
// every format. src/document (the open document and its commands) knows the library and itself;
// src/app also knows it. Messages, which users read, name no class or function of the code.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Rank of each library layer; -1 for folders outside the chain.
int LayerRank(const std::string& top) {
  static const char* const kLayers[] = {"base", "numformat", "model", "formula", "io", "formats"};
  for (int i = 0; i < 6; ++i)
    if (top == kLayers[i]) return i;
  return -1;
}

std::string FirstComponent(const std::string& path) {
  return path.substr(0, path.find('/'));
}

// The format a path below src/formats belongs to ("biff/common" counts as its own format);
// empty for files directly in src/formats.
std::string FormatUnit(const std::string& belowFormats) {
  const size_t slash = belowFormats.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string dir = belowFormats.substr(0, slash);
  if (dir == "biff/common" || dir.rfind("biff/common/", 0) == 0) return "biff/common";
  return FirstComponent(dir);
}

bool FormatMayUse(const std::string& from, const std::string& to) {
  if (from.empty() || from == to || to == "common") return true;
  if (from == "biff") return to == "biff/common" || to == "cfb";
  if (from == "biff/common") return to == "cfb";
  return false;
}

// Whether the file src/<file> may include "<included>". Includes that name no folder of src
// (same-folder or package headers) are not this test's business.
bool MayInclude(const std::string& file, const std::string& included, bool& known) {
  known = true;
  const std::string from = FirstComponent(file);
  const std::string to = FirstComponent(included);
  if (included.find('/') == std::string::npos) return true;
  const bool toLibrary = LayerRank(to) >= 0;
  const bool toSrc = toLibrary || to == "platform" || to == "gui" || to == "app" || to == "tools" ||
                     to == "document";
  if (!toSrc) return true;
  if (from == "app") return true;
  if (from == "document") return toLibrary || to == "document";
  if (from == "tools") return toLibrary || to == "tools";
  if (from == "gui") return to == "gui" || to == "platform" || to == "base";
  if (from == "platform") return to == "platform" || to == "base";
  const int fromRank = LayerRank(from);
  if (fromRank < 0) {
    known = false;
    return false;
  }
  if (!toLibrary) return false;
  if (LayerRank(to) < fromRank) return true;
  if (LayerRank(to) > fromRank) return false;
  if (from != "formats") return true;
  return FormatMayUse(FormatUnit(file.substr(8)), FormatUnit(included.substr(8)));
}

TEST(Layering, Rules) {
  const struct {
    const char* file;
    const char* included;
    bool allowed;
  } cases[] = {
      {"model/worksheet.h", "model/rpn.h", true},
      {"model/worksheet.h", "formula/rpn.h", false},
      {"model/workbook_io.cpp", "io/registry.h", false},
      {"numformat/nf_render.cpp", "model/types.h", false},
      {"numformat/nf_render.cpp", "base/conversions.h", true},
      {"base/currency.cpp", "numformat/nf_types.h", false},
      {"formula/calc.cpp", "model/workbook.h", true},
      {"io/csv.cpp", "formula/parser.h", true},
      {"io/registry.cpp", "formats/ods/reader.h", false},
      {"formats/builtin_formats.cpp", "formats/ods/reader.h", true},
      {"formats/ods/reader.cpp", "io/xml_utils.h", true},
      {"formats/ods/reader.cpp", "formats/common/dates.h", true},
      {"formats/ods/reader.cpp", "formats/ooxml/styles.h", false},
      {"formats/ods/reader.cpp", "formats/cfb/storage.h", false},
      {"formats/ods/sub/part.cpp", "formats/ods/reader.h", true},
      {"formats/biff/reader.cpp", "formats/biff/common/records.h", true},
      {"formats/biff/reader.cpp", "formats/cfb/storage.h", true},
      {"formats/biff/common/records.cpp", "formats/cfb/storage.h", true},
      {"formats/biff/common/records.cpp", "formats/biff/reader.h", false},
      {"formats/cfb/storage.cpp", "formats/biff/common/records.h", false},
      {"formats/common/dates.cpp", "formats/ods/reader.h", false},
      {"formats/ods/reader.cpp", "gui/window.h", false},
      {"platform/toolkit.cpp", "base/exceptions.h", true},
      {"platform/toolkit.cpp", "model/types.h", false},
      {"platform/toolkit.cpp", "gui/window.h", false},
      {"gui/cell_grid.cpp", "platform/panel.h", true},
      {"gui/cell_grid.cpp", "model/types.h", false},
      {"app/main_window.cpp", "formats/ods/reader.h", true},
      {"app/main_window.cpp", "gui/window.h", true},
      {"model/workbook.cpp", "app/main_window.h", false},
      {"document/document.cpp", "formats/tcd/tcd_reader.h", true},
      {"formats/builtin_formats.cpp", "formats/tcd/tcd_reader.h", true},
      {"formats/tcd/tcd_reader.cpp", "io/codepage.h", true},
      {"formats/tcd/tcd_reader.cpp", "formats/ods/ods.h", false},
      {"formats/tcd/tcd_reader.cpp", "document/document.h", false},
      {"document/document.cpp", "app/grid/office_grid.h", false},
      {"document/document.cpp", "gui/window.h", false},
      {"formats/ods/reader.cpp", "document/document.h", false},
      {"app/grid/office_grid.cpp", "document/document.h", true},
      {"tools/orla_convert.cpp", "formats/ods/ods.h", true},
      {"tools/orla_convert.cpp", "tools/tool_options.h", true},
      {"tools/orla_convert.cpp", "gui/window.h", false},
      {"io/csv.cpp", "tools/tool_options.h", false},
      {"model/workbook.cpp", "unicode/unistr.h", true},  // a package, not a folder of src
  };
  for (const auto& c : cases) {
    bool known = false;
    EXPECT_EQ(MayInclude(c.file, c.included, known), c.allowed) << c.file << " -> " << c.included;
    EXPECT_TRUE(known) << c.file;
  }
  bool known = true;
  EXPECT_FALSE(MayInclude("newfolder/x.cpp", "base/text.h", known));
  EXPECT_FALSE(known);
}

TEST(Layering, SourceTreeIncludesOnlyLowerLayers) {
  const fs::path src = fs::path(ORLA_TEST_DIR).parent_path() / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    ++files;
    const std::string file = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    for (int number = 1; std::getline(in, line); ++number) {
      if (!std::regex_search(line, m, include)) continue;
      std::string included = m[1].str();
      // The library is included as its users include it, "orla/model/workbook.h".
      if (included.rfind("orla/", 0) == 0) {
        included.erase(0, 5);
      } else if (included.find('/') != std::string::npos &&
                 fs::is_directory(src / FirstComponent(included))) {
        ADD_FAILURE() << "src/" << file << ":" << number
                      << ": include the library as \"orla/" << included << "\": " << line;
        continue;
      }
      bool known = true;
      if (!MayInclude(file, included, known)) {
        if (known)
          ADD_FAILURE() << "src/" << file << ":" << number << ": includes a folder above its own: "
                        << line;
        else
          ADD_FAILURE() << "src/" << file << ":" << number
                        << ": the folder is in no layer (add it to tests/layering)";
      }
    }
  }
  EXPECT_GT(files, 0u);
}

// A message such as "[TsSpreadBIFF8Reader.ReadWideString] CONTINUE record expected" tells the
// user of a function of ours, not of the file: no text in the sources starts that way.
TEST(Layering, MessagesNameNoClassOrFunction) {
  const fs::path src = fs::path(ORLA_TEST_DIR).parent_path() / "src";
  const std::regex prefix(R"re("\[[A-Z][A-Za-z0-9]*\.[A-Z][A-Za-z0-9]*\])re");
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
      if (std::regex_search(line, prefix))
        ADD_FAILURE() << fs::relative(entry.path(), src).generic_string() << ":" << number
                      << ": a message names a class or function: " << line;
  }
}

}  // namespace
