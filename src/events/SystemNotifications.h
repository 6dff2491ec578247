#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ConfigurationStore.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/FolderStream.h"
#include "platform/RunLoop.h"
#include "platform/WorkspaceNotificationCenter.h"
#include "values/ScriptValue.h"

namespace tarvel {

// Workspace, distributed and configuration-store notifications and folder watching: the
// control record subscribes, the platform delivers, and each delivery runs its handler
// ("do" + name, "do" + store key, "dofsevent"). None of these handlers is gated.
class SystemNotifications {
 public:
  struct Collaborators {
    platform::WorkspaceNotificationCenter* workspace = nullptr;
    platform::DistributedNotificationCenter* distributed = nullptr;
    platform::ConfigurationStore* store = nullptr;
    platform::FolderStreams* folders = nullptr;
    platform::RunLoop* runLoop = nullptr;
    std::function<void(const std::string& name, const ScriptList& argv)> runHandler;
    // The application record of a running application.
    std::function<ScriptRecord(const platform::RunningApplication&)> applicationRecord;
  };

  // Services left out are not watched: subscriptions are still recorded.
  void connect(Collaborators parts);

  void registerNSWorkspaceNotificationn(const std::string& name);
  void registerDistributedNotificationn(const std::string& name);
  void nsworkspaceNotification(const platform::PostedNotification& notification);
  void distributedNotifications(const platform::PostedNotification& notification);

  // Keeps the key list (its texts) when none is kept yet, and starts watching it.
  void setupSCNotification(const ScriptList& keys);
  // Runs "do" + key with each key's current value (or the missing value), in order.
  void updateSCNotification(const std::vector<std::string>& keys);
  // Runs the configuration handlers for every stored key.
  void runSCNotificationHandlers();
  // Replaces the folder watch; an empty list ends it.
  void setupFSEvent(const ScriptList& folders);

  const std::optional<ScriptList>& scNotificationKeyArray() const {
    return scNotificationKeyArray_;
  }
  const ScriptList& watchedFolders() const { return watchedFolders_; }
  const std::vector<std::string>& workspaceNotifications() const { return workspaceNames_; }
  const std::vector<std::string>& distributedNotifications() const { return distributedNames_; }

 private:
  void runNotificationHandler(const platform::PostedNotification& notification, ScriptRecord info);

  Collaborators parts_;
  std::optional<ScriptList> scNotificationKeyArray_;
  ScriptList watchedFolders_;
  std::unique_ptr<platform::FolderStream> fsevent_stream_;
  std::vector<std::string> workspaceNames_;
  std::vector<std::string> distributedNames_;
};

// The information record of a notification: the text and number entries of its user
// information (booleans as the numbers 1 and 0), other kinds dropped.
ScriptRecord notificationInfoRecord(const std::optional<ScriptRecord>& userInfo);
// Replaces each present persistent-ID entry ("Library PersistentID", "Playlist
// PersistentID", "PersistentID", "Persistent ID") by its 64-bit value as 16 upper-case
// hexadecimal digits.
void writePersistentIdsInHex(ScriptRecord& info);

}  // namespace tarvel
