#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLineTokens.h"
#include "app/JsonValues.h"
#include "core/KestraneAppDelegate.h"
#include "platform/sim/SimWebViews.h"

namespace tarvel {

// The headless driver's commands for web-view windows (the page's and the user's part)
// and their state keys.
class WebViewDriverCommands {
 public:
  WebViewDriverCommands(KestraneAppDelegate& delegate, platform::SimWebViews& webViews)
      : delegate_(delegate), webViews_(webViews) {}

  // The answer line of a web-view command, or none when the command is not one of them.
  std::optional<Json> handle(const std::string& command,
                             const std::vector<DriverArgument>& arguments);
  // Adds "windows", "navigationActionResults" and "webCacheClears" to the state object.
  void addState(Json& state) const;

 private:
  std::optional<platform::WebViewId> window(const std::vector<DriverArgument>& arguments) const;

  KestraneAppDelegate& delegate_;
  platform::SimWebViews& webViews_;
};

}  // namespace tarvel
