#pragma once

// The window's size and its lists' column widths as the user left them, kept in the settings
// file in a section of the program's own, so the next start looks the same.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini.h"

namespace vantrel {

struct WindowLayout {
  int width = 0;  // 0: the first look's size
  int height = 0;
  std::map<std::string, std::vector<int>, std::less<>> columns;  // by list name
};

inline constexpr std::string_view kLayoutSection = "vantrel.window";

// What the settings file keeps; missing or unreadable values are left out.
WindowLayout ReadWindowLayout(std::string_view settingsPath);
bool WriteWindowLayout(std::string_view settingsPath, const WindowLayout& layout);
// The same as changes to the settings file, to go with the settings' own in one write.
std::vector<IniChange> LayoutChanges(const WindowLayout& layout);

}  // namespace vantrel
