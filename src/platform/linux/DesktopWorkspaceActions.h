#pragma once

#include <functional>
#include <string>

#include "platform/WorkspaceActions.h"

struct _XDisplay;

namespace tarvel::platform {

// Notice click actions on the Linux desktop: URLs and files with their default
// applications (GIO), a file shown in the file manager (org.freedesktop.FileManager1,
// else its folder opened), an application's window raised through the window manager
// (_NET_ACTIVE_WINDOW), an application started from its desktop entry. There is no
// desktop search to show: that logs one line.
class DesktopWorkspaceActions : public WorkspaceActions {
 public:
  explicit DesktopWorkspaceActions(std::function<void(const std::string&)> log,
                                   _XDisplay* display = nullptr);

  void openURL(const std::string& url) override;
  void selectFile(const std::string& path) override;
  void openFile(const std::string& path) override;
  void activateApplication(const RunningApplication& application) override;
  void launchApplication(const std::string& name) override;
  void showSearchResults(const std::string& text) override;

 private:
  std::function<void(const std::string&)> log_;
  _XDisplay* display_;
};

}  // namespace tarvel::platform
