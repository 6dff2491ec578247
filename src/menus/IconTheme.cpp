/*
 * Finds the file of a named icon by reading index.theme files and probing the disk for candidates.
 * A lookup starts with the preferred theme and goes depth first through its parents, then does the
 * same for "hicolor", and last tries files lying directly in the base folders. For each theme,
 * loadTheme gives the list of size directories and lookupInTheme picks among them. One set of
 * visited theme names is shared by the whole lookup, so a theme is searched at most once. Nothing
 * is cached: each lookup reads the theme files again.
 */
#include "menus/IconTheme.h"

#include <glib.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>

#include "menus/XdgFolders.h"

namespace tarvel {

namespace {

// The order is a preference: in the same folder a png is taken before an svg, and an svg before an
// xpm.
const char* const kExtensions[] = {"png", "svg", "xpm"};

bool isRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so an icon that is a link to a regular file counts.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A theme or icon name must stay inside the folder it is looked up in.
bool isSafeName(const std::string& name) {
  // Once slashes are excluded, "." and ".." are the remaining names that would lead to another
  // folder.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

enum class DirectoryType { Fixed, Scalable, Threshold };

// One size directory of a theme. The sizes are before scaling: size 24 at scale 2 holds icons of
// 48 pixels.
struct ThemeDirectory {
  std::string name;
  int size = 0;
  int scale = 1;
  int minSize = 0;
  int maxSize = 0;
  int threshold = 2;
  DirectoryType type = DirectoryType::Threshold;
};

struct Theme {
  std::string name;
  std::vector<ThemeDirectory> directories;
  std::vector<std::string> parents;
};

// GLib returns 0 both for a stored 0 and for a failure, so the error decides. A missing key and a
// value that is no integer both give the fallback.
int integerKey(GKeyFile* file, const char* group, const char* key, int fallback) {
  GError* error = nullptr;
  int value = g_key_file_get_integer(file, group, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

std::vector<std::string> listKey(GKeyFile* file, const char* group, const char* key) {
  std::vector<std::string> out;
  gsize count = 0;
  // A missing key gives null and so an empty list. The returned array belongs to the caller, and
  // g_strfreev frees it together with its strings.
  gchar** values = g_key_file_get_string_list(file, group, key, &count, nullptr);
  if (!values) return out;
  for (gsize i = 0; i < count; ++i) out.emplace_back(values[i]);
  g_strfreev(values);
  return out;
}

// The first base folder with an index.theme that parses describes the theme; a file that fails to
// parse lets the search go on to the next folder. The icons themselves may still lie in other base
// folders, which lookupInTheme tries too.
std::optional<Theme> loadTheme(const std::string& name, const IconThemeSearch& search) {
  if (!isSafeName(name)) return std::nullopt;
  for (const auto& base : search.baseDirectories) {
    std::string index = base + "/" + name + "/index.theme";
    if (!isRegularFile(index)) continue;
    GKeyFile* file = g_key_file_new();
    g_key_file_set_list_separator(file, ',');  // index.theme lists are comma-separated
    bool loaded = g_key_file_load_from_file(file, index.c_str(), G_KEY_FILE_NONE, nullptr);
    std::optional<Theme> theme;
    if (loaded) {
      theme.emplace();
      theme->name = name;
      for (auto& parent : listKey(file, "Icon Theme", "Inherits"))
        if (isSafeName(parent)) theme->parents.push_back(parent);
      for (auto& directoryName : listKey(file, "Icon Theme", "Directories")) {
        const char* group = directoryName.c_str();
        // A directory that is listed but has no group of its own gives no size to match, so it is
        // left out.
        if (!g_key_file_has_group(file, group)) continue;
        ThemeDirectory directory;
        directory.name = directoryName;
        directory.size = integerKey(file, group, "Size", 0);
        directory.scale = integerKey(file, group, "Scale", 1);
        // Size must be read before these two, because it is their default. A Scalable directory
        // that gives neither therefore matches exactly its own size.
        directory.minSize = integerKey(file, group, "MinSize", directory.size);
        directory.maxSize = integerKey(file, group, "MaxSize", directory.size);
        directory.threshold = integerKey(file, group, "Threshold", 2);
        gchar* type = g_key_file_get_string(file, group, "Type", nullptr);
        // A missing or unknown Type counts as Threshold. The text is copied before g_free, which
        // accepts null.
        std::string typeText = type ? type : "Threshold";
        g_free(type);
        directory.type = typeText == "Fixed"      ? DirectoryType::Fixed
                         : typeText == "Scalable" ? DirectoryType::Scalable
                                                  : DirectoryType::Threshold;
        theme->directories.push_back(directory);
      }
    }
    g_key_file_free(file);
    if (theme) return theme;
  }
  return std::nullopt;
}

// Tells whether a directory counts as an exact match in the first pass of lookupInTheme. A
// Threshold directory of size 48 with threshold 2 accepts 46 to 50. Directories with a scale other
// than 1 are left to the second pass.
bool directoryMatchesSize(const ThemeDirectory& directory, int size) {
  if (directory.scale != 1) return false;
  switch (directory.type) {
    case DirectoryType::Fixed:
      return directory.size == size;
    case DirectoryType::Scalable:
      return directory.minSize <= size && size <= directory.maxSize;
    case DirectoryType::Threshold:
      return directory.size - directory.threshold <= size &&
             size <= directory.size + directory.threshold;
  }
  return false;
}

// How many pixels the directory is away from the wanted size, with its scale multiplied in; 0
// means it fits. For 32 pixels, a Fixed directory of size 24 at scale 2 is |48 - 32| = 16 away,
// and a Threshold directory of size 48 with threshold 2 is 46 - 32 = 14 away.
long directorySizeDistance(const ThemeDirectory& directory, int size) {
  long scale = directory.scale;
  switch (directory.type) {
    case DirectoryType::Fixed:
      return std::labs(static_cast<long>(directory.size) * scale - size);
    case DirectoryType::Scalable:
      if (size < directory.minSize * scale) return directory.minSize * scale - size;
      if (size > directory.maxSize * scale) return size - directory.maxSize * scale;
      return 0;
    case DirectoryType::Threshold:
      if (size < (directory.size - directory.threshold) * scale)
        return (directory.size - directory.threshold) * scale - size;
      if (size > (directory.size + directory.threshold) * scale)
        return size - (directory.size + directory.threshold) * scale;
      return 0;
  }
  return LONG_MAX;
}

std::optional<std::string> lookupInTheme(const std::string& icon, int size, const Theme& theme,
                                         const IconThemeSearch& search) {
  // First pass: the first file in a matching directory wins. The theme's directory order counts
  // before the order of base folders, and that before the extension.
  for (const auto& directory : theme.directories) {
    if (!directoryMatchesSize(directory, size)) continue;
    for (const auto& base : search.baseDirectories)
      for (const char* extension : kExtensions) {
        std::string file =
            base + "/" + theme.name + "/" + directory.name + "/" + icon + "." + extension;
        if (isRegularFile(file)) return file;
      }
  }
  std::optional<std::string> closest;
  long smallest = LONG_MAX;
  for (const auto& directory : theme.directories) {
    long distance = directorySizeDistance(directory, size);
    // Directories that cannot beat the best hit are skipped without touching the disk. On equal
    // distance the earlier directory stays.
    if (distance >= smallest) continue;
    for (const auto& base : search.baseDirectories)
      for (const char* extension : kExtensions) {
        std::string file =
            base + "/" + theme.name + "/" + directory.name + "/" + icon + "." + extension;
        // The distance is the same for the whole directory, so after its first hit this test fails
        // for the remaining candidates and the preferred one is kept.
        if (distance < smallest && isRegularFile(file)) {
          closest = file;
          smallest = distance;
        }
      }
  }
  return closest;
}

std::optional<std::string> lookupInThemeChain(const std::string& icon, int size,
                                              const std::string& name,
                                              const IconThemeSearch& search,
                                              std::set<std::string>& visited) {
  if (!visited.insert(name).second) return std::nullopt;  // Inherits loops end here
  auto theme = loadTheme(name, search);
  if (!theme) return std::nullopt;
  // A theme's own icon, even one of a distant size, is taken before any parent is asked.
  if (auto file = lookupInTheme(icon, size, *theme, search)) return file;
  for (const auto& parent : theme->parents)
    if (auto file = lookupInThemeChain(icon, size, parent, search, visited)) return file;
  return std::nullopt;
}

// An empty result means that no theme is chosen; lookupIconFile then starts at "hicolor".
std::string gtkSettingsTheme() {
  std::string config = environmentOr("XDG_CONFIG_HOME", environmentOr("HOME", "/") + "/.config");
  GKeyFile* file = g_key_file_new();
  std::string theme;
  std::string path = config + "/gtk-3.0/settings.ini";
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* value = g_key_file_get_string(file, "Settings", "gtk-icon-theme-name", nullptr);
    if (value) theme = value;
    g_free(value);
  }
  g_key_file_free(file);
  return theme;
}

}  // namespace

// The folder order decides which of two files with the same name is found, so the user's own
// ~/.icons comes first.
IconThemeSearch defaultIconThemeSearch() {
  IconThemeSearch search;
  search.baseDirectories.push_back(environmentOr("HOME", "/") + "/.icons");
  for (auto& folder : xdgDataFolders("/icons")) search.baseDirectories.push_back(std::move(folder));
  search.baseDirectories.push_back("/usr/share/pixmaps");
  search.theme = gtkSettingsTheme();
  return search;
}

std::optional<std::string> lookupIconFile(const std::string& iconName, int size,
                                          const IconThemeSearch& search) {
  if (!isSafeName(iconName)) return std::nullopt;
  // Shared by both chains below: when the preferred theme already inherits "hicolor", the second
  // call returns at once instead of repeating a search that found nothing.
  std::set<std::string> visited;
  if (!search.theme.empty())
    if (auto file = lookupInThemeChain(iconName, size, search.theme, search, visited)) return file;
  if (auto file = lookupInThemeChain(iconName, size, "hicolor", search, visited)) return file;
  // These files belong to no theme and carry no size, so the wanted size plays no part here.
  for (const auto& base : search.baseDirectories)
    for (const char* extension : kExtensions) {
      std::string file = base + "/" + iconName + "." + extension;
      if (isRegularFile(file)) return file;
    }
  return std::nullopt;
}

}  // namespace tarvel
