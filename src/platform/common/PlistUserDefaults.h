#pragma once

#include <optional>
#include <string>

#include "platform/UserDefaults.h"
#include "values/ScriptValue.h"

namespace tarvel::platform {

// User defaults kept in one property-list file per bundle identifier:
// $XDG_CONFIG_HOME/tarvel/<bundle identifier>.plist ($HOME/.config when XDG_CONFIG_HOME is
// unset or not absolute). The file is read once, at construction; changes stay in memory
// until synchronize() writes the whole file atomically. A file that is there but cannot be
// read as a dictionary is renamed NAME.plist.bad before the first write. Main thread only.
class PlistUserDefaults : public UserDefaults {
 public:
  // `folder` replaces the default folder (for tests).
  explicit PlistUserDefaults(const std::string& bundleIdentifier,
                             std::optional<std::string> folder = std::nullopt);

  std::optional<ScriptValue> value(const std::string& key) const override;
  void setValue(const std::string& key, const ScriptValue& value) override;
  void removeValue(const std::string& key) override;
  // Creates the folder (mode 0700) when needed and writes the file.
  bool synchronize() override;

  const std::string& path() const { return path_; }

  // The default folder: $XDG_CONFIG_HOME/tarvel or $HOME/.config/tarvel.
  static std::string defaultFolder();
  // The bundle identifier as a file name that stays inside the folder: characters other
  // than letters, digits, '.', '-' and '_' become '_', and so does a leading '.'.
  static std::string fileNameFor(const std::string& bundleIdentifier);

 private:
  std::string folder_;
  std::string path_;
  ScriptRecord values_;
  bool keepAsideAtNextWrite_ = false;
};

}  // namespace tarvel::platform
