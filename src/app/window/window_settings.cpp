/*
 * Keeps the main window's size between runs as two key=value lines in a file of the user's
 * settings folder. RestoreSize asks ReadWindowSize for a plausible size and falls back to a
 * relative one when that fails. RememberSize sends the present size through WriteWindowSize to
 * WriteSettingsText, which makes the folders, fills a temporary file and renames it over the old
 * one. An empty path means there is no settings folder, and reading and writing both answer it
 * with false.
 */
#include "orla/app/window/window_settings.h"

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "orla/app/window/main_window.h"

namespace orla {

namespace {

constexpr int32_t kMinSide = 200, kMaxSide = 32000;
constexpr std::streamsize kMaxRead = 4096;

// A variable that is set but empty counts as unset, so an empty XDG_CONFIG_HOME still lets HOME
// decide.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// mkdir -p for the folders of path, without the last part.
bool MakeFolders(const std::string& path) {
  // The search starts at 1 so that the root slash yields no empty folder name. For /a/b/window
  // this handles /a, then /a/b, and leaves the last part alone.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) return false;
  }
  return true;
}

}  // namespace

std::string SettingsFilePath(const std::string& AName) {
  if (const char* xdg = Env("XDG_CONFIG_HOME")) return std::string(xdg) + "/orla/" + AName;
  if (const char* home = Env("HOME")) return std::string(home) + "/.config/orla/" + AName;
  return {};
}

std::string WindowSettingsPath() { return SettingsFilePath("window"); }

bool ReadWindowSize(const std::string& APath, TWindowSize& ASize) {
  if (APath.empty()) return false;
  std::ifstream in(APath, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<size_t>(kMaxRead), '\0');
  in.read(text.data(), kMaxRead);
  // A file shorter than kMaxRead makes read() report failure, yet gcount() still holds what
  // arrived, so the count decides and not the stream's state.
  text.resize(static_cast<size_t>(in.gcount()));
  std::istringstream lines(text);
  std::string line;
  // 0 lies below kMinSide, so a key that never appears fails the range check at the end.
  long long width = 0, height = 0;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    char* end = nullptr;
    const long long v = std::strtoll(line.c_str() + eq + 1, &end, 10);
    // strtoll leaves end at its start when it finds no number; such a line is skipped. If a key
    // comes twice, the later number wins.
    if (end == line.c_str() + eq + 1) continue;
    if (key == "width") width = v;
    if (key == "height") height = v;
  }
  // strtoll clamps numbers too large for it, so these fail here as well, and the casts below
  // cannot lose digits. ASize is written only once both sides have passed.
  auto plausible = [](long long v) { return v >= kMinSide && v <= kMaxSide; };
  if (!plausible(width) || !plausible(height)) return false;
  ASize.Width = int32_t(width);
  ASize.Height = int32_t(height);
  return true;
}

bool WriteWindowSize(const std::string& APath, const TWindowSize& ASize) {
  return WriteSettingsText(APath, "width=" + std::to_string(ASize.Width) + "\nheight=" + std::to_string(ASize.Height) + "\n");
}

bool WriteSettingsText(const std::string& APath, const std::string& AText) {
  if (APath.empty() || !MakeFolders(APath)) return false;
  const std::string temp = APath + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << AText;
    // Flushing shows a failed write before the rename, so the old file stays as it was. The
    // block's end closes the temporary file first.
    if (!out.flush()) return false;
  }
  // A crash while writing never leaves a cut file behind.
  return std::rename(temp.c_str(), APath.c_str()) == 0;
}

// ---- The main window's size -------------------------------------------------------------------

void TMainWindow::RestoreSize() {
  TWindowSize size;
  if (ReadWindowSize(WindowSettingsPath(), size)) {
    SetWidth(size.Width);
    SetHeight(size.Height);
  } else {
    // Two thirds of the visible screen.
    SetWidth(-167);
    SetHeight(-167);
  }
}

void TMainWindow::RememberSize() {
  if (!Open()) return;
  const TWindowSize size{Width(), Height()};
  // ReadWindowSize would refuse a side below kMinSide, so storing one would only replace a size
  // that can still be used.
  if (size.Width >= kMinSide && size.Height >= kMinSide) WriteWindowSize(WindowSettingsPath(), size);
}

}  // namespace orla
