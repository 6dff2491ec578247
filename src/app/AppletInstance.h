#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppletBusPresence.h"
#include "front/OpenArguments.h"

namespace tarvel {

// How one run of an applet starts: its bus presence (none when it runs alone) and the
// files and URLs it was opened with.
struct AppletRun {
  AppletBusPresence* presence = nullptr;
  OpenRequest open;
};

// What happened when the run claimed its place on the session bus.
struct InstanceStart {
  // This process runs the applet on the bus; null when there is no session bus.
  std::unique_ptr<AppletBusPresence> presence;
  // Set when this process is done: another instance owns the name and was handed the
  // arguments (0), or could not take them (2).
  std::optional<int> exitStatus;
};

// Claims the applet's bus name before anything else starts. When another instance owns
// it, hands the URIs over (Open, or Activate when there are none). Without a session
// bus, says so once on standard error and lets the applet run alone.
InstanceStart startInstance(const BundleFacts& bundle, const std::vector<std::string>& uris);

class KestraneAppDelegate;

// Runs the applet's handlers for the request: the files first, then each URL.
void deliverOpenRequest(KestraneAppDelegate& delegate, const OpenRequest& request);

// Runs the request after launch and opens the bus to callers.
void applicationLaunched(KestraneAppDelegate& delegate, const AppletRun& run);

// Closes the bus to callers when the run ends, before the delegate goes.
struct BusDetachAtEnd {
  const AppletRun& run;
  ~BusDetachAtEnd() {
    if (run.presence) run.presence->detach();
  }
};

}  // namespace tarvel
