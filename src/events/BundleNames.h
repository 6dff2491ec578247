#pragma once

#include <string>

namespace tarvel {

// The last component of a bundle path ("/opt/Viewer.app/" gives "Viewer.app").
std::string bundleFileName(const std::string& path);
// A file name without its extension ("Viewer.app" gives "Viewer"; ".hidden" stays).
std::string withoutExtension(const std::string& name);

}  // namespace tarvel
