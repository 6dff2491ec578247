#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvel {

// Where icon themes are looked up: the base folders in order ($HOME/.icons, then each
// $XDG_DATA_DIRS entry + "/icons", then /usr/share/pixmaps) and the preferred theme;
// "hicolor" is always tried after it and its parents.
struct IconThemeSearch {
  std::vector<std::string> baseDirectories;
  std::string theme;
};

// The search of this user's session: the theme chosen in the GTK settings file, if any.
IconThemeSearch defaultIconThemeSearch();

// The file of the named icon closest to the size (in pixels, scale 1), following the
// freedesktop icon-theme lookup: exact size matches first, then the nearest size, theme
// by theme along the Inherits chain, then the unthemed fallback files in the base folders.
std::optional<std::string> lookupIconFile(const std::string& iconName, int size,
                                          const IconThemeSearch& search);

}  // namespace tarvel
