#pragma once

#include <string>

namespace tarvel::platform {

// The application that asks to be started when the user logs in.
struct LoginItemApplication {
  std::string bundlePath;             // the applet bundle, for example /home/me/Clock.app
  std::string bundleIdentifier;       // names the entry; the bundle's name stands in when empty
  std::string executable = "tarvel";  // the program that runs the bundle
};

// The current user's list of applications started at login. Every operation is silent:
// a list that cannot be read behaves as an empty one, a failed change goes unnoticed.
class LoginItems {
 public:
  virtual ~LoginItems() = default;
  // True when the list holds an entry that starts this bundle.
  virtual bool contains(const LoginItemApplication& application) const = 0;
  // Adds the bundle to the list (when it is not there yet) or removes its entry.
  virtual void setEnabled(const LoginItemApplication& application, bool enabled) = 0;
};

}  // namespace tarvel::platform
