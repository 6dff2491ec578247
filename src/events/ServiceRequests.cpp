/*
 * Sorts out incoming paths by asking the file system at the moment of the call; stat follows
 * symbolic links, so a link to a folder counts as a folder.
 */
#include "events/ServiceRequests.h"

#include <sys/stat.h>

namespace tarvel {

namespace {
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}
}  // namespace

bool isPackage(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // The suffix test is case-sensitive, and a path that is just ".app" is no package.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0 && isFolder(path);
}

std::vector<std::string> correctPath(const std::vector<std::string>& paths) {
  std::vector<std::string> corrected;
  for (const auto& path : paths) {
    if (path.empty() || !exists(path)) continue;
    // "/tmp/docs" becomes "/tmp/docs/", while files, packages and folders already ending in "/"
    // stay as given.
    if (isFolder(path) && !isPackage(path) && path.back() != '/')
      corrected.push_back(path + "/");
    else
      corrected.push_back(path);
  }
  return corrected;
}

}  // namespace tarvel
