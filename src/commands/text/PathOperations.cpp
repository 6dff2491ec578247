/*
 * Takes path texts apart and joins them without touching the disk. Apart from isAbsolutePath and
 * pathComponents, the operations first bring the path to a fixed form with pathByFixingSlashes.
 * The two local helpers rely on that form to find the last component and its extension.
 */
#include "commands/text/PathOperations.h"

namespace tarvel {

namespace {

// Where the last component of a fixed path starts.
std::size_t lastComponentStart(const std::string& fixed) {
  // Without this case the start would be 1 and the root's last component would be empty instead of
  // "/".
  if (fixed == "/") return 0;
  auto slash = fixed.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the extension's dot in a last component, or npos when it has none: a dot
// that starts the component (".profile") or the component ".." is not an extension.
std::size_t extensionDot(const std::string& component) {
  // The last dot counts: "archive.tar.gz" gives 11, so the extension is "gz".
  auto dot = component.rfind('.');
  if (dot == std::string::npos || dot == 0 || component == "..") return std::string::npos;
  return dot;
}

}  // namespace

std::string pathByFixingSlashes(const std::string& path) {
  std::string fixed;
  fixed.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !fixed.empty() && fixed.back() == '/') continue;
    fixed.push_back(c);
  }
  // Runs are already single here, so one removal is enough; the size test keeps the root.
  if (fixed.size() > 1 && fixed.back() == '/') fixed.pop_back();
  return fixed;
}

std::string lastPathComponent(const std::string& path) {
  std::string fixed = pathByFixingSlashes(path);
  return fixed.substr(lastComponentStart(fixed));
}

std::string pathExtension(const std::string& path) {
  std::string component = lastPathComponent(path);
  auto dot = extensionDot(component);
  return dot == std::string::npos ? "" : component.substr(dot + 1);
}

std::string stringByDeletingLastPathComponent(const std::string& path) {
  std::string fixed = pathByFixingSlashes(path);
  if (fixed == "/") return fixed;
  auto slash = fixed.rfind('/');
  if (slash == std::string::npos) return "";
  // The parent of "/usr" is the root; cutting at 0 would give an empty text.
  if (slash == 0) return "/";
  return fixed.substr(0, slash);
}

std::string stringByDeletingPathExtension(const std::string& path) {
  std::string fixed = pathByFixingSlashes(path);
  std::size_t start = lastComponentStart(fixed);
  auto dot = extensionDot(fixed.substr(start));
  // The dot is counted from the component's start: in "/a.b/c.txt" start is 5 and dot is 1, so 6
  // characters remain, "/a.b/c".
  return dot == std::string::npos ? fixed : fixed.substr(0, start + dot);
}

std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
  if (path.empty()) return pathByFixingSlashes(component);
  if (component.empty()) return pathByFixingSlashes(path);
  // Doubled separators made by the join are fixed afterwards: "/" and "a" make "//a", then "/a".
  return pathByFixingSlashes(path + "/" + component);
}

std::optional<std::string> stringByAppendingPathExtension(const std::string& path,
                                                          const std::string& extension) {
  std::string fixed = pathByFixingSlashes(path);
  if (fixed.empty() || fixed == "/" || extension.find('/') != std::string::npos)
    return std::nullopt;
  return fixed + "." + extension;
}

bool isAbsolutePath(const std::string& path) {
  return !path.empty() && (path.front() == '/' || path.front() == '~');
}

// Works on the path as given, because fixing would drop the trailing "/" it must report: "/a//b/"
// gives "/", "a", "b", "/".
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> components;
  if (path.empty()) return components;
  if (path.front() == '/') components.push_back("/");
  std::size_t start = 0;
  while (start < path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // The size test keeps "/" alone from being listed twice.
  if (path.size() > 1 && path.back() == '/') components.push_back("/");
  return components;
}

}  // namespace tarvel
