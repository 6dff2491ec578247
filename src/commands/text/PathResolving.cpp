// Standardising a path by its text, and resolving its symbolic links on disk.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "commands/text/PathOperations.h"

namespace tarvel {

namespace {

// A path's components, "/" separators and empty components left out.
std::vector<std::string> splitComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return components;
}

std::string joinComponents(const std::vector<std::string>& components, bool absolute) {
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path += '/';
    path += components[i];
  }
  return path;
}

// A resolved absolute path kept as text plus the start of each component, so that ".."
// takes one away without rescanning.
class ResolvedPath {
 public:
  const std::string& text() const { return text_; }
  std::string textOrRoot() const { return text_.empty() ? "/" : text_; }
  void push(const std::string& component) {
    starts_.push_back(text_.size());
    text_ += '/';
    text_ += component;
  }
  void pop() {
    if (starts_.empty()) return;
    text_.resize(starts_.back());
    starts_.pop_back();
  }
  void reset() {
    text_.clear();
    starts_.clear();
  }
  std::size_t depth() const { return starts_.size(); }

 private:
  std::string text_;  // "" is the root
  std::vector<std::size_t> starts_;
};

std::optional<std::string> readLink(const std::string& path) {
  std::vector<char> buffer(PATH_MAX);
  ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Link hops allowed in one resolution, as the kernel allows in one lookup: a loop of
// links ends here and its last link is kept as it stands.
constexpr int kMaximumLinkHops = 40;

}  // namespace

std::string stringByStandardizingPath(const std::string& path) {
  const std::string expanded = stringByExpandingTildeInPath(path);
  if (expanded.empty()) return expanded;
  const bool absolute = expanded.front() == '/';
  std::vector<std::string> kept;
  for (auto& component : splitComponents(expanded)) {
    if (component == ".") continue;
    if (component == ".." && absolute) {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(component));
  }
  if (!absolute && kept.empty()) return ".";
  return joinComponents(kept, absolute);
}

std::string stringByResolvingSymlinksInPath(const std::string& path) {
  const std::string expanded = stringByExpandingTildeInPath(path);
  if (expanded.empty() || expanded.front() != '/') return stringByStandardizingPath(expanded);

  // Components still to walk, the next one last.
  std::vector<std::string> pending = splitComponents(expanded);
  std::reverse(pending.begin(), pending.end());
  ResolvedPath resolved;
  // How many leading components of `resolved` are known to exist: below a missing one
  // nothing can exist, so the walk stops asking the file system until ".." climbs back.
  std::size_t existingDepth = 0;
  bool walkingExisting = true;
  int hops = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      resolved.pop();
      if (resolved.depth() <= existingDepth) {
        existingDepth = resolved.depth();
        walkingExisting = true;
      }
      continue;
    }
    resolved.push(component);
    if (!walkingExisting) continue;
    struct stat status {};
    if (lstat(resolved.text().c_str(), &status) != 0) {
      walkingExisting = false;
      continue;
    }
    if (!S_ISLNK(status.st_mode) || hops >= kMaximumLinkHops) {
      existingDepth = resolved.depth();
      continue;
    }
    auto target = readLink(resolved.text());
    if (!target) {
      existingDepth = resolved.depth();
      continue;
    }
    ++hops;
    resolved.pop();
    if (!target->empty() && target->front() == '/') {
      resolved.reset();
      existingDepth = 0;
    }
    auto targetComponents = splitComponents(*target);
    pending.insert(pending.end(), targetComponents.rbegin(), targetComponents.rend());
  }
  return resolved.textOrRoot();
}

}  // namespace tarvel
