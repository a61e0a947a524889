// LibreOffice as an independent reader of the files ORLA writes or is given. Tests that ask it
// skip where it is not installed (continuous integration has none).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "biff_fixture_util.h"

namespace orla::test {

inline bool SofficeInstalled() {
  static const bool installed = std::system("command -v soffice >/dev/null 2>&1") == 0;
  return installed;
}

// The file converted by LibreOffice into format ext ("fods", "csv", ...) with the filter and
// its options when given ("Text - txt - csv (StarCalc):44,34,76"), read back; empty when the
// conversion failed. A private profile per process lets test programs run side by side.
inline std::string SofficeConvert(const std::string& path, const std::string& ext,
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
                          profile.dir.string() + " --headless --convert-to '" + ext + (filter.empty() ? "" : ":" + filter) + "' --outdir '" + out.string() + "' '" +
                          path + "' >/dev/null 2>&1";
  std::string result;
  if (std::system(cmd.c_str()) == 0)
    result = ReadFile((out / (fs::path(path).stem().string() + "." + ext)).string());
  std::error_code ec;
  fs::remove_all(out, ec);
  return result;
}

}  // namespace orla::test
