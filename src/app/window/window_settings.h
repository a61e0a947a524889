// The main window's size, kept between runs in a small text file of the user's settings
// folder ($XDG_CONFIG_HOME/orla/window, else ~/.config/orla/window).
#pragma once

#include <cstdint>
#include <string>

namespace orla {

struct TWindowSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// The file's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string WindowSettingsPath();
// False when the file is missing, unreadable or holds no plausible size; a size is read only
// from the first few kilobytes.
bool ReadWindowSize(const std::string& APath, TWindowSize& ASize);
// Creates the folder when needed; false when the file cannot be written.
bool WriteWindowSize(const std::string& APath, const TWindowSize& ASize);

// A file of the settings folder by name ($XDG_CONFIG_HOME/orla/NAME, else
// ~/.config/orla/NAME); empty when neither variable is set.
std::string SettingsFilePath(const std::string& AName);
// Writes the whole file through a temporary one, creating the folder when needed; false when
// it cannot be written.
bool WriteSettingsText(const std::string& APath, const std::string& AText);

}  // namespace orla
