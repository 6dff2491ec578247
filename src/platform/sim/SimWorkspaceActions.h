#pragma once

#include <functional>
#include <string>

#include "platform/WorkspaceActions.h"
#include "platform/sim/SimDesktop.h"

namespace tarvel::platform {

// Notice click actions on the simulated desktop: each is reported; activating an
// application makes it the world's active one.
class SimWorkspaceActions : public WorkspaceActions {
 public:
  explicit SimWorkspaceActions(SimDesktop& desktop) : desktop_(desktop) {}

  void openURL(const std::string& url) override { report("openurl", url); }
  void selectFile(const std::string& path) override { report("selectfile", path); }
  void openFile(const std::string& path) override { report("openfile", path); }
  void activateApplication(const RunningApplication& application) override;
  void launchApplication(const std::string& name) override { report("launchapp", name); }
  void showSearchResults(const std::string& text) override { report("spotlight", text); }

  // Called with the action's key and its target for every action.
  void setActionListener(std::function<void(const std::string&, const std::string&)> listener) {
    listener_ = std::move(listener);
  }

 private:
  void report(const std::string& action, const std::string& target) {
    if (listener_) listener_(action, target);
  }

  SimDesktop& desktop_;
  std::function<void(const std::string&, const std::string&)> listener_;
};

}  // namespace tarvel::platform
