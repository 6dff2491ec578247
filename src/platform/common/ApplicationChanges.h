#pragma once

#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace tarvel::platform {

// One workspace notification about a running application.
struct ApplicationChange {
  const char* notificationName;
  RunningApplication application;
};

// What changed between two lists of running applications, told apart by process id: a
// DidTerminate for each one gone (in the old order), a DidLaunch for each new one (in the
// new order), then, when the active application is another one, a DidDeactivate for the
// old and a DidActivate for the new.
std::vector<ApplicationChange> applicationChanges(const std::vector<RunningApplication>& before,
                                                  const std::vector<RunningApplication>& after);

}  // namespace tarvel::platform
