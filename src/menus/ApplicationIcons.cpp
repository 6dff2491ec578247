/*
 * Finds the icon of an installed application from a name, a desktop-file id or the path of a
 * desktop file. The name is first matched to a desktop entry, then the entry's Icon key is
 * resolved to a file, directly or through the icon theme, and the file is loaded as an image. Each
 * step returns no value when it finds nothing, and that ends the chain. Nothing is cached here:
 * each lookup lists the folders and reads the entries again.
 */
#include "menus/ApplicationIcons.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "menus/Images.h"
#include "menus/XdgFolders.h"
#include "values/RecordHelpers.h"

namespace tarvel {

namespace {

constexpr int kIconSize = 32;
// The top folder is depth 0, so folders up to four levels below it are read. The limit also ends
// the descent when a symbolic link points back to a parent, since stat follows links.
constexpr int kMaxFolderDepth = 4;

// A candidate from the folder scan. Its `name` stays empty until the lookup has read the file and
// found a shown application.
struct DesktopEntry {
  std::string id;  // "org.gnome.Calculator.desktop"
  std::string path;
  std::string name;  // the unlocalised Name
};

// The size test guards the subtraction, which would wrap around for a text shorter than the
// suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads the keys needed here; none for entries that are not shown applications.
std::optional<std::string> entryKey(const std::string& path, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
    bool application = type && std::string(type) == "Application";
    g_free(type);
    bool hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr);
    if (application && !hidden) {
      gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
      // A shown application that lacks the key gives an empty string, which differs from no value.
      // Callers use that to accept an entry without a Name and to reject an empty Icon separately.
      value = text ? std::string(text) : std::string();
      g_free(text);
    }
  }
  g_key_file_free(file);
  return value;
}

// Desktop-file ids of a folder: subfolder names joined with '-', as freedesktop ids are formed.
void collectEntries(const std::string& folder, const std::string& prefix, int depth,
                    std::vector<DesktopEntry>& entries) {
  if (depth > kMaxFolderDepth) return;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return;
  // The names are gathered and the folder closed before the recursion, so only one folder is open
  // at a time however deep the tree is.
  std::vector<std::string> names;
  while (dirent* item = readdir(directory)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  // readdir promises no order; sorting makes the same entry win on each run when several match.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string path = folder + "/" + name;
    struct stat info {};
    // Skips what cannot be examined, such as a dangling link or a file removed since the listing.
    if (stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // With the prefix, kde/clock.desktop becomes the id kde-clock.desktop.
      collectEntries(path, prefix + name + "-", depth + 1, entries);
    } else if (S_ISREG(info.st_mode) && endsWith(name, ".desktop")) {
      entries.push_back({prefix + name, path, ""});
    }
  }
}

// A text that is nothing but the suffix stays as it is, so the result is never emptied: ".app"
// remains ".app".
std::string withoutSuffix(std::string text, const std::string& suffix) {
  if (endsWith(text, suffix) && text.size() > suffix.size())
    text.resize(text.size() - suffix.size());
  return text;
}

// org.gnome.Calculator.desktop gives Calculator, which lets a plain name find an entry with a
// reversed-domain id.
std::string lastIdPart(const std::string& id) {
  std::string bare = withoutSuffix(id, ".desktop");
  std::size_t dot = bare.rfind('.');
  return dot == std::string::npos ? bare : bare.substr(dot + 1);
}

}  // namespace

std::vector<std::string> defaultApplicationDirectories() {
  return xdgDataFolders("/applications");
}

// Tries ever looser matches over all folders: exact id, id without regard to case, the Name key,
// then the last part of the id. A loose match in an early folder therefore never beats an exact
// one in a later folder.
std::optional<std::string> desktopEntryForApplication(const std::string& givenName,
                                                      const std::vector<std::string>& directories) {
  std::string name = givenName;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  // With a slash the name is a path, and only a desktop file of a shown application will do. The
  // path of an .app bundle gives no value, with no search by its last part.
  if (name.find('/') != std::string::npos) {
    if (endsWith(name, ".desktop") && isRegularFile(name) && entryKey(name, "Name")) return name;
    return std::nullopt;
  }
  // "Calculator.app" and "Calculator.desktop" both become "Calculator", so either form can be
  // compared with the ids and names below.
  name = withoutSuffix(withoutSuffix(name, ".app"), ".desktop");
  std::string folded = lowercaseText(name);

  // The first folder that holds an id wins over later ones: user entries hide system ones.
  std::vector<DesktopEntry> entries;
  std::vector<std::string> seenIds;
  for (const auto& folder : directories) {
    std::vector<DesktopEntry> found;
    collectEntries(folder, "", 0, found);
    for (auto& entry : found) {
      if (std::find(seenIds.begin(), seenIds.end(), entry.id) != seenIds.end()) continue;
      // Recorded before the entry is read, so a user's entry marked Hidden still shadows the
      // system entry with the same id and the application is not found under it.
      seenIds.push_back(entry.id);
      entries.push_back(std::move(entry));
    }
  }
  // Reads the file and fills in `name` as a side effect. The passes that compare ids call it last,
  // to open only the files that match.
  auto usable = [](DesktopEntry& entry) {
    auto entryName = entryKey(entry.path, "Name");
    if (!entryName) return false;
    entry.name = *entryName;
    return true;
  };
  for (auto& entry : entries)
    if (entry.id == name + ".desktop" && usable(entry)) return entry.path;
  for (auto& entry : entries)
    if (lowercaseText(entry.id) == folded + ".desktop" && usable(entry)) return entry.path;
  // Here the order is reversed, because `name` is empty until usable has read it. This pass may
  // open every entry, so it comes after the cheaper id passes.
  for (auto& entry : entries)
    if (usable(entry) && lowercaseText(entry.name) == folded) return entry.path;
  for (auto& entry : entries)
    if (lowercaseText(lastIdPart(entry.id)) == folded && usable(entry)) return entry.path;
  return std::nullopt;
}

std::optional<std::string> iconFileForApplication(const std::string& name,
                                                  const std::vector<std::string>& directories,
                                                  const IconThemeSearch& search) {
  auto entry = desktopEntryForApplication(name, directories);
  if (!entry) return std::nullopt;
  auto icon = entryKey(*entry, "Icon");
  if (!icon || icon->empty()) return std::nullopt;
  // An absolute path is taken literally: if the file is gone, the theme is not asked for a
  // substitute.
  if ((*icon)[0] == '/') return isRegularFile(*icon) ? icon : std::nullopt;
  // Entries sometimes name the icon with its file extension; the theme wants the bare name.
  std::string bare = *icon;
  // Only these known endings are removed, since a dot can belong to the icon name:
  // org.gnome.Calculator stays whole, and clock.png becomes clock.
  for (const char* extension : {".png", ".svg", ".xpm"}) bare = withoutSuffix(bare, extension);
  return lookupIconFile(bare, kIconSize, search);
}

std::optional<Image> iconImageWithPath(const std::string& name) {
  auto file = iconFileForApplication(expandTildeInPath(name), defaultApplicationDirectories(),
                                     defaultIconThemeSearch());
  if (!file) return std::nullopt;
  auto image = imageWithContentsOfFile(*file);
  // The image remembers the name as the caller gave it, before the tilde was expanded, and not the
  // icon file that was found.
  if (image) image->source = name;
  return image;
}

}  // namespace tarvel
