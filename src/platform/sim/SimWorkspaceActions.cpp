/*
 * Activates an application in the simulated world by rewriting the desktop's list of running
 * applications, then tells the listener, whether or not it was found.
 */
#include "platform/sim/SimWorkspaceActions.h"

namespace tarvel::platform {

void SimWorkspaceActions::activateApplication(const RunningApplication& application) {
  std::vector<RunningApplication> applications = desktop_.runningApplications();
  bool found = false;
  for (auto& running : applications) {
    // Only the first match becomes active, even among duplicates.
    running.active = !found && running == application;
    found = found || running.active;
  }
  if (found) desktop_.setRunningApplications(std::move(applications));
  report("activateapp",
         application.localizedName.value_or(application.bundleIdentifier.value_or("")));
}

}  // namespace tarvel::platform
