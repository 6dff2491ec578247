/*
 * Compares two snapshots of the running applications and turns the differences into a list of
 * notifications, each with its own copy of the application as the snapshot it came from had it.
 */
#include "platform/common/ApplicationChanges.h"

#include <algorithm>
#include <set>

#include "platform/WorkspaceNotificationCenter.h"

namespace tarvel::platform {

namespace {
// The pointer leads into the list and is good only while that list is unchanged; null means no
// such process.
const RunningApplication* withPid(const std::vector<RunningApplication>& list, std::int32_t pid) {
  auto it = std::find_if(list.begin(), list.end(),
                         [pid](const RunningApplication& a) { return a.processIdentifier == pid; });
  return it == list.end() ? nullptr : &*it;
}

const RunningApplication* activeOf(const std::vector<RunningApplication>& list) {
  auto it =
      std::find_if(list.begin(), list.end(), [](const RunningApplication& a) { return a.active; });
  return it == list.end() ? nullptr : &*it;
}
}  // namespace

std::vector<ApplicationChange> applicationChanges(const std::vector<RunningApplication>& before,
                                                  const std::vector<RunningApplication>& after) {
  std::vector<ApplicationChange> changes;
  for (const auto& old : before)
    if (!withPid(after, old.processIdentifier))
      changes.push_back({kDidTerminateApplicationNotification, old});
  std::set<std::int32_t> launched;  // a pid listed twice in the new list launches once
  for (const auto& now : after)
    if (!withPid(before, now.processIdentifier) && launched.insert(now.processIdentifier).second)
      changes.push_back({kDidLaunchApplicationNotification, now});
  const RunningApplication* oldActive = activeOf(before);
  const RunningApplication* newActive = activeOf(after);
  // With no active application on either side same is false, but then neither branch below adds
  // anything. From {10 active, 20} to {20 active, 30} the whole list is: 10 ended, 30 launched, 10
  // deactivated, 20 activated.
  bool same =
      oldActive && newActive && oldActive->processIdentifier == newActive->processIdentifier;
  if (!same) {
    if (oldActive) changes.push_back({kDidDeactivateApplicationNotification, *oldActive});
    if (newActive) changes.push_back({kDidActivateApplicationNotification, *newActive});
  }
  return changes;
}

}  // namespace tarvel::platform
