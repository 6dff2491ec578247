#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/CommandLineTokens.h"
#include "app/JsonValues.h"
#include "core/KestraneAppDelegate.h"
#include "platform/Workspace.h"
#include "platform/sim/SimSystemNotifications.h"

namespace tarvel {

// The headless driver's commands of system notifications and folder watching
// (`distributed`, `workspace`, `folder-changed`, `dynamic-store`) and their state keys.
class SystemNotificationDriverCommands {
 public:
  SystemNotificationDriverCommands(KestraneAppDelegate& delegate,
                                   platform::SimSystemNotifications& simulated)
      : delegate_(delegate), simulated_(simulated) {}

  // The answer of one of these commands; none when the command is not one of them.
  std::optional<Json> handle(const std::string& command,
                             const std::vector<DriverArgument>& arguments);
  // Adds "workspaceNotifications", "distributedNotifications", "scNotificationKeys" and
  // "watchedFolders" to the state object.
  void addState(Json& state) const;
  // Raises the workspace notifications of a change of the running applications.
  void applicationsChanged(const std::vector<platform::RunningApplication>& before,
                           const std::vector<platform::RunningApplication>& after);

 private:
  Json post(bool workspace, const std::vector<DriverArgument>& arguments);
  Json folderChanged(const std::vector<DriverArgument>& arguments);
  Json dynamicStore(const std::vector<DriverArgument>& arguments);

  KestraneAppDelegate& delegate_;
  platform::SimSystemNotifications& simulated_;
};

// An application in the `world` command's form ({name, bundleIdentifier, pid, path,
// active}); entries of the wrong kind are left out.
platform::RunningApplication runningApplicationFromJson(const Json& item);

}  // namespace tarvel
