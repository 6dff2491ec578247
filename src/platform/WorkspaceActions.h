#pragma once

#include <string>

#include "platform/Workspace.h"

namespace tarvel::platform {

// What a click on a notice can ask of the desktop.
class WorkspaceActions {
 public:
  virtual ~WorkspaceActions() = default;
  // With the default application of its scheme.
  virtual void openURL(const std::string& url) = 0;
  // Shows the file selected in a file-manager window of its folder.
  virtual void selectFile(const std::string& path) = 0;
  // With its default application.
  virtual void openFile(const std::string& path) = 0;
  // Brings the application's windows to the front.
  virtual void activateApplication(const RunningApplication& application) = 0;
  // Starts the application of that name.
  virtual void launchApplication(const std::string& name) = 0;
  // Shows the desktop search's results for the text.
  virtual void showSearchResults(const std::string& text) = 0;
};

}  // namespace tarvel::platform
