#pragma once

#include <string>
#include <vector>

namespace tarvel {

// An environment variable, or the fallback when it is unset or empty.
std::string environmentOr(const char* name, const std::string& fallback);

// The freedesktop data folders in lookup order: $XDG_DATA_HOME (~/.local/share), then
// every entry of $XDG_DATA_DIRS (/usr/local/share:/usr/share), each followed by `suffix`.
std::vector<std::string> xdgDataFolders(const std::string& suffix);

}  // namespace tarvel
