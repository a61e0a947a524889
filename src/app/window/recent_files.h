// The files last opened or saved, most recent first, kept between runs in a small text file of
// the user's settings folder (one path a line, beside the window's size).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orla {

class TRecentFiles {
 public:
  static constexpr size_t MaxCount = 8;

  const std::vector<std::string>& Items() const { return FItems; }
  // The path goes to the front (from where it stood, when listed); the oldest past MaxCount
  // goes. Paths compare as given: callers pass them absolute (AbsolutePath).
  void Add(const std::string& APath);
  void Remove(const std::string& APath);
  // The list from the file: empty when it is missing or unreadable; blank lines, duplicates
  // and lines past MaxCount are skipped, and only the first kilobytes are read.
  void Load(const std::string& ASettingsFile);
  // Creates the folder when needed; false when the file cannot be written.
  bool Save(const std::string& ASettingsFile) const;

 private:
  std::vector<std::string> FItems;
};

// The list's file; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string RecentFilesPath();
// The path made absolute from the working folder, with "." and ".." resolved by name.
std::string AbsolutePath(const std::string& APath);

}  // namespace orla
