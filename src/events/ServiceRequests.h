#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvel {

// What another program hands over with a service request: one pasteboard that may hold
// file names, text and a URL at once. The handler is chosen by the first type present,
// in that order.
struct ServicePasteboard {
  std::optional<std::vector<std::string>> fileNames;
  std::optional<std::string> text;
  std::optional<std::string> url;
};

// A package is a folder that the file manager treats as one item; here, an applet or
// application bundle: a folder whose name ends in ".app".
bool isPackage(const std::string& path);

// The paths that exist, in order; a folder that is not a package gets a trailing "/".
std::vector<std::string> correctPath(const std::vector<std::string>& paths);

}  // namespace tarvel
