#pragma once

#include <string>
#include <vector>

namespace tarvel {

// The files and URLs an applet is opened with, split as the applet receives them: the
// files (absolute paths) go to one doOpenFile, each URL to a doOpenURL.
struct OpenRequest {
  std::vector<std::string> files;
  std::vector<std::string> urls;
  bool empty() const { return files.empty() && urls.empty(); }
};

// Whether a command-line argument is a URL: a scheme ("letter, then letters, digits,
// '+', '-' or '.'") and ":". Anything else is a file path.
bool looksLikeUrl(const std::string& argument);

// Command-line arguments as URIs: files made absolute (against the current folder) and
// written as file: URIs, URLs as given.
std::vector<std::string> urisOfArguments(const std::vector<std::string>& arguments);

// URIs split into files and URLs; file: URIs of this machine become paths.
OpenRequest openRequestOfUris(const std::vector<std::string>& uris);

}  // namespace tarvel
