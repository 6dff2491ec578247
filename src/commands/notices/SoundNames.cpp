/*
 * Turns a sound name into the path of an existing file. The resource folder is probed first, then
 * the theme folders in the order given, and the first regular file found wins.
 * defaultSoundThemeDirectories builds such a folder list from the environment without checking
 * that the folders exist.
 */
#include "commands/notices/SoundNames.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tarvel {

namespace {
bool isFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

std::vector<std::string> defaultSoundThemeDirectories() {
  std::vector<std::string> directories;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A variable set to nothing counts as unset; with neither usable, no per-user folder is listed.
  if (dataHome && *dataHome)
    directories.push_back(std::string(dataHome) + "/sounds");
  else if (home && *home)
    directories.push_back(std::string(home) + "/.local/share/sounds");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Empty entries are skipped: "/a::/b" gives "/a/sounds" and "/b/sounds".
    if (end > start) directories.push_back(dirs.substr(start, end - start) + "/sounds");
    start = end + 1;
  }
  return directories;
}

std::optional<std::string> soundFileForName(const std::string& name,
                                            const std::string& resourcePath,
                                            const std::vector<std::string>& themeDirectories) {
  if (name.empty()) return std::nullopt;
  for (const char* extension : {".wav", ".oga", ".ogg", ".flac"}) {
    std::string path = resourcePath + "/" + name + extension;
    if (isFile(path)) return path;
  }
  // The folder outranks the extension: NAME.wav in the first folder beats NAME.oga in the second.
  for (const auto& directory : themeDirectories)
    for (const char* extension : {".oga", ".ogg", ".wav"}) {
      std::string path = directory + "/freedesktop/stereo/" + name + extension;
      if (isFile(path)) return path;
    }
  return std::nullopt;
}

}  // namespace tarvel
