/*
 * Keeps a short list of file paths in memory, mirrors it to a settings file of one path per line,
 * and shows it as entries of the main window's menu. BuildRecentMenu must run first, since it
 * creates the menu items that ShowRecentFiles later only retitles, shows or hides. Remembering or
 * opening a file reads the list from disk again before using it, then writes back what changed.
 * The menu items hold positions, not paths, so the list in FRecent decides what a click opens.
 */
#include "orla/app/window/recent_files.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

#include "orla/app/window/main_window.h"
#include "orla/app/window/window_settings.h"
#include "orla/gui/dialog.h"

namespace orla {

namespace {

// Eight paths of a few hundred bytes each fit many times over.
constexpr std::streamsize kMaxRead = 64 * 1024;

}  // namespace

void TRecentFiles::Add(const std::string& APath) {
  if (APath.empty()) return;
  // Taking the path out first keeps it listed once. With eight entries, adding a new path makes
  // nine and the last is cut; adding one already listed goes 8, 7, 8 and loses nothing.
  Remove(APath);
  FItems.insert(FItems.begin(), APath);
  if (FItems.size() > MaxCount) FItems.resize(MaxCount);
}

void TRecentFiles::Remove(const std::string& APath) {
  FItems.erase(std::remove(FItems.begin(), FItems.end(), APath), FItems.end());
}

void TRecentFiles::Load(const std::string& ASettingsFile) {
  FItems.clear();
  if (ASettingsFile.empty()) return;
  std::ifstream in(ASettingsFile, std::ios::binary);
  if (!in) return;
  std::string text(static_cast<size_t>(kMaxRead), '\0');
  in.read(text.data(), kMaxRead);
  // A file shorter than the limit ends the read early, so the buffer is cut to the bytes that
  // arrived; otherwise the zero bytes left over would be taken as a line.
  text.resize(static_cast<size_t>(in.gcount()));
  std::istringstream lines(text);
  std::string line;
  while (FItems.size() < MaxCount && std::getline(lines, line)) {
    // This comes before the blank and duplicate checks, so a line holding just a carriage return
    // counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || std::find(FItems.begin(), FItems.end(), line) != FItems.end()) continue;
    FItems.push_back(line);
  }
}

bool TRecentFiles::Save(const std::string& ASettingsFile) const {
  std::string text;
  for (const std::string& p : FItems) text += p + "\n";
  return WriteSettingsText(ASettingsFile, text);
}

std::string RecentFilesPath() { return SettingsFilePath("recent"); }

std::string AbsolutePath(const std::string& APath) {
  if (APath.empty()) return APath;
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(APath, ec);
  // For example, "/a/b/../c.txt" becomes "/a/c.txt" without looking at the disk. If the working
  // folder cannot be found, the path comes back as given.
  return ec ? APath : abs.lexically_normal().string();
}

// ---- The main window's list ------------------------------------------------------------------

void TMainWindow::BuildRecentMenu(TMUIMenuItem* AParent) {
  FRecent.Load(RecentFilesPath());
  NoRecentItem = new TMUIMenuItem;
  NoRecentItem->SetTitle("(No recent files)");
  NoRecentItem->SetEnabled(false);
  NoRecentItem->SetParent(AParent);
  for (size_t i = 0; i < TRecentFiles::MaxCount; ++i) {
    auto* item = new TMUIMenuItem;
    item->SetTitle(std::to_string(i + 1));
    item->OnTrigger = [this, i](TObject*) { OpenRecentFile(i); };
    item->SetParent(AParent);
    RecentItems.push_back(item);
  }
  ShowRecentFiles();
}

void TMainWindow::ShowRecentFiles() {
  const std::vector<std::string>& files = FRecent.Items();
  for (size_t i = 0; i < RecentItems.size(); ++i) {
    const bool used = i < files.size();
    // "_1" ... "_8" are the access keys; a "_" of the name itself would take the next letter.
    if (used) {
      std::string title = "_";
      title += std::to_string(i + 1);
      title += "  ";
      title += FilePart(files[i]);
      RecentItems[i]->SetTitle(title);
    }
    RecentItems[i]->SetShown(used);
  }
  NoRecentItem->SetShown(files.empty());
}

const std::vector<std::string>& TMainWindow::RecentFiles() const { return FRecent.Items(); }

void TMainWindow::RememberFile(const std::string& AFileName) {
  // The list is read again first: another window of the program may have changed it.
  FRecent.Load(RecentFilesPath());
  FRecent.Add(AbsolutePath(AFileName));
  FRecent.Save(RecentFilesPath());
  ShowRecentFiles();
}

void TMainWindow::OpenRecentFile(size_t AIndex) {
  FRecent.Load(RecentFilesPath());
  // The list may have shrunk since the menu was last filled: entry five (index 4) with three paths
  // left only refreshes the menu.
  if (AIndex >= FRecent.Items().size()) {
    ShowRecentFiles();
    return;
  }
  // A copy, because Remove erases the listed string while the message below still needs the path.
  const std::string path = FRecent.Items()[AIndex];
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    FRecent.Remove(path);
    FRecent.Save(RecentFilesPath());
    ShowRecentFiles();
    ShowMessage("The file \"" + path + "\" no longer exists; it was removed from the recent files.", "Message");
    return;
  }
  // Asked only once the path is known to be there, so a stale entry never prompts for a save.
  if (!SaveQuestion("Load File", "File not saved, save before load?")) return;
  try {
    LoadFile(path);
  } catch (const std::exception& e) {
    ShowMessage("Cannot load file: " + FilePart(path) + "\n" + e.what(), "Message");
    NewWorkbookClick(this);
  }
}

}  // namespace orla
