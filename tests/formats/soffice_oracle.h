// LibreOffice as a test oracle: converts a file when `soffice` is installed (CI has none; the
// tests that need it skip). Each process uses its own profile, so parallel runs do not collide.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orla::test {

inline bool HaveSoffice() {
  static const bool have = std::system("command -v soffice >/dev/null 2>&1") == 0;
  return have;
}

// Whether the font family or one of the same metrics (Carlito for Calibri, Liberation Serif
// for Times New Roman) is installed: LibreOffice measures column widths with the font it lays
// text out in, so its widths match the source's only then. Asks for the installed families
// themselves: a font matcher always answers with some fallback.
inline bool HaveMetricFont(const std::string& family, const std::string& twin) {
  std::string out;
  if (FILE* p = popen("fc-list : family 2>/dev/null", "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  // One family per line, with its other names after commas.
  auto listed = [&out](const std::string& name) {
    size_t at = 0;
    while ((at = out.find(name, at)) != std::string::npos) {
      const bool starts = at == 0 || out[at - 1] == '\n' || out[at - 1] == ',';
      const size_t end = at + name.size();
      const bool ends = end == out.size() || out[end] == '\n' || out[end] == ',';
      if (starts && ends) return true;
      at = end;
    }
    return false;
  };
  return listed(family) || listed(twin);
}

// The file at path converted by LibreOffice into format ext ("fods", "csv", ...) with the
// filter and its options when given ("Text - txt - csv (StarCalc):44,34,76"), read back; empty
// when the conversion failed.
inline std::string SofficeConvertFile(const std::string& path, const std::string& ext,
                                      const std::string& filter = "") {
  namespace fs = std::filesystem;
  static int serial = 0;
  // The profile goes when the test program ends.
  static const struct Profile {
    fs::path dir = fs::temp_directory_path() / ("orla-soffice-" + std::to_string(getpid()));
    ~Profile() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } profile;
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
  const fs::path out = fs::temp_directory_path() / ("orla-soffice-out-" + tag);
  fs::create_directories(out);
  const std::string cmd = "timeout 180 soffice -env:UserInstallation=file://" +
                          profile.dir.string() + " --headless --convert-to '" + ext +
                          (filter.empty() ? "" : ":" + filter) + "' --outdir '" + out.string() +
                          "' '" + path + "' >/dev/null 2>&1";
  std::string result;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out / (fs::path(path).stem().string() + "." + ext), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    result = ss.str();
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  return result;
}

// Converts the bytes of a file named name (its extension tells the format) to the format
// "to" (an extension, or extension:filter, e.g. "csv", "ods"); the converted bytes, empty on
// failure.
inline std::string SofficeConvert(const std::string& data, const std::string& name,
                                  const std::string& to) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orla-lo-in-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / name;
  {
    std::ofstream f(in, std::ios::binary);
    f << data;
  }
  const size_t colon = to.find(':');
  std::string filter = colon == std::string::npos ? "" : to.substr(colon + 1);
  // The whole argument is single-quoted: the filter's own quotes go.
  std::erase(filter, '"');
  const std::string result =
      SofficeConvertFile(in.string(), to.substr(0, colon), filter);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return result;
}

}  // namespace orla::test
