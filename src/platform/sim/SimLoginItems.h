#pragma once

#include <set>
#include <string>

#include "platform/LoginItems.h"

namespace tarvel::platform {

// The simulated desktop's login-item list: bundle paths kept in memory, so that the
// headless driver never touches the user's real autostart entries.
class SimLoginItems : public LoginItems {
 public:
  bool contains(const LoginItemApplication& application) const override {
    return paths_.count(application.bundlePath) > 0;
  }
  void setEnabled(const LoginItemApplication& application, bool enabled) override {
    if (enabled)
      paths_.insert(application.bundlePath);
    else
      paths_.erase(application.bundlePath);
  }
  const std::set<std::string>& bundlePaths() const { return paths_; }

 private:
  std::set<std::string> paths_;
};

}  // namespace tarvel::platform
