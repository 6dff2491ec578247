// The home folders behind "~" and "~user".

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "commands/text/PathOperations.h"

namespace tarvel {

namespace {

// The size check keeps the root: "/" stays "/", and "//" is cut to "/", never to an empty path.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Looks the user up by name, or by uid when name is null; uid is ignored when a name is given.
std::optional<std::string> passwordEntryHome(const char* name, uid_t uid) {
  // sysconf answers -1 when the system states no limit, hence the fixed fallback size.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int status = name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                    : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  // A status of 0 with a null result means that no such user exists, so both have to be checked.
  if (status != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
  // The entry's strings live in the local buffer, so the folder must be copied into a std::string
  // before returning.
  return withoutTrailingSlashes(found->pw_dir);
}

}  // namespace

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return withoutTrailingSlashes(home);
  return passwordEntryHome(nullptr, getuid()).value_or("/");
}

std::optional<std::string> homeDirectoryForUser(const std::string& user) {
  // A name with an embedded NUL would be cut short by c_str() and could match a different user.
  if (user.empty() || user.find('\0') != std::string::npos) return std::nullopt;
  return passwordEntryHome(user.c_str(), 0);
}

std::string stringByExpandingTildeInPath(const std::string& path) {
  if (path.empty() || path.front() != '~') return path;
  auto nameEnd = path.find('/');
  if (nameEnd == std::string::npos) nameEnd = path.size();
  // For "~ann/docs" the slash is at 4, so this takes 3 characters, "ann"; for "~/docs" it is empty
  // and means the current user.
  std::string user = path.substr(1, nameEnd - 1);
  auto home =
      user.empty() ? std::optional<std::string>(homeDirectory()) : homeDirectoryForUser(user);
  if (!home) return path;
  // A home of "/" must not double the slash of the rest.
  std::string expanded = (*home == "/" ? std::string() : *home) + path.substr(nameEnd);
  // "~" with a home of "/" leaves nothing here, so the root is put back. Trailing slashes are
  // dropped: "~/docs/" ends in "/docs".
  return expanded.empty() ? "/" : withoutTrailingSlashes(expanded);
}

std::string stringByAbbreviatingWithTildeInPath(const std::string& path) {
  const std::string home = homeDirectory();
  if (home.empty() || home == "/") return path;
  std::string fixed = pathByFixingSlashes(path);
  if (fixed == home) return "~";
  // The character after the prefix must be a slash; otherwise "/Users/ann2" would count as lying
  // inside "/Users/ann".
  if (fixed.size() > home.size() && fixed.compare(0, home.size(), home) == 0 &&
      fixed[home.size()] == '/')
    return "~" + fixed.substr(home.size());
  // A path outside the home comes back as given, not in its slash-fixed form.
  return path;
}

}  // namespace tarvel
