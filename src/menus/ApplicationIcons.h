#pragma once

#include <optional>
#include <string>
#include <vector>

#include "menus/IconTheme.h"

namespace tarvel {

// The folders that hold desktop entries, most important first:
// $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry + "/applications".
std::vector<std::string> defaultApplicationDirectories();

// The desktop entry of the application with that name. Tried in this order, each over all
// folders: the desktop-file id ("firefox" or "firefox.desktop"), the id in any letter case,
// the entry's Name, the last dot-separated part of the id ("org.gnome.Calculator" answers to
// "calculator"). A trailing ".app" is dropped first; a path to a .desktop file is that entry.
std::optional<std::string> desktopEntryForApplication(const std::string& name,
                                                      const std::vector<std::string>& directories);

// The icon file of an application: its entry's Icon, as an absolute path or looked up in
// the icon theme at 32 pixels.
std::optional<std::string> iconFileForApplication(const std::string& name,
                                                  const std::vector<std::string>& directories,
                                                  const IconThemeSearch& search);

}  // namespace tarvel
