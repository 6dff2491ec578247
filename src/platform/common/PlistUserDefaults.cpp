/*
 * Keeps a program's defaults in memory and stores them as one property-list file. The constructor
 * settles the path, clears temporary files of interrupted saves and loads the record; reads and
 * changes then touch only values_. synchronize creates the folder, moves an unreadable file aside
 * if the constructor found one, and writes the whole record, so changes not followed by it are
 * lost.
 */
#include "platform/common/PlistUserDefaults.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/PropertyListFile.h"

namespace tarvel::platform {

namespace {

// A relative or unset HOME is passed over for the user database entry, and /tmp is the last
// resort.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

// Creates the folder and any missing parents, each with mode 0700.
bool makeFolders(const std::string& folder) {
  // The search starts at 1 to skip a leading "/": "/a/b" creates "/a" and then "/a/b", where the
  // search finds no further slash and the loop ends.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST also comes from a plain file of that name, so the result is checked to be a folder.
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isSafeFileCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

PlistUserDefaults::PlistUserDefaults(const std::string& bundleIdentifier,
                                     std::optional<std::string> folder)
    : folder_(folder ? *folder : defaultFolder()),
      path_(folder_ + "/" + fileNameFor(bundleIdentifier) + ".plist") {
  removeLeftoverTemporaryFiles(path_);  // of saves that were interrupted
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as a file that is there but cannot be
  // read, not as missing defaults.
  if (::lstat(path_.c_str(), &info) != 0) return;  // no defaults yet
  if (auto stored = readPropertyListFile(path_); stored && stored->isRecord())
    values_ = stored->record();
  else
    keepAsideAtNextWrite_ = true;
}

std::string PlistUserDefaults::defaultFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base = config && config[0] == '/' ? std::string(config) : homeFolder() + "/.config";
  return base + "/tarvel";
}

// For example, "../a b" first becomes ".._a_b" and then "_._a_b".
std::string PlistUserDefaults::fileNameFor(const std::string& bundleIdentifier) {
  if (bundleIdentifier.empty()) return "_";
  std::string name = bundleIdentifier;
  for (char& c : name) {
    if (!isSafeFileCharacter(c)) c = '_';
  }
  if (name[0] == '.') name[0] = '_';
  return name;
}

std::optional<ScriptValue> PlistUserDefaults::value(const std::string& key) const {
  if (const ScriptValue* found = values_.find(RecordKey(key))) return *found;
  return std::nullopt;
}

void PlistUserDefaults::setValue(const std::string& key, const ScriptValue& value) {
  values_.set(RecordKey(key), value);
}

void PlistUserDefaults::removeValue(const std::string& key) {
  values_.erase(RecordKey(key));
}

bool PlistUserDefaults::synchronize() {
  if (!makeFolders(folder_)) return false;
  // A file that could not be read may still hold what the user had: it is kept as
  // NAME.plist.bad (replacing an older one) instead of being written over.
  if (keepAsideAtNextWrite_) {
    // A file that has disappeared since construction needs no keeping. After any other failure the
    // flag stays set, so the next synchronize tries again before it writes.
    if (::rename(path_.c_str(), (path_ + ".bad").c_str()) != 0 && errno != ENOENT) return false;
    keepAsideAtNextWrite_ = false;
  }
  return writePropertyListFile(path_, ScriptValue(values_));
}

}  // namespace tarvel::platform
