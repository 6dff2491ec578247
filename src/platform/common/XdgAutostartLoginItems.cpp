/*
 * Keeps an application's login item as a desktop entry in one autostart folder. The application is
 * turned into a file name and that into a path, which is read to tell whether the item is present,
 * and written or unlinked to change it. The entry records the bundle path under a key of its own;
 * an item counts as present when that path matches, not merely because the file exists. Nothing is
 * cached, so each question reads the disk again.
 */
#include "platform/common/XdgAutostartLoginItems.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarvel::platform {

namespace {

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and the user database is asked next.
  if (home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::string defaultAutostartDirectory() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base = (config && config[0] == '/') ? config : homeDirectory() + "/.config";
  return base + "/autostart";
}

// The bundle path without trailing slashes, so that "/a/B.app/" and "/a/B.app" are one.
std::string normalisedPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/x/Clock.app/" gives "Clock". A name that is just ".app" stays whole, because the size test
// wants something before the suffix.
std::string bundleName(const std::string& bundlePath) {
  std::string path = normalisedPath(bundlePath);
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
    name.resize(name.size() - 4);
  return name;
}

// Works byte by byte, so a UTF-8 character of two bytes becomes two underscores. "../a b" turns
// into ".._a_b" and then, through the leading-dot rule, into "_._a_b".
std::string sanitisedName(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    out += safe ? static_cast<char>(c) : '_';
  }
  // A leading dot would hide the file or, as "..", leave the folder.
  if (!out.empty() && out[0] == '.') out[0] = '_';
  // A result of nothing but underscores and dots no longer identifies an application, and
  // unrelated names would share it, so it is returned as empty and the caller can try another
  // source.
  bool meaningful = false;
  for (char c : out) meaningful = meaningful || (c != '_' && c != '.');
  return meaningful ? out : std::string();
}

// Escapes a value of type string in a desktop entry.
std::string escapeValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Blanks right after the equals sign are skipped on reading, so only a leading space would
        // be lost without its escape.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescapeValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    switch (c) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // An unknown escape keeps its backslash, so the text comes through unchanged.
        out += '\\', out += c;
    }
  }
  return out;
}

// The keys of the "[Desktop Entry]" group, unescaped.
bool readEntryKey(const std::string& path, const std::string& key, std::string& value) {
  struct stat info {};
  // Checked before opening, since opening something like a FIFO could block.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string line;
  bool inMainGroup = false;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Any other group header ends the main group, so a key of the same name in a later group is
      // not picked up.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != key) continue;
    std::size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    value = unescapeValue(line.substr(start));
    // The first occurrence of the key wins.
    return true;
  }
  return false;
}

// Creates the folders from the outermost inwards: "/a/b" tries "/a" and then "/a/b". The empty
// prefix before the leading slash is skipped. EEXIST is also what mkdir reports for a plain file,
// so the closing stat decides whether the path really is a folder.
bool makeDirectories(const std::string& path) {
  std::string partial;
  std::size_t position = 0;
  while (position <= path.size()) {
    std::size_t slash = path.find('/', position);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    position = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Temporary file beside the target, flushed, then renamed over it.
bool writeEntry(const std::string& path, const std::string& text) {
  // In the same folder, because rename cannot cross filesystems; the process id keeps two
  // processes from sharing one temporary file.
  std::string temporary = path + ".tmp-" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that a crash does not leave the final name on contents that
  // never reached the disk.
  bool ok = written == text.size() && fsync(fd) == 0;
  // close() stands first so that it runs even when the writing has already failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

std::string autostartEntryFileName(const LoginItemApplication& application) {
  std::string name = sanitisedName(application.bundleIdentifier);
  if (name.empty()) {
    std::string fromBundle = sanitisedName(bundleName(application.bundlePath));
    // The prefix makes it less likely that a common bundle name meets another program's entry.
    if (!fromBundle.empty()) name = "tarvel-" + fromBundle;
  }
  return name.empty() ? std::string() : name + ".desktop";
}

std::string quoteExecArgument(const std::string& argument) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool needsQuotes = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
  std::string out = needsQuotes ? "\"" : "";
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    // A single percent sign would start a field code in an Exec line, quoted or not, so it is
    // doubled in both cases. The argument /a/50% $x becomes /a/50%% \$x between double quotes.
    if (c == '%') out += '%';
  }
  if (needsQuotes) out += '"';
  return out;
}

std::string autostartEntryText(const LoginItemApplication& application) {
  std::string path = normalisedPath(application.bundlePath);
  // Two layers apply in this order: quoting for Exec here, then escaping for the file below. A
  // dollar sign becomes \$ by the first and \\$ by the second, and a reader undoes them in
  // reverse.
  std::string exec =
      quoteExecArgument(application.executable.empty() ? "tarvel" : application.executable) + " " +
      quoteExecArgument(path);
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=" << escapeValue(bundleName(path)) << "\n"
       << "Exec=" << escapeValue(exec) << "\n"
       << "X-Tarvel-Bundle=" << escapeValue(path) << "\n"
       << "X-GNOME-Autostart-enabled=true\n";
  return text.str();
}

XdgAutostartLoginItems::XdgAutostartLoginItems()
    : autostartDirectory_(defaultAutostartDirectory()) {}

XdgAutostartLoginItems::XdgAutostartLoginItems(std::string autostartDirectory)
    : autostartDirectory_(std::move(autostartDirectory)) {}

std::string XdgAutostartLoginItems::entryPath(const LoginItemApplication& application) const {
  std::string name = autostartEntryFileName(application);
  return name.empty() ? std::string() : autostartDirectory_ + "/" + name;
}

bool XdgAutostartLoginItems::contains(const LoginItemApplication& application) const {
  if (application.bundlePath.empty()) return false;
  std::string path = entryPath(application);
  if (path.empty()) return false;
  std::string hidden;
  // Hidden=true marks an entry as deleted under the autostart rules, so it counts as absent even
  // if the bundle matches.
  if (readEntryKey(path, "Hidden", hidden) && hidden == "true") return false;
  std::string bundle;
  return readEntryKey(path, "X-Tarvel-Bundle", bundle) &&
         normalisedPath(bundle) == normalisedPath(application.bundlePath);
}

void XdgAutostartLoginItems::setEnabled(const LoginItemApplication& application, bool enabled) {
  std::string path = entryPath(application);
  if (path.empty() || application.bundlePath.empty()) return;
  bool present = contains(application);
  if (!enabled) {
    // Removes only an entry that contains() accepts; a file of the same name that is hidden or
    // names another bundle stays.
    if (present) unlink(path.c_str());
    return;
  }
  // An accepted entry is not rewritten, which preserves edits made to it. One that is hidden or
  // names another bundle path is replaced.
  if (present || !makeDirectories(autostartDirectory_)) return;
  writeEntry(path, autostartEntryText(application));
}

}  // namespace tarvel::platform
