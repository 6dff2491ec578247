#pragma once

#include <optional>
#include <string>
#include <vector>

#include "values/ScriptValue.h"

namespace tarvel {

// Workspace, distributed and system-configuration notifications and folder watching, as
// the control record asks for them. Watching itself needs the platform's notification
// services, which this host does not have yet: the subscriptions are recorded so that
// the state is visible, and no notification is delivered.
class SystemNotifications {
 public:
  // Stores the key list when none is stored yet and starts watching it.
  void setupSCNotification(const ScriptList& keys);
  // Runs the configuration handlers for every stored key with its current value.
  void runSCNotificationHandlers();
  // Replaces the watched folders; an empty list stops watching.
  void setupFSEvent(const ScriptList& folders);
  void registerNSWorkspaceNotificationn(const std::string& name);
  void registerDistributedNotificationn(const std::string& name);

  const std::optional<ScriptList>& scNotificationKeyArray() const {
    return scNotificationKeyArray_;
  }
  const ScriptList& watchedFolders() const { return watchedFolders_; }
  const std::vector<std::string>& workspaceNotifications() const { return workspaceNames_; }
  const std::vector<std::string>& distributedNotifications() const { return distributedNames_; }

 private:
  std::optional<ScriptList> scNotificationKeyArray_;
  ScriptList watchedFolders_;
  std::vector<std::string> workspaceNames_;
  std::vector<std::string> distributedNames_;
};

}  // namespace tarvel
