/*
 * Cuts names out of paths by text search alone, so the path need not exist on disk.
 */
#include "events/BundleNames.h"

namespace tarvel {

std::string bundleFileName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // A path of slashes alone is trimmed to "/" and gives an empty name.
  auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string withoutExtension(const std::string& name) {
  // Only the last extension goes: "a.b.app" gives "a.b".
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace tarvel
