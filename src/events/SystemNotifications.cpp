#include "events/SystemNotifications.h"

namespace tarvel {

void SystemNotifications::setupSCNotification(const ScriptList& keys) {
  if (scNotificationKeyArray_) return;
  scNotificationKeyArray_ = keys;
}

void SystemNotifications::runSCNotificationHandlers() {
  // The system-configuration store is not reachable yet, so there is no value to report.
}

void SystemNotifications::setupFSEvent(const ScriptList& folders) {
  watchedFolders_ = folders;
}

void SystemNotifications::registerNSWorkspaceNotificationn(const std::string& name) {
  workspaceNames_.push_back(name);
}

void SystemNotifications::registerDistributedNotificationn(const std::string& name) {
  distributedNames_.push_back(name);
}

}  // namespace tarvel
