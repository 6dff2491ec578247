#pragma once

#include <string>

#include "platform/LoginItems.h"

namespace tarvel::platform {

// Login items as XDG autostart entries: one desktop entry per applet in
// $XDG_CONFIG_HOME/autostart/ (~/.config/autostart/ when the variable is unset), named
// from the bundle identifier, whose Exec line runs the applet's bundle with tarvel.
class XdgAutostartLoginItems : public LoginItems {
 public:
  // The autostart folder from the environment.
  XdgAutostartLoginItems();
  explicit XdgAutostartLoginItems(std::string autostartDirectory);

  bool contains(const LoginItemApplication& application) const override;
  void setEnabled(const LoginItemApplication& application, bool enabled) override;

  // The entry file for the application, or "" when no safe name can be made.
  std::string entryPath(const LoginItemApplication& application) const;
  const std::string& autostartDirectory() const { return autostartDirectory_; }

 private:
  std::string autostartDirectory_;
};

// The file name (without folder) of an application's entry: the bundle identifier, or
// else the bundle's name, reduced to letters, digits, '.', '-' and '_', + ".desktop".
// "" when nothing usable is left.
std::string autostartEntryFileName(const LoginItemApplication& application);

// One Exec argument quoted by the desktop-entry rules: in double quotes when it holds a
// reserved character, with '"', '`', '$' and '\' escaped inside, and '%' doubled.
std::string quoteExecArgument(const std::string& argument);

// The desktop-entry text of the entry that starts the application.
std::string autostartEntryText(const LoginItemApplication& application);

}  // namespace tarvel::platform
