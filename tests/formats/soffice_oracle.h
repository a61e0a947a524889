// LibreOffice as a test oracle: converts a file when `soffice` is installed (CI has none; the
// tests that need it skip). Each process uses its own profile, so parallel runs do not collide.
#pragma once

#include <unistd.h>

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

// Converts the bytes of a file named name (its extension tells the format) to the format
// "to" (an extension or filter, e.g. "csv", "ods"); the converted bytes, empty on failure.
inline std::string SofficeConvert(const std::string& data, const std::string& name,
                                  const std::string& to) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orla-lo-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const fs::path in = dir / name;
  {
    std::ofstream f(in, std::ios::binary);
    f << data;
  }
  const std::string cmd = "timeout 180 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                          " --headless --convert-to " + to + " --outdir " + (dir / "out").string() + " " +
                          in.string() + " >/dev/null 2>&1";
  std::string result;
  if (std::system(cmd.c_str()) == 0) {
    const std::string ext = to.substr(0, to.find(':'));
    std::ifstream f(dir / "out" / (in.stem().string() + "." + ext), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    result = ss.str();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return result;
}

}  // namespace orla::test
