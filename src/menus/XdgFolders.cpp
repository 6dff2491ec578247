/*
 * Reads folder settings from the environment and splits the colon-separated list into lookup
 * paths.
 */
#include "menus/XdgFolders.h"

#include <cstdlib>

namespace tarvel {

std::string environmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::vector<std::string> xdgDataFolders(const std::string& suffix) {
  std::vector<std::string> folders;
  folders.push_back(environmentOr("XDG_DATA_HOME", environmentOr("HOME", "/") + "/.local/share") +
                    suffix);
  std::string dataDirs = environmentOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  std::size_t start = 0;
  // Without a further colon the end of the text stands in, and start then passes it and ends the
  // loop. "/a::/b" gives "/a" and "/b"; the empty entry is dropped.
  while (start <= dataDirs.size()) {
    std::size_t colon = dataDirs.find(':', start);
    if (colon == std::string::npos) colon = dataDirs.size();
    std::string dir = dataDirs.substr(start, colon - start);
    if (!dir.empty()) folders.push_back(dir + suffix);
    start = colon + 1;
  }
  return folders;
}

}  // namespace tarvel
