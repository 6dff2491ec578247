/*
 * Settles at start whether this process runs the applet, and later delivers what it was opened
 * with. startInstance leaves a presence or an exit status set, or neither, which means running
 * alone without a bus. After launch, applicationLaunched passes the open request to the delegate.
 */
#include "app/AppletInstance.h"

#include <iostream>

#include "core/KestraneAppDelegate.h"
#include "front/HandOver.h"

namespace tarvel {

InstanceStart startInstance(const BundleFacts& bundle, const std::vector<std::string>& uris) {
  InstanceStart start;
  auto presence = std::make_unique<AppletBusPresence>(bundle);
  std::string error;
  switch (presence->claim(error)) {
    case platform::AppletBus::Claim::Owned:
      start.presence = std::move(presence);
      break;
    case platform::AppletBus::Claim::NoBus:
      std::cerr << "tarvel: no session bus (" << error << "); running alone\n";
      break;
    case platform::AppletBus::Claim::OwnedElsewhere: {
      HandOver outcome =
          handOverToInstance(presence->bus().connection(), presence->busName(), uris, error);
      start.exitStatus = exitStatusOfHandOver(outcome, presence->busName(), error);
      break;
    }
  }
  return start;
}

void deliverOpenRequest(KestraneAppDelegate& delegate, const OpenRequest& request) {
  if (!request.files.empty()) delegate.application_openFiles(request.files);
  for (const auto& url : request.urls) delegate.handleAppleEvent_getURL(url);
}

void applicationLaunched(KestraneAppDelegate& delegate, const AppletRun& run) {
  deliverOpenRequest(delegate, run.open);
  // Attached last, so calls from the bus reach the delegate only after the run's own files and
  // URLs.
  if (run.presence) run.presence->attach(delegate);
}

}  // namespace tarvel
